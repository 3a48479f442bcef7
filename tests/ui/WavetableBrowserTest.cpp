// The WAVETABLE page on a real processor with a library of generated WAVs in
// the redirected data root: filters, selection, audition, loading, import,
// regions and deletion, driven through the page's own controls.
#include "EditorTestSupport.h"

#include "tests/content/WavetableTestSupport.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>

using orvel::test::DrawnTexts;

using orvel::test::findById;

namespace
{
// Holds one processor and one page over a user folder with three WAVs. Slow work runs on the
// page's worker, and its results wait in environment.posted until settle or runPosted applies
// them. A test can therefore look at the page before a result arrives, after it was built, or
// after it was applied.
class WavetableBrowserTest : public orvel::test::WavetableLibraryFixture
{
protected:
    void SetUp() override
    {
        WavetableLibraryFixture::SetUp();
        // The files are written before the processor and the page exist, and the tests expect them
        // listed without a rescan.
        ASSERT_TRUE (orvel::test::writeTable (userFolder.getChildFile ("Bright Saw.wav"), 4));
        ASSERT_TRUE (orvel::test::writeTable (userFolder.getChildFile ("odd *[( table.wav"), 2));
        // 49 cycles of 2048 samples are 100,352 samples, or 2.091 s at 48 kHz. The region tests
        // rely on this length.
        ASSERT_TRUE (orvel::test::writeWav (userFolder.getChildFile ("Long Take.wav"), { orvel::test::cycles (49, 2048) }));
        processor = std::make_unique<OrvelAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        // Audition is on before the page makes its first selection, so a test that listens for
        // silence plays that sound out first.
        processor->setWavetableAuditionEnabled (true);
        browser = std::make_unique<OrvelWavetableBrowser> (*processor);
        browser->setSize (1600, 915);
        settle();
    }

    // Lets the page's worker finish and applies its results, as the message loop would.
    void settle()
    {
        // A result that is applied can start new work, so waiting and applying repeat until the
        // idle worker has posted nothing. The limit of 20 rounds ends a chain that keeps feeding
        // itself.
        for (int i = 0; i < 20; ++i)
        {
            // The wait comes before the look at the queue; the other way round, a result still
            // being built would be missed.
            ASSERT_TRUE (browser->waitForWorker (60000));
            if (environment.posted.empty())
                return;
            environment.runPosted();
        }
    }

    void TearDown() override
    {
        // The page goes first because it was built on the processor; its destructor joins the
        // worker, so no job is left using the library.
        browser.reset();
        processor.reset();
        WavetableLibraryFixture::TearDown();
    }

    template <typename T>
    T& child (const juce::String& id)
    {
        // The id must exist on the page and have type T. ASSERT needs a function without a result,
        // so a miss is recorded with EXPECT and the id is printed.
        auto* found = dynamic_cast<T*> (findById (*browser, id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    juce::TextEditor& search() { return child<juce::TextEditor> ("wavetable.search"); }
    // The editor posts its change message; the page's handler runs as the message loop would run it.
    void typeSearch (const juce::String& text)
    {
        // The argument false keeps the editor from posting its own change message, so the handler
        // runs once, in the next line, without a message loop.
        search().setText (text, false);
        search().onTextChange();
        settle();
    }
    juce::ComboBox& source() { return child<juce::ComboBox> ("wavetable.source"); }
    juce::ListBox& list() { return child<juce::ListBox> ("wavetable.list"); }
    juce::Button& button (const juce::String& id) { return child<juce::Button> (id); }

    // The page's rows are ids; the names come from the library in row order. An id without a
    // library entry is left out.
    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (const auto& id : browser->getRows())
            if (const auto entry = processor->wavetableLibrary.findEntry (id))
                names.add (entry->name);
        return names;
    }

    // The id of a user table is the prefix and the file name with its extension, as in
    // "user:Bright Saw.wav".
    juce::String userId (const juce::String& fileName) const { return "user:" + fileName; }

    // With the worker held, pass andSettle false: nothing can finish.
    void selectRowOf (const juce::String& id, bool andSettle = true)
    {
        const auto& rows = browser->getRows();
        // Row n of the list shows entry n of getRows, so the distance from the beginning is the
        // row to select.
        const auto found = std::find (rows.begin(), rows.end(), id);
        ASSERT_NE (found, rows.end()) << id;
        list().selectRow ((int) (found - rows.begin()));
        if (andSettle)
            settle();
    }

    // A real double click on a listed row: press, release, then the double click.
    void doubleClickRowOf (const juce::String& id)
    {
        const auto& rows = browser->getRows();
        // An id that is not listed gives rows.size(), which the next check rejects.
        const auto row = (int) (std::find (rows.begin(), rows.end(), id) - rows.begin());
        ASSERT_LT (row, (int) rows.size()) << id;
        // A row outside the visible part has no component to click, so the list is scrolled before
        // the position is asked for.
        list().scrollToEnsureRowIsOnscreen (row);
        const auto centre = list().getRowPosition (row, true).getCentre();
        auto* rowComponent = list().getComponentAt (centre);
        ASSERT_NE (rowComponent, nullptr);
        // The centre is in the list's coordinates, while the events need the row's own.
        const auto at = rowComponent->getLocalPoint (&list(), centre).toFloat();
        rowComponent->mouseDown (orvel::test::mouseEventAt (*rowComponent, at));
        // Empty modifiers, because the button is up again at this point.
        rowComponent->mouseUp (orvel::test::mouseEventAt (*rowComponent, at, {}));
        rowComponent->mouseDoubleClick (orvel::test::mouseEventAt (*rowComponent, at));
    }

    // Peak of the processor's output over some blocks: the audition is the only sound.
    float renderPeak (int blocks = 8)
    {
        // Eight blocks of 512 samples are 4096 samples, about 85 ms at 48 kHz.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            // Cleared for each block, so what is measured was written by this block and not left
            // over from the one before.
            buffer.clear();
            processor->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 512));
        }
        return peak;
    }

    // Plays out whatever is auditioned (1.8 s).
    void drainAudition() { renderPeak (200); }

    // Declared before the processor and the page, so it is built first and outlives both.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelWavetableBrowser> browser;
};

TEST_F (WavetableBrowserTest, SourceFilterAndSearch)
{
    struct Case
    {
        int source;
        juce::String searchText;
        juce::StringArray expected; // in library order; empty: nothing listed
        bool clearEnabled;
    };
    // The expected lists come from the library itself, so a further factory table does not break
    // the test; only "Factory Core" must be there.
    const auto& entries = processor->wavetableLibrary.getEntries();
    juce::StringArray all, factory;
    for (const auto& e : entries)
    {
        all.add (e.name);
        if (e.kind == OrvelWavetableLibrary::factoryKind)
            factory.add (e.name);
    }
    ASSERT_TRUE (factory.contains ("Factory Core"));
    // Source 1 is everything, 2 the factory tables and 3 the user's. Case does not matter in the
    // search: "  CORE " finds Factory Core. RESET FILTERS is enabled when the source is not 1 or
    // the search field is not empty.
    const Case cases[] {
        { 1, "", all, false },
        { 2, "", factory, true },
        { 3, "", { "Bright Saw", "Long Take", "odd *[( table" }, true },
        { 1, "   ", all, true }, // trimmed for the search, untrimmed for RESET FILTERS
        { 1, "  CORE ", { "Factory Core" }, true },
        { 1, "factory:", {}, true }, // ids are not searched
        { 1, "*[(", { "odd *[( table" }, true }, // matched literally
        { 3, "saw", { "Bright Saw" }, true },
        { 1, juce::String::repeatedString ("a", 10000), {}, true },
    };
    for (const auto& c : cases)
    {
        // Sent synchronously, so the page has filtered by source before the text is typed.
        source().setSelectedId (c.source, juce::sendNotificationSync);
        typeSearch (c.searchText);
        EXPECT_EQ (listedNames(), c.expected) << c.source << " '" << c.searchText.substring (0, 20) << "'";
        EXPECT_EQ (button ("wavetable.clear").isEnabled(), c.clearEnabled) << c.searchText.substring (0, 20);
        if (c.expected.isEmpty())
        {
            // With no row there is no selection, and the buttons that act on one are disabled.
            EXPECT_EQ (browser->getSelectedId(), "");
            EXPECT_EQ (browser->getStatusText(), "No wavetables match the current filters. Use RESET FILTERS to show all sources.");
            EXPECT_FALSE (button ("wavetable.load").isEnabled());
            EXPECT_FALSE (button ("wavetable.delete").isEnabled());
        }
        else
        {
            // When the filter removes the selected table, the page selects another one, so a list
            // with rows has a selection.
            EXPECT_TRUE (browser->getSelectedId().isNotEmpty());
        }
    }
    // One click resets both filters, although the last case had set only the search text.
    orvel::test::click (button ("wavetable.clear"));
    EXPECT_EQ (listedNames(), all);
    EXPECT_EQ (search().getText(), "");
    EXPECT_EQ (source().getSelectedId(), 1);
}

TEST_F (WavetableBrowserTest, StartsOnTheLoadedTableAndFallsBackToTheFirstRow)
{
    // The page opens on the table of OSC A, which is oscillator 0.
    EXPECT_EQ (browser->getSelectedId(), processor->getOscillatorWavetableId (0));
    EXPECT_EQ (browser->getStatusText(), "Preview ready: 4 frames.") << "Factory Core has four frames";

    selectRowOf (userId ("Long Take.wav"));
    source().setSelectedId (2, juce::sendNotificationSync); // the user table is filtered out
    settle();
    EXPECT_EQ (browser->getSelectedId(), browser->getRows().front());

    struct Case
    {
        int given;
        int target;
    };
    // Targets are limited to 0 to 3: 7 becomes 3, -2 becomes 0, and 2 stays.
    for (const auto& c : { Case { 7, 3 }, Case { -2, 0 }, Case { 2, 2 } })
    {
        browser->setTargetOscillator (c.given);
        EXPECT_EQ (browser->getTargetOscillator(), c.target) << c.given;
        // A combo box uses id 0 for no selection, so its ids are one above the oscillator index:
        // target 3 is id 4.
        EXPECT_EQ (child<juce::ComboBox> ("wavetable.target").getSelectedId(), c.target + 1);
    }
}

TEST_F (WavetableBrowserTest, AuditionsOnlyAChangedSelectionWhileShowingAndStopsWhenHidden)
{
    // The page has already auditioned its first selection; played out here, it cannot be taken for
    // the sound of the next one.
    drainAudition();
    selectRowOf (userId ("Bright Saw.wav"));
    EXPECT_GT (renderPeak(), 0.01f) << "a new selection is heard";
    EXPECT_TRUE (button ("wavetable.audition.replay").isEnabled());
    drainAudition();

    selectRowOf (userId ("Bright Saw.wav"));
    // Zero can be compared exactly: the buffer is cleared before each block and nothing else
    // plays.
    EXPECT_EQ (renderPeak(), 0.0f) << "the same id again plays nothing";

    selectRowOf (userId ("Long Take.wav"));
    // Two blocks are about 21 ms, so the audition is still sounding when the page is hidden.
    EXPECT_GT (renderPeak (2), 0.01f);
    environment.showing = false;
    // The flag above replaces real visibility, so the page has to be told of the change by hand.
    browser->visibilityChanged();
    // The fade-out has to fit into these 1024 samples, since silence is demanded right after them.
    renderPeak (2); // the fade-out
    EXPECT_EQ (renderPeak(), 0.0f) << "hiding the page stops the audition";

    selectRowOf (userId ("Bright Saw.wav"));
    EXPECT_EQ (renderPeak(), 0.0f) << "no audition while the page is hidden";

    environment.showing = true;
    auto& autoButton = button ("wavetable.audition.auto");
    orvel::test::click (autoButton);
    EXPECT_FALSE (processor->isWavetableAuditionEnabled());
    EXPECT_FALSE (button ("wavetable.audition.replay").isEnabled()) << "replay needs audition on";
    orvel::test::click (autoButton);
    // Bright Saw was selected while the page was hidden and has not been heard so far; what sounds
    // now can come only from switching audition on.
    EXPECT_GT (renderPeak(), 0.01f) << "switching audition on while showing plays the selection at once";
}

TEST_F (WavetableBrowserTest, LoadToOscWritesWithoutUndoAndReports)
{
    browser->setTargetOscillator (1);
    selectRowOf (userId ("Bright Saw.wav"));
    // Emptied beforehand, so canUndo below speaks about the load alone.
    processor->undoManager.clearUndoHistory();
    orvel::test::click (button ("wavetable.load"));
    EXPECT_EQ (processor->getOscillatorWavetableId (1), userId ("Bright Saw.wav"));
    EXPECT_EQ (browser->getStatusText(), "Loaded Bright Saw into OSC B.");
    EXPECT_FALSE (processor->undoManager.canUndo());
}

TEST_F (WavetableBrowserTest, RegionNeedsThirtyTwoSamplesWithStartBeforeEnd)
{
    selectRowOf (userId ("Long Take.wav")); // 100,352 samples
    auto& start = child<juce::Slider> ("wavetable.region.start");
    auto& end = child<juce::Slider> ("wavetable.region.end");
    auto& create = button ("wavetable.region.create");
    EXPECT_TRUE (start.isEnabled());
    // START and END are percentages of the recording. A difference of 0.03 gives 30.1 samples and
    // is refused; 0.04 gives 40.1 and is accepted. START at 60 with END at 40 is a negative
    // length.
    struct Case
    {
        double start, end;
        bool enabled;
    };
    // 100352 x 0.0319 % = 32.01 samples, 0.0318 % = 31.9.
    for (const auto& c : { Case { 40.0, 40.01, false }, Case { 40.0, 40.03, false }, Case { 40.0, 40.04, true },
                           Case { 60.0, 40.0, false }, Case { 0.0, 100.0, true } })
    {
        // Both sliders are set before the button is looked at, so the pair that exists between the
        // two calls does not count.
        start.setValue (c.start, juce::sendNotificationSync);
        end.setValue (c.end, juce::sendNotificationSync);
        EXPECT_EQ (create.isEnabled(), c.enabled) << c.start << ".." << c.end;
        EXPECT_EQ (create.getTooltip(), c.enabled ? "Save the selected time range as a new library WAV. The original and "
                                                    "currently loaded sound stay unchanged."
                                                  : "Select at least 32 samples, with START before END.");
    }

    // Half of the recording, 50,176 samples. START also leaves 0, which makes its later return to
    // 0 visible.
    start.setValue (25.0, juce::sendNotificationSync);
    end.setValue (75.0, juce::sendNotificationSync);
    // A search text is set so that clearing it can be seen: the page opens its filters to let the
    // new region be listed.
    typeSearch ("LONG");
    const auto before = processor->getOscillatorWavetableId (0);
    browser->createRegionFromSelection();
    settle();
    // Only the beginning is compared; the test leaves open what follows "Region" in the name.
    EXPECT_TRUE (browser->getSelectedId().startsWith ("user:Long Take - Region")) << browser->getSelectedId() << " / " << browser->getStatusText();
    EXPECT_TRUE (browser->getStatusText().startsWith ("Created Long Take - Region")) << browser->getStatusText();
    EXPECT_EQ (source().getSelectedId(), 3);
    EXPECT_EQ (search().getText(), "");
    EXPECT_EQ (processor->getOscillatorWavetableId (0), before) << "a region is not loaded";
    EXPECT_EQ (start.getValue(), 0.0) << "a new overview starts as the whole recording";

    // A factory table has no source: everything region-related is disabled.
    source().setSelectedId (1, juce::sendNotificationSync);
    // Creating the region left the filter on user tables, so the full list had to return before
    // this id has a row.
    selectRowOf (OrvelWavetableLibrary::factoryCoreId);
    EXPECT_FALSE (start.isEnabled());
    EXPECT_FALSE (create.isEnabled());
    // The tooltip is the general one, not the hint about 32 samples: the button is disabled for
    // want of a source, not because of the range.
    EXPECT_EQ (create.getTooltip(), "Save the selected time range as a new library WAV. The original and currently loaded sound stay unchanged.");
}

TEST_F (WavetableBrowserTest, DeleteFallsBackEveryUserToFactoryCoreInOneStatusLine)
{
    const auto id = userId ("Bright Saw.wav");
    juce::String error;
    // Two oscillators use the table, 0 and 2, which the message below lists as OSC A and OSC C.
    ASSERT_TRUE (processor->setOscillatorWavetable (0, id, error, false)) << error;
    ASSERT_TRUE (processor->setOscillatorWavetable (2, id, error, false)) << error;
    selectRowOf (id);
    EXPECT_TRUE (button ("wavetable.delete").isEnabled());
    const auto message = browser->buildDeleteMessage (id);
    EXPECT_TRUE (message.startsWith ("Permanently delete \"Bright Saw\" and its library WAV file?")) << message;
    EXPECT_TRUE (message.contains ("Currently: OSC A, OSC C.\n\n")) << message;
    // A table that no oscillator uses is reported as NONE rather than with an empty list.
    EXPECT_TRUE (browser->buildDeleteMessage (userId ("Long Take.wav")).contains ("Currently: NONE."));

    // Called directly with the id and name, so the test needs no dialog. The name is passed along
    // because the status still needs it when the entry is gone.
    browser->deleteConfirmed (id, "Bright Saw");
    EXPECT_EQ (processor->getOscillatorWavetableId (0), OrvelWavetableLibrary::factoryCoreId);
    EXPECT_EQ (processor->getOscillatorWavetableId (2), OrvelWavetableLibrary::factoryCoreId);
    EXPECT_EQ (browser->getStatusText(), "Deleted User wavetable: Bright Saw.");
    EXPECT_FALSE (userFolder.getChildFile ("Bright Saw.wav").exists());
    EXPECT_FALSE (listedNames().contains ("Bright Saw"));

    // Answered after the entry went away.
    browser->deleteConfirmed (id, "Bright Saw");
    // The second call finds no entry and says so, instead of reporting another deletion.
    EXPECT_EQ (browser->getStatusText(), "The selected User wavetable is no longer available.");

    // A factory entry is never deleted.
    selectRowOf (OrvelWavetableLibrary::factoryCoreId);
    // The button's state is tested here, as it is what the page offers for a factory table.
    EXPECT_FALSE (button ("wavetable.delete").isEnabled());
}

TEST_F (WavetableBrowserTest, ImportLoadsIntoTheTargetAndBadFilesChangeNothing)
{
    // Index 3 is OSC D.
    browser->setTargetOscillator (3);
    const auto good = scratch.getChildFile ("Glass.wav");
    ASSERT_TRUE (orvel::test::writeTable (good, 3));
    source().setSelectedId (2, juce::sendNotificationSync); // the import stays hidden by the filter
    settle();
    browser->importFromFile (good);
    settle();
    // The import is loaded although the factory filter keeps it out of the list, so loading does
    // not depend on a visible row.
    EXPECT_EQ (processor->getOscillatorWavetableId (3), userId ("Glass.wav"));
    EXPECT_TRUE (browser->getStatusText().startsWith ("Imported Glass")) << browser->getStatusText();
    EXPECT_FALSE (listedNames().contains ("Glass"));

    // All sources are shown again before the rows are noted; otherwise a bad file that was added
    // would stay hidden and the comparison would prove nothing.
    source().setSelectedId (1, juce::sendNotificationSync);
    const auto rowsBefore = browser->getRows();
    const auto soundBefore = processor->getOscillatorWavetableId (3);

    const auto truncated = scratch.getChildFile ("Truncated.wav");
    ASSERT_TRUE (orvel::test::writeTable (truncated, 2));
    {
        // The file is read into memory before it is replaced. Its first 30 bytes are fewer than
        // the 44 of a usual minimal WAV header, so no audio is left.
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), 30);
    }
    const auto empty = scratch.getChildFile ("Empty.wav");
    empty.create();
    const auto text = scratch.getChildFile ("Notes.wav");
    text.replaceWithText ("not audio at all");
    const auto silent = scratch.getChildFile ("NoSamples.wav");
    // A readable WAV without a single sample: the format is right, yet there is nothing to build a
    // table from.
    ASSERT_TRUE (orvel::test::writeWav (silent, { {} }));

    // The last file was not created at all. After each attempt the rows and the sound must equal
    // those noted before the loop, so the bad files cannot add up unnoticed.
    for (const auto& bad : { truncated, empty, text, silent, scratch.getChildFile ("Missing.wav") })
    {
        browser->importFromFile (bad);
        settle();
        // A failure needs a message of its own; the next check alone would accept an empty status.
        EXPECT_TRUE (browser->getStatusText().isNotEmpty()) << bad.getFileName();
        EXPECT_FALSE (browser->getStatusText().startsWith ("Imported")) << bad.getFileName() << ": " << browser->getStatusText();
        EXPECT_EQ (browser->getRows(), rowsBefore) << bad.getFileName();
        EXPECT_EQ (processor->getOscillatorWavetableId (3), soundBefore) << bad.getFileName();
    }
}

TEST_F (WavetableBrowserTest, ATableRemovedOutsideTheProgramReportsTheLibraryError)
{
    const auto id = userId ("Bright Saw.wav");
    selectRowOf (userId ("Long Take.wav"));
    userFolder.getChildFile ("Bright Saw.wav").deleteFile();
    // There was no rescan, so the row is still listed and the loss comes to light when the table
    // is to be built.
    selectRowOf (id);
    EXPECT_FALSE (button ("wavetable.load").isEnabled());
    EXPECT_TRUE (browser->getStatusText().isNotEmpty());
    EXPECT_FALSE (browser->getStatusText().startsWith ("Preview ready")) << browser->getStatusText();
    const auto before = processor->getOscillatorWavetableId (0);
    // The click is sent although the button is disabled; the oscillator must keep its table either
    // way.
    orvel::test::click (button ("wavetable.load"));
    EXPECT_EQ (processor->getOscillatorWavetableId (0), before);
}

// Slow library work runs on the page's worker: the editor's thread gets the
// result later, and a result for a selection or page that changed is dropped.
TEST_F (WavetableBrowserTest, BuildsUncachedTablesOnItsWorkerAndDropsStaleResults)
{
    // The first selection's audition is played out, so that the silence checked below means that
    // the new table has not been built.
    drainAudition();
    const auto& rows = browser->getRows();
    // Searches the rows at each call; an id that is not listed gives rows.size().
    const auto rowOf = [&rows] (const juce::String& id) { return (int) (std::find (rows.begin(), rows.end(), id) - rows.begin()); };

    // Selected but not built yet: a status while working, nothing to load or hear.
    list().selectRow (rowOf (userId ("Bright Saw.wav")));
    // The rows are selected here without settle, unlike in selectRowOf, because the state before
    // the worker's result is what is tested.
    EXPECT_EQ (browser->getStatusText(), "Loading Bright Saw...");
    EXPECT_FALSE (button ("wavetable.load").isEnabled());
    EXPECT_EQ (renderPeak (2), 0.0f);
    settle();
    EXPECT_EQ (browser->getStatusText(), "Preview ready: 4 frames.");
    EXPECT_TRUE (button ("wavetable.load").isEnabled());
    EXPECT_GT (renderPeak (2), 0.01f) << "the audition follows the bank";
    drainAudition();
    orvel::test::click (button ("wavetable.load")); // OSC A holds it from now on

    // Passed over before its bank arrived: Long Take's result changes nothing.
    list().selectRow (rowOf (userId ("Long Take.wav")));
    list().selectRow (rowOf (userId ("Bright Saw.wav"))); // built and held: at once
    EXPECT_EQ (browser->getStatusText(), "Preview ready: 4 frames.");
    // Bright Saw's audition ends before Long Take's result is applied, so a sound after settle
    // could come only from the table that was passed over.
    drainAudition();
    settle();
    EXPECT_EQ (browser->getSelectedId(), userId ("Bright Saw.wav"));
    EXPECT_EQ (browser->getStatusText(), "Preview ready: 4 frames.");
    EXPECT_EQ (renderPeak(), 0.0f) << "the skipped table is not heard";

    // A rescan lists what appeared only when the worker has read the folder.
    ASSERT_TRUE (orvel::test::writeTable (userFolder.getChildFile ("Late.wav"), 2));
    browser->rescan();
    EXPECT_EQ (browser->getStatusText(), "Scanning the wavetable library...");
    // The old rows stay in place while the folder is read; the new list replaces them when the
    // result is applied.
    EXPECT_FALSE (listedNames().contains ("Late"));
    settle();
    EXPECT_TRUE (listedNames().contains ("Late"));

    // The page goes while its worker builds: the result is dropped unapplied.
    list().selectRow (rowOf (userId ("Late.wav")));
    // Destroying the page joins its worker, but what the worker posted stays in the environment's
    // queue.
    browser.reset();
    // The posted results now run without a page, so they have to notice that it is gone instead of
    // using it.
    EXPECT_NO_FATAL_FAILURE (environment.runPosted());
}

// A double click before the table was built: the worker builds it and the
// load follows, unless the user picked something else meanwhile.
TEST_F (WavetableBrowserTest, DoubleClickLoadsThroughTheWorker)
{
    const auto id = userId ("Bright Saw.wav");
    const auto before = processor->getOscillatorWavetableId (0);
    auto& library = processor->wavetableLibrary;
    // The precondition of the test: with a bank already built, a double click would load at once
    // and not pass through the worker.
    ASSERT_EQ (library.findLoadedBank (id), nullptr);

    // Holding the worker stretches the time between the double click and the bank, so the checks
    // below do not depend on its speed.
    browser->holdWorker (true);
    doubleClickRowOf (id);
    EXPECT_EQ (library.findLoadedBank (id), nullptr) << "built on the editor's thread";
    EXPECT_EQ (processor->getOscillatorWavetableId (0), before);
    EXPECT_EQ (browser->getStatusText(), "Loading Bright Saw...");

    // Moved on before the bank came: the late load is dropped.
    selectRowOf (userId ("Long Take.wav"), false);
    // The held work is now done, but the selection is Long Take, so the load asked for by the
    // double click no longer applies.
    browser->holdWorker (false);
    settle();
    EXPECT_EQ (processor->getOscillatorWavetableId (0), before);
    EXPECT_EQ (browser->getSelectedId(), userId ("Long Take.wav"));
    EXPECT_TRUE (browser->getStatusText().startsWith ("Preview ready")) << browser->getStatusText();

    processor->undoManager.clearUndoHistory();
    doubleClickRowOf (id);
    settle();
    EXPECT_EQ (processor->getOscillatorWavetableId (0), id);
    EXPECT_EQ (browser->getStatusText(), "Loaded Bright Saw into OSC A.");
    // Loading through the worker leaves no undo step either, just as with the load button.
    EXPECT_FALSE (processor->undoManager.canUndo());

    // A table that vanished from disk before its bank was built: the library's reason.
    userFolder.getChildFile ("odd *[( table.wav").deleteFile();
    // This table was not selected earlier in the test, so the page has to read the file, which no
    // longer exists.
    doubleClickRowOf (userId ("odd *[( table.wav"));
    settle();
    // OSC A keeps Bright Saw from the load before.
    EXPECT_EQ (processor->getOscillatorWavetableId (0), id);
    EXPECT_FALSE (browser->getStatusText().startsWith ("Loaded")) << browser->getStatusText();
    EXPECT_TRUE (browser->getStatusText().isNotEmpty());
}

// The preview's bank is built but its result not yet applied when the double
// click comes: the load happens at once and the late preview keeps its status.
TEST_F (WavetableBrowserTest, ADoubleClickBeforeThePreviewArrivesKeepsTheLoadStatus)
{
    const auto id = userId ("Bright Saw.wav");
    selectRowOf (id, false);
    // Waits without applying anything: the bank exists, while the page does not know of it yet.
    ASSERT_TRUE (browser->waitForWorker (60000));
    ASSERT_FALSE (environment.posted.empty()) << "the preview's result waits for the message loop";
    doubleClickRowOf (id);
    // Checked before settle, so the load did not go through the queue.
    EXPECT_EQ (processor->getOscillatorWavetableId (0), id);
    settle();
    EXPECT_EQ (processor->getOscillatorWavetableId (0), id);
    // The waiting preview would put "Preview ready: 4 frames." here if it were treated as newer
    // than the load.
    EXPECT_EQ (browser->getStatusText(), "Loaded Bright Saw into OSC A.");
    EXPECT_TRUE (button ("wavetable.load").isEnabled());
}

// Imports and regions finishing after the user moved on: the new WAV is
// written and listed, but the selection and status stay the user's.
TEST_F (WavetableBrowserTest, LateImportAndRegionKeepTheNewerSelection)
{
    const auto factory = OrvelWavetableLibrary::factoryCoreId;
    // Index 2 is OSC C. Its table is noted so that a load arriving too late can be seen.
    browser->setTargetOscillator (2);
    const auto soundBefore = processor->getOscillatorWavetableId (2);
    const auto glass = scratch.getChildFile ("Glass.wav");
    ASSERT_TRUE (orvel::test::writeTable (glass, 3));

    selectRowOf (userId ("Bright Saw.wav"));
    browser->holdWorker (true);
    browser->importFromFile (glass);
    selectRowOf (factory, false);
    // Read after the change of selection, so it is the status of the factory table and not of the
    // import; it must be the same once the import has finished.
    const auto status = browser->getStatusText();
    browser->holdWorker (false);
    settle();
    EXPECT_TRUE (userFolder.getChildFile ("Glass.wav").existsAsFile());
    EXPECT_TRUE (listedNames().contains ("Glass"));
    EXPECT_EQ (browser->getSelectedId(), factory);
    EXPECT_EQ (browser->getStatusText(), status);
    EXPECT_EQ (processor->getOscillatorWavetableId (2), soundBefore) << "the import's load belonged to the left selection";

    selectRowOf (userId ("Long Take.wav"));
    browser->holdWorker (true);
    // The sliders were not moved, so the region is the whole recording.
    browser->createRegionFromSelection();
    selectRowOf (userId ("Bright Saw.wav"), false);
    browser->holdWorker (false);
    settle();
    const auto names = listedNames();
    // The region is searched for by the beginning of its name, and the full name found then leads
    // to its file.
    const auto region = std::find_if (names.begin(), names.end(), [] (const juce::String& n) { return n.startsWith ("Long Take - Region"); });
    ASSERT_NE (region, names.end()) << names.joinIntoString ("|");
    EXPECT_TRUE (userFolder.getChildFile (*region + ".wav").existsAsFile());
    EXPECT_EQ (browser->getSelectedId(), userId ("Bright Saw.wav"));
    // Had the selection not changed, creating a region would have switched the source to 3.
    EXPECT_EQ (source().getSelectedId(), 1) << "the filter stays as the user left it";
    EXPECT_EQ (browser->getStatusText(), "Preview ready: 4 frames.");

    // A rescan's return to the loaded table is the selection's result too.
    browser->holdWorker (true);
    browser->rescan();
    // Finishing the rescan would select the table of the target oscillator again; a row picked in
    // the meantime takes precedence.
    selectRowOf (userId ("Long Take.wav"), false);
    browser->holdWorker (false);
    settle();
    EXPECT_EQ (browser->getSelectedId(), userId ("Long Take.wav"));
    EXPECT_TRUE (browser->getStatusText().startsWith ("Preview ready")) << browser->getStatusText();

    // Unmoved, the same import is followed through: selected and loaded.
    browser->importFromFile (glass);
    settle();
    // Glass.wav is already in the user folder from the first import, so the test takes the new id
    // from the page instead of assuming it.
    EXPECT_EQ (processor->getOscillatorWavetableId (2), browser->getSelectedId());
    EXPECT_TRUE (browser->getStatusText().startsWith ("Imported Glass")) << browser->getStatusText();
}

// The page goes while its worker writes: the WAV is kept, nothing is applied.
TEST_F (WavetableBrowserTest, PageDestroyedWhileImportingKeepsTheFile)
{
    const auto before = processor->getOscillatorWavetableId (0);
    const auto glass = scratch.getChildFile ("Glass.wav");
    ASSERT_TRUE (orvel::test::writeTable (glass, 3));
    browser->holdWorker (true);
    browser->importFromFile (glass);
    // Makes sure the worker has reached the held import; otherwise the page could go before the
    // job had begun.
    ASSERT_TRUE (browser->waitForHeldWork (60000));
    browser.reset(); // lets the held import run, then joins
    EXPECT_NO_FATAL_FAILURE (environment.runPosted());
    EXPECT_TRUE (userFolder.getChildFile ("Glass.wav").existsAsFile());
    // The library belongs to the processor, so the new entry is there although the page that asked
    // for it is not.
    EXPECT_NE (processor->wavetableLibrary.findEntry (userId ("Glass.wav")), nullptr);
    // The load that follows an import is the page's part and does not happen without it.
    EXPECT_EQ (processor->getOscillatorWavetableId (0), before);
}

TEST_F (WavetableBrowserTest, RendersWithAndWithoutSelectionAtPageSize)
{
    OrvelLookAndFeel lookAndFeel;
    browser->setLookAndFeel (&lookAndFeel);
    // Paints the page with its children into a new transparent image of the page's size, so a
    // pixel can be looked up with the page's own coordinates.
    const auto render = [this]
    {
        juce::Image image (juce::Image::ARGB, 1600, 915, true);
        juce::Graphics g (image);
        browser->paintEntireComponent (g, false);
        return image;
    };

    EXPECT_EQ (list().getBounds(), juce::Rectangle<int> (20, 120, 520, 735)) << "min(w/3, 540) wide";
    EXPECT_EQ (child<juce::ComboBox> ("wavetable.target").getBounds(), juce::Rectangle<int> (20, 70, 112, 38));
    EXPECT_EQ (button ("wavetable.audition.replay").getBounds(), juce::Rectangle<int> (1096, 70, 38, 38));

    {
        // Must exist before render, as it collects texts while they are drawn. It ends with this
        // block, so later drawings are not mixed in.
        DrawnTexts drawn;
        selectRowOf (userId ("Long Take.wav"));
        // START at 80 and END at 20 are the wrong way round; instead of a region the page draws
        // the message expected below.
        child<juce::Slider> ("wavetable.region.start").setValue (80.0, juce::sendNotificationSync);
        child<juce::Slider> ("wavetable.region.end").setValue (20.0, juce::sendNotificationSync);
        render();
        EXPECT_TRUE (drawn.texts.contains ("START must be before END.")) << drawn.texts.joinIntoString ("|");
        EXPECT_TRUE (drawn.texts.contains ("Long Take"));
        // The length comes from 100,352 samples at 48,000 Hz, which is 2.0907 s, rounded to three
        // places.
        EXPECT_TRUE (drawn.texts.contains ("48000 Hz  /  1 channel  /  16 bit  /  2.091 s")) << drawn.texts.joinIntoString ("|");
    }
    // The source strip of the detail card (above the region text and the
    // START / END row): the markers in the accent colour, the region shaded.
    const auto& startBox = child<juce::Slider> ("wavetable.region.start").getBounds();
    const auto& endBox = child<juce::Slider> ("wavetable.region.end").getBounds();
    // The strip has no component of its own, so its place is worked out from the two sliders: 54
    // to the left of START, up to the right edge of END, 84 high and ending 34 above them. A
    // change to that layout has to be repeated here.
    const juce::Rectangle<int> source (startBox.getX() - 54, startBox.getY() - 34 - 84, endBox.getRight() - startBox.getX() + 54, 84);
    const auto inner = source.reduced (2).toFloat();
    // Turns a percentage into a column: in an area that starts at x 22 and is 500 wide, 20 % would
    // be column 122.
    const auto markerAt = [&inner] (float percent) { return juce::roundToInt (inner.getX() + percent / 100.0f * inner.getWidth()); };
    const auto y = juce::roundToInt (inner.getCentreY());
    const auto top = juce::roundToInt (inner.getY()) + 2; // above the loudest column
    const auto accent = orvel::ui::getPaletteFor (*browser).accent;
    // Allows a difference of 3 in each channel, since drawing can blend the marker's edge a little
    // with what lies behind it.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
               && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };
    // The sum over the three channels: (10, 10, 10) and (12, 13, 11) are 6 apart, which would not
    // yet count as shaded below.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };
    {
        child<juce::Slider> ("wavetable.region.start").setValue (20.0, juce::sendNotificationSync);
        child<juce::Slider> ("wavetable.region.end").setValue (80.0, juce::sendNotificationSync);
        const auto image = render();
        EXPECT_TRUE (near (image.getPixelAt (markerAt (20.0f), y), accent)) << "START marker";
        EXPECT_TRUE (near (image.getPixelAt (markerAt (80.0f), y), accent)) << "END marker";
        // 10 % lies outside the region from 20 to 80 and 50 % inside it. Both are taken from the
        // same height, so the difference comes from the shading.
        const auto outside = image.getPixelAt (markerAt (10.0f), top), inside = image.getPixelAt (markerAt (50.0f), top);
        EXPECT_GT (distance (outside, inside), 6) << "the region is shaded";
        // A difference alone could also be a darkening; this demands that the shading moves
        // towards the accent colour.
        EXPECT_LT (distance (inside, accent), distance (outside, accent)) << "towards the accent";
    }
    {
        DrawnTexts drawn;
        // A search without a match removes the selection, and the same pixels are then looked at
        // again.
        typeSearch ("no such table");
        const auto image = render();
        EXPECT_FALSE (near (image.getPixelAt (markerAt (20.0f), y), accent)) << "no markers without a selection";
        // With neither region nor waveform the two columns must match exactly, so no tolerance is
        // used.
        EXPECT_EQ (image.getPixelAt (markerAt (20.0f), top), image.getPixelAt (markerAt (50.0f), top)) << "nor a region";
        EXPECT_TRUE (drawn.texts.contains ("Select a wavetable"));
        EXPECT_TRUE (drawn.texts.contains ("Select a User WAV to view its source and create a region."));
    }
    // The page outlives the local lookAndFeel, so it has to let go of it before the test returns.
    browser->setLookAndFeel (nullptr);
}
} // namespace

TEST_F (WavetableBrowserTest, TheStatusFollowsTheInterfaceLanguage)
{
    // The label shows the translated text, while getStatusText gives the English source; the test
    // follows both.
    auto& status = child<juce::Label> ("wavetable.status");
    ASSERT_EQ (status.getText(), "Preview ready: 4 frames.");
    {
        // The editor's language pass walks its whole tree, this page included.
        const orvel::test::ScopedInterfaceSettings german ("de", orvel::ui::getTextSizeIndex());
        orvel::ui::translateComponentTree (*browser);
        EXPECT_EQ (status.getText(), "Vorschau bereit: 4 Frames.");
        EXPECT_EQ (browser->getStatusText(), "Preview ready: 4 frames.") << "the English source stays";

        // A message shown while German is in force is German from the start.
        selectRowOf (userId ("Bright Saw.wav"));
        settle();
        // There was no second walk over the tree, so the page translated this message when it set
        // it. Bright Saw has four frames like Factory Core, hence the same text.
        EXPECT_EQ (status.getText(), "Vorschau bereit: 4 Frames.");
    }
    // The former language is back with the end of the block. The walk can restore the English text
    // because its source was kept beside the German one.
    orvel::ui::translateComponentTree (*browser);
    EXPECT_EQ (status.getText(), "Preview ready: 4 frames.");
}
