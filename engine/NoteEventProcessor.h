#pragma once

#include "engine/EngineSettings.h"
#include "engine/NoteEvent.h"

#include <array>
#include <cstdint>
#include <limits>

namespace orvel
{
// The arpeggiator, chord and sequencer block of the engine settings.
using NoteProcessorSettings = ArpeggiatorSettings;

// Stands between the incoming note events and the voices: chord memory, the
// arpeggiator and the 32-step sequencer.
//
// With nothing on, events pass through unchanged; chord memory alone turns every
// note-on and note-off into four. With the arpeggiator or the sequencer on
// ("generating") the played notes are swallowed into a held-note table and the
// processor emits its own monophonic note stream on a rhythmic grid, either free
// running or locked to the host's beat position. The sequencer's mod lane drives
// Macro 8.
//
// Audio thread only. Every table is a fixed array; processEvent and tick neither
// allocate, lock nor call the system.
class NoteEventProcessor
{
public:
    static constexpr int maxListEntries = 2048; // 128 notes x 4 chord tones x 4 octaves
    static constexpr int channelCount = 16;
    static constexpr uint32_t randomSeed = 0xa341316cu;
    static constexpr int64_t noStep = std::numeric_limits<int64_t>::min();

    NoteEventProcessor() noexcept;

    // Rate limited to 1..768000 Hz (44100 when not finite); clears all runtime state.
    void prepare (double newSampleRate) noexcept;

    // Clears all runtime state (held notes, pedals, positions, sounding note,
    // transport); keeps the rate, the tempo, the settings and the random state.
    void reset() noexcept;

    // Takes a block's settings, limited. Switching generation on or off, or chord
    // memory, silences everything at the next tick and starts over; a new rate or
    // sequence length starts a fresh step at the next tick.
    void configure (const ArpeggiatorSettings& newSettings) noexcept;

    // Tempo limited to 20..400 bpm; a tempo that is not finite counts as 120.
    void setTempo (double bpm) noexcept;

    // The host's tempo, song position in quarter notes and playing flag. A start,
    // a stop or a jump of more than 0.35 beats resynchronises (silencing a sounding
    // note at the next tick). A position that is not finite counts as no position.
    void setTransport (double bpm, double beatPosition, bool playing) noexcept;

    // No host position: free-running timing.
    void clearTransport() noexcept;

    // One incoming event; whatever it produces is appended to the list.
    void processEvent (const NoteEvent& event, NoteEventList& output) noexcept;
    void handleEvent (const NoteEvent& event, NoteEventList& output) noexcept { processEvent (event, output); }

    // The all-notes-off flush of a mode change, when one is pending. Called at the
    // start of a sample, before that sample's incoming events, so notes played
    // together with the change are not silenced by it; tick() calls it too.
    void flushPendingReset (NoteEventList& output) noexcept;

    // One sample, after that sample's incoming events.
    void tick (NoteEventList& output) noexcept;

    // Whether ticks without incoming events would emit nothing and change
    // nothing but the clock: generating, with no flush pending, no note held
    // and none sounding. A tick would take the same step first.
    bool idlesWithoutNotes() noexcept;
    // `samples` such ticks at once; only after idlesWithoutNotes.
    void advanceIdle (int samples) noexcept;

    // The arpeggiator or the sequencer is on: the processor generates notes.
    bool isActive() const noexcept { return settings.arpEnabled || settings.seqEnabled; }
    // Generating, or a generated note is still sounding.
    bool isBusy() const noexcept { return isActive() || sounding; }
    // The next tick starts with the all-notes-off flush.
    bool hasPendingFlush() const noexcept { return resetPending; }

    // Length in beats of one step of a rate choice; an unknown choice counts as 1/16.
    static double divisionBeats (int rate) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    double getBeatPosition() const noexcept { return beatPosition; }
    bool isTransportKnown() const noexcept { return transportKnown; }
    bool isTransportPlaying() const noexcept { return transportPlaying; }
    const ArpeggiatorSettings& getSettings() const noexcept { return settings; }

private:
    struct HeldNote
    {
        bool active = false;
        bool keyDown = false;
        float velocity = 0.0f;
        int32_t channel = 1;
        uint64_t pressOrder = 0;
    };

    struct ListEntry
    {
        int32_t note = 60;
        float velocity = 1.0f;
        int32_t channel = 1;
        uint64_t sortKey = 0;    // press order, times 8 plus the chord tone with chord memory
        uint64_t pressOrder = 0;
        int32_t chordTone = 0;
        int32_t buildIndex = 0;  // position before sorting: makes every sort stable
    };

    struct PlayedNote
    {
        int32_t note = 60;
        int32_t channel = 1;
        float velocity = 1.0f;
    };

    bool generating() const noexcept { return isActive(); }
    bool synced() const noexcept { return transportKnown && transportPlaying; }
    int activeRate() const noexcept { return settings.seqEnabled ? settings.seqRate : settings.arpRate; }
    double activeSwing() const noexcept { return settings.arpEnabled ? static_cast<double> (settings.arpSwing) : 0.0; }

    void clearRuntimeState() noexcept;
    void restart() noexcept;
    void resynchronise (double hostPosition) noexcept;
    uint32_t nextRandom() noexcept;

    void rebuildListIfNeeded() noexcept;
    int chooseEntry() noexcept;
    int64_t stepLength (int64_t stepIndex) const noexcept;
    void triggerStep (bool freeRunning, int64_t stepIndex, NoteEventList& output) noexcept;
    void releaseSounding (NoteEventList& output) noexcept;
    void emitNoteOn (const PlayedNote& note, NoteEventList& output) noexcept;
    void releaseUnpedalledNotes (int channel) noexcept;
    void clearHeldNotes() noexcept;

    void expandChord (const NoteEvent& event, NoteEventList& output) noexcept;
    void clearChordMemory() noexcept;

    double sampleRate = 44100.0;
    double tempo = 120.0;
    ArpeggiatorSettings settings;

    std::array<HeldNote, 128> held {};
    uint64_t pressCounter = 0;
    std::array<bool, channelCount> pedalDown {};

    std::array<ListEntry, maxListEntries> list {};
    int listLength = 0;
    bool listNeedsRebuild = true;

    int arpPosition = 0;
    bool ascending = true;
    int sequencerStep = 0;
    int64_t freeStepCounter = 0;

    // Transport state.
    bool transportKnown = false;
    bool transportPlaying = false;
    double beatPosition = 0.0;
    // The position is the anchor (the last host position or tempo change) plus the
    // samples since, so that it lands exactly on grid lines instead of drifting.
    double anchorPosition = 0.0;
    int64_t samplesSinceAnchor = 0;
    int64_t lastSyncedStep = noStep;

    uint32_t randomState = randomSeed;

    int64_t samplesToNextStep = 0;
    int64_t gateSamplesLeft = 0;
    int64_t gateLength = 0;
    int64_t ratchetSamplesLeft = 0;
    int64_t ratchetInterval = 0;
    int ratchetsLeft = 0;

    PlayedNote soundingNote;
    bool sounding = false;
    PlayedNote pendingNote;

    bool resetPending = false;

    // Chord memory alone: the four notes each (channel, key) started, so that its
    // note-off ends exactly those even after the transpose or the intervals moved.
    // An entry whose first note is -1 is empty.
    std::array<std::array<int8_t, 4>, channelCount * 128> chordNotesSent {};
};
} // namespace orvel
