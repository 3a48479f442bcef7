#include "fx/FxRack.h"
#include "fx/Reactor.h"
#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
namespace fx = orvel::fx;
using fx::Reactor;
using fx::ReactorSettings;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int warm = 0, razor = 1, prism = 2;
constexpr int ramp = 1440; // 30 ms at 48 kHz

struct Stereo
{
    std::vector<float> left, right;
};

using Source = std::function<float (int)>;

ReactorSettings settingsWith (float twist, float bite, float coupling, int character = warm, bool keepLow = false)
{
    ReactorSettings s;
    s.enabled = true;
    s.twist = twist;
    s.bite = bite;
    s.coupling = coupling;
    s.character = character;
    s.keepLow = keepLow;
    return s;
}

// Prepared, configured and reset, as a slot leaves it when the type is chosen.
std::unique_ptr<Reactor> makeReactor (const ReactorSettings& s, double sampleRate = rate)
{
    auto r = std::make_unique<Reactor>();
    r->prepare (sampleRate);
    r->configure (s);
    r->reset();
    return r;
}

Stereo run (Reactor& r, const Source& source, int samples, int offset = 0)
{
    Stereo out;
    for (int i = 0; i < samples; ++i)
    {
        auto l = source (offset + i);
        auto rr = -0.5f * l;
        r.process (l, rr);
        out.left.push_back (l);
        out.right.push_back (rr);
    }
    return out;
}

Source sine (double hz, float amplitude)
{
    return [hz, amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

Source constant (float value)
{
    return [value] (int) { return value; };
}

Source noise (float amplitude, unsigned seed = 7)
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

// The centre of the FFT bin nearest to hz, so a test sine reads its full level.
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
    const auto bin = rate / (double) (2 * bins.size());
    const auto centre = (long) std::lround (hz / bin);
    float peak = 0.0f;
    for (long k = std::max (0L, centre - 2); k <= std::min ((long) bins.size() - 1, centre + 2); ++k)
        peak = std::max (peak, bins[(size_t) k]);
    return peak;
}

// Largest second difference: a click shows as a spike far above what the
// waveform itself produces.
double roughness (const std::vector<float>& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return peak;
}

bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

double shape (int character, double x)
{
    if (character == warm)
        return x / std::sqrt (x * x + 1.0);
    if (character == razor)
        return std::clamp (x, -1.0, 1.0);
    return std::sin (x);
}
} // namespace

//==============================================================================
TEST (ReactorTest, ZeroAmountsPassTheInputUnchanged)
{
    for (const bool keepLow : { false, true })
    {
        for (const bool quality : { false, true })
        {
            auto s = settingsWith (0.0f, 0.0f, 0.0f, prism, keepLow);
            s.highQuality = quality;
            auto reactor = makeReactor (s);
            const auto source = noise (0.8f);
            const auto out = run (*reactor, source, 4000);

            for (int i = 0; i < 4000; ++i)
            {
                ASSERT_EQ (out.left[(size_t) i], source (i));
                ASSERT_EQ (out.right[(size_t) i], -0.5f * source (i));
            }
        }
    }

    // Switched off in its own record (a slot forces it on): the signal passes too.
    auto s = settingsWith (1.0f, 1.0f, 1.0f);
    s.enabled = false;
    auto reactor = makeReactor (s);
    const auto out = run (*reactor, sine (440.0, 0.5f), 500);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (out.left[(size_t) i], sine (440.0, 0.5f) (i));
}

// Without bite and coupling the stages are all-passes: every frequency keeps
// its level while the phase turns, most around the body frequency.
TEST (ReactorTest, DispersionKeepsTheLevelOfEveryFrequency)
{
    for (const float twist : { 0.3f, 1.0f })
    {
        for (const bool quality : { false, true })
        {
            for (const double hz : { 60.0, 420.0, 600.0, 2500.0, 12000.0 })
            {
                SCOPED_TRACE (testing::Message() << "twist " << twist << " quality " << quality << " at " << hz << " Hz");
                auto s = settingsWith (twist, 0.0f, 0.0f);
                s.highQuality = quality;
                auto reactor = makeReactor (s);
                const auto source = sine (hz, 0.5f);
                const auto out = run (*reactor, source, 48000);

                std::vector<float> in;
                for (int i = 0; i < 48000; ++i)
                    in.push_back (source (i));

                EXPECT_NEAR (db (rms (out.left, 24000, 48000) / rms (in, 24000, 48000)), 0.0, 0.02);

                if (hz == 600.0 && twist == 1.0f && quality)
                {
                    double difference = 0.0;
                    for (size_t i = 24000; i < 48000; ++i)
                        difference = std::max (difference, (double) std::abs (out.left[i] - in[i]));
                    EXPECT_GT (difference, 0.4) << "the phase at the body frequency moved";
                }
            }
        }
    }
}

// With the stages at twist 0 a steady input meets the curve directly:
// out = (1 - bite) x + bite shape(A x) / sqrt(A), A = 1 + 15 bite^2.
TEST (ReactorTest, BiteDrivesTheCharacterCurve)
{
    const auto steadyOutput = [] (int character, float bite, float input) {
        auto reactor = makeReactor (settingsWith (0.0f, bite, 0.0f, character));
        return run (*reactor, constant (input), 64);
    };

    // "Razor" at bite 1: drive 16 into the hard clip, scaled by 1/4.
    const std::pair<float, float> razorAtFullBite[] = { { 0.5f, 0.25f }, { -0.3f, -0.25f }, { 0.02f, 0.08f }, { 0.0f, 0.0f } };
    for (const auto& [input, expected] : razorAtFullBite)
        EXPECT_NEAR (steadyOutput (razor, 1.0f, input).left.back(), expected, 1.0e-6f) << input;

    for (const int character : { warm, razor, prism })
        for (const float bite : { 0.25f, 0.5f, 1.0f })
            for (const float input : { 0.01f, 0.1f, -0.4f, 0.9f })
            {
                SCOPED_TRACE (testing::Message() << "character " << character << " bite " << bite << " input " << input);
                const auto expected = [&] (double x) {
                    const auto a = 1.0 + 15.0 * bite * bite;
                    return (1.0 - bite) * x + bite * shape (character, a * x) / std::sqrt (a);
                };
                const auto out = steadyOutput (character, bite, input);
                EXPECT_NEAR (out.left.back(), expected (input), 1.0e-5);
                EXPECT_NEAR (out.right.back(), expected (-0.5 * input), 1.0e-5);
            }
}

// A sine through the curves gains odd harmonics only (the curves are odd), and
// the antiderivative method folds back far less than the plain curve would.
TEST (ReactorTest, SaturationAddsOddHarmonicsWithLittleAliasing)
{
    constexpr int order = 14;
    const auto f0 = binCentre (4700.0, order);

    for (const int character : { warm, razor, prism })
    {
        SCOPED_TRACE (testing::Message() << "character " << character);
        auto reactor = makeReactor (settingsWith (0.0f, 1.0f, 0.0f, character));
        const auto source = sine (f0, 0.5f);
        const auto out = run (*reactor, source, 4096 + (1 << order));

        std::vector<float> plain;
        for (int i = 0; i < (int) out.left.size(); ++i)
            plain.push_back ((float) (shape (character, 16.0 * source (i)) / 4.0));

        const auto measure = [&] (const std::vector<float>& x, double& harmonics, double& aliases) {
            const auto bins = spectrum (x, 4096, order);
            harmonics = aliases = 0.0;
            for (int k = 1; k <= 40; ++k)
            {
                auto f = std::fmod (k * f0, rate);
                const bool folded = k * f0 > 0.5 * rate;
                if (f > 0.5 * rate)
                    f = rate - f;
                const auto a = amplitudeAt (bins, f);
                (folded ? aliases : harmonics) += a * a;
            }
        };

        double harmonics = 0.0, aliases = 0.0, plainHarmonics = 0.0, plainAliases = 0.0;
        measure (out.left, harmonics, aliases);
        measure (plain, plainHarmonics, plainAliases);

        const auto bins = spectrum (out.left, 4096, order);
        const auto fundamental = amplitudeAt (bins, f0);
        EXPECT_GT (db (amplitudeAt (bins, 3.0 * f0) / fundamental), -20.0);
        EXPECT_LT (db (amplitudeAt (bins, 2.0 * f0) / fundamental), -90.0);
        EXPECT_LT (10.0 * std::log10 (aliases / harmonics), 10.0 * std::log10 (plainAliases / plainHarmonics) - 6.0);
    }
}

// Keep low adds the band below about 180 Hz back clean: a 40 Hz tone keeps its
// level and gains far less distortion than when the whole signal is driven.
TEST (ReactorTest, KeepLowLeavesTheLowBandClean)
{
    constexpr int order = 15;
    const auto hz = binCentre (40.0, order);
    double thirdHarmonic[2] {};

    for (const bool keepLow : { false, true })
    {
        auto reactor = makeReactor (settingsWith (0.5f, 0.3f, 0.15f, warm, keepLow));
        const auto out = run (*reactor, sine (hz, 0.5f), 8000 + (1 << order));
        const auto bins = spectrum (out.left, 8000, order);
        thirdHarmonic[keepLow ? 1 : 0] = db (amplitudeAt (bins, 3.0 * hz) / 0.5);

        if (keepLow)
        {
            EXPECT_NEAR (db (amplitudeAt (bins, hz) / 0.5), 0.0, 0.5);
        }
    }

    EXPECT_LT (thirdHarmonic[1], thirdHarmonic[0] - 20.0);
}

// Every change glides over 30 ms; the quality switch crossfades 16 and 8
// stages and then equals an effect that always ran 8.
TEST (ReactorTest, SettingChangesGlideWithoutClicks)
{
    const auto start = settingsWith (1.0f, 0.1f, 0.0f, warm, true);
    auto eco = start;
    eco.highQuality = false;

    struct Case
    {
        const char* name;
        ReactorSettings from, to;
    };

    auto changed = [&start] (const std::function<void (ReactorSettings&)>& change) {
        auto s = start;
        change (s);
        return s;
    };

    const Case cases[] = {
        { "HIGH to ECO", start, eco },
        { "ECO to HIGH", eco, start },
        { "Warm to Prism", start, changed ([] (ReactorSettings& s) { s.character = prism; }) },
        { "keep low off", start, changed ([] (ReactorSettings& s) { s.keepLow = false; }) },
        { "body 600 to 4000 Hz", start, changed ([] (ReactorSettings& s) { s.bodyHz = 4000.0f; }) },
        { "bite 0.1 to 0.9", start, changed ([] (ReactorSettings& s) { s.bite = 0.9f; }) },
    };

    const int before = 12000;
    const int after = 12000;
    const auto source = sine (300.0, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reactor = makeReactor (c.from);
        auto out = run (*reactor, source, before);

        reactor->configure (c.to);
        const auto rest = run (*reactor, source, after, before);
        out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());

        const auto switchAt = (size_t) before;
        const auto steady = std::max (roughness (out.left, switchAt - 2000, switchAt), roughness (out.left, switchAt + 3000, switchAt + 5000));
        // The stage coefficients follow a moving body in steps of 16 samples,
        // which leaves a faint zipper far below a click.
        EXPECT_LE (roughness (out.left, switchAt, switchAt + 2 * ramp), 1.3 * steady + 0.01);
    }

    // After the crossfade to ECO the upper stages are out: with coupling 0 the
    // first eight stages do not depend on the quality, so the output equals an
    // effect that always ran eight.
    auto switched = makeReactor (start);
    auto out = run (*switched, source, before);
    switched->configure (eco);
    const auto rest = run (*switched, source, after, before);
    out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());

    auto alwaysEco = makeReactor (eco);
    const auto reference = run (*alwaysEco, source, before + after);
    for (size_t i = (size_t) (before + ramp) + 2; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], reference.left[i]) << i;
    EXPECT_NE (out.left[(size_t) before + 200], reference.left[(size_t) before + 200]) << "still crossfading";

    // The upper stages were cleared: switched back to HIGH, both fade them in
    // from silence alike.
    switched->configure (start);
    alwaysEco->configure (start);
    const auto again = run (*switched, source, after, before + after);
    const auto againReference = run (*alwaysEco, source, after, before + after);
    EXPECT_EQ (again.left, againReference.left);
}

// A modulation offset, once its 5 ms smoothing has settled, sounds like the
// setting it adds to.
TEST (ReactorTest, ModulationTargetsMoveTheirSettings)
{
    struct Case
    {
        const char* name;
        ReactorSettings base;
        std::array<float, 4> modulation; // twist, body (octaves), bite, coupling
        ReactorSettings equivalent;
    };

    auto withBody = [] (ReactorSettings s, float hz) {
        s.bodyHz = hz;
        return s;
    };

    const Case cases[] = {
        { "twist", settingsWith (0.2f, 0.3f, 0.2f), { 0.5f, 0.0f, 0.0f, 0.0f }, settingsWith (0.7f, 0.3f, 0.2f) },
        { "body +1 octave", settingsWith (1.0f, 0.3f, 0.2f), { 0.0f, 1.0f, 0.0f, 0.0f }, withBody (settingsWith (1.0f, 0.3f, 0.2f), 1200.0f) },
        { "body -2 octaves", withBody (settingsWith (1.0f, 0.3f, 0.2f), 2000.0f), { 0.0f, -2.0f, 0.0f, 0.0f }, withBody (settingsWith (1.0f, 0.3f, 0.2f), 500.0f) },
        { "bite", settingsWith (0.5f, 0.1f, 0.2f), { 0.0f, 0.0f, 0.6f, 0.0f }, settingsWith (0.5f, 0.7f, 0.2f) },
        { "bite beyond its range", settingsWith (0.5f, 0.8f, 0.2f), { 0.0f, 0.0f, 1.0f, 0.0f }, settingsWith (0.5f, 1.0f, 0.2f) },
        { "coupling", settingsWith (0.5f, 0.3f, 0.1f), { 0.0f, 0.0f, 0.0f, 0.8f }, settingsWith (0.5f, 0.3f, 0.9f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto modulated = makeReactor (c.base);
        auto reference = makeReactor (c.equivalent);
        const auto source = noise (0.5f);

        Stereo a, b;
        for (int i = 0; i < 24000; ++i)
        {
            auto l = source (i), r = source (i + 5);
            modulated->setModulation (c.modulation[0], c.modulation[1], c.modulation[2], c.modulation[3]);
            modulated->process (l, r);
            a.left.push_back (l);

            auto l2 = source (i), r2 = source (i + 5);
            reference->process (l2, r2);
            b.left.push_back (l2);
        }

        std::vector<float> difference;
        for (size_t i = 0; i < a.left.size(); ++i)
            difference.push_back (a.left[i] - b.left[i]);

        EXPECT_LT (rms (difference, 12000, 24000), 1.0e-3 * rms (b.left, 12000, 24000));
        EXPECT_GT (rms (difference, 0, 200), 1.0e-3 * rms (b.left, 0, 200)) << "the offset glides in";
    }
}

// Whatever the settings, modulation and rate, the output stays finite, clean
// and within a few times the input level; broken input does not stick.
TEST (ReactorTest, ExtremeSettingsStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const double sampleRate : { 8000.0, 48000.0, 384000.0 })
        for (const int character : { warm, razor, prism })
            for (const float coupling : { 0.0f, 1.0f })
                for (const float body : { 40.0f, 8000.0f })
                    for (const bool quality : { false, true })
                    {
                        SCOPED_TRACE (testing::Message() << sampleRate << " Hz, character " << character << ", coupling " << coupling << ", body " << body << ", quality " << quality);
                        auto s = settingsWith (1.0f, 1.0f, coupling, character, quality);
                        s.bodyHz = body;
                        s.highQuality = quality;
                        auto reactor = makeReactor (s, sampleRate);
                        const auto source = noise (8.0f);

                        float peak = 0.0f;
                        for (int i = 0; i < 6000; ++i)
                        {
                            auto l = source (i) + 2.0f, r = -source (i + 11);
                            reactor->setModulation (i % 3 == 0 ? 1.0e9f : -0.4f, i % 2 == 0 ? 40.0f : -40.0f, 0.5f, 2.0f);
                            reactor->process (l, r);
                            ASSERT_TRUE (isClean (l) && isClean (r)) << i;
                            peak = std::max ({ peak, std::abs (l), std::abs (r) });
                        }
                        EXPECT_LT (peak, 4.0f * 10.0f);
                    }

    auto reactor = makeReactor (settingsWith (0.7f, 0.6f, 0.9f, prism, true));
    const float broken[] = { nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e-40f };
    for (int i = 0; i < 12000; ++i)
    {
        auto l = i < 600 ? broken[i % 6] : 0.25f;
        auto r = i < 600 ? broken[(i + 3) % 6] : -0.25f;
        reactor->setModulation (nan, inf, -inf, nan);
        reactor->process (l, r);
        ASSERT_TRUE (isClean (l) && isClean (r)) << i;
        if (i > 9000) // the low band's state decays from the float limit
        {
            ASSERT_LT (std::abs (l), 1.0f);
        }
    }

    // Settings that are not finite take the defaults.
    ReactorSettings bad;
    bad.enabled = true;
    bad.twist = nan;
    bad.bodyHz = inf;
    bad.bite = nan;
    bad.coupling = -inf;
    bad.character = 99;
    reactor->configure (bad);
    EXPECT_EQ (reactor->getSettings().twist, 0.5f);
    EXPECT_EQ (reactor->getSettings().bodyHz, 600.0f);
    EXPECT_EQ (reactor->getSettings().bite, 0.3f);
    EXPECT_EQ (reactor->getSettings().coupling, 0.15f);
    EXPECT_EQ (reactor->getSettings().character, prism);
}

// Idle (slot off and faded out) and the zero-amount pass both clear the state,
// so the effect comes back exactly like a freshly reset one.
TEST (ReactorTest, IdleAndZeroAmountsRestartClean)
{
    const auto s = settingsWith (0.8f, 0.5f, 0.6f, razor, true);
    const auto source = sine (180.0, 0.6f);

    auto fresh = makeReactor (s);
    const auto reference = run (*fresh, source, 3000);

    auto idled = makeReactor (s);
    run (*idled, noise (0.7f), 5000);
    idled->idle();
    idled->idle();
    const auto afterIdle = run (*idled, source, 3000);

    EXPECT_EQ (afterIdle.left, reference.left);
    EXPECT_EQ (afterIdle.right, reference.right);

    // Modulation that cancels every amount sends it through the zero pass: the
    // signal passes and the state clears, so when the amounts glide back the
    // effect sounds as if it had never run.
    const auto zeroThenSource = [&source] (Reactor& r) {
        std::vector<float> out;
        for (int i = 0; i < 3000; ++i)
        {
            auto l = 0.3f, rr = 0.3f;
            r.setModulation (-1.0f, 0.0f, -1.0f, -1.0f);
            r.process (l, rr);
            if (i > 2000)
            {
                EXPECT_EQ (l, 0.3f);
            }
        }
        for (int i = 0; i < 3000; ++i)
        {
            auto l = source (i), rr = l;
            r.setModulation (0.0f, 0.0f, 0.0f, 0.0f);
            r.process (l, rr);
            out.push_back (l);
        }
        return out;
    };

    auto used = makeReactor (s);
    run (*used, noise (0.7f), 5000);
    auto clean = makeReactor (s);
    EXPECT_EQ (zeroThenSource (*used), zeroThenSource (*clean));
}

TEST (ReactorTest, ConfigureAndProcessAllocateNothing)
{
    auto reactor = makeReactor (settingsWith (0.5f, 0.5f, 0.5f));
    auto other = settingsWith (0.9f, 0.1f, 0.2f, prism, true);
    other.highQuality = false;

    orvel::test::AllocationCounter counter;
    for (int i = 0; i < 4000; ++i)
    {
        if (i % 512 == 0)
            reactor->configure (i % 1024 == 0 ? other : settingsWith (0.5f, 0.5f, 0.5f));
        auto l = (float) std::sin (i * 0.01), r = l;
        reactor->setModulation (0.1f, 0.5f, 0.2f, -0.1f);
        reactor->process (l, r);
        if (i == 3000)
            reactor->idle();
    }
    reactor->reset();
    EXPECT_EQ (counter.count(), 0);
}

// In a rack slot: the slot's Bite modulation row reaches the effect, and a
// switched-off slot returns to the dry signal and sends the effect idle.
TEST (ReactorTest, RunsInASlotWithItsModulationRow)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    auto& slot = settings.slots[5];
    slot.type = fx::reactorType;
    slot.reactor = settingsWith (0.0f, 0.0f, 0.0f, razor);
    slot.reactor.enabled = false; // the slot forces it on

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, settings);
    rack->configure (settings);
    rack->reset();

    orvel::ModulationValues modulation;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        l = 0.5f, r = 0.5f;
        rack->setModulation (modulation);
        rack->process (l, r);
    }
    EXPECT_EQ (l, 0.5f) << "no amount: the input passes";

    modulation.reactor[2][5] = 1.0f; // Bite of slot 6
    for (int i = 0; i < 4800; ++i)
    {
        l = 0.5f, r = 0.5f;
        rack->setModulation (modulation);
        rack->process (l, r);
    }
    EXPECT_NEAR (l, 0.25f, 1.0e-5f) << "bite 1 through the hard clip";

    settings.slots[5].enabled = false;
    rack->configure (settings);
    for (int i = 0; i < 2000; ++i)
    {
        l = 0.5f, r = 0.5f;
        rack->setModulation (modulation);
        rack->process (l, r);
    }
    EXPECT_EQ (l, 0.5f);
}
