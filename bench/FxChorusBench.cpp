/*
 * Measures two stereo modulation effects, each prepared, configured and reset once before the
 * shared block loop takes over. That loop configures the effect again with the same settings in
 * every iteration, so the cost of an unchanged configure is part of the result.
 */
#include "fx/Chorus.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// One iteration is 4096 / 48000 s, about 85.3 ms of audio; 100 iterations in one second would
// report an x_realtime of about 8.5.
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// The Chorus at its defaults with a deeper, faster sweep and feedback.
void fxChorus (benchmark::State& state)
{
    orvel::fx::ChorusSettings settings;
    settings.enabled = true;
    settings.rateHz = 1.5f;
    settings.depthMs = 8.0f;
    settings.feedback = 0.4f;
    settings.mix = 0.5f;

    auto chorus = std::make_unique<orvel::fx::Chorus>();
    chorus->prepare (outputRate);
    chorus->configure (settings);
    chorus->reset();
    orvel::bench::runStereoBlocks (state, *chorus, settings, block, outputRate);
}
BENCHMARK (fxChorus);

// The Dimension's four taps at its defaults.
void fxDimension (benchmark::State& state)
{
    orvel::fx::DimensionSettings settings;
    settings.enabled = true;

    auto dimension = std::make_unique<orvel::fx::Dimension>();
    dimension->prepare (outputRate);
    dimension->configure (settings);
    dimension->reset();
    orvel::bench::runStereoBlocks (state, *dimension, settings, block, outputRate);
}
BENCHMARK (fxDimension);
} // namespace
