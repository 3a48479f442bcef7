#pragma once

#include "ui/foundation/TranslationCatalogue.h"

#include <atomic>
#include <functional>

namespace orvel::platform
{
class RegistrySettings;
}

namespace orvel::ui
{
// The user's interface language: `preferred` is "system" or a catalogue code,
// `effective` the language in force (a catalogue code, "en" when nothing
// else applies), `changeCounter` 1 after loading and one more after every
// successful change. The editor re-translates its tree when the counter moves.
//
// Stored per user in "Preferences/language.json" under the user data root as
// {"version": 1, "language": "<preferred>"}; when that file gives no usable
// choice, the value "InterfaceLanguage" of the registry substitute (machine,
// then user scope; a present per-user value wins), else "system".
//
// Message thread only, except isRightToLeft(), which any thread may read.
class LanguagePreference
{
public:
    struct Sources
    {
        juce::File preferenceFile;                                   // language.json
        const orvel::platform::RegistrySettings* registry = nullptr; // none: no registry values
        std::function<juce::String()> systemLanguage;                // the raw system language ("de_DE.UTF-8", "pt-BR", ...)
    };

    // Loads the preference from the sources (never fails: every defect falls
    // through to the next source).
    LanguagePreference (const TranslationCatalogue& catalogue, Sources sources);

    // The program's preference: the embedded catalogue, the user's
    // language.json, the registry substitute and the locale environment.
    // Built on first call (thread-safe).
    static LanguagePreference& instance();

    juce::String getPreferred() const { return preferred; }
    juce::String getEffective() const { return effective; }
    int getChangeCounter() const noexcept { return changeCounter; }

    // True while the effective language is written right to left ("ar").
    bool isRightToLeft() const noexcept { return rightToLeft.load (std::memory_order_relaxed); }

    // Normalises the code ("system" or a catalogue code); an unknown code
    // returns false and changes nothing. Otherwise the new choice is in force
    // at once and the counter moves; with persist, language.json is written
    // atomically and the result says whether that succeeded (a failed write
    // keeps the new language for this process).
    bool setInterfaceLanguage (const juce::String& code, bool persist);

private:
    void updateEffective();

    const TranslationCatalogue& catalogue;
    Sources sources;
    juce::String preferred { "system" }, effective;
    int changeCounter = 1;
    std::atomic<bool> rightToLeft { false };
};

//==============================================================================
// The program's functions over LanguagePreference::instance() and the
// embedded catalogue.

// Builds the catalogue and the preference (the editor's constructor calls it).
void initialiseLocalisation();

juce::String getPreferredLanguage();
juce::String getEffectiveLanguage();
int getLanguageChangeCount();
bool setInterfaceLanguage (const juce::String& code, bool persist);

// "system" (any case), a code of the catalogue, or an empty string:
// "_" counts as "-"; "zh..." gives "zh-Hant" when it contains "Hant" or ends
// with TW, HK or MO, else "zh-Hans"; anything else is matched by its part
// before the first "-", in lower case (pt_BR, PT-br -> "pt"; xx-YY -> "").
juce::String normaliseLanguageCode (const juce::String& code);
juce::String normaliseLanguageCode (const TranslationCatalogue& catalogue, const juce::String& code);

// The system language from the locale environment: the first non-empty of
// LC_ALL, LC_MESSAGES and LANG, without its ".codeset" and "@modifier"
// ("C" and "POSIX" name no language).
juce::String systemLanguageFromLocale (const juce::String& lcAll, const juce::String& lcMessages, const juce::String& lang);

// That language normalised; "en" when it is empty, "system" or not offered.
juce::String getSystemLanguage();

// The registry choice ("InterfaceLanguage": machine scope, overridden by a
// present user-scope value), normalised; empty when there is none or it is not offered.
juce::String readRegistryLanguage();
juce::String readRegistryLanguage (const TranslationCatalogue& catalogue, const orvel::platform::RegistrySettings& registry);

// <user data root>/Preferences/language.json
juce::File getLanguagePreferenceFile();
} // namespace orvel::ui
