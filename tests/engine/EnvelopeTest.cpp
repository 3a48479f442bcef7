#include "engine/Envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using orvel::Envelope;
using Stage = Envelope::Stage;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

Envelope::Settings adsr (float attack, float decay, float sustain, float release)
{
    Envelope::Settings s;
    s.attack = attack;
    s.decay = decay;
    s.sustain = sustain;
    s.release = release;
    return s;
}

Envelope make (const Envelope::Settings& settings, double sampleRate = 48000.0)
{
    Envelope env;
    env.setSampleRate (sampleRate);
    env.configure (settings);
    return env;
}

// Number of process calls the envelope spends in its present stage (the call
// that ends the stage counts).
int samplesInStage (Envelope& env)
{
    const auto stage = env.getStage();
    int n = 0;

    while (env.getStage() == stage && n < 10'000'000)
    {
        env.process();
        ++n;
    }

    return n;
}

void run (Envelope& env, int samples)
{
    for (int i = 0; i < samples; ++i)
        env.process();
}

// Runs to the sustain stage (attack, hold and decay all 0 except where set).
void toSustain (Envelope& env)
{
    env.noteOn (true);

    for (int i = 0; i < 10'000'000 && env.getStage() != Stage::sustain; ++i)
        env.process();

    ASSERT_EQ (env.getStage(), Stage::sustain);
}

TEST (Envelope, StageLengthsAreWholeSampleCounts)
{
    const struct
    {
        Stage stage;
        float seconds;
        double rate;
        int samples;
    } cases[] {
        { Stage::attack, 0.01f, 48000.0, 480 },
        { Stage::attack, 0.01f, 44100.0, 441 },
        { Stage::attack, 0.00002f, 48000.0, 1 }, // 0.96 samples rounds to 1
        { Stage::attack, 0.00003f, 48000.0, 1 }, // 1.44 rounds to 1
        { Stage::attack, 0.00004f, 48000.0, 2 },
        { Stage::hold, 0.005f, 48000.0, 240 },
        { Stage::decay, 0.1f, 48000.0, 4800 },
        { Stage::release, 0.25f, 48000.0, 12000 },
        { Stage::release, 1.0f, 1.0, 1 }, // one second at the lowest rate
    };

    for (const auto& c : cases)
    {
        auto settings = adsr (0.0f, 0.0f, 0.5f, 0.25f);

        switch (c.stage)
        {
            case Stage::attack:  settings.attack = c.seconds; break;
            case Stage::hold:    settings.hold = c.seconds; break;
            case Stage::decay:   settings.decay = c.seconds; break;
            case Stage::release: settings.release = c.seconds; break;
            case Stage::idle:
            case Stage::sustain:
                break;
        }

        auto env = make (settings, c.rate);
        env.noteOn (true);

        if (c.stage == Stage::release)
            env.release();

        ASSERT_EQ (env.getStage(), c.stage) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (samplesInStage (env), c.samples) << c.seconds << " s at " << c.rate;
    }
}

TEST (Envelope, ZeroLengthStagesPassWithinTheSameCall)
{
    // All of attack, hold and decay zero: the note starts at the sustain level.
    auto env = make (adsr (0.0f, 0.0f, 0.6f, 0.1f));
    env.noteOn (true);
    EXPECT_EQ (env.getStage(), Stage::sustain);
    EXPECT_FLOAT_EQ (env.getValue(), 0.6f);
    EXPECT_FLOAT_EQ (env.process(), 0.6f);

    // 0.00001 s is still "no stage"; just above it is one sample.
    auto settings = adsr (0.00001f, 0.0f, 0.6f, 0.00001f);
    settings.hold = 0.001f;
    env = make (settings);
    env.noteOn (true);
    EXPECT_EQ (env.getStage(), Stage::hold);
    EXPECT_FLOAT_EQ (env.getValue(), 1.0f);

    // The last hold sample already carries the sustain level when decay is 0.
    EXPECT_EQ (samplesInStage (env), 48);
    EXPECT_FLOAT_EQ (env.getValue(), 0.6f);

    // A zero release silences at once.
    env.release();
    EXPECT_EQ (env.getStage(), Stage::idle);
    EXPECT_EQ (env.getValue(), 0.0f);
    EXPECT_EQ (env.process(), 0.0f);
}

TEST (Envelope, StraightStagesAreLinearAndLandOnTheirTargets)
{
    auto env = make (adsr (0.01f, 0.1f, 0.25f, 0.05f));
    env.noteOn (true);

    for (int k = 1; k <= 480; ++k)
    {
        const auto v = env.process();
        ASSERT_NEAR (v, (float) k / 480.0f, 1.0e-6f) << "attack sample " << k;
    }

    EXPECT_EQ (env.getValue(), 1.0f);
    EXPECT_EQ (env.getStage(), Stage::decay);

    run (env, 2400);
    EXPECT_NEAR (env.getValue(), 0.625f, 1.0e-6f);
    EXPECT_NEAR (env.getStageProgress(), 0.5f, 1.0e-6f);
    run (env, 2400);
    EXPECT_EQ (env.getValue(), 0.25f);
    EXPECT_EQ (env.getStage(), Stage::sustain);
    EXPECT_EQ (env.getStageProgress(), 1.0f);

    env.release();
    run (env, 1200);
    EXPECT_NEAR (env.getValue(), 0.125f, 1.0e-6f);
    run (env, 1199);
    EXPECT_GT (env.getValue(), 0.0f);
    EXPECT_TRUE (env.isReleasing());
    env.process();
    EXPECT_EQ (env.getValue(), 0.0f);
    EXPECT_FALSE (env.isActive());
    EXPECT_EQ (env.getStageProgress(), 0.0f);
}

TEST (Envelope, CurvesBendEachMovingStage)
{
    // Halfway through a stage of 1000 samples at 1 kHz, with p = 5|c| + 1.
    const struct
    {
        Stage stage;
        float curve;
        float expected;
    } cases[] {
        { Stage::attack, 1.0f, 0.015625f },        // 0.5^6 of the way
        { Stage::attack, -1.0f, 0.984375f },       // 1 - 0.5^6
        { Stage::attack, 0.4f, 0.125f },           // 0.5^3
        { Stage::attack, 0.000005f, 0.5f },        // too small to bend
        { Stage::attack, 7.0f, 0.015625f },        // limited to 1
        { Stage::decay, 1.0f, 1.0f - 0.015625f * 0.8f }, // from 1 towards sustain 0.2
        { Stage::decay, -1.0f, 1.0f - 0.984375f * 0.8f },
        { Stage::release, 1.0f, 0.2f * (1.0f - 0.015625f) },
        { Stage::release, -0.4f, 0.2f * 0.125f },
    };

    for (const auto& c : cases)
    {
        auto settings = adsr (0.0f, 0.0f, 0.2f, 1.0f);
        settings.attackCurve = c.stage == Stage::attack ? c.curve : 0.0f;
        settings.decayCurve = c.stage == Stage::decay ? c.curve : 0.0f;
        settings.releaseCurve = c.stage == Stage::release ? c.curve : 0.0f;
        settings.attack = c.stage == Stage::attack ? 1.0f : 0.0f;
        settings.decay = c.stage == Stage::decay ? 1.0f : 0.0f;

        auto env = make (settings, 1000.0);
        env.noteOn (true);

        if (c.stage == Stage::release)
            env.release();

        ASSERT_EQ (env.getStage(), c.stage);
        run (env, 500);
        EXPECT_NEAR (env.getValue(), c.expected, 1.0e-6f) << "curve " << c.curve;
    }
}

TEST (Envelope, NewSustainLevelGlidesLinearlyOverFiveMilliseconds)
{
    const struct
    {
        double rate;
        float from;
        float to;
        int samples;
    } cases[] {
        { 48000.0, 0.5f, 0.8f, 240 },
        { 48000.0, 0.8f, 0.1f, 240 },
        { 96000.0, 0.3f, 0.7f, 480 },
        { 100.0, 0.3f, 0.7f, 1 }, // half a sample rounds up to one
    };

    for (const auto& c : cases)
    {
        auto settings = adsr (0.0f, 0.0f, c.from, 0.1f);
        auto env = make (settings, c.rate);
        toSustain (env);

        settings.sustain = c.to;
        env.configure (settings);
        const auto step = (c.to - c.from) / (float) c.samples;

        for (int k = 1; k < c.samples; ++k)
            ASSERT_NEAR (env.process(), c.from + step * (float) k, 1.0e-5f) << c.rate << " sample " << k;

        EXPECT_EQ (env.process(), c.to);
        EXPECT_EQ (env.process(), c.to);
        EXPECT_EQ (env.getStage(), Stage::sustain);
    }
}

TEST (Envelope, ChangedTimesRetimeTheRunningStageWithoutAJump)
{
    // Halving the decay halfway: the value goes on from where it is and reaches
    // the sustain level in half the remaining time.
    auto settings = adsr (0.0f, 0.1f, 0.0f, 0.1f);
    auto env = make (settings);
    env.noteOn (true);
    run (env, 2400);
    ASSERT_NEAR (env.getValue(), 0.5f, 1.0e-6f);

    settings.decay = 0.05f;
    env.configure (settings);
    EXPECT_NEAR (env.getValue(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (env.getStageProgress(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (env.process(), 0.5f - 0.5f / 1200.0f, 1.0e-6f);
    EXPECT_EQ (samplesInStage (env), 1199);
    EXPECT_EQ (env.getValue(), 0.0f);

    // A new curve mid-attack starts afresh from the present value.
    settings = adsr (0.01f, 0.1f, 0.5f, 0.1f);
    env = make (settings);
    env.noteOn (true);
    run (env, 240);
    settings.attackCurve = 1.0f;
    env.configure (settings);
    EXPECT_NEAR (env.getValue(), 0.5f, 1.0e-6f);
    run (env, 120);
    EXPECT_NEAR (env.getValue(), 0.5f + 0.5f * 0.015625f, 1.0e-6f);

    // A new sustain mid-decay moves the decay's target.
    settings = adsr (0.0f, 0.1f, 0.5f, 0.1f);
    env = make (settings);
    env.noteOn (true);
    run (env, 2400);
    ASSERT_NEAR (env.getValue(), 0.75f, 1.0e-6f);
    settings.sustain = 0.25f;
    env.configure (settings);
    EXPECT_EQ (samplesInStage (env), 2400);
    EXPECT_EQ (env.getValue(), 0.25f);

    // A setting the current stage does not use leaves it alone.
    settings = adsr (0.01f, 0.1f, 0.5f, 0.1f);
    env = make (settings);
    env.noteOn (true);
    run (env, 100);
    settings.decay = 1.0f;
    settings.release = 2.0f;
    settings.decayCurve = -1.0f;
    env.configure (settings);
    EXPECT_EQ (samplesInStage (env), 380);
}

TEST (Envelope, SampleRateChangeKeepsStageProgressAndGlide)
{
    auto settings = adsr (0.01f, 0.1f, 0.5f, 0.1f);
    auto env = make (settings);
    env.noteOn (true);
    run (env, 240);
    env.setSampleRate (96000.0);
    EXPECT_NEAR (env.getValue(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (env.process(), 0.5f + 0.5f / 480.0f, 1.0e-6f);
    EXPECT_EQ (samplesInStage (env), 479);
    EXPECT_EQ (env.getValue(), 1.0f);

    // A running sustain glide of 200 samples left becomes 400 at twice the rate.
    settings = adsr (0.0f, 0.0f, 0.2f, 0.1f);
    env = make (settings);
    toSustain (env);
    settings.sustain = 0.6f;
    env.configure (settings);
    run (env, 40);
    env.setSampleRate (96000.0);
    run (env, 399);
    EXPECT_LT (env.getValue(), 0.6f);
    EXPECT_EQ (env.process(), 0.6f);

    // The same rate again changes nothing; limits and the fallback.
    const struct
    {
        double given;
        double stored;
    } rates[] { { 96000.0, 96000.0 },   { 0.0, 1.0 },
                { -5.0, 1.0 },          { 1.0e9, 768000.0 },
                { (double) nan, 44100.0 }, { (double) inf, 44100.0 } };

    for (const auto& r : rates)
    {
        env.prepare (r.given);
        EXPECT_EQ (env.getSampleRate(), r.stored) << r.given;
    }
}

TEST (Envelope, ReleaseStartsFromTheCurrentValueInAnyStage)
{
    auto settings = adsr (0.01f, 0.01f, 0.5f, 0.01f);
    settings.hold = 0.01f;

    const struct
    {
        int samplesBefore;
        Stage stage;
    } cases[] {
        { 120, Stage::attack }, { 600, Stage::hold }, { 1200, Stage::decay }, { 2000, Stage::sustain },
    };

    for (const auto& c : cases)
    {
        auto env = make (settings);
        env.noteOn (true);
        run (env, c.samplesBefore);
        ASSERT_EQ (env.getStage(), c.stage);
        const auto from = env.getValue();

        env.release();
        EXPECT_EQ (env.getStage(), Stage::release);
        EXPECT_EQ (env.getValue(), from);
        EXPECT_NEAR (env.process(), from * (1.0f - 1.0f / 480.0f), 1.0e-6f);
        EXPECT_EQ (samplesInStage (env), 479);
        EXPECT_EQ (env.getValue(), 0.0f);
        EXPECT_EQ (env.getStage(), Stage::idle);
    }

    // Releasing an idle or a releasing envelope changes nothing.
    auto env = make (settings);
    env.release();
    EXPECT_EQ (env.getStage(), Stage::idle);
    env.noteOn (true);
    run (env, 240);
    env.release();
    run (env, 240);
    const auto halfway = env.getValue();
    env.release();
    EXPECT_EQ (env.getValue(), halfway);
    EXPECT_EQ (samplesInStage (env), 240);
}

TEST (Envelope, RetriggerFromZeroOrFromTheCurrentValue)
{
    auto env = make (adsr (0.01f, 0.1f, 0.6f, 0.1f));
    toSustain (env);
    env.release();
    run (env, 2400);
    ASSERT_NEAR (env.getValue(), 0.3f, 1.0e-6f);

    auto soft = env;
    soft.noteOn (false);
    EXPECT_EQ (soft.getStage(), Stage::attack);
    EXPECT_NEAR (soft.process(), 0.3f + 0.7f / 480.0f, 1.0e-6f);
    EXPECT_EQ (samplesInStage (soft), 479);
    EXPECT_EQ (soft.getValue(), 1.0f);

    auto hard = env;
    hard.trigger (true);
    EXPECT_EQ (hard.getValue(), 0.0f);
    EXPECT_NEAR (hard.process(), 1.0f / 480.0f, 1.0e-6f);
}

TEST (Envelope, LoopCyclesBetweenPeakAndSustainUntilReleased)
{
    auto settings = adsr (0.1f, 0.1f, 0.3f, 0.1f);
    settings.loop = true;
    auto env = make (settings, 1000.0);
    env.noteOn (true);

    // 100 attack, 100 decay and one sustain sample per cycle.
    std::vector<float> values;

    for (int i = 0; i < 201 * 4; ++i)
        values.push_back (env.process());

    EXPECT_EQ (values[99], 1.0f);
    EXPECT_EQ (values[199], 0.3f);
    EXPECT_EQ (values[200], 0.3f);
    EXPECT_NEAR (values[250], 0.65f, 1.0e-6f); // halfway up from the sustain level

    for (size_t i = 201; i + 201 < values.size(); ++i)
        ASSERT_FLOAT_EQ (values[i], values[i + 201]) << i;

    for (size_t i = 100; i < values.size(); ++i)
        ASSERT_GE (values[i], 0.3f - 1.0e-6f) << i;

    env.release();
    EXPECT_EQ (samplesInStage (env), 100);
    EXPECT_EQ (env.getStage(), Stage::idle);

    // With attack 0 the loop passes through the peak within one call: the
    // sustain sample itself already reads 1.
    settings = adsr (0.0f, 0.01f, 0.4f, 0.1f);
    settings.loop = true;
    env = make (settings, 1000.0);
    env.noteOn (true);
    EXPECT_EQ (env.getStage(), Stage::decay);
    run (env, 10);
    EXPECT_EQ (env.getStage(), Stage::sustain);
    EXPECT_EQ (env.getValue(), 0.4f);
    EXPECT_EQ (env.process(), 1.0f);
    EXPECT_EQ (env.getStage(), Stage::decay);
}

TEST (Envelope, SettingsAreLimitedAndNonFiniteValuesKept)
{
    Envelope env;
    const auto defaults = env.getSettings();
    EXPECT_EQ (defaults.attack, 0.01f);
    EXPECT_EQ (defaults.decay, 0.15f);
    EXPECT_EQ (defaults.sustain, 0.75f);
    EXPECT_EQ (defaults.release, 0.25f);
    EXPECT_EQ (env.getSampleRate(), 44100.0);

    env.configure (Envelope::Settings { nan, inf, nan, -inf, nan, nan, inf, nan, true });
    const auto kept = env.getSettings();
    EXPECT_EQ (kept.attack, defaults.attack);
    EXPECT_EQ (kept.decay, defaults.decay);
    EXPECT_EQ (kept.sustain, defaults.sustain);
    EXPECT_EQ (kept.release, defaults.release);
    EXPECT_EQ (kept.hold, 0.0f);
    EXPECT_EQ (kept.decayCurve, 0.0f);
    EXPECT_TRUE (kept.loop);

    env.configure (Envelope::Settings { 100.0f, -1.0f, 2.0f, 61.0f, 75.0f, -3.0f, 3.0f, 0.5f, false });
    const auto limits = env.getSettings();
    EXPECT_EQ (limits.attack, 60.0f);
    EXPECT_EQ (limits.decay, 0.0f);
    EXPECT_EQ (limits.sustain, 1.0f);
    EXPECT_EQ (limits.release, 60.0f);
    EXPECT_EQ (limits.hold, 60.0f);
    EXPECT_EQ (limits.attackCurve, -1.0f);
    EXPECT_EQ (limits.decayCurve, 1.0f);
    EXPECT_EQ (limits.releaseCurve, 0.5f);

    // The voice's records carry hold, curves and loop through.
    orvel::EnvelopeSettings voice { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, -0.7f, 0.8f, 0.9f, false, true };
    env.configure (voice);
    const auto fromVoice = env.getSettings();
    EXPECT_EQ (fromVoice.hold, 0.5f);
    EXPECT_EQ (fromVoice.decayCurve, -0.7f);
    EXPECT_EQ (fromVoice.releaseCurve, 0.8f);
    EXPECT_TRUE (fromVoice.loop);

    orvel::AmpEnvelopeSettings amp;
    amp.holdSeconds = 0.02f;
    amp.attackCurve = -0.25f;
    env.configure (amp);
    EXPECT_EQ (env.getSettings().attack, 0.01f);
    EXPECT_EQ (env.getSettings().hold, 0.02f);
    EXPECT_EQ (env.getSettings().attackCurve, -0.25f);
    EXPECT_FALSE (env.getSettings().loop);
}

TEST (Envelope, SteepCurvesOnLongStagesGiveNoSubnormals)
{
    // (1 / 2.88 million)^6 is far below float's normal range.
    auto settings = adsr (60.0f, 0.0f, 1.0f, 60.0f);
    settings.attackCurve = 1.0f;
    settings.releaseCurve = -1.0f;
    auto env = make (settings);
    env.noteOn (true);

    for (int i = 0; i < 2000; ++i)
        ASSERT_NE (std::fpclassify (env.process()), FP_SUBNORMAL) << i;

    env.reset();
    toSustain (env);
    env.release();
    run (env, 2'880'000 - 2000);

    for (int i = 0; i < 2000; ++i)
        ASSERT_NE (std::fpclassify (env.process()), FP_SUBNORMAL) << i;

    EXPECT_FALSE (env.isActive());
}

TEST (Envelope, OperatorFormIsAPlainAdsr)
{
    // The FM operators' form clears hold, curves and loop left by earlier settings.
    auto settings = adsr (0.5f, 0.5f, 0.5f, 0.5f);
    settings.hold = 1.0f;
    settings.attackCurve = 1.0f;
    settings.loop = true;
    auto env = make (settings);

    env.configure (0.001f, 0.002f, 0.4f, 0.003f);
    const auto& s = env.getSettings();
    EXPECT_EQ (s.hold, 0.0f);
    EXPECT_EQ (s.attackCurve, 0.0f);
    EXPECT_FALSE (s.loop);

    env.trigger (true);
    EXPECT_EQ (samplesInStage (env), 48);
    EXPECT_EQ (samplesInStage (env), 96);
    EXPECT_EQ (env.getValue(), 0.4f);
    run (env, 1000);
    EXPECT_EQ (env.getValue(), 0.4f); // no loop
    env.release();
    EXPECT_EQ (samplesInStage (env), 144);
    EXPECT_FALSE (env.isActive());

    env.trigger (true);
    run (env, 10);
    env.reset();
    EXPECT_EQ (env.getStage(), Stage::idle);
    EXPECT_EQ (env.getValue(), 0.0f);
    EXPECT_EQ (env.process(), 0.0f);
}
} // namespace

// A voice skips an envelope nothing reads by whole stretches, and renders the
// FM operators' envelopes a stretch at a time: after any number of samples
// both must stand exactly where as many single steps put it, the rendered
// values those steps' to the bit, across every stage change, a retimed stage,
// a sustain glide, a loop and the idle tail. The same for an envelope stepped
// by advance, whose curve value waits until read, also when a retime, release
// or soft retrigger lands while its value is pending.
TEST (Envelope, SkippingOrAdvancingAStretchEqualsProcessingEachSample)
{
    auto curved = adsr (0.003f, 0.004f, 0.4f, 0.003f);
    curved.attackCurve = -0.6f;
    curved.decayCurve = 0.8f;
    curved.releaseCurve = 0.3f;
    curved.hold = 0.001f;
    auto looped = curved;
    looped.loop = true;
    const auto straight = adsr (0.003f, 0.004f, 0.4f, 0.003f);

    for (const auto& settings : { curved, looped, straight })
        for (const int stretch : { 1, 2, 7, 32, 150 })
        {
            SCOPED_TRACE (stretch);
            auto stepped = make (settings);
            auto skipped = make (settings);
            auto rendered = make (settings);
            auto advanced = make (settings);
            stepped.noteOn (true);
            skipped.noteOn (true);
            rendered.noteOn (true);
            advanced.noteOn (true);
            std::vector<float> want ((size_t) stretch), got ((size_t) stretch);
            const auto bitsOfValue = [] (float v)
            {
                uint32_t b = 0;
                std::memcpy (&b, &v, sizeof b);
                return b;
            };
            for (int i = 0; i < 2000; i += stretch)
            {
                const auto lands = [&] (int at) { return i >= at && i < at + stretch; };
                const auto all = [&] (auto&& action)
                {
                    action (stepped);
                    action (skipped);
                    action (rendered);
                    action (advanced);
                };
                if (lands (250))
                    // A longer decay in the middle of the running stage.
                    all ([&] (Envelope& e) { auto longer = settings; longer.decay = 0.006f; longer.attack = 0.002f; e.configure (longer); });
                if (lands (600))
                    // A new sustain level mid-note, then the release.
                    all ([&] (Envelope& e) { auto lower = settings; lower.sustain = 0.1f; lower.decay = 0.006f; lower.attack = 0.002f; e.configure (lower); });
                if (lands (1200))
                    all ([] (Envelope& e) { e.release(); });
                if (lands (1260))
                    // A soft retrigger rises from the released value.
                    all ([] (Envelope& e) { e.noteOn (false); });
                for (auto& v : want)
                    v = stepped.process();
                skipped.skip (stretch);
                rendered.processStretch (got.data(), stretch);
                for (int k = 0; k < stretch; ++k)
                    advanced.advance();
                for (size_t k = 0; k < want.size(); ++k)
                    ASSERT_EQ (bitsOfValue (got[k]), bitsOfValue (want[k])) << i << " + " << k;
                for (const auto* e : { &skipped, &rendered, &advanced })
                {
                    ASSERT_EQ (bitsOfValue (e->getValue()), bitsOfValue (stepped.getValue())) << i;
                    ASSERT_EQ (e->getStage(), stepped.getStage()) << i;
                    ASSERT_EQ (e->getStageProgress(), stepped.getStageProgress()) << i;
                }
            }
        }
}

// Four envelopes stepped together (the FM operators' way) give each the values
// and states process gives it alone: straight operator stages of different
// lengths, a curved and a looping one beside them, through a retime, a new
// sustain level, releases at different times, a soft retrigger and idle.
TEST (Envelope, FourSteppedTogetherMatchEachSteppedAlone)
{
    auto curved = adsr (0.003f, 0.004f, 0.4f, 0.003f);
    curved.attackCurve = -0.6f;
    curved.decayCurve = 0.8f;
    auto looped = adsr (0.002f, 0.002f, 0.5f, 0.002f);
    looped.loop = true;
    const std::array<Envelope::Settings, 4> settings { adsr (0.0025f, 0.004f, 0.3f, 0.003f), adsr (0.0f, 0.011f, 0.7f, 0.0001f),
                                                       curved, looped };
    const auto bits = [] (float v)
    {
        uint32_t b = 0;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    for (int operatorsOnly = 0; operatorsOnly < 2; ++operatorsOnly)
    {
        std::array<Envelope, 4> alone, together;
        for (size_t i = 0; i < 4; ++i)
        {
            const auto& chosen = operatorsOnly != 0 ? settings[i % 2] : settings[i];
            alone[i] = make (chosen);
            together[i] = make (chosen);
            if (operatorsOnly != 0)
            {
                // The operators' own form, each a different length.
                const auto scale = 1.0f + 0.37f * (float) i;
                alone[i].configure (chosen.attack * scale, chosen.decay * scale, chosen.sustain, chosen.release * scale);
                together[i].configure (chosen.attack * scale, chosen.decay * scale, chosen.sustain, chosen.release * scale);
            }
        }
        for (int n = 0; n < 3000; ++n)
        {
            const auto both = [&] (size_t i, auto&& action)
            {
                action (alone[i]);
                action (together[i]);
            };
            if (n == 10)
                for (size_t i = 0; i < 4; ++i)
                    both (i, [] (Envelope& e) { e.noteOn (true); });
            if (n == 150)
                both (0, [&] (Envelope& e) { auto longer = e.getSettings(); longer.attack *= 2.0f; longer.decay *= 1.5f; e.configure (longer); });
            if (n == 700)
                both (2, [&] (Envelope& e) { auto lower = e.getSettings(); lower.sustain = 0.1f; e.configure (lower); });
            if (n == 1100 || n == 1400)
                both ((size_t) (n / 700), [] (Envelope& e) { e.release(); });
            if (n == 1500)
                both (0, [] (Envelope& e) { e.release(); });
            if (n == 1550)
                both (0, [] (Envelope& e) { e.noteOn (false); });
            if (n == 2200)
                for (size_t i = 0; i < 4; ++i)
                    both (i, [] (Envelope& e) { e.release(); });

            std::array<float, 4> want {}, got {};
            for (size_t i = 0; i < 4; ++i)
                want[i] = alone[i].process();
            Envelope::processFour (together.data(), got.data());
            for (size_t i = 0; i < 4; ++i)
            {
                ASSERT_EQ (bits (got[i]), bits (want[i])) << "sample " << n << ", envelope " << i;
                ASSERT_EQ (bits (together[i].getValue()), bits (alone[i].getValue())) << n << " " << i;
                ASSERT_EQ (together[i].getStage(), alone[i].getStage()) << n << " " << i;
                ASSERT_EQ (together[i].getStageProgress(), alone[i].getStageProgress()) << n << " " << i;
            }
        }
        for (const auto& e : together)
            EXPECT_FALSE (e.isActive());
    }
}

namespace
{
uint32_t bitsOf (float v)
{
    uint32_t b = 0;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// A moving stage's value at step k of `length`, worked out from scratch.
float closedForm (float from, float to, int k, int length, float curve)
{
    const double t = std::clamp ((double) k / (double) length, 0.0, 1.0);
    double shape = t;
    if (std::abs (curve) > 0.00001f)
    {
        const double power = 5.0 * std::abs ((double) curve) + 1.0;
        shape = curve > 0.0f ? std::pow (t, power) : 1.0 - std::pow (1.0 - t, power);
    }
    const auto v = (float) ((double) from + ((double) to - (double) from) * shape);
    return std::isnormal (v) ? v : 0.0f;
}
} // namespace

// Every step of a stage, straight or curved, is that stage's curve at its
// counter to the bit, across each stage edge, a retrigger from a running
// decay and a release from the sustain level.
TEST (Envelope, EveryStepIsItsStagesCurveBitForBit)
{
    for (const auto& curves : { std::array<float, 3> { 0.0f, 0.0f, 0.0f }, std::array<float, 3> { -0.6f, 0.8f, 0.3f },
                                std::array<float, 3> { 1.0f, -1.0f, 0.000005f } })
    {
        // 96, 48, 144 and 120 samples at 48 kHz.
        auto settings = adsr (0.002f, 0.003f, 0.4f, 0.0025f);
        settings.hold = 0.001f;
        settings.attackCurve = curves[0];
        settings.decayCurve = curves[1];
        settings.releaseCurve = curves[2];
        auto env = make (settings);

        const auto stage = [&] (float from, float to, int length, float curve, int steps)
        {
            for (int k = 1; k <= steps; ++k)
            {
                const float want = k == length ? to : closedForm (from, to, k, length, curve);
                ASSERT_EQ (bitsOf (env.process()), bitsOf (want)) << "step " << k << " of " << length << ", curve " << curve;
            }
        };
        const auto level = [&] (float want, int steps)
        {
            for (int k = 0; k < steps; ++k)
                ASSERT_EQ (env.process(), want) << k;
        };

        env.noteOn (true);
        stage (0.0f, 1.0f, 96, curves[0], 96);
        level (1.0f, 48);
        stage (1.0f, 0.4f, 144, curves[1], 70);
        const float cut = env.getValue();
        env.noteOn (false);
        stage (cut, 1.0f, 96, curves[0], 96);
        level (1.0f, 48);
        stage (1.0f, 0.4f, 144, curves[1], 144);
        level (0.4f, 100);
        env.release();
        stage (0.4f, 0.0f, 120, curves[2], 120);
        EXPECT_EQ (env.getStage(), Stage::idle);
        level (0.0f, 10);
    }
}
