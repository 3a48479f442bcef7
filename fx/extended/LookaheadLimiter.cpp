#include "fx/extended/LookaheadLimiter.h"

namespace orvel::fx
{
void LookaheadLimiter::prepare (const ExtendedFxState&) {}

void LookaheadLimiter::reset() noexcept {}

void LookaheadLimiter::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto delay = (double) latencySamples (state.sampleRate);
    left = state.readHistory (0, delay);
    right = state.readHistory (1, delay);
}
} // namespace orvel::fx
