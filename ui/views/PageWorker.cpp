/*
 * Runs posted jobs one at a time on a thread started by the first post. post() queues under the
 * mutex and signals wake; run() takes the front job, marks the worker busy and executes it with
 * the mutex released, so more jobs can be posted meanwhile. Both wait functions sleep on idle,
 * which run() signals when a job reaches the hold, when the queue drains and when the loop ends.
 */
#include "ui/views/PageWorker.h"

#include <chrono>
#include <system_error>

namespace orvel::ui
{
PageWorker::~PageWorker()
{
    {
        // Set under the mutex, so run() cannot test the flag, miss the notification and then sleep
        // for good.
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        jobs.clear();
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void PageWorker::post (std::function<void()> job)
{
    std::unique_lock<std::mutex> guard (lock);
    if (stopping)
        return;
    if (! thread.joinable())
    {
        try
        {
            thread = std::thread ([this] { run(); });
        }
        catch (const std::system_error&)
        {
            // No thread: the work still gets done, on this thread.
            guard.unlock();
            // The mutex is released by now, so a job that posts again does not deadlock.
            job();
            return;
        }
    }
    jobs.push_back (std::move (job));
    guard.unlock();
    wake.notify_one();
}

bool PageWorker::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return jobs.empty() && ! busy; });
}

void PageWorker::setHeld (bool shouldHold)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        held = shouldHold;
    }
    wake.notify_all();
}

bool PageWorker::waitUntilHolding (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return holding; });
}

void PageWorker::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
        if (stopping)
            break;
        auto job = std::move (jobs.front());
        jobs.pop_front();
        busy = true;
        if (held && ! stopping)
        {
            holding = true;
            idle.notify_all();
            // Waiting releases the mutex, which lets setHeld() and the destructor change the
            // flags.
            wake.wait (guard, [this] { return stopping || ! held; });
            holding = false;
        }
        guard.unlock();
        job();
        job = nullptr; // what the job holds goes before the page may think it idle
        guard.lock();
        busy = false;
        if (jobs.empty())
            idle.notify_all();
    }
    busy = false;
    idle.notify_all();
}
} // namespace orvel::ui
