/*
 * Checks translation data at three levels: the class that turns a JSON document into locales and
 * key maps, the checkers that read source files from a folder with one subfolder per area, and the
 * program's real sources and embedded document. The fixture writes small JSON files into a folder
 * of its own, runs a checker over it and compares the report as text, so the wording of a problem
 * is part of what is tested. The later tests run the same checkers on the folder
 * ORVEL_TRANSLATIONS_DIR names, then compare the embedded document with a fixed list of locale
 * codes.
 */
#include "CatalogueSourceCheck.h"
#include "platform/DataRoot.h"
#include "ui/foundation/TranslationCatalogue.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using orvel::ui::TranslationCatalogue;

// Normalising is what lets a text in code and a key in a JSON file meet although their white space
// differs; the number of inner blanks still counts.
TEST (TranslationCatalogue, KeysAreTrimmedAndEachBreakCharacterIsOneBlank)
{
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("  Save preset \n"), "Save preset");
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("Save\tpreset"), "Save preset");
    // Carriage return and line feed are two characters, so two blanks come out, and the result is
    // another key than "Save preset".
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("Save\r\npreset"), "Save  preset"); // runs are not merged
    EXPECT_EQ (orvel::ui::normaliseCatalogueKey ("Save  preset"), "Save  preset");
}

TEST (TranslationCatalogue, BuildsLocalesAndMapsFromTheDocument)
{
    // The document mixes good entries with faulty ones: a locale without a code, a number in place
    // of a locale, a number as a translation and a text in place of a language's object. None of
    // them may stop the rest from being read.
    const TranslationCatalogue catalogue (R"({
        "locales": [ { "code": "de", "name": "Deutsch", "rtl": false }, { "code": "ar", "name": "x", "rtl": true },
                     { "name": "nameless" }, 5 ],
        "translations": {
            "de": { "Save  preset": "first", "Save\t\tpreset": "second", "SAVE PRESET": "upper", "Bad": 3 },
            "fr": "not an object"
        } })");

    // The number 5 counts as a locale too, so an index into locales stays equal to the position in
    // the JSON array.
    ASSERT_EQ (catalogue.locales.size(), 4u);
    EXPECT_EQ (catalogue.locales[0].code, "de");
    EXPECT_TRUE (catalogue.locales[1].rtl);
    EXPECT_EQ (catalogue.locales[2].code, "");
    // Codes are compared with their case: "ar" is at index 1, while "AR" gives -1, the result for
    // an unknown code.
    EXPECT_EQ (catalogue.indexOfLocale ("ar"), 1);
    EXPECT_EQ (catalogue.indexOfLocale ("AR"), -1);

    const auto* german = catalogue.findLocaleMap ("de");
    ASSERT_NE (german, nullptr);
    // The JSON escapes in "Save\t\tpreset" are two tabs, which become two blanks, so this key
    // equals "Save  preset" and its value "second" is dropped.
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Save  preset"), "first"); // the first of equal keys stays
    // A tab and a blank also become two blanks, so the text asked for is normalised in the same
    // way as the stored keys.
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Save\t preset"), "first");
    // With one blank there is no exact entry; the upper-case form "SAVE PRESET" is tried next and
    // gives "upper".
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Save preset"), "upper");  // found through its upper case
    // The value 3 is not a text, so the key behaves like one that is absent: both give an empty
    // string.
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Bad"), "");
    EXPECT_EQ (TranslationCatalogue::lookup (*german, "Missing"), "");
    // A language whose value is not an object still has a map, which tells it apart from "it",
    // which the document does not mention.
    EXPECT_NE (catalogue.findLocaleMap ("fr"), nullptr);
    EXPECT_EQ (catalogue.findLocaleMap ("it"), nullptr);

    // A document that cannot be parsed gives an empty catalogue, with neither locales nor maps.
    const TranslationCatalogue broken ("{ not json");
    EXPECT_TRUE (broken.locales.empty());
    EXPECT_TRUE (broken.maps.empty());
}

//==============================================================================
// The checks of the translation sources, on small catalogues written for each
// fault: two locales ("en", "de") and the areas each case needs.
class CatalogueSources : public ::testing::Test
{
protected:
    // Runs before each test on a new fixture object, so no test sees the files of another. If the
    // folder cannot be made, the test body is skipped.
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        write ("locales.json", R"([ { "code": "en", "name": "English", "rtl": false },
                                    { "code": "de", "name": "Deutsch", "rtl": false } ])");
    }

    // Writes one file below the test folder, replacing an earlier one. A failed ASSERT leaves this
    // function, not the test that called it.
    void write (const juce::String& path, const juce::String& text)
    {
        auto file = folder.getChildFile (path);
        // Creating the parent makes the area as well: writing "fx/en.json" is enough for an area
        // "fx" to exist.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Joins the problems with line breaks, so no problem gives "" and several give one line each.
    // An empty area or locale means no restriction.
    juce::String problems (const juce::String& area = {}, const juce::String& locale = {})
    {
        return orvel::test::checkCatalogueSources (folder, area, locale).joinIntoString ("\n");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Inside this process's own test home: the shared temporary folder raced
    // with the same test running in another process.
    juce::File folder = orvel::platform::getUserDataRoot().getParentDirectory().getNonexistentChildFile ("orvel-catalogue", {});
};

TEST_F (CatalogueSources, ACompleteCatalogueHasNoProblem)
{
    write ("pages/en.json", R"({ "RATE": "RATE", "LFO RATE": "LFO RATE", "%1 of %2": "%1 of %2", "Cutoff 12 dB": "Cutoff 12 dB" })");
    write ("pages/de.json", R"({ "RATE": "RATE", "LFO RATE": "LFO-RATE", "%2 von %1": "x", "%1 of %2": "%1 von %2",
                                 "Cutoff 12 dB": "Cutoff 12 dB" })");
    // The comparison is exact, so it also shows that the other pairs raise nothing: "LFO-RATE"
    // still contains LFO, and "%1 von %2" keeps both placeholders. The one report is for the
    // German key that the English file lacks.
    EXPECT_EQ (problems(), R"(locale "de", area "pages", text "%2 von %1": translated but not in the English list)");
}

TEST_F (CatalogueSources, EachFaultFailsNamingLocaleAreaAndText)
{
    // The two JSON files of area "fx" and the whole report they must give; an empty report means
    // the pair is accepted.
    struct Case
    {
        const char* english;
        const char* german;
        const char* expected;
    };

    // The percentage case needs the raw string delimiter ~ because its text contains a bracket
    // followed by a quote, which would end a plain raw string.
    const Case cases[] {
        { R"({ "RATE": "RATE", "MIX": "MIX" })", R"({ "RATE": "RATE" })", R"(locale "de", area "fx", text "MIX": no translation)" },
        { R"({ "MIX": "MIX" })", R"({ "MIX": "  " })", R"(locale "de", area "fx", text "MIX": empty translation)" },
        { R"({ "Step %1": "Step %1" })", R"({ "Step %1": "Schritt" })",
          R"(locale "de", area "fx", text "Step %1": translation "Schritt" drops %1)" },
        { R"({ "Step": "Step" })", R"({ "Step": "Schritt %2" })",
          R"(locale "de", area "fx", text "Step": translation "Schritt %2" adds %2)" },
        { R"~({ "Size (100%)": "Size (100%)" })~", R"~({ "Size (100%)": "Boyut (%100)" })~", "" }, // a percentage, no placeholder
        { R"({ "LFO RATE": "LFO RATE" })", R"({ "LFO RATE": "TIEFTON-RATE" })",
          R"(locale "de", area "fx", text "LFO RATE": translation "TIEFTON-RATE" drops the protected term "LFO")" },
        { R"({ "Gain in dB": "Gain in dB" })", R"({ "Gain in dB": "Pegel in Dezibel" })",
          R"(locale "de", area "fx", text "Gain in dB": translation "Pegel in Dezibel" drops the protected term "dB")" },
        { R"({ "MIX": "Mix" })", R"({ "MIX": "MISCHUNG" })", R"(locale "en", area "fx", text "MIX": English maps a text to itself)" },
        { R"({ "MIX": "MIX", "MIX": "MIX" })", R"({ "MIX": "MISCHUNG" })", R"(file fx/en.json: key "MIX" is given twice)" },
        { R"({ "MIX": "MIX" })", R"({ "MIX": "MISCHUNG", "MIX": "MIXER" })", R"(file fx/de.json: key "MIX" is given twice)" },
    };

    for (const auto& c : cases)
    {
        write ("fx/en.json", c.english);
        write ("fx/de.json", c.german);
        // Equality, not a search, so a fault must be reported once and must not bring a second
        // report with it.
        EXPECT_EQ (problems(), c.expected) << c.english << " / " << c.german;
    }
}

TEST_F (CatalogueSources, MalformedFilesMissingFilesAndSharedTextsFail)
{
    // Four situations stand side by side: a German file cut off in the middle, a key with two
    // inner blanks, an area without a German file, and later a key shared by two areas.
    write ("fx/en.json", R"({ "MIX": "MIX", "Save preset": "Save preset" })");
    write ("fx/de.json", R"({ "MIX": "MISCHUNG", "Save preset": )");
    write ("pages/en.json", R"({ "Save  preset ": "Save  preset " })");
    write ("pages/de.json", R"({ "Save  preset ": "Preset sichern" })");
    write ("meters/en.json", R"({ "PEAK": "PEAK" })");

    // The faults are reported together, so each is searched for in the whole text and their order
    // is left open.
    const auto all = problems();
    EXPECT_TRUE (all.contains ("file fx/de.json: not a JSON object of texts")) << all;
    EXPECT_TRUE (all.contains (R"(locale "de", area "meters", file de.json is missing (1 texts untranslated))")) << all;
    EXPECT_FALSE (all.contains ("\"Save  preset \" is in two areas")) << all; // two blanks make another key

    // Trimmed, " Save preset" equals the key "Save preset" in "fx". The report quotes the text as
    // "pages" wrote it, with its leading blank.
    write ("pages/en.json", R"({ " Save preset": " Save preset" })");
    write ("pages/de.json", R"({ " Save preset": "Preset sichern" })");
    EXPECT_TRUE (problems().contains (R"(text " Save preset" is in two areas: "fx" and "pages")")) << problems();

    // One area or one locale at a time.
    EXPECT_EQ (problems ("meters"), R"(locale "de", area "meters", file de.json is missing (1 texts untranslated))");
    // The missing file is a fault of "de", so asking for "en" alone leaves nothing to report.
    EXPECT_EQ (problems ("meters", "en"), "");
}

TEST_F (CatalogueSources, GlossaryLabelsUseTheGlossarysWord)
{
    // The glossary is an area like the others, with its English terms as keys. GATE and RELEASE
    // stay the same in German, so they have no different word to insist on.
    write ("glossary/en.json", R"({ "FEEDBACK": "FEEDBACK", "LOCK": "LOCK", "GATE": "GATE", "RELEASE": "RELEASE" })");
    // The German text is not ASCII, so its bytes are passed through fromUTF8 rather than to the
    // plain string constructor.
    write ("glossary/de.json",
           juce::String::fromUTF8 (R"({ "FEEDBACK": "RÜCKKOPPLUNG", "LOCK": "SPERRE", "GATE": "GATE", "RELEASE": "RELEASE" })"));

    struct Case
    {
        const char* english;
        const char* german;
        bool passes;
    };
    // LOCK OSC and MIDI FEEDBACK are checked while VISUAL FEEDBACK is not, so OSC and MIDI do not
    // count as other words beside the term. For the short forms, the five letters of "RÜCKK." are
    // enough to recognise RÜCKKOPPLUNG and the two of "RÜ." are not.
    const Case cases[] {
        { "FEEDBACK 4", "RÜCKKOPPLUNG 4", true },
        { "FEEDBACK 4", "RÜCKK. 4", true },              // shortened with a full stop
        { "FEEDBACK 4", "RÜ. 4", false },                // too short to tell
        { "FEEDBACK 4", "ECHO 4", false },
        { "LOCK OSC", "OSC FESTHALTEN", false },
        { "MIDI FEEDBACK", "MIDI-ECHO", false },         // a protected term beside it
        { "GATE RELEASE", "GATE-FREIGABE", true },       // two terms: not checked
        { "VISUAL FEEDBACK", "VISUELLES FEEDBACK", true }, // another word beside it: not checked
        { "Feedback amount", "Echomenge", true },        // sentences are not checked
    };
    for (const auto& c : cases)
    {
        // The English file maps the label to itself, as the source check demands. Each round
        // replaces both files, so one label is tested at a time.
        write ("fx/en.json", juce::String ("{ \"") + c.english + "\": \"" + c.english + "\" }");
        write ("fx/de.json", juce::String ("{ \"") + c.english + "\": \"" + juce::String::fromUTF8 (c.german) + "\" }");
        const auto found = orvel::test::checkGlossaryTerms (folder);
        EXPECT_EQ (found.isEmpty(), c.passes) << c.english << " / " << c.german << ": " << found.joinIntoString ("\n");
    }

    write ("fx/en.json", R"({ "FEEDBACK 4": "FEEDBACK 4" })");
    write ("fx/de.json", R"({ "FEEDBACK 4": "ECHO 4" })");
    EXPECT_EQ (orvel::test::checkGlossaryTerms (folder).joinIntoString ("\n"),
               juce::String::fromUTF8 (
                   R"(locale "de", area "fx", text "FEEDBACK 4": translation "ECHO 4" does not use the glossary's "RÜCKKOPPLUNG" for FEEDBACK)"));
    // An exception names a locale and a quoted text, with the reason after it; a line starting
    // with # is a remark. The other files stay as they were, so this file alone turns the report
    // above into none.
    write ("glossary-exceptions.txt", "# locale \"text\" why\nde \"FEEDBACK 4\"  the echo of the tape unit, not a signal loop\n");
    EXPECT_TRUE (orvel::test::checkGlossaryTerms (folder).isEmpty());
}

TEST (CatalogueSourceKeys, AreReadInFileOrderWithDuplicatesAndEscapes)
{
    // The values hold what could mislead a simple scan: a colon inside a text, and an escaped
    // object with a key of its own. The second "a" has a blank before its colon. Keys come back as
    // spelled, with the backslash kept, and both "a" are listed where a parsed object would hold
    // one.
    const auto keys = orvel::test::readObjectKeysInOrder (R"({ "a": "x:", "b\"c": "{\"d\": 1}", "a" : "y" })");
    EXPECT_EQ (keys.joinIntoString ("|"), R"(a|b\"c|a)");
}

//==============================================================================
// The program's own catalogue: its sources pass every check, and the merged
// document carries all 25 locales in menu order.
TEST (TranslationCatalogueCheck, SourcesAreCompleteAndConsistent)
{
    // The two environment variables narrow the run to one area or locale; unset, they are empty
    // and everything is checked.
    const auto problems = orvel::test::checkCatalogueSources (juce::File (ORVEL_TRANSLATIONS_DIR),
                                                              juce::SystemStats::getEnvironmentVariable ("ORVEL_CHECK_AREA", {}),
                                                              juce::SystemStats::getEnvironmentVariable ("ORVEL_CHECK_LOCALE", {}));
    EXPECT_TRUE (problems.isEmpty()) << problems.size() << " problems in the translation sources:\n"
                                     << problems.joinIntoString ("\n");
}

// One word per glossary term and language: the labels that name a glossary
// term alone use the glossary's word for it.
TEST (TranslationCatalogueCheck, ListsTextsThatLeaveTheGlossary)
{
    const auto deviations = orvel::test::checkGlossaryTerms (juce::File (ORVEL_TRANSLATIONS_DIR));
    EXPECT_TRUE (deviations.isEmpty()) << deviations.size() << " labels leave the glossary:\n" << deviations.joinIntoString ("\n");
}

TEST (TranslationCatalogueCheck, EmbeddedDocumentHoldsEveryLocale)
{
    // The raw document is read here without the catalogue class, so a field is tested as it is
    // stored and not as the class interprets it.
    const auto document = juce::JSON::parse (TranslationCatalogue::getEmbeddedDocument());
    ASSERT_TRUE (document.isObject()) << "the embedded catalogue is not a JSON object";
    EXPECT_EQ ((int) document["version"], 1);
    EXPECT_TRUE ((bool) document["complete"]);
    EXPECT_EQ (document["sourceLanguage"].toString(), "en");

    // The position counts as well as the content: entry i of the document is compared with code i,
    // so a new locale must be added here at the same place.
    const juce::StringArray expectedCodes { "pl", "en", "de", "es", "fr", "it", "pt", "id", "ja", "ko", "zh-Hans", "zh-Hant", "hi",
                                            "ar", "ru", "uk", "tr", "cs", "sk", "nl", "ro", "hu", "sv", "th", "vi" };
    const auto* locales = document["locales"].getArray();
    // Fatal, because the pointer is used in the next lines.
    ASSERT_NE (locales, nullptr);
    ASSERT_EQ (locales->size(), expectedCodes.size());

    for (int i = 0; i < locales->size(); ++i)
    {
        const auto& locale = locales->getReference (i);
        EXPECT_EQ (locale["code"].toString(), expectedCodes[i]);
        EXPECT_TRUE (locale["name"].isString() && locale["name"].toString().isNotEmpty()) << expectedCodes[i];
        // A missing value converts to false, which would look right for every locale except "ar";
        // hence the separate check that a boolean is there.
        EXPECT_TRUE (locale["rtl"].isBool()) << expectedCodes[i];
        EXPECT_EQ ((bool) locale["rtl"], expectedCodes[i] == "ar");
        // Portuguese is the one locale whose content tag differs from its code.
        EXPECT_EQ (locale["contentTag"].toString(), expectedCodes[i] == "pt" ? "pt-BR" : expectedCodes[i]);
        EXPECT_NE (document["translations"][juce::Identifier (expectedCodes[i])].getDynamicObject(), nullptr)
            << "locale " << expectedCodes[i] << " is missing from the catalogue";
    }

    const auto& catalogue = orvel::ui::getTranslationCatalogue();
    ASSERT_EQ (catalogue.locales.size(), (size_t) expectedCodes.size());
    // Index 8 is "ja" in the list above. The name is given as UTF-8 bytes, so the comparison does
    // not depend on the encoding of this source file.
    EXPECT_EQ (catalogue.locales[8].name, juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")));
}
} // namespace
