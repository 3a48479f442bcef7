// A view's timer runs only while the view shows: a hidden page's panels cost
// no wake-ups, and they tick again at their own rate when the page comes back.
#include "EditorTestSupport.h"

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
