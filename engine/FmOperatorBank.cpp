#include "engine/FmOperatorBank.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
    #include <emmintrin.h>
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
    stepControls (frequency);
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
    stepGlides (limitedFrequency (frequency));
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

void FmOperatorBank::renderChunk (const double* frequency, const double* phaseOffset, const float* amountModulation,
                                  const float* warpAmount, float* out, int count) noexcept
{
    using Lane = std::array<float, stretchLength>;
    using WideLane = std::array<double, stretchLength>;
    const auto n = (size_t) count;

    // render's steps taken lane by lane. Each lane is a state of its own
    // (envelopes, glides, phases), so running one for the whole stretch before
    // the next gives every sample the same arithmetic as render does.
    WideLane offset;
    Lane warp;
    for (size_t s = 0; s < n; ++s)
    {
        offset[s] = std::isfinite (phaseOffset[s]) ? phaseOffset[s] : 0.0;
        warp[s] = warpAmount[s] > 0.0f ? std::min (warpAmount[s], 1.0f) : 0.0f;
    }

    Lane depth;
    Lane feedbackLane;
    for (size_t s = 0; s < n; ++s)
    {
        if (amount != targetAmount)
            amount = glideTowards (amount, targetAmount, smoothing);
        if (feedback != targetFeedback)
            feedback = glideTowards (feedback, targetFeedback, smoothing);
        const float modulation = std::isfinite (amountModulation[s]) ? amountModulation[s] : 0.0f;
        depth[s] = std::clamp (amount + modulation, 0.0f, 1.0f) * indexScale;
        feedbackLane[s] = feedback;
    }

    std::array<Lane, operatorCount> envelope;
    for (size_t i = 0; i < operatorCount; ++i)
        envelopes[i].processStretch (envelope[i].data(), count);

    // The ratio and level glides and the rate terms, sample by sample; the
    // terms stay as they are while neither the frequency nor a ratio moves.
    std::array<Lane, operatorCount> gain;
    std::array<Lane, operatorCount> modulationFadeLane;
    std::array<WideLane, operatorCount> increment;
    for (size_t s = 0; s < n; ++s)
    {
        const double f = frequency[s] >= 0.0 && frequency[s] <= 1.0e9 ? frequency[s] : 0.0;
        stepControls (f);
        for (size_t i = 0; i < operatorCount; ++i)
        {
            gain[i][s] = envelope[i][s] * level[i] * outputFade[i];
            modulationFadeLane[i][s] = modulationFade[i];
            increment[i][s] = operatorIncrement[i];
        }
    }

    std::array<Lane, operatorCount> modulationDepth;
    std::array<Lane, operatorCount> warpDepth;
    std::array<WideLane, operatorCount> base;
    for (size_t i = 0; i < operatorCount; ++i)
    {
        for (size_t s = 0; s < n; ++s)
        {
            modulationDepth[i][s] = modulationFadeLane[i][s] * depth[s];
            warpDepth[i][s] = modulationFadeLane[i][s] * warp[s] * warpScale;
        }
        double phase = operatorPhase[i];
        for (size_t s = 0; s < n; ++s)
        {
            base[i][s] = phase + offset[s];
            phase += increment[i][s];
            if (phase >= 1.0)
                phase = wrapPhase (phase);
        }
        operatorPhase[i] = phase;
    }

    // The serial chain, with the algorithm chosen once for the stretch.
    const auto chain = [&] (auto algorithmConstant) noexcept
    {
        constexpr int a = decltype (algorithmConstant)::value;
        float fedBack = operatorOutput[3];
        std::array<float, operatorCount> last = operatorOutput;
        for (size_t s = 0; s < n; ++s)
        {
            const bool warped = warp[s] != 0.0f;
            const auto run = [&] (size_t i, float modulation) noexcept
            {
                double phi = base[i][s] + (double) (modulationDepth[i][s] * modulation);
                if (warped)
                    phi += (double) (tableSine (phi) * warpDepth[i][s]);
                return gain[i][s] * tableSine (phi);
            };
            std::array<float, operatorCount> o {};
            o[3] = run (3, fedBack * feedbackLane[s]);
            o[2] = run (2, (a == 0 || a == 2 || a == 3) ? o[3] : 0.0f);
            o[1] = run (1, a == 0 ? o[2] : (a == 4 ? o[2] + o[3] : 0.0f));
            float toA = 0.0f;
            if constexpr (a == 0 || a == 2 || a == 4)
                toA = o[1];
            else if constexpr (a == 1)
                toA = (o[1] + o[2] + o[3]) * threeModulatorScale;
            else if constexpr (a == 3)
                toA = o[1] + o[2];
            o[0] = run (0, toA);
            fedBack = o[3];
            last = o;

            float v = o[0];
            if constexpr (a == 2)
                v = (o[0] + o[2]) * twoCarrierScale;
            else if constexpr (a == 5)
                v = (o[0] + o[1] + o[2] + o[3]) * fourCarrierScale;

            dcState += ((double) v - dcState) * dcCoefficient;
            if (std::abs (dcState) < 1.0e-20)
                dcState = 0.0;
            out[s] = (float) ((double) v - dcState);
        }
        operatorOutput = last;
    };
    switch (algorithm)
    {
        case 0: chain (std::integral_constant<int, 0> {}); break;
        case 1: chain (std::integral_constant<int, 1> {}); break;
        case 2: chain (std::integral_constant<int, 2> {}); break;
        case 3: chain (std::integral_constant<int, 3> {}); break;
        case 4: chain (std::integral_constant<int, 4> {}); break;
        default: chain (std::integral_constant<int, 5> {}); break;
    }
}
} // namespace orvel
