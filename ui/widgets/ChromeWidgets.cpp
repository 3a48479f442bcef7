/*
 * Draws and drives the small fixed pieces of the editor: a latching keyboard, the logo, an
 * animated display and the output meters. The widgets take their colours from the look-and-feel's
 * palette and draw nothing when another look-and-feel is active. Metering has two halves: an
 * update turns linear peaks into levels, held peaks and overload flags, and the drawing functions
 * only read that state, so both meter layouts show the same figures. Overload flags stay set until
 * a click or key clears them.
 */
#include "ui/widgets/ChromeWidgets.h"

#include "processor/OrvelKeyboardLatch.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>
#include <vector>

namespace
{
// Null when the component uses some other look-and-feel; callers must test for it before drawing.
const OrvelPalette* paletteOf (const juce::Component& component)
{
    if (auto* lookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel()))
        return &lookAndFeel->getPalette();
    return nullptr;
}

juce::Rectangle<int> whole (float x, float y, float w, float h)
{
    return juce::Rectangle<float> (x, y, w, h).toNearestInt();
}

// Ticks are drawn inside the compact meter's bars. The shorter label list below also sets the
// scale lines of the large readout.
constexpr float meterTicks[] { -48.0f, -36.0f, -24.0f, -12.0f, -6.0f, 0.0f };
constexpr int meterScaleLabels[] { -48, -24, -12, 0 };

const juce::String minusInfinity = juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");
} // namespace

//==============================================================================
OrvelLatchKeyboard::OrvelLatchKeyboard (juce::MidiKeyboardState& keyboardState, Orientation keyOrientation,
                                        OrvelKeyboardLatch& keyboardLatch)
    : juce::MidiKeyboardComponent (keyboardState, keyOrientation), latch (keyboardLatch)
{
}

// Returning true lets the framework play the key as usual; returning false suppresses that. With
// the latch on, a left click toggles the note itself and other buttons do nothing.
bool OrvelLatchKeyboard::mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& event)
{
    if (! latch.isEnabled())
        return true;
    if (! event.mods.isLeftButtonDown())
        return false;

    // The velocity depends on where along the key the click landed, just as for an unlatched
    // click.
    const auto clickVelocity = getNoteAndVelocityAtPosition (event.position).velocity;
    // toggleNote checks, under the latch's lock, that the latch is still on and
    // the channel and note are in range; it releases a latched note and never
    // latches one that another source already holds.
    latch.toggleNote (getMidiChannel(), midiNoteNumber, clickVelocity);
    return false;
}

// With the latch on, dragging across keys plays nothing, so one press toggles exactly one note.
bool OrvelLatchKeyboard::mouseDraggedToKey (int, const juce::MouseEvent&)
{
    return ! latch.isEnabled();
}

bool OrvelLatchKeyboard::keyStateChanged (bool isKeyDown)
{
    const bool used = juce::MidiKeyboardComponent::keyStateChanged (isKeyDown);
    // Reported only when the framework made use of the key change, so unrelated typing doesn't
    // trigger it.
    if (used && onKeysPlayed)
        onKeysPlayed();
    return used;
}

void OrvelLatchKeyboard::setResting (bool shouldRest)
{
    constexpr int frameworkIntervalMs = 1000 / 20; // the rate the framework's keyboard starts with
    timerWhileShowing.followEditorRest (shouldRest, frameworkIntervalMs);
}

// Runs one step of the keyboard's own timer work by hand, so key changes can be shown while that
// timer is stopped.
void OrvelLatchKeyboard::showKeyChanges()
{
    // The framework's look returns at once when no note changed since the last.
    keyTimer().timerCallback();
}

//==============================================================================
OrvelLogoButton::OrvelLogoButton() : juce::Button ("Orvel")
{
    setWantsKeyboardFocus (true);
}

void OrvelLogoButton::mouseDown (const juce::MouseEvent& event)
{
    // The framework's press handling is bypassed: a left click does nothing.
    if (event.mods.isRightButtonDown() && onMenuRequested)
        onMenuRequested (&event);
}

bool OrvelLogoButton::keyPressed (const juce::KeyPress& key)
{
    // Shift+F10 is the keyboard's way to the same menu. The null event tells the handler that
    // there is no mouse position, and the key counts as used even with no handler set.
    if (key.getKeyCode() == juce::KeyPress::F10Key && key.getModifiers().isShiftDown())
    {
        if (onMenuRequested)
            onMenuRequested (nullptr);
        return true;
    }
    return juce::Button::keyPressed (key);
}

void OrvelLogoButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto* palette = paletteOf (*this);
    if (palette == nullptr)
        return;
    // The wordmark has a fixed size and doesn't scale with the button; only the focus ring follows
    // the bounds.
    orvel::ui::drawLogoWordmark (g, { 6.0f, 12.0f, 174.0f, 19.0f }, *palette);
    if (hasKeyboardFocus (false))
    {
        const auto ring = getLocalBounds().toFloat().reduced (2.0f);
        orvel::ui::drawFocusRing (g, ring.withSize (juce::jmax (0.0f, ring.getWidth()), juce::jmax (0.0f, ring.getHeight())),
                                  *palette, 4.0f);
    }
}

//==============================================================================
OrvelOledDisplay::OrvelOledDisplay()
{
    // Purely decorative: clicks pass through to whatever lies behind, and screen readers skip it.
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void OrvelOledDisplay::paint (juce::Graphics& g)
{
    const auto* palette = paletteOf (*this);
    if (palette == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    g.setColour (palette->widgetBackground);
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (palette->outline.withAlpha (0.7f));
    g.drawRoundedRectangle (body, 4.0f, 0.8f);

    g.setColour (palette->secondaryOutline.withAlpha (0.32f));
    // A grid of single-pixel dots, 12 apart across and 8 apart down, kept clear of the border.
    for (float x = 12.0f; x < w - 10.0f; x += 12.0f)
        for (float y = 8.0f; y < h - 6.0f; y += 8.0f)
            g.fillRect (x, y, 1.0f, 1.0f);

    // A level of 0 still leaves a 4 pixel wave, and a level of 1 gives 10.
    const auto amplitude = 6.0f * level + 4.0f;
    for (int i = 0; i < 2; ++i)
    {
        juce::Path wave;
        for (int j = 0; j < 128; ++j)
        {
            const auto f = (float) j / 127.0f;
            const auto s = std::sin (juce::MathConstants<float>::pi * f);
            const auto x = 12.0f + f * (w - 24.0f);
            // The squared sine is 0 at both ends, which pins the wave to its centre line there and
            // lets it swell in the middle. Sixteen radians make about two and a half cycles, a
            // growing phase moves them to the right, and the second wave is offset by 0.7 radians.
            const auto y = 0.46f * h + amplitude * s * s * std::sin (16.0f * f - phase + 0.7f * (float) i);
            if (j == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }
        const auto colour = i == 0 ? palette->accentRole4 : palette->accentRole7;
        // A wide faint stroke under a thin strong one gives the glow.
        g.setColour (colour.withAlpha (0.06f));
        g.strokePath (wave, juce::PathStrokeType (8.0f));
        g.setColour (colour.withAlpha (i == 0 ? 0.68f : 0.32f));
        g.strokePath (wave, juce::PathStrokeType (1.2f));
    }

    g.setColour (palette->dimText);
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    orvel::ui::drawLocalisedLine (g, "VECTOR SYNTHESIS", whole (12.0f, h - 14.0f, w - 24.0f, 11.0f),
                                  juce::Justification::centredLeft);
}

//==============================================================================
namespace orvel::ui
{
// Takes linear peaks and a time in seconds. Rises are immediate; the level falls by 24 dB a
// second, and the held peak waits one second and then falls by 12 dB a second. Both channels
// measure from the same previous update, so lastUpdate may be changed only after the loop.
void MeterBallistics::update (float left, float right, double now) noexcept
{
    const float peaks[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        // NaN, infinite and negative peaks count as silence, so they neither enter the stored
        // levels nor set the overload flag.
        auto x = peaks[c];
        if (! std::isfinite (x) || x < 0.0f)
            x = 0.0f;
        // 0.001 is -60 dB. At or below it the level is the floor, and the two timers that follow
        // remember for one second whether the input was under the range or exactly on its edge,
        // which the floor value alone can't tell.
        const auto current = x > 0.001f ? 20.0f * std::log10 (x) : floorDb;
        if (x > 0.0f && x < 0.001f)
            belowRangeUntil[c] = now + 1.0;
        if (x == 0.001f)
            atFloorUntil[c] = now + 1.0;
        // Strictly above full scale: a peak of exactly 1.0 is 0 dB and no overload.
        if (x > 1.0f)
            over[c] = true;

        // A negative lastUpdate marks the first call, where no time has passed. A clock that steps
        // back also gives 0, so levels can't rise through a negative fall. Half a second lowers
        // the level by 12 dB.
        const auto elapsed = lastUpdate < 0.0 ? 0.0 : juce::jmax (now - lastUpdate, 0.0);
        levelDb[c] = juce::jmax (levelDb[c] - (float) (24.0 * elapsed), current);

        // An equal peak renews the hold too, so a steady tone keeps its peak mark still.
        if (current >= peakDb[c])
        {
            peakDb[c] = current;
            peakHoldUntil[c] = now + 1.0;
        }
        else
        {
            // The fall counts only time after the hold ended. With a hold ending at 10.00, a last
            // update at 9.98 and now at 10.03, the peak drops for 0.03 seconds, which is 0.36 dB.
            // The peak never goes below the falling level.
            const auto start = peakHoldUntil[c] > lastUpdate ? peakHoldUntil[c] : lastUpdate;
            peakDb[c] = juce::jmax (peakDb[c] - (float) (12.0 * juce::jmax (now - start, 0.0)), levelDb[c]);
        }
    }
    lastUpdate = now;
}

// Returns 0 when the held peak can be shown as a number, 1 when there was signal under the range,
// and 2 for silence or no update yet. The floor test comes before the below-range test, so an
// exact -60 is shown as a number. Times are compared with the last update, so the answer stays the
// same between updates.
int MeterBallistics::readingState (int channel) const noexcept
{
    // Only the lowest bit is used, so any channel number maps to one of the two array entries.
    const auto c = (size_t) (channel & 1);
    if (peakDb[c] > floorDb)
        return 0;
    if (lastUpdate < 0.0)
        return 2;
    if (atFloorUntil[c] >= lastUpdate)
        return 0;
    if (belowRangeUntil[c] >= lastUpdate)
        return 1;
    return 2;
}

juce::String formatMeterReading (const MeterBallistics& ballistics, int channel, bool withUnit)
{
    juce::String text;
    switch (ballistics.readingState (channel))
    {
        case 0: text = juce::String (ballistics.peakDb[(size_t) (channel & 1)], 1); break;
        case 1: text = "< -60"; break;
        default: text = minusInfinity; break;
    }
    return withUnit ? text + " dBFS" : text;
}

float meterPosition (float levelDb) noexcept
{
    // Maps -60 dB to 0 and +6 dB to 1, clamped at both ends: -27 dB gives 0.5 and 0 dB gives
    // 0.909.
    return juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 66.0f);
}

void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> r, float levelDb, const OrvelPalette& palette)
{
    // The gradient spans the whole bar and not just the lit part, so a given level has the same
    // colour whatever the current reading.
    juce::ColourGradient gradient (palette.meterLow, r.getX(), r.getY(), palette.meterOver, r.getRight(), r.getY(), false);
    gradient.addColour (0.72, palette.meterMid);
    // These stops lie at -1, 0 and +0.1 dB on the scale of meterPosition. The last two are so
    // close that the overload colour begins almost as a hard edge at 0 dB. If that scale changes,
    // these fractions have to follow.
    gradient.addColour (59.0 / 66.0, palette.meterHigh);
    gradient.addColour (60.0 / 66.0, palette.meterHigh);
    gradient.addColour (60.1 / 66.0, palette.meterOver);
    g.setGradientFill (gradient);

    const auto w = r.getWidth() * meterPosition (levelDb);
    if (! palette.segmentedMeters)
    {
        g.fillRect (r.getX(), r.getY(), juce::jmax (w, 0.0f), r.getHeight());
        return;
    }
    // Each segment leaves a 1 pixel gap. The last one is cut to the remaining width so that the
    // bar still ends at the true level: 25 pixels on a tall bar give blocks of 9, 9 and 5.
    const auto step = r.getHeight() > 10.0f ? 10.0f : 4.0f;
    for (float s = 0.0f; s < w; s += step)
        g.fillRect (r.getX() + s, r.getY(), juce::jmin (w - s, step - 1.0f), r.getHeight());
}

// Coordinates are absolute and ignore the component's size, so the caller must provide a graphics
// context in which they fit. The RMS values are linear, while the ballistics already hold
// decibels.
void drawMeterReadouts (juce::Graphics& g, const MeterBallistics& b, float rmsLeft, float rmsRight,
                        const OrvelPalette& palette)
{
    const auto text = [&g] (const juce::String& t, float height, int style, juce::Colour colour, juce::Rectangle<int> area,
                            juce::Justification justification)
    {
        g.setFont (makeDefaultSansFont (height, style));
        g.setColour (colour);
        drawLocalisedText (g, t, area, justification, 1, 0.72f);
    };

    text ("SAMPLE PEAK", 12.0f, juce::Font::bold, palette.secondaryText, { 1020, 123, 250, 20 }, juce::Justification::centredLeft);
    text ("RMS / 400 ms", 12.0f, juce::Font::bold, palette.secondaryText, { 1294, 123, 250, 20 }, juce::Justification::centredRight);

    const float rms[2] { rmsLeft, rmsRight };
    for (int c = 0; c < 2; ++c)
    {
        // The left channel's bar starts at y 195 and the right one's at 318; the row's labels and
        // figures are placed relative to it.
        const auto y = 195 + 123 * c;
        const auto fy = (float) y;
        text (c == 0 ? "L" : "R", 18.0f, juce::Font::bold, palette.text, { 1020, y - 1, 25, 27 }, juce::Justification::centredLeft);

        const juce::Rectangle<float> bar (1052.0f, fy, 492.0f, 24.0f);
        g.setColour (palette.widgetBackground);
        g.fillRoundedRectangle (bar, 3.0f);
        drawMeterBar (g, bar, b.levelDb[(size_t) c], palette);

        for (const auto d : meterScaleLabels)
        {
            // Truncated to a whole pixel, so -12 dB, at 1409.8, is drawn at 1409.
            const auto x = std::trunc (1052.0f + 492.0f * meterPosition ((float) d));
            g.setColour (palette.dimText);
            g.drawLine (x, fy, x, fy + 24.0f);
            text (juce::String (d), 11.0f, juce::Font::plain, palette.dimText, { (int) x - 15, y + 30, 30, 16 },
                  juce::Justification::centred);
        }

        const auto peak = b.peakDb[(size_t) c];
        // The peak mark appears only when a number is shown beside it, which includes a peak
        // exactly on the floor.
        if (b.readingState (c) == 0)
        {
            g.setColour (peak > 0.0f ? palette.meterOver : palette.text);
            g.fillRect (1052.0f + 492.0f * meterPosition (peak) - 1.0f, fy - 3.0f, 2.0f, 30.0f);
        }

        text (formatMeterReading (b, c, true), 21.0f, juce::Font::bold, palette.text, { 1052, y - 38, 220, 27 },
              juce::Justification::centredLeft);
        const auto value = rms[c];
        // The logarithm needs a value above 0; zero, negative and NaN all take the minus infinity
        // text. An RMS of 0.1 reads -20.0.
        text (value > 0.0f ? juce::String (20.0f * std::log10 (value), 1) + " dBFS" : minusInfinity + " dBFS", 18.0f,
              juce::Font::plain, palette.secondaryText, { 1324, y - 38, 220, 27 }, juce::Justification::centredRight);
    }

    const juce::Rectangle<int> headroom (1020, 403, 524, 30);
    // One line, chosen by priority: an overload on either channel hides everything else, then the
    // case where neither channel has a figure, and only then the headroom.
    if (b.over[0] || b.over[1])
    {
        text ("OVERLOAD / CLICK CLEAR PEAKS", 17.0f, juce::Font::bold, palette.meterOver, headroom, juce::Justification::centredLeft);
        return;
    }
    const auto left = b.readingState (0), right = b.readingState (1);
    if (left != 0 && right != 0)
    {
        text (left == 1 || right == 1 ? "HEADROOM  -- / BELOW METER RANGE" : "HEADROOM  -- / SILENCE", 17.0f,
              juce::Font::bold, palette.accent, headroom, juce::Justification::centredLeft);
        return;
    }
    // One channel may have no figure here, but its peak is then no higher than the floor, so the
    // maximum still picks the channel that has one. A loudest peak of -6.0 dB leaves 6.0 dB of
    // headroom.
    const auto loudest = juce::jmax (b.peakDb[0], b.peakDb[1]);
    // The number goes in as an argument, so the translation is looked up by a text that doesn't
    // change with the level.
    text (translateWithArguments ("HEADROOM   %1 dB", { juce::String (-loudest, 1) }), 17.0f, juce::Font::bold,
          palette.accent, headroom, juce::Justification::centredLeft);
}

void drawLogoWordmark (juce::Graphics& g, juce::Rectangle<float> box, const OrvelPalette& palette)
{
    // Glyph strokes in a unit cell, y downwards.
    struct Stroke
    {
        std::vector<juce::Point<float>> points;
        bool closed;
    };
    // A character without a case gives no strokes: nothing is drawn, but its cell still takes up
    // width.
    const auto glyph = [] (juce::juce_wchar c) -> std::vector<Stroke>
    {
        switch (c)
        {
            case 'O': return { { { { 0.2f, 0.0f }, { 0.8f, 0.0f }, { 1.0f, 0.2f }, { 1.0f, 0.8f }, { 0.8f, 1.0f },
                                   { 0.2f, 1.0f }, { 0.0f, 0.8f }, { 0.0f, 0.2f } }, true } };
            case 'R': return { { { { 0.0f, 1.0f }, { 0.0f, 0.0f }, { 0.82f, 0.0f }, { 1.0f, 0.16f }, { 1.0f, 0.38f },
                                   { 0.82f, 0.54f }, { 0.0f, 0.54f } }, false },
                               { { { 0.46f, 0.54f }, { 1.0f, 1.0f } }, false } };
            case 'V': return { { { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, false } };
            case 'E': return { { { { 1.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } }, false },
                               { { { 0.0f, 0.5f }, { 0.76f, 0.5f } }, false } };
            case 'L': return { { { { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } }, false } };
            default: return {};
        }
    };

    const juce::String word ("ORVEL");
    const auto n = word.length();
    // The extra tenth of a cell adds a little room at the right. A 174 wide box gives cells of
    // 34.1, and each glyph fills 88% of its cell, which leaves the gap between letters.
    const auto cell = box.getWidth() / ((float) n + 0.1f);
    for (int i = 0; i < n; ++i)
    {
        juce::Path path;
        const auto left = box.getX() + cell * (float) i;
        const auto width = cell * 0.88f;
        for (const auto& stroke : glyph (word[i]))
        {
            // Each stroke starts its own sub-path; otherwise the leg of the R would be joined by a
            // line to the end of its bowl.
            bool first = true;
            for (const auto& p : stroke.points)
            {
                const juce::Point<float> q (left + p.x * width, box.getY() + p.y * box.getHeight());
                if (first)
                    path.startNewSubPath (q);
                else
                    path.lineTo (q);
                first = false;
            }
            if (stroke.closed)
                path.closeSubPath();
        }
        const auto colour = i == n - 1 ? palette.accent : palette.text;
        // A wide faint stroke makes the halo, and the solid one is drawn over it. The last letter
        // alone takes the accent colour.
        g.setColour (colour.withAlpha (0.075f));
        g.strokePath (path, juce::PathStrokeType (5.5f));
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace orvel::ui

//==============================================================================
OrvelStereoOutputMeter::OrvelStereoOutputMeter()
{
    setWantsKeyboardFocus (true);
}

OrvelStereoOutputMeter::~OrvelStereoOutputMeter() = default;

void OrvelStereoOutputMeter::mouseDown (const juce::MouseEvent&)
{
    ballistics.clearOverloads();
    repaint();
}

void OrvelStereoOutputMeter::paint (juce::Graphics& g)
{
    const auto* palette = paletteOf (*this);
    if (palette == nullptr)
        return;

    const auto W = (float) getWidth();
    // The bar begins at 18, after the channel letter, and ends 12 before the right edge, leaving
    // room for the overload lamp. A width of 200 gives a bar from 18 to 188 and a lamp from 193 to
    // 197.
    const auto barWidth = W - 30.0f;
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));

    g.setColour (palette->secondaryText);
    orvel::ui::drawLocalisedLine (g, "OUTPUT / dBFS", { 2, 0, 100, 12 }, juce::Justification::centredLeft);

    const auto readout = whole (W - 55.0f, 0.0f, 51.0f, 12.0f);
    if (ballistics.over[0] || ballistics.over[1])
    {
        g.setColour (palette->meterOver);
        orvel::ui::drawLocalisedLine (g, "OVER", readout, juce::Justification::centredRight);
    }
    else
    {
        // A single readout serves both channels and shows the higher held peak. A tie goes to the
        // left, unless the right saw signal below the range; that way "< -60" isn't hidden behind
        // a left channel that is silent.
        int channel = 0;
        if (ballistics.peakDb[1] > ballistics.peakDb[0])
            channel = 1;
        else if (ballistics.peakDb[1] == ballistics.peakDb[0] && ballistics.readingState (1) == 1)
            channel = 1;
        g.setColour (palette->secondaryText);
        orvel::ui::drawLocalisedLine (g, orvel::ui::formatMeterReading (ballistics, channel, false), readout,
                                      juce::Justification::centredRight);
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto y = 15.0f + 11.0f * (float) c;
        g.setColour (palette->secondaryText);
        orvel::ui::drawLocalisedLine (g, c == 0 ? "L" : "R", whole (2.0f, y - 3.0f, 12.0f, 12.0f), juce::Justification::centred);

        const juce::Rectangle<float> bar (18.0f, y, barWidth, 6.0f);
        g.setColour (palette->widgetBackground);
        g.fillRoundedRectangle (bar, 1.0f);
        orvel::ui::drawMeterBar (g, bar, ballistics.levelDb[(size_t) c], *palette);

        for (const auto d : meterTicks)
        {
            const auto x = std::trunc (18.0f + barWidth * orvel::ui::meterPosition (d));
            // The 0 dB tick has a light colour and the others the background's, so they look like
            // cuts in the lit bar.
            g.setColour (d == 0.0f ? palette->secondaryText.withAlpha (0.7f) : palette->widgetBackground.withAlpha (0.75f));
            g.drawLine (x, y, x, y + 6.0f);
        }

        const auto peak = ballistics.peakDb[(size_t) c];
        // Unlike the large readout, a peak exactly on the floor gets no mark here.
        if (peak > orvel::ui::MeterBallistics::floorDb)
        {
            g.setColour (peak > 0.0f ? palette->meterOver : palette->text.withAlpha (0.85f));
            g.fillRect (18.0f + barWidth * orvel::ui::meterPosition (peak) - 1.0f, y - 1.0f, 1.5f, 8.0f);
        }

        // The lamp follows the overload flag and not the current peak, so it stays lit after the
        // level has fallen.
        g.setColour (ballistics.over[(size_t) c] ? palette->meterOver : palette->outline);
        g.fillRoundedRectangle (W - 7.0f, y, 4.0f, 6.0f, 1.0f);
    }

    g.setColour (palette->dimText);
    for (const auto d : meterScaleLabels)
    {
        const auto x = (int) std::trunc (18.0f + barWidth * orvel::ui::meterPosition ((float) d));
        orvel::ui::drawLocalisedLine (g, juce::String (d), { x - 11, 34, 22, 11 }, juce::Justification::centred);
    }
}

bool OrvelStereoOutputMeter::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Return or space without Shift, Ctrl or Alt does the same as a click. Other keys return
    // false, so they stay available to other handlers.
    if ((code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        ballistics.clearOverloads();
        repaint();
        return true;
    }
    return false;
}
