#include "engine/Oversampler.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr double fallbackSampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;

double usableRate (double rate) noexcept
{
    return std::isfinite (rate) ? std::max (rate, 1.0) : fallbackSampleRate;
}
} // namespace

void designLowpassBiquad (Biquad& biquad, double sampleRate, double cutoffHz, double q) noexcept
{
    const double rate = usableRate (sampleRate);
    const double highest = 0.45 * rate;

    // A cutoff that is not a number would poison every coefficient: take the
    // widest legal corner instead. The lower limit can exceed the upper one at
    // absurdly low rates; the upper limit wins then, keeping the corner below Nyquist.
    double f = std::isnan (cutoffHz) ? highest : cutoffHz;
    f = std::min (std::max (f, 10.0), highest);
    const double quality = std::isfinite (q) ? std::max (q, 0.05) : 0.7071067811865476;

    const double w = 2.0 * pi * f / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * quality);
    const double a0 = 1.0 + alpha;

    biquad.b0 = (float) ((1.0 - cosW) / 2.0 / a0);
    biquad.b1 = (float) ((1.0 - cosW) / a0);
    biquad.b2 = biquad.b0;
    biquad.a1 = (float) (-2.0 * cosW / a0);
    biquad.a2 = (float) ((1.0 - alpha) / a0);
}

void Oversampler::prepare (double outputSampleRate, int requestedFactor) noexcept
{
    factor = requestedFactor >= 4 ? 4 : (requestedFactor >= 2 ? 2 : 1);

    if (factor > 1)
    {
        const double rate = usableRate (outputSampleRate);
        const double innerRate = rate * (double) factor;
        const double cutoff = std::max (0.45 * rate, 10.0);
        designLowpassBiquad (first, innerRate, cutoff, firstSectionQ);
        designLowpassBiquad (second, innerRate, cutoff, secondSectionQ);
    }

    reset();
}
} // namespace orvel
