#pragma once

#include "engine/EngineSettings.h"

#include <array>
#include <cstdint>

namespace orvel
{
// The engine-wide generator that moves the vector position along a figure
// (Orbit, Figure 8, Diamond or a smoothed random walk), at a free rate or synced
// to the tempo. The engine runs one instance once per output sample and hands
// its X/Y offsets to every voice and to the Vector Motion X/Y sources.
//
// Each offset lies in -0.5..0.5. The phase keeps running while the motion is
// switched off, so switching it on again does not restart the figure.
// `process` and the hooks allocate nothing, take no lock and make no system call.
class VectorMotion
{
public:
    enum Shape : int32_t
    {
        orbit = 0,
        figureEight = 1,
        diamond = 2,
        randomSmooth = 3
    };

    struct Output
    {
        float x = 0.0f;
        float y = 0.0f;
        float phase = 0.0f; // the offset phase of this sample, 0..1
    };

    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    static constexpr double defaultSampleRate = 44100.0;
    static constexpr double defaultTempo = 120.0;
    static constexpr double minimumTempo = 20.0;
    static constexpr double maximumTempo = 400.0;
    static constexpr float minimumRateHz = 0.01f;
    static constexpr float maximumRateHz = 20.0f;
    static constexpr uint32_t randomSeed = 0x5d1f2dc7u;
    // The point that the seed was drawn with, so a fresh generator starts on the
    // same figure as one that has just wrapped.
    static constexpr Point initialTarget { -0.94773268699646f, -0.2724860906600952f };

    VectorMotion() noexcept { updatePhaseStep(); }

    // At least 1 Hz; a non-finite rate means 44100 Hz. Also resets (see `reset`).
    void prepare (double newSampleRate) noexcept;
    // Phase 0, outputs 0, the random walk back to its seed.
    void reset() noexcept;
    // Takes the vector motion block of the engine settings, each field limited.
    void configure (const VectorMotionSettings& newSettings) noexcept;
    // 20..400 bpm; a non-finite tempo means 120 bpm.
    void setTempo (double bpm) noexcept;

    // Note-on hook: restarts the figure when the retrigger setting is "Retrig";
    // the random walk then starts from the centre towards a freshly drawn point.
    void noteRetrigger() noexcept;
    void noteTrigger() noexcept { noteRetrigger(); }

    // One sample: advances the phase, then returns the offsets and the phase.
    Output process() noexcept;
    // The same as `samples` calls of process, returning the last one's output:
    // only the phase runs (drawing the random walk's targets at each wrap), and
    // the output is worked out once, at the end.
    Output advance (int samples) noexcept;
    // The same as `samples` calls of process, each call's output written to
    // x, y and phase; while the motion is off without working out the shape.
    void processStretch (float* x, float* y, float* phases, int samples) noexcept;

    const VectorMotionSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    // The running phase without the offset.
    double getPhase() const noexcept { return phase; }
    // The cycle rate in Hz that `process` uses now (free or from the tempo).
    double getRateHz() const noexcept;
    Output getOutput() const noexcept { return { outputX, outputY, displayPhase }; }
    Point getPreviousPoint() const noexcept { return previous; }
    Point getTargetPoint() const noexcept { return target; }

    // Beats per cycle of each sync division ("4 Bars" .. "1/16T"); any other
    // index gives 4 beats.
    static double syncBeats (int32_t division) noexcept;

    // The random walk's generator: a 32-bit linear congruential step and the
    // value in -1..1 that a state maps to (its top 24 bits).
    static uint32_t nextRandom (uint32_t state) noexcept;
    static float randomValue (uint32_t state) noexcept;

private:
    // One sample's phase step; a wrap draws the random walk's next target.
    void stepPhase() noexcept;
    // The phase with the settings' offset, in 0..1.
    double offsetPhase() const noexcept;
    // The output while off: no offsets, the phase shown.
    Output offOutput (double u) noexcept;
    // The figure's offsets at offset phase `u`, while on.
    Output shapeOutput (double u) noexcept;
    void drawTarget() noexcept;
    void updatePhaseStep() noexcept;

    double sampleRate = defaultSampleRate;
    double phaseStep = 0.0; // phase advance per sample, signed by the direction
    double tempo = defaultTempo;
    VectorMotionSettings settings;

    double phase = 0.0;
    float outputX = 0.0f;
    float outputY = 0.0f;
    float displayPhase = 0.0f;

    uint32_t randomState = randomSeed;
    Point previous {};
    Point target = initialTarget;
};

// The four equal-power corner gains (A, B, C, D) of a vector position: x, y and
// depth each limited to 0..1, weights A = (1 - x) y, B = x y, C = (1 - x)(1 - y),
// D = x (1 - y), and gain = (sqrt (weight) - 1) * depth + 1. Depth 0 leaves every
// gain at 1; depth 1 gives gains whose squares sum to 1. A non-finite position
// counts as the centre and a non-finite depth as 0. A pure function, safe on any
// thread.
std::array<float, 4> vectorCornerGains (float x, float y, float depth) noexcept;
} // namespace orvel
