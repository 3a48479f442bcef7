#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel::platform
{
// Keeps clicks and keys for our windows from waiting unseen.
//
// On X11 the framework's repaint path, while it waits for the server to finish
// a paint, reads everything the connection holds into the client's own queue.
// A click or key read that way is in memory, not on the socket, so the event
// loop (which only wakes on socket data) leaves it there until some unrelated
// event arrives: on a busy or slow machine a click made while the editor paints
// is taken seconds later, or, when nothing else comes, never.
//
// Each display refresh of the owner's window this looks at that queue; when
// input waits there it asks the server to send one empty message back, so the
// loop wakes and handles everything in order. It costs one queue check per
// refresh and sends nothing while the queue is empty.
class WindowEventPump final
{
public:
    explicit WindowEventPump (juce::Component& owner);
    ~WindowEventPump();

    // Wake-ups asked for so far.
    int getWakeCount() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (WindowEventPump)
};

// Events read from the display connection and not yet handled; 0 without a display.
int countEventsWaitingInWindowQueue();
} // namespace orvel::platform
