#include "platform/Folders.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvel::platform
{
bool ensureFolderExists (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    // Each lost race creates at least one more level of the path, so a few
    // attempts cover any depth that several processes create together.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return folder.isDirectory();
        if (folder.existsAsFile())
            return false;
    }
    return folder.isDirectory();
}

int folderCreationError (const juce::File& folder)
{
    for (auto level = folder; level != juce::File() && level != level.getParentDirectory(); level = level.getParentDirectory())
        if (level.exists())
            return level.isDirectory() ? (level == folder ? 0 : ::access (level.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0 ? EIO : errno)
                                       : ENOTDIR;
    return ENOENT;
}

juce::String describeSystemError (int error)
{
    return juce::String (std::strerror (error));
}
} // namespace orvel::platform
