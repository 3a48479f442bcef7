#include "engine/SynthEngine.h"

namespace orvel
{
SynthEngine::SynthEngine() : activeRack (std::make_unique<FxRack>()), tailRack (std::make_unique<FxRack>()) {}

void SynthEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = juce::jmax (1.0, newSampleRate);
    blockSize = juce::jmax (1, maximumBlockSize);
    activeRack->prepare (sampleRate);
    tailRack->prepare (sampleRate);
}

void SynthEngine::reset()
{
    activeRack->reset();
    tailRack->reset();
}
} // namespace orvel
