#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 12 "VIDOZI"; the slot hands it Metal, Tone, Attack and Raw
// modulation before every sample and calls idle() while it is off and faded out.
// Not built yet: passes the signal through.
class Vidozi : public PlaceholderModulatedEffect<VidoziSettings>
{
};
} // namespace orvel::fx
