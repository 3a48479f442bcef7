/*
 * Binds sliders and combo boxes to parameters by adding labels and a registry entry to the
 * framework's attachments. Each constructor lets the base class connect the control first, then
 * writes the control's properties and registers it last, under the attachment's own address. The
 * deleters pass that same address to take the entry out again.
 */
#include "ui/foundation/ParameterAttachments.h"

#include "ui/widgets/BoundControlRegistry.h"

namespace orvel::ui
{
namespace
{
void setAccentRole (juce::Component& control, const juce::String& parameterId)
{
    // Ids without a role (FX slots, ...) keep a role the page set itself.
    const int role = accentRoleForParameter (parameterId);

    // Role 0 is written like the others; only a negative result leaves the property alone.
    if (role >= 0)
        control.getProperties().set (properties::accentRole, role);
}
} // namespace

ParameterSliderAttachment::ParameterSliderAttachment (juce::AudioProcessorValueTreeState& state,
                                                      const juce::String& parameterId,
                                                      juce::Slider& slider)
    : SliderAttachment (state, parameterId, slider)
{
    slider.getProperties().set (properties::parameterId, parameterId);

    // The base constructor has already made the parameter's default the double-click value, so
    // this must come after it to put 100 in its place.
    if (parameterId == "vectorAmount")
        slider.setDoubleClickReturnValue (true, 100.0, juce::ModifierKeys::altModifier);

    setAccentRole (slider, parameterId);

    slider.getProperties().remove (properties::effectiveValue);
    slider.getProperties().remove (properties::effectivePosition);

    registerBoundControl (this, state, slider);
}

ParameterComboBoxAttachment::ParameterComboBoxAttachment (juce::AudioProcessorValueTreeState& state,
                                                          const juce::String& parameterId,
                                                          juce::ComboBox& comboBox)
    : ComboBoxAttachment (state, parameterId, comboBox)
{
    comboBox.getProperties().set (properties::parameterId, parameterId);
    comboBox.getProperties().remove (properties::effectiveChoiceText);
    setAccentRole (comboBox, parameterId);

    registerBoundControl (this, state, comboBox);
}
} // namespace orvel::ui

void std::default_delete<orvel::ui::ParameterSliderAttachment>::operator() (orvel::ui::ParameterSliderAttachment* attachment) const
{
    // The entry goes while the attachment still exists, so the registry never holds a dangling
    // address.
    orvel::ui::unregisterBoundControl (attachment);
    delete attachment;
}

void std::default_delete<orvel::ui::ParameterComboBoxAttachment>::operator() (orvel::ui::ParameterComboBoxAttachment* attachment) const
{
    orvel::ui::unregisterBoundControl (attachment);
    delete attachment;
}
