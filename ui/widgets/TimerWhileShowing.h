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

    // For a view that rests with the editor around it: while the editor rests
    // the timer is stopped (again on every call, as being shown meanwhile may
    // have started it) and stays stopped when the component shows again; when
    // the editor wakes it runs at liveIntervalMs while shown. Returns true on
    // that wake, for the owner to reset what its own resting look kept.
    bool followEditorRest (bool editorResting, int liveIntervalMs);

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
    bool restingWithEditor = false;
};
} // namespace orvel::ui
