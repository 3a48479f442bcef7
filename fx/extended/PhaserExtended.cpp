/*
 * Sweeps a chain of first-order all-pass stages with the LFO and adds the result to the input,
 * which cuts notches where the two are in opposite phase. Each channel has its own stage memories
 * and a feedback value one sample old, while the LFO phase is shared through the state and steps
 * once both channels are done.
 */
#include "fx/extended/PhaserExtended.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr int32_t paramRate = 0;
constexpr int32_t paramDepth = 1;
constexpr int32_t paramCenter = 2;
constexpr int32_t paramFeedback = 3;
constexpr int32_t paramStereo = 4;
constexpr int32_t paramShape = 5;
constexpr int32_t paramOutput = 6;

constexpr double pi = 3.14159265358979323846;
} // namespace

void PhaserExtended::prepare (const ExtendedFxState&) {}

void PhaserExtended::reset() noexcept
{
    for (auto& channel : stages)
        channel.fill (0.0f);

    feedback.fill (0.0f);
}

int32_t PhaserExtended::stageCount (int32_t mode) noexcept
{
    static constexpr int32_t counts[] { 2, 4, 8, 12, 16 };
    // Mode 3 gives 12 stages; a mode outside 0..4 takes the nearest entry instead of reading past
    // the table.
    return counts[std::clamp (mode, 0, 4)];
}

bool PhaserExtended::restsOnSilence() const noexcept
{
    const auto zero = [] (float v) { return v == 0.0f; };
    return std::all_of (stages[0].begin(), stages[0].end(), zero) && std::all_of (stages[1].begin(), stages[1].end(), zero)
        && std::all_of (feedback.begin(), feedback.end(), zero);
}

void PhaserExtended::advanceSilence (ExtendedFxState& state, int samples) const noexcept
{
    state.advanceLfoA (state.param (paramRate), samples);
}

void PhaserExtended::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto stageTotal = stageCount (state.mode());
    const auto shape = ExtendedFxState::shapeIndex (state.param (paramShape));
    const auto rate = state.sampleRate;
    const auto centre = (double) state.param (paramCenter);
    const auto octaves = (double) state.param (paramDepth) * 0.025; // 100 % = 2.5 octaves each way
    const auto stereo = (double) state.param (paramStereo) / 360.0;
    const auto feedbackAmount = state.param (paramFeedback) * 0.01f;
    // The half makes up for summing two signals of equal level.
    const auto outputGain = 0.5f * decibelsToGain (state.param (paramOutput));
    const auto highest = 0.4 * rate;

    float* samples[2] { &left, &right };
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        const auto l = (double) ExtendedFxState::lfoShape (state.lfoPhaseA + (double) channel * stereo, shape);
        // At full depth a 1000 Hz centre swings between about 177 and 5657 Hz. The upper limit
        // keeps the tangent below its pole at half the sample rate.
        const auto f = std::clamp (centre * std::exp2 (l * octaves), 20.0, highest);
        const auto t = std::tan (pi * f / rate);
        const auto a = (float) ((t - 1.0) / (t + 1.0));

        auto& s = stages[(size_t) channel];
        const auto input = *samples[channel];
        auto x = input + feedback[(size_t) channel] * feedbackAmount;
        auto y = x;

        for (int32_t n = 0; n < stageTotal; ++n)
        {
            auto& z = s[(size_t) n];
            // y needs the old z, and the new z needs this y, so the order matters.
            y = a * x + z;
            z = ExtendedFxState::guard (x - a * y);
            x = y;
        }

        // Kept before the dry input is mixed in, so only the chain's output recirculates.
        feedback[(size_t) channel] = ExtendedFxState::guard (y);
        *samples[channel] = outputGain * (input + y);
    }

    ExtendedFxState::advancePhase (state.lfoPhaseA, (double) state.param (paramRate) / rate);
}
} // namespace orvel::fx
