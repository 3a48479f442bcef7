#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::ui
{
// Reshape how a bound slider travels, so that the useful part of a range gets
// most of the knob's movement. Only the slider's value-to-position mapping
// changes; the parameter, its range and steps stay as they are. Call them
// after the attachment has given the slider its final range and interval.

// Oscillator, sub and noise levels (oscillatorGain, osc2Gain, osc3Gain,
// osc4Gain, subGain, noiseGain; in dB): the position becomes linear in the
// square root of the linear gain. Any other id leaves the slider unchanged.
void configureLevelInteraction (juce::Slider& slider, juce::StringRef parameterId);

// Sets the slider's accent role from the id, and gives envelope times, LFO
// delays and fade-ins, LFO slews and LFO rates a skew that puts 250 ms, 10 ms
// or 1 Hz at mid travel (only when that value lies strictly inside the range).
// Release times then also get the release tooltip.
void configureTimeInteraction (juce::Slider& slider, juce::StringRef parameterId);
} // namespace orvel::ui
