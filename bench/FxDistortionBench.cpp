/*
 * Times the distortion on the shared stereo signal for each pairing of quality and mode, with
 * drive and mix held constant so that runs differ only in those two arguments.
 */
#include "fx/Distortion.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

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
    orvel::bench::runStereoBlocks (state, *distortion, settings, block, outputRate);
}
// The product gives 2 x 4 = 8 runs; the argument order must match range (0) and range (1) above.
BENCHMARK (fxDistortion)->ArgNames ({ "hq", "mode" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } });
} // namespace
