#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace orvel
{
// Plays a rendered wavetable preview beside the synth. This first form keeps the
// sample rate and the stop rule; the rendering and triple buffer arrive with the audition proper.
class WavetableAudition
{
public:
    void setSampleRate (double rate) noexcept { sampleRate = juce::jmax (1.0, rate); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Drops whatever was playing or pending.
    void stop() noexcept
    {
        playLength = 0;
        playPosition = 0;
    }

    // Advances the generation so that a running or pending audition stops.
    void cancel() noexcept { generation.fetch_add (1); stop(); }

    bool isPlaying() const noexcept { return playPosition < playLength; }

    // Audio thread: takes the newest published preview (none exists yet).
    void acquireLatest() noexcept {}

    // Audio thread: adds the playing preview to the output at the given gain.
    void mixInto (juce::AudioBuffer<float>&, bool enabled, float) noexcept
    {
        if (! enabled)
            stop();
    }

private:
    double sampleRate = 48000.0;
    int playLength = 0;
    int playPosition = 0;
    std::atomic<uint32_t> generation { 0 };
};
} // namespace orvel
