/*
 * Checks the translation source files in a folder and returns its findings as lines of text. Each
 * subfolder is an area with an en.json and one file per locale, and the glossary folder has the
 * same file names. checkCatalogueSources compares locale files with their area's English list,
 * which readSource loads with the help of readObjectKeysInOrder. The other two entry points
 * compare translations with the glossary: checkGlossaryTerms judges capital labels built around a
 * single term, while listGlossaryDeviations casts a wider net and matches more loosely.
 */
#include "CatalogueSourceCheck.h"

#include "ui/foundation/Translation.h"
#include "ui/foundation/TranslationCatalogue.h"

#include <algorithm>
#include <map>

namespace orvel::test
{
namespace
{
juce::String quoted (const juce::String& text)
{
    // Line breaks are written as \n so that each finding stays on one line.
    return "\"" + text.replace ("\n", "\\n") + "\"";
}

bool isWordCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

// The term stands in the text as a word of its own (not inside a longer word).
bool holdsAsWord (const juce::String& text, const juce::String& term)
{
    // A hit inside a longer word does not end the search, since a later one may stand alone. The
    // start and the end of the text count as word borders: at position 0 a space is assumed, and
    // past the last character the index gives 0.
    for (int at = text.indexOf (term); at >= 0; at = text.indexOf (at + 1, term))
    {
        const auto before = at > 0 ? text[at - 1] : juce::juce_wchar (' ');
        const auto after = text[at + term.length()];

        if (! isWordCharacter (before) && (after == 0 || ! isWordCharacter (after)))
            return true;
    }

    return false;
}

// Terms a check can find as words inside a longer text: the one-character
// ones ("A", "s", "%") stand in ordinary sentences too, and "HIGH" and
// "NORMAL" are protected as the names of quality settings, not as the words
// of "HIGH PASS" or "NORMAL MODE".
const juce::StringArray& checkedProtectedTerms()
{
    // Built on the first call and kept, because the check asks for it once per translated text.
    static const juce::StringArray terms = []
    {
        juce::StringArray result;
        for (const auto& term : orvel::ui::getProtectedTerms())
            if (term.length() > 1 && term != "HIGH" && term != "NORMAL")
                result.add (term);
        return result;
    }();
    return terms;
}

// "%1" as a placeholder, not the start of "%100".
bool holdsPlaceholder (const juce::String& text, const juce::String& placeholder)
{
    // In "%10 of %1" the first hit is followed by a digit and skipped, and the second one counts.
    for (int at = text.indexOf (placeholder); at >= 0; at = text.indexOf (at + 1, placeholder))
        if (! juce::CharacterFunctions::isDigit (text[at + placeholder.length()]))
            return true;

    return false;
}

// The result of one readSource call. When valid is false the other members are empty; otherwise
// each key has an entry in values, so at() on a listed key cannot throw.
struct SourceFile
{
    bool valid = false;
    juce::StringArray keys;              // in file order
    std::map<juce::String, juce::var> values;
};

// Reports a file that cannot be used and returns it as not valid, so callers test valid before
// comparing texts. shownName is used in messages only.
SourceFile readSource (const juce::File& file, const juce::String& shownName, juce::StringArray& problems)
{
    SourceFile source;
    juce::var parsed;
    const auto text = file.loadFileAsString();

    if (const auto result = juce::JSON::parse (text, parsed); result.failed() || ! parsed.isObject())
    {
        problems.add ("file " + shownName + ": not a JSON object of texts"
                      + (result.failed() ? " (" + result.getErrorMessage() + ")" : juce::String()));
        return source;
    }

    source.valid = true;
    juce::StringArray seen;

    // Keys are read from the raw text because the parsed object holds one value per name, so a key
    // given twice can no longer be seen there.
    for (const auto& key : readObjectKeysInOrder (text))
    {
        if (seen.contains (key))
            problems.add ("file " + shownName + ": key " + quoted (key) + " is given twice");
        else
            seen.add (key);
    }

    for (const auto& property : parsed.getDynamicObject()->getProperties())
    {
        source.keys.add (property.name.toString());
        source.values[property.name.toString()] = property.value;
    }

    return source;
}
} // namespace

// Lists each text that holds a glossary term as a word while its translation lacks the glossary's
// word for it. Matching is case-sensitive on the English side and ignores case in the translation.
// Without a readable glossary/en.json the list is empty, whereas checkGlossaryTerms reports that
// as a problem.
juce::StringArray listGlossaryDeviations (const juce::File& folder)
{
    juce::StringArray lines;
    const auto glossary = folder.getChildFile ("glossary");
    const auto read = [] (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); };
    const auto terms = read (glossary.getChildFile ("en.json"));

    if (terms.getDynamicObject() == nullptr)
        return lines;

    auto areas = folder.findChildFiles (juce::File::findDirectories, false);
    areas.sort();

    for (const auto& file : glossary.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto code = file.getFileNameWithoutExtension();
        const auto words = read (file);

        if (code == "en" || words.getDynamicObject() == nullptr)
            continue;

        for (const auto& area : areas)
        {
            if (area == glossary)
                continue;

            const auto texts = read (area.getChildFile (code + ".json"));
            if (texts.getDynamicObject() == nullptr)
                continue;

            for (const auto& text : texts.getDynamicObject()->getProperties())
                for (const auto& term : terms.getDynamicObject()->getProperties())
                {
                    // A term the locale's glossary does not have gives an empty word and is passed
                    // over.
                    const auto word = words[term.name].toString();
                    if (holdsAsWord (text.name.toString(), term.name.toString()) && word.isNotEmpty()
                        && ! text.value.toString().containsIgnoreCase (word))
                        lines.add (code + " | " + area.getFileName() + " | " + quoted (text.name.toString()) + " -> "
                                   + quoted (text.value.toString()) + " | glossary: " + term.name.toString() + " = " + quoted (word));
                }
        }
    }

    // Sorting puts the lines in a fixed order, as the glossary files were taken in the order the
    // folder search gave them.
    lines.sort (false);
    return lines;
}

namespace
{
// The labels checked against one term: the term and nothing but numbers,
// single characters, "OSC" and protected terms around it.
juce::String onlyGlossaryTermOf (const juce::String& text, const juce::StringArray& termsLongestFirst)
{
    // Found terms are blanked out of rest, and what remains decides whether the label is about
    // that term alone. If LEVEL is the one term present, "OSC 2 LEVEL" leaves OSC and 2 and
    // returns LEVEL. An empty result means no term, a second term, or other words beside it.
    juce::String rest = text, found;
    // Longest first matters: a two-word term is blanked before a shorter term inside it is tried,
    // which would otherwise count as a second one.
    for (const auto& term : termsLongestFirst)
    {
        if (! holdsAsWord (rest, term))
            continue;
        if (found.isNotEmpty())
            return {};
        found = term;
        // Every standalone occurrence is blanked. The single space put in sits at position at, so
        // going on from at + 1 misses nothing.
        for (int at = rest.indexOf (term); at >= 0; at = rest.indexOf (at + 1, term))
        {
            const auto before = at > 0 ? rest[at - 1] : juce::juce_wchar (' ');
            const auto after = rest[at + term.length()];
            if (! isWordCharacter (before) && (after == 0 || ! isWordCharacter (after)))
                rest = rest.replaceSection (at, term.length(), " ");
        }
    }
    if (found.isEmpty())
        return {};

    juce::StringArray tokens;
    tokens.addTokens (rest, " /&+-:()|,.", "");
    tokens.removeEmptyStrings();
    // This uses the full list of protected terms, so HIGH and NORMAL may stand beside a term here
    // although checkedProtectedTerms leaves them out.
    for (const auto& token : tokens)
        if (token.length() > 1 && ! token.containsOnly ("0123456789") && token != "OSC"
            && ! orvel::ui::getProtectedTerms().contains (token))
            return {};
    return found;
}

// Accepts the glossary word as a whole or, failing that, all of its space-separated parts in any
// order. Case is ignored, and a part may sit inside a longer word. The caller rules out an empty
// word, which would match every text.
bool holdsGlossaryWord (const juce::String& translation, const juce::String& word)
{
    const auto text = translation.toLowerCase();
    if (text.contains (word.toLowerCase()))
        return true;

    juce::StringArray written;
    written.addTokens (text, " ", "");
    juce::StringArray parts;
    parts.addTokens (word.toLowerCase(), " ", "");
    parts.removeEmptyStrings();
    const juce::String article (juce::CharPointer_UTF8 ("\xd8\xa7\xd9\x84"));
    for (const auto& part : parts)
    {
        // A part that begins with the article also counts when the translation has it without the
        // article.
        bool found = text.contains (part) || (part.startsWith (article) && text.contains (part.substring (article.length())));
        // Accepts abbreviations: "freq." matches a part such as "frequency" because the part
        // begins with "freq". The length of 4 asks for at least three characters before the dot.
        for (const auto& token : written)
            found = found || (token.endsWithChar ('.') && token.length() >= 4 && part.startsWith (token.dropLastCharacters (1)));
        if (! found)
            return false;
    }
    return true;
}
} // namespace

// Returns one problem for each capital label whose translation lacks the glossary's word for its
// term. Labels with no term or several, terms without a word in that locale and listed exceptions
// are passed over.
juce::StringArray checkGlossaryTerms (const juce::File& folder)
{
    juce::StringArray problems;
    const auto glossary = folder.getChildFile ("glossary");
    const auto terms = juce::JSON::parse (glossary.getChildFile ("en.json").loadFileAsString());
    if (terms.getDynamicObject() == nullptr)
        return { "file glossary/en.json: not a JSON object of texts" };

    juce::StringArray termsLongestFirst;
    for (const auto& term : terms.getDynamicObject()->getProperties())
        termsLongestFirst.add (term.name.toString());
    // onlyGlossaryTermOf relies on this order; terms of equal length keep their order from the
    // file.
    std::stable_sort (termsLongestFirst.begin(), termsLongestFirst.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

    juce::StringArray exceptions; // "locale|text"
    // The locale is what stands before the first space, and the text runs from the first quote to
    // the last, so quotes inside it survive. A line starting with de "LEVEL" becomes "de|LEVEL".
    // Lines that start with # are left out, and a missing file means no exceptions.
    for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("glossary-exceptions.txt").loadFileAsString()))
        if (const auto text = line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
            ! line.startsWithChar ('#') && text.isNotEmpty())
            exceptions.add (line.upToFirstOccurrenceOf (" ", false, false) + "|" + text);

    auto areas = folder.findChildFiles (juce::File::findDirectories, false);
    areas.sort();
    auto glossaryFiles = glossary.findChildFiles (juce::File::findFiles, false, "*.json");
    glossaryFiles.sort();

    for (const auto& file : glossaryFiles)
    {
        const auto code = file.getFileNameWithoutExtension();
        const auto words = juce::JSON::parse (file.loadFileAsString());
        if (code == "en" || words.getDynamicObject() == nullptr)
            continue;

        for (const auto& area : areas)
        {
            const auto texts = juce::JSON::parse (area.getChildFile (code + ".json").loadFileAsString());
            if (area == glossary || texts.getDynamicObject() == nullptr)
                continue;

            for (const auto& text : texts.getDynamicObject()->getProperties())
            {
                const auto english = text.name.toString();
                // Only texts without lower-case letters are treated as labels. Digits and signs do
                // not change in upper case, so "OSC 2 LEVEL" stays in.
                if (english != english.toUpperCase() || exceptions.contains (code + "|" + english))
                    continue;
                const auto term = onlyGlossaryTermOf (english, termsLongestFirst);
                // JUCE does not allow an Identifier made from an empty string, so "-" stands in
                // when there is no term. The next condition tests term, so whatever "-" finds is
                // never used.
                const auto word = words[juce::Identifier (term.isEmpty() ? "-" : term)].toString();
                if (term.isNotEmpty() && word.isNotEmpty() && ! holdsGlossaryWord (text.value.toString(), word))
                    problems.add ("locale " + quoted (code) + ", area " + quoted (area.getFileName()) + ", text " + quoted (english)
                                  + ": translation " + quoted (text.value.toString()) + " does not use the glossary's "
                                  + quoted (word) + " for " + term);
            }
        }
    }
    return problems;
}

// A small scanner rather than a parser: it returns the keys of the outermost object, repeats
// included, with escapes left as written. For {"A": "B", "C": {"D": "E"}} it gives A and C, since
// B is not followed by a colon and D lies at depth 2. It does not validate, so readSource calls it
// after the parse has succeeded.
juce::StringArray readObjectKeysInOrder (const juce::String& json)
{
    juce::StringArray keys;
    auto p = json.getCharPointer();
    int depth = 0;

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (c == '{' || c == '[')
        {
            ++depth;
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
        else if (c == '"')
        {
            // Strings are consumed whole, so brackets inside a text do not change depth.
            juce::String raw;

            while (! p.isEmpty())
            {
                const auto d = p.getAndAdvance();
                if (d == '"')
                    break;
                raw += juce::String::charToString (d);
                // The character after a backslash is taken along with it, so an escaped quote does
                // not end the string.
                if (d == '\\' && ! p.isEmpty())
                    raw += juce::String::charToString (p.getAndAdvance());
            }

            // Looks ahead on a copy, leaving p just behind the closing quote for the main loop.
            auto q = p;
            q.incrementToEndOfWhitespace();

            if (depth == 1 && *q == ':')
                keys.add (raw);
        }
    }

    return keys;
}

// An empty onlyArea or onlyLocale means no limit. Problems come out by area in name order, then by
// locale in the order of locales.json. Without a readable locales.json nothing else is checked.
juce::StringArray checkCatalogueSources (const juce::File& folder, const juce::String& onlyArea, const juce::String& onlyLocale)
{
    juce::StringArray problems;

    juce::var locales;
    if (juce::JSON::parse (folder.getChildFile ("locales.json").loadFileAsString(), locales).failed() || ! locales.isArray())
    {
        problems.add ("file locales.json: not a JSON array of locales");
        return problems;
    }

    juce::StringArray codes;
    for (const auto& locale : *locales.getArray())
        codes.add (locale["code"].toString());

    auto areas = folder.findChildFiles (juce::File::findDirectories, false);
    areas.sort();

    // Filled from all areas, including those outside onlyArea, so a text of the chosen area is
    // still found to clash with an earlier one. The clash is charged to the later area in name
    // order.
    std::map<juce::String, juce::String> areaOfKey; // normalised English text -> first area listing it

    for (const auto& areaFolder : areas)
    {
        const auto area = areaFolder.getFileName();
        const auto checkThisArea = onlyArea.isEmpty() || onlyArea == area;
        juce::StringArray areaProblems;

        const auto englishFile = areaFolder.getChildFile ("en.json");
        if (! englishFile.existsAsFile())
        {
            if (checkThisArea)
                problems.add ("area \"" + area + "\": no en.json (the list of its English texts)");
            continue;
        }

        const auto english = readSource (englishFile, area + "/en.json", areaProblems);

        for (const auto& text : english.keys)
        {
            // Compared in normalised form, so two spellings that normalise to the same key count
            // as the same text.
            const auto key = orvel::ui::normaliseCatalogueKey (text);

            if (const auto other = areaOfKey.find (key); other != areaOfKey.end())
                areaProblems.add ("text " + quoted (text) + " is in two areas: \"" + other->second + "\" and \"" + area + "\"");
            else
                areaOfKey[key] = area;

            if (english.values.at (text).toString() != text)
                areaProblems.add ("locale \"en\", area \"" + area + "\", text " + quoted (text) + ": English maps a text to itself");
        }

        // Without a valid English list there is nothing to compare against; the problem readSource
        // added is still reported.
        if (checkThisArea && english.valid)
        {
            for (const auto& code : codes)
            {
                if (code == "en" || (onlyLocale.isNotEmpty() && onlyLocale != code))
                    continue;

                const auto where = "locale \"" + code + "\", area \"" + area + "\", ";
                const auto file = areaFolder.getChildFile (code + ".json");

                if (! file.existsAsFile())
                {
                    // One line with the number of texts replaces a separate line for each of them.
                    areaProblems.add (where + "file " + code + ".json is missing (" + juce::String (english.keys.size()) + " texts untranslated)");
                    continue;
                }

                const auto translated = readSource (file, area + "/" + code + ".json", areaProblems);
                if (! translated.valid)
                    continue;

                for (const auto& text : english.keys)
                {
                    const auto found = translated.values.find (text);

                    if (found == translated.values.end())
                    {
                        areaProblems.add (where + "text " + quoted (text) + ": no translation");
                        continue;
                    }

                    // A number, an object or plain white space counts as empty too. The
                    // placeholder and term checks are then skipped, as they would only repeat the
                    // same fault.
                    if (! found->second.isString() || found->second.toString().trim().isEmpty())
                    {
                        areaProblems.add (where + "text " + quoted (text) + ": empty translation");
                        continue;
                    }

                    const auto translation = found->second.toString();

                    // Compares presence, not count or order: a translation may move "%2" before
                    // "%1" or use one twice.
                    for (const auto* placeholder : { "%1", "%2", "%3" })
                        if (holdsPlaceholder (text, placeholder) != holdsPlaceholder (translation, placeholder))
                            areaProblems.add (where + "text " + quoted (text) + ": translation " + quoted (translation)
                                              + (holdsPlaceholder (text, placeholder) ? " drops " : " adds ") + placeholder);

                    // The English side needs the term as a whole word, but the translation may
                    // hold it inside a longer one, so a compound or an added ending passes. Its
                    // case must match.
                    for (const auto& term : checkedProtectedTerms())
                        if (holdsAsWord (text, term) && ! translation.contains (term))
                            areaProblems.add (where + "text " + quoted (text) + ": translation " + quoted (translation)
                                              + " drops the protected term \"" + term + "\"");
                }

                // The reverse direction: finds translations left behind when an English text was
                // changed or removed.
                for (const auto& text : translated.keys)
                    if (! english.values.count (text))
                        areaProblems.add (where + "text " + quoted (text) + ": translated but not in the English list");
            }
        }

        // Findings for areas outside onlyArea are dropped here, after their keys have gone into
        // areaOfKey.
        if (checkThisArea)
            problems.addArray (areaProblems);
    }

    return problems;
}
} // namespace orvel::test
