// The output meters and side panels on the message thread: painting the
// OUTPUT page, one header meter tick, and one MidiXY.xml write as a slider
// drag makes on each step.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/OrvelOutputFinishPanel.h"

#include <benchmark/benchmark.h>

namespace
{
// The OUTPUT page at 100 % with live readouts: held peaks, RMS, correlation.
void outputPagePaint (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    juce::Component page;
    page.setLookAndFeel (&lookAndFeel);
    OrvelOutputFinishPanel panel (processor);
    panel.setBounds (0, 0, 1600, 1000);
    page.addAndMakeVisible (panel);

    auto& meter = processor.outputMeter;
    meter.rmsLeft = 0.2f;
    meter.rmsRight = 0.15f;
    meter.correlation = 0.6f;
    meter.monoSumDb = -1.2f;
    meter.sequence = 2;
    panel.updateTelemetry (0.7f, 0.5f, 1.0);

    juce::Image image (juce::Image::ARGB, 1600, 1000, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    page.setLookAndFeel (nullptr);
}
BENCHMARK (outputPagePaint)->Unit (benchmark::kMillisecond);

// What the editor does for the header meter on each tick: update, tooltip, paint.
void headerMeterTick (benchmark::State& state)
{
    OrvelLookAndFeel lookAndFeel;
    OrvelStereoOutputMeter meter;
    meter.setLookAndFeel (&lookAndFeel);
    meter.setBounds (0, 0, 182, 46);
    juce::Image image (juce::Image::ARGB, 182, 46, true);
    double now = 1.0;
    float peak = 0.5f;
    for (auto _ : state)
    {
        now += 1.0 / 60.0;
        peak = peak > 0.9f ? 0.01f : peak * 1.1f;
        meter.ballistics.update (peak, peak * 0.8f, now);
        meter.setTooltip ("Output sample peaks (dBFS), after Master and wavetable audition.\nL: "
                          + orvel::ui::formatMeterReading (meter.ballistics, 0, true) + "   R: "
                          + orvel::ui::formatMeterReading (meter.ballistics, 1, true));
        juce::Graphics g (image);
        meter.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    meter.setLookAndFeel (nullptr);
}
BENCHMARK (headerMeterTick)->Unit (benchmark::kMicrosecond);

// One mapping change written through to MidiXY.xml (under the benchmark's data root).
void midiXYWrite (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto mapping = processor.hardwareXY.getMapping();
    mapping.x.source = 1;
    int step = 0;
    for (auto _ : state)
    {
        mapping.x.minimum = (float) (step++ % 50) / 100.0f;
        benchmark::DoNotOptimize (processor.setHardwareXYMapping (mapping, true));
    }
}
BENCHMARK (midiXYWrite)->Unit (benchmark::kMicrosecond);
} // namespace
