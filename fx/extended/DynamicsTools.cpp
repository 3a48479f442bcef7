/*
 * Splits each channel into bands, follows a peak level shared by both channels and applies a
 * mode-dependent gain, then makeup. process refreshes the cached coefficients first, as the
 * filters, the envelopes and both silence methods rely on them. bandGainDb is shared by process
 * and restsOnSilence, so the idle test predicts the gain a silent call would give. Filter states
 * live here, while envelopes, followers and the meter value live in the shared state.
 */
#include "fx/extended/DynamicsTools.h"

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
constexpr int32_t paramLowSplit = 4;
constexpr int32_t paramHighSplit = 5;
constexpr int32_t paramMakeup = 6;

constexpr float deepestCutDb = -90.0f;
constexpr float transientLimitDb = 18.0f;

float envelopeCoefficient (double ms, double rate) noexcept
{
    // The floor on ms avoids a division by zero; a time of 0 gives a coefficient of 1, an
    // immediate jump. 10 ms at 48000 Hz is 480 samples, so about 0.0021 per sample.
    return (float) (1.0 - std::exp (-1.0 / (std::max (ms, 1.0e-6) * rate * 0.001)));
}
} // namespace

void DynamicsTools::prepare (const ExtendedFxState&)
{
    // No running rate is 0, so the next process call recomputes every coefficient, and
    // restsOnSilence stays false until then.
    cachedRate = 0.0;
}

void DynamicsTools::reset() noexcept
{
    lowState.fill (0.0f);
    topState.fill (0.0f);
}

float DynamicsTools::bandGainDb (const ExtendedFxState& state, int32_t mode, float env, float threshold, float ratio) noexcept
{
    // The floor keeps log10 finite: every env up to 1e-8 reads as -160 dB, so the gain stops
    // changing below it.
    const auto over = 20.0f * std::log10 (std::max (env, 1.0e-8f)) - threshold;
    switch (mode)
    {
        case transientShaper:
            // Ignores env and threshold; ratio acts as the amount. A follower difference of 0.25
            // with ratio 4 gives +12 dB.
            return std::clamp ((state.quickFollower - state.levelFollower) * ratio * 12.0f, -transientLimitDb, transientLimitDb);
        case multiband:
        case dynamicEq:
            // Ratio 4 and 12 dB over the threshold give -9 dB.
            return over > 0.0f ? -(1.0f - 1.0f / ratio) * over : 0.0f;
        case expander:
            // Ratio 3 and 10 dB under the threshold give -20 dB.
            return over < 0.0f ? std::max ((ratio - 1.0f) * over, deepestCutDb) : 0.0f;
        case gate:
        default:
            // A fixed slope of 10 reaches the -90 dB limit 9 dB under the threshold.
            return over < 0.0f ? std::max (10.0f * over, deepestCutDb) : 0.0f;
    }
}

bool DynamicsTools::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    if (lowState[0] != 0.0f || lowState[1] != 0.0f || topState[0] != 0.0f || topState[1] != 0.0f)
        return false;
    // Every coefficient cached for the parameters as they stand.
    const auto lowSplit = state.param (paramLowSplit);
    // The high split must be clamped exactly as in process, or the comparison would fail for a
    // raised split.
    if (cachedRate != state.sampleRate || cachedLowSplit != lowSplit
        || cachedHighSplit != std::max (state.param (paramHighSplit), 1.2f * lowSplit)
        || cachedAttackMs != state.param (paramAttack) || cachedReleaseMs != state.param (paramRelease))
        return false;

    // The detectors at or falling below the level's floor, where the gain
    // stays as it is, and the transient shaper's followers at rest.
    const auto mode = state.mode();
    if (mode == transientShaper && (state.levelFollower != 0.0f || state.quickFollower != 0.0f))
        return false;
    float reduction = 0.0f;
    for (size_t b = 0; b < (size_t) (mode == multiband ? 3 : 1); ++b)
    {
        const auto env = state.detector.envelope[b];
        // Written as a negated range so that a NaN envelope also counts as not resting.
        if (! (env >= 0.0f && env < 1.0e-8f))
            return false;
        reduction = std::max (reduction, -bandGainDb (state, mode, env, state.param (paramThreshold), state.param (paramRatio)));
    }
    // Compares bits, so the meter must already hold exactly what a silent process call would
    // write.
    return std::memcmp (&reduction, &state.gainReductionDb, sizeof (float)) == 0;
}

void DynamicsTools::advanceSilence (ExtendedFxState& state, int samples) const noexcept
{
    // Silence never exceeds an envelope of 0 or more, so only the release branch applies;
    // restsOnSilence has checked that its coefficient is current.
    for (size_t b = 0; b < (size_t) (state.mode() == multiband ? 3 : 1); ++b)
        releaseTowardsZero (state.detector.envelope[b], releaseCoefficient, samples);
}

void DynamicsTools::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto rate = state.sampleRate;
    const auto mode = state.mode();

    if (rate != cachedRate)
    {
        cachedRate = rate;
        // Every coefficient depends on the rate, so all four keys are invalidated together.
        cachedLowSplit = cachedHighSplit = cachedAttackMs = cachedReleaseMs = -1.0f;
    }

    const auto lowSplit = state.param (paramLowSplit);
    // With splits of 1000 and 800 Hz the upper one becomes 1200 Hz. Moving the low split alone can
    // therefore change the high coefficient too.
    const auto highSplit = std::max (state.param (paramHighSplit), 1.2f * lowSplit);
    if (lowSplit != cachedLowSplit)
    {
        cachedLowSplit = lowSplit;
        lowCoefficient = state.onePoleCoefficient (lowSplit);
    }
    if (highSplit != cachedHighSplit)
    {
        cachedHighSplit = highSplit;
        highCoefficient = state.onePoleCoefficient (highSplit);
    }

    const auto attackMs = state.param (paramAttack);
    const auto releaseMs = state.param (paramRelease);
    if (attackMs != cachedAttackMs)
    {
        cachedAttackMs = attackMs;
        attackCoefficient = envelopeCoefficient (attackMs, rate);
    }
    if (releaseMs != cachedReleaseMs)
    {
        cachedReleaseMs = releaseMs;
        releaseCoefficient = envelopeCoefficient (releaseMs, rate);
    }

    // Bands 0 low, 1 mid, 2 high per channel; low + mid + high is the input.
    float bands[2][3];
    const float inputs[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        const auto x = inputs[c];
        const auto low = ExtendedFxState::onePoleStep (x, lowCoefficient, lowState[c]);
        const auto top = ExtendedFxState::onePoleStep (x, highCoefficient, topState[c]);
        bands[c][0] = low;
        // The differences cancel when summed: low + (top - low) + (x - top) = x, so unity gains
        // return the input apart from rounding.
        bands[c][1] = top - low;
        bands[c][2] = x - top;
    }

    state.gainReductionDb = 0.0f;
    float gains[3] { 1.0f, 1.0f, 1.0f };

    const auto threshold = state.param (paramThreshold);
    const auto ratio = state.param (paramRatio);
    const auto detectedBands = mode == multiband ? 3 : 1;

    for (int32_t i = 0; i < detectedBands; ++i)
    {
        const auto b = (size_t) i;
        float detected;
        if (mode == multiband)
            detected = std::max (std::abs (bands[0][b]), std::abs (bands[1][b]));
        else if (mode == dynamicEq)
            detected = std::max (std::abs (bands[0][1]), std::abs (bands[1][1]));
        else
            detected = std::max (std::abs (left), std::abs (right));

        auto& env = state.detector.envelope[b];
        // One envelope per band serves both channels, so they get equal gain and the stereo image
        // holds. The dynamic EQ keeps its mid band's envelope and gain at index 0.
        env = followTowards (env, detected, detected > env ? attackCoefficient : releaseCoefficient);
        const auto gainDb = bandGainDb (state, mode, env, threshold, ratio);

        gains[b] = decibelsToGain (gainDb);
        // Keeps the deepest cut among the bands; a boost is negative here and leaves the meter at
        // 0.
        state.gainReductionDb = std::max (state.gainReductionDb, -gainDb);
    }

    float* outputs[2] { &left, &right };
    for (size_t c = 0; c < 2; ++c)
    {
        if (mode == dynamicEq)
            *outputs[c] = bands[c][0] + gains[0] * bands[c][1] + bands[c][2];
        else if (mode == multiband)
            *outputs[c] = gains[0] * bands[c][0] + gains[1] * bands[c][1] + gains[2] * bands[c][2];
        else
            *outputs[c] = gains[0] * inputs[c];
    }

    // Applied after metering, so makeup does not show in gainReductionDb.
    const auto makeup = decibelsToGain (state.param (paramMakeup));
    left *= makeup;
    right *= makeup;
}
} // namespace orvel::fx
