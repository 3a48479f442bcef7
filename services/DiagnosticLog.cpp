/*
 * Turns diagnostic events into text lines and keeps them in a log file of limited size.
 * writeHeader comes first because it empties the file; appendPass then adds one batch of lines at
 * a time until the limit ends the log. Each write opens the file anew and no lock is taken here,
 * so callers must serialise access, as DiagnosticService does with its fileLock.
 */
#include "services/DiagnosticLog.h"

#include <charconv>

namespace orvel::services::diagnostics
{
namespace
{
// The order must match DiagnosticEventId: id 7 yields "sound_state_applied".
constexpr const char* eventNames[] {
    "instance_created", "instance_closed", "prepared",     "released",      "state_saved",
    "state_loaded",     "state_rejected",  "sound_state_applied", "preset_saved", "editor_opened",
    "editor_closed",    "effect_added",    "effect_removed",
};

// std::to_chars never looks at the locale, unlike printf, which a host may have
// switched to decimal commas.
juce::String twoDecimals (double value)
{
    // The largest double needs 309 digits before the point, so with sign, point and two decimals
    // 313 characters are enough.
    char text[400];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return "0.00";
    // std::to_chars writes no terminating zero, hence the explicit length.
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}
} // namespace

const char* getEventName (int32_t eventId) noexcept
{
    if (eventId < 0 || eventId >= static_cast<int32_t> (std::size (eventNames)))
        return "unknown";
    return eventNames[eventId];
}

juce::String formatEventLine (const DiagnosticEvent& event)
{
    return juce::String (event.time) + " instance=" + juce::String (event.instanceNumber) + " event=" + getEventName (event.eventId)
         + " a=" + twoDecimals (event.a) + " b=" + twoDecimals (event.b);
}

DiagnosticLogFile::DiagnosticLogFile (juce::File logFile) : file (std::move (logFile)) {}

juce::String DiagnosticLogFile::joinLines (const juce::StringArray& lines)
{
    juce::String text;
    for (const auto& line : lines)
        text << line << "\r\n";
    return text;
}

bool DiagnosticLogFile::writeHeader (const juce::StringArray& lines)
{
    juce::FileOutputStream stream (file);
    // The stream opens at the end of an existing file, and truncate cuts at the current position,
    // so the move to 0 must come first.
    if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
        return false;

    const auto text = joinLines (lines);
    return stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void DiagnosticLogFile::appendPass (const juce::StringArray& lines)
{
    if (limitReached || lines.isEmpty())
        return;

    const auto text = joinLines (lines);
    const auto size = file.getSize();
    // A pass is never split. At 1048500 bytes, 75 more just fit the limit of 1048575; with 76 the
    // pass is dropped and the 25-byte message is written instead.
    if (size + static_cast<int64_t> (text.getNumBytesAsUTF8()) <= sizeLimit)
    {
        append (text); // a failed append loses this pass only
        return;
    }

    const auto message = joinLines (juce::StringArray (limitMessage));
    if (size + static_cast<int64_t> (message.getNumBytesAsUTF8()) <= sizeLimit)
        append (message);
    // Set even if the message did not fit, so no later, smaller pass can follow the gap.
    limitReached = true;
}

bool DiagnosticLogFile::append (const juce::String& text)
{
    juce::FileOutputStream stream (file);
    return stream.openedOk() && stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace orvel::services::diagnostics
