#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::fx
{
// A stereo granular pitch shifter of -12..+12 semitones. The input goes into a
// short delay buffer (through a four-pole low-pass before an upward shift, so
// the faster read does not alias), and two (ECO) or four (HIGH) overlapping
// sine-squared grains read it with delays that sweep at the rate giving the
// wanted pitch ratio. When a grain restarts, a short cross-correlation search
// places it where it continues the running grain, so a steady tone keeps its
// level instead of beating at the grain rate.
//
// The grains sweep one window (80 ms ECO, 100 ms HIGH) above a base delay of
// 25 ms + 4 samples; a grain restarts at zero weight, so its jump is silent.
// Used by Space Reverb's Shimmer mode (input and feedback) and free for any
// other effect. Plain data: prepare allocates, nothing else does.
class GrainPitchShifter
{
public:
    static constexpr float maxSemitones = 12.0f;

    // Sizes both buffers to ceil(0.175 x rate) + 16 samples (a rate that is not
    // finite counts as 48 kHz, then held to 8 kHz .. 384 kHz) and resets.
    // Allocates; not for the audio thread.
    void prepare (double sampleRate);

    // Starts from an empty buffer (the memory is left; the fill count keeps
    // stale samples from being read), phase 0, ratio 1.
    void reset() noexcept;

    // One stereo sample in place. `semitones` is held to -12..12 and `mix` to
    // 0..1 (either counts as 0 when not finite); the wet amount also fades in
    // over the first 0.05 semitones of shift, so 0 is exactly the input. Inputs
    // and outputs are guarded (not finite gives 0, limits of +-32). Does nothing
    // before prepare.
    void process (float& left, float& right, float semitones, float mix, bool highQuality) noexcept;

    // Whether process, given silence, would give silence: the low-pass is at 0
    // and the whole buffer holds zeros, so every grain reads 0 and every
    // restarting grain finds nothing to align to.
    bool restsOnSilence() const noexcept;

    // `samples` calls of process on silence with these settings, at once;
    // only after restsOnSilence. The grains move on as process moves them.
    void advanceSilence (float semitones, float mix, bool highQuality, int samples) noexcept;

    // The buffer of a channel `delay` samples behind the newest write (0 while
    // not covered by the fill count): Catmull-Rom with `cubic` where the
    // neighbours exist, else linear. What the grains read.
    float readBuffer (int32_t channel, double delay, bool cubic) const noexcept;

    // The lag (within +-25 ms) that makes a grain starting at `newDelay`
    // continue the grain at `referenceDelay`, as a restarting grain takes it:
    // the best normalised cross-correlation of both channels' buffers.
    static constexpr int32_t alignmentLength = 24;
    int32_t alignmentOffset (double newDelay, double referenceDelay) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getPitchRatio() const noexcept { return ratio; }
    int32_t getBufferLength() const noexcept { return (int32_t) buffers[0].size(); }
    int32_t getFillCount() const noexcept { return fillCount; }

    // The base delay B and the grain window W in samples.
    double getBaseDelay() const noexcept { return 0.025 * sampleRate + 4.0; }
    double getWindow (bool highQuality) const noexcept { return sampleRate * (highQuality ? 0.1 : 0.08); }

    size_t getMemoryBytes() const noexcept
    {
        return (buffers[0].capacity() + buffers[1].capacity() + searchReads[0].capacity() + searchReads[1].capacity())
               * sizeof (float);
    }

private:
    static constexpr int32_t maxGrains = 4;

    // How far (in samples) the alignment search looks either way.
    int32_t searchRange() const noexcept { return std::max (4, (int32_t) (0.025 * sampleRate)); }

    // The settings as process takes them: limited, 0 when not finite.
    static float limitSemitones (float semitones) noexcept;
    static float limitMix (float mix) noexcept;
    // A new ratio for a new shift, and the anti-alias corner for the ratio.
    void takeSemitones (float semitones) noexcept;
    void updateAntiAlias() noexcept;
    // The wet amount and the grains' phases of one sample.
    static float wetAmount (float semitones, float mix) noexcept;
    void grainPhases (int grains, std::array<double, maxGrains>& phases) const noexcept;
    // One sample's step of the grain phase.
    void stepGrainPhase (double step) noexcept;

    std::array<std::vector<float>, 2> buffers;
    // The alignment search's reads, one per offset of the search's span, when
    // every lag and sample of it lands on the same delay by either route.
    std::array<std::vector<float>, 2> searchReads;
    int32_t writeIndex = 0;
    int32_t fillCount = 0;
    int32_t zeroRun = 0; // how many of the last writes were zeros on both channels, up to the length
    int32_t coefficientCountdown = 0;
    double sampleRate = 48000.0;
    double grainPhase = 0.0;
    double ratio = 1.0;
    float lastSemitones = 99.0f;
    float antiAliasCoefficient = 1.0f;
    std::array<std::array<float, 4>, 2> lowpassStates {};
    std::array<double, maxGrains> grainOffsets {};
    std::array<double, maxGrains> previousPhases {};
};
} // namespace orvel::fx
