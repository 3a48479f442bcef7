/*
 * Tests the export of a sound into an .orvelpack file and its installation into the user library,
 * working on real files. Most tests export a package, then empty or alter the library, install the
 * package and compare names and bytes on disk. Others call the building blocks directly: the
 * transaction that undoes a failed install, publishing without overwriting, and the lock that
 * allows one operation per folder. A refused operation is recognised by its exact sentence, so
 * changing a message means changing it here too. Some tests rely on Linux calls such as inotify
 * and fork to hit a particular moment or to involve a second process.
 */
#include "PortableTestSupport.h"

#include "platform/DataRoot.h"
#include "platform/NamedLock.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/PortablePackages.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orvel::portable;
using namespace orvel::test;

namespace
{
// The bank that installIntoUserLibrary is expected to use; the round trip compares it with the
// installed preset's metadata.
const juce::String bank = "Imported Packs";

// A failed result carries its sentence and nothing else: sizes and counts are zero and no preset
// file is named, so figures from a half-finished operation cannot leak out.
void expectFailed (const OperationResult& result, const std::string& sentence)
{
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message.toStdString(), sentence);
    EXPECT_EQ (result.packageBytes, 0);
    EXPECT_EQ (result.uncompressedBytes, 0);
    EXPECT_EQ (result.wavetableCount, 0);
    EXPECT_EQ (result.installedPresetFile, juce::File());
}

// Lists files and folders at any depth by relative path, so an empty folder left behind shows up
// too. Sorting is needed because the file system returns names in no fixed order; it respects
// letter case.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// A file that cannot be read gives an empty block, which then differs from the expected bytes.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

class PortableOperations : public PortableLibraryTest
{
protected:
    // Kept as members so that the bytes put on disk, those in the package and those installed can
    // be compared exactly.
    const juce::MemoryBlock padWav = makeWav (1, 1024, 48000.0);
    const juce::MemoryBlock padSettings = bytesOf (settingsXml());

    // Settings belong to a WAV by sharing its name without the extension, so the two files go in
    // as a pair.
    void addUserPad()
    {
        put (wavetables().getChildFile ("Pad.wav"), padWav);
        put (wavetables().getChildFile ("Pad.orvelwt"), padSettings);
    }

    // The four ids are the wavetables of oscillators A to D, in that order. Unless a test asks for
    // replacement, an existing destination is kept.
    static OperationResult exportIds (const std::array<std::string, 4>& ids, const juce::File& destination,
                                      ExistingFile existing = ExistingFile::keep)
    {
        const auto preset = parse (portablePreset (ids));
        return exportPackage (*preset, wavetables(), destination, existing);
    }

    static OperationResult install (const juce::File& package) { return installIntoUserLibrary (package); }

    // Puts the same user wavetable on oscillators A and C, so that two references must lead to one
    // packaged file. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value; callers go on after a failure.
    juce::File exportPad (const juce::String& name = "Glass.orvelpack")
    {
        addUserPad();
        const auto destination = exportFolder().getChildFile (name);
        const auto result = exportIds ({ "user:Pad.wav", "factory:core", "user:Pad.wav", "factory:core" }, destination);
        EXPECT_TRUE (result.ok) << result.message;
        return destination;
    }
};
} // namespace

TEST_F (PortableOperations, ExportThenInstallRoundTripsPresetAndWavetables)
{
    const auto package = exportPad();
    ASSERT_TRUE (package.existsAsFile());
    EXPECT_EQ (namesIn (exportFolder()), juce::StringArray ("Glass.orvelpack")); // no temporary file left

    // The archive holds what the format says, in order, and passes the reader.
    const auto verified = openVerifiedArchive (package);
    // The reader does not count the manifest among the entries, so it reports three where the ZIP
    // itself holds four.
    ASSERT_EQ (verified.entries.size(), 3u);
    EXPECT_EQ (verified.entries[0].path, "Preset.orvelpreset");
    EXPECT_EQ (verified.entries[1].path, "Wavetables/Pad.wav");
    EXPECT_EQ (verified.entries[2].path, "Wavetables/Pad.orvelwt");
    EXPECT_EQ (verified.entries[1].bytes, padWav);
    juce::ZipFile zip (package);
    ASSERT_EQ (zip.getNumEntries(), 4);
    EXPECT_EQ (zip.getEntry (3)->filename, "manifest.json");

    // The manifest: one line, members in the documented order.
    std::unique_ptr<juce::InputStream> manifestStream (zip.createStreamForEntry (3));
    const auto manifestText = manifestStream->readEntireStreamAsString();
    EXPECT_FALSE (manifestText.containsAnyOf ("\r\n"));
    const auto manifest = juce::JSON::parse (manifestText);
    const auto& members = manifest.getDynamicObject()->getProperties();
    ASSERT_EQ (members.size(), 6);
    const char* order[] { "format", "schemaVersion", "producerVersion", "presetPath", "presetName", "files" };
    // JUCE keeps the members of a parsed object in the order of the text, so the index shows the
    // written order.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (members.getName (i).toString(), order[i]);
    EXPECT_EQ (manifest["presetName"].toString(), "Glass Pad");
    const auto& listed = *manifest["files"].getArray();
    ASSERT_EQ (listed.size(), 3);
    EXPECT_EQ (listed[1]["dependencyId"].toString(), "user:Pad.wav");
    EXPECT_EQ (listed[2]["kind"].toString(), "wavetable-settings");
    EXPECT_EQ ((juce::int64) listed[1]["bytes"], (juce::int64) padWav.getSize());
    EXPECT_EQ (listed[1]["sha256"].toString(), sha256Hex (padWav.getData(), padWav.getSize()));

    // Another machine: an empty user library.
    wavetables().deleteRecursively();
    const auto first = install (package);
    ASSERT_TRUE (first.ok) << first.message;
    EXPECT_EQ (first.message, "Imported into User / Imported Packs. Current sound is unchanged; load the imported preset to audition.");
    EXPECT_EQ (first.installedPresetFile, userPresets().getChildFile ("Imported Packs/Glass Pad.orvelpreset"));
    // Two oscillators use Pad.wav, but it counts as one wavetable, and its settings file is not
    // counted.
    EXPECT_EQ (first.wavetableCount, 1);
    EXPECT_EQ (first.packageBytes, package.getSize());
    EXPECT_EQ (first.uncompressedBytes, verified.uncompressedBytes);
    EXPECT_TRUE (first.renamedAssets.isEmpty());
    EXPECT_EQ (contentOf (wavetables().getChildFile ("Pad.wav")), padWav);
    EXPECT_EQ (contentOf (wavetables().getChildFile ("Pad.orvelwt")), padSettings);

    const auto installed = juce::parseXML (first.installedPresetFile);
    ASSERT_NE (installed, nullptr);
    EXPECT_EQ (installed->getStringAttribute ("oscAWavetableId"), "user:Pad.wav");
    // The installed preset gets an id of its own, so it cannot be confused with the preset it came
    // from.
    EXPECT_NE (installed->getStringAttribute ("presetId"), "user:0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (installed->getStringAttribute ("presetId").startsWith ("user:"));
    // Five characters for "user:" and 32 for the rest, the same length as the exported id.
    EXPECT_EQ (installed->getStringAttribute ("presetId").length(), 37);
    EXPECT_EQ (installed->getChildByName ("Metadata")->getStringAttribute ("bank"), bank);

    // No staging folder stays behind.
    for (const auto& child : orvel::platform::getUserDataRoot().findChildFiles (juce::File::findDirectories, false, "*"))
        EXPECT_FALSE (child.getFileName().startsWith (".portable-stage-")) << child.getFullPathName();

    // A second install reuses the identical wavetable and numbers the preset.
    const auto before = namesIn (wavetables());
    // The unchanged time shows that the second install does not even rewrite the file with equal
    // bytes.
    const auto padTime = wavetables().getChildFile ("Pad.wav").getLastModificationTime();
    const auto second = install (package);
    ASSERT_TRUE (second.ok) << second.message;
    EXPECT_EQ (second.installedPresetFile.getFileName(), "Glass Pad 2.orvelpreset");
    EXPECT_TRUE (second.renamedAssets.isEmpty());
    EXPECT_EQ (namesIn (wavetables()), before);
    EXPECT_EQ (wavetables().getChildFile ("Pad.wav").getLastModificationTime(), padTime);
}

TEST_F (PortableOperations, ConflictingWavetablesAreRenamedAndIdenticalOnesReused)
{
    const auto package = exportPad();

    // A different Pad.wav already exists: the package's one gets a tagged name.
    const auto other = makeWav (1, 512, 44100.0);
    put (wavetables().getChildFile ("Pad.wav"), other);
    const auto result = install (package);
    ASSERT_TRUE (result.ok) << result.message;

    // The tag is 12 hex digits of the WAV's hash, a hyphen and 8 digits of the settings' hash. It
    // depends on the content alone, and both files get the same tag, so they remain a pair.
    const auto tag = sha256Hex (padWav.getData(), padWav.getSize()).substring (0, 12) + "-"
                   + sha256Hex (padSettings.getData(), padSettings.getSize()).substring (0, 8);
    const auto renamed = "Pad-" + tag + ".wav";
    EXPECT_EQ (contentOf (wavetables().getChildFile (renamed)), padWav);
    EXPECT_EQ (contentOf (wavetables().getChildFile ("Pad-" + tag + ".orvelwt")), padSettings);
    EXPECT_EQ (contentOf (wavetables().getChildFile ("Pad.wav")), other); // untouched
    EXPECT_EQ (result.renamedAssets, juce::StringArray ("user:Pad.wav -> user:" + renamed));
    EXPECT_TRUE (result.message.endsWith (". Conflicting custom assets were safely renamed."));

    const auto installed = juce::parseXML (result.installedPresetFile);
    // The references on A and C must follow the new name, while the built-in wavetable on B stays
    // as it was.
    EXPECT_EQ (installed->getStringAttribute ("oscAWavetableId"), "user:" + renamed);
    EXPECT_EQ (installed->getStringAttribute ("oscCWavetableId"), "user:" + renamed);
    EXPECT_EQ (installed->getStringAttribute ("oscBWavetableId"), "factory:core");
    // Each dependency has to agree with the attribute of its oscillator: an entry for "A" is
    // compared with oscAWavetableId.
    for (auto* dependency : installed->getChildByName ("Dependencies")->getChildIterator())
        EXPECT_EQ (dependency->getStringAttribute ("id"), installed->getStringAttribute ("osc" + dependency->getStringAttribute ("oscillator") + "WavetableId"));

    // The same content under another letter case is reused under the existing name.
    clear();
    const auto again = exportPad();
    wavetables().getChildFile ("Pad.wav").moveFileTo (wavetables().getChildFile ("pad.wav"));
    wavetables().getChildFile ("Pad.orvelwt").moveFileTo (wavetables().getChildFile ("pad.orvelwt"));
    const auto reused = install (again);
    ASSERT_TRUE (reused.ok) << reused.message;
    // Reusing a file under another letter case is reported like a rename, because the preset's
    // reference changes as well.
    EXPECT_EQ (reused.renamedAssets, juce::StringArray ("user:Pad.wav -> user:pad.wav"));
    EXPECT_EQ (namesIn (wavetables()), juce::StringArray ("pad.orvelwt", "pad.wav"));
}

TEST_F (PortableOperations, BuiltInOnlyPresetsCarryNoWavetables)
{
    const auto destination = exportFolder().getChildFile ("Plain.orvelpack");
    const auto exported = exportIds (factoryIds(), destination);
    ASSERT_TRUE (exported.ok) << exported.message;
    EXPECT_EQ (exported.message, "Exported current sound with 0 custom wavetable(s).");
    EXPECT_EQ (exported.wavetableCount, 0);
    EXPECT_EQ (exported.packageBytes, destination.getSize());
    // The preset and the manifest.
    EXPECT_EQ (juce::ZipFile (destination).getNumEntries(), 2);

    const auto installed = install (destination);
    ASSERT_TRUE (installed.ok) << installed.message;
    EXPECT_EQ (installed.wavetableCount, 0);
    // The folder itself may exist after the install, as long as it holds no files.
    EXPECT_FALSE (wavetables().exists() && wavetables().getNumberOfChildFiles (juce::File::findFiles) > 0);
}

TEST_F (PortableOperations, ExportCollectsOnlyFromTheUserFolderAndNeverOverwrites)
{
    addUserPad();
    const std::array<std::string, 4> allPad { "user:Pad.wav", "user:Pad.wav", "user:Pad.wav", "user:Pad.wav" };

    const auto taken = put (exportFolder().getChildFile ("Taken.orvelpack"), bytesOf ("mine"));
    const std::string destinationSentence = "Choose a new ZIP filename in an existing folder; existing files are never overwritten.";
    expectFailed (exportIds (allPad, taken), destinationSentence);
    EXPECT_EQ (contentOf (taken), bytesOf ("mine"));
    // A missing folder is refused with the same sentence; export does not create it.
    expectFailed (exportIds (allPad, exportFolder().getChildFile ("missing/x.orvelpack")), destinationSentence);

    const auto four = exportIds (allPad, exportFolder().getChildFile ("Four.orvelpack"));
    ASSERT_TRUE (four.ok) << four.message;
    // Four references to one file still count as one wavetable.
    EXPECT_EQ (four.wavetableCount, 1);
    EXPECT_EQ (four.message, "Exported current sound with 1 custom wavetable(s).");

    // Without a settings file one is derived in memory; the user's folder stays as it was.
    wavetables().getChildFile ("Pad.orvelwt").deleteFile();
    const auto folderBefore = namesIn (wavetables());
    const auto derived = exportFolder().getChildFile ("Derived.orvelpack");
    ASSERT_TRUE (exportIds (allPad, derived).ok);
    EXPECT_EQ (namesIn (wavetables()), folderBefore);
    const auto package = openVerifiedArchive (derived);
    ASSERT_EQ (package.entries.size(), 3u);
    EXPECT_EQ (package.entries[2].path, "Wavetables/Pad.orvelwt");

    // A user WAV that is a link to a file elsewhere is refused.
    const auto outside = put (exportFolder().getChildFile ("elsewhere/Lead.wav"), padWav);
    // In JUCE the object is the target and the argument is the link to create, so Lead.wav in the
    // library points out to the export folder.
    ASSERT_TRUE (outside.createSymbolicLink (wavetables().getChildFile ("Lead.wav"), false));
    expectFailed (exportIds ({ "user:Lead.wav", "factory:core", "factory:core", "factory:core" }, exportFolder().getChildFile ("L.orvelpack")),
                  "Referenced WAV points outside the user wavetable directory.");

    expectFailed (exportIds ({ "user:Gone.wav", "factory:core", "factory:core", "factory:core" }, exportFolder().getChildFile ("G.orvelpack")),
                  "Missing referenced file: Gone.wav");
    // The ".." would lead out of the wavetable folder, so the id is refused as unsafe and not
    // reported as a missing file.
    expectFailed (exportIds ({ "user:../Pad.wav", "factory:core", "factory:core", "factory:core" }, exportFolder().getChildFile ("U.orvelpack")),
                  "Unsafe or unsupported wavetable dependency.");
    EXPECT_FALSE (exportFolder().getChildFile ("L.orvelpack").exists());

    // Two ids differing only in case would be one file on a case-insensitive disk.
    put (wavetables().getChildFile ("pad.wav"), padWav);
    put (wavetables().getChildFile ("pad.orvelwt"), padSettings);
    // This settings file was deleted above. Restoring it gives both WAVs their settings, so the
    // letter case is all that sets the two pairs apart.
    put (wavetables().getChildFile ("Pad.orvelwt"), padSettings);
    expectFailed (exportIds ({ "user:Pad.wav", "user:pad.wav", "factory:core", "factory:core" }, exportFolder().getChildFile ("C.orvelpack")),
                  "Case-colliding portable asset names.");
    EXPECT_FALSE (exportFolder().getChildFile ("C.orvelpack").exists());
}

TEST_F (PortableOperations, ReplacesAnExistingFileOnlyWhenAskedAndNeverAFolder)
{
    addUserPad();
    const std::array<std::string, 4> ids { "user:Pad.wav", "factory:core", "factory:core", "factory:core" };

    const auto taken = put (exportFolder().getChildFile ("Taken.orvelpack"), bytesOf ("mine"));
    // With ExistingFile::keep, the default, the same destination would be refused, as the previous
    // test shows.
    const auto replaced = exportIds (ids, taken, ExistingFile::replace);
    ASSERT_TRUE (replaced.ok) << replaced.message;
    EXPECT_EQ (replaced.packageBytes, taken.getSize());
    EXPECT_EQ (openVerifiedArchive (taken).entries.size(), 3u) << "the old file's name now holds the whole package";
    EXPECT_EQ (namesIn (exportFolder()), juce::StringArray ("Taken.orvelpack")) << "no temporary file is left beside it";

    // A failed export leaves the file it would have replaced as it was.
    const auto before = contentOf (taken);
    // The missing wavetable makes the export fail although replacement was allowed.
    EXPECT_FALSE (exportIds ({ "user:Gone.wav", "factory:core", "factory:core", "factory:core" }, taken, ExistingFile::replace).ok);
    EXPECT_EQ (contentOf (taken), before);

    const auto folder = exportFolder().getChildFile ("Folder.orvelpack");
    // Replacement applies to files. A folder is refused even though the caller asked to replace,
    // since giving way would take its contents with it.
    ASSERT_TRUE (folder.createDirectory());
    put (folder.getChildFile ("inside.txt"), bytesOf ("kept"));
    expectFailed (exportIds (ids, folder, ExistingFile::replace), "A folder has that name; choose another file name.");
    EXPECT_EQ (contentOf (folder.getChildFile ("inside.txt")), bytesOf ("kept"));

    // Replacing a link replaces the link, never the file it points to.
    const auto elsewhere = put (exportFolder().getChildFile ("elsewhere/Other.orvelpack"), bytesOf ("theirs"));
    const auto link = exportFolder().getChildFile ("Link.orvelpack");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, false));
    ASSERT_TRUE (exportIds (ids, link, ExistingFile::replace).ok);
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ (contentOf (elsewhere), bytesOf ("theirs"));
}

TEST_F (PortableOperations, InstallGoesOnlyIntoTheUserLibrary)
{
    const auto package = exportPad();

    // The folder check comes before the package is even opened.
    const auto starter = orvel::platform::getUserDataRoot().getChildFile ("Presets/Starter");
    expectFailed (installPackage (juce::File ("/nonexistent.orvelpack"), starter, wavetables(), bank),
                  "Portable presets can be installed only into the Orvel User library, never Factory.");
    // Here the preset folder is right and the wavetable folder is wrong, so both have to be
    // checked.
    expectFailed (installPackage (package, userPresets(), exportFolder().getChildFile ("Wavetables"), bank),
                  "Portable presets can be installed only into the Orvel User library, never Factory.");

    // An empty name, a path separator, the parent folder, a device name reserved by Windows and a
    // leading space.
    for (const auto* name : { "", "a/b", "..", "CON", " Packs" })
        expectFailed (installPackage (package, userPresets(), wavetables(), name), "Choose a short bank name without path or reserved characters.");

    // The file is in lower case while the bank is "Imported Packs", so the check for something
    // blocking the bank has to ignore case.
    put (userPresets().getChildFile ("imported packs"), bytesOf ("a file"));
    expectFailed (install (package), "Unsafe portable bank destination.");
}

TEST_F (PortableOperations, AFailedInstallRemovesWhatItCreated)
{
    const auto package = exportPad();
    // With the folder gone beforehand, a wavetable folder found after the install can only be one
    // that the install failed to remove.
    wavetables().deleteRecursively();

    // "User" is a file: the install fails after it created the wavetable folder,
    // which must be gone again.
    userPresets().getParentDirectory().createDirectory();
    // userPresets() is normally a folder; writing a file at that path makes it impossible to
    // create the bank below it.
    put (userPresets(), bytesOf ("in the way"));
    const auto result = install (package);
    expectFailed (result, "A file blocks a portable destination directory.");
    EXPECT_FALSE (wavetables().exists());
    for (const auto& child : orvel::platform::getUserDataRoot().findChildFiles (juce::File::findDirectories, false, "*"))
        EXPECT_FALSE (child.getFileName().startsWith (".portable-stage-"));
}

TEST_F (PortableOperations, APublishFailureUnpublishesTheEarlierFiles)
{
    // A large WAV keeps the install busy staging it long after its staging
    // folder appears; that is when another program takes the preset's name.
    const auto bigWav = makeWav (1, 2 * 1024 * 1024, 48000.0);
    put (wavetables().getChildFile ("Pad.wav"), bigWav);
    put (wavetables().getChildFile ("Pad.orvelwt"), padSettings);
    const auto package = exportFolder().getChildFile ("Big.orvelpack");
    ASSERT_TRUE (exportIds ({ "user:Pad.wav", "factory:core", "factory:core", "factory:core" }, package).ok);
    // Removing the library forces the install to create the folder and publish both wavetable
    // files, which it then has to undo.
    wavetables().deleteRecursively();

    const auto bankFolder = userPresets().getChildFile (bank);
    // Created in advance so that the other thread can write at once, and so that the folder is not
    // one the install made and would remove.
    bankFolder.createDirectory();
    const auto intruder = bankFolder.getChildFile ("Glass Pad.orvelpreset");

    const auto root = orvel::platform::getUserDataRoot();
    // The watch is set up before the install starts; otherwise the staging folder could appear
    // unnoticed.
    const int watch = ::inotify_init1 (IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    ASSERT_GE (::inotify_add_watch (watch, root.getFullPathName().toRawUTF8(), IN_CREATE), 0);
    // Waits for the staging folder to appear and then takes the preset's name. The thread uses
    // local variables by reference, so it has to be joined before the test returns.
    std::thread other ([&] {
        // The events are read in place from this buffer, so it needs the alignment of the
        // structure.
        alignas (inotify_event) char buffer[4096];
        for (;;)
        {
            pollfd wait { watch, POLLIN, 0 };
            // After 20 seconds without an event the thread gives up, so the join below cannot hang
            // if no staging folder appears.
            if (::poll (&wait, 1, 20000) <= 0)
                return;
            const auto length = ::read (watch, buffer, sizeof (buffer));
            // One read can deliver several events, each with a name of different length, so the
            // loop goes through them by byte offset.
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                // An event carries a name only if len is above zero.
                if (event->len > 0 && juce::String (event->name).startsWith (".portable-stage-"))
                {
                    intruder.replaceWithText ("someone else's");
                    return;
                }
                // The next event begins after the fixed part and the padded name: a 16-byte header
                // with len 32 means a step of 48 bytes.
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    });
    const auto result = install (package);
    // Joined before the descriptor is closed, because the thread may still be polling or reading
    // it.
    other.join();
    ::close (watch);

    // The name was free when the install chose it, so the install fails here and does not move on
    // to "Glass Pad 2", as it does when the preset was there from the start.
    expectFailed (result, "Cannot publish a new package file without overwriting data: Glass Pad.orvelpreset");
    EXPECT_EQ (intruder.loadFileAsString(), "someone else's");
    EXPECT_FALSE (wavetables().exists()); // both published wavetable files and the folder it made are gone
    // The bank folder existed before the install and holds the other program's file, so it stays.
    EXPECT_EQ (namesIn (bankFolder), juce::StringArray ("Glass Pad.orvelpreset"));
    for (const auto& child : root.findChildFiles (juce::File::findDirectories, false, "*"))
        EXPECT_FALSE (child.getFileName().startsWith (".portable-stage-"));
}

TEST_F (PortableOperations, CleanUpRemovesOnlyFilesThatStillHoldWhatWasWritten)
{
    const auto root = exportFolder();
    const auto createdOuter = root.getChildFile ("outer");
    const auto createdInner = createdOuter.getChildFile ("inner");
    const auto keptFolder = root.getChildFile ("kept");

    const auto ours = bytesOf ("ours");
    const auto digest = sha256Hex (ours.getData(), ours.getSize());
    {
        // The inner scope matters: leaving it destroys the uncommitted transaction, and that is
        // what starts the clean-up.
        InstallTransaction transaction;
        ensureDirectory (createdInner, transaction);
        ensureDirectory (keptFolder, transaction);
        // outer, inner and kept: each missing level of a nested path is recorded on its own, so
        // that each can be removed again.
        EXPECT_EQ (transaction.createdDirectories.size(), 3u);

        transaction.publishedFiles.emplace_back (put (createdInner.getChildFile ("published.wav"), ours), digest);
        // The recorded digest is that of "ours", but the file holds other bytes, as if someone had
        // changed it after publishing. The mismatch is what protects it.
        transaction.publishedFiles.emplace_back (put (keptFolder.getChildFile ("changed.wav"), bytesOf ("someone else's")), digest);
        // This file lies directly in outer, so outer can be removed only if staged files are
        // cleaned up as well as published ones.
        transaction.stagedFiles.emplace_back (put (createdOuter.getChildFile ("0.part"), ours), digest);
    }

    EXPECT_FALSE (createdOuter.exists());                                     // emptied, so removed
    EXPECT_TRUE (keptFolder.getChildFile ("changed.wav").existsAsFile()); // changed meanwhile: kept
    EXPECT_TRUE (keptFolder.isDirectory());                                   // still holds a file

    {
        InstallTransaction committed;
        committed.publishedFiles.emplace_back (put (root.getChildFile ("final.wav"), ours), digest);
        // Once this is set, the destructor leaves the published files in place.
        committed.committed = true;
    }
    EXPECT_TRUE (root.getChildFile ("final.wav").existsAsFile());

    InstallTransaction blocked;
    put (root.getChildFile ("file"), ours);
    // The path runs through a plain file, so no folder can be created below it.
    EXPECT_EQ (failureOf ([&] { ensureDirectory (root.getChildFile ("file/sub"), blocked); }), "A file blocks a portable destination directory.");
}

TEST_F (PortableOperations, PublishingNeverReplacesAnExistingName)
{
    const auto staged = put (exportFolder().getChildFile ("staged"), bytesOf ("new"));
    const auto existing = put (exportFolder().getChildFile ("existing"), bytesOf ("old"));
    EXPECT_EQ (failureOf ([&] { publishWithoutOverwrite (staged, existing); }),
               "Cannot publish a new package file without overwriting data: existing");
    EXPECT_EQ (contentOf (existing), bytesOf ("old"));

    const auto dangling = exportFolder().getChildFile ("dangling");
    // The link's target does not exist, so a check that follows links would take the name for
    // free, and writing through it would create "nowhere". The link itself has to count as an
    // existing name.
    ASSERT_TRUE (exportFolder().getChildFile ("nowhere").createSymbolicLink (dangling, false));
    EXPECT_NE (failureOf ([&] { publishWithoutOverwrite (staged, dangling); }), "");
    EXPECT_FALSE (exportFolder().getChildFile ("nowhere").exists());

    const auto fresh = exportFolder().getChildFile ("fresh");
    EXPECT_EQ (failureOf ([&] { publishWithoutOverwrite (staged, fresh); }), "");
    EXPECT_EQ (contentOf (fresh), bytesOf ("new"));
    // Publishing leaves the staged file where it was, so removing it is a separate step.
    EXPECT_TRUE (staged.existsAsFile());
}

TEST_F (PortableOperations, TheLockKeepsASecondOperationOnTheSameFolderOut)
{
    const auto real = exportFolder().getChildFile ("real");
    real.createDirectory();
    const auto link = exportFolder().getChildFile ("link");
    ASSERT_TRUE (real.createSymbolicLink (link, false));
    // The name comes from the folder that the path leads to, so reaching it through a link cannot
    // get round the lock.
    EXPECT_EQ (lockNameFor (link), lockNameFor (real));
    EXPECT_TRUE (lockNameFor (real).startsWith ("OrvelPortable-"));
    // "OrvelPortable-" has 14 characters; the other 24 identify the folder.
    EXPECT_EQ (lockNameFor (real).length(), 14 + 24);

    // Held until the end of the test, while the attempts below run on another thread.
    const OperationLock held (real);

    OperationResult blocked, elsewhere;
    std::chrono::milliseconds waited {};
    std::thread worker ([&] {
        const auto start = std::chrono::steady_clock::now();
        // The destination goes through the link although the lock was taken on the real folder.
        blocked = exportIds (factoryIds(), link.getChildFile ("Second.orvelpack"));
        waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
        // This folder has a lock of its own, so the export goes ahead while the other one is still
        // held.
        elsewhere = exportIds (factoryIds(), exportFolder().getChildFile ("Other.orvelpack"));
    });
    worker.join();

    expectFailed (blocked, "Another portable-preset operation is still running.");
    // A busy lock is not refused at once: the export must have waited close to two seconds first.
    EXPECT_GE (waited.count(), 1900);
    EXPECT_TRUE (elsewhere.ok) << elsewhere.message;

    // Another process holding the lock excludes this one as well.
    const auto name = lockNameFor (exportFolder());
    // The child reports through this pipe once it has tried the lock, so the parent does not
    // depend on guessing how long that takes.
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    // The child holds the lock for five seconds, far longer than the 50 ms the parent waits for
    // it. It leaves through _exit, which skips the destructors and test clean-up inherited from
    // the parent.
    if (child == 0)
    {
        orvel::platform::NamedLock lock (name);
        const char ok = lock.enter (0) ? 'y' : 'n';
        (void) ::write (ready[1], &ok, 1);
        ::sleep (5);
        ::_exit (0);
    }
    char answer = 0;
    // Blocks until the child has answered, so the attempt below cannot come too early.
    ASSERT_EQ (::read (ready[0], &answer, 1), 1);
    EXPECT_EQ (answer, 'y');
    EXPECT_EQ (failureOf ([&] { OperationLock second (exportFolder(), 50); }), "Another portable-preset operation is still running.");
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    ::close (ready[0]);
    ::close (ready[1]);
    // The child was killed without releasing anything, and the lock must be available all the
    // same: a crashed process does not keep a folder locked.
    EXPECT_EQ (failureOf ([&] { OperationLock third (exportFolder(), 2000); }), "");
}

TEST_F (PortableOperations, ALockFolderThatCannotBeUsedIsNamedNotTakenForABusyOne)
{
    const auto locks = orvel::platform::getUserDataRoot().getChildFile ("Locks");
    const auto destination = exportFolder().getChildFile ("Plain.orvelpack");
    // One way of making the lock folder unusable, with the system's reason that the message must
    // quote.
    struct Case
    {
        const char* label;
        std::function<void()> block;
        const char* reason;
    };
    // In the first case Locks itself is a file. In the second Locks is a proper folder, created
    // along with the one that takes the place of the lock file.
    const Case cases[] {
        { "a file in its place", [&] { locks.replaceWithText ("x"); }, "Not a directory" },
        { "its lock file a folder", [&] { locks.getChildFile (lockNameFor (exportFolder()) + ".lock").createDirectory(); }, "Is a directory" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears what earlier operations left, so that the obstacle can be put in place.
        locks.deleteRecursively();
        c.block();
        const auto start = std::chrono::steady_clock::now();
        expectFailed (exportIds (factoryIds(), destination),
                      "Cannot use the lock folder: " + locks.getFullPathName().toStdString() + " (" + c.reason + ")");
        // A busy lock costs about two seconds, so staying below 1.5 shows that this error is
        // reported at once and not retried.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1500)); // no wait for a holder
        EXPECT_FALSE (destination.exists());
        locks.deleteRecursively();
        locks.deleteFile();
    }
    // With the obstacle gone, the same export succeeds, so the failures came from the lock folder
    // alone.
    EXPECT_TRUE (exportIds (factoryIds(), destination).ok);
}

TEST_F (PortableOperations, PresetsWithLongNamesOfManyByteCharactersExportAndInstall)
{
    // This character takes three bytes in UTF-8, so 200 of them make 600 bytes, well over the 255
    // that a file name may have on Linux.
    const auto kanji = juce::String::charToString ((juce::juce_wchar) 0x97F3);
    // Four bytes each: 64 of them make 256, one byte over the limit even before the extension is
    // added.
    const auto emoji = juce::String::charToString ((juce::juce_wchar) 0x1F3B9);
    for (const auto& name : { juce::String::repeatedString (kanji, 200), juce::String::repeatedString (emoji, 64) })
    {
        const auto preset = parse (portablePreset (factoryIds(), name.toStdString()));
        const auto destination = orvel::ui::defaultPackageFile (exportFolder(), name);
        EXPECT_LE (destination.getFileName().getNumBytesAsUTF8(), 255u);
        const auto exported = exportPackage (*preset, wavetables(), destination);
        ASSERT_TRUE (exported.ok) << exported.message;

        const auto installed = install (destination);
        ASSERT_TRUE (installed.ok) << installed.message;
        EXPECT_LE (installed.installedPresetFile.getFileName().getNumBytesAsUTF8(), 255u);
        // The file name has to be shortened, so only its start is compared. Forty characters take
        // at most 160 bytes and fit in both cases.
        EXPECT_TRUE (installed.installedPresetFile.getFileName().startsWith (name.substring (0, 40)));
        // Shortening affects the file name alone; the preset keeps its full name inside.
        EXPECT_EQ (juce::parseXML (installed.installedPresetFile)->getStringAttribute ("name"), name);
    }
}

TEST_F (PortableOperations, TheCurrentSoundExportsAndItsInstalledPresetLoads)
{
    addUserPad();
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;

    // The current sound as the editor captures it, with a user wavetable on oscillator B.
    auto document = manager.captureCurrentPresetXml();
    document->setAttribute ("name", "Captured");
    // The wavetable is named twice in a preset, in this attribute and in the Dependencies list, so
    // the loop below changes the list to match.
    document->setAttribute ("oscBWavetableId", "user:Pad.wav");
    for (auto* dependency : document->getChildByName ("Dependencies")->getChildIterator())
        if (dependency->getStringAttribute ("oscillator") == "B")
            dependency->setAttribute ("id", "user:Pad.wav");

    const auto destination = exportFolder().getChildFile ("Captured.orvelpack");
    // No wavetable folder is passed here; the function finds Pad.wav in the user library by
    // itself.
    const auto exported = exportToPackage (*document, destination);
    ASSERT_TRUE (exported.ok) << exported.message;
    EXPECT_EQ (exported.wavetableCount, 1);

    // Without this, the preset could load with the original Pad.wav and would say nothing about
    // the installed copy.
    wavetables().deleteRecursively();
    const auto installed = installIntoUserLibrary (destination);
    ASSERT_TRUE (installed.ok) << installed.message;
    EXPECT_EQ (installed.installedPresetFile.getParentDirectory().getFileName(), "Imported Packs");

    // The preset library reads what install wrote.
    EXPECT_TRUE (manager.loadPresetFile (installed.installedPresetFile)) << manager.getStatusText();
    // Oscillators are counted from zero here, so index 1 is oscillator B.
    EXPECT_EQ (processor.getOscillatorWavetableId (1), "user:Pad.wav");
}
