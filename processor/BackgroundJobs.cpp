/*
 * Runs each job on a thread of its own and joins finished threads whenever another job starts or
 * ends. Entries are marked and taken out of the shared list under the mutex, but joined after it
 * is released.
 */
#include "processor/BackgroundJobs.h"

#include <system_error>

namespace
{
void joinAll (std::vector<std::thread>& threads)
{
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}
} // namespace

BackgroundJobs::~BackgroundJobs()
{
    stopping = true;
    waitForAll();
}

bool BackgroundJobs::launch (std::function<void()> work)
{
    std::vector<std::thread> done;
    bool started = true;
    {
        // Held until job.thread is assigned: a job that ends at once waits in finish() and cannot
        // have its entry taken out half built.
        const std::lock_guard<std::mutex> guard (mutex);
        // Serials start at 1, so 0 spares no job.
        done = takeFinished (0);
        auto& job = jobs.emplace_back();
        job.serial = ++lastSerial;
        try
        {
            // The job's own state (its captures) goes before it counts as finished.
            job.thread = std::thread ([this, serial = job.serial, work = std::move (work)]() mutable
            {
                work();
                work = nullptr;
                finish (serial);
            });
        }
        catch (const std::system_error&)
        {
            jobs.pop_back();
            started = false;
        }
    }
    joinAll (done);
    return started;
}

void BackgroundJobs::finish (std::uint64_t serial)
{
    std::vector<std::thread> done;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (auto& job : jobs)
            if (job.serial == serial)
                job.finished = true;
        done = takeFinished (serial);
    }
    // Those threads have ended their work and only return: joining them is quick.
    joinAll (done);
}

std::vector<std::thread> BackgroundJobs::takeFinished (std::uint64_t except)
{
    std::vector<std::thread> done;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        if (it->finished && it->serial != except)
        {
            // The thread is moved out before the erase, because destroying a joinable std::thread
            // terminates the program.
            done.push_back (std::move (it->thread));
            it = jobs.erase (it);
        }
        else
        {
            ++it;
        }
    }
    return done;
}

std::size_t BackgroundJobs::heldThreadCount()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return jobs.size();
}

void BackgroundJobs::waitForAll()
{
    std::list<Job> running;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // Jobs still running need the mutex in finish(), so joining them under it would deadlock.
        // After the swap they find no entry of their own and simply end.
        running.swap (jobs);
    }
    for (auto& job : running)
        if (job.thread.joinable())
            job.thread.join();
}
