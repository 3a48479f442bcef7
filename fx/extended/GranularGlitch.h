#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 21 "Granular / Glitch" (id prefix "Buffer").
// Two families of playback on the shared history:
// - grains ("Granular Delay", "Time Stretch"): up to four (ECO) or eight (HIGH)
//   sine-squared grains of SIZE, started DENSITY-often at a sprayed delay and
//   a random pan, each reading at the pitch ratio (times SPEED when stretching);
// - slices ("Stutter", "Retrigger", "Reverse", "Buffer Freeze"): one reader
//   that replays the slice captured two slices back (four times over in
//   "Stutter", twice at double speed in "Retrigger", backwards in "Reverse"),
//   or loops the last slice of the held history while frozen.
// The frame sets `state.frozen` (HOLD or "Buffer Freeze") before this runs;
// parameter 0 (SIZE, ms) is already tempo-synced. Feedback goes back into the
// history only while it runs free.
class GranularGlitch
{
public:
    enum Mode : int32_t
    {
        granularDelay = 0,
        stutter = 1,
        retrigger = 2,
        reverse = 3,
        timeStretch = 4,
        bufferFreeze = 5
    };

    // Off the audio thread; the grains and slice clocks live in the state.
    void prepare (const ExtendedFxState& state);

    // Forgets the slice reader's last read and any running crossfade; part of every frame reset.
    void reset() noexcept;

    // One stereo sample in place, after the frame's input guard, parameter
    // update, tempo sync, followers, freeze decision and history write; the
    // frame guards the result.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

    // Whether a sample of silence gives silence, on a history that reads only
    // zeros: it does unless the history is held (HOLD or "Buffer Freeze"),
    // which the frame may begin to do at any sample.
    static bool restsOnSilence (const ExtendedFxState& state) noexcept;

    // `samples` silent process calls at once, only while restsOnSilence: the
    // grains, the slice clocks and the random draws move as those calls move
    // them, without reading the history. Called before the frame moves its
    // history on, so that each call's write index is at hand.
    void advanceSilence (ExtendedFxState& state, int samples) noexcept;

private:
    // The slice length in samples and the pitch ratio of the current parameters.
    static int32_t sliceSamplesOf (const ExtendedFxState& state) noexcept;
    static double ratioOf (const ExtendedFxState& state) noexcept;

    static int32_t grainsInUse (const ExtendedFxState& state) noexcept;
    // One sample's countdown to the next grain, which starts it when due.
    static void countDownToGrain (ExtendedFxState& state, int32_t sliceSamples) noexcept;
    // How far a grain's read delay moves per sample.
    static double grainStep (const ExtendedFxState& state, double ratio) noexcept;
    // `samples` unheard grain steps at once.
    static void advanceGrains (ExtendedFxState& state, int32_t sliceSamples, double ratio, int samples) noexcept;

    void processGrains (ExtendedFxState& state, int32_t sliceSamples, double ratio, float& left, float& right) noexcept;
    // One sample's slice reader; unheard, it only moves on (a history of zeros
    // gives exactly 0 from every read).
    template <bool heard>
    void processSlices (ExtendedFxState& state, int32_t sliceSamples, double ratio, int32_t writeIndex, float& left,
                        float& right) noexcept;

    // The slice reader jumps when the history freezes or runs again and when
    // the slice length changes; the slice fades do not cover those jumps, so
    // the reader from before the jump carries on through the material it was
    // playing and fades out while the new one fades in.
    double lastDelay = 0.0;  // the slice reader's delay on the previous sample
    float lastGain = 0.0f;   // its fade on the previous sample
    double lastRate = 1.0;   // its playback rate
    int32_t lastWriteIndex = 0;
    bool lastFrozen = false;
    bool lastValid = false;  // a previous slice sample exists since reset

    double fadeDelay = 0.0;  // the outgoing reader
    float fadeGain = 0.0f;
    double fadeRate = 1.0;
    int32_t fadeRemaining = 0;
    int32_t fadeLength = 0;
};
} // namespace orvel::fx
