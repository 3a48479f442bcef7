/*
 * Checks how an English source text becomes the text of the interface language. The lookup rules
 * run first against a small built-in German catalogue, passed in explicitly, so they depend on no
 * global state. The later tests use the program's own catalogue through the current interface
 * language, which a scoped helper switches and puts back. They cover placeholder arguments, the
 * turning of justification for Arabic, and a component tree whose titles, placeholders and fonts
 * must follow each language change.
 */
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"

#include <gtest/gtest.h>

namespace
{
using orvel::ui::TranslationCatalogue;

// A small German catalogue, so the rules are tested apart from the program's texts.
const TranslationCatalogue& germanCatalogue()
{
    // Parsed once, on the first call, and shared from then on. The "nein" entries are traps: they
    // sit under texts that must never be translated, so a "nein" in a result shows that a
    // protecting rule was passed over. "OSZ A" does the same for oscillator names.
    static const TranslationCatalogue catalogue (juce::String (juce::CharPointer_UTF8 (R"({
        "locales": [ { "code": "en", "name": "English" }, { "code": "de", "name": "Deutsch" },
                     { "code": "ja", "name": "日本語" } ],
        "translations": {
            "de": {
                "OPERATOR": "OPERATOR-DE",
                "PHASE": "PHASE-DE",
                "steps": "Schritte",
                "VOICES": "STIMMEN",
                "Cutoff:": "Grenzfrequenz:",
                "Filter": "Filter-DE",
                "Drive": "Antrieb",
                "Mix": "Mischung",
                "SAVE PRESET": "PRESET SPEICHERN",
                "Two  blanks": "Zwei Leerzeichen",
                "Line one": "Zeile eins",
                "%1 of %2": "%1 von %2",
                "OSC A": "OSZ A",
                "12 MS": "nein",
                "MIDI": "nein",
                "Deutsch": "nein"
            },
            "ja": { "Deutsch": "ドイツ語" }
        } })")));

    return catalogue;
}

juce::String de (const juce::String& text)
{
    // Names the catalogue and the language outright, so the result does not depend on the
    // interface language of the moment.
    return orvel::ui::translateFor (germanCatalogue(), "de", text);
}

TEST (Translate, RulesOfTheTranslateFunction)
{
    // Each pair is an input and its expected result. "Filter: Drive: Mix" shows the colon rule:
    // only what follows the last ": " counts as the value, so "Filter" and "Drive" are translated
    // and "Mix" stays. "Line\none" finds the entry "Line one" as a whole, whereas "Drive\nMix" has
    // no such entry and is translated line by line.
    const std::pair<juce::String, juce::String> cases[] {
        // protected terms, also with blanks around them
        { "MIDI", "MIDI" }, { " MIDI ", " MIDI " }, { "A / B", "A / B" }, { "", "" },
        // readouts: a number and a unit, the unit in any case
        { "12 ms", "12 ms" }, { "-inf dB", "-inf dB" }, { "12 MS", "12 MS" }, { "440 Hz", "440 Hz" }, { "(1.5) st", "(1.5) st" },
        // oscillator names
        { "OSC A", "OSC A" }, { "OSC 12", "OSC 12" },
        // operators and LFO phases
        { "OPERATOR 3", "OPERATOR-DE 3" }, { "OPERATOR 12", "OPERATOR 12" },
        { "LFO 2 Phase", "LFO 2 PHASE-DE" }, { "LFO 2 PHASE", "LFO 2 PHASE-DE" }, { "LFO 5 Phase", "LFO 5 Phase" },
        // plain lookups: upper-case entries serve other letter case; blanks are not merged
        { "Save preset", "PRESET SPEICHERN" }, { "Two  blanks", "Zwei Leerzeichen" }, { "Two blanks", "Two blanks" },
        { "Two\tblanks", "Two\tblanks" }, { "Line\none", "Zeile eins" },
        // separators: each piece translated, the value after ": " never
        { "Cutoff: Filter", "Grenzfrequenz: Filter" }, { "Filter: Drive: Mix", "Filter-DE: Antrieb: Mix" },
        { "X / Y", "X / Y" }, { "Drive / Mix", "Antrieb / Mischung" }, { "Drive  /  Filter", "Antrieb  /  Filter-DE" },
        { "Drive | Mix | X", "Antrieb | Mischung | X" }, { "Drive\nMix", "Antrieb\nMischung" }, { "Drive / MIDI", "Antrieb / MIDI" },
        // counts and status words
        { "16 steps", "16 Schritte" }, { "VOICES 12/64", "STIMMEN 12/64" }, { "VOICES twelve", "VOICES twelve" },
        { "16 frames", "16 frames" },
        // language names are never translated, whatever the catalogue says
        { "Deutsch", "Deutsch" }, { juce::CharPointer_UTF8 ("日本語"), juce::CharPointer_UTF8 ("日本語") },
        // nothing found: unchanged
        { "Something else", "Something else" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (de (input), expected) << input;

    // English has no map in this catalogue either, so the source text comes back as it is.
    EXPECT_EQ (orvel::ui::translateFor (germanCatalogue(), "en", "Drive"), "Drive");
    EXPECT_EQ (orvel::ui::translateFor (germanCatalogue(), "fr", "Drive"), "Drive"); // no map for that language
}

// Switches the program's interface language for one test.
struct ScopedInterfaceLanguage
{
    // The old language is saved in the initialiser list, before the body switches to the new one.
    // The check is an EXPECT because the ASSERT macros cannot be used in a constructor.
    explicit ScopedInterfaceLanguage (const juce::String& code) : previous (orvel::ui::getPreferredLanguage())
    {
        EXPECT_TRUE (orvel::ui::setInterfaceLanguage (code, false));
    }

    ~ScopedInterfaceLanguage() { orvel::ui::setInterfaceLanguage (previous, false); }

    juce::String previous;
};

TEST (Translate, ArgumentsAreFilledAfterTranslation)
{
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement and
    // switch the language back before the checks.
    ScopedInterfaceLanguage german ("de");

    EXPECT_EQ (orvel::ui::translate ("Language"), "Sprache");
    EXPECT_EQ (orvel::ui::translate ("16 steps"), "16 Schritte");
    // The text is translated with "%1" still in it, and "A+" is put in afterwards. The literal is
    // split before the last "e" because that letter is a hex digit and would otherwise be read as
    // part of the \x9f escape.
    EXPECT_EQ (orvel::ui::translateWithArguments ("%1 / Text size", { "A+" }), juce::CharPointer_UTF8 ("A+ / Textgr\xc3\xb6\xc3\x9f" "e"));
    EXPECT_EQ (orvel::ui::translateWithArguments ("%1 %2 %1", { "a", "b" }), "a b a");

    // An argument is inserted verbatim, even when it looks like a placeholder.
    EXPECT_EQ (orvel::ui::translateWithArguments ("%1 and %2", { "50%2", "x" }), "50%2 and x");
    // With one argument there is nothing for %3, so it stays in the text as written.
    EXPECT_EQ (orvel::ui::translateWithArguments ("%3 %1", { "a" }), "%3 a");

    // Twelve arguments make a two-digit placeholder possible. Reading only one digit would turn
    // "%12 %1" into "<1>2 <1>".
    juce::StringArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.add ("<" + juce::String (i) + ">");
    EXPECT_EQ (orvel::ui::translateWithArguments ("%12 %1", twelve), "<12> <1>");
}

TEST (Translate, EnglishAndTheProgramCatalogue)
{
    ScopedInterfaceLanguage english ("en");
    EXPECT_EQ (orvel::ui::translate ("Language"), "Language");

    // Both helpers live until the end of the test and are destroyed in reverse order, so this one
    // hands back to English before the first restores the language from before the test.
    ScopedInterfaceLanguage japanese ("ja");
    EXPECT_EQ (orvel::ui::translate ("Use system language"), juce::CharPointer_UTF8 ("システムの言語を使用"));
    // The message before ": " is translated and the value after it, "Init", is kept, the same rule
    // as in the small catalogue.
    EXPECT_EQ (orvel::ui::translate ("Project state loaded: Init"), juce::CharPointer_UTF8 ("プロジェクトの状態を読み込みました: Init"));
    EXPECT_EQ (orvel::ui::translate ("OPERATOR 2"), juce::CharPointer_UTF8 ("オペレーター 2"));
    EXPECT_EQ (orvel::ui::translate ("Polski"), "Polski");
}

TEST (Translate, JustificationTurnsRightOnlyForArabicTextInArabic)
{
    const auto arabic = juce::String (juce::CharPointer_UTF8 ("\xd8\xa7\xd9\x84\xd9\x84\xd8\xba\xd8\xa9")); // "اللغة"
    const auto centredLeft = juce::Justification (juce::Justification::centredLeft);

    EXPECT_TRUE (orvel::ui::containsArabicScript (arabic));
    // U+0750 lies in the Arabic Supplement block, outside the basic Arabic range of U+0600 to
    // U+06FF, so a test of the basic range alone would miss it.
    EXPECT_TRUE (orvel::ui::containsArabicScript (juce::String::charToString (0x0750)));
    EXPECT_FALSE (orvel::ui::containsArabicScript ("Latin"));
    EXPECT_FALSE (orvel::ui::containsArabicScript (juce::String::charToString (0x05D0))); // Hebrew is not Arabic script

    {
        // Arabic text alone is not enough: under a German interface it keeps its left
        // justification.
        ScopedInterfaceLanguage german ("de");
        EXPECT_EQ (orvel::ui::justificationForText (arabic, centredLeft), centredLeft);
    }

    ScopedInterfaceLanguage arabicInterface ("ar");
    // Only the horizontal part is mirrored: centredLeft becomes centredRight and topLeft becomes
    // topRight. Latin text stays on the left, and centred has no side to turn.
    EXPECT_EQ (orvel::ui::justificationForText (arabic, centredLeft), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (orvel::ui::justificationForText (arabic, juce::Justification::topLeft), juce::Justification (juce::Justification::topRight));
    EXPECT_EQ (orvel::ui::justificationForText ("LFO 1", centredLeft), centredLeft);
    EXPECT_EQ (orvel::ui::justificationForText (arabic, juce::Justification::centred), juce::Justification (juce::Justification::centred));
}

// Builds a small tree with one component for each rule, then translates it in French and in
// Japanese. The controls inside the inner component show that the walk goes below the first level.
TEST (Translate, ComponentTreeGetsTitlesPlaceholdersAndScriptFonts)
{
    ScopedInterfaceLanguage german ("de");

    juce::Component root;
    juce::TextButton button ("Language");
    juce::TextButton literal ("Language");
    juce::Label label ("l", "Text size");
    juce::Label editable ("e", "Ready");
    juce::TextEditor editor, fixed;
    juce::Component inner;

    literal.getProperties().set (orvel::ui::properties::literalText, true);
    // Editable by double-click, so its text may be the user's own; the tree walk must give it no
    // title.
    editable.setEditable (false, true);
    fixed.getProperties().set (orvel::ui::properties::fixedLatinInput, true);
    fixed.setFont (juce::Font (13.0f));
    // Set before the text goes in, because a TextEditor's setFont applies to text added later and
    // not to what is already there.
    editor.setFont (juce::Font (15.0f, juce::Font::bold));
    editor.setText ("typed");

    root.addAndMakeVisible (button);
    root.addAndMakeVisible (literal);
    root.addAndMakeVisible (inner);
    inner.addAndMakeVisible (label);
    inner.addAndMakeVisible (editable);
    inner.addAndMakeVisible (editor);
    inner.addAndMakeVisible (fixed);

    // The placeholder is shown translated at once, while its English source is kept as a property.
    // Later switches translate from that source: "Ready" is shown as "Bereit" here and as "Prêt"
    // once French is set.
    orvel::ui::setPlaceholder (editor, "Ready", juce::Colour (0xff102030));
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Bereit");
    EXPECT_EQ (editor.getProperties()[orvel::ui::properties::placeholder].toString(), "Ready");

    // Both widths are measured under German as the baseline for the Japanese block, where the
    // first must change and the second must not.
    const auto widthBefore = editor.getTextWidth();
    fixed.setText ("typed");
    const auto fixedWidthBefore = fixed.getTextWidth();

    {
        ScopedInterfaceLanguage french ("fr");
        // Switching the language does not by itself bring these components up to date in this
        // test; the tree is walked explicitly after each switch.
        orvel::ui::translateComponentTree (root);

        EXPECT_EQ (button.getTitle(), "Langue");
        EXPECT_EQ (button.getButtonText(), "Language"); // visible texts stay English
        EXPECT_EQ (literal.getTitle(), "");
        EXPECT_EQ (label.getTitle(), "Taille du texte");
        EXPECT_EQ (editable.getTitle(), "");
        EXPECT_EQ (editor.getTextToShowWhenEmpty(), juce::CharPointer_UTF8 ("Pr\xc3\xaat"));
    }

    {
        // In Japanese the editor's text takes the Japanese typeface (wider Latin
        // letters than DejaVu Sans); the editor marked for Latin input keeps its font.
        ScopedInterfaceLanguage japanese ("ja");
        orvel::ui::translateComponentTree (root);

        EXPECT_NE (editor.getTextWidth(), widthBefore);
        EXPECT_EQ (editor.getFont().getHeight(), 15.0f); // the current size stays
        // The current font draws the placeholder and what is typed next: it
        // takes the script's typefaces too, not only the text already there.
        EXPECT_TRUE (orvel::ui::hasScriptFallback (editor.getFont()));
        orvel::ui::setPlaceholder (editor, "Language", juce::Colours::grey);
        // Makes sure the placeholder really is translated, since the glyph check below would prove
        // little with plain Latin letters.
        ASSERT_NE (editor.getTextToShowWhenEmpty(), "Language");
        EXPECT_TRUE (orvel::ui::findMissingGlyphs (editor.getFont(), editor.getTextToShowWhenEmpty()).isEmpty());
        EXPECT_FALSE (orvel::ui::hasScriptFallback (fixed.getFont()));
        EXPECT_EQ (fixed.getTextWidth(), fixedWidthBefore);
        EXPECT_EQ (button.getTitle(), juce::CharPointer_UTF8 ("\xe8\xa8\x80\xe8\xaa\x9e"));
    }
}
} // namespace
