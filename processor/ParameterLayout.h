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

// Where the parameter with this id stands in createParameterLayout's order
// (its index among the processor's parameters), or -1 for an unknown id. A
// hashed lookup, much quicker than a search of the parameter state by id.
int parameterLayoutIndex (const juce::String& id);

// The texts of the modulation source choices (index = source number).
const juce::StringArray& modSourceChoiceTexts();
// The texts of the older 45-entry destination choice (index = destination number).
const juce::StringArray& legacyModDestinationChoiceTexts();
} // namespace orvel
