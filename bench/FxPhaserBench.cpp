#include "fx/Phaser.h"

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

// The Phaser with feedback and a full-depth sweep: each sample designs both
// channels' all-pass coefficient from the LFO.
void fxPhaser (benchmark::State& state)
{
    orvel::fx::PhaserSettings settings;
    settings.enabled = true;
    settings.depth = 1.0f;
    settings.feedback = 0.6f;
    settings.mix = 0.5f;

    auto phaser = std::make_unique<orvel::fx::Phaser>();
    phaser->prepare (outputRate);
    phaser->configure (settings);
    phaser->reset();
    runBlocks (state, *phaser, settings);
}
BENCHMARK (fxPhaser);

// The Flanger at its defaults.
void fxFlanger (benchmark::State& state)
{
    orvel::fx::FlangerSettings settings;
    settings.enabled = true;

    auto flanger = std::make_unique<orvel::fx::Flanger>();
    flanger->prepare (outputRate);
    flanger->configure (settings);
    flanger->reset();
    runBlocks (state, *flanger, settings);
}
BENCHMARK (fxFlanger);
} // namespace
