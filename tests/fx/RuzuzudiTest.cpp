#include "fx/FxRack.h"
#include "fx/Ruzuzudi.h"
#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fx = orvel::fx;
using fx::Ruzuzudi;
using fx::RuzuzudiSettings;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int ramp = 1440; // 30 ms at 48 kHz
constexpr bool velvet = false, furnace = true;

using Source = std::function<float (int)>;

RuzuzudiSettings settingsWith (float heat, float body, float pressure, float toneHz = 18000.0f, bool mode = velvet, bool keepLow = false)
{
    RuzuzudiSettings s;
    s.heat = heat;
    s.body = body;
    s.pressure = pressure;
    s.toneHz = toneHz;
    s.mode = mode;
    s.keepLow = keepLow;
    return s;
}

std::unique_ptr<Ruzuzudi> makeRuzuzudi (const RuzuzudiSettings& s, double sampleRate = rate)
{
    auto z = std::make_unique<Ruzuzudi>();
    z->prepare (sampleRate);
    z->configure (s);
    z->reset();
    return z;
}

// Left channel output; the right channel gets -0.5 times the input.
std::vector<float> run (Ruzuzudi& z, const Source& source, int samples, int offset = 0)
{
    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
    {
        auto l = source (offset + i);
        auto r = -0.5f * l;
        z.process (l, r);
        out.push_back (l);
    }
    return out;
}

Source sine (double hz, float amplitude)
{
    return [=] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

Source noise (float amplitude, unsigned seed = 13)
{
    auto values = std::make_shared<std::vector<float>>();
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (int i = 0; i < 96000; ++i)
        values->push_back (d (generator));
    return [values] (int i) { return (*values)[(size_t) i % values->size()]; };
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

double db (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

double binCentre (double hz, int order)
{
    const auto bin = rate / (double) (1 << order);
    return std::round (hz / bin) * bin;
}

// Amplitude spectrum of 2^order samples from `start`, Hann-windowed and scaled
// so that a steady sine on a bin centre reads its amplitude.
std::vector<float> spectrum (const std::vector<float>& x, size_t start, int order)
{
    const auto n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        data[i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    data.resize (n / 2);
    for (auto& v : data)
        v *= 4.0f / (float) n;
    return data;
}

double amplitudeAt (const std::vector<float>& bins, double hz)
{
    const auto centre = (size_t) std::lround (hz / (rate / (double) (2 * bins.size())));
    float peak = 0.0f;
    for (size_t k = centre > 2 ? centre - 2 : 0; k <= std::min (bins.size() - 1, centre + 2); ++k)
        peak = std::max (peak, bins[k]);
    return peak;
}

double roughness (const std::vector<float>& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return peak;
}

// A glide spreads a change over its ramp: from one period of a steady tone to
// the next the output moves by a small part of the whole change, where a jump
// moves it all at once (a click even a distorted waveform cannot hide).
double largestPeriodStep (const std::vector<float>& x, size_t from, size_t to, size_t period)
{
    double peak = 0.0;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[i] - x[i - period]));
    return peak;
}

// The largest difference between one steady period before a change and one
// well after it; `later` is a whole number of periods after `earlier`.
double wholeChange (const std::vector<float>& x, size_t earlier, size_t later, size_t period)
{
    double peak = 0.0;
    for (size_t k = 0; k < period; ++k)
        peak = std::max (peak, (double) std::abs (x[later + k] - x[earlier + k]));
    return peak;
}

bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

// Settles on a steady input and returns the gain reduction.
float settledGainReduction (Ruzuzudi& z, float input, int samples = 24000)
{
    for (int i = 0; i < samples; ++i)
    {
        auto l = input, r = -input;
        z.process (l, r);
    }
    return z.getGainReductionDb();
}
} // namespace

//==============================================================================
TEST (RuzuzudiTest, ZeroAmountsWithOpenTonePassTheInputUnchanged)
{
    for (const bool mode : { velvet, furnace })
    {
        auto z = makeRuzuzudi (settingsWith (0.0f, 0.0f, 0.0f, 18000.0f, mode));
        const auto source = noise (0.9f);
        for (int i = 0; i < 4000; ++i)
        {
            auto l = source (i), r = source (i + 1);
            z->process (l, r);
            ASSERT_EQ (l, source (i));
            ASSERT_EQ (r, source (i + 1));
        }
        EXPECT_EQ (z->getGainReductionDb(), 0.0f);
    }
}

// Heat, Body and Pressure 0 with Tone 1000 Hz: a plain two-pole low-pass, the
// same at every level (no saturation, drive gain 1).
TEST (RuzuzudiTest, ToneIsATwoPoleLowPass)
{
    constexpr int order = 15;
    const auto alpha = 1.0 - std::exp (-twoPi * 1000.0 / rate);

    for (const double hz : { 100.0, 500.0, 1000.0, 2000.0, 6000.0 })
    {
        const auto f = binCentre (hz, order);
        const auto pole = alpha / (1.0 - (1.0 - alpha) * std::polar (1.0, -twoPi * f / rate));
        const auto expectedDb = db (std::norm (pole));

        for (const float amplitude : { 0.01f, 1.0f, 4.0f })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << amplitude);
            auto z = makeRuzuzudi (settingsWith (0.0f, 0.0f, 0.0f, 1000.0f));
            const auto out = run (*z, sine (f, amplitude), 4000 + (1 << order));
            EXPECT_NEAR (db (amplitudeAt (spectrum (out, 4000, order), f) / amplitude), expectedDb, 0.05);
            EXPECT_EQ (z->getGainReductionDb(), 0.0f);
        }
    }

    // Near the top the filter fades out: at 18 kHz the band is fully open.
    auto z = makeRuzuzudi (settingsWith (0.0f, 0.0f, 0.0f, 17000.0f));
    const auto out = run (*z, sine (binCentre (12000.0, order), 0.5f), 4000 + (1 << order));
    const auto open = db (amplitudeAt (spectrum (out, 4000, order), binCentre (12000.0, order)) / 0.5);
    EXPECT_GT (open, -1.5);
    EXPECT_LT (open, -0.1);
}

// The compressor's steady gain reduction: threshold -12 - 18 Pressure dB,
// ratio 1 + 11 Pressure, on a level lifted by 1 + 2 Body.
TEST (RuzuzudiTest, CompressorGainReductionTable)
{
    struct Case
    {
        float pressure, body, input;
        double expectedDb;
    };

    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f, 27.5 }, // threshold -30 dB, ratio 12: 30 x 11 / 12
        { 0.5f, 0.0f, 1.0f, 21.0 * (1.0 - 1.0 / 6.5) },
        { 1.0f, 1.0f, 1.0f, (30.0 + 20.0 * std::log10 (3.0)) * 11.0 / 12.0 },
        { 1.0f, 0.0f, 0.5f, (30.0 + 20.0 * std::log10 (0.5)) * 11.0 / 12.0 },
        { 0.35f, 0.5f, 0.05f, 0.0 }, // 2 x 0.05 stays below -18.3 dB
        { 0.35f, 0.5f, 0.1f, (18.3 + 20.0 * std::log10 (0.2)) * (1.0 - 1.0 / 4.85) },
        { 0.0f, 1.0f, 4.0f, 0.0 },  // ratio 1
        { 1.0f, 0.0f, 20.0f, (30.0 + 20.0 * std::log10 (8.0)) * 11.0 / 12.0 }, // the input is limited to 8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pressure " << c.pressure << " body " << c.body << " input " << c.input);
        auto z = makeRuzuzudi (settingsWith (0.6f, c.body, c.pressure));
        EXPECT_NEAR (settledGainReduction (*z, c.input), c.expectedDb, 0.01);
    }

    // Attack in milliseconds, release in a few hundred.
    auto z = makeRuzuzudi (settingsWith (0.6f, 0.0f, 1.0f));
    EXPECT_GT (settledGainReduction (*z, 1.0f, 480), 20.0f);
    EXPECT_GT (settledGainReduction (*z, 0.0f, 1440), 20.0f);
    EXPECT_EQ (settledGainReduction (*z, 0.0f, 72000), 0.0f);
}

// Heat 1 on a loud sine squares it off: drive 64 into the biased curve, the
// bias's offset taken off, scaled by 64^-0.28 ("Velvet") or 64^-0.22
// ("Furnace"). The bias gives even harmonics that a plain curve would not.
TEST (RuzuzudiTest, HeatSaturatesWithEvenHarmonicsAndNoOffset)
{
    constexpr int order = 15;
    const auto f = binCentre (500.0, order);

    struct Case
    {
        bool mode;
        float heat;
        double squareLevel; // 0 where the curve is not driven flat
    };

    const Case cases[] = {
        { velvet, 1.0f, std::pow (64.0, -0.28) },
        { furnace, 1.0f, std::pow (64.0, -0.22) },
        { velvet, 0.6f, 0.0 },
        { furnace, 0.4f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.mode ? "Furnace" : "Velvet") << " heat " << c.heat);
        auto z = makeRuzuzudi (settingsWith (c.heat, 0.0f, 0.0f, 18000.0f, c.mode));
        const auto out = run (*z, sine (f, 0.5f), 24000 + (1 << order));

        double mean = 0.0, peak = 0.0;
        for (size_t i = 24000; i < out.size(); ++i)
        {
            mean += out[i];
            peak = std::max (peak, (double) std::abs (out[i]));
        }
        mean /= (double) (out.size() - 24000);

        EXPECT_LT (std::abs (mean), 1.0e-3) << "the bias's offset is removed";

        if (c.squareLevel > 0.0)
        {
            EXPECT_NEAR (peak, c.squareLevel, 0.05 * c.squareLevel);
        }

        const auto bins = spectrum (out, 24000, order);
        const auto fundamental = amplitudeAt (bins, f);
        EXPECT_GT (db (amplitudeAt (bins, 2.0 * f) / fundamental), -55.0);
        EXPECT_GT (db (amplitudeAt (bins, 3.0 * f) / fundamental), -30.0);
    }

    // Heat 0: no curve at all.
    auto z = makeRuzuzudi (settingsWith (0.0f, 0.0f, 0.0f, 16000.0f));
    const auto out = run (*z, sine (f, 0.5f), 4000 + (1 << order));
    const auto bins = spectrum (out, 4000, order);
    EXPECT_LT (db (amplitudeAt (bins, 2.0 * f) / amplitudeAt (bins, f)), -100.0);
}

// Without keep low, Body lifts the band below about 180 Hz by up to 2 times
// its level; with keep low the low band passes clean and Body leaves it.
TEST (RuzuzudiTest, BodyAndKeepLowShapeTheLowBand)
{
    constexpr int order = 15;
    const auto low = binCentre (40.0, order);
    const auto high = binCentre (5000.0, order);
    const auto alpha = 1.0 - std::exp (-twoPi * 180.0 / rate);
    const auto lowBand = [alpha] (double hz) { return alpha / (1.0 - (1.0 - alpha) * std::polar (1.0, -twoPi * hz / rate)); };

    for (const float body : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "body " << body);
        auto z = makeRuzuzudi (settingsWith (0.0f, body, 0.0f, 18000.0f));
        const auto out = run (*z, [&] (int i) { return sine (low, 0.25f) (i) + sine (high, 0.25f) (i); }, 4000 + (1 << order));
        const auto bins = spectrum (out, 4000, order);

        EXPECT_NEAR (db (amplitudeAt (bins, low) / 0.25), db (std::abs (1.0 + 2.0 * body * lowBand (low))), 0.05);
        EXPECT_NEAR (db (amplitudeAt (bins, high) / 0.25), db (std::abs (1.0 + 2.0 * body * lowBand (high))), 0.05);
    }

    // At the default heat a 40 Hz tone keeps its level with keep low and gains
    // far less distortion than when the whole signal is driven.
    double third[2] {};
    for (const bool keepLow : { false, true })
    {
        auto z = makeRuzuzudi (settingsWith (0.6f, 0.5f, 0.35f, 7500.0f, velvet, keepLow));
        const auto out = run (*z, sine (low, 0.5f), 8000 + (1 << order));
        const auto bins = spectrum (out, 8000, order);
        third[keepLow ? 1 : 0] = db (amplitudeAt (bins, 3.0 * low) / 0.5);

        if (keepLow)
        {
            EXPECT_NEAR (db (amplitudeAt (bins, low) / 0.5), 0.0, 0.5);
        }
    }
    EXPECT_LT (third[1], third[0] - 20.0);
}

TEST (RuzuzudiTest, SettingChangesGlideWithoutClicks)
{
    const auto start = settingsWith (0.6f, 0.5f, 0.35f, 7500.0f, velvet, true);

    struct Case
    {
        const char* name;
        RuzuzudiSettings from, to;
    };

    auto changed = [&start] (const std::function<void (RuzuzudiSettings&)>& change) {
        auto s = start;
        change (s);
        return s;
    };

    const Case cases[] = {
        { "Velvet to Furnace", start, changed ([] (RuzuzudiSettings& s) { s.mode = furnace; }) },
        { "Furnace to Velvet", changed ([] (RuzuzudiSettings& s) { s.mode = furnace; }), start },
        { "keep low off", start, changed ([] (RuzuzudiSettings& s) { s.keepLow = false; }) },
        { "heat 0.6 to 1", start, changed ([] (RuzuzudiSettings& s) { s.heat = 1.0f; }) },
        { "pressure 0.35 to 1", start, changed ([] (RuzuzudiSettings& s) { s.pressure = 1.0f; }) },
        { "tone 7500 to 600 Hz", start, changed ([] (RuzuzudiSettings& s) { s.toneHz = 600.0f; }) },
    };

    const int before = 12000, after = 12000;
    const auto source = sine (300.0, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto z = makeRuzuzudi (c.from);
        auto out = run (*z, source, before);
        z->configure (c.to);
        const auto rest = run (*z, source, after, before);
        out.insert (out.end(), rest.begin(), rest.end());

        const auto at = (size_t) before;
        const auto steady = std::max (roughness (out, at - 2000, at), roughness (out, at + 3000, at + 5000));
        EXPECT_LE (roughness (out, at, at + 2 * ramp), 1.3 * steady + 0.01);

        // A saturated tone has sharp edges of its own, which hide a click from
        // the check above; 300 Hz repeats every 160 samples, so compare periods.
        const size_t period = 160;
        const auto change = wholeChange (out, at - 10 * period, at + 40 * period, period);
        EXPECT_LE (largestPeriodStep (out, at, at + 2 * ramp, period), 0.35 * change + 1.0e-3);
    }
}

TEST (RuzuzudiTest, ModulationTargetsMoveTheirSettings)
{
    struct Case
    {
        const char* name;
        RuzuzudiSettings base;
        std::array<float, 4> modulation; // heat, body, pressure, tone (octaves)
        RuzuzudiSettings equivalent;
    };

    const Case cases[] = {
        { "heat", settingsWith (0.2f, 0.5f, 0.3f, 5000.0f), { 0.5f, 0.0f, 0.0f, 0.0f }, settingsWith (0.7f, 0.5f, 0.3f, 5000.0f) },
        { "body", settingsWith (0.5f, 0.1f, 0.3f, 5000.0f), { 0.0f, 0.6f, 0.0f, 0.0f }, settingsWith (0.5f, 0.7f, 0.3f, 5000.0f) },
        { "pressure", settingsWith (0.5f, 0.5f, 0.8f, 5000.0f), { 0.0f, 0.0f, -0.6f, 0.0f }, settingsWith (0.5f, 0.5f, 0.2f, 5000.0f) },
        { "tone -2 octaves", settingsWith (0.5f, 0.5f, 0.3f, 5000.0f), { 0.0f, 0.0f, 0.0f, -2.0f }, settingsWith (0.5f, 0.5f, 0.3f, 1250.0f) },
        { "tone held at 18 kHz", settingsWith (0.5f, 0.5f, 0.3f, 5000.0f), { 0.0f, 0.0f, 0.0f, 4.0f }, settingsWith (0.5f, 0.5f, 0.3f, 18000.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto modulated = makeRuzuzudi (c.base);
        auto reference = makeRuzuzudi (c.equivalent);
        const auto source = noise (0.7f);

        std::vector<float> b, difference;
        for (int i = 0; i < 24000; ++i)
        {
            auto l = source (i), r = source (i + 5);
            modulated->setModulation (c.modulation[0], c.modulation[1], c.modulation[2], c.modulation[3]);
            modulated->process (l, r);
            auto l2 = source (i), r2 = source (i + 5);
            reference->process (l2, r2);
            b.push_back (l2);
            difference.push_back (l - l2);
        }

        EXPECT_LT (rms (difference, 12000, 24000), 1.0e-3 * rms (b, 12000, 24000));
        EXPECT_GT (rms (difference, 0, 200), 1.0e-3 * rms (b, 0, 200)) << "the offset glides in";
        EXPECT_NEAR (modulated->getGainReductionDb(), reference->getGainReductionDb(), 1.0e-3f);
    }
}

TEST (RuzuzudiTest, ExtremeSettingsStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const double sampleRate : { 8000.0, 44100.0, 384000.0 })
        for (const bool mode : { velvet, furnace })
            for (const bool keepLow : { false, true })
                for (const float pressure : { 0.0f, 1.0f })
                    for (const float tone : { 400.0f, 18000.0f })
                    {
                        SCOPED_TRACE (testing::Message() << sampleRate << " Hz, mode " << mode << ", keep low " << keepLow << ", pressure " << pressure << ", tone " << tone);
                        auto z = makeRuzuzudi (settingsWith (1.0f, 1.0f, pressure, tone, mode, keepLow), sampleRate);
                        const auto source = noise (30.0f);

                        float peak = 0.0f;
                        for (int i = 0; i < 6000; ++i)
                        {
                            auto l = source (i) + 5.0f, r = -source (i + 3);
                            z->setModulation (i % 3 == 0 ? 1.0e9f : -0.2f, 2.0f, i % 2 == 0 ? -5.0f : 0.5f, i % 5 == 0 ? 40.0f : -40.0f);
                            z->process (l, r);
                            ASSERT_TRUE (isClean (l) && isClean (r)) << i;
                            ASSERT_TRUE (std::isfinite (z->getGainReductionDb()) && z->getGainReductionDb() >= 0.0f);
                            peak = std::max ({ peak, std::abs (l), std::abs (r) });
                        }
                        // Inputs are limited to 8; body lifts the low band 3 times and
                        // pressure drives up to 2 times.
                        EXPECT_LT (peak, 50.0f);
                    }

    auto z = makeRuzuzudi (RuzuzudiSettings {});
    const float broken[] = { nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e-40f };
    for (int i = 0; i < 6000; ++i)
    {
        auto l = i < 600 ? broken[i % 6] : 0.0f;
        auto r = i < 600 ? broken[(i + 3) % 6] : 0.0f;
        z->setModulation (nan, inf, -inf, nan);
        z->process (l, r);
        ASSERT_TRUE (isClean (l) && isClean (r)) << i;
    }

    RuzuzudiSettings bad;
    bad.heat = nan;
    bad.body = inf;
    bad.pressure = -inf;
    bad.toneHz = nan;
    z->configure (bad);
    EXPECT_EQ (z->getSettings().heat, 0.6f);
    EXPECT_EQ (z->getSettings().body, 0.5f);
    EXPECT_EQ (z->getSettings().pressure, 0.35f);
    EXPECT_EQ (z->getSettings().toneHz, 7500.0f);
}

TEST (RuzuzudiTest, IdleAndZeroAmountsRestartClean)
{
    const auto s = settingsWith (0.7f, 0.6f, 0.8f, 3000.0f, furnace);
    const auto source = sine (220.0, 0.6f);

    auto fresh = makeRuzuzudi (s);
    const auto reference = run (*fresh, source, 3000);

    auto idled = makeRuzuzudi (s);
    run (*idled, noise (0.9f), 5000);
    EXPECT_GT (idled->getGainReductionDb(), 0.0f);
    idled->idle();
    EXPECT_EQ (idled->getGainReductionDb(), 0.0f);
    idled->idle();
    EXPECT_EQ (run (*idled, source, 3000), reference);

    // Modulation that cancels every amount and opens the tone sends it through
    // the zero pass: the signal passes, the state and the meter clear, and the
    // effect comes back as if it had never run.
    const auto zeroThenSource = [&source] (Ruzuzudi& z) {
        std::vector<float> out;
        for (int i = 0; i < 3000; ++i)
        {
            auto l = 0.3f, r = 0.3f;
            z.setModulation (-1.0f, -1.0f, -1.0f, 4.0f);
            z.process (l, r);
            if (i > 2000)
            {
                EXPECT_EQ (l, 0.3f);
                EXPECT_EQ (z.getGainReductionDb(), 0.0f);
            }
        }
        for (int i = 0; i < 3000; ++i)
        {
            auto l = source (i), r = l;
            z.setModulation (0.0f, 0.0f, 0.0f, 0.0f);
            z.process (l, r);
            out.push_back (l);
        }
        return out;
    };

    auto used = makeRuzuzudi (s);
    run (*used, noise (0.9f), 5000);
    auto clean = makeRuzuzudi (s);
    EXPECT_EQ (zeroThenSource (*used), zeroThenSource (*clean));
}

TEST (RuzuzudiTest, ConfigureAndProcessAllocateNothing)
{
    auto z = makeRuzuzudi (RuzuzudiSettings {});
    const auto other = settingsWith (0.9f, 0.1f, 0.9f, 900.0f, furnace, true);

    orvel::test::AllocationCounter counter;
    for (int i = 0; i < 4000; ++i)
    {
        if (i % 512 == 0)
            z->configure (i % 1024 == 0 ? other : RuzuzudiSettings {});
        auto l = (float) std::sin (i * 0.01), r = l;
        z->setModulation (0.1f, 0.2f, 0.3f, -1.0f);
        z->process (l, r);
        if (i == 3000)
            z->idle();
    }
    z->reset();
    EXPECT_EQ (counter.count(), 0);
}

// In a rack slot the gain reduction reaches the slot's meter, and the slot's
// Pressure modulation row drives the compressor.
TEST (RuzuzudiTest, GainReductionReachesTheSlotMeter)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    settings.slots[3].type = fx::ruzuzudiType;
    settings.slots[3].ruzuzudi = settingsWith (0.6f, 0.0f, 0.0f);

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, settings);
    rack->configure (settings);
    rack->reset();

    orvel::ModulationValues modulation;
    modulation.ruzuzudi[2][3] = 1.0f; // Pressure of slot 4

    for (int block = 0; block < 50; ++block)
    {
        rack->beginBlock();
        for (int i = 0; i < 480; ++i)
        {
            auto l = 1.0f, r = 1.0f;
            rack->setModulation (modulation);
            rack->process (l, r);
        }
        rack->updateMeters (480);
    }

    EXPECT_NEAR (rack->readMeters().entries[3][2], 27.5f, 0.05f);
}
