#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelAudioProcessor;

namespace orvel
{
struct EngineTelemetry;
}

// A live module diagram of kind 0..10 (vector, motion, signal flow, warp,
// unison, macros, LFO, sequencer, envelope, FX flow).
class OrvelModuleVisual : public juce::Component
{
public:
    OrvelModuleVisual (OrvelAudioProcessor& processor, int kind, int index);

    // Repaints only when what it shows changed.
    void refreshIfChanged (const orvel::EngineTelemetry& telemetry, bool live);
    void setEnvelopeIndex (int envelope);

    int getKind() const noexcept { return kind; }
    int getIndex() const noexcept { return index; }

private:
    OrvelAudioProcessor& processor;
    const int kind;
    const int index;
    int envelopeIndex = 0;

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
