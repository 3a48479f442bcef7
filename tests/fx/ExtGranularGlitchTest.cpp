#include "fx/ExtendedFx.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

enum Mode
{
    granularDelay = 0,
    stutter = 1,
    retrigger = 2,
    reverse = 3,
    timeStretch = 4,
    bufferFreeze = 5
};

enum Param
{
    size = 0,
    pitch = 1,
    density = 2,
    spray = 3,
    speed = 4,
    hold = 5,
    feedback = 6
};

ExtendedFxSettings settingsFor (int mode, float sizeMs)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::granularGlitchType)];
    s.mode = mode;
    s.params[size] = sizeMs;
    s.params[feedback] = 0.0f;
    return s;
}

std::unique_ptr<ExtendedFx> makeGranular (const ExtendedFxSettings& s, double sampleRate = rate)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRate);
    frame->configure (fx::granularGlitchType, s);
    frame->reset();
    return frame;
}

using Source = std::function<float (int)>;

struct Stereo
{
    std::vector<float> left, right;

    std::vector<float> mono() const
    {
        std::vector<float> m (left.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = 0.5f * (left[i] + right[i]);
        return m;
    }
};

// Runs `samples` more samples; `offset` is the index of the first one in the source.
void run (ExtendedFx& frame, const Source& input, int samples, Stereo& out, int offset = 0)
{
    for (int i = 0; i < samples; ++i)
    {
        float l = input (offset + i), r = l;
        frame.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
}

Source sine (double hz, float amplitude = 0.5f)
{
    return [hz, amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

bool isClean (float x)
{
    return std::isfinite (x) && std::abs (x) <= 32.0f && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

// Magnitude spectrum (Hann window) of 2^16 samples from `from`.
struct Spectrum
{
    std::vector<float> magnitude;

    double binHz() const { return rate / (double) (magnitude.size() * 2); }

    // The strongest frequency (parabolic interpolation), and the level of the
    // strongest bin within +-2 % of a frequency relative to the strongest, in dB.
    double peakHz() const
    {
        size_t best = 2;
        for (size_t i = 2; i < magnitude.size() - 1; ++i)
            if (magnitude[i] > magnitude[best])
                best = i;
        const double a = magnitude[best - 1], b = magnitude[best], c = magnitude[best + 1];
        const auto denominator = a - 2.0 * b + c;
        return ((double) best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0)) * binHz();
    }

    double levelDb (double hz) const
    {
        const auto top = *std::max_element (magnitude.begin(), magnitude.end());
        const auto lo = (size_t) (0.98 * hz / binHz()), hi = (size_t) (1.02 * hz / binHz()) + 1;
        float level = 0.0f;
        for (size_t i = lo; i <= hi && i < magnitude.size(); ++i)
            level = std::max (level, magnitude[i]);
        return 20.0 * std::log10 (std::max (1.0e-12, (double) level / (double) top));
    }
};

Spectrum spectrumOf (const std::vector<float>& x, size_t from)
{
    constexpr int order = 16;
    constexpr size_t n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        data[i] = x[from + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize (n / 2);
    return { data };
}

//==============================================================================
// A grain starts every max(8, S / (1 + 0.03 DENSITY)) samples, at most four
// (ECO) or eight (HIGH) at once, at a delay of (1.5 .. 3.5) x S spread by SPRAY.
TEST (ExtGranularGlitch, GrainsStartAtTheDensityRateAndSprayedDelay)
{
    struct Case
    {
        float densityPercent, sprayPercent;
        bool hq;
        int interval, mostAtOnce;
    };

    // 50 kHz and 20 ms: S = 1000 samples.
    for (const auto& c : { Case { 100.0f, 0.0f, false, 250, 4 }, Case { 100.0f, 100.0f, true, 250, 4 },
                           Case { 0.0f, 50.0f, false, 1000, 1 }, Case { 50.0f, 30.0f, true, 400, 3 } })
    {
        SCOPED_TRACE ("DENSITY " + std::to_string (c.densityPercent) + (c.hq ? " HIGH" : " ECO"));
        auto s = settingsFor (granularDelay, 20.0f);
        s.params[density] = c.densityPercent;
        s.params[spray] = c.sprayPercent;
        s.highQuality = c.hq;
        auto frame = makeGranular (s, 50000.0);
        const auto& state = frame->getState();

        std::vector<int> starts;
        int mostAtOnce = 0;
        for (int i = 0; i < 20000; ++i)
        {
            float l = 0.0f, r = 0.0f;
            frame->process (l, r);

            int active = 0;
            for (const auto& grain : state.grains)
            {
                active += grain.active ? 1 : 0;
                if (grain.active && grain.age == 1)
                {
                    starts.push_back (i);
                    EXPECT_EQ (grain.length, 1000);
                    EXPECT_GE (grain.delay, 1500.0);
                    EXPECT_LE (grain.delay, 1500.0 + 2000.0 * c.sprayPercent / 100.0);
                    EXPECT_LE (std::abs (grain.pan), 0.8f);
                }
            }
            mostAtOnce = std::max (mostAtOnce, active);
        }

        ASSERT_EQ (starts.size(), (size_t) (20000 / c.interval));
        for (size_t k = 0; k < starts.size(); ++k)
            EXPECT_EQ (starts[k], (int) k * c.interval);
        EXPECT_EQ (mostAtOnce, c.mostAtOnce);
    }
}

// Without spray, full density and no pitch the grains add up to the input
// 1.5 S later; PITCH, and SPEED while stretching, set the grains' playback rate.
TEST (ExtGranularGlitch, GrainsPlayAtThePitchAndSpeed)
{
    {
        auto s = settingsFor (granularDelay, 100.0f); // S = 4800
        s.params[density] = 100.0f;
        s.params[spray] = 0.0f;
        s.params[pitch] = 0.0f;
        s.highQuality = true;
        auto frame = makeGranular (s);

        uint32_t noise = 99u;
        std::vector<float> input;
        const Source white = [&noise, &input] (int) {
            noise = noise * 1664525u + 1013904223u;
            input.push_back ((float) (noise >> 8) / 16777216.0f - 0.5f);
            return input.back();
        };
        Stereo out;
        run (*frame, white, 30000, out);
        const auto mono = out.mono();
        for (size_t i = 7200; i < mono.size(); ++i)
            ASSERT_NEAR (mono[i], input[i - 7200], 1.0e-5f) << i;
    }

    struct Case
    {
        int mode;
        float pitchSt, speedX;
        double ratio;
        bool hq;
    };

    const Case cases[] = {
        { granularDelay, 12.0f, 1.0f, 2.0, false },
        { granularDelay, -12.0f, 1.0f, 0.5, true },
        { granularDelay, 7.0f, 1.0f, std::exp2 (7.0 / 12.0), true },
        { timeStretch, 0.0f, 0.5f, 0.5, false },
        { timeStretch, 12.0f, 0.5f, 1.0, true },
        { timeStretch, -12.0f, 2.0f, 1.0, false },
        { timeStretch, 0.0f, -1.0f, 1.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " PITCH " + std::to_string (c.pitchSt) + " SPEED " + std::to_string (c.speedX));
        auto s = settingsFor (c.mode, 100.0f);
        s.params[pitch] = c.pitchSt;
        s.params[speed] = c.speedX;
        s.params[density] = 100.0f;
        s.highQuality = c.hq;
        auto frame = makeGranular (s);

        Stereo out;
        run (*frame, sine (440.0), 24000 + 65536, out);
        const auto spectrum = spectrumOf (out.mono(), 24000);
        EXPECT_NEAR (spectrum.peakHz(), 440.0 * c.ratio, 0.01 * 440.0 * c.ratio);
        if (c.ratio != 1.0)
        {
            EXPECT_LT (spectrum.levelDb (440.0), -30.0);
        }
    }
}

// The slice modes at 120 bpm and 1/16 (S = 6000 samples) on a ramp input,
// whose value tells which input sample is playing: "Stutter" repeats the slice
// captured 2 S before its start four times, "Retrigger" twice at double
// speed, "Reverse" backwards, "Buffer Freeze" loops the last S samples held.
TEST (ExtGranularGlitch, SlicesReplayOnTheBeat)
{
    constexpr int s = 6000;
    constexpr double scale = 1.0 / 1048576.0;

    struct Case
    {
        int mode;
        std::vector<int> checks;               // places within a slice period checked
        std::function<int (int n)> positionOf; // the input sample playing at n (negative: none yet)
    };

    const Case cases[] = {
        { stutter, { s / 2, 3 * s / 2, 5 * s / 2, 7 * s / 2 },
          [] (int n) { const auto start = n / (4 * s) * (4 * s); return start - 2 * s + (n - start) % s; } },
        { retrigger, { s / 4, 3 * s / 4 },
          [] (int n) { const auto start = n / s * s; return start - 2 * s + 2 * (n - start) % s; } },
        { reverse, { s / 3, s / 2, 2 * s / 3 },
          [] (int n) { const auto start = n / s * s; return start - s - (n - start); } },
        { bufferFreeze, { s / 3, s / 2, 2 * s / 3 },
          // Frozen from the call that finds more than 2 S written: the loop holds samples 6001..12000.
          [] (int n) { return n < 2 * s ? n / s * s - 2 * s + n % s : 6001 + (n - 2 * s) % s; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        auto settings = settingsFor (c.mode, 40.0f);
        settings.hostSync = true;
        settings.division = 6; // 1/16
        settings.tempoBpm = 120.0;
        auto frame = makeGranular (settings);

        Stereo out;
        run (*frame, [scale] (int i) { return (float) ((i + 1) * scale); }, 10 * s, out);
        EXPECT_EQ (frame->getState().sliceLength, s);

        const auto period = c.mode == stutter ? 4 * s : s;
        int checked = 0;
        for (int n = 0; n < 10 * s; ++n)
        {
            if (std::find (c.checks.begin(), c.checks.end(), n % period) == c.checks.end())
                continue;

            const auto position = c.positionOf (n);
            const auto expected = position < 0 ? 0.0 : (position + 1) * scale;
            EXPECT_NEAR (out.left[(size_t) n], expected, 1.0e-6) << "at " << n;
            EXPECT_NEAR (out.right[(size_t) n], expected, 1.0e-6) << "at " << n;
            ++checked;
        }
        EXPECT_GT (checked, 8);
    }
}

// SIZE in samples: truncated, at least 32, at most 3 s (synced lengths too).
TEST (ExtGranularGlitch, SliceLengthFollowsSizeAndSync)
{
    struct Case
    {
        double sampleRate;
        float sizeMs;
        bool sync;
        int division;
        double tempo;
        int expected;
    };

    for (const auto& c : { Case { 44100.0, 5.0f, false, 0, 120.0, 220 }, Case { 8000.0, 500.0f, false, 0, 120.0, 4000 },
                           Case { 48000.0, 5.0f, true, 12, 20.0, 144000 }, Case { 8000.0, 5.0f, true, 2, 400.0, 50 } })
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.sizeMs) + " ms");
        auto s = settingsFor (stutter, c.sizeMs);
        s.hostSync = c.sync;
        s.division = c.division;
        s.tempoBpm = c.tempo;
        auto frame = makeGranular (s, c.sampleRate);
        Stereo out;
        run (*frame, sine (100.0), 10, out);
        EXPECT_EQ (frame->getState().sliceLength, c.expected);
    }
}

// HOLD and "Buffer Freeze" keep playing what was held while the input goes
// on or stops; letting go brings the live input back, and neither the hold
// nor the release makes the output jump.
TEST (ExtGranularGlitch, HoldAndFreezeKeepTheBufferAndReleaseCleanly)
{
    // Grains: a held 440 Hz goes on while the input moves to 660 Hz.
    {
        auto s = settingsFor (granularDelay, 100.0f);
        s.params[density] = 100.0f;
        auto frame = makeGranular (s);
        const Source input = [] (int i) { return (float) (0.5 * std::sin (twoPi * (i < 50400 ? 440.0 : 660.0) * i / rate)); };

        Stereo out;
        run (*frame, input, 48000, out);
        s.params[hold] = 1.0f;
        frame->configure (fx::granularGlitchType, s);
        run (*frame, input, 72000, out, 48000);
        EXPECT_TRUE (frame->getState().frozen);
        const auto held = spectrumOf (out.mono(), 52000);
        EXPECT_NEAR (held.peakHz(), 440.0, 4.4);
        EXPECT_LT (held.levelDb (660.0), -40.0);

        s.params[hold] = 0.0f;
        frame->configure (fx::granularGlitchType, s);
        run (*frame, input, 96000, out, 120000);
        EXPECT_FALSE (frame->getState().frozen);
        const auto released = spectrumOf (out.mono(), 140000);
        EXPECT_NEAR (released.peakHz(), 660.0, 6.6);
        EXPECT_LT (released.levelDb (440.0), -40.0);
    }

    // "Buffer Freeze" keeps looping after the input stops; another mode starts from an empty history.
    {
        auto s = settingsFor (bufferFreeze, 100.0f);
        auto frame = makeGranular (s);
        const Source input = [] (int i) { return i < 48000 ? (float) (0.5 * std::sin (twoPi * 440.0 * i / rate)) : 0.0f; };
        Stereo out;
        run (*frame, input, 4 * 48000, out);
        const auto looping = rmsOf (out.left, 3 * 48000, 4 * 48000);
        EXPECT_NEAR (looping, rmsOf (out.left, 20000, 48000), 0.1 * looping);
        EXPECT_GT (looping, 0.25);
        EXPECT_NEAR (spectrumOf (out.left, 4 * 48000 - 65536).peakHz(), 440.0, 2.0);

        s.mode = stutter;
        frame->configure (fx::granularGlitchType, s);
        Stereo after;
        run (*frame, input, 48000, after, 4 * 48000);
        EXPECT_EQ (*std::max_element (after.left.begin(), after.left.end()), 0.0f);
        EXPECT_EQ (*std::min_element (after.left.begin(), after.left.end()), 0.0f);
    }

    // Slices: holding and letting go in mid-slice fade across instead of
    // jumping. The input is a slow sine, so any jump in the place played shows.
    for (const int mode : { stutter, retrigger, reverse })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto s = settingsFor (mode, 100.0f); // S = 4800, fades of 144 samples
        s.params[pitch] = 3.0f;
        auto frame = makeGranular (s);
        const Source input = sine (5.0);

        Stereo out;
        run (*frame, input, 50000, out);
        s.params[hold] = 1.0f;
        frame->configure (fx::granularGlitchType, s);
        run (*frame, input, 30000, out, 50000);
        s.params[hold] = 0.0f;
        frame->configure (fx::granularGlitchType, s);
        run (*frame, input, 9000, out, 80000);

        // At up to 2.4 x speed the sine moves by at most 0.0008 a sample and
        // a fade of 144 samples run at that speed by 0.0083; a jump would be
        // several times that.
        EXPECT_LT (largestStep (out.left, 49000, 53000), 0.02f);
        EXPECT_LT (largestStep (out.left, 79000, 83000), 0.02f);
        EXPECT_GT (rmsOf (out.left, 55000, 80000), 0.05);
    }
}

// At the highest FEEDBACK and the extremes of pitch, speed, spray and size,
// every mode stays finite and, running free, dies away after the input stops.
TEST (ExtGranularGlitch, FeedbackStaysBoundedInEveryMode)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        for (int variant = 0; variant < 2; ++variant)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " variant " + std::to_string (variant));
            auto s = settingsFor (mode, variant == 0 ? 5.0f : 500.0f);
            s.params[feedback] = 85.0f;
            s.params[pitch] = variant == 0 ? 24.0f : -24.0f;
            s.params[speed] = variant == 0 ? -2.0f : 2.0f;
            s.params[density] = 100.0f;
            s.params[spray] = variant == 0 ? 100.0f : 0.0f;
            s.highQuality = variant == 1;
            auto frame = makeGranular (s);

            uint32_t noise = 4242u;
            const Source burst = [&noise] (int i) {
                noise = noise * 1664525u + 1013904223u;
                return i < 24000 ? (float) (noise >> 8) / 4194304.0f - 2.0f : 0.0f;
            };
            Stereo out;
            run (*frame, burst, 8 * 48000, out);

            float loudest = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                ASSERT_TRUE (isClean (out.left[i]) && isClean (out.right[i])) << i;
                loudest = std::max ({ loudest, std::abs (out.left[i]), std::abs (out.right[i]) });
            }
            EXPECT_LT (loudest, 16.0f);

            // Short slices and grains die away within seconds; 500 ms ones
            // repeat only once a second or so, but never grow.
            if (mode != bufferFreeze && variant == 0)
            {
                EXPECT_LT (rmsOf (out.left, 7 * 48000, 8 * 48000), 0.01);
            }
            double early = 0.0;
            for (size_t second = 0; second < 4; ++second)
                early = std::max (early, rmsOf (out.left, second * 48000, (second + 1) * 48000));
            EXPECT_LE (rmsOf (out.left, 7 * 48000, 8 * 48000), 1.1 * early);
        }
    }
}

// Inside a rack slot: no latency; at mix 0.5 a clean granular delay adds the
// input 1.5 S later to half the dry input.
TEST (ExtGranularGlitch, RunsInARackSlotWithoutLatency)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    auto& slot = settings.slots[0];
    slot.type = fx::granularGlitchType;
    slot.mix = 0.5f;
    auto& block = slot.extended[fx::extendedIndex (fx::granularGlitchType)];
    block = settingsFor (granularDelay, 100.0f);
    block.params[density] = 100.0f;
    block.params[spray] = 0.0f;

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, settings);
    rack->configure (settings);
    rack->reset();
    EXPECT_EQ (rack->latencySamples(), 0);

    const auto input = sine (300.0);
    for (int i = 0; i < 20000; ++i)
    {
        float l = input (i), r = l;
        rack->process (l, r);
        if (i >= 7200)
        {
            ASSERT_NEAR (0.5f * (l + r), 0.5f * (input (i) + input (i - 7200)), 1.0e-4f) << i;
        }
    }
}

TEST (ExtGranularGlitch, AudioPathAllocatesNothing)
{
    auto frame = makeGranular (settingsFor (granularDelay, 50.0f));
    orvel::test::AllocationCounter counter;

    for (int mode = 0; mode < 6; ++mode)
    {
        for (const bool hq : { false, true })
        {
            auto s = settingsFor (mode, 50.0f);
            s.params[feedback] = 40.0f;
            s.params[hold] = hq ? 1.0f : 0.0f;
            s.highQuality = hq;
            frame->configure (fx::granularGlitchType, s);
            for (int i = 0; i < 6000; ++i)
            {
                float l = 0.3f * std::sin (0.01f * (float) i), r = -l;
                frame->process (l, r);
            }
        }
    }

    EXPECT_EQ (counter.count(), 0);
}
} // namespace
