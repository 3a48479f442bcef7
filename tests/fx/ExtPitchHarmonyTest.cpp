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
#include <utility>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
using orvel::fx::ExtendedFxState;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

enum Mode
{
    pitchShift = 0,
    chromaticHarmony = 1,
    diatonicHarmony = 2,
    octaver = 3,
    microDetune = 4,
    doubler = 5,
    crystalEcho = 6
};

enum Param
{
    shift = 0,
    voices = 1,
    detune = 2,
    window = 3,
    root = 4,
    scale = 5,
    feedback = 6
};

ExtendedFxSettings settingsFor (int mode, float shiftSt = 0.0f, float voiceCount = 1.0f)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::pitchHarmonyType)];
    s.mode = mode;
    s.params[shift] = shiftSt;
    s.params[voices] = voiceCount;
    s.params[detune] = 0.0f;
    s.params[feedback] = 0.0f;
    return s;
}

std::unique_ptr<ExtendedFx> makePitch (const ExtendedFxSettings& s, double sampleRate = rate)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRate);
    frame->configure (fx::pitchHarmonyType, s);
    frame->reset();
    return frame;
}

using Source = std::function<float (int)>;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo run (ExtendedFx& frame, const Source& input, int samples)
{
    Stereo out;
    for (int i = 0; i < samples; ++i)
    {
        float l = input (i), r = l;
        frame.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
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

// Magnitude spectrum (Hann window) of the last 2^16 samples.
struct Spectrum
{
    std::vector<float> magnitude;

    static constexpr double binHz = rate / 65536.0;

    size_t strongestBin (double fromHz, double toHz) const
    {
        auto best = std::max<size_t> (1, (size_t) (fromHz / binHz));
        for (auto i = best; i <= (size_t) (toHz / binHz) + 1 && i + 1 < magnitude.size(); ++i)
            if (magnitude[i] > magnitude[best])
                best = i;
        return best;
    }

    // The strongest frequency between two limits (parabolic interpolation).
    double peakHz (double fromHz, double toHz) const
    {
        const auto best = strongestBin (fromHz, toHz);
        const double a = magnitude[best - 1], b = magnitude[best], c = magnitude[best + 1];
        const auto denominator = a - 2.0 * b + c;
        return ((double) best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0)) * binHz;
    }

    double peakHz() const { return peakHz (binHz, rate / 2.0 - 2.0 * binHz); }

    // The strongest bin within +-2 % of a frequency, in dB below the strongest bin overall.
    double levelDb (double hz) const
    {
        const auto top = *std::max_element (magnitude.begin(), magnitude.end());
        return 20.0 * std::log10 (std::max (1.0e-12, (double) magnitude[strongestBin (0.98 * hz, 1.02 * hz)] / (double) top));
    }
};

Spectrum spectrumOf (const std::vector<float>& x)
{
    constexpr int order = 16;
    constexpr size_t n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    const auto from = x.size() - n;
    for (size_t i = 0; i < n; ++i)
        data[i] = x[from + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize (n / 2);
    return { data };
}

// A voice expected in the output: its frequency ratio to the input and its
// left / right level ratio (1 - x/2) / (1 + x/2) for its pan weight x.
struct Voice
{
    double ratio;
    double leftOverRight;
};

// Checks that each voice is there at its pitch, at its place in the stereo
// field, and no quieter than 10 dB below the strongest. A delay-line voice
// whose taps lie a whole number of input cycles apart is one clean line at
// the shifted pitch; any other input comes out as a comb of lines around it,
// spaced by how often the taps sweep their window, so for such inputs
// `windowMs` widens the tolerance by that rate.
void expectVoices (const Stereo& out, double inputHz, const std::vector<Voice>& expected, double windowMs = 0.0)
{
    const auto left = spectrumOf (out.left);
    const auto right = spectrumOf (out.right);
    std::vector<float> sum (out.left.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = out.left[i] + out.right[i];
    const auto both = spectrumOf (sum);

    for (const auto& v : expected)
    {
        const auto hz = inputHz * v.ratio;
        SCOPED_TRACE ("voice at " + std::to_string (hz) + " Hz");
        const auto sweepHz = windowMs > 0.0 ? std::abs (1.0 - v.ratio) * 1000.0 / windowMs : 0.0;
        const auto tolerance = 0.002 * hz + 0.3 + sweepHz;
        const auto from = hz - tolerance - 0.01 * hz, to = hz + tolerance + 0.01 * hz;

        EXPECT_NEAR (both.peakHz (from, to), hz, tolerance);
        const auto bin = both.strongestBin (from, to);
        EXPECT_GT (20.0 * std::log10 (both.magnitude[bin] / *std::max_element (both.magnitude.begin(), both.magnitude.end())), -10.0);
        EXPECT_NEAR (left.magnitude[bin] / right.magnitude[bin], v.leftOverRight, 0.1 * v.leftOverRight);
    }
}

//==============================================================================
// Pitch of the shifter and the chromatic, octave and detune voices, with
// each voice's pan weight, by FFT.
TEST (ExtPitchHarmony, VoicesLandOnTheirIntervals)
{
    const auto semis = [] (double st) { return std::exp2 (st / 12.0); };

    struct Case
    {
        const char* name;
        int mode;
        float shiftSt, voiceCount, detuneCt, windowMs;
        bool hq;
        double inputHz;
        std::vector<Voice> voices;
    };

    // Inputs whose period divides the tap spacing (L / 2 with ECO, L / 4 with HIGH).
    const Case cases[] = {
        { "shift +12", pitchShift, 12.0f, 4.0f, 0.0f, 60.0f, false, 400.0, { { 2.0, 1.0 } } },
        { "shift -7", pitchShift, -7.0f, 1.0f, 0.0f, 30.0f, true, 400.0, { { semis (-7.0), 1.0 } } },
        { "shift +24", pitchShift, 24.0f, 1.0f, 0.0f, 60.0f, true, 200.0, { { 4.0, 1.0 } } },
        { "shift -24", pitchShift, -24.0f, 1.0f, 0.0f, 120.0f, false, 900.0, { { 0.25, 1.0 } } },
        { "chromatic, two voices a third apart", chromaticHarmony, 4.0f, 2.0f, 0.0f, 60.0f, false, 400.0,
          { { semis (4.0), 3.0 }, { semis (8.0), 1.0 / 3.0 } } },
        { "chromatic, three voices down", chromaticHarmony, -5.0f, 3.0f, 0.0f, 60.0f, true, 1000.0,
          { { semis (-5.0), 3.0 }, { semis (-10.0), 1.0 }, { semis (-15.0), 1.0 / 3.0 } } },
        { "octaver, four voices", octaver, 0.0f, 4.0f, 0.0f, 60.0f, true, 400.0,
          { { 0.5, 3.0 }, { 0.25, 1.4 }, { 2.0, 1.0 / 1.4 }, { 4.0, 1.0 / 3.0 } } },
        { "micro detune 50 ct", microDetune, 0.0f, 4.0f, 50.0f, 60.0f, false, 1000.0,
          { { semis (-0.5), 3.0 }, { semis (0.5), 1.0 / 3.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsFor (c.mode, c.shiftSt, c.voiceCount);
        s.params[detune] = c.detuneCt;
        s.params[window] = c.windowMs;
        s.highQuality = c.hq;
        auto frame = makePitch (s);

        const auto out = run (*frame, sine (c.inputHz), 9600 + 65536);
        expectVoices (out, c.inputHz, c.voices);

        if (c.mode != microDetune)
        {
            std::vector<float> sum (out.left.size());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] = out.left[i] + out.right[i];
            EXPECT_LT (spectrumOf (sum).levelDb (c.inputHz), -25.0) << "the input pitch is gone";
        }
    }
}

// The tracked note picks the scale degrees: in C major with STEPS 2 a tracked
// E plays G and B; the tracker reports 57 until its first analysis.
TEST (ExtPitchHarmony, DiatonicHarmonyFollowsTheTrackedNote)
{
    const auto noteHz = [] (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); };

    struct Case
    {
        const char* name;
        double note;
        float rootNote, scaleRow, steps, voiceCount;
        std::vector<double> harmony; // notes played by the voices
    };

    const Case cases[] = {
        { "E in C major, thirds up", 64.0, 0.0f, 0.0f, 2.0f, 2.0f, { 67.0, 71.0 } },
        { "A in A minor", 57.0, 9.0f, 1.0f, 2.0f, 2.0f, { 60.0, 64.0 } },
        { "G in C pentatonic, one degree down", 67.0, 0.0f, 5.0f, -1.0f, 1.0f, { 64.0 } },
        { "low A in C major", 45.0, 0.0f, 0.0f, 2.0f, 2.0f, { 48.0, 52.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsFor (diatonicHarmony, c.steps, c.voiceCount);
        s.params[root] = c.rootNote;
        s.params[scale] = c.scaleRow;
        auto frame = makePitch (s);
        const auto& state = frame->getState();

        // The ring takes every 8th sample at 48 kHz; its first analysis comes with the 256th entry.
        const auto input = sine (noteHz (c.note));
        for (int i = 0; i < 2040; ++i)
        {
            float l = input (i), r = l;
            frame->process (l, r);
        }
        EXPECT_EQ (state.detectedNote, 57.0f);

        Stereo out;
        for (int i = 2040; i < 2040 + 24000 + 65536; ++i)
        {
            float l = input (i), r = l;
            frame->process (l, r);
            out.left.push_back (l);
            out.right.push_back (r);
        }
        EXPECT_EQ (std::round (state.detectedNote), c.note);

        std::vector<Voice> expected;
        for (size_t i = 0; i < c.harmony.size(); ++i)
        {
            const auto x = c.harmony.size() == 1 ? 0.0 : 2.0 * (double) i / (double) (c.harmony.size() - 1) - 1.0;
            expected.push_back ({ std::exp2 ((c.harmony[i] - c.note) / 12.0), (1.0 - x / 2.0) / (1.0 + x / 2.0) });
        }
        expectVoices (out, noteHz (c.note), expected, 60.0);
    }
}

// The interval of each voice from the tracked note, read back from how far
// its phase moves in one sample: (1 - 2^(s / 12)) / L, with L = 661.5
// samples for a 15 ms window at 44.1 kHz.
TEST (ExtPitchHarmony, HarmonyIntervalsByScaleDegree)
{
    struct Case
    {
        const char* name;
        float detected, rootNote, scaleRow, steps, voiceCount;
        std::vector<int> intervals;
    };

    const Case cases[] = {
        { "E in C major, STEPS 2", 64.0f, 0.0f, 0.0f, 2.0f, 2.0f, { 3, 7 } },
        { "C# between C and D takes C", 61.0f, 0.0f, 0.0f, 2.0f, 1.0f, { 4 } },
        { "F# between F and G takes F", 66.4f, 0.0f, 0.0f, 2.0f, 1.0f, { 4 } },
        { "reset note A3 in A minor, two down", 57.0f, 9.0f, 1.0f, -2.0f, 2.0f, { -4, -7 } },
        { "G in C pentatonic, one up", 67.0f, 0.0f, 5.0f, 1.0f, 3.0f, { 2, 5, 7 } },
        { "STEPS 2.5 rounds to 3", 60.0f, 0.0f, 0.0f, 2.5f, 1.0f, { 5 } },
        { "STEPS -2.5 rounds to -3", 60.0f, 0.0f, 0.0f, -2.5f, 1.0f, { -5 } },
        { "D harmonic minor, a seventh up", 62.0f, 2.0f, 2.0f, 6.0f, 1.0f, { 11 } },
        { "D dorian, four voices of a fourth", 50.0f, 2.0f, 3.0f, 3.0f, 4.0f, { 5, 10, 15, 21 } },
        { "root and scale rounded and held", 60.0f, 0.4f, 7.0f, 1.0f, 1.0f, { 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsFor (diatonicHarmony, c.steps, c.voiceCount);
        s.params[root] = c.rootNote;
        s.params[scale] = c.scaleRow;
        s.params[window] = 15.0f;
        auto frame = makePitch (s, 44100.0);
        auto& state = const_cast<ExtendedFxState&> (frame->getState());
        state.detectedNote = c.detected;

        float l = 0.0f, r = 0.0f;
        frame->process (l, r);

        for (size_t i = 0; i < c.intervals.size(); ++i)
        {
            auto step = state.pitchVoicePhases[i];
            if (step > 0.5)
                step -= 1.0;
            EXPECT_NEAR (12.0 * std::log2 (1.0 - step * 661.5), c.intervals[i], 1.0e-4) << "voice " << i;
        }
        for (size_t i = c.intervals.size(); i < 4; ++i)
            EXPECT_EQ (state.pitchVoicePhases[i], 0.0) << "voice " << i << " is not playing";
    }
}

// "Pitch Shift" at no shift is the input itself, in either quality.
TEST (ExtPitchHarmony, PitchShiftAtZeroPassesTheInput)
{
    for (const auto shiftSt : { 0.0f, 0.00005f, -0.00009f })
    {
        for (const bool hq : { false, true })
        {
            auto s = settingsFor (pitchShift, shiftSt, 4.0f);
            s.highQuality = hq;
            auto frame = makePitch (s);

            uint32_t noise = 5u;
            for (int i = 0; i < 5000; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const auto x = (float) (noise >> 8) / 8388608.0f - 1.0f;
                float l = x, r = -0.5f * x;
                frame->process (l, r);
                ASSERT_EQ (l, x) << i;
                ASSERT_EQ (r, -0.5f * x) << i;
            }
        }
    }
}

// The doubler's taps (a voice half a window back, plus 18 and 27 ms crossed
// between the sides) and the width that DETUNE opens between the two voices.
TEST (ExtPitchHarmony, DoublerTapsAndDetuneWidth)
{
    struct Taps
    {
        const char* name;
        int mode;
        bool hq;
        std::vector<std::pair<size_t, float>> response; // delay in samples, level; the same on both sides
    };

    // 60 ms windows: L = 2880, the voice taps at 4 + L / 2 (ECO) or 4 + L / 4, L / 2, 3L / 4 (HIGH).
    const Taps taps[] = {
        { "micro detune, no detune", microDetune, false, { { 1444, 1.0f } } },
        { "doubler, no detune", doubler, false, { { 864, 0.1875f }, { 1296, 0.0625f }, { 1444, 0.75f } } },
        { "doubler, HIGH", doubler, true,
          { { 724, 0.1875f }, { 864, 0.1875f }, { 1296, 0.0625f }, { 1444, 0.375f }, { 2164, 0.1875f } } },
    };

    for (const auto& c : taps)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsFor (c.mode);
        s.params[window] = 60.0f;
        s.highQuality = c.hq;
        auto frame = makePitch (s);
        const auto out = run (*frame, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, 3000);

        for (size_t i = 0; i < out.left.size(); ++i)
        {
            float expected = 0.0f;
            for (const auto& [delay, level] : c.response)
                expected += delay == i ? level : 0.0f;
            ASSERT_NEAR (out.left[i], expected, 1.0e-6f) << i;
            ASSERT_NEAR (out.right[i], expected, 1.0e-6f) << i;
        }
    }

    // Detuned, the lower voice leads on the left and the upper on the right.
    for (const int mode : { microDetune, doubler })
    {
        for (const float cents : { 20.0f, 50.0f })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (cents) + " ct");
            auto s = settingsFor (mode);
            s.params[detune] = cents;
            auto frame = makePitch (s);
            const auto out = run (*frame, sine (1000.0), 9600 + 65536);

            const auto lower = 1000.0 * std::exp2 (-cents / 1200.0);
            const auto upper = 1000.0 * std::exp2 (cents / 1200.0);
            EXPECT_NEAR (spectrumOf (out.left).peakHz(), lower, 0.5);
            EXPECT_NEAR (spectrumOf (out.right).peakHz(), upper, 0.5);
        }
    }
}

// "Crystal Echo": echoes at 310 ms (left) and 420 ms (right) through the
// private reverb, shifted voices fed back, the reversed readers silent at
// their jumps, and the feedback dying away even at its most.
TEST (ExtPitchHarmony, CrystalEchoRingsAndDiesAway)
{
    {
        auto s = settingsFor (crystalEcho, 0.0f, 1.0f);
        auto frame = makePitch (s);
        const auto out = run (*frame, [] (int i) { return i == 0 ? 1.0f : 0.0f; }, 24000);

        // The reverb passes 65 % of its input dry.
        EXPECT_NEAR (out.left[14880] - out.left[14879], 0.65f * 0.3f, 0.02f);
        EXPECT_NEAR (out.right[20160] - out.right[20159], 0.65f * 0.3f, 0.02f);
        EXPECT_LT (std::abs (out.left[20160] - out.left[20159]), 0.02f);
        EXPECT_LT (std::abs (out.right[14880] - out.right[14879]), 0.02f);
    }
    {
        // A slow sine: a reader that jumped at full level would show as a step.
        auto s = settingsFor (crystalEcho, 0.0f, 1.0f);
        s.params[window] = 40.0f;
        auto frame = makePitch (s);
        const auto out = run (*frame, sine (3.0), 96000);
        EXPECT_LT (largestStep (out.left, 48000, 96000), 0.005f);
        EXPECT_LT (largestStep (out.right, 48000, 96000), 0.005f);
    }

    struct Case
    {
        float shiftSt, voiceCount, windowMs;
        bool hq;
    };

    for (const auto& c : { Case { 12.0f, 4.0f, 15.0f, true }, Case { -24.0f, 1.0f, 120.0f, false }, Case { 7.0f, 2.0f, 60.0f, false } })
    {
        SCOPED_TRACE ("SHIFT " + std::to_string (c.shiftSt));
        double tails[2] {};
        for (const float feedbackPercent : { 0.0f, 85.0f })
        {
            auto s = settingsFor (crystalEcho, c.shiftSt, c.voiceCount);
            s.params[window] = c.windowMs;
            s.params[feedback] = feedbackPercent;
            s.highQuality = c.hq;
            auto frame = makePitch (s);

            uint32_t noise = 31u;
            const Source burst = [&noise] (int i) {
                noise = noise * 1664525u + 1013904223u;
                return i < 4800 ? (float) (noise >> 8) / 4194304.0f - 2.0f : 0.0f;
            };
            const auto out = run (*frame, burst, 12 * 48000);

            float loudest = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                ASSERT_TRUE (isClean (out.left[i]) && isClean (out.right[i])) << i;
                loudest = std::max ({ loudest, std::abs (out.left[i]), std::abs (out.right[i]) });
            }
            EXPECT_LT (loudest, 8.0f);
            EXPECT_LT (rmsOf (out.left, 11 * 48000, 12 * 48000), 0.01 * rmsOf (out.left, 0, 48000));
            tails[feedbackPercent > 0.0f ? 1 : 0] = rmsOf (out.left, 38400, 96000);
        }
        EXPECT_GT (tails[1], 1.15 * tails[0]) << "the feedback lengthens the tail";
    }
}

// Every mode at the ends of its ranges stays finite and bounded.
TEST (ExtPitchHarmony, ExtremesStayClean)
{
    for (int mode = 0; mode < 7; ++mode)
    {
        for (int variant = 0; variant < 2; ++variant)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " variant " + std::to_string (variant));
            const auto& d = orvel::getExtendedFxDescriptor (fx::pitchHarmonyType);
            auto s = settingsFor (mode);
            for (int k = 0; k < d.parameterCount; ++k)
                s.params[(size_t) k] = variant == 0 ? d.parameters[(size_t) k].minimum : d.parameters[(size_t) k].maximum;
            s.highQuality = variant == 1;
            auto frame = makePitch (s);

            uint32_t noise = 8u;
            for (int i = 0; i < 48000; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                float l = (float) (noise >> 8) / 262144.0f - 32.0f, r = i % 3 == 0 ? 40.0f : -l;
                frame->process (l, r);
                ASSERT_TRUE (isClean (l) && isClean (r)) << i;
            }
        }
    }
}

// Inside a rack slot: no latency; "Pitch Shift" at no shift mixed half and half is the input.
TEST (ExtPitchHarmony, RunsInARackSlotWithoutLatency)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    auto& slot = settings.slots[5];
    slot.type = fx::pitchHarmonyType;
    slot.mix = 0.5f;
    slot.extended[fx::extendedIndex (fx::pitchHarmonyType)] = settingsFor (pitchShift, 0.0f, 1.0f);

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, settings);
    rack->configure (settings);
    rack->reset();
    EXPECT_EQ (rack->latencySamples(), 0);

    const auto input = sine (700.0);
    for (int i = 0; i < 4800; ++i)
    {
        float l = input (i), r = -l;
        rack->process (l, r);
        ASSERT_NEAR (l, input (i), 1.0e-6f) << i;
        ASSERT_NEAR (r, -input (i), 1.0e-6f) << i;
    }
}

TEST (ExtPitchHarmony, AudioPathAllocatesNothing)
{
    auto frame = makePitch (settingsFor (pitchShift, 5.0f));
    orvel::test::AllocationCounter counter;

    for (int mode = 0; mode < 7; ++mode)
    {
        for (const bool hq : { false, true })
        {
            auto s = settingsFor (mode, 5.0f, 4.0f);
            s.params[feedback] = 50.0f;
            s.highQuality = hq;
            frame->configure (fx::pitchHarmonyType, s);
            for (int i = 0; i < 6000; ++i)
            {
                float l = 0.3f * std::sin (0.02f * (float) i), r = -l;
                frame->process (l, r);
            }
        }
    }

    EXPECT_EQ (counter.count(), 0);
}
} // namespace
