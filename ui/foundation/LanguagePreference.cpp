/*
 * Decides which language the interface uses and stores the user's choice. The constructor takes
 * the first usable code from the preference file, then from the registry settings, and otherwise
 * keeps the default. The preferred value may be "system", so updateEffective derives the real
 * language and the direction flag from it and must run after each change of preferred. The free
 * functions at the end forward to one shared instance.
 */
#include "ui/foundation/LanguagePreference.h"

#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"

namespace orvel::ui
{
namespace
{
constexpr const char* registryValueName = "InterfaceLanguage";

juce::String effectiveFor (const TranslationCatalogue& catalogue, const juce::String& preferred, const juce::String& rawSystemLanguage)
{
    if (preferred != "system")
        return preferred;

    const auto system = normaliseLanguageCode (catalogue, rawSystemLanguage);
    // A locale that yields no known language falls back to English, and so does one that reads
    // "system", which is not a language.
    return system.isEmpty() || system == "system" ? juce::String ("en") : system;
}

juce::String rawSystemLanguage()
{
    const auto get = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };
    return systemLanguageFromLocale (get ("LC_ALL"), get ("LC_MESSAGES"), get ("LANG"));
}
} // namespace

//==============================================================================
juce::String normaliseLanguageCode (const TranslationCatalogue& catalogue, const juce::String& code)
{
    // Locale names use underscores, so "zh_TW" becomes "zh-TW" and gives "zh-Hant", while "zh_CN"
    // gives "zh-Hans". Other codes lose their region: "pt_BR" becomes "pt" if the catalogue has
    // it, else empty.
    const auto text = code.replaceCharacter ('_', '-');

    if (text.equalsIgnoreCase ("system"))
        return "system";

    if (text.startsWithIgnoreCase ("zh"))
    {
        const auto traditional = text.contains ("Hant") || text.endsWithIgnoreCase ("TW")
                              || text.endsWithIgnoreCase ("HK") || text.endsWithIgnoreCase ("MO");
        return traditional ? "zh-Hant" : "zh-Hans";
    }

    const auto language = text.upToFirstOccurrenceOf ("-", false, false).toLowerCase();
    return catalogue.indexOfLocale (language) >= 0 ? language : juce::String();
}

juce::String normaliseLanguageCode (const juce::String& code)
{
    return normaliseLanguageCode (getTranslationCatalogue(), code);
}

juce::String systemLanguageFromLocale (const juce::String& lcAll, const juce::String& lcMessages, const juce::String& lang)
{
    // POSIX precedence; an empty variable counts as unset.
    auto locale = lcAll.isNotEmpty() ? lcAll : (lcMessages.isNotEmpty() ? lcMessages : lang);
    // Drops the encoding and the modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes
    // "C", which names no language.
    locale = locale.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false).trim();

    if (locale == "C" || locale == "POSIX")
        return {};

    return locale;
}

juce::String getSystemLanguage()
{
    return effectiveFor (getTranslationCatalogue(), "system", rawSystemLanguage());
}

juce::String readRegistryLanguage (const TranslationCatalogue& catalogue, const orvel::platform::RegistrySettings& registry)
{
    using orvel::platform::SettingsScope;
    const auto machine = registry.readString (SettingsScope::machine, registryValueName).value_or (juce::String());
    // The machine value counts only when the user value is absent; a user value that is present
    // but unknown gives an empty result.
    const auto chosen = registry.readString (SettingsScope::user, registryValueName).value_or (machine);
    return normaliseLanguageCode (catalogue, chosen);
}

juce::String readRegistryLanguage()
{
    return readRegistryLanguage (getTranslationCatalogue(), orvel::platform::getRegistrySettings());
}

juce::File getLanguagePreferenceFile()
{
    return orvel::platform::getUserDataRoot().getChildFile ("Preferences").getChildFile ("language.json");
}

//==============================================================================
LanguagePreference::LanguagePreference (const TranslationCatalogue& catalogueToUse, Sources sourcesToUse)
    : catalogue (catalogueToUse), sources (std::move (sourcesToUse))
{
    const auto stored = orvel::platform::readSettingsFile (sources.preferenceFile).getProperty ("language", {});
    // A stored value that is not a string or not a known code counts as no choice, so the registry
    // is asked next.
    auto choice = stored.isString() ? normaliseLanguageCode (catalogue, stored.toString()) : juce::String();

    if (choice.isEmpty() && sources.registry != nullptr)
        choice = readRegistryLanguage (catalogue, *sources.registry);

    if (choice.isNotEmpty())
        preferred = choice;

    updateEffective();
}

LanguagePreference& LanguagePreference::instance()
{
    // The system language is passed as a function, so the environment is read again at each
    // update.
    static LanguagePreference preference (getTranslationCatalogue(),
                                          { getLanguagePreferenceFile(), &orvel::platform::getRegistrySettings(), rawSystemLanguage });
    return preference;
}

void LanguagePreference::updateEffective()
{
    effective = effectiveFor (catalogue, preferred, sources.systemLanguage ? sources.systemLanguage() : juce::String());

    // Text layout reads this flag as it measures and draws. It guards no other data, so relaxed
    // order is enough.
    rightToLeft.store (effective == "ar", std::memory_order_relaxed);
}

bool LanguagePreference::setInterfaceLanguage (const juce::String& code, bool persist)
{
    const auto normalised = normaliseLanguageCode (catalogue, code);

    // An unknown code changes nothing, not even the counter.
    if (normalised.isEmpty())
        return false;

    preferred = normalised;
    updateEffective();
    ++changeCounter;

    if (! persist)
        return true;

    auto* object = new juce::DynamicObject();
    object->setProperty ("version", 1);
    object->setProperty ("language", preferred);
    // Saves the preference, which may be "system", not the language derived from it. A false
    // result here means the write failed, though the new language is already in use. The var takes
    // ownership of object.
    return orvel::platform::writeSettingsFileAtomically (sources.preferenceFile, juce::var (object));
}

//==============================================================================
void initialiseLocalisation()
{
    (void) LanguagePreference::instance();
}

juce::String getPreferredLanguage() { return LanguagePreference::instance().getPreferred(); }
juce::String getEffectiveLanguage() { return LanguagePreference::instance().getEffective(); }
int getLanguageChangeCount() { return LanguagePreference::instance().getChangeCounter(); }

bool setInterfaceLanguage (const juce::String& code, bool persist)
{
    return LanguagePreference::instance().setInterfaceLanguage (code, persist);
}
} // namespace orvel::ui
