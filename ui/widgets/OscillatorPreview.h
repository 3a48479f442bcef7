#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OrvelAudioProcessor;

namespace orvel::ui
{
// 256 consecutive samples of oscillator 0..3 playing the reference note
// (375 Hz at 48 kHz, so two whole cycles from phase 0) with its current
// settings, rendered by the engine's own oscillator. With a frame component
// every value is the effective one an ancestor's frame publishes. A per-thread
// cache of eight entries (oscillator x with/without warp) returns the last
// samples while nothing that shapes the wave changed; a hit allocates nothing.
// Message thread.
std::array<float, 256> renderOscillatorPreview (OrvelAudioProcessor& processor, int oscillator,
                                                const juce::Component* frameComponent, bool includeWarp);

// The filter model and response in force for one voice filter, from the older
// model and mode choices and the newer model, response and slope choices.
struct FilterResponseInputs
{
    int model = 0;     // 0 Clean SVF, 1 Ladder, 2 OTA, 3 Comb, 4 State Variable, 5 Formant
    int response = 0;  // 0 LP, 1 HP, 2 BP, 3 Bypass, 4 Notch, 5 Peak, 6 Vowel, 7 Comb +, 8 Comb -
    bool legacy = true;
    bool steep = false;
    int modelKey = 1;  // older model + 1 (1..4) when legacy, else newer model + 100 (101..105)
};

FilterResponseInputs makeFilterResponseInputs (int legacyModel, int legacyMode, int modelChoice, int responseChoice,
                                               bool steep);
} // namespace orvel::ui
