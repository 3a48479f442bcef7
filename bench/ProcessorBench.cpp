#include "processor/OrvelAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

// A host scanning plug-ins constructs and destroys many instances.
static void processorConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<OrvelAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
    }
}
BENCHMARK (processorConstruction)->Unit (benchmark::kMillisecond);

static void parameterLayoutOnly (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto layout = createParameterLayout();
        benchmark::DoNotOptimize (&layout);
    }
}
BENCHMARK (parameterLayoutOnly)->Unit (benchmark::kMillisecond);

// The heap an instance of the initial sound keeps after its first
// prepareToPlay at the rate given in Hz (the argument): counters in MiB, the
// time is that of construction plus prepare.
static void preparedInstanceMemory (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto inUse = [] {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    };

    double constructionBytes = 0.0, prepareBytes = 0.0;
    for (auto _ : state)
    {
        const auto start = inUse();
        auto processor = std::make_unique<OrvelAudioProcessor>();
        const auto constructed = inUse();
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
        const auto prepared = inUse();
        constructionBytes = constructed - start;
        prepareBytes = prepared - constructed;
        benchmark::DoNotOptimize (processor.get());
    }

    constexpr double mebibyte = 1024.0 * 1024.0;
    state.counters["construction_MiB"] = constructionBytes / mebibyte;
    state.counters["prepareToPlay_MiB"] = prepareBytes / mebibyte;
}
BENCHMARK (preparedInstanceMemory)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond)->Iterations (3);
