#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OrvelAudioProcessor;

// The plug-in window. This first form is a plain placeholder: the framework's
// generic editor would build a control for each of the several thousand parameters.
class OrvelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OrvelAudioProcessorEditor (OrvelAudioProcessor& owner);
    ~OrvelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    OrvelAudioProcessor& orvelProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelAudioProcessorEditor)
};
