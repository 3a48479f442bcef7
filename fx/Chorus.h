#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::fx
{
// A left and a right delay line of equal length sharing one write index, read
// at fractional delays with linear interpolation. The modulated-delay effects
// (Chorus, Dimension, Flanger) use it. Only `resize` allocates.
class StereoDelayLines
{
public:
    // Makes both lines `length` zeros and restarts the write index.
    void resize (size_t length);

    void clear() noexcept;

    bool isEmpty() const noexcept { return length == 0; }
    size_t getLength() const noexcept { return length; }

    // The value of `channel` (0 left, 1 right) `delaySamples` samples ago,
    // read before the current sample is written. `newest` is the sample about
    // to be written: a delay below one sample interpolates towards it rather
    // than towards the oldest sample in the line, which still sits at the
    // write index.
    float read (size_t channel, double delaySamples, float newest) const noexcept;

    // Writes the current pair and advances the write index.
    void write (float left, float right) noexcept;

    // Both lines hold only zeros: every read gives 0 wherever the write index
    // stands, so writing more zeros can be left out.
    bool holdsOnlyZeros() const noexcept { return zeroWrites >= length; }

    // Heap memory held by both lines.
    size_t memoryBytes() const noexcept;

private:
    std::array<std::vector<float>, 2> lines;
    size_t length = 0;
    size_t writeIndex = 0;

    // Pairs of zeros written in a row: after a full length of them no other
    // value is left in the lines. Clearing starts the count again, which costs
    // a line's length of work and keeps the rule simple.
    size_t zeroWrites = 0;
};

// Guards the rate the modulated-delay effects size their lines by: a value
// that is not finite becomes 48 kHz, and it is kept to 1 Hz .. 384 kHz, the
// highest rate the lines are meant for.
double guardedDelayEffectRate (double rate) noexcept;

// Effect type 2 "Chorus", also the second effect of the legacy chain: one
// sine-modulated tap per channel (the right LFO a quarter cycle ahead) with
// feedback.
class Chorus
{
public:
    Chorus() noexcept;

    // Sizes the lines (8 + 60 ms) and clears everything; allocates.
    void prepare (double newSampleRate);

    // Stores the record limited to its ranges (a value that is not finite takes
    // its default); the values become the ramp targets. Switching on starts
    // from empty lines, so no sound from before the switch-off comes back.
    void configure (const ChorusSettings& newSettings) noexcept;

    // Clears the lines and the LFO and jumps the ramps to the stored settings.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled or unprepared.
    void process (float& left, float& right) noexcept;

    const ChorusSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    size_t getLineLength() const noexcept { return lines.getLength(); }
    size_t memoryBytes() const noexcept { return lines.memoryBytes(); }

    // Its lines have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return ! lines.isEmpty() && lines.holdsOnlyZeros(); }

    // Silence on every sample would give silence and move only the LFO: off,
    // unprepared, or quiet with no ramp moving.
    bool restsOnSilence() const noexcept;
    // `samples` such samples at once; only after restsOnSilence.
    void advanceSilence (int samples) noexcept;

private:
    void jumpSmoothers() noexcept;

    double sampleRate = 48000.0;
    double phase = 0.0;
    ChorusSettings settings;
    LinearSmoother rate, depth, delay, feedback, mix;
    StereoDelayLines lines;
};

// Effect type 6 "Dimension": four taps in quadrature on two lines, no
// feedback; the taps are paired into a mid and a side signal whose width
// rebuilds a wide stereo image, even from a mono input.
class Dimension
{
public:
    Dimension() noexcept;

    // Sizes the lines (8 + 50 ms) and clears everything; allocates.
    void prepare (double newSampleRate);

    // As for the Chorus, with the width in place of the feedback.
    void configure (const DimensionSettings& newSettings) noexcept;

    void reset() noexcept;
    void process (float& left, float& right) noexcept;

    const DimensionSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    size_t getLineLength() const noexcept { return lines.getLength(); }
    size_t memoryBytes() const noexcept { return lines.memoryBytes(); }

    // Its lines have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return ! lines.isEmpty() && lines.holdsOnlyZeros(); }

    // Silence on every sample would give silence and move only the LFO: off,
    // unprepared, or quiet with no ramp moving.
    bool restsOnSilence() const noexcept;
    // `samples` such samples at once; only after restsOnSilence.
    void advanceSilence (int samples) noexcept;

private:
    void jumpSmoothers() noexcept;

    double sampleRate = 48000.0;
    double phase = 0.0;
    DimensionSettings settings;
    LinearSmoother rate, depth, delay, width, mix;
    StereoDelayLines lines;
};
} // namespace orvel::fx
