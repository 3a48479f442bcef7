#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::fx
{
// Effect type 4 "Delay", also the fourth effect of the legacy chain: a stereo
// delay of up to 3 s per channel, free or locked to the host tempo. Each tap
// passes a one-pole low-pass; the feedback and cross-feedback sums go back into
// the lines through tanh, which keeps the recirculating level inside -1..1
// whatever the settings. "Stereo" feeds each line its own sum, "Ping-Pong" the
// other channel's, with a 30 ms crossfade between the two.
//
// Every time, level and cutoff glides (50 ms for times and cutoff, 30 ms for
// the rest), so a moving knob or a tempo change bends the echoes instead of
// clicking. Only prepare allocates.
class Delay
{
public:
    static constexpr float minTimeMs = 1.0f;
    static constexpr float maxTimeMs = 3000.0f;
    static constexpr float maxFeedback = 0.94f;
    static constexpr float maxCrossFeedback = 0.9f;
    static constexpr float minSyncBeats = 1.0f / 24.0f; // "1/64 T"
    static constexpr float maxSyncBeats = 1.0f;         // "1/4"

    // Lines as long as the longest time (3 s) plus a margin for the
    // interpolation, at the prepared rate.
    static constexpr double lineSeconds = maxTimeMs / 1000.0;

    enum Routing : int32_t
    {
        stereoRouting = 0,
        pingPongRouting = 1
    };

    Delay() noexcept;

    // Sizes and clears both lines for the rate (a rate that is not finite counts
    // as 48 kHz; it is held to 1 Hz .. 384 kHz) and jumps the ramps to the
    // stored settings. Allocates.
    void prepare (double newSampleRate);

    // Stores the record limited to its ranges (a value that is not finite takes
    // its default); the effective times, levels and cutoff become the ramp
    // targets. Switching the effect back on clears the lines, so echoes of
    // audio from before it was switched off never return.
    void configure (const DelaySettings& newSettings) noexcept;

    // Clears the lines and the filter states and jumps the ramps to their targets.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled or unprepared.
    void process (float& left, float& right) noexcept;

    // Its lines have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return lineLength > 0 && quietSamples >= lineLength; }

    // Any number of process calls on silence would give +0 on both channels
    // and change nothing that advanceSilence does not reproduce, so a rack may
    // skip a silent block at once.
    bool restsOnSilence() const noexcept;

    // The state `samples` process calls on silence would leave; only valid
    // while restsOnSilence().
    void advanceSilence (int samples) noexcept;

    // A channel's delay in ms: the free time, or the note length at the tempo
    // when synced, held to 1..3000 ms. Inputs are limited as configure limits
    // them; one that is not finite counts as the left channel's default.
    static float effectiveTimeMs (float timeMs, float syncBeats, bool tempoSync, double tempoBpm) noexcept;

    const DelaySettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int32_t getLineLength() const noexcept { return lineLength; }

    // Heap memory held by the lines, in bytes.
    size_t getMemoryBytes() const noexcept { return (lineLeft.capacity() + lineRight.capacity()) * sizeof (float); }

private:
    float readLine (const std::vector<float>& line, double delaySamples) const noexcept;
    float lowpassCoefficient (float cutoffHz) noexcept;
    void setTargets() noexcept;
    void jumpSmoothers() noexcept;

    DelaySettings settings;
    double sampleRate = 48000.0;

    std::vector<float> lineLeft, lineRight;
    int32_t lineLength = 0;
    int32_t writeIndex = 0;

    std::array<float, 2> lowpassState {};

    // Samples in a row (up to lineLength) of silent input that left the
    // low-pass states at 0 and wrote only zeros. After lineLength of them both
    // lines hold zeros: silence then gives silence and changes nothing that can
    // be heard, wherever the write index stands.
    int32_t quietSamples = 0;

    // The coefficient of the last cutoff, so a steady cutoff costs no exp per sample.
    float lastCutoffHz = -1.0f;
    float lastCoefficient = 1.0f;

    LinearSmoother timeLeft, timeRight, feedback, crossFeedback, lowpass, mix, routing;
};
} // namespace orvel::fx
