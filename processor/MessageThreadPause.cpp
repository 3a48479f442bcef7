/*
 * Parks the message thread inside a posted callback until the destructor signals it; one atomic
 * stage settles whether the hold was taken or given up.
 */
#include "processor/MessageThreadPause.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace orvel
{
struct MessageThreadPause::Hold
{
    // Only one exchange out of waiting can succeed, so the callback and the caller never both
    // believe they won.
    static constexpr int waiting = 0, holding = 1, abandoned = 2;
    std::atomic<int> stage { waiting };
    juce::WaitableEvent taken, released;
};

MessageThreadPause::MessageThreadPause (int timeoutMilliseconds)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
        return;

    // The callback shares ownership, because it may still run after a timed-out caller has
    // returned and dropped its own pointer.
    auto pending = std::make_shared<Hold>();
    const bool posted = juce::MessageManager::callAsync ([pending] {
        auto expected = Hold::waiting;
        if (! pending->stage.compare_exchange_strong (expected, Hold::holding))
            return; // the caller stopped waiting
        pending->taken.signal();
        pending->released.wait (-1);
    });
    if (! posted)
        return;

    if (! pending->taken.wait (timeoutMilliseconds))
    {
        auto expected = Hold::waiting;
        if (pending->stage.compare_exchange_strong (expected, Hold::abandoned))
            return;
        pending->taken.wait (-1); // taken just now: it signals straight away
    }
    hold = std::move (pending);
}

MessageThreadPause::~MessageThreadPause()
{
    if (hold != nullptr)
        hold->released.signal();
}
} // namespace orvel
