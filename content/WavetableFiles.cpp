#include "content/WavetableFiles.h"

#include <cerrno>
#include <cstdio>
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
} // namespace orvel::content
