/*
 * Checks the Vidozi effect by playing known signals through it and judging what comes out. Small
 * sources give a sample for an index, a helper builds an effect that is prepared, configured and
 * reset in that order, and the output is measured as a spectrum, a level or a curvature, or
 * compared with that of a second instance. The exact comparisons rest on the effect being
 * deterministic: the same calls in the same order must give the same floats. Tests that want a
 * glide call configure or setModulation on a running effect; tests that want settled settings
 * reset after configuring. The last test drives the effect through a rack slot instead.
 */
#include "fx/FxRack.h"
#include "fx/Vidozi.h"
#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fx = orvel::fx;
using fx::Vidozi;
using fx::VidoziSettings;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
// The click test searches two of these lengths for a jump and expects exact equality one sample
// after the first, so the value has to match the effect's crossfade time at this rate.
constexpr int ramp = 1440; // 30 ms at 48 kHz

using Source = std::function<float (int)>;

// toneHz is left at its default, which the tests that name mode and ring frequencies take to be
// 1100 Hz.
VidoziSettings settingsWith (float metal, float attack, float raw, bool keepLow = false, bool quality = true)
{
    VidoziSettings s;
    s.metal = metal;
    s.attack = attack;
    s.raw = raw;
    s.keepLow = keepLow;
    s.highQuality = quality;
    return s;
}

// The reset comes last so that the effect starts at the given settings with no history; without it
// the first samples would depend on a glide from the defaults.
std::unique_ptr<Vidozi> makeVidozi (const VidoziSettings& s, double sampleRate = rate)
{
    auto v = std::make_unique<Vidozi>();
    v->prepare (sampleRate);
    v->configure (s);
    v->reset();
    return v;
}

// Left channel output; the right channel gets -0.5 times the input.
std::vector<float> run (Vidozi& v, const Source& source, int samples, int offset = 0)
{
    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
    {
        // The offset carries the source's time over from an earlier call, so a sine split across
        // two runs goes on in phase and a jump at the seam can only come from the effect.
        auto l = source (offset + i);
        auto r = -0.5f * l;
        v.process (l, r);
        out.push_back (l);
    }
    return out;
}

Source sine (double hz, float amplitude, double sampleRate = rate)
{
    // The parameters are captured by value because the closure outlives this call, and the phase
    // is worked out from the index, so no rounding builds up over long runs.
    return [=] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / sampleRate)); };
}

Source noise (float amplitude, unsigned seed = 11)
{
    // The values are drawn once and shared by every copy of the closure, so asking for the same
    // index again gives the same sample. Tests rely on that to compare output with input and to
    // feed the other channel from a shifted index. The table repeats after 96000 samples.
    auto values = std::make_shared<std::vector<float>>();
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (int i = 0; i < 96000; ++i)
        values->push_back (d (generator));
    return [values] (int i) { return (*values)[(size_t) i % values->size()]; };
}

// The range is half open and must not be empty, since its length is the divisor.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

// Takes an amplitude ratio, not a power ratio. The floor turns a ratio of zero into -600 dB, which
// still compares as a number, instead of minus infinity.
double db (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

// Moves a frequency to the nearest bin centre so that a sine spans whole periods of the FFT. At 48
// kHz and order 15 a bin is 1.4648 Hz wide, so 250 Hz becomes bin 171, about 250.49 Hz.
double binCentre (double hz, int order, double sampleRate = rate)
{
    const auto bin = sampleRate / (double) (1 << order);
    return std::round (hz / bin) * bin;
}

// Amplitude spectrum of 2^order samples from `start`, Hann-windowed and scaled
// so that a steady sine on a bin centre reads its amplitude.
std::vector<float> spectrum (const std::vector<float>& x, size_t start, int order)
{
    const auto n = (size_t) 1 << order;
    // The JUCE transform works in place and needs room for twice the FFT length, though only the
    // first half holds input.
    std::vector<float> data (2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        data[i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    // Keeping n / 2 bins lets the functions below recover the FFT length as twice the vector's
    // size; a different size here would shift every frequency they look up.
    data.resize (n / 2);
    // A sine of amplitude A puts A * n / 2 into its positive-frequency bin, and the Hann window's
    // mean of 0.5 halves that to A * n / 4, hence the factor 4 / n.
    for (auto& v : data)
        v *= 4.0f / (float) n;
    return data;
}

// Nothing limits the result, so hz has to stay below half the sample rate wherever it is used as
// an index directly. With 8192 bins at 48 kHz, 1100 Hz is 375.47 bins and gives 375.
size_t binOf (const std::vector<float>& bins, double hz, double sampleRate = rate)
{
    return (size_t) std::lround (hz / (sampleRate / (double) (2 * bins.size())));
}

double amplitudeAt (const std::vector<float>& bins, double hz, double sampleRate = rate)
{
    // The largest of five bins is taken because a Hann-windowed sine spreads over up to two bins
    // on either side and need not sit on a centre. The lower limit is tested before subtracting,
    // as size_t would wrap below zero.
    const auto centre = binOf (bins, hz, sampleRate);
    float peak = 0.0f;
    for (size_t k = centre > 2 ? centre - 2 : 0; k <= std::min (bins.size() - 1, centre + 2); ++k)
        peak = std::max (peak, bins[k]);
    return peak;
}

// Frequency of the largest bin between lo and hi Hz.
double peakFrequency (const std::vector<float>& bins, double lo, double hi, double sampleRate = rate)
{
    // The result is a bin centre without interpolation, so it is only as fine as one bin: 2.93 Hz
    // for order 14 at 48 kHz. On a tie the lower frequency wins.
    const auto bin = sampleRate / (double) (2 * bins.size());
    size_t best = binOf (bins, lo, sampleRate);
    for (size_t k = best; k <= std::min (bins.size() - 1, binOf (bins, hi, sampleRate)); ++k)
        if (bins[k] > bins[best])
            best = k;
    return (double) best * bin;
}

// Largest second difference, which is small for a smooth wave and large for a step. A 300 Hz sine
// of amplitude 0.5 at 48 kHz reaches about 0.0008, while a jump of 0.1 in it gives about 0.1.
// Starting no earlier than index 2 keeps x[i - 2] inside the vector.
double roughness (const std::vector<float>& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return peak;
}

// Subnormal numbers are refused along with NaN and infinity, as a decaying resonator can drift
// into them and they can be slow to compute with. Zero of either sign passes.
bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}
} // namespace

//==============================================================================
TEST (VidoziTest, ZeroAmountsPassTheInputUnchanged)
{
    for (const bool keepLow : { false, true })
    {
        for (const bool quality : { false, true })
        {
            auto v = makeVidozi (settingsWith (0.0f, 0.0f, 0.0f, keepLow, quality));
            const auto source = noise (0.9f);
            for (int i = 0; i < 4000; ++i)
            {
                // The right channel gets a different sample from the left, so swapped or mixed
                // channels would show. The comparison is exact: a dry path that split the signal
                // and summed it again could fail by a rounding step.
                auto l = source (i), r = source (i + 1);
                v->process (l, r);
                ASSERT_EQ (l, source (i));
                ASSERT_EQ (r, source (i + 1));
            }
        }
    }
}

// Metal 0 and Raw 0: nothing metallic and no saturation; only the transient
// follower lifts the part above the low band, up to 4 times at Attack 0.5,
// on an onset, and lets it back to unity on a steady tone.
TEST (VidoziTest, AttackPushesOnsetsOnly)
{
    // The 100 ms of silence come first so that the tone's start is a true onset for a follower at
    // rest.
    const int onset = 4800;
    const auto tone = sine (3000.0, 0.25f);
    const Source source = [&] (int i) { return i < onset ? 0.0f : tone (i - onset); };

    auto v = makeVidozi (settingsWith (0.0f, 0.5f, 0.0f, true));
    const auto out = run (*v, source, 48000);

    double onsetPeak = 0.0, steadyPeak = 0.0;
    // The onset is searched for 20 ms, and the steady level only from sample 40000, more than 0.7
    // s after the tone began, when the lift must be gone.
    for (size_t i = (size_t) onset; i < (size_t) onset + 960; ++i)
        onsetPeak = std::max (onsetPeak, (double) std::abs (out[i]));
    for (size_t i = 40000; i < 48000; ++i)
        steadyPeak = std::max (steadyPeak, (double) std::abs (out[i]));

    // With an input peak of 0.25 the two limits allow an onset peak between 0.75 and 1.0375.
    EXPECT_GT (onsetPeak / 0.25, 3.0);
    EXPECT_LT (onsetPeak / 0.25, 4.15); // the low band's share passes at unity
    EXPECT_NEAR (steadyPeak / 0.25, 1.0, 0.05);

    constexpr int order = 13;
    // The last 8192 samples start at 39808, well into the steady part, so the onset's own broad
    // spectrum does not count against the -60 dB limit.
    const auto bins = spectrum (out, out.size() - ((size_t) 1 << order), order);
    const auto fundamental = amplitudeAt (bins, 3000.0);
    for (const double hz : { 1100.0, 1555.6, 2200.0 }) // ring and mode frequencies
        EXPECT_LT (db (amplitudeAt (bins, hz) / fundamental), -60.0) << hz << " Hz";
}

// An impulse rings the modes: each sits at Tone times its ratio, clearly
// above the spectrum between modes; "ECO 4 modes" rings only the first four.
TEST (VidoziTest, ModesRingAtTheirRatiosOfTone)
{
    constexpr int order = 14;
    const auto& ratios = Vidozi::modeRatios;
    std::array<double, 8> highLevels {};

    // HIGH has to run first: it fills highLevels, against which the ECO pass measures each mode.
    for (const bool quality : { true, false })
    {
        SCOPED_TRACE (quality ? "HIGH 8 modes" : "ECO 4 modes");
        auto v = makeVidozi (settingsWith (1.0f, 0.0f, 0.0f, false, quality));
        const auto out = run (*v, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, 1 << order);
        // The Hann window is zero at index 0, where the impulse enters, so whatever passes
        // straight through at that sample drops out and the spectrum shows the ringing that
        // follows.
        const auto bins = spectrum (out, 0, order);

        for (size_t i = 0; i < 8; ++i)
        {
            const auto hz = 1100.0 * ratios[i];
            const auto level = amplitudeAt (bins, hz);

            if (quality)
            {
                highLevels[i] = level;
                EXPECT_NEAR (peakFrequency (bins, 0.96 * hz, 1.04 * hz), hz, 0.01 * hz) << "mode " << i;
                // The quiet spot is taken at the geometric mean of two neighbouring modes, and 10
                // % above the last one, which has no upper neighbour.
                const auto between = i < 7 ? 1100.0 * std::sqrt (ratios[i] * ratios[i + 1]) : 1.1 * hz;
                EXPECT_GT (db (level / amplitudeAt (bins, between)), 20.0) << "mode " << i;
            }
            else if (i < 4)
            {
                // A doubled weight is 20 * log10 (2) = 6.02 dB.
                EXPECT_NEAR (db (level / highLevels[i]), 6.0, 1.0) << "four modes share the doubled weight";
            }
            else
            {
                EXPECT_LT (db (level / highLevels[i]), -40.0) << "mode " << i << " is out";
            }
        }
    }

    // Tone 5000 Hz at 44.1 kHz: modes 4-7 would lie above 0.4 x the rate and
    // are held there, at 17640 Hz.
    const double rate441 = 44100.0;
    auto v = makeVidozi (settingsWith (1.0f, 0.0f, 0.0f), rate441);
    auto s = settingsWith (1.0f, 0.0f, 0.0f);
    s.toneHz = 5000.0f;
    v->configure (s);
    // Without this reset the tone would still be gliding up from its default when the impulse
    // arrives, and the modes would be struck at the wrong frequencies.
    v->reset();
    const auto out = run (*v, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, 1 << order);
    for (const auto x : out)
        ASSERT_TRUE (isClean (x));
    const auto bins = spectrum (out, 0, order);
    EXPECT_NEAR (peakFrequency (bins, 16000.0, 22000.0, rate441), 17640.0, 20.0);
    EXPECT_GT (db (amplitudeAt (bins, 17640.0, rate441) / amplitudeAt (bins, 14000.0, rate441)), 10.0);
}

// Metal blends in the rung and ring-modulated signal: partials that are no
// multiples of the played note.
TEST (VidoziTest, MetalAddsInharmonicPartials)
{
    constexpr int order = 15;
    // With the note on bin 171, harmonic h falls on bin 171 * h and its window leakage stays
    // within the five bins summed below. Power found elsewhere is therefore inharmonic and not a
    // product of the measurement.
    const auto hz = binCentre (250.0, order);

    struct Case
    {
        float metal;
        double minDb, maxDb; // inharmonic share of the output power
    };

    // The limits are in dB of power: metal 0.3 must put between 1 % and 25 % of it outside the
    // harmonics, metal 1 at least half. A share cannot exceed 0 dB, so 0.1 only leaves room for
    // rounding.
    const Case cases[] = { { 0.0f, -300.0, -60.0 }, { 0.3f, -20.0, -6.0 }, { 1.0f, -3.0, 0.1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "metal " << c.metal);
        auto v = makeVidozi (settingsWith (c.metal, 0.0f, 0.5f));
        // The first 8000 samples, about 167 ms, are left out of the spectrum to let the start of
        // the note ring away.
        const auto out = run (*v, sine (hz, 0.3f), 8000 + (1 << order));
        const auto bins = spectrum (out, 8000, order);

        double total = 0.0, harmonic = 0.0;
        for (size_t k = 4; k < bins.size(); ++k)
            total += (double) bins[k] * bins[k];
        // Stopping 10 Hz short of half the rate, almost seven bins, keeps centre + 2 inside the
        // spectrum.
        for (int h = 1; h * hz < 0.5 * rate - 10.0; ++h)
        {
            const auto centre = binOf (bins, h * hz);
            for (size_t k = centre - 2; k <= centre + 2; ++k)
                harmonic += (double) bins[k] * bins[k];
        }

        const auto inharmonicDb = 10.0 * std::log10 (std::max (total - harmonic, 1.0e-300) / total);
        EXPECT_GT (inharmonicDb, c.minDb);
        EXPECT_LT (inharmonicDb, c.maxDb);
    }
}

TEST (VidoziTest, InputIsLimitedToEight)
{
    const std::pair<float, float> cases[] = { { 20.0f, 8.0f }, { -20.0f, -8.0f }, { 8.5f, 8.0f }, { 1.0e30f, 8.0f } };

    for (const auto& [input, limited] : cases)
    {
        SCOPED_TRACE (input);
        auto a = makeVidozi (VidoziSettings {});
        auto b = makeVidozi (VidoziSettings {});
        // The silent second half compares the ring-out too, so an input beyond the limit must
        // leave no trace in the state either.
        const Source burst = [] (int i) { return i < 3000 ? 1.0f : 0.0f; };
        // Only the left channel is compared. The right ones do differ: for an input of 20 they get
        // -10 against -4, and the limit only brings that to -8. Equality therefore also requires
        // that the right channel has no influence on the left.
        EXPECT_EQ (run (*a, [&] (int i) { return burst (i) * input; }, 6000), run (*b, [&] (int i) { return burst (i) * limited; }, 6000));
    }
}

TEST (VidoziTest, KeepLowLeavesTheLowBandClean)
{
    constexpr int order = 15;
    const auto hz = binCentre (40.0, order);

    for (const bool keepLow : { false, true })
    {
        SCOPED_TRACE (keepLow ? "keep low" : "whole signal");
        auto v = makeVidozi (settingsWith (0.65f, 0.5f, 0.5f, keepLow));
        const auto out = run (*v, sine (hz, 0.5f), 8000 + (1 << order));
        // Measured against the input amplitude of 0.5, so 0 dB means the low note came through at
        // its own level. The test note is bin 27, about 39.55 Hz.
        const auto level = db (amplitudeAt (spectrum (out, 8000, order), hz) / 0.5);

        if (keepLow)
        {
            EXPECT_NEAR (level, 0.0, 0.5);
        }
        else
        {
            EXPECT_LT (level, -3.0);
        }
    }
}

TEST (VidoziTest, SettingChangesGlideWithoutClicks)
{
    const auto start = settingsWith (0.5f, 0.0f, 0.3f, true);
    auto eco = start;
    eco.highQuality = false;

    struct Case
    {
        const char* name;
        VidoziSettings from, to;
    };

    // Each change is applied to a copy of the starting settings, so a click can be traced to a
    // single setting.
    auto changed = [&start] (const std::function<void (VidoziSettings&)>& change) {
        auto s = start;
        change (s);
        return s;
    };

    const Case cases[] = {
        { "HIGH to ECO", start, eco },
        { "ECO to HIGH", eco, start },
        { "metal 0.5 to 1", start, changed ([] (VidoziSettings& s) { s.metal = 1.0f; }) },
        { "raw 0.3 to 1", start, changed ([] (VidoziSettings& s) { s.raw = 1.0f; }) },
        { "keep low off", start, changed ([] (VidoziSettings& s) { s.keepLow = false; }) },
        { "tone 1100 to 3000 Hz", start, changed ([] (VidoziSettings& s) { s.toneHz = 3000.0f; }) },
    };

    const int before = 12000, after = 12000;
    const auto source = sine (300.0, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto v = makeVidozi (c.from);
        auto out = run (*v, source, before);
        v->configure (c.to);
        const auto rest = run (*v, source, after, before);
        out.insert (out.end(), rest.begin(), rest.end());

        const auto at = (size_t) before;
        // The reference is the rougher of the two settled stretches, because the new setting may
        // be brighter by itself. The second stretch starts 3000 samples after the change, past the
        // 2880 searched for clicks below.
        const auto steady = std::max (roughness (out, at - 2000, at), roughness (out, at + 3000, at + 5000));
        EXPECT_LE (roughness (out, at, at + 2 * ramp), 1.3 * steady + 0.01);
    }

    // Once the crossfade has ended, modes 4-7 are out and the output equals an
    // effect that always rang four.
    auto v = makeVidozi (start);
    auto out = run (*v, source, before);
    v->configure (eco);
    const auto rest = run (*v, source, after, before);
    out.insert (out.end(), rest.begin(), rest.end());

    auto alwaysEco = makeVidozi (eco);
    const auto reference = run (*alwaysEco, source, before + after);
    // The equality is exact, so the crossfade has to end on its target itself and not a rounding
    // step away, and the four lower modes must have run just as in the reference all along.
    for (size_t i = (size_t) (before + ramp) + 1; i < out.size(); ++i)
        ASSERT_EQ (out[i], reference[i]) << i;
    // Shows that the change really glides; a switch that took effect at once would pass the loop
    // above as well.
    EXPECT_NE (out[(size_t) before + 200], reference[(size_t) before + 200]) << "still crossfading";

    // The upper modes were cleared: switched back to HIGH, both fade them in
    // from silence alike.
    v->configure (start);
    alwaysEco->configure (start);
    EXPECT_EQ (run (*v, source, after, before + after), run (*alwaysEco, source, after, before + after));
}

TEST (VidoziTest, ModulationTargetsMoveTheirSettings)
{
    struct Case
    {
        const char* name;
        VidoziSettings base;
        std::array<float, 4> modulation; // metal, tone (octaves), attack, raw
        VidoziSettings equivalent;
    };

    auto withTone = [] (VidoziSettings s, float hz) {
        s.toneHz = hz;
        return s;
    };

    // Offsets add to the amounts, as in 0.2 + 0.5 = 0.7, and shift the tone by octaves: 1100 Hz up
    // one is 2200 Hz, while 300 Hz down four would be 18.75 Hz and is held at 80 Hz.
    const Case cases[] = {
        { "metal", settingsWith (0.2f, 0.3f, 0.4f), { 0.5f, 0.0f, 0.0f, 0.0f }, settingsWith (0.7f, 0.3f, 0.4f) },
        { "tone +1 octave", settingsWith (0.8f, 0.3f, 0.4f), { 0.0f, 1.0f, 0.0f, 0.0f }, withTone (settingsWith (0.8f, 0.3f, 0.4f), 2200.0f) },
        { "tone held at 80 Hz", withTone (settingsWith (0.8f, 0.3f, 0.4f), 300.0f), { 0.0f, -4.0f, 0.0f, 0.0f }, withTone (settingsWith (0.8f, 0.3f, 0.4f), 80.0f) },
        { "attack", settingsWith (0.5f, 0.1f, 0.4f), { 0.0f, 0.0f, 0.8f, 0.0f }, settingsWith (0.5f, 0.9f, 0.4f) },
        { "raw", settingsWith (0.5f, 0.3f, 0.6f), { 0.0f, 0.0f, 0.0f, -0.5f }, settingsWith (0.5f, 0.3f, 0.1f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto modulated = makeVidozi (c.base);
        auto reference = makeVidozi (c.equivalent);

        // Clicks ring the modes. The ring oscillators run at the tone, so while
        // a tone offset glides in they drift in phase against the reference;
        // that only shows while a click is still in the exciter, so the few
        // samples after each click are left out.
        const int period = 1200;
        // The click pattern has 40 clicks in the whole run, 25 ms apart. The lambda can read
        // period without capturing it only because that is a constant known at compile time.
        const Source clicks = [] (int i) { return i % period == 0 ? 0.8f : 0.0f; };

        std::vector<float> b, difference;
        for (int i = 0; i < 48000; ++i)
        {
            auto l = clicks (i), r = clicks (i);
            modulated->setModulation (c.modulation[0], c.modulation[1], c.modulation[2], c.modulation[3]);
            modulated->process (l, r);
            auto l2 = clicks (i), r2 = clicks (i);
            reference->process (l2, r2);

            // Each period keeps 1168 of its 1200 samples, so the vectors hold 46720 values and
            // their last quarter begins at the 31st click.
            if (i % period >= 32)
            {
                b.push_back (l2);
                difference.push_back (l - l2);
            }
        }

        // An 80 Hz mode rings for about 70 ms: the glide's trace takes a while to go.
        const auto lastQuarter = 3 * b.size() / 4;
        // The remaining difference must be 60 dB below the reference, not zero, since a base plus
        // an offset need not round to the same float as the equivalent setting.
        EXPECT_LT (rms (difference, lastQuarter, b.size()), 1.0e-3 * rms (b, lastQuarter, b.size()));
        // These 200 values are samples 32 to 231 of the run, early enough to catch the offset on
        // its way.
        EXPECT_GT (rms (difference, 0, 200), 1.0e-3 * rms (b, 0, 200)) << "the offset glides in";
    }
}

TEST (VidoziTest, ExtremeSettingsStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const double sampleRate : { 8000.0, 44100.0, 384000.0 })
        for (const float raw : { 0.0f, 1.0f })
            for (const float tone : { 80.0f, 5000.0f })
                for (const bool quality : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << sampleRate << " Hz, raw " << raw << ", tone " << tone << ", quality " << quality);
                    auto s = settingsWith (1.0f, 1.0f, raw, true, quality);
                    s.toneHz = tone;
                    auto v = makeVidozi (s, sampleRate);
                    const auto source = noise (30.0f);

                    float peak = 0.0f;
                    for (int i = 0; i < 8000; ++i)
                    {
                        const bool on = (i / 700) % 2 == 1; // bursts make transients
                        auto l = on ? source (i) : 0.0f, r = on ? -source (i + 3) : 0.0f;
                        // The offsets leap on nearly every sample, far beyond any usable range, so
                        // the limits on the modulated values are tested together with the glides
                        // between them.
                        v->setModulation (i % 3 == 0 ? 1.0e9f : -0.2f, i % 2 == 0 ? 40.0f : -40.0f, 2.0f, 0.5f);
                        v->process (l, r);
                        ASSERT_TRUE (isClean (l) && isClean (r)) << i;
                        peak = std::max ({ peak, std::abs (l), std::abs (r) });
                    }
                    // Inputs are limited to 8; a transient can lift the drive 7 times.
                    EXPECT_LT (peak, 140.0f);
                }

    auto v = makeVidozi (VidoziSettings {});
    // The last value is subnormal as a float and 3.0e38 is close to the largest one, so both ends
    // of the range are covered besides NaN and infinity.
    const float broken[] = { nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e-40f };
    for (int i = 0; i < 6000; ++i)
    {
        // Broken input lasts 600 samples and silence follows for 5400, so a NaN kept in a filter
        // or a tail decaying into subnormals would still be caught.
        auto l = i < 600 ? broken[i % 6] : 0.0f;
        auto r = i < 600 ? broken[(i + 3) % 6] : 0.0f;
        v->setModulation (nan, inf, -inf, nan);
        v->process (l, r);
        ASSERT_TRUE (isClean (l) && isClean (r)) << i;
    }

    VidoziSettings bad;
    bad.metal = nan;
    bad.toneHz = -inf;
    bad.attack = inf;
    bad.raw = nan;
    v->configure (bad);
    // These are the defaults the effect was built with. A value that is not finite leaves the
    // earlier one in place, infinities included: they are not taken as a request for the end of
    // the range.
    EXPECT_EQ (v->getSettings().metal, 0.65f);
    EXPECT_EQ (v->getSettings().toneHz, 1100.0f);
    EXPECT_EQ (v->getSettings().attack, 0.5f);
    EXPECT_EQ (v->getSettings().raw, 0.5f);
}

TEST (VidoziTest, IdleAndZeroAmountsRestartClean)
{
    const auto s = settingsWith (0.9f, 0.6f, 0.4f, true);
    const auto source = sine (220.0, 0.6f);

    auto fresh = makeVidozi (s);
    const auto reference = run (*fresh, source, 3000);

    auto idled = makeVidozi (s);
    run (*idled, noise (0.7f), 5000);
    // The second call checks that idling an effect that is already idle changes nothing. After the
    // noise, only a complete clearing of the state can give the same samples as the fresh effect.
    idled->idle();
    idled->idle();
    EXPECT_EQ (run (*idled, source, 3000), reference);

    // Modulation that cancels every amount: the signal passes and the state
    // clears (resonators, followers, ring phases), so when the amounts glide
    // back the effect sounds as if it had never run.
    const auto zeroThenSource = [&source] (Vidozi& v) {
        std::vector<float> out;
        for (int i = 0; i < 3000; ++i)
        {
            auto l = 0.3f, r = 0.3f;
            // An offset of -1 outweighs the amounts 0.9, 0.6 and 0.4, so each is held at 0.
            v.setModulation (-1.0f, 0.0f, -1.0f, -1.0f);
            v.process (l, r);
            // By sample 2000 the 1440 samples of the glide are over, and the constant input must
            // pass exactly.
            if (i > 2000)
            {
                EXPECT_EQ (l, 0.3f);
            }
        }
        // The amounts glide back up during these samples and all of them are returned, so a
        // leftover in any resonator or ring phase would show from the start of the glide.
        for (int i = 0; i < 3000; ++i)
        {
            auto l = source (i), r = l;
            v.setModulation (0.0f, 0.0f, 0.0f, 0.0f);
            v.process (l, r);
            out.push_back (l);
        }
        return out;
    };

    auto used = makeVidozi (s);
    run (*used, noise (0.7f), 5000);
    auto clean = makeVidozi (s);
    EXPECT_EQ (zeroThenSource (*used), zeroThenSource (*clean));
}

TEST (VidoziTest, ConfigureAndProcessAllocateNothing)
{
    auto v = makeVidozi (VidoziSettings {});
    auto other = settingsWith (0.9f, 0.1f, 0.2f, false, false);

    // Counting starts here, so the effect and both kinds of settings are set up beforehand. The
    // count is read after reset, which must not allocate either.
    orvel::test::AllocationCounter counter;
    for (int i = 0; i < 4000; ++i)
    {
        // Settings change every 512 samples, before a 1440 sample glide can end, so configure is
        // also exercised in the middle of a glide.
        if (i % 512 == 0)
            v->configure (i % 1024 == 0 ? other : VidoziSettings {});
        auto l = (float) std::sin (i * 0.01), r = l;
        v->setModulation (0.1f, 0.5f, 0.2f, -0.1f);
        v->process (l, r);
        if (i == 3000)
            v->idle();
    }
    v->reset();
    EXPECT_EQ (counter.count(), 0);
}

// In a rack slot: the slot's Metal modulation row reaches the effect.
TEST (VidoziTest, RunsInASlotWithItsModulationRow)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    settings.slots[9].type = fx::vidoziType;
    settings.slots[9].vidozi = settingsWith (0.0f, 0.0f, 0.0f);

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, settings);
    rack->configure (settings);
    rack->reset();

    orvel::ModulationValues modulation;
    const auto source = sine (440.0, 0.4f);
    double difference = 0.0;

    for (int i = 0; i < 9600; ++i)
    {
        if (i == 4800)
            modulation.vidozi[0][9] = 1.0f; // Metal of slot 10

        auto l = source (i), r = l;
        rack->setModulation (modulation);
        rack->process (l, r);

        if (i < 4800)
        {
            // Exact equality with all amounts at 0 also requires that the rack's other slots and
            // stages leave the signal untouched.
            ASSERT_EQ (l, source (i));
        }
        else
        {
            // The largest deviation over the whole second half is kept because the modulation
            // glides in and the first samples after it moves hardly differ. The limit of 0.1 is a
            // quarter of the sine's amplitude.
            difference = std::max (difference, (double) std::abs (l - source (i)));
        }
    }

    EXPECT_GT (difference, 0.1);
}
