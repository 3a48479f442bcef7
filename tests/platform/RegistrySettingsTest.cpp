/*
 * Checks settings that are addressed like registry values but kept in JSON files, one per scope. A
 * path such as HKEY_CURRENT_USER\... is resolved to a scope and a value name, and the scope's file
 * is then searched for a string member. Anything missing, malformed or of the wrong kind must come
 * back as no value, so the caller's default applies. The last cases cover the writing side, where
 * a new file is put in place whole or the old one stays.
 */
#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using orvel::platform::InMemoryRegistrySettings;
using orvel::platform::RegistrySettingsFiles;
using orvel::platform::SettingsScope;

// Gives each case a machine and a user folder below one temporary path. Neither exists until write
// is called, so a case can also start from nothing.
class RegistrySettingsFilesTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File machine = folder.getFile().getChildFile ("machine");
    juce::File user = folder.getFile().getChildFile ("user");
    // Members are initialised in the order they are declared, so settings must stay below the two
    // folders it is built from.
    RegistrySettingsFiles settings { machine, user };

    // An ASSERT in here ends only this helper, not the calling test; the failure is still
    // recorded.
    void write (SettingsScope scope, const juce::String& text)
    {
        const auto file = settings.getFile (scope);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // The marker "<default>" is returned when no value is found, which tells a missing value apart
    // from one that is an empty string.
    juce::String read (const juce::String& path) const
    {
        return orvel::platform::readRegistryValue (settings, path, "<default>");
    }
};

TEST_F (RegistrySettingsFilesTest, ReadsEachScopeFromItsOwnFile)
{
    // The two files hold different languages, so a lookup in the wrong scope shows up as the other
    // one's value.
    write (SettingsScope::machine, R"({ "InterfaceLanguage": "fr", "Other": 3 })");
    write (SettingsScope::user, R"({ "interfacelanguage": "de" })");

    EXPECT_EQ (read ("HKEY_LOCAL_MACHINE\\Software\\Fenmarrow\\Orvel\\InterfaceLanguage"), "fr");
    EXPECT_EQ (read ("HKEY_CURRENT_USER\\Software\\Fenmarrow\\Orvel\\InterfaceLanguage"), "de"); // names ignore case
    EXPECT_EQ (read ("HKCU\\SOFTWARE\\fenmarrow\\orvel\\InterfaceLanguage"), "de");

    // Only string members are string values; other keys and hives are not ours.
    EXPECT_EQ (read ("HKEY_LOCAL_MACHINE\\Software\\Fenmarrow\\Orvel\\Other"), "<default>");
    EXPECT_EQ (read ("HKEY_LOCAL_MACHINE\\Software\\Fenmarrow\\Orvel\\Missing"), "<default>");
    EXPECT_EQ (read ("HKEY_LOCAL_MACHINE\\Software\\Other\\InterfaceLanguage"), "<default>");
    // HKEY_USERS is a real hive name but maps to neither scope, and the bare name below has no
    // hive at all.
    EXPECT_EQ (read ("HKEY_USERS\\Software\\Fenmarrow\\Orvel\\InterfaceLanguage"), "<default>");
    EXPECT_EQ (read ("InterfaceLanguage"), "<default>");
}

TEST_F (RegistrySettingsFilesTest, MissingFolderHasNoValues)
{
    EXPECT_FALSE (settings.readString (SettingsScope::machine, "InterfaceLanguage").has_value());
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());
}

TEST_F (RegistrySettingsFilesTest, CorruptAndHostileFilesHoldNoValues)
{
    // A parser that calls itself once per bracket could run out of stack on this.
    const juce::String deepArray = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // The wanted member comes first and is well formed. The whole text is only about 30,000
    // characters, far shorter than the padded entry at the end of the list, so this one tests
    // depth and not size.
    const juce::String deepObject = "{\"InterfaceLanguage\": \"de\", \"x\": "
                                  + juce::String::repeatedString ("{\"a\":", 5000) + "1" + juce::String::repeatedString ("}", 5000) + "}";

    const juce::StringArray contents {
        "",
        "not json",
        "{ \"InterfaceLanguage\": \"de\"",             // cut short
        "[\"de\"]",                                    // not an object
        "\"de\"",
        deepArray,
        deepObject,                                    // valid, but nested beyond reason
        "{ \"InterfaceLanguage\": 99999999999999999999999999 }", // would overflow the parser's integer
        "{ \"InterfaceLanguage\": 1e99999 }",                  // would overflow the parser's exponent
        juce::String::repeatedString (" ", 70000) + "{ \"InterfaceLanguage\": \"de\" }", // larger than a settings file
    };

    for (const auto& text : contents)
    {
        write (SettingsScope::user, text);
        // Only the first 60 characters go into the failure message, as some of the texts are very
        // long.
        EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value()) << text.substring (0, 60);
    }

    // Invalid UTF-8 and an embedded NUL.
    const char invalid[] = { '{', '"', 'I', 'n', 't', 'e', 'r', 'f', 'a', 'c', 'e', 'L', 'a', 'n', 'g', 'u', 'a', 'g', 'e',
                             '"', ':', '"', '\xff', '\xfe', '"', '}' };
    // The array has no terminating zero, so sizeof gives exactly the bytes of the JSON text.
    settings.getFile (SettingsScope::user).replaceWithData (invalid, sizeof (invalid));
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());

    // The part before the NUL is a valid object. Code that treated the bytes as a C string would
    // stop there and return "de", so the reader has to look at the full length.
    const char withNul[] = "{\"InterfaceLanguage\": \"de\"}\0trailing";
    settings.getFile (SettingsScope::user).replaceWithData (withNul, sizeof (withNul));
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());
}

TEST_F (RegistrySettingsFilesTest, DevicesFifosAndFoldersAreNotRead)
{
    ASSERT_TRUE (user.createDirectory().wasOk());
    const auto file = settings.getFile (SettingsScope::user);

    // A FIFO would block the reader forever; /dev/zero would never end.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());
    // The path has to be free again before the next kind of obstacle can take its place.
    file.deleteFile();

    // The settings path is now a link to a device, so the check must look at what the link leads
    // to.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true));
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());
    file.deleteFile();

    ASSERT_TRUE (file.createDirectory().wasOk());
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());
}

TEST (InMemoryRegistrySettings, KeepsTheScopesApart)
{
    InMemoryRegistrySettings settings;
    settings.set (SettingsScope::machine, "InterfaceLanguage", "fr");

    // Stored and requested names differ in case, as with the file-backed source, so tests that use
    // this one see the same matching.
    EXPECT_EQ (settings.readString (SettingsScope::machine, "interfaceLANGUAGE").value_or ("-"), "fr");
    EXPECT_FALSE (settings.readString (SettingsScope::user, "InterfaceLanguage").has_value());
}

TEST (RegistrySettings, MachineScopeFollowsItsEnvironmentVariable)
{
    const auto* name = orvel::platform::machineSettingsEnvironmentVariable;
    // The variable belongs to the whole process, so its value is kept here and put back at the end
    // for the tests that follow.
    const auto saved = juce::SystemStats::getEnvironmentVariable (name, {});

    ::unsetenv (name);
    EXPECT_EQ (orvel::platform::getMachineSettingsFolder(), juce::File ("/etc/xdg/Fenmarrow/Orvel"));

    ::setenv (name, "relative/folder", 1);
    // A relative path is ignored and the default folder is used, so the result does not depend on
    // the working directory.
    EXPECT_EQ (orvel::platform::getMachineSettingsFolder(), juce::File ("/etc/xdg/Fenmarrow/Orvel"));

    // The program's own source reads the redirected machine folder and the user data root.
    juce::TemporaryFile machine;
    ASSERT_TRUE (machine.getFile().createDirectory().wasOk());
    ASSERT_TRUE (machine.getFile().getChildFile ("registry.json").replaceWithText (R"({"InterfaceLanguage": "sv"})"));
    ::setenv (name, machine.getFile().getFullPathName().toRawUTF8(), 1);

    // The same process has now seen the default and the redirected folder, so the variable is
    // looked up again on each call.
    EXPECT_EQ (orvel::platform::getMachineSettingsFolder(), machine.getFile());
    EXPECT_EQ (orvel::platform::readRegistryValue (orvel::platform::getRegistrySettings(),
                                                   "HKEY_LOCAL_MACHINE\\Software\\Fenmarrow\\Orvel\\InterfaceLanguage"),
               "sv");
    // The user scope must not pick up "sv" from the machine file; with no user value the given
    // default is returned.
    EXPECT_EQ (orvel::platform::readRegistryValue (orvel::platform::getRegistrySettings(),
                                                   "HKEY_CURRENT_USER\\Software\\Fenmarrow\\Orvel\\InterfaceLanguage", "none"),
               "none");

    // An empty saved value is treated as not set, and the variable is removed.
    if (saved.isNotEmpty())
        ::setenv (name, saved.toRawUTF8(), 1);
    else
        ::unsetenv (name);
}

//==============================================================================
TEST (SettingsFiles, WritesCrLfJsonWithoutByteOrderMarkAndReadsItBack)
{
    juce::TemporaryFile folder;
    // None of these folders exist yet, so the writer has to create the whole chain above the
    // target.
    const auto target = folder.getFile().getChildFile ("Preferences/nested/pref.json");

    // The object is reference counted and the juce::var built from it below takes ownership, so
    // there is no delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", 1);
    // The literal is split before "e" because that letter is a hex digit and would otherwise be
    // read as part of the escape.
    object->setProperty ("text", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f" "e")));
    ASSERT_TRUE (orvel::platform::writeSettingsFileAtomically (target, juce::var (object)));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // 0xef is the first byte of a UTF-8 byte order mark.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once every CR LF pair is removed, a remaining line feed would be one written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // Members are written in the order they were set, "version" before "text".
    EXPECT_LT (text.indexOf ("version"), text.indexOf ("text"));

    const auto back = orvel::platform::readSettingsFile (target);
    EXPECT_EQ ((int) back["version"], 1);
    EXPECT_EQ (back["text"].toString(), juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f" "e")));

    // Only the target is left behind: the temporary file was renamed over it.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                  | juce::File::ignoreHiddenFiles), 1);
    // The second count includes hidden files, so a leftover with a dot name would be found too.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SettingsFiles, FailedWritesLeaveTheOldFile)
{
    juce::TemporaryFile folder;
    const auto target = folder.getFile().getChildFile ("pref.json");
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
    ASSERT_TRUE (target.replaceWithText ("old"));

    // A read-only folder refuses the temporary file.
    ASSERT_EQ (::chmod (folder.getFile().getFullPathName().toRawUTF8(), 0500), 0);
    // Tries whether the mode has any effect for this user. For root it has none, the write would
    // succeed, and the check below is left out.
    const bool writable = juce::File (folder.getFile().getChildFile ("probe")).create().wasOk(); // root ignores modes

    if (! writable)
    {
        EXPECT_FALSE (orvel::platform::writeSettingsFileAtomically (target, juce::var (1)));
        EXPECT_EQ (target.loadFileAsString(), "old");
    }

    ::chmod (folder.getFile().getFullPathName().toRawUTF8(), 0700);

    // A folder in the target's place cannot be replaced by a file.
    const auto blocked = folder.getFile().getChildFile ("blocked.json");
    // Creating the inner file also creates the folder, and makes it non-empty so that a rename
    // cannot replace it.
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (orvel::platform::writeSettingsFileAtomically (blocked, juce::var (1)));
    EXPECT_TRUE (blocked.isDirectory());
    // The failed attempt must also clear away its own temporary file.
    EXPECT_EQ (folder.getFile().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);

    // A file in the folder's place means the folder cannot be made.
    EXPECT_FALSE (orvel::platform::writeSettingsFileAtomically (target.getChildFile ("sub.json"), juce::var (1)));
    EXPECT_EQ (target.loadFileAsString(), "old");
}
} // namespace
