#include "fx/extended/FlangerExtended.h"

namespace orvel::fx
{
void FlangerExtended::prepare (const ExtendedFxState&) {}

void FlangerExtended::reset() noexcept {}

void FlangerExtended::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
