/*
 * Drives a complete SynthEngine block by block, as an audio callback would, and checks its sound,
 * voice handling, effect tails, modulation and telemetry. Most tests build a Rig, change its
 * settings and pass timed note events to run(), which applies the settings before each render call
 * and returns the output. Several tests run two engines on the same input and demand bit-equal
 * output, one of them prepared without scratch room so that it takes the sample loop. Engine state
 * carries over between runs, so the order of calls within a test is part of what it checks.
 * Replaced global allocation operators let one test count heap use on its own thread.
 */
#include "engine/SynthEngine.h"
#include "engine/SceneMorph.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

// Counts heap allocations made by a thread while it asks for counting, so a
// test can prove that the audio thread's calls allocate nothing.
namespace
{
// One flag per thread, so a test that sets it counts only its own allocations and not those of
// other threads. It is constant-initialised, so operator new can read it even before main() has
// begun.
thread_local bool countAllocations = false;
// Atomic because more than one thread may have its own flag set while they share this one total.
std::atomic<int> countedAllocations { 0 };

// Serves both throwing forms of operator new. A size of 0 becomes 1, because malloc (0) may return
// null and that would be mistaken for running out of memory.
void* allocate (std::size_t size)
{
    // Counted before the request is made, so a request that fails counts too.
    if (countAllocations)
        ++countedAllocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    // The throwing forms must never return null, since callers use the result unchecked.
    throw std::bad_alloc();
}
} // namespace

// These definitions replace the global operators for the whole test program, the libraries linked
// into it included. The new forms take from malloc and the delete forms give to free, so a block
// may be released through whichever of these deletes the compiler picks.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// The compiler may call the sized forms where it knows the size. free() has no use for the size,
// so it is ignored.
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
// The non-throwing forms too: left to the run-time library (or a sanitizer's),
// their blocks would come back through the free() above from another allocator.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The same counting as in allocate(), written out again because allocate() throws, and an
    // exception leaving this noexcept function would end the program.
    if (countAllocations)
        ++countedAllocations;
    // Null is the proper answer to a failed request here; the caller has asked for it by passing
    // std::nothrow.
    return std::malloc (size == 0 ? 1 : size);
}
// Goes through the scalar form, which does the counting, so an array request counts once.
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
// Called by the language itself, when a constructor throws inside a new expression that used
// std::nothrow.
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

namespace
{
using orvel::EngineSettings;
using orvel::EngineTelemetry;
using orvel::NoteEvent;
using orvel::SynthEngine;
using orvel::VoiceFilter;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// 2^15 = 32768 samples, about 0.68 s at 48 kHz. The bins lie 48000 / 32768 = 1.46 Hz apart, which
// is why peakFrequency() interpolates to meet a tolerance of 0.5 Hz.
constexpr int fftOrder = 15;
constexpr int fftSize = 1 << fftOrder;

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// An event `at` samples after the start of a run.
struct Timed
{
    // Counted from the start of one run() call, not from the engine's first sample. A time at or
    // beyond the run's length falls in none of its blocks and is never delivered.
    int64_t at;
    NoteEvent event;
};

// Fields not set here keep NoteEvent's defaults. Rig::run() overwrites the sample offset, and a
// test that calls render() itself sets the offset where it needs one.
NoteEvent noteEvent (int kind, int number, float velocity, int channel = 1)
{
    NoteEvent e;
    e.kind = kind;
    e.number = number;
    e.velocity = velocity;
    e.channel = channel;
    return e;
}

NoteEvent noteOn (int note, float velocity = 0.8f, int channel = 1) { return noteEvent (NoteEvent::NoteOn, note, velocity, channel); }
NoteEvent noteOff (int note, int channel = 1) { return noteEvent (NoteEvent::NoteOff, note, 0.0f, channel); }

// A Macro event carries its index in `number`, a Controller event carries its index in
// `controller`; the tests pass 0 for whichever one the kind does not use.
NoteEvent controlEvent (int kind, float value, int channel = 1, int number = 0, int controller = 0)
{
    NoteEvent e;
    e.kind = kind;
    e.value = value;
    e.channel = channel;
    e.number = number;
    e.controller = controller;
    return e;
}

// A clean sine on oscillator A (Factory Core frame 0); every other source and
// every effect silent, so the engine's output is the voices' own.
EngineSettings sineSettings()
{
    // Fields not named below keep the engine's defaults, and tests lean on some of them, such as
    // the 0.25 s release and the pitch bend range of 2 semitones.
    EngineSettings s;
    s.qualityMode = 0;
    s.filter1.driveStyle = 0;
    s.filter2.driveStyle = 0;
    s.oscillatorGain = 0.5f;
    s.wavetablePosition = 0.0f;
    return s;
}

// One engine driven the way the audio callback drives it: the settings are
// applied before every block, events land at their sample offsets.
struct Rig
{
    // `maximumBlock` is both the size the engine is prepared for and the step run() renders in.
    // The settings are not applied here; they first reach the engine with the first run() or an
    // explicit applySettings().
    explicit Rig (double sampleRate = rate, int maximumBlock = blockSize)
        : engine (std::make_unique<SynthEngine>()), block (maximumBlock)
    {
        engine->prepare (sampleRate, maximumBlock);
    }

    // Cuts the run into blocks, the last of which may be shorter: 9600 samples make 18 blocks of
    // 512 and one of 384. The engine is not reset between calls, so two runs in a row continue one
    // performance.
    Stereo run (int samples, const std::vector<Timed>& events = {})
    {
        Stereo out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
        std::vector<NoteEvent> blockEvents;
        for (int start = 0; start < samples; start += block)
        {
            const int n = std::min (block, samples - start);
            blockEvents.clear();
            // The whole list is searched for each block, so events of different blocks may stand
            // in any order. Those within one block reach the engine in list order.
            for (const auto& t : events)
            {
                // Half open at the end, so an event on a block boundary is delivered once. With
                // blocks of 512, an event at 512 belongs to the second block at offset 0, and one
                // at 700 to the same block at offset 188.
                if (t.at >= start && t.at < start + n)
                {
                    auto e = t.event;
                    // The engine counts offsets from the start of the block it is rendering, not
                    // from the start of the run.
                    e.sampleOffset = (int) (t.at - start);
                    blockEvents.push_back (e);
                }
            }
            // Applied for each block even when nothing has changed, as the engine must cope with
            // that. A change to `settings` therefore takes effect at the first block of the next
            // run.
            engine->applySettings (settings);
            engine->render (out.left.data() + start, out.right.data() + start, n, blockEvents.data(), (int) blockEvents.size());
        }
        return out;
    }

    // Converts with the fixed 48 kHz rate, so a Rig prepared at another rate has to call run()
    // with a sample count. Fractions of a sample are cut off.
    Stereo seconds (double s, const std::vector<Timed>& events = {}) { return run ((int) (s * rate), events); }

    // Events right now, at the start of one block.
    Stereo send (const std::vector<NoteEvent>& events, int samples = blockSize)
    {
        // All events get time 0 and keep their order. With a longer `samples` they still arrive in
        // the first block only, and the rest of the run plays on without events.
        std::vector<Timed> timed;
        for (const auto& e : events)
            timed.push_back ({ 0, e });
        return run (samples, timed);
    }

    // `k` is the voice's slot. Lowering the polyphony may move a note to another slot, so a test
    // that follows a note across that looks at its age.
    const orvel::SynthVoice& voice (int k) const { return engine->getVoice (k); }

    std::unique_ptr<SynthEngine> engine;
    EngineSettings settings = sineSettings();
    int block;
};

// A named change to the test sound's settings.
// Runs `quick`, which may skip the sample loop in silent blocks, and `loop`,
// prepared without the scratch room for it, alike; their output must be the
// same bit for bit. Counts the blocks `quick` ended as silence.
Stereo playAlike (Rig& quick, Rig& loop, int samples, const std::vector<Timed>& events, int& skippedBlocks)
{
    // Both engines need the same settings and the same history before this call; their states must
    // stay in step from one call to the next.
    const auto a = quick.run (samples, events);
    const auto b = loop.run (samples, events);
    // The engine tells only about its last block, so a call adds at most one, however many blocks
    // it spans. To count skipped blocks, call this with one block at a time.
    skippedBlocks += quick.engine->renderedLastBlockAsSilence() ? 1 : 0;
    // The reference must have run the sample loop, or the comparison would set the shortcut
    // against itself.
    EXPECT_FALSE (loop.engine->renderedLastBlockAsSilence());
    // Comparing bytes is stricter than comparing values: it also tells 0.0 from -0.0, which ==
    // holds equal.
    EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)), 0);
    // Returned so that the caller can check that something sounded. Two silent outputs would match
    // as well and prove nothing.
    return a;
}

// `change` is run on the settings of each engine in a comparison, so it must do the same thing
// every time it is called.
struct SettingsCase
{
    const char* name;
    std::function<void (EngineSettings&)> change;
};

// A `count` larger than the input gives back the whole input, so the result may be shorter than
// asked for and the iterator never moves before the beginning.
std::vector<float> lastSamples (const std::vector<float>& x, size_t count)
{
    return { x.end() - (std::ptrdiff_t) std::min (count, x.size()), x.end() };
}

// The strongest spectral peak of the last fftSize samples, refined by parabolic interpolation.
double peakFrequency (const std::vector<float>& x)
{
    // The transform works in place and needs room for 2 * fftSize floats. Input shorter than
    // fftSize leaves zeros behind it.
    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    const auto t = lastSamples (x, (size_t) fftSize);
    // A Hann window, which falls to zero at both ends. Without it a sine that does not fit a whole
    // number of cycles would smear over many bins and spoil the interpolation.
    for (size_t n = 0; n < t.size(); ++n)
        data[n] = t[n] * 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) n / (float) fftSize));
    juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data(), true);
    // Begins at bin 10, about 14.6 Hz, so that a DC offset is not taken for the peak. It also
    // makes sure that best - 1 exists below; the loop's upper limit does the same for best + 1.
    size_t best = 10;
    for (size_t k = best; k + 1 < (size_t) fftSize / 2; ++k)
        if (data[k] > data[best])
            best = k;
    // The small constant keeps the logarithm finite when a bin is exactly zero.
    const double a = std::log (data[best - 1] + 1e-12), b = std::log (data[best] + 1e-12), c = std::log (data[best + 1] + 1e-12);
    // The top of a parabola through three log magnitudes, as an offset in bins. With a = -1, b = 0
    // and c = -0.5 it is 0.5 * (-0.5) / (-1.5) = 0.17, towards the stronger neighbour c. Pure
    // silence gives 0 / 0, which is not a number and fails the near checks.
    return ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / fftSize;
}

// Equal temperament around A4: note 69 gives 440 Hz, 81 gives 880 Hz and 57 gives 220 Hz.
// Fractional notes work too.
double noteHz (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }

// Gives 0 for an empty buffer, so the "did it sound" checks fail on one.
float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

// Exact, with no tolerance: a tail that is merely inaudible fails. Both 0.0 and -0.0 pass.
bool allZero (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return v == 0.0f; });
}

// A voice's age is the number its note got when it started, counting up from 1, so a larger age
// means a newer note. The result is a multiset because callers care which notes survive, not in
// which slots.
std::multiset<uint64_t> agesBelow (const Rig& rig, int limit)
{
    std::multiset<uint64_t> ages;
    for (int k = 0; k < limit; ++k)
        if (rig.voice (k).isActive())
            ages.insert (rig.voice (k).getAge());
    return ages;
}

//==============================================================================
TEST (SynthEngine, PlaysNotesAtTheirPitch)
{
    for (const int note : { 57, 69, 81 })
    {
        Rig rig;
        // The note starts inside the first block, at offset 100, and has 0.2 s to get past its
        // attack before the measured stretch begins.
        rig.run ((int) (0.2 * rate), { { 100, noteOn (note) } });
        EXPECT_EQ (rig.engine->getActiveVoiceCount(), 1);
        EXPECT_NEAR (peakFrequency (rig.run (fftSize).left), noteHz (note), 0.5) << "note " << note;
    }
}

// The tempo reaches the voices only when it moves: every voice's modulators,
// sounding or not, still follow each change, by either way in, and a tempo
// outside the range or not a number reaches them as the modulators take it.
TEST (SynthEngine, EveryVoiceFollowsTheTempo)
{
    // Note 60 occupies one voice and the others stay idle, so the check below covers both sounding
    // and silent voices.
    Rig rig;
    rig.run (64, { { 0, noteOn (60) } });
    // An ASSERT leaves only this lambda, not the test, so a failed step reports its first wrong
    // voice and the later steps still run.
    const auto expectVoices = [&] (double wantedLfo, const char* step)
    {
        for (int k = 0; k < SynthEngine::voiceCount; ++k)
            for (int m = 0; m < orvel::SynthVoice::lfoCount; ++m)
                ASSERT_EQ (rig.engine->getVoice (k).getLfo (m).getTempo(), wantedLfo) << step << ", voice " << k;
    };
    rig.engine->setTempo (90.0);
    expectVoices (90.0, "set");
    // Sending the same tempo again must not disturb the record of what the voices have, so that
    // the change to 140 right after it still gets through.
    rig.engine->setTempo (90.0);
    rig.engine->setTransport (140.0, 3.0, true);
    expectVoices (140.0, "transport");
    rig.engine->setTransport (140.0, 4.0, true);
    // The value setTempo() was last given is also 90, but the transport has moved the voices to
    // 140 since. An engine that remembered a tempo per entry point would take this for no change
    // and leave the voices at 140.
    rig.engine->setTempo (90.0);
    expectVoices (90.0, "back");
    // Not a number never compares equal, not even to itself, which makes it the awkward case for a
    // "has it changed" test.
    rig.engine->setTempo (std::numeric_limits<double>::quiet_NaN());
    // A lone LFO taken through the same steps supplies the expected value, so this test does not
    // fix what an LFO makes of such a tempo, only that the voices agree with it.
    orvel::Lfo reference;
    reference.setTempo (90.0);
    reference.setTempo (std::numeric_limits<double>::quiet_NaN());
    expectVoices (reference.getTempo(), "not a number");
    // A real tempo has to get through again afterwards; the odd value must not stick in the
    // comparison.
    rig.engine->setTempo (90.0);
    expectVoices (90.0, "after not a number");
}

TEST (SynthEngine, ReleaseEndsInExactSilenceAndFreesTheVoice)
{
    Rig rig;
    rig.seconds (0.2, { { 0, noteOn (69) } });
    // send() renders one block of about 10.7 ms, long enough for the note-off to act and far
    // shorter than the release, so the voice is still there to be looked at.
    rig.send ({ noteOff (69) });
    EXPECT_TRUE (rig.voice (0).isReleasing());

    rig.seconds (0.5); // release 0.25 s
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
    const auto after = rig.seconds (0.1);
    // An envelope that only crept towards zero would leave tiny values here. The voice has to stop
    // and the output has to be exactly zero.
    EXPECT_TRUE (allZero (after.left));
    EXPECT_TRUE (allZero (after.right));
}

TEST (SynthEngine, EventsAreTakenAtTheirSampleAndLateOnesAreDropped)
{
    {
        Rig rig;
        auto early = noteOn (69);
        early.sampleOffset = -5;
        // render() is called directly because Rig::run() would replace the offset under test with
        // one of its own.
        std::vector<float> left (blockSize), right (blockSize);
        rig.engine->applySettings (rig.settings);
        rig.engine->render (left.data(), right.data(), blockSize, &early, 1);
        EXPECT_EQ (rig.engine->getActiveVoiceCount(), 1);
        EXPECT_NE (left[1], 0.0f); // sounding from the first samples
    }
    {
        Rig rig;
        auto late = noteOn (69);
        // The valid offsets of a block of 512 are 0 to 511, so this is the first one past the end.
        late.sampleOffset = blockSize;
        std::vector<float> left (blockSize), right (blockSize);
        rig.engine->applySettings (rig.settings);
        rig.engine->render (left.data(), right.data(), blockSize, &late, 1);
        // A further block without events shows that the late note was dropped and not kept back
        // for the next block.
        rig.run (blockSize);
        EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
    }
}

TEST (SynthEngine, RenderWithoutBufferOrSamplesLeavesEverythingAlone)
{
    Rig rig;
    rig.seconds (0.1, { { 0, noteOn (69) } });
    // Filled with 7, a level the sound does not reach, so any sample the engine writes can be told
    // from one it left alone.
    std::vector<float> left (64, 7.0f), right (64, 7.0f);
    rig.engine->render (left.data(), right.data(), 0, nullptr, 0);
    // Without a left buffer nothing may be written, not even to the right buffer that was
    // supplied.
    rig.engine->render (nullptr, right.data(), 64, nullptr, 0);
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return v == 7.0f; }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float v) { return v == 7.0f; }));

    // Mono output: only the left buffer is written.
    rig.engine->render (left.data(), nullptr, 64, nullptr, 0);
    EXPECT_GT (peak (left), 0.0f);
    // One untouched sample would still hold 7, so a peak below 7 proves that the whole left buffer
    // was overwritten.
    EXPECT_LT (peak (left), 7.0f);
}

TEST (SynthEngine, PrepareLimitsRateAndBlockAndBindsTheFactoryBank)
{
    SynthEngine engine;
    // A rate of 0 is raised to 1, which keeps divisions by the rate finite, and the huge block
    // size is cut to the engine's maximum.
    engine.prepare (0.0, 100000);
    EXPECT_EQ (engine.getSampleRate(), 1.0);
    EXPECT_EQ (engine.getScratchSize(), SynthEngine::maximumBlockSize);

    // A negative block size counts as 0 and leaves no scratch room at all. The render calls
    // further down run in this state.
    engine.prepare (48000.0, -5);
    EXPECT_EQ (engine.getSampleRate(), 48000.0);
    EXPECT_EQ (engine.getScratchSize(), 0);
    EXPECT_FALSE (engine.hasRenderedSinceReset());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (engine.getOscillatorBank (k), orvel::WavetableBank::factoryCore().get());

    // A block longer than the scratch buffers still renders, sample by sample.
    EngineSettings s = sineSettings();
    // With no Rig here, the settings have to be applied by hand before rendering.
    engine.applySettings (s);
    auto on = noteOn (69);
    std::vector<float> left (1024), right (1024);
    engine.render (left.data(), right.data(), 1024, &on, 1);
    // Writes over the first 1024 samples, so the level check sees the note after its start and not
    // the attack.
    engine.render (left.data(), right.data(), 1024, nullptr, 0);
    EXPECT_GT (peak (left), 0.01f);

    // Four null banks bind Factory Core, which the voices already have.
    engine.setWavetableBanks (nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (engine.getOscillatorBank (2), orvel::WavetableBank::factoryCore().get());
    EXPECT_EQ (engine.getVoice (0).getBank (2), orvel::WavetableBank::factoryCore().get());
}

TEST (SynthEngine, SamePlayingGivesBitIdenticalOutput)
{
    // Each call builds its own Rig, so nothing can leak from the first performance into the
    // second.
    auto play = []
    {
        Rig rig;
        // Unison, random phase, random detune and noise all draw random values. The outputs can
        // only agree if a new engine starts those draws from the same state each time.
        rig.settings.unisonVoices = 8;
        rig.settings.randomPhase = 1.0f;
        rig.settings.unisonRandomDetune = 10.0f;
        rig.settings.noiseGain = 0.2f;
        rig.settings.qualityMode = 1;
        // Three notes on three channels, with a bend on channel 2 alone, starts and stops inside
        // blocks: differences in event order or voice choice would show in the output too.
        return rig.seconds (0.5, { { 0, noteOn (60) },
                                   { 300, noteOn (64, 0.6f, 2) },
                                   { 9000, controlEvent (NoteEvent::PitchBend, 0.3f, 2) },
                                   { 12000, noteOff (60) },
                                   { 15000, noteOn (67, 1.0f, 3) } });
    };
    const auto a = play();
    const auto b = play();
    // Two silent outputs would pass the comparison, so the level is checked first.
    ASSERT_GT (peak (a.left), 0.05f);
    EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)), 0);
}

TEST (SynthEngine, FastPathSoundsLikeTheSampleBySamplePath)
{
    // The filter wirings and a cutoff under an LFO (new filter settings at
    // every control update) against the same sound on the per-sample path.
    using Src = orvel::ModSource;
    using Dst = orvel::ModDestination;
    const std::pair<const char*, std::function<void (EngineSettings&)>> sounds[] {
        { "defaults", [] (EngineSettings&) {} },
        { "serial 1->2 into a bypassed path", [] (EngineSettings& s)
          {
              s.filterRouting = 1;
              s.filter2.mode = VoiceFilter::bypass;
          } },
        { "serial 2->1 strict, 24 dB, driven", [] (EngineSettings& s)
          {
              s.filterRouting = 2;
              s.filterStrictSerial = true;
              // Both filters share the slope and the model here; the lines after it give them
              // different modes, cutoffs and drive.
              s.filter1.slope24 = s.filter2.slope24 = s.filter1.usesModel2 = s.filter2.usesModel2 = true;
              s.filter1.cutoffHz = 700.0f;
              s.filter2.mode = VoiceFilter::highPass;
              s.filter2.cutoffHz = 150.0f;
              s.filter2.drive = 4.0f;
              s.filter2.driveStyle = VoiceFilter::driveAsymmetric;
          } },
        { "serial 1->2, cutoff under an LFO", [] (EngineSettings& s)
          {
              s.filterRouting = 1;
              s.filter1.cutoffHz = 1500.0f;
              // The values are enabled, source, destination and amount, in that order. The fields
              // left out, such as via, fxTarget and the smoothing time, keep their defaults.
              s.modRoutes[0] = { true, Src::lfo1, Dst::filter1Cutoff, 0.5f };
          } },
    };
    // `change` is a structured binding, which C++17 lambdas cannot capture directly; the lambda
    // below therefore captures a reference made from it.
    for (const auto& [name, change] : sounds)
    {
        SCOPED_TRACE (name);
        // An engine LFO of Global scope that nothing reads forces the per-sample path.
        auto play = [&change = change] (bool slowPath)
        {
            Rig rig;
            change (rig.settings);
            // Scope 0 is global and 1 is per voice. No route reads LFO 4, so the setting changes
            // only which path the engine takes and must not change the sound.
            rig.settings.lfos[3].scope = slowPath ? 0 : 1;
            // The first block is rendered but not compared itself. A difference in the state it
            // leaves behind would still show in the 0.3 s that follow.
            rig.send ({ noteOn (60), noteOn (67, 0.5f) });
            return rig.seconds (0.3);
        };
        const auto fast = play (false);
        const auto slow = play (true);
        ASSERT_GT (peak (fast.left), 0.02f);
        EXPECT_EQ (std::memcmp (fast.left.data(), slow.left.data(), fast.left.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (fast.right.data(), slow.right.data(), fast.right.size() * sizeof (float)), 0);
    }
}

// Level per 2.5 ms window in dB, from the note's first sample on.
std::vector<double> levelEnvelopeDb (const std::vector<float>& x)
{
    // 120 samples at 48 kHz are 2.5 ms. A remainder shorter than one window is left out; the 2880
    // samples of a 0.06 s note fill exactly 24.
    constexpr size_t window = 120;
    std::vector<double> levels;
    for (size_t start = 0; start + window <= x.size(); start += window)
    {
        double sum = 0.0;
        for (size_t n = start; n < start + window; ++n)
            sum += (double) x[n] * x[n];
        // The added constant turns silence into -200 dB instead of minus infinity, so two silent
        // windows compare as equal.
        levels.push_back (10.0 * std::log10 (sum / (double) window + 1.0e-20));
    }
    return levels;
}

// A voice's first note after a sound arrives sounds like its later ones: the
// smoothed levels, vector amount and filter settings of a silent voice take a
// new sound at once instead of swelling from the old values under the note.
TEST (SynthEngine, FirstNoteAfterASoundArrivesMatchesTheLaterOnes)
{
    Rig rig;
    rig.settings.polyphony = 1; // every note on the same voice
    const auto play = [&rig]
    {
        const auto note = rig.seconds (0.06, { { 0, noteOn (60, 1.0f) } });
        rig.send ({ noteOff (60) });
        // Twice the default release of 0.25 s, so the voice has fallen silent before the next
        // sound or note arrives.
        rig.seconds (0.5);
        EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
        return note.left;
    };
    // Levels are compared and not samples, within 0.1 dB per window. A swell from old smoothed
    // values would show as a gap in the first windows that then closes.
    const auto expectSameLevels = [] (const std::vector<float>& first, const std::vector<float>& later, const char* what)
    {
        ASSERT_GT (peak (first), 0.02f) << what;
        const auto a = levelEnvelopeDb (first);
        const auto b = levelEnvelopeDb (later);
        for (size_t w = 0; w < a.size(); ++w)
            EXPECT_NEAR (a[w], b[w], 0.1) << what << ", window " << w;
    };

    // The engine was prepared with its defaults; the sound arrives as a load would.
    rig.settings.oscillatorGain = 1.0f;
    rig.settings.osc2 = { 0.6f, 0.0f, 0.0f, 7, 0.0f, 0.7f };
    rig.settings.vectorAmount = 0.6f;
    rig.settings.subGain = 0.4f;
    rig.settings.filter1.cutoffHz = 1200.0f;
    rig.settings.filter1.resonance = 0.4f;
    // Stored before anything else is played: only the first note after a change can show the
    // swell, and the play() inside the next call is already the second note.
    const auto first = play();
    expectSameLevels (first, play(), "after the load");

    // Another sound while the voice is silent.
    rig.settings.oscillatorGain = 0.2f;
    rig.settings.osc2.gain = 1.5f;
    rig.settings.vectorAmount = 0.0f;
    rig.settings.filter1.cutoffHz = 6000.0f;
    // The order matters again. The new settings reach the silent voice with this note's first
    // block, and the second play() gives the settled reference.
    const auto changed = play();
    expectSameLevels (changed, play(), "after a change while silent");
}

//==============================================================================
struct StealCase
{
    const char* name;
    std::vector<int> releasedFirst; // slots released 0.1 s before the fifth note
    std::vector<int> releasedLater; // slots released just before it
    int expectedSlot;
};

TEST (SynthEngine, FifthNoteStealsByTheThreeTiers)
{
    // Traced for the third case: slot 3 has been fading for 0.1 s longer than slot 1, so it is
    // quieter and is taken. In the last case slots 1 and 3 are released at the same sample, are
    // equally loud, and the lower index wins.
    const StealCase cases[] {
        { "no voice releasing: the oldest note", {}, {}, 0 },
        { "a releasing voice before any held one", {}, { 2 }, 2 },
        { "the quietest releasing voice", { 3 }, { 1 }, 3 },
        { "equal levels: the lower index", {}, { 1, 3 }, 1 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.settings.polyphony = 4;
        const int notes[] { 60, 62, 64, 65 };
        // One note per block, so the notes take slots 0 to 3 with ages 1 to 4, and a slot number
        // also picks its key in notes[].
        for (const int note : notes)
            rig.send ({ noteOn (note) });
        rig.seconds (0.3); // all four in sustain

        std::vector<NoteEvent> first, later;
        for (const int slot : c.releasedFirst)
            first.push_back (noteOff (notes[slot]));
        for (const int slot : c.releasedLater)
            later.push_back (noteOff (notes[slot]));
        // An empty list still renders its samples, so the timing is the same in all cases.
        rig.send (first, (int) (0.1 * rate));
        rig.send (later);

        rig.send ({ noteOn (72) });
        EXPECT_EQ (rig.voice (c.expectedSlot).getNote(), 72) << c.name;
        // Still four: the new note took over a voice and did not become a fifth one.
        EXPECT_EQ (rig.engine->getActiveVoiceCount(), 4) << c.name;
        // The steal counts as a new start, the fifth, so the slot takes on age 5.
        EXPECT_EQ (rig.voice (c.expectedSlot).getAge(), 5u) << c.name;
    }
}

TEST (SynthEngine, AllNotesOffKillsOneChannelOrAll)
{
    Rig rig;
    rig.send ({ noteOn (60, 0.8f, 1), noteOn (64, 0.8f, 2), noteOn (67, 0.8f, 2) });
    // Channel 2 loses its two notes and channel 1 keeps one. Only one block of 10.7 ms passes
    // before the count, far less than the release, so the voices are cut off and not released.
    rig.send ({ noteEvent (NoteEvent::AllNotesOff, 0, 0.0f, 2) });
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 1);
    // Channel 0 addresses all channels.
    rig.send ({ noteEvent (NoteEvent::AllNotesOff, 0, 0.0f, 0) });
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
}

TEST (SynthEngine, SustainPedalHoldsReleasedKeysUntilLifted)
{
    Rig rig;
    rig.send ({ noteOn (60, 0.8f, 3), controlEvent (NoteEvent::Sustain, 1.0f, 3) });
    rig.send ({ noteOff (60, 3) });
    // Longer than the release, so a voice that had started to release would be gone by now.
    rig.seconds (0.5);
    ASSERT_EQ (rig.engine->getActiveVoiceCount(), 1);
    // The state in between: the key is up, but the pedal keeps the voice from releasing.
    EXPECT_FALSE (rig.voice (0).isKeyHeld());
    EXPECT_FALSE (rig.voice (0).isReleasing());

    // The same key again while sustained starts another voice.
    rig.send ({ noteOn (60, 0.8f, 3) });
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 2);
    // The second voice's key goes up as well, so both voices hang on the pedal alone when it is
    // lifted.
    rig.send ({ noteOff (60, 3) });

    // A pedal-up for all channels releases channel 3's keys that are up.
    rig.send ({ controlEvent (NoteEvent::Sustain, 0.2f, 0) });
    // An event for channel 0 has cleared the pedal of channel 3, and the value 0.2 counts as up.
    EXPECT_FALSE (rig.engine->isSustainDown (3));
    EXPECT_TRUE (rig.voice (0).isReleasing());
    EXPECT_TRUE (rig.voice (1).isReleasing());
    rig.seconds (0.5);
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
}

TEST (SynthEngine, ControllersAreStoredLimitedAndReachTheVoices)
{
    Rig rig;
    rig.send ({ noteOn (69, 0.8f, 2) });
    rig.send ({ controlEvent (NoteEvent::ModWheel, 0.7f, 2),
                controlEvent (NoteEvent::Controller, 2.0f, 5, 0, 300),
                controlEvent (NoteEvent::Controller, std::nanf (""), 5, 0, 7),
                controlEvent (NoteEvent::Macro, 0.4f, 1, 12),
                controlEvent (NoteEvent::PitchBend, 5.0f, 2) });

    EXPECT_FLOAT_EQ (rig.engine->getGlobalModWheel(), 0.7f);
    // Controller 300 is limited to 127 and its value 2.0 to 1.0.
    EXPECT_EQ (rig.engine->getController (5, 127), 1.0f);
    // A value that is not a number reads back as 0, so it cannot spread into the sound.
    EXPECT_EQ (rig.engine->getController (5, 7), 0.0f);
    // Macro number 12 is limited to 7, the last index.
    EXPECT_FLOAT_EQ (rig.engine->getMacros()[7], 0.4f);
    EXPECT_EQ (rig.engine->getChannelPitchBend (2), 1.0f);
    // The bend of 5.0 is limited to 1.0 and multiplied by the range of 2 semitones, which also
    // moves the sounding note from 69 to 71 in the spectrum below.
    EXPECT_EQ (rig.voice (0).getPitchBend(), 2.0f); // pitchBendRange 2

    rig.seconds (0.1);
    EXPECT_NEAR (peakFrequency (rig.run (fftSize).left), noteHz (71), 0.5);

    // A bend on another channel leaves this voice alone.
    rig.send ({ controlEvent (NoteEvent::PitchBend, -1.0f, 3) });
    EXPECT_EQ (rig.voice (0).getPitchBend(), 2.0f);
}

TEST (SynthEngine, MpeBendAddsMemberAndMasterBendInPolyAndMono)
{
    for (const int voiceMode : { 0, 1 })
    {
        Rig rig;
        rig.settings.mpeEnabled = true;
        rig.settings.voiceMode = voiceMode;
        rig.settings.mpeMemberBendRange = 48.0f;
        rig.settings.mpeMasterBendRange = 2.0f;
        // Both bends arrive a block before the note, so the voice has to pick them up from the
        // stored channel state as it starts.
        rig.send ({ controlEvent (NoteEvent::PitchBend, 0.5f, 4), controlEvent (NoteEvent::MpeMasterBend, -0.5f, 1) });
        rig.send ({ noteOn (60, 0.8f, 4) });
        // The member bend is 0.5 * 48 = 24 semitones and the master bend -0.5 * 2 = -1, together
        // 23.
        EXPECT_FLOAT_EQ (rig.voice (0).getPitchBend(), 23.0f) << "voice mode " << voiceMode;
    }
}

TEST (SynthEngine, FixedVelocityReplacesOrSwallowsNoteOns)
{
    Rig rig;
    rig.settings.fixedVelocityEnabled = true;
    // Level 0 turns the note-on into nothing: no voice starts, whatever velocity was played.
    rig.settings.fixedVelocityLevel = 0;
    rig.send ({ noteOn (60, 0.3f) });
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);

    rig.settings.fixedVelocityLevel = 127;
    rig.send ({ noteOn (60, 0.3f) });
    // Level 127 stands for full velocity and replaces the 0.3 that was played.
    EXPECT_EQ (rig.voice (0).getVelocity(), 1.0f);
}

//==============================================================================
TEST (SynthEngine, MonoFallsBackToTheLastHeldKey)
{
    Rig rig;
    rig.settings.voiceMode = 1;
    rig.send ({ noteOn (60, 0.8f, 1) });
    rig.send ({ noteOn (64, 0.5f, 2) });
    // Three keys are down now, in the order 60, 64, 67, and share the one voice. The latest one
    // sounds.
    rig.send ({ noteOn (67, 0.9f, 1) });
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 1);
    EXPECT_EQ (rig.voice (0).getNote(), 67);

    // A key that is not sounding only leaves the memory.
    rig.send ({ noteOff (60, 1) });
    EXPECT_EQ (rig.voice (0).getNote(), 67);
    EXPECT_FALSE (rig.engine->isKeyHeldInMemory (60));
    // Pressed again, 60 becomes the newest key and the order is 64, 67, 60. Releasing 67 therefore
    // leaves 60 sounding, and releasing 60 then falls back to 64.
    rig.send ({ noteOn (60, 0.8f, 1) });

    // Release G: back to the newest held key, E, with E's velocity and channel.
    rig.send ({ noteOff (67, 1) });
    EXPECT_EQ (rig.voice (0).getNote(), 60);
    rig.send ({ noteOff (60, 1) });
    EXPECT_EQ (rig.voice (0).getNote(), 64);
    // The velocity and channel come from the note-on that pressed 64 long before, so the key
    // memory has to keep them along with the note number.
    EXPECT_EQ (rig.voice (0).getChannel(), 2);
    EXPECT_EQ (rig.voice (0).getVelocity(), 0.5f);
    rig.seconds (0.2);
    EXPECT_NEAR (peakFrequency (rig.run (fftSize).left), noteHz (64), 0.5);

    // The last key up releases the voice.
    rig.send ({ noteOff (64, 2) });
    EXPECT_TRUE (rig.voice (0).isReleasing());

    // A note-on while voice 0 releases is a fresh start, envelopes from the attack.
    const auto age = rig.voice (0).getAge();
    // Only 16 samples, so the envelope can still be caught in its attack.
    rig.send ({ noteOn (62) }, 16);
    EXPECT_GT (rig.voice (0).getAge(), age);
    EXPECT_EQ (rig.voice (0).getEnvelope (0).getStage(), orvel::Envelope::Stage::attack);
}

TEST (SynthEngine, LegatoGlidesWithoutRetriggeringWhateverTheRetriggerMode)
{
    struct Case
    {
        int voiceMode;
        int retriggerMode;
        bool attackAgain;
    };
    // Legato (mode 2) does not restart the envelope even with retrigger mode 0, while mono (mode
    // 1) does with the same setting and does not with retrigger mode 2.
    for (const auto c : { Case { 2, 0, false }, Case { 1, 0, true }, Case { 1, 2, false } })
    {
        Rig rig;
        rig.settings.voiceMode = c.voiceMode;
        rig.settings.retriggerMode = c.retriggerMode;
        rig.settings.glideSeconds = 0.2f;
        rig.send ({ noteOn (69) });
        rig.seconds (0.3);
        rig.send ({ noteOn (81) }, 16);
        EXPECT_EQ (rig.voice (0).getEnvelope (0).getStage() == orvel::Envelope::Stage::attack, c.attackAgain)
            << "voice mode " << c.voiceMode << ", retrigger " << c.retriggerMode;

        // Together with the 16 samples above this makes 0.1 s, half the glide time. From 69 to 81
        // is 12 semitones, so halfway is 75.
        rig.run ((int) (0.1 * rate) - 16);
        EXPECT_NEAR (rig.voice (0).getPitch(), 75.0, 0.1); // halfway, linear in semitones
        rig.seconds (0.15);
        // 0.25 s after the note-on the glide of 0.2 s is over, and it must have landed on the note
        // exactly and not just near it.
        EXPECT_EQ (rig.voice (0).getPitch(), 81.0);
        EXPECT_NEAR (peakFrequency (rig.run (fftSize).left), 880.0, 0.5);
    }
}

TEST (SynthEngine, ChangingVoiceModeSilencesEverythingAndForgetsHeldKeys)
{
    Rig rig;
    rig.settings.voiceMode = 1;
    rig.send ({ noteOn (60), noteOn (64) });
    ASSERT_TRUE (rig.engine->isKeyHeldInMemory (64));

    rig.settings.voiceMode = 0;
    // No block is rendered: the change of mode does its work inside applySettings().
    rig.engine->applySettings (rig.settings);
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
    EXPECT_FALSE (rig.engine->isKeyHeldInMemory (60));
    EXPECT_FALSE (rig.engine->isKeyHeldInMemory (64));
}

// A mode change of the note processor silences what sounded before it, never
// the notes that arrive in the same block (a preset load followed at once by
// playing).
TEST (SynthEngine, NotesPlayedWithANoteModeChangeStillSound)
{
    Rig rig;
    rig.send ({ noteOn (48) });
    ASSERT_EQ (rig.engine->getActiveVoiceCount(), 1);

    // Toggled rather than set, so it is a change whatever the default is.
    rig.settings.arpeggiator.chordEnabled = ! rig.settings.arpeggiator.chordEnabled;
    // The old note's key-up and two new notes arrive in the very block that applies the change.
    // Four blocks are rendered and the last is measured, so a note cut off shortly after its start
    // would not pass.
    const auto out = rig.send ({ noteOff (48), noteOn (60), noteOn (64) }, blockSize * 4);
    EXPECT_GT (rig.engine->getActiveVoiceCount(), 0);
    EXPECT_GT (peak (lastSamples (out.left, blockSize)), 0.01f);
}

//==============================================================================
TEST (SynthEngine, LowerPolyphonyKeepsTheNewestNotesSoundingBelowTheLimit)
{
    struct Case
    {
        int polyphony;
        std::multiset<uint64_t> survivors;
    };
    // Ten notes (ages 1..10 in slots 0..9); slots 2, 5 and 8 released in that
    // order, so slot 2 is the quietest and slot 8 the loudest releasing voice.
    for (const auto& c : { Case { 4, { 5, 7, 8, 10 } }, Case { 8, { 1, 2, 4, 5, 7, 8, 9, 10 } } })
    {
        Rig rig;
        // One note at a time, so slot k holds age k + 1; the level lookup further down depends on
        // that.
        for (int k = 0; k < 10; ++k)
            rig.send ({ noteOn (50 + k) }, 64);
        rig.seconds (0.3);
        // Each release gets 1024 samples before the next begins, which spaces out the levels of
        // the three fading voices.
        for (const int slot : { 2, 5, 8 })
            rig.send ({ noteOff (50 + slot) }, 1024);

        std::vector<float> levels;
        // Indexed by the slot before the move. Afterwards a voice is found again through its age,
        // since age - 1 was its slot.
        for (int k = 0; k < 10; ++k)
            levels.push_back (rig.voice (k).getLevel());

        rig.settings.polyphony = c.polyphony;
        // Nothing is rendered here, so the envelopes stand still and the levels can be compared
        // exactly.
        rig.engine->applySettings (rig.settings);

        EXPECT_EQ (rig.engine->getActiveVoiceCount(), c.polyphony);
        // With a limit of 4 the releasing ages 3, 6 and 9 go first, then the oldest held ones,
        // leaving 5, 7, 8 and 10. With 8 only two must go, the quietest releasing ones, 3 and 6,
        // so 9 stays although it is fading.
        EXPECT_EQ (agesBelow (rig, c.polyphony), c.survivors) << "polyphony " << c.polyphony;
        EXPECT_TRUE (rig.engine->isClickPending());

        // Moved, not restarted: each survivor keeps its envelope where it was.
        for (int k = 0; k < c.polyphony; ++k)
        {
            const auto& v = rig.voice (k);
            EXPECT_NE (v.getEnvelope (0).getStage(), orvel::Envelope::Stage::attack);
            EXPECT_EQ (v.getLevel(), levels[(size_t) v.getAge() - 1]) << "age " << v.getAge();
        }

        const auto after = rig.seconds (0.05);
        EXPECT_GT (peak (after.left), 0.05f);
    }
}

TEST (SynthEngine, PolyphonyIsLimitedAndRaisingItMovesNothing)
{
    Rig rig;
    rig.settings.polyphony = 0;
    rig.run (blockSize);
    // Read back from the engine: 0 is raised to 1, and the 100 below is cut to 64. The Rig's own
    // settings keep the values as requested.
    EXPECT_EQ (rig.engine->getSettings().polyphony, 1);
    rig.settings.polyphony = 100;
    rig.run (blockSize);
    EXPECT_EQ (rig.engine->getSettings().polyphony, 64);

    rig.settings.polyphony = 4;
    rig.send ({ noteOn (60), noteOn (62), noteOn (64) });
    rig.settings.polyphony = 16;
    // The ages are read straight after applying, and each note must still sit in the slot it
    // started in.
    rig.engine->applySettings (rig.settings);
    EXPECT_EQ (rig.voice (0).getAge(), 1u);
    EXPECT_EQ (rig.voice (1).getAge(), 2u);
    EXPECT_EQ (rig.voice (2).getAge(), 3u);
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 3);
}

//==============================================================================
TEST (SynthEngine, OnlyStructuralChangesArmClickSuppression)
{
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&)> change;
        bool structural;
    };
    // With type 14 the slot uses extended[0]. extended[4] belongs to a type the slot is not
    // playing, so the last case in the table must not arm anything.
    auto extended = [] (EngineSettings& s) { s.fx.slots[3].type = 14; };
    const Case cases[] {
        { "slot mix", [] (EngineSettings& s) { s.fx.slots[3].mix = 0.4f; }, false },
        { "slot switch", [] (EngineSettings& s) { s.fx.slots[3].enabled = false; }, false },
        { "slot input level", [] (EngineSettings& s) { s.fx.slots[3].inputDb = 6.0f; }, false },
        { "rack on", [] (EngineSettings& s) { s.fx.slotsMode = true; }, false },
        { "effect parameter", [] (EngineSettings& s) { s.fx.slots[3].delay.feedback = 0.5f; }, false },
        { "finish trim", [] (EngineSettings& s) { s.finish.trimDb = 3.0f; }, false },
        { "slot type", [] (EngineSettings& s) { s.fx.slots[3].type = 4; }, true },
        { "slot quality", [] (EngineSettings& s) { s.fx.slots[3].distortion.highQuality = true; }, true },
        { "distortion mode", [] (EngineSettings& s) { s.fx.slots[3].distortion.mode = 3; }, true },
        { "routing", [] (EngineSettings& s) { s.fx.routing = 1; }, true },
        { "quality mode", [] (EngineSettings& s) { s.qualityMode = 2; }, true },
        { "polyphony", [] (EngineSettings& s) { s.polyphony = 8; }, true },
        { "extended mode", [extended] (EngineSettings& s) { extended (s); s.fx.slots[3].extended[0].mode = 2; }, true },
        { "extended quality", [extended] (EngineSettings& s) { extended (s); s.fx.slots[3].extended[0].highQuality = true; }, true },
        { "mode of another extended type", [extended] (EngineSettings& s) { extended (s); s.fx.slots[3].extended[4].mode = 2; }, false },
    };

    for (const auto& c : cases)
    {
        // The case's name decides how the engine starts. A case that contains the word "extended"
        // begins with the extended type already running, so that the type change itself is not
        // what arms the suppression. Keep the word when renaming such a case.
        const bool startsExtended = std::string (c.name).find ("extended") != std::string::npos;
        Rig rig;
        if (startsExtended)
            extended (rig.settings);
        // Suppression is armed only once a block has been rendered; without this run the
        // structural cases would stay quiet as well.
        rig.run (blockSize);
        ASSERT_FALSE (rig.engine->isClickPending());

        c.change (rig.settings);
        rig.engine->applySettings (rig.settings);
        EXPECT_EQ (rig.engine->isClickPending(), c.structural) << c.name;

        // Never before the first block rendered after a reset.
        rig.engine->reset();
        rig.settings = sineSettings();
        if (startsExtended)
            extended (rig.settings);
        // The first call after the reset sets the starting point and the second brings the change.
        // Still nothing may be armed, as there is no last output sample to continue from.
        rig.engine->applySettings (rig.settings);
        c.change (rig.settings);
        rig.engine->applySettings (rig.settings);
        EXPECT_FALSE (rig.engine->isClickPending()) << c.name;
    }

    // An out-of-range polyphony is not a change at every block.
    Rig rig;
    // The engine keeps 64 while the request stays at 100. Comparing the raw request with the kept
    // value would find a change, and arm the suppression, at each block.
    rig.settings.polyphony = 100;
    rig.run (blockSize * 2);
    rig.engine->applySettings (rig.settings);
    EXPECT_FALSE (rig.engine->isClickPending());
}

TEST (SynthEngine, ClickSuppressionContinuesFromTheLastSampleAndDecays)
{
    Rig rig;
    const auto before = rig.seconds (0.2, { { 0, noteOn (69, 1.0f) } });
    const float lastLeft = before.left.back();
    const float lastRight = before.right.back();
    // A last sample near zero would make the decay below trivial, so the note has to stop well
    // away from a zero crossing.
    ASSERT_GT (std::abs (lastLeft), 1.0e-3f);

    // An FX reset arms the suppression; the notes stop at the same sample.
    const int n = 4096;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    rig.engine->applySettings (rig.settings);
    rig.engine->resetFx();
    // Ends the voices at sample 0. With the effects off as well, the output is the decaying offset
    // and nothing else.
    const auto off = noteEvent (NoteEvent::AllNotesOff, 0, 0.0f, 0);
    // One call of 4096 samples on an engine prepared for 512, so the decay also has to carry on
    // across whatever pieces the engine renders in.
    rig.engine->render (left.data(), right.data(), n, &off, 1);

    // A time constant of 2 ms, or 96 samples, gives a factor of exp (-1 / 96), about 0.9896, per
    // sample.
    const auto c = (float) std::exp (-1.0 / (0.002 * rate));
    float offsetLeft = lastLeft, offsetRight = lastRight;
    int firstZero = -1;
    for (int k = 0; k < n; ++k)
    {
        // Checked before the factor is applied: the first new sample repeats the last old one
        // exactly, which is what avoids the step.
        ASSERT_EQ (left[(size_t) k], offsetLeft) << "sample " << k;
        ASSERT_EQ (right[(size_t) k], offsetRight) << "sample " << k;
        offsetLeft *= c;
        offsetRight *= c;
        // Below this limit the offset is set to zero, so it ends instead of running down into
        // denormals. Even from full scale that takes about 27.6 * 96 = 2650 samples, well inside
        // the 4096.
        if (std::abs (offsetLeft) < 1.0e-12f)
            offsetLeft = 0.0f;
        if (std::abs (offsetRight) < 1.0e-12f)
            offsetRight = 0.0f;
        if (firstZero < 0 && offsetLeft == 0.0f)
            firstZero = k + 1;
    }
    EXPECT_GT (firstZero, 0);
    EXPECT_EQ (left.back(), 0.0f);
    EXPECT_EQ (rig.engine->getClickOffsetLeft(), 0.0f);
}

TEST (SynthEngine, MasterGainRampsOverTenMillisecondsAndLandsExactly)
{
    struct Case
    {
        float request;
        float target;
        int ramp;
    };
    // At 44.1 kHz 10 ms are 441 samples. A request as close to the present gain as 1.0000005
    // starts no ramp, 10 is limited to 4, and -1 to 0.
    for (const auto c : { Case { 1.0000005f, 1.0f, 0 }, Case { 10.0f, 4.0f, 441 }, Case { -1.0f, 0.0f, 441 },
                          Case { 0.5f, 0.5f, 441 } })
    {
        Rig rig (44100.0);
        rig.run (blockSize);
        rig.engine->setMasterGain (c.request);
        EXPECT_EQ (rig.engine->getMasterGainTarget(), c.target);
        EXPECT_EQ (rig.engine->getMasterGainRampRemaining(), c.ramp);

        // One sample short of the ramp's length: the gain must not have arrived yet, and the
        // single sample after it must land on the target exactly.
        rig.run (440);
        if (c.ramp > 0)
        {
            EXPECT_NE (rig.engine->getMasterGainCurrent(), c.target);
        }
        rig.run (1);
        EXPECT_EQ (rig.engine->getMasterGainCurrent(), c.target);
        EXPECT_EQ (rig.engine->getMasterGainRampRemaining(), 0);
    }

    // Half the gain, half the output.
    Rig loud, quiet;
    loud.seconds (0.2, { { 0, noteOn (69) } });
    quiet.seconds (0.2, { { 0, noteOn (69) } });
    quiet.engine->setMasterGain (0.5f);
    // The ramp takes 480 samples at 48 kHz, so one block of 512 completes it. The loud engine
    // renders a block too, to keep both at the same place in the note.
    quiet.run (blockSize);
    loud.run (blockSize);
    // Multiplying a float by 0.5 changes only its exponent, so the halves can be compared exactly.
    const auto a = loud.run (blockSize), b = quiet.run (blockSize);
    for (size_t k = 0; k < a.left.size(); ++k)
        ASSERT_EQ (b.left[k], a.left[k] * 0.5f);
}

TEST (SynthEngine, OutputNeverHoldsDenormals)
{
    Rig rig;
    rig.seconds (0.2, { { 0, noteOn (69) } });
    rig.engine->setMasterGain (1.0e-38f); // every product lands below the normal range
    // Lets the gain ramp finish, so the blocks after it are wholly at the tiny gain.
    rig.run (blockSize);
    const auto out = rig.run (blockSize * 4);
    for (const auto* channel : { &out.left, &out.right })
        for (const float v : *channel)
            ASSERT_TRUE (v == 0.0f || std::isnormal (v));
    // The sine stays below 1, so its products with 1.0e-38 lie under the smallest normal float,
    // about 1.18e-38, and all have to come out as zero.
    EXPECT_TRUE (allZero (out.left));
}

//==============================================================================
TEST (SynthEngine, TailHandOverSwapsRacksOnlyWhenSomethingCanRing)
{
    {
        Rig rig;
        auto* const rack = &rig.engine->getActiveFxRack();
        rig.engine->startFxTail (true); // before the first block: nothing
        EXPECT_FALSE (rig.engine->isClickPending());
        rig.run (blockSize);

        // With false, the click suppression is armed but the racks stay where they are; with true,
        // the old rack may be kept to ring out.
        rig.engine->startFxTail (false);
        EXPECT_TRUE (rig.engine->isClickPending());
        EXPECT_EQ (&rig.engine->getActiveFxRack(), rack);

        rig.engine->startFxTail (true); // every legacy effect off
        EXPECT_EQ (&rig.engine->getActiveFxRack(), rack);
        EXPECT_EQ (rig.engine->getTailSamplesRemaining(), 0);
    }
    {
        Rig rig;
        // Here an effect is switched on in a slot, so this rack counts as able to ring and has to
        // be handed over.
        rig.settings.fx.slotsMode = true;
        rig.settings.fx.slots[2].type = 14;
        rig.settings.fx.slots[2].enabled = true;
        rig.settings.fx.slots[2].extended[0].params[6] = 1.0f; // FREEZE on
        rig.run (blockSize);
        auto* const rack = &rig.engine->getActiveFxRack();

        rig.engine->startFxTail (true);
        // The racks trade places: the old one plays on as the tail and the other takes over the
        // new sound.
        EXPECT_NE (&rig.engine->getActiveFxRack(), rack);
        EXPECT_EQ (&rig.engine->getTailFxRack(), rack);
        // 30 * 48000 = 1440000 samples, the longest a tail may last.
        EXPECT_EQ (rig.engine->getTailSamplesRemaining(), (int) (30 * rate));
        // The frozen reverb decays in the tail instead of holding for 30 s.
        EXPECT_EQ (rig.engine->getTailFxRack().getSettings().slots[2].extended[0].params[6], 0.0f);

        // A reset silences the tail but keeps the swapped rack in use.
        rig.engine->reset();
        EXPECT_EQ (rig.engine->getTailSamplesRemaining(), 0);
        EXPECT_NE (&rig.engine->getActiveFxRack(), rack);
    }
}

TEST (SynthEngine, TheTypesRunningInASlotCoverEffectsFadingAndRingingOut)
{
    // Their settings must go on being filled while they play.
    Rig rig;
    rig.settings.fx.slotsMode = true;
    rig.settings.fx.slots[2].type = 4; // Delay
    rig.settings.fx.slots[2].enabled = true;
    rig.run (blockSize);
    // The result is a bit mask with one bit per effect type, so the delay, type 4, will show as 1
    // << 4 = 16. Rendering has only asked for the effect so far.
    EXPECT_EQ (rig.engine->getFxTypesRunning (2), 0u); // asked for, not prepared yet
    // Prepares the effects that rendering asked for. It stands outside the render call, and the
    // slot plays nothing of a new type until it has run and another block follows.
    rig.engine->getFxEffects().service();
    rig.run (blockSize);
    EXPECT_EQ (rig.engine->getFxTypesRunning (2), 1u << 4);
    EXPECT_EQ (rig.engine->getFxTypesRunning (1), 0u);

    // A new type waits for its effect; the delay fades out meanwhile.
    rig.settings.fx.slots[2].type = 5; // Reverb
    rig.run (blockSize);
    // The new type is asked for but not ready, so the mask still names the delay: the slot has to
    // go on filling its settings.
    EXPECT_EQ (rig.engine->getFxTypesRunning (2), 1u << 4);
    rig.engine->getFxEffects().service();
    rig.run (blockSize);
    EXPECT_EQ (rig.engine->getFxTypesRunning (2), 1u << 5);

    // After a sound change the reverb rings out in the other rack.
    rig.engine->startFxTail (true);
    rig.settings.fx.slots[2].type = 0;
    rig.run (blockSize);
    // The active rack's slot is now empty. The bit comes from the tail rack, whose reverb still
    // needs its settings.
    EXPECT_EQ (rig.engine->getFxTypesRunning (2), 1u << 5);
}

TEST (SynthEngine, TailFadesOverItsLastFifthOfASecondAndStopsAtThirtySeconds)
{
    // Two engines with the same history; B hands over 0.25 s later than A, so
    // until B's own fade its output is the tail rack's unfaded signal, which A
    // plays with the fade applied.
    EngineSettings echo = sineSettings();
    echo.fx.delay.enabled = true;
    echo.fx.delay.feedback = 0.94f;
    echo.fx.delay.mix = 1.0f;
    EngineSettings dry = sineSettings();

    Rig a, b;
    for (auto* rig : { &a, &b })
    {
        rig->settings = echo;
        rig->seconds (0.3, { { 0, noteOn (69) } });
        // Stops the voices at once, so from here on both engines put out only echoes.
        rig->send ({ noteEvent (NoteEvent::AllNotesOff, 0, 0.0f, 0) });
    }

    const int lead = 12800; // 25 blocks, more than the 9600-sample fade
    a.engine->startFxTail (true);
    // Set after the handover: the echo stays with the old rack, and the new rack starts dry and
    // adds nothing to the output.
    a.settings = dry;
    a.run (lead);
    b.run (lead);
    b.engine->startFxTail (true);
    b.settings = dry;
    // 1440000 - 12800 = 1427200. The countdown runs with the samples rendered since the handover.
    EXPECT_EQ (a.engine->getTailSamplesRemaining(), (int) (30 * rate) - lead);

    const int remaining = a.engine->getTailSamplesRemaining();
    // One block more than the tail has left, so the output after its end can be checked too.
    const auto outA = a.run (remaining + blockSize);
    const auto outB = b.run (remaining + blockSize);
    EXPECT_EQ (a.engine->getTailSamplesRemaining(), 0);

    // The echoes still ring when A fades them, so the comparison means something.
    const std::vector<float> window (outB.left.begin() + remaining - 9600, outB.left.begin() + remaining);
    ASSERT_GT (peak (window), 1.0e-5f);

    const float fadeLength = (float) (0.2 * rate);
    // Begins 100 samples ahead of the fade, where the gain has to be 1. B's own fade starts 12800
    // samples later than A's, so it lies outside the compared range.
    for (int k = remaining - 9600 - 100; k < remaining; ++k)
    {
        const int r = remaining - k;
        // With r samples left the gain is r / 9600: exactly 1 at r = 9600, a half at 4800, and 1 /
        // 9600 at the last sample.
        const float g = std::min (1.0f, (float) r / fadeLength);
        // Exact equality requires the engine to work out the gain in the same float steps as here.
        ASSERT_EQ (outA.left[(size_t) k], g * outB.left[(size_t) k]) << "sample " << k;
    }
    EXPECT_TRUE (allZero (lastSamples (outA.left, blockSize)));
}

TEST (SynthEngine, ResetFxClearsBothRacksAndTheTail)
{
    Rig rig;
    rig.settings.fx.delay.enabled = true;
    // startFxTail() does nothing before the first rendered block, so without this run there would
    // be no tail to clear.
    rig.run (blockSize);
    rig.engine->startFxTail (true);
    ASSERT_GT (rig.engine->getTailSamplesRemaining(), 0);
    rig.run (blockSize);
    rig.engine->resetFx();
    EXPECT_EQ (rig.engine->getTailSamplesRemaining(), 0);
    EXPECT_TRUE (rig.engine->isClickPending());
}

//==============================================================================
TEST (SynthEngine, OnlyGlobalRoutesToGlobalTargetsEnterTheEngineMatrix)
{
    struct Case
    {
        const char* name;
        int source;
        int lfo1Scope;
        int destination;
        int fxTarget;
        int activeRoutes;
    };
    using Src = orvel::ModSource;
    using Dst = orvel::ModDestination;
    // A route enters only if both ends are global. A source that belongs to a voice (velocity, or
    // LFO 1 with scope 1) keeps it out, and so does a target in the voices such as the filter
    // cutoff. With an FX target set, the macro's route to that same cutoff does count.
    const Case cases[] {
        { "global LFO 1 to Vector X", Src::lfo1, 0, Dst::vectorX, 0, 1 },
        { "poly LFO 1 to Vector X", Src::lfo1, 1, Dst::vectorX, 0, 0 },
        { "velocity to LFO 2 Rate", Src::velocity, 0, Dst::lfo2Rate, 0, 0 },
        { "macro to LFO 4 Phase", Src::macro1, 1, Dst::lfo4Phase, 0, 1 },
        { "macro to Filter1 Cutoff", Src::macro1, 0, Dst::filter1Cutoff, 0, 0 },
        { "macro to an FX target", Src::macro1, 0, Dst::filter1Cutoff, 3, 1 },
        { "velocity to an FX target", Src::velocity, 0, Dst::none, 3, 0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.settings.lfos[0].scope = c.lfo1Scope;
        auto& route = rig.settings.modRoutes[5];
        route.source = c.source;
        route.destination = c.destination;
        route.fxTarget = c.fxTarget;
        route.amount = 0.5f;
        // The engine's matrix is filled while the settings are applied, so no block has to be
        // rendered.
        rig.engine->applySettings (rig.settings);
        EXPECT_EQ (rig.engine->getGlobalModMatrix().getActiveRouteCount(), c.activeRoutes) << c.name;
        // The engine's own copy of the routes is untouched.
        EXPECT_EQ (rig.engine->getSettings().modRoutes[5].destination, c.destination) << c.name;
    }
}

// Under vector motion, global modulators and global routes each voice renders
// its block with the engine's values of every sample worked out first; that must
// be sample for sample what the engine's one-sample loop makes (an engine with
// no scratch space renders that way), also where a route feeds a global LFO.
TEST (SynthEngine, VoicesRenderingBlocksUnderGlobalModulationMatchTheSampleLoop)
{
    using Src = orvel::ModSource;
    using Dst = orvel::ModDestination;
    const std::vector<SettingsCase> cases {
        { "motion-lfo-mseg-routes", [] (EngineSettings& s)
          {
              s.vectorMotion.enabled = true;
              s.vectorMotion.rateHz = 3.0f;
              // Scope 0 makes a modulator global: the engine runs one for all voices instead of
              // one in each voice.
              s.lfos[0].scope = 0;
              s.lfos[0].rateHz = 5.0f;
              s.msegs[1].scope = 0;
              s.qualityMode = 1;
              s.filter1.model = 2;
              s.modRoutes[0] = { true, Src::lfo1, Dst::filter1Cutoff, 0.7f };
              s.modRoutes[1] = { true, Src::vectorMotionX, Dst::osc1Pitch, 0.3f };
              s.modRoutes[2] = { true, Src::mseg2, Dst::ampLevel, -0.4f };
          } },
        { "global-fx-route", [] (EngineSettings& s)
          {
              s.lfos[2].scope = 0;
              s.lfos[2].rateHz = 7.0f;
              s.modRoutes[4].enabled = true;
              s.modRoutes[4].source = Src::lfo3;
              s.modRoutes[4].fxTarget = 3;
              s.modRoutes[4].amount = 0.5f;
              s.modRoutes[5] = { true, Src::lfo3, Dst::osc1Wave, 0.8f };
          } },
        { "route-to-a-global-lfo", [] (EngineSettings& s)
          {
              s.lfos[0].scope = 0;
              s.lfos[1].scope = 0;
              // LFO 2 changes the rate of LFO 1 while both run, so LFO 1's values depend on LFO
              // 2's at each sample and cannot be worked out independently of them.
              s.modRoutes[0] = { true, Src::lfo2, Dst::lfo1Rate, 0.6f };
              s.modRoutes[1] = { true, Src::lfo1, Dst::filter1Cutoff, 0.7f };
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig byBlock, bySample;
        // Prepares the engine a second time, now with a block size of 0. That takes away the
        // scratch room, and the engine falls back to its one-sample loop.
        bySample.engine->prepare (rate, 0);
        for (auto* rig : { &byBlock, &bySample })
        {
            rig->settings.filter1.cutoffHz = 1200.0f;
            rig->settings.filter1.resonance = 0.6f;
            rig->settings.ampEnvelope.releaseSeconds = 0.05f;
            c.change (rig->settings);
        }
        // The offsets do not fall on block boundaries, so voices start and stop inside blocks. The
        // last release begins at 14000 and lasts 2400 samples, so the run of 19200 samples also
        // covers the end of the notes.
        const std::vector<Timed> events { { 0, noteOn (57) }, { 700, noteOn (64, 0.7f) }, { 9000, noteOff (57) },
                                          { 14000, noteOff (64) } };
        const auto a = byBlock.seconds (0.4, events);
        const auto b = bySample.seconds (0.4, events);
        EXPECT_GT (peak (a.left), 0.01f);
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            // Compared sample by sample with ASSERT, so a failure names the first sample that
            // differs and stops there.
            ASSERT_EQ (a.left[i], b.left[i]) << "sample " << i;
            ASSERT_EQ (a.right[i], b.right[i]) << "sample " << i;
        }
    }
}

TEST (SynthEngine, SilentBlocksMatchTheSampleLoop)
{
    // A note, its release and a long silence, during which the master gain
    // moves; then routes make the global modulators' and the motion's phases
    // audible and a second note plays. An engine without scratch room runs
    // every block through the sample loop.
    using Src = orvel::ModSource;
    using Dst = orvel::ModDestination;
    const std::vector<SettingsCase> cases {
        { "slot rack with nothing switched on", [] (EngineSettings& s) { s.fx.slotsMode = true; } },
        { "mono, with glide", [] (EngineSettings& s)
          {
              s.fx.slotsMode = true;
              s.voiceMode = 1;
              s.glideSeconds = 0.2f;
          } },
        { "legato", [] (EngineSettings& s)
          {
              s.fx.slotsMode = true;
              s.voiceMode = 2;
          } },
        { "global modulators, random motion off, level match", [] (EngineSettings& s)
          {
              s.lfos[0].scope = 0;
              s.lfos[0].shape = 5;
              s.lfos[0].rateHz = 7.0f;
              s.lfos[1].scope = 0;
              s.lfos[1].rateHz = 1.3f;
              s.lfos[1].retriggerMode = 0; // runs on through the silence
              s.msegs[1].scope = 0;
              s.msegs[1].mode = 1;
              s.msegs[1].durationSeconds = 0.7f;
              s.msegs[1].retriggerMode = 0;
              s.msegs[0].scope = 0;
              s.msegs[0].mode = 1;
              s.msegs[0].durationSeconds = 0.3f;
              s.vectorMotion.shape = 3;
              s.vectorMotion.rateHz = 3.0f;
              s.fx.slotsMode = true;
              s.fx.levelMatch = true;
          } },
        { "vector motion on, no scene following it", [] (EngineSettings& s)
          {
              s.fx.slotsMode = true;
              s.vectorMotion.enabled = true;
              s.vectorMotion.shape = 3;
              s.vectorMotion.rateHz = 7.3f;
              s.lfos[0].scope = 0;
              s.lfos[0].rateHz = 2.0f;
          } },
        { "a TONE scene following the vector motion", [] (EngineSettings& s)
          {
              s.fx.slotsMode = true;
              s.vectorMotion.enabled = true;
              s.vectorMotion.rateHz = 1.3f;
              s.scene.sceneBank = 1;
              s.scene.sceneAmount = 0.8f;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig quick, loop;
        // Without scratch room this engine takes the sample loop for silence too and serves as the
        // reference.
        loop.engine->prepare (rate, 0);
        for (auto* rig : { &quick, &loop })
        {
            rig->settings.filter1.cutoffHz = 1200.0f;
            rig->settings.ampEnvelope.releaseSeconds = 0.05f;
            c.change (rig->settings);
        }

        bool skipped = false;
        // Both engines have to go through every call together. Rendering only one of them would
        // shift the phases of its free-running modulators and make the later comparisons
        // meaningless.
        const auto play = [&] (int samples, const std::vector<Timed>& events = {})
        {
            const auto a = quick.run (samples, events);
            const auto b = loop.run (samples, events);
            skipped = skipped || quick.engine->renderedLastBlockAsSilence();
            EXPECT_FALSE (loop.engine->renderedLastBlockAsSilence());
            EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)), 0);
            return a;
        };

        // The key goes up at 2000 and the release lasts 2400 samples, so the voice ends at about
        // 4400, inside the first of the silent blocks below.
        EXPECT_GT (peak (play (4096, { { 0, noteOn (57) }, { 2000, noteOff (57) } }).left), 0.01f);
        // One block per call, because the engine reports only on the last block it rendered.
        for (int b = 0; b < 40; ++b)
            play (blockSize);
        // Without this the test would also pass if the shortcut were never taken.
        EXPECT_TRUE (skipped);
        // Started during silence on purpose: the ramp must move on through skipped blocks just as
        // it does in the loop, even though nobody can hear it.
        for (auto* rig : { &quick, &loop })
            rig->engine->setMasterGain (0.5f);
        for (int b = 0; b < 20; ++b)
            play (blockSize);
        EXPECT_EQ (quick.engine->getMasterGainCurrent(), loop.engine->getMasterGainCurrent());
        // A scene morph following the motion has moved the settings as the loop moves them.
        EXPECT_TRUE (orvel::captureSceneMorphBase (quick.engine->getSettings())
                     == orvel::captureSceneMorphBase (loop.engine->getSettings()));

        // Until now the modulators ran without being heard. These routes send them to pitch, level
        // and filter, so a phase that stood still during the skipped blocks changes the next note.
        for (auto* rig : { &quick, &loop })
        {
            auto& s = rig->settings;
            s.vectorMotion.enabled = true;
            s.modRoutes[0] = { true, Src::lfo1, Dst::filter1Cutoff, 0.7f };
            s.modRoutes[1] = { true, Src::mseg1, Dst::ampLevel, -0.4f };
            s.modRoutes[2] = { true, Src::vectorMotionX, Dst::osc1Pitch, 0.3f };
            s.modRoutes[3] = { true, Src::lfo2, Dst::osc1Pitch, 0.2f };
            s.modRoutes[4] = { true, Src::mseg2, Dst::filter1Cutoff, 0.5f };
        }
        EXPECT_GT (peak (play (8192, { { 100, noteOn (64) }, { 6000, noteOff (64) } }).left), 0.01f);
        // The motion's phase must be exactly equal, not just close: advancing it over a whole
        // block has to round as the one-sample steps do.
        EXPECT_EQ (quick.engine->motionPhase, loop.engine->motionPhase);
    }
}

// The arpeggiator or the sequencer left on with no key held generates
// nothing: the silence after its notes skips the sample loop, its clock runs
// on, and the next notes land on the same steps as the loop plays them.
TEST (SynthEngine, SilenceWithTheNoteGeneratorOnMatchesTheSampleLoop)
{
    struct Case
    {
        const char* name;
        bool sequencer;
        bool hostPlaying;
    };
    for (const auto& c : { Case { "arpeggiator, free running", false, false }, Case { "sequencer, with the host playing", true, true } })
    {
        SCOPED_TRACE (c.name);
        Rig quick, loop;
        loop.engine->prepare (rate, 0);
        for (auto* rig : { &quick, &loop })
        {
            auto& s = rig->settings;
            s.fx.slotsMode = true;
            // The short release makes the voices end soon after the keys go up, so most of the
            // blocks that follow can be skipped.
            s.ampEnvelope.releaseSeconds = 0.05f;
            s.arpeggiator.arpEnabled = ! c.sequencer;
            s.arpeggiator.arpRate = 3;
            s.arpeggiator.seqEnabled = c.sequencer;
            s.arpeggiator.seqRate = 4;
            if (c.hostPlaying)
                rig->engine->setTransport (97.0, 0.0, true);
        }

        int skippedBlocks = 0;
        const auto play = [&] (int samples, const std::vector<Timed>& events = {})
        { return playAlike (quick, loop, samples, events, skippedBlocks); };

        EXPECT_GT (peak (play (12000, { { 0, noteOn (57) }, { 30, noteOn (64) }, { 9000, noteOff (57) }, { 9100, noteOff (64) } }).left),
                   0.01f);
        // The keys are up, so the generator has nothing to play, yet its clock has to keep
        // counting beats through these blocks.
        for (int b = 0; b < 60; ++b)
            play (blockSize);
        // At most 61 can be counted, one for the long run and 60 for the single blocks. The rest
        // is allowance for the last notes to ring out.
        EXPECT_GT (skippedBlocks, 40);
        // The clocks have to agree exactly, or the notes played next would fall on different
        // steps.
        EXPECT_EQ (quick.engine->getNoteProcessor().getBeatPosition(), loop.engine->getNoteProcessor().getBeatPosition());
        // Struck off the grid: the first step waits for the clock.
        EXPECT_GT (peak (play (12000, { { 333, noteOn (60) }, { 8000, noteOff (60) } }).left), 0.01f);
    }
}

// Routes from macros, and from a global LFO through a macro at 0, as the
// factory sounds have them: to a rack of effects that ring out, or to the
// voices' filter. Once all is at rest, blocks of silence skip the sample
// loop. Turning a macro makes its routes glide sample by sample first; moving
// the via brings the LFO's route to life and the loop back, and after the via
// returns to 0 the route glides down before the loop is skipped again. A note
// after each stretch of silence must sound exactly as the loop plays it.
TEST (SynthEngine, SilenceWithSteadyRoutesMatchesTheSampleLoop)
{
    using Src = orvel::ModSource;
    using Fx = orvel::FxModDestination;
    // An FX route passes 0 as its destination and its real goal as `target`. The short smoothing
    // set here is why a turned macro glides; a case that needs another time overwrites it after
    // the call.
    const auto route = [] (EngineSettings& s, size_t r, int source, int via, int destination, int target, float amount)
    {
        s.modRoutes[r].enabled = true;
        s.modRoutes[r].source = source;
        s.modRoutes[r].via = via;
        s.modRoutes[r].destination = destination;
        s.modRoutes[r].fxTarget = target;
        s.modRoutes[r].amount = amount;
        s.modRoutes[r].smoothingSeconds = 0.018f;
    };
    // Sets the slot's type and returns the settings block that belongs to it, found by the type's
    // distance from the first extended type. The result is a reference into `s`, so writing to it
    // changes the settings.
    const auto extended = [] (EngineSettings& s, size_t slot, int32_t type) -> orvel::ExtendedFxSettings&
    {
        s.fx.slots[slot].type = type;
        return s.fx.slots[slot].extended[(size_t) (type - orvel::fx::firstExtendedType)];
    };
    // The position in this list is the slot number, which the encoded route targets below must
    // match: the reactor is in slot 3, for example, and the vidozi in slot 4.
    const std::array<int32_t, 6> effectTypes { orvel::fx::delayType, orvel::fx::reverbType, orvel::fx::threeBandEqType,
                                               orvel::fx::reactorType, orvel::fx::vidoziType, orvel::fx::ruzuzudiType };
    const std::vector<SettingsCase> cases {
        { "resting effects", [&] (EngineSettings& s)
          {
              s.fx.levelMatch = true;
              for (size_t k = 0; k < effectTypes.size(); ++k)
                  s.fx.slots[k].type = effectTypes[k];
              s.fx.slots[0].delay.timeLeftMs = 80.0f;
              s.fx.slots[0].delay.timeRightMs = 120.0f;
              s.fx.slots[0].delay.feedback = 0.3f;
              s.fx.slots[1].reverb.size = 0.2f;
              s.fx.slots[1].reverb.damping = 0.8f;
              s.fx.slots[2].eq.lowGainDb = 4.0f;
              s.fx.slots[4].mix = 0.5f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (3, Fx::reactor, 1), 0.5f);
              route (s, 1, Src::macro5, 0, 0, Fx::encode (4, Fx::vidozi, 1), -0.4f);
              // The LFO's amount is scaled by macro 2, which starts at 0. The route exists but
              // contributes nothing, so it must not keep the engine from skipping silence.
              route (s, 2, Src::lfo3, Src::macro2, 0, Fx::encode (3, Fx::reactor, 0), 0.7f);
              route (s, 3, Src::macro6, 0, 0, Fx::encode (0, Fx::mix, 0), -0.3f);
              route (s, 4, Src::macro6, 0, 0, Fx::encode (5, Fx::ruzuzudi, 0), 0.2f);
              // No smoothing, so this route jumps to its new value while the others glide.
              s.modRoutes[4].smoothingSeconds = 0.0f;
          } },
        { "modulation, drive and dynamics that rest, their LFOs running on", [&] (EngineSettings& s)
          {
              const std::array<int32_t, 5> types { orvel::fx::distortionType, orvel::fx::chorusType, orvel::fx::phaserType,
                                                   orvel::fx::dimensionType, orvel::fx::flangerType };
              for (size_t k = 0; k < types.size(); ++k)
                  s.fx.slots[k].type = types[k];
              s.fx.slots[0].distortion.driveDb = 18.0f;
              s.fx.slots[0].distortion.mode = 2; // asymmetric: its DC follower has to settle too
              s.fx.slots[1].chorus.rateHz = 1.7f;
              s.fx.slots[1].chorus.feedback = 0.5f;
              s.fx.slots[2].phaser.rateHz = 0.93f;
              s.fx.slots[2].phaser.feedback = 0.6f;
              s.fx.slots[2].mix = 0.7f;
              s.fx.slots[3].dimension.rateHz = 2.3f;
              s.fx.slots[4].flanger.rateHz = 0.41f;
              s.fx.slots[4].flanger.feedback = 0.7f;
              s.fx.slots[5].type = orvel::fx::compressorType;
              s.fx.slots[5].compressor.thresholdDb = -30.0f;
              s.fx.slots[5].compressor.releaseMs = 400.0f;
              s.fx.slots[6].type = orvel::fx::limiterType;
              s.fx.slots[6].inputDb = 12.0f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (2, Fx::mix, 0), -0.3f);
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (4, Fx::mix, 0), 0.5f);
          } },
        { "extended chorus, phaser and flanger, their LFOs running on, one synced", [&] (EngineSettings& s)
          {
              auto& chorus = extended (s, 0, orvel::fx::chorusEnsembleType);
              chorus.params[0] = 1.3f;  // RATE
              chorus.params[3] = 40.0f; // FEEDBACK %
              auto& dimension = extended (s, 1, orvel::fx::chorusEnsembleType);
              dimension.mode = 3;         // a Dimension mode: voices cross channels
              dimension.params[6] = 1.0f; // a triangle, not the sine
              auto& phaser = extended (s, 2, orvel::fx::phaserExtendedType);
              phaser.mode = 4;          // 16 stages
              phaser.params[3] = 70.0f; // FEEDBACK %
              phaser.params[6] = 9.0f; // OUTPUT dB: the chain keeps the note well above the floor
              phaser.hostSync = true;
              phaser.division = 4;
              auto& flanger = extended (s, 3, orvel::fx::flangerExtendedType);
              flanger.mode = 1; // through zero: its reference comes from the history too
              flanger.params[0] = 0.37f;
              flanger.params[3] = 80.0f;
              s.fx.slots[3].mix = 0.5f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (2, Fx::parameter, 2), 0.3f);      // phaser CENTER
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::parameter, 1), 0.4f); // chorus DEPTH
          } },
        { "extended EQ", [&] (EngineSettings& s)
          {
              auto& eq = extended (s, 0, orvel::fx::parametricEqType);
              eq.params[1] = 9.0f;  // band 1 gain
              eq.params[4] = -6.0f; // band 2 gain
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 4), 0.2f);
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::parameter, 0), 0.4f); // band 1 in Hz
          } },
        { "extended compressor with a long release: its detector falls on while it rests", [&] (EngineSettings& s)
          {
              auto& compressor = extended (s, 0, orvel::fx::compressorExtendedType);
              compressor.params[0] = -18.0f;
              compressor.params[3] = 600.0f; // RELEASE ms
              compressor.params[5] = 6.0f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 0), -0.2f);
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::parameter, 4), 0.4f);
          } },
        { "extended compressor with auto release: the level follower falls on while it rests", [&] (EngineSettings& s)
          {
              auto& compressor = extended (s, 0, orvel::fx::compressorExtendedType);
              compressor.mode = 3; // RMS, auto release: its release rate reads the follower
              compressor.params[0] = -24.0f;
              compressor.params[3] = 20.0f;
              compressor.params[5] = 6.0f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 5), 0.1f);
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::parameter, 0), 0.4f);
          } },
        { "extended fuzz, Lo-Fi, harmony, a hall and the latent limiter half mixed: its dry line must ring out too", [&] (EngineSettings& s)
          {
              auto& fuzz = extended (s, 0, orvel::fx::fuzzDriveType);
              fuzz.highQuality = true;
              fuzz.params[3] = 100.0f; // SAG %: the drive reads the level follower
              auto& loFi = extended (s, 1, orvel::fx::loFiType);
              loFi.mode = 0;            // bitcrusher: held samples
              loFi.params[1] = 2000.0f; // SAMPLE RATE Hz
              loFi.params[3] = 0.0f;    // NOISE %: else it hisses for ever
              s.fx.slots[1].mix = 0.6f;
              auto& limiter = extended (s, 2, orvel::fx::lookaheadLimiterType);
              limiter.params[0] = -20.0f;
              limiter.params[2] = 900.0f; // RELEASE ms
              s.fx.slots[2].mix = 0.5f;
              auto& harmony = extended (s, 3, orvel::fx::pitchHarmonyType);
              harmony.mode = 2;         // diatonic: its tracker's ring and clock move on
              harmony.params[1] = 3.0f; // VOICES
              s.fx.slots[3].mix = 0.4f;
              auto& space = extended (s, 4, orvel::fx::spaceReverbType);
              space.mode = 1;          // hall: its lines swing on
              space.params[0] = 0.5f;  // DECAY s
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 1), -0.2f);     // fuzz TONE
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (2, Fx::parameter, 0), 0.4f); // limiter THRESHOLD
          } },
        { "grains, reversed slices and a latent formant shift: clocks, draws and the spectral rings move on", [&] (EngineSettings& s)
          {
              auto& grains = extended (s, 0, orvel::fx::granularGlitchType);
              grains.mode = 0;          // granular delay: random grains
              grains.params[0] = 40.0f; // SIZE ms
              s.fx.slots[0].mix = 0.4f;
              auto& slices = extended (s, 1, orvel::fx::granularGlitchType);
              slices.mode = 3;          // reverse
              slices.params[0] = 30.0f; // SIZE ms
              s.fx.slots[1].mix = 0.4f;
              auto& formant = extended (s, 2, orvel::fx::spectralFormantType);
              formant.mode = 1;
              s.fx.slots[2].mix = 0.5f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 2), -0.2f); // grain DENSITY
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (2, Fx::parameter, 3), 0.4f); // FORMANT
          } },
        { "a shimmer cascading through its gate, and a switched-off one letting its tail ring: modulators and grains move on", [&] (EngineSettings& s)
          {
              auto& shimmer = extended (s, 0, orvel::fx::spaceReverbType);
              shimmer.mode = orvel::fx::shimmerMode;
              shimmer.shimmerCascade = true;
              shimmer.shimmerGate = true;
              shimmer.params[0] = 0.4f;   // DECAY s
              shimmer.params[11] = -60.0f; // MOD: sample and hold
              s.fx.slots[0].mix = 0.5f;
              auto& tail = extended (s, 1, orvel::fx::spaceReverbType);
              tail.mode = orvel::fx::shimmerMode;
              tail.shimmerTails = true;
              tail.params[0] = 0.3f;
              tail.params[9] = -5.0f; // PITCH st
              s.fx.slots[1].enabled = false;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 2), -0.2f);      // DAMPING
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::parameter, 12), 0.4f); // MOD RATE
          } },
        { "a switched-off latent limiter: its dry line still carries the note's end", [&] (EngineSettings& s)
          {
              extended (s, 0, orvel::fx::lookaheadLimiterType);
              s.fx.slots[0].enabled = false;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::parameter, 1), -0.2f);
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::parameter, 0), 0.4f);
          } },
        { "an effect that rests at once, its mix gliding for long", [&] (EngineSettings& s)
          {
              s.fx.slots[0].type = orvel::fx::threeBandEqType;
              s.fx.slots[0].eq.lowGainDb = 12.0f;
              s.fx.slots[0].mix = 0.5f;
              route (s, 0, Src::macro3, 0, 0, Fx::encode (0, Fx::output, 0), 0.3f);
              route (s, 1, Src::lfo3, Src::macro2, 0, Fx::encode (0, Fx::mix, 0), -0.6f);
              // More than ten times the usual smoothing. The effect is at rest at once, so here
              // the glide alone decides how long the sample loop must go on.
              s.modRoutes[1].smoothingSeconds = 0.2f;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig quick, loop;
        loop.engine->prepare (rate, 0);
        for (auto* rig : { &quick, &loop })
        {
            auto& s = rig->settings;
            s.ampEnvelope.releaseSeconds = 0.05f;
            s.fx.slotsMode = true;
            // LFO 3 is global, so its routes are worked out by the engine and it runs on during
            // silence.
            s.lfos[2].scope = 0;
            s.lfos[2].rateHz = 3.0f;
            s.macros[1] = 0.0f; // the via
            // Macro n of the routes is macros[n - 1]: this is macro 3, which the test turns later
            // with setMacro (2, ...).
            s.macros[2] = 0.6f;
            s.macros[4] = 0.3f;
            s.macros[5] = 0.8f;
            // Last, so that a case can override the common settings above.
            c.change (s);
        }

        const auto play = [&] (int samples, const std::vector<Timed>& events = {})
        {
            const auto a = quick.run (samples, events);
            const auto b = loop.run (samples, events);
            EXPECT_FALSE (loop.engine->renderedLastBlockAsSilence());
            EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)), 0);
            return a;
        };
        // Silence until the quick engine has skipped the loop for a while
        // (the effects ring out within seconds, a route's glide within tens).
        const auto ringOut = [&]
        {
            int skippedBlocks = 0;
            // Stops after 20 skipped blocks, at the first failure, or after 4000 blocks, about 43
            // s of sound. The limit ends the test when an effect never comes to rest, and callers
            // then see a count below 20.
            for (int b = 0; b < 4000 && skippedBlocks < 20 && ! ::testing::Test::HasFailure(); ++b)
            {
                play (blockSize);
                skippedBlocks += quick.engine->renderedLastBlockAsSilence() ? 1 : 0;
            }
            return skippedBlocks;
        };
        // Gives the level of a short note. play() inside it has already compared both engines, so
        // this also checks that their hidden states still agree after the silence before it.
        const auto note = [&] (int key) { return peak (play (4096, { { 100, noteOn (key) }, { 2000, noteOff (key) } }).left); };
        // Takes the index counted from 0. It changes only the settings, so both engines see the
        // new value at their next block.
        const auto setMacro = [&] (size_t m, float value)
        {
            for (auto* rig : { &quick, &loop })
                rig->settings.macros[m] = value;
        };

        // The effects are handed over after the first block asks for them.
        play (blockSize);
        // Has to come between two blocks: the first one has asked for the effects, and they play
        // only from the next one on.
        for (auto* rig : { &quick, &loop })
            rig->engine->getFxEffects().service();
        EXPECT_GT (note (57), 0.01f);
        EXPECT_EQ (ringOut(), 20);
        EXPECT_GT (note (64), 0.01f);
        EXPECT_EQ (ringOut(), 20);

        setMacro (2, 0.1f);
        play (blockSize);
        // Macro 3 went from 0.6 to 0.1, so its routes are still gliding and this block had to go
        // through the loop, although nothing sounds.
        EXPECT_FALSE (quick.engine->renderedLastBlockAsSilence());
        EXPECT_EQ (ringOut(), 20);
        EXPECT_GT (note (62), 0.01f);

        // The LFO's route comes to life: its sums move on every sample.
        setMacro (1, 0.5f);
        // With the via open, the LFO moves the sums at each sample. Not one of these blocks may be
        // skipped, however silent the voices are.
        for (int b = 0; b < 20; ++b)
        {
            play (blockSize);
            EXPECT_FALSE (quick.engine->renderedLastBlockAsSilence());
        }
        EXPECT_GT (note (60), 0.01f);

        setMacro (1, 0.0f);
        // Once the via is back at 0 the route glides to rest, and skipping has to start again.
        EXPECT_EQ (ringOut(), 20);
        EXPECT_GT (note (59), 0.01f);
    }
}

// The fixed legacy chain with every effect on rings out to the silent path
// too; the notes after it sound exactly as the loop plays them.
TEST (SynthEngine, SilenceThroughTheLegacyChainMatchesTheSampleLoop)
{
    Rig quick, loop;
    loop.engine->prepare (rate, 0);
    for (auto* rig : { &quick, &loop })
    {
        auto& s = rig->settings;
        s.ampEnvelope.releaseSeconds = 0.05f;
        s.fx.slotsMode = false;
        s.fx.distortion.enabled = true;
        s.fx.distortion.driveDb = 14.0f;
        s.fx.chorus.enabled = true;
        s.fx.chorus.rateHz = 1.1f;
        s.fx.phaser.enabled = true;
        s.fx.phaser.rateHz = 0.7f;
        s.fx.delay.enabled = true;
        s.fx.delay.timeLeftMs = 70.0f;
        s.fx.delay.timeRightMs = 95.0f;
        s.fx.reverb.enabled = true;
        s.fx.reverb.size = 0.2f;
    }

    int skippedBlocks = 0;
    const auto play = [&] (int samples, const std::vector<Timed>& events = {})
    { return playAlike (quick, loop, samples, events, skippedBlocks); };
    for (const int key : { 57, 64 })
    {
        EXPECT_GT (peak (play (4096, { { 100, noteOn (key) }, { 2000, noteOff (key) } }).left), 0.01f);
        // Cleared after the note, so the count covers only the silence that follows it.
        skippedBlocks = 0;
        // The same limits as for the slot rack: 20 skipped blocks, a failure, or 4000 blocks.
        for (int b = 0; b < 4000 && skippedBlocks < 20 && ! ::testing::Test::HasFailure(); ++b)
            play (blockSize);
        EXPECT_EQ (skippedBlocks, 20);
    }
}

// The rack keeps its own copy of the global sums, which the engine refreshes
// only where the routes write: after every block it must hold what the engine
// holds, through a dropped FX route and a rack that comes back from ringing out
// with the sums of an older route table.
TEST (SynthEngine, TheRackHoldsTheGlobalSums)
{
    using Src = orvel::ModSource;
    using Dst = orvel::ModDestination;
    Rig rig;
    auto& s = rig.settings;
    s.fx.slotsMode = true;
    s.fx.slots[0].type = 12;
    s.lfos[0].scope = 0;
    s.lfos[0].rateHz = 5.0f;
    s.lfos[1].scope = 0;
    s.lfos[1].rateHz = 3.0f;
    s.modRoutes[0] = { true, Src::lfo1, Dst::filter1Cutoff, 0.5f };
    s.modRoutes[0].fxTarget = 144; // slot 16 mix
    // The destination 0 leaves only the FX target set on the next line, so this route acts on the
    // rack and not on the voices.
    s.modRoutes[1] = { true, Src::lfo2, 0, 0.6f };
    s.modRoutes[1].fxTarget = 258; // a parameter of slot 2
    s.modRoutes[2] = { true, Src::lfo2, 0, 0.4f };
    s.modRoutes[2].fxTarget = 121; // slot 9 input

    const auto check = [&] (const char* step)
    {
        SCOPED_TRACE (step);
        const auto& held = rig.engine->getActiveFxRack().getModulation();
        const auto& sums = rig.engine->getGlobalModulation();
        // Compares the whole structure byte for byte, so a stale value in a place no route writes
        // to is found as well.
        EXPECT_EQ (std::memcmp (&held, &sums, sizeof held), 0);
        // Returns a copy taken after the last block; later rendering does not change what the
        // caller looks at.
        return sums;
    };

    rig.run (blockSize, { { 0, noteOn (60) } });
    // The target 258 shows up as fxParam[1][1], which is in slot 2 when counted from 1. It must
    // not be zero, or the comparison would only have matched two empty structures.
    EXPECT_NE (check ("routes").fxParam[1][1], 0.0f);

    rig.engine->startFxTail (true);
    // Dropped just as the other rack takes over. The sums must lose this route's value and the
    // rack must not show it.
    s.modRoutes[1] = {};
    rig.run (blockSize);
    EXPECT_EQ (check ("a route dropped, the first rack ringing out").fxParam[1][1], 0.0f);

    // Swaps again, so the first rack returns with the sums it held when the dropped route was
    // still active. They must be brought up to date even where no route writes any more.
    rig.engine->startFxTail (true);
    rig.run (blockSize);
    EXPECT_NE (check ("the first rack back").fxInputDb[8], 0.0f);

    // All routes go back to their defaults, after which the last remaining sums must return to
    // zero too.
    s.modRoutes = {};
    rig.run (blockSize);
    EXPECT_EQ (check ("no routes").fxInputDb[8], 0.0f);
}

TEST (SynthEngine, TransportStartRetriggersOnce)
{
    Rig rig;
    rig.settings.lfos[0].scope = 0;
    rig.settings.lfos[0].retriggerMode = 2;
    rig.settings.lfos[0].rateHz = 3.0f;
    // 2048 samples at 3 Hz are 0.128 of a cycle, well above the 0.05 that is checked.
    rig.run (blockSize * 4);
    ASSERT_GT (rig.engine->getGlobalLfo (0).getPhase(), 0.05);

    rig.engine->setTransport (120.0, 0.0, true);
    EXPECT_EQ (rig.engine->getGlobalLfo (0).getPhase(), 0.0);
    rig.run (blockSize * 4);
    // The transport is already playing, so this is a new position and not a start: the phase stays
    // at about 0.128.
    rig.engine->setTransport (120.0, 2.0, true);
    EXPECT_GT (rig.engine->getGlobalLfo (0).getPhase(), 0.05);

    // Counts as stopped, so the next call with playing set is a start once more and takes the
    // phase back to 0.
    rig.engine->clearTransport();
    EXPECT_FALSE (rig.engine->isTransportPlaying());
    rig.engine->setTransport (120.0, 4.0, true);
    EXPECT_EQ (rig.engine->getGlobalLfo (0).getPhase(), 0.0);
}

TEST (SynthEngine, ResetKeepsSettingsTakesMacrosAndJumpsTheMasterGain)
{
    Rig rig;
    rig.settings.macros[2] = 0.6f;
    // The event changes the engine's live macro to 0.1, while the settings still say 0.6. The
    // reset has to bring back the value from the settings.
    rig.send ({ noteOn (60), controlEvent (NoteEvent::Macro, 0.1f, 1, 2) });
    EXPECT_FLOAT_EQ (rig.engine->getMacros()[2], 0.1f);
    rig.engine->setMasterGain (0.25f);

    rig.engine->reset();
    EXPECT_EQ (rig.engine->getActiveVoiceCount(), 0);
    EXPECT_FLOAT_EQ (rig.engine->getMacros()[2], 0.6f);
    // No block was rendered after setMasterGain(), so the ramp had not moved. The reset jumps to
    // its target.
    EXPECT_EQ (rig.engine->getMasterGainCurrent(), 0.25f);
    EXPECT_EQ (rig.engine->getMasterGainRampRemaining(), 0);
    EXPECT_FALSE (rig.engine->hasRenderedSinceReset());
    // Back at 0, so the first note after a reset gets age 1 again.
    EXPECT_EQ (rig.engine->getNoteCounter(), 0u);
}

TEST (SynthEngine, TheAudioThreadCallsAllocateNothing)
{
    Rig rig;
    rig.engine->setTelemetryEnabled (true);
    rig.settings.fx.delay.enabled = true;
    rig.settings.lfos[0].scope = 0;
    rig.settings.scene.sceneBank = orvel::sceneBankTone;
    rig.settings.scene.sceneAmount = 1.0f;
    auto& route = rig.settings.modRoutes[0];
    route.source = orvel::ModSource::lfo1;
    route.destination = orvel::ModDestination::vectorX;
    route.amount = 0.5f;
    // One block before counting begins, so first-time work is not counted.
    rig.run (blockSize);

    const auto* bank = orvel::WavetableBank::factoryCore().get();
    // Buffers, events and the telemetry copy are made before counting starts. Rig::run() is not
    // used below, because its own vectors would allocate.
    std::vector<float> left (blockSize), right (blockSize);
    std::array<NoteEvent, 4> events;
    EngineTelemetry copy;
    countedAllocations = 0;
    for (int b = 0; b < 40; ++b)
    {
        // Halfway through, polyphony and voice mode change and an effect tail starts, so the rarer
        // paths are measured as well as steady playing.
        if (b == 20)
        {
            rig.settings.polyphony = 2;
            rig.settings.voiceMode = 1;
        }
        // The note-off hits the key that was pressed six blocks earlier. At b = 6 it releases key
        // 60 on channel 1, pressed at b = 0; the channels match because 6 is a multiple of 3.
        events = { noteOn (60 + b % 12, 0.7f, 1 + b % 3), controlEvent (NoteEvent::ModWheel, 0.3f),
                   controlEvent (NoteEvent::Sustain, (float) (b % 2)), noteOff (60 + (b + 6) % 12, 1 + b % 3) };
        // In the middle of the block, so the engine has to stop there and go on with changed
        // voices.
        events[3].sampleOffset = 300;

        // Only engine calls stand between switching the counter on and off, as work done by the
        // test itself would be counted too.
        countAllocations = true;
        rig.engine->setWavetableBanks (bank, nullptr, bank, nullptr);
        rig.engine->setTransport (128.0, b * 0.25, true);
        if (b == 20)
            rig.engine->startFxTail (true);
        rig.engine->applySettings (rig.settings);
        // Alternates, so a new gain ramp starts in each block.
        rig.engine->setMasterGain (b % 2 == 0 ? 0.8f : 1.0f);
        rig.engine->render (left.data(), right.data(), blockSize, events.data(), (int) events.size());
        rig.engine->readTelemetry (copy);
        countAllocations = false;
    }
    countAllocations = true;
    rig.engine->resetFx();
    rig.engine->reset();
    countAllocations = false;

    // An engine that had gone silent would allocate nothing either, so check that it was playing.
    EXPECT_GT (peak (left), 0.0f);
    EXPECT_EQ (countedAllocations.load(), 0);
}

//==============================================================================
bool isDefaultBlock (const EngineTelemetry& t)
{
    // Compares the bytes of the whole block, the sequence number included. A block that was
    // published needs its sequence set to 0 before it can match.
    EngineTelemetry d;
    return std::memcmp (&t, &d, sizeof (d)) == 0;
}

TEST (EngineTelemetry, ReadsTheDefaultBlockWhilePublicationIsOff)
{
    Rig rig;
    rig.seconds (0.1, { { 0, noteOn (60) } });
    const auto t = rig.engine->readTelemetry();
    EXPECT_TRUE (isDefaultBlock (t));
    // Words are read by fixed index, as an integer or as a float. Word 1 is the newest note, -1
    // when there is none, and word 900 is the sequence number.
    EXPECT_EQ (t.getInt (1), -1);
    EXPECT_EQ (t.getFloat (641), 18000.0f);
    EXPECT_EQ (t.getFloat (642), 18000.0f);
    EXPECT_EQ (t.getFloat (753), 0.5f);
    EXPECT_EQ (t.getFloat (754), 0.5f);
    EXPECT_EQ (t.getWord (900), 0u);
    EXPECT_EQ (rig.engine->getTelemetrySequence(), 0u);
}

TEST (EngineTelemetry, FollowsTheNewestVoice)
{
    Rig rig;
    rig.engine->setTelemetryEnabled (true);
    rig.settings.ampEnvelope.attackSeconds = 0.5f;
    rig.send ({ noteOn (60, 0.5f) });

    auto t = rig.engine->readTelemetry();
    EXPECT_EQ (t.getInt (0), 1);
    EXPECT_EQ (t.getInt (1), 60);
    EXPECT_FLOAT_EQ (t.getFloat (2), 0.5f);
    EXPECT_EQ (t.getInt (6), 1); // AMP ENV in attack
    // One block is 10.7 ms of a 500 ms attack, so the progress is about 0.02: above 0 but well
    // below 0.1.
    const float progress = t.getFloat (5);
    EXPECT_GT (progress, 0.0f);
    EXPECT_LT (progress, 0.1f);
    EXPECT_EQ (t.getWord (900), rig.engine->getTelemetrySequence());

    rig.send ({ noteOn (67, 0.9f) });
    t = rig.engine->readTelemetry();
    // Both notes sound, but from here on note, velocity and envelope have to describe the one
    // started last.
    EXPECT_EQ (t.getInt (0), 2);
    EXPECT_EQ (t.getInt (1), 67);
    EXPECT_FLOAT_EQ (t.getFloat (2), 0.9f);
    EXPECT_GT (t.getFloat (5), 0.0f);
}

TEST (EngineTelemetry, SilentEngineShowsItsGlobalLfoAndSettings)
{
    Rig rig;
    rig.engine->setTelemetryEnabled (true);
    rig.settings.lfos[0].scope = 0;
    rig.settings.lfos[0].rateHz = 2.0f;
    rig.settings.osc3.wavetablePosition = 0.25f;
    rig.settings.osc2.coarseSemitones = -7;
    rig.settings.fx.slots[4].distortion.driveDb = 11.0f;
    rig.settings.fx.slots[4].mix = 0.3f;
    rig.run (blockSize);

    const auto t = rig.engine->readTelemetry();
    // No voice is active, so the values below can come only from the engine's own modulators and
    // settings.
    EXPECT_EQ (t.getInt (0), 0);
    EXPECT_EQ (t.getInt (1), -1);
    EXPECT_NEAR (t.getFloat (629), 2.0f, 1e-4f);
    EXPECT_EQ (t.getFloat (635), 0.25f);
    // An integer setting that is published as a float word.
    EXPECT_EQ (t.getFloat (705), -7.0f);
    EXPECT_EQ (t.getFloat (720), 11.0f);
    EXPECT_FLOAT_EQ (t.getFloat (645 + 47), 0.3f); // slot 5 mix row
    EXPECT_NE (t.getFloat (16), 0.0f);              // LFO 1 source value
}

TEST (EngineTelemetry, ScopeShowsTheLast128DecimatedValuesOldestFirst)
{
    Rig rig;
    rig.engine->setTelemetryEnabled (true);
    const auto out = rig.run (blockSize * 4, { { 0, noteOn (69, 1.0f) } });
    const auto t = rig.engine->readTelemetry();

    // 48 kHz: one value per 4 samples, so four blocks fill 512 values.
    for (int j = 0; j < 128; ++j)
    {
        float sum = 0.0f;
        // Four blocks are 2048 samples and the scope shows the last 128 * 4 = 512 of them, so
        // value j covers the samples from 1536 + 4 * j on.
        const size_t start = (size_t) (blockSize * 4 - 512 + 4 * j);
        for (size_t s = start; s < start + 4; ++s)
            sum += (out.left[s] + out.right[s]) * 0.5f;
        // The mono sum is built in the same order of float operations as the published value, as
        // the two must be exactly equal.
        ASSERT_EQ (t.getFloat (772 + j), sum / 4.0f) << "value " << j;
    }

    const float blockPeak = std::max (peak (lastSamples (out.left, blockSize)), peak (lastSamples (out.right, blockSize)));
    // Not an equality, since the published peak may still hold a louder moment from before the
    // last block.
    EXPECT_GE (t.getFloat (3), blockPeak);
}

TEST (EngineTelemetry, ResetPublishesTheDefaultBlockOnlyWhileOn)
{
    Rig rig;
    rig.engine->setTelemetryEnabled (true);
    rig.send ({ noteOn (60) });
    const auto s = rig.engine->getTelemetrySequence();
    // The counter is odd only while a write is going on, so it must be even after the block is
    // done.
    EXPECT_EQ (s % 2, 0u);
    EXPECT_GT (s, 0u);

    rig.engine->reset();
    // A publication adds 2, one on entering and one on leaving, so the reset has published exactly
    // once.
    EXPECT_EQ (rig.engine->getTelemetrySequence(), s + 2);
    auto t = rig.engine->readTelemetry();
    // The reader puts in the counter it read under. Cleared here, because the default block holds
    // 0.
    t.sequence = 0;
    EXPECT_TRUE (isDefaultBlock (t));

    rig.engine->setTelemetryEnabled (false);
    rig.engine->reset();
    // Unchanged: with telemetry off a reset publishes nothing.
    EXPECT_EQ (rig.engine->getTelemetrySequence(), s + 2);
}

TEST (PublishedTelemetry, ReaderRejectsNothingPublishedAndWritesInProgress)
{
    orvel::PublishedTelemetry published;
    EngineTelemetry block, copy;
    block.activeVoiceCount = 3;
    block.note = 64;
    block.sequence = 77;

    // Spoiled beforehand, to show that a failed read fills the copy with defaults and does not
    // leave old contents in it.
    copy.note = 5;
    EXPECT_FALSE (published.read (copy)); // counter 0: nothing yet
    EXPECT_TRUE (isDefaultBlock (copy));

    published.beginWrite();
    EXPECT_EQ (published.getSequence(), 1u); // odd while inside
    // The words are already in place, but the counter is still odd, so the reader has to refuse
    // them.
    published.writeWords (block);
    EXPECT_FALSE (published.read (copy));
    EXPECT_TRUE (isDefaultBlock (copy));
    published.endWrite();
    EXPECT_EQ (published.getSequence(), 2u);

    ASSERT_TRUE (published.read (copy));
    EXPECT_EQ (copy.activeVoiceCount, 3);
    EXPECT_EQ (copy.note, 64);
    EXPECT_EQ (copy.sequence, 2u); // the counter it was read under, not the writer's word

    // Does the whole sequence of begin, write and end in one call, which moves the counter from 2
    // to 4.
    published.publish (block);
    ASSERT_TRUE (published.read (copy));
    EXPECT_EQ (copy.sequence, 4u);
}

TEST (PublishedTelemetry, ConcurrentReadersSeeWholeBlocksOrTheDefault)
{
    orvel::PublishedTelemetry published;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        EngineTelemetry block;
        for (uint32_t generation = 1; generation <= 20000; ++generation)
        {
            // Fills every word but the last with the same number, so a mixture of two blocks shows
            // up as unequal words. The last word is the sequence, which the reader replaces.
            for (int w = 0; w < EngineTelemetry::wordCount - 1; ++w)
                block.setWord (w, generation);
            published.publish (block);
        }
        done = true;
    });

    int whole = 0, rejected = 0, torn = 0;
    EngineTelemetry copy;
    while (! done.load())
    {
        if (published.read (copy))
        {
            const auto generation = copy.getWord (0);
            // Each publication adds 2 to the counter, so block number g must be read under the
            // counter 2 * g.
            bool same = copy.sequence == 2 * generation;
            for (int w = 1; w < EngineTelemetry::wordCount - 1; ++w)
                same = same && copy.getWord (w) == generation;
            torn += same ? 0 : 1;
            ++whole;
        }
        else
        {
            // A refused read must hand out the default block; anything else would be a
            // half-written one and counts as torn.
            torn += isDefaultBlock (copy) ? 0 : 1;
            ++rejected;
        }
    }
    writer.join();

    EXPECT_EQ (torn, 0);

    // After the join nobody is writing, so this read has to succeed and show the last block.
    ASSERT_TRUE (published.read (copy));
    EXPECT_EQ (copy.getWord (0), 20000u);
    EXPECT_GT (whole + rejected, 0);
}

TEST (EngineTelemetry, EditorThreadReadsWhileTheAudioThreadRenders)
{
    Rig rig;
    rig.engine->setTelemetryEnabled (true);
    std::atomic<bool> done { false };

    // Once this thread runs, it alone drives the Rig. The main thread only calls the two reading
    // functions below until the join.
    std::thread audio ([&]
    {
        rig.send ({ noteOn (60), noteOn (64) });
        rig.seconds (0.5, { { 5000, noteOff (60) }, { 9000, noteOn (72) } });
        done = true;
    });

    EngineTelemetry copy;
    int insane = 0;
    while (! done.load())
    {
        rig.engine->readTelemetry (copy);
        // The sequence is 0 when the read gave the default block, which has no note and would fail
        // the checks below without anything being wrong.
        if (copy.sequence != 0)
        {
            // Notes 60 and 64 start together and 72 joins later, possibly before 60 has faded, so
            // there are one to three voices and the newest note is one of these keys.
            const bool sane = copy.sequence % 2 == 0 && copy.activeVoiceCount >= 1 && copy.activeVoiceCount <= 3
                              && (copy.note == 60 || copy.note == 64 || copy.note == 72);
            insane += sane ? 0 : 1;
        }
        insane += std::isfinite (rig.engine->getFinishGainMatchDb()) ? 0 : 1;
    }
    audio.join();
    // Checked after the join; the loop itself only counts, so a fault there is reported once and
    // not for thousands of reads.
    EXPECT_EQ (insane, 0);
}
} // namespace
