#include "fx/Phaser.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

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
    orvel::bench::runStereoBlocks (state, *phaser, settings, block, outputRate);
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
    orvel::bench::runStereoBlocks (state, *flanger, settings, block, outputRate);
}
BENCHMARK (fxFlanger);
} // namespace
