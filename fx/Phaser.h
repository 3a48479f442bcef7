#pragma once

#include "engine/LinearSmoother.h"
#include "fx/Chorus.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel::fx
{
// Effect type 3 "Phaser", also the third effect of the legacy chain: four
// first-order all-pass stages per channel whose corner sweeps exponentially
// between 220 Hz and 1600 + 3200 x depth Hz, with feedback from the last
// stage's previous output. The right LFO runs 0.18 of a cycle ahead.
class Phaser
{
public:
    Phaser() noexcept;

    // Sets the ramps, clears the stages and jumps the ramps to the stored settings.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (a value that is not finite takes
    // its default); the values become the ramp targets. Switching on starts
    // from cleared stages.
    void configure (const PhaserSettings& newSettings) noexcept;

    // Clears the stages, the LFO and the feedback and jumps the ramps.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled.
    void process (float& left, float& right) noexcept;

    // The all-pass corner of an LFO value s (-1..1) at `depth`: 220 Hz at
    // s = -1 up to 1600 + 3200 x depth Hz at s = 1, kept to 20 Hz .. 0.4 x rate.
    static double sweepFrequency (double s, double depth, double sampleRate) noexcept;

    const PhaserSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Its stages and feedback are at rest: further silence leaves them so.
    bool isQuiet() const noexcept { return quiet; }

    // Silence on every sample would give silence and move only the LFO: off,
    // or quiet with no ramp moving.
    bool restsOnSilence() const noexcept;
    // `samples` such samples at once; only after restsOnSilence.
    void advanceSilence (int samples) noexcept;

private:
    void clearState() noexcept;
    void jumpSmoothers() noexcept;
    float processChannel (size_t channel, float input, double s, float depthAmount, float fb) noexcept;

    double sampleRate = 48000.0;
    double phase = 0.0;
    PhaserSettings settings;
    std::array<float, 8> stages {}; // 0-3 left, 4-7 right
    LinearSmoother rate, depth, feedback, mix;
    std::array<float, 2> previousOutput {};

    // The last sample was silence and left every stage and the feedback at 0.
    bool quiet = false;
};

// Effect type 7 "Flanger": a short sine-modulated delay per channel with
// feedback; the right LFO runs ahead of the left by half the stereo phase
// (stereo phase 1 moves the two delays in opposite directions).
class Flanger
{
public:
    Flanger() noexcept;

    // Sizes the lines (8 + 25 ms) and clears everything; allocates.
    void prepare (double newSampleRate);

    // Stores the record limited to its ranges (a value that is not finite takes
    // its default); the values become the ramp targets. Switching on starts
    // from empty lines.
    void configure (const FlangerSettings& newSettings) noexcept;

    // Clears the lines and the LFO and jumps the ramps to the stored settings.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled or unprepared.
    void process (float& left, float& right) noexcept;

    const FlangerSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    size_t getLineLength() const noexcept { return lines.getLength(); }
    size_t memoryBytes() const noexcept { return lines.memoryBytes(); }

    // Its lines have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return ! lines.isEmpty() && lines.holdsOnlyZeros(); }

    // As for the Phaser.
    bool restsOnSilence() const noexcept;
    void advanceSilence (int samples) noexcept;

private:
    void jumpSmoothers() noexcept;

    double sampleRate = 48000.0;
    double phase = 0.0;
    FlangerSettings settings;
    LinearSmoother rate, depth, delay, feedback, stereoPhase, mix;
    StereoDelayLines lines;
};
} // namespace orvel::fx
