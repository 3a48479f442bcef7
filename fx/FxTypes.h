#pragma once

#include "engine/FlushToZero.h"
#include "engine/FxRackSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace orvel::fx
{
// The effect records under the names the effect classes use; the engine's
// settings record defines them once in namespace orvel.
using DistortionSettings = orvel::DistortionSettings;
using ChorusSettings = orvel::ChorusSettings;
using PhaserSettings = orvel::PhaserSettings;
using DimensionSettings = orvel::DimensionSettings;
using FlangerSettings = orvel::FlangerSettings;
using EqSettings = orvel::EqSettings;
using CompressorSettings = orvel::CompressorSettings;
using LimiterSettings = orvel::LimiterSettings;
using DelaySettings = orvel::DelaySettings;
using ReverbSettings = orvel::ReverbSettings;
using ReactorSettings = orvel::ReactorSettings;
using VidoziSettings = orvel::VidoziSettings;
using RuzuzudiSettings = orvel::RuzuzudiSettings;
using ExtendedFxSettings = orvel::ExtendedFxSettings;

// Effect type codes as a slot stores them. Presets and host state keep these
// numbers, so they never move.
enum TypeCode : int32_t
{
    emptyType = 0,
    distortionType = 1,
    chorusType = 2,
    phaserType = 3,
    delayType = 4,
    reverbType = 5,
    dimensionType = 6,
    flangerType = 7,
    threeBandEqType = 8,
    compressorType = 9,
    limiterType = 10,
    reactorType = 11,
    vidoziType = 12,
    ruzuzudiType = 13,
    spaceReverbType = 14,
    characterDelayType = 15,
    pitchHarmonyType = 16,
    stereoToolsType = 17,
    motionRingType = 18,
    fuzzDriveType = 19,
    loFiType = 20,
    granularGlitchType = 21,
    spectralFormantType = 22,
    chorusEnsembleType = 23,
    phaserExtendedType = 24,
    flangerExtendedType = 25,
    parametricEqType = 26,
    dynamicsToolsType = 27,
    compressorExtendedType = 28,
    lookaheadLimiterType = 29
};

inline constexpr int32_t typeCodeCount = 30;
inline constexpr int32_t firstExtendedType = spaceReverbType;
inline constexpr int32_t lastExtendedType = lookaheadLimiterType;

// A set of effect types as bits: type t's bit, or none for the empty type
// and codes out of range.
inline constexpr uint32_t typeBit (int32_t type) noexcept
{
    return type > emptyType && type < typeCodeCount ? 1u << (uint32_t) type : 0u;
}

// Space Reverb's "Shimmer" mode; with its tails switch on, a switched-off slot
// keeps the shimmer ringing.
inline constexpr int32_t shimmerMode = 6;

inline constexpr bool isExtendedType (int32_t type) noexcept
{
    return type >= firstExtendedType && type <= lastExtendedType;
}

// Index of a type's block in `FxSlotSettings::extended`.
inline constexpr size_t extendedIndex (int32_t type) noexcept
{
    return (size_t) (type - firstExtendedType);
}

// Zero, subnormal, infinite and NaN values (exponent bits all 0 or all 1)
// become 0, so nothing denormal or broken leaves an effect.
inline float flush (float value) noexcept
{
    return flushToZero (value);
}

// One step of a one-pole follower towards `target`, flushed. Under flush-to-
// zero (as hosts run the audio thread) a step smaller than the smallest normal
// float vanishes, so a follower that has come within a hair of its target
// would stay there for ever, and keep whatever it feeds (a feedback loop, an
// effect's silent path) from settling. A step that vanishes lands on the
// target instead; only values far below audibility (1e-31) ever differ.
inline float followTowards (float state, float target, float coefficient) noexcept
{
    const auto step = (target - state) * coefficient;
    return flush (step == 0.0f && coefficient != 0.0f ? target : state + step);
}

// A follower whose next step would leave it at the same bits: it stays there
// for as long as its target does, so a skipped stretch would not move it.
inline bool followerSettled (float state, float target, float coefficient) noexcept
{
    const auto next = followTowards (state, target, coefficient);
    return std::memcmp (&next, &state, sizeof (float)) == 0;
}

// Whether every value held is 0 (of either sign).
template <typename Values>
bool onlyZeros (const Values& values) noexcept
{
    return std::all_of (std::begin (values), std::end (values), [] (float x) noexcept { return x == 0.0f; });
}

// What `samples` writes of 0 into a ring from `writeIndex` on leave in it:
// each slot once at most, as a second lap writes zeros over zeros. The
// caller moves its own index and fill.
inline void writeSilence (std::vector<float>& ring, int32_t writeIndex, int samples) noexcept
{
    const auto length = (int64_t) ring.size();
    if (samples <= 0 || writeIndex < 0 || writeIndex >= length)
        return;
    const auto count = std::min<int64_t> (samples, length);
    const auto first = std::min<int64_t> (count, length - writeIndex);
    std::fill_n (ring.begin() + writeIndex, first, 0.0f);
    std::fill_n (ring.begin(), count - first, 0.0f);
}

// `samples` steps of followTowards (follower, 0, coefficient): a follower or
// detector releasing on silence. At 0 (or with no coefficient) a step leaves
// it as it is, so the remaining steps are left out.
inline void releaseTowardsZero (float& follower, float coefficient, int samples) noexcept
{
    if (coefficient == 0.0f)
        return;
    for (int i = 0; i < samples && follower != 0.0f; ++i)
        follower = followTowards (follower, 0.0f, coefficient);
}

// Runs `samples` steps of `if (countdown-- <= 0) countdown = reload;` in whole
// numbers, so it lands where a step-by-step run would. Returns whether it
// fired on any of them.
inline bool skipCountdown (int32_t& countdown, int samples, int32_t reload) noexcept
{
    const auto beforeFirst = countdown > 0 ? countdown : 0;
    if (samples <= beforeFirst)
    {
        countdown -= samples > 0 ? samples : 0;
        return false;
    }

    countdown = reload - (samples - beforeFirst - 1) % (reload + 1);
    return true;
}

// A level in dB or a fraction that is not finite takes its default; any other
// is limited to lo..hi.
inline float clampOrDefault (float value, float lo, float hi, float fallback) noexcept
{
    if (! std::isfinite (value))
        return fallback;

    return value < lo ? lo : (value > hi ? hi : value);
}

// A value that is not finite counts as 0 (modulation amounts, level offsets).
inline float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// A host sample rate that is not finite counts as 48 kHz; any other is limited
// to lowest..384 kHz (the delay lines are sized for that top rate).
inline double guardedSampleRate (double rate, double lowest) noexcept
{
    if (! std::isfinite (rate))
        return 48000.0;
    return rate < lowest ? lowest : (rate > 384000.0 ? 384000.0 : rate);
}

// A tempo that is not finite counts as 120 BPM; any other is limited to 20..400.
inline double guardedTempo (double bpm) noexcept
{
    if (! std::isfinite (bpm))
        return 120.0;
    return bpm < 20.0 ? 20.0 : (bpm > 400.0 ? 400.0 : bpm);
}

inline float decibelsToGain (float db) noexcept
{
    return (float) std::pow (10.0, (double) db / 20.0);
}
} // namespace orvel::fx
