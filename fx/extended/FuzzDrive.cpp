#include "fx/extended/FuzzDrive.h"

namespace orvel::fx
{
void FuzzDrive::prepare (const ExtendedFxState&) {}

void FuzzDrive::reset() noexcept {}

void FuzzDrive::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
