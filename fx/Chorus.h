#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect type 2 "Chorus" (also in the legacy chain) and type 6 "Dimension".
// Not built yet: both pass the signal through.
class Chorus : public PlaceholderEffect<ChorusSettings>
{
};

class Dimension : public PlaceholderEffect<DimensionSettings>
{
};
} // namespace orvel::fx
