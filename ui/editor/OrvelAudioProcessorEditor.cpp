#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"

OrvelAudioProcessorEditor::OrvelAudioProcessorEditor (OrvelAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), orvelProcessor (owner)
{
    setSize (800, 500);
    // The output peaks are gathered only while an editor exists to show them.
    orvelProcessor.peakMeteringEnabled = true;
}

OrvelAudioProcessorEditor::~OrvelAudioProcessorEditor()
{
    orvelProcessor.peakMeteringEnabled = false;
}

void OrvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawFittedText ("Orvel", getLocalBounds().removeFromTop (getHeight() / 2), juce::Justification::centredBottom, 1);
    g.setFont (14.0f);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawFittedText ("Version " + juce::String (JucePlugin_VersionString) + "  -  instance "
                          + juce::String (orvelProcessor.getInstanceNumber()),
                      getLocalBounds().removeFromBottom (getHeight() / 2 - 8), juce::Justification::centredTop, 1);
}
