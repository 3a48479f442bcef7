#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drag-to-modulate: the source box, DRAG MOD and the target overlays.
struct ModulationInteractionMembers
{
    bool clickToAssign = false;
    bool dragActive = false;
};
