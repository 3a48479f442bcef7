#include "processor/OrvelParameterState.h"

#include <cstring>

namespace orvel
{
namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
} // namespace

OrvelParameterState::OrvelParameterState (juce::AudioProcessor& owner, juce::UndoManager* undoManagerToUse,
                                          const juce::Identifier& valueTreeType, ParameterLayout parameterLayout)
    : juce::AudioProcessorValueTreeState (owner, undoManagerToUse, valueTreeType, std::move (parameterLayout))
{
    const auto& parameters = owner.getParameters();
    entryCount = parameters.size();
    entries = std::make_unique<Entry[]> ((size_t) entryCount);
    for (int i = 0; i < entryCount; ++i)
    {
        // One lookup by id per parameter: there are thousands, and every id
        // is unique in the layout, so a parameter with a value here is this
        // state's own.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        auto* value = ranged != nullptr ? getRawParameterValue (ranged->paramID) : nullptr;
        if (value == nullptr)
            continue;
        entries[(size_t) i].parameter = ranged;
        entries[(size_t) i].value = value;
        ranged->addListener (this);
    }
}

OrvelParameterState::~OrvelParameterState()
{
    for (int i = 0; i < entryCount; ++i)
        if (auto* parameter = entries[(size_t) i].parameter)
            parameter->removeListener (this);
}

std::atomic<float>* OrvelParameterState::getRawParameterValue (int parameterIndex, const juce::String& id) const
{
    if (parameterIndex >= 0 && parameterIndex < entryCount)
    {
        const auto& entry = entries[(size_t) parameterIndex];
        if (entry.parameter != nullptr && std::strcmp (entry.parameter->paramID.toRawUTF8(), id.toRawUTF8()) == 0)
            return entry.value;
    }
    return getRawParameterValue (id);
}

OrvelParameterState::Entry* OrvelParameterState::entryFor (int parameterIndex) noexcept
{
    if (parameterIndex < 0 || parameterIndex >= entryCount || entries[(size_t) parameterIndex].parameter == nullptr)
        return nullptr;
    return &entries[(size_t) parameterIndex];
}

// Called on whatever thread changed the value: only atomics here.
void OrvelParameterState::parameterValueChanged (int parameterIndex, float)
{
    if (auto* entry = entryFor (parameterIndex))
        entry->pending.fetch_or (entry->openGestures.load() > 0 ? changedInGesture : changedOutsideGesture);
}

void OrvelParameterState::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    auto* entry = entryFor (parameterIndex);
    if (entry == nullptr)
        return;
    if (gestureIsStarting)
    {
        entry->openGestures.fetch_add (1);
        return;
    }
    // An unmatched end leaves the count at zero rather than below it.
    auto open = entry->openGestures.load();
    while (open > 0 && ! entry->openGestures.compare_exchange_weak (open, open - 1)) {}
}

juce::ValueTree OrvelParameterState::childFor (Entry& entry)
{
    // The tree is replaced on a restore; the cached child is found again then.
    if (entry.child.isValid() && entry.child.getParent() == state)
        return entry.child;
    entry.child = state.getChildWithProperty (idProperty, entry.parameter->paramID);
    return entry.child;
}

bool OrvelParameterState::flushParameterEdits()
{
    const juce::ScopedLock lock (flushLock);
    // Written past the framework's own tree listener, as its flush does: that
    // listener would hand the written value back to the parameter, and a host
    // that has moved it since would lose its newer value.
    auto* frameworkListener = (juce::ValueTree::Listener*) static_cast<juce::AudioProcessorValueTreeState*> (this);
    bool anyWritten = false;
    for (int i = 0; i < entryCount; ++i)
    {
        auto& entry = entries[(size_t) i];
        if (entry.parameter == nullptr || entry.pending.load (std::memory_order_relaxed) == 0)
            continue;
        const auto pending = entry.pending.exchange (0);
        auto child = childFor (entry);
        if (! child.isValid())
            continue;
        const float value = entry.value->load();
        if (const auto* held = child.getPropertyPointer (valueProperty); held != nullptr && (float) *held == value)
            continue;
        // An undo of a gesture's change must reach the parameter again, so that
        // write keeps every listener; a change outside any gesture never
        // becomes an undo step.
        if ((pending & changedInGesture) != 0)
            child.setProperty (valueProperty, value, undoManager);
        else
            child.setPropertyExcludingListener (frameworkListener, valueProperty, value, nullptr);
        anyWritten = true;
    }
    return anyWritten;
}

juce::ValueTree OrvelParameterState::copyState()
{
    const juce::ScopedLock lock (flushLock);
    flushParameterEdits();
    return state.createCopy();
}

void OrvelParameterState::timerCallback()
{
    // The framework's own timer callback, with this class's flush: quick while
    // values move, slower when they rest.
    auto& timer = *(juce::Timer*) static_cast<juce::AudioProcessorValueTreeState*> (this);
    const bool anyWritten = flushParameterEdits();
    timer.startTimer (anyWritten ? 1000 / 50 : juce::jlimit (50, 500, timer.getTimerInterval() + 20));
}

void flushParameterEdits (juce::AudioProcessorValueTreeState& state)
{
    if (auto* orvelState = dynamic_cast<OrvelParameterState*> (&state))
        orvelState->flushParameterEdits();
    else
        state.copyState();
}
} // namespace orvel
