#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvel
{
// A linear ramp that moves a value to a new target over a fixed time instead of
// jumping. The owner advances it once per sample (`advance`) and reads `current`;
// the last step lands exactly on the target and no step passes it.
//
// The fields are public because owners that run many smoothers side by side
// read `remaining` to know how long any of them still moves.
class LinearSmoother
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr float defaultRampSeconds = 0.015f;

    // A non-finite rate or ramp time falls back to the defaults above, so a
    // broken host value never turns into a NaN step or an undefined sample count.
    void prepare (double newSampleRate, float newRampSeconds) noexcept
    {
        sampleRate = std::isfinite (newSampleRate) ? (newSampleRate > 1.0 ? newSampleRate : 1.0) : defaultSampleRate;
        rampSeconds = std::isfinite (newRampSeconds) ? (newRampSeconds > 0.0f ? newRampSeconds : 0.0f) : defaultRampSeconds;

        // A running ramp keeps its end time and still ends on its target.
        if (remaining > 0)
            step = stepTowards (target, remaining);
    }

    // Jumps without a ramp. A non-finite value is ignored.
    void setCurrentAndTarget (float value) noexcept
    {
        if (! std::isfinite (value))
            return;

        current = value;
        target = value;
        step = 0.0f;
        remaining = 0;
    }

    // Starts a ramp from the current value. A target within 1e-6 of the present
    // one changes nothing (a running ramp carries on); a non-finite one is ignored.
    void setTarget (float value) noexcept
    {
        if (! std::isfinite (value) || std::abs ((double) value - (double) target) < 1.0e-6)
            return;

        target = value;

        if (rampSeconds <= 0.0f)
        {
            current = value;
            step = 0.0f;
            remaining = 0;
            return;
        }

        // A float ramp time such as 0.01 is stored a hair low, so the product gets
        // an allowance above float's rounding before it is truncated: 10 ms at
        // 44100 Hz is 441 samples, not 440. The count is capped so that an absurd
        // ramp time cannot overflow it.
        const auto exact = (double) rampSeconds * sampleRate;
        const auto samples = std::trunc (exact + exact * 1.0e-7);
        const auto maxSamples = (double) std::numeric_limits<int32_t>::max();
        remaining = samples >= maxSamples ? std::numeric_limits<int32_t>::max()
                                          : (samples >= 1.0 ? (int32_t) samples : 1);
        step = stepTowards (value, remaining);
    }

    // One sample of the ramp; returns the new current value. The value is taken
    // back from the target rather than summed step by step: a float sum drifts
    // over a long ramp (a step below half the value's precision is rounded to
    // zero or to a whole unit), which would stall the ramp or carry it past the
    // target before the last sample snaps it back.
    float advance() noexcept
    {
        if (remaining > 0)
        {
            --remaining;
            current = remaining == 0 ? target : (float) ((double) target - (double) step * (double) remaining);
        }

        return current;
    }

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    bool isRamping() const noexcept { return remaining > 0; }

    double sampleRate = defaultSampleRate;
    float rampSeconds = defaultRampSeconds;
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t remaining = 0;

private:
    // The difference is taken in double: two large floats of opposite sign would
    // overflow a float subtraction. Only a single-sample step can exceed the float
    // range, and that step ends on the target anyway.
    float stepTowards (float destination, int32_t samplesLeft) const noexcept
    {
        const auto perSample = ((double) destination - (double) current) / (double) samplesLeft;
        const auto largest = (double) std::numeric_limits<float>::max();
        return (float) (perSample > largest ? largest : (perSample < -largest ? -largest : perSample));
    }
};
} // namespace orvel
