#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 17 "Stereo Tools" (id prefix "Stereo").
// Width, Haas delay, doubler, mono bass, mid / side and polarity, then rotation,
// balance and output gain. Works on mid and side: WIDTH scales the side, the
// Haas and Doubler modes rebuild the pair from the shared history first.
class StereoTools
{
public:
    enum Mode : int32_t
    {
        width = 0,
        haas = 1,
        doubler = 2,
        monoBass = 3,
        midSide = 4,
        polarity = 5
    };

    // The doubler reads its two detuned voices over this window.
    static constexpr double doublerWindowMs = 35.0;

    void prepare (const ExtendedFxState& state);

    // Clears the mono-bass filter state and the cached coefficients.
    void reset() noexcept;

    // One stereo sample in place, fully wet.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros: the mono-bass filter at 0 and every
    // cache current. Silence then gives silence; the doubler's voices move on.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    // Coefficients worked out again only when their parameter moves.
    float bassLowpass = 0.0f;
    float bassHz = -1.0f, bassCoefficient = 0.0f;
    float rotationDegrees = 0.0f, rotationCos = 1.0f, rotationSin = 0.0f;
    float outputDb = 0.0f, outputGain = 1.0f;
};
} // namespace orvel::fx
