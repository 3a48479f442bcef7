#include "engine/GlobalModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using orvel::EngineSettings;
using orvel::SceneMorphState;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST (StereoCutoffPair, SplitsAroundTheCutoff)
{
    const struct
    {
        float cutoff, spread, left, right;
    } cases[] {
        { 1000.0f, 12.0f, 707.1068f, 1414.2136f }, // an octave apart, centred
        { 1000.0f, -12.0f, 1414.2136f, 707.1068f },
        { 1000.0f, 30.0f, 500.0f, 2000.0f },       // spread limited to 24
        { 15.0f, 24.0f, 10.0f, 30.0f },            // left limited to 10 Hz
        { 19000.0f, 24.0f, 9500.0f, 20000.0f },    // right limited to 20 kHz
        { 1000.0f, 0.0f, 1000.0f, 1000.0f },
        { 25000.0f, 0.0f, 25000.0f, 25000.0f },    // no spread: the cutoff as it is
        { 1000.0f, nan, 1000.0f, 1000.0f },
        { 1000.0f, inf, 1000.0f, 1000.0f },
        { 1000.0f, -inf, 1000.0f, 1000.0f },
    };
    for (const auto& c : cases)
    {
        const auto [left, right] = orvel::stereoCutoffPair (c.cutoff, c.spread);
        EXPECT_NEAR (left, c.left, c.left * 1.0e-5f) << c.cutoff << " " << c.spread;
        EXPECT_NEAR (right, c.right, c.right * 1.0e-5f) << c.cutoff << " " << c.spread;
    }
}

//==============================================================================
// An engine's view of one block: the unmodulated source state and the settings
// after the block's own morph, as settings application leaves them.
struct Engine
{
    explicit Engine (const EngineSettings& block, double rate = 44100.0) : sampleRate (rate)
    {
        source = orvel::captureSceneMorphBase (block);
        settings = block;
        orvel::evaluateSceneMorph (settings, block, 0.0f, 0.0f);
    }

    orvel::GlobalModulationResult step (float x, float y, float morph, float mx = 0.0f, float my = 0.0f,
                                        bool effects = true)
    {
        orvel::ModulationValues v;
        v.vectorX = x;
        v.vectorY = y;
        v.vectorMorph = morph;
        v.fmAmount = 0.5f; // other destinations play no part here
        return orvel::applyGlobalSceneModulation (state, source, settings, v, mx, my, sampleRate, effects);
    }

    // Steps n samples with the same inputs and counts the evaluations.
    int run (int n, float x, float y, float morph, float mx = 0.0f, float my = 0.0f)
    {
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += step (x, y, morph, mx, my).evaluated ? 1 : 0;
        return count;
    }

    double sampleRate;
    SceneMorphState source;
    EngineSettings settings;
    orvel::GlobalModulationState state;
};

EngineSettings toneScene()
{
    EngineSettings s;
    s.scene.sceneBank = orvel::sceneBankTone;
    s.scene.sceneAmount = 1.0f;
    s.vectorAmount = 1.0f;
    s.vectorX = 0.0f; // corner A
    s.vectorY = 1.0f;
    return s;
}

EngineSettings morphedWith (EngineSettings block, float x, float y, float morph)
{
    orvel::applyVectorModulation (block, x, y, morph);
    auto out = block;
    orvel::evaluateSceneMorph (out, block, 0.0f, 0.0f);
    return out;
}

TEST (GlobalModulation, VectorModulationReMorphsTheScene)
{
    Engine e (toneScene());
    EXPECT_NEAR (e.settings.wavetablePosition, 0.15f, 1.0e-6f);

    const auto r = e.step (1.0f, 0.0f, 0.0f); // Vector X +1: corner B
    EXPECT_TRUE (r.evaluated);
    EXPECT_FALSE (r.fxChanged); // a TONE morph touches no effect
    EXPECT_NEAR (e.settings.wavetablePosition, 0.65f, 1.0e-6f);
    EXPECT_NEAR (e.settings.filter1.cutoffHz, 8000.0f, 0.05f);
    EXPECT_TRUE (e.state.globalModWasActive);

    // The result is the morph of the modulated source, written field for field.
    const auto want = morphedWith (toneScene(), 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (orvel::captureSceneMorphBase (e.settings), orvel::captureSceneMorphBase (want));
}

TEST (GlobalModulation, MorphModulationRaisesTheDepth)
{
    auto block = toneScene();
    block.scene.sceneAmount = 0.0f;
    block.wavetablePosition = 0.5f;
    Engine e (block);
    EXPECT_EQ (e.settings.wavetablePosition, 0.5f);
    EXPECT_TRUE (e.step (0.0f, 0.0f, 0.5f).evaluated);
    EXPECT_NEAR (e.settings.wavetablePosition, 0.5f + 0.5f * (0.15f - 0.5f), 1.0e-6f);
}

TEST (GlobalModulation, OscMixBankIsLeftToTheVoices)
{
    auto block = toneScene();
    block.scene.sceneBank = orvel::sceneBankOscMix;
    Engine e (block);
    const auto before = orvel::captureSceneMorphBase (e.settings);
    EXPECT_EQ (e.run (200, 0.5f, -0.3f, 0.2f), 0);
    EXPECT_EQ (orvel::captureSceneMorphBase (e.settings), before);
    EXPECT_FALSE (e.state.globalModWasActive);
}

TEST (GlobalModulation, ConstantModulationEvaluatesOnceUntilTheSourceChanges)
{
    Engine e (toneScene());
    EXPECT_EQ (e.run (1000, 0.3f, 0.0f, 0.0f), 1);

    // A new block with changed morph fields invalidates the cache.
    e.state.invalidate();
    EXPECT_EQ (e.run (1000, 0.3f, 0.0f, 0.0f), 1);
}

TEST (GlobalModulation, EvaluatesAtMostOncePerMillisecond)
{
    const struct
    {
        double rate;
        int interval;
    } cases[] { { 44100.0, 44 }, { 48000.0, 48 }, { 1999.0, 1 }, { 1000.0, 1 }, { 2000.0, 2 }, { 1.0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Engine e (toneScene(), c.rate);
        std::vector<int> at;
        for (int i = 0; i < 4 * c.interval + 1; ++i)
            if (e.step (0.001f * (float) (i + 1), 0.0f, 0.0f).evaluated) // a new value every sample
                at.push_back (i);
        ASSERT_EQ (at.size(), 5u);
        for (size_t k = 0; k < at.size(); ++k)
            EXPECT_EQ (at[k], (int) k * c.interval);
    }
}

TEST (GlobalModulation, StoppingWritesTheUnmodulatedMorphBackOnce)
{
    const auto block = toneScene();
    Engine e (block);
    const auto unmodulated = orvel::captureSceneMorphBase (e.settings);

    EXPECT_EQ (e.run (100, 0.6f, 0.0f, 0.0f), 1);
    EXPECT_NE (orvel::captureSceneMorphBase (e.settings), unmodulated);

    EXPECT_EQ (e.run (100, 0.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ (orvel::captureSceneMorphBase (e.settings), unmodulated);
    EXPECT_FALSE (e.state.globalModWasActive);
    EXPECT_EQ (e.run (1000, 0.0f, 0.0f, 0.0f), 0);
}

TEST (GlobalModulation, FxBankReconfiguresTheRackOnlyWhenAnEffectChanged)
{
    auto block = toneScene();
    block.scene.sceneBank = orvel::sceneBankFx;
    block.fx.slots[4].type = 4;
    Engine e (block);

    auto r = e.step (1.0f, 0.0f, 0.0f); // corner B: delay mix 0.12
    EXPECT_TRUE (r.evaluated);
    EXPECT_TRUE (r.fxChanged);
    EXPECT_NEAR (e.settings.fx.delay.mix, 0.12f, 1.0e-6f);
    EXPECT_NEAR (e.settings.fx.slots[4].mix, 0.12f, 1.0e-6f);
    EXPECT_NEAR (e.settings.fx.distortion.driveDb, 9.0f, 1.0e-5f);

    // Y moves along the top edge's clamp: the position and so the effects stay.
    for (int i = 0; i < 44; ++i)
        r = e.step (1.0f, 0.5f, 0.0f);
    EXPECT_TRUE (r.evaluated);
    EXPECT_FALSE (r.fxChanged);

    // A voice's pass leaves the effects alone.
    Engine v (block);
    const auto fxBefore = v.settings.fx.delay.mix;
    r = v.step (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, false);
    EXPECT_TRUE (r.evaluated);
    EXPECT_FALSE (r.fxChanged);
    EXPECT_EQ (v.settings.fx.delay.mix, fxBefore);
}

TEST (GlobalModulation, MotionDrivesTheMorphOnlyWhereASceneCanMove)
{
    const struct
    {
        const char* name;
        bool motionOn, layered;
        int bank;
        std::array<float, 4> depths;
        int want;
    } cases[] {
        { "tone bank", true, false, orvel::sceneBankTone, {}, 1 },
        { "motion off", false, false, orvel::sceneBankTone, {}, 0 },
        { "osc mix", true, false, orvel::sceneBankOscMix, {}, 0 },
        { "layered, no layer", true, true, orvel::sceneBankOscMix, { 1, 0, 0, 0 }, 0 },
        { "layered, fx layer", true, true, orvel::sceneBankOscMix, { 0, 0, 0.5f, 0 }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto block = toneScene();
        block.vectorMotion.enabled = c.motionOn;
        block.scene.sceneLayered = c.layered;
        block.scene.sceneBank = c.bank;
        block.scene.sceneLayerDepth = c.depths;
        Engine e (block);
        EXPECT_EQ (e.run (100, 0.0f, 0.0f, 0.0f, 0.4f, -0.2f), c.want);
        EXPECT_EQ (e.run (100, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), 0 + c.want); // the one write-back after stopping
    }

    // The motion offset moves the position: corner A plus X 1 is corner B.
    auto block = toneScene();
    block.vectorMotion.enabled = true;
    Engine e (block);
    e.step (0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR (e.settings.wavetablePosition, 0.65f, 1.0e-6f);
}

TEST (GlobalModulation, NotANumberCountsAsActiveButMovesNothing)
{
    Engine e (toneScene());
    const auto unmodulated = orvel::captureSceneMorphBase (e.settings);
    EXPECT_TRUE (e.step (nan, nan, nan).evaluated);
    EXPECT_EQ (orvel::captureSceneMorphBase (e.settings), unmodulated);
    EXPECT_TRUE (e.state.globalModWasActive);

    // NaN never matches the cache, so it re-evaluates each millisecond, never more often.
    EXPECT_EQ (e.run (44 * 3, nan, 0.0f, 0.0f), 3);

    // Infinite sums clamp to the pad's edge.
    Engine f (toneScene());
    f.step (inf, -inf, inf);
    EXPECT_NEAR (f.settings.wavetablePosition, 0.9f, 1.0e-6f); // corner D
    EXPECT_TRUE (std::isfinite (f.settings.filter1.cutoffHz));
}
} // namespace
