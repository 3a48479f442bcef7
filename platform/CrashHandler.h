#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace orvel::platform
{
// The processor faults that are worth a note. Anything else (floating-point
// traps, breakpoints, signals sent by a process) is passed on without one.
enum class FaultKind
{
    accessViolation,
    inPageError,
    illegalInstruction,
    integerDivideByZero,
    stackOverflow,
};

struct NativeFault
{
    FaultKind kind = FaultKind::accessViolation;
    uintptr_t instructionAddress = 0; // of the faulting instruction, from the signal context
    uint64_t threadId = 0;            // the kernel's id of the faulting thread
};

// The address range of one loaded module (the executable or a shared object).
struct ModuleRange
{
    uintptr_t start = 0;
    uintptr_t end = 0;

    bool contains (uintptr_t address) const noexcept { return address >= start && address < end; }
    bool isEmpty() const noexcept { return end <= start; }
};

// Process-wide handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE that report a
// fault to one callback and then hand the signal on to whatever handled it
// before (a host's crash guard may recover; the default action ends the
// process as it would have without us). The callback runs inside the signal
// handler on the faulting thread: it may only use async-signal-safe calls.
class CrashHandler
{
public:
    using FaultCallback = void (*) (const NativeFault&) noexcept;

    // Installs the handlers where they are not in place yet and gives the
    // calling thread an alternate signal stack, so that a stack overflow on it
    // can still be reported. Returns false when a handler could not be set.
    static bool install (FaultCallback callback);

    // Stops reporting and gives each signal back to its previous handler, unless
    // someone installed a handler over ours since: theirs stays, and ours keeps
    // handing signals on without reporting them.
    static void uninstall();

    static bool isReporting() noexcept;

    // The module holding this code: the plug-in's shared object or the program.
    static ModuleRange findOwnModule();
    static ModuleRange findModuleContaining (const void* address);

    // Gives the calling thread an alternate signal stack unless it has one. The
    // stack stays for the thread's life (a host thread may fault at any time).
    static bool ensureAlternateSignalStack();

    // Files written from inside the handler: created new (fails when the file
    // exists), append-only, without buffering.
    static int createAppendOnlyFile (const juce::File& file);
    static void writeFromHandler (int fileDescriptor, const char* bytes, size_t size) noexcept;
    static void closeFile (int fileDescriptor) noexcept;
};

// An alternate signal stack for the life of one of our own threads: set when
// the thread has none, removed and freed when the scope ends.
class ScopedAlternateSignalStack
{
public:
    ScopedAlternateSignalStack();
    ~ScopedAlternateSignalStack();

private:
    void* memory = nullptr;
    size_t memorySize = 0;

    JUCE_DECLARE_NON_COPYABLE (ScopedAlternateSignalStack)
};
} // namespace orvel::platform
