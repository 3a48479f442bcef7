#include "fx/ExtendedFx.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double samplesPerMs = rate / 1000.0;

constexpr int sineShape = 0;
constexpr int squareShape = 2;
constexpr int rampShape = 3;

ExtendedFxSettings defaultsOf (int32_t type)
{
    return orvel::defaultExtendedFxSettings()[fx::extendedIndex (type)];
}

std::unique_ptr<ExtendedFx> makeFrame (int32_t type, const ExtendedFxSettings& settings)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (rate);
    frame->configure (type, settings);
    frame->reset();
    return frame;
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo process (ExtendedFx& frame, const Stereo& input)
{
    Stereo out { input.left, input.right };
    for (size_t i = 0; i < out.left.size(); ++i)
        frame.process (out.left[i], out.right[i]);
    return out;
}

Stereo impulses (int samples, std::initializer_list<int> at, bool rightToo = true)
{
    Stereo s { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
    for (const auto i : at)
    {
        s.left[(size_t) i] = 1.0f;
        s.right[(size_t) i] = rightToo ? 1.0f : 0.0f;
    }
    return s;
}

Stereo noise (int samples, float amplitude, uint32_t seed = 1234u)
{
    Stereo s { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
    auto x = seed;
    const auto next = [&x, amplitude] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return amplitude * ((float) (x & 0xFFFFFFu) / 8388608.0f - 1.0f);
    };
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = next();
        s.right[i] = next();
    }
    return s;
}

// The echoes of an impulse: runs of non-zero samples, each as its centroid
// (samples) and its summed amplitude, so an echo that interpolation spreads
// over two samples still counts once.
struct Echo
{
    double position;
    double amplitude;
};

std::vector<Echo> echoesOf (const std::vector<float>& x, float floor = 1.0e-6f)
{
    std::vector<Echo> echoes;
    double sum = 0.0, weighted = 0.0;
    for (size_t i = 0; i <= x.size(); ++i)
    {
        const auto v = i < x.size() ? (double) x[i] : 0.0;
        if (std::abs (v) > floor)
        {
            sum += v;
            weighted += v * (double) i;
        }
        else if (sum != 0.0)
        {
            echoes.push_back ({ weighted / sum, sum });
            sum = weighted = 0.0;
        }
    }
    return echoes;
}

void expectEchoes (const std::vector<float>& x, const std::vector<Echo>& expected, const char* channel)
{
    SCOPED_TRACE (channel);
    const auto found = echoesOf (x);
    ASSERT_EQ (found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_NEAR (found[i].position, expected[i].position, 0.5) << "echo " << i;
        EXPECT_NEAR (found[i].amplitude, expected[i].amplitude, 1.0e-4) << "echo " << i;
    }
}

bool isClean (float x)
{
    return std::isfinite (x) && std::abs (x) <= 32.0f && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

// Magnitude response of an impulse response (no window: it has died out).
std::vector<float> magnitudeResponse (const std::vector<float>& impulseResponse, int order)
{
    const auto n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    std::copy_n (impulseResponse.begin(), std::min (n, impulseResponse.size()), data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize (n / 2 + 1);
    return data;
}
} // namespace

//==============================================================================
// Chorus / Ensemble

// Impulses are sent once the history covers every voice's delay, so no read
// straddles its start; at 0.01 Hz the voices move by under half a sample.
constexpr int impulseAt = 1000;

// With a ramp LFO the voices sit at distinct delays DELAY + DEPTH x (2v/V - 1),
// so an impulse comes back once per voice at 1/V each: the count shows the
// voices a mode plays (VOICES rounds half up, Tri Chorus ignores it).
TEST (ExtChorusEnsemble, ModesPlayTheirVoiceCounts)
{
    struct Case
    {
        const char* name;
        int mode;
        float voices;
        int expected;
    };

    const Case cases[] = {
        { "Multi Voice 2", 0, 2.0f, 2 },     { "Multi Voice 2.4 rounds to 2", 0, 2.4f, 2 },
        { "Multi Voice 2.5 rounds to 3", 0, 2.5f, 3 }, { "Multi Voice 5", 0, 5.0f, 5 },
        { "Multi Voice 6", 0, 6.0f, 6 },     { "Tri Chorus", 1, 6.0f, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = defaultsOf (fx::chorusEnsembleType);
        s.mode = c.mode;
        s.params = { 0.01f, 5.0f, 14.0f, 0.0f, 100.0f, c.voices, (float) rampShape };
        auto frame = makeFrame (fx::chorusEnsembleType, s);
        const auto out = process (*frame, impulses (2000, { impulseAt }));

        std::vector<Echo> expected;
        for (int v = 0; v < c.expected; ++v)
            expected.push_back ({ impulseAt + (14.0 + 5.0 * (2.0 * v / c.expected - 1.0)) * samplesPerMs, 1.0 / c.expected });
        expectEchoes (out.left, expected, "left");
    }
}

// A sine LFO spreads three voices over one cycle: sin (2 pi v / 3) on the left;
// the right channel runs a quarter of a voice spacing (1/12 cycle) later.
TEST (ExtChorusEnsemble, SineLfoSpreadsTheVoicesOverOneCycle)
{
    auto s = defaultsOf (fx::chorusEnsembleType);
    s.params = { 0.01f, 1.0f, 14.0f, 0.0f, 100.0f, 3.0f, (float) sineShape };
    auto frame = makeFrame (fx::chorusEnsembleType, s);
    const auto out = process (*frame, impulses (2000, { impulseAt }));

    const auto at = [] (double l) { return impulseAt + (14.0 + l) * samplesPerMs; };
    const auto third = 1.0 / 3.0;
    const auto s3 = std::sqrt (3.0) / 2.0;
    expectEchoes (out.left, { { at (-s3), third }, { at (0.0), third }, { at (s3), third } }, "left");
    expectEchoes (out.right, { { at (-1.0), third }, { at (0.5), 2.0 * third } }, "right");
}

// The Dimension modes play four voices, sweep 25, 50, 75 and 100 % of DEPTH,
// and let the odd voices read the other channel: an impulse on the left only
// reaches both outputs. Multi Voice keeps the channels apart.
TEST (ExtChorusEnsemble, DimensionModesCrossTheChannelsAndScaleTheDepth)
{
    for (int mode = 2; mode <= 5; ++mode)
    {
        SCOPED_TRACE (mode);
        auto s = defaultsOf (fx::chorusEnsembleType);
        s.mode = mode;
        s.params = { 0.01f, 8.0f, 14.0f, 0.0f, 100.0f, 6.0f, (float) rampShape };
        auto frame = makeFrame (fx::chorusEnsembleType, s);
        const auto out = process (*frame, impulses (2000, { impulseAt }, false));

        // Left: voices 0 and 2 (ramp -1 and 0); right: voices 1 and 3 read the
        // left a sixteenth of a cycle later (ramp -0.375 and 0.625).
        const auto at = [mode] (double l) { return impulseAt + (14.0 + l * 8.0 * 0.25 * (mode - 1)) * samplesPerMs; };
        expectEchoes (out.left, { { at (-1.0), 0.25 }, { at (0.0), 0.25 } }, "left");
        expectEchoes (out.right, { { at (-0.375), 0.25 }, { at (0.625), 0.25 } }, "right");
    }

    auto s = defaultsOf (fx::chorusEnsembleType);
    s.params[4] = 100.0f;
    auto frame = makeFrame (fx::chorusEnsembleType, s);
    const auto out = process (*frame, impulses (2400, { 0 }, false));
    EXPECT_TRUE (echoesOf (out.right).empty());
    EXPECT_FALSE (echoesOf (out.left).empty());
}

// A mono input comes out stereo in every mode (the right channel's voices sit
// between the left's), and WIDTH scales the difference: 0 gives mono, half
// the width half the side signal.
TEST (ExtChorusEnsemble, MonoInputComesOutStereo)
{
    for (int mode = 0; mode <= 5; ++mode)
        for (const auto shape : { sineShape, 1, rampShape })
            for (const auto voices : { 3.0f, 4.0f, 5.0f })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << " shape " << shape << " voices " << voices);
                auto input = noise (9600, 0.5f);
                input.right = input.left;

                const auto sideToMid = [&] (float width) {
                    auto s = defaultsOf (fx::chorusEnsembleType);
                    s.mode = mode;
                    s.params[4] = width;
                    s.params[5] = voices;
                    s.params[6] = (float) shape;
                    auto frame = makeFrame (fx::chorusEnsembleType, s);
                    const auto out = process (*frame, input);
                    double mid = 0.0, side = 0.0;
                    for (size_t i = 4800; i < out.left.size(); ++i)
                    {
                        mid += std::pow (0.5 * (out.left[i] + out.right[i]), 2.0);
                        side += std::pow (0.5 * (out.left[i] - out.right[i]), 2.0);
                    }
                    return std::sqrt (side / mid);
                };

                const auto full = sideToMid (100.0f);
                EXPECT_GT (full, 0.2); // clearly decorrelated (mono would be 0)
                EXPECT_NEAR (sideToMid (50.0f) / full, 0.5, 0.01);
                EXPECT_EQ (sideToMid (0.0f), 0.0);
            }
}

// Feedback runs through the history: with DEPTH 0 every voice reads DELAY and
// the echoes repeat at FEEDBACK each pass. No voice reads closer than 0.5 ms.
TEST (ExtChorusEnsemble, FeedbackRepeatsAndDelaysStayAboveHalfAMillisecond)
{
    for (const auto feedback : { 50.0f, -80.0f })
    {
        SCOPED_TRACE (feedback);
        auto s = defaultsOf (fx::chorusEnsembleType);
        s.params = { 1.0f, 0.0f, 1.0f, feedback, 100.0f, 4.0f, (float) sineShape };
        auto frame = makeFrame (fx::chorusEnsembleType, s);
        const auto out = process (*frame, impulses (200, { 0 }));

        const auto g = (double) feedback / 100.0;
        expectEchoes (out.left, { { 48, 1.0 }, { 96, g }, { 144, g * g }, { 192, g * g * g } }, "left");
    }

    // Six ramp voices from DELAY - DEPTH to DELAY + DEPTH: three are held at 0.5 ms.
    auto s = defaultsOf (fx::chorusEnsembleType);
    s.params = { 0.01f, 20.0f, 1.0f, 0.0f, 100.0f, 6.0f, (float) rampShape };
    auto frame = makeFrame (fx::chorusEnsembleType, s);
    const auto out = process (*frame, impulses (1000, { 0 }));
    const auto echoes = echoesOf (out.left);
    ASSERT_FALSE (echoes.empty());
    EXPECT_NEAR (echoes[0].position, 24.0, 0.5);
    EXPECT_NEAR (echoes[0].amplitude, 0.5, 1.0e-4);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ (out.left[i], 0.0f) << i;
}

// WIDTH scales the side signal: 0 gives two equal outputs, 100 keeps a
// left-only input on the left (Chorus in Multi Voice, Flanger in Classic).
TEST (ExtModulationFx, WidthScalesTheSide)
{
    struct Case
    {
        const char* name;
        int32_t type;
        int widthParameter;
    };

    for (const auto& c : { Case { "Chorus", fx::chorusEnsembleType, 4 }, Case { "Flanger", fx::flangerExtendedType, 5 } })
    {
        SCOPED_TRACE (c.name);
        auto input = noise (4800, 0.5f);
        std::fill (input.right.begin(), input.right.end(), 0.0f);

        for (const auto width : { 0.0f, 100.0f })
        {
            auto s = defaultsOf (c.type);
            s.params[(size_t) c.widthParameter] = width;
            s.params[3] = 0.0f; // FEEDBACK
            auto frame = makeFrame (c.type, s);
            const auto out = process (*frame, input);

            float leftPeak = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                leftPeak = std::max (leftPeak, std::abs (out.left[i]));
                if (width == 0.0f)
                    ASSERT_EQ (out.left[i], out.right[i]) << i;
                else
                    ASSERT_EQ (out.right[i], 0.0f) << i;
            }
            EXPECT_GT (leftPeak, 0.1f);
        }
    }
}

//==============================================================================
// Phaser Extended

// N all-pass stages at one frequency turn the phase by N x 180 degrees in all,
// so (input + chain) / 2 cuts N / 2 notches; with two stages the notch sits
// at the stage frequency: CENTER, moved by the LFO (a square LFO holds it at
// one end), held to 0.4 x rate. DC passes at the OUTPUT gain.
TEST (ExtPhaserExtended, StagesCutHalfAsManyNotchesWhereTheLfoPutsThem)
{
    struct Case
    {
        const char* name;
        int mode;
        float depth, centre, stereo, outputDb;
        int shape;
        int expectedNotches;
        double leftNotchHz, rightNotchHz; // 0: not checked
    };

    const Case cases[] = {
        { "2 stages at CENTER", 0, 0.0f, 900.0f, 90.0f, 0.0f, sineShape, 1, 900.0, 900.0 },
        { "4 stages", 1, 0.0f, 900.0f, 90.0f, 0.0f, sineShape, 2, 0.0, 0.0 },
        { "8 stages", 2, 0.0f, 900.0f, 90.0f, 0.0f, sineShape, 4, 0.0, 0.0 },
        { "12 stages", 3, 0.0f, 900.0f, 90.0f, 0.0f, sineShape, 6, 0.0, 0.0 },
        { "16 stages", 4, 0.0f, 900.0f, 90.0f, 0.0f, sineShape, 8, 0.0, 0.0 },
        { "OUTPUT +6 dB", 1, 0.0f, 900.0f, 90.0f, 6.0f, sineShape, 2, 0.0, 0.0 },
        { "square LFO, STEREO 180: one octave up and down", 0, 40.0f, 900.0f, 180.0f, 0.0f, squareShape, 1, 1800.0, 450.0 },
        { "held to 0.4 x rate", 0, 100.0f, 10000.0f, 0.0f, 0.0f, squareShape, 1, 0.4 * rate, 0.4 * rate },
    };

    constexpr int order = 15;
    const auto binHz = rate / (double) (1 << order);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = defaultsOf (fx::phaserExtendedType);
        s.mode = c.mode;
        s.params = { 0.01f, c.depth, c.centre, 0.0f, c.stereo, (float) c.shape, c.outputDb };
        auto frame = makeFrame (fx::phaserExtendedType, s);
        const auto out = process (*frame, impulses (1 << order, { 0 }));

        const std::vector<float>* channels[2] { &out.left, &out.right };
        const double expectedNotch[2] { c.leftNotchHz, c.rightNotchHz };
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (ch == 0 ? "left" : "right");
            const auto response = magnitudeResponse (*channels[ch], order);
            EXPECT_NEAR (response[0], std::pow (10.0, c.outputDb / 20.0), 1.0e-3);

            int notches = 0;
            size_t deepest = 1;
            bool inNotch = false;
            for (size_t bin = (size_t) (10.0 / binHz); bin < response.size() - 1; ++bin)
            {
                const bool below = response[bin] < 0.1f;
                notches += below && ! inNotch ? 1 : 0;
                inNotch = below;
                deepest = response[bin] < response[deepest] ? bin : deepest;
            }
            EXPECT_EQ (notches, c.expectedNotches);
            if (expectedNotch[ch] > 0.0)
            {
                EXPECT_NEAR ((double) deepest * binHz, expectedNotch[ch], 2.0 * binHz);
            }
        }
    }
}

//==============================================================================
// Flanger Extended

// With DEPTH 0: Through Zero plays the 10 ms tap at full level (reference and
// sweep coincide), Classic adds the input to the DELAY tap, Negative subtracts
// it, so a constant input dies once the history covers the delay.
TEST (ExtFlangerExtended, ModesWithoutSweepAreFixedCombs)
{
    const auto input = noise (2000, 0.5f);

    struct Case
    {
        const char* name;
        int mode;
        float delayMs;
    };

    for (const auto& c : { Case { "Through Zero", 1, 2.0f }, Case { "Classic", 0, 2.0f }, Case { "Negative", 2, 3.0f } })
    {
        SCOPED_TRACE (c.name);
        auto s = defaultsOf (fx::flangerExtendedType);
        s.mode = c.mode;
        s.params = { 1.0f, 0.0f, c.delayMs, 0.0f, 0.0f, 100.0f, (float) sineShape };
        auto frame = makeFrame (fx::flangerExtendedType, s);
        const auto out = process (*frame, input);

        const auto tap = c.mode == 1 ? 480 : (int) std::lround (c.delayMs * samplesPerMs);
        for (int i = 0; i < 2000; ++i)
        {
            const auto x = input.left[(size_t) i];
            const auto delayed = i >= tap ? input.left[(size_t) (i - tap)] : 0.0f;
            const auto expected = c.mode == 1 ? delayed : (c.mode == 0 ? 0.5f * (x + delayed) : 0.5f * (x - delayed));
            ASSERT_NEAR (out.left[(size_t) i], expected, 1.0e-6f) << "sample " << i;
        }
    }

    auto s = defaultsOf (fx::flangerExtendedType);
    s.mode = 2;
    s.params = { 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 100.0f, (float) sineShape };
    auto frame = makeFrame (fx::flangerExtendedType, s);
    Stereo constant { std::vector<float> (400, 0.5f), std::vector<float> (400, 0.5f) };
    const auto out = process (*frame, constant);
    EXPECT_EQ (out.left[10], 0.25f); // before the 2 ms tap is covered
    for (size_t i = 96; i < 400; ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;
}

// Through Zero: the swept tap moves from behind the fixed 10 ms reference to
// ahead of it. A square LFO holds it DEPTH later for the first half cycle and
// DEPTH earlier for the second; at the crossing (a sine LFO at 0) both taps
// coincide and the comb vanishes, while one DEPTH away a tone of 1 / (2 DEPTH)
// cancels.
TEST (ExtFlangerExtended, ThroughZeroSweepCrossesTheReference)
{
    {
        auto s = defaultsOf (fx::flangerExtendedType);
        s.mode = 1;
        s.params = { 1.0f, 2.0f, 2.0f, 0.0f, 0.0f, 100.0f, (float) squareShape };
        auto frame = makeFrame (fx::flangerExtendedType, s);
        const auto out = process (*frame, impulses (31000, { 0, 30000 }));
        expectEchoes (out.left, { { 480, 0.5 }, { 576, 0.5 }, { 30000 + 384, 0.5 }, { 30000 + 480, 0.5 } }, "left");
    }

    // 500 Hz against a 1 ms sweep depth, LFO 0.5 Hz: phase 0 and 0.5 are the
    // crossings, 0.25 and 0.75 one depth away.
    auto s = defaultsOf (fx::flangerExtendedType);
    s.mode = 1;
    s.params = { 0.5f, 1.0f, 2.0f, 0.0f, 0.0f, 100.0f, (float) sineShape };
    auto frame = makeFrame (fx::flangerExtendedType, s);
    Stereo tone { std::vector<float> (100000), std::vector<float> (100000) };
    for (size_t i = 0; i < tone.left.size(); ++i)
        tone.left[i] = tone.right[i] = (float) std::sin (2.0 * M_PI * 500.0 * (double) i / rate);
    const auto out = process (*frame, tone);

    const auto peakAround = [&out] (int centre) {
        float peak = 0.0f;
        for (int i = centre - 48; i < centre + 48; ++i)
            peak = std::max (peak, std::abs (out.left[(size_t) i]));
        return peak;
    };
    EXPECT_GT (peakAround (600), 0.99f);
    EXPECT_GT (peakAround (48000), 0.99f);
    EXPECT_LT (peakAround (24000), 0.01f);
    EXPECT_LT (peakAround (72000), 0.01f);
}

//==============================================================================
// For every mode at the ends of every range, with modulation pushing past
// them and a loud input, the three types produce clean samples, allocate
// nothing, and die away once the input stops (feedback stays below unity).
TEST (ExtModulationFx, ExtremeSettingsStayCleanAndDecay)
{
    struct Case
    {
        int32_t type;
        int modes;
    };

    // One second of loud noise, then three of silence.
    auto input = noise (4 * 48000, 4.0f, 99u);
    std::fill (input.left.begin() + 48000, input.left.end(), 0.0f);
    std::fill (input.right.begin() + 48000, input.right.end(), 0.0f);

    for (const auto& c : { Case { fx::chorusEnsembleType, 6 }, Case { fx::phaserExtendedType, 5 }, Case { fx::flangerExtendedType, 3 } })
    {
        const auto& d = orvel::getExtendedFxDescriptor (c.type);
        for (int mode = 0; mode < c.modes; ++mode)
        {
            for (const bool atMaximum : { false, true })
            {
                SCOPED_TRACE (std::string (d.displayName) + " mode " + std::to_string (mode) + (atMaximum ? " max" : " min"));
                auto s = defaultsOf (c.type);
                s.mode = mode;
                s.highQuality = atMaximum;
                for (int k = 0; k < d.parameterCount; ++k)
                    s.params[(size_t) k] = atMaximum ? d.parameters[(size_t) k].maximum : d.parameters[(size_t) k].minimum;
                s.params[3] = d.parameters[3].maximum * (atMaximum ? 1.0f : -1.0f); // FEEDBACK at either end
                auto frame = makeFrame (c.type, s);
                frame->modulation.fill (atMaximum ? 2.0f : -2.0f);
                frame->modulation[3] = 0.0f;

                auto out = input;
                {
                    orvel::test::AllocationCounter counter;
                    for (size_t i = 0; i < out.left.size(); ++i)
                        frame->process (out.left[i], out.right[i]);
                    EXPECT_EQ (counter.count(), 0);
                }

                for (size_t i = 0; i < out.left.size(); ++i)
                    ASSERT_TRUE (isClean (out.left[i]) && isClean (out.right[i])) << i;

                // The slowest ring (16 stages at 40 Hz, -90 % feedback) takes seconds to die.
                const auto peakFrom = [&out] (size_t from) {
                    float peak = 0.0f;
                    for (size_t i = from; i < from + 4800; ++i)
                        peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
                    return peak;
                };
                const auto tail = peakFrom (out.left.size() - 4800);
                EXPECT_LT (tail, 0.01f);
                EXPECT_LT (tail, 0.1f * peakFrom (48000));
            }
        }
    }
}
