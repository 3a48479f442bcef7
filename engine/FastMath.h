#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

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
} // namespace orvel
