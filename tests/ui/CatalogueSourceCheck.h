#pragma once

#include <juce_core/juce_core.h>

namespace orvel::test
{
// Checks the translation sources in a folder laid out like resources/translations
// (locales.json and one folder per area with <code>.json files) and returns one
// message per fault, each naming the locale, the area and the text (or the file
// and key of a malformed source):
// - a file that is not a JSON object of texts, a key given twice in one file;
// - an English text that does not map to itself;
// - an area without en.json, or without the file of a locale;
// - an English text without a translation in a locale, a translation of a text
//   the English list does not hold, an empty translation;
// - a translation that drops or adds one of "%1", "%2", "%3";
// - a translation that drops a protected term its English holds as a word;
// - a text (after key normalisation) listed by two areas.
// Restrict to one area or one locale with a non-empty name (the cross-area
// check then still reads every area's English list).
juce::StringArray checkCatalogueSources (const juce::File& folder, const juce::String& onlyArea = {},
                                         const juce::String& onlyLocale = {});

// Texts of the other areas that hold a term of the "glossary" area as a word
// but whose translation does not hold the glossary's word for it (ignoring
// case): one line each, for a person to judge (inflected forms show up too).
juce::StringArray listGlossaryDeviations (const juce::File& folder);

// One word per term and language: an upper-case label of another area that
// names exactly one glossary term, the rest of it numbers, single letters,
// "OSC" and protected terms ("FEEDBACK 4", "OSC A WARP", "MIDI MODE"), must
// hold the glossary's word for that term (ignoring case; a word of it may be
// shortened with a full stop, "BLOQ.", and in Arabic may drop its article).
// One message per label that uses another word, naming locale, area, text,
// translation and the glossary's word. A label that uses the term in another
// sense is let through by a line of "glossary-exceptions.txt" in the folder:
// the locale, the text in double quotes, then why.
juce::StringArray checkGlossaryTerms (const juce::File& folder);

// The keys of a flat JSON object in the order written, duplicates included,
// as written between their quotes. Empty for text that is not such an object.
juce::StringArray readObjectKeysInOrder (const juce::String& json);
} // namespace orvel::test
