#pragma once

#include "ui/foundation/ParameterAttachments.h"
#include "ui/widgets/OrvelDial.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One row of a page's dial table: title, unit suffix (with its leading blank,
// may be empty) and the parameter bound at construction.
struct DialControlSpec
{
    juce::String title;
    juce::String suffix;
    juce::String parameterId;
};

// One row of a page's choice table; the texts are in choice-index order.
struct ChoiceControlSpec
{
    juce::String title;
    juce::String parameterId;
    juce::StringArray choices;
};

// A page dial: the slider and its title label.
struct PageDial
{
    orvel::ui::ParameterSlider slider;
    juce::Label title;
};

// A page choice box and its title label.
struct PageChoice
{
    juce::ComboBox box;
    juce::Label title;
};

using SliderSlot = std::unique_ptr<orvel::ui::ParameterSliderAttachment>;
using ComboSlot = std::unique_ptr<orvel::ui::ParameterComboBoxAttachment>;

namespace orvel::ui
{
// Attachments for ids the state holds; an older project that lacks the id
// leaves the control unbound (null), so its edits write nothing.
SliderSlot makeSliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                 juce::Slider& slider);
ComboSlot makeComboAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                               juce::ComboBox& box);

// Moves a control to another parameter: the old attachment leaves the
// registry and is destroyed before the new one exists, so the control is
// never bound twice and the old parameter keeps its value.
inline void rebindSlot (SliderSlot& slot, juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                        juce::Slider& slider)
{
    slot.reset();
    slot = makeSliderAttachment (state, parameterId, slider);
}

inline void rebindSlot (ComboSlot& slot, juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                        juce::ComboBox& box)
{
    slot.reset();
    slot = makeComboAttachment (state, parameterId, box);
}

// The raw value of a parameter, or the fallback when the state lacks it.
float rawParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                    float fallback = 0.0f);
} // namespace orvel::ui
