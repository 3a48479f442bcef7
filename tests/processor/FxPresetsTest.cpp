/*
 * Checks that effect and whole-rack presets can be created, saved, loaded and refused, and that
 * the built-in effects and racks set the values they should. The preset tests share a fixture that
 * builds a rack with distinctive values and takes a snapshot of its parameters, rack tree, chain
 * order, branches and topology. A test makes a preset tree, edits it or writes it to a file, loads
 * it, and then checks single values or compares everything with the snapshot. A test that changes
 * the processor on purpose must settle it and take a new snapshot before that comparison. Slot
 * arguments count from 0 but parameter ids count from 1, so slot 0 is fxSlot1.
 */
#include "FxTestSupport.h"
#include "processor/FxPresets.h"

#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using namespace fxtest;

// A processor with a non-trivial rack and a snapshot of everything a preset may touch.
struct PresetFixture : ::testing::Test
{
    OrvelAudioProcessor p;
    // Supplies only an unused path, at which SetUp makes a folder. Deleting at destruction does
    // not recurse, so TearDown has to remove the folder with its contents first.
    juce::TemporaryFile folderHolder;
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        folder.createDirectory();
        p.addFxEffect (4, -1);  // slot 0 Delay
        p.addFxEffect (14, 6);  // slot 1 Space Reverb, Shimmer
        p.setParameterValue ("fxSlot1DelayTimeLeftMs", 480.0f);
        // Slot 9 gets no effect, but its ids start with the same characters as slot 0's:
        // fxSlot10Mix also begins with fxSlot1. The distinctive 55 reveals a prefix match that
        // strays into the wrong slot.
        p.setParameterValue ("fxSlot10Mix", 55.0f);
        p.setFxSlotBranch (1, 1);
        p.setFxRoutingTopology (1);
        // Has to come before the snapshot: expectUnchanged demands an empty undo history, and the
        // edits above are not what the tests are about.
        settle (p);
        remember();
    }

    void TearDown() override { folder.deleteRecursively(); }

    std::vector<float> values;
    juce::ValueTree rack;
    std::array<int, 16> order {}, slotBranches {};
    int topology = 0;

    // Takes the state that expectUnchanged compares with. Calling it again replaces the earlier
    // snapshot, which a test needs after deliberate edits.
    void remember()
    {
        values = allValues (p);
        // A ValueTree is a handle to shared data. Without the deep copy the snapshot would follow
        // each later change and the comparison would hold whatever happened.
        rack = rackState (p).createCopy();
        order = chainOrder (p);
        slotBranches = branches (p);
        topology = p.getFxRoutingTopology();
    }

    // Flushes first, so that a change still waiting to be written would show up as well.
    // Parameters are compared exactly, without tolerance, because a refused load must not even
    // rewrite a value with rounding.
    void expectUnchanged()
    {
        flush (p);
        EXPECT_EQ (allValues (p), values);
        EXPECT_TRUE (rackState (p).isEquivalentTo (rack));
        EXPECT_EQ (chainOrder (p), order);
        EXPECT_EQ (branches (p), slotBranches);
        EXPECT_EQ (p.getFxRoutingTopology(), topology);
        // Asks for an empty history, not merely the same one as before, so a refused load may not
        // leave even a step that changes nothing.
        EXPECT_FALSE (p.undoManager.canUndo());
    }

    // Writes UTF-8 without a byte-order mark and with CR LF line ends. An existing file of that
    // name is replaced, so a loop can reuse one name.
    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text, false, false, "\r\n");
        return file;
    }

    // Returns the first child with this id, whatever its type, or an invalid tree when there is
    // none. That is why absence is tested with isValid().
    static juce::ValueTree findValue (const juce::ValueTree& tree, const juce::String& id)
    {
        return tree.getChildWithProperty ("id", id);
    }
};

// Pins down the layout of created trees: the order of the root properties, the number of children,
// and which parameters are left out. An effect tree carries ids without their slot prefix, which
// lets it be loaded into another slot.
TEST_F (PresetFixture, CreatedTreesHoldExactlyTheirParameters)
{
    const auto effect = p.createFxPresetTree (0, false);
    EXPECT_TRUE (effect.hasType ("OrvelFxPreset"));
    EXPECT_EQ (effect.getPropertyName (0).toString(), "schema");
    EXPECT_EQ (effect.getPropertyName (1).toString(), "kind");
    EXPECT_EQ (effect.getPropertyName (2).toString(), "branch");
    EXPECT_EQ ((int) effect.getProperty ("schema"), 1);
    EXPECT_EQ (effect.getProperty ("kind").toString(), "effect");
    EXPECT_EQ ((int) effect.getProperty ("branch"), 0);
    // 256 slot parameters less the two hold settings; none of slot 10's.
    EXPECT_EQ (effect.getNumChildren(), 254);
    // Removing the prefix fxSlot1 from an id of slot 10 would leave a digit in front, as in 0Mix.
    // Requiring a letter first therefore shows that no parameter of slots 10 to 16 was collected
    // for slot 1.
    for (const auto& child : effect)
    {
        const auto id = child.getProperty ("id").toString();
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (id[0])) << id;
        EXPECT_FALSE (id.endsWith ("HoldCc") || id.endsWith ("HoldLatch")) << id;
    }
    EXPECT_NEAR ((double) findValue (effect, "DelayTimeLeftMs").getProperty ("value"), 480.0, 1.0e-3);
    // Type codes are one above the effect type: Delay is type 4 and is stored as 5, which leaves 0
    // and 1 free of real effects here.
    EXPECT_EQ ((double) findValue (effect, "TypeCode").getProperty ("value"), 5.0);
    EXPECT_TRUE (findValue (effect, "ShimmerTails").isValid());
    EXPECT_EQ ((int) p.createFxPresetTree (1, false).getProperty ("branch"), 1);

    const auto rackTree = p.createFxPresetTree (3, true);
    EXPECT_EQ (rackTree.getProperty ("kind").toString(), "rack");
    EXPECT_FALSE (rackTree.hasProperty ("branch"));
    // 16 slots of 254 values make 4064; five values for the rack as a whole and the FxRackState
    // child bring the total to 4070. The slot argument 3 does not narrow the tree.
    EXPECT_EQ (rackTree.getNumChildren(), 16 * 254 + 5 + 1);
    EXPECT_TRUE (findValue (rackTree, "fxSendDb").isValid());
    EXPECT_FALSE (findValue (rackTree, "fxLevelMatch").isValid());
    EXPECT_FALSE (findValue (rackTree, "fxDelayMix").isValid());
    EXPECT_FALSE (findValue (rackTree, "fxSlot3HoldCc").isValid());
    const auto copy = rackTree.getChild (rackTree.getNumChildren() - 1);
    EXPECT_TRUE (copy.isEquivalentTo (rackState (p)));
    // Creating a tree changes nothing.
    expectUnchanged();
}

// Saves slot 11 and loads it into slot 3, so each id must be rebuilt with the prefix of the
// target: fxSlot12Mix arrives as fxSlot4Mix. The second half loads the same tree again to compare
// how the undo step is named.
TEST_F (PresetFixture, AnEffectPresetFitsAnySlotAndCarriesItsBranch)
{
    p.setParameterValue ("fxSlot12TypeCode", 16.0f);
    p.setParameterValue ("fxSlot12Mix", 42.0f);
    p.setParameterValue ("fxSlot12PitchP2", 3.0f);
    p.setParameterValue ("fxSlot4HoldCc", 9.0f);
    p.setFxSlotBranch (11, 2);
    const auto tree = p.createFxPresetTree (11, false);
    settle (p);

    ASSERT_TRUE (p.applyFxPresetTree (tree, 3));
    EXPECT_EQ (p.getEffectiveFxSlotType (3), 15);
    EXPECT_NEAR (valueOf (p, "fxSlot4Mix"), 42.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (p, "fxSlot4PitchP2"), 3.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (p, "fxSlot4HoldCc"), 9.0f, 1.0e-3f); // hold settings are not part of a preset
    EXPECT_EQ (p.getFxSlotBranch (3), 2);
    // A different branch opens its own transaction, which takes the whole load.
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Change FX branch");
    // A single undo has to take back both the branch and the effect type, which shows that the
    // load did not split into two steps.
    p.undoManager.undo();
    p.syncRuntimeStateFromTree();
    EXPECT_EQ (p.getFxSlotBranch (3), 0);
    EXPECT_EQ (p.getEffectiveFxSlotType (3), 0);

    // With the branch already at 2 the load has no branch to change, so no branch transaction is
    // opened and the step bears the preset's own description.
    p.setFxSlotBranch (3, 2);
    settle (p);
    ASSERT_TRUE (p.applyFxPresetTree (tree, 3));
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Load FX effect preset");
}

// The tree names just two values, which separates three outcomes: a value slightly out of range is
// limited, an absent Space or Shimmer value goes to its default, and another absent value such as
// DelayFeedback stays.
TEST_F (PresetFixture, ValuesWithinTheMarginAreLimitedAndMissingShimmerValuesTakeDefaults)
{
    p.setParameterValue ("fxSlot6SpaceP12", 2.0f);
    p.setParameterValue ("fxSlot6ShimmerTails", 0.0f);
    p.setParameterValue ("fxSlot6ShimmerGate", 1.0f);
    p.setParameterValue ("fxSlot6DelayFeedback", 12.0f);

    juce::ValueTree tree ("OrvelFxPreset");
    tree.setProperty ("schema", 1, nullptr).setProperty ("kind", "effect", nullptr);
    auto add = [&tree] (const juce::String& id, const juce::var& value) {
        juce::ValueTree v ("Value");
        v.setProperty ("id", id, nullptr).setProperty ("value", value, nullptr);
        tree.appendChild (v, nullptr);
    };
    // 0.005 above the maximum is accepted and becomes exactly 100, while the refusal cases use
    // 100.02, which is too far out. The margin therefore lies between those two distances.
    add ("Mix", 100.005);
    add ("InputDb", "-24.004"); // text, as read from a file
    ASSERT_TRUE (p.applyFxPresetTree (tree, 5));
    EXPECT_EQ (valueOf (p, "fxSlot6Mix"), 100.0f);
    EXPECT_EQ (valueOf (p, "fxSlot6InputDb"), -24.0f);
    const auto& space = orvel::getExtendedFxDescriptor (14);
    // SpaceP ids count from 1 and the descriptor's array from 0, so P12 is element 11.
    EXPECT_NEAR (valueOf (p, "fxSlot6SpaceP12"), space.parameters[11].defaultValue, 1.0e-3f);
    EXPECT_EQ (valueOf (p, "fxSlot6ShimmerTails"), 1.0f);
    EXPECT_EQ (valueOf (p, "fxSlot6ShimmerGate"), 0.0f);
    EXPECT_NEAR (valueOf (p, "fxSlot6DelayFeedback"), 12.0f, 1.0e-3f); // not mentioned: kept
    EXPECT_EQ (p.getFxSlotBranch (5), 0);

    // A hand-made rack preset may set hold settings.
    juce::ValueTree rackTree ("OrvelFxPreset");
    // The schema is text here, as it is after reading XML, and must count as the number 1. The
    // refusal test covers text that only starts with a number, 1x.
    rackTree.setProperty ("schema", "1", nullptr).setProperty ("kind", "rack", nullptr);
    juce::ValueTree hold ("Value");
    hold.setProperty ("id", "fxSlot2HoldCc", nullptr).setProperty ("value", 20, nullptr);
    rackTree.appendChild (hold, nullptr);
    ASSERT_TRUE (p.applyFxPresetTree (rackTree, 0));
    EXPECT_EQ (valueOf (p, "fxSlot2HoldCc"), 20.0f);
    EXPECT_EQ (p.getFxRoutingTopology(), 1); // no FxRackState child: the structure stays
}

// Applies one damaging edit per case to a tree that is otherwise valid, and expects a refusal with
// a reason and no trace in the processor. The edits cover the root, the schema, the kind, the
// children, the ids and the values.
TEST_F (PresetFixture, RefusedTreesChangeNothing)
{
    using Edit = std::function<void (juce::ValueTree&)>;
    auto setValue = [] (const char* id, juce::var value) -> Edit {
        return [id, value] (juce::ValueTree& t) { t.getChildWithProperty ("id", id).setProperty ("value", value, nullptr); };
    };
    auto addChild = [] (const char* type, const char* id, juce::var value) -> Edit {
        return [=] (juce::ValueTree& t) {
            juce::ValueTree child (type);
            // A null id or a void value leaves that property out altogether, which is how the
            // FxRackState child is made without either.
            if (id != nullptr)
                child.setProperty ("id", id, nullptr);
            if (! value.isVoid())
                child.setProperty ("value", value, nullptr);
            t.appendChild (child, nullptr);
        };
    };
    const struct
    {
        const char* name;
        // Chooses the tree the edit starts from: the whole rack when true, the effect of slot 1
        // otherwise.
        bool rack;
        Edit edit;
    } cases[] {
        { "another root type", false, [] (juce::ValueTree& t) { t = t.createCopy(); auto other = juce::ValueTree ("OrvelPreset"); other.copyPropertiesAndChildrenFrom (t, nullptr); t = other; } },
        { "schema 2", false, [] (juce::ValueTree& t) { t.setProperty ("schema", 2, nullptr); } },
        { "schema missing", false, [] (juce::ValueTree& t) { t.removeProperty ("schema", nullptr); } },
        { "schema not a number", false, [] (juce::ValueTree& t) { t.setProperty ("schema", "1x", nullptr); } },
        { "kind Rack", true, [] (juce::ValueTree& t) { t.setProperty ("kind", "Rack", nullptr); } },
        { "kind empty", false, [] (juce::ValueTree& t) { t.setProperty ("kind", "", nullptr); } },
        { "effect with a rack state", false, addChild ("FxRackState", nullptr, {}) },
        { "child of unknown type", false, addChild ("Values", "Mix", 50) },
        { "0.02 beyond the range", false, setValue ("Mix", 100.02) },
        { "below the range", false, setValue ("InputDb", -24.02) },
        { "not a number", false, setValue ("Mix", std::numeric_limits<double>::quiet_NaN()) },
        { "NaN as text", false, setValue ("Mix", "nan") },
        { "infinite", false, setValue ("Mix", "-inf") },
        { "too large for a float", false, setValue ("DelayTimeLeftMs", 1.0e39) },
        { "huge text", false, setValue ("DelayTimeLeftMs", "9e999") },
        { "text that is no number", false, setValue ("Mix", "fifty") },
        { "unknown effect type", false, setValue ("TypeCode", 31) },
        { "unknown effect type in a rack", true, setValue ("fxSlot7TypeCode", 200.4) },
        { "value missing", false, [] (juce::ValueTree& t) { t.getChildWithProperty ("id", "Mix").removeProperty ("value", nullptr); } },
        { "repeated id", false, addChild ("Value", "Mix", 50) },
        { "unknown id", false, addChild ("Value", "Wobble", 1) },
        { "id of another slot", false, addChild ("Value", "0Mix", 0) },
        { "empty id", false, addChild ("Value", "", 0) },
        { "id with a full prefix", false, addChild ("Value", "fxSlot2Mix", 0) },
        { "rack sets the level match", true, addChild ("Value", "fxLevelMatch", 1) },
        { "rack sets a synth parameter", true, addChild ("Value", "masterGain", -3) },
        { "no values", false, [] (juce::ValueTree& t) { t.removeAllChildren (nullptr); } },
        { "rack with only its structure", true, [] (juce::ValueTree& t) {
              // Runs backwards because removing a child shifts the later ones down; a forward loop
              // would skip some values.
              for (int i = t.getNumChildren(); --i >= 0;)
                  if (t.getChild (i).hasType ("Value"))
                      t.removeChild (i, nullptr);
          } },
    };

    const auto effect = p.createFxPresetTree (1, false);
    const auto rackTree = p.createFxPresetTree (0, true);
    // Make sure applying them would change something, so that a refusal is observable.
    p.setParameterValue ("fxSlot1Mix", 10.0f);
    p.setParameterValue ("fxSlot2Mix", 10.0f);
    settle (p);
    remember();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The copy keeps the edits apart. ValueTree copies share their data, so without it the
        // damage of one case would stay for the next and could be the real cause of its refusal.
        auto tree = (c.rack ? rackTree : effect).createCopy();
        c.edit (tree);
        juce::String refusal;
        EXPECT_FALSE (p.applyFxPresetTree (tree, 0, &refusal));
        EXPECT_TRUE (refusal.isNotEmpty());
        expectUnchanged();
    }

    // A crafted "0Mix" must never reach slot 10 through slot 1's prefix.
    EXPECT_NEAR (valueOf (p, "fxSlot10Mix"), 55.0f, 1.0e-3f);
    // The unedited trees are accepted.
    EXPECT_TRUE (p.applyFxPresetTree (effect, 0));
    // Accepting both originals proves that the refusals above came from the edits and not from the
    // trees they started with.
    EXPECT_TRUE (p.applyFxPresetTree (rackTree, 0));
}

// Writes over an existing file, checks the raw bytes, then loads the result into a fresh
// processor. Comparing with a second instance shows that the file alone carries the state.
TEST_F (PresetFixture, FilesAreWrittenAtomicallyWithCrLfAndReadBackIntoAnotherInstance)
{
    const auto file = folder.getChildFile ("Orvel Rack.ovfx");
    file.replaceWithText ("old content");
    ASSERT_TRUE (orvel::writeFxPresetFile (file, p.createFxPresetTree (0, true)));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    EXPECT_TRUE (text.startsWith (declaration));
    EXPECT_TRUE (text.substring (declaration.length()).trimStart().startsWith ("<OrvelFxPreset schema=\"1\" kind=\"rack\""));
    EXPECT_NE ((unsigned char) bytes[0], 0xef); // no byte-order mark
    int lineEnds = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (bytes[i] == '\n')
        {
            ++lineEnds;
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r');
        }
    // The rack tree has 4070 children, so a file with one element per line has to exceed 4000 line
    // ends. This also keeps the check on CR before LF from passing on a file without lines.
    EXPECT_GT (lineEnds, 4000);
    // This count skips hidden files, so the next search looks for names that begin with a dot
    // without that flag.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no temporary left

    OrvelAudioProcessor other;
    juce::String refusal;
    ASSERT_TRUE (other.loadFxPresetFile (file, 7, true, &refusal)) << refusal;
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        if ((id.startsWith ("fxSlot") && ! id.endsWith ("HoldCc") && ! id.endsWith ("HoldLatch")) || id == "fxReturnDb")
        {
            // The tolerance grows with the value to absorb rounding through text and the
            // parameter's normalised range: 480 ms may differ by about 0.048, and a mix of 55 by
            // about 0.0056.
            EXPECT_NEAR (valueOf (other, id), valueOf (p, id), 1.0e-4f * (1.0f + std::abs (valueOf (p, id)))) << id;
        }
    }
    EXPECT_EQ (chainOrder (other), chainOrder (p));
    EXPECT_EQ (branches (other), branches (p));
    EXPECT_EQ (other.getFxRoutingTopology(), 1);
    // The returned copy is dropped; the call is made because copyState first writes pending
    // parameter values into the tree, and the undo description is read after that.
    other.parameterState.copyState();
    EXPECT_EQ (other.undoManager.getUndoDescription(), "Load FX rack preset");

    // Saving an effect and loading it as an effect works the same way.
    const auto effectFile = folder.getChildFile ("Orvel Effect.ovfx");
    ASSERT_TRUE (orvel::writeFxPresetFile (effectFile, p.createFxPresetTree (1, false)));
    ASSERT_TRUE (other.loadFxPresetFile (effectFile, 9, false, &refusal)) << refusal;
    EXPECT_EQ (other.getEffectiveFxSlotType (9), 14);
    EXPECT_EQ (other.getFxSlotBranch (9), 1);
}

// A rack state without bankSchema must not cause slot values to be taken from the receiving
// processor's fixed chain. The receiver's 250 ms differs from the expected 777, 480 and 360, so
// such an overwrite would show in any of these slots. The load also leaves bankSchema at 1.
TEST_F (PresetFixture, RackPresetWithoutBankSchemaKeepsItsOwnValues)
{
    p.setParameterValue ("fxSlot5DelayTimeLeftMs", 777.0f);
    auto tree = p.createFxPresetTree (0, true);
    tree.getChildWithName ("FxRackState").removeProperty ("bankSchema", nullptr);
    const auto file = folder.getChildFile ("old rack.ovfx");
    ASSERT_TRUE (orvel::writeFxPresetFile (file, tree));

    OrvelAudioProcessor other;
    other.setParameterValue ("fxDelayTimeLeftMs", 250.0f); // the fixed chain of the receiving sound
    juce::String refusal;
    ASSERT_TRUE (other.loadFxPresetFile (file, 0, true, &refusal)) << refusal;
    EXPECT_NEAR (valueOf (other, "fxSlot5DelayTimeLeftMs"), 777.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (other, "fxSlot1DelayTimeLeftMs"), 480.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (other, "fxSlot9DelayTimeLeftMs"), 360.0f, 1.0e-3f);
    EXPECT_EQ ((int) rackState (other).getProperty ("bankSchema"), 1);
}

// Does for files what the tree test does for trees, adding faults that exist only in text or on
// disk: broken XML, a document type, extreme nesting, bytes that are not text, a missing file and
// a pipe.
TEST_F (PresetFixture, RefusedFilesChangeNothing)
{
    // Replaces the value text of one Value element.
    auto withValue = [] (const juce::String& xml, const juce::String& id, const juce::String& value) {
        const auto key = "id=\"" + id + "\" value=\"";
        // Points just past the opening quote of the value, and the text up to the next quote is
        // replaced. This relies on value being written directly after id.
        const auto start = xml.indexOf (key) + key.length();
        return xml.substring (0, start) + value + xml.substring (xml.indexOfChar (start, '"'));
    };
    const auto valid = p.createFxPresetTree (1, false).createXml()->toString();
    const auto validRack = p.createFxPresetTree (1, true).createXml()->toString();
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    // 140,000 tags of 7 characters come to 980,000 bytes, less than a megabyte, so the depth is
    // what has to be refused and not the size.
    const auto deep = header + "<OrvelFxPreset schema=\"1\" kind=\"effect\">" + juce::String::repeatedString ("<Value>", 140000);
    juce::String manyNames = header + "<OrvelFxPreset schema=\"1\" kind=\"effect\"";
    // The names n0 to n19999 are all different and take about 189,000 bytes together, again far
    // below the size limit.
    for (int i = 0; i < 20000; ++i)
        manyNames << " n" << i << "=\"\"";
    manyNames << "/>";

    const struct
    {
        const char* name;
        juce::String text;
        // The kind asked of the loader, not the kind of the text, so a valid file of the other
        // kind can serve as a case.
        bool rack;
    } cases[] {
        { "another root", valid.replace ("OrvelFxPreset", "OrvelPreset"), false },
        { "truncated", valid.substring (0, valid.length() / 2), false },
        { "not XML", "schema=1 kind=effect Mix=50", false },
        { "empty", "", false },
        { "rack file loaded as an effect", validRack, false },
        { "effect file loaded as a rack", valid, true },
        { "kind missing", valid.replace ("kind=\"effect\"", ""), false },
        { "unknown element", valid.replace ("<Value id=\"Mix\"", "<Valve id=\"Mix\""), false },
        { "NaN", withValue (valid, "Mix", "nan"), false },
        { "huge number", withValue (valid, "Mix", "1e300"), false },
        { "value that is no number", withValue (valid, "Mix", "20 dB"), false },
        { "another slot's id", valid.replace ("id=\"Mix\"", "id=\"0Mix\""), false },
        { "text content", valid.replace ("<Value id=\"Mix\"", "hello <Value id=\"Mix\""), false },
        { "entity definitions",
          header + "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><OrvelFxPreset schema=\"1\" kind=\"effect\" x=\"&a;\"/>", false },
        { "deep nesting", deep, false },
        { "too many attribute names", manyNames, false },
        { "instruction inside an element", valid.replace ("<Value id=\"Mix\"", "<?x?>b<Value id=\"Mix\""), false },
    };
    ASSERT_TRUE (withValue (valid, "Mix", "21") != valid);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeText ("bad.ovfx", c.text);
        juce::String refusal;
        EXPECT_FALSE (p.loadFxPresetFile (file, 0, c.rack, &refusal));
        EXPECT_TRUE (refusal.isNotEmpty());
        expectUnchanged();
    }

    // Bytes that are not UTF-8 text.
    const auto binary = folder.getChildFile ("binary.ovfx");
    // An array without a terminator, so sizeof gives exactly these six bytes, including the zero
    // in the middle.
    const char bytes[] { '<', 'O', '\0', (char) 0xff, (char) 0xfe, '>' };
    binary.replaceWithData (bytes, sizeof (bytes));
    juce::String refusal;
    EXPECT_FALSE (p.loadFxPresetFile (binary, 0, false, &refusal));
    EXPECT_FALSE (p.loadFxPresetFile (folder.getChildFile ("missing.ovfx"), 0, false, &refusal));
    expectUnchanged();

    // A FIFO would hold open() until a writer comes.
    const auto fifo = folder.getChildFile ("pipe.ovfx");
    ASSERT_TRUE (orvel::test::makeFifo (fifo));
    EXPECT_TRUE (orvel::test::returnsWithoutWaitingOnFifo (fifo, [&] { EXPECT_FALSE (p.loadFxPresetFile (fifo, 0, false, &refusal)); }));
    expectUnchanged();
}

// Builds a valid file of exactly the permitted size, then adds one byte. A space after the root
// element is still well-formed XML, so size is the only ground for the refusal.
TEST_F (PresetFixture, TheSizeLimitIsExactlyOneMegabyteLessOneByte)
{
    // The preset from slot 1 padded with a comment to the limit.
    const auto body = p.createFxPresetTree (1, false).createXml()->toString (juce::XmlElement::TextFormat().withoutHeader());
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!--");
    // The 5 stands for the bytes that close the comment and its line: three for the end mark and
    // two for CR LF.
    const auto padding = (int) orvel::maximumFxPresetFileBytes - (int) header.getNumBytesAsUTF8() - 5
                         - (int) body.getNumBytesAsUTF8();
    const auto text = header + juce::String::repeatedString ("x", padding) + "-->\r\n" + body;
    const auto file = folder.getChildFile ("limit.ovfx");
    // A null line ending writes the text as it is; converting line ends could change the computed
    // length.
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    ASSERT_EQ (file.getSize(), orvel::maximumFxPresetFileBytes);

    juce::String refusal;
    EXPECT_TRUE (orvel::readFxPresetFile (file, "effect", refusal).isValid()) << refusal;
    file.appendText (" ");
    EXPECT_FALSE (orvel::readFxPresetFile (file, "effect", refusal).isValid());
    EXPECT_TRUE (refusal.contains ("larger"));
}

// Applying a built-in effect resets that effect's own parameters and the slot's mix, but leaves
// the branch and the values of other effect types alone. The values set beforehand differ from the
// expected ones, so a missing reset is noticed.
TEST (FxFactorySettings, FactoryEffectsSetTheModeAndTheDescriptorValues)
{
    OrvelAudioProcessor p;
    p.setFxSlotBranch (2, 2);
    settle (p);
    const auto before = allValues (p);
    p.applyFactoryFxEffect (2, 5, 0); // not an extended effect
    EXPECT_EQ (allValues (p), before);

    p.setParameterValue ("fxSlot3EchoP2", 80.0f);
    p.setParameterValue ("fxSlot3Mix", 30.0f);
    p.setParameterValue ("fxSlot3ReverbSize", 11.0f);
    // Mode 40 does not exist and is limited to the last one, 7, instead of being refused.
    p.applyFactoryFxEffect (2, 15, 40);
    EXPECT_EQ (p.getEffectiveFxSlotType (2), 15);
    EXPECT_EQ (valueOf (p, "fxSlot3EchoMode"), 7.0f); // "Filter Pong", the last mode
    EXPECT_NEAR (valueOf (p, "fxSlot3EchoP2"), 35.0f, 1.0e-3f);
    EXPECT_EQ (valueOf (p, "fxSlot3EchoDivision"), 6.0f);
    EXPECT_EQ (valueOf (p, "fxSlot3Mix"), 100.0f);
    EXPECT_NEAR (valueOf (p, "fxSlot3ReverbSize"), 11.0f, 1.0e-3f); // other effect types stay
    EXPECT_EQ (p.getFxSlotBranch (2), 2);
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Change FX type");

    p.applyFactoryFxEffect (4, 14, 6);
    const float shimmer[9] { 8, 75, 9000, 85, 100, 0, 0, 80, 0 };
    for (int k = 1; k <= 9; ++k)
        EXPECT_NEAR (valueOf (p, "fxSlot5SpaceP" + juce::String (k)), shimmer[k - 1], 1.0e-3f) << k;
    EXPECT_EQ (valueOf (p, "fxSlot5ShimmerTails"), 1.0f);
}

// Loads three layouts, each into a new processor whose effects, chain order, return level, rack
// mode and topology were first moved away from the expected result. Otherwise a layout that forgot
// to set one of them could still pass.
TEST (FxFactorySettings, FactoryRackLayouts)
{
    struct Expected
    {
        int layout;
        std::vector<std::array<int, 3>> slots; // type, mode, branch
        int topology;
        float slot1Quality;
    };
    // The position in the list is the slot: layout 0 expects type 17 in slot 0, type 14 with mode
    // 5 on branch 1 in slot 1, and type 29 with mode 1 on branch 2 in slot 2.
    const Expected layouts[] {
        { 0, { { 17, 0, 0 }, { 14, 5, 1 }, { 29, 1, 2 } }, 2, 0 },
        { 1, { { 19, 0, 0 }, { 26, 0, 2 }, { 28, 1, 2 }, { 29, 1, 2 } }, 0, 1 },
        { 7, { { 21, 0, 0 }, { 16, 6, 0 }, { 15, 0, 1 }, { 14, 6, 1 }, { 29, 1, 2 } }, 1, 0 },
    };
    for (const auto& e : layouts)
    {
        SCOPED_TRACE (e.layout);
        OrvelAudioProcessor p;
        p.addFxEffect (4, 0);
        p.addFxEffect (5, 0);
        p.reorderFxChain (1, 0);
        p.setParameterValue ("fxReturnDb", 3.0f);
        p.setParameterValue ("fxRackMode", 0.0f);
        // Picks a topology that differs from the expected one in each case: 2 when 1 is expected,
        // and 1 when 0 or 2 is.
        p.setFxRoutingTopology (e.topology == 1 ? 2 : 1);

        p.loadFactoryFxRack (e.layout);
        EXPECT_EQ (p.countActiveFxSlots(), (int) e.slots.size());
        for (size_t s = 0; s < e.slots.size(); ++s)
        {
            const auto& descriptor = orvel::getExtendedFxDescriptor (e.slots[s][0]);
            EXPECT_EQ (p.getEffectiveFxSlotType ((int) s), e.slots[s][0]);
            // The mode's id is built from the descriptor's prefix, so type 15 in slot 2 of layout
            // 7 is read from fxSlot3EchoMode.
            EXPECT_EQ (valueOf (p, slotId ((int) s, juce::String (descriptor.idPrefix) + "Mode")), (float) e.slots[s][1]);
            EXPECT_EQ (p.getFxSlotBranch ((int) s), e.slots[s][2]);
        }
        EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
        EXPECT_EQ (p.getFxRoutingTopology(), e.topology);
        EXPECT_EQ (valueOf (p, "fxRackMode"), 1.0f);
        EXPECT_EQ (valueOf (p, "fxReturnDb"), -12.0f);
        EXPECT_EQ (valueOf (p, "fxRackParallelMix"), 50.0f);
        EXPECT_EQ (valueOf (p, "fxSlot1Quality"), e.slot1Quality);
    }
    EXPECT_STREQ (orvel::getFactoryFxRackName (1), "Drive + POST Master");
    EXPECT_STREQ (orvel::getFactoryFxRackName (9), "Parallel Texture");
}
} // namespace
