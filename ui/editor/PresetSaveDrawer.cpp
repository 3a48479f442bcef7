// The preset save and manage drawer ("preset.save.drawer").
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/foundation/Translation.h"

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

void OrvelAudioProcessorEditor::applyDrawerPlaceholders (juce::Colour placeholderColour)
{
    auto& browser = browserDrawer;
    orvel::ui::setPlaceholder (browser.search, "Name, tag, author, description...", placeholderColour);
    const auto& palette = lookAndFeel.getPalette();
    browser.list.setColour (juce::ListBox::outlineColourId, palette.getColourSlot (5).withAlpha (0.24f));
    if (auto* model = browser.listModel.get())
    {
        model->nameColour = palette.getColourSlot (7);
        model->detailColour = palette.getColourSlot (8);
        model->accentColour = palette.getColourSlot (10);
        browser.list.repaint();
    }
}
