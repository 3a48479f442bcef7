#pragma once

#include "fx/FxRack.h"

#include <atomic>
#include <memory>

namespace orvel
{
// The synth engine, held in place by the processor. This first form keeps the
// lifecycle (prepare, reset, telemetry switch) and its two effects racks; the
// voices and the render loop arrive with the engine proper.
class SynthEngine
{
public:
    SynthEngine();

    void prepare (double sampleRate, int maximumBlockSize);
    void reset();

    void setTelemetryEnabled (bool enabled) noexcept { telemetryEnabled.store (enabled, std::memory_order_relaxed); }
    bool isTelemetryEnabled() const noexcept { return telemetryEnabled.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return blockSize; }

private:
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> telemetryEnabled { false };
    std::unique_ptr<FxRack> activeRack;
    std::unique_ptr<FxRack> tailRack;

    JUCE_DECLARE_NON_COPYABLE (SynthEngine)
};
} // namespace orvel
