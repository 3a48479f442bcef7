// The Surface Lab: one paint at its own 1040 x 540 with both panels, a full
// output history and a clean LIVE SOURCE image (only the output waterfall is
// stroked; the source is a cached image).
#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/home/HomePanels.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void surfaceLabPaintCleanSource (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    processor.setUiVisualQuality (static_cast<int> (state.range (0)));
    OrvelLookAndFeel look;
    orvel::ui::SurfaceLiveTest lab (processor);
    lab.setLookAndFeel (&look);
    lab.setMode (static_cast<int> (state.range (1)));
    orvel::EngineTelemetry t;
    lab.telemetrySource = [&t] (orvel::EngineTelemetry& out) { out = t; };
    for (int i = 0; i < orvel::ui::SurfaceLiveTest::historyLines; ++i)
    {
        t.sequence = (uint32_t) i + 1;
        t.activeVoiceCount = 1;
        t.peakHold = 0.4f;
        for (size_t j = 0; j < t.scope.size(); ++j)
            t.scope[j] = 0.4f * std::sin (0.2f * (float) j + 0.3f * (float) i);
        lab.poll();
    }

    juce::Image image (juce::Image::ARGB, lab.getWidth(), lab.getHeight(), true);
    {
        juce::Graphics g (image);
        lab.paintEntireComponent (g, true); // renders the source image once
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        lab.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.counters["source_renders"] = lab.getSourceRenderCount();
    lab.setLookAndFeel (nullptr);
}
// Arguments: visual quality, mode (2 both panels, 1 output only).
BENCHMARK (surfaceLabPaintCleanSource)->Args ({ 2, 2 })->Args ({ 0, 2 })->Args ({ 2, 1 })->Unit (benchmark::kMillisecond);
} // namespace
