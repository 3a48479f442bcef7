/*
 * Parses the JSON document into a list of locales and one hash map per locale code, and answers
 * lookups in them. Storing and looking up both build their keys with toKey(), so a text meets its
 * entry only as long as the two sides keep using the same normalisation. The program's catalogue
 * is a function static built from the embedded bytes, and the lookups only read it.
 */
#include "ui/foundation/TranslationCatalogue.h"

// Generated at build time from resources/translations/ (see TranslationCatalogue.cmake there).
namespace OrvelLanguageData
{
extern const char OrvelLanguages_json[];
extern const int OrvelLanguages_jsonSize;
} // namespace OrvelLanguageData

namespace orvel::ui
{
namespace
{
std::string toKey (const juce::String& text)
{
    return normaliseCatalogueKey (text).toStdString();
}
} // namespace

juce::String normaliseCatalogueKey (const juce::String& text)
{
    // Characters are replaced by position, so the second string needs one blank for each character
    // of the first. "a\r\nb" therefore becomes "a" and "b" with two blanks between.
    return text.trim().replaceCharacters ("\t\r\n", "   ");
}

TranslationCatalogue::TranslationCatalogue (const juce::String& jsonDocument)
{
    // A failed parse gives a void value whose properties are missing, so both blocks below are
    // skipped.
    const auto document = juce::JSON::parse (jsonDocument);

    if (const auto* localeList = document.getProperty ("locales", {}).getArray())
    {
        for (const auto& entry : *localeList)
        {
            Locale locale;
            const auto code = entry.getProperty ("code", {});
            const auto name = entry.getProperty ("name", {});
            // A locale with a mistyped code or name is still added, with an empty string there, so
            // indices keep following the document.
            locale.code = code.isString() ? code.toString() : juce::String();
            locale.name = name.isString() ? name.toString() : juce::String();
            locale.rtl = entry.getProperty ("rtl", {}).isBool() && (bool) entry.getProperty ("rtl", {});
            locales.push_back (locale);
        }
    }

    if (auto* translations = document.getProperty ("translations", {}).getDynamicObject())
    {
        for (const auto& localeEntry : translations->getProperties())
        {
            // Creates the map even when the value is no object; findLocaleMap() then returns an
            // empty map, not nullptr.
            auto& localeMap = maps[localeEntry.name.toString().toStdString()];

            if (auto* texts = localeEntry.value.getDynamicObject())
                for (const auto& text : texts->getProperties())
                    if (text.value.isString())
                        localeMap.emplace (toKey (text.name.toString()), text.value.toString()); // the first of equal keys stays
        }
    }
}

const TranslationCatalogue& TranslationCatalogue::instance()
{
    static const TranslationCatalogue catalogue (getEmbeddedDocument());
    return catalogue;
}

juce::String TranslationCatalogue::getEmbeddedDocument()
{
    return juce::String::fromUTF8 (OrvelLanguageData::OrvelLanguages_json, OrvelLanguageData::OrvelLanguages_jsonSize);
}

const TranslationCatalogue::LocaleMap* TranslationCatalogue::findLocaleMap (const juce::String& code) const
{
    const auto found = maps.find (code.toStdString());
    return found != maps.end() ? &found->second : nullptr;
}

int TranslationCatalogue::indexOfLocale (const juce::String& code) const
{
    for (size_t i = 0; i < locales.size(); ++i)
        if (locales[i].code == code)
            return (int) i;

    return -1;
}

juce::String TranslationCatalogue::lookup (const LocaleMap& localeMap, const juce::String& text)
{
    auto found = localeMap.find (toKey (text));

    // "Cutoff" can thus use the entry "CUTOFF", but "CUTOFF" does not find "Cutoff". The
    // translation comes back in the case in which it is stored.
    if (found == localeMap.end())
        found = localeMap.find (toKey (text.toUpperCase()));

    return found != localeMap.end() ? found->second : juce::String();
}

const TranslationCatalogue& getTranslationCatalogue()
{
    return TranslationCatalogue::instance();
}
} // namespace orvel::ui
