#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 3 "Phaser" (also in the legacy chain) and type 7 "Flanger".
// Not built yet: both pass the signal through.
class Phaser : public PlaceholderEffect<PhaserSettings>
{
};

class Flanger : public PlaceholderEffect<FlangerSettings>
{
};
} // namespace orvel::fx
