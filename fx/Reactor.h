#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 11 "Reactor"; the slot hands it Twist, Body, Bite and Coupling
// modulation before every sample and calls idle() while it is off and faded out.
// Not built yet: passes the signal through.
class Reactor : public PlaceholderModulatedEffect<ReactorSettings>
{
};
} // namespace orvel::fx
