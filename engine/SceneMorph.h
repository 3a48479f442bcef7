#pragma once

#include "engine/EngineSettings.h"
#include "engine/ModulationValues.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace orvel
{
// Scene and vector morph: one XY position blends four stored corners (A..D)
// of the active scene bank into the sound fields of a settings record. Every
// routine here is a pure function over records its caller owns: no state, no
// allocation, no lock, safe on any thread.

enum SceneBankIndex : int32_t
{
    sceneBankOscMix = 0,
    sceneBankTone = 1,
    sceneBankFx = 2,
    sceneBankCustom = 3,
};

enum VectorSculptModeIndex : int32_t
{
    vectorSculptOff = 0,
    vectorSculptSharpen = 1,
    vectorSculptRound = 2,
    vectorSculptFlatten = 3,
    vectorSculptInvert = 4,
};

// One FX slot as far as the morph reads or writes it.
struct SceneMorphSlot
{
    int32_t type = 0;
    float mix = 0.0f;
    float distortionDriveDb = 0.0f;
};

// The compact form of every settings field the morph reads or writes, so the
// per-millisecond re-evaluation and the per-voice pass copy about a kilobyte
// instead of a whole EngineSettings. Per-oscillator arrays run A..D.
struct SceneMorphState
{
    float wavetablePosition = 0.0f;
    float phaseDegrees = 0.0f;
    std::array<float, 3> upperWavetablePositions {}; // oscillators 2..4
    std::array<float, oscillatorCount> fineCents {};
    std::array<float, oscillatorCount> warpAmounts {};
    std::array<float, oscillatorCount> pans {};
    std::array<float, oscillatorCount> gains {}; // linear
    float fmAmount = 0.0f;
    float ringAmount = 0.0f;
    float subGain = 0.0f;   // linear
    float noiseGain = 0.0f; // linear
    float filter1CutoffHz = 0.0f;
    float filter1Resonance = 0.0f;
    float filter1Drive = 0.0f; // linear
    float filter1Mix = 0.0f;
    float filter2CutoffHz = 0.0f;
    float filter2Resonance = 0.0f;
    float filter2Drive = 0.0f; // linear
    float filter2Mix = 0.0f;
    float vectorSculptAmount = 0.0f;
    float sceneGlobalSculptAmount = 0.0f;
    float sceneSculptOffset = 0.0f;
    float detuneCents = 0.0f;
    float stereoSpread = 0.0f;
    float attackSeconds = 0.0f;
    float releaseSeconds = 0.0f;
    float vectorX = 0.0f;
    float vectorY = 0.0f;
    float vectorAmount = 0.0f;
    std::array<int32_t, oscillatorCount> coarseSemitones {};
    bool filter1SceneCutoffEnabled = false;
    bool filter2SceneCutoffEnabled = false;
    int32_t vectorSculptMode = vectorSculptOff;
    float nebulaAmount = 0.0f;
    float nebulaSize = 80.0f; // ms
    float nebulaSpread = 0.65f;
    float nebulaTravel = 0.35f;
    SceneSettings scene; // soundDnaMass .. sceneCustomLanes
    bool vectorMotionEnabled = false;
    float fxDistDriveDb = 0.0f;
    float fxDelayMix = 0.0f;
    float fxReverbMix = 0.0f;
    float fxChorusMix = 0.0f;
    std::array<SceneMorphSlot, fxRackSlotCount> slots {};

    // Wavetable position of oscillator 0..3.
    float& oscWavetablePosition (int osc) noexcept;
    float oscWavetablePosition (int osc) const noexcept;

    // Fills every field from the settings.
    void capture (const EngineSettings& settings) noexcept;
    // Writes back every field except vectorMotionEnabled and the effect fields.
    void storeInto (EngineSettings& settings) const noexcept;
    // Writes back the four legacy effect values and each slot's type, mix and drive.
    void storeFxInto (EngineSettings& settings) const noexcept;

    // Field by field; floats compare by value, so a NaN never compares equal.
    bool operator== (const SceneMorphState& other) const noexcept;
    bool operator!= (const SceneMorphState& other) const noexcept { return ! (*this == other); }
};

static_assert (std::is_trivially_copyable_v<SceneMorphState>, "voices and the engine copy it as plain data");

//==============================================================================
// Corner weights A, B, C, D of (x, y) over the anchors {Ax, Ay, Bx, By, Cx, Cy, Dx, Dy}.
// The weights are non-negative and sum to 1; y grows upwards (A and B on top).
std::array<float, 4> computeVectorWeights (float x, float y, const std::array<float, 8>& anchors) noexcept;
std::array<float, 4> computeVectorWeights (float x, float y, const SceneCorners& anchors) noexcept;

// Lane curve 1 Ease In, 2 Ease Out, 3 Smooth; any other value Stepped. t is clamped to 0..1.
float applySceneLaneCurve (int32_t curve, float t) noexcept;

// Weights reshaped by a lane curve 1..4; other curves leave them unchanged.
std::array<float, 4> applySceneCurveToWeights (int32_t curve, const std::array<float, 4>& weights) noexcept;

// Maps a proportion 0..1 onto a scene target's range (geometric for the logarithmic rows).
float sceneTargetValueFromProportion (int32_t target, float proportion) noexcept;

// One lane's mapped value applied to one base value, in the target's unit.
float applySceneTargetValue (const SceneCustomLane& lane, const SceneSettings& scene, float amount, float value,
                             float base) noexcept;

// The CUSTOM bank's eight lanes at (x, y) with the given depth.
void blendSceneLayer (SceneMorphState& out, const SceneSettings& scene, float x, float y, float amount) noexcept;
void blendSceneLayer (EngineSettings& out, const SceneSettings& scene, float x, float y, float amount) noexcept;

// The whole morph. `out` must start as a copy of `src`; the motion offsets are
// added to the position only while vector motion is enabled in `src`.
void evaluateSceneMorph (SceneMorphState& out, const SceneMorphState& src, float motionX, float motionY) noexcept;
void evaluateSceneMorph (EngineSettings& out, const EngineSettings& src, float motionX, float motionY) noexcept;

// Adds Vector X / Y / Morph modulation to the position and amount of the
// active bank (or of the vector pad), each clamped to 0..1. A sum that is not
// a number adds nothing.
void applyVectorModulation (SceneMorphState& state, float modX, float modY, float modMorph) noexcept;
void applyVectorModulation (EngineSettings& settings, float modX, float modY, float modMorph) noexcept;
void applyVectorModulation (SceneMorphState& state, const ModulationValues& values) noexcept;
void applyVectorModulation (EngineSettings& settings, const ModulationValues& values) noexcept;

// True when a morph bank other than OSC MIX can move the sound: in layered
// mode one of the TONE, FX and CUSTOM depths is above 0, else the bank is 1..3.
bool hasActiveScene (const SceneMorphState& state) noexcept;

//==============================================================================
// The per-voice morph's three steps: capture a base, morph it with the motion
// offsets (after adding any vector modulation to it), write the result back.
SceneMorphState captureSceneMorphBase (const EngineSettings& settings) noexcept;
SceneMorphState evaluateVoiceSceneMorph (const SceneMorphState& base, float motionX, float motionY) noexcept;
// Writes the morphed sound fields; the effect fields stay as they are, a voice has none.
void applySceneMorphToSettings (EngineSettings& settings, const SceneMorphState& morphed) noexcept;
} // namespace orvel
