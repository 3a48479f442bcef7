/*
 * Checks the crash handler by raising faults in forked children, which inherit the signal handlers
 * set up in the parent. In the child, recordFault writes two bytes into a pipe that both processes
 * share; the parent waits for the child to end and then drains the pipe with takeRecords. SetUp
 * opens the pipe and looks up our module before a test installs anything, and TearDown uninstalls
 * before it restores SIGFPE. The remaining tests cover module lookup, the alternate signal stack
 * and the append-only files, without raising faults.
 */
#include "platform/CrashHandler.h"

#include "FaultInChild.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <fcntl.h>
#include <thread>

namespace
{
using orvel::platform::CrashHandler;
using orvel::platform::FaultKind;
using orvel::platform::NativeFault;
using orvel::testing::Fault;

// What the recording callback saw, two bytes per fault: the kind and whether
// the faulting instruction lay in our module ('m') or elsewhere ('x').
int reportPipe[2] { -1, -1 };
// Looked up in SetUp, so that recordFault only has to compare addresses while a fault is being
// handled.
orvel::platform::ModuleRange testModule;

// Runs while the fault is being handled, so it keeps its record on the stack and allocates
// nothing.
void recordFault (const NativeFault& fault) noexcept
{
    const char record[2] { static_cast<char> ('0' + static_cast<int> (fault.kind)), testModule.contains (fault.instructionAddress) ? 'm' : 'x' };
    CrashHandler::writeFromHandler (reportPipe[1], record, sizeof (record));
}

// Builds the text that recordFault is expected to send; the two encodings must change together.
std::string record (FaultKind kind, bool inModule)
{
    return { static_cast<char> ('0' + static_cast<int> (kind)), inModule ? 'm' : 'x' };
}

// A host's crash guard: recovers by jumping back to where the child set it up.
sigjmp_buf recoveryPoint;
// Faults are raised only in children, so the parent's copy stays 0 and each forked child starts
// counting from there.
volatile sig_atomic_t recoveries = 0;

// The signal is blocked while its handler runs. The jump restores the mask that sigsetjmp saved
// (its second argument is 1); without that, the next division fault would meet a blocked signal
// and kill the child.
void recoveringHandler (int, siginfo_t*, void*)
{
    recoveries = recoveries + 1;
    siglongjmp (recoveryPoint, 1);
}

struct sigaction actionFor (void (*handler) (int, siginfo_t*, void*))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset (&action.sa_mask);
    // SA_SIGINFO makes the system call the three-argument form stored in sa_sigaction.
    action.sa_flags = SA_SIGINFO;
    return action;
}

class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The parent keeps the write end open itself, so a blocking read on an empty pipe would
        // wait forever. O_NONBLOCK makes it fail instead, which ends the loop in takeRecords.
        ASSERT_EQ (::pipe2 (reportPipe, O_NONBLOCK | O_CLOEXEC), 0);
        testModule = CrashHandler::findOwnModule();
        ::sigaction (SIGFPE, nullptr, &originalFpeAction);
    }

    void TearDown() override
    {
        // Comes first so that the saved SIGFPE action has the last word over whatever uninstalling
        // puts back. It also runs after tests that have already uninstalled or never installed, so
        // uninstall has to accept that.
        CrashHandler::uninstall();
        ::sigaction (SIGFPE, &originalFpeAction, nullptr);
        ::close (reportPipe[0]);
        ::close (reportPipe[1]);
    }

    // Empties the pipe as it reads, so each call returns only what was reported since the last
    // one. Call it after the child has ended, or records may still be on their way.
    static std::string takeRecords()
    {
        std::string records;
        char buffer[256];
        for (ssize_t got; (got = ::read (reportPipe[0], buffer, sizeof (buffer))) > 0;)
            records.append (buffer, static_cast<size_t> (got));
        return records;
    }

    // Passing no new action makes sigaction a pure query, so looking does not disturb the handler.
    static void (*currentFpeHandler())(int, siginfo_t*, void*)
    {
        struct sigaction current {};
        ::sigaction (SIGFPE, nullptr, &current);
        return current.sa_sigaction;
    }

    struct sigaction originalFpeAction {};
};

TEST_F (CrashHandlerTest, OwnModuleHoldsOurCodeAndNotTheCLibrary)
{
    ASSERT_FALSE (testModule.isEmpty());
    EXPECT_TRUE (testModule.contains (reinterpret_cast<uintptr_t> (&recordFault)));
    EXPECT_TRUE (testModule.contains (reinterpret_cast<uintptr_t> (&orvel::testing::raiseFault)));

    // strlen stands for code outside our module; its library must be found as a range of its own
    // that does not begin inside ours.
    const auto library = CrashHandler::findModuleContaining (reinterpret_cast<const void*> (&::strlen));
    ASSERT_FALSE (library.isEmpty());
    EXPECT_FALSE (testModule.contains (library.start));
    EXPECT_TRUE (library.contains (reinterpret_cast<uintptr_t> (&::strlen)));
    EXPECT_TRUE (CrashHandler::findModuleContaining (nullptr).isEmpty());
}

// Each real fault is reported once with its kind and place, then handed to the
// default action: the child dies of the very signal it would have died of anyway.
TEST_F (CrashHandlerTest, RealFaultsAreReportedAndThenEndTheProcessAsBefore)
{
    ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS();
    struct Case
    {
        Fault fault;
        std::string expected;
    };
    // The last two rows expect no record although they arrive as SIGFPE and SIGSEGV, like the
    // integer division and the null write. The signal number alone therefore cannot decide what is
    // reported.
    const Case cases[] {
        { Fault::nullWrite, record (FaultKind::accessViolation, true) },
        { Fault::busError, record (FaultKind::inPageError, true) },
        { Fault::illegalInstruction, record (FaultKind::illegalInstruction, true) },
        { Fault::integerDivide, record (FaultKind::integerDivideByZero, true) },
        { Fault::stackOverflow, record (FaultKind::stackOverflow, true) },
        { Fault::libraryNullRead, record (FaultKind::accessViolation, false) },
        { Fault::floatDivide, "" },
        { Fault::sentSignal, "" },
    };

    ASSERT_TRUE (CrashHandler::install (recordFault));
    EXPECT_TRUE (CrashHandler::isReporting());

    for (const auto& c : cases)
    {
        const auto end = orvel::testing::faultInChild (c.fault);
        // A child that survives its fault leaves with exit code 99 and would be caught here.
        EXPECT_FALSE (end.exited) << faultName (c.fault);
        EXPECT_EQ (end.signal, orvel::testing::signalOf (c.fault)) << faultName (c.fault);
        // Drained once per row, so a surplus record fails the row that caused it and not the next
        // one.
        EXPECT_EQ (takeRecords(), c.expected) << faultName (c.fault);
    }

    CrashHandler::uninstall();
    EXPECT_FALSE (CrashHandler::isReporting());
    EXPECT_EQ (orvel::testing::faultInChild (Fault::integerDivide).signal, SIGFPE);
    EXPECT_EQ (takeRecords(), "");
}

TEST_F (CrashHandlerTest, APreviousHandlerThatRecoversRunsAfterEveryReport)
{
    ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS();
    // Set before install, so that the crash handler finds the guard as the previous action and has
    // to chain to it.
    const auto guard = actionFor (recoveringHandler);
    ::sigaction (SIGFPE, &guard, nullptr);
    ASSERT_TRUE (CrashHandler::install (recordFault));

    const auto end = orvel::testing::runInChild ([] {
        // In each pass sigsetjmp first returns 0 and the fault is raised; the guard then jumps
        // back, sigsetjmp returns 1 and the loop moves on. The guard never returns to the crash
        // handler, so anything the handler left marked as busy would lose the later reports.
        for (volatile int i = 0; i < 5; i = i + 1)
            if (sigsetjmp (recoveryPoint, 1) == 0)
                orvel::testing::raiseFault (Fault::integerDivide);
        ::_exit (recoveries == 5 ? 0 : 1);
    });
    EXPECT_TRUE (end.exited);
    EXPECT_EQ (end.exitCode, 0);

    const auto once = record (FaultKind::integerDivideByZero, true);
    EXPECT_EQ (takeRecords(), once + once + once + once + once);

    // Uninstalling gives the signal back to the guard.
    CrashHandler::uninstall();
    EXPECT_EQ (currentFpeHandler(), &recoveringHandler);
}

TEST_F (CrashHandlerTest, AHostHandlerInstalledLaterKeepsWorkingAndIsNotRemoved)
{
    ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS();
    ASSERT_TRUE (CrashHandler::install (recordFault));
    struct sigaction ours {};
    const auto host = actionFor (recoveringHandler);
    ::sigaction (SIGFPE, &host, &ours);

    // The host's handler runs first and recovers without asking us.
    const auto end = orvel::testing::runInChild ([] {
        if (sigsetjmp (recoveryPoint, 1) == 0)
            orvel::testing::raiseFault (Fault::integerDivide);
        ::_exit (recoveries == 1 ? 0 : 1);
    });
    EXPECT_TRUE (end.exited);
    EXPECT_EQ (end.exitCode, 0);
    EXPECT_EQ (takeRecords(), "");

    CrashHandler::uninstall();
    // Uninstalling must notice that SIGFPE now belongs to someone else and leave it alone.
    EXPECT_EQ (currentFpeHandler(), &recoveringHandler);

    // Installing again while under the host must not take the host's handler as
    // ours to chain to: once the host steps back, a fault still reaches the
    // default action instead of bouncing between the two.
    ASSERT_TRUE (CrashHandler::install (recordFault));
    ::sigaction (SIGFPE, &ours, nullptr);
    EXPECT_EQ (orvel::testing::faultInChild (Fault::integerDivide).signal, SIGFPE);
    EXPECT_EQ (takeRecords(), record (FaultKind::integerDivideByZero, true));

    CrashHandler::uninstall();
    EXPECT_EQ (currentFpeHandler(), originalFpeAction.sa_sigaction);
}

TEST_F (CrashHandlerTest, ScopedAlternateStackLivesWithItsScope)
{
    // An alternate stack belongs to one thread, so a new thread shows the scope's effect without
    // touching the one that runs the tests.
    std::thread worker ([] {
        stack_t before {}, during {}, after {};
        ::sigaltstack (nullptr, &before);
        {
            orvel::platform::ScopedAlternateSignalStack stack;
            ::sigaltstack (nullptr, &during);
        }
        ::sigaltstack (nullptr, &after);

        EXPECT_EQ (during.ss_flags & SS_DISABLE, 0);
        if ((before.ss_flags & SS_DISABLE) == 0)
        {
            // A stack someone else gave the thread (a sanitizer does) is kept and left alone.
            EXPECT_EQ (during.ss_sp, before.ss_sp);
            EXPECT_EQ (after.ss_sp, before.ss_sp);
            EXPECT_EQ (after.ss_flags & SS_DISABLE, 0);
            return;
        }
        EXPECT_GE (during.ss_size, size_t { 64 * 1024 });
        EXPECT_NE (after.ss_flags & SS_DISABLE, 0);
    });
    worker.join();
}

TEST_F (CrashHandlerTest, HandlerFilesAreCreatedNewAndAppendOnly)
{
    // Only picks an unused name; the first createAppendOnlyFile call is what creates the file.
    const auto file = juce::File::createTempFile (".note");
    const int first = CrashHandler::createAppendOnlyFile (file);
    ASSERT_GE (first, 0);
    EXPECT_LT (CrashHandler::createAppendOnlyFile (file), 0); // never opens an existing file

    CrashHandler::writeFromHandler (first, "one\n", 4);
    ::lseek (first, 0, SEEK_SET);
    // The offset was just moved back to 0, yet append mode puts this text at the end. Without it
    // the four bytes of "two\n" would replace "one\n" exactly.
    CrashHandler::writeFromHandler (first, "two\n", 4);
    CrashHandler::closeFile (first);
    EXPECT_EQ (file.loadFileAsString(), "one\ntwo\n");
    file.deleteFile();
}
} // namespace
