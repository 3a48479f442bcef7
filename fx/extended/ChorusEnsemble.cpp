#include "fx/extended/ChorusEnsemble.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr int32_t paramRate = 0;
constexpr int32_t paramDepth = 1;
constexpr int32_t paramDelay = 2;
constexpr int32_t paramFeedback = 3;
constexpr int32_t paramWidth = 4;
constexpr int32_t paramVoices = 5;
constexpr int32_t paramShape = 6;

// No voice reads closer than half a millisecond, so feedback always has a delay to travel.
constexpr double shortestDelayMs = 0.5;
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

void ChorusEnsemble::prepare (const ExtendedFxState&)
{
    offsetVoices = 0;
}

void ChorusEnsemble::reset() noexcept {}

int32_t ChorusEnsemble::voiceCount (int32_t mode, float voicesParameter) noexcept
{
    if (mode == triChorus)
        return 3;

    if (mode != multiVoice)
        return 4;

    // Halves round up, as std::lround does for positive values.
    const auto rounded = std::isfinite (voicesParameter) ? std::lround (voicesParameter) : 4L;
    return (int32_t) std::clamp (rounded, 2L, (long) maxVoices);
}

bool ChorusEnsemble::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    return ExtendedFxState::shapeIndex (state.param (paramShape)) != 0
        || offsetVoices == voiceCount (state.mode(), state.param (paramVoices));
}

void ChorusEnsemble::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    state.advanceLfoA (state.param (paramRate), samples);
}

void ChorusEnsemble::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto voices = voiceCount (mode, state.param (paramVoices));
    const auto shape = ExtendedFxState::shapeIndex (state.param (paramShape));
    const auto depthMs = (double) state.param (paramDepth);
    const auto delayMs = (double) state.param (paramDelay);
    const auto samplesPerMs = state.samplesPerMs();
    const bool dimension = mode > triChorus;

    // Dimension I..IV sweep 25, 50, 75 and 100 % of DEPTH.
    const auto sweepMs = dimension ? depthMs * (double) (mode - 1) * 0.25 : depthMs;
    const auto voiceSpacing = 1.0 / (double) voices;

    // The right channel's voices run a quarter of a voice spacing behind the
    // left's. An offset of a whole spacing would give both channels the same
    // set of delays (a mono input would stay mono), and so would half a spacing
    // with a sine LFO and an odd voice count.
    const auto rightOffset = 0.25 * voiceSpacing;

    // Sine: sin (a + b) from the sin and cos of the LFO phase and of each voice's
    // offset; the right channel's phase is turned on by its own offset.
    const bool sine = shape == 0;
    double baseSin[2] {}, baseCos[2] {};
    if (sine)
    {
        if (offsetVoices != voices)
        {
            offsetVoices = voices;
            for (int32_t v = 0; v < voices; ++v)
            {
                offsetSin[(size_t) v] = std::sin (twoPi * (double) v * voiceSpacing);
                offsetCos[(size_t) v] = std::cos (twoPi * (double) v * voiceSpacing);
            }
            rightSin = std::sin (twoPi * rightOffset);
            rightCos = std::cos (twoPi * rightOffset);
        }

        const auto angle = twoPi * state.lfoPhaseA;
        baseSin[0] = std::sin (angle);
        baseCos[0] = std::cos (angle);
        baseSin[1] = baseSin[0] * rightCos + baseCos[0] * rightSin;
        baseCos[1] = baseCos[0] * rightCos - baseSin[0] * rightSin;
    }

    float wet[2] {};
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        const auto c = (size_t) channel;
        const auto channelPhase = state.lfoPhaseA + rightOffset * (double) channel;
        float sum = 0.0f;
        for (int32_t v = 0; v < voices; ++v)
        {
            const auto l = sine ? baseSin[c] * offsetCos[(size_t) v] + baseCos[c] * offsetSin[(size_t) v]
                                : (double) ExtendedFxState::lfoShape ((double) v * voiceSpacing + channelPhase, shape);
            const auto ms = std::max (shortestDelayMs, l * sweepMs + delayMs);
            const auto source = dimension && (v % 2) == 1 ? 1 - channel : channel;
            sum += state.readHistory (source, ms * samplesPerMs);
        }
        wet[channel] = sum / (float) voices;
    }

    const auto feedback = state.param (paramFeedback) * 0.01f;
    state.addToCurrentHistory (0, wet[0] * feedback);
    state.addToCurrentHistory (1, wet[1] * feedback);

    // WIDTH as a fraction first, so 100 % is exactly 1 and a one-sided wet stays one-sided.
    const auto width = state.param (paramWidth) * 0.01f;
    const auto mid = 0.5f * (wet[0] + wet[1]);
    const auto side = 0.5f * (wet[0] - wet[1]) * width;
    left = mid + side;
    right = mid - side;

    ExtendedFxState::advancePhase (state.lfoPhaseA, (double) state.param (paramRate) / state.sampleRate);
}
} // namespace orvel::fx
