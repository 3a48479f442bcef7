#include "engine/Lfo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel
{
namespace
{
constexpr double minimumSampleRate = 1.0;
constexpr double maximumSampleRate = 768000.0;
constexpr float maximumRateModulation = 4.0f;
constexpr double twoPi = 6.283185307179586476925286766559;

// Inverse of x ^= x << shift: each pass fixes `shift` more low bits.
uint32_t undoLeftShiftXor (uint32_t y, int shift) noexcept
{
    auto x = y;

    for (int fixed = shift; fixed < 32; fixed += shift)
        x = y ^ (x << shift);

    return x;
}

// Inverse of x ^= x >> shift, fixing `shift` more high bits per pass.
uint32_t undoRightShiftXor (uint32_t y, int shift) noexcept
{
    auto x = y;

    for (int fixed = shift; fixed < 32; fixed += shift)
        x = y ^ (x >> shift);

    return x;
}

// Values below float's normal range are stored as 0: a slewed output decaying
// through a long delay would otherwise sink into subnormals.
float flushed (float x) noexcept
{
    return std::isnormal (x) ? x : 0.0f;
}
} // namespace

Lfo::Lfo() noexcept
{
    heldValue = randomValue (randomSeed);
    pendingHeld = heldValue;
    updateIncrement();
    updateSlew();
    updateLengths();
}

uint32_t Lfo::nextRandom (uint32_t state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

uint32_t Lfo::previousRandom (uint32_t state) noexcept
{
    state = undoLeftShiftXor (state, 5);
    state = undoRightShiftXor (state, 17);
    return undoLeftShiftXor (state, 13);
}

float Lfo::randomValue (uint32_t state) noexcept
{
    return (float) ((double) (state & 0xFFFFFFu) / 16777215.0 * 2.0 - 1.0);
}

void Lfo::prepare (double newSampleRate) noexcept
{
    resolvePending();
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minimumSampleRate, maximumSampleRate)
                                               : defaultSampleRate;
    updateIncrement();
    updateSlew();
    updateLengths();
}

void Lfo::reset() noexcept
{
    pending = false;

    if (rateModulation != 0.0f)
    {
        rateModulation = 0.0f;
        updateIncrement();
    }

    phaseModulation = 0.0f;
    phase = startPhase;
    counter = 0;
    output = 0.0f;
    randomState = randomSeed;
    heldValue = randomValue (randomSeed);
}

void Lfo::restart() noexcept
{
    phase = startPhase;
    counter = 0;
    output = 0.0f;
    pending = false;
    randomState = randomSeed;
}

void Lfo::noteRetrigger() noexcept
{
    if (retriggerMode == onNote)
        restart();
}

void Lfo::transportRetrigger() noexcept
{
    if (retriggerMode == onTransport)
        restart();
}

float Lfo::waveform (double at, float held, uint32_t state) const noexcept
{
    // Which cycle the phase offset carried the phase into: -1, 0 or +1.
    int cycle = 0;

    if (phaseModulation != 0.0f)
    {
        const auto shifted = (double) phaseModulation + at;
        auto whole = std::floor (shifted);
        at = shifted - whole;

        // A tiny negative phase rounds up to a full cycle: that is phase 0 of the next.
        if (at >= 1.0)
        {
            at = 0.0;
            whole += 1.0;
        }

        cycle = (int) whole;
    }

    switch (shape)
    {
        case sine:     return (float) std::sin (twoPi * at);
        case triangle: return (float) (1.0 - 4.0 * std::abs (at - 0.5));
        case sawUp:    return (float) (2.0 * at - 1.0);
        case square:   return at < 0.5 ? 1.0f : -1.0f;
        case sawDown:  return (float) (1.0 - 2.0 * at);
        case sampleAndHold:
        default:
            break;
    }

    // A phase offset into the next cycle shows the value that cycle will hold,
    // one into the previous cycle the value that cycle held; the generator itself
    // does not move.
    if (cycle > 0)
        return randomValue (nextRandom (state));

    if (cycle < 0)
        return randomValue (previousRandom (state));

    return held;
}

float Lfo::shapedValue (double at, float held, uint32_t state, int64_t sampleCount) const noexcept
{
    auto v = waveform (at, held, state);

    if (unipolar)
        v = (v + 1.0f) * 0.5f;

    if (fadeLength != 0)
    {
        const auto gain = std::clamp ((double) (sampleCount - delayLength) / (double) fadeLength, 0.0, 1.0);
        v = (float) ((double) v * gain);
    }

    return v;
}

void Lfo::step() noexcept
{
    phase += increment;

    if (phase >= 1.0)
    {
        phase -= std::floor (phase);

        // The new random value is held from the next sample on.
        if (shape == sampleAndHold)
        {
            randomState = nextRandom (randomState);
            heldValue = randomValue (randomState);
        }
    }

    ++counter;
}

float Lfo::process() noexcept
{
    const bool slew = slewOn();

    if (slew)
        resolvePending();

    if (counter < delayLength)
    {
        // The phase waits for the delay to pass; a slewed output settles to 0.
        ++counter;
        output = slew ? flushed ((float) ((double) output * (1.0 - slewCoefficient))) : 0.0f;
        pending = false;
        return output;
    }

    auto v = shapedValue (phase, heldValue, randomState, counter);
    step();

    if (slew)
        v = (float) ((double) output + ((double) v - (double) output) * slewCoefficient);

    output = flushed (v);
    return output;
}

void Lfo::advance() noexcept
{
    // Slew depends on every sample's value, so it cannot be skipped.
    if (slewOn())
    {
        process();
        return;
    }

    if (counter < delayLength)
    {
        output = 0.0f;
        ++counter;
        pending = false;
        return;
    }

    pendingPhase = phase;
    pendingHeld = heldValue;
    pendingState = randomState;
    pendingCounter = counter;
    pending = true;
    step();
}

void Lfo::advance (int samples) noexcept
{
    // Only the last step's starting point is kept as pending: the others just step.
    if (phaseOnlyRun (samples))
    {
        Lfo* self = this;
        advanceTogether (&self, 1, samples);
        return;
    }
    if (! slewOn())
        for (; samples > 1 && counter >= delayLength; --samples)
            step();
    for (; samples > 0; --samples)
        advance();
}

bool Lfo::phaseOnlyRun (int samples) const noexcept
{
    // Without slew or a random value to draw, a step only moves the phase.
    return ! slewOn() && shape != sampleAndHold && samples > 1 && counter >= delayLength;
}

void Lfo::advanceTogether (Lfo* const* lfos, int count, int samples) noexcept
{
    // The phase-only runs lane by lane, each phase kept in a register for the
    // run; a lane without an LFO adds 0 to 0. Only the last step goes through
    // advance, which keeps its starting point as pending.
    constexpr int lanes = 4;
    std::array<Lfo*, lanes> fast {};
    int taken = 0;
    for (int i = 0; i < count; ++i)
    {
        auto* lfo = lfos[i];
        if (taken < lanes && lfo->phaseOnlyRun (samples))
            fast[(size_t) taken++] = lfo;
        else
            lfo->advance (samples);
    }
    if (taken == 0)
        return;

    std::array<double, lanes> p {}, inc {};
    for (size_t j = 0; j < (size_t) taken; ++j)
    {
        p[j] = fast[j]->phase;
        inc[j] = fast[j]->increment;
    }
    const int steps = samples - 1;
    for (int s = 0; s < steps; ++s)
        for (size_t j = 0; j < (size_t) lanes; ++j)
        {
            p[j] += inc[j];
            if (p[j] >= 1.0)
                p[j] -= std::floor (p[j]);
        }
    for (size_t j = 0; j < (size_t) taken; ++j)
    {
        fast[j]->phase = p[j];
        fast[j]->counter += steps;
        fast[j]->advance();
    }
}

void Lfo::resolvePending() noexcept
{
    if (! pending)
        return;

    output = flushed (shapedValue (pendingPhase, pendingHeld, pendingState, pendingCounter));
    pending = false;
}

void Lfo::setShape (int newShape) noexcept
{
    const auto limitedShape = std::clamp (newShape, (int) sine, (int) sampleAndHold);

    if (limitedShape == shape)
        return;

    resolvePending();
    shape = limitedShape;
}

void Lfo::setRateHz (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;

    const auto limitedRate = std::clamp (hz, minimumRateHz, maximumRateHz);

    if (limitedRate == rateHz)
        return;

    rateHz = limitedRate;
    updateIncrement();
}

void Lfo::setTempoSync (bool shouldSync) noexcept
{
    if (shouldSync == tempoSync)
        return;

    tempoSync = shouldSync;
    updateIncrement();
}

void Lfo::setSyncBeats (float beats) noexcept
{
    if (! std::isfinite (beats))
        return;

    const auto limitedBeats = std::clamp (beats, minimumSyncBeats, maximumSyncBeats);

    if (limitedBeats == syncBeats)
        return;

    syncBeats = limitedBeats;
    updateIncrement();
}

void Lfo::setTempo (double bpm) noexcept
{
    // A host that reports no usable tempo gets the common default rather than a
    // kept value that may never be corrected.
    const auto limitedTempo = std::isfinite (bpm) ? std::clamp (bpm, minimumTempo, maximumTempo) : defaultTempo;

    if (limitedTempo == tempo)
        return;

    tempo = limitedTempo;
    updateIncrement();
}

void Lfo::setStartPhase (double cycles) noexcept
{
    if (! std::isfinite (cycles))
        return;

    auto fraction = cycles - std::floor (cycles);

    // A tiny negative value rounds up to a whole cycle, which is phase 0.
    if (fraction >= 1.0)
        fraction = 0.0;

    startPhase = fraction;
}

void Lfo::setRetriggerMode (int mode) noexcept
{
    retriggerMode = std::clamp (mode, (int) freeRunning, (int) onTransport);
}

void Lfo::setPolarity (int newPolarity) noexcept
{
    const bool shouldBeUnipolar = std::clamp (newPolarity, 0, 1) == 1;

    if (shouldBeUnipolar == unipolar)
        return;

    resolvePending();
    unipolar = shouldBeUnipolar;
}

void Lfo::setDelay (float seconds) noexcept
{
    if (! std::isfinite (seconds))
        return;

    const auto limitedSeconds = std::clamp (seconds, 0.0f, maximumDelaySeconds);

    if (limitedSeconds == delaySeconds)
        return;

    resolvePending();
    delaySeconds = limitedSeconds;
    updateLengths();
}

void Lfo::setFadeIn (float seconds) noexcept
{
    if (! std::isfinite (seconds))
        return;

    const auto limitedSeconds = std::clamp (seconds, 0.0f, maximumFadeSeconds);

    if (limitedSeconds == fadeSeconds)
        return;

    resolvePending();
    fadeSeconds = limitedSeconds;
    updateLengths();
}

void Lfo::setSlew (float seconds) noexcept
{
    if (! std::isfinite (seconds))
        return;

    const auto limitedSeconds = std::clamp (seconds, 0.0f, maximumSlewSeconds);

    if (limitedSeconds == slewSeconds)
        return;

    resolvePending();
    slewSeconds = limitedSeconds;
    updateSlew();
}

void Lfo::setRateModulation (float octaves) noexcept
{
    const auto limitedOctaves = std::isfinite (octaves) ? std::clamp (octaves, -maximumRateModulation, maximumRateModulation)
                                                        : 0.0f;
    if (limitedOctaves == rateModulation)
        return;

    rateModulation = limitedOctaves;
    updateIncrement();
}

void Lfo::setPhaseModulation (float cycles) noexcept
{
    const auto limitedCycles = std::isfinite (cycles) ? std::clamp (cycles, -1.0f, 1.0f) : 0.0f;

    if (limitedCycles == phaseModulation)
        return;

    resolvePending();
    phaseModulation = limitedCycles;
}

void Lfo::updateIncrement() noexcept
{
    auto rate = tempoSync ? tempo / 60.0 / std::max ((double) syncBeats, 1.0 / 24.0) : (double) rateHz;

    if (rateModulation != 0.0f)
        rate = std::clamp (rate * std::exp2 ((double) rateModulation), minimumModulatedRateHz, maximumModulatedRateHz);

    increment = rate / sampleRate;
}

void Lfo::updateSlew() noexcept
{
    slewCoefficient = 1.0 - std::exp (-1.0 / std::max ((double) slewSeconds * sampleRate, 1.0));
}

void Lfo::updateLengths() noexcept
{
    delayLength = std::llround ((double) delaySeconds * sampleRate);
    fadeLength = std::llround ((double) fadeSeconds * sampleRate);
}
} // namespace orvel
