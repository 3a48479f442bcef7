#include "engine/FinishStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// Stereo samples per second through the finish stage, and the ratio to real
// time at 48 kHz. Argument 0: bypassed; 1: on with neutral controls; 2: every
// control working (body, air, density, width, mono bass, gain match, mix, trim).
void finishStageProcess (benchmark::State& state)
{
    orvel::FinishSettings settings;
    settings.enabled = state.range (0) > 0;
    settings.gainMatch = false;

    if (state.range (0) == 2)
    {
        settings.bodyDb = 3.0f;
        settings.airDb = -2.0f;
        settings.density = 0.6f;
        settings.width = 1.4f;
        settings.monoBassHz = 120.0f;
        settings.gainMatch = true;
        settings.mix = 0.8f;
        settings.trimDb = -1.5f;
    }

    orvel::FinishStage stage;
    stage.prepare (outputRate);
    stage.configure (settings);
    stage.reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block);
    // Two detuned tones, so width, mono bass and the gain match all have something to work on.
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);
    std::vector<float> left ((size_t) block), right ((size_t) block);

    for (auto _ : state)
    {
        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            stage.process (l, r);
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
BENCHMARK (finishStageProcess)->ArgName ("mode")->DenseRange (0, 2);
} // namespace
