#include "fx/FxRack.h"

#include "BenchSupport.h"
#include "FxHeaviest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double outputRate = 48000.0;

// One slot of a linear rack holding one effect type (argument 1, its type
// code) in one variant (argument 2) at its heaviest settings, on the common
// test signal: what each effect costs alone, so that one far costlier than
// its peers stands out. Counters: cpu_s_per_s (CPU seconds per rendered
// second) and worst_x_mean (the slowest block over the mean one: an effect
// whose cost comes in bursts).
void fxSlotHeaviest (benchmark::State& state)
{
    const auto type = (int32_t) state.range (0);
    const auto variant = (int) state.range (1);

    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    settings.slots[0] = orvel::bench::heaviestSlot (type, variant);

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (outputRate, settings);

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);
    std::vector<float> left ((size_t) block), right ((size_t) block);

    const auto runBlock = [&] {
        rack->configure (settings);
        rack->beginBlock();
        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            rack->process (l, r);
            left[i] = l;
            right[i] = r;
        }
        rack->updateMeters (block);
    };
    // Past every ramp and fade-in, with the delay lines and tails filled.
    for (int b = 0; b < 400; ++b)
        runBlock();

    double worst = 0.0;
    const auto begin = orvel::bench::threadCpuSeconds();
    for (auto _ : state)
    {
        const auto start = orvel::bench::threadCpuSeconds();
        runBlock();
        worst = std::max (worst, orvel::bench::threadCpuSeconds() - start);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const auto mean = (orvel::bench::threadCpuSeconds() - begin) / (double) state.iterations();
    state.counters["worst_x_mean"] = mean > 0.0 ? worst / mean : 0.0;
    const auto rendered = (double) state.iterations() * block / outputRate;
    state.counters["cpu_s_per_s"] = benchmark::Counter (rendered, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void everyTypeAndVariant (benchmark::internal::Benchmark* b)
{
    for (int32_t type = 1; type < orvel::fx::typeCodeCount; ++type)
        for (int variant = 0; variant < orvel::bench::heaviestVariantCount (type); ++variant)
            b->Args ({ type, variant });
}
BENCHMARK (fxSlotHeaviest)->ArgNames ({ "type", "variant" })->Apply (everyTypeAndVariant)->Unit (benchmark::kMicrosecond);
} // namespace
