// Loading costs a host sees: a new instance up to its first prepared block, and
// the save and restore of a full state, in process and through the built VST3.
#include "processor/OrvelAudioProcessor.h"
#include "processor/UntrustedXml.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace
{
// Every parameter away from its default, so that a restore has to set them all.
void randomiseEveryParameter (juce::AudioProcessor& processor, juce::int64 seed)
{
    juce::Random random (seed);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

juce::MemoryBlock fullState (juce::AudioProcessor& processor, juce::int64 seed)
{
    randomiseEveryParameter (processor, seed);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

// Times creating an instance and its first prepare; destruction is left out.
template <typename Create>
static void timeCreateAndPrepare (benchmark::State& state, Create&& create)
{
    for (auto _ : state)
    {
        auto instance = create();
        if (instance == nullptr)
        {
            state.SkipWithError ("the VST3 bundle could not be loaded");
            break;
        }
        instance->setPlayConfigDetails (0, 2, 48000.0, 512);
        instance->prepareToPlay (48000.0, 512);
        benchmark::DoNotOptimize (instance.get());
        state.PauseTiming();
        instance.reset();
        state.ResumeTiming();
    }
}

static void processorConstructionAndPrepare (benchmark::State& state)
{
    timeCreateAndPrepare (state, [] { return std::make_unique<OrvelAudioProcessor>(); });
}
BENCHMARK (processorConstructionAndPrepare)->Unit (benchmark::kMillisecond);

static void processorGetFullState (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    randomiseEveryParameter (processor, 1);
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        block.reset();
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (processorGetFullState)->Unit (benchmark::kMillisecond);

// Two different full states in turn, so that every restore changes every parameter.
static void processorSetFullState (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    const juce::MemoryBlock states[] { fullState (processor, 1), fullState (processor, 2) };
    size_t next = 0;
    for (auto _ : state)
    {
        const auto& block = states[next];
        next = 1 - next;
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }
}
BENCHMARK (processorSetFullState)->Unit (benchmark::kMillisecond);

// The widest element the gate lets through, each attribute with a name of its
// own: what the parser and the repeated-name check cost for the hostile case.
static void untrustedXmlWidestElement (benchmark::State& state)
{
    std::string text = "<r";
    for (int i = 0; i < orvel::maximumXmlAttributesPerElement; ++i)
        text += " n" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    text += "/>";
    for (auto _ : state)
    {
        juce::String refusal;
        auto xml = orvel::parseUntrustedXml (text.data(), text.size(), 8, refusal);
        if (xml == nullptr)
        {
            state.SkipWithError (refusal.toRawUTF8());
            break;
        }
        benchmark::DoNotOptimize (xml.get());
    }
}
BENCHMARK (untrustedXmlWidestElement)->Unit (benchmark::kMillisecond);

#ifdef ORVEL_VST3_BUNDLE
namespace
{
struct HostedBundle
{
    HostedBundle()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (ORVEL_VST3_BUNDLE).getLinkedTarget().getFullPathName());
        if (! found.isEmpty())
            description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        return format.createInstanceFromDescription (description, 48000.0, 512, error);
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

HostedBundle& hostedBundle()
{
    static HostedBundle bundle;
    return bundle;
}
} // namespace

// The first instance of a process: the module's own start-up (shared tables,
// the built-in bank, first-touched memory) comes on top. One iteration only,
// as a later one is no longer the first.
static void hostedVst3FirstInstanceAndPrepare (benchmark::State& state)
{
    auto& bundle = hostedBundle();
    timeCreateAndPrepare (state, [&bundle] { return bundle.create(); });
}
BENCHMARK (hostedVst3FirstInstanceAndPrepare)->Iterations (1)->Unit (benchmark::kMillisecond);

// What a host pays to add an instance to a project: create, first prepare.
static void hostedVst3ConstructionAndPrepare (benchmark::State& state)
{
    auto& bundle = hostedBundle();
    // The module stays loaded between instances, as it does in a host.
    auto keepLoaded = bundle.create();
    if (keepLoaded == nullptr)
    {
        state.SkipWithError ("the VST3 bundle could not be loaded");
        return;
    }
    timeCreateAndPrepare (state, [&bundle] { return bundle.create(); });
}
BENCHMARK (hostedVst3ConstructionAndPrepare)->Unit (benchmark::kMillisecond);

static void hostedVst3GetFullState (benchmark::State& state)
{
    auto instance = hostedBundle().create();
    if (instance == nullptr)
    {
        state.SkipWithError ("the VST3 bundle could not be loaded");
        return;
    }
    randomiseEveryParameter (*instance, 1);
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        block.reset();
        instance->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
BENCHMARK (hostedVst3GetFullState)->Unit (benchmark::kMillisecond);

static void hostedVst3SetFullState (benchmark::State& state)
{
    auto instance = hostedBundle().create();
    if (instance == nullptr)
    {
        state.SkipWithError ("the VST3 bundle could not be loaded");
        return;
    }
    const juce::MemoryBlock states[] { fullState (*instance, 1), fullState (*instance, 2) };
    size_t next = 0;
    for (auto _ : state)
    {
        const auto& block = states[next];
        next = 1 - next;
        instance->setStateInformation (block.getData(), (int) block.getSize());
    }
}
BENCHMARK (hostedVst3SetFullState)->Unit (benchmark::kMillisecond);
#endif
