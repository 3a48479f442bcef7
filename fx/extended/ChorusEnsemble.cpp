#include "fx/extended/ChorusEnsemble.h"

namespace orvel::fx
{
void ChorusEnsemble::prepare (const ExtendedFxState&) {}

void ChorusEnsemble::reset() noexcept {}

void ChorusEnsemble::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
