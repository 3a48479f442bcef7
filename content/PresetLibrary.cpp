#include "content/PresetLibrary.h"

#include "content/OrvelPresetManager.h"
#include "content/PresetFormat.h"
#include "content/PresetIds.h"
#include "content/StarterContent.h"
#include "content/WavetableFiles.h"
#include "platform/DataRoot.h"
#include "platform/RegularFile.h"
#include "processor/UntrustedXml.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

namespace
{
using PresetInfo = OrvelPresetManager::PresetInfo;

// Size and modification time as the cache compares them. The framework's file
// times are whole seconds here, which would let a file rewritten within the
// same second at the same size answer from the cache; the nanosecond time
// of the file system does not.
struct FileStamp
{
    bool isFile = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool sameAs (const FileStamp& other) const noexcept
    {
        return isFile && other.isFile && size == other.size && modifiedNs == other.modifiedNs;
    }
};

FileStamp stampOf (const juce::File& file)
{
    FileStamp stamp;
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
    {
        stamp.isFile = true;
        stamp.size = (int64_t) info.st_size;
        stamp.modifiedNs = (int64_t) info.st_mtim.tv_sec * 1000000000 + (int64_t) info.st_mtim.tv_nsec;
    }
    return stamp;
}

struct StringHash
{
    size_t operator() (const juce::String& text) const noexcept { return (size_t) text.hash(); }
};

struct CachedHeader
{
    FileStamp stamp;
    PresetInfo info;
};

struct HeaderCache
{
    std::mutex lock;
    std::unordered_map<juce::String, CachedHeader, StringHash> entries;
    // Copies on disk already read into this cache, with the number of entries
    // each holds (as read or last written); emptied with the cache.
    std::unordered_map<juce::String, size_t, StringHash> files;
    // Counts every store, so a scan sees whether it parsed anything.
    uint64_t stores = 0;
};

HeaderCache& headerCache()
{
    static HeaderCache cache;
    return cache;
}

std::atomic<uint64_t> headerParses { 0 };

// Text whose first non-blank character is 1, t, T, y or Y.
bool readsAsTrue (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    if (trimmed.isEmpty())
        return false;
    const auto c = trimmed[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

juce::File factoryContentFolder()
{
    return orvel::platform::getUserDataRoot().getChildFile ("FactoryContent");
}

bool hasPresetExtension (const juce::File& file)
{
    return file.getFileName().endsWith (presetFileExtension);
}

// Full paths in the platform's file-name order (case-sensitive here).
void sortByPath (std::vector<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare (b.getFullPathName()) < 0;
    });
}

juce::String legacyDigitsFor (const juce::File& file)
{
    return legacyUserPresetIdForFile (file.getFullPathName()).fromFirstOccurrenceOf (legacyUserPresetIdPrefix, false, false);
}

// What a header needs of a preset document: the root's attributes, `Metadata`
// and `Dependencies`, which the writer puts before the parameters and the
// state children (most of a saved file). When the file's first bytes hold both
// before a `Parameters` element, only they are parsed, closed by the root's
// end tag; the file must still end with that end tag, so a cut-off file is
// refused as a whole read refuses it. Any other layout (a comment or another
// element in the way, a huge description) is read whole. The loader checks the
// whole document when the preset is applied.
std::unique_ptr<juce::XmlElement> parseHeaderDocument (const juce::File& file)
{
    constexpr int prefixBytes = 64 * 1024;
    constexpr int tailBytes = 64;
    const juce::String endTag ("</OrvelPreset>");

    auto stream = orvel::platform::openRegularFile (file);
    if (stream == nullptr)
        return {};
    const auto total = stream->getTotalLength();
    if (total > maximumPresetFileBytes)
        return {};
    if (total <= prefixBytes + tailBytes)
        return orvel::presets::parsePresetHeaderFile (file);

    juce::MemoryBlock tail;
    if (! stream->setPosition (total - tailBytes) || stream->readIntoMemoryBlock (tail, tailBytes) != (size_t) tailBytes)
        return {};
    if (! juce::String::fromUTF8 (static_cast<const char*> (tail.getData()), tailBytes).trimEnd().endsWith (endTag))
        return {};

    juce::MemoryBlock head;
    if (! stream->setPosition (0) || stream->readIntoMemoryBlock (head, prefixBytes) != (size_t) prefixBytes)
        return {};
    const auto* bytes = static_cast<const char*> (head.getData());
    const std::string_view text (bytes, (size_t) prefixBytes);
    for (auto at = text.find ("<Parameters"); at != std::string_view::npos; at = text.find ("<Parameters", at + 1))
    {
        const auto next = at + 11 < text.size() ? text[at + 11] : '\0';
        if (next != '>' && next != '/' && ! juce::CharacterFunctions::isWhitespace (next))
            continue;
        juce::MemoryBlock closed (bytes, at);
        closed.append (endTag.toRawUTF8(), (size_t) endTag.getNumBytesAsUTF8());
        auto document = orvel::presets::parsePresetHeaderText (static_cast<const char*> (closed.getData()),
                                                               closed.getSize());
        if (document != nullptr && document->getChildByName ("Metadata") != nullptr
            && document->getChildByName ("Dependencies") != nullptr)
            return document;
        break;
    }
    return orvel::presets::parsePresetHeaderFile (file);
}

//==============================================================================
// The header cache on disk, so that a new process answers unchanged files
// without parsing them. The file is untrusted like any other file in the
// user's folders: its size and entry count are bounded, an entry is used only
// while its file still has the size and time it names, and an entry whose
// id the header reader would not have given that file is dropped. A file
// that does not parse is ignored and written anew by the next scan.
constexpr juce::int64 maximumHeaderCacheFileBytes = 64 * 1024 * 1024;
constexpr int headerCacheVersion = 1;
const char* const cachedWavetableAttributes[] { "wavetableA", "wavetableB", "wavetableC", "wavetableD" };

bool idFitsFile (const PresetInfo& info, const juce::File& factoryFolder)
{
    const auto legacyId = legacyUserPresetIdForFile (info.file.getFullPathName());
    if (info.formatVersion < 2)
        return info.id == legacyId;
    return info.id == legacyId || info.id.startsWith (userPresetIdPrefix)
           || (info.id.startsWith (starterPresetIdPrefix) && info.file.isAChildOf (factoryFolder));
}

std::unique_ptr<juce::XmlElement> headerCacheEntry (const juce::String& path, const CachedHeader& entry)
{
    auto element = std::make_unique<juce::XmlElement> ("Header");
    const auto& info = entry.info;
    element->setAttribute ("path", path);
    element->setAttribute ("size", juce::String (entry.stamp.size));
    element->setAttribute ("modifiedNs", juce::String (entry.stamp.modifiedNs));
    element->setAttribute ("formatVersion", (int) info.formatVersion);
    element->setAttribute ("id", info.id);
    element->setAttribute ("name", info.name);
    element->setAttribute ("category", info.category);
    element->setAttribute ("author", info.author);
    element->setAttribute ("description", info.description);
    element->setAttribute ("createdUtc", info.createdUtc);
    element->setAttribute ("modifiedUtc", info.modifiedUtc);
    element->setAttribute ("bank", info.bank);
    element->setAttribute ("character", info.character);
    element->setAttribute ("genre", info.genre);
    element->setAttribute ("tags", info.tags);
    element->setAttribute ("brightness", (int) info.brightness);
    element->setAttribute ("motion", (int) info.motion);
    element->setAttribute ("cpu", (int) info.cpu);
    element->setAttribute ("mpe", info.mpe ? 1 : 0);
    for (size_t i = 0; i < 4; ++i)
        element->setAttribute (cachedWavetableAttributes[i], info.wavetableIds[i]);
    return element;
}

bool readHeaderCacheEntry (const juce::XmlElement& element, const juce::File& factoryFolder, juce::String& path,
                           CachedHeader& entry)
{
    using orvel::presets::leadingInteger;
    path = element.getStringAttribute ("path");
    if (! element.hasTagName ("Header") || ! juce::File::isAbsolutePath (path))
        return false;

    entry.stamp.isFile = true;
    entry.stamp.size = element.getStringAttribute ("size").getLargeIntValue();
    entry.stamp.modifiedNs = element.getStringAttribute ("modifiedNs").getLargeIntValue();
    if (entry.stamp.size <= 0 || entry.stamp.size > maximumPresetFileBytes)
        return false;

    auto& info = entry.info;
    info.formatVersion = leadingInteger (element.getStringAttribute ("formatVersion"));
    if (! isSupportedPresetFormatVersion (info.formatVersion))
        return false;
    info.legacy = info.formatVersion < 2;
    info.source = OrvelPresetManager::SourceKind::user;
    info.factoryIndex = -1;
    info.file = juce::File (path);
    info.id = element.getStringAttribute ("id");
    info.name = element.getStringAttribute ("name");
    info.category = element.getStringAttribute ("category");
    info.author = element.getStringAttribute ("author");
    info.description = element.getStringAttribute ("description");
    info.createdUtc = element.getStringAttribute ("createdUtc");
    info.modifiedUtc = element.getStringAttribute ("modifiedUtc");
    info.bank = element.getStringAttribute ("bank");
    info.character = element.getStringAttribute ("character");
    info.genre = element.getStringAttribute ("genre");
    info.tags = element.getStringAttribute ("tags");
    info.brightness = juce::jlimit (0, 100, (int) leadingInteger (element.getStringAttribute ("brightness")));
    info.motion = juce::jlimit (0, 100, (int) leadingInteger (element.getStringAttribute ("motion")));
    info.cpu = juce::jlimit (0, 100, (int) leadingInteger (element.getStringAttribute ("cpu")));
    info.mpe = leadingInteger (element.getStringAttribute ("mpe")) != 0;
    for (size_t i = 0; i < 4; ++i)
        info.wavetableIds[i] = element.getStringAttribute (cachedWavetableAttributes[i]);
    return idFitsFile (info, factoryFolder);
}

// Once per cache file and process (again after clearHeaderCache): the
// entries it holds join the cache, where the cache has none for that path.
void readHeaderCacheFile (const juce::File& cacheFile)
{
    auto& cache = headerCache();
    {
        const std::lock_guard<std::mutex> guard (cache.lock);
        if (! cache.files.emplace (cacheFile.getFullPathName(), 0).second)
            return;
    }

    juce::MemoryBlock bytes;
    if (! orvel::platform::readRegularFile (cacheFile, (size_t) maximumHeaderCacheFileBytes, bytes)
        || (juce::int64) bytes.getSize() > maximumHeaderCacheFileBytes)
        return;
    juce::String refusal;
    const auto document = orvel::parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), 4, refusal);
    if (document == nullptr || ! document->hasTagName ("OrvelPresetHeaders")
        || orvel::presets::integerAttribute (*document, "version", 0) != headerCacheVersion)
        return;

    const auto factoryFolder = factoryContentFolder();
    std::vector<std::pair<juce::String, CachedHeader>> read;
    for (const auto* element : document->getChildIterator())
    {
        if (read.size() >= orvel::presets::maximumCachedHeaders)
            break;
        juce::String path;
        CachedHeader entry;
        if (readHeaderCacheEntry (*element, factoryFolder, path, entry))
            read.emplace_back (std::move (path), std::move (entry));
    }

    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.files[cacheFile.getFullPathName()] = read.size();
    for (auto& [path, entry] : read)
    {
        if (cache.entries.size() >= orvel::presets::maximumCachedHeaders)
            break;
        cache.entries.emplace (path, std::move (entry));
    }
}

// The cached headers of the files a scan read, replacing the file whole.
void writeHeaderCacheFile (const juce::File& cacheFile, const std::vector<juce::File>& files)
{
    juce::XmlElement document ("OrvelPresetHeaders");
    document.setAttribute ("version", headerCacheVersion);
    {
        auto& cache = headerCache();
        const std::lock_guard<std::mutex> guard (cache.lock);
        for (const auto& file : files)
        {
            const auto path = file.getFullPathName();
            if (const auto found = cache.entries.find (path); found != cache.entries.end())
                document.addChildElement (headerCacheEntry (path, found->second).release());
        }
        cache.files[cacheFile.getFullPathName()] = (size_t) document.getNumChildElements();
    }
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 1 << 30;
    orvel::writeTextFileAtomically (cacheFile, document.toString (format));
}

uint64_t headerStoreCount()
{
    auto& cache = headerCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    return cache.stores;
}

// Whether the copy on disk may differ from the headers the scan read: one was
// parsed (a new or changed file), or the copy holds another number of
// entries (files are gone), or there is none.
bool headerCacheFileIsStale (const juce::File& cacheFile, uint64_t storesBefore, size_t headersRead)
{
    if (headerStoreCount() != storesBefore || ! cacheFile.existsAsFile())
        return true;
    auto& cache = headerCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    const auto found = cache.files.find (cacheFile.getFullPathName());
    return found == cache.files.end() || found->second != headersRead;
}

//==============================================================================
// The folders one scan reads, taken on the message thread.
struct ScanFolders
{
    juce::File dataFolder, presetRoot, userFolder, cacheFile;
};

ScanFolders currentScanFolders()
{
    const auto root = OrvelPresetManager::getPresetRootFolder();
    return { root.getParentDirectory(), root, OrvelPresetManager::getUserPresetFolder(),
             orvel::presets::headerCacheFile() };
}

std::vector<PresetInfo> factoryEntries (const std::vector<OrvelPresetManager::FactoryPreset>& factoryPresets)
{
    std::vector<PresetInfo> entries;
    entries.reserve (factoryPresets.size());
    for (size_t i = 0; i < factoryPresets.size(); ++i)
    {
        const auto& factory = factoryPresets[i];
        PresetInfo info;
        info.name = juce::String::fromUTF8 (factory.name != nullptr ? factory.name : "");
        info.id = factoryPresetIdForName (info.name);
        info.category = juce::String::fromUTF8 (factory.type != nullptr ? factory.type : "");
        info.author = "Fenmarrow";
        info.description = juce::String::fromUTF8 (factory.description != nullptr ? factory.description : "");
        if (factory.modern)
            info.description += " Modern v1.1: Doduv ERE, character FX, expressive macros and authored TONE / FX scenes.";
        info.bank = "Factory";
        info.formatVersion = 2;
        info.source = OrvelPresetManager::SourceKind::factory;
        info.factoryIndex = (int32_t) i;
        info.applyFactoryTags();
        entries.push_back (std::move (info));
    }
    return entries;
}

// The starter and user entries after the factory ones, in list order, each
// handed to `deliver` as soon as it is read; ids are made unique against
// `knownIds` (the factory ids on entry). Stops early when `keepGoing` says so;
// a complete scan brings the header cache's file up to date.
void scanFolderEntries (const ScanFolders& folders, std::unordered_map<juce::String, bool, StringHash> knownIds,
                        const std::function<void (PresetInfo&&)>& deliver, const std::function<bool()>& keepGoing)
{
    readHeaderCacheFile (folders.cacheFile);
    const auto storesBefore = headerStoreCount();
    std::vector<juce::File> read; // the files whose headers are in the cache now

    const auto starterFolder = installStarterContent (folders.dataFolder);
    if (starterFolder.isDirectory())
    {
        std::vector<juce::File> files;
        for (const auto& file : orvel::content::listFilesBelow (starterFolder.getChildFile ("Presets")))
            if (hasPresetExtension (file))
                files.push_back (file);
        sortByPath (files);

        for (const auto& file : files)
        {
            if (! keepGoing())
                return;
            PresetInfo info;
            if (! OrvelPresetManager::readPresetHeader (file, info))
                continue;
            read.push_back (file);
            if (info.id.startsWith (starterPresetIdPrefix))
            {
                info.source = OrvelPresetManager::SourceKind::factory;
                info.factoryIndex = -1;
                knownIds.emplace (info.id, true);
                deliver (std::move (info));
            }
        }
    }

    std::vector<juce::File> userFiles;
    for (const auto& file : folders.presetRoot.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (hasPresetExtension (file))
            userFiles.push_back (file);
    for (const auto& file : orvel::content::listFilesBelow (folders.userFolder))
        if (hasPresetExtension (file))
            userFiles.push_back (file);
    sortByPath (userFiles);

    for (const auto& file : userFiles)
    {
        if (! keepGoing())
            return;
        PresetInfo info;
        if (! OrvelPresetManager::readPresetHeader (file, info))
            continue;
        read.push_back (file);
        if (knownIds.count (info.id) != 0)
            info.id += copyPresetIdInfix + legacyDigitsFor (file);
        knownIds.emplace (info.id, true);
        deliver (std::move (info));
    }

    if (headerCacheFileIsStale (folders.cacheFile, storesBefore, read.size()))
        writeHeaderCacheFile (folders.cacheFile, read);
}
} // namespace

namespace orvel::presets
{
size_t cachedHeaderCount()
{
    auto& cache = headerCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    return cache.entries.size();
}

void clearHeaderCache()
{
    auto& cache = headerCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.entries.clear();
    cache.files.clear();
}

uint64_t headerParseCount()
{
    return headerParses.load();
}

juce::File headerCacheFile()
{
    return OrvelPresetManager::getPresetRootFolder().getChildFile ("PresetHeaderCache.xml");
}
} // namespace orvel::presets

bool OrvelPresetManager::readPresetHeader (const juce::File& file, PresetInfo& record)
{
    const auto path = file.getFullPathName();
    const auto stamp = stampOf (file);
    auto& cache = headerCache();
    {
        const std::lock_guard<std::mutex> guard (cache.lock);
        if (const auto found = cache.entries.find (path); found != cache.entries.end())
        {
            if (found->second.stamp.sameAs (stamp))
            {
                record = found->second.info;
                return true;
            }
            cache.entries.erase (found);
        }
    }

    ++headerParses;
    const auto document = parseHeaderDocument (file);
    if (orvel::presets::checkPresetDocument (document.get(), false).isNotEmpty())
        return false;

    PresetInfo info;
    info.source = SourceKind::user;
    info.file = file;
    info.formatVersion = orvel::presets::integerAttribute (*document, "formatVersion", 1);
    info.legacy = info.formatVersion < 2;
    info.factoryIndex = -1;

    info.name = document->getStringAttribute ("name", file.getFileNameWithoutExtension());
    info.category = document->getStringAttribute ("category", "User");
    info.author = document->getStringAttribute ("author", "Fenmarrow");
    info.description = document->getStringAttribute ("description");
    info.createdUtc = document->getStringAttribute ("createdUtc");
    if (info.createdUtc.isEmpty())
        info.createdUtc = timeText (file.getCreationTime());
    info.modifiedUtc = document->getStringAttribute ("modifiedUtc");
    if (info.modifiedUtc.isEmpty())
        info.modifiedUtc = timeText (file.getLastModificationTime());

    // Only "user:" ids, and starter ids of files inside the installed factory
    // content, are trusted; anything else is named after the file's path.
    const auto presetId = info.formatVersion >= 2 ? document->getStringAttribute ("presetId") : juce::String();
    const bool trusted = presetId.startsWith (userPresetIdPrefix)
                      || (presetId.startsWith (starterPresetIdPrefix) && file.isAChildOf (factoryContentFolder()));
    info.id = trusted ? presetId : legacyUserPresetIdForFile (path);

    info.bank = "User";
    if (const auto* metadata = document->getChildByName ("Metadata"))
    {
        info.bank = metadata->getStringAttribute ("bank", "User");
        info.author = metadata->getStringAttribute ("author", info.author);
        info.description = metadata->getStringAttribute ("description", info.description);
        info.category = metadata->getStringAttribute ("type", info.category);
        info.character = metadata->getStringAttribute ("character");
        info.genre = metadata->getStringAttribute ("genre");
        info.tags = metadata->getStringAttribute ("tags");
        info.brightness = juce::jlimit (0, 100, orvel::presets::integerAttribute (*metadata, "brightness", 50));
        info.motion = juce::jlimit (0, 100, orvel::presets::integerAttribute (*metadata, "motion", 50));
        info.cpu = juce::jlimit (0, 100, orvel::presets::integerAttribute (*metadata, "cpu", 50));
        info.mpe = readsAsTrue (metadata->getStringAttribute ("mpe"));
    }

    const auto wavetableIds = orvel::presets::readWavetableIds (*document);
    std::copy (wavetableIds.begin(), wavetableIds.end(), info.wavetableIds.begin());

    {
        const std::lock_guard<std::mutex> guard (cache.lock);
        if (cache.entries.size() >= orvel::presets::maximumCachedHeaders)
            cache.entries.clear();
        cache.entries[path] = CachedHeader { stamp, info };
        ++cache.stores;
    }
    record = std::move (info);
    return true;
}

//==============================================================================
// A background scan of one manager, on a thread of its own that the manager
// joins (when the scan is stopped, replaced by a rescan, or the manager goes).
// The worker hands records over under the lock and posts at most one
// collection message at a time (at most every 100 ms until it is done); the
// message holds only a weak reference, so it does nothing once the scan has
// been stopped. Everything but the handed-over records is message thread only.
namespace
{
struct BackgroundScan
{
    std::atomic<bool> stopping { false };
    std::function<void()> onProgress;
    // A first scan fills the list as the headers arrive. Any later one leaves
    // the list shown alone and builds its successor here (message thread),
    // which replaces it when complete and differs from it.
    bool keepShownList = false;
    std::vector<PresetInfo> successor;
    std::mutex lock;
    std::vector<PresetInfo> arrived; // guarded by lock
    bool finished = false;           // guarded by lock
    bool collectionPosted = false;   // guarded by lock
    std::thread thread;

    ~BackgroundScan()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
};

bool sameEntry (const PresetInfo& a, const PresetInfo& b)
{
    return a.id == b.id && a.name == b.name && a.category == b.category && a.author == b.author
           && a.description == b.description && a.bank == b.bank && a.character == b.character && a.genre == b.genre
           && a.tags == b.tags && a.createdUtc == b.createdUtc && a.modifiedUtc == b.modifiedUtc
           && a.brightness == b.brightness && a.motion == b.motion && a.cpu == b.cpu && a.mpe == b.mpe
           && a.wavetableIds == b.wavetableIds && a.formatVersion == b.formatVersion && a.legacy == b.legacy
           && a.source == b.source && a.factoryIndex == b.factoryIndex && a.file == b.file;
}

template <typename List>
bool sameEntries (const List& shown, const std::vector<PresetInfo>& fresh)
{
    return shown.size() == fresh.size() && std::equal (fresh.begin(), fresh.end(), shown.begin(), sameEntry);
}

// The running scans, by manager.
std::unordered_map<const OrvelPresetManager*, std::shared_ptr<BackgroundScan>>& backgroundScans()
{
    static std::unordered_map<const OrvelPresetManager*, std::shared_ptr<BackgroundScan>> scans;
    return scans;
}

void collectBackgroundScan (OrvelPresetManager& manager, const std::shared_ptr<BackgroundScan>& scan)
{
    std::vector<PresetInfo> arrived;
    bool finished = false;
    {
        const std::lock_guard<std::mutex> guard (scan->lock);
        arrived.swap (scan->arrived);
        finished = scan->finished;
        scan->collectionPosted = false;
    }

    bool changed = ! scan->keepShownList && ! arrived.empty();
    for (auto& info : arrived)
    {
        if (scan->keepShownList)
            scan->successor.push_back (std::move (info));
        else
            manager.presets.push_back (std::move (info));
    }
    if (finished)
    {
        backgroundScans().erase (&manager);
        if (scan->keepShownList && ! sameEntries (manager.presets, scan->successor))
        {
            manager.presets.clear();
            for (auto& info : scan->successor)
                manager.presets.push_back (std::move (info));
            changed = true;
        }
        changed = changed || ! scan->keepShownList;
    }

    if (const auto progress = scan->onProgress; progress != nullptr && changed)
        progress();
}

void startBackgroundScan (OrvelPresetManager& manager, std::function<void()> onProgress, bool keepShownList);
} // namespace

namespace orvel::presets
{
void refreshInBackground (OrvelPresetManager& manager, std::function<void()> onProgress)
{
    auto& scans = backgroundScans();
    if (const auto running = scans.find (&manager); running != scans.end())
    {
        running->second->onProgress = std::move (onProgress);
        return;
    }

    startBackgroundScan (manager, std::move (onProgress), ! manager.presets.isFillPending());
}

bool restartFillingScan (OrvelPresetManager& manager)
{
    auto& scans = backgroundScans();
    const auto running = scans.find (&manager);
    if (running == scans.end() || running->second->keepShownList)
        return false;
    auto onProgress = running->second->onProgress;
    stopBackgroundScan (manager);
    startBackgroundScan (manager, std::move (onProgress), true);
    return true;
}
} // namespace orvel::presets

namespace
{
void startBackgroundScan (OrvelPresetManager& manager, std::function<void()> onProgress, bool keepShownList)
{
    const auto folders = currentScanFolders();
    if (! folders.presetRoot.isDirectory())
        folders.presetRoot.createDirectory();
    if (! folders.userFolder.isDirectory())
        folders.userFolder.createDirectory();

    auto scan = std::make_shared<BackgroundScan>();
    scan->onProgress = std::move (onProgress);
    scan->keepShownList = keepShownList;

    std::unordered_map<juce::String, bool, StringHash> knownIds;
    if (! keepShownList)
        manager.presets.clear();
    for (auto& info : factoryEntries (manager.factoryPresets))
    {
        knownIds.emplace (info.id, true);
        if (keepShownList)
            scan->successor.push_back (std::move (info));
        else
            manager.presets.push_back (std::move (info));
    }
    backgroundScans()[&manager] = scan;

    // Called with the scan's lock held.
    auto post = [&manager, weak = std::weak_ptr<BackgroundScan> (scan), raw = scan.get()]
    {
        raw->collectionPosted = true;
        juce::MessageManager::callAsync ([&manager, weak]
        {
            if (const auto current = weak.lock(); current != nullptr)
                collectBackgroundScan (manager, current);
        });
    };

    scan->thread = std::thread ([raw = scan.get(), folders, knownIds = std::move (knownIds), post]() mutable
    {
        auto lastPost = std::chrono::steady_clock::now();
        scanFolderEntries (
            folders, std::move (knownIds),
            [&] (PresetInfo&& info)
            {
                const std::lock_guard<std::mutex> guard (raw->lock);
                raw->arrived.push_back (std::move (info));
                const auto now = std::chrono::steady_clock::now();
                if (! raw->collectionPosted && now - lastPost >= std::chrono::milliseconds (100))
                {
                    lastPost = now;
                    post();
                }
            },
            [raw] { return ! raw->stopping.load(); });

        const std::lock_guard<std::mutex> guard (raw->lock);
        raw->finished = true;
        if (! raw->collectionPosted)
            post();
    });
}
} // namespace

namespace orvel::presets
{
bool isBackgroundScanRunning (const OrvelPresetManager& manager)
{
    return backgroundScans().count (&manager) != 0;
}

void stopBackgroundScan (const OrvelPresetManager& manager)
{
    auto& scans = backgroundScans();
    if (const auto running = scans.find (&manager); running != scans.end())
    {
        const auto scan = running->second;
        scans.erase (running);
        scan->stopping = true;
        if (scan->thread.joinable())
            scan->thread.join();
    }
}
} // namespace orvel::presets

namespace
{
// The header cache's entry of a file that is gone or about to be rewritten;
// the copy on disk then no longer matches and is written by the next scan.
void forgetCachedHeader (const juce::File& file)
{
    auto& cache = headerCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.entries.erase (file.getFullPathName());
    if (const auto found = cache.files.find (orvel::presets::headerCacheFile().getFullPathName()); found != cache.files.end())
        found->second = std::numeric_limits<size_t>::max();
}

// The id a scan would have given the file before making it unique.
juce::String baseIdOf (const juce::String& id)
{
    return id.upToFirstOccurrenceOf (copyPresetIdInfix, false, false);
}

// Whether any entry (but the one at `skip`) shares the base id, so that the
// scan's order decides which of them keeps it.
bool sharesBaseId (const OrvelPresetManager::PresetList& list, const juce::String& id, size_t skip)
{
    const auto base = baseIdOf (id);
    for (size_t i = 0; i < list.size(); ++i)
        if (i != skip && baseIdOf (list[i].id) == base)
            return true;
    return false;
}

bool isSamePath (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName() == b.getFullPathName();
}
} // namespace

namespace orvel::presets
{
void applyUserFileChange (OrvelPresetManager& manager, const juce::File& removed, const juce::File& added)
{
    if (removed != juce::File())
        forgetCachedHeader (removed);

    auto& scans = backgroundScans();
    if (const auto running = scans.find (&manager); running != scans.end())
    {
        // What the running scan has read may predate the change.
        auto onProgress = running->second->onProgress;
        stopBackgroundScan (manager);
        startBackgroundScan (manager, std::move (onProgress), true);
        return;
    }
    // Never read yet (no editor has shown it): read whole, as before any edit.
    if (manager.presets.isFillPending())
    {
        manager.refresh();
        return;
    }

    auto& list = manager.presets;
    constexpr auto none = std::numeric_limits<size_t>::max();
    size_t removedAt = none;
    for (size_t i = 0; i < list.size() && removed != juce::File(); ++i)
    {
        if (list[i].source == OrvelPresetManager::SourceKind::user && isSamePath (list[i].file, removed))
        {
            removedAt = i;
            break;
        }
    }

    OrvelPresetManager::PresetInfo info;
    const bool adding = added != juce::File() && OrvelPresetManager::readPresetHeader (added, info);
    if ((removedAt != none && sharesBaseId (list, list[removedAt].id, removedAt))
        || (adding && sharesBaseId (list, info.id, removedAt)))
    {
        manager.rescanPresets();
        return;
    }

    if (removedAt != none)
        list.erase (removedAt);
    if (! adding)
        return;

    // User entries close the list, by full path as the scan sorts them.
    const auto path = added.getFullPathName();
    size_t at = list.size();
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].source == OrvelPresetManager::SourceKind::user && list[i].file.getFullPathName().compare (path) > 0)
        {
            at = i;
            break;
        }
    }
    list.insert (at, std::move (info));
}
} // namespace orvel::presets

void OrvelPresetManager::rescanPresets()
{
    orvel::presets::stopBackgroundScan (*this);
    presets.clear();

    std::unordered_map<juce::String, bool, StringHash> knownIds;
    for (auto& info : factoryEntries (factoryPresets))
    {
        knownIds.emplace (info.id, true);
        presets.push_back (std::move (info));
    }
    scanFolderEntries (currentScanFolders(), std::move (knownIds),
                       [this] (PresetInfo&& info) { presets.push_back (std::move (info)); },
                       [] { return true; });
}
