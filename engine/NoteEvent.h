#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orvel
{
// The one record through which notes and performance controllers reach the
// engine. Seven 32-bit fields; the processor fills a block's worth from MIDI,
// the note processor consumes and emits them, the engine applies them.
// `kind` is a plain int32 rather than the enum so that a record with an unknown
// code can travel through (the engine ignores it instead of misreading it).
struct NoteEvent
{
    enum Kind : int32_t
    {
        NoteOn = 0,
        NoteOff = 1,
        AllNotesOff = 2,
        ModWheel = 3,
        ChannelPressure = 4,
        PolyPressure = 5,
        PitchBend = 6,
        Timbre = 7,
        Sustain = 8,
        Controller = 9,
        Macro = 10,
        MpePressure = 11,
        MpeMasterBend = 12
    };

    int32_t kind = NoteOff;
    int32_t number = 0;       // note 0..127 (NoteOn, NoteOff, PolyPressure) or macro index 0..7
    int32_t channel = 1;      // 1..16; 0 = every channel (AllNotesOff and Sustain from an MPE master)
    float velocity = 0.0f;    // note-on velocity or release velocity, byte / 127
    float value = 0.0f;       // controller, pressure or bend value of the kind
    int32_t sampleOffset = 0; // position in the block
    int32_t controller = 0;   // controller number, Controller records only
};

static_assert (sizeof (NoteEvent) == 28, "seven 32-bit fields, no padding");
static_assert (std::is_standard_layout_v<NoteEvent> && std::is_trivially_copyable_v<NoteEvent>);
static_assert (offsetof (NoteEvent, controller) == 24);

// The note processor's output for one sample; further appends once full are dropped.
struct NoteEventList
{
    static constexpr int32_t capacity = 128;

    std::array<NoteEvent, capacity> events {};
    int32_t count = 0;

    void clear() noexcept { count = 0; }

    bool append (const NoteEvent& event) noexcept
    {
        if (count < 0 || count >= capacity)
            return false;

        events[static_cast<size_t> (count++)] = event;
        return true;
    }
};

//==============================================================================
// MIDI input: one block's records, the input filter and the message-to-record rules.

constexpr int32_t maxBlockNoteEvents = 1024;

// The processor's per-block record array; the count lives beside it.
using BlockNoteEvents = std::array<NoteEvent, static_cast<size_t> (maxBlockNoteEvents)>;

// Stores the record at index count and advances count while fewer than
// maxBlockNoteEvents are stored; otherwise the record is dropped (false).
bool appendNoteEvent (BlockNoteEvents& events, int32_t& count, const NoteEvent& event) noexcept;

// One MIDI message decoded from its raw bytes, ready for filtering and conversion.
struct MidiInputMessage
{
    enum Type : int32_t
    {
        Other = 0, // program change, system messages, clock, malformed data
        NoteOn,    // velocity above 0
        NoteOff,   // also a note-on with velocity 0
        ControlChange,
        PitchWheel,
        ChannelPressure,
        PolyPressure
    };

    Type type = Other;
    int32_t channel = 1;      // 1..16; system messages count as channel 1
    int32_t data1 = 0;        // note, controller number, channel pressure, or the 14-bit wheel value 0..16383
    int32_t data2 = 0;        // velocity, controller value or poly pressure, 0..127
    int32_t sampleOffset = 0; // clamped to 0 .. max (blockLength - 1, 0)

    // Allocation-free: reads the bytes as a MIDI buffer stores them (no running status).
    static MidiInputMessage decode (const uint8_t* data, int numBytes, int samplePosition, int blockLength) noexcept;

    // A control change other than 120 (all sound off) and 123 (all notes off).
    // Only these reach the processor's FX hold scan, learns and macro controllers.
    bool isControllerChange() const noexcept
    {
        return type == ControlChange && data1 != 120 && data1 != 123;
    }
};

// The MPE zone of the input mode; outside MPE no channel is master or member.
struct MpeZone
{
    bool enabled = false;
    int32_t masterChannel = 0;
    int32_t firstMember = 1;
    int32_t lastMember = 16;

    bool isMaster (int32_t channel) const noexcept { return enabled && channel == masterChannel; }
    bool isMember (int32_t channel) const noexcept { return enabled && channel >= firstMember && channel <= lastMember; }
};

// Which messages the processor accepts, from the MIDI input parameters.
struct MidiInputFilter
{
    enum Mode : int32_t
    {
        Omni = 0,
        SingleChannel = 1,
        MpeLower = 2,
        MpeUpper = 3
    };

    int32_t mode = Omni;
    int32_t channel = 1; // the chosen channel of SingleChannel mode
    MpeZone zone;

    // mode clamped to 0..3, channel to 1..16, memberChannels (the member count) to 1..15.
    static MidiInputFilter create (int32_t mode, int32_t channel, int32_t memberChannels) noexcept;

    // From the raw choice-parameter values of midiInputMode, midiInputChannel and
    // mpeMemberChannels (indices: the channel and the member count are index + 1).
    static MidiInputFilter fromParameterValues (float inputMode, float inputChannel, float memberChannels) noexcept;

    // In MPE modes only the zone's channels pass, and notes and poly pressure
    // never come from the master channel.
    bool accepts (const MidiInputMessage& message) const noexcept;
};

// Appends the records of one accepted message: notes, all-notes-off, pitch bend,
// pressures and the controller records (Controller, ModWheel, Timbre, Sustain).
// A master-channel message in an MPE zone is broadcast to the member channels in
// ascending order. Each record goes through appendNoteEvent, so the cap holds.
// Macro records are not made here: they belong to the caller's controller hooks.
void appendNoteEventsForMessage (const MidiInputMessage& message, const MpeZone& zone,
                                 BlockNoteEvents& events, int32_t& count) noexcept;

// The same, with the processor's two controller hooks. For a controller change
// (MidiInputMessage::isControllerChange) beforeControllerRecords (message) runs
// before any record is appended (the FX hold scan) and afterControllerRecords
// (message) after the Sustain record (learns and macro controllers, which may
// append Macro records with macroNoteEvent). Both run even when the array is full.
template <typename BeforeControllerRecords, typename AfterControllerRecords>
void appendNoteEventsForMessage (const MidiInputMessage& message, const MpeZone& zone,
                                 BlockNoteEvents& events, int32_t& count,
                                 BeforeControllerRecords&& beforeControllerRecords,
                                 AfterControllerRecords&& afterControllerRecords)
{
    const bool controllerChange = message.isControllerChange();

    if (controllerChange)
        beforeControllerRecords (message);

    appendNoteEventsForMessage (message, zone, events, count);

    if (controllerChange)
        afterControllerRecords (message);
}

// The Macro record that a controller change sets for macro macroIndex (0..7).
NoteEvent macroNoteEvent (int32_t macroIndex, const MidiInputMessage& controllerChange) noexcept;
} // namespace orvel
