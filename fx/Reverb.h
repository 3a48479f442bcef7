#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::fx
{
// Effect type 5 "Reverb", also the last effect of the legacy chain: a pre-delay
// (free, or a note length at the host tempo) in front of a comb-and-all-pass
// network per channel (four damped feedback combs, then two all-passes), with
// size (comb feedback 0.68..0.95), damping, width (the side part of the wet
// signal), mix and a "Legacy Mono" or "Stereo" input.
//
// A self-contained stereo processor with no tie to the rack, so other effects
// can run one privately: prepare, configure with a record, reset, then process
// pairs in place (the extended frame's Crystal Echo does so). Every control
// glides (50 ms, the input mode 30 ms); only prepare allocates.
class Reverb
{
public:
    static constexpr float maxFreePreDelayMs = 180.0f;
    static constexpr float maxSyncedPreDelayMs = 750.0f;
    static constexpr float minSyncBeats = 1.0f / 48.0f; // "1/128 T"
    static constexpr float maxSyncBeats = 0.25f;        // "1/16"

    // Pre-delay lines cover the longest synced pre-delay at any tempo.
    static constexpr double defaultPreDelaySeconds = 0.8;

    enum InputMode : int32_t
    {
        legacyMonoInput = 0,
        stereoInput = 1
    };

    Reverb() noexcept;

    // Sizes and clears the network and the pre-delay lines for the rate (a rate
    // that is not finite counts as 48 kHz; it is held to 1 Hz .. 384 kHz), then
    // resets. A user whose pre-delay is always short may ask for shorter lines
    // (0..0.8 s); a longer pre-delay is then held to what the lines cover.
    // Allocates.
    void prepare (double newSampleRate, double preDelaySeconds = defaultPreDelaySeconds);

    // Stores the record limited to its ranges (a value that is not finite takes
    // its default); the values and the effective pre-delay become the ramp
    // targets. Switching the effect back on clears the network, so a tail from
    // before it was switched off never returns.
    void configure (const ReverbSettings& newSettings) noexcept;

    // Clears the network and the pre-delay lines and jumps every ramp to its target.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled or unprepared.
    void process (float& left, float& right) noexcept;

    // Its lines have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return quietLength > 0 && quietSamples >= quietLength; }

    // Any number of process calls on silence would give +0 on both channels
    // and change nothing that advanceSilence does not reproduce, so a rack may
    // skip a silent block at once.
    bool restsOnSilence() const noexcept;

    // The state `samples` process calls on silence would leave; only valid
    // while restsOnSilence().
    void advanceSilence (int samples) noexcept;

    // The pre-delay in ms: free 0..180 ms, or the note length at the tempo,
    // 0..750 ms. Inputs are limited as configure limits them; one that is not
    // finite takes its default.
    static float effectivePreDelayMs (float preDelayMs, float syncBeats, bool preDelaySync, double tempoBpm) noexcept;

    // Comb feedback of a size 0..1.
    static float combFeedback (float size) noexcept { return 0.68f + 0.27f * size; }

    const ReverbSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int32_t getPreDelayLength() const noexcept { return preDelayLength; }

    // Heap memory held by the network and the pre-delay lines, in bytes.
    size_t getMemoryBytes() const noexcept;

private:
    // A circular line; `index` is the next place to write.
    struct Line
    {
        std::vector<float> buffer;
        int32_t index = 0;

        bool lastWriteWasZero() const noexcept { return buffer[(size_t) (index == 0 ? (int32_t) buffer.size() : index) - 1] == 0.0f; }
    };

    struct Comb : Line
    {
        float state = 0.0f;

        float process (float input, float feedback, float damping) noexcept;
    };

    struct AllPass : Line
    {
        float process (float input) noexcept;
    };

    void setTargets() noexcept;
    void jumpSmoothers() noexcept;
    bool networkWroteZeros() const noexcept;

    ReverbSettings settings;
    double sampleRate = 48000.0;

    std::array<Comb, 4> combsLeft, combsRight;
    std::array<AllPass, 2> allPassesLeft, allPassesRight;

    std::vector<float> preDelayLeft, preDelayRight;
    int32_t preDelayLength = 0;
    int32_t preDelayWrite = 0;

    // Samples in a row (up to quietLength) of silent input that left the comb
    // states at 0 and wrote only zeros. After quietLength of them (the longest
    // line) every line holds zeros: silence then gives silence and changes
    // nothing that can be heard, wherever the lines' indices stand.
    int32_t quietSamples = 0;
    int32_t quietLength = 0;

    LinearSmoother size, damping, width, preDelay, mix, inputMode;
};
} // namespace orvel::fx
