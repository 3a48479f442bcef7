#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Builds the complete host parameter set in its fixed order. The order is the
// host's parameter index order and the ids are what presets, projects and host
// automation refer to, so neither may change.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

namespace orvel
{
inline constexpr int parameterCount = 6161;
inline constexpr int fxSlotCount = 16;

// The texts of the modulation source choices (index = source number).
const juce::StringArray& modSourceChoiceTexts();
// The texts of the older 45-entry destination choice (index = destination number).
const juce::StringArray& legacyModDestinationChoiceTexts();
} // namespace orvel
