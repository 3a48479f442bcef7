// The HOME page: one refresh tick with a note held and nothing changed,
// painting the whole page at 100 % (1600 x 915, visual quality 2), and
// painting only the rectangles a playing tick asks to repaint.
#include "processor/OrvelAudioProcessor.h"
#include "ui/home/OrvelDashboard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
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

// Ticks the page a few times with `advance` before each tick, records what the
// last tick repaints, and paints the page clipped to those rectangles, the way
// the window would.
void paintWhatATickRepaints (benchmark::State& state, OrvelDashboard& page, const std::function<void()>& advance)
{
    double now = 1000.0;
    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        advance();
        page.tick (now += 125.0);
    }
    juce::RectangleList<int> areas;
    page.onAreaRepaint = [&areas] (juce::Rectangle<int> area) { areas.add (area); };
    advance();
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
    long long pixels = 0;
    for (const auto& r : areas)
        pixels += (long long) r.getWidth() * r.getHeight();
    state.counters["pixels"] = (double) pixels;
}

// What a tick with a sounding note repaints (visual quality 2).
void homePaintPlayingTick (benchmark::State& state)
{
    auto processor = makeHomeProcessor (2);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    auto telemetry = heldNote();
    page.telemetrySource = [&telemetry] (orvel::EngineTelemetry& out) { out = telemetry; };
    paintWhatATickRepaints (state, page, [&telemetry] { ++telemetry.sequence; });
}
BENCHMARK (homePaintPlayingTick)->Unit (benchmark::kMillisecond);

// The same with what a sounding note moves between two ticks: the oscillators'
// phases, filter 1's cutoff, the envelope and the output trace.
void homePaintPlayingTickMoving (benchmark::State& state)
{
    auto processor = makeHomeProcessor (2);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    auto telemetry = heldNote();
    telemetry.envelopes[0].stage = 3;
    page.telemetrySource = [&telemetry] (orvel::EngineTelemetry& out) { out = telemetry; };
    paintWhatATickRepaints (state, page, [&telemetry]
    {
        ++telemetry.sequence;
        for (auto& phase : telemetry.oscillatorPhases)
            phase = std::fmod (phase + 0.137f, 1.0f);
        telemetry.filterCutoffHz[0] = telemetry.filterCutoffHz[0] > 5000.0f ? 1200.0f : 9000.0f;
        telemetry.envelopes[0].stageProgress = std::fmod (telemetry.envelopes[0].stageProgress + 0.1f, 1.0f);
        std::rotate (telemetry.scope.begin(), telemetry.scope.begin() + 3, telemetry.scope.end());
    });
}
BENCHMARK (homePaintPlayingTickMoving)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The DODEZE DAZO field at the real page size (1600 x 915).
juce::Rectangle<int> fieldOf (const OrvelDashboard& page)
{
    return page.getVectorFieldBounds();
}

// One Surface render at visual quality 2 (drawn at twice the resolution).
void homeSurfaceRenderQuality2 (benchmark::State& state)
{
    auto processor = makeHomeProcessor (2);
    processor->setVectorSurfaceStyle (0);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    page.tick (1000.0);
    const auto field = fieldOf (page);
    for (auto _ : state)
        page.paintSurfaceView (field.getWidth(), field.getHeight());
    state.counters["width"] = field.getWidth();
    state.counters["height"] = field.getHeight();
}
BENCHMARK (homeSurfaceRenderQuality2)->Unit (benchmark::kMillisecond);

// One Zudov Ered render at a visual quality (the height field is cached).
void renderZudovEred (benchmark::State& state, int quality)
{
    auto processor = makeHomeProcessor (quality);
    processor->setVectorSurfaceStyle (1);
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    page.tick (1000.0);
    const auto field = fieldOf (page);
    page.paintSurfaceView (field.getWidth(), field.getHeight());
    for (auto _ : state)
        page.paintSurfaceView (field.getWidth(), field.getHeight());
}

void homeZudovEredRenderQuality4 (benchmark::State& state) { renderZudovEred (state, 4); }
BENCHMARK (homeZudovEredRenderQuality4)->Unit (benchmark::kMillisecond);

// Quality 2: 64 terrain rows in place of 44.
void homeZudovEredRenderQuality2 (benchmark::State& state) { renderZudovEred (state, 2); }
BENCHMARK (homeZudovEredRenderQuality2)->Unit (benchmark::kMillisecond);

// A playing tick at visual quality 4 and the repaint it asks for, the field
// included, painted the way the window would (clipped to those rectangles).
// The style comes from the argument: 0 Surface, 1 Zudov Ered (re-rendered
// whenever its pulse moves).
void homePlayingTickQuality4 (benchmark::State& state)
{
    auto processor = makeHomeProcessor (4);
    processor->setVectorSurfaceStyle ((int) state.range (0));
    OrvelDashboard page (*processor, 0);
    page.setSize (1600, 915);
    auto telemetry = heldNote();
    page.telemetrySource = [&telemetry] (orvel::EngineTelemetry& out) { out = telemetry; };
    juce::Image image (juce::Image::ARGB, 1600, 915, true);
    double now = 1000.0;
    juce::RectangleList<int> areas;
    page.onAreaRepaint = [&areas] (juce::Rectangle<int> area) { areas.add (area); };
    const auto tickAndPaint = [&]
    {
        areas.clear();
        ++telemetry.sequence;
        page.tick (now += 8.0);
        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        page.paintEntireComponent (g, true);
    };
    for (int warmUp = 0; warmUp < 4; ++warmUp)
        tickAndPaint();
    const auto rendersBefore = page.getSurfaceRenderCount();
    // The window's timer fires every 8 ms and a tick re-renders once 8 ms have
    // passed: a faster tick here renders less often than it would there. The
    // ticks that did render are timed apart.
    double renderTickSeconds = 0.0;
    int renderTicks = 0;
    for (auto _ : state)
    {
        const auto before = page.getSurfaceRenderCount();
        const auto start = std::chrono::steady_clock::now();
        tickAndPaint();
        if (page.getSurfaceRenderCount() != before)
        {
            renderTickSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            ++renderTicks;
        }
    }
    state.counters["renders"] = (double) (page.getSurfaceRenderCount() - rendersBefore) / (double) state.iterations();
    state.counters["renderTickMs"] = renderTicks > 0 ? 1000.0 * renderTickSeconds / renderTicks : 0.0;
}
BENCHMARK (homePlayingTickQuality4)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
