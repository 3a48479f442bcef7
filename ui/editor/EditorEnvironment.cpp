#include "ui/editor/EditorEnvironment.h"

#include "services/UpdateService.h"

namespace orvel::ui
{
EditorEnvironment EditorEnvironment::makeDefault()
{
    EditorEnvironment environment;
    environment.nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    environment.isShowing = [] (const juce::Component& component) { return component.isShowing(); };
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
    if (! service.availableUpdate.has_value() || ! idle || ! service.isReminderDue())
        return false;

    if (! service.updateLock.enter (0))
        return false;

    bool show = false;
    service.loadSettings();
    if (service.availableUpdate.has_value() && service.isReminderDue()
        && service.noticeVersion != service.availableUpdate->version)
    {
        service.noticeVersion = service.availableUpdate->version;
        service.saveSettings();
        show = true;
    }
    service.updateLock.exit();
    return show;
}
} // namespace orvel::ui
