#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The framework's own message pump step (not in its public headers); the test
// main thread is the message thread.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::test
{
// Runs the message loop until done() holds or the time is up.
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
} // namespace orvel::test
