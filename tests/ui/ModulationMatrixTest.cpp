// The MOD MATRIX view on a real processor, headless: filters and banks, the
// rows' status, the destination box, the row menu's copy / paste / duplicate /
// remove as single undo steps, and rows left alone while one is edited.
#include "EditorTestSupport.h"

#include "ui/pages/ModulationRoutes.h"

using orvel::test::click;
using Access = OrvelEditorTestAccess;

namespace
{
class ModulationMatrix : public orvel::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        editor->showModulationView (2);
        processor->undoManager.clearUndoHistory();
    }

    ModulationMatrixMembers& matrix() { return Access::matrix (*editor); }
    MatrixRowControls& row (int r) { return matrix().rows[(size_t) r]; }

    // A complete route written as one edit (Enabled stays as it is: on by default).
    void route (int n, int source, int destination, float amount, int fxTarget = 0)
    {
        const auto p = orvel::ui::routePrefix (n);
        ModRouteEditTransaction edit (*processor, "test route");
        edit.setValue (p + "Source", (float) source);
        edit.setValue (p + "Destination", (float) destination);
        edit.setValue (p + "FxTarget", (float) fxTarget);
        edit.setValue (p + "Amount", amount);
    }

    void chooseView (int id) { matrix().viewFilter.setSelectedId (id, juce::sendNotificationSync); }

    // One heavy timer pass.
    void heavyPass()
    {
        environment.now += 200.0;
        editor->timerCallback();
    }

    juce::String headerStatus() { return matrix().status.getText(); }
};

// The order in which one route's fields are written.
struct WriteLog : juce::AudioProcessorValueTreeState::Listener
{
    WriteLog (juce::AudioProcessorValueTreeState& s, const juce::String& prefix) : state (s)
    {
        for (const auto* field : { "Enabled", "Source", "Polarity", "Via", "Destination", "FxTarget", "Amount",
                                   "CurveMode", "Curve", "SmoothingMs" })
        {
            ids.add (prefix + field);
            state.addParameterListener (ids[ids.size() - 1], this);
        }
    }
    ~WriteLog() override
    {
        for (const auto& id : ids)
            state.removeParameterListener (id, this);
    }
    void parameterChanged (const juce::String& id, float value) override { writes.add (id + "=" + juce::String (value)); }

    juce::AudioProcessorValueTreeState& state;
    juce::StringArray ids, writes;
};
} // namespace

TEST_F (ModulationMatrix, FiltersBanksAndNavigation)
{
    auto& m = matrix();
    // All 64 slots in eight banks.
    EXPECT_EQ (m.visibleRoutes.size(), 64u);
    EXPECT_EQ (m.bank.getNumItems(), 8);
    EXPECT_EQ (m.bank.getItemText (0), "1 - 8");
    EXPECT_EQ (m.bank.getItemText (7), "57 - 64");
    EXPECT_EQ (row (0).number.getText(), "1 --");
    EXPECT_EQ (orvel::test::findById (Access::modulationPage (*editor).views[2], "matrix.row.8.amount"), &row (7).amount);

    // Nothing assigned: no matches, everything hidden but the hint.
    chooseView (2);
    EXPECT_TRUE (m.visibleRoutes.empty());
    EXPECT_EQ (m.bank.getNumItems(), 1);
    EXPECT_EQ (m.bank.getItemText (0), "NO MATCHES");
    EXPECT_FALSE (m.previous.isEnabled());
    EXPECT_FALSE (m.next.isEnabled());
    EXPECT_TRUE (m.empty.isVisible());
    for (auto& r : m.rows)
        EXPECT_FALSE (r.source.isVisible() || r.menu.isVisible() || r.number.isVisible());

    // Nine assigned routes: two banks, the second holding one entry; the arrows wrap.
    for (int n = 0; n < 9; ++n)
        route (3 * n, 6, 3, 10.0f);
    Access::refreshMatrixRows (*editor);
    EXPECT_EQ (m.bank.getNumItems(), 2);
    EXPECT_EQ (m.bank.getItemText (1), "9 - 9");
    EXPECT_FALSE (m.empty.isVisible());
    click (m.previous);
    EXPECT_EQ (m.page, 1);
    EXPECT_EQ (row (0).route, 24);
    EXPECT_EQ (row (0).number.getText(), "25 G");
    EXPECT_FALSE (row (1).source.isVisible());
    click (m.next);
    EXPECT_EQ (m.page, 0);

    // A source filter keeps the route's own number.
    route (36, 5, 9, 20.0f);
    chooseView (1);
    m.sourceFilter.setSelectedId (6, juce::sendNotificationSync); // Velocity
    ASSERT_EQ (m.visibleRoutes, std::vector<int> { 36 });
    EXPECT_EQ (row (0).number.getText(), "37 P");

    // Revealing a route the filters hide clears them and shows its bank.
    Access::revealMatrixRoute (*editor, 60, true);
    EXPECT_EQ (m.sourceFilter.getSelectedId(), 1);
    EXPECT_EQ (m.page, 7);
    EXPECT_EQ (row (4).route, 60);
}

TEST_F (ModulationMatrix, RowStatusWarningsAndSummary)
{
    auto& m = matrix();
    set ("lfo1Scope", 1.0f);
    route (0, 1, 0, 30.0f, 9);   // LFO 1 (Poly) -> FX Slot 3 Mix: conflict
    route (1, 22, 31, 20.0f);    // Pitch Bend -> All OSC Pitch: valid, with a warning
    route (2, 10, 3, 0.0f);      // Macro 3 with its range on
    processor->setModRouteMacroRange (2, 0.0f, 0.0f, true);
    route (3, 6, 4, 15.0f);      // Mod Wheel -> Filter1 Resonance: plain Global
    chooseView (3);
    ASSERT_EQ (m.visibleRoutes, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (headerStatus(), "ACTIVE 2   G 1   P 1   WARN 2");

    const auto palette = OrvelLookAndFeel().getPalette(); // a copy: the look-and-feel is a temporary
    EXPECT_EQ (row (0).number.getText(), "1 !");
    EXPECT_EQ (row (0).status.getText(), "Conflict: target needs Global Source / Via");
    EXPECT_EQ (row (0).status.findColour (juce::Label::textColourId), palette.getColourSlot (13));
    EXPECT_TRUE (row (0).number.getTooltip().startsWith ("FX rack targets are Global-only."));
    EXPECT_EQ (row (0).destination.getSelectedItemIndex(), 9 + 84);
    EXPECT_EQ (row (1).status.getText(), "Warning: extra Pitch Bend contribution");

    // A scope change shows at the next status pass without rebuilding rows.
    const auto rebuilt = m.rowsRebuilt;
    set ("lfo1Scope", 0.0f);
    Access::refreshMatrixRouteStatus (*editor);
    EXPECT_EQ (row (0).number.getText(), "1 G");
    EXPECT_EQ (row (0).status.getText(), "Global");
    EXPECT_EQ (m.rowsRebuilt, rebuilt);

    // A macro route in Min/Max mode locks AMOUNT until the range goes.
    chooseView (1);
    EXPECT_FALSE (row (2).amount.isEnabled());
    EXPECT_TRUE (row (2).amount.getTooltip().startsWith ("Macro Min/Max mode is active"));
    EXPECT_EQ (row (2).status.getText(), "Zero depth / Macro Min-Max");
    processor->setModRouteMacroRange (2, 0.0f, 0.0f, false);
    Access::refreshMatrixRouteStatus (*editor);
    EXPECT_TRUE (row (2).amount.isEnabled());
}

TEST_F (ModulationMatrix, DestinationBoxWritesSynthOrFxTargetAsOneStep)
{
    auto& undo = processor->undoManager;
    struct Case { int position; float destination, fxTarget; };
    const Case cases[] { { 85, 0.0f, 1.0f }, { 84, 84.0f, 0.0f }, { 580, 0.0f, 496.0f }, { 46, 46.0f, 0.0f } };
    for (const auto& c : cases)
    {
        undo.clearUndoHistory();
        row (1).destination.setSelectedItemIndex (c.position, juce::sendNotificationSync);
        SCOPED_TRACE (c.position);
        const auto s = orvel::ui::readMatrixRoute (*processor, 1);
        EXPECT_EQ (s.destination, c.destination);
        EXPECT_EQ (s.fxTarget, c.fxTarget);
        EXPECT_EQ (undo.getUndoDescription(), "Change modulation destination");
        EXPECT_FALSE (undo.undo() && undo.undo()); // exactly one step
    }
}

TEST_F (ModulationMatrix, CopyPasteDuplicateRemoveAreSingleStepsWithStatuses)
{
    auto& m = matrix();
    auto& undo = processor->undoManager;
    route (4, 9, 3, -35.0f); // Macro 2 -> Filter1 Cutoff
    set ("mod5Polarity", 2.0f);
    set ("mod5SmoothingMs", 40.0f);
    processor->setModRouteMacroRange (4, -0.2f, 0.6f, true);
    processor->parameterState.copyState(); // the host writes reach the tree before the history is cleared
    undo.clearUndoHistory();

    Access::matrixMenuAction (*editor, 4, 1);
    EXPECT_TRUE (m.copiedRoute.valid);
    EXPECT_EQ (headerStatus(), "COPIED MOD 5");
    EXPECT_EQ (Access::statusLine (*editor).getText(), "COPIED MOD 5");
    EXPECT_FALSE (undo.canUndo());

    // Paste: the target is off while its fields change, on again last.
    {
        WriteLog log (processor->parameterState, "mod2");
        Access::matrixMenuAction (*editor, 1, 2);
        ASSERT_GE (log.writes.size(), 3);
        EXPECT_EQ (log.writes[0], "mod2Enabled=0");
        EXPECT_EQ (log.writes[log.writes.size() - 1], "mod2Enabled=1");
    }
    EXPECT_EQ (headerStatus(), "PASTED -> MOD 2");
    const auto pasted = orvel::ui::readMatrixRoute (*processor, 1);
    EXPECT_EQ (pasted.source, 9.0f);
    EXPECT_EQ (pasted.destination, 3.0f);
    EXPECT_EQ (pasted.amount, -35.0f);
    EXPECT_EQ (pasted.polarity, 2.0f);
    EXPECT_NEAR (pasted.smoothingMs, 40.0f, 0.01f);
    EXPECT_TRUE (pasted.macroRangeEnabled);
    EXPECT_FLOAT_EQ (pasted.macroMax, 0.6f);
    EXPECT_EQ (undo.getUndoDescription(), "Paste modulation route");
    undo.undo();
    EXPECT_EQ (raw ("mod2Source"), 0.0f);
    EXPECT_EQ (raw ("mod2Enabled"), 1.0f);
    EXPECT_FALSE (processor->getModRouteMacroRange (1).enabled);
    EXPECT_FALSE (undo.canUndo()) << undo.getUndoDescription();

    // Duplicate: into the lowest empty route other than itself, revealed in the matrix.
    editor->showModulationView (0);
    chooseView (2);
    Access::matrixMenuAction (*editor, 4, 3);
    EXPECT_EQ (headerStatus(), "DUPLICATED -> MOD 1");
    EXPECT_EQ (raw ("mod1Source"), 9.0f);
    EXPECT_EQ (Access::modulationPage (*editor).view, 2);
    EXPECT_EQ (undo.getUndoDescription(), "Paste modulation route");

    // Remove: every field zero, the route off, its macro range cleared; one step back.
    Access::matrixMenuAction (*editor, 4, 4);
    EXPECT_EQ (headerStatus(), "REMOVED MOD 5");
    EXPECT_EQ (raw ("mod5Source"), 0.0f);
    EXPECT_EQ (raw ("mod5Enabled"), 0.0f);
    EXPECT_EQ (raw ("mod5Polarity"), 0.0f);
    EXPECT_FALSE (processor->getModRouteMacroRange (4).enabled);
    EXPECT_EQ (undo.getUndoDescription(), "Remove modulation route");
    undo.undo();
    EXPECT_EQ (raw ("mod5Source"), 9.0f);
    EXPECT_EQ (raw ("mod5Amount"), -35.0f);
    EXPECT_EQ (raw ("mod5Enabled"), 1.0f);
    EXPECT_TRUE (processor->getModRouteMacroRange (4).enabled);

    // The message lasts 3 s, then the summary is back.
    environment.now += 3001.0;
    Access::refreshMatrixRouteStatus (*editor);
    EXPECT_TRUE (headerStatus().startsWith ("ACTIVE 2"));
}

TEST_F (ModulationMatrix, BlockedPasteAndDuplicateChangeNothing)
{
    auto& undo = processor->undoManager;
    set ("lfo2Scope", 1.0f);
    route (0, 5, 62, 50.0f); // Velocity -> LFO 2 Rate, allowed while LFO 2 is Poly
    Access::matrixMenuAction (*editor, 0, 1);
    set ("lfo2Scope", 0.0f);
    processor->parameterState.copyState();
    undo.clearUndoHistory();

    Access::matrixMenuAction (*editor, 3, 2);
    EXPECT_EQ (headerStatus(), "PASTE BLOCKED: " + orvel::ui::lfoScopeLabel (62));
    EXPECT_EQ (Access::matrix (*editor).status.findColour (juce::Label::textColourId),
               OrvelLookAndFeel().getPalette().getColourSlot (13));
    Access::matrixMenuAction (*editor, 0, 3);
    EXPECT_EQ (headerStatus(), "DUPLICATE BLOCKED: " + orvel::ui::lfoScopeLabel (62));
    EXPECT_EQ (raw ("mod4Source"), 0.0f);
    EXPECT_EQ (raw ("mod2Source"), 0.0f);
    EXPECT_FALSE (undo.canUndo());

    // Every slot holds something: nowhere to duplicate to.
    for (int n = 1; n <= 64; ++n)
        set ("mod" + juce::String (n) + "Source", 6.0f);
    Access::matrixMenuAction (*editor, 5, 3);
    EXPECT_EQ (headerStatus(), "DUPLICATE BLOCKED: ALL 64 ROUTES ARE OCCUPIED");
}

TEST_F (ModulationMatrix, RowsAreRebuiltOnlyWhenTheListChangesAndNoRowIsEdited)
{
    auto& m = matrix();
    chooseView (2);
    route (0, 6, 3, 20.0f);
    heavyPass();
    ASSERT_EQ (m.visibleRoutes.size(), 1u);
    const auto afterFirst = m.rowsRebuilt;

    // Nothing changed: no rebuild, however many passes.
    heavyPass();
    heavyPass();
    EXPECT_EQ (m.rowsRebuilt, afterFirst);

    // An AMOUNT slider held: a route appearing elsewhere leaves the rows alone.
    auto& amount = row (0).amount;
    const auto centre = amount.getLocalBounds().getCentre().toFloat();
    amount.mouseDown (orvel::test::mouseEventAt (amount, centre));
    ASSERT_TRUE (Access::isMatrixRowEditing (*editor));
    route (9, 6, 4, 20.0f);
    heavyPass();
    EXPECT_EQ (m.rowsRebuilt, afterFirst);
    EXPECT_EQ (m.visibleRoutes.size(), 1u);
    amount.mouseUp (orvel::test::mouseEventAt (amount, centre, {}));
    heavyPass();
    EXPECT_EQ (m.rowsRebuilt, afterFirst + 1);
    EXPECT_EQ (m.visibleRoutes.size(), 2u);
}

TEST_F (ModulationMatrix, RowGeometryFollowsDetails)
{
    auto& m = matrix();
    struct Case { bool details; int rowY0, rowY7; };
    for (const Case c : { Case { false, 214, 683 }, Case { true, 226, 730 } })
    {
        if (m.detailsButton.getToggleState() != c.details)
            click (m.detailsButton);
        SCOPED_TRACE (c.details);
        EXPECT_EQ (row (0).source.getBounds(), juce::Rectangle<int> (136, c.rowY0, 260, 30));
        EXPECT_EQ (row (7).amount.getBounds(), juce::Rectangle<int> (722, c.rowY7, 350, 30));
        EXPECT_EQ (row (3).status.isVisible(), ! c.details);
        EXPECT_EQ (row (3).curve.isVisible(), c.details);
        EXPECT_EQ (row (3).via.isVisible(), c.details);
        EXPECT_EQ (m.headers[2].getText(), c.details ? "POLARITY" : "ROUTE STATUS / DETAILS");
    }
    EXPECT_EQ (row (7).curve.getBounds(), juce::Rectangle<int> (642, 730 + 34, 414, 28));
}

TEST_F (ModulationMatrix, AnAssignmentIsRevealedWithoutSwitchingTheView)
{
    auto& m = matrix();
    for (int n = 0; n < 20; ++n)
        route (n, 6, 4, 10.0f);
    m.sourceFilter.setSelectedId (6, juce::sendNotificationSync); // Velocity: hides what comes
    editor->showModulationView (0);

    editor->assignModulationRoute (1, 3, 0); // LFO 1 -> Filter1 Cutoff lands in MOD 21
    EXPECT_EQ (raw ("mod21Source"), 1.0f);
    EXPECT_EQ (m.sourceFilter.getSelectedId(), 1);
    EXPECT_EQ (m.page, 2);
    EXPECT_EQ (row (4).route, 20);
    EXPECT_EQ (Access::modulationPage (*editor).view, 0);
}

TEST_F (ModulationMatrix, PassesWithNothingChangedLookUpNoRouteAndAChangeShowsOnTheNext)
{
    auto& m = matrix();
    route (0, 6, 3, 20.0f);
    heavyPass();
    ASSERT_EQ (row (0).route, 0);
    const auto walks = m.routeWalks;
    const auto line = row (0).status.getText();

    heavyPass();
    heavyPass();
    EXPECT_EQ (m.routeWalks, walks);

    route (0, 6, 3, 0.0f); // the amount to zero, as a host would
    heavyPass();
    EXPECT_EQ (m.routeWalks, walks + 1);
    EXPECT_NE (row (0).status.getText(), line);
    EXPECT_EQ (row (0).status.getText(), "Zero depth");

    // A filter chosen without a parameter change is followed as well.
    chooseView (2);
    heavyPass();
    EXPECT_GE (m.routeWalks, walks + 2);
}
