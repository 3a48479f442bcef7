#include "processor/OrvelAudioProcessor.h"

#include "BenchSupport.h"
#include "FxHeaviest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Whole blocks through the plug-in's audio callback, the way a host drives it:
// 512-sample blocks at 48 kHz unless a benchmark names another rate, one
// thread. Counters: "x_realtime" (seconds of audio per CPU second) and
// "cpu_s_per_s" (CPU seconds per rendered second).
namespace
{
constexpr double defaultRate = 48000.0;
constexpr int block = 512;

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
    double rate = defaultRate;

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

void reportCounters (benchmark::State& state, double rate = defaultRate)
{
    const auto rendered = (double) state.iterations() * block / rate;
    state.counters["x_realtime"] = benchmark::Counter (rendered, benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_s"] = benchmark::Counter (rendered, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The initial sound (the processor's own after construction), `notes` held
// past attack and decay, at the rate in Hz of the second argument.
void initialSoundHeld (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto notes = (int) state.range (0);
    Instance instance;
    instance.rate = (double) state.range (1);
    if (notes > 16)
        setNormalised (*instance.processor, "voiceLimit", 1.0f); // polyphony 64
    instance.prepare();
    instance.holdNotes (notes);
    instance.run (60);

    for (auto _ : state)
        instance.processBlock();

    if (instance.processor->engine.getActiveVoiceCount() < notes)
        state.SkipWithError ("voices stopped sounding");
    reportCounters (state, instance.rate);
}
BENCHMARK (initialSoundHeld)
    ->ArgNames ({ "notes", "rate" })
    ->Args ({ 1, 48000 })
    ->Args ({ 16, 48000 })
    ->Args ({ 64, 48000 })
    ->Args ({ 16, 96000 })
    ->Args ({ 16, 192000 })
    ->Unit (benchmark::kMillisecond);

// Blocks of an instance whose notes have all ended, as the benchmark's iterations.
void measureIdleBlocks (benchmark::State& state, Instance& instance)
{
    for (auto _ : state)
        instance.processBlock();

    if (instance.processor->engine.getActiveVoiceCount() != 0)
        state.SkipWithError ("voices still sounding");
    reportCounters (state);
    // 1 when the last block skipped the sample loop.
    state.counters["silent_path"] = instance.processor->engine.renderedLastBlockAsSilence() ? 1.0 : 0.0;
}

// Notes played and released, every tail ended: what an instance costs while nothing sounds.
void initialSoundIdle (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    instance.prepare();
    instance.holdNotes (16);
    instance.run (40);
    instance.releaseNotes (16);
    instance.run ((int) (10.0 * instance.rate / block));
    measureIdleBlocks (state, instance);
}
BENCHMARK (initialSoundIdle);

// The factory preset of the benchmark's argument loaded into a prepared
// instance and run for a few blocks; false (the benchmark skipped) if there is none.
bool loadFactoryPreset (benchmark::State& state, Instance& instance)
{
    instance.prepare();
    if (! instance.processor->presetManager->loadFactoryPreset ((int) state.range (0)))
    {
        state.SkipWithError ("no such factory preset");
        return false;
    }
    instance.run (4);
    return true;
}

// A factory preset a minute after its last note: what an instance left loaded
// in a session costs while nothing plays (its effects' tails have rung out,
// its level match has come to rest), for every factory preset by its index
// (0 "Init", 1 "FNK Wide Saw", 13 "Wide Chorus Heaven", ...).
void factoryPresetIdle (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    if (! loadFactoryPreset (state, instance))
        return;
    instance.holdNotes (4);
    instance.run ((int) (1.0 * instance.rate / block));
    instance.releaseNotes (4);
    instance.run ((int) (60.0 * instance.rate / block));
    measureIdleBlocks (state, instance);
}
BENCHMARK (factoryPresetIdle)->ArgName ("preset")->DenseRange (0, 31);

// A factory preset with 8 notes held past their attack: what the sounds a
// musician actually plays cost per rendered second, preset by preset.
void factoryPresetHeld (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    if (! loadFactoryPreset (state, instance))
        return;
    instance.holdNotes (8);
    instance.run ((int) (0.5 * instance.rate / block));
    for (auto _ : state)
        instance.processBlock();
    reportCounters (state);
    state.counters["voices"] = instance.processor->engine.getActiveVoiceCount();
}
BENCHMARK (factoryPresetHeld)->ArgName ("preset")->DenseRange (0, 31)->Unit (benchmark::kMillisecond);

// Note patterns of the initial sound at 120 BPM, as note-ons and note-offs at
// their sample within the blocks: 0 one chord of 16 notes struck from silence;
// 1 chords of 16 notes struck every 1/8, each replacing the last (the two
// chords alternate, so the new notes take releasing voices); 2 an arpeggio of
// 1/32 notes over 16 keys, each released as the next is struck.
struct NotePattern
{
    int kind = 0;
    double rate = defaultRate;

    static int key (int k, int shift) { return 36 + (k * 7) % 60 + k / 9 + shift; }

    int blocks() const { return kind == 0 ? 8 : (int) std::ceil (rate / block); } // one second, or the chord's first blocks

    // Adds the events falling into block `b` to `midi`.
    void addEvents (juce::MidiBuffer& midi, int b) const
    {
        const double step = kind == 1 ? 0.25 : 0.0625; // 1/8 or 1/32 at 120 BPM
        const int first = b * block, last = first + block;
        for (int n = 0; kind != 0 || n == 0; ++n)
        {
            const auto at = (int) std::lround ((double) n * step * rate);
            if (at >= last)
                break;
            if (at < first)
                continue;
            const auto offset = at - first;
            if (kind == 2)
            {
                if (n > 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, key ((n - 1) % 16, 0)), offset);
                midi.addEvent (juce::MidiMessage::noteOn (1, key (n % 16, 0), (juce::uint8) 100), offset);
                continue;
            }
            for (int k = 0; k < 16; ++k)
            {
                if (n > 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, key (k, (n - 1) % 2)), offset);
                midi.addEvent (juce::MidiMessage::noteOn (1, key (k, n % 2), (juce::uint8) 100), offset);
            }
        }
    }
};

// Onsets: the worst block of a note pattern (the second argument, see
// NotePattern) against a steady block of the initial sound with 16 notes
// held, at the rate in Hz of the first argument. Each round plays the pattern
// from its start on a fresh instance; each block keeps its fastest round (the
// rendering is deterministic: what varies between rounds is the machine), and
// the steady blocks are taken in turns with the pattern's in the same way.
void initialSoundOnsets (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const NotePattern pattern { (int) state.range (1), (double) state.range (0) };
    constexpr int rounds = 5;
    const auto blocks = (size_t) pattern.blocks();
    std::vector<double> patternBlock (blocks, 1.0e9), steadyBlock (blocks, 1.0e9);

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int r = 0; r < rounds; ++r)
        {
            Instance instance, steady;
            instance.rate = steady.rate = pattern.rate;
            instance.prepare();
            steady.prepare();
            steady.holdNotes (16);
            // A host calls every instance in every block, sounding or not: the
            // two run in turns before the pattern starts, as they do below.
            for (int b = 0; b < 60; ++b)
            {
                steady.processBlock();
                instance.processBlock();
            }
            state.ResumeTiming();

            for (size_t b = 0; b < blocks; ++b)
            {
                auto start = orvel::bench::threadCpuSeconds();
                steady.processBlock();
                steadyBlock[b] = std::min (steadyBlock[b], orvel::bench::threadCpuSeconds() - start);
                pattern.addEvents (instance.midi, (int) b);
                start = orvel::bench::threadCpuSeconds();
                instance.processBlock();
                patternBlock[b] = std::min (patternBlock[b], orvel::bench::threadCpuSeconds() - start);
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }

    const auto worst = std::max_element (patternBlock.begin(), patternBlock.end());
    const auto reference = std::accumulate (steadyBlock.begin(), steadyBlock.end(), 0.0) / (double) blocks;
    state.counters["worst_block_ms"] = *worst * 1000.0;
    state.counters["worst_at_block"] = (double) (worst - patternBlock.begin());
    state.counters["steady_block_ms"] = reference * 1000.0;
    state.counters["worst_x_steady"] = *worst / reference;
    state.counters["budget_ms"] = 1000.0 * block / pattern.rate;
}
BENCHMARK (initialSoundOnsets)
    ->ArgNames ({ "rate", "pattern" })
    ->ArgsProduct ({ { 48000, 96000, 192000 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

struct AgainstInitial
{
    double worst = 0.0;     // the patch's slowest block
    double mean = 0.0;      // the patch's mean block
    double reference = 0.0; // the initial sound's mean block, taken in the same stretch
};

// The reference the ratios are taken against: the initial sound at polyphony
// 64 with `notes` held, settled.
void prepareInitialSound (Instance& initial, int notes)
{
    setNormalised (*initial.processor, "voiceLimit", 1.0f);
    initial.prepare();
    initial.holdNotes (notes);
    initial.run (60);
}

// Runs the benchmark's blocks, each after one block of the initial sound with
// the same notes held (not timed by the benchmark). A reference measured
// apart, at another moment, moved by half with the machine's clock; taken in
// turns, both see the same machine.
AgainstInitial blocksAgainstInitialSound (benchmark::State& state, Instance& instance, int notes)
{
    Instance initial;
    prepareInitialSound (initial, notes);

    AgainstInitial result;
    double patchTotal = 0.0, initialTotal = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto before = orvel::bench::threadCpuSeconds();
        initial.processBlock();
        initialTotal += orvel::bench::threadCpuSeconds() - before;
        state.ResumeTiming();

        const auto start = orvel::bench::threadCpuSeconds();
        instance.processBlock();
        const auto took = orvel::bench::threadCpuSeconds() - start;
        patchTotal += took;
        result.worst = std::max (result.worst, took);
    }
    const auto blocks = std::max ((double) state.iterations(), 1.0);
    result.mean = patchTotal / blocks;
    result.reference = initialTotal / blocks;
    return result;
}

void setPlainValue (OrvelAudioProcessor& p, const juce::String& id, float plain)
{
    if (auto* parameter = p.parameterState.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Every route's target drawn evenly over the target menu a user picks from:
// "None", the 84 synth destinations (voice and global), then the 496 FX
// targets, each written in the fields the editor writes for that choice. A
// uniform draw over the raw fields would give nearly every route an FX target
// (any non-zero wide FX code wins). Returns how many switched-on routes got a
// synth destination.
int drawRouteTargets (OrvelAudioProcessor& p, std::mt19937& random)
{
    constexpr int synthChoices = 85; // 0 "None", 1..84
    constexpr int fxTargets = 496;
    std::uniform_int_distribution<int> menu (0, synthChoices + fxTargets - 1);
    int synthRoutes = 0;
    for (int n = 1; n <= 64; ++n)
    {
        const auto prefix = "mod" + juce::String (n);
        const auto choice = menu (random);
        const auto d = choice < synthChoices ? choice : 0;
        const auto f = choice < synthChoices ? 0 : choice - synthChoices + 1;
        setPlainValue (p, prefix + "Destination", d < 45 ? (float) d : 0.0f);
        setPlainValue (p, prefix + "SynthTargetCode", d >= 45 && d < 48 ? (float) (d - 44) : 0.0f);
        setPlainValue (p, prefix + "SynthTargetWide", d >= 48 && d < 81 ? (float) d : 0.0f);
        setPlainValue (p, prefix + "SynthTargetV2", d >= 81 ? (float) d : 0.0f);
        setPlainValue (p, prefix + "FxTarget", f < 25 ? (float) f : 0.0f);
        setPlainValue (p, prefix + "FxTargetCode", f >= 25 && f < 241 ? (float) (f + 1) : 0.0f);
        setPlainValue (p, prefix + "FxTargetWide", f >= 241 ? (float) (f + 1) : 0.0f);
        if (d > 0)
            if (auto* enabled = p.parameterState.getRawParameterValue (prefix + "Enabled"); enabled != nullptr && enabled->load() >= 0.5f)
                ++synthRoutes;
    }
    return synthRoutes;
}

// Sets `instance` to the random patch of `seed`; returns how many switched-on
// routes got a synth destination.
int setRandomPatch (Instance& instance, unsigned seed)
{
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
    return drawRouteTargets (*instance.processor, random);
}

// Random legal patches: the sound's host parameters set to random values drawn
// with a fixed seed (the polyphony at 64, the amp sustain at least half, each
// modulation route's target drawn as a user picks it), then 16 notes held.
// Reports the patch's mean block and its worst block, also as multiples of
// the initial sound's mean block at the same voice count.
//
// The patch is played from its start `rounds` times, each time by a fresh
// instance, and each block keeps its fastest round: the rendering is
// deterministic, so what varies between rounds is the machine (interrupts,
// caches, the clock), not the patch. The worst block is the slowest of those.
// The initial sound's blocks are taken in turns with the patch's in the same way.
void randomPatch (benchmark::State& state, int notes)
{
    juce::ScopedNoDenormals noDenormals;
    const auto seed = (unsigned) state.range (0);
    constexpr int rounds = 3;
    constexpr int blocks = 200;
    std::vector<double> patchBlock ((size_t) blocks, 1.0e9), initialBlock ((size_t) blocks, 1.0e9);
    int synthRoutes = 0, voices = 0;

    // Only the blocks are timed: set-up and tear-down run with the timer paused.
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int r = 0; r < rounds; ++r)
        {
            Instance instance;
            synthRoutes = setRandomPatch (instance, seed);
            instance.prepare();
            instance.holdNotes (notes);
            instance.run (20);
            Instance initial;
            prepareInitialSound (initial, notes);
            state.ResumeTiming();

            for (size_t b = 0; b < (size_t) blocks; ++b)
            {
                auto start = orvel::bench::threadCpuSeconds();
                initial.processBlock();
                initialBlock[b] = std::min (initialBlock[b], orvel::bench::threadCpuSeconds() - start);
                start = orvel::bench::threadCpuSeconds();
                instance.processBlock();
                patchBlock[b] = std::min (patchBlock[b], orvel::bench::threadCpuSeconds() - start);
            }
            voices = instance.processor->engine.getActiveVoiceCount();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }

    const auto mean = [] (const std::vector<double>& x) { return std::accumulate (x.begin(), x.end(), 0.0) / (double) x.size(); };
    const auto worst = *std::max_element (patchBlock.begin(), patchBlock.end());
    const auto reference = mean (initialBlock);
    state.counters["cpu_s_per_s"] = mean (patchBlock) * defaultRate / block;
    state.counters["mean_block_ms"] = mean (patchBlock) * 1000.0;
    state.counters["worst_block_ms"] = worst * 1000.0;
    state.counters["initial_block_ms"] = reference * 1000.0;
    state.counters["worst_x_initial"] = worst / reference;
    state.counters["mean_x_initial"] = mean (patchBlock) / reference;
    state.counters["voices"] = voices;
    state.counters["synth_routes"] = synthRoutes;
}

void randomPatch16Notes (benchmark::State& state) { randomPatch (state, 16); }
BENCHMARK (randomPatch16Notes)->DenseRange (0, 19)->Unit (benchmark::kMillisecond)->Iterations (1);

// The costliest oscillators a patch can hold, engine by engine: all four
// slots on the engine of the argument (0 Wavetable, 1 Vintage, 2 Hard
// Digital, 3 Electric, 4 FM Operators), 8 unison members, 4x quality, 16
// notes held; no route, effect or grain cloud. Reports the blocks as
// multiples of the initial sound's at 16 notes: the floor that any random
// patch with such slots stands on.
void heaviestOscillators (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    auto& p = *instance.processor;
    setPlainValue (p, "qualityMode", 2.0f);
    setPlainValue (p, "unisonVoices", 8.0f);
    for (int n = 1; n <= 4; ++n)
    {
        setPlainValue (p, "osc" + juce::String (n) + "Enabled", 1.0f);
        setPlainValue (p, "osc" + juce::String (n) + "Engine", (float) state.range (0));
    }
    instance.prepare();
    instance.holdNotes (16);
    instance.run (20);

    const auto blocks = blocksAgainstInitialSound (state, instance, 16);
    reportCounters (state);
    state.counters["worst_x_initial"] = blocks.worst / blocks.reference;
    state.counters["mean_x_initial"] = blocks.mean / blocks.reference;
    if (instance.processor->engine.getActiveVoiceCount() < 16)
        state.SkipWithError ("voices stopped sounding");
}
BENCHMARK (heaviestOscillators)->ArgName ("engine")->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->Iterations (30);

// Effect slot `slot` (1..16) set through the host parameters, as a user sets
// it, to `type` in `variant` at its heaviest (see FxHeaviest.h), HIGH quality,
// fully wet. Returns how many of the parameters it meant to set do not exist.
int setHeaviestSlot (OrvelAudioProcessor& p, int slot, int32_t type, int variant)
{
    int missing = 0;
    const auto prefix = "fxSlot" + juce::String (slot);
    const auto setPlain = [&] (const juce::String& suffix, float plain) {
        if (auto* parameter = p.parameterState.getParameter (prefix + suffix))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        else
            ++missing;
    };

    setPlain ("TypeCode", (float) (type + 1));
    setPlain ("Enabled", 1.0f);
    setPlain ("Mix", 100.0f);
    setPlain ("Quality", 1.0f);

    if (orvel::fx::isExtendedType (type))
    {
        const auto& d = orvel::extendedFxDescriptors[orvel::fx::extendedIndex (type)];
        const auto id = juce::String (d.idPrefix);
        setPlain (id + "Mode", (float) variant);
        for (int k = 0; k < d.parameterCount; ++k)
            setPlain (id + "P" + juce::String (k + 1), orvel::bench::heaviestExtendedValue (d.parameters[(size_t) k]));
        return missing;
    }

    switch (type)
    {
        case orvel::fx::distortionType:
            setPlain ("DistMode", (float) variant);
            setPlain ("DistDriveDb", 30.0f);
            break;
        case orvel::fx::phaserType:
            setPlain ("PhaserRateHz", 8.0f);
            setPlain ("PhaserDepth", 100.0f);
            setPlain ("PhaserFeedback", 90.0f);
            break;
        case orvel::fx::reactorType:
            setPlain ("ReactorTwist", 100.0f);
            setPlain ("ReactorBite", 100.0f);
            setPlain ("ReactorCoupling", 100.0f);
            setPlain ("ReactorCharacter", (float) variant);
            setPlain ("ReactorQuality", 1.0f);
            break;
        case orvel::fx::vidoziType:
            setPlain ("VidoziMetal", 100.0f);
            setPlain ("VidoziQuality", 1.0f);
            break;
        case orvel::fx::ruzuzudiType:
            setPlain ("RuzuzudiHeat", 100.0f);
            setPlain ("RuzuzudiPressure", 100.0f);
            setPlain ("RuzuzudiMode", (float) variant);
            break;
        default:
            ++missing; // a type this bench does not fill
    }
    return missing;
}

// The heaviest sound the parameters allow: 64 voices, 8 unison members on
// every oscillator (unison is shared by the four), 4x quality, and the effect
// rack in Slots mode with its 16 slots per the argument: 0 all empty, 1 the
// 16 costliest effect types each in its costliest variant (ranked by
// fxSlotHeaviest), 2 every slot the costliest of all (Space Reverb's Shimmer).
void heaviestVoices (benchmark::State& state)
{
    // {type, variant}, costliest first.
    static constexpr int32_t busiest[16][2] { { 14, 6 }, { 16, 6 }, { 1, 2 },  { 23, 0 }, { 22, 1 }, { 11, 2 },
                                              { 18, 4 }, { 12, 0 }, { 15, 0 }, { 24, 4 }, { 3, 0 },  { 19, 3 },
                                              { 17, 2 }, { 20, 3 }, { 13, 0 }, { 27, 2 } };
    juce::ScopedNoDenormals noDenormals;
    const auto slots = (int) state.range (0);
    Instance instance;
    auto& p = *instance.processor;
    setNormalised (p, "voiceLimit", 1.0f);
    setNormalised (p, "qualityMode", 1.0f);
    setNormalised (p, "unisonVoices", 1.0f);
    if (slots > 0)
    {
        setNormalised (p, "fxRackMode", 1.0f);
        int missing = 0;
        for (int s = 0; s < orvel::fxRackSlotCount; ++s)
            missing += slots == 1 ? setHeaviestSlot (p, s + 1, busiest[s][0], (int) busiest[s][1])
                                  : setHeaviestSlot (p, s + 1, orvel::fx::spaceReverbType, orvel::fx::shimmerMode);
        if (missing > 0)
            state.SkipWithError ("an effect parameter is missing");
    }
    instance.prepare();
    instance.holdNotes (64);
    instance.run (20);

    const auto blocks = blocksAgainstInitialSound (state, instance, 64);
    reportCounters (state);
    state.counters["worst_block_ms"] = blocks.worst * 1000.0;
    state.counters["worst_x_initial"] = blocks.worst / blocks.reference;
    state.counters["mean_x_initial"] = blocks.mean / blocks.reference;
    if (instance.processor->engine.getActiveVoiceCount() < 64)
        state.SkipWithError ("voices stopped sounding");
    const auto& rack = instance.processor->engine.getActiveFxRack();
    for (int s = 0; s < (slots > 0 ? orvel::fxRackSlotCount : 0); ++s)
        if (! rack.getSettings().slotsMode || ! rack.getSlot (s).isActive() || rack.getSlot (s).getEffect() == nullptr
            || rack.getSlot (s).isWaitingForEffect())
            state.SkipWithError ("an effect slot is not running");
}
BENCHMARK (heaviestVoices)->ArgName ("slots")->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Iterations (40);

// Four notes of the initial sound held for a second and released, then a
// minute of silence: what the instance costs from then on.
void measureIdleAfterNotes (benchmark::State& state, Instance& instance)
{
    instance.prepare();
    instance.holdNotes (4);
    instance.run ((int) (1.0 * instance.rate / block));
    instance.releaseNotes (4);
    instance.run ((int) (60.0 * instance.rate / block));
    measureIdleBlocks (state, instance);
}

// The initial sound through one extended effect (the argument's type in its
// first mode, set at its heaviest), a minute after its last note: what an
// instance with such an effect costs while nothing plays.
void extendedEffectIdle (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    auto& p = *instance.processor;
    setNormalised (p, "fxRackMode", 1.0f);
    const auto type = (int32_t) state.range (0);
    if (setHeaviestSlot (p, 1, type, 0) > 0)
        state.SkipWithError ("an effect parameter is missing");
    if (state.range (1) != 0)
    {
        // An everyday setting of what the heaviest never lets rest: Lo-Fi
        // without its hiss (a sound of its own), Space Reverb at its default
        // 3 s DECAY (at 30 s its tail rings for minutes), Granular / Glitch
        // at its default 100 ms SIZE and 15 % FEEDBACK (at 500 ms and 85 % its
        // grains keep feeding each other for minutes).
        struct Setting
        {
            int32_t type;
            const char* id;
            float plain;
        };
        static constexpr Setting everyday[] { { orvel::fx::loFiType, "fxSlot1LoFiP4", 0.0f },
                                              { orvel::fx::spaceReverbType, "fxSlot1SpaceP1", 3.0f },
                                              { orvel::fx::granularGlitchType, "fxSlot1BufferP1", 100.0f },
                                              { orvel::fx::granularGlitchType, "fxSlot1BufferP7", 15.0f } };
        int set = 0;
        for (const auto& e : everyday)
            if (e.type == type)
                if (auto* parameter = p.parameterState.getParameter (e.id))
                {
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (e.plain));
                    ++set;
                }
        const auto wanted = std::count_if (std::begin (everyday), std::end (everyday), [type] (const Setting& e) { return e.type == type; });
        if (set == 0 || set != wanted)
            state.SkipWithError ("a parameter of the everyday setting is missing");
    }
    measureIdleAfterNotes (state, instance);
}
BENCHMARK (extendedEffectIdle)
    ->ArgNames ({ "type", "everyday" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (orvel::fx::firstExtendedType, orvel::fx::lastExtendedType, 1), { 0 } })
    ->Args ({ orvel::fx::loFiType, 1 })
    ->Args ({ orvel::fx::spaceReverbType, 1 })
    ->Args ({ orvel::fx::granularGlitchType, 1 });

// Space Reverb's "Shimmer" in one slot, set at its heaviest but for an
// everyday 3 s DECAY (at 30 s its tail rings for minutes), with its cascade
// and output gate off (argument 0) or on (1): the initial sound through it, a
// minute after its last note.
void shimmerIdle (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    Instance instance;
    auto& p = *instance.processor;
    setNormalised (p, "fxRackMode", 1.0f);
    int missing = setHeaviestSlot (p, 1, orvel::fx::spaceReverbType, orvel::fx::shimmerMode);
    const auto switches = state.range (0) != 0 ? 1.0f : 0.0f;
    for (const auto& [id, plain] : { std::pair { "fxSlot1SpaceP1", 3.0f }, std::pair { "fxSlot1ShimmerCascade", switches },
                                     std::pair { "fxSlot1ShimmerGate", switches } })
    {
        if (auto* parameter = p.parameterState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        else
            ++missing;
    }
    if (missing > 0)
        state.SkipWithError ("an effect parameter is missing");
    measureIdleAfterNotes (state, instance);
}
BENCHMARK (shimmerIdle)->ArgName ("switches")->DenseRange (0, 1);
} // namespace
