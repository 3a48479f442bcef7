#include "fx/Vidozi.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr float rampSeconds = 0.030f;
} // namespace

Vidozi::Vidozi() noexcept
{
    prepare (44100.0);
}

void Vidozi::prepare (double newSampleRate) noexcept
{
    sampleRate = guardedSampleRate (newSampleRate, 8000.0);
    lowCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 180.0 / sampleRate));
    // A one-pole at 0.26 x the rate: the same smoothing at every rate.
    exciterCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 0.26));
    modulationCoefficient = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));
    fastCoefficient = (float) (1.0 - std::exp (-1.0 / (0.0008 * sampleRate)));
    slowCoefficient = (float) (1.0 - std::exp (-1.0 / (0.025 * sampleRate)));

    for (auto* ramp : { &metalRamp, &toneRamp, &attackRamp, &rawRamp, &keepLowRamp, &qualityRamp })
        ramp->prepare (sampleRate, rampSeconds);

    configure (settings);
    reset();
}

void Vidozi::configure (const VidoziSettings& newSettings) noexcept
{
    settings = newSettings;
    settings.metal = clampOrDefault (settings.metal, 0.0f, 1.0f, 0.65f);
    settings.toneHz = clampOrDefault (settings.toneHz, 80.0f, 5000.0f, 1100.0f);
    settings.attack = clampOrDefault (settings.attack, 0.0f, 1.0f, 0.5f);
    settings.raw = clampOrDefault (settings.raw, 0.0f, 1.0f, 0.5f);

    metalRamp.setTarget (settings.metal);
    toneRamp.setTarget (std::log2 (settings.toneHz));
    attackRamp.setTarget (settings.attack);
    rawRamp.setTarget (settings.raw);
    keepLowRamp.setTarget (settings.keepLow ? 1.0f : 0.0f);
    qualityRamp.setTarget (settings.highQuality ? 1.0f : 0.0f);
}

void Vidozi::reset() noexcept
{
    clearState();
    slotIdle = false;
    zeroIdle = false;
    modulationTarget = {};
    modulationSmoothed = {};

    metalRamp.setCurrentAndTarget (settings.metal);
    toneRamp.setCurrentAndTarget (std::log2 (settings.toneHz));
    attackRamp.setCurrentAndTarget (settings.attack);
    rawRamp.setCurrentAndTarget (settings.raw);
    keepLowRamp.setCurrentAndTarget (settings.keepLow ? 1.0f : 0.0f);
    qualityRamp.setCurrentAndTarget (settings.highQuality ? 1.0f : 0.0f);

    qualityWasOn = settings.highQuality;
    computeResonators (settings.toneHz);
    resonatorsPending = false;
}

Vidozi::Controls Vidozi::clampedModulation (float metal, float tone, float attack, float raw) noexcept
{
    Controls c;
    c.metal = std::clamp (finiteOrZero (metal), -1.0f, 1.0f);
    c.tone = std::clamp (finiteOrZero (tone), -4.0f, 4.0f);
    c.attack = std::clamp (finiteOrZero (attack), -1.0f, 1.0f);
    c.raw = std::clamp (finiteOrZero (raw), -1.0f, 1.0f);
    return c;
}

void Vidozi::setModulation (float metal, float tone, float attack, float raw) noexcept
{
    modulationTarget = clampedModulation (metal, tone, attack, raw);
}

void Vidozi::clearState() noexcept
{
    channels = {};
    fastLevel = 0.0f;
    slowLevel = 0.0f;
    ringPhaseA = 0.0;
    ringPhaseB = 0.0;
    countdown = 0;
    quiet = false;
}

bool Vidozi::channelsAtRest() const noexcept
{
    for (const auto& channel : channels)
    {
        if (channel.low != 0.0f || channel.exciter != 0.0f || channel.previousDrive != 0.0)
            return false;
        for (size_t i = 0; i < (size_t) maxModes; ++i)
            if (channel.real[i] != 0.0 || channel.imaginary[i] != 0.0)
                return false;
    }
    return true;
}

void Vidozi::idle() noexcept
{
    if (slotIdle)
        return;

    clearState();
    slotIdle = true;
}

// Mode i rings at Tone x ratio_i (held at 0.4 x the rate) with a decay that
// gives every mode about the same number of cycles. All eight are kept current
// whatever the quality, so modes 4-7 fade in on fresh coefficients.
void Vidozi::computeResonators (double tone) noexcept
{
    const auto highest = 0.4 * sampleRate;

    for (size_t i = 0; i < (size_t) maxModes; ++i)
    {
        const auto frequency = std::clamp (tone * modeRatios[i], 20.0, highest);
        const auto omega = twoPi * frequency / sampleRate;
        cosines[i] = std::cos (omega);
        sines[i] = std::sin (omega);
        decays[i] = std::exp (-pi * frequency / (18.0 * sampleRate));
    }
}

float Vidozi::processChannel (Channel& channel, float x, const Step& step) noexcept
{
    channel.low = followTowards (channel.low, x, lowCoefficient);
    const auto kept = channel.low * step.keepLow;

    const auto e = (double) ((x - kept) * step.driveGain);
    const auto u = drive * e;
    const auto s = shaper::antialiased (u, channel.previousDrive, 0.0, 0);
    channel.previousDrive = std::clamp (u, -4096.0, 4096.0);

    const auto raw = (double) step.raw;
    const auto a = e + (s * driveScale - e) * raw;

    channel.exciter = flush ((float) ((double) channel.exciter + (a - (double) channel.exciter) * (double) exciterCoefficient));
    const auto excitation = (double) std::clamp (channel.exciter, -8.0f, 8.0f);

    // Complex one-pole resonators: each turns its state by the mode's angle,
    // decays it and adds the excitation; the imaginary part is the mode's ring.
    const size_t modeCount = step.quality > 0.0f ? (size_t) maxModes : (size_t) ecoModes;
    double sum4 = 0.0, sum8 = 0.0;

    for (size_t i = 0; i < modeCount; ++i)
    {
        const auto p = channel.real[i];
        const auto q = channel.imaginary[i];
        const auto decay = decays[i];
        channel.real[i] = flushState ((p * cosines[i] - q * sines[i]) * decay + (1.0 - decay) * excitation);
        channel.imaginary[i] = flushState ((q * cosines[i] + p * sines[i]) * decay);

        if (i < (size_t) ecoModes)
            sum4 += channel.imaginary[i];

        sum8 += channel.imaginary[i];
    }

    const auto quality = (double) step.quality;
    const auto y = 0.25 * sum4 * (1.0 - quality) + 0.125 * sum8 * quality;

    const auto metallic = (double) channel.exciter * 1.15 * (double) step.ring + 2.2 * y;
    const auto metal = (double) step.metal;
    return flush ((float) (a + (metallic - a) * metal + (double) kept));
}

void Vidozi::process (float& left, float& right) noexcept
{
    slotIdle = false;

    auto& m = modulationSmoothed;
    const auto& target = modulationTarget;
    m.metal = followTowards (m.metal, target.metal, modulationCoefficient);
    m.tone = followTowards (m.tone, target.tone, modulationCoefficient);
    m.attack = followTowards (m.attack, target.attack, modulationCoefficient);
    m.raw = followTowards (m.raw, target.raw, modulationCoefficient);

    Step step;
    step.metal = std::clamp (metalRamp.advance() + m.metal, 0.0f, 1.0f);
    const auto log2Tone = toneRamp.advance() + m.tone;
    const auto attack = std::clamp (attackRamp.advance() + m.attack, 0.0f, 1.0f);
    step.raw = std::clamp (rawRamp.advance() + m.raw, 0.0f, 1.0f);
    step.keepLow = keepLowRamp.advance();
    step.quality = qualityRamp.advance();
    const auto tone = std::clamp (std::exp2 ((double) log2Tone), 80.0, 5000.0);

    // Nothing to do: the signal passes, and the effect starts clean when an
    // amount comes back.
    if (step.metal == 0.0f && attack == 0.0f && step.raw == 0.0f)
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

    // Once the crossfade to 4 modes has ended, the upper modes start from
    // silence the next time they fade in.
    if (step.quality == 0.0f && qualityWasOn)
    {
        for (auto& channel : channels)
        {
            std::fill (channel.real.begin() + ecoModes, channel.real.end(), 0.0);
            std::fill (channel.imaginary.begin() + ecoModes, channel.imaginary.end(), 0.0);
        }
    }

    qualityWasOn = step.quality > 0.0f;

    const auto inLeft = std::clamp (flush (left), -8.0f, 8.0f);
    const auto inRight = std::clamp (flush (right), -8.0f, 8.0f);
    const bool silentInput = inLeft == 0.0f && inRight == 0.0f;

    // Silence into channels at rest gives silence and leaves them so: only the
    // followers, the ring phases and the resonators' schedule move on.
    if (silentInput && quiet)
    {
        if (countdown-- <= 0)
        {
            pendingTone = tone;
            resonatorsPending = true;
            countdown = 15;
        }

        fastLevel = followTowards (fastLevel, 0.0f, fastCoefficient);
        slowLevel = followTowards (slowLevel, 0.0f, slowCoefficient);
        advanceRing (tone);
        left = 0.0f;
        right = 0.0f;
        return;
    }

    if (resonatorsPending)
    {
        computeResonators (pendingTone);
        resonatorsPending = false;
    }

    if (countdown-- <= 0)
    {
        computeResonators (tone);
        countdown = 15;
    }

    // Transient: a fast follower running ahead of a slow one pushes the drive.
    const auto level = std::max (std::abs (inLeft), std::abs (inRight));
    fastLevel = followTowards (fastLevel, level, fastCoefficient);
    slowLevel = followTowards (slowLevel, level, slowCoefficient);
    const auto transient = (fastLevel - slowLevel) / (slowLevel + 0.005f);
    step.driveGain = 1.0f + 3.0f * attack * std::clamp (transient, 0.0f, 2.0f);

    // Ring: two sines a tritone apart (ratio sqrt 2), read before they advance.
    step.ring = (float) (0.65 * std::sin (ringPhaseA) + 0.35 * std::sin (ringPhaseB));
    advanceRing (tone);

    if (step.raw != lastRaw)
    {
        lastRaw = step.raw;
        drive = 1.0 + 31.0 * (double) step.raw * (double) step.raw;
        driveScale = std::pow (drive, -0.3);
    }

    left = processChannel (channels[0], inLeft, step);
    right = processChannel (channels[1], inRight, step);

    quiet = silentInput && channelsAtRest();
}

// What process works out from ramps that have ended and followers that have
// settled: the same sums, so the same bits.
Vidozi::Effective Vidozi::settledControls() const noexcept
{
    const auto& m = modulationSmoothed;
    Effective e;
    e.metal = std::clamp (metalRamp.getCurrent() + m.metal, 0.0f, 1.0f);
    e.log2Tone = toneRamp.getCurrent() + m.tone;
    e.attack = std::clamp (attackRamp.getCurrent() + m.attack, 0.0f, 1.0f);
    e.raw = std::clamp (rawRamp.getCurrent() + m.raw, 0.0f, 1.0f);
    return e;
}

// Silence rests in two places of process: the "nothing to do" branch once it
// has cleared the state, and the quiet branch, where only the resonator
// schedule, the level followers and the ring phases move. Both need the
// modulation followers and the ramps to stand still; the quiet branch also
// needs the 4-mode switch to have been taken already.
bool Vidozi::restsOnSilence (float metal, float tone, float attack, float raw) const noexcept
{
    const auto target = clampedModulation (metal, tone, attack, raw);
    const auto& m = modulationSmoothed;
    if (! followerSettled (m.metal, target.metal, modulationCoefficient) || ! followerSettled (m.tone, target.tone, modulationCoefficient)
        || ! followerSettled (m.attack, target.attack, modulationCoefficient)
        || ! followerSettled (m.raw, target.raw, modulationCoefficient))
        return false;

    for (const auto* ramp : { &metalRamp, &toneRamp, &attackRamp, &rawRamp, &keepLowRamp, &qualityRamp })
        if (ramp->isRamping())
            return false;

    if (settledControls().nothingToDo())
        return zeroIdle;

    return quiet && ! zeroIdle && qualityWasOn == (qualityRamp.getCurrent() > 0.0f);
}

// Each quiet sample notes the same tone as due; the followers and the ring
// phases are run sample by sample, the same arithmetic in the same order.
void Vidozi::advanceSilence (float metal, float tone, float attack, float raw, int samples) noexcept
{
    if (samples <= 0)
        return;

    setModulation (metal, tone, attack, raw);
    slotIdle = false;

    const auto e = settledControls();
    if (e.nothingToDo())
        return;

    const auto toneHz = std::clamp (std::exp2 ((double) e.log2Tone), 80.0, 5000.0);
    if (skipCountdown (countdown, samples, 15))
    {
        pendingTone = toneHz;
        resonatorsPending = true;
    }

    releaseTowardsZero (fastLevel, fastCoefficient, samples);
    releaseTowardsZero (slowLevel, slowCoefficient, samples);

    for (int i = 0; i < samples; ++i)
        advanceRing (toneHz);
}

void Vidozi::advanceRing (double tone) noexcept
{
    const auto ringFrequency = std::min (tone, 0.07 * sampleRate);
    ringPhaseA += twoPi * ringFrequency / sampleRate;
    ringPhaseB += twoPi * 1.414213562 * ringFrequency / sampleRate;

    if (ringPhaseA >= twoPi)
        ringPhaseA -= twoPi;

    if (ringPhaseB >= twoPi)
        ringPhaseB -= twoPi;
}
} // namespace orvel::fx
