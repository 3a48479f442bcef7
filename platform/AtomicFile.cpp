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
int writeAll (int descriptor, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        size -= (size_t) written;
    }
    return 0;
}

void syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}
} // namespace

int writeFileAtomicallyWithError (const juce::File& target, const void* data, size_t size, ExistingTarget existing)
{
    if (target.isDirectory())
        return EISDIR;
    const auto folder = target.getParentDirectory();
    if (! ensureFolderExists (folder))
        return folderCreationError (folder);

    const auto targetPath = target.getFullPathName();

    // An exclusive create never reuses a file someone else left or linked there;
    // a name another writer drew as well is drawn again.
    juce::Random random;
    juce::String temporaryPath;
    int descriptor = -1;
    for (int attempt = 0; attempt < 8 && descriptor < 0; ++attempt)
    {
        temporaryPath = folder.getChildFile (".orvel-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16) + ".tmp")
                            .getFullPathName();
        descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0 && errno != EEXIST)
            return errno;
    }
    if (descriptor < 0)
        return EAGAIN; // not EEXIST, which speaks of the target

    auto error = writeAll (descriptor, static_cast<const char*> (data), size);
    if (error == 0 && ::fsync (descriptor) != 0)
        error = errno;
    if (::close (descriptor) != 0 && error == 0)
        error = errno;

    if (error == 0)
    {
        // rename() replaces the target in one step; JUCE's file move deletes the
        // target first and may fall back to copying, which is neither atomic nor
        // safe when the write is cut short. link() refuses a taken name.
        const bool published = existing == ExistingTarget::replace
                                   ? ::rename (temporaryPath.toRawUTF8(), targetPath.toRawUTF8()) == 0
                                   : ::link (temporaryPath.toRawUTF8(), targetPath.toRawUTF8()) == 0;
        if (published)
        {
            if (existing == ExistingTarget::keep)
                ::unlink (temporaryPath.toRawUTF8());
            syncFolder (folder);
            return 0;
        }
        error = errno;
    }

    ::unlink (temporaryPath.toRawUTF8());
    return error;
}

bool writeFileAtomically (const juce::File& target, const void* data, size_t size)
{
    return writeFileAtomicallyWithError (target, data, size) == 0;
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String limitUtf8Bytes (const juce::String& name, size_t maximumBytes)
{
    if (name.getNumBytesAsUTF8() <= maximumBytes)
        return name;

    const auto* start = name.getCharPointer().getAddress();
    auto p = name.getCharPointer();
    for (auto next = p; ! next.isEmpty(); p = next)
    {
        ++next;
        if ((size_t) (next.getAddress() - start) > maximumBytes)
            break;
    }
    return juce::String (name.getCharPointer(), p);
}
} // namespace orvel::platform
