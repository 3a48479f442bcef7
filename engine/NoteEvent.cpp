/*
 * Turns raw MIDI bytes into the engine's note records in three stages. Decoding yields one
 * MidiInputMessage, the filter checks its type and channel against the input mode, and the append
 * functions write zero or more records into the block's fixed array. The mode also defines the MPE
 * zone, which decides whether a message stays on its channel, is copied to the member channels or
 * is marked as coming from the master. No state is kept between calls: the array, its count and
 * the zone are passed in by the caller.
 */
#include "engine/NoteEvent.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
float byteValue (int32_t byte) noexcept
{
    // Dividing by 127 rather than 128 lets the top byte reach exactly 1; 64 gives about 0.504.
    return static_cast<float> (byte) / 127.0f;
}

// Wheel centre 8192; each side is scaled by its own span so that both ends
// land exactly on -1 and +1.
float wheelBend (int32_t wheel) noexcept
{
    const auto d = wheel - 8192;
    const auto bend = wheel >= 8192 ? static_cast<float> (d) / 8191.0f
                                    : static_cast<float> (d) / 8192.0f;
    // Wheel values 0..16383 already land inside the range; the limit matters for a message that
    // was filled in by hand.
    return std::clamp (bend, -1.0f, 1.0f);
}

// Number, velocity and controller start at zero, so a caller sets just the ones its kind uses.
NoteEvent makeEvent (int32_t kind, int32_t channel, float value, const MidiInputMessage& message) noexcept
{
    NoteEvent event;
    event.kind = kind;
    event.number = 0;
    event.channel = channel;
    event.velocity = 0.0f;
    event.value = value;
    event.sampleOffset = message.sampleOffset;
    event.controller = 0;
    return event;
}

// One record on the message's channel, or one per member channel when the
// message comes from the MPE master channel.
void appendOnChannelOrZone (NoteEvent event, const MidiInputMessage& message, const MpeZone& zone,
                            BlockNoteEvents& events, int32_t& count) noexcept
{
    if (! zone.isMaster (message.channel))
    {
        appendNoteEvent (events, count, event);
        return;
    }

    // The event is a by-value copy, so its channel can be rewritten on each pass. With three
    // members in the lower zone, one message becomes records on channels 2, 3 and 4, and none on
    // master channel 1. When the array fills midway, the higher channels miss their copy.
    for (auto member = zone.firstMember; member <= zone.lastMember; ++member)
    {
        event.channel = member;
        appendNoteEvent (events, count, event);
    }
}

int32_t truncatedChoice (float value) noexcept
{
    // Clamped before the conversion so that huge or non-finite values stay defined.
    if (! std::isfinite (value))
        return 0;

    // The cast drops the fraction, so 2.9 becomes 2. The limit of 1000 also leaves room for the +
    // 1 in fromParameterValues.
    return static_cast<int32_t> (std::clamp (value, -1000.0f, 1000.0f));
}
} // namespace

bool appendNoteEvent (BlockNoteEvents& events, int32_t& count, const NoteEvent& event) noexcept
{
    // A negative count is refused as well, since the cast to size_t would turn it into a huge
    // index.
    if (count < 0 || count >= maxBlockNoteEvents)
        return false;

    events[static_cast<size_t> (count++)] = event;
    return true;
}

MidiInputMessage MidiInputMessage::decode (const uint8_t* data, int numBytes, int samplePosition, int blockLength) noexcept
{
    MidiInputMessage message;
    // The inner max keeps the upper bound from dropping below 0, which std::clamp requires; an
    // empty block gives offset 0.
    message.sampleOffset = std::clamp (samplePosition, 0, std::max (blockLength - 1, 0));

    // A first byte below 0x80 is a data byte without a status. The early returns hand back type
    // Other, with the offset already set.
    if (data == nullptr || numBytes < 1 || data[0] < 0x80)
        return message;

    const auto status = static_cast<int32_t> (data[0]);

    if (status >= 0xf0)
        return message; // system messages: channel 1, no record

    // The low four bits hold the channel as 0..15, so status 0x93 means channel 4.
    message.channel = (status & 0x0f) + 1;

    // Data bytes are masked to 7 bits so that a stray high bit cannot push a
    // value past 1 or a note past 127.
    const auto byte = [data, numBytes] (int index) { return index < numBytes ? static_cast<int32_t> (data[index] & 0x7f) : 0; };
    const auto command = status & 0xf0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const auto needed = (command == 0xc0 || command == 0xd0) ? 2 : 3;

    // A truncated message keeps its channel but stays Other, so it produces no record.
    if (numBytes < needed)
        return message;

    switch (command)
    {
        case 0x90:
            // MIDI lets a note-on with velocity 0 stand for a note-off; its release velocity is
            // then 0.
            message.type = byte (2) > 0 ? NoteOn : NoteOff;
            message.data1 = byte (1);
            message.data2 = byte (2);
            break;
        case 0x80:
            message.type = NoteOff;
            message.data1 = byte (1);
            message.data2 = byte (2);
            break;
        case 0xa0:
            message.type = PolyPressure;
            message.data1 = byte (1);
            message.data2 = byte (2);
            break;
        case 0xb0:
            message.type = ControlChange;
            message.data1 = byte (1);
            message.data2 = byte (2);
            break;
        case 0xd0:
            message.type = ChannelPressure;
            message.data1 = byte (1);
            break;
        case 0xe0:
            message.type = PitchWheel;
            // The low seven bits come first: bytes 0 and 64 give 64 << 7 = 8192, the wheel's
            // centre.
            message.data1 = byte (1) | (byte (2) << 7);
            break;
        default:
            break; // program change
    }

    return message;
}

MidiInputFilter MidiInputFilter::create (int32_t mode, int32_t channel, int32_t memberChannels) noexcept
{
    MidiInputFilter filter;
    filter.mode = std::clamp (mode, static_cast<int32_t> (Omni), static_cast<int32_t> (MpeUpper));
    filter.channel = std::clamp (channel, 1, 16);

    const auto members = std::clamp (memberChannels, 1, 15);

    // The lower zone grows upwards from channel 2 and the upper one downwards from 15. Four
    // members give 2..5 or 12..15. In the other modes the zone stays disabled, which accepts
    // relies on.
    if (filter.mode == MpeLower)
        filter.zone = { true, 1, 2, 1 + members };
    else if (filter.mode == MpeUpper)
        filter.zone = { true, 16, 16 - members, 15 };

    return filter;
}

MidiInputFilter MidiInputFilter::fromParameterValues (float inputMode, float inputChannel, float memberChannels) noexcept
{
    return create (truncatedChoice (inputMode), truncatedChoice (inputChannel) + 1, truncatedChoice (memberChannels) + 1);
}

bool MidiInputFilter::accepts (const MidiInputMessage& message) const noexcept
{
    // An enabled zone decides alone; the single-channel setting is not consulted.
    if (zone.enabled)
    {
        if (zone.isMaster (message.channel))
            return message.type != MidiInputMessage::NoteOn
                && message.type != MidiInputMessage::NoteOff
                && message.type != MidiInputMessage::PolyPressure;

        return zone.isMember (message.channel);
    }

    if (mode == SingleChannel)
        return message.channel == channel;

    return true;
}

void appendNoteEventsForMessage (const MidiInputMessage& message, const MpeZone& zone,
                                 BlockNoteEvents& events, int32_t& count) noexcept
{
    const auto ch = std::clamp (message.channel, 1, 16);
    const auto fromMaster = zone.isMaster (ch);

    switch (message.type)
    {
        case MidiInputMessage::NoteOn:
        case MidiInputMessage::NoteOff:
        {
            auto event = makeEvent (message.type == MidiInputMessage::NoteOn ? NoteEvent::NoteOn : NoteEvent::NoteOff,
                                    ch, 0.0f, message);
            event.number = message.data1;
            event.velocity = byteValue (message.data2);
            appendNoteEvent (events, count, event);
            return;
        }

        case MidiInputMessage::PitchWheel:
            // A master bend becomes one record of its own kind instead of a copy per member, so it
            // stays distinct from each member's own bend.
            appendNoteEvent (events, count,
                             makeEvent (fromMaster ? NoteEvent::MpeMasterBend : NoteEvent::PitchBend,
                                        ch, wheelBend (message.data1), message));
            return;

        case MidiInputMessage::ChannelPressure:
        {
            const auto pressure = byteValue (message.data1);

            // Pressure from a member channel belongs to that channel's note and gets its own kind.
            // Other pressure is ordinary channel pressure, copied to the members when it comes
            // from the master.
            if (zone.isMember (ch))
                appendNoteEvent (events, count, makeEvent (NoteEvent::MpePressure, ch, pressure, message));
            else
                appendOnChannelOrZone (makeEvent (NoteEvent::ChannelPressure, ch, pressure, message),
                                       message, zone, events, count);
            return;
        }

        case MidiInputMessage::PolyPressure:
        {
            auto event = makeEvent (NoteEvent::PolyPressure, ch, byteValue (message.data2), message);
            event.number = message.data1;
            appendNoteEvent (events, count, event);
            return;
        }

        // The one case that leaves the switch; the controller rules follow below it.
        case MidiInputMessage::ControlChange:
            break;

        case MidiInputMessage::Other:
            return;
    }

    const auto c = message.data1;
    const auto v = message.data2;

    // Both controllers end here, so neither yields a Controller record. From the master, channel 0
    // addresses every channel.
    if (c == 123 || c == 120)
    {
        appendNoteEvent (events, count, makeEvent (NoteEvent::AllNotesOff, fromMaster ? 0 : ch, 0.0f, message));
        return;
    }

    // Controllers with a kind of their own still get this general record first: controller 1
    // yields Controller, then ModWheel.
    auto controllerEvent = makeEvent (NoteEvent::Controller, ch, byteValue (v), message);
    controllerEvent.controller = c;
    appendOnChannelOrZone (controllerEvent, message, zone, events, count);

    if (c == 1)
        appendOnChannelOrZone (makeEvent (NoteEvent::ModWheel, ch, byteValue (v), message), message, zone, events, count);

    // In an MPE zone timbre is a per-note (member channel) gesture only.
    if (c == 74 && (! zone.enabled || zone.isMember (ch)))
        appendNoteEvent (events, count, makeEvent (NoteEvent::Timbre, ch, byteValue (v), message));

    // The pedal is a switch: 63 is up, 64 is down. The master sends one record for channel 0
    // rather than one per member.
    if (c == 64)
        appendNoteEvent (events, count, makeEvent (NoteEvent::Sustain, fromMaster ? 0 : ch, v >= 64 ? 1.0f : 0.0f, message));
}

// Reads data2 as the controller value, so the message must be a control change. The macro index is
// stored as given.
NoteEvent macroNoteEvent (int32_t macroIndex, const MidiInputMessage& controllerChange) noexcept
{
    auto event = makeEvent (NoteEvent::Macro, std::clamp (controllerChange.channel, 1, 16),
                            byteValue (controllerChange.data2), controllerChange);
    event.number = macroIndex;
    return event;
}
} // namespace orvel
