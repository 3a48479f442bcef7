#include "fx/extended/CharacterDelay.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
} // namespace

void CharacterDelay::prepare (const ExtendedFxState&)
{
    reset();
}

void CharacterDelay::reset() noexcept
{
    toneState.fill (0.0f);
    bandState.fill (0.0f);
    toneCutoff = -1.0f;
    bandCutoff = -1.0f;
    coefficientRate = 0.0;
}

// The tap of one channel before tone and character shaping; `wobble` is the
// channel's modulation m (0 in the modes without one).
float CharacterDelay::tap (const ExtendedFxState& state, int32_t channel, double t, double wobble) const noexcept
{
    const auto mode = state.mode();

    if (mode == reverse)
    {
        // Two readers run backwards through one window each, half a window
        // apart, so one is always at its loudest while the other jumps. A
        // reader reaches back two windows, so the window is held to half the
        // history: longer, it would read past the oldest sample and play forwards.
        const auto longest = std::max<int64_t> (16, ((int64_t) state.history[0].size() - 1) / 2);
        const auto w = (uint64_t) std::clamp<int64_t> ((int64_t) t, 16, longest);
        const auto q = state.sampleCounter % w;
        const auto q2 = (q + w / 2) % w;
        const auto s1 = std::sin (pi * (double) q / (double) w);
        const auto s2 = std::sin (pi * (double) q2 / (double) w);
        return state.readHistory (channel, (double) (2 * q2 + 1)) * (float) (s2 * s2)
             + state.readHistory (channel, (double) (2 * q + 1)) * (float) (s1 * s1);
    }

    if (mode == multiTap)
    {
        const auto n = (int32_t) std::clamp (std::round (state.param (6)), 2.0f, 8.0f);
        float sum = 0.0f;
        for (int32_t i = 1; i <= n; ++i)
            sum += state.readHistory (channel, (double) i * t / (double) n);
        return sum * 0.9f / (float) n;
    }

    const auto depth = mode == modulated ? 12.0 : 2.0;
    const auto character = (double) state.param (3) * 0.01;
    return state.readHistory (channel, std::max (1.0, t + depth * character * wobble * state.samplesPerMs()));
}

bool CharacterDelay::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    // With the history reading zeros every tap is 0: silence gives silence
    // once the filters hold 0 and their coefficients are current.
    const auto mode = state.mode();
    const auto tone = state.param (2);
    const bool banded = mode == band || mode == filterPong;
    return toneState[0] == 0.0f && toneState[1] == 0.0f && bandState[0] == 0.0f && bandState[1] == 0.0f
        && coefficientRate == state.sampleRate && toneCutoff == (mode == bbd ? tone * 0.55f : tone)
        && (! banded || bandCutoff == std::min (1200.0f, 0.4f * tone));
}

void CharacterDelay::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    const auto rate = state.sampleRate;
    ExtendedFxState::advancePhase (state.lfoPhaseA, (state.mode() == modulated ? 0.6 : 0.35) / rate, samples);
    ExtendedFxState::advancePhase (state.lfoPhaseB, 6.3 / rate, samples);
}

void CharacterDelay::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto ms = state.samplesPerMs();
    const auto time = (double) state.param (0);
    const auto feedback = state.param (1) * 0.01f;
    const auto tone = state.param (2);
    const auto character = state.param (3) * 0.01f;
    const auto spread = (double) state.param (4);

    if (coefficientRate != state.sampleRate)
    {
        coefficientRate = state.sampleRate;
        toneCutoff = -1.0f;
        bandCutoff = -1.0f;
    }

    const auto toneHz = mode == bbd ? tone * 0.55f : tone;
    if (toneHz != toneCutoff)
    {
        toneCutoff = toneHz;
        toneCoefficient = state.onePoleCoefficient (toneHz);
    }

    const bool banded = mode == band || mode == filterPong;
    if (banded)
    {
        const auto bandHz = std::min (1200.0f, 0.4f * tone);
        if (bandHz != bandCutoff)
        {
            bandCutoff = bandHz;
            bandCoefficient = state.onePoleCoefficient (bandHz);
        }
    }

    const bool saturated = mode == tape || mode == bbd;
    const auto drive = 2.0f * character + 1.0f;

    // Wow and flutter for "Tape"; one wobble in quadrature between the sides
    // for "BBD" and "Modulated".
    std::array<double, 2> wobble {};
    if (mode == tape)
    {
        wobble[0] = 0.7 * std::sin (twoPi * state.lfoPhaseA) + 0.3 * std::sin (twoPi * state.lfoPhaseB);
        wobble[1] = wobble[0];
    }
    else if (mode == bbd || mode == modulated)
    {
        wobble[0] = std::sin (twoPi * state.lfoPhaseA);
        wobble[1] = std::cos (twoPi * state.lfoPhaseA);
    }

    std::array<float, 2> v {};
    for (int32_t c = 0; c < 2; ++c)
    {
        const auto sign = c == 0 ? -1.0 : 1.0;
        const auto t = (1.0 + sign * spread * 0.005) * time * ms;

        auto x = tap (state, c, t, wobble[(size_t) c]);
        x = ExtendedFxState::onePoleStep (x, toneCoefficient, toneState[(size_t) c]);

        // Subtracting a low-pass of the low-passed tap leaves a band in the loop.
        if (banded)
            x -= ExtendedFxState::onePoleStep (x, bandCoefficient, bandState[(size_t) c]);

        // Unity gain for small signals, rounding off as the echo gets louder.
        if (saturated)
            x = std::tanh (x * drive) / drive;

        v[(size_t) c] = x;
    }

    const bool pong = mode == filterPong;
    state.addToCurrentHistory (0, feedback * (pong ? v[1] : v[0]));
    state.addToCurrentHistory (1, feedback * (pong ? v[0] : v[1]));

    if (mode == ducked)
    {
        const auto gain = 1.0f / (1.0f + 0.2f * state.levelFollower * state.param (5));
        v[0] *= gain;
        v[1] *= gain;
    }

    left = v[0];
    right = v[1];

    const auto rate = state.sampleRate;
    ExtendedFxState::advancePhase (state.lfoPhaseA, (mode == modulated ? 0.6 : 0.35) / rate);
    ExtendedFxState::advancePhase (state.lfoPhaseB, 6.3 / rate);
}
} // namespace orvel::fx
