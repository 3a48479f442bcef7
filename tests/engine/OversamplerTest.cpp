#include "engine/Oversampler.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using orvel::Biquad;
using orvel::Oversampler;

constexpr double pi = 3.14159265358979323846;

bool isSubnormal (float x)
{
    return std::fpclassify (x) == FP_SUBNORMAL;
}

TEST (Oversampler, FactorFromRequest)
{
    const std::pair<int, int> cases[] = { { -5, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 4 }, { 8, 4 } };
    for (const auto& [requested, expected] : cases)
    {
        Oversampler oversampler;
        oversampler.prepare (48000.0, requested);
        EXPECT_EQ (oversampler.getFactor(), expected) << requested;
    }

    EXPECT_EQ (Oversampler().getFactor(), 1);
}

TEST (Oversampler, FactorOneIsABitExactPassThrough)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-2.0f, 2.0f);

    Oversampler oversampler;
    oversampler.prepare (48000.0, 4);
    oversampler.process (1.0f); // some history that the change to factor 1 must not replay
    oversampler.prepare (48000.0, 1);

    for (int n = 0; n < 10000; ++n)
    {
        const float x = n % 1000 == 0 ? 1.0e-40f : noise (random);
        const float y = oversampler.process (x);
        ASSERT_EQ (std::memcmp (&x, &y, sizeof (float)), 0) << n;
    }
}

// The measured response of the section pair equals the fourth-order
// Butterworth it is designed as (bilinear transform, corner 0.45 x output rate):
// -3 dB at the corner, no peak anywhere, and the images above the output
// band rejected as that curve says.
TEST (Oversampler, ResponseIsTheButterworthLowPass)
{
    constexpr int order = 16;
    constexpr int size = 1 << order;

    for (double outputRate : { 44100.0, 48000.0, 96000.0 })
        for (int factor : { 2, 4 })
        {
            SCOPED_TRACE (testing::Message() << outputRate << " Hz x" << factor);
            Oversampler oversampler;
            oversampler.prepare (outputRate, factor);

            std::vector<float> data (2 * (size_t) size, 0.0f);
            for (int n = 0; n < size; ++n)
                data[(size_t) n] = oversampler.process (n == 0 ? 1.0f : 0.0f);
            juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

            const double innerRate = outputRate * factor;
            const double corner = 0.45 * outputRate;
            const auto measuredDb = [&] (double hz)
            { return 20.0 * std::log10 ((double) data[(size_t) std::lround (hz * size / innerRate)]); };
            const auto expectedDb = [&] (double hz)
            {
                const double ratio = std::tan (pi * hz / innerRate) / std::tan (pi * corner / innerRate);
                return -10.0 * std::log10 (1.0 + std::pow (ratio, 8.0));
            };

            EXPECT_NEAR (measuredDb (corner), -3.01, 0.05);
            for (double fraction : { 0.01, 0.1, 0.3, 0.45, 0.5, 0.6, 0.8, 1.0, 1.5 })
            {
                const double hz = fraction * outputRate;
                if (hz >= 0.5 * innerRate || expectedDb (hz) < -90.0)
                    continue;
                const double binHz = std::round (hz * size / innerRate) * innerRate / size;
                EXPECT_NEAR (measuredDb (binHz), expectedDb (binHz), 0.05) << hz << " Hz";
            }

            // No peak: the magnitude never rises above DC and never rises with frequency.
            for (int bin = 1; bin <= size / 2; ++bin)
            {
                ASSERT_LE (data[(size_t) bin], 1.0f + 1.0e-4f) << bin;
                if (data[(size_t) bin - 1] > 1.0e-2f) // below -40 dB the float transform's own noise shows
                {
                    ASSERT_LE (data[(size_t) bin], data[(size_t) bin - 1] * (1.0f + 1.0e-4f)) << bin;
                }
            }
        }
}

// What the voice does: render at 4x, filter, keep every fourth sample. A tone in
// the band comes through at full level; a tone above the output Nyquist, which
// would fold back into the band, is pushed down by the anti-alias filter.
TEST (Oversampler, DecimatedImagesAreRejected)
{
    struct Case
    {
        int factor;
        double toneHz;
        double lowDb;
        double highDb;
    };

    const Case cases[] = {
        { 4, 1000.0, -0.05, 0.05 }, { 4, 40000.0, -200.0, -24.0 }, { 4, 60000.0, -200.0, -45.0 },
        { 4, 90000.0, -200.0, -80.0 }, { 2, 1000.0, -0.05, 0.05 }, { 2, 40000.0, -200.0, -48.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x" << c.factor << " " << c.toneHz << " Hz");
        const double innerRate = 48000.0 * c.factor;
        Oversampler oversampler;
        oversampler.prepare (48000.0, c.factor);

        double outputPower = 0.0;
        const int outputSamples = 48000;
        for (int n = 0; n < outputSamples * c.factor; ++n)
        {
            const float x = (float) std::sin (2.0 * pi * c.toneHz * n / innerRate);
            const float y = oversampler.process (x);
            if (n >= 4800 * c.factor && n % c.factor == c.factor - 1)
                outputPower += (double) y * y;
        }

        // Relative to the power of a full-scale sine, after the filter has settled.
        const double gainDb = 10.0 * std::log10 (outputPower / 0.5 / (outputSamples - 4800));
        EXPECT_GE (gainDb, c.lowDb);
        EXPECT_LE (gainDb, c.highDb);
    }
}

TEST (Oversampler, StatesAreFlushedAndNeverPoisoned)
{
    Oversampler oversampler;
    oversampler.prepare (48000.0, 4);

    // A denormal or non-finite input counts as 0.
    for (float bad : { 1.0e-40f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        oversampler.reset();
        EXPECT_EQ (oversampler.process (bad), 0.0f);
        EXPECT_EQ (oversampler.getFirstSection().s1, 0.0f);
        EXPECT_EQ (oversampler.getSecondSection().s2, 0.0f);
        EXPECT_EQ (oversampler.process (0.0f), 0.0f);
    }

    // Ringing out ends on exact zeros, never on subnormal states.
    oversampler.reset();
    bool subnormal = false;
    float y = 1.0f;
    for (int n = 0; n < 192000; ++n)
    {
        y = oversampler.process (n == 0 ? 1.0f : 0.0f);
        const auto& a = oversampler.getFirstSection();
        const auto& b = oversampler.getSecondSection();
        subnormal = subnormal || isSubnormal (y) || isSubnormal (a.s1) || isSubnormal (a.s2) || isSubnormal (b.s1)
                    || isSubnormal (b.s2);
    }
    EXPECT_FALSE (subnormal);
    EXPECT_EQ (y, 0.0f);
    EXPECT_EQ (oversampler.getSecondSection().s1, 0.0f);
}

TEST (Oversampler, ResetClearsTheHistory)
{
    Oversampler a;
    Oversampler b;
    a.prepare (48000.0, 2);
    b.prepare (48000.0, 2);
    for (int n = 0; n < 100; ++n)
        a.process (std::sin (0.3f * (float) n));
    a.reset();
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (a.process (0.1f * (float) n), b.process (0.1f * (float) n));
}

TEST (BiquadDesign, LimitsCutoffAndQ)
{
    const auto same = [] (const Biquad& x, const Biquad& y)
    { return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2; };

    Biquad low, ten, flat, floor, high, corner;
    designLowpassBiquad (low, 48000.0, 5.0, 0.7);
    designLowpassBiquad (ten, 48000.0, 10.0, 0.7);
    EXPECT_TRUE (same (low, ten));

    designLowpassBiquad (flat, 48000.0, 1000.0, 0.01);
    designLowpassBiquad (floor, 48000.0, 1000.0, 0.05);
    EXPECT_TRUE (same (flat, floor));

    designLowpassBiquad (high, 48000.0, 30000.0, 0.7);
    designLowpassBiquad (corner, 48000.0, 21600.0, 0.7);
    EXPECT_TRUE (same (high, corner));

    // Unity gain at DC, zero at Nyquist.
    EXPECT_NEAR ((floor.b0 + floor.b1 + floor.b2) / (1.0f + floor.a1 + floor.a2), 1.0f, 1.0e-3f);
    EXPECT_NEAR (corner.b0 - corner.b1 + corner.b2, 0.0f, 1.0e-6f);

    // The design leaves the states alone; garbage arguments give a usable section.
    Biquad running;
    running.s1 = 0.25f;
    running.s2 = -0.5f;
    designLowpassBiquad (running, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity());
    EXPECT_EQ (running.s1, 0.25f);
    EXPECT_EQ (running.s2, -0.5f);
    for (float c : { running.b0, running.b1, running.b2, running.a1, running.a2 })
        EXPECT_TRUE (std::isfinite (c));
}
} // namespace
