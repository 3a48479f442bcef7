#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 23 "Chorus / Ensemble" (id prefix "Ensemble").
// Two to six voices per channel read the shared history at LFO-swept delays
// spread evenly over one LFO cycle: "Multi Voice" (VOICES), "Tri Chorus"
// (three) and the four Dimension modes (four voices, depth 25 to 100 %, odd
// voices reading the other channel); the right channel's voices sit a quarter
// of a voice spacing behind the left's, so a mono input comes out stereo. Feedback goes back into the history
// sample written for the current call, so it travels through the same line.
// Parameter 0 (RATE, Hz) is already replaced by the synced rate when tempo
// sync is on. Uses LFO phase A; keeps no state of its own.
class ChorusEnsemble
{
public:
    static constexpr int32_t multiVoice = 0;
    static constexpr int32_t triChorus = 1;
    static constexpr int32_t maxVoices = 6;

    void prepare (const ExtendedFxState& state);
    void reset() noexcept;
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros, silence gives silence and moves only the
    // LFO, once the sine offsets are those of the current voice count.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // The number of voices a mode plays with a VOICES setting (2..6 in "Multi
    // Voice", rounded; three in "Tri Chorus"; four in the Dimension modes).
    static int32_t voiceCount (int32_t mode, float voicesParameter) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    // sin and cos of each voice's phase offset 2 pi v / V for the current V, so
    // a sine LFO costs one sin and one cos per sample for all voices.
    int32_t offsetVoices = 0;
    std::array<double, maxVoices> offsetSin {};
    std::array<double, maxVoices> offsetCos {};
    // sin and cos of the right channel's offset, a quarter of the spacing.
    double rightSin = 0.0, rightCos = 1.0;
};
} // namespace orvel::fx
