/*
 * Shapes a stereo signal one sample pair at a time: band gains, soft clipping, width, level
 * matching, then a blend with the input. Settings are limited first and turned into ramp targets,
 * and the per-sample path takes its control values from the ramps, apart from the on/off and
 * gain-match switches, which it reads directly. Filter and smoothing coefficients depend on the
 * sample rate, so a change of rate must go through `prepare`, which also drops all signal memory.
 * Recursive signal states are flushed as they are written, so one broken input sample cannot
 * circulate in them.
 */
#include "engine/FinishStage.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Zero, subnormal, infinite and NaN all become 0.
float flushed (float v) noexcept
{
    return std::isnormal (v) ? v : 0.0f;
}

double flushed (double v) noexcept
{
    return std::isnormal (v) ? v : 0.0;
}

float limitedOr (float value, float low, float high, float fallback) noexcept
{
    // The finite test has to come first: NaN fails both comparisons inside std::clamp and would
    // come out unchanged.
    return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
}

float decibelsToGain (float db) noexcept
{
    return (float) std::pow (10.0, (double) db / 20.0);
}

// The soft clipper 1.5 v - 0.5 v^3, flat beyond +-1.
double clipped (double v) noexcept
{
    if (std::abs (v) >= 1.0)
        return v > 0.0 ? 1.0 : -1.0;

    return 1.5 * v - 0.5 * v * v * v;
}

// The antiderivative of `clipped`, continuous at +-1.
double clippedIntegral (double v) noexcept
{
    const auto magnitude = std::abs (v);

    // Both pieces give 0.625 at magnitude 1 (0.75 - 0.125 and 1 - 0.375). A gap there would show
    // up as a spike in the difference quotient of `antiAliasedClip`.
    if (magnitude >= 1.0)
        return magnitude - 0.375;

    const auto squared = v * v;
    return 0.75 * squared - 0.125 * squared * squared;
}

// First-order anti-aliased clipper: the mean of the curve between the previous
// and the present input, which keeps the folded harmonics of hard drive down.
double antiAliasedClip (double driven, double previous) noexcept
{
    const auto difference = driven - previous;

    // A step from 0 to 2 gives (1.625 - 0) / 2 = 0.8125, where the plain curve would give 1. For
    // nearly equal inputs the quotient would be 0/0 or mostly rounding error, so the curve is
    // taken at the midpoint instead.
    if (std::abs (difference) > 0.0001)
        return (clippedIntegral (driven) - clippedIntegral (previous)) / difference;

    return clipped ((driven + previous) * 0.5);
}
} // namespace

FinishStage::FinishStage() noexcept
{
    prepare (defaultSampleRate);
}

void FinishStage::prepare (double newSampleRate) noexcept
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minimumSampleRate, maximumSampleRate)
                                               : defaultSampleRate;

    // One-pole low-pass coefficients, the share of the remaining distance covered per sample: at
    // 44100 Hz about 0.025 for body and 0.575 for air.
    bodyCoefficient = 1.0 - std::exp (-twoPi * bodyHz / sampleRate);
    airCoefficient = 1.0 - std::exp (-twoPi * airHz / sampleRate);
    energyCoefficient = 1.0 - std::exp (-1.0 / (energySeconds * sampleRate));
    gainCoefficient = 1.0 - std::exp (-1.0 / (gainFollowSeconds * sampleRate));

    for (auto& ramp : ramps)
        ramp.prepare (sampleRate, rampSeconds);

    clearState();
    jumpRampsToTargets();
}

void FinishStage::reset() noexcept
{
    clearState();
    jumpRampsToTargets();
}

void FinishStage::configure (const FinishSettings& newSettings) noexcept
{
    settings.enabled = newSettings.enabled;
    settings.bodyDb = limitedOr (newSettings.bodyDb, -6.0f, 6.0f, 0.0f);
    settings.airDb = limitedOr (newSettings.airDb, -6.0f, 6.0f, 0.0f);
    settings.density = limitedOr (newSettings.density, 0.0f, 1.0f, 0.0f);
    settings.width = limitedOr (newSettings.width, 0.0f, 2.0f, 1.0f);
    settings.monoBassHz = limitedOr (newSettings.monoBassHz, 0.0f, 300.0f, 0.0f);
    settings.gainMatch = newSettings.gainMatch;
    settings.mix = limitedOr (newSettings.mix, 0.0f, 1.0f, 1.0f);
    settings.trimDb = limitedOr (newSettings.trimDb, -12.0f, 12.0f, 0.0f);

    // Must follow the limiting above, since `targets` reads the stored settings. Gain match has no
    // ramp; `process` picks it up at its next gain update.
    const auto values = targets();

    for (size_t i = 0; i < ramps.size(); ++i)
        ramps[i].setTarget (values[i]);
}

std::array<float, FinishStage::rampCount> FinishStage::targets() const noexcept
{
    std::array<float, rampCount> values {};
    // Stored as the amount of the band to add to the signal, so 0 dB is 0 and +6 dB is about
    // 0.995.
    values[bodyRamp] = decibelsToGain (settings.bodyDb) - 1.0f;
    values[airRamp] = decibelsToGain (settings.airDb) - 1.0f;
    values[densityRamp] = settings.density;
    values[widthRamp] = settings.width;
    values[monoBassHzRamp] = settings.monoBassHz;
    values[monoBassOnRamp] = settings.monoBassHz > 0.0f ? 1.0f : 0.0f;
    values[trimRamp] = decibelsToGain (settings.trimDb);
    // Switching off only aims the mix at 0; the stage keeps processing until the ramp arrives.
    values[mixRamp] = settings.enabled ? settings.mix : 0.0f;
    return values;
}

void FinishStage::jumpRampsToTargets() noexcept
{
    const auto values = targets();

    for (size_t i = 0; i < ramps.size(); ++i)
        ramps[i].setCurrentAndTarget (values[i]);
}

void FinishStage::clearState() noexcept
{
    bodyState = {};
    airState = {};
    previousDriven = {};
    sideLowState = 0.0f;
    dryEnergy = 0.0;
    wetEnergy = 0.0;
    gainCounter = 0;
    matchTarget = 1.0;
    matchGain = 1.0;
    active = false;
}

float FinishStage::getGainMatchDb() const noexcept
{
    // The floor keeps the logarithm finite and limits the reading to -120 dB.
    return (float) (20.0 * std::log10 (std::max (matchGain, 0.000001)));
}

void FinishStage::process (float& left, float& right) noexcept
{
    if (isBypassed())
        return;

    std::array<float, rampCount> v;

    // Advanced before the mix test, so the other controls keep moving while an enabled stage sits
    // at mix 0.
    for (size_t i = 0; i < ramps.size(); ++i)
        v[i] = ramps[i].advance();

    const auto mix = v[mixRamp];

    if (mix == 0.0f)
    {
        if (active)
            clearState();

        return;
    }

    active = true;

    const auto body = v[bodyRamp];
    const auto air = v[airRamp];
    const auto density = v[densityRamp];
    const auto drive = 4.0f * density + 1.0f;
    const auto bodyK = (float) bodyCoefficient;
    const auto airK = (float) airCoefficient;

    const float input[2] { left, right };
    float shaped[2];

    for (size_t c = 0; c < 2; ++c)
    {
        const auto s = input[c];
        bodyState[c] = flushed (bodyState[c] + (s - bodyState[c]) * bodyK);
        airState[c] = flushed (airState[c] + (s - airState[c]) * airK);
        auto out = s + body * bodyState[c] + air * (s - airState[c]);

        // Worked out and remembered even at density 0, so the clipper has a true previous sample
        // when density starts to rise.
        const auto driven = out * drive;

        if (density > 0.0f)
        {
            const auto y = antiAliasedClip ((double) driven, previousDriven[c]);
            // Density sets both the drive (1 to 5) and this blend, so the clipper fades in from
            // nothing instead of switching in at its slope of 1.5.
            out = (float) ((double) out + (y - (double) out) * (double) density);
        }

        // A non-finite input must not stay in the clipper's memory.
        previousDriven[c] = flushed ((double) driven);
        shaped[c] = out;
    }

    const auto width = v[widthRamp];
    const auto monoBassOn = v[monoBassOnRamp];

    if (width != 1.0f || monoBassOn > 0.0f)
    {
        const auto mid = (shaped[0] + shaped[1]) * 0.5f;
        const auto side = (shaped[0] - shaped[1]) * 0.5f;
        // The 1 Hz floor keeps the filter moving while the frequency ramp is near 0. At the other
        // extreme, 300 Hz at 8000 Hz gives about 0.24, well below 1, so the filter stays stable.
        const auto sideK = (float) (twoPi * (double) std::max (v[monoBassHzRamp], 1.0f) / sampleRate);
        sideLowState = flushed (sideLowState + (side - sideLowState) * sideK);
        const auto newSide = (side - monoBassOn * sideLowState) * width;
        shaped[0] = mid + newSide;
        shaped[1] = mid - newSide;
    }

    // Both powers are taken before match gain and trim, so the match never chases its own output
    // or cancels the trim.
    const auto dryPower = ((double) left * (double) left + (double) right * (double) right) * 0.5;
    const auto wetPower = ((double) shaped[0] * (double) shaped[0] + (double) shaped[1] * (double) shaped[1]) * 0.5;
    dryEnergy = flushed (dryEnergy + (dryPower - dryEnergy) * energyCoefficient);
    wetEnergy = flushed (wetEnergy + (wetPower - wetEnergy) * energyCoefficient);

    if (++gainCounter >= gainUpdateInterval)
    {
        gainCounter = 0;
        // With matching off, or either side near silence, the gain glides back to 1 and no tiny
        // energy is divided by. The root turns a power ratio into an amplitude gain: dry 0.01
        // against wet 0.04 gives 0.5.
        matchTarget = 1.0;

        if (settings.gainMatch && dryEnergy > silentEnergy && wetEnergy > silentEnergy)
            matchTarget = std::clamp (std::sqrt (dryEnergy / wetEnergy), minimumMatchGain, maximumMatchGain);
    }

    // Runs on every sample, which smooths the steps of a target renewed only once per interval.
    matchGain += (matchTarget - matchGain) * gainCoefficient;

    const auto gain = (float) matchGain * v[trimRamp];
    const auto wetLeft = shaped[0] * gain;
    const auto wetRight = shaped[1] * gain;

    // At full mix the wet pair is taken as it is: (wet - dry) + dry would round,
    // and width 0 would then no longer give two identical channels.
    if (mix == 1.0f)
    {
        left = flushed (wetLeft);
        right = flushed (wetRight);
        return;
    }

    // Match gain and trim act on the wet share alone. With input 0.4, wet 0.8 and mix 0.25 the
    // result is 0.5.
    left = flushed ((wetLeft - left) * mix + left);
    right = flushed ((wetRight - right) * mix + right);
}
} // namespace orvel
