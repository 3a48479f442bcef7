#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 13 "RUZUZUDI"; the slot hands it Heat, Body, Pressure and Tone
// modulation before every sample, calls idle() while it is off and faded out, and
// meters its gain reduction (dB, 0 or above).
// Not built yet: passes the signal through.
class Ruzuzudi : public PlaceholderModulatedEffect<RuzuzudiSettings>
{
public:
    float getGainReductionDb() const noexcept { return 0.0f; }
};
} // namespace orvel::fx
