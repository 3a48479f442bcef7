#pragma once

#include "engine/EngineSettings.h"

#include <array>

namespace orvel
{
// Plays one multi-segment envelope: up to 32 points with levels in -1..1 joined
// by curved, straight or stepped segments, run once, looped between two points
// or held at a sustain point until release, over a free duration or a length in
// beats at the host tempo.
//
// The player keeps its own repaired copy of the settings and a compiled table of
// point times; the times are rebuilt only when the point layout changes, so
// configuring it every block costs a copy and a few comparisons. Everything here
// runs on the audio thread: no allocation, no locks.
class MsegPlayer
{
public:
    static constexpr int maxPoints = msegMaxPoints;
    static constexpr int maxSegments = msegMaxPoints - 1;

    MsegPlayer() noexcept;

    // Rate limited to 1..768000 Hz; a non-finite rate means 44100 Hz.
    void prepare (double newSampleRate) noexcept;

    // Limited to 20..400 bpm; a non-finite tempo is ignored.
    void setTempo (double bpm) noexcept;

    // Takes a block's settings, repairing anything out of range or not finite.
    void configure (const MsegSettings& newSettings) noexcept;

    void reset() noexcept;

    // Note-on: leaves the release; restarts when the retrigger mode is note (1).
    void noteRetrigger() noexcept;
    // The voice's name for the same note-on hook.
    void noteOn() noexcept { noteRetrigger(); }
    // Host transport start: leaves the release; restarts when the mode is transport (2).
    void transportRetrigger() noexcept;
    void release() noexcept { released = true; }

    // The value at the current position (unipolar 0..1 when set, else -1..1),
    // then one sample's advance.
    float process() noexcept;
    // The same advance without the value, for a player that nothing reads.
    void advance() noexcept;
    // The same as `samples` calls of advance.
    void advance (int samples) noexcept;

    // The envelope's bipolar value at a normalised position (limited to 0..1).
    float evaluate (double x) const noexcept;

    // Length in beats of a sync division; an unknown division counts as 4 beats.
    static double syncBeats (int syncRate) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    double getPosition() const noexcept { return position; }
    bool isReleased() const noexcept { return released; }
    double getIncrement() const noexcept { return increment; }
    const MsegSettings& getSettings() const noexcept { return settings; }

    // Compiled time of point i (0..31) and length of segment i (0..30), indices clamped.
    double getPointTime (int index) const noexcept;
    double getSegmentLength (int index) const noexcept;

private:
    void updateIncrement() noexcept;
    void compile() noexcept;
    int activePointCount() const noexcept;

    double sampleRate = 44100.0;
    double tempo = 120.0;
    double position = 0.0;
    bool released = false;
    MsegSettings settings;
    double increment = 0.0;
    std::array<double, maxPoints> times {};
    std::array<double, maxSegments> segmentLengths {};
};
} // namespace orvel
