#include "engine/VectorMotion.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int32_t shapeCount = 4;
constexpr double defaultSyncBeats = 4.0;

constexpr double syncDivisionBeats[] { 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 1.0 / 3.0, 1.0 / 6.0 };

double fraction (double v) noexcept
{
    return v - std::floor (v);
}

// 1 - 4 |frac (v) - 0.5|: -1 at whole cycles, +1 half way.
double triangle (double v) noexcept
{
    return 1.0 - 4.0 * std::abs (fraction (v) - 0.5);
}

float limitedOr (float value, float low, float high, float fallback) noexcept
{
    return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
}

// A subnormal depth would otherwise leave subnormal offsets in every voice.
float flushed (double v) noexcept
{
    const auto f = (float) v;
    return std::isnormal (f) ? f : 0.0f;
}

// The phase shown while off: the offset phase as a float short of 1.
float offDisplayPhase (double u) noexcept
{
    return (float) u < 1.0f ? (float) u : 0.0f;
}

} // namespace

uint32_t VectorMotion::nextRandom (uint32_t state) noexcept
{
    return state * 1664525u + 1013904223u;
}

float VectorMotion::randomValue (uint32_t state) noexcept
{
    // 24 bits scaled by 2^-23 and shifted by 1 are all exact in float.
    return (float) (state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

double VectorMotion::syncBeats (int32_t division) noexcept
{
    if (division < 0 || division >= (int32_t) std::size (syncDivisionBeats))
        return defaultSyncBeats;

    return syncDivisionBeats[division];
}

void VectorMotion::prepare (double newSampleRate) noexcept
{
    sampleRate = std::isfinite (newSampleRate) ? std::max (newSampleRate, 1.0) : defaultSampleRate;
    updatePhaseStep();
    reset();
}

void VectorMotion::reset() noexcept
{
    phase = 0.0;
    outputX = 0.0f;
    outputY = 0.0f;
    displayPhase = 0.0f;
    randomState = randomSeed;
    previous = {};
    target = initialTarget;
}

void VectorMotion::configure (const VectorMotionSettings& newSettings) noexcept
{
    const VectorMotionSettings defaults;
    settings.enabled = newSettings.enabled;
    settings.shape = std::clamp (newSettings.shape, 0, shapeCount - 1);
    settings.rateMode = newSettings.rateMode == 1 ? 1 : 0;
    // Kept as given: an index outside the table plays 4 beats.
    settings.syncRate = newSettings.syncRate;
    settings.retrigger = newSettings.retrigger;
    settings.direction = newSettings.direction;
    settings.rateHz = limitedOr (newSettings.rateHz, minimumRateHz, maximumRateHz, defaults.rateHz);
    settings.depthX = limitedOr (newSettings.depthX, 0.0f, 1.0f, defaults.depthX);
    settings.depthY = limitedOr (newSettings.depthY, 0.0f, 1.0f, defaults.depthY);
    settings.phase = std::isfinite (newSettings.phase) ? (float) fraction ((double) newSettings.phase) : 0.0f;

    // A tiny negative phase wraps to a value that rounds up to a whole cycle.
    if (settings.phase >= 1.0f)
        settings.phase = 0.0f;

    updatePhaseStep();
}

void VectorMotion::setTempo (double bpm) noexcept
{
    tempo = std::isfinite (bpm) ? std::clamp (bpm, minimumTempo, maximumTempo) : defaultTempo;
    updatePhaseStep();
}

void VectorMotion::updatePhaseStep() noexcept
{
    const auto isRandom = settings.shape == randomSmooth;
    // The random walk has no sense of rotation.
    const auto sign = settings.direction == 1 && ! isRandom ? -1.0 : 1.0;
    phaseStep = getRateHz() * sign / sampleRate;
}

double VectorMotion::getRateHz() const noexcept
{
    if (settings.rateMode == 1)
        return tempo / 60.0 / syncBeats (settings.syncRate);

    return (double) settings.rateHz;
}

void VectorMotion::drawTarget() noexcept
{
    const auto first = nextRandom (randomState);
    const auto second = nextRandom (first);
    target = { randomValue (first), randomValue (second) };
    randomState = second;
}

void VectorMotion::noteRetrigger() noexcept
{
    if (settings.retrigger != 1)
        return;

    phase = 0.0;

    if (settings.shape == randomSmooth)
    {
        previous = {};
        drawTarget();
    }
}

void VectorMotion::stepPhase() noexcept
{
    // The step is worked out when the rate, direction or sample rate change.
    phase += phaseStep;

    if (phase >= 1.0 || phase < 0.0)
    {
        phase -= std::floor (phase);

        // Rounding can leave a tiny negative phase at exactly 1.
        if (phase >= 1.0)
            phase = 0.0;

        if (settings.shape == randomSmooth)
        {
            previous = target;
            drawTarget();
        }
    }
}

double VectorMotion::offsetPhase() const noexcept
{
    const auto u = fraction ((double) settings.phase + phase);
    return u >= 1.0 ? 0.0 : u;
}

VectorMotion::Output VectorMotion::offOutput (double u) noexcept
{
    outputX = 0.0f;
    outputY = 0.0f;
    displayPhase = offDisplayPhase (u);
    return { outputX, outputY, displayPhase };
}

VectorMotion::Output VectorMotion::advance (int samples) noexcept
{
    if (samples <= 0)
        return getOutput();

    // The shape of a sample depends only on its phase and the random walk's
    // points, which the phase steps draw: only the last one is worked out.
    for (int i = 0; i < samples; ++i)
        stepPhase();
    const auto u = offsetPhase();
    return settings.enabled ? shapeOutput (u) : offOutput (u);
}

void VectorMotion::processStretch (float* x, float* y, float* phases, int samples) noexcept
{
    if (settings.enabled)
    {
        for (int i = 0; i < samples; ++i)
        {
            const auto out = process();
            x[i] = out.x;
            y[i] = out.y;
            phases[i] = out.phase;
        }
        return;
    }

    // process's off branch in a loop of its own, keeping only the phase.
    for (int i = 0; i < samples; ++i)
    {
        stepPhase();
        x[i] = 0.0f;
        y[i] = 0.0f;
        phases[i] = offDisplayPhase (offsetPhase());
    }
    if (samples > 0)
        offOutput (offsetPhase());
}

VectorMotion::Output VectorMotion::process() noexcept
{
    stepPhase();
    const auto u = offsetPhase();

    // While off the phase keeps running but no shape is computed (the idle engine calls this every sample).
    if (! settings.enabled)
        return offOutput (u);
    return shapeOutput (u);
}

VectorMotion::Output VectorMotion::shapeOutput (double u) noexcept
{
    double x = 0.0;
    double y = 0.0;

    switch (settings.shape)
    {
        case figureEight:
            x = std::sin (twoPi * u);
            y = std::sin (2.0 * twoPi * u);
            break;

        case diamond:
            x = triangle (u);
            y = triangle (u + 0.25);
            break;

        case randomSmooth:
        {
            const auto d = std::clamp (phase, 0.0, 1.0);
            const auto s = (3.0 - 2.0 * d) * d * d;
            x = (double) previous.x + ((double) target.x - (double) previous.x) * s;
            y = (double) previous.y + ((double) target.y - (double) previous.y) * s;
            break;
        }

        case orbit:
        default:
            x = std::cos (twoPi * u);
            y = std::sin (twoPi * u);
            break;
    }

    outputX = flushed (x * (double) settings.depthX * 0.5);
    outputY = flushed (y * (double) settings.depthY * 0.5);

    displayPhase = (float) u;

    // The float nearest to a phase just below 1 can be 1 itself.
    if (displayPhase >= 1.0f)
        displayPhase = 0.0f;

    return { outputX, outputY, displayPhase };
}

std::array<float, 4> vectorCornerGains (float x, float y, float depth) noexcept
{
    const auto px = std::isfinite (x) ? std::clamp ((double) x, 0.0, 1.0) : 0.5;
    const auto py = std::isfinite (y) ? std::clamp ((double) y, 0.0, 1.0) : 0.5;
    const auto d = std::isfinite (depth) ? std::clamp ((double) depth, 0.0, 1.0) : 0.0;

    const double weights[] { (1.0 - px) * py, px * py, (1.0 - px) * (1.0 - py), px * (1.0 - py) };
    std::array<float, 4> gains {};

    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = (float) ((std::sqrt (std::max (weights[i], 0.0)) - 1.0) * d + 1.0);

    return gains;
}
} // namespace orvel
