#pragma once

// The processor's wide vector lanes (AVX2), for the few inner loops that run
// several independent lanes of the same steps. The build itself assumes no
// more than SSE2: code for the wide lanes is marked per function and chosen
// at run time, lane for lane the same operations as its scalar twin, so both
// give the same bits.
#if defined(__x86_64__) && defined(__GNUC__)
    #define ORVEL_WIDE_LANES 1
#else
    #define ORVEL_WIDE_LANES 0
#endif

namespace orvel::wideLanes
{
// Whether the processor has them and they are allowed (the default).
bool inUse() noexcept;

// Whether wide lanes may be used where the processor has them; returns
// whether it has them. The results are the same either way: this is for
// comparing the two paths.
bool allow (bool allowed) noexcept;
} // namespace orvel::wideLanes
