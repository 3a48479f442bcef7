/*
 * Drives a VectorMotion sample by sample and compares its position and phase with values worked
 * out by hand or by a small copy of the random generator. Most tests build settings, pass them
 * through makeMotion, which prepares before it configures, and step the object with run, reading
 * the last output. The motion carries its phase and its random walk from call to call, so the
 * checks inside a test depend on the total number of samples processed so far. The last two tests
 * cover vectorCornerGains, a plain function that turns a position and a depth into four gains.
 */
#include "engine/VectorMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using orvel::VectorMotion;
using orvel::VectorMotionSettings;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// Fields not set here keep the struct's defaults, and some tests lean on them: the random walk
// checks assume full depth, and the retrigger test expects notes to leave the phase alone until it
// sets retrigger to 1.
VectorMotionSettings motionSettings (int shape, float rateHz = 1.0f)
{
    VectorMotionSettings s;
    s.enabled = true;
    s.shape = shape;
    s.rateHz = rateHz;
    return s;
}

// At 1024 Hz and 1 Hz every phase step is an exact binary fraction, so after k
// samples the phase is exactly k / 1024.
VectorMotion makeMotion (const VectorMotionSettings& s, double sampleRate = 1024.0)
{
    VectorMotion motion;
    motion.prepare (sampleRate);
    motion.configure (s);
    return motion;
}

// Returns the output of the last sample. With samples at 0 nothing is processed and a default
// Output comes back, not the motion's current one, so callers that allow 0 must read getOutput
// instead.
VectorMotion::Output run (VectorMotion& motion, int64_t samples)
{
    VectorMotion::Output out;

    for (int64_t i = 0; i < samples; ++i)
        out = motion.process();

    return out;
}

// Distance between two phases on a circle of length 1, for arguments in 0..1. Phases 0.999 and
// 0.001 differ by 0.998 directly but by 0.002 across the wrap, so a sum that ends a hair below 1
// still counts as close to 0.
double circularDistance (double a, double b)
{
    const auto d = std::abs (a - b);
    return std::min (d, 1.0 - d);
}

// The random walk's generator written out on its own: a 32-bit LCG, top 24 bits to -1..1.
uint32_t lcg (uint32_t s)
{
    // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus; a signed type would
    // overflow with undefined behaviour.
    return s * 1664525u + 1013904223u;
}

// Maps 0..16777215 to -1 up to just below 1; 8388608 gives 0. Each result is a multiple of 2^-23
// that a float holds exactly, so tests may compare drawn points with EXPECT_EQ.
float toValue (uint32_t s)
{
    return (float) ((double) (s >> 8) / 16777216.0 * 2.0 - 1.0);
}

// Each row starts from a fresh motion, so its sample count alone fixes the phase. process steps
// the phase before it computes the output, which is why phase 0 is reached with a full turn of
// 1024 samples.
TEST (VectorMotion, ShapesPassTheirPathPoints)
{
    // An eighth of a turn on a path of radius 0.5: 0.5 * sin (45 degrees), about 0.354.
    const auto h = (float) (0.5 * std::sqrt (0.5));
    const struct
    {
        int shape;
        int samples; // phase = samples / 1024
        // Fraction of a cycle added to the running phase. An offset of -0.5 after 256 samples
        // gives 0.25 - 0.5 = -0.25, which is reported as 0.75.
        float offset;
        int direction;
        // Scales the half range of 0.5: an orbit at half a turn with depthX 0.5 sits at x = 0.5 *
        // -0.5 = -0.25.
        float depthX;
        float depthY;
        float x;
        float y;
        float phase;
    } cases[] {
        { VectorMotion::orbit, 1024, 0.0f, 0, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f },
        { VectorMotion::orbit, 256, 0.0f, 0, 1.0f, 1.0f, 0.0f, 0.5f, 0.25f },
        { VectorMotion::orbit, 256, 0.0f, 1, 1.0f, 1.0f, 0.0f, -0.5f, 0.75f }, // counter-clockwise
        { VectorMotion::orbit, 128, 0.0f, 0, 1.0f, 1.0f, h, h, 0.125f },
        { VectorMotion::orbit, 512, 0.0f, 0, 0.5f, 0.2f, -0.25f, 0.0f, 0.5f },
        { VectorMotion::orbit, 1024, 0.25f, 0, 1.0f, 0.4f, 0.0f, 0.2f, 0.25f }, // offset only
        { VectorMotion::orbit, 256, -0.5f, 0, 1.0f, 1.0f, 0.0f, -0.5f, 0.75f }, // offset wraps
        { VectorMotion::figureEight, 1024, 0.0f, 0, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { VectorMotion::figureEight, 128, 0.0f, 0, 1.0f, 1.0f, h, 0.5f, 0.125f },
        { VectorMotion::figureEight, 256, 0.0f, 0, 1.0f, 1.0f, 0.5f, 0.0f, 0.25f },
        { VectorMotion::figureEight, 384, 0.0f, 0, 1.0f, 1.0f, h, -0.5f, 0.375f },
        { VectorMotion::figureEight, 256, 0.0f, 1, 1.0f, 1.0f, -0.5f, 0.0f, 0.75f },
        { VectorMotion::diamond, 1024, 0.0f, 0, 1.0f, 1.0f, -0.5f, 0.0f, 0.0f },
        { VectorMotion::diamond, 128, 0.0f, 0, 1.0f, 1.0f, -0.25f, 0.25f, 0.125f },
        { VectorMotion::diamond, 256, 0.0f, 0, 1.0f, 1.0f, 0.0f, 0.5f, 0.25f },
        { VectorMotion::diamond, 512, 0.0f, 0, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f },
        { VectorMotion::diamond, 768, 0.0f, 0, 1.0f, 1.0f, 0.0f, -0.5f, 0.75f },
        { VectorMotion::diamond, 256, 0.5f, 0, 0.6f, 1.0f, 0.0f, -0.5f, 0.75f },
    };

    for (const auto& c : cases)
    {
        auto s = motionSettings (c.shape);
        s.phase = c.offset;
        s.direction = c.direction;
        s.depthX = c.depthX;
        s.depthY = c.depthY;
        auto motion = makeMotion (s);
        const auto out = run (motion, c.samples);

        SCOPED_TRACE (testing::Message() << "shape " << c.shape << " samples " << c.samples << " offset " << c.offset);
        EXPECT_NEAR (out.x, c.x, 1.0e-6f);
        EXPECT_NEAR (out.y, c.y, 1.0e-6f);
        EXPECT_NEAR (out.phase, c.phase, 1.0e-6f);
        // The range is half open: a full turn has to report 0, not 1. The tolerance above would
        // let a phase just below 0 through.
        EXPECT_GE (out.phase, 0.0f);
        EXPECT_LT (out.phase, 1.0f);
    }
}

TEST (VectorMotion, FreeAndSyncedRatesGiveExactPeriods)
{
    const struct
    {
        // 0 takes rateHz, 1 takes the division and the tempo. Synced rows carry 5 Hz, which would
        // give 9600 samples if it were used by mistake; no synced row expects that.
        int rateMode;
        float rateHz;
        int division;
        double tempo;
        double sampleRate;
        // Samples in one cycle. Free: 48000 / 20 Hz = 2400. Synced: "2 Bars" is 8 beats, at 90 bpm
        // 8 * 60 / 90 s, times 48000 = 256000.
        int64_t period;
    } cases[] {
        { 0, 1.0f, 0, 120.0, 48000.0, 48000 },
        { 0, 20.0f, 0, 120.0, 48000.0, 2400 },
        { 0, 100.0f, 0, 120.0, 48000.0, 2400 },    // limited to 20 Hz
        { 0, 0.001f, 0, 120.0, 1000.0, 100000 },   // limited to 0.01 Hz
        { 0, nan, 0, 120.0, 1000.0, 5000 },        // the default 0.2 Hz
        { 1, 5.0f, 2, 120.0, 48000.0, 96000 },     // "1 Bar" at 120 bpm: 2 s
        { 1, 5.0f, 0, 120.0, 48000.0, 384000 },    // "4 Bars"
        { 1, 5.0f, 1, 90.0, 48000.0, 256000 },     // "2 Bars" at 90 bpm
        { 1, 5.0f, 3, 120.0, 48000.0, 48000 },     // "1/2"
        { 1, 5.0f, 4, 120.0, 48000.0, 24000 },     // "1/4"
        { 1, 5.0f, 5, 120.0, 48000.0, 12000 },     // "1/8"
        { 1, 5.0f, 6, 120.0, 48000.0, 6000 },      // "1/16"
        { 1, 5.0f, 7, 120.0, 48000.0, 8000 },      // "1/8T"
        { 1, 5.0f, 8, 120.0, 48000.0, 4000 },      // "1/16T"
        { 1, 5.0f, 9, 120.0, 48000.0, 96000 },     // unknown division: 4 beats
        { 1, 5.0f, -1, 120.0, 48000.0, 96000 },
        { 1, 5.0f, 4, 1000.0, 48000.0, 7200 },     // tempo limited to 400
        { 1, 5.0f, 4, 5.0, 48000.0, 144000 },      // and to 20
        { 1, 5.0f, 4, (double) nan, 48000.0, 24000 }, // no tempo: 120 bpm
        { 1, 5.0f, 4, (double) inf, 48000.0, 24000 },
    };

    for (const auto& c : cases)
    {
        auto s = motionSettings (VectorMotion::orbit, c.rateHz);
        s.rateMode = c.rateMode;
        s.syncRate = c.division;
        // The offset shows up in the output's phase but not in getPhase, so the checks below
        // expect 0.3 from one and 0 from the other after a full cycle.
        s.phase = 0.3f;
        auto motion = makeMotion (s, c.sampleRate);
        // A valid tempo goes in first so that the non-finite rows prove a return to 120 bpm. Had
        // the earlier 300 been kept, a quarter note would last 9600 samples instead of 24000.
        motion.setTempo (300.0);
        motion.setTempo (c.tempo);

        SCOPED_TRACE (testing::Message() << "mode " << c.rateMode << " rate " << c.rateHz << " division "
                                         << c.division << " tempo " << c.tempo);
        // Checking halfway as well rules out a rate that is a whole multiple of the right one,
        // since it would also be back at its start after the full period.
        const auto half = run (motion, c.period / 2);
        EXPECT_LT (circularDistance (half.phase, 0.8), 1.0e-6);
        const auto full = run (motion, c.period - c.period / 2);
        EXPECT_LT (circularDistance (full.phase, 0.3), 1.0e-6);
        // Float rates such as 0.2 are a hair off; the sum itself drifts far less.
        EXPECT_LT (circularDistance (motion.getPhase(), 0.0), 1.0e-7);
    }
}

// Disabling mutes x and y but neither stops nor hides the phase.
TEST (VectorMotion, DisabledMotionOutputsZeroWhileItsPhaseRuns)
{
    auto s = motionSettings (VectorMotion::orbit);
    s.enabled = false;
    auto motion = makeMotion (s);
    const auto out = run (motion, 256);
    EXPECT_EQ (out.x, 0.0f);
    EXPECT_EQ (out.y, 0.0f);
    EXPECT_FLOAT_EQ (out.phase, 0.25f);

    // Switched on, it carries on where the phase has got to.
    s.enabled = true;
    // configure leaves the running phase alone: 256 + 256 samples make 0.5, where the orbit is at
    // x = -0.5. A restart would put it at 0.25 and x = 0.
    motion.configure (s);
    const auto on = run (motion, 256);
    EXPECT_NEAR (on.x, -0.5f, 1.0e-6f);
    EXPECT_NEAR (on.y, 0.0f, 1.0e-6f);
}

// Checks the two shortcuts, advance and processStretch, against plain process calls. They must
// agree to the bit, in the outputs and in the state left behind, so that callers can mix them
// freely.
TEST (VectorMotion, AdvancingOrTakingAStretchMatchesProcessingEverySample)
{
    // An odd rate at 48 kHz, so the phases are no exact fractions and wrap
    // many times; the random walk draws a new target at every wrap.
    struct Case
    {
        const char* name;
        int shape;
        int direction;
        bool enabled;
        float phase;
    };
    const Case cases[] { { "orbit", VectorMotion::orbit, 0, false, 0.0f },
                         { "counter-clockwise with an offset", VectorMotion::diamond, 1, false, 0.7f },
                         { "random walk", VectorMotion::randomSmooth, 0, false, 0.3f },
                         { "switched on", VectorMotion::figureEight, 0, true, 0.1f },
                         { "random walk switched on", VectorMotion::randomSmooth, 1, true, 0.6f } };
    // Compares bits, so 0.0f and -0.0f count as different, which == would let pass.
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    // 0 must change nothing, 1 and 511 stay within a cycle or so, and 144000 samples at 19.7 Hz
    // cover about 59 cycles.
    for (const auto& c : cases)
        for (const int samples : { 0, 1, 511, 48000 * 3 })
        {
            SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (samples) + " samples");
            auto s = motionSettings (c.shape, 19.7f);
            s.direction = c.direction;
            s.enabled = c.enabled;
            s.phase = c.phase;
            auto stepped = makeMotion (s, 48000.0);
            auto advanced = makeMotion (s, 48000.0);
            // Both start from 100 processed samples, so the jump begins inside a cycle and not at
            // the reset state.
            run (stepped, 100);
            run (advanced, 100);

            const auto a = samples > 0 ? run (stepped, samples) : stepped.getOutput();
            const auto b = advanced.advance (samples);
            EXPECT_TRUE (same (a.x, b.x) && same (a.y, b.y) && same (a.phase, b.phase));
            EXPECT_EQ (stepped.getPhase(), advanced.getPhase());
            // The end points of the walk are compared directly because a disabled motion outputs
            // zero, which would hide a missed or extra draw.
            EXPECT_TRUE (same (stepped.getTargetPoint().x, advanced.getTargetPoint().x));
            EXPECT_TRUE (same (stepped.getPreviousPoint().y, advanced.getPreviousPoint().y));

            // A stretch gives every sample's output as process gives it.
            auto each = makeMotion (s, 48000.0);
            auto stretched = makeMotion (s, 48000.0);
            run (each, 100);
            run (stretched, 100);
            std::vector<float> x ((size_t) samples), y ((size_t) samples), phases ((size_t) samples);
            // For a count of 0 the vectors are empty and data() may be null, so this call depends
            // on the buffers being left untouched then.
            stretched.processStretch (x.data(), y.data(), phases.data(), samples);
            for (size_t i = 0; i < (size_t) samples; ++i)
            {
                const auto o = each.process();
                ASSERT_TRUE (same (o.x, x[i]) && same (o.y, y[i]) && same (o.phase, phases[i])) << i;
            }
            const auto eo = each.getOutput(), so = stretched.getOutput();
            EXPECT_TRUE (same (eo.x, so.x) && same (eo.y, so.y) && same (eo.phase, so.phase));
            EXPECT_EQ (each.getPhase(), stretched.getPhase());
            EXPECT_TRUE (same (each.getTargetPoint().x, stretched.getTargetPoint().x));

            // Switched on, both carry on alike.
            s.enabled = true;
            // The rows that ran disabled had zero positions so far. Here a difference in the phase
            // or the walk would reach x and y.
            stepped.configure (s);
            advanced.configure (s);
            const auto on = run (stepped, 300);
            const auto onToo = run (advanced, 300);
            EXPECT_TRUE (same (on.x, onToo.x) && same (on.y, onToo.y));
        }
}

// Follows the walk through one and a half cycles of 1024 samples. The sample counts add up across
// the whole test, so changing one run shifts every later check.
TEST (VectorMotion, RandomSmoothEasesBetweenSeededPoints)
{
    auto s = motionSettings (VectorMotion::randomSmooth);
    auto motion = makeMotion (s);

    // The first cycle runs from the centre to the initial point, smoothstep-shaped.
    const auto first = VectorMotion::initialTarget;
    const auto mid = run (motion, 512);
    // Smoothstep is 0.5 at half a cycle, so the walk is halfway from 0 to the target; the half
    // range of 0.5 makes that a quarter of the target.
    EXPECT_NEAR (mid.x, first.x * 0.25f, 1.0e-6f);
    EXPECT_NEAR (mid.y, first.y * 0.25f, 1.0e-6f);

    // Zero slope at both ends of a cycle: the steps there are far smaller than in the middle.
    const auto beforeMid = motion.getOutput();
    const auto afterMid = run (motion, 1);
    const auto midStep = std::abs (afterMid.x - beforeMid.x);
    const auto nearEnd = run (motion, 510);
    const auto end = run (motion, 1); // the phase wraps here
    EXPECT_NEAR (end.x, first.x * 0.5f, 1.0e-5f);
    // The last step of a smoothstep covers about 3 / 1024^2 of the distance, the middle one about
    // 1.5 / 1024, a ratio near 0.2 percent. A linear ramp would have equal steps and fail.
    EXPECT_LT (std::abs (end.x - nearEnd.x), midStep * 0.01f);

    // The wrap draws the next point from the generator and starts from the old target.
    const auto second = lcg (VectorMotion::randomSeed);
    const auto third = lcg (second);
    const auto wrapped = run (motion, 1);
    EXPECT_FLOAT_EQ (motion.getPreviousPoint().x, first.x);
    EXPECT_FLOAT_EQ (motion.getPreviousPoint().y, first.y);
    // One wrap makes two draws, x before y. Swapping them, or drawing once more elsewhere, changes
    // every later point.
    EXPECT_EQ (motion.getTargetPoint().x, toValue (second));
    EXPECT_EQ (motion.getTargetPoint().y, toValue (third));
    EXPECT_NEAR (wrapped.x, first.x * 0.5f, 1.0e-5f);
    EXPECT_LT (std::abs (wrapped.x - end.x), midStep * 0.01f);

    // 1025 samples have run, so 511 more reach 1536: the middle of the second cycle, halfway
    // between the first and second points.
    const auto quarter = run (motion, 511);
    EXPECT_NEAR (quarter.x, 0.5f * (first.x + (toValue (second) - first.x) * 0.5f), 1.0e-6f);
    EXPECT_NEAR (quarter.y, 0.5f * (first.y + (toValue (third) - first.y) * 0.5f), 1.0e-6f);
}

// The two motions differ in direction alone, and a third pass after reset replays the first.
TEST (VectorMotion, RandomSmoothIsDeterministicAndIgnoresDirection)
{
    auto s = motionSettings (VectorMotion::randomSmooth, 7.0f);
    auto a = makeMotion (s, 48000.0);
    s.direction = 1;
    auto b = makeMotion (s, 48000.0);

    std::vector<VectorMotion::Output> first;

    for (int i = 0; i < 48000; ++i)
    {
        const auto x = a.process();
        const auto y = b.process();
        first.push_back (x);
        ASSERT_EQ (x.x, y.x) << i;
        ASSERT_EQ (x.y, y.y) << i;
        ASSERT_GE (x.x, -0.5f);
        ASSERT_LE (x.x, 0.5f);
    }

    // It does move, through more than one drawn point.
    float largest = 0.0f;

    for (const auto& out : first)
        largest = std::max (largest, std::abs (out.x) + std::abs (out.y));

    EXPECT_GT (largest, 0.1f);
    // 48000 samples at 7 Hz are seven cycles. A target that differs from the first draw shows that
    // the generator went on past it.
    EXPECT_NE (a.getTargetPoint().x, toValue (lcg (VectorMotion::randomSeed)));

    // For an identical replay reset has to restore the generator and both end points as well as
    // the phase.
    a.reset();

    for (int i = 0; i < 48000; ++i)
    {
        const auto x = a.process();
        ASSERT_EQ (x.x, first[(size_t) i].x) << i;
        ASSERT_EQ (x.y, first[(size_t) i].y) << i;
    }
}

// noteTrigger obeys the retrigger setting: the phase stays at 300 / 1024 while it is off and
// returns to 0 once it is 1.
TEST (VectorMotion, NoteRetriggerRestartsOnlyWhenAsked)
{
    auto s = motionSettings (VectorMotion::orbit);
    auto motion = makeMotion (s);
    run (motion, 300);
    motion.noteTrigger();
    EXPECT_DOUBLE_EQ (motion.getPhase(), 300.0 / 1024.0);

    s.retrigger = 1;
    motion.configure (s);
    motion.noteTrigger();
    EXPECT_EQ (motion.getPhase(), 0.0);
    // The sample after a restart is already one step on: 0.5 * cos (2 pi / 1024) is about 0.49999,
    // hence the wider tolerance.
    EXPECT_NEAR (motion.process().x, 0.5f, 1.0e-4f);

    // The random walk restarts from the centre towards a freshly drawn point.
    s.shape = VectorMotion::randomSmooth;
    motion.configure (s);
    // reset puts the generator back at its seed, and the 300 samples that follow do not reach a
    // wrap. The draw made by the retrigger is therefore the first one, which the expected values
    // below rely on.
    motion.reset();
    run (motion, 300);
    motion.noteRetrigger();
    EXPECT_EQ (motion.getPhase(), 0.0);
    EXPECT_EQ (motion.getPreviousPoint().x, 0.0f);
    EXPECT_EQ (motion.getPreviousPoint().y, 0.0f);
    const auto second = lcg (VectorMotion::randomSeed);
    EXPECT_EQ (motion.getTargetPoint().x, toValue (second));
    EXPECT_EQ (motion.getTargetPoint().y, toValue (lcg (second)));
    const auto out = motion.process();
    EXPECT_NEAR (out.x, 0.0f, 1.0e-5f);
    EXPECT_NEAR (out.y, 0.0f, 1.0e-5f);
}

// Unusable settings are replaced when they are set, and getSettings returns the corrected values.
// An infinite rate falls back to 0.2 Hz, a NaN depth to 1, while a negative depth is limited to 0.
TEST (VectorMotion, BrokenSettingsStayFinite)
{
    VectorMotionSettings s;
    s.enabled = true;
    s.shape = 17;
    s.rateMode = 1;
    s.syncRate = 1000;
    s.rateHz = inf;
    s.depthX = nan;
    s.depthY = -3.0f;
    s.phase = nan;

    VectorMotion motion;
    motion.prepare (std::numeric_limits<double>::quiet_NaN());
    motion.configure (s);
    motion.setTempo (std::numeric_limits<double>::quiet_NaN());

    EXPECT_EQ (motion.getSampleRate(), VectorMotion::defaultSampleRate);
    EXPECT_EQ (motion.getTempo(), 120.0);
    EXPECT_EQ (motion.getSettings().shape, VectorMotion::randomSmooth);
    EXPECT_EQ (motion.getSettings().depthX, 1.0f);
    EXPECT_EQ (motion.getSettings().depthY, 0.0f);
    EXPECT_EQ (motion.getSettings().phase, 0.0f);

    s.rateMode = 0;
    s.shape = VectorMotion::orbit;
    // Multiplying by this depth would give subnormal x values, which are slow on many processors;
    // the loop below demands zero or a normal number.
    s.depthX = 1.0e-40f; // subnormal
    s.depthY = 1.0f;
    motion.configure (s);
    EXPECT_EQ (motion.getSettings().rateHz, 0.2f);

    for (int i = 0; i < 50000; ++i)
    {
        const auto out = motion.process();
        // isnormal is false for zero as well as for NaN, infinity and subnormals, so zero needs
        // its own test.
        ASSERT_TRUE (out.x == 0.0f || std::isnormal (out.x)) << i;
        ASSERT_TRUE (out.y == 0.0f || std::isnormal (out.y)) << i;
        ASSERT_TRUE (out.phase >= 0.0f && out.phase < 1.0f) << i;
    }
}

TEST (VectorCornerGains, FollowThePositionAndDepth)
{
    const auto r = (float) std::sqrt (0.5);
    const struct
    {
        float x;
        float y;
        float depth;
        // Corner order as the rows fix it: (0, 1), (1, 1), (0, 0), (1, 0). At full depth a gain is
        // the root of the bilinear weight, so x 0.25, y 0.5 gives sqrt (0.75 * 0.5) first. Depth
        // blends from 1 towards that: 0.5 at depth 0.5 becomes 0.75.
        std::array<float, 4> gains;
    } cases[] {
        { 0.5f, 0.5f, 1.0f, { 0.5f, 0.5f, 0.5f, 0.5f } },
        { 0.0f, 1.0f, 1.0f, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { 1.0f, 1.0f, 1.0f, { 0.0f, 1.0f, 0.0f, 0.0f } },
        { 0.0f, 0.0f, 1.0f, { 0.0f, 0.0f, 1.0f, 0.0f } },
        { 1.0f, 0.0f, 1.0f, { 0.0f, 0.0f, 0.0f, 1.0f } },
        { 0.5f, 1.0f, 1.0f, { r, r, 0.0f, 0.0f } },
        { 0.25f, 0.5f, 1.0f, { (float) std::sqrt (0.375), (float) std::sqrt (0.125), (float) std::sqrt (0.375), (float) std::sqrt (0.125) } },
        { 0.0f, 1.0f, 0.5f, { 1.0f, 0.5f, 0.5f, 0.5f } },
        { 0.5f, 0.5f, 0.5f, { 0.75f, 0.75f, 0.75f, 0.75f } },
        { 0.0f, 1.0f, 0.0f, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { 0.3f, 0.8f, 0.0f, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { -2.0f, 5.0f, 3.0f, { 1.0f, 0.0f, 0.0f, 0.0f } },  // each limited to 0..1
        { 0.0f, 1.0f, -1.0f, { 1.0f, 1.0f, 1.0f, 1.0f } },
        { nan, inf, 1.0f, { 0.5f, 0.5f, 0.5f, 0.5f } },     // no position: the centre
        { 0.0f, 1.0f, nan, { 1.0f, 1.0f, 1.0f, 1.0f } },    // no depth: independent
    };

    for (const auto& c : cases)
    {
        const auto g = orvel::vectorCornerGains (c.x, c.y, c.depth);

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (g[i], c.gains[i], 1.0e-6f) << "x " << c.x << " y " << c.y << " depth " << c.depth << " corner " << i;
    }
}

// The four weights sum to 1 and each gain is the root of its weight, so the squares add up to 1 at
// any position.
TEST (VectorCornerGains, AreEqualPowerAtFullDepth)
{
    // 0.0625 is an exact binary fraction, so the loop lands on 1.0 exactly and includes the edge.
    // A step such as 0.1 would accumulate rounding and could miss it.
    for (float x = 0.0f; x <= 1.0f; x += 0.0625f)
    {
        for (float y = 0.0f; y <= 1.0f; y += 0.0625f)
        {
            const auto g = orvel::vectorCornerGains (x, y, 1.0f);
            EXPECT_NEAR (g[0] * g[0] + g[1] * g[1] + g[2] * g[2] + g[3] * g[3], 1.0f, 1.0e-6f) << x << " " << y;
        }
    }
}
} // namespace
