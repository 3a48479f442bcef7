#include "fx/Vidozi.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// One engine block per iteration on a stereo signal: configure, then every
// sample its four modulation values (as the slot hands them) and the effect.
// The x_realtime counter is seconds of 48 kHz stereo audio processed per
// second of run time. Argument: quality (0 "ECO 4 modes", 1 "HIGH 8 modes").
void fxVidozi (benchmark::State& state)
{
    orvel::fx::VidoziSettings settings;
    settings.highQuality = state.range (0) != 0;

    auto vidozi = std::make_unique<orvel::fx::Vidozi>();
    vidozi->prepare (outputRate);
    vidozi->configure (settings);
    vidozi->reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    for (auto _ : state)
    {
        vidozi->configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            vidozi->setModulation (0.1f, 0.25f, 0.05f, 0.0f);
            vidozi->process (l, r);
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
BENCHMARK (fxVidozi)->ArgName ("hq")->DenseRange (0, 1);
} // namespace
