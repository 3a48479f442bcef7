#include "fx/extended/GranularGlitch.h"

namespace orvel::fx
{
void GranularGlitch::prepare (const ExtendedFxState&) {}

void GranularGlitch::reset() noexcept {}

void GranularGlitch::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
