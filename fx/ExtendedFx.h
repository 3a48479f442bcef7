#pragma once

#include "fx/AlignmentDelay.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstdint>

namespace orvel::fx
{
// The shared state of the extended effect types 14-29, one per slot. It keeps
// the slot's settings block of the current type, receives the slot's 16
// modulation sums before every sample and dispatches each stereo sample by type
// code.
//
// The frame's own rules that the slot and the rack rely on are here: the type
// and mode bookkeeping (a change of either resets the state), the clamps, the
// sample guard (NaN to 0, limits of +-32) and the latency of each type. The
// types themselves are not built yet and pass the signal through; the two
// whose latency is fixed (Spectral / Formant, Lookahead Limiter) delay it by
// that latency, so the slot's dry path and the rack's branches stay in time.
class ExtendedFx
{
public:
    ExtendedFx();

    void prepare (double newSampleRate);
    void configure (int32_t newTypeCode, const ExtendedFxSettings& newSettings) noexcept;
    void reset() noexcept;
    void process (float& left, float& right) noexcept;

    // Samples by which this type's output lags its input.
    int32_t latencySamples() const noexcept;

    // Gain reduction in dB (0 or above) for the slot's meter.
    float getGainReductionDb() const noexcept { return gainReductionDb; }

    int32_t getTypeCode() const noexcept { return typeCode; }
    int32_t getMode() const noexcept { return settings.mode; }
    const ExtendedFxSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Space Reverb in its "Shimmer" mode.
    bool holdsShimmer() const noexcept { return typeCode == spaceReverbType && settings.mode == shimmerMode; }

    // Set by the slot while it holds a shimmer: true while the slot is switched off.
    void setShimmerSlotOff (bool off) noexcept { shimmerSlotOff = off; }
    bool isShimmerSlotOff() const noexcept { return shimmerSlotOff; }

    // The modulation sum of each parameter (1.0 = the whole range), written by
    // the slot before every sample.
    std::array<float, 16> modulation {};

private:
    static constexpr double defaultSampleRate = 48000.0;

    int32_t typeCode = spaceReverbType;
    ExtendedFxSettings settings;
    double sampleRate = defaultSampleRate;
    bool prepared = false;
    bool shimmerSlotOff = false;
    float gainReductionDb = 0.0f;

    // Holds the signal back by the latency of the types with a fixed latency.
    AlignmentDelay latencyLine;
};
} // namespace orvel::fx
