/*
 * Holds non-owning addresses of live parameter values, grouped the way the engine reads them, so
 * that a block's settings can be filled by following pointers. One constructor takes a lookup that
 * turns an id into an address; a default-built object holds nulls throughout. Small structs
 * describe one FM bank, filter, envelope, LFO, MSEG, route or effect slot, and
 * EngineParameterPointers combines them in arrays by index. Copying the object copies addresses,
 * not values, so the atomics must outlive every copy. Values are separate atomics, so fields read
 * one after another are not a joint snapshot.
 */
#pragma once

#include "engine/EngineSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

namespace orvel
{
// A parameter's current real value as the parameter state keeps it. Null when
// the layout lacks the id; reading a null pointer yields the field's default.
using ParameterValue = const std::atomic<float>*;

// Finds the value of a parameter id; the processor passes its parameter state's
// raw value lookup, tests may pass their own.
using ParameterLookup = std::function<ParameterValue (const juce::String&)>;

// Choices and switches arrive as floats like everything else here, so a reader has to convert
// them: 2.0 in algorithm becomes the integer 2 of FmSettings.
struct FmParameterPointers
{
    ParameterValue algorithm = nullptr, index = nullptr, feedback = nullptr, modSource = nullptr, modDepth = nullptr;
    // Indexed by operator, one array per quantity, while FmSettings keeps one struct per operator:
    // ratio[2] belongs to operators[2].ratio. Defaults differ by operator, so a null ratio[2]
    // means 3.0 and a null ratio[0] means 1.0. The empty braces matter, since a local array of
    // pointers without them would start with indeterminate addresses instead of null.
    std::array<ParameterValue, 4> ratio {}, level {}, attack {}, decay {}, sustain {}, release {};
};

struct FilterParameterPointers
{
    // driveDb is in decibels but FilterSettings::drive is a linear factor, so 0 dB matches its
    // default of 1.0.
    ParameterValue mode = nullptr, cutoffHz = nullptr, resonance = nullptr, driveDb = nullptr, keyTracking = nullptr;
    ParameterValue model = nullptr, driveStyle = nullptr, mix = nullptr, modelV2 = nullptr, responseV2 = nullptr;
    ParameterValue slopeV2 = nullptr, vowelA = nullptr, vowelB = nullptr, vowelMorph = nullptr, formantShift = nullptr;
    // These belong to one filter here, but their settings lie outside FilterSettings, as
    // filter1CutoffSpread, filter2CutoffSpread and so on in EngineSettings. Code that fills a
    // filter from this struct therefore has to write to both places.
    ParameterValue cutoffSpread = nullptr, stereoEnabled = nullptr, sceneCutoffEnabled = nullptr;
};

// Serves the amp envelope and ENV 2..4 alike, although they fill two different settings types. The
// default behind a null pointer depends on the target: a missing velocity means 1.0 in
// AmpEnvelopeSettings but 0.0 in EnvelopeSettings.
struct EnvelopeParameterPointers
{
    // Times are in milliseconds here and in seconds in the settings, so 250 has to become 0.25.
    ParameterValue attackMs = nullptr, decayMs = nullptr, sustain = nullptr, releaseMs = nullptr, holdMs = nullptr;
    ParameterValue attackCurve = nullptr, decayCurve = nullptr, releaseCurve = nullptr, velocity = nullptr;
    ParameterValue retrigger = nullptr, loop = nullptr;
};

struct LfoParameterPointers
{
    // LfoSettings has a single shape and a single rateHz, so wave with waveExtension, and the two
    // rates with useRateHz2, each have to come down to one value when read.
    ParameterValue wave = nullptr, waveExtension = nullptr, rateHz = nullptr, rateHz2 = nullptr, useRateHz2 = nullptr;
    ParameterValue phaseDegrees = nullptr, retrigger = nullptr, transportRetrigger = nullptr, scope = nullptr;
    ParameterValue tempoSync = nullptr, syncDivision = nullptr, polarity = nullptr, delayMs = nullptr;
    ParameterValue fadeInMs = nullptr, slewMs = nullptr;
};

struct MsegParameterPointers
{
    // As with the LFO rates, paired pointers share one setting: mode and envelopeMode bear on
    // MsegSettings::mode, whose value 2 is Envelope, and syncRate and syncExtension on a syncRate
    // that runs from 0 to 12.
    ParameterValue mode = nullptr, envelopeMode = nullptr, rateMode = nullptr, syncRate = nullptr, syncExtension = nullptr;
    ParameterValue durationMs = nullptr, durationMs2 = nullptr, useDurationMs2 = nullptr, retrigger = nullptr;
    ParameterValue transportRetrigger = nullptr, scope = nullptr, polarity = nullptr, pointCount = nullptr;
    ParameterValue usePointTimes = nullptr, loopStart = nullptr, loopEnd = nullptr, sustainPoint = nullptr;
    // Sized for the maximum of 32 points whatever pointCount says, so raising the count while
    // playing needs no new lookup.
    std::array<ParameterValue, msegMaxPoints> point {}, time {};
    // Curves and types describe the segments between neighbouring points, hence one entry fewer:
    // 32 points have 31 segments. A loop over points must stop one short here.
    std::array<ParameterValue, msegMaxPoints - 1> curve {}, segmentType {};
};

struct RouteParameterPointers
{
    ParameterValue source = nullptr, destination = nullptr, amount = nullptr, enabled = nullptr, via = nullptr;
    ParameterValue polarity = nullptr, curve = nullptr, curveMode = nullptr, smoothingMs = nullptr;
    // ModRoute stores one fxTarget for these three pointers, so they have to be resolved together
    // rather than copied field by field.
    ParameterValue fxTarget = nullptr, fxTargetCode = nullptr, fxTargetWide = nullptr;
    ParameterValue synthTargetCode = nullptr, synthTargetWide = nullptr, synthTargetV2 = nullptr;
};

// Keeps the pointers of all effect types side by side, so a slot can change its type while running
// without any lookup. Only the fields of the selected type matter at a given moment.
struct FxSlotParameterPointers
{
    ParameterValue type = nullptr, typeV2 = nullptr, typeCode = nullptr, enabled = nullptr;
    ParameterValue inputDb = nullptr, outputDb = nullptr, mix = nullptr, quality = nullptr;
    ParameterValue holdCc = nullptr, holdLatch = nullptr;
    ParameterValue distMode = nullptr, distDriveDb = nullptr, distOutputDb = nullptr;
    ParameterValue chorusRateHz = nullptr, chorusDepthMs = nullptr, chorusDelayMs = nullptr, chorusFeedback = nullptr;
    ParameterValue phaserRateHz = nullptr, phaserDepth = nullptr, phaserFeedback = nullptr;
    ParameterValue dimensionRateHz = nullptr, dimensionDepthMs = nullptr, dimensionDelayMs = nullptr, dimensionWidth = nullptr;
    ParameterValue flangerRateHz = nullptr, flangerDepthMs = nullptr, flangerDelayMs = nullptr, flangerFeedback = nullptr;
    ParameterValue flangerStereoPhase = nullptr;
    ParameterValue eqLowFrequencyHz = nullptr, eqLowGainDb = nullptr, eqMidFrequencyHz = nullptr, eqMidGainDb = nullptr;
    ParameterValue eqMidQ = nullptr, eqHighFrequencyHz = nullptr, eqHighGainDb = nullptr;
    ParameterValue compressorThresholdDb = nullptr, compressorRatio = nullptr, compressorAttackMs = nullptr;
    ParameterValue compressorReleaseMs = nullptr, compressorKneeDb = nullptr, compressorMakeupDb = nullptr;
    ParameterValue limiterThresholdDb = nullptr, limiterCeilingDb = nullptr, limiterReleaseMs = nullptr, limiterKneeDb = nullptr;
    ParameterValue delayTimeLeftMs = nullptr, delayTimeRightMs = nullptr, delayFeedback = nullptr;
    ParameterValue delayCrossFeedback = nullptr, delayLowpassHz = nullptr, delayRouting = nullptr, delayTempoSync = nullptr;
    ParameterValue delaySyncLeftDivision = nullptr, delaySyncRightDivision = nullptr;
    ParameterValue reverbSize = nullptr, reverbDamping = nullptr, reverbWidth = nullptr, reverbPreDelayMs = nullptr;
    ParameterValue reverbInputMode = nullptr, reverbPreDelaySync = nullptr, reverbPreDelayDivision = nullptr;
    ParameterValue reactorTwist = nullptr, reactorBodyHz = nullptr, reactorBite = nullptr, reactorCoupling = nullptr;
    ParameterValue reactorKeepLow = nullptr, reactorCharacter = nullptr, reactorQuality = nullptr;
    ParameterValue vidoziMetal = nullptr, vidoziToneHz = nullptr, vidoziAttack = nullptr, vidoziRaw = nullptr;
    ParameterValue vidoziKeepLow = nullptr, vidoziQuality = nullptr;
    ParameterValue ruzuzudiHeat = nullptr, ruzuzudiBody = nullptr, ruzuzudiPressure = nullptr, ruzuzudiToneHz = nullptr;
    ParameterValue ruzuzudiKeepLow = nullptr, ruzuzudiMode = nullptr;
    ParameterValue shimmerGate = nullptr, shimmerTails = nullptr, shimmerCascade = nullptr;

    // A uniform block for the later effect types, whose parameters are reached by number instead
    // of by a named field.
    struct Extended
    {
        ParameterValue mode = nullptr, sync = nullptr, division = nullptr;
        std::array<ParameterValue, 16> params {}; // null beyond the type's parameter count
    };
    // The 16 entries cover types 14 to 29: type 14 uses entry 0 and type 29 entry 15. Check the
    // range before subtracting, because type 13 would give index -1.
    std::array<Extended, 16> extended {}; // index = type - 14
};

// The value of every parameter the engine settings are filled from, looked up
// once by id so that the audio thread never searches for a parameter.
struct EngineParameterPointers
{
    // Has to be declared because the other constructor suppresses the implicit one. With all
    // pointers null, every read falls back to its default, for example subEnabled to true.
    EngineParameterPointers() = default;
    // An id the lookup cannot find gives null, which is a valid state and not an error, so readers
    // must test each pointer before loading from it.
    explicit EngineParameterPointers (const ParameterLookup& lookup);

    // Oscillators; index 0 is oscillator A (its older ids without index).
    std::array<ParameterValue, oscillatorCount> oscEngine {}, oscSourceShape {}, oscCharacter {}, oscDrift {};
    std::array<ParameterValue, oscillatorCount> oscEnabled {}, oscWave {}, oscOwnFm {};
    // Index 0 goes to the top-level fields of EngineSettings and 1..3 to osc2..osc4, whose
    // defaults differ. A null gain[0] means 0.5 but a null gain[1] means 0.0; null positions mean
    // 0.0, 0.66, 0.33 and 1.0 in order.
    std::array<ParameterValue, oscillatorCount> position {}, phaseDegrees {}, pan {}, coarse {}, fine {}, gain {};
    std::array<ParameterValue, oscillatorCount> warpMode {}, warpAmount {}, filterRoute {};
    FmParameterPointers sharedFm;
    // Oscillator i has its own bank at ownFm[i], with oscOwnFm[i] as the switch between that and
    // sharedFm.
    std::array<FmParameterPointers, oscillatorCount> ownFm {};
    ParameterValue subEnabled = nullptr, noiseEnabled = nullptr;
    ParameterValue randomPhase = nullptr, unisonPhaseSpread = nullptr, unisonVoices = nullptr, detuneCents = nullptr;
    ParameterValue stereoSpread = nullptr, unisonCurve = nullptr, unisonRandomDetune = nullptr, unisonRandomPan = nullptr;
    ParameterValue subFilterRoute = nullptr, noiseFilterRoute = nullptr, syncMode = nullptr, fmAmount = nullptr;
    ParameterValue ringAmount = nullptr, qualityMode = nullptr, voiceLimit = nullptr;

    // Vector and scenes.
    ParameterValue vectorX = nullptr, vectorY = nullptr, vectorAmount = nullptr, vectorSculptMode = nullptr;
    ParameterValue vectorSculptAmount = nullptr;
    ParameterValue soundDnaMass = nullptr, soundDnaGrain = nullptr, soundDnaMotion = nullptr;
    ParameterValue homeSceneBank = nullptr, sceneCustomEnabled = nullptr, sceneOwnXY = nullptr;
    ParameterValue sceneCustomRelativeControls = nullptr, sceneGlobalSculpt = nullptr, sceneLayered = nullptr;
    ParameterValue sceneRelativeTone = nullptr, sceneRelativeFx = nullptr;
    std::array<ParameterValue, 4> sceneLayerDepth {}, scenePositionX {}, scenePositionY {};
    // The outer index is the bank, so sceneAnchorX[2][1] is corner B of the FX bank.
    std::array<std::array<ParameterValue, 4>, 4> sceneAnchorX {}, sceneAnchorY {}; // [bank][corner]
    // Here the outer index is the corner: sceneTone[2][1] is the cutoff at corner C, 2000 Hz by
    // default. Both index ranges are 0..3, so swapped indices compile and stay in bounds yet read
    // the wrong value.
    std::array<std::array<ParameterValue, 4>, 4> sceneTone {}, sceneFx {};         // [corner][lane]
    std::array<ParameterValue, 8> laneTarget {}, laneCurve {};
    // Lane first, then corner, the reverse of sceneTone and sceneFx. A null corner means 0.5.
    std::array<std::array<ParameterValue, 4>, 8> laneCorners {};
    ParameterValue nebulaAmount = nullptr, nebulaSize = nullptr, nebulaSpread = nullptr, nebulaTravel = nullptr;
    ParameterValue motionEnabled = nullptr, motionShape = nullptr, motionRateMode = nullptr, motionRateHz = nullptr;
    // The phase is in degrees here but in turns in VectorMotionSettings, so 90 has to become 0.25.
    ParameterValue motionSyncRate = nullptr, motionDepthX = nullptr, motionDepthY = nullptr, motionPhaseDegrees = nullptr;
    ParameterValue motionRetrigger = nullptr, motionDirection = nullptr;

    // Sub, noise, filters.
    ParameterValue subWaveform = nullptr, subOctave = nullptr, subGain = nullptr, noiseGain = nullptr;
    ParameterValue noiseType = nullptr, noiseExtension = nullptr;
    std::array<FilterParameterPointers, 2> filters {};
    ParameterValue filterRouting = nullptr, filterSplitMode = nullptr, filterStereoSpread = nullptr;
    ParameterValue filterBalance = nullptr, filterStrictSerial = nullptr;

    // Envelopes, voice, MIDI, modulators.
    EnvelopeParameterPointers ampEnvelope;
    // Entry 0 is ENV 2, so the index is the envelope number minus two.
    std::array<EnvelopeParameterPointers, 3> envelopes {}; // ENV 2..4
    ParameterValue voiceMode = nullptr, glideMs = nullptr, retriggerMode = nullptr, pitchBendRange = nullptr;
    ParameterValue midiInputMode = nullptr, midiInputChannel = nullptr, mpeMemberChannels = nullptr;
    ParameterValue mpeMemberBendRange = nullptr, mpeMasterBendRange = nullptr;
    ParameterValue fixedVelocityEnabled = nullptr, fixedVelocityLevel = nullptr, masterGain = nullptr;
    std::array<ParameterValue, macroCount> macros {}, macroCc {};
    // Null defaults vary by index here too: a missing rate means 1.0, 0.35, 0.18 or 2.0 Hz for
    // entries 0 to 3.
    std::array<LfoParameterPointers, 4> lfos {};
    ParameterValue modMidiCcNumber = nullptr;
    std::array<MsegParameterPointers, 2> msegs {};
    std::array<RouteParameterPointers, modRouteCount> routes {};

    // Arpeggiator, chord memory, sequencer and the performance tempo.
    ParameterValue performanceTempoBpm = nullptr;
    ParameterValue arpEnabled = nullptr, arpMode = nullptr, arpRate = nullptr, arpOctaves = nullptr;
    ParameterValue arpGate = nullptr, arpSwing = nullptr, chordEnabled = nullptr, chordTranspose = nullptr;
    std::array<ParameterValue, 4> chordInterval {};
    ParameterValue seqEnabled = nullptr, seqRate = nullptr, seqLength = nullptr;
    struct Step
    {
        ParameterValue pitch = nullptr, velocity = nullptr, gate = nullptr, probability = nullptr;
        ParameterValue ratchet = nullptr, mod = nullptr;
    };
    // Holds all 32 steps regardless of seqLength, which defaults to 16. A null ratchet means 1,
    // not 0.
    std::array<Step, sequencerStepCount> steps {};

    // Effects.
    ParameterValue fxDistEnabled = nullptr, fxDistMode = nullptr, fxDistDriveDb = nullptr, fxDistMix = nullptr;
    ParameterValue fxDistOutputDb = nullptr;
    ParameterValue fxChorusEnabled = nullptr, fxChorusRateHz = nullptr, fxChorusDepthMs = nullptr;
    ParameterValue fxChorusDelayMs = nullptr, fxChorusFeedback = nullptr, fxChorusMix = nullptr;
    ParameterValue fxPhaserEnabled = nullptr, fxPhaserRateHz = nullptr, fxPhaserDepth = nullptr;
    ParameterValue fxPhaserFeedback = nullptr, fxPhaserMix = nullptr;
    ParameterValue fxDelayEnabled = nullptr, fxDelayTimeLeftMs = nullptr, fxDelayTimeRightMs = nullptr;
    ParameterValue fxDelayFeedback = nullptr, fxDelayCrossFeedback = nullptr, fxDelayLowpassHz = nullptr;
    ParameterValue fxDelayMix = nullptr;
    ParameterValue fxReverbEnabled = nullptr, fxReverbSize = nullptr, fxReverbDamping = nullptr;
    ParameterValue fxReverbWidth = nullptr, fxReverbPreDelayMs = nullptr, fxReverbMix = nullptr;
    ParameterValue fxRackMode = nullptr, fxRackParallelMix = nullptr, fxSendDb = nullptr, fxReturnDb = nullptr;
    ParameterValue fxDryDb = nullptr, fxLevelMatch = nullptr;
    // Separate from the single-effect pointers above: fxDelayFeedback and fxSlots[i].delayFeedback
    // are different parameters, and setting one leaves the other alone.
    std::array<FxSlotParameterPointers, fxRackSlotCount> fxSlots {};

    // Output finish stage.
    ParameterValue finishEnabled = nullptr, finishBody = nullptr, finishAir = nullptr, finishDensity = nullptr;
    // A null finishGainMatch means on, while a null finishEnabled means off.
    ParameterValue finishWidth = nullptr, finishMonoBass = nullptr, finishGainMatch = nullptr, finishMix = nullptr;
    // FinishSettings keeps trim, body and air in decibels, so unlike most gains they are not
    // turned into linear factors.
    ParameterValue finishTrim = nullptr;
};
} // namespace orvel
