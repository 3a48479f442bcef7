#include "fx/Reactor.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float rampSeconds = 0.030f;

// The character morph: the shape below the smoothed character blends into the
// one above it, exact at whole values so a settled character is a pure shape.
double characterShape (double x0, double x1, float character) noexcept
{
    const int lower = character < 1.0f ? 0 : 1;
    const auto fraction = std::clamp ((double) character - (double) lower, 0.0, 1.0);

    if (fraction <= 0.0)
        return shaper::antialiased (x0, x1, 0.0, lower);

    if (fraction >= 1.0)
        return shaper::antialiased (x0, x1, 0.0, lower + 1);

    const auto a = shaper::antialiased (x0, x1, 0.0, lower);
    const auto b = shaper::antialiased (x0, x1, 0.0, lower + 1);
    return a + (b - a) * fraction;
}
} // namespace

Reactor::Reactor() noexcept
{
    prepare (44100.0);
}

void Reactor::prepare (double newSampleRate) noexcept
{
    sampleRate = guardedSampleRate (newSampleRate, 8000.0);
    lowCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 180.0 / sampleRate));
    modulationCoefficient = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));

    for (auto* ramp : { &twistRamp, &bodyRamp, &biteRamp, &couplingRamp, &keepLowRamp, &characterRamp, &qualityRamp })
        ramp->prepare (sampleRate, rampSeconds);

    configure (settings);
    reset();
}

void Reactor::configure (const ReactorSettings& newSettings) noexcept
{
    settings = newSettings;
    settings.twist = clampOrDefault (settings.twist, 0.0f, 1.0f, 0.5f);
    settings.bodyHz = clampOrDefault (settings.bodyHz, 40.0f, 8000.0f, 600.0f);
    settings.bite = clampOrDefault (settings.bite, 0.0f, 1.0f, 0.3f);
    settings.coupling = clampOrDefault (settings.coupling, 0.0f, 1.0f, 0.15f);
    settings.character = std::clamp (settings.character, 0, 2);

    twistRamp.setTarget (settings.twist);
    bodyRamp.setTarget (std::log2 (settings.bodyHz));
    biteRamp.setTarget (settings.bite);
    couplingRamp.setTarget (settings.coupling);
    keepLowRamp.setTarget (settings.keepLow ? 1.0f : 0.0f);
    characterRamp.setTarget ((float) settings.character);
    qualityRamp.setTarget (settings.highQuality ? 1.0f : 0.0f);
}

void Reactor::reset() noexcept
{
    clearChannels();
    countdown = 0;
    modulationTarget = {};
    modulationSmoothed = {};

    twistRamp.setCurrentAndTarget (settings.twist);
    bodyRamp.setCurrentAndTarget (std::log2 (settings.bodyHz));
    biteRamp.setCurrentAndTarget (settings.bite);
    couplingRamp.setCurrentAndTarget (settings.coupling);
    keepLowRamp.setCurrentAndTarget (settings.keepLow ? 1.0f : 0.0f);
    characterRamp.setCurrentAndTarget ((float) settings.character);
    qualityRamp.setCurrentAndTarget (settings.highQuality ? 1.0f : 0.0f);

    qualityWasOn = settings.highQuality;
    slotIdle = false;
    zeroIdle = false;

    computeCoefficients (settings.twist, std::log2 (settings.bodyHz));
    coefficientsPending = false;
}

Reactor::Controls Reactor::clampedModulation (float twist, float body, float bite, float coupling) noexcept
{
    Controls c;
    c.twist = std::clamp (finiteOrZero (twist), -1.0f, 1.0f);
    c.body = std::clamp (finiteOrZero (body), -4.0f, 4.0f);
    c.bite = std::clamp (finiteOrZero (bite), -1.0f, 1.0f);
    c.coupling = std::clamp (finiteOrZero (coupling), -1.0f, 1.0f);
    return c;
}

void Reactor::setModulation (float twist, float body, float bite, float coupling) noexcept
{
    modulationTarget = clampedModulation (twist, body, bite, coupling);
}

void Reactor::clearChannels() noexcept
{
    channels = {};
    quiet = false;
}

bool Reactor::channelsAtRest() const noexcept
{
    for (const auto& channel : channels)
    {
        if (channel.low != 0.0f || channel.feedback != 0.0f || channel.previousDrive != 0.0)
            return false;
        for (const auto stage : channel.stages)
            if (stage != 0.0f)
                return false;
    }
    return true;
}

void Reactor::enterSlotIdle() noexcept
{
    if (slotIdle)
        return;

    clearChannels();
    countdown = 0;
    slotIdle = true;
}

void Reactor::idle() noexcept
{
    enterSlotIdle();
}

// Stage i sits at (0.7 + 0.075 i) x Body. Twist moves each stage's all-pass
// coefficient from 1 (a wire) to the plain first-order all-pass at its
// frequency; the lattice weight sqrt(1 - a^2) keeps the stage lossless.
void Reactor::computeCoefficients (float twist, float log2Body) noexcept
{
    const auto body = std::clamp (std::exp2 ((double) log2Body), 40.0, 8000.0);
    const auto highest = 0.4 * sampleRate;

    for (size_t i = 0; i < (size_t) maxStages; ++i)
    {
        const auto frequency = std::clamp ((0.7 + 0.075 * (double) i) * body, 20.0, highest);
        const auto w = std::tan (pi * frequency / sampleRate);
        const auto plain = (w - 1.0) / (w + 1.0);
        const auto a = std::clamp ((plain - 1.0) * (double) twist + 1.0, -0.99999, 1.0);

        allpass[i] = (float) a;
        lattice[i] = (float) std::sqrt (std::max (0.0, 1.0 - a * a));
    }
}

float Reactor::processChannel (Channel& channel, float x, float coupling, float keepLow, float character, float quality,
                               float bite, double driveGain, double scale) noexcept
{
    channel.low = followTowards (channel.low, x, lowCoefficient);
    const auto kept = channel.low * keepLow;

    const auto feedbackAmount = 0.65f * coupling;
    auto v = (feedbackAmount * channel.feedback + (x - kept)) * (1.0f - feedbackAmount);

    // Normalised lattice all-pass stages: a wire at a = 1, lossless for any a.
    const size_t stageCount = quality > 0.0f ? (size_t) maxStages : (size_t) ecoStages;
    auto eightStageOutput = 0.0f;

    for (size_t i = 0; i < stageCount; ++i)
    {
        const auto z = channel.stages[i];
        channel.stages[i] = flush (lattice[i] * v - allpass[i] * z);
        v = flush (lattice[i] * z + allpass[i] * v);

        if (i + 1 == (size_t) ecoStages)
            eightStageOutput = v;
    }

    // The quality ramp crossfades 8 and 16 stages. A sum that overflows (only
    // for inputs near the float limit) becomes 0 rather than infinite.
    const auto y = flush (eightStageOutput * (1.0f - quality) + v * quality);
    channel.feedback = std::clamp (y, -16.0f, 16.0f);

    const auto u = std::clamp ((double) y * driveGain, -256.0, 256.0);
    const auto shaped = characterShape (u, channel.previousDrive, character);
    channel.previousDrive = u;

    const auto out = (double) y * (1.0 - (double) bite) + shaped * scale * (double) bite + (double) kept;
    return flush ((float) out);
}

void Reactor::process (float& left, float& right) noexcept
{
    if (! settings.enabled)
    {
        enterSlotIdle();
        left = flush (left);
        right = flush (right);
        return;
    }

    slotIdle = false;

    auto& m = modulationSmoothed;
    const auto& target = modulationTarget;
    m.twist = followTowards (m.twist, target.twist, modulationCoefficient);
    m.body = followTowards (m.body, target.body, modulationCoefficient);
    m.bite = followTowards (m.bite, target.bite, modulationCoefficient);
    m.coupling = followTowards (m.coupling, target.coupling, modulationCoefficient);

    const auto twist = std::clamp (twistRamp.advance() + m.twist, 0.0f, 1.0f);
    const auto log2Body = bodyRamp.advance() + m.body;
    const auto bite = std::clamp (biteRamp.advance() + m.bite, 0.0f, 1.0f);
    const auto coupling = std::clamp (couplingRamp.advance() + m.coupling, 0.0f, 1.0f);
    const auto keepLow = keepLowRamp.advance();
    const auto character = characterRamp.advance();
    const auto quality = qualityRamp.advance();

    // Nothing to do: the signal passes, and the effect starts clean when an
    // amount comes back.
    if (twist == 0.0f && bite == 0.0f && coupling == 0.0f)
    {
        if (! zeroIdle)
        {
            clearChannels();
            countdown = 0;
            zeroIdle = true;
        }

        left = flush (left);
        right = flush (right);
        return;
    }

    if (zeroIdle)
    {
        countdown = 0;
        zeroIdle = false;
    }

    // Once the crossfade to 8 stages has ended, the upper stages start from
    // silence the next time they fade in.
    if (quality == 0.0f && qualityWasOn)
    {
        for (auto& channel : channels)
            std::fill (channel.stages.begin() + ecoStages, channel.stages.end(), 0.0f);
    }

    qualityWasOn = quality > 0.0f;

    const auto inL = flush (left);
    const auto inR = flush (right);
    const bool silentInput = inL == 0.0f && inR == 0.0f;
    if (silentInput && quiet)
    {
        if (countdown-- <= 0)
        {
            pendingTwist = twist;
            pendingLog2Body = log2Body;
            coefficientsPending = true;
            countdown = 15;
        }
        left = 0.0f;
        right = 0.0f;
        return;
    }

    if (coefficientsPending)
    {
        computeCoefficients (pendingTwist, pendingLog2Body);
        coefficientsPending = false;
    }

    if (countdown-- <= 0)
    {
        computeCoefficients (twist, log2Body);
        countdown = 15;
    }

    if (bite != lastBite)
    {
        lastBite = bite;
        drive = 1.0 + 15.0 * (double) bite * (double) bite;
        outputScale = 1.0 / std::sqrt (drive);
    }

    left = processChannel (channels[0], inL, coupling, keepLow, character, quality, bite, drive, outputScale);
    right = processChannel (channels[1], inR, coupling, keepLow, character, quality, bite, drive, outputScale);

    quiet = silentInput && channelsAtRest();
}

// What process works out from ramps that have ended and followers that have
// settled: the same sums, so the same bits.
Reactor::Effective Reactor::settledControls() const noexcept
{
    const auto& m = modulationSmoothed;
    Effective e;
    e.twist = std::clamp (twistRamp.getCurrent() + m.twist, 0.0f, 1.0f);
    e.log2Body = bodyRamp.getCurrent() + m.body;
    e.bite = std::clamp (biteRamp.getCurrent() + m.bite, 0.0f, 1.0f);
    e.coupling = std::clamp (couplingRamp.getCurrent() + m.coupling, 0.0f, 1.0f);
    return e;
}

// Silence rests in three places of process: switched off with the channels
// already cleared, the "nothing to do" branch once it has cleared them, and
// the quiet branch, where only the coefficient schedule moves. Each needs the
// followers and ramps to stand still; the quiet branch also needs the 8-stage
// switch to have been taken already.
bool Reactor::restsOnSilence (float twist, float body, float bite, float coupling) const noexcept
{
    if (! settings.enabled)
        return slotIdle;

    const auto target = clampedModulation (twist, body, bite, coupling);
    const auto& m = modulationSmoothed;
    if (! followerSettled (m.twist, target.twist, modulationCoefficient) || ! followerSettled (m.body, target.body, modulationCoefficient)
        || ! followerSettled (m.bite, target.bite, modulationCoefficient)
        || ! followerSettled (m.coupling, target.coupling, modulationCoefficient))
        return false;

    for (const auto* ramp : { &twistRamp, &bodyRamp, &biteRamp, &couplingRamp, &keepLowRamp, &characterRamp, &qualityRamp })
        if (ramp->isRamping())
            return false;

    if (settledControls().nothingToDo())
        return zeroIdle;

    return quiet && ! zeroIdle && qualityWasOn == (qualityRamp.getCurrent() > 0.0f);
}

// Each quiet sample notes the same (twist, body) as due, so only whether one
// fell due and where the countdown stands matter.
void Reactor::advanceSilence (float twist, float body, float bite, float coupling, int samples) noexcept
{
    if (samples <= 0)
        return;

    setModulation (twist, body, bite, coupling);
    if (! settings.enabled)
        return;

    slotIdle = false;
    const auto e = settledControls();
    if (e.nothingToDo())
        return;

    if (skipCountdown (countdown, samples, 15))
    {
        pendingTwist = e.twist;
        pendingLog2Body = e.log2Body;
        coefficientsPending = true;
    }
}
} // namespace orvel::fx
