#include "processor/BackgroundJobs.h"

#include <system_error>

bool BackgroundJobs::launch (std::function<void()> work)
{
    const std::lock_guard<std::mutex> guard (mutex);
    try
    {
        threads.emplace_back (std::move (work));
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

void BackgroundJobs::waitForAll()
{
    std::vector<std::thread> running;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        running.swap (threads);
    }
    for (auto& thread : running)
        if (thread.joinable())
            thread.join();
}
