#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

// Work that must not run on the message thread (package export and install,
// folder walks) runs here, one thread per job. The owner outlives every
// editor; its destruction raises the stop flag and waits for the jobs still
// running, so none of them runs on into a program that is being torn down.
// A job reports back by posting to the message thread with a safe reference
// of its own.
class BackgroundJobs
{
public:
    BackgroundJobs() = default;
    ~BackgroundJobs();

    // False when the thread cannot be started; the work is then not run.
    bool launch (std::function<void()> work);

    // Joins every job started so far (message thread, or the owner's destructor).
    void waitForAll();

    // Raised when the owner goes. A long job checks it between steps and ends
    // early; it lives as long as any job does.
    const std::atomic<bool>& stopFlag() const noexcept { return stopping; }

    // Threads still held: the running jobs, and at most the last one to end
    // (a thread cannot join itself; the next job to end or start joins it).
    std::size_t heldThreadCount();

private:
    struct Job
    {
        std::uint64_t serial = 0;
        bool finished = false;
        std::thread thread;
    };

    // Under the mutex: takes out the threads of finished jobs except one.
    std::vector<std::thread> takeFinished (std::uint64_t except);
    void finish (std::uint64_t serial);

    std::mutex mutex;
    std::list<Job> jobs;            // guarded by mutex
    std::uint64_t lastSerial = 0;   // guarded by mutex
    std::atomic<bool> stopping { false };

    BackgroundJobs (const BackgroundJobs&) = delete;
    BackgroundJobs& operator= (const BackgroundJobs&) = delete;
};
