#pragma once

#include "engine/FxRackSettings.h"

#include <array>
#include <cstdint>

namespace orvel
{
// Every engine setting of one audio block. A plain value: built fresh with the
// defaults below for each block, filled from the parameters, copied into the
// engine and its voices. Percentages are held as 0..1, times in seconds, gains
// as linear factors, unless a field says otherwise.

struct OscillatorEngineSettings
{
    int32_t engine = 0;      // 0 Wavetable, 1 Vintage, 2 Hard Digital, 3 Electric, 4 FM Operators
    int32_t sourceShape = 0; // 0 Saw, 1 Pulse, 2 Triangle, 3 Sine
    float character = 0.35f;
    float drift = 0.0f; // 0..12
};

// One operator of a four-operator FM bank; times in seconds, level and sustain 0..1.
struct FmOperatorSettings
{
    float ratio = 1.0f;
    float level = 1.0f;
    float attackSeconds = 0.005f;
    float decaySeconds = 0.3f;
    float sustain = 0.75f;
    float releaseSeconds = 0.25f;
};

// A four-operator FM bank (the shared bank or an oscillator's own bank).
struct FmSettings
{
    int32_t algorithm = 0;
    float index = 0.35f;
    float feedback = 0.0f;
    int32_t modSource = 0;
    float modDepth = 0.0f;
    std::array<FmOperatorSettings, 4> operators {
        FmOperatorSettings { 1.0f, 1.0f, 0.005f, 0.3f, 0.75f, 0.25f },
        FmOperatorSettings { 2.0f, 0.7f, 0.005f, 0.3f, 0.25f, 0.25f },
        FmOperatorSettings { 3.0f, 0.45f, 0.005f, 0.2f, 0.1f, 0.2f },
        FmOperatorSettings { 1.0f, 0.35f, 0.005f, 0.2f, 0.0f, 0.2f },
    };
};

// Oscillators 2..4; oscillator 1 keeps the same fields at the top level.
struct OscillatorToneSettings
{
    float wavetablePosition = 0.0f;
    float phase = 0.0f; // turns
    float pan = 0.0f;   // -1..1
    int32_t coarseSemitones = 0;
    float fineCents = 0.0f;
    float gain = 0.0f;
    int32_t warpMode = 0; // 0 Off, 1 Bend +, 2 Bend -, 3 Asym, 4 PWM, 5 Fold
    float warpAmount = 0.0f;
};

struct ScenePoint
{
    float x = 0.0f;
    float y = 0.0f;
};

using SceneCorners = std::array<ScenePoint, 4>; // corners A..D

inline constexpr SceneCorners defaultSceneAnchors { ScenePoint { 0.0f, 1.0f }, ScenePoint { 1.0f, 1.0f },
                                                    ScenePoint { 0.0f, 0.0f }, ScenePoint { 1.0f, 0.0f } };

struct SceneCustomLane
{
    int32_t target = 0; // a scene target row 0..58, 0 Off
    std::array<float, 4> corners { 0.5f, 0.5f, 0.5f, 0.5f };
    int32_t curve = 0; // 0 Linear, 1 Ease In, 2 Ease Out, 3 Smooth, 4 Stepped
};

// The fields the scene morph reads.
struct SceneSettings
{
    float soundDnaMass = 0.0f;
    float soundDnaGrain = 0.0f;
    float soundDnaMotion = 0.0f;
    int32_t sceneBank = 0; // 0 OSC MIX, 1 TONE, 2 FX, 3 custom
    float sceneAmount = 0.0f;
    bool sceneCustomRelativeControls = false;
    bool sceneGlobalSculpt = false;
    bool sceneLayered = false;
    bool sceneRelativeTone = false;
    bool sceneRelativeFx = false;
    std::array<float, 4> sceneLayerDepth {};
    std::array<ScenePoint, 4> scenePosition {};
    std::array<SceneCorners, 4> sceneAnchors { defaultSceneAnchors, defaultSceneAnchors, defaultSceneAnchors,
                                               defaultSceneAnchors };
    // Corners A..D × lanes: WT position, cutoff Hz, sculpt, drive dB.
    std::array<std::array<float, 4>, 4> sceneTone { std::array<float, 4> { 0.15f, 18000.0f, 0.0f, 0.0f },
                                                    std::array<float, 4> { 0.65f, 8000.0f, 0.35f, 4.0f },
                                                    std::array<float, 4> { 0.45f, 2000.0f, 0.6f, 8.0f },
                                                    std::array<float, 4> { 0.9f, 12000.0f, 0.15f, 2.0f } };
    // Corners A..D × lanes: drive dB, delay mix, reverb mix, chorus mix.
    std::array<std::array<float, 4>, 4> sceneFx { std::array<float, 4> { 0.0f, 0.08f, 0.12f, 0.1f },
                                                  std::array<float, 4> { 9.0f, 0.12f, 0.06f, 0.25f },
                                                  std::array<float, 4> { 14.0f, 0.28f, 0.16f, 0.1f },
                                                  std::array<float, 4> { 2.0f, 0.35f, 0.48f, 0.55f } };
    SceneCorners activeSceneAnchors = defaultSceneAnchors;
    std::array<SceneCustomLane, 8> sceneCustomLanes {};
};

struct VectorMotionSettings
{
    bool enabled = false;
    int32_t shape = 0;     // 0 Orbit, 1 Figure 8, 2 Diamond, 3 Random Smooth
    int32_t rateMode = 0;  // 0 Free, 1 Sync
    int32_t syncRate = 2;  // 4 Bars, 2 Bars, 1 Bar, 1/2, 1/4, 1/8, 1/16, 1/8T, 1/16T
    int32_t retrigger = 0;
    int32_t direction = 0; // 0 Clockwise, 1 Counter-clockwise
    float rateHz = 0.2f;
    float depthX = 1.0f;
    float depthY = 1.0f;
    float phase = 0.0f; // turns
};

struct FilterSettings
{
    int32_t mode = 0;  // 0 LP, 1 HP, 2 BP, 3 Bypass, 4 Notch, 5 Peak, 6 Vowel Morph, 7 Comb +, 8 Comb -
    int32_t model = 0; // 0 Clean SVF, 1 Ladder 24, 2 OTA 12, 3 Comb, 4 State Variable, 5 Formant
    int32_t driveStyle = 2; // 0 Clean, 1 Soft Clip, 2 Tanh, 3 Asymmetric
    float cutoffHz = 18000.0f;
    float resonance = 0.0f;
    float drive = 1.0f;
    float keyTracking = 0.0f; // 0..2
    float mix = 1.0f;
    bool slope24 = false;
    bool usesModel2 = false;
    int32_t vowelA = 0;
    int32_t vowelB = 3;
    float vowelMorph = 0.0f;
    float formantShift = 0.0f; // semitones
};

struct AmpEnvelopeSettings
{
    float attackSeconds = 0.01f;
    float decaySeconds = 0.15f;
    float sustain = 0.75f;
    float releaseSeconds = 0.25f;
    float velocityAmount = 1.0f;
    float holdSeconds = 0.0f;
    float attackCurve = 0.0f;
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
    bool retriggerFromZero = true;
    bool loop = false;
};

struct EnvelopeSettings
{
    float attackSeconds = 0.0f;
    float decaySeconds = 0.0f;
    float sustain = 0.0f;
    float releaseSeconds = 0.0f;
    float holdSeconds = 0.0f;
    float attackCurve = 0.0f;
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
    float velocity = 0.0f;
    bool retriggerFromZero = true;
    bool loop = false;
};

struct LfoSettings
{
    int32_t shape = 0; // 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 Saw Down, 5 Sample & Hold
    float rateHz = 1.0f;
    float startPhase = 0.0f; // turns
    bool retriggerOnNote = true;
    int32_t scope = 1; // 0 Global, 1 Poly
    bool tempoSync = false;
    float syncBeats = 1.0f;
    int32_t retriggerMode = 1; // 0 Free, 1 Retrig, 2 Transport
    bool unipolar = false;
    float delaySeconds = 0.0f;
    float fadeInSeconds = 0.0f;
    float slewSeconds = 0.0f;
};

inline constexpr int msegMaxPoints = 32;

struct MsegSettings
{
    int32_t mode = 0;     // 0 One Shot, 1 Loop, 2 Envelope
    int32_t rateMode = 0; // 0 Free, 1 Sync
    int32_t syncRate = 2; // 0..8 as the sync choice, 9 8 Bars, 10 16 Bars, 11 1/32, 12 1/64
    float durationSeconds = 2.0f;
    bool retriggerOnNote = true;
    int32_t scope = 1; // 0 Global, 1 Poly
    int32_t retriggerMode = 1; // 0 Free, 1 Retrig, 2 Transport
    bool unipolar = false;
    int32_t pointCount = 8;
    bool usePointTimes = false;
    int32_t loopStart = 0;
    int32_t loopEnd = 7;
    int32_t sustainPoint = 4;
    std::array<float, msegMaxPoints> pointValues { 0.0f, 1.0f, 0.6f, 0.2f, 0.75f, 0.35f, 0.55f };
    std::array<float, msegMaxPoints> pointTimes {};
    std::array<float, msegMaxPoints - 1> curves {};
    std::array<int32_t, msegMaxPoints - 1> segmentTypes {}; // 0 Smooth, 1 Linear, 2 Step
};

struct ModRoute
{
    bool enabled = true;
    int32_t source = 0;
    int32_t destination = 0;
    float amount = 0.0f;
    int32_t via = 0;
    int32_t fxTarget = 0;
    int32_t polarity = 0; // 0 Native, 1 Bipolar, 2 Unipolar, 3 Invert
    float curve = 0.0f;
    int32_t curveMode = 0; // 0 Power, 1 S-Curve
    float smoothingSeconds = 0.0f;
    bool macroRangeEnabled = false;
    float macroRangeMin = 0.0f;
    float macroRangeMax = 0.0f;
};

inline constexpr int modRouteCount = 64;
inline constexpr int sequencerStepCount = 32;

struct SequencerStep
{
    int32_t pitch = 0;
    float velocity = 1.0f;
    float gate = 0.8f;
    float probability = 1.0f;
    int32_t ratchet = 1;
    float mod = 0.0f;
};

// Arpeggiator, chord memory and step sequencer.
struct ArpeggiatorSettings
{
    bool arpEnabled = false;
    int32_t arpMode = 0; // Up, Down, Up/Down, Random, Order
    int32_t arpRate = 2; // 1/4, 1/8, 1/16, 1/32, 1/8T, 1/16T
    int32_t arpOctaves = 1;
    float arpGate = 0.75f;
    float arpSwing = 0.0f;
    bool chordEnabled = false;
    int32_t chordTranspose = 0;
    std::array<int32_t, 4> chordIntervals { 0, 4, 7, 12 };
    bool seqEnabled = false;
    int32_t seqRate = 2;
    int32_t seqLength = 16;
    std::array<SequencerStep, sequencerStepCount> steps {};
};

struct FinishSettings
{
    bool enabled = false;
    float bodyDb = 0.0f;
    float airDb = 0.0f;
    float density = 0.0f;
    float width = 1.0f; // 0..2
    float monoBassHz = 0.0f;
    bool gainMatch = true;
    float mix = 1.0f;
    float trimDb = 0.0f;
};

inline constexpr int oscillatorCount = 4;
inline constexpr int macroCount = 8;

struct EngineSettings
{
    int32_t polyphony = 16;
    std::array<OscillatorEngineSettings, oscillatorCount> oscillatorEngines {};
    std::array<bool, oscillatorCount> oscillatorEnabled { true, true, true, true };
    std::array<float, oscillatorCount> oscillatorWave {};
    bool subEnabled = true;
    bool noiseEnabled = true;
    FmSettings fm;
    std::array<bool, oscillatorCount> oscillatorOwnFm {};
    std::array<FmSettings, oscillatorCount> oscillatorFm {};
    float wavetablePosition = 0.0f;
    float phaseDegrees = 0.0f; // turns, despite the name
    float randomPhase = 0.0f;
    float unisonPhaseSpread = 0.0f;
    int32_t unisonVoices = 1;
    float detuneCents = 12.0f;
    float stereoSpread = 0.75f;
    float pan = 0.0f;
    int32_t coarseSemitones = 0;
    float fineCents = 0.0f;
    float oscillatorGain = 0.5f;
    int32_t osc1WarpMode = 0;
    float osc1WarpAmount = 0.0f;
    OscillatorToneSettings osc2 { 0.66f };
    OscillatorToneSettings osc3 { 0.33f };
    OscillatorToneSettings osc4 { 1.0f };
    std::array<int32_t, oscillatorCount> oscillatorFilterRoute {}; // 0 Filter 1, 1 Filter 2, 2 Both, 3 Direct
    int32_t subFilterRoute = 2;
    int32_t noiseFilterRoute = 2;
    int32_t syncMode = 0;
    float fmAmount = 0.0f;
    float ringAmount = 0.0f;
    int32_t qualityMode = 1; // 0 ECO 1x, 1 NORMAL 2x, 2 HIGH 4x
    float unisonCurve = 0.0f;
    float unisonRandomDetune = 0.0f; // cents
    float unisonRandomPan = 0.0f;
    float vectorX = 0.5f;
    float vectorY = 0.5f;
    float vectorAmount = 0.0f;
    int32_t vectorSculptMode = 0; // Off, Sharpen, Round, Flatten, Invert
    float vectorSculptAmount = 0.6f;
    float sceneGlobalSculptAmount = 0.0f;
    float sceneSculptOffset = 0.0f;
    SceneSettings scene;
    float nebulaAmount = 0.0f;
    float nebulaSize = 80.0f; // ms
    float nebulaSpread = 0.65f;
    float nebulaTravel = 0.35f;
    VectorMotionSettings vectorMotion;
    int32_t subWaveform = 0; // 0 Sine, 1 Square
    int32_t subOctave = -1;
    float subGain = 0.0f;
    float noiseGain = 0.0f;
    int32_t noiseType = 0; // 0 White, 1 Pink, 2 Brown, 3..14 the textures
    FilterSettings filter1;
    FilterSettings filter2;
    int32_t filterRouting = 0; // 0 Parallel, 1 Serial 1->2, 2 Serial 2->1, 3 Split
    float filterStereoSpread = 0.0f;
    float filter1CutoffSpread = 0.0f;
    float filter2CutoffSpread = 0.0f;
    bool filter1StereoEnabled = true;
    bool filter2StereoEnabled = true;
    bool filter1SceneCutoffEnabled = true;
    bool filter2SceneCutoffEnabled = true;
    float filterBalance = 0.5f;
    bool filterStrictSerial = false;
    AmpEnvelopeSettings ampEnvelope;
    int32_t voiceMode = 0;     // Poly, Mono, Legato
    float glideSeconds = 0.0f;
    int32_t retriggerMode = 0; // Full, Envelope, Legato
    float pitchBendRange = 2.0f;
    bool mpeEnabled = false;
    int32_t midiInputMode = 0; // Omni, Channel, MPE Lower, MPE Upper
    int32_t midiInputChannel = 1;
    int32_t mpeMemberChannels = 15;
    float mpeMemberBendRange = 48.0f;
    float mpeMasterBendRange = 2.0f;
    std::array<float, macroCount> macros {};
    std::array<LfoSettings, 4> lfos { LfoSettings { 0, 1.0f, 0.0f }, LfoSettings { 1, 0.35f, 0.25f },
                                      LfoSettings { 0, 0.18f, 0.5f }, LfoSettings { 1, 2.0f, 0.0f } };
    std::array<EnvelopeSettings, 3> envelopes { EnvelopeSettings { 0.01f, 0.25f, 0.0f, 0.25f },
                                                EnvelopeSettings { 0.25f, 0.75f, 0.5f, 1.0f },
                                                EnvelopeSettings { 0.005f, 0.3f, 0.0f, 0.5f } };
    int32_t modMidiCcNumber = 2;
    std::array<MsegSettings, 2> msegs {};
    std::array<ModRoute, modRouteCount> modRoutes {};
    ArpeggiatorSettings arpeggiator;
    FxRackSettings fx;
    FinishSettings finish;
    bool fixedVelocityEnabled = false;
    int32_t fixedVelocityLevel = 100;
};
} // namespace orvel
