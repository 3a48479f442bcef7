#include "fx/extended/DynamicsTools.h"

namespace orvel::fx
{
void DynamicsTools::prepare (const ExtendedFxState&) {}

void DynamicsTools::reset() noexcept {}

void DynamicsTools::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
