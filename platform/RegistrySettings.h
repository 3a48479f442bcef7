#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace orvel::platform
{
//==============================================================================
// Small JSON settings files (the preference files and the registry substitute
// below). A settings file is tiny, so reading caps its size and its nesting: a
// corrupt or hostile file reads as "nothing" instead of exhausting memory or
// the stack of the recursive JSON parser.

inline constexpr size_t maximumSettingsFileBytes = 64 * 1024;

// The parsed document, or a void var when the file is missing, unreadable,
// larger than maxBytes, not UTF-8, nested deeper than 32 levels, holds an
// integer too long for 64 bits, or is not valid JSON.
juce::var readSettingsFile (const juce::File& file, size_t maxBytes = maximumSettingsFileBytes);

// Same checks on text already in memory.
juce::var parseSettingsText (const juce::String& text);

// Writes a value as the framework's multi-line JSON (at most 15 decimal
// places), UTF-8 without byte-order mark, CR LF line ends. Creates the parent
// folder, writes a temporary file beside the target and lets it replace the
// target, so a reader sees either the old or the new file, never half of one.
// False when the folder cannot be created or the write or replacement fails;
// the old file (or none) is then left as it was.
bool writeSettingsFileAtomically (const juce::File& target, const juce::var& value);

//==============================================================================
// On Windows the program reads a few machine-wide and per-user values from the
// registry key "Software\Fenmarrow\Orvel" (HKEY_LOCAL_MACHINE, then
// HKEY_CURRENT_USER). On Linux the same values come from two read-only JSON
// files named "registry.json", one per scope:
//   machine: /etc/xdg/Fenmarrow/Orvel/registry.json (ORVEL_MACHINE_SETTINGS_ROOT moves the folder)
//   user:    <user data root>/registry.json
// Each file is an object whose members are the value names, for example
//   { "InterfaceLanguage": "de" }
// Value names match without regard to case, as in the registry; only string
// members are string values. The program never writes these files.

enum class SettingsScope
{
    machine, // HKEY_LOCAL_MACHINE
    user     // HKEY_CURRENT_USER
};

// A read-only source of the program key's string values.
class RegistrySettings
{
public:
    virtual ~RegistrySettings() = default;

    // The value in one scope, or nothing when that scope does not hold it.
    virtual std::optional<juce::String> readString (SettingsScope scope, const juce::String& valueName) const = 0;
};

// The two "registry.json" files in the given folders, read afresh on every call.
class RegistrySettingsFiles final : public RegistrySettings
{
public:
    RegistrySettingsFiles (juce::File machineFolder, juce::File userFolder);

    std::optional<juce::String> readString (SettingsScope scope, const juce::String& valueName) const override;

    juce::File getFile (SettingsScope scope) const;

    static constexpr const char* fileName = "registry.json";

private:
    juce::File machineFolder, userFolder;
};

// Fixed values, for tests.
class InMemoryRegistrySettings final : public RegistrySettings
{
public:
    void set (SettingsScope scope, const juce::String& valueName, const juce::String& value);

    std::optional<juce::String> readString (SettingsScope scope, const juce::String& valueName) const override;

private:
    std::map<std::pair<SettingsScope, juce::String>, juce::String> values;
};

inline constexpr const char* machineSettingsEnvironmentVariable = "ORVEL_MACHINE_SETTINGS_ROOT";

// /etc/xdg/Fenmarrow/Orvel, or the absolute folder named by ORVEL_MACHINE_SETTINGS_ROOT.
juce::File getMachineSettingsFolder();

// The program's own source: the machine folder above and the user data root,
// both looked up at each read (so a moved data root is followed).
const RegistrySettings& getRegistrySettings();

// A registry-style read by full path, e.g.
// "HKEY_CURRENT_USER\Software\Fenmarrow\Orvel\InterfaceLanguage" (the short
// hive names HKLM and HKCU work too). A path outside the program key, or a
// value that is not present, gives defaultValue.
juce::String readRegistryValue (const RegistrySettings& settings,
                                const juce::String& fullPath,
                                const juce::String& defaultValue = {});
} // namespace orvel::platform
