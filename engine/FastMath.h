#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orvel
{
// tanh without a library call, for the per-sample non-linearities of the voice
// path. Within 2e-7 of std::tanh over the whole line (measured in the tests),
// exactly +-1 from |x| >= 9 on (and for infinities), odd, and a NaN stays NaN.
// Near zero a short odd series keeps the relative error small for quiet signals;
// elsewhere tanh (a) = 1 - 2 / (e^2a + 1) with e^2a from 2^n times a polynomial.
inline float fastTanh (float x) noexcept
{
    if (x != x)
        return x;
    const float a = std::fabs (x);

    float magnitude;
    if (a >= 9.0f)
    {
        magnitude = 1.0f;
    }
    else if (a < 0.125f)
    {
        const float s = a * a;
        magnitude = a + a * s * (-1.0f / 3.0f + s * (2.0f / 15.0f + s * (-17.0f / 315.0f + s * (62.0f / 2835.0f))));
    }
    else
    {
        // 2a * log2(e) = n + f with n whole and f in [-0.5, 0.5].
        const float t = a * 2.88539008177792681f;
        const auto n = (int32_t) (t + 0.5f);
        const float y = (t - (float) n) * 0.693147180559945309f;
        // e^y for |y| <= 0.347 (Taylor to y^7: relative error below 1e-8).
        float p = 1.0f + y * (1.0f + y * (1.0f / 2.0f + y * (1.0f / 6.0f + y * (1.0f / 24.0f + y * (1.0f / 120.0f + y * (1.0f / 720.0f + y * (1.0f / 5040.0f)))))));
        uint32_t bits = 0;
        std::memcpy (&bits, &p, sizeof (bits));
        bits += (uint32_t) n << 23; // times 2^n; n <= 26 stays far from overflow
        std::memcpy (&p, &bits, sizeof (bits));
        magnitude = 1.0f - 2.0f / (p + 1.0f);
    }
    return std::copysign (magnitude, x);
}

// x to the power e for a share of a cycle or a stage (x in 0..1, e a curve's
// exponent): exp2 (e log2 x) takes about three quarters of pow's time and
// stays within a few parts in 1e14 of it. 0, negative and NaN bases keep
// pow's results.
inline double unitPower (double x, double exponent) noexcept
{
    return x > 0.0 ? std::exp2 (exponent * std::log2 (x)) : std::pow (x, exponent);
}

// fastTanh of four values at once, bit for bit the same results: every lane
// keeps the form fastTanh would have chosen, and a form no lane keeps is
// skipped (a driven signal mostly lies beyond the series' range). Without
// SSE2 it falls back to four scalar calls.
inline void fastTanh4 (const float* in, float* out) noexcept
{
#if defined(__SSE2__)
    const __m128 x = _mm_loadu_ps (in);
    const __m128 signMask = _mm_set1_ps (-0.0f);
    const __m128 a = _mm_andnot_ps (signMask, x);
    const __m128 one = _mm_set1_ps (1.0f);

    const __m128 small = _mm_cmplt_ps (a, _mm_set1_ps (0.125f));
    const int smallLanes = _mm_movemask_ps (small);
    // Near zero: the odd series.
    const auto oddSeries = [a]() __attribute__ ((always_inline))
    {
        const __m128 s = _mm_mul_ps (a, a);
        __m128 series = _mm_add_ps (_mm_set1_ps (-17.0f / 315.0f), _mm_mul_ps (s, _mm_set1_ps (62.0f / 2835.0f)));
        series = _mm_add_ps (_mm_set1_ps (2.0f / 15.0f), _mm_mul_ps (s, series));
        series = _mm_add_ps (_mm_set1_ps (-1.0f / 3.0f), _mm_mul_ps (s, series));
        return _mm_add_ps (a, _mm_mul_ps (_mm_mul_ps (a, s), series));
    };

    __m128 magnitude;
    if (smallLanes == 15)
    {
        magnitude = oddSeries();
    }
    else
    {
        // Elsewhere: 1 - 2 / (e^2a + 1) with e^2a = 2^n e^y.
        const __m128 t = _mm_mul_ps (a, _mm_set1_ps (2.88539008177792681f));
        const __m128i n = _mm_cvttps_epi32 (_mm_add_ps (t, _mm_set1_ps (0.5f)));
        const __m128 y = _mm_mul_ps (_mm_sub_ps (t, _mm_cvtepi32_ps (n)), _mm_set1_ps (0.693147180559945309f));
        __m128 p = _mm_add_ps (_mm_set1_ps (1.0f / 720.0f), _mm_mul_ps (y, _mm_set1_ps (1.0f / 5040.0f)));
        p = _mm_add_ps (_mm_set1_ps (1.0f / 120.0f), _mm_mul_ps (y, p));
        p = _mm_add_ps (_mm_set1_ps (1.0f / 24.0f), _mm_mul_ps (y, p));
        p = _mm_add_ps (_mm_set1_ps (1.0f / 6.0f), _mm_mul_ps (y, p));
        p = _mm_add_ps (_mm_set1_ps (1.0f / 2.0f), _mm_mul_ps (y, p));
        p = _mm_add_ps (one, _mm_mul_ps (y, p));
        p = _mm_add_ps (one, _mm_mul_ps (y, p));
        p = _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (p), _mm_slli_epi32 (n, 23)));
        const __m128 exponential = _mm_sub_ps (one, _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (p, one)));

        magnitude = smallLanes == 0 ? exponential : _mm_or_ps (_mm_and_ps (small, oddSeries()), _mm_andnot_ps (small, exponential));
        const __m128 large = _mm_cmpge_ps (a, _mm_set1_ps (9.0f));
        magnitude = _mm_or_ps (_mm_and_ps (large, one), _mm_andnot_ps (large, magnitude));
    }

    __m128 result = _mm_or_ps (_mm_andnot_ps (signMask, magnitude), _mm_and_ps (signMask, x));
    const __m128 nan = _mm_cmpunord_ps (x, x);
    result = _mm_or_ps (_mm_and_ps (nan, x), _mm_andnot_ps (nan, result));
    _mm_storeu_ps (out, result);
#else
    for (int i = 0; i < 4; ++i)
        out[i] = fastTanh (in[i]);
#endif
}
} // namespace orvel
