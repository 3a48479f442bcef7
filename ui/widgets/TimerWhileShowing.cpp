#include "ui/widgets/TimerWhileShowing.h"

#include "ui/editor/EditorEnvironment.h"

namespace orvel::ui
{
TimerWhileShowing::TimerWhileShowing (juce::Component& watched, juce::Timer& t)
    : juce::ComponentMovementWatcher (&watched), owner (watched), timer (t)
{
    update();
}

void TimerWhileShowing::update()
{
    if (! editorEnvironment().isShowing (owner))
    {
        if (timer.isTimerRunning())
        {
            pausedIntervalMs = timer.getTimerInterval();
            timer.stopTimer();
        }
    }
    else if (pausedIntervalMs > 0)
    {
        if (! timer.isTimerRunning())
            timer.startTimer (pausedIntervalMs);
        pausedIntervalMs = 0;
    }
}

void TimerWhileShowing::stop()
{
    timer.stopTimer();
    pausedIntervalMs = 0;
}
} // namespace orvel::ui
