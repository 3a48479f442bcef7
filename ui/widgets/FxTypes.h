#pragma once

#include <juce_core/juce_core.h>

namespace orvel::ui
{
// The family of an effect type code: "Distortion", "Modulation", "Delay",
// "Reverb", "EQ", "Dynamics", "TolvaneFXs", an extended type's own category,
// or "FX" for every other code.
juce::String fxTypeCategory (int type);

// The accent role of a type's family: Reverb 1, Distortion 2, Pitch 3,
// Delay 4, Stereo and EQ 5, Dynamics and Lo-Fi 6, Granular, Spectral and
// TolvaneFXs 7, anything else 0.
int accentRoleForFxType (int type);
} // namespace orvel::ui
