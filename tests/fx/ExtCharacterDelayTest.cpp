#include "fx/ExtendedFx.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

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
    tape = 0,
    bbd = 1,
    reverse = 2,
    multiTap = 3,
    modulated = 4,
    ducked = 5,
    band = 6,
    filterPong = 7
};

enum Param
{
    timeMs = 0,
    feedback = 1,
    tone = 2,
    character = 3,
    spread = 4,
    duck = 5,
    taps = 6
};

// A plain echo: no feedback, no wobble, no saturation, no ducking, the tone
// filter wide open (its first sample passes 0.927 of an impulse at 48 kHz).
ExtendedFxSettings plainEcho (int mode, float time)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::characterDelayType)];
    s.mode = mode;
    s.params[timeMs] = time;
    s.params[feedback] = 0.0f;
    s.params[tone] = 20000.0f;
    s.params[character] = 0.0f;
    s.params[spread] = 0.0f;
    s.params[duck] = 0.0f;
    return s;
}

std::unique_ptr<ExtendedFx> makeDelay (const ExtendedFxSettings& s, double sampleRate = rate)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRate);
    frame->configure (fx::characterDelayType, s);
    frame->reset();
    return frame;
}

struct Stereo
{
    std::vector<float> left, right;
};

using Source = std::function<float (int)>;

Stereo run (ExtendedFx& frame, const Source& leftIn, const Source& rightIn, int samples)
{
    Stereo out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
    for (int i = 0; i < samples; ++i)
    {
        float l = leftIn (i), r = rightIn (i);
        frame.process (l, r);
        out.left[(size_t) i] = l;
        out.right[(size_t) i] = r;
    }
    return out;
}

Source impulseAt (int at, float amplitude = 1.0f)
{
    return [at, amplitude] (int i) { return i == at ? amplitude : 0.0f; };
}

Source silence()
{
    return [] (int) { return 0.0f; };
}

size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

double sumOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum;
}

double energyOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    return std::sqrt (energyOf (x, from, to) / (double) (to - from));
}

bool isClean (float x)
{
    return std::isfinite (x) && std::abs (x) <= 32.0f && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

// One-pole low-pass gain at f for a cutoff fc, as the frame's filter has it.
double onePoleGain (double fc, double f)
{
    const auto a = std::exp (-twoPi * std::min (fc, 0.45 * rate) / rate);
    const auto w = twoPi * f / rate;
    return (1.0 - a) / std::sqrt (1.0 - 2.0 * a * std::cos (w) + a * a);
}

// The gain of x minus that low-pass.
double onePoleHighGain (double fc, double f)
{
    const auto a = std::exp (-twoPi * std::min (fc, 0.45 * rate) / rate);
    const auto w = twoPi * f / rate;
    return a * std::sqrt (2.0 - 2.0 * std::cos (w)) / std::sqrt (1.0 - 2.0 * a * std::cos (w) + a * a);
}

//==============================================================================
// The echo of an impulse lands at TIME x (1 -+ SPREAD / 200) per channel in
// every mode that reads one tap, free or synced.
TEST (ExtCharacterDelay, EchoArrivesAfterTheTimeFreeOrSynced)
{
    struct Case
    {
        const char* name;
        int mode;
        float time, spreadPercent;
        bool sync;
        int division;
        double tempo;
        size_t leftAt, rightAt; // samples at 48 kHz
    };

    const Case cases[] = {
        { "ducked 250 ms", ducked, 250.0f, 0.0f, false, 0, 120.0, 12000, 12000 },
        { "spread 90: 55 % and 145 %", ducked, 1000.0f, 90.0f, false, 0, 120.0, 26400, 69600 },
        { "spread -50", band, 400.0f, -50.0f, false, 0, 120.0, 24000, 14400 },
        { "tape without character", tape, 100.0f, 0.0f, false, 0, 120.0, 4800, 4800 },
        { "bbd without character", bbd, 100.0f, 0.0f, false, 0, 120.0, 4800, 4800 },
        { "modulated without character", modulated, 100.0f, 0.0f, false, 0, 120.0, 4800, 4800 },
        { "filter pong", filterPong, 200.0f, 25.0f, false, 0, 120.0, 8400, 10800 },
        { "synced 1/8 D at 120 bpm", ducked, 50.0f, 0.0f, true, 10, 120.0, 18000, 18000 },
        { "synced 1/16 T at 150 bpm", tape, 900.0f, 0.0f, true, 8, 150.0, 3200, 3200 },
        { "synced 1/4 at 20 bpm: 3 s", ducked, 10.0f, 0.0f, true, 12, 20.0, 144000, 144000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = plainEcho (c.mode, c.time);
        s.params[spread] = c.spreadPercent;
        s.hostSync = c.sync;
        s.division = c.division;
        s.tempoBpm = c.tempo;
        auto frame = makeDelay (s);

        const auto length = (int) std::max (c.leftAt, c.rightAt) + 2000;
        const auto out = run (*frame, impulseAt (0), impulseAt (0), length);

        EXPECT_EQ (peakIndex (out.left, 0, out.left.size()), c.leftAt);
        EXPECT_EQ (peakIndex (out.right, 0, out.right.size()), c.rightAt);
        EXPECT_LT (peakOf (out.left, 0, c.leftAt - 1), 1.0e-6f);
        EXPECT_LT (peakOf (out.right, 0, c.rightAt - 1), 1.0e-6f);
        EXPECT_GT (std::abs (out.left[c.leftAt]), 0.5f);
        EXPECT_GT (std::abs (out.right[c.rightAt]), 0.5f);
    }
}

// Each repeat is FEEDBACK of the one before (the tone filter keeps the area
// of a pulse); "Filter Pong" hands every repeat to the other side.
TEST (ExtCharacterDelay, FeedbackRepeatsAtItsRatioAndPongAlternates)
{
    const size_t t = 4800; // 100 ms
    {
        auto s = plainEcho (ducked, 100.0f);
        s.params[feedback] = 50.0f;
        auto frame = makeDelay (s);
        const auto out = run (*frame, impulseAt (0), silence(), (int) (6 * t));

        double previous = 1.0;
        for (size_t k = 1; k <= 5; ++k)
        {
            const auto area = sumOf (out.left, k * t - t / 2, k * t + t / 2);
            EXPECT_NEAR (area / previous, k == 1 ? 1.0 : 0.5, 1.0e-3) << "repeat " << k;
            previous = area;
        }
        EXPECT_EQ (peakOf (out.right, 0, out.right.size()), 0.0f);
    }
    {
        auto s = plainEcho (filterPong, 100.0f);
        s.params[feedback] = 80.0f;
        auto frame = makeDelay (s);
        const auto out = run (*frame, impulseAt (0), silence(), (int) (5 * t));

        for (size_t k = 1; k <= 4; ++k)
        {
            SCOPED_TRACE ("repeat " + std::to_string (k));
            const auto left = energyOf (out.left, k * t - t / 4, k * t + t / 2);
            const auto right = energyOf (out.right, k * t - t / 4, k * t + t / 2);
            EXPECT_GT (k % 2 == 1 ? left : right, 1.0e-4);
            EXPECT_LT (k % 2 == 1 ? right : left, 1.0e-12);
        }
    }
}

// At the highest FEEDBACK and CHARACTER, with the widest spread and most
// taps, every mode repeats a loud noise burst and then dies away.
TEST (ExtCharacterDelay, FeedbackStaysBoundedInEveryMode)
{
    for (int mode = 0; mode < 8; ++mode)
    {
        for (const bool hq : { false, true })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + (hq ? " HIGH" : " ECO"));
            auto s = plainEcho (mode, 50.0f);
            s.params[feedback] = 94.0f;
            s.params[character] = 100.0f;
            s.params[spread] = hq ? 90.0f : -90.0f;
            s.params[taps] = 8.0f;
            s.params[tone] = hq ? 20000.0f : 250.0f;
            s.params[duck] = 100.0f;
            s.highQuality = hq;
            auto frame = makeDelay (s);

            uint32_t noise = 777u;
            const Source burst = [&noise] (int i) {
                noise = noise * 1664525u + 1013904223u;
                return i < 4800 ? (float) (noise >> 8) / 4194304.0f - 2.0f : 0.0f;
            };
            const auto out = run (*frame, burst, burst, (int) (6.0 * rate));

            float loudest = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                ASSERT_TRUE (isClean (out.left[i]) && isClean (out.right[i])) << i;
                loudest = std::max ({ loudest, std::abs (out.left[i]), std::abs (out.right[i]) });
            }

            EXPECT_LT (loudest, 16.0f);
            const auto lastHalfSecond = (size_t) (5.5 * rate);
            EXPECT_LT (std::max (peakOf (out.left, lastHalfSecond, out.left.size()), peakOf (out.right, lastHalfSecond, out.right.size())),
                       0.05f * loudest);
        }
    }
}

// Two pulses come back in reverse order, as far apart as they went in: each
// window of T samples plays backwards. Windows are never shorter than 16
// samples and never longer than half the history (0 below: half the history).
TEST (ExtCharacterDelay, ReversePlaysEachWindowBackwards)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        float time, spreadPercent;
        int gap;                     // second pulse (half as loud) after the first
        size_t leftWindow, rightWindow;
    };

    const Case cases[] = {
        { "100 ms", 48000.0, 100.0f, 0.0f, 100, 4800, 4800 },
        { "below 16 samples", 8000.0, 1.0f, -90.0f, 1, 16, 16 },
        { "right side beyond half the history", 8000.0, 3000.0f, 90.0f, 300, 13200, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = plainEcho (reverse, c.time);
        s.params[spread] = c.spreadPercent;
        s.params[tone] = 0.45f * (float) c.sampleRate; // wide open at this rate as well
        auto frame = makeDelay (s, c.sampleRate);

        const auto halfHistory = (frame->getState().history[0].size() - 1) / 2;
        const auto rightWindow = c.rightWindow == 0 ? halfHistory : c.rightWindow;
        const Source pulses = [&c] (int i) { return i == 0 ? 1.0f : (i == c.gap ? 0.5f : 0.0f); };
        const auto length = (int) (2 * std::max (c.leftWindow, rightWindow) + 100);
        const auto out = run (*frame, pulses, pulses, length);

        for (const auto& [channel, w] : { std::pair { &out.left, c.leftWindow }, std::pair { &out.right, rightWindow } })
        {
            // The backwards reader meets the later pulse first, then the first
            // one (the reader half a window on starts one sample later in an odd window).
            const auto second = w - 1 + w % 2;
            const auto first = second - (size_t) c.gap;
            EXPECT_GT ((*channel)[first], 0.3f) << "window " << w;
            EXPECT_GT ((*channel)[second], 0.6f) << "window " << w;
            EXPECT_GT ((*channel)[second], 1.5f * (*channel)[first]) << "window " << w;
            EXPECT_LT (peakOf (*channel, 0, first - 1), 1.0e-6f) << "window " << w;

            // Nothing plays forwards: after the pulses, only the faded other reader remains.
            EXPECT_LT (peakOf (*channel, second + 2, channel->size()), 0.2f) << "window " << w;
        }
    }
}

// TAPS evenly spaced taps up to TIME, each at 0.9 / TAPS.
TEST (ExtCharacterDelay, MultiTapSpacesItsTapsEvenly)
{
    struct Case
    {
        float taps;
        float time;
        int count;
    };

    for (const auto& c : { Case { 3.0f, 300.0f, 3 }, Case { 5.6f, 300.0f, 6 }, Case { 8.0f, 160.0f, 8 }, Case { 2.0f, 500.0f, 2 } })
    {
        SCOPED_TRACE ("TAPS " + std::to_string (c.taps));
        auto s = plainEcho (multiTap, c.time);
        s.params[taps] = c.taps;
        auto frame = makeDelay (s);

        const auto total = (size_t) (c.time * 48.0f);
        const auto spacing = total / (size_t) c.count;
        const auto out = run (*frame, impulseAt (0), impulseAt (0), (int) (total + spacing));

        for (int i = 1; i <= c.count; ++i)
        {
            const auto at = (size_t) i * spacing;
            EXPECT_EQ (peakIndex (out.left, at - spacing / 2, at + spacing / 2), at) << "tap " << i;
            EXPECT_NEAR (sumOf (out.left, at - spacing / 2, at + spacing / 2), 0.9 / c.count, 1.0e-4) << "tap " << i;
            EXPECT_NEAR (sumOf (out.right, at - spacing / 2, at + spacing / 2), 0.9 / c.count, 1.0e-4) << "tap " << i;
        }
        EXPECT_LT (peakOf (out.left, 0, spacing - 1), 1.0e-6f);
        EXPECT_LT (peakOf (out.left, total + 100, out.left.size()), 1.0e-6f);
    }
}

// Full CHARACTER wobbles the echo time: the pitch of a repeated 1 kHz tone
// swings by depth x the steepest slope of the modulation, and not at all
// where there is no modulation.
TEST (ExtCharacterDelay, CharacterWobblesThePitchOfTheEcho)
{
    struct Case
    {
        int mode;
        double expectedSwing; // largest |df / f|
    };

    // Depth in samples x the steepest step of m per sample.
    const auto ms = 48.0;
    const Case cases[] = {
        { modulated, 12.0 * ms * twoPi * 0.6 / rate },                       // 0.045
        { bbd, 2.0 * ms * twoPi * 0.35 / rate },                             // 0.0044
        { tape, 2.0 * ms * (0.7 * twoPi * 0.35 + 0.3 * twoPi * 6.3) / rate }, // 0.027, both waves at their steepest
        { ducked, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        auto s = plainEcho (c.mode, 100.0f);
        s.params[character] = 100.0f;
        auto frame = makeDelay (s);

        const auto out = run (
            *frame, [] (int i) { return (float) (0.1 * std::sin (twoPi * 1000.0 * i / rate)); }, silence(), (int) (4.0 * rate));

        // Periods between interpolated rising zero crossings, after the first echo has settled.
        std::vector<double> crossings;
        for (size_t i = 6000; i + 1 < out.left.size(); ++i)
            if (out.left[i] <= 0.0f && out.left[i + 1] > 0.0f)
                crossings.push_back ((double) i + out.left[i] / (out.left[i] - out.left[i + 1]));

        double swing = 0.0;
        for (size_t i = 1; i < crossings.size(); ++i)
            swing = std::max (swing, std::abs (48.0 / (crossings[i] - crossings[i - 1]) - 1.0));

        if (c.expectedSwing == 0.0)
            EXPECT_LT (swing, 1.0e-4);
        else
        {
            EXPECT_NEAR (swing, c.expectedSwing, 0.03 * c.expectedSwing);
        }
    }
}

// The echo's level through tone, band, saturation and ducking.
TEST (ExtCharacterDelay, ToneBandSaturationAndDuckShapeTheEcho)
{
    struct Case
    {
        const char* name;
        int mode;
        float toneHz, characterPercent, duckPercent;
        double inputHz;   // 0 = constant
        float amplitude;
        double expected;  // the echo's mean (constant input) or RMS ratio (tone)
    };

    const Case cases[] = {
        { "ducked, DUCK 0", ducked, 20000.0f, 0.0f, 0.0f, 0.0, 0.5f, 0.5 },
        { "ducked, DUCK 50", ducked, 20000.0f, 0.0f, 50.0f, 0.0, 0.5f, 0.5 / (1.0 + 0.2 * 0.5 * 50.0) },
        { "ducked, DUCK 100", ducked, 20000.0f, 0.0f, 100.0f, 0.0, 0.5f, 0.5 / (1.0 + 0.2 * 0.5 * 100.0) },
        { "band removes the lows", band, 6500.0f, 0.0f, 0.0f, 0.0, 0.5f, 0.0 },
        { "filter pong removes the lows", filterPong, 6500.0f, 0.0f, 0.0f, 0.0, 0.5f, 0.0 },
        { "tape, small signal", tape, 20000.0f, 100.0f, 0.0f, 0.0, 0.001f, 0.001 },
        { "tape saturates", tape, 20000.0f, 100.0f, 0.0f, 0.0, 2.0f, std::tanh (6.0) / 3.0 },
        { "bbd saturates less without character", bbd, 20000.0f, 0.0f, 0.0f, 0.0, 2.0f, std::tanh (2.0) },
        { "tone 1 kHz at 5 kHz", ducked, 1000.0f, 0.0f, 0.0f, 5000.0, 0.5f, onePoleGain (1000.0, 5000.0) },
        { "bbd tone is 0.55 x lower", bbd, 1000.0f, 0.0f, 0.0f, 5000.0, 0.5f, onePoleGain (550.0, 5000.0) },
        { "band passes 3 kHz", band, 20000.0f, 0.0f, 0.0f, 3000.0, 0.5f,
          onePoleGain (20000.0, 3000.0) * onePoleHighGain (1200.0, 3000.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = plainEcho (c.mode, 200.0f);
        s.params[tone] = c.toneHz;
        s.params[character] = c.characterPercent;
        s.params[duck] = c.duckPercent;
        auto frame = makeDelay (s);

        const auto hz = c.inputHz;
        const auto a = c.amplitude;
        const Source input = [hz, a] (int i) { return hz == 0.0 ? a : (float) (a * std::sin (twoPi * hz * i / rate)); };
        const auto out = run (*frame, input, input, (int) rate);
        const auto from = (size_t) (0.8 * rate);

        if (hz == 0.0)
            EXPECT_NEAR (sumOf (out.left, from, out.left.size()) / (double) (out.left.size() - from), c.expected, 1.0e-3 * a + 1.0e-6);
        else
            EXPECT_NEAR (rmsOf (out.left, from, out.left.size()) / (a / std::sqrt (2.0)), c.expected, 0.01 * c.expected + 1.0e-3);
    }

    // The duck lets go as the input stops: the echo of the last 200 ms comes
    // back up while the level follower falls (120 ms).
    auto s = plainEcho (ducked, 1000.0f);
    s.params[duck] = 100.0f;
    auto frame = makeDelay (s);
    const Source held = [] (int i) { return i < 96000 ? 0.5f : 0.0f; };
    const auto out = run (*frame, held, held, (int) (2.99 * rate));
    EXPECT_NEAR (out.left[95000], 0.5 / 11.0, 1.0e-3);
    EXPECT_NEAR (out.left[96000 + 43200], 0.5 / (1.0 + 0.2 * 0.5 * std::exp (-0.9 / 0.12) * 100.0), 2.0e-3);
}

// Inside a rack slot: no latency, the slot's mix blends the dry input with the echo.
TEST (ExtCharacterDelay, RunsInARackSlotWithoutLatency)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    auto& slot = settings.slots[3];
    slot.type = fx::characterDelayType;
    slot.mix = 0.5f;
    slot.extended[fx::extendedIndex (fx::characterDelayType)] = plainEcho (ducked, 100.0f);

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, settings);
    rack->configure (settings);
    rack->reset();
    EXPECT_EQ (rack->latencySamples(), 0);

    std::vector<float> left;
    for (int i = 0; i < 6000; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        rack->process (l, r);
        left.push_back (l);
    }

    EXPECT_FLOAT_EQ (left[0], 0.5f);
    EXPECT_LT (peakOf (left, 1, 4799), 1.0e-6f);
    EXPECT_NEAR (left[4800], 0.5f * (1.0f - std::exp ((float) (-twoPi * 20000.0 / rate))), 1.0e-5f);
}

TEST (ExtCharacterDelay, AudioPathAllocatesNothing)
{
    auto frame = makeDelay (plainEcho (tape, 300.0f));
    orvel::test::AllocationCounter counter;

    for (int mode = 0; mode < 8; ++mode)
    {
        auto s = plainEcho (mode, 300.0f);
        s.params[feedback] = 60.0f;
        s.highQuality = mode % 2 == 1;
        frame->configure (fx::characterDelayType, s);
        for (int i = 0; i < 2000; ++i)
        {
            float l = 0.3f * std::sin (0.01f * (float) i), r = -l;
            frame->process (l, r);
        }
    }

    EXPECT_EQ (counter.count(), 0);
}
} // namespace
