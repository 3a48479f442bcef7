#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

// The filters' drive stages run four samples at a time: every lane must give
// exactly the scalar result, across the switches between the forms too.
TEST (FastMath, FourWideTanhMatchesTheScalarBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> inputs { 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, 0.125f, -0.125f, std::nextafter (0.125f, 0.0f),
                                9.0f, -9.0f, std::nextafter (9.0f, 0.0f), inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                                3.0e38f, -3.0e38f, 1.0e-30f };
    for (int i = -2000000; i <= 2000000; ++i)
        inputs.push_back ((float) i * 6.1e-6f); // -12.2 .. 12.2
    while (inputs.size() % 4 != 0)
        inputs.push_back (0.5f);

    for (size_t i = 0; i < inputs.size(); i += 4)
    {
        float out[4];
        orvel::fastTanh4 (&inputs[i], out);
        for (size_t k = 0; k < 4; ++k)
        {
            const float expected = orvel::fastTanh (inputs[i + k]);
            if (std::isnan (expected))
            {
                ASSERT_TRUE (std::isnan (out[k])) << inputs[i + k];
                continue;
            }
            uint32_t a = 0, b = 0;
            std::memcpy (&a, &expected, 4);
            std::memcpy (&b, &out[k], 4);
            ASSERT_EQ (a, b) << inputs[i + k];
        }
    }
}

// Curves (envelope stages, MSEG segments, the Bend warp) raise a share in 0..1
// to an exponent of 1..6: the result must stay with pow's to far below what a
// float sample can show, land exactly on the ends, and treat the bases outside
// the range as pow does.
TEST (FastMath, UnitPowerFollowsPowOverCurveShares)
{
    double worst = 0.0;
    for (const double e : { 1.0, 1.0 + 1.0e-6, 1.5, 2.0, 3.3, 5.0, 6.0 })
    {
        for (int i = 1; i <= 100000; ++i)
        {
            const double x = (double) i / 100000.0;
            const double exact = std::pow (x, e);
            if (exact > 0.0)
                worst = std::max (worst, std::abs (orvel::unitPower (x, e) - exact) / exact);
        }
        EXPECT_EQ (orvel::unitPower (1.0, e), 1.0) << e;
        EXPECT_EQ (orvel::unitPower (0.0, e), 0.0) << e;
        for (const double x : { -0.5, -2.0 })
        {
            const double fast = orvel::unitPower (x, e), exact = std::pow (x, e);
            EXPECT_TRUE (fast == exact || (std::isnan (fast) && std::isnan (exact))) << x << "^" << e;
        }
        EXPECT_TRUE (std::isnan (orvel::unitPower (std::numeric_limits<double>::quiet_NaN(), e))) << e;
    }
    EXPECT_LT (worst, 1.0e-13);
    // The smallest shares a long stage reaches still give their power.
    EXPECT_NEAR (orvel::unitPower (1.0e-9, 6.0) / 1.0e-54, 1.0, 1.0e-12);
}
