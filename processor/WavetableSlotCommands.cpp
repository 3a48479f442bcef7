// The four oscillator wavetable slots (bank and id, mirrored in the state
// tree) and each oscillator's choice between the shared and its own FM bank.
#include "processor/OrvelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The array index is the slot number, so the order must stay A to D. Each name is also the key
// under which the state tree keeps that slot's id.
const char* const wavetableIdProperties[4] { "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" };

int clampSlot (int slot) noexcept
{
    return juce::jlimit (0, 3, slot);
}

// Zero maps to zero, so the caller must start from a non-zero value; a non-zero value never turns
// into zero.
uint32_t xorshift (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

// The bank is loaded before anything changes, so a failed load returns false and leaves the slot,
// its id and the state tree as they were.
bool OrvelAudioProcessor::setOscillatorWavetable (int slot, const juce::String& wavetableId, juce::String& errorText,
                                                  bool withUndo)
{
    slot = clampSlot (slot);
    const auto* property = wavetableIdProperties[slot];
    auto bank = wavetableLibrary.loadBank (wavetableId, errorText, true);
    if (bank == nullptr)
        return false;

    // The undoable write has to come before the plain one below. A ValueTree records an undo
    // action only when the value differs, so after a plain write there would be nothing left to
    // record.
    if (withUndo)
        parameterState.state.setProperty (property, wavetableId, &undoManager);
    oscillatorWavetables.publish (slot, std::move (bank));
    oscillatorWavetableIds[(size_t) slot] = wavetableId;
    parameterState.state.setProperty (property, wavetableId, nullptr);
    return true;
}

juce::String OrvelAudioProcessor::getOscillatorWavetableId (int slot) const
{
    return oscillatorWavetableIds[(size_t) clampSlot (slot)];
}

juce::String OrvelAudioProcessor::getOscillatorWavetableName (int slot) const
{
    // An id that the library no longer lists still needs a label, so it gets the built-in table's
    // name.
    if (const auto entry = wavetableLibrary.findEntry (getOscillatorWavetableId (slot)))
        return entry->name;
    return "Factory Core";
}

std::shared_ptr<const orvel::WavetableBank> OrvelAudioProcessor::getOscillatorWavetable (int slot) const
{
    return oscillatorWavetables.get (clampSlot (slot));
}

void OrvelAudioProcessor::loadOscillatorWavetableFromState (int slot, const juce::String& propertyName)
{
    auto id = parameterState.state.getProperty (propertyName, OrvelWavetableLibrary::factoryCoreId).toString();
    // There are two fallbacks: an id the library does not list is replaced here, and a listed one
    // that fails to load is replaced below. Both go through the setter without undo, so the tree
    // ends up naming the table in use and a restore adds no undo step.
    if (wavetableLibrary.findEntry (id) == nullptr)
        id = OrvelWavetableLibrary::factoryCoreId;
    juce::String ignored;
    if (! setOscillatorWavetable (slot, id, ignored, false))
        setOscillatorWavetable (slot, OrvelWavetableLibrary::factoryCoreId, ignored, false);
}

void OrvelAudioProcessor::reloadOscillatorWavetablesFromState()
{
    wavetableLibrary.rescan();
    for (int slot = 0; slot < 4; ++slot)
        loadOscillatorWavetableFromState (slot, wavetableIdProperties[slot]);
}

void OrvelAudioProcessor::syncOscillatorWavetableFromTree (const juce::String& propertyName, int slot)
{
    slot = clampSlot (slot);
    auto id = parameterState.state.getProperty (propertyName, OrvelWavetableLibrary::factoryCoreId).toString();
    if (id == oscillatorWavetableIds[(size_t) slot])
        return;
    // While the flag stays set no further rescan happens here, so several slots that change
    // together share one.
    if (! wavetableSyncRescanned)
    {
        wavetableLibrary.rescan();
        wavetableSyncRescanned = true;
    }
    // After a fallback the tree still names the absent table while the slot holds the factory id.
    // The two then differ, so the next call for this slot does not take the early return above.
    if (wavetableLibrary.findEntry (id) == nullptr)
        id = OrvelWavetableLibrary::factoryCoreId;

    juce::String error;
    auto bank = wavetableLibrary.loadBank (id, error, true);
    if (bank == nullptr)
    {
        id = OrvelWavetableLibrary::factoryCoreId;
        bank = wavetableLibrary.loadBank (id, error, true);
    }
    // The property is not written: undo and redo make no undo history of their own.
    if (bank != nullptr)
    {
        oscillatorWavetables.publish (slot, std::move (bank));
        oscillatorWavetableIds[(size_t) slot] = id;
    }
}

// The result depends on the seed, the amount, the listed ids and the tables now in the slots. A
// skipped slot uses one random number and a chosen slot two, so a different amount can also change
// which tables later slots receive.
int OrvelAudioProcessor::randomizeOscillatorWavetables (uint32_t seed, float amount, bool)
{
    wavetableLibrary.rescan();

    std::vector<std::string> ids;
    for (const auto& entry : wavetableLibrary.getEntries())
        ids.push_back (entry.id.toStdString());
    // Byte order of the UTF-8 texts, so every platform and locale draws the same.
    std::sort (ids.begin(), ids.end());
    if (ids.size() < 2)
        return 0;

    const auto count = (uint32_t) ids.size();
    // A zero seed would keep the generator at zero for good, so a fixed non-zero one takes its
    // place.
    auto x = seed != 0 ? seed : 0x9E3779B9u;
    int changed = 0;
    for (int slot = 0; slot < 4; ++slot)
    {
        x = xorshift (x);
        // The quotient is above 0 and at most 1: amount 0 skips every slot, amount 1 skips none,
        // and 0.25 lets about a quarter through.
        if ((double) x / 4294967295.0 > (double) amount)
            continue;
        x = xorshift (x);
        // With 5 ids and a remainder of 3 the candidates are tried in the order 3, 4, 0, 1, 2.
        const auto start = x % count;

        // One pass over the ids at most: a slot that finds nothing loadable stays as it is.
        for (uint32_t j = 0; j < count; ++j)
        {
            const auto candidate = juce::String::fromUTF8 (ids[(start + j) % count].c_str());
            // Passing over the current table means that the returned count covers real changes
            // only.
            if (candidate == oscillatorWavetableIds[(size_t) slot])
                continue;
            juce::String error;
            if (setOscillatorWavetable (slot, candidate, error, true))
            {
                ++changed;
                break;
            }
        }
    }
    return changed;
}

//==============================================================================
// FM banks

bool OrvelAudioProcessor::isOscillatorFmOwn (int oscillator) const noexcept
{
    const auto n = clampSlot (oscillator) + 1;
    const auto* value = parameterState.getRawParameterValue ("osc" + juce::String (n) + "FmOwn");
    return value != nullptr && value->load() >= 0.5f;
}

juce::String OrvelAudioProcessor::getOscillatorFmPrefix (int oscillator) const
{
    // The two prefixes end in matching parts, so the same suffix reaches a shared parameter or its
    // own counterpart: "fm4" or, for oscillator 1, "osc2Fm4".
    return isOscillatorFmOwn (oscillator) ? "osc" + juce::String (clampSlot (oscillator) + 1) + "Fm4" : juce::String ("fm4");
}

void OrvelAudioProcessor::setOscillatorFmOwn (int oscillator, bool own)
{
    oscillator = clampSlot (oscillator);
    const auto prefix = "osc" + juce::String (oscillator + 1);
    const bool wasOwn = isOscillatorFmOwn (oscillator);
    const auto* initialised = parameterState.getRawParameterValue (prefix + "FmOwnInitialized");
    // Only the first switch to an own bank copies the shared values. Later switches find the flag
    // set and keep what the oscillator's bank already holds.
    if (own && ! wasOwn && (initialised == nullptr || initialised->load() < 0.5f))
    {
        copySharedFmToOscillator (oscillator);
        return;
    }

    const ScopedParameterBatch batch (*this);
    mirrorParametersIntoTree();
    // The mirror call above still belongs to the previous undo transaction and the one after the
    // writes to this named one. The last beginNewTransaction keeps later edits out of this step.
    undoManager.beginNewTransaction ("Switch OSC " + juce::String (oscillator + 1) + " FM bank");
    // A bank that was in use counts as initialised even if the flag was never set, so switching
    // back to it later does not overwrite it.
    if (wasOwn)
        setParameterValue (prefix + "FmOwnInitialized", 1.0f);
    setParameterValue (prefix + "FmOwn", own ? 1.0f : 0.0f);
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction();
}

void OrvelAudioProcessor::copySharedFmToOscillator (int oscillator)
{
    oscillator = clampSlot (oscillator);
    const ScopedParameterBatch batch (*this);
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction ("Copy shared FM to OSC " + juce::String (oscillator + 1));

    const auto prefix = "osc" + juce::String (oscillator + 1);
    // The value passes through the target's own range, and a difference below one millionth is not
    // written, so parameters that already match see no change.
    auto writeReal = [] (juce::RangedAudioParameter& target, float realValue) {
        const auto normalised = target.convertTo0to1 (realValue);
        if (std::abs (target.getValue() - normalised) >= 1.0e-6f)
            writeNormalisedValue (target, normalised);
    };

    for (auto* parameter : getParameters())
    {
        auto* source = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Own-bank ids begin with "osc", so they are never taken as sources here.
        if (source == nullptr || ! source->paramID.startsWith ("fm4"))
            continue;
        const auto realValue = source->convertFrom0to1 (source->getValue());
        if (auto* target = parameterState.getParameter (prefix + "Fm4" + source->paramID.substring (3)))
            writeReal (*target, realValue);
    }
    // The flags follow the values, so the oscillator turns to its own bank only after the copy is
    // in place.
    for (const auto* flag : { "FmOwnInitialized", "FmOwn" })
        if (auto* target = parameterState.getParameter (prefix + flag))
            writeReal (*target, 1.0f);

    mirrorParametersIntoTree();
    undoManager.beginNewTransaction();
}
