#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::ui
{
// A catalogue key: white space removed at both ends, then each blank, tab,
// carriage return and line feed becomes one blank (runs are not merged, so
// "a  b" and "a b" are different keys, while "a\tb" and "a b" are the same).
juce::String normaliseCatalogueKey (const juce::String& text);

// The interface's translations: the locales in catalogue order and, per locale
// code, a map from normalised English source text to translated text.
// The program's own catalogue is the JSON document "OrvelLanguages.json"
// compiled into it (merged at build time from resources/translations/); it is
// parsed once, on first use, and never changes afterwards.
//
// Document: { "version": 1, "complete": bool, "sourceLanguage": "en",
//             "locales": [ { "code", "name" (the language's own name), "rtl", "contentTag" }, ... ],
//             "translations": { "<code>": { "<English text>": "<translation>", ... }, ... } }
class TranslationCatalogue
{
public:
    struct Locale
    {
        juce::String code, name;
        bool rtl = false;
    };

    using LocaleMap = std::unordered_map<std::string, juce::String>;

    // Builds a catalogue from a document of the form above. Missing or
    // mistyped members are skipped (a malformed document gives an empty
    // catalogue); when two sources normalise to the same key, the first stays.
    explicit TranslationCatalogue (const juce::String& jsonDocument);

    // The program's catalogue, built on first call (thread-safe).
    static const TranslationCatalogue& instance();

    // The embedded document itself, as compiled into the program.
    static juce::String getEmbeddedDocument();

    // The translation map of a locale code (exact code), or nullptr.
    const LocaleMap* findLocaleMap (const juce::String& code) const;

    // Index of a locale code (exact) in `locales`, or -1.
    int indexOfLocale (const juce::String& code) const;

    // Translation of a text in one locale map: the entry for its normalised
    // key, else the entry for its upper-case form's key, else an empty string
    // (which every caller takes as "no translation").
    static juce::String lookup (const LocaleMap& localeMap, const juce::String& text);

    std::vector<Locale> locales;
    std::unordered_map<std::string, LocaleMap> maps;
};

// Same as TranslationCatalogue::instance().
const TranslationCatalogue& getTranslationCatalogue();
} // namespace orvel::ui
