#pragma once

#include "engine/FlushToZero.h"

#include <cstdint>
#include <cstring>

namespace orvel
{
// One second-order section in transposed direct form II, a0 normalised to 1.
// States never hold a subnormal or non-finite value, so a filter that rings
// out into silence ends on exact zeros instead of slow denormal arithmetic.
struct Biquad
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    float process (float input) noexcept
    {
        const float x = flushToZero (input);
        const float y = flushToZero (b0 * x + s1);
        s1 = flushToZero (b1 * x - a1 * y + s2);
        s2 = flushToZero (b2 * x - a2 * y);
        return y;
    }

    void clear() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    bool isAtRest() const noexcept { return s1 == 0.0f && s2 == 0.0f; }
};

// Writes the coefficients of a second-order low-pass (the audio-equaliser
// cookbook form) into `biquad`; its states are left alone. The cutoff is kept to
// 10 Hz .. 0.45 x rate and Q to at least 0.05, so the design never divides by
// zero or places its corner at or past Nyquist.
void designLowpassBiquad (Biquad& biquad, double sampleRate, double cutoffHz, double q) noexcept;

// The anti-alias low-pass behind 2x and 4x oversampling: a fourth-order
// Butterworth (two sections) running at the raised rate with its corner at
// 0.45 x the output rate. At factor 1 it passes samples through untouched.
// The owner renders `factor` inner samples per output sample, pushes each one
// through `process` and keeps only the last.
class Oversampler
{
public:
    static constexpr double firstSectionQ = 0.541196100146197;
    static constexpr double secondSectionQ = 1.306562964876377;

    // Factor 4 for a request of 4 or more, 2 for 2 or 3, else 1. Clears the history.
    void prepare (double outputSampleRate, int requestedFactor) noexcept;

    float process (float sample) noexcept
    {
        if (factor == 1)
            return sample;

        return second.process (first.process (sample));
    }

    // `count` inner samples of both channels through their filters in place,
    // each channel exactly as `process` takes it, the two side by side.
    static void processStereo (Oversampler& left, Oversampler& right, float* leftSamples, float* rightSamples,
                               int count) noexcept;

    void reset() noexcept
    {
        first.clear();
        second.clear();
    }

    // Zero in gives zero out and leaves the filters as they are.
    bool isAtRest() const noexcept { return first.isAtRest() && second.isAtRest(); }

    int getFactor() const noexcept { return factor; }
    const Biquad& getFirstSection() const noexcept { return first; }
    const Biquad& getSecondSection() const noexcept { return second; }

private:
    int factor = 1;
    Biquad first;
    Biquad second;
};
} // namespace orvel
