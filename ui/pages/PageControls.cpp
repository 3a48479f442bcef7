// The builders of the pages' dials and choice boxes, their attachments and
// the editor's one-shot parameter write.
#include "ui/pages/PageControls.h"
#include "processor/OrvelParameterState.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "ui/foundation/Fonts.h"

namespace orvel::ui
{
// The slot stays empty when the state has no such id, and the slider is left as it was. An
// attachment needs a real parameter to bind to, so the lookup comes first.
SliderSlot makeSliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                 juce::Slider& slider)
{
    if (state.getParameter (parameterId) == nullptr)
        return {};
    return SliderSlot (new ParameterSliderAttachment (state, parameterId, slider));
}

// Follows the same empty-slot rule. The box should already hold its items, because attaching
// selects the entry for the current value.
ComboSlot makeComboAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                               juce::ComboBox& box)
{
    if (state.getParameter (parameterId) == nullptr)
        return {};
    return ComboSlot (new ParameterComboBoxAttachment (state, parameterId, box));
}

// Gives the value in the parameter's own units, not 0..1. The fallback is returned unchanged, with
// no range applied.
float rawParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float fallback)
{
    const auto* value = state.getRawParameterValue (parameterId);
    return value != nullptr ? value->load() : fallback;
}
} // namespace orvel::ui

namespace
{
void addTitle (juce::Component& page, juce::Label& title, const juce::String& name)
{
    title.setText (name, juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    // The colour is looked up through the page's parents and stored in the label, so a later
    // change to the page's colour does not reach the title.
    title.setColour (juce::Label::textColourId, page.findColour (juce::Label::textColourId, true));
    page.addAndMakeVisible (title);
}
} // namespace

void OrvelAudioProcessorEditor::addDialControl (juce::Component& page, orvel::ui::ParameterSlider& dial,
                                                juce::Label& title, const juce::String& name,
                                                const juce::String& suffix)
{
    dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // A full sweep takes 240 pixels of drag, so 60 pixels move the dial a quarter of its travel.
    dial.setMouseDragSensitivity (240);
    dial.setScrollWheelEnabled (false);
    dial.setWantsKeyboardFocus (true);
    // The dial keeps a bare pointer to the processor's state, so it must not be used after the
    // processor is gone.
    dial.parameterState = &orvelProcessor.parameterState;
    dial.setTitle (name);
    dial.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 20);
    dial.setTextValueSuffix (suffix);
    page.addAndMakeVisible (dial);
    addTitle (page, title, name);
}

void OrvelAudioProcessorEditor::addChoiceControl (juce::Component& page, juce::ComboBox& box, juce::Label& title,
                                                  const juce::String& name, const juce::StringArray& items)
{
    box.setTitle (name);
    // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected": items[0] gets id
    // 1.
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
    page.addAndMakeVisible (box);
    addTitle (page, title, name);
}

void OrvelAudioProcessorEditor::setParameterValue (const juce::String& parameterId, float value)
{
    auto* parameter = orvelProcessor.parameterState.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // The host takes 0..1, so the plain value is made legal first and then scaled. On a linear
    // 0..10 range with step 1, 7.3 snaps to 7 and is sent as 0.7.
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (value));
    // The gesture pair marks the write as one complete touch for hosts recording automation; each
    // begin needs its end.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

void OrvelAudioProcessorEditor::writeWithUndo (const juce::String& transactionName, const juce::String& parameterId,
                                               float value)
{
    // The tree is brought up to date first, so changes still pending from an
    // earlier gesture land in that gesture's step, not in this one.
    auto& state = orvelProcessor.parameterState;
    orvel::flushParameterEdits (state);
    orvelProcessor.undoManager.beginNewTransaction (transactionName);
    setParameterValue (parameterId, value);
    // The state copies parameter values into its tree with a delay, so flushing here places the
    // new value in the step just named rather than in a later one.
    orvel::flushParameterEdits (state);
}
