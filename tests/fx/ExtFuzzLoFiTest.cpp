#include "fx/ExtendedFx.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int order = 14;
constexpr double binHz = rate / 16384.0;

// Fuzz / Drive
enum FuzzMode
{
    fuzz = 0,
    hardClip = 1,
    rectifier = 2,
    multiband = 3
};

enum FuzzParam
{
    drive = 0,
    fuzzTone = 1,
    bias = 2,
    sag = 3,
    lowGain = 4,
    highGain = 5,
    crossover = 6
};

// Lo-Fi
enum LoFiMode
{
    bitcrusher = 0,
    sampleReducer = 1,
    cassette = 2,
    vinyl = 3,
    vhs = 4
};

enum LoFiParam
{
    bits = 0,
    sampleRate = 1,
    wow = 2,
    noise = 3,
    crackle = 4,
    loFiTone = 5,
    dropout = 6
};

ExtendedFxSettings defaultsOf (int32_t type)
{
    return orvel::defaultExtendedFxSettings()[fx::extendedIndex (type)];
}

// A plain shaper: no sag, no bias, flat bands, the tone filter wide open.
ExtendedFxSettings plainFuzz (int mode, float driveDb, bool hq = false)
{
    auto s = defaultsOf (fx::fuzzDriveType);
    s.mode = mode;
    s.highQuality = hq;
    s.params[drive] = driveDb;
    s.params[fuzzTone] = 20000.0f;
    s.params[bias] = 0.0f;
    s.params[sag] = 0.0f;
    return s;
}

// Lo-Fi without hiss or clicks and with the tone filter wide open.
ExtendedFxSettings quietLoFi (int mode)
{
    auto s = defaultsOf (fx::loFiType);
    s.mode = mode;
    s.params[noise] = 0.0f;
    s.params[crackle] = 0.0f;
    s.params[loFiTone] = 20000.0f;
    return s;
}

std::unique_ptr<ExtendedFx> makeFrame (int32_t type, const ExtendedFxSettings& s, double sampleRateHz = rate)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRateHz);
    frame->configure (type, s);
    frame->reset();
    return frame;
}

using Source = std::function<float (int)>;

Source sine (double hz, float amplitude = 0.5f, double sampleRateHz = rate)
{
    return [=] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / sampleRateHz)); };
}

std::vector<float> run (ExtendedFx& frame, const Source& source, int samples)
{
    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
    {
        auto l = source (i);
        auto r = l;
        frame.process (l, r);
        out.push_back (l);
    }
    return out;
}

float rms (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (x.size() - from));
}

// Amplitude spectrum of 2^order samples from `from` under a Hann window; a
// sine of amplitude A on a bin centre reads A there.
std::vector<float> spectrum (const std::vector<float>& x, size_t from)
{
    const auto n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        data[i] = x[from + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize (n / 2 + 1);
    for (auto& v : data)
        v *= 4.0f / (float) n;
    return data;
}

float atBin (const std::vector<float>& bins, int bin)
{
    return bins[(size_t) bin];
}

float dbOf (float ratio)
{
    return 20.0f * std::log10 (std::max (ratio, 1.0e-12f));
}

//==============================================================================
// Which harmonics each shaper makes, on a 501 Hz tone (bin 171 of the analysis):
// symmetric shapers only odd ones, the bias and the rectifier even ones.
TEST (ExtFuzzDrive, ShapersMakeTheirHarmonics)
{
    constexpr int fundamental = 171;

    struct Case
    {
        const char* name;
        int mode;
        float driveDb, biasPercent;
        float h2MinDb, h2MaxDb, h3MinDb, h3MaxDb; // relative to the fundamental
    };

    const Case cases[] = {
        { "fuzz, no bias", fuzz, 18.0f, 0.0f, -300.0f, -70.0f, -25.0f, 0.0f },
        { "fuzz, full bias", fuzz, 18.0f, 100.0f, -30.0f, 0.0f, -25.0f, 0.0f },
        { "hard clip into a square", hardClip, 24.0f, 0.0f, -300.0f, -70.0f, -10.5f, -8.5f },
        { "hard clip within -1..1 stays linear", hardClip, 0.0f, 0.0f, -300.0f, -90.0f, -300.0f, -90.0f },
        { "multiband", multiband, 24.0f, 0.0f, -300.0f, -70.0f, -35.0f, 0.0f },
    };

    for (const bool hq : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << (hq ? ", HIGH" : ", ECO"));
            auto s = plainFuzz (c.mode, c.driveDb, hq);
            s.params[bias] = c.biasPercent;
            auto frame = makeFrame (fx::fuzzDriveType, s);
            const auto out = run (*frame, sine (fundamental * binHz), 24000);
            const auto bins = spectrum (out, 6000);
            const auto h1 = atBin (bins, fundamental);
            const auto h2 = dbOf (atBin (bins, 2 * fundamental) / h1);
            const auto h3 = dbOf (atBin (bins, 3 * fundamental) / h1);
            EXPECT_GE (h2, c.h2MinDb);
            EXPECT_LE (h2, c.h2MaxDb);
            EXPECT_GE (h3, c.h3MinDb);
            EXPECT_LE (h3, c.h3MaxDb);
        }

    // The rectifier doubles the frequency: the fundamental all but vanishes.
    auto frame = makeFrame (fx::fuzzDriveType, plainFuzz (rectifier, 0.0f));
    const auto bins = spectrum (run (*frame, sine (fundamental * binHz), 24000), 6000);
    EXPECT_GT (atBin (bins, 2 * fundamental), 0.2f);
    EXPECT_LT (atBin (bins, fundamental), 0.01f * atBin (bins, 2 * fundamental));
}

// Within -1..1 "Hard Clip" with no drive is linear: the output is the input
// scaled by 0.75 and filtered by the wide-open tone low-pass and the 12 Hz
// DC blocker. Bands at +-12 dB reweigh lows against highs.
TEST (ExtFuzzDrive, CleanPathLevelsAndBands)
{
    struct Case
    {
        double hz;
        float low, high, expected, tolerance;
    };

    for (const auto& c : { Case { 1000.0, 0.0f, 0.0f, 0.75f, 0.01f }, Case { 100.0, 0.0f, 0.0f, 0.75f, 0.01f },
                           Case { 100.0, -12.0f, 0.0f, 0.75f * 0.28f, 0.03f }, Case { 6000.0, 0.0f, -12.0f, 0.75f * 0.28f, 0.03f } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, low " << c.low << " dB, high " << c.high << " dB");
        auto s = plainFuzz (hardClip, 0.0f);
        s.params[lowGain] = c.low;
        s.params[highGain] = c.high;
        s.params[crossover] = 900.0f;
        auto frame = makeFrame (fx::fuzzDriveType, s);
        const auto out = run (*frame, sine (c.hz, 0.25f), 48000);
        EXPECT_NEAR (rms (out, 24000) / (0.25f / std::sqrt (2.0f)), c.expected, c.tolerance);
    }

    // SAG: a loud input lowers its own drive, 1 / (1 + 0.025 x SAG x level).
    auto s = plainFuzz (hardClip, 0.0f);
    const auto plain = rms (run (*makeFrame (fx::fuzzDriveType, s), sine (200.0, 0.8f), 48000), 24000);
    s.params[sag] = 100.0f;
    const auto sagging = rms (run (*makeFrame (fx::fuzzDriveType, s), sine (200.0, 0.8f), 48000), 24000);
    EXPECT_GT (sagging / plain, 0.3f); // the follower hovers just below the 0.8 peak
    EXPECT_LT (sagging / plain, 0.42f);
}

// With quality "HIGH" the shaper runs at four times the rate behind the
// oversampler's low-pass: what folds back below Nyquist (everything off the
// harmonic series of a 5 kHz tone) drops well below the "ECO" figure.
TEST (ExtFuzzDrive, HighQualityFoldsBackLess)
{
    constexpr int fundamental = 1707; // 5001 Hz
    const auto aliasEnergy = [] (bool hq) {
        auto frame = makeFrame (fx::fuzzDriveType, plainFuzz (hardClip, 24.0f, hq));
        const auto bins = spectrum (run (*frame, sine (fundamental * binHz), 24000), 6000);
        double sum = 0.0;
        for (int b = 0; b < (int) bins.size(); ++b)
        {
            const auto offHarmonic = std::abs (std::remainder ((double) b, (double) fundamental));
            if (offHarmonic > 4.0 && b > 20)
                sum += (double) bins[(size_t) b] * bins[(size_t) b];
        }
        return std::sqrt (sum);
    };

    const auto eco = aliasEnergy (false);
    const auto high = aliasEnergy (true);
    EXPECT_GT (eco, 0.05);
    EXPECT_LT (high, 0.5 * eco);
}

// Silence in is silence out from the first sample after any reset (inserting
// the effect, a change of type or mode, a change of quality): the shaper's
// output at zero input (the bias, the rectifier's -1) must not reach the DC
// filter as a step, which it would turn into a thump.
TEST (ExtFuzzDrive, SilenceStaysSilentAfterEveryReset)
{
    for (const bool hq : { false, true })
        for (int mode = 0; mode < 4; ++mode)
            for (const float b : { -100.0f, 15.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << " bias " << b << (hq ? " HIGH" : " ECO"));
                auto s = defaultsOf (fx::fuzzDriveType);
                s.mode = mode;
                s.highQuality = hq;
                s.params[bias] = b;

                // Inserted fresh, then changed to another type and back.
                auto frame = makeFrame (fx::fuzzDriveType, s);
                float peak = 0.0f;
                for (auto x : run (*frame, [] (int) { return 0.0f; }, 4800))
                    peak = std::max (peak, std::abs (x));
                frame->configure (fx::loFiType, defaultsOf (fx::loFiType));
                frame->configure (fx::fuzzDriveType, s);
                for (auto x : run (*frame, [] (int) { return 0.0f; }, 4800))
                    peak = std::max (peak, std::abs (x));
                EXPECT_EQ (peak, 0.0f);
            }

    // The bias still shapes a signal: even harmonics, as before.
    auto s = plainFuzz (fuzz, 18.0f);
    s.params[bias] = 100.0f;
    auto frame = makeFrame (fx::fuzzDriveType, s);
    const auto bins = spectrum (run (*frame, sine (171 * binHz), 24000), 6000);
    EXPECT_GT (dbOf (atBin (bins, 2 * 171) / atBin (bins, 171)), -30.0f);
}

TEST (ExtFuzzDrive, OutputStaysBoundedAtEveryExtreme)
{
    for (const bool hq : { false, true })
        for (int mode = 0; mode < 4; ++mode)
            for (const float b : { -100.0f, 0.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << " bias " << b << (hq ? " HIGH" : " ECO"));
                auto s = defaultsOf (fx::fuzzDriveType);
                s.mode = mode;
                s.highQuality = hq;
                s.params[drive] = 36.0f;
                s.params[bias] = b;
                s.params[lowGain] = 12.0f;
                s.params[highGain] = 12.0f;
                s.params[fuzzTone] = 20000.0f;
                auto frame = makeFrame (fx::fuzzDriveType, s);
                uint32_t seed = 1;
                const auto out = run (*frame, [&seed] (int i) {
                    seed = seed * 1664525u + 1013904223u;
                    return i < 24000 ? 32.0f * std::sin (0.05f * (float) i) : (float) (seed >> 8) / 262144.0f - 32.0f;
                }, 48000);
                float peak = 0.0f;
                for (auto x : out)
                    peak = std::max (peak, std::abs (x));
                // Shaped within a range 2 wide, DC blocker, tone, x 0.75: a
                // one-sided shaper (the rectifier) reaches 2 x 0.75 plus the
                // oversampler's ringing before the DC blocker follows it.
                EXPECT_LE (peak, 1.7f);
                EXPECT_GT (peak, 0.1f);
            }
}

//==============================================================================
// Bit depth by measurement: with renewal every sample the output settles on
// the grid k / 2^(BITS - 1), and the error against the input has the RMS of
// uniform quantisation, step / sqrt(12).
TEST (ExtLoFi, BitcrusherQuantisesToItsDepth)
{
    for (const int depth : { 2, 4, 6, 8 })
    {
        SCOPED_TRACE (depth);
        auto s = quietLoFi (bitcrusher);
        s.params[bits] = (float) depth;
        s.params[sampleRate] = 48000.0f;
        auto frame = makeFrame (fx::loFiType, s);
        const auto source = sine (3.0, 1.0f);
        const auto out = run (*frame, source, 48000);

        const auto q = std::ldexp (1.0, depth - 1);
        std::set<long> levels;
        int onGrid = 0;
        double error = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const auto scaled = (double) out[i] * q;
            if (std::abs (scaled - std::round (scaled)) < 1.0e-4 * q)
            {
                ++onGrid;
                levels.insert (std::lround (scaled));
            }
            error += std::pow ((double) out[i] - (double) source ((int) i), 2.0);
        }

        EXPECT_GT (onGrid, (int) out.size() * 8 / 10); // off the grid only while the tone filter settles on a new step
        EXPECT_EQ ((long) levels.size(), 2 * (long) q + 1); // -1 .. +1 in steps of 1 / q
        EXPECT_NEAR (std::sqrt (error / (double) out.size()) / (1.0 / q / std::sqrt (12.0)), 1.0, 0.15);
    }
}

// Sample-rate reduction by measurement: holding every n-th sample mirrors a
// tone f around the reduced rate (an image at rate / n - f); a reduced rate at
// or above the real one holds nothing.
TEST (ExtLoFi, SampleReducerHoldsAndMirrors)
{
    constexpr int toneBin = 341; // 999 Hz

    struct Case
    {
        double hostRate;
        float reducedRate;
        double imageHz; // 0: no image expected
    };

    for (const auto& c : { Case { 48000.0, 8000.0f, 8000.0 }, Case { 48000.0, 12000.0f, 12000.0 }, Case { 44100.0, 48000.0f, 0.0 },
                           Case { 48000.0, 13000.0f, 48000.0 / 3.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.reducedRate << " Hz at " << c.hostRate);
        auto s = quietLoFi (sampleReducer);
        s.params[sampleRate] = c.reducedRate;
        auto frame = makeFrame (fx::loFiType, s, c.hostRate);
        const auto hz = toneBin * c.hostRate / 16384.0;
        const auto bins = spectrum (run (*frame, sine (hz, 0.5f, c.hostRate), 24000), 6000);
        const auto image = c.imageHz > 0.0 ? atBin (bins, (int) std::lround ((c.imageHz - hz) * 16384.0 / c.hostRate)) : 0.0f;
        const auto tone = atBin (bins, toneBin);

        if (c.imageHz > 0.0)
        {
            EXPECT_GT (dbOf (image / tone), -30.0f);
        }
        else
        {
            for (int b = 2 * toneBin; b < (int) bins.size(); ++b)
                ASSERT_LT (dbOf (bins[(size_t) b] / tone), -100.0f) << b;
        }
    }
}

// Hiss is uniform noise of 3e-4 x NOISE through the tone low-pass; Vinyl clicks
// come at a rate set by CRACKLE; with both at 0 silence stays exactly silent.
TEST (ExtLoFi, NoiseAndCrackleLevels)
{
    // Silence in: NOISE 100 gives uniform hiss of +-0.03 (RMS 0.0173), which
    // the 20 kHz one-pole (passing c / (2 - c) of white power) trims a little.
    for (const int mode : { 0, 1, 2, 3, 4 })
    {
        SCOPED_TRACE (mode);
        auto s = quietLoFi (mode);
        s.params[noise] = 100.0f;
        auto frame = makeFrame (fx::loFiType, s);
        const auto out = run (*frame, [] (int) { return 0.0f; }, 48000);
        const double c = 1.0 - std::exp (-twoPi * 20000.0 / rate);
        EXPECT_NEAR (rms (out), 0.03 / std::sqrt (3.0) * std::sqrt (c / (2.0 - c)), 0.0008);
    }

    const auto clicks = [] (float amount, std::vector<float>* keep = nullptr) {
        auto s = quietLoFi (vinyl);
        s.params[crackle] = amount;
        s.params[wow] = 0.0f;
        auto frame = makeFrame (fx::loFiType, s);
        const auto out = run (*frame, [] (int) { return 0.0f; }, (int) (20 * rate));
        int onsets = 0;
        for (size_t i = 1; i < out.size(); ++i)
            if (std::abs (out[i]) > 2.0f * std::abs (out[i - 1]) + 0.002f)
                ++onsets;
        if (keep != nullptr)
            *keep = out;
        return onsets;
    };

    std::vector<float> first, second;
    EXPECT_EQ (clicks (0.0f, &first), 0);
    for (auto x : first)
        ASSERT_EQ (x, 0.0f);

    // P(onset) = (0.0002 + 5e-6 x CRACKLE) / 2 per sample: 16.8 a second at
    // 100, 7.2 at 20 (a click smaller than 0.002 is not counted).
    const auto many = clicks (100.0f, &first);
    EXPECT_NEAR (many, 20 * 16.8, 20 * 16.8 * 0.2);
    EXPECT_NEAR (clicks (20.0f), 20 * 7.2, 20 * 7.2 * 0.25);

    // Each click decays by 0.98 a sample; the same seed gives the same clicks.
    EXPECT_EQ (clicks (100.0f, &second), many);
    EXPECT_EQ (first, second);
    const auto loudest = (size_t) (std::max_element (first.begin(), first.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - first.begin());
    EXPECT_NEAR (first[loudest + 10] / first[loudest], std::pow (0.98f, 10.0f), 0.01f);
    EXPECT_LE (std::abs (first[loudest]), 0.2f);
}

// The tape modes read the history 4 ms back; WOW swings that delay, which
// bends the pitch; VHS drops the level to 0.15 for a stretch every 2.7 s.
TEST (ExtLoFi, TapeModesWowAndDropouts)
{
    // WOW 0: a small impulse comes back 4 ms (192 samples) later.
    for (const int mode : { (int) cassette, (int) vinyl, (int) vhs })
    {
        auto s = quietLoFi (mode);
        s.params[wow] = 0.0f;
        s.params[dropout] = 0.0f;
        auto frame = makeFrame (fx::loFiType, s);
        const auto out = run (*frame, [] (int i) { return i == 100 ? 0.01f : 0.0f; }, 600);
        const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
        EXPECT_EQ (peak, 292) << mode;
    }

    // WOW 100: the delay swings by 2.5 ms x (wow + 0.2 flutter), so a 1 kHz
    // tone wavers in pitch by up to 2.5 ms x 2 pi x (0.45 + 0.2 x 7.1) Hz = +-2.9 %.
    {
        auto s = quietLoFi (cassette);
        s.params[wow] = 100.0f;
        auto frame = makeFrame (fx::loFiType, s);
        const auto out = run (*frame, sine (1000.0, 0.3f), (int) (3 * rate));
        double lo = 1.0e9, hi = 0.0, last = -1.0;
        for (size_t i = 1000; i < out.size(); ++i)
            if (out[i - 1] < 0.0f && out[i] >= 0.0f)
            {
                const auto t = (double) (i - 1) + (double) (-out[i - 1] / (out[i] - out[i - 1]));
                if (last >= 0.0)
                {
                    lo = std::min (lo, rate / (t - last));
                    hi = std::max (hi, rate / (t - last));
                }
                last = t;
            }
        EXPECT_GT (hi - lo, 45.0);
        EXPECT_LT (hi - lo, 62.0);
    }

    // VHS, DROPOUT 100: the level drops to 0.15 while sin(2 pi 0.37 t) > 0.89,
    // from 0.47 s to 0.88 s and again 2.7 s later.
    auto s = quietLoFi (vhs);
    s.params[wow] = 0.0f;
    s.params[dropout] = 100.0f;
    auto frame = makeFrame (fx::loFiType, s);
    const auto out = run (*frame, sine (1000.0, 0.3f), (int) (5.5 * rate));
    std::vector<float> level;
    for (size_t i = 0; i + 480 <= out.size(); i += 480)
        level.push_back (rms (std::vector<float> (out.begin() + (long) i, out.begin() + (long) i + 480)));
    const auto full = *std::max_element (level.begin(), level.end());
    std::vector<size_t> starts;
    int low = 0;
    for (size_t i = 1; i < level.size(); ++i)
    {
        if (level[i] < 0.2f * full)
            ++low;
        if (level[i] < 0.2f * full && level[i - 1] >= 0.2f * full)
            starts.push_back (i);
    }
    ASSERT_EQ (starts.size(), 2u);
    EXPECT_NEAR ((double) (starts[1] - starts[0]) * 0.01, 1.0 / 0.37, 0.05);
    EXPECT_NEAR ((double) low / (double) level.size(), std::acos (0.89) / 3.14159265, 0.03); // share of time dropped
}

//==============================================================================
TEST (ExtFuzzLoFi, ExtremesStayCleanWithoutAllocating)
{
    const float inputs[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -32.0f, 1.0e-40f, 0.5f };

    for (const int32_t type : { (int32_t) fx::fuzzDriveType, (int32_t) fx::loFiType })
    {
        const auto& d = orvel::getExtendedFxDescriptor (type);
        auto frame = makeFrame (type, defaultsOf (type));

        for (int mode = 0; mode < d.modeCount; ++mode)
            for (const bool atMaximum : { false, true })
                for (const bool hq : { false, true })
                {
                    auto s = defaultsOf (type);
                    s.mode = mode;
                    s.highQuality = hq;
                    for (int k = 0; k < d.parameterCount; ++k)
                        s.params[(size_t) k] = atMaximum ? d.parameters[(size_t) k].maximum : d.parameters[(size_t) k].minimum;

                    orvel::test::AllocationCounter counter;
                    frame->configure (type, s);
                    for (int i = 0; i < 4000; ++i)
                    {
                        float l = inputs[(size_t) i % 6], r = inputs[(size_t) (i / 6) % 6];
                        frame->process (l, r);
                        ASSERT_TRUE (std::isfinite (l) && std::abs (l) <= 32.0f && (l == 0.0f || std::isnormal (l)))
                            << "type " << type << " mode " << mode << " sample " << i;
                        ASSERT_TRUE (std::isfinite (r) && std::abs (r) <= 32.0f && (r == 0.0f || std::isnormal (r)));
                    }
                    EXPECT_EQ (counter.count(), 0) << "type " << type << " mode " << mode;
                }
    }
}
} // namespace
