#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace orvel::ui
{
// What the performance scenes hold or drive right now, read from the current
// raw parameter values (a missing parameter reads 0). Pure queries, no state;
// message thread.

// Weight in percent (0..100) of scene layer 0 OSC MIX, 1 TONE, 2 FX, 3 custom:
// the vector amount for the active bank, its layer depth while layered, else 0.
float sceneLayerWeight (const juce::AudioProcessorValueTreeState& state, int layer);

// True when a fully weighted, non-relative scene layer holds the parameter.
bool isSceneLocked (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);

// True when a scene moves the cutoff of filter 0 or 1 at all.
bool sceneTargetsFilterCutoff (const juce::AudioProcessorValueTreeState& state, int filterIndex);

// Scenes drive the cutoff and its scene cutoff switch is on.
bool isSceneCutoffActive (const juce::AudioProcessorValueTreeState& state, int filterIndex);

// The scene cutoff is active and a fully weighted absolute layer holds it:
// callers disable the manual cutoff control.
bool isSceneCutoffLocked (const juce::AudioProcessorValueTreeState& state, int filterIndex);

// The same query under the name the pages use.
inline bool isSceneCutoffAbsolute (const juce::AudioProcessorValueTreeState& state, int filterIndex)
{
    return isSceneCutoffLocked (state, filterIndex);
}

// The cutoff in Hz the scenes produce now for filter 0 or 1, morphed with the
// given vector-motion offsets.
float currentSceneCutoff (const juce::AudioProcessorValueTreeState& state, int filterIndex, float motionX,
                          float motionY);

// Blends four values of each corner A..D (corners in order, four values each)
// at (x, y) over the anchors; with logCutoff value 1 blends in octaves
// between 20 and 20000 Hz.
void blendSceneCorners (std::array<float, 4>& out, const std::array<float, 16>& cornerValues, float x, float y,
                        bool logCutoff, const std::array<float, 8>& anchors);
} // namespace orvel::ui
