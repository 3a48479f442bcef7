#pragma once

#include "engine/EngineSettings.h"
#include "engine/FmOperatorBank.h"
#include "engine/WavetableBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orvel
{
// The editor's name for one oscillator's engine record.
using OscillatorSettings = OscillatorEngineSettings;

// Phase warp of a phase t (0..1) for a warp mode (0 "Off", 1 "Bend +",
// 2 "Bend -", 3 "Asym", 4 "PWM", 5 "Fold"; any other mode is "Off") and an
// amount limited to 0..1 (not finite counts as 0). Amounts of 1e-6 or less
// leave the phase as it is.
double warpPhaseMap (double t, int32_t mode, float amount) noexcept;

// warpPhaseMap with what depends on the mode and amount alone found once, for
// a run of phases at one setting: apply (t) gives warpPhaseMap's bits.
struct PhaseWarp
{
    PhaseWarp (int32_t mode, float amount) noexcept;
    double apply (double t) const noexcept;

    int32_t mode = 0; // 0 when the warp leaves the phase as it is
    double shape = 1.0; // Bend's exponent, Asym / PWM's split or Fold's stretch
};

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
    // One sample of an oscillator of any engine whose output nobody hears (a
    // slot at a level of 0): the phase, drift, glides and the FM operators'
    // envelopes, glides and phases move as a render moves them, without the
    // reads. Its output counts as 0, so the FM operators' outputs and DC
    // follower take silence. While an engine-change jump is pending or fading
    // it renders instead, with no phase offset: nobody hears it, only the jump
    // state it leaves. The Wavetable engine takes skipWavetableSample.
    void skipSample (float position, int32_t warpMode, float warpAmount, float fmModulation) noexcept;
    float renderWarpedWavetableSample (float position, double phaseOffset, int32_t warpMode, float warpAmount, float fmModulation = 0.0f) noexcept;

    // `count` plain wavetable reads at one position into `out`, the same as that
    // many renderWavetableSample (position, 0.0) calls, in a loop of their own
    // with the frame choice made once. Only while nothing glides, drifts or
    // jumps; returns false, rendering nothing, otherwise.
    bool renderPlainStretch (float position, float* out, int count) noexcept;
    // `count` skipWavetableSample (position) calls.
    void skipStretch (float position, int count) noexcept;

    // `count` renderSample calls of an analytic or FM engine at one position,
    // warp mode and amount: sample s has the phase offset modulator[s] * depth
    // (0 without a modulator) and the FM index modulation fmModulation[s].
    void renderEngineStretch (float position, const float* modulator, double depth, int32_t warpMode, float warpAmount,
                              const float* fmModulation, float* out, int count) noexcept;

    // renderSample (position, phaseOffsets[k] (0 without them), warpMode,
    // warpAmount, fmModulation) of each of `count` oscillators (at most
    // FmOperatorBank::maxGroup) into out[k]. While all run the FM engine their
    // operator banks render side by side (FmOperatorBank::renderGroup), with
    // the same results.
    static void renderFmGroup (Oscillator* const* oscillators, int count, float position, const double* phaseOffsets,
                               int32_t warpMode, float warpAmount, float fmModulation, float* out) noexcept;

    // renderFmGroup's shared path for oscillators that all run the FM engine
    // (the caller's check), each with its own position, phase offset and FM
    // index modulation: members of several slots can render side by side, so
    // that more operator chains are under way at once. At most
    // FmOperatorBank::maxGroup.
    static void renderFmMembers (Oscillator* const* oscillators, int count, const float* positions,
                                 const double* phaseOffsets, const float* fmModulations, float* out) noexcept;

    // renderEngineStretch of each of `count` oscillators that all run the FM
    // engine (the caller's check; at most maxStretchGroup), all at one position
    // and FM index modulation: oscillator k's phase offsets come from
    // modulators[k] (none where it or `modulators` is null) at `depth`, into
    // out[k]. Their operator banks render side by side, with the same results.
    static constexpr int maxStretchGroup = 8;
    static void renderFmStretchGroup (Oscillator* const* oscillators, int count, float position,
                                      const float* const* modulators, double depth, const float* fmModulation,
                                      float* const* out, int length) noexcept;

    // renderSample (position, phaseOffsets[k] (0 without them), warpMode,
    // warpAmount, fmModulation) of each of `count` oscillators into out[k]. While all run
    // an analytic engine (Vintage, Hard Digital, Electric) the warp's constants
    // and the position's limit are found once for the group, with the same results.
    static void renderCharacterGroup (Oscillator* const* oscillators, int count, float position,
                                      const double* phaseOffsets, int32_t warpMode, float warpAmount, float fmModulation,
                                      float* out) noexcept;

    // renderSample (position, phaseOffsets[k] (0 without them), warpMode,
    // warpAmount, fmModulation) of each of `count` oscillators into out[k]. A
    // Wavetable member reads with the warp's constants found once for the
    // group, or skips the warp while it changes nothing; the same results.
    static void renderWavetableGroup (Oscillator* const* oscillators, int count, float position,
                                      const double* phaseOffsets, int32_t warpMode, float warpAmount, float fmModulation,
                                      float* out) noexcept;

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
    // The Wavetable read with the warp given (read only with applyWarp).
    template <bool applyWarp>
    float renderWavetableAt (float position, double phaseOffset, const PhaseWarp* warp) noexcept;

    // renderCharacterEngine's analytic engines, 1..3 only, at character c,
    // with the triangle of (t, inc) when it is at hand (else null).
    float renderAnalyticEngine (double t, double inc, float s, float c, const float* triangle) const noexcept;
    // Whether renderAnalyticEngine at morph position s reads the triangle.
    bool readsTriangle (float s) const noexcept;
    double startSample (double phaseOffset) noexcept;
    double driftedIncrement() noexcept;
    float finishSample (float y, double inc) noexcept;
    // finishSample in its two independent halves: the output's guard, jump
    // and memory, and the phase moved on by the increment.
    float finishOutput (float y) noexcept;
    void advancePhase (double inc) noexcept;
    // renderEngineStretch for the FM engine, the operators rendered a stretch at a time.
    void renderFmStretch (float position, const float* modulator, double depth, const float* fmModulation, float* out,
                          int count) noexcept;
};

//==============================================================================
// The plain wavetable read is defined here so that the voice's oscillator
// section inlines it: it runs for every unison member on every sample.
namespace oscillatordetail
{
inline constexpr float maximumDrift = 12.0f;
// ln 2 / 1200: one cent as a relative change of the increment.
inline constexpr double centFactor = 0.00057762265;
inline constexpr double minimumIncrement = 1.0e-10;
inline constexpr double maximumIncrement = 0.49;

// NaN lands on the lower bound: the voice writes targets directly, and a
// glide towards NaN would never recover.
inline float clampOrLow (float value, float high) noexcept
{
    return value > 0.0f ? (value < high ? value : high) : 0.0f;
}

inline uint32_t bitsOf (float value) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
} // namespace oscillatordetail

inline void Oscillator::updateModulationTargets() noexcept
{
    const auto finiteOrZero = [] (float value) { return std::isfinite (value) ? value : 0.0f; };
    targetCharacter = std::clamp (character + finiteOrZero (characterModulation), 0.0f, 1.0f);
    targetDrift = std::clamp (drift + finiteOrZero (driftModulation), 0.0f, oscillatordetail::maximumDrift);
}

[[gnu::always_inline]] inline double Oscillator::startSample (double phaseOffset) noexcept
{
    return wrapPhase (phase + (std::isfinite (phaseOffset) ? phaseOffset : 0.0));
}

[[gnu::always_inline]] inline double Oscillator::driftedIncrement() noexcept
{
    currentCharacter = glideOrHold (currentCharacter, oscillatordetail::clampOrLow (targetCharacter, 1.0f), smoothing);
    currentDrift = glideOrHold (currentDrift, oscillatordetail::clampOrLow (targetDrift, oscillatordetail::maximumDrift), smoothing);

    driftPhaseA += driftIncrementA;
    if (driftPhaseA >= 1.0)
        driftPhaseA -= 1.0;
    driftPhaseB += driftIncrementB;
    if (driftPhaseB >= 1.0)
        driftPhaseB -= 1.0;

    double inc = phaseIncrement;
    if (currentDrift > 0.0f)
    {
        // Two slow sines at unrelated rates: the sum wanders without repeating
        // audibly, and 0.65 + 0.35 keeps it within +-1.
        const double d = 0.65 * (double) tableSine (driftPhaseA) + 0.35 * (double) tableSine (driftPhaseB);
        inc = std::clamp (phaseIncrement * (1.0 + d * (double) currentDrift * oscillatordetail::centFactor), oscillatordetail::minimumIncrement,
                          oscillatordetail::maximumIncrement);
    }
    return inc;
}

[[gnu::always_inline]] inline float Oscillator::finishOutput (float y) noexcept
{
    // A phase a hair past a table zero (a warp bend can make one) interpolates
    // to a denormal; those and anything not finite leave as silence.
    if (! (std::abs (y) >= 1.0e-30f))
        y = 0.0f;

    if (jumpPending)
    {
        jumpOffset = lastOutput - y;
        jumpPending = false;
    }
    if (jumpOffset != 0.0f)
    {
        y += jumpOffset;
        jumpOffset *= 1.0f - smoothing;
        if (std::abs (jumpOffset) < 1.0e-8f)
            jumpOffset = 0.0f;
    }

    lastOutput = y;
    return y;
}

[[gnu::always_inline]] inline void Oscillator::advancePhase (double inc) noexcept
{
    wrapped = false;
    phase += inc;
    if (phase >= 1.0)
    {
        phase = wrapPhase (phase);
        wrapped = true;
    }
}

[[gnu::always_inline]] inline float Oscillator::finishSample (float y, double inc) noexcept
{
    y = finishOutput (y);
    advancePhase (inc);
    return y;
}

template <bool applyWarp>
inline float Oscillator::renderWavetable (float position, double phaseOffset, int32_t warpMode, float warpAmount) noexcept
{
    if constexpr (applyWarp)
    {
        const PhaseWarp warp (warpMode, warpAmount);
        return renderWavetableAt<true> (position, phaseOffset, &warp);
    }
    else
    {
        (void) warpMode;
        (void) warpAmount;
        return renderWavetableAt<false> (position, phaseOffset, nullptr);
    }
}

template <bool applyWarp>
inline float Oscillator::renderWavetableAt (float position, double phaseOffset, const PhaseWarp* warp) noexcept
{
    if (bank == nullptr)
        return 0.0f;

    double t = startSample (phaseOffset);
    if constexpr (applyWarp)
        t = warp->apply (t);
    else
        (void) warp;

    const double inc = driftedIncrement();

    // A moving position is located for this sample only; a still one is
    // located once and kept until the bank or the mip level changes.
    float y = 0.0f;
    if (oscillatordetail::bitsOf (position) != oscillatordetail::bitsOf (cachedPosition))
    {
        cachedPosition = position;
        cachedFrameCount = -1;
        y = bank->sampleLocated (bank->locate (mipLevel, position), t);
    }
    else
    {
        if (bank->getNumFrames() != cachedFrameCount || mipLevel != cachedMipLevel)
        {
            cachedLocation = bank->locate (mipLevel, position);
            cachedFrameCount = bank->getNumFrames();
            cachedMipLevel = mipLevel;
        }
        y = bank->sampleLocated (cachedLocation, t);
    }

    return finishSample (y, inc);
}

inline float Oscillator::renderWavetableSample (float position, double phaseOffset) noexcept
{
    if (engine != engineWavetable)
        return renderSample (position, phaseOffset, 0, 0.0f, 0.0f);
    return renderWavetable<false> (position, phaseOffset, 0, 0.0f);
}
inline bool Oscillator::renderPlainStretch (float position, float* out, int count) noexcept
{
    // The glides toward settled targets and a drift of 0 leave the increment as it is.
    if (engine != engineWavetable || bank == nullptr || jumpPending || jumpOffset != 0.0f || currentDrift != 0.0f
        || targetDrift != 0.0f || currentCharacter != oscillatordetail::clampOrLow (targetCharacter, 1.0f))
        return false;
    // A phase in one cycle moved by a finite step below one cycle stays in it
    // after each wrap, so the reads below need no wrap of their own.
    if (! (phase >= 0.0 && phase < 1.0 && phaseIncrement >= 0.0 && phaseIncrement < 1.0))
        return false;
    if (count <= 0)
        return true;

    // The cache steps of renderWavetable, taken for the whole stretch.
    WavetableBank::Location location;
    if (oscillatordetail::bitsOf (position) != oscillatordetail::bitsOf (cachedPosition))
    {
        cachedPosition = position;
        cachedFrameCount = -1;
        location = bank->locate (mipLevel, position);
        if (count > 1)
        {
            cachedLocation = location;
            cachedFrameCount = bank->getNumFrames();
            cachedMipLevel = mipLevel;
        }
    }
    else
    {
        if (bank->getNumFrames() != cachedFrameCount || mipLevel != cachedMipLevel)
        {
            cachedLocation = bank->locate (mipLevel, position);
            cachedFrameCount = bank->getNumFrames();
            cachedMipLevel = mipLevel;
        }
        location = cachedLocation;
    }

    const double inc = phaseIncrement;
    double p = phase;
    double a = driftPhaseA;
    double b = driftPhaseB;
    bool hasWrapped = wrapped;
    float y = lastOutput;

    // WavetableBank::sampleLocated with the location's tables found once: the
    // phase stays in one cycle here, so its own wrap never acts.
    const int frameCount = location.frameCount;
    const float* const tableA = frameCount > 0 ? bank->getLevel (location.frameA, location.level).data() : nullptr;
    const float* const tableB = frameCount > 1 ? bank->getLevel (location.frameB, location.level).data() : nullptr;
    const float fraction = location.fraction;
    // One sample's advance of the drift phases and the phase; the drift phases
    // feed no read here, so they may move after it.
    const auto advance = [&]() __attribute__ ((always_inline))
    {
        a += driftIncrementA;
        if (a >= 1.0)
            a -= 1.0;
        b += driftIncrementB;
        if (b >= 1.0)
            b -= 1.0;

        hasWrapped = false;
        p += inc;
        if (p >= 1.0)
        {
            p = wrapPhase (p);
            hasWrapped = true;
        }
    };
    // Two passes a piece: the phases, a chain of additions one sample after
    // another, then the reads, four at a time, which no longer wait on it.
    constexpr int piece = 64;
    alignas (16) double phases[piece];
    const auto read = [&] (auto twoFrames, const double* from, float* to, int n) __attribute__ ((always_inline))
    {
        constexpr auto size = (double) WavetableBank::kTableSize;
        int s = 0;
#if defined(__SSE2__)
        // The scalar steps below on four lanes: the same conversions and
        // operations, so the same bits.
        const __m128d scale = _mm_set1_pd (size);
        const __m128 frameFraction = _mm_set1_ps (fraction);
        for (; s + 4 <= n; s += 4)
        {
            const __m128d xLow = _mm_mul_pd (_mm_load_pd (from + s), scale);
            const __m128d xHigh = _mm_mul_pd (_mm_load_pd (from + s + 2), scale);
            const __m128i iLow = _mm_cvttpd_epi32 (xLow);
            const __m128i iHigh = _mm_cvttpd_epi32 (xHigh);
            const __m128 t = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (xLow, _mm_cvtepi32_pd (iLow))),
                                            _mm_cvtpd_ps (_mm_sub_pd (xHigh, _mm_cvtepi32_pd (iHigh))));
            alignas (16) int32_t index[4];
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (index), iLow);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (index + 2), iHigh);
            const auto lerp = [&] (const float* table) __attribute__ ((always_inline))
            {
                // Each lane's two neighbours in one 8-byte load, then sorted
                // into the lower and the upper neighbours.
                const auto pairOf = [table] (int32_t i) __attribute__ ((always_inline))
                { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (table + i)); };
                const __m128 first = _mm_movelh_ps (pairOf (index[0]), pairOf (index[1]));
                const __m128 second = _mm_movelh_ps (pairOf (index[2]), pairOf (index[3]));
                const __m128 low = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
                const __m128 high = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
                return _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (high, low), t));
            };
            __m128 y4 = lerp (tableA);
            if constexpr (decltype (twoFrames)::value)
                y4 = _mm_add_ps (y4, _mm_mul_ps (_mm_sub_ps (lerp (tableB), y4), frameFraction));
            // Not (|y| >= 1e-30): 0, a NaN included.
            const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), y4);
            _mm_storeu_ps (to + s, _mm_and_ps (_mm_cmpge_ps (magnitude, _mm_set1_ps (1.0e-30f)), y4));
        }
#endif
        for (; s < n; ++s)
        {
            const double x = from[s] * size;
            const int i = (int) x;
            const auto t = (float) (x - (double) i);
            const float* sa = tableA + i;
            float v = sa[0] + (sa[1] - sa[0]) * t;
            if constexpr (decltype (twoFrames)::value)
            {
                const float* sb = tableB + i;
                const float vb = sb[0] + (sb[1] - sb[0]) * t;
                v = v + (vb - v) * fraction;
            }
            if (! (std::abs (v) >= 1.0e-30f))
                v = 0.0f;
            to[s] = v;
        }
    };
    const auto run = [&] (auto twoFrames) __attribute__ ((always_inline))
    {
        for (int from = 0; from < count; from += piece)
        {
            const int n = std::min (piece, count - from);
            for (int s = 0; s < n; ++s)
            {
                phases[s] = p;
                advance();
            }
            read (twoFrames, phases, out + from, n);
        }
        y = out[count - 1];
    };
    if (tableA == nullptr)
    {
        // A bank without frames reads silence; the phases still run.
        for (int s = 0; s < count; ++s)
        {
            out[s] = y = 0.0f;
            advance();
        }
    }
    else if (tableB != nullptr)
        run (std::true_type {});
    else
        run (std::false_type {});

    phase = p;
    driftPhaseA = a;
    driftPhaseB = b;
    wrapped = hasWrapped;
    lastOutput = y;
    return true;
}

} // namespace orvel
