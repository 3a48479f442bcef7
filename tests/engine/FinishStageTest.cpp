/*
 * Checks a stereo finishing stage by feeding it generated sines or noise one sample pair at a time
 * and comparing what comes out with the input, with a formula or with fixed limits. Each test
 * builds its own stage, so nothing carries over from one test to the next. Inside a test the stage
 * keeps its filters, ramps and gain match from run to run, so the order of the runs matters. Tests
 * of steady behaviour start from a settled stage, while tests of changes call configure on a
 * running one and watch the transition. Level measurements skip the start of a run, so that
 * filters and gain match have time to settle.
 */
#include "engine/FinishStage.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using orvel::FinishSettings;
using orvel::FinishStage;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();
constexpr int rampSamples = 1200; // 25 ms at 48 kHz

// Switched on with every control neutral and gain match off.
FinishSettings neutral()
{
    // The fields not set here keep their defaults, so every test relies on those defaults being
    // neutral. The bit-for-bit test below would fail if one of them were not.
    FinishSettings s;
    s.enabled = true;
    s.gainMatch = false;
    return s;
}

FinishStage makeStage (const FinishSettings& s, double sampleRate = rate)
{
    FinishStage stage;
    stage.prepare (sampleRate);
    stage.configure (s);
    // Reset has to come after configure: it puts the ramps straight on their targets. Without it
    // the first 25 ms would glide from the old values, and tests that compare from sample 0, such
    // as the width test, would fail.
    stage.reset();
    return stage;
}

struct Stereo
{
    // Both channels have the same length, and an index is a sample's time within one run.
    std::vector<float> left;
    std::vector<float> right;
};

using Source = std::function<std::pair<float, float> (int)>;

// Sample numbers passed to the source restart at 0 on each call. To continue a tone across two
// runs without a phase jump, the caller wraps the source and adds the number of samples already
// played.
Stereo run (FinishStage& stage, const Source& source, int samples, Stereo* input = nullptr)
{
    Stereo out;

    for (int i = 0; i < samples; ++i)
    {
        auto [l, r] = source (i);

        // The input is stored before processing because process overwrites l and r in place.
        // Samples are appended, so the caller passes an empty Stereo.
        if (input != nullptr)
        {
            input->left.push_back (l);
            input->right.push_back (r);
        }

        stage.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }

    return out;
}

Source sines (double leftHz, float leftAmp, double rightHz, float rightAmp)
{
    // The phase comes from the sample number alone, so the source has no state and the same number
    // gives the same pair again. A negative amplitude inverts a channel, which is how a side-only
    // signal is made.
    return [=] (int i) {
        return std::pair<float, float> { (float) (leftAmp * std::sin (twoPi * leftHz * i / rate)),
                                         (float) (rightAmp * std::sin (twoPi * rightHz * i / rate)) };
    };
}

Source noise (uint32_t seed)
{
    // Copies of the returned function share one generator through the pointer, so the sequence
    // carries on across copies. The sample number is ignored: calling twice for the same index
    // gives two different pairs, and only a new source with the same seed repeats the sequence.
    auto generator = std::make_shared<std::mt19937> (seed);
    return [generator] (int) {
        std::uniform_real_distribution<float> d (-0.8f, 0.8f);
        const auto l = d (*generator);
        return std::pair<float, float> { l, d (*generator) };
    };
}

// Leaves out the samples before from, usually the settling time. from must be below the size: at
// the size itself the division is 0 / 0 and the result is NaN.
double rms (const std::vector<float>& v, size_t from = 0)
{
    double sum = 0.0;

    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];

    return std::sqrt (sum / (double) (v.size() - from));
}

double db (double ratio)
{
    // The factor 20 is for amplitude ratios: a ratio of 2 gives 6.02 dB. A ratio of 0 gives minus
    // infinity.
    return 20.0 * std::log10 (ratio);
}

float largestStep (const std::vector<float>& v, size_t from, size_t to)
{
    float largest = 0.0f;

    // A step needs a previous sample, so index 0 is skipped. With a larger from, the step from the
    // sample just before it is included. to may not exceed the size.
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        largest = std::max (largest, std::abs (v[i] - v[i - 1]));

    return largest;
}

// The response the shelving is built from: 1 + body x LP180 + air x (1 - LP6k),
// each a one-pole low-pass with coefficient 1 - exp (-2 pi fc / rate).
double shelfResponseDb (float bodyDb, float airDb, double hz)
{
    const auto w = twoPi * hz / rate;
    // One sample of delay at this frequency, as a complex number of length 1.
    const auto z1 = std::polar (1.0, -w);
    const auto lowPass = [&] (double cutoff) {
        const auto k = 1.0 - std::exp (-twoPi * cutoff / rate);
        // At 0 Hz z1 is 1 and the denominator becomes k, so the low-pass has a gain of exactly 1
        // there and the body shelf reaches its full value.
        return k / (1.0 - (1.0 - k) * z1);
    };
    // The dry path already contributes 1, so only the difference from 1 is added: +6 dB gives
    // 1.995 - 1 = 0.995, and -6 dB gives 0.501 - 1 = -0.499.
    const auto body = std::pow (10.0, bodyDb / 20.0) - 1.0;
    const auto air = std::pow (10.0, airDb / 20.0) - 1.0;
    return db (std::abs (1.0 + body * lowPass (180.0) + air * (1.0 - lowPass (6000.0))));
}

TEST (FinishStage, NeutralControlsAndBypassPassTheSignalBitForBit)
{
    for (const bool gainMatch : { false, true })
    {
        for (const bool enabled : { false, true })
        {
            auto s = neutral();
            s.enabled = enabled;
            s.gainMatch = gainMatch;
            auto stage = makeStage (s);
            Stereo in;
            const auto out = run (stage, noise (7), 20000, &in);

            // Equality is exact on purpose. Converting to mid and side and back, or multiplying by
            // a gain that is only nearly 1, could change the last bit of a sample and fail here.
            EXPECT_EQ (out.left, in.left) << "enabled " << enabled << " gain match " << gainMatch;
            EXPECT_EQ (out.right, in.right) << "enabled " << enabled << " gain match " << gainMatch;
            // A stage that is switched on counts as active even when its neutral controls change
            // nothing. Bypass follows the switch, not the audible result.
            EXPECT_EQ (stage.isActive(), enabled);
            EXPECT_EQ (stage.isBypassed(), ! enabled);
            EXPECT_EQ (stage.getGainMatchDb(), 0.0f);
        }
    }
}

TEST (FinishStage, WidthScalesTheSideSignal)
{
    for (const float width : { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f })
    {
        auto s = neutral();
        s.width = width;
        auto stage = makeStage (s);
        Stereo in;
        // Different tones left and right give both a mid and a side part, so the test sees an
        // error in either.
        const auto out = run (stage, sines (440.0, 0.5f, 660.0, 0.3f), 4800, &in);

        for (size_t i = 0; i < in.left.size(); ++i)
        {
            // Worked example: left 0.5 and right 0.3 give mid 0.4 and side 0.1. At width 2 the
            // side becomes 0.2, so the output is 0.6 and 0.2 and the mid is still 0.4.
            const auto side = (in.left[i] - in.right[i]) * 0.5f;
            const auto mid = (in.left[i] + in.right[i]) * 0.5f;
            ASSERT_NEAR ((out.left[i] - out.right[i]) * 0.5f, side * width, 1.0e-6f) << "width " << width << " at " << i;
            ASSERT_NEAR ((out.left[i] + out.right[i]) * 0.5f, mid, 1.0e-6f) << "width " << width << " at " << i;
        }

        // The two special widths must be exact, not just close: at 0 the channels are identical,
        // and at 1 the input comes back unchanged.
        if (width == 0.0f)
        {
            EXPECT_EQ (out.left, out.right);
        }

        if (width == 1.0f)
        {
            EXPECT_EQ (out.left, in.left);
        }

        // A mono signal stays as it is at any width.
        auto mono = makeStage (s);
        Stereo monoIn;
        const auto monoOut = run (mono, sines (440.0, 0.5f, 440.0, 0.5f), 4800, &monoIn);
        EXPECT_EQ (monoOut.left, monoIn.left) << "width " << width;
        EXPECT_EQ (monoOut.right, monoIn.right) << "width " << width;
    }
}

TEST (FinishStage, MonoBassRemovesSideContentBelowItsFrequency)
{
    // The side filter is a one-pole low-pass with the plain coefficient 2 pi f / rate.
    const auto sideResponse = [] (double cutoff, double hz) {
        // This coefficient differs slightly from the exponential one in shelfResponseDb: at 120 Hz
        // it is 0.01571 instead of 0.01558. Each formula has to match the filter it describes.
        const auto k = twoPi * cutoff / rate;
        const auto lowPass = k / (1.0 - (1.0 - k) * std::polar (1.0, -twoPi * hz / rate));
        // Subtracting the low-pass from the signal leaves a high-pass, which is 3 dB down close to
        // the cutoff.
        return std::abs (1.0 - lowPass);
    };

    const struct
    {
        float monoBassHz;
        float width;
        double hz;
    } cases[] {
        { 120.0f, 1.0f, 20.0 }, { 120.0f, 1.0f, 30.0 }, { 120.0f, 1.0f, 120.0 },
        { 120.0f, 1.0f, 2000.0 }, { 300.0f, 1.0f, 30.0 }, { 120.0f, 2.0f, 30.0 },
        { 120.0f, 2.0f, 2000.0 }, { 60.0f, 0.5f, 1000.0 },
    };

    for (const auto& c : cases)
    {
        auto s = neutral();
        s.monoBassHz = c.monoBassHz;
        s.width = c.width;
        auto stage = makeStage (s);
        // Side only: the right channel is the left inverted.
        const auto out = run (stage, sines (c.hz, 0.5f, c.hz, -0.5f), 96000);
        std::vector<float> side (out.left.size()), mid (out.left.size());

        for (size_t i = 0; i < side.size(); ++i)
        {
            side[i] = (out.left[i] - out.right[i]) * 0.5f;
            mid[i] = (out.left[i] + out.right[i]) * 0.5f;
        }

        // The side of this signal is a sine of amplitude 0.5, whose rms is 0.5 / sqrt (2) = 0.354.
        // The first second is skipped, and the second one holds a whole number of cycles at these
        // frequencies, so no partial cycle disturbs the rms.
        const auto measured = db (rms (side, 48000) / (0.5 / std::sqrt (2.0)));
        const auto expected = db (c.width * sideResponse (c.monoBassHz, c.hz));
        EXPECT_NEAR (measured, expected, 0.05) << "mono bass " << c.monoBassHz << " at " << c.hz << " Hz";
        // The filter may only act on the side; anything it leaked into the mid would show up here.
        EXPECT_LT (rms (mid), 1.0e-6);

        if (c.hz <= 30.0 && c.monoBassHz >= 120.0f)
        {
            // This limit does not depend on the formula above. At 30 Hz with a 120 Hz cutoff the
            // side drops by about 12 dB, so 10 dB leaves some margin. Width shifts the whole
            // curve, hence db (c.width).
            EXPECT_LT (measured, db (c.width) - 10.0) << "mono bass " << c.monoBassHz << " at " << c.hz << " Hz";
        }

        if (c.hz >= 1000.0)
        {
            EXPECT_GT (measured, db (c.width) - 0.2) << "mono bass " << c.monoBassHz << " at " << c.hz << " Hz";
        }
    }

    // Low mid content is left alone: a 30 Hz mono sine comes through unchanged.
    auto s = neutral();
    s.monoBassHz = 300.0f;
    auto stage = makeStage (s);
    Stereo in;
    const auto out = run (stage, sines (30.0, 0.5f, 30.0, 0.5f), 9600, &in);

    for (size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR (out.left[i], in.left[i], 1.0e-6f) << i;
}

TEST (FinishStage, BodyAndAirShelveLowsAndHighs)
{
    // The near values are a second check beside shelfResponseDb, so a mistake made in both the
    // formula and the stage would still be noticed. Example for the last row: at its 180 Hz cutoff
    // the low-pass is about 0.5 - 0.5j, and +3 dB of body adds 0.41 times that to 1, which has a
    // length near 1.22, or about 1.8 dB.
    const struct
    {
        float bodyDb;
        float airDb;
        double hz;
        double near;   // where the shelf should be, with
        double within; // this tolerance
    } cases[] {
        // The body shelf is close to its full gain at 20 Hz and gone by 5 kHz.
        { 6.0f, 0.0f, 20.0, 6.0, 0.1 },
        { -6.0f, 0.0f, 20.0, -6.0, 0.2 },
        { 6.0f, 0.0f, 5000.0, 0.0, 0.2 },
        { -6.0f, 0.0f, 10000.0, 0.0, 0.1 },
        // The air band leaves the lows alone and lifts or cuts the top octave;
        // a one-pole split at 6 kHz reaches its full gain only near Nyquist.
        { 0.0f, 6.0f, 20.0, 0.0, 0.01 },
        { 0.0f, -6.0f, 30.0, 0.0, 0.01 },
        { 0.0f, 6.0f, 20000.0, 4.2, 0.3 },
        { 0.0f, -6.0f, 20000.0, -3.2, 0.3 },
        { 0.0f, 6.0f, 12000.0, 3.9, 0.3 },
        { 6.0f, 6.0f, 1000.0, 0.5, 0.3 },
        { 3.0f, -3.0f, 180.0, 1.8, 0.3 },
    };

    for (const auto& c : cases)
    {
        auto s = neutral();
        s.bodyDb = c.bodyDb;
        s.airDb = c.airDb;
        auto stage = makeStage (s);
        Stereo in;
        const auto out = run (stage, sines (c.hz, 0.25f, c.hz, 0.25f), 96000, &in);
        const auto measured = db (rms (out.left, 48000) / rms (in.left, 48000));

        SCOPED_TRACE (testing::Message() << "body " << c.bodyDb << " air " << c.airDb << " at " << c.hz << " Hz");
        EXPECT_NEAR (measured, shelfResponseDb (c.bodyDb, c.airDb, c.hz), 0.02);
        EXPECT_NEAR (measured, c.near, c.within);
        // Equal inputs must give exactly equal outputs, so both channels need the same
        // coefficients and the same order of operations.
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (FinishStage, DensityAddsHarmonicsAndGainMatchRestoresTheLevel)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    const auto bin = 75;
    // 75 x 48000 / 16384 is about 219.73 Hz, which fits exactly 75 cycles into the transform. The
    // tone then falls into a single bin and needs no window; at another frequency its leakage
    // would hide weak harmonics.
    const auto hz = bin * rate / size;

    const auto harmonicRatioDb = [&] (const std::vector<float>& v) {
        // The JUCE transform works in place and needs twice the transform size as room, although
        // only the first half holds input.
        std::vector<float> data (2 * size, 0.0f);
        // The last samples are used so that the gain match has settled before the spectrum is
        // taken.
        std::copy (v.end() - size, v.end(), data.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        // The third harmonic lies in bin 3 x 75 = 225. -40 dB means it has 1% of the fundamental's
        // amplitude, and -100 dB means 0.001%.
        return db ((double) data[3 * bin] / (double) data[bin]);
    };

    for (const float density : { 0.0f, 0.5f, 1.0f })
    {
        for (const bool gainMatch : { false, true })
        {
            auto s = neutral();
            s.density = density;
            s.gainMatch = gainMatch;
            auto stage = makeStage (s);
            Stereo in;
            const auto out = run (stage, sines (hz, 0.5f, hz, 0.5f), 5 * 48000, &in);
            // Gain match gets four seconds to settle; only the fifth is measured.
            const auto level = db (rms (out.left, 4 * 48000) / rms (in.left, 4 * 48000));

            SCOPED_TRACE (testing::Message() << "density " << density << " gain match " << gainMatch);

            if (density == 0.0f)
            {
                EXPECT_LT (harmonicRatioDb (out.left), -100.0);
            }
            else
            {
                EXPECT_GT (harmonicRatioDb (out.left), -40.0);
            }

            if (gainMatch)
            {
                EXPECT_NEAR (level, 0.0, 0.1);

                if (density > 0.0f)
                {
                    // The level alone would also be right if density added no loudness. A clearly
                    // negative gain shows that the match really took something back.
                    EXPECT_LT (stage.getGainMatchDb(), -1.0f);
                }
                else
                {
                    EXPECT_EQ (stage.getGainMatchDb(), 0.0f);
                }
            }
            else if (density > 0.0f)
            {
                EXPECT_GT (level, 1.0);
                EXPECT_EQ (stage.getGainMatchDb(), 0.0f);
            }

            for (size_t i = 0; i < out.left.size(); ++i)
                ASSERT_LE (std::abs (out.left[i]), 4.0f) << i;
        }
    }
}

TEST (FinishStage, GainMatchMovesEvery32SamplesAndStopsAt12Db)
{
    // A quiet signal with full density comes out about 17.5 dB louder: the match
    // can take back only 12 dB of that.
    auto s = neutral();
    s.density = 1.0f;
    s.gainMatch = true;
    auto stage = makeStage (s);
    const auto source = sines (220.0, 0.001f, 330.0, 0.001f);
    // The target is a linear factor, with 1 for no change, while getGainMatchDb reports the gain
    // in dB.
    double lastTarget = stage.getGainMatchTarget();

    for (int i = 0; i < 5 * 48000; ++i)
    {
        auto [l, r] = source (i);
        stage.process (l, r);

        // The target may change only on the sample that completes an interval: with 32 samples, at
        // indexes 31, 63 and so on. At other indexes it must equal the previous value exactly.
        if ((i + 1) % FinishStage::gainUpdateInterval != 0)
        {
            ASSERT_EQ (stage.getGainMatchTarget(), lastTarget) << i;
        }

        // Until the first interval is complete there is no measurement to act on, so the gain has
        // to be exactly 0 dB.
        if (i < FinishStage::gainUpdateInterval - 1)
        {
            ASSERT_EQ (stage.getGainMatchDb(), 0.0f) << i;
        }

        lastTarget = stage.getGainMatchTarget();
        // The small allowance covers float rounding in the conversion to dB; the limit itself is
        // -12 dB.
        ASSERT_GE (stage.getGainMatchDb(), -12.0f - 1.0e-4f) << i;
    }

    EXPECT_NEAR (stage.getGainMatchDb(), -12.0f, 1.0e-3f);

    // Silence: once the averages have decayed the target goes back to 1 and the
    // gain follows. (The clipper's memory lets one sample through first.)
    for (int i = 0; i < 10 * 48000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        stage.process (l, r);
        // The gain is still recovering during this silence, but a gain times zero is zero, so the
        // output must be exactly 0 from index 2 on.
        ASSERT_TRUE (i < 2 || l == 0.0f) << i;
    }

    EXPECT_NEAR (stage.getGainMatchDb(), 0.0f, 0.01f);

    // Reset puts the gain straight back to 0 dB.
    run (stage, source, 48000);
    // Makes sure the gain is far from 0 dB before the reset; otherwise the check after it would
    // prove nothing.
    EXPECT_LT (stage.getGainMatchDb(), -6.0f);
    stage.reset();
    EXPECT_EQ (stage.getGainMatchDb(), 0.0f);
}

TEST (FinishStage, MixAndTrim)
{
    // Trim acts on the processed signal only, so the total gain is (1 - mix) + mix x 10^(trim /
    // 20). At mix 0.5 and -12 dB that is 0.5 + 0.5 x 0.2512 = 0.6256.
    const struct
    {
        float mix;
        float trimDb;
        float bodyDb;
        float gain; // of the whole output, for a neutral tone
    } cases[] {
        { 0.0f, 12.0f, 6.0f, 1.0f },       // mix 0: the dry input exactly
        { 1.0f, -12.0f, 0.0f, 0.2511886f },
        { 1.0f, 12.0f, 0.0f, 3.9810717f },
        { 0.5f, -12.0f, 0.0f, 0.5f + 0.5f * 0.2511886f },
        { 0.25f, 6.0f, 0.0f, 0.75f + 0.25f * 1.9952623f },
    };

    for (const auto& c : cases)
    {
        auto s = neutral();
        s.mix = c.mix;
        s.trimDb = c.trimDb;
        s.bodyDb = c.bodyDb;
        auto stage = makeStage (s);
        Stereo in;
        const auto out = run (stage, noise (3), 4800, &in);

        for (size_t i = 0; i < in.left.size(); ++i)
        {
            if (c.mix == 0.0f)
            {
                // Body and trim are far from neutral in this case, so an exact match shows that
                // nothing of the processed signal gets through at mix 0.
                ASSERT_EQ (out.left[i], in.left[i]) << i;
                ASSERT_EQ (out.right[i], in.right[i]) << i;
            }
            else
            {
                ASSERT_NEAR (out.left[i], in.left[i] * c.gain, 2.0e-6f) << "mix " << c.mix << " trim " << c.trimDb;
                ASSERT_NEAR (out.right[i], in.right[i] * c.gain, 2.0e-6f) << "mix " << c.mix << " trim " << c.trimDb;
            }
        }
    }
}

TEST (FinishStage, EveryControlRampsOver25MsWithoutClicks)
{
    // Every control has a different value in from and to, density and mono bass included. A
    // control that did not change would have no ramp running and would fail the isRamping check
    // below.
    auto from = neutral();
    from.bodyDb = -6.0f;
    from.airDb = 6.0f;
    from.width = 0.0f;
    from.trimDb = -12.0f;
    from.mix = 0.3f;

    auto to = neutral();
    to.bodyDb = 6.0f;
    to.airDb = -6.0f;
    to.density = 1.0f;
    to.width = 2.0f;
    to.monoBassHz = 300.0f;
    to.trimDb = 12.0f;
    to.mix = 1.0f;

    auto stage = makeStage (from);
    const auto source = sines (100.0, 0.1f, 150.0, 0.08f);
    const auto before = run (stage, source, 4800);
    // There is no reset here: it would jump to the new values and leave no ramp to test.
    stage.configure (to);

    for (int r = 0; r < FinishStage::rampCount; ++r)
        EXPECT_TRUE (stage.getRamp ((FinishStage::Ramp) r).isRamping()) << r;

    Stereo during;

    for (int i = 0; i < rampSamples; ++i)
    {
        // The tone continues at sample 4800, where the first run stopped, so a jump at the seam
        // can only come from the stage.
        auto [l, r] = source (4800 + i);
        stage.process (l, r);
        during.left.push_back (l);
        during.right.push_back (r);
    }

    // The ramps must be finished after exactly 1200 samples, not one later.
    for (int r = 0; r < FinishStage::rampCount; ++r)
        EXPECT_FALSE (stage.getRamp ((FinishStage::Ramp) r).isRamping()) << r;

    const auto after = run (stage, [&] (int i) { return source (4800 + rampSamples + i); }, 4800);

    // A click is a step far larger than those of the signal on either side.
    for (const auto* channel : { &during.left, &during.right })
    {
        const auto& pre = channel == &during.left ? before.left : before.right;
        const auto& post = channel == &during.left ? after.left : after.right;
        // Only the second half of each run counts as calm, because filters may still be settling
        // after a change. Those 2400 samples hold five full cycles of the 100 Hz tone, so its
        // steepest part is included.
        const auto calm = std::max (largestStep (pre, 2400, pre.size()), largestStep (post, 2400, post.size()));
        EXPECT_LT (largestStep (*channel, 0, channel->size()), calm * 1.5f);
        // largestStep looks inside one vector only, so the joins between the three runs are
        // compared separately here and on the next line.
        EXPECT_LT (std::abs ((*channel)[0] - pre.back()), calm * 1.5f);
        EXPECT_LT (std::abs (post[0] - channel->back()), calm * 1.5f);
    }
}

TEST (FinishStage, SwitchingOffFadesToDryThenBypasses)
{
    auto s = neutral();
    s.bodyDb = 6.0f;
    s.trimDb = -6.0f;
    s.width = 0.0f;
    auto stage = makeStage (s);
    const auto source = sines (200.0, 0.4f, 300.0, 0.4f);
    const auto wet = run (stage, source, 4800);

    s.enabled = false;
    stage.configure (s);
    Stereo in;
    const auto out = run (stage, [&] (int i) { return source (4800 + i); }, 4800, &in);

    // The mix falls linearly over 25 ms: no step larger than the signal's own.
    const auto calm = largestStep (wet.left, 100, wet.left.size());
    // The end is one past the ramp so that the step from the last faded sample to the first fully
    // dry one is included.
    EXPECT_LT (largestStep (out.left, 0, rampSamples + 1), calm * 1.5f);
    // After 1199 of 1200 steps the mix is still 1/1200, so index 1198 must differ from the input.
    // The next sample completes the fade and has to be exactly dry.
    EXPECT_NE (out.left[rampSamples - 2], in.left[rampSamples - 2]);

    for (size_t i = rampSamples - 1; i < in.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], in.left[i]) << i;
        ASSERT_EQ (out.right[i], in.right[i]) << i;
    }

    // Bypass is reported once the fade has ended, not as soon as the switch is turned off.
    EXPECT_TRUE (stage.isBypassed());
    EXPECT_FALSE (stage.isActive());

    // Switched on again it fades back in from the dry signal.
    s.enabled = true;
    stage.configure (s);
    Stereo again;
    const auto back = run (stage, [&] (int i) { return source (9600 + i); }, 4800, &again);
    // After the first step the mix is only 1/1200, so the output is still almost the dry input.
    EXPECT_NEAR (back.left[0], again.left[0], 0.01f);
    EXPECT_LT (largestStep (back.left, 0, back.left.size()), calm * 1.5f);
    EXPECT_EQ (back.left.back(), back.right.back()); // width 0 again
}

TEST (FinishStage, BrokenInputsAndSettingsStaySafe)
{
    // Values that are not finite fall back to neutral instead of the nearest limit: an infinite
    // air gain becomes 0 dB, not 6 dB.
    FinishSettings broken;
    broken.enabled = true;
    broken.bodyDb = nan;
    broken.airDb = inf;
    broken.density = nan;
    broken.width = nan;
    broken.monoBassHz = -inf;
    broken.mix = nan;
    broken.trimDb = nan;

    FinishStage stage;
    stage.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (stage.getSampleRate(), FinishStage::defaultSampleRate);
    stage.configure (broken);
    // A reference to the stage's own settings, not a copy: the checks after the second configure
    // read the new values through it.
    const auto& limited = stage.getSettings();
    EXPECT_EQ (limited.bodyDb, 0.0f);
    EXPECT_EQ (limited.airDb, 0.0f);
    EXPECT_EQ (limited.density, 0.0f);
    EXPECT_EQ (limited.width, 1.0f);
    EXPECT_EQ (limited.monoBassHz, 0.0f);
    EXPECT_EQ (limited.mix, 1.0f);
    EXPECT_EQ (limited.trimDb, 0.0f);

    // Finite values outside the range are moved to the nearest limit, unlike the non-finite ones
    // above.
    FinishSettings wild = neutral();
    wild.bodyDb = 40.0f;
    wild.airDb = -40.0f;
    wild.density = 3.0f;
    wild.width = 9.0f;
    wild.monoBassHz = 5000.0f;
    wild.mix = 2.0f;
    wild.trimDb = -99.0f;
    wild.gainMatch = true;
    stage.configure (wild);
    EXPECT_EQ (limited.bodyDb, 6.0f);
    EXPECT_EQ (limited.airDb, -6.0f);
    EXPECT_EQ (limited.density, 1.0f);
    EXPECT_EQ (limited.width, 2.0f);
    EXPECT_EQ (limited.monoBassHz, 300.0f);
    EXPECT_EQ (limited.mix, 1.0f);
    EXPECT_EQ (limited.trimDb, -12.0f);

    // The sample rate is held between 8000 and 768000 Hz.
    stage.prepare (1000.0);
    EXPECT_EQ (stage.getSampleRate(), 8000.0);
    stage.prepare (1.0e7);
    EXPECT_EQ (stage.getSampleRate(), 768000.0);
    stage.prepare (rate);

    // Non-finite and subnormal samples in the middle of a tone: every output is
    // 0 or a normal number, and the tone comes back at once.
    const auto tone = sines (100.0, 0.5f, 150.0, 0.5f);
    // 1.0e-40 is below the smallest normal float, about 1.18e-38. The largest float is finite
    // itself but overflows as soon as it is squared or raised.
    const float bad[] { nan, inf, -inf, 1.0e-40f, std::numeric_limits<float>::max() };

    for (int i = 0; i < 48000; ++i)
    {
        auto [l, r] = tone (i);
        const auto isBroken = i >= 10000 && i < 10000 + (int) std::size (bad);

        if (isBroken)
            l = r = bad[i - 10000];

        stage.process (l, r);
        // isnormal is false for NaN, infinities and subnormals, but also for 0, so zero has to be
        // allowed separately.
        ASSERT_TRUE (l == 0.0f || std::isnormal (l)) << i;
        ASSERT_TRUE (r == 0.0f || std::isnormal (r)) << i;
        // A NaN that got into a running average would stay there, since later averages are
        // computed from it.
        ASSERT_TRUE (std::isfinite (stage.getGainMatchDb())) << i;

        // The tone gets about 40 samples after the first bad one to come back within bounds.
        if (i > 10000 + 40)
        {
            ASSERT_LT (std::abs (l), 8.0f) << i;
        }
    }

    // Tiny input decays to exact zeros rather than subnormals.
    for (int i = 0; i < 48000; ++i)
    {
        // 1.0e-30 is still a normal float, but a recursive filter that decays from it passes
        // through the subnormal range on its way to zero.
        float l = i == 0 ? 1.0e-30f : 0.0f;
        float r = l;
        stage.process (l, r);
        ASSERT_TRUE (l == 0.0f || std::isnormal (l)) << i;
    }
}
} // namespace
