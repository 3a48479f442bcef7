// The preset browser drawer ("preset.browser").
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupPresetBrowserDrawer()
{
    browseButton.setComponentID ("preset.browse");
    browserDrawer.container.setComponentID ("preset.browser");
    browserDrawer.container.addAndMakeVisible (browserDrawer.background);
    addChildComponent (browserDrawer.container);
}

void OrvelAudioProcessorEditor::showPresetBrowser (bool show)
{
    if (show)
    {
        saveDrawer.container.setVisible (false);
        saveDrawer.managedPresetId = {};
        saveDrawer.managingExisting = false;
        compareButton.setToggleState (false, juce::dontSendNotification);
        creativeDrawer.container.setVisible (false);
    }

    browserDrawer.container.setVisible (show);
    if (show)
        browserDrawer.container.toFront (false);
}

void OrvelAudioProcessorEditor::stepPreset (int) {}

void OrvelAudioProcessorEditor::refreshPresetBrowserFilterChoices() {}

void OrvelAudioProcessorEditor::refreshPresetBrowserList (bool) {}
