#include "fx/extended/SpectralFormant.h"

namespace orvel::fx
{
void SpectralFormant::prepare (const ExtendedFxState&) {}

void SpectralFormant::reset() noexcept {}

void SpectralFormant::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto delay = (double) latencySamples (state.sampleRate);
    left = state.readHistory (0, delay);
    right = state.readHistory (1, delay);
}
} // namespace orvel::fx
