// The Compare A/B and Controlled Random drawer ("drawer.compare").
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupCreativePresetDrawer()
{
    creativeDrawer.container.setComponentID ("drawer.compare");
    creativeDrawer.container.addAndMakeVisible (creativeDrawer.background);
    addChildComponent (creativeDrawer.container);
}

void OrvelAudioProcessorEditor::showCreativePresetDrawer (bool show)
{
    if (show)
    {
        saveDrawer.container.setVisible (false);
        saveDrawer.managedPresetId = {};
        saveDrawer.managingExisting = false;
        browserDrawer.container.setVisible (false);
    }

    compareButton.setToggleState (show, juce::dontSendNotification);
    creativeDrawer.container.setVisible (show);
    if (show)
        creativeDrawer.container.toFront (false);
}

void OrvelAudioProcessorEditor::refreshCompareStatus() {}
