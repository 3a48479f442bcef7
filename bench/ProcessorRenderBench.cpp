#include "processor/OrvelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <string>

// Whole blocks through the plug-in's audio callback, the way a host drives it:
// 48 kHz, 512-sample blocks, one thread. Counters: "x_realtime" (seconds of
// audio per CPU second) and "cpu_s_per_s" (CPU seconds per rendered second).
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void setNormalised (OrvelAudioProcessor& p, const juce::String& id, float normalised)
{
    if (auto* parameter = p.parameterState.getParameter (id))
        parameter->setValueNotifyingHost (normalised);
}

struct Instance
{
    std::unique_ptr<OrvelAudioProcessor> processor = std::make_unique<OrvelAudioProcessor>();
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;

    void prepare()
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            processBlock();
    }

    void processBlock()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
    }

    // `count` notes spread over the keyboard from C2 up, held from the next block on.
    void holdNotes (int count)
    {
        for (int k = 0; k < count; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (k * 7) % 60 + k / 9, (juce::uint8) 100), 0);
    }

    void releaseNotes (int count)
    {
        for (int k = 0; k < count; ++k)
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (k * 7) % 60 + k / 9), 0);
    }
};

void reportCounters (benchmark::State& state)
{
    const auto rendered = (double) state.iterations() * block / rate;
    state.counters["x_realtime"] = benchmark::Counter (rendered, benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_s"] = benchmark::Counter (rendered, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The initial sound (the processor's own after construction), `notes` held past attack and decay.
void initialSoundHeld (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto notes = (int) state.range (0);
    Instance instance;
    if (notes > 16)
        setNormalised (*instance.processor, "voiceLimit", 1.0f); // polyphony 64
    instance.prepare();
    instance.holdNotes (notes);
    instance.run (60);

    for (auto _ : state)
        instance.processBlock();

    if (instance.processor->engine.getActiveVoiceCount() < notes)
        state.SkipWithError ("voices stopped sounding");
    reportCounters (state);
}
BENCHMARK (initialSoundHeld)->Arg (1)->Arg (16)->Arg (64)->Unit (benchmark::kMillisecond);

// Notes played and released, every tail ended: what an instance costs while nothing sounds.
void initialSoundIdle (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    instance.prepare();
    instance.holdNotes (16);
    instance.run (40);
    instance.releaseNotes (16);
    instance.run ((int) (10.0 * rate / block));

    for (auto _ : state)
        instance.processBlock();

    if (instance.processor->engine.getActiveVoiceCount() != 0)
        state.SkipWithError ("voices still sounding");
    reportCounters (state);
}
BENCHMARK (initialSoundIdle);

// Random legal patches: the sound's host parameters set to random values drawn
// with a fixed seed (the polyphony at 64, the amp sustain at least half), then
// 16 notes held. Reports the patch's mean
// cost and its worst block, also as a multiple of the initial sound's mean
// block at the same voice count.
double initialSoundBlockSeconds (int notes)
{
    static double cached[65] {};
    if (cached[notes] > 0.0)
        return cached[notes];
    Instance instance;
    setNormalised (*instance.processor, "voiceLimit", 1.0f);
    instance.prepare();
    instance.holdNotes (notes);
    instance.run (60);
    const auto start = threadCpuSeconds();
    constexpr int measured = 200;
    instance.run (measured);
    return cached[notes] = (threadCpuSeconds() - start) / measured;
}

// Runs the benchmark's blocks; the CPU time of the slowest one.
double worstBlockSeconds (benchmark::State& state, Instance& instance)
{
    double worst = 0.0;
    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        instance.processBlock();
        worst = std::max (worst, threadCpuSeconds() - start);
    }
    return worst;
}

void randomPatch (benchmark::State& state, int notes)
{
    juce::ScopedNoDenormals noDenormals;
    const auto seed = (unsigned) state.range (0);
    const auto reference = initialSoundBlockSeconds (notes);

    Instance instance;
    std::mt19937 random (0x5eed0000u + seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Note handling (arpeggiator, sequencer, chords, MIDI, voice mode), scenes
    // and the effects stay as they are: the patch plays 16 held notes through the voices.
    static const char* const kept[] { "fx", "arp", "seq", "chord", "midi", "mpe", "performance", "home",
                                      "scene", "masterGain", "voiceMode", "voiceLimit", "fixedVelocity" };
    for (auto* parameter : instance.processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto value = unit (random);
            if (std::none_of (std::begin (kept), std::end (kept),
                              [&] (const char* prefix) { return ranged->getParameterID().startsWith (prefix); }))
                ranged->setValueNotifyingHost (value);
        }
    setNormalised (*instance.processor, "voiceLimit", 1.0f);
    setNormalised (*instance.processor, "sustainPercent", 0.5f + 0.5f * unit (random));
    instance.prepare();
    instance.holdNotes (notes);
    instance.run (20);

    const auto worst = worstBlockSeconds (state, instance);

    reportCounters (state);
    state.counters["worst_block_ms"] = worst * 1000.0;
    state.counters["worst_x_initial"] = worst / reference;
    state.counters["voices"] = instance.processor->engine.getActiveVoiceCount();
}

void randomPatch16Notes (benchmark::State& state) { randomPatch (state, 16); }
BENCHMARK (randomPatch16Notes)->DenseRange (0, 19)->Unit (benchmark::kMillisecond)->Iterations (200);

// The heaviest sound the parameters allow: 64 voices, 8 unison members on
// every oscillator (unison is shared by the four), 4x quality.
void heaviestVoices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    auto& p = *instance.processor;
    setNormalised (p, "voiceLimit", 1.0f);
    setNormalised (p, "qualityMode", 1.0f);
    setNormalised (p, "unisonVoices", 1.0f);
    instance.prepare();
    instance.holdNotes (64);
    instance.run (20);

    const auto worst = worstBlockSeconds (state, instance);
    reportCounters (state);
    state.counters["worst_x_initial"] = worst / initialSoundBlockSeconds (64);
}
BENCHMARK (heaviestVoices)->Unit (benchmark::kMillisecond)->Iterations (40);
} // namespace
