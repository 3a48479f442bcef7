/*
 * Holds the tables that tie the old fixed effect chain to the rack's slots, and uses them to
 * return slot parameters to their defaults or fill them from the old chain. Ids are built from a
 * slot number and a suffix, so one table serves every slot. The methods write through
 * setParameterValue and open no undo transaction themselves; a caller that wants a single undo
 * step opens it first.
 */
#include "processor/FxSlotDefaults.h"

#include "processor/FxRackCommands.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"

namespace orvel
{
const std::array<LegacyFxEffect, 5> legacyFxEffects { {
    { 1, "fxDistEnabled", "fxDistMix" },
    { 2, "fxChorusEnabled", "fxChorusMix" },
    { 3, "fxPhaserEnabled", "fxPhaserMix" },
    { 4, "fxDelayEnabled", "fxDelayMix" },
    { 5, "fxReverbEnabled", "fxReverbMix" },
} };

// The type code has to agree with legacyFxEffects: the conversion to the rack copies only rows
// whose code equals that of the effect being placed.
const std::array<LegacyFxParameterPair, 19> legacyFxParameterMap { {
    { 1, "DistMode", "fxDistMode" },
    { 1, "DistDriveDb", "fxDistDriveDb" },
    { 1, "DistOutputDb", "fxDistOutputDb" },
    { 2, "ChorusRateHz", "fxChorusRateHz" },
    { 2, "ChorusDepthMs", "fxChorusDepthMs" },
    { 2, "ChorusDelayMs", "fxChorusDelayMs" },
    { 2, "ChorusFeedback", "fxChorusFeedback" },
    { 3, "PhaserRateHz", "fxPhaserRateHz" },
    { 3, "PhaserDepth", "fxPhaserDepth" },
    { 3, "PhaserFeedback", "fxPhaserFeedback" },
    { 4, "DelayTimeLeftMs", "fxDelayTimeLeftMs" },
    { 4, "DelayTimeRightMs", "fxDelayTimeRightMs" },
    { 4, "DelayFeedback", "fxDelayFeedback" },
    { 4, "DelayCrossFeedback", "fxDelayCrossFeedback" },
    { 4, "DelayLowpassHz", "fxDelayLowpassHz" },
    { 5, "ReverbSize", "fxReverbSize" },
    { 5, "ReverbDamping", "fxReverbDamping" },
    { 5, "ReverbWidth", "fxReverbWidth" },
    { 5, "ReverbPreDelayMs", "fxReverbPreDelayMs" },
} };

// Quality plus the 71 suffixes a snapshot keeps, in another order. A built-in parameter missing
// from one of the two lists would be reset but not copied, or the reverse.
const std::array<const char*, 72> fxSlotEffectResetSuffixes {
    "Quality",
    "ReactorTwist", "ReactorBodyHz", "ReactorBite", "ReactorCoupling", "ReactorKeepLow", "ReactorCharacter",
    "ReactorQuality",
    "VidoziMetal", "VidoziToneHz", "VidoziAttack", "VidoziRaw", "VidoziKeepLow", "VidoziQuality",
    "RuzuzudiHeat", "RuzuzudiBody", "RuzuzudiPressure", "RuzuzudiToneHz", "RuzuzudiKeepLow", "RuzuzudiMode",
    "DistMode", "DistDriveDb", "DistOutputDb",
    "ChorusRateHz", "ChorusDepthMs", "ChorusDelayMs", "ChorusFeedback",
    "PhaserRateHz", "PhaserDepth", "PhaserFeedback",
    "DimensionRateHz", "DimensionDepthMs", "DimensionDelayMs", "DimensionWidth",
    "FlangerRateHz", "FlangerDepthMs", "FlangerDelayMs", "FlangerFeedback", "FlangerStereoPhase",
    "EqLowFrequencyHz", "EqLowGainDb", "EqMidFrequencyHz", "EqMidGainDb", "EqMidQ", "EqHighFrequencyHz",
    "EqHighGainDb",
    "CompressorThresholdDb", "CompressorRatio", "CompressorAttackMs", "CompressorReleaseMs", "CompressorKneeDb",
    "CompressorMakeupDb",
    "LimiterThresholdDb", "LimiterCeilingDb", "LimiterReleaseMs", "LimiterKneeDb",
    "DelayTimeLeftMs", "DelayTimeRightMs", "DelayFeedback", "DelayCrossFeedback", "DelayLowpassHz",
    "DelayRouting", "DelayTempoSync", "DelaySyncLeftDivision", "DelaySyncRightDivision",
    "ReverbSize", "ReverbDamping", "ReverbWidth", "ReverbPreDelayMs", "ReverbInputMode", "ReverbPreDelaySync",
    "ReverbPreDelayDivision",
};
} // namespace orvel

//==============================================================================
void OrvelAudioProcessor::setParameterToDefault (const juce::String& parameterId)
{
    // The default is held as a fraction of the range, while setParameterValue takes the
    // parameter's own units; on a linear 0 to 200 range, 0.25 becomes 50. An id without a
    // parameter is passed over.
    if (auto* parameter = parameterState.getParameter (parameterId))
        setParameterValue (parameterId, parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

// Covers the settings of all effect types, not just the one the slot holds. Type, switch, gains,
// mix and branch stay as they are.
void OrvelAudioProcessor::resetFxSlotEffectParameters (int slot)
{
    slot = juce::jlimit (0, orvel::fxSlotCount - 1, slot);
    for (const auto* suffix : orvel::fxSlotEffectResetSuffixes)
        setParameterToDefault (orvel::fxSlotParameterId (slot, suffix));

    // Every extended type: mode 0, its own default values, free running, division "1/16".
    for (const auto& descriptor : orvel::extendedFxDescriptors)
    {
        // Ids count slots from 1, so slot 2 gives "fxSlot3" followed by the effect's prefix.
        const auto prefix = orvel::fxSlotParameterId (slot, descriptor.idPrefix);
        setParameterToDefault (prefix + "Mode");
        for (int k = 1; k <= descriptor.parameterCount; ++k)
            setParameterToDefault (prefix + "P" + juce::String (k));
        setParameterToDefault (prefix + "Sync");
        setParameterToDefault (prefix + "Division");
    }

    for (const auto* suffix : { "ShimmerGate", "ShimmerTails", "ShimmerCascade" })
        setParameterToDefault (orvel::fxSlotParameterId (slot, suffix));
}

void OrvelAudioProcessor::seedFxSlotsFromLegacyFx()
{
    // Every slot receives all the mapped values whatever its type. They need no conversion because
    // both parameters of a pair share range and unit.
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
        for (const auto& pair : orvel::legacyFxParameterMap)
            if (const auto* legacy = parameterState.getRawParameterValue (pair.legacyId))
                setParameterValue (orvel::fxSlotParameterId (slot, pair.slotSuffix), legacy->load());
}
