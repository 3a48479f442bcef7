#include "platform/AtomicFile.h"
#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvel::platform
{
namespace
{
bool writeAll (int descriptor, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace

bool writeFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (target.isDirectory() || ! ensureFolderExists (target.getParentDirectory()))
        return false;

    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                                  + juce::String::toHexString (juce::Random().nextInt64()) + ".tmp");
    const auto temporaryPath = temporary.getFullPathName();

    // An exclusive create never reuses a file someone else left or linked there.
    const auto descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;

    auto ok = writeAll (descriptor, static_cast<const char*> (data), size) && ::fsync (descriptor) == 0;
    ok = (::close (descriptor) == 0) && ok;

    // rename() replaces the target in one step; JUCE's file move deletes the
    // target first and may fall back to copying, which is neither atomic nor
    // safe when the write is cut short.
    if (ok && ::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
    {
        const auto folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
        return true;
    }

    ::unlink (temporaryPath.toRawUTF8());
    return false;
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace orvel::platform
