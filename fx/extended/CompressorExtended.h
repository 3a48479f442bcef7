#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 28 "Compressor Extended" (id prefix "CompV2").
// A stereo-linked feed-forward compressor with a soft knee: the side chain is
// the input through a one-pole high-pass (DETECTOR HP), detected as the
// louder channel's peak or the mean square of both, followed by env0 of the
// detector block with ATTACK and RELEASE; the auto-release modes stretch the
// release from 0.5 to 2.5 times RELEASE with the frame's level follower, so
// loud passages release slowly and quiet ones fast. Writes
// `state.gainReductionDb` for the slot's meter.
class CompressorExtended
{
public:
    static constexpr int32_t peak = 0;
    static constexpr int32_t rms = 1;
    static constexpr int32_t peakAutoRelease = 2;
    static constexpr int32_t rmsAutoRelease = 3;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // The side chain at 0, the detector at or falling below the level's floor,
    // the coefficients cached for the current parameters and the meter's
    // reduction the one a silent sample gives: silence gives silence and only
    // the detector moves.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    // `samples` silent calls at once; only while restsOnSilence.
    void advanceSilence (ExtendedFxState& state, int samples) const noexcept;

    // The static curve: gain reduction in dB (0 or above) of a detected level
    // `overDb` above the threshold, with the knee width and ratio.
    static float gainReductionDb (float overDb, float kneeDb, float ratio) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    std::array<float, 2> sideChainLow {}; // the high-pass's low-pass states, left and right

    // Coefficients kept while their inputs stand still (-1: none yet).
    float cachedCutoff = -1.0f, cutoffCoefficient = 0.0f;
    float cachedAttackMs = -1.0f, attackCoefficient = 0.0f;
    float cachedReleaseMs = -1.0f, releaseCoefficient = 0.0f;
    double cachedRate = 0.0;
};
} // namespace orvel::fx
