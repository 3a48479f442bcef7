/*
 * Drives a stereo signal through a waveshaper and blends the result with the dry input, one sample
 * pair at a time. Settings arrive through configure as ramp targets; process advances the three
 * ramps once per pair and gives both channels the same gains. Each channel keeps its own last
 * driven sample, offset follower and oversampling filter, and the follower runs only in the
 * asymmetric mode. The quiet flag, earned when a silent pair leaves all that history at zero, lets
 * later silence skip the shaping.
 */
#include "fx/Distortion.h"

#include <algorithm>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int oversampling = 4;

constexpr float defaultDriveDb = 6.0f;
constexpr float defaultMix = 0.35f;
constexpr float defaultOutputDb = 0.0f;
} // namespace

Distortion::Distortion() noexcept
{
    // Runs with the member's 48 kHz default, so the ramps and filters are set up before an owner
    // calls prepare.
    prepare (sampleRate);
}

float Distortion::shape (int32_t mode, float x) noexcept
{
    switch (mode)
    {
        case softClipMode:
            // The curve bends towards 1: an input of 1 gives 0.5 and 3 gives 0.75.
            return x / (std::abs (x) + 1.0f);

        case tanhMode:
            return std::tanh (x);

        case asymmetricMode:
            // The positive side is steeper: 1 gives about 0.87 but -1 only about -0.59, so even a
            // symmetrical wave comes out with an offset, which processChannel takes away.
            return x >= 0.0f ? std::tanh (1.35f * x) : std::tanh (0.68f * x);

        case foldMode:
        {
            // Each reflection folds the part beyond the rail back inside; four
            // are enough for the largest drive, the clamp catches the rest.
            for (int reflections = 0; reflections < 4; ++reflections)
            {
                if (x > 1.0f)
                    x = 2.0f - x;
                else if (x < -1.0f)
                    x = -2.0f - x;
                else
                    break;
            }

            return std::clamp (x, -1.0f, 1.0f);
        }

        default:
            return x;
    }
}

void Distortion::prepare (double newSampleRate) noexcept
{
    sampleRate = guardedSampleRate (newSampleRate, 8000.0);

    // A 2 Hz one-pole follower tracks the offset of the asymmetric curve.
    dcCoefficient = 1.0 - std::exp (-4.0 * pi / sampleRate);

    for (auto& oversampler : oversamplers)
        oversampler.prepare (sampleRate, oversampling);

    driveGain.prepare (sampleRate, 0.010f);
    mix.prepare (sampleRate, 0.015f);
    outputGain.prepare (sampleRate, 0.010f);

    clearHistory();
    jumpSmoothers();
}

void Distortion::configure (const DistortionSettings& newSettings) noexcept
{
    // Compared with the old settings before they are overwritten below; an offset learnt from
    // another curve would otherwise be subtracted from the new signal.
    if (newSettings.mode != settings.mode || newSettings.highQuality != settings.highQuality
        || newSettings.enabled != settings.enabled)
        dcFollower = {};

    if (newSettings.highQuality != settings.highQuality)
    {
        previousDriven = {};

        for (auto& oversampler : oversamplers)
            oversampler.reset();
    }

    settings = newSettings;
    settings.driveDb = clampOrDefault (settings.driveDb, 0.0f, 30.0f, defaultDriveDb);
    settings.mix = clampOrDefault (settings.mix, 0.0f, 1.0f, defaultMix);
    settings.outputDb = clampOrDefault (settings.outputDb, -24.0f, 12.0f, defaultOutputDb);

    driveGain.setTarget (decibelsToGain (settings.driveDb));
    mix.setTarget (settings.mix);
    outputGain.setTarget (decibelsToGain (settings.outputDb));
}

void Distortion::reset() noexcept
{
    clearHistory();
    jumpSmoothers();
}

void Distortion::clearHistory() noexcept
{
    previousDriven = {};
    dcFollower = {};
    quiet = false;

    for (auto& oversampler : oversamplers)
        oversampler.reset();
}

void Distortion::jumpSmoothers() noexcept
{
    driveGain.setCurrentAndTarget (decibelsToGain (settings.driveDb));
    mix.setCurrentAndTarget (settings.mix);
    outputGain.setCurrentAndTarget (decibelsToGain (settings.outputDb));
}

float Distortion::processChannel (size_t channel, float input, float drive, float mixAmount, float output) noexcept
{
    const auto x = flush (input);
    const auto d = flush (x * drive);
    float y = 0.0f;

    if (settings.highQuality)
    {
        // Four inner samples on a straight line from the last driven sample to
        // this one, each shaped and filtered; the last filter output is kept.
        auto& oversampler = oversamplers[channel];
        const auto from = previousDriven[channel];

        for (int j = 1; j < oversampling; ++j)
        {
            // Going from 0 to 1, the inner values are 0.25, 0.5 and 0.75. Their outputs are
            // dropped, but the filter must still see them because it runs at four times the rate.
            const auto fraction = (float) j / (float) oversampling;
            oversampler.process (shape (settings.mode, from + (d - from) * fraction));
        }

        y = oversampler.process (shape (settings.mode, d));
    }
    else
    {
        y = shape (settings.mode, d);
    }

    previousDriven[channel] = d;

    if (settings.mode == asymmetricMode)
    {
        y = flush (y);
        auto& follower = dcFollower[channel];
        // Updated before it is subtracted, so a constant y is cancelled in the end: the follower
        // settles on y and the difference on 0.
        follower += ((double) y - follower) * dcCoefficient;

        // Decaying towards silence the follower would reach double subnormals.
        if (std::abs (follower) < 1.0e-30)
            follower = 0.0;

        y = flush ((float) ((double) y - follower));
    }

    return flush (y * output * mixAmount + x * (1.0f - mixAmount));
}

void Distortion::process (float& left, float& right) noexcept
{
    if (! settings.enabled)
        return;

    // Advanced before the silence shortcut, so the ramps keep moving while nothing sounds.
    const auto g = driveGain.advance();
    const auto m = mix.advance();
    const auto o = outputGain.advance();

    // Every curve maps 0 to 0, so silence into a history of zeros gives
    // silence and leaves the history as it is.
    const bool silent = flush (left) == 0.0f && flush (right) == 0.0f;
    if (silent && quiet)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    left = processChannel (0, left, g, m, o);
    right = processChannel (1, right, g, m, o);

    // In the asymmetric mode this waits until the follower snaps to 0: falling from 0.1 to 1e-30
    // at 2 Hz takes about 5.3 seconds.
    quiet = silent && previousDriven[0] == 0.0f && previousDriven[1] == 0.0f && dcFollower[0] == 0.0
            && dcFollower[1] == 0.0 && oversamplers[0].isAtRest() && oversamplers[1].isAtRest();
}
} // namespace orvel::fx
