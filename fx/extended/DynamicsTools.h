#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 27 "Dynamics Tools" (id prefix "Dynamics").
// Each channel is split by two one-pole low-passes (LOW SPLIT, HIGH SPLIT held
// to at least 1.2 x LOW SPLIT) into low, mid and high bands that sum back to
// the input. "Gate" and "Expander" turn the whole signal down below
// THRESHOLD (at most 90 dB), "Multiband Compressor" compresses each band by
// its own level, "Dynamic EQ" compresses only the mid band by its own level,
// and "Transient Shaper" boosts onsets and cuts decays by the difference of
// the frame's quick and level followers. Envelopes live in the detector
// block (env0..env2). Writes `state.gainReductionDb` for the slot's meter.
class DynamicsTools
{
public:
    static constexpr int32_t gate = 0;
    static constexpr int32_t expander = 1;
    static constexpr int32_t multiband = 2;
    static constexpr int32_t dynamicEq = 3;
    static constexpr int32_t transientShaper = 4;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // The band filters at 0, the coefficients cached for the current
    // parameters, the detectors at or falling below the level's floor (the
    // transient shaper's followers at 0) and the meter's reduction the one a
    // silent sample gives: silence gives silence and only the detectors move.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    // `samples` silent calls at once; only while restsOnSilence.
    void advanceSilence (ExtendedFxState& state, int samples) const noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    // A detected band's gain in dB for a detector value.
    static float bandGainDb (const ExtendedFxState& state, int32_t mode, float env, float threshold, float ratio) noexcept;

    std::array<float, 2> lowState {}; // LOW SPLIT low-pass, left and right
    std::array<float, 2> topState {}; // HIGH SPLIT low-pass, left and right

    // Coefficients kept while their inputs stand still (-1: none yet).
    float cachedLowSplit = -1.0f, lowCoefficient = 0.0f;
    float cachedHighSplit = -1.0f, highCoefficient = 0.0f;
    float cachedAttackMs = -1.0f, attackCoefficient = 0.0f;
    float cachedReleaseMs = -1.0f, releaseCoefficient = 0.0f;
    double cachedRate = 0.0;
};
} // namespace orvel::fx
