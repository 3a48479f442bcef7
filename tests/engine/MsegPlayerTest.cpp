/*
 * Drives an envelope player through its public calls and checks position, level and step size
 * against values worked out by hand. Settings go in through configure, which repairs them and
 * compiles point times; together with the sample rate and tempo they give the increment, the share
 * of the envelope that one sample covers. process returns the level at the current position and
 * then moves on, advance moves without a level, and evaluate reads a level at a given position.
 * The mode decides what happens on the way: 0 runs to the end and holds, 1 loops, and 2 waits at
 * the sustain point until release. Later tests feed in non-finite and random settings, and compare
 * the ways of advancing with one another.
 */
#include "engine/MsegPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>

namespace
{
using orvel::MsegPlayer;
using orvel::MsegSettings;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// The numbers are the values stored in segmentTypes, so they must keep this order. The enum is
// unscoped so that its names convert to int without a cast.
enum SegmentType
{
    smooth = 0,
    linear = 1,
    step = 2
};

// Equally spaced points with the given levels, every segment of one type.
MsegSettings points (std::initializer_list<float> levels, int type = smooth)
{
    // The list must fit into pointValues, since the copy below does not check. Fields not set
    // here, such as curves, mode and duration, keep their defaults, and several tests rely on
    // those.
    MsegSettings settings;
    settings.pointCount = (int) levels.size();
    settings.pointValues.fill (0.0f);
    settings.segmentTypes.fill (type);
    size_t i = 0;

    for (auto level : levels)
        settings.pointValues[i++] = level;

    return settings;
}

// A player whose position advances by exactly 1 / (duration * rate) per sample.
MsegPlayer playerFor (const MsegSettings& settings, double sampleRate = 1000.0)
{
    // reset comes last so that the player starts at position 0 and unreleased. With the default 2
    // s and 1000 Hz, the step is 1 / 2000 per sample.
    MsegPlayer player;
    player.prepare (sampleRate);
    player.configure (settings);
    player.reset();
    return player;
}

// Discards the levels; used where just the position or the state afterwards matters.
void run (MsegPlayer& player, int samples)
{
    for (int i = 0; i < samples; ++i)
        player.process();
}

TEST (MsegPlayer, DefaultEnvelopeValuesAlongItsLength)
{
    // Default MSEG 1: 8 equal points 0, 1, 0.6, 0.2, 0.75, 0.35, 0.55, 0, all Smooth with curve 0.
    const MsegPlayer player;
    // Eight points make seven segments, so position 0.5 is 0.5 * 7 = 3.5, the middle of segment 3.
    // Smooth with curve 0 is a straight line, which gives 0.2 + 0.5 * 0.55 = 0.475. NaN and
    // infinity must still give a finite level.
    const struct
    {
        double position;
        float expected;
    } cases[] {
        { 0.0, 0.0f },
        { 0.5 / 7.0, 0.5f },   // middle of segment 0
        { 1.0 / 7.0, 1.0f },   // point 1
        { 0.5, 0.475f },       // segment 3, halfway from 0.2 to 0.75
        { 6.5 / 7.0, 0.275f }, // last segment, halfway from 0.55 to 0
        { 1.0, 0.0f },
        { -0.5, 0.0f }, // outside 0..1 the position is limited
        { 3.0, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (player.evaluate (c.position), c.expected, 1.0e-6f) << "position " << c.position;
}

TEST (MsegPlayer, SegmentTypesAndCurveShapes)
{
    // One segment from 0 to 1: with curve c the shape is u^(5c + 1), mirrored for c < 0.
    const struct
    {
        // Type and curve go in unrepaired, so the rows with curve 3 or types 7 and -3 also test
        // the limits that configure applies.
        int type;
        float curve;
        double position;
        float expected;
    } cases[] {
        { smooth, 0.0f, 0.5, 0.5f },
        { smooth, 1.0f, 0.5, 0.015625f }, // 0.5^6
        { smooth, -1.0f, 0.5, 0.984375f },
        { smooth, -1.0f, 0.25, 1.0f - 0.177978515625f }, // 1 - 0.75^6
        { smooth, 0.4f, 0.5, 0.125f },                   // 0.5^3
        { smooth, 3.0f, 0.5, 0.015625f },                // curve limited to 1
        { smooth, 5.0e-6f, 0.5, 0.5f },                  // too small to bend
        { linear, 1.0f, 0.5, 0.5f },                     // the curve is ignored
        { linear, -1.0f, 0.9, 0.9f },
        { step, 0.0f, 0.5, 0.0f }, // holds the start level for the whole segment
        { step, 1.0f, 0.999, 0.0f },
        { step, 0.0f, 1.0, 1.0f }, // the end of the envelope is the last point
        { 7, 0.0f, 0.5, 0.0f },    // out-of-range types are limited: 7 is Step
        { -3, 1.0f, 0.5, 0.015625f }, // and -3 is Smooth
    };

    for (const auto& c : cases)
    {
        // Two points make one segment over the whole envelope, so the position passed to evaluate
        // is the same as u in the formula.
        auto settings = points ({ 0.0f, 1.0f }, c.type);
        settings.curves[0] = c.curve;
        const auto player = playerFor (settings);
        EXPECT_NEAR (player.evaluate (c.position), c.expected, 1.0e-6f)
            << "type " << c.type << " curve " << c.curve << " at " << c.position;
    }
}

TEST (MsegPlayer, EachSegmentUsesItsOwnTypeAndCurve)
{
    // With three equal segments, (k + 0.5) / 3 is the middle of segment k. Segment 1 falls from 1
    // to 0 with curve 1, so it has moved by 0.5^6 = 0.015625 at its middle. Segment 2 is a step
    // and still holds its start level 0.
    auto settings = points ({ 0.0f, 1.0f, 0.0f, 1.0f }, linear);
    settings.segmentTypes[1] = smooth;
    settings.curves[1] = 1.0f;
    settings.segmentTypes[2] = step;
    const auto player = playerFor (settings);

    EXPECT_NEAR (player.evaluate (0.5 / 3.0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (player.evaluate (1.5 / 3.0), 1.0f - 0.015625f, 1.0e-6f);
    EXPECT_NEAR (player.evaluate (2.5 / 3.0), 0.0f, 1.0e-6f);
}

TEST (MsegPlayer, CustomPointTimesAreRepairedAndDriveTheShape)
{
    auto settings = points ({ 0.0f, 1.0f, 0.0f, 1.0f }, linear);
    settings.usePointTimes = true;
    settings.pointTimes = {};
    settings.pointTimes[0] = 0.0f;
    settings.pointTimes[1] = 0.0001f;
    settings.pointTimes[2] = 0.0002f;
    settings.pointTimes[3] = 1.0f;
    settings.pointTimes[10] = 0.3f; // beyond the last point: left alone
    auto player = playerFor (settings);

    // Neighbouring points must be at least 0.0005 apart. Point 1 is pushed from 0.0001 to 0.0005,
    // and point 2 then needs 0.0005 + 0.0005 = 0.001.
    const double repaired[] { 0.0, 0.0005, 0.001, 1.0 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (player.getSettings().pointTimes[(size_t) k], repaired[k], 1.0e-7) << "point " << k;
        EXPECT_NEAR (player.getPointTime (k), repaired[k], 1.0e-7) << "point " << k;
    }
    EXPECT_EQ (player.getSettings().pointTimes[10], 0.3f);
    EXPECT_EQ (player.getPointTime (20), 1.0); // compiled times beyond the last point repeat it

    // Unordered, crowded and non-finite times.
    const struct
    {
        // The first and last points are pinned to 0 and 1, whatever was asked for. An inner point
        // must stay 0.0005 behind its predecessor and leave room for those that follow: in the
        // second row, point 1 has three points after it, so it is limited to 1 - 3 * 0.0005 =
        // 0.9985. In the first row, 0.2 comes after 0.6 and becomes 0.6005.
        float in[5];
        double out[5];
    } cases[] {
        { { 0.3f, 0.6f, 0.2f, 0.7f, 0.4f }, { 0.0, 0.6, 0.6005, 0.7, 1.0 } },
        { { 0.0f, 0.9999f, 0.9999f, 0.9999f, 1.0f }, { 0.0, 0.9985, 0.999, 0.9995, 1.0 } },
        { { 0.0f, nan, inf, -inf, 1.0f }, { 0.0, 0.25, 0.5, 0.75, 1.0 } }, // equal spacing
    };

    for (const auto& c : cases)
    {
        auto five = points ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        five.usePointTimes = true;
        for (size_t k = 0; k < 5; ++k)
            five.pointTimes[k] = c.in[k];

        // The same player is configured again for each row, so times compiled for an earlier row
        // must be replaced.
        player.configure (five);
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_NEAR (player.getPointTime (k), c.out[k], 1.0e-6) << "point " << k << " from " << c.in[k];

            if (k > 0)
            {
                // A segment of length zero would leave no span in which to measure how far a
                // position has come, so the repair has to keep lengths above zero.
                EXPECT_GT (player.getSegmentLength (k - 1), 0.0);
            }
        }
    }

    // All 32 points dragged to one end: the inner points line up 0.0005 apart
    // against it, in order (float rounding of a stored time must not let a point
    // fall back to its equal-spacing place behind its neighbour).
    for (const auto end : { 0.0f, 1.0f })
    {
        // The helper is given two levels just to get a settings object; the count is raised to 32
        // afterwards and the other levels stay 0.
        auto crowded = points ({ 0.0f, 1.0f });
        crowded.pointCount = 32;
        crowded.usePointTimes = true;
        crowded.pointTimes.fill (end);
        player.configure (crowded);

        for (int k = 1; k < 31; ++k)
        {
            // Point k has 31 - k points after it. Pushed towards 1, point 30 ends at 0.9995 and
            // point 1 at 1 - 30 * 0.0005 = 0.985; pushed towards 0, point 1 ends at 0.0005.
            const auto expected = end == 0.0f ? 0.0005 * k : 1.0 - 0.0005 * (31 - k);
            EXPECT_NEAR (player.getPointTime (k), expected, 1.0e-6) << "point " << k << " pushed to " << end;
            EXPECT_GT (player.getPointTime (k), player.getPointTime (k - 1)) << "point " << k << " pushed to " << end;
        }
    }

    // Custom times place the points: 0 -> 1 in the first quarter, back to 0 over the rest.
    auto three = points ({ 0.0f, 1.0f, 0.0f }, linear);
    // Setting the middle time is enough, because the outer two are pinned. 0.125 is then halfway
    // up the first segment, and 0.625 is halfway between 0.25 and 1.
    three.usePointTimes = true;
    three.pointTimes[1] = 0.25f;
    player.configure (three);
    EXPECT_NEAR (player.evaluate (0.125), 0.5f, 1.0e-6f);
    EXPECT_NEAR (player.evaluate (0.25), 1.0f, 1.0e-6f);
    EXPECT_NEAR (player.evaluate (0.625), 0.5f, 1.0e-6f);

    // Moving a time recompiles; switching custom times off returns to equal spacing.
    three.pointTimes[1] = 0.75f;
    player.configure (three);
    EXPECT_NEAR (player.evaluate (0.375), 0.5f, 1.0e-6f);
    // The time 0.75 is still in the settings here, but the flag makes the player ignore it and put
    // the middle point at 0.5.
    three.usePointTimes = false;
    player.configure (three);
    EXPECT_NEAR (player.getPointTime (1), 0.5, 1.0e-12);
    EXPECT_NEAR (player.evaluate (0.25), 0.5f, 1.0e-6f);
}

TEST (MsegPlayer, SettingsAreRepaired)
{
    MsegPlayer player;
    // These good values are configured first because a non-finite field falls back to the previous
    // value. Without them, the kept values checked below would just be defaults.
    auto settings = points ({ 0.5f, -0.5f, 0.25f, 0.0f });
    settings.curves[0] = 0.5f;
    settings.durationSeconds = 3.0f;
    player.configure (settings);

    // Two kinds of repair are mixed here: finite numbers are limited to their range, while NaN and
    // infinity keep what the player had before.
    auto broken = settings;
    broken.mode = 9;
    broken.rateMode = -4;
    broken.durationSeconds = nan; // keeps 3
    broken.retriggerMode = 7;
    // The flag does not survive on its own: with retrigger mode limited to 2, which restarts on
    // the transport, it has to come back false.
    broken.retriggerOnNote = true;
    // Four points have segments starting at 0, 1 and 2, so a loop can start at 2 at the latest and
    // end at point 3.
    broken.loopStart = 10;
    broken.loopEnd = 99;
    broken.sustainPoint = -2;
    broken.pointValues[0] = 4.0f;
    broken.pointValues[1] = nan; // keeps -0.5
    broken.pointValues[2] = -inf; // keeps 0.25
    broken.curves[0] = inf;      // keeps 0.5
    broken.curves[1] = -2.0f;
    broken.segmentTypes[0] = 12;
    player.configure (broken);

    // A reference into the player, not a copy. It shows the new settings after later configure
    // calls, which the loop below depends on.
    const auto& s = player.getSettings();
    EXPECT_EQ (s.mode, 2);
    EXPECT_EQ (s.rateMode, 0);
    EXPECT_EQ (s.durationSeconds, 3.0f);
    EXPECT_EQ (s.retriggerMode, 2);
    EXPECT_FALSE (s.retriggerOnNote);
    EXPECT_EQ (s.loopStart, 2);
    EXPECT_EQ (s.loopEnd, 3);
    EXPECT_EQ (s.sustainPoint, 0);
    EXPECT_EQ (s.pointValues[0], 1.0f);
    EXPECT_EQ (s.pointValues[1], -0.5f);
    EXPECT_EQ (s.pointValues[2], 0.25f);
    EXPECT_EQ (s.curves[0], 0.5f);
    EXPECT_EQ (s.curves[1], -1.0f);
    EXPECT_EQ (s.segmentTypes[0], 2);

    const struct
    {
        // Inputs come first, then the repaired values. The count is limited to 2..32 and the
        // duration to 0.01..60 s. The sustain point can be no later than the one before last: 5
        // becomes 0 with two points, and 40 becomes 30 with 32.
        int pointCount, loopStart, loopEnd, sustainPoint;
        float duration;
        int expectedCount, expectedStart, expectedEnd, expectedSustain;
        float expectedDuration;
    } cases[] {
        { 1, 0, 0, 5, 0.0f, 2, 0, 1, 0, 0.01f },
        { 40, 3, 2, 40, 100.0f, 32, 3, 4, 30, 60.0f }, // an end before the start moves past it
        { 8, 6, 7, 6, 0.5f, 8, 6, 7, 6, 0.5f },
        { 8, -1, 0, 3, 0.005f, 8, 0, 1, 3, 0.01f },
    };

    for (const auto& c : cases)
    {
        // Starting again from the same settings keeps one row's values out of the next.
        auto layout = settings;
        layout.pointCount = c.pointCount;
        layout.loopStart = c.loopStart;
        layout.loopEnd = c.loopEnd;
        layout.sustainPoint = c.sustainPoint;
        layout.durationSeconds = c.duration;
        player.configure (layout);
        EXPECT_EQ (s.pointCount, c.expectedCount);
        EXPECT_EQ (s.loopStart, c.expectedStart);
        EXPECT_EQ (s.loopEnd, c.expectedEnd);
        EXPECT_EQ (s.sustainPoint, c.expectedSustain);
        EXPECT_FLOAT_EQ (s.durationSeconds, c.expectedDuration);
        EXPECT_NEAR (player.getPointTime (c.expectedCount - 1), 1.0, 1.0e-12);
        EXPECT_NEAR (player.getPointTime (1), 1.0 / (c.expectedCount - 1), 1.0e-12);
    }
}

TEST (MsegPlayer, PassLengthFromDurationOrSyncDivisionAtTheTempo)
{
    EXPECT_EQ (MsegPlayer().getIncrement(), 1.0 / (2.0 * 44100.0)); // 2 s at 44100 Hz

    const struct
    {
        // syncRate counts only in rate mode 1; the first two rows carry a division that must have
        // no effect.
        int rateMode, syncRate;
        float duration;
        // A synced pass lasts beats * 60 / tempo seconds. One bar is 4 beats, so 120 bpm gives 2 s
        // and 20 bpm gives 12 s. 1/64 is a sixteenth of a beat, which at 400 bpm gives 0.15 / 16 =
        // 0.009375 s, so the 0.01 s minimum for free durations does not apply to synced ones.
        double tempo, sampleRate, seconds;
    } cases[] {
        { 0, 2, 2.0f, 120.0, 44100.0, 2.0 },
        { 0, 2, 0.25f, 120.0, 48000.0, 0.25 },
        { 1, 2, 2.0f, 120.0, 44100.0, 2.0 },    // 1 Bar at 120 bpm
        { 1, 2, 2.0f, 20.0, 44100.0, 12.0 },    // the lowest tempo
        { 1, 2, 2.0f, 5.0, 44100.0, 12.0 },     // limited to 20 bpm
        { 1, 2, 2.0f, 1000.0, 44100.0, 0.6 },   // limited to 400 bpm
        { 1, 0, 2.0f, 120.0, 48000.0, 8.0 },    // 4 Bars
        { 1, 1, 2.0f, 120.0, 48000.0, 4.0 },    // 2 Bars
        { 1, 3, 2.0f, 120.0, 48000.0, 1.0 },    // 1/2
        { 1, 4, 2.0f, 90.0, 48000.0, 2.0 / 3.0 }, // 1/4 at 90 bpm
        { 1, 5, 2.0f, 120.0, 48000.0, 0.25 },   // 1/8
        { 1, 6, 2.0f, 120.0, 48000.0, 0.125 },  // 1/16
        { 1, 7, 2.0f, 120.0, 48000.0, 1.0 / 6.0 },  // 1/8T
        { 1, 8, 2.0f, 120.0, 48000.0, 1.0 / 12.0 }, // 1/16T
        { 1, 9, 2.0f, 120.0, 48000.0, 16.0 },   // 8 Bars
        { 1, 10, 2.0f, 120.0, 48000.0, 32.0 },  // 16 Bars
        { 1, 11, 2.0f, 120.0, 48000.0, 0.0625 },  // 1/32
        { 1, 12, 2.0f, 400.0, 48000.0, 0.009375 }, // 1/64 at the highest tempo
        { 1, 13, 2.0f, 120.0, 48000.0, 2.0 },   // unknown divisions count as 4 beats
        { 1, -1, 2.0f, 120.0, 48000.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        MsegSettings settings;
        settings.rateMode = c.rateMode;
        settings.syncRate = c.syncRate;
        settings.durationSeconds = c.duration;
        MsegPlayer player;
        player.prepare (c.sampleRate);
        player.setTempo (c.tempo);
        player.configure (settings);
        EXPECT_NEAR (player.getIncrement(), 1.0 / (c.seconds * c.sampleRate), 1.0e-15)
            << "rate mode " << c.rateMode << " division " << c.syncRate << " at " << c.tempo << " bpm";
    }
}

TEST (MsegPlayer, TempoAndSettingChangesApplyInEitherOrder)
{
    MsegSettings sync;
    sync.rateMode = 1; // 1 Bar
    MsegPlayer player;
    // configure comes before prepare on purpose: the increment has to be worked out again when the
    // sample rate changes. One bar at the default 120 bpm is 2 s, or 2000 samples.
    player.configure (sync);
    player.prepare (1000.0);
    EXPECT_NEAR (player.getIncrement(), 1.0 / 2000.0, 1.0e-15);

    player.setTempo (60.0);
    EXPECT_NEAR (player.getIncrement(), 1.0 / 4000.0, 1.0e-15);

    // The tempo of 60 set above is still in force, so a quarter note now takes 1 s, or 1000
    // samples.
    sync.syncRate = 4; // 1/4
    player.configure (sync);
    EXPECT_NEAR (player.getIncrement(), 1.0 / 1000.0, 1.0e-15);

    sync.rateMode = 0; // back to the free 2 s
    player.configure (sync);
    EXPECT_NEAR (player.getIncrement(), 1.0 / 2000.0, 1.0e-15);

    // A one-shot pass of 10 samples takes exactly 10 samples.
    auto oneShot = points ({ 0.0f, 1.0f }, linear);
    oneShot.durationSeconds = 0.01f;
    player.configure (oneShot);
    player.reset();
    // The level is read before the step, so call i returns i / 10. After ten calls the position
    // has reached the end, but the last level has not been returned yet.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (player.process(), (float) i / 10.0f, 1.0e-5f);
    EXPECT_NEAR (player.getPosition(), 1.0, 1.0e-9);
}

TEST (MsegPlayer, OneShotHoldsTheLastLevel)
{
    auto settings = points ({ 0.0f, 1.0f, -0.4f }, linear);
    settings.mode = 0;
    settings.durationSeconds = 0.1f;
    auto player = playerFor (settings);

    // A pass is 100 samples. The extra step covers rounding that could leave the position just
    // short of 1, so that the exact comparison below holds.
    run (player, 101);
    EXPECT_EQ (player.getPosition(), 1.0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (player.process(), -0.4f, 1.0e-6f);

    player.release(); // a release changes nothing after the end
    EXPECT_NEAR (player.process(), -0.4f, 1.0e-6f);
    EXPECT_EQ (player.getPosition(), 1.0);
}

TEST (MsegPlayer, LoopWrapsWithItsOvershootAndNeverLeaves)
{
    // 8 equal points, loop from the second to the fifth point (times 1/7 .. 4/7).
    auto settings = points ({ 0.0f, 1.0f, 0.6f, 0.2f, 0.75f, 0.35f, 0.55f, 0.0f });
    settings.mode = 1;
    settings.loopStart = 1;
    settings.loopEnd = 4;
    settings.durationSeconds = 1.0f;
    auto player = playerFor (settings, 10.0); // steps of 0.1

    // The loop does not restrict the first pass: playback starts at 0, before the loop start, and
    // reaches 0.5 after five steps.
    run (player, 5);
    EXPECT_NEAR (player.getPosition(), 0.5, 1.0e-12);
    player.process(); // 0.6 passes 4/7 by 0.6 - 4/7
    // The overshoot of about 0.0286 is carried over to the loop start at 0.1429, giving about
    // 0.1714. Jumping to the bare start would lose that time on each pass and make the loop drift.
    EXPECT_NEAR (player.getPosition(), 1.0 / 7.0 + (0.6 - 4.0 / 7.0), 1.0e-12);

    player.release(); // a loop ignores the release
    for (int i = 0; i < 10000; ++i)
    {
        player.process();
        // The lower bound allows for rounding in the wrap. The upper bound is strict, because
        // reaching the loop end already means a wrap.
        ASSERT_GE (player.getPosition(), 1.0 / 7.0 - 1.0e-12);
        ASSERT_LT (player.getPosition(), 4.0 / 7.0);
    }

    // Steps longer than the loop still wrap into it.
    auto fast = settings;
    // The step is 10 while the loop is 3 / 7 long, so taking off one loop length would leave the
    // position far outside.
    fast.durationSeconds = 0.01f; // ten whole passes per sample at 10 Hz
    player = playerFor (fast, 10.0);
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE (std::isfinite (player.process()));
        ASSERT_GE (player.getPosition(), 1.0 / 7.0 - 1.0e-12);
        ASSERT_LT (player.getPosition(), 4.0 / 7.0);
    }
}

TEST (MsegPlayer, EnvelopeModeSustainsUntilReleaseThenRunsToTheEnd)
{
    auto settings = points ({ 0.0f, 1.0f, 0.6f, 0.2f, 0.75f, 0.35f, 0.55f, -0.3f });
    settings.mode = 2;
    settings.sustainPoint = 4;
    settings.durationSeconds = 1.0f;
    auto player = playerFor (settings, 1000.0);

    // Without the sustain point, 2000 samples would be two full passes, so the position shows that
    // the player really waits.
    run (player, 2000);
    EXPECT_EQ (player.getPosition(), player.getPointTime (4)); // exactly 4/7, not past it
    EXPECT_NEAR (player.getPosition(), 4.0 / 7.0, 1.0e-12);
    EXPECT_NEAR (player.process(), 0.75f, 1.0e-6f);

    player.release();
    EXPECT_TRUE (player.isReleased());
    // From 4 / 7 to the end is 3 / 7 * 1000, about 428.6 samples. After 428 the end is still just
    // ahead, and two more steps pass it and stop at exactly 1.
    run (player, 428);
    EXPECT_LT (player.getPosition(), 1.0);
    run (player, 2);
    EXPECT_EQ (player.getPosition(), 1.0);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (player.process(), -0.3f, 1.0e-6f); // holds the last point

    // A new note restarts the envelope and it sustains again.
    player.noteRetrigger();
    EXPECT_FALSE (player.isReleased());
    EXPECT_EQ (player.getPosition(), 0.0);
    run (player, 1000);
    EXPECT_NEAR (player.getPosition(), 4.0 / 7.0, 1.0e-12);

    // Moving the sustain point behind the position returns the position to it.
    settings.sustainPoint = 2;
    player.configure (settings);
    // The position is checked after one more step. Landing on 2 / 7 also shows that configure did
    // not restart the envelope, which would leave it near 0.
    player.process();
    EXPECT_NEAR (player.getPosition(), 2.0 / 7.0, 1.0e-12);
}

TEST (MsegPlayer, UnipolarMapsTheLevelIntoZeroToOne)
{
    const struct
    {
        // The mapping is (level + 1) / 2, so -0.3 becomes 0.35.
        float level, expected;
    } cases[] { { -1.0f, 0.0f }, { 0.0f, 0.5f }, { 1.0f, 1.0f }, { 0.5f, 0.75f }, { -0.3f, 0.35f } };

    for (const auto& c : cases)
    {
        // Two equal levels make the envelope flat, so the result does not depend on the position.
        auto settings = points ({ c.level, c.level });
        settings.unipolar = true;
        auto player = playerFor (settings);
        EXPECT_NEAR (player.process(), c.expected, 1.0e-6f) << "level " << c.level;
        EXPECT_NEAR (player.evaluate (0.3), c.level, 1.0e-6f); // evaluate stays bipolar
    }
}

TEST (MsegPlayer, RetriggerFollowsTheRetriggerMode)
{
    const struct
    {
        int mode;
        bool restartsOnNote, restartsOnTransport;
    } cases[] { { 0, false, false }, { 1, true, false }, { 2, false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "retrigger mode " << c.mode);
        MsegSettings settings;
        settings.retriggerMode = c.mode;
        auto player = playerFor (settings);

        run (player, 500);
        const auto running = player.getPosition();
        ASSERT_GT (running, 0.0);

        // Releasing before each kind of retrigger shows that the released state is cleared even in
        // modes where the position is left alone.
        player.release();
        player.noteRetrigger();
        EXPECT_FALSE (player.isReleased());
        EXPECT_EQ (player.getPosition(), c.restartsOnNote ? 0.0 : running);

        // Moves the position away from 0, since a restart from 0 could not be told from no
        // restart.
        run (player, 10);
        const auto later = player.getPosition();
        player.release();
        player.noteOn(); // the voice's name for the note retrigger
        EXPECT_FALSE (player.isReleased());
        EXPECT_EQ (player.getPosition(), c.restartsOnNote ? 0.0 : later);

        run (player, 10);
        const auto beforeTransport = player.getPosition();
        player.release();
        player.transportRetrigger();
        EXPECT_FALSE (player.isReleased());
        EXPECT_EQ (player.getPosition(), c.restartsOnTransport ? 0.0 : beforeTransport);

        run (player, 10);
        player.release();
        // reset goes back to 0 in all three modes, unlike the retriggers.
        player.reset();
        EXPECT_FALSE (player.isReleased());
        EXPECT_EQ (player.getPosition(), 0.0);
    }
}

TEST (MsegPlayer, NonFiniteRatesAndTemposNeverReachThePlayer)
{
    MsegPlayer player;

    // Non-finite rates give 44100 here, while finite ones are limited to 1..768000. A rate of 0
    // would otherwise mean a division by zero in the increment.
    player.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (player.getSampleRate(), 44100.0);
    player.prepare (std::numeric_limits<double>::infinity());
    EXPECT_EQ (player.getSampleRate(), 44100.0);
    player.prepare (1.0e9);
    EXPECT_EQ (player.getSampleRate(), 768000.0);
    player.prepare (0.0);
    EXPECT_EQ (player.getSampleRate(), 1.0);
    player.prepare (-5.0);
    EXPECT_EQ (player.getSampleRate(), 1.0);
    player.prepare (48000.0);

    // A tempo that is not finite becomes 120 bpm, never a NaN increment.
    EXPECT_EQ (player.getTempo(), 120.0);
    for (auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity() })
    {
        // 90 is set first to tell the two possible answers apart: a bad tempo gives 120 and does
        // not keep the previous value, unlike a bad duration.
        player.setTempo (90.0);
        player.setTempo (bad);
        EXPECT_EQ (player.getTempo(), 120.0);
        EXPECT_TRUE (std::isfinite (player.getIncrement()));
    }

    // A duration that is not finite keeps the previous one.
    MsegSettings settings;
    settings.durationSeconds = 4.0f;
    player.configure (settings);
    for (auto bad : { nan, inf, -inf })
    {
        settings.durationSeconds = bad;
        player.configure (settings);
        EXPECT_EQ (player.getSettings().durationSeconds, 4.0f);
        EXPECT_NEAR (player.getIncrement(), 1.0 / (4.0 * 48000.0), 1.0e-15);
    }
}

TEST (MsegPlayer, GarbageSettingsNeverProduceNaNOrLeaveTheRange)
{
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random (1234);
    std::uniform_int_distribution<int> anyInt (-50, 50);
    std::uniform_real_distribution<float> anyFloat (-3.0f, 3.0f);
    std::uniform_int_distribution<int> pick (0, 9);
    const float specials[] { nan, inf, -inf, 0.0f, 1.0e30f, -1.0e30f, 1.0e-30f };

    auto wild = [&]
    {
        // Seven of the ten picks choose a special value and the other three a number between -3
        // and 3, so ordinary and broken fields mix in one settings object.
        const auto choice = pick (random);
        return choice < 7 ? specials[choice] : anyFloat (random);
    };

    // One player lives through all the rounds, so the values kept in place of broken ones come
    // from earlier garbage, and the position carries over as well.
    MsegPlayer player;
    const double rates[] { 1.0, 8000.0, 44100.0, 768000.0 };
    const double tempos[] { 20.0, 120.0, 400.0, std::numeric_limits<double>::quiet_NaN() };

    for (int round = 0; round < 400; ++round)
    {
        MsegSettings settings;
        settings.mode = anyInt (random);
        settings.rateMode = anyInt (random);
        settings.syncRate = anyInt (random);
        settings.durationSeconds = wild();
        settings.retriggerMode = anyInt (random);
        settings.unipolar = (round & 1) != 0;
        settings.pointCount = anyInt (random);
        settings.usePointTimes = (round & 2) != 0;
        settings.loopStart = anyInt (random);
        settings.loopEnd = anyInt (random);
        settings.sustainPoint = anyInt (random);
        for (auto& v : settings.pointValues)
            v = wild();
        for (auto& t : settings.pointTimes)
            t = wild();
        for (auto& c : settings.curves)
            c = wild();
        for (auto& t : settings.segmentTypes)
            t = anyInt (random);

        // The tempo index moves on once per four rates, so 16 rounds cover each pairing of rate
        // and tempo.
        player.prepare (rates[round % 4]);
        player.setTempo (tempos[(round / 4) % 4]);
        player.configure (settings);
        if (round % 3 == 0)
            player.release();
        if (round % 5 == 0)
            player.noteRetrigger();

        // A zero increment would freeze the envelope and a negative one would run it backwards.
        ASSERT_TRUE (std::isfinite (player.getIncrement()));
        ASSERT_GT (player.getIncrement(), 0.0);

        // Covers the times past the last point too. Those repeat the end, so equal neighbours are
        // allowed here.
        for (int i = 1; i < 32; ++i)
            ASSERT_GE (player.getPointTime (i), player.getPointTime (i - 1));

        for (int i = 0; i < 200; ++i)
        {
            const auto value = player.process();
            ASSERT_TRUE (std::isfinite (value)) << "round " << round;
            ASSERT_GE (value, settings.unipolar ? 0.0f : -1.0f);
            ASSERT_LE (value, 1.0f);
            ASSERT_GE (player.getPosition(), 0.0);
            ASSERT_LE (player.getPosition(), 1.0);
        }
    }
}
} // namespace

// A voice runs an MSEG that no route reads with advance() alone; once a route
// reads it, it must be where a player that computed every value would be.
TEST (MsegPlayer, AdvanceKeepsTheSamePlaceAsProcess)
{
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        auto settings = points ({ 0.0f, 1.0f, -0.4f, 0.8f, 0.2f }, smooth);
        settings.mode = mode;
        // A pass is 0.37 * 48000 = 17760 samples, so the 60000 below are enough to reach the held
        // end in mode 0, many wraps in mode 1 and a long wait at the sustain point in mode 2.
        settings.durationSeconds = 0.37f;
        settings.loopStart = 1;
        settings.loopEnd = 3;
        settings.sustainPoint = 2;
        auto computed = playerFor (settings, 48000.0);
        auto advanced = playerFor (settings, 48000.0);
        for (int i = 0; i < 60000; ++i)
        {
            const float value = computed.process();
            // process also moves by one sample, so both players take one step per iteration
            // whichever branch runs. The levels must be exactly equal, since even a small
            // difference in position would mean that the paths had separated.
            if (i % 997 == 0)
                ASSERT_EQ (advanced.process(), value) << "sample " << i;
            else
                advanced.advance();
        }
    }
}

// Advancing many samples at once lands on the same position as single
// advances in every mode, before and after the release.
TEST (MsegPlayer, AdvancingAStretchEqualsSingleAdvances)
{
    for (const int mode : { 0, 1, 2 })
        for (const int stretch : { 1, 5, 64 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " stretch " << stretch);
            auto settings = points ({ 0.0f, 1.0f, 0.5f, 0.8f, 0.2f });
            settings.mode = mode;
            settings.durationSeconds = 0.7f;
            settings.loopStart = 1;
            settings.loopEnd = 3;
            settings.sustainPoint = 2;
            auto single = playerFor (settings);
            auto stretched = playerFor (settings);
            for (int i = 0; i < 2000; i += stretch)
            {
                // True once per run, at the first stretch that starts at 1000 or later: i = 1000
                // for stretches of 1 and 5, and 1024 for 64. Both players are released between
                // stretches, so the release falls on the same sample for both.
                if (i >= 1000 && i < 1000 + stretch)
                {
                    single.release();
                    stretched.release();
                }
                for (int s = 0; s < stretch; ++s)
                    single.advance();
                stretched.advance (stretch);
                // The comparison is exact, so a stretch may not even round differently from the
                // same number of single steps, including where it crosses a loop end or reaches
                // the sustain point.
                ASSERT_EQ (stretched.getPosition(), single.getPosition()) << i;
            }
        }
}
