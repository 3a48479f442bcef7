/*
 * Checks that the value read for a scene target agrees with the engine settings behind it, from
 * the parameters to the voice's telemetry. The first tests feed hand-made records to
 * readDestinationBaseValue. The fixture tests set parameters on a real processor, capture them
 * into EngineSettings or ModulationValues and compare the results in engine units. The last ones
 * morph a captured record and play a voice, then read the targets back through the same function.
 * Row numbers 0 to 58 tie the target table, the expected values and the telemetry words together,
 * so inserting a row shifts the literals in several tests.
 */
#include "engine/EditorSnapshots.h"

#include "engine/ModMatrix.h"
#include "engine/ModSources.h"
#include "engine/SceneMorph.h"
#include "engine/SynthVoice.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::EngineSettings;
using orvel::readDestinationBaseValue;

// Every field a scene target row reads, each with its own value, so a row that
// reads the wrong field (or the right field in the wrong unit) shows.
EngineSettings distinctRecord()
{
    // The record holds levels and drives as linear gains and envelope times in seconds, while the
    // rows report dB and milliseconds: a drive of 10 has to read as 20 and an attack of 0.25 as
    // 250.
    EngineSettings s;
    s.wavetablePosition = 0.11f;
    s.osc1WarpAmount = 0.12f;
    s.pan = -0.13f;
    s.oscillatorGain = 0.5f; // -6.0206 dB
    s.fmAmount = 0.21f;
    s.ringAmount = 0.22f;
    s.subGain = 0.1f;    // -20 dB
    s.noiseGain = 0.01f; // -40 dB
    s.filter1.cutoffHz = 1234.0f;
    s.filter1.resonance = 0.31f;
    s.filter1.drive = 10.0f; // 20 dB
    s.filter1.mix = 0.33f;
    s.filter2.cutoffHz = 4321.0f;
    s.filter2.resonance = 0.41f;
    s.filter2.drive = 2.0f; // 6.0206 dB
    s.filter2.mix = 0.43f;
    s.vectorSculptAmount = 0.44f;
    s.detuneCents = 17.0f;
    s.stereoSpread = 0.45f;
    s.ampEnvelope.attackSeconds = 0.25f;
    s.ampEnvelope.releaseSeconds = 1.5f;
    s.nebulaAmount = 0.51f;
    s.nebulaSize = 120.0f;
    s.nebulaSpread = 0.52f;
    s.nebulaTravel = 0.53f;
    // In these positional initialisers the rows read the first value as wavetable position, the
    // third as pan, the sixth as linear gain and the eighth as warp amount. The three gains 1, 0
    // and 2 cover 0 dB, silence and a boost.
    s.osc2 = { 0.61f, 0.0f, -0.63f, 0, 0.0f, 1.0f, 0, 0.62f };
    s.osc3 = { 0.71f, 0.0f, 0.73f, 0, 0.0f, 0.0f, 0, 0.72f };
    s.osc4 = { 0.81f, 0.0f, -0.83f, 0, 0.0f, 2.0f, 0, 0.82f };
    // Slot 1 gets 0.90 and each later slot 0.01 less, down to 0.75 in slot 16, so a row that is
    // off by one slot misses its expected value by far more than the tolerance.
    for (size_t slot = 0; slot < s.fx.slots.size(); ++slot)
        s.fx.slots[slot].mix = 0.9f - 0.01f * (float) slot;
    return s;
}

TEST (ReadDestinationBaseValue, EveryRowReadsItsFieldInItsUnit)
{
    // Halving and doubling a linear gain lie equally far from 0 dB: 20 * log10(0.5) is -6.0206 and
    // 20 * log10(2) is +6.0206.
    const float minus6 = -6.0206f, plus6 = 6.0206f;
    // Row by row, in the unit the scene target table names for it.
    const float expected[sceneTargetCount] {
        0.0f, 0.0f,                     // Off, All OSC Pitch
        0.11f, 0.12f, -0.13f, minus6,   // All OSC: oscillator A's fields
        0.21f, 0.22f, -20.0f, -40.0f,   // FM, Ring, SUB, Noise
        1234.0f, 0.31f, 20.0f, 0.33f,   // filter 1
        4321.0f, 0.41f, plus6, 0.43f,   // filter 2
        0.44f, 17.0f, 0.45f,            // sculpt, detune (ct), spread
        250.0f, 1500.0f,                // attack, release in ms
        0.51f, 120.0f, 0.52f, 0.53f,    // Vareza (size in ms)
        0.11f, 0.12f, -0.13f, minus6,   // OSC 1
        0.61f, 0.62f, -0.63f, 0.0f,     // OSC 2
        0.71f, 0.72f, 0.73f, -100.0f,   // OSC 3: gain 0 is floored at -100 dB
        0.81f, 0.82f, -0.83f, plus6,    // OSC 4
        0.90f, 0.89f, 0.88f, 0.87f, 0.86f, 0.85f, 0.84f, 0.83f, // FX slot mixes 1..16
        0.82f, 0.81f, 0.80f, 0.79f, 0.78f, 0.77f, 0.76f, 0.75f,
    };

    // The array index is the row number other tests use as a literal: filter 1 starts at 10,
    // attack is 21, OSC 1 starts at 27, OSC 2 gain is 34 and the FX mixes run from 43 to 58.
    const auto s = distinctRecord();
    for (int row = 0; row < sceneTargetCount; ++row)
        EXPECT_NEAR (readDestinationBaseValue (s, row), expected[row], 1e-4f)
            << "row " << row << " " << sceneTargetInfos[(size_t) row].label;

    // Valid rows end at 58, so -1 and 59 are the nearest misses on either side. An index outside
    // the table has to give 0 without touching the table, whose label is therefore not printed
    // here.
    for (const int outside : { -1, 59, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (readDestinationBaseValue (s, outside), 0.0f) << outside;
}

TEST (ReadDestinationBaseValue, ExtremeRecordsGiveFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Sets every field a row reads to one value.
    const auto filled = [] (float v) {
        // The All OSC rows and the OSC 1 rows read the same four fields, so filling these once
        // covers both groups.
        EngineSettings s;
        s.wavetablePosition = s.osc1WarpAmount = s.pan = s.oscillatorGain = v;
        s.fmAmount = s.ringAmount = s.subGain = s.noiseGain = v;
        for (auto* f : { &s.filter1, &s.filter2 })
            f->cutoffHz = f->resonance = f->drive = f->mix = v;
        s.vectorSculptAmount = s.detuneCents = s.stereoSpread = v;
        s.ampEnvelope.attackSeconds = s.ampEnvelope.releaseSeconds = v;
        s.nebulaAmount = s.nebulaSize = s.nebulaSpread = s.nebulaTravel = v;
        for (auto* o : { &s.osc2, &s.osc3, &s.osc4 })
            o->wavetablePosition = o->warpAmount = o->pan = o->gain = v;
        for (auto& slot : s.fx.slots)
            slot.mix = v;
        return s;
    };

    // Besides NaN and the infinities, the list has finite values that break conversions: zeros and
    // negatives have no logarithm, the tiny ones fall far below the dB floor, and the largest ones
    // overflow when scaled.
    for (const float v : { nan, inf, -inf, 0.0f, -0.0f, -1.0f, 1.0e-30f, std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::lowest(), std::numeric_limits<float>::denorm_min() })
    {
        const auto s = filled (v);
        for (int row = 0; row < sceneTargetCount; ++row)
        {
            const float read = readDestinationBaseValue (s, row);
            // The attack and release rows turn seconds into milliseconds, so the largest float
            // times 1000 would leave the float range. The result has to be limited after the
            // conversion and not just the field before it.
            ASSERT_TRUE (std::isfinite (read)) << "row " << row << " value " << v;

            // A gain that is silence, negative or not a number reads as the -100 dB floor.
            if (std::string (sceneTargetInfos[(size_t) row].unit) == "dB" && ! (v > 1.0e-5f))
            {
                // The condition is a negated comparison because NaN fails every comparison and so
                // lands here too. Its limit of 1e-5 is the linear gain of -100 dB; the infinite
                // and the largest positive value stay outside this branch.
                EXPECT_FLOAT_EQ (read, -100.0f) << "row " << row << " value " << v;
            }
        }
    }

    // A plain field that is not a number reads 0 rather than passing the NaN on;
    // an infinite one keeps its direction.
    EXPECT_EQ (readDestinationBaseValue (filled (nan), 10), 0.0f);
    // Row 21 is the attack time, so here the NaN also goes through the conversion to milliseconds.
    EXPECT_EQ (readDestinationBaseValue (filled (nan), 21), 0.0f);
    EXPECT_EQ (readDestinationBaseValue (filled (inf), 10), std::numeric_limits<float>::max());
    EXPECT_EQ (readDestinationBaseValue (filled (-inf), 29), std::numeric_limits<float>::lowest());
    // Row 30 is oscillator A's gain in dB. The logarithm of infinity is still infinite, so this
    // row too has to end at the largest finite float.
    EXPECT_EQ (readDestinationBaseValue (filled (inf), 30), std::numeric_limits<float>::max());
}

//==============================================================================
// The capture routines against the real parameter layout.
class EditorSnapshots : public ::testing::Test
{
protected:
    // The test framework builds a new fixture object for each test, so every test starts from a
    // new processor and no parameter value carries over.
    OrvelAudioProcessor processor;

    // Takes the value in the parameter's own unit, such as Hz, dB or percent, and normalises it to
    // 0..1 for the host call. A failed assertion leaves only this helper, so an unknown id is
    // reported and the calling test runs on.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float valueOf (const juce::String& id) const { return processor.parameterState.getRawParameterValue (id)->load(); }
};

// Goes from parameter units to engine units: percentages are divided by 100, dB becomes linear
// gain and milliseconds become seconds, while Hz, cents and the nebula size pass through
// unchanged.
TEST_F (EditorSnapshots, MorphSnapshotConvertsEveryLaneField)
{
    // One row of the table: the parameter to set, its value in parameter units, how to fetch the
    // captured field, and that field's value in engine units. Switches are mapped to 1 or 0 so
    // they fit the same float comparison.
    struct Case
    {
        const char* id;
        float value;
        std::function<float (const EngineSettings&)> field;
        float expected;
    };
    // Two worked rows: -6 dB becomes 10^(-6/20) = 0.5011872 in oscillatorGain, and a drive of 6 dB
    // becomes 10^(6/20) = 1.9952623.
    const std::vector<Case> cases {
        { "wavetablePosition", 25.0f, [] (auto& s) { return s.wavetablePosition; }, 0.25f },
        { "osc2WavetablePosition", 30.0f, [] (auto& s) { return s.osc2.wavetablePosition; }, 0.30f },
        { "osc3WavetablePosition", 35.0f, [] (auto& s) { return s.osc3.wavetablePosition; }, 0.35f },
        { "osc4WavetablePosition", 40.0f, [] (auto& s) { return s.osc4.wavetablePosition; }, 0.40f },
        { "osc1WarpAmount", 11.0f, [] (auto& s) { return s.osc1WarpAmount; }, 0.11f },
        { "osc2WarpAmount", 12.0f, [] (auto& s) { return s.osc2.warpAmount; }, 0.12f },
        { "osc3WarpAmount", 13.0f, [] (auto& s) { return s.osc3.warpAmount; }, 0.13f },
        { "osc4WarpAmount", 14.0f, [] (auto& s) { return s.osc4.warpAmount; }, 0.14f },
        { "pan", -50.0f, [] (auto& s) { return s.pan; }, -0.5f },
        { "osc2Pan", 20.0f, [] (auto& s) { return s.osc2.pan; }, 0.2f },
        { "osc3Pan", -30.0f, [] (auto& s) { return s.osc3.pan; }, -0.3f },
        { "osc4Pan", 100.0f, [] (auto& s) { return s.osc4.pan; }, 1.0f },
        { "oscillatorGain", -6.0f, [] (auto& s) { return s.oscillatorGain; }, 0.5011872f },
        { "osc2Gain", 0.0f, [] (auto& s) { return s.osc2.gain; }, 1.0f },
        { "osc3Gain", -100.0f, [] (auto& s) { return s.osc3.gain; }, 0.0f },
        { "osc4Gain", -20.0f, [] (auto& s) { return s.osc4.gain; }, 0.1f },
        { "fmAmount", 45.0f, [] (auto& s) { return s.fmAmount; }, 0.45f },
        { "ringAmount", 55.0f, [] (auto& s) { return s.ringAmount; }, 0.55f },
        { "subGain", -40.0f, [] (auto& s) { return s.subGain; }, 0.01f },
        { "noiseGain", -100.0f, [] (auto& s) { return s.noiseGain; }, 0.0f },
        { "filterCutoffHz", 1500.0f, [] (auto& s) { return s.filter1.cutoffHz; }, 1500.0f },
        { "filter2CutoffHz", 250.0f, [] (auto& s) { return s.filter2.cutoffHz; }, 250.0f },
        { "filterResonance", 60.0f, [] (auto& s) { return s.filter1.resonance; }, 0.6f },
        { "filter2Resonance", 70.0f, [] (auto& s) { return s.filter2.resonance; }, 0.7f },
        { "filter1Mix", 80.0f, [] (auto& s) { return s.filter1.mix; }, 0.8f },
        { "filter2Mix", 90.0f, [] (auto& s) { return s.filter2.mix; }, 0.9f },
        { "filterDriveDb", 20.0f, [] (auto& s) { return s.filter1.drive; }, 10.0f },
        { "filter2DriveDb", 6.0f, [] (auto& s) { return s.filter2.drive; }, 1.9952623f },
        { "vectorSculptAmount", 35.0f, [] (auto& s) { return s.vectorSculptAmount; }, 0.35f },
        { "detuneCents", 33.0f, [] (auto& s) { return s.detuneCents; }, 33.0f },
        { "stereoSpread", 15.0f, [] (auto& s) { return s.stereoSpread; }, 0.15f },
        { "attackMs", 1200.0f, [] (auto& s) { return s.ampEnvelope.attackSeconds; }, 1.2f },
        { "releaseMs", 3000.0f, [] (auto& s) { return s.ampEnvelope.releaseSeconds; }, 3.0f },
        { "nebulaAmount", 65.0f, [] (auto& s) { return s.nebulaAmount; }, 0.65f },
        { "nebulaSize", 200.0f, [] (auto& s) { return s.nebulaSize; }, 200.0f },
        { "nebulaSpread", 5.0f, [] (auto& s) { return s.nebulaSpread; }, 0.05f },
        { "nebulaTravel", 95.0f, [] (auto& s) { return s.nebulaTravel; }, 0.95f },
        { "fxSlot1Mix", 10.0f, [] (auto& s) { return s.fx.slots[0].mix; }, 0.1f },
        { "fxSlot9Mix", 45.0f, [] (auto& s) { return s.fx.slots[8].mix; }, 0.45f },
        { "fxSlot16Mix", 75.0f, [] (auto& s) { return s.fx.slots[15].mix; }, 0.75f },
        { "sceneCustomRelativeControls", 1.0f, [] (auto& s) { return s.scene.sceneCustomRelativeControls ? 1.0f : 0.0f; }, 1.0f },
        { "sceneGlobalSculpt", 1.0f, [] (auto& s) { return s.scene.sceneGlobalSculpt ? 1.0f : 0.0f; }, 1.0f },
        { "filter1SceneCutoffEnabled", 0.0f, [] (auto& s) { return s.filter1SceneCutoffEnabled ? 1.0f : 0.0f; }, 0.0f },
        { "filter2SceneCutoffEnabled", 0.0f, [] (auto& s) { return s.filter2SceneCutoffEnabled ? 1.0f : 0.0f; }, 0.0f },
    };

    // All parameters are set before the single capture, so a field filled from a neighbour's id
    // shows up wherever the two values differ.
    for (const auto& c : cases)
        set (c.id, c.value);

    EngineSettings s;
    orvel::captureMorphSnapshot (s, processor);
    // The tolerance is absolute. Near 1500 the step between floats is about 0.00012, so the cutoff
    // has to come back practically exact, whereas for gains 1e-4 is too coarse to tell silence
    // from -100 dB.
    for (const auto& c : cases)
        EXPECT_NEAR (c.field (s), c.expected, 1e-4f) << c.id;

    // The bank, the pad and the lanes are the caller's: untouched.
    const EngineSettings defaults;
    // A default-built record is the reference: the capture received one as well, so fields it
    // leaves alone must still match.
    EXPECT_EQ (s.scene.sceneBank, defaults.scene.sceneBank);
    EXPECT_EQ (s.vectorX, defaults.vectorX);
    EXPECT_EQ (s.vectorAmount, defaults.vectorAmount);
    EXPECT_EQ (s.fx.slots[0].type, defaults.fx.slots[0].type);
    EXPECT_EQ (s.scene.sceneCustomLanes[0].target, defaults.scene.sceneCustomLanes[0].target);
}

// Compares exactly because -100 dB converted by formula would be 0.00001, not 0. The bottom of the
// range has to mean true silence in the record, and reading that silence back has to return to
// -100 dB instead of minus infinity.
TEST_F (EditorSnapshots, SilentGainCapturesAsZeroAndReadsMinus100Db)
{
    set ("osc2Gain", -100.0f);
    set ("subGain", -100.0f);
    EngineSettings s;
    orvel::captureMorphSnapshot (s, processor);
    EXPECT_EQ (s.osc2.gain, 0.0f);
    EXPECT_EQ (s.subGain, 0.0f);
    // Row 34 is the OSC 2 gain and row 8 the SUB gain.
    EXPECT_FLOAT_EQ (readDestinationBaseValue (s, 34), -100.0f);
    EXPECT_FLOAT_EQ (readDestinationBaseValue (s, 8), -100.0f);
}

// Follows one parameter setup through two modes. The active bank's depth comes from vectorAmount
// and the other banks keep their own, so changing the active bank moves the 0.8 to another index.
// The position switch decides whether the banks share the vector position or use their own.
TEST_F (EditorSnapshots, SceneGeometryFollowsTheActiveBankAndLinkedPositions)
{
    set ("vectorAmount", 80.0f);
    set ("vectorX", 20.0f);
    set ("vectorY", 70.0f);
    // Selects bank 1 for the first block. It stays set in the second block, where custom mode has
    // to win over it.
    set ("homeSceneBank", 1.0f);
    for (int b = 0; b < 4; ++b)
    {
        // Stored depths become 10, 20, 30 and 40 percent, and stored positions 5 to 8 percent in X
        // and 50 to 53 in Y. None equals the vector values of 80, 20 and 70, so the source of each
        // captured number is clear.
        set ("sceneLayerDepth" + juce::String (b), 10.0f * (float) (b + 1));
        set ("scenePosition" + juce::String (b) + "X", 5.0f + (float) b);
        set ("scenePosition" + juce::String (b) + "Y", 50.0f + (float) b);
    }
    // The two digits in an anchor id are the two array indices in the same order: 23Y lands in
    // sceneAnchors[2][3].y.
    set ("sceneAnchor23Y", 40.0f);
    set ("sceneAnchor31X", 60.0f);
    set ("sceneLayered", 1.0f);
    set ("sceneRelativeFx", 1.0f);

    {
        // Linked positions: every bank sits at the vector position; TONE (1) is active.
        EngineSettings s;
        orvel::captureSceneSettings (s, processor);
        EXPECT_TRUE (s.scene.sceneLayered);
        EXPECT_FALSE (s.scene.sceneRelativeTone);
        EXPECT_TRUE (s.scene.sceneRelativeFx);
        // Index 1 holds 0.8 from vectorAmount in place of its stored 0.2; the other three are the
        // stored depths.
        const float depths[4] { 0.1f, 0.8f, 0.3f, 0.4f };
        for (size_t b = 0; b < 4; ++b)
        {
            EXPECT_NEAR (s.scene.sceneLayerDepth[b], depths[b], 1e-5f) << b;
            EXPECT_NEAR (s.scene.scenePosition[b].x, 0.2f, 1e-5f) << b;
            EXPECT_NEAR (s.scene.scenePosition[b].y, 0.7f, 1e-5f) << b;
        }
        EXPECT_NEAR (s.scene.sceneAnchors[2][3].y, 0.4f, 1e-5f);
        EXPECT_NEAR (s.scene.sceneAnchors[3][1].x, 0.6f, 1e-5f);
        // No test line sets this anchor, so the 1.0 comes from the parameter's default in the
        // layout.
        EXPECT_EQ (s.scene.sceneAnchors[0][1].x, 1.0f);
        EXPECT_EQ (s.scene.sceneBank, 0) << "the active bank is not stored";
    }

    {
        // Custom mode: the CUSTOM bank's depth is the vector amount, not its stored depth; own positions.
        set ("sceneCustomEnabled", 1.0f);
        // With own positions on, each bank reads its stored pair: bank 2 was given 7 and 52
        // percent and has to give 0.07 and 0.52.
        set ("sceneOwnXY", 1.0f);
        EngineSettings s;
        // This call takes the parameter state where the first block passed the processor, so both
        // entry points are exercised.
        orvel::captureSceneSettingsFromProcessor (s, processor.parameterState);
        // Index 1 is back at its stored 0.2, and index 3, the CUSTOM bank, now takes the 0.8.
        const float depths[4] { 0.1f, 0.2f, 0.3f, 0.8f };
        for (size_t b = 0; b < 4; ++b)
        {
            EXPECT_NEAR (s.scene.sceneLayerDepth[b], depths[b], 1e-5f) << b;
            EXPECT_NEAR (s.scene.scenePosition[b].x, 0.05f + 0.01f * (float) b, 1e-5f) << b;
            EXPECT_NEAR (s.scene.scenePosition[b].y, 0.50f + 0.01f * (float) b, 1e-5f) << b;
        }
    }
}

// Looking up an absent id gives a null pointer, so the captures have to replace it with 0 before
// converting. The zero then takes the usual path for its unit, which is why not every field ends
// up as 0.
TEST_F (EditorSnapshots, MissingParametersReadAsZero)
{
    // A parameter state whose layout has none of the ids the snapshots read.
    juce::AudioProcessorGraph owner;
    // The one parameter present sits at 1, so a capture that picked it up by mistake would not
    // look like a missing value.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "unrelated", 1 }, "Unrelated",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f));
    // The state keeps a reference to its processor, so the owner is declared first and destroyed
    // last.
    juce::AudioProcessorValueTreeState state (owner, nullptr, "Empty", std::move (layout));

    EngineSettings s;
    orvel::captureMorphSnapshot (s, state);
    // 10^(0/20) is 1, so a missing level means unity gain and not silence.
    EXPECT_EQ (s.oscillatorGain, 1.0f); // a missing level reads 0 dB
    EXPECT_EQ (s.filter1.cutoffHz, 0.0f);
    EXPECT_EQ (s.scene.sceneLayerDepth[0], 0.0f);
    EXPECT_EQ (s.scene.sceneAnchors[1][1].x, 0.0f);
    EXPECT_FALSE (s.filter1SceneCutoffEnabled);
    for (int row = 0; row < sceneTargetCount; ++row)
        EXPECT_FALSE (std::isnan (readDestinationBaseValue (s, row))) << row;

    // With no ids to read there are no routes and no macros, so each modulation word has to be
    // exactly 0.
    orvel::ModulationValues values;
    orvel::captureModulationSnapshot (state, {}, values);
    for (int w = 0; w < orvel::ModulationValues::wordCount; ++w)
        ASSERT_EQ (values.getWord (w), 0.0f) << w;
}

//==============================================================================
TEST_F (EditorSnapshots, ModulationSnapshotTakesOnlyMacroRoutes)
{
    using orvel::ModDestination;
    using orvel::ModSource;

    // The macros differ, 0.5 against 1.0, so the results below also show which one a route used.
    // No route sets its enabled switch: routes 1 and 4 count because it is on by default.
    set ("macro1", 50.0f);
    set ("macro2", 100.0f);

    // Route 1: Macro 1 -> Vector X at full amount.
    set ("mod1Source", (float) ModSource::macro1);
    set ("mod1Destination", (float) ModDestination::vectorX);
    set ("mod1Amount", 100.0f);

    // Route 2: LFO 1 (unipolar, so its resting 0 would read 0.5) -> Vector Y, switched on: no macro, left out.
    set ("mod2Source", (float) ModSource::lfo1);
    set ("mod2Polarity", 2.0f);
    set ("mod2Destination", (float) ModDestination::vectorY);
    set ("mod2Amount", 100.0f);

    // Route 3: Macro 2 via LFO 1 (a resting bipolar via would halve it) -> Vector Morph: a via that is no macro keeps it out.
    set ("mod3Source", (float) ModSource::macro2);
    set ("mod3Via", (float) ModSource::lfo1);
    set ("mod3Destination", (float) ModDestination::vectorMorph);
    set ("mod3Amount", 100.0f);

    // Route 4: Macro 2 with both a synth destination and an FX target: only the FX target moves.
    const int fxTarget = 3;
    set ("mod4Source", (float) ModSource::macro2);
    set ("mod4Destination", (float) ModDestination::fmAmount);
    // The parameter counts FX targets from 1 while getFxModDestinationWord counts from 0, so
    // target 3 is stored as 4.
    set ("mod4FxTargetWide", (float) (fxTarget + 1));
    set ("mod4Amount", 50.0f);

    orvel::ModulationValues values;
    // The result is written into the caller's object and the same object is returned by reference,
    // so no copy is involved.
    const auto& returned = orvel::captureModulationSnapshot (processor, values);
    EXPECT_EQ (&returned, &values);

    const auto vectorXWord = orvel::getModDestinationWord (ModDestination::vectorX);
    // Macro 0.5 times amount 1.0 gives 0.5, which is then multiplied by the scale of the
    // destination word.
    EXPECT_NEAR (values.vectorX, 0.5f * vectorXWord.scale, 1e-5f);
    EXPECT_EQ (values.vectorY, 0.0f);
    EXPECT_EQ (values.vectorMorph, 0.0f);
    EXPECT_EQ (values.fmAmount, 0.0f);
    const auto fxWord = orvel::getFxModDestinationWord (fxTarget);
    // FX words come after the synth words, so an index below this limit would mean the route moved
    // a synth value.
    ASSERT_GE (fxWord.index, orvel::ModulationValues::synthWordCount);
    // Here the macro is 1.0 and the amount 0.5. The product matches route 1's, but the scale
    // belongs to the FX word.
    EXPECT_NEAR (values.getWord (fxWord.index), 0.5f * fxWord.scale, 1e-5f);

    // Switching a macro route off takes it out.
    set ("mod1Enabled", 0.0f);
    // The same object is used again on purpose of the check: it still holds the earlier vectorX,
    // so the capture has to clear old results and not just add the routes that remain.
    orvel::captureModulationSnapshot (processor, values);
    EXPECT_EQ (values.vectorX, 0.0f);
}

// The range lives in processor members outside the parameter state, so the capture has to carry it
// into the route itself. The expected number comes from a separately built matrix and not from a
// literal.
TEST_F (EditorSnapshots, ModulationSnapshotHonoursTheRouteMacroRange)
{
    using orvel::ModDestination;
    using orvel::ModSource;

    set ("macro1", 100.0f);
    set ("mod1Source", (float) ModSource::macro1);
    set ("mod1Destination", (float) ModDestination::vectorX);
    set ("mod1Amount", 100.0f);

    // Taken before the range is set, as the reference that shows the range changes the outcome at
    // all.
    orvel::ModulationValues plain;
    orvel::captureModulationSnapshot (processor, plain);

    // Index 0 belongs to the route whose parameter ids start with mod1.
    processor.routeMacroRangeEnabled[0] = true;
    processor.routeMacroRangeMinimum[0] = 0.0f;
    processor.routeMacroRangeMaximum[0] = 0.25f;
    orvel::ModulationValues ranged;
    orvel::captureModulationSnapshot (processor, ranged);

    // The same route with the same range, evaluated by a matrix of its own.
    std::array<orvel::ModRoute, orvel::modRouteCount> routes {};
    // Every route is switched off first, so that only the one filled in below can contribute to
    // the expected value.
    for (auto& r : routes)
        r.enabled = false;
    // Resetting to a default-built route undoes the switch-off from the loop, so this assignment
    // has to come after it. Amount 1 and macro value 1 are the engine forms of the 100 percent set
    // above.
    routes[0] = {};
    routes[0].source = ModSource::macro1;
    routes[0].destination = ModDestination::vectorX;
    routes[0].amount = 1.0f;
    routes[0].macroRangeEnabled = true;
    routes[0].macroRangeMax = 0.25f;
    orvel::ModMatrix matrix;
    // The matrix evaluates the compiled routes, so the route has to be complete before this call.
    matrix.compile (routes);
    orvel::ModSourceValues sources {};
    sources.set (ModSource::macro1, 1.0f);
    const auto expected = matrix.evaluate (sources);

    // Without this check the comparison below could pass even if both sides ignored the range.
    EXPECT_NE (plain.vectorX, ranged.vectorX);
    EXPECT_FLOAT_EQ (ranged.vectorX, expected.vectorX);
}

//==============================================================================
TEST_F (EditorSnapshots, SceneTargetAffectsParameterTable)
{
    // Pairs a target row with a parameter id and says whether moving that target also moves that
    // parameter.
    struct Case
    {
        int target;
        const char* id;
        bool expected;
    };
    const Case whileCutoffsOff[] {
        { 10, "filterCutoffHz", false }, // only while filter 1's scene cutoff switch is on
        { 14, "filter2CutoffHz", false },
        { 11, "filterResonance", true },
    };
    // The switches are read from the parameter state during the call, so the same row and id give
    // different answers before and after they change. Resonance is unaffected by them.
    set ("filter1SceneCutoffEnabled", 0.0f);
    set ("filter2SceneCutoffEnabled", 0.0f);
    for (const auto& c : whileCutoffsOff)
        EXPECT_EQ (orvel::sceneTargetAffectsParameter (processor.parameterState, c.id, c.target), c.expected)
            << c.target << " " << c.id;

    // Rows 2 to 5 reach the matching parameter of all four oscillators, while the later rows reach
    // one id each. The false entries are near misses: the other filter, the other envelope time,
    // the first FX row against the last slot, and rows just outside the table.
    const Case whileCutoffsOn[] {
        { 10, "filterCutoffHz", true },
        { 10, "filter2CutoffHz", false },
        { 14, "filter2CutoffHz", true },
        { 2, "wavetablePosition", true },
        { 2, "osc4WavetablePosition", true },
        { 2, "osc1WarpAmount", false },
        { 3, "osc3WarpAmount", true },
        { 4, "pan", true },
        { 4, "osc2Pan", true },
        { 5, "oscillatorGain", true },
        { 5, "osc4Gain", true },
        { 27, "wavetablePosition", true },
        { 27, "osc2WavetablePosition", false }, // OSC 1 rows drive oscillator 1 alone
        { 34, "osc2Gain", true },
        { 22, "releaseMs", true },
        { 22, "attackMs", false },
        { 58, "fxSlot16Mix", true },
        { 43, "fxSlot16Mix", false },
        { 0, "wavetablePosition", false },
        { 1, "coarseSemitones", false }, // All OSC Pitch stands for no single parameter
        { 1, "", false },
        { 0, "", false },
        { -1, "wavetablePosition", false },
        { 59, "fxSlot16Mix", false },
    };
    // The closing loop depends on these two as well: with the switches off, rows 10 and 14 would
    // not drive their own ids.
    set ("filter1SceneCutoffEnabled", 1.0f);
    set ("filter2SceneCutoffEnabled", 1.0f);
    for (const auto& c : whileCutoffsOn)
        EXPECT_EQ (orvel::sceneTargetAffectsParameter (processor.parameterState, c.id, c.target), c.expected)
            << c.target << " " << c.id;

    // Every row 6..58 drives its own id.
    for (int row = 6; row < sceneTargetCount; ++row)
        EXPECT_TRUE (orvel::sceneTargetAffectsParameter (processor.parameterState,
                                                         sceneTargetInfos[(size_t) row].parameterId, row))
            << row;
}

//==============================================================================
// The editor's pattern: snapshot, morph, read the targets back.
TEST_F (EditorSnapshots, MorphedSnapshotShowsTheCustomLaneValues)
{
    // Starting values well away from the lane values, so the morph has a visible distance to
    // cover.
    set ("filterResonance", 10.0f);
    set ("fxSlot3Mix", 20.0f);
    set ("attackMs", 10.0f);

    // The order matters: the capture fills the base values, and the bank, amount, position and
    // lanes are then added by the caller because captureMorphSnapshot leaves them alone.
    EngineSettings s;
    orvel::captureMorphSnapshot (s, processor);
    s.scene.sceneBank = orvel::sceneBankCustom;
    s.scene.sceneAmount = 1.0f;
    // Exactly on a corner only that corner's lane value counts, so the first number of each lane
    // is the expected result without any blending.
    s.vectorX = 0.0f; // corner A
    s.vectorY = 1.0f;
    // A lane holds its target row, then one normalised value per corner. FX slot 3 is row 45
    // because the slot mixes start at 43.
    s.scene.sceneCustomLanes[0] = { 11, { 0.9f, 0.0f, 0.0f, 0.0f }, 0 };  // Filter 1 Resonance
    s.scene.sceneCustomLanes[1] = { 45, { 0.75f, 0.0f, 0.0f, 0.0f }, 0 }; // FX Slot 3 Mix
    s.scene.sceneCustomLanes[2] = { 21, { 1.0f, 0.0f, 0.0f, 0.0f }, 0 };  // AMP Attack, logarithmic

    // The base has to show the parameter's 10 percent first; otherwise the later 0.9 would not
    // prove that the morph moved it.
    const float before = readDestinationBaseValue (s, 11);
    EXPECT_NEAR (before, 0.1f, 1e-5f);
    EXPECT_NEAR (readDestinationBaseValue (s, 21), 10.0f, 1e-3f);

    // The morph writes into a copy and reads its base from the untouched record, so the base
    // values remain available next to the morphed ones.
    auto morphed = s;
    orvel::evaluateSceneMorph (morphed, s, 0.0f, 0.0f);
    EXPECT_NEAR (readDestinationBaseValue (morphed, 11), 0.9f, 1e-5f);
    EXPECT_NEAR (readDestinationBaseValue (morphed, 45), 0.75f, 1e-5f);
    // Lane value 1 stands for the top of the row's range. The reading goes from 10 ms to 5000 ms,
    // and the wider tolerance allows for rounding in the logarithmic mapping.
    EXPECT_NEAR (readDestinationBaseValue (morphed, 21), 5000.0f, 0.5f); // the row's maximum, in ms
}

//==============================================================================
TEST (EditorSnapshotsVoice, VoiceTelemetryCarriesTheSceneTargetValues)
{
    // Reuses the record with distinct fields, so a telemetry word filled from the wrong row
    // differs from its expected value.
    auto settings = distinctRecord();
    settings.qualityMode = 0;
    auto voice = std::make_unique<orvel::SynthVoice>();
    // The voice is given its sample rate first, then the settings, and only then the note, so the
    // note starts with the record in place.
    voice->prepare (48000.0);
    voice->applySettings (settings);
    voice->startNote (60, 1.0f, 1, 1);
    for (int n = 0; n < 64; ++n)
    {
        float l = 0.0f, r = 0.0f;
        // The last argument is true for the final one of the 64 samples, and the telemetry is
        // copied right after it.
        voice->renderStereoSample (l, r, n == 63);
    }

    // No scene is active, so the voice plays the record as given.
    const auto telemetry = voice->copyTelemetry();
    // The target values occupy consecutive telemetry words, one per row in row order, starting at
    // word 645. Row 22 is therefore word 667 and row 58 word 703.
    for (int row = 0; row < sceneTargetCount; ++row)
        EXPECT_FLOAT_EQ (telemetry.getFloat (645 + row), readDestinationBaseValue (settings, row)) << row;
    // Fixed numbers from the record, 1.5 s as 1500 ms and slot 16's mix of 0.75, anchor the loop
    // above, which alone would accept the same wrong value on both sides.
    EXPECT_NEAR (telemetry.getFloat (645 + 22), 1500.0f, 1e-3f);
    EXPECT_NEAR (telemetry.getFloat (645 + 58), 0.75f, 1e-5f);
}
} // namespace
