// The HOME page: one refresh tick with a note held and nothing changed, and
// painting the whole page at 100 % (1600 x 915, visual quality 2).
#include "processor/OrvelAudioProcessor.h"
#include "ui/home/OrvelDashboard.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
std::unique_ptr<OrvelAudioProcessor> makeHomeProcessor (int quality)
{
    auto processor = std::make_unique<OrvelAudioProcessor>();
    processor->setUiVisualQuality (quality);
    return processor;
}

orvel::EngineTelemetry heldNote()
{
    orvel::EngineTelemetry t;
    t.activeVoiceCount = 1;
    t.peakHold = 0.5f;
    t.velocity = 0.8f;
    t.envelopes[0].level = 0.7f;
    for (size_t i = 0; i < t.scope.size(); ++i)
        t.scope[i] = 0.5f * std::sin (0.2f * (float) i);
    return t;
}

void homeTickHeldNote (benchmark::State& state)
{
    auto processor = makeHomeProcessor (4);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    auto telemetry = heldNote();
    page.telemetrySource = [&telemetry] (orvel::EngineTelemetry& out) { out = telemetry; };
    double now = 1000.0;
    for (auto _ : state)
    {
        ++telemetry.sequence;
        now += 8.0;
        page.tick (now);
    }
}
BENCHMARK (homeTickHeldNote)->Unit (benchmark::kMicrosecond);

void homePaintWholePage (benchmark::State& state)
{
    auto processor = makeHomeProcessor (2);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    auto telemetry = heldNote();
    telemetry.sequence = 1;
    page.telemetrySource = [&telemetry] (orvel::EngineTelemetry& out) { out = telemetry; };
    page.tick (1000.0);
    juce::Image image (juce::Image::ARGB, 1600, 915, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        page.paintEntireComponent (g, true);
    }
}
BENCHMARK (homePaintWholePage)->Unit (benchmark::kMillisecond);
} // namespace
