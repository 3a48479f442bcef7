#pragma once

#include "platform/CrashHandler.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvel::services::diagnostics
{
// A short note appended to the current ".crash.txt" file when one of the
// processor faults below is raised by an instruction of our own module. It is
// written from inside the signal handler on the faulting thread, so it takes no
// lock, allocates nothing and uses only a file opened in advance; the fault is
// then handed on, so the host or the default action still deals with it.

// The codes written into the note, one per fault kind; the same codes on every
// platform so that notes read alike wherever they come from.
inline constexpr uint32_t accessViolationCode = 0xC0000005u;
inline constexpr uint32_t inPageErrorCode = 0xC0000006u;
inline constexpr uint32_t illegalInstructionCode = 0xC000001Du;
inline constexpr uint32_t integerDivideByZeroCode = 0xC0000094u;
inline constexpr uint32_t stackOverflowCode = 0xC00000FDu;

uint32_t exceptionCodeOf (platform::FaultKind kind) noexcept;

inline constexpr int invalidCrashFile = -1;
inline constexpr int32_t maximumCrashNotes = 16;

// Process-wide state of the handler (it is a free function). The handler marks
// itself busy before it reads the file descriptor, and teardown takes the
// descriptor away before it looks at the busy flag, so a descriptor is never
// closed (and perhaps reused by another file) under a writer.
extern std::atomic<int> crashFileHandle;
extern std::atomic<uintptr_t> moduleStart;
extern std::atomic<uintptr_t> moduleEnd;
extern std::atomic<int32_t> crashNotesWritten;
extern std::atomic<int32_t> crashHandlerBusy;

// A note under construction, on the handler's stack; bytes past the end are dropped.
struct CrashNoteBuffer
{
    static constexpr size_t capacity = 512;

    char bytes[capacity];
    size_t used = 0;

    void append (char c) noexcept
    {
        if (used < capacity)
            bytes[used++] = c;
    }

    void append (const char* text) noexcept
    {
        while (*text != 0)
            append (*text++);
    }
};

// Exactly 16 lower-case hexadecimal digits, most significant first.
void appendHex (CrashNoteBuffer& buffer, uint64_t value) noexcept;

// The whole note for one fault at the given offset into our module.
void buildCrashNote (CrashNoteBuffer& buffer, uint32_t code, uint64_t moduleOffset, uint64_t threadId) noexcept;

// The fault callback: writes at most one note at a time and at most 16 per lifetime.
void nativeExceptionHandler (const platform::NativeFault& fault) noexcept;

// Opens the crash note (which must not exist yet), finds our module and installs
// the handler. Only one service of the process owns the crash note at a time;
// false when another one does or when any step fails (then nothing is left installed).
bool startCrashNotes (const juce::File& crashFile);

// Removes the handler and closes the note unless a handler is still writing to
// it, in which case the file stays open. Returns whether it was closed; does
// not delete the file.
bool stopCrashNotes() noexcept;
} // namespace orvel::services::diagnostics
