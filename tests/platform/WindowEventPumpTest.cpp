// Test framework first: the X11 headers define names (None, Bool) it uses.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowEventPump.h"
#include "tests/support/MessagePump.h"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>

namespace
{
// Xvfb runs without a window manager, so some of the window-type atoms the
// framework sets do not exist; the standalone program's framework ignores such
// errors, this test program does the same rather than let Xlib end it.
struct IgnoreXErrors
{
    IgnoreXErrors() { previous = juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; }); }
    ~IgnoreXErrors() { juce::X11Symbols::getInstance()->xSetErrorHandler (previous); }
    XErrorHandler previous = nullptr;
};

// The framework loads Xlib at run time and unloads it as it shuts down; what
// Xlib keeps for the life of the process (its quark tables) is then pointed to
// by no mapped library, and the leak checker of a sanitizer build reports it.
// Kept loaded, it stays reachable.
void keepXlibLoaded()
{
    [[maybe_unused]] static void* const xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE);
}

struct ClickTarget final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
    }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0, paints = 0;
};

// A press and release for the window, left in the client's queue the way the
// framework's repaint wait leaves them: sent to ourselves, then read by a
// round trip, so the socket holds nothing more that would wake the loop.
void queuePressAndRelease (juce::Component& target)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    const auto window = (::Window) target.getPeer()->getNativeHandle();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.window = window;
        e.xbutton.root = x->xRootWindow (display, x->xDefaultScreen (display));
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        e.xbutton.x = e.xbutton.y = 20;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        x->xSendEvent (display, window, False, NoEventMask, &e);
    }
    x->xSync (display, False);
}

// A window of its own under a real X display; the cases skip without one.
class WindowEventPump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        keepXlibLoaded();
        juce::XWindowSystem::getInstance();
        ignoreXErrors.emplace();
        target.setBounds (100, 100, 200, 120);
    }

    void show()
    {
        target.addToDesktop (0);
        target.setVisible (true);
        ASSERT_NE (target.getPeer(), nullptr);
        ASSERT_TRUE (orvel::test::pumpMessagesUntil ([&] { return target.isShowing() && target.paints > 0; }, 5000));
    }

    std::optional<IgnoreXErrors> ignoreXErrors;
    ClickTarget target;
};

TEST_F (WindowEventPump, InputLeftInTheClientQueueIsHandled)
{
    show();
    queuePressAndRelease (target);
    ASSERT_GT (orvel::platform::countEventsWaitingInWindowQueue(), 0);

    // Without the pump the events wait for whatever comes next; when something
    // came meanwhile, this run cannot show the difference.
    orvel::test::pumpMessagesUntil ([&] { return target.presses > 0; }, 300);
    if (target.presses != 0)
        GTEST_SKIP() << "other window traffic woke the event loop first";

    const orvel::platform::WindowEventPump pump (target);
    EXPECT_TRUE (orvel::test::pumpMessagesUntil ([&] { return target.presses > 0; }, 5000));
    EXPECT_EQ (target.presses, 1);
    EXPECT_GE (pump.getWakeCount(), 1);
    EXPECT_EQ (orvel::platform::countEventsWaitingInWindowQueue(), 0);
}

TEST_F (WindowEventPump, FollowsItsComponentOntoANewWindowAndOffIt)
{
    const orvel::platform::WindowEventPump pump (target); // before the component has a window
    for (int round = 0; round < 2; ++round)
    {
        show();
        const auto pressesBefore = target.presses;
        queuePressAndRelease (target);
        EXPECT_TRUE (orvel::test::pumpMessagesUntil ([&] { return target.presses > pressesBefore; }, 5000))
            << "round " << round << ", " << orvel::platform::countEventsWaitingInWindowQueue() << " events waiting";
        target.removeFromDesktop(); // the pump lets go of the closed window
    }
}
} // namespace
