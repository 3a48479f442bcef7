// The FX page: the rack rows and the slot editor.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/widgets/FxTypes.h"

void OrvelAudioProcessorEditor::setupFxPage()
{
    pageContainers[4].addAndMakeVisible (pageBackgrounds[4]);
}

void OrvelAudioProcessorEditor::layoutFxPage()
{
    const auto slot = juce::jlimit (0, 15, fxPageMembers.selectedSlot);
    const auto editorAccent = orvel::ui::accentRoleForFxType (orvelProcessor.getEffectiveFxSlotType (slot));
    auto& background = pageBackgrounds[4];
    background.setBounds (pageContainers[4].getLocalBounds());
    background.setSections ({
        { { 20, 70, 455, 775 }, "FX CHAIN", "A / B / POST / DRAG TO REORDER", 2, true },
        { { 485, 70, 1095, 775 }, "EFFECT EDITOR", "ONE SELECTED PROCESSOR / CLEAN PARAMETER FOCUS", editorAccent, true },
    });
}

void OrvelAudioProcessorEditor::refreshFxRack() {}

void OrvelAudioProcessorEditor::refreshFxMeters() {}

void OrvelAudioProcessorEditor::selectFxSlot (int slot)
{
    fxPageMembers.selectedSlot = juce::jlimit (0, 15, slot);
    refreshFxRack();
    resized();
}
