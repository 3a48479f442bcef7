/*
 * Loads and saves small JSON settings and answers registry-style lookups from them. A full path is
 * split into hive, key and value name; the hive picks a scope, the scope a folder, and that
 * folder's file is parsed again for the lookup. A file that cannot be used becomes a void var,
 * then an empty optional, and at last the caller's default value, so a lookup does not tell a
 * broken file from a missing value.
 */
#include "platform/RegistrySettings.h"
#include "platform/RegularFile.h"

#include "platform/AtomicFile.h"
#include "platform/DataRoot.h"
#include "platform/UntrustedJson.h"

namespace orvel::platform
{
namespace
{
constexpr int maximumNesting = 32;

juce::String toCrLf (const juce::String& text)
{
    // Existing CR LF pairs are reduced to LF first; otherwise "\r\n" would come out as "\r\r\n".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

juce::var parseSettingsText (const juce::String& text)
{
    // Must come before the parse: the nesting limit protects the stack of the parser itself.
    if (! isJsonSafeToParse (text, maximumNesting))
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}

juce::var readSettingsFile (const juce::File& file, size_t maxBytes)
{
    juce::MemoryBlock bytes;

    // readRegularFile delivers up to one byte above the limit, so with 65536 allowed a larger file
    // arrives as 65537 bytes and is turned down here.
    if (! readRegularFile (file, maxBytes, bytes) || bytes.getSize() > maxBytes)
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    // A zero byte would end the string early and hide whatever follows it, so such a file is
    // refused whole.
    if (size == 0 || std::memchr (data, 0, size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return {};

    return parseSettingsText (juce::String::fromUTF8 (data, (int) size));
}

bool writeSettingsFileAtomically (const juce::File& target, const juce::var& value)
{
    return writeTextFileAtomically (target, toCrLf (juce::JSON::toString (value, false, 15)));
}

//==============================================================================
RegistrySettingsFiles::RegistrySettingsFiles (juce::File machine, juce::File user)
    : machineFolder (std::move (machine)), userFolder (std::move (user))
{
}

juce::File RegistrySettingsFiles::getFile (SettingsScope scope) const
{
    return (scope == SettingsScope::machine ? machineFolder : userFolder).getChildFile (fileName);
}

std::optional<juce::String> RegistrySettingsFiles::readString (SettingsScope scope, const juce::String& valueName) const
{
    const auto document = readSettingsFile (getFile (scope));

    // The first member whose name matches decides. If it is not a string the search ends with
    // nothing, even when a later member differing only in case holds one. A void document or a
    // top-level array has no object and falls through.
    if (auto* object = document.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (property.name.toString().equalsIgnoreCase (valueName))
                return property.value.isString() ? std::optional<juce::String> (property.value.toString())
                                                 : std::nullopt;

    return std::nullopt;
}

void InMemoryRegistrySettings::set (SettingsScope scope, const juce::String& valueName, const juce::String& value)
{
    // Lower-casing the key here and in readString gives the same case-blind match as the files;
    // setting "Language" and then "LANGUAGE" leaves one entry.
    values[{ scope, valueName.toLowerCase() }] = value;
}

std::optional<juce::String> InMemoryRegistrySettings::readString (SettingsScope scope, const juce::String& valueName) const
{
    const auto found = values.find ({ scope, valueName.toLowerCase() });
    return found != values.end() ? std::optional<juce::String> (found->second) : std::nullopt;
}

//==============================================================================
juce::File getMachineSettingsFolder()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable (machineSettingsEnvironmentVariable, {});

    // A relative path is ignored, since its meaning would depend on the working directory.
    if (overridden.isNotEmpty() && juce::File::isAbsolutePath (overridden))
        return juce::File (overridden);

    return juce::File ("/etc/xdg/Fenmarrow/Orvel");
}

const RegistrySettings& getRegistrySettings()
{
    struct SystemRegistrySettings final : RegistrySettings
    {
        std::optional<juce::String> readString (SettingsScope scope, const juce::String& valueName) const override
        {
            return RegistrySettingsFiles (getMachineSettingsFolder(), getUserDataRoot()).readString (scope, valueName);
        }
    };

    static const SystemRegistrySettings settings;
    return settings;
}

juce::String readRegistryValue (const RegistrySettings& settings, const juce::String& fullPath, const juce::String& defaultValue)
{
    // "HKCU\Software\Fenmarrow\Orvel\InterfaceLanguage" splits into hive "HKCU", key
    // "Software\Fenmarrow\Orvel" and value name "InterfaceLanguage". A deeper subkey ends up in
    // the key part and fails the comparison below.
    const auto hive = fullPath.upToFirstOccurrenceOf ("\\", false, false);
    const auto keyAndValue = fullPath.fromFirstOccurrenceOf ("\\", false, false);
    const auto key = keyAndValue.upToLastOccurrenceOf ("\\", false, false);
    const auto valueName = keyAndValue.fromLastOccurrenceOf ("\\", false, false);

    std::optional<SettingsScope> scope;

    if (hive.equalsIgnoreCase ("HKEY_LOCAL_MACHINE") || hive.equalsIgnoreCase ("HKLM"))
        scope = SettingsScope::machine;
    else if (hive.equalsIgnoreCase ("HKEY_CURRENT_USER") || hive.equalsIgnoreCase ("HKCU"))
        scope = SettingsScope::user;

    if (! scope.has_value() || ! key.equalsIgnoreCase ("Software\\Fenmarrow\\Orvel") || valueName.isEmpty())
        return defaultValue;

    // A value that is present but empty is returned as it is; the default stands in only for an
    // absent one.
    return settings.readString (*scope, valueName).value_or (defaultValue);
}
} // namespace orvel::platform
