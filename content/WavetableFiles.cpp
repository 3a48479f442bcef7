#include "content/WavetableFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvel::content
{
namespace
{
bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName();
    const auto target = to.getFullPathName();
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    // File systems that cannot refuse a replacing rename: check, then rename.
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && ! to.exists())
        return ::rename (source.toRawUTF8(), target.toRawUTF8()) == 0;

    return false;
}
} // namespace

bool publishFileWithoutReplacing (const juce::File& finished, const juce::File& target)
{
    if (::link (finished.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    if (errno == EEXIST)
        return false;

    return renameWithoutReplacing (finished, target);
}

bool renameFolderWithoutReplacing (const juce::File& folder, const juce::File& target)
{
    return renameWithoutReplacing (folder, target);
}

std::vector<juce::File> listFilesBelow (const juce::File& folder)
{
    std::vector<juce::File> files;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::vector<juce::File> pending { folder };

    while (! pending.empty())
    {
        const auto directory = pending.back();
        pending.pop_back();

        struct stat info {};
        if (::stat (directory.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            continue;
        if (! visited.insert ({ info.st_dev, info.st_ino }).second)
            continue;

        auto children = directory.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        children.sort();
        // Reverse order on the stack keeps the walk in name order.
        for (int i = children.size(); --i >= 0;)
        {
            const auto& child = children.getReference (i);
            if (child.isDirectory())
                pending.push_back (child);
        }
        for (const auto& child : children)
            if (child.existsAsFile())
                files.push_back (child);
    }

    return files;
}

std::vector<juce::File> listWavFilesIn (const juce::File& folder)
{
    std::vector<juce::File> result;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileExtension().equalsIgnoreCase (".wav"))
            result.push_back (file);
    return result;
}
bool wavStructureIsHonest (juce::InputStream& wav, bool allowCutOffAudio)
{
    constexpr uint32_t maximumChunks = 64;
    constexpr uint64_t maximumMetadataChunkBytes = 1 << 20;

    const auto size = wav.getTotalLength();
    char header[12];
    if (size < 12 || ! wav.setPosition (0) || wav.read (header, 12) != 12
        || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return false;

    auto riffEnd = 8 + (uint64_t) juce::ByteOrder::littleEndianInt (header + 4);
    if (riffEnd > (uint64_t) size)
    {
        if (! allowCutOffAudio)
            return false;
        riffEnd = (uint64_t) size;
    }

    bool format = false, audio = false;
    uint32_t chunks = 0;
    for (uint64_t at = 12; at < riffEnd;)
    {
        char chunk[8];
        if (at + 8 > riffEnd)
        {
            if (allowCutOffAudio)
                break;
            return false;
        }
        if (++chunks > maximumChunks || ! wav.setPosition ((juce::int64) at) || wav.read (chunk, 8) != 8)
            return false;

        const auto length = (uint64_t) juce::ByteOrder::littleEndianInt (chunk + 4);
        const bool isAudio = std::memcmp (chunk, "data", 4) == 0;
        if (! isAudio && length > maximumMetadataChunkBytes)
            return false;

        audio = audio || isAudio;
        format = format || std::memcmp (chunk, "fmt ", 4) == 0;

        if (at + 8 + length > riffEnd)
        {
            if (allowCutOffAudio && isAudio)
                break;
            return false;
        }
        at += 8 + length + (length & 1);
    }

    wav.setPosition (0);
    return format && audio;
}

bool wavFileStructureIsHonest (const juce::File& wav, bool allowCutOffAudio)
{
    juce::FileInputStream in (wav);
    return in.openedOk() && wavStructureIsHonest (in, allowCutOffAudio);
}
} // namespace orvel::content
