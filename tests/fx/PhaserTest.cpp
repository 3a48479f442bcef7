#include "fx/FxRack.h"
#include "fx/Phaser.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using orvel::fx::Flanger;
using orvel::fx::FlangerSettings;
using orvel::fx::Phaser;
using orvel::fx::PhaserSettings;

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

PhaserSettings phaserWith (float rateHz, float depth, float feedback, float mix)
{
    PhaserSettings s;
    s.enabled = true;
    s.rateHz = rateHz;
    s.depth = depth;
    s.feedback = feedback;
    s.mix = mix;
    return s;
}

FlangerSettings flangerWith (float rateHz, float depthMs, float delayMs, float feedback, float stereoPhase, float mix)
{
    FlangerSettings s;
    s.enabled = true;
    s.rateHz = rateHz;
    s.depthMs = depthMs;
    s.delayMs = delayMs;
    s.feedback = feedback;
    s.stereoPhase = stereoPhase;
    s.mix = mix;
    return s;
}

template <typename Effect, typename Settings>
std::unique_ptr<Effect> make (const Settings& s, double sampleRate = rate)
{
    auto e = std::make_unique<Effect>();
    e->prepare (sampleRate);
    e->configure (s);
    e->reset();
    return e;
}

struct Stereo
{
    std::vector<float> left, right;
};

template <typename Effect>
Stereo run (Effect& e, const std::function<float (int)>& left, const std::function<float (int)>& right, int samples)
{
    Stereo out;
    for (int i = 0; i < samples; ++i)
    {
        auto l = left (i);
        auto r = right (i);
        e.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
}

std::function<float (int)> sine (double hz, float amplitude)
{
    return [=] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

std::function<float (int)> constant (float value)
{
    return [=] (int) { return value; };
}

std::function<float (int)> impulseAt (int at)
{
    return [=] (int i) { return i == at ? 1.0f : 0.0f; };
}

bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

float rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

// Frequency (Hz) of each period between rising zero crossings, with the time
// (samples) of its middle.
std::vector<std::pair<double, double>> periods (const std::vector<float>& x, size_t from)
{
    std::vector<double> crossings;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]));

    std::vector<std::pair<double, double>> result;
    for (size_t i = 1; i < crossings.size(); ++i)
        result.push_back ({ 0.5 * (crossings[i] + crossings[i - 1]), rate / (crossings[i] - crossings[i - 1]) });
    return result;
}
} // namespace

//==============================================================================
TEST (FxPhaser, SweepRunsFrom220HzToTheDepthsTop)
{
    struct Case
    {
        double s, depth, sampleRate, expectedHz;
    };

    const Case cases[] = {
        { -1.0, 0.0, rate, 220.0 },
        { 1.0, 0.0, rate, 1600.0 }, // depth 0 stays within 220..1600 Hz
        { 1.0, 1.0, rate, 4800.0 },
        { 0.0, 0.0, rate, 220.0 * std::sqrt (1600.0 / 220.0) },
        { 1.0, 1.0, 8000.0, 3200.0 }, // kept to 0.4 x rate
    };

    for (const auto& c : cases)
        EXPECT_NEAR (Phaser::sweepFrequency (c.s, c.depth, c.sampleRate), c.expectedHz, 1.0e-9 * c.expectedHz);
}

// The four stages shift a tone at the sweep's current corner by a whole cycle
// and one at about 0.414 x the corner by half a cycle: at half mix the first
// passes at full level, the second is notched out. The LFO barely moves here
// (0.01 Hz), so the corners are those of its starting phase: s = 0 on the
// left and sin(2 pi 0.18) on the right.
TEST (FxPhaser, NotchesSitWhereTheSweepPutsThem)
{
    for (float depth : { 0.0f, 0.65f, 1.0f })
    {
        for (int channel : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "depth " << depth << " channel " << channel);
            const auto s = channel == 0 ? 0.0 : std::sin (twoPi * 0.18);
            const auto corner = Phaser::sweepFrequency (s, depth, rate);
            const auto w = std::tan (pi * corner / rate);
            const auto notch = std::atan (w * std::tan (pi / 8.0)) * rate / pi; // 45 degrees per stage

            const auto levelAt = [&] (double hz) {
                auto phaser = make<Phaser> (phaserWith (0.01f, depth, 0.0f, 0.5f));
                const auto out = run (*phaser, sine (hz, 0.5f), sine (hz, 0.5f), 4800);
                return rms (channel == 0 ? out.left : out.right, 2400, 4800) / (0.5f / std::sqrt (2.0f));
            };

            EXPECT_NEAR (levelAt (corner), 1.0f, 0.02f);
            EXPECT_LT (levelAt (notch), 0.05f);
        }
    }
}

// Fully wet, without feedback, the phaser is an all-pass: it moves phases and
// keeps every tone's level, while the sweep runs at full speed.
TEST (FxPhaser, FullyWetWithoutFeedbackKeepsTheLevel)
{
    for (double hz : { 100.0, 700.0, 3000.0, 12000.0 })
    {
        SCOPED_TRACE (hz);
        auto phaser = make<Phaser> (phaserWith (8.0f, 1.0f, 0.0f, 1.0f));
        const auto out = run (*phaser, sine (hz, 0.5f), sine (hz, 0.5f), 24000);
        EXPECT_NEAR (rms (out.left, 4800, 24000) / (0.5f / std::sqrt (2.0f)), 1.0f, 0.03f);
    }
}

// A constant input settles at 1 / (1 - feedback): the stages pass DC, and
// the last output feeds back. Even at -0.9 it stays put.
TEST (FxPhaser, FeedbackSettlesOnAConstantInput)
{
    for (float feedback : { -0.9f, 0.0f, 0.5f, 0.9f })
    {
        SCOPED_TRACE (feedback);
        auto phaser = make<Phaser> (phaserWith (0.22f, 1.0f, feedback, 1.0f));
        const auto out = run (*phaser, constant (0.5f), constant (0.5f), 48000);
        const auto expected = 0.5f / (1.0f - feedback);
        for (size_t i = 24000; i < out.left.size(); i += 100)
        {
            // A slow sweep barely moves the level away from it.
            ASSERT_NEAR (out.left[i], expected, 0.01f * expected) << i;
            ASSERT_NEAR (out.right[i], expected, 0.01f * expected) << i;
        }
    }
}

// With the delay at rest the flanger is a comb: an impulse returns after the
// delay setting, then again at each round trip, lower by the feedback each
// time, and dies away.
TEST (FxFlanger, FixedDelayCombDecays)
{
    struct Case
    {
        double sampleRate;
        float delayMs, feedback;
    };

    for (const auto& c : { Case { rate, 2.5f, 0.95f }, Case { rate, 12.0f, -0.8f }, Case { 96000.0, 0.5f, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms, feedback " << c.feedback);
        auto flanger = make<Flanger> (flangerWith (0.18f, 0.0f, c.delayMs, c.feedback, 0.6667f, 1.0f), c.sampleRate);
        const auto delay = (size_t) std::lround (c.delayMs * c.sampleRate / 1000.0);
        const auto out = run (*flanger, impulseAt (0), impulseAt (0), (int) c.sampleRate * 10);

        for (size_t n = 1; n <= 8; ++n)
        {
            EXPECT_NEAR (out.left[delay * n], std::pow (c.feedback, (float) (n - 1)), 1.0e-4f) << n;
            EXPECT_NEAR (out.left[delay * n + 1], 0.0f, 1.0e-6f) << n;
        }

        EXPECT_EQ (out.left.back(), 0.0f);
        EXPECT_EQ (out.right.back(), 0.0f);
    }
}

// The delay follows delay + depth x (0.5 sin + 0.5): heard as a pitch
// wobble. Stereo phase 0 moves both channels together, 1 (180 degrees) in
// opposite directions.
TEST (FxFlanger, StereoPhaseSetsTheDirectionOfTheTwoDelays)
{
    for (float stereoPhase : { 0.0f, 1.0f, 0.6667f })
    {
        SCOPED_TRACE (stereoPhase);
        const double lfoHz = 1.0, depthSeconds = 8.0e-3;
        auto flanger = make<Flanger> (flangerWith ((float) lfoHz, 8.0f, 1.0f, 0.0f, stereoPhase, 1.0f));
        const auto out = run (*flanger, sine (2000.0, 0.5f), sine (2000.0, 0.5f), 48000);

        for (const auto& [channel, lfoOffset] : { std::pair { &out.left, 0.0 }, std::pair { &out.right, 0.5 * stereoPhase } })
        {
            for (const auto& [middle, hz] : periods (*channel, 1000))
            {
                const auto slope = 0.5 * depthSeconds * twoPi * lfoHz * std::cos (twoPi * (lfoHz * middle / rate + lfoOffset));
                ASSERT_NEAR (hz, 2000.0 * (1.0 - slope), 4.0) << middle;
            }
        }
    }
}

// Below one sample (0.1 ms at 8 kHz) the read blends with the incoming
// sample, never with the oldest one in the line.
TEST (FxFlanger, ShortestDelayAtLowRateReplaysNothingOld)
{
    auto flanger = make<Flanger> (flangerWith (0.18f, 0.0f, 0.1f, 0.0f, 0.0f, 1.0f), 8000.0);
    const auto out = run (*flanger, impulseAt (0), impulseAt (0), 2000);

    // 0.8 samples back: a fifth of the sample itself, four fifths of the one before.
    EXPECT_NEAR (out.left[0], 0.2f, 1.0e-6f);
    EXPECT_NEAR (out.left[1], 0.8f, 1.0e-6f);
    for (size_t i = 2; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;
}

TEST (FxPhaser, ConfigureClampsAndReplacesNonFiniteValues)
{
    Phaser phaser;
    phaser.configure (phaserWith (20.0f, 2.0f, -3.0f, -1.0f));
    auto p = phaser.getSettings();
    EXPECT_EQ (p.rateHz, 8.0f);
    EXPECT_EQ (p.depth, 1.0f);
    EXPECT_EQ (p.feedback, -0.9f);
    EXPECT_EQ (p.mix, 0.0f);

    phaser.configure (phaserWith (notANumber, inf, notANumber, -inf));
    p = phaser.getSettings();
    EXPECT_EQ (p.rateHz, 0.22f);
    EXPECT_EQ (p.depth, 0.65f);
    EXPECT_EQ (p.feedback, 0.15f);
    EXPECT_EQ (p.mix, 0.25f);

    Flanger flanger;
    flanger.configure (flangerWith (0.0f, 9.0f, 0.0f, 1.0f, 2.0f, 3.0f));
    auto f = flanger.getSettings();
    EXPECT_EQ (f.rateHz, 0.01f);
    EXPECT_EQ (f.depthMs, 8.0f);
    EXPECT_EQ (f.delayMs, 0.1f);
    EXPECT_EQ (f.feedback, 0.95f);
    EXPECT_EQ (f.stereoPhase, 1.0f);
    EXPECT_EQ (f.mix, 1.0f);

    flanger.configure (flangerWith (notANumber, notANumber, notANumber, notANumber, notANumber, notANumber));
    f = flanger.getSettings();
    EXPECT_EQ (f.rateHz, 0.18f);
    EXPECT_EQ (f.depthMs, 4.0f);
    EXPECT_EQ (f.delayMs, 2.5f);
    EXPECT_EQ (f.feedback, 0.35f);
    EXPECT_EQ (f.stereoPhase, 2.0f / 3.0f);
    EXPECT_EQ (f.mix, 0.35f);
}

// Extreme settings, fast moves and broken input: every output is a clean
// number. Values that are not numbers or are subnormal leave nothing behind:
// the level stays bounded and normal input plays on. Enormous finite values
// are a signal like any other and echo, but never overflow.
TEST (FxPhaser, ExtremeSettingsAndInputsStayCleanAndBounded)
{
    const std::vector<float> broken { notANumber, inf, -inf, 1.0e-40f };
    const std::vector<float> enormous { 3.0e38f, -3.0e38f, 1.0e30f };

    const auto check = [&] (auto& effect, const std::vector<float>& inputs, auto settingsA, auto settingsB, float bound) {
        uint32_t seed = 11;
        float peakAfterBroken = 0.0f;
        for (int i = 0; i < 40000; ++i)
        {
            if (i % 1000 == 0)
                effect.configure ((i / 1000) % 2 == 0 ? settingsA : settingsB);

            seed = seed * 1664525u + 1013904223u;
            const auto noise = (float) seed / 4294967296.0f - 0.5f;
            auto l = i % 997 == 3 && i < 10000 ? inputs[(size_t) (i / 997) % inputs.size()] : noise;
            auto r = -l;
            effect.process (l, r);
            ASSERT_TRUE (isClean (l) && isClean (r)) << i;

            if (i > 12000)
                peakAfterBroken = std::max ({ peakAfterBroken, std::abs (l), std::abs (r) });
        }

        if (&inputs == &enormous)
            return;

        EXPECT_GT (peakAfterBroken, 0.1f);
        EXPECT_LT (peakAfterBroken, bound);
    };

    for (const auto* inputs : { &broken, &enormous })
    {
        auto phaser = make<Phaser> (phaserWith (8.0f, 1.0f, 0.9f, 1.0f));
        check (*phaser, *inputs, phaserWith (8.0f, 1.0f, 0.9f, 1.0f), phaserWith (8.0f, 0.0f, -0.9f, 1.0f), 20.0f);

        auto flanger = make<Flanger> (flangerWith (8.0f, 8.0f, 0.1f, 0.95f, 1.0f, 1.0f));
        check (*flanger, *inputs, flangerWith (8.0f, 8.0f, 0.1f, 0.95f, 1.0f, 1.0f),
               flangerWith (0.01f, 0.0f, 12.0f, -0.95f, 0.0f, 1.0f), 10.0f);
    }
}

TEST (FxPhaser, ConfigureAndProcessDoNotAllocate)
{
    auto phaser = make<Phaser> (phaserWith (3.0f, 0.5f, 0.5f, 0.5f));
    auto flanger = make<Flanger> (flangerWith (3.0f, 4.0f, 2.0f, 0.5f, 0.5f, 0.5f));

    orvel::test::AllocationCounter counter;
    for (int i = 0; i < 512; ++i)
    {
        const bool on = (i / 128) % 2 == 0;
        auto p = phaserWith (3.0f, 0.1f * (float) (i % 7), 0.5f, 0.5f);
        p.enabled = on;
        phaser->configure (p);
        auto f = flangerWith (3.0f, 4.0f, 2.0f + (float) (i % 3), 0.5f, 0.5f, 0.5f);
        f.enabled = on;
        flanger->configure (f);

        auto l = 0.3f, r = -0.3f;
        phaser->process (l, r);
        flanger->process (l, r);
    }
    phaser->reset();
    flanger->reset();
    EXPECT_EQ (counter.count(), 0);
}

// Switching on starts from cleared stages and lines: nothing from before the
// switch-off comes back.
TEST (FxPhaser, SwitchingOnStartsFromSilence)
{
    auto p = phaserWith (0.5f, 0.65f, 0.9f, 1.0f);
    auto phaser = make<Phaser> (p);
    auto f = flangerWith (0.5f, 4.0f, 5.0f, 0.9f, 0.5f, 1.0f);
    auto flanger = make<Flanger> (f);
    run (*phaser, sine (300.0, 0.8f), sine (300.0, 0.8f), 2000);
    run (*flanger, sine (300.0, 0.8f), sine (300.0, 0.8f), 2000);

    p.enabled = f.enabled = false;
    phaser->configure (p);
    flanger->configure (f);
    p.enabled = f.enabled = true;
    phaser->configure (p);
    flanger->configure (f);

    const auto silence = impulseAt (-1);
    for (const auto& out : { run (*phaser, silence, silence, 1000), run (*flanger, silence, silence, 1000) })
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_EQ (out.left[i], 0.0f) << i;
}

// In the legacy chain the Phaser runs at its own mix; in a slot both types are
// always on and fully wet. Either way the same processing.
TEST (FxPhaser, RunsInTheLegacyChainAndInASlot)
{
    const auto legacyPhaser = phaserWith (1.5f, 0.8f, 0.6f, 0.4f);
    orvel::FxRackSettings legacy;
    legacy.phaser = legacyPhaser;

    auto slotPhaser = phaserWith (2.5f, 0.3f, -0.4f, 0.2f);
    auto slotFlanger = flangerWith (0.7f, 3.0f, 1.5f, 0.8f, 0.25f, 0.2f);

    orvel::FxRackSettings slots;
    slots.slotsMode = true;
    slots.slots[0].type = orvel::fx::phaserType;
    slots.slots[0].phaser = slotPhaser;
    slots.slots[0].phaser.enabled = false; // the slot switches it on
    slots.slots[1].type = orvel::fx::flangerType;
    slots.slots[1].flanger = slotFlanger;

    slotPhaser.mix = 1.0f;
    slotFlanger.mix = 1.0f;

    for (bool slotMode : { false, true })
    {
        SCOPED_TRACE (slotMode ? "slots" : "legacy");
        auto rack = std::make_unique<orvel::FxRack>();
        rack->prepare (rate, slotMode ? slots : legacy);
        rack->configure (slotMode ? slots : legacy);
        rack->reset();
        auto phaser = make<Phaser> (slotMode ? slotPhaser : legacyPhaser);
        auto flanger = make<Flanger> (slotFlanger);

        for (int i = 0; i < 4000; ++i)
        {
            const auto x = (float) (0.6 * std::sin (twoPi * 330.0 * i / rate));
            auto l1 = x, r1 = 0.5f * x, l2 = x, r2 = 0.5f * x;
            rack->process (l1, r1);
            phaser->process (l2, r2);
            if (slotMode)
                flanger->process (l2, r2);
            ASSERT_FLOAT_EQ (l1, l2) << i;
            ASSERT_FLOAT_EQ (r1, r2) << i;
        }
    }
}
