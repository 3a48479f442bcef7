// The live-value refresh of one editor tick and painting the FX performance
// panel's pictures, both on the message thread.
#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/EffectiveValueEngine.h"
#include "ui/widgets/FxPerformancePanel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// expects 0 to 1. An id that matches no parameter is skipped silently, leaving the benchmark to
// run without that setting.
void setParameter (OrvelAudioProcessor& processor, const juce::String& id, float value)
{
    if (auto* parameter = processor.parameterState.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// 500 bound sliders, a fully weighted TONE scene and two macro routes.
void effectiveValueRefresh (benchmark::State& state)
{
    auto processor = std::make_unique<OrvelAudioProcessor>();
    setParameter (*processor, "homeSceneBank", 1.0f);
    setParameter (*processor, "vectorAmount", 100.0f);
    setParameter (*processor, "filter1SceneCutoffEnabled", 1.0f);
    setParameter (*processor, "macro1", 70.0f);
    setParameter (*processor, "mod1Source", 8.0f);
    setParameter (*processor, "mod1Amount", 50.0f);
    setParameter (*processor, "mod2Source", 9.0f);
    setParameter (*processor, "mod2Amount", -30.0f);

    std::vector<std::unique_ptr<juce::Slider>> sliders;
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Once 500 sliders exist the loop still walks the remaining parameters but adds nothing;
        // with fewer usable parameters the count stays lower, which is why the real number is
        // reported as a counter.
        if (ranged == nullptr || sliders.size() >= 500)
            continue;
        auto slider = std::make_unique<juce::Slider>();
        const auto& range = ranged->getNormalisableRange();
        // A range with no width cannot be mapped to slider positions, so its parameter gets no
        // control.
        if (! (range.end > range.start))
            continue;
        slider->setRange (range.start, range.end);
        slider->getProperties().set (orvel::ui::properties::parameterId, ranged->getParameterID());
        // The vector's address serves as the owner key for the whole group. Registering before the
        // move is fine: moving the unique_ptr, or growing the vector later, leaves the Slider
        // itself at the same address.
        orvel::ui::registerBoundControl (&sliders, processor->parameterState, *slider);
        sliders.push_back (std::move (slider));
    }

    // The sliders are never added as children here; registration is what links them to the
    // parameter state.
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    orvel::EngineTelemetry block;
    const bool live = state.range (0) != 0;
    if (live)
    {
        // Set once and never advanced, so every live iteration refreshes from the same telemetry
        // block; with argument 0 the block keeps its defaults.
        block.sequence = 7;
        block.activeVoiceCount = 3;
    }
    for (auto _ : state)
        engine.refresh (editor, block, live);
    // Needs the same key as the registration, and runs while the sliders still exist, since they
    // are destroyed on return.
    orvel::ui::unregisterBoundControl (&sliders);
    state.counters["controls"] = (double) sliders.size();
}
BENCHMARK (effectiveValueRefresh)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The panel at the FX page's size, painted at scale 1.0: 26 EQ, 14 Space, 21 grains.
void fxPanelPaint (benchmark::State& state)
{
    auto processor = std::make_unique<OrvelAudioProcessor>();
    const auto type = (int) state.range (0);
    processor->applyFactoryFxEffect (0, type, 0);
    FxPerformancePanel panel (*processor);
    panel.setBounds (0, 0, 1095, 520);
    panel.selectSlot (0);
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    // A first paint outside the timing: the font list and the catalogue load once per process.
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        // A new Graphics per pass starts with a fresh clip and drawing state, while the image is
        // reused so its allocation stays out of the timing.
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
}
BENCHMARK (fxPanelPaint)->Arg (26)->Arg (14)->Arg (21)->Unit (benchmark::kMillisecond);
} // namespace
