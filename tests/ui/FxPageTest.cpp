// The FX page on a real processor, headless: rows in chain order, commands
// with their statuses and undo steps, the add / replace menus, reordering,
// rack modes and the slot editor's bindings.
#include "EditorTestSupport.h"

#include "ui/pages/FxNames.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/FxPerformancePanel.h"
#include "ui/widgets/OrvelFxTelemetryPanel.h"
#include "ui/widgets/OrvelModuleVisual.h"

using Access = OrvelEditorTestAccess;

namespace
{
// Menu ids, not slot numbers. A small id is the effect type itself; the large ones are 1000 + 32 *
// type + variant. So 1449 is type 14 variant 1, 1454 is type 14 variant 6, and 1512 is type 16
// variant 0.
constexpr int delayId = 4, chorusId = 2, hallId = 1449, shimmerId = 1454, pitchShiftId = 1512;

// Starts each test with an empty rack in rack mode 1, no undo steps and a page that already shows
// this state. Tests then act through the page's own controls or the editor's menu handlers, and
// refresh by hand where the running editor would do so on its timer.
class FxPage : public orvel::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        processor->clearFxRack();
        set ("fxRackMode", 1.0f);
        // Comes after the rack and mode changes, so that the setup itself leaves no step which a
        // later canUndo check would find.
        processor->undoManager.clearUndoHistory();
        Access::refreshFxRack (*editor);
    }

    FxPageMembers& page() { return Access::fxPage (*editor); }
    // Parameter writes reach the state tree (and so the undo history) on a timer; tests flush by hand.
    void flush() { processor->parameterState.copyState(); }
    // Takes the same path as a menu choice, then flushes so the parameter writes belong to the
    // undo history before the test looks at it. The returned slot is the page's selection, which
    // relies on a new effect being selected; if the add is refused, it is just the slot selected
    // before.
    int add (int menuId)
    {
        Access::addFxEffectFromMenu (*editor, menuId);
        flush();
        return page().selectedSlot;
    }

    juce::StringArray visibleRowTexts()
    {
        return orvel::test::fxChainRowTexts (page());
    }

    // isVisible reads the dial's own flag and ignores its parents, so the count also works while
    // the FX page is not the one on screen.
    int shownValueDials()
    {
        int n = 0;
        for (auto& dial : page().values)
            n += dial.slider.isVisible() ? 1 : 0;
        return n;
    }

    int shownOptions()
    {
        int n = 0;
        for (auto& option : page().options)
            n += option.box.isVisible() ? 1 : 0;
        return n;
    }

    // The parameter ids under which the registry holds this control.
    static juce::StringArray registeredIds (const juce::Component& control)
    {
        juce::StringArray ids;
        // The id is read from the control's property, not from the registry entry, so a control
        // that was bound again reports its present id. An empty list means the control is not
        // registered.
        for (const auto& entry : orvel::ui::boundControls())
            if (entry.component.get() == &control)
                ids.add (control.getProperties()[orvel::ui::properties::parameterId].toString());
        return ids;
    }
};
} // namespace

TEST_F (FxPage, EmptyRackOffersOnlyAddingAnEffect)
{
    EXPECT_TRUE (visibleRowTexts().isEmpty());
    EXPECT_EQ (page().status.getText(), "EMPTY FX CHAIN - USE + ADD EFFECT");
    EXPECT_EQ (page().summary.getText(), "IN > DRY\nPOST: DRY > OUT");
    EXPECT_TRUE (page().addEffect.isEnabled());
    EXPECT_FALSE (page().clearRack.isEnabled());
    // With no effect in the rack the commands that act on a slot are off, paste included.
    for (auto* button : { &page().moveEarlier, &page().moveLater, &page().copy, &page().paste, &page().resetSlot,
                          &page().remove })
        EXPECT_FALSE (button->isEnabled()) << button->getButtonText();
    EXPECT_FALSE (page().performancePanel->isVisible());
    EXPECT_FALSE (page().signalFlow.isVisible());
    EXPECT_FALSE (page().mode.box.isVisible());
    EXPECT_EQ (shownValueDials(), 0);
    // -1 means the slot editor is bound to no slot.
    EXPECT_EQ (page().boundSlot, -1);
}

// The editor refreshes the rack and its meters on every resting tick: with
// nothing changed, nothing on the page shows, hides or repaints.
TEST_F (FxPage, ARefreshWithNothingChangedMovesAndRepaintsNothing)
{
    // An effect of 0 leaves the rack empty.
    struct Case { float rackMode; int effect; };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 1.0f, 0 }, Case { 1.0f, delayId }, Case { 0.0f, delayId } })
    {
        SCOPED_TRACE (juce::String (c.rackMode) + " / " + juce::String (c.effect));
        // Adding needs rack mode 1, since the add command is off while the saved chain plays. The
        // mode under test is therefore set only after the effect is in.
        set ("fxRackMode", 1.0f);
        if (c.effect != 0)
            add (c.effect);
        set ("fxRackMode", c.rackMode);
        // One refresh before the recorders start lets the page settle, so changes caused by the
        // setup are not counted against the idle ticks.
        Access::refreshFxRack (*editor);
        Access::refreshFxMeters (*editor);

        auto* meters = new orvel::test::RepaintRecorder();
        page().telemetry->setCachedComponentImage (meters); // the panel owns it from here
        // Drops whatever was counted while the recorder was being attached.
        meters->repaints = 0;
        orvel::test::VisibilityRecorder visibility (*editor);
        // A page that is not shown hangs outside the editor's tree: watched on its own.
        visibility.watch (*page().addEffect.getParentComponent());
        for (int tick = 0; tick < 2; ++tick)
        {
            Access::refreshFxRack (*editor);
            Access::refreshFxMeters (*editor);
        }
        // Joining the names makes a failure list the components that were shown or hidden, not
        // just their number.
        EXPECT_EQ (visibility.changed.joinIntoString (", "), "");
        EXPECT_EQ (meters->repaints, 0);

        // What the panel describes changed: it shows that at once.
        page().selectedSlot = (page().selectedSlot + 1) % FxPageMembers::slotCount;
        // Also proves that the recorder works: without a count above zero here, the zero above
        // could mean that it was never called. The new selection wraps from the last slot to 0.
        Access::refreshFxMeters (*editor);
        EXPECT_GT (meters->repaints, 0);
        // Replacing the cached image deletes the recorder, so the meters pointer must not be used
        // after this line.
        page().telemetry->setCachedComponentImage (nullptr);
        processor->clearFxRack();
    }
}

TEST_F (FxPage, AddedEffectsShowAsRowsInChainOrderWithTheirSummaryAndEnablement)
{
    const auto first = add (delayId);
    EXPECT_EQ (page().status.getText(), "ADDED 01 Delay");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Add FX effect");
    add (hallId);
    const auto third = add (chorusId);

    EXPECT_EQ (visibleRowTexts(), juce::StringArray ({ "01  Delay", "02  Space Reverb", "03  Chorus" }));
    EXPECT_EQ (page().selectedSlot, third);
    EXPECT_TRUE (page().slots[(size_t) third].row->getToggleState());
    EXPECT_EQ (page().summary.getText(), "IN > 01 > 02 > 03\nPOST: DRY > OUT");

    // The last row cannot move later; the first cannot move earlier.
    EXPECT_TRUE (page().moveEarlier.isEnabled());
    EXPECT_FALSE (page().moveLater.isEnabled());
    // Selection is by slot, and the rows are indexed by slot too, not by position in the chain.
    // Only the selected row shows its level dials.
    orvel::test::click (*page().slots[(size_t) first].row);
    EXPECT_EQ (page().selectedSlot, first);
    EXPECT_FALSE (page().moveEarlier.isEnabled());
    EXPECT_TRUE (page().moveLater.isEnabled());
    EXPECT_TRUE (page().slots[(size_t) first].levels[0].slider.isVisible());
    EXPECT_FALSE (page().slots[(size_t) third].levels[0].slider.isVisible());

    // A POST slot stands only in the POST list, and the status names its branch even under LINEAR.
    processor->setFxSlotBranch (first, 2);
    Access::refreshFxRack (*editor);
    // The numbers stay chain positions: the delay keeps 01 although it now plays after the others,
    // and the serial part simply leaves it out.
    EXPECT_EQ (page().summary.getText(), "IN > 02 > 03\nPOST: 01 > OUT");
    // Moves the test clock past the three seconds for which a command's message holds the status
    // line, so the default text can appear.
    environment.now += 5000.0;
    Access::refreshFxRack (*editor);
    EXPECT_TRUE (page().status.getText().startsWith ("POSITION 01  /  Delay  /  BRANCH POST    |    "))
        << page().status.getText();

    processor->setFxRoutingTopology (1);
    Access::refreshFxRack (*editor);
    // In parallel routing the two remaining effects stand on branch A. B holds none and reads DRY.
    EXPECT_EQ (page().summary.getText(), "A: 02 > 03  B: DRY\nPOST: 01");
}

TEST_F (FxPage, SignalFlowDiagramFollowsTheRackOnTheTimer)
{
    add (delayId);
    editor->showPage (fxPage);
    orvel::test::click (page().signalFlow);
    auto& diagram = *page().flowVisual;
    // Stops here if the click did not open the diagram, as the hashes below are about a diagram
    // that is on show.
    ASSERT_TRUE (diagram.isVisible());

    // The tick is called directly, so the test does not wait on a real timer.
    editor->timerCallback();
    const auto shown = diagram.getShownStateHash();
    EXPECT_NE (shown, 0u) << "the diagram is fed on the timer";
    editor->timerCallback();
    EXPECT_EQ (diagram.getShownStateHash(), shown) << "nothing changed, nothing to redraw";

    // A change made elsewhere (a second effect, parallel routing) reaches the diagram on the next tick.
    processor->changeFxSlotType (5, 12);
    // The slot was changed on the processor, past the page and without a refresh, so only this
    // tick can carry the change to the diagram.
    editor->timerCallback();
    const auto withReactor = diagram.getShownStateHash();
    EXPECT_NE (withReactor, shown);
    processor->setFxRoutingTopology (1);
    editor->timerCallback();
    EXPECT_NE (diagram.getShownStateHash(), withReactor);
}

TEST_F (FxPage, TopologyShowsItsOwnLevels)
{
    add (delayId);
    // Item ids of the routing box start at 1 and the processor's topologies at 0, so id 2 selects
    // topology 1. An empty status means the text is not checked for that case.
    struct Case { int routingId; bool mix, sendReturn; juce::String status; };
    // Linear comes last on purpose of the notification: the rack starts linear, and a ComboBox
    // stays silent when its present id is chosen again.
    for (const auto& c : { Case { 2, true, false, "PARALLEL A/B ROUTING" }, Case { 3, false, true, "" },
                           Case { 1, false, false, "LINEAR ROUTING" } })
    {
        // The synchronous notification runs the box's handler before the next line, so the
        // processor can be read at once.
        page().routing.box.setSelectedId (c.routingId, juce::sendNotificationSync); // as the user chooses it
        EXPECT_EQ (processor->getFxRoutingTopology(), c.routingId - 1);
        EXPECT_EQ (page().parallelMix.slider.isVisible(), c.mix) << c.routingId;
        for (auto* dial : { &page().sendLevel, &page().returnLevel, &page().dryLevel })
            EXPECT_EQ (dial->slider.isVisible(), c.sendReturn) << c.routingId;
        if (c.status.isNotEmpty())
        {
            EXPECT_EQ (page().status.getText(), c.status);
        }
    }
}

TEST_F (FxPage, CommandsReportForThreeSecondsAndAreOneUndoStepEach)
{
    const auto slot = add (delayId);
    processor->undoManager.clearUndoHistory();

    orvel::test::click (page().slots[(size_t) slot].power);
    // Slots count from 0 but parameter names from 1, so slot 0 is read from fxSlot1Enabled.
    EXPECT_LT (raw ("fxSlot" + juce::String (slot + 1) + "Enabled"), 0.5f);
    EXPECT_EQ (page().status.getText(), "01 Delay BYPASSED");
    EXPECT_EQ (page().slots[(size_t) slot].power.getButtonText(), "OFF");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Toggle FX power");

    // The message outlives the timer's refreshes for 3 s, then the default text returns.
    environment.now += 2900.0;
    Access::refreshFxRack (*editor);
    EXPECT_EQ (page().status.getText(), "01 Delay BYPASSED");
    // 2900 + 200 = 3100 ms since the command, just past the limit of 3000 ms.
    environment.now += 200.0;
    Access::refreshFxRack (*editor);
    EXPECT_TRUE (page().status.getText().startsWith ("POSITION 01  /  Delay    |    ")) << page().status.getText();

    processor->undoManager.undo();
    // Undo changes the parameters and not the page, so the button text follows only after a
    // refresh.
    Access::refreshFxRack (*editor);
    EXPECT_GE (raw ("fxSlot" + juce::String (slot + 1) + "Enabled"), 0.5f);
    EXPECT_EQ (page().slots[(size_t) slot].power.getButtonText(), "ON");

    // An empty clipboard pastes nothing and says so as an error.
    const auto before = processor->parameterState.copyState().toXmlString();
    // Calling onClick directly runs the handler whatever the button's enabled state, so the
    // handler itself has to cope with an empty clipboard.
    page().paste.onClick();
    EXPECT_EQ (page().status.getText(), "FX CLIPBOARD EMPTY");
    EXPECT_TRUE (page().statusError);
    // Comparing the whole state as XML shows that the refused paste altered no other parameter
    // either.
    EXPECT_EQ (processor->parameterState.copyState().toXmlString(), before);

    page().copy.onClick();
    EXPECT_EQ (page().status.getText(), "COPIED 01 Delay");
    page().paste.onClick();
    EXPECT_EQ (page().status.getText(), "PASTED INTO 01 Delay");
    EXPECT_FALSE (page().statusError);

    page().remove.onClick();
    EXPECT_EQ (page().status.getText(), "REMOVED 01 Delay");
    EXPECT_TRUE (visibleRowTexts().isEmpty());
}

TEST_F (FxPage, RemovingTheSelectedEffectSelectsTheFirstRemaining)
{
    const auto a = add (delayId);
    const auto b = add (chorusId);
    const auto c = add (hallId);
    // Selects the middle effect, because the last one added would otherwise be the one removed.
    orvel::test::click (*page().slots[(size_t) b].row);
    page().remove.onClick();
    EXPECT_EQ (page().selectedSlot, a);
    EXPECT_EQ (visibleRowTexts(), juce::StringArray ({ "01  Delay", "02  Space Reverb" }));
    // The effect that moves up into the freed position 02 is not selected; the selection goes to
    // the head of the chain.
    EXPECT_NE (page().selectedSlot, c);
}

TEST_F (FxPage, FullRackRefusesTheAddMenu)
{
    for (int k = 0; k < 16; ++k)
        add (chorusId);
    EXPECT_EQ (processor->countActiveFxSlots(), 16);
    EXPECT_FALSE (page().addEffect.isEnabled());
    // Opens the menu past the disabled button, so the refusal is shown to come from the handler as
    // well.
    Access::showFxAddEffectMenu (*editor);
    EXPECT_EQ (page().status.getText(), "FX RACK FULL - REMOVE A PROCESSOR FIRST");
    EXPECT_TRUE (page().statusError);
}

TEST_F (FxPage, DropIndexTable)
{
    // The expected index is counted after the dragged row has been taken out. Row 0 onto the lower
    // half of row 2 gives insertion point 3, less 1 for the gap it leaves above: 2. Row 3 onto the
    // lower half of row 1 also lands at 2, with nothing to subtract since it comes from below.
    struct Case { int dragged, target; bool after; int expected; };
    for (const auto& c : { Case { 0, 2, true, 2 }, Case { 0, 2, false, 1 }, Case { 0, 1, false, 0 },
                           Case { 3, 0, false, 0 }, Case { 3, 1, true, 2 }, Case { 2, 3, true, 3 } })
        EXPECT_EQ (orvel::ui::fxDropIndex (c.dragged, c.target, c.after, 4), c.expected)
            << c.dragged << " onto " << c.target << (c.after ? " lower" : " upper");
}

TEST_F (FxPage, DroppingARowReordersTheChainAsOneStep)
{
    const auto a = add (delayId);
    const auto b = add (chorusId);
    const auto c = add (hallId);
    processor->undoManager.clearUndoHistory();

    // Onto the upper half of the row right below: nothing changes.
    Access::dropFxSlotRow (*editor, a, b, false);
    // The drop index works out as 1 - 1 = 0, the row's present place, so no undo step may appear.
    EXPECT_FALSE (processor->undoManager.canUndo());

    Access::dropFxSlotRow (*editor, a, c, true);
    EXPECT_EQ (visibleRowTexts(), juce::StringArray ({ "01  Chorus", "02  Space Reverb", "03  Delay" }));
    // Reordering changes positions, not slot numbers: the delay is still slot a although its row
    // now reads 03.
    EXPECT_EQ (page().selectedSlot, a);
    EXPECT_EQ (page().status.getText(), "MOVED Delay TO ROW 03");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Reorder FX chain");

    // A drag description that is not a slot of this rack is not taken.
    auto& row = *page().slots[(size_t) b].row;
    juce::Component source;
    // Slots run from 0 to 15, so 16 is out of range. The next two lines show that a row refuses
    // its own slot and accepts another one.
    EXPECT_FALSE (row.isInterestedInDragSource ({ "orvel-fx-slot:16", &source, {} }));
    EXPECT_FALSE (row.isInterestedInDragSource ({ "orvel-fx-slot:" + juce::String (b), &source, {} }));
    EXPECT_TRUE (row.isInterestedInDragSource ({ "orvel-fx-slot:" + juce::String (a), &source, {} }));
}

TEST_F (FxPage, ReplaceKeepsThePlaceAndNamesItsStep)
{
    const auto slot = add (hallId);
    processor->undoManager.clearUndoHistory();

    // The ticked current entry changes nothing.
    Access::replaceFxSlotFromMenu (*editor, slot, hallId);
    EXPECT_FALSE (processor->undoManager.canUndo());

    Access::replaceFxSlotFromMenu (*editor, slot, shimmerId);
    // Both reverbs are type 14 and differ only in their variant, hence this name for the step.
    // Going from the delay to a reverb further down changes the type and is named accordingly.
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Change FX variant");
    EXPECT_EQ (page().status.getText(), "01 REPLACED WITH Space Reverb");
    EXPECT_EQ (shownValueDials(), 16);
    EXPECT_EQ (page().values[6].title.getText(), "HOLD 150 ms");
    EXPECT_EQ (shownOptions(), 3);
    EXPECT_EQ (page().options[0].title.getText(), "GATE");

    processor->undoManager.undo();
    Access::refreshFxRack (*editor);
    // Back to the first reverb, which shows 9 dials and no options where the second shows 16 and
    // 3. The editor's layout thus follows the variant, not just the type.
    EXPECT_EQ (shownValueDials(), 9);
    EXPECT_EQ (shownOptions(), 0);

    const auto delay = add (delayId);
    processor->undoManager.clearUndoHistory();
    Access::replaceFxSlotFromMenu (*editor, delay, shimmerId);
    EXPECT_EQ (processor->getEffectiveFxSlotType (delay), 14);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Change FX type");
    EXPECT_EQ (visibleRowTexts(), juce::StringArray ({ "01  Space Reverb", "02  Space Reverb" }));

    // The built-in Reverb is never offered; its id and a dismissed menu do nothing.
    for (int ignored : { 5, 0, 1000 + 32 * 14 + 12 })
    {
        // Cleared on each pass, so a step left by one id cannot be blamed on the next.
        processor->undoManager.clearUndoHistory();
        Access::replaceFxSlotFromMenu (*editor, delay, ignored);
        Access::addFxEffectFromMenu (*editor, ignored);
        EXPECT_FALSE (processor->undoManager.canUndo()) << ignored;
    }
}

TEST_F (FxPage, SlotEditorBindsTheSelectedSlotsParameters)
{
    const auto a = add (delayId);
    const auto b = add (delayId);
    EXPECT_EQ (page().mode.title.getText(), "ROUTING");
    EXPECT_EQ (shownOptions(), 3);
    EXPECT_EQ (shownValueDials(), 5);
    EXPECT_EQ (page().values[0].title.getText(), "TIME L");
    EXPECT_EQ (page().values[0].slider.getTooltip(), "TIME L - independent control stored in this FX slot.");
    // The second delay was added last and is therefore the selected one, so the shared dials are
    // bound to slot b.
    EXPECT_TRUE (registeredIds (page().values[0].slider).contains ("fxSlot" + juce::String (b + 1) + "DelayTimeLeftMs"));

    // Another slot of the same type binds its own parameters.
    orvel::test::click (*page().slots[(size_t) a].row);
    const auto ids = registeredIds (page().values[0].slider);
    EXPECT_TRUE (ids.contains ("fxSlot" + juce::String (a + 1) + "DelayTimeLeftMs")) << ids.joinIntoString (",");
    // One set of dials serves the whole rack. If the old id stayed on the dial, turning it would
    // edit the slot that is no longer selected.
    EXPECT_FALSE (ids.contains ("fxSlot" + juce::String (b + 1) + "DelayTimeLeftMs"));

    // Free: divisions dimmed; Host Sync: the time dials dimmed instead.
    set ("fxSlot" + juce::String (a + 1) + "DelayTempoSync", 0.0f);
    Access::refreshFxRack (*editor);
    EXPECT_FALSE (page().options[1].box.isEnabled());
    // The tolerance is needed because a JUCE component stores its alpha in 8 bits, so 0.45 does
    // not come back exactly.
    EXPECT_NEAR (page().options[2].title.getAlpha(), 0.45f, 0.01f);
    EXPECT_TRUE (page().values[0].slider.isEnabled());
    set ("fxSlot" + juce::String (a + 1) + "DelayTempoSync", 1.0f);
    // Runs the option's own handler without a rack refresh, which shows that choosing a sync mode
    // updates the dimming immediately.
    page().options[0].box.onChange();
    EXPECT_TRUE (page().options[1].box.isEnabled());
    EXPECT_FALSE (page().values[0].slider.isEnabled());
    EXPECT_FALSE (page().values[1].slider.isEnabled());
    EXPECT_NEAR (page().values[1].title.getAlpha(), 0.45f, 0.01f);
    // Only the first two dials are times; the others keep working under host sync.
    EXPECT_TRUE (page().values[2].slider.isEnabled());
}

TEST_F (FxPage, VisibilityPerEffectType)
{
    // The columns are whether the mode box shows, then the number of options and of value dials
    // visible for that effect.
    struct Case { int menuId; bool mode; int options, dials; };
    for (const auto& c : { Case { 1, true, 0, 2 }, Case { 2, false, 0, 4 }, Case { 3, false, 0, 3 },
                           Case { 8, false, 0, 7 }, Case { 9, false, 0, 6 }, Case { 12, true, 1, 4 },
                           Case { 11, true, 2, 4 }, Case { hallId, true, 0, 9 }, Case { pitchShiftId, true, 0, 5 } })
    {
        // Emptying the rack keeps it from filling up over the cases and leaves the new effect as
        // the only one.
        processor->clearFxRack();
        add (c.menuId);
        EXPECT_EQ (page().mode.box.isVisible(), c.mode) << c.menuId;
        EXPECT_EQ (shownOptions(), c.options) << c.menuId;
        EXPECT_EQ (shownValueDials(), c.dials) << c.menuId;
    }
    // Pitch / Harmony keeps ROOT and SCALE for the performance panel.
    EXPECT_FALSE (page().values[4].slider.isVisible());
    // These checks rely on the pitch effect being the last case of the loop, as it is still the
    // selected slot here.
    EXPECT_FALSE (page().values[5].slider.isVisible());
    // The visible dials are not one run from the start: dial 6 shows while 4 and 5 are hidden, so
    // the count of 5 says nothing about which indices are in use.
    EXPECT_TRUE (page().values[6].slider.isVisible());

    // Vidozi's dials carry their own tooltips.
    processor->clearFxRack();
    add (12);
    EXPECT_EQ (page().values[1].slider.getTooltip(), "Tune the metallic resonators and ring-modulation carriers.");
}

TEST_F (FxPage, SavedChainModeFollowsTheHost)
{
    add (delayId);
    set ("fxRackMode", 0.0f); // a host or preset switches back to the saved chain
    // Lets the message from adding the effect expire, otherwise it would still cover the saved
    // chain text expected below.
    environment.now += 3500.0;
    Access::refreshFxRack (*editor);
    EXPECT_TRUE (page().useSavedChain.isVisible());
    EXPECT_FALSE (page().clearRack.isVisible());
    EXPECT_FALSE (page().routing.box.isEnabled());
    EXPECT_FALSE (page().addEffect.isEnabled());
    EXPECT_EQ (page().status.getText(), "SAVED CHAIN PLAYING / USE SAVED CHAIN TO EDIT ITS EFFECTS");

    page().useSavedChain.onClick();
    EXPECT_GE (raw ("fxRackMode"), 0.5f);
    EXPECT_EQ (page().status.getText(), "SAVED CHAIN READY IN FX RACK");
    EXPECT_TRUE (page().clearRack.isVisible());
}

TEST_F (FxPage, TelemetryFollowsTheSelectedSlot)
{
    const auto slot = add (9); // a compressor shows its gain reduction
    processor->setFxRoutingTopology (1);
    // No rack refresh follows the routing change: the meter refresh alone has to bring slot, type
    // and routing to the panel.
    Access::refreshFxMeters (*editor);
    EXPECT_EQ (page().telemetry->selectedSlot, slot);
    EXPECT_EQ (page().telemetry->selectedType, 9);
    EXPECT_TRUE (page().telemetry->parallelRouting);
    EXPECT_TRUE (OrvelFxTelemetryPanel::showsGainReduction (page().telemetry->selectedType));
}

//==============================================================================
TEST (FxSlotEditorTargets, FollowTheSlotAndTheEffectGroup)
{
    // A code of 0 means that the dial is no modulation target.
    struct Case { int slot, type, dial, code; };
    // Types 11 to 13 have four targets per slot. Group 1 starts at 25 for slots 0 to 7 and at 145
    // from slot 8: slot 7 dial 3 is 25 + 4 * 7 + 3 = 56. Group 3 in slot 9 gives 209 + 4 * 1 + 2 =
    // 215. From type 14 on there are sixteen per slot: 241 + 16 * 15 + 15 = 496 is the last. Dial
    // 16, slot 16 and dial -1 fall outside and give 0.
    for (const auto& c : { Case { 0, 12, 0, 57 }, Case { 0, 12, 3, 60 }, Case { 0, 12, 4, 0 },  // Vidozi: group 2
                           Case { 0, 11, 0, 25 }, Case { 7, 11, 3, 56 }, Case { 8, 11, 0, 145 }, // group 1
                           Case { 9, 13, 2, 215 }, Case { 15, 13, 3, 240 },                    // Ruzuzudi: group 3
                           Case { 0, 14, 0, 241 }, Case { 0, 14, 15, 256 }, Case { 15, 29, 15, 496 },
                           Case { 3, 20, 16, 0 }, Case { 16, 14, 0, 0 }, Case { 2, 14, -1, 0 } })
        EXPECT_EQ (orvel::ui::fxSlotEditorTarget (c.slot, c.type, c.dial), c.code)
            << "slot " << c.slot << " type " << c.type << " dial " << c.dial;
}

TEST_F (FxPage, OverlaysCoverTheRowsAndFollowTheSelectedEffect)
{
    auto& overlays = Access::modulationOverlays (*editor);
    // Overlays with a bankControl property belong to the slot editor's 16 dials and are filed by
    // that number. Those without it but with a destination belong to the rows; the rest are
    // ignored here.
    std::vector<OrvelModulationTargetOverlay*> rows, bank (16, nullptr);
    // Keeps the place of a row overlay in the full list, because its component id is built from
    // that index.
    std::vector<size_t> rowIndex;
    for (size_t i = 0; i < overlays.size(); ++i)
    {
        auto& overlay = overlays[i];
        const auto& b = overlay->getProperties()["bankControl"];
        if (! b.isVoid())
            bank[(size_t) (int) b] = overlay.get();
        else if (overlay->fxModDestination != 0)
        {
            rows.push_back (overlay.get());
            rowIndex.push_back (i);
        }
    }
    // 16 slots with 3 level dials each. The loop below indexes by 3 * s + k, so a shorter list
    // must stop the test here.
    ASSERT_EQ (rows.size(), 48u);
    for (int s = 0; s < 16; ++s)
        for (int k = 0; k < 3; ++k)
        {
            auto& overlay = *rows[(size_t) (3 * s + k)];
            // Slots 0 to 7 take codes 1 to 24. From slot 8 the base 97 applies to the full slot
            // number, so slot 8 starts at 97 + 24 = 121 and slot 15 ends at 144.
            const auto code = (s < 8 ? 1 : 97) + 3 * s + k;
            EXPECT_EQ (overlay.fxModDestination, code);
            EXPECT_EQ (overlay.target.getComponent(), &page().slots[(size_t) s].levels[(size_t) k].slider);
            EXPECT_EQ (overlay.label, orvel::ui::fxModTargetName (*processor, code));
            EXPECT_EQ (overlay.getComponentID(), "mod.target.0." + juce::String ((int) rowIndex[(size_t) (3 * s + k)]));
        }
    EXPECT_EQ (rows[0]->label, "FX -- Empty / WET IN") << "an empty slot has no row";
    for (auto* overlay : bank)
        ASSERT_NE (overlay, nullptr);

    const auto shownBank = [&]
    {
        int n = 0;
        for (auto* overlay : bank)
            n += overlay->isVisible() ? 1 : 0;
        return n;
    };
    Access::setModulationAssignArmed (*editor, true);

    struct Step { int menuId, firstCode, shown; };
    // The middle step is a delay, which has no targets: its 16 overlays must drop to code 0 and
    // hide, although the effect before it used four of them.
    for (const auto& step : { Step { 12, 57, 4 }, Step { 4, 0, 0 }, Step { 1454, 241, 16 } })
    {
        const auto slot = add (step.menuId);
        Access::refreshFxRack (*editor);
        // Armed again after the refresh, so the visible overlays are counted in the armed state.
        Access::setModulationAssignArmed (*editor, true);
        const auto type = processor->getEffectiveFxSlotType (slot);
        for (int d = 0; d < 16; ++d)
        {
            const auto code = orvel::ui::fxSlotEditorTarget (slot, type, d);
            EXPECT_EQ (bank[(size_t) d]->fxModDestination, code) << step.menuId << " dial " << d;
            // The destination is held both as a member and as a component property, and the two
            // must not drift apart.
            EXPECT_EQ ((int) bank[(size_t) d]->getProperties()["fxModDestination"], code);
        }
        if (step.firstCode != 0)
        {
            // Codes advance by 4 per slot for the first effect and by 16 for the reverb: in slot 2
            // the reverb would start at 241 + 16 * 2 = 273.
            EXPECT_EQ (bank[0]->fxModDestination, step.firstCode + (step.firstCode == 241 ? 16 : 4) * slot);
        }
        EXPECT_EQ (shownBank(), step.shown) << step.menuId;
    }
}

TEST_F (FxPage, EffectEditorFrameTakesTheSelectedEffectsAccent)
{
    const auto delay = add (delayId);
    const auto hall = add (hallId);
    editor->showPage (fxPage);
    auto& background = Access::background (*editor, 4); // the FX page's
    // The snapshot below is 560 wide, so a narrower background would not fill it and the sampled
    // pixel would mean little.
    ASSERT_GE (background.getWidth(), 560);
    const auto& palette = Access::palette (*editor);
    // The centre of the section tab's dot: the frame sits at (485, 70), the dot 18, 16.5 inside it.
    const auto tabDot = [&]
    {
        // The area starts at the component's origin and the scale is 1, so image pixels equal
        // component coordinates: 485 + 18 = 503 across, and 70 + 16.5 = 86.5 down, taken as 87.
        const auto image = background.createComponentSnapshot ({ 0, 0, 560, 120 }, true, 1.0f);
        return image.getPixelAt (503, 87);
    };
    // Allows a summed difference of 24 over red, green and blue, about 8 per channel, so slight
    // blending at the dot does not count as another colour.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue()) <= 24;
    };

    // An accent role maps to palette slot 10 + role, so role 1 is slot 11 and role 4 is slot 14.
    Access::selectFxSlot (*editor, hall); // a reverb: accent role 1
    const auto reverb = tabDot();
    EXPECT_TRUE (near (reverb, palette.getColourSlot (11))) << reverb.toDisplayString (false);
    Access::selectFxSlot (*editor, delay); // a delay: accent role 4
    const auto echo = tabDot();
    EXPECT_TRUE (near (echo, palette.getColourSlot (14))) << echo.toDisplayString (false);
    // Were the two palette colours nearly alike, both checks above could pass without the dot ever
    // changing. This rules that out.
    EXPECT_FALSE (near (reverb, echo));
}
