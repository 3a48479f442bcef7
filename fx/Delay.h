#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 4 "Delay", also in the legacy chain.
// Not built yet: passes the signal through.
class Delay : public PlaceholderEffect<DelaySettings>
{
};
} // namespace orvel::fx
