#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 19 "Fuzz / Drive" (id prefix "Fuzz").
// Fuzz, hard clip, rectifier and two-band saturation with sag; with quality
// "HIGH" the shaper runs 4x through the state's oversamplers, fed by bands
// interpolated from the previous sample (the state's Fuzz memory).
class FuzzDrive
{
public:
    enum Mode : int32_t
    {
        fuzz = 0,
        hardClip = 1,
        rectifier = 2,
        multiband = 3
    };

    void prepare (const ExtendedFxState& state);

    // Clears the crossover, DC and tone filter states.
    void reset() noexcept;

    // One stereo sample in place, fully wet.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros: every filter (the oversamplers and their
    // interpolation memory in "HIGH") at 0 and every cache current. The shaper
    // takes its own rest off, so silence then gives silence and changes
    // nothing here; only the frame's followers move.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

    // The shaper of a mode for a driven sample m (bands and bias already in it);
    // "Multiband" shapes its driven bands on their own instead.
    static float shape (int32_t mode, float m, float driveGain, float low, float high) noexcept;

private:
    // Per channel. One crossover low-pass serves both bands: the high band is
    // the input minus the very same low-pass output.
    std::array<float, 2> crossover {}, dcBlock {}, tone {};

    float crossoverHz = -1.0f, crossoverCoefficient = 0.0f;
    float toneHz = -1.0f, toneCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float driveDb = -1.0f, driveGain = 1.0f;
    float lowDb = 0.0f, lowGain = 1.0f;
    float highDb = 0.0f, highGain = 1.0f;
};
} // namespace orvel::fx
