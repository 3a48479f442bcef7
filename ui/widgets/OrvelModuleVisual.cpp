#include "ui/widgets/OrvelModuleVisual.h"

OrvelModuleVisual::OrvelModuleVisual (OrvelAudioProcessor& owner, int visualKind, int visualIndex)
    : processor (owner), kind (visualKind), index (visualIndex)
{
    setInterceptsMouseClicks (false, false);
}

void OrvelModuleVisual::refreshIfChanged (const orvel::EngineTelemetry&, bool) {}

void OrvelModuleVisual::setEnvelopeIndex (int envelope)
{
    envelopeIndex = juce::jlimit (0, 3, envelope);
}
