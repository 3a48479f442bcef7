#include "engine/Lfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using orvel::Lfo;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

Lfo makeLfo (int shape, float rateHz, double sampleRate = 48000.0)
{
    Lfo lfo;
    lfo.prepare (sampleRate);
    lfo.setShape (shape);
    lfo.setRateHz (rateHz);
    lfo.reset();
    return lfo;
}

std::vector<float> take (Lfo& lfo, int samples)
{
    std::vector<float> values;

    for (int i = 0; i < samples; ++i)
        values.push_back (lfo.process());

    return values;
}

double circularDistance (double a, double b)
{
    const auto d = std::abs (a - b);
    return std::min (d, 1.0 - d);
}

// The generator as the sound designer knows it: xorshift32 (13, 17, 5), mapped
// from its low 24 bits to -1..1.
uint32_t xorshift (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

float mapped (uint32_t x)
{
    return (float) ((double) (x & 0xFFFFFFu) / 16777215.0 * 2.0 - 1.0);
}

TEST (Lfo, RatesAndTempoSyncGiveExactPeriods)
{
    const struct
    {
        bool sync;
        float rate;
        float beats;
        double tempo;
        double sampleRate;
        double hz;
        int64_t period;
    } cases[] {
        { false, 1.0f, 1.0f, 120.0, 48000.0, 1.0, 48000 },
        { false, 40.0f, 1.0f, 120.0, 48000.0, 40.0, 1200 },
        { false, 0.5f, 1.0f, 120.0, 96000.0, 0.5, 192000 },
        { false, 100.0f, 1.0f, 120.0, 48000.0, 40.0, 1200 },   // limited to 40 Hz
        { false, 0.001f, 1.0f, 120.0, 1000.0, 0.01, 100000 },  // limited to 0.01 Hz
        { false, nan, 1.0f, 120.0, 48000.0, 1.0, 48000 },      // ignored: the default 1 Hz
        { true, 5.0f, 1.0f, 120.0, 48000.0, 2.0, 24000 },      // one beat at 120 bpm
        { true, 5.0f, 4.0f, 90.0, 48000.0, 0.375, 128000 },    // one bar at 90 bpm
        { true, 5.0f, 96.0f, 20.0, 1000.0, 20.0 / 60.0 / 96.0, 288000 },
        { true, 5.0f, 1.0f / 24.0f, 400.0, 48000.0, 160.0, 300 },
        { true, 5.0f, 0.001f, 120.0, 48000.0, 48.0, 1000 },   // shortest length 1/24 beat
        { true, 5.0f, 500.0f, 240.0, 1000.0, 240.0 / 60.0 / 96.0, 24000 },
        { true, 5.0f, 1.0f, 1000.0, 48000.0, 400.0 / 60.0, 7200 }, // tempo limited to 400
        { true, 5.0f, 1.0f, 5.0, 48000.0, 20.0 / 60.0, 144000 },   // and to 20
        { true, 5.0f, 1.0f, (double) nan, 48000.0, 2.0, 24000 },   // no tempo: 120 bpm
        { true, 5.0f, 1.0f, (double) inf, 48000.0, 2.0, 24000 },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.prepare (c.sampleRate);
        lfo.setTempo (300.0);
        lfo.setRateHz (c.rate);
        lfo.setTempoSync (c.sync);
        lfo.setSyncBeats (c.beats);
        lfo.setTempo (c.tempo);
        lfo.setStartPhase (0.3);
        lfo.reset();

        EXPECT_NEAR (lfo.getRateHz(), c.hz, c.hz * 1.0e-6) << "rate " << c.rate << " tempo " << c.tempo;

        for (int64_t i = 0; i < c.period; ++i)
            lfo.process();

        EXPECT_LT (circularDistance (lfo.getPhase(), 0.3), 1.0e-7) << "rate " << c.rate << " tempo " << c.tempo;
    }
}

TEST (Lfo, SineCrossesZeroAtItsRate)
{
    // What a listener would hear as the LFO's speed: 5 rising crossings per second.
    auto lfo = makeLfo (Lfo::sine, 5.0f);
    lfo.setStartPhase (0.1);
    lfo.reset();
    const auto values = take (lfo, 96000);
    int rising = 0;

    for (size_t i = 1; i < values.size(); ++i)
        rising += values[i - 1] < 0.0f && values[i] >= 0.0f ? 1 : 0;

    EXPECT_EQ (rising, 10);
}

TEST (Lfo, EachShapeAtGivenPhases)
{
    const struct
    {
        int shape;
        double phase;
        int polarity;
        float expected;
    } cases[] {
        { Lfo::sine, 0.0, 0, 0.0f },         { Lfo::sine, 0.25, 0, 1.0f },
        { Lfo::sine, 0.75, 0, -1.0f },       { Lfo::sine, 0.0, 1, 0.5f },
        { Lfo::sine, 0.25, 1, 1.0f },        { Lfo::triangle, 0.0, 0, -1.0f },
        { Lfo::triangle, 0.25, 0, 0.0f },    { Lfo::triangle, 0.5, 0, 1.0f },
        { Lfo::triangle, 0.875, 0, -0.5f },  { Lfo::triangle, 0.0, 1, 0.0f },
        { Lfo::sawUp, 0.0, 0, -1.0f },       { Lfo::sawUp, 0.25, 0, -0.5f },
        { Lfo::sawUp, 0.75, 1, 0.75f },      { Lfo::square, 0.0, 0, 1.0f },
        { Lfo::square, 0.4999, 0, 1.0f },    { Lfo::square, 0.5, 0, -1.0f },
        { Lfo::square, 0.5, 1, 0.0f },       { Lfo::sawDown, 0.0, 0, 1.0f },
        { Lfo::sawDown, 0.75, 0, -0.5f },    { Lfo::sawDown, 0.5, 1, 0.5f },
        { Lfo::sampleAndHold, 0.3, 0, 0.8947938f }, { Lfo::sampleAndHold, 0.3, 1, 0.9473969f },
        { 9, 0.25, 0, 0.8947938f },          { -3, 0.25, 0, 1.0f }, // shape limited to 5 and 0
        { Lfo::sawUp, 0.5, 4, 0.5f },        // polarity limited to 1
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (c.shape, 1.0f);
        lfo.setStartPhase (c.phase);
        lfo.setPolarity (c.polarity);
        lfo.reset();
        EXPECT_NEAR (lfo.process(), c.expected, 1.0e-6f) << "shape " << c.shape << " phase " << c.phase;
    }
}

TEST (Lfo, StartPhaseIsItsFractionAndWaitsForARestart)
{
    const struct
    {
        double given;
        double stored;
    } cases[] { { 1.25, 0.25 }, { -0.25, 0.75 }, { 3.0, 0.0 }, { -1.0e-20, 0.0 }, { 0.999, 0.999 } };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (Lfo::sawUp, 1.0f);
        lfo.setStartPhase (c.given);
        lfo.reset();
        EXPECT_NEAR (lfo.getPhase(), c.stored, 1.0e-12) << c.given;
    }

    auto lfo = makeLfo (Lfo::sawUp, 1.0f);
    lfo.setStartPhase (0.5);
    lfo.setStartPhase ((double) nan);
    lfo.reset();
    EXPECT_EQ (lfo.getPhase(), 0.5);

    take (lfo, 4800);
    const auto running = lfo.getPhase();
    lfo.setStartPhase (0.0);
    EXPECT_EQ (lfo.getPhase(), running);
    lfo.noteRetrigger();
    EXPECT_EQ (lfo.getPhase(), 0.0);
}

TEST (Lfo, RateModulationIsLimited)
{
    const struct
    {
        float rate;
        float octaves;
        double hz;
    } cases[] {
        { 1.0f, 1.0f, 2.0 },      { 1.0f, -1.0f, 0.5 },   { 20.0f, 4.0f, 160.0 },
        { 40.0f, 4.0f, 160.0 },   { 30.0f, 2.0f, 120.0 }, { 0.01f, -4.0f, 0.001 },
        { 0.02f, -3.0f, 0.0025 }, { 1.0f, 9.0f, 16.0 },   // offset limited to 4 octaves
        { 1.0f, -9.0f, 0.0625 },  { 3.0f, nan, 3.0 },     { 3.0f, inf, 3.0 },
        { 3.0f, 0.0f, 3.0 },
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (Lfo::sine, c.rate);
        lfo.setRateModulation (2.5f);
        lfo.setRateModulation (c.octaves);
        EXPECT_NEAR (lfo.getRateHz(), c.hz, c.hz * 1.0e-6) << c.rate << " Hz + " << c.octaves;
    }

    // Tempo-synced rates are modulated too; a reset drops the modulation.
    auto lfo = makeLfo (Lfo::sine, 1.0f);
    lfo.setTempoSync (true);
    lfo.setTempo (120.0);
    lfo.setRateModulation (1.0f);
    EXPECT_NEAR (lfo.getRateHz(), 4.0, 1.0e-9);
    lfo.reset();
    EXPECT_NEAR (lfo.getRateHz(), 2.0, 1.0e-9);
}

TEST (Lfo, PhaseModulationShiftsTheWaveAndIsLimited)
{
    const struct
    {
        int shape;
        double start;
        float offset;
        float expected;
    } cases[] {
        { Lfo::sine, 0.0, 0.25f, 1.0f },   { Lfo::sine, 0.0, -0.25f, -1.0f },
        { Lfo::sawUp, 0.75, 0.5f, -0.5f }, // carried over 1 to 0.25
        { Lfo::sawUp, 0.25, -0.5f, 0.5f }, // back under 0 to 0.75
        { Lfo::sawUp, 0.25, 3.0f, -0.5f }, // limited to one cycle
        { Lfo::sawUp, 0.25, nan, -0.5f },  // counts as 0
        { Lfo::square, 0.25, 0.3f, -1.0f },
    };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (c.shape, 1.0f);
        lfo.setStartPhase (c.start);
        lfo.reset();
        lfo.setPhaseModulation (0.1f);
        lfo.setPhaseModulation (c.offset);
        EXPECT_NEAR (lfo.process(), c.expected, 1.0e-6f) << "shape " << c.shape << " offset " << c.offset;
    }

    auto lfo = makeLfo (Lfo::sawUp, 1.0f);
    lfo.setPhaseModulation (0.5f);
    lfo.reset();
    EXPECT_NEAR (lfo.process(), -1.0f, 1.0e-6f);
}

TEST (Lfo, DelayHoldsZeroThenFadesInFromTheStartPhase)
{
    // A square that stays high for 50 s shows the fade ramp itself.
    auto lfo = makeLfo (Lfo::square, 0.01f);
    lfo.setDelay (0.5f);
    lfo.setFadeIn (0.25f);
    lfo.reset();

    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (lfo.process(), 0.0f) << i;

    EXPECT_EQ (lfo.getPhase(), 0.0); // frozen during the delay

    for (int k = 0; k <= 12000; ++k)
        ASSERT_NEAR (lfo.process(), (float) k / 12000.0f, 1.0e-6f) << k;

    EXPECT_EQ (lfo.process(), 1.0f);

    // A restart runs the delay and the fade again.
    lfo.setRetriggerMode (Lfo::onNote);
    lfo.noteRetrigger();
    EXPECT_EQ (take (lfo, 24000).back(), 0.0f);
    EXPECT_EQ (lfo.process(), 0.0f);
    EXPECT_NEAR (lfo.process(), 1.0f / 12000.0f, 1.0e-7f);

    // Without a fade the first value after the delay is the wave at the start phase.
    lfo = makeLfo (Lfo::triangle, 1.0f);
    lfo.setDelay (0.001f);
    lfo.setDelay (nan); // ignored
    lfo.reset();
    EXPECT_EQ (take (lfo, 48).back(), 0.0f);
    EXPECT_EQ (lfo.process(), -1.0f);

    // Unipolar output is faded as a whole; times are limited to 10 s.
    lfo = makeLfo (Lfo::sawUp, 0.01f, 100.0);
    lfo.setPolarity (1);
    lfo.setDelay (20.0f);
    lfo.setFadeIn (30.0f);
    lfo.reset();
    const auto values = take (lfo, 2600);
    EXPECT_EQ (values[999], 0.0f);
    EXPECT_EQ (values[1000], 0.0f);
    EXPECT_NEAR (values[1500], 0.05f * 0.5f, 1.0e-6f); // phase 0.05, half faded in
    EXPECT_NEAR (values[2500], 0.15f, 1.0e-6f);
}

TEST (Lfo, SlewSmoothsTheOutputExponentially)
{
    auto lfo = makeLfo (Lfo::square, 0.01f);
    lfo.setSlew (0.1f);
    lfo.reset();
    const auto k = 1.0 - std::exp (-1.0 / 4800.0);
    const auto values = take (lfo, 9600);
    EXPECT_NEAR (values[0], k, 1.0e-7);
    EXPECT_NEAR (values[4799], 1.0 - std::exp (-1.0), 1.0e-4); // one time constant
    EXPECT_NEAR (values[9599], 1.0 - std::exp (-2.0), 1.0e-4);

    for (size_t i = 1; i < values.size(); ++i)
        ASSERT_GT (values[i], values[i - 1]);

    // A slew beyond 0.1 s is limited to it.
    auto longest = makeLfo (Lfo::square, 0.01f);
    longest.setSlew (5.0f);
    longest.reset();
    EXPECT_EQ (take (longest, 9600), values);

    // At or below 0.000001 s the slew is off.
    auto off = makeLfo (Lfo::square, 0.01f);
    off.setSlew (0.0000005f);
    off.reset();
    EXPECT_EQ (off.process(), 1.0f);

    // A delay longer than the time already run puts the LFO back into it: a
    // slewed output then settles towards 0 instead of jumping.
    const auto before = lfo.getOutput();
    const auto phase = lfo.getPhase();
    lfo.setDelay (1.0f);
    EXPECT_NEAR (lfo.process(), before * (1.0 - k), 1.0e-6);
    EXPECT_EQ (lfo.getPhase(), phase);

    // Settling through a 10 s delay never passes through subnormal values.
    lfo.setDelay (10.0f);

    for (int i = 0; i < 470000; ++i)
        ASSERT_NE (std::fpclassify (lfo.process()), FP_SUBNORMAL) << i;

    EXPECT_EQ (lfo.getOutput(), 0.0f);
}

TEST (Lfo, SampleAndHoldIsDeterministicForItsSeed)
{
    // 40 Hz at 320 Hz: exactly 8 samples per cycle.
    auto lfo = makeLfo (Lfo::sampleAndHold, 40.0f, 320.0);
    const auto values = take (lfo, 64);

    std::vector<float> expected;
    uint32_t state = 0x28f2889au;
    auto held = mapped (state);
    EXPECT_NEAR (held, 0.8947938f, 1.0e-7f);

    for (int cycle = 0; cycle < 8; ++cycle)
    {
        for (int i = 0; i < 8; ++i)
            expected.push_back (held);

        state = xorshift (state);
        held = mapped (state);
    }

    EXPECT_EQ (values, expected);

    // Another instance and a reset give the same sequence again.
    auto other = makeLfo (Lfo::sampleAndHold, 40.0f, 320.0);
    EXPECT_EQ (take (other, 64), values);
    lfo.reset();
    EXPECT_EQ (take (lfo, 64), values);

    // A phase offset of half a cycle shows each value half a cycle early, or late.
    auto early = makeLfo (Lfo::sampleAndHold, 40.0f, 320.0);
    early.setPhaseModulation (0.5f);
    const auto shiftedEarly = take (early, 60);

    for (size_t i = 0; i < shiftedEarly.size(); ++i)
        ASSERT_EQ (shiftedEarly[i], values[i + 4]) << i;

    auto late = makeLfo (Lfo::sampleAndHold, 40.0f, 320.0);
    late.setPhaseModulation (-0.5f);
    const auto shiftedLate = take (late, 64);

    for (size_t i = 4; i < shiftedLate.size(); ++i)
        ASSERT_EQ (shiftedLate[i], values[i - 4]) << i;

    // Before the first cycle the late copy shows the value held before the seed.
    EXPECT_EQ (xorshift (Lfo::previousRandom (0x28f2889au)), 0x28f2889au);
    EXPECT_EQ (shiftedLate[0], mapped (Lfo::previousRandom (0x28f2889au)));
}

TEST (Lfo, GeneratorStepCanBeUndone)
{
    uint32_t x = 1;

    for (int i = 0; i < 10000; ++i)
    {
        x = xorshift (x) ^ (uint32_t) i * 2654435761u;

        if (x == 0)
            continue;

        ASSERT_EQ (Lfo::previousRandom (Lfo::nextRandom (x)), x);
        ASSERT_EQ (Lfo::nextRandom (Lfo::previousRandom (x)), x);
    }
}

TEST (Lfo, AdvancedValueResolvesToWhatProcessWouldGive)
{
    // Everything that shapes the value at once: sample and hold, a phase offset,
    // unipolar output, a delay and a fade.
    auto configure = [] (Lfo& lfo)
    {
        lfo.prepare (1000.0);
        lfo.setShape (Lfo::sampleAndHold);
        lfo.setRateHz (37.0f);
        lfo.setPolarity (1);
        lfo.setDelay (0.01f);
        lfo.setFadeIn (0.05f);
        lfo.reset();
        lfo.setPhaseModulation (0.3f);
    };

    Lfo computed;
    Lfo advanced;
    configure (computed);
    configure (advanced);

    for (int i = 0; i < 500; ++i)
    {
        const auto v = computed.process();
        advanced.advance();

        if (i % 7 == 0) // only sometimes read, as a voice would
        {
            advanced.resolvePending();
            ASSERT_EQ (advanced.getOutput(), v) << i;
            ASSERT_FALSE (advanced.isPending());
        }
    }

    // A setter that changes the value resolves the pending sample first.
    const auto last = computed.process();
    advanced.advance();
    advanced.setShape (Lfo::triangle);
    EXPECT_EQ (advanced.getOutput(), last);

    computed.setShape (Lfo::triangle);
    computed.process();
    advanced.advance();
    const auto before = computed.process();
    advanced.advance();
    advanced.setPhaseModulation (-0.2f);
    EXPECT_EQ (advanced.getOutput(), before);

    // With slew every sample counts, so advance computes.
    Lfo slewed;
    configure (slewed);
    slewed.setSlew (0.01f);
    Lfo reference = slewed;

    for (int i = 0; i < 200; ++i)
    {
        slewed.advance();
        EXPECT_EQ (slewed.getOutput(), reference.process());
    }
}

TEST (Lfo, RetriggerModesChooseWhichEventRestarts)
{
    const struct
    {
        int mode;
        bool onNote;
        bool onTransport;
    } cases[] { { 0, false, false }, { 1, true, false }, { 2, false, true }, { 7, false, true }, { -1, false, false } };

    for (const auto& c : cases)
    {
        auto lfo = makeLfo (Lfo::sampleAndHold, 10.0f, 100.0);
        lfo.setStartPhase (0.25);
        lfo.setRetriggerMode (c.mode);
        lfo.reset();
        take (lfo, 37);

        auto note = lfo;
        note.noteRetrigger();
        EXPECT_EQ (note.getPhase() == 0.25, c.onNote) << c.mode;
        EXPECT_EQ (note.getOutput() == 0.0f, c.onNote) << c.mode;

        auto transport = lfo;
        transport.transportRetrigger();
        EXPECT_EQ (transport.getPhase() == 0.25, c.onTransport) << c.mode;
    }
}

TEST (Lfo, SampleRateIsLimited)
{
    const struct
    {
        double given;
        double stored;
    } cases[] { { 48000.0, 48000.0 }, { 0.0, 1.0 },       { -10.0, 1.0 },
                { 1.0e9, 768000.0 }, { (double) nan, 44100.0 }, { (double) inf, 44100.0 } };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.prepare (c.given);
        EXPECT_EQ (lfo.getSampleRate(), c.stored) << c.given;
        EXPECT_NEAR (lfo.getRateHz(), 1.0, 1.0e-9) << c.given;
    }

    // A fresh LFO runs free at 1 Hz with no delay, fade or slew.
    Lfo fresh;
    fresh.prepare (512.0);
    fresh.setShape (Lfo::sawUp);
    fresh.reset();
    EXPECT_EQ (fresh.process(), -1.0f);
    EXPECT_NEAR (fresh.process(), -1.0f + 2.0f / 512.0f, 1.0e-6f);
}
} // namespace

// Many samples advanced at once keep the LFO exactly where single advances
// would: through the delay, with and without slew, for a value read afterwards.
TEST (Lfo, AdvancingAStretchEqualsSingleAdvances)
{
    for (const float slew : { 0.0f, 0.004f })
        for (const int stretch : { 1, 3, 32, 200 })
        {
            SCOPED_TRACE (stretch);
            auto single = makeLfo (Lfo::sampleAndHold, 53.0f, 8000.0);
            single.setDelay (0.01f);
            single.setFadeIn (0.02f);
            single.setSlew (slew);
            single.reset();
            auto stretched = single;
            for (int i = 0; i < 3000; i += stretch)
            {
                for (int s = 0; s < stretch; ++s)
                    single.advance();
                stretched.advance (stretch);
                single.resolvePending();
                stretched.resolvePending();
                ASSERT_EQ (stretched.getOutput(), single.getOutput()) << i;
                ASSERT_EQ (stretched.getPhase(), single.getPhase()) << i;
            }
            ASSERT_EQ (stretched.process(), single.process());
        }
}

// LFOs advanced together land exactly where each one's single advances would,
// whatever mix of shapes, delays, fades and slews the group holds (five LFOs: more
// than take the shared loop).
TEST (Lfo, AdvancingTogetherEqualsAdvancingEachAlone)
{
    const auto group = []
    {
        std::array<Lfo, 5> lfos { makeLfo (Lfo::sine, 3.0f), makeLfo (Lfo::sawUp, 211.0f), makeLfo (Lfo::sampleAndHold, 53.0f),
                                  makeLfo (Lfo::sine, 7000.0f), makeLfo (Lfo::sawUp, 0.5f) };
        lfos[1].setDelay (0.004f);
        lfos[1].setFadeIn (0.05f);
        lfos[3].setSlew (0.004f);
        for (auto& lfo : lfos)
            lfo.reset();
        return lfos;
    };
    for (const int stretch : { 1, 2, 63 })
    {
        SCOPED_TRACE (stretch);
        auto alone = group();
        auto together = group();
        std::array<Lfo*, 5> pointers {};
        for (size_t k = 0; k < pointers.size(); ++k)
            pointers[k] = &together[k];
        for (int i = 0; i < 4000; i += stretch)
        {
            for (auto& lfo : alone)
                for (int step = 0; step < stretch; ++step)
                    lfo.advance();
            Lfo::advanceTogether (pointers.data(), (int) pointers.size(), stretch);
            for (size_t k = 0; k < alone.size(); ++k)
            {
                alone[k].resolvePending();
                together[k].resolvePending();
                ASSERT_EQ (together[k].getPhase(), alone[k].getPhase()) << "LFO " << k << " at " << i;
                ASSERT_EQ (together[k].getOutput(), alone[k].getOutput()) << "LFO " << k << " at " << i;
            }
        }
    }
}
