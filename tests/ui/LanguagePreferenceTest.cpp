/*
 * Checks how the interface language is chosen, stored and changed. The first two tests feed tables
 * of codes and locale variables to the free functions. The fixture tests then build a
 * LanguagePreference from three replaceable sources: a settings file under a temporary path, an
 * in-memory registry and a function giving the system language. Each fixture test sets those
 * sources before calling load(), then compares the preferred language, which may be "system", with
 * the effective one, which is a concrete code. The last test uses the process-wide functions and
 * puts the previous language back.
 */
#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"
#include "ui/foundation/LanguagePreference.h"

#include <gtest/gtest.h>

namespace
{
using orvel::platform::InMemoryRegistrySettings;
using orvel::platform::SettingsScope;
using orvel::ui::LanguagePreference;

const orvel::ui::TranslationCatalogue& catalogue()
{
    return orvel::ui::getTranslationCatalogue();
}

TEST (LanguageCode, NormalisesToACatalogueCodeSystemOrNothing)
{
    // An empty expected string means the code is rejected. Case and the choice of "_" or "-" do
    // not matter. For Chinese a script outranks a region, so "zh-Hant-CN" gives "zh-Hant" although
    // "zh-CN" gives "zh-Hans". The language part must match whole: "deu" is not taken for "de",
    // and "-de" has no language part at all.
    const std::pair<const char*, const char*> cases[] {
        { "pt_BR", "pt" }, { "PT-br", "pt" }, { "pt", "pt" },
        { "zh_TW", "zh-Hant" }, { "zh-HK", "zh-Hant" }, { "zh-Hant-CN", "zh-Hant" }, { "zh_MO", "zh-Hant" },
        { "zh", "zh-Hans" }, { "zh-CN", "zh-Hans" }, { "ZH", "zh-Hans" }, { "zh-Hans", "zh-Hans" },
        { "SYSTEM", "system" }, { "system", "system" },
        { "de-AT", "de" }, { "DE", "de" }, { "ar_EG", "ar" }, { "en_US", "en" },
        { "xx-YY", "" }, { "", "" }, { "-de", "" }, { "../../etc/passwd", "" }, { "deu", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (orvel::ui::normaliseLanguageCode (input), juce::String (expected)) << input;
}

TEST (LanguageCode, SystemLanguageComesFromTheLocaleVariables)
{
    // raw is the locale name with encoding and modifier cut off, before any check against the
    // catalogue; effective is what the user would see. "sr_RS@latin" becomes "sr_RS", which is not
    // offered, so the effective language is "en". In the "C" row LC_ALL still decides, so raw is
    // empty and the German LANG is not consulted.
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; const char* raw; const char* effective; };
    const Case cases[] {
        { "", "", "de_DE.UTF-8", "de_DE", "de" },
        { "", "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR", "fr" },        // LC_MESSAGES before LANG
        { "ja_JP.eucJP", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP", "ja" }, // LC_ALL before both
        { "", "", "sr_RS@latin", "sr_RS", "en" },                  // not offered
        { "", "", "zh_TW.Big5", "zh_TW", "zh-Hant" },
        { "", "", "pt_BR", "pt_BR", "pt" },
        { "C", "", "de_DE.UTF-8", "", "en" },                       // the C locale names no language
        { "", "", "POSIX", "", "en" },
        { "", "", "C.UTF-8", "", "en" },
        { "", "", "", "", "en" },
    };

    for (const auto& c : cases)
    {
        const auto raw = orvel::ui::systemLanguageFromLocale (c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ (raw, juce::String (c.raw)) << c.lang;

        // With no file and no registry, only the language function can influence the result, so
        // the preference stays "system" and the effective code shows how raw was resolved.
        LanguagePreference preference (catalogue(), { {}, nullptr, [raw] { return raw; } });
        EXPECT_EQ (preference.getPreferred(), "system");
        EXPECT_EQ (preference.getEffective(), juce::String (c.effective)) << c.lang;
    }
}

//==============================================================================
class LanguagePreferenceTest : public ::testing::Test
{
protected:
    // Must be declared before file, whose initialiser reads it; members are initialised in order
    // of declaration.
    juce::TemporaryFile folder;
    juce::File file = folder.getFile().getChildFile ("Preferences/language.json");
    InMemoryRegistrySettings registry;
    juce::String systemLanguage { "de_DE" };

    LanguagePreference load()
    {
        // The lambda captures the fixture, so a later change to systemLanguage is visible to the
        // next load(), and the returned object must not outlive the test.
        return LanguagePreference (catalogue(), { file, &registry, [this] { return systemLanguage; } });
    }

    void writeFile (const juce::String& text)
    {
        // A failed ASSERT only returns from this helper; the calling test carries on.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }
};

TEST_F (LanguagePreferenceTest, WithNothingStoredFollowsTheSystem)
{
    auto preference = load();
    EXPECT_EQ (preference.getPreferred(), "system");
    EXPECT_EQ (preference.getEffective(), "de");
    // The counter starts at 1 after loading, and the later tests count their changes from there.
    EXPECT_EQ (preference.getChangeCounter(), 1);

    systemLanguage = "xx_XX";
    EXPECT_EQ (load().getEffective(), "en");
}

TEST_F (LanguagePreferenceTest, SourcesInOrderFileThenUserThenMachineRegistry)
{
    // nullptr means the source is absent, while "" is a value that is present but empty. The
    // difference matters for the user column: nullptr lets the machine value through, "" blocks it
    // and gives "system". Note that machine comes before user here, the reverse of their
    // precedence.
    struct Case { const char* file; const char* machine; const char* user; const char* preferred; };
    const Case cases[] {
        { R"({"version": 1, "language": "ja"})", "fr", "de", "ja" },
        { R"({"language": "pt_BR"})", nullptr, nullptr, "pt" },
        { R"({"language": "xx"})", "fr", "de", "de" },   // unknown code in the file: registry
        { R"({"language": 7})", "fr", nullptr, "fr" },   // not a string
        { nullptr, "fr", "de", "de" },                   // a per-user value wins
        { nullptr, "fr", nullptr, "fr" },                // the machine value alone
        { nullptr, nullptr, "uk", "uk" },
        { nullptr, "fr", "", "system" },                 // a present, empty per-user value still wins
        { nullptr, "fr", "klingon", "system" },          // ... and an unknown one
        { nullptr, "SYSTEM", nullptr, "system" },
        { "not json at all", "ko", nullptr, "ko" },
        { R"({"language": "ar"})", nullptr, nullptr, "ar" },
    };

    for (const auto& c : cases)
    {
        // Both stores are cleared first, otherwise a value from the previous row could decide this
        // one.
        file.deleteFile();
        registry = {};

        if (c.file != nullptr)
            writeFile (c.file);
        if (c.machine != nullptr)
            registry.set (SettingsScope::machine, "InterfaceLanguage", c.machine);
        if (c.user != nullptr)
            registry.set (SettingsScope::user, "InterfaceLanguage", c.user);

        auto preference = load();
        EXPECT_EQ (preference.getPreferred(), juce::String (c.preferred)) << (c.file != nullptr ? c.file : "no file");
        // A preference of "system" resolves through the fixture's "de_DE" to "de"; any other
        // expected code is its own effective language.
        EXPECT_EQ (preference.getEffective(), juce::String (c.preferred) == "system" ? juce::String ("de") : juce::String (c.preferred));
        EXPECT_EQ (preference.isRightToLeft(), juce::String (c.preferred) == "ar");
    }
}

TEST_F (LanguagePreferenceTest, HostileFilesFallBackWithoutHarm)
{
    // "fr" differs from the "de" used in the file contents and from the system language, so
    // getting it back proves that the file was rejected and the registry was asked.
    registry.set (SettingsScope::machine, "InterfaceLanguage", "fr");

    // Covers very deep nesting, a code 200000 characters long, a number too large for 64 bits, and
    // values of the wrong type.
    const juce::StringArray contents {
        juce::String::repeatedString ("[", 200000),
        "{\"language\": " + juce::String::repeatedString ("{\"a\":", 3000) + "1" + juce::String::repeatedString ("}", 3000) + "}",
        "{\"language\": \"" + juce::String::repeatedString ("de", 100000) + "\"}",
        "{\"language\": 123456789012345678901234567890}",
        "{\"language\": [\"de\"]}",
        "{\"language\": null}",
    };

    for (const auto& text : contents)
    {
        writeFile (text);
        EXPECT_EQ (load().getPreferred(), "fr") << text.substring (0, 40);
    }

    // A folder now stands at the path of the settings file, so the path exists but cannot be read
    // as text.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory().wasOk());
    EXPECT_EQ (load().getPreferred(), "fr");
}

TEST_F (LanguagePreferenceTest, SettingTheLanguageMovesTheCounterAndWritesTheFile)
{
    auto preference = load();

    EXPECT_TRUE (preference.setInterfaceLanguage ("ar_SA", true));
    EXPECT_EQ (preference.getPreferred(), "ar");
    EXPECT_EQ (preference.getEffective(), "ar");
    EXPECT_TRUE (preference.isRightToLeft());
    EXPECT_EQ (preference.getChangeCounter(), 2);

    const auto text = file.loadFileAsString();
    // The file is written with Windows line endings.
    EXPECT_TRUE (text.contains ("\r\n")) << text;
    EXPECT_EQ (orvel::platform::readSettingsFile (file)["language"].toString(), "ar");
    EXPECT_EQ ((int) orvel::platform::readSettingsFile (file)["version"], 1);

    // "system" is stored as such; the effective language comes from the system.
    EXPECT_TRUE (preference.setInterfaceLanguage ("System", true));
    EXPECT_EQ (preference.getPreferred(), "system");
    EXPECT_EQ (preference.getEffective(), "de");
    EXPECT_FALSE (preference.isRightToLeft());
    EXPECT_EQ (preference.getChangeCounter(), 3);
    EXPECT_EQ (orvel::platform::readSettingsFile (file)["language"].toString(), "system");

    // Unknown codes change nothing.
    EXPECT_FALSE (preference.setInterfaceLanguage ("xx-YY", true));
    // An empty code is refused here and not read as "system", unlike an empty per-user registry
    // value.
    EXPECT_FALSE (preference.setInterfaceLanguage ({}, false));
    EXPECT_EQ (preference.getPreferred(), "system");
    EXPECT_EQ (preference.getChangeCounter(), 3);

    // Without persist nothing is written, but the change is in force.
    EXPECT_TRUE (preference.setInterfaceLanguage ("ko", false));
    EXPECT_EQ (preference.getEffective(), "ko");
    EXPECT_EQ (orvel::platform::readSettingsFile (file)["language"].toString(), "system");

    // The next load sees what was written.
    EXPECT_EQ (load().getPreferred(), "system");
}

TEST_F (LanguagePreferenceTest, AFailedWriteKeepsTheNewLanguageForThisProcess)
{
    auto preference = load();
    // create() also makes the missing parent folders, so language.json itself becomes a folder and
    // the write must fail.
    ASSERT_TRUE (file.getChildFile ("inside").create().wasOk()); // a folder where the file should be

    // The result reports the failed save, not a rejected code: the language and the counter still
    // change.
    EXPECT_FALSE (preference.setInterfaceLanguage ("it", true));
    EXPECT_EQ (preference.getPreferred(), "it");
    EXPECT_EQ (preference.getEffective(), "it");
    EXPECT_EQ (preference.getChangeCounter(), 2);
}

TEST (LanguagePreferenceSingleton, ReadsThePreferencesFolderOfTheDataRoot)
{
    EXPECT_EQ (orvel::ui::getLanguagePreferenceFile(),
               orvel::platform::getUserDataRoot().getChildFile ("Preferences").getChildFile ("language.json"));

    orvel::ui::initialiseLocalisation();
    // The state is shared by the whole process, so the count is compared with its value at this
    // point and not with a fixed number.
    const auto before = orvel::ui::getLanguageChangeCount();
    const auto previous = orvel::ui::getPreferredLanguage();

    EXPECT_TRUE (orvel::ui::setInterfaceLanguage ("nl", false));
    EXPECT_EQ (orvel::ui::getEffectiveLanguage(), "nl");
    EXPECT_EQ (orvel::ui::getLanguageChangeCount(), before + 1);
    // Holds only if the data root had no such file before the run; persist is false, so the call
    // itself writes none.
    EXPECT_FALSE (orvel::ui::getLanguagePreferenceFile().exists());

    // Restores the language for tests that run later in the same process; the change counter is
    // not wound back.
    EXPECT_TRUE (orvel::ui::setInterfaceLanguage (previous, false));
}
} // namespace
