#include "fx/extended/CompressorExtended.h"

#include <algorithm>
#include <cstring>

namespace orvel::fx
{
namespace
{
constexpr int32_t paramThreshold = 0;
constexpr int32_t paramRatio = 1;
constexpr int32_t paramAttack = 2;
constexpr int32_t paramRelease = 3;
constexpr int32_t paramKnee = 4;
constexpr int32_t paramMakeup = 5;
constexpr int32_t paramDetectorHp = 6;

// 1 - exp(-1 / (t x rate / 1000)): the envelope step of a time in ms.
float envelopeCoefficient (double ms, double rate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (std::max (ms, 1.0e-6) * rate * 0.001)));
}
} // namespace

void CompressorExtended::prepare (const ExtendedFxState&)
{
    cachedRate = 0.0;
}

void CompressorExtended::reset() noexcept
{
    sideChainLow.fill (0.0f);
}

float CompressorExtended::gainReductionDb (float overDb, float kneeDb, float ratio) noexcept
{
    const auto slope = 1.0f - 1.0f / std::max (ratio, 1.0f);
    const auto halfKnee = 0.5f * kneeDb;

    if (kneeDb > 0.0f && overDb > -halfKnee && overDb < halfKnee)
    {
        const auto into = overDb + halfKnee;
        return slope * into * into / (2.0f * kneeDb);
    }

    return overDb > 0.0f ? slope * overDb : 0.0f;
}

bool CompressorExtended::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    // The detector may still be falling, below the level's floor (so the
    // curve gives what it gives at 0), at a rate that stays as it is while the
    // frame's level follower is at 0 or nothing reads it.
    const auto mode = state.mode();
    const bool rmsDetector = mode == rms || mode == rmsAutoRelease;
    const bool autoRelease = mode == peakAutoRelease || mode == rmsAutoRelease;
    const auto env = state.detector.envelope[0];
    if (sideChainLow[0] != 0.0f || sideChainLow[1] != 0.0f || ! (env >= 0.0f && env < (rmsDetector ? 1.0e-16f : 1.0e-8f)))
        return false;
    if (env != 0.0f && autoRelease && state.levelFollower != 0.0f)
        return false;
    // The release branch runs on silence and would take a new release time.
    if (cachedRate != state.sampleRate || cachedCutoff != state.param (paramDetectorHp)
        || ! (autoRelease || cachedReleaseMs == state.param (paramRelease)))
        return false;
    // process's level and curve at the floor.
    const auto over = 20.0f * std::log10 (1.0e-8f) - state.param (paramThreshold);
    const auto reduction = gainReductionDb (over, state.param (paramKnee), state.param (paramRatio));
    return std::memcmp (&reduction, &state.gainReductionDb, sizeof (float)) == 0;
}

void CompressorExtended::advanceSilence (ExtendedFxState& state, int samples) const noexcept
{
    auto& env = state.detector.envelope[0];
    if (env == 0.0f)
        return;
    // The release branch's steps, its rate as it stands (see restsOnSilence).
    const bool autoRelease = state.mode() == peakAutoRelease || state.mode() == rmsAutoRelease;
    const auto coefficient = autoRelease ? envelopeCoefficient ((double) (state.param (paramRelease) * 0.5f), state.sampleRate)
                                         : releaseCoefficient;
    releaseTowardsZero (env, coefficient, samples);
}

void CompressorExtended::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto rate = state.sampleRate;
    const auto mode = state.mode();
    const bool rmsDetector = mode == rms || mode == rmsAutoRelease;
    const bool autoRelease = mode == peakAutoRelease || mode == rmsAutoRelease;

    if (rate != cachedRate)
    {
        cachedRate = rate;
        cachedCutoff = cachedAttackMs = cachedReleaseMs = -1.0f;
    }

    const auto cutoff = state.param (paramDetectorHp);
    if (cutoff != cachedCutoff)
    {
        cachedCutoff = cutoff;
        cutoffCoefficient = state.onePoleCoefficient (cutoff);
    }

    // Side chain: the input less its one-pole low-pass.
    const auto hL = left - ExtendedFxState::onePoleStep (left, cutoffCoefficient, sideChainLow[0]);
    const auto hR = right - ExtendedFxState::onePoleStep (right, cutoffCoefficient, sideChainLow[1]);
    const auto detected = rmsDetector ? 0.5f * (hL * hL + hR * hR) : std::max (std::abs (hL), std::abs (hR));

    auto& env = state.detector.envelope[0];
    if (detected > env)
    {
        const auto attackMs = state.param (paramAttack);
        if (attackMs != cachedAttackMs)
        {
            cachedAttackMs = attackMs;
            attackCoefficient = envelopeCoefficient (attackMs, rate);
        }
        env = followTowards (env, detected, attackCoefficient);
    }
    else
    {
        const auto releaseMs = state.param (paramRelease);
        float coefficient;
        if (autoRelease)
        {
            // Loud material (follower near or above 0.5) releases up to 2.5 x slower, quiet 2 x faster.
            const auto stretch = std::clamp (3.0f * state.levelFollower, 0.0f, 2.0f) + 0.5f;
            coefficient = envelopeCoefficient ((double) (releaseMs * stretch), rate);
        }
        else
        {
            if (releaseMs != cachedReleaseMs)
            {
                cachedReleaseMs = releaseMs;
                releaseCoefficient = envelopeCoefficient (releaseMs, rate);
            }
            coefficient = releaseCoefficient;
        }
        env = followTowards (env, detected, coefficient);
    }

    const auto level = rmsDetector ? std::sqrt (std::max (env, 0.0f)) : env;
    const auto over = 20.0f * std::log10 (std::max (level, 1.0e-8f)) - state.param (paramThreshold);
    const auto reduction = gainReductionDb (over, state.param (paramKnee), state.param (paramRatio));
    state.gainReductionDb = reduction;

    const auto gain = decibelsToGain (state.param (paramMakeup) - reduction);
    left *= gain;
    right *= gain;
}
} // namespace orvel::fx
