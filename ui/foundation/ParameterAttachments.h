#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace orvel::ui
{
// The framework's slider attachment (value kept in step, one change gesture
// and one unnamed undo transaction per user gesture) that also labels the
// slider with `orvelParameterId` and its accent role, clears live values left
// from an earlier binding and enters the slider into the bound-control
// registry (BoundControlRegistry.h).
//
// An attachment leaves the registry before it is deleted: a std::unique_ptr
// that owns one unregisters it when it deletes it (see the deleters below);
// an owner that deletes one otherwise calls unregisterBoundControl first.
class ParameterSliderAttachment : public juce::AudioProcessorValueTreeState::SliderAttachment
{
public:
    ParameterSliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                               juce::Slider& slider);
};

// The same for a combo box bound to a choice parameter (item id = choice
// index + 1).
class ParameterComboBoxAttachment : public juce::AudioProcessorValueTreeState::ComboBoxAttachment
{
public:
    ParameterComboBoxAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                 juce::ComboBox& comboBox);
};
} // namespace orvel::ui

// Owning pointers of attachments unregister them before deleting them, so a
// reset, reassignment or destruction never leaves an entry behind.
namespace std
{
template <>
struct default_delete<orvel::ui::ParameterSliderAttachment>
{
    void operator() (orvel::ui::ParameterSliderAttachment* attachment) const;
};

template <>
struct default_delete<orvel::ui::ParameterComboBoxAttachment>
{
    void operator() (orvel::ui::ParameterComboBoxAttachment* attachment) const;
};
} // namespace std
