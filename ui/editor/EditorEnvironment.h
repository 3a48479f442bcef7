#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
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

    // Dialogs. Texts arrive in English; the defaults translate them. Each
    // answer comes later on the message thread (never inside the call).
    // An OK / Cancel question with the warning icon: answer (true) for OK.
    std::function<void (juce::Component& owner, const juce::String& title, const juce::String& message,
                        const juce::String& okText, const juce::String& cancelText, std::function<void (bool)> answer)>
        confirm;
    // A message box with the framework's default button.
    std::function<void (juce::Component& owner, bool warning, const juce::String& title, const juce::String& message)> notify;
    // A native chooser starting at `initial` for one file (pattern such as
    // "*.wav"; an existing one unless save) or, with folder true, one folder;
    // chosen (File()) on cancel. The returned chooser, when there is one, must
    // live until the answer. A save chooser asks nothing about overwriting.
    std::function<std::unique_ptr<juce::FileChooser> (const juce::String& title, const juce::File& initial,
                                                      const juce::String& pattern, bool folder, bool save,
                                                      std::function<void (const juce::File&)> chosen)>
        chooseFile;
    // Gives the component keyboard focus (only a component on screen can take it).
    std::function<void (juce::Component&)> focus;
    // Runs the function later on the message thread (a worker's result).
    std::function<void (std::function<void()>)> postToMessageThread;

    static EditorEnvironment makeDefault();
};

// The environment every editor of the process uses (message thread).
EditorEnvironment& editorEnvironment();

// The real update-notice claim: an available update, an idle service and a
// due reminder; the update lock taken without waiting; the settings reloaded
// and the notified version written when it differs from the available one.
bool claimUpdateNoticeUnderLocks (orvel::services::distribution::UpdateService& service);
} // namespace orvel::ui
