#include "ui/foundation/TranslationCatalogue.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using orvel::ui::TranslationCatalogue;

TEST (TranslationCatalogue, KeysAreTrimmedAndEachBreakCharacterIsOneBlank)
{
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("  Save preset \n"), "Save preset");
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("Save\tpreset"), "Save preset");
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("Save\r\npreset"), "Save  preset"); // runs are not merged
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("Save  preset"), "Save  preset");
}

TEST (TranslationCatalogue, BuildsLocalesAndMapsFromTheDocument)
{
    const TranslationCatalogue catalogue (R"({
        "locales": [ { "code": "de", "name": "Deutsch", "rtl": false }, { "code": "ar", "name": "x", "rtl": true },
                     { "name": "nameless" }, 5 ],
        "translations": {
            "de": { "Save  preset": "first", "Save\t\tpreset": "second", "SAVE PRESET": "upper", "Bad": 3 },
            "fr": "not an object"
        } })");

    ASSERT_EQ (catalogue.locales.size(), 4u);
    EXPECT_EQ (catalogue.locales[0].code, "de");
    EXPECT_TRUE (catalogue.locales[1].rtl);
    EXPECT_EQ (catalogue.locales[2].code, "");
    EXPECT_EQ (catalogue.indexOfLocale ("ar"), 1);
    EXPECT_EQ (catalogue.indexOfLocale ("AR"), -1);

    const auto* german = catalogue.findLocaleMap ("de");
    ASSERT_NE (german, nullptr);
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Save  preset"), "first"); // the first of equal keys stays
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Save\t preset"), "first");
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Save preset"), "upper");  // found through its upper case
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Bad"), "");
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Missing"), "");
    EXPECT_NE (catalogue.findLocaleMap ("fr"), nullptr);
    EXPECT_EQ (catalogue.findLocaleMap ("it"), nullptr);

    const TranslationCatalogue broken ("{ not json");
    EXPECT_TRUE (broken.locales.empty());
    EXPECT_TRUE (broken.maps.empty());
}

//==============================================================================
// The program's own catalogue. Fails for a malformed document or a missing
// locale; texts without a translation are only listed.
TEST (TranslationCatalogueCheck, ListsUntranslatedTexts)
{
    const auto document = juce::JSON::parse (TranslationCatalogue::getEmbeddedDocument());
    ASSERT_TRUE (document.isObject()) << "the embedded catalogue is not a JSON object";
    EXPECT_EQ ((int) document["version"], 1);
    EXPECT_EQ (document["sourceLanguage"].toString(), "en");

    const juce::StringArray expectedCodes { "pl", "en", "de", "es", "fr", "it", "pt", "id", "ja", "ko", "zh-Hans", "zh-Hant", "hi",
                                            "ar", "ru", "uk", "tr", "cs", "sk", "nl", "ro", "hu", "sv", "th", "vi" };
    const auto* locales = document["locales"].getArray();
    ASSERT_NE (locales, nullptr);
    ASSERT_EQ (locales->size(), expectedCodes.size());

    for (int i = 0; i < locales->size(); ++i)
    {
        const auto& locale = locales->getReference (i);
        EXPECT_EQ (locale["code"].toString(), expectedCodes[i]);
        EXPECT_TRUE (locale["name"].isString() && locale["name"].toString().isNotEmpty()) << expectedCodes[i];
        EXPECT_TRUE (locale["rtl"].isBool()) << expectedCodes[i];
        EXPECT_EQ ((bool) locale["rtl"], expectedCodes[i] == "ar");
        EXPECT_EQ (locale["contentTag"].toString(), expectedCodes[i] == "pt" ? "pt-BR" : expectedCodes[i]);
    }

    const auto& catalogue = orvel::ui::getTranslationCatalogue();
    ASSERT_EQ (catalogue.locales.size(), (size_t) expectedCodes.size());
    EXPECT_EQ (catalogue.locales[8].name, juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")));

    auto* translations = document["translations"].getDynamicObject();
    ASSERT_NE (translations, nullptr);
    auto* english = document["translations"]["en"].getDynamicObject();
    ASSERT_NE (english, nullptr) << "the English list of interface texts is missing";

    for (const auto& text : english->getProperties())
        EXPECT_EQ (text.value.toString(), text.name.toString()) << "English maps each text to itself";

    int untranslatedTotal = 0;

    for (const auto& code : expectedCodes)
    {
        auto* texts = document["translations"][juce::Identifier (code)].getDynamicObject();
        ASSERT_NE (texts, nullptr) << "locale " << code << " is missing from the catalogue";

        for (const auto& entry : texts->getProperties())
        {
            EXPECT_TRUE (entry.value.isString() && entry.value.toString().isNotEmpty()) << code << ": " << entry.name.toString();
            EXPECT_TRUE (english->hasProperty (entry.name)) << code << " translates a text that is not in the English list: "
                                                            << entry.name.toString();

            // Placeholders of a text with arguments must survive translation.
            if (entry.name.toString().contains ("%1"))
            {
                for (const auto* placeholder : { "%1", "%2", "%3" })
                    EXPECT_EQ (entry.name.toString().contains (placeholder), entry.value.toString().contains (placeholder))
                        << code << ": " << entry.name.toString();
            }
        }

        juce::StringArray untranslated;

        for (const auto& text : english->getProperties())
            if (! texts->hasProperty (text.name))
                untranslated.add (text.name.toString());

        if (! untranslated.isEmpty())
            std::cout << "[ untranslated ] " << code << " (" << untranslated.size() << "): "
                      << untranslated.joinIntoString (" | ") << std::endl;

        untranslatedTotal += untranslated.size();
    }

    std::cout << "[ catalogue    ] " << english->getProperties().size() << " interface texts, "
              << untranslatedTotal << " translations missing over " << expectedCodes.size() - 1 << " locales" << std::endl;
}
} // namespace
