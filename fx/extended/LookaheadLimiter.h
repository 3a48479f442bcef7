#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 29 "Lookahead Limiter" (id prefix "LimitV2").
// A limiter that looks ahead 5 ms through a sliding maximum and plays the
// history that far back; its output lags by the lookahead. Writes
// `state.gainReductionDb` for the slot's meter.
//
// Not built yet: the stand-in delays the signal by its latency, so the
// dry path and the rack's branches stay in time.
class LookaheadLimiter
{
public:
    // Off the audio thread, after the frame has sized its shared buffers for
    // state.sampleRate: size or precompute what this type keeps itself.
    void prepare (const ExtendedFxState& state);

    // Clears this type's own running state; part of every frame reset.
    void reset() noexcept;

    // One stereo sample in place, after the frame's input guard, parameter
    // update, tempo sync, followers and history write; the frame guards the result.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // The lookahead, ceil(5 ms x rate); the slot delays its dry path by this and
    // the host is told (the processor's own rule uses the same figure).
    static int32_t latencySamples (double sampleRate) noexcept
    {
        return (int32_t) std::ceil (sampleRate * 0.005);
    }
};
} // namespace orvel::fx
