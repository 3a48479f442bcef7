/*
 * Checks the values the smoother gives and the state it exposes, such as remaining and step. A
 * typical test calls prepare with a rate and a ramp time, may place the start with
 * setCurrentAndTarget, calls setTarget and then advances once per sample. runRamp plays a ramp to
 * its end and returns the number of steps, so a caller can check the length first and the landing
 * value after it. Further tests make requests in the middle of a ramp or pass times and values
 * that are zero, negative, not finite or too large.
 */
#include "engine/LinearSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using orvel::LinearSmoother;

// Advances until the ramp stops (or a generous limit), checking on the way that
// every value lies between the start and the target (a ramp never overshoots)
// and stays on the straight line between them.
int runRamp (LinearSmoother& smoother, float from, float to)
{
    // A ramp may fall as well as rise, so the two ends are sorted before they serve as bounds.
    const auto low = std::min (from, to);
    const auto high = std::max (from, to);
    // Read before the first advance, because remaining counts down as the ramp runs.
    const auto length = smoother.remaining;
    // Taken in double: the span from the lowest to the highest float is about 6.8e38, which float
    // cannot hold.
    const auto distance = (double) to - (double) from;
    // Leaves room for rounding in the slope and in the values themselves. For 1000 to 1001 this is
    // 0.00001 + 0.001001, about 0.00101.
    const auto tolerance = std::abs (distance) * 1.0e-5 + std::max (std::abs ((double) from), std::abs ((double) to)) * 1.0e-6;
    int steps = 0;

    while (smoother.isRamping() && steps < 10'000'000)
    {
        const auto value = smoother.advance();
        ++steps;
        // steps has already been raised, so the first value is compared with the point 1 / length
        // along the line and the last one with the target.
        const auto ideal = (double) from + distance * (double) steps / (double) length;

        if (! std::isfinite (value) || value < low || value > high || std::abs ((double) value - ideal) > tolerance)
        {
            ADD_FAILURE() << "step " << steps << " of " << length << ": " << value << ", on the line " << ideal;
            break;
        }
    }

    return steps;
}

TEST (LinearSmoother, StartsAtItsDefaults)
{
    LinearSmoother smoother;
    EXPECT_EQ (smoother.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (smoother.rampSeconds, 0.015f);
    EXPECT_EQ (smoother.getCurrent(), 0.0f);
    EXPECT_EQ (smoother.getTarget(), 0.0f);
    EXPECT_FALSE (smoother.isRamping());
}

TEST (LinearSmoother, TenMillisecondsAt44100TakesExactly441EqualSteps)
{
    LinearSmoother smoother;
    // 0.01f lies slightly below 0.01, so the exact product with 44100 is just under 441. The ramp
    // must still take 441 samples, not 440.
    smoother.prepare (44100.0, 0.01f);
    smoother.setTarget (1.0f);

    EXPECT_EQ (smoother.remaining, 441);
    EXPECT_FLOAT_EQ (smoother.step, 1.0f / 441.0f);

    // Ends one step early, so that the loop can require values below 1 and the last step can be
    // checked for equality.
    for (int i = 1; i <= 440; ++i)
    {
        const auto value = smoother.advance();
        EXPECT_NEAR (value, (float) i / 441.0f, 1.0e-5f);
        EXPECT_LT (value, 1.0f);
    }

    EXPECT_EQ (smoother.advance(), 1.0f); // exactly, not 0.99999..
    EXPECT_FALSE (smoother.isRamping());
    EXPECT_EQ (smoother.advance(), 1.0f);
}

TEST (LinearSmoother, LandsExactlyOnTheTargetAfterTheRampLength)
{
    struct Case
    {
        double rate;
        float ramp;
        float from, to;
        int expectedSteps;
    };

    // The difference between the two float limits overflows a float. From 14 to 14.5 a step is
    // about 6.5e-7, while floats near 14 lie about 9.5e-7 apart.
    const Case cases[] {
        { 48000.0, 0.015f, 0.0f, 1.0f, 720 },
        { 44100.0, 0.025f, 1.0f, 0.0f, 1102 }, // 1102.5 truncated
        { 96000.0, 0.03f, -3.7f, 12345.6f, 2880 },
        { 44100.0, 0.02f, 0.1f, 0.3f, 882 }, // steps of a value float cannot hold exactly
        { 1.0, 0.5f, 0.0f, 1.0f, 1 },       // less than one sample still takes one
        { 44100.0, 1.0e-7f, 2.0f, -2.0f, 1 },
        { 44100.0, 0.01f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 441 },
        // Long ramps with steps below a float's precision at the value: summing
        // them would stall or run past the target.
        { 768000.0, 1.0f, 14.0f, 14.5f, 768000 },
        { 768000.0, 0.03f, 1000.0f, 1001.0f, 23040 },
        { 768000.0, 1.0f, 0.0f, 1.0f, 768000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " ramp " << c.ramp << " " << c.from << " -> " << c.to);
        LinearSmoother smoother;
        smoother.prepare (c.rate, c.ramp);
        // Places the start without a ramp; the setTarget after it then has the whole distance to
        // cover.
        smoother.setCurrentAndTarget (c.from);
        smoother.setTarget (c.to);

        EXPECT_EQ (runRamp (smoother, c.from, c.to), c.expectedSteps);
        EXPECT_EQ (smoother.getCurrent(), c.to);
    }
}

TEST (LinearSmoother, ATargetWithinOneMillionthChangesNothing)
{
    LinearSmoother smoother;
    smoother.prepare (44100.0, 0.01f);
    smoother.setTarget (1.0f);

    for (int i = 0; i < 100; ++i)
        smoother.advance();

    const auto current = smoother.getCurrent();
    // This sum is still a different float from 1.0f, so the call tests the tolerance and not plain
    // equality.
    smoother.setTarget (1.0f + 5.0e-7f);

    EXPECT_EQ (smoother.getTarget(), 1.0f);
    EXPECT_EQ (smoother.remaining, 341); // the running ramp carries on
    EXPECT_EQ (smoother.getCurrent(), current);
}

TEST (LinearSmoother, ANewTargetRampsFromWhereTheOldRampStood)
{
    LinearSmoother smoother;
    smoother.prepare (44100.0, 0.01f);
    smoother.setTarget (1.0f);

    for (int i = 0; i < 200; ++i)
        smoother.advance();

    const auto from = smoother.getCurrent();
    smoother.setTarget (-1.0f);

    // The new ramp gets the full 441 samples, not the 241 that were left of the old one.
    EXPECT_EQ (smoother.remaining, 441);
    EXPECT_EQ (runRamp (smoother, from, -1.0f), 441);
    EXPECT_EQ (smoother.getCurrent(), -1.0f);
}

TEST (LinearSmoother, ZeroRampJumpsAndJumpCancelsARunningRamp)
{
    LinearSmoother smoother;
    smoother.prepare (44100.0, 0.0f);
    smoother.setTarget (0.7f);
    EXPECT_EQ (smoother.getCurrent(), 0.7f);
    EXPECT_FALSE (smoother.isRamping());

    smoother.prepare (44100.0, -3.0f); // a negative ramp time is no ramp either
    smoother.setTarget (0.2f);
    EXPECT_EQ (smoother.getCurrent(), 0.2f);

    smoother.prepare (44100.0, 0.01f);
    smoother.setTarget (1.0f);
    smoother.advance();
    smoother.setCurrentAndTarget (0.5f);
    EXPECT_FALSE (smoother.isRamping());
    EXPECT_EQ (smoother.step, 0.0f);
    EXPECT_EQ (smoother.advance(), 0.5f);
}

TEST (LinearSmoother, PrepareDuringARampKeepsItsEndAndChangesLaterRamps)
{
    LinearSmoother smoother;
    smoother.prepare (44100.0, 0.01f);
    smoother.setTarget (1.0f);

    for (int i = 0; i < 100; ++i)
        smoother.advance();

    const auto from = smoother.getCurrent();
    smoother.prepare (88200.0, 0.02f);

    // 441 - 100 = 341 samples were left, and the new rate and time leave that count alone.
    EXPECT_EQ (smoother.remaining, 341);
    EXPECT_FLOAT_EQ (smoother.step, (1.0f - from) / 341.0f);
    EXPECT_EQ (runRamp (smoother, from, 1.0f), 341);
    EXPECT_EQ (smoother.getCurrent(), 1.0f);

    smoother.setTarget (0.0f);
    // The first target set after prepare uses the new settings: 88200 * 0.02 = 1764.
    EXPECT_EQ (smoother.remaining, 1764);
}

TEST (LinearSmoother, ExtremeInputsNeverProduceNaNOrOverflow)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    LinearSmoother smoother;
    smoother.prepare (std::numeric_limits<double>::quiet_NaN(), nan);
    EXPECT_EQ (smoother.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (smoother.rampSeconds, 0.015f);

    smoother.prepare (-std::numeric_limits<double>::infinity(), inf);
    EXPECT_EQ (smoother.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (smoother.rampSeconds, 0.015f);

    // Zero is finite, so it is raised to the lowest rate, 1, and does not give 44100 as the
    // non-finite rates above do.
    smoother.prepare (0.0, 0.01f);
    EXPECT_EQ (smoother.sampleRate, 1.0);

    // Non-finite values are refused; the smoother keeps its ramp.
    smoother.prepare (44100.0, 0.01f);
    smoother.setTarget (1.0f);
    for (auto bad : { nan, inf, -inf })
    {
        smoother.setTarget (bad);
        smoother.setCurrentAndTarget (bad);
    }
    EXPECT_EQ (smoother.getTarget(), 1.0f);
    // Still the full 441 steps from 0: the refused calls neither moved the value nor restarted the
    // ramp.
    EXPECT_EQ (runRamp (smoother, 0.0f, 1.0f), 441);
    EXPECT_EQ (smoother.getCurrent(), 1.0f);

    // A ramp time far beyond the sample counter's range is capped, not wrapped.
    smoother.prepare (768000.0, 1.0e30f);
    smoother.setTarget (2.0f);
    // The product is about 7.7e35 samples. Spread over the capped count, the step from 1 to 2 is
    // about 4.7e-10, small but still above 0.
    EXPECT_EQ (smoother.remaining, std::numeric_limits<int32_t>::max());
    EXPECT_GT (smoother.step, 0.0f);
    EXPECT_TRUE (std::isfinite (smoother.advance()));
}
} // namespace
