#pragma once

#include "ui/pages/ModulationRoutes.h"
#include "ui/widgets/ModulationDragDrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Drag-to-modulate: the source box, DRAG MOD and the target overlays.
struct ModulationInteractionMembers
{
    bool clickToAssign = false; // armed: the next click on a highlighted control assigns
    bool dragActive = false;    // a modulation source is being dragged
    juce::Label sourceLabel;
    juce::ComboBox sourceBox;
    std::unique_ptr<OrvelModulationDragButton> assignButton;
    // Every overlay, in creation order; each lies over its control as a sibling.
    std::vector<std::unique_ptr<OrvelModulationTargetOverlay>> overlays;
    orvel::ui::RouteValueCache routeValues {};
    bool routeValuesBuilt = false;
};

namespace orvel::ui
{
// The FX target of slot-editor dial `dial` (0..15) for an effect type in a
// slot (0..15): four targets per slot for the built-in effects that have them
// (in three groups by type), sixteen for the extended effects; 0 for none.
int fxSlotEditorTarget (int slot, int effectType, int dial);
} // namespace orvel::ui
