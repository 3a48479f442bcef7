#include "fx/extended/PitchHarmony.h"

namespace orvel::fx
{
void PitchHarmony::prepare (const ExtendedFxState&) {}

void PitchHarmony::reset() noexcept {}

void PitchHarmony::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
