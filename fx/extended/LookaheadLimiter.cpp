#include "fx/extended/LookaheadLimiter.h"

#include <algorithm>
#include <cstring>

namespace orvel::fx
{
namespace
{
constexpr int32_t paramThreshold = 0;
constexpr int32_t paramCeiling = 1;
constexpr int32_t paramRelease = 2;

// Pushes the newest driven sample into a channel's last four (oldest first).
void remember (std::array<float, 4>& history, float x) noexcept
{
    history[0] = history[1];
    history[1] = history[2];
    history[2] = history[3];
    history[3] = x;
}
} // namespace

void LookaheadLimiter::prepare (const ExtendedFxState&)
{
    cachedRate = 0.0;
}

void LookaheadLimiter::reset() noexcept {}

float LookaheadLimiter::interSamplePeakOf (float x0, float x1, float x2, float x3) noexcept
{
    const auto at = [=] (float t) noexcept { return std::abs (ExtendedFxState::catmullRom (x0, x1, x2, x3, t)); };
    return std::max ({ at (0.25f), at (0.5f), at (0.75f) });
}

bool LookaheadLimiter::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    const auto& rings = state.lookahead;
    const auto ringLength = (int32_t) rings.peaks.size();
    if (ringLength == 0 || (int32_t) rings.stamps.size() != ringLength || state.sampleCounter == 0)
        return false;
    if (cachedRate != state.sampleRate || cachedThresholdDb != state.param (paramThreshold)
        || cachedCeilingDb != state.param (paramCeiling) || cachedReleaseMs != state.param (paramRelease))
        return false;

    const auto zeros = [] (const std::array<float, 4>& h) noexcept { return h == std::array<float, 4> {}; };
    if (! (zeros (rings.historyLeft) && zeros (rings.historyRight)))
        return false;

    // One queued peak of 0 that does not expire before the next sample
    // replaces it: the window's maximum stays 0.
    const auto head = (size_t) rings.head;
    const auto next = rings.head + 1 < ringLength ? rings.head + 1 : 0;
    if (next != rings.tail || rings.peaks[head] != 0.0f
        || rings.stamps[head] + (uint64_t) latencySamples (state.sampleRate) < state.sampleCounter)
        return false;

    const auto gain = state.detector.envelope[0];
    const auto target = std::min (1.0f, ceiling / 1.0e-8f);
    if (target < gain || ! followerSettled (gain, target, releaseCoefficient))
        return false;
    const auto reduction = std::max (0.0f, -20.0f * std::log10 (std::max (gain, 1.0e-8f)));
    return std::memcmp (&reduction, &state.gainReductionDb, sizeof (float)) == 0;
}

void LookaheadLimiter::advanceSilence (ExtendedFxState& state) noexcept
{
    // Each silent sample takes the queued 0 out and puts its own in the same
    // place; the frame has already moved the clock past them.
    auto& rings = state.lookahead;
    rings.peaks[(size_t) rings.head] = 0.0f;
    rings.stamps[(size_t) rings.head] = state.sampleCounter - 1;
}

void LookaheadLimiter::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    auto& rings = state.lookahead;
    const auto ringLength = (int32_t) rings.peaks.size();
    if (ringLength == 0 || (int32_t) rings.stamps.size() != ringLength)
        return;

    const auto rate = state.sampleRate;
    const auto lookahead = latencySamples (rate);

    if (rate != cachedRate)
    {
        cachedRate = rate;
        cachedReleaseMs = -1.0f;
    }

    const auto thresholdDb = state.param (paramThreshold);
    const auto ceilingDb = state.param (paramCeiling);
    if (thresholdDb != cachedThresholdDb || ceilingDb != cachedCeilingDb)
    {
        cachedThresholdDb = thresholdDb;
        cachedCeilingDb = ceilingDb;
        drive = decibelsToGain (ceilingDb - thresholdDb);
        ceiling = decibelsToGain (ceilingDb);
    }

    const auto releaseMs = state.param (paramRelease);
    if (releaseMs != cachedReleaseMs)
    {
        cachedReleaseMs = releaseMs;
        releaseCoefficient = (float) (1.0 - std::exp (-1.0 / (std::max ((double) releaseMs, 1.0e-6) * rate * 0.001)));
    }

    // 1. The driven input and each channel's last four driven samples.
    const auto dL = drive * left;
    const auto dR = drive * right;
    remember (rings.historyLeft, dL);
    remember (rings.historyRight, dR);

    // 2. Its peak, with the curve between the samples in "Inter-sample Peak".
    auto p = std::max (std::abs (dL), std::abs (dR));
    if (state.mode() == interSamplePeak)
    {
        const auto& hL = rings.historyLeft;
        const auto& hR = rings.historyRight;
        p = std::max ({ p, interSamplePeakOf (hL[0], hL[1], hL[2], hL[3]), interSamplePeakOf (hR[0], hR[1], hR[2], hR[3]) });
    }

    // 3. Sliding maximum over the last lookahead + 1 samples: a queue of
    // falling peaks, each entering and leaving once. The ring is longer than
    // the window, so head == tail only when it is empty.
    const auto now = state.sampleCounter;
    const auto next = [ringLength] (int32_t i) noexcept { return i + 1 < ringLength ? i + 1 : 0; };
    const auto previous = [ringLength] (int32_t i) noexcept { return i > 0 ? i - 1 : ringLength - 1; };

    while (rings.head != rings.tail && rings.stamps[(size_t) rings.head] + (uint64_t) lookahead < now)
        rings.head = next (rings.head);

    while (rings.head != rings.tail && rings.peaks[(size_t) previous (rings.tail)] <= p)
        rings.tail = previous (rings.tail);

    rings.peaks[(size_t) rings.tail] = p;
    rings.stamps[(size_t) rings.tail] = now;
    rings.tail = next (rings.tail);
    const auto windowMax = rings.peaks[(size_t) rings.head];

    // 4. Instant attack, release toward the target gain.
    auto& gain = state.detector.envelope[0];
    if (now == 0)
        gain = 1.0f;

    const auto target = std::min (1.0f, ceiling / std::max (windowMax, 1.0e-8f));
    if (target < gain)
        gain = target;
    else
        gain = followTowards (gain, target, releaseCoefficient);

    // 5. The input of `lookahead` samples ago, driven, limited and held to the ceiling.
    const auto g = drive * gain;
    left = std::clamp (state.readHistory (0, (double) lookahead) * g, -ceiling, ceiling);
    right = std::clamp (state.readHistory (1, (double) lookahead) * g, -ceiling, ceiling);

    // 6. Gain reduction for the meter.
    state.gainReductionDb = std::max (0.0f, -20.0f * std::log10 (std::max (gain, 1.0e-8f)));
}
} // namespace orvel::fx
