#include "fx/FxRack.h"
#include "fx/Reverb.h"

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
using orvel::fx::Reverb;
using orvel::fx::ReverbSettings;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// The shortest comb (left comb 4, 1422 samples at 44.1 kHz) at 48 kHz: the wet
// signal starts this long after the pre-delay.
constexpr int firstCombSamples = 1547;

// Mean loop length of the eight combs at 48 kHz, in seconds.
const double meanCombSeconds = (1557 + 1617 + 1491 + 1422 + 1580 + 1640 + 1514 + 1445) / 8.0 / 44100.0;

struct Stereo
{
    std::vector<float> left, right;
};

// Enabled, fully wet, full width, no pre-delay, mono input.
ReverbSettings wetSettings()
{
    ReverbSettings s;
    s.enabled = true;
    s.mix = 1.0f;
    s.width = 1.0f;
    s.preDelayMs = 0.0f;
    return s;
}

std::unique_ptr<Reverb> makeReverb (const ReverbSettings& s)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->prepare (rate);
    reverb->configure (s);
    reverb->reset();
    return reverb;
}

Stereo run (Reverb& reverb, int samples, const std::function<float (int)>& left, const std::function<float (int)>& right)
{
    Stereo out;
    out.left.reserve ((size_t) samples);
    out.right.reserve ((size_t) samples);

    for (int i = 0; i < samples; ++i)
    {
        auto l = left (i);
        auto r = right (i);
        reverb.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }

    return out;
}

std::function<float (int)> impulse (float level = 1.0f)
{
    return [level] (int i) { return i == 0 ? level : 0.0f; };
}

std::function<float (int)> silence()
{
    return [] (int) { return 0.0f; };
}

int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return (int) i;

    return -1;
}

double energy (const std::vector<float>& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    double sum = 0.0;
    for (size_t i = from; i < std::min (x.size(), to); ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

bool isCleanSample (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

// Keeps the band lo..hi Hz of a signal: real FFT, bins outside cleared, inverse.
std::vector<float> bandLimited (const std::vector<float>& x, double lo, double hi)
{
    int order = 1;
    while ((size_t) (1 << order) < 2 * x.size())
        ++order;

    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * size, 0.0f);
    std::copy (x.begin(), x.end(), buffer.begin());
    fft.performRealOnlyForwardTransform (buffer.data());

    for (size_t bin = 0; bin <= size / 2; ++bin)
    {
        const auto hz = (double) bin * rate / (double) size;
        if (hz < lo || hz > hi)
        {
            buffer[2 * bin] = 0.0f;
            buffer[2 * bin + 1] = 0.0f;
        }
    }

    fft.performRealOnlyInverseTransform (buffer.data());
    return { buffer.begin(), buffer.begin() + (std::ptrdiff_t) x.size() };
}

// RT60 from the energy decay curve (backward-integrated squared response of
// both channels): a straight line fitted through its -5..-25 dB part, extended
// to -60 dB.
double rt60 (const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<double> decay (left.size());
    double sum = 0.0;
    for (size_t i = left.size(); i-- > 0;)
    {
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
        decay[i] = sum;
    }

    double n = 0.0, st = 0.0, sd = 0.0, stt = 0.0, std = 0.0;
    for (size_t i = 0; i < decay.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (decay[i] / decay[0]);
        if (db > -5.0 || db < -25.0)
            continue;

        const auto t = (double) i / rate;
        n += 1.0;
        st += t;
        sd += db;
        stt += t * t;
        std += t * db;
    }

    const auto slope = (n * std - st * sd) / (n * stt - st * st);
    return -60.0 / slope;
}

// The decay time a comb network of the given feedback and damping has at a
// frequency: each trip round a comb of mean length scales the level by the
// feedback times the damping filter's gain there.
double expectedRt60 (double size, double damping, double hz)
{
    const auto w = 2.0 * pi * hz / rate;
    const auto dampingGain = (1.0 - damping) / std::sqrt (1.0 - 2.0 * damping * std::cos (w) + damping * damping);
    const auto loopGain = (double) Reverb::combFeedback ((float) size) * dampingGain;
    return meanCombSeconds * std::log (1000.0) / -std::log (loopGain);
}

Stereo impulseResponse (const ReverbSettings& s, double seconds)
{
    auto reverb = makeReverb (s);
    return run (*reverb, (int) (seconds * rate), impulse(), impulse());
}
} // namespace

//==============================================================================
// Size sets the comb feedback 0.68..0.95 and with it the decay time; damping
// shortens the decay of the highs and leaves the lows.
TEST (ReverbDecay, DecayTimeFollowsSizeAndDamping)
{
    struct Case
    {
        float size, damping;
        double lowHz, highHz; // a band to measure in
        double tolerance;     // relative
    };

    const Case cases[] = {
        { 0.0f, 0.0f, 20.0, 20000.0, 0.03 },
        { 0.5f, 0.0f, 20.0, 20000.0, 0.03 },
        { 1.0f, 0.0f, 20.0, 20000.0, 0.03 },
        { 0.5f, 0.5f, 150.0, 250.0, 0.15 },
        { 0.5f, 0.5f, 3600.0, 4400.0, 0.15 },
        { 0.8f, 0.8f, 150.0, 250.0, 0.15 },
        { 0.8f, 0.8f, 3600.0, 4400.0, 0.15 },
    };

    double previous = 0.0;
    for (const auto& c : cases)
    {
        auto s = wetSettings();
        s.size = c.size;
        s.damping = c.damping;

        const auto expected = expectedRt60 (c.size, c.damping, std::sqrt (c.lowHz * c.highHz));
        const auto ir = impulseResponse (s, std::max (1.0, 1.6 * expected));
        const auto broadband = c.lowHz <= 20.0 && c.highHz >= 20000.0;
        const auto measured = broadband ? rt60 (ir.left, ir.right)
                                        : rt60 (bandLimited (ir.left, c.lowHz, c.highHz), bandLimited (ir.right, c.lowHz, c.highHz));

        EXPECT_NEAR (measured, expected, c.tolerance * expected)
            << "size " << c.size << ", damping " << c.damping << ", band " << c.lowHz << ".." << c.highHz;

        if (broadband)
        {
            EXPECT_GT (measured, previous) << "size " << c.size;
            previous = measured;
        }
    }
}

// Even at size 1 and after a loud, long input the tail decays, never grows,
// and ends in clean zeros.
TEST (ReverbDecay, LargestSizeDecaysToCleanZeros)
{
    auto s = wetSettings();
    s.size = 1.0f;
    s.damping = 0.0f;
    auto reverb = makeReverb (s);

    uint32_t seed = 99u;
    const auto noise = [&seed] (int) {
        seed = seed * 1664525u + 1013904223u;
        return 4.0f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    };
    run (*reverb, (int) rate, noise, noise);

    // Amplitudes fall 60 dB in 4.6 s: after 75 s even the loudest has passed
    // the smallest normal float.
    const auto tail = run (*reverb, (int) (75.0 * rate), silence(), silence());
    const auto window = (size_t) (0.5 * rate);
    double last = std::numeric_limits<double>::max();
    for (size_t from = 0; from + window <= tail.left.size(); from += window)
    {
        const auto e = energy (tail.left, from, from + window) + energy (tail.right, from, from + window);
        EXPECT_LE (e, last) << from;
        last = e;
    }

    for (size_t i = 0; i < tail.left.size(); ++i)
    {
        ASSERT_TRUE (isCleanSample (tail.left[i])) << i;
        ASSERT_TRUE (isCleanSample (tail.right[i])) << i;
    }
    EXPECT_EQ (tail.left.back(), 0.0f);
    EXPECT_EQ (tail.right.back(), 0.0f);
}

//==============================================================================
// Width scales the side part of the wet signal and leaves the mid part alone:
// at width 0 both outputs are the same.
TEST (ReverbImage, WidthScalesTheSidePart)
{
    auto s = wetSettings();
    const auto full = impulseResponse (s, 0.5);

    for (const float width : { 0.0f, 0.3f, 0.75f })
    {
        s.width = width;
        const auto ir = impulseResponse (s, 0.5);

        double sideError = 0.0, sideEnergy = 0.0;
        for (size_t i = 0; i < ir.left.size(); ++i)
        {
            const auto side = (double) ir.left[i] - ir.right[i];
            const auto fullSide = (double) full.left[i] - full.right[i];
            sideError += (side - width * fullSide) * (side - width * fullSide);
            sideEnergy += fullSide * fullSide;

            ASSERT_NEAR ((double) ir.left[i] + ir.right[i], (double) full.left[i] + full.right[i], 1.0e-6) << i;

            if (width == 0.0f)
            {
                ASSERT_EQ (ir.left[i], ir.right[i]) << i;
            }
        }

        EXPECT_GT (sideEnergy, 0.1 * energy (full.left));
        EXPECT_LT (sideError, 1.0e-10 * sideEnergy) << width;
    }
}

// "Legacy Mono" feeds both comb banks the same sum, so a left-only and a
// right-only input sound alike; "Stereo" keeps a side mostly on its own bank
// (0.32 of it against 0.08 on the other).
TEST (ReverbImage, InputModeRoutesTheSides)
{
    for (const int mode : { 0, 1 })
    {
        auto s = wetSettings();
        s.inputMode = mode;

        auto reverb = makeReverb (s);
        const auto fromLeft = run (*reverb, 24000, impulse(), silence());
        reverb->reset();
        const auto fromRight = run (*reverb, 24000, silence(), impulse());

        if (mode == 0)
        {
            for (size_t i = 0; i < fromLeft.left.size(); ++i)
            {
                ASSERT_EQ (fromLeft.left[i], fromRight.left[i]) << i;
                ASSERT_EQ (fromLeft.right[i], fromRight.right[i]) << i;
            }
        }
        else
        {
            // Width 1: each output is its own bank. The bank on the far side
            // gets a quarter of the near side's feed.
            EXPECT_NEAR (energy (fromRight.right) / energy (fromLeft.right), 16.0, 0.01);
            EXPECT_NEAR (energy (fromLeft.left) / energy (fromRight.left), 16.0, 0.01);
        }
    }
}

//==============================================================================
// The wet signal starts one shortest comb after the pre-delay: free times held
// to 0..180 ms, synced times as note lengths at the host tempo up to 750 ms.
TEST (ReverbPreDelay, DelaysTheWetOnsetFreeAndSynced)
{
    struct Case
    {
        const char* name;
        float ms;
        bool sync;
        float beats;
        double tempo;
        int expectedSamples;
    };

    const Case cases[] = {
        { "none: the current sample", 0.0f, false, 0.03125f, 120.0, 0 },
        { "free default", 12.0f, false, 0.03125f, 120.0, 576 },
        { "free limit", 180.0f, false, 0.03125f, 120.0, 8640 },
        { "free beyond the limit", 400.0f, false, 0.03125f, 120.0, 8640 },
        { "free fraction of a sample", 10.01f, false, 0.03125f, 120.0, 480 },
        { "synced 1/16 at 120 bpm", 5.0f, true, 0.25f, 120.0, 6000 },
        { "synced 1/128 at 120 bpm", 5.0f, true, 0.03125f, 120.0, 750 },
        { "synced 1/16 at 20 bpm: 750 ms", 5.0f, true, 0.25f, 20.0, 36000 },
        { "synced, beats and tempo beyond range", 5.0f, true, 1.0f, 10.0, 36000 },
    };

    for (const auto& c : cases)
    {
        auto s = wetSettings();
        s.preDelayMs = c.ms;
        s.preDelaySync = c.sync;
        s.preDelayBeats = c.beats;
        s.tempoBpm = c.tempo;
        auto reverb = makeReverb (s);

        const auto out = run (*reverb, c.expectedSamples + firstCombSamples + 100, impulse(), impulse());
        EXPECT_EQ (firstNonZero (out.left), c.expectedSamples + firstCombSamples) << c.name;
    }

    // A synced pre-delay follows the host tempo from one configure to the next.
    auto s = wetSettings();
    s.preDelaySync = true;
    s.preDelayBeats = 0.125f;
    s.tempoBpm = 120.0;
    auto reverb = makeReverb (s);
    s.tempoBpm = 75.0; // 100 ms
    reverb->configure (s);
    run (*reverb, 4800, silence(), silence()); // the 50 ms glide
    const auto out = run (*reverb, 4800 + firstCombSamples + 100, impulse(), impulse());
    EXPECT_EQ (firstNonZero (out.left), 4800 + firstCombSamples);
}

//==============================================================================
// Mix 0 and a switched-off reverb pass the input; switching the legacy reverb
// back on starts from a clean network.
TEST (ReverbMix, MixAndSwitch)
{
    auto s = wetSettings();
    s.mix = 0.0f;
    auto reverb = makeReverb (s);
    const auto tone = [] (int i) { return (float) (0.4 * std::sin (0.05 * i)); };

    const auto dry = run (*reverb, 10000, tone, tone);
    for (size_t i = 0; i < dry.left.size(); ++i)
        ASSERT_EQ (dry.left[i], tone ((int) i));

    s.mix = 1.0f;
    s.enabled = false;
    reverb->configure (s);
    const auto off = run (*reverb, 1000, tone, tone);
    for (size_t i = 0; i < off.left.size(); ++i)
        ASSERT_EQ (off.right[i], tone ((int) i));

    s.enabled = true;
    reverb->configure (s);
    const auto on = run (*reverb, 20000, silence(), silence());
    EXPECT_EQ (energy (on.left) + energy (on.right), 0.0);

    // Half wet: the dry half is the input.
    s.mix = 0.5f;
    reverb = makeReverb (s);
    const auto half = run (*reverb, 100, impulse(), impulse());
    EXPECT_FLOAT_EQ (half.left[0], 0.5f);
}

// Settings that are not finite take their defaults; others are held to their
// ranges; broken input counts as silence.
TEST (ReverbSafety, BrokenSettingsAndInputStayClean)
{
    ReverbSettings s;
    s.enabled = true;
    s.size = notANumber;
    s.damping = inf;
    s.width = -3.0f;
    s.preDelayMs = notANumber;
    s.mix = 7.0f;
    s.preDelayBeats = -inf;
    s.tempoBpm = std::numeric_limits<double>::infinity();
    s.inputMode = -4;

    Reverb reverb;
    reverb.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (reverb.getSampleRate(), 48000.0);
    reverb.configure (s);

    const auto& stored = reverb.getSettings();
    EXPECT_EQ (stored.size, 0.58f);
    EXPECT_EQ (stored.damping, 0.42f);
    EXPECT_EQ (stored.width, 0.0f);
    EXPECT_EQ (stored.preDelayMs, 12.0f);
    EXPECT_EQ (stored.mix, 1.0f);
    EXPECT_EQ (stored.preDelayBeats, 0.03125f);
    EXPECT_EQ (stored.tempoBpm, 120.0);
    EXPECT_EQ (stored.inputMode, 0);

    const float broken[] = { notANumber, inf, -inf, 1.0e-42f, 3.0e38f };
    for (int i = 0; i < 20000; ++i)
    {
        auto l = broken[i % 5];
        auto r = broken[(i + 3) % 5];
        reverb.process (l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
    }

    // An unprepared reverb passes the signal.
    Reverb unprepared;
    unprepared.configure (s);
    float l = 0.25f, r = -0.5f;
    unprepared.process (l, r);
    EXPECT_EQ (l, 0.25f);
    EXPECT_EQ (r, -0.5f);

    // Short pre-delay lines for a private user hold a longer pre-delay to what they cover.
    Reverb compact;
    compact.prepare (rate, 0.0);
    EXPECT_EQ (compact.getPreDelayLength(), 8);
    auto w = wetSettings();
    w.preDelayMs = 100.0f;
    compact.configure (w);
    compact.reset();
    const auto out = run (compact, 2000, impulse(), impulse());
    EXPECT_EQ (firstNonZero (out.left), 7 + firstCombSamples);
}

TEST (ReverbSafety, AudioThreadCallsDoNotAllocate)
{
    auto s = wetSettings();
    auto reverb = makeReverb (s);

    orvel::test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        s.preDelaySync = block % 2 == 0;
        s.tempoBpm = 100.0 + block;
        s.size = 0.1f * (float) block;
        s.enabled = block != 5;
        s.inputMode = block % 2;
        reverb->configure (s);

        for (int i = 0; i < 256; ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
            reverb->process (l, r);
        }
    }
    reverb->reset();
    EXPECT_EQ (counter.count(), 0);
}

//==============================================================================
// After a hand-over the old rack rings out on silence with its old settings:
// the tail is exactly what it would have been without the hand-over, and the
// new active rack starts clean. Legacy chain and slot alike.
TEST (ReverbInRack, TailRingsOutAfterARackHandOver)
{
    for (const bool slots : { false, true })
    {
        orvel::FxRackSettings old;
        old.slotsMode = slots;
        auto reverbSettings = wetSettings();
        reverbSettings.size = 0.9f;
        reverbSettings.mix = 0.4f;
        reverbSettings.preDelaySync = true;
        reverbSettings.preDelayBeats = 0.0625f;
        reverbSettings.tempoBpm = 140.0;

        if (slots)
        {
            old.slots[5].type = fx::reverbType;
            old.slots[5].mix = 0.4f;
            old.slots[5].reverb = reverbSettings;
            old.slots[5].reverb.enabled = false; // the slot switches it on
        }
        else
        {
            old.reverb = reverbSettings;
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

        const auto chord = [] (int i) {
            return i < 9600 ? (float) (0.2 * (std::sin (0.03 * i) + std::sin (0.047 * i))) : 0.0f;
        };

        for (int i = 0; i < 9600; ++i)
        {
            auto l = chord (i), r = 0.5f * chord (i + 11);
            active->process (l, r);
            auto l2 = chord (i), r2 = 0.5f * chord (i + 11);
            reference->process (l2, r2);
        }

        // The engine's swap: the spare rack becomes active and is reset; the
        // old one is configured with the old settings and fed silence.
        spare->reset();
        orvel::FxRackSettings next;
        next.slotsMode = slots;
        spare->configure (next);
        active->configureAsTail (old);

        const auto window = (int) (0.25 * rate);
        std::vector<double> windows;
        double e = 0.0;
        for (int i = 1; i <= (int) (3.0 * rate); ++i)
        {
            float l = 0.0f, r = 0.0f;
            active->process (l, r);
            float rl = 0.0f, rr = 0.0f;
            reference->process (rl, rr);
            ASSERT_EQ (l, rl) << i;
            ASSERT_EQ (r, rr) << i;
            e += (double) l * l + (double) r * r;

            float nl = 0.0f, nr = 0.0f;
            spare->process (nl, nr);
            ASSERT_EQ (nl, 0.0f);
            ASSERT_EQ (nr, 0.0f);

            if (i % window == 0)
            {
                windows.push_back (e);
                e = 0.0;
            }
        }

        // The tail is there and dies away at the reverb's own pace: size 0.9
        // loses about 60 dB in 2.6 s, some 5.7 dB per quarter second.
        ASSERT_GT (windows.front(), 1.0e-3) << slots;
        const auto dbPerWindow = 10.0 * std::log10 (windows[2] / windows[10]) / 8.0;
        EXPECT_NEAR (dbPerWindow, 60.0 / (expectedRt60 (0.9, 0.42, 200.0) / 0.25), 2.0) << slots;
    }
}
