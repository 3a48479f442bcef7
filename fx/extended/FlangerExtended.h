#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 25 "Flanger Extended" (id prefix "Comb").
// A swept tap of the shared history mixed with a reference: the input itself
// in "Classic" and "Negative" (the swept tap inverted), or a fixed 10 ms tap
// in "Through Zero", which the swept tap crosses so the comb passes through
// zero delay. Feedback goes back into the history sample written for the
// current call. Parameter 0 (RATE, Hz) is already replaced by the synced rate
// when tempo sync is on. Uses LFO phase A; keeps no state of its own.
class FlangerExtended
{
public:
    static constexpr int32_t classic = 0;
    static constexpr int32_t throughZero = 1;
    static constexpr int32_t negative = 2;
    static constexpr double throughZeroReferenceMs = 10.0;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros, silence gives silence and moves only the LFO.
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }
};
} // namespace orvel::fx
