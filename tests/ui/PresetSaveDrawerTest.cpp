// The save and manage drawer over a small user library: what it proposes,
// commit, duplicate and the asynchronous delete, and the wavetable
// dependencies with their repairs through the dialog seams.
#include "PresetDrawerTestSupport.h"
#include "tests/content/WavetableTestSupport.h"

#include "ui/foundation/OrvelPalette.h"

using Access = OrvelEditorTestAccess;
using orvel::test::click;

namespace
{
using orvel::test::clearLibrary;
using orvel::test::writePreset;

// Each test starts from two user presets on disk, a new processor and an editor whose library scan
// has finished. The tests click the editor's real controls, then check the manager's list and the
// files. Dialogs never open: environment records each question, file chooser and notice as text
// and keeps the pending callback, which the test calls with the answer it wants.
class PresetSaveDrawer : public ::testing::Test
{
protected:
    // The files must exist before open(), because the scan started by the new editor is what lists
    // them.
    void SetUp() override
    {
        clearLibrary();
        // Slots B and D name the same absent file, so the dependency tests see two missing lines
        // that a single repaired file resolves.
        writePreset ("User/Alpha.orvelpreset",
                     R"(formatVersion="2" presetId="user:alpha" name="Alpha" category="Bass" author="Mira" oscBWavetableId="user:gone.wav" oscDWavetableId="user:gone.wav")",
                     R"(bank="Mine" tags="sub")");
        // The blank category and author force the drawer to propose values of its own, with
        // Alpha's "Mira" as the one author in the library.
        writePreset ("User/Gamma.orvelpreset", R"(formatVersion="2" presetId="user:gamma" name="Gamma" category="" author="")");
        open();
    }

    // The editor refers to the processor and so goes first. The preset folder is emptied once both
    // are gone.
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        clearLibrary();
    }

    // Also used in the middle of a test to start again on a changed library. The old editor is
    // destroyed first, because assigning the new processor destroys the one that editor refers to.
    void open()
    {
        editor.reset();
        processor = std::make_unique<OrvelAudioProcessor>();
        // Set before the editor is constructed, so the editor already finds the scale of 1.0 in
        // the state.
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    }

    PresetSaveDrawerMembers& drawer() { return Access::saveDrawerMembers (*editor); }
    OrvelPresetManager& manager() { return *processor->presetManager; }
    juce::TextEditor& nameField() { return Access::nameField (*editor); }
    juce::File userFile (const juce::String& name) { return OrvelPresetManager::getUserPresetFolder().getChildFile (name + ".orvelpreset"); }

    // Reads the error state from the colour of the status text. The expected colour comes from the
    // palette of the theme now shown, so the check holds in whichever theme the editor uses.
    bool statusIsError()
    {
        const auto error = orvel::ui::makeThemePalette (editor->getThemeShown()).getColourSlot (13);
        return Access::statusLine (*editor).findColour (juce::Label::textColourId) == error;
    }

    // Declared first, so it is constructed before the processor and editor and destroyed after
    // them.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

// The cases share one editor and run in order, so what one case arranges is still in place for the
// next.
TEST_F (PresetSaveDrawer, ProposesCleanedValuesPerModeAndSource)
{
    // A null name, bank or author means that field is not checked in the case; the type always is.
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        bool manage;
        const char* name;
        const char* type;
        const char* bank;
        const char* author;
    };
    const Case cases[] {
        { "a factory sound of type Init", [] {}, false, nullptr, "User", nullptr, nullptr },
        { "a project sound without a preset",
          [this]
          {
              // Sets the identity by hand to stand for a sound that came with a project. Neither
              // its name nor its category may be proposed: "Project State" becomes "User Preset"
              // and "Project" becomes "User".
              manager().currentSource = OrvelPresetManager::SourceKind::project;
              manager().currentId = "project:state";
              manager().currentName = "Project State";
              manager().currentCategory = "Project";
          },
          false, "User Preset", "User", "User", "Mira" },
        // A blank author is proposed as the author of the user's latest preset, never the maker.
        { "a managed preset with a blank type and author", [] {}, true, "Gamma", "User", "User", "Mira" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        // Manage mode opens on a preset id, save mode on the current sound, so the arranged
        // identity matters only for saving.
        if (c.manage)
            editor->openPresetManageDrawer ("user:gamma");
        else
            editor->showPresetSaveDrawer (true);
        ASSERT_TRUE (drawer().container.isVisible());

        if (c.name != nullptr)
        {
            EXPECT_EQ (nameField().getText(), c.name);
        }
        EXPECT_EQ (Access::presetToolbar (*editor).typeChoice.getText(), c.type);
        if (c.bank != nullptr)
        {
            EXPECT_EQ (drawer().bank.getText(), c.bank);
        }
        if (c.author != nullptr)
        {
            EXPECT_EQ (drawer().author.getText(), c.author);
        }
        EXPECT_EQ (drawer().title.getText(), c.manage ? "MANAGE USER PRESET" : "SAVE CURRENT SOUND AS USER PRESET");
        EXPECT_EQ (drawer().commit.getButtonText(), c.manage ? "APPLY METADATA" : "SAVE PRESET");
        EXPECT_EQ (drawer().duplicate.isEnabled(), c.manage);
        // The label picks the case, so its opening words "a project" have to stay for the
        // description to be checked.
        if (juce::String (c.what).startsWith ("a project"))
        {
            EXPECT_EQ (drawer().description.getText(), "User preset created with Orvel native preset format v2 / UI 0.0.49.");
        }

        // Every close leaves manage mode: SAVE opens in save mode again.
        click (Access::presetToolbar (*editor).saveButton);
        EXPECT_FALSE (drawer().container.isVisible());
        EXPECT_FALSE (drawer().managingExisting);
        EXPECT_TRUE (drawer().managedPresetId.isEmpty());
    }

    // The text goes in with insertTextAtCaret, which passes through the field's input filter as
    // typing does; setText would bypass it. 65 characters are cut to 64. The limit of 768 counts
    // any description already present together with the 800 inserted characters.
    editor->showPresetSaveDrawer (true);
    nameField().setText ({});
    nameField().insertTextAtCaret (juce::String::repeatedString ("n", 65));
    EXPECT_EQ (nameField().getText().length(), 64);
    drawer().description.insertTextAtCaret (juce::String::repeatedString ("d", 800));
    EXPECT_EQ (drawer().description.getText().length(), 768);
}

// The first pass finds "Mira" through Alpha and proposes her. The second pass has no user preset
// to learn an author from, so the field must stay blank instead of taking the factory preset's
// author.
TEST_F (PresetSaveDrawer, AFactorySoundSavedAsTheUsersOwnClaimsNeitherTheFactoryBankNorTheMaker)
{
    // With no author of the user's own in the library, and with one.
    for (const bool withOwnAuthor : { true, false })
    {
        SCOPED_TRACE (withOwnAuthor ? "with an own author" : "without");
        if (! withOwnAuthor)
        {
            // This removes Alpha and also the "Mine Too" saved by the first pass, which carries
            // Mira's name as well. open() then builds a new processor over the empty library.
            clearLibrary();
            open();
        }
        ASSERT_TRUE (manager().loadFactoryPreset (1));
        const auto* factory = manager().findPreset (manager().getCurrentIdentity().id);
        ASSERT_NE (factory, nullptr);
        // A precondition: unless the loaded preset really is in the factory bank, finding "User"
        // below would prove nothing.
        ASSERT_EQ (factory->bank, "Factory");

        editor->showPresetSaveDrawer (true);
        EXPECT_EQ (drawer().bank.getText(), "User");
        EXPECT_EQ (drawer().author.getText(), withOwnAuthor ? "Mira" : "");

        const juce::String name = withOwnAuthor ? "Mine Too" : "Mine";
        nameField().setText (name);
        click (drawer().commit);
        // A closed drawer is the sign that the save was accepted. If it stays open, the status
        // line is printed as the reason.
        ASSERT_FALSE (drawer().container.isVisible()) << Access::statusLine (*editor).getText();
        const auto document = juce::parseXML (userFile (name));
        ASSERT_NE (document, nullptr);
        // The author is stored both on the root element and in Metadata, and the two must agree. A
        // missing attribute also reads as an empty string, so the pass without an author accepts
        // either form.
        EXPECT_EQ (document->getStringAttribute ("author"), withOwnAuthor ? "Mira" : "");
        const auto* metadata = document->getChildByName ("Metadata");
        ASSERT_NE (metadata, nullptr);
        EXPECT_EQ (metadata->getStringAttribute ("bank"), "User");
        EXPECT_EQ (metadata->getStringAttribute ("author"), withOwnAuthor ? "Mira" : "");
    }

    // A record that still names the factory bank is written to the user's bank.
    OrvelPresetManager::PresetInfo record;
    record.name = "Claimed";
    // The lower case and the surrounding spaces check that the bank is recognised in any spelling
    // of this kind. The record goes straight to the manager, so the rule has to hold there and not
    // just in the drawer.
    record.bank = " factory ";
    ASSERT_TRUE (manager().saveUserPreset (record));
    const auto document = juce::parseXML (userFile ("Claimed"));
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getChildByName ("Metadata")->getStringAttribute ("bank"), "User");
}

TEST_F (PresetSaveDrawer, CommitSavesOrAppliesAndAFailedApplySaysWhy)
{
    editor->showPresetSaveDrawer (true);
    // A name of spaces alone counts as no name, so the save must be refused.
    nameField().setText ("   ");
    click (drawer().commit);
    EXPECT_TRUE (drawer().container.isVisible()) << "a refused save keeps the entries";
    EXPECT_TRUE (statusIsError());

    nameField().setText ("Night Pad");
    // The surrounding spaces must be gone in the stored preset, which is checked below as "airy".
    drawer().tags.setText ("  airy  ");
    click (drawer().commit);
    EXPECT_FALSE (drawer().container.isVisible());
    EXPECT_FALSE (statusIsError()) << Access::statusLine (*editor).getText();
    const auto* saved = manager().findPreset (manager().getCurrentIdentity().id);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->name, "Night Pad");
    EXPECT_EQ (saved->tags, "airy");

    // The managed preset vanishes before APPLY METADATA: nothing is written and the line says why.
    editor->openPresetManageDrawer ("user:alpha");
    ASSERT_TRUE (drawer().managingExisting);
    // The drawer still holds the id of Alpha while refresh() drops it from the manager's list, so
    // the commit has to notice that its target no longer exists.
    ASSERT_TRUE (userFile ("Alpha").deleteFile());
    manager().refresh();
    // Used only in the failure message, to show whether the status text changed at all.
    const auto before = manager().getStatusText();
    nameField().setText ("Alpha Renamed");
    click (drawer().commit);
    EXPECT_TRUE (drawer().container.isVisible());
    EXPECT_EQ (Access::statusLine (*editor).getText(), "Only user presets can be managed.") << "was: " << before;
    EXPECT_TRUE (statusIsError());
    // A failed apply must not turn into a save of a new preset under the new name.
    EXPECT_FALSE (userFile ("Alpha Renamed").exists());
}

TEST_F (PresetSaveDrawer, DuplicateNamesCopiesAfterTheManagedPresetAndCarriesTheDrawersMetadata)
{
    // Taken before the first duplicate and compared at the very end, so it covers all three
    // copies.
    const auto soundBefore = manager().getCurrentIdentity().id;
    editor->openPresetManageDrawer ("user:alpha");
    click (drawer().duplicate);
    EXPECT_TRUE (userFile ("Alpha Copy").existsAsFile());
    EXPECT_EQ (nameField().getText(), "Alpha Copy");
    // The drawer has moved on to the copy, which is why the next click copies that one: "Alpha",
    // then "Alpha Copy", then "Alpha Copy Copy".
    EXPECT_NE (drawer().managedPresetId, "user:alpha") << "the drawer manages the copy";
    click (drawer().duplicate);
    EXPECT_TRUE (userFile ("Alpha Copy Copy").existsAsFile());

    editor->openPresetManageDrawer ("user:alpha");
    // A name edited by hand is used as it stands, without the " Copy" ending that an unchanged
    // name gets.
    nameField().setText ("Alpha Lead");
    Access::presetToolbar (*editor).typeChoice.setText ("Lead", juce::dontSendNotification);
    drawer().author.setText ("Someone Else");
    click (drawer().duplicate);
    const auto* copy = manager().findPreset (drawer().managedPresetId);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->name, "Alpha Lead");
    EXPECT_EQ (copy->category, "Lead");
    EXPECT_EQ (copy->author, "Someone Else");
    // The edited type and author belong to the copy alone; the preset it was made from keeps
    // "Bass" and "Mira".
    const auto* source = manager().findPreset ("user:alpha");
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->category, "Bass");
    EXPECT_EQ (source->author, "Mira");
    EXPECT_EQ (manager().getCurrentIdentity().id, soundBefore) << "duplicating never loads";
}

// Four deletes in a row. Each click only records a question, and nothing is deleted until the test
// calls pendingAnswer. The recorded questions add up over the whole test, so the indices and
// counts below depend on this order.
TEST_F (PresetSaveDrawer, DeleteActsOnlyOnAnAnswerForTheSameCurrentPresetAndOpenEditor)
{
    // Another preset: the sound stays.
    editor->openPresetManageDrawer ("user:gamma");
    click (Access::presetToolbar (*editor).deleteButton);
    ASSERT_EQ (environment.questions.size(), 1);
    EXPECT_TRUE (environment.questions[0].startsWith ("Delete user preset?|Permanently delete \"Gamma\" from the User library?\n\n"
                                                      "The current sound will remain loaded.\n\nThis file deletion cannot be undone."))
        << environment.questions[0];
    const auto sound = manager().getCurrentIdentity().id;
    environment.pendingAnswer (true);
    EXPECT_FALSE (userFile ("Gamma").exists());
    EXPECT_EQ (manager().getCurrentIdentity().id, sound);
    EXPECT_FALSE (drawer().container.isVisible());

    // The current preset changes while the question is open: the answer is dropped.
    ASSERT_TRUE (manager().loadPresetById ("user:alpha"));
    editor->openPresetManageDrawer ("user:alpha");
    click (Access::presetToolbar (*editor).deleteButton);
    EXPECT_TRUE (environment.questions[1].contains ("This is the active preset."));
    // Any sound other than Alpha will do: Init is tried by its id, and the first factory preset is
    // loaded if that fails.
    ASSERT_TRUE (manager().loadPresetById ("factory:init") || manager().loadFactoryPreset (0));
    environment.pendingAnswer (true);
    EXPECT_TRUE (userFile ("Alpha").existsAsFile());

    // The editor closes before the answer: nothing happens, nothing crashes.
    ASSERT_TRUE (manager().loadPresetById ("user:alpha"));
    // The load went through the manager and not through the editor, so the editor is refreshed
    // before its DELETE button is used.
    editor->refreshPresetStatus (false);
    click (Access::presetToolbar (*editor).deleteButton);
    ASSERT_EQ (environment.questions.size(), 3);
    // The callback is moved out so that it can be called after the editor is destroyed. It must
    // find out for itself that the editor is gone, even though the answer is yes.
    auto answer = std::move (environment.pendingAnswer);
    editor.reset();
    answer (true);
    EXPECT_TRUE (userFile ("Alpha").existsAsFile());

    // The active preset, answered in time: deleted, Init loaded.
    editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    click (Access::presetToolbar (*editor).deleteButton);
    environment.pendingAnswer (true);
    EXPECT_FALSE (userFile ("Alpha").exists());
    EXPECT_NE (manager().getCurrentIdentity().id, "user:alpha");
}

TEST_F (PresetSaveDrawer, DependencyLinesAndRepairsReportThroughTheDialogs)
{
    editor->openPresetManageDrawer ("user:alpha");
    // One line for each slot, A to D, in that order. Alpha names a missing file for B and D only,
    // hence the 2/4 in the tooltip.
    const auto lines = juce::StringArray::fromLines (drawer().dependencyStatus.getText());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[0].startsWith ("WT A: ") && lines[0].endsWith ("  [OK]")) << lines[0];
    EXPECT_EQ (lines[1], "WT B: user:gone.wav  [MISSING]");
    EXPECT_EQ (lines[3], "WT D: user:gone.wav  [MISSING]");
    EXPECT_TRUE (drawer().dependencyStatus.getTooltip().startsWith ("Wavetable dependencies available: 2/4\n"));
    EXPECT_TRUE (drawer().locate.isEnabled());
    EXPECT_TRUE (drawer().relink.isEnabled());

    // LOCATE asks for the first missing one; a cancel does nothing, a bad file warns.
    click (drawer().locate);
    ASSERT_EQ (environment.choosers.size(), 1);
    EXPECT_EQ (environment.choosers[0], "Locate source WAV for user:gone.wav|*.wav");
    // An empty File is what a cancelled chooser returns.
    environment.pendingChoice (juce::File());
    EXPECT_TRUE (environment.notices.isEmpty());
    click (drawer().locate);
    const auto notWav = juce::File::createTempFile (".txt");
    notWav.replaceWithText ("not audio");
    environment.pendingChoice (notWav);
    ASSERT_EQ (environment.notices.size(), 1);
    EXPECT_TRUE (environment.notices[0].startsWith ("warning|Wavetable relink|"));
    notWav.deleteFile();

    // RELINK over a folder without WAV files says so.
    click (drawer().relink);
    EXPECT_TRUE (environment.choosers[environment.choosers.size() - 1].endsWith ("|folder"));
    // createTempFile only picks an unused name, so the folder has to be created here.
    const auto empty = juce::File::createTempFile ("");
    empty.createDirectory();
    environment.pendingChoice (empty);
    // The search runs as a background job and posts its result. Waiting first and then running the
    // posted calls is what delivers the notice; the other way round there would be nothing to run
    // yet.
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    ASSERT_EQ (environment.notices.size(), 2);
    EXPECT_TRUE (environment.notices[1].startsWith ("warning|Wavetable relink|")) << environment.notices[1];
    empty.deleteRecursively();

    // The managed preset is gone: four built-in lines, nothing to repair.
    ASSERT_TRUE (userFile ("Alpha").deleteFile());
    manager().refresh();
    editor->refreshPresetDependencyStatus();
    for (const auto& line : juce::StringArray::fromLines (drawer().dependencyStatus.getText()))
        EXPECT_TRUE (line.endsWith ("  [OK]")) << line;
    EXPECT_FALSE (drawer().locate.isEnabled());
    // Called directly because the buttons are disabled by now. The count stays at the three
    // choosers opened above: LOCATE twice and RELINK once.
    editor->repairPresetDependenciesFromFolder();
    editor->repairNextMissingPresetDependency();
    EXPECT_EQ (environment.choosers.size(), 3) << "with nothing missing a repair only refreshes the status";
}

TEST_F (PresetSaveDrawer, RelinkFolderSearchesOnAWorkerAndItsResultIsDroppedAfterTheEditorClosed)
{
    const auto moved = juce::File::createTempFile ("");
    // The file lies in a subfolder, so the search has to go below the chosen folder to find it.
    ASSERT_TRUE (orvel::test::writeTable (moved.getChildFile ("deep/gone.wav"), 2));
    const auto installed = OrvelWavetableLibrary::getUserWavetableFolder().getChildFile ("gone.wav");

    // Closed before the search reported: nothing is repaired, nothing is touched.
    editor->openPresetManageDrawer ("user:alpha");
    click (drawer().relink);
    environment.pendingChoice (moved);
    // Closed before the job is waited for, so the result is delivered when no editor is left to
    // receive it.
    editor.reset();
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    EXPECT_FALSE (installed.exists());

    // Open throughout: the posted result repairs the file both slots name; the
    // second slot's id was then already there, which the information box says.
    editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    editor->openPresetManageDrawer ("user:alpha");
    click (drawer().relink);
    environment.pendingChoice (moved);
    EXPECT_TRUE (drawer().relink.isEnabled()) << "nothing changes before the search reports";
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    EXPECT_TRUE (installed.existsAsFile());
    EXPECT_FALSE (drawer().relink.isEnabled());
    ASSERT_EQ (environment.notices.size(), 1);
    // Two slots were missing but they share one file, so a single repair is counted.
    EXPECT_EQ (environment.notices[0], "information|Wavetable relink|Repaired 1 missing wavetable(s).");
    // A gone.wav left in the user folder would resolve Alpha's slots B and D in later tests.
    installed.deleteFile();
    moved.deleteRecursively();
}
TEST_F (PresetSaveDrawer, RelinkWalkOfALargeFolderStopsWhenTheProcessorGoes)
{
    // Enough files that a whole walk takes far longer than closing the instance.
    const auto moved = juce::File::createTempFile ("");
    // Makes 200 folders of 200 files each, 40,000 in all.
    for (int folder = 0; folder < 200; ++folder)
        for (int file = 0; file < 200; ++file)
            ASSERT_TRUE (moved.getChildFile ("f" + juce::String (folder) + "/x" + juce::String (file) + ".txt").create());
    // The wanted file really is in the tree, so its absence from the user folder at the end means
    // something: a completed repair would have put it there.
    ASSERT_TRUE (orvel::test::writeTable (moved.getChildFile ("zz/gone.wav"), 2));

    editor->openPresetManageDrawer ("user:alpha");
    click (drawer().relink);
    environment.pendingChoice (moved);
    editor.reset();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset(); // joins the walk
    // The time is printed and not checked, so a slow machine cannot fail the test.
    std::cout << "[ relink walk  ] processor gone after " << juce::Time::getMillisecondCounterHiRes() - start << " ms" << std::endl;

    environment.runPosted(); // whatever arrived must not touch the closed editor
    EXPECT_FALSE (OrvelWavetableLibrary::getUserWavetableFolder().getChildFile ("gone.wav").exists());
    moved.deleteRecursively();
}
} // namespace
