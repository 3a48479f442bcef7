// The editor on the message thread: opening it, one light timer tick, one
// heavy pass and painting the whole canvas at 100 %.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <array>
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

// Theme changes back and forth on one page, each followed by the first paint;
// the theme change itself is timed or not.
void themeChangeThenPaint (benchmark::State& state, bool timeTheThemeChange)
{
    BenchEnvironment environment;
    auto processor = makeProcessor();
    OrvelAudioProcessorEditor editor (*processor);
    editor.showPage ((int) state.range (0));
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    int theme = 0;
    for (auto _ : state)
    {
        if (! timeTheThemeChange)
            state.PauseTiming();
        editor.applyTheme (theme = 1 - theme);
        if (! timeTheThemeChange)
            state.ResumeTiming();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

// The first paint after a theme change, when the page background is drawn anew.
void editorPaintAfterThemeChange (benchmark::State& state) { themeChangeThenPaint (state, false); }
BENCHMARK (editorPaintAfterThemeChange)->Arg (2)->Unit (benchmark::kMillisecond);

// The whole skin change as the user waits for it: applying the theme and the first paint.
void editorThemeChangeAndPaint (benchmark::State& state) { themeChangeThenPaint (state, true); }
BENCHMARK (editorThemeChangeAndPaint)->Arg (2)->Unit (benchmark::kMillisecond);
// A press and release at the button's centre, as the framework delivers them.
void click (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto event = [&] (juce::ModifierKeys modifiers)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, modifiers,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, centre, now, 1, false);
    };
    component.mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    component.mouseUp (event ({}));
}

// Switching pages through the page strip: a click on the page's button and
// the first paint of the whole editor with that page shown. The argument is
// the button's place in the strip; before each switch (outside the timing)
// the strip's previous page is shown and painted, as when a user steps
// through the pages.
void editorPageSwitch (benchmark::State& state)
{
    static constexpr std::array<const char*, editorPageCount> stripNames { "HOME", "SYNTH", "TONE", "WAVE", "MOD", "FX",
                                                                          "OUTPUT", "MSEG", "ROUTING", "MACROS", "ARP" };
    BenchEnvironment environment;
    auto processor = makeProcessor();
    OrvelAudioProcessorEditor editor (*processor);
    const auto position = (size_t) state.range (0);
    const auto previous = (position + editorPageCount - 1) % editorPageCount;
    auto* target = orvel::test::findById (editor, "nav.detail." + juce::String (PageStripMembers::pageOrder[position]));
    auto* from = orvel::test::findById (editor, "nav.detail." + juce::String (PageStripMembers::pageOrder[previous]));
    if (target == nullptr || from == nullptr)
    {
        state.SkipWithError ("page strip button not found");
        return;
    }
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        click (*from);
        paint();
        state.ResumeTiming();
        click (*target);
        paint();
    }
    if (editor.getCurrentPage() != PageStripMembers::pageOrder[position])
        state.SkipWithError ("the click did not show the page");
    state.SetLabel (stripNames[position]);
}
BENCHMARK (editorPageSwitch)->DenseRange (0, editorPageCount - 1)->Unit (benchmark::kMillisecond);
} // namespace
