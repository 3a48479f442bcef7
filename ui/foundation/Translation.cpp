/*
 * Turns the interface's English texts into the effective language and reapplies them to live
 * components. translate() takes the language from LanguagePreference and hands the text to
 * Translator, which lets through what never translates, tries the catalogue with the whole text,
 * then splits it and calls itself on the pieces. While an observer is set, pieces without an entry
 * are reported and finished results are remembered in translatedOutputs. translateComponentTree()
 * starts from English sources kept in component properties, because the catalogue maps from
 * English only. Observer and set are plain statics without a lock, so these calls belong on one
 * thread.
 */
#include "ui/foundation/Translation.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/LocalisedText.h"

#include <set>

namespace orvel::ui
{
namespace
{
struct WordLists
{
    // A whole text is compared with these after trimming, case included. Behind a number they
    // match in any case, so "440 hz" also stays as it is.
    juce::StringArray protectedTerms {
        "A", "B", "C", "D", "L", "R", "X", "Y", "Q", "XY", "A/B", "A / B", "L/R", "L = R", "LP", "HP", "BP",
        "Hz", "kHz", "dB", "dBFS", "LUFS", "RMS", "ms", "s", "st", "ct", "deg", "BPM", "%", "INIT", "MASTER",
        "ECO", "NORMAL", "HIGH", "Orvel", "Fenmarrow", "FNK Center", "Dodeze Dazo", "Zudov Ered", "Zozuvu Zivav",
        "Doduv ERE", "Vareza", "TolvaneFXs", "Vidozi", "Ruzuzudi", "Durer Ovavori", "VST3", "VST", "MIDI", "MPE",
        "FM", "ENV", "LFO", "MSEG"
    };

    // Matched in any case behind a number; the word still needs its own catalogue entry to be
    // translated.
    juce::StringArray countWords { "frames", "channels", "samples", "route", "routes", "step", "steps", "assigned targets",
                                  "HELD" };
    // These stand before their value and match in exactly this case.
    juce::StringArray statusWords { "VOICES", "LATE", "ACTIVE", "VALID", "POSITION", "STEP", "FIT", "POINT", "SEG" };

    // Tried in this order; the first one the text contains is used.
    juce::StringArray separators { "\n", "  /  ", " / ", " | ", ": " };
};

const WordLists& wordLists()
{
    static const WordLists lists;
    return lists;
}

// The sets differ on purpose of use: only this one takes a comma ("12,5 dB"), and only the status
// set takes a slash ("VOICES 12/64"). They are checked character by character, not as a number
// format, so a lone "-" passes as a number too.
constexpr const char* unitNumberCharacters = "0123456789.,+-()%";
constexpr const char* countNumberCharacters = "0123456789.+-()%";
constexpr const char* statusValueCharacters = "0123456789.+-()%/";
constexpr const char* oscillatorSuffixCharacters = "ABCD0123456789 ";

bool isNativeLanguageName (const TranslationCatalogue& catalogue, const juce::String& text)
{
    for (const auto& locale : catalogue.locales)
        if (locale.name == text)
            return true;

    return false;
}

// Cuts at each occurrence and keeps empty pieces, so n separators give n + 1 pieces and joining
// them with the separator restores the text. "a | b" at " | " is found at 1, gives "a", and the
// search goes on at 4 for "b".
juce::StringArray splitAt (const juce::String& text, const juce::String& separator)
{
    juce::StringArray pieces;
    int start = 0;

    for (auto found = text.indexOf (separator); found >= 0; found = text.indexOf (start, separator))
    {
        pieces.add (text.substring (start, found));
        start = found + separator.length();
    }

    pieces.add (text.substring (start));
    return pieces;
}

MissingTranslationObserver missingObserver = nullptr;
void* missingObserverContext = nullptr;
// While an observer is set: texts that came out of the catalogue. Widgets that
// compose a text with arguments hand the translated result on to painters that
// translate again; that second pass finds nothing and is no miss.
std::set<juce::String> translatedOutputs;

// Holds references, so the catalogue and the language must outlive it. The rules run in order and
// the first that applies returns, which makes their order part of the behaviour.
struct Translator
{
    const TranslationCatalogue& catalogue;
    const juce::String& language;
    // Pieces found in no catalogue entry; collected only while an observer is set.
    juce::StringArray* misses = nullptr;

    juce::String missed (const juce::String& text) const
    {
        if (misses != nullptr)
            misses->add (text);

        return text;
    }

    juce::String operator() (const juce::String& text) const
    {
        const auto& lists = wordLists();

        if (language == "en" || text.isEmpty())
            return text;

        // Checked against the names of all locales, and before any lookup, so a catalogue entry
        // cannot change a language's own name.
        if (isNativeLanguageName (catalogue, text))
            return text;

        if (lists.protectedTerms.contains (text.trim()))
            return text;

        // "12.5 dB" gives "12.5" and "dB". Without a blank, or with one at index 0, both parts
        // stay empty and the rules for number and word are skipped.
        const auto firstBlank = text.indexOfChar (' ');
        const auto first = firstBlank > 0 ? text.substring (0, firstBlank) : juce::String();
        const auto rest = firstBlank > 0 ? text.substring (firstBlank + 1) : juce::String();

        if (firstBlank > 0 && lists.protectedTerms.contains (rest, true)
            && (first.containsOnly (unitNumberCharacters) || first == "-inf" || first == "inf"))
            return text;

        const auto* localeMap = catalogue.findLocaleMap (language);

        // A language without a map leaves the text in English, but it counts as a miss. The checks
        // above come first so that protected texts are not reported.
        if (localeMap == nullptr)
            return missed (text);

        const auto find = [localeMap] (const juce::String& source) { return TranslationCatalogue::lookup (*localeMap, source); };

        if (text.startsWith ("OSC ") && text.substring (4).containsOnly (oscillatorSuffixCharacters))
            return text;

        // "OPERATOR " has nine characters, so a length of ten means exactly one after it:
        // "OPERATOR 3" keeps the "3" and needs an entry for "OPERATOR" only.
        if (text.startsWith ("OPERATOR ") && text.length() == 10)
            if (const auto operatorWord = find ("OPERATOR"); operatorWord.isNotEmpty())
                return operatorWord + " " + text.substring (9);

        // The whole text goes before any splitting, so an entry for a complete sentence wins even
        // when the sentence contains ": " or " / ".
        if (const auto translated = find (text); translated.isNotEmpty())
            return translated;

        // For "LFO 2 Phase" the first six characters, "LFO 2 ", are kept and the rest comes from
        // the entry "PHASE". The length test comes first because the indices 4 and 5 are read
        // after it.
        if (text.startsWith ("LFO ") && text.length() > 6 && text[4] >= '1' && text[4] <= '4' && text[5] == ' '
            && text.substring (6).equalsIgnoreCase ("Phase"))
            if (const auto phase = find ("PHASE"); phase.isNotEmpty())
                return text.substring (0, 6) + phase;

        // Only the first separator found is split here; the pieces go through all rules again and
        // split at the later ones. The wide "  /  " must precede " / ", which it contains:
        // otherwise the pieces would keep stray blanks that the lookup trims away, and the spacing
        // would be lost.
        for (const auto& separator : lists.separators)
        {
            if (! text.contains (separator))
                continue;

            auto pieces = splitAt (text, separator);
            const auto isColon = separator == ": ";

            for (int i = 0; i < pieces.size() - 1; ++i)
            {
                // A head before ": " may be found with its colon: its misses count only when that fails too.
                juce::StringArray headMisses;
                const Translator piece { catalogue, language, isColon && misses != nullptr ? &headMisses : misses };
                const auto translated = piece (pieces[i]);

                // An unchanged head may still have an entry with its colon. For "Cutoff: 440 Hz"
                // the key "Cutoff:" is tried, and a colon at the end of its translation is dropped
                // because joining puts ": " back.
                if (isColon && translated == pieces[i])
                {
                    auto withColon = find (pieces[i] + ":");

                    if (withColon.isNotEmpty())
                        pieces.set (i, withColon.endsWithChar (':') ? withColon.dropLastCharacters (1) : withColon);
                    else if (misses != nullptr)
                        misses->addArray (headMisses);
                }
                else
                {
                    pieces.set (i, translated);

                    if (misses != nullptr && isColon)
                        misses->addArray (headMisses);
                }
            }

            // After ": " the last piece is a value and stays as it is; for the other separators it
            // is translated like the rest. In "A: B: c" only "c" counts as the value.
            if (! isColon)
                pieces.set (pieces.size() - 1, (*this) (pieces[pieces.size() - 1]));

            return pieces.joinIntoString (separator);
        }

        if (firstBlank > 0)
        {
            if (first.containsOnly (countNumberCharacters) && lists.countWords.contains (rest, true))
                if (const auto word = find (rest); word.isNotEmpty())
                    return first + " " + word;

            if (lists.statusWords.contains (first) && rest.containsOnly (statusValueCharacters))
                if (const auto word = find (first); word.isNotEmpty())
                    return word + " " + rest;
        }

        return missed (text);
    }
};

// Works in one pass over the pattern and never rereads what it inserted, so a "%2" inside an
// argument stays literal. A "%" that names no argument is copied, as in "50%" or "%0".
juce::String substituteArguments (const juce::String& pattern, const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return pattern;

    juce::String result;
    auto p = pattern.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (c == '%' && p.isDigit())
        {
            // The longest run of digits that names an argument, so %12 works with twelve arguments.
            int digits = 0, number = 0, matchedDigits = 0, matchedNumber = 0;

            // With twelve arguments "%12" matches 1, then 12, and takes the twelfth; with three it
            // takes the first and leaves "2" as text. The limit of nine digits keeps the number
            // within an int.
            for (auto q = p; q.isDigit() && digits < 9; ++digits)
            {
                number = number * 10 + (int) (q.getAndAdvance() - '0');

                if (number >= 1 && number <= arguments.size())
                {
                    matchedDigits = digits + 1;
                    matchedNumber = number;
                }
            }

            if (matchedDigits > 0)
            {
                result << arguments[matchedNumber - 1];
                p += matchedDigits;
                continue;
            }
        }

        result << juce::String::charToString (c);
    }

    return result;
}
} // namespace

juce::String translateFor (const TranslationCatalogue& catalogue, const juce::String& language, const juce::String& text)
{
    return Translator { catalogue, language }(text);
}

juce::String translate (const juce::String& text)
{
    auto& preference = LanguagePreference::instance();

    if (text.isEmpty() || preference.getEffective() == "en")
        return text;

    if (missingObserver == nullptr)
        return translateFor (getTranslationCatalogue(), preference.getEffective(), text);

    if (translatedOutputs.count (text) != 0)
        return text;

    juce::StringArray misses;
    auto result = Translator { getTranslationCatalogue(), preference.getEffective(), &misses }(text);

    for (const auto& piece : misses)
        missingObserver (missingObserverContext, text, piece);

    // A result with misses is not remembered, since that would silence later reports of the same
    // text.
    if (misses.isEmpty() && result != text)
        translatedOutputs.insert (result);

    return result;
}

// The set of finished results is emptied only here, so setting the observer again starts with a
// clean record.
void setMissingTranslationObserver (MissingTranslationObserver observer, void* context)
{
    missingObserver = observer;
    missingObserverContext = context;
    translatedOutputs.clear();
}

juce::String translateWithArguments (const juce::String& text, const juce::StringArray& arguments)
{
    // The pattern is translated with its placeholders still in it, because they are part of the
    // catalogue key.
    auto result = substituteArguments (orvel::ui::translate (text), arguments);

    // Remembered even if the pattern had a miss: translate() has reported that already, and the
    // filled-in text matches no key.
    if (missingObserver != nullptr && LanguagePreference::instance().getEffective() != "en")
        translatedOutputs.insert (result);

    return result;
}

void setPlaceholder (juce::TextEditor& editor, const juce::String& text, juce::Colour colour)
{
    editor.getProperties().set (properties::placeholder, text);
    // An opaque colour becomes a negative int here; translateComponentTree() casts it back through
    // uint32, which restores the same bits.
    editor.getProperties().set (properties::placeholderColour, (int) colour.getARGB());
    editor.setTextToShowWhenEmpty (orvel::ui::translate (text), colour);
}

void translateComponentTree (juce::Component& root)
{
    auto& props = root.getProperties();

    if (auto* editor = dynamic_cast<juce::TextEditor*> (&root))
    {
        if (props.contains (properties::placeholder))
            editor->setTextToShowWhenEmpty (orvel::ui::translate (props[properties::placeholder].toString()),
                                            juce::Colour ((juce::uint32) (int) props[properties::placeholderColour]));

        if (! (bool) props.getWithDefault (properties::fixedLatinInput, false))
        {
            // The current font too: it draws the placeholder and what is typed next.
            const auto current = editor->getFont();
            editor->applyFontToAllText (makeFont (current.getHeight(), current.getStyleFlags()), true);
        }
    }

    if (! (bool) props.getWithDefault (properties::literalText, false))
    {
        juce::String text;

        // An editable label holds the user's input, so its text stays out of the title.
        if (auto* button = dynamic_cast<juce::Button*> (&root))
            text = button->getButtonText();
        else if (auto* label = dynamic_cast<juce::Label*> (&root))
            if (! label->isEditableOnSingleClick() && ! label->isEditableOnDoubleClick())
                text = label->getText();

        // An accessible title that the owner gave ("HOME editor page") is the
        // English source of the title; the walk keeps it and translates it
        // instead of replacing it by the visible text.
        static const juce::Identifier sourceTitle { "orvelSourceTitle" };
        static const juce::Identifier titleFromText { "orvelTitleFromText" };
        // The flag marks titles written by this walk. Without it, a button "Save" titled in German
        // by the first walk would have that German title stored as its English source by the
        // second.
        if (! props.contains (sourceTitle) && ! (bool) props.getWithDefault (titleFromText, false)
            && root.getTitle().isNotEmpty())
            props.set (sourceTitle, root.getTitle());

        if (props.contains (sourceTitle))
        {
            root.setTitle (orvel::ui::translate (props[sourceTitle].toString()));
        }
        else if (text.isNotEmpty())
        {
            props.set (titleFromText, true);
            root.setTitle (orvel::ui::translate (text));
        }
    }

    // Runs for components with literal text too, as does the walk into their children.
    refreshLocalisedText (root);

    // This loops over the live child array, so nothing called during the walk may add or remove
    // children of this component.
    for (auto* child : root.getChildren())
        translateComponentTree (*child);
}

const juce::StringArray& getProtectedTerms()
{
    return wordLists().protectedTerms;
}

// One code point in range is enough, and the first range holds punctuation such as the Arabic
// comma U+060C as well as letters.
bool containsArabicScript (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F))
            return true;
    }

    return false;
}

juce::String isolateLeftToRight (const juce::String& text)
{
    if (text.isEmpty() || ! LanguagePreference::instance().isRightToLeft())
        return text;

    // The closing mark is needed, as an open isolate would reach to the end of the paragraph. Wrap
    // after translating: with the marks the text no longer matches its catalogue key.
    return juce::String::charToString ((juce::juce_wchar) 0x2066) + text + juce::String::charToString ((juce::juce_wchar) 0x2069);
}

juce::Justification justificationForText (const juce::String& text, juce::Justification justification)
{
    const auto flags = justification.getFlags();

    if ((flags & juce::Justification::left) == 0 || getEffectiveLanguage() != "ar" || ! containsArabicScript (text))
        return justification;

    // Only the horizontal flag changes, so centredLeft becomes centredRight.
    return juce::Justification ((flags & ~juce::Justification::left) | juce::Justification::right);
}
} // namespace orvel::ui
