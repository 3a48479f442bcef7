/*
 * Keeps a message as a pattern plus arguments and turns it into text in whatever language is in
 * force at each rendering. setLocalisedText() stores the message in the label's property set under
 * three private keys; refreshLocalisedText() rebuilds it from them and replaces the label's text.
 * Nested messages are flattened to plain strings when stored, so a refresh translates the pattern
 * and the marked arguments again but keeps the nested wording.
 */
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

LocalisedText& LocalisedText::withNested (int index, LocalisedText text)
{
    // The mask translatedArguments has 32 bits, so 31 is the last index it can describe. Both
    // lists are padded with empty entries up to index.
    jassert (index >= 0 && index < 32);
    while (arguments.size() <= index)
        arguments.add ({});
    if ((int) nested.size() <= index)
        nested.resize ((size_t) index + 1);
    nested[(size_t) index] = std::move (text);
    // The bit is dropped because setLocalisedText() stores a nested message already rendered; left
    // set, a refresh would pass that finished text through translate() again.
    translatedArguments &= ~(1u << index);
    return *this;
}

juce::String LocalisedText::render() const
{
    auto shown = arguments;
    for (int i = 0; i < shown.size() && i < 32; ++i)
    {
        if (i < (int) nested.size() && ! nested[(size_t) i].isEmpty())
            shown.set (i, nested[(size_t) i].render());
        else if ((translatedArguments >> i) & 1u)
            shown.set (i, orvel::ui::translate (shown[i]));
    }
    return orvel::ui::translateWithArguments (pattern, shown);
}

void setLocalisedText (juce::Label& label, const LocalisedText& text)
{
    auto& props = label.getProperties();
    props.set (properties::literalText, true);
    props.set (patternProperty, text.pattern);
    props.set (translatedArgumentsProperty, (int) text.translatedArguments);
    juce::Array<juce::var> list;
    for (int i = 0; i < text.arguments.size(); ++i)
        list.add (i < (int) text.nested.size() && ! text.nested[(size_t) i].isEmpty() ? text.nested[(size_t) i].render()
                                                                                       : text.arguments[i]);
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
