// The editor on the message thread: opening it, one light timer tick, one
// heavy pass and painting the whole canvas at 100 %.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
// The editor counts as showing, on a 1920 x 1080 monitor, with a clock the benchmark moves.
struct BenchEnvironment
{
    BenchEnvironment() : saved (orvel::ui::editorEnvironment())
    {
        auto& environment = orvel::ui::editorEnvironment();
        environment.nowMs = [this] { return now; };
        environment.isShowing = [] (const juce::Component&) { return true; };
        environment.usableDisplayArea = [] (const juce::Component&) { return std::optional (juce::Rectangle<int> (0, 0, 1920, 1080)); };
        environment.claimUpdateNotice = [] (orvel::services::distribution::UpdateService&) { return false; };
    }
    ~BenchEnvironment() { orvel::ui::editorEnvironment() = saved; }

    double now = 1.0e6;
    orvel::ui::EditorEnvironment saved;
};

std::unique_ptr<OrvelAudioProcessor> makeProcessor()
{
    auto processor = std::make_unique<OrvelAudioProcessor>();
    processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    return processor;
}

void editorOpen (benchmark::State& state)
{
    BenchEnvironment environment;
    auto processor = makeProcessor();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (std::chrono::duration<double> (elapsed).count());
        benchmark::DoNotOptimize (editor.get());
        editor.reset();
    }
}
BENCHMARK (editorOpen)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);

// One tick with nothing changed: the heavy pass is not due.
void editorLightTick (benchmark::State& state)
{
    BenchEnvironment environment;
    auto processor = makeProcessor();
    OrvelAudioProcessorEditor editor (*processor);
    editor.showPage ((int) state.range (0));
    editor.timerCallback();
    for (auto _ : state)
    {
        environment.now += 0.001;
        editor.timerCallback();
    }
}
BENCHMARK (editorLightTick)->Arg (0)->Arg (2)->Unit (benchmark::kMicrosecond);

// A tick that runs the heavy pass (every 125 ms in the program).
void editorHeavyPass (benchmark::State& state)
{
    BenchEnvironment environment;
    auto processor = makeProcessor();
    OrvelAudioProcessorEditor editor (*processor);
    editor.showPage ((int) state.range (0));
    for (auto _ : state)
    {
        environment.now += 125.0;
        editor.timerCallback();
    }
}
BENCHMARK (editorHeavyPass)->Arg (0)->Arg (2)->Unit (benchmark::kMicrosecond);

// The whole editor at 100 % into an image, the page given by the argument.
void editorPaint (benchmark::State& state)
{
    BenchEnvironment environment;
    auto processor = makeProcessor();
    OrvelAudioProcessorEditor editor (*processor);
    editor.showPage ((int) state.range (0));
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (editorPaint)->Arg (0)->Arg (2)->Arg (6)->Unit (benchmark::kMillisecond);

// The first paint after a theme change, when the page background is drawn anew.
void editorPaintAfterThemeChange (benchmark::State& state)
{
    BenchEnvironment environment;
    auto processor = makeProcessor();
    OrvelAudioProcessorEditor editor (*processor);
    editor.showPage ((int) state.range (0));
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    int theme = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        editor.applyTheme (theme = 1 - theme);
        state.ResumeTiming();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (editorPaintAfterThemeChange)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
