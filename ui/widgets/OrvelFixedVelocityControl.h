#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The fixed note velocity: a "FIX LEVEL" toggle and a level slider (0..127,
// shown as 0..100 %). Bound by bind() after construction.
class OrvelFixedVelocityControl : public juce::Component
{
public:
    OrvelFixedVelocityControl() = default;
    ~OrvelFixedVelocityControl() override;

    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& componentId);
    void resized() override;

    juce::TextButton& getToggle() noexcept { return toggle; }
    juce::Slider& getLevelSlider() noexcept { return level; }

    // The shown text of a level (0..127) and the level of a typed text; text
    // that is not a number gives the current level back.
    static juce::String levelToText (double level);
    static double textToLevel (const juce::String& text, double currentLevel);

private:
    juce::TextButton toggle;
    juce::Slider level;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> toggleAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelFixedVelocityControl)
};
