#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace orvel::services::distribution
{
class UpdateService;
}

namespace orvel::ui
{
// What the editor asks of the world outside it: the clock, whether it is on
// screen, the usable area of the monitor under it and the claim of an update
// notice. The defaults are the real ones; tests replace them to drive the
// editor without a display or a release server.
struct EditorEnvironment
{
    // Milliseconds of the high-resolution counter.
    std::function<double()> nowMs;
    // Whether the component is showing on screen.
    std::function<bool (const juce::Component&)> isShowing;
    // The usable area (without task bars) of the display that holds most of
    // the component, else of the primary display; none without a display.
    std::function<std::optional<juce::Rectangle<int>> (const juce::Component&)> usableDisplayArea;
    // Under the service's locks: decides whether this quiet moment shows the
    // update notice and, when it does, records the version as notified.
    std::function<bool (orvel::services::distribution::UpdateService&)> claimUpdateNotice;

    static EditorEnvironment makeDefault();
};

// The environment every editor of the process uses (message thread).
EditorEnvironment& editorEnvironment();

// The real update-notice claim: an available update, an idle service and a
// due reminder; the update lock taken without waiting; the settings reloaded
// and the notified version written when it differs from the available one.
bool claimUpdateNoticeUnderLocks (orvel::services::distribution::UpdateService& service);
} // namespace orvel::ui
