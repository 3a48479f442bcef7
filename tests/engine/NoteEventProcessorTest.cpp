/*
 * Checks NoteEventProcessor by feeding it note events and comparing what it emits, sample by
 * sample, with times and notes worked out by hand. Settings come from small builders, and a Player
 * sends queued events, ticks the processor once per sample and logs the output under a running
 * sample index. Tests that care only about the events of a single call, or that run for millions
 * of ticks, use a bare processor and list instead. A bare processor has to be prepared and
 * configured first, and then ticked once if the flush caused by a switched setting must not mix
 * with the events under test. Random choices are checked against a second copy of the generator
 * that is advanced in step with the processor.
 */
#include "engine/NoteEventProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
using orvel::ArpeggiatorSettings;
using orvel::NoteEvent;
using orvel::NoteEventList;
using orvel::NoteEventProcessor;

// At 120 bpm this makes even the 1/32 and 1/16T steps whole numbers of samples (3000 and 4000), so
// expected times can be written exactly and compared with EXPECT_EQ.
constexpr double rate = 48000.0;
// These are the integers stored in arpMode. They have to agree with the processor's own numbering,
// or a test would compare one mode's output with another mode's order.
constexpr int modeUp = 0, modeDown = 1, modeUpDown = 2, modeRandom = 3, modeOrder = 4;

// An emitted event with the Player's sample index at which it came out. That index is separate
// from the event's own sampleOffset.
struct Timed
{
    int64_t sample;
    NoteEvent event;
};

// Sets only the five fields listed; the others, such as sampleOffset and controller, keep the
// defaults of NoteEvent, and tests that need them assign them afterwards.
NoteEvent makeEvent (int32_t kind, int32_t number = 0, int32_t channel = 1, float velocity = 0.0f, float value = 0.0f)
{
    NoteEvent event;
    event.kind = kind;
    event.number = number;
    event.channel = channel;
    event.velocity = velocity;
    event.value = value;
    return event;
}

NoteEvent noteOn (int note, float velocity = 1.0f, int channel = 1) { return makeEvent (NoteEvent::NoteOn, note, channel, velocity); }
NoteEvent noteOff (int note, int channel = 1) { return makeEvent (NoteEvent::NoteOff, note, channel); }
// The pedal position travels in the value, 1 for down and 0 for up. Channel 0 stands for all
// channels.
NoteEvent pedal (bool down, int channel = 1) { return makeEvent (NoteEvent::Sustain, 0, channel, 0.0f, down ? 1.0f : 0.0f); }

// Rate 2 is 1/16, so with the Player's 120 bpm a step lasts 6000 samples. Most expected times
// below are multiples of that. Gate, swing, octaves and chord memory stay at their defaults until
// a test changes them.
ArpeggiatorSettings arpeggio (int mode, int arpRate = 2)
{
    ArpeggiatorSettings s;
    s.arpEnabled = true;
    s.arpMode = mode;
    s.arpRate = arpRate;
    return s;
}

// Leaves the arpeggiator off, so the sequencer picks the note itself. The steps keep their
// defaults, which play the held key untransposed with a gate of 80 %.
ArpeggiatorSettings sequence (int length, int seqRate = 2)
{
    ArpeggiatorSettings s;
    s.seqEnabled = true;
    s.seqLength = length;
    s.seqRate = seqRate;
    return s;
}

// Drives the processor the way the engine does: per sample, the queued incoming
// events, then one tick; records what comes out with its sample index.
struct Player
{
    // Configuring a setting that switches generation on leaves a flush pending, so the first
    // sample of a run also carries an AllNotesOff and 16 Sustain events. Tests that count those
    // kinds, or index into the events, have to allow for it or clear the log first.
    explicit Player (const ArpeggiatorSettings& settings)
    {
        processor.prepare (rate);
        processor.setTempo (120.0);
        processor.configure (settings);
    }

    // Only queues the event. It reaches the processor on the first sample of the next run, so the
    // sample it takes effect on is the value of now at that moment.
    void send (const NoteEvent& event) { queued.push_back (event); }

    // Advances exactly this many ticks. A step due at sample n is seen only if the run covers n +
    // 1 samples, which is why many tests add 1 to the length.
    void run (int64_t samples)
    {
        for (int64_t i = 0; i < samples; ++i)
        {
            list.clear();

            // Incoming events go in before the tick of the same sample, so a key that arrives on a
            // step boundary already counts for that step. Ticking first would delay it by a whole
            // step.
            for (const auto& event : queued)
                processor.processEvent (event, list);

            // Emptied after the first sample, otherwise each later sample would press the same
            // keys again.
            queued.clear();
            processor.tick (list);

            // Only the first count entries belong to this sample.
            for (int32_t k = 0; k < list.count; ++k)
                events.push_back ({ now, list.events[static_cast<size_t> (k)] });

            // Never reset between runs, so recorded times are absolute even when a test clears the
            // events in between.
            ++now;
        }
    }

    // Blocks as a host plays them: each starts with the host's position.
    void runSynced (int64_t samples, double startBeat, int blockSize = 480)
    {
        // The last block may be shorter. With 1000 samples and blocks of 480, the sizes are 480,
        // 480 and 40.
        for (int64_t done = 0; done < samples; done += blockSize)
        {
            // At 120 bpm a beat is 24000 samples, so consecutive blocks report positions that
            // continue each other exactly. The processor then sees steady playback; only a
            // startBeat that does not continue the previous call looks like a jump.
            processor.setTransport (120.0, startBeat + static_cast<double> (done) / 24000.0, true);
            run (std::min<int64_t> (blockSize, samples - done));
        }
    }

    // Keeps the order of emission, so the i-th NoteOn can be paired with the i-th Macro when each
    // step sends both.
    std::vector<Timed> ofKind (int32_t kind) const
    {
        std::vector<Timed> found;

        for (const auto& timed : events)
            if (timed.event.kind == kind)
                found.push_back (timed);

        return found;
    }

    std::vector<int64_t> times (int32_t kind) const
    {
        std::vector<int64_t> found;

        for (const auto& timed : ofKind (kind))
            found.push_back (timed.sample);

        return found;
    }

    std::vector<int> notes (int32_t kind = NoteEvent::NoteOn) const
    {
        std::vector<int> found;

        for (const auto& timed : ofKind (kind))
            found.push_back (timed.event.number);

        return found;
    }

    NoteEventProcessor processor;
    // Reused for each sample and cleared first, so it holds the output of one sample only.
    NoteEventList list;
    // Waits here until the next run.
    std::vector<NoteEvent> queued;
    // Grows until a test clears it.
    std::vector<Timed> events;
    int64_t now = 0;
};

// Works on a copy and never lengthens it: asking for 2 of 1 value gives 1 value, so a missing
// event fails the comparison instead of being padded with zeros.
std::vector<int64_t> firstOf (std::vector<int64_t> values, size_t count)
{
    values.resize (std::min (values.size(), count));
    return values;
}

// The documented generator: 32-bit LCG seeded 0xa341316c, top 24 bits as 0..1.
struct ReferenceRandom
{
    uint32_t state = 0xa341316cu;

    double next()
    {
        // The unsigned arithmetic wraps at 32 bits, which is the modulus of the generator.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, and dividing by 2^24 keeps the result below 1. A draw
        // can be exactly 0 but never exactly 1.
        return static_cast<double> (state >> 8) / 16777216.0;
    }
};

//==============================================================================
TEST (NoteEventProcessor, StepsAndGatesLandOnExactSamplesForEveryRate)
{
    // 120 bpm at 48 kHz: one beat is 24000 samples. Arpeggiator gate 75 % of the
    // sequencer's default 80 %; the sequencer alone uses its step gate of 80 %.
    const struct
    {
        int rate;
        // The arpeggiator's gate is 0.75 * 0.8 = 0.6 of a step and the sequencer's is 0.8: for
        // 1/16 that is 3600 and 4800 of 6000 samples.
        int64_t step;
        int64_t arpGate;
        int64_t seqGate;
    } cases[] = {
        { 0, 24000, 14400, 19200 }, // 1/4
        { 1, 12000, 7200, 9600 },   // 1/8
        { 2, 6000, 3600, 4800 },    // 1/16
        { 3, 3000, 1800, 2400 },    // 1/32
        { 4, 8000, 4800, 6400 },    // 1/8T
        { 5, 4000, 2400, 3200 },    // 1/16T
    };

    enum Source { arpFree, arpSynced, seqFree, seqSynced };

    for (const auto& c : cases)
    {
        // A free-running grid starts with the first key, a synced one follows the host's beats.
        // With the host at beat 0 on sample 0 both must give the same times.
        for (const auto source : { arpFree, arpSynced, seqFree, seqSynced })
        {
            SCOPED_TRACE ("rate " + std::to_string (c.rate) + " source " + std::to_string (source));
            const bool arp = source == arpFree || source == arpSynced;
            Player player (arp ? arpeggio (modeUp, c.rate) : sequence (16, c.rate));

            // The three keys arrive together before the first tick, so step 0 already sees the
            // whole chord.
            for (const auto note : { 60, 64, 67 })
                player.send (noteOn (note));

            // The extra sample takes in the fifth step, which begins exactly at 4 * step.
            if (source == arpSynced || source == seqSynced)
                player.runSynced (4 * c.step + 1, 0.0);
            else
                player.run (4 * c.step + 1);

            const std::vector<int64_t> expectedOn { 0, c.step, 2 * c.step, 3 * c.step, 4 * c.step };
            EXPECT_EQ (player.times (NoteEvent::NoteOn), expectedOn);

            const auto gate = arp ? c.arpGate : c.seqGate;
            // Four ends for five starts: the fifth note has only just begun when the run stops.
            const std::vector<int64_t> expectedOff { gate, c.step + gate, 2 * c.step + gate, 3 * c.step + gate };
            EXPECT_EQ (player.times (NoteEvent::NoteOff), expectedOff);

            // The arpeggiator walks up the chord; the sequencer plays the newest key.
            const auto expectedNotes = arp ? std::vector<int> { 60, 64, 67, 60, 64 } : std::vector<int> { 67, 67, 67, 67, 67 };
            EXPECT_EQ (player.notes(), expectedNotes);
        }
    }
}

TEST (NoteEventProcessor, ModesPlayTheHeldNotesInTheirOrder)
{
    // Keys pressed G, C, E: "Order" follows the presses, the others the pitches.
    const struct
    {
        // With three keys, up-down has a cycle of four steps (60, 64, 67, 64), the other modes a
        // cycle of three. Seven steps cover at least one full cycle and its wrap in each mode.
        int mode;
        std::vector<int> expected;
    } cases[] = {
        { modeUp, { 60, 64, 67, 60, 64, 67, 60 } },
        { modeDown, { 67, 64, 60, 67, 64, 60, 67 } },
        { modeUpDown, { 60, 64, 67, 64, 60, 64, 67 } },
        { modeOrder, { 67, 60, 64, 67, 60, 64, 67 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        Player player (arpeggio (c.mode));

        for (const auto note : { 67, 60, 64 })
            player.send (noteOn (note));

        // Steps start at 0, 6000 and so on up to 36000, which makes seven. The eighth would start
        // at 42000, one sample after the run.
        player.run (7 * 6000);
        EXPECT_EQ (player.notes(), c.expected);
    }
}

// Playing each end once gives a cycle of 2 * (n - 1) steps. That is 2 for two keys, a plain
// alternation, but 0 for one key, so a single key is an edge case of its own and must simply
// repeat.
TEST (NoteEventProcessor, UpDownWithTwoNotesAndOneNoteNeverRepeatsAnEnd)
{
    Player two (arpeggio (modeUpDown));
    two.send (noteOn (60));
    two.send (noteOn (72));
    two.run (6 * 6000);
    EXPECT_EQ (two.notes(), (std::vector<int> { 60, 72, 60, 72, 60, 72 }));

    Player one (arpeggio (modeUpDown));
    one.send (noteOn (60));
    one.run (3 * 6000);
    EXPECT_EQ (one.notes(), (std::vector<int> { 60, 60, 60 }));
}

// Rebuilds the expected notes from the reference generator. This ties the order and number of
// draws per step to the sound: one draw more or fewer in the processor shifts the whole sequence
// after it.
TEST (NoteEventProcessor, RandomModeFollowsTheFixedSeed)
{
    Player player (arpeggio (modeRandom));

    for (const auto note : { 60, 64, 67 })
        player.send (noteOn (note));

    constexpr int steps = 40;
    player.run (steps * 6000);

    // Each step draws once for the choice and once for its probability.
    ReferenceRandom reference;
    std::vector<int> expected;
    const int held[] = { 60, 64, 67 };

    for (int i = 0; i < steps; ++i)
    {
        // A draw below 1/3 picks 60, below 2/3 picks 64, and the rest 67.
        expected.push_back (held[static_cast<int> (reference.next() * 3) % 3]);
        // The probability draw is spent even though a default step always plays. Without it the
        // reference would fall out of step at the second note.
        reference.next();
    }

    EXPECT_EQ (player.notes(), expected);

    // Makes sure the expected sequence itself uses each key, so the comparison above could not
    // pass on a single repeated note.
    for (const auto note : { 60, 64, 67 })
        EXPECT_NE (std::find (expected.begin(), expected.end(), note), expected.end());
}

TEST (NoteEventProcessor, OctavesAndChordMemoryExpandTheArpeggio)
{
    // The list holds the chord tones of the first octave, then the same tones 12 higher: 60, 64,
    // 67, 72, then 72, 76, 79, 84. Step nine wraps back to 60, so 72 is heard twice in a row.
    auto settings = arpeggio (modeUp);
    settings.arpOctaves = 2;
    settings.chordEnabled = true; // intervals 0, 4, 7, 12

    Player player (settings);
    player.send (noteOn (60));
    player.run (9 * 6000);

    // Eight list entries for one key; the root's upper octave and the octave tone
    // meet on 72 (press order keeps the root's first).
    EXPECT_EQ (player.notes(), (std::vector<int> { 60, 64, 67, 72, 72, 76, 79, 84, 60 }));

    // The transpose moves the chord before the octaves are stacked: 60 - 3 = 57 gives 57, 61, 64,
    // 69, repeated at +12 and +24. That is 12 entries, and step 13 returns to 57.
    settings.chordTranspose = -3;
    settings.arpOctaves = 3;
    Player transposed (settings);
    transposed.send (noteOn (60));
    transposed.run (13 * 6000);
    EXPECT_EQ (transposed.notes(), (std::vector<int> { 57, 61, 64, 69, 69, 73, 76, 81, 81, 85, 88, 93, 57 }));
}

// Intervals and transpose are limited to 24 either way first, then the sum is limited to 0..127.
// For key 60 with transpose 5, an interval of 40 counts as 24 and gives 89. For key 10 with -12
// and -24 the sum of -26 becomes 0.
TEST (NoteEventProcessor, ChordMemoryAloneExpandsEachNoteIntoFour)
{
    const struct
    {
        int note;
        int transpose;
        std::array<int32_t, 4> intervals;
        std::vector<int> expected;
    } cases[] = {
        { 60, 0, { 0, 4, 7, 12 }, { 60, 64, 67, 72 } },
        { 120, 0, { 0, 4, 7, 12 }, { 120, 124, 127, 127 } },  // limited at the top
        { 10, -12, { 0, 3, 7, -24 }, { 0, 1, 5, 0 } },         // and at the bottom
        { 60, 5, { 0, 40, -40, 12 }, { 65, 89, 41, 77 } },     // intervals limited to +-24
        { 60, 30, { 0, 0, 0, 0 }, { 84, 84, 84, 84 } },        // transpose limited to +24
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note " + std::to_string (c.note));
        ArpeggiatorSettings settings;
        settings.chordEnabled = true;
        settings.chordTranspose = c.transpose;
        settings.chordIntervals = c.intervals;

        // No step generation is on here, so each note comes out within its processEvent call and
        // no tick is needed after the flush.
        NoteEventProcessor processor;
        processor.prepare (rate);
        processor.configure (settings);
        NoteEventList list;
        processor.tick (list); // the flush of switching chord memory on
        list.clear();

        auto on = noteOn (c.note, 0.7f, 5);
        // The offset marks the key press only. All four of its notes must carry 33, while the ends
        // carry the release event's own 0.
        on.sampleOffset = 33;
        processor.processEvent (on, list);
        processor.processEvent (noteOff (c.note, 5), list);
        // Four starts and four ends, in that order. Notes limited to the same number are still
        // sent separately, as with 84 four times, so starts and ends stay paired.
        ASSERT_EQ (list.count, 8);

        for (int i = 0; i < 8; ++i)
        {
            const auto& event = list.events[static_cast<size_t> (i)];
            EXPECT_EQ (event.kind, i < 4 ? NoteEvent::NoteOn : NoteEvent::NoteOff);
            EXPECT_EQ (event.number, c.expected[static_cast<size_t> (i % 4)]);
            EXPECT_EQ (event.channel, 5);
            EXPECT_EQ (event.sampleOffset, i < 4 ? 33 : 0);
            EXPECT_FLOAT_EQ (event.velocity, i < 4 ? 0.7f : 0.0f);
        }
    }
}

// A release must end what its press started, not what the present settings would give. Working the
// notes out anew here would send ends for 67, 70, 72 and 77 and leave 60 and 64 sounding.
TEST (NoteEventProcessor, ChordNoteOffEndsTheNotesItsNoteOnStartedAfterATransposeChange)
{
    ArpeggiatorSettings settings;
    settings.chordEnabled = true;
    NoteEventProcessor processor;
    processor.prepare (rate);
    processor.configure (settings);
    NoteEventList list;
    processor.tick (list);
    list.clear();

    processor.processEvent (noteOn (60), list);
    settings.chordTranspose = 7;
    settings.chordIntervals = { 0, 3, 5, 10 };
    processor.configure (settings); // no flush: the key is still down
    // Changing the chord's contents is not a switch of chord memory. A flush here would cut off
    // notes whose key is still held.
    EXPECT_FALSE (processor.hasPendingFlush());
    processor.processEvent (noteOff (60), list);
    processor.processEvent (noteOn (60), list);

    ASSERT_EQ (list.count, 12);
    // Four starts and four ends from the old chord, then the new one: 60 + 7 = 67 plus 0, 3, 5 and
    // 10.
    const int expected[] = { 60, 64, 67, 72, 60, 64, 67, 72, 67, 70, 72, 77 };

    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (list.events[i].number, expected[i]) << i;
}

TEST (NoteEventProcessor, SwingLengthensEvenStepsAndShortensOddOnes)
{
    auto settings = arpeggio (modeUp);
    // Swing 0.5 moves a quarter of a step: 6000 + 1500 and 6000 - 1500. Each pair still lasts
    // 12000 samples, so later pairs stay on the straight grid.
    settings.arpSwing = 0.5f;

    // 1/16 is 6000 samples: even steps 7500, odd 4500; gates 0.6 of each.
    const std::vector<int64_t> expectedOn { 0, 7500, 12000, 19500, 24000 };
    // The gate follows the swung length, not the nominal one: 7500 * 0.6 = 4500, then 7500 + 4500
    // * 0.6 = 10200.
    const std::vector<int64_t> expectedOff { 4500, 10200, 16500, 22200 };

    Player free (settings);
    free.send (noteOn (60));
    free.run (24001);
    EXPECT_EQ (free.times (NoteEvent::NoteOn), expectedOn);
    EXPECT_EQ (free.times (NoteEvent::NoteOff), expectedOff);

    Player synced (settings);
    synced.send (noteOn (60));
    synced.runSynced (24001, 0.0);
    EXPECT_EQ (synced.times (NoteEvent::NoteOn), expectedOn);

    // Swing belongs to the arpeggiator: the sequencer alone keeps a straight grid.
    auto sequencerOnly = sequence (16);
    sequencerOnly.arpSwing = 0.5f;
    Player straight (sequencerOnly);
    straight.send (noteOn (60));
    straight.run (18001);
    EXPECT_EQ (straight.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, 6000, 12000, 18000 }));
}

// Hits are spaced by the step length divided by the ratchet count, cut to whole samples, and gated
// by that interval. The remainder stays at the end of the step: 3 * 2666 is 7998, yet the next
// step still starts at 8000.
TEST (NoteEventProcessor, RatchetsSubdivideTheirStep)
{
    const struct
    {
        int seqRate;
        int ratchet;
        std::vector<int64_t> on;
        std::vector<int64_t> off;
    } cases[] = {
        // 1/16, three hits 2000 apart, each gated 80 % of 2000; then a plain step.
        { 2, 3, { 0, 2000, 4000, 6000 }, { 1600, 3600, 5600, 10800 } },
        // 1/8T (8000 samples) in three: whole-sample interval 2666.
        { 4, 3, { 0, 2666, 5332, 8000 }, { 2132, 4798, 7464, 14400 } },
        { 2, 4, { 0, 1500, 3000, 4500, 6000 }, { 1200, 2700, 4200, 5700, 10800 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ratchet " + std::to_string (c.ratchet));
        auto settings = sequence (4, c.seqRate);
        settings.steps[0].ratchet = c.ratchet;
        // Gives the plain step a different note, so it can be told apart from one ratchet too
        // many.
        settings.steps[1].pitch = 5;

        Player player (settings);
        player.send (noteOn (60));
        // Stops right after the last expected end and before the third step, which would add
        // another start.
        player.run (c.off.back() + 1);

        EXPECT_EQ (player.times (NoteEvent::NoteOn), c.on);
        EXPECT_EQ (player.times (NoteEvent::NoteOff), c.off);

        auto notes = player.notes();
        EXPECT_EQ (notes.back(), 65);
        notes.pop_back();
        EXPECT_EQ (notes, std::vector<int> (static_cast<size_t> (c.ratchet), 60));
    }
}

// Each step adds its pitch to the key, multiplies the key's velocity and sends its mod value as a
// macro. The run is one step longer than the sequence, so the fourth step shows the wrap to step
// 0.
TEST (NoteEventProcessor, SequencerLanesShapePitchVelocityAndMacro)
{
    auto settings = sequence (3);
    const int pitches[] = { 0, 7, -12 };
    const float velocities[] = { 1.0f, 0.5f, 0.25f };
    const float mods[] = { 0.1f, 0.2f, 0.3f };

    for (size_t i = 0; i < 3; ++i)
    {
        settings.steps[i].pitch = pitches[i];
        settings.steps[i].velocity = velocities[i];
        settings.steps[i].mod = mods[i];
    }

    Player player (settings);
    player.send (noteOn (60, 0.8f, 3));
    player.run (4 * 6000);

    EXPECT_EQ (player.notes(), (std::vector<int> { 60, 67, 48, 60 }));

    const auto ons = player.ofKind (NoteEvent::NoteOn);
    const auto macros = player.ofKind (NoteEvent::Macro);
    ASSERT_EQ (ons.size(), 4u);
    ASSERT_EQ (macros.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (ons[i].event.velocity, 0.8f * velocities[i % 3]);
        EXPECT_EQ (ons[i].event.channel, 3);
        // The macro has to land on the same sample as the note it shapes.
        EXPECT_EQ (macros[i].sample, ons[i].sample);
        EXPECT_EQ (macros[i].event.number, 7); // Macro 8
        EXPECT_EQ (macros[i].event.channel, 3);
        EXPECT_FLOAT_EQ (macros[i].event.value, mods[i % 3]);
    }

    // With the arpeggiator on as well, the steps transpose the arpeggio.
    auto both = settings;
    both.arpEnabled = true;
    Player combined (both);
    combined.send (noteOn (60));
    combined.send (noteOn (64));
    combined.run (4 * 6000);
    // The two cycles run side by side with lengths 2 and 3: 60 + 0, 64 + 7, 60 - 12, 64 + 0.
    EXPECT_EQ (combined.notes(), (std::vector<int> { 60, 71, 48, 64 }));
}

TEST (NoteEventProcessor, SequencerAlonePlaysTheNewestKey)
{
    Player player (sequence (16));
    player.send (noteOn (60));
    player.send (noteOn (67));
    player.run (6000);
    // The release arrives on sample 6000, together with the second step. Since events go in before
    // the tick, that step already falls back to 60, the newest key still held.
    player.send (noteOff (67));
    player.run (12000);
    EXPECT_EQ (player.notes(), (std::vector<int> { 67, 60, 60 }));
}

// The sequencer alone draws once per step, for the probability, so the reference advances once per
// step too. Random arpeggio steps draw twice.
TEST (NoteEventProcessor, ProbabilityIsDeterministicFromTheSeed)
{
    auto settings = sequence (16);

    for (auto& step : settings.steps)
    {
        step.probability = 0.5f;
        step.gate = 1.0f;
    }

    constexpr int steps = 64;
    Player player (settings);
    player.send (noteOn (60));
    player.run (steps * 6000);

    ReferenceRandom reference;
    std::vector<int64_t> expected;

    // A step plays when its draw is strictly below the probability.
    for (int i = 0; i < steps; ++i)
        if (reference.next() < 0.5)
            expected.push_back (i * 6000);

    EXPECT_EQ (player.times (NoteEvent::NoteOn), expected);
    // Bounds of 16 and 48 out of 64 make sure that steps both play and stay silent; otherwise the
    // match above would say little about probability.
    EXPECT_GT (expected.size(), 16u);
    EXPECT_LT (expected.size(), 48u);
    // Silent steps still send their macro, hence one for each step.
    EXPECT_EQ (player.ofKind (NoteEvent::Macro).size(), static_cast<size_t> (steps));

    // Each silent step ends the note before it: with a gate of 100 % a note ends
    // only at the next step, played or not.
    const auto offs = player.times (NoteEvent::NoteOff);

    for (const auto off : offs)
        EXPECT_EQ (off % 6000, 0);
}

// Step 1 never plays, but it still takes its time and ends the note of step 0, whose gate of 100 %
// would otherwise have no end. Starts therefore fall on 0, 12000 and 24000 and ends on 6000 and
// 18000.
TEST (NoteEventProcessor, ZeroProbabilityStepSendsItsMacroAndSilencesThePreviousNote)
{
    auto settings = sequence (2);
    settings.steps[0].gate = 1.0f;
    settings.steps[1].probability = 0.0f;
    settings.steps[1].mod = 0.6f;

    Player player (settings);
    player.send (noteOn (60));
    player.run (4 * 6000 + 1);

    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, 12000, 24000 }));
    EXPECT_EQ (firstOf (player.times (NoteEvent::NoteOff), 2), (std::vector<int64_t> { 6000, 18000 }));

    const auto macros = player.ofKind (NoteEvent::Macro);
    // Steps at 0, 6000, 12000, 18000 and 24000 each send one, played or not.
    ASSERT_EQ (macros.size(), 5u);
    EXPECT_EQ (macros[1].sample, 6000);
    EXPECT_FLOAT_EQ (macros[1].event.value, 0.6f);
}

TEST (NoteEventProcessor, ZeroProbabilityNeverPlaysEvenOnTheGeneratorsZeroDraw)
{
    // At 1 Hz every tick is a step. Draw 4165302 of the seeded generator is
    // exactly 0, which must still not count as a hit for probability 0.
    auto settings = sequence (32, 3);

    for (auto& step : settings.steps)
        step.probability = 0.0f;

    NoteEventProcessor processor;
    // At 400 bpm a 1/32 lasts 0.01875 s, far less than one sample at 1 Hz, so the processor cannot
    // go faster than a step per tick. A Player would keep the events of millions of steps in
    // memory, so the processor is driven directly.
    processor.prepare (1.0);
    processor.setTempo (400.0);
    processor.configure (settings);
    NoteEventList list;
    processor.processEvent (noteOn (60), list);

    ReferenceRandom reference;
    int zeroDraws = 0;
    int noteOns = 0;

    for (int i = 0; i < 4165400; ++i)
    {
        list.clear();
        processor.tick (list);

        for (int32_t k = 0; k < list.count; ++k)
            if (list.events[static_cast<size_t> (k)].kind == NoteEvent::NoteOn)
                ++noteOns;

        // Drawn once per tick, in lockstep with the processor's one draw per step.
        if (reference.next() == 0.0)
            ++zeroDraws;
    }

    // Proves that the run got as far as the zero draw; without it, the check for no notes could
    // pass without meeting the case.
    EXPECT_EQ (zeroDraws, 1);
    EXPECT_EQ (noteOns, 0);
}

TEST (NoteEventProcessor, SustainPedalKeepsReleasedKeysInTheArpeggio)
{
    Player player (arpeggio (modeUp));
    // Lets the flush from switching on, with its own 16 Sustain events, pass on sample 0. The
    // pedal events sent at 1 and 25001 can then be told apart by their sample.
    player.run (1);
    player.send (pedal (true));
    player.send (noteOn (60));
    player.send (noteOn (64));
    player.run (6000);
    player.send (noteOff (60));
    player.send (noteOff (64));
    // Steps fall on 1, 6001, 12001, 18001 and 24001. The keys were released at 6001, so the last
    // three notes sound only because of the pedal.
    player.run (19000);
    player.send (pedal (false)); // at 25001, while the note of 24001 sounds
    player.run (2 * 6000);

    // The pedal reaches the engine with value 0 both times.
    const auto pedals = player.ofKind (NoteEvent::Sustain);
    size_t passed = 0;

    for (const auto& timed : pedals)
    {
        EXPECT_EQ (timed.event.value, 0.0f);

        if (timed.sample == 1 || timed.sample == 25001)
            ++passed;
    }

    EXPECT_EQ (passed, 2u);
    EXPECT_EQ (player.notes(), (std::vector<int> { 60, 64, 60, 64, 60 }));

    // Pedal up empties the list: the sounding note stops at once, none follows.
    const auto offs = player.times (NoteEvent::NoteOff);
    ASSERT_FALSE (offs.empty());
    // The gate alone would have ended this note at 24001 + 3600 = 27601.
    EXPECT_EQ (offs.back(), 25001);

    // A pedal on "all channels" releases keys of any channel.
    Player all (arpeggio (modeUp));
    all.send (pedal (true, 0));
    all.send (noteOn (60, 1.0f, 9));
    all.run (10);
    all.send (noteOff (60, 9));
    all.run (6000);
    EXPECT_EQ (all.notes(), (std::vector<int> { 60, 60 }));
    all.send (pedal (false, 0));
    all.run (12000);
    // Two further steps would have been due in this run, so an unchanged count shows that the
    // pedal on channel 0 let go of the key on channel 9.
    EXPECT_EQ (all.notes().size(), 2u);
}

// A jump must end the sounding note first, then send AllNotesOff on channel 0 and a pedal release
// for each of the 16 channels, all on the sample of the jump. Only then does the grid start again
// from the host's new position.
TEST (NoteEventProcessor, TransportJumpResynchronisesAndSilencesTheSoundingNote)
{
    auto settings = arpeggio (modeUp);
    settings.arpGate = 1.0f; // gate 80 % of 6000: a note sounds 4800 samples
    Player player (settings);

    for (const auto note : { 60, 64, 67 })
        player.send (noteOn (note));

    // Host blocks that follow the grid: no resync, steps exactly on the beat grid.
    player.runSynced (12000, 0.0);
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, 6000 }));
    EXPECT_EQ (player.times (NoteEvent::AllNotesOff).size(), 1u); // switching on

    // At 0.5 beats plus 1000 samples the note of step 2 sounds; the host jumps a beat.
    player.runSynced (1000, 0.5);
    player.events.clear();
    // The steady position here would be 0.5 + 1000 / 24000 beats, so this is one beat ahead. It
    // equals 37000 samples from beat 0, which is 1000 into step 6 (36000 to 42000). The next grid
    // line is 5000 samples on, at 18000.
    player.runSynced (6000, 1.5 + 1000.0 / 24000.0);

    const auto& first = player.events.at (0);
    EXPECT_EQ (first.sample, 13000);
    EXPECT_EQ (first.event.kind, NoteEvent::NoteOff);
    EXPECT_EQ (first.event.number, 67);
    EXPECT_EQ (player.events.at (1).event.kind, NoteEvent::AllNotesOff);
    EXPECT_EQ (player.events.at (1).event.channel, 0);

    for (int channel = 1; channel <= 16; ++channel)
    {
        // Entry 0 is the note's end and entry 1 the AllNotesOff, so channel 1 is at index 2 and
        // channel 16 at index 17.
        const auto& sustain = player.events.at (static_cast<size_t> (1 + channel));
        EXPECT_EQ (sustain.event.kind, NoteEvent::Sustain);
        EXPECT_EQ (sustain.event.channel, channel);
        EXPECT_EQ (sustain.event.value, 0.0f);
        EXPECT_EQ (sustain.sample, 13000);
    }

    // The step the host landed in (index 6) plays at once, the next on its grid line.
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 13000, 18000 }));
    EXPECT_EQ (player.times (NoteEvent::AllNotesOff).size(), 1u);
}

// Each change between host sync and free running starts a step at once instead of waiting for the
// next boundary, and flushes the note that is sounding.
TEST (NoteEventProcessor, TransportStartStopAndReturnToFreeRunning)
{
    Player player (arpeggio (modeUp));
    player.send (noteOn (60));

    // Stopped host: free running, steps every 6000 samples from the key.
    player.processor.setTransport (120.0, 8.0, false);
    player.run (1000);
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0 }));

    // Start mid-step at 8.1 beats: the step starts at once, the next at 8.25 beats.
    player.events.clear();
    player.runSynced (6000, 8.1);
    // From 8.1 to 8.25 beats is 0.15 * 24000 = 3600 samples, so the step begun at 1000 is cut
    // short at 4600.
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 1000, 4600 }));
    EXPECT_EQ (player.times (NoteEvent::AllNotesOff), (std::vector<int64_t> { 1000 })); // a note was sounding

    // Stop while the note of 4600 sounds: flushed, then free running at once.
    player.events.clear();
    // The note of 4600 would last 3600 samples, until 8200, so it is still on at 7000.
    player.processor.setTransport (120.0, 8.35, false);
    player.run (6001);
    EXPECT_EQ (player.times (NoteEvent::AllNotesOff), (std::vector<int64_t> { 7000 }));
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 7000, 13000 }));

    // No position at all: free running again.
    player.runSynced (1000, 20.0);
    player.events.clear();
    player.processor.clearTransport();
    player.run (6001);
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 14001, 20001 }));
    EXPECT_FALSE (player.processor.isTransportKnown());
}

// Step numbers before the downbeat are negative, and in C++ -4 % 16 is -4, not 12. The wrap has to
// round downwards, or it would index outside the steps.
TEST (NoteEventProcessor, SyncedSequencerStepFollowsTheHostBeatIncludingPreRoll)
{
    auto settings = sequence (16);

    for (int i = 0; i < 16; ++i)
        settings.steps[static_cast<size_t> (i)].pitch = i;

    Player player (settings);
    player.send (noteOn (48));
    // One beat before the downbeat: step index -4, which is step 12 of 16.
    player.runSynced (5 * 6000 + 1, -1.0);
    // Key 48 plus the step's own number: steps 12 to 15 give 60 to 63, then steps 0 and 1 give 48
    // and 49.
    EXPECT_EQ (player.notes(), (std::vector<int> { 60, 61, 62, 63, 48, 49 }));
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, 6000, 12000, 18000, 24000, 30000 }));
}

TEST (NoteEventProcessor, TempoAndPositionAreLimitedBeforeTheyReachTheTiming)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const struct
    {
        // The step length shows the tempo in use: 1800 samples is 400 bpm, the upper limit, and
        // 36000 is 20 bpm, the lower one. Values that are not finite leave 120 in force.
        double bpm;
        int64_t step;
    } cases[] = {
        { 120.0, 6000 }, { nan, 6000 }, { inf, 6000 }, { -inf, 6000 }, { 1000.0, 1800 }, { 5.0, 36000 }, { 90.0, 8000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);

        Player free (arpeggio (modeUp));
        free.processor.setTempo (c.bpm);
        free.send (noteOn (60));
        free.run (2 * c.step + 1);
        EXPECT_EQ (free.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, c.step, 2 * c.step }));

        // A position that is not finite counts as none: free running at the tempo.
        Player noPosition (arpeggio (modeUp));
        // The tempo is taken even though the position is refused, so the steps below still follow
        // c.bpm.
        noPosition.processor.setTransport (c.bpm, nan, true);
        EXPECT_FALSE (noPosition.processor.isTransportKnown());
        noPosition.send (noteOn (60));
        noPosition.run (2 * c.step + 1);
        EXPECT_EQ (noPosition.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, c.step, 2 * c.step }));
    }

    // A huge host position still gives whole steps.
    Player far (arpeggio (modeUp));
    far.send (noteOn (60));
    // Far beyond what a 64-bit integer can hold as a step number, so the position has to be
    // limited before it is turned into one.
    far.processor.setTransport (120.0, 1.0e300, true);
    far.run (6001);
    EXPECT_EQ (far.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, 6000 }));
    EXPECT_TRUE (std::isfinite (far.processor.getBeatPosition()));
}

// Switching the arpeggiator off takes effect at once for isActive, but the flush itself is sent by
// the next tick. Between the two, hasPendingFlush is true.
TEST (NoteEventProcessor, SwitchingGenerationOrChordMemoryFlushesEverything)
{
    auto settings = arpeggio (modeUp);
    Player player (settings);
    player.send (noteOn (60));
    player.run (100);
    EXPECT_TRUE (player.processor.isBusy());

    player.events.clear();
    settings.arpEnabled = false;
    player.processor.configure (settings);
    EXPECT_TRUE (player.processor.hasPendingFlush());
    EXPECT_FALSE (player.processor.isActive());
    player.run (1);
    EXPECT_FALSE (player.processor.hasPendingFlush());
    EXPECT_FALSE (player.processor.isBusy());

    // One note end, one AllNotesOff and 16 pedal releases.
    ASSERT_EQ (player.events.size(), 18u);
    EXPECT_EQ (player.events[0].event.kind, NoteEvent::NoteOff);
    EXPECT_EQ (player.events[0].event.number, 60);
    EXPECT_EQ (player.events[1].event.kind, NoteEvent::AllNotesOff);
    EXPECT_EQ (player.events[1].event.channel, 0);

    for (size_t i = 2; i < 18; ++i)
    {
        EXPECT_EQ (player.events[i].event.kind, NoteEvent::Sustain);
        EXPECT_EQ (player.events[i].event.channel, static_cast<int32_t> (i - 1));
    }

    // Nothing on: events pass through unchanged, and the held key was forgotten.
    player.events.clear();
    player.send (noteOff (60));
    player.send (noteOn (62, 0.5f, 4));
    player.run (10);
    // Without generation the release of 60 is passed on although the processor no longer holds
    // that key.
    ASSERT_EQ (player.events.size(), 2u);
    EXPECT_EQ (player.events[1].event.number, 62);
    EXPECT_EQ (player.events[1].event.channel, 4);

    // Chord memory on flushes too; a settings block that changes nothing does not.
    settings.chordEnabled = true;
    player.processor.configure (settings);
    EXPECT_TRUE (player.processor.hasPendingFlush());
    player.run (1);
    player.processor.configure (settings);
    EXPECT_FALSE (player.processor.hasPendingFlush());
}

// A new rate drops the rest of the current step and starts the next one on the spot, at sample
// 1000; the one after it comes a full 1/8 later, at 13000.
TEST (NoteEventProcessor, NewRateStartsAFreshStepWithoutAFlush)
{
    auto settings = arpeggio (modeUp);
    Player player (settings);
    player.send (noteOn (60));
    player.run (1000);

    settings.arpRate = 1; // 1/8
    player.processor.configure (settings);
    EXPECT_FALSE (player.processor.hasPendingFlush());
    player.run (12001);

    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 0, 1000, 13000 }));
    EXPECT_EQ (player.times (NoteEvent::AllNotesOff).size(), 1u); // only switching on
}

TEST (NoteEventProcessor, AllNotesOffEmptiesTheArpeggioAndPassesThrough)
{
    auto settings = arpeggio (modeUp);
    settings.arpSwing = 0.5f;
    Player player (settings);
    player.send (noteOn (60));
    player.send (noteOn (64));
    player.run (100);
    player.events.clear();

    // Sent on channel 3 while the keys are on channel 1: the arpeggio is emptied all the same, and
    // the event goes on with its own channel.
    player.send (makeEvent (NoteEvent::AllNotesOff, 0, 3));
    player.run (20000);

    ASSERT_EQ (player.events.size(), 2u);
    EXPECT_EQ (player.events[0].event.kind, NoteEvent::NoteOff);
    EXPECT_EQ (player.events[0].event.number, 60);
    EXPECT_EQ (player.events[1].event.kind, NoteEvent::AllNotesOff);
    EXPECT_EQ (player.events[1].event.channel, 3);

    // The swing grid starts over: the next key begins with a long step.
    player.send (noteOn (67));
    player.run (12001);
    // 20100 + 7500 = 27600, then + 4500 = 32100. Had the swing count gone on from before, the
    // first step could have been the short one.
    EXPECT_EQ (player.times (NoteEvent::NoteOn), (std::vector<int64_t> { 20100, 27600, 32100 }));
}

// Kinds 13 and -1 lie just outside the accepted range and vanish without taking a place in the
// list.
TEST (NoteEventProcessor, KindsOutsideTheKnownRangeAreDroppedAndTheListCapHolds)
{
    NoteEventProcessor processor;
    processor.prepare (rate);
    NoteEventList list;

    auto controller = makeEvent (NoteEvent::Controller, 0, 2, 0.0f, 0.25f);
    controller.controller = 74;
    processor.processEvent (controller, list);
    processor.processEvent (makeEvent (13), list);
    processor.processEvent (makeEvent (-1), list);
    processor.processEvent (makeEvent (NoteEvent::MpeMasterBend, 0, 1, 0.0f, -0.5f), list);
    ASSERT_EQ (list.count, 2);
    EXPECT_EQ (list.events[0].controller, 74);
    EXPECT_EQ (list.events[1].kind, NoteEvent::MpeMasterBend);

    // Chord memory: 40 keys in one sample would make 160 note-ons; 128 fit.
    ArpeggiatorSettings settings;
    settings.chordEnabled = true;
    processor.configure (settings);
    list.clear();
    // Takes the flush of switching chord memory on out of the way, so the list's whole capacity is
    // left for the chords.
    processor.tick (list);
    list.clear();

    for (int note = 20; note < 60; ++note)
        processor.processEvent (noteOn (note), list);

    EXPECT_EQ (list.count, NoteEventList::capacity);
    // 128 places hold 32 keys of four notes. The last one stored is therefore the +12 tone of the
    // 32nd key, 51, and the remaining eight keys add nothing.
    EXPECT_EQ (list.events[127].number, 20 + 31 + 12);
}

// Reset drops the held keys and the host position but keeps the tempo and the settings.
TEST (NoteEventProcessor, ResetAndPrepareForgetHeldNotesButKeepTheSettings)
{
    Player player (arpeggio (modeUp));
    player.send (noteOn (60));
    player.run (10);
    player.processor.setTransport (140.0, 4.0, true);

    player.processor.reset();
    EXPECT_FALSE (player.processor.isTransportKnown());
    EXPECT_DOUBLE_EQ (player.processor.getTempo(), 140.0);
    EXPECT_TRUE (player.processor.getSettings().arpEnabled);

    player.events.clear();
    player.run (12000);
    // The arpeggiator is still on, so silence shows that no key is held and that reset leaves no
    // flush pending.
    EXPECT_TRUE (player.events.empty());

    player.processor.prepare (std::numeric_limits<double>::quiet_NaN());
    // A rate that is not a number falls back to 44100, while a finite one that is too low is
    // raised to 1. Either way, later timing never divides by zero or by a negative rate.
    EXPECT_DOUBLE_EQ (player.processor.getSampleRate(), 44100.0);
    player.processor.prepare (-5.0);
    EXPECT_DOUBLE_EQ (player.processor.getSampleRate(), 1.0);
}
} // namespace
