#include "engine/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orvel
{
namespace
{
constexpr double fallbackSampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;

double usableRate (double rate) noexcept
{
    return std::isfinite (rate) ? std::max (rate, 1.0) : fallbackSampleRate;
}
} // namespace

void designLowpassBiquad (Biquad& biquad, double sampleRate, double cutoffHz, double q) noexcept
{
    const double rate = usableRate (sampleRate);
    const double highest = 0.45 * rate;

    // A cutoff that is not a number would poison every coefficient: take the
    // widest legal corner instead. The lower limit can exceed the upper one at
    // absurdly low rates; the upper limit wins then, keeping the corner below Nyquist.
    double f = std::isnan (cutoffHz) ? highest : cutoffHz;
    f = std::min (std::max (f, 10.0), highest);
    const double quality = std::isfinite (q) ? std::max (q, 0.05) : 0.7071067811865476;

    const double w = 2.0 * pi * f / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * quality);
    const double a0 = 1.0 + alpha;

    biquad.b0 = (float) ((1.0 - cosW) / 2.0 / a0);
    biquad.b1 = (float) ((1.0 - cosW) / a0);
    biquad.b2 = biquad.b0;
    biquad.a1 = (float) (-2.0 * cosW / a0);
    biquad.a2 = (float) ((1.0 - alpha) / a0);
}

void Oversampler::prepare (double outputSampleRate, int requestedFactor) noexcept
{
    factor = requestedFactor >= 4 ? 4 : (requestedFactor >= 2 ? 2 : 1);

    if (factor > 1)
    {
        const double rate = usableRate (outputSampleRate);
        const double innerRate = rate * (double) factor;
        const double cutoff = std::max (0.45 * rate, 10.0);
        designLowpassBiquad (first, innerRate, cutoff, firstSectionQ);
        designLowpassBiquad (second, innerRate, cutoff, secondSectionQ);
    }

    reset();
}

#if defined(__SSE2__)
namespace
{
// One section for the left channel in lane 0 and the right in lane 1:
// Biquad::process's operations in its order on each lane.
struct BiquadLanes
{
    __m128 b0, b1, b2, a1, a2, s1, s2;

    BiquadLanes (const Biquad& l, const Biquad& r) noexcept
        : b0 (pair (l.b0, r.b0)), b1 (pair (l.b1, r.b1)), b2 (pair (l.b2, r.b2)), a1 (pair (l.a1, r.a1)),
          a2 (pair (l.a2, r.a2)), s1 (pair (l.s1, r.s1)), s2 (pair (l.s2, r.s2))
    {
    }

    static __m128 pair (float l, float r) noexcept { return _mm_setr_ps (l, r, 0.0f, 0.0f); }

    // Lanes 0-1 from `low`'s, lanes 2-3 from `high`'s lanes 0-1.
    static BiquadLanes stacked (const BiquadLanes& low, const BiquadLanes& high) noexcept
    {
        BiquadLanes both = low;
        for (auto member : { &BiquadLanes::b0, &BiquadLanes::b1, &BiquadLanes::b2, &BiquadLanes::a1, &BiquadLanes::a2,
                             &BiquadLanes::s1, &BiquadLanes::s2 })
            both.*member = _mm_movelh_ps (low.*member, high.*member);
        return both;
    }

    // The states back from a stacked pair (the coefficients never change).
    void unstack (BiquadLanes& low, BiquadLanes& high) const noexcept
    {
        low.s1 = s1;
        low.s2 = s2;
        high.s1 = _mm_movehl_ps (s1, s1);
        high.s2 = _mm_movehl_ps (s2, s2);
    }

    __m128 process (__m128 input) noexcept
    {
        const __m128 x = flushLanesToZero (input);
        const __m128 y = flushLanesToZero (_mm_add_ps (_mm_mul_ps (b0, x), s1));
        s1 = flushLanesToZero (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2));
        s2 = flushLanesToZero (_mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y)));
        return y;
    }

    void store (Biquad& l, Biquad& r) const noexcept
    {
        alignas (16) float v1[4], v2[4];
        _mm_store_ps (v1, s1);
        _mm_store_ps (v2, s2);
        l.s1 = v1[0];
        r.s1 = v1[1];
        l.s2 = v2[0];
        r.s2 = v2[1];
    }
};
} // namespace
#endif

void Oversampler::processStereo (Oversampler& left, Oversampler& right, float* leftSamples, float* rightSamples,
                                 int count) noexcept
{
#if defined(__SSE2__)
    if (left.factor > 1 && right.factor > 1)
    {
        if (count <= 0)
            return;

        // The second section runs one sample behind the first, in lanes 2 and 3
        // of the same vector: each step takes sample i through the first
        // section and sample i - 1 (the first section's last output) through
        // the second, half the operations of the two one after the other.
        BiquadLanes first (left.first, right.first), second (left.second, right.second);
        const auto load = [] (const float* l, const float* r) { return _mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r)); };
        const auto store = [] (__m128 y, float* l, float* r)
        {
            _mm_store_ss (l, y);
            _mm_store_ss (r, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        };

        __m128 y1 = first.process (load (leftSamples, rightSamples));
        BiquadLanes both = BiquadLanes::stacked (first, second);
        for (int i = 1; i < count; ++i)
        {
            const __m128 y = both.process (_mm_movelh_ps (load (leftSamples + i, rightSamples + i), y1));
            const __m128 y2 = _mm_movehl_ps (y, y);
            store (y2, leftSamples + i - 1, rightSamples + i - 1);
            y1 = y;
        }
        both.unstack (first, second);
        store (second.process (y1), leftSamples + count - 1, rightSamples + count - 1);

        first.store (left.first, right.first);
        second.store (left.second, right.second);
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
    {
        leftSamples[i] = left.process (leftSamples[i]);
        rightSamples[i] = right.process (rightSamples[i]);
    }
}
} // namespace orvel
