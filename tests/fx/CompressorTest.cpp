#include "fx/Compressor.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using orvel::fx::Compressor;
using orvel::fx::CompressorSettings;
using orvel::fx::Limiter;
using orvel::fx::LimiterSettings;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

float gainOf (double db)
{
    return (float) std::pow (10.0, db / 20.0);
}

double dbOf (double gain)
{
    return 20.0 * std::log10 (gain);
}

CompressorSettings compressorSettings (float thresholdDb, float ratio, float kneeDb, float makeupDb = 0.0f,
                                       float attackMs = 10.0f, float releaseMs = 120.0f)
{
    CompressorSettings s;
    s.enabled = true; // a slot forces it on
    s.thresholdDb = thresholdDb;
    s.ratio = ratio;
    s.kneeDb = kneeDb;
    s.makeupDb = makeupDb;
    s.attackMs = attackMs;
    s.releaseMs = releaseMs;
    return s;
}

LimiterSettings limiterSettings (float ceilingDb, float thresholdDb, float kneeDb, float releaseMs = 80.0f)
{
    LimiterSettings s;
    s.enabled = true;
    s.ceilingDb = ceilingDb;
    s.thresholdDb = thresholdDb;
    s.kneeDb = kneeDb;
    s.releaseMs = releaseMs;
    return s;
}

template <typename Processor, typename Settings>
Processor make (const Settings& s)
{
    Processor p;
    p.prepare (rate);
    p.configure (s);
    p.reset();
    return p;
}

// Runs `count` samples of a constant level on both channels; returns the last
// left output.
template <typename Processor>
float runConstant (Processor& p, float value, int count)
{
    auto l = value;
    for (int i = 0; i < count; ++i)
    {
        l = value;
        auto r = value;
        p.process (l, r);
    }
    return l;
}

//==============================================================================
// The static curve, reached by holding a level until the gain has settled:
// hard knee, the soft knee's quadratic bend and both of its ends, ratio 1 and
// makeup on top of the reduction.
TEST (Compressor, SettledGainFollowsTheStaticCurve)
{
    struct Case
    {
        float threshold, ratio, knee, makeup, levelDb;
        double expectedChange;
    };

    const Case cases[] = {
        { -20.0f, 4.0f, 0.0f, 0.0f, 0.0f, -15.0 }, // the worked example
        { -20.0f, 4.0f, 0.0f, 0.0f, -20.5f, 0.0 },
        { -20.0f, 4.0f, 0.0f, 0.0f, -10.0f, -7.5 },
        { -20.0f, 4.0f, 12.0f, 0.0f, -26.5f, 0.0 },   // below the knee
        { -20.0f, 4.0f, 12.0f, 0.0f, -20.0f, -1.125 }, // 6^2 x 0.75 / 24
        { -20.0f, 4.0f, 12.0f, 0.0f, -14.5f, -4.1328125 },
        { -20.0f, 4.0f, 12.0f, 0.0f, -14.0f, -4.5 },   // top of the knee meets the line
        { -20.0f, 4.0f, 12.0f, 0.0f, 0.0f, -15.0 },
        { -40.0f, 20.0f, 0.0f, 0.0f, 0.0f, -38.0 },
        { -18.0f, 1.0f, 6.0f, 0.0f, 0.0f, 0.0 },       // ratio 1: no change
        { -20.0f, 4.0f, 0.0f, 6.0f, 0.0f, -15.0 },
        { -60.0f, 1.0f, 0.0f, -12.0f, -6.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " knee " << c.knee
                                         << " makeup " << c.makeup << " level " << c.levelDb);
        auto comp = make<Compressor> (compressorSettings (c.threshold, c.ratio, c.knee, c.makeup));
        const auto in = gainOf (c.levelDb);
        const auto out = runConstant (comp, in, (int) rate * 2);

        EXPECT_NEAR (comp.getGainStateDb(), c.expectedChange, 0.005);
        EXPECT_NEAR (dbOf (out / in), c.expectedChange + c.makeup, 0.005);
    }
}

// A step from silence to 0 dB and back down below the threshold: the gain
// moves as a one-pole with the attack time on the way down and the release time
// on the way up, so after one time constant 63 % of the way is done. The first
// sample of the step passes almost untouched.
TEST (Compressor, AttackAndReleaseTimesOnAStep)
{
    struct Case
    {
        float attackMs, releaseMs;
    };

    for (const auto& c : { Case { 10.0f, 120.0f }, Case { 0.1f, 10.0f }, Case { 100.0f, 2000.0f }, Case { 1.0f, 500.0f } })
    {
        SCOPED_TRACE (testing::Message() << "attack " << c.attackMs << " release " << c.releaseMs);
        auto comp = make<Compressor> (compressorSettings (-20.0f, 4.0f, 0.0f, 0.0f, c.attackMs, c.releaseMs));

        const auto firstSample = runConstant (comp, 1.0f, 1);
        EXPECT_NEAR (dbOf (firstSample), -15.0 * (1.0 - std::exp (-1.0 / (c.attackMs * 0.001 * rate))), 0.005);

        const auto attackSamples = std::max (1, (int) std::lround (c.attackMs * 0.001 * rate));
        runConstant (comp, 1.0f, attackSamples - 1);
        const auto attackExpected = -15.0 * (1.0 - std::exp (-attackSamples / (c.attackMs * 0.001 * rate)));
        EXPECT_NEAR (comp.getGainStateDb(), attackExpected, 0.02);

        runConstant (comp, 1.0f, attackSamples * 12);
        const auto settled = comp.getGainStateDb();
        EXPECT_NEAR (settled, -15.0, 0.01);

        // -40 dB is below the threshold: the curve asks for no change.
        const auto releaseSamples = (int) std::lround (c.releaseMs * 0.001 * rate);
        const auto out = runConstant (comp, 0.01f, releaseSamples);
        const auto releaseExpected = settled * std::exp (-releaseSamples / (c.releaseMs * 0.001 * rate));
        EXPECT_NEAR (comp.getGainStateDb(), releaseExpected, 0.02);
        EXPECT_NEAR (dbOf (out / 0.01), releaseExpected, 0.02);
    }
}

// Ratio 1 and no makeup, or switched off: the signal passes bit for bit.
TEST (Compressor, RatioOneOrDisabledIsIdentity)
{
    auto off = compressorSettings (-60.0f, 20.0f, 0.0f, 12.0f, 0.1f);
    off.enabled = false;

    for (const auto& s : { compressorSettings (-60.0f, 1.0f, 24.0f, 0.0f, 0.1f), off })
    {
        auto comp = make<Compressor> (s);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-2.0f, 2.0f);

        for (int i = 0; i < 20000; ++i)
        {
            const auto inL = noise (random);
            const auto inR = noise (random) * 0.1f;
            auto l = inL;
            auto r = inR;
            comp.process (l, r);
            ASSERT_EQ (l, inL) << "sample " << i;
            ASSERT_EQ (r, inR) << "sample " << i;
        }
    }
}

// Both channels get the same gain, taken from the louder one.
TEST (Compressor, ChannelsAreLinked)
{
    auto comp = make<Compressor> (compressorSettings (-20.0f, 4.0f, 0.0f));
    float l = 0.0f, r = 0.0f;

    for (int i = 0; i < (int) rate; ++i)
    {
        l = 1.0f;
        r = 0.01f;
        comp.process (l, r);
    }

    EXPECT_NEAR (dbOf (l), -15.0, 0.01);
    EXPECT_NEAR (dbOf (r / 0.01f), -15.0, 0.01);
}

//==============================================================================
// No sample leaves above the ceiling, whatever the transients: full-scale
// spikes, +20 dB noise bursts and a loud sine, over ceilings, drive, knees and
// release times. The limiter still uses its headroom (not silent).
TEST (Limiter, NoSampleAboveTheCeilingOnLoudTransients)
{
    struct Case
    {
        float ceiling, threshold, knee, release;
    };

    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 10.0f },   { -0.3f, -3.0f, 0.5f, 80.0f }, { -1.0f, -1.0f, 0.0f, 80.0f },
        { -6.0f, -20.0f, 6.0f, 2000.0f }, { -12.0f, -36.0f, 6.0f, 10.0f }, { 0.0f, -12.0f, 3.0f, 300.0f },
    };

    std::vector<float> left, right;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-10.0f, 10.0f);

    for (int i = 0; i < (int) rate * 2; ++i)
    {
        const auto t = i % 12000;
        auto l = (float) (0.05 * std::sin (twoPi * 220.0 * i / rate));
        auto r = l;

        if (t == 100) // a lone spike on one channel
            l = 8.0f;
        else if (t >= 3000 && t < 3500) // a noise burst
        {
            l = noise (random);
            r = noise (random);
        }
        else if (t >= 6000 && t < 9000) // a loud sine
        {
            l = (float) (4.0 * std::sin (twoPi * 997.0 * i / rate));
            r = -l;
        }

        left.push_back (l);
        right.push_back (r);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ceiling " << c.ceiling << " threshold " << c.threshold << " knee " << c.knee
                                         << " release " << c.release);
        auto limiter = make<Limiter> (limiterSettings (c.ceiling, c.threshold, c.knee, c.release));
        const auto ceilingGain = gainOf (c.ceiling);
        float loudest = 0.0f;

        for (size_t i = 0; i < left.size(); ++i)
        {
            auto l = left[i];
            auto r = right[i];
            limiter.process (l, r);
            ASSERT_LE (std::abs (l), ceilingGain * (1.0f + 1.0e-6f)) << "sample " << i;
            ASSERT_LE (std::abs (r), ceilingGain * (1.0f + 1.0e-6f)) << "sample " << i;
            loudest = std::max ({ loudest, std::abs (l), std::abs (r) });
        }

        EXPECT_GT (loudest, ceilingGain * 0.95f);
    }
}

// Ceiling and threshold at -1 dB (no drive): a peak above the ceiling is caught
// on its own sample, a peak below passes untouched, and the gain comes back
// with the release time.
TEST (Limiter, CatchesAPeakAtOnceAndReleases)
{
    auto limiter = make<Limiter> (limiterSettings (-1.0f, -1.0f, 0.0f, 80.0f));

    EXPECT_EQ (runConstant (limiter, 0.5f, 1), 0.5f);
    EXPECT_NEAR (runConstant (limiter, 1.0f, 1), gainOf (-1.0), 1.0e-6);
    EXPECT_NEAR (limiter.getGainStateDb(), -1.0, 1.0e-4);

    const auto releaseSamples = (int) std::lround (0.080 * rate);
    runConstant (limiter, 0.0f, releaseSamples);
    EXPECT_NEAR (limiter.getGainStateDb(), -std::exp (-1.0), 0.005);
}

// A threshold under the ceiling drives the input by the difference: a quiet
// sine comes out 10 dB louder without gain reduction, a loud one stays at the
// ceiling.
TEST (Limiter, ThresholdBelowTheCeilingDrives)
{
    auto limiter = make<Limiter> (limiterSettings (0.0f, -10.0f, 0.0f));
    float inPeak = 0.0f, outPeak = 0.0f;

    for (int i = 0; i < 4800; ++i)
    {
        auto l = (float) (gainOf (-30.0) * std::sin (twoPi * 1000.0 * i / rate));
        auto r = l;
        inPeak = std::max (inPeak, std::abs (l));
        limiter.process (l, r);
        outPeak = std::max (outPeak, std::abs (l));
    }

    EXPECT_NEAR (dbOf (outPeak / inPeak), 10.0, 0.01);
    EXPECT_EQ (limiter.getGainStateDb(), 0.0f);

    EXPECT_NEAR (runConstant (limiter, 0.5f, 100), 1.0f, 1.0e-5);
    EXPECT_NEAR (limiter.getGainStateDb(), -(10.0 + dbOf (0.5)), 1.0e-3);
}

// Lowering the ceiling from 0 to -6 dB holds on the next sample; raising it
// back ramps in over 20 ms and never jumps ahead of the ramp.
TEST (Limiter, LowerCeilingAtOnceHigherCeilingRamps)
{
    auto s = limiterSettings (0.0f, 0.0f, 0.0f, 10.0f);
    auto limiter = make<Limiter> (s);

    EXPECT_NEAR (runConstant (limiter, 2.0f, 100), 1.0f, 1.0e-6);

    s.ceilingDb = -6.0f;
    limiter.configure (s);
    EXPECT_LE (runConstant (limiter, 2.0f, 1), gainOf (-6.0) * (1.0f + 1.0e-6f));
    EXPECT_LE (runConstant (limiter, 2.0f, 2000), gainOf (-6.0) * (1.0f + 1.0e-6f));

    s.ceilingDb = 0.0f;
    limiter.configure (s);

    const auto rampSamples = (int) (0.020 * rate);
    for (int i = 1; i <= rampSamples; ++i)
    {
        const auto out = runConstant (limiter, 2.0f, 1);
        const auto rampDb = -6.0 + 6.0 * i / rampSamples;
        ASSERT_LE (out, gainOf (rampDb) * (1.0f + 1.0e-5f)) << "sample " << i;
    }

    EXPECT_NEAR (runConstant (limiter, 2.0f, (int) (0.2 * rate)), 1.0f, 1.0e-4);
}

//==============================================================================
// The gain reduction the rack meters for a slot: the compressor's and the
// limiter's reduction without makeup, nothing for a signal under the threshold
// and nothing for the EQ.
TEST (DynamicsMeters, SlotGainReductionIsMetered)
{
    struct Case
    {
        std::string name;
        int type;
        std::function<void (orvel::FxSlotSettings&)> edit;
        float level;
        float expectedDb;
    };

    const std::vector<Case> cases {
        { "compressor", orvel::fx::compressorType,
          [] (orvel::FxSlotSettings& s) { s.compressor = compressorSettings (-20.0f, 4.0f, 0.0f, 6.0f); }, 1.0f, 15.0f },
        { "compressor under threshold", orvel::fx::compressorType,
          [] (orvel::FxSlotSettings& s) { s.compressor = compressorSettings (-20.0f, 4.0f, 0.0f); }, 0.05f, 0.0f },
        { "limiter", orvel::fx::limiterType,
          [] (orvel::FxSlotSettings& s) { s.limiter = limiterSettings (-6.0f, -6.0f, 0.0f); }, 1.0f, 6.0f },
        { "limiter with drive", orvel::fx::limiterType,
          [] (orvel::FxSlotSettings& s) { s.limiter = limiterSettings (-1.0f, -7.0f, 0.0f); }, 0.5f, (float) (dbOf (0.5) + 6.0 + 1.0) },
        { "eq", orvel::fx::threeBandEqType, [] (orvel::FxSlotSettings& s) { s.eq.lowGainDb = -18.0f; }, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        orvel::FxRackSettings settings;
        settings.slotsMode = true;
        auto& slot = settings.slots[3];
        slot.type = c.type;
        c.edit (slot);
        slot.compressor.enabled = false; // the slot switches its processor on itself
        slot.limiter.enabled = false;

        auto rack = std::make_unique<orvel::FxRack>();
        rack->prepare (rate, settings);
        rack->configure (settings);
        rack->reset();

        constexpr int block = 480;
        for (int b = 0; b < 100; ++b)
        {
            rack->configure (settings);
            rack->beginBlock();
            for (int i = 0; i < block; ++i)
            {
                auto l = c.level;
                auto r = -c.level;
                rack->process (l, r);
            }
            rack->updateMeters (block);
        }

        const auto meters = rack->readMeters();
        EXPECT_NEAR (meters.entries[3][2], c.expectedDb, 0.01);
        EXPECT_EQ (meters.entries[2][2], 0.0f);
    }
}

//==============================================================================
// Broken and extreme settings or input: outputs stay finite and bounded (the
// limiter under its ceiling, the compressor under its makeup), states never
// turn NaN or denormal, and a setting that is not finite keeps the last good
// value.
TEST (Dynamics, StayFiniteAndBounded)
{
    const float extremes[] = { -1.0e9f, -60.0f, -1.0f, 0.0f, 0.05f, 6.0f, 1.0e9f, notANumber, inf, -inf };
    std::mt19937 random (13);
    std::uniform_int_distribution<size_t> pick (0, std::size (extremes) - 1);
    std::uniform_real_distribution<float> noise (-30.0f, 30.0f);

    Compressor comp;
    Limiter limiter;
    comp.prepare (rate);
    limiter.prepare (rate);

    for (int block = 0; block < 200; ++block)
    {
        CompressorSettings cs;
        cs.enabled = true;
        cs.thresholdDb = extremes[pick (random)];
        cs.ratio = extremes[pick (random)];
        cs.attackMs = extremes[pick (random)];
        cs.releaseMs = extremes[pick (random)];
        cs.kneeDb = extremes[pick (random)];
        cs.makeupDb = extremes[pick (random)];
        comp.configure (cs);

        LimiterSettings ls;
        ls.enabled = true;
        ls.thresholdDb = extremes[pick (random)];
        ls.ceilingDb = extremes[pick (random)];
        ls.releaseMs = extremes[pick (random)];
        ls.kneeDb = extremes[pick (random)];
        limiter.configure (ls);

        for (int i = 0; i < 64; ++i)
        {
            const auto in = i == 5 ? notANumber : (i == 9 ? inf : (i == 13 ? 1.0e30f : noise (random)));
            auto l = in, r = -in;
            comp.process (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            ASSERT_LE (std::abs (l), std::isfinite (in) ? std::abs (in) * gainOf (24.0) * 1.001f : 0.0f);
            ASSERT_TRUE (std::isfinite (comp.getGainStateDb()) && comp.getGainStateDb() <= 0.0f);

            l = in;
            r = -in;
            limiter.process (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            ASSERT_LE (std::abs (l), 1.0f);
            ASSERT_TRUE (std::isfinite (limiter.getGainStateDb()) && limiter.getGainStateDb() <= 0.0f);
        }
    }

    // Silence lets both states return to exactly 0, never through denormals.
    comp.configure (compressorSettings (-20.0f, 4.0f, 0.0f, 0.0f, 10.0f, 10.0f));
    limiter.configure (limiterSettings (-1.0f, -1.0f, 0.0f, 10.0f));

    for (int i = 0; i < (int) rate * 2; ++i)
    {
        auto l = 0.0f, r = 0.0f;
        comp.process (l, r);
        limiter.process (l, r);
        ASSERT_TRUE (comp.getGainStateDb() == 0.0f || std::abs (comp.getGainStateDb()) >= FLT_MIN);
        ASSERT_TRUE (limiter.getGainStateDb() == 0.0f || std::abs (limiter.getGainStateDb()) >= FLT_MIN);
    }
    EXPECT_EQ (comp.getGainStateDb(), 0.0f);
    EXPECT_EQ (limiter.getGainStateDb(), 0.0f);

    // Limits and last good values.
    comp.configure (compressorSettings (-30.0f, 8.0f, 3.0f));
    comp.configure (compressorSettings (notANumber, inf, -inf));
    EXPECT_EQ (comp.getSettings().thresholdDb, -30.0f);
    EXPECT_EQ (comp.getSettings().ratio, 8.0f);
    EXPECT_EQ (comp.getSettings().kneeDb, 3.0f);

    limiter.configure (limiterSettings (-4.0f, 2.0f, 9.0f, 1.0f));
    EXPECT_EQ (limiter.getSettings().thresholdDb, -4.0f); // never above the ceiling
    EXPECT_EQ (limiter.getSettings().kneeDb, 6.0f);
    EXPECT_EQ (limiter.getSettings().releaseMs, 10.0f);
    limiter.configure (limiterSettings (notANumber, -90.0f, 0.0f));
    EXPECT_EQ (limiter.getSettings().ceilingDb, -4.0f);
    EXPECT_EQ (limiter.getSettings().thresholdDb, -36.0f);
}

TEST (Dynamics, ConfigureAndProcessAllocateNothing)
{
    Compressor comp;
    Limiter limiter;
    comp.prepare (rate);
    limiter.prepare (rate);

    orvel::test::AllocationCounter allocations;

    for (int block = 0; block < 20; ++block)
    {
        comp.configure (compressorSettings (-10.0f - (float) block, 2.0f + (float) block * 0.5f, 6.0f, 3.0f, 1.0f + (float) block));
        limiter.configure (limiterSettings (-0.1f * (float) block, -3.0f - (float) block, 0.5f, 50.0f + (float) block));

        for (int i = 0; i < 128; ++i)
        {
            auto l = (float) std::sin (0.05 * i) * 2.0f;
            auto r = -l;
            comp.process (l, r);
            limiter.process (l, r);
        }
    }

    comp.reset();
    limiter.reset();
    EXPECT_EQ (allocations.count(), 0);
}
} // namespace
