// The HOME page: one refresh tick with a note held and nothing changed,
// painting the whole page at 100 % (1600 x 915, visual quality 2), and
// painting only the rectangles a playing tick asks to repaint.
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

// What a tick with a sounding note repaints (visual quality 2), painted the
// way the window would: the page clipped to those rectangles.
void homePaintPlayingTick (benchmark::State& state)
{
    auto processor = makeHomeProcessor (2);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    auto telemetry = heldNote();
    page.telemetrySource = [&telemetry] (orvel::EngineTelemetry& out) { out = telemetry; };
    double now = 1000.0;
    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        ++telemetry.sequence;
        page.tick (now += 125.0);
    }
    juce::RectangleList<int> areas;
    page.onAreaRepaint = [&areas] (juce::Rectangle<int> area) { areas.add (area); };
    ++telemetry.sequence;
    page.tick (now += 125.0);
    page.onAreaRepaint = nullptr;
    juce::Image image (juce::Image::ARGB, 1600, 915, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        page.paintEntireComponent (g, true);
    }
    state.counters["rectangles"] = (double) areas.getNumRectangles();
    state.counters["pixels"] = (double) [&areas]
    {
        long long n = 0;
        for (const auto& r : areas)
            n += (long long) r.getWidth() * r.getHeight();
        return n;
    }();
}
BENCHMARK (homePaintPlayingTick)->Unit (benchmark::kMillisecond);
} // namespace
