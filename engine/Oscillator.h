#pragma once

#include "engine/EngineSettings.h"
#include "engine/FmOperatorBank.h"
#include "engine/WavetableBank.h"

#include <cstdint>
#include <memory>

namespace orvel
{
// The editor's name for one oscillator's engine record.
using OscillatorSettings = OscillatorEngineSettings;

// Phase warp of a phase t (0..1) for a warp mode (0 "Off", 1 "Bend +",
// 2 "Bend -", 3 "Asym", 4 "PWM", 5 "Fold"; any other mode is "Off") and an
// amount limited to 0..1 (not finite counts as 0). Amounts of 1e-6 or less
// leave the phase as it is.
double warpPhaseMap (double t, int32_t mode, float amount) noexcept;

// One mono oscillator stream: every unison member of a voice's oscillator
// slots, the sub oscillator, the wavetable audition and the editor's preview.
//
// Engines: 0 "Wavetable" reads a band-limited bank at a table position;
// 1 "Vintage", 2 "Hard Digital" and 3 "Electric" morph four analytic shapes
// (saw, "Pulse", "Triangle", "Sine") along the position and colour them with
// Character; 4 "FM Operators" runs the four-operator bank. All engines share the
// phase, the phase warp, a slow two-sine pitch drift in cents, and a click-free
// hand-over when the engine changes: the output goes on from the last sample and
// converges on the new engine with a 15 ms time constant.
//
// Members are public because the voice writes the modulation offsets and the
// pending-jump flag and reads the phase and wrap flag directly. The render calls
// take no lock, allocate nothing and make no system call.
class Oscillator
{
public:
    static constexpr int32_t engineWavetable = 0;
    static constexpr int32_t engineVintage = 1;
    static constexpr int32_t engineHardDigital = 2;
    static constexpr int32_t engineElectric = 3;
    static constexpr int32_t engineFm = 4;

    // Frequencies are limited to this (Hz): far above any rate's Nyquist, low
    // enough that every product of it stays finite.
    static constexpr double maximumFrequency = 1.0e6;

    Oscillator() noexcept = default;

    // Rate limited to 1..768000 Hz (44100 when not finite). The bank is not
    // owned: the caller keeps it alive while it is bound. Null leaves the
    // Wavetable engine silent.
    void prepare (double newSampleRate, const WavetableBank* newBank) noexcept;
    void prepare (double newSampleRate, const std::shared_ptr<const WavetableBank>& newBank) noexcept
    {
        prepare (newSampleRate, newBank.get());
    }

    // Hz, limited to 0..maximumFrequency; a value that is not finite means 0.
    // Also picks the bank's mip level.
    void setFrequency (double hz) noexcept;

    // Starts the phase at x (wrapped into 0..1) and clears drift, jump and FM state.
    void resetPhase (double startPhase) noexcept;

    // Moves only the phase (wrapped into 0..1), as hard sync does, keeping the
    // smoothed position, the drift and the FM state.
    void syncPhase (double newPhase) noexcept;

    void configure (const OscillatorEngineSettings& settings, const FmSettings& fmSettings) noexcept;

    // Latches Character and Drift and opens the gate; with retrigger set the FM
    // engine restarts its operator envelopes.
    void noteOn (bool retrigger) noexcept;
    void noteOff() noexcept;

    // Silences all running state (voice reset); the phase itself stays.
    void reset() noexcept;

    // targetCharacter and targetDrift from the base values and the modulation
    // offsets (an offset that is not finite counts as 0).
    void updateModulationTargets() noexcept;

    // The full path of every engine: table position (0..1), phase offset in
    // cycles, warp mode and amount, FM index modulation. Returns one sample and
    // advances the phase.
    float renderSample (float position, double phaseOffset, int32_t warpMode, float warpAmount, float fmModulation) noexcept;

    // The Wavetable engine's reads: the same result as renderSample; the plain
    // read skips the warp. Another engine falls through to renderSample.
    float renderWavetableSample (float position, double phaseOffset) noexcept;
    // One sample's advance of a wavetable oscillator whose output is multiplied
    // by 0 (the silent sub): the same phase, drift and glide steps as a render,
    // without the table read. Renders instead while an engine-change jump is
    // pending or fading, since that needs the output.
    void skipWavetableSample (float position) noexcept;
    float renderWarpedWavetableSample (float position, double phaseOffset, int32_t warpMode, float warpAmount, float fmModulation = 0.0f) noexcept;

    // The analytic engines and FM at phase t with increment inc and smoothed
    // position s; any other engine gives 0.
    float renderCharacterEngine (double t, double inc, float fmModulation, double phaseOffset, float s) noexcept;

    const WavetableBank* bank = nullptr;
    double sampleRate = 44100.0;
    double frequency = 440.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    int32_t mipLevel = 0;
    WavetableBank::Location cachedLocation {};
    int32_t cachedFrameCount = -1;
    int32_t cachedMipLevel = -1;
    float cachedPosition = 0.0f;
    bool wrapped = false;
    int32_t engine = 0;
    int32_t sourceShape = 0;
    float character = 0.35f;
    float drift = 0.0f;
    bool gate = false;
    bool jumpPending = false;
    float currentCharacter = 0.35f;
    float currentDrift = 0.0f;
    float smoothedPosition = 0.0f;
    float smoothing = 0.001f;
    float lastOutput = 0.0f;
    float jumpOffset = 0.0f;
    double driftPhaseA = 0.0;
    double driftPhaseB = 0.217;
    double driftIncrementA = 0.137 / 44100.0;
    double driftIncrementB = 0.100147 / 44100.0;
    float characterModulation = 0.0f;
    float driftModulation = 0.0f;
    float targetCharacter = 0.35f;
    float targetDrift = 0.0f;
    FmOperatorBank fm;

private:
    template <bool applyWarp>
    float renderWavetable (float position, double phaseOffset, int32_t warpMode, float warpAmount) noexcept;

    double startSample (double phaseOffset) noexcept;
    double driftedIncrement() noexcept;
    float finishSample (float y, double inc) noexcept;
};
} // namespace orvel
