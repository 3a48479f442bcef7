#include "fx/ExtendedFx.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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

ExtendedFxSettings settingsOf (int32_t type, int mode, std::initializer_list<float> params)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (type)];
    s.mode = mode;
    size_t k = 0;
    for (const auto p : params)
        s.params[k++] = p;
    return s;
}

std::unique_ptr<ExtendedFx> makeFrame (int32_t type, const ExtendedFxSettings& settings, double sampleRate = rate)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRate);
    frame->configure (type, settings);
    frame->reset();
    return frame;
}

float dbOf (double gain)
{
    return (float) (20.0 * std::log10 (gain));
}

// Runs a mono source (the same on both channels) and returns the left output.
std::vector<float> run (ExtendedFx& frame, const std::function<float (int)>& source, int samples, int offset = 0)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        float l = source (offset + i), r = l;
        frame.process (l, r);
        out[(size_t) i] = l;
    }
    return out;
}

std::function<float (int)> sine (double hz, double amplitude)
{
    return [hz, amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * hz * (double) i / rate)); };
}

std::function<float (int)> constant (float value)
{
    return [value] (int) { return value; };
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

// The level change (dB) of a steady sine over the last 0.2 s of `seconds`.
float settledGainDb (ExtendedFx& frame, double hz, double amplitude, double seconds)
{
    const auto samples = (int) (seconds * rate);
    const auto source = sine (hz, amplitude);
    const auto out = run (frame, source, samples);
    std::vector<float> in ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        in[(size_t) i] = source (i);
    const auto from = (size_t) samples - (size_t) (0.2 * rate);
    return dbOf (rmsOf (out, from, (size_t) samples) / rmsOf (in, from, (size_t) samples));
}

std::vector<float> noise (int samples, float amplitude, uint32_t seed = 4321u)
{
    std::vector<float> x ((size_t) samples);
    for (auto& v : x)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = amplitude * ((float) (seed & 0xFFFFFFu) / 8388608.0f - 1.0f);
    }
    return x;
}

bool isClean (float x)
{
    return std::isfinite (x) && std::abs (x) <= 32.0f && (x == 0.0f || std::isnormal (x));
}

// The Catmull-Rom curve's largest magnitude at the quarter points of each
// segment: the limiter's own inter-sample estimate, applied to its output.
float interSamplePeak (const std::vector<float>& y, size_t from)
{
    float peak = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i + 2 < y.size(); ++i)
        for (const auto t : { 0.25f, 0.5f, 0.75f })
            peak = std::max (peak, std::abs (fx::ExtendedFxState::catmullRom (y[i - 1], y[i], y[i + 1], y[i + 2], t)));
    return peak;
}

constexpr int peakMode = 0, rmsMode = 1, peakAutoMode = 2, rmsAutoMode = 3;
constexpr int gateMode = 0, expanderMode = 1, multibandMode = 2, dynamicEqMode = 3, transientMode = 4;
} // namespace

//==============================================================================
// Compressor Extended

// The static curve on a steady 1 kHz sine, in every detector mode: a peak
// detector reads the sine's peak, an RMS detector 3 dB less; the knee bends
// the curve over KNEE dB around the threshold. The meter shows the reduction
// and the output moves by MAKEUP - reduction.
TEST (ExtCompressorExtended, StaticCurveInEveryDetectorMode)
{
    struct Case
    {
        const char* name;
        int mode;
        float peakDb, ratio, knee, makeup;
        float expectedReduction;
    };

    const Case cases[] = {
        { "peak, 14 dB over, 4:1", peakMode, -6.0f, 4.0f, 0.0f, 0.0f, 10.5f },
        { "RMS reads 3 dB less", rmsMode, -6.0f, 4.0f, 0.0f, 0.0f, 0.75f * (14.0f - 3.0103f) },
        { "peak auto release", peakAutoMode, -6.0f, 4.0f, 0.0f, 0.0f, 10.5f },
        { "ratio 1 never reduces", peakMode, -6.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { "knee 6: 1.5 dB over", peakMode, -18.5f, 4.0f, 6.0f, 0.0f, 0.75f * 20.25f / 12.0f },
        { "knee 6: 3 dB over", peakMode, -17.0f, 4.0f, 6.0f, 0.0f, 0.75f * 3.0f },
        { "knee 6: 2 dB under", peakMode, -22.0f, 4.0f, 6.0f, 0.0f, 0.75f / 12.0f },
        { "below the knee", peakMode, -30.0f, 4.0f, 6.0f, 0.0f, 0.0f },
        { "makeup", peakMode, -10.0f, 2.0f, 0.0f, 6.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool rms = c.mode == rmsMode || c.mode == rmsAutoMode;
        // Peak: instant attack and a slow release hold the crest; RMS: a 200 ms mean.
        const auto attack = rms ? 200.0f : 0.1f;
        const auto release = rms ? 200.0f : 2000.0f;
        auto frame = makeFrame (fx::compressorExtendedType,
                                settingsOf (fx::compressorExtendedType, c.mode, { -20.0f, c.ratio, attack, release, c.knee, c.makeup, 20.0f }));

        const auto gain = settledGainDb (*frame, 1000.0, std::pow (10.0, c.peakDb / 20.0), 3.0);
        EXPECT_NEAR (frame->getGainReductionDb(), c.expectedReduction, 0.03f);
        EXPECT_NEAR (gain, c.makeup - c.expectedReduction, 0.05f);
    }
}

// The detector high-pass keeps low frequencies out of the side chain: a loud
// 50 Hz tone is not compressed with DETECTOR HP at 2 kHz but is at 20 Hz,
// while a 5 kHz tone is compressed either way.
TEST (ExtCompressorExtended, DetectorHighPassIgnoresTheLows)
{
    struct Case
    {
        const char* name;
        double hz;
        float detectorHp;
        float minimumReduction, maximumReduction;
    };

    const Case cases[] = {
        { "50 Hz, HP 2 kHz", 50.0, 2000.0f, 0.0f, 0.01f },
        { "50 Hz, HP 20 Hz", 50.0, 20.0f, 9.5f, 11.0f },
        { "5 kHz, HP 2 kHz", 5000.0, 2000.0f, 8.5f, 11.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frame = makeFrame (fx::compressorExtendedType,
                                settingsOf (fx::compressorExtendedType, peakMode, { -20.0f, 4.0f, 0.1f, 2000.0f, 0.0f, 0.0f, c.detectorHp }));
        settledGainDb (*frame, c.hz, 0.5, 2.0);
        EXPECT_GE (frame->getGainReductionDb(), c.minimumReduction);
        EXPECT_LE (frame->getGainReductionDb(), c.maximumReduction);
    }
}

// Auto release stretches RELEASE by the level that follows a burst: a loud
// tail (level follower near 0.5) releases slower than the plain mode, a quiet
// tail faster. Checked in both detector families.
TEST (ExtCompressorExtended, AutoReleaseFollowsTheProgrammeLevel)
{
    struct Case
    {
        const char* name;
        float threshold, release, tailAmplitude;
        double afterSeconds;
        bool slower;
    };

    const Case cases[] = {
        { "loud tail", -6.0f, 120.0f, 0.45f, 0.15, true },
        { "quiet tail", -40.0f, 1000.0f, 0.001f, 2.0, false },
    };

    for (const auto& c : cases)
    {
        for (const auto& modes : { std::pair<int, int> { peakMode, peakAutoMode }, std::pair<int, int> { rmsMode, rmsAutoMode } })
        {
            SCOPED_TRACE (std::string (c.name) + (modes.first == peakMode ? " peak" : " RMS"));
            const auto burst = (int) (0.3 * rate);
            const auto source = [&c, burst] (int i) {
                return (float) ((i < burst ? 4.0 : (double) c.tailAmplitude) * std::sin (twoPi * 1000.0 * (double) i / rate));
            };

            float reduction[2] {};
            for (int k = 0; k < 2; ++k)
            {
                const auto mode = k == 0 ? modes.first : modes.second;
                auto frame = makeFrame (fx::compressorExtendedType,
                                        settingsOf (fx::compressorExtendedType, mode, { c.threshold, 4.0f, 0.1f, c.release, 0.0f, 0.0f, 20.0f }));
                run (*frame, source, burst + (int) (c.afterSeconds * rate));
                reduction[k] = frame->getGainReductionDb();
            }

            if (c.slower)
                EXPECT_GT (reduction[1], reduction[0] + 1.0f);
            else
                EXPECT_LT (reduction[1], reduction[0] - 3.0f);
        }
    }
}

//==============================================================================
// Dynamics Tools

// Settled gains on a constant input, where every detector reads the level
// exactly. The gate falls 10 dB per dB under the threshold and the expander
// RATIO - 1, both at most 90 dB; the multiband compressor acts on the low
// band that carries the constant; the dynamic EQ's mid band carries nothing;
// the transient shaper leaves a steady level alone.
TEST (ExtDynamicsTools, SettledGainsOnASteadyLevel)
{
    struct Case
    {
        const char* name;
        int mode;
        float level, threshold, ratio, makeup;
        float expectedGainDb, expectedReduction;
    };

    const Case cases[] = {
        { "gate 5 dB under", gateMode, 0.1f, -15.0f, 4.0f, 0.0f, -50.0f, 50.0f },
        { "gate 20 dB under: capped at 90", gateMode, 0.1f, 0.0f, 4.0f, 0.0f, -90.0f, 90.0f },
        { "gate open", gateMode, 0.5f, -15.0f, 4.0f, 0.0f, 0.0f, 0.0f },
        { "gate open with makeup", gateMode, 0.5f, -15.0f, 4.0f, 6.0f, 6.0f, 0.0f },
        { "expander 4:1, 5 dB under", expanderMode, 0.1f, -15.0f, 4.0f, 0.0f, -15.0f, 15.0f },
        { "expander capped at 90", expanderMode, 0.1f, -10.0f, 20.0f, 0.0f, -90.0f, 90.0f },
        { "expander above the threshold", expanderMode, 0.5f, -15.0f, 4.0f, 0.0f, 0.0f, 0.0f },
        { "multiband 10 dB over, 4:1", multibandMode, 0.1f, -30.0f, 4.0f, 0.0f, -7.5f, 7.5f },
        { "dynamic EQ: no mid band", dynamicEqMode, 0.1f, -30.0f, 4.0f, 0.0f, 0.0f, 0.0f },
        { "transient shaper: steady", transientMode, 0.1f, -30.0f, 20.0f, -3.0f, -3.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto frame = makeFrame (fx::dynamicsToolsType,
                                settingsOf (fx::dynamicsToolsType, c.mode, { c.threshold, c.ratio, 5.0f, 150.0f, 250.0f, 4000.0f, c.makeup }));
        const auto out = run (*frame, constant (c.level), (int) (3.0 * rate));
        EXPECT_NEAR (dbOf (out.back() / c.level), c.expectedGainDb, 0.01f);
        EXPECT_NEAR (frame->getGainReductionDb(), c.expectedReduction, 0.01f);
    }
}

// A gate on a burst: closed on the quiet lead-in, open within the attack,
// held open while the envelope releases after the burst, closed again once it
// has fallen under the threshold.
TEST (ExtDynamicsTools, GateOpensOnABurstAndClosesAfterTheRelease)
{
    auto frame = makeFrame (fx::dynamicsToolsType,
                            settingsOf (fx::dynamicsToolsType, gateMode, { -24.0f, 4.0f, 5.0f, 150.0f, 250.0f, 4000.0f, 0.0f }));
    const auto ms = [] (double t) { return (int) (t * rate / 1000.0); };
    const auto source = [&ms] (int i) { return i >= ms (500) && i < ms (1000) ? 0.5f : 0.01f; };
    const auto out = run (*frame, source, ms (2500));

    EXPECT_LT (out[(size_t) ms (499)], 0.01f * 1.0e-4f);  // closed: -90 dB
    EXPECT_NEAR (out[(size_t) ms (550)], 0.5f, 1.0e-4f);  // open 50 ms into the burst
    EXPECT_EQ (out[(size_t) ms (1100)], 0.01f);           // still open 100 ms after it
    EXPECT_LT (out[(size_t) ms (2490)], 0.01f * 1.0e-4f); // closed again
    EXPECT_NEAR (frame->getGainReductionDb(), 90.0f, 1.0e-3f);
}

// Multiband below the threshold hands back low + mid + high, which is the
// input; the dynamic EQ turns down a loud 1 kHz tone through its mid band but
// leaves a 50 Hz tone of the same level, whose mid band stays under the
// threshold; a HIGH SPLIT below 1.2 x LOW SPLIT acts as 1.2 x LOW SPLIT.
TEST (ExtDynamicsTools, BandsSumBackAndTheDynamicEqActsOnTheMidBand)
{
    {
        auto frame = makeFrame (fx::dynamicsToolsType,
                                settingsOf (fx::dynamicsToolsType, multibandMode, { -12.0f, 8.0f, 5.0f, 150.0f, 200.0f, 3000.0f, 0.0f }));
        const auto input = noise (24000, 0.2f);
        const auto out = run (*frame, [&input] (int i) { return input[(size_t) i]; }, 24000);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (out[i], input[i], 1.0e-6f) << i;
        EXPECT_EQ (frame->getGainReductionDb(), 0.0f);
    }

    struct Case
    {
        const char* name;
        double hz;
        float minimumCutDb, maximumCutDb;
    };

    for (const auto& c : { Case { "1 kHz", 1000.0, 3.0f, 12.0f }, Case { "50 Hz", 50.0, 0.0f, 1.0e-3f } })
    {
        SCOPED_TRACE (c.name);
        auto frame = makeFrame (fx::dynamicsToolsType,
                                settingsOf (fx::dynamicsToolsType, dynamicEqMode, { -18.0f, 4.0f, 5.0f, 150.0f, 250.0f, 4000.0f, 0.0f }));
        const auto cut = -settledGainDb (*frame, c.hz, 0.5, 1.0);
        EXPECT_GE (cut, c.minimumCutDb);
        EXPECT_LE (cut, c.maximumCutDb);
    }

    const auto input = noise (9600, 0.8f);
    std::vector<float> outputs[2];
    for (const auto highSplit : { 1000.0f, 2400.0f })
    {
        auto frame = makeFrame (fx::dynamicsToolsType,
                                settingsOf (fx::dynamicsToolsType, dynamicEqMode, { -60.0f, 20.0f, 1.0f, 50.0f, 2000.0f, highSplit, 0.0f }));
        outputs[highSplit < 2000.0f ? 0 : 1] = run (*frame, [&input] (int i) { return input[(size_t) i]; }, 9600);
    }
    EXPECT_EQ (outputs[0], outputs[1]);
}

// The transient shaper boosts an onset (quick follower ahead of the level
// follower), leaves the sustain alone and cuts the decay after a step down.
TEST (ExtDynamicsTools, TransientShaperBoostsOnsetsAndCutsDecays)
{
    auto frame = makeFrame (fx::dynamicsToolsType,
                            settingsOf (fx::dynamicsToolsType, transientMode, { -24.0f, 4.0f, 5.0f, 150.0f, 250.0f, 4000.0f, 0.0f }));
    const auto ms = [] (double t) { return (size_t) (t * rate / 1000.0); };
    const auto source = [&ms] (int i) { return (size_t) i >= ms (100) && (size_t) i < ms (600) ? 0.5f : 0.1f; };
    const auto out = run (*frame, source, (int) ms (700));

    float onset = 0.0f;
    for (auto i = ms (100); i < ms (110); ++i)
        onset = std::max (onset, out[i]);
    EXPECT_GT (onset, 1.0f);                             // more than +6 dB
    EXPECT_LT (onset, 0.5f * std::pow (10.0f, 0.9f));    // never more than +18 dB
    EXPECT_NEAR (out[ms (599)], 0.5f, 0.5f * 1.0e-3f);  // the sustain is left alone
    for (auto i = ms (610); i < ms (640); ++i)
        ASSERT_LT (out[i], 0.06f) << i;                  // the decay is cut
}

//==============================================================================
// Lookahead Limiter

// A spike over a quiet tone: the gain drops when the spike enters the 5 ms
// window, so it is already down for the L samples before the spike plays;
// the spike comes out L samples late exactly at the ceiling; the gain then
// recovers with RELEASE (1 / e of the way back after one release time).
TEST (ExtLookaheadLimiter, SpikeIsCaughtAheadAndPlaysAtTheCeiling)
{
    constexpr int spikeAt = 3000;
    constexpr int lookahead = 240;
    const auto drive = std::pow (10.0f, 2.7f / 20.0f);  // CEILING - THRESHOLD = 2.7 dB
    const auto ceiling = std::pow (10.0f, -0.3f / 20.0f);

    auto frame = makeFrame (fx::lookaheadLimiterType, settingsOf (fx::lookaheadLimiterType, 0, { -3.0f, -0.3f, 80.0f }));
    const auto tone = sine (440.0, 0.01);
    const auto source = [&tone] (int i) { return tone (i) + (i == spikeAt ? 1.0f : 0.0f); };
    const auto held = ceiling / (drive * source (spikeAt)); // the gain that puts the spike at the ceiling

    for (int i = 0; i < spikeAt + lookahead + 3840 + 1; ++i)
    {
        float l = source (i), r = l;
        frame->process (l, r);
        const auto reduction = frame->getGainReductionDb();

        ASSERT_LE (std::abs (l), ceiling) << i;
        if (i < spikeAt)
        {
            ASSERT_EQ (reduction, 0.0f) << i;
            ASSERT_NEAR (l, i >= lookahead ? tone (i - lookahead) * drive : 0.0f, 1.0e-6f) << i;
        }
        else if (i <= spikeAt + lookahead)
        {
            ASSERT_NEAR (reduction, -dbOf (held), 1.0e-4f) << i;
            if (i < spikeAt + lookahead)
                ASSERT_NEAR (l, tone (i - lookahead) * drive * held, 1.0e-6f) << i;
            else
                EXPECT_NEAR (l, ceiling, 1.0e-6f);
        }
    }

    // One release time (80 ms) after the spike left the window.
    EXPECT_NEAR (frame->getGainReductionDb(), -dbOf (1.0 - (1.0 - held) * std::exp (-1.0)), 0.02f);
}

// No output sample exceeds the ceiling, whatever the input. In "Inter-sample
// Peak" the curve between the samples stays under it too (by the limiter's
// own 4x cubic estimate), also for a tone at a quarter of the rate whose
// samples miss its crests by 45 degrees; "Sample Peak" lets those overs through.
TEST (ExtLookaheadLimiter, NothingPassesTheCeiling)
{
    const auto loud = noise (48000, 6.0f);
    struct Signal
    {
        const char* name;
        std::function<float (int)> source;
    };

    const Signal signals[] = {
        { "loud noise", [&loud] (int i) { return loud[(size_t) i]; } },
        { "tone at rate / 4, crests between samples", [] (int i) { return (float) (2.0 * std::sin (twoPi * 0.25 * i + 0.25 * M_PI)); } },
        { "bursts", [] (int i) { return (i / 1000) % 3 == 0 ? 8.0f * (float) std::sin (0.3 * i) : 0.05f; } },
    };

    for (const auto& signal : signals)
    {
        for (const int mode : { 0, 1 })
        {
            SCOPED_TRACE (std::string (signal.name) + (mode == 0 ? ", sample peak" : ", inter-sample peak"));
            auto s = settingsOf (fx::lookaheadLimiterType, mode, { -12.0f, -1.0f, 10.0f });
            s.highQuality = mode == 1;
            auto frame = makeFrame (fx::lookaheadLimiterType, s);
            const auto ceiling = std::pow (10.0f, -1.0f / 20.0f);
            const auto out = run (*frame, signal.source, 48000);

            float peak = 0.0f;
            for (const auto y : out)
                peak = std::max (peak, std::abs (y));
            EXPECT_LE (peak, ceiling);
            EXPECT_GT (peak, 0.75f * ceiling); // the quarter-rate tone's samples sit 2 dB under its curve

            const auto between = interSamplePeak (out, 0);
            if (mode == 1)
                EXPECT_LE (between, ceiling * 1.0001f);
            else
                EXPECT_GT (between, ceiling * 1.05f);
        }
    }
}

// The reported latency is ceil(5 ms x rate), and a rack slot holding the
// limiter delays an impulse by exactly that, dry path included; the slot's
// gain-reduction meter shows the limiter's reduction.
TEST (ExtLookaheadLimiter, LatencyThroughTheSlotAndTheRack)
{
    struct Case
    {
        double sampleRate;
        int expected;
        float mix;
    };

    for (const auto& c : { Case { 44100.0, 221, 1.0f }, Case { 48000.0, 240, 0.5f }, Case { 96000.0, 480, 1.0f }, Case { 22050.0, 111, 0.5f } })
    {
        SCOPED_TRACE (c.sampleRate);
        auto frame = makeFrame (fx::lookaheadLimiterType, settingsOf (fx::lookaheadLimiterType, 0, { -3.0f, -0.3f, 80.0f }), c.sampleRate);
        EXPECT_EQ (frame->latencySamples(), c.expected);

        orvel::FxRackSettings s;
        s.slotsMode = true;
        s.slots[0].type = fx::lookaheadLimiterType;
        s.slots[0].mix = c.mix;
        auto rack = std::make_unique<orvel::FxRack>();
        rack->prepare (c.sampleRate, s);
        rack->configure (s);
        rack->reset();
        EXPECT_EQ (rack->latencySamples(), c.expected);

        // A quiet impulse stays under the threshold: driven by 2.7 dB, not limited.
        const auto drive = std::pow (10.0f, 2.7f / 20.0f);
        for (int i = 0; i < 3 * c.expected; ++i)
        {
            float l = i == 0 ? 0.01f : 0.0f, r = l;
            rack->process (l, r);
            const auto expected = i == c.expected ? 0.01f * ((1.0f - c.mix) + c.mix * drive) : 0.0f;
            ASSERT_NEAR (l, expected, 1.0e-7f) << i;
            ASSERT_EQ (l, r);
        }

        // Full scale, driven 2.7 dB into a -0.3 dB ceiling: 3 dB of reduction on the meter.
        rack->beginBlock();
        for (int i = 0; i < 4 * c.expected; ++i)
        {
            float l = 1.0f, r = 1.0f;
            rack->process (l, r);
        }
        rack->updateMeters (4 * c.expected);
        EXPECT_NEAR (rack->readMeters().entries[0][2], 3.0f, 1.0e-3f);
    }
}

//==============================================================================
// Every mode of the three types at the ends of its ranges, pushed further by
// modulation, with loud noise and silence: clean samples, no allocation, and
// the limiter's output never above its ceiling.
TEST (ExtDynamics, ExtremeSettingsStayClean)
{
    struct Case
    {
        int32_t type;
        int modes;
    };

    const auto loud = noise (24000, 40.0f, 5u);
    for (const auto& c : { Case { fx::dynamicsToolsType, 5 }, Case { fx::compressorExtendedType, 4 }, Case { fx::lookaheadLimiterType, 2 } })
    {
        const auto& d = orvel::getExtendedFxDescriptor (c.type);
        for (int mode = 0; mode < c.modes; ++mode)
        {
            for (const bool atMaximum : { false, true })
            {
                SCOPED_TRACE (std::string (d.displayName) + " mode " + std::to_string (mode) + (atMaximum ? " max" : " min"));
                auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (c.type)];
                s.mode = mode;
                for (int k = 0; k < d.parameterCount; ++k)
                    s.params[(size_t) k] = atMaximum ? d.parameters[(size_t) k].maximum : d.parameters[(size_t) k].minimum;
                auto frame = makeFrame (c.type, s);
                frame->modulation.fill (atMaximum ? 1.5f : -1.5f);

                orvel::test::AllocationCounter counter;
                for (int i = 0; i < 48000; ++i)
                {
                    float l = i < 24000 ? loud[(size_t) i] : 0.0f, r = -l;
                    frame->process (l, r);
                    ASSERT_TRUE (isClean (l) && isClean (r)) << i;
                    ASSERT_TRUE (std::isfinite (frame->getGainReductionDb()) && frame->getGainReductionDb() >= 0.0f) << i;
                    if (c.type == fx::lookaheadLimiterType)
                    {
                        ASSERT_LE (std::abs (l), std::pow (10.0f, frame->getState().param (1) / 20.0f) * 1.0001f) << i;
                    }
                }
                EXPECT_EQ (counter.count(), 0);
            }
        }
    }
}
