#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (FastMath, TanhFollowsTheLibraryOverTheWholeLine)
{
    double worstAbsolute = 0.0, worstRelativeNearZero = 0.0;
    for (int i = -4000000; i <= 4000000; ++i)
    {
        const float x = (float) i * 5.0e-6f; // -20 .. 20
        const double exact = std::tanh ((double) x);
        const double fast = orvel::fastTanh (x);
        worstAbsolute = std::max (worstAbsolute, std::abs (fast - exact));
        if (x != 0.0f && std::abs (x) < 0.5f)
            worstRelativeNearZero = std::max (worstRelativeNearZero, std::abs (fast - exact) / std::abs (exact));
        ASSERT_EQ (orvel::fastTanh (-x), -orvel::fastTanh (x)) << x;
    }
    EXPECT_LT (worstAbsolute, 2.0e-7);
    EXPECT_LT (worstRelativeNearZero, 1.0e-6);

    // Quiet signals keep their level: the series holds down to the smallest floats.
    for (const float x : { 1.0e-30f, 1.0e-10f, 3.0e-5f, 0.01f })
        EXPECT_NEAR (orvel::fastTanh (x) / std::tanh (x), 1.0f, 1.0e-6f) << x;
}

TEST (FastMath, TanhSaturatesExactlyAndKeepsNaN)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : { 9.0f, 12.5f, 1.0e6f, 3.0e38f, inf })
    {
        EXPECT_EQ (orvel::fastTanh (x), 1.0f) << x;
        EXPECT_EQ (orvel::fastTanh (-x), -1.0f) << x;
    }
    EXPECT_TRUE (std::isnan (orvel::fastTanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (orvel::fastTanh (0.0f), 0.0f);
    EXPECT_TRUE (std::signbit (orvel::fastTanh (-0.0f)));
    // Monotonic through the switch between the series and the exponential form.
    float previous = -1.0f;
    for (float x = -10.0f; x <= 10.0f; x += 1.0e-4f)
    {
        const float y = orvel::fastTanh (x);
        EXPECT_GE (y, previous) << x;
        previous = y;
    }
}
