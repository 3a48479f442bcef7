#pragma once

#include <atomic>
#include <cstdint>

namespace orvel
{
// Running mean squares of the finished output (400 ms time constant), published
// as RMS per side, stereo correlation and the level of the mono sum. Written by
// the audio thread, read by the output panel through the sequence counter.
class OutputMeter
{
public:
    struct Readings
    {
        float rmsLeft = 0.0f;
        float rmsRight = 0.0f;
        float correlation = 0.0f;
        float monoSumDb = 0.0f;
        uint32_t sequence = 0; // the counter the copy was taken under; 0 when none was
    };

    // Audio thread; right may be null (left then stands for both sides).
    void process (const float* left, const float* right, int numSamples) noexcept;

    // While the audio callback is stopped: new coefficient, means and readings cleared.
    void reset (double sampleRate) noexcept;

    // Message thread: a consistent copy with its counter, or all zeros when the
    // counter was odd or moved during each of eight attempts.
    Readings read() const noexcept;

    std::atomic<bool> meteringEnabled { false };

    // The published block: the counter is odd while the audio thread writes.
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> correlation { 0.0f };
    std::atomic<float> monoSumDb { 0.0f };

private:
    bool running = false;
    double coefficient = 0.0;
    double meanSquareLeft = 0.0;
    double meanSquareRight = 0.0;
    double meanProduct = 0.0;

    void publish (const Readings& readings) noexcept;
};

// Processing load of the audio callback, written once per block, read by the interface.
struct PerformanceStats
{
    std::atomic<float> smoothedLoadPercent { 0.0f };
    std::atomic<float> peakLoadPercent { 0.0f };
    std::atomic<int32_t> activeVoices { 0 };
    std::atomic<int32_t> polyphony { 16 };
    std::atomic<int64_t> overloadCount { 0 };
    std::atomic<bool> resetRequested { false };

    // Audio thread, at the end of a block of numSamples that took elapsedSeconds.
    void update (int numSamples, double sampleRate, double elapsedSeconds, int voices, int voiceLimit) noexcept;
};
} // namespace orvel
