// Package export and import from the editor: the proposed file names, one job
// at a time, and results that arrive after the editor has gone.
#include "PresetDrawerTestSupport.h"

#include "content/portable/PortablePackage.h"
#include "ui/editor/PortablePackages.h"

using Access = OrvelEditorTestAccess;

namespace
{
// The folder is a real one with real files in it, because the numbering depends on what exists on
// disk at the moment of the call.
TEST (PortablePackageNames, AreLegalBoundedAndNumberedWhenTaken)
{
    // createTempFile only picks an unused path and creates nothing there, so a folder can be made
    // under that name.
    const auto folder = juce::File::createTempFile ("");
    folder.createDirectory();

    struct Case
    {
        juce::String presetName;
        juce::String expected;
    };
    // The colon, slash and question mark are dropped and the space stays, so "Deep: Bass/Lead?"
    // becomes "Deep BassLead". An empty name and one made up of illegal characters both fall back
    // to "Orvel Preset". The limit counts the name without its extension: 200 characters are cut
    // to 128, and the 10 of ".orvelpack" come on top.
    const Case cases[] { { "Deep: Bass/Lead?", "Deep BassLead.orvelpack" },
                         { "", "Orvel Preset.orvelpack" },
                         { "::///", "Orvel Preset.orvelpack" },
                         { juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 128) + ".orvelpack" } };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::ui::defaultPackageFile (folder, c.presetName).getFileName(), c.expected) << c.presetName;

    // Creating the name that was proposed last is what pushes the next proposal on: "Pad" taken
    // gives (2), and (2) taken as well gives (3).
    folder.getChildFile ("Pad.orvelpack").create();
    EXPECT_EQ (orvel::ui::defaultPackageFile (folder, "Pad").getFileName(), "Pad (2).orvelpack");
    folder.getChildFile ("Pad (2).orvelpack").create();
    EXPECT_EQ (orvel::ui::defaultPackageFile (folder, "Pad").getFileName(), "Pad (3).orvelpack");

    // An extension is added where there is none; one that the user typed, such as .zip, is kept.
    EXPECT_EQ (orvel::ui::withPackageExtension (folder.getChildFile ("Mine")).getFileName(), "Mine.orvelpack");
    EXPECT_EQ (orvel::ui::withPackageExtension (folder.getChildFile ("Mine.zip")).getFileName(), "Mine.zip");
    folder.deleteRecursively();
}

// Runs export and import step by step against an empty user library. A test answers the file
// chooser with pendingChoice and the question with pendingAnswer, lets the worker finish with
// waitForAll, then delivers the result with runPosted. Checking busy() or the status before that
// last step would see the job still under way.
class PortablePackages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::test::clearLibrary();
        processor = std::make_unique<OrvelAudioProcessor>();
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        // The import test compares preset counts, so the first reading of the library has to be
        // over before a test starts.
        ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
        folder = juce::File::createTempFile ("");
        folder.createDirectory();
    }

    // Jobs are waited for first, since they may still be writing into the folder deleted below.
    // The editor goes before the processor it refers to.
    void TearDown() override
    {
        processor->backgroundJobs.waitForAll();
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
        orvel::test::clearLibrary();
    }

    // The flag lives in the editor's drawer, so this needs an open editor.
    bool busy() { return Access::browser (*editor).portableJobRunning; }

    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
    juce::File folder;
};

TEST_F (PortablePackages, OneJobAtATimeAndACancelFreesItSilently)
{
    editor->exportPortablePreset();
    ASSERT_TRUE (busy());
    // The recorded entry ends with the file patterns and the mode, so this checks both accepted
    // extensions and that the chooser was opened for saving.
    EXPECT_TRUE (environment.choosers[0].endsWith ("|*.orvelpack;*.zip|save")) << environment.choosers[0];
    EXPECT_EQ (environment.chooserStart.getFileExtension(), ".orvelpack");
    editor->importPortablePreset();
    EXPECT_EQ (environment.choosers.size(), 1) << "a second job waits for the first";

    const auto lineBefore = Access::statusLine (*editor).getText();
    // An empty File is how a cancelled chooser answers. No worker was started, so the flag has to
    // clear at once, without waitForAll or runPosted.
    environment.pendingChoice (juce::File());
    EXPECT_FALSE (busy());
    EXPECT_EQ (Access::statusLine (*editor).getText(), lineBefore);
}

TEST_F (PortablePackages, ExportThenImportRoundTripsAndAHostileFileInstallsNothing)
{
    editor->exportPortablePreset();
    environment.pendingChoice (folder.getChildFile ("Round Trip")); // no extension given
    EXPECT_EQ (Access::statusLine (*editor).getText(), "Exporting preset and wavetables...");
    // The order matters: the worker has to finish before its posted result can be run, and that
    // result is what clears the busy flag.
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    EXPECT_FALSE (busy());
    const auto package = folder.getChildFile ("Round Trip.orvelpack");
    ASSERT_TRUE (package.existsAsFile()) << Access::statusLine (*editor).getText();

    // Counted after the export and before the import. The preset in the package comes from this
    // same processor, yet importing it has to add exactly one entry.
    const auto listed = processor->presetManager->presets.size();
    editor->importPortablePreset();
    environment.pendingChoice (package);
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    EXPECT_FALSE (busy());
    EXPECT_EQ (processor->presetManager->presets.size(), listed + 1) << Access::statusLine (*editor).getText();

    const auto hostile = folder.getChildFile ("hostile.orvelpack");
    // The text starts with the signature of a zip entry, so looking at the first four bytes would
    // not be enough to reject it.
    hostile.replaceWithText ("PK\x03\x04 not really a zip");
    // Files on disk are counted, subfolders included, so a partly installed preset would show even
    // if the list never took it up.
    const auto presetsBefore = OrvelPresetManager::getUserPresetFolder().findChildFiles (juce::File::findFiles, true).size();
    editor->importPortablePreset();
    environment.pendingChoice (hostile);
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    const auto red = orvel::ui::makeThemePalette (editor->getThemeShown()).getColourSlot (13);
    EXPECT_EQ (Access::statusLine (*editor).findColour (juce::Label::textColourId), red);
    EXPECT_EQ (OrvelPresetManager::getUserPresetFolder().findChildFiles (juce::File::findFiles, true).size(), presetsBefore);
}

TEST_F (PortablePackages, AnExistingFileIsReplacedOnlyAfterTheUserAgrees)
{
    const auto existing = folder.getChildFile ("Mine.orvelpack");
    ASSERT_TRUE (existing.replaceWithText ("mine"));

    editor->exportPortablePreset();
    environment.pendingChoice (folder.getChildFile ("Mine")); // the extension is added, then the name is taken
    ASSERT_EQ (environment.questions.size(), 1);
    EXPECT_EQ (environment.questions[0],
               "Replace the existing file?|A file named Mine.orvelpack already exists. Exporting replaces it.");
    EXPECT_TRUE (busy()) << "no second job while the question is open";
    environment.pendingAnswer (false);
    // After a "no" there should be nothing to wait for. Waiting and running posted work anyway
    // gives a wrongly started export the time to reach the file before its text is compared.
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    EXPECT_FALSE (busy());
    EXPECT_EQ (existing.loadFileAsString(), "mine");

    editor->exportPortablePreset();
    environment.pendingChoice (existing);
    // The environment keeps earlier questions, so the second one makes the count 2. This time the
    // chosen path already has its extension and still leads to the question.
    ASSERT_EQ (environment.questions.size(), 2);
    environment.pendingAnswer (true);
    processor->backgroundJobs.waitForAll();
    environment.runPosted();
    EXPECT_FALSE (busy());
    // Opening the archive proves that a complete package took the place of the old text, which a
    // changed content alone would not show.
    EXPECT_NO_THROW (orvel::portable::openVerifiedArchive (existing)) << Access::statusLine (*editor).getText();
    EXPECT_NE (existing.loadFileAsString(), "mine");
}

TEST_F (PortablePackages, AResultArrivingAfterTheEditorClosedIsDropped)
{
    editor->exportPortablePreset();
    environment.pendingChoice (folder.getChildFile ("Late.orvelpack"));
    // The processor owns the jobs, so the export outlives the editor. Its result is delivered by
    // runPosted below, when there is no editor to receive it.
    editor.reset();
    processor->backgroundJobs.waitForAll();
    environment.runPosted(); // must not touch the closed editor
    EXPECT_TRUE (folder.getChildFile ("Late.orvelpack").existsAsFile()) << "the job itself still finishes";
    // busy() needs an editor to ask, and a new one must not inherit the running state of the one
    // that closed.
    editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    EXPECT_FALSE (busy());
}

TEST (BackgroundJobsOwner, WaitsForRunningJobsWhenItGoes)
{
    // Declared outside the inner scope, so the job can still write to it while the owner is being
    // destroyed. The scope ends during the job's 50 ms sleep, so true afterwards means the
    // destructor waited.
    std::atomic<bool> finished { false };
    {
        BackgroundJobs jobs;
        ASSERT_TRUE (jobs.launch ([&finished]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            finished = true;
        }));
    }
    EXPECT_TRUE (finished) << "the owner's end joins the job";
}

TEST (BackgroundJobsOwner, JoinsFinishedJobsAsTheyEndAndStopsLongOnesWhenItGoes)
{
    BackgroundJobs jobs;
    // Checks about once a millisecond, up to 10000 times, so a condition that never holds fails
    // after ten seconds or more instead of hanging. The last call reports the state after the
    // final sleep.
    const auto waitFor = [] (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 10000 && ! condition(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return condition();
    };
    for (int i = 0; i < 20; ++i)
    {
        // The job holds a reference to this local, so the round must not end before the job has
        // written it.
        std::atomic<bool> done { false };
        ASSERT_TRUE (jobs.launch ([&done] { done = true; }));
        ASSERT_TRUE (waitFor ([&done] { return done.load(); }));
    }
    // Twenty jobs have run by now. A job sets its flag shortly before its thread ends, so the
    // count is polled, and one thread may still be held.
    EXPECT_TRUE (waitFor ([&jobs] { return jobs.heldThreadCount() <= 1; }))
        << jobs.heldThreadCount() << " threads of finished jobs are still held";

    // A job that runs until told to stop ends when the owner goes.
    auto owner = std::make_unique<BackgroundJobs>();
    std::atomic<bool> running { false };
    // The job refers to the owner's own stop flag, so the owner has to join the thread before that
    // flag goes away.
    ASSERT_TRUE (owner->launch ([&running, &stop = owner->stopFlag()]
    {
        running = true;
        while (! stop)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }));
    // Without this wait the owner could go before the job had entered its loop, and stopping a
    // running job would not be tested.
    ASSERT_TRUE (waitFor ([&running] { return running.load(); }));
    EXPECT_FALSE (owner->stopFlag());
    // This returns when the flag has been raised and the thread joined; an owner that joined
    // without raising it would hang here.
    owner.reset();
}
} // namespace
