#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orvel
{
// The processor's parameter state. The framework's parameter state mirrors
// every parameter change into the state tree through the undo manager, so a
// host's automation would pile up in the undo history without end (and an undo
// would take the automation back). This one mirrors a change through the undo
// manager only when it was made inside a change gesture on that parameter (an
// editor control, a command); any other change (a host's automation from any
// thread) reaches the tree without an undo action.
//
// Every flush of parameter values into the tree goes through
// flushParameterEdits: the framework's own flush (its timer, its copyState)
// would record everything. copyState is hidden here for that reason; a caller
// that holds only a juce::AudioProcessorValueTreeState reference calls the
// free function flushParameterEdits below.
class OrvelParameterState : public juce::AudioProcessorValueTreeState,
                            private juce::AudioProcessorParameter::Listener
{
public:
    OrvelParameterState (juce::AudioProcessor& owner, juce::UndoManager* undoManagerToUse,
                         const juce::Identifier& valueTreeType, ParameterLayout parameterLayout);
    ~OrvelParameterState() override;

    // Writes every changed parameter value into its PARAM child; gesture changes
    // through the undo manager, others without. Returns whether any was written.
    bool flushParameterEdits();

    // The framework's copyState, with the flush above.
    juce::ValueTree copyState();

    // The raw value of the parameter with this id, found through the owner's
    // parameter at `parameterIndex` when that is the one (no search), else by id.
    std::atomic<float>* getRawParameterValue (int parameterIndex, const juce::String& id) const;
    using juce::AudioProcessorValueTreeState::getRawParameterValue;

private:
    enum : uint32_t { changedOutsideGesture = 1, changedInGesture = 2 };

    struct Entry
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
        std::atomic<int32_t> openGestures { 0 };
        std::atomic<uint32_t> pending { 0 };
        juce::ValueTree child;
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void timerCallback() override;
    Entry* entryFor (int parameterIndex) noexcept;
    juce::ValueTree childFor (Entry& entry);

    std::unique_ptr<Entry[]> entries;
    int entryCount = 0;
    juce::CriticalSection flushLock;
};

// Flushes through OrvelParameterState when `state` is one, else through the
// framework's copyState.
void flushParameterEdits (juce::AudioProcessorValueTreeState& state);
} // namespace orvel
