#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <thread>

namespace orvel::platform
{
// A named lock shared by every process of the user, and by every lock object
// of one process: an exclusive flock() on a file named after the lock.
//
// JUCE 7's InterProcessLock cannot serve here: on Linux it locks with fcntl(),
// whose locks belong to the process, so a second locker in the same process
// always succeeds, and it reports success when its file cannot be opened.
// flock() locks belong to an open file, so two opens exclude each other even
// within one process, and a file that cannot be opened is a failure.
//
// The lock is re-entrant for the thread that holds it (enter and exit in
// pairs). Another thread using the same object waits like any other locker.
// The lock goes with the file descriptor, so a process that dies releases it.
class NamedLock
{
public:
    // Lock files live in "Locks" under the user data root.
    explicit NamedLock (const juce::String& name);

    // Lock files live in the given folder (created when needed).
    NamedLock (const juce::String& name, const juce::File& folder);

    // Releases the lock when this object still holds it.
    ~NamedLock();

    // timeoutMs: 0 tries once, a negative value waits without limit. False when
    // the time ran out or the lock file cannot be opened.
    bool enter (int timeoutMs = -1);

    // Like enter(); on false, `error` tells why: 0 when the time ran out while
    // another holder kept the lock, otherwise the errno of the lock file or
    // its folder that could not be made or opened (ENOTDIR when a file stands
    // where the folder should be).
    bool enter (int timeoutMs, int& error);

    // Undoes one successful enter of the calling thread.
    void exit();

    // Whether this object holds the lock for the calling thread.
    bool isHeldByCurrentThread() const;

    const juce::String& getName() const noexcept { return name; }
    juce::File getLockFile() const;

    // Holds the lock for a scope when it could be taken within the timeout.
    class ScopedTry
    {
    public:
        ScopedTry (NamedLock& lockToTry, int timeoutMs) : lock (lockToTry), locked (lockToTry.enter (timeoutMs)) {}
        ~ScopedTry()
        {
            if (locked)
                lock.exit();
        }

        bool isLocked() const noexcept { return locked; }

    private:
        NamedLock& lock;
        const bool locked;

        JUCE_DECLARE_NON_COPYABLE (ScopedTry)
    };

private:
    // The locked descriptor, or minus the errno (EWOULDBLOCK: the time ran out).
    int openAndLock (int timeoutMs) const;

    const juce::String name;
    const juce::File folder;

    mutable std::mutex stateLock;
    int descriptor = -1;                  // guarded by stateLock; open while held
    int depth = 0;                        // guarded by stateLock
    std::thread::id owner;                // guarded by stateLock

    JUCE_DECLARE_NON_COPYABLE (NamedLock)
};
} // namespace orvel::platform
