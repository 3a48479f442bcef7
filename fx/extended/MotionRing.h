#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 18 "Motion / Ring" (id prefix "Motion").
// Tremolo, harmonic tremolo, auto pan, vibrato, rotary, auto wah, ring modulation
// and a Hilbert frequency shifter. Parameter 0 (RATE, Hz) is already replaced by
// the synced rate when tempo sync is on. The LFO runs on the state's phase A,
// the carrier (ring, shifter) on phase B.
class MotionRing
{
public:
    enum Mode : int32_t
    {
        tremolo = 0,
        harmonicTremolo = 1,
        autoPan = 2,
        vibrato = 3,
        rotary = 4,
        autoWah = 5,
        ringMod = 6,
        frequencyShifter = 7
    };

    // Takes the Hilbert taps (coefficient x window) from the frame's table.
    void prepare (const ExtendedFxState& state);

    // Clears the filter states and the rotary's drum phase.
    void reset() noexcept;

    // One stereo sample in place, fully wet.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros: the filters and (shifting) the Hilbert
    // lines at 0, the harmonic tremolo's crossover current. Silence then gives
    // silence; the phases and the lines' index move on.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // No latency reported: the shifter's 31-sample lag is part of its sound.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    float hilbertQuadrature (const std::array<float, HilbertLines::taps>& line, int32_t newest) const noexcept;

    // Weighted Hilbert taps; only the even indices carry weight.
    std::array<float, HilbertLines::taps> hilbertTaps {};

    std::array<float, 2> crossoverLowpass {}; // harmonic tremolo, rotary: per channel
    std::array<float, 2> wahS1 {}, wahS2 {};   // auto wah state-variable filter, per channel

    // The drum rotor turns at 0.7 x the LFO rate on a phase of its own: as a
    // multiple of the wrapped phase A it would jump at every wrap and click.
    double drumPhase = 0.0;

    float crossoverHz = -1.0f, crossoverCoefficient = 0.0f;
    float rotaryCoefficient = 0.0f;
};
} // namespace orvel::fx
