// The framework's X11 declarations (its display connection and loaded Xlib
// entry points) are only visible with this set before its header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowEventPump.h"

namespace orvel::platform
{
namespace
{
::Display* frameworkDisplay()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        return windowSystem->getDisplay();
    return nullptr;
}

int queuedEvents (::Display* display)
{
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}
} // namespace

struct WindowEventPump::Impl final : private juce::ComponentMovementWatcher,
                                     private juce::ComponentPeer::VBlankListener
{
    explicit Impl (juce::Component& c) : juce::ComponentMovementWatcher (&c), owner (c) { attach(); }

    ~Impl() override { detach(); }

    void attach()
    {
        // By id too: a window closed without notice (removed from the desktop)
        // and a new one can share an address.
        auto* peer = owner.getPeer();
        const auto id = peer != nullptr ? peer->getUniqueID() : 0;
        if (peer == attached && id == attachedId)
            return;
        detach();
        attached = peer;
        attachedId = id;
        if (attached != nullptr)
            attached->addVBlankListener (this);
    }

    void detach()
    {
        // The peer may already be gone (its window closed before we heard).
        if (attached != nullptr && juce::ComponentPeer::isValidPeer (attached))
            attached->removeVBlankListener (this);
        attached = nullptr;
        attachedId = 0;
    }

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { attach(); }
    void componentVisibilityChanged() override { attach(); }

    void onVBlank() override
    {
        auto* display = frameworkDisplay();
        if (display == nullptr || attached == nullptr)
            return;

        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        if (queuedEvents (display) == 0)
            return;

        // Sent to a window of ours with no event mask, the message comes back
        // to this connection alone; the framework ignores its unknown type.
        if (wakeAtom == None)
            wakeAtom = x->xInternAtom (display, "ORVEL_EVENT_WAKE", False);

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = (::Window) attached->getNativeHandle();
        wake.xclient.message_type = wakeAtom;
        wake.xclient.format = 32;
        if (x->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake) != 0)
        {
            x->xFlush (display);
            ++wakes;
        }
    }

    juce::Component& owner;
    juce::ComponentPeer* attached = nullptr;
    juce::uint32 attachedId = 0;
    Atom wakeAtom = None;
    int wakes = 0;
};

WindowEventPump::WindowEventPump (juce::Component& owner) : impl (std::make_unique<Impl> (owner)) {}

WindowEventPump::~WindowEventPump() = default;

int WindowEventPump::getWakeCount() const noexcept { return impl->wakes; }

int countEventsWaitingInWindowQueue()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return 0;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return queuedEvents (display);
}
} // namespace orvel::platform
