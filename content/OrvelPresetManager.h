#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

// The preset library of one processor. This first form keeps the current sound's
// identity, the status text and the two callbacks the processor hands over; the
// catalogue, factory list, preset files and browser state arrive with the library proper.
class OrvelPresetManager
{
public:
    enum class Source
    {
        factory = 0,
        user = 1,
        project = 2,
    };

    struct Identity
    {
        juce::String name;
        juce::String id;
        juce::String category;
        Source source = Source::factory;
    };

    OrvelPresetManager (juce::AudioProcessor& processor,
                        juce::AudioProcessorValueTreeState& parameterState,
                        juce::UndoManager& undoManager,
                        std::function<void()> stateLoaded);

    // Invoked on the message thread after every load, once the new values are in place.
    std::function<void()> onStateLoaded;
    // Gives the oscillators random wavetables (seed, amount 0..1, mutate); returns the number changed.
    std::function<int (uint32_t, float, bool)> randomizeWavetables;

    // Takes the identity stored with a restored host state, then runs onStateLoaded.
    void restoreProjectIdentity();

    // "Presets/User" under the user data root (not created here).
    static juce::File getUserPresetFolder();

    const Identity& getCurrentIdentity() const noexcept { return current; }
    const juce::String& getStatusText() const noexcept { return statusText; }

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterState;
    juce::UndoManager& undoManager;

    Identity current;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE (OrvelPresetManager)
};
