#pragma once

#include "engine/FmOperatorBank.h"
#include "engine/WideLanes.h"

#if ORVEL_WIDE_LANES
    #include <immintrin.h>

namespace orvel::wideLanes
{
// tableSine of four phases in the lanes of an AVX2 register, with the very
// same operations lane by lane (no fused multiply-add), so every lane's bits
// are the scalar read's. Only for functions built for AVX2 themselves.
[[gnu::target ("avx2"), gnu::always_inline]] inline __m128 tableSine4 (__m256d phi) noexcept
{
    const __m256d lift = _mm256_set1_pd (1048576.0);
    const __m256d inRange = _mm256_and_pd (_mm256_cmp_pd (phi, _mm256_set1_pd (-1048576.0), _CMP_GT_OQ),
                                           _mm256_cmp_pd (phi, lift, _CMP_LT_OQ));
    if (_mm256_movemask_pd (inRange) != 0xF)
    {
        alignas (32) double p[4];
        _mm256_store_pd (p, phi);
        for (double& x : p)
            if (! (x > -1048576.0 && x < 1048576.0))
                x = wrapPhase (x);
        phi = _mm256_load_pd (p);
    }
    const __m256d scaled = _mm256_mul_pd (_mm256_add_pd (phi, lift), _mm256_set1_pd ((double) sine_table_detail::size));
    // scaled lies in [0, 2^32): adding 2^52 rounds it to a whole number held in
    // the low bits; one less where that rounded up gives the truncation.
    const __m256d magic = _mm256_set1_pd (4503599627370496.0);
    const __m256d t = _mm256_add_pd (scaled, magic);
    const __m256d rounded = _mm256_sub_pd (t, magic);
    const __m256d up = _mm256_cmp_pd (rounded, scaled, _CMP_GT_OQ);
    const __m256d whole = _mm256_sub_pd (rounded, _mm256_and_pd (up, _mm256_set1_pd (1.0)));
    const __m256i index = _mm256_and_si256 (_mm256_add_epi64 (_mm256_castpd_si256 (t), _mm256_castpd_si256 (up)),
                                            _mm256_set1_epi64x (sine_table_detail::size - 1));
    const __m128 fraction = _mm256_cvtpd_ps (_mm256_sub_pd (scaled, whole));
    const __m128 a = _mm256_i64gather_ps (sineTable.data(), index, 4);
    const __m128 b = _mm256_i64gather_ps (sineTable.data() + 1, index, 4);
    return _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), fraction));
}
} // namespace orvel::wideLanes
#endif
