#include "ui/foundation/LocalisedText.h"

#include "ui/foundation/Translation.h"

namespace orvel::ui
{
namespace
{
const juce::Identifier patternProperty { "orvelTextPattern" };
const juce::Identifier argumentsProperty { "orvelTextArguments" };
const juce::Identifier translatedArgumentsProperty { "orvelTextTranslatedArguments" };
} // namespace

juce::String LocalisedText::render() const
{
    auto shown = arguments;
    for (int i = 0; i < shown.size() && i < 32; ++i)
        if ((translatedArguments >> i) & 1u)
            shown.set (i, orvel::ui::translate (shown[i]));
    return orvel::ui::translateWithArguments (pattern, shown);
}

void setLocalisedText (juce::Label& label, const LocalisedText& text)
{
    auto& props = label.getProperties();
    props.set (properties::literalText, true);
    props.set (patternProperty, text.pattern);
    props.set (translatedArgumentsProperty, (int) text.translatedArguments);
    juce::Array<juce::var> list;
    for (const auto& argument : text.arguments)
        list.add (argument);
    props.set (argumentsProperty, list);
    label.setText (text.render(), juce::dontSendNotification);
}

void refreshLocalisedText (juce::Component& component)
{
    auto* label = dynamic_cast<juce::Label*> (&component);
    const auto& props = component.getProperties();
    if (label == nullptr || ! props.contains (patternProperty))
        return;

    LocalisedText text;
    text.pattern = props[patternProperty].toString();
    if (const auto* list = props[argumentsProperty].getArray())
        for (const auto& argument : *list)
            text.arguments.add (argument.toString());
    text.translatedArguments = (juce::uint32) (int) props[translatedArgumentsProperty];
    label->setText (text.render(), juce::dontSendNotification);
}
} // namespace orvel::ui
