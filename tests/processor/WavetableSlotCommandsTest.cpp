#include "StateTestSupport.h"
#include "tests/content/WavetableTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace fxtest;

// A user folder with three good tables; starter content can be kept out so
// that the library holds exactly what a test puts there.
class WavetableSlots : public orvel::test::WavetableLibraryFixture
{
protected:
    void SetUp() override
    {
        WavetableLibraryFixture::SetUp();
        for (const auto* name : { "Bravo.wav", "Alpha.wav", "Charlie.wav" })
            ASSERT_TRUE (orvel::test::writeTable (userFolder.getChildFile (name), 4));
    }

    void TearDown() override
    {
        starterBlocker().deleteFile();
        WavetableLibraryFixture::TearDown();
    }

    // A file where the starter content would be installed keeps it out.
    static juce::File starterBlocker() { return orvel::platform::getUserDataRoot().getChildFile ("FactoryContent"); }

    void onlyUnloadableUserTables()
    {
        userFolder.deleteRecursively();
        ASSERT_TRUE (userFolder.createDirectory().wasOk());
        for (const auto* name : { "Broken1.wav", "Broken2.wav", "Broken3.wav" })
            ASSERT_TRUE (userFolder.getChildFile (name).replaceWithText ("RIFF, but not really a wave file"));
        if (! starterBlocker().existsAsFile())
        {
            starterBlocker().deleteRecursively();
            ASSERT_TRUE (starterBlocker().replaceWithText ("not a folder"));
        }
    }

    static juce::String property (OrvelAudioProcessor& p, const char* name)
    {
        return p.parameterState.state.getProperty (name).toString();
    }
};

TEST_F (WavetableSlots, ASlotTakesOnlyWavetablesTheLibraryCanLoad)
{
    OrvelAudioProcessor p;
    settle (p);
    juce::String error;
    EXPECT_TRUE (p.setOscillatorWavetable (7, "user:Alpha.wav", error, false)); // slot 7 is oscillator D
    EXPECT_EQ (p.getOscillatorWavetableId (3), "user:Alpha.wav");
    EXPECT_EQ (property (p, "oscDWavetableId"), "user:Alpha.wav");
    EXPECT_EQ (p.getOscillatorWavetableName (3), "Alpha");
    EXPECT_NE (p.getOscillatorWavetable (3), p.getOscillatorWavetable (0));
    EXPECT_FALSE (p.undoManager.canUndo());

    const auto bankBefore = p.getOscillatorWavetable (3);
    for (const auto* id : { "user:Missing.wav", "", "factory:nothing", "user:../Alpha.wav" })
    {
        error.clear();
        EXPECT_FALSE (p.setOscillatorWavetable (3, id, error, true)) << id;
        EXPECT_TRUE (error.isNotEmpty()) << id;
        EXPECT_EQ (p.getOscillatorWavetableId (3), "user:Alpha.wav") << id;
        EXPECT_EQ (property (p, "oscDWavetableId"), "user:Alpha.wav") << id;
        EXPECT_EQ (p.getOscillatorWavetable (3), bankBefore) << id;
    }
    EXPECT_FALSE (p.undoManager.canUndo());

    // A slot whose wavetable has left the library is shown as the built-in bank.
    userFolder.getChildFile ("Alpha.wav").deleteFile();
    p.wavetableLibrary.rescan();
    EXPECT_EQ (p.getOscillatorWavetableName (3), "Factory Core");
}

// With undo the choice is one step of the open transaction; undo and redo
// move the property, and the re-sync moves the slot without adding history.
TEST_F (WavetableSlots, UndoAndRedoOfAChoiceBringTheSlotAlong)
{
    OrvelAudioProcessor p;
    settle (p);
    juce::String error;
    p.undoManager.beginNewTransaction ("Choose wavetable");
    ASSERT_TRUE (p.setOscillatorWavetable (1, "user:Bravo.wav", error, true));
    const auto bravo = p.getOscillatorWavetable (1);

    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (property (p, "oscBWavetableId"), "factory:core");
    EXPECT_EQ (p.getOscillatorWavetableId (1), "user:Bravo.wav"); // until the editor re-syncs
    p.syncRuntimeStateFromTree();
    EXPECT_EQ (p.getOscillatorWavetableId (1), "factory:core");
    EXPECT_EQ (p.getOscillatorWavetable (1), p.getOscillatorWavetable (0));
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_TRUE (p.undoManager.canRedo());

    ASSERT_TRUE (p.undoManager.redo());
    p.syncRuntimeStateFromTree();
    EXPECT_EQ (p.getOscillatorWavetableId (1), "user:Bravo.wav");
    EXPECT_EQ (p.getOscillatorWavetable (1), bravo); // the library's cached bank
    EXPECT_FALSE (p.undoManager.canRedo());

    // Redone onto a table that has gone meanwhile: the slot falls back to the built-in bank.
    ASSERT_TRUE (p.undoManager.undo());
    p.syncRuntimeStateFromTree();
    userFolder.getChildFile ("Bravo.wav").deleteFile();
    ASSERT_TRUE (p.undoManager.redo());
    p.syncRuntimeStateFromTree();
    EXPECT_EQ (p.getOscillatorWavetableId (1), "factory:core");
    EXPECT_EQ (property (p, "oscBWavetableId"), "user:Bravo.wav"); // the tree is not rewritten
}

TEST_F (WavetableSlots, RandomChoicesAreRepeatableAndOneUndoStep)
{
    OrvelAudioProcessor a, b;
    settle (a);
    EXPECT_EQ (a.randomizeOscillatorWavetables (12345u, 0.0f, false), 0);
    EXPECT_FALSE (a.undoManager.canUndo());

    a.undoManager.beginNewTransaction ("Controlled random");
    b.undoManager.beginNewTransaction ("Controlled random");
    EXPECT_EQ (a.randomizeOscillatorWavetables (12345u, 1.0f, false), 4);
    EXPECT_EQ (b.randomizeOscillatorWavetables (12345u, 1.0f, true), 4);
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_NE (a.getOscillatorWavetableId (slot), "factory:core") << slot;
        EXPECT_EQ (a.getOscillatorWavetableId (slot), b.getOscillatorWavetableId (slot)) << slot;
    }
    // Seed 0 stands for the fixed seed.
    OrvelAudioProcessor c, d;
    c.randomizeOscillatorWavetables (0u, 1.0f, false);
    d.randomizeOscillatorWavetables (0x9E3779B9u, 1.0f, false);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (c.getOscillatorWavetableId (slot), d.getOscillatorWavetableId (slot)) << slot;

    EXPECT_EQ (a.undoManager.getUndoDescription(), "Controlled random");
    ASSERT_TRUE (a.undoManager.undo());
    EXPECT_FALSE (a.undoManager.canUndo());
    a.syncRuntimeStateFromTree();
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (a.getOscillatorWavetableId (slot), "factory:core") << slot;
}

// Candidates that all fail to load are each tried once: the call ends and
// every slot keeps its wavetable.
TEST_F (WavetableSlots, RandomChoiceOverUnloadableTablesEndsWithoutAChange)
{
    onlyUnloadableUserTables();
    OrvelAudioProcessor p;
    p.wavetableLibrary.rescan();
    ASSERT_EQ (p.wavetableLibrary.getEntries().size(), 4u);
    for (const uint32_t seed : { 1u, 7u, 0u, 0xffffffffu })
        EXPECT_EQ (p.randomizeOscillatorWavetables (seed, 1.0f, false), 0) << seed;
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (p.getOscillatorWavetableId (slot), "factory:core");

    // A library of the built-in bank alone offers nothing to change to.
    userFolder.deleteRecursively();
    EXPECT_EQ (p.randomizeOscillatorWavetables (0u, 1.0f, false), 0);
}

//==============================================================================
TEST (FmBanks, TheFirstSwitchCopiesTheSharedBankLaterSwitchesKeepTheOwnValues)
{
    OrvelAudioProcessor p;
    p.setParameterValue ("fm4Op2Level", 33.0f);
    p.setParameterValue ("fm4Algorithm", 3.0f);
    p.setParameterValue ("fm4Op4Attack", 1234.5f);
    settle (p);
    const auto before = allValues (p);

    EXPECT_EQ (p.getOscillatorFmPrefix (1), "fm4");
    p.setOscillatorFmOwn (1, true);
    EXPECT_EQ (p.getOscillatorFmPrefix (1), "osc2Fm4");
    EXPECT_TRUE (p.isOscillatorFmOwn (1));
    EXPECT_EQ (valueOf (p, "osc2Fm4Op2Level"), 33.0f);
    EXPECT_EQ (valueOf (p, "osc2Fm4Algorithm"), 3.0f);
    EXPECT_EQ (valueOf (p, "osc2Fm4Op4Attack"), valueOf (p, "fm4Op4Attack"));
    EXPECT_EQ (valueOf (p, "osc2FmOwnInitialized"), 1.0f);
    EXPECT_EQ (valueOf (p, "osc1Fm4Op2Level"), valueOf (p, "osc3Fm4Op2Level")); // other oscillators untouched
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Copy shared FM to OSC 2");

    // One undo step takes it all back.
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (allValues (p), before);
    EXPECT_FALSE (p.undoManager.canUndo());
    ASSERT_TRUE (p.undoManager.redo());
    EXPECT_EQ (valueOf (p, "osc2Fm4Op2Level"), 33.0f);

    // Back to the shared bank and to the own one again: the own values stay.
    p.setOscillatorFmOwn (1, false);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Switch OSC 2 FM bank");
    EXPECT_FALSE (p.isOscillatorFmOwn (1));
    p.setParameterValue ("fm4Op2Level", 80.0f);
    flush (p);
    p.setOscillatorFmOwn (1, true);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Switch OSC 2 FM bank");
    EXPECT_EQ (valueOf (p, "osc2Fm4Op2Level"), 33.0f);
    EXPECT_TRUE (p.isOscillatorFmOwn (1));

    // Indices are clamped; a switch is run inside a batch, so the batch is closed afterwards.
    p.setOscillatorFmOwn (9, true);
    EXPECT_TRUE (p.isOscillatorFmOwn (3));
    EXPECT_EQ (p.parameterBatchDepth.load(), 0);
    EXPECT_EQ (p.parameterBatchGeneration.load() % 2, 0u);
}

// The FM commands flush pending hardware XY values first and keep the audio
// thread from writing new ones while they change parameters.
TEST (FmBanks, SwitchingFlushesLiveXYValuesFirst)
{
    OrvelAudioProcessor p;
    orvel::HardwareXYMapping mapping;
    mapping.enabled = true;
    mapping.autoDepth = false;
    mapping.x = { 1, 16, 0, 0.0f, 1.0f, false };
    p.setHardwareXYMapping (mapping, false);
    const uint8_t move[] { 0xb0, 16, 127 };
    p.processHardwareXYMidi (move, 3);
    settle (p);

    p.setOscillatorFmOwn (0, true);
    EXPECT_EQ (valueOf (p, "vectorX"), 100.0f);
    EXPECT_EQ (p.getLiveXYValue (4, 0, -1.0f), -1.0f);
}
} // namespace
