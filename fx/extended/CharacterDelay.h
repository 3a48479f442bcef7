#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 15 "Character Delay" (id prefix "Echo").
// A delay on the frame's shared history whose character changes the feedback
// path or the playback: "Tape" (wow and flutter, soft saturation), "BBD"
// (darker, quadrature wobble, saturation), "Reverse" (two backwards readers
// half a window apart), "Multi-Tap" (2..8 evenly spaced taps), "Modulated"
// (deep chorus-like wobble), "Ducked" (the echo steps back while the input
// plays), "Band" (band-passed loop) and "Filter Pong" (band-passed, crossed
// feedback). Parameter 0 (TIME, ms) is already the synced length when tempo
// sync is on. The output is the wet echo only; feedback goes back into the
// history sample the frame wrote for this call.
class CharacterDelay
{
public:
    enum Mode : int32_t
    {
        tape = 0,
        bbd = 1,
        reverse = 2,
        multiTap = 3,
        modulated = 4,
        ducked = 5,
        band = 6,
        filterPong = 7
    };

    // Off the audio thread; this type keeps only small filter states.
    void prepare (const ExtendedFxState& state);

    // Clears the tone and band filter states; part of every frame reset.
    void reset() noexcept;

    // One stereo sample in place, after the frame's input guard, parameter
    // update, tempo sync, followers and history write; the frame guards the result.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros: the filters at 0 and their
    // coefficients current. Silence then gives silence; the LFOs move on.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    float tap (const ExtendedFxState& state, int32_t channel, double delaySamples, double wobble) const noexcept;

    std::array<float, 2> toneState {};
    std::array<float, 2> bandState {};

    // One-pole coefficients of the last cutoffs, so a resting TONE costs no exp per sample.
    float toneCutoff = -1.0f, toneCoefficient = 0.0f;
    float bandCutoff = -1.0f, bandCoefficient = 0.0f;
    double coefficientRate = 0.0;
};
} // namespace orvel::fx
