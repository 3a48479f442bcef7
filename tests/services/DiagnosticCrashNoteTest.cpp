#include "platform/DataRoot.h"
#include "services/DiagnosticCrashNote.h"
#include "services/DiagnosticService.h"

#include "../platform/FaultInChild.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <fcntl.h>
#include <optional>

namespace
{
using namespace orvel::services::diagnostics;
using orvel::testing::Fault;

TEST (CrashNoteText, IsFixedAndBoundedTo512Bytes)
{
    CrashNoteBuffer note;
    buildCrashNote (note, integerDivideByZeroCode, 0x1234, 0x42);
    EXPECT_EQ (std::string (note.bytes, note.used),
               "Orvel native exception\n"
               "version=1.0.19\n"
               "code=0x00000000c0000094\n"
               "module_offset=0x0000000000001234\n"
               "thread=0x0000000000000042\n"
               "first_chance=true\n"
               "Host may handle this exception. No memory contents or audio data were captured.\n"
               "\n");

    CrashNoteBuffer hex;
    appendHex (hex, 0);
    appendHex (hex, ~uint64_t { 0 });
    appendHex (hex, 0x0123456789abcdefu);
    EXPECT_EQ (std::string (hex.bytes, hex.used), "0000000000000000ffffffffffffffff0123456789abcdef");

    CrashNoteBuffer full;
    for (int i = 0; i < 600; ++i)
        full.append ('x');
    EXPECT_EQ (full.used, CrashNoteBuffer::capacity);
}

// The real service and handler in the test process; each fault is raised in a
// forked child, and the parent reads the crash note the child's handler wrote.
class CrashNoteTest : public ::testing::Test
{
protected:
    void SetUp() override { ::sigaction (SIGFPE, nullptr, &originalFpeAction); }

    void TearDown() override
    {
        service.reset();
        ::sigaction (SIGFPE, &originalFpeAction, nullptr);
        orvel::platform::getUserDataRoot().getChildFile ("crash-note-test").deleteRecursively();
    }

    DiagnosticService& startService()
    {
        service.emplace (orvel::platform::getUserDataRoot().getChildFile ("crash-note-test").getNonexistentChildFile ("run", ""));
        EXPECT_TRUE (service->hasCrashNotes());
        return *service;
    }

    static juce::StringArray notesIn (const juce::File& crashFile)
    {
        juce::StringArray notes;
        notes.addTokens (crashFile.loadFileAsString(), "\n", "");
        return notes;
    }

    std::optional<DiagnosticService> service;
    struct sigaction originalFpeAction {};
};

TEST_F (CrashNoteTest, EachFaultKindInOurCodeLeavesOneNoteAndStillEndsTheProcess)
{
    ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS();
    struct Case
    {
        Fault fault;
        const char* codeLine; // nullptr: no note
    };
    const Case cases[] {
        { Fault::nullWrite, "code=0x00000000c0000005" },
        { Fault::busError, "code=0x00000000c0000006" },
        { Fault::illegalInstruction, "code=0x00000000c000001d" },
        { Fault::integerDivide, "code=0x00000000c0000094" },
        { Fault::stackOverflow, "code=0x00000000c00000fd" },
        { Fault::libraryNullRead, nullptr }, // the C library is not our module
        { Fault::floatDivide, nullptr },
        { Fault::sentSignal, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (orvel::testing::faultName (c.fault));
        const auto crashFile = startService().getCrashFile();

        const auto end = orvel::testing::runInChild ([&c] {
            orvel::testing::raiseFault (c.fault);
            ::_exit (99);
        });
        EXPECT_FALSE (end.exited);
        EXPECT_EQ (end.signal, orvel::testing::signalOf (c.fault));

        if (c.codeLine == nullptr)
        {
            EXPECT_EQ (crashFile.getSize(), 0);
            service.reset();
            EXPECT_FALSE (crashFile.exists()); // an empty note goes with the lifetime
            continue;
        }

        // One note closed by an empty line: eight lines and the split's empty tail.
        const auto lines = notesIn (crashFile);
        ASSERT_EQ (lines.size(), 9) << crashFile.loadFileAsString();
        EXPECT_TRUE (crashFile.loadFileAsString().endsWith ("\n\n"));
        EXPECT_EQ (lines[0], "Orvel native exception");
        EXPECT_EQ (lines[1], "version=1.0.19");
        EXPECT_EQ (lines[2], c.codeLine);
        ASSERT_TRUE (lines[3].startsWith ("module_offset=0x"));
        EXPECT_EQ (lines[3].length(), 32);
        EXPECT_LT (static_cast<uint64_t> (lines[3].substring (16).getHexValue64()), moduleEnd.load() - moduleStart.load());
        ASSERT_TRUE (lines[4].startsWith ("thread=0x"));
        EXPECT_EQ (lines[4].substring (9).getHexValue64(), end.pid); // the child's only thread has its process id
        EXPECT_EQ (lines[5], "first_chance=true");
        EXPECT_TRUE (lines[6].startsWith ("Host may handle this exception. "));

        service.reset();
        EXPECT_TRUE (crashFile.existsAsFile()); // a note stays for the next lifetime and support archives
    }
}

sigjmp_buf recoveryPoint;
volatile sig_atomic_t recoveries = 0;

void recoveringHandler (int, siginfo_t*, void*)
{
    recoveries = recoveries + 1;
    siglongjmp (recoveryPoint, 1);
}

// A host that catches the fault still finds it noted; after 16 notes a lifetime writes no more.
TEST_F (CrashNoteTest, RecoveredFaultsAreNotedAtMostSixteenTimes)
{
    ORVEL_SKIP_REAL_FAULTS_UNDER_SANITIZERS();
    struct sigaction guard {};
    guard.sa_sigaction = recoveringHandler;
    sigemptyset (&guard.sa_mask);
    guard.sa_flags = SA_SIGINFO;
    ::sigaction (SIGFPE, &guard, nullptr);

    const auto crashFile = startService().getCrashFile();
    const auto end = orvel::testing::runInChild ([] {
        for (volatile int i = 0; i < 20; i = i + 1)
            if (sigsetjmp (recoveryPoint, 1) == 0)
                orvel::testing::raiseFault (Fault::integerDivide);
        ::_exit (recoveries == 20 ? 0 : 1);
    });
    EXPECT_TRUE (end.exited);
    EXPECT_EQ (end.exitCode, 0);

    const auto text = crashFile.loadFileAsString();
    int notes = 0;
    for (int at = text.indexOf ("Orvel native exception\n"); at >= 0; at = text.indexOf (at + 1, "Orvel native exception\n"))
        ++notes;
    EXPECT_EQ (notes, maximumCrashNotes);
    EXPECT_EQ (text.length(), 16 * (text.indexOf ("\n\n") + 2)) << "whole notes, each closed by an empty line";

    // The host's guard gets its signal back with the lifetime's end.
    service.reset();
    struct sigaction current {};
    ::sigaction (SIGFPE, nullptr, &current);
    EXPECT_EQ (current.sa_sigaction, &recoveringHandler);
}

orvel::platform::NativeFault faultInOurCode()
{
    orvel::platform::NativeFault fault;
    fault.kind = orvel::platform::FaultKind::accessViolation;
    fault.instructionAddress = reinterpret_cast<uintptr_t> (&faultInOurCode);
    return fault;
}

// A fault after teardown must not write into whatever file reused the note's descriptor.
TEST_F (CrashNoteTest, TeardownTakesTheDescriptorAwayFromTheHandler)
{
    startService();
    const int descriptor = crashFileHandle.load();
    ASSERT_GE (descriptor, 0);
    service.reset();
    EXPECT_EQ (crashFileHandle.load(), invalidCrashFile);

    const auto other = orvel::platform::getUserDataRoot().getChildFile ("crash-note-test").getNonexistentChildFile ("other", ".txt");
    ASSERT_TRUE (other.create().wasOk());
    const int reused = ::open (other.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_EQ (reused, descriptor) << "the lowest free descriptor is the old one";

    nativeExceptionHandler (faultInOurCode());
    ::close (reused);
    EXPECT_EQ (other.getSize(), 0);
}

// While a note is being written, teardown leaves the file open rather than closing it under the writer.
TEST_F (CrashNoteTest, TeardownLeavesTheFileOpenWhileANoteIsBeingWritten)
{
    const auto crashFile = startService().getCrashFile();
    const int descriptor = crashFileHandle.load();
    ASSERT_GE (descriptor, 0);

    crashHandlerBusy.store (1); // a writer between its busy mark and its write
    service.reset();
    EXPECT_NE (::fcntl (descriptor, F_GETFD), -1) << "still open";

    // The writer finishes its note into the right file, which is kept although it was empty at teardown.
    const char line[] = "late\n";
    orvel::platform::CrashHandler::writeFromHandler (descriptor, line, sizeof (line) - 1);
    crashHandlerBusy.store (0);
    ::close (descriptor);
    EXPECT_EQ (crashFile.loadFileAsString(), "late\n");
}

TEST_F (CrashNoteTest, OneServiceOfTheProcessOwnsTheCrashNote)
{
    auto& first = startService();
    const int descriptor = crashFileHandle.load();
    {
        DiagnosticService second (first.getFolder().getSiblingFile ("second"));
        EXPECT_TRUE (second.isThreadStarted());
        EXPECT_FALSE (second.hasCrashNotes());
        EXPECT_FALSE (second.getCrashFile().exists());
    }
    // The second service's end leaves the first one's handler and file alone.
    EXPECT_TRUE (orvel::platform::CrashHandler::isReporting());
    EXPECT_EQ (crashFileHandle.load(), descriptor);
    EXPECT_NE (::fcntl (descriptor, F_GETFD), -1);
}
} // namespace
