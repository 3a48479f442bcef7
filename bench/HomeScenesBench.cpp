// The HOME page with the scene editor open on CUSTOM: one refresh tick at
// visual quality 4 with nothing changed (the eight lanes refresh every tick).
#include "processor/OrvelAudioProcessor.h"
#include "ui/home/OrvelDashboard.h"

#include <benchmark/benchmark.h>

namespace
{
void homeTickSceneEditorCustom (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    processor.setUiVisualQuality (4);
    if (auto* custom = processor.parameterState.getParameter ("sceneCustomEnabled"))
        custom->setValueNotifyingHost (1.0f);
    OrvelDashboard page (processor, 0);
    page.setSize (1600, 915);
    if (auto* open = dynamic_cast<juce::Button*> (page.findChildWithID ("home.scenes.open")); open != nullptr && open->onClick)
        open->onClick();
    double now = 1000.0;
    page.tick (now);
    for (auto _ : state)
    {
        now += 8.0;
        page.tick (now);
    }
}
BENCHMARK (homeTickSceneEditorCustom)->Unit (benchmark::kMicrosecond);
} // namespace
