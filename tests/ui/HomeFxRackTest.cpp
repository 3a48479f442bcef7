// The compact FX rack of the HOME page on a real processor, headless: rows in
// chain order, their texts and actions, the used-slot counter and the ADD
// EFFECT menu's answers.
#include "HomeRackAccess.h"
#include "ParameterTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/FxTypes.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using Access = OrvelDashboardRackAccess;
using orvel::test::DrawnTexts;
using orvel::test::GestureCounter;

namespace
{
// Slots count from 0 in code and from 1 in parameter ids: slot 3 gives "fxSlot4Enabled".
juce::String enabledId (int slot) { return "fxSlot" + juce::String (slot + 1) + "Enabled"; }

// Each test gets its own processor and page. The tests change the processor first and then call
// refresh(), which brings the rows up to date without a timer or message loop.
class CompactFxRack : public ::testing::Test
{
protected:
    CompactFxRack()
    {
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        // The rack is switched on before the page is built, so the page starts with it on; the
        // saved-chain test switches it off again.
        set ("fxRackMode", 1.0f);
        page = std::make_unique<OrvelDashboard> (processor, 0);
        page->setSize (1600, 915);
        // Clicks only record what they asked for, so a test can tell a request to open a slot from
        // a request to change page.
        page->onOpenFxSlot = [this] (int slot) { opened.push_back (slot); };
        page->onNavigate = [this] (int code) { navigated.push_back (code); };
    }

    void set (const juce::String& id, float plain) { orvel::test::setPlainValue (processor.parameterState, id, plain); }
    float value (const juce::String& id) { return orvel::test::plainValue (processor.parameterState, id); }
    void refresh() { Access::refreshRack (*page); }
    juce::TextButton& row (int r) { return Access::row (*page, r); }
    juce::TextButton& power (int r) { return Access::power (*page, r); }

    // Draws the whole page, children included, into a clear image of its size. A DrawnTexts object
    // alive during the call collects the strings drawn.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, page->getWidth(), page->getHeight(), true);
        juce::Graphics g (image);
        page->paintEntireComponent (g, false);
        return image;
    }

    // Declared before the page, so it is destroyed after the page that was constructed with it.
    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelDashboard> page;
    std::vector<int> opened, navigated;
};

TEST_F (CompactFxRack, RowsFollowTheChainWithBranchesNamesAndBypassState)
{
    // The returned value is the effect's slot, which stays its identity while its position in the
    // chain may change.
    const int reverb = processor.addFxEffect (5, -1);
    const int delay = processor.addFxEffect (4, -1);
    const int chorus = processor.addFxEffect (2, -1);
    processor.setFxRoutingTopology (1); // PARALLEL A/B
    processor.setFxSlotBranch (delay, 1);
    set (enabledId (chorus), 0.0f);
    refresh();

    // The expected rows in the order the effects were added. The power text names what a click
    // would do, so an enabled effect reads "Bypass" and a bypassed one "Enable".
    const struct
    {
        int slot;
        const char* text;
        const char* branch;
        const char* power;
        bool on;
        int accent;
    } rows[] = {
        { reverb, "1  [A]  Reverb", "A", "Bypass Reverb", true, 1 },
        { delay, "2  [B]  Delay", "B", "Bypass Delay", true, 4 },
        { chorus, "3  [A]  Chorus", "A", "Enable Chorus", false, 0 },
    };
    ASSERT_EQ (Access::rowCount (*page), 3);
    for (int r = 0; r < 3; ++r)
    {
        SCOPED_TRACE (r);
        const auto& expected = rows[r];
        EXPECT_EQ (Access::rowSlots (*page)[(size_t) r], expected.slot);
        EXPECT_EQ (row (r).getButtonText(), expected.text);
        // The tooltip shows position and slot separately, both counted from 1: an effect in slot 0
        // on the first row reads "Position 1 / stable slot 1".
        EXPECT_EQ (row (r).getTooltip(), "Position " + juce::String (r + 1) + " / stable slot "
                                             + juce::String (expected.slot + 1) + " / branch " + expected.branch
                                             + " - click to edit");
        EXPECT_EQ (power (r).getTooltip(), expected.power);
        EXPECT_EQ (power (r).getToggleState(), expected.on);
        EXPECT_EQ (row (r).getToggleState(), expected.on);
        EXPECT_EQ ((int) row (r).getProperties()["accentRole"], expected.accent);
        EXPECT_EQ ((int) power (r).getProperties()["accentRole"], expected.accent);
        EXPECT_TRUE (row (r).isVisible() && power (r).isVisible());
    }
    // Row buttons past the end of the chain still exist; they are hidden and their slot entry is
    // -1.
    EXPECT_FALSE (row (3).isVisible() || power (3).isVisible());
    EXPECT_EQ (Access::rowSlots (*page)[3], -1);
    EXPECT_EQ (Access::addButton (*page).getButtonText(), "+ ADD EFFECT");
    EXPECT_TRUE (Access::addButton (*page).isEnabled());
    {
        // Must exist before paint(), or the counter's text is drawn without being collected.
        DrawnTexts drawn;
        paint();
        EXPECT_TRUE (drawn.texts.contains ("3/16"));
    }

    // LINEAR shows no branch; an emptied slot leaves no gap in the numbers.
    processor.setFxRoutingTopology (0);
    // Taking out the middle effect moves Chorus from number 3 to number 2, while its slot stays
    // the same, as the tooltip check below confirms.
    processor.removeFxSlot (delay);
    refresh();
    ASSERT_EQ (Access::rowCount (*page), 2);
    // The gaps on both sides of the missing branch remain, which makes four spaces between number
    // and name.
    EXPECT_EQ (row (0).getButtonText(), "1    Reverb");
    EXPECT_EQ (row (1).getButtonText(), "2    Chorus");
    EXPECT_EQ (row (1).getTooltip(), "Position 2 / stable slot " + juce::String (chorus + 1) + " - click to edit");
    EXPECT_EQ (Access::rowSlots (*page)[1], chorus);
    EXPECT_FALSE (row (2).isVisible());

    // The macro view hides every row.
    Access::showsFx (*page) = false;
    refresh();
    EXPECT_FALSE (row (0).isVisible() || power (0).isVisible());
}

// The click must write the parameter as one complete gesture and one undo step, and the row must
// follow without a refresh() from the test.
TEST_F (CompactFxRack, PowerFlipsTheSlotAsItsOwnStepAndTheRowOpensTheSlot)
{
    processor.addFxEffect (1, -1);
    const int delay = processor.addFxEffect (4, -1);
    refresh();
    // copyState() writes pending parameter values into the state tree, which can itself record
    // undo actions. It therefore runs before the history is cleared; otherwise setup changes could
    // turn up later as part of the click's undo step.
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();

    GestureCounter gestures;
    processor.parameterState.getParameter (enabledId (delay))->addListener (&gestures);
    power (1).onClick();
    // The counter is a local object and the parameter outlives it, so it has to be detached before
    // the test ends.
    processor.parameterState.getParameter (enabledId (delay))->removeListener (&gestures);
    EXPECT_EQ (value (enabledId (delay)), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (power (1).getTooltip(), "Enable Delay"); // rebuilt at once
    EXPECT_FALSE (power (1).getToggleState());
    EXPECT_EQ (row (1).getButtonText(), "2    Delay"); // a bypassed effect keeps its row

    ASSERT_TRUE (processor.undoManager.canUndo());
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (value (enabledId (delay)), 1.0f);
    // Nothing is left after one undo, so the click made exactly one step.
    EXPECT_FALSE (processor.undoManager.canUndo());

    row (1).onClick();
    // The row passes on the effect's slot and does not navigate as well.
    EXPECT_EQ (opened, std::vector<int> { delay });
    EXPECT_TRUE (navigated.empty());
    // Without the slot callback the row leads to the FX page.
    page->onOpenFxSlot = nullptr;
    // 5 is the page code that the recorder receives for the FX page.
    row (1).onClick();
    EXPECT_EQ (navigated, std::vector<int> { 5 });
}

TEST_F (CompactFxRack, RackOffShowsTheSavedChainAndLeadsToTheFxPage)
{
    processor.addFxEffect (5, -1);
    set ("fxRackMode", 0.0f);
    refresh();

    ASSERT_EQ (Access::rowCount (*page), 1);
    // -2 marks the saved-chain row, distinct from the -1 of an unused row.
    EXPECT_EQ (Access::rowSlots (*page)[0], -2);
    EXPECT_EQ (row (0).getButtonText(), "Saved effect chain");
    EXPECT_EQ (row (0).getTooltip(), "Open FX to review and use this saved chain in the current rack.");
    EXPECT_FALSE (row (0).getToggleState());
    EXPECT_TRUE (row (0).isVisible());
    EXPECT_FALSE (power (0).isVisible());
    // A property that was never set also converts to false, so this holds whether the flag is
    // cleared or absent.
    EXPECT_FALSE ((bool) row (0).getProperties()["fxRow"]);
    auto& add = Access::addButton (*page);
    EXPECT_EQ (add.getButtonText(), "USE SAVED CHAIN");
    EXPECT_EQ (add.getTooltip(), "Open FX and review the saved chain before moving it into the rack.");
    EXPECT_TRUE (add.isEnabled());
    {
        DrawnTexts drawn;
        paint();
        EXPECT_TRUE (drawn.texts.contains ("SAVED CHAIN"));
    }

    page->onOpenFxSlot = [this] (int slot) { opened.push_back (slot); };
    row (0).onClick();
    power (0).onClick(); // nothing to flip
    Access::showAddMenu (*page); // no menu: straight to the FX page
    // One entry comes from the row and one from the add button; the hidden power button adds none.
    EXPECT_EQ (navigated, std::vector<int> ({ 5, 5 }));
    EXPECT_TRUE (opened.empty());

    // The rack switched off while the menu was open: the answer leads to the FX page too.
    page->handleFxAddResult (4);
    EXPECT_EQ (navigated.size(), 3u);
    // The answer 4 would add a Delay with the rack on; here the chain keeps its single effect.
    EXPECT_EQ (processor.countActiveFxSlots(), 1);
}

TEST_F (CompactFxRack, MenuAnswersAddOnlyListedTypesAndModes)
{
    const int modes = orvel::getExtendedFxDescriptor (14).modeCount;
    // Mode 1 is used below as a valid choice, so type 14 needs at least two modes.
    ASSERT_GE (modes, 2);
    const struct
    {
        // A plain id is the type itself; an id with a mode is 1000 + 32 * type + mode, so type 14
        // in mode 1 is 1449. An expected type of 0 means nothing is added, and a mode of -1 means
        // the mode is not checked. The refused ids include type 14 without a mode, the first mode
        // past its last (modes count from 0), type 5 in either form and the unlisted type 30.
        int id, type, mode;
    } answers[] = {
        { 0, 0, -1 },  { 5, 0, -1 },   { 1, 1, -1 },  { 13, 13, -1 }, { 14, 0, -1 }, { -3, 0, -1 }, { 999, 0, -1 },
        { 1000 + 32 * 14 + 1, 14, 1 }, { 1000 + 32 * 14 + modes, 0, -1 }, { 1000 + 32 * 5, 0, -1 },
        { 1000 + 32 * 30, 0, -1 },
    };
    for (const auto& a : answers)
    {
        SCOPED_TRACE (a.id);
        // Starting from an empty rack makes the count after each answer exactly 0 or 1.
        processor.clearFxRack();
        refresh();
        page->handleFxAddResult (a.id);
        if (a.type == 0)
        {
            EXPECT_EQ (processor.countActiveFxSlots(), 0);
            continue;
        }
        ASSERT_EQ (processor.countActiveFxSlots(), 1);
        const int slot = processor.getActiveFxSlot (0);
        EXPECT_EQ (processor.getEffectiveFxSlotType (slot), a.type);
        if (a.mode >= 0)
        {
            EXPECT_EQ (value (orvel::ui::fxSlotModeParameterId ({ a.type, a.mode }, slot)), (float) a.mode);
        }
        // The page shows the new row right away.
        EXPECT_EQ (Access::rowCount (*page), 1);
        EXPECT_EQ (Access::rowSlots (*page)[0], slot);
    }

    // The menu lists 1..13 without 5, every id decoding to a type.
    std::vector<int> ids;
    const auto menu = page->buildFxAddMenu();
    // The second argument makes the iterator enter submenus too. Entries with id 0, such as
    // separators and submenu headings, are not choices and are skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID != 0)
            ids.push_back (it.getItem().itemID);
    // Counting each id catches duplicates as well as gaps. Type 5 can be added through the
    // processor, as other tests do, but is not offered here.
    for (int type = 1; type <= 13; ++type)
        EXPECT_EQ (std::count (ids.begin(), ids.end(), type), type == 5 ? 0 : 1) << type;
    for (const int id : ids)
        EXPECT_GT (orvel::ui::decodeFxMenuChoice (id).first, 0) << id;
}

TEST_F (CompactFxRack, AFullRackDisablesAddAndALateAnswerOrAClosedPageChangesNothing)
{
    // Fifteen of the sixteen slots, so one more effect still fits and the button stays enabled.
    for (int i = 0; i < 15; ++i)
        processor.addFxEffect (4, -1);
    refresh();
    EXPECT_TRUE (Access::addButton (*page).isEnabled());
    processor.addFxEffect (2, -1); // filled while the menu was open
    refresh();
    EXPECT_FALSE (Access::addButton (*page).isEnabled());

    processor.undoManager.beginNewTransaction ("before");
    const auto rebuilds = Access::rebuilds (*page);
    page->handleFxAddResult (1);
    EXPECT_EQ (processor.countActiveFxSlots(), 16);
    // An unchanged rebuild count shows that the refused answer did not rebuild the rows either.
    EXPECT_EQ (Access::rebuilds (*page), rebuilds);

    // Sixteen rows of 24 scroll inside the viewport.
    EXPECT_EQ (Access::rowCount (*page), 16);
    // All rows together are 384 pixels high, taller than the viewport, and the last one starts at
    // 360.
    EXPECT_EQ (Access::content (*page).getHeight(), 16 * 24);
    EXPECT_LT (Access::viewport (*page).getHeight(), 16 * 24);
    EXPECT_EQ (row (15).getY(), 15 * 24);

    // The page is gone before the menu answers.
    processor.clearFxRack();
    // The callback is taken while the page exists and called after it is destroyed, so it has to
    // notice that its page is gone. The rack was emptied first, so a full rack cannot be the
    // reason that nothing is added.
    auto answer = Access::addMenuCallback (*page);
    page.reset();
    answer (4);
    EXPECT_EQ (processor.countActiveFxSlots(), 0);
}

TEST_F (CompactFxRack, ARefreshWithNothingChangedTouchesNoRow)
{
    processor.addFxEffect (5, -1);
    processor.addFxEffect (4, -1);
    refresh();
    // Read after the first refresh, which had to build the two new rows.
    const auto rebuilds = Access::rebuilds (*page);
    const auto bounds = row (1).getBounds();
    for (int i = 0; i < 5; ++i)
        refresh();
    EXPECT_EQ (Access::rebuilds (*page), rebuilds);

    // A change that shows is picked up on the next refresh.
    set (enabledId (processor.getActiveFxSlot (1)), 0.0f);
    refresh();
    // One visible change costs exactly one rebuild, and the row below keeps its place.
    EXPECT_EQ (Access::rebuilds (*page), rebuilds + 1);
    EXPECT_EQ (power (1).getTooltip(), "Enable Delay");
    EXPECT_EQ (row (1).getBounds(), bounds);
}

TEST_F (CompactFxRack, HeadlessRenderShowsRowsCounterAndAddButton)
{
    processor.addFxEffect (5, -1);
    processor.addFxEffect (1, -1);
    const int chorus = processor.addFxEffect (2, -1);
    set (enabledId (chorus), 0.0f);
    refresh();
    const auto image = paint();
    // The picture is written only when the environment variable names a folder; the checks below
    // run either way.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_UI_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("home-fx-rack.png"));
        // A FileOutputStream opens an existing file at its end. Rewinding and truncating replaces
        // an older picture instead of appending to it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image.getClippedImage (page->getHomeLayout().fxRack), out);
    }
    // Rows sit in the viewport at (x + 12, y + 40), one every 24 pixels.
    const auto area = page->getHomeLayout().fxRack;
    // The power button is 28 wide from x + 12 and the row's button starts at x + 44; taking 56 off
    // the width leaves 12 free on the right. Buttons are 21 high, so 3 pixels separate the rows:
    // row 2 starts at y + 88 and ends at y + 109.
    const auto rowArea = [&area] (int r, bool powerButton)
    {
        return powerButton ? juce::Rectangle<int> (area.getX() + 12, area.getY() + 40 + 24 * r, 28, 21)
                           : juce::Rectangle<int> (area.getX() + 44, area.getY() + 40 + 24 * r, area.getWidth() - 56, 21);
    };
    // Brightness summed over a rectangle, and its largest step between neighbours.
    const auto brightness = [&image] (juce::Rectangle<int> r)
    {
        double sum = 0.0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return sum;
    };
    // Compares each pixel with its left neighbour, hence the start at the second column. Outlines
    // and letters give large steps, while a smooth background gives small ones whatever its
    // brightness.
    const auto largestStep = [&image] (juce::Rectangle<int> r)
    {
        float step = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX() + 1; x < r.getRight(); ++x)
                step = std::max (step, std::abs (image.getPixelAt (x, y).getPerceivedBrightness()
                                                 - image.getPixelAt (x - 1, y).getPerceivedBrightness()));
        return step;
    };
    // Drawn rows have outlines and names; the fourth row is empty card.
    EXPECT_GT (largestStep (rowArea (0, false)), 0.1f);
    EXPECT_GT (largestStep (rowArea (2, true)), 0.1f);
    // The limit is above zero so that gentle shading of the card still counts as empty.
    EXPECT_LT (largestStep (rowArea (3, false)), 0.03f);
    EXPECT_LT (largestStep (rowArea (3, true)), 0.03f);
    // A bypassed effect's buttons are drawn off, unlike an enabled one's.
    const auto differ = [] (double a, double b) { return std::abs (a - b) > 0.05 * std::max (a, b); };
    EXPECT_TRUE (differ (brightness (rowArea (0, true)), brightness (rowArea (2, true))));
    EXPECT_TRUE (differ (brightness (rowArea (1, false)), brightness (rowArea (2, false))));
    // The counter-check: two enabled power buttons on different rows must look alike, so the
    // difference found above does not come from the row's position.
    EXPECT_FALSE (differ (brightness (rowArea (0, true)), brightness (rowArea (1, true))));
    // ADD EFFECT is drawn under the rows.
    EXPECT_GT (largestStep ({ area.getX() + 20, area.getBottom() - 28, area.getWidth() - 40, 17 }), 0.1f);
}
} // namespace
