#include "platform/Folders.h"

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
} // namespace orvel::platform
