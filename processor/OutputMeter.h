#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace orvel
{
// The output meter block, written by the audio thread behind a sequence counter
// (odd while the writer is inside) and read by the output page.
struct OutputMeter
{
    float smoothingCoefficient = 0.0f;
    float runningState[4] {};
    float readings[4] {};
    std::atomic<uint32_t> sequence { 0 };

    // One-pole smoothing for the given time constant; clears the running state and readings.
    void reset (double sampleRate, double timeConstantSeconds) noexcept
    {
        sequence.fetch_add (1, std::memory_order_acq_rel);
        smoothingCoefficient = (float) (1.0 - std::exp (-1.0 / (std::max (sampleRate, 1.0) * timeConstantSeconds)));
        for (int i = 0; i < 4; ++i)
            runningState[i] = readings[i] = 0.0f;
        sequence.fetch_add (1, std::memory_order_release);
    }
};

// CPU statistics of the audio callback; the callback resets them when asked.
struct PerformanceStats
{
    std::atomic<bool> resetRequested { false };
};
} // namespace orvel
