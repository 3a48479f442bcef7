#pragma once

// A FIFO where a user file belongs: a plain open() for reading waits for a
// writer that never comes. The helper runs a call on its own thread and, when
// the call has not returned in time, opens the FIFO for writing to release it,
// so a regression fails the test instead of hanging the test program.

#include <juce_core/juce_core.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvel::test
{
inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

inline bool returnsWithoutWaitingOnFifo (const juce::File& fifo, const std::function<void()>& call)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker ([&] {
        call();
        done.set_value();
    });

    const bool returned = finished.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // Writers keep coming until the call returns: each one lets a blocked open()
    // through, and its close ends the read that follows.
    while (finished.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    worker.join();
    return returned;
}
} // namespace orvel::test
