/*
 * Opens files without blocking, checks through the descriptor that a regular file was opened, and
 * delivers it as a descriptor, a stream, a memory block or a copy. openRegularFileForReading is
 * the gate the other readers pass through; whoever receives its descriptor must close it, while
 * the stream closes its own. moveAsideUnlessRegularFile works on paths alone and opens nothing.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::platform
{
namespace
{
// Repeats a read that a signal interrupted. The offset is passed in each time, so the descriptor's
// own position is neither used nor moved. The result may be shorter than asked, and 0 means end of
// file.
ssize_t readRetrying (int fd, void* data, size_t size, off_t offset)
{
    for (;;)
    {
        const auto got = ::pread (fd, data, size, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Owns the descriptor from construction on, so nobody else may close it.
class RegularFileInputStream final : public juce::InputStream
{
public:
    RegularFileInputStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~RegularFileInputStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Positions are clamped, not refused: with a length of 100, asking for 150 lands on 100,
        // where read() gives 0.
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    int read (void* destination, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0 || position >= length)
            return 0;
        const auto wanted = (size_t) juce::jmin ((juce::int64) maxBytesToRead, length - position);
        const auto got = readRetrying (fd, destination, wanted, (off_t) position);
        // InputStream has no error result here, so a failed read looks like the end;
        // copyRegularFile notices it by the missing bytes.
        if (got <= 0)
            return 0;
        position += got;
        return (int) got;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};

bool isRegular (int fd, juce::int64& size)
{
    struct stat info {};
    // Asking the descriptor instead of the path ties the answer to the file that was really
    // opened.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    size = (juce::int64) info.st_size;
    return true;
}
} // namespace

int openRegularFileForReading (const juce::File& file, bool followLinks)
{
    // O_NONBLOCK lets the open of a FIFO return without a writer; O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const auto flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    int fd = -1;
    do
        fd = ::open (file.getFullPathName().toRawUTF8(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;

    juce::int64 size = 0;
    const auto status = ::fcntl (fd, F_GETFL);
    if (! isRegular (fd, size) || status < 0 || ::fcntl (fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    const int fd = openRegularFileForReading (file);
    juce::int64 size = 0;
    if (fd < 0)
        return nullptr;
    // The type was checked at opening; this second query is needed for the size.
    if (! isRegular (fd, size))
    {
        ::close (fd);
        return nullptr;
    }
    return std::make_unique<RegularFileInputStream> (fd, size);
}

bool readRegularFile (const juce::File& file, size_t maximumBytes, juce::MemoryBlock& data)
{
    data.reset();
    const int fd = openRegularFileForReading (file);
    if (fd < 0)
        return false;

    // Read to the end rather than to the size at opening: a file that grows
    // meanwhile still shows as too large.
    char buffer[16384];
    bool ok = true;
    // With a limit of 65536, four full reads fill the buffer's 16384 bytes each and the fifth asks
    // for a single byte. If that byte exists, the size becomes 65537 and the loop ends.
    while (data.getSize() <= maximumBytes)
    {
        const auto wanted = juce::jmin (sizeof (buffer), maximumBytes + 1 - data.getSize());
        const auto got = readRetrying (fd, buffer, wanted, (off_t) data.getSize());
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        data.append (buffer, (size_t) got);
    }
    ::close (fd);
    // What was read before the error is dropped, so a caller cannot take a partial file for a
    // whole one.
    if (! ok)
        data.reset();
    return ok;
}

bool copyRegularFile (const juce::File& source, const juce::File& target)
{
    const auto in = openRegularFile (source);
    if (in == nullptr)
        return false;

    juce::FileOutputStream out (target);
    // FileOutputStream starts at the end of an existing file, so it has to be rewound and cut to
    // replace the old content.
    if (out.failedToOpen() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    const auto length = in->getTotalLength();
    if (out.writeFromInputStream (*in, length) != length)
        return false;
    // Buffered bytes may fail only when they are written out, so the status is asked after the
    // flush.
    out.flush();
    return out.getStatus().wasOk();
}
bool moveAsideUnlessRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::lstat (path.toRawUTF8(), &info) != 0)
        return false;
    // A link is judged by what it points at; a dangling one is left alone.
    if (S_ISLNK (info.st_mode) && ::stat (path.toRawUTF8(), &info) != 0)
        return false;
    if (S_ISREG (info.st_mode))
        return false;
    // Renaming acts on the link itself, not on what it points at.
    const auto aside = file.getSiblingFile (file.getFileName() + ".unusable").getNonexistentSibling (false);
    return ::rename (path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
}

} // namespace orvel::platform
