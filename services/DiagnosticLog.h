#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel::services::diagnostics
{
// Event ids of the diagnostic log; the id is the row of the name table.
enum DiagnosticEventId : int32_t
{
    instanceCreated = 0,
    instanceClosed = 1,
    prepared = 2,
    released = 3,
    stateSaved = 4,
    stateLoaded = 5,
    stateRejected = 6,
    soundStateApplied = 7,
    presetSaved = 8,
    editorOpened = 9,
    editorClosed = 10,
    effectAdded = 11,
    effectRemoved = 12,
};

using EventId = DiagnosticEventId;

// One queued event; the time is taken when it is queued (milliseconds since 1970 UTC).
struct DiagnosticEvent
{
    int32_t eventId = 0;
    int32_t instanceNumber = 0;
    double a = 0.0;
    double b = 0.0;
    int64_t time = 0;
};

// "instance_created" .. "effect_removed"; "unknown" for an id outside the table.
const char* getEventName (int32_t eventId) noexcept;

// "<time> instance=<n> event=<name> a=<a> b=<b>", a and b in fixed notation
// with two decimals whatever the process locale, without a line end.
juce::String formatEventLine (const DiagnosticEvent& event);

// The log of one service lifetime: a header, then the text of each pass
// appended, until the file would pass its size limit. Lines end with CR LF and
// the limit counts every byte that reaches the file.
class DiagnosticLogFile
{
public:
    static constexpr int64_t sizeLimit = 0xFFFFF;
    static constexpr const char* limitMessage = "Log size limit reached.";

    explicit DiagnosticLogFile (juce::File file);

    // Replaces the file's content with these lines.
    bool writeHeader (const juce::StringArray& lines);

    // Appends the lines of one pass when all of them fit under the limit;
    // otherwise writes the limit message once (when that fits) and stops the log.
    void appendPass (const juce::StringArray& lines);

    bool hasReachedLimit() const noexcept { return limitReached; }
    const juce::File& getFile() const noexcept { return file; }

    static juce::String joinLines (const juce::StringArray& lines);

private:
    bool append (const juce::String& text);

    const juce::File file;
    bool limitReached = false;
};
} // namespace orvel::services::diagnostics
