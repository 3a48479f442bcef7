/*
 * Draws a small meter panel: a title and three rows, each with a label, a reading in decibels and
 * a horizontal bar. paint reads the public fields directly, picks the slot and the meaning of the
 * third row, then passes the same number to formatReading and barFraction so that text and bar
 * agree. No value is stored or smoothed here, so whoever writes the fields must also ask for the
 * repaint.
 */
#include "ui/widgets/OrvelFxTelemetryPanel.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/FxTypes.h"

#include <cmath>

OrvelFxTelemetryPanel::OrvelFxTelemetryPanel()
{
    setInterceptsMouseClicks (false, false);
}

bool OrvelFxTelemetryPanel::showsGainReduction (int type) noexcept
{
    // The last test takes in whatever lies above 29, so a newly added higher type shows gain
    // reduction unless it is excluded here: 14 gives false, 30 gives true.
    return type == 9 || type == 10 || type == 13 || type == 27 || type == 28 || type == 29 || type > 29;
}

juce::String OrvelFxTelemetryPanel::formatReading (float value, bool gainReduction)
{
    if (! std::isfinite (value))
        return gainReduction ? juce::String ("0.0 dB") : juce::String ("-inf dB");
    // One decimal would turn -71.95 into -72.0, the floor of the bar scale, so from there down the
    // text reads as silence.
    if (! gainReduction && value <= -71.95f)
        return "-inf dB";
    return juce::String (value, 1) + " dB";
}

float OrvelFxTelemetryPanel::barFraction (float value, bool gainReduction) noexcept
{
    if (! std::isfinite (value))
        return 0.0f;
    // Gain reduction counts as a positive number here: 6 dB fills 0.25 of the bar. A level of 0 dB
    // fills 72 / 78, about 0.92.
    return juce::jlimit (0.0f, 1.0f, gainReduction ? value / 24.0f : (value + 72.0f) / 78.0f);
}

void OrvelFxTelemetryPanel::paint (juce::Graphics& g)
{
    const auto t = findColour (juce::Label::textColourId, true);
    juce::Colour a;
    if (auto* lf = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel()))
    {
        const auto& p = lf->getPalette();
        const juce::Colour roles[] { p.accentRole1, p.accentRole2, p.accentRole3, p.accentRole4,
                                     p.accentRole5, p.accentRole6, p.accentRole7 };
        const auto role = orvel::ui::accentRoleForFxType (selectedType);
        // Roles count from 1 and the array from 0; the range test keeps the index inside the seven
        // entries.
        a = role >= 1 && role <= 7 ? roles[role - 1] : p.accent;
    }
    else
    {
        a = findColour (juce::Slider::thumbColourId, true);
    }

    const auto w = getWidth(), h = getHeight();
    g.setColour (t.withAlpha (0.1f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 7.0f);
    g.setColour (t.withAlpha (0.22f));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1) }, 7.0f, 1.0f);

    const auto iw = juce::jmax (0, w - 24);
    const auto ih = juce::jmax (0, h - 14);
    const auto th = juce::jmin (ih, 18);

    g.setColour (t.withAlpha (0.72f));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    if (th > 0)
        orvel::ui::drawLocalisedLine (g, "SIGNAL / LEVEL", { 12, 7, iw, th }, juce::Justification::centredLeft);

    // For a height of 100, ih is 86 and th 18, which leaves 60 for three rows of 20 starting at y
    // 29.
    auto top = 11 + th;
    auto remaining = juce::jmax (0, ih - th - 8);
    const auto rowHeight = juce::jmax (1, remaining / 3);
    const auto lw = juce::jmin (iw, 30);
    // For a width of 200, iw is 176: the bar runs from 45 to 134 and the value starts at 137.
    const auto vw = juce::jmin (iw - lw, 51);
    const auto vx = 12 + iw - vw;
    const auto bx = 12 + lw + 3;
    const auto bw = juce::jmax (0, iw - lw - vw - 6);
    const auto m = juce::jmax (0, (rowHeight - 5) / 2);

    const auto slot = (size_t) juce::jlimit (0, 15, selectedSlot);
    const bool gr = showsGainReduction (selectedType);
    const struct
    {
        const char* label;
        float value;
        bool gainReduction;
    } rows[3] { { "IN", slotMeters[slot].inputDb, false },
                { "OUT", slotMeters[slot].outputDb, false },
                { gr ? "GR" : "RACK", gr ? slotMeters[slot].gainReductionDb : rackLevels[2], gr } };

    for (const auto& row : rows)
    {
        // When the rows run out of height the later ones vanish: with 2 pixels left, two rows get
        // 1 each and the third is skipped.
        const auto rh = juce::jmin (remaining, rowHeight);
        if (rh > 0)
        {
            g.setColour (t.withAlpha (0.68f));
            g.setFont (orvel::ui::makeFont (10.0f, juce::Font::bold));
            orvel::ui::drawLocalisedText (g, row.label, { 12, top, lw, rh }, juce::Justification::centredLeft, 1, 0.72f);

            g.setColour (t.withAlpha (0.86f));
            g.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));
            orvel::ui::drawLocalisedText (g, formatReading (row.value, row.gainReduction), { vx, top, vw, rh },
                                          juce::Justification::centredRight, 1, 0.72f);

            const auto barHeight = rh - 2 * m >= 1 ? rh - 2 * m : 0;
            const juce::Rectangle<float> track ((float) bx, (float) (top + m), (float) bw, (float) barHeight);
            g.setColour (t.withAlpha (0.1f));
            g.fillRoundedRectangle (track, 2.0f);
            const auto fraction = barFraction (row.value, row.gainReduction);
            if (fraction > 0.0f && barHeight > 0)
            {
                g.setColour (a.withAlpha (0.8f));
                g.fillRoundedRectangle (track.withWidth (fraction * (float) bw), 2.0f);
            }
        }
        top += rh;
        remaining -= rh;
    }
}
