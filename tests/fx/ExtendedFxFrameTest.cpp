/*
 * Checks a sixteen-type audio effect processor sample by sample against values worked out by hand.
 * Tests build a frame that has been prepared, configured and reset, push samples through process,
 * then read the internal state or the history back and compare. Where a condition is hard to reach
 * through audio alone, a test writes into the state directly and watches what the next call does
 * with it. The closing tests sweep types and modes for bounded output, for an audio path free of
 * allocation, and for identical sound from a frame sized for one type.
 */
#include "fx/ExtendedFx.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
using orvel::fx::ExtendedFxState;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// Looks the type up in the table of defaults. extendedIndex turns the type code into a position in
// that table, so type codes must not be used as indices themselves.
ExtendedFxSettings defaultsOf (int32_t type)
{
    return orvel::defaultExtendedFxSettings()[fx::extendedIndex (type)];
}

// The order matters: prepare sizes the buffers for the rate, configure stores the settings, and
// the final reset makes the parameters jump to them. Without that reset the first 30 ms would
// still be gliding, and tests that look at the very first sample would fail.
std::unique_ptr<ExtendedFx> makeFrame (int32_t type, const ExtendedFxSettings& settings, double sampleRate = rate)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (sampleRate);
    frame->configure (type, settings);
    frame->reset();
    return frame;
}

std::unique_ptr<ExtendedFx> makeFrame (int32_t type)
{
    return makeFrame (type, defaultsOf (type));
}

// The right channel gets the negated value, so both channels have the same magnitude while a
// mix-up between them would still show. The outputs are thrown away; callers look at the state or
// the history afterwards.
void run (ExtendedFx& frame, float value, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        float l = value, r = -value;
        frame.process (l, r);
    }
}

// Zero is tested on its own because fpclassify reports FP_ZERO for it, not FP_NORMAL. What remains
// to be rejected is NaN, infinity, subnormals and magnitudes above 32.
bool isClean (float x)
{
    return std::isfinite (x) && std::abs (x) <= 32.0f && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

//==============================================================================
TEST (ExtendedFxFrame, PrepareSizesEveryBufferForTheRate)
{
    struct Case
    {
        double requested, expected;
    };

    // A usable rate is kept, a NaN falls back to 48000, and a rate outside 8000..384000 is held to
    // the nearer end.
    for (const auto& c : { Case { 44100.0, 44100.0 }, Case { 96000.0, 96000.0 }, Case { notANumber, 48000.0 },
                           Case { 1000.0, 8000.0 }, Case { 1.0e6, 384000.0 } })
    {
        SCOPED_TRACE (c.requested);
        auto frame = makeFrame (fx::characterDelayType, defaultsOf (fx::characterDelayType), c.requested);
        const auto& s = frame->getState();
        const auto r = c.expected;

        EXPECT_EQ (s.sampleRate, r);
        // The expected sizes come from the corrected rate, not the requested one. Each is a
        // duration in samples, cut to a whole number, plus 8 spare samples.
        EXPECT_EQ (s.history[0].size(), (size_t) (4.1 * r) + 8);
        EXPECT_EQ (s.history[1].size(), s.history[0].size());
        for (const auto& line : s.tankLines)
            EXPECT_EQ (line.buffer.size(), (size_t) (0.4 * r) + 8);
        // At 48000 Hz this is 0.005 * 48000 + 8 = 248 entries.
        EXPECT_EQ (s.lookahead.peaks.size(), (size_t) (0.005 * r) + 8);
        EXPECT_EQ (s.lookahead.stamps.size(), s.lookahead.peaks.size());
        for (const auto& frameOfChannel : s.spectralFrames)
        {
            EXPECT_EQ (frameOfChannel.inputRing.size(), 1024u);
            EXPECT_EQ (frameOfChannel.work.size(), 1024u);
            // 513 is 1024 / 2 + 1, the number of distinct bins in the spectrum of 1024 real
            // samples.
            EXPECT_EQ (frameOfChannel.heldSmoothed.size(), 513u);
        }
        // 44100 Hz gives 7, 96000 gives 16 and the lowest rate, 8000, gives 1.
        EXPECT_EQ (s.analysisDecimation, std::max (1, (int) (r / 6000.0)));
        // The coefficients have the form 1 - exp(-1 / (T * rate)), so a follower covers about 63%
        // of a step in T seconds. T is 2 ms and 120 ms for the level follower, 0.5 ms and 25 ms
        // for the quick one.
        EXPECT_FLOAT_EQ (s.levelAttack, (float) (1.0 - std::exp (-1.0 / (0.002 * r))));
        EXPECT_FLOAT_EQ (s.levelRelease, (float) (1.0 - std::exp (-1.0 / (0.12 * r))));
        EXPECT_FLOAT_EQ (s.quickAttack, (float) (1.0 - std::exp (-1.0 / (0.0005 * r))));
        EXPECT_FLOAT_EQ (s.quickRelease, (float) (1.0 - std::exp (-1.0 / (0.025 * r))));
        EXPECT_EQ (s.oversamplers[0].getFactor(), 4);
        EXPECT_EQ (s.crystalReverb.getSettings().size, 0.78f);
        EXPECT_EQ (s.crystalReverb.getSettings().inputMode, 1);
    }

    // The Hilbert taps: only even taps (odd offsets from the centre) carry weight.
    const auto frame = makeFrame (fx::motionRingType);
    const auto& s = frame->getState();
    for (int i = 0; i < 63; ++i)
    {
        const bool used = i % 2 == 0;
        // The centre is tap 31, an odd index, so i - 31 is never zero where the division happens.
        // Taps 30 and 32 come out at about -0.637 and +0.637.
        EXPECT_FLOAT_EQ (s.hilbertCoefficients[(size_t) i], used ? (float) (2.0 / (M_PI * (i - 31))) : 0.0f) << i;
        // A Hamming window over 63 points, 0.08 at both ends, stored as zero at the same taps
        // whose coefficient is zero.
        EXPECT_FLOAT_EQ (s.hilbertWindow[(size_t) i], used ? (float) (0.54 - 0.46 * std::cos (2.0 * M_PI * i / 62.0)) : 0.0f) << i;
    }

    // Unprepared, the frame leaves every sample alone.
    ExtendedFx unprepared;
    // One NaN and one value beyond the limit of 32: a prepared frame would alter both, so their
    // survival shows that process returned early.
    float l = notANumber, r = 100.0f;
    unprepared.process (l, r);
    EXPECT_TRUE (std::isnan (l));
    EXPECT_EQ (r, 100.0f);
    // The state can be read before prepare and already holds the defaults of the first type.
    EXPECT_EQ (unprepared.getTypeCode(), fx::spaceReverbType);
    EXPECT_EQ (unprepared.getState().param (0), 3.0f); // DECAY default
    EXPECT_EQ (unprepared.getState().detectedNote, 57.0f);
}

TEST (ExtendedFxFrame, ConfigureClampsAndSanitises)
{
    auto frame = makeFrame (fx::characterDelayType);

    auto s = defaultsOf (fx::characterDelayType);
    // Mode and division are held to the last valid index, here 7 and 12, so both can be used for
    // lookups later without another check.
    s.mode = 99;
    s.division = 40;
    s.tempoBpm = 1000.0;
    s.params[0] = notANumber; // TIME: default 375
    s.params[1] = 500.0f;     // FEEDBACK: held to 94
    // An infinity is not treated as a very small number: it gives the default 25, not the minimum
    // of the range. Only finite values are clamped.
    s.params[4] = -inf;       // SPREAD: default 25
    s.params[9] = 7.5f;       // beyond the parameter count: left as it is
    frame->configure (fx::characterDelayType, s);

    const auto& stored = frame->getSettings();
    EXPECT_EQ (stored.mode, 7);
    EXPECT_EQ (stored.division, 12);
    EXPECT_EQ (stored.tempoBpm, 400.0);
    EXPECT_EQ (stored.params[0], 375.0f);
    EXPECT_EQ (stored.params[1], 94.0f);
    EXPECT_EQ (stored.params[4], 25.0f);
    EXPECT_EQ (stored.params[9], 7.5f);

    s.mode = -4;
    s.division = -1;
    // A NaN tempo cannot be clamped, since comparisons with it are false, so it becomes 120.
    s.tempoBpm = std::numeric_limits<double>::quiet_NaN();
    frame->configure (fx::characterDelayType, s);
    EXPECT_EQ (frame->getSettings().mode, 0);
    EXPECT_EQ (frame->getSettings().division, 0);
    EXPECT_EQ (frame->getSettings().tempoBpm, 120.0);

    // Type codes are held to 14..29.
    frame->configure (3, defaultsOf (fx::spaceReverbType));
    EXPECT_EQ (frame->getTypeCode(), fx::spaceReverbType);
    // 40 is held to 29, the last type. Both calls pass the defaults of the type the code ends up
    // as, so the settings fit it.
    frame->configure (40, defaultsOf (fx::lookaheadLimiterType));
    EXPECT_EQ (frame->getTypeCode(), fx::lookaheadLimiterType);
}

// A change of type or mode starts the state over; a change of quality keeps
// the history and clears only the oversamplers, the Fuzz memory and the grains.
TEST (ExtendedFxFrame, TypeAndModeChangesResetQualityChangesDoNot)
{
    auto frame = makeFrame (fx::parametricEqType);
    const auto& state = frame->getState();
    // sampleCounter counts process calls and returns to 0 on a reset, which makes it the simplest
    // sign of whether configure started the state over.
    run (*frame, 0.25f, 100);
    ASSERT_EQ (state.sampleCounter, 100u);
    ASSERT_EQ (frame->readHistory (0, 1), 0.25f);

    // A parameter change alone: no reset.
    auto eq = defaultsOf (fx::parametricEqType);
    eq.params[1] = 6.0f;
    frame->configure (fx::parametricEqType, eq);
    EXPECT_EQ (state.sampleCounter, 100u);

    // Quality: the history stays, the grains, oversamplers and Fuzz memory go.
    auto& mutableState = const_cast<ExtendedFxState&> (state);
    // Writing through the const_cast is allowed because the frame itself was not created const.
    // These values are planted so that the clearing can be seen; the equaliser is not relied on to
    // produce them.
    mutableState.grains[3].active = true;
    mutableState.fuzzPreviousLow[1] = 0.5f;
    mutableState.fuzzPreviousHigh[0] = -0.5f;
    mutableState.oversamplers[0].process (1.0f);
    eq.highQuality = true;
    frame->configure (fx::parametricEqType, eq);
    EXPECT_EQ (state.sampleCounter, 100u);
    EXPECT_EQ (frame->readHistory (0, 1), 0.25f);
    EXPECT_FALSE (state.grains[3].active);
    EXPECT_EQ (state.fuzzPreviousLow[1], 0.0f);
    EXPECT_EQ (state.fuzzPreviousHigh[0], 0.0f);
    EXPECT_EQ (state.oversamplers[0].getFirstSection().s1, 0.0f);

    // The rows run one after the other on the same frame, so the second starts from the mode the
    // first one set. The first changes only the mode, the second the type.
    struct Change
    {
        const char* name;
        int32_t type;
        int32_t mode;
    };

    for (const auto& change : { Change { "mode", fx::parametricEqType, 2 }, Change { "type 26 to 14", fx::spaceReverbType, 0 } })
    {
        SCOPED_TRACE (change.name);
        run (*frame, 0.25f, 50);
        // Planted values that differ from the reset values checked below, so a reset that skipped
        // one of these fields would be noticed.
        mutableState.detectedNote = 64.0f;
        mutableState.lfoPhaseA = 0.4;
        mutableState.randomState = 7u;

        auto s = defaultsOf (change.type);
        s.mode = change.mode;
        // Quality stays HIGH, as the frame already has it, so the reset can only come from the
        // change of mode or type.
        s.highQuality = true;
        frame->configure (change.type, s);

        EXPECT_EQ (state.sampleCounter, 0u);
        EXPECT_EQ (state.historyFillCount, 0);
        EXPECT_EQ (frame->readHistory (0, 1), 0.0f);
        EXPECT_EQ (state.detectedNote, 57.0f);
        EXPECT_EQ (state.lfoPhaseA, 0.0);
        // The generator goes back to a fixed seed, so the same input gives the same random
        // sequence after each reset.
        EXPECT_EQ (state.randomState, 0x913724AFu);
        // The parameters land on the new settings at once. A glide would make no sense here, since
        // the same index can mean something else in another type.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ (state.param (k), s.params[(size_t) k]) << k;
    }
}

// Parameters glide to a new value over 30 ms and a reset jumps them.
TEST (ExtendedFxFrame, ParametersRampOverThirtyMilliseconds)
{
    auto frame = makeFrame (fx::characterDelayType);
    const auto& state = frame->getState();
    const int ramp = (int) (0.03 * rate);

    auto s = defaultsOf (fx::characterDelayType);
    // The distance is chosen to equal the ramp length, 0.03 * 48000 = 1440 samples, so a linear
    // glide moves by exactly 1 per sample: 376 after the first, 1815 after the last.
    s.params[0] = 375.0f + 1440.0f;
    frame->configure (fx::characterDelayType, s);

    for (int i = 1; i <= ramp; ++i)
    {
        run (*frame, 0.0f, 1);
        ASSERT_NEAR (state.param (0), 375.0f + (float) i, 1.0e-2f) << i;
    }
    run (*frame, 0.0f, 10);
    // Compared exactly, unlike the steps before it: the glide must finish on the target itself and
    // not on a sum with rounding errors.
    EXPECT_EQ (state.param (0), 1815.0f);

    s.params[0] = 20.0f;
    frame->configure (fx::characterDelayType, s);
    run (*frame, 0.0f, 1);
    // One step of the way from 1815 to 20 is about 1.25, so the value is still near 1814 here.
    // That leaves the following reset a real jump to make.
    EXPECT_GT (state.param (0), 1000.0f);
    frame->reset();
    EXPECT_EQ (state.param (0), 20.0f);
}

// A modulation sum of 1 spans the whole range; " Hz" parameters move four
// octaves per unit instead; the result stays inside the range.
TEST (ExtendedFxFrame, ModulationAddsRangeOrOctaves)
{
    struct Case
    {
        const char* name;
        int32_t type;
        int parameter;
        float value, modulation, expected;
    };

    // Hz rows multiply by 2^(4 * modulation): 1000 * 2^(4 * 0.25) = 2000 and 1000 * 2^(4 * -0.5) =
    // 250. Other rows add modulation times the width of the range: 35 + 0.25 * 94 = 58.5, and -18
    // - 0.1 * 60 = -24. Clamping comes after this, so large sums end at a range limit.
    const Case cases[] = {
        { "Hz: +0.25 is one octave", fx::motionRingType, 2, 1000.0f, 0.25f, 2000.0f },
        { "Hz: -0.5 is two octaves down", fx::parametricEqType, 0, 1000.0f, -0.5f, 250.0f },
        { "Hz: held to the range", fx::motionRingType, 2, 1000.0f, 2.0f, 8000.0f },
        { "Hz: far down held to the minimum", fx::motionRingType, 2, 1000.0f, -100.0f, 20.0f },
        { "percent: a quarter of 0..94", fx::characterDelayType, 1, 35.0f, 0.25f, 58.5f },
        { "percent: held to the range", fx::characterDelayType, 1, 35.0f, 1.0f, 94.0f },
        { "not finite counts as 0", fx::characterDelayType, 1, 35.0f, notANumber, 35.0f },
        { "infinite counts as 0", fx::motionRingType, 2, 1000.0f, inf, 1000.0f },
        { "dB", fx::compressorExtendedType, 0, -18.0f, -0.1f, -24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = defaultsOf (c.type);
        s.params[(size_t) c.parameter] = c.value;
        auto frame = makeFrame (c.type, s);
        // Modulation is written straight into the frame, without configure, and takes effect on
        // the next processed sample with no glide.
        frame->modulation[(size_t) c.parameter] = c.modulation;
        run (*frame, 0.1f, 1);
        EXPECT_FLOAT_EQ (frame->getState().param (c.parameter), c.expected);

        // Taken away again, the plain value returns at once.
        frame->modulation[(size_t) c.parameter] = 0.0f;
        // The offset is applied on top of the stored value and never written into it, so nothing
        // builds up from sample to sample.
        run (*frame, 0.1f, 1);
        EXPECT_FLOAT_EQ (frame->getState().param (c.parameter), c.value);
    }
}

// Tempo sync turns the division into a time (Character Delay, Granular /
// Glitch, at most 3 s) or a rate (the other time-based types), outside the
// descriptor's range; the other types keep their parameter 0.
TEST (ExtendedFxFrame, TempoSyncReplacesTimeOrRate)
{
    struct Case
    {
        const char* name;
        int32_t type;
        double tempo;
        int32_t division;
        bool sync;
        float expected;
    };

    // A beat lasts 60000 / tempo ms. An eighth is half of that and a dotted length is 1.5 times as
    // long: 500 * 0.5 * 1.5 = 375 ms at 120. A triplet is two thirds: 3000 / 16 * 2 / 3 = 125 ms
    // at 20. Rate types take 1000 / length, so 1/64 T at 400 is 6.25 ms and gives 160 Hz.
    const Case cases[] = {
        { "delay 1/8 D at 120", fx::characterDelayType, 120.0, 10, true, 375.0f },
        { "chorus 1/8 D at 120", fx::chorusEnsembleType, 120.0, 10, true, 1000.0f / 375.0f },
        { "delay 1/64 T at 20", fx::characterDelayType, 20.0, 2, true, 125.0f },
        { "granular 1/4 at 20", fx::granularGlitchType, 20.0, 12, true, 3000.0f },
        { "granular 1/16 at 150", fx::granularGlitchType, 150.0, 6, true, 100.0f },
        { "motion 1/32 D at 90", fx::motionRingType, 90.0, 4, true, (float) (1000.0 / (60000.0 / 90.0 * 0.125 * 1.5)) },
        { "phaser 1/4 at 60", fx::phaserExtendedType, 60.0, 12, true, 1.0f },
        { "flanger rate beyond its range", fx::flangerExtendedType, 400.0, 2, true, 160.0f },
        { "tempo held to 400", fx::characterDelayType, 900.0, 12, true, 150.0f },
        { "sync off keeps the time", fx::characterDelayType, 120.0, 10, false, 375.0f },
        { "not time-based", fx::spaceReverbType, 120.0, 10, true, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = defaultsOf (c.type);
        s.hostSync = c.sync;
        s.division = c.division;
        s.tempoBpm = c.tempo;
        auto frame = makeFrame (c.type, s);
        run (*frame, 0.0f, 1);
        // The tolerance scales with the expected value, since the rows run from 1 Hz to 3000 ms.
        EXPECT_NEAR (frame->getState().param (0), c.expected, c.expected * 1.0e-5f);
    }

    // The length can be asked for without a frame: it depends on the division index and the tempo
    // alone.
    EXPECT_DOUBLE_EQ (ExtendedFx::syncedLengthMs (10, 120.0), 375.0);
    EXPECT_DOUBLE_EQ (ExtendedFx::syncedLengthMs (2, 20.0), 125.0);
}

//==============================================================================
// The history holds the guarded input; a read before enough samples were
// written is silent; fractions interpolate linearly (ECO) or by Catmull-Rom
// (HIGH), which follows a parabola exactly.
TEST (ExtendedFxFrame, HistoryReadsTheGuardedPast)
{
    for (const bool hq : { false, true })
    {
        SCOPED_TRACE (hq ? "HIGH" : "ECO");
        auto s = defaultsOf (fx::stereoToolsType);
        s.highQuality = hq;
        auto frame = makeFrame (fx::stereoToolsType, s);

        // Between calls the write index has moved on: delay d holds the input of
        // d calls ago, readable once d + 1 samples were written.
        for (int n = 1; n <= 12; ++n)
        {
            // The ramp ends at 12, below the limit of 32, so the guard leaves it unchanged. After
            // call 11 a delay of 10 reads the input of call 2; after call 10 it is still silent,
            // because only 10 samples have been written.
            float l = (float) n, r = -(float) n;
            frame->process (l, r);
            EXPECT_EQ (frame->readHistory (0, 10), n >= 11 ? (float) (n - 9) : 0.0f) << n;
            EXPECT_EQ (frame->readHistory (1, 1), n >= 2 ? -(float) n : 0.0f);
        }

        frame->reset();
        // The first entry has to be one that is expected as 0: after a reset a delay of 1 is
        // silent until two samples have been written, whatever the first one was.
        const float broken[] = { notANumber, 100.0f, -inf, 1.0e-41f, -20.0f };
        for (const auto x : broken)
        {
            float l = x, r = x;
            frame->process (l, r);
            // Non-finite and tiny values become 0, everything else is clamped. So 100 is stored as
            // 32, -inf as 0 and not as -32, and the subnormal 1e-41 as 0.
            const auto expected = std::isfinite (x) && std::abs (x) > 1.0e-37f ? std::clamp (x, -32.0f, 32.0f) : 0.0f;
            EXPECT_EQ (frame->readHistory (0, 1), expected);
            EXPECT_TRUE (isClean (l) && isClean (r));
        }

        frame->reset();
        for (int n = 0; n < 100; ++n)
        {
            float l = 0.001f * (float) (n * n), r = l;
            frame->process (l, r);
        }
        // Delay 10.5 falls between the inputs of calls 89 and 90 (counting from 0).
        const auto exact = 0.001f * 89.5f * 89.5f;
        // The parabola gives 8.01025 and the straight line between its neighbours 8.0105. The gap
        // of 0.00025 is over ten times the tolerance, so the two interpolations cannot be mistaken
        // for each other.
        const auto linear = 0.5f * 0.001f * (89.0f * 89.0f + 90.0f * 90.0f);
        EXPECT_NEAR (frame->readHistory (0, 10.5), hq ? exact : linear, 2.0e-5f);
        // A delay that is not a number or reaches beyond the written samples gives silence, so it
        // never turns into a buffer index.
        EXPECT_EQ (frame->readHistory (0, notANumber), 0.0f);
        EXPECT_EQ (frame->readHistory (0, 1.0e12), 0.0f); // beyond what was written
    }
}

TEST (ExtendedFxFrame, FollowersTrackTheLouderChannel)
{
    auto frame = makeFrame (fx::dynamicsToolsType);
    const auto& state = frame->getState();

    // A step of 1 on the right channel only.
    for (int i = 0; i < 96; ++i)
    {
        // The left channel stays silent and the right one is negative, so the follower has to take
        // the larger absolute value. An average would reach only half the level.
        float l = 0.0f, r = -1.0f;
        frame->process (l, r);
        if (i == 23)
        {
            // Index 23 is the 24th sample, 0.5 ms at 48000 Hz and one attack time constant of the
            // quick follower, so it stands at 1 - 1/e, about 0.632. The level follower reaches the
            // same point after 96 samples, or 2 ms.
            EXPECT_NEAR (state.quickFollower, 1.0f - std::exp (-1.0f), 2.0e-3f);
        }
    }
    EXPECT_NEAR (state.levelFollower, 1.0f - std::exp (-1.0f), 2.0e-3f);

    run (*frame, 0.0f, (int) (0.12 * rate));
    // 5760 samples of silence are one release time constant, so 0.632 falls by a factor of e to
    // about 0.233.
    EXPECT_NEAR (state.levelFollower, (1.0f - std::exp (-1.0f)) * std::exp (-1.0f), 5.0e-3f);

    // Long silence ends on an exact zero, never a subnormal.
    run (*frame, 0.0f, (int) (20.0 * rate));
    // 20 s is about 167 release time constants. A plain exponential decay would pass through the
    // subnormal range on the way down, so the followers have to be set to zero at some point.
    EXPECT_EQ (state.levelFollower, 0.0f);
    EXPECT_EQ (state.quickFollower, 0.0f);
    EXPECT_EQ (state.sampleCounter, (uint64_t) (96 + (int) (0.12 * rate) + (int) (20.0 * rate)));
}

// Granular / Glitch holds the history (HOLD or "Buffer Freeze") once it
// covers twice the slice; the rest of the state runs on.
TEST (ExtendedFxFrame, GranularHoldFreezesOnlyTheHistory)
{
    for (const bool viaMode : { false, true })
    {
        SCOPED_TRACE (viaMode ? "Buffer Freeze" : "HOLD");
        auto s = defaultsOf (fx::granularGlitchType);
        s.params[0] = 100.0f; // 4800 samples: frozen beyond 9600
        s.params[6] = 0.0f;   // no feedback, so the history holds the input alone
        if (viaMode)
            s.mode = 5;
        else
            s.params[5] = 1.0f;

        auto frame = makeFrame (fx::granularGlitchType, s);
        const auto& state = frame->getState();

        // Checked before each write: frozen on the call that finds 9601 written.
        run (*frame, 0.5f, 9601);
        EXPECT_FALSE (state.frozen);
        // The check is for more than 9600 samples, and it runs before the write. This call finds
        // 9601, freezes, and leaves its own sample out of the history.
        run (*frame, 0.5f, 1);
        EXPECT_TRUE (state.frozen);

        const auto index = state.historyWriteIndex;
        const auto fill = state.historyFillCount;
        // A different level from the one in the history: delay 1 must still read 0.5 while the
        // follower climbs towards 0.9, which shows that only the writing has stopped.
        run (*frame, 0.9f, 500);
        EXPECT_EQ (state.historyWriteIndex, index);
        EXPECT_EQ (state.historyFillCount, fill);
        EXPECT_EQ (frame->readHistory (0, 1), 0.5f);
        // 9601 + 1 + 500 calls: the counter includes the frozen ones.
        EXPECT_EQ (state.sampleCounter, 10102u);
        EXPECT_GT (state.levelFollower, 0.8f);

        if (! viaMode)
        {
            // HOLD off: once its 30 ms glide passes 0.5 the history runs again.
            s.params[5] = 0.0f;
            frame->configure (fx::granularGlitchType, s);
            // HOLD falls from 1 to 0 in 1440 samples and crosses 0.5 at 720. After 700 samples it
            // is about 0.51, still frozen; 100 more bring it to about 0.44.
            run (*frame, 0.9f, 700);
            EXPECT_TRUE (state.frozen);
            run (*frame, 0.9f, 100);
            EXPECT_FALSE (state.frozen);
            EXPECT_EQ (frame->readHistory (0, 1), 0.9f);
        }
    }

    // Other types never freeze, HOLD or not.
    auto s = defaultsOf (fx::characterDelayType);
    s.params[5] = 1.0f;
    auto frame = makeFrame (fx::characterDelayType, s);
    run (*frame, 0.5f, 20000);
    EXPECT_FALSE (frame->getState().frozen);
}

TEST (ExtendedFxFrame, ReportsEachTypesLatency)
{
    for (const double r : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int32_t type = fx::firstExtendedType; type <= fx::lastExtendedType; ++type)
        {
            auto frame = makeFrame (type, defaultsOf (type), r);
            // One latency is a fixed number of samples at any rate, the other a fixed 5 ms rounded
            // up to whole samples, and the remaining types report none.
            const auto expected = type == fx::spectralFormantType    ? 1024
                                  : type == fx::lookaheadLimiterType ? (int32_t) std::ceil (r * 0.005)
                                                                     : 0;
            EXPECT_EQ (frame->latencySamples(), expected) << "type " << type << " at " << r;
        }
    }

    // Written as a plain number so that it does not depend on the formula above: 44100 * 0.005 =
    // 220.5, rounded up to 221.
    EXPECT_EQ (makeFrame (fx::lookaheadLimiterType, defaultsOf (fx::lookaheadLimiterType), 44100.0)->latencySamples(), 221);
}

TEST (ExtendedFxFrame, SharedPrimitives)
{
    // LFO shapes at a few phases (the fraction of any real phase is used).
    struct Shape
    {
        double phase;
        int32_t shape;
        float expected;
    };

    // Phases wrap into 0..1 before the shape is applied: 1.75 counts as 0.75, and so does -0.25,
    // which is why both rows for shape 3 give 0.5. Shape 7 must still return a sensible value,
    // here 1.
    for (const auto& c : { Shape { 0.25, 0, 1.0f }, Shape { 1.75, 0, -1.0f }, Shape { 0.5, 1, 1.0f }, Shape { 0.0, 1, -1.0f },
                           Shape { 0.25, 1, 0.0f }, Shape { 0.49, 2, 1.0f }, Shape { 0.5, 2, -1.0f }, Shape { 0.75, 3, 0.5f },
                           Shape { -0.25, 3, 0.5f }, Shape { 0.25, 7, 1.0f } })
        EXPECT_NEAR (ExtendedFxState::lfoShape (c.phase, c.shape), c.expected, 1.0e-6f) << c.phase << " shape " << c.shape;

    // The fraction is cut off, not rounded. NaN needs its own case, because converting it to an
    // integer is undefined in C++.
    EXPECT_EQ (ExtendedFxState::shapeIndex (2.9f), 2);
    EXPECT_EQ (ExtendedFxState::shapeIndex (notANumber), 0);

    // The one-pole: a = exp(-2 pi fc / rate), fc held to 5 Hz .. 0.45 x rate.
    auto frame = makeFrame (fx::stereoToolsType);
    const auto& s = frame->getState();
    float state = 0.0f;
    // Starting from a state of 0, an input of 1 returns 1 - a. With fc = 1000, a = exp(-0.1309),
    // about 0.877, so the output is about 0.123.
    EXPECT_FLOAT_EQ (s.onePoleLowpass (1.0f, 1000.0f, state), 1.0f - std::exp ((float) (-2.0 * M_PI * 1000.0 / rate)));
    EXPECT_FLOAT_EQ (s.onePoleCoefficient (1.0f), s.onePoleCoefficient (5.0f));
    EXPECT_FLOAT_EQ (s.onePoleCoefficient (1.0e6f), s.onePoleCoefficient ((float) (0.45 * rate)));
    state = 0.0f;
    // The filter feeds its state back into itself, so a NaN stored once would stay there for good.
    // The input has to count as 0 before it reaches the state.
    EXPECT_EQ (s.onePoleLowpass (notANumber, 1000.0f, state), 0.0f);
    EXPECT_EQ (state, 0.0f);

    // Random values lie in [-1, 1) and repeat from the reset seed.
    auto& mutableState = const_cast<ExtendedFxState&> (s);
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i)
    {
        first.push_back (mutableState.nextRandom());
        ASSERT_GE (first.back(), -1.0f);
        ASSERT_LT (first.back(), 1.0f);
    }
    // s and mutableState refer to the state inside the frame, so they remain valid across the
    // reset and see the new seed.
    frame->reset();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (mutableState.nextRandom(), first[(size_t) i]);

    // The pitch voice reads a constant history at unity gain with two or four
    // taps, and its phase moves by (1 - 2^(s / 12)) / L per sample.
    for (const bool hq : { false, true })
    {
        auto settings = defaultsOf (fx::pitchHarmonyType);
        settings.highQuality = hq;
        auto pitch = makeFrame (fx::pitchHarmonyType, settings);
        // The 60 ms window is 2880 samples, so 5000 samples fill the history well past the longest
        // read. Less would mix in silence and lower the result.
        run (*pitch, 0.5f, 5000);
        auto& p = const_cast<ExtendedFxState&> (pitch->getState());
        // On a constant history each tap reads the same 0.5, so the result shows only whether the
        // tap gains add up to 1 at that phase.
        for (const double phase : { 0.0, 0.1, 0.37, 0.9 })
        {
            p.pitchVoicePhases[1] = phase;
            EXPECT_NEAR (p.pitchVoice (0, 1, 60.0), 0.5f, 1.0e-5f) << phase;
        }

        p.pitchVoicePhases[2] = 0.0;
        p.advancePitchVoice (2, 12.0, 60.0);
        // An octave up moves the phase by (1 - 2) / 2880. That takes 0 below the range, so it
        // wraps to just under 1.
        EXPECT_NEAR (p.pitchVoicePhases[2], 1.0 - 1.0 / (0.06 * rate), 1.0e-12);
        p.advancePitchVoice (2, -12.0, 0.1); // window held to 32 samples
        // An octave down adds (1 - 0.5) / 32. The asked 0.1 ms would be 4.8 samples, hence the
        // lower limit of 32. The sum passes 1 and wraps, which is the final - 1.0.
        EXPECT_NEAR (p.pitchVoicePhases[2], 1.0 - 1.0 / (0.06 * rate) + 0.5 / 32.0 - 1.0, 1.0e-12);
    }

    // The envelope step: attack while rising, release while falling.
    float envelope = 0.0f;
    s.envelopeStep (envelope, 1.0f, 1.0f, 100.0f);
    // 1 ms is 48 samples and 100 ms is 4800, so each step covers one sample of the matching time
    // constant.
    EXPECT_NEAR (envelope, 1.0f - std::exp (-1.0f / 48.0f), 1.0e-7f);
    s.envelopeStep (envelope, 0.0f, 1.0f, 100.0f);
    EXPECT_NEAR (envelope, (1.0f - std::exp (-1.0f / 48.0f)) * std::exp (-1.0f / 4800.0f), 1.0e-7f);
}

//==============================================================================
// Whatever the type, mode, quality, settings, modulation and input, every
// output sample is finite, within +-32 and not subnormal.
TEST (ExtendedFxFrame, EveryTypeAndModeStaysBounded)
{
    // Seven entries; the lookups further down use % 7 and have to follow if the list changes.
    const float extremes[] = { notANumber, inf, -inf, 1.0e30f, -1.0e30f, 1.0e-40f, 0.0f };

    for (int32_t type = fx::firstExtendedType; type <= fx::lastExtendedType; ++type)
    {
        const auto& descriptor = orvel::getExtendedFxDescriptor (type);
        for (int32_t mode = 0; mode < descriptor.modeCount; ++mode)
        {
            // Variant 0 sets parameters to their minimum in HIGH, 1 to their maximum in ECO, and 2
            // to the extreme values in HIGH with tempo sync on.
            for (int variant = 0; variant < 3; ++variant)
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode) + " variant " + std::to_string (variant));
                auto s = defaultsOf (type);
                s.mode = mode;
                s.highQuality = variant != 1;
                s.hostSync = variant == 2;
                s.division = variant * 5;
                s.shimmerGate = variant == 1;
                s.shimmerCascade = variant != 0;
                for (int k = 0; k < descriptor.parameterCount; ++k)
                {
                    const auto& p = descriptor.parameters[(size_t) k];
                    s.params[(size_t) k] = variant == 0 ? p.minimum : (variant == 1 ? p.maximum : extremes[(size_t) k % 7]);
                }

                auto frame = makeFrame (type, s);
                // A fixed seed with unsigned arithmetic, which wraps by definition, gives the same
                // noise on every run, so the sample number in a failure message can be reproduced.
                uint32_t noise = 12345u;
                for (int i = 0; i < 3000; ++i)
                {
                    noise = noise * 1664525u + 1013904223u;
                    // The upper 24 bits fit a float exactly. Divided by 2^23 and lowered by 1 they
                    // cover -1 up to, but not including, 1.
                    const auto white = (float) (noise >> 8) / 8388608.0f - 1.0f;
                    // Each 100 samples one modulation slot gets a new value. The 30 changes in
                    // 3000 samples reach all 16 slots, with sums of up to 3 times the range.
                    if (i % 100 == 0)
                        frame->modulation[(size_t) ((i / 100) % 16)] = variant == 2 ? extremes[(size_t) (i / 100) % 7] : white * 3.0f;

                    // The two spikes never fall on the same sample, so a broken value on one
                    // channel always meets an ordinary one on the other. The 40 on the right lies
                    // beyond the limit of 32.
                    float l = i % 500 == 7 ? extremes[(size_t) (i / 500) % 7] : white;
                    float r = i % 700 == 9 ? 40.0f : -white * 0.5f;
                    frame->process (l, r);
                    ASSERT_TRUE (isClean (l) && isClean (r)) << "sample " << i << ": " << l << ", " << r;
                    ASSERT_TRUE (std::isfinite (frame->getGainReductionDb()));
                }
            }
        }
    }
}

TEST (ExtendedFxFrame, AudioPathAllocatesNothing)
{
    auto frame = makeFrame (fx::spaceReverbType);
    // Created after makeFrame, because prepare has to allocate. The loop below, with its configure
    // and reset calls, falls within the count, so building a trace message there could make the
    // test fail.
    orvel::test::AllocationCounter counter;

    for (int32_t type = fx::firstExtendedType; type <= fx::lastExtendedType; ++type)
    {
        const auto& descriptor = orvel::getExtendedFxDescriptor (type);
        for (int32_t mode = 0; mode < descriptor.modeCount; ++mode)
        {
            auto s = defaultsOf (type);
            s.mode = mode;
            // Quality alternates from mode to mode, so switching it is covered by the count as
            // well.
            s.highQuality = mode % 2 == 0;
            s.hostSync = true;
            frame->configure (type, s);
            frame->modulation[0] = 0.1f * (float) mode;
            for (int i = 0; i < 600; ++i)
            {
                float l = 0.3f * std::sin (0.01f * (float) i), r = -l;
                frame->process (l, r);
            }
        }
        frame->reset();
    }

    EXPECT_EQ (counter.count(), 0);
}
} // namespace

// A frame prepared for one type alone (a slot's effect) keeps only that
// type's buffers and a history as long as its longest delay, and plays
// exactly as the frame that holds everything: every mode, every parameter at
// either end of its range and pushed further by modulation, at two rates.
TEST (ExtendedFxFrame, AFrameSizedForItsTypePlaysExactlyAsTheFullOne)
{
    for (const double sampleRate : { 44100.0, 48000.0 })
        for (int32_t type = fx::firstExtendedType; type <= fx::lastExtendedType; ++type)
        {
            const auto& d = orvel::getExtendedFxDescriptor (type);
            for (int mode = 0; mode < d.modeCount; ++mode)
                for (const bool top : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << sampleRate << " Hz, type " << type << " mode " << mode << (top ? " max" : " min"));
                    auto s = defaultsOf (type);
                    s.mode = mode;
                    // Quality follows the end of the range: minima are played in ECO and maxima in
                    // HIGH.
                    s.highQuality = top;
                    for (int k = 0; k < d.parameterCount; ++k)
                        s.params[(size_t) k] = top ? d.parameters[(size_t) k].maximum : d.parameters[(size_t) k].minimum;

                    ExtendedFx full, sized;
                    full.prepare (sampleRate);
                    sized.prepare (sampleRate, type);
                    EXPECT_LE (sized.getMemoryBytes(), full.getMemoryBytes());
                    for (auto* frame : { &full, &sized })
                    {
                        frame->configure (type, s);
                        frame->reset();
                        // Filled after the reset and in the same direction as the parameter
                        // values, so the sums push past the range. If the sized history were
                        // shorter than the longest delay this can reach, the outputs would differ.
                        frame->modulation.fill (top ? 1.0f : -1.0f);
                    }

                    uint32_t seed = 99u;
                    for (int i = 0; i < 12000; ++i)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        const auto x = (float) (seed >> 8) / 8388608.0f - 1.0f;
                        // process overwrites its arguments, so each frame gets its own copy of the
                        // same input.
                        auto l1 = x, r1 = -0.5f * x, l2 = l1, r2 = r1;
                        full.process (l1, r1);
                        sized.process (l2, r2);
                        // Exact equality is intended: both frames should do the same arithmetic,
                        // and only the buffer sizes may differ. Two NaN outputs would also fail,
                        // since NaN is not equal to itself.
                        ASSERT_EQ (l1, l2) << i;
                        ASSERT_EQ (r1, r2) << i;
                    }
                }
        }

    // A chorus holds a fraction of what the full frame holds.
    ExtendedFx full, chorus;
    full.prepare (rate);
    chorus.prepare (rate, fx::chorusEnsembleType);
    // The chorus frame must take less than a twentieth of the memory of the full one.
    EXPECT_LT (chorus.getMemoryBytes() * 20, full.getMemoryBytes());
}
