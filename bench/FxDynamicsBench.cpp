/*
 * Measures the compressor and the limiter through one template, so both get the same
 * level-swinging signal and the same loop. Each benchmark only fills in its settings; the template
 * owns the processor, feeds it block by block and reports the throughput.
 */
#include "fx/Compressor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// A signal whose level swings across the thresholds below, so both processors
// spend time in attack, release and the knee.
void fillSource (std::vector<float>& left, std::vector<float>& right)
{
    // Only the left length bounds the loop, so right must be at least as long.
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Swings between 0.05 and 1.15, about -26 to +1.2 dB, and bounds the peaks because the
        // sine weights add up to 1. One swing takes 2 pi / 0.0023, about 2732 samples, so a block
        // holds roughly one and a half.
        const auto envelope = 0.6 + 0.55 * std::sin (0.0023 * (double) i);
        left[i] = (float) (envelope * (0.7 * std::sin (0.0131 * (double) i) + 0.3 * std::sin (0.37 * (double) i)));
        right[i] = (float) (envelope * (0.7 * std::sin (0.0127 * (double) i) + 0.3 * std::sin (0.41 * (double) i)));
    }
}

// Processor cannot be deduced and has to be named by the caller; Settings follows from the
// argument.
template <typename Processor, typename Settings>
void runDynamics (benchmark::State& state, const Settings& settings)
{
    Processor processor;
    processor.prepare (outputRate);
    processor.configure (settings);
    processor.reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    fillSource (sourceLeft, sourceRight);

    // The processor is not reset between iterations, so its state carries over from the end of one
    // block to the start of the next.
    for (auto _ : state)
    {
        processor.configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            processor.process (l, r);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::DoNotOptimize (processor.getGainStateDb());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
}

// Compressor with a soft knee and makeup, at the defaults' threshold.
void fxCompressor (benchmark::State& state)
{
    orvel::fx::CompressorSettings settings;
    settings.enabled = true;
    settings.thresholdDb = -12.0f;
    settings.ratio = 4.0f;
    settings.kneeDb = 6.0f;
    settings.makeupDb = 3.0f;
    runDynamics<orvel::fx::Compressor> (state, settings);
}
BENCHMARK (fxCompressor);

// Limiter with 6 dB of drive and a soft knee.
void fxLimiter (benchmark::State& state)
{
    orvel::fx::LimiterSettings settings;
    settings.enabled = true;
    settings.ceilingDb = -0.3f;
    // The drive is the distance up to the ceiling: -0.3 - (-6.3) = 6 dB.
    settings.thresholdDb = -6.3f;
    settings.kneeDb = 0.5f;
    runDynamics<orvel::fx::Limiter> (state, settings);
}
BENCHMARK (fxLimiter);
} // namespace
