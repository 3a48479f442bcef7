#include "fx/ExtendedFx.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
namespace fx = orvel::fx;

constexpr double twoPi = 6.283185307179586476925286766559;

// B1..B4 as (frequency, gain dB, Q) and their ON switches.
struct Bands
{
    std::array<float, 12> values { 100.0f, 0.0f, 0.7f, 450.0f, 0.0f, 0.9f, 2000.0f, 0.0f, 0.9f, 8000.0f, 0.0f, 0.7f };
    std::array<float, 4> on { 1.0f, 1.0f, 1.0f, 1.0f };

    Bands& band (int n, float hz, float db, float q)
    {
        values[(size_t) (3 * n)] = hz;
        values[(size_t) (3 * n + 1)] = db;
        values[(size_t) (3 * n + 2)] = q;
        return *this;
    }
};

ExtendedFxSettings settingsOf (const Bands& bands, int mode = 0)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::parametricEqType)];
    s.mode = mode;
    for (size_t k = 0; k < 12; ++k)
        s.params[k] = bands.values[k];
    for (size_t k = 0; k < 4; ++k)
        s.params[12 + k] = bands.on[k];
    return s;
}

std::unique_ptr<ExtendedFx> makeEq (const ExtendedFxSettings& settings, double sampleRate = 48000.0)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRate);
    frame->configure (fx::parametricEqType, settings);
    frame->reset();
    return frame;
}

// The cookbook bell's magnitude in dB, evaluated on the unit circle.
double bellDb (double hz, double centre, double gainDb, double q, double sampleRate)
{
    const auto f0 = std::clamp (centre, 10.0, 0.45 * sampleRate);
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = twoPi * f0 / sampleRate;
    const auto alpha = std::sin (w0) / (2.0 * std::max (q, 0.2));
    const auto z1 = std::polar (1.0, -twoPi * hz / sampleRate);
    const auto z2 = z1 * z1;
    const auto numerator = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z2;
    const auto denominator = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z2;
    return 20.0 * std::log10 (std::abs (numerator / denominator));
}

// Level change (dB) of a sine through the EQ, after it has settled.
double measuredGainDb (ExtendedFx& frame, double hz, double sampleRate)
{
    const auto total = (int) (0.6 * sampleRate);
    const auto settled = (int) (0.2 * sampleRate);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < total; ++i)
    {
        const auto x = (float) (0.25 * std::sin (twoPi * hz * (double) i / sampleRate));
        float l = x, r = x;
        frame.process (l, r);
        if (i >= settled)
        {
            in += (double) x * x;
            out += (double) l * l;
            EXPECT_EQ (l, r);
        }
    }
    return 10.0 * std::log10 (out / in);
}

std::vector<float> noise (int samples)
{
    std::vector<float> x ((size_t) samples);
    uint32_t state = 777u;
    for (auto& v : x)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = 0.5f * ((float) (state & 0xFFFFFFu) / 8388608.0f - 1.0f);
    }
    return x;
}

std::vector<float> processMono (ExtendedFx& frame, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = input[i];
        frame.process (l, r);
        out[i] = l;
    }
    return out;
}
} // namespace

//==============================================================================
// Sines measured through the EQ follow the product of the four cookbook bells:
// each band peaks at its gain at its centre, a bypassed or switched-off band
// counts as 0 dB, and the centre is held to 0.45 x rate.
TEST (ExtParametricEq, SineGainsFollowTheBands)
{
    struct Case
    {
        const char* name;
        Bands bands;
        int mode;
        double sampleRate;
        std::vector<double> probes;
        std::array<bool, 4> active; // bands that shape the response
    };

    const Case cases[] = {
        { "B1 +12 dB", Bands().band (0, 100.0f, 12.0f, 0.7f), 0, 48000.0, { 100.0, 450.0, 2000.0 }, { true, true, true, true } },
        { "B2 -18 dB", Bands().band (1, 450.0f, -18.0f, 2.0f), 0, 48000.0, { 450.0, 300.0, 5000.0 }, { true, true, true, true } },
        { "four bands at once",
          Bands().band (0, 80.0f, 6.0f, 0.7f).band (1, 500.0f, -9.0f, 2.0f).band (2, 2500.0f, 12.0f, 4.0f).band (3, 9000.0f, -6.0f, 0.5f),
          0, 48000.0, { 80.0, 500.0, 1000.0, 2500.0, 9000.0, 15000.0 }, { true, true, true, true } },
        { "Bypass Band 3", Bands().band (0, 100.0f, 6.0f, 0.7f).band (2, 2000.0f, 12.0f, 0.9f), 3, 48000.0, { 100.0, 2000.0 },
          { true, true, false, true } },
        { "B4 at 20 kHz, 32 kHz rate: designed at 14.4 kHz", Bands().band (3, 20000.0f, 9.0f, 1.0f), 0, 32000.0, { 14400.0, 4000.0 },
          { true, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frame = makeEq (settingsOf (c.bands, c.mode), c.sampleRate);
        for (const auto hz : c.probes)
        {
            SCOPED_TRACE (hz);
            double expected = 0.0;
            for (int n = 0; n < 4; ++n)
            {
                const auto& v = c.bands.values;
                if (c.active[(size_t) n])
                    expected += bellDb (hz, v[(size_t) (3 * n)], v[(size_t) (3 * n + 1)], v[(size_t) (3 * n + 2)], c.sampleRate);
            }
            EXPECT_NEAR (measuredGainDb (*frame, hz, c.sampleRate), expected, 0.02);
        }
    }

    // The centre gain is the band's gain (a sanity check of the reference itself).
    EXPECT_NEAR (bellDb (2500.0, 2500.0, 12.0, 4.0, 48000.0), 12.0, 1.0e-9);
}

// Every band at 0 dB is the exact identity, and a band taken out by its mode or
// its ON switch leaves the output exactly as if its gain were 0.
TEST (ExtParametricEq, BypassedBandsChangeNothingElse)
{
    const auto input = noise (9600);

    auto flat = makeEq (settingsOf (Bands()));
    EXPECT_EQ (processMono (*flat, input), input);

    auto shaped = Bands().band (0, 120.0f, 6.0f, 1.0f).band (2, 3000.0f, -8.0f, 3.0f).band (3, 10000.0f, 4.0f, 0.7f);
    auto reference = makeEq (settingsOf (shaped.band (1, 600.0f, 0.0f, 2.0f)));
    const auto expected = processMono (*reference, input);

    auto boosted = shaped.band (1, 600.0f, 12.0f, 2.0f);
    auto switchedOff = boosted;
    switchedOff.on[1] = 0.0f;

    struct Case
    {
        const char* name;
        ExtendedFxSettings settings;
    };

    for (const auto& c : { Case { "mode Bypass Band 2", settingsOf (boosted, 2) }, Case { "B2 ON off", settingsOf (switchedOff) } })
    {
        SCOPED_TRACE (c.name);
        auto frame = makeEq (c.settings);
        EXPECT_EQ (processMono (*frame, input), expected);
    }

    // And the boost itself is audible.
    auto frame = makeEq (settingsOf (boosted));
    EXPECT_NE (processMono (*frame, input), expected);
}

// Designs follow the parameters every 32 samples: a jump of B1 FREQ by
// modulation at sample 40 reaches both channels' sections at sample 64. A
// reset keeps the designs and clears only the filter states.
TEST (ExtParametricEq, DesignsFollowEveryThirtyTwoSamples)
{
    auto frame = makeEq (settingsOf (Bands().band (0, 100.0f, 6.0f, 0.7f)));
    const auto& sections = frame->getState().eqSections;

    for (int i = 0; i < 100; ++i)
    {
        if (i == 40)
            frame->modulation[0] = 0.25f; // one octave up, at once

        float l = 0.1f, r = 0.1f;
        frame->process (l, r);
        const auto expected = i >= 64 ? 200.0f : 100.0f;
        ASSERT_FLOAT_EQ (sections[0].designFrequency, expected) << "sample " << i;
        ASSERT_FLOAT_EQ (sections[4].designFrequency, expected) << "sample " << i;
    }

    EXPECT_NE (sections[0].z1, 0.0f);
    const auto b0 = sections[0].b0;
    frame->reset();
    EXPECT_TRUE (sections[0].designed);
    EXPECT_EQ (sections[0].b0, b0);
    EXPECT_EQ (sections[0].z1, 0.0f);
    EXPECT_EQ (sections[4].z2, 0.0f);
}

// Extreme and broken settings with loud input: clean samples, no allocation.
TEST (ExtParametricEq, ExtremeSettingsStayClean)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    auto loud = noise (48000);
    for (auto& x : loud)
        x *= 60.0f;

    for (const auto gain : { 18.0f, -18.0f, nan })
    {
        SCOPED_TRACE (gain);
        auto bands = Bands().band (0, 20.0f, gain, 8.0f).band (1, 20000.0f, gain, 0.2f).band (2, nan, gain, nan).band (3, 19000.0f, gain, 8.0f);
        auto frame = makeEq (settingsOf (bands), 8000.0);
        frame->modulation.fill (gain > 0.0f ? 3.0f : -3.0f);

        orvel::test::AllocationCounter counter;
        for (size_t i = 0; i < loud.size(); ++i)
        {
            float l = loud[i], r = -loud[i];
            frame->process (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::abs (l) <= 32.0f && (l == 0.0f || std::isnormal (l))) << i;
            ASSERT_TRUE (std::isfinite (r) && std::abs (r) <= 32.0f && (r == 0.0f || std::isnormal (r))) << i;
        }
        EXPECT_EQ (counter.count(), 0);
    }
}
