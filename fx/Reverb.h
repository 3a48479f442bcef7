#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 5 "Reverb", also the last effect of the legacy chain.
// Not built yet: passes the signal through.
class Reverb : public PlaceholderEffect<ReverbSettings>
{
};
} // namespace orvel::fx
