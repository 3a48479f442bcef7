// The Tools and logo menus: what they offer for the state they open in, and
// what each item does when chosen.
#include "EditorTestSupport.h"

#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/foundation/TranslationCatalogue.h"
#include "ui/home/HomePanels.h"
#include "ui/widgets/TextSizePreference.h"

#include <map>

using Access = OrvelEditorTestAccess;

namespace
{
// Plain copies of the menu item fields the tests compare, so a result does not depend on the menu
// it was read from staying alive.
struct Item
{
    juce::String text;
    bool enabled = false, ticked = false;
};

// Every item with an id, sub-menus included; sub-menu titles under "sub:<title>".
std::map<int, Item> readMenu (const juce::PopupMenu& menu, juce::StringArray* order = nullptr)
{
    std::map<int, Item> items;
    // The true argument sends the iterator into sub-menus as well, which is how nested ids such as
    // 583 (text size) reach the map.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Id 0 means an entry that cannot be chosen, such as a separator. If two items shared an
        // id, the later one would overwrite the earlier.
        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled, item.isTicked };
    }
    // A second, flat pass records only the top level, so the order string shows a sub-menu as one
    // entry and none of its contents.
    if (order != nullptr)
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        {
            const auto& item = it.getItem();
            // The separator check comes first; what is neither a separator nor a sub-menu is
            // written as its id, giving strings such as "1,2,-,3" or "sub:Skin".
            order->add (item.isSeparator ? "-" : item.subMenu != nullptr ? "sub:" + item.text : juce::String (item.itemID));
        }
    return items;
}

// Text size and language are set through free functions rather than through the editor, so a value
// left behind would carry over into later tests of the same process. The fixture remembers the
// language and puts both back after each test.
class ToolsMenus : public orvel::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Has to be read before the test body runs, since the tests switch the language and
        // TearDown returns to this value.
        savedLanguage = orvel::ui::getPreferredLanguage();
        orvel::ui::setTextSizeIndex (0, false);
    }

    void TearDown() override
    {
        // Two tests put a folder at one of these paths, so the removal has to cope with a folder
        // as well as a file.
        orvel::ui::getTextSizePreferenceFile().deleteRecursively();
        orvel::ui::getLanguagePreferenceFile().deleteRecursively();
        orvel::ui::setTextSizeIndex (0, false);
        orvel::ui::setInterfaceLanguage (savedLanguage, false);
        EditorTest::TearDown();
    }

    juce::Label& status() { return Access::statusLine (*editor); }
    juce::Colour statusColour() { return status().findColour (juce::Label::textColourId); }
    // Looks the slot up in the theme shown at the moment of the call, so the expected colour stays
    // right whichever theme the editor is in.
    juce::Colour paletteColour (int slot) { return orvel::ui::makeThemePalette (editor->getThemeShown()).getColourSlot (slot); }
    // The language items have the id 600 plus this catalogue position.
    int localeIndex (const juce::String& code) { return orvel::ui::getTranslationCatalogue().indexOfLocale (code); }

    juce::String savedLanguage;
};

// Sets a state, builds the menu without opening it, and compares ids, texts, enablement and ticks.
// It then changes the state and builds again, which shows that the menu is made from the state at
// build time.
TEST_F (ToolsMenus, OffersEveryGroupInOrderWithTicksAndEnablementFromTheState)
{
    // Each value set here returns as a tick below: quality 1 ticks item 42, visual quality 2 ticks
    // 22, text size index 3 ticks 583 (130%), and theme 4 ticks 94. The atmosphere is a bit mask:
    // 0b101 has bits 0 and 2 set, so 30 and 32 are ticked and 31 is not.
    processor->setEngineQualityOverride (1);
    processor->setUiVisualQuality (2);
    processor->setVectorAtmosphere (0b101);
    orvel::ui::setTextSizeIndex (3, false);
    orvel::ui::setInterfaceLanguage ("de", false);
    editor->applyTheme (4);
    Access::browser (*editor).portableJobRunning = true;

    juce::StringArray order;
    // The texts expected from this build are English although the language is "de"; the build
    // after the switch to "pl" must give item 83 in Polish.
    auto items = readMenu (editor->buildToolsMenu(), &order);
    EXPECT_EQ (order.joinIntoString (","),
               "1,2,-,3,4,1100,1101,1102,5,6,-,8,84,80,750,81,82,83,sub:Engine quality,sub:Skin,sub:A+ / Text size,"
               "sub:Language,-,sub:Visual feedback");

    struct Case
    {
        int id;
        // A null text leaves the wording unchecked, as for item 94, whose name comes from the
        // theme list.
        const char* text;
        bool enabled, ticked;
    };
    const Case cases[] {
        { 1, "Undo ", false, false },
        { 1100, "Export current preset with wavetables...", false, false }, // a package job runs
        { 1101, "Import portable preset pack...", false, false },
        { 1102, "Fit interface to current screen", true, false },
        { 83, "Help / diagnostics", true, false },
        { 40, "Use preset quality", true, false },
        { 42, "Force NORMAL 2x - all presets", true, true },
        { 94, nullptr, true, true },
        { 570, "A+  Increase text size", false, false },
        { 571, "A-  Decrease text size", true, false },
        { 572, "Reset text size (100%)", true, false },
        { 583, "130%", true, true },
        { 580, "100%", true, false },
        { 590, "Use system language", true, false },
        { 22, "Full - 30 fps", true, true },
        { 30, "Vector: soft mist", true, true },
        { 31, "Vector: animated corner halos", true, false },
        { 32, "Vector: cursor plasma", true, true },
    };
    for (const auto& c : cases)
    {
        // Checked before the lookup because operator[] on a missing id would insert an empty Item,
        // and the comparisons below would then fail for a misleading reason.
        ASSERT_EQ (items.count (c.id), 1u) << c.id;
        const auto& item = items[c.id];
        if (c.text != nullptr)
        {
            EXPECT_EQ (item.text, c.text) << c.id;
        }
        EXPECT_EQ (item.enabled, c.enabled) << c.id;
        EXPECT_EQ (item.ticked, c.ticked) << c.id;
    }

    const auto themes = orvel::ui::getThemeDisplayNames();
    // Theme ids run from 90 to 90 + size - 1, so the id just past the end must be absent and the
    // last one must carry the last theme's name.
    EXPECT_EQ (items.count (90 + themes.size()), 0u);
    EXPECT_EQ (items[90 + themes.size() - 1].text, themes[themes.size() - 1]);
    const auto& locales = orvel::ui::getTranslationCatalogue().locales;
    EXPECT_EQ (items[600 + localeIndex ("de")].text, "Deutsch");
    EXPECT_TRUE (items[600 + localeIndex ("de")].ticked);
    // The same end check for the languages: the first id past the last locale must not exist.
    EXPECT_EQ (items.count (600 + (int) locales.size()), 0u);

    // Another state at the next opening: Polish, 100 %, job finished, an undo step.
    orvel::ui::setInterfaceLanguage ("pl", false);
    orvel::ui::setTextSizeIndex (0, false);
    Access::browser (*editor).portableJobRunning = false;
    // The transaction gives the step its name, but it only becomes undoable once an action is
    // recorded in it. Setting the probe property through the undo manager is that action.
    processor->undoManager.beginNewTransaction ("Change Cutoff");
    processor->parameterState.state.setProperty ("toolsMenuProbe", 1, &processor->undoManager);
    items = readMenu (editor->buildToolsMenu());
    EXPECT_EQ (items[83].text, "Pomoc / diagnostyka");
    // At index 0 the smaller and reset items have nothing left to do and are disabled, the mirror
    // image of index 3 above, where only the larger item was disabled.
    EXPECT_TRUE (items[570].enabled);
    EXPECT_FALSE (items[571].enabled);
    EXPECT_FALSE (items[572].enabled);
    EXPECT_TRUE (items[1100].enabled && items[1101].enabled);
    ASSERT_TRUE (processor->undoManager.canUndo());
    EXPECT_TRUE (items[1].enabled);
    EXPECT_EQ (items[1].text, "Undo Change Cutoff");
}

TEST_F (ToolsMenus, TextSizeItemsStepSaveAndReportAReadOnlyFileInRed)
{
    struct Case
    {
        // The index before the choice, the item chosen and the index expected afterwards.
        int from, id, step;
    };
    // Covers one step up and down, both ends where the index must stay put (3 with 570, 0 with
    // 571), the reset, and direct choices, where the index is the id minus 580, so 582 gives 2.
    const Case cases[] { { 0, 570, 1 }, { 2, 570, 3 }, { 3, 570, 3 }, { 2, 571, 1 }, { 0, 571, 0 },
                         { 3, 572, 0 }, { 0, 582, 2 }, { 1, 580, 0 } };
    for (const auto& c : cases)
    {
        orvel::ui::setTextSizeIndex (c.from, false);
        editor->handleToolsMenuResult (c.id);
        EXPECT_EQ (orvel::ui::getTextSizeIndex(), c.step) << c.id << " from " << c.from;
        // Each index adds ten percent: step 3 reads "Text size: 130%". The line is expected even
        // when the size was already at its limit.
        EXPECT_EQ (status().getText(), "Text size: " + juce::String (100 + 10 * c.step) + "%") << c.id;
        // Slot 10 is the colour of an ordinary message; a failed save is expected in slot 13.
        EXPECT_EQ (statusColour(), paletteColour (10));
    }
    // The last case ended at 100%, so that is the value the file must hold.
    EXPECT_TRUE (orvel::ui::getTextSizePreferenceFile().loadFileAsString().contains ("100"));

    // A folder where the file belongs: the size still changes, the line says it was not saved.
    orvel::ui::getTextSizePreferenceFile().deleteFile();
    // The file had to be deleted first, because a directory cannot be created on a path that a
    // file occupies.
    ASSERT_TRUE (orvel::ui::getTextSizePreferenceFile().createDirectory().wasOk());
    editor->handleToolsMenuResult (581);
    EXPECT_EQ (orvel::ui::getTextSizeIndex(), 1);
    EXPECT_EQ (status().getText(), "Text size: 110% / Could not save the preference.");
    EXPECT_EQ (statusColour(), paletteColour (13));
}

TEST_F (ToolsMenus, LanguageItemsSwitchTheInterfaceEvenWhenThePreferenceCannotBeSaved)
{
    editor->handleToolsMenuResult (600 + localeIndex ("de"));
    EXPECT_EQ (orvel::ui::getPreferredLanguage(), "de");
    EXPECT_EQ (status().getText(), orvel::ui::translate ("Language changed")) << "said in the new language";
    // The expectation above goes through translate() itself and would also pass if both sides fell
    // back to English. This line rules that out.
    EXPECT_NE (status().getText(), "Language changed");
    EXPECT_EQ (statusColour(), paletteColour (10));

    editor->handleToolsMenuResult (600 + (int) orvel::ui::getTranslationCatalogue().locales.size()); // beyond the list
    // An id past the last locale must leave the German choice as it was.
    EXPECT_EQ (orvel::ui::getPreferredLanguage(), "de");

    orvel::ui::getLanguagePreferenceFile().deleteFile();
    ASSERT_TRUE (orvel::ui::getLanguagePreferenceFile().createDirectory().wasOk());
    editor->handleToolsMenuResult (600 + localeIndex ("ja"));
    EXPECT_EQ (orvel::ui::getEffectiveLanguage(), "ja");
    EXPECT_EQ (status().getText(), orvel::ui::translate ("Language changed for this session. Could not save the preference."));
    EXPECT_NE (status().getText(), "Language changed for this session. Could not save the preference.");
    EXPECT_EQ (statusColour(), paletteColour (13));

    // Nothing in this test has removed the folder at the preference path, so the return to the
    // system language must also take effect without a writable file.
    editor->handleToolsMenuResult (590);
    EXPECT_EQ (orvel::ui::getPreferredLanguage(), "system");
}

TEST_F (ToolsMenus, QualityFeedbackAtmosphereAndSkinItemsWriteTheProcessorState)
{
    struct QualityCase
    {
        int id, forced;
        const char* status;
    };
    // Items 41 to 43 store the id minus 41, so 43 gives 2, while 40 stores -1 for no override.
    // Item 40 comes twice to show that choosing it again does not toggle it.
    const QualityCase qualities[] { { 43, 2, "QUALITY OVERRIDE: HIGH 4x" }, { 41, 0, "QUALITY OVERRIDE: ECO 1x" },
                                    { 42, 1, "QUALITY OVERRIDE: NORMAL 2x" }, { 40, -1, "QUALITY: FOLLOW PRESET" },
                                    { 40, -1, "QUALITY: FOLLOW PRESET" } };
    for (const auto& c : qualities)
    {
        editor->handleToolsMenuResult (c.id);
        EXPECT_EQ (processor->getEngineQualityOverride(), c.forced) << c.id;
        EXPECT_EQ (status().getText(), c.status) << c.id;
    }

    const char* const feedback[] { "VISUAL FEEDBACK OFF", "VISUAL FEEDBACK: ECO / 15 FPS", "VISUAL FEEDBACK: FULL / 30 FPS",
                                   "VISUAL FEEDBACK: ULTRA / 60 FPS (EXPERIMENTAL)",
                                   "VISUAL FEEDBACK: OUTSTANDING / 120 FPS (EXPERIMENTAL)" };
    // The id minus 20 is both the stored value and the index of the expected message: 24 gives 4,
    // and the loop ends with feedback off at 0.
    for (int id = 24; id >= 20; --id)
    {
        editor->handleToolsMenuResult (id);
        EXPECT_EQ (processor->getUiVisualQuality(), id - 20);
        EXPECT_EQ (status().getText(), feedback[id - 20]);
    }

    // Items 30 and 32 flip one bit each and leave the others alone. Starting from 0 the mask would
    // go to 4, 5, 1 and back to 0; the test works from whatever value the processor starts with.
    const auto bits = processor->getVectorAtmosphere();
    editor->handleToolsMenuResult (32);
    EXPECT_EQ (processor->getVectorAtmosphere(), bits ^ 4);
    editor->handleToolsMenuResult (30);
    EXPECT_EQ (processor->getVectorAtmosphere(), bits ^ 5);
    editor->handleToolsMenuResult (32);
    editor->handleToolsMenuResult (30);
    EXPECT_EQ (processor->getVectorAtmosphere(), bits);

    // Taken before the skin changes, so the check holds whether or not there was already something
    // to undo.
    const auto undoable = processor->undoManager.canUndo();
    editor->handleToolsMenuResult (90 + 3);
    EXPECT_EQ (processor->getUiSkin(), 3);
    EXPECT_EQ (editor->getThemeShown(), 3);
    EXPECT_EQ (processor->undoManager.canUndo(), undoable) << "a skin is no undo step";
    // The first id past the last theme must leave skin 3 in place.
    editor->handleToolsMenuResult (90 + orvel::ui::getThemeDisplayNames().size()); // no such theme
    EXPECT_EQ (editor->getThemeShown(), 3);
}

TEST_F (ToolsMenus, DrawerPageAndPanelItemsShowWhatTheyName)
{
    auto& browser = Access::browserDrawer (*editor);
    auto& save = Access::saveDrawer (*editor);
    auto& compare = Access::creativeDrawer (*editor);

    editor->handleToolsMenuResult (3);
    EXPECT_TRUE (browser.isVisible());
    editor->handleToolsMenuResult (4);
    EXPECT_TRUE (save.isVisible());
    // Opening the save drawer must also close the browser opened just before.
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (Access::saveDrawerMembers (*editor).managingExisting);
    editor->handleToolsMenuResult (6);
    EXPECT_TRUE (compare.isVisible());

    editor->handleToolsMenuResult (83);
    EXPECT_FALSE (browser.isVisible() || save.isVisible() || compare.isVisible());
    auto* help = orvel::test::findById (*editor, "options.diagnostics");
    ASSERT_NE (help, nullptr);
    EXPECT_TRUE (help->isVisible());

    // The matrix view of MODULATION, from another page and from MODULATION itself.
    for (int round = 0; round < 2; ++round)
    {
        // Reset in each round, or the second round could pass on the view 2 left over from the
        // first.
        Access::modulationPage (*editor).view = 0;
        editor->handleToolsMenuResult (5);
        EXPECT_EQ (editor->getCurrentPage(), (int) modulationPage) << round;
        EXPECT_EQ (Access::modulationPage (*editor).view, 2) << round;
    }

    editor->handleToolsMenuResult (1102);
    EXPECT_TRUE (editor->isFitToScreen());

    const auto lineBefore = status().getText();
    // A popup menu reports 0 when it is dismissed without a choice, and 12345 belongs to no item.
    // Both must leave the status line and the page alone.
    editor->handleToolsMenuResult (0);
    editor->handleToolsMenuResult (12345);
    EXPECT_EQ (status().getText(), lineBefore);
    EXPECT_EQ (editor->getCurrentPage(), (int) modulationPage);
}

TEST_F (ToolsMenus, ThePanelsOpenOneAtATime)
{
    auto* diagnostics = orvel::test::findById (*editor, "options.diagnostics");
    ASSERT_NE (diagnostics, nullptr);
    const std::pair<const char*, juce::Component*> panels[] { { "diagnostics", diagnostics },
                                                               { "MIDI XY", Access::midiXYPanel (*editor) },
                                                               { "performance", Access::performancePanel (*editor) },
                                                               { "updates", Access::updatesPanel (*editor) } };
    // Lists the names of all visible panels, so comparing with a single name also proves that the
    // others are closed. An empty string means none is open.
    const auto shown = [&panels]
    {
        juce::StringArray names;
        for (const auto& [name, panel] : panels)
            if (panel->isVisible())
                names.add (name);
        return names.joinIntoString (",");
    };
    const auto clickId = [this] (const char* id)
    {
        auto* button = dynamic_cast<juce::Button*> (orvel::test::findById (*editor, id));
        // A failed ASSERT leaves only this lambda, not the test; the shown() check after the call
        // would then report the wrong panel.
        ASSERT_NE (button, nullptr) << id;
        orvel::test::click (*button);
    };

    // The panels are opened from both menu items and buttons, so the rule of one open panel has to
    // hold across both routes.
    editor->handleToolsMenuResult (83);
    EXPECT_EQ (shown(), "diagnostics");
    editor->handleToolsMenuResult (750);
    EXPECT_EQ (shown(), "MIDI XY");
    clickId ("performance.open");
    EXPECT_EQ (shown(), "performance");
    clickId ("updates.open");
    EXPECT_EQ (shown(), "updates");
    editor->handleToolsMenuResult (83);
    EXPECT_EQ (shown(), "diagnostics");
    editor->handleToolsMenuResult (750);
    EXPECT_EQ (shown(), "MIDI XY");
    editor->handleToolsMenuResult (750);
    EXPECT_EQ (shown(), "") << "the same item again closes its panel";
}

TEST_F (ToolsMenus, TheLogoMenuOffersABreakOnTheHomePage)
{
    const auto items = readMenu (editor->buildLogoMenu());
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items.at (1).text, "Take a little break");

    // Starts away from the home page with a panel open, so that the effects of item 1 can be seen.
    // Item 2 does not exist and must not change the page.
    editor->showPage (3);
    Access::midiXYPanel (*editor)->setVisible (true);
    editor->handleLogoMenuResult (2);
    EXPECT_EQ (editor->getCurrentPage(), 3);

    editor->handleLogoMenuResult (1);
    EXPECT_EQ (editor->getCurrentPage(), 0);
    EXPECT_FALSE (Access::midiXYPanel (*editor)->isVisible());
    // The break panel is found by its type among the dashboard's children. The flag stays false if
    // there is none, so a missing panel fails the test too.
    bool breakShown = false;
    for (auto* child : Access::dashboard (*editor).getChildren())
        if (dynamic_cast<OrvelVectorBreakPanel*> (child) != nullptr)
            breakShown = child->isVisible();
    EXPECT_TRUE (breakShown);
}
} // namespace
