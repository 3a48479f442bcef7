#include "fx/ExtendedFx.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int latency = 1024;
// A sample is rebuilt whole once four windows overlap it: from sample 768 on.
constexpr int firstWhole = 768;

enum Mode
{
    spectralFreeze = 0,
    formantShift = 1
};

enum Param
{
    hold = 0,
    blur = 1,
    tilt = 2,
    formant = 3,
    outputDb = 4
};

ExtendedFxSettings plain (int mode)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::spectralFormantType)];
    s.mode = mode;
    s.params[formant] = 0.0f;
    return s;
}

std::unique_ptr<ExtendedFx> makeFrame (const ExtendedFxSettings& s)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (rate);
    frame->configure (fx::spectralFormantType, s);
    frame->reset();
    return frame;
}

using Source = std::function<float (int)>;

Source sine (double hz, float amplitude = 0.5f)
{
    return [hz, amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

// Broadband and deterministic: three tones over a little noise.
Source richSignal (uint32_t seed)
{
    auto noise = std::make_shared<std::vector<float>>();
    for (int i = 0; i < 60000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        noise->push_back ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return [noise] (int i) {
        return (float) (0.3 * std::sin (twoPi * 220.0 * i / rate) + 0.2 * std::sin (twoPi * 1375.0 * i / rate)
                        + 0.1 * std::sin (twoPi * 9100.0 * i / rate))
             + 0.05f * (*noise)[(size_t) i % noise->size()];
    };
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo run (ExtendedFx& frame, const Source& left, const Source& right, int samples, int offset = 0)
{
    Stereo out;
    for (int i = 0; i < samples; ++i)
    {
        auto l = left (offset + i);
        auto r = right (offset + i);
        frame.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
}

float rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

// Amplitude spectrum of 2^15 samples from `from` under a Hann window; a sine
// of amplitude A on a bin centre reads A.
constexpr int order = 15;
constexpr double binHz = rate / 32768.0;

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

float levelAt (const std::vector<float>& bins, double hz)
{
    const auto centre = (int) std::lround (hz / binHz);
    float best = 0.0f;
    for (int b = std::max (0, centre - 3); b <= std::min ((int) bins.size() - 1, centre + 3); ++b)
        best = std::max (best, bins[(size_t) b]);
    return best;
}

//==============================================================================
// With nothing held, blurred, tilted or shifted the vocoder gives back its
// input one frame late; OUTPUT and TILT scale it as stated.
TEST (ExtSpectralFormant, RebuildsTheInputOneFrameLate)
{
    struct Case
    {
        const char* name;
        int mode;
        std::function<void (ExtendedFxSettings&)> change;
        float gain;
    };

    const Case cases[] = {
        { "Spectral Freeze, HOLD off", spectralFreeze, [] (auto&) {}, 1.0f },
        { "Formant Shift by 0", formantShift, [] (auto&) {}, 1.0f },
        { "OUTPUT +6 dB", spectralFreeze, [] (auto& s) { s.params[outputDb] = 6.0f; }, 1.9952623f },
        { "OUTPUT -12 dB", formantShift, [] (auto& s) { s.params[outputDb] = -12.0f; }, 0.2511886f },
    };

    const auto left = richSignal (7u);
    const auto right = richSignal (99u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = plain (c.mode);
        c.change (s);
        auto frame = makeFrame (s);
        const auto out = run (*frame, left, right, 24000);

        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (out.left[(size_t) i], 0.0f) << i; // nothing before the first frame

        float worst = 0.0f;
        for (int i = latency + firstWhole; i < 24000; ++i)
        {
            worst = std::max (worst, std::abs (out.left[(size_t) i] - c.gain * left (i - latency)));
            worst = std::max (worst, std::abs (out.right[(size_t) i] - c.gain * right (i - latency)));
        }
        EXPECT_LT (worst, 2.0e-5f * c.gain);
    }

    // TILT 12 dB runs from -6 dB at 0 Hz to +6 dB at half the rate: a tone on
    // bin k of the frame (46.875 Hz apart) is weighted 10^((k / 512 - 0.5) x 12 / 20).
    for (const int bin : { 4, 128, 400 })
    {
        auto s = plain (spectralFreeze);
        s.params[tilt] = 12.0f;
        auto frame = makeFrame (s);
        const auto tone = sine (bin * 46.875, 0.25f);
        const auto out = run (*frame, tone, tone, 12000);
        const auto expected = (float) std::pow (10.0, ((double) bin / 512.0 - 0.5) * 12.0 / 20.0);
        EXPECT_NEAR (rms (out.left, 4000, 12000) / (0.25f / std::sqrt (2.0f)), expected, 0.005f * expected) << bin;
    }
}

// The 1024-sample latency measured where it matters: through a slot, whose dry
// path waits for the effect, and through the rack, which reports it.
TEST (ExtSpectralFormant, LatencyThroughSlotAndRack)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const float mix : { 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, mix " << mix);
            orvel::FxRackSettings s;
            s.slotsMode = true;
            s.slots[3].type = fx::spectralFormantType;
            s.slots[3].mix = mix;
            s.slots[3].extended[fx::extendedIndex (fx::spectralFormantType)] = plain (spectralFreeze);

            auto rack = std::make_unique<orvel::FxRack>();
            rack->prepare (sampleRate, s);
            rack->configure (s);
            rack->reset();
            EXPECT_EQ (rack->latencySamples(), latency);

            constexpr int at = 2000;
            for (int i = 0; i < 4000; ++i)
            {
                float l = i == at ? 1.0f : 0.0f, r = l;
                rack->process (l, r);
                ASSERT_NEAR (l, i == at + latency ? 1.0f : 0.0f, 1.0e-5f) << "sample " << i;
                ASSERT_NEAR (r, i == at + latency ? 1.0f : 0.0f, 1.0e-5f) << "sample " << i;
            }
        }
}

// HOLD captures the spectrum once and sustains it, whatever comes in later,
// even silence; letting go returns to the live input at the next hop, and the
// held sound fades out through the overlapping windows without a click.
TEST (ExtSpectralFormant, FreezeHoldsAndReleasesCleanly)
{
    auto s = plain (spectralFreeze);
    auto frame = makeFrame (s);
    // Tones on bin centres of the analysis: about 440 and 1000 Hz.
    const auto hzA = 300 * binHz, hzB = 683 * binHz;
    const auto a440 = sine (hzA, 0.5f);
    const auto a1000 = sine (hzB, 0.5f);
    const auto silence = [] (int) { return 0.0f; };
    std::vector<float> out;
    const auto play = [&] (const Source& source, int samples) {
        const auto part = run (*frame, source, source, samples, (int) out.size());
        out.insert (out.end(), part.left.begin(), part.left.end());
    };

    play (a440, 24000);
    s.params[hold] = 1.0f;
    frame->configure (fx::spectralFormantType, s);
    play (a440, 4800);
    play (a1000, 48000); // changes nothing while held
    play (silence, 48000);

    const auto bins = spectrum (out, 40000);
    EXPECT_NEAR (levelAt (bins, hzA), 0.5f, 0.05f);
    EXPECT_LT (levelAt (bins, hzB), 0.005f);

    const auto early = rms (out, 40000, 60000);
    const auto late = rms (out, 105000, 124800);
    EXPECT_NEAR (early, 0.5f / std::sqrt (2.0f), 0.05f);
    EXPECT_NEAR (late / early, 1.0f, 0.05f);
    const auto heldStep = largestStep (out, 40000, out.size());

    // Let go with silence at the input: silent once the glide (30 ms) has
    // passed 0.5 and the last held window (1024 + a hop) has drained.
    const auto releasedAt = out.size();
    s.params[hold] = 0.0f;
    frame->configure (fx::spectralFormantType, s);
    play (silence, 4800);
    EXPECT_LE (largestStep (out, releasedAt, out.size()), 1.05f * heldStep);
    for (size_t i = releasedAt + 720 + 256 + 1024 + 1024; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i - releasedAt;

    // Live again.
    const auto liveAt = out.size();
    play (a1000, 40000);
    const auto live = spectrum (out, liveAt + 4000);
    EXPECT_NEAR (levelAt (live, hzB), 0.5f, 0.005f);
    EXPECT_LT (levelAt (live, hzA), 0.001f);
}

// Formant Shift moves the spectral envelope: the harmonics of a 200 Hz tone
// stay where they are (the pitch holds), but the envelope's peak, a formant at
// 1 kHz, moves an octave up for FORMANT +12 and down for -12. A bin is never raised
// by more than a factor 8 (18 dB), even when the envelope of a loud region
// moves onto a near-silent one.
TEST (ExtSpectralFormant, FormantShiftMovesTheEnvelopeAndKeepsThePitch)
{
    constexpr double f0 = 200.0;
    constexpr int harmonics = 50;
    const Source vowel = [] (int i) {
        double sum = 0.0;
        for (int n = 1; n <= harmonics; ++n)
        {
            const auto f = f0 * n;
            const auto envelope = 0.1 + std::exp (-std::pow ((f - 1000.0) / 500.0, 2.0));
            sum += 0.04 * envelope * std::sin (twoPi * f * i / rate);
        }
        return (float) sum;
    };

    struct Result
    {
        double peakHz, onGrid;
    };

    const auto measure = [&] (float semitones) {
        auto s = plain (formantShift);
        s.params[formant] = semitones;
        auto frame = makeFrame (s);
        const auto out = run (*frame, vowel, vowel, 40000).left;
        const auto bins = spectrum (out, 4000);

        // The strongest harmonic marks the formant.
        int strongest = 1;
        for (int n = 2; n <= harmonics; ++n)
            if (levelAt (bins, f0 * n) > levelAt (bins, f0 * strongest))
                strongest = n;

        // Energy near the harmonic series against all of it.
        double near = 0.0, all = 0.0;
        for (size_t b = 1; b < bins.size(); ++b)
        {
            const auto e = (double) bins[b] * bins[b];
            all += e;
            if (std::abs (std::remainder ((double) b * binHz, f0)) < 4.0 * binHz)
                near += e;
        }
        return Result { f0 * strongest, near / all };
    };

    const auto unshifted = measure (0.0f);
    const auto up = measure (12.0f);
    const auto down = measure (-12.0f);

    // The smoothed envelope (a mean over +-375 Hz) blurs the peak by a harmonic or so.
    EXPECT_EQ (unshifted.peakHz, 1000.0);
    EXPECT_GE (up.peakHz, 1800.0);
    EXPECT_LE (up.peakHz, 2400.0);
    EXPECT_GE (down.peakHz, 400.0);
    EXPECT_LE (down.peakHz, 600.0);
    for (const auto& r : { unshifted, up, down })
        EXPECT_GT (r.onGrid, 0.99);

    // The cap: a loud 1 kHz tone's envelope moved an octave up lands on a
    // quiet 2 kHz tone, which rises by 8 and no more.
    auto s = plain (formantShift);
    s.params[formant] = 12.0f;
    auto frame = makeFrame (s);
    const Source pair = [] (int i) { return (float) (0.5 * std::sin (twoPi * 1000.0 * i / rate) + 0.001 * std::sin (twoPi * 2000.0 * i / rate)); };
    const auto bins = spectrum (run (*frame, pair, pair, 40000).left, 4000);
    EXPECT_NEAR (levelAt (bins, 2000.0), 0.008f, 0.001f);
}

TEST (ExtSpectralFormant, ExtremesStayCleanWithoutAllocating)
{
    const float inputs[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -32.0f, 1.0e-40f, 0.5f };
    const auto& d = orvel::getExtendedFxDescriptor (fx::spectralFormantType);
    auto frame = makeFrame (plain (spectralFreeze));

    for (int mode = 0; mode < d.modeCount; ++mode)
        for (const bool atMaximum : { false, true })
        {
            auto s = plain (mode);
            for (int k = 0; k < d.parameterCount; ++k)
                s.params[(size_t) k] = atMaximum ? d.parameters[(size_t) k].maximum : d.parameters[(size_t) k].minimum;

            orvel::test::AllocationCounter counter;
            frame->configure (fx::spectralFormantType, s);
            for (int i = 0; i < 6000; ++i)
            {
                float l = inputs[(size_t) i % 6], r = inputs[(size_t) (i / 6) % 6];
                frame->process (l, r);
                ASSERT_TRUE (std::isfinite (l) && std::abs (l) <= 32.0f && (l == 0.0f || std::isnormal (l))) << "mode " << mode << " sample " << i;
                ASSERT_TRUE (std::isfinite (r) && std::abs (r) <= 32.0f && (r == 0.0f || std::isnormal (r)));
            }
            EXPECT_EQ (counter.count(), 0) << "mode " << mode;
        }
}
} // namespace
