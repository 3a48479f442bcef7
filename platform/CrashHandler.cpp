/*
 * Turns four processor-fault signals into a NativeFault for one callback and then hands each
 * signal to the action it had before. install saves that action, puts handleSignal in place and
 * marks the signal as installed; a fault then goes through classify, the callback and passOn, in
 * that order. Normal code changes the shared tables under installLock, while the handler reads
 * them without a lock. The remaining functions prepare what reporting relies on: an alternate
 * stack, module address ranges and unbuffered file writes.
 */
#include "platform/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <link.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace orvel::platform
{
namespace
{
constexpr int handledSignals[] { SIGSEGV, SIGBUS, SIGILL, SIGFPE };
constexpr size_t handledSignalCount = std::size (handledSignals);

// What each signal did before us. Written only while our handler is not in
// place for that signal, read by the handler.
struct sigaction previousActions[handledSignalCount];
// True while handleSignal is somewhere in the chain for the signal at the same index, even beneath
// a later handler. passOn clears it when it restores the earlier action.
std::atomic<bool> installedFlags[handledSignalCount];
// Null stops reports but not the passing on of signals. Atomic because a handler on another thread
// may read it while install or uninstall stores.
std::atomic<CrashHandler::FaultCallback> reportTo { nullptr };
// Serialises install and uninstall. The handler must not take it, as locking a mutex is not
// async-signal-safe.
std::mutex installLock;

// A SIGSEGV this close to the stack pointer is a push, call or frame set-up
// running into the stack's guard area: a stack overflow, not a stray pointer.
constexpr uintptr_t overflowReachBelowStack = 64 * 1024;
// Large frames move the stack pointer down first and touch the memory above it afterwards, so the
// fault may lie above the pointer.
constexpr uintptr_t overflowReachAboveStack = 1024 * 1024;

int indexOfSignal (int signalNumber) noexcept
{
    for (size_t i = 0; i < handledSignalCount; ++i)
        if (handledSignals[i] == signalNumber)
            return static_cast<int> (i);
    return -1;
}

// Expects the context given to an SA_SIGINFO handler. Zero means unknown: no context, or a
// processor without a branch here.
uintptr_t instructionPointerOf (const void* context) noexcept
{
    if (context == nullptr)
        return 0;

    const auto& machine = static_cast<const ucontext_t*> (context)->uc_mcontext;
   #if defined(__x86_64__)
    return static_cast<uintptr_t> (machine.gregs[REG_RIP]);
   #elif defined(__i386__)
    return static_cast<uintptr_t> (machine.gregs[REG_EIP]);
   #elif defined(__aarch64__)
    return static_cast<uintptr_t> (machine.pc);
   #else
    juce::ignoreUnused (machine);
    return 0;
   #endif
}

uintptr_t stackPointerOf (const void* context) noexcept
{
    if (context == nullptr)
        return 0;

    const auto& machine = static_cast<const ucontext_t*> (context)->uc_mcontext;
   #if defined(__x86_64__)
    return static_cast<uintptr_t> (machine.gregs[REG_RSP]);
   #elif defined(__i386__)
    return static_cast<uintptr_t> (machine.gregs[REG_ESP]);
   #elif defined(__aarch64__)
    return static_cast<uintptr_t> (machine.sp);
   #else
    juce::ignoreUnused (machine);
    return 0;
   #endif
}

bool isStackOverflow (const siginfo_t& info, const void* context) noexcept
{
    const auto stackPointer = stackPointerOf (context);
    const auto faultAddress = reinterpret_cast<uintptr_t> (info.si_addr);
    // Without a stack pointer there is nothing to compare, so classify falls back to
    // accessViolation.
    if (stackPointer == 0)
        return false;

    // Both distances are clamped so the unsigned arithmetic cannot wrap: a stack pointer of 0x8000
    // gives a lowest of 0. For 0x7f0000100000 the window runs from 0x7f00000f0000 up to, but not
    // including, 0x7f0000200000, so a push faulting at 0x7f00000ffff8 counts as an overflow and a
    // null access does not.
    const auto lowest = stackPointer - std::min (stackPointer, overflowReachBelowStack);
    const auto highest = stackPointer + std::min (std::numeric_limits<uintptr_t>::max() - stackPointer, overflowReachAboveStack);
    return faultAddress >= lowest && faultAddress < highest;
}

// Sets kind only when it returns true; on false the caller skips the callback and just passes the
// signal on.
bool classify (int signalNumber, const siginfo_t& info, const void* context, FaultKind& kind) noexcept
{
    switch (signalNumber)
    {
        case SIGSEGV: kind = isStackOverflow (info, context) ? FaultKind::stackOverflow : FaultKind::accessViolation; return true;
        case SIGBUS:  kind = FaultKind::inPageError; return true;
        case SIGILL:  kind = FaultKind::illegalInstruction; return true;
        case SIGFPE:
            // Floating-point traps are not worth a note; integer division by zero is.
            if (info.si_code != FPE_INTDIV)
                return false;
            kind = FaultKind::integerDivideByZero;
            return true;
        default: return false;
    }
}

// Hands the signal to whatever handled it before us. When that was the default
// action (or ignoring), the old disposition is restored: a fault then happens
// again on return and ends the process just as it would have without us.
void passOn (size_t index, int signalNumber, siginfo_t* info, void* context) noexcept
{
    const auto& previous = previousActions[index];

    // The two handler members share storage on Linux, so this flag must decide which one is read
    // and with which arguments it is called.
    if ((previous.sa_flags & SA_SIGINFO) != 0)
    {
        if (previous.sa_sigaction != nullptr)
        {
            // Ours stays installed after this call, so a fault the earlier handler recovers from
            // does not end reporting.
            previous.sa_sigaction (signalNumber, info, context);
            return;
        }
    }
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
    {
        previous.sa_handler (signalNumber);
        return;
    }

    // The kernel gives faults a positive code; kill() yields 0 and sigqueue() a negative one.
    const bool sentByProcess = info == nullptr || info->si_code <= 0;
    // A sent signal that was ignored before stays ignored, with our handler still in place. A real
    // fault cannot be dropped like this, since returning would run the same faulting instruction
    // again.
    if (sentByProcess && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
        return;

    // Our handler leaves the chain here, so the flag must go too, or a later install would skip
    // this signal.
    installedFlags[index].store (false);
    ::sigaction (signalNumber, &previous, nullptr);

    // A sent signal does not come back by itself; it is blocked while we run,
    // so this one arrives as soon as the handler returns.
    if (sentByProcess)
        ::raise (signalNumber);
}

void handleSignal (int signalNumber, siginfo_t* info, void* context)
{
    const int index = indexOfSignal (signalNumber);
    if (index < 0)
        return;

    // The interrupted code may be about to read errno after a failed call of its own, and the
    // callback can change it.
    const int savedErrno = errno;

    // Only faults raised by an instruction (si_code > 0) are reported, never signals sent by kill().
    if (info != nullptr && info->si_code > 0)
    {
        // Loaded once into a local, so an uninstall between the test and the call cannot turn it
        // into a null call.
        if (const auto callback = reportTo.load())
        {
            NativeFault fault;
            if (classify (signalNumber, *info, context, fault.kind))
            {
                fault.instructionAddress = instructionPointerOf (context);
                fault.threadId = static_cast<uint64_t> (::syscall (SYS_gettid));
                callback (fault);
            }
        }
    }

    // Restored before passOn rather than after it, because an earlier handler may jump away and
    // never return here.
    errno = savedErrno;
    passOn (static_cast<size_t> (index), signalNumber, info, context);
}

bool isOurHandler (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handleSignal;
}

// Alternate signal stacks: a guard page below the usable part catches a
// handler that overruns it.
size_t alternateStackSize() noexcept
{
    size_t size = 64 * 1024;
   #ifdef _SC_SIGSTKSZ
    // sysconf returns -1 when it has no value, which leaves 64 KiB. An answer of 20000 gives max
    // (65536, 80000) = 80000 bytes.
    if (const auto wanted = ::sysconf (_SC_SIGSTKSZ); wanted > 0)
        size = std::max (size, 4 * static_cast<size_t> (wanted));
   #endif
    return size;
}

size_t pageSize() noexcept
{
    const auto page = ::sysconf (_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t> (page) : 4096;
}

bool threadHasAlternateStack() noexcept
{
    stack_t current {};
    return ::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

// On success the caller owns the whole mapping, guard page included; on failure memory is null.
// The stack is registered for the calling thread only.
bool setNewAlternateStack (void*& memory, size_t& memorySize) noexcept
{
    const auto guard = pageSize();
    // Rounds up to whole pages: 80000 bytes with 4096-byte pages become 20 pages, 81920 bytes, and
    // the guard makes the mapping 86016.
    const auto usable = (alternateStackSize() + guard - 1) / guard * guard;
    memorySize = usable + guard;
    memory = ::mmap (nullptr, memorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
    {
        memory = nullptr;
        return false;
    }

    ::mprotect (memory, guard, PROT_NONE);

    stack_t stack {};
    // ScopedAlternateSignalStack's destructor recognises its own stack by this one-page offset
    // from memory, so both places must change together.
    stack.ss_sp = static_cast<char*> (memory) + guard;
    stack.ss_size = usable;
    stack.ss_flags = 0;
    if (::sigaltstack (&stack, nullptr) != 0)
    {
        ::munmap (memory, memorySize);
        memory = nullptr;
        return false;
    }
    return true;
}

struct ModuleSearch
{
    uintptr_t address = 0;
    ModuleRange found;
};

// Runs for one loaded object at a time; returning 1 ends the walk at the module that holds the
// address, 0 moves on.
int visitModule (dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<ModuleSearch*> (data);
    // Starts inside out, so the first loadable segment sets both ends.
    ModuleRange range { std::numeric_limits<uintptr_t>::max(), 0 };
    bool holdsAddress = false;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;

        const auto start = static_cast<uintptr_t> (info->dlpi_addr + header.p_vaddr);
        const auto end = start + static_cast<uintptr_t> (header.p_memsz);
        range.start = std::min (range.start, start);
        range.end = std::max (range.end, end);
        // The address must fall inside a segment, not merely between two. With segments at
        // 0x1000-0x2000 and 0x4000-0x4500, 0x1800 matches and yields the range 0x1000-0x4500,
        // while 0x3000 does not match.
        holdsAddress = holdsAddress || (search.address >= start && search.address < end);
    }

    if (! holdsAddress)
        return 0;

    search.found = range;
    return 1;
}
} // namespace

bool CrashHandler::install (FaultCallback callback)
{
    const std::lock_guard<std::mutex> guard (installLock);

    for (size_t i = 0; i < handledSignalCount; ++i)
    {
        // Still in the chain under a handler installed after ours: taking that
        // one as our previous handler would make the two call each other.
        if (installedFlags[i].load())
            continue;

        struct sigaction current {};
        struct sigaction ours {};
        ours.sa_sigaction = handleSignal;
        ::sigemptyset (&ours.sa_mask);
        // SA_ONSTACK is what lets the handler run after a stack overflow, when the normal stack
        // has no room for its frame.
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;

        if (::sigaction (handledSignals[i], nullptr, &current) != 0)
            return false;

        // Must be filled before our handler goes in, since a fault right after that reads this
        // slot in passOn.
        previousActions[i] = current;
        if (::sigaction (handledSignals[i], &ours, nullptr) != 0)
            return false;

        installedFlags[i].store (true);
    }

    ensureAlternateSignalStack();
    // Calling install again while the handlers are in place only replaces the callback.
    reportTo.store (callback);
    return true;
}

void CrashHandler::uninstall()
{
    const std::lock_guard<std::mutex> guard (installLock);
    // Cleared first, so a handler of ours that has to stay beneath another one no longer reports.
    reportTo.store (nullptr);

    for (size_t i = 0; i < handledSignalCount; ++i)
    {
        if (! installedFlags[i].load())
            continue;

        struct sigaction current {};
        // If another handler is on top, the flag stays true, and a later install then keeps the
        // chain as it is and just sets the callback.
        if (::sigaction (handledSignals[i], nullptr, &current) == 0 && isOurHandler (current))
        {
            ::sigaction (handledSignals[i], &previousActions[i], nullptr);
            installedFlags[i].store (false);
        }
    }
}

bool CrashHandler::isReporting() noexcept
{
    return reportTo.load() != nullptr;
}

ModuleRange CrashHandler::findOwnModule()
{
    return findModuleContaining (reinterpret_cast<const void*> (&handleSignal));
}

ModuleRange CrashHandler::findModuleContaining (const void* address)
{
    // Rejects an address outside every loaded object before the walk; the result is then an empty
    // range.
    Dl_info info {};
    if (::dladdr (address, &info) == 0 || info.dli_fbase == nullptr)
        return {};

    ModuleSearch search;
    search.address = reinterpret_cast<uintptr_t> (address);
    ::dl_iterate_phdr (visitModule, &search);
    return search.found;
}

bool CrashHandler::ensureAlternateSignalStack()
{
    if (threadHasAlternateStack())
        return true;

    void* memory = nullptr;
    size_t size = 0;
    return setNewAlternateStack (memory, size);
}

int CrashHandler::createAppendOnlyFile (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

void CrashHandler::writeFromHandler (int fileDescriptor, const char* bytes, size_t size) noexcept
{
    if (fileDescriptor < 0 || size == 0)
        return;

    // Kept because this runs inside a handler, where the retry loop itself may change errno.
    const int savedErrno = errno;
    ssize_t written = 0;
    do
        written = ::write (fileDescriptor, bytes, size);
    while (written < 0 && errno == EINTR);
    errno = savedErrno;
}

void CrashHandler::closeFile (int fileDescriptor) noexcept
{
    if (fileDescriptor >= 0)
        ::close (fileDescriptor);
}

// Create and destroy this on the same thread, since sigaltstack acts on the caller. memory stays
// null when the thread already had a stack, and the destructor then does nothing.
ScopedAlternateSignalStack::ScopedAlternateSignalStack()
{
    if (! threadHasAlternateStack())
        setNewAlternateStack (memory, memorySize);
}

ScopedAlternateSignalStack::~ScopedAlternateSignalStack()
{
    if (memory == nullptr)
        return;

    stack_t current {};
    if (::sigaltstack (nullptr, &current) != 0)
        return;

    // If someone has since registered another stack, theirs is left alone and just our mapping is
    // freed.
    if (static_cast<char*> (current.ss_sp) == static_cast<char*> (memory) + pageSize() && (current.ss_flags & SS_DISABLE) == 0)
    {
        // Never free the stack a handler is running on.
        if ((current.ss_flags & SS_ONSTACK) != 0)
            return;

        // Switched off before unmapping, or the next signal on this thread would be delivered onto
        // freed memory.
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack (&off, nullptr) != 0)
            return;
    }
    ::munmap (memory, memorySize);
}
} // namespace orvel::platform
