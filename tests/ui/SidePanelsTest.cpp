// The side panels against a real processor and real services in temporary
// folders: MIDI XY, performance options, diagnostics with the support ZIP,
// and the updates panel and notice.
#include "EditorTestSupport.h"

#include "platform/DataRoot.h"
#include "platform/FileReveal.h"
#include "platform/NamedLock.h"
#include "services/DiagnosticService.h"
#include "services/UpdateService.h"
#include "tests/support/MessagePump.h"
#include "ui/foundation/OrvelLookAndFeel.h"

using orvel::test::click;
using orvel::test::findById;
using orvel::services::distribution::UpdateService;

namespace
{
// Finds a control by its component id and returns it as the type asked for. A missing id throws,
// which googletest reports as a failure naming the id, so callers can use the reference without a
// check.
template <typename Type>
Type& child (juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<Type*> (findById (root, id));
    // The cast also gives null for a control of another type, so "missing" can mean that the id
    // exists but belongs to a different kind of control.
    if (found == nullptr)
        throw std::runtime_error (("missing " + id).toStdString());
    return *found;
}

// The panels' workers report within seconds; a shorter limit than the shared default.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    return orvel::test::pumpMessagesUntil (done, timeoutMs);
}

// Waits until the service neither checks, downloads, verifies nor opens anything, and returns
// false if that takes longer than the limit. Tests call it before they set service fields by hand,
// so that work still running cannot overwrite them.
bool waitForIdle (UpdateService& service)
{
    return pumpUntil ([&service]
    {
        // Held only while the four flags are read and released between polls, so the service's own
        // jobs can take the lock and finish.
        const juce::ScopedLock scope (service.jobLock);
        return ! (service.checking || service.downloading || service.verifyingSavedInstaller || service.openingInstaller);
    });
}

// An unused name is chosen each time, so a folder left by another run is never shared.
juce::File makeTemporaryFolder (const juce::String& name)
{
    auto folder = orvel::platform::getUserDataRoot().getNonexistentChildFile (name, "");
    folder.createDirectory();
    return folder;
}
} // namespace

//==============================================================================
class MidiXYPanelTest : public ::testing::Test
{
protected:
    // The tests take the mere existence of the mapping file as proof that something was saved, so
    // it must not exist at the start. The processor is a member and has already been built when
    // this runs.
    void SetUp() override
    {
        OrvelAudioProcessor::getMidiXYFile().deleteFile();
        panel = std::make_unique<OrvelMidiXYPanel> (processor);
        panel->setBounds (0, 0, 640, 420);
    }

    // The panel refers to the processor, which is destroyed later with the fixture. Deleting the
    // file here means that the next test's processor starts without a saved mapping.
    void TearDown() override
    {
        panel.reset();
        OrvelAudioProcessor::getMidiXYFile().deleteFile();
    }

    // Takes the id without its common prefix: "x.cc" finds "midi.xy.x.cc".
    juce::ComboBox& box (const juce::String& id) { return child<juce::ComboBox> (*panel, "midi.xy." + id); }
    juce::Button& button (const juce::String& id) { return child<juce::Button> (*panel, "midi.xy." + id); }
    // The low two bits of learnState tell which axis is learning: 0 for none, 1 for X and 2 for Y.
    int learnAxis() const { return (int) (processor.hardwareXY.learnState.load() & 3u); }

    // Declared before the panel, so it outlives the panel that refers to it.
    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelMidiXYPanel> panel;
};

TEST_F (MidiXYPanelTest, ARefreshNeverWritesTheMappingBack)
{
    auto mapping = processor.hardwareXY.getMapping();
    mapping.x.source = 1;
    mapping.x.controller = 74;
    // With false the mapping is changed in memory only. The check below that no file exists relies
    // on this.
    processor.setHardwareXYMapping (mapping, false);
    const auto file = OrvelAudioProcessor::getMidiXYFile();

    panel->refreshControls();
    EXPECT_FALSE (file.exists()) << "writing the controls wrote nothing";
    // The ids in these boxes are the value plus one, because JUCE keeps id 0 for "nothing
    // selected": controller 74 is id 75 and source 1 is id 2.
    EXPECT_EQ (box ("x.cc").getSelectedId(), 75);
    EXPECT_EQ (box ("x.source").getSelectedId(), 2);

    // A user change writes at once.
    box ("x.channel").setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (file.existsAsFile());
    // The same offset the other way round: choosing id 4 stores channel 3.
    EXPECT_EQ (processor.hardwareXY.getMapping().x.channel, 3);
    EXPECT_TRUE (panel->wasSaved());
}

// The panel polls at 8 Hz while it shows: a poll with nothing new repaints
// nothing, and what its own picture shows (status, ranges seen while
// calibrating) repaints it when it changes.
TEST_F (MidiXYPanelTest, APollRepaintsOnlyWhatChanged)
{
    auto* repaints = new orvel::test::RepaintRecorder();
    panel->setCachedComponentImage (repaints); // the panel owns it from here
    panel->setVisible (true);                  // a hidden component records no repaint
    panel->refreshControls();
    // The first refresh may repaint while it fills the controls, so counting starts after it.
    repaints->repaints = 0;
    for (int i = 0; i < 5; ++i)
        panel->refreshControls();
    EXPECT_EQ (repaints->repaints, 0) << "nothing changed";

    processor.hardwareXY.learnState = 1u;
    panel->refreshControls();
    EXPECT_GT (repaints->repaints, 0) << "the status line asks to move the pad";

    processor.hardwareXY.learnState = 0u;
    processor.hardwareXY.calibrating = true;
    // Takes up the repaint caused by the start of the calibration itself, so that the zero
    // expected next is about an unchanged poll.
    panel->refreshControls();
    repaints->repaints = 0;
    panel->refreshControls();
    EXPECT_EQ (repaints->repaints, 0);
    // Only the observed range changes here, so the repaint that follows can have no other cause.
    processor.hardwareXY.observedMaximum[0] = processor.hardwareXY.observedMaximum[0].load() + 0.25f;
    panel->refreshControls();
    EXPECT_GT (repaints->repaints, 0) << "a wider range seen while calibrating";
    processor.hardwareXY.calibrating = false;
}

// A 14-bit MIDI controller is a pair in which numbers 0 to 31 carry the coarse part, so that
// source offers 32 entries instead of 128. Controller 40 is outside that range and has to be
// replaced when the source changes.
TEST_F (MidiXYPanelTest, A14BitSourceRefillsTheControllerBoxAndShowsTheSanitisedController)
{
    auto mapping = processor.hardwareXY.getMapping();
    mapping.x.source = 1;
    mapping.x.controller = 40;
    processor.setHardwareXYMapping (mapping, false);
    panel->refreshControls();
    EXPECT_EQ (box ("x.cc").getNumItems(), 128);
    EXPECT_TRUE (box ("x.cc").isEnabled());

    box ("x.source").setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (box ("x.cc").getNumItems(), 32);
    // Read back from the processor, since the test asks only for some valid number up to 31 and
    // for the box to show that same number.
    const auto shown = processor.hardwareXY.getMapping().x.controller;
    EXPECT_LE (shown, 31);
    EXPECT_EQ (box ("x.cc").getSelectedId(), shown + 1);

    // Id 4 is pitch bend. The list is full again, but the box is disabled.
    box ("x.source").setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (box ("x.cc").getNumItems(), 128);
    EXPECT_FALSE (box ("x.cc").isEnabled()) << "pitch bend has no controller";
}

// Only one axis learns at a time: a click on the other button moves the learning there, and a
// click on the active button ends it.
TEST_F (MidiXYPanelTest, LearnMovesBetweenAxesAndHidingCancelsIt)
{
    panel->setVisible (true);
    click (button ("x.learn"));
    EXPECT_EQ (learnAxis(), 1);
    EXPECT_EQ (button ("x.learn").getButtonText(), "CANCEL");
    EXPECT_EQ (panel->getStatusText(), "Move the pad horizontally.");
    click (button ("y.learn"));
    EXPECT_EQ (learnAxis(), 2) << "learning moves to Y";
    EXPECT_EQ (button ("x.learn").getButtonText(), "LEARN");
    click (button ("y.learn"));
    EXPECT_EQ (learnAxis(), 0) << "a second click cancels";

    click (button ("x.learn"));
    // Without this cancel, a learn begun in the panel would go on with nothing on screen to show
    // or stop it.
    panel->setVisible (false);
    EXPECT_EQ (learnAxis(), 0) << "hiding cancels the learn";
}

// The table covers when each button is enabled. After it, the calibration of the last row is still
// running, and the refused and the accepted apply continue from there.
TEST_F (MidiXYPanelTest, ButtonsEnableByStateAndARefusedApplySavesNothing)
{
    // calibrate says whether the button is clicked in this row, calibrating is the state expected
    // afterwards, and span is how far the X axis has moved. The last three are the expected button
    // states.
    struct Row
    {
        const char* situation;
        int xSource;
        bool calibrate, calibrating;
        float span;
        bool calibrateEnabled, applyEnabled, cancelEnabled;
    };
    // Apply needs real movement: a span of 0.03 is too little and 0.05 is enough.
    const Row rows[] {
        { "no source", 0, false, false, 0.0f, false, false, false },
        { "a source", 1, false, false, 0.0f, true, false, false },
        { "calibrating, not moved", 1, true, true, 0.0f, true, false, true },
        { "calibrating, moved 3 %", 1, true, true, 0.03f, true, false, true },
        { "calibrating, moved 5 %", 1, true, true, 0.05f, true, true, true },
    };
    for (const auto& row : rows)
    {
        auto mapping = processor.hardwareXY.getMapping();
        mapping.x.source = row.xSource;
        // Without a source on Y, the movement of X alone decides whether the calibration can be
        // applied.
        mapping.y.source = 0;
        processor.setHardwareXYMapping (mapping, false);
        // The calibration rows leave it on, so it is switched off before each row; otherwise the
        // click would not start from the same state.
        processor.hardwareXY.calibrating = false;
        panel->refreshControls();
        if (row.calibrate)
            click (button ("calibrate"));
        EXPECT_EQ (processor.hardwareXY.calibrating.load(), row.calibrating) << row.situation;
        // Written after the click, so the row's range stands whatever starting the calibration did
        // to these values.
        processor.hardwareXY.observedMinimum[0] = 0.5f;
        processor.hardwareXY.observedMaximum[0] = 0.5f + row.span;
        panel->refreshControls();
        EXPECT_EQ (button ("calibrate").isEnabled(), row.calibrateEnabled) << row.situation;
        EXPECT_EQ (button ("apply").isEnabled(), row.applyEnabled) << row.situation;
        EXPECT_EQ (button ("cancel").isEnabled(), row.cancelEnabled) << row.situation;
    }

    // Apply refused (the axis moved too little): nothing was saved, nothing failed.
    processor.hardwareXY.observedMaximum[0] = 0.51f;
    panel->refreshControls();
    // With a span of 0.01 the panel keeps this button disabled. It is enabled by hand to reach the
    // refusal behind it, which must hold on its own.
    button ("apply").setEnabled (true);
    click (button ("apply"));
    // A refused apply is not a failed save, so the panel must not report one.
    EXPECT_TRUE (panel->wasSaved());
    EXPECT_TRUE (processor.hardwareXY.calibrating.load()) << "the calibration goes on";
    EXPECT_EQ (panel->getStatusText(), "Move through all corners, then apply.");

    // A span of 0.6 is plenty. Applying it ends the calibration, stores the lowest observed value
    // as the axis minimum and writes the file.
    processor.hardwareXY.observedMinimum[0] = 0.2f;
    processor.hardwareXY.observedMaximum[0] = 0.8f;
    panel->refreshControls();
    click (button ("apply"));
    EXPECT_FALSE (processor.hardwareXY.calibrating.load());
    EXPECT_NEAR (processor.hardwareXY.getMapping().x.minimum, 0.2f, 0.001f);
    EXPECT_TRUE (OrvelAudioProcessor::getMidiXYFile().existsAsFile());
}

// The common preset fills in both axes at once and enables the mapping. The range reset must put
// back only the range.
TEST_F (MidiXYPanelTest, TheCommonPresetAndResetRangeWriteWholeMappings)
{
    click (button ("common"));
    auto mapping = processor.hardwareXY.getMapping();
    EXPECT_TRUE (mapping.enabled);
    EXPECT_EQ (mapping.x.controller, 16);
    EXPECT_EQ (mapping.y.controller, 17);
    EXPECT_EQ (mapping.y.source, 1);
    EXPECT_TRUE (child<juce::Button> (*panel, "midi.xy.enabled").getToggleState());

    mapping.x.minimum = 0.3f;
    // The panel has not been refreshed since this change, so the reset has to start from the
    // processor's mapping. The minimum returns to 0 while controller 16 stays.
    processor.setHardwareXYMapping (mapping, false);
    click (button ("resetRange"));
    EXPECT_FLOAT_EQ (processor.hardwareXY.getMapping().x.minimum, 0.0f);
    EXPECT_EQ (processor.hardwareXY.getMapping().x.controller, 16);
}

//==============================================================================
TEST (PerformanceOptionsPanel, ShowsWholeStatisticsAndCallsOneCommandPerControl)
{
    OrvelAudioProcessor processor;
    OrvelPerformanceOptionsPanel panel (processor);
    panel.setBounds (0, 0, 690, 435);
    EXPECT_EQ (panel.getStatsText(), "DSP 0.0%    PEAK 0.0%    VOICES 0 / 16    LATE 0");

    // The count is larger than a 32-bit int can hold (2,147,483,647), so it would show up wrong if
    // it were narrowed on its way to the text.
    processor.performanceStats.overloadCount = (juce::int64) 3000000000LL;
    processor.performanceStats.peakLoadPercent = 87.25f;
    panel.refreshStats();
    EXPECT_TRUE (panel.getStatsText().endsWith ("LATE 3000000000")) << panel.getStatsText();
    // 87.25 lies exactly between two values of one decimal, so either rounding is accepted.
    EXPECT_TRUE (panel.getStatsText().contains ("PEAK 87.2%") || panel.getStatsText().contains ("PEAK 87.3%"));

    auto& limit = child<juce::ComboBox> (panel, "options.choice1");
    auto& polyphony = child<juce::ComboBox> (panel, "options.choice0");
    // In this box id 4 means 16 voices, id 5 means 32 and id 1 means no override, stored as -1.
    // The ids of the polyphony box are the voice counts themselves.
    limit.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (processor.polyphonyOverride.load(), 16);
    polyphony.setSelectedId (32, juce::sendNotificationSync);
    EXPECT_EQ (processor.polyphonyOverride.load(), 32) << "with an override POLYPHONY edits the global limit";
    EXPECT_EQ (limit.getSelectedId(), 5);
    limit.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.polyphonyOverride.load(), -1);
    // With the override gone, the box goes back to the polyphony that is really in effect.
    EXPECT_EQ (polyphony.getSelectedId(), processor.getEffectivePolyphony());

    // For both quality boxes the id is the stored value plus two: id 4 gives 2 here, and id 2
    // gives 0 below.
    child<juce::ComboBox> (panel, "options.choice2").setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (processor.getEngineQualityOverride(), 2);
    child<juce::ComboBox> (panel, "options.choice3").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.renderQualityOverride.load(), 0);

    auto& lockFx = child<juce::Button> (panel, "options.lockFx");
    click (lockFx);
    EXPECT_TRUE (processor.getStateFlag ("lockFx"));

    processor.performanceStats.overloadCount = 5;
    juce::TextButton* reset = nullptr;
    // The button is found by its caption, so changing that text means changing it here too.
    for (auto* c : panel.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "RESET METERS")
            reset = b;
    ASSERT_NE (reset, nullptr);
    click (*reset);
    // The click only leaves a request. No audio block is processed in this test, so the count of 5
    // is still shown.
    EXPECT_TRUE (processor.performanceStats.resetRequested.load());
    panel.refreshStats();
    EXPECT_TRUE (panel.getStatsText().endsWith ("LATE 5")) << "the audio thread clears the figures at its next block";

    // A latched note stays on without a key being held, so the panic button has to release it
    // explicitly.
    processor.keyboardLatch.setEnabled (true);
    processor.keyboardLatch.toggleNote (1, 60, 0.5f);
    click (child<juce::Button> (panel, "options.panic"));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
}

//==============================================================================
class DiagnosticsPanelTest : public ::testing::Test
{
protected:
    // Exports go to a folder of their own, apart from the one the service writes to and the panel
    // counts reports in. The service is replaced before the panel is built, so the panel never
    // sees the default one.
    void SetUp() override
    {
        folder = makeTemporaryFolder ("diagnostics-panel");
        targets = makeTemporaryFolder ("diagnostics-targets");
        processor = std::make_unique<OrvelAudioProcessor>();
        processor->diagnosticService = std::make_shared<orvel::services::diagnostics::DiagnosticService> (folder);
        ASSERT_TRUE (processor->diagnosticService->isThreadStarted());
        panel = std::make_unique<OrvelDiagnosticsPanel> (*processor);
        panel->setBounds (0, 0, 660, 450);
    }

    // The panel and then the processor are released before the folders are deleted, so neither is
    // still working with them.
    void TearDown() override
    {
        panel.reset();
        processor.reset();
        folder.deleteRecursively();
        targets.deleteRecursively();
    }

    // The export button is disabled while an export runs and enabled again when its result
    // arrives, whether that is a success or a failure. It therefore serves as the signal for the
    // end.
    bool exportFinished()
    {
        return pumpUntil ([this] { return panel->getExportButton().isEnabled(); });
    }

    juce::File folder, targets;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelDiagnosticsPanel> panel;
};

// Of the three files only the first counts: the second is empty and the third lies in a subfolder.
TEST_F (DiagnosticsPanelTest, CountsOnlyNonEmptyReportsDirectlyInTheFolder)
{
    folder.getChildFile ("20260101-000000.crash.txt").replaceWithText ("code=1");
    folder.getChildFile ("20260102-000000.crash.txt").create();
    // create() makes an empty file, and in the next line it also makes the missing parent folder
    // before text is written there.
    folder.getChildFile ("old").getChildFile ("20260103-000000.crash.txt").create();
    folder.getChildFile ("old").getChildFile ("20260103-000000.crash.txt").replaceWithText ("x");
    panel->refresh();
    EXPECT_EQ (panel->getStatusText(), "Local log: recording    Exception reports: 1");
}

TEST_F (DiagnosticsPanelTest, SavesTheZipUnderTheZipNameAndAsksBeforeReplacingAnotherFile)
{
    const auto existing = targets.getChildFile ("report.zip");
    existing.replaceWithText ("keep me");
    int asked = 0;
    bool answer = false;
    // Replaces the question to the user and replies at once. The answer is captured by reference,
    // so the test can change it between exports.
    panel->confirmReplace = [&] (const juce::File& target, const juce::String&, std::function<void (bool)> reply)
    {
        ++asked;
        EXPECT_EQ (target, existing);
        reply (answer);
    };

    // The extension is changed to .zip before the check for an existing file. "report.txt"
    // therefore meets report.zip, a name the user never typed, and has to ask. "report" further
    // down does the same.
    panel->exportTo (targets.getChildFile ("report.txt"), "en");
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (existing.loadFileAsString(), "keep me") << "declined: the existing file stays";
    EXPECT_TRUE (panel->getExportButton().isEnabled());

    answer = true;
    panel->exportTo (targets.getChildFile ("report"), "en");
    EXPECT_EQ (asked, 2);
    EXPECT_FALSE (panel->getExportButton().isEnabled()) << "disabled until the result is posted";
    EXPECT_EQ (panel->getResultText(), juce::String::fromUTF8 ("Saving\xe2\x80\xa6"));
    ASSERT_TRUE (exportFinished());
    EXPECT_EQ (panel->getResultText(), "ZIP saved. You can share it with support.");
    // Opening the file as an archive proves that the old text was replaced and not just added to.
    juce::ZipFile zip (existing);
    ASSERT_GT (zip.getNumEntries(), 0);
    EXPECT_EQ (zip.getEntry (0)->filename, "system.txt");

    // The name the user typed with .zip was confirmed by the chooser already.
    panel->exportTo (targets.getChildFile ("report.zip"), "en");
    EXPECT_EQ (asked, 2);
    ASSERT_TRUE (exportFinished());

    // A folder in the target's place cannot be written: the failed text.
    ASSERT_TRUE (targets.getChildFile ("blocked.zip").createDirectory().wasOk());
    // The file inside keeps the folder from being removed as empty to make room for the export.
    targets.getChildFile ("blocked.zip").getChildFile ("inside.txt").replaceWithText ("x");
    panel->exportTo (targets.getChildFile ("blocked.zip"), "en");
    ASSERT_TRUE (exportFinished());
    EXPECT_EQ (panel->getResultText(), "Could not save the report. Choose another folder.");
}

TEST_F (DiagnosticsPanelTest, PolishStaysForTheRunningExportAndAClosedPanelDropsItsResult)
{
    {
        // The Polish setting ends with this block, while the result is collected after it. The
        // result must still be Polish, because the export was started with "pl".
        orvel::test::ScopedInterfaceSettings polish ("pl", 0);
        panel->refresh();
        EXPECT_EQ (findById (*panel, "diagnostics.export") != nullptr, true);
        EXPECT_EQ (child<juce::Button> (*panel, "diagnostics.export").getButtonText(), "ZAPISZ RAPORT ZIP");
        EXPECT_TRUE (panel->getStatusText().startsWith ("Log lokalny: aktywny")) << panel->getStatusText();
        panel->exportTo (targets.getChildFile ("raport.zip"), "pl");
    }
    ASSERT_TRUE (exportFinished());
    EXPECT_EQ (panel->getResultText(), juce::String::fromUTF8 ("Raport ZIP zapisany. Możesz przekazać go do wsparcia."));

    panel->exportTo (targets.getChildFile ("second.zip"), "en");
    // The panel goes while its export may still be running. The processor lives on, and the file
    // has to be completed all the same.
    panel.reset();
    EXPECT_TRUE (pumpUntil ([this] { return targets.getChildFile ("second.zip").existsAsFile(); }));
    // The condition is never true, so this simply runs the message loop for 100 ms to let a late
    // result arrive. The return value does not matter.
    pumpUntil ([] { return false; }, 100); // the posted result finds no panel
}

TEST (DiagnosticsPanel, WithoutTheServiceReadsUnavailableAndFailsAtOnce)
{
    // A folder that cannot be created (a file stands in its way): the service does not run.
    const auto blocker = orvel::platform::getUserDataRoot().getNonexistentChildFile ("blocker", ".txt");
    blocker.replaceWithText ("x");
    OrvelAudioProcessor processor;
    // The blocker is a plain file, so no folder can be created below it and the service's thread
    // does not start.
    processor.diagnosticService = std::make_shared<orvel::services::diagnostics::DiagnosticService> (blocker.getChildFile ("Diagnostics"));
    ASSERT_FALSE (processor.diagnosticService->isThreadStarted());
    OrvelDiagnosticsPanel panel (processor);
    EXPECT_EQ (panel.getStatusText(), juce::String::fromUTF8 ("Local log: unavailable — check folder permissions    Exception reports: 0"));
    const auto target = orvel::platform::getUserDataRoot().getChildFile ("never.zip");
    panel.exportTo (target, "en");
    // Checked without running the message loop: with no service the failure must be reported
    // within the call itself.
    EXPECT_EQ (panel.getResultText(), "Could not save the report. Choose another folder.");
    EXPECT_TRUE (panel.getExportButton().isEnabled());
    EXPECT_FALSE (target.exists());

    const auto report = panel.buildReportText();
    // The version is written out here, so it has to change together with the program's version.
    EXPECT_TRUE (report.startsWith ("Orvel support report\nversion=1.0.19\nos="));
    EXPECT_TRUE (report.contains ("\npolyphony=16\n"));
    EXPECT_TRUE (report.endsWith ("Export initiated by user.\n"));
    blocker.deleteFile();
}

//==============================================================================
class UpdatesPanelTest : public ::testing::Test
{
protected:
    // The service gets a temporary folder and a function that hands out no stream, so no test
    // reaches the network.
    void SetUp() override
    {
        folder = makeTemporaryFolder ("updates-panel");
        service = std::make_unique<UpdateService> (
            orvel::services::distribution::UpdateConfiguration { "1.0.19", "orvel-test-key", juce::String::repeatedString ("ab", 64),
                                                                  "stable", folder },
            [] (const juce::String&) { return std::shared_ptr<juce::WebInputStream>(); });
        panel = std::make_unique<OrvelUpdatesPanel> (*service);
        panel->setBounds (0, 0, 650, 592);
    }

    // The panel refers to the service and goes first. The reveal hook is global and may still
    // capture a local variable of the finished test, so it is cleared here.
    void TearDown() override
    {
        panel.reset();
        service.reset();
        orvel::platform::setFileRevealHook ({});
        folder.deleteRecursively();
    }

    // Stands in for the service's own jobs: the fields are changed under the lock those jobs use.
    // The lock is released before the panel refreshes, so a test can check the controls straight
    // away.
    void setState (const std::function<void (UpdateService&)>& change)
    {
        {
            const juce::ScopedLock scope (service->jobLock);
            change (*service);
        }
        panel->refresh();
    }

    // Describes a release that can never be fetched, since the .invalid domain is reserved and
    // does not resolve.
    static orvel::services::distribution::UpdateInfo release (const juce::String& version, const juce::String& notes = "Notes")
    {
        return { version, "stable", "https://example.invalid/i", juce::String::repeatedString ("0", 64), notes, 100 };
    }

    juce::Button& button (const juce::String& id) { return child<juce::Button> (*panel, id); }
    // The label is recognised by its top edge at y = 90 in the layout set up above. Moving it in
    // the panel means changing the number here, or the search throws.
    juce::Label& statusLabel()
    {
        for (auto* c : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getBounds().getY() == 90)
                return *label;
        throw std::runtime_error ("no status label");
    }

    juce::File folder;
    std::unique_ptr<UpdateService> service;
    std::unique_ptr<OrvelUpdatesPanel> panel;
};

TEST_F (UpdatesPanelTest, VisibilityAndEnablingFollowTheServiceState)
{
    // A check that is still running could overwrite the fields set below.
    ASSERT_TRUE (waitForIdle (*service));
    // Two columns take 578 of the 650 pixels, which leaves 72 for the margins and the gap.
    EXPECT_EQ (button ("updates.later").getWidth(), 289) << "650 wide: two columns of 289";

    // The progress is cut and not rounded: 0.427 is shown as 42 %.
    setState ([] (UpdateService& s) { s.availableUpdate = release ("1.1.0"); s.downloading = true; s.downloadProgress = 0.427f; s.statusText = "Downloading installer. You can continue using Orvel."; });
    EXPECT_EQ (statusLabel().getText(), "Downloading installer. You can continue using Orvel.  42%");
    EXPECT_FALSE (button ("updates.check").isEnabled());
    EXPECT_FALSE (button ("updates.download").isEnabled());
    EXPECT_TRUE (button ("updates.download").isVisible());
    EXPECT_FALSE (button ("updates.run").isVisible());

    const auto installer = folder.getChildFile ("Downloads").getChildFile ("Orvel-1.1.0.run");
    installer.create();
    setState ([&] (UpdateService& s) { s.downloading = false; s.savedInstaller = installer; });
    EXPECT_FALSE (button ("updates.download").isVisible());
    EXPECT_TRUE (button ("updates.run").isVisible() && button ("updates.run").isEnabled());
    EXPECT_TRUE (button ("updates.folder").isVisible());

    juce::File revealed;
    // The hook takes the place of the file manager and notes which file it was asked to show.
    orvel::platform::setFileRevealHook ([&] (const juce::File& f) { revealed = f; return true; });
    click (button ("updates.folder"));
    EXPECT_EQ (revealed, installer) << "shown, never run";

    // Notes are plain text, replaced only when they change.
    const auto notes = juce::String::repeatedString ("x", 8000) + "\n\x01\t" + juce::String::fromUTF8 ("ملاحظات الإصدار");
    // Long text, a control character, a tab and right-to-left script must all come back unchanged.
    setState ([&] (UpdateService& s) { s.availableUpdate = release ("1.1.0", notes); });
    auto& editor = child<juce::TextEditor> (*panel, "updates.notes");
    EXPECT_EQ (editor.getText(), notes);
    // The caret serves as a probe: setting the text again would move it away from 100, and a
    // reader would lose the place.
    editor.setCaretPosition (100);
    panel->refresh();
    EXPECT_EQ (editor.getCaretPosition(), 100) << "the same notes are not set again";
}

// The service writes its status in English and the panel translates it when showing it. Versions
// and addresses inside a message must be carried over into the translated sentence.
TEST_F (UpdatesPanelTest, TheServiceStatusIsShownInTheInterfaceLanguage)
{
    ASSERT_TRUE (waitForIdle (*service));
    orvel::test::ScopedInterfaceSettings german ("de", 0);
    struct Case
    {
        const char* status;
        const char* shown;
    };
    const Case cases[] {
        { "Could not reach the update server. Your installed version is unchanged. Try again later.",
          "Der Update-Server war nicht erreichbar. Deine installierte Version bleibt unverändert. Versuche es später erneut." },
        { "You are up to date (1.0.19).", "Du bist auf dem neuesten Stand (1.0.19)." },
        { "Updates are not configured in this build. Visit https://example.invalid for releases.",
          "Updates sind in diesem Build nicht eingerichtet. Neue Versionen findest du auf https://example.invalid." },
        { "Checking for updates...", "Suche nach Updates..." },
    };
    for (const auto& c : cases)
    {
        setState ([&c] (UpdateService& s) { s.statusText = c.status; });
        EXPECT_EQ (statusLabel().getText(), juce::String::fromUTF8 (c.shown)) << c.status;
    }
}

TEST_F (UpdatesPanelTest, AnUnconfiguredBuildCannotCheck)
{
    // The panel goes before the service it refers to, and both are then built again with the other
    // configuration.
    panel.reset();
    service.reset();
    service = std::make_unique<UpdateService> (
        orvel::services::distribution::UpdateConfiguration { "1.0.19", "", "", "stable", folder },
        [] (const juce::String&) { return std::shared_ptr<juce::WebInputStream>(); });
    panel = std::make_unique<OrvelUpdatesPanel> (*service);
    EXPECT_FALSE (button ("updates.check").isEnabled());
    auto& automatic = button ("updates.automatic");
    EXPECT_FALSE (automatic.isEnabled());

    // The stored choice is to check, yet nothing ever will: unticked, with the
    // reason, and the choice kept for a build that can check.
    setState ([] (UpdateService& s) { s.automaticChecks = true; });
    EXPECT_FALSE (automatic.getToggleState());
    EXPECT_EQ (automatic.getTooltip(), "This build has no update configuration, so Orvel never checks for updates.");
    // Only the display is unticked; the service's own setting is still on.
    EXPECT_TRUE (orvel::ui::readUpdateStatus (*service).automaticChecks);
}

TEST_F (UpdatesPanelTest, ChoicesThatCouldNotBeSavedKeepThePanelAndTheNoticeOpen)
{
    ASSERT_TRUE (waitForIdle (*service));
    setState ([] (UpdateService& s) { s.availableUpdate = release ("1.1.0"); });
    OrvelUpdateNotice notice (*service, {});

    {
        // Another process holds the settings.
        orvel::platform::NamedLock other (orvel::services::distribution::makeUpdateLockName (folder));
        // Taken without waiting. The name is derived from the service's folder, so holding this
        // lock makes the service's attempts to save fail.
        ASSERT_TRUE (other.enter (0));
        for (const auto* id : { "updates.later", "updates.skip" })
        {
            // Shown again for each button, so that staying visible is tested from the same start.
            panel->setVisible (true);
            click (button (id));
            EXPECT_TRUE (panel->isVisible()) << id;
            EXPECT_TRUE (statusLabel().getText().contains ("Could not save the preference.")) << id;
        }
        notice.setVisible (true);
        click (child<juce::Button> (notice, "updates.notice.later"));
        EXPECT_TRUE (notice.isVisible());
        EXPECT_EQ (notice.messageLabel.getText(), "Could not save the preference.");
        other.exit();
    }

    // Taken before the click, so the earliest allowed reminder time is a lower bound however long
    // the click takes.
    const auto before = juce::Time::currentTimeMillis();
    click (child<juce::Button> (notice, "updates.notice.later"));
    EXPECT_FALSE (notice.isVisible());
    {
        // Limited to this block, so the lock is free again before SKIP is clicked.
        const juce::ScopedLock scope (service->jobLock);
        EXPECT_GE (service->remindUntil, before + UpdateService::remindLaterMs);
        EXPECT_EQ (service->reminderVersion, "1.1.0");
        EXPECT_TRUE (service->noticeVersion.isEmpty());
    }

    click (button ("updates.skip"));
    EXPECT_FALSE (panel->isVisible());
    EXPECT_FALSE (statusLabel().getText().contains ("Could not save"));
    // Held until the test ends. isReminderDue() may take it again, because a JUCE critical section
    // can be entered repeatedly by the same thread.
    const juce::ScopedLock scope (service->jobLock);
    EXPECT_EQ (service->skippedVersion, "1.1.0");
    EXPECT_FALSE (service->isReminderDue());
}
