#include "fx/extended/LoFi.h"

namespace orvel::fx
{
void LoFi::prepare (const ExtendedFxState&) {}

void LoFi::reset() noexcept {}

void LoFi::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
