#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Work that must not run on the message thread (package export and install)
// runs here, one thread per job. The owner outlives every editor; its
// destruction waits for the jobs still running, so none of them runs on into
// a program that is being torn down. A job reports back by posting to the
// message thread with a safe reference of its own.
class BackgroundJobs
{
public:
    BackgroundJobs() = default;
    ~BackgroundJobs() { waitForAll(); }

    // False when the thread cannot be started; the work is then not run.
    bool launch (std::function<void()> work);

    // Joins every job started so far (message thread, or the owner's destructor).
    void waitForAll();

private:
    std::mutex mutex;
    std::vector<std::thread> threads; // guarded by mutex

    BackgroundJobs (const BackgroundJobs&) = delete;
    BackgroundJobs& operator= (const BackgroundJobs&) = delete;
};
