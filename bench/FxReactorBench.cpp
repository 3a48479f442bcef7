#include "fx/Reactor.h"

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
// second of run time. Argument 0: quality (0 "ECO 8 stages", 1 "HIGH 16
// stages"); argument 1: character (0 "Warm", 1 "Razor", 2 "Prism"). A
// character change runs two curves for the 30 ms of its crossfade.
void fxReactor (benchmark::State& state)
{
    orvel::fx::ReactorSettings settings;
    settings.enabled = true;
    settings.highQuality = state.range (0) != 0;
    settings.character = (int32_t) state.range (1);
    settings.bite = 0.6f;
    settings.coupling = 0.4f;

    auto reactor = std::make_unique<orvel::fx::Reactor>();
    reactor->prepare (outputRate);
    reactor->configure (settings);
    reactor->reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    for (auto _ : state)
    {
        reactor->configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            reactor->setModulation (0.1f, 0.25f, 0.05f, 0.0f);
            reactor->process (l, r);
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
BENCHMARK (fxReactor)->ArgNames ({ "hq", "character" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 } });
} // namespace
