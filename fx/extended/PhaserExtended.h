#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 24 "Phaser Extended" (id prefix "Sweep").
// 2, 4, 8, 12 or 16 first-order all-pass stages per channel (the mode), swept
// up to 2.5 octaves either side of CENTER by LFO phase A, with feedback from
// the last stage and the stereo offset STEREO between the channels' LFOs. The
// output is (input + all-pass chain) / 2, so N stages cut N / 2 notches.
// Parameter 0 (RATE, Hz) is already replaced by the synced rate when tempo
// sync is on.
class PhaserExtended
{
public:
    static constexpr int32_t maxStages = 16;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // Every stage and the feedback at 0: silence in gives silence out and
    // moves only the LFO (advanceSilence).
    bool restsOnSilence() const noexcept;
    void advanceSilence (ExtendedFxState& state, int samples) const noexcept;

    // The stage count of a mode: 2, 4, 8, 12, 16.
    static int32_t stageCount (int32_t mode) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    std::array<std::array<float, maxStages>, 2> stages {}; // all-pass states per channel
    std::array<float, 2> feedback {};                      // last stage's previous output per channel
};
} // namespace orvel::fx
