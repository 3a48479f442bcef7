/*
 * Unpacks an archive carried in the program into a folder named after the archive's digest, and
 * checks by hash that the folder holds what the manifest lists. An install takes a named lock,
 * reads the manifest from the archive and returns the existing folder at once if it verifies;
 * otherwise it extracts into a staging folder, verifies that and only then renames it into place.
 * Verified folders are remembered in a cache shared by the process, so later checks compare sizes
 * and times instead of hashing. A failed install returns an empty File.
 */
#include "content/StarterContent.h"
#include "platform/RegularFile.h"
#include "platform/Folders.h"

#include "content/WavetableFiles.h"
#include "platform/NamedLock.h"

#include "OrvelStarterData.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace
{
constexpr const char* manifestName = "manifest.json";
constexpr size_t maximumVerifiedFolders = 64;

// Counts file hashes only, not hashes of memory blocks. It is atomic because
// getStarterFilesHashed() reads it without taking the cache lock.
std::atomic<juce::int64> filesHashed { 0 };

// Folders verified in this process, with the size and time each file had then:
// while none changed, the folder is taken as intact without hashing again.
struct VerifiedFile
{
    juce::String path;
    juce::int64 size = 0;
    juce::int64 modified = 0;
};

struct VerificationCache
{
    std::mutex lock;
    // Keyed by the folder's full path, which is why a rename has to move the entry too.
    std::map<juce::String, std::vector<VerifiedFile>> folders;
};

VerificationCache& verificationCache()
{
    // Built on first use; the language makes that initialisation safe between threads.
    static VerificationCache cache;
    return cache;
}

juce::String sha256Of (const void* data, size_t size)
{
    return juce::SHA256 (data, size).toHexString();
}

juce::String sha256OfFile (const juce::File& file)
{
    ++filesHashed;
    return juce::SHA256 (file).toHexString();
}

// The whole entry, when it is no larger than an entry may be and really has
// the size its header states.
bool readEntry (juce::ZipFile& zip, int index, juce::MemoryBlock& data)
{
    // The size stated in the header is checked before any data is unpacked. An empty entry is
    // refused as well as one over the limit.
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr || entry->uncompressedSize < 1 || entry->uncompressedSize > orvel::content::maximumStarterEntryBytes)
        return false;

    const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    if (stream == nullptr)
        return false;

    data.reset();
    // One byte more than allowed shows an entry larger than its header claims.
    const auto got = stream->readIntoMemoryBlock (data, orvel::content::maximumStarterEntryBytes + 1);
    return (juce::int64) got == entry->uncompressedSize;
}

bool readsAsIntegerOne (const juce::var& value)
{
    // Accepts 1 and 1.0 from the JSON text, but not the string "1" or true.
    if (value.isInt() || value.isInt64())
        return (juce::int64) value == 1;
    if (value.isDouble())
        return (double) value == 1.0;
    return false;
}

juce::File chooseFolderName (const juce::File& factoryRoot, const juce::String& prefix)
{
    const auto name = prefix + juce::Uuid().toString().substring (0, 16);
    const auto folder = factoryRoot.getChildFile (name);
    // The random part makes a clash unlikely; if the name is taken all the same, a free variant of
    // it is used.
    return folder.exists() ? factoryRoot.getNonexistentChildFile (name, {}, false) : folder;
}

// Moves the verified records of a folder to its new name after a rename, which
// keeps every size and time, so the installed folder is not hashed again.
void renameVerifiedFolder (const juce::File& from, const juce::File& to)
{
    auto& cache = verificationCache();
    const std::lock_guard<std::mutex> scope (cache.lock);
    const auto found = cache.folders.find (from.getFullPathName());
    if (found == cache.folders.end())
        return;

    // The records are moved out before the erase, which would destroy them.
    auto records = std::move (found->second);
    cache.folders.erase (found);
    cache.folders[to.getFullPathName()] = std::move (records);
}

class StagingCleanup
{
public:
    StagingCleanup (juce::File root, juce::File folder) : factoryRoot (std::move (root)), staging (std::move (folder)) {}

    // Removes the half-built folder on every early return of the installer, until dismiss() is
    // called after the final rename.
    ~StagingCleanup()
    {
        if (! active)
            return;

        // Never follow a link out of the factory root while deleting.
        if (staging.isAChildOf (factoryRoot) && ! staging.isSymbolicLink() && ! factoryRoot.isSymbolicLink())
            staging.deleteRecursively (false);
    }

    void dismiss() noexcept { active = false; }

private:
    juce::File factoryRoot, staging;
    bool active = true;

    JUCE_DECLARE_NON_COPYABLE (StagingCleanup)
};
} // namespace

//==============================================================================
bool isSafeStarterPath (const juce::File& base, const juce::String& relativePath)
{
    // Backslashes and colons are refused on every platform, so drive letters and Windows
    // separators cannot slip in. A leading slash must go because getChildFile() would take the
    // path as absolute and ignore the base.
    if (relativePath.isEmpty() || relativePath.containsChar ('\\') || relativePath.containsChar (':')
        || relativePath.startsWithChar ('/'))
        return false;

    // Only a whole part equal to ".." is refused; a name such as "a..b" passes.
    for (const auto& part : juce::StringArray::fromTokens (relativePath, "/", {}))
        if (part == "..")
            return false;

    const auto target = base.getChildFile (relativePath);
    if (! target.isAChildOf (base))
        return false;

    // Walks from the target up to the base and refuses a link at any level, since a linked folder
    // in between would lead outside although the path text looks contained.
    for (auto step = target; step != base && step.isAChildOf (base); step = step.getParentDirectory())
        if (step.isSymbolicLink())
            return false;

    return ! base.isSymbolicLink() && ! base.getParentDirectory().isSymbolicLink();
}

bool verifyStarterContentFolder (const juce::String& manifestText, const juce::var& files, const juce::File& folder)
{
    // The object maps each relative path to the hexadecimal digest of that file.
    auto* listed = files.getDynamicObject();
    if (listed == nullptr || ! folder.isDirectory())
        return false;

    // The installed manifest must be the same bytes; reading stops early when the size differs.
    const auto manifestBytes = manifestText.toRawUTF8();
    const auto manifestSize = std::strlen (manifestBytes);
    const auto installedManifest = folder.getChildFile (manifestName);
    if (! installedManifest.existsAsFile() || installedManifest.getSize() != (juce::int64) manifestSize)
        return false;

    juce::MemoryBlock installedBytes;
    if (! orvel::platform::readRegularFile (installedManifest, manifestSize, installedBytes) || installedBytes.getSize() != manifestSize
        || std::memcmp (installedBytes.getData(), manifestBytes, manifestSize) != 0)
        return false;

    auto& cache = verificationCache();
    // Held during the hashing as well, so a second thread asking about the same folder waits and
    // then finds the records instead of hashing again.
    const std::lock_guard<std::mutex> scope (cache.lock);
    const auto key = folder.getFullPathName();

    if (const auto known = cache.folders.find (key); known != cache.folders.end())
    {
        // The path rule is applied again for each record, so a file or folder replaced by a link
        // since the last check does not count as unchanged.
        const bool unchanged = std::all_of (known->second.begin(), known->second.end(), [&folder] (const VerifiedFile& record) {
            if (! isSafeStarterPath (folder, record.path))
                return false;
            const auto file = folder.getChildFile (record.path);
            return file.existsAsFile() && file.getSize() == record.size
                && file.getLastModificationTime().toMilliseconds() == record.modified;
        });
        if (unchanged)
            return true;

        // Stale records go before the full check, so if that check fails, the folder has no entry
        // left to vouch for it.
        cache.folders.erase (known);
    }

    std::vector<VerifiedFile> records;
    records.reserve ((size_t) listed->getProperties().size());
    for (const auto& member : listed->getProperties())
    {
        const auto path = member.name.toString();
        if (! isSafeStarterPath (folder, path))
            return false;

        const auto file = folder.getChildFile (path);
        if (! file.existsAsFile())
            return false;

        // Size and time are taken before hashing, so a change during the hash shows next time.
        VerifiedFile record { path, file.getSize(), file.getLastModificationTime().toMilliseconds() };
        // An exact text comparison: the manifest must spell its digests in lower case, as
        // toHexString() does.
        if (sha256OfFile (file) != member.value.toString())
            return false;
        records.push_back (std::move (record));
    }

    // Dropping all entries at the limit costs no more than hashing those folders once more.
    if (cache.folders.size() >= maximumVerifiedFolders)
        cache.folders.clear();
    cache.folders.emplace (key, std::move (records));
    return true;
}

namespace orvel::content
{
const void* getStarterArchiveData() noexcept
{
    return OrvelStarterData::OrvelStarter_zip;
}

size_t getStarterArchiveSize() noexcept
{
    return (size_t) OrvelStarterData::OrvelStarter_zipSize;
}

const juce::String& getStarterArchiveDigest()
{
    // Hashing the built-in archive is done once, on the first call.
    static const juce::String digest = sha256Of (getStarterArchiveData(), getStarterArchiveSize());
    return digest;
}

juce::int64 getStarterFilesHashed() noexcept
{
    return filesHashed.load();
}

juce::File installStarterContentFrom (const juce::File& contentRoot, const void* archive, size_t archiveSize,
                                      const juce::String& archiveDigest)
{
    // The digest needs at least 24 characters because the folder name is cut from its start. The
    // function does not compare it with the archive's bytes.
    if (archive == nullptr || archiveSize == 0 || archiveDigest.length() < 24 || contentRoot == juce::File())
        return {};

    const auto factoryRoot = contentRoot.getChildFile ("FactoryContent");
    // Another digest means another folder, so a changed archive never overwrites the content
    // installed from an earlier one.
    const auto installed = factoryRoot.getChildFile (archiveDigest.substring (0, 24));

    const auto rootPath = contentRoot.getFullPathName();
    // The path's hash in the lock name lets installs into different roots run side by side, while
    // those into the same root wait for each other.
    platform::NamedLock lock ("OrvelStarter-" + sha256Of (rootPath.toRawUTF8(), rootPath.getNumBytesAsUTF8()));
    const platform::NamedLock::ScopedTry held (lock, starterLockTimeoutMs);
    if (! held.isLocked())
        return {};

    // The stream does not copy the archive, so the caller's memory must stay valid until this
    // function returns.
    juce::MemoryInputStream archiveStream (archive, archiveSize, false);
    juce::ZipFile zip (archiveStream);

    const int manifestIndex = zip.getIndexOfFileName (manifestName, false);
    juce::MemoryBlock manifestBytes;
    if (manifestIndex < 0 || ! readEntry (zip, manifestIndex, manifestBytes))
        return {};

    const auto manifestText = juce::String::fromUTF8 ((const char*) manifestBytes.getData(), (int) manifestBytes.getSize());
    juce::var manifest;
    if (! juce::JSON::parse (manifestText, manifest).wasOk() || manifest.getDynamicObject() == nullptr)
        return {};

    const auto files = manifest.getProperty ("files", {});
    auto* listed = files.getDynamicObject();
    // The one extra entry is the manifest itself: 12 listed files need exactly 13 entries.
    // Together with the name test in the loop and the final verification this rules out
    // duplicates, because a repeated name would leave a listed file missing.
    if (! readsAsIntegerOne (manifest.getProperty ("schema", {})) || listed == nullptr
        || zip.getNumEntries() != listed->getProperties().size() + 1)
        return {};

    // The usual path on later starts: nothing is written when the installed folder still verifies.
    if (verifyStarterContentFolder (manifestText, files, installed))
        return installed;

    if (! platform::ensureFolderExists (factoryRoot) || factoryRoot.isSymbolicLink() || ! factoryRoot.isDirectory())
        return {};

    const auto staging = chooseFolderName (factoryRoot, "staging-");
    if (! staging.isAChildOf (factoryRoot) || ! staging.createDirectory().wasOk())
        return {};
    // Declared only once the staging folder exists; from here on each failing return deletes it.
    StagingCleanup cleanup (factoryRoot, staging);

    for (int index = 0; index < zip.getNumEntries(); ++index)
    {
        const auto* entry = zip.getEntry (index);
        if (entry == nullptr || entry->isSymbolicLink || ! isSafeStarterPath (staging, entry->filename)
            || (entry->filename != manifestName && ! listed->hasProperty (entry->filename)))
            return {};

        juce::MemoryBlock data;
        if (! readEntry (zip, index, data))
            return {};

        const auto target = staging.getChildFile (entry->filename);
        // The path is checked a second time because its parent folders exist only now, and a link
        // among them would redirect the write.
        if (! target.getParentDirectory().createDirectory().wasOk() || ! isSafeStarterPath (staging, entry->filename)
            || ! target.replaceWithData (data.getData(), data.getSize()))
            return {};
    }

    // Checks what actually arrived on disk, and also leaves verified records under the staging
    // path for the rename below to carry over.
    if (! verifyStarterContentFolder (manifestText, files, staging))
        return {};

    // The separate link test catches a link whose target is gone, which exists() alone would miss.
    if (installed.exists() || installed.isSymbolicLink())
    {
        // The folder that failed verification is moved aside rather than deleted, which frees its
        // name while keeping its files.
        const auto damaged = chooseFolderName (factoryRoot, "damaged-");
        if (! damaged.isAChildOf (factoryRoot) || ! installed.isAChildOf (factoryRoot) || installed.isSymbolicLink()
            || ! renameFolderWithoutReplacing (installed, damaged))
            return {};
    }

    // Staging lies in the same parent folder as the final name, so other readers see either no
    // folder or the complete one. If this fails, the next call finds no installed folder and
    // starts anew.
    if (! renameFolderWithoutReplacing (staging, installed))
        return {};

    // The staging path is gone after the rename, so the cleanup has nothing left to remove.
    cleanup.dismiss();
    renameVerifiedFolder (staging, installed);
    return installed;
}
} // namespace orvel::content

juce::File installStarterContent (const juce::File& contentRoot)
{
    using namespace orvel::content;
    // Uses the built-in archive with its own digest, so the folder name follows from the bytes
    // being installed.
    return installStarterContentFrom (contentRoot, getStarterArchiveData(), getStarterArchiveSize(), getStarterArchiveDigest());
}
