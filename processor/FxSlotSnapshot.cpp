/*
 * Copies a slot's complete settings into a record and writes them back, and builds the clipboard,
 * the A/B compare, the slot reset and the conversion of the old fixed chain around that. Copy and
 * paste both work on the one fxSlotClipboard, so the compare methods borrow it: they save its
 * content, run copyFxSlot or pasteFxSlot, and put the content back. Records hold values in the
 * parameters' own units, not as fractions. Paste and reset each open one undo transaction, while
 * the conversion continues the one that clearing the rack begins.
 */
#include "processor/FxSlotSnapshot.h"

#include "processor/FxRackCommands.h"
#include "processor/FxSlotDefaults.h"
#include "processor/OrvelAudioProcessor.h"

#include <cmath>

namespace orvel
{
// A suffix's place here is its index in FxSlotSnapshot::builtIn. Copy and paste both walk this
// list, so reordering it while records are held would send their values to the wrong parameters.
const std::array<const char*, fxSlotBuiltInValueCount> fxSlotBuiltInSuffixes {
    "DistMode", "DistDriveDb", "DistOutputDb",
    "ChorusRateHz", "ChorusDepthMs", "ChorusDelayMs", "ChorusFeedback",
    "PhaserRateHz", "PhaserDepth", "PhaserFeedback",
    "DimensionRateHz", "DimensionDepthMs", "DimensionDelayMs", "DimensionWidth",
    "FlangerRateHz", "FlangerDepthMs", "FlangerDelayMs", "FlangerFeedback", "FlangerStereoPhase",
    "DelayTimeLeftMs", "DelayTimeRightMs", "DelayFeedback", "DelayCrossFeedback", "DelayLowpassHz",
    "ReverbSize", "ReverbDamping", "ReverbWidth", "ReverbPreDelayMs",
    "EqLowFrequencyHz", "EqLowGainDb", "EqMidFrequencyHz", "EqMidGainDb", "EqMidQ", "EqHighFrequencyHz", "EqHighGainDb",
    "CompressorThresholdDb", "CompressorRatio", "CompressorAttackMs", "CompressorReleaseMs", "CompressorKneeDb",
    "CompressorMakeupDb",
    "LimiterThresholdDb", "LimiterCeilingDb", "LimiterReleaseMs", "LimiterKneeDb",
    "DelayRouting", "DelayTempoSync", "DelaySyncLeftDivision", "DelaySyncRightDivision",
    "ReverbInputMode", "ReverbPreDelaySync", "ReverbPreDelayDivision",
    "ReactorTwist", "ReactorBodyHz", "ReactorBite", "ReactorCoupling", "ReactorKeepLow", "ReactorCharacter",
    "ReactorQuality",
    "VidoziMetal", "VidoziToneHz", "VidoziAttack", "VidoziRaw", "VidoziKeepLow", "VidoziQuality",
    "RuzuzudiHeat", "RuzuzudiBody", "RuzuzudiPressure", "RuzuzudiToneHz", "RuzuzudiKeepLow", "RuzuzudiMode",
};
} // namespace orvel

namespace
{
int clampSlot (int slot) noexcept
{
    return juce::jlimit (0, orvel::fxSlotCount - 1, slot);
}

// Casting a float outside the int range is undefined, so the value is limited first, to
// 2147483520, the largest float below 2^31. Not-a-number would slip through the limits and is
// turned into 0 beforehand. Fractions drop toward zero: 2.9 gives 2 and -1.7 gives -1.
int truncatedToInt (float v) noexcept
{
    if (std::isnan (v))
        return 0;
    return (int) juce::jlimit (-2147483520.0f, 2147483520.0f, std::trunc (v));
}
} // namespace

void OrvelAudioProcessor::copyFxSlot (int slot)
{
    slot = clampSlot (slot);
    auto& snapshot = fxSlotClipboard;
    // A parameter the layout lacks leaves the record's field as it was.
    auto read = [this, slot] (const juce::String& suffix, auto&& store) {
        if (const auto* value = parameterState.getRawParameterValue (orvel::fxSlotParameterId (slot, suffix)))
            store (value->load());
    };

    snapshot.filled = true;
    // The effective type is stored rather than the raw parameters, so a paste can hand a single
    // code to setFxSlotTypeParameters.
    snapshot.typeCode = getEffectiveFxSlotType (slot);
    read ("Enabled", [&] (float v) { snapshot.enabled = truncatedToInt (v); });
    read ("InputDb", [&] (float v) { snapshot.inputDb = v; });
    read ("OutputDb", [&] (float v) { snapshot.outputDb = v; });
    read ("Mix", [&] (float v) { snapshot.mix = v; });
    snapshot.branch = getFxSlotBranch (slot);
    read ("Quality", [&] (float v) { snapshot.quality = truncatedToInt (v); });

    for (size_t i = 0; i < orvel::fxSlotBuiltInSuffixes.size(); ++i)
        read (orvel::fxSlotBuiltInSuffixes[i], [&] (float v) { snapshot.builtIn[i] = v; });

    for (size_t t = 0; t < orvel::extendedFxDescriptors.size(); ++t)
    {
        const auto& descriptor = orvel::extendedFxDescriptors[t];
        auto& block = snapshot.extended[t];
        const juce::String prefix (descriptor.idPrefix);
        read (prefix + "Mode", [&] (float v) { block.mode = truncatedToInt (v); });
        // Parameter ids count from P1 but the array from 0, so P1 lands in params[0]. Entries past
        // the type's count are neither read here nor written by a paste.
        for (int k = 1; k <= descriptor.parameterCount; ++k)
            read (prefix + "P" + juce::String (k), [&] (float v) { block.params[(size_t) k - 1] = v; });
        read (prefix + "Sync", [&] (float v) { block.hostSync = v >= 0.5f; });
        read (prefix + "Division", [&] (float v) { block.division = truncatedToInt (v); });
    }

    // The Shimmer switches have ids without an effect prefix and are kept in the first extended
    // block, which is why the paste writes them only when t is 0.
    auto& space = snapshot.extended[0];
    read ("ShimmerGate", [&] (float v) { space.shimmerGate = v >= 0.5f; });
    read ("ShimmerTails", [&] (float v) { space.shimmerTails = v >= 0.5f; });
    read ("ShimmerCascade", [&] (float v) { space.shimmerCascade = v >= 0.5f; });
}

bool OrvelAudioProcessor::pasteFxSlot (int slot)
{
    slot = clampSlot (slot);
    const auto& snapshot = fxSlotClipboard;
    // Before the first copy the record holds only its initial values, and pasting those would
    // overwrite the slot, so nothing is touched and the caller gets false.
    if (! snapshot.filled)
        return false;

    auto write = [this, slot] (const juce::String& suffix, float value) {
        setParameterValue (orvel::fxSlotParameterId (slot, suffix), value);
    };

    // Comes before the new transaction, so that if the state tree has to be created, this is not
    // part of the step that undoing the paste takes back.
    getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Paste FX slot");
    // The type goes first and the stored values follow, so the record has the last word on any
    // parameter that both write.
    setFxSlotTypeParameters (slot, snapshot.typeCode);
    write ("Enabled", (float) snapshot.enabled);
    write ("InputDb", snapshot.inputDb);
    write ("OutputDb", snapshot.outputDb);
    write ("Mix", snapshot.mix);
    write ("Quality", (float) snapshot.quality);
    // Directly, not through setFxSlotBranch: the paste stays one transaction.
    writeFxSlotBranch (slot, snapshot.branch);

    for (size_t i = 0; i < orvel::fxSlotBuiltInSuffixes.size(); ++i)
        write (orvel::fxSlotBuiltInSuffixes[i], snapshot.builtIn[i]);

    for (size_t t = 0; t < orvel::extendedFxDescriptors.size(); ++t)
    {
        const auto& descriptor = orvel::extendedFxDescriptors[t];
        const auto& block = snapshot.extended[t];
        const juce::String prefix (descriptor.idPrefix);
        write (prefix + "Mode", (float) block.mode);
        write (prefix + "Sync", block.hostSync ? 1.0f : 0.0f);
        write (prefix + "Division", (float) block.division);
        if (t == 0)
        {
            write ("ShimmerGate", block.shimmerGate ? 1.0f : 0.0f);
            write ("ShimmerTails", block.shimmerTails ? 1.0f : 0.0f);
            write ("ShimmerCascade", block.shimmerCascade ? 1.0f : 0.0f);
        }
        for (int k = 1; k <= descriptor.parameterCount; ++k)
            write (prefix + "P" + juce::String (k), block.params[(size_t) k - 1]);
    }
    return true;
}

void OrvelAudioProcessor::storeFxSlotCompareA (int slot)
{
    slot = clampSlot (slot);
    // copyFxSlot can only write to the clipboard, so the user's copied slot is set aside here and
    // restored once the record has been moved to the compare array.
    const auto clipboard = fxSlotClipboard;
    copyFxSlot (slot);
    fxSlotCompareSnapshots[(size_t) slot] = fxSlotClipboard;
    fxSlotClipboard = clipboard;
}

void OrvelAudioProcessor::swapFxSlotCompare (int slot)
{
    // This check does not limit the slot as the other methods do: a number out of range or a slot
    // without a stored A leaves everything unchanged, and past it the slot is a valid index.
    if (! hasFxSlotCompareA (slot))
        return;

    const auto clipboard = fxSlotClipboard;
    copyFxSlot (slot);
    // The present settings must be captured before the paste overwrites them. They then become the
    // new A, so a second swap brings back the first state. The compare records are plain
    // assignments outside the undo history; only the paste is undoable.
    const auto current = fxSlotClipboard;
    fxSlotClipboard = fxSlotCompareSnapshots[(size_t) slot];
    pasteFxSlot (slot);
    fxSlotCompareSnapshots[(size_t) slot] = current;
    fxSlotClipboard = clipboard;
}

bool OrvelAudioProcessor::hasFxSlotCompareA (int slot) const noexcept
{
    return slot >= 0 && slot < orvel::fxSlotCount && fxSlotCompareSnapshots[(size_t) slot].filled;
}

void OrvelAudioProcessor::resetFxSlotParameters (int slot)
{
    slot = clampSlot (slot);
    undoManager.beginNewTransaction ("Reset FX slot parameters");
    // These four get fixed values rather than the parameters' own defaults: on, 0 dB in and out,
    // and fully wet. The slot keeps its type and branch.
    setParameterValue (orvel::fxSlotParameterId (slot, "Enabled"), 1.0f);
    setParameterValue (orvel::fxSlotParameterId (slot, "InputDb"), 0.0f);
    setParameterValue (orvel::fxSlotParameterId (slot, "OutputDb"), 0.0f);
    setParameterValue (orvel::fxSlotParameterId (slot, "Mix"), 100.0f);
    resetFxSlotEffectParameters (slot);
}

void OrvelAudioProcessor::convertLegacyFxToRack()
{
    struct Entry
    {
        int typeCode;
        bool enabled;
        float mix;
    };
    std::array<Entry, orvel::legacyFxEffects.size()> entries {};
    // A parameter that does not exist reads as 0, so an effect without a switch counts as off and
    // is left out of the rack.
    auto valueOf = [this] (const char* id) {
        const auto* value = parameterState.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    };
    // Switches and mixes are gathered before the rack is cleared; the effects' other values are
    // read from the old parameters later, while the slots are filled.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& effect = orvel::legacyFxEffects[i];
        entries[i] = { effect.typeCode, valueOf (effect.enabledId) >= 0.5f, valueOf (effect.mixId) };
    }

    // Every change below belongs to the "Clear FX rack" transaction.
    clearFxRack();
    // The topology is held twice, as an atomic and as a tree property, and both are set so that
    // they agree. Only the property change goes through the undo manager.
    fxRoutingTopology.store (0, std::memory_order_relaxed);
    getOrCreateFxRackState().setProperty ("routingMode", 0, &undoManager);

    // Enabled effects are packed from slot 0 without gaps and keep the old order. With only Chorus
    // and Reverb on, slot 0 gets type 2 and slot 1 gets type 5.
    int slot = 0;
    for (const auto& entry : entries)
    {
        if (! entry.enabled)
            continue;
        setFxSlotTypeParameters (slot, entry.typeCode);
        setParameterValue (orvel::fxSlotParameterId (slot, "Enabled"), 1.0f);
        setParameterValue (orvel::fxSlotParameterId (slot, "Mix"), entry.mix);
        for (const auto& pair : orvel::legacyFxParameterMap)
            if (pair.typeCode == entry.typeCode)
                setParameterValue (orvel::fxSlotParameterId (slot, pair.slotSuffix), valueOf (pair.legacyId));
        ++slot;
    }
    // Set even when no effect was enabled, in which case the rack is left empty.
    setParameterValue ("fxRackMode", 1.0f);
}
