#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 8 "3-Band EQ".
// Not built yet: passes the signal through.
class ThreeBandEq : public PlaceholderEffect<EqSettings>
{
};
} // namespace orvel::fx
