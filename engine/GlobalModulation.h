#pragma once

#include "engine/EngineSettings.h"
#include "engine/ModulationValues.h"
#include "engine/SceneMorph.h"

#include <array>
#include <cstdint>

namespace orvel
{
// Bookkeeping of the per-sample re-morph that Vector X / Y / Morph modulation
// and vector motion drive. The engine holds one (next to its sceneSourceState);
// a voice can hold its own for its per-voice pass.
struct GlobalModulationState
{
    std::array<float, 5> globalModCache {}; // Vector X, Y, Morph sums, motion X, Y of the last evaluation
    bool globalModCacheValid = false;
    int32_t globalModCountdown = 0; // samples until the next evaluation may run
    bool globalModWasActive = false;

    // The scene source changed: evaluate again at the next sample.
    void invalidate() noexcept
    {
        globalModCountdown = 0;
        globalModCacheValid = false;
    }

    // Back to the state of a new engine.
    void reset() noexcept
    {
        invalidate();
        globalModWasActive = false;
    }
};

struct GlobalModulationResult
{
    bool evaluated = false;  // the morph ran and its result was written into the settings
    bool fxChanged = false;  // an effect value changed: the active FX rack needs configuring again
};

// One sample's step: re-runs the scene morph of `source` (the unmodulated
// scene fields of the block) with the modulated position and the motion
// offsets, at most once per millisecond and only while something moves it (or
// once more right after it stopped), and writes the result into `settings`.
// With `includeEffects` false (a voice) the effect fields are left alone.
// Allocates nothing; the FX rack itself is the caller's to configure.
GlobalModulationResult applyGlobalSceneModulation (GlobalModulationState& state, const SceneMorphState& source,
                                                   EngineSettings& settings, const ModulationValues& values,
                                                   float motionX, float motionY, double sampleRate,
                                                   bool includeEffects = true) noexcept;

struct StereoCutoffs
{
    float left;
    float right;
};

// Splits a cutoff into left and right cutoffs `spread` semitones apart (spread
// clamped to -24..24), centred on the cutoff and each kept to 10..20000 Hz.
// A spread of 0 or one that is not finite leaves both at the cutoff.
StereoCutoffs stereoCutoffPair (float cutoffHz, float spreadSemitones) noexcept;
} // namespace orvel
