/*
 * Runs the diagnostic service against real folders and its real background thread. Constructing a
 * service on a usable folder starts a log, a running marker and a crash note; events are then
 * queued, and the thread writes them until the destructor has waited for the last pass. Tests that
 * need a busy thread hold the service's file lock, which stops writes while a queue fills. Others
 * plant files of ended and live runs with chosen ages, then check what housekeeping deletes and
 * what a support archive picks. Inner scopes end a service's lifetime before its files are
 * examined.
 */
#include "platform/DataRoot.h"
#include "processor/OrvelAudioProcessor.h"
#include "services/DiagnosticService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace orvel::services::diagnostics;

// Polls about once a millisecond and gives up after ten seconds. The condition is tested before
// the clock, so one that already holds returns at once. The steady clock keeps the deadline right
// when the system time is changed.
template <typename Condition>
bool waitUntil (Condition&& condition)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Splits at LF alone, so a CR stays on the lines and the final line end leaves an empty last
// entry. Callers trim and drop empty strings before they count.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", "");
    return lines;
}

// A process id that names no process: a child that has been reaped.
int64_t endedProcessId()
{
    // The child leaves through _exit, which skips exit handlers and does not flush the output
    // buffers it copied from the test program.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    // Until waitpid has collected it, the ended child still holds its process id as a zombie and
    // would look like an existing process.
    int status = 0;
    ::waitpid (child, &status, 0);
    return child;
}

class DiagnosticServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picks an unused name without creating the folder, so a test can plant files first, put a
        // file in its place, or leave the creation to the service.
        folder = orvel::platform::getUserDataRoot().getNonexistentChildFile ("diagnostics-test", "");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The folder must exist before this is called. The null line ending writes the content
    // unchanged, so sizes are exact, and the time is set last because writing the file would renew
    // it.
    juce::File makeFile (const juce::String& name, const juce::String& content, int daysAgo)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (content, false, false, nullptr);
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (daysAgo));
        return file;
    }

    // Builds a name the service accepts: adding to 100000 keeps six digits and adding to
    // 0x10000000 keeps eight hexadecimal ones. Index 3 with process 1234 gives
    // 20240101-100003-1234-10000003. In the tests that loop over the index, a higher one gives a
    // later name but an older file, so sorting by name would pick the wrong files.
    static juce::String runName (int index, int64_t processId)
    {
        return "20240101-" + juce::String (100000 + index) + "-" + juce::String (processId) + "-" + juce::String::toHexString (0x10000000 + index);
    }

    juce::File folder;
};

TEST_F (DiagnosticServiceTest, OneLifetimeWritesHeaderAndEventsAndLeavesOnlyItsLog)
{
    juce::File log, running, crash;
    const auto before = juce::Time::currentTimeMillis();
    {
        DiagnosticService service (folder);
        ASSERT_TRUE (service.isThreadStarted());
        EXPECT_TRUE (service.hasCrashNotes());
        log = service.getLogFile();
        running = service.getRunningFile();
        crash = service.getCrashFile();

        // One base name for the three files: stamp, process id, tag.
        const auto base = log.getFileNameWithoutExtension();
        EXPECT_TRUE (DiagnosticService::parseLogFileName (log)) << base;
        EXPECT_TRUE (base.contains ("-" + juce::String (::getpid()) + "-"));
        EXPECT_EQ (running.getFileName(), base + ".running");
        EXPECT_EQ (crash.getFileName(), base + ".crash.txt");
        EXPECT_EQ (running.loadFileAsString(), juce::String (::getpid())); // no line end
        EXPECT_TRUE (crash.existsAsFile());

        EXPECT_EQ (service.takeInstanceNumber(), 1);
        EXPECT_EQ (service.takeInstanceNumber(), 2);
        service.logEvent (instanceCreated, 1, 0.0, 0.0);
        service.logEvent (prepared, 2, 48000.0, 512.0);
        service.logEvent (stateLoaded, 1, 1234.0, 0.0);
    }
    const auto after = juce::Time::currentTimeMillis();

    // The marker and the unused crash note go with the lifetime; the log stays.
    EXPECT_FALSE (running.exists());
    EXPECT_FALSE (crash.exists());
    ASSERT_TRUE (log.existsAsFile());

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // With the CR LF pairs taken out, a CR or LF that remains must have stood alone.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends with CR LF";

    auto lines = linesOf (log);
    lines.trim();
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 8) << text;
    EXPECT_EQ (lines[0], "Orvel local diagnostic log");
    EXPECT_EQ (lines[1], "version=1.0.19");
    EXPECT_EQ (lines[2], "os=" + juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (lines[3], "host=Unknown");
    EXPECT_TRUE (lines[4].contains ("no audio, MIDI or project data") && lines[4].contains ("uploaded")) << lines[4];

    const juce::String expectedTails[] { " instance=1 event=instance_created a=0.00 b=0.00", " instance=2 event=prepared a=48000.00 b=512.00",
                                         " instance=1 event=state_loaded a=1234.00 b=0.00" };
    for (int i = 0; i < 3; ++i)
    {
        const auto& line = lines[5 + i];
        EXPECT_TRUE (line.endsWith (expectedTails[i])) << line;
        // The line starts with milliseconds since 1970, too large for 32 bits, and must fall
        // between the clock readings taken around the service's lifetime.
        const auto time = line.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
        EXPECT_GE (time, before);
        EXPECT_LE (time, after);
    }
}

// The thread sleeps until something is queued: an event that arrives while it
// sleeps, and one that arrives after a pass has been written, both reach the log
// while the service still runs.
TEST_F (DiagnosticServiceTest, EventsReachTheLogWhileTheServiceRuns)
{
    DiagnosticService service (folder);
    ASSERT_TRUE (service.isThreadStarted());
    const auto log = service.getLogFile();
    ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("Orvel local diagnostic log"); }));

    // Each event waits for its own line before the next is queued, so separate passes are tested
    // and not one combined pass. The names differ, so an earlier line cannot satisfy a later wait.
    for (const auto& [event, name] : { std::pair { instanceCreated, "instance_created" }, std::pair { prepared, "prepared" },
                                       std::pair { stateSaved, "state_saved" } })
    {
        service.logEvent (event, 7, 1.0, 2.0);
        EXPECT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains (juce::String ("event=") + name); })) << name;
        EXPECT_EQ (service.getPendingEventCount(), 0u);
    }
}

TEST_F (DiagnosticServiceTest, QueueHoldsAtMost256EventsAndReportsTheRestAsDropped)
{
    juce::File log;
    {
        DiagnosticService service (folder);
        log = service.getLogFile();
        ASSERT_TRUE (waitUntil ([&] { return log.getSize() > 0; })); // header written

        // While a write is held up, events pile up in the queue.
        const juce::ScopedLock holdWrites (service.getFileLock());
        // Once the count is back at 0, the thread has taken this event and is held up at the lock,
        // so none of the next 300 can leave the queue before it is full.
        service.logEvent (released, 9, 0.0, 0.0);
        ASSERT_TRUE (waitUntil ([&] { return service.getPendingEventCount() == 0; }));
        // Overflow discards the newest events: 256 of the 300 fit, and 300 - 256 = 44 are counted
        // as dropped. The value a carries the index, which lets the check below prove that 0 to
        // 255 survived in order.
        for (int i = 0; i < 300; ++i)
            service.logEvent (prepared, 1, i, 0.0);
        EXPECT_EQ (service.getPendingEventCount(), DiagnosticService::maximumPendingEvents);
    }

    auto lines = linesOf (log);
    lines.trim();
    lines.removeEmptyStrings();
    // Index 5 is the released event, 6 to 261 are the kept ones, and 262 is the report, written
    // after the events it follows.
    ASSERT_EQ (lines.size(), 5 + 1 + 256 + 1);
    EXPECT_TRUE (lines[5].endsWith ("event=released a=0.00 b=0.00"));
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE (lines[6 + i].endsWith ("event=prepared a=" + juce::String (i) + ".00 b=0.00")) << lines[6 + i];
    EXPECT_EQ (lines[262], "queue_dropped=44");
}

// The end of a lifetime waits for the thread however long its pass takes: a
// thread stopped by force could die mid-write, holding a lock, losing the events.
TEST_F (DiagnosticServiceTest, EndingALifetimeWaitsForAHeldUpPass)
{
    juce::File log;
    juce::WaitableEvent holding;
    std::thread holder;
    {
        DiagnosticService service (folder);
        log = service.getLogFile();
        ASSERT_TRUE (waitUntil ([&] { return log.getSize() > 0; }));

        // The holder uses the service's own lock by reference. That works because the destructor
        // cannot finish until the thread has written its pass, which needs the lock to be released
        // first.
        holder = std::thread ([&] {
            const juce::ScopedLock holdWrites (service.getFileLock());
            holding.signal();
            std::this_thread::sleep_for (std::chrono::milliseconds (3500));
        });
        holding.wait (10000);
        service.logEvent (instanceClosed, 4, 0.0, 0.0);
    }
    holder.join();
    EXPECT_TRUE (log.loadFileAsString().contains (" instance=4 event=instance_closed a=0.00 b=0.00\r\n"));
}

TEST_F (DiagnosticServiceTest, InertWhenTheFolderCannotBeMade)
{
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
    const auto blocked = folder.getChildFile ("Diagnostics");

    bool called = false;
    {
        DiagnosticService service (blocked);
        EXPECT_FALSE (service.isThreadStarted());
        EXPECT_FALSE (service.hasCrashNotes());
        // Instance numbers still count without a folder, so callers need no special case. Events
        // are discarded instead of queued, since no thread would take them out.
        EXPECT_EQ (service.takeInstanceNumber(), 1);
        EXPECT_EQ (service.takeInstanceNumber(), 2);
        service.logEvent (instanceCreated, 1, 0.0, 0.0);
        EXPECT_EQ (service.getPendingEventCount(), 0u);
        EXPECT_FALSE (service.requestSupportArchive (folder.getSiblingFile ("support.zip"), "report", [&] (bool) { called = true; }));
    }
    EXPECT_FALSE (called);
    EXPECT_FALSE (blocked.exists());
    EXPECT_FALSE (folder.getSiblingFile ("support.zip").exists());
}

TEST_F (DiagnosticServiceTest, ProcessorsShareOneServicePerLifetime)
{
    auto service = getSharedDiagnosticService();
    ASSERT_EQ (getSharedDiagnosticService(), service);
    ASSERT_TRUE (service->getFolder().isAChildOf (orvel::platform::getUserDataRoot()));
    ASSERT_EQ (service->getFolder().getFileName(), "Diagnostics");
    const auto log = service->getLogFile();
    const auto running = service->getRunningFile();
    const auto crash = service->getCrashFile();

    {
        OrvelAudioProcessor first;
        OrvelAudioProcessor second;
        EXPECT_EQ (first.diagnosticService, service);
        EXPECT_EQ (second.diagnosticService, service);
    }
    service.reset(); // the last holder: the lifetime ends

    const auto text = log.loadFileAsString();
    for (const char* line : { " instance=1 event=instance_created a=0.00 b=0.00", " instance=2 event=instance_created a=0.00 b=0.00",
                              " instance=1 event=instance_closed a=0.00 b=0.00", " instance=2 event=instance_closed a=0.00 b=0.00" })
        EXPECT_TRUE (text.contains (line)) << line;
    EXPECT_FALSE (running.exists());
    EXPECT_FALSE (crash.exists());

    // The next user starts a new lifetime with new files, counting from 1 again.
    const auto next = getSharedDiagnosticService();
    EXPECT_NE (next->getLogFile(), log);
    EXPECT_EQ (next->takeInstanceNumber(), 1);
}

TEST_F (DiagnosticServiceTest, HousekeepingKeepsTheNewest24FilesOfEndedRuns)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ended = endedProcessId();

    // 30 ended runs, newest first by index: logs, two crash notes, each with a stale marker (one garbled).
    for (int i = 0; i < 30; ++i)
    {
        // The ages run from 1 to 30 days, so indexes 0 to 23 are kept. The crash notes stand on
        // both sides of that border, at 3 and 27, which shows that logs and notes share one quota
        // of 24.
        const auto name = runName (i, ended);
        makeFile (name + (i == 3 || i == 27 ? ".crash.txt" : ".log"), "run " + juce::String (i), i + 1);
        makeFile (name + ".running", i == 10 ? juce::String ("garbage") : juce::String (ended), i + 1);
    }
    // Older than all of them but still running: never touched and not counted.
    const auto liveName = runName (99, ::getpid());
    const auto liveLog = makeFile (liveName + ".log", "live", 400);
    const auto liveMarker = makeFile (liveName + ".running", juce::String (::getpid()), 400);
    // Not ours to judge: a foreign file and a link named like a log.
    const auto foreign = makeFile ("notes.txt", "x", 500);
    const auto link = folder.getChildFile (runName (98, ended) + ".log");
    ASSERT_TRUE (foreign.createSymbolicLink (link, true));

    // Housekeeping is done when the constructor returns: the checks below follow without waiting.
    // The new run's own files do not use up a place among the 24.
    DiagnosticService service (folder);

    for (int i = 0; i < 30; ++i)
    {
        const auto name = runName (i, ended);
        const bool kept = i < 24;
        EXPECT_EQ (folder.getChildFile (name + (i == 3 || i == 27 ? ".crash.txt" : ".log")).exists(), kept) << i;
        EXPECT_EQ (folder.getChildFile (name + ".running").exists(), kept) << i; // stale markers of kept runs stay
    }
    EXPECT_TRUE (liveLog.exists());
    EXPECT_TRUE (liveMarker.exists());
    EXPECT_TRUE (foreign.exists());
    EXPECT_TRUE (link.isSymbolicLink());
}

TEST (DiagnosticFileNames, OnlyLogAndCrashNoteNamesOfTheServicePass)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    // A name has four fields parted by hyphens: 8 digits, 6 digits, a process id of one or more
    // digits, and 8 hexadecimal digits in either case, then one of two suffixes. The row
    // "-20261212-043812-1234.log" splits into four fields as well, but its first is empty.
    const Case cases[] {
        { "20261212-043812-1234-9F3A0C1D.log", true },
        { "20261212-043812-1234-9f3a0c1d.crash.txt", true },
        { "20261212-043812-7-abcdef01.log", true },
        { "20261212-043812--9f3a0c1d.log", false },       // empty process id
        { "20261212-4381-1234-9f3a0c1d.log", false },      // short time
        { "20261212-043812-1234-9f3a0c1d.txt", false },
        { "20261212-043812-1234-9f3a0c1d.running", false },
        { "20261212-043812-1234-9f3a0c1d.LOG", false },    // case-sensitive suffix
        { "20261212-043812-1234-9f3a0c1d.Crash.txt", false },
        { "20261212-043812-1234-9f3a0c1.log", false },     // tag of 7
        { "20261212-043812-1234-9f3a0c1g.log", false },    // not hexadecimal
        { "2026121a-043812-1234-9f3a0c1d.log", false },
        { "20261212-043812-12a4-9f3a0c1d.log", false },
        { "20261212-043812-1234-9f3a0c1d-1.log", false },  // five fields
        { "-20261212-043812-1234.log", false },
        { ".log", false },
        { "20261212-043812-1234-9f3a0c1d.log.zip", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DiagnosticService::parseLogFileName (juce::File ("/tmp").getChildFile (c.name)), c.valid) << c.name;
}

class SupportArchiveTest : public DiagnosticServiceTest
{
protected:
    bool requestAndWait (DiagnosticService& service, const juce::File& target, const juce::String& report)
    {
        juce::WaitableEvent finished;
        std::atomic<bool> result { false };
        const bool accepted = service.requestSupportArchive (target, report, [&] (bool written) {
            result = written;
            finished.signal();
        });
        EXPECT_TRUE (accepted);
        EXPECT_TRUE (finished.wait (20000));
        return result.load();
    }

    juce::File outside = orvel::platform::getUserDataRoot().getNonexistentChildFile ("archive-target", "");
};

TEST_F (SupportArchiveTest, HoldsTheReportThenTheNewest12DiagnosticFiles)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ended = endedProcessId();

    // Fourteen qualifying files of ended runs, index 0 newest.
    juce::StringArray names;
    for (int i = 0; i < 14; ++i)
    {
        const auto name = runName (i, ended) + (i % 3 == 1 ? ".crash.txt" : ".log");
        names.add (name);
        // Even ages from 2 to 28 days leave day 1 to the files that must be refused, which would
        // come first if they were let in. File 0 is exactly 1 MiB, the largest size that
        // qualifies; the one below with 0x100001 bytes is a single byte over.
        makeFile (name, i == 0 ? juce::String::repeatedString ("y", 0x100000) : "old run " + juce::String (i) + "\r\nline two\r\n", 2 * i + 2);
    }
    // Newer, but none of them qualifies.
    makeFile (runName (50, ended) + ".log", juce::String::repeatedString ("z", 0x100001), 1); // over 1 MiB
    makeFile (runName (51, ended) + ".crash.txt", "", 1);                                     // an empty crash note
    makeFile (runName (52, ended) + ".running", juce::String (ended), 1);                     // a marker
    makeFile ("notes.log", "not a diagnostic name", 1);
    // The link has a valid name and points to a qualifying file, so being a link is the sole
    // ground to refuse it.
    ASSERT_TRUE (folder.getChildFile (names[5]).createSymbolicLink (folder.getChildFile (runName (53, ended) + ".log"), true));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
    folder.getChildFile ("sub").getChildFile (runName (54, ended) + ".log").replaceWithText ("in a sub-folder");

    ASSERT_TRUE (outside.createDirectory().wasOk());
    const auto target = outside.getChildFile ("support.zip");
    ASSERT_TRUE (target.replaceWithText ("an older archive"));

    // The sixteen logs and notes of ended runs are fewer than the 24 that housekeeping keeps, so
    // the service deletes none of them before the archive is built.
    DiagnosticService service (folder);
    service.logEvent (instanceCreated, 1, 0.0, 0.0);
    const juce::String report = "Orvel support report\nversion=1.0.19\nsample_rate=48000\n";
    ASSERT_TRUE (requestAndWait (service, target, report));

    // Written through a temporary file that is gone now.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    juce::ZipFile zip (target);
    // The report, this lifetime's log and 11 older files make 13. The log takes one of the 12
    // places, so names 11 to 13 are left out.
    ASSERT_EQ (zip.getNumEntries(), 13);
    auto contentOf = [&zip] (int index) {
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
        return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
    };

    EXPECT_EQ (zip.getEntry (0)->filename, "system.txt");
    EXPECT_EQ (contentOf (0), report);
    EXPECT_LT (std::abs ((zip.getEntry (0)->fileTime - juce::Time::getCurrentTime()).inSeconds()), 5.0);

    // This lifetime's log is the newest file, its events written before the archive was built.
    EXPECT_EQ (zip.getEntry (1)->filename, service.getLogFile().getFileName());
    EXPECT_TRUE (contentOf (1).contains ("event=instance_created"));
    EXPECT_EQ (contentOf (1), service.getLogFile().loadFileAsString());

    for (int i = 0; i < 11; ++i)
    {
        const auto file = folder.getChildFile (names[i]);
        const auto* entry = zip.getEntry (2 + i);
        EXPECT_EQ (entry->filename, names[i]);
        EXPECT_EQ (contentOf (2 + i), file.loadFileAsString()) << names[i];
        // ZIP entries store times in steps of two seconds, hence the tolerance.
        EXPECT_LE (std::abs ((entry->fileTime - file.getLastModificationTime()).inSeconds()), 2.0) << names[i];
    }
}

TEST_F (SupportArchiveTest, AFailedWriteLeavesTheTargetAsItWas)
{
    DiagnosticService service (folder);

    // A target that cannot be replaced: a folder with something in it.
    ASSERT_TRUE (outside.getChildFile ("support.zip").getChildFile ("keep.txt").create().wasOk());
    EXPECT_FALSE (requestAndWait (service, outside.getChildFile ("support.zip"), "report"));
    EXPECT_TRUE (outside.getChildFile ("support.zip").getChildFile ("keep.txt").existsAsFile());
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary file left

    // A target in a folder that does not exist.
    const auto nowhere = outside.getChildFile ("missing").getChildFile ("support.zip");
    EXPECT_FALSE (requestAndWait (service, nowhere, "report"));
    EXPECT_FALSE (nowhere.getParentDirectory().exists());
}

TEST_F (SupportArchiveTest, AtMostTwoArchivesWait)
{
    ASSERT_TRUE (outside.createDirectory().wasOk());
    DiagnosticService service (folder);
    ASSERT_TRUE (waitUntil ([&] { return service.getLogFile().getSize() > 0; }));

    std::atomic<int> finished { 0 };
    const auto count = [&finished] (bool) { ++finished; };
    {
        // The first job is taken and held up; two more may wait, a third may not.
        const juce::ScopedLock holdWrites (service.getFileLock());
        ASSERT_TRUE (service.requestSupportArchive (outside.getChildFile ("1.zip"), "one", count));
        // A count of 0 means the thread has taken the first job, which then no longer uses one of
        // the two waiting places. Without this wait the third request could be refused.
        ASSERT_TRUE (waitUntil ([&] { return service.getPendingArchiveCount() == 0; }));
        EXPECT_TRUE (service.requestSupportArchive (outside.getChildFile ("2.zip"), "two", count));
        EXPECT_TRUE (service.requestSupportArchive (outside.getChildFile ("3.zip"), "three", count));
        EXPECT_FALSE (service.requestSupportArchive (outside.getChildFile ("4.zip"), "four", count));
    }
    // The lock has to be released first, or the three jobs could not finish. The refused fourth
    // must not add to the count.
    ASSERT_TRUE (waitUntil ([&] { return finished.load() == 3; }));
    for (const char* name : { "1.zip", "2.zip", "3.zip" })
        EXPECT_TRUE (outside.getChildFile (name).existsAsFile()) << name;
    EXPECT_FALSE (outside.getChildFile ("4.zip").exists());
}
} // namespace
