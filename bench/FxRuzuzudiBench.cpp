#include "fx/Ruzuzudi.h"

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
// second of run time. Argument 0: mode (0 "Velvet", 1 "Furnace"); argument
// 1: 1 when Pressure modulation moves every sample (the compressor's
// threshold and ratio are then recomputed per sample), else 0.
void fxRuzuzudi (benchmark::State& state)
{
    orvel::fx::RuzuzudiSettings settings;
    settings.mode = state.range (0) != 0;
    settings.pressure = 0.6f;

    auto ruzuzudi = std::make_unique<orvel::fx::Ruzuzudi>();
    ruzuzudi->prepare (outputRate);
    ruzuzudi->configure (settings);
    ruzuzudi->reset();

    const bool movingPressure = state.range (1) != 0;

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    for (auto _ : state)
    {
        ruzuzudi->configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            const auto pressure = movingPressure ? 0.2f * sourceLeft[(i * 7) % (size_t) block] : 0.0f;
            ruzuzudi->setModulation (0.1f, 0.05f, pressure, -0.5f);
            ruzuzudi->process (l, r);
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
BENCHMARK (fxRuzuzudi)->ArgNames ({ "furnace", "moving" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
} // namespace
