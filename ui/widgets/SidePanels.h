#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class OrvelAudioProcessor;

namespace orvel::services::distribution
{
class UpdateService;
struct UpdateInfo;
} // namespace orvel::services::distribution

// The editor's side panels. Each is shown over the pages by its opener; what
// they hold beyond the operations the editor calls is filled by their own work.

// Paints the panel card every side panel stands on.
class OrvelSidePanel : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

// DSP / VOICES: live statistics, polyphony, quality, locks and panic.
class OrvelPerformanceOptionsPanel : public OrvelSidePanel
{
public:
    explicit OrvelPerformanceOptionsPanel (OrvelAudioProcessor& processor);

    // Rewrites the statistics line from the processor's counters.
    void refreshStats();
    juce::String getStatsText() const { return statsLine.getText(); }

    void resized() override;

private:
    OrvelAudioProcessor& processor;
    juce::Label statsLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelPerformanceOptionsPanel)
};

// Help and diagnostics.
class OrvelDiagnosticsPanel : public OrvelSidePanel
{
public:
    explicit OrvelDiagnosticsPanel (OrvelAudioProcessor& processor);
    void refresh();

private:
    OrvelAudioProcessor& processor;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDiagnosticsPanel)
};

// The hardware MIDI XY mapping.
class OrvelMidiXYPanel : public OrvelSidePanel
{
public:
    explicit OrvelMidiXYPanel (OrvelAudioProcessor& processor);
    void refreshControls();

private:
    OrvelAudioProcessor& processor;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelMidiXYPanel)
};

// Versions, release notes and the verified installer download.
class OrvelUpdatesPanel : public OrvelSidePanel
{
public:
    explicit OrvelUpdatesPanel (orvel::services::distribution::UpdateService& service);
    void refresh();

private:
    orvel::services::distribution::UpdateService& service;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelUpdatesPanel)
};

// The one-time notice that a new version is available.
class OrvelUpdateNotice : public OrvelSidePanel
{
public:
    OrvelUpdateNotice (orvel::services::distribution::UpdateService& service, std::function<void()> onViewUpdate);

    juce::Label titleLabel, messageLabel;
    std::function<void()> onViewUpdate;

    void resized() override;

private:
    orvel::services::distribution::UpdateService& service;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelUpdateNotice)
};

namespace orvel::ui
{
// A copy of the update service's state, taken under its lock.
struct UpdateStatus
{
    juce::String installedVersion;
    std::optional<juce::String> availableVersion; // release information, version first
    bool checking = false;
    bool downloading = false;
    bool verifyingSavedInstaller = false;
    bool openingInstaller = false;
    bool automaticChecks = true;
    bool hasSavedInstaller = false;
    bool reminderDue = false;
};

UpdateStatus readUpdateStatus (orvel::services::distribution::UpdateService& service);
} // namespace orvel::ui
