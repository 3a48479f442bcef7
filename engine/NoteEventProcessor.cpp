/*
 * Turns held keys into arpeggio or sequencer steps, expands single keys into chords, or passes
 * records through when neither is active. While generating, processEvent records keys and pedals
 * in a table, and tick, called once per sample, builds a note list from it and emits the notes.
 * Steps come from a sample countdown when running free and from the beat position when synced to
 * the host. The configuration and transport calls have no output list, so they leave a pending
 * reset that the next tick sends before anything else.
 */
#include "engine/NoteEventProcessor.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr int modeUp = 0;
constexpr int modeDown = 1;
constexpr int modeUpDown = 2;
constexpr int modeRandom = 3;
constexpr int modeOrder = 4;

constexpr int32_t sequencerMacroIndex = 7; // Macro 8

// Resynchronise when the host's position and ours disagree by more than this.
constexpr double resyncToleranceBeats = 0.35;

// Host positions beyond this are limited so that step indices stay exact integers
// and a sample's advance still changes the position (about 15 years at 120 bpm).
constexpr double maxBeatPosition = 1.0e9;

// Rounding of the beat position must not move a step start that falls exactly on
// a sample one sample later; far below one sample at any rate and tempo.
constexpr double gridToleranceBeats = 1.0e-9;

// Scales the top 24 bits of a random draw to 0 up to, but not including, 1: the largest result is
// 16777215 / 16777216.
constexpr double unitFromTop24Bits = 1.0 / 16777216.0;

// std::clamp lets a NaN through, so values pass here before they are limited.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

float limitUnit (float value) noexcept
{
    return std::clamp (finiteOr (value, 0.0f), 0.0f, 1.0f);
}

// Takes 64 bits so that sums of note, transpose, interval and octave are formed before limiting.
// Notes beyond the range collect at 0 or 127 instead of being dropped.
int32_t limitNote (int64_t note) noexcept
{
    return static_cast<int32_t> (std::clamp<int64_t> (note, 0, 127));
}

int32_t limitChannel (int32_t channel) noexcept
{
    return std::clamp (channel, 1, NoteEventProcessor::channelCount);
}

// Repairs a copy so that the code below can divide and index without further checks: sequence
// length and ratchet are divisors and must be at least 1, and the length must not exceed the step
// array.
ArpeggiatorSettings limited (const ArpeggiatorSettings& source) noexcept
{
    auto s = source;
    s.arpMode = std::clamp (s.arpMode, 0, 4);
    s.arpRate = std::clamp (s.arpRate, 0, 5);
    s.arpOctaves = std::clamp (s.arpOctaves, 1, 4);
    s.arpGate = std::clamp (finiteOr (s.arpGate, 0.75f), 0.05f, 1.0f);
    // At the largest swing the short step still keeps 1 - 0.375 = 0.625 of its length.
    s.arpSwing = std::clamp (finiteOr (s.arpSwing, 0.0f), 0.0f, 0.75f);
    s.chordTranspose = std::clamp (s.chordTranspose, -24, 24);

    for (auto& interval : s.chordIntervals)
        interval = std::clamp (interval, -24, 24);

    s.seqRate = std::clamp (s.seqRate, 0, 5);
    s.seqLength = std::clamp (s.seqLength, 1, sequencerStepCount);

    for (auto& step : s.steps)
    {
        step.pitch = std::clamp (step.pitch, -24, 24);
        step.velocity = std::clamp (finiteOr (step.velocity, 1.0f), 0.0f, 1.0f);
        step.gate = std::clamp (finiteOr (step.gate, 0.8f), 0.05f, 1.0f);
        step.probability = std::clamp (finiteOr (step.probability, 1.0f), 0.0f, 1.0f);
        step.ratchet = std::clamp (step.ratchet, 1, 4);
        step.mod = std::clamp (finiteOr (step.mod, 0.0f), 0.0f, 1.0f);
    }

    return s;
}

NoteEvent makeEvent (int32_t kind, int32_t number, int32_t channel, float velocity, float value) noexcept
{
    NoteEvent event;
    event.kind = kind;
    event.number = number;
    event.channel = channel;
    event.velocity = velocity;
    event.value = value;
    // The output list covers a single sample, so these records carry no offset of their own.
    event.sampleOffset = 0;
    event.controller = 0;
    return event;
}
} // namespace

NoteEventProcessor::NoteEventProcessor() noexcept
{
    // A chord entry counts as empty while its first note is negative, so the table must be marked
    // before a note-off looks into it.
    clearChordMemory();
}

// Rates 4 and 5 are triplets, a third and a sixth of a beat. At 120 bpm and 48000 Hz a beat is
// 24000 samples, so rate 2 gives 6000.
double NoteEventProcessor::divisionBeats (int rate) noexcept
{
    switch (rate)
    {
        case 0: return 1.0;
        case 1: return 0.5;
        case 2: return 0.25;
        case 3: return 0.125;
        case 4: return 1.0 / 3.0;
        case 5: return 1.0 / 6.0;
        default: return 0.25;
    }
}

void NoteEventProcessor::prepare (double newSampleRate) noexcept
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, 1.0, 768000.0) : 44100.0;
    // The running countdowns were measured at the old rate, so they are dropped.
    clearRuntimeState();
}

void NoteEventProcessor::reset() noexcept
{
    clearRuntimeState();
}

// Settings, tempo, sample rate and random state survive. Unlike restart, it queues no note-offs: a
// sounding note is simply forgotten.
void NoteEventProcessor::clearRuntimeState() noexcept
{
    held.fill ({});
    pressCounter = 0;
    pedalDown.fill (false);
    listLength = 0;
    listNeedsRebuild = true;

    arpPosition = 0;
    ascending = true;
    sequencerStep = 0;
    freeStepCounter = 0;

    // Makes the next finite host position count as a first one, which resynchronises.
    transportKnown = false;
    transportPlaying = false;
    beatPosition = 0.0;
    anchorPosition = 0.0;
    samplesSinceAnchor = 0;
    lastSyncedStep = noStep;

    samplesToNextStep = 0;
    gateSamplesLeft = 0;
    gateLength = 0;
    ratchetSamplesLeft = 0;
    ratchetInterval = 0;
    ratchetsLeft = 0;

    soundingNote = {};
    sounding = false;
    pendingNote = {};
    resetPending = false;

    clearChordMemory();
}

void NoteEventProcessor::configure (const ArpeggiatorSettings& newSettings) noexcept
{
    const auto next = limited (newSettings);
    const auto& old = settings;

    // Compares whether anything generates at all. Swapping the arpeggiator for the sequencer in
    // one call therefore keeps the held keys and just rebuilds the list.
    const bool generationChanged = (next.arpEnabled || next.seqEnabled) != (old.arpEnabled || old.seqEnabled);
    const bool chordChanged = next.chordEnabled != old.chordEnabled;
    const bool timingChanged = next.seqRate != old.seqRate || next.arpRate != old.arpRate
                            || next.seqLength != old.seqLength;

    // Only these shape the note list; rebuilding it for anything else would give
    // the same list, so a per-block configure does not sort 2048 entries for nothing.
    const bool listChanged = next.arpEnabled != old.arpEnabled || next.seqEnabled != old.seqEnabled
                          || next.arpMode != old.arpMode || next.arpOctaves != old.arpOctaves || chordChanged
                          || next.chordTranspose != old.chordTranspose || next.chordIntervals != old.chordIntervals;

    // `old` refers to this same object, so every comparison has to be made above this line.
    settings = next;

    // These switches change who owns the held notes, the engine or the table here. Everything is
    // silenced, and keys still down must be pressed again to sound.
    if (generationChanged || chordChanged)
        restart();

    if (listChanged)
        listNeedsRebuild = true;

    if (timingChanged)
    {
        // Makes a step due at once. A stored step index belongs to the old grid and means nothing
        // on the new one, so it is cleared too.
        samplesToNextStep = 0;
        lastSyncedStep = noStep;
    }
}

// Leaves the sounding note marked, because flushPendingReset still needs it to send the note-off.
// Pedal states and the beat clock are kept.
void NoteEventProcessor::restart() noexcept
{
    resetPending = true;

    samplesToNextStep = 0;
    gateSamplesLeft = 0;
    gateLength = 0;
    ratchetSamplesLeft = 0;
    ratchetInterval = 0;
    ratchetsLeft = 0;
    lastSyncedStep = noStep;

    arpPosition = 0;
    ascending = true;
    sequencerStep = 0;
    freeStepCounter = 0;

    clearHeldNotes();
    clearChordMemory();
}

void NoteEventProcessor::setTempo (double bpm) noexcept
{
    const auto next = std::isfinite (bpm) ? std::clamp (bpm, 20.0, 400.0) : 120.0;

    if (next == tempo)
        return;

    // The position so far was reached at the old tempo; the new one counts from here.
    anchorPosition = beatPosition;
    // Without moving the anchor, the samples already counted would be valued again at the new
    // tempo: at 48000 Hz, 24000 samples are 1 beat at 120 bpm but 0.5 at 60, and the position
    // would jump.
    samplesSinceAnchor = 0;
    tempo = next;
}

void NoteEventProcessor::setTransport (double bpm, double hostPosition, bool playing) noexcept
{
    setTempo (bpm);

    // A position that is not finite means there is no host clock to follow.
    if (! std::isfinite (hostPosition))
    {
        clearTransport();
        return;
    }

    const auto position = std::clamp (hostPosition, -maxBeatPosition, maxBeatPosition);

    // A first position, a start or stop, or a jump restarts the step grid. Going from beat 8 back
    // to 4 does so, while a difference of 0.1 beats is simply adopted below.
    if (! transportKnown || playing != transportPlaying
        || std::abs (position - beatPosition) > resyncToleranceBeats)
        resynchronise (position);

    // Each call anchors the clock afresh on the host, so a small deviation does not carry over
    // into the next block.
    anchorPosition = position;
    samplesSinceAnchor = 0;
    beatPosition = position;

    transportKnown = true;
    transportPlaying = playing;
}

void NoteEventProcessor::resynchronise (double hostPosition) noexcept
{
    beatPosition = hostPosition;
    lastSyncedStep = noStep;
    samplesToNextStep = 0;
    // With the gate countdown gone, nothing else would end the current note on time, hence the
    // pending reset below. Held keys stay in the table, so the pattern goes on from the new
    // position.
    gateSamplesLeft = 0;
    ratchetSamplesLeft = 0;
    ratchetsLeft = 0;

    if (sounding)
        resetPending = true;
}

void NoteEventProcessor::clearTransport() noexcept
{
    // Losing a running host makes the next step due at once; one that was already stopped leaves
    // the countdown alone.
    if (transportKnown && transportPlaying)
    {
        samplesToNextStep = 0;
        lastSyncedStep = noStep;
    }

    transportKnown = false;
    transportPlaying = false;
}

uint32_t NoteEventProcessor::nextRandom() noexcept
{
    // A linear congruential generator whose unsigned overflow is the intended modulo of 2^32. The
    // low bits of such a generator repeat quickly, so the callers shift them out.
    randomState = randomState * 1664525u + 1013904223u;
    return randomState;
}

//==============================================================================
void NoteEventProcessor::processEvent (const NoteEvent& event, NoteEventList& output) noexcept
{
    // Codes outside the known kinds stop here; the default case below forwards known kinds that
    // need no handling.
    if (event.kind < NoteEvent::NoteOn || event.kind > NoteEvent::MpeMasterBend)
        return;

    switch (event.kind)
    {
        case NoteEvent::NoteOn:
            if (generating())
            {
                // The key goes into the table and no note is sent here; tick plays it. There is
                // one entry per note number, so a repeated press takes over velocity and channel
                // and becomes the newest key.
                auto& note = held[static_cast<size_t> (limitNote (event.number))];
                note.active = true;
                note.keyDown = true;
                note.velocity = limitUnit (event.velocity);
                note.channel = limitChannel (event.channel);
                note.pressOrder = ++pressCounter;
                listNeedsRebuild = true;
            }
            else if (settings.chordEnabled)
            {
                expandChord (event, output);
            }
            else
            {
                output.append (event);
            }
            return;

        case NoteEvent::NoteOff:
            if (generating())
            {
                auto& note = held[static_cast<size_t> (limitNote (event.number))];
                note.keyDown = false;

                // With the pedal down the key stays active and keeps playing in the pattern until
                // releaseUnpedalledNotes removes it.
                if (! pedalDown[static_cast<size_t> (limitChannel (event.channel) - 1)])
                    note.active = false;

                listNeedsRebuild = true;
            }
            else if (settings.chordEnabled)
            {
                expandChord (event, output);
            }
            else
            {
                output.append (event);
            }
            return;

        case NoteEvent::AllNotesOff:
            // The generator's own note-off is sent ahead of the event. Resetting the free step
            // counter makes the next free-running step an even, long one when swing is used.
            clearHeldNotes();
            releaseSounding (output);
            freeStepCounter = 0;
            ratchetsLeft = 0;
            clearChordMemory();
            output.append (event);
            return;

        case NoteEvent::Sustain:
        {
            const bool down = event.value >= 0.5f;

            // Channel 0 stands for every channel, so each pedal is handled in turn.
            if (event.channel <= 0)
            {
                for (int channel = 1; channel <= channelCount; ++channel)
                {
                    auto& pedal = pedalDown[static_cast<size_t> (channel - 1)];

                    if (down)
                    {
                        pedal = true;
                    }
                    else if (pedal)
                    {
                        pedal = false;
                        releaseUnpedalledNotes (channel);
                    }
                }
            }
            else
            {
                const auto channel = limitChannel (event.channel);
                auto& pedal = pedalDown[static_cast<size_t> (channel - 1)];
                const bool wasDown = pedal;
                pedal = down;

                // Acts on the change from down to up, so repeated pedal-up messages do no work.
                if (wasDown && ! down)
                    releaseUnpedalledNotes (channel);
            }

            // While generating, the held-note table does the sustaining; a voice
            // held by the pedal would ring on past its arpeggio step.
            if (generating())
            {
                auto passed = event;
                passed.value = 0.0f;
                output.append (passed);
            }
            else
            {
                output.append (event);
            }
            return;
        }

        default:
            output.append (event);
            return;
    }
}

void NoteEventProcessor::releaseUnpedalledNotes (int channel) noexcept
{
    for (auto& note : held)
    {
        // Keys still pressed remain active. The channel compared is the one stored at the latest
        // note-on.
        if (note.active && ! note.keyDown && note.channel == channel)
        {
            note.active = false;
            listNeedsRebuild = true;
        }
    }
}

void NoteEventProcessor::clearHeldNotes() noexcept
{
    // Pedal states are left alone, so a pedal that stays down also sustains keys pressed
    // afterwards.
    held.fill ({});
    listNeedsRebuild = true;
}

// Sends four events for one key and remembers the notes of each note-on, so the note-off releases
// the same ones even if the chord changed meanwhile. With no transpose and intervals 0, 4, 7 and
// 12, key 60 sends 60, 64, 67 and 72, and its release ends those four even after a transpose of 2.
void NoteEventProcessor::expandChord (const NoteEvent& event, NoteEventList& output) noexcept
{
    const bool noteOn = event.kind == NoteEvent::NoteOn;
    const bool keyInRange = event.number >= 0 && event.number <= 127;
    // One entry per channel and key: key 60 on channel 2 uses index 128 + 60 = 188. A number
    // outside 0..127 has no entry, so its chord is worked out anew each time.
    auto* memory = keyInRange ? &chordNotesSent[static_cast<size_t> ((limitChannel (event.channel) - 1) * 128 + event.number)]
                              : nullptr;

    std::array<int8_t, 4> notes {};

    if (! noteOn && memory != nullptr && (*memory)[0] >= 0)
    {
        notes = *memory;
        (*memory)[0] = -1;
    }
    else
    {
        // Limited first so that no sum can overflow.
        const auto root = static_cast<int64_t> (std::clamp (event.number, -1000, 1000)) + settings.chordTranspose;

        // Limited notes fit in int8_t, which leaves -1 free as the empty mark.
        for (size_t i = 0; i < notes.size(); ++i)
            notes[i] = static_cast<int8_t> (limitNote (root + settings.chordIntervals[i]));

        if (noteOn && memory != nullptr)
            *memory = notes;
    }

    for (const auto note : notes)
    {
        auto expanded = event;
        expanded.number = note;
        output.append (expanded);
    }
}

void NoteEventProcessor::clearChordMemory() noexcept
{
    for (auto& notes : chordNotesSent)
        notes[0] = -1;
}

//==============================================================================
void NoteEventProcessor::rebuildListIfNeeded() noexcept
{
    // Key and setting changes only raise the flag, so several changes before the next use cost one
    // rebuild.
    if (! listNeedsRebuild)
        return;

    listNeedsRebuild = false;
    listLength = 0;

    // The octave range belongs to the arpeggiator; with the sequencer alone each key or chord tone
    // appears once.
    const int octaves = settings.arpEnabled ? settings.arpOctaves : 1;

    const auto add = [this] (int64_t note, const HeldNote& source, uint64_t sortKey, int chordTone)
    {
        // Entries beyond the capacity are left out, which keeps the fixed array in bounds.
        if (listLength >= maxListEntries)
            return;

        auto& entry = list[static_cast<size_t> (listLength)];
        entry.note = limitNote (note);
        entry.velocity = source.velocity;
        entry.channel = source.channel;
        entry.sortKey = sortKey;
        entry.pressOrder = source.pressOrder;
        entry.chordTone = chordTone;
        entry.buildIndex = listLength;
        ++listLength;
    };

    for (int n = 0; n < 128; ++n)
    {
        const auto& note = held[static_cast<size_t> (n)];

        if (! note.active)
            continue;

        if (settings.chordEnabled)
        {
            // Multiplying the press order by 8 leaves room for the chord tone without reaching the
            // next key: press 5 uses sort keys 40..43 and press 6 starts at 48. Octave copies
            // share a sort key, and the build index then puts the lower octave first.
            for (int k = 0; k < 4; ++k)
                for (int o = 0; o < octaves; ++o)
                    add (static_cast<int64_t> (n) + settings.chordTranspose + settings.chordIntervals[static_cast<size_t> (k)] + 12 * o,
                         note, note.pressOrder * 8u + static_cast<uint64_t> (k), k);
        }
        else
        {
            for (int o = 0; o < octaves; ++o)
                add (n + 12 * o, note, note.pressOrder, 0);
        }
    }

    // The random mode and the sequencer alone do not depend on the order, so their lists stay as
    // built.
    if (settings.arpEnabled && listLength > 1)
    {
        const auto begin = list.begin();
        const auto end = begin + listLength;

        // The build index as the last key makes the in-place sort stable without
        // scratch storage.
        if (settings.arpMode == modeUp || settings.arpMode == modeDown || settings.arpMode == modeUpDown)
        {
            // All three modes share one list ascending by pitch; the direction is applied in
            // chooseEntry. Equal notes keep the order of their presses.
            std::sort (begin, end, [] (const ListEntry& a, const ListEntry& b)
            {
                if (a.note != b.note)
                    return a.note < b.note;
                if (a.sortKey != b.sortKey)
                    return a.sortKey < b.sortKey;
                return a.buildIndex < b.buildIndex;
            });
        }
        else if (settings.arpMode == modeOrder)
        {
            std::sort (begin, end, [] (const ListEntry& a, const ListEntry& b)
            {
                if (a.sortKey != b.sortKey)
                    return a.sortKey < b.sortKey;
                return a.buildIndex < b.buildIndex;
            });
        }
    }

    // The list may have shrunk: position 5 in a list of three becomes 2, so the pattern carries on
    // without a restart.
    arpPosition = listLength == 0 ? 0 : std::clamp (arpPosition, 0, listLength - 1);
}

// Returns the list index to play, or -1 for an empty list, and moves the arpeggio on. Call it once
// per step, since each arpeggiator call changes either the position or the random state, apart
// from a single-entry list in up-down mode.
int NoteEventProcessor::chooseEntry() noexcept
{
    const int n = listLength;

    if (n <= 0)
        return -1;

    if (! settings.arpEnabled)
    {
        // The sequencer alone plays the newest key (its first chord tone).
        int best = 0;

        for (int i = 1; i < n; ++i)
        {
            const auto& candidate = list[static_cast<size_t> (i)];
            const auto& current = list[static_cast<size_t> (best)];

            if (candidate.pressOrder > current.pressOrder
                || (candidate.pressOrder == current.pressOrder && candidate.chordTone < current.chordTone))
                best = i;
        }

        return best;
    }

    switch (settings.arpMode)
    {
        case modeDown:
        {
            // Here the position is the entry played last, not the next one. Starting from 0, a
            // list of three plays 2, 1, 0, 2.
            const int q = arpPosition <= 0 ? n - 1 : arpPosition - 1;
            arpPosition = q;
            return q;
        }

        case modeUpDown:
        {
            if (n == 1)
                return 0;

            // The direction turns as the position reaches an end, so the end notes are not
            // doubled: three entries play 0, 1, 2, 1, 0, 1.
            const int play = std::clamp (arpPosition, 0, n - 1);

            if (ascending)
            {
                arpPosition = play + 1;

                if (arpPosition >= n - 1)
                {
                    ascending = false;
                    arpPosition = n - 1;
                }
            }
            else
            {
                arpPosition = play - 1;

                if (arpPosition <= 0)
                {
                    ascending = true;
                    arpPosition = 0;
                }
            }

            return play;
        }

        case modeRandom:
        {
            // A draw of 0.7 with four entries gives 2.8, so entry 2. The same entry may come up
            // twice in a row.
            const auto draw = static_cast<double> (nextRandom() >> 8) * unitFromTop24Bits;
            return static_cast<int> (draw * n) % n;
        }

        case modeUp:
        case modeOrder:
        default:
        {
            const int play = std::clamp (arpPosition, 0, n - 1);
            arpPosition = (play + 1) % n;
            return play;
        }
    }
}

// Swing lengthens even steps and shortens odd ones by the same amount, so a pair keeps its total.
// At 120 bpm, 48000 Hz and a quarter of a beat, a swing of 0.5 gives 7500 and 4500 samples,
// together 12000.
int64_t NoteEventProcessor::stepLength (int64_t stepIndex) const noexcept
{
    const auto swing = activeSwing();
    const auto factor = (stepIndex & 1) != 0 ? 1.0 - swing * 0.5 : 1.0 + swing * 0.5;
    const auto samples = divisionBeats (activeRate()) * sampleRate * 60.0 / tempo * factor;
    // At very low sample rates a step could round to 0 samples; at least 1 keeps the countdown
    // moving.
    return std::max<int64_t> (1, std::llround (samples));
}

// Plays one step: picks the entry, applies the sequencer step, draws the probability and starts
// the gate and ratchet countdowns. When running free, the step index passed in is ignored and the
// own counter is used.
void NoteEventProcessor::triggerStep (bool freeRunning, int64_t stepIndex, NoteEventList& output) noexcept
{
    rebuildListIfNeeded();

    if (listLength <= 0)
        return;

    if (freeRunning)
        samplesToNextStep = stepLength (freeStepCounter++);
    else
        samplesToNextStep = stepLength (stepIndex);

    const auto chosen = chooseEntry();

    if (chosen < 0)
        return;

    const auto entry = list[static_cast<size_t> (chosen)];
    const SequencerStep* step = nullptr;

    if (settings.seqEnabled)
    {
        const int length = settings.seqLength;
        int s = 0;

        if (freeRunning)
        {
            // The stored step may lie past a sequence that has since been shortened: step 10 with
            // length 8 continues at 2.
            s = sequencerStep % length;
            sequencerStep = s + 1 >= length ? 0 : s + 1;
        }
        else
        {
            // Host positions before zero give negative indices, and % keeps their sign. Adding the
            // length repairs that: -1 with length 16 becomes 15.
            s = static_cast<int> (((stepIndex % length) + length) % length);
            sequencerStep = (s + 1) % length;
        }

        step = &settings.steps[static_cast<size_t> (s)];
        // Sent ahead of the probability draw, so a step that stays silent still sets its macro
        // value.
        output.append (makeEvent (NoteEvent::Macro, sequencerMacroIndex, entry.channel, 0.0f, step->mod));
    }

    // A draw in 0..1 (never 1) below the probability plays, so 1 always plays
    // and 0 never does.
    const auto probability = step != nullptr ? step->probability : 1.0f;
    // Drawn on steps without a sequencer too, so every step that gets this far uses one random
    // number here.
    const auto draw = static_cast<double> (nextRandom() >> 8) * unitFromTop24Bits;

    if (draw >= static_cast<double> (probability))
    {
        // A skipped step still ends the previous note and cancels its remaining repeats.
        releaseSounding (output);
        ratchetsLeft = 0;
        return;
    }

    PlayedNote note;
    note.note = limitNote (static_cast<int64_t> (step != nullptr ? step->pitch : 0) + entry.note);
    note.velocity = std::clamp ((step != nullptr ? step->velocity : 1.0f) * entry.velocity, 0.0f, 1.0f);
    note.channel = entry.channel;

    const int ratchets = step != nullptr ? step->ratchet : 1;
    // The repeats split the step evenly: 6000 samples with three ratchets start a note every 2000.
    // A remainder falls after the last one.
    const auto interval = std::max<int64_t> (1, samplesToNextStep / ratchets);
    const auto gateFactor = (settings.arpEnabled ? static_cast<double> (settings.arpGate) : 1.0)
                          * (step != nullptr ? static_cast<double> (step->gate) : 0.8);
    // With arpeggio gate 0.75 and step gate 0.8, an interval of 2000 gives 1200 samples. The lower
    // bound guarantees a note-off later than its note-on; the upper one ends the note no later
    // than the next repeat.
    const auto gate = std::clamp (static_cast<int64_t> (static_cast<double> (interval) * gateFactor), int64_t { 1 }, interval);

    // The old note ends before the new one starts, so a repeated pitch is not cut off by its own
    // earlier note-off.
    releaseSounding (output);
    emitNoteOn (note, output);

    ratchetsLeft = ratchets - 1;
    pendingNote = note;
    ratchetInterval = interval;
    gateLength = gate;
    gateSamplesLeft = gate;
    // Zero switches the repeat countdown off when there is a single note.
    ratchetSamplesLeft = ratchetsLeft > 0 ? interval : 0;
}

void NoteEventProcessor::emitNoteOn (const PlayedNote& note, NoteEventList& output) noexcept
{
    output.append (makeEvent (NoteEvent::NoteOn, note.note, note.channel, note.velocity, 0.0f));
    // Stores exactly what was sent, so the note-off matches even if the key or settings change.
    // One note is tracked at a time, so callers release the previous one first.
    soundingNote = note;
    sounding = true;
}

void NoteEventProcessor::releaseSounding (NoteEventList& output) noexcept
{
    // The gate, the next step and a reset may all try to end the same note; the flag lets just the
    // first one send a note-off.
    if (! sounding)
        return;

    output.append (makeEvent (NoteEvent::NoteOff, soundingNote.note, soundingNote.channel, 0.0f, 0.0f));
    sounding = false;
}

void NoteEventProcessor::flushPendingReset (NoteEventList& output) noexcept
{
    if (! resetPending)
        return;

    releaseSounding (output);
    // Channel 0 addresses every channel. The pedal-up records that follow free notes the engine
    // may still be sustaining.
    output.append (makeEvent (NoteEvent::AllNotesOff, 0, 0, 0.0f, 0.0f));

    for (int channel = 1; channel <= channelCount; ++channel)
        output.append (makeEvent (NoteEvent::Sustain, 0, channel, 0.0f, 0.0f));

    resetPending = false;
}

// Advances one sample. The reset goes out even when nothing generates any more, so switching the
// arpeggiator off still silences its last note.
void NoteEventProcessor::tick (NoteEventList& output) noexcept
{
    flushPendingReset (output);

    if (! generating())
        return;

    rebuildListIfNeeded();

    if (listLength > 0)
    {
        // The gate is counted before repeats and steps, so a full-length note is released ahead of
        // the note that follows it.
        if (gateSamplesLeft > 0 && --gateSamplesLeft == 0)
            releaseSounding (output);

        // With an interval of 2000, the repeats fall 2000 and 4000 samples after the step's first
        // note.
        if (ratchetSamplesLeft > 0 && --ratchetSamplesLeft == 0 && ratchetsLeft > 0)
        {
            releaseSounding (output);
            emitNoteOn (pendingNote, output);
            gateSamplesLeft = gateLength;
            --ratchetsLeft;
            ratchetSamplesLeft = ratchetsLeft > 0 ? ratchetInterval : 0;
        }

        if (! synced())
        {
            if (samplesToNextStep < 1)
                triggerStep (true, 0, output);

            // Counts the sample just handled, including the one that triggered, so a step of 6000
            // samples is followed by the next exactly 6000 later.
            --samplesToNextStep;
            return;
        }

        const auto division = divisionBeats (activeRate());
        const auto pairLength = 2.0 * division;
        const auto position = beatPosition + gridToleranceBeats;
        // Rounding down rather than towards zero keeps the grid regular before beat 0. With a
        // division of 0.25 and swing 0.5, position -0.1 falls in pair -1 at offset 0.4, past the
        // boundary at 0.3125, which gives step -1.
        const auto pair = std::floor (position / pairLength);
        // The boundary uses the same 1 + swing / 2 factor as the long step in stepLength; change
        // both together.
        const auto secondHalf = position - pairLength * pair >= (1.0 + activeSwing() * 0.5) * division;
        const auto stepIndex = 2 * static_cast<int64_t> (pair) + (secondHalf ? 1 : 0);

        // Any change of index triggers, forwards or back, and noStep forces a trigger after a
        // resynchronisation.
        if (stepIndex != lastSyncedStep)
        {
            triggerStep (false, stepIndex, output);
            lastSyncedStep = stepIndex;
        }
    }
    else
    {
        releaseSounding (output);
        // When running free, the first key pressed after silence then starts a step without
        // waiting.
        samplesToNextStep = 0;
        ratchetsLeft = 0;

        // When synced, the clock below keeps counting without keys, so a later key finds the right
        // place on the grid.
        if (! synced())
            return;
    }

    // From the last anchor rather than by summing: no drift across a block.
    ++samplesSinceAnchor;
    beatPosition = anchorPosition + static_cast<double> (samplesSinceAnchor) * tempo / (sampleRate * 60.0);
}

// Tells whether the coming ticks would do nothing but move the clock, in which case advanceIdle
// may replace them. A pending reset or a sounding note still has records to send and rules that
// out.
bool NoteEventProcessor::idlesWithoutNotes() noexcept
{
    if (resetPending || ! generating() || sounding)
        return false;
    // Key changes only mark the list, so its length is not valid until it has been rebuilt.
    rebuildListIfNeeded();
    return listLength == 0;
}

void NoteEventProcessor::advanceIdle (int samples) noexcept
{
    // tick's branch for an empty list, whose steps after the first change nothing but the clock.
    if (samples <= 0)
        return;
    samplesToNextStep = 0;
    ratchetsLeft = 0;
    if (! synced())
        return;
    // One addition equals that many ticks, because the position is worked out from the anchor and
    // not from the previous position.
    samplesSinceAnchor += samples;
    beatPosition = anchorPosition + static_cast<double> (samplesSinceAnchor) * tempo / (sampleRate * 60.0);
}
} // namespace orvel
