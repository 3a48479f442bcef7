#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The noise colour or texture: fifteen entries over two parameters. "White",
// "Pink" and "Brown" set noiseType (and clear noiseExtension); the textures
// set noiseExtension, which wins while it is above 0.
class OrvelNoiseSelector : public juce::ComboBox
{
public:
    OrvelNoiseSelector() = default;
    ~OrvelNoiseSelector() override;

    void bind (juce::AudioProcessorValueTreeState& state);

    // Writes one parameter in real units as one gesture; nothing when it is
    // already within 0.001 of the value.
    void setParameterValue (const juce::String& parameterId, float value);

    // The item id shown for the two parameter values.
    static int itemIdFor (int noiseType, int noiseExtension);

private:
    void showCurrentItem();
    void userChoseItem();

    juce::AudioProcessorValueTreeState* state = nullptr;
    std::unique_ptr<juce::ParameterAttachment> typeAttachment, extensionAttachment;
    int noiseTypeValue = 0;
    int noiseExtensionValue = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelNoiseSelector)
};
