#pragma once

#include "fx/FxTypes.h"
#include "fx/extended/CharacterDelay.h"
#include "fx/extended/ChorusEnsemble.h"
#include "fx/extended/CompressorExtended.h"
#include "fx/extended/DynamicsTools.h"
#include "fx/extended/ExtendedFxState.h"
#include "fx/extended/FlangerExtended.h"
#include "fx/extended/FuzzDrive.h"
#include "fx/extended/GranularGlitch.h"
#include "fx/extended/LoFi.h"
#include "fx/extended/LookaheadLimiter.h"
#include "fx/extended/MotionRing.h"
#include "fx/extended/ParametricEq.h"
#include "fx/extended/PhaserExtended.h"
#include "fx/extended/PitchHarmony.h"
#include "fx/extended/Shimmer.h"
#include "fx/extended/SpaceReverb.h"
#include "fx/extended/SpectralFormant.h"
#include "fx/extended/StereoTools.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel::fx
{
// The frame of the extended effect types 14-29, one per slot. It keeps the
// slot's settings block of the current type, smooths (30 ms) and modulates the
// parameters, applies tempo sync to the time-based types, follows the input
// level, keeps a shared stereo history of about 4.1 s, and hands each stereo
// sample to the processor of the current type through a switch. Every buffer
// any type needs is sized in prepare, so a change of type on the audio thread
// never allocates. A change of type or mode resets everything; a change of
// quality resets only the oversamplers, Fuzz / Drive's memory and the grains.
//
// The type processors (fx/extended/) share the state in ExtendedFxState and
// each keep their own small filter states. Space Reverb in mode "Shimmer" is
// handed whole to the Shimmer engine instead.
class ExtendedFx
{
public:
    ExtendedFx();

    // Allocates: sizes every shared buffer for the rate (not finite counts as
    // 48 kHz, held to 8 kHz .. 384 kHz), prepares the shimmer and the types,
    // then configures with the stored settings and resets.
    void prepare (double newSampleRate);

    // The same for a frame that only ever plays one type (a slot's effect):
    // only the buffers that type reads, the history only as long as its
    // longest delay.
    void prepare (double newSampleRate, int32_t onlyType);

    // The longest delay in ms a type reads from the history; -1 for all of it.
    static double historyMsFor (int32_t typeCode) noexcept;

    // Takes the slot's type code (held to 14..29) and that type's settings
    // block; resets when the type or the mode changed.
    void configure (int32_t newTypeCode, const ExtendedFxSettings& newSettings) noexcept;

    void reset() noexcept;

    // One stereo sample in place; the slot writes `modulation` first. Leaves the
    // signal alone until prepare has run.
    void process (float& left, float& right) noexcept;

    // Whether process calls on silence, each after the slot wrote `mod` as the
    // modulation, would each give silence and change nothing that
    // advanceSilence does not reproduce, so a slot may skip a silent block:
    // the parameters at rest, the history reading zeros, and the type's own
    // rest; in "Shimmer" mode the shimmer's own, with the slot switch last
    // set. Types without one answer false.
    bool restsOnSilence (const std::array<float, 16>& mod) const noexcept;

    // `samples` such calls at once; only while restsOnSilence with `mod`.
    void advanceSilence (const std::array<float, 16>& mod, int samples) noexcept;

    // Samples by which this type's output lags its input: 1024 for Spectral /
    // Formant, ceil(5 ms x rate) for Lookahead Limiter, else 0. The processor
    // reports the same figures to the host before any audio runs.
    int32_t latencySamples() const noexcept;

    // The same for a type code at a rate, before any frame holds that type.
    static int32_t latencyOf (int32_t typeCode, double sampleRate) noexcept;

    // Gain reduction in dB (0 or above) for the slot's meter.
    float getGainReductionDb() const noexcept { return state.gainReductionDb; }

    int32_t getTypeCode() const noexcept { return state.typeCode; }
    int32_t getMode() const noexcept { return state.settings.mode; }
    const ExtendedFxSettings& getSettings() const noexcept { return state.settings; }
    double getSampleRate() const noexcept { return state.sampleRate; }
    const ExtendedFxState& getState() const noexcept { return state; }

    // The shared history read (see ExtendedFxState::readHistory).
    float readHistory (int32_t channel, double delay) const noexcept { return state.readHistory (channel, delay); }

    // Space Reverb in its "Shimmer" mode.
    bool holdsShimmer() const noexcept { return state.typeCode == spaceReverbType && state.settings.mode == shimmerMode; }

    // Set by the slot while it holds a shimmer: true while the slot is switched off.
    void setShimmerSlotOff (bool off) noexcept { shimmerSlotOff = off; }
    const Shimmer& getShimmer() const noexcept { return shimmer; }
    bool isShimmerSlotOff() const noexcept { return shimmerSlotOff; }

    // The length of a synced division (0..12, "1/64" .. "1/4") at a tempo, in ms.
    static double syncedLengthMs (int32_t division, double tempoBpm) noexcept;

    // Heap memory held by the shared buffers, the private Reverb and the shimmer, in bytes.
    size_t getMemoryBytes() const noexcept;

    // The modulation sum of each parameter (1.0 = the whole range), written by
    // the slot before every sample.
    std::array<float, 16> modulation {};

private:
    void updateParameters() noexcept;
    // Parameter `index`'s value from its smoothed value and modulation sum
    // (finite), with the octave factor as it stands.
    float effectiveValue (size_t index, float smoothed, float m) const noexcept;
    // The synced value of parameter 0 when tempo sync replaces it.
    bool syncedParameter (float& value) const noexcept;
    void updateFollowers (float left, float right) noexcept;
    void updateFreeze() noexcept;
    void dispatch (float& left, float& right) noexcept;
    void markParametersStale() noexcept;

    ExtendedFxState state;
    const ExtendedFxDescriptor* descriptor = nullptr;

    // Per parameter of the current type: whether its unit is exactly " Hz"
    // (modulated in octaves) and the last octave factor, kept while the
    // modulation sum stands still.
    std::array<bool, 16> hertzParameter {};
    std::array<float, 16> lastOctaveModulation {};
    std::array<float, 16> octaveFactor {};

    // The modulation sum each effective parameter was last worked out with. A
    // parameter whose smoother rests and whose sum stands still keeps its
    // value; configure and reset mark every entry stale (not a number).
    std::array<float, 16> appliedModulation {};

    bool prepared = false;
    bool shimmerSlotOff = false;

    Shimmer shimmer;

    SpaceReverb spaceReverb;
    CharacterDelay characterDelay;
    PitchHarmony pitchHarmony;
    StereoTools stereoTools;
    MotionRing motionRing;
    FuzzDrive fuzzDrive;
    LoFi loFi;
    GranularGlitch granularGlitch;
    SpectralFormant spectralFormant;
    ChorusEnsemble chorusEnsemble;
    PhaserExtended phaserExtended;
    FlangerExtended flangerExtended;
    ParametricEq parametricEq;
    DynamicsTools dynamicsTools;
    CompressorExtended compressorExtended;
    LookaheadLimiter lookaheadLimiter;
};
} // namespace orvel::fx
