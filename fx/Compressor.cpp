/*
 * Turns the peak level of a stereo sample into a gain change in dB, smooths that change over time
 * and applies it equally to both channels, once as a ratio compressor and once as a limiter. In
 * both, the detector feeds dynamicsCurveDb, and its result pulls gainState down on attack and lets
 * it return on release. Settings reach the sound through ramps: configure moves the targets,
 * process advances the ramps one step per sample, and prepare or reset makes them jump. Ramp
 * lengths and ballistics derive from the sample rate, so prepare has to run with the real rate
 * before audio does.
 */
#include "fx/Compressor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvel::fx
{
namespace
{
constexpr float hardKneeDb = 1.0e-4f;
constexpr float dbPerNeper = 8.68588963806503655f; // 20 / ln 10

float dbToGain (float db) noexcept
{
    return std::exp (db / dbPerNeper);
}

// One-pole ballistics coefficient of a time in ms, recomputed only when the
// time moved since the last call.
float ballisticsCoefficient (float ms, double sampleRate, float& lastMs, float& coefficient) noexcept
{
    // The cache is keyed by the time alone, so a caller that changes the sample rate has to
    // invalidate lastMs itself.
    if (ms != lastMs)
    {
        lastMs = ms;
        // The floor of one microsecond keeps the division below finite for a time of 0. At 48 kHz,
        // 10 ms is 480 samples and gives exp (-1 / 480), about 0.9979.
        const auto seconds = std::max (1.0e-6, (double) ms * 0.001);
        coefficient = (float) std::exp (-1.0 / (seconds * sampleRate));
    }

    return coefficient;
}

// A gain state that is not finite restarts at 0 dB; a subnormal one is 0.
float settleState (float state) noexcept
{
    return flush (state);
}

double guardRate (double rate) noexcept
{
    // Both results are at least 1, so the exponent in ballisticsCoefficient stays finite and
    // negative.
    return std::isfinite (rate) ? std::max (1.0, rate) : 48000.0;
}

// Whether one silent sample leaves a dynamics processor as it is: the gain
// state and the detector are all a silent sample can move once no ramp does.
template <typename Processor>
bool silentStepChangesNothing (const Processor& processor, float gainState, float peak) noexcept
{
    // The step runs on a copy, so asking the question does not move the real processor.
    auto next = processor;
    float left = 0.0f, right = 0.0f;
    next.process (left, right);
    const auto bits = [] (float x) { uint32_t b; std::memcpy (&b, &x, sizeof b); return b; };
    // Comparing bits is stricter than ==: +0 and -0 count as different, and a release still
    // creeping by one rounding step counts as movement.
    return bits (next.getGainStateDb()) == bits (gainState) && bits (next.detectorPeak()) == bits (peak);
}
} // namespace

// Silence reads as -180 dB.
float DetectorLevel::operator() (float left, float right) noexcept
{
    // The floor of 1e-9 keeps the logarithm finite at zero input. It also means the initial peak
    // of -1 matches no clamped value, so the first call computes the level.
    const auto clamped = std::max (1.0e-9f, std::max (std::abs (left), std::abs (right)));
    if (clamped != peak)
    {
        peak = clamped;
        levelDb = dbPerNeper * std::log (clamped);
    }
    return levelDb;
}

float dynamicsCurveDb (float levelDb, float thresholdDb, float kneeDb, float slope) noexcept
{
    // Handling the hard knee first also keeps a zero knee width out of the division below.
    if (kneeDb <= hardKneeDb)
        return levelDb > thresholdDb ? (levelDb - thresholdDb) * slope : 0.0f;

    const auto kneeStart = thresholdDb - 0.5f * kneeDb;

    if (levelDb < kneeStart)
        return 0.0f;

    if (levelDb < thresholdDb + 0.5f * kneeDb)
    {
        const auto over = levelDb - kneeStart;
        // The parabola meets both neighbours without a step. With threshold -20, knee 6 and slope
        // -0.75, a level of -20 gives 3 * 3 * -0.75 / 12 = -0.56 dB, and a level of -17 gives
        // -2.25 dB, the same as the straight line after the knee.
        return over * over * slope / (2.0f * kneeDb);
    }

    return (levelDb - thresholdDb) * slope;
}

//==============================================================================
Compressor::Compressor() noexcept
{
    jumpSmoothers();
}

void Compressor::prepare (double newSampleRate) noexcept
{
    sampleRate = guardRate (newSampleRate);

    threshold.prepare (sampleRate, 0.020f);
    ratio.prepare (sampleRate, 0.020f);
    attack.prepare (sampleRate, 0.030f);
    release.prepare (sampleRate, 0.030f);
    knee.prepare (sampleRate, 0.020f);
    makeup.prepare (sampleRate, 0.020f);

    // The ballistics depend on the rate.
    attackMsForCoefficient = -1.0f;
    // A time of -1 lies outside the ranges configure stores, so the next attack and the next
    // release sample each recompute their coefficient at the new rate.
    releaseMsForCoefficient = -1.0f;

    reset();
}

void Compressor::configure (const CompressorSettings& newSettings) noexcept
{
    const auto previous = settings;

    settings.enabled = newSettings.enabled;
    settings.thresholdDb = clampOrDefault (newSettings.thresholdDb, -60.0f, 0.0f, previous.thresholdDb);
    settings.ratio = clampOrDefault (newSettings.ratio, 1.0f, 20.0f, previous.ratio);
    settings.attackMs = clampOrDefault (newSettings.attackMs, 0.1f, 200.0f, previous.attackMs);
    settings.releaseMs = clampOrDefault (newSettings.releaseMs, 10.0f, 2000.0f, previous.releaseMs);
    settings.kneeDb = clampOrDefault (newSettings.kneeDb, 0.0f, 24.0f, previous.kneeDb);
    settings.makeupDb = clampOrDefault (newSettings.makeupDb, -12.0f, 24.0f, previous.makeupDb);

    // Only targets move here, so a change while audio runs glides in; the enabled flag has no ramp
    // and acts on the next sample.
    threshold.setTarget (settings.thresholdDb);
    ratio.setTarget (settings.ratio);
    attack.setTarget (settings.attackMs);
    release.setTarget (settings.releaseMs);
    knee.setTarget (settings.kneeDb);
    makeup.setTarget (settings.makeupDb);
}

void Compressor::reset() noexcept
{
    // The detector is left alone: it only caches the level of its last peak, and the next
    // processed sample replaces it.
    gainState = 0.0f;
    jumpSmoothers();
}

void Compressor::jumpSmoothers() noexcept
{
    threshold.setCurrentAndTarget (settings.thresholdDb);
    ratio.setCurrentAndTarget (settings.ratio);
    attack.setCurrentAndTarget (settings.attackMs);
    release.setCurrentAndTarget (settings.releaseMs);
    knee.setCurrentAndTarget (settings.kneeDb);
    makeup.setCurrentAndTarget (settings.makeupDb);
}

void Compressor::process (float& left, float& right) noexcept
{
    if (! settings.enabled)
        return;

    // The ramps advance before the early return for silence further down, so they also finish
    // while no sound comes in.
    const auto thresholdDb = threshold.advance();
    const auto ratioValue = ratio.advance();
    const auto attackMs = attack.advance();
    const auto releaseMs = release.advance();
    const auto kneeDb = knee.advance();
    const auto makeupDb = makeup.advance();

    // A broken input sample counts as silence, for the detector and the output.
    left = flush (left);
    right = flush (right);

    // A ratio of 4 gives -0.75 and a ratio of 1 gives 0. Holding the ratio to at least 1 keeps the
    // slope, and with it the gain change, at 0 or below.
    const auto slope = 1.0f / std::max (ratioValue, 1.0f) - 1.0f;
    const auto change = dynamicsCurveDb (detector (left, right), thresholdDb, kneeDb, slope);

    // Attack while the curve asks for more reduction than the state holds.
    const auto coefficient = change < gainState
                                 ? ballisticsCoefficient (attackMs, sampleRate, attackMsForCoefficient, attackCoefficient)
                                 : ballisticsCoefficient (releaseMs, sampleRate, releaseMsForCoefficient, releaseCoefficient);

    // With a coefficient of 0.9979 and a change of -7.5 dB, a state of 0 moves to about -0.016 dB
    // in one sample and to about -4.7 dB, 63 % of the way, after 480.
    gainState = settleState ((1.0f - coefficient) * change + coefficient * gainState);

    // Silence times any gain flushes to silence: only the gain state moves.
    if (left == 0.0f && right == 0.0f)
        return;

    // Makeup joins only here and stays out of gainState, so the meter shows pure reduction. A
    // state of -6 dB with 6 dB of makeup leaves the level as it was.
    const auto gain = dbToGain (gainState + makeupDb);
    left = flush (left * gain);
    right = flush (right * gain);
}

bool Compressor::restsOnSilence() const noexcept
{
    if (! settings.enabled)
        return true;
    // The trial step below compares only the gain state and the peak, so a ramp still moving would
    // go unnoticed there.
    if (threshold.isRamping() || ratio.isRamping() || attack.isRamping() || release.isRamping() || knee.isRamping()
        || makeup.isRamping())
        return false;
    return silentStepChangesNothing (*this, gainState, detector.peak);
}

//==============================================================================
Limiter::Limiter() noexcept
{
    jumpSmoothers();
}

void Limiter::prepare (double newSampleRate) noexcept
{
    sampleRate = guardRate (newSampleRate);

    threshold.prepare (sampleRate, 0.020f);
    ceiling.prepare (sampleRate, 0.020f);
    release.prepare (sampleRate, 0.030f);
    knee.prepare (sampleRate, 0.020f);

    // Attack is instant and has no coefficient to invalidate. The cached drive and ceiling gains
    // do not depend on the rate and stay valid.
    releaseMsForCoefficient = -1.0f;

    reset();
}

void Limiter::configure (const LimiterSettings& newSettings) noexcept
{
    const auto previous = settings;

    settings.enabled = newSettings.enabled;
    // The ceiling has to be stored before the threshold, which is limited against the new value.
    settings.ceilingDb = clampOrDefault (newSettings.ceilingDb, -12.0f, 0.0f, previous.ceilingDb);

    // The threshold never sits above the ceiling; below it, it sets the drive.
    const auto thresholdDb = std::isfinite (newSettings.thresholdDb) ? newSettings.thresholdDb : previous.thresholdDb;
    // A threshold of -3 with a ceiling of -6 is stored as -6, which means no drive. The ceiling is
    // at least -12, so it cannot fall below the -36 floor.
    settings.thresholdDb = std::min (std::max (thresholdDb, -36.0f), settings.ceilingDb);

    settings.releaseMs = clampOrDefault (newSettings.releaseMs, 10.0f, 2000.0f, previous.releaseMs);
    settings.kneeDb = clampOrDefault (newSettings.kneeDb, 0.0f, 6.0f, previous.kneeDb);

    threshold.setTarget (settings.thresholdDb);
    ceiling.setTarget (settings.ceilingDb);
    release.setTarget (settings.releaseMs);
    knee.setTarget (settings.kneeDb);
}

void Limiter::reset() noexcept
{
    gainState = 0.0f;
    jumpSmoothers();
}

void Limiter::jumpSmoothers() noexcept
{
    threshold.setCurrentAndTarget (settings.thresholdDb);
    ceiling.setCurrentAndTarget (settings.ceilingDb);
    release.setCurrentAndTarget (settings.releaseMs);
    knee.setCurrentAndTarget (settings.kneeDb);
}

void Limiter::process (float& left, float& right) noexcept
{
    if (! settings.enabled)
        return;

    // A lower ceiling applies at once; a higher one ramps in.
    const auto smoothedCeiling = ceiling.advance();
    // From 0 down to -6 the stored setting wins and -6 holds from the first sample; from -6 up to
    // 0 the ramp is the lower value and wins until it arrives.
    const auto ceilingDb = std::clamp (std::min (settings.ceilingDb, smoothedCeiling), -12.0f, 0.0f);
    const auto thresholdDb = threshold.advance();
    const auto releaseMs = release.advance();
    const auto kneeDb = knee.advance();

    // The keys start at +1 dB, which the clamped ceiling cannot reach, so the first sample
    // computes both gains.
    if (ceilingDb != ceilingDbForGains || thresholdDb != thresholdDbForGains)
    {
        ceilingDbForGains = ceilingDb;
        thresholdDbForGains = thresholdDb;
        // After a sudden drop of the ceiling the threshold ramp may still stand above it; the
        // inner min then gives 0 dB of drive instead of a cut. A ceiling of -1 and a threshold of
        // -7 give 6 dB, a gain of about 2.
        driveGain = dbToGain (ceilingDb - std::min (ceilingDb, thresholdDb));
        ceilingGain = dbToGain (ceilingDb);
    }

    // A broken input sample counts as silence rather than as a full-scale peak.
    const auto drivenLeft = flush (left) * driveGain;
    const auto drivenRight = flush (right) * driveGain;
    // The detector hears the signal after the drive, and the curve bends at the ceiling, not at
    // the threshold. A driven peak of +2 dB over a ceiling of -1 with a hard knee asks for -3 dB.
    const auto change = dynamicsCurveDb (detector (drivenLeft, drivenRight), ceilingDb, kneeDb, -1.0f);

    if (change < gainState)
    {
        gainState = change;
    }
    else
    {
        const auto r = ballisticsCoefficient (releaseMs, sampleRate, releaseMsForCoefficient, releaseCoefficient);
        // The blend lies between the held state and the requested change, so apart from rounding a
        // release does not rise past what this sample needs.
        gainState = (1.0f - r) * change + r * gainState;
    }

    gainState = settleState (gainState);

    // Silence through any gain and the clip flushes to silence.
    if (drivenLeft == 0.0f && drivenRight == 0.0f)
    {
        // The return comes after the gain state update, so the release keeps running through
        // silence.
        left = 0.0f;
        right = 0.0f;
        return;
    }

    // The hard clip catches what rounding and the knee leave above the ceiling.
    const auto gain = dbToGain (gainState);
    left = flush (std::min (std::max (drivenLeft * gain, -ceilingGain), ceilingGain));
    right = flush (std::min (std::max (drivenRight * gain, -ceilingGain), ceilingGain));
}

bool Limiter::restsOnSilence() const noexcept
{
    if (! settings.enabled)
        return true;
    if (threshold.isRamping() || ceiling.isRamping() || release.isRamping() || knee.isRamping())
        return false;
    return silentStepChangesNothing (*this, gainState, detector.peak);
}
} // namespace orvel::fx
