// The preset browser drawer over a small user library next to the factory
// presets: filter choices, the query the controls make, the details column,
// loading, stepping and the recent order.
#include "PresetDrawerTestSupport.h"

#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"

using orvel::test::click;

using Access = OrvelEditorTestAccess;
using Drawer = PresetBrowserDrawerMembers;

namespace
{
using orvel::test::clearLibrary;
using orvel::test::writePreset;

// Opens the drawer over four user presets, Alpha, beta (.*), Gamma and Old Times, beside the
// factory ones. The helpers set the real combo boxes with synchronous notification, so the list
// has been refreshed by the time a helper returns and the next line can read the rows.
class PresetBrowserDrawer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The files have to be on disk before the processor is created, and leftovers from another
        // test would change the row counts.
        clearLibrary();
        // Odd cases: categories that differ only in case, a blank category, a
        // missing user wavetable, a legacy file, search characters in a name.
        writePreset ("User/Alpha.orvelpreset",
                     R"(formatVersion="2" presetId="user:alpha" name="Alpha" category="Bass" author="Mira" oscBWavetableId="user:gone")",
                     R"(bank="Mine" character="Velvety" genre="Techno" tags="zephyr sub" brightness="20" motion="70" cpu="40" mpe="true" description="Round and low.")");
        // The raw string uses the delimiter x because the name ends in a bracket followed by a
        // quote, which would close a plain raw string early.
        writePreset ("User/Beta.orvelpreset",
                     R"x(formatVersion="2" presetId="user:beta" name="beta (.*)" category="bass" author="Mira")x",
                     R"(bank="mine" character="  " genre="Lofi Dub")");
        // Gamma has an empty category and author, and it says nothing about wavetables, which
        // makes it the plain case for the details column.
        writePreset ("User/Gamma.orvelpreset", R"(formatVersion="2" presetId="user:gamma" name="Gamma" category="" author="")");
        // This file lies in the root folder instead of User and has no presetId, yet it counts as
        // a user preset in the source filter.
        writePreset ("Old Times.orvelpreset", R"(formatVersion="1" name="Old Times" category="Pad")");

        processor = std::make_unique<OrvelAudioProcessor>();
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
        // Opened after the library has been read, so a test starts with the full list.
        editor->showPresetBrowser (true);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        clearLibrary();
    }

    Drawer& browser() { return Access::browser (*editor); }
    OrvelPresetManager& manager() { return *processor->presetManager; }

    // Returns the entries in the order of the box, with the entry that means no restriction at
    // index 0.
    juce::StringArray items (Drawer::Filter filter)
    {
        juce::StringArray texts;
        auto& box = browser().filters[(size_t) filter];
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    // Finds the entry by its text, since the ids of text filters depend on what the library holds.
    // An unknown text changes nothing and fails at the check below. That check leaves only this
    // helper, so the calling test still goes on.
    void choose (Drawer::Filter filter, const juce::String& text)
    {
        auto& box = browser().filters[(size_t) filter];
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
        ASSERT_EQ (box.getText(), text);
    }

    juce::StringArray rowNames()
    {
        juce::StringArray names;
        for (const auto& row : browser().listModel->rows)
            names.add (row.name);
        return names;
    }

    // With no row selected the list reports -1, for which the model has no row, and the text
    // "(none)" then makes a failed comparison readable.
    juce::String selectedName()
    {
        const auto row = browser().listModel->getRow (browser().list.getSelectedRow());
        return row ? row->name : juce::String ("(none)");
    }

    // In the source box id 1 restricts nothing, 2 stands for factory and 3 for user presets.
    void showUserPresetsOnly() { browser().filters[Drawer::source].setSelectedId (3, juce::sendNotificationSync); }

    // Selects through the list itself, so the details column and the buttons follow as they would
    // after a click.
    void selectRow (const juce::String& name)
    {
        const auto& rows = browser().listModel->rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                browser().list.selectRow ((int) i);
        ASSERT_EQ (selectedName(), name);
    }

    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

TEST_F (PresetBrowserDrawer, TextFiltersKeepTheFirstSpellingDropBlanksAndKeepTheirChoiceAcrossRefills)
{
    const auto types = items (Drawer::type);
    // The first entry is no library value. It is taken out of the copy below because it stands on
    // top regardless of the alphabet.
    EXPECT_EQ (types[0], "All Types");
    EXPECT_TRUE (types.contains ("Bass"));
    EXPECT_FALSE (types.contains ("bass")) << "the first spelling in library order stays";
    EXPECT_FALSE (types.contains ("")) << types.joinIntoString ("|");
    auto sorted = types;
    sorted.remove (0);
    auto expected = sorted;
    // Sorted without regard to case, which is the order the box has to show.
    expected.sort (true);
    EXPECT_EQ (sorted, expected);
    // Beta's character consists of two spaces and must not become an entry.
    EXPECT_FALSE (items (Drawer::character).contains ("  "));
    // Alpha says "Mine" and Beta "mine". indexOf compares case here, so -1 means that the second
    // spelling got no entry of its own.
    EXPECT_EQ (items (Drawer::bank).indexOf ("mine"), -1);

    showUserPresetsOnly();
    // The filter ignores case too: the choice "Bass" also finds beta, whose file says "bass".
    choose (Drawer::type, "Bass");
    EXPECT_EQ (rowNames(), (juce::StringArray { "Alpha", "beta (.*)" }));
    EXPECT_EQ (browser().title.getText(), "PRESET BROWSER   /   2 OF " + juce::String ((int) manager().presets.size()));

    // A value that survives the rescan stays chosen; one that is gone falls back, silently.
    int changes = 0;
    // The counter takes the place of the editor's own handler, so from here on a change in the
    // type box no longer refreshes the list. It would count any notification that a refill sends.
    browser().filters[Drawer::type].onChange = [&] { ++changes; };
    editor->refreshPresetList();
    EXPECT_EQ (browser().filters[Drawer::type].getText(), "Bass");
    choose (Drawer::genre, "Lofi Dub");
    // Of the presets written here, only Beta has the genre "Lofi Dub". With its file gone the
    // chosen value leaves the box, and the choice falls back to id 1.
    juce::File (OrvelPresetManager::getPresetRootFolder().getChildFile ("User/Beta.orvelpreset")).deleteFile();
    editor->refreshPresetList();
    EXPECT_EQ (browser().filters[Drawer::genre].getSelectedId(), 1);
    // The counter watches the type box alone, across both rescans.
    EXPECT_EQ (changes, 0);
}

TEST_F (PresetBrowserDrawer, ControlsMapToTheQueryAndResetClearsThemInOneRefresh)
{
    const auto total = (int) manager().presets.size();
    EXPECT_FALSE (browser().resetFilters.isEnabled());
    EXPECT_EQ (browser().title.getText(), "PRESET BROWSER   /   " + juce::String (total) + " OF " + juce::String (total));

    // Search characters are matched as text; several words combine.
    browser().search.setText ("(.*", true);
    // Called directly so that the rows are current on the next line, without waiting for the
    // search field to report its change.
    editor->refreshPresetBrowserList (false);
    EXPECT_EQ (rowNames(), (juce::StringArray { "beta (.*)" }));
    EXPECT_TRUE (browser().resetFilters.isEnabled());
    // The two words match different fields, the tags and the character, in another case than the
    // file has. A preset has to match both, which leaves Alpha.
    browser().search.setText ("ZEPHYR velvety", false);
    editor->refreshPresetBrowserList (false);
    EXPECT_EQ (rowNames(), (juce::StringArray { "Alpha" }));
    browser().search.setText ({}, false);

    // Two hidden extra filters are counted and still restrict the list.
    ASSERT_FALSE (browser().moreFilters.getToggleState());
    // The extra filters are folded away, but their boxes exist and can be set; the character and
    // the MPE choice make up the 2 on the button.
    choose (Drawer::character, "Velvety");
    browser().filters[Drawer::mpe].setSelectedId (2, juce::sendNotificationSync); // MPE only
    EXPECT_FALSE (browser().filters[Drawer::mpe].isVisible());
    EXPECT_EQ (browser().moreFilters.getButtonText(), "MORE FILTERS (2)");
    EXPECT_EQ (rowNames(), (juce::StringArray { "Alpha" }));
    // Alpha is the Velvety preset and supports MPE, so asking for Velvety without MPE leaves no
    // row. The toolbar arrow has nothing to step to and is disabled.
    browser().filters[Drawer::mpe].setSelectedId (3, juce::sendNotificationSync); // non-MPE only
    EXPECT_TRUE (rowNames().isEmpty());
    EXPECT_FALSE (Access::presetToolbar (*editor).next.isEnabled());

    // Buckets: Alpha's brightness 20 is Dark, not Bright.
    choose (Drawer::character, "All Characters");
    browser().filters[Drawer::mpe].setSelectedId (1, juce::sendNotificationSync);
    showUserPresetsOnly();
    // The other three user presets state no brightness, and none of them may turn up under Dark as
    // if it were 0.
    browser().filters[Drawer::brightness].setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (rowNames(), (juce::StringArray { "Alpha" }));
    browser().filters[Drawer::brightness].setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FALSE (rowNames().contains ("Alpha"));

    // RESET keeps favourites and history.
    manager().setFavorite ("user:alpha", true);
    browser().favouritesOnly.setToggleState (true, juce::sendNotificationSync);
    // Search text, source, brightness and favourites are now all set together, so the reset has
    // several kinds of control to clear.
    browser().search.setText ("zzz", false);
    editor->refreshPresetBrowserList (false);
    click (browser().resetFilters);
    // No refresh is called after the click, so the full row count shows that the button refreshed
    // the list itself.
    EXPECT_EQ ((int) browser().listModel->rows.size(), total);
    EXPECT_EQ (browser().search.getText(), "");
    for (auto& box : browser().filters)
        EXPECT_EQ (box.getSelectedId(), 1) << box.getComponentID();
    EXPECT_FALSE (browser().favouritesOnly.getToggleState());
    EXPECT_FALSE (browser().resetFilters.isEnabled());
    // Reset turns off the favourites switch, which is a filter; the mark on the preset belongs to
    // the user and stays.
    EXPECT_TRUE (manager().isFavorite ("user:alpha"));
    EXPECT_EQ (browser().moreFilters.getButtonText(), "MORE FILTERS");
}

TEST_F (PresetBrowserDrawer, DetailsDescribeTheSelectedPresetAndItsManageButton)
{
    showUserPresetsOnly();
    selectRow ("Alpha");
    EXPECT_EQ (browser().name.getText(), "Alpha");
    EXPECT_TRUE ((bool) browser().name.getProperties()[orvel::ui::properties::literalText]);
    // The first line joins source, category and bank. Alpha names a wavetable for oscillator B
    // that does not exist, so 3 of 4 are available and the closing line gives the slot and the id
    // that was not found.
    EXPECT_EQ (browser().details.getText(),
               "User  /  Bass  /  Mine\n"
               "Author: Mira\n"
               "Character: Velvety\n"
               "Genre: Techno\n"
               "Tags: zephyr sub\n"
               "Brightness 20   Motion 70   CPU 40   MPE Yes\n"
               "\nRound and low.\n"
               "\nWavetables: 3/4 available\n"
               "  WT B missing: user:gone");
    EXPECT_EQ (browser().manage.getButtonText(), "MANAGE USER");
    EXPECT_TRUE (browser().manage.isEnabled());

    // Only the end of the details is compared, because that is where the notes differ. For Gamma
    // the text ends in "available", so no line about a wavetable that was not found follows the
    // count.
    struct Case
    {
        const char* name;
        const char* manageText;
        const char* closingNote;
    };
    for (const auto& c : { Case { "Old Times", "UPGRADE VIA SAVE", "\n\nLEGACY v1 - load is safe; load it and use top SAVE to upgrade explicitly to v2." },
                           Case { "Gamma", "MANAGE USER", "available" } })
    {
        selectRow (c.name);
        EXPECT_EQ (browser().manage.getButtonText(), c.manageText) << c.name;
        EXPECT_TRUE (browser().details.getText().endsWith (c.closingNote)) << browser().details.getText();
    }

    // The test selects no row after this switch, so the details below also show that the selection
    // moved to a factory preset by itself.
    browser().filters[Drawer::source].setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (browser().manage.getButtonText(), "FACTORY READ ONLY");
    EXPECT_FALSE (browser().manage.isEnabled());
    EXPECT_TRUE (browser().details.getText().startsWith ("Factory  /  "));
    EXPECT_TRUE (browser().details.getText().endsWith (
        "\n\nFactory preset is read-only. Load it and use top SAVE to create a User copy."));

    browser().search.setText ("no such preset anywhere", true);
    // With no rows left the selection has to go as well, or the load button would still act on a
    // preset that is no longer shown.
    editor->refreshPresetBrowserList (false);
    EXPECT_EQ (browser().list.getSelectedRow(), -1);
    EXPECT_EQ (browser().name.getText(), "No matching presets");
    EXPECT_EQ (browser().details.getText(), "Try a different search or choose RESET FILTERS to show the full library.");
    EXPECT_FALSE (browser().load.isEnabled());
    EXPECT_FALSE (browser().manage.isEnabled());
    // The button goes back to its neutral text, although the last selected preset was a factory
    // one.
    EXPECT_EQ (browser().manage.getButtonText(), "MANAGE USER");
    // The current preset is compared by id before and after the step, since a step that did load
    // something would show there.
    const auto before = manager().getCurrentIdentity().id;
    editor->stepPreset (1);
    EXPECT_EQ (manager().getCurrentIdentity().id, before) << "stepping an empty list does nothing";
}

TEST_F (PresetBrowserDrawer, StepsWrapThroughTheFilteredListAndLoadEachRow)
{
    showUserPresetsOnly();
    // The names are read from the list instead of written out, so the test holds for whatever
    // order the list uses. Index 0 is the first row and 3 the last.
    const auto names = rowNames();
    ASSERT_EQ (names.size(), 4) << names.joinIntoString ("|");

    // The current preset (factory) is not in the list: back loads the last row, forward the first.
    editor->stepPreset (-1);
    // With no current row a step back counts as coming from beyond the end, so it loads row 3. The
    // next two steps then cross the edge in both directions, 3 to 0 and 0 to 3.
    EXPECT_EQ (manager().getCurrentIdentity().name, names[3]);
    EXPECT_EQ (selectedName(), names[3]);
    editor->stepPreset (1);
    EXPECT_EQ (manager().getCurrentIdentity().name, names[0]) << "forward from the last row wraps";
    editor->stepPreset (-1);
    EXPECT_EQ (manager().getCurrentIdentity().name, names[3]) << "back from the first row wraps";
    // The name field in the toolbar has to follow a preset that was loaded by stepping.
    EXPECT_EQ (Access::nameField (*editor).getText(), names[3]);

    // The toolbar's arrows step the same list while the drawer is closed.
    editor->showPresetBrowser (false);
    // Row 3 is current, so the arrow wraps to row 0. The user filter stays in force after the
    // drawer closes; otherwise the step would go through the factory presets as well.
    click (Access::presetToolbar (*editor).next);
    EXPECT_EQ (manager().getCurrentIdentity().name, names[0]);
    // The tooltip gives the number of rows the arrows step through, here the four user presets.
    EXPECT_TRUE (Access::presetToolbar (*editor).previous.getTooltip().endsWith ("\nMatches: 4"));
}

TEST_F (PresetBrowserDrawer, LoadingUnderRecentsKeepsTheRowOrderUntilTheNextOpening)
{
    // The preset loaded last comes first in the history, so this order of loading gives Alpha,
    // beta, Gamma.
    for (const auto* id : { "user:gamma", "user:beta", "user:alpha" })
        ASSERT_TRUE (manager().loadPresetById (id));
    browser().recentsOnly.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (rowNames().joinIntoString ("|"), "Alpha|beta (.*)|Gamma");

    // Double-click the second row: it loads, moves to the front of the history, keeps its row.
    browser().listModel->listBoxItemDoubleClicked (1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                                                       0.0f, 0.0f, 0.0f, 0.0f, &browser().list, &browser().list,
                                                                       juce::Time(), {}, juce::Time(), 2, false));
    // The history now starts with beta while the list still shows it second. Sorting again on each
    // load would move rows away under the pointer between two clicks.
    EXPECT_EQ (manager().getCurrentIdentity().id, "user:beta");
    EXPECT_EQ (manager().getRecentIndex ("user:beta"), 0);
    EXPECT_EQ (rowNames().joinIntoString ("|"), "Alpha|beta (.*)|Gamma");
    EXPECT_EQ (selectedName(), "beta (.*)");

    // Return in the search field loads the selected row.
    selectRow ("Gamma");
    browser().search.onReturnKey(); // the field reports Return asynchronously
    EXPECT_EQ (manager().getCurrentIdentity().id, "user:gamma");

    // Opening the drawer takes the order from the history again: Gamma was loaded last, beta
    // before it and Alpha before that.
    editor->showPresetBrowser (false);
    editor->showPresetBrowser (true);
    EXPECT_EQ (rowNames().joinIntoString ("|"), "Gamma|beta (.*)|Alpha");

    // A preset that can no longer load leaves the sound and the list as they were.
    juce::File (OrvelPresetManager::getPresetRootFolder().getChildFile ("User/Alpha.orvelpreset")).deleteFile();
    // No rescan follows the deletion, so the row is still there to select and the failure comes
    // when the file is read.
    selectRow ("Alpha");
    editor->loadSelectedBrowserPreset();
    // A failed load must not change the current preset or enter the history, or Alpha would move
    // to the front.
    EXPECT_EQ (manager().getCurrentIdentity().id, "user:gamma");
    EXPECT_EQ (rowNames().joinIntoString ("|"), "Gamma|beta (.*)|Alpha");
}

TEST_F (PresetBrowserDrawer, AFavouriteThatCannotBeSavedIsNotShownAndTheStatusSaysWhy)
{
    showUserPresetsOnly();
    selectRow ("Alpha");
    click (browser().favourite);
    ASSERT_TRUE (manager().isFavorite ("user:alpha"));
    EXPECT_EQ (browser().favourite.getButtonText(), "UNFAVORITE");

    // Another instance's favourite survives this one's toggles.
    OrvelAudioProcessor other;
    // The other processor writes its mark to the same file, after this one last saved. If the next
    // toggle here wrote back just what this instance remembers, the mark on beta would be lost.
    ASSERT_TRUE (other.presetManager->setFavorite ("user:beta", true));
    selectRow ("Gamma");
    click (browser().favourite);
    EXPECT_TRUE (manager().isFavorite ("user:beta"));

    // The file cannot be written: the mark stays as it was, in red, with the file named.
    const auto file = OrvelPresetManager::getBrowserStateFile();
    // A folder now has the file's name, so writing to that path fails. The folder inside keeps it
    // from being empty, so it cannot simply be removed or replaced by a rename.
    ASSERT_TRUE (file.deleteFile() && file.getChildFile ("blocked").createDirectory().wasOk());
    selectRow ("Alpha");
    // This click tries to take the mark away. The save fails, so both the mark and the button text
    // have to stay as they were.
    click (browser().favourite);
    EXPECT_TRUE (manager().isFavorite ("user:alpha"));
    EXPECT_EQ (browser().favourite.getButtonText(), "UNFAVORITE");
    // A reference to the label itself, so the checks further down read its later text and colour
    // without fetching it again.
    const auto& line = Access::statusLine (*editor);
    const auto failure = "Could not save favorites and recents: cannot write " + file.getFullPathName() + " (Is a directory)";
    const auto errorColour = orvel::ui::makeThemePalette (editor->getThemeShown()).getColourSlot (13);
    EXPECT_EQ (line.getText(), failure);
    EXPECT_EQ (line.findColour (juce::Label::textColourId), errorColour);

    // The load succeeds although the recents cannot be written, and it puts Gamma into the
    // history, which gives the clearing below something to remove.
    ASSERT_TRUE (manager().loadPresetById ("user:gamma")); // another status in between
    click (browser().clearRecents);
    EXPECT_EQ (line.getText(), failure);
    EXPECT_EQ (line.findColour (juce::Label::textColourId), errorColour);
    // Clearing the recents follows the same rule as the favourite: what could not be saved is not
    // shown as done.
    EXPECT_TRUE (manager().isRecent ("user:gamma"));
}
} // namespace

// The editor opens without reading the user's library: the worker reads it,
// and the open browser fills in as the headers arrive on the message thread.
TEST (PresetBrowserDrawerFilling, EditorOpensBeforeTheLibraryIsReadAndTheBrowserFillsIn)
{
    orvel::test::clearLibrary();
    for (int i = 0; i < 30; ++i)
        writePreset ("User/P" + juce::String (i) + ".orvelpreset",
                     R"(formatVersion="2" presetId="user:p)" + juce::String (i) + R"(" name="P)" + juce::String (i) + R"(")");
    // Created before the processor and the editor and destroyed after them, so it covers their
    // whole life.
    orvel::test::ScopedEditorEnvironment environment;
    auto processor = std::make_unique<OrvelAudioProcessor>();
    processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    auto editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    auto& manager = *processor->presetManager;
    // Counts user entries alone, because the factory presets are in the list from the start and
    // would hide an empty user library.
    const auto userEntries = [&manager]
    {
        return std::count_if (manager.presets.begin(), manager.presets.end(),
                              [] (const auto& entry) { return entry.source == OrvelPresetManager::SourceKind::user; });
    };

    // Nothing of the user's library has reached the list on the message thread yet,
    // and opening the browser does not wait for it either.
    EXPECT_TRUE (orvel::presets::isBackgroundScanRunning (manager));
    editor->showPresetBrowser (true);
    // The worker may have read files already, but its results enter the list on the message
    // thread, which this test occupies until the wait below.
    EXPECT_EQ (userEntries(), 0);

    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    EXPECT_EQ (userEntries(), 30);
    auto& drawer = Access::browser (*editor);
    // The drawer was opened before the entries came and is not opened again, so equal sizes mean
    // that it filled in while open.
    EXPECT_EQ (drawer.listModel->rows.size(), manager.presets.size());
    EXPECT_EQ (drawer.title.getText(), "PRESET BROWSER   /   " + juce::String ((int) manager.presets.size()) + " OF "
                                           + juce::String ((int) manager.presets.size()));

    // Closing the editor while a scan runs leaves nothing behind that could reach it.
    orvel::presets::clearHeaderCache();
    // The header cache is emptied first, so this scan has to read the files again and is likely to
    // be running still when the editor and the processor go.
    orvel::presets::refreshInBackground (manager, [] {});
    editor.reset();
    processor.reset();
    orvel::test::clearLibrary();
}

// A reopened editor shows the list the last one had while the worker reads the
// folders again, and a save during the first reading leaves that reading on
// the worker (started again there) instead of finishing it on the message thread.
TEST (PresetBrowserDrawerFilling, AReopenedEditorKeepsTheListAndASaveDuringTheFirstScanLeavesItToTheWorker)
{
    orvel::test::clearLibrary();
    // So many files make it likely that the first scan is still running when the save below
    // happens.
    for (int i = 0; i < 400; ++i)
        writePreset ("User/P" + juce::String (i) + ".orvelpreset",
                     R"(formatVersion="2" presetId="user:p)" + juce::String (i) + R"(" name="P)" + juce::String (i) + R"(")");
    orvel::test::ScopedEditorEnvironment environment;
    auto processor = std::make_unique<OrvelAudioProcessor>();
    processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    auto& manager = *processor->presetManager;
    auto editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);

    OrvelPresetManager::PresetInfo record;
    record.name = "Saved Meanwhile";
    record.category = "Pad";
    // A fast machine may have finished the scan by now, so its state is noted before the save. The
    // check afterwards is made only if there was a scan for the save to interrupt.
    const bool scanning = orvel::presets::isBackgroundScanRunning (manager);
    ASSERT_TRUE (manager.saveUserPreset (record));
    if (scanning)
    {
        EXPECT_TRUE (orvel::presets::isBackgroundScanRunning (manager));
    }
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    // Taken from the list instead of calculated, as it also holds the factory presets beside the
    // 400 files and the saved one.
    const auto full = manager.presets.size();
    EXPECT_TRUE (std::any_of (manager.presets.begin(), manager.presets.end(),
                              [] (const auto& entry) { return entry.name == "Saved Meanwhile"; }));

    // Reopened: the whole list at once, the same once the worker is done.
    editor.reset();
    // The list belongs to the processor's manager and survives the editor. The sizes are compared
    // before any wait, so a list that was emptied and filled again would fail here.
    editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    EXPECT_EQ (manager.presets.size(), full);
    editor->showPresetBrowser (true);
    EXPECT_EQ (Access::browser (*editor).listModel->rows.size(), full);
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    // Reading the same folders a second time must neither lose entries nor add them twice.
    EXPECT_EQ (manager.presets.size(), full);

    // A file added meanwhile arrives through the worker.
    writePreset ("User/Late.orvelpreset", R"(formatVersion="2" presetId="user:late" name="Late")");
    editor->showPresetBrowser (false);
    // Opening the drawer again is the one step between writing the file and waiting, so it has to
    // start the new reading. One file gives one more entry, both in the manager and in the rows.
    editor->showPresetBrowser (true);
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    EXPECT_EQ (manager.presets.size(), full + 1);
    EXPECT_EQ (Access::browser (*editor).listModel->rows.size(), full + 1);

    editor.reset();
    processor.reset();
    orvel::test::clearLibrary();
}
