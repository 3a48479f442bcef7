#include "fx/extended/StereoTools.h"

namespace orvel::fx
{
void StereoTools::prepare (const ExtendedFxState&) {}

void StereoTools::reset() noexcept {}

void StereoTools::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
