/*
 * Degrades the signal either by holding and rounding samples or by reading the shared history at a
 * wobbling delay through a soft saturator, then adds hiss and clicks and smooths the sum with a
 * one-pole low-pass. Random draws, wobble phases, the click level and the held samples live in
 * ExtendedFxState; the class keeps the filter memory and its cached coefficient. process and
 * advanceSilence must use up the same number of random draws and move the phases alike, so that
 * skipping silence leaves the later sound unchanged.
 */
#include "fx/extended/LoFi.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double wowHz = 0.45;
constexpr double flutterHz = 7.1;
constexpr double dropoutHz = 0.37;
} // namespace

void LoFi::prepare (const ExtendedFxState&)
{
    reset();
}

void LoFi::reset() noexcept
{
    tone.fill (0.0f);
    toneHz = -1.0f; // recomputed on the next sample
}

float LoFi::quantise (float x, float bits) noexcept
{
    // 8 bits give q = 128 steps per unit: 0.3 becomes round(38.4) / 128 = 0.296875. Input is
    // clamped first, so the result stays within -1..1.
    const auto q = std::ldexp (1.0f, (int) std::lround (bits) - 1);
    return (float) std::round (q * std::clamp (x, -1.0f, 1.0f)) / q;
}

bool LoFi::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    const auto mode = state.mode();
    if (state.param (3) != 0.0f || state.crackle != 0.0f || (mode == vinyl && state.param (4) > 0.0f))
        return false;
    // A changed corner also counts as not resting, because only process recomputes the coefficient
    // and advanceSilence never does.
    if (tone[0] != 0.0f || tone[1] != 0.0f || toneHz != state.param (5))
        return false;
    const auto& held = state.detector.heldSample;
    return ! (mode == bitcrusher || mode == sampleReducer) || (held[0] == 0.0f && held[1] == 0.0f);
}

void LoFi::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    if (samples <= 0)
        return;
    const auto mode = state.mode();

    // The draws process makes on every sample: the click test in "Vinyl",
    // then each channel's hiss (times 0 here).
    state.skipRandomBits ((uint64_t) samples * (mode == vinyl ? 3u : 2u));
    state.crackle = 0.0f;

    if (mode == bitcrusher || mode == sampleReducer)
    {
        // Renewed from silence when the clock passed a multiple of the period
        // (the frame has already moved the clock past the skipped samples).
        const auto period = (uint64_t) std::max (1, (int32_t) (state.sampleRate / (double) state.param (1)));
        const auto first = state.sampleCounter - (uint64_t) samples;
        // With a period of 6 and a first skipped count of 100, 100 % 6 = 4 gives 2: the renewal
        // falls on count 102, inside the skip if more than two samples are skipped. The outer
        // modulo turns a full period into 0 when the first count is itself a multiple.
        const auto toRenewal = (period - first % period) % period;
        if (toRenewal < (uint64_t) samples)
            state.detector.heldSample = { 0.0f, 0.0f };
    }

    ExtendedFxState::advancePhase (state.lfoPhaseA, wowHz / state.sampleRate, samples);
    ExtendedFxState::advancePhase (state.lfoPhaseB, flutterHz / state.sampleRate, samples);
}

void LoFi::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto rate = state.sampleRate;
    const auto counter = state.sampleCounter;

    if (state.param (5) != toneHz)
    {
        toneHz = state.param (5);
        toneCoefficient = state.onePoleCoefficient (toneHz);
    }

    // Vinyl clicks: rare random onsets of a decaying value. A CRACKLE of 0
    // adds none (the threshold alone would still let about five a second through).
    if (mode == vinyl)
    {
        const auto crackleAmount = state.param (4);
        const auto r = state.nextRandom();
        // At param 4 = 100 the threshold falls to 0.9993, about 17 clicks a second at 48 kHz. The
        // second draw sets level and sign, and replaces whatever was left of the previous click.
        if (crackleAmount > 0.0f && r > 0.9998f - 5.0e-6f * crackleAmount)
            state.crackle = 0.2f * state.nextRandom();
    }
    // Halves about every 34 samples. It decays in every mode, so a click left over from "Vinyl"
    // dies away after a mode change.
    state.crackle = flush (state.crackle * 0.98f);

    const auto noise = 3.0e-4f * state.param (3);
    const auto crackleTerm = mode == vinyl ? state.crackle : 0.0f;

    bool renew = false;
    if (mode == bitcrusher || mode == sampleReducer)
    {
        // The quotient is cut to whole samples: 44100 / 8000 = 5.5 holds for 5, an actual rate of
        // 8820 Hz. The maximum with 1 keeps the modulo below valid.
        const auto period = (uint64_t) std::max (1, (int32_t) (rate / (double) state.param (1)));
        renew = counter % period == 0;
    }

    float wowA = 0.0f, flutter = 0.0f;
    float saturation = 1.2f, dropoutGain = 1.0f;
    if (mode == cassette || mode == vinyl || mode == vhs)
    {
        flutter = (float) (0.2 * std::sin (twoPi * state.lfoPhaseB));
        wowA = 0.025f * state.param (2);

        if (mode == vhs)
        {
            saturation = 1.6f;
            const auto t = (double) counter / rate;
            // At param 6 = 100 the threshold is 0.89, exceeded for about 0.4 s of each 2.7 s
            // cycle. The timing comes from the sample counter alone, so advanceSilence has no
            // dropout state to move.
            if (std::sin (twoPi * dropoutHz * t) > 0.99 - 0.001 * (double) state.param (6))
                dropoutGain = 0.15f;
        }
    }

    float* const channels[] { &left, &right };

    for (int32_t i = 0; i < 2; ++i)
    {
        const auto x = *channels[i];
        float f;

        if (mode == bitcrusher || mode == sampleReducer)
        {
            auto& held = state.detector.heldSample[(size_t) i];
            if (renew)
                held = mode == bitcrusher ? quantise (x, state.param (0)) : x;
            f = held;
        }
        else
        {
            const auto wobble = (float) std::sin (twoPi * state.lfoPhaseA + 0.08 * i) + flutter;
            // At param 2 = 100, wowA is 2.5 and the wobble peaks at 1.2, so the delay swings
            // between 1 and 7 ms and stays behind the write point.
            const auto delayMs = 4.0 + (double) (wowA * wobble);
            f = 0.85f * std::tanh (saturation * state.readHistory (i, delayMs * state.samplesPerMs())) * dropoutGain;
        }

        // Drawn even when the noise level is 0, since advanceSilence counts one draw per channel
        // for every sample.
        const auto hiss = noise * state.nextRandom();
        *channels[i] = ExtendedFxState::onePoleStep (hiss + crackleTerm + f, toneCoefficient, tone[(size_t) i]);
    }

    ExtendedFxState::advancePhase (state.lfoPhaseA, wowHz / rate);
    ExtendedFxState::advancePhase (state.lfoPhaseB, flutterHz / rate);
}
} // namespace orvel::fx
