// The module diagrams on the message thread: one timer tick over the nineteen
// page diagrams with nothing changed, the oscillator preview's cache hit and
// miss, painting each kind at its page size and painting the oscillator lab
// (engines view 0, FM view 1) at scale 1.0, whole or one preview area.
#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"
#include "ui/widgets/OscillatorPreview.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
struct ShowingEnvironment
{
    ShowingEnvironment() : saved (orvel::ui::editorEnvironment())
    {
        orvel::ui::editorEnvironment().isShowing = [] (const juce::Component&) { return true; };
    }
    ~ShowingEnvironment() { orvel::ui::editorEnvironment() = saved; }
    orvel::ui::EditorEnvironment saved;
};

struct Diagram
{
    int kind, index, w, h;
};

// The nineteen page diagrams with their page sizes.
const Diagram pageDiagrams[] {
    { 0, 0, 452, 118 }, { 1, 0, 480, 166 }, { 2, 0, 1560, 180 }, { 3, 0, 190, 145 }, { 3, 1, 190, 145 },
    { 3, 2, 190, 145 }, { 3, 3, 190, 145 }, { 4, 0, 420, 115 },  { 5, 0, 1000, 565 }, { 6, 0, 506, 210 },
    { 7, 0, 310, 182 }, { 7, 1, 310, 182 }, { 7, 2, 310, 182 },  { 7, 3, 310, 182 },  { 8, 0, 1400, 25 },
    { 9, 0, 282, 172 }, { 9, 1, 462, 220 }, { 9, 2, 462, 220 },  { 9, 3, 462, 220 },
};

void visualsIdleTick (benchmark::State& state)
{
    ShowingEnvironment environment;
    OrvelAudioProcessor processor;
    std::vector<std::unique_ptr<OrvelModuleVisual>> visuals;
    for (const auto& d : pageDiagrams)
    {
        visuals.push_back (std::make_unique<OrvelModuleVisual> (processor, d.kind, d.index));
        visuals.back()->setBounds (0, 0, d.w, d.h);
    }
    orvel::EngineTelemetry telemetry;
    for (auto& visual : visuals)
        visual->refreshIfChanged (telemetry, false);
    for (auto _ : state)
        for (auto& visual : visuals)
            visual->refreshIfChanged (telemetry, false);
}
BENCHMARK (visualsIdleTick)->Unit (benchmark::kMicrosecond);

void previewCacheHit (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    benchmark::DoNotOptimize (orvel::ui::renderOscillatorPreview (processor, 0, nullptr, true));
    for (auto _ : state)
        benchmark::DoNotOptimize (orvel::ui::renderOscillatorPreview (processor, 0, nullptr, true));
}
BENCHMARK (previewCacheHit)->Unit (benchmark::kMicrosecond);

// Each call moves the table position, so every call renders (engine by argument).
void previewCacheMiss (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto* engine = processor.parameterState.getParameter ("osc2Engine");
    engine->setValueNotifyingHost (engine->convertTo0to1 ((float) state.range (0)));
    auto* position = processor.parameterState.getRawParameterValue (state.range (0) == 0 ? "osc2WavetablePosition" : "osc2Wave");
    float value = 0.0f;
    for (auto _ : state)
    {
        value = value > 90.0f ? 0.0f : value + 1.0f;
        position->store (value);
        benchmark::DoNotOptimize (orvel::ui::renderOscillatorPreview (processor, 1, nullptr, true));
    }
}
BENCHMARK (previewCacheMiss)->Arg (0)->Arg (1)->Arg (4)->Unit (benchmark::kMicrosecond);

void visualPaint (benchmark::State& state)
{
    const auto& d = pageDiagrams[(size_t) state.range (0)];
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    OrvelModuleVisual visual (processor, d.kind, d.index);
    visual.setLookAndFeel (&lookAndFeel);
    visual.setBounds (0, 0, d.w, d.h);
    juce::Image image (juce::Image::ARGB, d.w, d.h, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        visual.paintEntireComponent (g, false);
    }
    visual.setLookAndFeel (nullptr);
    state.SetLabel ("kind " + std::to_string (d.kind));
}
BENCHMARK (visualPaint)->DenseRange (0, 18)->Unit (benchmark::kMicrosecond);

void oscillatorLabPaint (benchmark::State& state)
{
    ShowingEnvironment environment;
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    OrvelOscillatorLabPanel lab (processor);
    lab.setLookAndFeel (&lookAndFeel);
    lab.setBounds (0, 0, 1560, 790);
    lab.setFmMode (state.range (0) == 1);
    juce::Image image (juce::Image::ARGB, 1560, 790, true);
    // Argument 1: the whole panel (a first paint or a theme change), else only
    // one preview's area, as the window repaints it when a timer tick moved a wave.
    const bool whole = state.range (1) == 1;
    // A first paint outside the timing: fonts, the catalogue and the kept layers fill once.
    {
        juce::Graphics g (image);
        lab.paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        if (! whole)
            g.reduceClipRegion (18, 174, 345, 165);
        lab.paintEntireComponent (g, false);
    }
    lab.setLookAndFeel (nullptr);
}
BENCHMARK (oscillatorLabPaint)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
} // namespace
