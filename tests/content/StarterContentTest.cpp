/*
 * Exercises the starter content installer on a real disk, from a first install through repair,
 * refused archives and processes competing for the same root. Each fixture test gets a new root
 * folder, and an installation lands in FactoryContent below it, in a folder named after the start
 * of the archive's digest. Some tests install the built-in archive; others build one, passing a
 * list of entries through manifestFor and makeZip to installFrom. A failed install is recognised
 * by an empty juce::File. The tests rely on POSIX fork, pipes and symbolic links.
 */
#include "content/OrvelWavetableLibrary.h"
#include "content/StarterContent.h"
#include "platform/DataRoot.h"
#include "platform/NamedLock.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace orvel::content;

juce::String sha256 (const void* data, size_t size) { return juce::SHA256 (data, size).toHexString(); }

// Lists direct children only, folders included, so a leftover staging or damaged folder shows up.
// A folder that does not exist gives an empty list.
juce::StringArray childNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    // The order of a directory scan is not defined; sorting lets the tests compare whole lists.
    names.sort (false);
    return names;
}

juce::StringArray relativeFilesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    // Case-sensitive sorting puts capitals first, so "Presets/..." and "Wavetables/..." come
    // before "manifest.json". The joined list expected from the small test archive depends on
    // this.
    names.sort (false);
    return names;
}

// A ZIP of stored entries; an entry may be marked as a symbolic link the way
// Unix archivers mark one.
struct ZipEntry
{
    juce::String name;
    juce::MemoryBlock data;
    bool symbolicLink = false;
};

// Bitwise CRC-32 as ZIP uses it: start with all ones, feed each byte in low bit first, invert at
// the end. Empty data skips the loop and gives 0xffffffff ^ 0xffffffff = 0, which is the right
// value for an empty entry.
juce::uint32 crc32Of (const juce::MemoryBlock& data)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < data.getSize(); ++i)
    {
        crc ^= (juce::uint8) data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xffffffffu;
}

// Writes each entry's local header and data to one stream while collecting the matching central
// directory records in a second, which is appended after the last entry. Both must agree on CRC,
// size and name. Sizes and offsets are cast to int and name lengths and the entry count to short,
// so this suits small archives only.
juce::MemoryBlock makeZip (const std::vector<ZipEntry>& entries)
{
    juce::MemoryOutputStream out, directory;
    for (const auto& e : entries)
    {
        // Taken before the local header is written, because the directory record must point at the
        // header's first byte.
        const auto offset = (int) out.getPosition();
        const auto crc = (int) crc32Of (e.data);
        const auto name = e.name.toStdString();
        const auto size = (int) e.data.getSize();

        // JUCE writes integers little-endian, as ZIP requires, so this signature becomes the bytes
        // 50 4b 03 04, starting with "PK".
        out.writeInt (0x04034b50);
        out.writeShort (10);
        out.writeShort (0);
        // Method 0 means stored, which is why the compressed and uncompressed sizes below are the
        // same number.
        out.writeShort (0);
        out.writeShort (0);
        // A packed date: day 1 plus month 1 shifted left by 5 gives 0x21, with year 0 standing for
        // 1980. Zero would mean day 0 of month 0.
        out.writeShort (0x21);
        out.writeInt (crc);
        out.writeInt (size);
        out.writeInt (size);
        out.writeShort ((short) name.size());
        out.writeShort (0);
        out.write (name.data(), name.size());
        out.write (e.data.getData(), e.data.getSize());

        directory.writeInt (0x02014b50);
        // The high byte names the system that made the entry, and 3 is Unix. Without it a reader
        // has no reason to take the upper attribute bits as a Unix file mode.
        directory.writeShort (e.symbolicLink ? (short) 0x031e : (short) 10);
        directory.writeShort (10);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x21);
        directory.writeInt (crc);
        directory.writeInt (size);
        directory.writeInt (size);
        directory.writeShort ((short) name.size());
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        // The upper 16 bits hold the Unix mode: 0xA1FF is octal 120777, a symbolic link with full
        // permissions. The local header has no such field, so only the central directory tells a
        // link from a file.
        directory.writeInt (e.symbolicLink ? (int) 0xA1FF0000u : 0);
        directory.writeInt (offset);
        directory.write (name.data(), name.size());
    }

    const auto directoryOffset = (int) out.getPosition();
    out.write (directory.getData(), directory.getDataSize());
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // The count is written twice, for this disk and for the whole archive, which are equal in a
    // single-part ZIP.
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryOffset);
    out.writeShort (0);
    return out.getMemoryBlock();
}

// Lists each given file with the SHA-256 of its data, but not the manifest itself. Passing a
// different list from the one zipped produces a deliberate mismatch. Names go into the JSON
// unescaped, so they must not contain quotes or backslashes.
juce::String manifestFor (const std::vector<ZipEntry>& files, int schema = 1)
{
    juce::String text = "{\"schema\": " + juce::String (schema) + ", \"version\": \"test\", \"files\": {";
    for (size_t i = 0; i < files.size(); ++i)
        text << (i == 0 ? "" : ", ") << "\"" << files[i].name << "\": \"" << sha256 (files[i].data.getData(), files[i].data.getSize()) << "\"";
    return text + "}}";
}

// The byte count leaves out the terminating zero, so an entry holds exactly the text.
juce::MemoryBlock textBlock (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

class StarterContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picks a name not yet in use beside the user data root, so TearDown can delete the whole
        // tree without touching existing content.
        root = orvel::platform::getUserDataRoot().getParentDirectory().getNonexistentChildFile ("content-root", {});
        ASSERT_TRUE (root.createDirectory().wasOk());
        factoryRoot = root.getChildFile ("FactoryContent");
        installedName = getStarterArchiveDigest().substring (0, 24);
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::File installFrom (const juce::MemoryBlock& archive)
    {
        // The digest is computed from the very bytes passed in, so a refusal cannot come from a
        // mismatch between archive and digest.
        return installStarterContentFrom (root, archive.getData(), archive.getSize(), sha256 (archive.getData(), archive.getSize()));
    }

    juce::File root, factoryRoot;
    juce::String installedName;
};
} // namespace

//==============================================================================
TEST_F (StarterContentTest, FirstCallInstallsAndLaterCallsHashNothing)
{
    const auto installed = installStarterContent (root);
    ASSERT_TRUE (installed.isDirectory());
    EXPECT_EQ (installed, factoryRoot.getChildFile (installedName));
    EXPECT_EQ (childNames (factoryRoot), juce::StringArray (installedName)); // no staging folder left

    const auto files = relativeFilesBelow (installed);
    // The 40 files the manifest lists plus the manifest itself, which is not among its own
    // entries.
    EXPECT_EQ (files.size(), 41);
    EXPECT_TRUE (files.contains ("manifest.json"));
    EXPECT_TRUE (files.contains ("Wavetables/Analog Morph.wav"));
    EXPECT_TRUE (files.contains ("Wavetables/Analog Morph.orvelwt"));

    const auto manifest = juce::JSON::parse (installed.getChildFile ("manifest.json"));
    EXPECT_EQ ((int) manifest["schema"], 1);
    EXPECT_EQ ((int) manifest["presets"], 24);
    EXPECT_EQ ((int) manifest["wavetables"], 8);
    EXPECT_EQ (manifest["files"].getDynamicObject()->getProperties().size(), 40);

    // Read after the first install, so the comparison below covers just the two repeated calls.
    const auto hashed = getStarterFilesHashed();
    EXPECT_EQ (installStarterContent (root), installed);
    EXPECT_EQ (installStarterContent (root), installed);
    EXPECT_EQ (getStarterFilesHashed(), hashed);
}

TEST_F (StarterContentTest, ADamagedInstallationIsSetAsideAndInstalledAfresh)
{
    struct Damage
    {
        const char* what;
        std::function<void (const juce::File&)> apply;
        const char* changedFile; // found again only in the damaged copy
    };
    const Damage damages[] {
        { "a changed WAV", [] (const juce::File& f) { f.getChildFile ("Wavetables/Pulse Width.wav").appendText ("x"); }, "Wavetables/Pulse Width.wav" },
        { "a deleted manifest", [] (const juce::File& f) { f.getChildFile ("manifest.json").deleteFile(); }, nullptr },
        { "one character of the manifest", [] (const juce::File& f) {
              // The added space leaves the JSON valid and its values unchanged, so comparing
              // parsed values would miss this damage.
              auto text = f.getChildFile ("manifest.json").loadFileAsString();
              f.getChildFile ("manifest.json").replaceWithText (text.replaceFirstOccurrenceOf ("\"schema\": 1", "\"schema\": 1 "));
          }, nullptr },
        { "a deleted preset", [] (const juce::File& f) { f.getChildFile ("Presets/Bass/Growl Bass.orvelpreset").deleteFile(); }, nullptr },
        { "a link inside", [] (const juce::File& f) {
              // The folder is copied out to the test root before it is deleted, so the link leads
              // to identical files. The link itself is then the only thing wrong with the
              // installation.
              const auto bass = f.getChildFile ("Presets/Bass");
              const auto elsewhere = f.getParentDirectory().getParentDirectory().getChildFile ("bass-elsewhere");
              bass.copyDirectoryTo (elsewhere);
              bass.deleteRecursively();
              // In JUCE the object is the link's target and the argument is the link to create.
              elsewhere.createSymbolicLink (bass, true);
          }, nullptr },
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        // Start from nothing for each kind of damage; a damaged copy kept from the previous round
        // would break the count of two folders below.
        factoryRoot.deleteRecursively();
        const auto installed = installStarterContent (root);
        ASSERT_TRUE (installed.isDirectory());
        ASSERT_EQ (installStarterContent (root), installed); // verified and cached

        damage.apply (installed);
        // The path is the same as before, but it must now hold a fresh copy, with the old one
        // renamed beside it.
        ASSERT_EQ (installStarterContent (root), installed);

        auto names = childNames (factoryRoot);
        ASSERT_EQ (names.size(), 2) << names.joinIntoString (" ");
        ASSERT_TRUE (names.contains (installedName));
        names.removeString (installedName);
        const auto damagedName = names[0];
        EXPECT_TRUE (damagedName.startsWith ("damaged-"));
        // "damaged-" is 8 characters, leaving 16 hexadecimal digits.
        EXPECT_EQ (damagedName.length(), 24);
        EXPECT_TRUE (damagedName.substring (8).containsOnly ("0123456789abcdef"));
        EXPECT_EQ (relativeFilesBelow (installed).size(), 41);
        EXPECT_FALSE (installed.getChildFile ("Presets/Bass").isSymbolicLink());

        if (damage.changedFile != nullptr)
        {
            const auto fresh = installed.getChildFile (damage.changedFile);
            const auto kept = factoryRoot.getChildFile (damagedName).getChildFile (damage.changedFile);
            // The damage appended one "x", so the copy set aside must be exactly one byte longer
            // than the fresh file. This shows that the damaged data was kept and not repaired in
            // place.
            EXPECT_EQ (kept.getSize(), fresh.getSize() + 1);
        }
    }
    root.getParentDirectory().getChildFile ("bass-elsewhere").deleteRecursively();
}

TEST_F (StarterContentTest, AnExtraFileIsIgnoredAndKept)
{
    const auto installed = installStarterContent (root);
    ASSERT_TRUE (installed.isDirectory());
    // This file is not in the manifest, so it must neither count as damage nor be removed.
    installed.getChildFile ("Presets/mine.txt").replaceWithText ("kept");

    EXPECT_EQ (installStarterContent (root), installed);
    EXPECT_EQ (childNames (factoryRoot), juce::StringArray (installedName));
    EXPECT_EQ (installed.getChildFile ("Presets/mine.txt").loadFileAsString(), "kept");
}

TEST_F (StarterContentTest, ALinkedFactoryRootIsRefusedAndNothingIsWrittenThroughIt)
{
    const auto target = root.getChildFile ("somewhere-else");
    ASSERT_TRUE (target.createDirectory().wasOk());
    // FactoryContent now exists only as a link to the target folder, so anything installed through
    // it would appear there.
    ASSERT_TRUE (target.createSymbolicLink (factoryRoot, true));

    EXPECT_EQ (installStarterContent (root), juce::File());
    EXPECT_TRUE (childNames (target).isEmpty());
}

//==============================================================================
TEST_F (StarterContentTest, ArchivesThatBreakTheRulesInstallNothing)
{
    const auto preset = textBlock ("<OrvelPreset/>");
    const std::vector<ZipEntry> files { { "Presets/A.orvelpreset", preset }, { "Wavetables/B.orvelwt", textBlock ("<OrvelWavetable/>") } };

    // Takes the entries by value, so adding the manifest does not change the caller's list.
    auto archiveWith = [] (std::vector<ZipEntry> entries, const juce::String& manifest) {
        entries.push_back ({ "manifest.json", textBlock (manifest) });
        return makeZip (entries);
    };

    // The same rules, kept: this one installs.
    const auto good = installFrom (archiveWith (files, manifestFor (files)));
    ASSERT_TRUE (good.isDirectory());
    EXPECT_EQ (relativeFilesBelow (good).joinIntoString ("|"), "Presets/A.orvelpreset|Wavetables/B.orvelwt|manifest.json");
    factoryRoot.deleteRecursively();

    auto withExtra = files;
    withExtra.push_back ({ "Presets/Unlisted.orvelpreset", preset });
    auto withEscape = files;
    withEscape.push_back ({ "../escaped.orvelpreset", preset });
    auto withAbsolute = files;
    withAbsolute.push_back ({ "/tmp/absolute.orvelpreset", preset });
    auto withEmpty = files;
    withEmpty.push_back ({ "Presets/Empty.orvelpreset", juce::MemoryBlock() });
    auto withLink = files;
    withLink.push_back ({ "Presets/link", textBlock ("/etc"), true });

    struct Case
    {
        const char* what;
        juce::MemoryBlock archive;
    };
    // For the escaping, absolute, empty and link entries the manifest is built from the same list
    // as the archive, so names and digests agree and only the entry itself can cause the refusal.
    // The extra entry is missing from its manifest on purpose. The wrong digest gets a leading 0,
    // making it 65 digits long, so no SHA-256 can equal it.
    const Case cases[] {
        { "one entry more than the manifest lists", archiveWith (withExtra, manifestFor (files)) },
        { "schema 2", archiveWith (files, manifestFor (files, 2)) },
        { "no manifest", makeZip (files) },
        { "a manifest that is not JSON", archiveWith (files, "{ not json") },
        { "an entry outside the folder", archiveWith (withEscape, manifestFor (withEscape)) },
        { "an absolute entry", archiveWith (withAbsolute, manifestFor (withAbsolute)) },
        { "an empty entry", archiveWith (withEmpty, manifestFor (withEmpty)) },
        { "a link entry", archiveWith (withLink, manifestFor (withLink)) },
        { "a wrong digest", archiveWith (files, manifestFor (files).replace ("\"Presets/A.orvelpreset\": \"", "\"Presets/A.orvelpreset\": \"0")) },
        { "not a ZIP at all", textBlock ("just text") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (installFrom (c.archive), juce::File());
        EXPECT_TRUE (childNames (factoryRoot).isEmpty()) << childNames (factoryRoot).joinIntoString (" "); // staging removed
        // "../escaped.orvelpreset" would land here if resolved from FactoryContent, and in
        // FactoryContent if resolved from a folder inside it, so both places are checked.
        EXPECT_FALSE (root.getChildFile ("escaped.orvelpreset").exists());
        EXPECT_FALSE (factoryRoot.getChildFile ("escaped.orvelpreset").exists());
    }
}

TEST (StarterContent, SafeRelativePaths)
{
    const auto base = orvel::platform::getUserDataRoot().getParentDirectory().getNonexistentChildFile ("safe-base", {});
    ASSERT_TRUE (base.getChildFile ("real").createDirectory().wasOk());

    struct Case
    {
        const char* path;
        bool safe;
    };
    // Empty segments and "." are accepted inside a path, but "." alone is refused. ".." is refused
    // even in "a/../b", which would stay below the base. Accepted targets need not exist yet.
    for (const auto& c : { Case { "Presets/A.orvelpreset", true }, Case { "a/./b", true }, Case { "a//b", true },
                           Case { "real/file", true }, Case { "", false }, Case { "a\\b", false }, Case { "c:b", false },
                           Case { "/abs", false }, Case { "..", false }, Case { "a/../b", false }, Case { "a/..", false },
                           Case { ".", false } })
        EXPECT_EQ (isSafeStarterPath (base, c.path), c.safe) << c.path;

    // A link anywhere from the target up to the base, at the base or at its parent.
    ASSERT_TRUE (base.getChildFile ("real").createSymbolicLink (base.getChildFile ("linked"), true));
    EXPECT_FALSE (isSafeStarterPath (base, "linked/file"));
    EXPECT_FALSE (isSafeStarterPath (base, "linked"));
    EXPECT_FALSE (isSafeStarterPath (base.getChildFile ("linked"), "file"));
    const auto parentLink = base.getSiblingFile ("safe-parent-link");
    ASSERT_TRUE (base.createSymbolicLink (parentLink, true));
    // Here "real" is an ordinary folder, but it is reached through a link one level above the
    // base.
    EXPECT_FALSE (isSafeStarterPath (parentLink.getChildFile ("real"), "file"));

    // This link lies beside the base, so deleting the base would not remove it.
    parentLink.deleteFile();
    base.deleteRecursively();
}

//==============================================================================
TEST_F (StarterContentTest, ANamedLockHeldByAnotherProcessKeepsTheInstallerWaiting)
{
    const auto rootPath = root.getFullPathName();
    // Must match the name the installer derives for this root, since a lock under another name
    // would not hold it back.
    const auto lockName = "OrvelStarter-" + sha256 (rootPath.toRawUTF8(), rootPath.getNumBytesAsUTF8());

    // One pipe for each direction: the child reports its lock state on one and waits for
    // permission to let go on the other.
    int toChild[2], toParent[2];
    ASSERT_EQ (::pipe (toChild), 0);
    ASSERT_EQ (::pipe (toParent), 0);
    // Forked before the installer thread starts, so the child is copied from the test before any
    // installing begins. It leaves through _exit, which skips the fixture's TearDown and so keeps
    // the shared root in place.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        orvel::platform::NamedLock lock (lockName);
        char signal = lock.enter (5000) ? 'L' : 'F';
        (void) ! ::write (toParent[1], &signal, 1);
        (void) ! ::read (toChild[0], &signal, 1); // until the parent says so
        lock.exit();
        ::_exit (0);
    }

    char state = 0;
    // Blocks until the child has reported, so the installer cannot start before the lock is taken.
    ASSERT_EQ (::read (toParent[0], &state, 1), 1);
    ASSERT_EQ (state, 'L');

    std::atomic<bool> finished { false };
    // A plain object written by the thread, so it may be read only after join; the atomic flag is
    // what the test polls meanwhile.
    juce::File result;
    std::thread installer ([&] {
        result = installStarterContent (root);
        finished = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    EXPECT_FALSE (finished.load()); // cannot pass the other process's lock
    // Not even the folder may exist yet: the lock has to come before the first write.
    EXPECT_FALSE (factoryRoot.exists());

    // The child waits for one byte and ignores its value.
    const char release = 'R';
    EXPECT_EQ (::write (toChild[1], &release, 1), 1);
    installer.join();
    int status = 0;
    ::waitpid (child, &status, 0);
    EXPECT_EQ (result, factoryRoot.getChildFile (installedName));
    for (const int fd : { toChild[0], toChild[1], toParent[0], toParent[1] })
        ::close (fd);
}

TEST_F (StarterContentTest, TwoProcessesInstallingAtOnceMakeOneInstallation)
{
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int i = 0; i < 2; ++i)
    {
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // A failed install gives an empty path, so nothing is written and the comparison in
            // the parent fails.
            const auto path = installStarterContent (root).getFullPathName();
            (void) ! ::write (fds[1], path.toRawUTF8(), path.getNumBytesAsUTF8());
            ::_exit (0);
        }
        ::close (fds[1]);
        // The parent has just closed its write end, before the next fork, so the second child does
        // not inherit it. Once the child exits, reading reaches end of file instead of hanging,
        // even if nothing was written.
        children.push_back (child);
        pipes.push_back (fds[0]);
    }

    for (size_t i = 0; i < children.size(); ++i)
    {
        // Waiting first is possible because a path is short enough to sit in the pipe's buffer
        // after its writer has gone.
        int status = 0;
        ::waitpid (children[i], &status, 0);
        char buffer[1024] {};
        const auto got = ::read (pipes[i], buffer, sizeof (buffer) - 1);
        ::close (pipes[i]);
        // A failed read returns -1; it is clamped to 0 so that it becomes an empty string and not
        // a huge length.
        EXPECT_EQ (juce::String (buffer, (size_t) std::max<ssize_t> (got, 0)), factoryRoot.getChildFile (installedName).getFullPathName());
    }
    EXPECT_EQ (childNames (factoryRoot), juce::StringArray (installedName));
}

//==============================================================================
TEST_F (StarterContentTest, StarterDescriptionFilesAreWhatTheLibraryWouldWrite)
{
    const auto installed = installStarterContent (root);
    ASSERT_TRUE (installed.isDirectory());
    const auto tables = installed.getChildFile ("Wavetables").findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (tables.size(), 8);

    // Lies inside the test root, so TearDown removes it too.
    const auto scratch = root.getChildFile ("rewritten");
    scratch.createDirectory();
    for (const auto& wav : tables)
    {
        SCOPED_TRACE (wav.getFileName());
        juce::String error;
        auto entry = OrvelWavetableLibrary::analyseUserWav (wav, false, error);
        ASSERT_FALSE (entry.id.isEmpty()) << error;

        // Redirected before writing, so the sidecar goes to the scratch folder and the installed
        // one stays intact for comparison. The file name is kept the same.
        entry.file = scratch.getChildFile (wav.getFileName());
        entry.writeSidecar();
        // Compares the complete text, so a difference in formatting or attribute order fails as
        // well as a different value.
        EXPECT_EQ (sidecarFileFor (entry.file).loadFileAsString(), sidecarFileFor (wav).loadFileAsString());
    }
}
