#include "fx/extended/CompressorExtended.h"

namespace orvel::fx
{
void CompressorExtended::prepare (const ExtendedFxState&) {}

void CompressorExtended::reset() noexcept {}

void CompressorExtended::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
