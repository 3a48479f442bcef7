#include "fx/Distortion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// One engine block per iteration on a stereo signal: configure, then every
// sample through the effect. The x_realtime counter is seconds of 48 kHz
// stereo audio processed per second of run time.
template <typename Effect, typename Settings>
void runBlocks (benchmark::State& state, Effect& effect, const Settings& settings)
{
    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    for (int i = 0; i < block; ++i)
    {
        sourceLeft[(size_t) i] = (float) (0.4 * std::sin (0.0131 * i) + 0.2 * std::sin (0.37 * i));
        sourceRight[(size_t) i] = (float) (0.4 * std::sin (0.0127 * i) + 0.2 * std::sin (0.41 * i));
    }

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
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * block / outputRate,
                                                       benchmark::Counter::kIsRate);
}

// Argument 0: quality (0 plain, 1 four times oversampled); argument 1: mode
// (0 "Soft Clip", 1 "Tanh", 2 "Asymmetric", 3 "Fold").
void fxDistortion (benchmark::State& state)
{
    orvel::fx::DistortionSettings settings;
    settings.enabled = true;
    settings.highQuality = state.range (0) != 0;
    settings.mode = (int32_t) state.range (1);
    settings.driveDb = 18.0f;
    settings.mix = 0.7f;

    auto distortion = std::make_unique<orvel::fx::Distortion>();
    distortion->prepare (outputRate);
    distortion->configure (settings);
    distortion->reset();
    runBlocks (state, *distortion, settings);
}
BENCHMARK (fxDistortion)->ArgNames ({ "hq", "mode" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } });
} // namespace
