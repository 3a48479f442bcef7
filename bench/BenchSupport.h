#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace orvel::bench
{
// A fresh process of this program started with this flag as its only argument
// times its first instances (see ProcessorBench.cpp) instead of running benchmarks.
inline constexpr const char* instanceLoadChildFlag = "--instance-load-child";
void runInstanceLoadChild();

// CPU time of the calling thread, for the CPU-seconds-per-second counters.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// The common test signal of the effect benchmarks: two sines per channel, a
// slow one and a fast one, slightly detuned between left and right.
inline void fillTestSignal (std::vector<float>& left, std::vector<float>& right)
{
    for (size_t i = 0; i < left.size() && i < right.size(); ++i)
    {
        const auto n = (double) i;
        left[i] = (float) (0.4 * std::sin (0.0131 * n) + 0.2 * std::sin (0.37 * n));
        right[i] = (float) (0.4 * std::sin (0.0127 * n) + 0.2 * std::sin (0.41 * n));
    }
}

// The x_realtime counter: seconds of audio at `rate` processed per second of run time.
inline void reportRealtime (benchmark::State& state, int samplesPerIteration, double rate)
{
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration / rate,
                                                       benchmark::Counter::kIsRate);
}

// One block per iteration on the stereo test signal: configure, then every
// sample through the effect.
template <typename Effect, typename Settings>
void runStereoBlocks (benchmark::State& state, Effect& effect, const Settings& settings, int block, double rate)
{
    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    fillTestSignal (sourceLeft, sourceRight);

    for (auto _ : state)
    {
        effect.configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            effect.process (l, r);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    reportRealtime (state, block, rate);
}
} // namespace orvel::bench
