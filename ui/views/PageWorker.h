#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvel::ui
{
// One thread that runs a page's slow work (folder scans, decoding, file
// writes) in the order it was posted, so the editor's thread stays free. The
// page owns it: destroying it drops the jobs not yet started, waits for the
// running one and joins the thread, so no job outlives the page. A job reports
// back by posting to the message thread with a safe pointer of its own.
class PageWorker
{
public:
    PageWorker() = default;
    ~PageWorker();

    // Any thread. The thread starts with the first job; when it cannot start,
    // the job runs at once on the caller's thread.
    void post (std::function<void()> job);

    // Waits until nothing is queued or running; false when the time ran out.
    bool waitUntilIdle (int timeoutMs);

    // Tests: while held, the next job is taken (it counts as running) but
    // waits before doing anything, as a slow one would. Destroying the
    // worker lets it go on, and waits for it as for any running job.
    void setHeld (bool shouldHold);
    // Waits until a job waits at the hold; false when the time ran out.
    bool waitUntilHolding (int timeoutMs);

private:
    void run();

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs; // guarded by lock
    bool busy = false;                      // guarded by lock
    bool stopping = false;                  // guarded by lock
    bool held = false;                      // guarded by lock
    bool holding = false;                   // guarded by lock
    std::thread thread;

    PageWorker (const PageWorker&) = delete;
    PageWorker& operator= (const PageWorker&) = delete;
};
} // namespace orvel::ui
