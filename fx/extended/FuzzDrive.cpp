#include "fx/extended/FuzzDrive.h"

#include <algorithm>

namespace orvel::fx
{
void FuzzDrive::prepare (const ExtendedFxState& state)
{
    dcCoefficient = state.onePoleCoefficient (12.0f);
    reset();
}

void FuzzDrive::reset() noexcept
{
    crossover.fill (0.0f);
    dcBlock.fill (0.0f);
    tone.fill (0.0f);

    // Coefficients are worked out again on the next sample (the rate may have changed).
    crossoverHz = -1.0f;
    toneHz = -1.0f;
    driveDb = -1.0f;
    lowDb = 0.0f;
    lowGain = 1.0f;
    highDb = 0.0f;
    highGain = 1.0f;
}

float FuzzDrive::shape (int32_t mode, float m, float driveGain, float low, float high) noexcept
{
    switch (mode)
    {
        case hardClip:
            return std::clamp (m, -1.0f, 1.0f);

        case rectifier:
            // Full-wave rectified into -1..1 like every other shaper: left
            // unbounded it would be as loud as the drive gain (up to 36 dB).
            return 2.0f * std::min (std::abs (m), 1.0f) - 1.0f;

        case multiband:
            return 0.35f * std::sin (driveGain * high) + 0.65f * std::tanh (driveGain * low);

        default:
            return (0.35f * std::tanh (2.0f * std::abs (m)) + 0.65f) * std::tanh (4.0f * m);
    }
}

bool FuzzDrive::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    const auto atZero = [] (const std::array<float, 2>& pair) noexcept { return pair[0] == 0.0f && pair[1] == 0.0f; };
    if (! (atZero (crossover) && atZero (dcBlock) && atZero (tone)))
        return false;
    if (driveDb != state.param (0) || toneHz != state.param (1) || lowDb != state.param (4)
        || highDb != state.param (5) || crossoverHz != state.param (6))
        return false;
    return ! state.highQuality()
        || (atZero (state.fuzzPreviousLow) && atZero (state.fuzzPreviousHigh) && state.oversamplers[0].isAtRest()
            && state.oversamplers[1].isAtRest());
}

void FuzzDrive::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();

    if (state.param (0) != driveDb)
    {
        driveDb = state.param (0);
        driveGain = decibelsToGain (driveDb);
    }

    if (state.param (4) != lowDb)
    {
        lowDb = state.param (4);
        lowGain = decibelsToGain (lowDb);
    }

    if (state.param (5) != highDb)
    {
        highDb = state.param (5);
        highGain = decibelsToGain (highDb);
    }

    if (state.param (6) != crossoverHz)
    {
        crossoverHz = state.param (6);
        crossoverCoefficient = state.onePoleCoefficient (crossoverHz);
    }

    if (state.param (1) != toneHz)
    {
        toneHz = state.param (1);
        toneCoefficient = state.onePoleCoefficient (toneHz);
    }

    // The drive sags as the level rises.
    const auto k = driveGain / (1.0f + 0.025f * state.param (3) * state.levelFollower);
    const auto bias = 0.003f * state.param (2);

    // The shaper's output at zero input (the bias, the rectifier's floor) is
    // taken off, so silence stays silent: as a step it would reach the 12 Hz DC
    // filter and come out as a thump after every reset. On a signal it is a
    // constant the DC filter removes anyway.
    const auto rest = shape (mode, bias, k, 0.0f, 0.0f);
    const auto shapeBands = [mode, k, bias, rest] (float lo, float hi) noexcept {
        return shape (mode, (lo + hi) * k + bias, k, lo, hi) - rest;
    };

    float* const channels[] { &left, &right };

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto x = *channels[ch];
        const auto lowpassed = ExtendedFxState::onePoleStep (x, crossoverCoefficient, crossover[ch]);
        const auto lo = lowGain * lowpassed;
        const auto hi = highGain * (x - lowpassed);

        float shaped;
        if (state.highQuality())
        {
            // Four inner samples: the bands move in straight lines from the
            // previous sample's (exact at both ends, never overshooting), and
            // the oversampler's low-pass removes what the shaper folds above
            // the output band.
            auto& previousLo = state.fuzzPreviousLow[ch];
            auto& previousHi = state.fuzzPreviousHigh[ch];
            auto& oversampler = state.oversamplers[ch];
            shaped = 0.0f;

            for (int u = 1; u <= 4; ++u)
            {
                const auto t = 0.25f * (float) u;
                const auto innerLo = (1.0f - t) * previousLo + t * lo;
                const auto innerHi = (1.0f - t) * previousHi + t * hi;
                shaped = oversampler.process (shapeBands (innerLo, innerHi));
            }

            previousLo = lo;
            previousHi = hi;
        }
        else
        {
            shaped = shapeBands (lo, hi);
        }

        const auto y = shaped - ExtendedFxState::onePoleStep (shaped, dcCoefficient, dcBlock[ch]);
        *channels[ch] = 0.75f * ExtendedFxState::onePoleStep (y, toneCoefficient, tone[ch]);
    }
}
} // namespace orvel::fx
