// The sound-design views: selecting and importing wavetables on the browser,
// painting it, the MSEG page's refresh and graph paint, and the frame display.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/views/WavetableDisplay.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <mutex>

namespace
{
// Writes a mono 16-bit WAV at 48 kHz with one 2048-sample cycle per frame. The frames differ only
// in their third harmonic, which rises from frame to frame. The sum peaks at about 0.89 in the
// brightest frame, so nothing clips. Returns false if no writer could be made or the write failed.
bool writeTable (const juce::File& file, int frames)
{
    std::vector<float> samples ((size_t) frames * 2048);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double phase = 6.283185307179586 * (double) (i % 2048) / 2048.0;
        // The division i / 2048 is an integer one and gives the frame index. With 256 frames the
        // amount runs from 0 in frame 0 to 0.5 * 255 / 255 = 0.5 in frame 255. The max keeps a
        // single-frame table from dividing by zero.
        const double bright = 0.5 * (double) (i / 2048) / (double) std::max (1, frames - 1);
        samples[i] = (float) (0.7 * std::sin (phase) + bright * std::sin (3.0 * phase));
    }
    // FileOutputStream opens an existing file at its end, so an old file has to go first or the
    // new WAV would be appended to it.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created. Releasing before the null check
    // would leak the stream on failure, and not releasing at all would delete it twice.
    stream.release();
    const float* channels[] { samples.data() };
    // The writer is destroyed on return, which completes the WAV header and closes the file, so
    // callers can read it at once.
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

// Depth-first search that tests the root itself before its children. Returns null if there is no
// list in the tree.
juce::ListBox* findList (juce::Component& root)
{
    if (auto* list = dynamic_cast<juce::ListBox*> (&root))
        return list;
    for (auto* child : root.getChildren())
        if (auto* found = findList (*child))
            return found;
    return nullptr;
}

// A browser at full size over two 256-frame tables, with the message loop replaced by a queue. A
// benchmark decides through settle() when the worker's results take effect, and so whether they
// fall inside the timing.
struct BrowserFixture
{
    // The environment is copied before its hook is replaced, and the hook is in place before the
    // browser exists, so that results go to the queue from the start. Both tables are also on disk
    // by then.
    BrowserFixture() : savedEnvironment (orvel::ui::editorEnvironment())
    {
        // The worker's results are kept here and applied by settle().
        orvel::ui::editorEnvironment().postToMessageThread = [this] (std::function<void()> function)
        {
            // The worker calls this from its own thread while settle() may be emptying the queue.
            const std::lock_guard<std::mutex> guard (postedLock);
            posted.push_back (std::move (function));
        };
        folder.deleteRecursively();
        writeTable (folder.getChildFile ("Big A.wav"), 256);
        writeTable (folder.getChildFile ("Big B.wav"), 256);
        browser = std::make_unique<OrvelWavetableBrowser> (processor);
        browser->setLookAndFeel (&lookAndFeel);
        browser->setSize (1600, 915);
        list = findList (*browser);
        settle();
    }
    ~BrowserFixture()
    {
        // The browser goes while the hook is still installed, so a late result lands in the queue
        // and is dropped with it. The hook captures this fixture and must not outlive it, hence
        // the restore.
        browser->setLookAndFeel (nullptr);
        browser.reset();
        orvel::ui::editorEnvironment() = savedEnvironment;
        folder.deleteRecursively();
    }
    // Waits for the worker and applies what it posted, as the message loop would.
    void settle()
    {
        // An applied result may start more work, so the wait is repeated until it leaves the queue
        // empty.
        for (;;)
        {
            browser->waitForWorker (60000);
            std::vector<std::function<void()>> due;
            {
                // The queue is swapped out under the lock and run after it is released. A function
                // that posts again would otherwise lock the same non-recursive mutex twice on one
                // thread.
                const std::lock_guard<std::mutex> guard (postedLock);
                due.swap (posted);
            }
            if (due.empty())
                return;
            for (auto& f : due)
                f();
        }
    }
    // Row index of a table id. An id that is not listed gives the row count, one past the last
    // row.
    int rowOf (const juce::String& id) const
    {
        const auto& rows = browser->getRows();
        return (int) (std::find (rows.begin(), rows.end(), id) - rows.begin());
    }

    orvel::ui::EditorEnvironment savedEnvironment;
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;
    juce::File folder = OrvelWavetableLibrary::getUserWavetableFolder();
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<OrvelWavetableBrowser> browser;
    juce::ListBox* list = nullptr;
};

// Message-thread time of selecting a table whose bank is held (cached), switching between two.
void wavetableBrowserSelectCached (benchmark::State& state)
{
    BrowserFixture f;
    const int a = f.rowOf ("user:Big A.wav"), b = f.rowOf ("user:Big B.wav");
    juce::String error;
    // Both results are kept until the function ends. Without them the selections below would
    // measure the uncached case.
    const auto holdA = f.processor.wavetableLibrary.loadBank ("user:Big A.wav", error, true);
    const auto holdB = f.processor.wavetableLibrary.loadBank ("user:Big B.wav", error, true);
    bool flip = false;
    for (auto _ : state)
    {
        // The flag flips before it is read, so the rows go a, b, a, b. Selecting the row already
        // selected would leave the list with no change to report.
        f.list->selectRow ((flip = ! flip) ? a : b);
        benchmark::DoNotOptimize (f.browser->getSelectedId().length());
    }
}
BENCHMARK (wavetableBrowserSelectCached)->Unit (benchmark::kMillisecond);

// Selecting a 256-frame user WAV nobody holds: the editor's thread only hands
// the build to the worker.
void wavetableBrowserSelectUncached (benchmark::State& state)
{
    BrowserFixture f;
    const int a = f.rowOf ("user:Big A.wav"), b = f.rowOf ("user:Big B.wav");
    bool flip = false;
    for (auto _ : state)
    {
        f.list->selectRow ((flip = ! flip) ? a : b);
        benchmark::DoNotOptimize (f.browser->getSelectedId().length());
        // The worker's build is finished and applied off the clock, so the next selection starts
        // with nothing pending.
        state.PauseTiming();
        f.settle();
        state.ResumeTiming();
    }
}
BENCHMARK (wavetableBrowserSelectUncached)->Unit (benchmark::kMillisecond);

// The same selection until its preview is shown: the worker's decoding and
// bank building, in real time.
void wavetableBrowserUncachedOnWorker (benchmark::State& state)
{
    BrowserFixture f;
    const int a = f.rowOf ("user:Big A.wav"), b = f.rowOf ("user:Big B.wav");
    bool flip = false;
    for (auto _ : state)
    {
        f.list->selectRow ((flip = ! flip) ? a : b);
        f.settle();
        benchmark::DoNotOptimize (f.browser->getStatusText().length());
    }
}
// The work happens on another thread, which the default CPU time of the benchmark's thread would
// not include.
BENCHMARK (wavetableBrowserUncachedOnWorker)->Unit (benchmark::kMillisecond)->UseRealTime();

// A double click on a 256-frame user WAV nobody holds (the row's selection
// and the load): the editor's thread hands both builds to the worker. Each
// load releases the other table, so every round starts unbuilt.
void wavetableBrowserDoubleClickUncached (benchmark::State& state)
{
    BrowserFixture f;
    const int a = f.rowOf ("user:Big A.wav"), b = f.rowOf ("user:Big B.wav");
    // A made-up event with a click count of 2, handed straight to the list's model, so no window
    // or real mouse input is needed.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                        0.0f, f.list, f.list, juce::Time(), {}, juce::Time(), 2, false);
    bool flip = false;
    for (auto _ : state)
    {
        const int row = (flip = ! flip) ? a : b;
        f.list->selectRow (row);
        f.list->getModel()->listBoxItemDoubleClicked (row, doubleClick);
        state.PauseTiming();
        f.settle();
        state.ResumeTiming();
    }
    // Checked once after the last round: if the load had not reached oscillator 0, the figure
    // would cover little more than the selection.
    if (f.processor.getOscillatorWavetableId (0) != f.browser->getSelectedId())
        state.SkipWithError ("the double click did not load the table");
}
BENCHMARK (wavetableBrowserDoubleClickUncached)->Unit (benchmark::kMillisecond);

// Paints the whole browser into an image, after settle() has applied the preview so that no
// pending result changes the view during the run.
void wavetableBrowserPaint (benchmark::State& state)
{
    BrowserFixture f;
    f.list->selectRow (f.rowOf ("user:Big A.wav"));
    f.settle();
    juce::Image image (juce::Image::ARGB, 1600, 915, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        f.browser->paintEntireComponent (g, false);
    }
}
BENCHMARK (wavetableBrowserPaint)->Unit (benchmark::kMillisecond);

// The import of a 256-frame user WAV: copy, analysis, description file and
// bank on the worker, then the result applied; in real time.
void wavetableImport256 (benchmark::State& state)
{
    BrowserFixture f;
    const auto source = f.folder.getParentDirectory().getChildFile ("import-source.wav");
    writeTable (source, 256);
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A new name for each round (Import 0.wav, Import 1.wav and so on), copied off the clock
        // so that only the import itself is timed.
        const auto named = source.getSiblingFile ("Import " + juce::String (n++) + ".wav");
        source.copyFileTo (named);
        state.ResumeTiming();
        f.browser->importFromFile (named);
        f.settle();
    }
    source.deleteFile();
}
BENCHMARK (wavetableImport256)->Unit (benchmark::kMillisecond)->Iterations (8)->UseRealTime();

struct MsegFixture
{
    MsegFixture()
    {
        page.setLookAndFeel (&lookAndFeel);
        page.setSize (1600, 915);
        auto* count = processor.parameterState.getParameter ("mseg1PointCount");
        // The parameter takes a normalised value, so 30 is first converted through its own range.
        count->setValueNotifyingHost (count->convertTo0to1 (30.0f)); // 32 points
    }
    ~MsegFixture() { page.setLookAndFeel (nullptr); }
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    // Declared last, so it is built after the processor it refers to and destroyed before it.
    OrvelMsegEditor page { processor };
};

// Nothing changes between the calls, so this is the cost of a refresh on an idle page.
void msegRefreshTick (benchmark::State& state)
{
    MsegFixture f;
    for (auto _ : state)
        f.page.refreshControls();
}
BENCHMARK (msegRefreshTick)->Unit (benchmark::kMicrosecond);

void msegGraphPaint32 (benchmark::State& state)
{
    MsegFixture f;
    auto& graph = f.page.getGraph();
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, false);
    }
}
BENCHMARK (msegGraphPaint32)->Unit (benchmark::kMillisecond);

void wavetableDisplayPaint (benchmark::State& state)
{
    OrvelLookAndFeel lookAndFeel;
    juce::Slider position;
    position.setRange (0.0, 100.0);
    position.setValue (40.0);
    const auto bank = orvel::WavetableBank::factoryCore();
    // The lambda holds its own copy of the bank handle, and the slider is declared before the
    // display that points to it.
    WavetableDisplay display (&position, [bank] { return bank; });
    display.setLookAndFeel (&lookAndFeel);
    display.setSize (250, 172);
    juce::Image image (juce::Image::ARGB, 250, 172, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }
    display.setLookAndFeel (nullptr);
}
BENCHMARK (wavetableDisplayPaint)->Unit (benchmark::kMicrosecond);
} // namespace
