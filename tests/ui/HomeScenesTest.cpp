// The HOME page's scene editor on a real processor, headless: corner buttons,
// lanes and the scene pad by real mouse events, the readout entry, capture,
// the mode switch, the clipboard, the options menu and their undo steps.
#include "content/OrvelPresetManager.h"
#include "ParameterTestSupport.h"
#include "UiTestProcessor.h"
#include "UiTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/SceneQueries.h"

#include <gtest/gtest.h>

// Static forwards into the scene editor of the page passed in. They hold no state of their own, so
// tests can mix them with real clicks on the same page.
struct OrvelDashboardScenesAccess
{
    static void showScenes (OrvelDashboard& d, bool show)
    {
        // What SCENES and ENV / LFO do.
        d.sceneEditorVisible = show;
        // Both refreshes come after the flag is set, because they bring the section's controls in
        // line with it.
        d.refreshModulationSection();
        d.refreshSceneControls();
    }
    static int corner (const OrvelDashboard& d) { return d.selectedSceneCorner; }
    static void refresh (OrvelDashboard& d) { d.refreshSceneDepthControl(); }
    // A running count of the writes made to the scene controls. Comparing it before and after some
    // refreshes shows whether they touched anything.
    static int writes (const OrvelDashboard& d) { return d.sceneControlWriteCount; }
    static void setMode (OrvelDashboard& d, int mode) { d.setSceneMode (mode, true); }
    static void capture (OrvelDashboard& d) { d.captureScene(); }
    static void copy (OrvelDashboard& d) { d.copyScene(); }
    static bool paste (OrvelDashboard& d) { return d.pasteScene(); }
    static juce::PopupMenu menu (const OrvelDashboard& d) { return d.buildSceneOptionsMenu(); }
    // r is the chosen menu item's id, while bank and corner are those the menu was opened for. The
    // page compares them with its current selection and drops an answer that no longer fits.
    static void answer (OrvelDashboard& d, int r, int bank, int corner) { d.handleSceneOptionsResult (r, bank, corner); }
    static juce::Rectangle<float> pad (const OrvelDashboard& d) { return d.getSceneFieldBounds(); }
    // With source false this is the area of the value line under corner dial i, with true that of
    // the source line. Both are painted text, not child components, so the overlap test has to ask
    // for them.
    static juce::Rectangle<int> columnText (const OrvelDashboard& d, int i, bool source)
    {
        return d.getSceneColumnTextBounds (i, source);
    }
    // A dial's slider carries the id of the parameter it is bound to as its name, so reading the
    // name shows which parameter the dial edits now.
    static juce::String dialParameter (OrvelDashboard& d, int i) { return d.cornerDials[(size_t) i].getSlider().getName(); }
};
using Access = OrvelDashboardScenesAccess;

namespace
{
// The row index found here is also the number a lane's Target parameter stores, so callers write
// it there as a float. The result is -1 when no row has the id.
int rowOf (const char* parameterId)
{
    // Wrapping the table's id in a juce::String compares the characters; comparing two char
    // pointers would only compare addresses.
    for (int row = 0; row < sceneTargetCount; ++row)
        if (juce::String (sceneTargetInfos[(size_t) row].parameterId) == parameterId)
            return row;
    return -1;
}

// Finds a target whose readout is in percent, so a typed 1.5 means 0.015 of its parameter. The
// search starts at row 2: row 0 is Off and row 1 is a pitch in semitones. Rows without a parameter
// id are passed over.
int firstPercentRow()
{
    for (int row = 2; row < sceneTargetCount; ++row)
        if (juce::String (sceneTargetInfos[(size_t) row].unit) == "%"
            && juce::String (sceneTargetInfos[(size_t) row].parameterId).isNotEmpty())
            return row;
    return -1;
}

// Gives each test a fresh processor and a page already showing the scene editor. The page has no
// window, so tests call its handlers directly and use synchronous notifications, and can check
// results on the next line.
class HomeScenes : public ::testing::Test
{
protected:
    HomeScenes()
    {
        // Set before the page is built, so that its constructor already finds this scale in the
        // state.
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        page = std::make_unique<OrvelDashboard> (processor, 0);
        // The pad, pixel and overlap tests use coordinates of this page size, so another size
        // would move what they measure.
        page->setSize (1600, 915);
        Access::showScenes (*page, true);
    }

    // Throws instead of returning null, so a wrong id fails the running test with its name rather
    // than crashing. A component of another type than the one asked for also counts as missing.
    template <typename Type = juce::Component>
    Type& get (const juce::String& id)
    {
        auto* found = dynamic_cast<Type*> (orvel::test::findById (*page, id));
        if (found == nullptr)
            throw std::runtime_error (("missing " + id).toStdString());
        return *found;
    }

    // Sends the press and the release straight to the component at its centre. The button's own
    // handling has run when this returns, so no message loop is needed.
    void click (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        c.mouseDown (orvel::test::mouseEventAt (c, centre));
        c.mouseUp (orvel::test::mouseEventAt (c, centre, {}));
    }

    void set (const juce::String& id, float plain) { orvel::test::setPlainValue (processor.parameterState, id, plain); }
    float value (const juce::String& id) { return orvel::test::plainValue (processor.parameterState, id); }
    juce::UndoManager& undo() { return *processor.parameterState.undoManager; }
    juce::String undoName() { return undo().getUndoDescription(); }

    // A host's change that the state tree has not seen yet, then a clean slate for undo.
    void settle()
    {
        // The flush comes first because writing the pending values into the tree can itself become
        // an undo action. Clearing first would leave that action in the history, and canUndo or
        // undo would then see more than the step under test.
        processor.parameterState.copyState();
        undo().clearUndoHistory();
    }

    // Stands in for a finished text edit: the synchronous notification runs the label's listeners
    // before this returns. Lanes count from 1, as in the parameter ids.
    void enterReadout (int lane, const juce::String& text)
    {
        auto& label = get<juce::Label> ("home.scenes.readout" + juce::String (lane));
        label.setText (text, juce::sendNotificationSync);
    }

    // Declared before the page, so it is destroyed after it; the page holds on to this processor
    // and must go first.
    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelDashboard> page;
};

// A comma counts as the decimal point and leading plus signs are dropped, so "+1,5" gives 1.5 and
// "++3" gives 3. Trailing letters, a second point, hex and doubled minus signs are refused, and so
// is 1e999, which is too large for a finite double.
TEST (SceneReadoutParse, AcceptsOnlyOneWholeFiniteNumber)
{
    const struct
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        { "+1,5", true, 1.5 }, { " -2.25 ", true, -2.25 }, { "++3", true, 3.0 }, { "1e2", true, 100.0 },
        { "", false, 0 },      { "+", false, 0 },         { "-", false, 0 },    { "--1", false, 0 },
        { "1.2.3", false, 0 }, { "12a", false, 0 },       { "nan", false, 0 },  { "1e999", false, 0 },
        { "0x10", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto parsed = orvel::ui::parseSceneReadoutEntry (c.text);
        EXPECT_EQ (parsed.has_value(), c.ok) << c.text;
        // EXPECT_EQ does not stop the test, so the optional is checked again before it is read.
        if (c.ok && parsed)
        {
            EXPECT_DOUBLE_EQ (*parsed, c.value) << c.text;
        }
    }
}

// Each corner becomes lowest + highest - value, which differs from reversing the order of the
// corners. For 0, 100, 25, 50 the sum is 100, giving 100, 0, 75, 50; a reversed order would give
// 50, 25, 100, 0. A flat lane stays as it is.
TEST (SceneLaneReverse, MirrorsInsideTheCornersOwnSpan)
{
    using A = std::array<float, 4>;
    const struct
    {
        A in, out;
    } cases[] = {
        { { 20, 40, 60, 80 }, { 80, 60, 40, 20 } },
        { { 30, 30, 30, 30 }, { 30, 30, 30, 30 } },
        { { 0, 100, 25, 50 }, { 100, 0, 75, 50 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::ui::reverseSceneLaneRange (c.in), c.out);
}

// Corners are numbered 0 to 3 for A to D, so corner2 is C and the lane's slider must move to the
// parameter ending in C.
TEST_F (HomeScenes, CornerButtonClickRebindsTheLaneAndShowsTheReadoutInTheTargetsUnit)
{
    const int cutoff = rowOf ("filterCutoffHz");
    ASSERT_GE (cutoff, 0);
    set ("sceneCustomEnabled", 1.0f);
    set ("sceneCustom3Target", (float) cutoff);
    set ("sceneCustom3C", 50.0f);
    // No refresh is called between the writes above and the checks below, so the click itself has
    // to bring the lane's controls up to date.
    click (get<juce::TextButton> ("home.scenes.corner2"));

    EXPECT_EQ (Access::corner (*page), 2);
    EXPECT_TRUE (get<juce::Button> ("home.scenes.corner2").getToggleState());
    EXPECT_FALSE (get<juce::Button> ("home.scenes.corner0").getToggleState());
    EXPECT_EQ (get<juce::Slider> ("home.scenes.value3").getName(), "sceneCustom3C");
    // The stored 50 is a percentage of the target's logarithmic range of 20 Hz to 20 kHz. Halfway
    // is 20 * sqrt(1000) = 632.5 Hz, shown without decimals.
    EXPECT_EQ (get<juce::Label> ("home.scenes.readout3").getText(), "C 632 Hz");
    EXPECT_TRUE (get ("home.scenes.target3").isVisible());
    EXPECT_TRUE (get ("home.scenes.capture").isVisible());
    EXPECT_EQ (get<juce::Button> ("home.scenes.goTo").getButtonText(), "GO TO C");
    // The result shows base -> effective of the target's own parameter.
    EXPECT_TRUE (get<juce::Label> ("home.scenes.result3").getText().contains (" -> "));
}

TEST_F (HomeScenes, ALaneTurnedOffShowsOffAndDisablesItsControls)
{
    set ("sceneCustomEnabled", 1.0f);
    // Target 0 is the Off row. The lane's corner values still exist, but there is no parameter to
    // give them a unit or a result.
    set ("sceneCustom2Target", 0.0f);
    Access::refresh (*page);
    EXPECT_EQ (get<juce::Label> ("home.scenes.readout2").getText(), "OFF");
    EXPECT_FALSE (get ("home.scenes.readout2").isEnabled());
    EXPECT_FALSE (get ("home.scenes.value2").isEnabled());
    EXPECT_TRUE (get<juce::Label> ("home.scenes.result2").getText().isEmpty());
}

// The typed number is in the target's own unit, but the corner parameter stores a 0 to 100
// proportion of that target's range, so the entry is converted on the way in.
TEST_F (HomeScenes, ReadoutEntryStoresTheProportionAsOneStepAndBadEntriesRestoreTheText)
{
    const int row = firstPercentRow();
    ASSERT_GE (row, 0);
    set ("sceneCustomEnabled", 1.0f);
    set ("sceneCustom5Target", (float) row);
    set ("sceneCustom5A", 40.0f);
    Access::refresh (*page);
    // Kept from before the bad entries, since the label must return to exactly this text and not
    // keep what was typed.
    const auto shown = get<juce::Label> ("home.scenes.readout5").getText();

    for (const char* bad : { "", "+", "-", "--1", "1.2.3" })
    {
        enterReadout (5, bad);
        EXPECT_FLOAT_EQ (value ("sceneCustom5A"), 40.0f) << bad;
        EXPECT_EQ (get<juce::Label> ("home.scenes.readout5").getText(), shown) << bad;
    }

    // Makes the stored 40 the start of the undo history, so the single undo below must land on it.
    settle();
    enterReadout (5, "+1,5");
    // The entry reads as 1.5 %, which is 0.015 in the parameter's plain value. Normalising that
    // gives a position from 0 to 1 in its range, and times 100 it is what the corner stores.
    const float expected = 100.0f * orvel::ui::normaliseSceneTargetValue (row, 0.015f);
    EXPECT_NEAR (value ("sceneCustom5A"), expected, 0.01f);
    EXPECT_EQ (undoName(), "Custom scene value");
    undo().undo();
    EXPECT_FLOAT_EQ (value ("sceneCustom5A"), 40.0f);
}

TEST_F (HomeScenes, ReverseRangeAndCurveAreOneStepEach)
{
    set ("sceneCustomEnabled", 1.0f);
    const float corners[] = { 20, 40, 60, 80 };
    // Builds the ids sceneCustom1A to sceneCustom1D, giving the lane a rising 20, 40, 60, 80 that
    // shows its direction clearly once mirrored.
    for (int c = 0; c < 4; ++c)
        set ("sceneCustom1" + juce::String::charToString ((juce::juce_wchar) ('A' + c)), corners[c]);
    settle();
    auto& curve = get<juce::ComboBox> ("home.scenes.curve1");
    // Id 10 is a command in the curve list, not a curve. It mirrors the corners within 20 to 80,
    // so A becomes 20 + 80 - 20 = 80 and D becomes 20.
    curve.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value ("sceneCustom1A"), 80.0f);
    EXPECT_FLOAT_EQ (value ("sceneCustom1D"), 20.0f);
    EXPECT_EQ (undoName(), "Scene lane curve / direction");
    EXPECT_EQ (curve.getSelectedId(), 1); // back on the lane's curve, not on the command
    undo().undo();
    EXPECT_FLOAT_EQ (value ("sceneCustom1A"), 20.0f);
    EXPECT_FLOAT_EQ (value ("sceneCustom1D"), 80.0f);

    // Curve items have ids one above the stored value, because a ComboBox keeps id 0 for no
    // selection. Id 5 therefore stores curve 4.
    curve.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value ("sceneCustom1Curve"), 4.0f);
}

// Leaving a bank stores the shared morph amount as that bank's own depth, and entering another
// loads its depth back into vectorAmount. A bank entered for the first time gets full depth and
// its position from its corner A.
TEST_F (HomeScenes, ModeSwitchIsOneStepInsideTheBatchAndSameBankDoesNothing)
{
    set ("homeSceneBank", 1.0f);
    set ("vectorAmount", 37.0f);
    set ("sceneAnchor20X", 10.0f);
    set ("sceneAnchor20Y", 90.0f);
    settle();

    // Bank 1 is already active, so the call must leave no undo step.
    Access::setMode (*page, 1);
    EXPECT_FALSE (undo().canUndo());

    // Notes whether the watched parameter ever changed while no batch was open. The generation
    // counter is odd during a batch, so a clear lowest bit means a write outside it.
    struct BatchWatch : juce::AudioProcessorParameter::Listener
    {
        OrvelAudioProcessor& p;
        bool outside = false;
        explicit BatchWatch (OrvelAudioProcessor& owner) : p (owner) {}
        void parameterValueChanged (int, float) override { outside = outside || (p.parameterBatchGeneration.load() & 1) == 0; }
        void parameterGestureChanged (int, bool) override {}
    } watch (processor);
    // The listener lives on the stack, so it is removed again right after the switch. The undo
    // further down is therefore not watched.
    auto* amount = processor.parameterState.getParameter ("vectorAmount");
    amount->addListener (&watch);
    get<juce::ComboBox> ("home.scenes.bank").setSelectedItemIndex (2, juce::sendNotificationSync);
    amount->removeListener (&watch);

    // This would also hold if nothing had changed; the move of vectorAmount from 37 to 100 checked
    // below shows that a write did take place.
    EXPECT_FALSE (watch.outside);
    EXPECT_EQ (page->getActiveSceneBank(), 2);
    EXPECT_FLOAT_EQ (value ("sceneLayerDepth1"), 37.0f);
    EXPECT_FLOAT_EQ (value ("sceneRelativeFx"), 1.0f);
    // In sceneAnchor20X the 2 is the bank and the 0 its corner A, so bank 2 starts its position
    // where its own corner A was placed, at 10 and 90.
    EXPECT_FLOAT_EQ (value ("scenePosition2X"), 10.0f);
    EXPECT_FLOAT_EQ (value ("scenePosition2Y"), 90.0f);
    EXPECT_FLOAT_EQ (value ("sceneLayerDepth2"), 100.0f);
    EXPECT_FLOAT_EQ (value ("vectorAmount"), 100.0f);
    EXPECT_FLOAT_EQ (value ("sceneOwnXY"), 1.0f);
    EXPECT_EQ (undoName(), "Select scene mode");
    // Dials count from 0 and the parameter ids from 1, so dial 2 must now hold the third FX value
    // of the selected corner A.
    EXPECT_EQ (Access::dialParameter (*page, 2), "sceneFxA3");

    // One undo has to bring back the bank, the morph amount and the entry flags together. If the
    // flags stayed set, the next switch would no longer count as a first entry.
    undo().undo();
    EXPECT_EQ (page->getActiveSceneBank(), 1);
    EXPECT_FLOAT_EQ (value ("vectorAmount"), 37.0f);
    EXPECT_FLOAT_EQ (value ("sceneRelativeFx"), 0.0f);
    EXPECT_FLOAT_EQ (value ("sceneLayerDepth2"), 0.0f);
    EXPECT_FLOAT_EQ (value ("sceneOwnXY"), 0.0f);
}

// With vector motion running, a bank entered for the first time starts at depth 0 instead of 100,
// though the switch still marks it as entered through sceneRelativeTone.
TEST_F (HomeScenes, MotionOnGivesTheFirstEntryDepthZero)
{
    set ("vectorMotionEnabled", 1.0f);
    Access::setMode (*page, 1);
    EXPECT_FLOAT_EQ (value ("sceneRelativeTone"), 1.0f);
    EXPECT_FLOAT_EQ (value ("sceneLayerDepth1"), 0.0f);
    EXPECT_FLOAT_EQ (value ("vectorAmount"), 0.0f);
}

TEST_F (HomeScenes, CaptureWritesTheBankAsOneStepAndOscMixOpensNone)
{
    settle();
    // OSC MIX has nothing to capture, so no empty step may appear in the undo history.
    Access::capture (*page); // OSC MIX
    EXPECT_FALSE (undo().canUndo());

    set ("homeSceneBank", 1.0f);
    set ("vectorSculptMode", 0.0f);
    set ("vectorSculptAmount", 70.0f);
    set ("wavetablePosition", 33.0f);
    set ("filterCutoffHz", 1234.0f);
    // 25 differs both from the 0 that capture must write and from the sculpt amount of 70, so
    // neither a skipped write nor a copied amount could pass.
    set ("sceneToneA3", 25.0f);
    settle();
    Access::capture (*page);
    EXPECT_NEAR (value ("sceneToneA1"), 33.0f, 0.01f);
    EXPECT_NEAR (value ("sceneToneA2"), 1234.0f, 1.0f);
    EXPECT_FLOAT_EQ (value ("sceneToneA3"), 0.0f); // sculpt off captures no sculpt
    EXPECT_EQ (undoName(), "Capture HOME scene");
    undo().undo();
    EXPECT_FLOAT_EQ (value ("sceneToneA3"), 25.0f);

    const int cutoff = rowOf ("filterCutoffHz");
    // The custom flag wins over homeSceneBank, which is still 1 here, so the next capture goes to
    // the custom lanes.
    set ("sceneCustomEnabled", 1.0f);
    // Lane 2 alone gets a target. Lane 1 is Off and given 12 below, to show that capture passes
    // over lanes without one.
    for (int n = 1; n <= 8; ++n)
        set ("sceneCustom" + juce::String (n) + "Target", n == 2 ? (float) cutoff : 0.0f);
    set ("sceneCustom1A", 12.0f);
    set ("filterCutoffHz", 2000.0f);
    settle();
    Access::capture (*page);
    EXPECT_NEAR (value ("sceneCustom2A"), 66.67f, 0.1f); // 2 kHz sits two thirds up 20 Hz..20 kHz
    EXPECT_FLOAT_EQ (value ("sceneCustom1A"), 12.0f); // an Off lane keeps its value
    EXPECT_EQ (undoName(), "Capture Custom scene");
}

// A copied scene belongs to the bank it came from: pasting in another bank is refused, while
// another corner of the same bank takes its values, point, name and colour as one step.
TEST_F (HomeScenes, PasteStaysInItsBankAndRestoresInOneUndo)
{
    set ("homeSceneBank", 1.0f);
    set ("sceneToneA1", 11.0f);
    set ("sceneToneA2", 555.0f);
    set ("sceneToneA3", 33.0f);
    set ("sceneToneA4", 7.0f);
    set ("sceneAnchor10X", 20.0f);
    set ("sceneAnchor10Y", 70.0f);
    Access::refresh (*page);
    Access::copy (*page);

    Access::setMode (*page, 2);
    {
        // The iterator keeps a reference: the menu must outlive it.
        const auto menu = Access::menu (*page);
        // Records that the item was found at all; without it, a menu lacking Paste would never
        // reach the check inside the loop.
        bool pasteListed = false;
        // Id 2 is Paste. It stays in the list but is disabled, because the clipboard holds a TONE
        // scene while bank 2 is active.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 2)
            {
                pasteListed = true;
                EXPECT_FALSE (it.getItem().isEnabled);
            }
        EXPECT_TRUE (pasteListed);
    }
    EXPECT_FALSE (Access::paste (*page));

    Access::setMode (*page, 1);
    click (get<juce::TextButton> ("home.scenes.corner2"));
    const float before = value ("sceneToneC2");
    // Clears the bank switches and the click from the history, so that the undo below can only
    // take back the paste.
    settle();
    ASSERT_TRUE (Access::paste (*page));
    EXPECT_FLOAT_EQ (value ("sceneToneC1"), 11.0f);
    EXPECT_NEAR (value ("sceneToneC2"), 555.0f, 1.0f);
    // The point moves with the scene: corner A's anchor of bank 1, sceneAnchor10, lands in corner
    // C's, sceneAnchor12.
    EXPECT_FLOAT_EQ (value ("sceneAnchor12X"), 20.0f);
    EXPECT_FLOAT_EQ (value ("sceneAnchor12Y"), 70.0f);
    const auto meta = orvel::ui::findSceneMetadata (processor.parameterState.state);
    // No name was set on corner A, so the paste writes the default name it was showing. C now
    // keeps ROUND as a stored name.
    EXPECT_EQ (meta["bank1corner2name"].toString(), "ROUND");
    // A missing property would read as 0, which is a colour index of its own, so -1 can only come
    // from a stored value.
    EXPECT_EQ ((int) meta["bank1corner2colour"], -1); // stored explicitly
    EXPECT_EQ (get<juce::Button> ("home.scenes.corner2").getButtonText(), "C / ROUND");
    EXPECT_EQ (undoName(), "Paste scene");
    undo().undo();
    EXPECT_NEAR (value ("sceneToneC2"), before, 1.0f);
    // The name has to be gone, not just empty, because an empty stored name would still replace
    // the corner's default one.
    EXPECT_FALSE (orvel::ui::findSceneMetadata (processor.parameterState.state).hasProperty ("bank1corner2name"));
}

// In OSC MIX each corner stands for one oscillator. Copying B takes the level of oscillator 2, and
// pasting on D must write it to oscillator 4 and not back to its source.
TEST_F (HomeScenes, OscMixPasteMovesTheLevelToTheTargetCornersOscillator)
{
    set ("osc2Gain", -6.0f);
    click (get<juce::TextButton> ("home.scenes.corner1"));
    Access::copy (*page);
    click (get<juce::TextButton> ("home.scenes.corner3"));
    ASSERT_TRUE (Access::paste (*page));
    EXPECT_NEAR (value ("osc4Gain"), -6.0f, 0.01f);
}

TEST_F (HomeScenes, MenuAnswersSetColoursAndAreDroppedForAnotherBankOrCorner)
{
    const struct
    {
        // Ids 10 to 14 store colour indices 0 to 4, the id minus 10, while 15 stores -1 for no
        // colour of its own.
        int id, stored;
    } colours[] = { { 10, 0 }, { 12, 2 }, { 14, 4 }, { 15, -1 } };
    for (const auto& c : colours)
    {
        Access::answer (*page, c.id, 0, 0);
        EXPECT_EQ ((int) orvel::ui::findSceneMetadata (processor.parameterState.state)["bank0corner0colour"], c.stored);
        EXPECT_EQ (undoName(), "Scene name / colour");
    }

    Access::answer (*page, 11, 0, 1); // opened for corner B, A is selected now
    Access::answer (*page, 11, 1, 0); // opened in TONE
    // The loop above ended on -1. Had either late answer been applied to the selected corner, id
    // 11 would have left 1 here.
    EXPECT_EQ ((int) orvel::ui::findSceneMetadata (processor.parameterState.state)["bank0corner0colour"], -1);
    EXPECT_FALSE (orvel::ui::findSceneMetadata (processor.parameterState.state).hasProperty ("bank1corner0colour"));
}

// A restored host state or preset file holds every SceneMetadata property as
// text: the corner's colour, its name and the last starting point still show.
TEST_F (HomeScenes, ColourNameAndStartingPointSurviveAHostRestoreAndAPresetReload)
{
    // The fallback is a colour the corner never has, so a colour lost in the restore would show up
    // as red.
    const auto amber = juce::Colour (0xffffc67b), fallback = juce::Colours::red;
    Access::answer (*page, 13, 0, 0); // Amber for corner A of OSC MIX
    get<juce::Label> ("home.scenes.name").setText ("DAWN", juce::sendNotificationSync);
    // Written without an undo manager, since only the stored value matters here. Index 2 is the
    // starting point the power box has to name at the end.
    orvel::ui::writeSceneMetadata (processor.parameterState.state, "powerScene", 2, nullptr);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    OrvelAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    // Makes sure the restored property really is text; with a number here, the checks below would
    // not cover the conversion they are meant for.
    ASSERT_TRUE (orvel::ui::findSceneMetadata (restored.parameterState.state)["bank0corner0colour"].isString());
    OrvelDashboard shown (restored, 0);
    shown.setSize (1600, 915);
    Access::showScenes (shown, true);
    EXPECT_EQ (shown.getSceneColour (0, fallback), amber);
    EXPECT_EQ (shown.getSceneName (0), "DAWN");
    // get() searches the fixture's own page, so controls of this second page are looked up
    // directly.
    auto& cornerA = *dynamic_cast<juce::Button*> (orvel::test::findById (shown, "home.scenes.corner0"));
    EXPECT_EQ (cornerA.getButtonText(), "A / DAWN");
    EXPECT_EQ (cornerA.findColour (juce::TextButton::textColourOnId), amber);

    // Copying the restored corner carries its colour to the next one.
    Access::copy (shown);
    click (*orvel::test::findById (shown, "home.scenes.corner1"));
    ASSERT_EQ (Access::corner (shown), 1);
    ASSERT_TRUE (Access::paste (shown));
    EXPECT_EQ (shown.getSceneColour (1, fallback), amber);

    orvel::test::setPlainValue (restored.parameterState, "sceneCustomEnabled", 1.0f);
    Access::refresh (shown);
    Access::showScenes (shown, true);
    EXPECT_EQ (dynamic_cast<juce::ComboBox*> (orvel::test::findById (shown, "home.vector.power"))->getTextWhenNothingSelected(),
              "CLEAN TO DESTROY");

    // A preset saved with the colour brings it back over a later change.
    auto& manager = *processor.presetManager;
    ASSERT_TRUE (manager.saveCurrentAsUserPreset ("Scene Colours", "Pad", "Test", ""));
    juce::File saved;
    // Searches the user preset folder and its subfolders for the name's beginning, so neither the
    // folder nor the extension has to be known.
    for (const auto& file : OrvelPresetManager::getUserPresetFolder().findChildFiles (juce::File::findFiles, true))
        if (file.getFileName().startsWith ("Scene Colours"))
            saved = file;
    ASSERT_TRUE (saved.existsAsFile());
    Access::answer (*page, 14, 0, 0); // Pink
    // Confirms that the colour differs from the saved one before loading, so amber afterwards must
    // come from the preset.
    ASSERT_EQ (page->getSceneColour (0, fallback), juce::Colour (0xffef719d));
    ASSERT_TRUE (manager.loadPresetFile (saved));
    EXPECT_EQ (page->getSceneColour (0, fallback), amber);
    EXPECT_EQ (page->getSceneName (0), "DAWN");
    // The preset was written to the real user folder, so it is removed for later runs.
    saved.deleteFile();
}

TEST_F (HomeScenes, RenameIsTrimmedCutAndUndoesTheNameOnly)
{
    settle();
    // A host-side change the state tree has not recorded yet.
    processor.parameterState.getParameter ("vectorX")->setValueNotifyingHost (0.8f);
    click (get<juce::TextButton> ("home.scenes.corner1"));
    get<juce::Label> ("home.scenes.name").setText ("   A scene name far longer than allowed   ",
                                                   juce::sendNotificationSync);
    processor.parameterState.copyState(); // any later flush
    // Blanks at both ends go first and then the name is cut to 18 characters, which ends it after
    // the l of longer.
    EXPECT_EQ (get<juce::Button> ("home.scenes.corner1").getButtonText(), "B / A scene name far l");
    EXPECT_EQ (orvel::ui::findSceneMetadata (processor.parameterState.state)["bank0corner1name"].toString().length(), 18);
    EXPECT_EQ (undoName(), "Scene name / colour");

    undo().undo();
    Access::refresh (*page);
    EXPECT_EQ (get<juce::Button> ("home.scenes.corner1").getButtonText(), "B / EDGE");
    // The flush above recorded the host's change after the rename. Undo must take back the name
    // and leave 0.8 in place.
    EXPECT_FLOAT_EQ (processor.parameterState.getParameter ("vectorX")->getValue(), 0.8f);

    // Blanks trim to an empty name, which is stored as such: the button shows nothing after the
    // slash instead of falling back to EDGE.
    get<juce::Label> ("home.scenes.name").setText ("      ", juce::sendNotificationSync);
    EXPECT_EQ (get<juce::Button> ("home.scenes.corner1").getButtonText(), "B / ");
}

// The first digit of an anchor id is the bank and the second the corner. Corner B of banks 0, 1
// and 2 is moved to 40, and only that of active bank 1 may return to its 100.
TEST_F (HomeScenes, ResetPointsWritesOnlyTheActiveBanksAnchors)
{
    set ("homeSceneBank", 1.0f);
    set ("sceneAnchor11X", 40.0f);
    set ("sceneAnchor21X", 40.0f);
    set ("sceneAnchor01X", 40.0f);
    settle();
    click (get<juce::TextButton> ("home.scenes.resetPoints"));
    EXPECT_FLOAT_EQ (value ("sceneAnchor11X"), 100.0f);
    EXPECT_FLOAT_EQ (value ("sceneAnchor21X"), 40.0f);
    EXPECT_FLOAT_EQ (value ("sceneAnchor01X"), 40.0f);
    EXPECT_EQ (undoName(), "Reset scene points");
}

TEST_F (HomeScenes, DraggingACornerOnThePadMovesItsAnchorAndSelectsIt)
{
    const auto pad = Access::pad (*page);
    const juce::Point<float> cornerD (pad.getRight(), pad.getBottom());
    // Y counts upwards on the pad but downwards on screen, so a quarter of the height above the
    // bottom edge is 25, and three quarters across is 75.
    const juce::Point<float> target (pad.getX() + 0.75f * pad.getWidth(), pad.getBottom() - 0.25f * pad.getHeight());
    settle();
    // The press lands on D's point in the bottom right corner, which picks the corner to drag; the
    // later events keep it as their origin.
    page->mouseDown (orvel::test::mouseEventAt (*page, cornerD));
    page->mouseDrag (orvel::test::mouseDragEventAt (*page, target, cornerD));
    page->mouseUp (orvel::test::mouseDragEventAt (*page, target, cornerD, {}));
    EXPECT_EQ (Access::corner (*page), 3);
    EXPECT_NEAR (value ("sceneAnchor03X"), 75.0f, 0.5f);
    EXPECT_NEAR (value ("sceneAnchor03Y"), 25.0f, 0.5f);
    EXPECT_EQ (undoName(), "Move scene point");
}

TEST_F (HomeScenes, ATickWithNothingChangedSetsNoTextTooltipOrColour)
{
    set ("sceneCustomEnabled", 1.0f);
    Access::refresh (*page);
    // The first refresh applies the switch to CUSTOM. The second lets anything that follows from
    // it settle before the count is taken.
    Access::refresh (*page);
    const int before = Access::writes (*page);
    const auto dial = Access::dialParameter (*page, 0);
    for (int i = 0; i < 5; ++i)
        Access::refresh (*page);
    EXPECT_EQ (Access::writes (*page), before);
    EXPECT_EQ (Access::dialParameter (*page, 0), dial);
}

TEST_F (HomeScenes, ChoosingCustomWithNoLaneAssignedAppliesTheFirstStartingPoint)
{
    for (int lane = 1; lane <= 8; ++lane)
        set ("sceneCustom" + juce::String (lane) + "Target", 0.0f);
    settle();
    auto& bank = get<juce::ComboBox> ("home.scenes.bank");
    // The box lists the banks in order, so item index 3 is CUSTOM. With all eight lanes Off it
    // would have nothing to move, so the switch also loads a starting point.
    bank.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (page->getActiveSceneBank(), 3);
    EXPECT_EQ (value ("sceneCustom1Target"), 10.0f); // DARK TO BRIGHT's first lane
    EXPECT_EQ (undoName(), "Custom scene starting point");

    // Once lanes are assigned, CUSTOM is a plain mode switch that keeps them.
    set ("sceneCustom1Target", 3.0f);
    bank.setSelectedItemIndex (1, juce::sendNotificationSync);
    // Drops the earlier steps, so the undo name read below belongs to the second entry into
    // CUSTOM.
    settle();
    bank.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (page->getActiveSceneBank(), 3);
    EXPECT_EQ (value ("sceneCustom1Target"), 3.0f);
    EXPECT_EQ (undoName(), "Select scene mode");
}

TEST_F (HomeScenes, MenuBoxesApplyAndClearTheirSelection)
{
    auto& power = get<juce::ComboBox> ("home.vector.power");
    power.setSelectedItemIndex (2, juce::sendNotificationSync);
    // The boxes act as menus. A ComboBox does not report a choice it already shows, so clearing it
    // lets the same entry be applied twice in a row.
    EXPECT_EQ (power.getSelectedId(), 0);
    auto& starter = get<juce::ComboBox> ("home.scenes.starter");
    starter.setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (starter.getSelectedId(), 0);
    EXPECT_EQ (starter.getTextWhenNothingSelected(), "STARTING POINTS");
}
} // namespace

namespace
{
// Paints the page and its children into a cleared image of the page's size, so pixels can be read
// at page coordinates without a window.
juce::Image renderPage (OrvelDashboard& page)
{
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    juce::Graphics g (image);
    page.paintEntireComponent (g, true);
    return image;
}

// Compares red, green and blue separately and ignores alpha. The tolerance leaves room for slight
// blending differences.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F (HomeScenes, RenderShowsThePadWeightBarsAndTheCustomLaneBoxes)
{
    const auto& palette = page->getPalette();
    const auto s = page->getHomeLayout().scenes;
    const auto pad = Access::pad (*page);
    const int cw = (s.getWidth() - 196) / 4;
    // A pad cell no grid line, corner line, marker or button covers (x 0.375, y 0.125).
    const auto cell = juce::Point<float> (pad.getX() + 0.375f * 130.0f, pad.getBottom() - 0.125f * pad.getHeight()).toInt();

    const auto oscMix = renderPage (*page);
    juce::PNGImageFormat png;
    // The pictures are written for viewing by eye; the checks read the images in memory.
    const auto shots = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvel-home-scenes");
    shots.createDirectory();
    {
        juce::FileOutputStream out (shots.getChildFile ("oscmix.png"));
        // A FileOutputStream continues at the end of an existing file, so going back to 0 and
        // truncating replaces the picture of an earlier run. The block closes the stream once it
        // is written.
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (oscMix, out);
    }
    EXPECT_TRUE (near (oscMix.getPixelAt (cell.x, cell.y), palette.getColourSlot (4)));
    // Equal weights at the centre: each bar is a quarter full in its corner's colour.
    EXPECT_TRUE (near (oscMix.getPixelAt (s.getX() + 180, s.getY() + 81), palette.getColourSlot (10)));
    // The same bar near its far end, well past a quarter, must not have the fill colour.
    EXPECT_FALSE (near (oscMix.getPixelAt (s.getX() + 178 + cw - 12, s.getY() + 81), palette.getColourSlot (10)));

    set ("sceneCustomEnabled", 1.0f);
    Access::refresh (*page);
    const auto custom = renderPage (*page);
    {
        juce::FileOutputStream out (shots.getChildFile ("custom.png"));
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (custom, out);
    }
    EXPECT_TRUE (near (custom.getPixelAt (cell.x, cell.y), palette.getColourSlot (4)));
    // The OSC MIX column box gives way to lane 1's box, outlined in corner A's colour.
    const auto target = orvel::test::findById (*page, "home.scenes.target1")->getBounds();
    EXPECT_TRUE (get ("home.scenes.target1").isVisible());
    EXPECT_FALSE (get ("home.scenes.corner0").getBounds().isEmpty());
    EXPECT_NE (custom.getPixelAt (target.getX() - 5, target.getCentreY()), oscMix.getPixelAt (target.getX() - 5, target.getCentreY()));
}
} // namespace

namespace
{
// The editor's page is always laid out at 1600 x 915 (the window scales it).
// Every visible control in the card, the pad with its backdrop and the painted
// value and source lines under the corner dials each keep their own space.
TEST_F (HomeScenes, NothingInTheEditorOverlapsInOscMixOrCustom)
{
    for (const bool custom : { false, true })
    {
        set ("sceneCustomEnabled", custom ? 1.0f : 0.0f);
        Access::refresh (*page);
        const auto card = page->getHomeLayout().scenes;

        std::vector<std::pair<juce::String, juce::Rectangle<int>>> items;
        // Takes visible children that lie wholly inside the card and have an area, so controls
        // elsewhere on the page are left out.
        for (auto* child : page->getChildren())
            if (child->isVisible() && card.contains (child->getBounds()) && ! child->getBounds().isEmpty())
                items.emplace_back (child->getComponentID(), child->getBounds());
        const auto has = [&items] (const juce::String& id)
        { return std::any_of (items.begin(), items.end(), [&id] (const auto& item) { return item.first == id; }); };
        // Guards against an empty or wrong list, for which the pair check below would pass without
        // comparing anything.
        ASSERT_TRUE (has ("home.scenes.goTo") && has ("home.scenes.name"));
        ASSERT_EQ (has ("home.scenes.result8"), custom);
        // The pad's painted backdrop reaches 7 beyond it.
        items.emplace_back ("pad", Access::pad (*page).expanded (7.0f).getSmallestIntegerContainer());
        // The value and source lines belong to the OSC MIX columns; in CUSTOM the lanes take their
        // place.
        if (! custom)
            for (int i = 0; i < 4; ++i)
            {
                items.emplace_back ("value" + juce::String (i), Access::columnText (*page, i, false));
                items.emplace_back ("source" + juce::String (i), Access::columnText (*page, i, true));
            }

        // Starting b after a compares each pair once and never an item with itself. Rectangles
        // that only share an edge do not count as overlapping.
        for (size_t a = 0; a < items.size(); ++a)
            for (size_t b = a + 1; b < items.size(); ++b)
                EXPECT_FALSE (items[a].second.intersects (items[b].second))
                    << (custom ? "CUSTOM: " : "OSC MIX: ") << items[a].first << " " << items[a].second.toString()
                    << " and " << items[b].first << " " << items[b].second.toString();
    }
}

// Turning own XY on gives each bank a base position of its own, starting from the shared one, so
// the sound does not jump at that moment.
TEST_F (HomeScenes, OwnXYCopiesTheSharedBaseToEveryBankAndGoToMovesTheBaseToTheCorner)
{
    set ("vectorX", 30.0f);
    set ("vectorY", 60.0f);
    settle();
    click (get<juce::TextButton> ("home.scenes.ownXY"));
    EXPECT_FLOAT_EQ (value ("sceneOwnXY"), 1.0f);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_FLOAT_EQ (value ("scenePosition" + juce::String (b) + "X"), 30.0f) << b;
        EXPECT_FLOAT_EQ (value ("scenePosition" + juce::String (b) + "Y"), 60.0f) << b;
    }
    EXPECT_TRUE (get<juce::Button> ("home.scenes.ownXY").getToggleState());
    EXPECT_EQ (undoName(), "Scene XY memory");

    click (get<juce::TextButton> ("home.scenes.corner3"));
    settle();
    // Corner D is selected and its point sits at 100, 0, so that is where the base has to go.
    click (get<juce::TextButton> ("home.scenes.goTo"));
    EXPECT_FLOAT_EQ (value ("scenePosition0X"), 100.0f); // own XY: the bank's own base moves
    EXPECT_FLOAT_EQ (value ("scenePosition0Y"), 0.0f);
    EXPECT_FLOAT_EQ (value ("vectorX"), 30.0f);
    EXPECT_EQ (undoName(), "Recall scene point");
    undo().undo();
    EXPECT_FLOAT_EQ (value ("scenePosition0X"), 30.0f);

    click (get<juce::TextButton> ("home.scenes.ownXY"));
    EXPECT_FLOAT_EQ (value ("sceneOwnXY"), 0.0f);
    EXPECT_FLOAT_EQ (value ("vectorX"), 30.0f); // the bank's base handed back to the shared one
}
} // namespace
