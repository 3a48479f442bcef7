#include "fx/ThreeBandEq.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// The 3-Band EQ on a stereo signal, one engine block per iteration. Argument 0:
// settings held (the sections are designed once); 1: every band's gain and
// frequency move every block, so the sections are redesigned every 8 samples
// throughout, the worst case.
void fxThreeBandEq (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;

    orvel::fx::EqSettings settings;
    settings.enabled = true;
    settings.lowGainDb = 4.0f;
    settings.midGainDb = -3.0f;
    settings.midQ = 2.0f;
    settings.highGainDb = 6.0f;

    orvel::fx::ThreeBandEq eq;
    eq.prepare (outputRate);
    eq.configure (settings);
    eq.reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    int blockCount = 0;

    for (auto _ : state)
    {
        if (moving)
        {
            const auto swing = (float) (blockCount++ % 2 == 0 ? 1 : -1);
            settings.lowGainDb = 4.0f * swing;
            settings.midFrequencyHz = 1000.0f + 500.0f * swing;
            settings.highGainDb = -6.0f * swing;
        }

        eq.configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            eq.process (l, r);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
}
BENCHMARK (fxThreeBandEq)->ArgName ("moving")->DenseRange (0, 1);
} // namespace
