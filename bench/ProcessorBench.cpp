#include "processor/OrvelAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include <benchmark/benchmark.h>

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
