#pragma once

#include "engine/EngineSettings.h"
#include "engine/LinearSmoother.h"
#include "engine/ModulationValues.h"
#include "engine/VoiceFilter.h"

#include <array>
#include <cstdint>

namespace orvel
{
struct StereoSamplePair
{
    float left = 0.0f;
    float right = 0.0f;
};

// Moves part of one channel into the other. A negative amount moves the right
// channel towards the left, a positive one the left towards the right; at -1 or
// +1 everything ends on one side. The amount is limited to -1..1 and one that is
// not finite counts as 0.
StereoSamplePair stereoCrossfeed (float left, float right, float amount) noexcept;

// A voice's two stereo filter paths: four VoiceFilter channels (path 1 left and
// right, path 2 left and right), how the paths are wired (parallel, serial 1->2,
// serial 2->1, split), their drive, wet/dry mix, balance and stereo spread, the
// glitch-free change of wiring, and the smoothed settings they read.
//
// Life cycle, driven by the voice:
//   prepare (inner rate)                  when the quality or sample rate changes
//   updateSmootherTargets (settings, ...) when settings arrive (ramps only while sounding)
//   advanceSmoothers ()                   per inner sample while any smoother moves
//   update (settings, modulation, pitch)  control rate: models, cutoffs, resonances
//   process (path 1, path 2, direct)      per inner sample
//   resetFilters () at a note start, reset () when the voice is reset or killed.
//
// The section latches the wiring, drive styles and the modulation in effect at
// update (), so process () reads nothing from outside. A plain value type: a
// voice holding it can be copied whole; nothing here allocates or locks.
class FilterSection
{
public:
    static constexpr int pathCount = 2;

    FilterSection() noexcept { prepare (44100.0); }

    // Prepares the four channels and the smoothers at the voice's inner rate and
    // sets the routing crossfade to 5 ms of inner samples.
    void prepare (double innerSampleRate) noexcept;

    // Everything back to the start: filter channels, drive caches, routing
    // crossfade state and the latched modulation.
    void reset() noexcept;

    // Clears the four channels only (a note start); the routing crossfade survives.
    void resetFilters() noexcept;

    // Targets of the section's smoothers from the settings. They ramp only
    // while the voice is sounding; otherwise, and on the first call in the
    // section's life, they jump.
    void updateSmootherTargets (const EngineSettings& settings, bool voiceSounding) noexcept;

    // The largest number of samples any of the section's smoothers still moves.
    int32_t getSmootherSamplesRemaining() const noexcept;

    // One sample of every smoother of the section.
    void advanceSmoothers() noexcept;

    // Control-rate update: model, response, slope, vowel, cutoff and resonance of
    // each channel from the settings, the modulation in effect and the voice's
    // current pitch as a note number (glide included).
    void update (const EngineSettings& settings, const ModulationValues& modulation, double pitch) noexcept;

    // Whether update with these would change anything the processing reads:
    // false when each input is bit for bit what the last update took, so the
    // samples on both sides of it can go through processChunk as one stretch.
    bool updateChanges (const EngineSettings& settings, const ModulationValues& modulation, double pitch) const noexcept;

    // One inner sample: the two paths' inputs and the direct pair in, the section's output out.
    StereoSamplePair process (StereoSamplePair path1, StereoSamplePair path2, StereoSamplePair direct) noexcept;

    // Several inner samples at once, one array per input and output channel:
    // the same result as `count` (at most maxChunk) calls of process, for a
    // stretch in which none of the section's smoothers moves.
    static constexpr int maxChunk = 256;
    struct ChunkInput
    {
        const float* path1Left;
        const float* path1Right;
        const float* path2Left;
        const float* path2Right;
        const float* directLeft;
        const float* directRight;
    };
    void processChunk (const ChunkInput& input, float* outLeft, float* outRight, int count) noexcept;

    // Linear drive gain of a path from its smoothed drive (linear) and its drive
    // modulation (dB), kept to 0..30 dB; cached per path.
    float driveGain (float smoothedDrive, float modulationDb, int path) noexcept;

    // The effective cutoff (limited to 10 Hz .. 0.45 x inner rate) and resonance
    // of each path as of the last update, for the telemetry.
    float getEffectiveCutoff (int path) const noexcept { return effectiveCutoff[(size_t) path]; }
    float getEffectiveResonance (int path) const noexcept { return effectiveResonance[(size_t) path]; }

    // Channel 0 path 1 left, 1 path 1 right, 2 path 2 left, 3 path 2 right.
    const VoiceFilter& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    int32_t getCrossfadeLength() const noexcept { return crossfadeLength; }
    int32_t getCrossfadeSamplesLeft() const noexcept { return crossfadeSamplesLeft; }

private:
    struct PathSmoothers
    {
        LinearSmoother log2Cutoff;
        LinearSmoother resonance;
        LinearSmoother drive;
        LinearSmoother mix;
        LinearSmoother cutoffSpread;
        LinearSmoother stereoEnabled;
    };

    struct DriveCache
    {
        float drive = 0.0f;
        float modulationDb = 0.0f;
        bool valid = false;
        float gain = 1.0f;
    };

    // Per path: the modulation entries that process () reads, latched at update ().
    struct PathModulation
    {
        float driveDb = 0.0f;
        float mix = 0.0f;
    };

    StereoSamplePair runPath (int path, StereoSamplePair input, float gain, float mix) noexcept;
    // A path's dry/wet mix of its filtered chunk, in place.
    static void mixPathChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                              float mix) noexcept;
    void runPathChunk (int path, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                       float gain, float mix) noexcept;
    void beginSample() noexcept;
    void updatePath (int path, const FilterSettings& filter, const ModulationValues& modulation, double pitch) noexcept;

    double innerRate = 44100.0;
    std::array<VoiceFilter, 4> channels;

    std::array<PathSmoothers, pathCount> pathSmoothers;
    LinearSmoother balance;
    LinearSmoother stereoSpread;
    bool smoothersInitialised = false;

    std::array<DriveCache, pathCount> driveCaches;

    // Latched at update ().
    int32_t routing = 0;
    bool strictSerial = false;
    std::array<int32_t, pathCount> driveStyles { 2, 2 };
    std::array<PathModulation, pathCount> pathModulation;
    float balanceModulation = 0.0f;
    float stereoSpreadModulation = 0.0f;

    // Routing crossfade.
    int32_t lastRouting = 0;
    bool routingSeen = false;
    int32_t crossfadeLength = 1;
    int32_t crossfadeSamplesLeft = 0;
    StereoSamplePair crossfadeFrom;
    StereoSamplePair lastOutput;

    std::array<float, pathCount> effectiveCutoff { 18000.0f, 18000.0f };
    std::array<float, pathCount> effectiveResonance { 0.0f, 0.0f };

    // Per path: everything updatePath read the last time, bit for bit. The
    // same inputs set the channels to what they already hold, so a control
    // update of a held note without modulation skips the work. Not valid
    // after prepare, whose rate moves the limits.
    struct PathInputs
    {
        double pitch = 0.0;
        std::array<float, 22> values {};
    };
    std::array<PathInputs, pathCount> pathInputs {};
    PathInputs inputsOf (int path, const FilterSettings& filter, const ModulationValues& modulation, double pitch) const noexcept;
    static bool sameBits (const PathInputs& a, const PathInputs& b) noexcept;
    std::array<bool, pathCount> pathInputsValid {};
};
} // namespace orvel
