#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The header's logo: a right-button press or Shift+F10 calls onLogoMenu; a
// plain left click does nothing.
class OrvelLogoButton : public juce::Button
{
public:
    OrvelLogoButton();

    std::function<void()> onLogoMenu;

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelLogoButton)
};

// The painted display of the header: two wave traces whose height follows
// the output level, over a dot grid, captioned "VECTOR SYNTHESIS".
class OrvelOledDisplay : public juce::Component
{
public:
    OrvelOledDisplay();

    float waveLevel = 0.0f;  // 0..1
    float wavePhase = 0.0f;
    double lastUpdateSeconds = 0.0;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelOledDisplay)
};

class OrvelStereoOutputMeter;

namespace orvel::ui
{
// Per-channel ballistics of the output meter.
struct MeterBallistics
{
    static constexpr float floorDb = -60.0f;
    static constexpr double holdSeconds = 1.0;

    std::array<float, 2> levelDb { floorDb, floorDb };
    std::array<float, 2> heldDb { floorDb, floorDb };
    std::array<double, 2> heldSince { 0.0, 0.0 };
    std::array<bool, 2> overload { false, false };
    std::array<bool, 2> silent { true, true };
    double lastTime = 0.0;

    // Level in dB floored at -60, falling 24 dB/s; peak hold falling 12 dB/s
    // after the hold time; overload above 0 dBFS.
    void update (const std::array<float, 2>& peaks, double timeSeconds);
    void clearOverloads() noexcept { overload = { false, false }; }
};

// One decimal; "< -60" below the range; "-inf" for silence.
juce::String formatMeterReading (const OrvelStereoOutputMeter& meter, int channel, bool held);
} // namespace orvel::ui

// Two-channel sample-peak meter of the header.
class OrvelStereoOutputMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    OrvelStereoOutputMeter();

    orvel::ui::MeterBallistics ballistics;

    float getLevelDb (int channel) const noexcept { return ballistics.levelDb[(size_t) (channel & 1)]; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelStereoOutputMeter)
};
