#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{
struct EngineTelemetry;
}

namespace orvel::ui
{
// Publishes the values the sound really uses (effective values, positions,
// live modulation positions, choice texts) as properties on the bound controls.
struct EffectiveValueEngine
{
    static void refresh (juce::Component& editor, const orvel::EngineTelemetry& telemetry, bool live);
};
} // namespace orvel::ui
