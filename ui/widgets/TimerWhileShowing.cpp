/*
 * Pauses a timer by remembering its interval and stopping it, then restarts it from that interval
 * once the component shows.
 */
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
        // A timer the owner has started meanwhile keeps its own interval.
        if (! timer.isTimerRunning())
            timer.startTimer (pausedIntervalMs);
        pausedIntervalMs = 0;
    }
}

bool TimerWhileShowing::followEditorRest (bool editorResting, int liveIntervalMs)
{
    const bool waking = restingWithEditor && ! editorResting;
    restingWithEditor = editorResting;
    if (editorResting)
    {
        timer.stopTimer();
        // With no interval remembered, update() has nothing to restart if the component shows
        // while the editor rests.
        pausedIntervalMs = 0;
    }
    else if (waking)
    {
        timer.startTimer (liveIntervalMs);
        update(); // paused until shown, if hidden
    }
    return waking;
}
} // namespace orvel::ui
