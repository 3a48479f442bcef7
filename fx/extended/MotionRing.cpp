#include "fx/extended/MotionRing.h"

namespace orvel::fx
{
void MotionRing::prepare (const ExtendedFxState&) {}

void MotionRing::reset() noexcept {}

void MotionRing::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
