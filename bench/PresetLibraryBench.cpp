#include "content/OrvelPresetManager.h"
#include "content/PresetFormat.h"
#include "content/PresetIds.h"
#include "content/PresetLibrary.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
constexpr int libraryPresetCount = 2000;

// A user library of full preset documents as the program writes them (every
// parameter of the layout), spread over sub-folders; each file has its own id.
void writeUserLibrary (OrvelPresetManager& manager, int count)
{
    auto folder = OrvelPresetManager::getUserPresetFolder();
    folder.deleteRecursively();
    const auto document = manager.createPresetXml ("user:ID", nowUtcText(), "NAME", "Pad", "Bench", "", nullptr);
    juce::XmlElement::TextFormat format;
    const auto text = document->toString (format);

    for (int i = 0; i < count; ++i)
    {
        const auto id = juce::String::toHexString (i).paddedLeft ('0', 32);
        const auto file = folder.getChildFile ("Bank " + juce::String (i % 20)).getChildFile ("Preset " + juce::String (i) + ".orvelpreset");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text.replace ("\"user:ID\"", "\"user:" + id + "\"").replace ("\"NAME\"", "\"Preset " + juce::String (i) + "\""));
    }
}

// Every rescan after the first: 2,000 unchanged user files answered from the
// header cache after one look at each file's size and time.
void presetLibraryRescan2000Cached (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    writeUserLibrary (manager, libraryPresetCount);
    manager.rescanPresets(); // fills the cache

    const auto parsesBefore = orvel::presets::headerParseCount();
    for (auto _ : state)
    {
        manager.rescanPresets();
        benchmark::DoNotOptimize (manager.presets.data());
    }

    state.counters["entries"] = (double) manager.presets.size();
    state.counters["parsesPerScan"] = (double) (orvel::presets::headerParseCount() - parsesBefore) / (double) state.iterations(); // must stay 0
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetLibraryRescan2000Cached)->Unit (benchmark::kMillisecond);

// The first scan ever: every one of the 2,000 files read, with no header
// cache in memory or on disk.
void presetLibraryRescan2000Cold (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    writeUserLibrary (manager, libraryPresetCount);

    for (auto _ : state)
    {
        state.PauseTiming();
        orvel::presets::clearHeaderCache();
        orvel::presets::headerCacheFile().deleteFile();
        state.ResumeTiming();
        manager.rescanPresets();
        benchmark::DoNotOptimize (manager.presets.data());
    }

    state.counters["entries"] = (double) manager.presets.size();
    state.SetBytesProcessed (state.iterations() * libraryPresetCount
                             * OrvelPresetManager::getUserPresetFolder().getChildFile ("Bank 0/Preset 0.orvelpreset").getSize());
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetLibraryRescan2000Cold)->Unit (benchmark::kMillisecond)->Iterations (3);

// The first scan of a new process: the 2,000 headers from the cache the last
// process left on disk, each file looked at for its size and time only.
void presetLibraryRescan2000NextStart (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    writeUserLibrary (manager, libraryPresetCount);
    manager.rescanPresets(); // leaves the cache on disk

    const auto parsesBefore = orvel::presets::headerParseCount();
    for (auto _ : state)
    {
        state.PauseTiming();
        orvel::presets::clearHeaderCache();
        state.ResumeTiming();
        manager.rescanPresets();
        benchmark::DoNotOptimize (manager.presets.data());
    }

    state.counters["entries"] = (double) manager.presets.size();
    state.counters["parsesPerScan"] = (double) (orvel::presets::headerParseCount() - parsesBefore) / (double) state.iterations(); // must stay 0
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetLibraryRescan2000NextStart)->Unit (benchmark::kMillisecond);

// Opening the first editor of a process over a library of 0 or 2,000 user
// presets that no process has read before (no header cache in memory or on
// disk): the construction alone, on the message thread.
void presetLibraryEditorOpenFirstTime (benchmark::State& state)
{
    const auto saved = orvel::ui::editorEnvironment();
    orvel::ui::editorEnvironment().isShowing = [] (const juce::Component&) { return true; };
    {
        OrvelAudioProcessor writer;
        writeUserLibrary (*writer.presetManager, (int) state.range (0));
    }
    for (auto _ : state)
    {
        orvel::presets::clearHeaderCache();
        orvel::presets::headerCacheFile().deleteFile();
        auto processor = std::make_unique<OrvelAudioProcessor>();
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);

        const auto start = std::chrono::steady_clock::now();
        auto editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (editor.get());
        editor.reset();
        processor.reset();
    }
    orvel::ui::editorEnvironment() = saved;
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetLibraryEditorOpenFirstTime)->Arg (0)->Arg (libraryPresetCount)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);

// Loading one user preset from the list: parse and check, reset every
// parameter, apply the file's values and state children as one undo
// transaction, the identity, the recents file and the processor's re-read.
// Two presets with different values alternate, so every load changes the sound.
void presetLoadUserFile (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
    manager.refresh();

    juce::StringArray ids;
    for (int i = 0; i < 2; ++i)
    {
        auto* cutoff = processor.parameterState.getParameter ("filterCutoffHz");
        cutoff->setValueNotifyingHost (i == 0 ? 0.25f : 0.75f);
        processor.parameterState.getParameter ("mod1Amount")->setValueNotifyingHost (i == 0 ? 0.2f : 0.9f);
        const auto id = makeRandomUserPresetId();
        const auto document = manager.createPresetXml (id, nowUtcText(), "Bench " + juce::String (i), "Pad", "Bench", "", nullptr);
        writeXmlAtomically (OrvelPresetManager::getUserPresetFolder().getChildFile ("Bench " + juce::String (i) + ".orvelpreset"), *document);
        ids.add (id);
    }
    manager.refresh();

    int next = 0;
    for (auto _ : state)
    {
        if (! manager.loadPresetById (ids[next]))
        {
            state.SkipWithError (manager.status.toRawUTF8());
            break;
        }
        next ^= 1;
    }

    state.counters["fileBytes"] = (double) OrvelPresetManager::getUserPresetFolder().getChildFile ("Bench 0.orvelpreset").getSize();
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetLoadUserFile)->Unit (benchmark::kMillisecond);

// Loading a built-in preset, alternating with Init so that values change.
void presetLoadFactory (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto other = manager.factoryPresets.size() > 1 ? (uint64_t) 1 : (uint64_t) 0;

    uint64_t next = 0;
    for (auto _ : state)
    {
        manager.loadPresetAt (next);
        next = next == 0 ? other : 0;
    }
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetLoadFactory)->Unit (benchmark::kMillisecond);

// Preset files whose Parameters element carries 15,000 attribute names that no
// other file (of this run) uses; each round writes fresh ones. Reading their
// headers must cost the same per file however many such files came before:
// names that enter the framework's process-wide string pool stay there, and
// every later insertion moves the sorted pool. Run first, before the full
// parse below fills the pool.
std::vector<juce::File> writeCrowdedPresets (int count)
{
    static int serial = 0;
    std::vector<juce::File> files;
    const auto folder = OrvelPresetManager::getUserPresetFolder().getChildFile ("Crowded");
    folder.deleteRecursively();
    folder.createDirectory();
    for (int f = 0; f < count; ++f, ++serial)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OrvelPreset formatVersion=\"2\" presetId=\"user:"
                         + std::to_string (serial) + "\" name=\"Crowded\">\r\n<Parameters";
        for (int i = 0; i < 15000; ++i)
            text += " c" + std::to_string (serial) + "p" + std::to_string (i) + "=\"0.5\"";
        text += "/>\r\n<Metadata bank=\"Bench\"/>\r\n</OrvelPreset>\r\n";
        files.push_back (folder.getChildFile ("Crowded " + juce::String (serial) + ".orvelpreset"));
        files.back().replaceWithData (text.data(), text.size());
    }
    return files;
}

void presetHeaderScanCrowdedFiles (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto files = writeCrowdedPresets ((int) state.range (0));
        orvel::presets::clearHeaderCache();
        state.ResumeTiming();
        for (const auto& file : files)
        {
            OrvelPresetManager::PresetInfo info;
            benchmark::DoNotOptimize (OrvelPresetManager::readPresetHeader (file, info));
        }
    }
    state.counters["perFile"] = benchmark::Counter ((double) state.iterations() * (double) state.range (0),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetHeaderScanCrowdedFiles)->Arg (2)->Arg (8)->Iterations (1)->Unit (benchmark::kMillisecond);

// The same files parsed whole by the framework's parser, as the header scan
// once read them: every name enters the pool.
void presetFullParseCrowdedFiles (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto files = writeCrowdedPresets ((int) state.range (0));
        state.ResumeTiming();
        for (const auto& file : files)
            benchmark::DoNotOptimize (orvel::presets::parseXmlFile (file));
    }
    state.counters["perFile"] = benchmark::Counter ((double) state.iterations() * (double) state.range (0),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetFullParseCrowdedFiles)->Arg (2)->Arg (8)->Iterations (1)->Unit (benchmark::kMillisecond);

// A browser state of 20,000 favourites (far more than are kept) and the most
// recents: what every new instance reads while it is constructed.
void writeLargeBrowserState()
{
    juce::XmlElement xml ("OrvelPresetBrowserState");
    xml.setAttribute ("version", 1);
    for (int i = 0; i < 20000; ++i)
        xml.createNewChildElement ("Favorite")->setAttribute ("id", "user:" + juce::String::toHexString (i).paddedLeft ('0', 32));
    for (int i = 0; i < OrvelPresetManager::maximumRecents; ++i)
        xml.createNewChildElement ("Recent")->setAttribute ("id", "user:r" + juce::String (i));
    writeXmlAtomically (OrvelPresetManager::getBrowserStateFile(), xml);
}

void presetBrowserStateRead20000Favourites (benchmark::State& state)
{
    writeLargeBrowserState();
    for (auto _ : state)
    {
        OrvelAudioProcessor processor;
        benchmark::DoNotOptimize (processor.presetManager->favorites.size());
    }
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetBrowserStateRead20000Favourites)->Unit (benchmark::kMillisecond);

// For comparison: the same construction without a browser state.
void presetManagerConstructWithoutBrowserState (benchmark::State& state)
{
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
    for (auto _ : state)
    {
        OrvelAudioProcessor processor;
        benchmark::DoNotOptimize (processor.presetManager->favorites.size());
    }
}
BENCHMARK (presetManagerConstructWithoutBrowserState)->Unit (benchmark::kMillisecond);

// One favourite toggle with a full list: the file is read, changed and written
// under its lock, so another instance's change is never written over.
void presetFavouriteToggleFullList (benchmark::State& state)
{
    writeLargeBrowserState();
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = manager.favorites[0];
    for (auto _ : state)
        benchmark::DoNotOptimize (manager.toggleFavorite (id));
    state.counters["favourites"] = (double) manager.favorites.size();
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetFavouriteToggleFullList)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The user's own edits with 2,000 user presets listed: saving the current
// preset over its own file, and duplicating one then deleting the copy. Each
// includes writing the whole preset file; what the list costs on top is the
// difference to a lone write.
void presetSaveWith2000 (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    writeUserLibrary (manager, libraryPresetCount);
    manager.rescanPresets();
    OrvelPresetManager::PresetInfo record;
    record.name = "Bench Save";
    manager.saveUserPreset (record); // the current preset is now this user file

    const auto parsesBefore = orvel::presets::headerParseCount();
    for (auto _ : state)
        benchmark::DoNotOptimize (manager.saveUserPreset (record));

    state.counters["entries"] = (double) manager.presets.size();
    state.counters["parsesPerSave"] = (double) (orvel::presets::headerParseCount() - parsesBefore) / (double) state.iterations();
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetSaveWith2000)->Unit (benchmark::kMillisecond);

void presetDuplicateAndDeleteWith2000 (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    writeUserLibrary (manager, libraryPresetCount);
    manager.rescanPresets();
    const auto sourceId = manager.presets[manager.presets.size() - 1].id; // a user file

    for (auto _ : state)
    {
        juce::String copyId;
        manager.duplicateUserPreset (sourceId, "Bench Copy", copyId);
        benchmark::DoNotOptimize (manager.deleteUserPreset (copyId));
    }

    state.counters["entries"] = (double) manager.presets.size();
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
}
BENCHMARK (presetDuplicateAndDeleteWith2000)->Unit (benchmark::kMillisecond);
} // namespace
