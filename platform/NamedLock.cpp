/*
 * Pairs an exclusive flock on a file with an owner and a depth in memory, so one thread can
 * re-enter while other threads and processes stay out. enter looks at the in-memory owner first;
 * failing that, openAndLock obtains a locked descriptor, enter records it, and the last matching
 * exit closes it. stateLock guards that record and is not held while waiting.
 */
#include "platform/NamedLock.h"
#include "platform/Folders.h"

#include "platform/DataRoot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::platform
{
namespace
{
using Clock = std::chrono::steady_clock;

// flock has no timeout of its own, so a timed wait polls at this pace.
constexpr auto retryInterval = std::chrono::milliseconds (5);

// Device and inode together identify a file. A path that no longer exists counts as a different
// file.
bool namesSameFile (int descriptor, const char* path)
{
    struct stat opened {}, named {};
    return ::fstat (descriptor, &opened) == 0 && ::stat (path, &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
} // namespace

NamedLock::NamedLock (const juce::String& lockName)
    : NamedLock (lockName, getUserDataRoot().getChildFile ("Locks"))
{
}

NamedLock::NamedLock (const juce::String& lockName, const juce::File& lockFolder)
    : name (lockName), folder (lockFolder)
{
}

NamedLock::~NamedLock()
{
    const std::lock_guard<std::mutex> scope (stateLock);
    jassert (depth == 0); // released by its owner before it goes
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File NamedLock::getLockFile() const
{
    return folder.getChildFile (juce::File::createLegalFileName (name) + ".lock");
}

int NamedLock::openAndLock (int timeoutMs) const
{
    if (! ensureFolderExists (folder))
    {
        const auto error = folderCreationError (folder);
        // The folder may have appeared since the failure, giving 0; EIO replaces it because a
        // result of 0 would pass for a descriptor.
        return -(error != 0 ? error : EIO);
    }

    const auto path = getLockFile().getFullPathName();
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));

    for (;;)
    {
        // O_NOFOLLOW makes the open fail when the lock's name is a symbolic link.
        const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            if (errno == EINTR)
                continue;
            return -errno;
        }

        bool locked = false;
        int lockError = EWOULDBLOCK;
        for (;;)
        {
            if (::flock (fd, timeoutMs < 0 ? LOCK_EX : LOCK_EX | LOCK_NB) == 0)
            {
                locked = true;
                break;
            }

            if (errno == EINTR)
                continue;

            lockError = errno;
            const auto now = Clock::now();
            if (lockError != EWOULDBLOCK || timeoutMs == 0 || now >= deadline)
                break;

            // With 3 ms left it sleeps 3 ms, not 5, so the last attempt comes at the deadline.
            std::this_thread::sleep_for (std::min<Clock::duration> (retryInterval, deadline - now));
        }

        // Locking a file that someone removed (and perhaps made anew) after we
        // opened it would exclude nobody: then try again on the current file.
        if (locked && namesSameFile (fd, path.toRawUTF8()))
            return fd;

        ::close (fd);

        if (! locked)
            return -lockError;
        // Bounds the retries when the file keeps being replaced; a timeout of 0 ends here after
        // one attempt.
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return -EWOULDBLOCK;
    }
}

bool NamedLock::enter (int timeoutMs)
{
    int ignored = 0;
    return enter (timeoutMs, ignored);
}

bool NamedLock::enter (int timeoutMs, int& error)
{
    error = 0;
    const auto self = std::this_thread::get_id();
    {
        const std::lock_guard<std::mutex> scope (stateLock);
        // Re-entry has to be settled here: a second open of the file would wait for this thread's
        // own first lock.
        if (depth > 0 && owner == self)
        {
            ++depth;
            return true;
        }
    }

    // Waits outside stateLock: another thread of this object may hold the lock
    // and must be able to release it meanwhile.
    const int fd = openAndLock (timeoutMs);
    if (fd < 0)
    {
        // A timeout is reported as 0, while -ENOTDIR, for example, becomes ENOTDIR.
        error = fd == -EWOULDBLOCK ? 0 : -fd;
        return false;
    }

    const std::lock_guard<std::mutex> scope (stateLock);
    jassert (depth == 0 && descriptor < 0); // the file lock excludes every other holder
    descriptor = fd;
    depth = 1;
    owner = self;
    return true;
}

void NamedLock::exit()
{
    const std::lock_guard<std::mutex> scope (stateLock);
    if (depth == 0 || owner != std::this_thread::get_id())
    {
        jassertfalse; // not held by this thread
        return;
    }

    // After two enters the first exit leaves depth at 1 and the file locked; the second releases
    // it. The lock file itself stays on disk.
    if (--depth == 0)
    {
        ::close (descriptor); // releases the file lock
        descriptor = -1;
        owner = {};
    }
}

bool NamedLock::isHeldByCurrentThread() const
{
    const std::lock_guard<std::mutex> scope (stateLock);
    return depth > 0 && owner == std::this_thread::get_id();
}
} // namespace orvel::platform
