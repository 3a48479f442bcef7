// A view's timer runs only while the view shows: a hidden page's panels cost
// no wake-ups, and they tick again at their own rate when the page comes back.
#include "EditorTestSupport.h"

#include "processor/OrvelKeyboardLatch.h"
#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/TimerWhileShowing.h"

#include <gtest/gtest.h>

namespace
{
struct TickingView : juce::Component, juce::Timer
{
    TickingView()
    {
        startTimer (50);
        gate.update();
    }
    void timerCallback() override {}
    orvel::ui::TimerWhileShowing gate { *this, *this };
};
} // namespace

TEST (TimerWhileShowing, StopsWhileAnAncestorIsHiddenAndRestartsAtItsRate)
{
    orvel::test::ScopedEditorEnvironment environment;
    juce::Component page;
    page.setVisible (true);
    TickingView view;
    page.addAndMakeVisible (view);
    ASSERT_TRUE (view.isTimerRunning());

    // The page hidden (the editor tells by its showing test).
    environment.showing = false;
    page.setVisible (false);
    EXPECT_FALSE (view.isTimerRunning());

    environment.showing = true;
    page.setVisible (true);
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 50);

    // A timer its owner stopped stays stopped when the page comes back.
    view.stopTimer();
    environment.showing = false;
    page.setVisible (false);
    environment.showing = true;
    page.setVisible (true);
    EXPECT_FALSE (view.isTimerRunning());
}

// The on-screen keyboard's own timer (the framework's, a private base) stops
// with its page like any view's and comes back at the framework's rate.
TEST (TimerWhileShowing, TheOnScreenKeyboardLooksForKeysOnlyWhileShowing)
{
    orvel::test::ScopedEditorEnvironment environment;
    juce::MidiKeyboardState keys;
    OrvelKeyboardLatch latch (keys);
    juce::Component page;
    page.setVisible (true);
    OrvelLatchKeyboard keyboard (keys, juce::MidiKeyboardComponent::horizontalKeyboard, latch);
    page.addAndMakeVisible (keyboard);
    keyboard.setBounds (0, 0, 400, 60);
    auto& timer = *(juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (&keyboard);
    ASSERT_TRUE (timer.isTimerRunning());
    const auto liveInterval = timer.getTimerInterval();

    environment.showing = false;
    page.setVisible (false);
    EXPECT_FALSE (timer.isTimerRunning());

    environment.showing = true;
    page.setVisible (true);
    ASSERT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), liveInterval);
}
