#pragma once

// Real processor faults, raised in a forked child so the test process lives on.
// The faulting instructions are compiled into the test program, which links
// our static library: to the crash handler they lie inside our own module.

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// A sanitizer installs its own fault handlers and reports the deliberate faults
// itself before ours can see them: the real-fault tests say so and skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS() GTEST_SKIP() << "a sanitizer handles the faults first"
#else
 #define ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS() (void) 0
#endif

namespace orvel::testing
{
enum class Fault
{
    nullWrite,          // SIGSEGV at address 0
    busError,           // SIGBUS: reading a page past the end of a mapped empty file
    illegalInstruction, // SIGILL
    integerDivide,      // SIGFPE, integer division by zero
    stackOverflow,      // SIGSEGV on the stack's guard area
    libraryNullRead,    // SIGSEGV inside the C library, outside our module
    floatDivide,        // SIGFPE from an unmasked floating-point trap
    sentSignal,         // SIGSEGV sent with kill(): no fault at all
};

inline const char* faultName (Fault fault)
{
    switch (fault)
    {
        case Fault::nullWrite:          return "null write";
        case Fault::busError:           return "bus error";
        case Fault::illegalInstruction: return "illegal instruction";
        case Fault::integerDivide:      return "integer divide";
        case Fault::stackOverflow:      return "stack overflow";
        case Fault::libraryNullRead:    return "library null read";
        case Fault::floatDivide:        return "float divide";
        case Fault::sentSignal:         return "sent signal";
        default:                        return "?";
    }
}

inline volatile int keepRecursing = 1;

[[gnu::noinline]] inline int recurseWithoutEnd (int depth)
{
    volatile char frame[2048];
    frame[0] = static_cast<char> (depth);
    if (keepRecursing != 0)
        return recurseWithoutEnd (depth + 1) + frame[0];
    return frame[0];
}

[[gnu::noinline]] inline void raiseFault (Fault fault)
{
    switch (fault)
    {
        case Fault::nullWrite:
        {
            volatile int* volatile target = nullptr;
            *target = 1;
            break;
        }
        case Fault::busError:
        {
            const int file = ::memfd_create ("orvel-empty", 0);
            auto* page = static_cast<volatile char*> (::mmap (nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
            if (page != MAP_FAILED)
                (void) page[0];
            break;
        }
        case Fault::illegalInstruction:
           #if defined(__x86_64__) || defined(__i386__)
            asm volatile ("ud2");
           #elif defined(__aarch64__)
            asm volatile (".inst 0x00000000");
           #endif
            break;
        case Fault::integerDivide:
        {
            volatile int one = 1, zero = 0;
            volatile int quotient = one / zero;
            (void) quotient;
            break;
        }
        case Fault::stackOverflow:
        {
            // Whatever the shell's limit, overflow a bounded main-thread stack.
            const rlimit limit { 4 * 1024 * 1024, 4 * 1024 * 1024 };
            ::setrlimit (RLIMIT_STACK, &limit);
            (void) recurseWithoutEnd (0);
            break;
        }
        case Fault::libraryNullRead:
        {
            const char* volatile text = nullptr;
            volatile size_t length = std::strlen (text);
            (void) length;
            break;
        }
        case Fault::floatDivide:
        {
            ::feenableexcept (FE_DIVBYZERO);
            volatile double one = 1.0, zero = 0.0;
            volatile double quotient = one / zero;
            (void) quotient;
            break;
        }
        case Fault::sentSignal:
            ::kill (::getpid(), SIGSEGV);
            break;
        default:
            break;
    }
}

inline int signalOf (Fault fault)
{
    switch (fault)
    {
        case Fault::busError:           return SIGBUS;
        case Fault::illegalInstruction: return SIGILL;
        case Fault::integerDivide:
        case Fault::floatDivide:        return SIGFPE;
        case Fault::nullWrite:
        case Fault::stackOverflow:
        case Fault::libraryNullRead:
        case Fault::sentSignal:
        default:                        return SIGSEGV;
    }
}

struct ChildEnd
{
    pid_t pid = 0;
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Runs body in a forked child that leaves with _exit (never back into the test
// framework) and reports how it ended. The child leaves no core dump behind.
template <typename Body>
ChildEnd runInChild (Body&& body)
{
    std::fflush (nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        const rlimit noCore { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &noCore);
        ::prctl (PR_SET_DUMPABLE, 0);
        body();
        ::_exit (0);
    }

    ChildEnd end;
    end.pid = child;
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child)
        return end;

    end.exited = WIFEXITED (status);
    end.exitCode = end.exited ? WEXITSTATUS (status) : -1;
    end.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return end;
}

// A child that raises the fault and, should it survive, says so with exit code 99.
inline ChildEnd faultInChild (Fault fault)
{
    return runInChild ([fault] {
        raiseFault (fault);
        ::_exit (99);
    });
}
} // namespace orvel::testing
