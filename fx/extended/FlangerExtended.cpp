/*
 * Turns one stereo sample at a time into a swept comb, fully wet. For each channel, process reads
 * the delayed history, feeds part of it back and averages it with a reference. Both results then
 * pass through a mid/side width stage. History and LFO phase live in the caller's state, so one
 * call per sample keeps the sweep in time.
 */
#include "fx/extended/FlangerExtended.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr int32_t paramRate = 0;
constexpr int32_t paramDepth = 1;
constexpr int32_t paramDelay = 2;
constexpr int32_t paramFeedback = 3;
constexpr int32_t paramStereo = 4;
constexpr int32_t paramWidth = 5;
constexpr int32_t paramShape = 6;

constexpr double shortestDelayMs = 0.1;
} // namespace

void FlangerExtended::prepare (const ExtendedFxState&) {}

void FlangerExtended::reset() noexcept {}

void FlangerExtended::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    state.advanceLfoA (state.param (paramRate), samples);
}

void FlangerExtended::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto shape = ExtendedFxState::shapeIndex (state.param (paramShape));
    const auto samplesPerMs = state.samplesPerMs();
    const auto depthMs = (double) state.param (paramDepth);
    const auto delayMs = (double) state.param (paramDelay);
    // Degrees to LFO cycles: 180 becomes 0.5, so the right channel sweeps half a cycle ahead.
    const auto stereo = (double) state.param (paramStereo) / 360.0;
    const auto feedback = state.param (paramFeedback) * 0.01f;

    float* samples[2] { &left, &right };
    float wet[2] {};
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        const auto l = (double) ExtendedFxState::lfoShape (state.lfoPhaseA + (double) channel * stereo, shape);

        float reference;
        double sweepMs;
        if (mode == throughZero)
        {
            reference = state.readHistory (channel, throughZeroReferenceMs * samplesPerMs);
            sweepMs = l * depthMs + throughZeroReferenceMs;
        }
        else
        {
            reference = *samples[channel];
            // The floor keeps the tap behind the input: a sum of -0.5 ms becomes 0.1 ms.
            sweepMs = std::max (shortestDelayMs, l * depthMs + delayMs);
        }

        auto e = state.readHistory (channel, sweepMs * samplesPerMs);
        state.addToCurrentHistory (channel, e * feedback);

        // Inverted only after the feedback write, so the loop keeps its sign.
        if (mode == negative)
            e = -e;

        wet[channel] = 0.5f * (e + reference);
    }

    // WIDTH as a fraction first, so 100 % is exactly 1 and a one-sided wet stays one-sided.
    const auto width = state.param (paramWidth) * 0.01f;
    const auto mid = 0.5f * (wet[0] + wet[1]);
    // At 50 % width, wet 1 and 0 give side 0.25, hence 0.75 and 0.25 out.
    const auto side = 0.5f * (wet[0] - wet[1]) * width;
    left = mid + side;
    right = mid - side;

    // Stepped after the loop, so both channels read the same phase.
    ExtendedFxState::advancePhase (state.lfoPhaseA, (double) state.param (paramRate) / state.sampleRate);
}
} // namespace orvel::fx
