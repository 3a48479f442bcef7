#include "ui/widgets/EffectiveValueEngine.h"

namespace orvel::ui
{
void EffectiveValueEngine::refresh (juce::Component&, const orvel::EngineTelemetry&, bool) {}
} // namespace orvel::ui
