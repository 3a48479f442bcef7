#include "fx/extended/SpaceReverb.h"

namespace orvel::fx
{
void SpaceReverb::prepare (const ExtendedFxState&) {}

void SpaceReverb::reset() noexcept {}

void SpaceReverb::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
