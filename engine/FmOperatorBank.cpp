#include "engine/FmOperatorBank.h"
#include "engine/WideLanes.h"
#include "engine/WideTableSine.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if ORVEL_WIDE_LANES
    #include <immintrin.h>
#endif

namespace orvel
{
namespace
{
constexpr double minimumSampleRate = 1.0;
constexpr double maximumSampleRate = 768000.0;
constexpr double fallbackSampleRate = 44100.0;

constexpr float minimumRatio = 0.125f;
constexpr float maximumRatio = 16.0f;
constexpr float maximumFeedback = 0.9f;
constexpr float minimumStageSeconds = 0.001f;
constexpr float maximumStageSeconds = 10.0f;

// The index in cycles of phase deviation at full amount.
constexpr float indexScale = 0.75f;
constexpr float warpScale = 0.3f;
constexpr float threeModulatorScale = 0.57735026f; // 1 / sqrt (3)
constexpr float twoCarrierScale = 0.70710677f;     // 1 / sqrt (2)
constexpr float fourCarrierScale = 0.5f;

float limited (float value, float low, float high, float fallback) noexcept
{
    return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
}

double limitedRate (double rate) noexcept
{
    return std::isfinite (rate) ? std::clamp (rate, minimumSampleRate, maximumSampleRate) : fallbackSampleRate;
}

std::size_t at (int index) noexcept
{
    return (std::size_t) index;
}

// A carrier frequency that is not finite, or beyond any pitch, stops the phases.
double limitedFrequency (double frequency) noexcept
{
    return frequency >= 0.0 && frequency <= 1.0e9 ? frequency : 0.0;
}
} // namespace

void FmOperatorBank::prepare (double newSampleRate) noexcept
{
    sampleRate = limitedRate (newSampleRate);
    smoothing = (float) (1.0 - std::exp (-1.0 / (0.015 * sampleRate)));
    prepared = false;
    // A 5 Hz one-pole low-pass whose output is subtracted: the DC blocker.
    dcCoefficient = 1.0 - std::exp (-31.41592653589793 / sampleRate);
    for (auto& envelope : envelopes)
        envelope.prepare (sampleRate);
}

void FmOperatorBank::applySettings (const FmSettings& settings) noexcept
{
    algorithm = std::clamp (settings.algorithm, 0, algorithmCount - 1);
    targetAmount = limited (settings.index, 0.0f, 1.0f, 0.35f);
    targetFeedback = limited (settings.feedback, 0.0f, maximumFeedback, 0.0f);

    for (int i = 0; i < operatorCount; ++i)
    {
        const auto& op = settings.operators[at (i)];
        targetRatio[at (i)] = limited (op.ratio, minimumRatio, maximumRatio, 1.0f);
        targetLevel[at (i)] = limited (op.level, 0.0f, 1.0f, 0.0f);
        envelopes[at (i)].configure (limited (op.attackSeconds, minimumStageSeconds, maximumStageSeconds, 0.005f),
                                     limited (op.decaySeconds, minimumStageSeconds, maximumStageSeconds, 0.3f),
                                     limited (op.sustain, 0.0f, 1.0f, 0.75f),
                                     limited (op.releaseSeconds, minimumStageSeconds, maximumStageSeconds, 0.25f));
    }
}

void FmOperatorBank::noteOn() noexcept
{
    amount = targetAmount;
    feedback = targetFeedback;
    ratio = targetRatio;
    level = targetLevel;
    dcState = 0.0;
    for (auto& envelope : envelopes)
        envelope.trigger (true);
}

void FmOperatorBank::releaseEnvelopes() noexcept
{
    for (auto& envelope : envelopes)
        envelope.release();
}

void FmOperatorBank::reset() noexcept
{
    operatorPhase.fill (0.0);
    operatorOutput.fill (0.0f);
    dcState = 0.0;
    for (auto& envelope : envelopes)
        envelope.reset();
}

void FmOperatorBank::resetPhases (double startPhase) noexcept
{
    operatorPhase.fill (wrapPhase (startPhase));
    operatorOutput.fill (0.0f);
}

// Inlined so the rate-only terms are worked out once for the four operators.
[[gnu::always_inline]] inline void FmOperatorBank::recompute (int index, double frequency) noexcept
{
    const auto i = at (index);
    lastRatio[i] = ratio[i];
    const double f = (double) ratio[i] * frequency;
    // The output fades out between 0.42 and 0.48 of the rate; the modulation an
    // operator receives fades out within 16 carrier periods below 0.42, so its
    // sidebands do not fold back.
    outputFade[i] = (float) fadeShare (0.48 * sampleRate - f, 0.06 * sampleRate);
    modulationFade[i] = (float) fadeShare (0.42 * sampleRate - f, std::max (16.0 * frequency, 1.0));
    operatorIncrement[i] = std::min (f / sampleRate, 0.49);
}

// Inlined: render runs it for every sample.
template <bool withFades>
[[gnu::always_inline]] inline void FmOperatorBank::stepControls (double frequency) noexcept
{
    const auto glide = [this] (float& value, float target) noexcept
    {
        if (value != target)
            value = glideTowards (value, target, smoothing);
    };
    const bool recomputeAll = ! prepared || frequency != lastFrequency;

#if defined(__SSE2__)
    // Settled glides are the usual case: one test for the eight instead of
    // eight. Not equal holds for NaN as it does for the scalar test.
    const __m128 ratioMoving = _mm_cmpneq_ps (_mm_loadu_ps (ratio.data()), _mm_loadu_ps (targetRatio.data()));
    const __m128 levelMoving = _mm_cmpneq_ps (_mm_loadu_ps (level.data()), _mm_loadu_ps (targetLevel.data()));
    if (_mm_movemask_ps (_mm_or_ps (ratioMoving, levelMoving)) != 0)
#endif
        for (size_t i = 0; i < operatorCount; ++i)
        {
            glide (ratio[i], targetRatio[i]);
            glide (level[i], targetLevel[i]);
        }

    if (recomputeAll && ! withFades)
    {
        // The increments as below; the fades only matter to a sample heard.
        lastRatio = ratio;
        for (size_t i = 0; i < operatorCount; ++i)
            operatorIncrement[i] = std::min ((double) ratio[i] * frequency / sampleRate, 0.49);
        lastFrequency = frequency;
        prepared = false;
        return;
    }
    if (recomputeAll)
    {
        // A new frequency (every sample while the pitch drifts or is modulated):
        // the same terms as recompute, each taken for the four at once.
        const double outputEdge = 0.48 * sampleRate;
        const double outputSpan = 0.06 * sampleRate;
        const double modulationEdge = 0.42 * sampleRate;
        const double modulationSpan = std::max (16.0 * frequency, 1.0);
        lastRatio = ratio;
#if defined(__SSE2__)
        // Two operators per register with the scalar terms' operations: min and
        // max written with their operands in std::min / std::clamp's order, so
        // a NaN goes where theirs goes. The lanes come from registers, never
        // from a 16-byte load of floats a glide has just stored one by one.
        const __m128d one = _mm_set1_pd (1.0);
        const auto share = [one] (__m128d numerator, __m128d denominator) noexcept
        {
            const __m128d whole = _mm_cmpge_pd (numerator, denominator);
            if (_mm_movemask_pd (whole) == 3)
                return one;
            const __m128d q = _mm_min_pd (one, _mm_max_pd (_mm_setzero_pd(), _mm_div_pd (numerator, denominator)));
            return _mm_or_pd (_mm_and_pd (whole, one), _mm_andnot_pd (whole, q));
        };
        for (size_t i = 0; i < operatorCount; i += 2)
        {
            const __m128d f = _mm_mul_pd (_mm_setr_pd ((double) ratio[i], (double) ratio[i + 1]), _mm_set1_pd (frequency));
            _mm_storeu_pd (operatorIncrement.data() + i,
                           _mm_min_pd (_mm_set1_pd (0.49), _mm_div_pd (f, _mm_set1_pd (sampleRate))));
            _mm_storel_pi (reinterpret_cast<__m64*> (outputFade.data() + i),
                           _mm_cvtpd_ps (share (_mm_sub_pd (_mm_set1_pd (outputEdge), f), _mm_set1_pd (outputSpan))));
            _mm_storel_pi (reinterpret_cast<__m64*> (modulationFade.data() + i),
                           _mm_cvtpd_ps (share (_mm_sub_pd (_mm_set1_pd (modulationEdge), f), _mm_set1_pd (modulationSpan))));
        }
#else
        std::array<double, operatorCount> f {};
        for (size_t i = 0; i < operatorCount; ++i)
            f[i] = (double) ratio[i] * frequency;
        for (size_t i = 0; i < operatorCount; ++i)
            operatorIncrement[i] = std::min (f[i] / sampleRate, 0.49);
        for (size_t i = 0; i < operatorCount; ++i)
        {
            outputFade[i] = (float) fadeShare (outputEdge - f[i], outputSpan);
            modulationFade[i] = (float) fadeShare (modulationEdge - f[i], modulationSpan);
        }
#endif
    }
    else
    {
        for (int index = 0; index < operatorCount; ++index)
            if (ratio[at (index)] != lastRatio[at (index)])
                recompute (index, frequency);
    }
    lastFrequency = frequency;
    prepared = true;
}

// Inlined into beginChain and skip: the index and feedback glides, then the
// operators' glides and rate terms.
template <bool withFades>
[[gnu::always_inline]] inline void FmOperatorBank::stepGlides (double frequency) noexcept
{
    // A glide that has arrived gives its target again: skip its arithmetic.
    const auto glide = [this] (float& value, float target) noexcept
    {
        if (value != target)
            value = glideTowards (value, target, smoothing);
    };
    glide (amount, targetAmount);
    glide (feedback, targetFeedback);
    stepControls<withFades> (frequency);
}

// beginChain's phase steps, for skip; beginChain takes them in its loop over
// the operators, which keeps its own code faster.
[[gnu::always_inline]] inline void FmOperatorBank::advancePhases() noexcept
{
    for (size_t i = 0; i < operatorCount; ++i)
        operatorPhase[i] += operatorIncrement[i];
    for (size_t i = 0; i < operatorCount; ++i)
        if (operatorPhase[i] >= 1.0)
            operatorPhase[i] = wrapPhase (operatorPhase[i]);
}

// Inlined into render and renderGroup.
[[gnu::always_inline]] inline void FmOperatorBank::beginChain (double frequency, double phaseOffset, float amountModulation,
                                                                float warpAmount, ChainInput& input) noexcept
{
    // Inputs come from modulation sums and the voice's pitch: nothing that is
    // not finite may reach a phase.
    frequency = limitedFrequency (frequency);
    if (! std::isfinite (phaseOffset))
        phaseOffset = 0.0;
    if (! std::isfinite (amountModulation))
        amountModulation = 0.0f;
    warpAmount = warpAmount > 0.0f ? std::min (warpAmount, 1.0f) : 0.0f;

    // Everything that does not depend on another operator's output of this
    // sample runs first, operator by operator in arrays the vectoriser can
    // take; only the phase modulation itself is a serial chain D -> C -> B -> A,
    // and keeping it short is what makes the bank fast.
    stepGlides (frequency);
    const float depth = std::clamp (amount + amountModulation, 0.0f, 1.0f) * indexScale;

    static_assert (operatorCount == 4);
    std::array<float, operatorCount> envelope {};
    Envelope::processFour (envelopes.data(), envelope.data());

    for (size_t i = 0; i < operatorCount; ++i)
    {
        input.base[i] = operatorPhase[i] + phaseOffset;
        input.gain[i] = envelope[i] * level[i] * outputFade[i];
        input.modulationDepth[i] = modulationFade[i] * depth;
        input.warpDepth[i] = modulationFade[i] * warpAmount * warpScale;
        operatorPhase[i] += operatorIncrement[i];
    }
    for (size_t i = 0; i < operatorCount; ++i)
        if (operatorPhase[i] >= 1.0)
            operatorPhase[i] = wrapPhase (operatorPhase[i]);
    input.warped = warpAmount != 0.0f;
}

[[gnu::always_inline]] inline float FmOperatorBank::endChain (const std::array<float, operatorCount>& out) noexcept
{
    operatorOutput = out;

    float v = out[0];
    if (algorithm == 2)
        v = (out[0] + out[2]) * twoCarrierScale;
    else if (algorithm == 5)
        v = (out[0] + out[1] + out[2] + out[3]) * fourCarrierScale;

    dcState += ((double) v - dcState) * dcCoefficient;
    if (std::abs (dcState) < 1.0e-20)
        dcState = 0.0;
    return (float) ((double) v - dcState);
}

namespace
{
// Operator i's output of one sample, given the modulation it receives.
template <typename Input>
[[gnu::always_inline]] inline float runOperator (const Input& input, size_t i, float modulation) noexcept
{
    double phi = input.base[i] + (double) (input.modulationDepth[i] * modulation);
    if (input.warped)
        phi += (double) (tableSine (phi) * input.warpDepth[i]);
    return input.gain[i] * tableSine (phi);
}

// The modulation operator C, B and A receive for an algorithm, from the outputs
// of the operators before them (see the class comment).
[[gnu::always_inline]] inline float toC (int32_t algorithm, const std::array<float, 4>& out) noexcept
{
    return (algorithm == 0 || algorithm == 2 || algorithm == 3) ? out[3] : 0.0f;
}

[[gnu::always_inline]] inline float toB (int32_t algorithm, const std::array<float, 4>& out) noexcept
{
    return algorithm == 0 ? out[2] : (algorithm == 4 ? out[2] + out[3] : 0.0f);
}

[[gnu::always_inline]] inline float toA (int32_t algorithm, const std::array<float, 4>& out) noexcept
{
    switch (algorithm)
    {
        case 0:
        case 2:
        case 4: return out[1];
        case 1: return (out[1] + out[2] + out[3]) * threeModulatorScale;
        case 3: return out[1] + out[2];
        default: return 0.0f;
    }
}
} // namespace

float FmOperatorBank::render (double frequency, double phaseOffset, float amountModulation, float warpAmount) noexcept
{
    ChainInput input;
    beginChain (frequency, phaseOffset, amountModulation, warpAmount, input);

    // D's feedback is its own output of the previous sample.
    std::array<float, operatorCount> out {};
    out[3] = runOperator (input, 3, operatorOutput[3] * feedback);
    out[2] = runOperator (input, 2, toC (algorithm, out));
    out[1] = runOperator (input, 1, toB (algorithm, out));
    out[0] = runOperator (input, 0, toA (algorithm, out));
    return endChain (out);
}

void FmOperatorBank::skip (double frequency) noexcept
{
    // beginChain's steps that move state. The envelopes only count their
    // steps: their values are worked out when something reads them.
    stepGlides<false> (limitedFrequency (frequency));
    for (auto& envelope : envelopes)
        envelope.advance();
    advancePhases();
    endChain ({});
}

void FmOperatorBank::renderGroup (FmOperatorBank* const* banks, const double* frequency, const double* phaseOffset,
                                  const float* amountModulation, const float* warpAmount, float* out, int count) noexcept
{
    const auto n = (size_t) std::clamp (count, 0, maxGroup);
    std::array<ChainInput, maxGroup> input;
    for (size_t k = 0; k < n; ++k)
        banks[k]->beginChain (frequency[k], phaseOffset[k], amountModulation[k], warpAmount[k], input[k]);

    // Operator by operator across the banks: each bank's chain is serial, the
    // banks are independent of each other. Every operator's output is written
    // before it is read.
    std::array<std::array<float, operatorCount>, maxGroup> o;
    const auto chains = [&] (auto algorithmConstant) noexcept
    {
        // One algorithm for the group (the usual case: a slot's members share
        // their settings) is chosen once; -1 reads each bank's own.
        constexpr int fixed = decltype (algorithmConstant)::value;
        const auto algorithmOf = [&] (size_t k) noexcept { return fixed >= 0 ? (int32_t) fixed : banks[k]->algorithm; };
        for (size_t k = 0; k < n; ++k)
            o[k][3] = runOperator (input[k], 3, banks[k]->operatorOutput[3] * banks[k]->feedback);
        for (size_t k = 0; k < n; ++k)
            o[k][2] = runOperator (input[k], 2, toC (algorithmOf (k), o[k]));
        for (size_t k = 0; k < n; ++k)
            o[k][1] = runOperator (input[k], 1, toB (algorithmOf (k), o[k]));
        for (size_t k = 0; k < n; ++k)
            o[k][0] = runOperator (input[k], 0, toA (algorithmOf (k), o[k]));
    };
    const int32_t first = n > 0 ? banks[0]->algorithm : 0;
    const bool shared = std::all_of (banks, banks + n, [first] (const FmOperatorBank* b) { return b->algorithm == first; });
    switch (shared ? first : -1)
    {
        case 0: chains (std::integral_constant<int, 0> {}); break;
        case 1: chains (std::integral_constant<int, 1> {}); break;
        case 2: chains (std::integral_constant<int, 2> {}); break;
        case 3: chains (std::integral_constant<int, 3> {}); break;
        case 4: chains (std::integral_constant<int, 4> {}); break;
        case 5: chains (std::integral_constant<int, 5> {}); break;
        default: chains (std::integral_constant<int, -1> {}); break;
    }

    for (size_t k = 0; k < n; ++k)
        out[k] = banks[k]->endChain (o[k]);
}

void FmOperatorBank::renderStretch (const double* frequency, const double* phaseOffset, const float* amountModulation,
                                    const float* warpAmount, float* out, int count) noexcept
{
    for (int from = 0; from < count; from += stretchLength)
        renderChunk (frequency + from, phaseOffset + from, amountModulation + from, warpAmount + from, out + from,
                     std::min (stretchLength, count - from));
}

// The chain inputs of one stretch for up to W banks, sample by sample with the
// banks side by side, so that a group's chains read one row per sample.
template <int W>
struct FmOperatorBank::ChunkLanes
{
    template <typename T>
    using Rows = std::array<std::array<T, (size_t) W>, (size_t) stretchLength>;
    std::array<Rows<double>, operatorCount> base;
    std::array<Rows<float>, operatorCount> gain;
    std::array<Rows<float>, operatorCount> modulationDepth;
    std::array<Rows<float>, operatorCount> warpDepth;
    Rows<float> warp;
    Rows<float> feedback;
};

template <int W>
void FmOperatorBank::prepareChunk (const double* frequency, const double* phaseOffset, const float* amountModulation,
                                   const float* warpAmount, int count, ChunkLanes<W>& lanes, size_t g) noexcept
{
    using Lane = std::array<float, stretchLength>;
    using WideLane = std::array<double, stretchLength>;
    const auto n = (size_t) count;

    // render's steps taken lane by lane. Each lane is a state of its own
    // (envelopes, glides, phases), so running one for the whole stretch before
    // the next gives every sample the same arithmetic as render does.
    WideLane offset;
    for (size_t s = 0; s < n; ++s)
    {
        offset[s] = std::isfinite (phaseOffset[s]) ? phaseOffset[s] : 0.0;
        lanes.warp[s][g] = warpAmount[s] > 0.0f ? std::min (warpAmount[s], 1.0f) : 0.0f;
    }

    Lane depth;
    for (size_t s = 0; s < n; ++s)
    {
        if (amount != targetAmount)
            amount = glideTowards (amount, targetAmount, smoothing);
        if (feedback != targetFeedback)
            feedback = glideTowards (feedback, targetFeedback, smoothing);
        const float modulation = std::isfinite (amountModulation[s]) ? amountModulation[s] : 0.0f;
        depth[s] = std::clamp (amount + modulation, 0.0f, 1.0f) * indexScale;
        lanes.feedback[s][g] = feedback;
    }

    std::array<Lane, operatorCount> envelope;
    for (size_t i = 0; i < operatorCount; ++i)
        envelopes[i].processStretch (envelope[i].data(), count);

    // The ratio and level glides and the rate terms, sample by sample; the
    // terms stay as they are while neither the frequency nor a ratio moves.
    std::array<Lane, operatorCount> modulationFadeLane;
    std::array<WideLane, operatorCount> increment;
    // Settled glides at a still frequency (a held note without drift or pitch
    // modulation): stepControls would change nothing, so its terms hold for
    // the whole stretch.
    bool steady = prepared && ratio == targetRatio && level == targetLevel && ratio == lastRatio;
    for (size_t s = 0; s < n && steady; ++s)
        steady = (frequency[s] >= 0.0 && frequency[s] <= 1.0e9 ? frequency[s] : 0.0) == lastFrequency;
    if (steady)
        for (size_t i = 0; i < operatorCount; ++i)
        {
            const float levelNow = level[i];
            const float fade = outputFade[i];
            for (size_t s = 0; s < n; ++s)
            {
                lanes.gain[i][s][g] = envelope[i][s] * levelNow * fade;
                modulationFadeLane[i][s] = modulationFade[i];
                increment[i][s] = operatorIncrement[i];
            }
        }
    else
        for (size_t s = 0; s < n; ++s)
        {
            const double f = frequency[s] >= 0.0 && frequency[s] <= 1.0e9 ? frequency[s] : 0.0;
            stepControls (f);
            for (size_t i = 0; i < operatorCount; ++i)
            {
                lanes.gain[i][s][g] = envelope[i][s] * level[i] * outputFade[i];
                modulationFadeLane[i][s] = modulationFade[i];
                increment[i][s] = operatorIncrement[i];
            }
        }

    for (size_t i = 0; i < operatorCount; ++i)
        for (size_t s = 0; s < n; ++s)
        {
            lanes.modulationDepth[i][s][g] = modulationFadeLane[i][s] * depth[s];
            lanes.warpDepth[i][s][g] = modulationFadeLane[i][s] * lanes.warp[s][g] * warpScale;
        }

    // The phases stay in [0, 1) and step by at most 0.49, so a wrap is one
    // exact subtraction of 1 (what wrapPhase gives there): taken without a
    // branch, which a wrap every few samples would keep mispredicting, and the
    // four operators side by side.
    std::array<double, operatorCount> phase = operatorPhase;
    for (size_t s = 0; s < n; ++s)
        for (size_t i = 0; i < operatorCount; ++i)
        {
            lanes.base[i][s][g] = phase[i] + offset[s];
            const double next = phase[i] + increment[i][s];
            phase[i] = next >= 1.0 ? next - 1.0 : next;
        }
    operatorPhase = phase;
}

namespace
{
constexpr size_t stretchRows = 64;

// The modulation chain of `active` banks (at most W) on algorithm A over a
// stretch, render's arithmetic lane by lane: the banks' chains are independent,
// so one bank's table reads need not wait for another's.
template <int A, int W, typename Bank, typename Lanes>
void runChains (Bank* const* banks, size_t active, const Lanes& lanes, float* const* out, size_t n) noexcept
{
    std::array<float, (size_t) W> fedBack {};
    std::array<double, (size_t) W> dc {};
    std::array<std::array<float, 4>, (size_t) W> last {};
    for (size_t g = 0; g < active; ++g)
    {
        fedBack[g] = banks[g]->operatorOutput[3];
        dc[g] = banks[g]->dcState;
        last[g] = banks[g]->operatorOutput;
    }
    for (size_t s = 0; s < n; ++s)
        for (size_t g = 0; g < active; ++g)
        {
            const bool warped = lanes.warp[s][g] != 0.0f;
            const auto run = [&] (size_t i, float modulation) noexcept
            {
                double phi = lanes.base[i][s][g] + (double) (lanes.modulationDepth[i][s][g] * modulation);
                if (warped)
                    phi += (double) (tableSine (phi) * lanes.warpDepth[i][s][g]);
                return lanes.gain[i][s][g] * tableSine (phi);
            };
            std::array<float, 4> o {};
            o[3] = run (3, fedBack[g] * lanes.feedback[s][g]);
            o[2] = run (2, (A == 0 || A == 2 || A == 3) ? o[3] : 0.0f);
            o[1] = run (1, A == 0 ? o[2] : (A == 4 ? o[2] + o[3] : 0.0f));
            float toA = 0.0f;
            if constexpr (A == 0 || A == 2 || A == 4)
                toA = o[1];
            else if constexpr (A == 1)
                toA = (o[1] + o[2] + o[3]) * threeModulatorScale;
            else if constexpr (A == 3)
                toA = o[1] + o[2];
            o[0] = run (0, toA);
            fedBack[g] = o[3];
            last[g] = o;

            float v = o[0];
            if constexpr (A == 2)
                v = (o[0] + o[2]) * twoCarrierScale;
            else if constexpr (A == 5)
                v = (o[0] + o[1] + o[2] + o[3]) * fourCarrierScale;

            double d = dc[g];
            d += ((double) v - d) * banks[g]->dcCoefficient;
            if (std::abs (d) < 1.0e-20)
                d = 0.0;
            dc[g] = d;
            out[g][s] = (float) ((double) v - d);
        }
    for (size_t g = 0; g < active; ++g)
    {
        banks[g]->operatorOutput = last[g];
        banks[g]->dcState = dc[g];
    }
}

#if ORVEL_WIDE_LANES
// runChains for four banks in the lanes of AVX2 registers, with the very same
// operations lane by lane (no fused multiply-add: the target adds none), so
// every lane's bits are the scalar chain's. Chosen at run time: the build
// itself assumes no more than SSE2.
#define ORVEL_WIDE [[gnu::target ("avx2")]]

using wideLanes::tableSine4;

// Operator i's chain inputs for four banks side by side.
struct WideRow
{
    __m256d base;
    __m128 modulationDepth, warpDepth, gain;
};

// One operator of four banks: runOperator's steps lane by lane.
ORVEL_WIDE [[gnu::always_inline]] inline __m128 runWideOperator (const WideRow& in, bool anyWarped, __m256d warped,
                                                                  __m128 modulation) noexcept
{
    __m256d phi = _mm256_add_pd (in.base, _mm256_cvtps_pd (_mm_mul_ps (in.modulationDepth, modulation)));
    if (anyWarped)
    {
        const __m256d bent = _mm256_add_pd (phi, _mm256_cvtps_pd (_mm_mul_ps (tableSine4 (phi), in.warpDepth)));
        phi = _mm256_blendv_pd (phi, bent, warped);
    }
    return _mm_mul_ps (in.gain, tableSine4 (phi));
}

// One sample's modulation chain of four banks on algorithm A: operator i's
// inputs in rows[i], the banks' warp amounts (0 where off) and the modulation
// D receives, into o.
template <int A>
ORVEL_WIDE [[gnu::always_inline]] inline void runWideChain (const WideRow (&rows)[4], __m128 warp, __m128 toD, __m128 (&o)[4]) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 warpMask = _mm_cmpneq_ps (warp, zero);
    const bool anyWarped = _mm_movemask_ps (warpMask) != 0;
    const __m256d warped = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_castps_si128 (warpMask)));
    o[3] = runWideOperator (rows[3], anyWarped, warped, toD);
    o[2] = runWideOperator (rows[2], anyWarped, warped, (A == 0 || A == 2 || A == 3) ? o[3] : zero);
    o[1] = runWideOperator (rows[1], anyWarped, warped, A == 0 ? o[2] : (A == 4 ? _mm_add_ps (o[2], o[3]) : zero));
    __m128 toA = zero;
    if constexpr (A == 0 || A == 2 || A == 4)
        toA = o[1];
    else if constexpr (A == 1)
        toA = _mm_mul_ps (_mm_add_ps (_mm_add_ps (o[1], o[2]), o[3]), _mm_set1_ps (threeModulatorScale));
    else if constexpr (A == 3)
        toA = _mm_add_ps (o[1], o[2]);
    o[0] = runWideOperator (rows[0], anyWarped, warped, toA);
}

template <typename Lanes>
ORVEL_WIDE [[gnu::always_inline]] inline WideRow loadRow (const Lanes& lanes, size_t i, size_t s) noexcept
{
    return { _mm256_loadu_pd (lanes.base[i][s].data()), _mm_loadu_ps (lanes.modulationDepth[i][s].data()),
             _mm_loadu_ps (lanes.warpDepth[i][s].data()), _mm_loadu_ps (lanes.gain[i][s].data()) };
}

template <int A, typename Bank, typename Lanes>
ORVEL_WIDE void runWideChains (Bank* const* banks, size_t active, const Lanes& lanes, float* const* out, size_t n) noexcept
{
    alignas (16) float fedBackInit[4] {};
    alignas (32) double dcInit[4] {};
    alignas (32) double coefficient[4] {};
    for (size_t g = 0; g < active; ++g)
    {
        fedBackInit[g] = banks[g]->operatorOutput[3];
        dcInit[g] = banks[g]->dcState;
        coefficient[g] = banks[g]->dcCoefficient;
    }
    __m128 fedBack = _mm_load_ps (fedBackInit);
    __m256d dc = _mm256_load_pd (dcInit);
    const __m256d dcCoefficient = _mm256_load_pd (coefficient);
    const __m256d signBit = _mm256_set1_pd (-0.0);
    const __m256d tiny = _mm256_set1_pd (1.0e-20);
    __m128 o[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    alignas (16) float result[stretchRows][4];
    for (size_t s = 0; s < n; ++s)
    {
        const WideRow rows[4] = { loadRow (lanes, 0, s), loadRow (lanes, 1, s), loadRow (lanes, 2, s), loadRow (lanes, 3, s) };
        runWideChain<A> (rows, _mm_loadu_ps (lanes.warp[s].data()), _mm_mul_ps (fedBack, _mm_loadu_ps (lanes.feedback[s].data())), o);
        fedBack = o[3];

        __m128 v = o[0];
        if constexpr (A == 2)
            v = _mm_mul_ps (_mm_add_ps (o[0], o[2]), _mm_set1_ps (twoCarrierScale));
        else if constexpr (A == 5)
            v = _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (o[0], o[1]), o[2]), o[3]), _mm_set1_ps (fourCarrierScale));

        const __m256d wide = _mm256_cvtps_pd (v);
        dc = _mm256_add_pd (dc, _mm256_mul_pd (_mm256_sub_pd (wide, dc), dcCoefficient));
        dc = _mm256_andnot_pd (_mm256_cmp_pd (_mm256_andnot_pd (signBit, dc), tiny, _CMP_LT_OQ), dc);
        _mm_store_ps (result[s], _mm256_cvtpd_ps (_mm256_sub_pd (wide, dc)));
    }

    alignas (16) float last[4][4];
    for (size_t i = 0; i < 4; ++i)
        _mm_store_ps (last[i], o[i]);
    alignas (32) double dcOut[4];
    _mm256_store_pd (dcOut, dc);
    for (size_t g = 0; g < active; ++g)
    {
        for (size_t s = 0; s < n; ++s)
            out[g][s] = result[s][g];
        if (n > 0)
        {
            for (size_t i = 0; i < 4; ++i)
                banks[g]->operatorOutput[i] = last[i][g];
            banks[g]->dcState = dcOut[g];
        }
    }
}
#undef ORVEL_WIDE

#endif

template <int W, typename Bank, typename Lanes>
void runChainsFor (int32_t algorithm, Bank* const* banks, size_t active, const Lanes& lanes, float* const* out, size_t n) noexcept
{
#if ORVEL_WIDE_LANES
    if constexpr (W == 4)
        if (wideLanes::inUse())
        {
            switch (algorithm)
            {
                case 0: runWideChains<0> (banks, active, lanes, out, n); break;
                case 1: runWideChains<1> (banks, active, lanes, out, n); break;
                case 2: runWideChains<2> (banks, active, lanes, out, n); break;
                case 3: runWideChains<3> (banks, active, lanes, out, n); break;
                case 4: runWideChains<4> (banks, active, lanes, out, n); break;
                default: runWideChains<5> (banks, active, lanes, out, n); break;
            }
            return;
        }
#endif
    switch (algorithm)
    {
        case 0: runChains<0, W> (banks, active, lanes, out, n); break;
        case 1: runChains<1, W> (banks, active, lanes, out, n); break;
        case 2: runChains<2, W> (banks, active, lanes, out, n); break;
        case 3: runChains<3, W> (banks, active, lanes, out, n); break;
        case 4: runChains<4, W> (banks, active, lanes, out, n); break;
        default: runChains<5, W> (banks, active, lanes, out, n); break;
    }
}
} // namespace

void FmOperatorBank::renderChunk (const double* frequency, const double* phaseOffset, const float* amountModulation,
                                  const float* warpAmount, float* out, int count) noexcept
{
    ChunkLanes<1> lanes;
    prepareChunk (frequency, phaseOffset, amountModulation, warpAmount, count, lanes, 0);
    FmOperatorBank* const self[] = { this };
    runChainsFor<1> (algorithm, self, 1, lanes, &out, (size_t) count);
}

void FmOperatorBank::renderStretchGroup (FmOperatorBank* const* banks, int count, const double* const* frequency,
                                         const double* const* phaseOffset, const float* const* amountModulation,
                                         const float* const* warpAmount, float* const* out, int length) noexcept
{
    const auto total = (size_t) std::clamp (count, 0, maxGroup);
    length = std::max (length, 0);
    if (total == 1)
    {
        banks[0]->renderStretch (frequency[0], phaseOffset[0], amountModulation[0], warpAmount[0], out[0], length);
        return;
    }

    static_assert (stretchRows == (size_t) stretchLength);
    // Banks on one algorithm run their chains side by side, laneWidth at a time.
    std::array<bool, maxGroup> done {};
    for (size_t first = 0; first < total; ++first)
    {
        if (done[first])
            continue;
        const int32_t algorithmOfGroup = banks[first]->algorithm;
        std::array<size_t, laneWidth> members {};
        size_t active = 0;
        for (size_t k = first; k < total && active < (size_t) laneWidth; ++k)
            if (! done[k] && banks[k]->algorithm == algorithmOfGroup)
            {
                members[active++] = k;
                done[k] = true;
            }

        std::array<FmOperatorBank*, laneWidth> groupBanks {};
        for (size_t g = 0; g < active; ++g)
            groupBanks[g] = banks[members[g]];
        for (int from = 0; from < length; from += stretchLength)
        {
            const int n = std::min (stretchLength, length - from);
            ChunkLanes<laneWidth> lanes;
            std::array<float*, laneWidth> groupOut {};
            for (size_t g = 0; g < active; ++g)
            {
                const size_t k = members[g];
                groupBanks[g]->prepareChunk (frequency[k] + from, phaseOffset[k] + from, amountModulation[k] + from,
                                             warpAmount[k] + from, n, lanes, g);
                groupOut[g] = out[k] + from;
            }
            // Lanes no bank fills run silence that nobody reads.
            for (size_t g = active; g < (size_t) laneWidth; ++g)
                for (size_t s = 0; s < (size_t) n; ++s)
                {
                    for (size_t i = 0; i < operatorCount; ++i)
                    {
                        lanes.base[i][s][g] = 0.0;
                        lanes.gain[i][s][g] = 0.0f;
                        lanes.modulationDepth[i][s][g] = 0.0f;
                        lanes.warpDepth[i][s][g] = 0.0f;
                    }
                    lanes.warp[s][g] = 0.0f;
                    lanes.feedback[s][g] = 0.0f;
                }
            runChainsFor<laneWidth> (algorithmOfGroup, groupBanks.data(), active, lanes, groupOut.data(), (size_t) n);
        }
    }
}
} // namespace orvel
