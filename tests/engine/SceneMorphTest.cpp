/*
 * Checks how a scene reshapes a settings record, starting from the small pieces (corner weights,
 * lane curves, row ranges) and going on to whole morphs. The path is the same in most tests: a
 * builder such as sceneAt or customLane makes a source record, morphed runs evaluateSceneMorph on
 * a copy, and the result is compared field by field or as a captured SceneMorphState. Layered
 * scenes keep their own depth and position per bank, while other scenes read theirs from
 * sceneAmount and the pad. The later tests show that the compact state and the whole record give
 * the same answer, and that NaN or huge inputs still end in finite sound fields.
 */
#include "engine/SceneMorph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using orvel::EngineSettings;
using orvel::SceneMorphState;

// Both constants serve as inputs in these tests. A NaN cannot serve as an expected value, because
// it compares unequal even to itself.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Twenty dB is a factor of ten in amplitude, so 0 dB gives 1, 6 dB about 1.995 and -60 dB 0.001.
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

// Reduces a record to the part a scene can touch or depends on. The result has a field-by-field
// comparison, so one EXPECT_EQ on two captures covers many fields, and anything outside the
// capture goes unnoticed.
orvel::SceneMorphState capture (const EngineSettings& s)
{
    return orvel::captureSceneMorphBase (s);
}

// Runs the whole-record form of the morph. mx and my are motion offsets added to the pad position,
// and they count while vectorMotion.enabled is set.
EngineSettings morphed (const EngineSettings& src, float mx = 0.0f, float my = 0.0f)
{
    // The output starts as a full copy of the source, so fields that the morph does not write,
    // such as polyphony and the LFO rates, still hold the source's values.
    EngineSettings out = src;
    orvel::evaluateSceneMorph (out, src, mx, my);
    return out;
}

// A non-layered scene on one bank at (x, y) with the given depth.
EngineSettings sceneAt (int bank, float x, float y, float amount)
{
    EngineSettings s;
    s.scene.sceneBank = bank;
    s.scene.sceneAmount = amount;
    // The depth goes into two places because the banks read different ones: OSC MIX takes its
    // depth from the pad amount, the others from sceneAmount. Tests that need the two to differ
    // set one of them again afterwards.
    s.vectorAmount = amount;
    s.vectorX = x;
    s.vectorY = y;
    return s;
}

// Builds a CUSTOM scene driven by one lane. The corners are proportions from 0 to 1 of the
// target's row range, in the order A, B, C, D. With four equal corners the pad position has no
// influence on the result.
EngineSettings customLane (int target, std::array<float, 4> corners, int curve = 0, float amount = 1.0f,
                           float x = 0.5f, float y = 0.5f)
{
    auto s = sceneAt (orvel::sceneBankCustom, x, y, amount);
    s.vectorAmount = 0.0f; // the morph takes the pad out for this bank anyway
    // Lane 0 replaces the default; the remaining lanes keep their defaults, which leave the sound
    // alone, so a change in the result comes from this lane.
    s.scene.sceneCustomLanes[0] = { target, corners, curve };
    return s;
}

void expectWeights (const std::array<float, 4>& got, const std::array<float, 4>& want, float tolerance = 1.0e-6f)
{
    // Indexing the string literal with c turns 0 to 3 into the corner's letter for the failure
    // message.
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR (got[c], want[c], tolerance) << "corner " << "ABCD"[c];
}

//==============================================================================
TEST (VectorWeights, DefaultAnchorsGiveBilinearWeightsOfTheClampedPosition)
{
    // The corner order used throughout follows from the cases below: A is top left (0, 1), B top
    // right (1, 1), C bottom left (0, 0) and D bottom right (1, 0), with y pointing up.
    const orvel::SceneCorners defaults = orvel::defaultSceneAnchors;
    const struct
    {
        float x, y;
        // At (0.25, 0.75) the weights are A = (1-x)y = 0.5625, B = xy = 0.1875, C = (1-x)(1-y) =
        // 0.1875 and D = x(1-y) = 0.0625. Positions outside the square are clamped first, so (-3,
        // 7) lands on A. A NaN x counts as 0 and an infinite y as 1, which is corner A again.
        std::array<float, 4> want;
    } cases[] {
        { 0.0f, 1.0f, { 1, 0, 0, 0 } },       { 1.0f, 1.0f, { 0, 1, 0, 0 } },
        { 0.0f, 0.0f, { 0, 0, 1, 0 } },       { 1.0f, 0.0f, { 0, 0, 0, 1 } },
        { 0.5f, 0.5f, { 0.25f, 0.25f, 0.25f, 0.25f } },
        { 0.25f, 0.75f, { 0.5625f, 0.1875f, 0.1875f, 0.0625f } },
        { -3.0f, 7.0f, { 1, 0, 0, 0 } },      { nan, inf, { 1, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.x << ", " << c.y);
        expectWeights (orvel::computeVectorWeights (c.x, c.y, defaults), c.want);
    }
}

TEST (VectorWeights, CustomConvexAnchorsInterpolateThePosition)
{
    // A skewed quadrilateral: the weights are the inverse bilinear map, so
    // blending the corner points with them gives the position back.
    const std::array<float, 8> anchors { 0.1f, 0.9f, 0.9f, 1.0f, 0.0f, 0.1f, 0.8f, 0.0f };
    // The three positions lie inside the quadrilateral. This matters because the check below
    // expects non-negative weights that reproduce the position, which is impossible for a point
    // outside the anchors.
    for (const auto& [x, y] : std::vector<std::pair<float, float>> { { 0.45f, 0.5f }, { 0.2f, 0.3f }, { 0.7f, 0.8f } })
    {
        const auto w = orvel::computeVectorWeights (x, y, anchors);
        float sx = 0, sy = 0, sum = 0;
        for (size_t c = 0; c < 4; ++c)
        {
            EXPECT_GE (w[c], 0.0f);
            // Anchors are stored flat as x, y pairs in corner order, so corner c sits at 2c and 2c
            // + 1.
            sx += w[c] * anchors[2 * c];
            sy += w[c] * anchors[2 * c + 1];
            sum += w[c];
        }
        // A sum of 1 alone would also hold for wrong shares, so the blended point has to match the
        // position on both axes as well.
        EXPECT_NEAR (sum, 1.0f, 1.0e-5f);
        EXPECT_NEAR (sx, x, 1.0e-4f);
        EXPECT_NEAR (sy, y, 1.0e-4f);
    }

    // On a custom corner that corner takes everything.
    expectWeights (orvel::computeVectorWeights (0.9f, 1.0f, anchors), { 0, 1, 0, 0 });
}

// Covers the anchor sets for which the inverse bilinear map cannot be used. Anchors exactly on the
// position have distance zero, so they are treated apart from the inverse-distance weights, which
// would divide by zero there.
TEST (VectorWeights, CoincidentAnchorsShareAndNonConvexSetsFallBackToInverseDistance)
{
    // A and B on the position share it equally.
    expectWeights (orvel::computeVectorWeights (0.3f, 0.3f, std::array<float, 8> { 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 1, 0 }),
                   { 0.5f, 0.5f, 0, 0 });

    // D pulled inside the square makes A -> B -> D -> C non-convex.
    const std::array<float, 8> dented { 0, 1, 1, 1, 0, 0, 0.2f, 0.8f };
    const auto w = orvel::computeVectorWeights (0.5f, 0.5f, dented);
    // These are squared distances from (0.5, 0.5). A, B and C each give 0.25 + 0.25 = 0.5, and D
    // at (0.2, 0.8) gives 0.18. The inverses are 2, 2, 2 and 5.556, so D gets about 0.481 and the
    // others about 0.173 each.
    const double d[4] { 0.5, 0.5, 0.5, 0.09 + 0.09 };
    const double total = 1 / d[0] + 1 / d[1] + 1 / d[2] + 1 / d[3];
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR (w[c], (1 / d[c]) / total, 1.0e-5) << c;

    // Degenerate (all on one line) and garbage anchors still give finite weights summing to 1.
    for (const auto& anchors : { std::array<float, 8> { 0, 0, 0.3f, 0.3f, 0.6f, 0.6f, 1, 1 },
                                 std::array<float, 8> { nan, inf, -inf, 5, nan, nan, 0.5f, 0.5f } })
    {
        // The exact shares are left open for these sets. What callers can rely on is that the
        // weights are finite and sum to 1, so a blend of finite corner values stays finite.
        const auto g = orvel::computeVectorWeights (0.4f, 0.7f, anchors);
        EXPECT_NEAR (g[0] + g[1] + g[2] + g[3], 1.0f, 1.0e-5f);
        for (float v : g)
            EXPECT_TRUE (std::isfinite (v));
    }
}

//==============================================================================
TEST (SceneLaneCurve, ShapesAndCurvedWeights)
{
    // At t = 0.25 curve 1 gives t² = 0.0625, curve 2 gives 1 - (1-t)² = 0.4375, curve 3 gives 3t²
    // - 2t³ = 0.15625, and curve 4 is a step that already returns 1 at exactly 0.5. Inputs are
    // clamped to 0..1 and NaN counts as 0. Curve 0 is expected to return 1 at 0.7, not 0.7; its
    // linear behaviour is checked on the weights further down.
    const struct
    {
        int curve;
        float t, want;
    } cases[] {
        { 1, 0.25f, 0.0625f }, { 2, 0.25f, 0.4375f }, { 3, 0.25f, 0.15625f }, { 4, 0.25f, 0.0f },
        { 4, 0.5f, 1.0f },     { 0, 0.7f, 1.0f },     { 1, 1.5f, 1.0f },      { 2, -1.0f, 0.0f },
        { 3, nan, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (orvel::applySceneLaneCurve (c.curve, c.t), c.want) << c.curve << " " << c.t;

    // The curve acts on the axes, not on single weights. The horizontal position is B + D = 0.25
    // and the vertical one A + B = 0.75; both are shaped and the bilinear weights are then formed
    // again, so they still sum to 1.
    const std::array<float, 4> w { 0.5625f, 0.1875f, 0.1875f, 0.0625f }; // (0.25, 0.75)
    expectWeights (orvel::applySceneCurveToWeights (0, w), w);
    // A curve number outside the known ones passes the weights through, just as linear does.
    expectWeights (orvel::applySceneCurveToWeights (9, w), w);
    expectWeights (orvel::applySceneCurveToWeights (4, w), { 1, 0, 0, 0 }); // stepped: left half, top half
    // Ease In: a = 0.25² and b = 0.75² along the two axes.
    const float a = 0.0625f, b = 0.5625f;
    // With a = 0.0625 and b = 0.5625 this is about 0.527, 0.035, 0.410 and 0.027. Squaring the
    // four weights themselves would give other numbers and a sum below 1.
    expectWeights (orvel::applySceneCurveToWeights (1, w), { b * (1 - a), a * b, (1 - a) * (1 - b), a * (1 - b) });
}

TEST (SceneTargetValue, ProportionMapsOntoTheRowRange)
{
    // Linear rows map evenly: row 5 runs from -60 to 6 and row 4 turns 0.25 into -0.5. Row 10 is
    // logarithmic, so 0.5 gives the geometric middle of 20 and 20000, which is 632.4555.
    // Proportions are limited to 0..1 with NaN as 0, and target numbers without a row (200, -4)
    // return the proportion itself.
    const struct
    {
        int target;
        float p, want;
    } cases[] {
        { 1, 0.5f, 0.0f },     { 1, 0.0f, -24.0f },   { 5, 0.0f, -60.0f }, { 5, 1.0f, 6.0f },
        { 10, 0.5f, 632.4555f }, { 21, 1.0f, 5000.0f }, { 22, 0.75f, 1000.0f }, { 4, 0.25f, -0.5f },
        { 200, 0.3f, 0.3f },   { 6, -2.0f, 0.0f },    { 6, nan, 0.0f },    { -4, 0.4f, 0.4f },
    };
    // The tolerance grows with the wanted value, about 0.05 at 5000, and has a small fixed part so
    // that a wanted 0 still leaves room for rounding.
    for (const auto& c : cases)
        EXPECT_NEAR (orvel::sceneTargetValueFromProportion (c.target, c.p), c.want, std::abs (c.want) * 1.0e-5f + 1.0e-6f)
            << c.target << " " << c.p;
}

// The arguments after the settings are depth, lane value and base. Absolute mode goes from the
// base towards the value, and relative mode adds the value's distance from corner A to the base.
TEST (SceneTargetValue, AbsoluteRelativeAndLogarithmicApplication)
{
    orvel::SceneSettings absolute, relative;
    relative.sceneCustomRelativeControls = true;
    // Corner A is the reference in relative mode, so its 0.25 matters there; the other three
    // corners are left at 0 and do not enter these results.
    const orvel::SceneCustomLane fm { 6, { 0.25f, 0, 0, 0 }, 0 };
    const orvel::SceneCustomLane cutoff { 10, { 0.5f, 0, 0, 0 }, 0 };

    // 0.2 + 0.5 × (0.8 - 0.2) = 0.5. The relative case on the next line is 0.2 + (0.8 - 0.25) =
    // 0.75, and the one after it would reach 1.65 without the clamp.
    EXPECT_FLOAT_EQ (orvel::applySceneTargetValue (fm, absolute, 0.5f, 0.8f, 0.2f), 0.5f);
    EXPECT_FLOAT_EQ (orvel::applySceneTargetValue (fm, relative, 1.0f, 0.8f, 0.2f), 0.75f); // reference = corner A
    EXPECT_FLOAT_EQ (orvel::applySceneTargetValue (fm, relative, 1.0f, 1.0f, 0.9f), 1.0f);  // clamped to the row
    // At full depth in absolute mode the base drops out, so a base of about 0.9 still ends on the
    // value 1.
    EXPECT_FLOAT_EQ (orvel::applySceneTargetValue (fm, absolute, 1.0f, 1.0f, 0.9f - 0.75f + 0.75f), 1.0f);

    // Logarithmic rows blend geometrically; a zero base is floored at the row minimum.
    EXPECT_NEAR (orvel::applySceneTargetValue (cutoff, absolute, 0.5f, 4000.0f, 1000.0f), 2000.0f, 0.05f);
    // With the base raised from 0 to the row minimum of 20, halfway to 2000 is √(20 × 2000) = 200.
    // Without that floor a geometric blend from 0 would stay at 0.
    EXPECT_NEAR (orvel::applySceneTargetValue (cutoff, absolute, 0.5f, 2000.0f, 0.0f), 200.0f, 0.01f);
    // Relative: the lane moves the base by the ratio between the value and corner A (632 Hz).
    EXPECT_NEAR (orvel::applySceneTargetValue (cutoff, relative, 1.0f, 1264.911f, 1000.0f), 2000.0f, 0.1f);
}

//==============================================================================
TEST (ToneBank, BlendsTheFourLanesAtPositionAndDepth)
{
    // The drives and sculpts blend linearly between corners and the cutoffs geometrically: halfway
    // from 18000 to 8000 is 12000, not 13000. Depth then blends from the manual value in the same
    // way, so half depth at corner A gives √(1000 × 18000) = 4242.64 Hz and a wavetable position
    // of 0.5 + 0.5 × (0.15 - 0.5) = 0.325.
    const struct
    {
        const char* name;
        float x, y, amount, baseWt, baseCutoff;
        float wantWt, wantCutoff, wantDriveDb, wantSculpt;
    } cases[] {
        { "corner A", 0, 1, 1, 0.5f, 1000, 0.15f, 18000, 0, 0 },
        { "A and B halfway", 0.5f, 1, 1, 0.5f, 1000, 0.4f, 12000, 2, 0.175f },
        { "corner C", 0, 0, 1, 0.5f, 1000, 0.45f, 2000, 8, 0.6f },
        { "centre", 0.5f, 0.5f, 1, 0.5f, 1000, 0.5375f, std::pow (18000.0f * 8000.0f * 2000.0f * 12000.0f, 0.25f), 3.5f, 0.275f },
        { "corner A, half depth", 0, 1, 0.5f, 0.5f, 1000, 0.325f, 4242.6407f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = sceneAt (orvel::sceneBankTone, c.x, c.y, c.amount);
        // One wavetable lane moves the four oscillators, so they get the same base here and can
        // share one expected value.
        s.wavetablePosition = s.osc2.wavetablePosition = s.osc3.wavetablePosition = s.osc4.wavetablePosition = c.baseWt;
        s.filter1.cutoffHz = c.baseCutoff;
        s.filter2.cutoffHz = 333.0f;
        s.vectorSculptMode = orvel::vectorSculptOff;
        const auto out = morphed (s);

        for (float wt : { out.wavetablePosition, out.osc2.wavetablePosition, out.osc3.wavetablePosition, out.osc4.wavetablePosition })
            EXPECT_NEAR (wt, c.wantWt, 1.0e-5f);
        EXPECT_NEAR (out.filter1.cutoffHz, c.wantCutoff, c.wantCutoff * 1.0e-4f);
        EXPECT_FLOAT_EQ (out.filter2.cutoffHz, 333.0f); // filter 2 is not a TONE lane
        // The blend runs in dB and is converted to linear gain at the end. With the manual drive
        // at 0 dB, half of a lane's dB value is the expected level.
        EXPECT_NEAR (out.filter1.drive, dbToGain (c.wantDriveDb * c.amount), 1.0e-3f); // from 0 dB
        EXPECT_EQ (out.vectorSculptMode, orvel::vectorSculptRound); // Off becomes Round
        EXPECT_NEAR (out.vectorSculptAmount, c.wantSculpt * c.amount, 1.0e-5f);
        EXPECT_NEAR (out.sceneSculptOffset, c.wantSculpt * c.amount, 1.0e-5f);
        EXPECT_EQ (out.vectorAmount, 0.0f); // a bank other than OSC MIX takes the pad out
    }
}

TEST (ToneBank, CutoffsBlendInOctavesAndSculptKeepsItsMode)
{
    // At x = 0.5 on the top edge A and B have equal weight, so the corners of 20 and 20000 Hz set
    // below meet at 632.4555 Hz. A linear mean would be 10010 Hz.
    auto s = sceneAt (orvel::sceneBankTone, 0.5f, 1.0f, 1.0f);
    // The first index is the corner and the second the lane: 0 wavetable position, 1 cutoff, 2
    // drive, 3 sculpt.
    s.scene.sceneTone[0][1] = 20.0f;
    s.scene.sceneTone[1][1] = 20000.0f;
    EXPECT_NEAR (morphed (s).filter1.cutoffHz, 632.4555f, 0.01f);

    // A sculpt mode that is on keeps its mode; the offset is new minus old.
    auto d = sceneAt (orvel::sceneBankTone, 1.0f, 0.0f, 1.0f); // corner D: sculpt 0.15
    d.vectorSculptMode = orvel::vectorSculptSharpen;
    d.vectorSculptAmount = 0.6f;
    const auto out = morphed (d);
    EXPECT_EQ (out.vectorSculptMode, orvel::vectorSculptSharpen);
    EXPECT_NEAR (out.vectorSculptAmount, 0.15f, 1.0e-6f);
    EXPECT_NEAR (out.sceneSculptOffset, -0.45f, 1.0e-6f);

    // The scene cutoff switch keeps filter 1 at its manual cutoff.
    s.filter1SceneCutoffEnabled = false;
    // Exact equality is expected because the lane is skipped, not blended back to the manual
    // value.
    EXPECT_FLOAT_EQ (morphed (s).filter1.cutoffHz, s.filter1.cutoffHz);
}

TEST (ToneBank, RelativeModeOnCornerALeavesManualValues)
{
    // Corner A is the zero point of relative mode, so even at full depth the lanes add nothing to
    // the manual position, cutoff and drive.
    auto s = sceneAt (orvel::sceneBankTone, 0.0f, 1.0f, 1.0f);
    s.scene.sceneRelativeTone = true;
    s.wavetablePosition = 0.7f;
    s.osc3.wavetablePosition = 0.2f;
    s.filter1.cutoffHz = 1234.0f;
    s.filter1.drive = dbToGain (12.0f);
    s.vectorSculptAmount = 0.6f;
    const auto out = morphed (s);
    EXPECT_NEAR (out.wavetablePosition, 0.7f, 1.0e-6f);
    EXPECT_NEAR (out.osc3.wavetablePosition, 0.2f, 1.0e-6f);
    EXPECT_NEAR (out.filter1.cutoffHz, 1234.0f, 0.01f);
    EXPECT_NEAR (out.filter1.drive, dbToGain (12.0f), 1.0e-4f);
    EXPECT_EQ (out.vectorSculptMode, orvel::vectorSculptRound);
    // The manual 0.6 does not survive: sculpt was off, so its base counts as 0, and corner A adds
    // 0 to that while the mode becomes Round. Corner B later gives 0.35 from the same zero base.
    EXPECT_EQ (out.vectorSculptAmount, 0.0f);

    // At corner B the relative moves are B minus A on top of the manual values.
    s.vectorX = 1.0f;
    const auto atB = morphed (s);
    EXPECT_NEAR (atB.wavetablePosition, 1.0f, 1.0e-6f); // 0.7 + 0.5, clamped
    EXPECT_NEAR (atB.osc3.wavetablePosition, 0.7f, 1.0e-6f);
    // On the logarithmic lane the relative move is a ratio, 8000 / 18000, which takes 1234 Hz to
    // about 548 Hz. Subtracting 10000 Hz would leave the valid range.
    EXPECT_NEAR (atB.filter1.cutoffHz, 1234.0f * 8000.0f / 18000.0f, 0.05f);
    // Drive moves by a difference in dB: the manual 12 plus B's 4 minus A's 0 gives 16.
    EXPECT_NEAR (atB.filter1.drive, dbToGain (16.0f), 2.0e-3f);
    EXPECT_NEAR (atB.vectorSculptAmount, 0.35f, 1.0e-6f);
}

//==============================================================================
TEST (FxBank, DrivesLegacyEffectsAndMatchingSlots)
{
    auto s = sceneAt (orvel::sceneBankFx, 1.0f, 1.0f, 1.0f); // corner B: {9, 0.12, 0.06, 0.25}
    // Slot types select the lane. Type 1 takes the drive, 4 and 15 the second value, 5 and 14 the
    // third, 2 and 23 the fourth; 3, 0 and 21 match no lane and have to keep their settings.
    const int types[] { 1, 4, 15, 5, 14, 2, 23, 3, 0, 21 };
    for (size_t n = 0; n < std::size (types); ++n)
    {
        s.fx.slots[n].type = types[n];
        // The slots start with equal mix and drive, whatever their type, so differences afterwards
        // come from the type alone.
        s.fx.slots[n].mix = 0.9f;
        s.fx.slots[n].distortion.driveDb = 6.0f;
    }
    const auto out = morphed (s);

    EXPECT_NEAR (out.fx.distortion.driveDb, 9.0f, 1.0e-5f);
    EXPECT_NEAR (out.fx.delay.mix, 0.12f, 1.0e-6f);
    EXPECT_NEAR (out.fx.reverb.mix, 0.06f, 1.0e-6f);
    EXPECT_NEAR (out.fx.chorus.mix, 0.25f, 1.0e-6f);

    // Listed in the order of types. Type 1 keeps its 0.9 because its lane moves the drive and not
    // the mix.
    const float wantMix[] { 0.9f, 0.12f, 0.12f, 0.06f, 0.06f, 0.25f, 0.25f, 0.9f, 0.9f, 0.9f };
    for (size_t n = 0; n < std::size (types); ++n)
    {
        EXPECT_NEAR (out.fx.slots[n].mix, wantMix[n], 1.0e-6f) << "type " << types[n];
        EXPECT_NEAR (out.fx.slots[n].distortion.driveDb, types[n] == 1 ? 9.0f : 6.0f, 1.0e-5f) << "type " << types[n];
        EXPECT_EQ (out.fx.slots[n].type, types[n]);
    }

    // Half depth moves halfway; relative mode adds B minus A to the manual values.
    s.scene.sceneAmount = 0.5f;
    // The delay starts at its default mix of 0.24 and the corner value is 0.12, so half depth
    // gives 0.18.
    EXPECT_NEAR (morphed (s).fx.delay.mix, 0.24f + 0.5f * (0.12f - 0.24f), 1.0e-6f);
    s.scene.sceneAmount = 1.0f;
    s.scene.sceneRelativeFx = true;
    const auto rel = morphed (s);
    // The manual drive is 6 dB and the move from A to B is 9 dB, giving 15. The slots do the same
    // from their own values, so slot 1 goes from 0.9 to 0.94, not from the fixed delay's 0.24.
    EXPECT_NEAR (rel.fx.distortion.driveDb, 6.0f + 9.0f, 1.0e-5f);
    EXPECT_NEAR (rel.fx.delay.mix, 0.24f + 0.04f, 1.0e-6f);
    EXPECT_NEAR (rel.fx.slots[1].mix, 0.9f + 0.04f, 1.0e-6f);
    EXPECT_NEAR (rel.fx.slots[5].mix, 1.0f, 1.0e-6f); // 0.9 + 0.15, clamped

    s.scene.sceneFx[1][0] = 100.0f;
    // Relative mode is still on, so the sum would be 106 dB; the drive is limited to 48 dB after
    // the addition.
    EXPECT_EQ (morphed (s).fx.distortion.driveDb, 48.0f);
}

TEST (SceneMorph, OscMixAndZeroDepthLeaveTheSound)
{
    // OSC MIX only hands the pad to the voice: nothing else moves, the amount stays.
    auto s = sceneAt (orvel::sceneBankOscMix, 0.3f, 0.8f, 0.7f);
    EXPECT_EQ (capture (morphed (s)), capture (s));

    // TONE at depth 0 without Doduv ERE: only the pad amount drops to 0.
    auto t = sceneAt (orvel::sceneBankTone, 0.3f, 0.8f, 0.0f);
    t.vectorAmount = 0.6f;
    auto want = t;
    want.vectorAmount = 0.0f;
    // The capture includes the sculpt mode, so this also shows that a bank at depth 0 does not
    // switch it to Round as it does when it runs.
    EXPECT_EQ (capture (morphed (t)), capture (want));
}

TEST (SceneMorph, DoduvEreMassAndGrain)
{
    // The scene depth is 0, which shows that mass and grain act without an active bank.
    auto s = sceneAt (orvel::sceneBankOscMix, 0.5f, 0.5f, 0.0f);
    s.scene.soundDnaMass = 0.5f;
    s.scene.soundDnaGrain = 0.5f;
    s.subGain = 0.95f;
    s.oscillatorGain = 0.5f;
    s.osc3.gain = 1.0f;
    s.fmAmount = 0.3f;
    s.ringAmount = 0.9f;
    const auto out = morphed (s);
    EXPECT_NEAR (out.subGain, 1.0f, 1.0e-6f);
    // Mass lifts the sub, here into its limit of 1, and lowers the oscillators by the factor 0.94.
    // The two gains start at different levels to show that this is a scaling and not a fixed
    // offset.
    EXPECT_NEAR (out.oscillatorGain, 0.5f * 0.94f, 1.0e-6f);
    EXPECT_NEAR (out.osc3.gain, 0.94f, 1.0e-6f);
    // Grain adds 0.8 times its amount to FM, so 0.3 + 0.4 = 0.7. It adds 0.32 times its amount to
    // ring, where 0.9 + 0.16 is limited to 1.
    EXPECT_NEAR (out.fmAmount, 0.7f, 1.0e-6f);
    EXPECT_NEAR (out.ringAmount, 1.0f, 1.0e-6f);
}

//==============================================================================
TEST (LayeredScene, LayersRunToneCustomFxInOrderAndRestoreThePad)
{
    EngineSettings s;
    auto& sc = s.scene;
    sc.sceneLayered = true;
    sc.sceneBank = orvel::sceneBankCustom;
    // Depths and positions are indexed by bank: 0 is OSC MIX, 1 TONE, 2 FX and 3 CUSTOM. The four
    // differ in position so that a layer reading another bank's entry gives a wrong result.
    sc.sceneLayerDepth = { 0.4f, 1.0f, 0.5f, 0.5f };
    sc.scenePosition = { orvel::ScenePoint { 0.2f, 0.3f }, { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 0.5f, 0.5f } };
    sc.sceneAnchors[0][0] = { 0.05f, 0.95f };
    // The active anchors start as those of bank 3, the selected one, while bank 0 has its own
    // changed corner. The check at the end can therefore tell whether the active set was switched.
    sc.activeSceneAnchors = sc.sceneAnchors[3];
    sc.sceneCustomLanes[0] = { 2, { 1, 1, 1, 1 }, 0 }; // all WT positions towards 1
    sc.sceneCustomLanes[1] = { 43, { 0, 0, 0, 0 }, 0 }; // slot 1 mix towards 0
    s.fx.slots[0].type = 4;                               // a delay: the FX layer drives its mix too
    s.wavetablePosition = 0.5f;
    s.vectorX = 0.9f;
    s.vectorY = 0.9f;
    s.vectorAmount = 0.9f;
    // TONE runs at full depth, so the order is visible in the result: TONE before CUSTOM ends at
    // 0.575, while the reverse would end on TONE's own 0.15.
    const auto out = morphed (s);

    // TONE at corner A (0.15) first, then CUSTOM halfway to 1 from there.
    EXPECT_NEAR (out.wavetablePosition, 0.15f + 0.5f * (1.0f - 0.15f), 1.0e-6f);
    EXPECT_NEAR (out.filter1.cutoffHz, 18000.0f, 0.1f);
    // FX at corner B with depth 0.5, after CUSTOM (which took the slot mix from 1 to 0.5).
    EXPECT_NEAR (out.fx.delay.mix, 0.24f + 0.5f * (0.12f - 0.24f), 1.0e-6f);
    // CUSTOM first takes the slot from 1 to 0.5, then FX takes it to 0.31. With the two swapped it
    // would go through 0.56 and end at 0.28.
    EXPECT_NEAR (out.fx.slots[0].mix, 0.5f + 0.5f * (0.12f - 0.5f), 1.0e-6f);
    // The pad takes bank 0's depth and position; the scene fields are the source's
    // with bank 0's anchors active.
    EXPECT_EQ (out.vectorAmount, 0.4f);
    EXPECT_EQ (out.vectorX, 0.2f);
    EXPECT_EQ (out.vectorY, 0.3f);
    auto wantScene = sc;
    wantScene.activeSceneAnchors = sc.sceneAnchors[0];
    // wantState begins as a copy of the result, so replacing its scene limits the comparison to
    // the scene fields; the sound fields were checked above.
    auto gotState = capture (out), wantState = gotState;
    wantState.scene = wantScene;
    EXPECT_EQ (gotState, wantState);
}

TEST (LayeredScene, AllDepthsZeroAppliesOnlyDoduvEre)
{
    // The layer depths stay at their defaults of 0. Bank 0's depth still goes to the pad, which is
    // why the 0.8 set below becomes 0, and bank 0's position still replaces the pad position.
    EngineSettings s;
    s.scene.sceneLayered = true;
    s.scene.sceneBank = orvel::sceneBankTone;
    s.scene.scenePosition[0] = { 0.1f, 0.6f };
    s.scene.soundDnaGrain = 0.25f;
    s.vectorAmount = 0.8f;
    const auto out = morphed (s);

    auto want = s;
    // Grain 0.25 gives 0.8 × 0.25 = 0.2 for FM and 0.32 × 0.25 = 0.08 for ring, on bases of 0.
    want.fmAmount = 0.2f;
    want.ringAmount = 0.08f;
    want.vectorAmount = 0.0f;
    want.vectorX = 0.1f;
    want.vectorY = 0.6f;
    EXPECT_EQ (capture (out), capture (want));
}

//==============================================================================
// The fields a custom target drives, in the record's own units.
std::vector<float*> targetFields (EngineSettings& s, int target)
{
    // Oscillator 1 keeps its fields directly in the record and the others in nested structs, so
    // this hides the difference. The field numbers 0 to 3 mean position, warp, pan and gain, in
    // the same order as the target rows.
    auto osc = [&] (int o, int field) -> float*
    {
        if (o == 0)
            return field == 0 ? &s.wavetablePosition : field == 1 ? &s.osc1WarpAmount : field == 2 ? &s.pan : &s.oscillatorGain;
        auto& t = o == 1 ? s.osc2 : o == 2 ? s.osc3 : s.osc4;
        return field == 0 ? &t.wavetablePosition : field == 1 ? &t.warpAmount : field == 2 ? &t.pan : &t.gain;
    };
    // Targets 2 to 5 drive the same field on all four oscillators at once, so four pointers come
    // back. They point into s and are valid as long as that record lives.
    if (target >= 2 && target <= 5)
        return { osc (0, target - 2), osc (1, target - 2), osc (2, target - 2), osc (3, target - 2) };
    // Four consecutive rows belong to one oscillator. Target 38 has offset 11, so 11 / 4 = 2
    // selects osc3 and 11 % 4 = 3 its gain.
    if (target >= 27 && target <= 42)
        return { osc ((target - 27) / 4, (target - 27) % 4) };
    // Targets 43 to 58 are the mixes of slots 0 to 15.
    if (target >= 43)
        return { &s.fx.slots[(size_t) (target - 43)].mix };
    switch (target)
    {
        case 6: return { &s.fmAmount };
        case 7: return { &s.ringAmount };
        case 8: return { &s.subGain };
        case 9: return { &s.noiseGain };
        case 10: return { &s.filter1.cutoffHz };
        case 11: return { &s.filter1.resonance };
        case 12: return { &s.filter1.drive };
        case 13: return { &s.filter1.mix };
        case 14: return { &s.filter2.cutoffHz };
        case 15: return { &s.filter2.resonance };
        case 16: return { &s.filter2.drive };
        case 17: return { &s.filter2.mix };
        case 18: return { &s.vectorSculptAmount };
        case 19: return { &s.detuneCents };
        case 20: return { &s.stereoSpread };
        case 21: return { &s.ampEnvelope.attackSeconds };
        case 22: return { &s.ampEnvelope.releaseSeconds };
        case 23: return { &s.nebulaAmount };
        case 24: return { &s.nebulaSize };
        case 25: return { &s.nebulaSpread };
        case 26: return { &s.nebulaTravel };
        // An empty list means the target has no single field. The caller asserts that the list is
        // not empty, so a new row without an entry here fails the test.
        default: return {};
    }
}

TEST (CustomLanes, EveryTargetRowDrivesItsFieldInItsUnit)
{
    // Starts at 2 because row 1 is pitch, which spreads over coarse and fine tuning and has its
    // own test below.
    for (int target = 2; target < sceneTargetCount; ++target)
    {
        const auto& row = sceneTargetInfos[(size_t) target];
        SCOPED_TRACE (row.label);
        // The four corners below use this same proportion, so the lane value is the row's value at
        // 0.75 whatever the weights are.
        const float v = orvel::sceneTargetValueFromProportion (target, 0.75f);
        float want = v;
        // The row range and the record can use different units. Row 24 is excluded from the
        // millisecond conversion because the record holds that field in milliseconds too.
        if (juce::String (row.unit) == "dB")
            want = dbToGain (v); // gains and drives are held linear
        else if (juce::String (row.unit) == "ms" && target != 24)
            want = v / 1000.0f; // attack and release are held in seconds

        auto base = customLane (target, { 0.75f, 0.75f, 0.75f, 0.75f });
        base.filter1.cutoffHz = base.filter2.cutoffHz = 5000.0f;
        auto out = morphed (base);

        const auto got = targetFields (out, target);
        // got points into out and before into base, with the same order of fields, so index f
        // refers to the same field in both.
        const auto before = targetFields (base, target);
        ASSERT_FALSE (got.empty());
        for (size_t f = 0; f < got.size(); ++f)
        {
            EXPECT_NEAR (*got[f], want, std::abs (want) * 2.0e-5f + 1.0e-6f);
            *got[f] = *before[f]; // put the base back to compare the rest
        }
        // The sculpt row also turns Off into Round. That side effect is put back here so that it
        // does not count as a change outside the target.
        out.vectorSculptMode = base.vectorSculptMode;
        // With the driven fields restored, the captures have to match completely, which catches a
        // row that writes to a neighbouring field as well.
        EXPECT_EQ (capture (out), capture (base)) << "a field outside the target changed";
    }
}

TEST (CustomLanes, PitchShiftsAllOscillatorsAndCentreRestoresTunings)
{
    // The lane value is an offset in semitones, scaled by depth and added to the manual tuning.
    // The total is limited to ±25, then split into a whole coarse step of at most ±24 and the rest
    // in cents. So -12 on top of -0.3 gives -12 and -30 cents, and 20 + 12 = 32 is cut to 25,
    // stored as 24 and 100 cents.
    const struct
    {
        int baseCoarse;
        // The first case has a depth of 0.3 but a lane value of 0. It separates adding an offset,
        // which leaves 3 and 12 cents, from blending towards the value, which would pull the
        // tuning down.
        float baseFine, p, amount;
        int wantCoarse;
        float wantFine;
    } cases[] {
        { 3, 12.0f, 0.5f, 0.3f, 3, 12.0f },                 // value 0: manual tunings
        { 0, 0.0f, 24.4f / 48.0f, 1.0f, 0, 40.0f },          // +0.4 semitone
        { 2, 0.0f, 0.75f, 0.5f, 8, 0.0f },                   // +12 at half depth
        { 0, -30.0f, 0.25f, 1.0f, -12, -30.0f },             // -12 from -0.3
        { 20, 0.0f, 0.75f, 1.0f, 24, 100.0f },               // total clamped to 25
        { -20, 0.0f, 0.0f, 1.0f, -24, -100.0f },             // and to -25
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.baseCoarse << " " << c.baseFine << " p " << c.p);
        auto s = customLane (1, { c.p, c.p, c.p, c.p }, 0, c.amount);
        s.coarseSemitones = s.osc2.coarseSemitones = s.osc3.coarseSemitones = s.osc4.coarseSemitones = c.baseCoarse;
        s.fineCents = s.osc2.fineCents = s.osc3.fineCents = s.osc4.fineCents = c.baseFine;
        const auto out = morphed (s);
        for (const auto& [coarse, fine] : { std::pair { out.coarseSemitones, out.fineCents },
                                            { out.osc2.coarseSemitones, out.osc2.fineCents },
                                            { out.osc4.coarseSemitones, out.osc4.fineCents } })
        {
            EXPECT_EQ (coarse, c.wantCoarse);
            EXPECT_NEAR (fine, c.wantFine, 2.0e-3f);
        }
    }
}

TEST (CustomLanes, LevelToMinus60SilencesAndCutoffNeedsItsSwitch)
{
    // Whatever the manual level, a full-depth lane at -60 dB gives exactly 0.
    for (float gain = 0.0f; gain < 2.0f; gain += 0.0173f)
    {
        auto s = customLane (5, { 0, 0, 0, 0 });
        // The sweep begins at 0, a manual gain that has no finite dB value, and osc3 runs the
        // other way so that different start levels are met in one pass.
        s.oscillatorGain = s.osc2.gain = gain;
        s.osc3.gain = 2.0f - gain;
        const auto out = morphed (s);
        // Exact zero is required: converting -60 dB like other levels would leave a gain of 0.001.
        EXPECT_EQ (out.oscillatorGain, 0.0f) << gain;
        EXPECT_EQ (out.osc3.gain, 0.0f) << 2.0f - gain;
    }
    // Just short of full depth it is not silent yet.
    auto s = customLane (5, { 0, 0, 0, 0 }, 0, 0.999f);
    s.oscillatorGain = 1.0f;
    // From 0 dB, 0.999 of the way to -60 dB is -59.94 dB, a gain of about 0.001007. The silence
    // therefore belongs to the bottom of the row and not to a range near it.
    EXPECT_NEAR (morphed (s).oscillatorGain, dbToGain (-59.94f), 1.0e-6f);

    auto c = customLane (10, { 1, 1, 1, 1 });
    c.filter1SceneCutoffEnabled = false;
    // With the switch off the cutoff has to be bit for bit the manual one, so the lane must be
    // skipped and not merely blended weakly.
    EXPECT_EQ (morphed (c).filter1.cutoffHz, c.filter1.cutoffHz);
    c.filter1SceneCutoffEnabled = true;
    EXPECT_NEAR (morphed (c).filter1.cutoffHz, 20000.0f, 0.5f);
}

// The step is taken separately on each axis. In each case the two corners on the other axis are
// equal, so only the side of the tested axis decides the result, and 0.49 and 0.51 land on
// opposite ends.
TEST (CustomLanes, SteppedCurveJumpsAtTheMiddleOnEitherAxis)
{
    // FM: right corners (B, D) at 1, left at 0.
    for (const auto& [x, want] : { std::pair { 0.49f, 0.0f }, { 0.51f, 1.0f } })
        EXPECT_NEAR (morphed (customLane (6, { 0, 1, 0, 1 }, 4, 1.0f, x, 0.3f)).fmAmount, want, 1.0e-6f) << x;
    // Ring: top corners (A, B) at 1.
    for (const auto& [y, want] : { std::pair { 0.49f, 0.0f }, { 0.51f, 1.0f } })
        EXPECT_NEAR (morphed (customLane (7, { 1, 1, 0, 0 }, 4, 1.0f, 0.8f, y)).ringAmount, want, 1.0e-6f) << y;
    // Linear at the same place blends.
    EXPECT_NEAR (morphed (customLane (6, { 0, 1, 0, 1 }, 0, 1.0f, 0.49f, 0.3f)).fmAmount, 0.49f, 1.0e-5f);
}

TEST (CustomLanes, LanesReadTheirBaseFromBeforeTheBank)
{
    auto s = customLane (6, { 1, 1, 1, 1 }, 0, 0.5f);
    s.fmAmount = 0.2f;
    s.scene.sceneCustomLanes[1] = { 6, { 0.5f, 0.5f, 0.5f, 0.5f }, 0 }; // the later lane wins, from the same base
    // The result is 0.35. If lane 1 started from what lane 0 leaves, 0.6, it would be 0.55.
    EXPECT_NEAR (morphed (s).fmAmount, 0.2f + 0.5f * (0.5f - 0.2f), 1.0e-6f);

    // Targets outside 1..58 are skipped.
    s.scene.sceneCustomLanes[1].target = 59;
    // With lane 1 skipped, lane 0's own result shows: 0.2 + 0.5 × (1 - 0.2) = 0.6.
    EXPECT_NEAR (morphed (s).fmAmount, 0.6f, 1.0e-6f);
}

TEST (CustomLanes, RelativeControlsMoveFromCornerAAndClamp)
{
    auto s = customLane (6, { 0.25f, 0.75f, 0.25f, 0.75f }, 0, 1.0f, 1.0f, 1.0f);
    s.scene.sceneCustomRelativeControls = true;
    s.fmAmount = 0.3f;
    // At corner B the lane stands at 0.75, which is 0.5 above corner A, so 0.3 becomes 0.8. The
    // base of 0.9 below would reach 1.4 and is limited to 1.
    EXPECT_NEAR (morphed (s).fmAmount, 0.8f, 1.0e-6f);
    s.fmAmount = 0.9f;
    EXPECT_EQ (morphed (s).fmAmount, 1.0f);
}

TEST (CustomLanes, SculptTargetAndGlobalSculpt)
{
    // A manual amount under Off counts as 0, so half depth towards 0.8 gives 0.4, while Sharpen
    // starts from its 0.6 and reaches 0.7. Off turns into Round, or into Flatten when global
    // sculpt is on. Invert stays as it is without global sculpt and becomes Flatten with it. The
    // global amount is 0.9 whether the lane ends at 0.4 or 0.7.
    const struct
    {
        int mode;
        float baseAmount;
        bool global;
        int wantMode;
        float wantAmount, wantGlobal;
    } cases[] {
        // At corner B (0.8), depth 0.5.
        { orvel::vectorSculptOff, 0.6f, false, orvel::vectorSculptRound, 0.4f, 0.0f },
        { orvel::vectorSculptOff, 0.6f, true, orvel::vectorSculptFlatten, 0.4f, 0.9f },
        { orvel::vectorSculptSharpen, 0.6f, true, orvel::vectorSculptSharpen, 0.7f, 0.9f },
        { orvel::vectorSculptInvert, 0.0f, true, orvel::vectorSculptFlatten, 0.4f, 0.9f },
        { orvel::vectorSculptInvert, 0.0f, false, orvel::vectorSculptInvert, 0.4f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " global " << c.global);
        auto s = customLane (18, { 0.2f, 0.8f, 0.2f, 0.8f }, 0, 0.5f, 1.0f, 1.0f);
        s.vectorSculptMode = c.mode;
        s.vectorSculptAmount = c.baseAmount;
        s.scene.sceneGlobalSculpt = c.global;
        const auto out = morphed (s);
        EXPECT_EQ (out.vectorSculptMode, c.wantMode);
        EXPECT_NEAR (out.vectorSculptAmount, c.wantAmount, 1.0e-6f);
        EXPECT_NEAR (out.sceneGlobalSculptAmount, c.wantGlobal, 1.0e-5f);
    }
}

//==============================================================================
TEST (VectorModulation, AddsToPadOrActiveLayer)
{
    auto s = sceneAt (orvel::sceneBankTone, 0.5f, 0.9f, 0.4f);
    // The arguments are offsets for x, y and depth. Each sum is limited to 0..1, so y = 0.9 + 0.5
    // stops at 1.
    orvel::applyVectorModulation (s, 0.3f, 0.5f, 0.2f);
    EXPECT_NEAR (s.vectorX, 0.8f, 1.0e-6f);
    EXPECT_EQ (s.vectorY, 1.0f);
    // Scene depth and pad amount are written together, so both show 0.6 whichever of them the bank
    // reads.
    EXPECT_NEAR (s.scene.sceneAmount, 0.6f, 1.0e-6f);
    EXPECT_NEAR (s.vectorAmount, 0.6f, 1.0e-6f);

    // OSC MIX starts from the pad amount.
    auto pad = sceneAt (orvel::sceneBankOscMix, 0.5f, 0.5f, 0.0f);
    pad.vectorAmount = 0.7f;
    // The scene depth starts at 0 here and the pad amount at 0.7. Ending at 0.8 in both fields
    // shows that the sum began from the pad amount.
    orvel::applyVectorModulation (pad, -1.0f, 0.0f, 0.1f);
    EXPECT_EQ (pad.vectorX, 0.0f);
    EXPECT_NEAR (pad.vectorAmount, 0.8f, 1.0e-6f);
    EXPECT_NEAR (pad.scene.sceneAmount, 0.8f, 1.0e-6f);

    // Layered: the active bank's depth and position move, the pad follows them.
    EngineSettings l;
    l.scene.sceneLayered = true;
    l.scene.sceneBank = orvel::sceneBankFx;
    // Index 2 is the FX bank selected above. The pad fields are not set, so the values they hold
    // afterwards can only have come from this layer.
    l.scene.sceneLayerDepth[2] = 0.3f;
    l.scene.scenePosition[2] = { 0.4f, 0.1f };
    orvel::ModulationValues mv;
    mv.vectorX = 0.2f;
    mv.vectorY = -0.5f;
    mv.vectorMorph = 0.5f;
    // This overload reads the three offsets from a ModulationValues record and follows the same
    // rules as the one with separate numbers.
    orvel::applyVectorModulation (l, mv);
    EXPECT_NEAR (l.scene.sceneLayerDepth[2], 0.8f, 1.0e-6f);
    EXPECT_NEAR (l.scene.scenePosition[2].x, 0.6f, 1.0e-6f);
    EXPECT_EQ (l.scene.scenePosition[2].y, 0.0f);
    EXPECT_NEAR (l.vectorAmount, 0.8f, 1.0e-6f);
    EXPECT_NEAR (l.scene.sceneAmount, 0.8f, 1.0e-6f);
    EXPECT_NEAR (l.vectorX, 0.6f, 1.0e-6f);
    EXPECT_EQ (l.vectorY, 0.0f);

    // A sum that is not a number moves nothing.
    auto n = sceneAt (orvel::sceneBankTone, 0.25f, 0.75f, 0.5f);
    // Without this rule one NaN would stay in the position or depth and reach the weights computed
    // from it.
    orvel::applyVectorModulation (n, nan, nan, nan);
    EXPECT_EQ (n.vectorX, 0.25f);
    EXPECT_EQ (n.vectorY, 0.75f);
    EXPECT_EQ (n.vectorAmount, 0.5f);
}

//==============================================================================
// Every morph-related field of a settings record set to its own distinct value.
EngineSettings distinctSettings()
{
    // Used for the copy and comparison tests. Since the values differ from each other, a capture
    // or store that mixes up two fields shows up, which equal or default values would hide.
    EngineSettings s;
    float next = 0.01f;
    // Adds the step before returning, so the first value is 0.023, the second 0.036, and no two
    // calls return the same number.
    auto v = [&next] { return next += 0.013f; };
    int n = 0;
    // A separate counter for integer fields, giving 1, 2, 3 and so on. The numbers need not be
    // valid targets, curves or slot types, because the records are copied and compared here and
    // not morphed.
    auto i = [&n] { return ++n; };

    s.wavetablePosition = v();
    s.phaseDegrees = v();
    s.fineCents = v();
    s.osc1WarpAmount = v();
    s.pan = v();
    s.oscillatorGain = v();
    s.coarseSemitones = i();
    for (auto* o : { &s.osc2, &s.osc3, &s.osc4 })
    {
        o->wavetablePosition = v();
        o->fineCents = v();
        o->warpAmount = v();
        o->pan = v();
        o->gain = v();
        o->coarseSemitones = i();
    }
    s.fmAmount = v();
    s.ringAmount = v();
    s.subGain = v();
    s.noiseGain = v();
    for (auto* f : { &s.filter1, &s.filter2 })
    {
        f->cutoffHz = v() * 1000.0f;
        f->resonance = v();
        f->drive = 1.0f + v();
        f->mix = v();
    }
    s.vectorSculptAmount = v();
    s.sceneGlobalSculptAmount = v();
    s.sceneSculptOffset = v();
    s.detuneCents = v();
    s.stereoSpread = v();
    s.ampEnvelope.attackSeconds = v();
    s.ampEnvelope.releaseSeconds = v();
    s.vectorX = v();
    s.vectorY = v();
    s.vectorAmount = v();
    // The two switches are set to opposite values so that swapping them in a copy would be
    // noticed.
    s.filter1SceneCutoffEnabled = false;
    s.filter2SceneCutoffEnabled = true;
    s.vectorSculptMode = 3;
    s.nebulaAmount = v();
    s.nebulaSize = 20.0f + v();
    s.nebulaSpread = v();
    s.nebulaTravel = v();

    auto& sc = s.scene;
    sc.soundDnaMass = v();
    sc.soundDnaGrain = v();
    sc.soundDnaMotion = v();
    sc.sceneBank = 2;
    sc.sceneAmount = v();
    sc.sceneCustomRelativeControls = true;
    sc.sceneGlobalSculpt = false;
    sc.sceneLayered = true;
    sc.sceneRelativeTone = true;
    sc.sceneRelativeFx = false;
    for (size_t b = 0; b < 4; ++b)
    {
        sc.sceneLayerDepth[b] = v();
        // Calls inside braces run from left to right, so x gets the earlier value and y the later
        // one on any compiler.
        sc.scenePosition[b] = { v(), v() };
        for (auto& p : sc.sceneAnchors[b])
            p = { v(), v() };
        for (auto& lane : sc.sceneTone[b])
            lane = v();
        for (auto& lane : sc.sceneFx[b])
            lane = v();
        sc.activeSceneAnchors[b] = { v(), v() };
    }
    for (auto& lane : sc.sceneCustomLanes)
        lane = { i(), { v(), v(), v(), v() }, i() };

    s.vectorMotion.enabled = true;
    s.fx.distortion.driveDb = v();
    s.fx.delay.mix = v();
    s.fx.reverb.mix = v();
    s.fx.chorus.mix = v();
    for (auto& slot : s.fx.slots)
    {
        slot.type = i();
        slot.mix = v();
        slot.distortion.driveDb = v();
    }
    return s;
}

TEST (SceneMorphState, CaptureAndStoreRoundTrip)
{
    const auto source = distinctSettings();
    const auto state = capture (source);

    // Every captured field is written back by storeInto or storeFxInto.
    EngineSettings target;
    state.storeInto (target);
    state.storeFxInto (target);
    // The motion switch takes part in the comparison but storeInto does not write it, so it is
    // copied by hand; without this line the captures would differ.
    target.vectorMotion.enabled = source.vectorMotion.enabled;
    EXPECT_EQ (capture (target), state);

    // storeInto leaves the effect fields and the motion switch alone.
    EngineSettings soundOnly;
    state.storeInto (soundOnly);
    // A fresh record supplies the reference for fields the store calls must not touch, so these
    // checks keep working if a default changes.
    const EngineSettings defaults;
    EXPECT_FALSE (soundOnly.vectorMotion.enabled);
    EXPECT_EQ (soundOnly.fx.delay.mix, defaults.fx.delay.mix);
    EXPECT_EQ (soundOnly.fx.distortion.driveDb, defaults.fx.distortion.driveDb);
    EXPECT_EQ (soundOnly.fx.slots[3].type, 0);
    EXPECT_EQ (soundOnly.fx.slots[3].mix, defaults.fx.slots[3].mix);
    EXPECT_EQ (soundOnly.filter2.drive, source.filter2.drive);
    EXPECT_EQ (soundOnly.scene.sceneCustomLanes[7].curve, source.scene.sceneCustomLanes[7].curve);

    // storeFxInto writes only the effect fields.
    EngineSettings fxOnly;
    state.storeFxInto (fxOnly);
    // Slot 15 is the last one, so this also shows that the slot loop runs to the end.
    EXPECT_EQ (fxOnly.fx.slots[15].type, source.fx.slots[15].type);
    EXPECT_EQ (fxOnly.fx.slots[15].distortion.driveDb, source.fx.slots[15].distortion.driveDb);
    EXPECT_EQ (fxOnly.fx.chorus.mix, source.fx.chorus.mix);
    EXPECT_EQ (fxOnly.wavetablePosition, defaults.wavetablePosition);
}

TEST (SceneMorphState, DefaultsMatchTheRecordLayout)
{
    const SceneMorphState s;
    EXPECT_EQ (s.vectorX, 0.0f);
    // The cutoff of an empty state is 0, whereas the nebula and scene fields start from real
    // defaults, as the checks below show.
    EXPECT_EQ (s.filter1CutoffHz, 0.0f);
    EXPECT_EQ (s.nebulaSize, 80.0f);
    EXPECT_EQ (s.nebulaSpread, 0.65f);
    EXPECT_EQ (s.nebulaTravel, 0.35f);
    EXPECT_EQ (s.scene.sceneTone[1][1], 8000.0f);
    EXPECT_EQ (s.scene.sceneFx[3][3], 0.55f);
    EXPECT_EQ (s.scene.sceneAnchors[2][0].y, 1.0f);
    EXPECT_EQ (s.scene.activeSceneAnchors[3].x, 1.0f);
    EXPECT_EQ (s.scene.sceneCustomLanes[4].corners[2], 0.5f);
    // A default record's capture is not the default state (the engine's first block always counts as a change).
    EXPECT_NE (capture (EngineSettings {}), s);
}

TEST (SceneMorphState, EqualityCoversEveryFieldAndNaNNeverCompares)
{
    const auto base = capture (distinctSettings());
    EXPECT_EQ (base, base);

    // The table holds a name for the failure message and a setter for one field, with entries from
    // different structs and array positions. A new float field in the state should get a line
    // here.
    const std::vector<std::pair<const char*, std::function<void (SceneMorphState&, float)>>> fields {
        { "wavetablePosition", [] (auto& s, float x) { s.wavetablePosition = x; } },
        { "phaseDegrees", [] (auto& s, float x) { s.phaseDegrees = x; } },
        { "osc 4 position", [] (auto& s, float x) { s.upperWavetablePositions[2] = x; } },
        { "fine", [] (auto& s, float x) { s.fineCents[3] = x; } },
        { "gain", [] (auto& s, float x) { s.gains[1] = x; } },
        { "filter2Drive", [] (auto& s, float x) { s.filter2Drive = x; } },
        { "releaseSeconds", [] (auto& s, float x) { s.releaseSeconds = x; } },
        { "vectorAmount", [] (auto& s, float x) { s.vectorAmount = x; } },
        { "nebulaTravel", [] (auto& s, float x) { s.nebulaTravel = x; } },
        { "soundDnaMotion", [] (auto& s, float x) { s.scene.soundDnaMotion = x; } },
        { "sceneAmount", [] (auto& s, float x) { s.scene.sceneAmount = x; } },
        { "layer depth", [] (auto& s, float x) { s.scene.sceneLayerDepth[3] = x; } },
        { "position", [] (auto& s, float x) { s.scene.scenePosition[1].y = x; } },
        { "anchor", [] (auto& s, float x) { s.scene.sceneAnchors[3][2].x = x; } },
        { "tone", [] (auto& s, float x) { s.scene.sceneTone[2][1] = x; } },
        { "fx", [] (auto& s, float x) { s.scene.sceneFx[3][0] = x; } },
        { "active anchor", [] (auto& s, float x) { s.scene.activeSceneAnchors[1].y = x; } },
        { "lane corner", [] (auto& s, float x) { s.scene.sceneCustomLanes[6].corners[3] = x; } },
        { "fxReverbMix", [] (auto& s, float x) { s.fxReverbMix = x; } },
        { "slot drive", [] (auto& s, float x) { s.slots[15].distortionDriveDb = x; } },
    };
    for (const auto& [name, set] : fields)
    {
        SCOPED_TRACE (name);
        auto changed = base;
        // The value lies between two steps of distinctSettings, 0.114 and 0.127, so it differs
        // from what the field held and the change is real.
        set (changed, 0.123456f);
        EXPECT_NE (changed, base);
        auto withNaN = base;
        set (withNaN, nan);
        const auto copy = withNaN;
        // The copy has the same bytes, so a bytewise comparison would call the two equal.
        // Comparing the object with itself, on the next line, also rules out a shortcut on equal
        // addresses.
        EXPECT_FALSE (withNaN == copy);
        EXPECT_FALSE (withNaN == withNaN);
    }

    // These setters have to move a field off the value that distinctSettings gave it. For example,
    // lane 0's target goes from 5 to 40 and the bank from 2 to 1.
    const std::vector<std::pair<const char*, std::function<void (SceneMorphState&)>>> others {
        { "coarse", [] (auto& s) { s.coarseSemitones[2] += 1; } },
        { "filter switch", [] (auto& s) { s.filter1SceneCutoffEnabled = ! s.filter1SceneCutoffEnabled; } },
        { "sculpt mode", [] (auto& s) { s.vectorSculptMode = 0; } },
        { "bank", [] (auto& s) { s.scene.sceneBank = 1; } },
        { "relative fx", [] (auto& s) { s.scene.sceneRelativeFx = true; } },
        { "lane target", [] (auto& s) { s.scene.sceneCustomLanes[0].target = 40; } },
        { "lane curve", [] (auto& s) { s.scene.sceneCustomLanes[7].curve = 0; } },
        { "motion", [] (auto& s) { s.vectorMotionEnabled = false; } },
        { "slot type", [] (auto& s) { s.slots[0].type = 29; } },
    };
    for (const auto& [name, set] : others)
    {
        auto changed = base;
        set (changed);
        EXPECT_NE (changed, base) << name;
    }

    // Floats compare by value: 0 and -0 are equal.
    auto zero = base, negativeZero = base;
    zero.vectorX = 0.0f;
    negativeZero.vectorX = -0.0f;
    EXPECT_EQ (zero, negativeZero);
}

//==============================================================================
EngineSettings richScene (bool layered)
{
    // A busy scene for the agreement and extreme-input tests: relative modes, global sculpt, mass
    // and grain, skewed anchors and lanes on different kinds of row. It can run as a CUSTOM bank
    // alone or as four layers.
    EngineSettings s;
    auto& sc = s.scene;
    sc.sceneLayered = layered;
    sc.sceneBank = orvel::sceneBankCustom;
    sc.sceneAmount = 0.8f;
    sc.soundDnaMass = 0.3f;
    sc.soundDnaGrain = 0.2f;
    sc.sceneLayerDepth = { 0.5f, 0.7f, 0.6f, 0.8f };
    sc.scenePosition = { orvel::ScenePoint { 0.3f, 0.6f }, { 0.2f, 0.9f }, { 0.7f, 0.4f }, { 0.55f, 0.35f } };
    sc.sceneAnchors[3] = { orvel::ScenePoint { 0.1f, 0.9f }, { 0.9f, 1.0f }, { 0.0f, 0.1f }, { 0.8f, 0.0f } };
    sc.activeSceneAnchors = sc.sceneAnchors[3];
    sc.sceneRelativeTone = true;
    sc.sceneCustomRelativeControls = true;
    sc.sceneGlobalSculpt = true;
    // Target 1 is pitch, 5 the level of the four oscillators, 10 the cutoff of filter 1, 18
    // sculpt, 21 attack, 45 the mix of slot 2 and 38 the gain of osc3. Targets 5 and 38 both drive
    // osc3's gain, so the order of lanes matters here.
    sc.sceneCustomLanes[0] = { 1, { 0.5f, 0.7f, 0.4f, 0.9f }, 2 };
    sc.sceneCustomLanes[1] = { 5, { 0.2f, 0.9f, 0.4f, 0.6f }, 3 };
    sc.sceneCustomLanes[2] = { 10, { 0.3f, 0.8f, 0.1f, 0.6f }, 1 };
    sc.sceneCustomLanes[3] = { 18, { 0.1f, 0.6f, 0.3f, 0.9f }, 0 };
    sc.sceneCustomLanes[4] = { 21, { 0.4f, 0.5f, 0.6f, 0.7f }, 4 };
    sc.sceneCustomLanes[5] = { 45, { 0.2f, 0.2f, 0.9f, 0.9f }, 0 };
    sc.sceneCustomLanes[6] = { 38, { 0.7f, 0.1f, 0.7f, 0.1f }, 0 };
    // The pad repeats bank 3's position and its depth of 0.8, so the CUSTOM bank sees the same
    // place whether or not the scene is layered.
    s.vectorX = 0.55f;
    s.vectorY = 0.35f;
    s.vectorAmount = 0.8f;
    s.vectorMotion.enabled = true;
    s.fx.slots[0].type = 1;
    s.fx.slots[2].type = 4;
    s.fx.slots[2].mix = 0.5f;
    s.osc3.gain = 0.7f;
    return s;
}

TEST (SceneMorph, CompactAndWholeRecordFormsAgree)
{
    for (bool layered : { false, true })
    {
        SCOPED_TRACE (layered ? "layered" : "custom bank");
        const auto src = richScene (layered);
        // The motion offsets take effect because richScene enables motion, so this path is
        // compared too.
        const auto whole = morphed (src, 0.1f, -0.05f);

        const auto compactSource = capture (src);
        auto compact = compactSource;
        // This overload reads and writes the compact state directly, without a full settings
        // record.
        orvel::evaluateSceneMorph (compact, compactSource, 0.1f, -0.05f);

        EXPECT_EQ (capture (whole), compact);
        // Guards against both forms agreeing merely because neither did anything.
        EXPECT_NE (compact, compactSource); // the scene did move something
        // These fields are outside the compact state, so the capture comparison above cannot see
        // them.
        EXPECT_EQ (whole.polyphony, src.polyphony);
        EXPECT_EQ (whole.lfos[2].rateHz, src.lfos[2].rateHz);
    }
}

TEST (SceneMorph, MotionMovesThePositionOnlyWhileEnabled)
{
    auto s = sceneAt (orvel::sceneBankTone, 0.0f, 1.0f, 1.0f);
    s.vectorMotion.enabled = true;
    // An offset of 1 takes x from corner A to corner B, whose wavetable position is 0.65. With
    // motion off the same offset is ignored and corner A's 0.15 remains.
    EXPECT_NEAR (morphed (s, 1.0f, 0.0f).wavetablePosition, 0.65f, 1.0e-6f); // moved to corner B
    s.vectorMotion.enabled = false;
    EXPECT_NEAR (morphed (s, 1.0f, 0.0f).wavetablePosition, 0.15f, 1.0e-6f);
}

// Looks at the sound fields that a scene computes. The pad position and the scene block are left
// out, since the caller puts the extreme values there as input.
bool morphedFieldsFinite (const EngineSettings& s)
{
    const auto st = capture (s);
    std::vector<float> values { st.wavetablePosition, st.fmAmount, st.ringAmount, st.subGain, st.noiseGain,
                                st.filter1CutoffHz, st.filter1Resonance, st.filter1Drive, st.filter1Mix,
                                st.filter2CutoffHz, st.filter2Resonance, st.filter2Drive, st.filter2Mix,
                                st.vectorSculptAmount, st.sceneGlobalSculptAmount, st.sceneSculptOffset,
                                st.detuneCents, st.stereoSpread, st.attackSeconds, st.releaseSeconds,
                                st.nebulaAmount, st.nebulaSize, st.nebulaSpread, st.nebulaTravel,
                                st.fxDistDriveDb, st.fxDelayMix, st.fxReverbMix, st.fxChorusMix };
    for (size_t o = 0; o < 4; ++o)
        values.insert (values.end(), { st.fineCents[o], st.warpAmounts[o], st.pans[o], st.gains[o] });
    for (float p : st.upperWavetablePositions)
        values.push_back (p);
    for (const auto& slot : st.slots)
        values.insert (values.end(), { slot.mix, slot.distortionDriveDb });
    for (float v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}

TEST (SceneMorph, ExtremeSceneInputsNeverProduceNaN)
{
    for (float extreme : { nan, inf, -inf, 1.0e30f, -1.0e30f })
    {
        for (int variant = 0; variant < 5; ++variant)
        {
            SCOPED_TRACE (testing::Message() << extreme << " variant " << variant);
            // Variants 0 to 3 select one bank each, and variant 4 repeats bank 0 as a layered
            // scene, so the banks are run singly and in sequence.
            auto s = richScene (variant == 4);
            s.scene.sceneBank = variant % 4;
            // Together with types 1 and 4 from richScene, these give the FX lanes a matching slot
            // for drive, delay, reverb and chorus.
            s.fx.slots[1].type = 5;
            s.fx.slots[3].type = 23;
            auto& sc = s.scene;
            sc.sceneCustomRelativeControls = variant % 2 == 0;
            sc.sceneRelativeFx = variant % 2 == 1;
            sc.soundDnaMass = sc.soundDnaGrain = extreme;
            sc.sceneTone[1] = { extreme, extreme, extreme, extreme };
            sc.sceneTone[0][1] = extreme;
            sc.sceneFx[2] = { extreme, extreme, extreme, extreme };
            sc.sceneFx[0][0] = extreme;
            // The extremes go into some corners while others stay finite, so the blend has to cope
            // with a mixture and not just with uniformly bad values.
            sc.sceneCustomLanes[1].corners = { extreme, 0.3f, extreme, 0.1f };
            sc.sceneCustomLanes[3].corners[0] = extreme;
            sc.sceneAnchors[1][2] = { extreme, 0.5f };
            sc.sceneLayerDepth[2] = extreme;
            sc.scenePosition[1] = { extreme, extreme };
            // A non-layered scene works with the active anchors, while the bank anchor changed
            // above is the one the layered variant meets.
            sc.activeSceneAnchors[0].x = extreme;
            s.vectorX = extreme;
            // The first call also passes the extreme as a motion offset, which adds it to an x
            // that is already extreme. The second keeps the motion small, so that the scene's own
            // values are tested without it.
            EXPECT_TRUE (morphedFieldsFinite (morphed (s, extreme, 0.2f)));
            EXPECT_TRUE (morphedFieldsFinite (morphed (s, 0.1f, 0.1f)));
        }
    }
}

TEST (SceneMorph, VoiceHelpersMorphACapturedBase)
{
    const auto src = richScene (false);
    auto base = orvel::captureSceneMorphBase (src);
    // Modulation is applied to the captured state, and the morph then runs on that state alone.
    // The order matters, because the offsets move the position and depth that the morph reads.
    orvel::applyVectorModulation (base, 0.2f, 0.0f, 0.0f);
    const auto result = orvel::evaluateVoiceSceneMorph (base, 0.0f, 0.0f);

    auto voiceCopy = src;
    voiceCopy.fx.delay.mix = 0.99f; // a voice has no effects: they stay as they are
    // Writes the morphed state back into a full record, where the sound fields change and the
    // effect fields stay.
    orvel::applySceneMorphToSettings (voiceCopy, result);
    EXPECT_EQ (voiceCopy.fx.delay.mix, 0.99f);

    auto viaWhole = src;
    // The second path applies the same offset to a whole record before morphing it. Exact equality
    // is expected below, so the two paths must use the same arithmetic and not just come close.
    orvel::applyVectorModulation (viaWhole, 0.2f, 0.0f, 0.0f);
    const auto expected = morphed (viaWhole);
    EXPECT_EQ (voiceCopy.osc3.gain, expected.osc3.gain);
    EXPECT_EQ (voiceCopy.filter1.cutoffHz, expected.filter1.cutoffHz);
    EXPECT_EQ (voiceCopy.coarseSemitones, expected.coarseSemitones);

    EXPECT_TRUE (orvel::hasActiveScene (base));
    // OSC MIX does not count as an active scene, since it leaves the sound to the pad. The same
    // holds for a layered scene whose depth is in bank 0 alone.
    base.scene.sceneBank = orvel::sceneBankOscMix;
    EXPECT_FALSE (orvel::hasActiveScene (base));
    base.scene.sceneLayered = true;
    base.scene.sceneLayerDepth = { 1.0f, 0.0f, 0.0f, 0.0f };
    EXPECT_FALSE (orvel::hasActiveScene (base));
    // Any small depth in another layer is enough; here it is FX, although the selected bank is
    // still OSC MIX.
    base.scene.sceneLayerDepth[2] = 0.1f;
    EXPECT_TRUE (orvel::hasActiveScene (base));
}
} // namespace
