#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace orvel::ui
{
// Display name of an effect type code 0..29 ("Empty" for 0 and any other value).
juce::String fxTypeName (int type);

// The family of an effect type code: "Distortion", "Modulation", "Delay",
// "Reverb", "EQ", "Dynamics", "TolvaneFXs", an extended type's own category,
// or "FX" for every other code.
juce::String fxTypeCategory (int type);

// The accent role of a type's family: Reverb 1, Distortion 2, Pitch 3,
// Delay 4, Stereo and EQ 5, Dynamics and Lo-Fi 6, Granular, Spectral and
// TolvaneFXs 7, anything else 0.
int accentRoleForFxType (int type);

// Menu item id of a built-in type 1..13, or of mode m of extended type t.
constexpr int fxMenuItemId (int type, int mode) noexcept { return type >= 14 ? 1000 + 32 * type + mode : type; }

// The effect-type menu: a section header, then one submenu per group
// (Reverb, Delay, Pitch, Stereo, Modulation, Distortion, TolvaneFXs, Lo-Fi,
// Granular, Spectral, EQ / Dynamics); the current type (and mode) ticked.
// The chosen id reads back through decodeFxMenuChoice.
juce::PopupMenu createFxTypeMenu (const juce::String& title, int currentType, int currentMode);

// "fxSlot" + (slot + 1) + the extended type's id prefix + "Mode".
juce::String fxSlotModeParameterId (std::pair<int, int> choice, int slotIndex);

// A row's drag description: "orvel-fx-slot:" + the slot index.
juce::String fxSlotDescription (int slotIndex);

// The slot index 0..15 of a row's drag description, else -1. Digits are read
// one by one and the value checked before it can grow past the limit.
int parseFxSlotDescription (const juce::var& description);
} // namespace orvel::ui

// One row of the FX rack list: shows a slot, starts a drag of its slot when
// pulled more than 5 pixels, and takes another row's drop to reorder the
// chain (before or after itself by the half the pointer is over).
class OrvelFxSlotRow : public juce::TextButton, public juce::DragAndDropTarget
{
public:
    using MoveCallback = std::function<void (int sourceSlot, int targetSlot, bool after)>;

    OrvelFxSlotRow (int slotIndex, MoveCallback onMove);

    const int slotIndex;
    int chainPosition = -1;
    MoveCallback onMove;
    bool dragging = false;
    bool dragOver = false;
    bool dropAfter = false;
    bool slotEnabled = true;
    bool hasSlotControls = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void updateDragHover (const SourceDetails&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelFxSlotRow)
};
