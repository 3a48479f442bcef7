// The preset save and manage drawer ("preset.save.drawer").
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupPresetSaveDrawer()
{
    auto& drawer = saveDrawer;
    drawer.container.setComponentID ("preset.save.drawer");
    drawer.container.addAndMakeVisible (drawer.background);
    // The toolbar's name field, type choice and DELETE live in the drawer.
    drawer.container.addAndMakeVisible (presetToolbar.nameField);
    drawer.container.addAndMakeVisible (presetToolbar.typeChoice);
    drawer.container.addAndMakeVisible (presetToolbar.deleteButton);
    addChildComponent (drawer.container);
}

void OrvelAudioProcessorEditor::installPresetSaveDrawerHandlers()
{
    presetToolbar.saveButton.onClick = [this] { showPresetSaveDrawer (true); };
    presetToolbar.deleteButton.onClick = [this] { confirmDeleteUserPreset(); };
}

void OrvelAudioProcessorEditor::showPresetSaveDrawer (bool forNewPreset)
{
    auto& drawer = saveDrawer;
    if (drawer.container.isVisible())
    {
        drawer.container.setVisible (false);
        drawer.managedPresetId = {};
        drawer.managingExisting = false;
        refreshPresetStatus (false);
        return;
    }

    browserDrawer.container.setVisible (false);
    compareButton.setToggleState (false, juce::dontSendNotification);
    creativeDrawer.container.setVisible (false);

    drawer.managingExisting = ! forNewPreset;
    drawer.container.setVisible (true);
    drawer.container.toFront (false);
    refreshPresetStatus (false);
}

void OrvelAudioProcessorEditor::confirmDeleteUserPreset() {}

void OrvelAudioProcessorEditor::applyDrawerPlaceholders (juce::Colour) {}
