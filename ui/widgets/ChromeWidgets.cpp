#include "ui/widgets/ChromeWidgets.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>

namespace
{
const OrvelPalette* paletteOf (const juce::Component& component)
{
    if (auto* lookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel()))
        return &lookAndFeel->getPalette();
    return nullptr;
}
} // namespace

//==============================================================================
OrvelLogoButton::OrvelLogoButton() : juce::Button ("Orvel")
{
    setWantsKeyboardFocus (true);
}

void OrvelLogoButton::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() && onLogoMenu)
        onLogoMenu();
}

bool OrvelLogoButton::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
    {
        if (onLogoMenu)
            onLogoMenu();
        return true;
    }
    return false;
}

void OrvelLogoButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto* palette = paletteOf (*this);
    if (palette == nullptr)
        return;
    const auto area = getLocalBounds().toFloat();
    g.setColour (palette->getColourSlot (10));
    g.setFont (orvel::ui::makeFont (26.0f, juce::Font::bold));
    g.drawText ("ORVEL", area.withTrimmedLeft (4.0f), juce::Justification::centredLeft, false);
    if (highlighted)
    {
        g.setColour (palette->getColourSlot (10).withAlpha (0.28f));
        g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    }
}

//==============================================================================
OrvelOledDisplay::OrvelOledDisplay()
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void OrvelOledDisplay::paint (juce::Graphics& g)
{
    const auto* palette = paletteOf (*this);
    if (palette == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto frame = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (palette->getColourSlot (4));
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (palette->getColourSlot (5).withAlpha (0.7f));
    g.drawRoundedRectangle (frame, 4.0f, 0.8f);

    g.setColour (palette->getColourSlot (19).withAlpha (0.32f));
    for (float x = 12.0f; x < w - 10.0f; x += 12.0f)
        for (float y = 8.0f; y < h - 6.0f; y += 8.0f)
            g.fillRect (x, y, 1.0f, 1.0f);

    const auto left = 12.0f, span = juce::jmax (0.0f, w - 24.0f);
    for (int k = 0; k < 2; ++k)
    {
        juce::Path trace;
        for (int i = 0; i < 128; ++i)
        {
            const auto t = (float) i / 127.0f;
            const auto envelope = std::pow (std::sin (juce::MathConstants<float>::pi * t), 2.0f);
            const auto y = 0.46f * h + (waveLevel * 6.0f + 4.0f) * envelope
                                           * std::sin (16.0f * t - wavePhase + 0.7f * (float) k);
            const auto x = left + span * t;
            if (i == 0)
                trace.startNewSubPath (x, y);
            else
                trace.lineTo (x, y);
        }
        const auto colour = palette->getColourSlot (k == 0 ? 14 : 17);
        g.setColour (colour.withAlpha (0.06f));
        g.strokePath (trace, juce::PathStrokeType (8.0f));
        g.setColour (colour.withAlpha (k == 0 ? 0.68f : 0.32f));
        g.strokePath (trace, juce::PathStrokeType (1.2f));
    }

    g.setColour (palette->getColourSlot (9));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    g.drawText (orvel::ui::translate ("VECTOR SYNTHESIS"), juce::Rectangle<float> (12.0f, h - 14.0f, w - 24.0f, 11.0f),
                juce::Justification::centredLeft, true);
}

//==============================================================================
namespace orvel::ui
{
void MeterBallistics::update (const std::array<float, 2>& peaks, double timeSeconds)
{
    const auto elapsed = lastTime > 0.0 ? juce::jlimit (0.0, 1.0, timeSeconds - lastTime) : 0.0;
    lastTime = timeSeconds;

    for (size_t c = 0; c < 2; ++c)
    {
        const auto peak = std::isfinite (peaks[c]) ? std::abs (peaks[c]) : 0.0f;
        silent[c] = peak <= 0.0f;
        const auto peakDb = peak > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (peak)) : floorDb;
        levelDb[c] = juce::jmax (peakDb, juce::jmax (floorDb, levelDb[c] - (float) (24.0 * elapsed)));

        if (peakDb >= heldDb[c])
        {
            heldDb[c] = peakDb;
            heldSince[c] = timeSeconds;
        }
        else if (timeSeconds - heldSince[c] > holdSeconds)
        {
            heldDb[c] = juce::jmax (floorDb, heldDb[c] - (float) (12.0 * elapsed));
        }

        if (peak > 1.0f)
            overload[c] = true;
    }
}

juce::String formatMeterReading (const OrvelStereoOutputMeter& meter, int channel, bool held)
{
    const auto c = (size_t) (channel & 1);
    const auto& b = meter.ballistics;
    const auto value = held ? b.heldDb[c] : b.levelDb[c];
    if (b.silent[c] && value <= MeterBallistics::floorDb)
        return "-inf";
    if (value <= MeterBallistics::floorDb)
        return "< -60";
    return juce::String (value, 1);
}
} // namespace orvel::ui

//==============================================================================
OrvelStereoOutputMeter::OrvelStereoOutputMeter()
{
    setWantsKeyboardFocus (true);
}

void OrvelStereoOutputMeter::paint (juce::Graphics& g)
{
    const auto* palette = paletteOf (*this);
    if (palette == nullptr)
        return;

    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (palette->getColourSlot (4));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (palette->getColourSlot (5).withAlpha (0.7f));
    g.drawRoundedRectangle (area, 4.0f, 0.8f);

    const auto inner = area.reduced (8.0f, 10.0f);
    const auto barHeight = (inner.getHeight() - 6.0f) / 2.0f;
    for (int c = 0; c < 2; ++c)
    {
        const auto bar = juce::Rectangle<float> (inner.getX(), inner.getY() + (float) c * (barHeight + 6.0f),
                                                 inner.getWidth(), barHeight);
        g.setColour (palette->getColourSlot (18));
        g.fillRoundedRectangle (bar, 2.0f);
        const auto fraction = juce::jlimit (0.0f, 1.0f, (getLevelDb (c) + 60.0f) / 60.0f);
        g.setColour (ballistics.overload[(size_t) c] ? palette->meterOver : palette->meterLow);
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * fraction), 2.0f);
        const auto heldFraction = juce::jlimit (0.0f, 1.0f, (ballistics.heldDb[(size_t) c] + 60.0f) / 60.0f);
        g.setColour (palette->meterHigh);
        g.fillRect (bar.getX() + bar.getWidth() * heldFraction - 1.0f, bar.getY(), 2.0f, bar.getHeight());
    }
}

void OrvelStereoOutputMeter::mouseDown (const juce::MouseEvent&)
{
    ballistics.clearOverloads();
    repaint();
}

bool OrvelStereoOutputMeter::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        ballistics.clearOverloads();
        repaint();
        return true;
    }
    return false;
}
