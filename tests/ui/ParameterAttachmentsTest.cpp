/*
 * Checks what the slider and combo box attachments do to a control while they live: tag it with
 * the parameter id and sometimes an accent role, drop stale live values, follow the parameter and
 * list the control in a shared registry. Each test builds a control, often with leftover
 * properties, attaches it to a UiTestProcessor parameter and reads the properties back.
 * Attachments are declared after the processor and the control, so they are destroyed first.
 */
#include "ui/foundation/ParameterAttachments.h"
#include "ui/widgets/BoundControlRegistry.h"

#include "UiTestProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace props = orvel::ui::properties;

// Looks an attachment up by address, which is only compared and never followed, so the address of
// a destroyed attachment may be passed too. Null means it is not registered.
const orvel::ui::BoundControl* findEntry (const void* owner)
{
    for (const auto& entry : orvel::ui::boundControls())
        if (entry.attachment == owner)
            return &entry;

    return nullptr;
}

TEST (ParameterAttachments, SliderAttachmentLabelsClearsAndRegistersTheSlider)
{
    orvel::test::UiTestProcessor processor;
    juce::Slider slider;
    // Leftovers of an earlier binding: attaching must remove both effective values and replace
    // role 5 by the parameter's own, 7.
    slider.getProperties().set (props::effectiveValue, 99.0);
    slider.getProperties().set (props::effectivePosition, 0.9);
    slider.getProperties().set (props::accentRole, 5);

    auto attachment = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "lfo3RateHz", slider);

    EXPECT_EQ (slider.getProperties()[props::parameterId].toString(), "lfo3RateHz");
    EXPECT_EQ ((int) slider.getProperties()[props::accentRole], 7);
    EXPECT_FALSE (slider.getProperties().contains (props::effectiveValue));
    EXPECT_FALSE (slider.getProperties().contains (props::effectivePosition));
    // The expected value is a float on purpose: the parameter's range is in floats, and 0.01f
    // widened to double is not equal to 0.01.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.01f);
    EXPECT_DOUBLE_EQ (slider.getValue(), 2.0);

    const auto* entry = findEntry (attachment.get());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->parameterState, &processor.parameterState);
    EXPECT_EQ (entry->component.get(), &slider);

    // Releasing the owning pointer unregisters the attachment and clears the
    // slider's live values.
    const void* key = attachment.get();
    // Set again after attaching, so that its absence below is the work of the destructor.
    slider.getProperties().set (props::effectiveValue, 3.0);
    attachment.reset();
    EXPECT_EQ (findEntry (key), nullptr);
    EXPECT_FALSE (slider.getProperties().contains (props::parameterId));
    EXPECT_FALSE (slider.getProperties().contains (props::effectiveValue));
}

TEST (ParameterAttachments, RolesOnlyForIdsThatHaveOne)
{
    orvel::test::UiTestProcessor processor;

    juce::Slider ownRole;
    ownRole.getProperties().set (props::accentRole, 4);
    auto a = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "filterCutoffHz", ownRole);
    // This id has no role of its own, so the one the slider already had stays.
    EXPECT_EQ ((int) ownRole.getProperties()[props::accentRole], 4);

    juce::Slider envelope;
    envelope.getProperties().set (props::accentRole, 4);
    auto b = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "env4AttackMs", envelope);
    // Role 0 is a real role, written over the 4.
    EXPECT_EQ ((int) envelope.getProperties()[props::accentRole], 0);

    juce::Slider plain;
    auto c = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "testFreqHz", plain);
    // Asks for the property itself: a missing one would also read as 0 and look like the
    // envelope's role.
    EXPECT_FALSE (plain.getProperties().contains (props::accentRole));
}

TEST (ParameterAttachments, VectorAmountReturnsTo100OnDoubleClick)
{
    orvel::test::UiTestProcessor processor;
    juce::Slider vector, other;
    auto a = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "vectorAmount", vector);
    auto b = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "mseg1Amount", other);

    EXPECT_TRUE (vector.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (vector.getDoubleClickReturnValue(), 100.0);
    // Other ids keep the framework's default: the parameter's default value.
    EXPECT_DOUBLE_EQ (other.getDoubleClickReturnValue(), 50.0);
}

TEST (ParameterAttachments, ComboBoxAttachmentFollowsTheChoiceAndRegisters)
{
    orvel::test::UiTestProcessor processor;
    juce::ComboBox box;
    // The items go in before the attachment is made, because it picks the selected item by its
    // place among those present. Ids start at 1, indices at 0.
    box.addItemList ({ "LP", "HP", "BP" }, 1);
    box.getProperties().set (props::effectiveChoiceText, "BP");

    int changes = 0;
    box.onChange = [&changes] { ++changes; };

    auto attachment = std::make_unique<orvel::ui::ParameterComboBoxAttachment> (processor.parameterState, "filterType", box);
    EXPECT_EQ (box.getProperties()[props::parameterId].toString(), "filterType");
    EXPECT_FALSE (box.getProperties().contains (props::effectiveChoiceText));
    EXPECT_FALSE (box.getProperties().contains (props::accentRole));
    EXPECT_EQ (box.getSelectedItemIndex(), 0);
    ASSERT_NE (findEntry (attachment.get()), nullptr);

    // A parameter change moves the box with a synchronous change message.
    auto* parameter = processor.parameterState.getParameter ("filterType");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (2.0f));
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    EXPECT_GE (changes, 1);

    // A user selection writes the parameter as one undo transaction.
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.value ("filterType"), 1.0f);
    // Moves the selection's value into the tree, where the undo manager gets to see it.
    processor.parameterState.copyState();
    ASSERT_TRUE (processor.undoManager.canUndo());
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (processor.value ("filterType"), 2.0f);

    juce::ComboBox lfoShape;
    lfoShape.addItemList ({ "Sine", "Saw" }, 1);
    auto lfo = std::make_unique<orvel::ui::ParameterComboBoxAttachment> (processor.parameterState, "lfo1Shape", lfoShape);
    EXPECT_EQ ((int) lfoShape.getProperties()[props::accentRole], 1);
}
} // namespace
