#include "fx/Chorus.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using orvel::fx::Chorus;
using orvel::fx::ChorusSettings;
using orvel::fx::Dimension;
using orvel::fx::DimensionSettings;
using orvel::fx::StereoDelayLines;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

ChorusSettings chorusWith (float rateHz, float depthMs, float delayMs, float feedback, float mix)
{
    ChorusSettings s;
    s.enabled = true;
    s.rateHz = rateHz;
    s.depthMs = depthMs;
    s.delayMs = delayMs;
    s.feedback = feedback;
    s.mix = mix;
    return s;
}

DimensionSettings dimensionWith (float rateHz, float depthMs, float delayMs, float width, float mix)
{
    DimensionSettings s;
    s.enabled = true;
    s.rateHz = rateHz;
    s.depthMs = depthMs;
    s.delayMs = delayMs;
    s.width = width;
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

std::function<float (int)> sine (double hz, float amplitude, double sampleRate = rate)
{
    return [=] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / sampleRate)); };
}

std::function<float (int)> impulseAt (int at, float value = 1.0f)
{
    return [=] (int i) { return i == at ? value : 0.0f; };
}

bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

struct Period
{
    double middle; // in samples
    double hz;
};

// The successive periods of a signal, from its rising zero crossings located
// by linear interpolation.
std::vector<Period> periods (const std::vector<float>& x, size_t from)
{
    std::vector<double> crossings;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]));

    std::vector<Period> result;
    for (size_t i = 1; i < crossings.size(); ++i)
        result.push_back ({ 0.5 * (crossings[i] + crossings[i - 1]), rate / (crossings[i] - crossings[i - 1]) });
    return result;
}
} // namespace

//==============================================================================
// The read contract: a delay of x samples gives the input of x samples ago,
// interpolated linearly, read before the current sample is written.
TEST (FxStereoDelayLines, FractionalReadReturnsTheInputOfThatLongAgo)
{
    StereoDelayLines lines;
    lines.resize (16);

    // Two laps of a ramp, so the line wraps: after it the sample written n
    // samples ago holds 41 - n (left) and -(41 - n) (right).
    for (int i = 1; i <= 40; ++i)
        lines.write ((float) i, (float) -i);

    const float newest = 41.0f; // about to be written

    struct Case
    {
        double delay;
        float expected;
    };

    const Case cases[] = {
        { 1.0, 40.0f }, { 2.5, 38.5f }, { 15.0, 26.0f }, { 0.5, 40.5f }, { 0.0, 41.0f },
        { 40.0, 26.0f }, // beyond the line: the longest delay it holds
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        EXPECT_FLOAT_EQ (lines.read (0, c.delay, newest), c.expected);
        EXPECT_FLOAT_EQ (lines.read (1, c.delay, -newest), -c.expected);
    }
}

// With the modulation at rest both effects are plain delays: the Chorus gives
// the input the delay setting ago, the Dimension the average of both delayed
// channels on each side, whatever the width.
TEST (FxChorus, WithoutModulationTheTapIsTheDelayedInput)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        float delayMs;
    };

    for (const auto& c : { Case { "12 ms at 48 kHz", rate, 12.0f }, Case { "20 ms at 44.1 kHz", 44100.0, 20.0f },
                           Case { "35 ms at 48 kHz", rate, 35.0f },
                           Case { "1 ms at 96 kHz", 96000.0, 1.0f } })
    {
        SCOPED_TRACE (c.name);
        auto chorus = make<Chorus> (chorusWith (0.35f, 0.0f, c.delayMs, 0.0f, 1.0f), c.sampleRate);
        const auto delay = (int) std::lround (c.delayMs * c.sampleRate / 1000.0);
        const auto out = run (*chorus, impulseAt (5, 1.0f), impulseAt (9, -0.5f), delay + 20);

        for (int i = 0; i < delay + 20; ++i)
        {
            ASSERT_NEAR (out.left[(size_t) i], i == delay + 5 ? 1.0f : 0.0f, 1.0e-6f) << i;
            ASSERT_NEAR (out.right[(size_t) i], i == delay + 9 ? -0.5f : 0.0f, 1.0e-6f) << i;
        }
    }

    for (float width : { 0.0f, 0.4f, 1.0f })
    {
        SCOPED_TRACE (width);
        const float mix = 0.6f;
        auto dimension = make<Dimension> (dimensionWith (0.28f, 0.0f, 14.0f, width, mix));
        const auto left = sine (440.0, 0.5f);
        const auto right = sine (1250.0, 0.3f);
        const auto out = run (*dimension, left, right, 2000);
        const int delay = 672; // 14 ms

        for (int i = delay; i < 2000; i += 7)
        {
            const auto wet = 0.5f * (left (i - delay) + right (i - delay));
            ASSERT_NEAR (out.left[(size_t) i], mix * wet + (1.0f - mix) * left (i), 1.0e-5f) << i;
            ASSERT_NEAR (out.right[(size_t) i], mix * wet + (1.0f - mix) * right (i), 1.0e-5f) << i;
        }
    }
}

// The LFO moves the delay, which a listener hears as a pitch wobble: a 1 kHz
// tone follows 1000 x (1 - d delay / dt), a swing of depth x 2 pi x rate
// (5 ms at 2 Hz: +-6.3 %), the right channel a quarter cycle ahead.
TEST (FxChorus, ModulationBendsThePitchByTheDepth)
{
    const double lfoHz = 2.0, depthSeconds = 5.0e-3;
    auto chorus = make<Chorus> (chorusWith ((float) lfoHz, 5.0f, 12.0f, 0.0f, 1.0f));
    const auto out = run (*chorus, sine (1000.0, 0.5f), sine (1000.0, 0.5f), (int) rate);

    for (const auto& [channel, lfoOffset] : { std::pair { &out.left, 0.0 }, std::pair { &out.right, 0.25 } })
    {
        SCOPED_TRACE (lfoOffset);
        double highest = 0.0, lowest = 1.0e9;
        for (const auto& p : periods (*channel, 1000))
        {
            const auto lfoPhase = lfoHz * p.middle / rate + lfoOffset;
            const auto slope = depthSeconds * twoPi * lfoHz * std::cos (twoPi * lfoPhase);
            ASSERT_NEAR (p.hz, 1000.0 * (1.0 - slope), 3.0) << p.middle;
            highest = std::max (highest, p.hz);
            lowest = std::min (lowest, p.hz);
        }

        EXPECT_GT (highest, 1055.0);
        EXPECT_LT (lowest, 945.0);
    }
}

// A modulation deeper than the delay holds at the 0.5 ms floor (24 samples).
// The Chorus's right LFO is there half an LFO cycle in; the Dimension's
// third tap (right line) a quarter cycle in, where its two sides come out as
// mid +- side of that one tap.
TEST (FxChorus, DelayHoldsAtTheHalfMillisecondFloor)
{
    auto chorus = make<Chorus> (chorusWith (8.0f, 20.0f, 1.0f, 0.0f, 1.0f));
    const auto out = run (*chorus, impulseAt (-1), impulseAt (3000 - 24), 3100);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (out.right[(size_t) i], 0.0f) << i;
    EXPECT_EQ (out.right[3000], 1.0f);

    auto dimension = make<Dimension> (dimensionWith (2.0f, 6.0f, 6.0f, 1.0f, 1.0f));
    const auto dim = run (*dimension, impulseAt (-1), impulseAt (6000 - 24), 6100);
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (dim.left[(size_t) i] + dim.right[(size_t) i], 0.0f) << i;

    const auto p = 0.5f, q = 0.0f;
    const auto side = (p - q) * 0.5f * 1.65f;
    EXPECT_NEAR (dim.left[6000], 0.5f * (p + q) + side, 1.0e-6f);
    EXPECT_NEAR (dim.right[6000], 0.5f * (p + q) - side, 1.0e-6f);
}

// A mono source comes out wide whenever the Dimension modulates, and the
// width sets how wide; without depth it stays mono.
TEST (FxDimension, MonoInputBecomesStereoWithDepth)
{
    const auto sideLevel = [] (float depthMs, float width) {
        auto dimension = make<Dimension> (dimensionWith (0.5f, depthMs, 14.0f, width, 1.0f));
        const auto out = run (*dimension, sine (700.0, 0.5f), sine (700.0, 0.5f), (int) rate);
        double side = 0.0, mid = 0.0;
        for (size_t i = 2000; i < out.left.size(); ++i)
        {
            side += std::pow (0.5 * (out.left[i] - out.right[i]), 2.0);
            mid += std::pow (0.5 * (out.left[i] + out.right[i]), 2.0);
        }
        return std::sqrt (side / mid);
    };

    EXPECT_EQ (sideLevel (0.0f, 1.0f), 0.0);
    const auto narrow = sideLevel (2.2f, 0.0f);
    const auto wide = sideLevel (2.2f, 1.0f);
    EXPECT_GT (narrow, 0.05);
    // The side gain is 0.5 x (1.3 x width + 0.35): 0.175 at width 0, 0.825 at 1.
    EXPECT_NEAR (wide / narrow, 0.825 / 0.175, 0.01);
}

// Feedback recirculates the tap: the echoes of an impulse fall by the
// feedback each round trip and die away; the level stays bounded.
TEST (FxChorus, FeedbackEchoesDecay)
{
    for (float feedback : { 0.8f, -0.8f })
    {
        SCOPED_TRACE (feedback);
        auto chorus = make<Chorus> (chorusWith (0.35f, 0.0f, 10.0f, feedback, 1.0f));
        const auto out = run (*chorus, impulseAt (0), impulseAt (0), (int) rate * 5);

        for (int n = 1; n <= 6; ++n)
            EXPECT_NEAR (out.left[(size_t) (480 * n)], std::pow (feedback, (float) (n - 1)), 1.0e-5f) << n;

        EXPECT_EQ (out.left.back(), 0.0f);
    }
}

// Switching the effect on in the legacy chain starts from empty lines: what
// played before it was switched off does not come back.
TEST (FxChorus, SwitchingOnStartsFromSilence)
{
    auto s = chorusWith (0.35f, 2.0f, 12.0f, 0.5f, 0.5f);
    auto chorus = make<Chorus> (s);
    run (*chorus, sine (300.0, 0.8f), sine (300.0, 0.8f), 2000);

    s.enabled = false;
    chorus->configure (s);
    s.enabled = true;
    chorus->configure (s);

    const auto out = run (*chorus, impulseAt (-1), impulseAt (-1), 2000);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;

    DimensionSettings d = dimensionWith (0.28f, 2.0f, 14.0f, 0.85f, 1.0f);
    auto dimension = make<Dimension> (d);
    run (*dimension, sine (300.0, 0.8f), sine (300.0, 0.8f), 2000);
    d.enabled = false;
    dimension->configure (d);
    d.enabled = true;
    dimension->configure (d);
    const auto dim = run (*dimension, impulseAt (-1), impulseAt (-1), 2000);
    for (size_t i = 0; i < dim.left.size(); ++i)
        ASSERT_EQ (dim.left[i], 0.0f) << i;
}

TEST (FxChorus, ConfigureClampsAndReplacesNonFiniteValues)
{
    Chorus chorus;
    chorus.configure (chorusWith (20.0f, 50.0f, 0.0f, 2.0f, -1.0f));
    auto s = chorus.getSettings();
    EXPECT_EQ (s.rateHz, 8.0f);
    EXPECT_EQ (s.depthMs, 20.0f);
    EXPECT_EQ (s.delayMs, 1.0f);
    EXPECT_EQ (s.feedback, 0.8f);
    EXPECT_EQ (s.mix, 0.0f);

    chorus.configure (chorusWith (notANumber, inf, -inf, notANumber, inf));
    s = chorus.getSettings();
    EXPECT_EQ (s.rateHz, 0.35f);
    EXPECT_EQ (s.depthMs, 5.0f);
    EXPECT_EQ (s.delayMs, 12.0f);
    EXPECT_EQ (s.feedback, 0.1f);
    EXPECT_EQ (s.mix, 0.25f);

    Dimension dimension;
    dimension.configure (dimensionWith (0.0f, 9.0f, 40.0f, 3.0f, 2.0f));
    auto d = dimension.getSettings();
    EXPECT_EQ (d.rateHz, 0.03f);
    EXPECT_EQ (d.depthMs, 6.0f);
    EXPECT_EQ (d.delayMs, 30.0f);
    EXPECT_EQ (d.width, 1.0f);
    EXPECT_EQ (d.mix, 1.0f);

    dimension.configure (dimensionWith (notANumber, notANumber, notANumber, notANumber, notANumber));
    d = dimension.getSettings();
    EXPECT_EQ (d.rateHz, 0.28f);
    EXPECT_EQ (d.depthMs, 2.2f);
    EXPECT_EQ (d.delayMs, 14.0f);
    EXPECT_EQ (d.width, 0.85f);
    EXPECT_EQ (d.mix, 0.35f);

    // An unusable rate: not finite is 48 kHz, and the lines stop at 384 kHz.
    chorus.prepare (notANumber);
    EXPECT_EQ (chorus.getSampleRate(), 48000.0);
    dimension.prepare (1.0e9);
    EXPECT_EQ (dimension.getSampleRate(), 384000.0);
}

// Extreme settings, fast moves and broken input: every output is a clean
// number. Values that are not numbers or are subnormal leave nothing behind:
// the level stays bounded and normal input plays on. Enormous finite values
// are a signal like any other and echo, but never overflow.
TEST (FxChorus, ExtremeSettingsAndInputsStayCleanAndBounded)
{
    const std::vector<float> broken { notANumber, inf, -inf, 1.0e-40f };
    const std::vector<float> enormous { 3.0e38f, -3.0e38f, 1.0e30f };

    const auto check = [&] (auto& effect, const std::vector<float>& inputs, auto settingsA, auto settingsB) {
        uint32_t seed = 7;
        float peakAfterBroken = 0.0f;
        for (int i = 0; i < 20000; ++i)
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
        EXPECT_LT (peakAfterBroken, 5.0f);
    };

    for (const auto* inputs : { &broken, &enormous })
    {
        auto chorus = make<Chorus> (chorusWith (8.0f, 20.0f, 1.0f, 0.8f, 1.0f));
        check (*chorus, *inputs, chorusWith (8.0f, 20.0f, 1.0f, 0.8f, 1.0f), chorusWith (0.01f, 20.0f, 35.0f, -0.8f, 0.7f));

        auto dimension = make<Dimension> (dimensionWith (2.0f, 6.0f, 6.0f, 1.0f, 1.0f));
        check (*dimension, *inputs, dimensionWith (2.0f, 6.0f, 6.0f, 1.0f, 1.0f), dimensionWith (0.03f, 6.0f, 30.0f, 0.0f, 0.5f));
    }
}

TEST (FxChorus, ConfigureAndProcessDoNotAllocate)
{
    auto chorus = make<Chorus> (chorusWith (3.0f, 8.0f, 10.0f, 0.5f, 0.5f));
    auto dimension = make<Dimension> (dimensionWith (1.0f, 3.0f, 10.0f, 0.5f, 0.5f));

    orvel::test::AllocationCounter counter;
    for (int i = 0; i < 512; ++i)
    {
        const bool on = (i / 128) % 2 == 0;
        auto c = chorusWith (3.0f + (float) (i % 5), 8.0f, 10.0f, 0.5f, 0.5f);
        c.enabled = on;
        chorus->configure (c);
        auto d = dimensionWith (1.0f, 3.0f + (float) (i % 3), 10.0f, 0.5f, 0.5f);
        d.enabled = on;
        dimension->configure (d);

        auto l = 0.3f, r = -0.3f;
        chorus->process (l, r);
        dimension->process (l, r);
    }
    chorus->reset();
    dimension->reset();
    EXPECT_EQ (counter.count(), 0);
}

// In the legacy chain the Chorus runs at its own mix; in a slot both types are
// always on and fully wet. Either way the same processing.
TEST (FxChorus, RunsInTheLegacyChainAndInASlot)
{
    const auto legacyChorus = chorusWith (1.5f, 6.0f, 9.0f, 0.4f, 0.4f);
    orvel::FxRackSettings legacy;
    legacy.chorus = legacyChorus;

    auto slotChorus = chorusWith (2.5f, 3.0f, 15.0f, -0.3f, 0.2f);
    auto slotDimension = dimensionWith (0.7f, 3.0f, 11.0f, 0.6f, 0.2f);

    orvel::FxRackSettings slots;
    slots.slotsMode = true;
    slots.slots[0].type = orvel::fx::chorusType;
    slots.slots[0].chorus = slotChorus;
    slots.slots[0].chorus.enabled = false; // the slot switches it on
    slots.slots[1].type = orvel::fx::dimensionType;
    slots.slots[1].dimension = slotDimension;

    slotChorus.mix = 1.0f;
    slotDimension.mix = 1.0f;

    const auto makeRack = [] (const orvel::FxRackSettings& s) {
        auto rack = std::make_unique<orvel::FxRack>();
        rack->prepare (rate, s);
        rack->configure (s);
        rack->reset();
        return rack;
    };

    for (bool slotMode : { false, true })
    {
        SCOPED_TRACE (slotMode ? "slots" : "legacy");
        auto rack = makeRack (slotMode ? slots : legacy);
        auto chorus = make<Chorus> (slotMode ? slotChorus : legacyChorus);
        auto dimension = make<Dimension> (slotDimension);

        for (int i = 0; i < 4000; ++i)
        {
            const auto x = (float) (0.6 * std::sin (twoPi * 330.0 * i / rate));
            auto l1 = x, r1 = 0.5f * x, l2 = x, r2 = 0.5f * x;
            rack->process (l1, r1);
            chorus->process (l2, r2);
            if (slotMode)
                dimension->process (l2, r2);
            ASSERT_FLOAT_EQ (l1, l2) << i;
            ASSERT_FLOAT_EQ (r1, r2) << i;
        }
    }
}
