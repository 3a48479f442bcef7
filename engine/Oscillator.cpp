#include "engine/Oscillator.h"

#include "engine/FastMath.h"
#include "engine/WideTableSine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{
using namespace oscillatordetail;

namespace
{
constexpr double minimumSampleRate = 1.0;
constexpr double maximumSampleRate = 768000.0;
constexpr double fallbackSampleRate = 44100.0;

constexpr float fallbackCharacter = 0.35f;
constexpr float warpOffAmount = 1.0e-6f;
// Harmonics and partials at or above this share of the rate are left out.
constexpr double partialLimit = 0.45;
constexpr float eightOverPiSquared = 0.81056947f;

// The PolyBLEP correction of a saw's falling edge at phase x for increment dt.
inline float blep (double x, double dt) noexcept
{
    if (x < dt)
    {
        const auto u = (float) (x / dt);
        return 2.0f * u - u * u - 1.0f;
    }
    if (x > 1.0 - dt)
    {
        const auto v = (float) ((x - 1.0) / dt);
        return v * v + 2.0f * v + 1.0f;
    }
    return 0.0f;
}

float polyBlepSaw (double x, double dt) noexcept
{
    return 2.0f * (float) x - 1.0f - blep (x, dt);
}

[[gnu::always_inline]] inline float polyBlepPulse (double t, double dt, float width) noexcept
{
    const float naive = t < (double) width ? 1.0f : -1.0f;
    return naive + blep (t, dt) - blep (wrapPhase (t - (double) width), dt) - (2.0f * width - 1.0f);
}

// Odd harmonics 1..7 of a triangle, leaving out those at or above 0.45 of the rate.
float additiveTriangle (double t, double dt) noexcept
{
    float sum = 0.0f;
    for (int n = 1; n <= 7; n += 2)
    {
        if ((double) n * dt >= partialLimit)
            break;
        sum += tableSine ((double) n * t + 0.25) / (float) (n * n);
    }
    return sum * eightOverPiSquared;
}

#if ORVEL_WIDE_LANES
// additiveTriangle of four phases and increments side by side, lane for lane
// the same steps: a lane that has met its limit adds nothing more.
[[gnu::target ("avx2")]] void additiveTriangles4 (const double* t, const double* dt, float* out) noexcept
{
    const __m256d phase = _mm256_loadu_pd (t);
    const __m256d increment = _mm256_loadu_pd (dt);
    __m256d alive = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    __m128 sum = _mm_setzero_ps();
    for (int n = 1; n <= 7; n += 2)
    {
        const __m256d harmonic = _mm256_set1_pd ((double) n);
        alive = _mm256_andnot_pd (_mm256_cmp_pd (_mm256_mul_pd (harmonic, increment), _mm256_set1_pd (partialLimit), _CMP_GE_OQ),
                                  alive);
        if (_mm256_movemask_pd (alive) == 0)
            break;
        const __m128 term = _mm_div_ps (wideLanes::tableSine4 (_mm256_add_pd (_mm256_mul_pd (harmonic, phase), _mm256_set1_pd (0.25))),
                                        _mm_set1_ps ((float) (n * n)));
        // Each 64-bit lane of the mask is all ones or all zeros: its low half serves a float lane.
        const __m128 low = _mm256_castps256_ps128 (_mm256_castpd_ps (alive));
        const __m128 high = _mm256_extractf128_ps (_mm256_castpd_ps (alive), 1);
        sum = _mm_blendv_ps (sum, _mm_add_ps (sum, term), _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0)));
    }
    _mm_storeu_ps (out, _mm_mul_ps (sum, _mm_set1_ps (eightOverPiSquared)));
}
#endif

// additiveTriangle (t[k], dt[k]) into out[k] for `count` of them, four at a
// time in vector lanes where the processor has them.
void additiveTriangles (const double* t, const double* dt, float* out, int count) noexcept
{
    int k = 0;
#if ORVEL_WIDE_LANES
    if (wideLanes::inUse())
        for (; k + 4 <= count; k += 4)
            additiveTriangles4 (t + k, dt + k, out + k);
#endif
    for (; k < count; ++k)
        out[k] = additiveTriangle (t[k], dt[k]);
}

// The four source shapes at phase t; the triangle is computed once per sample
// and shared between the morph and the Vintage colour, or handed in ready.
struct ShapeSource
{
    double t;
    double dt;
    float character;
    float triangle = 0.0f;
    bool triangleReady = false;

    float getTriangle() noexcept
    {
        if (! triangleReady)
        {
            triangle = additiveTriangle (t, dt);
            triangleReady = true;
        }
        return triangle;
    }

    float shape (int32_t index) noexcept
    {
        switch (index & 3)
        {
            case 0: return polyBlepSaw (t, dt);
            case 1: return polyBlepPulse (t, dt, 0.8f * character + 0.1f);
            case 2: return getTriangle();
            default: return tableSine (t);
        }
    }
};
} // namespace

PhaseWarp::PhaseWarp (int32_t warpMode, float amount) noexcept
{
    const float a = amount > 0.0f ? std::min (amount, 1.0f) : 0.0f;
    if (a <= warpOffAmount || warpMode < 1 || warpMode > 5)
        return;

    mode = warpMode;
    if (mode <= 2)
        shape = 1.0 + 4.0 * (double) a;
    else if (mode <= 4)
        shape = 0.5 + 0.45 * (double) a;
    else
        shape = 1.0 + 3.0 * (double) a;
}

double PhaseWarp::apply (double t) const noexcept
{
    switch (mode)
    {
        case 1:
            return unitPower (t, shape);
        case 2:
            return 1.0 - unitPower (1.0 - t, shape);
        case 3:
        case 4:
        {
            const double p = shape;
            return t < p ? 0.5 * t / p : 0.5 + 0.5 * (t - p) / (1.0 - p);
        }
        case 5:
        {
            // fmod is exact, and so is x - 2 for x in 2..4: a phase in its
            // cycle (x below the largest stretch, 4) needs no library call.
            const double x = t * shape;
            double w = x >= 0.0 && x < 4.0 ? (x < 2.0 ? x : x - 2.0) : std::fmod (x, 2.0);
            if (w < 0.0)
                w += 2.0;
            return w <= 1.0 ? w : 2.0 - w;
        }
        default:
            return t;
    }
}

double warpPhaseMap (double t, int32_t mode, float amount) noexcept { return PhaseWarp (mode, amount).apply (t); }

void Oscillator::prepare (double newSampleRate, const WavetableBank* newBank) noexcept
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minimumSampleRate, maximumSampleRate)
                                               : fallbackSampleRate;
    smoothing = (float) (1.0 - std::exp (-1.0 / (0.015 * sampleRate)));
    driftIncrementA = 0.137 / sampleRate;
    driftIncrementB = 0.100147 / sampleRate;

    fm.prepare (sampleRate);

    bank = newBank;
    cachedFrameCount = -1;
    phaseIncrement = frequency / sampleRate;
    if (bank != nullptr)
        mipLevel = WavetableBank::mipLevelFor (frequency, sampleRate);
}

void Oscillator::setFrequency (double hz) noexcept
{
    frequency = std::isfinite (hz) ? std::clamp (hz, 0.0, maximumFrequency) : 0.0;
    phaseIncrement = frequency / sampleRate;
    if (bank != nullptr)
        mipLevel = WavetableBank::mipLevelFor (frequency, sampleRate);
}

void Oscillator::resetPhase (double startPhase) noexcept
{
    phase = wrapPhase (startPhase);
    wrapped = false;
    fm.resetPhases (phase);
    lastOutput = 0.0f;
    jumpOffset = 0.0f;
    smoothedPosition = 0.0f;
    driftPhaseA = phase;
    driftPhaseB = wrapPhase (0.731 * phase + 0.217);
}

void Oscillator::syncPhase (double newPhase) noexcept
{
    phase = wrapPhase (newPhase);
}

void Oscillator::configure (const OscillatorEngineSettings& settings, const FmSettings& fmSettings) noexcept
{
    const int32_t oldEngine = engine;
    engine = std::clamp (settings.engine, engineWavetable, engineFm);
    sourceShape = std::clamp (settings.sourceShape, 0, 3);
    character = std::isfinite (settings.character) ? std::clamp (settings.character, 0.0f, 1.0f) : fallbackCharacter;
    drift = std::isfinite (settings.drift) ? std::clamp (settings.drift, 0.0f, maximumDrift) : 0.0f;

    updateModulationTargets();

    if (engine == engineFm)
    {
        fm.applySettings (fmSettings);
        if (oldEngine != engineFm)
        {
            // Entering FM: the operators start in step with the oscillator, and
            // their envelopes run only while a note holds them.
            fm.resetPhases (phase);
            fm.noteOn();
            if (! gate)
                fm.releaseEnvelopes();
        }
    }

    if (engine != oldEngine)
        jumpPending = true;
}

void Oscillator::noteOn (bool retrigger) noexcept
{
    currentCharacter = character;
    currentDrift = drift;
    gate = true;
    if (retrigger && engine == engineFm)
        fm.noteOn();
}

void Oscillator::noteOff() noexcept
{
    gate = false;
    if (engine == engineFm)
        fm.releaseEnvelopes();
}

void Oscillator::reset() noexcept
{
    gate = false;
    fm.reset();
    jumpPending = false;
    lastOutput = 0.0f;
    jumpOffset = 0.0f;
    characterModulation = 0.0f;
    driftModulation = 0.0f;
    updateModulationTargets();
}

bool Oscillator::readsTriangle (float s) const noexcept
{
    // Vintage colours with it; the morph reads it where its shapes touch the triangle.
    if (engine == engineVintage)
        return true;
    const float g = 3.0f * s;
    const auto h = (int32_t) g;
    return ((sourceShape + h) & 3) == 2 || (g - (float) h > 0.0f && ((sourceShape + h + 1) & 3) == 2);
}

// Inline: unison groups read it for every member on every sample.
[[gnu::always_inline]] inline float Oscillator::renderAnalyticEngine (double t, double inc, float s, float c,
                                                                      const float* triangle) const noexcept
{
    ShapeSource source { t, inc, c, triangle != nullptr ? *triangle : 0.0f, triangle != nullptr };

    // Position 0 plays the selected shape, 1/3 the next, 2/3 the one after, 1 the fourth.
    const float g = 3.0f * s;
    const auto h = (int32_t) g;
    const float blend = g - (float) h;
    float m = source.shape (sourceShape + h);
    if (blend > 0.0f)
        m += (source.shape (sourceShape + h + 1) - m) * blend;

    if (engine == engineVintage)
        return 0.08f * c * source.getTriangle() + 0.92f * m;

    if (engine == engineHardDigital)
    {
        const float r = polyBlepSaw (wrapPhase (t + 0.18 + 0.29 * (double) c), inc);
        const float o = 0.45f * c;
        return (r * o + m) / (o + 1.0f);
    }

    const auto partial = [&] (int n, double offset)
    { return (double) n * inc < partialLimit ? tableSine ((double) n * t + offset) : 0.0f; };
    const float p1 = partial (1, 0.0);
    const float p2 = partial (2, 0.0);
    const float p3 = partial (3, 0.11);
    const float p7 = partial (7, 0.23);
    return (0.3f * p3 + 0.2f * p7) * c + (0.3f * p1 + 0.55f * m) + 0.15f * (1.0f - c) * p2;
}

float Oscillator::renderCharacterEngine (double t, double inc, float fmModulation, double phaseOffset, float s) noexcept
{
    if (engine == engineFm)
        return fm.render (inc * sampleRate, phaseOffset, fmModulation, s);

    if (engine < engineVintage || engine > engineElectric)
        return 0.0f;

    return renderAnalyticEngine (t, inc, s, currentCharacter, nullptr);
}

float Oscillator::renderSample (float position, double phaseOffset, int32_t warpMode, float warpAmount, float fmModulation) noexcept
{
    if (engine == engineWavetable)
        return renderWavetable<true> (position, phaseOffset, warpMode, warpAmount);

    double t = startSample (phaseOffset);
    if (engine != engineFm)
        t = warpPhaseMap (t, warpMode, warpAmount);

    const double inc = driftedIncrement();

    const float p = std::isfinite (position) ? std::clamp (position, 0.0f, 1.0f) : 0.0f;
    smoothedPosition = glideOrHold (smoothedPosition, p, smoothing);

    const float y = renderCharacterEngine (t, inc, fmModulation, std::isfinite (phaseOffset) ? phaseOffset : 0.0, smoothedPosition);
    return finishSample (y, inc);
}

void Oscillator::renderFmGroup (Oscillator* const* oscillators, int count, float position, const double* phaseOffsets,
                                int32_t warpMode, float warpAmount, float fmModulation, float* out) noexcept
{
    constexpr int maxGroup = FmOperatorBank::maxGroup;
    const int n = std::clamp (count, 0, maxGroup);
    const auto offsetOf = [phaseOffsets] (int k) { return phaseOffsets != nullptr ? phaseOffsets[k] : 0.0; };
    if (! std::all_of (oscillators, oscillators + n, [] (const Oscillator* o) { return o->engine == engineFm; }))
    {
        for (int k = 0; k < n; ++k)
            out[k] = oscillators[k]->renderSample (position, offsetOf (k), warpMode, warpAmount, fmModulation);
        return;
    }

    std::array<float, maxGroup> positions;
    std::array<float, maxGroup> modulations;
    std::array<double, maxGroup> offsets;
    for (size_t k = 0; k < (size_t) n; ++k)
    {
        positions[k] = position;
        modulations[k] = fmModulation;
        offsets[k] = offsetOf ((int) k);
    }
    renderFmMembers (oscillators, n, positions.data(), offsets.data(), modulations.data(), out);
}

void Oscillator::renderFmMembers (Oscillator* const* oscillators, int count, const float* positions,
                                  const double* phaseOffsets, const float* fmModulations, float* out) noexcept
{
    constexpr int maxGroup = FmOperatorBank::maxGroup;
    const auto n = (size_t) std::clamp (count, 0, maxGroup);

    // renderSample's steps for FM, each oscillator's in the same order; FM
    // reads neither the phase nor the warp.
    // Filled up to n before anything reads them.
    std::array<FmOperatorBank*, maxGroup> banks;
    std::array<double, maxGroup> increments;
    std::array<double, maxGroup> frequencies;
    std::array<double, maxGroup> offsets;
    std::array<float, maxGroup> warps;
    std::array<float, maxGroup> y;
    for (size_t k = 0; k < n; ++k)
    {
        auto& o = *oscillators[k];
        const float p = std::isfinite (positions[k]) ? std::clamp (positions[k], 0.0f, 1.0f) : 0.0f;
        increments[k] = o.driftedIncrement();
        o.smoothedPosition = glideOrHold (o.smoothedPosition, p, o.smoothing);
        banks[k] = &o.fm;
        frequencies[k] = increments[k] * o.sampleRate;
        offsets[k] = std::isfinite (phaseOffsets[k]) ? phaseOffsets[k] : 0.0;
        warps[k] = o.smoothedPosition;
    }
    FmOperatorBank::renderGroup (banks.data(), frequencies.data(), offsets.data(), fmModulations, warps.data(), y.data(),
                                 (int) n);
    for (size_t k = 0; k < n; ++k)
        out[k] = oscillators[k]->finishSample (y[k], increments[k]);
}

void Oscillator::renderEngineStretch (float position, const float* modulator, double depth, int32_t warpMode,
                                      float warpAmount, const float* fmModulation, float* out, int count) noexcept
{
    if (engine == engineWavetable)
    {
        for (int s = 0; s < count; ++s)
            out[s] = renderSample (position, modulator != nullptr ? (double) modulator[s] * depth : 0.0, warpMode,
                                   warpAmount, fmModulation[s]);
        return;
    }

    if (engine == engineFm)
    {
        renderFmStretch (position, modulator, depth, fmModulation, out, count);
        return;
    }

    // renderSample's steps, with the warp's constants and the position's limit
    // found once. Vintage, which reads the triangle on every sample, goes in
    // passes over chunks of the stretch: the phases, drift and glides sample by
    // sample (the phase moves on by the increment alone), then the triangles
    // side by side, then the shapes and the rest of the finish sample by
    // sample. The analytic engines read no FM modulation.
    (void) fmModulation;
    if (engine < engineVintage || engine > engineElectric)
    {
        for (int s = 0; s < count; ++s)
            out[s] = renderSample (position, modulator != nullptr ? (double) modulator[s] * depth : 0.0, warpMode,
                                   warpAmount, 0.0f);
        return;
    }
    const PhaseWarp warp (warpMode, warpAmount);
    const float p = std::isfinite (position) ? std::clamp (position, 0.0f, 1.0f) : 0.0f;
    if (engine != engineVintage)
    {
        // The others read the triangle seldom, if at all: sample by sample.
        for (int s = 0; s < count; ++s)
        {
            const double phaseOffset = modulator != nullptr ? (double) modulator[s] * depth : 0.0;
            const double t = warp.apply (startSample (phaseOffset));
            const double inc = driftedIncrement();
            smoothedPosition = glideOrHold (smoothedPosition, p, smoothing);
            out[s] = finishSample (renderAnalyticEngine (t, inc, smoothedPosition, currentCharacter, nullptr), inc);
        }
        return;
    }
    constexpr int chunk = 64;
    std::array<double, chunk> t, inc;
    std::array<float, chunk> glided, characters, triangles;
    for (int from = 0; from < count; from += chunk)
    {
        const int n = std::min (chunk, count - from);
        for (size_t s = 0; s < (size_t) n; ++s)
        {
            const double phaseOffset = modulator != nullptr ? (double) modulator[(size_t) from + s] * depth : 0.0;
            t[s] = warp.apply (startSample (phaseOffset));
            inc[s] = driftedIncrement();
            smoothedPosition = glideOrHold (smoothedPosition, p, smoothing);
            glided[s] = smoothedPosition;
            characters[s] = currentCharacter;
            advancePhase (inc[s]);
        }
        additiveTriangles (t.data(), inc.data(), triangles.data(), n);
        for (size_t s = 0; s < (size_t) n; ++s)
            out[(size_t) from + s] = finishOutput (renderAnalyticEngine (t[s], inc[s], glided[s], characters[s], &triangles[s]));
    }
}

void Oscillator::renderCharacterGroup (Oscillator* const* oscillators, int count, float position,
                                       const double* phaseOffsets, int32_t warpMode, float warpAmount, float fmModulation,
                                       float* out) noexcept
{
    const auto offsetOf = [phaseOffsets] (int k) { return phaseOffsets != nullptr ? phaseOffsets[k] : 0.0; };
    const auto analytic = [] (const Oscillator* o) { return o->engine >= engineVintage && o->engine <= engineElectric; };
    if (! std::all_of (oscillators, oscillators + std::max (count, 0), analytic))
    {
        for (int k = 0; k < count; ++k)
            out[k] = oscillators[k]->renderSample (position, offsetOf (k), warpMode, warpAmount, fmModulation);
        return;
    }

    // renderSample's steps for each oscillator, in passes over the group of
    // at most maxUnison: the warped phases (library calls under Bend), the
    // drift, then the shapes and the finish. Each member's steps keep their
    // order and read only its own state, and the members' long chains of
    // dependent steps overlap. These engines read no FM modulation.
    const PhaseWarp warp (warpMode, warpAmount);
    const float p = std::isfinite (position) ? std::clamp (position, 0.0f, 1.0f) : 0.0f;
    constexpr int pass = 8;
    std::array<double, pass> t;
    std::array<double, pass> inc;
    for (int from = 0; from < count; from += pass)
    {
        const auto n = (size_t) std::min (pass, count - from);
        Oscillator* const* const group = oscillators + from;
        for (size_t k = 0; k < n; ++k)
            t[k] = warp.apply (group[k]->startSample (offsetOf (from + (int) k)));
        for (size_t k = 0; k < n; ++k)
        {
            auto& o = *group[k];
            inc[k] = o.driftedIncrement();
            o.smoothedPosition = glideOrHold (o.smoothedPosition, p, o.smoothing);
        }
        std::array<float, pass> triangles;
        bool triangle = false;
        for (size_t k = 0; k < n && ! triangle; ++k)
            triangle = group[k]->readsTriangle (group[k]->smoothedPosition);
        if (triangle)
            additiveTriangles (t.data(), inc.data(), triangles.data(), (int) n);
        for (size_t k = 0; k < n; ++k)
        {
            auto& o = *group[k];
            out[from + (int) k] = o.finishSample (o.renderAnalyticEngine (t[k], inc[k], o.smoothedPosition, o.currentCharacter,
                                                                          triangle ? &triangles[k] : nullptr),
                                                  inc[k]);
        }
    }
}

void Oscillator::renderWavetableGroup (Oscillator* const* oscillators, int count, float position,
                                       const double* phaseOffsets, int32_t warpMode, float warpAmount, float fmModulation,
                                       float* out) noexcept
{
    const auto offsetOf = [phaseOffsets] (int k) { return phaseOffsets != nullptr ? phaseOffsets[k] : 0.0; };
    const PhaseWarp warp (warpMode, warpAmount);
    for (int k = 0; k < count; ++k)
    {
        auto& o = *oscillators[k];
        if (o.engine != engineWavetable)
            out[k] = o.renderSample (position, offsetOf (k), warpMode, warpAmount, fmModulation);
        else if (warp.mode != 0)
            out[k] = o.renderWavetableAt<true> (position, offsetOf (k), &warp);
        else
            out[k] = o.renderWavetableAt<false> (position, offsetOf (k), nullptr);
    }
}

void Oscillator::skipWavetableSample (float position) noexcept
{
    if (engine != engineWavetable || bank == nullptr || jumpPending || jumpOffset != 0.0f)
    {
        renderWavetableSample (position, 0.0);
        return;
    }

    // With no jump pending or fading, a finish of silence only moves the phase on.
    finishSample (0.0f, driftedIncrement());
}

void Oscillator::skipSample (float position, int32_t warpMode, float warpAmount, float fmModulation) noexcept
{
    if (engine == engineWavetable)
    {
        skipWavetableSample (position);
        return;
    }
    if (jumpPending || jumpOffset != 0.0f)
    {
        renderSample (position, 0.0, warpMode, warpAmount, fmModulation);
        return;
    }

    // renderSample's steps that move state, in its order; the warp and the
    // phase offset only shape a read.
    const double inc = driftedIncrement();
    const float p = std::isfinite (position) ? std::clamp (position, 0.0f, 1.0f) : 0.0f;
    smoothedPosition = glideOrHold (smoothedPosition, p, smoothing);
    if (engine == engineFm)
        fm.skip (inc * sampleRate);
    finishSample (0.0f, inc);
}

void Oscillator::skipStretch (float position, int count) noexcept
{
    const bool settled = engine == engineWavetable && bank != nullptr && ! jumpPending && jumpOffset == 0.0f
                      && currentDrift == 0.0f && targetDrift == 0.0f
                      && currentCharacter == oscillatordetail::clampOrLow (targetCharacter, 1.0f);
    if (! settled)
    {
        for (int s = 0; s < count; ++s)
            skipWavetableSample (position);
        return;
    }

    // As skipWavetableSample with the increment left as it is (no drift, nothing gliding).
    for (int s = 0; s < count; ++s)
    {
        driftPhaseA += driftIncrementA;
        if (driftPhaseA >= 1.0)
            driftPhaseA -= 1.0;
        driftPhaseB += driftIncrementB;
        if (driftPhaseB >= 1.0)
            driftPhaseB -= 1.0;

        lastOutput = 0.0f;
        wrapped = false;
        phase += phaseIncrement;
        if (phase >= 1.0)
        {
            phase = wrapPhase (phase);
            wrapped = true;
        }
    }
}

float Oscillator::renderWarpedWavetableSample (float position, double phaseOffset, int32_t warpMode, float warpAmount, float fmModulation) noexcept
{
    if (engine != engineWavetable)
        return renderSample (position, phaseOffset, warpMode, warpAmount, fmModulation);
    return renderWavetable<true> (position, phaseOffset, warpMode, warpAmount);
}

void Oscillator::renderFmStretch (float position, const float* modulator, double depth, const float* fmModulation,
                                  float* out, int count) noexcept
{
    Oscillator* const self[] = { this };
    renderFmStretchGroup (self, 1, position, &modulator, depth, fmModulation, &out, count);
}

void Oscillator::renderFmStretchGroup (Oscillator* const* oscillators, int count, float position,
                                       const float* const* modulators, double depth, const float* fmModulation,
                                       float* const* out, int length) noexcept
{
    // renderEngineStretch's steps in three passes per chunk: the oscillators'
    // drift and position glide, the operators (for the whole group), then the
    // finish. FM reads neither an oscillator's phase nor its finish state, and
    // the finish reads nothing the first pass changes, so every sample comes
    // out the same.
    constexpr int chunk = 64;
    constexpr auto most = (size_t) maxStretchGroup;
    static_assert (most <= (size_t) FmOperatorBank::maxGroup);
    const auto n = (size_t) std::clamp (count, 0, maxStretchGroup);
    std::array<std::array<double, chunk>, most> increments;
    std::array<std::array<double, chunk>, most> frequencies;
    std::array<std::array<double, chunk>, most> offsets;
    std::array<std::array<float, chunk>, most> warps;
    std::array<FmOperatorBank*, most> banks {};
    std::array<const double*, most> frequencyOf {};
    std::array<const double*, most> offsetOf {};
    std::array<const float*, most> modulationOf {};
    std::array<const float*, most> warpOf {};
    std::array<float*, most> y {};
    const float p = std::isfinite (position) ? std::clamp (position, 0.0f, 1.0f) : 0.0f;
    for (int from = 0; from < length; from += chunk)
    {
        const auto m = (size_t) std::min (chunk, length - from);
        for (size_t k = 0; k < n; ++k)
        {
            auto& o = *oscillators[k];
            const float* modulator = modulators != nullptr ? modulators[k] : nullptr;
            for (size_t s = 0; s < m; ++s)
            {
                const double phaseOffset = modulator != nullptr ? (double) modulator[(size_t) from + s] * depth : 0.0;
                increments[k][s] = o.driftedIncrement();
                o.smoothedPosition = glideOrHold (o.smoothedPosition, p, o.smoothing);
                frequencies[k][s] = increments[k][s] * o.sampleRate;
                offsets[k][s] = std::isfinite (phaseOffset) ? phaseOffset : 0.0;
                warps[k][s] = o.smoothedPosition;
            }
            banks[k] = &o.fm;
            frequencyOf[k] = frequencies[k].data();
            offsetOf[k] = offsets[k].data();
            modulationOf[k] = fmModulation + from;
            warpOf[k] = warps[k].data();
            y[k] = out[k] + from;
        }
        FmOperatorBank::renderStretchGroup (banks.data(), (int) n, frequencyOf.data(), offsetOf.data(), modulationOf.data(),
                                            warpOf.data(), y.data(), (int) m);
        for (size_t k = 0; k < n; ++k)
            for (size_t s = 0; s < m; ++s)
                y[k][s] = oscillators[k]->finishSample (y[k][s], increments[k][s]);
    }
}
} // namespace orvel
