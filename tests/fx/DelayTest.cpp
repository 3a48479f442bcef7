#include "fx/Delay.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::fx::Delay;
using orvel::fx::DelaySettings;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// A small impulse stays in the saturator's linear range (tanh (0.01) is 0.01
// to within 0.004 %), so echo levels follow the feedback products exactly.
constexpr float impulseLevel = 0.01f;

struct Stereo
{
    std::vector<float> left, right;
};

// Enabled, fully wet, no feedback and the low-pass wide open (0.45 x rate), so
// a single echo is the input again, smeared over a few samples.
DelaySettings wetSettings (float leftMs = 100.0f, float rightMs = 150.0f)
{
    DelaySettings s;
    s.enabled = true;
    s.mix = 1.0f;
    s.timeLeftMs = leftMs;
    s.timeRightMs = rightMs;
    s.feedback = 0.0f;
    s.crossFeedback = 0.0f;
    s.lowpassHz = 20000.0f;
    return s;
}

std::unique_ptr<Delay> makeDelay (const DelaySettings& s, double sampleRate = rate)
{
    auto delay = std::make_unique<Delay>();
    delay->prepare (sampleRate);
    delay->configure (s);
    delay->reset();
    return delay;
}

Stereo run (Delay& delay, int samples, const std::function<float (int)>& left, const std::function<float (int)>& right)
{
    Stereo out;
    out.left.reserve ((size_t) samples);
    out.right.reserve ((size_t) samples);

    for (int i = 0; i < samples; ++i)
    {
        auto l = left (i);
        auto r = right (i);
        delay.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }

    return out;
}

std::function<float (int)> impulse (float level = impulseLevel)
{
    return [level] (int i) { return i == 0 ? level : 0.0f; };
}

std::function<float (int)> silence()
{
    return [] (int) { return 0.0f; };
}

int firstAbove (const std::vector<float>& x, float threshold, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (int) i;

    return -1;
}

// The sum of an echo's samples: the low-pass has a DC gain of 1, so this is the
// level the echo carries, however the filter smears it.
double area (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (0, from); i < std::min ((int) x.size(), to); ++i)
        sum += x[(size_t) i];
    return sum;
}

double energy (const std::vector<float>& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    double sum = 0.0;
    for (size_t i = from; i < std::min (x.size(), to); ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

bool isCleanSample (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

int samplesOf (double ms)
{
    return (int) std::floor (ms * rate / 1000.0 + 1.0e-9);
}
} // namespace

//==============================================================================
// The first echo of an impulse starts at the channel's effective time: free
// times held to 1..3000 ms, synced times as note lengths at the host tempo.
TEST (DelayEcho, ArrivesAtTheEffectiveTime)
{
    struct Case
    {
        const char* name;
        float leftMs, rightMs;
        bool sync;
        float leftBeats, rightBeats;
        double tempo;
        double expectedLeftMs, expectedRightMs;
    };

    const Case cases[] = {
        { "free defaults", 360.0f, 520.0f, false, 0.75f, 1.0f, 120.0, 360.0, 520.0 },
        { "free, out of range", 0.0f, 5000.0f, false, 0.75f, 1.0f, 120.0, 1.0, 3000.0 },
        { "free, fractional samples", 10.01f, 33.333f, false, 0.75f, 1.0f, 120.0, 10.01f, 33.333f },
        { "synced at 120 bpm", 50.0f, 50.0f, true, 0.75f, 1.0f, 120.0, 375.0, 500.0 },
        { "synced triplet at 100 bpm", 50.0f, 50.0f, true, 1.0f / 3.0f, 0.5f, 100.0, 200.0, 300.0 },
        { "synced at 20 bpm, at the limit", 50.0f, 50.0f, true, 1.0f, 0.5f, 20.0, 3000.0, 1500.0 },
        { "synced shortest at 400 bpm", 50.0f, 50.0f, true, 1.0f / 24.0f, 1.0f, 400.0, 6.25, 150.0 },
        { "synced, tempo and beats beyond range", 50.0f, 50.0f, true, 0.01f, 4.0f, 1000.0, 6.25, 150.0 },
    };

    for (const auto& c : cases)
    {
        auto s = wetSettings (c.leftMs, c.rightMs);
        s.tempoSync = c.sync;
        s.syncLeftBeats = c.leftBeats;
        s.syncRightBeats = c.rightBeats;
        s.tempoBpm = c.tempo;
        auto delay = makeDelay (s);

        const auto length = samplesOf (std::max (c.expectedLeftMs, c.expectedRightMs)) + 100;
        const auto out = run (*delay, length, impulse(), impulse());

        EXPECT_EQ (firstAbove (out.left, 1.0e-7f), samplesOf (c.expectedLeftMs)) << c.name;
        EXPECT_EQ (firstAbove (out.right, 1.0e-7f), samplesOf (c.expectedRightMs)) << c.name;
        EXPECT_NEAR (area (out.left, 0, length), impulseLevel, 1.0e-6) << c.name;
        EXPECT_NEAR (area (out.right, 0, length), impulseLevel, 1.0e-6) << c.name;
    }
}

// Synced times follow the host tempo from block to block: a new tempo arrives
// with the next configure and the time glides there within 50 ms.
TEST (DelayEcho, SyncedTimeFollowsTheHostTempo)
{
    auto s = wetSettings();
    s.tempoSync = true;
    s.syncLeftBeats = 0.5f;
    s.syncRightBeats = 0.25f;
    s.tempoBpm = 120.0;
    auto delay = makeDelay (s);

    for (const double tempo : { 150.0, 60.0, 133.0 })
    {
        s.tempoBpm = tempo;
        delay->configure (s);
        run (*delay, samplesOf (2000.0), silence(), silence()); // ramp done, old echoes gone

        const auto out = run (*delay, samplesOf (700.0), impulse(), impulse());
        EXPECT_EQ (firstAbove (out.left, 1.0e-7f), samplesOf (60000.0 / tempo * 0.5)) << tempo;
        EXPECT_EQ (firstAbove (out.right, 1.0e-7f), samplesOf (60000.0 / tempo * 0.25)) << tempo;
    }
}

// Each repeat carries the product of the feedback gains along its path: in
// "Stereo" each line feeds itself and cross feedback swaps sides; in
// "Ping-Pong" the feedback alternates sides, starting on the input's side.
TEST (DelayEcho, RepeatsCarryTheirFeedbackLevels)
{
    struct Echo
    {
        bool right;
        int at;
        double level; // relative to the input
    };

    struct Case
    {
        const char* name;
        float feedback, crossFeedback;
        int routing;
        std::vector<Echo> echoes;
    };

    // Left 100 ms (4800 samples), right 150 ms (7200); the input is on the left only.
    constexpr int tl = 4800, tr = 7200;
    const double fb = 0.6, xf = 0.5;

    const Case cases[] = {
        { "Stereo, feedback", 0.6f, 0.0f, 0,
          { { false, tl, 1.0 }, { false, 2 * tl, fb }, { false, 3 * tl, fb * fb }, { false, 4 * tl, fb * fb * fb } } },
        { "Stereo, cross feedback", 0.0f, 0.5f, 0,
          { { false, tl, 1.0 }, { true, tl + tr, xf }, { false, 2 * tl + tr, xf * xf }, { true, 2 * tl + 2 * tr, xf * xf * xf } } },
        { "Ping-Pong, feedback", 0.6f, 0.0f, 1,
          { { false, tl, 1.0 }, { true, tl + tr, fb }, { false, 2 * tl + tr, fb * fb }, { true, 2 * tl + 2 * tr, fb * fb * fb } } },
        { "Ping-Pong, cross feedback", 0.0f, 0.5f, 1,
          { { false, tl, 1.0 }, { false, 2 * tl, xf }, { false, 3 * tl, xf * xf }, { false, 4 * tl, xf * xf * xf } } },
    };

    for (const auto& c : cases)
    {
        auto s = wetSettings();
        s.feedback = c.feedback;
        s.crossFeedback = c.crossFeedback;
        s.routing = c.routing;
        auto delay = makeDelay (s);

        int length = 0;
        for (const auto& echo : c.echoes)
            length = std::max (length, echo.at + 200);
        const auto out = run (*delay, length, impulse(), silence());

        double measuredEnergyLeft = 0.0, measuredEnergyRight = 0.0;
        for (const auto& echo : c.echoes)
        {
            const auto& channel = echo.right ? out.right : out.left;
            EXPECT_EQ (firstAbove (channel, 1.0e-9f, (size_t) echo.at - 2), echo.at) << c.name << " echo at " << echo.at;
            EXPECT_NEAR (area (channel, echo.at - 1, echo.at + 100) / impulseLevel, echo.level, 1.0e-3 * echo.level + 1.0e-5)
                << c.name << " echo at " << echo.at;

            (echo.right ? measuredEnergyRight : measuredEnergyLeft) += energy (channel, (size_t) echo.at - 1, (size_t) echo.at + 100);
        }

        // Nothing sounds outside the listed echoes.
        EXPECT_NEAR (energy (out.left), measuredEnergyLeft, 1.0e-12) << c.name;
        EXPECT_NEAR (energy (out.right), measuredEnergyRight, 1.0e-12) << c.name;
    }
}

// At the largest feedback and cross feedback the loop gain exceeds 1, yet the
// saturator holds every line, and with it the wet output, inside -1..1, for
// any input level (the loop then sustains itself), and nothing broken comes out.
TEST (DelayEcho, FeedbackAtItsMaximaStaysBounded)
{
    for (const int routing : { 0, 1 })
    {
        auto s = wetSettings (37.0f, 53.0f);
        s.feedback = 0.94f;
        s.crossFeedback = 0.9f;
        s.lowpassHz = 20000.0f;
        s.routing = routing;
        auto delay = makeDelay (s);

        uint32_t seed = 12345u;
        const auto noise = [&seed] (int) {
            seed = seed * 1664525u + 1013904223u;
            return 8.0f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        };

        const auto loud = run (*delay, samplesOf (500.0), noise, noise);
        const auto after = run (*delay, samplesOf (3000.0), silence(), silence());

        for (const auto* x : { &loud.left, &loud.right, &after.left, &after.right })
        {
            for (float v : *x)
                ASSERT_TRUE (isCleanSample (v));

            EXPECT_LE (peak (*x), 1.0f) << routing;
        }

        // Half wet: the dry half passes, the wet half stays within its bound.
        s.mix = 0.5f;
        delay->configure (s);
        const auto mixed = run (*delay, samplesOf (200.0), [] (int) { return 4.0f; }, [] (int) { return -4.0f; });
        const auto tail = (size_t) samplesOf (100.0);
        for (size_t i = tail; i < mixed.left.size(); ++i)
        {
            ASSERT_LE (std::abs (mixed.left[i] - 2.0f), 0.5f + 1.0e-6f);
            ASSERT_LE (std::abs (mixed.right[i] + 2.0f), 0.5f + 1.0e-6f);
        }
    }

    // Feedback alone at its maximum keeps the loop gain below 1: after the
    // saturated start the echoes die away.
    auto s = wetSettings (37.0f, 53.0f);
    s.feedback = 0.94f;
    auto delay = makeDelay (s);
    run (*delay, samplesOf (500.0), [] (int i) { return i % 2 == 0 ? 6.0f : -6.0f; }, [] (int) { return 6.0f; });
    const auto after = run (*delay, samplesOf (6000.0), silence(), silence());
    EXPECT_GT (peak (after.left), 0.5f);
    const auto lastSecond = std::vector<float> (after.left.end() - samplesOf (1000.0), after.left.end());
    EXPECT_LT (peak (lastSecond), 1.0e-3f);
}

// Moving the time while echoes ring glides the read position over 50 ms: the
// echo bends in pitch but never jumps.
TEST (DelayEcho, TimeChangeGlidesWithoutClicks)
{
    auto s = wetSettings (360.0f, 360.0f);
    auto delay = makeDelay (s);
    const auto tone = [] (int i) { return (float) (0.5 * std::sin (twoPi * 110.0 * i / rate)); };

    const auto before = run (*delay, samplesOf (500.0), tone, tone);

    s.timeLeftMs = 200.0f;  // shorter: the read position runs ahead 3.2 times faster
    s.timeRightMs = 500.0f; // longer: it runs backwards at 1.8 times
    delay->configure (s);
    auto out = run (*delay, samplesOf (200.0), tone, tone);
    out.left.insert (out.left.begin(), before.left.back());
    out.right.insert (out.right.begin(), before.right.back());

    // The steepest step of a 110 Hz tone of 0.5 read 4.2 times faster is 0.03;
    // a jump to another point of the tone would be up to 1.
    for (const auto* x : { &out.left, &out.right })
        for (size_t i = 1; i < x->size(); ++i)
            ASSERT_LT (std::abs ((*x)[i] - (*x)[i - 1]), 0.04f) << i;

    out.left.erase (out.left.begin());

    // After the glide the echo is the tone 200 ms late.
    const auto i = (size_t) samplesOf (150.0);
    EXPECT_NEAR (out.left[i], tone ((int) i + samplesOf (500.0) - samplesOf (200.0)), 2.0e-3f);
}

// Mix 0 and a switched-off delay pass the input untouched; the low-pass darkens
// each repeat; switching the legacy delay back on starts from clean lines.
TEST (DelayEcho, MixSwitchAndLowpass)
{
    auto s = wetSettings();
    s.mix = 0.0f;
    s.feedback = 0.5f;
    auto delay = makeDelay (s);
    const auto tone = [] (int i) { return (float) (0.3 * std::sin (twoPi * 1000.0 * i / rate)); };
    const auto dry = run (*delay, 20000, tone, tone);
    for (size_t i = 0; i < dry.left.size(); ++i)
        ASSERT_EQ (dry.left[i], tone ((int) i));

    s.mix = 1.0f;
    s.enabled = false;
    delay->configure (s);
    const auto off = run (*delay, 1000, tone, tone);
    for (size_t i = 0; i < off.left.size(); ++i)
        ASSERT_EQ (off.right[i], tone ((int) i));

    // Back on: the lines were cleared, nothing of the tone returns.
    s.enabled = true;
    delay->configure (s);
    const auto on = run (*delay, samplesOf (400.0), silence(), silence());
    EXPECT_EQ (peak (on.left), 0.0f);
    EXPECT_EQ (peak (on.right), 0.0f);

    // A 4 kHz tone through the 1 kHz low-pass loses what the one-pole says.
    s.lowpassHz = 1000.0f;
    s.feedback = 0.0f;
    s.timeLeftMs = s.timeRightMs = 50.0f;
    delay = makeDelay (s);
    const auto high = [] (int i) { return (float) (0.01 * std::sin (twoPi * 4000.0 * i / rate)); };
    const auto dark = run (*delay, samplesOf (300.0), high, high);
    const double c = 1.0 - std::exp (-twoPi * 1000.0 / rate);
    const double w = twoPi * 4000.0 / rate;
    const double expectedGain = c / std::sqrt (1.0 - 2.0 * (1.0 - c) * std::cos (w) + (1.0 - c) * (1.0 - c));
    const auto from = (size_t) samplesOf (100.0);
    const auto gain = std::sqrt (energy (dark.left, from) / (double) (dark.left.size() - from)) / (0.01 / std::sqrt (2.0));
    EXPECT_NEAR (gain, expectedGain, 0.01 * expectedGain);
}

// Settings that are not finite take their defaults; everything else is held to
// its range, and broken input counts as silence.
TEST (DelaySafety, BrokenSettingsAndInputStayClean)
{
    DelaySettings s;
    s.enabled = true;
    s.timeLeftMs = notANumber;
    s.timeRightMs = -inf;
    s.feedback = inf;
    s.crossFeedback = notANumber;
    s.lowpassHz = -5.0f;
    s.mix = notANumber;
    s.syncLeftBeats = notANumber;
    s.syncRightBeats = inf;
    s.tempoBpm = std::numeric_limits<double>::quiet_NaN();
    s.routing = 7;

    Delay delay;
    delay.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (delay.getSampleRate(), 48000.0);
    delay.configure (s);

    const auto& stored = delay.getSettings();
    EXPECT_EQ (stored.timeLeftMs, 360.0f);
    EXPECT_EQ (stored.timeRightMs, 520.0f);
    EXPECT_EQ (stored.feedback, 0.34f);
    EXPECT_EQ (stored.crossFeedback, 0.12f);
    EXPECT_EQ (stored.lowpassHz, 250.0f);
    EXPECT_EQ (stored.mix, 0.24f);
    EXPECT_EQ (stored.syncLeftBeats, 0.75f);
    EXPECT_EQ (stored.syncRightBeats, 1.0f);
    EXPECT_EQ (stored.tempoBpm, 120.0);
    EXPECT_EQ (stored.routing, 1);

    s.feedback = 5.0f;
    s.crossFeedback = -1.0f;
    s.tempoSync = true;
    delay.configure (s);
    EXPECT_EQ (delay.getSettings().feedback, 0.94f);
    EXPECT_EQ (delay.getSettings().crossFeedback, 0.0f);

    const float broken[] = { notANumber, inf, -inf, 1.0e-42f, 3.0e38f };
    for (int i = 0; i < 40000; ++i)
    {
        auto l = broken[i % 5];
        auto r = broken[(i + 2) % 5];
        delay.process (l, r);
        ASSERT_TRUE (isCleanSample (l)) << i;
        ASSERT_TRUE (isCleanSample (r)) << i;
    }

    // An unprepared delay passes the signal.
    Delay unprepared;
    s.tempoSync = false;
    unprepared.configure (s);
    float l = 0.25f, r = -0.5f;
    unprepared.process (l, r);
    EXPECT_EQ (l, 0.25f);
    EXPECT_EQ (r, -0.5f);
}

// A long decaying tail ends in true zeros, never in subnormal values.
TEST (DelaySafety, TailsDecayToCleanZeros)
{
    auto s = wetSettings (10.0f, 13.0f);
    s.feedback = 0.5f;
    s.lowpassHz = 300.0f;
    auto delay = makeDelay (s);
    const auto out = run (*delay, samplesOf (8000.0), impulse (0.5f), impulse (0.5f));

    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (isCleanSample (out.left[i])) << i;
        ASSERT_TRUE (isCleanSample (out.right[i])) << i;
    }
    EXPECT_EQ (out.left.back(), 0.0f);
}

TEST (DelaySafety, AudioThreadCallsDoNotAllocate)
{
    auto s = wetSettings();
    auto delay = makeDelay (s);

    orvel::test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        s.tempoSync = block % 2 == 0;
        s.tempoBpm = 90.0 + block;
        s.enabled = block != 5;
        s.routing = block % 2;
        delay->configure (s);

        for (int i = 0; i < 256; ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
            delay->process (l, r);
        }
    }
    delay->reset();
    EXPECT_EQ (counter.count(), 0);
}

//==============================================================================
// In a slot the slot's mix replaces the delay's own; in the legacy chain the
// delay's mix applies. Either way the echo arrives on time at the mixed level.
TEST (DelayInRack, EchoesInASlotAndInTheLegacyChain)
{
    struct Case
    {
        const char* name;
        bool slots;
        float ownMix, slotMix;
        double wetLevel;
    };

    const Case cases[] = {
        { "slot, mix 0.5 (own mix ignored)", true, 0.1f, 0.5f, 0.5 },
        { "slot, mix 1", true, 0.1f, 1.0f, 1.0 },
        { "legacy, own mix", false, 0.24f, 0.5f, 0.24 },
    };

    for (const auto& c : cases)
    {
        orvel::FxRackSettings s;
        s.slotsMode = c.slots;

        auto delaySettings = wetSettings (250.0f, 125.0f);
        delaySettings.mix = c.ownMix;
        delaySettings.enabled = ! c.slots;

        if (c.slots)
        {
            s.slots[3].type = fx::delayType;
            s.slots[3].mix = c.slotMix;
            s.slots[3].delay = delaySettings;
        }
        else
        {
            s.delay = delaySettings;
        }

        auto rack = std::make_unique<orvel::FxRack>();
        rack->prepare (rate, s);
        rack->configure (s);
        rack->reset();

        Stereo out;
        for (int i = 0; i < samplesOf (300.0); ++i)
        {
            auto l = i == 0 ? impulseLevel : 0.0f;
            auto r = l;
            rack->process (l, r);
            out.left.push_back (l);
            out.right.push_back (r);
        }

        EXPECT_NEAR (out.left[0], impulseLevel * (1.0 - c.wetLevel), 1.0e-7) << c.name;
        EXPECT_EQ (firstAbove (out.left, 1.0e-9f, 1), samplesOf (250.0)) << c.name;
        EXPECT_EQ (firstAbove (out.right, 1.0e-9f, 1), samplesOf (125.0)) << c.name;
        EXPECT_NEAR (area (out.left, 1, (int) out.left.size()) / impulseLevel, c.wetLevel, 1.0e-4) << c.name;
    }
}

// After a hand-over the old rack rings out on silence with its old settings:
// the echoes keep their times and levels exactly as if nothing had happened,
// while the new active rack starts clean.
TEST (DelayInRack, EchoesRingOutAfterARackHandOver)
{
    for (const bool slots : { false, true })
    {
        orvel::FxRackSettings old;
        old.slotsMode = slots;
        auto delaySettings = wetSettings (100.0f, 150.0f);
        delaySettings.feedback = 0.5f;
        delaySettings.routing = 1;
        delaySettings.tempoSync = true;
        delaySettings.syncLeftBeats = 0.25f;
        delaySettings.syncRightBeats = 0.5f;
        delaySettings.tempoBpm = 100.0;

        if (slots)
        {
            old.slots[0].type = fx::delayType;
            old.slots[0].delay = delaySettings;
        }
        else
        {
            old.delay = delaySettings;
        }

        const auto makeRack = [] (const orvel::FxRackSettings& s) {
            auto rack = std::make_unique<orvel::FxRack>();
            rack->prepare (rate, s);
            rack->configure (s);
            rack->reset();
            return rack;
        };

        auto active = makeRack (old);
        auto reference = makeRack (old);
        auto spare = makeRack (orvel::FxRackSettings {});

        // Some sound, then the hand-over in the middle of the echoes.
        const auto tone = [] (int i) { return i < 2000 ? (float) (0.2 * std::sin (twoPi * 330.0 * i / rate)) : 0.0f; };
        for (int i = 0; i < samplesOf (200.0); ++i)
        {
            auto l = tone (i), r = tone (i);
            active->process (l, r);
            auto l2 = tone (i), r2 = tone (i);
            reference->process (l2, r2);
        }

        // The engine's swap: the spare rack becomes active and is reset; the
        // old one is configured with the old settings and fed silence.
        spare->reset();
        orvel::FxRackSettings next;
        next.slotsMode = slots;
        spare->configure (next);
        active->configureAsTail (old);

        double tailEnergy = 0.0;
        for (int i = 0; i < samplesOf (2000.0); ++i)
        {
            float l = 0.0f, r = 0.0f;
            active->process (l, r);
            float rl = 0.0f, rr = 0.0f;
            reference->process (rl, rr);
            ASSERT_EQ (l, rl) << i;
            ASSERT_EQ (r, rr) << i;
            tailEnergy += (double) l * l + (double) r * r;

            float nl = 0.0f, nr = 0.0f;
            spare->process (nl, nr);
            ASSERT_EQ (nl, 0.0f);
            ASSERT_EQ (nr, 0.0f);
        }

        EXPECT_GT (tailEnergy, 1.0) << slots; // the echoes of the tone are there
    }
}
