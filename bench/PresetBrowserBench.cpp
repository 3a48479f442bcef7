// The preset browser with a library of 2,000 user presets: rebuilding its list
// (every keystroke in the search field does this), refilling the filter boxes,
// and painting one screen of rows. The aim for the rebuild is under 20 ms.
#include "content/OrvelPresetManager.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "tests/ui/UiTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int libraryPresetCount = 2000;

const char* const types[] { "Bass", "Lead", "Pad", "Keys", "Pluck", "FX" };
const char* const characters[] { "Warm", "Bright", "Dark", "Glassy" };
const char* const genres[] { "Ambient", "Techno", "Cinematic", "Pop", "House" };

// Small user preset files with varied metadata, in 20 bank folders.
void writeBrowserLibrary (int count)
{
    auto folder = OrvelPresetManager::getUserPresetFolder();
    folder.deleteRecursively();
    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("Bank " + juce::String (i % 20)).getChildFile ("Preset " + juce::String (i) + ".orvelpreset");
        file.getParentDirectory().createDirectory();
        juce::XmlElement root ("OrvelPreset");
        root.setAttribute ("formatVersion", 2);
        root.setAttribute ("presetId", "user:" + juce::String::toHexString (i).paddedLeft ('0', 32));
        root.setAttribute ("name", "Preset " + juce::String (i));
        root.setAttribute ("category", types[i % 6]);
        root.setAttribute ("author", "Author " + juce::String (i % 37));
        auto* metadata = root.createNewChildElement ("Metadata");
        metadata->setAttribute ("bank", "Bank " + juce::String (i % 20));
        metadata->setAttribute ("character", characters[i % 4]);
        metadata->setAttribute ("genre", genres[i % 5]);
        metadata->setAttribute ("tags", "tag" + juce::String (i % 11) + " wide evolving");
        metadata->setAttribute ("description", "A sound for benchmark row " + juce::String (i) + ", with a longer description.");
        metadata->setAttribute ("brightness", (i * 7) % 101);
        metadata->setAttribute ("motion", (i * 13) % 101);
        metadata->setAttribute ("cpu", (i * 17) % 101);
        metadata->setAttribute ("mpe", i % 3 == 0 ? "true" : "false");
        root.createNewChildElement ("Parameters")->createNewChildElement ("Parameter")->setAttribute ("id", "masterGain");
        root.writeTo (file);
    }
}

// A processor whose library holds the 2,000 presets, and its editor with the
// browser open; the library is removed at the end.
struct BrowserBench
{
    BrowserBench()
    {
        auto& environment = orvel::ui::editorEnvironment();
        environment.isShowing = [] (const juce::Component&) { return true; };
        environment.claimUpdateNotice = [] (orvel::services::distribution::UpdateService&) { return false; };
        writeBrowserLibrary (libraryPresetCount);
        processor = std::make_unique<OrvelAudioProcessor>();
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        editor->refreshPresetList();
        editor->showPresetBrowser (true);
    }

    ~BrowserBench()
    {
        editor.reset();
        processor.reset();
        orvel::ui::editorEnvironment() = saved;
        OrvelPresetManager::getPresetRootFolder().deleteRecursively();
    }

    // Search text, and the first value below "All ..." / "Any" in each of the nine boxes.
    void setEveryFilter()
    {
        if (auto* search = dynamic_cast<juce::TextEditor*> (orvel::test::findById (*editor, "preset.search")))
            search->setText ("evolving", juce::dontSendNotification);
        for (const auto* id : { "preset.source", "preset.type", "preset.bank", "preset.character", "preset.genre",
                                "preset.brightness", "preset.motion", "preset.cpu", "preset.mpe" })
            if (auto* box = dynamic_cast<juce::ComboBox*> (orvel::test::findById (*editor, id)); box != nullptr && box->getNumItems() > 2)
                box->setSelectedItemIndex (2, juce::dontSendNotification);
    }

    int rowsShown()
    {
        auto* list = dynamic_cast<juce::ListBox*> (orvel::test::findById (*editor, "preset.list"));
        return list != nullptr && list->getModel() != nullptr ? list->getModel()->getNumRows() : -1;
    }

    orvel::ui::EditorEnvironment saved { orvel::ui::editorEnvironment() };
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

// Arg 0: no filter (all 2,000 rows listed); 1: search text and every filter set.
void presetBrowserListRebuild2000 (benchmark::State& state)
{
    BrowserBench bench;
    if (state.range (0) == 1)
        bench.setEveryFilter();
    for (auto _ : state)
        bench.editor->refreshPresetBrowserList (false);
    state.counters["rows"] = (double) bench.rowsShown();
    state.counters["presets"] = (double) bench.processor->presetManager->presets.size();
}
BENCHMARK (presetBrowserListRebuild2000)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The text filters refilled from the library (after every rescan and language change).
void presetBrowserFilterChoices2000 (benchmark::State& state)
{
    BrowserBench bench;
    for (auto _ : state)
        bench.editor->refreshPresetBrowserFilterChoices();
}
BENCHMARK (presetBrowserFilterChoices2000)->Unit (benchmark::kMillisecond);

// One screen of rows of the list as it stands in the drawer, painted at 100 %.
void presetBrowserPaintRows (benchmark::State& state)
{
    BrowserBench bench;
    auto* list = orvel::test::findById (*bench.editor, "preset.list");
    if (list == nullptr)
    {
        state.SkipWithError ("no preset list");
        return;
    }
    juce::Image image (juce::Image::ARGB, juce::jmax (1, list->getWidth()), juce::jmax (1, list->getHeight()), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        list->paintEntireComponent (g, false);
    }
    state.counters["rows"] = (double) bench.rowsShown();
    state.counters["height"] = (double) list->getHeight();
}
BENCHMARK (presetBrowserPaintRows)->Unit (benchmark::kMillisecond);
} // namespace
