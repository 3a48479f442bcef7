#include "fx/extended/Shimmer.h"

#include "fx/extended/ExtendedFxState.h"

namespace orvel::fx
{
void Shimmer::prepare (double) {}

void Shimmer::configure (const ExtendedFxSettings&) noexcept {}

void Shimmer::reset() noexcept {}

void Shimmer::process (float& left, float& right) noexcept
{
    left = ExtendedFxState::guard (left);
    right = ExtendedFxState::guard (right);
}
} // namespace orvel::fx
