#pragma once

#include "engine/EngineSettings.h"
#include "engine/FilterSection.h"
#include "engine/LinearSmoother.h"
#include "engine/ModulationValues.h"
#include "engine/Oscillator.h"
#include "engine/VectorMotion.h"
#include "engine/WavetableBank.h"

#include <array>
#include <cstdint>

namespace orvel
{

//==============================================================================
// One slot's granular cloud: up to eight grains, each reading the slot's bank at
// its own pitch, table position and pan under a smooth window, respawned from the
// layer's own generator when it ends. A plain value type; nothing allocates.
class NebulaLayer
{
public:
    static constexpr int maxGrains = 8;
    static constexpr uint32_t initialState = 0x4E454255u;

    static_assert (maxGrains == 8, "the wide sum runs the grains in the eight lanes of one register");

    // The grains field by field, so that a sample's grains can run side by
    // side in vector lanes.
    struct Grains
    {
        std::array<double, maxGrains> cyclePhase {};
        std::array<double, maxGrains> progress {};
        std::array<double, maxGrains> progressIncrement {};
        std::array<double, maxGrains> pitchRatio { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
        std::array<double, maxGrains> cycleIncrement {}; // at most 0.45
        std::array<float, maxGrains> positionOffset {};
        std::array<float, maxGrains> travel {};
        std::array<float, maxGrains> panOffset {};
        std::array<int32_t, maxGrains> mipLevel {};
    };

    // Grain count and normalisation of a quality (0 "ECO 1x" 4, 1 "NORMAL 2x" 6,
    // 2 "HIGH 4x" 8), the inner rate, and a restart from the initial state.
    void prepare (double innerSampleRate, int quality) noexcept;

    // Size limited to 15..250 ms, spread and travel to 0..1 (NaN keeps the old value).
    void setSettings (float newSizeMs, float newSpread, float newTravel) noexcept;

    // Not started, no last frequency, the generator at the given state.
    void restart (uint32_t newState) noexcept;

    // One stereo sample of the cloud at base frequency f (limited to
    // 1 .. 0.45 x inner rate), centre table position and pan.
    StereoSamplePair render (const WavetableBank& bank, double frequency, float position, float pan) noexcept;

    // Grain i anew: fresh phase, length, pitch, pan and position from the generator.
    void spawnGrain (int i, double frequency) noexcept;

    Grains grains {};
    float sizeMs = 80.0f;
    float spread = 0.65f;
    float travel = 0.35f;
    double innerRate = 44100.0;
    double lastFrequency = -1.0;
    int32_t grainCount = 4;
    float normalisation = 0.78436804f;
    uint32_t state = initialState;
    bool started = false;

private:
    float nextRandom() noexcept;
    void updateGrainPitch (size_t i, double frequency) noexcept;
    // The grains' sum of one sample, before the normalisation: grain by grain,
    // or (where the processor has them) all eight in vector lanes with the
    // same steps lane by lane.
    StereoSamplePair sumGrains (const WavetableBank& bank, int count, float position, float pan) noexcept;
    bool sumGrainsWide (const WavetableBank& bank, int count, float position, float pan, float& left, float& right) noexcept;
};

//==============================================================================
// A voice's sound sources: oscillator slots A-D of up to eight unison members
// each, the sub oscillator, the noise generator and the four granular layers,
// mixed into the inputs of the two filter paths and the direct pair. Along the
// way: unison detune and pan, phase modulation of A by B, hard sync of B to A,
// ring modulation of A and B, the vector pad's corner gains and sculpt shaper,
// and the slow Doduv ERE motion of the table positions.
//
// The owning voice drives it: settings and smoother targets when settings
// arrive, pans and frequencies at control rate, `render` once per inner sample.
// Members are public so the voice and its telemetry can read the effective
// values directly. A plain value type: the voice copies and swaps it whole;
// nothing here allocates, locks or makes a system call.
class VoiceOscillatorSection
{
public:
    static constexpr int slotCount = 4;
    static constexpr int maxUnison = 8;
    static constexpr int noiseTypeCount = 15;
    static constexpr uint32_t initialRandomState = 0x2545F491u;

    struct Output
    {
        StereoSamplePair path1;
        StereoSamplePair path2;
        StereoSamplePair direct;
    };

    // Route weights, in order: sub to filter 1, 2, direct; noise to filter 1, 2, direct.
    enum RouteWeight
    {
        subToFilter1 = 0,
        subToFilter2,
        subToDirect,
        noiseToFilter1,
        noiseToFilter2,
        noiseToDirect,
        routeWeightCount
    };

    VoiceOscillatorSection() noexcept = default;

    // Prepares all at the inner rate: every member with its slot's bank, the sub
    // with `subBank`, the smoothers, the noise coefficients (texture state
    // cleared), the granular layers for the quality; the Vareza amount restarts
    // from 0 towards its target and the motion depth jumps to its target.
    void prepare (double innerSampleRate, int quality, const std::array<const WavetableBank*, slotCount>& slotBanks,
                  const WavetableBank* subBank, const EngineSettings& settings) noexcept;

    // Re-prepares the 32 members with new banks and the sub with `subBank`.
    void setBanks (const std::array<const WavetableBank*, slotCount>& slotBanks, const WavetableBank* subBank) noexcept;

    // Voice reset: oscillators silent at phase 0, caches invalid, noise and
    // granular state cleared, motion stopped, Vareza amount 0.
    void reset() noexcept;

    // Settings arrival -------------------------------------------------------
    // Engine record and effective FM bank into every member of every slot; a
    // slot whose FM changed under a sounding note first flags a click-free jump.
    void configureOscillators (const EngineSettings& settings, const std::array<bool, slotCount>& fmChanged) noexcept;

    // Every smoother target except the route weights, the Vareza amount and the
    // motion depth; `jump` sets them at once instead of ramping.
    void updateSmootherTargets (const EngineSettings& settings, bool jump) noexcept;
    int32_t getSmootherSamplesRemaining() const noexcept;
    void advanceSmoothers() noexcept;

    // The Vareza amount's target and the layers' size, spread and travel.
    void applyNebulaSettings (const EngineSettings& settings) noexcept;
    // The Doduv ERE motion depth's target; `jump` sets it at once.
    void applyMotionSettings (const EngineSettings& settings, bool jump) noexcept;

    // Targets of the six sub and noise route weights: ramped while a voice
    // sounds off the fast path, else set at once.
    void updateSubNoiseRouting (const EngineSettings& settings, bool voiceSounding) noexcept;

    // The anchor coordinates of the settings against the default square.
    void setAnchors (const EngineSettings& settings) noexcept;
    void invalidateVectorCache() noexcept { vectorCacheValid = false; }

    // Pink, Brown and texture state back to their start.
    void clearNoiseState() noexcept;

    // Note start -------------------------------------------------------------
    // The note's random detune and pan values from the generator; unison and
    // vector caches become invalid.
    void rollUnisonRandoms() noexcept;

    // Start phases of the members below the unison count from each slot's
    // phase, the random phase and the phase spread; the sub starts at 0.
    void resetUnisonPhases (const EngineSettings& settings, float noteRandom) noexcept;

    // Layer seeds from the note's age and number; the Vareza amount fades in again.
    void restartNebula (uint64_t age, int note, const EngineSettings& settings) noexcept;

    // Control rate ------------------------------------------------------------
    // Member count, normalisation, effective unison values and pan gains,
    // recomputed only when their inputs changed.
    void updateUnisonPans (const EngineSettings& settings, const ModulationValues& inEffect) noexcept;

    // Member, sub and granular base frequencies for a pitch (note number with
    // glide) and bend (semitones), recomputed only when their inputs changed.
    void updateOscillatorFrequencies (const EngineSettings& settings, const ModulationValues& inEffect, double pitch,
                                      float bend) noexcept;

    // Character and drift modulation of every member.
    void updateCharacterAndDrift (const ModulationValues& inEffect) noexcept;

    // The motion value from the motion phase and depth.
    void refreshMotionValue() noexcept;

    // Per inner sample -------------------------------------------------------
    // The motion depth's ramp and the motion phase, one sample on.
    void advanceMotion() noexcept;
    // `samples` steps of advanceMotion.
    void advanceMotion (int samples) noexcept;

    // One inner sample of every source, routed to the filter paths. `modulation`
    // is this sample's, `inEffect` the control-rate values; `fmModulation` the
    // FM modulation of each slot; the motion offsets move the vector position.
    Output render (const EngineSettings& settings, const ModulationValues& modulation, const ModulationValues& inEffect,
                   const std::array<float, slotCount>& fmModulation, float motionX, float motionY,
                   float noteRandom) noexcept;

    // Stretch rendering --------------------------------------------------------
    // `count` (at most maxStretch) inner samples into the arrays of `out`, bit
    // for bit what as many render calls give when the modulation, the
    // control-rate values, the motion offsets and every smoother but the grain
    // cloud's amount stay as they are over the stretch; fmModulation[k][s] is
    // slot k's FM modulation at sample s.
    static constexpr int maxStretch = 64;
    struct StretchOutput
    {
        float* path1Left;
        float* path1Right;
        float* path2Left;
        float* path2Right;
        float* directLeft;
        float* directRight;
    };
    void renderStretch (const EngineSettings& settings, const ModulationValues& modulation,
                        const ModulationValues& inEffect, const std::array<const float*, slotCount>& fmModulation,
                        float motionX, float motionY, float noteRandom, int count, const StretchOutput& out) noexcept;

    // The vector pad's sculpt shaper of one value at a weight and the four
    // sculpt gains; a weight not above 0 leaves the value as it is.
    static float sculpt (float v, float weight, const std::array<float, 4>& s) noexcept;
    // sculpt of the first `count` (at most maxUnison) values in place, the same bits.
    static void sculptMembers (std::array<float, maxUnison>& y, int count, float weight, const std::array<float, 4>& s) noexcept;

    // One noise sample of the settings' type (0..14).
    float nextNoiseSample (int32_t type) noexcept;
    // Types 3..14 from a white sample.
    float noiseTextureSample (int32_t type, float white) noexcept;

    // Reads for the output stage and the telemetry.
    float getSlotGain (int slot) const noexcept { return slotGains[(size_t) slot].current; }
    float getSlotPan (int slot) const noexcept { return slotPans[(size_t) slot].current; }
    float getSculptWeight (int index) const noexcept { return sculptWeights[(size_t) index].current; }
    float getNebulaAmount() const noexcept { return nebulaAmount.current; }
    float getMotionDepth() const noexcept { return motionDepth.current; }
    const LinearSmoother& getRouteWeight (int index) const noexcept { return routeWeights[(size_t) index]; }
    int getUnisonCount() const noexcept { return unisonCount; }
    const Oscillator& getOscillator (int slot, int member) const noexcept { return oscillators[(size_t) slot][(size_t) member]; }
    Oscillator& getOscillator (int slot, int member) noexcept { return oscillators[(size_t) slot][(size_t) member]; }
    const Oscillator& getSubOscillator() const noexcept { return sub; }

    // Oscillators: slot A members 0..7, then B, C, D.
    std::array<std::array<Oscillator, maxUnison>, slotCount> oscillators {};

    // Unison state.
    int32_t unisonCount = 1;
    float unisonNorm = 1.0f;
    float effectiveDetune = 0.0f;       // cents, 0..50
    float effectiveRandomDetune = 0.0f; // cents, 0..50
    float effectiveCurve = 0.0f;
    float effectiveSpread = 0.0f;
    float effectiveRandomPan = 0.0f;
    std::array<std::array<float, maxUnison>, slotCount> panLeft {};
    std::array<std::array<float, maxUnison>, slotCount> panRight {};
    std::array<float, maxUnison> randomDetune {};
    std::array<float, maxUnison> randomPan {};
    std::array<float, 12> panCache {};
    bool panCacheValid = false;

    // Frequency cache: the twenty inputs of the last computation.
    std::array<double, 20> frequencyCache {};
    bool frequencyCacheValid = false;

    // The character and drift modulation every member of a slot last took:
    // while they stay, no member needs visiting (reset clears what they took).
    std::array<std::array<float, 2>, slotCount> memberModulation {};
    std::array<bool, slotCount> memberModulationValid {};

    // The engine settings every member of a slot was last configured with.
    // Only configure writes a member's engine, shape, character and drift, so
    // while a slot's settings stay as they were a new configure changes nothing
    // (FM excepted: its envelopes begin their segments again).
    std::array<OscillatorEngineSettings, slotCount> configuredEngines {};
    std::array<bool, slotCount> configuredEnginesValid {};

    // Sub oscillator, always on the Factory Core bank.
    Oscillator sub;

    // Granular layers and their base frequencies.
    std::array<NebulaLayer, slotCount> nebula {};
    std::array<double, slotCount> nebulaFrequencies { 440.0, 440.0, 440.0, 440.0 };

    // Vector pad.
    std::array<float, 3> vectorCache {}; // x, y, morph of the last corner gains
    bool vectorCacheValid = false;
    std::array<float, slotCount> cornerGains { 1.0f, 1.0f, 1.0f, 1.0f };
    bool defaultAnchors = true;

    // Doduv ERE motion.
    double motionPhase = 0.0;
    float motionValue = 0.0f;

    // Noise: the voice's generator (also behind the note random).
    uint32_t randomState = initialRandomState;
    std::array<float, 16> pinkRows {};
    float pinkSum = 0.0f;
    uint32_t pinkCounter = 0;
    bool pinkFilled = false;
    float brownState = 0.0f;
    float texturePreviousWhite = 0.0f;
    float texturePreviousDifference = 0.0f;
    double textureSlowPhase = 0.0;
    float textureLow650 = 0.0f;
    float textureLow3500 = 0.0f;
    float textureLow3 = 0.0f;
    float textureImpulse = 0.0f;
    float textureStepped = 0.0f;
    int32_t textureStepCounter = 0;

    // Noise coefficients of the inner rate.
    float brownPole = 0.0f;
    float brownInput = 1.0f;
    float textureRate = 44100.0f;
    float coefficient650 = 0.0f;
    float coefficient3500 = 0.0f;
    float coefficient3 = 0.0f;
    float impulseDecay = 0.0f;
    int32_t textureStepLength = 1;

    // Sub and noise routing.
    std::array<LinearSmoother, routeWeightCount> routeWeights {};
    bool routingSlowPath = false;

    // Smoothed settings.
    std::array<LinearSmoother, slotCount> slotGains {};
    LinearSmoother subGain;
    LinearSmoother noiseGain;
    std::array<LinearSmoother, slotCount> slotPans {};
    LinearSmoother fmAmount;
    LinearSmoother ringAmount;
    std::array<LinearSmoother, slotCount> warpAmounts {};
    LinearSmoother vectorX;
    LinearSmoother vectorY;
    LinearSmoother vectorAmount;
    std::array<LinearSmoother, 4> sculptWeights {};
    LinearSmoother nebulaAmount;
    LinearSmoother motionDepth;

    double innerRate = 88200.0;
    std::array<const WavetableBank*, slotCount> banks {};

    // Effective values of the last rendered sample (output stage, telemetry).
    std::array<float, slotCount> effectivePositions {};
    std::array<float, slotCount> effectiveLevels { 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<float, slotCount> effectiveWarps {};
    float effectiveFmAmount = 0.0f;
    float effectiveRingAmount = 0.0f;
    float effectiveVectorX = 0.5f;
    float effectiveVectorY = 0.5f;
    float effectiveMorph = 0.0f;

private:
    // Whether the first `count` members of slot k all run the FM engine.
    bool membersRunFm (size_t k, int count) const noexcept;

    // What one sample's sources share: warp modes, sculpt weights and gains;
    // also writes the effective values and the corner gains.
    struct SampleFrame
    {
        std::array<int32_t, slotCount> warpModes {};
        std::array<float, 4> sculptGains {};
        std::array<float, slotCount> weights {};
        bool sculptOn = false;
    };
    SampleFrame beginSample (const EngineSettings& settings, const ModulationValues& modulation, float motionX,
                             float motionY) noexcept;

    // How a slot's members are read this sample: rendered; only moved on
    // (Oscillator::skipSample), their output 0; or not touched at all.
    enum class SlotRead
    {
        render,
        skip,
        none
    };
    // After beginSample: each slot's level (smoothed gain x level factor x
    // corner gain) and how its members are read.
    std::array<float, slotCount> slotLevels() const noexcept;
    std::array<SlotRead, slotCount> slotReads (const std::array<float, slotCount>& levels, bool hardSync,
                                               double phaseModulationDepth) const noexcept;
    float nextSubOutput (const EngineSettings& settings, const ModulationValues& modulation) noexcept;
    float nextNoiseOutput (const EngineSettings& settings, const ModulationValues& modulation) noexcept;
    Output routeSources (const EngineSettings& settings, const std::array<float, slotCount>& sumLeft,
                         const std::array<float, slotCount>& sumRight, float ringLeft, float ringRight, float subOut,
                         float noiseOut) noexcept;

    void cornerWeights (const EngineSettings& settings, float x, float y, float motionX, float motionY,
                        std::array<float, slotCount>& weights) const noexcept;
    void updateCornerGains (const EngineSettings& settings, float x, float y, float morph) noexcept;
    void computeNoiseCoefficients() noexcept;
    float nextWhite() noexcept;
};
} // namespace orvel
