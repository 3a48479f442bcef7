#pragma once

#include "services/DiagnosticLog.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orvel::services::diagnostics
{
// One support archive to build on the diagnostics thread.
struct SupportArchiveRequest
{
    juce::File target;
    juce::String reportText;
    std::function<void (bool)> onFinished; // called on the diagnostics thread; may be empty
};

// The process-wide local diagnostic record: a log of what the instances of one
// process do, a marker naming the process that owns the current files, a
// crash note that the native fault handler appends to, and support archives
// on request. Nothing is ever sent anywhere.
//
// One lifetime of the service is one set of files in its folder, all named
// "<yyyymmdd-hhmmss>-<pid>-<tag>": ".log", ".running" (the process id, while
// the lifetime lasts) and ".crash.txt" (deleted at the end when still empty).
// Producers on any thread only queue small records; the service's own thread
// does all file work.
class DiagnosticService
{
public:
    static constexpr size_t maximumPendingEvents = 256;
    static constexpr size_t maximumPendingArchives = 2;
    static constexpr int keptEndedRunFiles = 24;
    static constexpr int maximumArchivedFiles = 12;
    static constexpr int64_t maximumArchivedFileSize = 0x100000;

    // Creates the folder, the marker and the crash note, tidies up files of
    // ended runs and starts the thread. When the folder cannot be made the
    // service stays inert: it hands out instance numbers and nothing else.
    explicit DiagnosticService (juce::File diagnosticsFolder);

    // Stops the thread after a last pass (which writes whatever was queued
    // before) and waits for it to end; removes the marker and an empty crash
    // note. Must not run on the diagnostics thread, so an archive callback
    // must not own the service.
    ~DiagnosticService();

    // Hands out the next processor instance number (the first of a lifetime is 1).
    int32_t takeInstanceNumber() noexcept { return nextInstanceNumber.fetch_add (1); }

    // Any thread; never blocks on file work. Ignored while the service is inert;
    // counted as dropped while 256 events are pending.
    void logEvent (int32_t eventId, int32_t instanceNumber, double a, double b) noexcept;

    // Queues a support archive: a ZIP at `target` with "system.txt" (the report
    // text) and the newest diagnostic files. False, without ever calling
    // onFinished, when the service is inert or two archives are pending.
    bool requestSupportArchive (juce::File target, juce::String reportText, std::function<void (bool)> onFinished);

    // Builds the archive now (the diagnostics thread does this for queued
    // requests); true when it is at `target`. Written through a temporary file
    // beside the target, so an existing target stays whole when this fails.
    bool writeSystemInfo (const juce::File& target, const juce::String& reportText);

    // A log or crash note name of this service: "<8 digits>-<6 digits>-<pid>-<8 hex>.log" or ".crash.txt".
    static bool parseLogFileName (const juce::File& file);

    // Keeps the newest 24 log and crash-note files of ended runs and deletes
    // older ones with their markers; files of live runs are left alone.
    void cleanUpOldFiles();

    bool isThreadStarted() const noexcept { return threadStarted.load(); }
    const juce::File& getFolder() const noexcept { return folder; }
    const juce::File& getLogFile() const noexcept { return logFile; }
    const juce::File& getRunningFile() const noexcept { return runningFile; }
    const juce::File& getCrashFile() const noexcept { return crashFile; }
    bool hasCrashNotes() const noexcept { return crashNotesActive; }

    // Events and archive jobs waiting for the next pass.
    size_t getPendingEventCount() const;
    size_t getPendingArchiveCount() const;

    // Held by every write to the log and by archive building; a caller that
    // holds it keeps the thread from writing (tests use it to pile up events).
    juce::CriticalSection& getFileLock() noexcept { return fileLock; }

    static juce::StringArray makeLogHeader();

    const juce::File folder;
    std::atomic<int32_t> nextInstanceNumber { 1 };

    // Whether the folder exists and the thread runs; nothing is queued otherwise.
    // Written only by the constructor.
    std::atomic<bool> threadStarted { false };

private:
    void run();
    bool startThread();
    void stopThread();
    juce::File markerFor (const juce::File& diagnosticFile) const;

    juce::File logFile, runningFile, crashFile;

    juce::CriticalSection queueLock;
    std::vector<DiagnosticEvent> pendingEvents;          // guarded by queueLock
    std::vector<SupportArchiveRequest> pendingArchives;  // guarded by queueLock
    int32_t droppedEvents = 0;                           // guarded by queueLock

    juce::CriticalSection fileLock;
    std::unique_ptr<DiagnosticLogFile> log;              // used under fileLock

    // Both event buffers keep their capacity of 256, so queueing never allocates.
    std::vector<DiagnosticEvent> takenEvents;            // the thread's own

    std::thread thread;
    juce::WaitableEvent wakeUp;
    std::atomic<bool> stopRequested { false };
    bool crashNotesActive = false;

    JUCE_DECLARE_NON_COPYABLE (DiagnosticService)
};

// The living service while any holder keeps it, else a new one writing into
// "Diagnostics" under the user data root. Never null.
std::shared_ptr<DiagnosticService> getSharedDiagnosticService();
} // namespace orvel::services::diagnostics
