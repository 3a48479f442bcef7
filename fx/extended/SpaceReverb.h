#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvel::fx
{
// Extended effect type 14 "Space Reverb" (id prefix "Space").
// An eight-line feedback delay network on the frame's tank lines: pre-delay
// and early reflections read the shared history, the input passes a one-pole
// low cut and a chain of one-sample all-passes (diffusion), each line is damped
// by a one-pole low-pass, the lines are mixed by a scaled 8-point Hadamard
// matrix (lossless, so the per-line gain alone sets the RT60 to DECAY), and a
// mid/side stage sets the width. Eleven acoustic and creative modes change the
// line scale, the diffusion chain, the line modulation, the early reflections
// and the output gain. FREEZE keeps the network circulating without damping,
// decay or new input.
//
// Mode 6 "Shimmer" never reaches this class: the frame hands that mode to its
// Shimmer engine (fx/extended/Shimmer.h).
//
// Parameters (effective values from the frame): 0 DECAY s, 1 SIZE %, 2 DAMPING
// Hz, 3 DIFFUSION %, 4 WIDTH %, 5 PREDELAY ms, 6 FREEZE, 7 LOW CUT Hz, 8 DUCK %.
class SpaceReverb
{
public:
    enum Mode : int32_t
    {
        room = 0,
        hall = 1,
        plate = 2,
        spring = 3,
        cave = 4,
        cosmic = 5,
        shimmer = 6,
        reverse = 7,
        gated = 8,
        dual = 9,
        ducked = 10,
        distorted = 11
    };

    static constexpr int32_t lineCount = 8;
    static constexpr int32_t maxDiffusionStages = 16;

    // Base times of the eight tank lines in seconds; even lines carry the left
    // channel, odd lines the right.
    static constexpr std::array<double, lineCount> lineSeconds { 0.0297, 0.0371, 0.0411, 0.0437,
                                                                 0.0533, 0.0599, 0.0677, 0.0719 };

    // Off the audio thread, after the frame has sized its tank lines for
    // state.sampleRate.
    void prepare (const ExtendedFxState& state);

    // Clears the all-pass and low-cut states; the frame clears the tank lines.
    void reset() noexcept;

    // One stereo sample in place, after the frame's input guard, parameter
    // update, followers and history write; the frame guards the result.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros, frozen or not: every tank line reads
    // zeros and every filter state of the mode is 0. Silence then gives
    // silence; zeros go into the lines and the line modulation moves on.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

    // The line scale of a mode: "Room" 0.55, "Plate" 0.85, "Spring" 0.43,
    // "Cave" 2.5, "Cosmic" 3.3, every other mode 1.4.
    static double modeScale (int32_t mode) noexcept;

private:
    float lowCutCoefficientFor (const ExtendedFxState& state, float cutoffHz) noexcept;
    float dampingCoefficientFor (const ExtendedFxState& state, float cutoffHz) noexcept;
    float lineGain (int32_t line, int32_t length, double decaySeconds, double sampleRate) noexcept;

    // The all-pass chain's states per channel (up to 16 stages, "Plate" HIGH),
    // the per-line all-pass of "Spring" HIGH and the low cut's one-pole states.
    std::array<std::array<float, maxDiffusionStages>, 2> allpassStates {};
    std::array<float, lineCount> springLineStates {};
    std::array<float, 2> lowCutStates {};

    // sin j and cos j, so the line modulation sin (2 pi phase + j) costs one
    // sine and one cosine per sample instead of eight sines.
    std::array<double, lineCount> lineSin {};
    std::array<double, lineCount> lineCos {};

    // Coefficients are worked out again only when their cutoff, length or
    // decay moves; NaN keys force the first computation.
    float lowCutKey = std::numeric_limits<float>::quiet_NaN();
    float lowCutCoefficient = 0.0f;
    float dampingKey = std::numeric_limits<float>::quiet_NaN();
    float dampingCoefficient = 0.0f;
    float frozenCoefficient = 0.0f; // the damping state's one-pole at 0.45 x rate
    double gainDecayKey = -1.0;
    std::array<int32_t, lineCount> gainLengthKeys {};
    std::array<float, lineCount> gains {};
};
} // namespace orvel::fx
