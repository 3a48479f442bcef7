// The FX page with a full rack of 16 effects: the heavy pass that refreshes
// the rack with nothing changed, selecting another slot (rebinding the slot
// editor) and painting the page at 100 %.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "tests/ui/UiTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int fxPage = 7;

struct FullRack
{
    FullRack()
    {
        auto& environment = orvel::ui::editorEnvironment();
        environment.nowMs = [this] { return now; };
        environment.isShowing = [] (const juce::Component&) { return true; };
        environment.usableDisplayArea = [] (const juce::Component&) { return std::optional (juce::Rectangle<int> (0, 0, 1920, 1080)); };
        environment.claimUpdateNotice = [] (orvel::services::distribution::UpdateService&) { return false; };

        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        processor->clearFxRack();
        // Built-in and extended effects alternately, so that selecting the
        // next slot always rebinds to another type.
        static constexpr int types[] { 4, 14, 9, 23, 2, 19, 8, 26, 7, 15, 11, 21, 3, 16, 12, 27 };
        for (const auto type : types)
            processor->addFxEffect (type, 0);
        if (auto* mode = processor->parameterState.getParameter ("fxRackMode"))
            mode->setValueNotifyingHost (1.0f);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        editor->showPage (fxPage);
        editor->timerCallback();
    }
    ~FullRack()
    {
        editor.reset();
        orvel::ui::editorEnvironment() = saved;
    }

    juce::Button& row (int slot)
    {
        return *dynamic_cast<juce::Button*> (orvel::test::findById (*editor, "fx.row." + juce::String (slot + 1)));
    }

    orvel::ui::EditorEnvironment saved { orvel::ui::editorEnvironment() };
    double now = 1.0e6;
    std::unique_ptr<OrvelAudioProcessor> processor = std::make_unique<OrvelAudioProcessor>();
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

// The heavy pass on the FX page refreshes the rack every 125 ms.
void fxPageHeavyPass (benchmark::State& state)
{
    FullRack rack;
    for (auto _ : state)
    {
        rack.now += 125.0;
        rack.editor->timerCallback();
    }
}
BENCHMARK (fxPageHeavyPass)->Unit (benchmark::kMicrosecond);

// A click on another row: the slot editor is bound to that slot's effect.
void fxPageSelectSlot (benchmark::State& state)
{
    FullRack rack;
    int slot = 0;
    for (auto _ : state)
    {
        slot = (slot + 1) % 16;
        rack.row (slot).onClick();
    }
}
BENCHMARK (fxPageSelectSlot)->Unit (benchmark::kMillisecond);

void fxPagePaint (benchmark::State& state)
{
    FullRack rack;
    juce::Image image (juce::Image::ARGB, rack.editor->getWidth(), rack.editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rack.editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (fxPagePaint)->Unit (benchmark::kMillisecond);
} // namespace
