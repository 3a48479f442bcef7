#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"

namespace orvel::fx
{
// The static curve both dynamics processors share: the gain change in dB (0 or
// below) for a detector level `levelDb`, a threshold, a knee width and a slope
// (1 / ratio - 1; -1 limits). A knee of at most 1e-4 dB is hard; a soft knee
// bends quadratically from threshold - knee / 2 to threshold + knee / 2.
float dynamicsCurveDb (float levelDb, float thresholdDb, float kneeDb, float slope) noexcept;

// The detector level in dB of the louder channel, kept for the last peak so
// that silence (and any level held steady) costs no logarithm per sample.
struct DetectorLevel
{
    float peak = -1.0f;
    float levelDb = 0.0f;

    float operator() (float left, float right) noexcept;
};

// Effect type 9 "Compressor": stereo-linked peak detector in dB, soft knee,
// attack and release on the gain, makeup gain. The slot meters the gain state
// (dB, 0 or below) negated.
class Compressor
{
public:
    Compressor() noexcept;

    // Sets the ramps, clears the gain state and jumps the ramps to the stored
    // settings.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (a value that is not finite keeps
    // the previous one); the values become the ramp targets.
    void configure (const CompressorSettings& newSettings) noexcept;

    // Clears the gain state and jumps every ramp to its target.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled.
    void process (float& left, float& right) noexcept;

    // The gain change the processor applies before makeup, in dB (0 or below).
    float getGainStateDb() const noexcept { return gainState; }

    // Silence on every sample would give silence and change nothing: off, or
    // no ramp moving and the detector and the gain state where a silent
    // sample leaves them.
    bool restsOnSilence() const noexcept;
    float detectorPeak() const noexcept { return detector.peak; }

    const CompressorSettings& getSettings() const noexcept { return settings; }

private:
    void jumpSmoothers() noexcept;

    CompressorSettings settings;
    double sampleRate = 44100.0;
    float gainState = 0.0f;

    LinearSmoother threshold, ratio, attack, release, knee, makeup;

    // exp() of the ballistics for the last attack and release times, so steady
    // times cost no exp per sample.
    float attackMsForCoefficient = -1.0f, attackCoefficient = 0.0f;
    float releaseMsForCoefficient = -1.0f, releaseCoefficient = 0.0f;
    float makeupDbForGain = 0.0f, makeupGain = 1.0f;
    DetectorLevel detector;
};

// Effect type 10 "Limiter": stereo-linked peak limiter with a drive threshold
// (a threshold below the ceiling boosts the input by the difference), instant
// attack, release, soft knee and a hard clip at the ceiling. The slot meters
// the gain state (dB, 0 or below) negated.
class Limiter
{
public:
    Limiter() noexcept;

    void prepare (double newSampleRate) noexcept;

    // Stores the record: ceiling limited to -12..0 dB, threshold to -36 dB ..
    // the ceiling, release and knee to their ranges; a value that is not finite
    // keeps the previous one. The values become the ramp targets.
    void configure (const LimiterSettings& newSettings) noexcept;

    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled. No output
    // sample leaves above the working ceiling.
    void process (float& left, float& right) noexcept;

    float getGainStateDb() const noexcept { return gainState; }

    // As for the Compressor.
    bool restsOnSilence() const noexcept;
    float detectorPeak() const noexcept { return detector.peak; }

    const LimiterSettings& getSettings() const noexcept { return settings; }

private:
    void jumpSmoothers() noexcept;

    LimiterSettings settings;
    double sampleRate = 44100.0;
    float gainState = 0.0f;

    LinearSmoother threshold, ceiling, release, knee;

    float releaseMsForCoefficient = -1.0f, releaseCoefficient = 0.0f;

    // Drive and clip gains of the last working ceiling and threshold.
    float ceilingDbForGains = 1.0f, thresholdDbForGains = 1.0f, driveGain = 1.0f, ceilingGain = 1.0f;
    DetectorLevel detector;
};
} // namespace orvel::fx
