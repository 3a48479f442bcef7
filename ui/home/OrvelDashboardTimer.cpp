// The HOME page's refresh tick: telemetry, animation clocks, output analysis
// and the smallest repaint that covers what changed.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/BoundControlRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::ui
{
// Quality is clamped into 0 to 4 before it indexes the table, so a value out of range picks an end
// entry: -1 gives 125 ms and 9 gives 8 ms. Quality 0 still ticks, because parameter, bank and
// control changes are polled by the same timer.
int homeTimerIntervalMs (int visualQuality) noexcept
{
    static constexpr int intervals[] = { 125, 67, 33, 17, 8 };
    return intervals[std::clamp (visualQuality, 0, 4)];
}

// Splits the trace into three bands with two one-pole low-passes and returns each band's level as
// 0 to 1. The low band is the slower filter, the middle one is the difference of the two filters,
// and the high one is what the faster filter leaves over, so the three add back up to the sample.
std::array<float, 3> computeOutputBandTargets (const std::array<float, EngineTelemetry::scopeLength>& trace,
                                               double sampleRate) noexcept
{
    // The rate is at least 12000, so n is at least 1 and the divisions below are defined. A rate
    // of 48000 gives n = 4 and a trace rate of 12000; 44100 gives n = 3 and 14700.
    const double r = std::max (std::isfinite (sampleRate) ? sampleRate : 0.0, 12000.0);
    const int n = (int) (r / 12000.0);
    const double traceRate = n >= 2 ? r / n : r;
    const double a1 = std::exp (-1570.7963705062866 / traceRate);
    const double a2 = std::exp (-15707.963705062866 / traceRate);

    double mean = 0.0;
    for (const float x : trace)
        mean += std::isfinite (x) ? x : 0.0f;
    // 0.0078125 is 1/128, and target() divides by 96, which is 128 less the 32 samples skipped
    // below: both fit a trace of 128 samples and must change with its length. Taking the mean off
    // keeps a constant offset out of the low band.
    mean *= 0.0078125;

    double lp1 = 0.0, lp2 = 0.0, low = 0.0, mid = 0.0, high = 0.0;
    for (size_t i = 0; i < trace.size(); ++i)
    {
        const double x = (std::isfinite (trace[i]) ? trace[i] : 0.0f) - mean;
        lp1 += (1.0 - a1) * (x - lp1);
        lp2 += (1.0 - a2) * (x - lp2);
        // The filters start at zero, so the first 32 samples are run through them to settle and
        // are not measured.
        if (i >= 32)
        {
            low += lp1 * lp1;
            mid += (lp2 - lp1) * (lp2 - lp1);
            high += (x - lp2) * (x - lp2);
        }
    }
    const auto target = [] (double sum)
    {
        // Maps -66 dB to 0 and -6 dB to 1: an RMS of 0.1 is -20 dB and gives 46 / 60, about 0.77.
        // A sum of zero takes the floor without a logarithm.
        const double rms = std::sqrt (sum / 96.0);
        const double db = rms > 0.0 ? std::max (-72.0, 20.0 * std::log10 (rms)) : -72.0;
        return (float) std::clamp ((db + 66.0) / 60.0, 0.0, 1.0);
    };
    return { target (low), target (mid), target (high) };
}
} // namespace orvel::ui

void OrvelDashboard::timerCallback()
{
    auto& environment = orvel::ui::editorEnvironment();
    if (! environment.isShowing (*this))
        return;
    tick (environment.nowMs());
}

void OrvelDashboard::readTelemetryInto (orvel::EngineTelemetry& out) const
{
    if (telemetrySource)
        telemetrySource (out);
    else
        processor.engine.readTelemetry (out);
}

void OrvelDashboard::tick (double now)
{
    // Both counters are read before tickParts, since the repaints it asks for are what tells a
    // moving page from one at rest.
    const auto repaintsBefore = repaintCount + areaRepaintCount;
    const auto writesBefore = parameterWrites.get();
    tickParts (now);
    // A tick that repainted nothing found nothing moving; a second of those
    // and the timer only looks for what comes without an event.
    if (repaintCount + areaRepaintCount != repaintsBefore || parameterWrites.get() != writesBefore)
        lastMotionMs = now;
    const int interval = orvel::ui::timerIntervalFor (now, lastMotionMs, orvel::ui::homeTimerIntervalMs (lastVisualQuality));
    if (interval != getTimerInterval())
        startTimer (interval);
}

void OrvelDashboard::wakeFromRest()
{
    // Moves the time of last motion as well, since tick() would otherwise pick the interval from
    // the old one.
    lastMotionMs = orvel::ui::editorEnvironment().nowMs();
    const int interval = orvel::ui::homeTimerIntervalMs (lastVisualQuality);
    // A timer stopped while the page is hidden stays stopped.
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void OrvelDashboard::tickParts (double now)
{
    effectiveFrameKey = readEffectiveFrameKey();
    const auto writes = parameterWrites.get();
    // Holds for this tick alone: the setter puts the old value back on both ways out, the early
    // return included. The counter is read once, so a write that lands during the tick is noticed
    // by the next one.
    const juce::ScopedValueSetter<bool> still (tickSeesParametersStill, writes == parameterWritesSeen);
    parameterWritesSeen = writes;
    if (! tickSeesParametersStill)
        refreshOscillatorControls(); // engines and power states only

    const int previousQuality = lastVisualQuality;
    const int quality = std::clamp (processor.getUiVisualQuality(), 0, 4);
    lastVisualQuality = quality;

    // Taken from the previous telemetry before it is overwritten, so the tick in which the sound
    // stops still repaints the field.
    const bool wasLive = telemetryLive;
    const bool wasAudible = wasLive && (telemetry.activeVoiceCount > 0 || telemetry.peakHold > 1.0e-4f);

    const bool off = quality < 1;
    float noteLevel = 0.0f;
    if (off)
    {
        telemetryLive = false;
    }
    else
    {
        readTelemetryInto (snapshot);
        if (snapshot.sequence != 0)
        {
            // The time moves only with a new sequence number. When the engine stops publishing,
            // the same snapshot keeps coming back and 250 ms later it no longer counts as live.
            if (snapshot.sequence != telemetry.sequence)
                lastSnapshotMs = now;
            telemetry = snapshot;
        }
        telemetryLive = telemetry.sequence != 0 && now - lastSnapshotMs < 250.0;
        if (telemetryLive)
            noteLevel = std::clamp (telemetry.envelopes[0].level * telemetry.velocity, 0.0f, 1.0f);
    }

    // A long gap counts as a quarter second, a clock going backwards as none.
    const float dt = (float) std::clamp ((now - lastTickMs) / 1000.0, 0.0, 0.25);
    lastTickMs = now;

    const int previousAtmosphere = atmosphereMask;
    const bool previousDream = zudovEred;
    atmosphereMask = processor.getVectorAtmosphere() & 7;
    zudovEred = processor.getVectorSurfaceStyle() == 1;

    zudovEredButton.setToggleState (zudovEred && (vectorViewMode == 3 || (vectorViewMode == 0 && surfaceViewIndex == 0)),
                                    juce::dontSendNotification);
    if (! off)
        plasmaPhase += 0.32 * dt;

    juce::Point<float> live;
    if (vectorViewMode == 3 && telemetryLive && telemetry.activeVoiceCount > 0)
        live = { telemetry.vectorX, telemetry.vectorY };
    else if (vectorViewMode == 3 && getParameterValue ("vectorMotionEnabled", 0.0f) >= 0.5f)
        live = { processor.liveVectorPosition[0].load (std::memory_order_relaxed),
                 processor.liveVectorPosition[1].load (std::memory_order_relaxed) };
    else
        live = { getParameterValue ("vectorX", 0.0f) / 100.0f, getParameterValue ("vectorY", 0.0f) / 100.0f };

    if (! off && (atmosphereMask & 4) != 0)
    {
        // The distance since the last tick times 30, at most 1: 0.02 gives 0.6. A larger value
        // takes over at once; otherwise the energy fades to about 0.37 of itself in a quarter
        // second.
        const float distance = live.getDistanceFrom (lastLiveVector);
        const float speed = std::isfinite (distance) ? std::min (1.0f, 30.0f * distance) : 0.0f;
        plasmaEnergy = std::max (speed, plasmaEnergy * std::exp (-4.0f * dt));
    }
    else
    {
        plasmaEnergy = 0.0f;
    }
    // Kept up to date with plasma off too, so switching it on does not read an old position as a
    // jump.
    lastLiveVector = live;

    for (int j = 0; j < 3; ++j)
        atmosphereButtons[(size_t) j].setToggleState ((atmosphereMask & (1 << j)) != 0, juce::dontSendNotification);

    sculptAmountSlider.setEnabled (
        frameValue ("vectorSculptMode", getParameterValue ("vectorSculptMode", 0.0f), false) > 0.5f);

    {
        // Rises faster than it falls. The exponential makes the step fit the elapsed time, so two
        // 20 ms ticks move the level as far as one of 40 ms.
        const float k = noteLevel > smoothedOutputLevel ? 24.0f : 9.0f;
        smoothedOutputLevel += (1.0f - std::exp (-k * dt)) * (noteLevel - smoothedOutputLevel);
        // Settle once the rest is below what a colour step shows, so a held
        // note stops repainting the strips it tints.
        if (std::abs (noteLevel - smoothedOutputLevel) < 1.0f / 1024.0f)
            smoothedOutputLevel = noteLevel;
        if (quality == 0)
            smoothedOutputLevel = 0.0f;
    }

    std::array<float, 3> targets {};
    if (! off && telemetryLive && telemetry.peakHold > 1.0e-5f)
        targets = orvel::ui::computeOutputBandTargets (telemetry.scope, processor.getSampleRate());
    for (size_t b = 0; b < 3; ++b)
    {
        auto& energy = bandEnergies[b];
        const float k = energy < targets[b] ? 24.0f : 7.0f;
        energy += (1.0f - std::exp (-k * dt)) * (targets[b] - energy);
        if (quality == 0 || energy < 0.001f)
            energy = 0.0f;
    }

    bool parametersChanged = false;
    for (size_t i = 0; i < watchedParameters.size(); ++i)
    {
        const float v = watchedParameters[i]->load (std::memory_order_relaxed);
        if (! (v == watchedValues[i])) // a NaN always counts as a change
        {
            watchedValues[i] = v;
            parametersChanged = true;
        }
    }

    bool bankChanged = false;
    for (int k = 0; k < 4; ++k)
    {
        auto bank = processor.getOscillatorWavetable (k);
        auto id = processor.getOscillatorWavetableId (k);
        if (bank != timerBanks[(size_t) k] || id != timerBankIds[(size_t) k])
        {
            timerBanks[(size_t) k] = std::move (bank);
            timerBankIds[(size_t) k] = std::move (id);
            bankChanged = true;
            // A changed parameter repaints the whole page below, which covers this area.
            if (! parametersChanged)
                repaintArea (layout.oscillators[(size_t) k]);
        }
    }
    refreshFilterControls();
    refreshModulationSection();
    static constexpr int buttonModes[] = { 0, 3, 1, 2, 4, 5 };
    for (int j = 0; j < 6; ++j)
        vectorViewButtons[(size_t) j].setToggleState (vectorViewMode == buttonModes[j], juce::dontSendNotification);
    refreshSceneDepthControl();

    // Returns before the picture keys are compared, so they stay as they were until a tick gets
    // past this point.
    if (parametersChanged || quality != previousQuality || atmosphereMask != previousAtmosphere
        || zudovEred != previousDream)
    {
        requestRepaint();
        return;
    }

    const bool audible = telemetryLive && (telemetry.activeVoiceCount > 0 || telemetry.peakHold > 1.0e-4f);
    const bool bandsActive = std::any_of (bandEnergies.begin(), bandEnergies.end(), [] (float b) { return b > 0.001f; });
    // The halos move with the sound: at rest they hold still (the terms below
    // repaint them while anything sounds); only the plasma's own fade moves on.
    const bool glow = quality > 0 && vectorViewMode < 4 && plasmaEnergy > 0.01f;
    const bool liveChanged = wasLive != telemetryLive;
    const bool levelMoving = smoothedOutputLevel > 0.002f;

    if (bankChanged || glow
        || (quality >= 1 && getParameterValue ("vectorMotionEnabled", 0.0f) >= 0.5f)
        || audible || wasAudible || liveChanged || levelMoving || bandsActive)
    {
        // The field and what it draws around its corners; the legend only
        // when the live state may have changed its keys.
        repaintArea (getVectorFieldBounds().expanded (4).getIntersection (layout.vectorCore));
        if (liveChanged)
            repaintArea ({ layout.vectorCore.getX() + 20, layout.vectorCore.getY() + 34, 240, 22 });
    }

    // The field's corners take the scenes' colours, which scene data written
    // straight into the state (a preset's) changes without a parameter.
    {
        orvel::ui::PictureKey corners;
        for (int c = 0; c < 4; ++c)
            corners.add (getSceneColour (c, juce::Colours::transparentBlack));
        repaintIfChanged (shownPictures.fieldCorners, corners.get(),
                          getVectorFieldBounds().expanded (4).getIntersection (layout.vectorCore));
    }

    // The parts around the field repaint only when what they show changed.
    repaintIfChanged (shownPictures.output, outputPictureKey(), outputStripArea());
    const auto s = layout.scenes;
    if (sceneEditorVisible)
    {
        repaintIfChanged (shownPictures.sceneField, sceneFieldPictureKey(),
                          getSceneFieldBounds().getSmallestIntegerContainer().expanded (2));
    }
    else
    {
        // The curve box and its glow, which reaches 3 units beyond the box's sides.
        repaintIfChanged (shownPictures.modulation, modulationPictureKey(),
                          { s.getX() + 158, s.getY() + 60, std::max (0, s.getWidth() - 168),
                            std::max (0, s.getHeight() - 138) });
    }
    const auto stripKeys = stripPictureKeys();
    // A paused strip keeps its old key, so the first tick after the pause compares against the
    // picture last asked for.
    for (int k = 0; k < 4; ++k)
        if (! oscillatorPaused[(size_t) k])
            repaintIfChanged (shownPictures.strips[(size_t) k], stripKeys[(size_t) k],
                              oscillatorPreviewButtons[(size_t) k].getBounds());
    for (int f = 0; f < 2; ++f)
        repaintIfChanged (shownPictures.filters[(size_t) f], filterPictureKey (f), filterGraphs[(size_t) f].getBounds());
}

// The key stands for everything the area shows. It is stored before the repaint is asked for, so
// the same picture is requested once.
bool OrvelDashboard::repaintIfChanged (std::uint64_t& shown, std::uint64_t key, juce::Rectangle<int> area)
{
    if (key == shown)
        return false;
    shown = key;
    repaintArea (area);
    return true;
}

juce::Rectangle<int> OrvelDashboard::outputStripArea() const
{
    const auto r = layout.soundDna;
    return { r.getX() + 12, r.getY() + 33, std::max (0, r.getWidth() - 24), 83 };
}

// An empty area is dropped before it is counted, so it neither reaches the hook nor keeps the
// timer at its fast interval.
void OrvelDashboard::repaintArea (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    ++areaRepaintCount;
    if (onAreaRepaint != nullptr)
        onAreaRepaint (area);
    repaint (area);
}

// The two lists run in parallel and must grow together. The start value of -99999 makes the first
// tick see a change, and an unknown id adds nothing.
void OrvelDashboard::watchParameter (const juce::String& parameterId)
{
    if (auto* raw = processor.parameterState.getRawParameterValue (parameterId))
    {
        watchedParameters.push_back (raw);
        watchedValues.push_back (-99999.0f);
    }
}


