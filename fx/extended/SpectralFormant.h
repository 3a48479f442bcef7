#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 22 "Spectral / Formant" (id prefix "Spectral").
// A 1024-point phase vocoder per channel (spectral freeze, blur, tilt, formant
// shift) on the state's two spectral frames; its output lags by one frame.
//
// Not built yet: the stand-in delays the signal by its latency, so the
// dry path and the rack's branches stay in time.
class SpectralFormant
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

    // The output lags the input by one frame; the slot delays its dry path by
    // this and the host is told (the processor's own rule uses the same figure).
    static int32_t latencySamples (double) noexcept { return SpectralFrame::size; }
};
} // namespace orvel::fx
