#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>

class OrvelAudioProcessor;

namespace orvel
{
struct EngineTelemetry;
struct EngineSettings;
} // namespace orvel

namespace orvel::ui
{
// The values the sound really uses now (scenes, the vector pad, modulation and
// the sounding voices), recomputed once per editor timer tick and published
// as three frames on the editor component and as properties on this
// processor's bound controls. One per editor; message thread only.
class EffectiveValueEngine
{
public:
    explicit EffectiveValueEngine (OrvelAudioProcessor& processor);
    ~EffectiveValueEngine();

    // Recomputes every effective value from the block the editor just read
    // (a default block when visuals are off); `live` while the engine renders.
    void refresh (juce::Component& editor, const orvel::EngineTelemetry& telemetry, bool live);

    // Writes the effective properties of one bound slider or combo box.
    void applyToComponent (juce::Component& component);

    // The value of this tick, else the parameter's raw value, else 0.
    double getValue (const juce::String& parameterId) const;

    // Stores a finite value under a non-empty id; anything else is ignored.
    void setValue (const juce::String& parameterId, double value);

    // Effective values of every family modulation moves, from one block.
    void publishTelemetry (const orvel::EngineTelemetry& telemetry);

    const std::map<juce::String, double>& getValues() const noexcept { return values; }

    // Grows with every change of a parameter value or of the processor's state
    // tree, from any thread: what is derived from them alone needs no new look
    // while it stays the same.
    std::uint64_t inputChangeCount() const noexcept;

private:
    double rawValue (const juce::String& parameterId) const;
    bool isLfoRateId (const juce::String& id) const;

    OrvelAudioProcessor* processor = nullptr;
    bool editorOnScreen = false;
    // While a refresh walks the registry: false when no scene layer is fully
    // weighted, so no control can be locked and the per-control query is skipped.
    bool sceneLockPossible = true;
    std::map<juce::String, double> values;
    // Settings records are large; they live here rather than on the stack.
    std::unique_ptr<orvel::EngineSettings> base, staticMorph, morphed, modulated;
    // Counts every change of what a refresh reads while nothing plays (parameter
    // values, the state tree), so a resting tick with nothing changed does nothing.
    struct InputWatch;
    std::unique_ptr<InputWatch> inputs;
    std::uint64_t restingKey = 0; // of the last refresh while not live; 0 after a live one

    JUCE_DECLARE_NON_COPYABLE (EffectiveValueEngine)
};

// The legacy id for oscillator 0, else "osc" + (index + 1) + suffix.
juce::String oscillatorParameterId (int oscillatorIndex, const juce::String& legacyId, const juce::String& suffix);
} // namespace orvel::ui
