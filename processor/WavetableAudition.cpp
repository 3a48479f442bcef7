/*
 * Renders a short wavetable preview into a buffer and mixes it into the audio output, handing it
 * from the message thread to the playing side without locks. Writer and reader each own one buffer
 * slot, and a third waits in exchangeState; publishing and picking up both swap a slot index
 * through that atomic, so neither side touches a buffer the other is using. A generation number
 * stored with each buffer lets a cancel silence previews rendered before it.
 */
#include "processor/WavetableAudition.h"

#include "engine/Oscillator.h"

#include <cmath>

namespace orvel
{
namespace
{
// Sits above the two bits that hold the slot index: publishing slot 2 stores 6, and masking with 3
// gives 2 back.
constexpr int32_t newerBit = 4;
}

void WavetableAudition::render (const WavetableBank& bank)
{
    auto& buffer = buffers[(size_t) writerSlot];
    // The writer's buffer is the message thread's alone until it is published below.
    if (buffer.samples.empty())
        buffer.samples.resize ((size_t) bufferLength);
    // Taken before rendering, so a cancel that arrives meanwhile leaves this preview outdated and
    // it is dropped on pickup.
    buffer.generation = requestedGeneration.load();

    // A fresh oscillator for every preview, so no state of an earlier one carries over.
    Oscillator oscillator;
    oscillator.prepare (renderRate, &bank);
    oscillator.setFrequency (pitchHz);

    auto* samples = buffer.samples.data();
    constexpr int last = bufferLength - 1;
    float peak = 0.0f;
    for (int i = 0; i < bufferLength; ++i)
    {
        const auto position = (float) i / (float) last;
        float s;
        if (oscillator.engine != Oscillator::engineWavetable)
            s = oscillator.renderSample (position, 0.0, 0, 0.0f, 0.0f);
        else if (oscillator.currentDrift != 0.0f || oscillator.targetDrift != 0.0f)
            s = oscillator.renderWarpedWavetableSample (position, 0.0, 0, 0.0f, 0.0f);
        else
            s = oscillator.renderWavetableSample (position, 0.0);

        const auto fadeOut = juce::jmin (1.0f, (float) (last - i) / (float) fadeOutSamples);
        const auto fadeIn = juce::jmin (1.0f, (float) i / (float) fadeInSamples);
        samples[i] = s * fadeOut * fadeIn;
        peak = juce::jmax (peak, std::abs (samples[i]));
    }

    // Only lowers loud previews: a peak of 2 is scaled to peakScale, while a peak of 0.5 becomes
    // half of peakScale.
    const auto scale = peakScale / juce::jmax (peak, 1.0f);
    for (int i = 0; i < bufferLength; ++i)
        samples[i] *= scale;
    buffer.length = bufferLength;

    const auto old = exchangeState.exchange (writerSlot | newerBit, std::memory_order_acq_rel);
    writerSlot = old & 3;
}

void WavetableAudition::acquireLatest() noexcept
{
    // Without this test the swap below would fetch back an old buffer and replay it.
    if ((exchangeState.load (std::memory_order_acquire) & newerBit) == 0)
        return;
    const auto old = exchangeState.exchange (readerSlot, std::memory_order_acq_rel);
    readerSlot = old & 3;

    const auto& buffer = buffers[(size_t) readerSlot];
    playLength = buffer.length;
    playPosition = 0.0;
    fadeCountdown = 0;
    playingGeneration = buffer.generation;
    // Rendered before the last cancel: taken off the exchange and never heard.
    if (requestedGeneration.load() != playingGeneration)
        playLength = 0;
}

void WavetableAudition::stop() noexcept
{
    // Takes a waiting preview off the exchange, so it does not sound once playback is enabled
    // again.
    acquireLatest();
    playLength = 0;
    fadeCountdown = 0;
    playPosition = 0.0;
}

void WavetableAudition::mixInto (juce::AudioBuffer<float>& buffer, bool enabled, float gain) noexcept
{
    if (! enabled)
    {
        stop();
        return;
    }

    // A newer preview or a cancel first fades the playing one out.
    const auto fadeLength = juce::jmax (1, (int) (outputSampleRate * 0.005));
    const bool superseded = (exchangeState.load (std::memory_order_acquire) & newerBit) != 0
                         || requestedGeneration.load() != playingGeneration;
    // The zero test keeps a running fade from restarting on each block while the newer preview
    // still waits.
    if (superseded && playLength > 0 && fadeCountdown == 0)
        fadeCountdown = fadeLength;

    if (playLength == 0)
    {
        acquireLatest();
        if (playLength == 0)
            return;
    }

    const auto step = renderRate / outputSampleRate;
    const auto channels = buffer.getNumChannels();
    for (int j = 0; j < buffer.getNumSamples(); ++j)
    {
        if (playLength == 0)
        {
            // Reached when a fade or preview ended within this block, so the next one starts on
            // the following sample.
            acquireLatest();
            if (playLength == 0)
                break;
        }

        // Without channels the position and fade still advance.
        if (channels > 0)
        {
            const auto* samples = buffers[(size_t) readerSlot].samples.data();
            const auto k = juce::jmin ((int) playPosition, playLength - 1);
            const auto next = juce::jmin (k + 1, playLength - 1);
            // Linear interpolation: position 2.25 gives sample 2 plus a quarter of the step to
            // sample 3.
            auto v = samples[k] + (samples[next] - samples[k]) * (float) (playPosition - k);
            if (fadeCountdown >= 1)
                v *= (float) fadeCountdown / (float) fadeLength;
            v *= gain;
            for (int channel = 0; channel < channels; ++channel)
                buffer.getWritePointer (channel)[j] += v;
        }

        playPosition += step;
        if (fadeCountdown > 0 && --fadeCountdown == 0)
        {
            playLength = 0;
            playPosition = 0.0;
        }
        if (playPosition >= playLength)
        {
            playLength = 0;
            playPosition = 0.0;
        }
    }
}
} // namespace orvel
