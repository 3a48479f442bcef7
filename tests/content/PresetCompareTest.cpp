/*
 * Exercises the preset manager's two compare slots against a live processor: capturing the current
 * sound, restoring it, swapping the slots and applying a snapshot tree edited by hand. Both tests
 * change the parameters and the state tree directly, call the manager, then judge the outcome by
 * return value, status text, undo history and the sound itself. The first runs through the slots
 * in sequence, so each block depends on the slot contents and the live sound left by the one
 * before. The second applies one partial snapshot twice, locked and then unlocked, to show what
 * the locks hold back.
 */
#include "PresetTestSupport.h"

using namespace orvel::test;

namespace
{
using PresetCompare = PresetFolderTest;
} // namespace

TEST_F (PresetCompare, CaptureRestoreAndSwapWithTheirMessages)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    // The processor's callback re-reads the state and tidies it; this test looks at the snapshots alone.
    int callbacks = 0;
    manager.onStateLoaded = [&callbacks] { ++callbacks; };

    // A swap is refused only while both slots are empty; with just A filled it succeeds further
    // down.
    EXPECT_FALSE (manager.swapCompareSnapshots());
    EXPECT_EQ (manager.status, "Compare A and B are both empty.");
    EXPECT_FALSE (manager.restoreCompareSnapshot (0));
    EXPECT_EQ (manager.status, "Compare snapshot is empty.");

    // Sound A, captured twice: the second capture counts.
    setNormalised (processor, "filterCutoffHz", 0.1f);
    ASSERT_TRUE (manager.captureCompareSnapshot (0, true));
    // Differs from the 0.1 of the first capture, so a slot that kept the older sound would show up
    // in the fingerprint comparison.
    setNormalised (processor, "filterCutoffHz", 0.2f);
    state.setProperty ("oscDWavetableId", "user:A.wav", nullptr);
    state.appendChild (juce::ValueTree ("Macro2State").setProperty ("name1", "A", nullptr), nullptr);
    ASSERT_TRUE (manager.captureCompareSnapshot (0, true));
    EXPECT_EQ (manager.status, "Captured Compare A.");
    // copyState() flushes parameter values still waiting to reach the state tree, so tree and
    // parameters agree before the sound is recorded.
    processor.parameterState.copyState();
    const auto soundA = soundFingerprint (processor);

    // Sound B adds a pattern bank that A did not have.
    setNormalised (processor, "filterCutoffHz", 0.7f);
    state.setProperty ("oscDWavetableId", "user:B.wav", nullptr);
    state.appendChild (juce::ValueTree ("PatternBanks").setProperty ("bank", "B", nullptr), nullptr);
    // Macro2State exists in both sounds and has to change back from B to A, whereas PatternBanks
    // exists only in B and has to disappear on restore.
    state.getChildWithName ("Macro2State").setProperty ("name1", "B", nullptr);
    manager.currentName = "Identity";
    processor.parameterState.copyState();
    // Cleared after copyState(), since that flush can itself be undoable. The restore must be the
    // only entry for the later canUndo() check to hold.
    processor.undoManager.clearUndoHistory();
    const auto soundB = soundFingerprint (processor);

    ASSERT_TRUE (manager.restoreCompareSnapshot (0));
    EXPECT_EQ (manager.status, "Restored Compare A.");
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (firstDifference (soundA, soundFingerprint (processor)), "");
    EXPECT_FALSE (state.getChildWithName ("PatternBanks").isValid());
    EXPECT_EQ (manager.currentName, "Identity");
    // Restoring reads slot A without emptying it, and the replaced sound B is not put into the
    // other slot.
    EXPECT_TRUE (manager.hasCompareSnapshot (0));
    EXPECT_FALSE (manager.hasCompareSnapshot (1));

    // One undo step brings B back whole.
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Restore Compare A");
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (firstDifference (soundB, soundFingerprint (processor)), "");
    EXPECT_FALSE (processor.undoManager.canUndo());

    // Swapping with only A filled moves it to B; an empty B restores nothing.
    EXPECT_TRUE (manager.swapCompareSnapshots());
    EXPECT_EQ (manager.status, "Swapped Compare A / B snapshots.");
    EXPECT_FALSE (manager.hasCompareSnapshot (0));
    EXPECT_TRUE (manager.hasCompareSnapshot (1));
    EXPECT_FALSE (manager.restoreCompareSnapshot (0));
    EXPECT_EQ (manager.status, "Compare snapshot is empty.");
    ASSERT_TRUE (manager.restoreCompareSnapshot (7)); // any slot but 0 is B
    EXPECT_EQ (manager.status, "Restored Compare B.");
    // Sound B has been live since the undo, so only a real restore of the moved snapshot can give
    // sound A again.
    EXPECT_EQ (firstDifference (soundA, soundFingerprint (processor)), "");

    // Silent capture leaves the status alone.
    manager.status = "quiet";
    ASSERT_TRUE (manager.captureCompareSnapshot (1, false));
    EXPECT_EQ (manager.status, "quiet");
}

TEST_F (PresetCompare, SnapshotsHoldPresetParametersOnlyAndApplyUnderTheLocks)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    int callbacks = 0;
    manager.onStateLoaded = [&callbacks] { ++callbacks; };

    const auto snapshot = manager.createCompareSnapshot();
    ASSERT_TRUE (snapshot.hasType ("OrvelCompareSnapshot"));
    const auto parameters = snapshot.getChild (0);
    ASSERT_TRUE (parameters.hasType ("Parameters"));
    EXPECT_EQ (parameters.getNumProperties(), orvel::parameterCount - 8);
    EXPECT_FALSE (parameters.hasProperty ("macro1CC"));
    EXPECT_EQ (snapshot["oscAWavetableId"].toString(), "factory:core");

    // A snapshot that lacks some parameters: route targets go to 0, the rest keep their value.
    auto partial = snapshot.createCopy();
    // The copy is deep, but ValueTree handles share their data: edits through partialParameters
    // change partial and leave snapshot untouched.
    auto partialParameters = partial.getChildWithName ("Parameters");
    partialParameters.removeProperty ("mod1SynthTargetV2", nullptr);
    partialParameters.removeProperty ("filterCutoffHz", nullptr);
    partialParameters.setProperty ("masterGain", 0.9, nullptr);
    partialParameters.setProperty ("fxDelayMix", 0.9, nullptr);
    // A value that is present but not a number is treated like a missing one, so the resonance
    // must stay as it was.
    partialParameters.setProperty ("filterResonance", std::numeric_limits<double>::quiet_NaN(), nullptr);
    setNormalised (processor, "mod1SynthTargetV2", 0.5f);
    setNormalised (processor, "filterCutoffHz", 0.35f);
    // Read back instead of comparing with 0.35f, because a normalised value can shift slightly on
    // its way through the parameter's range.
    const auto cutoff = normalisedValue (processor, "filterCutoffHz");
    const auto resonance = normalisedValue (processor, "filterResonance");

    // With the master and FX locked, their parameters and the rack state stay.
    processor.setLockFlag ("lockMaster", true);
    processor.setLockFlag ("lockFx", true);
    const auto master = normalisedValue (processor, "masterGain");
    const auto delayMix = normalisedValue (processor, "fxDelayMix");
    auto rack = processor.getOrCreateFxRackState();
    rack.setProperty ("topologySchema", 1, nullptr);
    // The live rack says 2 and the snapshot says 1, so the mode read after each apply shows whose
    // rack state is in place.
    rack.setProperty ("routingMode", 2, nullptr);
    partial.getOrCreateChildWithName ("FxRackState", nullptr).setProperty ("topologySchema", 1, nullptr).setProperty ("routingMode", 1, nullptr);

    ASSERT_TRUE (manager.applyCompareSnapshot (partial, "Test"));
    EXPECT_EQ (normalisedValue (processor, "mod1SynthTargetV2"), 0.0f);
    EXPECT_EQ (normalisedValue (processor, "filterCutoffHz"), cutoff);
    EXPECT_EQ (normalisedValue (processor, "filterResonance"), resonance);
    EXPECT_EQ (normalisedValue (processor, "masterGain"), master);
    EXPECT_EQ (normalisedValue (processor, "fxDelayMix"), delayMix);
    EXPECT_EQ ((int) state.getChildWithName ("FxRackState")["routingMode"], 2);

    // Unlocked, the same snapshot reaches them.
    processor.setLockFlag ("lockMaster", false);
    processor.setLockFlag ("lockFx", false);
    ASSERT_TRUE (manager.applyCompareSnapshot (partial, "Test"));
    EXPECT_NE (normalisedValue (processor, "masterGain"), master);
    EXPECT_NE (normalisedValue (processor, "fxDelayMix"), delayMix);
    EXPECT_EQ ((int) state.getChildWithName ("FxRackState")["routingMode"], 1);

    // Unusable snapshots.
    processor.undoManager.clearUndoHistory();
    // A tree of the wrong type counts as an empty snapshot; the right type without a Parameters
    // child gets its own message.
    EXPECT_FALSE (manager.applyCompareSnapshot (juce::ValueTree ("Other"), "Test"));
    EXPECT_EQ (manager.status, "Compare snapshot is empty.");
    EXPECT_FALSE (manager.applyCompareSnapshot (juce::ValueTree ("OrvelCompareSnapshot"), "Test"));
    EXPECT_EQ (manager.status, "Compare snapshot contains no parameter data.");
    EXPECT_FALSE (processor.undoManager.canUndo());
    // One call for each successful apply; the two rejected trees return before the callback and
    // leave no undo entry.
    EXPECT_EQ (callbacks, 2);
}
