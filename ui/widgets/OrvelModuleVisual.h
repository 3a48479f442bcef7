#pragma once

#include "ui/foundation/OrvelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

class OrvelAudioProcessor;

namespace orvel
{
struct EngineTelemetry;
}

namespace orvel::ui
{
// A bold caption of the given height at the start of its line (drawLeadingText:
// it stays there right to left too), squeezed down to 0.72; leaves its colour
// and font set. A second caption on the line takes centredRight.
void drawCaption (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour,
                  float fontHeight);

// Seven vertical eighths and the horizontal midline in the outline colour.
void drawPlotGrid (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette);
} // namespace orvel::ui

// A passive live diagram beside a module's controls. Kinds: 0 vector position,
// 1 vector motion, 2 voice signal flow, 3 oscillator phase shape, 4 unison
// spread, 5 macro cards, 6 macro levels, 7 LFO wave, 8 step sequencer,
// 9 envelope, 10 FX signal flow; any other kind draws an empty card. It shows
// the effective values (an ancestor's frame wins over the raw parameter) and
// repaints only when a hash of what it shows changes.
class OrvelModuleVisual : public juce::Component
{
public:
    OrvelModuleVisual (OrvelAudioProcessor& processor, int kind, int index);

    // Recomputes the hash of what is shown and repaints when it changed. Does
    // nothing while the visual is not on screen.
    void refreshIfChanged (const orvel::EngineTelemetry& telemetry, bool live);

    // Envelope visuals only: 0 the amplitude envelope, 1..3 envelopes 2..4.
    void setEnvelopeIndex (int envelope);

    void paint (juce::Graphics&) override;

    float readValue (const juce::String& parameterId) const;
    std::pair<float, float> getVectorPosition() const;
    int activeSceneBank() const;
    int lfoShape() const;

    int getKind() const noexcept { return kind; }
    int getIndex() const noexcept { return index; }
    const juce::StringArray& getWatchedParameterIds() const noexcept { return watchedParameterIds; }
    std::uint64_t getShownStateHash() const noexcept { return shownStateHash; }
    std::pair<float, float> getShownVectorPosition() const noexcept { return shownVectorPosition; }

    // The footer's time text of an envelope stage: "1.50 s" from 1000 ms up, else "999.9 ms".
    static juce::String formatEnvelopeTime (float milliseconds);
    // The LFO footer's phase text, "PHASE  90°" in English, translated.
    static juce::String formatPhaseText (float degrees);
    // The FX flow's three lines (flow, main or A/B, post), untranslated.
    juce::StringArray describeFxFlow() const;
    // The signal flow's mode caption ("SPLIT", "SERIAL  2 > 1", ...).
    juce::String describeFilterMode() const;
    // Effective filter target of a source route: 0 filter 1, 1 filter 2, 2 both, 3 bypass.
    int effectiveFilterTarget (int route) const;
    // Unison voice positions in the inner rectangle (what drawUnisonSpread draws).
    std::vector<juce::Point<float>> unisonVoicePositions (juce::Rectangle<float> inner) const;

private:
    void buildWatchedParameterIds();
    bool hasFrameAbove() const;
    float watched (int position) const;
    juce::Colour lfoOrEnvelopeAccent (const OrvelPalette& palette) const;

    void drawEnvelope (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawWaveShape (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawCompactShape (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawPhaseShape (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawUnisonSpread (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawSignalFlow (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawFilterRouting (juce::Graphics&, juce::Point<float> source, int route, juce::Colour colour,
                            juce::Rectangle<float> filter1, juce::Rectangle<float> filter2,
                            juce::Rectangle<float> amp);
    void drawFlowConnector (juce::Graphics&, juce::Point<float> from, juce::Point<float> to, juce::Colour colour);
    void drawFxSignalFlow (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawVectorMotion (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawMacroCards (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawMacroLevels (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);
    void drawSequencer (juce::Graphics&, juce::Rectangle<float>, const OrvelPalette&);

    OrvelAudioProcessor& processor;
    const int kind;
    int index;
    juce::StringArray watchedParameterIds;
    // The raw values of the watched ids, looked up once (null: no such parameter).
    std::vector<const std::atomic<float>*> watchedValues;
    std::uint64_t shownStateHash = 0;
    std::pair<float, float> shownVectorPosition { 0.5f, 0.5f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelModuleVisual)
};

// A strip of the five envelope stages that highlights the stage an envelope
// is in and how far through it it is. The owner writes the values and repaints.
class OrvelEnvelopeActivity : public juce::Component
{
public:
    OrvelEnvelopeActivity() = default;

    float level = 0.0f;          // envelope output, 0..1
    float stageProgress = 0.0f;  // used clamped to 0..1
    int32_t stage = 0;           // 1 attack, 2 hold, 3 decay, 4 sustain, 5 release; 0 none
    bool active = false;         // the values are live

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelEnvelopeActivity)
};
