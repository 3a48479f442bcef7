/*
 * Pins the plugin's parameter layout: order, ids, names, ranges, defaults and choice texts. One
 * processor is built for the suite and read through small helpers that turn an id or a host index
 * into a parameter, so the tests share it and a test that moves a value has to put it back.
 * Checkpoint tables hold the expected facts for sampled parameters, while loops compare whole
 * families: FX slots with slot 1, effects with their descriptors, a second instance with the
 * first, and the indexed lookup with the search by id.
 */
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace
{
// One processor for the whole suite: the layout is fixed at construction.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once before the suite's first test. The pointer owns the processor
    // until TearDownTestSuite, and the references the helpers hand out point into it, so they must
    // not outlive the suite.
    static void SetUpTestSuite() { processor = new OrvelAudioProcessor(); }
    static void TearDownTestSuite()
    {
        delete processor;
        processor = nullptr;
    }

    // Gives a reference so a test can use the result without a null check. An unknown id throws,
    // which GoogleTest reports as a failure of the running test with the id in the message; use
    // exists() where absence is a valid answer.
    static juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor->parameterState.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("missing parameter " + id).toStdString());
        return *p;
    }

    static bool exists (const juce::String& id) { return processor->parameterState.getParameter (id) != nullptr; }

    // JUCE keeps defaults normalised to 0..1, while the tables below state real units. The
    // conversion also snaps to the parameter's interval: a default of 3.2258065 with interval
    // 0.001 comes back as about 3.226, so float defaults are compared with a tolerance.
    static float defaultOf (const juce::String& id)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    // The real value at the middle of the normalised travel.
    static float middleOf (const juce::String& id) { return param (id).convertFrom0to1 (0.5f); }

    // Throws for a parameter of another kind, so a row in the wrong table fails with its id. The
    // list belongs to the parameter and is returned without a copy.
    static const juce::StringArray& choicesOf (const juce::String& id)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (id));
        if (choice == nullptr)
            throw std::runtime_error (("not a choice " + id).toStdString());
        return choice->choices;
    }

    // Names the concrete JUCE class. The four are siblings, so at most one cast succeeds and the
    // order of the tests does not matter; another class gives "?" and would be missing from the
    // four counts checked below.
    static juce::String kindOf (juce::AudioProcessorParameter* p)
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr) return "Float";
        if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return "Choice";
        if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr) return "Bool";
        if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr) return "Int";
        return "?";
    }

    // Array's operator[] gives null for an index out of range and dynamic_cast passes null
    // through, so a bad index yields an empty id and a failed comparison rather than a crash.
    static juce::String idAt (int index)
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters()[index]);
        return p != nullptr ? p->paramID : juce::String();
    }

    static inline OrvelAudioProcessor* processor = nullptr;
};

TEST_F (ParameterLayoutTest, HasEveryParameterOnceWithTheFrameAttributes)
{
    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), orvel::parameterCount);

    std::map<juce::String, int> kinds;
    std::set<juce::String> ids;
    juce::StringArray notAutomatable;
    for (auto* p : parameters)
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (withId, nullptr);
        ++kinds[kindOf (p)];
        // insert() reports false for an id already in the set, so a duplicate fails with its name.
        EXPECT_TRUE (ids.insert (withId->paramID).second) << withId->paramID;
        EXPECT_EQ (withId->getVersionHint(), 1) << withId->paramID;
        EXPECT_TRUE (withId->getLabel().isEmpty()) << withId->paramID;
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (withId->isMetaParameter());
        if (! withId->isAutomatable())
            notAutomatable.add (withId->paramID);

        // Defaults lie inside their ranges; choice defaults are valid indices.
        const auto& range = withId->getNormalisableRange();
        const auto defaultValue = withId->convertFrom0to1 (withId->getDefaultValue());
        EXPECT_GE (defaultValue, range.start) << withId->paramID;
        EXPECT_LE (defaultValue, range.end) << withId->paramID;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            // A choice's real value is its index held as a float, so it is rounded before the test
            // for 0 <= index < size.
            EXPECT_TRUE (juce::isPositiveAndBelow (juce::roundToInt (defaultValue), choice->choices.size())) << withId->paramID;
        }
    }

    // The four kinds add up to 4225 + 1746 + 111 + 79 = 6161, one more than index 6160, the
    // highest host index in the checkpoints below. A new parameter must raise exactly one of these
    // counts.
    EXPECT_EQ (kinds["Float"], 4225);
    EXPECT_EQ (kinds["Choice"], 1746);
    EXPECT_EQ (kinds["Bool"], 111);
    EXPECT_EQ (kinds["Int"], 79);
    // StringArray compares element by element, so this fixes the host order of the four flags as
    // well as which ones they are.
    EXPECT_EQ (notAutomatable, juce::StringArray ({ "osc1FmOwnInitialized", "osc2FmOwnInitialized",
                                                    "osc3FmOwnInitialized", "osc4FmOwnInitialized" }));
}

// The first parameter of each build step sits at a fixed host index.
TEST_F (ParameterLayoutTest, FamiliesStartAtTheirHostIndices)
{
    // An entry added or removed moves everything after it, so the first failing row brackets the
    // place: if 11 passes and 17 fails, the change lies between them. New parameters therefore go
    // after index 6160 if the existing indices are to hold.
    const std::pair<int, const char*> checkpoints[] {
        { 0, "wavetablePosition" },       { 11, "osc2WavetablePosition" },  { 17, "subWaveform" },
        { 21, "filterMode" },             { 26, "attackMs" },               { 31, "voiceMode" },
        { 35, "lfo1Wave" },               { 51, "filter2Mode" },            { 59, "syncMode" },
        { 62, "mod1Source" },             { 86, "qualityMode" },            { 87, "filter1Model" },
        { 91, "osc1WarpMode" },           { 98, "fxDistEnabled" },          { 127, "pitchBendRange" },
        { 128, "macro1" },                { 144, "performanceTempoBpm" },   { 352, "osc3WavetablePosition" },
        { 370, "vectorX" },               { 383, "mseg1Mode" },             { 423, "mod1Enabled" },
        { 911, "lfo1Scope" },             { 929, "modMidiCcNumber" },       { 994, "lfo1WaveExtension" },
        { 1034, "ampEnvHoldMs" },         { 1057, "mseg1EnvelopeMode" },    { 1303, "midiInputMode" },
        { 1308, "filter1Mix" },           { 1327, "fxRackMode" },           { 1520, "mod1FxTarget" },
        { 1584, "fxSlot1TypeV2" },        { 1865, "ampEnvLoop" },           { 1876, "homeSceneBank" },
        { 1913, "fxSlot1ReactorTwist" },  { 2033, "fxSlot1VidoziMetal" },   { 3449, "fxSlot9Type" },
        { 5393, "fxSlot1HoldCc" },        { 5428, "mod1FxTargetWide" },     { 5492, "fxSlot1Quality" },
        { 5509, "sceneCustomEnabled" },   { 5600, "noiseExtension" },       { 5613, "mod1SynthTargetCode" },
        { 5677, "osc1Engine" },           { 5722, "filter1StereoEnabled" }, { 5737, "osc1Enabled" },
        { 5747, "mod1SynthTargetWide" },  { 5811, "fxSlot1SpaceP10" },      { 5955, "subFilterRoute" },
        { 5957, "osc1FmOwn" },            { 6081, "fxSlot1ShimmerCascade" }, { 6097, "mod1SynthTargetV2" },
        { 6160, "mod64SynthTargetV2" },
    };
    for (const auto& [index, id] : checkpoints)
        EXPECT_EQ (idAt (index), id) << "index " << index;
}

// Interleavings inside families that a loop in the wrong order would break.
TEST_F (ParameterLayoutTest, FieldsInterleaveAsStored)
{
    // The distances between rows show how the loops nest. seq1Pitch at 160 and seq32Mod at 351
    // span 192 ids, six for each of 32 steps. The order can also differ between slots: slot 1 has
    // SpaceP10 (5811, in the table above) before ShimmerGate (5818), yet slot 2 has ShimmerGate
    // (5820) before SpaceP10 (5822), so a single loop with the same body for each slot would not
    // give this layout.
    const std::pair<int, const char*> checkpoints[] {
        { 2, "randomPhase" },            { 7, "pan" },                      { 10, "oscillatorGain" },
        { 39, "lfo2Wave" },              { 43, "env2AttackMs" },            { 47, "env3AttackMs" },
        { 57, "osc1FilterRoute" },       { 65, "mod2Source" },              { 129, "macro1CC" },
        { 160, "seq1Pitch" },            { 351, "seq32Mod" },               { 358, "osc3WarpMode" },
        { 359, "osc3WarpAmount" },       { 360, "osc3FilterRoute" },        { 388, "mseg1Point1" },
        { 396, "mseg1Curve1" },          { 403, "mseg2Mode" },              { 463, "mod9Source" },
        { 915, "lfo3Wave" },             { 931, "mod2CurveMode" },          { 1069, "mseg1Point9" },
        { 1093, "mseg1Time1" },          { 1125, "mseg1Curve8" },           { 1149, "mseg1SegmentType1" },
        { 1328, "fxSlot1Type" },         { 1333, "fxSlot2Type" },           { 1368, "fxSlot1DistMode" },
        { 1664, "fxSlot1TypeCode" },     { 1728, "fxSlot1CompressorThresholdDb" },
        { 1808, "fxSlot1DelayRouting" }, { 1864, "fxRackParallelMix" },     { 1877, "sceneToneA1" },
        { 1878, "sceneFxA1" },           { 1909, "nebulaAmount" },          { 1969, "mod1FxTargetCode" },
        { 2045, "fxSlot2VidoziMetal" },  { 2129, "fxSlot1SpaceMode" },      { 2138, "fxSlot1SpaceP9" },
        { 2139, "fxSlot1SpaceSync" },    { 2141, "fxSlot1EchoMode" },       { 3448, "fxSlot8LimitV2Division" },
        { 3692, "fxSlot10Type" },        { 5425, "fxSendDb" },              { 5508, "fxLevelMatch" },
        { 5511, "scenePosition0X" },     { 5512, "sceneAnchor00X" },        { 5516, "scenePosition0Y" },
        { 5551, "sceneCustom1Target" },  { 5591, "voiceLimit" },            { 5592, "sceneCustom1Curve" },
        { 5601, "finishEnabled" },       { 5610, "filterStereoSpread" },    { 5693, "fm4Algorithm" },
        { 5729, "sceneLayerDepth0" },    { 5735, "fixedVelocityEnabled" },  { 5818, "fxSlot1ShimmerGate" },
        { 5820, "fxSlot2ShimmerGate" },  { 5822, "fxSlot2SpaceP10" },       { 5959, "osc1Fm4Algorithm" },
        { 5988, "osc2FmOwn" },
    };
    for (const auto& [index, id] : checkpoints)
        EXPECT_EQ (idAt (index), id) << "index " << index;
}

// One expected float parameter. The numbers are in real units, not normalised, and an interval of
// 0 means no snapping, as in the sceneLayerDepth0 row.
struct FloatRow
{
    const char* id;
    const char* name;
    float minimum, maximum, interval, defaultValue;
    // Left empty, the row demands a linear range with a skew of 1. A linear range may still give
    // its midpoint, as the 10 to 60000 row does with 30005.
    std::optional<float> middle; // value at half travel, for skewed ranges
};

TEST_F (ParameterLayoutTest, FloatCheckpoints)
{
    // JUCE maps a proportion p to start + (end - start) * p^(1 / skew), which the written-out
    // middles repeat. With skew 0.35 the 1 to 10000 attack gives 1 + 9999 * 0.138, about 1381, at
    // half travel. Grain size uses 0.25, that is 0.5^(1 / 0.5), giving 73.75. The default of MSEG
    // 1 Time 2 is 100 / 31 = 3.2258, the first of 31 equal steps from 0 to 100.
    const FloatRow rows[] {
        { "wavetablePosition", "OSC1 Wavetable Position", 0, 100, 0.01f, 0, 50.0f },
        { "osc4WavetablePosition", "OSC4 Wavetable Position", 0, 100, 0.01f, 100, {} },
        { "oscillatorGain", "OSC1 Level", -100, 0, 0.01f, -6, {} },
        { "osc2Gain", "OSC2 Level", -100, 0, 0.01f, -100, {} },
        { "fm4Op1Attack", "FM Operator A Attack", 1, 10000, 0.1f, 5, 1.0f + 9999.0f * std::pow (0.5f, 1.0f / 0.35f) },
        { "osc3Fm4Op1Attack", "OSC C FM Operator 1 Attack", 1, 10000, 0.1f, 5, 1.0f + 9999.0f * std::pow (0.5f, 1.0f / 0.35f) },
        { "fm4Op2Ratio", "FM Operator B Ratio", 0.125f, 16, 0.001f, 2, {} },
        { "osc2Fm4Op2Ratio", "OSC B FM Operator 2 Ratio", 0.125f, 16, 0.001f, 2, {} },
        { "fm4Op3Level", "FM Operator C Level", 0, 100, 0.01f, 45, {} },
        { "osc4Fm4Op4Decay", "OSC D FM Operator 4 Decay", 1, 10000, 0.1f, 200, 1.0f + 9999.0f * std::pow (0.5f, 1.0f / 0.35f) },
        { "fm4Index", "FM Operator Index", 0, 100, 0.01f, 35, {} },
        { "osc1Character", "OSC A Character", 0, 100, 0.01f, 35, {} },
        { "nebulaSize", "Vareza Grain Size", 15, 250, 0.1f, 80, 15.0f + 235.0f * 0.25f },
        { "vectorMotionRateHz", "Vector Motion Rate", 0.01f, 20, 0.001f, 0.2f, 0.5f },
        { "vectorSculptAmount", "Vector Sculpt Amount", 0, 100, 0.01f, 60, {} },
        { "filterCutoffHz", "Filter Cutoff", 20, 20000, 0.01f, 18000, 1000.0f },
        { "filter2CutoffHz", "Filter 2 Cutoff", 20, 20000, 0.01f, 18000, 1000.0f },
        { "filter2CutoffSpread", "Filter 2 Cutoff Spread", -24, 24, 0.01f, 0, {} },
        { "mseg1Time1", "MSEG 1 Time 1", 0, 100, 0.001f, 0, {} },
        { "mseg1Time2", "MSEG 1 Time 2", 0, 100, 0.001f, 3.2258065f, {} },
        { "mseg2Time32", "MSEG 2 Time 32", 0, 100, 0.001f, 100, {} },
        { "mseg1Curve7", "MSEG 1 Curve 7", -100, 100, 0.01f, 0, {} },
        { "mseg1Curve8", "MSEG 1 Curve 8", -100, 100, 0.1f, 0, {} },
        { "mseg2Point6", "MSEG 2 Point 6", -100, 100, 0.01f, -80, {} },
        { "mseg1Point2", "MSEG 1 Point 2", -100, 100, 0.01f, 100, {} },
        { "mseg1Point9", "MSEG 1 Point 9", -100, 100, 0.01f, 0, {} },
        { "mseg2DurationMs", "MSEG 2 Duration", 50, 20000, 0.1f, 2000, 2000.0f },
        { "mseg2DurationMs2", "MSEG 2 Extended Duration", 10, 60000, 0.1f, 2000, 30005.0f },
        { "lfo3RateHz", "LFO 3 Rate", 0.01f, 20, 0.001f, 0.18f, 1.0f },
        { "lfo3RateHz2", "LFO 3 Extended Rate", 0.01f, 40, 0.001f, 0.18f, 20.005f },
        { "lfo2PhaseDegrees", "LFO 2 Phase", 0, 360, 0.01f, 90, {} },
        { "env3ReleaseMs", "ENV 3 Release", 0, 10000, 0.1f, 1000, {} },
        { "env4AttackMs", "ENV 4 Attack", 0, 5000, 0.1f, 5, {} },
        { "ampEnvAttackCurve", "AMP ENV Attack Curve", -100, 100, 0.1f, 0, {} },
        { "releaseMs", "Amp Release", 0, 10000, 0.1f, 250, {} },
        { "mod17SmoothingMs", "Mod 17 Smoothing", 0, 200, 0.01f, 0, 30.0f },
        { "mod64Amount", "Mod 64 Amount", -100, 100, 0.01f, 0, {} },
        { "mod3SynthTargetV2", "Mod 3 Synth Target V2", 0, 65535, 1, 0, {} },
        { "mod3SynthTargetCode", "Mod 3 Stereo Filter Target", 0, 3, 1, 0, {} },
        { "mod3FxTargetWide", "Mod 3 FX Target Wide", 0, 497, 1, 0, {} },
        { "mod3FxTargetCode", "Mod 3 FX Target Code", 0, 255, 1, 0, {} },
        { "macro8", "Macro 8", 0, 100, 0.01f, 0, {} },
        { "sceneToneB2", "Tone Scene B Cutoff", 20, 20000, 0.01f, 8000, 20.0f + 19980.0f * std::pow (0.5f, 1.0f / 0.28f) },
        { "sceneToneA1", "Tone Scene A WT Position", 0, 100, 0.01f, 0.15f * 100.0f, {} },
        { "sceneToneC3", "Tone Scene C Sculpt", 0, 100, 0.01f, 0.6f * 100.0f, {} },
        { "sceneFxD4", "FX Scene D Chorus Mix", 0, 100, 0.01f, 55, {} },
        { "sceneAnchor32X", "Scene 3 Anchor 2X", 0, 100, 0.01f, 0, {} },
        { "sceneAnchor31Y", "Scene 3 Anchor 1Y", 0, 100, 0.01f, 100, {} },
        { "sceneLayerDepth0", "Stored Scene Depth 1", 0, 100, 0, 0, {} },
        { "sceneCustom5C", "Custom Scene Lane 5 Corner C", 0, 100, 0.01f, 50, {} },
        { "seq7Gate", "Step 7 Gate", 5, 100, 0.01f, 80, {} },
        { "performanceTempoBpm", "Performance Tempo", 40, 240, 0.01f, 120, {} },
        { "fxDelayLowpassHz", "FX Delay Lowpass", 250, 20000, 0.01f, 8500, 5000.0f },
        { "fxReturnDb", "FX Return", -60, 12, 0.01f, -12, {} },
        { "fxSendDb", "FX Send", -60, 12, 0.01f, 0, {} },
        { "fxSlot3EqMidQ", "FX Slot 3 EQ Mid Q", 0.2f, 8, 0.001f, 0.9f, 0.9f },
        { "fxSlot11CompressorReleaseMs", "FX Slot 11 Compressor Release", 10, 2000, 0.1f, 120, 120.0f },
        { "fxSlot16SpaceP16", "FX Slot 16 Shimmer GATE RELEASE", 1, 4000, 0.1f, 400, {} },
        { "fxSlot3SpaceP10", "FX Slot 3 Shimmer PITCH", -12, 12, 0.01f, 12, {} },
        { "fxSlot4EchoP2", "FX Slot 4 Character Delay FEEDBACK", 0, 94, 0.001f, 35, {} },
        { "fxSlot1CompV2P7", "FX Slot 1 Compressor Extended DETECTOR HP", 20, 2000, 0.001f, 20, {} },
        { "fxSlot9ParamEQP16", "FX Slot 9 4-Band Parametric EQ B4 ON", 0, 1, 1, 1, {} },
        { "fxSlot1LimitV2P3", "FX Slot 1 Lookahead Limiter RELEASE", 10, 2000, 0.001f, 80, {} },
        { "fxSlot5HoldCc", "FX Slot 5 Hold CC", 0, 128, 1, 0, {} },
        { "fxSlot2TypeCode", "FX Slot 2 Type Code", 0, 255, 1, 0, {} },
        { "masterGain", "Master Gain", -100, 6, 0.01f, -12, {} },
        { "fixedVelocityLevel", "Fixed Velocity Level", 0, 127, 1, 100, {} },
        { "finishMonoBass", "Finish Mono Bass", 0, 300, 1, 0, {} },
        { "finishWidth", "Finish Width", 0, 200, 0.01f, 100, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // A missing id throws in param(); another kind gives null, and the ASSERT ends the test
        // with the remaining rows unchecked.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (&param (row.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (128), row.name);
        EXPECT_FLOAT_EQ (p->range.start, row.minimum);
        EXPECT_FLOAT_EQ (p->range.end, row.maximum);
        EXPECT_FLOAT_EQ (p->range.interval, row.interval);
        // The allowed error grows with the default but does not fall below 1e-4: 18000 Hz may be
        // off by 1.8, while 0.2 may be off by 0.0001. That covers both the float round trip and
        // snapping, such as 3.2258065 to 3.226.
        EXPECT_NEAR (defaultOf (row.id), row.defaultValue, 1.0e-4f * juce::jmax (1.0f, std::abs (row.defaultValue)));
        if (row.middle)
        {
            // Ten times looser than the default check: a middle of 1000 Hz may be off by 1 Hz,
            // still far from the 10010 Hz that a linear 20 to 20000 range would give.
            EXPECT_NEAR (middleOf (row.id), *row.middle, 1.0e-3f * juce::jmax (1.0f, *row.middle));
        }
        else
        {
            // Catches a skew added to a range the table calls linear. The default check would miss
            // it, since normalising and converting back with the same skew cancel out.
            EXPECT_FLOAT_EQ (p->range.skew, 1.0f);
        }
    }
}

// One expected choice parameter. Count, default text and last text together catch an entry added,
// removed or moved across the default; the other texts of the list are not compared here.
struct ChoiceRow
{
    const char* id;
    const char* name;
    int count;
    int defaultIndex;
    const char* defaultText;
    const char* lastText;
};

TEST_F (ParameterLayoutTest, ChoiceCheckpoints)
{
    // Index and text differ where a list does not start at zero. The MSEG point count has 31
    // choices, with index 6 reading "8" and index 30 reading "32", two more than the index; loop
    // end has 32 choices, and index 7 reads "8", one more. modMidiCcNumber has 128 entries and no
    // "Off", so index 2 is "CC 2".
    const ChoiceRow rows[] {
        { "filterMode", "Filter Type", 4, 0, "LP", "Bypass" },
        { "filter2Mode", "Filter 2 Type", 4, 3, "Bypass", "Bypass" },
        { "osc1FilterRoute", "OSC1 Filter Route", 4, 0, "Filter 1", "Direct" },
        { "subFilterRoute", "Sub Filter Route", 4, 2, "Both", "Direct" },
        { "noiseFilterRoute", "Noise Filter Route", 4, 2, "Both", "Direct" },
        { "filter2DriveStyle", "Filter 2 Drive Style", 4, 2, "Tanh", "Asymmetric" },
        { "filter1SlopeV2", "Filter 1 Slope", 2, 1, "24 dB/oct", "24 dB/oct" },
        { "filter2VowelB", "Filter 2 Vowel B", 5, 3, "O", "U" },
        { "filterStrictSerial", "Filter Serial Chain", 2, 0, "Legacy Inject", "Strict Chain" },
        { "osc3Engine", "OSC C Engine", 5, 0, "Wavetable", "FM Operators" },
        { "osc2WarpMode", "OSC2 Warp Mode", 6, 0, "Off", "Fold" },
        { "syncMode", "Oscillator Sync", 2, 0, "Off", "OSC1 -> OSC2" },
        { "fm4ModSource", "FM Index Mod Source", 17, 0, "Off", "Velocity" },
        { "osc4Fm4Algorithm", "OSC D FM Algorithm", 6, 0, "Serial D>C>B>A", "Four Carriers" },
        { "noiseExtension", "Noise Texture", 13, 0, "Legacy", "Steam" },
        { "vectorMotionSyncRate", "Vector Motion Sync Rate", 9, 2, "1 Bar", "1/16T" },
        { "lfo2Wave", "LFO 2 Wave", 4, 1, "Triangle", "Square" },
        { "lfo3Wave", "LFO 3 Wave", 4, 0, "Sine", "Square" },
        { "lfo4Scope", "LFO 4 Scope", 2, 1, "Poly", "Poly" },
        { "mseg2Scope", "MSEG 2 Scope", 2, 1, "Poly", "Poly" },
        { "lfo1SyncDivision", "LFO 1 Division", 33, 12, "1/4", "16/1 T" },
        { "lfo1WaveExtension", "LFO 1 Wave Extension", 3, 0, "Legacy", "Sample & Hold" },
        { "lfo1Retrigger", "LFO 1 Retrigger", 2, 1, "Retrig", "Retrig" },
        { "mseg1PointCount", "MSEG 1 Point Count", 31, 6, "8", "32" },
        { "mseg1LoopEnd", "MSEG 1 Loop End", 32, 7, "8", "32" },
        { "mseg2SustainPoint", "MSEG 2 Sustain Point", 32, 4, "5", "32" },
        { "mseg1SyncRate", "MSEG 1 Sync Rate", 9, 2, "1 Bar", "1/16T" },
        { "mseg1SyncExtension", "MSEG 1 Sync Extension", 5, 0, "Legacy", "1/64" },
        { "mseg2SegmentType31", "MSEG 2 Segment 31 Type", 3, 0, "Smooth", "Step" },
        { "ampEnvRetrigger", "AMP ENV Retrigger", 2, 0, "From Zero", "From Current" },
        { "mod1Source", "Mod 1 Source", 34, 0, "None", "MPE Pressure" },
        { "mod64Via", "Mod 64 Via", 34, 0, "None", "MPE Pressure" },
        { "mod9Destination", "Mod 9 Destination", 45, 0, "None", "Filter Balance" },
        { "mod5FxTarget", "Mod 5 FX Target", 25, 0, "None", "FX Slot 8 Mix" },
        { "mod2Polarity", "Mod 2 Polarity", 4, 0, "Native", "Invert" },
        { "mod2CurveMode", "Mod 2 Curve Mode", 2, 0, "Power", "S-Curve" },
        { "modMidiCcNumber", "Modulation MIDI CC", 128, 2, "CC 2", "CC 127" },
        { "macro3CC", "Macro 3 MIDI CC", 129, 0, "Off", "CC 127" },
        { "arpRate", "Arpeggiator Rate", 6, 2, "1/16", "1/16T" },
        { "arpMode", "Arpeggiator Mode", 5, 0, "Up", "Order" },
        { "homeSceneBank", "HOME Scene Bank", 3, 0, "OSC MIX", "FX" },
        { "sceneCustom8Target", "Custom Scene Lane 8 Target", 59, 43, "FX Slot 1 Mix", "FX Slot 16 Mix" },
        { "sceneCustom1Target", "Custom Scene Lane 1 Target", 59, 1, "All OSC Pitch", "FX Slot 16 Mix" },
        { "sceneCustom7Target", "Custom Scene Lane 7 Target", 59, 23, "Vareza Amount", "FX Slot 16 Mix" },
        { "sceneCustom3Curve", "Custom Scene Lane 3 Curve", 5, 0, "Linear", "Stepped" },
        { "sceneOwnXY", "Scene Independent XY", 2, 0, "Linked", "Per Mode" },
        { "fxRackMode", "FX Rack Mode", 2, 0, "Legacy", "Slots" },
        { "fxDistMode", "FX Distortion Mode", 4, 1, "Tanh", "Fold" },
        { "fxSlot9Type", "FX Slot 9 Type", 6, 0, "Empty", "Reverb" },
        { "fxSlot14TypeV2", "FX Slot 14 Type V2", 9, 0, "Use Legacy Type", "Flanger" },
        { "fxSlot2Enabled", "FX Slot 2 On", 2, 1, "On", "On" },
        { "fxSlot12ReactorQuality", "FX Slot 12 Reactor Quality", 2, 1, "HIGH 16 stages", "HIGH 16 stages" },
        { "fxSlot6DelaySyncLeftDivision", "FX Slot 6 Delay Left Division", 13, 10, "1/8 D", "1/4" },
        { "fxSlot6DelaySyncRightDivision", "FX Slot 6 Delay Right Division", 13, 12, "1/4", "1/4" },
        { "fxSlot7ReverbPreDelayDivision", "FX Slot 7 Reverb PreDelay Division", 10, 0, "1/128", "1/16" },
        { "fxSlot3ReverbInputMode", "FX Slot 3 Reverb Input", 2, 0, "Legacy Mono", "Stereo" },
        { "fxSlot1SpaceMode", "FX Slot 1 Space Reverb Mode", 12, 0, "Room", "Distorted" },
        { "fxSlot13SpectralMode", "FX Slot 13 Spectral / Formant Mode", 2, 0, "Spectral Freeze", "Formant Shift" },
        { "fxSlot2EchoSync", "FX Slot 2 Character Delay Clock", 2, 0, "Free", "Host Sync" },
        { "fxSlot2LimitV2Division", "FX Slot 2 Lookahead Limiter Division", 13, 6, "1/16", "1/4" },
        { "fxSlot4ShimmerTails", "FX Slot 4 Shimmer Tails", 2, 1, "On", "On" },
        { "fxSlot10HoldLatch", "FX Slot 10 Hold Behaviour", 2, 0, "Momentary", "Latch" },
        { "fxSlot16Quality", "FX Slot 16 Quality", 2, 0, "ECO", "HIGH" },
        { "fxLevelMatch", "FX Audition Level Match", 2, 0, "Off", "On" },
        { "qualityMode", "Quality", 3, 1, "NORMAL 2x", "HIGH 4x" },
        { "voiceLimit", "Polyphony", 5, 2, "16", "64" },
        { "midiInputChannel", "MIDI Input Channel", 16, 0, "1", "16" },
        { "mpeMemberChannels", "MPE Member Channels", 15, 14, "15", "15" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto& texts = choicesOf (row.id);
        EXPECT_EQ (param (row.id).getName (128), row.name);
        EXPECT_EQ (texts.size(), row.count);
        EXPECT_EQ (juce::roundToInt (defaultOf (row.id)), row.defaultIndex);
        // StringArray returns an empty string for an index out of range, so a list shorter than
        // expected fails here instead of reading past the end.
        EXPECT_EQ (texts[row.defaultIndex], row.defaultText);
        EXPECT_EQ (texts[texts.size() - 1], row.lastText);
    }

    // The macro list has 129 entries, "Off" first and "CC 127" last, so a controller number is the
    // index minus 1. In modMidiCcNumber the two are equal.
    EXPECT_EQ (choicesOf ("macro3CC")[75], "CC 74");
}

TEST_F (ParameterLayoutTest, BoolAndIntCheckpoints)
{
    const std::tuple<const char*, const char*, bool> bools[] {
        { "osc2Enabled", "OSC B Enabled", true },          { "osc2FmOwn", "OSC B FM Own Bank", false },
        { "osc2FmOwnInitialized", "OSC B FM Own Bank Initialized", false },
        { "subEnabled", "Sub Enabled", true },              { "noiseEnabled", "Noise Enabled", true },
        { "soundDnaKeepLow", "Doduv ERE Keep Low", true },  { "filter2StereoEnabled", "Filter 2 Stereo Enabled", true },
        { "filter1SceneCutoffEnabled", "Filter 1 Scene Cutoff Enabled", true },
        { "env3Loop", "ENV 3 Loop", false },                { "mod40Enabled", "Mod 40 On", true },
        { "sceneLayered", "Scene Layers", false },          { "fxSlot11ShimmerCascade", "FX Slot 11 Shimmer Feedback Cascade", false },
        { "fixedVelocityEnabled", "Fixed Velocity Enabled", false },
        { "finishEnabled", "Finish Enabled", false },       { "finishGainMatch", "Finish Gain Match", true },
    };
    for (const auto& [id, name, on] : bools)
    {
        SCOPED_TRACE (id);
        ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (id)), nullptr);
        EXPECT_EQ (param (id).getName (128), name);
        EXPECT_EQ (defaultOf (id) > 0.5f, on);
    }
    // The Initialized flag is closed to automation while the osc2FmOwn switch stays open to it.
    // Checking the pair shows that the attribute was not applied to both.
    EXPECT_FALSE (param ("osc2FmOwnInitialized").isAutomatable());
    EXPECT_TRUE (param ("osc2FmOwn").isAutomatable());

    const std::tuple<const char*, const char*, int, int, int> ints[] {
        { "unisonVoices", "Unison Voices", 1, 8, 1 },       { "osc3CoarseSemitones", "OSC3 Coarse", -24, 24, 0 },
        { "coarseSemitones", "OSC1 Coarse", -24, 24, 0 },   { "arpOctaves", "Arpeggiator Octaves", 1, 4, 1 },
        { "chordInterval3", "Chord Interval 3", -24, 24, 7 }, { "chordInterval4", "Chord Interval 4", -24, 24, 12 },
        { "seqLength", "Step Sequencer Length", 1, 32, 16 }, { "seq32Ratchet", "Step 32 Ratchet", 1, 4, 1 },
        { "pitchBendRange", "Pitch Bend Range", 1, 48, 2 },  { "mpeMemberBendRange", "MPE Member Bend Range", 0, 96, 48 },
        { "mpeMasterBendRange", "MPE Master Bend Range", 0, 24, 2 },
    };
    for (const auto& [id, name, minimum, maximum, defaultValue] : ints)
    {
        SCOPED_TRACE (id);
        auto* p = dynamic_cast<juce::AudioParameterInt*> (&param (id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (128), name);
        EXPECT_EQ (p->getRange().getStart(), minimum);
        // getRange() puts the parameter's largest legal value in the end, so this maximum is
        // included, unlike the usual exclusive end of an integer juce::Range.
        EXPECT_EQ (p->getRange().getEnd(), maximum);
        EXPECT_EQ (juce::roundToInt (defaultOf (id)), defaultValue);
    }
}

// Every FX slot has the same 256 parameters as slot 1, named alike but for the number.
TEST_F (ParameterLayoutTest, EveryFxSlotMatchesSlotOne)
{
    juce::Array<juce::RangedAudioParameter*> slotOne;
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // "fxSlot1" is also the start of fxSlot10 to fxSlot16. It is 7 characters long, so
        // character 7 is the one after it: "Q" in fxSlot1Quality, which is kept, and "6" in
        // fxSlot16Quality, which is skipped.
        if (ranged->paramID.startsWith ("fxSlot1") && ! juce::CharacterFunctions::isDigit (ranged->paramID[7]))
            slotOne.add (ranged);
    }
    // Without this an empty or short list would let the loops below pass with little compared.
    ASSERT_EQ (slotOne.size(), 256);

    for (int s = 2; s <= orvel::fxSlotCount; ++s)
    {
        for (auto* one : slotOne)
        {
            // substring (7) drops "fxSlot1" and keeps the rest, so fxSlot1Quality becomes
            // fxSlot2Quality for s = 2.
            const auto id = "fxSlot" + juce::String (s) + one->paramID.substring (7);
            SCOPED_TRACE (id);
            auto* other = processor->parameterState.getParameter (id);
            ASSERT_NE (other, nullptr);
            // The search text ends in a space, so just the slot number changes: "FX Slot 1 EQ Mid
            // Q" becomes "FX Slot 3 EQ Mid Q" for s = 3, and other digits in the name stay as they
            // are.
            EXPECT_EQ (other->getName (128), one->getName (128).replace ("FX Slot 1 ", "FX Slot " + juce::String (s) + " "));
            EXPECT_EQ (kindOf (other), kindOf (one));
            const auto& a = one->getNormalisableRange();
            const auto& b = other->getNormalisableRange();
            EXPECT_EQ (a.start, b.start);
            EXPECT_EQ (a.end, b.end);
            EXPECT_EQ (a.interval, b.interval);
            EXPECT_EQ (a.skew, b.skew);
            // Both defaults are normalised here, so the tolerance is a fraction of full travel: on
            // a linear 1 to 4000 range it is about 0.004.
            EXPECT_NEAR (one->getDefaultValue(), other->getDefaultValue(), 1.0e-6f);
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (one))
            {
                EXPECT_EQ (choice->choices, dynamic_cast<juce::AudioParameterChoice*> (other)->choices);
            }
        }
    }

    // These four mark the edges: the LimitV2 family ends at P3, and the slots end at 16.
    EXPECT_TRUE (exists ("fxSlot16SpaceP16"));
    EXPECT_TRUE (exists ("fxSlot1LimitV2P3"));
    EXPECT_FALSE (exists ("fxSlot1LimitV2P4"));
    EXPECT_FALSE (exists ("fxSlot17Type"));
}

// The extended-effect families follow their descriptors.
TEST_F (ParameterLayoutTest, ExtendedEffectParametersFollowTheirDescriptors)
{
    for (const auto& d : orvel::extendedFxDescriptors)
    {
        // Slot 7 stands for the others, since the previous test ties each slot's names, ranges and
        // texts to slot 1.
        const auto prefix = juce::String ("fxSlot7") + d.idPrefix;
        SCOPED_TRACE (prefix);
        const auto& modes = choicesOf (prefix + "Mode");
        ASSERT_EQ (modes.size(), d.modeCount);
        for (int m = 0; m < d.modeCount; ++m)
            EXPECT_EQ (modes[m], d.modeNames[(size_t) m]);
        for (int p = 1; p <= d.parameterCount; ++p)
        {
            // Ids count from 1 and the descriptor array from 0, so P1 reads parameters[0].
            const auto& info = d.parameters[(size_t) p - 1];
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (&param (prefix + "P" + juce::String (p)));
            ASSERT_NE (f, nullptr);
            EXPECT_EQ (f->range.start, info.minimum);
            EXPECT_EQ (f->range.end, info.maximum);
            EXPECT_EQ (f->range.interval, info.interval);
            // The tolerance is a share of the range, because the default passes through a
            // normalised float: a 0 to 94 range allows 0.00094, a 1 to 4000 range about 0.04.
            EXPECT_NEAR (defaultOf (prefix + "P" + juce::String (p)), info.defaultValue, 1.0e-5f * (info.maximum - info.minimum));
        }
        // The id just past the last one must be absent, so a descriptor that lists fewer
        // parameters than the layout builds is caught.
        EXPECT_FALSE (exists (prefix + "P" + juce::String (d.parameterCount + 1)));
        EXPECT_EQ (choicesOf (prefix + "Division"), orvel::shortTempoDivisionChoices());
    }
}
} // namespace

// Every instance after the first makes its parameters from what the first one
// worked out: the same kinds, ids, names, defaults, texts and mappings, and
// values of its own (moving one instance's parameters leaves another's alone).
TEST_F (ParameterLayoutTest, LaterLayoutsMatchTheFirstAndShareNoValues)
{
    // Built while the suite's processor is still alive, so both sets of parameters exist at once
    // and shared value storage would show.
    OrvelAudioProcessor later;
    const auto& first = processor->getParameters();
    const auto& second = later.getParameters();
    ASSERT_EQ (first.size(), second.size());

    for (int i = 0; i < first.size(); ++i)
    {
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (first[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*> (second[i]);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        SCOPED_TRACE (a->paramID);
        // Kind and id are asserted, since the comparisons after them mean nothing between
        // different parameters.
        ASSERT_EQ (kindOf (a), kindOf (b));
        ASSERT_EQ (a->paramID, b->paramID);
        EXPECT_EQ (a->getName (128), b->getName (128));
        // Exact equality, with no tolerance: the later instance has to reuse the very same
        // default, not one that is merely close.
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
        EXPECT_EQ (a->isAutomatable(), b->isAutomatable());
        EXPECT_EQ (a->getNumSteps(), b->getNumSteps());
        // The two ends fix the range and the three inner points fix the curve, so a lost skew
        // shows up here although it is not compared directly.
        for (const auto proportion : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
        {
            EXPECT_EQ (a->convertFrom0to1 (proportion), b->convertFrom0to1 (proportion));
            EXPECT_EQ (a->getText (proportion, 64), b->getText (proportion, 64));
        }
    }

    // The suite's processor moves; the later instance keeps its own values.
    const auto* position = later.parameterState.getRawParameterValue ("wavetablePosition");
    const auto before = position->load();
    // 0.9 is normalised: on this 0 to 100 range it means 90, well away from the default of 0, so a
    // value shared between the instances could not go unnoticed.
    param ("wavetablePosition").setValueNotifyingHost (0.9f);
    EXPECT_EQ (position->load(), before);
    // Puts the suite's processor back, because the other tests use it too and the order they run
    // in can change.
    param ("wavetablePosition").setValueNotifyingHost (param ("wavetablePosition").getDefaultValue());
}

// The indexed lookup the engine's value pointers are built with finds exactly
// what a search of the parameter state by id finds, for every id the engine
// asks for (ids the layout lacks included) and for every parameter.
TEST_F (ParameterLayoutTest, IndexedLookupFindsWhatTheSearchByIdFinds)
{
    auto& state = processor->parameterState;
    const auto& parameters = processor->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto id = idAt (i);
        ASSERT_EQ (orvel::parameterLayoutIndex (id), i) << id;
        // Compares the pointers, not the numbers behind them: both routes must lead to the same
        // value object, which equal numbers would not prove.
        ASSERT_EQ (state.getRawParameterValue (i, id), state.getRawParameterValue (id)) << id;
    }
    // -1 is the answer for an id the layout lacks. The two-argument lookup accepts it, so the two
    // calls can be chained without a check, as the callback below does.
    EXPECT_EQ (orvel::parameterLayoutIndex ("noSuchParameter"), -1);
    EXPECT_EQ (orvel::parameterLayoutIndex (""), -1);
    // A wrong index falls back to the search.
    EXPECT_EQ (state.getRawParameterValue (0, "masterGain"), state.getRawParameterValue ("masterGain"));
    // -1 and size() lie just outside the valid indices at either end. There the id decides: a
    // known one is still found, and an unknown one gives null.
    EXPECT_EQ (state.getRawParameterValue (-1, "masterGain"), state.getRawParameterValue ("masterGain"));
    EXPECT_EQ (state.getRawParameterValue (parameters.size(), "noSuchParameter"), nullptr);

    int asked = 0, missing = 0;
    // The constructor calls this back for the ids the engine wants, so building the object is the
    // test itself. Each id is looked up both ways, and the pointer found, null included, is handed
    // on to the engine's structure.
    const orvel::EngineParameterPointers indexed ([&] (const juce::String& id) -> orvel::ParameterValue {
        ++asked;
        const auto* searched = state.getRawParameterValue (id);
        missing += searched == nullptr ? 1 : 0;
        const auto* found = state.getRawParameterValue (orvel::parameterLayoutIndex (id), id);
        EXPECT_EQ (found, searched) << id;
        return found;
    });
    // Guards against an empty check: the callback must have run more than a thousand times, and at
    // least one of its searches must have found a parameter.
    EXPECT_GT (asked, 1000);
    EXPECT_LT (missing, asked);
}
