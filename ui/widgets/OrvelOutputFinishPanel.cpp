#include "ui/widgets/OrvelOutputFinishPanel.h"

#include "processor/OrvelAudioProcessor.h"

OrvelOutputFinishPanel::OrvelOutputFinishPanel (OrvelAudioProcessor& owner) : processor (owner) {}

OrvelOutputFinishPanel::~OrvelOutputFinishPanel()
{
    processor.outputMeter.meteringEnabled = false;
    processor.monoListening = false;
}

void OrvelOutputFinishPanel::updateTelemetry (const std::array<float, 2>&, double) {}

void OrvelOutputFinishPanel::visibilityChanged()
{
    followVisibility();
}

void OrvelOutputFinishPanel::parentHierarchyChanged()
{
    followVisibility();
}

void OrvelOutputFinishPanel::followVisibility()
{
    // A tab component shows a page by making it its child, so both count.
    const bool shown = isVisible() && getParentComponent() != nullptr;
    processor.outputMeter.meteringEnabled = shown;
    if (! shown)
        processor.monoListening = false;
}
