#include "fx/extended/CharacterDelay.h"

namespace orvel::fx
{
void CharacterDelay::prepare (const ExtendedFxState&) {}

void CharacterDelay::reset() noexcept {}

void CharacterDelay::process (ExtendedFxState&, float&, float&) noexcept {}
} // namespace orvel::fx
