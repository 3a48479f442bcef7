#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 1 "Distortion", also the first effect of the legacy chain.
// Not built yet: passes the signal through.
class Distortion : public PlaceholderEffect<DistortionSettings>
{
};
} // namespace orvel::fx
