#include "fx/extended/StereoTools.h"

#include <algorithm>

namespace orvel::fx
{
void StereoTools::prepare (const ExtendedFxState&)
{
    reset();
}

void StereoTools::reset() noexcept
{
    bassLowpass = 0.0f;
    bassHz = -1.0f; // recomputed on the next sample (the rate may have changed)
    bassCoefficient = 0.0f;
    rotationDegrees = 0.0f;
    rotationCos = 1.0f;
    rotationSin = 0.0f;
    outputDb = 0.0f;
    outputGain = 1.0f;
}

bool StereoTools::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    // With the history reading zeros every mode gives silence; what a sample
    // would change is a cache for a parameter that moved.
    return bassLowpass == 0.0f && (state.mode() != monoBass || bassHz == state.param (3))
        && rotationDegrees == state.param (5) && outputDb == state.param (6);
}

void StereoTools::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    if (state.mode() != doubler)
        return;
    const auto cents = (double) state.param (4);
    state.advancePitchVoice (0, -cents / 100.0, doublerWindowMs, samples);
    state.advancePitchVoice (1, cents / 100.0, doublerWindowMs, samples);
}

void StereoTools::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto w = state.param (0) * 0.01f;
    const auto balance = state.param (2) * 0.01f;

    auto l = left;
    auto r = right;

    if (mode == haas)
    {
        r = state.readHistory (1, (double) state.param (1) * state.samplesPerMs());
    }
    else if (mode == doubler)
    {
        // One voice a few cents down on the left, one up on the right.
        const auto cents = (double) state.param (4);
        l = state.pitchVoice (0, 0, doublerWindowMs);
        r = state.pitchVoice (1, 1, doublerWindowMs);
        state.advancePitchVoice (0, -cents / 100.0, doublerWindowMs);
        state.advancePitchVoice (1, cents / 100.0, doublerWindowMs);
    }

    auto mid = (l + r) * 0.5f;
    auto side = (l - r) * 0.5f;

    if (mode == monoBass)
    {
        const auto hz = state.param (3);
        if (hz != bassHz)
        {
            bassHz = hz;
            bassCoefficient = state.onePoleCoefficient (hz);
        }

        side -= ExtendedFxState::onePoleStep (side, bassCoefficient, bassLowpass);
    }

    side *= w;

    // BALANCE weighs mid against side here, so the left / right balance below
    // leaves this mode alone: applied twice, turning it to the side would
    // silence one channel instead of leaving the side signal.
    auto outputBalance = balance;
    if (mode == midSide)
    {
        side *= 1.0f + std::min (balance, 0.0f);
        mid *= 1.0f - std::max (balance, 0.0f);
        outputBalance = 0.0f;
    }

    l = mid + side;
    r = mid - side;

    if (mode == polarity)
    {
        if (state.param (0) < 100.0f)
            l = -l;
        else
            r = -r;
    }

    const auto degrees = state.param (5);
    if (degrees != rotationDegrees)
    {
        rotationDegrees = degrees;
        const auto a = (double) degrees * 3.14159265358979323846 / 180.0;
        rotationCos = (float) std::cos (a);
        rotationSin = (float) std::sin (a);
    }

    const auto rotatedLeft = l * rotationCos - r * rotationSin;
    const auto rotatedRight = r * rotationCos + l * rotationSin;

    const auto db = state.param (6);
    if (db != outputDb)
    {
        outputDb = db;
        outputGain = decibelsToGain (db);
    }

    left = rotatedLeft * (1.0f - std::max (outputBalance, 0.0f)) * outputGain;
    right = rotatedRight * (1.0f + std::min (outputBalance, 0.0f)) * outputGain;
}
} // namespace orvel::fx
