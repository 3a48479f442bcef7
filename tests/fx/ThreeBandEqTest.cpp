#include "fx/ThreeBandEq.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using orvel::fx::EqSettings;
using orvel::fx::ThreeBandEq;

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

EqSettings flat()
{
    EqSettings s;
    s.enabled = true; // a slot forces it on
    return s;
}

ThreeBandEq makeEq (const EqSettings& s, double rate = 48000.0)
{
    ThreeBandEq eq;
    eq.prepare (rate);
    eq.configure (s);
    eq.reset();
    return eq;
}

double rms (const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double) x[i] * (double) x[i];
    return std::sqrt (sum / (double) count);
}

// Steady-state gain in dB of a sine at `hz` through the EQ, measured on both
// channels (the right one a quarter cycle apart) over whole periods after the
// filters have settled. Returns the worse of the two channels' deviation from
// the left's gain through `rightDb`.
double sineGainDb (ThreeBandEq& eq, double hz, double rate, double* rightDb = nullptr)
{
    const auto settle = (size_t) (0.25 * rate);
    const auto periods = std::max (1.0, std::round (0.5 * hz));
    const auto window = (size_t) std::llround (periods * rate / hz);

    std::vector<float> inL, inR, outL, outR;
    for (size_t i = 0; i < settle + window; ++i)
    {
        const auto phase = twoPi * hz * (double) i / rate;
        auto l = (float) (0.25 * std::sin (phase));
        auto r = (float) (0.25 * std::cos (phase));
        inL.push_back (l);
        inR.push_back (r);
        eq.process (l, r);
        outL.push_back (l);
        outR.push_back (r);
    }

    if (rightDb != nullptr)
        *rightDb = 20.0 * std::log10 (rms (outR, settle, window) / rms (inR, settle, window));

    return 20.0 * std::log10 (rms (outL, settle, window) / rms (inL, settle, window));
}

//==============================================================================
// Band gains by sine measurement: shelves reach their gain on their plateau and
// half of it (in dB) at their frequency; the peak has its gain at its centre and
// a width set by Q; the other bands stay flat.
struct BandCase
{
    std::string name;
    EqSettings settings;
    double rate;
    double hz;
    double minDb, maxDb;
};

EqSettings with (void (*edit) (EqSettings&))
{
    auto s = flat();
    edit (s);
    return s;
}

TEST (ThreeBandEq, BandGainsBySineMeasurement)
{
    const auto lowBoost = with ([] (EqSettings& s) { s.lowGainDb = 12.0f; });
    const auto lowCut = with ([] (EqSettings& s) { s.lowGainDb = -12.0f; s.lowFrequencyHz = 300.0f; });
    const auto midBoost = with ([] (EqSettings& s) { s.midGainDb = 9.0f; });
    const auto narrowNotch = with ([] (EqSettings& s) { s.midGainDb = -18.0f; s.midFrequencyHz = 2000.0f; s.midQ = 8.0f; });
    const auto highBoost = with ([] (EqSettings& s) { s.highGainDb = 12.0f; });
    const auto allBands = with ([] (EqSettings& s) { s.lowGainDb = 6.0f; s.midGainDb = -6.0f; s.midFrequencyHz = 1500.0f; s.highGainDb = 9.0f; });
    const auto highAtTop = with ([] (EqSettings& s) { s.highGainDb = 12.0f; s.highFrequencyHz = 18000.0f; });
    const auto overRange = with ([] (EqSettings& s) { s.lowGainDb = 100.0f; s.lowFrequencyHz = 1.0f; s.midQ = 1000.0f; });

    const std::vector<BandCase> cases {
        { "low shelf plateau", lowBoost, 48000.0, 20.0, 11.8, 12.1 },
        { "low shelf at its frequency", lowBoost, 48000.0, 120.0, 5.95, 6.05 },
        { "low shelf leaves the highs", lowBoost, 48000.0, 4000.0, -0.05, 0.05 },
        { "low cut plateau", lowCut, 48000.0, 20.0, -12.1, -11.7 },
        { "low cut at its frequency", lowCut, 48000.0, 300.0, -6.05, -5.95 },
        { "peak at its centre", midBoost, 48000.0, 1000.0, 8.95, 9.05 },
        { "peak an octave below", midBoost, 48000.0, 500.0, 2.5, 4.0 },
        { "peak an octave above", midBoost, 48000.0, 2000.0, 2.5, 4.0 },
        { "peak far below", midBoost, 48000.0, 60.0, -0.05, 0.2 },
        { "narrow notch at its centre", narrowNotch, 48000.0, 2000.0, -18.1, -17.9 },
        { "narrow notch a fifth away", narrowNotch, 48000.0, 3000.0, -1.0, 0.0 },
        { "high shelf plateau", highBoost, 48000.0, 20000.0, 11.8, 12.1 },
        { "high shelf at its frequency", highBoost, 48000.0, 8000.0, 5.95, 6.05 },
        { "high shelf leaves the lows", highBoost, 48000.0, 500.0, -0.05, 0.05 },
        { "three bands: low", allBands, 48000.0, 20.0, 5.8, 6.1 },
        { "three bands: mid", allBands, 48000.0, 1500.0, -6.3, -5.5 },
        { "three bands: high", allBands, 48000.0, 20000.0, 8.8, 9.2 },
        // 18 kHz at 32 kHz is held at 0.45 x rate = 14.4 kHz: half the gain there.
        { "high shelf held below Nyquist", highAtTop, 32000.0, 14400.0, 5.95, 6.05 },
        { "high shelf held, lows flat", highAtTop, 32000.0, 1000.0, -0.05, 0.05 },
        // Out-of-range settings are limited: +18 dB at 30 Hz.
        { "gain limited to +18 dB", overRange, 48000.0, 4.0, 17.9, 18.05 },
        { "frequency limited to 30 Hz", overRange, 48000.0, 30.0, 8.95, 9.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto eq = makeEq (c.settings, c.rate);
        double rightDb = 0.0;
        const auto leftDb = sineGainDb (eq, c.hz, c.rate, &rightDb);
        EXPECT_GE (leftDb, c.minDb);
        EXPECT_LE (leftDb, c.maxDb);
        EXPECT_NEAR (rightDb, leftDb, 0.01) << "channels differ";
    }
}

// With every gain at 0 dB the bands cancel exactly, whatever the frequencies
// and Q; a disabled EQ leaves the signal alone whatever its gains.
TEST (ThreeBandEq, FlatOrDisabledIsIdentity)
{
    auto flatSettings = flat();
    flatSettings.lowFrequencyHz = 410.0f;
    flatSettings.midFrequencyHz = 150.0f;
    flatSettings.midQ = 7.5f;
    flatSettings.highFrequencyHz = 1600.0f;

    auto disabled = flat();
    disabled.enabled = false;
    disabled.lowGainDb = 18.0f;
    disabled.midGainDb = -18.0f;

    for (const auto& s : { flatSettings, disabled })
    {
        auto eq = makeEq (s);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < 20000; ++i)
        {
            const auto inL = noise (random);
            const auto inR = noise (random);
            auto l = inL;
            auto r = inR;
            eq.process (l, r);
            ASSERT_EQ (l, inL) << "sample " << i;
            ASSERT_EQ (r, inR) << "sample " << i;
        }
    }
}

// A gain change from 0 to +18 dB glides over 20 ms: no jump on the first
// samples, about half way in dB at 10 ms, at the target after 20 ms and no
// overshoot. Measured per cycle of a 1 kHz sine at the peak's centre.
TEST (ThreeBandEq, GainChangeGlidesOverTwentyMilliseconds)
{
    auto s = flat();
    auto eq = makeEq (s);

    constexpr double rate = 48000.0;
    constexpr int period = 48; // 1 kHz
    std::vector<float> out;

    for (int i = 0; i < 4800; ++i)
    {
        if (i == 960)
        {
            s.midGainDb = 18.0f;
            eq.configure (s);
        }

        auto l = (float) std::sin (twoPi * 1000.0 * i / rate);
        auto r = l;
        eq.process (l, r);
        out.push_back (l);
    }

    // Peak level in dB of the cycle that starts `ms` after the change.
    const auto cycleDb = [&] (double ms)
    {
        const auto start = (size_t) (960 + std::lround (ms * 48.0));
        float peak = 0.0f;
        for (size_t i = start; i < start + period; ++i)
            peak = std::max (peak, std::abs (out[i]));
        return 20.0 * std::log10 (peak);
    };

    EXPECT_NEAR (cycleDb (-2.0), 0.0, 0.05);
    EXPECT_LT (cycleDb (0.0), 1.0);
    EXPECT_NEAR (cycleDb (9.5), 9.0, 1.0);
    EXPECT_NEAR (cycleDb (21.0), 18.0, 0.1);
    EXPECT_NEAR (cycleDb (60.0), 18.0, 0.05);

    float largest = 0.0f;
    for (auto v : out)
        largest = std::max (largest, std::abs (v));
    EXPECT_LT (20.0 * std::log10 (largest), 18.1);
}

// Extreme and broken settings or input never give NaN, Inf, denormals or a
// runaway level; silence after a signal decays to exact zeros.
TEST (ThreeBandEq, StaysFiniteAndBounded)
{
    const float extremes[] = { -1.0e9f, -18.0f, 0.0f, 18.0f, 1.0e9f, notANumber, inf, -inf };
    std::mt19937 random (11);
    std::uniform_int_distribution<size_t> pick (0, std::size (extremes) - 1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const double rate : { 1.0, 8000.0, 44100.0, 384000.0 })
    {
        ThreeBandEq eq;
        eq.prepare (rate);

        for (int block = 0; block < 40; ++block)
        {
            EqSettings s;
            s.enabled = true;
            s.lowFrequencyHz = extremes[pick (random)];
            s.lowGainDb = extremes[pick (random)];
            s.midFrequencyHz = extremes[pick (random)];
            s.midGainDb = extremes[pick (random)];
            s.midQ = extremes[pick (random)];
            s.highFrequencyHz = extremes[pick (random)];
            s.highGainDb = extremes[pick (random)];
            eq.configure (s);

            for (int i = 0; i < 256; ++i)
            {
                auto l = i == 17 ? notANumber : noise (random);
                auto r = i == 33 ? inf : noise (random);
                eq.process (l, r);
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "rate " << rate;
                // Three bands of at most +18 dB each, plus some ringing.
                ASSERT_LT (std::abs (l), 5000.0f) << "rate " << rate;
                ASSERT_LT (std::abs (r), 5000.0f) << "rate " << rate;
            }
        }

        for (int i = 0; i < (int) std::min (rate, 48000.0); ++i)
        {
            auto l = 0.0f;
            auto r = 0.0f;
            eq.process (l, r);
            ASSERT_TRUE (l == 0.0f || std::abs (l) >= FLT_MIN) << "denormal output";
            ASSERT_TRUE (r == 0.0f || std::abs (r) >= FLT_MIN) << "denormal output";
        }
    }

    // The last good value of a setting survives a broken one.
    auto eq = makeEq (with ([] (EqSettings& s) { s.lowGainDb = 12.0f; }));
    auto broken = with ([] (EqSettings& s) { s.lowGainDb = notANumber; });
    eq.configure (broken);
    EXPECT_EQ (eq.getSettings().lowGainDb, 12.0f);
}

TEST (ThreeBandEq, ConfigureAndProcessAllocateNothing)
{
    ThreeBandEq eq;
    eq.prepare (48000.0);
    auto s = flat();

    orvel::test::AllocationCounter allocations;

    for (int block = 0; block < 20; ++block)
    {
        s.lowGainDb = (float) block - 10.0f;
        s.midFrequencyHz = 200.0f * (float) (block + 1);
        eq.configure (s);

        for (int i = 0; i < 128; ++i)
        {
            auto l = 0.1f;
            auto r = -0.1f;
            eq.process (l, r);
        }
    }

    eq.reset();
    EXPECT_EQ (allocations.count(), 0);
}
} // namespace
