#pragma once

#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/OrvelModuleVisual.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

class OrvelAudioProcessor;

namespace orvel::ui
{
// The last good copy of the processor's output meter block.
struct OutputTelemetrySnapshot
{
    float rmsLeft = 0.0f, rmsRight = 0.0f;  // linear, over 400 ms
    float correlation = 0.0f;               // -1..+1
    float monoFoldDownDb = 0.0f;            // level change of (L + R) / 2
    uint32_t sequence = 0;                  // counter of the copy; 0 = nothing held
    uint32_t lastSequence = 0;              // counter accepted last
    double receivedAt = 0.0;                // seconds
};
} // namespace orvel::ui

// The OUTPUT page: the FINISH stage's controls with a schematic of its tonal
// shape, and the OUTPUT MONITOR of the real output after Master (peaks, RMS,
// headroom, correlation, mono fold-down, temporary mono listening). Output
// metering runs only while the page is showing; hiding it or destroying it
// also switches mono listening off.
class OrvelOutputFinishPanel : public juce::Component
{
public:
    explicit OrvelOutputFinishPanel (OrvelAudioProcessor& processor);
    ~OrvelOutputFinishPanel() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Fed by the editor timer with the header meter's sample peaks; does
    // nothing while the page is not showing.
    void updateTelemetry (float peakLeft, float peakRight, double now);

    const orvel::ui::MeterBallistics& getBallistics() const noexcept { return ballistics; }
    const orvel::ui::OutputTelemetrySnapshot& getSnapshot() const noexcept { return snapshot; }
    OrvelDial& getDial (int index) noexcept { return dials[(size_t) juce::jlimit (0, 7, index)]; }

    // The gain compensation the card shows: the engine's while FINISH is on, else 0.
    float getShownGainCompensationDb() const;

    static constexpr double snapshotLifetimeSeconds = 0.3;

private:
    bool isPageShowing() const;
    void followVisibility();
    bool hasSignal() const noexcept;
    void drawTonalShape (juce::Graphics&, juce::Rectangle<float> area, const OrvelPalette&) const;
    void drawStaticLayer (juce::Graphics&, const OrvelPalette&);
    void paintStaticLayer (juce::Graphics&, const OrvelPalette&) const;
    // A digest of what the live part of the page shows; a tick that leaves it
    // unchanged repaints nothing.
    std::uint64_t livePictureKey() const;

    OrvelAudioProcessor& processor;
    OrvelModuleVisual signalFlow;
    std::array<OrvelDial, 8> dials;
    juce::TextButton finishButton, gainMatchButton, monoButton, clearButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> finishAttachment, gainMatchAttachment;
    orvel::ui::MeterBallistics ballistics;
    orvel::ui::OutputTelemetrySnapshot snapshot;
    juce::Image staticLayer;
    juce::String staticLayerKey;
    std::uint64_t shownLivePicture = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelOutputFinishPanel)
};
