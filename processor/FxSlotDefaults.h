#pragma once

#include <array>

namespace orvel
{
// One effect of the fixed FX chain of older sounds, as a rack effect type.
struct LegacyFxEffect
{
    int typeCode;          // 1 Distortion .. 5 Reverb
    const char* enabledId; // its switch
    const char* mixId;     // its mix
};

// Distortion, Chorus, Phaser, Delay, Reverb: the chain's fixed order.
extern const std::array<LegacyFxEffect, 5> legacyFxEffects;

// A fixed-chain parameter and the slot parameter with the same range, unit and default.
struct LegacyFxParameterPair
{
    int typeCode;           // the effect both belong to
    const char* slotSuffix; // "fxSlot" + N + slotSuffix
    const char* legacyId;
};

extern const std::array<LegacyFxParameterPair, 19> legacyFxParameterMap;

// Suffixes of the slot parameters that an effect reset returns to their
// defaults besides the extended effects' and the Shimmer switches: the
// quality switch and every built-in effect value.
extern const std::array<const char*, 72> fxSlotEffectResetSuffixes;
} // namespace orvel
