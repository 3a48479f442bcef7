#include "BenchSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <malloc.h>
#include <vector>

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

namespace
{
// Wall-clock milliseconds of what a host waits for: construction and the first prepareToPlay.
double millisecondsToLoadInstance (std::unique_ptr<OrvelAudioProcessor>& keep)
{
    const auto start = std::chrono::steady_clock::now();
    keep = std::make_unique<OrvelAudioProcessor>();
    keep->setRateAndBufferSizeDetails (48000.0, 512);
    keep->prepareToPlay (48000.0, 512);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// The child side: the first instance of the process (shared tables and content
// built on top), then the best of later ones while the first stays open: each
// closed before the next (the memory of the last one is taken again), then
// each kept open, as a host's project adds instances.
void orvel::bench::runInstanceLoadChild()
{
    std::unique_ptr<OrvelAudioProcessor> first, later;
    const auto firstMs = millisecondsToLoadInstance (first);
    auto laterMs = 1.0e9, keptMs = 1.0e9;
    for (int n = 0; n < 5; ++n)
    {
        laterMs = std::min (laterMs, millisecondsToLoadInstance (later));
        later.reset();
    }
    std::vector<std::unique_ptr<OrvelAudioProcessor>> kept (5);
    for (auto& instance : kept)
        keptMs = std::min (keptMs, millisecondsToLoadInstance (instance));
    std::cout << firstMs << " " << laterMs << " " << keptMs << std::endl;
}

// Construction plus first prepareToPlay, first instance in a process and later
// ones; each iteration is a fresh process, the counters are the best over them.
static void processorFirstAndLaterInstanceLoad (benchmark::State& state)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    auto bestFirst = 1.0e9, bestLater = 1.0e9, bestKept = 1.0e9;
    for (auto _ : state)
    {
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { self, orvel::bench::instanceLoadChildFlag }, juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("the benchmark program could not start itself");
            return;
        }
        const auto figures = juce::StringArray::fromTokens (child.readAllProcessOutput().trim(), false);
        if (figures.size() != 3)
        {
            state.SkipWithError ("the child process reported no figures");
            return;
        }
        bestFirst = std::min (bestFirst, figures[0].getDoubleValue());
        bestLater = std::min (bestLater, figures[1].getDoubleValue());
        bestKept = std::min (bestKept, figures[2].getDoubleValue());
    }
    state.counters["first_ms"] = bestFirst;
    state.counters["later_ms"] = bestLater;
    state.counters["later_kept_open_ms"] = bestKept;
}
BENCHMARK (processorFirstAndLaterInstanceLoad)->Iterations (5)->Unit (benchmark::kMillisecond);
