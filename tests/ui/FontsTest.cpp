/*
 * Follows a language code on its way to a drawable font: the language picks a logical typeface
 * name, that name resolves to an installed family, and the finished font falls back to other
 * families for scripts its own one lacks. The tests climb the same path, from the two name tables
 * through font properties and the translation catalogue to rendered pixels. Expected family names
 * are those of the test system, so results depend on the fonts installed there. The interface
 * language is shared state, which the one test that changes it puts back.
 */
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/TranslationCatalogue.h"

#include <gtest/gtest.h>

namespace
{
// Marks the bytes as UTF-8 explicitly, because juce::String's plain const char* constructor is
// meant for ASCII and would garble the Japanese, Thai or Arabic literals used below.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

TEST (Fonts, LogicalTypefacesByLanguage)
{
    // An empty name means the language asks for no typeface of its own. Arabic is among these
    // although it has its own script; its letters are reached through fallback.
    const std::pair<const char*, const char*> cases[] {
        { "ja", "Yu Gothic" }, { "ko", "Malgun Gothic" }, { "zh-Hans", "Microsoft YaHei" }, { "zh-Hant", "Microsoft JhengHei" },
        { "hi", "Nirmala UI" }, { "th", "Leelawadee UI" }, { "de", "" }, { "ar", "" }, { "en", "" }, { "vi", "" },
    };

    for (const auto& [language, typeface] : cases)
        EXPECT_EQ (orvel::ui::getTypefaceNameForLanguage (language), juce::String (typeface)) << language;

    // StringArray equality compares position by position, so this pins the order of the fallback
    // list as well as its contents.
    EXPECT_EQ (orvel::ui::getFallbackTypefaceNames(),
               juce::StringArray ({ "Segoe UI", "Nirmala UI", "Leelawadee UI", "Microsoft YaHei", "Microsoft JhengHei",
                                    "Yu Gothic", "Malgun Gothic" }));
}

TEST (Fonts, LogicalNamesMapToInstalledFamilies)
{
    // A family that is installed under the requested name maps to itself, as Noto Sans Arabic
    // does, while an unknown name gives an empty string rather than a substitute.
    const std::pair<const char*, const char*> cases[] {
        { "Segoe UI", "DejaVu Sans" }, { "Yu Gothic", "Noto Sans CJK JP" }, { "Malgun Gothic", "Noto Sans CJK KR" },
        { "Microsoft YaHei", "Noto Sans CJK SC" }, { "Microsoft JhengHei", "Noto Sans CJK TC" },
        { "Nirmala UI", "Noto Sans Devanagari" }, { "Leelawadee UI", "Noto Sans Thai" },
        { "Noto Sans Arabic", "Noto Sans Arabic" }, { "No Such Family 123", "" },
    };

    for (const auto& [logical, installed] : cases)
        EXPECT_EQ (orvel::ui::resolveFontFamily (logical), juce::String (installed)) << logical;
}

TEST (Fonts, MakeFontFollowsTheLanguageAndKeepsHeightAndStyle)
{
    const auto japanese = orvel::ui::makeFontForLanguage ("ja", 17.0f, juce::Font::bold);
    EXPECT_EQ (japanese.getTypefaceName(), "Noto Sans CJK JP"); // "Yu Gothic" on this system
    EXPECT_FLOAT_EQ (japanese.getHeight(), 17.0f);
    EXPECT_TRUE (japanese.isBold());
    EXPECT_FALSE (japanese.isItalic());

    const auto german = orvel::ui::makeFontForLanguage ("de", 12.0f, juce::Font::plain);
    EXPECT_EQ (german.getTypefaceName(), "DejaVu Sans"); // no typeface of its own: the default sans-serif
    EXPECT_FALSE (german.isBold());

    const auto underlined = orvel::ui::makeFontForLanguage ("de", 12.0f, juce::Font::italic | juce::Font::underlined);
    EXPECT_TRUE (underlined.isItalic());
    EXPECT_TRUE (underlined.isUnderlined());

    // Resizing keeps the fallback typeface (and with it every script).
    const auto larger = german.withHeight (30.0f);
    // The result collects the characters without a glyph, so an empty string means full coverage,
    // here from a font that was made for German.
    EXPECT_EQ (orvel::ui::findMissingGlyphs (larger, utf8 ("日本語 ไทย हिन्दी العربية")), "");
    EXPECT_FLOAT_EQ (larger.getHeight(), 30.0f);
    // The factor is 30 / 12 = 2.5. getStringWidth gives whole pixels and the scaling magnifies
    // that rounding, hence a tolerance: a text 50 wide at height 12 must measure 124 to 126 at
    // height 30.
    EXPECT_NEAR (larger.getStringWidth ("Wide text"), 2.5f * german.getStringWidth ("Wide text"), 1.0f);

    // A plain line of DejaVu Sans measures as the framework's own font of that family does.
    const juce::Font framework ("DejaVu Sans", 12.0f, juce::Font::plain);
    EXPECT_NEAR (german.getStringWidthFloat ("Orvel wavetable"), framework.getStringWidthFloat ("Orvel wavetable"), 0.5f);
    EXPECT_NEAR (german.getAscent(), framework.getAscent(), 0.05f);

    // makeFont reads the program's language.
    const auto previous = orvel::ui::getPreferredLanguage();
    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("th", false));
    // EXPECT rather than ASSERT, so that a mismatch still reaches the next line and later tests do
    // not run in Thai.
    EXPECT_EQ (orvel::ui::makeFont (14.0f, 0).getTypefaceName(), "Noto Sans Thai");
    orvel::ui::setInterfaceLanguage (previous, false);
}

// Every locale's texts, and the menu's language names in every language, are
// drawn without missing-glyph boxes; the script's own letters come from the
// family mapped for that language.
TEST (Fonts, EveryLocaleDrawsItsTextsInItsMappedFamily)
{
    // Both ends of a letter range are inclusive.
    struct Script { const char* family; std::vector<std::pair<int, int>> letters; };
    const std::map<juce::String, Script> scripts {
        { "ja", { "Noto Sans CJK JP", { { 0x3041, 0x30FA }, { 0x4E00, 0x9FFF } } } },
        { "ko", { "Noto Sans CJK KR", { { 0xAC00, 0xD7A3 } } } },
        { "zh-Hans", { "Noto Sans CJK SC", { { 0x4E00, 0x9FFF } } } },
        { "zh-Hant", { "Noto Sans CJK TC", { { 0x4E00, 0x9FFF } } } },
        { "hi", { "Noto Sans Devanagari", { { 0x0900, 0x0963 } } } },
        { "th", { "Noto Sans Thai", { { 0x0E01, 0x0E4E } } } },
        { "ar", { "Noto Sans Arabic", { { 0x0621, 0x064A } } } },
    };
    // Used for locales without an entry above. Digits, spaces and ASCII punctuation lie outside
    // the ranges, so their family is not checked.
    const Script latinOrCyrillic { "DejaVu Sans", { { 0x0041, 0x005A }, { 0x0061, 0x007A }, { 0x00C0, 0x024F }, { 0x0400, 0x04FF },
                                                    { 0x1E00, 0x1EFF } } };

    const auto& catalogue = orvel::ui::getTranslationCatalogue();
    juce::StringArray languageNames;

    for (const auto& locale : catalogue.locales)
        languageNames.add (locale.name);

    // Pins the catalogue's size, so adding a locale means changing this number, and an empty
    // catalogue cannot pass by skipping the loop.
    ASSERT_EQ (catalogue.locales.size(), 25u);

    for (const auto& locale : catalogue.locales)
    {
        const auto* texts = catalogue.findLocaleMap (locale.code);
        ASSERT_NE (texts, nullptr) << locale.code;

        const auto found = scripts.find (locale.code);
        const auto& script = found != scripts.end() ? found->second : latinOrCyrillic;
        // Counts over both styles. It guards against an empty success: if a locale's texts held no
        // letter of its script, the family check would never run and nothing else would tell.
        int scriptLetters = 0;

        for (const auto style : { juce::Font::plain, juce::Font::bold })
        {
            const auto font = orvel::ui::makeFontForLanguage (locale.code, 15.0f, style);

            // Copied for each style, so the locale's texts join the language names without piling
            // up in the shared list.
            auto samples = languageNames;
            for (const auto& [key, text] : *texts)
                samples.add (text);

            for (const auto& text : samples)
                EXPECT_EQ (orvel::ui::findMissingGlyphs (font, text), "") << locale.code << ": " << text;

            for (const auto& [key, text] : *texts)
            {
                // getAndAdvance reads a whole code point and moves past it, which is why the loop
                // header has no step of its own.
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                {
                    const auto c = (int) p.getAndAdvance();

                    for (const auto& [first, last] : script.letters)
                    {
                        // Characters outside the ranges, such as a Latin word in a Japanese text,
                        // may come from another family and are skipped.
                        if (c >= first && c <= last)
                        {
                            ++scriptLetters;
                            EXPECT_EQ (orvel::ui::getFamilyForCharacter (font, (juce::juce_wchar) c), juce::String (script.family))
                                << locale.code << ": U+" << juce::String::toHexString (c);
                        }
                    }
                }
            }
        }

        EXPECT_GT (scriptLetters, 0) << locale.code;
    }
}

// What a user would see: the glyphs are drawn, not boxes, and not nothing.
TEST (Fonts, DrawsTextIntoAnImage)
{
    // Adds up the alpha of the drawn pixels and divides by 255, giving the ink in fully covered
    // pixels: two half-covered pixels count as about one.
    const auto ink = [] (const juce::Font& font, const juce::String& text)
    {
        juce::Image image (juce::Image::SingleChannel, 400, 60, true);
        {
            // The inner scope ends the Graphics object before pixels are read, so no drawing is
            // still pending.
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText (text, image.getBounds(), juce::Justification::centredLeft, false);
        }

        double total = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                total += image.getPixelAt (x, y).getAlpha();

        return total / 255.0;
    };

    const auto japanese = orvel::ui::makeFontForLanguage ("ja", 30.0f, juce::Font::plain);
    EXPECT_GT (ink (japanese, utf8 ("言語")), 50.0);

    // A box for a missing glyph would draw the same outline for both characters.
    EXPECT_NE (juce::roundToInt (ink (japanese, utf8 ("言"))), juce::roundToInt (ink (japanese, utf8 ("語"))));

    const auto thai = orvel::ui::makeFontForLanguage ("th", 30.0f, juce::Font::plain);
    EXPECT_GT (ink (thai, utf8 ("ภาษา 16")), 50.0);
}
} // namespace
