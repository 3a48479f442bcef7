#pragma once

#include "engine/LinearSmoother.h"
#include "engine/Oversampler.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstdint>

namespace orvel::fx
{
// Effect type 1 "Distortion", also the first effect of the legacy chain. The
// signal is driven into one of four waveshapers, optionally four times
// oversampled, the DC offset of the asymmetric curve is removed, and the result
// is mixed with the dry signal.
class Distortion
{
public:
    enum Mode : int32_t
    {
        softClipMode = 0,
        tanhMode = 1,
        asymmetricMode = 2,
        foldMode = 3
    };

    Distortion() noexcept;

    // Guards the rate (8 kHz .. 384 kHz), sets the ramps and the 4x filters,
    // clears the history and jumps the ramps to the stored settings.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (a value that is not finite takes
    // its default); the values become the ramp targets. A change of mode,
    // quality or switch clears the DC followers; a change of quality also
    // clears the oversampling history.
    void configure (const DistortionSettings& newSettings) noexcept;

    // Clears the history and jumps the ramps to the stored settings.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled.
    void process (float& left, float& right) noexcept;

    // The waveshaper of a mode; an unknown mode passes the value unchanged.
    static float shape (int32_t mode, float x) noexcept;

    const DistortionSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Its history is all zeros: further silence leaves it so.
    bool isQuiet() const noexcept { return quiet; }

    // Silence on every sample would give silence and change nothing: off, or
    // quiet with no ramp moving.
    bool restsOnSilence() const noexcept
    {
        return ! settings.enabled || (quiet && ! driveGain.isRamping() && ! mix.isRamping() && ! outputGain.isRamping());
    }

private:
    float processChannel (size_t channel, float input, float drive, float mixAmount, float output) noexcept;
    void clearHistory() noexcept;
    void jumpSmoothers() noexcept;

    DistortionSettings settings;
    LinearSmoother driveGain, mix, outputGain;
    std::array<Oversampler, 2> oversamplers;
    std::array<float, 2> previousDriven {};
    std::array<double, 2> dcFollower {};
    double dcCoefficient = 0.0;
    double sampleRate = 48000.0;

    // The last sample was silence and left the history all zeros.
    bool quiet = false;
};
} // namespace orvel::fx
