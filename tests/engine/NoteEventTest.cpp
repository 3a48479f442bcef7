/*
 * Checks how raw MIDI becomes NoteEvent records and which messages an input filter lets through.
 * Test messages are built with JUCE, decoded from their raw bytes into a MidiInputMessage, and
 * converted with the filter's zone by appendNoteEventsForMessage, which writes at a running count
 * and advances it. The helpers build expected records and compare a range of the output array in
 * order, so record order is part of what is tested. Other tests cover the limits of the block
 * array and of NoteEventList, the hooks around controller messages, and the mapping from parameter
 * values to a filter.
 */
#include "engine/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using orvel::BlockNoteEvents;
using orvel::MidiInputFilter;
using orvel::MidiInputMessage;
using orvel::NoteEvent;

// Positions 0 to 255 pass through decoding unchanged with this length, so a test that expects its
// own position back must stay inside that range.
constexpr int blockLength = 256;

// Goes through the raw bytes, so every test using it exercises the byte parsing as well. The block
// length is fixed here; tests that need another length call MidiInputMessage::decode directly.
MidiInputMessage decode (const juce::MidiMessage& message, int position = 0)
{
    return MidiInputMessage::decode (message.getRawData(), message.getRawDataSize(), position, blockLength);
}

// The value comes before the number, so a note record has to pass 0.0f for the value first: record
// (NoteOn, 3, 0.0f, 60, velocity). Swapping the two would still compile, because the numeric types
// convert silently.
NoteEvent record (int32_t kind, int32_t channel, float value = 0.0f, int32_t number = 0, float velocity = 0.0f, int32_t controller = 0)
{
    // sampleOffset is not a parameter and keeps its default of 0. Tests that decode at another
    // position set it on the expected records afterwards.
    NoteEvent event;
    event.kind = kind;
    event.channel = channel;
    event.value = value;
    event.number = number;
    event.velocity = velocity;
    event.controller = controller;
    return event;
}

// The same record once per channel first..last, in that order.
std::vector<NoteEvent> perChannel (NoteEvent event, int32_t first, int32_t last)
{
    // The event is a by-value copy, so its channel is only a placeholder and callers pass 0. Both
    // ends are included: 2 to 4 gives three records. A first above last gives none.
    std::vector<NoteEvent> records;
    for (auto ch = first; ch <= last; ++ch)
    {
        event.channel = ch;
        records.push_back (event);
    }
    return records;
}

// Keeps the parts in the order given, which lets a test state that all records of one kind come
// before all of the next.
std::vector<NoteEvent> join (std::initializer_list<std::vector<NoteEvent>> parts)
{
    std::vector<NoteEvent> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

std::string describe (const NoteEvent& e)
{
    // std::to_string prints floats with six decimals, so two values that differ by less can look
    // identical in a failure message although the exact comparison rejected them.
    return "{kind " + std::to_string (e.kind) + ", number " + std::to_string (e.number) + ", channel " + std::to_string (e.channel)
         + ", velocity " + std::to_string (e.velocity) + ", value " + std::to_string (e.value) + ", offset "
         + std::to_string (e.sampleOffset) + ", controller " + std::to_string (e.controller) + "}";
}

// Exact comparison of every field, floats included: the values are fixed ratios.
void expectRecords (const BlockNoteEvents& events, int32_t from, int32_t count, const std::vector<NoteEvent>& expected)
{
    // The count argument is the end index, not a length: from 1020 and count 1024 compare four
    // records. A mismatch returns from this helper before any element is read, but the calling
    // test carries on.
    ASSERT_EQ (count - from, static_cast<int32_t> (expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& actual = events[static_cast<size_t> (from) + i];
        const auto& wanted = expected[i];
        // A field added to NoteEvent goes unchecked until it is added to this comparison, and to
        // describe so that a failure shows it.
        const bool same = actual.kind == wanted.kind && actual.number == wanted.number && actual.channel == wanted.channel
                       && actual.velocity == wanted.velocity && actual.value == wanted.value
                       && actual.sampleOffset == wanted.sampleOffset && actual.controller == wanted.controller;
        EXPECT_TRUE (same) << "record " << i << ": got " << describe (actual) << ", want " << describe (wanted);
    }
}

// Input modes used below: Omni; MPE Lower and Upper with three members
// (master 1, members 2..4; master 16, members 13..15).
const auto omni = MidiInputFilter::create (MidiInputFilter::Omni, 1, 15);
const auto lower3 = MidiInputFilter::create (MidiInputFilter::MpeLower, 1, 3);
const auto upper3 = MidiInputFilter::create (MidiInputFilter::MpeUpper, 1, 3);

// One table row: the message is decoded, must be accepted by the filter, and must then give
// exactly the expected records in that order. An empty list means the message is accepted but
// stores nothing.
struct ConversionCase
{
    const char* name;
    MidiInputFilter filter;
    juce::MidiMessage message;
    std::vector<NoteEvent> expected; // sample offsets are filled in by the test
};

TEST (NoteEventConversion, EachMessageKindGivesItsRecords)
{
    // Maps a 7-bit data byte to 0..1, so 127 gives exactly 1.0f. The comparison is exact, so this
    // has to stay the same float division that the conversion is expected to match.
    const auto v = [] (int byte) { return static_cast<float> (byte) / 127.0f; };
    using juce::MidiMessage;

    // The wheel rows fix a two-sided scale around 8192: 4096 gives -4096 / 8192 = -0.5, while
    // 12287 gives 4095 / 8191, so both ends reach exactly -1 and 1. A master controller gives one
    // record per member: the mod wheel on three members gives three Controller records, then three
    // ModWheel records. Master sustain and master all notes off instead end in a single record on
    // channel 0.
    const std::vector<ConversionCase> cases {
        { "note-on", omni, MidiMessage::noteOn (3, 60, static_cast<juce::uint8> (100)),
          { record (NoteEvent::NoteOn, 3, 0.0f, 60, v (100)) } },
        { "note-on velocity 0 is a note-off", omni, MidiMessage::noteOn (3, 60, static_cast<juce::uint8> (0)),
          { record (NoteEvent::NoteOff, 3, 0.0f, 60, 0.0f) } },
        { "note-off keeps its release velocity", omni, MidiMessage::noteOff (16, 127, static_cast<juce::uint8> (64)),
          { record (NoteEvent::NoteOff, 16, 0.0f, 127, v (64)) } },
        { "all notes off", omni, MidiMessage::allNotesOff (5), { record (NoteEvent::AllNotesOff, 5) } },
        { "all sound off", omni, MidiMessage::allSoundOff (5), { record (NoteEvent::AllNotesOff, 5) } },
        { "wheel 0", omni, MidiMessage::pitchWheel (2, 0), { record (NoteEvent::PitchBend, 2, -1.0f) } },
        { "wheel 4096", omni, MidiMessage::pitchWheel (2, 4096), { record (NoteEvent::PitchBend, 2, -0.5f) } },
        { "wheel 8192", omni, MidiMessage::pitchWheel (2, 8192), { record (NoteEvent::PitchBend, 2, 0.0f) } },
        { "wheel 12287", omni, MidiMessage::pitchWheel (2, 12287), { record (NoteEvent::PitchBend, 2, 4095.0f / 8191.0f) } },
        { "wheel 16383", omni, MidiMessage::pitchWheel (2, 16383), { record (NoteEvent::PitchBend, 2, 1.0f) } },
        { "channel pressure", omni, MidiMessage::channelPressureChange (7, 90), { record (NoteEvent::ChannelPressure, 7, v (90)) } },
        { "poly pressure", omni, MidiMessage::aftertouchChange (4, 61, 33),
          { record (NoteEvent::PolyPressure, 4, v (33), 61) } },
        { "plain controller", omni, MidiMessage::controllerEvent (9, 7, 100),
          { record (NoteEvent::Controller, 9, v (100), 0, 0.0f, 7) } },
        { "mod wheel", omni, MidiMessage::controllerEvent (9, 1, 127),
          { record (NoteEvent::Controller, 9, 1.0f, 0, 0.0f, 1), record (NoteEvent::ModWheel, 9, 1.0f) } },
        { "timbre outside MPE", omni, MidiMessage::controllerEvent (9, 74, 20),
          { record (NoteEvent::Controller, 9, v (20), 0, 0.0f, 74), record (NoteEvent::Timbre, 9, v (20)) } },
        { "sustain at 64 is down", omni, MidiMessage::controllerEvent (2, 64, 64),
          { record (NoteEvent::Controller, 2, v (64), 0, 0.0f, 64), record (NoteEvent::Sustain, 2, 1.0f) } },
        { "sustain at 63 is up", omni, MidiMessage::controllerEvent (2, 64, 63),
          { record (NoteEvent::Controller, 2, v (63), 0, 0.0f, 64), record (NoteEvent::Sustain, 2, 0.0f) } },
        { "program change", omni, MidiMessage::programChange (1, 5), {} },
        { "clock", omni, MidiMessage::midiClock(), {} },
        { "sysex", omni, MidiMessage::createSysExMessage ("\x01\x02\x03", 3), {} },

        // MPE: the master channel speaks for the whole zone.
        { "MPE member note", lower3, MidiMessage::noteOn (3, 64, static_cast<juce::uint8> (127)),
          { record (NoteEvent::NoteOn, 3, 0.0f, 64, 1.0f) } },
        { "MPE master wheel", lower3, MidiMessage::pitchWheel (1, 16383), { record (NoteEvent::MpeMasterBend, 1, 1.0f) } },
        { "MPE member wheel", lower3, MidiMessage::pitchWheel (2, 0), { record (NoteEvent::PitchBend, 2, -1.0f) } },
        { "MPE master all notes off", lower3, MidiMessage::allNotesOff (1), { record (NoteEvent::AllNotesOff, 0) } },
        { "MPE member all sound off", lower3, MidiMessage::allSoundOff (4), { record (NoteEvent::AllNotesOff, 4) } },
        { "MPE member pressure", lower3, MidiMessage::channelPressureChange (4, 50), { record (NoteEvent::MpePressure, 4, v (50)) } },
        { "MPE master pressure", lower3, MidiMessage::channelPressureChange (1, 50),
          perChannel (record (NoteEvent::ChannelPressure, 0, v (50)), 2, 4) },
        { "MPE master controller", lower3, MidiMessage::controllerEvent (1, 7, 10),
          perChannel (record (NoteEvent::Controller, 0, v (10), 0, 0.0f, 7), 2, 4) },
        { "MPE master mod wheel", lower3, MidiMessage::controllerEvent (1, 1, 30),
          join ({ perChannel (record (NoteEvent::Controller, 0, v (30), 0, 0.0f, 1), 2, 4),
                  perChannel (record (NoteEvent::ModWheel, 0, v (30)), 2, 4) }) },
        { "MPE master timbre gives no timbre", lower3, MidiMessage::controllerEvent (1, 74, 99),
          perChannel (record (NoteEvent::Controller, 0, v (99), 0, 0.0f, 74), 2, 4) },
        { "MPE member timbre", lower3, MidiMessage::controllerEvent (3, 74, 99),
          { record (NoteEvent::Controller, 3, v (99), 0, 0.0f, 74), record (NoteEvent::Timbre, 3, v (99)) } },
        { "MPE master sustain is one all-channel record", lower3, MidiMessage::controllerEvent (1, 64, 127),
          join ({ perChannel (record (NoteEvent::Controller, 0, 1.0f, 0, 0.0f, 64), 2, 4),
                  { record (NoteEvent::Sustain, 0, 1.0f) } }) },
        { "MPE member sustain", lower3, MidiMessage::controllerEvent (2, 64, 0),
          { record (NoteEvent::Controller, 2, 0.0f, 0, 0.0f, 64), record (NoteEvent::Sustain, 2, 0.0f) } },
        { "MPE Upper master controller", upper3, MidiMessage::controllerEvent (16, 11, 127),
          perChannel (record (NoteEvent::Controller, 0, 1.0f, 0, 0.0f, 11), 13, 15) },
        { "MPE Upper master wheel", upper3, MidiMessage::pitchWheel (16, 8192), { record (NoteEvent::MpeMasterBend, 16, 0.0f) } },
    };

    int position = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Gives neighbouring rows different offsets without leaving the block: 37, 74, 111, 148,
        // 185, 222, then 259 % 256 = 3. A conversion that ignored the position would fail here.
        position = (position + 37) % blockLength;

        const auto message = decode (c.message, position);
        // The conversion receives only the zone, not the filter, so acceptance is checked
        // separately. A failure here ends the whole test, and later rows do not run.
        ASSERT_TRUE (c.filter.accepts (message));

        BlockNoteEvents events;
        // Passed by reference and advanced by the conversion. Starting at 0 for each row makes the
        // final count equal the number of records that row produced.
        int32_t count = 0;
        orvel::appendNoteEventsForMessage (message, c.filter.zone, events, count);

        auto expected = c.expected;
        // The row is const, so the offsets go into a copy. Every record made from one message has
        // to carry that message's position.
        for (auto& e : expected)
            e.sampleOffset = position;
        expectRecords (events, 0, count, expected);
    }
}

// Fifteen members is the largest zone, and the mod wheel makes two records for each, so one
// message gives 30: all Controller records first, then all ModWheel records.
TEST (NoteEventConversion, FullZoneMasterModWheelBroadcastsToAllFifteenMembers)
{
    for (const auto mode : { MidiInputFilter::MpeLower, MidiInputFilter::MpeUpper })
    {
        const auto filter = MidiInputFilter::create (mode, 1, 15);
        const auto master = mode == MidiInputFilter::MpeLower ? 1 : 16;
        // The lower zone has master 1 and members 2 to 16; the upper zone has master 16 and
        // members 1 to 15. In both, the last member is first + 14, and records are expected in
        // rising channel order.
        const auto first = mode == MidiInputFilter::MpeLower ? 2 : 1;

        BlockNoteEvents events;
        int32_t count = 0;
        orvel::appendNoteEventsForMessage (decode (juce::MidiMessage::controllerEvent (master, 1, 127)), filter.zone, events, count);

        expectRecords (events, 0, count,
                       join ({ perChannel (record (NoteEvent::Controller, 0, 1.0f, 0, 0.0f, 1), first, first + 14),
                               perChannel (record (NoteEvent::ModWheel, 0, 1.0f), first, first + 14) }));
    }
}

TEST (NoteEventConversion, SampleOffsetIsClampedToTheBlock)
{
    const auto note = juce::MidiMessage::noteOn (1, 60, 1.0f);
    // Positions are limited to 0..length - 1: -5 becomes 0, and both 64 and 500 in a block of 64
    // become 63. For a length of 0 that upper limit would be -1, so the last row requires 0
    // instead.
    const struct
    {
        int position, length, expected;
    } cases[] = { { -5, 64, 0 }, { 63, 64, 63 }, { 64, 64, 63 }, { 500, 64, 63 }, { 10, 0, 0 } };

    // Calls the decoder directly because the decode helper above always passes the same block
    // length.
    for (const auto& c : cases)
        EXPECT_EQ (MidiInputMessage::decode (note.getRawData(), note.getRawDataSize(), c.position, c.length).sampleOffset, c.expected)
            << c.position << " in " << c.length;
}

TEST (NoteEventConversion, MalformedBytesGiveNoRecord)
{
    // A note-on needs three bytes. This one ends after the note number, so there is no velocity to
    // read.
    const uint8_t truncatedNote[] = { 0x90, 60 };
    // 0x3c has its top bit clear, so it is a data byte and cannot start a message.
    const uint8_t dataByteFirst[] = { 0x3c, 0x40, 0x40 };
    const uint8_t wideData[] = { 0x91, 0xbc, 0xff }; // high bits set on data bytes

    EXPECT_EQ (MidiInputMessage::decode (truncatedNote, 2, 0, 64).type, MidiInputMessage::Other);
    EXPECT_EQ (MidiInputMessage::decode (dataByteFirst, 3, 0, 64).type, MidiInputMessage::Other);
    // A null pointer with size 0 must be answered from the size or pointer alone, without reading
    // a byte.
    EXPECT_EQ (MidiInputMessage::decode (nullptr, 0, 0, 64).type, MidiInputMessage::Other);

    // Data bytes are cut to seven bits instead of being rejected: 0xbc & 0x7f = 60 and 0xff & 0x7f
    // = 127. The low nibble of 0x91 is 1, and channels count from 1, hence channel 2.
    const auto wide = MidiInputMessage::decode (wideData, 3, 0, 64);
    EXPECT_EQ (wide.type, MidiInputMessage::NoteOn);
    EXPECT_EQ (wide.channel, 2);
    EXPECT_EQ (wide.data1, 60);
    EXPECT_EQ (wide.data2, 127);
}

//==============================================================================
TEST (NoteEventCap, AppendsStopAt1024)
{
    const auto zone = MidiInputFilter::create (MidiInputFilter::MpeLower, 1, 15).zone;
    BlockNoteEvents events;
    // Differs from the expected controller records in kind, channel, value and number, so a stray
    // write over a marked slot shows up in the comparison.
    const auto untouched = record (NoteEvent::Macro, 9, 0.25f, 7); // marks slots that must not be written
    events.fill (untouched);

    // 1020 stored: a master controller would make 15 records; 4 fit (channels 2..5).
    int32_t count = 1020;
    orvel::appendNoteEventsForMessage (decode (juce::MidiMessage::controllerEvent (1, 7, 127), 3), zone, events, count);
    auto expected = perChannel (record (NoteEvent::Controller, 0, 1.0f, 0, 0.0f, 7), 2, 5);
    for (auto& e : expected)
        e.sampleOffset = 3;
    // Also proves that count stopped at 1024, because the helper requires count - 1020 to equal
    // the four expected records.
    expectRecords (events, 1020, count, expected);
    // Looks at slot 1019 alone, the one just before the starting count, to show that appending
    // does not reach backwards.
    expectRecords (events, 1019, 1020, { untouched });

    // Full: nothing more is stored and count stays put.
    orvel::appendNoteEventsForMessage (decode (juce::MidiMessage::noteOn (2, 60, 1.0f)), zone, events, count);
    EXPECT_EQ (count, 1024);
    // The single-record append reports a full array by returning false, and the caller's count
    // must not move.
    EXPECT_FALSE (orvel::appendNoteEvent (events, count, record (NoteEvent::NoteOn, 2)));
    EXPECT_EQ (count, 1024);

    // 1100 note-ons into an empty block: 1024 arrive.
    count = 0;
    // A default zone is passed, and each note-on on channel 1 gives one record. The notes cycle
    // through 0..127, so the record in a slot shows which message it came from.
    for (int i = 0; i < 1100; ++i)
        orvel::appendNoteEventsForMessage (decode (juce::MidiMessage::noteOn (1, i % 128, 1.0f)), orvel::MpeZone {}, events, count);
    EXPECT_EQ (count, 1024);
    // The last slot holds message 1023, note 127. Had later messages overwritten it, the final one
    // would have left 1099 % 128 = 75.
    EXPECT_EQ (events[1023].number, 1023 % 128);
}

// A fresh list has count 0 and default records: a NoteOff on channel 1, with every other field
// zero. The loop then offers 130 records, of which the last two must be refused.
TEST (NoteEventListCapacity, StartsEmptyWithDefaultRecordsAndDropsBeyond128)
{
    orvel::NoteEventList list;
    EXPECT_EQ (list.count, 0);
    for (const auto& e : list.events)
        ASSERT_TRUE (e.kind == NoteEvent::NoteOff && e.number == 0 && e.channel == 1 && e.velocity == 0.0f && e.value == 0.0f
                     && e.sampleOffset == 0 && e.controller == 0);

    // The loop index serves as the note number. Records are built directly, without decoding, so
    // 128 and 129 are not cut to seven bits and would be visible if stored.
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ (list.append (record (NoteEvent::NoteOn, 1, 0.0f, i)), i < 128);
    EXPECT_EQ (list.count, 128);
    EXPECT_EQ (list.events[127].number, 127);

    // Only the count is checked after clearing; nothing here relies on the old records being
    // wiped.
    list.clear();
    EXPECT_EQ (list.count, 0);
}

//==============================================================================
// The processor's controller hooks: the hold scan before any record, learns and
// macros after the Sustain record, both even when the array is full, and
// neither for CC 120/123 or non-controller messages.
struct HookFixture : ::testing::Test
{
    BlockNoteEvents events;
    // The hooks read this same variable that the conversion advances by reference, so the logged
    // number is how many records were stored at that moment. GoogleTest builds a new fixture for
    // each test, so it starts at 0 each time.
    int32_t count = 0;
    std::vector<std::string> calls;

    void convert (const juce::MidiMessage& message, const orvel::MpeZone& zone = {})
    {
        orvel::appendNoteEventsForMessage (
            decode (message, 5), zone, events, count,
            [this] (const MidiInputMessage& cc) { calls.push_back ("before " + std::to_string (cc.data1) + " at " + std::to_string (count)); },
            [this] (const MidiInputMessage& cc)
            {
                // Logged before the macro is appended, so the number counts the conversion's own
                // records and leaves out the one this hook adds.
                calls.push_back ("after " + std::to_string (cc.data1) + " at " + std::to_string (count));
                // Appends through the same array and count, so the macro lands directly after the
                // converted records. The result is ignored: when the array is full, the record is
                // dropped and count stays.
                orvel::appendNoteEvent (events, count, orvel::macroNoteEvent (2, cc));
            });
    }
};

TEST_F (HookFixture, HooksFrameTheControllerRecords)
{
    convert (juce::MidiMessage::controllerEvent (6, 64, 100));
    // Controller 64 makes two records, Controller and Sustain, so the second hook sees 2. The
    // macro it adds becomes the third.
    EXPECT_EQ (calls, (std::vector<std::string> { "before 64 at 0", "after 64 at 2" }));

    // One data byte of 100 appears in two forms: Controller and Macro carry 100 / 127, while
    // Sustain is a switch and gives 1.0 because 100 is at least 64. The Macro's number is the 2
    // passed to macroNoteEvent.
    auto expected = std::vector<NoteEvent> { record (NoteEvent::Controller, 6, 100.0f / 127.0f, 0, 0.0f, 64),
                                             record (NoteEvent::Sustain, 6, 1.0f),
                                             record (NoteEvent::Macro, 6, 100.0f / 127.0f, 2) };
    for (auto& e : expected)
        e.sampleOffset = 5;
    expectRecords (events, 0, count, expected);
}

TEST_F (HookFixture, HooksSkipChannelModeAndOtherMessages)
{
    // The messages share one running count. The first five each store one record and the program
    // change stores none, giving the 5 checked below.
    for (const auto& message : { juce::MidiMessage::allNotesOff (1), juce::MidiMessage::allSoundOff (1),
                                 juce::MidiMessage::noteOn (1, 60, 1.0f), juce::MidiMessage::pitchWheel (1, 0),
                                 juce::MidiMessage::channelPressureChange (1, 3), juce::MidiMessage::programChange (1, 3) })
        convert (message);

    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (count, 5);
}

TEST_F (HookFixture, HooksStillRunWhenTheArrayIsFull)
{
    // Setting the count is enough to make the array full; its contents do not matter here.
    count = orvel::maxBlockNoteEvents;
    convert (juce::MidiMessage::controllerEvent (1, 20, 1), MidiInputFilter::create (MidiInputFilter::MpeLower, 1, 15).zone);
    // The message is a master controller in a zone of fifteen members, yet each hook is logged
    // once, so hooks run per message and not per member.
    EXPECT_EQ (calls, (std::vector<std::string> { "before 20 at 1024", "after 20 at 1024" }));
    EXPECT_EQ (count, orvel::maxBlockNoteEvents);
}

//==============================================================================
TEST (MidiInputFilterRules, ParameterValuesSelectModeChannelAndZone)
{
    // Values are truncated, not rounded, then limited to their range. Mode 1.9 stays 1, and
    // channel 4.7 becomes 4 + 1 = 5, since channel and member values count from 0. In the upper
    // zone, 6.5 means seven members, 9 to 15, and 40 is limited to fifteen. Upper members grow
    // downwards, so firstMember moves while lastMember stays 15. Outside MPE the zone reads master
    // 0, members 1 to 16.
    const struct
    {
        float mode, channel, members;
        int32_t wantMode, wantChannel;
        bool mpe;
        int32_t master, first, last;
    } cases[] = {
        { 0.0f, 0.0f, 14.0f, 0, 1, false, 0, 1, 16 },
        { 1.9f, 4.7f, 14.0f, 1, 5, false, 0, 1, 16 },
        { 1.0f, 30.0f, 14.0f, 1, 16, false, 0, 1, 16 },
        { 2.0f, 0.0f, 0.0f, 2, 1, true, 1, 2, 2 },
        { 2.0f, 0.0f, 14.0f, 2, 1, true, 1, 2, 16 },
        { 3.0f, 0.0f, 0.0f, 3, 1, true, 16, 15, 15 },
        { 3.0f, 0.0f, 6.5f, 3, 1, true, 16, 9, 15 },
        { 3.0f, 0.0f, 40.0f, 3, 1, true, 16, 1, 15 },
        { 9.0f, -3.0f, -2.0f, 3, 1, true, 16, 15, 15 },
        { -1.0f, 0.0f, 14.0f, 0, 1, false, 0, 1, 16 },
    };

    for (const auto& c : cases)
    {
        const auto filter = MidiInputFilter::fromParameterValues (c.mode, c.channel, c.members);
        SCOPED_TRACE (std::to_string (c.mode) + " " + std::to_string (c.channel) + " " + std::to_string (c.members));
        EXPECT_EQ (filter.mode, c.wantMode);
        EXPECT_EQ (filter.channel, c.wantChannel);
        EXPECT_EQ (filter.zone.enabled, c.mpe);
        EXPECT_EQ (filter.zone.masterChannel, c.master);
        EXPECT_EQ (filter.zone.firstMember, c.first);
        EXPECT_EQ (filter.zone.lastMember, c.last);
    }
}

TEST (MidiInputFilterRules, AcceptsTheModesChannelsAndDropsMasterNotes)
{
    using juce::MidiMessage;
    const auto channel5 = MidiInputFilter::create (MidiInputFilter::SingleChannel, 5, 15);
    // A zone with a single member: master 1 and member 2. Channel 3 is already outside it, which
    // makes the edge easy to test.
    const auto lower1 = MidiInputFilter::create (MidiInputFilter::MpeLower, 1, 1);

    // On the master channel, notes and poly pressure, which belong to single notes, are dropped,
    // including a note-on with velocity 0. Wheel, controllers and channel pressure must pass,
    // because the conversion turns them into records for the zone. Channels outside the zone are
    // refused for controllers as well as notes.
    const struct
    {
        const char* name;
        MidiInputFilter filter;
        MidiMessage message;
        bool accepted;
    } cases[] = {
        { "omni, any channel", omni, MidiMessage::noteOn (11, 60, 1.0f), true },
        { "channel mode, its channel", channel5, MidiMessage::controllerEvent (5, 1, 3), true },
        { "channel mode, another channel", channel5, MidiMessage::noteOn (6, 60, 1.0f), false },
        { "MPE, member note", lower1, MidiMessage::noteOn (2, 60, 1.0f), true },
        { "MPE, note outside the zone", lower1, MidiMessage::noteOn (3, 60, 1.0f), false },
        { "MPE, controller outside the zone", lower1, MidiMessage::controllerEvent (9, 1, 3), false },
        { "MPE, master note-on", lower1, MidiMessage::noteOn (1, 60, 1.0f), false },
        { "MPE, master note-off", lower1, MidiMessage::noteOff (1, 60), false },
        { "MPE, master note-on velocity 0", lower1, MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (0)), false },
        { "MPE, master poly pressure", lower1, MidiMessage::aftertouchChange (1, 60, 9), false },
        { "MPE, master wheel", lower1, MidiMessage::pitchWheel (1, 0), true },
        { "MPE, master controller", lower1, MidiMessage::controllerEvent (1, 64, 127), true },
        { "MPE, master pressure", lower1, MidiMessage::channelPressureChange (1, 3), true },
        { "MPE Upper, master controller", upper3, MidiMessage::controllerEvent (16, 1, 3), true },
        { "MPE Upper, lowest member", upper3, MidiMessage::noteOn (13, 60, 1.0f), true },
        { "MPE Upper, below the zone", upper3, MidiMessage::noteOn (12, 60, 1.0f), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.filter.accepts (decode (c.message)), c.accepted) << c.name;

    // The master-channel wheel of that zone becomes a master bend.
    BlockNoteEvents events;
    int32_t count = 0;
    orvel::appendNoteEventsForMessage (decode (MidiMessage::pitchWheel (1, 0)), lower1.zone, events, count);
    // Must stop the test on failure, since events[0] below is a converted record only if one was
    // stored.
    ASSERT_EQ (count, 1);
    EXPECT_EQ (events[0].kind, NoteEvent::MpeMasterBend);
}
} // namespace
