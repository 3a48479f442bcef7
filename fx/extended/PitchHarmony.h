#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// Extended effect type 16 "Pitch / Harmony" (id prefix "Pitch").
// One to four pitch voices read out of the shared history by the state's
// delay-line shifter (`pitchVoice`), spread across the stereo field:
// "Pitch Shift" (one voice), "Chromatic Harmony" (voice i at (i + 1) x SHIFT),
// "Diatonic Harmony" (voice i (i + 1) x STEPS degrees up the scale from the
// tracked note), "Octaver" (-12, -24, +12, +24), "Micro Detune" and "Doubler"
// (two voices +-DETUNE, the doubler with short extra taps) and "Crystal Echo"
// (shifted voices and reversed readers fed back into the history, then the
// state's private Reverb, `state.crystalReverb`, configured by the frame).
// The output is wet only.
class PitchHarmony
{
public:
    enum Mode : int32_t
    {
        pitchShift = 0,
        chromaticHarmony = 1,
        diatonicHarmony = 2,
        octaver = 3,
        microDetune = 4,
        doubler = 5,
        crystalEcho = 6
    };

    // Off the audio thread; this type keeps only the Crystal Echo filter states.
    void prepare (const ExtendedFxState& state);

    // Clears the Crystal Echo filter states; part of every frame reset.
    void reset() noexcept;

    // One stereo sample in place, after the frame's input guard, parameter
    // update, followers and history write; the frame guards the result.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // With the history reading zeros every mode gives silence, "Crystal Echo"
    // once its echo filter and its reverb have rung out. "Diatonic Harmony"
    // also asks for a tracker ring of zeros, whose analyses find no note, and
    // for the harmony of the current note and settings. Silence then changes
    // nothing here; the voices' phases and the tracker's ring position move on.
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;
    void advanceSilence (ExtendedFxState& state, int samples) const noexcept;

    // No latency: the output is in time with the input.
    static int32_t latencySamples (double) noexcept { return 0; }

private:
    void trackPitch (ExtendedFxState& state, float x) noexcept;
    static void analysePitch (ExtendedFxState& state) noexcept;

    // The tracked note (rounded), ROOT, SCALE row and STEPS, and the scale
    // note nearest that note with its degree.
    struct Harmony
    {
        int32_t note = 0, root = 0, scale = 0, steps = 0;
        int32_t nearest = 0, degree = 0;
    };

    // The tracked note (rounded), ROOT, SCALE and STEPS the harmony is found for.
    static Harmony harmonyKey (const ExtendedFxState& state) noexcept;
    static bool sameKey (const Harmony& a, const Harmony& b) noexcept;
    const Harmony& findHarmony (const ExtendedFxState& state) noexcept;

    static int32_t voiceCount (const ExtendedFxState& state) noexcept;
    // Voice i's shift in semitones; `chord` is read in "Diatonic Harmony".
    static double voiceSemitones (const ExtendedFxState& state, const Harmony* chord, int32_t voice) noexcept;
    static int32_t harmonyInterval (const Harmony& harmony, int32_t voice) noexcept;

    std::array<float, 2> echoLowpass {};
    Harmony harmony;
    bool harmonyValid = false;
    float echoCoefficient = 0.0f;
    double echoCoefficientRate = 0.0;
};
} // namespace orvel::fx
