#pragma once

#include "fx/FxTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel::fx
{
// Space Reverb's "Shimmer" mode (mode 6): an engine of its own with an input
// HOLD, a grain pitch shifter on the input (GrainPitchShifter), pre-delay,
// diffusion, a size-modulated eight-line network with optional pitch-shifted
// feedback, an output gate, ducking and width. It reads the Space Reverb
// descriptor (entry 0) for its parameter ranges and smooths and modulates its
// 16 parameters itself.
//
// The frame (ExtendedFx) owns exactly one, prepares it with the frame, resets
// it with the frame, configures it while the slot is in that mode (configure
// may come before the first prepare) and, in that mode, hands it every sample
// with the slot's 16 modulation sums and the slot-off flag; nothing else of
// the frame runs for such a sample.
//
// Not built yet: the stand-in passes the signal through, guarded.
class Shimmer
{
public:
    // Off the audio thread: sizes every line for the rate, then resets.
    void prepare (double sampleRate);

    void configure (const ExtendedFxSettings& settings) noexcept;
    void reset() noexcept;

    // The slot's modulation sum of each parameter (1.0 = the whole range),
    // written by the frame before every sample.
    void setModulation (const std::array<float, 16>& sums) noexcept { modulation = sums; }

    // Set by the frame before every sample: true while the slot is switched off
    // (the input is then silence and the tail rings out).
    void setSlotDisabled (bool disabled) noexcept { slotDisabled = disabled; }

    // One stereo sample in place; the result is guarded.
    void process (float& left, float& right) noexcept;

    // Heap memory held by the lines and buffers, in bytes.
    size_t getMemoryBytes() const noexcept { return 0; }

private:
    std::array<float, 16> modulation {};
    bool slotDisabled = false;
};
} // namespace orvel::fx
