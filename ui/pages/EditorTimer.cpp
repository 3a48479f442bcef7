// The editor timer: live readouts on every tick, and a heavy pass at most
// every 125 ms for what changed elsewhere.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "services/UpdateService.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/home/PictureKey.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/EffectiveValueEngine.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"
#include "ui/widgets/OrvelOutputFinishPanel.h"
#include "ui/widgets/SidePanels.h"
#include "ui/widgets/TextSizePreference.h"
#include "ui/widgets/WakeOnActivity.h"

#include "engine/EngineTelemetry.h"

#include <cmath>

namespace
{
// Indexed by visual quality, 0 to 4; each reader clamps the index first. Where the rate becomes an
// interval by whole-number division, these give 125, 66, 33, 16 and 8 ms.
constexpr int timerRates[] { 8, 15, 30, 60, 120 };
constexpr double heavyPassIntervalMs = 125.0;
constexpr double fitCheckIntervalMs = 500.0;
constexpr double updateNoticeQuietMs = 1500.0;
constexpr double telemetryLiveMs = 300.0;
// At rest the heavy pass runs when something it follows changed, and this
// often for what changes without telling (a monitor, the update service).
constexpr double restingHeavyPassMs = 1000.0;

// Repaints only when the stage or the live flag changed or a value moved by the threshold.
void showEnvelopeActivity (OrvelEnvelopeActivity& display, const orvel::EngineTelemetry::EnvelopeWords& words,
                           bool live, float threshold)
{
    // The comparison is with the values last shown, not those of the last tick, so slow movement
    // adds up until it crosses the threshold. With 0.003, a level shown as 0.500 stays at 0.502
    // and is redrawn at 0.504.
    const bool changed = display.stage != words.stage || display.active != live
                         || std::abs (display.level - words.level) >= threshold
                         || std::abs (display.stageProgress - words.stageProgress) >= threshold;
    if (! changed)
        return;
    display.level = words.level;
    display.stageProgress = words.stageProgress;
    display.stage = words.stage;
    display.active = live;
    display.repaint();
}

// Everything the header meter paints (and its tooltip tells): levels, held
// peaks, overload lamps and the state of each reading.
std::array<float, 8> meterPicture (const orvel::ui::MeterBallistics& meter)
{
    // Flags and states become floats so that two pictures can be compared with one exact array
    // comparison, before and after an update.
    return { meter.levelDb[0], meter.levelDb[1], meter.peakDb[0], meter.peakDb[1],
             meter.over[0] ? 1.0f : 0.0f, meter.over[1] ? 1.0f : 0.0f,
             (float) meter.readingState (0), (float) meter.readingState (1) };
}
} // namespace

// Takes over the processor's quality setting. The stored copy must be written first: timerCallback
// compares against it to notice a change, and refreshLiveStatus reads it below. Quality 0 also
// switches the engine's telemetry off.
void OrvelAudioProcessorEditor::applyVisualQuality()
{
    const auto quality = orvelProcessor.getUiVisualQuality();
    modulationPageMembers.visualQuality = quality;
    orvelProcessor.engine.setTelemetryEnabled (quality > 0);
    startTimerHz (timerRates[juce::jlimit (0, 4, quality)]);
    lastMotionMs = orvel::ui::editorEnvironment().nowMs(); // a second at the new rate before resting
    refreshLiveStatus();
}

void OrvelAudioProcessorEditor::timerCallback()
{
    auto& environment = orvel::ui::editorEnvironment();
    // A hidden editor does no work and leaves lastHeavyPassMs alone, so after a long enough
    // absence the first visible tick runs a heavy pass at once.
    if (! environment.isShowing (*this))
        return;

    // 1: a fixed velocity leaves ENV 1's velocity amount nothing to scale.
    auto& synth = synthPageMembers;
    const bool fixedVelocity = synth.fixedVelocityEnabled != nullptr && synth.fixedVelocityEnabled->load() >= 0.5f;
    // The dial is disabled in one case: fixed velocity is on and envelope index 0 is selected. A
    // missing parameter pointer counts as fixed velocity off.
    const bool velocityEnabled = ! fixedVelocity || synth.selectedEnvelope != 0;
    auto& velocity = synth.dials[(size_t) SynthPageMembers::velocityDial];
    velocity.slider.setEnabled (velocityEnabled);
    velocity.title.setEnabled (velocityEnabled);

    if (orvelProcessor.getUiVisualQuality() != modulationPageMembers.visualQuality)                     // 2
        applyVisualQuality();
    // Runs before followRestRate because it stamps lastMotionMs when a meter, the display or
    // telemetry moves. In the other order, new sound would be noticed one tick late, and a resting
    // tick is a long one.
    refreshLiveStatus();                                                                                 // 3

    const auto now = environment.nowMs();                                                                // 4
    const bool resting = followRestRate (now);
    // While active, the pass waits for the first tick at or after 125 ms: with 33 ms ticks that is
    // the fourth, at 132 ms. At rest, restingPassDue decides instead.
    if (resting ? ! restingPassDue (now) : now - lastHeavyPassMs < heavyPassIntervalMs)
        return;
    lastHeavyPassMs = now;
    runHeavyPass (now);
}

// Tells whether a resting tick should run the heavy pass, by hashing what the pass depends on. A
// true result also stores the new key, so the caller must then run the pass; asking twice could
// lose the change.
bool OrvelAudioProcessorEditor::restingPassDue (double now)
{
    // What the heavy pass follows that can change while nothing moves: with
    // all of it as it was, the pass would find what the last one found.
    orvel::ui::PictureKey key;
    const auto inputs = effectiveValues.inputChangeCount();
    key.addBytes (&inputs, sizeof (inputs));
    key.add (orvel::ui::getLanguageChangeCount()).add (orvel::ui::textSizePreference().changeCounter);
    key.add (getCurrentPage()).add (orvelProcessor.getUiSkin()).add (orvelProcessor.getMacroMidiLearnTarget());
    for (int i = 0; i < PerformancePageMembers::macroCount; ++i)
        key.add (orvelProcessor.getMacroMidiCc (i));
    // Expiry times enter as passed or not passed. Hashing the time itself would change the key on
    // each tick, while this flips once, when the message has to disappear.
    key.add (transientStatus.expiryMs > now);
    key.add (modulationPageMembers.matrix.statusExpiryMs > now).add (fxPageMembers.statusExpiryMs > now);
    key.add (modulationInteraction.dragActive).add (modulationInteraction.clickToAssign);
    key.add (saveDrawer.container.isVisible()).add (browserDrawer.container.isVisible());
    key.add (creativeDrawer.container.isVisible());
    // Flips when the quiet period ends, so the pass that may show the update notice runs then and
    // does not wait for the one-second fallback.
    key.add (now - lastBusyMs < updateNoticeQuietMs);
    // Both conditions must hold to skip. With the last pass at 5000 ms and an unchanged key, a
    // tick at 5900 skips and one at 6000 runs.
    if (key.get() == restingPassKey && now - lastHeavyPassMs < restingHeavyPassMs)
        return false;
    restingPassKey = key.get();
    return true;
}

// Returns to the full rate at once, without waiting for the next slow tick. The fresh lastMotionMs
// matters as much as the timer: without it the next tick would find the editor idle and slow it
// down again.
void OrvelAudioProcessorEditor::wakeFromRest()
{
    const auto full = 1000 / timerRates[juce::jlimit (0, 4, modulationPageMembers.visualQuality)];
    lastMotionMs = orvel::ui::editorEnvironment().nowMs();
    // Restarting a running timer begins its countdown anew. A stream of events faster than the
    // interval would keep postponing the tick, so the timer is left alone when the rate is already
    // right.
    if (getTimerInterval() != full)
        startTimer (full);
    restViews (false);
}

void OrvelAudioProcessorEditor::restViews (bool resting)
{
    // Views whose own timers stop while the editor rests: its resting tick
    // looks for what they would have looked for, and its wake restarts them.
    if (auto* keyboard = synthPageMembers.keyboard.get())
        keyboard->setResting (resting);
    for (auto& display : synthPageMembers.wavetableDisplays)
        if (display != nullptr)
            display->setResting (resting);
    if (msegEditor != nullptr)
        msegEditor->setResting (resting);
}

// Turns the time since the last motion into a timer interval, applies it, and returns whether the
// editor is resting. It relies on refreshLiveStatus having already stamped this tick's motion.
bool OrvelAudioProcessorEditor::followRestRate (double now)
{
    // Each tick wakes the process; at rest a tick only looks for what arrives
    // without an event (the audio side's telemetry and meters, a host's
    // automation). The message thread's own changes wake the timer at once.
    if (const auto inputs = effectiveValues.inputChangeCount(); inputs != motionInputCount)
    {
        // A changed input count is motion too, which is how host automation brings the editor back
        // to full rate without an event on the message thread.
        motionInputCount = inputs;
        lastMotionMs = now;
    }
    // A confirmation counts down in heavy passes: it keeps their cadence.
    if (performancePageMembers.clearAssignmentsCountdown > 0)
        lastMotionMs = now;
    const auto quality = juce::jlimit (0, 4, modulationPageMembers.visualQuality);
    const bool resting = orvel::ui::isResting (now, lastMotionMs);
    const int interval = orvel::ui::timerIntervalFor (now, lastMotionMs, 1000 / timerRates[quality]);
    // The interval is compared first so that an unchanged rate does not restart the countdown. The
    // views below are told on each tick, whether or not the rate changed.
    if (getTimerInterval() != interval)
        startTimer (interval);
    restViews (resting);
    return resting;
}

// The slow part of the tick, called from timerCallback once the interval or restingPassDue allows
// it. The order matters: the language step updates languageChangeCount before the route key reads
// it, and oscillator controls are bound anew before later steps refresh the page.
void OrvelAudioProcessorEditor::runHeavyPass (double now)
{
    // Screen size is looked at no more than twice a second, even though the pass itself may run
    // eight times a second.
    if (now - lastFitCheckMs >= fitCheckIntervalMs)                                                       // 5
    {
        lastFitCheckMs = now;
        // Three cases: a scale that follows the screen is fitted again, a fixed scale too large
        // for this screen is set again, and otherwise just the offered steps are refreshed.
        if (fitToScreen)
            applyFitToScreen();
        else if (orvel::ui::nearestUiScaleIndex (currentScale) > largestFittingScaleIndex())
            setUiScale (currentScale); // moved to a smaller monitor: the largest step that fits there
        else
            refreshScaleSteps();
    }

    // The change counter is compared with the last one handled, so several changes between two
    // passes are applied once.
    if (const auto count = orvel::ui::textSizePreference().changeCounter; count != textSizeChangeCount) // 6
    {
        textSizeChangeCount = count;
        orvel::ui::applyTextSize (*this);
        repaint();
        canvas.repaint();
    }

    if (const auto count = orvel::ui::getLanguageChangeCount(); count != languageChangeCount)           // 7
    {
        languageChangeCount = count;
        // Translates the component tree first; the calls after it rebuild texts that are put
        // together from parts or depend on current state.
        orvel::ui::translateComponentTree (*this);
        refreshPresetStatus (true); // a transient message is drawn anew in the new language
        refreshMacroAssignments (false);
        refreshPresetBrowserFilterChoices();
        refreshPresetBrowserCaptions();
        refreshPresetBrowserDetails();
        if (updatesPanel != nullptr && updatesPanel->isVisible())
            updatesPanel->refresh();
        canvas.repaint();
    }

    refreshEngineEnabling();                                                                             // 8

    // The oscillator pair and the four engine choices form one string: pair 1 with engines 0, 2, 0
    // and 1 gives "1:0:2:0:1". Controls are bound again just when this differs, not on each pass.
    juce::String signature (synthPageMembers.oscillatorPair);                                            // 9
    for (int n = 1; n <= 4; ++n)
    {
        // A parameter that is not found counts as engine 0, so the signature keeps its four
        // places.
        const auto* engine = orvelProcessor.parameterState.getRawParameterValue ("osc" + juce::String (n) + "Engine");
        signature << ":" << (engine != nullptr ? (int) engine->load() : 0);
    }
    if (signature != engineSignature)
    {
        engineSignature = signature;
        bindOscillatorControls();
    }

    refreshUpdateStatus();                                                                               // 10
    triggerUpdateNotice (now);                                                                           // 11
    syncTheme();                                                                                         // 12

    refreshPresetStatus (true);                                                                          // 13
    refreshMacroLearnStatus();
    refreshPatternBankStatus();
    // The step details are refreshed while their page is the current one; on other pages this work
    // is skipped.
    if (getCurrentPage() == arpSeqPage)
        refreshSequencerStepDetails();
    refreshLfoRateControls();

    // 14: the list of routes and their statuses follow from the parameters, the
    // state tree, the filters, the language and the theme: with none of them
    // changed since the last walk, the 64 routes are not looked up again.
    auto& matrix = modulationPageMembers.matrix;
    orvel::ui::PictureKey routeKey;
    const auto inputs = effectiveValues.inputChangeCount();
    // The row-editing state is part of this key on purpose. Rows are not rebuilt during an edit,
    // and the end of the edit changes the key, so the postponed comparison then takes place.
    routeKey.addBytes (&inputs, sizeof (inputs));
    routeKey.add (matrix.viewFilter.getSelectedId()).add (matrix.sourceFilter.getSelectedId()).add (matrix.page);
    routeKey.add (languageChangeCount).add (themeShown).add (matrix.statusExpiryMs > now).add (isMatrixRowEditing());
    if (routeKey.get() != matrix.routeWalkKey)
    {
        matrix.routeWalkKey = routeKey.get();
        ++matrix.routeWalks;
        // Rows are rebuilt when the list of visible routes really differs and nobody is editing
        // one. The route statuses are refreshed after any key change, even during an edit.
        if (! isMatrixRowEditing() && collectVisibleMatrixRoutes() != matrix.visibleRoutes)
            refreshMatrixRows();
        refreshMatrixRouteStatus();
    }
    refreshModulationRanges();                                                                           // 15
    refreshFxRack();
    refreshFilterControls();
    // Targets need refreshing while an assignment is under way. Both flags are also in the resting
    // key, so starting or ending one triggers a pass at rest.
    if (modulationInteraction.dragActive || modulationInteraction.clickToAssign)
        refreshModulationTargets();
    refreshFxMeters();                                                                                   // 16
    refreshRoutingEnabling();                                                                            // 17

    // Counts in heavy passes, not in milliseconds. followRestRate keeps the editor active while
    // the count is above zero, so a resting timer cannot stretch it.
    tickMacroClearCountdown();                                                                           // 18
}

void OrvelAudioProcessorEditor::refreshUpdateStatus()
{
    if (updateService == nullptr)
        return;

    const auto status = orvel::ui::readUpdateStatus (*updateService);
    // Turning automatic checks off also takes away a notice that is already on screen.
    if (! status.automaticChecks && updateNotice != nullptr && updateNotice->isVisible())
        updateNotice->setVisible (false);

    // Both parts are needed: the button text below reads the version out of the optional, which
    // must hold a value.
    const bool reminder = status.reminderDue && status.availableUpdate.has_value();
    updatesButton.setButtonText (reminder ? "UPDATE: " + status.availableUpdate->version
                                          : "v" + updateService->configuration.currentVersion + " / UPDATES");
    updatesButton.setColour (juce::TextButton::textColourOffId,
                             lookAndFeel.getPalette().getColourSlot (status.reminderDue ? 10 : 8));

    if (updatesPanel != nullptr && updatesPanel->isVisible())
        updatesPanel->refresh();
}

// Shows the update notice once host and user have both been quiet for 1500 ms. It must run
// regularly even while busy, since those calls move lastBusyMs forward.
void OrvelAudioProcessorEditor::triggerUpdateNotice (double now)
{
    if (updateService == nullptr || updateNotice == nullptr)
        return;

    auto& stats = orvelProcessor.performanceStats;
    // The transport and sounding voices count as host activity only while the processor is
    // prepared.
    const bool hostBusy = orvelProcessor.isPrepared()
                          && (orvelProcessor.hostTransportRunning.load() || stats.activeVoices.load() > 0);
    // Held mouse buttons, an open updates panel and open drawers count as work in progress, so the
    // notice does not appear over them.
    const bool userBusy = ! hostBusy
                          && (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                              || (updatesPanel != nullptr && updatesPanel->isVisible())
                              || saveDrawer.container.isVisible() || creativeDrawer.container.isVisible()
                              || browserDrawer.container.isVisible());
    const bool busy = hostBusy || userBusy;
    // The quiet period starts from the last busy pass: busy at 10000 ms means no notice before
    // 11500 ms.
    if (busy)
        lastBusyMs = now;

    auto& environment = orvel::ui::editorEnvironment();
    if (busy || ! environment.isShowing (*this) || updateNotice->isVisible() || now - lastBusyMs < updateNoticeQuietMs)
        return;

    // Asked last, after the other conditions, so that a successful claim is followed directly by
    // showing the notice.
    if (! environment.claimUpdateNotice (*updateService))
        return;

    const auto status = orvel::ui::readUpdateStatus (*updateService);
    updateNotice->titleLabel.setText (status.availableUpdate.has_value()
                                          ? orvel::ui::translateWithArguments ("Orvel %1 is available", { status.availableUpdate->version })
                                          : juce::String(),
                                      juce::dontSendNotification);
    updateNotice->messageLabel.setText (orvel::ui::translate ("You can install the update when you finish working."),
                                        juce::dontSendNotification);
    orvel::ui::translateComponentTree (*updateNotice);
    // Made visible after its texts are set and translated. Passing false to toFront raises it
    // without taking keyboard focus from what the user is typing in.
    updateNotice->setVisible (true);
    updateNotice->toFront (false);
}

// Updates what follows sound and telemetry on each visible tick. Anything that really moved stamps
// lastMotionMs, which keeps the timer fast; an unchanged reading must not, or the editor would
// never rest. It checks visibility itself because applyVisualQuality calls it too.
void OrvelAudioProcessorEditor::refreshLiveStatus()
{
    auto& environment = orvel::ui::editorEnvironment();
    if (! environment.isShowing (*this))
        return;

    const auto quality = modulationPageMembers.visualQuality;
    const auto nowMs = environment.nowMs();
    const auto nowSeconds = nowMs / 1000.0;

    refreshKeyboardLatchStatus();                                                                        // 1
    // Tests the interval set by an earlier tick, since this tick's rest decision comes later. A
    // new wavetable frame counts as motion, so that decision can restore the full rate straight
    // away.
    if (getTimerInterval() == orvel::ui::restingTimerIntervalMs && getCurrentPage() == synthPage)
    {
        // At rest these views' own timers are stopped: what arrives from the
        // audio side (a MIDI note, an oscillator's live frame) shows now.
        if (auto* keyboard = synthPageMembers.keyboard.get())
            keyboard->showKeyChanges();
        for (auto& display : synthPageMembers.wavetableDisplays)
            if (display != nullptr && display->refreshFromProviders())
                lastMotionMs = nowMs;
    }

    // Reading and clearing in one atomic step keeps a peak written by the audio side from being
    // lost between the two. Since the read empties the value, the output meter and the finish
    // panel must share this local copy.
    const std::array<float, 2> peaks { orvelProcessor.outputPeaks[0].exchange (0.0f),                    // 2
                                       orvelProcessor.outputPeaks[1].exchange (0.0f) };
    const auto meterShown = meterPicture (outputMeter.ballistics);
    outputMeter.ballistics.update (peaks[0], peaks[1], nowSeconds);
    // Tooltip, repaint and motion stamp depend on a visible difference across the update. An empty
    // tooltip forces the first one to be written even in silence.
    if (const auto meterNow = meterPicture (outputMeter.ballistics);
        meterNow != meterShown || outputMeter.getTooltip().isEmpty())
    {
        outputMeter.setTooltip ("Output sample peaks (dBFS), after Master and wavetable audition.\nL: "
                                + orvel::ui::formatMeterReading (outputMeter.ballistics, 0, true) + "   R: "
                                + orvel::ui::formatMeterReading (outputMeter.ballistics, 1, true)
                                + "\nPeak hold: 1 second. Below -60 is outside the display range. Red: samples above 0 dBFS. "
                                  "Click to clear overload indicators.");
        outputMeter.repaint();
        lastMotionMs = nowMs;
    }

    if (outputFinishPanel != nullptr)                                                                   // 3
        outputFinishPanel->updateTelemetry (peaks[0], peaks[1], nowSeconds);

    const auto loudest = juce::jmax (outputMeter.getLevelDb (0), outputMeter.getLevelDb (1));            // 4
    // Maps -60 to 0 dB onto 0 to 1, so -15 dB gives 0.75; values outside that range are clamped.
    const auto target = juce::jlimit (0.0f, 1.0f, (loudest + 60.0f) / 60.0f);
    const auto oledShown = std::make_pair (oledDisplay.level, oledDisplay.phase);
    if (quality <= 0)
    {
        oledDisplay.level = 0.0f;
    }
    else
    {
        // Moves 12 percent of the remaining distance per call: from 0 towards 0.5 it reaches 0.06,
        // then 0.1128. The snap below ends the approach, which would otherwise keep changing the
        // level by tiny amounts and delay rest.
        oledDisplay.level += 0.12f * (target - oledDisplay.level);
        // Settled once the rest moves the traces by less than a hundredth of a pixel.
        if (std::abs (target - oledDisplay.level) < 0.001f)
            oledDisplay.level = target;
        // Phase follows elapsed time, so its speed does not depend on the timer rate. The 0.1 s
        // cap limits one step to 0.035 after a pause, and the first call, with no earlier time,
        // does not move it.
        if (target > 0.02f && oledDisplay.lastUpdateSeconds > 0.0)
            oledDisplay.phase += 0.35f * (float) juce::jmin (0.1, nowSeconds - oledDisplay.lastUpdateSeconds);
    }
    oledDisplay.lastUpdateSeconds = nowSeconds;
    // Compares exactly, so a settled level with a still phase neither repaints nor counts as
    // motion.
    if (std::make_pair (oledDisplay.level, oledDisplay.phase) != oledShown)
    {
        oledDisplay.repaint();
        lastMotionMs = nowMs;
    }

    if (wavetableBrowser != nullptr && environment.isShowing (*wavetableBrowser))                       // 5
        wavetableBrowser->refreshAuditionState();

    refreshQualityControl();                                                                             // 6

    auto& stats = orvelProcessor.performanceStats;                                                       // 7
    performanceButton.setButtonText ("DSP " + juce::String (stats.smoothedLoadPercent.load(), 1) + "% | VOICES "
                                     + juce::String (stats.activeVoices.load()) + "/"
                                     + juce::String (orvelProcessor.getEffectivePolyphony()) + " | LATE "
                                     + juce::String (stats.overloadCount.load()));
    if (performancePanel != nullptr && performancePanel->isVisible())
        performancePanel->refreshStats();

    orvel::EngineTelemetry telemetry;                                                                    // 8
    // At quality 0 nothing is read: the steps below get a default telemetry object and a false
    // live flag.
    if (quality > 0)
        orvelProcessor.engine.readTelemetry (telemetry);
    const auto counter = telemetry.sequence;
    if (counter != lastTelemetryCounter)
    {
        lastTelemetryCounter = counter;
        lastTelemetryChangeMs = nowMs;
    }
    // Telemetry stays live for 300 ms after its sequence number last changed: a change at 2000 ms
    // is live at 2299 and no longer at 2300. This bridges ticks that fall between two blocks.
    const bool live = quality > 0 && nowMs - lastTelemetryChangeMs < telemetryLiveMs;
    if (live)
    {
        // The engine publishes a block per audio block even in silence: only a
        // block that says something new counts as motion.
        orvel::ui::PictureKey words;
        for (int w = 0; w < orvel::EngineTelemetry::wordCount; ++w)
            words.add ((int) telemetry.getWord (w));
        if (words.get() != motionTelemetryKey)
        {
            motionTelemetryKey = words.get();
            lastMotionMs = nowMs;
        }
    }

    // A sequence number of zero is not passed on as live, even inside the 300 ms window.
    effectiveValues.refresh (*this, telemetry, live && counter != 0);                   // 9

    if (oscillatorLabPanel != nullptr)                                                                   // 10
        oscillatorLabPanel->refreshPreview();

    // Each visual decides for itself whether to repaint. The flow visual further down is given
    // false, so it is not told that telemetry is live.
    for (auto& visual : moduleVisuals)                                                                   // 11
        if (visual != nullptr)
            visual->refreshIfChanged (telemetry, live);
    if (fxPageMembers.flowVisual != nullptr)
        fxPageMembers.flowVisual->refreshIfChanged (telemetry, false);
    // 12: the SYNTH page's display follows the envelope shown there; ENV 2-4 have their own.
    const auto threshold = quality >= 3 ? 0.0001f : 0.003f;
    auto& activity = modulationPageMembers.envelopeActivity;
    for (size_t i = 0; i < activity.size(); ++i)
    {
        // Entry 0 follows the selection, the others their own index: with envelope 2 selected,
        // entries 0 and 2 both show envelope 2. Quality 3 and above repaints at steps of 0.0001,
        // lower settings at 0.003.
        const auto envelope = i == 0 ? (size_t) juce::jlimit (0, 3, synthPageMembers.selectedEnvelope) : i;
        showEnvelopeActivity (activity[i], telemetry.envelopes[envelope], live, threshold);
    }
}

void OrvelAudioProcessorEditor::refreshKeyboardLatchStatus()
{
    auto& page = synthPageMembers;
    const auto& latch = orvelProcessor.keyboardLatch;
    const bool enabled = latch.isEnabled();
    const int held = latch.latchedCount();
    // Both calls do nothing when the state shown is already right.
    page.latchButton.setToggleState (enabled, juce::dontSendNotification);
    // Release is available while at least one note is held, whether or not the latch is still on.
    page.releaseButton.setEnabled (held > 0);
    // The status text is built again only when the latch state or the held count differs from what
    // was last shown, which spares the string work on most ticks.
    if ((int) enabled == page.shownLatchEnabled && held == page.shownLatchedCount)
        return;
    page.shownLatchEnabled = (int) enabled;
    page.shownLatchedCount = held;
    page.keyboardStatus.setText (enabled ? "LATCH ON  /  " + juce::String (held) + " HELD  /  CLICK A KEY AGAIN TO RELEASE"
                                         : juce::String ("CLICK TO PLAY  /  LATCH HOLDS ON-SCREEN NOTES WHILE YOU EDIT"),
                                 juce::dontSendNotification);
}
