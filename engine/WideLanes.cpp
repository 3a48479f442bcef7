#include "engine/WideLanes.h"

#include <atomic>

namespace orvel::wideLanes
{
namespace
{
#if ORVEL_WIDE_LANES
// Found when the library loads (the check also asks whether the system saves
// the wide registers), so that the audio thread never meets a first-use guard.
const bool present = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#else
const bool present = false;
#endif

std::atomic<bool> allowed { true };
} // namespace

bool inUse() noexcept
{
    return present && allowed.load (std::memory_order_relaxed);
}

bool allow (bool shouldAllow) noexcept
{
    allowed.store (shouldAllow, std::memory_order_relaxed);
    return present;
}
} // namespace orvel::wideLanes
