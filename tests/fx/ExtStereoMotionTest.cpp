#include "fx/ExtendedFx.h"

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

// Stereo Tools
enum StereoParam
{
    width = 0,
    delayMs = 1,
    balance = 2,
    bassHz = 3,
    detune = 4,
    rotation = 5,
    outputDb = 6
};

// Motion / Ring
enum MotionParam
{
    rateHz = 0,
    depth = 1,
    frequency = 2,
    shape = 4,
    stereo = 5,
    driveShift = 6
};

ExtendedFxSettings defaultsOf (int32_t type)
{
    return orvel::defaultExtendedFxSettings()[fx::extendedIndex (type)];
}

// Stereo Tools that leaves the image alone: WIDTH 100, no balance, rotation or gain.
ExtendedFxSettings neutralStereo (int mode)
{
    auto s = defaultsOf (fx::stereoToolsType);
    s.mode = mode;
    s.params[width] = 100.0f;
    return s;
}

ExtendedFxSettings motion (int mode, float rateValue, float depthPercent)
{
    auto s = defaultsOf (fx::motionRingType);
    s.mode = mode;
    s.params[rateHz] = rateValue;
    s.params[depth] = depthPercent;
    s.params[stereo] = 0.0f;
    return s;
}

std::unique_ptr<ExtendedFx> makeFrame (int32_t type, const ExtendedFxSettings& s)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (rate);
    frame->configure (type, s);
    frame->reset();
    return frame;
}

struct Stereo
{
    std::vector<float> left, right;
};

using Source = std::function<float (int)>;

Source sine (double hz, float amplitude = 0.5f)
{
    return [hz, amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

Source constant (float value)
{
    return [value] (int) { return value; };
}

Stereo run (ExtendedFx& frame, const Source& left, const Source& right, int samples)
{
    Stereo out;
    for (int i = 0; i < samples; ++i)
    {
        auto l = left (i);
        auto r = right (i);
        frame.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
}

float rms (const std::vector<float>& x, size_t from = 0, size_t to = 0)
{
    to = to == 0 ? x.size() : to;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

// Amplitude spectrum of 2^order samples from `from` under a Hann window,
// scaled so a sine of amplitude A reads A at its bin.
std::vector<float> spectrum (const std::vector<float>& x, size_t from, int order)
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

float levelAt (const std::vector<float>& bins, double hz, int order)
{
    const auto bin = hz * (double) (1 << order) / rate;
    const auto centre = (int) std::lround (bin);
    float best = 0.0f;
    for (int b = std::max (0, centre - 2); b <= std::min ((int) bins.size() - 1, centre + 2); ++b)
        best = std::max (best, bins[(size_t) b]);
    return best;
}

// Frequency of the strongest bin between lo and hi Hz, refined by a parabola
// through the log magnitudes.
double peakHz (const std::vector<float>& bins, double lo, double hi, int order)
{
    const auto binHz = rate / (double) (1 << order);
    auto best = (size_t) std::ceil (lo / binHz);
    for (auto b = best; b <= (size_t) (hi / binHz); ++b)
        if (bins[b] > bins[best])
            best = b;
    const auto a = std::log (bins[best - 1] + 1e-12f), m = std::log (bins[best] + 1e-12f), c = std::log (bins[best + 1] + 1e-12f);
    return ((double) best + 0.5 * (a - c) / (a - 2.0f * m + c)) * binHz;
}

// Instantaneous frequency from the spacing of upward zero crossings, one
// estimate per crossing: {time in samples, Hz}.
std::vector<std::pair<double, double>> crossingFrequencies (const std::vector<float>& x, size_t from)
{
    std::vector<std::pair<double, double>> out;
    double last = -1.0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const auto t = (double) (i - 1) + (double) (-x[i - 1] / (x[i] - x[i - 1]));
            if (last >= 0.0)
                out.emplace_back (t, rate / (t - last));
            last = t;
        }
    return out;
}

// How many times a slowly varying signal rises through its own mean: the
// cycles of a modulation.
int cyclesOf (const std::vector<double>& x)
{
    double mean = 0.0;
    for (auto v : x)
        mean += v;
    mean /= (double) x.size();

    // A small hysteresis keeps ripple from counting twice.
    double lo = mean, hi = mean;
    for (auto v : x)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    const auto band = 0.1 * (hi - lo);

    int count = 0;
    bool below = x.front() < mean;
    for (auto v : x)
    {
        if (below && v > mean + band)
        {
            ++count;
            below = false;
        }
        else if (! below && v < mean - band)
            below = true;
    }
    return count;
}

// The gain envelope of a tone: RMS over consecutive windows.
std::vector<double> envelope (const std::vector<float>& x, size_t from, size_t window)
{
    std::vector<double> e;
    for (size_t i = from; i + window <= x.size(); i += window)
        e.push_back (rms (x, i, i + window));
    return e;
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

//==============================================================================
// The mid / side arithmetic of every mode, on a signal whose mid and side are
// known: L = a + b, R = a - b (mid a, side b, two different tones).
TEST (ExtStereoTools, MidSideWidthBalancePolarityAndRotation)
{
    const auto mid = sine (300.0, 0.3f);
    const auto side = sine (1700.0, 0.2f);
    const Source inLeft = [&] (int i) { return mid (i) + side (i); };
    const Source inRight = [&] (int i) { return mid (i) - side (i); };

    struct Case
    {
        const char* name;
        int mode;
        std::function<void (ExtendedFxSettings&)> change;
        // Expected output from the input's mid m and side s and its channels l, r.
        std::function<std::pair<float, float> (float m, float s, float l, float r)> expected;
    };

    const Case cases[] = {
        { "Width 100 is the identity", 0, [] (auto&) {}, [] (float, float, float l, float r) { return std::pair (l, r); } },
        { "Width 0 is mono", 0, [] (auto& s) { s.params[width] = 0.0f; }, [] (float m, float, float, float) { return std::pair (m, m); } },
        { "Width 200 doubles the side", 0, [] (auto& s) { s.params[width] = 200.0f; },
          [] (float m, float s, float, float) { return std::pair (m + 2 * s, m - 2 * s); } },
        { "Mid / Side +100 keeps the side only", 4, [] (auto& s) { s.params[balance] = 100.0f; },
          [] (float, float s, float, float) { return std::pair (s, -s); } },
        { "Mid / Side -100 keeps the mid only", 4, [] (auto& s) { s.params[balance] = -100.0f; },
          [] (float m, float, float, float) { return std::pair (m, m); } },
        { "Mid / Side -50 halves the side", 4, [] (auto& s) { s.params[balance] = -50.0f; },
          [] (float m, float s, float, float) { return std::pair (m + 0.5f * s, m - 0.5f * s); } },
        { "Polarity at WIDTH 140 inverts the right", 5, [] (auto& s) { s.params[width] = 140.0f; },
          [] (float m, float s, float, float) { return std::pair (m + 1.4f * s, -(m - 1.4f * s)); } },
        { "Polarity below WIDTH 100 inverts the left", 5, [] (auto& s) { s.params[width] = 99.0f; },
          [] (float m, float s, float, float) { return std::pair (-(m + 0.99f * s), m - 0.99f * s); } },
        { "ROTATION 90: left to the right, inverted right to the left", 0, [] (auto& s) { s.params[rotation] = 90.0f; },
          [] (float, float, float l, float r) { return std::pair (-r, l); } },
        { "ROTATION 180 inverts both", 0, [] (auto& s) { s.params[rotation] = 180.0f; },
          [] (float, float, float l, float r) { return std::pair (-l, -r); } },
        { "BALANCE +50 halves the left", 0, [] (auto& s) { s.params[balance] = 50.0f; },
          [] (float, float, float l, float r) { return std::pair (0.5f * l, r); } },
        { "BALANCE -100 silences the right", 0, [] (auto& s) { s.params[balance] = -100.0f; },
          [] (float, float, float l, float) { return std::pair (l, 0.0f); } },
        { "OUTPUT +6 dB", 0, [] (auto& s) { s.params[outputDb] = 6.0f; },
          [] (float, float, float l, float r) { return std::pair (1.9952623f * l, 1.9952623f * r); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = neutralStereo (c.mode);
        c.change (s);
        auto frame = makeFrame (fx::stereoToolsType, s);
        const auto out = run (*frame, inLeft, inRight, 2000);

        for (int i = 0; i < 2000; ++i)
        {
            const auto [l, r] = c.expected (mid (i), side (i), inLeft (i), inRight (i));
            ASSERT_NEAR (out.left[(size_t) i], l, 2.0e-6f) << i;
            ASSERT_NEAR (out.right[(size_t) i], r, 2.0e-6f) << i;
        }
    }
}

TEST (ExtStereoTools, HaasDelaysTheRightChannel)
{
    auto s = neutralStereo (1);
    s.params[delayMs] = 10.0f; // 480 samples
    auto frame = makeFrame (fx::stereoToolsType, s);
    const auto tone = sine (440.0);
    const auto out = run (*frame, tone, tone, 3000);

    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_NEAR (out.left[(size_t) i], tone (i), 2.0e-6f) << i;
        ASSERT_NEAR (out.right[(size_t) i], i >= 480 ? tone (i - 480) : 0.0f, 2.0e-6f) << i;
    }
}

// The side below BASS goes, the side above stays, the mid is untouched.
TEST (ExtStereoTools, MonoBassRemovesTheLowSide)
{
    struct Case
    {
        double hz;
        bool sideOnly;
        float low, high; // accepted output / input RMS
    };

    for (const auto& c : { Case { 40.0, true, 0.0f, 0.3f }, Case { 3000.0, true, 0.95f, 1.01f }, Case { 40.0, false, 0.999f, 1.001f } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << (c.sideOnly ? " Hz side" : " Hz mid"));
        auto s = neutralStereo (3);
        s.params[bassHz] = 180.0f;
        auto frame = makeFrame (fx::stereoToolsType, s);
        const auto tone = sine (c.hz);
        const Source other = [&] (int i) { return c.sideOnly ? -tone (i) : tone (i); };
        const auto out = run (*frame, tone, other, 48000);
        const auto ratio = rms (out.left, 24000) / (0.5f / std::sqrt (2.0f));
        EXPECT_GE (ratio, c.low);
        EXPECT_LE (ratio, c.high);
        if (c.sideOnly)
        {
            EXPECT_NEAR (rms (out.left, 24000), rms (out.right, 24000), 1.0e-4f); // still pure side
        }
    }
}

// One voice a few cents down on the left, one up on the right.
TEST (ExtStereoTools, DoublerDetunesEachSide)
{
    for (const bool hq : { false, true })
    {
        SCOPED_TRACE (hq ? "HIGH" : "ECO");
        auto s = neutralStereo (2);
        s.params[detune] = 30.0f;
        s.highQuality = hq;
        auto frame = makeFrame (fx::stereoToolsType, s);
        const auto tone = sine (440.0);
        const auto out = run (*frame, tone, tone, 40000);

        constexpr int order = 15;
        const auto left = peakHz (spectrum (out.left, 4000, order), 300.0, 600.0, order);
        const auto right = peakHz (spectrum (out.right, 4000, order), 300.0, 600.0, order);
        EXPECT_NEAR (left, 440.0 * std::exp2 (-30.0 / 1200.0), 1.0);
        EXPECT_NEAR (right, 440.0 * std::exp2 (30.0 / 1200.0), 1.0);
    }
}

//==============================================================================
// Depth 0 passes the input in the amplitude modes; depth 100 with a sine LFO
// swings the tremolo gain over 0..1 at RATE, the STEREO offset sets the phase
// between the channels, and auto pan keeps the sum of both gains at 2.
TEST (ExtMotionRing, TremoloAndPanGainsAndRates)
{
    for (const int mode : { 0, 2, 6, 7 })
    {
        auto frame = makeFrame (fx::motionRingType, motion (mode, 3.0f, 0.0f));
        const auto tone = sine (500.0);
        const auto out = run (*frame, tone, tone, 4800);
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (out.left[(size_t) i], tone (i)) << "mode " << mode << " sample " << i;
    }

    struct Case
    {
        int mode;
        float rate, stereoDegrees;
    };

    for (const auto& c : { Case { 0, 4.0f, 0.0f }, Case { 0, 1.5f, 180.0f }, Case { 2, 2.5f, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " at " << c.rate << " Hz");
        auto s = motion (c.mode, c.rate, 100.0f);
        s.params[stereo] = c.stereoDegrees;
        auto frame = makeFrame (fx::motionRingType, s);
        const auto out = run (*frame, constant (1.0f), constant (1.0f), 96000); // the gains themselves

        const auto [lo, hi] = std::minmax_element (out.left.begin(), out.left.end());
        std::vector<double> gains (out.left.begin(), out.left.end());
        EXPECT_EQ (cyclesOf (gains), (int) std::lround (2.0 * c.rate));

        if (c.mode == 0)
        {
            EXPECT_NEAR (*lo, 0.0f, 1.0e-4f);
            EXPECT_NEAR (*hi, 1.0f, 1.0e-4f);
        }
        else
        {
            EXPECT_NEAR (*lo, 0.0f, 1.0e-4f);
            EXPECT_NEAR (*hi, 2.0f, 1.0e-4f);
        }

        for (size_t i = 0; i < out.left.size(); i += 97)
        {
            if (c.mode == 2)
                ASSERT_NEAR (out.left[i] + out.right[i], 2.0f, 1.0e-5f);
            else if (c.stereoDegrees == 180.0f)
                ASSERT_NEAR (out.left[i] + out.right[i], 1.0f, 1.0e-5f); // gains in opposite phase
            else
                ASSERT_EQ (out.left[i], out.right[i]);
        }
    }
}

// Harmonic tremolo: the band below FREQUENCY and the band above swing in
// opposite phase.
TEST (ExtMotionRing, HarmonicTremoloSwingsLowsAgainstHighs)
{
    auto s = motion (1, 2.0f, 100.0f);
    s.params[frequency] = 800.0f;
    const auto lows = run (*makeFrame (fx::motionRingType, s), sine (60.0), sine (60.0), 96000).left;
    const auto highs = run (*makeFrame (fx::motionRingType, s), sine (6000.0), sine (6000.0), 96000).left;

    const auto a = envelope (lows, 4800, 800);
    const auto b = envelope (highs, 4800, 800);
    EXPECT_EQ (cyclesOf (a), 4); // from 0.2 to 4 LFO cycles: the low gain rises at 0.5, 1.5, 2.5, 3.5

    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= (double) a.size();
    mb /= (double) b.size();
    double cov = 0.0, va = 0.0, vb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        cov += (a[i] - ma) * (b[i] - mb);
        va += (a[i] - ma) * (a[i] - ma);
        vb += (b[i] - mb) * (b[i] - mb);
    }
    EXPECT_LT (cov / std::sqrt (va * vb), -0.9);
}

// Vibrato: a delay of 8 +- 6 x DEPTH ms swinging at RATE bends the pitch by
// the delay's slope, f x (1 -+ 0.006 x 2 pi x RATE) at DEPTH 100.
TEST (ExtMotionRing, VibratoBendsThePitchAtTheRate)
{
    auto frame = makeFrame (fx::motionRingType, motion (3, 2.0f, 100.0f));
    const auto out = run (*frame, sine (1000.0), sine (1000.0), 96000).left;
    const auto f = crossingFrequencies (out, 1000);

    double lo = 1.0e9, hi = 0.0;
    std::vector<double> track;
    for (const auto& [t, hz] : f)
    {
        lo = std::min (lo, hz);
        hi = std::max (hi, hz);
        track.push_back (hz);
    }
    const auto swing = 1000.0 * 0.006 * twoPi * 2.0;
    EXPECT_NEAR (hi, 1000.0 + swing, 5.0);
    EXPECT_NEAR (lo, 1000.0 - swing, 5.0);
    EXPECT_EQ (cyclesOf (track), 4); // two seconds at 2 Hz, less the first 1000 samples
}

// Rotary: the horn (above 800 Hz) swings in level at RATE; the output stays
// within tanh's range, and the drum rotor moves without steps.
TEST (ExtMotionRing, RotaryTurnsAtTheRateWithoutSteps)
{
    auto s = motion (4, 2.0f, 100.0f);
    auto frame = makeFrame (fx::motionRingType, s);
    const auto horn = run (*frame, sine (5000.0), sine (5000.0), 108000).left;
    EXPECT_EQ (cyclesOf (envelope (horn, 4800, 480)), 4); // LFO cycles 0.2 to 4.5: rises at 1, 2, 3, 4

    // Mostly drum (a 100 Hz tone) over many LFO cycles: no sample steps much
    // further than the driven tone itself moves (2.5 x 0.9 x 2 pi x 100 /
    // 48000 = 0.03, plus the horn's Doppler and the rotors' swing), whatever
    // the rotor phases. A rotor phase that jumped would step by about 0.4.
    s.params[rateHz] = 7.0f;
    frame = makeFrame (fx::motionRingType, s);
    const auto drum = run (*frame, sine (100.0, 0.9f), sine (100.0, 0.9f), 96000).left;
    EXPECT_LE (largestStep (drum, 400, drum.size()), 0.06f);

    frame = makeFrame (fx::motionRingType, s);
    const auto loud = run (*frame, sine (300.0, 32.0f), sine (300.0, 32.0f), 9600);
    for (auto x : loud.left)
        ASSERT_LE (std::abs (x), 1.0f);
}

// Auto wah: at DEPTH 0 a band-pass at FREQUENCY with unity peak; with depth a
// loud input drives the band up and away from that tone.
TEST (ExtMotionRing, AutoWahFollowsTheLevel)
{
    struct Case
    {
        double hz;
        float depthPercent, amplitude, low, high; // accepted gain
    };

    for (const auto& c : { Case { 800.0, 0.0f, 0.5f, 0.97f, 1.03f }, Case { 100.0, 0.0f, 0.5f, 0.0f, 0.15f },
                           Case { 800.0, 100.0f, 0.01f, 2.0f, 3.5f }, Case { 800.0, 100.0f, 0.5f, 0.0f, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, depth " << c.depthPercent << ", amplitude " << c.amplitude);
        auto s = motion (5, 2.0f, c.depthPercent);
        s.params[frequency] = 800.0f;
        auto frame = makeFrame (fx::motionRingType, s);
        const auto out = run (*frame, sine (c.hz, c.amplitude), sine (c.hz, c.amplitude), 24000).left;
        const auto gain = rms (out, 12000) / (c.amplitude / std::sqrt (2.0f));
        EXPECT_GE (gain, c.low);
        EXPECT_LE (gain, c.high);
    }
}

// Ring modulation leaves the two sidebands f +- FREQUENCY; the frequency
// shifter only the one selected by DRIVE / SHIFT, 31 samples late.
TEST (ExtMotionRing, RingModAndFrequencyShifterSidebands)
{
    // Both on bin centres of the analysis (48000 / 2^15 Hz apart).
    constexpr int order = 15;
    constexpr double binHz = rate / 32768.0;
    constexpr double input = 2731 * binHz, carrier = 341 * binHz; // about 4000 and 500 Hz

    struct Case
    {
        const char* name;
        int mode;
        float depthPercent, shift;
        float atInput, below, above; // expected amplitudes for an input of 0.5
        float tolerance;
    };

    const Case cases[] = {
        { "ring, depth 100", 6, 100.0f, 50.0f, 0.0f, 0.25f, 0.25f, 0.005f },
        { "ring, depth 50", 6, 50.0f, 50.0f, 0.25f, 0.125f, 0.125f, 0.005f },
        { "shift up", 7, 100.0f, 100.0f, 0.0f, 0.0f, 0.5f, 0.012f },
        { "shift down", 7, 100.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.012f },
        { "shift up, depth 50", 7, 50.0f, 75.0f, 0.25f, 0.0f, 0.25f, 0.012f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = motion (c.mode, 2.0f, c.depthPercent);
        s.params[frequency] = (float) carrier;
        s.params[driveShift] = c.shift;
        auto frame = makeFrame (fx::motionRingType, s);
        const auto out = run (*frame, sine (input), sine (input), 40000).left;
        const auto bins = spectrum (out, 4000, order);
        EXPECT_NEAR (levelAt (bins, input, order), c.atInput, c.tolerance);
        EXPECT_NEAR (levelAt (bins, input - carrier, order), c.below, c.tolerance);
        EXPECT_NEAR (levelAt (bins, input + carrier, order), c.above, c.tolerance);
    }

    // The shifted path lags by the Hilbert line's centre: an impulse at DEPTH
    // 100 answers strongest 31 samples later, with the carrier at phase ~0.
    auto s = motion (7, 2.0f, 100.0f);
    s.params[frequency] = 20.0f;
    s.params[driveShift] = 100.0f;
    auto frame = makeFrame (fx::motionRingType, s);
    const auto out = run (*frame, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, constant (0.0f), 100).left;
    const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - out.begin(), 31);
    EXPECT_NEAR (*peak, 1.0f, 0.01f);
}

//==============================================================================
// Every mode at the extremes of every parameter, fed broken and huge samples:
// nothing unbounded, broken or denormal comes out, and no allocation happens.
TEST (ExtStereoMotion, ExtremesStayCleanWithoutAllocating)
{
    const float inputs[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -32.0f, 1.0e-40f, 0.5f };

    for (const int32_t type : { (int32_t) fx::stereoToolsType, (int32_t) fx::motionRingType })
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
