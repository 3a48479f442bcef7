/*
 * Adds a reverb tail to a stereo pair in place: each side runs through a pre-delay line, four
 * parallel combs and two all-passes in series, and is then mixed with the dry input. prepare sizes
 * the lines and has to run before process does anything. configure stores limited settings and
 * moves the ramp targets, which process follows one step per sample. process also counts silent
 * samples whose network writes were all zero; once that count covers the longest line, silent
 * input skips the network, and restsOnSilence builds on the same count.
 */
#include "fx/Reverb.h"

#include "engine/PrefaultedMemory.h"

#include <algorithm>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr float defaultSize = 0.58f;
constexpr float defaultDamping = 0.42f;
constexpr float defaultWidth = 0.9f;
constexpr float defaultPreDelayMs = 12.0f;
constexpr float defaultMix = 0.2f;
constexpr float defaultSyncBeats = 1.0f / 32.0f;

// Element lengths in samples at 44.1 kHz: combs 1-4, then all-passes 1-2. The
// right channel's are a little longer, which decorrelates the two tails.
constexpr std::array<int32_t, 4> combLengthsLeft { 1557, 1617, 1491, 1422 };
constexpr std::array<int32_t, 4> combLengthsRight { 1580, 1640, 1514, 1445 };
constexpr std::array<int32_t, 2> allPassLengthsLeft { 225, 556 };
constexpr std::array<int32_t, 2> allPassLengthsRight { 242, 573 };

// Truncates to whole samples: 1557 at 48 kHz gives 1694.69, so 1694. The floor of 8 keeps very low
// rates from producing an empty line, which the combs and all-passes would index out of bounds.
size_t scaledLength (int32_t lengthAt44k, double rate) noexcept
{
    const auto scaled = (int64_t) std::trunc ((double) lengthAt44k * rate / 44100.0);
    return (size_t) (scaled < 9 ? 8 : scaled);
}
} // namespace

// The value read is the one written a full buffer length ago, so it must be taken before the slot
// is overwritten. The one-pole low-pass sits inside the loop, so highs lose more on each pass; at
// damping 1 the state takes in nothing new. Flushing state and write lets a decaying tail reach
// exact zero, which networkWroteZeros tests for.
float Reverb::Comb::process (float input, float feedback, float dampingAmount) noexcept
{
    const auto out = buffer[(size_t) index];
    state = flush (dampingAmount * state + (1.0f - dampingAmount) * out);
    buffer[(size_t) index] = flush (state * feedback + input);
    index = index + 1 < (int32_t) buffer.size() ? index + 1 : 0;
    return out;
}

// An impulse of 1 comes out as -1 at once, then as 1, 0.5, 0.25 and so on, one buffer length
// apart. The stored value is fed back at a fixed 0.5, so the echoes die away whatever the size
// setting.
float Reverb::AllPass::process (float input) noexcept
{
    const auto b = buffer[(size_t) index];
    buffer[(size_t) index] = flush (b * 0.5f + input);
    index = index + 1 < (int32_t) buffer.size() ? index + 1 : 0;
    return b - input;
}

// Only the ramps are set up here. The lines stay empty and preDelayLength stays 0, so process
// leaves the signal alone until prepare has run.
Reverb::Reverb() noexcept
{
    size.prepare (sampleRate, 0.050f);
    damping.prepare (sampleRate, 0.050f);
    width.prepare (sampleRate, 0.050f);
    preDelay.prepare (sampleRate, 0.050f);
    mix.prepare (sampleRate, 0.050f);
    inputMode.prepare (sampleRate, 0.030f);
    jumpSmoothers();
}

// At 120 BPM a synced length of 1/32 beat gives 60000 / 120 / 32 = 15.625 ms. The longest length,
// a quarter beat, reaches the 750 ms limit at 20 BPM.
float Reverb::effectivePreDelayMs (float preDelayMs, float syncBeats, bool preDelaySync, double tempoBpm) noexcept
{
    if (! preDelaySync)
        return clampOrDefault (preDelayMs, 0.0f, maxFreePreDelayMs, defaultPreDelayMs);

    const auto beats = (double) clampOrDefault (syncBeats, minSyncBeats, maxSyncBeats, defaultSyncBeats);
    const auto ms = 60000.0 / guardedTempo (tempoBpm) * beats;
    return (float) std::clamp (ms, 0.0, (double) maxSyncedPreDelayMs);
}

// The rate is stored first because every length and ramp derives from it. The reset at the end is
// required: after a change to shorter lines, an old index could lie beyond the new buffer.
void Reverb::prepare (double newSampleRate, double preDelaySeconds)
{
    sampleRate = guardedSampleRate (newSampleRate, 1.0);

    for (size_t k = 0; k < combsLeft.size(); ++k)
    {
        assignPrefaulted (combsLeft[k].buffer, scaledLength (combLengthsLeft[k], sampleRate), 0.0f);
        assignPrefaulted (combsRight[k].buffer, scaledLength (combLengthsRight[k], sampleRate), 0.0f);
    }

    for (size_t k = 0; k < allPassesLeft.size(); ++k)
    {
        assignPrefaulted (allPassesLeft[k].buffer, scaledLength (allPassLengthsLeft[k], sampleRate), 0.0f);
        assignPrefaulted (allPassesRight[k].buffer, scaledLength (allPassLengthsRight[k], sampleRate), 0.0f);
    }

    const auto seconds = std::isfinite (preDelaySeconds) ? std::clamp (preDelaySeconds, 0.0, defaultPreDelaySeconds)
                                                         : defaultPreDelaySeconds;
    // The 8 extra samples keep the lines usable even for 0 seconds. At 48 kHz the default 0.8 s
    // gives 38408 samples, enough for the 36000 of a 750 ms pre-delay.
    preDelayLength = 8 + (int32_t) std::trunc (seconds * sampleRate);
    // Has to be the maximum over all lines, since a circular line is known to be all zero only
    // after as many zero writes as it has slots. With a short pre-delay a comb can be the longest.
    quietLength = preDelayLength;
    for (const auto* bank : { &combsLeft, &combsRight })
        for (const auto& comb : *bank)
            quietLength = std::max (quietLength, (int32_t) comb.buffer.size());
    for (const auto* bank : { &allPassesLeft, &allPassesRight })
        for (const auto& allPass : *bank)
            quietLength = std::max (quietLength, (int32_t) allPass.buffer.size());
    assignPrefaulted (preDelayLeft, (size_t) preDelayLength, 0.0f);
    assignPrefaulted (preDelayRight, (size_t) preDelayLength, 0.0f);

    size.prepare (sampleRate, 0.050f);
    damping.prepare (sampleRate, 0.050f);
    width.prepare (sampleRate, 0.050f);
    preDelay.prepare (sampleRate, 0.050f);
    mix.prepare (sampleRate, 0.050f);
    inputMode.prepare (sampleRate, 0.030f);

    reset();
}

void Reverb::configure (const ReverbSettings& newSettings) noexcept
{
    // Must be worked out before settings is overwritten, or the change from off to on would be
    // lost.
    const bool switchedOn = newSettings.enabled && ! settings.enabled;

    settings = newSettings;
    settings.size = clampOrDefault (newSettings.size, 0.0f, 1.0f, defaultSize);
    settings.damping = clampOrDefault (newSettings.damping, 0.0f, 1.0f, defaultDamping);
    settings.width = clampOrDefault (newSettings.width, 0.0f, 1.0f, defaultWidth);
    settings.mix = clampOrDefault (newSettings.mix, 0.0f, 1.0f, defaultMix);
    settings.preDelayMs = clampOrDefault (newSettings.preDelayMs, 0.0f, maxFreePreDelayMs, defaultPreDelayMs);
    settings.preDelayBeats = clampOrDefault (newSettings.preDelayBeats, minSyncBeats, maxSyncBeats, defaultSyncBeats);
    settings.tempoBpm = guardedTempo (newSettings.tempoBpm);
    settings.inputMode = std::clamp (newSettings.inputMode, (int32_t) legacyMonoInput, (int32_t) stereoInput);

    // The legacy chain's switch freezes the network where it stands; starting
    // it again from there would replay a tail of long-gone audio.
    if (switchedOn)
        reset();
    else
        setTargets();
}

void Reverb::setTargets() noexcept
{
    size.setTarget (settings.size);
    damping.setTarget (settings.damping);
    width.setTarget (settings.width);
    preDelay.setTarget (effectivePreDelayMs (settings.preDelayMs, settings.preDelayBeats, settings.preDelaySync, settings.tempoBpm));
    mix.setTarget (settings.mix);
    inputMode.setTarget (settings.inputMode == stereoInput ? 1.0f : 0.0f);
}

// setTargets has to come first, as each ramp is then snapped to the target it has just been given.
void Reverb::jumpSmoothers() noexcept
{
    setTargets();
    size.setCurrentAndTarget (size.getTarget());
    damping.setCurrentAndTarget (damping.getTarget());
    width.setCurrentAndTarget (width.getTarget());
    preDelay.setCurrentAndTarget (preDelay.getTarget());
    mix.setCurrentAndTarget (mix.getTarget());
    inputMode.setCurrentAndTarget (inputMode.getTarget());
}

void Reverb::reset() noexcept
{
    for (auto* bank : { &combsLeft, &combsRight })
    {
        for (auto& comb : *bank)
        {
            std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.index = 0;
            comb.state = 0.0f;
        }
    }

    for (auto* bank : { &allPassesLeft, &allPassesRight })
    {
        for (auto& allPass : *bank)
        {
            std::fill (allPass.buffer.begin(), allPass.buffer.end(), 0.0f);
            allPass.index = 0;
        }
    }

    std::fill (preDelayLeft.begin(), preDelayLeft.end(), 0.0f);
    std::fill (preDelayRight.begin(), preDelayRight.end(), 0.0f);
    preDelayWrite = 0;
    // Counting restarts although the lines are already zero, so an enabled reverb runs its network
    // for quietLength silent samples before it counts as quiet.
    quietSamples = 0;

    jumpSmoothers();
}

// Looks only at the newest write of each line, not at its whole contents; the run counted in
// quietSamples covers the rest. The pre-delay lines need no check, because they store the input
// itself, which the caller has already found silent.
bool Reverb::networkWroteZeros() const noexcept
{
    for (const auto* bank : { &combsLeft, &combsRight })
        for (const auto& comb : *bank)
            if (comb.state != 0.0f || ! comb.lastWriteWasZero())
                return false;

    for (const auto* bank : { &allPassesLeft, &allPassesRight })
        for (const auto& allPass : *bank)
            if (! allPass.lastWriteWasZero())
                return false;

    return true;
}

size_t Reverb::getMemoryBytes() const noexcept
{
    // Counts capacity rather than size, since a vector can hold more memory than it uses.
    size_t floats = preDelayLeft.capacity() + preDelayRight.capacity();

    for (size_t k = 0; k < combsLeft.size(); ++k)
        floats += combsLeft[k].buffer.capacity() + combsRight[k].buffer.capacity();

    for (size_t k = 0; k < allPassesLeft.size(); ++k)
        floats += allPassesLeft[k].buffer.capacity() + allPassesRight[k].buffer.capacity();

    return floats * sizeof (float);
}

void Reverb::process (float& left, float& right) noexcept
{
    if (! settings.enabled || preDelayLength <= 0)
        return;

    const auto inL = flush (left);
    const auto inR = flush (right);

    // The ramps advance before the silent shortcut, so a control change made during silence still
    // finishes its glide.
    const auto z = size.advance();
    const auto d = damping.advance();
    const auto w = width.advance();
    const auto p = preDelay.advance();
    const auto m = mix.advance();
    const auto s = inputMode.advance();

    const bool silentInput = inL == 0.0f && inR == 0.0f;
    if (silentInput && quietSamples >= quietLength)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    // Whole samples of pre-delay; the small allowance keeps a product such as
    // 44.1 x 10 ms from truncating to one sample short.
    const auto exact = sampleRate * 0.001 * (double) p;
    const auto delay = std::clamp ((int32_t) std::trunc (exact + 1.0e-6), 0, preDelayLength - 1);

    preDelayLeft[(size_t) preDelayWrite] = inL;
    preDelayRight[(size_t) preDelayWrite] = inR;

    // The write came first, so a delay of 0 reads the present sample. With length 8, write
    // position 2 and delay 5, the index is -3 and wraps to 5.
    auto readIndex = preDelayWrite - delay;
    if (readIndex < 0)
        readIndex += preDelayLength;

    const auto a = preDelayLeft[(size_t) readIndex];
    const auto b = preDelayRight[(size_t) readIndex];
    preDelayWrite = preDelayWrite + 1 < preDelayLength ? preDelayWrite + 1 : 0;

    // "Legacy Mono" feeds both banks the same sum; "Stereo" keeps most of each
    // side on its own bank.
    const auto mono = 0.35f * (a + b);
    // The input mode ramp s blends the two feeds, so switching modes crossfades. At s = 1 the left
    // bank gets 0.32a + 0.08b; for a = b = 1 that is 0.4, against 0.7 in mono.
    const auto combInL = mono + (0.32f * a + 0.08f * b - mono) * s;
    const auto combInR = mono + (0.08f * a + 0.32f * b - mono) * s;

    const auto g = combFeedback (z);

    auto wetL = 0.0f;
    auto wetR = 0.0f;
    for (size_t k = 0; k < combsLeft.size(); ++k)
    {
        wetL += combsLeft[k].process (combInL, g, d);
        wetR += combsRight[k].process (combInR, g, d);
    }

    wetL *= 0.25f;
    wetR *= 0.25f;

    for (size_t k = 0; k < allPassesLeft.size(); ++k)
    {
        wetL = allPassesLeft[k].process (wetL);
        wetR = allPassesRight[k].process (wetR);
    }

    // Width scales only the difference between the sides. Wet values 0.6 and 0.2 at width 0.5 give
    // mid 0.4 and side 0.1, so 0.5 and 0.3; width 0 makes both sides equal.
    const auto side = (wetL - wetR) * w * 0.5f;
    const auto mid = (wetL + wetR) * 0.5f;

    left = flush ((mid + side) * m + (1.0f - m) * inL);
    right = flush ((mid - side) * m + (1.0f - m) * inR);

    // One audible input sample or nonzero write starts the count again, because that value still
    // has to travel through its line.
    quietSamples = silentInput && networkWroteZeros() ? quietSamples + 1 : 0;
}

// Disabled or unprepared, process leaves the zeros as they are. Quiet, it
// writes +0 and returns before anything but the ramps moves, and a ramp that
// has ended stays where it is.
bool Reverb::restsOnSilence() const noexcept
{
    if (! settings.enabled || preDelayLength <= 0)
        return true;

    // A moving ramp rules out resting even with empty lines: process would step it, while
    // advanceSilence changes nothing.
    return isQuiet() && ! size.isRamping() && ! damping.isRamping() && ! width.isRamping() && ! preDelay.isRamping()
        && ! mix.isRamping() && ! inputMode.isRamping();
}

// Nothing moves while resting.
void Reverb::advanceSilence (int) noexcept
{
}
} // namespace orvel::fx
