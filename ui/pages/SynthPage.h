#pragma once

#include "ui/pages/PageControls.h"
#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/OrvelFixedVelocityControl.h"
#include "ui/widgets/OrvelNoiseSelector.h"
#include "ui/widgets/OrvelSceneCutoffButton.h"
#include "ui/views/WavetableDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

// Members of the SYNTH page: oscillators, filter, envelope, voice and the keyboard.
struct SynthPageMembers
{
    static constexpr int dialCount = 35;
    static constexpr int choiceCount = 6;
    static constexpr int responseChoice = 2;
    static constexpr int envelopeRetriggerChoice = 5;
    static constexpr int cutoffDial = 19;
    static constexpr int velocityDial = 27;

    int oscillatorPair = 0; // 0 = A / B, 1 = C / D
    int selectedFilter = 0; // 0..1
    int selectedEnvelope = 0; // 0 = ENV 1 / AMP .. 3 = ENV 4
    std::array<PageDial, dialCount> dials;
    // The modulation destination code and display name each dial stands for
    // now (0 and empty when its parameter is no modulation destination).
    std::array<int, dialCount> modDestinations {};
    std::array<juce::String, dialCount> modDestinationNames;
    std::array<PageChoice, choiceCount> choices;
    OrvelNoiseSelector noiseSelector;
    juce::Label noiseTitle;
    OrvelFixedVelocityControl fixedVelocity;
    juce::Label filterSummary;
    juce::TextButton characterButton { "CHARACTER" };
    OrvelSceneCutoffButton sceneCutoff;
    juce::ComboBox pairBox, envelopeBox, filterBox;
    std::unique_ptr<OrvelLatchKeyboard> keyboard;
    juce::TextButton latchButton { "LATCH" };
    juce::TextButton releaseButton { "RELEASE" };
    juce::Label keyboardStatus;
    // The latch state the keyboard row shows (-1 before the first refresh),
    // so a tick rewrites the status text only when it changed.
    int shownLatchEnabled = -1;
    int shownLatchedCount = -1;
    // "fixedVelocityEnabled", looked up once for the timer.
    const std::atomic<float>* fixedVelocityEnabled = nullptr;
    // Frames of the shown pair: left the pair's first oscillator, right its second.
    std::array<std::unique_ptr<WavetableDisplay>, 2> wavetableDisplays;
};
