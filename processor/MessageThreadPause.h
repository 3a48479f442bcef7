#pragma once

#include <memory>

namespace orvel
{
// Holds the message thread still for as long as it lives, when made on another
// thread while a message thread runs. The framework's parameter state starts
// its flush timer before it has built its parameters, so an instance built on
// a host thread while the plug-in's own message thread runs (a Linux host that
// has not given the plug-in its run loop, as before any editor is opened)
// would have its half-built state read by that timer. A message thread that
// does not answer within the timeout is not waited for: the caller goes on as
// the framework alone would, and the late hold lets the thread go at once.
class MessageThreadPause
{
public:
    explicit MessageThreadPause (int timeoutMilliseconds);
    ~MessageThreadPause();

    MessageThreadPause (const MessageThreadPause&) = delete;
    MessageThreadPause& operator= (const MessageThreadPause&) = delete;

    bool isHolding() const noexcept { return hold != nullptr; }

private:
    struct Hold;
    std::shared_ptr<Hold> hold;
};
} // namespace orvel
