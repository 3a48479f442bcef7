#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel
{
// The effects rack. This first form keeps its lifecycle and latency; slots,
// effect types and routing arrive with the rack proper.
class FxRack
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = juce::jmax (1.0, newSampleRate);
        reset();
    }

    void reset() noexcept {}

    // Samples of delay the rack adds; 0 while no slot reports latency.
    int32_t getLatencySamples() const noexcept { return latencySamples; }

private:
    double sampleRate = 44100.0;
    int32_t latencySamples = 0;
};
} // namespace orvel
