#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 26 "4-Band Parametric EQ" (id prefix "ParamEQ").
// Four bell bands in series per channel on the state's eight EQ sections (0-3
// left, 4-7 right), the same settings on both channels. A band that is
// bypassed by the mode or switched off by its ON parameter is designed at
// 0 dB, which is the exact identity, and keeps running, so no other band
// changes. Coefficients are designed every 32 samples and only for bands
// whose inputs moved. The designs outlive a reset, which clears only the
// sections' z1 and z2 (the frame does that).
class ParametricEq
{
public:
    static constexpr int32_t bandCount = 4;
    static constexpr uint64_t designInterval = 32;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // Every section at rest (z1 and z2 at 0) and designed for the current
    // parameters: silence gives silence and changes nothing.
    static bool restsOnSilence (const ExtendedFxState& state) noexcept;

    // The bell (peaking) section of the audio-EQ cookbook for a rate, centre
    // frequency (held to 10 Hz .. 0.45 x rate), gain in dB and Q (at least 0.2);
    // stores the coefficients and the design inputs, keeps z1 and z2.
    static void design (EqSection& section, double sampleRate, float frequency, float gainDb, float q) noexcept;

    // One transposed direct form II step; a result that is not finite becomes
    // 0, any other is held to -32..+32; the states are flushed.
    static float processSection (EqSection& section, float x) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }
};
} // namespace orvel::fx
