#pragma once

#include "services/UpdateInfo.h"

#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace orvel::services::distribution
{
// Opens the stream of a request in place of the service (tests: plain HTTP on
// loopback). Only asked for addresses that isAllowedUpdateUrl accepts.
using UpdateStreamFactory = std::function<std::shared_ptr<juce::WebInputStream> (const juce::String& url)>;

// Opens a proven installer in place of the system (tests). True when opened.
using InstallerLauncher = std::function<bool (const juce::File& installer)>;

// Network limits of the jobs; tests shorten the reading deadlines.
struct UpdateLimits
{
    int connectionTimeoutMs = 8000;
    int documentReadMs = 30000;      // from the start of reading the update document
    int installerReadMs = 1800000;   // from the start of reading the installer
};

// The texts the service shows as its status.
namespace updateStatusTexts
{
    inline constexpr const char* idle = "Choose Check now to look for an update.";
    inline constexpr const char* checking = "Checking for updates...";
    inline constexpr const char* available = "A verified update is available.";
    inline constexpr const char* newerAlreadyAvailable = "A newer verified update is already available.";
    inline constexpr const char* anotherInstance = "Another Orvel instance is checking. Please try again shortly.";
    inline constexpr const char* verifyingSaved = "Verifying the previously downloaded installer...";
    inline constexpr const char* downloading = "Downloading installer. You can continue using Orvel.";
    inline constexpr const char* saved = "Installer verified and saved. Choose Run installer to open it, or Show installer to find the file.";
    inline constexpr const char* savedChanged = "The saved installer is missing or has changed. Download it again to verify it.";
    inline constexpr const char* verifyingBeforeStart = "Verifying installer before starting...";
    inline constexpr const char* opened = "Installer opened. Close Orvel and all DAWs before continuing in the installer.";
    inline constexpr const char* cancelled = "Cancelled. Your installed version has not changed.";
    inline constexpr const char* failureSuffix = " Your installed version is unchanged. Try again later.";
} // namespace updateStatusTexts

// Failure texts of the jobs (shown followed by the failure suffix).
namespace updateJobErrors
{
    inline constexpr const char* unreachable = "Could not reach the update server.";
    inline constexpr const char* responseOverLimit = "Update response exceeded its limit.";
    inline constexpr const char* interrupted = "Update connection was interrupted.";
    inline constexpr const char* downloadUnreachable = "Could not download the installer.";
    inline constexpr const char* sizeMismatch = "Installer size does not match the signed release.";
    inline constexpr const char* noDownloadFolder = "Could not create the download folder.";
    inline constexpr const char* cannotSave = "Could not save the installer.";
    inline constexpr const char* downloadOverLimit = "Installer download exceeded its limit.";
    inline constexpr const char* noSpace = "Not enough space to save the installer.";
    inline constexpr const char* incomplete = "Installer download was incomplete.";
    inline constexpr const char* digestMismatch = "Installer verification failed. The downloaded file was rejected.";
    inline constexpr const char* cannotFinish = "Could not finish saving the installer.";
    inline constexpr const char* savedUnproven = "The saved installer could not be verified. Download it again.";
    inline constexpr const char* cannotOpen = "Could not open the installer. Choose Show installer and run the file yourself.";
} // namespace updateJobErrors

// Finds out whether a newer release exists, downloads its installer, proves it
// against the signed update information and, on request, shows it to the user
// (on Linux nothing downloaded is ever executed: "opening" the installer
// reveals it in the file manager). One job at a time runs on the service's
// own thread "Orvel updates"; the interface only posts requests and reads the
// fields below under jobLock. Processes sharing the folder coordinate their
// settings through updateLock.
//
// Files in the configured folder: "settings.json" (the persisted settings),
// "manifest.json" (the update document as last accepted) and "Downloads"
// (downloads in progress and the proven installer).
class UpdateService
{
public:
    // Reads the settings and the cached update information, and starts the
    // thread; an installer saved by an earlier run is proven again first.
    UpdateService (UpdateConfiguration configuration,
                   UpdateStreamFactory streamFactory = {},
                   InstallerLauncher installerLauncher = {},
                   UpdateLimits limits = {});

    // Cancels the running job and waits for the thread to end (cooperatively:
    // the job notices the stop between pieces, a blocked read is cancelled).
    ~UpdateService();

    // A key, a public key of 128 characters, a known channel and a valid version.
    bool isConfigured() const;

    // Requests; each takes jobLock and returns at once. A request that does not
    // fit the current state is ignored.
    // manual: "Check now"; startup: the first automatic check of this process.
    void requestCheck (bool manual, bool startup);
    void requestDownload();
    void requestOpenInstaller();
    void cancel();

    //==============================================================================
    // Called with jobLock held.

    // A verified update exists that was not skipped and is new or past its reminder time.
    bool isReminderDue() const;

    // Read and write "settings.json"; also hold updateLock around them.
    void loadSettings();
    bool saveSettings();

    // Forgets availableUpdate unless it is newer than the installed version.
    void discardInfoIfNotNewer();

    //==============================================================================
    // The interface's settings change: under jobLock, tries updateLock for at
    // most 250 ms (else gives up, returning false), loads the settings, lets
    // `change` edit the fields, saves them, releases the lock and recomputes
    // reminderDue.
    bool changeSettings (const std::function<void (UpdateService&)>& change);

    // "Downloads"/"Orvel-" + version + installerNameEnding in the folder.
    juce::File getInstallerFile (const juce::String& version) const;

    // An open stream for an allowed address with status 200, or none. Refused
    // addresses are never contacted. Used by the jobs on the service thread.
    std::shared_ptr<juce::WebInputStream> httpGet (const juce::String& url);

    const UpdateConfiguration configuration;

    // Guards the state below (re-entrant). updateLock is only ever taken with
    // jobLock held, never the other way round.
    juce::CriticalSection jobLock;
    platform::NamedLock updateLock;

    juce::String statusText;
    // The settings lock was held elsewhere for the whole wait at construction;
    // the settings were read without it.
    bool settingsBusy = false;
    std::optional<UpdateInfo> availableUpdate;  // the newest verified release newer than the installed one
    juce::File savedInstaller;                  // proven installer, or none
    bool checking = false;
    bool downloading = false;
    bool verifyingSavedInstaller = false;
    bool openingInstaller = false;
    bool automaticChecks = true;
    bool reminderDue = false;
    float downloadProgress = 0.0f;
    juce::int64 lastCheck = 0;                  // ms since 1970
    juce::int64 remindUntil = 0;                // ms since 1970
    juce::String skippedVersion, noticeVersion, reminderVersion;

    static constexpr size_t maximumSettingsBytes = 8192;
    static constexpr size_t maximumManifestBytes = 0x10000;
    static constexpr juce::int64 automaticCheckSpacingMs = 86400000;
    static constexpr juce::int64 remindLaterMs = 86400000;

private:
    enum Job
    {
        noJob = 0,
        checkJob = 1,
        downloadJob = 2,
        verifySavedJob = 3,
        openJob = 4
    };

    void run();
    void performCheck (juce::String& error);
    void performDownload (juce::String& error);
    void verifySavedInstaller();
    void openInstaller (juce::String& error);
    void wakeThread();
    bool shouldStop() const noexcept;
    bool isBusy() const noexcept;

    const UpdateStreamFactory streamFactory;
    const InstallerLauncher installerLauncher;
    const UpdateLimits limits;

    // Guarded by jobLock.
    int pendingJob = noJob;
    bool deferredCheckManual = false, deferredCheckStartup = false, deferredCheckPending = false;
    bool checkedThisProcess = false;
    std::shared_ptr<juce::WebInputStream> activeStream;

    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> stopRequested { false };
    juce::WaitableEvent wakeUp;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (UpdateService)
};

// "OrvelUpdates-" and the lower-case hexadecimal form of a 64-bit hash of the
// folder's full path (h = h * 101 + c over its code points, from 0).
juce::String makeUpdateLockName (const juce::File& folder);

// The living service while any holder keeps it, else a new one with the
// built-in configuration.
std::shared_ptr<UpdateService> getSharedUpdateService();
} // namespace orvel::services::distribution
