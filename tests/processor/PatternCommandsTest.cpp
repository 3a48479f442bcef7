/*
 * Exercises the step-sequencer pattern commands of the processor: rotate, clear, randomize, copy
 * and paste, snapshots and banks. Each test sets parameters by id, runs a command, then reads the
 * lanes back and inspects the undo history, which the commands share with ordinary parameter
 * edits. That makes the order of steps matter: settle() comes before a check that nothing can be
 * undone, since earlier edits would otherwise still be on the history.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace fxtest;

// Builds a parameter id from a step counted from 1, so lane (4, "Gate") gives "seq4Gate".
juce::String lane (int step, const char* name)
{
    return "seq" + juce::String (step) + name;
}

// Element 0 of the result is step 1, so an expected list reads in step order.
std::vector<float> pitches (OrvelAudioProcessor& p, int steps)
{
    std::vector<float> result;
    for (int k = 1; k <= steps; ++k)
        result.push_back (valueOf (p, lane (k, "Pitch")));
    return result;
}

TEST (PatternCommands, RotationMovesTheFirstLengthStepsByOne)
{
    OrvelAudioProcessor p;
    // Five steps are filled but the length is 4, so step 5 shows whether a rotation reaches past
    // the pattern's end.
    p.setParameterValue ("seqLength", 4.0f);
    for (int k = 1; k <= 5; ++k)
    {
        p.setParameterValue (lane (k, "Pitch"), (float) k);
        p.setParameterValue (lane (k, "Gate"), 10.0f * (float) k);
    }
    settle (p);

    p.rotateSequencerPattern (-1);
    EXPECT_EQ (pitches (p, 5), (std::vector<float> { 2, 3, 4, 1, 5 }));
    EXPECT_EQ (valueOf (p, lane (4, "Gate")), 10.0f); // every lane moves with its step
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Rotate sequencer left");

    // Only the sign counts, and zero counts as right. From { 2, 3, 4, 1 } the 7 gives { 1, 2, 3, 4
    // } and the 0 gives { 4, 1, 2, 3 }; a true rotation by 7 would have moved three places.
    p.rotateSequencerPattern (7);
    p.rotateSequencerPattern (0);
    EXPECT_EQ (pitches (p, 5), (std::vector<float> { 4, 1, 2, 3, 5 }));
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Rotate sequencer right");

    // Each rotation is an undo step of its own: this takes back only the one made with 0.
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (pitches (p, 5), (std::vector<float> { 1, 2, 3, 4, 5 }));

    // A pattern of one step does not rotate and records nothing.
    p.setParameterValue ("seqLength", 1.0f);
    settle (p);
    const auto before = allValues (p);
    p.rotateSequencerPattern (1);
    flush (p);
    EXPECT_EQ (allValues (p), before);
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (PatternCommands, ClearAndRandomizeSetAllThirtyTwoStepsAndKeepRateAndLength)
{
    OrvelAudioProcessor p;
    p.setParameterValue ("seqRate", 4.0f);
    p.setParameterValue ("seqLength", 5.0f);
    // Step 30 lies beyond the length of 5, and 9 is not in the pitch table below, so a step the
    // randomizer skipped would be noticed.
    p.setParameterValue (lane (30, "Pitch"), 9.0f);
    settle (p);

    p.randomizeSequencerPattern();
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Randomize sequencer pattern");
    // The lookup compares floats exactly, so each pitch must come back from its normalised form as
    // precisely a table value.
    const std::set<float> table { -12, -7, -5, -2, 0, 2, 3, 5, 7, 10, 12, 14 };
    for (int k = 1; k <= 32; ++k)
    {
        EXPECT_EQ (table.count (valueOf (p, lane (k, "Pitch"))), 1u) << k;
        EXPECT_GE (valueOf (p, lane (k, "Velocity")), 62.0f);
        EXPECT_LE (valueOf (p, lane (k, "Gate")), 95.0f);
        EXPECT_GE (valueOf (p, lane (k, "Gate")), 40.0f);
        EXPECT_GE (valueOf (p, lane (k, "Probability")), 68.0f);
        EXPECT_LE (valueOf (p, lane (k, "Ratchet")), 3.0f);
        EXPECT_GE (valueOf (p, lane (k, "Mod")), 0.0f);
    }
    EXPECT_EQ (valueOf (p, "seqRate"), 4.0f);
    EXPECT_EQ (valueOf (p, "seqLength"), 5.0f);

    p.clearSequencerPattern();
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Clear sequencer pattern");
    // A cleared step is not all zeros: it keeps full velocity and probability, a gate of 80 and
    // one ratchet.
    for (int k = 1; k <= 32; ++k)
    {
        EXPECT_EQ (valueOf (p, lane (k, "Pitch")), 0.0f);
        EXPECT_EQ (valueOf (p, lane (k, "Velocity")), 100.0f);
        EXPECT_EQ (valueOf (p, lane (k, "Gate")), 80.0f);
        EXPECT_EQ (valueOf (p, lane (k, "Probability")), 100.0f);
        EXPECT_EQ (valueOf (p, lane (k, "Ratchet")), 1.0f);
        EXPECT_EQ (valueOf (p, lane (k, "Mod")), 0.0f);
    }
    EXPECT_EQ (valueOf (p, "seqLength"), 5.0f);

    // The first undo takes back the clear, the second the randomize, which returns the pitch set
    // before either.
    ASSERT_TRUE (p.undoManager.undo());
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (valueOf (p, lane (30, "Pitch")), 9.0f);
}

TEST (PatternCommands, ClipboardCopiesAndPastesTheWholePatternWithItsLength)
{
    OrvelAudioProcessor p;
    settle (p);
    // With nothing copied yet, paste reports false and leaves no undo step.
    EXPECT_FALSE (p.pasteSequencerPattern());
    EXPECT_FALSE (p.undoManager.canUndo());

    p.setParameterValue ("seqLength", 7.0f);
    p.setParameterValue (lane (3, "Velocity"), 40.0f);
    p.copySequencerPattern();
    EXPECT_TRUE (p.patternClipboard.hasType ("PatternSnapshot"));
    // Rate and length plus six lanes for all 32 steps make 194 properties, although the pattern is
    // only 7 steps long.
    EXPECT_EQ (p.patternClipboard.getNumProperties(), 2 + 32 * 6);
    EXPECT_EQ (p.patternClipboard.getPropertyName (0).toString(), "seqRate");

    // Both copied values are changed first, so the paste has to restore them: the velocity from
    // 100 to 40, the length from 12 to 7.
    p.clearSequencerPattern();
    p.setParameterValue ("seqLength", 12.0f);
    ASSERT_TRUE (p.pasteSequencerPattern());
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Paste sequencer pattern");
    EXPECT_EQ (valueOf (p, "seqLength"), 7.0f);
    EXPECT_EQ (valueOf (p, lane (3, "Velocity")), 40.0f);
    EXPECT_TRUE (p.pasteSequencerPattern()); // pasting keeps the clipboard
}

TEST (PatternCommands, SnapshotValuesAreClampedAndUnknownPropertiesPassedOver)
{
    OrvelAudioProcessor p;
    juce::ValueTree snapshot ("PatternSnapshot");
    // Snapshot values are normalised: 5.0 is limited to 1 and reads back as 100, and -1.0 is
    // limited to 0. Text that gives no finite number is skipped.
    snapshot.setProperty ("seq1Velocity", 5.0, nullptr)
        .setProperty ("seq2Velocity", -1.0, nullptr)
        .setProperty ("seq3Velocity", "nan", nullptr)
        .setProperty ("seq4Velocity", "loud", nullptr)
        .setProperty ("name", "Pattern 9", nullptr)
        .setProperty ("masterGainX", 0.5, nullptr);
    // Values other than the default of 100 tell a skipped property from one that was reset.
    p.setParameterValue (lane (3, "Velocity"), 33.0f);
    p.setParameterValue (lane (4, "Velocity"), 44.0f);
    p.applyPatternSnapshot (snapshot, "Apply");
    EXPECT_EQ (valueOf (p, lane (1, "Velocity")), 100.0f);
    EXPECT_EQ (valueOf (p, lane (2, "Velocity")), 0.0f);
    EXPECT_EQ (valueOf (p, lane (3, "Velocity")), 33.0f);
    EXPECT_EQ (valueOf (p, lane (4, "Velocity")), 44.0f);

    settle (p);
    p.applyPatternSnapshot (juce::ValueTree(), "Nothing");
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (PatternCommands, BanksStoreOneEntryPerIndexAndFollowUndo)
{
    OrvelAudioProcessor p;
    settle (p);
    EXPECT_FALSE (p.loadSequencerBank (5));
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_FALSE (p.hasSequencerBank (5));

    p.setParameterValue (lane (1, "Pitch"), 3.0f);
    p.storeSequencerBank (2);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Store sequencer bank 3");
    p.setParameterValue (lane (1, "Pitch"), 5.0f);
    // A second store to the same index replaces the entry, so two stores to bank 2 and one to bank
    // 0 leave two children.
    p.storeSequencerBank (2);
    p.storeSequencerBank (-4); // bank 0

    const auto banks = p.parameterState.state.getChildWithName ("PatternBanks");
    ASSERT_EQ (banks.getNumChildren(), 2);
    // Entries stand in the order they were first stored, not by index. The stored index counts
    // from 0 while names and undo texts count from 1.
    EXPECT_EQ ((int) banks.getChild (0).getProperty ("bankIndex"), 2);
    EXPECT_EQ (banks.getChild (0).getProperty ("name").toString(), "Pattern 3");
    EXPECT_TRUE (p.hasSequencerBank (0));

    p.setParameterValue (lane (1, "Pitch"), -7.0f);
    ASSERT_TRUE (p.loadSequencerBank (2));
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Load sequencer bank 3");
    EXPECT_EQ (valueOf (p, lane (1, "Pitch")), 5.0f);

    // Undoing the load returns the lanes; undoing the second store brings back the first entry.
    ASSERT_TRUE (p.undoManager.undo()); // the load
    EXPECT_EQ (valueOf (p, lane (1, "Pitch")), -7.0f);
    ASSERT_TRUE (p.undoManager.undo()); // the edit to -7
    ASSERT_TRUE (p.undoManager.undo()); // the store of bank 0
    EXPECT_FALSE (p.hasSequencerBank (0));
    ASSERT_TRUE (p.undoManager.undo()); // the second store of bank 2
    ASSERT_EQ (p.parameterState.state.getChildWithName ("PatternBanks").getNumChildren(), 1);
    // The edit to 5 has not been undone, so a pitch of 3 can only come from the restored first
    // entry.
    ASSERT_TRUE (p.loadSequencerBank (2));
    EXPECT_EQ (valueOf (p, lane (1, "Pitch")), 3.0f);
}
} // namespace
