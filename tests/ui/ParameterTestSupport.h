#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace orvel::test
{
// A host's write of a real (not normalised) value.
inline void setPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    auto* parameter = state.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The real value a host would read back.
inline float plainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}
} // namespace orvel::test
