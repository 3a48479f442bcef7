/*
 * Drives the FX rack commands of an OrvelAudioProcessor and checks what they leave behind in three
 * places: the parameters, the rack's state tree and the runtime copies read back through getters.
 * Commands write forward into these places, while load and sync go from the tree to the runtime
 * copies; load may also repair or migrate the tree, sync may not. Slot arguments count from 0 but
 * parameter and property names count from 1, so slot 5 is "fxSlot6...". Tests that examine undo
 * call settle before the command and flush before they look at the history.
 */
#include "FxTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace fxtest;

// Chain orders are indexed by position and hold slot numbers, so this is the order in which slot n
// runs at position n. Clearing the rack and loading a state without stored positions must both
// give it.
constexpr std::array<int, 16> identity { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

// Sets types directly, without going through an add command, so chain positions stay where they
// were. Slots count from 0, and type 0 means empty.
void makeActive (OrvelAudioProcessor& p, std::initializer_list<std::pair<int, int>> slotsAndTypes)
{
    for (const auto& [slot, type] : slotsAndTypes)
        p.setFxSlotTypeParameters (slot, type);
}

// Pins both directions of the type encoding. Type holds the plain code, while TypeV2 and TypeCode
// hold code + 1 so that 0 can mean "not set". A code too large for an older encoding is written
// there as 0: code 7 gives 0, 8, 8 and code 14 gives 0, 0, 15. Codes are first clamped to 0..29,
// so 99 is stored as 30 in TypeCode and reads back as 29.
TEST (FxRackCommands, TypeCodesAreWrittenInThreeEncodingsAndReadBackNewestFirst)
{
    OrvelAudioProcessor p;
    // code -> (Type, TypeV2, TypeCode)
    const struct { int code; float type, typeV2, typeCode; } writes[] {
        { 0, 0, 1, 1 }, { 3, 3, 4, 4 }, { 7, 0, 8, 8 }, { 14, 0, 0, 15 }, { 29, 0, 0, 30 }, { 99, 0, 0, 30 }, { -4, 0, 1, 1 },
    };
    for (const auto& w : writes)
    {
        p.setFxSlotTypeParameters (5, w.code);
        EXPECT_EQ (valueOf (p, "fxSlot6Type"), w.type) << w.code;
        EXPECT_EQ (valueOf (p, "fxSlot6TypeV2"), w.typeV2) << w.code;
        EXPECT_EQ (valueOf (p, "fxSlot6TypeCode"), w.typeCode) << w.code;
        EXPECT_EQ (p.getEffectiveFxSlotType (5), juce::jlimit (0, 29, w.code));
    }

    // Older sounds hold only the older encodings.
    const struct { float type, typeV2, typeCode; int expected; } reads[] {
        { 2, 3, 15, 14 }, { 0, 0, 31, 0 }, { 5, 8, 255, 0 }, { 3, 0, 0, 3 }, { 0, 8, 0, 7 }, { 1, 3, 0, 2 },
    };
    // The first nonzero value among TypeCode, TypeV2 and Type decides. With 2, 3, 15 the TypeCode
    // wins and gives 14; with 1, 3, 0 the TypeV2 gives 2. A TypeCode beyond the range yields 0 and
    // does not fall back: 5, 8, 255 reads as empty although both older values name an effect.
    for (const auto& r : reads)
    {
        p.setParameterValue ("fxSlot2Type", r.type);
        p.setParameterValue ("fxSlot2TypeV2", r.typeV2);
        p.setParameterValue ("fxSlot2TypeCode", r.typeCode);
        EXPECT_EQ (p.getEffectiveFxSlotType (1), r.expected) << r.type << " " << r.typeV2 << " " << r.typeCode;
    }
}

// Runs the commands one after another on the same prepared rack. Every case has to end with the
// rack restored and the history empty, or the next one would start from a different state and its
// single-step check would fail.
TEST (FxRackCommands, EveryCommandIsOneNamedUndoStepAndUndoRestoresTheRuntimeCopies)
{
    struct Case
    {
        const char* name;
        std::function<void (OrvelAudioProcessor&)> run;
    };
    // The name doubles as the expected undo description. Arguments are chosen so that each command
    // really changes the prepared rack: topology 2 differs from the 1 set below, and slot 4 runs
    // first there, so reordering it to 1 moves it. A command without effect would leave nothing to
    // undo.
    const Case cases[] {
        { "Change FX type", [] (OrvelAudioProcessor& p) { p.changeFxSlotType (3, 9); } },
        { "Change FX routing topology", [] (OrvelAudioProcessor& p) { p.setFxRoutingTopology (2); } },
        { "Change FX branch", [] (OrvelAudioProcessor& p) { p.setFxSlotBranch (1, 2); } },
        { "Move FX slot", [] (OrvelAudioProcessor& p) { p.moveFxSlot (0, 3); } },
        { "Reorder FX chain", [] (OrvelAudioProcessor& p) { p.reorderFxChain (4, 1); } },
        { "Add FX effect", [] (OrvelAudioProcessor& p) { p.addFxEffect (14, 6); } },
        { "Remove FX slot", [] (OrvelAudioProcessor& p) { p.removeFxSlot (4); } },
        { "Clear FX rack", [] (OrvelAudioProcessor& p) { p.clearFxRack(); } },
    };

    OrvelAudioProcessor p;
    // A rack with some structure: slots 2 and 4 active, 4 first, slot 2 on B, parallel.
    makeActive (p, { { 2, 4 }, { 4, 5 } });
    p.reorderFxChain (4, 0);
    p.setFxSlotBranch (2, 1);
    p.setFxRoutingTopology (1);
    settle (p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto valuesBefore = allValues (p);
        // A ValueTree is a handle to shared data, so without createCopy this "before" state would
        // change along with the rack and the later comparison would prove nothing.
        const auto rackBefore = rackState (p).createCopy();
        const auto orderBefore = chainOrder (p);
        const auto branchesBefore = branches (p);
        const auto topologyBefore = p.getFxRoutingTopology();

        c.run (p);
        flush (p);
        ASSERT_TRUE (p.undoManager.canUndo());
        EXPECT_EQ (p.undoManager.getUndoDescription(), c.name);
        // The two comparisons are joined because a command may touch only one side: a topology
        // change shows in the rack tree, a type change in the parameters.
        EXPECT_FALSE (allValues (p) == valuesBefore && rackState (p).isEquivalentTo (rackBefore));

        // The audio thread's copies always match the tree after a command.
        const auto afterOrder = chainOrder (p);
        // position1 to position16 store the zero-based slot that runs at that place, so property i
        // + 1 must equal entry i of the runtime order.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ ((int) rackState (p).getProperty ("position" + juce::String (i + 1)), afterOrder[(size_t) i]);

        ASSERT_TRUE (p.undoManager.undo());
        EXPECT_FALSE (p.undoManager.canUndo()); // exactly one step
        // Undo works on the tree, so the runtime copies are read again from it before the getters
        // are compared. The same call follows the redo and the second undo below.
        p.syncRuntimeStateFromTree();
        EXPECT_EQ (allValues (p), valuesBefore);
        EXPECT_TRUE (rackState (p).isEquivalentTo (rackBefore));
        EXPECT_EQ (chainOrder (p), orderBefore);
        EXPECT_EQ (branches (p), branchesBefore);
        EXPECT_EQ (p.getFxRoutingTopology(), topologyBefore);

        // Redo brings the command's result back, structure included.
        ASSERT_TRUE (p.undoManager.redo());
        p.syncRuntimeStateFromTree();
        EXPECT_EQ (chainOrder (p), afterOrder);
        ASSERT_TRUE (p.undoManager.undo());
        p.syncRuntimeStateFromTree();
        // After the second undo the command is still available for redo. Dropping it gives the
        // next case an empty history, which the "exactly one step" check relies on.
        p.undoManager.clearUndoHistory();
    }
}

// Counts what a host would see. A value that already matches must cause neither a change nor a
// gesture, so the totals depend on what the rack held before the command.
TEST (FxRackCommands, CommandsChangeEachParameterInsideOneGestureAndSkipUnchangedOnes)
{
    OrvelAudioProcessor p;
    settle (p);
    fxtest::HostNotifications host;
    p.addListener (&host);

    // A new rack holds Type 0 but neither TypeV2 nor TypeCode: clearing writes 2 values per slot.
    p.clearFxRack();
    // 16 slots times 2 values, TypeV2 and TypeCode, gives 32. Type is already 0 and is skipped, as
    // are the other slot parameters, which still have their defaults.
    EXPECT_EQ (host.changes, 32);
    EXPECT_EQ (host.gestureBegins, 32);
    EXPECT_EQ (host.gestureEnds, 32);
    EXPECT_FALSE (host.changedOutsideGesture);
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Clear FX rack");

    // Now everything is as the commands would write it: nothing reaches the host or the history.
    settle (p);
    // The counters still hold the 32 changes of the first clear, so they have to go back to zero
    // before the silent commands are counted.
    host.reset();
    p.clearFxRack();
    p.changeFxSlotType (0, 0);
    p.resetFxSlotParameters (3);
    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (host.gestureBegins, 0);
    flush (p);
    EXPECT_FALSE (p.undoManager.canUndo());
    // The processor keeps a plain pointer to its listener. host is declared after p and is
    // destroyed first, so it must be detached before the scope ends.
    p.removeListener (&host);
}

// Separates two choices made by an add: the slot is the lowest-numbered empty one, while the place
// in the chain comes right after the last active slot.
TEST (FxRackCommands, AddPutsTheEffectIntoTheFirstEmptySlotAndRunsItAfterTheLastActiveOne)
{
    OrvelAudioProcessor p;
    makeActive (p, { { 0, 1 }, { 2, 4 } });
    // Gives the still empty slot 1 a leftover branch, so that the checks below can show that
    // adding an effect returns it to branch 0.
    p.setFxSlotBranch (1, 2);
    settle (p);

    EXPECT_EQ (p.addFxEffect (5, -1), 1);
    EXPECT_EQ (p.getEffectiveFxSlotType (1), 5);
    // Slots 0 and 2 were active, so slot 1 is free and receives the effect. It leaves position 1
    // and goes in behind slot 2, giving 0, 2, 1; the empty slots from 3 on keep their order.
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ (p.getFxSlotBranch (1), 0);
    EXPECT_EQ ((int) rackState (p).getProperty ("slot2Branch"), 0);
    EXPECT_EQ (p.countActiveFxSlots(), 3);
    // getActiveFxSlot counts active slots in chain order, here 0, 2, 1, so index 1 is slot 2 and
    // index 3 is past the end and gives -1. getFxChainSlotAt and findFxChainPosition are inverse
    // lookups over the whole chain.
    EXPECT_EQ (p.getActiveFxSlot (1), 2);
    EXPECT_EQ (p.getActiveFxSlot (2), 1);
    EXPECT_EQ (p.getActiveFxSlot (3), -1);
    EXPECT_EQ (p.getFxChainSlotAt (2), 1);
    EXPECT_EQ (p.findFxChainPosition (1), 2);

    // Type and mode are clamped; a negative mode leaves the mode parameter alone.
    p.setParameterValue ("fxSlot5LimitV2Mode", 1.0f);
    // Type 0 would mean an empty slot, so an add clamps to 1 at the lower end, unlike the direct
    // type write, which accepts 0. The upper limit is 29 for both.
    EXPECT_EQ (p.addFxEffect (0, -1), 3);
    EXPECT_EQ (p.getEffectiveFxSlotType (3), 1);
    EXPECT_EQ (p.addFxEffect (120, -1), 4);
    EXPECT_EQ (p.getEffectiveFxSlotType (4), 29);
    EXPECT_EQ (valueOf (p, "fxSlot5LimitV2Mode"), 1.0f);
    EXPECT_EQ (p.addFxEffect (15, 40), 5);
    EXPECT_EQ (valueOf (p, "fxSlot6EchoMode"), 7.0f); // Character Delay's last mode
    EXPECT_EQ (valueOf (p, "fxSlot6Mix"), 20.0f);

    // The diagnostic log names the slot and the type.
    const auto log = p.diagnosticService->getLogFile();
    const auto expected = "instance=" + juce::String (p.getInstanceNumber()) + " event=effect_added a=5.00 b=15.00";
    // The line may reach the file some time after the command returns, so this polls for up to 300
    // times 10 ms, about 3 seconds, and stops at the first match. The instance number in the text
    // keeps lines from other processors from matching.
    for (int i = 0; i < 300 && ! log.loadFileAsString().contains (expected); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (log.loadFileAsString().contains (expected));
}

// The mix follows the topology and not the mode: mode 6 gets 20 under topology 0 but 100 under
// topology 2. Mode 6 is the one that also writes the shimmer values.
TEST (FxRackCommands, AddSpaceReverbSetsItsMixByTopologyAndItsShimmerValuesOnlyInShimmerMode)
{
    const struct { int topology; int mode; float mix; bool shimmer; } cases[] {
        { 0, 6, 20, true }, { 1, 2, 20, false }, { 2, 6, 100, true },
    };
    for (const auto& c : cases)
    {
        // A new processor per case leaves slot 0 empty, so the add returns 0 and the "fxSlot1"
        // names below refer to the right slot.
        OrvelAudioProcessor p;
        p.setFxRoutingTopology (c.topology);
        // These values differ from what the shimmer setup writes. They show that mode 6 overwrites
        // them and, in the other branch, that mode 2 leaves P1 and the gate as they were.
        p.setParameterValue ("fxSlot1SpaceP1", 12.0f);
        p.setParameterValue ("fxSlot1SpaceP12", 2.0f);
        p.setParameterValue ("fxSlot1ShimmerGate", 1.0f);
        ASSERT_EQ (p.addFxEffect (14, c.mode), 0);
        EXPECT_EQ (valueOf (p, "fxSlot1Mix"), c.mix);
        EXPECT_EQ (valueOf (p, "fxSlot1SpaceMode"), (float) c.mode);
        if (c.shimmer)
        {
            const float expected[9] { 8, 75, 9000, 85, 100, 0, 0, 80, 0 };
            for (int k = 1; k <= 9; ++k)
                EXPECT_NEAR (valueOf (p, "fxSlot1SpaceP" + juce::String (k)), expected[k - 1], 1.0e-3f) << k;
            const auto& descriptor = orvel::getExtendedFxDescriptor (14);
            // Parameter names count from 1 and the descriptor array from 0, so P12 is entry 11.
            // Its expected value comes from the descriptor, so this check follows a changed
            // default, while the nine values above are fixed numbers.
            EXPECT_NEAR (valueOf (p, "fxSlot1SpaceP12"), descriptor.parameters[11].defaultValue, 1.0e-3f);
            EXPECT_EQ (valueOf (p, "fxSlot1ShimmerGate"), 0.0f);
            EXPECT_EQ (valueOf (p, "fxSlot1ShimmerTails"), 1.0f);
            EXPECT_EQ (valueOf (p, "fxSlot1ShimmerCascade"), 0.0f);
        }
        else
        {
            EXPECT_NEAR (valueOf (p, "fxSlot1SpaceP1"), 12.0f, 1.0e-3f);
            EXPECT_EQ (valueOf (p, "fxSlot1ShimmerGate"), 1.0f);
        }
    }
}

// With types 1 to 16 there is no slot of type 0 left. The add must then return -1 before it writes
// anything, so parameters, rack tree and undo history are all compared with their earlier state.
TEST (FxRackCommands, AddToAFullRackChangesNothing)
{
    OrvelAudioProcessor p;
    for (int slot = 0; slot < 16; ++slot)
        p.setFxSlotTypeParameters (slot, 1 + slot);
    settle (p);
    const auto values = allValues (p);
    const auto rack = rackState (p).createCopy();
    EXPECT_EQ (p.addFxEffect (4, 0), -1);
    flush (p);
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (allValues (p), values);
    EXPECT_TRUE (rackState (p).isEquivalentTo (rack));
    EXPECT_EQ (p.countActiveFxSlots(), 16);
}

// reorderFxChain takes a target index among the active slots, whereas moveFxSlot shifts a slot by
// a number of positions in the full chain, empty slots included.
TEST (FxRackCommands, ReorderMovesAnActiveSlotAmongTheActiveOnesAndGathersTheEmptyOnes)
{
    OrvelAudioProcessor p;
    makeActive (p, { { 2, 1 }, { 5, 2 }, { 7, 3 } });
    // Chain 3, 2, 0, 5, 1, 7, 4, 6, 8..15 gives the active order 2, 5, 7.
    p.moveFxSlot (3, -3);
    p.moveFxSlot (2, -1);
    settle (p);
    // A move swaps the slot with the one at the target position. Moving slot 3 by -3 turns 0, 1,
    // 2, 3 into 3, 1, 2, 0, and moving slot 2 by -1 then gives 3, 2, 1, 0. Shifting the slots in
    // between would have ended in 3, 0, 2, 1.
    ASSERT_EQ (chainOrder (p), (std::array<int, 16> { 3, 2, 1, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));

    p.reorderFxChain (7, 0);
    // The active order 2, 5, 7 becomes 7, 2, 5 and is placed at the front. The empty slots follow
    // in the order they already had: 3, 1, 0, 4, 6, 8 and so on.
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 7, 2, 5, 3, 1, 0, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15 }));
    // 99 is beyond the three active slots and is clamped to the last active index, so slot 7 runs
    // after 2 and 5 but still before the empty slots.
    p.reorderFxChain (7, 99);
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 2, 5, 7, 3, 1, 0, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15 }));

    // An empty slot, a zero move and a move that clamps back change nothing.
    settle (p);
    p.reorderFxChain (3, 0);
    p.moveFxSlot (5, 0);
    p.moveFxSlot (15, 40); // slot 15 already runs last
    flush (p);
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 2, 5, 7, 3, 1, 0, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15 }));
}

// Compares the two ways of emptying slots. Removing one slot resets its parameters and branch but
// leaves the chain alone; clearing also restores the chain order. The hold controller number
// survives both.
TEST (FxRackCommands, RemoveAndClearReturnSlotsToDefaultsButKeepHoldSettings)
{
    OrvelAudioProcessor p;
    makeActive (p, { { 4, 4 }, { 6, 14 } });
    // Each value differs from the default expected after the removal, for instance Enabled and
    // ShimmerTails are 0 because they reset to 1. HoldCc is the exception that must still read 12
    // afterwards.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "fxSlot5Enabled", 0 }, { "fxSlot5InputDb", 6 }, { "fxSlot5Mix", 40 }, { "fxSlot5DelayTimeLeftMs", 900 },
             { "fxSlot5EchoDivision", 2 }, { "fxSlot5Quality", 1 }, { "fxSlot5HoldCc", 12 }, { "fxSlot5ShimmerTails", 0 } })
        p.setParameterValue (id, value);
    p.setFxSlotBranch (4, 2);
    // Puts slot 6 ahead of slot 4, so the chain is no longer in its initial order and the later
    // checks can tell a kept order from a reset one.
    p.reorderFxChain (6, 0);
    const auto orderBefore = chainOrder (p);

    p.removeFxSlot (4);
    EXPECT_EQ (p.getEffectiveFxSlotType (4), 0);
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "fxSlot5Enabled", 1 }, { "fxSlot5InputDb", 0 }, { "fxSlot5Mix", 100 }, { "fxSlot5DelayTimeLeftMs", 360 },
             { "fxSlot5DelayTimeRightMs", 520 }, { "fxSlot5EchoDivision", 6 }, { "fxSlot5Quality", 0 },
             { "fxSlot5ShimmerTails", 1 }, { "fxSlot5HoldCc", 12 } })
        EXPECT_NEAR (valueOf (p, id), value, 1.0e-3f) << id;
    EXPECT_EQ (p.getFxSlotBranch (4), 0);
    EXPECT_EQ (chainOrder (p), orderBefore); // its chain position stays

    p.setFxSlotBranch (6, 1);
    p.setFxRoutingTopology (2);
    p.clearFxRack();
    EXPECT_EQ (p.countActiveFxSlots(), 0);
    EXPECT_EQ (chainOrder (p), identity);
    EXPECT_EQ (branches (p), (std::array<int, 16> {}));
    EXPECT_EQ (p.getFxRoutingTopology(), 2); // the topology is not part of clearing
    EXPECT_NEAR (valueOf (p, "fxSlot5HoldCc"), 12.0f, 1.0e-3f);
}

// Repair has to turn any stored values into a permutation of 0..15. It goes front to back: a
// position takes its stored slot if that is valid and free, otherwise the slot with its own index,
// otherwise the lowest free one.
TEST (FxRackCommands, LoadRepairsStoredChainOrders)
{
    // Each case: the values stored in position1.. (void: missing) and the order loaded.
    struct Case
    {
        const char* name;
        std::vector<juce::var> stored;
        std::array<int, 16> expected;
    };
    // In "duplicate", position 0 takes slot 1; position 1 finds 1 taken, both as stored value and
    // as own index, and gets 0. In "negative", position 0 falls back to slot 0 before position 1
    // can claim it, which shows the single pass. Text that is no number counts as invalid and not
    // as 0, so "abc" at position 1 gives 1, and "-1e300" at position 3 gets 0 because "3" already
    // took slot 3.
    const Case cases[] {
        { "duplicate", { 1, 1, 2, 3 }, { 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "out of range keeps its own index", { 0, 1, 2, 3, 20 }, identity },
        { "negative", { -1, 0 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "own index taken gives the lowest free",
          { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1 },
          { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 } },
        { "text and huge numbers", { "3", "abc", "1e300", "-1e300", "nan", 2.9 }, { 3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "all missing", {}, identity },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree rack ("FxRackState");
        for (size_t i = 0; i < c.stored.size(); ++i)
            rack.setProperty ("position" + juce::String ((int) i + 1), c.stored[i], nullptr);
        const auto order = orvel::repairFxChainOrder (rack);
        EXPECT_EQ (order, c.expected);
    }

    // Loading writes the repaired order back and fills the runtime copy.
    OrvelAudioProcessor p;
    // This handle shares its data with the processor's tree, so the edits below are what
    // loadFxRackState reads, and the repaired values can be read back through it.
    auto rack = rackState (p);
    rack.setProperty ("position1", 1, nullptr);
    rack.setProperty ("position2", 1, nullptr);
    rack.setProperty ("position5", 20, nullptr);
    p.loadFxRackState();
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ ((int) rack.getProperty ("position2"), 0);
    EXPECT_EQ ((int) rack.getProperty ("position5"), 4);
}

// Two schema properties guard separate migrations: topologySchema covers routing and branches,
// bankSchema covers the seeding of slot parameters. Loading writes the property back, which is
// what keeps a migration from running again.
TEST (FxRackCommands, LoadMigratesOlderRackStatesOnce)
{
    OrvelAudioProcessor p;
    p.setParameterValue ("fxDelayTimeLeftMs", 250.0f);
    p.setParameterValue ("fxChorusFeedback", -40.0f);

    // No topology schema: the stored routing and branches are not trusted.
    auto rack = rackState (p);
    rack.removeProperty ("topologySchema", nullptr);
    rack.setProperty ("routingMode", 2, nullptr);
    rack.setProperty ("slot3Branch", 2, nullptr);
    p.loadFxRackState();
    EXPECT_EQ (p.getFxRoutingTopology(), 0);
    EXPECT_EQ (p.getFxSlotBranch (2), 0);
    EXPECT_EQ ((int) rack.getProperty ("topologySchema"), 1);
    EXPECT_EQ ((int) rack.getProperty ("routingMode"), 0);
    // The bank schema is current, so nothing was seeded.
    EXPECT_NEAR (valueOf (p, "fxSlot1DelayTimeLeftMs"), 360.0f, 1.0e-3f);

    // With a valid topology the stored values are clamped into range.
    rack.setProperty ("routingMode", 7, nullptr);
    rack.setProperty ("slot3Branch", -2, nullptr);
    rack.setProperty ("slot4Branch", "1", nullptr);
    p.loadFxRackState();
    // 7 is limited to the highest topology, 2, and branch -2 to 0, while a branch stored as the
    // text "1" is read as a number. The clamped topology is also written back to the tree.
    EXPECT_EQ (p.getFxRoutingTopology(), 2);
    EXPECT_EQ (p.getFxSlotBranch (2), 0);
    EXPECT_EQ (p.getFxSlotBranch (3), 1);
    EXPECT_EQ ((int) rack.getProperty ("routingMode"), 2);

    // No bank schema: every slot is seeded from the fixed chain, once.
    rack.removeProperty ("bankSchema", nullptr);
    p.loadFxRackState();
    for (int slot = 0; slot < 16; ++slot)
    {
        EXPECT_NEAR (valueOf (p, slotId (slot, "DelayTimeLeftMs")), 250.0f, 1.0e-3f) << slot;
        EXPECT_NEAR (valueOf (p, slotId (slot, "ChorusFeedback")), -40.0f, 1.0e-3f) << slot;
    }
    EXPECT_EQ ((int) rack.getProperty ("bankSchema"), 1);
    // A value unlike the seeded 250 reveals a second seeding: the load that follows must keep 500,
    // because bankSchema is now present.
    p.setParameterValue ("fxSlot1DelayTimeLeftMs", 500.0f);
    p.loadFxRackState();
    EXPECT_NEAR (valueOf (p, "fxSlot1DelayTimeLeftMs"), 500.0f, 1.0e-3f);

    // A state without the child gets a fresh one, which is not seeded.
    p.parameterState.state.removeChild (rack, nullptr);
    p.loadFxRackState();
    // The old handle now refers to a detached tree, so the new child has to be fetched again.
    const auto created = rackState (p);
    ASSERT_TRUE (created.isValid());
    // The new child is appended last, and its properties come in a fixed order: 16 positions at
    // indexes 0 to 15, bankSchema at 16, and the first branch at 19. Because it is created with a
    // current bankSchema, slot 1 keeps its 500.
    EXPECT_EQ (p.parameterState.state.indexOf (created), p.parameterState.state.getNumChildren() - 1);
    EXPECT_EQ ((int) created.getProperty ("bankSchema"), 1);
    EXPECT_EQ (created.getPropertyName (0).toString(), "position1");
    EXPECT_EQ (created.getPropertyName (16).toString(), "bankSchema");
    EXPECT_EQ (created.getPropertyName (19).toString(), "slot1Branch");
    EXPECT_NEAR (valueOf (p, "fxSlot1DelayTimeLeftMs"), 500.0f, 1.0e-3f);
}

// Sync applies the same repair and clamping as load, but only to the runtime copies. The tree must
// stay exactly as stored, even where it holds a duplicate.
TEST (FxRackCommands, SyncRereadsTheTreeWithoutWritingIt)
{
    OrvelAudioProcessor p;
    auto rack = rackState (p);
    rack.setProperty ("position1", 3, nullptr);
    rack.setProperty ("position4", 3, nullptr);
    rack.setProperty ("routingMode", 1, nullptr);
    rack.setProperty ("slot2Branch", 2, nullptr);
    // The constructor made Macro2State; undo or redo changes it in place.
    auto macros = p.parameterState.state.getChildWithName ("Macro2State");
    ASSERT_TRUE (macros.isValid());
    macros.setProperty ("route5Enabled", true, nullptr);
    macros.setProperty ("route5Min", -3.0, nullptr);
    macros.setProperty ("route5Max", 0.25, nullptr);
    const auto stored = rack.createCopy();

    p.syncRuntimeStateFromTree();
    // Positions 1 and 4 both store slot 3. The first one gets it; the fourth finds it taken, also
    // as its own index, and receives the lowest free slot, 0.
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ (p.getFxRoutingTopology(), 1);
    EXPECT_EQ (p.getFxSlotBranch (1), 2);
    EXPECT_TRUE (rackState (p).isEquivalentTo (stored));
    // Route 5 in the tree is entry 4 here. The minimum of -3 is clamped to -1, while 0.25 lies
    // within range and is kept.
    EXPECT_TRUE (p.routeMacroRangeEnabled[4].load());
    EXPECT_EQ (p.routeMacroRangeMinimum[4].load(), -1.0f);
    EXPECT_EQ (p.routeMacroRangeMaximum[4].load(), 0.25f);

    // Without a topology schema the topology and branches read as 0, and nothing is migrated.
    rack.removeProperty ("topologySchema", nullptr);
    p.syncRuntimeStateFromTree();
    EXPECT_EQ (p.getFxRoutingTopology(), 0);
    EXPECT_EQ (p.getFxSlotBranch (1), 0);
    EXPECT_FALSE (rack.hasProperty ("topologySchema"));

    // The audio thread fills the rack's structure from the same copies.
    auto settings = std::make_unique<orvel::EngineSettings>();
    p.fillEngineSettings (*settings, false);
    EXPECT_EQ (settings->fx.chainOrder[0], 3);
    EXPECT_EQ (settings->fx.chainOrder[3], 0);
}

// Sync compares the id in the tree with the cached id of each oscillator. The test makes them
// differ from both sides: slot 2 through a new id in the tree, slot 1 through a stale cached id
// while the tree is unchanged.
TEST (FxRackCommands, SyncReloadsOnlyTheWavetableSlotsWhoseIdChanged)
{
    OrvelAudioProcessor p;
    const auto core = p.oscillatorWavetables.get (0);
    p.parameterState.state.setProperty ("oscCWavetableId", "user:does-not-exist", nullptr);
    p.oscillatorWavetableIds[1] = "stale";
    p.syncRuntimeStateFromTree();
    // A missing bank falls back to the built-in one under its own id.
    EXPECT_EQ (p.oscillatorWavetableIds[2], "factory:core");
    EXPECT_EQ (p.oscillatorWavetableIds[1], "factory:core");
    EXPECT_EQ (p.oscillatorWavetables.get (2), core);
    EXPECT_EQ (p.oscillatorWavetableIds[0], "factory:core");
}

// Covers lookups where several parameters can hold one value and a fixed precedence decides, and
// the conversion of a synced pre-delay into milliseconds.
TEST (FxRackCommands, RouteTargetsAndReverbPreDelayLookups)
{
    OrvelAudioProcessor p;
    const struct { float wide, code, target; int expected; } fx[] {
        { 497, 0, 0, 496 }, { 0, 0, 12, 12 }, { 301, 40, 3, 300 }, { 0, 40, 3, 39 }, { 0, 0, 0, 0 },
    };
    // The wide value comes first, then the code, both stored as target + 1, and last the plain
    // target. So 301, 40, 3 gives 300, and 0, 40, 3 gives 39, while a lone 12 is returned
    // unchanged.
    for (const auto& c : fx)
    {
        p.setParameterValue ("mod7FxTargetWide", c.wide);
        p.setParameterValue ("mod7FxTargetCode", c.code);
        p.setParameterValue ("mod7FxTarget", c.target);
        EXPECT_EQ (p.getModRouteFxTarget (6), c.expected) << c.wide << " " << c.code << " " << c.target;
    }
    EXPECT_EQ (p.getModRouteFxTarget (200), p.getModRouteFxTarget (63)); // clamped

    const struct { float v2, wide, code, destination; int expected; } synth[] {
        { 90, 60, 0, 0, 60 }, { 0, 0, 0, 0, 0 }, { 84, 60, 2, 7, 84 }, { 0, 0, 2, 7, 46 }, { 0, 0, 0, 7, 7 },
    };
    // V2 has precedence, then wide, then code, then the plain destination. A V2 value of 90 is not
    // accepted and the lookup goes on to wide, giving 60, whereas 84 is used as it is. Code 2 is
    // translated to target 46 and not returned directly.
    for (const auto& c : synth)
    {
        p.setParameterValue ("mod1SynthTargetV2", c.v2);
        p.setParameterValue ("mod1SynthTargetWide", c.wide);
        p.setParameterValue ("mod1SynthTargetCode", c.code);
        p.setParameterValue ("mod1Destination", c.destination);
        EXPECT_EQ (p.getModRouteSynthTarget (0), c.expected) << c.v2 << " " << c.wide << " " << c.code;
    }
    // Unlike the FX lookup, which clamps the route index, this one returns 0 outside the range.
    // Route 0 still holds destination 7 from the last case, so clamping -1 would have returned 7.
    EXPECT_EQ (p.getModRouteSynthTarget (64), 0);
    EXPECT_EQ (p.getModRouteSynthTarget (-1), 0);

    p.setParameterValue ("fxSlot3ReverbPreDelayMs", 42.0f);
    EXPECT_NEAR (p.getFxSlotReverbPreDelayMs (2), 42.0f, 1.0e-3f);
    p.setParameterValue ("fxSlot3ReverbPreDelaySync", 1.0f);
    p.setParameterValue ("fxSlot3ReverbPreDelayDivision", 9.0f); // "1/16"
    // With sync on, the 42 ms are ignored and the tempo counts. A sixteenth is a quarter of a
    // beat: 500 / 4 = 125 ms at the initial 120 BPM, and 1000 / 4 = 250 ms at 60 BPM.
    EXPECT_NEAR (p.getFxSlotReverbPreDelayMs (2), 125.0f, 1.0e-3f);
    p.blockTempoBpm.store (60.0);
    EXPECT_NEAR (p.getFxSlotReverbPreDelayMs (2), 250.0f, 1.0e-3f);
}

// During a type change the slot's reported type and the effect still sounding differ for a while.
// The settings must then carry the new type together with live values for the old effect.
TEST (FxRackCommands, AnEffectStillPlayingInASlotGoesOnReadingItsSettings)
{
    // A slot switched from a delay to a reverb plays the delay out while the
    // reverb is prepared: the delay's block keeps following its parameters.
    OrvelAudioProcessor p;
    p.setParameterValue ("fxRackMode", 1.0f);
    p.setFxSlotTypeParameters (0, 4); // Delay
    p.setParameterValue (slotId (0, "Enabled"), 1.0f);
    p.setParameterValue (slotId (0, "DelayFeedback"), 70.0f);
    // Slot 1 gets the same feedback but no effect, as a counterpart for the last check: its value
    // must not reach the engine settings.
    p.setParameterValue (slotId (1, "DelayFeedback"), 70.0f);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // The first block makes the engine see the delay, service() prepares it, and the next block
    // runs it. After the later type change service() is not called, so the reverb stays pending
    // and the delay goes on playing.
    p.engine.getFxEffects().service();
    p.processBlock (buffer, midi);
    // The running types are a bit mask with one bit per type code, so exactly bit 4 means that the
    // delay runs alone.
    ASSERT_EQ (p.engine.getFxTypesRunning (0), 1u << 4);

    // The host switches the type: no reverb was offered beforehand.
    p.setParameterValue (slotId (0, "TypeCode"), 6.0f); // Reverb
    p.processBlock (buffer, midi);
    ASSERT_TRUE (p.engine.getActiveFxRack().getSlot (0).isWaitingForEffect());
    ASSERT_EQ (p.engine.getFxTypesRunning (0), 1u << 4);
    p.setParameterValue (slotId (0, "DelayFeedback"), 40.0f);
    auto settings = std::make_unique<orvel::EngineSettings>();
    p.fillEngineSettings (*settings, false);
    // TypeCode 6 means type 5, which the settings already report, while the delay feedback follows
    // the change from 70 to 40 percent and arrives as 0.4.
    EXPECT_EQ (settings->fx.slots[0].type, 5);
    EXPECT_FLOAT_EQ (settings->fx.slots[0].delay.feedback, 0.4f);
    // No delay plays in slot 2: its delay block is left as the record has it.
    EXPECT_FLOAT_EQ (settings->fx.slots[1].delay.feedback, orvel::EngineSettings {}.fx.slots[1].delay.feedback);
    p.releaseResources();
}

// In series the latencies of both effects add up to 1264 samples. On separate parallel branches
// only the longer one counts, 1024, which leaves 240 for the other effect. Latency is read after
// prepareToPlay, so it is called again once the routing has changed.
TEST (FxRackCommands, PrepareReportsTheLatencyOfTheRackBuiltByCommands)
{
    OrvelAudioProcessor p;
    const auto spectral = p.addFxEffect (22, 0);
    const auto limiter = p.addFxEffect (29, 0);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.getReportedLatency(), 1264);

    p.setFxRoutingTopology (1);
    p.setFxSlotBranch (spectral, 0);
    p.setFxSlotBranch (limiter, 1);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.getReportedLatency(), 1024);
}
} // namespace
