#pragma once

#include "ui/foundation/TranslationCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::ui
{
// Every visible text of the editor is English inside the program and passes
// through translate() where it is shown. Texts that never translate:
// - empty texts, and every text while the effective language is "en";
// - a language's own name ("Deutsch", "日本語", ...), so the language menu stays readable;
// - protected terms (units, feature and product names: "Hz", "dB", "MIDI", "LFO", "Orvel", ...),
//   also with blanks around them;
// - readouts such as "12.5 dB", "-inf dB", "440 Hz" (a number and a unit, the unit in any case);
// - oscillator names "OSC A", "OSC 12";
// - the text of a component with the property `orvelLiteralText` (preset and scene names),
//   which its painter leaves untranslated.
// Composite texts are translated piece by piece: "OPERATOR 3", "LFO 2 Phase", "16 steps",
// "VOICES 12/64", and texts split at a line feed, "  /  ", " / ", " | " or ": " (the value
// after ": " is never translated; a head may also be found with its colon, "Cutoff:").
// A text without a translation comes back unchanged.
//
// Message thread (they read the language preference).
//
// Call it qualified, orvel::ui::translate (text): with a juce::String argument
// an unqualified call also finds juce::translate and is ambiguous.

juce::String translate (const juce::String& text);

// translate(), then "%1" is replaced by the first argument, "%2" by the
// second and so on. Placeholders come from the translated pattern only:
// an argument that itself contains "%2" is inserted verbatim.
juce::String translateWithArguments (const juce::String& text, const juce::StringArray& arguments);

// The same rules with an explicit catalogue and language (tests, tools).
juce::String translateFor (const TranslationCatalogue& catalogue, const juce::String& language, const juce::String& text);

// Test-only: an observer told of every text translate() returns with a piece
// that has no catalogue entry in the effective language (the whole text and
// that piece; a text of several pieces can report several). Texts that never
// translate by rule (protected terms, readouts, language names, values after
// ": ") are not reported, nor is anything while the language is "en". Unset
// in the program, where it costs one pointer test per call. Message thread.
using MissingTranslationObserver = void (*) (void* context, const juce::String& text, const juce::String& piece);
void setMissingTranslationObserver (MissingTranslationObserver observer, void* context);

// Stores `orvelPlaceholder` (the English text) and `orvelPlaceholderColour`
// (0xAARRGGBB) on the editor and shows the translated text, in that colour,
// while the editor is empty. translateComponentTree() translates it again later.
void setPlaceholder (juce::TextEditor& editor, const juce::String& text, juce::Colour colour);

// Walks the component and its descendants (depth first, children in order):
// re-translates text-editor placeholders, gives text editors without
// `orvelFixedLatinInput` a makeFont() font of their height and style for the
// text they hold, and sets the translated text of buttons and non-editable
// labels as their accessibility title (unless the component carries
// `orvelLiteralText`). A title the owner set before the first walk is kept as
// the English source (`orvelSourceTitle`) and translated in place of the text.
// Labels given a message by setLocalisedText() show it again in the new language.
// Other visible texts stay English; painters translate them.
void translateComponentTree (juce::Component& root);

// The protected terms (units, feature and product names) that never translate.
const juce::StringArray& getProtectedTerms();

// In a right-to-left interface, the text as a left-to-right isolate (U+2066
// ... U+2069), so that a Latin run such as a number with its unit ("7.5 kHz",
// "-3 dB") keeps its reading order inside a right-to-left line. Unchanged in
// the other languages.
juce::String isolateLeftToRight (const juce::String& text);

// True for a code point in U+0600..U+06FF or U+0750..U+077F.
bool containsArabicScript (const juce::String& text);

// In "ar", a left-justified text that contains Arabic script becomes
// right-justified (other flags kept); everything else keeps its justification.
juce::Justification justificationForText (const juce::String& text, juce::Justification justification);

// Component property names used by the translation layer.
namespace properties
{
inline const juce::Identifier literalText { "orvelLiteralText" };
inline const juce::Identifier placeholder { "orvelPlaceholder" };
inline const juce::Identifier placeholderColour { "orvelPlaceholderColour" };
inline const juce::Identifier fixedLatinInput { "orvelFixedLatinInput" };
} // namespace properties
} // namespace orvel::ui
