/*
 * Exercises the macro commands on a real processor, following names, colours and route ranges into
 * the Macro2State child of the state tree. Route ranges also live in a runtime copy, which a
 * setter updates at once but which needs a sync after undo or redo and a load after the child is
 * replaced. Controller learning runs the other way: a command arms it, an audio block completes
 * it, and the asynchronous update writes the parameters.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace fxtest;

// The returned tree is a handle to the shared data, so properties set through it reach the
// processor. It is invalid when the child does not exist.
juce::ValueTree macroState (OrvelAudioProcessor& p)
{
    return p.parameterState.state.getChildWithName ("Macro2State");
}

TEST (MacroCommands, NamesAndColoursAreTrimmedClampedAndDefaulted)
{
    OrvelAudioProcessor p;
    p.parameterState.state.removeChild (macroState (p), nullptr);

    // Without the child the defaults are read, and reading creates nothing.
    EXPECT_EQ (p.getMacroName (2), "Macro 3");
    EXPECT_EQ (p.getMacroColour (2), 2);
    EXPECT_FALSE (macroState (p).isValid());

    // The setter brings the removed child back. Indices start at 0 and property names at 1, so
    // macro 0 is stored as name1.
    p.setMacroName (0, "   ");
    EXPECT_EQ (macroState (p).getProperty ("name1").toString(), "Macro 1");
    p.setMacroName (1, "  A name that is much longer than allowed  ");
    // Trimming comes before the cut to 24 characters; otherwise the two leading spaces would use
    // up part of the length.
    EXPECT_EQ (p.getMacroName (1), "A name that is much long");
    EXPECT_EQ (p.getMacroName (1).length(), 24);
    // Macro indices are clamped to 0..7, so -3 renames the first macro and 12 the last.
    p.setMacroName (-3, "Low");
    p.setMacroName (12, "High");
    EXPECT_EQ (p.getMacroName (0), "Low");
    EXPECT_EQ (p.getMacroName (7), "High");

    p.setMacroColour (4, 9);
    EXPECT_EQ ((int) macroState (p).getProperty ("colour5"), 7);
    p.setMacroColour (5, -2);
    EXPECT_EQ (p.getMacroColour (5), 0);
    // A stored colour outside 0..7 is clamped when read; a name of spaces reads as the default.
    macroState (p).setProperty ("colour6", 40, nullptr).setProperty ("name7", " \t ", nullptr);
    EXPECT_EQ (p.getMacroColour (5), 7);
    EXPECT_EQ (p.getMacroName (6), "Macro 7");
}

TEST (MacroCommands, RouteRangesReachTheRuntimeCopyAndTheTree)
{
    OrvelAudioProcessor p;
    p.setModRouteMacroRange (63, -2.0f, 0.5f, true);
    const auto range = p.getModRouteMacroRange (63);
    EXPECT_TRUE (range.enabled);
    EXPECT_EQ (range.minimum, -1.0f);
    EXPECT_EQ (range.maximum, 0.5f);
    EXPECT_EQ ((double) macroState (p).getProperty ("route64Min"), -1.0);
    EXPECT_EQ (p.getModRouteMacroRange (100).maximum, 0.5f); // route 100 is route 64

    // A minimum above the maximum is kept as it is; not-a-number becomes 0.
    p.setModRouteMacroRange (2, 0.8f, 0.2f, true);
    EXPECT_EQ (p.getModRouteMacroRange (2).minimum, 0.8f);
    // Comparisons with not-a-number are false, so an ordinary range clamp could let it through to
    // the runtime copy.
    p.setModRouteMacroRange (3, std::nanf (""), 0.2f, true);
    EXPECT_EQ (p.getModRouteMacroRange (3).minimum, 0.0f);

    p.clearModRouteMacroRange (63);
    EXPECT_FALSE (p.getModRouteMacroRange (63).enabled);
    EXPECT_FALSE ((bool) macroState (p).getProperty ("route64Enabled"));
}

// Commands join the transaction the editor opened; undo and redo bring the
// runtime copy back through syncRuntimeStateFromTree.
TEST (MacroCommands, UndoAndRedoRestoreNamesAndRuntimeRanges)
{
    OrvelAudioProcessor p;
    settle (p);
    p.undoManager.beginNewTransaction ("Rename macro");
    p.setMacroName (3, "Bloom");
    p.undoManager.beginNewTransaction ("Macro range");
    p.setModRouteMacroRange (9, -0.5f, 0.25f, true);
    // The setter opened no transaction of its own, or this description would differ and one undo
    // step would not match one command.
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Macro range");

    ASSERT_TRUE (p.undoManager.undo());
    // Undo changes only the tree. The range getter reads the runtime copy, which stays stale until
    // this call.
    p.syncRuntimeStateFromTree();
    EXPECT_FALSE (p.getModRouteMacroRange (9).enabled);
    EXPECT_EQ (p.getModRouteMacroRange (9).minimum, 0.0f);
    EXPECT_EQ (p.getMacroName (3), "Bloom");

    ASSERT_TRUE (p.undoManager.undo());
    // No sync is needed for names, since they are read from the tree.
    EXPECT_EQ (p.getMacroName (3), "Macro 4");

    ASSERT_TRUE (p.undoManager.redo());
    ASSERT_TRUE (p.undoManager.redo());
    p.syncRuntimeStateFromTree();
    EXPECT_TRUE (p.getModRouteMacroRange (9).enabled);
    EXPECT_EQ (p.getModRouteMacroRange (9).minimum, -0.5f);
}

TEST (MacroCommands, LoadCompletesTheChildAndReadsItsRangesSafely)
{
    OrvelAudioProcessor p;
    p.parameterState.state.removeChild (macroState (p), nullptr);
    // Appending shares this tree instead of copying it, so the checks below can read through
    // partial what the load filled in.
    juce::ValueTree partial ("Macro2State");
    partial.setProperty ("name2", "  Kept as is  ", nullptr)
        .setProperty ("route1Enabled", true, nullptr)
        .setProperty ("route1Min", "-7", nullptr)
        .setProperty ("route1Max", "nan", nullptr)
        .setProperty ("route2Max", "0.5", nullptr);
    p.parameterState.state.appendChild (partial, nullptr);

    // Missing properties get defaults while existing ones stay untouched, even the untrimmed name.
    // Ranges are made valid for the runtime copy: the text -7 becomes -1 and nan becomes 0.
    p.loadMacro2State();
    EXPECT_EQ (partial.getProperty ("name1").toString(), "Macro 1");
    EXPECT_EQ (partial.getProperty ("name2").toString(), "  Kept as is  ");
    EXPECT_EQ ((int) partial.getProperty ("colour8"), 7);
    EXPECT_EQ (p.getModRouteMacroRange (0).minimum, -1.0f);
    EXPECT_EQ (p.getModRouteMacroRange (0).maximum, 0.0f);
    EXPECT_EQ (p.getModRouteMacroRange (1).maximum, 0.5f);
}

TEST (MacroCommands, LearnArmingAndControllerNumbers)
{
    OrvelAudioProcessor p;
    EXPECT_EQ (p.getMacroMidiLearnTarget(), -1);
    EXPECT_EQ (p.getMacroMidiCc (0), -1); // "Off"

    p.beginHardwareXYLearn (0);
    p.beginMacroMidiLearn (12);
    EXPECT_EQ (p.getMacroMidiLearnTarget(), 7);
    EXPECT_EQ (p.hardwareXY.getLearnAxis(), 0); // arming a macro learn cancels the XY learn

    // The result tells whether the learn was already armed, not whether arming worked: false on
    // the first call, true on the second. Cancelling reports the same, hence false once the XY
    // learn has disarmed it.
    EXPECT_FALSE (p.beginModCcMidiLearn());
    EXPECT_TRUE (p.beginModCcMidiLearn());
    EXPECT_TRUE (p.isModCcMidiLearnActive());
    // Arming the XY learn disarms both.
    p.beginHardwareXYLearn (1);
    EXPECT_EQ (p.getMacroMidiLearnTarget(), -1);
    EXPECT_FALSE (p.isModCcMidiLearnActive());
    EXPECT_FALSE (p.cancelModCcMidiLearn());

    // Choice 0 is Off, so each controller sits one higher: choice 11 is controller 10.
    p.setParameterValue ("macro4CC", 11.0f);
    EXPECT_EQ (p.getMacroMidiCc (3), 10);
    p.beginMacroMidiLearn (1);
    p.clearMacroMidiCc (3);
    EXPECT_EQ (valueOf (p, "macro4CC"), 0.0f);
    EXPECT_EQ (p.getMacroMidiLearnTarget(), 1); // another macro's learn stays armed
    p.beginMacroMidiLearn (3);
    p.clearMacroMidiCc (3);
    EXPECT_EQ (p.getMacroMidiLearnTarget(), -1);

    p.setParameterValue ("modMidiCcNumber", 74.0f);
    EXPECT_EQ (p.getModMidiCcNumber(), 74);
}

// The audio thread completes a learn; the hand-back writes the parameters.
TEST (MacroCommands, ALearnCompletedByMidiIsWrittenByTheHandBack)
{
    OrvelAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.beginMacroMidiLearn (2);
    p.beginModCcMidiLearn();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0); // sustain never completes a learn
    // One controller message completes both armed learns, the macro's and the mod controller's.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 10);
    p.processBlock (buffer, midi);
    // The target is cleared inside the audio block, before the parameters have been written.
    EXPECT_EQ (p.getMacroMidiLearnTarget(), -1);

    p.handleAsyncUpdate();
    EXPECT_EQ (valueOf (p, "macro3CC"), 2.0f); // choice 2 is controller 1
    EXPECT_EQ (p.getMacroMidiCc (2), 1);
    EXPECT_EQ (p.getModMidiCcNumber(), 1);
    // The message that completes the learn also moves the macro: 100 of 127 gives about 78.74 on
    // the 0..100 scale.
    EXPECT_NEAR (valueOf (p, "macro3"), 100.0f / 127.0f * 100.0f, 1.0e-3f);
    EXPECT_EQ (p.midiMacroMask.load(), 0);
}
} // namespace
