/*
 * Draws the five envelope stages as a row of labelled cells and fills the running cell from the
 * left as far as that stage has progressed.
 */
#include "ui/widgets/OrvelModuleVisual.h"

#include "ui/foundation/Fonts.h"
#include "ui/widgets/DrawingSupport.h"

void OrvelEnvelopeActivity::paint (juce::Graphics& g)
{
    static constexpr const char* names[] { "ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE" };

    const auto textColour = findColour (juce::Label::textColourId);
    const auto accent = findColour (juce::Slider::thumbColourId);
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cellWidth = w / 5.0f - 3.0f;
    g.setFont (orvel::ui::makeDefaultSansFont (9.0f, juce::Font::plain));

    for (int i = 0; i < 5; ++i)
    {
        // Each cell takes a fifth of the width less a 3 px gap: at 200 px the cells start 40 px
        // apart and are 37 px wide. Below 15 px the width would turn negative, so it stops at 0.
        const juce::Rectangle<float> cell ((float) i * w / 5.0f, 0.0f, juce::jmax (0.0f, cellWidth), h);
        // Stages count from 1, so stage 0 lights no cell even while active.
        const bool current = active && stage == i + 1;
        g.setColour (textColour.withAlpha (current ? 0.12f : 0.04f));
        g.fillRoundedRectangle (cell, 2.0f);

        if (current)
        {
            const auto progress = cell.getWidth() * juce::jlimit (0.0f, 1.0f, stageProgress);
            g.setColour (accent.withAlpha (0.12f * level + 0.17f));
            g.fillRoundedRectangle (cell.withWidth (progress), 2.0f);
            g.setColour (accent);
            g.fillRect (cell.getX(), cell.getBottom() - 1.0f, progress, 1.0f);
        }

        g.setColour (current ? accent : textColour.withAlpha (0.36f));
        orvel::ui::drawLocalisedLine (g, names[i], cell.toNearestInt(), juce::Justification::centred);
    }
}
