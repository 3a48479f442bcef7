#pragma once

#include "ui/foundation/LocalisedText.h"
#include "ui/pages/PageControls.h"
#include "ui/widgets/FxTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class FxPerformancePanel;
class OrvelFxTelemetryPanel;
class OrvelModuleVisual;

// Members of the FX page: the rack's rows in chain order, its routing and
// commands, and the editor of the one selected slot.
struct FxPageMembers
{
    static constexpr int slotCount = 16;
    static constexpr int valueDialCount = 16;
    static constexpr int optionCount = 3;

    int selectedSlot = 0;

    // The status line: a command's message until its expiry, else the default text.
    orvel::ui::LocalisedText statusMessage;
    double statusExpiryMs = 0.0;
    bool statusError = false;

    // What the slot editor was last bound for; -1 while unbound.
    int boundSlot = -1;
    int boundType = -1;
    int boundMode = -1;

    juce::String layoutKey;

    PageChoice rackMode; // bound to fxRackMode, never shown
    PageChoice routing;  // mirrors the processor's topology, not bound
    PageDial parallelMix, sendLevel, returnLevel, dryLevel;
    juce::Label summary;
    juce::Viewport chainViewport;
    juce::Component rackContent;

    struct SlotControls
    {
        std::unique_ptr<OrvelFxSlotRow> row;
        juce::TextButton power;
        juce::TextButton replace { "REPLACE" };
        PageChoice branch;
        std::array<PageDial, 3> levels; // WET IN, WET OUT, MIX
    };
    std::array<SlotControls, slotCount> slots;

    juce::TextButton moveEarlier { "MOVE EARLIER" }, moveLater { "MOVE LATER" }, copy { "COPY" }, paste { "PASTE" },
        resetSlot { "RESET SLOT" }, remove { "REMOVE" }, addEffect { "+ ADD EFFECT" },
        useSavedChain { "USE SAVED CHAIN" }, clearRack { "CLEAR RACK" };
    juce::TextButton signalFlow { "SIGNAL FLOW" };
    juce::Label status;

    std::unique_ptr<FxPerformancePanel> performancePanel;
    std::unique_ptr<OrvelModuleVisual> flowVisual;
    std::unique_ptr<OrvelFxTelemetryPanel> telemetry;

    // The slot editor: MODE, three OPTION boxes and 16 PARAM dials, labelled
    // and bound for whatever the selected slot holds.
    PageChoice mode;
    std::array<PageChoice, optionCount> options;
    std::array<PageDial, valueDialCount> values;
    // Whether the bound effect uses the mode box (hidden controls keep their cells).
    bool modeUsed = false;
};

namespace orvel::ui
{
// The path summary under the routing box: positions (01..16) per branch in
// chain order. `branches` holds each active slot's branch (0 A, 1 B, 2 POST)
// in chain order; topology 0 LINEAR, 1 PARALLEL A/B, 2 SEND / RETURN.
// In the current language: the words of the line come from the catalogue,
// the row numbers stay as the chain prints them.
juce::String fxPathSummary (const std::vector<int>& branches, int topology);

// Where a dropped row lands among the active slots: the target's position,
// one further when dropped on its lower half, one less when the dragged row
// came from above, clamped to the active range.
int fxDropIndex (int draggedPosition, int targetPosition, bool insertAfter, int activeCount);

} // namespace orvel::ui
