#pragma once

#include "fx/FxTypes.h"
#include "fx/PlaceholderEffect.h"

namespace orvel::fx
{
// Effect types 9 "Compressor" and 10 "Limiter". The slot meters the gain
// state (dB, 0 or below) negated.
// Not built yet: both pass the signal through with a gain state of 0 dB.
class Compressor : public PlaceholderEffect<CompressorSettings>
{
public:
    float getGainStateDb() const noexcept { return 0.0f; }
};

class Limiter : public PlaceholderEffect<LimiterSettings>
{
public:
    float getGainStateDb() const noexcept { return 0.0f; }
};
} // namespace orvel::fx
