// The Surface Lab: one paint at its own 1040 x 540 with both panels, a full
// output history and a clean LIVE SOURCE image. With the third argument 1 a
// new block arrives before each paint (outside the timing), so the output
// waterfall is stroked each time, as while a note plays; with 0 nothing
// changed since the last paint.
#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/home/HomePanels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
    const bool newBlocks = state.range (2) != 0;
    for (auto _ : state)
    {
        if (newBlocks)
        {
            state.PauseTiming();
            ++t.sequence;
            std::rotate (t.scope.begin(), t.scope.begin() + 1, t.scope.end());
            lab.poll();
            state.ResumeTiming();
        }
        juce::Graphics g (image);
        lab.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.counters["source_renders"] = lab.getSourceRenderCount();
    state.counters["output_renders"] = lab.getOutputRenderCount();
    lab.setLookAndFeel (nullptr);
}
// Arguments: visual quality, mode (2 both panels, 1 output only), a new block before each paint.
BENCHMARK (surfaceLabPaintCleanSource)
    ->Args ({ 2, 2, 1 })
    ->Args ({ 2, 2, 0 })
    ->Args ({ 0, 2, 0 })
    ->Args ({ 2, 1, 1 })
    ->Unit (benchmark::kMillisecond);
} // namespace
