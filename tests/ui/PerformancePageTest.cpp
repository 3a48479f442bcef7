// The PERFORMANCE page on a real processor, headless: the route list, status
// and summary of a macro, range and curve writes, the clear confirmation on
// the clock seam, names and colours reaching the other controls, the MIDI
// mode enabling, and each edit as its own named undo step.
#include "EditorTestSupport.h"

#include "engine/ModSources.h"
#include "ui/pages/ModulationRoutes.h"

using Access = OrvelEditorTestAccess;

namespace
{
constexpr int macro3Source = 10; // Macro n is source 7 + n

// Opens the page in edit mode for each test, with the undo history emptied first. Routes are
// counted from 0 here but from 1 in parameter ids and on screen: route 4 is mod5Source and MOD 5.
class PerformancePage : public orvel::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        processor->undoManager.clearUndoHistory();
        editor->showPage (performancePage);
        orvel::test::click (page().editToggle); // the route editor shows in edit mode only
    }

    PerformancePageMembers& page() { return Access::performancePage (*editor); }
    // copyState first moves parameter values still waiting into the tree, so a test can place them
    // in a known undo step.
    void flush() { processor->parameterState.copyState(); }
    // The synchronous notification runs the page's handler before this returns, so results can be
    // checked at once.
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    // Route r (0..63) from a source to a synth destination, as one edit.
    void route (int r, int source, int destination, float amount = 25.0f, bool enabled = true)
    {
        const auto p = orvel::ui::routePrefix (r);
        // One transaction around all four writes, so a route never counts as several edits.
        ModRouteEditTransaction edit (*processor, "test route");
        edit.setValue (p + "Source", (float) source);
        edit.setValue (p + "Destination", (float) destination);
        edit.setValue (p + "Amount", amount);
        edit.setValue (p + "Enabled", enabled ? 1.0f : 0.0f);
    }

    juce::StringArray routeTexts()
    {
        juce::StringArray texts;
        for (int i = 0; i < page().routeList.getNumItems(); ++i)
            texts.add (page().routeList.getItemText (i));
        return texts;
    }

    // Heavy timer passes: the clock moves past the 125 ms spacing each time.
    void heavyPasses (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Time is moved by hand and the timer called directly, so a pass happens exactly when
            // a test asks for one.
            environment.now += 130.0;
            editor->timerCallback();
        }
    }

    juce::String name (int d) { return orvel::getModDestinationName (d).name; }
};

TEST_F (PerformancePage, RouteListStatusAndSummaryFollowTheSelectedMacro)
{
    route (4, macro3Source, 3);
    route (11, macro3Source, 4, 25.0f, false);
    route (20, macro3Source, 0); // no target: drives nothing, never listed
    route (6, 9, 5);             // Macro 2's
    choose (page().selector, 3);

    const auto texts = routeTexts();
    ASSERT_EQ (texts.size(), 2);
    EXPECT_EQ (texts[0], "MOD 5  /  " + name (3));
    // A bypassed route is still an assignment: it is listed, marked and counted.
    EXPECT_EQ (texts[1], "MOD 12  /  " + name (4) + "  [BYPASSED]");
    EXPECT_EQ (page().selectedRoute, 4);
    // Item ids are the route number plus one, since a combo box uses id 0 for nothing selected.
    EXPECT_EQ (page().routeList.getSelectedId(), 5);
    // No range has been set for this route, so the text shows 0 up to its amount of 25.
    EXPECT_EQ (page().routeStatus.getText(),
               "EDITING MOD 5 -> " + name (3) + "  |  MIN 0.00%  MAX 25.00%  Linear  |  2 ASSIGNMENTS");
    EXPECT_TRUE (page().summary.getText().contains ("Assigned targets: 2"));
    EXPECT_TRUE (page().minSlider.isEnabled());

    // A route that leaves the macro elsewhere drops out on the next heavy pass;
    // the selection falls back to the first listed route.
    route (4, 0, 3);
    heavyPasses (1);
    EXPECT_EQ (page().routeList.getNumItems(), 1);
    EXPECT_EQ (page().selectedRoute, 11);

    // Macro 5 drives nothing: -1 stands for no route, and the controls that would write to one are
    // disabled.
    choose (page().selector, 5);
    EXPECT_EQ (page().routeList.getNumItems(), 0);
    EXPECT_EQ (page().selectedRoute, -1);
    EXPECT_FALSE (page().minSlider.isEnabled());
    EXPECT_FALSE (page().removeRoute.isEnabled());
    EXPECT_EQ (page().routeStatus.getText(), "No assignments. Use ASSIGN TARGET or choose this Macro in DRAG MOD.");
    EXPECT_TRUE (page().summary.getText().contains ("No assigned targets."));
}

TEST (MacroSummary, NamesEightRoutesAndCountsTheRest)
{
    juce::StringArray routes;
    for (int i = 1; i <= 10; ++i)
        routes.add ("MOD " + juce::String (i) + "  /  Target");
    const auto text = orvel::ui::macroSummaryText ("Bloom", routes);
    EXPECT_TRUE (text.startsWith ("Bloom\n\nAssigned targets: 10\n\n"));
    // The match runs across the line break, so the count must follow the eighth route directly: 10
    // - 8 = 2.
    EXPECT_TRUE (text.contains ("MOD 8  /  Target\n+ 2 more routes\n"));
    EXPECT_FALSE (text.contains ("MOD 9  /"));
}

TEST_F (PerformancePage, RangeAndCurveWritesFollowTheirTables)
{
    route (4, macro3Source, 3);
    choose (page().selector, 3);

    struct RangeCase { double minimum, maximum; float low, high, amount; bool inverted; };
    // The sliders are in percent, the stored range in fractions. The amount is maximum minus
    // minimum, held to 100: 50 - 0 = 50, -20 - 40 = -60, and 100 - (-100) = 200 becomes 100. A
    // maximum below the minimum counts as inverted.
    for (const auto& c : { RangeCase { 0.0, 50.0, 0.0f, 0.5f, 50.0f, false },
                           RangeCase { 40.0, -20.0, 0.4f, -0.2f, -60.0f, true },
                           RangeCase { -100.0, 100.0, -1.0f, 1.0f, 100.0f, false } })
    {
        page().minSlider.setValue (c.minimum, juce::sendNotificationSync);
        page().maxSlider.setValue (c.maximum, juce::sendNotificationSync);
        // The range is written as the sliders move; the pass lets the status text catch up.
        heavyPasses (1);
        const auto range = processor->getModRouteMacroRange (4);
        EXPECT_TRUE (range.enabled);
        EXPECT_NEAR (range.minimum, c.low, 1.0e-4f);
        EXPECT_NEAR (range.maximum, c.high, 1.0e-4f);
        EXPECT_NEAR (raw ("mod5Amount"), c.amount, 0.01f) << c.minimum << " " << c.maximum;
        EXPECT_EQ (page().routeStatus.getText().contains ("  INVERTED"), c.inverted);
    }

    struct CurveCase { int item; float curveBefore, mode, curve; bool curveEnabled; };
    // Linear and Exponential share mode 0 and differ only in the curve: Linear sets it to 0,
    // Exponential leaves -30 as it is. S-Curve is mode 1 and gives a flat curve a value of 50.
    for (const auto& c : { CurveCase { 3, 0.0f, 1.0f, 50.0f, true },   // S-Curve from a flat curve
                           CurveCase { 2, -30.0f, 0.0f, -30.0f, true }, // Exponential keeps a bent curve
                           CurveCase { 1, 40.0f, 0.0f, 0.0f, false } })  // Linear flattens it
    {
        // Moves silently to another item: 3 goes to 1, 2 to 3 and 1 to 2. Choosing the item
        // already shown would not call the handler.
        page().curveTypeBox.setSelectedId (1 + (c.item % 3), juce::dontSendNotification); // so the choice notifies
        set ("mod5Curve", c.curveBefore);
        choose (page().curveTypeBox, c.item);
        EXPECT_FLOAT_EQ (raw ("mod5CurveMode"), c.mode) << c.item;
        EXPECT_FLOAT_EQ (raw ("mod5Curve"), c.curve) << c.item;
        EXPECT_EQ (page().curveSlider.isEnabled(), c.curveEnabled) << c.item;
    }

    // A range edit for a route another macro drives writes nothing.
    route (6, 9, 5, 30.0f);
    // Points the page at Macro 2's route while Macro 3 is still the one selected, so the handler
    // has to check the route's source before it writes.
    page().selectedRoute = 6;
    page().minSlider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FALSE (processor->getModRouteMacroRange (6).enabled);
    EXPECT_FLOAT_EQ (raw ("mod7Amount"), 30.0f);
}

TEST_F (PerformancePage, ClearAssignmentsConfirmsWithinThirtyHeavyPasses)
{
    route (4, macro3Source, 3);
    route (11, macro3Source, 4);
    route (6, 9, 5);
    choose (page().selector, 3);
    // The routes set up above must not be among the steps undone at the end.
    processor->undoManager.clearUndoHistory();
    auto& clear = page().clearAssignments;

    orvel::test::click (clear);
    EXPECT_EQ (clear.getButtonText(), "CONFIRM CLEAR");
    // The confirmation is counted in heavy passes: it outlasts 29 of them and ends on the 30th.
    heavyPasses (29);
    EXPECT_EQ (clear.getButtonText(), "CONFIRM CLEAR");
    heavyPasses (1);
    EXPECT_EQ (clear.getButtonText(), "CLEAR ASSIGNMENTS");
    // Letting the confirmation lapse removes nothing.
    EXPECT_FLOAT_EQ (raw ("mod5Source"), (float) macro3Source);

    // The lapsed confirmation starts again; a second click within it clears.
    orvel::test::click (clear);
    heavyPasses (3);
    orvel::test::click (clear);
    EXPECT_FLOAT_EQ (raw ("mod5Source"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("mod12Source"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("mod12Enabled"), 0.0f);
    // Macro 2's route is not touched by clearing Macro 3.
    EXPECT_FLOAT_EQ (raw ("mod7Source"), 9.0f);
    EXPECT_EQ (clear.getButtonText(), "CLEAR ASSIGNMENTS");
    EXPECT_EQ (Access::statusLine (*editor).getText(), "CLEARED 2 MACRO ROUTES");
    EXPECT_EQ (page().routeList.getNumItems(), 0);

    // Each removal is its own step.
    processor->undoManager.undo();
    // The routes are removed in rising order, so the first undo brings back the last one, MOD 12,
    // while MOD 5 is still cleared.
    EXPECT_FLOAT_EQ (raw ("mod12Source"), (float) macro3Source);
    EXPECT_FLOAT_EQ (raw ("mod5Source"), 0.0f);
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (raw ("mod5Source"), (float) macro3Source);

    // Choosing another macro ends a pending confirmation.
    orvel::test::click (clear);
    choose (page().selector, 4);
    EXPECT_EQ (page().clearAssignmentsCountdown, 0);
    EXPECT_EQ (clear.getButtonText(), "CLEAR ASSIGNMENTS");
}

TEST_F (PerformancePage, NamesAndColoursReachEveryControlThatShowsThem)
{
    // As undo or a preset load would: the processor changes, the page follows on a heavy pass.
    processor->setMacroName (1, "Bloom");
    processor->setMacroColour (1, 4);
    heavyPasses (1);
    auto& dial = page().macros[1].dial;
    EXPECT_EQ (dial.title.getText(), "Bloom");
    EXPECT_EQ (dial.title.findColour (juce::Label::textColourId), Access::macroColour (*editor, 4));
    EXPECT_EQ (dial.slider.findColour (juce::Slider::rotarySliderFillColourId), Access::macroColour (*editor, 4));
    EXPECT_EQ (page().selector.getItemText (1), "Bloom");
    auto& sources = Access::modSourceBox (*editor);
    EXPECT_EQ (sources.getItemText (sources.indexOfItemId (10)), "Bloom  [G]"); // Macro 2 is source 9, item id 10
    for (auto& row : Access::matrix (*editor).rows)
        for (auto* box : { &row.source, &row.via })
            EXPECT_EQ (box->getItemText (box->indexOfItemId (10)), "Bloom");
    // Counts matches rather than stopping at the first, so a second dial with the same name would
    // fail too.
    int homeDials = 0;
    for (auto* child : Access::dashboard (*editor).getChildren())
        if (auto* home = dynamic_cast<OrvelDial*> (child); home != nullptr && home->getLabelText() == "Bloom")
            ++homeDials;
    EXPECT_EQ (homeDials, 1);

    // The editor keeps what the processor stores: trimmed, 24 characters, a default for empty.
    choose (page().selector, 2);
    EXPECT_EQ (page().nameEditor.getText(), "Bloom");
    page().nameEditor.setText ("  A name far longer than the field allows  ");
    // Called directly in place of a press of Return; setting the text alone does not commit the
    // name.
    page().nameEditor.onReturnKey();
    // The spaces are trimmed before the cut: 24 characters from the first letter end at the t of
    // "the".
    EXPECT_EQ (processor->getMacroName (1), "A name far longer than t");
    page().nameEditor.setText ("   ");
    page().nameEditor.onReturnKey();
    EXPECT_EQ (processor->getMacroName (1), "Macro 2");
    // The page's own dial follows the rename at once; the home page needs the heavy pass below.
    EXPECT_EQ (page().macros[1].dial.title.getText(), "Macro 2");
    heavyPasses (1);
    int unnamed = 0;
    // The home label is in capitals, unlike the stored default "Macro 2", so this shows that the
    // label was restored and not filled with the processor's name.
    for (auto* child : Access::dashboard (*editor).getChildren())
        if (auto* home = dynamic_cast<OrvelDial*> (child); home != nullptr && home->getLabelText() == "MACRO 2")
            ++unnamed;
    EXPECT_EQ (unnamed, 1); // the home page's own label comes back

    // Colour boxes: Cyan .. White are palette colours 10, 11, 12, 14, 15, 16, 17, 7.
    const int slots[8] { 10, 11, 12, 14, 15, 16, 17, 7 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (Access::macroColour (*editor, i), Access::palette (*editor).getColourSlot (slots[i])) << i;
    // Colour numbers out of range are clamped to the nearest end, 0 or 7.
    EXPECT_EQ (Access::macroColour (*editor, -3), Access::macroColour (*editor, 0));
    EXPECT_EQ (Access::macroColour (*editor, 12), Access::macroColour (*editor, 7));
}

TEST_F (PerformancePage, MidiModeEnablesItsOwnControls)
{
    auto& dials = page().midiDials;
    auto& choices = page().midiChoices;
    // The mode is the item id, one more than the parameter's value. The flags belong to dials 0, 1
    // and 2 (pitch, member and master bend) and choices 1 and 2 (channel and members); choice 0 is
    // the mode box itself.
    struct Row { int mode; bool pitchBend, channel, members, memberBend, masterBend; };
    for (const auto& r : { Row { 1, true, false, false, false, false }, Row { 2, true, true, false, false, false },
                           Row { 3, false, false, true, true, true }, Row { 4, false, false, true, true, true } })
    {
        choose (choices[0].box, r.mode);
        EXPECT_FLOAT_EQ (raw ("midiInputMode"), (float) (r.mode - 1));
        EXPECT_EQ (dials[0].slider.isEnabled(), r.pitchBend) << r.mode;
        EXPECT_EQ (choices[1].box.isEnabled(), r.channel) << r.mode;
        EXPECT_EQ (choices[2].box.isEnabled(), r.members) << r.mode;
        EXPECT_EQ (dials[1].slider.isEnabled(), r.memberBend) << r.mode;
        EXPECT_EQ (dials[2].slider.isEnabled(), r.masterBend) << r.mode;
        // The mode box keeps its title enabled in each mode, or there would be no visible way
        // back.
        EXPECT_TRUE (choices[0].title.isEnabled());
    }
}

TEST_F (PerformancePage, LearnTextsFollowTheProcessor)
{
    orvel::test::click (page().macros[2].learn);
    EXPECT_EQ (page().macros[2].learn.getButtonText(), "MOVE CC...");
    EXPECT_EQ (page().macros[2].midiStatus.getText(), "Waiting for MIDI CC...");
    // Learning is shown on the macro that asked for it, not on the others.
    EXPECT_EQ (page().macros[0].midiStatus.getText(), "No MIDI CC");

    orvel::test::click (page().learnModCc);
    EXPECT_TRUE (processor->isModCcMidiLearnActive());
    EXPECT_EQ (page().learnModCc.getButtonText(), "MOVE CC...");
    EXPECT_EQ (page().modCcStatus.getText(), "Waiting for CC");
    // A second click on the same button cancels learning, and the status goes back to the
    // controller number in use.
    orvel::test::click (page().learnModCc);
    EXPECT_FALSE (processor->isModCcMidiLearnActive());
    EXPECT_EQ (page().modCcStatus.getText(), "Source: CC " + juce::String (processor->getModMidiCcNumber()));
}

//==============================================================================
TEST_F (PerformancePage, MacroDialDragThenRenameAreTwoUndoSteps)
{
    auto& undo = processor->undoManager;
    auto& slider = page().macros[0].dial.slider;
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (orvel::test::mouseEventAt (slider, start));
    // Five moves of 8 pixels upwards, 40 in all; a smaller y turns the dial up.
    for (int step = 1; step <= 5; ++step)
        slider.mouseDrag (orvel::test::mouseEventAt (slider, start.translated (0.0f, -8.0f * (float) step)));
    slider.mouseUp (orvel::test::mouseEventAt (slider, start.translated (0.0f, -40.0f), {}));
    const auto dragged = raw ("macro1");
    ASSERT_GT (dragged, 0.0f);

    // Nothing is flushed between the drag and the rename, so the page itself must keep the dragged
    // value out of the rename's step.
    page().nameEditor.setText ("Swell");
    page().nameEditor.onReturnKey();
    EXPECT_EQ (undo.getUndoDescription(), "Rename macro");

    undo.undo();
    EXPECT_EQ (processor->getMacroName (0), "Macro 1");
    // The first undo takes back the name only; the dial returns to 0 with the second.
    EXPECT_FLOAT_EQ (raw ("macro1"), dragged);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_FLOAT_EQ (raw ("macro1"), 0.0f);
}

TEST_F (PerformancePage, EachEditIsOneNamedStep)
{
    route (4, macro3Source, 3);
    choose (page().selector, 3);
    auto& undo = processor->undoManager;

    // The act is run once; undone then tells whether a single undo brought the old state back.
    struct Edit { const char* name; std::function<void()> act; std::function<bool()> undone; };
    const Edit edits[] {
        { "Change macro colour", [&] { choose (page().colourBox, 6); }, [&] { return processor->getMacroColour (2) == 2; } },
        { "Change macro range", [&] { page().maxSlider.setValue (70.0, juce::sendNotificationSync); },
          [&] { return std::abs (raw ("mod5Amount") - 25.0f) < 0.01f; } },
        { "Change macro curve", [&] { choose (page().curveTypeBox, 3); }, [&] { return raw ("mod5CurveMode") == 0.0f; } },
        { "Reset macro value", [&] { orvel::test::click (page().resetValue); }, [&] { return raw ("macro3") > 0.0f; } },
    };
    float pending = 20.0f;
    for (const auto& edit : edits)
    {
        // The value rises with each edit, 30, 40, 50, 60, so each write is a real change and not a
        // repeat of what the last round left.
        pending += 10.0f;
        // Flushing comes before clearing: a value still waiting would otherwise land in the new
        // history and blur which step it belongs to.
        flush();
        undo.clearUndoHistory();
        undo.beginNewTransaction ("Earlier step");
        // An editor change (inside a gesture; a host's change makes no step at
        // all) still pending in the tree: it must stay in the earlier step.
        auto* earlier = processor->parameterState.getParameter ("macro3");
        earlier->beginChangeGesture();
        set ("macro3", pending);
        earlier->endChangeGesture();
        edit.act();
        EXPECT_EQ (undo.getUndoDescription(), edit.name);
        undo.undo();
        EXPECT_TRUE (edit.undone()) << edit.name;
        // A transaction without any change leaves no step, so this name is only found if the
        // pending macro value was recorded under it and not under the edit.
        EXPECT_EQ (undo.getUndoDescription(), "Earlier step") << edit.name;
    }

    // A drag of MIN is one step however many values it passes.
    undo.clearUndoHistory();
    auto& slider = page().minSlider;
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (orvel::test::mouseEventAt (slider, start));
    for (int step = 1; step <= 5; ++step)
        slider.mouseDrag (orvel::test::mouseEventAt (slider, start.translated (6.0f * (float) step, 0.0f)));
    // The drag ends 30 pixels to the right, after five moves of 6.
    slider.mouseUp (orvel::test::mouseEventAt (slider, start.translated (30.0f, 0.0f), {}));
    EXPECT_EQ (undo.getUndoDescription(), "Change macro range");
    undo.undo();
    // One undo empties the history, so the values passed on the way made no steps of their own.
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (PerformancePage, ModTargetsOpensMacroEightForEditing)
{
    // SetUp switched edit mode on; it goes off here so that the button on the other page has to
    // switch it on.
    orvel::test::click (page().editToggle);
    editor->showPage (arpSeqPage);
    ASSERT_FALSE (page().editMode);
    orvel::test::click (Access::arpSeqPage (*editor).modTargetsButton);
    EXPECT_EQ (editor->getCurrentPage(), performancePage);
    EXPECT_TRUE (page().editMode);
    EXPECT_EQ (page().editToggle.getButtonText(), "DONE / PLAY MACROS");
    // Macro 8 has item id 8 but index 7.
    EXPECT_EQ (page().selector.getSelectedId(), 8);
    EXPECT_EQ (page().selectedMacro, 7);
    // The route list and the summary take turns: the list shows while editing, the summary while
    // playing.
    EXPECT_TRUE (page().routeList.isVisible());
    EXPECT_FALSE (page().summary.isVisible());

    orvel::test::click (page().editToggle);
    EXPECT_FALSE (page().editMode);
    EXPECT_EQ (page().editToggle.getButtonText(), "EDIT ASSIGNMENTS");
    EXPECT_FALSE (page().routeList.isVisible());
    EXPECT_FALSE (page().macros[0].learn.isVisible());
    EXPECT_TRUE (page().summary.isVisible());
}

TEST_F (PerformancePage, AssignTargetArmsTheMacroAndShowsHome)
{
    choose (page().selector, 2);
    orvel::test::click (page().assignTarget);
    EXPECT_EQ (editor->getCurrentPage(), homePage);
    // Macro 2 is source 7 + 2 = 9, now waiting for a target to be picked on the home page.
    EXPECT_EQ (editor->selectedModulationSource(), 9);
    EXPECT_EQ (Access::dragModButton (*editor).getButtonText(), "SELECT TARGET");
}
} // namespace
