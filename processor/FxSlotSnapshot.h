#pragma once

#include "engine/FxRackSettings.h"

#include <array>
#include <cstdint>

namespace orvel
{
inline constexpr int fxSlotBuiltInValueCount = 71;

// Suffixes of a slot's built-in effect parameters ("fxSlot" + N + suffix), in
// the order a snapshot keeps their values.
extern const std::array<const char*, fxSlotBuiltInValueCount> fxSlotBuiltInSuffixes;

// One FX slot's complete settings, for the slot clipboard and the A/B compare.
// Not part of it: the chain position and the slot's hold controller settings.
struct FxSlotSnapshot
{
    bool filled = false;
    int32_t typeCode = 0; // effective type code 0..29
    int32_t enabled = 1;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    float mix = 100.0f;
    int32_t branch = 0;  // 0 A, 1 B, 2 POST
    int32_t quality = 0; // 0 ECO, 1 HIGH
    std::array<float, fxSlotBuiltInValueCount> builtIn {};
    // One block per extended type code 14..29. Only the mode, the values (beyond
    // the type's parameter count untouched), sync, division and, in the first
    // block, the three Shimmer switches are used.
    std::array<ExtendedFxSettings, 16> extended {};
};
} // namespace orvel
