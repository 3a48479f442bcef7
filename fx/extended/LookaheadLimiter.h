#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 29 "Lookahead Limiter" (id prefix "LimitV2").
// Drives the input by CEILING - THRESHOLD dB and holds it under CEILING: the
// gain follows the maximum of the driven peaks over the coming 5 ms (a sliding
// maximum in the state's lookahead rings), drops at once and recovers with
// RELEASE, and is applied to the history 5 ms back, so every peak is already
// caught when it plays. "Inter-sample Peak" also counts the Catmull-Rom curve
// at the quarter points between samples. A final clamp keeps every sample
// within the ceiling. The output lags by the lookahead, ceil(5 ms x rate),
// which the slot and the rack compensate. Writes `state.gainReductionDb`.
class LookaheadLimiter
{
public:
    static constexpr int32_t samplePeak = 0;
    static constexpr int32_t interSamplePeak = 1;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros (the delayed input): the queue holding
    // only the 0 of the last sample, the last driven samples at 0, the gain
    // settled where silence leaves it, the meter and the caches current.
    // Silence then gives silence, and only the queued peak's stamp moves.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    static void advanceSilence (ExtendedFxState& state) noexcept;

    // The lookahead, ceil(5 ms x rate); the slot delays its dry path by this and
    // the host is told (the processor's own rule uses the same figure).
    static int32_t latencySamples (double sampleRate) noexcept
    {
        return (int32_t) std::ceil (sampleRate * 0.005);
    }

    // The largest magnitude of the Catmull-Rom curve through four samples
    // (oldest first) at t = 0.25, 0.5 and 0.75 between the middle two.
    static float interSamplePeakOf (float x0, float x1, float x2, float x3) noexcept;

private:
    // Values kept while their inputs stand still (first use: out-of-range sentinels).
    float cachedThresholdDb = -1000.0f, cachedCeilingDb = -1000.0f;
    float drive = 1.0f, ceiling = 1.0f;
    float cachedReleaseMs = -1.0f, releaseCoefficient = 0.0f;
    double cachedRate = 0.0;
};
} // namespace orvel::fx
