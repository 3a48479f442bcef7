#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 20 "Lo-Fi" (id prefix "LoFi").
// Bit crushing, sample holding, wow and flutter, noise, vinyl crackle and VHS
// dropouts, all ending in hiss and the TONE low-pass. Held samples live in the
// state's detector block, the crackle in the state; wow runs on phase A and
// flutter on phase B.
class LoFi
{
public:
    enum Mode : int32_t
    {
        bitcrusher = 0,
        sampleReducer = 1,
        cassette = 2,
        vinyl = 3,
        vhs = 4
    };

    void prepare (const ExtendedFxState& state);

    // Clears the tone filter states.
    void reset() noexcept;

    // One stereo sample in place, fully wet.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros: no hiss (NOISE at 0), no click to come
    // or decaying, the held samples and the tone filter at 0, the tone cache
    // current. Silence then gives silence; the random draws, the wow and
    // flutter phases and the held samples' renewals move on.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // No latency reported: the tape modes' 4 ms read is part of their sound.
    static int32_t latencySamples (double) noexcept { return 0; }

    // round(q x clamp(x, -1, 1)) / q with q = 2^(bits - 1), bits rounded.
    static float quantise (float x, float bits) noexcept;

private:
    std::array<float, 2> tone {};
    float toneHz = -1.0f, toneCoefficient = 0.0f;
};
} // namespace orvel::fx
