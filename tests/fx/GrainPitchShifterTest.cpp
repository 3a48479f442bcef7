#include "fx/extended/GrainPitchShifter.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::fx::GrainPitchShifter;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

std::unique_ptr<GrainPitchShifter> makeShifter (double sampleRate = rate)
{
    auto s = std::make_unique<GrainPitchShifter>();
    s->prepare (sampleRate);
    return s;
}

bool isClean (float x)
{
    return std::isfinite (x) && std::abs (x) <= 32.0f && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

struct Stereo
{
    std::vector<float> left, right;
};

// A sine on both channels (the right a quarter cycle later) through the shifter.
Stereo shiftSine (GrainPitchShifter& s, double hz, float amplitude, int samples, float semitones, float mix, bool hq)
{
    Stereo out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
    for (int i = 0; i < samples; ++i)
    {
        const auto phase = twoPi * hz * i / rate;
        auto l = (float) (amplitude * std::sin (phase));
        auto r = (float) (amplitude * std::cos (phase));
        s.process (l, r, semitones, mix, hq);
        out.left[(size_t) i] = l;
        out.right[(size_t) i] = r;
    }
    return out;
}

// Frequency of the strongest component in the last 2^order samples (Hann
// window, parabolic interpolation between bins), and the level in dB of the
// strongest bin within +-3 % of `otherHz` relative to that peak.
struct Peak
{
    double hz;
    double otherDb;
};

Peak strongestPeak (const std::vector<float>& x, int order, double otherHz)
{
    const auto n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    const auto start = x.size() - n;
    for (size_t i = 0; i < n; ++i)
        data[i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

    size_t best = 1;
    for (size_t i = 1; i < n / 2; ++i)
        if (data[i] > data[best])
            best = i;

    const auto a = std::log (std::max (data[best - 1], 1.0e-20f));
    const auto b = std::log (std::max (data[best], 1.0e-20f));
    const auto c = std::log (std::max (data[best + 1], 1.0e-20f));
    const auto shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    const auto binHz = rate / (double) n;

    float other = 0.0f;
    for (auto i = (size_t) (otherHz * 0.97 / binHz); i <= (size_t) (otherHz * 1.03 / binHz) + 1; ++i)
        other = std::max (other, data[i]);

    return { ((double) best + shift) * binHz, 20.0 * std::log10 (std::max (other, 1.0e-20f) / data[best]) };
}

std::string caseName (float semitones, bool hq)
{
    return std::to_string (semitones) + (hq ? " st HIGH" : " st ECO");
}

//==============================================================================
// The pitch of the wet output is the input's times 2^(st / 12), for upward and
// downward shifts and both grain windows; the original pitch is gone.
TEST (GrainPitchShifter, ShiftsThePitchByTheRatio)
{
    const double inputHz = 440.0;

    for (const bool hq : { false, true })
    {
        for (const float semitones : { -12.0f, -7.0f, -2.5f, 3.0f, 7.0f, 12.0f })
        {
            SCOPED_TRACE (caseName (semitones, hq));
            auto s = makeShifter();
            const auto out = shiftSine (*s, inputHz, 0.5f, (int) (1.5 * rate), semitones, 1.0f, hq);

            const auto expectedHz = inputHz * std::exp2 (semitones / 12.0);
            for (const auto* channel : { &out.left, &out.right })
            {
                const auto peak = strongestPeak (*channel, 15, inputHz);
                EXPECT_NEAR (peak.hz, expectedHz, expectedHz * 0.003);
                EXPECT_LT (peak.otherDb, -30.0);
            }
        }
    }
}

// A grain restarts at zero weight and aligned with the grain that runs on, so
// a steady tone never steps (no sample moves faster than the shifted sine can)
// and, once every grain has restarted aligned, keeps a steady level.
TEST (GrainPitchShifter, GrainBoundariesNeitherClickNorBeat)
{
    const double inputHz = 330.0;
    const float amplitude = 0.5f;

    for (const bool hq : { false, true })
    {
        for (const float semitones : { -12.0f, -5.0f, 2.0f, 7.0f, 12.0f })
        {
            SCOPED_TRACE (caseName (semitones, hq));
            auto s = makeShifter();
            const auto out = shiftSine (*s, inputHz, amplitude, (int) (3.0 * rate), semitones, 1.0f, hq).left;

            // Once every grain reads covered history.
            const auto covered = (size_t) (0.3 * rate);
            const auto outHz = inputHz * std::exp2 (semitones / 12.0);
            const auto steepest = twoPi * outHz / rate * amplitude;

            double largestStep = 0.0;
            for (size_t i = covered; i < out.size(); ++i)
                largestStep = std::max (largestStep, (double) std::abs (out[i] - out[i - 1]));

            EXPECT_LT (largestStep, 1.1 * steepest + 1.0e-3);

            // Level over windows of 10 ms against a steady sine's, once every
            // grain has restarted since the search began (one grain cycle).
            const auto aligned = (size_t) (1.2 * rate);
            const auto windowLength = (size_t) (0.01 * rate);
            const auto steadyRms = amplitude / std::sqrt (2.0);
            double lowest = 1.0e9, highest = 0.0;
            for (size_t start = aligned; start + windowLength <= out.size(); start += windowLength / 2)
            {
                double sum = 0.0;
                for (size_t i = start; i < start + windowLength; ++i)
                    sum += (double) out[i] * out[i];
                const auto db = 20.0 * std::log10 (std::sqrt (sum / (double) windowLength) / steadyRms);
                lowest = std::min (lowest, db);
                highest = std::max (highest, db);
            }

            EXPECT_GT (lowest, -1.0);
            EXPECT_LT (highest, 0.5);
        }
    }
}

// Output = input + (grains - input) x a with a = min(1, |st| / 0.05) x mix.
// On the first sample no grain reads anything yet, so the output is input x (1 - a).
TEST (GrainPitchShifter, WetAmountFollowsShiftAndMix)
{
    struct Case
    {
        float semitones, mix, expectedFactor;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },        // no shift: the input itself
        { 0.025f, 1.0f, 0.5f },      // half the wet amount of 0.05
        { -0.05f, 1.0f, 0.0f },
        { 12.0f, 0.3f, 0.7f },
        { -12.0f, 1.0f, 0.0f },
        { 40.0f, 0.5f, 0.5f },       // held to 12
        { notANumber, 1.0f, 1.0f },  // counts as 0
        { 7.0f, notANumber, 1.0f },  // mix counts as 0
        { 7.0f, 3.0f, 0.0f },        // mix held to 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.semitones) + " st, mix " + std::to_string (c.mix));
        for (const bool hq : { false, true })
        {
            auto s = makeShifter();
            float l = 0.4f, r = -0.2f;
            s->process (l, r, c.semitones, c.mix, hq);
            EXPECT_FLOAT_EQ (l, 0.4f * c.expectedFactor);
            EXPECT_FLOAT_EQ (r, -0.2f * c.expectedFactor);
        }
    }

    // No shift stays the guarded input however long it runs.
    auto s = makeShifter();
    const float inputs[] = { 0.3f, -0.7f, 100.0f, -100.0f, notANumber, inf, 1.0e-40f, 0.01f };
    for (int i = 0; i < 20000; ++i)
    {
        const auto x = inputs[i % 8];
        float l = x, r = -x;
        s->process (l, r, 0.0f, 1.0f, i % 2 == 0);
        const auto expected = std::isfinite (x) && std::abs (x) > 1.0e-37f ? std::clamp (x, -32.0f, 32.0f) : 0.0f;
        ASSERT_EQ (l, expected) << i;
        ASSERT_EQ (r, -expected) << i;
    }
}

// The grains' weights sum to one for two and for four grains, and the grains
// read nothing before the history covers the base delay: a constant comes out
// silent for B - 2 samples, then at its level.
TEST (GrainPitchShifter, GrainsReadCoveredHistoryAtUnityGain)
{
    for (const bool hq : { false, true })
    {
        for (const float semitones : { -12.0f, 5.0f, 12.0f })
        {
            SCOPED_TRACE (caseName (semitones, hq));
            auto s = makeShifter();
            const auto base = s->getBaseDelay();
            const auto window = s->getWindow (hq);
            EXPECT_DOUBLE_EQ (base, 0.025 * rate + 4.0);
            EXPECT_DOUBLE_EQ (window, rate * (hq ? 0.1 : 0.08));

            std::vector<float> out;
            for (int i = 0; i < (int) (0.6 * rate); ++i)
            {
                float l = 0.5f, r = 0.5f;
                s->process (l, r, semitones, 1.0f, hq);
                out.push_back (l);
            }

            const auto firstHeard = (size_t) (std::find_if (out.begin(), out.end(), [] (float v) { return v != 0.0f; }) - out.begin());
            // The shortest read is B less the widest alignment lag, once aligned.
            EXPECT_GE (firstHeard, (size_t) (base - 0.025 * rate - 2.0));

            const auto settled = (size_t) (base + window + 0.05 * rate);
            for (size_t i = settled; i < out.size(); ++i)
                ASSERT_NEAR (out[i], 0.5f, 2.0e-3f) << i;
        }
    }
}

// Before a downward shift the input is written as it is; before an upward one
// it passes four one-poles with the coefficient 1 - exp(-2 pi 0.43 / ratio).
TEST (GrainPitchShifter, OnlyAnUpwardShiftLowPassesTheBuffer)
{
    const double hz = 15000.0;

    for (const float semitones : { -12.0f, 0.0f, 12.0f, 5.0f })
    {
        SCOPED_TRACE (semitones);
        auto s = makeShifter();
        std::vector<float> input;
        for (int i = 0; i < 4000; ++i)
        {
            auto l = (float) (0.5 * std::sin (twoPi * hz * i / rate));
            auto r = l;
            input.push_back (l);
            s->process (l, r, semitones, 1.0f, false);
        }

        // Between calls, delay d holds the input of d calls ago.
        double bufferPower = 0.0, inputPower = 0.0;
        for (int d = 1; d <= 2000; ++d)
        {
            const auto v = s->readBuffer (0, d, false);
            const auto x = input[input.size() - (size_t) d];
            if (semitones <= 0.0f)
            {
                ASSERT_EQ (v, x) << d;
            }
            bufferPower += (double) v * v;
            inputPower += (double) x * x;
        }

        if (semitones > 0.0f)
        {
            const auto ratio = std::exp2 (semitones / 12.0);
            const auto c = 1.0 - std::exp (-twoPi * 0.43 / ratio);
            const auto w = twoPi * hz / rate;
            // |c / (1 - (1 - c) e^-jw)| per pole.
            const auto onePole = c / std::hypot (1.0 - (1.0 - c) * std::cos (w), (1.0 - c) * std::sin (w));
            const auto expectedDb = 4.0 * 20.0 * std::log10 (onePole);
            EXPECT_NEAR (10.0 * std::log10 (bufferPower / inputPower), expectedDb, 0.2);
        }
    }
}

// Broken input, broken controls and long silence never leave a broken or
// subnormal sample, and the shifter plays on afterwards.
TEST (GrainPitchShifter, StaysCleanThroughBrokenInputAndSilence)
{
    for (const bool hq : { false, true })
    {
        SCOPED_TRACE (hq ? "HIGH" : "ECO");
        auto s = makeShifter();
        const float bursts[] = { notANumber, inf, -inf, 1.0e30f, -1.0e30f, 1.0e-40f, -1.0e-42f, 0.5f };
        const float controls[] = { 12.0f, -12.0f, notANumber, inf, -inf, 0.7f, 1.0e-30f };

        for (int i = 0; i < (int) rate; ++i)
        {
            auto l = i % 3 == 0 ? bursts[(size_t) i % 8] : (float) (0.3 * std::sin (0.05 * i));
            auto r = bursts[(size_t) (i + 3) % 8];
            s->process (l, r, controls[(size_t) (i / 1000) % 7], i % 5 == 0 ? notANumber : 0.8f, hq);
            ASSERT_TRUE (isClean (l) && isClean (r)) << i;
        }

        // Silence: the buffers and filters empty out to exact zeros.
        std::vector<float> tail;
        for (int i = 0; i < (int) (0.5 * rate); ++i)
        {
            float l = 0.0f, r = 0.0f;
            s->process (l, r, 7.0f, 1.0f, hq);
            ASSERT_TRUE (isClean (l) && isClean (r)) << i;
            tail.push_back (l);
        }
        EXPECT_EQ (tail.back(), 0.0f);

        // And a tone afterwards is shifted as ever.
        const auto out = shiftSine (*s, 440.0, 0.5f, (int) rate, 7.0f, 1.0f, hq);
        EXPECT_NEAR (strongestPeak (out.left, 15, 440.0).hz, 440.0 * std::exp2 (7.0 / 12.0), 2.0);
    }
}

// Once silence has emptied it, the shifter may skip more silence at once: it
// must then stand where the same silence processed sample by sample leaves
// it, so that what follows (the grains' restarts and their alignment) sounds
// the same to the bit. Under flush-to-zero, as hosts run the audio thread, its
// low-pass must come to rest too.
TEST (GrainPitchShifter, SkippingSilenceMatchesProcessingIt)
{
    const juce::ScopedNoDenormals flushed;
    struct Case
    {
        float semitones, mix;
        bool hq;
        double loudSeconds;
        std::vector<int> skips;
    };
    const std::vector<Case> cases {
        // Slow grains: offsets found while loud still stand at rest, and the
        // skips run through restarts that search a buffer of zeros.
        { 1.0f, 1.0f, false, 1.0, { 700, 1, 50000 } },
        { -0.4f, 0.7f, true, 1.5, { 4097, 33, 120000 } },
        // Fast grains restart inside every skip.
        { 12.0f, 1.0f, true, 0.5, { 257, 3840, 64, 1000 } },
        { -12.0f, 0.5f, false, 0.5, { 1000, 999 } },
        // No shift: the grains stand still; no mix: no search.
        { 0.0f, 1.0f, false, 0.5, { 2048 } },
        { 5.0f, 0.0f, true, 0.5, { 3001, 17 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (caseName (c.semitones, c.hq) + ", mix " + std::to_string (c.mix));
        auto played = makeShifter();
        auto skipped = makeShifter();
        int t = 0;
        const auto both = [&] (int samples, bool loud)
        {
            for (int i = 0; i < samples; ++i, ++t)
            {
                const auto phase = twoPi * 330.0 * t / rate;
                const auto x = loud ? (float) (0.5 * std::sin (phase) + 0.2 * std::sin (3.1 * phase)) : 0.0f;
                const auto y = loud ? (float) (0.5 * std::cos (phase)) : 0.0f;
                float l[2] { x, x }, r[2] { y, y };
                played->process (l[0], r[0], c.semitones, c.mix, c.hq);
                skipped->process (l[1], r[1], c.semitones, c.mix, c.hq);
                ASSERT_TRUE (l[0] == l[1] && r[0] == r[1]) << "sample " << i;
            }
        };

        both ((int) (c.loudSeconds * rate), true);
        for (int waited = 0; waited < (int) rate && ! played->restsOnSilence(); waited += 256)
            both (256, false);
        ASSERT_TRUE (played->restsOnSilence()) << "never rests";

        for (const int n : c.skips)
        {
            for (int i = 0; i < n; ++i)
            {
                float l = 0.0f, r = 0.0f;
                played->process (l, r, c.semitones, c.mix, c.hq);
                ASSERT_TRUE (l == 0.0f && r == 0.0f) << "sample " << i;
            }
            skipped->advanceSilence (c.semitones, c.mix, c.hq, n);
            EXPECT_EQ (played->getFillCount(), skipped->getFillCount());
            EXPECT_EQ (played->getPitchRatio(), skipped->getPitchRatio());
            EXPECT_TRUE (skipped->restsOnSilence());
        }
        both ((int) (1.5 * rate), true);
    }
}

TEST (GrainPitchShifter, PreparesResetsAndRepeatsItself)
{
    struct Case
    {
        double requested, expected;
    };

    for (const auto& c : { Case { 44100.0, 44100.0 }, Case { 96000.0, 96000.0 }, Case { notANumber, 48000.0 },
                           Case { 1000.0, 8000.0 }, Case { 1.0e6, 384000.0 } })
    {
        SCOPED_TRACE (c.requested);
        auto s = makeShifter (c.requested);
        EXPECT_EQ (s->getSampleRate(), c.expected);
        EXPECT_EQ (s->getBufferLength(), (int32_t) std::ceil (0.175 * c.expected) + 16);
    }

    // Before prepare nothing happens, not even the guard.
    GrainPitchShifter unprepared;
    float l = notANumber, r = 100.0f;
    unprepared.process (l, r, 7.0f, 1.0f, true);
    EXPECT_TRUE (std::isnan (l));
    EXPECT_EQ (r, 100.0f);

    // Same input, same output; a reset starts over exactly like a fresh shifter.
    auto a = makeShifter();
    auto b = makeShifter();
    const auto first = shiftSine (*a, 523.0, 0.4f, 20000, 4.0f, 1.0f, true).left;
    EXPECT_EQ (shiftSine (*b, 523.0, 0.4f, 20000, 4.0f, 1.0f, true).left, first);
    EXPECT_EQ (a->getPitchRatio(), std::exp2 (4.0 / 12.0));

    shiftSine (*a, 200.0, 0.9f, 30000, -9.0f, 0.5f, false);
    a->reset();
    EXPECT_EQ (a->getFillCount(), 0);
    EXPECT_EQ (a->getPitchRatio(), 1.0);
    EXPECT_EQ (shiftSine (*a, 523.0, 0.4f, 20000, 4.0f, 1.0f, true).left, first);
}

TEST (GrainPitchShifter, ProcessAllocatesNothing)
{
    auto s = makeShifter();
    orvel::test::AllocationCounter counter;
    // Long enough for many grain restarts and their alignment searches.
    for (int i = 0; i < (int) (2 * rate); ++i)
    {
        auto l = (float) (0.5 * std::sin (0.057 * i));
        auto r = (float) (0.5 * std::cos (0.057 * i));
        s->process (l, r, i < rate ? 12.0f : -12.0f, 1.0f, i % 2 == 0);
    }
    s->reset();
    EXPECT_EQ (counter.count(), 0);
}
} // namespace

namespace
{
// The alignment search written plainly on readBuffer: the lag a restarting
// grain must get, which the shifter's own search has to match exactly.
int32_t plainAlignmentOffset (const GrainPitchShifter& s, double newDelay, double referenceDelay)
{
    constexpr int32_t n = GrainPitchShifter::alignmentLength;
    double reference[2][n] {};
    double referenceEnergy = 0.0;
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t j = 0; j < n; ++j)
        {
            reference[c][j] = (double) s.readBuffer (c, referenceDelay + j, false);
            referenceEnergy += reference[c][j] * reference[c][j];
        }
    if (referenceEnergy < 1.0e-12)
        return 0;

    const auto range = std::max (4, (int32_t) (0.025 * s.getSampleRate()));
    auto bestLag = 0;
    auto bestScore = -std::numeric_limits<double>::infinity();
    const auto tryLag = [&] (int32_t lag) {
        const auto start = newDelay + lag;
        if (start < 3.0 || start + 27.0 > (double) s.getFillCount())
            return;
        double cross = 0.0, energy = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t j = 0; j < n; ++j)
            {
                const auto v = (double) s.readBuffer (c, start + j, false);
                cross += reference[c][j] * v;
                energy += v * v;
            }
        const auto score = cross / std::sqrt (std::max (referenceEnergy * energy, 1.0e-24));
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    };
    for (int32_t lag = -range; lag <= range; lag += 4)
        tryLag (lag);
    const auto coarseBest = bestLag;
    for (int32_t lag = std::max (-range, coarseBest - 3); lag <= std::min (range, coarseBest + 3); ++lag)
        tryLag (lag);
    return bestLag;
}
} // namespace

TEST (GrainPitchShifter, AlignmentSearchFindsThePlainSearchsLag)
{
    // Rates with different grids of fractional delays; fill counts from a
    // partly filled buffer to a wrapped one; delays across the fill edges,
    // where candidates drop out, and a few broken ones.
    struct Case
    {
        double rate;
        int samples;
    };
    for (const auto c : { Case { 48000.0, 3000 }, Case { 48000.0, 20011 }, Case { 44100.0, 9000 },
                          Case { 96000.0, 50000 }, Case { 8000.0, 4000 } })
    {
        auto s = makeShifter (c.rate);
        juce::Random random (0x6a11);
        for (int i = 0; i < c.samples; ++i)
        {
            auto l = (float) (0.5 * std::sin (0.031 * i) + 0.2 * (random.nextFloat() - 0.5f));
            auto r = (float) (0.4 * std::sin (0.047 * i + 1.0) + 0.2 * (random.nextFloat() - 0.5f));
            s->process (l, r, 7.0f, 1.0f, true);
        }

        const auto fill = (double) s->getFillCount();
        std::vector<std::pair<double, double>> delays { { 3.0, 10.5 }, { fill - 27.0, 40.25 }, { fill - 26.9, 40.25 },
                                                        { 2.999, fill - 30.0 }, { 100.0, -5.0 },
                                                        { (double) notANumber, 50.0 }, { 50.0, (double) inf },
                                                        // around where the search's span reaches the next power of two
                                                        { 2873.0, 500.0 }, { 2873.25, 500.0 }, { 2872.75, 500.0 },
                                                        { 4096.0 - 1.0e-9, 500.0 }, { 4096.0, 500.0 } };
        for (int k = 0; k < 200; ++k)
            delays.emplace_back (-50.0 + (fill + 100.0) * random.nextDouble(), fill * random.nextDouble());

        for (const auto& [newDelay, referenceDelay] : delays)
            ASSERT_EQ (s->alignmentOffset (newDelay, referenceDelay), plainAlignmentOffset (*s, newDelay, referenceDelay))
                << "rate " << c.rate << " fill " << fill << " new " << newDelay << " reference " << referenceDelay;
    }
}
