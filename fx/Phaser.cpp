/*
 * Two LFO-swept stereo effects that work in place on one sample pair at a time: the phaser mixes
 * the dry signal with a chain of all-pass stages, the flanger with a moving delay tap. In both,
 * configure limits the settings and hands them to ramps, and process advances those ramps once per
 * sample before using them. Filter or delay memory that has fallen to zero lets silent input take
 * a short path on which the LFO still runs. A caller can skip whole silent stretches with
 * advanceSilence, but only once restsOnSilence has returned true.
 */
#include "fx/Phaser.h"

#include <algorithm>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Keeps the fractional part, so a phase counted in cycles stays in 0..1: 0.9 + 0.18 = 1.08 becomes
// 0.08.
double wrapUnit (double phase) noexcept
{
    return phase - std::floor (phase);
}

// The phaser's LFO runs its right channel this far ahead of the left.
constexpr double phaserStereoOffset = 0.18;
} // namespace

//==============================================================================
Phaser::Phaser() noexcept
{
    jumpSmoothers();
}

double Phaser::sweepFrequency (double s, double depthAmount, double rate) noexcept
{
    const auto top = (depthAmount * 3200.0 + 1600.0) / 220.0;
    // The exponent runs from 0 to 1 as s runs from -1 to 1, so equal LFO steps are equal musical
    // intervals. At depth 0.65 the top is 3680 Hz, and s = 0 gives about 900 Hz, the geometric
    // middle of 220 and 3680.
    const auto f = 220.0 * std::pow (top, 0.5 * s + 0.5);
    // At absurdly low rates the upper limit falls below 20 Hz; it wins then,
    // keeping the corner below Nyquist.
    return std::min (std::max (f, 20.0), 0.4 * rate);
}

void Phaser::prepare (double newSampleRate) noexcept
{
    sampleRate = guardedDelayEffectRate (newSampleRate);

    for (auto* smoother : { &rate, &depth, &feedback, &mix })
        smoother->prepare (sampleRate, 0.030f);

    clearState();
    jumpSmoothers();
}

void Phaser::configure (const PhaserSettings& newSettings) noexcept
{
    // Must be worked out before the stored flag is overwritten below, or switching on would go
    // unnoticed.
    const auto switchedOn = newSettings.enabled && ! settings.enabled;

    settings.enabled = newSettings.enabled;
    settings.rateHz = clampOrDefault (newSettings.rateHz, 0.01f, 8.0f, 0.22f);
    settings.depth = clampOrDefault (newSettings.depth, 0.0f, 1.0f, 0.65f);
    settings.feedback = clampOrDefault (newSettings.feedback, -0.9f, 0.9f, 0.15f);
    settings.mix = clampOrDefault (newSettings.mix, 0.0f, 1.0f, 0.25f);

    rate.setTarget (settings.rateHz);
    depth.setTarget (settings.depth);
    feedback.setTarget (settings.feedback);
    mix.setTarget (settings.mix);

    // Only the audio memory is cleared; the LFO phase and the ramps carry on from where they stood
    // while the effect was off.
    if (switchedOn)
    {
        stages = {};
        previousOutput = {};
    }
}

void Phaser::reset() noexcept
{
    clearState();
    jumpSmoothers();
}

void Phaser::clearState() noexcept
{
    stages = {};
    previousOutput = {};
    phase = 0.0;
    // The stages are at zero here, but the flag is earned again by one full silent pass through
    // process.
    quiet = false;
}

void Phaser::jumpSmoothers() noexcept
{
    rate.setCurrentAndTarget (settings.rateHz);
    depth.setCurrentAndTarget (settings.depth);
    feedback.setCurrentAndTarget (settings.feedback);
    mix.setCurrentAndTarget (settings.mix);
}

float Phaser::processChannel (size_t channel, float input, double s, float depthAmount, float fb) noexcept
{
    // The corner limit of 0.4 x rate keeps the tangent's argument below pi / 2. That holds w under
    // about 3.08 and the coefficient between about -0.51 and 1, inside the range where each stage
    // is stable.
    const auto w = std::tan (pi * sweepFrequency (s, depthAmount, sampleRate) / sampleRate);
    const auto a = (float) ((1.0 - w) / (1.0 + w));

    // Feedback uses the last sample's output, as this sample's is not known until all four stages
    // have run.
    auto x = input + fb * previousOutput[channel];
    auto y = x;

    for (size_t k = 0; k < 4; ++k)
    {
        // One stored value per stage is enough for a first-order all-pass: gain is 1 at every
        // frequency and only the phase turns, so notches appear when the result is mixed with the
        // dry input.
        auto& state = stages[channel * 4 + k];
        y = flush (state - a * x);
        state = flush (y * a + x);
        x = y;
    }

    previousOutput[channel] = y;
    return y;
}

void Phaser::process (float& left, float& right) noexcept
{
    if (! settings.enabled)
        return;

    // The ramps advance ahead of the silence check, so a setting changed during silence still
    // reaches its target.
    const auto rateHz = rate.advance();
    const auto depthAmount = depth.advance();
    const auto fb = feedback.advance();
    const auto m = mix.advance();

    const auto inL = flush (left);
    const auto inR = flush (right);
    const bool silent = inL == 0.0f && inR == 0.0f;

    // Silence into stages at rest gives silence and leaves them at rest: only
    // the LFO moves on, and no corner needs working out.
    if (silent && quiet)
    {
        phase = wrapUnit (phase + (double) rateHz / sampleRate);
        left = 0.0f;
        right = 0.0f;
        return;
    }

    const auto sL = std::sin (twoPi * phase);
    const auto sR = std::sin (twoPi * wrapUnit (phase + phaserStereoOffset));
    // Moves on only after both channels have read it, so left and right keep their fixed offset.
    phase = wrapUnit (phase + (double) rateHz / sampleRate);

    const auto wetL = processChannel (0, inL, sL, depthAmount, fb);
    const auto wetR = processChannel (1, inR, sR, depthAmount, fb);

    left = flush ((1.0f - m) * inL + m * wetL);
    right = flush ((1.0f - m) * inR + m * wetR);

    // The stages need their own check, because a stage can output 0 while its stored value is
    // still nonzero.
    quiet = silent && previousOutput[0] == 0.0f && previousOutput[1] == 0.0f
            && onlyZeros (stages);
}

bool Phaser::restsOnSilence() const noexcept
{
    // Ramps must have ended because advanceSilence neither advances them nor allows for a changing
    // rate.
    return ! settings.enabled
        || (quiet && ! rate.isRamping() && ! depth.isRamping() && ! feedback.isRamping() && ! mix.isRamping());
}

void Phaser::advanceSilence (int samples) noexcept
{
    // process's quiet branch, sample by sample: only the phase moves.
    if (! settings.enabled)
        return;
    const auto rateHz = rate.getCurrent();
    // Repeated addition rounds exactly as process does; a single multiplied step could leave the
    // phase at slightly different bits.
    for (int i = 0; i < samples; ++i)
        phase = wrapUnit (phase + (double) rateHz / sampleRate);
}

//==============================================================================
Flanger::Flanger() noexcept
{
    jumpSmoothers();
}

void Flanger::prepare (double newSampleRate)
{
    sampleRate = guardedDelayEffectRate (newSampleRate);
    // The longest delay is 8 ms depth plus 12 ms base, 20 ms in all, so 25 ms leaves room. At 48
    // kHz that is 1208 samples for a longest read of 960.
    lines.resize (8 + (size_t) (0.025 * sampleRate));

    for (auto* smoother : { &rate, &depth, &delay, &feedback, &stereoPhase, &mix })
        smoother->prepare (sampleRate, 0.025f);

    phase = 0.0;
    jumpSmoothers();
}

void Flanger::configure (const FlangerSettings& newSettings) noexcept
{
    const auto switchedOn = newSettings.enabled && ! settings.enabled;

    settings.enabled = newSettings.enabled;
    settings.rateHz = clampOrDefault (newSettings.rateHz, 0.01f, 8.0f, 0.18f);
    settings.depthMs = clampOrDefault (newSettings.depthMs, 0.0f, 8.0f, 4.0f);
    settings.delayMs = clampOrDefault (newSettings.delayMs, 0.1f, 12.0f, 2.5f);
    settings.feedback = clampOrDefault (newSettings.feedback, -0.95f, 0.95f, 0.35f);
    settings.stereoPhase = clampOrDefault (newSettings.stereoPhase, 0.0f, 1.0f, 2.0f / 3.0f);
    settings.mix = clampOrDefault (newSettings.mix, 0.0f, 1.0f, 0.35f);

    rate.setTarget (settings.rateHz);
    depth.setTarget (settings.depthMs);
    delay.setTarget (settings.delayMs);
    feedback.setTarget (settings.feedback);
    stereoPhase.setTarget (settings.stereoPhase);
    mix.setTarget (settings.mix);

    if (switchedOn)
        lines.clear();
}

void Flanger::reset() noexcept
{
    lines.clear();
    phase = 0.0;
    jumpSmoothers();
}

void Flanger::jumpSmoothers() noexcept
{
    rate.setCurrentAndTarget (settings.rateHz);
    depth.setCurrentAndTarget (settings.depthMs);
    delay.setCurrentAndTarget (settings.delayMs);
    feedback.setCurrentAndTarget (settings.feedback);
    stereoPhase.setCurrentAndTarget (settings.stereoPhase);
    mix.setCurrentAndTarget (settings.mix);
}

void Flanger::process (float& left, float& right) noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return;

    const auto rateHz = rate.advance();
    const auto depthMs = depth.advance();
    const auto delayMs = delay.advance();
    const auto fb = feedback.advance();
    const auto p = stereoPhase.advance();
    const auto m = mix.advance();

    const auto inL = flush (left);
    const auto inR = flush (right);

    // Silence into lines of zeros gives silence and leaves them as they are.
    if (inL == 0.0f && inR == 0.0f && lines.holdsOnlyZeros())
    {
        phase = wrapUnit (phase + (double) rateHz / sampleRate);
        left = 0.0f;
        right = 0.0f;
        return;
    }

    const auto sL = std::sin (twoPi * phase);
    // Half the stereo phase is the offset in cycles: the default 2/3 puts the right channel a
    // third of a cycle ahead.
    const auto sR = std::sin (twoPi * wrapUnit (0.5 * p + phase));
    phase = wrapUnit (phase + (double) rateHz / sampleRate);
    const auto samplesPerMs = sampleRate / 1000.0;

    // The sine is shifted to 0..1, so the base delay is the shortest one and depth only adds to
    // it. With 4 ms depth and 2.5 ms delay the tap moves between 2.5 and 6.5 ms, or 120 to 312
    // samples at 48 kHz.
    const auto tapL = lines.read (0, (depthMs * (0.5 * sL + 0.5) + delayMs) * samplesPerMs, inL);
    const auto tapR = lines.read (1, (depthMs * (0.5 * sR + 0.5) + delayMs) * samplesPerMs, inR);

    // Written after both reads, since the stored value contains the taps. Feedback is limited to
    // 0.95 either way, so echoes shrink on each pass and the lines can empty.
    lines.write (flush (inL + fb * tapL), flush (inR + fb * tapR));

    left = flush ((1.0f - m) * inL + m * tapL);
    right = flush ((1.0f - m) * inR + m * tapR);
}

bool Flanger::restsOnSilence() const noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return true;
    return lines.holdsOnlyZeros() && ! rate.isRamping() && ! depth.isRamping() && ! delay.isRamping()
        && ! feedback.isRamping() && ! stereoPhase.isRamping() && ! mix.isRamping();
}

void Flanger::advanceSilence (int samples) noexcept
{
    // Matches the early return in process, which leaves the phase where it is.
    if (! settings.enabled || lines.isEmpty())
        return;
    const auto rateHz = rate.getCurrent();
    for (int i = 0; i < samples; ++i)
        phase = wrapUnit (phase + (double) rateHz / sampleRate);
}
} // namespace orvel::fx
