/*
 * Paints the side panel frame and lays out the labels of the performance panel and the update
 * notice. The processor's counters pass through refreshStats into a single line of text, which
 * changes only when that method is called. The update service's state passes through
 * readUpdateStatus, which copies it under the service's lock so that callers work on their own
 * copy.
 */
#include "ui/widgets/SidePanels.h"

#include "processor/OrvelAudioProcessor.h"
#include "services/UpdateService.h"
#include "ui/foundation/OrvelLookAndFeel.h"

void OrvelSidePanel::paint (juce::Graphics& g)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    // An outline is centred on its path, so the half-pixel inset keeps the 1 px line inside the
    // bounds instead of clipping its outer half.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (palette.getColourSlot (2));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (palette.getColourSlot (5));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
}

//==============================================================================
OrvelPerformanceOptionsPanel::OrvelPerformanceOptionsPanel (OrvelAudioProcessor& owner) : processor (owner)
{
    statsLine.setComponentID ("performance.stats");
    addAndMakeVisible (statsLine);
}

void OrvelPerformanceOptionsPanel::refreshStats()
{
    // Each counter is loaded separately, so one line can combine values from slightly different
    // moments.
    auto& stats = processor.performanceStats;
    statsLine.setText ("DSP " + juce::String (stats.smoothedLoadPercent.load(), 1) + "% | VOICES "
                           + juce::String (stats.activeVoices.load()) + "/" + juce::String (processor.getEffectivePolyphony())
                           + " | LATE " + juce::String (stats.overloadCount.load()),
                       juce::dontSendNotification);
}

void OrvelPerformanceOptionsPanel::resized()
{
    // A width of 300 leaves 252 between the 24 px margins; below 48 the width stops at 0 instead
    // of going negative.
    statsLine.setBounds (24, 16, juce::jmax (0, getWidth() - 48), 24);
}

OrvelDiagnosticsPanel::OrvelDiagnosticsPanel (OrvelAudioProcessor& owner) : processor (owner) {}
void OrvelDiagnosticsPanel::refresh() {}

OrvelMidiXYPanel::OrvelMidiXYPanel (OrvelAudioProcessor& owner) : processor (owner) {}
void OrvelMidiXYPanel::refreshControls() {}

OrvelUpdatesPanel::OrvelUpdatesPanel (orvel::services::distribution::UpdateService& updateService) : service (updateService) {}
void OrvelUpdatesPanel::refresh() {}

OrvelUpdateNotice::OrvelUpdateNotice (orvel::services::distribution::UpdateService& updateService, std::function<void()> viewUpdate)
    : onViewUpdate (std::move (viewUpdate)), service (updateService)
{
    titleLabel.setComponentID ("updates.notice.title");
    messageLabel.setComponentID ("updates.notice.message");
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);
}

void OrvelUpdateNotice::resized()
{
    const auto width = juce::jmax (0, getWidth() - 48);
    titleLabel.setBounds (24, 20, width, 28);
    messageLabel.setBounds (24, 56, width, 44);
}

namespace orvel::ui
{
UpdateStatus readUpdateStatus (orvel::services::distribution::UpdateService& service)
{
    UpdateStatus status;
    // Held until the return, so the flags and the version belong to one moment. The lock is
    // re-entrant, so a call made under it may take it again on this thread.
    const juce::ScopedLock scope (service.jobLock);
    status.installedVersion = service.configuration.currentVersion;
    if (service.availableUpdate.has_value())
        status.availableVersion = service.availableUpdate->version;
    status.checking = service.checking;
    status.downloading = service.downloading;
    status.verifyingSavedInstaller = service.verifyingSavedInstaller;
    status.openingInstaller = service.openingInstaller;
    status.automaticChecks = service.automaticChecks;
    // Tells only whether a path is set; the disk is not asked.
    status.hasSavedInstaller = service.savedInstaller != juce::File();
    status.reminderDue = service.isReminderDue();
    return status;
}
} // namespace orvel::ui
