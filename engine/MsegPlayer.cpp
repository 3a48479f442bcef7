#include "engine/MsegPlayer.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr double minimumSampleRate = 1.0;
constexpr double maximumSampleRate = 768000.0;
constexpr double fallbackSampleRate = 44100.0;
constexpr double minimumTempo = 20.0;
constexpr double maximumTempo = 400.0;
constexpr float minimumDuration = 0.01f;
constexpr float maximumDuration = 60.0f;

// Custom point times keep this gap to their neighbours, so no segment collapses.
constexpr double minimumPointGap = 0.0005;
// Lower bound of every compiled segment length: a division by it is always safe.
constexpr double minimumSegmentLength = 1.0e-6;

// Beats per pass of each sync division, indexed by `syncRate`.
constexpr std::array<double, 13> syncDivisionBeats { 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25,
                                                     1.0 / 3.0, 1.0 / 6.0, 32.0, 64.0, 0.125, 0.0625 };

// A new value out of -1..1 is limited; a non-finite one keeps the previous value.
float repairLevel (float value, float previous) noexcept
{
    return std::isfinite (value) ? std::clamp (value, -1.0f, 1.0f) : previous;
}

bool sameTime (float a, float b) noexcept
{
    // Two NaNs count as equal, so an unused NaN time beyond the last point does
    // not force a recompile on every block.
    return a == b || (std::isnan (a) && std::isnan (b));
}
} // namespace

MsegPlayer::MsegPlayer() noexcept
{
    updateIncrement();
    compile();
}

void MsegPlayer::prepare (double newSampleRate) noexcept
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minimumSampleRate, maximumSampleRate)
                                               : fallbackSampleRate;
    updateIncrement();
}

void MsegPlayer::setTempo (double bpm) noexcept
{
    // A tempo that is not a number means the host gave none worth trusting: 120 bpm.
    const auto limited = std::isfinite (bpm) ? std::clamp (bpm, minimumTempo, maximumTempo) : 120.0;

    if (limited != tempo)
    {
        tempo = limited;
        updateIncrement();
    }
}

void MsegPlayer::configure (const MsegSettings& newSettings) noexcept
{
    const auto previous = settings;
    settings = newSettings;
    auto& s = settings;

    s.mode = std::clamp (s.mode, 0, 2);
    s.rateMode = std::clamp (s.rateMode, 0, 1);
    s.durationSeconds = std::isfinite (s.durationSeconds) ? std::clamp (s.durationSeconds, minimumDuration, maximumDuration)
                                                          : previous.durationSeconds;
    const auto n = std::clamp (s.pointCount, 2, maxPoints);
    s.pointCount = n;
    s.retriggerMode = std::clamp (s.retriggerMode, 0, 2);
    s.retriggerOnNote = s.retriggerMode == 1;
    s.loopStart = std::clamp (s.loopStart, 0, n - 2);
    s.loopEnd = s.loopEnd > n - 1 ? n - 1 : std::max (s.loopEnd, s.loopStart + 1);
    s.sustainPoint = std::clamp (s.sustainPoint, 0, n - 2);

    for (size_t i = 0; i < s.pointValues.size(); ++i)
        s.pointValues[i] = repairLevel (s.pointValues[i], previous.pointValues[i]);

    for (size_t i = 0; i < s.curves.size(); ++i)
        s.curves[i] = repairLevel (s.curves[i], previous.curves[i]);

    for (auto& type : s.segmentTypes)
        type = std::clamp (type, 0, 2);

    if (s.usePointTimes)
    {
        // Each inner point keeps a small gap after its predecessor and leaves room
        // for the gaps of the points still to come before the end at 1.
        // The chain runs on the unrounded times: the bounds meet exactly when points
        // are pushed against the end, and the rounding of a stored float must not
        // tip a point into the equal-spacing fallback out of order.
        const auto segments = (double) (n - 1);
        auto previousTime = 0.0;
        s.pointTimes[0] = 0.0f;
        s.pointTimes[(size_t) (n - 1)] = 1.0f;

        for (int k = 1; k <= n - 2; ++k)
        {
            const auto equalSpacing = (double) k / segments;
            const auto lower = previousTime + minimumPointGap;
            const auto upper = 1.0 - minimumPointGap * (double) (n - 1 - k);
            auto time = (double) s.pointTimes[(size_t) k];

            if (! std::isfinite (time))
                time = equalSpacing;

            if (lower <= upper + 1.0e-12)
                time = std::clamp (time, lower, std::max (lower, upper));
            else
                time = equalSpacing;

            previousTime = time;
            s.pointTimes[(size_t) k] = (float) time;
        }
    }

    position = std::clamp (position, 0.0, 1.0);

    if (s.durationSeconds != previous.durationSeconds || s.rateMode != previous.rateMode || s.syncRate != previous.syncRate)
        updateIncrement();

    auto layoutChanged = s.pointCount != previous.pointCount || s.usePointTimes != previous.usePointTimes;

    if (! layoutChanged && s.usePointTimes)
        for (size_t i = 0; i < s.pointTimes.size(); ++i)
            if (! sameTime (s.pointTimes[i], previous.pointTimes[i]))
                layoutChanged = true;

    if (layoutChanged)
        compile();
}

void MsegPlayer::reset() noexcept
{
    position = 0.0;
    released = false;
}

void MsegPlayer::noteRetrigger() noexcept
{
    released = false;

    if (settings.retriggerMode == 1)
        position = 0.0;
}

void MsegPlayer::transportRetrigger() noexcept
{
    released = false;

    if (settings.retriggerMode == 2)
        position = 0.0;
}

float MsegPlayer::process() noexcept
{
    const auto value = evaluate (position);
    advance();

    if (settings.unipolar)
        return std::clamp ((value + 1.0f) * 0.5f, 0.0f, 1.0f);

    return value;
}

void MsegPlayer::advance() noexcept
{
    const auto n = activePointCount();

    if (settings.mode == 2 && ! released)
    {
        // Envelope mode holds at the sustain point until release; a position past
        // it (after a settings change) returns to it.
        const auto sustain = times[(size_t) std::clamp (settings.sustainPoint, 0, n - 1)];
        position = position < sustain ? std::min (position + increment, sustain) : sustain;
    }
    else
    {
        position += increment;

        const auto loopEnd = times[(size_t) std::clamp (settings.loopEnd, 0, n - 1)];

        if (settings.mode == 1 && position >= loopEnd)
        {
            const auto loopStart = times[(size_t) std::clamp (settings.loopStart, 0, n - 1)];
            position = loopStart + std::fmod (position - loopStart, std::max (loopEnd - loopStart, minimumSegmentLength));
        }
        else
        {
            position = std::min (position, 1.0);
        }
    }
}

void MsegPlayer::advance (int samples) noexcept
{
    if (settings.mode != 1 && ! (settings.mode == 2 && ! released))
    {
        // Neither looping nor held: the position only climbs to the end, and stays there.
        if (position == 1.0 && increment >= 0.0)
            return;
        // Well short of the end the limit never acts: only the additions are left.
        if (increment >= 0.0 && position >= 0.0 && position + (double) samples * increment < 0.999)
        {
            double p = position;
            for (; samples > 0; --samples)
                p += increment;
            position = p;
            return;
        }
        for (; samples > 0; --samples)
            position = std::min (position + increment, 1.0);
        return;
    }
    for (; samples > 0; --samples)
        advance();
}

float MsegPlayer::evaluate (double x) const noexcept
{
    const auto n = activePointCount();
    const auto e = std::isfinite (x) ? std::clamp (x, 0.0, 1.0) : (x > 0.0 ? 1.0 : 0.0);

    if (e >= 1.0)
        return settings.pointValues[(size_t) (n - 1)];

    int segment = n - 2;

    if (settings.usePointTimes)
    {
        for (int a = 0; a < n - 1; ++a)
        {
            if (times[(size_t) (a + 1)] > e)
            {
                segment = a;
                break;
            }
        }
    }
    else
    {
        segment = std::clamp ((int) std::floor ((double) (n - 1) * std::min (e, 0.999999999)), 0, n - 2);
    }

    const auto index = (size_t) segment;
    const auto u = (e - times[index]) / segmentLengths[index];
    const auto type = settings.segmentTypes[index];
    double shape = 0.0;

    if (type != 2)
    {
        shape = std::clamp (u, 0.0, 1.0);
        const auto curve = (double) std::clamp (settings.curves[index], -1.0f, 1.0f);

        if (type == 0 && std::abs (curve) >= 1.0e-5)
        {
            // Positive curves start slowly and end steeply; negative ones mirror that.
            const auto power = 5.0 * std::abs (curve) + 1.0;
            shape = curve > 0.0 ? unitPower (shape, power) : 1.0 - unitPower (1.0 - shape, power);
        }
    }

    const auto start = (double) settings.pointValues[index];
    const auto end = (double) settings.pointValues[index + 1];
    return (float) (start + (end - start) * shape);
}

double MsegPlayer::syncBeats (int syncRate) noexcept
{
    if (syncRate < 0 || syncRate >= (int) syncDivisionBeats.size())
        return 4.0;

    return syncDivisionBeats[(size_t) syncRate];
}

double MsegPlayer::getPointTime (int index) const noexcept
{
    return times[(size_t) std::clamp (index, 0, maxPoints - 1)];
}

double MsegPlayer::getSegmentLength (int index) const noexcept
{
    return segmentLengths[(size_t) std::clamp (index, 0, maxSegments - 1)];
}

void MsegPlayer::updateIncrement() noexcept
{
    const auto duration = settings.rateMode == 1 ? syncBeats (settings.syncRate) * 60.0 / tempo
                                                 : (double) settings.durationSeconds;
    increment = 1.0 / (std::max (duration, 0.001) * sampleRate);
}

void MsegPlayer::compile() noexcept
{
    const auto n = activePointCount();

    for (int i = 0; i < maxPoints; ++i)
    {
        const auto k = std::min (i, n - 1);
        times[(size_t) i] = settings.usePointTimes ? std::clamp ((double) settings.pointTimes[(size_t) k], 0.0, 1.0)
                                                   : (double) k / (double) (n - 1);
    }

    for (size_t i = 0; i < segmentLengths.size(); ++i)
        segmentLengths[i] = std::max (times[i + 1] - times[i], minimumSegmentLength);
}

int MsegPlayer::activePointCount() const noexcept
{
    return std::clamp (settings.pointCount, 2, maxPoints);
}
} // namespace orvel
