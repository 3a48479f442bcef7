#include "fx/extended/PhaserExtended.h"

namespace orvel::fx
{
void PhaserExtended::prepare (const ExtendedFxState&) {}

void PhaserExtended::reset() noexcept {}

void PhaserExtended::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
