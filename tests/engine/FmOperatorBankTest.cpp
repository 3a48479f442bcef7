#include "engine/FmOperatorBank.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A sample's bits, so that equal NaNs compare equal and signed zeros differ.
uint32_t bits (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

using orvel::FmOperatorBank;
using orvel::FmSettings;

constexpr double rate = 48000.0;
// 187.5 Hz is bin 256 of a 65536-point FFT at 48 kHz: every integer ratio lands
// on a whole bin, so a pure sine shows in exactly one bin.
constexpr double carrierHz = 187.5;
constexpr int order = 16;
constexpr int fftSize = 1 << order;
constexpr size_t carrierBin = 256;
// Distinct ratios for A, B, C and D, so each operator has its own bin.
constexpr std::array<float, 4> ratios { 1.0f, 2.0f, 3.0f, 5.0f };

// Every envelope jumps to a held level of 1, so levels are the only gains.
FmSettings flatSettings (int algorithm, float index, std::array<float, 4> levels, float feedback = 0.0f)
{
    FmSettings s;
    s.algorithm = algorithm;
    s.index = index;
    s.feedback = feedback;
    for (size_t i = 0; i < 4; ++i)
        s.operators[i] = { ratios[i], levels[i], 0.001f, 0.001f, 1.0f, 0.25f };
    return s;
}

FmOperatorBank started (const FmSettings& settings)
{
    FmOperatorBank fm;
    fm.prepare (rate);
    fm.applySettings (settings);
    fm.noteOn();
    return fm;
}

std::vector<float> render (FmOperatorBank& fm, int count, double frequency = carrierHz)
{
    std::vector<float> out ((size_t) count);
    for (auto& v : out)
        v = fm.render (frequency, 0.0, 0.0f, 0.0f);
    return out;
}

// Sine amplitudes per bin of a steady stretch (after the DC blocker settles).
std::vector<float> amplitudes (FmOperatorBank& fm)
{
    render (fm, 24000);
    const auto signal = render (fm, fftSize);
    std::vector<float> data ((size_t) (2 * fftSize), 0.0f);
    std::copy (signal.begin(), signal.end(), data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    data.resize ((size_t) (fftSize / 2));
    for (auto& v : data)
        v /= (float) fftSize * 0.5f;
    return data;
}

size_t binOf (size_t op)
{
    return carrierBin * (size_t) ratios[op];
}

// Carriers (reaching the output, with their output scale) and direct
// modulation edges (modulator -> target) of each algorithm; A-D are 0-3.
struct Routing
{
    std::array<float, 4> carrierScale;
    std::vector<std::pair<int, int>> edges;
};

const std::array<Routing, 6>& routings()
{
    constexpr float h = 0.70710677f;
    static const std::array<Routing, 6> table { {
        { { 1.0f, 0.0f, 0.0f, 0.0f }, { { 1, 0 }, { 2, 1 }, { 3, 2 } } },             // Serial D>C>B>A
        { { 1.0f, 0.0f, 0.0f, 0.0f }, { { 1, 0 }, { 2, 0 }, { 3, 0 } } },             // D+B+C > A
        { { h, 0.0f, h, 0.0f }, { { 1, 0 }, { 3, 2 } } },                             // D>C / B>A
        { { 1.0f, 0.0f, 0.0f, 0.0f }, { { 1, 0 }, { 2, 0 }, { 3, 2 } } },             // D>C+B > A
        { { 1.0f, 0.0f, 0.0f, 0.0f }, { { 1, 0 }, { 2, 1 }, { 3, 1 } } },             // D+C>B>A
        { { 0.5f, 0.5f, 0.5f, 0.5f }, {} },                                           // Four Carriers
    } };
    return table;
}

TEST (FmOperatorBank, AtIndexZeroOnlyCarriersSoundAsPureSinesAtTheirRatios)
{
    for (int algorithm = 0; algorithm < 6; ++algorithm)
    {
        auto fm = started (flatSettings (algorithm, 0.0f, { 1.0f, 1.0f, 1.0f, 1.0f }));
        const auto a = amplitudes (fm);
        const auto& routing = routings()[(size_t) algorithm];
        for (size_t op = 0; op < 4; ++op)
            EXPECT_NEAR (a[binOf (op)], routing.carrierScale[op], 0.003) << "algorithm " << algorithm << " operator " << op;

        float elsewhere = 0.0f;
        for (size_t bin = 1; bin < a.size(); ++bin)
            if (bin != binOf (0) && bin != binOf (1) && bin != binOf (2) && bin != binOf (3))
                elsewhere = std::max (elsewhere, a[bin]);
        EXPECT_LT (elsewhere, 1e-4f) << "algorithm " << algorithm;
    }
}

TEST (FmOperatorBank, EachAlgorithmRoutesExactlyItsOwnModulationPaths)
{
    // For every set of playing operators, an operator changes the output exactly
    // when it is a carrier or reaches a carrier through playing operators along
    // the algorithm's modulation edges. Over all sets this pins down every edge.
    for (int algorithm = 0; algorithm < 6; ++algorithm)
    {
        const auto& routing = routings()[(size_t) algorithm];
        for (int set = 1; set < 16; ++set)
        {
            const auto playingIn = [&] (int s, int op) { return (s & (1 << op)) != 0; };
            const auto levelsOf = [&] (int s)
            {
                std::array<float, 4> levels {};
                for (int op = 0; op < 4; ++op)
                    levels[(size_t) op] = playingIn (s, op) ? 1.0f : 0.0f;
                return levels;
            };

            // Operators that reach the output within the set, growing from the carriers.
            int reaching = 0;
            for (int op = 0; op < 4; ++op)
                if (playingIn (set, op) && routing.carrierScale[(size_t) op] > 0.0f)
                    reaching |= 1 << op;
            for (int pass = 0; pass < 4; ++pass)
                for (const auto& [from, to] : routing.edges)
                    if (playingIn (set, from) && playingIn (reaching, to))
                        reaching |= 1 << from;

            auto all = started (flatSettings (algorithm, 1.0f, levelsOf (set)));
            const auto withAll = render (all, 4000);
            for (int op = 0; op < 4; ++op)
            {
                if (! playingIn (set, op))
                    continue;
                auto without = started (flatSettings (algorithm, 1.0f, levelsOf (set & ~(1 << op))));
                const auto withoutOp = render (without, 4000);
                float difference = 0.0f;
                for (size_t i = 0; i < withAll.size(); ++i)
                    difference = std::max (difference, std::abs (withAll[i] - withoutOp[i]));

                const std::string what = "algorithm " + std::to_string (algorithm) + ", set " + std::to_string (set) + ", operator " + "ABCD"[op];
                if (playingIn (reaching, op))
                    EXPECT_GT (difference, 0.01f) << what;
                else
                    EXPECT_EQ (difference, 0.0f) << what;
            }
        }
    }
}

TEST (FmOperatorBank, FeedbackBendsOperatorDOnly)
{
    for (float feedback : { 0.0f, 0.9f })
    {
        auto fm = started (flatSettings (5, 1.0f, { 0.0f, 0.0f, 0.0f, 1.0f }, feedback));
        const auto a = amplitudes (fm);
        const float harmonic2 = a[2 * binOf (3)];
        if (feedback == 0.0f)
            EXPECT_LT (harmonic2, 1e-4f);
        else
            EXPECT_GT (harmonic2, 0.05f);
    }
}

TEST (FmOperatorBank, EachOperatorFollowsItsOwnEnvelope)
{
    // Four Carriers, A with a slow ADSR, B with a short pluck.
    FmSettings s = flatSettings (5, 0.0f, { 1.0f, 1.0f, 0.0f, 0.0f });
    s.operators[0] = { 1.0f, 1.0f, 0.1f, 0.1f, 0.5f, 0.2f };
    s.operators[1] = { 2.0f, 1.0f, 0.001f, 0.05f, 0.0f, 0.2f };
    auto fm = started (s);

    // Amplitude of one operator's sine in a 1024-sample window (A at bin 4, B at bin 8).
    const auto windowAmplitude = [&] (const std::vector<float>& signal, size_t start, size_t bin)
    {
        std::vector<float> data (2048, 0.0f);
        std::copy (signal.begin() + (long) start, signal.begin() + (long) start + 1024, data.begin());
        juce::dsp::FFT (10).performFrequencyOnlyForwardTransform (data.data());
        return data[bin] / 512.0f;
    };

    auto held = render (fm, 24000); // 0.5 s
    fm.releaseEnvelopes();
    const auto released = render (fm, 24000);
    held.insert (held.end(), released.begin(), released.end());

    // Operator level x envelope x the 0.5 of four carriers; a window's reading
    // is the mean over its 21 ms.
    struct Point
    {
        double seconds;
        float a, b;
    };
    const Point points[] = {
        { 0.05, 0.25f, 0.02f },    // A halfway up its attack; B all but gone
        { 0.07, 0.35f, 0.0f },
        { 0.10, 0.48f, 0.0f },     // A at its peak
        { 0.30, 0.25f, 0.0f },     // A sustaining at 0.5
        { 0.60, 0.125f, 0.0f },    // A halfway through its release
        { 0.80, 0.0f, 0.0f },      // silent
    };
    for (const auto& p : points)
    {
        const auto centre = (size_t) (p.seconds * rate) - 512;
        EXPECT_NEAR (windowAmplitude (held, centre, 4), p.a, 0.03f) << p.seconds;
        EXPECT_NEAR (windowAmplitude (held, centre, 8), p.b, 0.02f) << p.seconds;
    }
    // B's pluck: from 1 down to 0 over 50 ms, about 0.8 on average over the first window.
    EXPECT_NEAR (windowAmplitude (held, 0, 8), 0.5f * 0.8f, 0.05f);
}

TEST (FmOperatorBank, OperatorsNearNyquistFadeAndReceiveNoModulation)
{
    // 20 kHz at 44.1 kHz: above 0.42 of the rate the operator is not modulated;
    // between 0.42 and 0.48 its output fades, here to (21168 - 20000) / 2646.
    // B at ratio 1 too: at full index it would modulate A heavily if allowed.
    FmSettings s = flatSettings (0, 1.0f, { 1.0f, 1.0f, 0.0f, 0.0f });
    s.operators[1].ratio = 1.0f;
    FmOperatorBank fm;
    fm.prepare (44100.0);
    fm.applySettings (s);
    fm.noteOn();
    render (fm, 4410, 20000.0);
    const auto out = render (fm, 44100, 20000.0);
    double sum = 0.0;
    for (float v : out)
        sum += (double) v * v;
    const double amplitude = std::sqrt (2.0 * sum / (double) out.size());
    EXPECT_NEAR (amplitude, (21168.0 - 20000.0) / 2646.0, 0.01);
}

TEST (FmOperatorBank, LevelChangesGlideWithoutAClick)
{
    auto fm = started (flatSettings (5, 0.0f, { 1.0f, 0.0f, 0.0f, 0.0f }));
    auto out = render (fm, 4800);
    fm.applySettings (flatSettings (5, 0.0f, { 0.0f, 0.0f, 0.0f, 0.0f }));
    const auto after = render (fm, 48000);
    out.insert (out.end(), after.begin(), after.end());

    float steady = 0.0f, fading = 0.0f;
    for (size_t i = 480; i < out.size(); ++i)
    {
        const float step = std::abs (out[i] - out[i - 1]);
        if (i < 4800)
            steady = std::max (steady, step);
        else
            fading = std::max (fading, step);
    }
    EXPECT_LE (fading, steady * 1.01f);
    EXPECT_LT (std::abs (out.back()), 1e-6f);
}

TEST (FmOperatorBank, SettingsThatAreNotFiniteFallBackAndInputsStayFinite)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    FmSettings s;
    s.algorithm = -7;
    s.index = nan;
    s.feedback = inf;
    for (auto& op : s.operators)
        op = { nan, nan, nan, nan, nan, nan };
    FmOperatorBank fm;
    fm.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (fm.sampleRate, 44100.0);
    fm.applySettings (s);
    EXPECT_EQ (fm.algorithm, 0);
    EXPECT_FLOAT_EQ (fm.targetAmount, 0.35f);
    EXPECT_FLOAT_EQ (fm.targetFeedback, 0.0f);
    EXPECT_FLOAT_EQ (fm.targetRatio[2], 1.0f);
    EXPECT_FLOAT_EQ (fm.targetLevel[2], 0.0f);
    const auto& envelope = fm.envelopes[1].getSettings();
    EXPECT_FLOAT_EQ (envelope.attack, 0.005f);
    EXPECT_FLOAT_EQ (envelope.decay, 0.3f);
    EXPECT_FLOAT_EQ (envelope.sustain, 0.75f);
    EXPECT_FLOAT_EQ (envelope.release, 0.25f);

    s = FmSettings {};
    s.algorithm = 99;
    s.feedback = 0.9f;
    s.index = 1e9f;
    for (auto& op : s.operators)
        op.ratio = 1e9f;
    fm.applySettings (s);
    EXPECT_EQ (fm.algorithm, 5);
    EXPECT_FLOAT_EQ (fm.targetRatio[0], 16.0f);
    fm.noteOn();

    const double frequencies[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -50.0, 1e300, 440.0 };
    const float inputs[] = { nan, inf, -inf, 1e30f, 0.5f };
    for (double f : frequencies)
        for (float input : inputs)
            for (int i = 0; i < 32; ++i)
            {
                const float y = fm.render (f, (double) input, input, input);
                ASSERT_TRUE (std::isfinite (y)) << f << " " << input;
                ASSERT_LT (std::abs (y), 8.0f);
            }
    for (double phase : fm.operatorPhase)
        EXPECT_TRUE (phase >= 0.0 && phase < 1.0);
}
} // namespace

// The fade's shortcut for a whole share must give exactly the divided and
// clamped value, most of all where the quotient rounds to or past 1.
TEST (FmOperatorBank, FadeShareMatchesTheDividedShareBitForBit)
{
    const auto reference = [] (double n, double d) { return std::clamp (n / d, 0.0, 1.0); };
    const auto same = [&] (double n, double d)
    {
        const double got = orvel::fadeShare (n, d);
        const double want = reference (n, d);
        return std::memcmp (&got, &want, sizeof got) == 0;
    };

    for (const double rate : { 1.0, 44100.0, 48000.0, 96000.0, 768000.0 })
    {
        // Operator frequencies stepping an ulp at a time across the output fade's
        // edges and, at ratio 3, across the edge where modulation starts to fade.
        for (const double edge : { 0.42 * rate, 0.48 * rate, 0.42 * rate * 3.0 / 19.0 })
        {
            double f = edge;
            for (int k = 0; k < 64; ++k)
                f = std::nextafter (f, 0.0);
            for (int k = 0; k < 128; ++k, f = std::nextafter (f, rate))
            {
                EXPECT_TRUE (same (0.48 * rate - f, 0.06 * rate)) << rate << " " << f;
                EXPECT_TRUE (same (0.42 * rate - f, std::max (16.0 * (f / 3.0), 1.0))) << rate << " " << f;
            }
        }
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [n, d] : std::vector<std::pair<double, double>> {
             { 0.0, 1.0 }, { -0.0, 1.0 }, { -5.0, 2.0 }, { 1.0, 1.0 }, { 3.0, 2.0 }, { 0.5, 1.0 },
             { std::nextafter (1.0, 0.0), 1.0 }, { 1.0e300, 1.0e-300 }, { nan, 1.0 } })
    {
        const double got = orvel::fadeShare (n, d);
        const double want = reference (n, d);
        if (std::isnan (want))
            EXPECT_TRUE (std::isnan (got));
        else
            EXPECT_TRUE (same (n, d)) << n << " / " << d;
    }
}

// Skipping a settled glide must give exactly what the glide's own step gives,
// on the way there, on arrival and with zeros of either sign.
TEST (FmOperatorBank, GlideOrHoldMatchesTheGlideBitForBit)
{
    for (const float coefficient : { 0.001f, 0.0014f, 0.5f, 1.0f })
        for (const float target : { 0.0f, -0.0f, 1.0f, 0.37f, -12.0f, 1.0e-9f })
            for (float value : { 0.0f, -0.0f, 1.0f, 0.37f, -12.0f, 5.0e-10f })
                for (int step = 0; step < 20000; ++step)
                {
                    const float glided = orvel::glideTowards (value, target, coefficient);
                    ASSERT_EQ (bits (orvel::glideOrHold (value, target, coefficient)), bits (glided))
                        << value << " -> " << target << " at " << coefficient;
                    value = glided;
                }
}

// A new frequency recomputes the four operators' rate terms at once, a gliding
// ratio only its own operator's: both must leave the bank exactly where the
// other would, through ratio glides, the fades near Nyquist, warp, feedback
// and inputs that are not finite.
TEST (FmOperatorBank, RecomputingEveryOperatorMatchesRecomputingWhatChanged)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    for (int algorithm = 0; algorithm < 6; ++algorithm)
        for (const double frequency : { 187.5, 1234.567, 5200.3, 11000.0, 19900.1 })
        {
            SCOPED_TRACE (std::to_string (algorithm) + " at " + std::to_string (frequency));
            FmSettings s = flatSettings (algorithm, 0.8f, { 1.0f, 0.8f, 0.6f, 0.9f }, 0.7f);
            for (auto& op : s.operators)
                op.attackSeconds = op.decaySeconds = 0.004f;
            s.operators[0].sustain = 0.6f;
            auto changed = started (s);
            auto every = started (s);
            s.operators[1].ratio = 3.5f;
            s.operators[3].ratio = 0.5f;
            s.operators[2].level = 0.2f;
            for (int i = 0; i < 4000; ++i)
            {
                if (i == 700)
                {
                    changed.applySettings (s);
                    every.applySettings (s);
                }
                if (i == 2500)
                {
                    changed.releaseEnvelopes();
                    every.releaseEnvelopes();
                }
                const float warp = i < 2000 ? 0.0f : 0.6f;
                const float amount = i % 997 == 0 ? nan : 0.1f;
                every.prepared = false;
                ASSERT_EQ (bits (every.render (frequency, 0.25, amount, warp)), bits (changed.render (frequency, 0.25, amount, warp))) << i;
                ASSERT_EQ (std::memcmp (every.operatorIncrement.data(), changed.operatorIncrement.data(), sizeof every.operatorIncrement), 0) << i;
                ASSERT_EQ (std::memcmp (every.outputFade.data(), changed.outputFade.data(), sizeof every.outputFade), 0) << i;
                ASSERT_EQ (std::memcmp (every.modulationFade.data(), changed.modulationFade.data(), sizeof every.modulationFade), 0) << i;
            }
        }
}

// A skipped sample moves only the operators' increments; the first sample heard
// afterwards must have every rate term a bank that kept rendering has, also
// when the pitch or a ratio changed while nobody listened and the first sample
// heard comes at the pitch the last skip had. The bank starts with a skip.
TEST (FmOperatorBank, RenderingAfterSkipsHasTheRateTermsOfRenderingThroughout)
{
    FmSettings s = flatSettings (0, 0.8f, { 1.0f, 0.8f, 0.6f, 0.9f }, 0.5f);
    auto heard = started (s);
    auto skipping = started (s);
    s.operators[1].ratio = 3.5f;
    s.operators[3].ratio = 0.5f;
    for (int i = 0; i < 6000; ++i)
    {
        // Steps of pitch (one inside each window of skips), a sweep, then the
        // top of the range where the fades act.
        const double frequency = i < 3000 ? 200.0 + 1500.0 * (double) (i / 450) : (i < 4500 ? 9000.0 + (double) i : 20500.0);
        if (i == 2150)
        {
            heard.applySettings (s);
            skipping.applySettings (s);
        }
        heard.render (frequency, 0.0, 0.0f, 0.0f);
        if ((i / 300) % 2 == 0)
        {
            skipping.skip (frequency);
            continue;
        }
        skipping.render (frequency, 0.0, 0.0f, 0.0f);
        ASSERT_EQ (std::memcmp (heard.operatorPhase.data(), skipping.operatorPhase.data(), sizeof heard.operatorPhase), 0) << i;
        ASSERT_EQ (std::memcmp (heard.operatorIncrement.data(), skipping.operatorIncrement.data(), sizeof heard.operatorIncrement), 0) << i;
        ASSERT_EQ (std::memcmp (heard.outputFade.data(), skipping.outputFade.data(), sizeof heard.outputFade), 0) << i;
        ASSERT_EQ (std::memcmp (heard.modulationFade.data(), skipping.modulationFade.data(), sizeof heard.modulationFade), 0) << i;
    }
}

// A stretch runs each operator's envelope, the glides and the phases ahead of
// the modulation chain: every sample must still be render's to the bit, and
// the bank must end where render leaves it, across envelope stage edges, a
// retrigger mid-stage, settings that glide, a moving and a still frequency,
// warp switching on and off, stretches longer than one internal chunk, and
// inputs that are not finite.
TEST (FmOperatorBank, RenderingAStretchMatchesRenderingEachSample)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    for (int algorithm = 0; algorithm < 6; ++algorithm)
        for (const int stretch : { 1, 13, 64, 150 })
        {
            SCOPED_TRACE (std::to_string (algorithm) + ", stretch " + std::to_string (stretch));
            FmSettings s = flatSettings (algorithm, 0.7f, { 1.0f, 0.8f, 0.6f, 0.9f }, 0.6f);
            const float times[] = { 0.002f, 0.0035f, 0.001f, 0.005f };
            for (size_t i = 0; i < 4; ++i)
                s.operators[i] = { ratios[i], s.operators[i].level, times[i], times[3 - i], 0.3f + 0.2f * (float) i, times[i] };
            auto stepped = started (s);
            auto stretched = started (s);
            auto changed = s;
            changed.index = 0.2f;
            changed.feedback = 0.1f;
            changed.operators[1].ratio = 3.5f;
            changed.operators[2].level = 0.1f;

            std::vector<double> frequency (6000), offset (6000);
            std::vector<float> amount (6000), warp (6000), want (6000), got (6000);
            for (size_t i = 0; i < frequency.size(); ++i)
            {
                // Still for the first 1500 samples, then drifting, then very high.
                frequency[i] = i < 1500 ? 330.0 : (i < 4500 ? 330.0 + 20.0 * std::sin ((double) i * 0.01) : 21000.0);
                offset[i] = 0.1 * std::sin ((double) i * 0.003);
                amount[i] = i % 700 < 200 ? 0.0f : 0.3f;
                warp[i] = i % 1100 < 400 ? 0.0f : 0.5f;
            }
            frequency[2000] = std::numeric_limits<double>::quiet_NaN();
            frequency[2001] = -1.0;
            offset[2100] = std::numeric_limits<double>::infinity();
            amount[2200] = nan;
            warp[2300] = inf;
            warp[2301] = -1.0f;

            for (size_t from = 0; from < frequency.size(); from += (size_t) stretch)
            {
                const auto n = std::min ((size_t) stretch, frequency.size() - from);
                for (size_t k = from; k < from + n; ++k)
                    want[k] = stepped.render (frequency[k], offset[k], amount[k], warp[k]);
                stretched.renderStretch (frequency.data() + from, offset.data() + from, amount.data() + from,
                                         warp.data() + from, got.data() + from, (int) n);
                // Events land between stretches, as they do between a voice's stretches.
                if (from <= 700 && 700 < from + n)
                {
                    stepped.applySettings (changed);
                    stretched.applySettings (changed);
                }
                if (from <= 1000 && 1000 < from + n)
                {
                    stepped.noteOn();
                    stretched.noteOn();
                }
                if (from <= 3000 && 3000 < from + n)
                {
                    stepped.releaseEnvelopes();
                    stretched.releaseEnvelopes();
                }
            }
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ (bits (got[k]), bits (want[k])) << k;
            EXPECT_EQ (std::memcmp (stretched.operatorPhase.data(), stepped.operatorPhase.data(), sizeof stepped.operatorPhase), 0);
            EXPECT_EQ (std::memcmp (stretched.operatorOutput.data(), stepped.operatorOutput.data(), sizeof stepped.operatorOutput), 0);
            EXPECT_EQ (stretched.dcState, stepped.dcState);
            EXPECT_EQ (stretched.lastFrequency, stepped.lastFrequency);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ (stretched.envelopes[i].getStage(), stepped.envelopes[i].getStage());
        }
}

// `size` banks started twice alike (one of each pair to render alone, one in a
// group), bank k on algorithmOf (k) with its own index, ratios and feedback,
// and for each the settings of a later change.
struct BankPairs
{
    std::vector<FmOperatorBank> alone, grouped;
    std::vector<FmSettings> changed;
    std::vector<FmOperatorBank*> banks; // the grouped ones
};

template <typename AlgorithmOf>
BankPairs bankPairs (int size, AlgorithmOf algorithmOf, float feedbackStep)
{
    BankPairs pairs;
    for (int k = 0; k < size; ++k)
    {
        FmSettings s = flatSettings (algorithmOf (k), 0.3f + 0.08f * (float) k, { 1.0f, 0.8f, 0.6f, 0.9f },
                                     feedbackStep * (float) k);
        for (size_t i = 0; i < 4; ++i)
            s.operators[i] = { ratios[i] * (1.0f + 0.1f * (float) k), s.operators[i].level, 0.002f * (float) (i + 1),
                               0.003f, 0.5f, 0.004f };
        pairs.alone.push_back (started (s));
        pairs.grouped.push_back (started (s));
        s.index = 0.9f;
        s.operators[0].ratio = 7.0f;
        pairs.changed.push_back (s);
    }
    for (auto& bank : pairs.grouped)
        pairs.banks.push_back (&bank);
    return pairs;
}

// A group renders each bank as render does, whatever the others in it do: banks
// on different algorithms (each its own, or in runs as slots of several members
// come, with the runs changing mid-run), frequencies, offsets, feedback and
// warp, settings that glide mid-run, a release, and inputs that are not finite.
TEST (FmOperatorBank, RenderingAGroupMatchesRenderingEachBank)
{
    for (const int run : { 1, 5 })
    for (const int size : { 1, 3, FmOperatorBank::maxGroup })
    {
        SCOPED_TRACE ("group of " + std::to_string (size) + ", runs of " + std::to_string (run));
        auto pairs = bankPairs (size, [run] (int k) { return (k / run) % 6; }, 0.1f);
        auto& alone = pairs.alone;
        auto& grouped = pairs.grouped;
        auto& changed = pairs.changed;
        auto& banks = pairs.banks;
        if (run > 1)
            for (size_t k = 0; k < changed.size(); k += 2)
                changed[k].algorithm = (int32_t) ((k / (size_t) run + 1) % 6);

        for (int t = 0; t < 4000; ++t)
        {
            std::array<double, FmOperatorBank::maxGroup> frequency {}, offset {};
            std::array<float, FmOperatorBank::maxGroup> amount {}, warp {}, got {};
            for (size_t k = 0; k < (size_t) size; ++k)
            {
                frequency[k] = 200.0 + 150.0 * (double) k + 30.0 * std::sin (0.01 * (double) t);
                offset[k] = 0.2 * std::sin (0.003 * (double) t + (double) k);
                amount[k] = (t + (int) k * 100) % 900 < 300 ? 0.0f : 0.25f;
                warp[k] = (t + (int) k * 250) % 1100 < 400 ? 0.0f : 0.6f;
            }
            if (t == 1500)
            {
                frequency[0] = std::numeric_limits<double>::quiet_NaN();
                offset[(size_t) size - 1] = std::numeric_limits<double>::infinity();
                amount[0] = std::numeric_limits<float>::quiet_NaN();
                warp[(size_t) size - 1] = -1.0f;
            }
            if (t == 1000)
                for (size_t k = 0; k < (size_t) size; k += 2)
                {
                    alone[k].applySettings (changed[k]);
                    grouped[k].applySettings (changed[k]);
                }
            if (t == 2500)
                for (size_t k = 1; k < (size_t) size; k += 2)
                {
                    alone[k].releaseEnvelopes();
                    grouped[k].releaseEnvelopes();
                }

            FmOperatorBank::renderGroup (banks.data(), frequency.data(), offset.data(), amount.data(), warp.data(),
                                         got.data(), size);
            for (size_t k = 0; k < (size_t) size; ++k)
                ASSERT_EQ (bits (got[k]), bits (alone[k].render (frequency[k], offset[k], amount[k], warp[k])))
                    << "bank " << k << ", sample " << t;
        }
        for (size_t k = 0; k < (size_t) size; ++k)
        {
            EXPECT_EQ (std::memcmp (grouped[k].operatorPhase.data(), alone[k].operatorPhase.data(), sizeof alone[k].operatorPhase), 0);
            EXPECT_EQ (std::memcmp (grouped[k].operatorOutput.data(), alone[k].operatorOutput.data(), sizeof alone[k].operatorOutput), 0);
            EXPECT_EQ (grouped[k].dcState, alone[k].dcState);
        }
    }
}

// Banks rendered a stretch at a time as a group come out as each bank's own
// render calls give them, on the wide lanes and without them: groups of one, of a full row of
// lanes and of rows left part empty, banks on several algorithms mixed, warp
// on in some banks and off in others, inputs that are not finite, settings
// changes, a release, and stretches longer than one internal chunk.
TEST (FmOperatorBank, RenderingStretchesAsAGroupMatchesRenderingEachBank)
{
    const bool wide = orvel::wideLanes::allow (true);
    for (const bool allowWide : { true, false })
        for (const int size : { 1, 4, 7 })
            for (const int stretch : { 1, 13, 64, 150 })
            {
                if (allowWide && ! wide)
                    continue;
                orvel::wideLanes::allow (allowWide);
                SCOPED_TRACE ((allowWide ? "wide, " : "narrow, ") + std::to_string (size) + " banks, stretch "
                              + std::to_string (stretch));
                // Algorithms 3, 3, 0, 3, 5, 0, 3: one algorithm fills a row, the others leave rows part empty.
                auto pairs = bankPairs (size, [] (int k) { return k % 3 == 2 ? (k == 4 ? 5 : 0) : 3; }, 0.12f);
                auto& alone = pairs.alone;
                auto& grouped = pairs.grouped;
                const auto& changed = pairs.changed;
                auto& banks = pairs.banks;

                constexpr size_t length = 3000;
                std::vector<std::vector<double>> frequency ((size_t) size, std::vector<double> (length));
                std::vector<std::vector<double>> offset = frequency;
                std::vector<std::vector<float>> amount ((size_t) size, std::vector<float> (length));
                std::vector<std::vector<float>> warp = amount, want = amount, got = amount;
                for (size_t k = 0; k < (size_t) size; ++k)
                    for (size_t t = 0; t < length; ++t)
                    {
                        const auto kt = (double) k + (double) t;
                        // Still, drifting, then still again near Nyquist (operators partly faded) before the release.
                        frequency[k][t] = t < 800 ? 300.0 + 90.0 * (double) k
                                        : (t >= 1800 && t < 2300 ? 9000.0 + 300.0 * (double) k
                                                                 : 200.0 + 150.0 * (double) k + 30.0 * std::sin (0.01 * kt));
                        offset[k][t] = 0.2 * std::sin (0.003 * (double) t + (double) k);
                        amount[k][t] = (t + k * 100) % 900 < 300 ? 0.0f : 0.25f;
                        warp[k][t] = (t + k * 250) % 1100 < 400 ? 0.0f : 0.6f;
                    }
                frequency[0][1500] = std::numeric_limits<double>::quiet_NaN();
                offset[(size_t) size - 1][1501] = std::numeric_limits<double>::infinity();
                amount[0][1502] = std::numeric_limits<float>::quiet_NaN();
                warp[(size_t) size - 1][1503] = -1.0f;
                warp[(size_t) size / 2][1504] = std::numeric_limits<float>::infinity();

                for (size_t from = 0; from < length; from += (size_t) stretch)
                {
                    const auto n = (int) std::min ((size_t) stretch, length - from);
                    std::vector<const double*> f, o;
                    std::vector<const float*> a, w;
                    std::vector<float*> y;
                    for (size_t k = 0; k < (size_t) size; ++k)
                    {
                        for (size_t t = from; t < from + (size_t) n; ++t)
                            want[k][t] = alone[k].render (frequency[k][t], offset[k][t], amount[k][t], warp[k][t]);
                        f.push_back (frequency[k].data() + from);
                        o.push_back (offset[k].data() + from);
                        a.push_back (amount[k].data() + from);
                        w.push_back (warp[k].data() + from);
                        y.push_back (got[k].data() + from);
                    }
                    FmOperatorBank::renderStretchGroup (banks.data(), size, f.data(), o.data(), a.data(), w.data(), y.data(), n);
                    if (from <= 1000 && 1000 < from + (size_t) n)
                        for (size_t k = 0; k < (size_t) size; k += 2)
                        {
                            alone[k].applySettings (changed[k]);
                            grouped[k].applySettings (changed[k]);
                        }
                    if (from <= 2200 && 2200 < from + (size_t) n)
                        for (size_t k = 1; k < (size_t) size; k += 2)
                        {
                            alone[k].releaseEnvelopes();
                            grouped[k].releaseEnvelopes();
                        }
                }
                for (size_t k = 0; k < (size_t) size; ++k)
                {
                    for (size_t t = 0; t < length; ++t)
                        ASSERT_EQ (bits (got[k][t]), bits (want[k][t])) << "bank " << k << ", sample " << t;
                    EXPECT_EQ (std::memcmp (grouped[k].operatorPhase.data(), alone[k].operatorPhase.data(), sizeof alone[k].operatorPhase), 0);
                    EXPECT_EQ (std::memcmp (grouped[k].operatorOutput.data(), alone[k].operatorOutput.data(), sizeof alone[k].operatorOutput), 0);
                    EXPECT_EQ (grouped[k].dcState, alone[k].dcState);
                }
            }
    orvel::wideLanes::allow (true);
}
