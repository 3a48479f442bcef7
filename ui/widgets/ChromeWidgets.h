#pragma once

#include "ui/foundation/OrvelPalette.h"
#include "ui/widgets/TimerWhileShowing.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class OrvelKeyboardLatch;

// The on-screen keyboard. While the processor's keyboard latch is on, a left
// click latches a note and a second click releases it; the framework then
// starts no note of its own, and drags play nothing. With the latch off it is
// the framework's keyboard.
class OrvelLatchKeyboard : public juce::MidiKeyboardComponent
{
public:
    OrvelLatchKeyboard (juce::MidiKeyboardState& state, Orientation orientation, OrvelKeyboardLatch& latch);

    bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent&) override;
    bool mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent&) override;
    bool keyStateChanged (bool isKeyDown) override;

    // While the editor rests, the keyboard's own timer stops and the editor's
    // resting tick shows key changes (notes from MIDI) through showKeyChanges;
    // awake, the timer looks for them at the framework's rate while shown.
    void setResting (bool shouldRest);
    void showKeyChanges();

    // Called when the computer keyboard played or released a note here: the
    // owner wakes, so the key shows at once.
    std::function<void()> onKeysPlayed;

private:
    // The framework's keyboard looks for key changes twenty times a second,
    // shown or not. Its timer is a private base, which only a C-style cast
    // reaches.
    juce::Timer& keyTimer() noexcept { return *(juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (this); }

    OrvelKeyboardLatch& latch;
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, keyTimer() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelLatchKeyboard)
};

// The header's wordmark: a right-button press or Shift+F10 calls
// onMenuRequested; a left click does nothing at all.
class OrvelLogoButton : public juce::Button
{
public:
    OrvelLogoButton();

    // The triggering mouse event, or null for Shift+F10.
    std::function<void (const juce::MouseEvent*)> onMenuRequested;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelLogoButton)
};

// The painted display of the header: two wave traces whose height follows
// the output level, over a dot grid, captioned "VECTOR SYNTHESIS". The owner
// feeds level and phase.
class OrvelOledDisplay : public juce::Component
{
public:
    OrvelOledDisplay();

    float level = 0.0f;  // 0..1
    float phase = 0.0f;
    double lastUpdateSeconds = 0.0;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelOledDisplay)
};

namespace orvel::ui
{
// Ballistics of a two-channel sample-peak meter (0 = left, 1 = right): a
// falling level, a held peak, sticky overload flags and whether a channel
// is in range, below the -60 dB floor or silent. Times are seconds.
struct MeterBallistics
{
    static constexpr float floorDb = -60.0f;

    std::array<float, 2> levelDb { floorDb, floorDb };
    std::array<float, 2> peakDb { floorDb, floorDb };
    std::array<double, 2> peakHoldUntil { 0.0, 0.0 };
    std::array<bool, 2> over { false, false };
    std::array<double, 2> belowRangeUntil { -1.0, -1.0 };
    std::array<double, 2> atFloorUntil { -1.0, -1.0 };
    double lastUpdate = -1.0;

    // Linear sample peaks; non-finite or negative peaks count as 0.
    void update (float left, float right, double now) noexcept;

    // 0 in range, 1 below the display range during the last second, 2 silent.
    int readingState (int channel) const noexcept;

    void clearOverloads() noexcept { over = { false, false }; }
};

// "-12.3", "< -60" or "−∞", with " dBFS" when asked.
juce::String formatMeterReading (const MeterBallistics& ballistics, int channel, bool withUnit);

// Fraction of a bar's width at which a level lies: -60 dB at 0, +6 dB at 1.
float meterPosition (float levelDb) noexcept;

// A level bar in the meter gradient, segmented when the palette asks for it.
void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> bar, float levelDb, const OrvelPalette& palette);

// The OUTPUT MONITOR peak, RMS and headroom block, at its fixed place on the output page.
void drawMeterReadouts (juce::Graphics& g, const MeterBallistics& ballistics, float rmsLeft, float rmsRight,
                        const OrvelPalette& palette);

// The product word in block letters, the last letter in the accent.
void drawLogoWordmark (juce::Graphics& g, juce::Rectangle<float> box, const OrvelPalette& palette);
} // namespace orvel::ui

// Two-channel sample-peak meter of the header. A click, or Return or space
// without modifiers, clears the overload lamps.
class OrvelStereoOutputMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    OrvelStereoOutputMeter();
    ~OrvelStereoOutputMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    orvel::ui::MeterBallistics ballistics;

    float getLevelDb (int channel) const noexcept { return ballistics.levelDb[(size_t) (channel & 1)]; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelStereoOutputMeter)
};
