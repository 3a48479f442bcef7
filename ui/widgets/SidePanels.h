#pragma once

#include "services/UpdateInfo.h"
#include "ui/widgets/TextField.h"
#include "ui/widgets/TimerWhileShowing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class OrvelAudioProcessor;

namespace orvel::services::distribution
{
class UpdateService;
} // namespace orvel::services::distribution

// The editor's side panels, shown over the pages by their openers. Each knows
// the processor (or the update service) only through the operations it calls.
// Message thread only.

//==============================================================================
// PERFORMANCE / OPTIONS: live statistics, polyphony, quality overrides, locks,
// RESET METERS, CLEAR FX and PANIC. Holds no setting of its own.
class OrvelPerformanceOptionsPanel : public juce::Component
{
public:
    explicit OrvelPerformanceOptionsPanel (OrvelAudioProcessor& processor);
    ~OrvelPerformanceOptionsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Rewrites the statistics line and every control from the processor.
    void refreshStats();

    juce::String getStatsText() const { return statistics.getText(); }

private:
    OrvelAudioProcessor& processor;
    juce::Label title, statistics, hint;
    std::array<juce::Label, 4> captions;
    std::array<juce::ComboBox, 4> boxes;
    std::array<juce::ToggleButton, 6> toggles;
    juce::TextButton closeButton, resetMetersButton, panicButton, clearFxButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelPerformanceOptionsPanel)
};

//==============================================================================
// HELP / DIAGNOSTICS: whether the local log is written, how many exception
// reports lie in the diagnostics folder, and a support ZIP saved where the
// user chooses. The archive is built on the diagnostics thread.
class OrvelDiagnosticsPanel : public juce::Component
{
public:
    explicit OrvelDiagnosticsPanel (OrvelAudioProcessor& processor);
    ~OrvelDiagnosticsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Rewrites every text for the current language and the folder's state.
    void refresh();

    // The export button's action: asks for a file, then requests the archive.
    void exportReport();

    // The chooser's answer (tests call it in place of the dialog): the target
    // is the chosen file with the extension "zip". When that changed the name
    // and a file of that name exists, confirmReplace decides first.
    void exportTo (const juce::File& chosen, const juce::String& language);

    // The text of "system.txt".
    juce::String buildReportText() const;

    // Asked before an existing file is replaced under a name the user did not
    // type; answers through the callback. The default asks in a dialog.
    std::function<void (const juce::File& target, const juce::String& language, std::function<void (bool)> answer)> confirmReplace;

    juce::String getStatusText() const { return status.getText(); }
    juce::String getResultText() const { return result.getText(); }
    juce::Button& getExportButton() noexcept { return exportButton; }

private:
    void startArchive (const juce::File& target, const juce::String& language);

    OrvelAudioProcessor& processor;
    juce::Label title, status, body, result;
    juce::TextButton openFolderButton, exportButton, closeButton;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDiagnosticsPanel)
};

//==============================================================================
// MIDI XY: maps a hardware controller onto the current XY scene, with learn
// per axis and a calibration through the pad's corners. Polls the processor
// at 8 Hz while showing; hiding it cancels a learn or calibration.
class OrvelMidiXYPanel : public juce::Component, private juce::Timer
{
public:
    explicit OrvelMidiXYPanel (OrvelAudioProcessor& processor);
    ~OrvelMidiXYPanel() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Writes every control from the processor's mapping, learn and calibration state.
    void refreshControls();
    // Writes the mapping from the controls (and MidiXY.xml).
    void applyControls();
    void resetRange();

    // The status line as it is painted.
    juce::String getStatusText() const;
    bool wasSaved() const noexcept { return saved; }

    struct AxisControls
    {
        juce::ComboBox source, controller, channel;
        juce::Slider minimum, maximum;
        juce::ToggleButton invert;
        juce::TextButton learn;
    };

private:
    void timerCallback() override;
    void cancelLearnAndCalibration();

    OrvelAudioProcessor& processor;
    std::array<AxisControls, 2> axes;
    juce::ToggleButton enabledToggle, autoDepthToggle;
    juce::TextButton closeButton, calibrateButton, applyButton, cancelButton, resetRangeButton, commonButton;
    bool updating = false;
    bool saved = true;

    // A digest of what the panel's own picture shows (the status line and,
    // while calibrating, the ranges seen): the poll repaints only when it
    // changed. Zero: nothing shown yet.
    std::uint64_t shownKey = 0;

    // Last: the timer stops while this is not on screen.
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelMidiXYPanel)
};

//==============================================================================
namespace orvel::ui
{
// A copy of the update service's state, taken under its jobLock.
struct UpdateStatus
{
    juce::String statusText;
    std::optional<orvel::services::distribution::UpdateInfo> availableUpdate;
    juce::File savedInstaller;
    bool checking = false;
    bool downloading = false;
    bool verifyingSavedInstaller = false;
    bool openingInstaller = false;
    bool automaticChecks = false;
    bool reminderDue = false;
    float downloadProgress = 0.0f;
};

UpdateStatus readUpdateStatus (orvel::services::distribution::UpdateService& service);

// Each of these tries the inter-process update lock for at most 250 ms and
// answers whether the change was made (false: another process held the lock
// and nothing changed).
bool setCheckUpdatesAtStartup (orvel::services::distribution::UpdateService& service, bool on);
bool remindUpdateLater (orvel::services::distribution::UpdateService& service);
} // namespace orvel::ui

// ORVEL / UPDATES: versions, status, release notes and the verified installer.
class OrvelUpdatesPanel : public juce::Component
{
public:
    explicit OrvelUpdatesPanel (orvel::services::distribution::UpdateService& service);

    void paint (juce::Graphics&) override;
    void resized() override;

    void refresh();

private:
    // Hides the panel when the change was made; else keeps it open and says so.
    void finishSettingsChoice (bool changed);

    orvel::services::distribution::UpdateService& service;
    juce::Label titleLabel, versionsLabel, statusLabel, adviceLabel, laterHintLabel, skipHintLabel;
    orvel::ui::TextField notesEditor;
    juce::ToggleButton automaticToggle;
    juce::TextButton checkButton, downloadButton, runButton, showButton, cancelButton, laterButton, skipButton, closeButton;
    bool choiceNotSaved = false;
    juce::File checkedInstaller;
    bool installerExists = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelUpdatesPanel)
};

// The banner that announces a verified update.
class OrvelUpdateNotice : public juce::Component
{
public:
    OrvelUpdateNotice (orvel::services::distribution::UpdateService& service, std::function<void()> onView);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label titleLabel, messageLabel;
    juce::TextButton viewButton, notNowButton, closeButton;
    std::function<void()> onView;

private:
    void postpone();

    orvel::services::distribution::UpdateService& service;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelUpdateNotice)
};
