#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel::ui
{
// A message kept as its English pattern and arguments, so it can be shown
// again in whatever language is in force: a status line that outlives a
// language change must be rendered from its key, never kept as the text of
// the language it was first shown in.
struct LocalisedText
{
    LocalisedText() = default;
    LocalisedText (const char* patternText) : pattern (patternText) {}
    LocalisedText (juce::String patternText, juce::StringArray argumentTexts = {}, juce::uint32 translatedMask = 0)
        : pattern (std::move (patternText)), arguments (std::move (argumentTexts)), translatedArguments (translatedMask)
    {
    }

    juce::String pattern;
    juce::StringArray arguments;
    // Bit i set: argument i is English interface text (an effect name) and is
    // translated too; other arguments (numbers, file and preset names) stay as given.
    juce::uint32 translatedArguments = 0;
    // Argument i is itself a message when nested[i] holds one (an effect's row
    // and name, an LFO's scope): rendered in the current language in its place.
    std::vector<LocalisedText> nested;

    // Makes argument `index` the message `text`.
    LocalisedText& withNested (int index, LocalisedText text);

    bool isEmpty() const noexcept { return pattern.isEmpty(); }

    // The pattern translated with its arguments in place, in the current language.
    juce::String render() const;

    bool operator== (const LocalisedText& other) const noexcept
    {
        return pattern == other.pattern && arguments == other.arguments && translatedArguments == other.translatedArguments
               && nested == other.nested;
    }
    bool operator!= (const LocalisedText& other) const noexcept { return ! (*this == other); }
};

// Shows the rendered text in the label (marked literal, so painters do not
// translate it once more) and keeps the message on the label, so that
// translateComponentTree() renders it again after a language change. A nested
// argument is kept as rendered now.
void setLocalisedText (juce::Label& label, const LocalisedText& text);

// Renders the message setLocalisedText() kept on this component again, if any.
void refreshLocalisedText (juce::Component& component);
} // namespace orvel::ui
