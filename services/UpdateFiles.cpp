/*
 * Reads, hashes and replaces files for updates, mostly through POSIX descriptors, so that a check
 * applies to the opened file and not just to a path. isFileProven uses OpenedFile to compare
 * length and hash, then confirms that the path still names the same file. PartialDownload collects
 * a download in a file of its own: write, finishWriting, hashContent and moveTo are meant to run
 * in that order, and its destructor deletes a file that was not moved. Its file lock tells
 * removeStale which partial files are still in use.
 */
#include "services/UpdateFiles.h"
#include "platform/Folders.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::services::distribution
{
namespace
{
constexpr size_t hashPieceSize = 65536;
// One minute. A new partial file exists briefly before its lock is taken, and this age limit keeps
// removeStale away from it meanwhile.
constexpr int staleAgeMs = 60 * 1000;

// Without following a link and without blocking (a FIFO planted in place of a
// file cannot stall the thread); regular files only.
int openForReading (const juce::File& file)
{
    return platform::openRegularFileForReading (file, false);
}

bool isRegular (int fd, juce::int64* size = nullptr)
{
    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    if (size != nullptr)
        *size = (juce::int64) info.st_size;
    return true;
}

// pread takes its own offset and leaves the descriptor's position alone, so hashing a partial
// download does not disturb where the next write goes.
ssize_t readRetrying (int fd, void* data, size_t size, off_t offset)
{
    for (;;)
    {
        const auto got = ::pread (fd, data, size, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::optional<juce::String> hashDescriptor (int fd, const StopTest& shouldStop)
{
    std::vector<char> piece (hashPieceSize);
    Sha256Stream digest;
    off_t offset = 0;

    for (;;)
    {
        // Asked before each piece, so a stop waits for at most one read of 64 KiB. Stopping and
        // failing both give an empty result.
        if (shouldStop && shouldStop())
            return std::nullopt;

        const auto got = readRetrying (fd, piece.data(), piece.size(), offset);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (! digest.update (piece.data(), (size_t) got))
            return std::nullopt;
        offset += got;
    }

    if (const auto result = digest.finish())
        return toLowerHex (*result);
    return std::nullopt;
}

bool writeFully (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // write may accept fewer bytes than asked; the loop continues with the rest. On failure a
        // part may already be in the file.
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace

//==============================================================================
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, size_t maxBytes)
{
    const int fd = openForReading (file);
    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    juce::int64 size = 0;
    if (isRegular (fd, &size) && size >= 0 && (juce::uint64) size <= maxBytes)
    {
        // Read one byte more than allowed, in case the file grew meanwhile.
        juce::MemoryBlock bytes (maxBytes + 1);
        size_t total = 0;
        ssize_t got = 0;
        // Reads until the end of the file or a full buffer. With maxBytes 100 the buffer holds 101
        // bytes, so a file that grew to 150 stops at 101 and is refused below.
        while (total < bytes.getSize() && (got = readRetrying (fd, bytes.begin() + total, bytes.getSize() - total, (off_t) total)) > 0)
            total += (size_t) got;

        // A negative `got` means a read error, not the end of the file. An empty file is a valid
        // result with an empty block.
        if (got >= 0 && total <= maxBytes)
        {
            bytes.setSize (total);
            result = std::move (bytes);
        }
    }

    ::close (fd);
    return result;
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (! orvel::platform::ensureFolderExists (target.getParentDirectory()))
        return false;

    // Lies in the target's folder, so the final step can be a rename within one file system. Its
    // destructor deletes it if it is still there.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        juce::FileOutputStream out (temporary.getFile());
        written = out.openedOk() && out.write (data, size);
        if (written)
        {
            // The stream buffers, so a write error may show only after flushing. The inner scope
            // then closes the file before it replaces the target.
            out.flush();
            written = out.getStatus().wasOk();
        }
    }
    return written && temporary.overwriteTargetFileWithTemporary();
}

//==============================================================================
OpenedFile::OpenedFile (const juce::File& file) : descriptor (openForReading (file))
{
    if (descriptor >= 0 && ! isRegular (descriptor))
    {
        ::close (descriptor);
        // From here on the object counts as not open, which the other methods test for.
        descriptor = -1;
    }
}

OpenedFile::~OpenedFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 OpenedFile::getLength() const
{
    juce::int64 size = -1;
    return descriptor >= 0 && isRegular (descriptor, &size) ? size : -1;
}

std::optional<juce::String> OpenedFile::hashContent (const StopTest& shouldStop) const
{
    if (descriptor < 0)
        return std::nullopt;
    return hashDescriptor (descriptor, shouldStop);
}

// Device and inode together identify a file, and the open descriptor keeps the inode from being
// reused. lstat does not follow links, so a symbolic link at the path does not match, even one
// that leads to the opened file.
bool OpenedFile::isStillAt (const juce::File& file, juce::int64 expectedSize) const
{
    struct stat opened {}, named {};
    return descriptor >= 0 && ::fstat (descriptor, &opened) == 0
        && ::lstat (file.getFullPathName().toRawUTF8(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
        && (juce::int64) named.st_size == expectedSize;
}

bool isFileProven (const juce::File& file, juce::int64 size, const juce::String& sha256, const StopTest& shouldStop)
{
    // The cheap length test spares hashing a file that cannot match. `sha256` must be lower-case
    // hexadecimal, as the comparison is exact, and isStillAt comes last to notice a replacement
    // during hashing.
    const OpenedFile opened (file);
    if (! opened.isOpen() || opened.getLength() != size)
        return false;

    const auto digest = opened.hashContent (shouldStop);
    return digest.has_value() && *digest == sha256 && opened.isStillAt (file, size);
}

//==============================================================================
PartialDownload::PartialDownload (const juce::File& folder)
{
    for (int number = 1; number < 10000; ++number)
    {
        const auto candidate = folder.getChildFile (number == 1 ? juce::String ("download.partial")
                                                                : "download(" + juce::String (number) + ").partial");
        // O_EXCL makes creation fail when the name exists, so two downloads cannot share a file.
        // The names tried are download.partial, download(2).partial and so on up to
        // download(9999).partial.
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::flock (fd, LOCK_EX | LOCK_NB); // a new file: nobody else can hold it
            file = candidate;
            descriptor = fd;
            buffer.reserve (bufferSize);
            return;
        }
        if (errno != EEXIST && errno != EINTR)
            return;
    }
}

PartialDownload::~PartialDownload()
{
    if (descriptor >= 0)
    {
        // After a move the old name may already belong to another download. Otherwise the name is
        // removed before close gives up the lock.
        if (! moved)
            ::unlink (file.getFullPathName().toRawUTF8());
        ::close (descriptor);
    }
}

bool PartialDownload::flushBuffer()
{
    if (! failed && ! buffer.empty())
        failed = ! writeFully (descriptor, buffer.data(), buffer.size());
    // Cleared even after a failure, since part of it may have been written and a retry could
    // duplicate bytes.
    buffer.clear();
    return ! failed;
}

bool PartialDownload::write (const void* data, size_t size)
{
    if (descriptor < 0 || failed)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    if (buffer.size() + size > bufferSize && ! flushBuffer())
        return false;

    // The buffer is empty here, because any content plus a piece this large would have been
    // flushed above. Writing directly therefore keeps the bytes in order.
    if (size >= bufferSize)
        return (failed = ! writeFully (descriptor, bytes, size)) == false;

    buffer.insert (buffer.end(), bytes, bytes + size);
    return true;
}

// Must precede hashContent and moveTo: both work on the file and do not see bytes still in the
// buffer.
bool PartialDownload::finishWriting()
{
    if (descriptor < 0 || ! flushBuffer())
        return false;
    failed = ::fsync (descriptor) != 0;
    return ! failed;
}

std::optional<juce::String> PartialDownload::hashContent (const StopTest& shouldStop) const
{
    if (descriptor < 0)
        return std::nullopt;
    return hashDescriptor (descriptor, shouldStop);
}

bool PartialDownload::moveTo (const juce::File& target)
{
    if (descriptor < 0 || moved)
        return false;
    // rename replaces an existing target in one step but fails across file systems. On failure
    // `moved` stays false, so the destructor still deletes the partial file.
    moved = ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    return moved;
}

void PartialDownload::removeStale (const juce::File& folder)
{
    const auto now = juce::Time::getCurrentTime();
    for (const auto& candidate : folder.findChildFiles (juce::File::findFiles, false, "download*.partial"))
    {
        // A file changed 59 seconds ago is skipped, one changed 61 seconds ago goes on to the lock
        // test. A modification time in the future also counts as recent.
        if (candidate.isSymbolicLink() || now - candidate.getLastModificationTime() < juce::RelativeTime::milliseconds (staleAgeMs))
            continue;

        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // flock belongs to each separate open, so this also detects a live download within the
        // same process. The lock taken here ends with close.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0) // no live download holds it
            ::unlink (candidate.getFullPathName().toRawUTF8());
        ::close (fd);
    }
}
} // namespace orvel::services::distribution
