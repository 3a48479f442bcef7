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

// A strip that shows an envelope's stage activity.
class OrvelEnvelopeActivity : public juce::Component
{
public:
    OrvelEnvelopeActivity() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelEnvelopeActivity)
};
