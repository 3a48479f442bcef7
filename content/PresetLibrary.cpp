#include "content/PresetLibrary.h"

#include "content/OrvelPresetManager.h"
#include "content/PresetFormat.h"
#include "content/PresetIds.h"
#include "content/StarterContent.h"
#include "content/WavetableFiles.h"
#include "platform/DataRoot.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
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
}

uint64_t headerParseCount()
{
    return headerParses.load();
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
    const auto document = orvel::presets::parsePresetHeaderFile (file);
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
    }
    record = std::move (info);
    return true;
}

void OrvelPresetManager::rescanPresets()
{
    presets.clear();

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
        info.source = SourceKind::factory;
        info.factoryIndex = (int32_t) i;
        info.applyFactoryTags();
        presets.push_back (std::move (info));
    }

    const auto starterFolder = installStarterContent (getPresetRootFolder().getParentDirectory());
    if (starterFolder.isDirectory())
    {
        std::vector<juce::File> files;
        for (const auto& file : orvel::content::listFilesBelow (starterFolder.getChildFile ("Presets")))
            if (hasPresetExtension (file))
                files.push_back (file);
        sortByPath (files);

        for (const auto& file : files)
        {
            PresetInfo info;
            if (readPresetHeader (file, info) && info.id.startsWith (starterPresetIdPrefix))
            {
                info.source = SourceKind::factory;
                info.factoryIndex = -1;
                presets.push_back (std::move (info));
            }
        }
    }

    std::vector<juce::File> userFiles;
    for (const auto& file : getPresetRootFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (hasPresetExtension (file))
            userFiles.push_back (file);
    for (const auto& file : orvel::content::listFilesBelow (getUserPresetFolder()))
        if (hasPresetExtension (file))
            userFiles.push_back (file);
    sortByPath (userFiles);

    std::unordered_map<juce::String, bool, StringHash> knownIds;
    knownIds.reserve (presets.size() + userFiles.size());
    for (const auto& info : presets)
        knownIds.emplace (info.id, true);

    for (const auto& file : userFiles)
    {
        PresetInfo info;
        if (! readPresetHeader (file, info))
            continue;
        if (knownIds.count (info.id) != 0)
            info.id += copyPresetIdInfix + legacyDigitsFor (file);
        knownIds.emplace (info.id, true);
        presets.push_back (std::move (info));
    }
}
