#include "services/DiagnosticService.h"
#include "platform/RegularFile.h"
#include "platform/Folders.h"

#include "services/DiagnosticCrashNote.h"
#include "services/SharedService.h"

#include "platform/CrashHandler.h"
#include "platform/DataRoot.h"
#include "platform/ProcessLiveness.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <utility>

namespace orvel::services::diagnostics
{
namespace
{
// "Orvel local diagnostics" would not fit: the system allows 15 characters for a thread's name.
constexpr const char* threadName = "Orvel diag log";

constexpr const char* logSuffix = ".log";
constexpr const char* crashNoteSuffix = ".crash.txt";
constexpr const char* markerSuffix = ".running";

constexpr int compressionLevel = 6;
constexpr int archiveBufferSize = 16384;

juce::Array<juce::File> filesNewestFirst (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& x, const juce::File& y) {
        const auto timeX = x.getLastModificationTime();
        const auto timeY = y.getLastModificationTime();
        if (timeX != timeY)
            return timeX > timeY;
        return x.getFileName() > y.getFileName(); // the names start with their creation time
    });
    return files;
}

// JUCE 7.0.5's ZIP builder stores the seconds of an entry's time without
// halving them as the format wants (37 s would become 1 min 14 s). Handing it
// the halved seconds makes the stored time right to the format's 2 s.
juce::Time zipEntryTime (juce::Time time)
{
    return { time.getYear(), time.getMonth(), time.getDayOfMonth(), time.getHours(), time.getMinutes(), time.getSeconds() / 2 };
}
} // namespace

DiagnosticService::DiagnosticService (juce::File diagnosticsFolder) : folder (std::move (diagnosticsFolder))
{
    pendingEvents.reserve (maximumPendingEvents);
    takenEvents.reserve (maximumPendingEvents);

    if (! orvel::platform::ensureFolderExists (folder))
        return;

    const auto processId = juce::String (platform::ProcessLiveness::currentProcessId());
    const auto baseName = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + "-" + processId + "-"
                        + juce::Uuid().toString().substring (0, 8);
    logFile = folder.getChildFile (baseName + logSuffix);
    runningFile = folder.getChildFile (baseName + markerSuffix);
    crashFile = folder.getChildFile (baseName + crashNoteSuffix);
    log = std::make_unique<DiagnosticLogFile> (logFile);

    runningFile.replaceWithText (processId, false, false, nullptr);
    cleanUpOldFiles();
    crashNotesActive = startCrashNotes (crashFile);
    threadStarted.store (startThread());
}

DiagnosticService::~DiagnosticService()
{
    stopThread();

    // A note still being written keeps its file, even while it looks empty.
    const bool crashNoteClosed = ! crashNotesActive || stopCrashNotes();

    if (runningFile != juce::File())
        runningFile.deleteFile();

    if (crashNoteClosed && crashFile.existsAsFile() && crashFile.getSize() == 0)
        crashFile.deleteFile();

    // Whatever is still queued is dropped; pending archive callbacks are not called.
    const juce::ScopedLock scope (queueLock);
    pendingEvents.clear();
    pendingArchives.clear();
}

bool DiagnosticService::startThread()
{
    try
    {
        thread = std::thread ([this] {
            try
            {
                run();
            }
            catch (...)
            {
                // Out of memory while formatting: the log stops, the program goes on.
            }
        });
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void DiagnosticService::stopThread()
{
    if (! thread.joinable())
        return;

    // The destructor would wait for itself: an archive callback must not own the service.
    jassert (thread.get_id() != std::this_thread::get_id());

    // Cooperative: the thread finishes its pass (never killed mid-write, holding
    // a lock), writes what was queued before this request and ends.
    stopRequested.store (true);
    wakeUp.signal();
    thread.join();
}

void DiagnosticService::logEvent (int32_t eventId, int32_t instanceNumber, double a, double b) noexcept
{
    if (! threadStarted.load())
        return;

    const DiagnosticEvent event { eventId, instanceNumber, a, b, juce::Time::currentTimeMillis() };
    {
        const juce::ScopedLock scope (queueLock);
        if (pendingEvents.size() >= maximumPendingEvents)
        {
            ++droppedEvents;
            return;
        }
        pendingEvents.push_back (event); // within the reserved capacity: no allocation
    }
    wakeUp.signal();
}

bool DiagnosticService::requestSupportArchive (juce::File target, juce::String reportText, std::function<void (bool)> onFinished)
{
    if (! threadStarted.load())
        return false;

    {
        const juce::ScopedLock scope (queueLock);
        if (pendingArchives.size() >= maximumPendingArchives)
            return false;
        pendingArchives.push_back ({ std::move (target), std::move (reportText), std::move (onFinished) });
    }
    wakeUp.signal();
    return true;
}

size_t DiagnosticService::getPendingEventCount() const
{
    const juce::ScopedLock scope (queueLock);
    return pendingEvents.size();
}

size_t DiagnosticService::getPendingArchiveCount() const
{
    const juce::ScopedLock scope (queueLock);
    return pendingArchives.size();
}

juce::StringArray DiagnosticService::makeLogHeader()
{
    return { "Orvel local diagnostic log",
             juce::String ("version=") + JucePlugin_VersionString,
             "os=" + juce::SystemStats::getOperatingSystemName(),
             juce::String ("host=") + juce::PluginHostType().getHostDescription(),
             "This log holds no audio, MIDI or project data, and nothing in it is uploaded automatically." };
}

void DiagnosticService::run()
{
    juce::Thread::setCurrentThreadName (threadName);

    // A stack overflow on this thread can still be noted.
    const platform::ScopedAlternateSignalStack signalStack;

    {
        const juce::ScopedLock scope (fileLock);
        log->writeHeader (makeLogHeader());
    }

    std::vector<SupportArchiveRequest> takenArchives;
    for (;;)
    {
        // Read before the queues are taken: a stop is requested only when no
        // producer is left, so this pass then holds everything queued before it.
        const bool stopping = stopRequested.load();

        int32_t dropped = 0;
        {
            const juce::ScopedLock scope (queueLock);
            takenEvents.swap (pendingEvents);
            takenArchives.swap (pendingArchives);
            dropped = std::exchange (droppedEvents, 0);
        }

        juce::StringArray lines;
        for (const auto& event : takenEvents)
            lines.add (formatEventLine (event));
        takenEvents.clear();
        if (dropped != 0)
            lines.add ("queue_dropped=" + juce::String (dropped));

        if (! lines.isEmpty())
        {
            const juce::ScopedLock scope (fileLock);
            log->appendPass (lines);
        }

        for (auto& job : takenArchives)
        {
            const bool written = writeSystemInfo (job.target, job.reportText);
            if (job.onFinished)
                job.onFinished (written);
        }
        takenArchives.clear();

        if (stopping)
            break;

        // Every producer and the stop request signal: with nothing queued the
        // thread sleeps until then, instead of waking the process to find nothing.
        // The event stays signalled if a signal came after the queues were taken.
        wakeUp.wait (-1);
    }
}

bool DiagnosticService::writeSystemInfo (const juce::File& target, const juce::String& reportText)
{
    const juce::ScopedLock scope (fileLock);

    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (reportText.toRawUTF8(), reportText.getNumBytesAsUTF8(), true),
                      compressionLevel, "system.txt", zipEntryTime (juce::Time::getCurrentTime()));

    int added = 0;
    for (const auto& file : filesNewestFirst (folder))
    {
        if (added >= maximumArchivedFiles)
            break;

        const auto size = file.getSize();
        if (! parseLogFileName (file) || size <= 0 || size > maximumArchivedFileSize || file.isSymbolicLink()
            || file.getParentDirectory() != folder)
            continue;

        juce::MemoryBlock bytes;
        if (! platform::readRegularFile (file, (size_t) maximumArchivedFileSize, bytes) || bytes.getSize() > (size_t) maximumArchivedFileSize)
            continue;
        builder.addEntry (new juce::MemoryInputStream (bytes, true),
                          compressionLevel, file.getFileName(), zipEntryTime (file.getLastModificationTime()));
        ++added;
    }

    // The temporary file is removed by its owner whatever happens.
    const juce::TemporaryFile temporary (target);
    bool written = false;
    {
        juce::FileOutputStream stream (temporary.getFile(), archiveBufferSize);
        written = stream.openedOk() && builder.writeToStream (stream, nullptr);
        if (written)
        {
            stream.flush();
            written = stream.getStatus().wasOk();
        }
    }
    return written && temporary.overwriteTargetFileWithTemporary();
}

bool DiagnosticService::parseLogFileName (const juce::File& file)
{
    auto name = file.getFileName();
    if (name.endsWith (crashNoteSuffix))
        name = name.dropLastCharacters (10);
    else if (name.endsWith (logSuffix))
        name = name.dropLastCharacters (4);
    else
        return false;

    juce::StringArray fields;
    fields.addTokens (name, "-", "");
    if (fields.size() != 4)
        return false;

    const auto digits = "0123456789";
    return fields[0].length() == 8 && fields[0].containsOnly (digits)
        && fields[1].length() == 6 && fields[1].containsOnly (digits)
        && fields[2].length() >= 1 && fields[2].containsOnly (digits)
        && fields[3].length() == 8 && fields[3].containsOnly ("0123456789abcdefABCDEF");
}

juce::File DiagnosticService::markerFor (const juce::File& diagnosticFile) const
{
    auto name = diagnosticFile.getFileName();
    if (name.endsWith (logSuffix))
        name = name.dropLastCharacters (4);
    else if (name.endsWith (crashNoteSuffix))
        name = name.dropLastCharacters (10);
    return folder.getChildFile (name + markerSuffix);
}

void DiagnosticService::cleanUpOldFiles()
{
    int endedRunFiles = 0;
    for (const auto& file : filesNewestFirst (folder))
    {
        if (! parseLogFileName (file) || file.isSymbolicLink())
            continue;

        // A marker holds a process id; anything else (a FIFO, a large file) names no live run.
        const auto marker = markerFor (file);
        juce::MemoryBlock markerText;
        if (platform::readRegularFile (marker, 64, markerText) && markerText.getSize() <= 64
            && platform::ProcessLiveness::isAlive (markerText.toString()))
            continue;

        if (++endedRunFiles > keptEndedRunFiles)
        {
            file.deleteFile();
            marker.deleteFile();
        }
    }
}

std::shared_ptr<DiagnosticService> getSharedDiagnosticService()
{
    static SharedServiceSlot<DiagnosticService> slot;
    return slot.acquire ([] { return std::make_shared<DiagnosticService> (platform::getUserDataRoot().getChildFile ("Diagnostics")); });
}
} // namespace orvel::services::diagnostics
