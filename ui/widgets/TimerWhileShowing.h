#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::ui
{
// Keeps a component's timer stopped while the component is not showing (it or
// an ancestor hidden, or on no window) and restarts it at its last interval
// when it shows again; a timer its owner stopped stays stopped. A stopped
// timer costs nothing, while one whose callback only returns early still wakes
// the process at its rate. Message thread only.
class TimerWhileShowing final : private juce::ComponentMovementWatcher
{
public:
    TimerWhileShowing (juce::Component& watched, juce::Timer& timer);

    // Applies the rule now (also after the owner started its timer while hidden).
    void update();

    // Stops the timer for its owner: it stays stopped when the component shows again.
    void stop();

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    // Every visibility change of the component or an ancestor: the watcher's
    // own filter asks the window system, which the editor's showing test
    // (replaceable in tests) does not.
    void componentVisibilityChanged (juce::Component&) override { update(); }
    void componentVisibilityChanged() override {}

    juce::Component& owner;
    juce::Timer& timer;
    int pausedIntervalMs = 0; // of the timer this stopped; 0 when it stopped none
};
} // namespace orvel::ui
