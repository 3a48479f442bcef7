#include "fx/extended/ParametricEq.h"

namespace orvel::fx
{
void ParametricEq::prepare (const ExtendedFxState&) {}

void ParametricEq::reset() noexcept {}

void ParametricEq::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
