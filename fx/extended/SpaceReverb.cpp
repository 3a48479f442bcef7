#include "fx/extended/SpaceReverb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float hadamardScale = 0.35355338f; // 1 / sqrt 8: the mixing matrix stays lossless
constexpr float inputGain = 0.22f;
constexpr float earlyGain = 0.22f;

float guard (float value) noexcept
{
    return ExtendedFxState::guard (value);
}

// First-order all-pass (z^-1 - g) / (1 - g z^-1) with one state.
float allpass (float x, float g, float& state) noexcept
{
    const auto v = state - g * x;
    state = guard (x + g * v);
    return v;
}

// The unnormalised 8-point Walsh-Hadamard transform in place.
void hadamard (std::array<float, 8>& x) noexcept
{
    for (size_t span = 1; span < 8; span *= 2)
    {
        for (size_t start = 0; start < 8; start += 2 * span)
        {
            for (size_t i = start; i < start + span; ++i)
            {
                const auto a = x[i];
                const auto b = x[i + span];
                x[i] = a + b;
                x[i + span] = a - b;
            }
        }
    }
}
} // namespace

double SpaceReverb::modeScale (int32_t mode) noexcept
{
    switch (mode)
    {
        case room:   return 0.55;
        case plate:  return 0.85;
        case spring: return 0.43;
        case cave:   return 2.5;
        case cosmic: return 3.3;
        default:     return 1.4;
    }
}

void SpaceReverb::prepare (const ExtendedFxState& state)
{
    for (size_t j = 0; j < (size_t) lineCount; ++j)
    {
        lineSin[j] = std::sin ((double) j);
        lineCos[j] = std::cos ((double) j);
    }

    frozenCoefficient = state.onePoleCoefficient ((float) (0.45 * state.sampleRate));

    // The rate may have changed: every cached coefficient is worked out again.
    lowCutKey = std::numeric_limits<float>::quiet_NaN();
    dampingKey = std::numeric_limits<float>::quiet_NaN();
    gainDecayKey = -1.0;
    gainLengthKeys.fill (-1);
}

void SpaceReverb::reset() noexcept
{
    for (auto& channel : allpassStates)
        channel.fill (0.0f);

    springLineStates.fill (0.0f);
    lowCutStates.fill (0.0f);
}

float SpaceReverb::lowCutCoefficientFor (const ExtendedFxState& state, float cutoffHz) noexcept
{
    if (cutoffHz != lowCutKey)
    {
        lowCutKey = cutoffHz;
        lowCutCoefficient = state.onePoleCoefficient (cutoffHz);
    }
    return lowCutCoefficient;
}

float SpaceReverb::dampingCoefficientFor (const ExtendedFxState& state, float cutoffHz) noexcept
{
    if (cutoffHz != dampingKey)
    {
        dampingKey = cutoffHz;
        dampingCoefficient = state.onePoleCoefficient (cutoffHz);
    }
    return dampingCoefficient;
}

// 0.001^(length / (rate x T)): the line loses 60 dB in T seconds of circulation.
float SpaceReverb::lineGain (int32_t line, int32_t length, double decaySeconds, double sampleRate) noexcept
{
    if (decaySeconds != gainDecayKey)
    {
        gainDecayKey = decaySeconds;
        gainLengthKeys.fill (-1);
    }

    const auto j = (size_t) line;
    if (gainLengthKeys[j] != length)
    {
        gainLengthKeys[j] = length;
        gains[j] = (float) std::pow (0.001, (double) length / (sampleRate * decaySeconds));
    }
    return gains[j];
}

bool SpaceReverb::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    // (Frozen, the network circulates what it holds: zeros once they read zeros.)
    for (const auto& line : state.tankLines)
        if (! line.readsZeros() || line.damping != 0.0f)
            return false;

    const auto zero = [] (float x) noexcept { return x == 0.0f; };
    if (! std::all_of (lowCutStates.begin(), lowCutStates.end(), zero))
        return false;

    // Only the stages the mode runs: the others keep what an earlier mode left.
    const auto mode = state.mode();
    const auto stages = (size_t) (mode == spring ? 12 : mode == plate ? (state.highQuality() ? 16 : 8) : 4);
    for (const auto& channel : allpassStates)
        if (! std::all_of (channel.begin(), channel.begin() + (std::ptrdiff_t) stages, zero))
            return false;

    return ! (mode == spring && state.highQuality())
        || std::all_of (springLineStates.begin(), springLineStates.end(), zero);
}

void SpaceReverb::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    for (auto& line : state.tankLines)
        line.advanceSilence (samples);
    ExtendedFxState::advancePhase (state.lfoPhaseA, 0.17 / state.sampleRate, samples);
}

void SpaceReverb::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto rate = state.sampleRate;
    const auto ms = state.samplesPerMs();
    const bool frozen = state.param (6) >= 0.5f;
    const auto size = state.param (1);
    const auto diffusion = state.param (3);
    const auto preDelay = (double) state.param (5) * ms;

    // Pre-delay, or in "Reverse" a read point that runs backwards through each
    // W-sample segment under a half-sine window.
    std::array<float, 2> input {};
    if (mode == reverse)
    {
        const auto window = std::max<int64_t> (32, (int64_t) ((2.0 * (double) size + 180.0) * ms));
        const auto q = (int64_t) (state.sampleCounter % (uint64_t) window);
        const auto delay = 2.0 * (double) q + preDelay + 1.0;
        const auto shape = (float) std::sin ((double) q * pi / (double) window);
        input[0] = state.readHistory (0, delay) * shape;
        input[1] = state.readHistory (1, delay) * shape;
    }
    else
    {
        input[0] = state.readHistory (0, preDelay);
        input[1] = state.readHistory (1, preDelay);
    }

    // Low cut, then the all-pass diffusion chain of the mode.
    const auto lowCut = lowCutCoefficientFor (state, state.param (7));
    const auto g = 0.15f + 0.0065f * diffusion;
    const auto stages = mode == plate ? (state.highQuality() ? 16 : 8) : 4;
    std::array<float, 2> diffused {};

    for (size_t c = 0; c < 2; ++c)
    {
        auto x = input[c] - ExtendedFxState::onePoleStep (input[c], lowCut, lowCutStates[c]);
        auto& states = allpassStates[c];

        if (mode == spring)
        {
            for (size_t k = 0; k < 12; ++k)
                x = allpass (x, 0.15f + (0.5f + 0.03f * (float) k) * 0.0065f * diffusion, states[k]);
        }
        else
        {
            for (size_t k = 0; k < (size_t) stages; ++k)
                x = allpass (x, g, states[k]);
        }

        diffused[c] = x;
    }

    // Tank read. "Hall" and "Cosmic" swing every line by up to 3 samples at
    // 0.17 Hz, each line at its own phase (j radians apart).
    auto& lines = state.tankLines;
    const auto capacity = lines[0].length();
    const auto e = 0.35 + 0.013 * (double) size;
    const auto scale = rate * e * modeScale (mode);
    const bool modulated = mode == hall || mode == cosmic;
    double sinA = 0.0, cosA = 0.0;
    if (modulated)
    {
        const auto angle = 2.0 * pi * state.lfoPhaseA;
        sinA = std::sin (angle);
        cosA = std::cos (angle);
    }

    const auto damping = frozen ? frozenCoefficient : dampingCoefficientFor (state, state.param (2));
    std::array<int32_t, lineCount> lengths {};
    std::array<float, lineCount> taps {};

    for (size_t j = 0; j < (size_t) lineCount; ++j)
    {
        const auto swing = modulated ? 3.0 * (sinA * lineCos[j] + cosA * lineSin[j]) : 0.0;
        lengths[j] = std::clamp ((int32_t) (lineSeconds[j] * scale + swing), 1, std::max (1, capacity - 1));

        auto w = lines[j].tap (lengths[j]);

        if (mode == spring && state.highQuality())
            w = allpass (w, 0.3f + 0.06f * (float) j, springLineStates[j]);

        if (mode == distorted)
            w = 0.5f * std::tanh (2.0f * w);

        // Frozen, the damping state keeps following the line (nearly open) so
        // that a release starts from where the signal is, and the tap passes undamped.
        const auto damped = ExtendedFxState::onePoleStep (w, damping, lines[j].damping);
        taps[j] = frozen ? w : damped;
    }

    // Mixing: a scaled Hadamard matrix, or in "Dual" two separate four-line
    // networks (even and odd) with the Householder-like 0.5 x (J - 2I).
    std::array<float, lineCount> feedback {};
    if (mode == dual)
    {
        for (size_t j = 0; j < (size_t) lineCount; ++j)
            feedback[j] = 0.5f * (taps[(j + 2) % 8] + taps[(j + 4) % 8] + taps[(j + 6) % 8] - taps[j]);
    }
    else
    {
        feedback = taps;
        hadamard (feedback);
        for (auto& h : feedback)
            h *= hadamardScale;
    }

    // Tank write: RT60-based gain per line, new input on even (left) and odd
    // (right) lines; frozen, the network circulates without input or decay.
    const auto decay = (double) state.param (0) * (mode == cosmic ? 1.8 : 1.0);
    for (size_t j = 0; j < (size_t) lineCount; ++j)
    {
        const auto gain = frozen ? 1.0f : lineGain ((int32_t) j, lengths[j], decay, rate);
        const auto v = frozen ? 0.0f : inputGain * diffused[j % 2];
        lines[j].write (guard (feedback[j] * gain + v));
    }

    auto sumLeft = 0.25f * (taps[0] + taps[2] + taps[4] + taps[6]);
    auto sumRight = 0.25f * (taps[1] + taps[3] + taps[5] + taps[7]);

    // Early reflections straight from the history.
    if (mode == room || mode == cave)
    {
        const auto spacing = (mode == room ? 6.0 : 61.0) * ms * e;
        for (int32_t l = 1; l <= 4; ++l)
        {
            const auto d = (double) l * spacing;
            const auto weight = earlyGain / (float) l;
            sumLeft += weight * state.readHistory (0, d + preDelay);
            sumRight += weight * state.readHistory (1, 1.13 * d + preDelay);
        }
    }
    else if (mode == spring)
    {
        sumLeft += earlyGain * state.readHistory (0, 19.0 * ms * e + preDelay);
        sumRight += earlyGain * state.readHistory (1, 23.0 * ms * e + preDelay);
    }

    // "Gated" opens from a level of 0.006 and closes below 0.002; "Ducked" dips
    // the reverb under the playing signal.
    if (mode == gated)
    {
        const auto open = std::clamp ((state.levelFollower - 0.002f) * 250.0f, 0.0f, 1.0f);
        sumLeft *= open;
        sumRight *= open;
    }
    else if (mode == ducked)
    {
        const auto duck = 1.0f / (1.0f + 0.16f * state.levelFollower * state.param (8));
        sumLeft *= duck;
        sumRight *= duck;
    }

    const auto mid = 0.5f * (sumLeft + sumRight);
    const auto width = state.param (4) / 100.0f;
    const auto side = 0.5f * (sumLeft - sumRight) * width;
    left = mid + side;
    right = mid - side;

    ExtendedFxState::advancePhase (state.lfoPhaseA, 0.17 / rate);
}
} // namespace orvel::fx
