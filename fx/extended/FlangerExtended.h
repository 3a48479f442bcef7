#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 25 "Flanger Extended" (id prefix "Comb").
// Classic, through-zero and negative flanging on the shared history. Parameter 0
// (RATE, Hz) is already replaced by the synced rate when tempo sync is on.
//
// Not built yet: the stand-in passes the signal through.
class FlangerExtended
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

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }
};
} // namespace orvel::fx
