#pragma once

#include <cstdint>
#include <cstring>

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
} // namespace orvel
