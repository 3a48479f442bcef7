/*
 * Runs the update work on one background thread: fetching the manifest, downloading the installer,
 * proving a saved one and showing it to the user. A request sets a job and its busy flag under
 * jobLock and wakes the thread; run() takes the job, performs it without holding the lock, then
 * clears the flags and settles the status text. Settings are shared with other processes, so they
 * are changed only under updateLock and after being read anew. A file becomes savedInstaller only
 * after its size and digest have matched the signed details. Jobs test shouldStop between steps,
 * and cancel() also ends the stream they may be blocked on.
 */
#include "services/UpdateService.h"
#include "platform/Folders.h"

#include "services/SharedService.h"
#include "services/UpdateBuildConfiguration.h"
#include "services/UpdateFiles.h"

#include "platform/CrashHandler.h"
#include "platform/FileReveal.h"
#include "platform/RegistrySettings.h"

#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel::services::distribution
{
namespace
{
constexpr const char* threadName = "Orvel updates";
constexpr const char* settingsFileName = "settings.json";
constexpr const char* manifestFileName = "manifest.json";
constexpr const char* downloadsFolderName = "Downloads";
constexpr const char* extraRequestHeaders = "Cache-Control: no-cache\r\nAccept-Encoding: identity\r\n";

// How long the constructor and changeSettings wait for updateLock; requestCheck does not wait at
// all.
constexpr int settingsChangeWaitMs = 250;
constexpr int documentPieceBytes = 4096;
constexpr int installerPieceBytes = 65536;
constexpr juce::int64 remindUntilCapMs = 604800000;      // 7 days
// Six days of 86,400,000 ms: a week-long reminder less this lasts one day.
constexpr juce::int64 weekLongReminderMs = 518400000;    // what older files had in excess of a day

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

// The thread's blocking reads sit in select(); a signal landing on this thread
// would make JUCE's libcurl stream spin on the failed select instead of
// ending. Asynchronous signals are left to the host's other threads; faults
// still reach the crash handler.
void blockAsynchronousSignals()
{
    // Starts from the full set and takes the faults out, because a fault raised while its signal
    // is blocked ends the process without running a handler.
    sigset_t signals;
    sigfillset (&signals);
    for (const int fault : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT })
        sigdelset (&signals, fault);
    // The mask belongs to the calling thread alone, so run() has to call this itself.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
}

juce::String decodeDocument (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    // The size test comes first so that memchr never gets an empty block. A null byte is refused
    // because text handling could stop there and see less than was received.
    if (size == 0 || std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return {}; // parses as nothing: "Unrecognised update information."
    return juce::String::fromUTF8 (data, (int) size);
}

// Compares what identifies the installer's bytes. Notes may differ, and performCheck compares the
// address separately.
bool sameRelease (const UpdateInfo& a, const UpdateInfo& b)
{
    return a.version == b.version && a.sha256 == b.sha256 && a.size == b.size;
}
} // namespace

//==============================================================================
juce::String makeUpdateLockName (const juce::File& folder)
{
    // Equal paths give equal names in every process, which is what makes the lock shared; another
    // spelling of the same folder gives another lock. Overflow simply wraps. For "/a" the sum is
    // 47 * 101 + 97 = 4844, so the name ends in "12ec".
    uint64_t hash = 0;
    for (auto p = folder.getFullPathName().getCharPointer(); ! p.isEmpty();)
        hash = hash * 101 + (uint64_t) p.getAndAdvance();

    juce::String hex;
    // Runs at least once, so a hash of 0 still gives the digit "0". The lowest digit comes out
    // first, hence each new one goes in front.
    do
    {
        hex = juce::String::charToString ("0123456789abcdef"[hash & 15]) + hex;
        hash >>= 4;
    } while (hash != 0);

    return "OrvelUpdates-" + hex;
}

// The lock name is taken from the member, as configurationToUse has already been moved from. This
// needs configuration to be declared before updateLock.
UpdateService::UpdateService (UpdateConfiguration configurationToUse,
                              UpdateStreamFactory factory,
                              InstallerLauncher launcher,
                              UpdateLimits limitsToUse)
    : configuration (std::move (configurationToUse)),
      updateLock (makeUpdateLockName (configuration.folder)),
      streamFactory (std::move (factory)),
      installerLauncher (std::move (launcher)),
      limits (limitsToUse)
{
    // Waits as long as an interface settings change would for another
    // process's settings write: a process that keeps the lock must not keep the
    // editor or the program's window from opening. Settings files are replaced
    // whole, so reading without the lock is still safe.
    const bool locked = updateLock.enter (settingsChangeWaitMs);
    {
        const juce::ScopedLock scope (jobLock);
        settingsBusy = ! locked;
        loadSettings();

        if (isConfigured())
        {
            statusText = settingsBusy ? updateStatusTexts::anotherInstance : updateStatusTexts::idle;

            if (const auto bytes = readSmallFile (configuration.folder.getChildFile (manifestFileName), maximumManifestBytes))
            {
                // The cached manifest passes the same signature and detail checks as a fresh one.
                // A failure just means no update is offered, so its text is dropped.
                juce::String ignored;
                availableUpdate = parseSignedUpdateInfo (decodeDocument (*bytes), configuration, ignored);
                // After the program itself has been updated, the cached manifest may describe the
                // version now running.
                discardInfoIfNotNewer();
                if (availableUpdate.has_value())
                    statusText = updateStatusTexts::available;
            }
        }
        else
        {
            statusText = "Updates are not configured in this build. Visit " + getUpdateBuildConfiguration().makerWebsite
                       + " for releases.";
        }

        // Only existence is tested here; hashing a large file would hold up the caller, so the
        // proof is left to the thread. Until it succeeds savedInstaller stays empty, and the busy
        // flag turns away downloads and opening.
        if (availableUpdate.has_value() && getInstallerFile (availableUpdate->version).existsAsFile())
        {
            pendingJob = verifySavedJob;
            verifyingSavedInstaller = true;
            statusText = updateStatusTexts::verifyingSaved;
        }

        reminderDue = isReminderDue();
    }

    try
    {
        // Started after the state is loaded, because run() looks at pendingJob at once and may
        // find the proof waiting there.
        thread = std::thread ([this] { run(); });
    }
    catch (...)
    {
        // No thread: requests are accepted but no job ever runs.
    }

    if (locked)
        updateLock.exit();
}

UpdateService::~UpdateService()
{
    // The flag is set before the signal: a thread woken earlier could find no reason to stop and
    // go back to waiting. cancel() ends a blocked read, which the signal alone would not reach.
    stopRequested.store (true);
    cancel();
    wakeUp.signal();

    if (thread.joinable())
    {
        jassert (thread.get_id() != std::this_thread::get_id()); // a job must not own the service
        thread.join();
    }
}

bool UpdateService::isConfigured() const
{
    // Only the key's length matters here; its digits are checked when a signature is verified.
    return configuration.keyId.isNotEmpty() && configuration.publicKey.length() == 128
        && (configuration.channel == "stable" || configuration.channel == "beta")
        && parseVersion (configuration.currentVersion).valid;
}

juce::File UpdateService::getInstallerFile (const juce::String& version) const
{
    // Versions passed in come from parsed release details, so they hold only digits and points and
    // cannot lead out of the folder.
    return configuration.folder.getChildFile (downloadsFolderName).getChildFile ("Orvel-" + version + installerNameEnding);
}

bool UpdateService::shouldStop() const noexcept
{
    // Two flags are needed because each accepted request clears cancelRequested, while
    // stopRequested stays set once the service is ending.
    return cancelRequested.load() || stopRequested.load();
}

// Call with jobLock held, since the flags change under it.
bool UpdateService::isBusy() const noexcept
{
    return checking || downloading || verifyingSavedInstaller || openingInstaller;
}

void UpdateService::wakeThread()
{
    wakeUp.signal();
}

//==============================================================================
void UpdateService::requestCheck (bool manual, bool startup)
{
    const juce::ScopedLock scope (jobLock);

    if (! isConfigured() || (startup && checkedThisProcess))
        return;

    // There is room for one pending job. A request during a check, download or opening is dropped,
    // but the proof of the saved installer starts without being asked for, so a check requested
    // meanwhile is put off instead.
    bool defer = false;
    if (checking || downloading)
    {
        if (! verifyingSavedInstaller)
            return;
        defer = true;
    }
    else if (verifyingSavedInstaller)
    {
        defer = true;
    }
    else if (openingInstaller)
    {
        return;
    }

    if (defer)
    {
        // Issued by the thread once the saved installer has been proven.
        if (deferredCheckPending)
        {
            // Several postponed requests become one check that keeps the strongest wishes: a
            // startup request followed by a manual one runs as both.
            deferredCheckManual = deferredCheckManual || manual;
            deferredCheckStartup = deferredCheckStartup || startup;
        }
        else
        {
            deferredCheckManual = manual;
            deferredCheckStartup = startup;
            deferredCheckPending = true;
        }
        return;
    }

    // Does not wait, so the caller is never held up by another process. Only a user who asked for
    // the check is told why nothing happens.
    if (! updateLock.enter (0))
    {
        if (manual)
            statusText = updateStatusTexts::anotherInstance;
        return;
    }

    loadSettings(); // another process may have changed them

    const auto now = nowMs();
    // A manual check ignores both the switch and the spacing, a startup check ignores only the
    // spacing, and any other needs both.
    const bool check = manual || (automaticChecks && (startup || now - lastCheck >= automaticCheckSpacingMs));
    if (! check)
    {
        // The settings just read may carry another process's skip or reminder, so the notice is
        // worked out again even without a check.
        updateLock.exit();
        reminderDue = isReminderDue();
        return;
    }

    // Saved before the request is made and before updateLock is released, so the next process to
    // take the lock sees this check and keeps its spacing. A check that fails later counts as
    // well.
    lastCheck = now;
    checkedThisProcess = true;
    saveSettings();
    updateLock.exit();

    // Clears an earlier cancel, which would otherwise end the new job at its first test.
    cancelRequested.store (false);
    pendingJob = checkJob;
    checking = true;
    statusText = updateStatusTexts::checking;
    wakeThread();
}

void UpdateService::requestDownload()
{
    const juce::ScopedLock scope (jobLock);
    if (isBusy() || ! availableUpdate.has_value())
        return;

    cancelRequested.store (false);
    downloading = true;
    // Forgotten until the new file is proven, so a download that fails leaves nothing to open.
    savedInstaller = juce::File();
    downloadProgress = 0.0f;
    statusText = updateStatusTexts::downloading;
    pendingJob = downloadJob;
    wakeThread();
}

void UpdateService::requestOpenInstaller()
{
    const juce::ScopedLock scope (jobLock);
    // Existence is only a quick refusal; openInstaller proves the content before showing the file.
    if (isBusy() || ! availableUpdate.has_value() || ! savedInstaller.existsAsFile())
        return;

    cancelRequested.store (false);
    openingInstaller = true;
    statusText = updateStatusTexts::verifyingBeforeStart;
    pendingJob = openJob;
    wakeThread();
}

void UpdateService::cancel()
{
    cancelRequested.store (true);

    // The stream is copied under the lock and cancelled outside it, so jobLock is not held during
    // the call. The shared pointer keeps the stream alive even if run() lets go of it meanwhile.
    std::shared_ptr<juce::WebInputStream> stream;
    {
        const juce::ScopedLock scope (jobLock);
        stream = activeStream;
    }

    // Ends a blocked connect or read at once.
    if (stream != nullptr)
        stream->cancel();
}

//==============================================================================
bool UpdateService::isReminderDue() const
{
    // A skipped version never reminds. The waiting time belongs to reminderVersion alone: if the
    // user put off 1.2.0 and 1.3.0 is then offered, the notice is due at once.
    if (! availableUpdate.has_value() || availableUpdate->version == skippedVersion)
        return false;
    if (availableUpdate->version != reminderVersion)
        return true;
    return nowMs() >= remindUntil;
}

void UpdateService::loadSettings()
{
    // Call with jobLock held, as the fields below are replaced one by one.
    const auto document = platform::readSettingsFile (configuration.folder.getChildFile (settingsFileName), maximumSettingsBytes);
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return; // unreadable, oversized or not an object: the current values stay

    const auto& values = object->getProperties();
    const auto now = nowMs();

    automaticChecks = values.contains ("automatic") ? static_cast<bool> (values["automatic"]) : true;

    lastCheck = values.contains ("lastCheck") ? static_cast<juce::int64> (values["lastCheck"]) : 0;
    // A time in the future, as after the clock was set back, would make now - lastCheck negative
    // and hold off spaced checks until that moment.
    if (lastCheck > now)
        lastCheck = 0;

    skippedVersion = values["skippedVersion"].toString();

    // In a file without "reminderHours", a reminder seven days ahead loses six days and ends one
    // day from now. One that already lies within remindLaterMs is left alone, and so is any value
    // from a newer file.
    auto until = values.contains ("remindUntil") ? static_cast<juce::int64> (values["remindUntil"]) : 0;
    if (until < 0)
        until = 0;
    // Files without "reminderHours" come from a release whose reminders lasted a week.
    if (! values.contains ("reminderHours") && until - now > remindLaterMs)
        until = until <= weekLongReminderMs ? 0 : until - weekLongReminderMs;
    // Limits what a wrong clock or an edited file can do: no reminder stays silent for more than
    // seven days from now.
    remindUntil = std::min (until, now + remindUntilCapMs);

    noticeVersion = values["noticeVersion"].toString();

    // A file that does not name the version is taken to mean the update on offer at this moment,
    // if there is one.
    if (values.contains ("reminderVersion"))
        reminderVersion = values["reminderVersion"].toString();
    else
        reminderVersion = availableUpdate.has_value() ? availableUpdate->version : juce::String();
}

// The whole file is rewritten, so callers hold updateLock and have just called loadSettings;
// otherwise values written by another process would be lost.
bool UpdateService::saveSettings()
{
    auto* object = new juce::DynamicObject();
    // The var owns the object by reference count, so the raw pointer stays valid only while
    // document lives.
    const juce::var document (object);
    object->setProperty ("automatic", automaticChecks);
    object->setProperty ("lastCheck", lastCheck);
    object->setProperty ("skippedVersion", skippedVersion);
    object->setProperty ("remindUntil", remindUntil);
    object->setProperty ("noticeVersion", noticeVersion);
    object->setProperty ("reminderVersion", reminderVersion);
    // loadSettings tests only the presence of this entry, which tells it not to shorten
    // remindUntil.
    object->setProperty ("reminderHours", 24);
    return platform::writeSettingsFileAtomically (configuration.folder.getChildFile (settingsFileName), document);
}

void UpdateService::discardInfoIfNotNewer()
{
    // An equal version is dropped too, since the comparison is strict.
    if (availableUpdate.has_value() && ! isNewerVersion (availableUpdate->version, configuration.currentVersion))
        availableUpdate.reset();
}

// The change runs under both locks on values just read from disk, so it should be short. False
// means updateLock stayed taken and the change was not applied.
bool UpdateService::changeSettings (const std::function<void (UpdateService&)>& change)
{
    const juce::ScopedLock scope (jobLock);
    bool changed = false;

    if (updateLock.enter (settingsChangeWaitMs))
    {
        loadSettings();
        if (change)
            change (*this);
        saveSettings();
        updateLock.exit();
        changed = true;
    }

    reminderDue = isReminderDue();
    return changed;
}

//==============================================================================
void UpdateService::run()
{
    juce::Thread::setCurrentThreadName (threadName);
    ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), 10); // low priority; failure changes nothing
    blockAsynchronousSignals();
    const platform::ScopedAlternateSignalStack signalStack;

    while (! stopRequested.load())
    {
        int job = noJob;
        {
            const juce::ScopedLock scope (jobLock);
            // Takes the job and empties the slot in one step under the lock, so a job runs once.
            job = std::exchange (pendingJob, (int) noJob);
        }

        if (job == noJob)
        {
            // After waking, the loop tests stopRequested and the slot again, so a signal without a
            // job does no harm.
            wakeUp.wait (-1);
            continue;
        }

        // The job runs without jobLock and takes it only for short moments. An empty error
        // afterwards means that the status text set by the job stands.
        juce::String error;
        switch (job)
        {
            case checkJob:    performCheck (error); break;
            case downloadJob: performDownload (error); break;
            case openJob:     openInstaller (error); break;
            default:          verifySavedInstaller(); break;
        }

        // Declared before the lock scope because locals are destroyed in reverse order, so the
        // stream goes after the lock is free.
        std::shared_ptr<juce::WebInputStream> finishedStream; // released outside the lock
        const juce::ScopedLock scope (jobLock);
        finishedStream = std::move (activeStream);
        // Clearing every flag here covers all early returns, so the job methods need not do it.
        checking = downloading = verifyingSavedInstaller = openingInstaller = false;

        // Cancelling outranks an error, because a stream ended on purpose looks like a failed one.
        const bool cancelled = shouldStop();
        if (cancelled)
            statusText = updateStatusTexts::cancelled;
        else if (error.isNotEmpty())
            statusText = error + updateStatusTexts::failureSuffix;

        bool deferredTaken = false;
        // Only the proof of the saved installer can have a postponed check behind it. Cancelling
        // drops that check as well.
        if (job != checkJob && job != downloadJob && job != openJob)
        {
            deferredTaken = deferredCheckPending && ! cancelled;
            deferredCheckPending = false;
        }

        reminderDue = isReminderDue();
        // jobLock is still held, which works because the lock is re-entrant. The busy flags must
        // be clear by now, or the request would be turned away or postponed again.
        if (deferredTaken)
            requestCheck (deferredCheckManual, deferredCheckStartup);
    }
}

std::shared_ptr<juce::WebInputStream> UpdateService::httpGet (const juce::String& url)
{
    // Both the manifest and the installer requests pass through here, so an address outside the
    // fixed list never reaches a stream.
    if (! isAllowedUpdateUrl (url))
        return {};

    auto stream = streamFactory ? streamFactory (url) : std::make_shared<juce::WebInputStream> (juce::URL (url), false);
    if (stream == nullptr)
        return {};

    // With no redirects followed, a server cannot lead the request to an address that was not
    // checked; a redirect answer fails the test for status 200 below.
    stream->withConnectionTimeout (limits.connectionTimeoutMs)
          .withNumRedirectsToFollow (0)
          .withExtraHeaders (extraRequestHeaders);

    {
        const juce::ScopedLock scope (jobLock);
        activeStream = stream;
    }

    // The stream is published before the flag is tested, while cancel() sets the flag before
    // looking for a stream. Whichever comes first, one side notices the other, so a cancel cannot
    // fall between them.
    if (shouldStop())
    {
        stream->cancel();
        return {};
    }

    if (! stream->connect (nullptr) || stream->getStatusCode() != 200 || stream->isError())
        return {};

    return stream;
}

void UpdateService::performCheck (juce::String& error)
{
    const auto stream = httpGet (getManifestUrl (configuration.channel));
    if (stream == nullptr)
    {
        error = updateJobErrors::unreachable;
        return;
    }

    // An unknown length is reported as -1 and passes, so the loop below counts the bytes itself.
    if (stream->getTotalLength() > maximumUpdateDocumentBytes)
    {
        error = updateInfoErrors::tooLarge;
        return;
    }

    juce::MemoryBlock received;
    char piece[documentPieceBytes];
    // Timed over the whole reading, since a server sending a few bytes at a time would never hit a
    // connection timeout.
    const auto readingStarted = juce::Time::getMillisecondCounterHiRes();

    while (! stream->isExhausted() && ! shouldStop())
    {
        const int got = stream->read (piece, documentPieceBytes);
        if (got <= 0)
            break;

        received.append (piece, (size_t) got);
        // Tested after each piece, so the block never grows beyond 65536 + 4096 = 69632 bytes.
        if (received.getSize() > (size_t) maximumUpdateDocumentBytes
            || juce::Time::getMillisecondCounterHiRes() - readingStarted > limits.documentReadMs)
        {
            error = updateJobErrors::responseOverLimit;
            return;
        }
    }

    // Comes before the stream's error test, because a cancelled stream may report an error; run()
    // then sets the text.
    if (shouldStop())
        return;

    if (stream->isError())
    {
        error = updateJobErrors::interrupted;
        return;
    }

    const auto info = parseSignedUpdateInfo (decodeDocument (received), configuration, error);
    if (! info.has_value())
        return;

    {
        const juce::ScopedLock scope (jobLock);

        // An older manifest, though validly signed, replaces neither the offer nor the cached
        // file. An equal version passes, so corrected notes are taken over.
        if (availableUpdate.has_value() && compareVersions (info->version, availableUpdate->version) < 0)
        {
            statusText = updateStatusTexts::newerAlreadyAvailable;
            return; // the cached information stays the newer one
        }

        // The saved installer was proven against the previous details, so it is kept only if the
        // new ones name the same bytes and address.
        const bool keepSaved = availableUpdate.has_value() && sameRelease (*availableUpdate, *info)
                            && availableUpdate->installerUrl == info->installerUrl && savedInstaller.existsAsFile();
        if (! keepSaved)
            savedInstaller = juce::File();

        availableUpdate = info;
        // May empty the offer just stored, which is how the "up to date" text below is reached.
        discardInfoIfNotNewer();

        if (savedInstaller.existsAsFile())
            statusText = updateStatusTexts::saved;
        else if (availableUpdate.has_value())
            statusText = updateStatusTexts::available;
        else
            statusText = "You are up to date (" + configuration.currentVersion + ").";
    }

    // Kept as received, so the next start knows the update without a request.
    replaceFileAtomically (configuration.folder.getChildFile (manifestFileName), received.getData(), received.getSize());
}

void UpdateService::performDownload (juce::String& error)
{
    std::optional<UpdateInfo> info;
    {
        const juce::ScopedLock scope (jobLock);
        // Works on a copy, so the lock is not held during a download that may take long.
        info = availableUpdate;
    }
    if (! info.has_value())
        return;

    const auto stream = httpGet (info->installerUrl);
    if (stream == nullptr)
    {
        error = updateJobErrors::downloadUnreachable;
        return;
    }

    // A length of -1 means unknown and passes; any other must match the signed size before
    // something is written.
    const auto announced = stream->getTotalLength();
    if (announced >= 0 && announced != info->size)
    {
        error = updateJobErrors::sizeMismatch;
        return;
    }

    const auto downloads = configuration.folder.getChildFile (downloadsFolderName);
    if (! orvel::platform::ensureFolderExists (downloads))
    {
        error = updateJobErrors::noDownloadFolder;
        return;
    }

    PartialDownload::removeStale (downloads);

    // Removed when this job ends, unless it became the installer.
    PartialDownload partial (downloads);
    if (! partial.isOpen())
    {
        error = updateJobErrors::cannotSave;
        return;
    }

    std::vector<char> piece ((size_t) installerPieceBytes);
    juce::int64 total = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limits.installerReadMs;

    while (! stream->isExhausted() && ! shouldStop())
    {
        const int got = stream->read (piece.data(), installerPieceBytes);
        if (got <= 0)
            break;

        total += got;
        // Counted before writing, so no byte beyond the signed size reaches the disk. The deadline
        // covers the whole download, not a single read.
        if (total > info->size || juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            error = updateJobErrors::downloadOverLimit;
            return;
        }

        if (! partial.write (piece.data(), (size_t) got))
        {
            error = updateJobErrors::noSpace;
            return;
        }

        // Taken only for this update at the end of each round, so a slow read never blocks
        // cancel() or a request. Four full pieces of a 1,048,576 byte installer give 0.25. The
        // size is at least 1, so the division is sound.
        const juce::ScopedLock scope (jobLock);
        downloadProgress = (float) ((double) total / (double) info->size);
    }

    // Must come before hashing: the last bytes may still sit in the write buffer, where reading
    // the file would miss them.
    const bool written = partial.finishWriting();
    if (shouldStop())
        return;

    // A read that returns nothing just ends the loop, so a connection that closed early shows up
    // here as a total that is too small.
    if (stream->isError() || total != info->size || ! written)
    {
        error = updateJobErrors::incomplete;
        return;
    }

    // Hashes what was written to disk and not the pieces as they arrived, so a storage fault is
    // caught as well.
    const auto digest = partial.hashContent ([this] { return shouldStop(); });
    if (shouldStop())
        return;

    if (! digest.has_value() || *digest != info->sha256)
    {
        error = updateJobErrors::digestMismatch;
        return;
    }

    const auto installer = getInstallerFile (info->version);
    // The final name is given only after the digest has matched. On failure partial still owns its
    // file and removes it.
    if (! partial.moveTo (installer))
    {
        error = updateJobErrors::cannotFinish;
        return;
    }

    const juce::ScopedLock scope (jobLock);
    savedInstaller = installer;
    downloadProgress = 1.0f;
    statusText = updateStatusTexts::saved;
}

void UpdateService::verifySavedInstaller()
{
    std::optional<UpdateInfo> info;
    {
        const juce::ScopedLock scope (jobLock);
        info = availableUpdate;
    }
    if (! info.has_value())
        return;

    const auto installer = getInstallerFile (info->version);
    const bool proven = isFileProven (installer, info->size, info->sha256, [this] { return shouldStop(); });
    // A stopped hash also counts as unproven, so this return keeps a cancel from being reported as
    // a changed file.
    if (shouldStop())
        return;

    const juce::ScopedLock scope (jobLock);
    if (proven)
    {
        savedInstaller = installer;
        downloadProgress = 1.0f;
        statusText = updateStatusTexts::saved;
    }
    else
    {
        // savedInstaller stays empty while the offer remains, so the user can download it again.
        statusText = updateStatusTexts::savedChanged;
    }
}

void UpdateService::openInstaller (juce::String& error)
{
    std::optional<UpdateInfo> info;
    juce::File installer;
    {
        const juce::ScopedLock scope (jobLock);
        info = availableUpdate;
        installer = savedInstaller;
    }
    if (! info.has_value())
        return;

    // Held open to the end of the job: what is shown is what was proven.
    const OpenedFile opened (installer);
    // The cheap tests come first, so a wrong path or size is refused without hashing. The path
    // must be the one belonging to the version on offer.
    bool proven = installer != juce::File() && installer == getInstallerFile (info->version)
               && opened.isOpen() && opened.getLength() == info->size;
    if (proven)
    {
        const auto digest = opened.hashContent ([this] { return shouldStop(); });
        // The digest proves the open file, while the launcher is given a path. isStillAt ties the
        // two together in case the name was given to another file during hashing.
        proven = digest.has_value() && *digest == info->sha256 && opened.isStillAt (installer, info->size);
    }

    if (shouldStop())
        return;

    if (! proven)
    {
        const juce::ScopedLock scope (jobLock);
        // Forgetting the file makes requestOpenInstaller refuse until a new download has been
        // proven.
        savedInstaller = juce::File();
        error = updateJobErrors::savedUnproven;
        return;
    }

    // Never executed: without a hook the file is revealed in the file manager.
    const bool shown = installerLauncher ? installerLauncher (installer) : platform::revealFileToUser (installer);
    if (! shown)
    {
        error = updateJobErrors::cannotOpen;
        return;
    }

    const juce::ScopedLock scope (jobLock);
    statusText = updateStatusTexts::opened;
}

//==============================================================================
std::shared_ptr<UpdateService> getSharedUpdateService()
{
    // A function-local static is set up once, on the first call, even when several threads arrive
    // together.
    static SharedServiceSlot<UpdateService> slot;
    return slot.acquire ([] { return std::make_shared<UpdateService> (makeDefaultUpdateConfiguration()); });
}
} // namespace orvel::services::distribution
