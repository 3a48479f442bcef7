#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace orvel
{
// Zero for a float whose exponent bits are all 0 (zero, subnormal) or all 1
// (infinite, not a number): nothing denormal or broken leaves a processor or
// stays in its state.
inline float flushToZero (float x) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto exponent = bits & 0x7f800000u;
    return (exponent == 0u || exponent == 0x7f800000u) ? 0.0f : x;
}

#if defined(__SSE2__)
// flushToZero on each of four lanes.
inline __m128 flushLanesToZero (__m128 x) noexcept
{
    const __m128i exponent = _mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (0x7f800000));
    const __m128i broken = _mm_or_si128 (_mm_cmpeq_epi32 (exponent, _mm_setzero_si128()),
                                         _mm_cmpeq_epi32 (exponent, _mm_set1_epi32 (0x7f800000)));
    return _mm_andnot_ps (_mm_castsi128_ps (broken), x);
}
#endif
} // namespace orvel
