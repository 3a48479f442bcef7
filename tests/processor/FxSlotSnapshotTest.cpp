/*
 * Runs the slot commands of a complete processor: copy and paste, compare, reset, and the
 * conversion of the legacy effects into rack slots. Commands take a slot index from 0, while
 * parameter IDs count from 1, so slot 9 is read back through "fxSlot10...". The tests set
 * parameters, run a command and compare the slot's values by ID suffix. Where undo matters, settle
 * empties the history before the command and flush afterwards moves the changes into it; without
 * that flush the undo checks would not see the command.
 */
#include "FxTestSupport.h"
#include "processor/FxSlotDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using namespace fxtest;

// Every parameter of a slot but its hold settings, by suffix.
std::map<juce::String, float> slotSettings (OrvelAudioProcessor& p, int slot)
{
    // Keys are IDs with the slot prefix cut off, so the maps of two different slots can be
    // compared directly.
    std::map<juce::String, float> result;
    const auto prefix = "fxSlot" + juce::String (slot + 1);
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // "fxSlot1" is also the start of "fxSlot10" to "fxSlot16". The character after the prefix
        // tells them apart: a digit there means another slot.
        if (id.startsWith (prefix) && ! juce::CharacterFunctions::isDigit (id[prefix.length()])
            && ! id.endsWith ("HoldCc") && ! id.endsWith ("HoldLatch"))
            result[id.substring (prefix.length())] = valueOf (p, id);
    }
    return result;
}

// Gives every parameter of the slot a value away from its default (within its range).
void scramble (OrvelAudioProcessor& p, int slot, float position)
{
    // The position is normalised, 0 to 1, and is converted to each parameter's own units first.
    // Type parameters are skipped so the slot keeps its effect, but hold settings are changed as
    // well.
    const auto prefix = "fxSlot" + juce::String (slot + 1);
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& id = ranged->getParameterID();
        if (id.startsWith (prefix) && ! juce::CharacterFunctions::isDigit (id[prefix.length()]) && ! id.contains ("Type"))
            p.setParameterValue (id, ranged->convertFrom0to1 (position));
    }
}

// Values pass through the parameters' normalised form, so allow for rounding in the last bits.
void expectSameSettings (const std::map<juce::String, float>& a, const std::map<juce::String, float>& b)
{
    // Equal sizes plus a lookup of each suffix of a in b mean the same set of keys. A failed
    // ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ (a.size(), b.size());
    // The tolerance grows with the value: about 0.0043 for 4321.5, but 0.000001 for 0.
    for (const auto& [suffix, value] : a)
        EXPECT_NEAR (b.at (suffix), value, 1.0e-6f * (1.0f + std::abs (value))) << suffix;
}

TEST (FxSlotClipboard, PasteWithAnEmptyClipboardDoesNothing)
{
    // Settling first and flushing after the refused paste means an undo step could only come from
    // the paste itself.
    OrvelAudioProcessor p;
    settle (p);
    EXPECT_FALSE (p.pasteFxSlot (2));
    flush (p);
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (FxSlotClipboard, CopyAndPasteCarryTheWholeSlotButItsHoldSettings)
{
    OrvelAudioProcessor p;
    // Scrambling comes first because it would overwrite the particular values set below.
    scramble (p, 3, 0.37f);
    p.applyFactoryFxEffect (3, 14, 6);
    p.setParameterValue ("fxSlot4SpaceP3", 4321.5f);
    p.setParameterValue ("fxSlot4SpaceP14", 17.0f);
    p.setParameterValue ("fxSlot4ShimmerGate", 1.0f);
    p.setParameterValue ("fxSlot4ShimmerCascade", 1.0f);
    p.setParameterValue ("fxSlot4Mix", 61.25f);
    p.setParameterValue ("fxSlot4Quality", 1.0f);
    p.setFxSlotBranch (3, 2);
    // The target gets hold values of its own, so a paste that carried the source's would show.
    p.setParameterValue ("fxSlot10HoldCc", 33.0f);
    p.setParameterValue ("fxSlot10HoldLatch", 1.0f);
    settle (p);

    p.copyFxSlot (3);
    EXPECT_TRUE (p.fxSlotClipboard.filled);
    EXPECT_EQ (p.fxSlotClipboard.typeCode, 14);
    EXPECT_TRUE (p.pasteFxSlot (9));

    expectSameSettings (slotSettings (p, 9), slotSettings (p, 3));
    // The fixed count keeps the comparison above from passing on two empty or shortened maps. It
    // has to follow when slot parameters are added or removed.
    EXPECT_EQ (slotSettings (p, 9).size(), 254u);
    EXPECT_EQ (p.getEffectiveFxSlotType (9), 14);
    EXPECT_EQ (valueOf (p, "fxSlot10SpaceMode"), 6.0f);
    EXPECT_EQ (p.getFxSlotBranch (9), 2);
    EXPECT_EQ (valueOf (p, "fxSlot10HoldCc"), 33.0f);
    EXPECT_EQ (valueOf (p, "fxSlot10HoldLatch"), 1.0f);
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Paste FX slot");
    p.undoManager.undo();
    EXPECT_FALSE (p.undoManager.canUndo()); // one step, branch included
    // Undo changes the tree, so the runtime state is brought in line before branch and type are
    // read.
    p.syncRuntimeStateFromTree();
    EXPECT_EQ (p.getFxSlotBranch (9), 0);
    EXPECT_EQ (p.getEffectiveFxSlotType (9), 0);
}

TEST (FxSlotClipboard, StoreAndSwapCompareSnapshotsWithoutTouchingTheClipboard)
{
    OrvelAudioProcessor p;
    p.changeFxSlotType (0, 4);
    p.copyFxSlot (0);
    // Remembered here to show at the end that neither store nor swap wrote to the clipboard.
    const auto clipboardDelayLeft = p.fxSlotClipboard.builtIn[19];

    p.changeFxSlotType (2, 4);
    p.setParameterValue ("fxSlot3DelayTimeLeftMs", 250.0f);
    const auto stored = slotSettings (p, 2);
    EXPECT_FALSE (p.hasFxSlotCompareA (2));
    p.storeFxSlotCompareA (2);
    EXPECT_TRUE (p.hasFxSlotCompareA (2));

    // Type, a value and the branch all differ from the stored state, so the swap has to bring back
    // all three.
    p.changeFxSlotType (2, 8);
    p.setParameterValue ("fxSlot3DelayTimeLeftMs", 900.0f);
    p.setFxSlotBranch (2, 1);
    const auto changed = slotSettings (p, 2);
    settle (p);

    p.swapFxSlotCompare (2);
    expectSameSettings (slotSettings (p, 2), stored);
    EXPECT_EQ (p.getFxSlotBranch (2), 0);
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Paste FX slot");
    // The first swap kept the replaced state as the new A, so a second one returns to it.
    p.swapFxSlotCompare (2);
    expectSameSettings (slotSettings (p, 2), changed);
    EXPECT_EQ (p.getFxSlotBranch (2), 1);

    EXPECT_EQ (p.fxSlotClipboard.typeCode, 4);
    EXPECT_EQ (p.fxSlotClipboard.builtIn[19], clipboardDelayLeft);
    // The indices just outside 0 to 15: nothing is stored there, and a swap changes no parameter.
    for (const auto slot : { -1, 16 })
    {
        EXPECT_FALSE (p.hasFxSlotCompareA (slot));
        const auto before = allValues (p);
        p.swapFxSlotCompare (slot);
        EXPECT_EQ (allValues (p), before);
    }
}

TEST (FxSlotDefaults, ResetReturnsEffectSettingsToDefaultsAndKeepsTypeBranchAndHold)
{
    OrvelAudioProcessor p;
    p.addFxEffect (4, -1);
    p.setFxSlotBranch (0, 1);
    scramble (p, 0, 0.21f);
    // Read after scrambling, since these changed values are the ones the reset has to keep.
    const auto holdCc = valueOf (p, "fxSlot1HoldCc");
    const auto holdLatch = valueOf (p, "fxSlot1HoldLatch");

    p.resetFxSlotEffectParameters (0);
    // Not touched by the effect reset.
    EXPECT_EQ (p.getEffectiveFxSlotType (0), 4);
    EXPECT_EQ (p.getFxSlotBranch (0), 1);
    EXPECT_EQ (valueOf (p, "fxSlot1HoldCc"), holdCc);
    EXPECT_EQ (valueOf (p, "fxSlot1HoldLatch"), holdLatch);
    EXPECT_NE (valueOf (p, "fxSlot1Mix"), 100.0f);
    EXPECT_NE (valueOf (p, "fxSlot1Enabled"), 1.0f);
    // Every effect parameter is at its declared default.
    const struct { const char* suffix; float value; } defaults[] {
        { "DelayTimeLeftMs", 360 }, { "DelayTimeRightMs", 520 }, { "ReactorBodyHz", 600 }, { "VidoziQuality", 1 },
        { "EqMidQ", 0.9f }, { "LimiterCeilingDb", -0.3f }, { "Quality", 0 }, { "ShimmerTails", 1 },
        { "EchoDivision", 6 }, { "LimitV2Division", 6 }, { "SpaceSync", 0 }, { "SpaceMode", 0 },
    };
    // Fixed numbers catch a changed declaration, which the loop below would accept because it
    // compares with the declared default itself.
    for (const auto& d : defaults)
        EXPECT_NEAR (valueOf (p, slotId (0, d.suffix)), d.value, 1.0e-4f) << d.suffix;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& id = ranged->getParameterID();
        // "fxSlot1" has seven characters, so a digit at index 7 belongs to slots 10 to 16.
        if (! id.startsWith ("fxSlot1") || juce::CharacterFunctions::isDigit (id[7]))
            continue;
        const auto rest = id.substring (7);
        if (rest.startsWith ("Type") || rest == "Enabled" || rest == "InputDb" || rest == "OutputDb" || rest == "Mix"
            || rest.startsWith ("Hold"))
            continue;
        EXPECT_NEAR (ranged->getValue(), ranged->getDefaultValue(), 1.0e-6f) << id;
    }

    // The command adds the switch, levels and mix, as one named step.
    settle (p);
    p.resetFxSlotParameters (0);
    EXPECT_EQ (valueOf (p, "fxSlot1Mix"), 100.0f);
    EXPECT_EQ (valueOf (p, "fxSlot1Enabled"), 1.0f);
    EXPECT_EQ (valueOf (p, "fxSlot1InputDb"), 0.0f);
    EXPECT_EQ (p.getEffectiveFxSlotType (0), 4);
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Reset FX slot parameters");
}

TEST (FxSlotDefaults, LegacyChainBecomesRackSlots)
{
    OrvelAudioProcessor p;
    p.setParameterValue ("fxChorusEnabled", 1.0f);
    p.setParameterValue ("fxChorusMix", 33.0f);
    p.setParameterValue ("fxChorusRateHz", 1.5f);
    p.setParameterValue ("fxChorusFeedback", -20.0f);
    p.setParameterValue ("fxReverbEnabled", 1.0f);
    p.setParameterValue ("fxReverbMix", 44.0f);
    p.setParameterValue ("fxReverbSize", 77.0f);
    p.setParameterValue ("fxDistDriveDb", 20.0f); // distortion stays off
    p.setParameterValue ("fxRackMode", 0.0f);
    // Rack contents, order, branch and topology are all set away from their defaults, so the
    // conversion has something to replace.
    p.addFxEffect (9, -1);
    p.addFxEffect (10, -1);
    p.reorderFxChain (1, 0);
    p.setFxSlotBranch (1, 2);
    p.setFxRoutingTopology (1);
    settle (p);

    p.convertLegacyFxToRack();
    EXPECT_EQ (p.getEffectiveFxSlotType (0), 2);
    EXPECT_EQ (p.getEffectiveFxSlotType (1), 5);
    EXPECT_EQ (p.countActiveFxSlots(), 2);
    EXPECT_NEAR (valueOf (p, "fxSlot1Mix"), 33.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (p, "fxSlot1ChorusRateHz"), 1.5f, 1.0e-3f);
    EXPECT_NEAR (valueOf (p, "fxSlot1ChorusFeedback"), -20.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (p, "fxSlot2Mix"), 44.0f, 1.0e-3f);
    EXPECT_NEAR (valueOf (p, "fxSlot2ReverbSize"), 77.0f, 1.0e-3f);
    // The legacy drive of 20 is not carried over, because distortion was off.
    EXPECT_NEAR (valueOf (p, "fxSlot1DistDriveDb"), 6.0f, 1.0e-3f);
    EXPECT_EQ (valueOf (p, "fxRackMode"), 1.0f);
    EXPECT_EQ (p.getFxRoutingTopology(), 0);
    EXPECT_EQ ((int) rackState (p).getProperty ("routingMode"), 0);
    EXPECT_EQ (branches (p), (std::array<int, 16> {}));
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
    EXPECT_NEAR (valueOf (p, "fxChorusMix"), 33.0f, 1.0e-3f); // the legacy values stay
    flush (p);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Clear FX rack");
    p.undoManager.undo();
    EXPECT_FALSE (p.undoManager.canUndo());

    // Nothing enabled: an empty rack in slots mode.
    OrvelAudioProcessor q;
    // Starts with one effect, so a count of 0 shows that the conversion emptied the rack.
    q.addFxEffect (4, -1);
    q.setParameterValue ("fxRackMode", 0.0f);
    q.convertLegacyFxToRack();
    EXPECT_EQ (q.countActiveFxSlots(), 0);
    EXPECT_EQ (valueOf (q, "fxRackMode"), 1.0f);
}
} // namespace
