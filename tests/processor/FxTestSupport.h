#pragma once

#include "processor/FxRackCommands.h"
#include "processor/OrvelAudioProcessor.h"

#include <array>
#include <vector>

// Shared helpers of the FX rack, preset and slot tests.
namespace fxtest
{
inline juce::String slotId (int slot, const juce::String& suffix)
{
    return orvel::fxSlotParameterId (slot, suffix);
}

inline float valueOf (OrvelAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameterState.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : -12345.0f;
}

// Every parameter's normalised value, in layout order.
inline std::vector<float> allValues (OrvelAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

inline juce::ValueTree rackState (OrvelAudioProcessor& p)
{
    return p.parameterState.state.getChildWithName ("FxRackState");
}

inline std::array<int, 16> chainOrder (OrvelAudioProcessor& p)
{
    std::array<int, 16> order {};
    for (int i = 0; i < 16; ++i)
        order[(size_t) i] = p.fxChainOrder[(size_t) i].load();
    return order;
}

inline std::array<int, 16> branches (OrvelAudioProcessor& p)
{
    std::array<int, 16> result {};
    for (int i = 0; i < 16; ++i)
        result[(size_t) i] = p.fxSlotBranches[(size_t) i].load();
    return result;
}

// What the parameter state's timer does: parameter changes reach the tree and the undo history.
inline void flush (OrvelAudioProcessor& p)
{
    p.parameterState.copyState();
}

// Starts a test from a clean undo history.
inline void settle (OrvelAudioProcessor& p)
{
    flush (p);
    p.undoManager.clearUndoHistory();
}

// Counts the host notifications of parameter changes and gestures.
struct HostNotifications : juce::AudioProcessorListener
{
    int changes = 0, gestureBegins = 0, gestureEnds = 0;
    bool changedOutsideGesture = false;
    int open = 0;

    void reset()
    {
        changes = gestureBegins = gestureEnds = open = 0;
        changedOutsideGesture = false;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        ++changes;
        changedOutsideGesture = changedOutsideGesture || open <= 0;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        ++gestureBegins;
        ++open;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        ++gestureEnds;
        --open;
    }
};
} // namespace fxtest
