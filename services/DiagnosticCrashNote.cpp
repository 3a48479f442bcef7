/*
 * Appends a short text note to a file opened beforehand when a processor fault hits an instruction
 * inside this module. startCrashNotes claims ownership, records the module's address range, opens
 * the file and only then installs nativeExceptionHandler, which filters each fault against that
 * state and writes. stopCrashNotes removes the handler, withdraws the descriptor and waits briefly
 * for a writer. It releases ownership without checking who holds it, so call it only after a start
 * that returned true.
 */
#include "services/DiagnosticCrashNote.h"

#include <chrono>
#include <thread>

namespace orvel::services::diagnostics
{
std::atomic<int> crashFileHandle { invalidCrashFile };
std::atomic<uintptr_t> moduleStart { 0 };
std::atomic<uintptr_t> moduleEnd { 0 };
std::atomic<int32_t> crashNotesWritten { 0 };
std::atomic<int32_t> crashHandlerBusy { 0 };

namespace
{
// Set while a service owns the crash note and its handler.
std::atomic<bool> crashNotesOwned { false };

// How long teardown waits for a note being written before it leaves the file open.
constexpr auto busyWriterPatience = std::chrono::milliseconds (500);
} // namespace

uint32_t exceptionCodeOf (platform::FaultKind kind) noexcept
{
    switch (kind)
    {
        case platform::FaultKind::accessViolation:     return accessViolationCode;
        case platform::FaultKind::inPageError:         return inPageErrorCode;
        case platform::FaultKind::illegalInstruction:  return illegalInstructionCode;
        case platform::FaultKind::integerDivideByZero: return integerDivideByZeroCode;
        case platform::FaultKind::stackOverflow:       return stackOverflowCode;
        // Zero means "no code", and the handler writes no note for such a kind.
        default:                                       return 0;
    }
}

void appendHex (CrashNoteBuffer& buffer, uint64_t value) noexcept
{
    static constexpr char digits[] = "0123456789abcdef";
    // Leading zeros are kept, so 0xC0000005 becomes 00000000c0000005.
    for (int shift = 60; shift >= 0; shift -= 4)
        buffer.append (digits[(value >> shift) & 0xFu]);
}

void buildCrashNote (CrashNoteBuffer& buffer, uint32_t code, uint64_t moduleOffset, uint64_t threadId) noexcept
{
    buffer.append ("Orvel native exception\n");
    buffer.append ("version=" JucePlugin_VersionString "\n");
    buffer.append ("code=0x");
    appendHex (buffer, code);
    buffer.append ("\nmodule_offset=0x");
    appendHex (buffer, moduleOffset);
    buffer.append ("\nthread=0x");
    appendHex (buffer, threadId);
    buffer.append ("\nfirst_chance=true\n");
    buffer.append ("Host may handle this exception. No memory contents or audio data were captured.\n");
    // The blank line separates this note from the next one in the same file. The fixed text and
    // the three numbers take 214 bytes, which leaves the rest of the 512 for the version string.
    buffer.append ("\n");
}

void nativeExceptionHandler (const platform::NativeFault& fault) noexcept
{
    const auto address = fault.instructionAddress;
    const auto start = moduleStart.load();
    // The end is exclusive. Before the first start both bounds are zero, so every address is
    // turned away here.
    if (address < start || address >= moduleEnd.load())
        return;

    const auto code = exceptionCodeOf (fault.kind);
    if (code == 0)
        return;

    // One note at a time; a fault inside the handler finds it busy and writes nothing.
    int32_t idle = 0;
    if (! crashHandlerBusy.compare_exchange_strong (idle, 1))
        return;

    // Read only now: teardown takes the descriptor away before it checks the flag.
    const int file = crashFileHandle.load();
    // fetch_add returns the old count: the 16th note sees 15 and is written, the 17th sees 16 and
    // is not. Without a file the count stays as it is.
    if (file != invalidCrashFile && crashNotesWritten.fetch_add (1) + 1 <= maximumCrashNotes)
    {
        CrashNoteBuffer note;
        // The offset, unlike the address, does not depend on where the module was loaded:
        // 0x50001234 with a start of 0x50000000 is noted as 0x1234.
        buildCrashNote (note, code, address - start, fault.threadId);
        platform::CrashHandler::writeFromHandler (file, note.bytes, note.used);
    }

    // Cleared only after the write has returned, because stopCrashNotes takes zero to mean that
    // the descriptor is no longer in use.
    crashHandlerBusy.store (0);
}

bool startCrashNotes (const juce::File& crashFile)
{
    if (crashNotesOwned.exchange (true))
        return false;

    crashNotesWritten.store (0);
    crashHandlerBusy.store (0);

    const auto module = platform::CrashHandler::findOwnModule();
    if (module.isEmpty())
    {
        crashNotesOwned.store (false);
        return false;
    }
    moduleStart.store (module.start);
    moduleEnd.store (module.end);

    const int file = platform::CrashHandler::createAppendOnlyFile (crashFile);
    if (file < 0)
    {
        crashNotesOwned.store (false);
        return false;
    }
    // The range and the descriptor are in place before the handler is installed, as a fault may
    // arrive at once and would otherwise go unnoted.
    crashFileHandle.store (file);

    if (! platform::CrashHandler::install (nativeExceptionHandler))
    {
        platform::CrashHandler::uninstall();
        crashFileHandle.store (invalidCrashFile);
        platform::CrashHandler::closeFile (file);
        crashNotesOwned.store (false);
        return false;
    }
    return true;
}

bool stopCrashNotes() noexcept
{
    platform::CrashHandler::uninstall();

    // A handler that marked itself busy before this exchange may hold the old
    // descriptor; one that marks itself later reads the invalid value.
    const int file = crashFileHandle.exchange (invalidCrashFile);

    const auto giveUpAt = std::chrono::steady_clock::now() + busyWriterPatience;
    while (crashHandlerBusy.load() != 0 && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The loop may also have ended by timeout, so the flag decides again. On false the descriptor
    // stays open, and the service's destructor keeps the crash file.
    const bool closed = crashHandlerBusy.load() == 0;
    if (closed)
        platform::CrashHandler::closeFile (file);

    crashNotesOwned.store (false);
    return closed;
}
} // namespace orvel::services::diagnostics
