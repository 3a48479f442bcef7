#pragma once

#include "engine/WavetableBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace orvel
{
// Plays a short preview of a wavetable beside the synth: 1.8 s of the table
// swept from its first to its last frame at C3. The message thread renders a
// preview into one of three buffers and publishes it; the audio thread takes
// the newest one and mixes it in. The buffers change hands only by exchanging
// one atomic word, so neither side waits. Each buffer is allocated by the
// message thread the first time it renders into it, before the audio side can
// reach it: an instance that never previews a table holds none, and the audio
// thread never allocates. A generation counter lets the message thread cancel a preview
// that is pending or playing without touching the audio thread's data.
class WavetableAudition
{
public:
    static constexpr int bufferLength = 86400;      // 1.8 s at the render rate
    static constexpr double renderRate = 48000.0;
    static constexpr double pitchHz = 130.81278265; // C3
    static constexpr int fadeInSamples = 960;       // 20 ms, in the buffer
    static constexpr int fadeOutSamples = 2400;     // 50 ms, in the buffer
    static constexpr float peakScale = 0.125f;

    WavetableAudition() = default;

    // Message thread: renders a preview of the bank into the writer's buffer and publishes it.
    void render (const WavetableBank& bank);

    // Any thread: every preview rendered before this call stops or never starts.
    void cancel() noexcept { requestedGeneration.fetch_add (1); }

    // Set-up thread, while no block runs.
    void setSampleRate (double rate) noexcept { outputSampleRate = juce::jmax (1.0, rate); }
    double getSampleRate() const noexcept { return outputSampleRate; }

    // Audio side: takes the newest published preview, if any, and starts it from the beginning.
    void acquireLatest() noexcept;

    // Audio side: takes whatever was published and stops playing.
    void stop() noexcept;

    // Audio thread: adds the playing preview to every channel at the given gain.
    // Disabled (offline rendering), it drops every published preview.
    void mixInto (juce::AudioBuffer<float>& buffer, bool enabled, float gain) noexcept;

    // Audio side.
    bool isPlaying() const noexcept { return playLength > 0; }

private:
    struct AuditionBuffer
    {
        std::vector<float> samples;
        int32_t length = 0;
        int32_t generation = 0;
    };

    std::array<AuditionBuffer, 3> buffers;
    // Bits 0-1: the buffer held between writer and reader; bit 2: it is newer than the reader's.
    std::atomic<int32_t> exchangeState { 1 };
    std::atomic<int32_t> requestedGeneration { 0 };
    int32_t writerSlot = 2; // message thread
    // Audio side from here on.
    int32_t readerSlot = 0;
    int32_t playLength = 0;
    int32_t fadeCountdown = 0;
    double playPosition = 0.0;
    double outputSampleRate = 48000.0;
    int32_t playingGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE (WavetableAudition)
};
} // namespace orvel
