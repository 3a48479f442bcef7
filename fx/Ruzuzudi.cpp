#include "fx/Ruzuzudi.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float rampSeconds = 0.030f;

float onePole (float& state, float input, float coefficient) noexcept
{
    state = followTowards (state, input, coefficient);
    return state;
}
} // namespace

Ruzuzudi::Ruzuzudi() noexcept
{
    prepare (44100.0);
}

void Ruzuzudi::prepare (double newSampleRate) noexcept
{
    sampleRate = guardedSampleRate (newSampleRate, 8000.0);
    lowCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 180.0 / sampleRate));
    modulationCoefficient = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));
    dcCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 10.0 / sampleRate));
    attackCoefficient = (float) (1.0 - std::exp (-1.0 / (0.004 * sampleRate)));
    releaseCoefficient = (float) (1.0 - std::exp (-1.0 / (0.12 * sampleRate)));

    for (auto* ramp : { &heatRamp, &bodyRamp, &pressureRamp, &toneRamp, &keepLowRamp, &modeRamp })
        ramp->prepare (sampleRate, rampSeconds);

    configure (settings);
    reset();
}

void Ruzuzudi::configure (const RuzuzudiSettings& newSettings) noexcept
{
    settings = newSettings;
    settings.heat = clampOrDefault (settings.heat, 0.0f, 1.0f, 0.6f);
    settings.body = clampOrDefault (settings.body, 0.0f, 1.0f, 0.5f);
    settings.pressure = clampOrDefault (settings.pressure, 0.0f, 1.0f, 0.35f);
    settings.toneHz = clampOrDefault (settings.toneHz, 400.0f, 18000.0f, 7500.0f);

    heatRamp.setTarget (settings.heat);
    bodyRamp.setTarget (settings.body);
    pressureRamp.setTarget (settings.pressure);
    toneRamp.setTarget (std::log2 (settings.toneHz));
    keepLowRamp.setTarget (settings.keepLow ? 1.0f : 0.0f);
    modeRamp.setTarget (settings.mode ? 1.0f : 0.0f);
}

void Ruzuzudi::reset() noexcept
{
    clearState();
    slotIdle = false;
    zeroIdle = false;
    modulationTarget = {};
    modulationSmoothed = {};

    heatRamp.setCurrentAndTarget (settings.heat);
    bodyRamp.setCurrentAndTarget (settings.body);
    pressureRamp.setCurrentAndTarget (settings.pressure);
    toneRamp.setCurrentAndTarget (std::log2 (settings.toneHz));
    keepLowRamp.setCurrentAndTarget (settings.keepLow ? 1.0f : 0.0f);
    modeRamp.setCurrentAndTarget (settings.mode ? 1.0f : 0.0f);
}

Ruzuzudi::Controls Ruzuzudi::clampedModulation (float heat, float body, float pressure, float tone) noexcept
{
    Controls c;
    c.heat = std::clamp (finiteOrZero (heat), -1.0f, 1.0f);
    c.body = std::clamp (finiteOrZero (body), -1.0f, 1.0f);
    c.pressure = std::clamp (finiteOrZero (pressure), -1.0f, 1.0f);
    c.tone = std::clamp (finiteOrZero (tone), -4.0f, 4.0f);
    return c;
}

void Ruzuzudi::setModulation (float heat, float body, float pressure, float tone) noexcept
{
    modulationTarget = clampedModulation (heat, body, pressure, tone);
}

// The tone coefficient is left as it is: the countdown of 0 recomputes it on
// the next processed sample.
void Ruzuzudi::clearState() noexcept
{
    channels = {};
    envelope = 0.0f;
    gainReduction = 0.0f;
    countdown = 0;
    quiet = false;
}

void Ruzuzudi::idle() noexcept
{
    if (slotIdle)
        return;

    clearState();
    slotIdle = true;
}

float Ruzuzudi::processChannel (Channel& channel, float x, const Step& step) noexcept
{
    const auto low = onePole (channel.low, x, lowCoefficient);

    // Without keep low, Body lifts the low band by up to 2 times its level; with
    // it, the low band is taken out here and added back clean at the end.
    const auto keepLow = step.keepLow;
    const auto a = ((1.0f - keepLow) * low * 2.0f * step.body + (x - low * keepLow)) * step.driveGain;

    const auto m = drive * (double) a;
    const auto mode = (double) step.mode;

    // Velvet: soft curve biased by 0.16; Furnace: hard clip biased by 0.28. Each
    // is scaled back by a power of the drive so the level stays near unity.
    const auto soft = mode < 1.0 ? shaper::antialiased (m, channel.previousDrive, 0.16, 0) * softScale : 0.0;
    const auto hard = mode > 0.0 ? shaper::antialiased (m, channel.previousDrive, 0.28, 1) * hardScale : 0.0;
    channel.previousDrive = std::clamp (m, -4096.0, 4096.0);

    const auto u = (float) (soft * (1.0 - mode) + hard * mode);

    // The bias leaves an offset that follows the level; a 10 Hz follower takes it off.
    const auto dc = onePole (channel.dc, u, dcCoefficient);
    const auto heated = a + ((u - dc) - a) * step.heat;

    const auto b1 = onePole (channel.tone1, heated, toneCoefficient);
    const auto b2 = onePole (channel.tone2, b1, toneCoefficient);

    return flush (heated + (b2 - heated) * step.toneBlend + low * keepLow);
}

float Ruzuzudi::toneCoefficientFor (double tone) const noexcept
{
    return (float) (1.0 - std::exp (-2.0 * pi * std::min (tone, 0.42 * sampleRate) / sampleRate));
}

void Ruzuzudi::process (float& left, float& right) noexcept
{
    slotIdle = false;

    auto& mod = modulationSmoothed;
    const auto& target = modulationTarget;
    mod.heat = followTowards (mod.heat, target.heat, modulationCoefficient);
    mod.body = followTowards (mod.body, target.body, modulationCoefficient);
    mod.pressure = followTowards (mod.pressure, target.pressure, modulationCoefficient);
    mod.tone = followTowards (mod.tone, target.tone, modulationCoefficient);

    Step step;
    step.heat = std::clamp (heatRamp.advance() + mod.heat, 0.0f, 1.0f);
    step.body = std::clamp (bodyRamp.advance() + mod.body, 0.0f, 1.0f);
    const auto pressure = std::clamp (pressureRamp.advance() + mod.pressure, 0.0f, 1.0f);
    const auto log2Tone = toneRamp.advance() + mod.tone;
    step.keepLow = keepLowRamp.advance();
    step.mode = modeRamp.advance();
    if (log2Tone != lastLog2Tone)
    {
        lastLog2Tone = log2Tone;
        toneFromRamp = std::clamp (std::exp2 ((double) log2Tone), 400.0, 18000.0);
    }
    const auto tone = toneFromRamp;

    // Nothing to do: the signal passes, and the effect starts clean when an
    // amount comes back.
    if (step.heat == 0.0f && step.body == 0.0f && pressure == 0.0f && tone >= 17999.0)
    {
        if (! zeroIdle)
        {
            clearState();
            zeroIdle = true;
        }

        left = flush (left);
        right = flush (right);
        return;
    }

    zeroIdle = false;

    if (countdown-- <= 0)
    {
        toneCoefficient = toneCoefficientFor (tone);
        countdown = 15;
    }

    // The low-pass fades out between 16 and 18 kHz, so the top of Tone is open.
    step.toneBlend = (float) std::clamp ((18000.0 - tone) / 2000.0, 0.0, 1.0);

    const auto inLeft = std::clamp (flush (left), -8.0f, 8.0f);
    const auto inRight = std::clamp (flush (right), -8.0f, 8.0f);
    const bool silent = inLeft == 0.0f && inRight == 0.0f;

    // Silence into states at rest: the compressor stays at rest and every
    // curve maps 0 to 0, so the output is silence and no state changes. What
    // depends on the pressure and the heat is worked out when sound returns.
    if (silent && quiet)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    if (pressure != lastPressure)
    {
        lastPressure = pressure;
        threshold = (float) std::pow (10.0, (-12.0 - 18.0 * (double) pressure) / 20.0);
        const auto ratio = 1.0 + 11.0 * (double) pressure;
        slopeExponent = (float) (1.0 / ratio - 1.0);
        pressureGain = (float) std::exp2 ((double) pressure);
    }

    // Compressor: Body makes it hear more of the signal; above the threshold
    // the gain follows (envelope / threshold)^(1 / ratio - 1).
    const auto detected = (2.0f * step.body + 1.0f) * std::max (std::abs (inLeft), std::abs (inRight));
    const auto coefficient = detected > envelope ? attackCoefficient : releaseCoefficient;
    envelope = followTowards (envelope, detected, coefficient);

    auto gain = 1.0f;
    gainReduction = 0.0f;

    if (envelope > threshold)
    {
        const auto reductionDb = std::min (180.0, -20.0 * (double) slopeExponent * std::log10 ((double) envelope / (double) threshold));

        if (reductionDb > 0.0)
        {
            gainReduction = (float) reductionDb;
            gain = (float) std::pow (10.0, -reductionDb / 20.0);
        }
    }

    step.driveGain = pressureGain * gain;

    if (step.heat != lastHeat)
    {
        lastHeat = step.heat;
        drive = 1.0 + 63.0 * (double) step.heat * (double) step.heat;
        softScale = std::pow (drive, -0.28);
        hardScale = std::pow (drive, -0.22);
    }

    left = processChannel (channels[0], inLeft, step);
    right = processChannel (channels[1], inRight, step);

    const auto atRest = [] (const Channel& c) noexcept
    {
        return c.low == 0.0f && c.tone1 == 0.0f && c.tone2 == 0.0f && c.dc == 0.0f && c.previousDrive == 0.0;
    };
    quiet = silent && envelope == 0.0f && atRest (channels[0]) && atRest (channels[1]);
}

// What process works out from ramps that have ended and followers that have
// settled: the same sums, so the same bits.
Ruzuzudi::Effective Ruzuzudi::settledControls() const noexcept
{
    const auto& mod = modulationSmoothed;
    Effective e;
    e.heat = std::clamp (heatRamp.getCurrent() + mod.heat, 0.0f, 1.0f);
    e.body = std::clamp (bodyRamp.getCurrent() + mod.body, 0.0f, 1.0f);
    e.pressure = std::clamp (pressureRamp.getCurrent() + mod.pressure, 0.0f, 1.0f);
    e.log2Tone = toneRamp.getCurrent() + mod.tone;
    return e;
}

// Silence rests in two places of process: the "nothing to do" branch once it
// has cleared the state, and the quiet branch, where only the tone
// coefficient schedule moves. Both need the modulation followers and the ramps
// to stand still, and the tone worked out from the last one already.
bool Ruzuzudi::restsOnSilence (float heat, float body, float pressure, float tone) const noexcept
{
    const auto target = clampedModulation (heat, body, pressure, tone);
    const auto& mod = modulationSmoothed;
    if (! followerSettled (mod.heat, target.heat, modulationCoefficient) || ! followerSettled (mod.body, target.body, modulationCoefficient)
        || ! followerSettled (mod.pressure, target.pressure, modulationCoefficient)
        || ! followerSettled (mod.tone, target.tone, modulationCoefficient))
        return false;

    for (const auto* ramp : { &heatRamp, &bodyRamp, &pressureRamp, &toneRamp, &keepLowRamp, &modeRamp })
        if (ramp->isRamping())
            return false;

    const auto e = settledControls();
    if (e.log2Tone != lastLog2Tone)
        return false;

    if (e.nothingToDo (toneFromRamp))
        return zeroIdle;

    return quiet && ! zeroIdle;
}

// Each coefficient that falls due comes from the same tone, so only whether
// one fell due and where the countdown stands matter.
void Ruzuzudi::advanceSilence (float heat, float body, float pressure, float tone, int samples) noexcept
{
    if (samples <= 0)
        return;

    setModulation (heat, body, pressure, tone);
    slotIdle = false;

    const auto e = settledControls();
    if (e.nothingToDo (toneFromRamp))
        return;

    if (skipCountdown (countdown, samples, 15))
        toneCoefficient = toneCoefficientFor (toneFromRamp);
}
} // namespace orvel::fx
