#include "StateTestSupport.h"
#include "processor/MessageThreadPause.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace fxtest;
using namespace statetest;

// Every parameter, macro, rack, pattern, setting and mapping away from its default.
void makeEverythingNonDefault (OrvelAudioProcessor& p)
{
    juce::Random random (20240611);
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    p.setMacroName (2, "Growl");
    p.setMacroColour (2, 5);
    p.setModRouteMacroRange (7, -0.5f, 0.75f, true);
    p.storeSequencerBank (3);
    p.setFxRoutingTopology (1);
    p.setFxSlotBranch (4, 2);
    p.reorderFxChain (6, 0);
    p.setUiSkin (5);
    p.setUiVisualQuality (3);
    p.setVectorAtmosphere (5);
    p.setLockFlag ("lockFx", true);
    p.setLockFlag ("preserveFxTails", true);
    p.setPolyphonyOverride (32);
    p.setRenderQualityOverride (2);
    p.setEngineQualityOverride (1);

    orvel::HardwareXYMapping mapping;
    mapping.enabled = true;
    mapping.autoDepth = false;
    mapping.x = { 2, 5, 3, 0.1f, 0.9f, true };
    mapping.y = { 3, 0, 0, 0.2f, 0.7f, false };
    p.setHardwareXYMapping (mapping, false);

    juce::ValueTree scenes ("SceneMetadata");
    juce::ValueTree scene ("Scene");
    scene.setProperty ("name", "Dawn \"quoted\" <&>", nullptr);
    scene.appendChild (juce::ValueTree ("Lane").setProperty ("depth", 0.3125, nullptr), nullptr);
    scenes.appendChild (scene, nullptr);
    p.parameterState.state.appendChild (scenes, nullptr);

    juce::ValueTree identity ("PresetIdentity");
    identity.setProperty ("schema", 1, nullptr).setProperty ("name", "Tidal Lights", nullptr).setProperty ("source", 1, nullptr);
    p.parameterState.state.appendChild (identity, nullptr);
}

TEST (HostState, RestoreInAFreshInstanceIsBitExactInEveryParameterAndChild)
{
    OrvelAudioProcessor a;
    makeEverythingNonDefault (a);
    const auto saved = saveState (a);

    OrvelAudioProcessor b;
    restoreState (b, saved);

    const auto& parametersA = a.getParameters();
    const auto& parametersB = b.getParameters();
    ASSERT_EQ (parametersA.size(), parametersB.size());
    int differences = 0;
    for (int i = 0; i < parametersA.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parametersA[i])->paramID;
        const auto rawA = a.parameterState.getRawParameterValue (id)->load();
        const auto rawB = b.parameterState.getRawParameterValue (id)->load();
        // A switch keeps only on or off: the in-between normalised value a host may set is not a value of its own.
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (parametersA[i]) != nullptr;
        const bool sameNormalised = isSwitch || bitsOf (parametersA[i]->getValue()) == bitsOf (parametersB[i]->getValue());
        if (! sameNormalised || bitsOf (rawA) != bitsOf (rawB))
            if (++differences < 10)
                ADD_FAILURE() << id << " " << juce::String (rawA, 9) << " became " << juce::String (rawB, 9) << " normalised "
                              << juce::String (parametersA[i]->getValue(), 9) << " " << juce::String (parametersB[i]->getValue(), 9);
    }
    EXPECT_EQ (differences, 0);

    // Every child beside the parameters is the same.
    for (const auto& child : a.parameterState.copyState())
    {
        if (! child.hasType ("PARAM"))
        {
            EXPECT_TRUE (b.parameterState.state.getChildWithName (child.getType()).isEquivalentTo (child)) << child.getType().toString();
        }
    }
    // Saved again, the state is the same block, byte for byte.
    EXPECT_TRUE (saveState (b) == saved);

    // The runtime copies follow the restored tree.
    const auto range = b.getModRouteMacroRange (7);
    EXPECT_TRUE (range.enabled);
    EXPECT_EQ (range.minimum, -0.5f);
    EXPECT_EQ (range.maximum, 0.75f);
    EXPECT_EQ (b.getMacroName (2), "Growl");
    EXPECT_EQ (chainOrder (b), chainOrder (a));
    EXPECT_EQ (branches (b), branches (a));
    EXPECT_EQ (b.getFxRoutingTopology(), 1);
    EXPECT_EQ (b.polyphonyOverride.load(), 32);
    EXPECT_EQ (b.renderQualityOverride.load(), 2);
    EXPECT_EQ (b.getEngineQualityOverride(), 1);
    EXPECT_TRUE (b.preserveFxTailsFlag.load());
    EXPECT_TRUE (b.hasSequencerBank (3));
    EXPECT_EQ (b.hardwareXY.axes[0].load(), a.hardwareXY.axes[0].load());
    EXPECT_EQ (b.hardwareXY.axes[1].load(), a.hardwareXY.axes[1].load());
    EXPECT_TRUE (b.hardwareXY.enabled.load());
    EXPECT_FALSE (b.hardwareXY.autoDepth.load());
    EXPECT_EQ (b.presetManager->getCurrentIdentity().name, "Tidal Lights");
    EXPECT_FALSE (b.undoManager.canUndo());
    EXPECT_FALSE (b.parameterState.state.getChildWithName ("HardwareXY").isValid());
}

// Every parameter reads back exactly the value the state holds: its real value,
// and for switches and choices the exact normalised step of that value.
int countParametersNotAsSaved (OrvelAudioProcessor& p, const juce::MemoryBlock& saved)
{
    int differences = 0;
    for (const auto& child : treeFromBlock (saved))
    {
        auto* parameter = p.parameterState.getParameter (child.getProperty ("id").toString());
        if (! child.hasType ("PARAM") || parameter == nullptr)
            continue;
        const auto wanted = (float) (double) child.getProperty ("value");
        const bool discrete = parameter->isDiscrete() || parameter->isBoolean();
        const auto real = p.parameterState.getRawParameterValue (parameter->paramID)->load();
        const auto own = dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr
                             ? dynamic_cast<juce::AudioParameterFloat*> (parameter)->get()
                             : real;
        // The value the engine reads follows from the parameter's normalised value, as on any change.
        const bool exact = bitsOf (own) == bitsOf (wanted)
                        && bitsOf (real) == bitsOf (parameter->convertFrom0to1 (parameter->getValue()))
                        && (! discrete || bitsOf (parameter->getValue()) == bitsOf (parameter->convertTo0to1 (wanted)));
        if (! exact && ++differences < 10)
            ADD_FAILURE() << parameter->paramID << " saved " << juce::String (wanted, 12) << " reads " << juce::String (own, 12)
                          << " engine " << juce::String (real, 12) << " normalised " << juce::String (parameter->getValue(), 10);
    }
    return differences;
}

// Restoring into the instance that saved, after a host moved every parameter
// to values between their steps: every value comes back exactly, and saving
// again gives the very same bytes. A fresh instance's state, all defaults,
// is held to the same: a default that no normalised value gives back (3.0 on
// a skewed ratio range) would come back a float step off.
TEST (HostState, ARestoreIntoTheSavingInstanceUndoesEveryLaterChangeExactly)
{
    for (const bool fresh : { false, true })
    {
        SCOPED_TRACE (fresh ? "fresh instance" : "every parameter changed");
        OrvelAudioProcessor p;
        if (! fresh)
            makeEverythingNonDefault (p);
        const auto saved = saveState (p);

        juce::Random random (77);
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        restoreState (p, saved);

        EXPECT_EQ (countParametersNotAsSaved (p, saved), 0);
        const auto savedAgain = saveState (p);
        EXPECT_EQ (savedAgain.getSize(), saved.getSize());
        EXPECT_TRUE (savedAgain == saved);

        // Restoring the same state twice changes nothing either.
        restoreState (p, saved);
        EXPECT_TRUE (saveState (p) == saved);
    }
}

juce::ValueTree withoutParameters (juce::ValueTree tree, const std::function<bool (const juce::String&)>& drop)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType ("PARAM") && drop (tree.getChild (i).getProperty ("id").toString()))
            tree.removeChild (i, nullptr);
    return tree;
}

// Older versions saved fewer parameters. Named families come back at their
// defaults (fxRackMode at "Legacy"). A parameter that no rule names is left to
// the framework's parameter state, which also returns it to its default: a
// restore never keeps a value of the sound the instance played before.
TEST (HostState, ParametersAnOlderStateLacksAreFilledByTheRules)
{
    OrvelAudioProcessor source;
    const auto full = treeFromBlock (saveState (source));

    const auto older = withoutParameters (full, [] (const juce::String& id) {
        return id == "fxRackMode" || id == "osc2Gain" || id == "filterCutoffHz" || id == "lfo1RateHz"
            || id == "finishBody" || (id.startsWith ("fxSlot") && id.substring (6).getIntValue() >= 9);
    });

    OrvelAudioProcessor p;
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "fxSlot12Mix", 33.0f }, { "fxSlot9SpaceP3", 1200.0f }, { "osc2Gain", -20.0f },
             { "filterCutoffHz", 555.0f }, { "lfo1RateHz", 7.0f }, { "finishBody", 40.0f } })
        p.setParameterValue (id, value);

    restoreState (p, blockFromTree (older));

    auto defaultOf = [&p] (const juce::String& id) {
        auto* parameter = p.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };
    EXPECT_EQ (valueOf (p, "fxRackMode"), 0.0f);
    for (const auto* id : { "fxSlot12Mix", "fxSlot9SpaceP3", "osc2Gain", "finishBody", "fxSlot16TypeCode" })
        EXPECT_EQ (valueOf (p, id), defaultOf (id)) << id;
    EXPECT_EQ (valueOf (p, "filterCutoffHz"), defaultOf ("filterCutoffHz"));
    EXPECT_EQ (valueOf (p, "lfo1RateHz"), defaultOf ("lfo1RateHz"));
    EXPECT_EQ (p.parameterState.getRawParameterValue ("filterCutoffHz")->load(), defaultOf ("filterCutoffHz"));

    // A complete state gets no PARAM child added.
    OrvelAudioProcessor q;
    restoreState (q, blockFromTree (full));
    int parameterChildren = 0;
    for (const auto& child : q.parameterState.state)
        parameterChildren += child.hasType ("PARAM") ? 1 : 0;
    EXPECT_EQ (parameterChildren, orvel::parameterCount);
}

// Something that a restore changes and a refusal must keep.
struct LiveInstance
{
    OrvelAudioProcessor p;
    std::vector<float> values;
    juce::ValueTree tree;

    LiveInstance()
    {
        p.setParameterValue ("filterCutoffHz", 640.0f);
        p.setMacroName (0, "Kept");
        flush (p);
        p.undoManager.beginNewTransaction ("Edit");
        p.setParameterValue ("masterGain", -3.0f);
        flush (p);
        p.keyboardLatch.setEnabled (true);
        p.keyboardLatch.toggleNote (1, 60, 0.8f);
        p.monoListening = true;
        p.fxHoldStates[2] = 29;
        values = allValues (p);
        tree = p.parameterState.copyState();
    }

    void expectUnchanged (const juce::String& label)
    {
        EXPECT_EQ (allValues (p), values) << label;
        EXPECT_TRUE (p.parameterState.copyState().isEquivalentTo (tree)) << label;
        EXPECT_TRUE (p.undoManager.canUndo()) << label;
        EXPECT_TRUE (p.keyboardLatch.isEnabled()) << label;
        EXPECT_EQ (p.keyboardLatch.latchedCount(), 1) << label;
        EXPECT_TRUE (p.monoListening.load()) << label;
        EXPECT_EQ (p.fxHoldStates[2].load(), 29) << label;
    }
};

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

TEST (HostState, UnreadableBlocksAreRefusedAndForeignRootsIgnoredWithoutAnyChange)
{
    const auto deep = juce::String::repeatedString ("<OrvelState>", 200000);
    juce::String wideButShallow = "<OrvelState>";
    for (int i = 0; i < 40; ++i)
        wideButShallow << "<A>";
    juce::String manyNames = "<OrvelState";
    for (int i = 0; i < 20000; ++i)
        manyNames << " n" << i << "=\"\"";
    manyNames << "/>";

    auto withLength = [] (juce::MemoryBlock block, int length) {
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };
    const auto good = [] {
        OrvelAudioProcessor other;
        return saveState (other);
    }();
    const auto truncated = [&good] {
        juce::MemoryBlock block (good.getData(), good.getSize() / 2);
        return block;
    }();
    auto wrongMagic = blockFromText ("<OrvelState/>");
    static_cast<unsigned char*> (wrongMagic.getData())[0] ^= 0x01;
    juce::MemoryBlock invalidUtf8 = blockFromText ("<OrvelState name=\"x\"/>");
    static_cast<unsigned char*> (invalidUtf8.getData())[20] = 0xff;

    const struct
    {
        const char* label;
        juce::MemoryBlock block;
        bool logsRejection;
    } cases[] {
        { "empty", {}, true },
        { "eight bytes", bytes ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 }), true },
        { "wrong magic", wrongMagic, true },
        { "zero length", withLength (blockFromText ("<OrvelState/>"), 0), true },
        { "negative length", withLength (blockFromText ("<OrvelState/>"), -5), true },
        { "truncated text", truncated, true },
        { "not XML", blockFromText ("this is not a state"), true },
        { "cut inside the root tag", blockFromText ("<OrvelState stateVersion=\"3\""), true },
        { "invalid UTF-8", invalidUtf8, true },
        { "deep nesting", blockFromText (deep), true },
        { "nesting beyond the limit", blockFromText (wideButShallow), true },
        { "too many attribute names", blockFromText (manyNames), true },
        { "instruction inside an element", blockFromText ("<OrvelState><?x?>b</OrvelState>"), true },
        { "entity expansion", blockFromText ("<!DOCTYPE s [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><OrvelState v=\"&b;\"/>"), true },
        { "foreign root", blockFromText ("<OrvelPreset><PARAM id=\"masterGain\" value=\"-40\"/></OrvelPreset>"), false },
        { "another plug-in's state", blockFromText ("<PluginState gain=\"2\"/>"), false },
    };

    for (const auto& c : cases)
    {
        LiveInstance live;
        const auto rejectedBefore = loggedEventCount (live.p, "state_rejected");
        const auto loadedBefore = loggedEventCount (live.p, "state_loaded");
        restoreState (live.p, c.block);
        live.expectUnchanged (c.label);
        EXPECT_EQ (loggedEventCount (live.p, "state_rejected"), rejectedBefore + (c.logsRejection ? 1 : 0)) << c.label;
        EXPECT_EQ (loggedEventCount (live.p, "state_loaded"), loadedBefore) << c.label;
    }
}

// Damaged content inside a readable state is repaired, not refused.
TEST (HostState, DamagedValuesInsideAReadableStateAreRepaired)
{
    OrvelAudioProcessor source;
    auto tree = treeFromBlock (saveState (source));
    auto param = [&tree] (const char* id) { return tree.getChildWithProperty ("id", id); };
    param ("filterCutoffHz").setProperty ("value", "nan", nullptr);
    param ("masterGain").setProperty ("value", "loud", nullptr);
    param ("lfo1RateHz").setProperty ("value", "1e999", nullptr);
    param ("filter2CutoffHz").removeProperty ("value", nullptr);
    // Two entries for one id: the last one wins, as the framework reads it, and only one stays.
    auto duplicate = param ("osc2Gain").createCopy();
    param ("osc2Gain").setProperty ("value", -30.0, nullptr);
    duplicate.setProperty ("value", -12.0, nullptr);
    tree.appendChild (duplicate, nullptr);
    tree.setProperty ("polyphonyOverride", 12, nullptr);
    tree.setProperty ("renderQualityOverride", 3, nullptr);
    tree.setProperty ("engineQualityOverride", "1e300", nullptr);
    tree.setProperty ("oscBWavetableId", "user:../../nowhere.wav", nullptr);
    auto macros = tree.getChildWithName ("Macro2State");
    macros.setProperty ("route3Enabled", true, nullptr).setProperty ("route3Min", "nan", nullptr).setProperty ("route3Max", 40.0, nullptr);
    tree.getChildWithName ("FxRackState").setProperty ("position1", 99, nullptr).setProperty ("routingMode", "many", nullptr);
    // Children of another type that carry a parameter's id, ahead of its
    // entry: the framework finds a parameter's child by the id alone and would
    // parse their values itself (its parser overflows on a ten-digit exponent).
    const auto delayRight = valueOf (source, "fxDelayTimeRightMs");
    tree.addChild (juce::ValueTree ("PASAM").setProperty ("id", "fxDelayTimeRightMs", nullptr).setProperty ("value", "1.9e-3333333333333", nullptr), 0, nullptr);
    tree.addChild (juce::ValueTree ("PARAMS").setProperty ("id", "osc3Gain", nullptr).setProperty ("value", "12e99999999999", nullptr), 0, nullptr);

    OrvelAudioProcessor p;
    restoreState (p, blockFromTree (tree));

    auto defaultOf = [&p] (const juce::String& id) {
        auto* parameter = p.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };
    for (const auto* id : { "filterCutoffHz", "masterGain", "lfo1RateHz", "filter2CutoffHz" })
        EXPECT_EQ (valueOf (p, id), defaultOf (id)) << id;
    EXPECT_EQ (valueOf (p, "osc2Gain"), -12.0f);
    int osc2GainChildren = 0;
    for (const auto& child : p.parameterState.state)
        osc2GainChildren += child.getProperty ("id").toString() == "osc2Gain" ? 1 : 0;
    EXPECT_EQ (osc2GainChildren, 1);

    for (auto* parameter : p.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
    EXPECT_EQ (p.polyphonyOverride.load(), -1);
    EXPECT_EQ (p.renderQualityOverride.load(), -1);
    EXPECT_EQ (p.getEngineQualityOverride(), -1);
    EXPECT_EQ (p.getOscillatorWavetableId (1), "factory:core");
    EXPECT_EQ (p.parameterState.state.getProperty ("oscBWavetableId").toString(), "factory:core");
    const auto range = p.getModRouteMacroRange (2);
    EXPECT_TRUE (range.enabled);
    EXPECT_EQ (range.minimum, 0.0f);
    EXPECT_EQ (range.maximum, 1.0f);
    EXPECT_EQ (p.getFxChainSlotAt (0), 0);
    EXPECT_EQ (p.getFxRoutingTopology(), 0);

    // The foreign children hold numbers now, and the parameters their own entries' values.
    int foreign = 0;
    for (const auto& child : p.parameterState.state)
        if (child.hasType ("PASAM") || child.hasType ("PARAMS"))
        {
            ++foreign;
            EXPECT_TRUE (child.getProperty ("value").isDouble()) << child.getType().toString();
            EXPECT_TRUE (std::isfinite ((double) child.getProperty ("value")));
        }
    EXPECT_EQ (foreign, 2);
    EXPECT_EQ (valueOf (p, "fxDelayTimeRightMs"), delayRight);
    EXPECT_EQ (valueOf (p, "osc3Gain"), valueOf (source, "osc3Gain"));
}

// A value no parameter setting gives (from an older build with other steps or
// limits, or edited by hand) comes back as the nearest value the parameter can
// hold: the engine and the host only ever see values of the parameter's range.
// From then on the state is exact: saved and restored again, it gives the same bytes.
TEST (HostState, AValueThatNoSettingGivesComesBackAsTheNearestReachableOne)
{
    OrvelAudioProcessor source;
    auto tree = treeFromBlock (saveState (source));

    juce::AudioParameterFloat* stepped = nullptr;
    for (auto* parameter : source.getParameters())
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (parameter); f != nullptr && stepped == nullptr)
            if (const auto& r = f->range; r.interval > 0.0f && r.end - r.start > 2.0f * r.interval)
                stepped = f;
    ASSERT_NE (stepped, nullptr);
    const auto& range = stepped->range;
    const auto lowStep = range.start + range.interval;
    auto* cutoff = dynamic_cast<juce::AudioParameterFloat*> (source.parameterState.getParameter ("filterCutoffHz"));
    ASSERT_NE (cutoff, nullptr);

    const struct
    {
        juce::String id;
        double saved;
        float expected;
    } cases[] {
        { stepped->paramID, lowStep + 0.3 * range.interval, lowStep },
        { stepped->paramID, lowStep + 0.7 * range.interval, lowStep + range.interval },
        { cutoff->paramID, (double) cutoff->range.end * 4.0, cutoff->range.end },
        { cutoff->paramID, (double) cutoff->range.start - 1.0, cutoff->range.start },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + " saved as " + juce::String (c.saved));
        auto edited = tree.createCopy();
        edited.getChildWithProperty ("id", c.id).setProperty ("value", c.saved, nullptr);

        OrvelAudioProcessor p;
        restoreState (p, blockFromTree (edited));
        EXPECT_FLOAT_EQ (valueOf (p, c.id), c.expected);

        const auto first = saveState (p);
        restoreState (p, first);
        EXPECT_TRUE (saveState (p) == first);
    }
}

// Crafted children inside a readable state: every one is limited or passed
// over, and nothing that is not a finite, in-range value reaches the sound.
TEST (HostState, HostileChildrenInsideAReadableStateAreLimited)
{
    OrvelAudioProcessor source;
    source.storeSequencerBank (1);
    auto tree = treeFromBlock (saveState (source));
    tree.getChildWithProperty ("id", "filterCutoffHz").setProperty ("value", 1.0e30, nullptr);
    tree.getChildWithProperty ("id", "masterGain").setProperty ("value", -1.0e30, nullptr);
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", juce::String::repeatedString ("x", 100000), nullptr).setProperty ("value", 1.0, nullptr), nullptr);
    tree.getChildWithName ("Macro2State")
        .setProperty ("name1", juce::String::repeatedString ("Long name ", 1000), nullptr)
        .setProperty ("colour2", 1.0e300, nullptr)
        .setProperty ("route5Min", "-inf", nullptr)
        .setProperty ("route5Max", 1.0e300, nullptr);
    tree.getChildWithName ("FxRackState").setProperty ("topologySchema", 1, nullptr).setProperty ("routingMode", 99, nullptr).setProperty ("slot3Branch", -4, nullptr);
    auto bank = tree.getChildWithName ("PatternBanks").getChild (0);
    bank.setProperty ("seq1Pitch", "nan", nullptr).setProperty ("seq2Pitch", 1.0e300, nullptr).setProperty ("seqLength", -5.0, nullptr);
    auto hardware = OrvelAudioProcessor().createHardwareXYTree();
    hardware.setProperty ("enabled", true, nullptr);
    hardware.getChild (0).setProperty ("source", 77, nullptr).setProperty ("minimum", "nan", nullptr);
    hardware.getChild (1).setProperty ("source", 2, nullptr).setProperty ("controller", 1000, nullptr).setProperty ("channel", -9, nullptr);
    tree.appendChild (hardware, nullptr);

    OrvelAudioProcessor p;
    restoreState (p, blockFromTree (tree));
    auto* cutoff = p.parameterState.getParameter ("filterCutoffHz");
    EXPECT_EQ (cutoff->getValue(), 1.0f);
    EXPECT_EQ (p.parameterState.getParameter ("masterGain")->getValue(), 0.0f);
    EXPECT_EQ (p.getMacroName (0).length(), 24);
    EXPECT_EQ (p.getMacroColour (1), 7);
    EXPECT_EQ (p.getModRouteMacroRange (4).minimum, -1.0f);
    EXPECT_EQ (p.getModRouteMacroRange (4).maximum, 1.0f);
    EXPECT_EQ (p.getFxRoutingTopology(), 2);
    EXPECT_EQ (p.getFxSlotBranch (2), 0);
    ASSERT_TRUE (p.loadSequencerBank (1));
    EXPECT_EQ (valueOf (p, "seq2Pitch"), 24.0f);
    EXPECT_EQ (valueOf (p, "seqLength"), 1.0f);
    const auto mapping = p.hardwareXY.getMapping();
    EXPECT_EQ (mapping.x.source, 0);
    EXPECT_EQ (mapping.x.minimum, 0.0f);
    EXPECT_EQ (mapping.y.controller, 31);
    EXPECT_EQ (mapping.y.channel, 0);
    for (auto* parameter : p.getParameters())
    {
        const auto v = parameter->getValue();
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
    }
}

TEST (HostState, AnAcceptedRestoreResetsPerformanceStateAndClearsUndo)
{
    LiveInstance live;
    auto& p = live.p;
    p.hardwareXY.learnState = 5;

    OrvelAudioProcessor source;
    auto tree = treeFromBlock (saveState (source));
    tree.setProperty ("engineQualityOverride", 2, nullptr);

    const auto loadedBefore = loggedEventCount (p, "state_loaded");
    const auto block = blockFromTree (tree);
    restoreState (p, block);

    EXPECT_FALSE (p.keyboardLatch.isEnabled());
    EXPECT_EQ (p.keyboardLatch.latchedCount(), 0);
    EXPECT_FALSE (p.keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (p.monoListening.load());
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ (p.fxHoldStates[(size_t) slot].load(), 0);
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (p.getEngineQualityOverride(), 2);
    EXPECT_TRUE (p.fxHandoverPending.load());
    EXPECT_EQ (p.getMacroName (0), "Macro 1");
    EXPECT_EQ (p.presetManager->getCurrentIdentity().name, "Project State");
    EXPECT_EQ (loggedEventCount (p, "state_loaded"), loadedBefore + 1);
}

// The restored HardwareXY child sets this instance's mapping; the shared file
// is not written, and the child does not stay in the live tree.
TEST (HostState, TheHardwareXYChildIsAppliedAndRemoved)
{
    const auto file = OrvelAudioProcessor::getMidiXYFile();
    file.deleteFile();

    OrvelAudioProcessor source;
    orvel::HardwareXYMapping mapping;
    mapping.enabled = true;
    mapping.x = { 1, 74, 2, 0.25f, 0.75f, false };
    source.setHardwareXYMapping (mapping, false);
    const auto saved = saveState (source);
    const auto savedTree = treeFromBlock (saved);
    ASSERT_EQ (savedTree.getChild (savedTree.getNumChildren() - 1).getType().toString(), "HardwareXY");

    OrvelAudioProcessor p;
    restoreState (p, saved);
    EXPECT_EQ (p.hardwareXY.getMapping().x.controller, 74);
    EXPECT_TRUE (p.hardwareXY.enabled.load());
    EXPECT_FALSE (p.parameterState.state.getChildWithName ("HardwareXY").isValid());
    EXPECT_FALSE (file.exists());

    // Another version of the element is dropped and leaves the mapping as it was.
    auto tree = savedTree;
    tree.getChildWithName ("HardwareXY").setProperty ("version", 2, nullptr).getChild (0).setProperty ("controller", 9, nullptr);
    restoreState (p, blockFromTree (tree));
    EXPECT_EQ (p.hardwareXY.getMapping().x.controller, 74);
    EXPECT_FALSE (p.parameterState.state.getChildWithName ("HardwareXY").isValid());
}

// Some Linux hosts call the state functions from a thread of their own. The
// restore is handed to the message thread (the editor's thread) and waited
// for, while the audio thread keeps running.
TEST (HostState, ARestoreFromAHostThreadRunsOnTheMessageThread)
{
    OrvelAudioProcessor source;
    makeEverythingNonDefault (source);
    const auto saved = saveState (source);

    OrvelAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    struct RedirectWatch : juce::ValueTree::Listener
    {
        std::atomic<int> redirects { 0 };
        std::atomic<int> offMessageThread { 0 };
        void valueTreeRedirected (juce::ValueTree&) override
        {
            ++redirects;
            if (! juce::MessageManager::existsAndIsCurrentThread())
                ++offMessageThread;
        }
    } watch;
    p.parameterState.state.addListener (&watch);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    });

    std::atomic<bool> hostDone { false };
    juce::MemoryBlock savedByHost;
    std::thread host ([&] {
        p.setStateInformation (saved.getData(), (int) saved.getSize());
        p.getStateInformation (savedByHost);
        hostDone = true;
    });

    // The editor keeps working on the message thread meanwhile.
    int edits = 0;
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        p.setUiSkin (edits % 13);
        p.setParameterValue ("filterCutoffHz", 200.0f + (float) (++edits % 50));
        return hostDone.load();
    }));
    host.join();
    stop = true;
    audio.join();
    p.parameterState.state.removeListener (&watch);

    EXPECT_GE (watch.redirects.load(), 1);
    EXPECT_EQ (watch.offMessageThread.load(), 0);
    EXPECT_EQ (p.getMacroName (2), "Growl");
    EXPECT_EQ (p.polyphonyOverride.load(), 32);
    // The host's save came from the message thread after the restore.
    EXPECT_EQ (treeFromBlock (savedByHost).getChildWithName ("Macro2State").getProperty ("name3").toString(), "Growl");
}

// A message thread that does not answer in time: the restore stays queued and
// happens when it does; meanwhile the host reads back what it set, and a
// restore handed over earlier never overwrites a later one.
TEST (HostState, AHostThreadRestoreThatWaitsTooLongStaysQueuedInOrder)
{
    const auto timeout = OrvelAudioProcessor::handOffTimeoutMilliseconds;
    OrvelAudioProcessor::handOffTimeoutMilliseconds = 50;

    OrvelAudioProcessor first, second;
    first.setMacroName (0, "First");
    second.setMacroName (0, "Second");
    const auto firstState = saveState (first);
    const auto secondState = saveState (second);

    OrvelAudioProcessor p;
    juce::MemoryBlock readBack;
    std::thread host ([&] {
        p.setStateInformation (firstState.getData(), (int) firstState.getSize());
        p.getStateInformation (readBack);
    });
    host.join(); // the message thread did not run meanwhile
    EXPECT_EQ (p.getMacroName (0), "Macro 1");
    EXPECT_TRUE (readBack == firstState);

    // A newer restore made on the message thread itself wins over the queued one.
    restoreState (p, secondState);
    EXPECT_EQ (p.getMacroName (0), "Second");
    pumpMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (p.getMacroName (0), "Second");

    // A queued restore is carried out once the message thread runs.
    std::thread again ([&] { p.setStateInformation (firstState.getData(), (int) firstState.getSize()); });
    again.join();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return p.getMacroName (0) == "First"; }, 5000));

    OrvelAudioProcessor::handOffTimeoutMilliseconds = timeout;
}

// A state call queued for the message thread must not reach an instance that is gone.
TEST (HostState, AQueuedRestoreIsDroppedWhenTheInstanceIsDestroyed)
{
    const auto timeout = OrvelAudioProcessor::handOffTimeoutMilliseconds;
    OrvelAudioProcessor::handOffTimeoutMilliseconds = 20;
    std::unique_ptr<OrvelAudioProcessor> next;
    {
        OrvelAudioProcessor source;
        auto* gain = source.parameterState.getParameter ("masterGain");
        gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));
        const auto state = saveState (source);
        auto p = std::make_unique<OrvelAudioProcessor>();
        std::thread host ([&] { p->setStateInformation (state.getData(), (int) state.getSize()); });
        host.join();
        p.reset();
        // Another instance, perhaps where the closed one lived, must not get its restore.
        next = std::make_unique<OrvelAudioProcessor>();
    }
    // The queued job runs (against the closed gate) before a message posted after it.
    std::atomic<bool> drained { false };
    ASSERT_TRUE (juce::MessageManager::callAsync ([&drained] { drained = true; }));
    EXPECT_TRUE (pumpMessagesUntil ([&drained] { return drained.load(); }));
    EXPECT_FLOAT_EQ (next->parameterState.getRawParameterValue ("masterGain")->load(), 0.0f);
    next.reset();
    OrvelAudioProcessor::handOffTimeoutMilliseconds = timeout;
}
// A host that builds an instance on its own thread while the plug-in's message
// thread runs timers (a Linux host before it gives the plug-in its run loop):
// the message thread is held while the instance is built, so no timer reads
// the half-built parameter state, and the instance is then like any other.
TEST (HostState, AnInstanceBuiltOnAHostThreadHoldsTheMessageThreadMeanwhile)
{
    struct Ticks final : juce::Timer
    {
        void timerCallback() override { ++count; }
        std::atomic<int> count { 0 };
    } ticks;
    ticks.startTimer (1);

    std::atomic<bool> held { false }, built { false };
    std::atomic<int> ticksWhileHeld { -1 };
    std::unique_ptr<juce::AudioProcessor> instance;
    std::thread host ([&] {
        {
            const orvel::MessageThreadPause pause (5000);
            held = pause.isHolding();
            const int before = ticks.count;
            juce::Thread::sleep (100);
            ticksWhileHeld = ticks.count - before;
        }
        instance.reset (createPluginFilter());
        built = true;
    });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return built.load(); }));
    host.join();
    const int afterBuild = ticks.count;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ticks.count > afterBuild; }, 2000)) << "the message thread was not let go";
    ticks.stopTimer();

    EXPECT_TRUE (held.load());
    EXPECT_EQ (ticksWhileHeld.load(), 0);
    auto* processor = dynamic_cast<OrvelAudioProcessor*> (instance.get());
    ASSERT_NE (processor, nullptr);
    OrvelAudioProcessor reference;
    EXPECT_TRUE (saveState (*processor) == saveState (reference));
}

// A message thread that does not answer in time is not waited for, and the
// hold that reaches it late lets it go at once.
TEST (HostState, AnUnansweredMessageThreadPauseGivesUpAndHoldsNothingLater)
{
    std::atomic<bool> holding { true };
    std::thread host ([&] {
        const orvel::MessageThreadPause pause (20);
        holding = pause.isHolding();
    });
    host.join(); // the message thread did not run meanwhile
    EXPECT_FALSE (holding.load());

    bool ranAfter = false;
    juce::MessageManager::callAsync ([&] { ranAfter = true; });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ranAfter; }, 2000));
}
} // namespace

// Content a later version might write is kept, but a state padded with
// megabytes of unknown content is not saved back whole from then on.
TEST (HostState, UnknownContentIsKeptOnlyUpToABoundAndWhatWentIsLogged)
{
    OrvelAudioProcessor source;
    makeEverythingNonDefault (source);
    const auto plain = saveState (source);
    auto tree = treeFromBlock (plain);
    tree.setProperty ("futureSetting", "kept", nullptr);
    tree.appendChild (juce::ValueTree ("FutureSmall").setProperty ("note", "kept too", nullptr), nullptr);
    tree.setProperty ("futurePadding", juce::String::repeatedString ("p", 8 * 1024 * 1024), nullptr);
    tree.appendChild (juce::ValueTree ("FutureBlob").setProperty ("data", juce::String::repeatedString ("b", 24 * 1024 * 1024), nullptr), nullptr);
    const auto filler = juce::String::repeatedString ("f", 400);
    for (int i = 0; i < 40000; ++i) // some 16 MB in many small children
        tree.appendChild (juce::ValueTree ("FutureFiller").setProperty ("data", filler, nullptr), nullptr);
    const auto padded = blockFromTree (tree);
    ASSERT_GT (padded.getSize(), (size_t) 48 * 1024 * 1024);

    LiveInstance live;
    auto& p = live.p;
    restoreState (p, padded);

    // The known parts are all there, with the small unknown ones.
    for (auto* parameter : source.getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*> (parameter)->paramID;
        EXPECT_EQ (bitsOf (p.parameterState.getRawParameterValue (id)->load()),
                   bitsOf (source.parameterState.getRawParameterValue (id)->load())) << id;
    }
    EXPECT_EQ (p.getMacroName (2), "Growl");
    EXPECT_EQ (p.getFxRoutingTopology(), 1);
    EXPECT_TRUE (p.parameterState.state.getChildWithName ("SceneMetadata").isValid());
    EXPECT_EQ (p.parameterState.state.getProperty ("futureSetting").toString(), "kept");
    EXPECT_TRUE (p.parameterState.state.getChildWithName ("FutureSmall").isValid());
    EXPECT_FALSE (p.parameterState.state.hasProperty ("futurePadding"));
    EXPECT_FALSE (p.parameterState.state.getChildWithName ("FutureBlob").isValid());

    // The next save holds at most a few megabytes, however large the restored one was.
    const auto next = saveState (p);
    EXPECT_LT (next.getSize(), plain.getSize() + (size_t) 3 * 1024 * 1024);
    EXPECT_GT (next.getSize(), plain.getSize());

    // The load event says how much was dropped.
    loggedEventCount (p, "state_loaded");
    const auto log = p.diagnosticService->getLogFile().loadFileAsString();
    const auto line = log.fromLastOccurrenceOf ("instance=" + juce::String (p.getInstanceNumber()) + " event=state_loaded", false, false)
                          .upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_GT (line.fromFirstOccurrenceOf ("b=", false, false).getDoubleValue(), 40.0 * 1024 * 1024) << line;
}
