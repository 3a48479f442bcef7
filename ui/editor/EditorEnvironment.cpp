/*
 * Supplies the working versions of the functions through which the editor reaches the clock, the
 * display, dialogs and the message thread. makeDefault fills a table of replaceable callables, and
 * editorEnvironment keeps one such table for the process, so replacing a member there affects all
 * its users. The update-notice claim is a plain function placed in the same table; it checks
 * cheaply in memory first and repeats the check on reloaded settings under a second lock.
 */
#include "ui/editor/EditorEnvironment.h"

#include "services/UpdateService.h"
#include "ui/foundation/Translation.h"

namespace orvel::ui
{
// The lambdas capture nothing, so each returned table stands alone, except that the minimised
// answer inside isShowing is static and shared by them all.
EditorEnvironment EditorEnvironment::makeDefault()
{
    EditorEnvironment environment;
    environment.nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    environment.isShowing = [] (const juce::Component& component)
    {
        // As juce::Component::isShowing, but the framework asks the window
        // system whether the window is minimised on every call (a round trip
        // to the display server), and the timers ask many times a tick: the
        // answer is kept for a quarter of a second.
        const auto* top = &component;
        // One hidden ancestor is enough to answer false; otherwise the walk ends with top at the
        // root, the component that owns the window.
        for (;;)
        {
            if (! top->isVisible())
                return false;
            if (top->getParentComponent() == nullptr)
                break;
            top = top->getParentComponent();
        }
        auto* peer = top->getPeer();
        if (peer == nullptr)
            return false;

        // A single slot for all windows, unsynchronised, so for one thread only. The stored peer
        // is compared and never dereferenced, as its window may be gone.
        static const juce::ComponentPeer* askedPeer = nullptr;
        static double askedAtMs = 0.0;
        static bool minimised = false;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Asked at 1000 ms, the answer serves until 1250 and is renewed after that, so minimising
        // may be noticed a quarter of a second late. Another window or a clock that ran backwards
        // also forces a new question.
        if (peer != askedPeer || now - askedAtMs > 250.0 || now < askedAtMs)
        {
            askedPeer = peer;
            askedAtMs = now;
            minimised = peer->isMinimised();
        }
        return ! minimised;
    };
    environment.usableDisplayArea = [] (const juce::Component& component) -> std::optional<juce::Rectangle<int>>
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForRect (component.getScreenBounds());
        if (display == nullptr)
            display = displays.getPrimaryDisplay();
        if (display == nullptr)
            return std::nullopt;
        return display->userArea;
    };
    environment.claimUpdateNotice = claimUpdateNoticeUnderLocks;
    environment.focus = [] (juce::Component& component) { component.grabKeyboardFocus(); };
    environment.confirm = [] (juce::Component& owner, const juce::String& title, const juce::String& message,
                              const juce::String& okText, const juce::String& cancelText, std::function<void (bool)> answer)
    {
        // The box returns at once, so the callback holds its own copy of answer; a result of 0
        // means cancelled.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, orvel::ui::translate (title), message,
                                            orvel::ui::translate (okText), orvel::ui::translate (cancelText), &owner,
                                            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    };
    environment.notify = [] (juce::Component& owner, bool warning, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon,
                                                orvel::ui::translate (title), orvel::ui::translate (message), {}, &owner);
    };
    environment.postToMessageThread = [] (std::function<void()> function) { juce::MessageManager::callAsync (std::move (function)); };
    environment.chooseFile = [] (const juce::String& title, const juce::File& initial, const juce::String& pattern, bool folder,
                                 bool save, std::function<void (const juce::File&)> chosen)
    {
        auto chooser = std::make_unique<juce::FileChooser> (title, initial, pattern, true);
        const auto flags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                           | (folder ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles);
        // The chooser is handed to the caller because destroying it here would end the dialog
        // before a choice is made.
        chooser->launchAsync (flags, [chosen] (const juce::FileChooser& c) { chosen (c.getResult()); });
        return chooser;
    };
    return environment;
}

EditorEnvironment& editorEnvironment()
{
    static EditorEnvironment environment = EditorEnvironment::makeDefault();
    return environment;
}

bool claimUpdateNoticeUnderLocks (orvel::services::distribution::UpdateService& service)
{
    // The same order as the service: its state lock first, then the update lock.
    const juce::ScopedLock scope (service.jobLock);
    const bool idle = ! service.checking && ! service.downloading && ! service.verifyingSavedInstaller
                      && ! service.openingInstaller;
    // Returns early on what is already in memory, without touching the update lock or the
    // settings.
    if (! service.availableUpdate.has_value() || ! idle || ! service.isReminderDue())
        return false;

    // A timeout of 0 means no waiting: if the lock is held elsewhere, this call gives up and a
    // later one can try again.
    if (! service.updateLock.enter (0))
        return false;

    bool show = false;
    // The reload may bring in a version or reminder recorded elsewhere since the first check,
    // hence the repeated conditions. If the stored noticeVersion already equals the available
    // version, show stays false.
    service.loadSettings();
    if (service.availableUpdate.has_value() && service.isReminderDue()
        && service.noticeVersion != service.availableUpdate->version)
    {
        service.noticeVersion = service.availableUpdate->version;
        service.saveSettings();
        show = true;
    }
    // Released by hand, so no return may be added between enter and here. The new version is saved
    // before this point, so the next holder reads it.
    service.updateLock.exit();
    return show;
}
} // namespace orvel::ui
