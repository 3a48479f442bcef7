/*
 * Exercises the update service from check to download to opening, plus its settings file, against
 * a loopback HTTP server and release documents signed with a test key. A stream hook maps the real
 * addresses onto that server, and a launcher hook records which files would be opened. Most tests
 * start a job through a request function, wait until the busy flags clear, and then read the
 * service's state under jobLock. Each fixture has its own data folder, and because the update
 * lock's name derives from that folder, a second service or lock object on the same folder can
 * stand for another process. Replacing the service while keeping the folder acts out a restart.
 */
#include "UpdateTestSupport.h"

#include "platform/DataRoot.h"
#include "platform/FileReveal.h"
#include "platform/NamedLock.h"
#include "services/UpdateBuildConfiguration.h"
#include "services/UpdateService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace orvel::services::distribution;
using orvel::testing::HttpReply;
using orvel::testing::waitUntil;

// A path without a host, since the loopback server looks up its replies by path after the stream
// hook has cut the host off.
const std::string stableManifestPath = std::string ("/orvel/updates/r2/") + updatePlatformName + ".json";
// Milliseconds, the unit of juce::Time: 24 * 60 * 60 * 1000.
constexpr juce::int64 day = 86400000;

// Failures are reported as an error text plus a common ending, while texts such as available or
// saved are compared without it.
juce::String withSuffix (const char* error)
{
    return juce::String (error) + updateStatusTexts::failureSuffix;
}

std::string toStd (const juce::MemoryBlock& bytes)
{
    // The length is passed explicitly because installer bytes may contain zeros, at which a plain
    // C string would end.
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// The path under which the server must offer an installer. Version 1.2.0 on stable gives
// "/orvel/releases/stable/1.2.0/Orvel-1.2.0" followed by the platform's ending.
std::string installerPath (const juce::String& version, const juce::String& channel = "stable")
{
    return ("/orvel/releases/" + channel + "/" + version + "/Orvel-" + version + installerNameEnding).toStdString();
}

class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name not yet in use keeps leftovers of an interrupted run out of the test. It also
        // gives the test an update lock of its own, as the lock name is hashed from this path.
        folder = orvel::platform::getUserDataRoot().getNonexistentChildFile ("updates-test", "");
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override
    {
        // The service goes first: destroying it ends its thread, which could otherwise still be
        // writing into the folder or calling the reveal hook while these are taken away.
        service.reset();
        orvel::platform::setFileRevealHook ({});
        folder.deleteRecursively();
    }

    UpdateConfiguration makeConfiguration (const juce::String& channel = "stable") const
    {
        // 1.0.19 is the installed version throughout the fixture, so a document for 1.2.0 offers
        // an update and one for 1.0.19 does not.
        return { "1.0.19", orvel::testing::testKeyId, key.publicKeyHex(), channel, folder };
    }

    // Shortens the connection timeout to two seconds so that a server that stays silent fails a
    // test quickly. The other limits keep their defaults, and single cases tighten them where
    // needed.
    static UpdateLimits fastLimits()
    {
        UpdateLimits limits;
        limits.connectionTimeoutMs = 2000;
        return limits;
    }

    // The service reaches the loopback server through its stream hook; the
    // addresses it asks for are the real (allow-listed) ones.
    std::unique_ptr<UpdateService> makeService (const juce::String& channel = "stable", UpdateLimits limits = fastLimits())
    {
        return std::make_unique<UpdateService> (
            makeConfiguration (channel),
            [this] (const juce::String& url) {
                {
                    // The hook can run on the update thread while the test thread calls
                    // requestCount. The inner block releases the lock before the connection is
                    // made.
                    const std::lock_guard<std::mutex> scope (requestLock);
                    requestedUrls.add (url);
                }
                const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
                const auto path = afterScheme.substring (afterScheme.indexOfChar ('/'));
                // The false selects GET rather than POST.
                return std::make_shared<juce::WebInputStream> (juce::URL (server.urlFor (path)), false);
            },
            [this] (const juce::File& file) {
                // Recorded before the answer is given, so a launch that is made to fail still
                // counts as an attempt.
                launched.add (file);
                return launchSucceeds.load();
            },
            limits);
    }

    // Builds a correctly signed document whose digest and size belong to the given bytes. To test
    // a bad document, callers alter the returned text or assemble one from a payload and a
    // signature themselves.
    juce::String releaseDocument (const juce::String& version,
                                  const juce::MemoryBlock& bytes,
                                  const juce::String& channel = "stable",
                                  bool gateway = false,
                                  const juce::String& notes = "Fixes and improvements.")
    {
        auto release = orvel::testing::makeReleaseObject (version, channel, bytes, notes);
        // The address must be set before the object is turned into text, because the signature is
        // made over that text.
        release->setProperty ("installerUrl", makeInstallerUrl (version, channel, gateway));
        return orvel::testing::signedDocument (key, orvel::testing::toPayloadText (release));
    }

    // Replaces the body of the reply but keeps its other settings, such as status, headers and
    // pacing.
    void serve (const std::string& path, const juce::String& body, HttpReply reply = {})
    {
        reply.body = body.toStdString();
        server.setReply (path, reply);
    }

    // Offers a document and its matching installer together. The body of installerReply is
    // overwritten with the bytes, so callers use it just for how the reply is sent: length, piece
    // size or delay.
    void serveRelease (const juce::String& version, const juce::MemoryBlock& bytes, HttpReply installerReply = {})
    {
        serve (stableManifestPath, releaseDocument (version, bytes));
        installerReply.body = toStd (bytes);
        server.setReply (installerPath (version), installerReply);
    }

    // The four flags are read under one lock, so the answer is a consistent picture and not a mix
    // of two moments.
    static bool isBusy (UpdateService& s)
    {
        const juce::ScopedLock scope (s.jobLock);
        return s.checking || s.downloading || s.verifyingSavedInstaller || s.openingInstaller;
    }

    // Calling this straight after a request works because an accepted request raises its flag
    // before it returns; otherwise the first poll could find the service idle too early.
    static void waitIdle (UpdateService& s)
    {
        // A failed assertion leaves this helper but not the test that called it. The caller
        // carries on and its own expectations fail as well.
        ASSERT_TRUE (waitUntil ([&s] { return ! isBusy (s); }));
    }

    static juce::String statusOf (UpdateService& s)
    {
        const juce::ScopedLock scope (s.jobLock);
        // Returns a copy taken under the lock, so the caller can compare it while the update
        // thread goes on changing the original.
        return s.statusText;
    }

    static std::optional<UpdateInfo> availableOf (UpdateService& s)
    {
        const juce::ScopedLock scope (s.jobLock);
        return s.availableUpdate;
    }

    // An empty juce::File means that no proven installer is on hand.
    static juce::File savedOf (UpdateService& s)
    {
        const juce::ScopedLock scope (s.jobLock);
        return s.savedInstaller;
    }

    // Runs a manual check to its end. The arguments are manual and startup; a manual check ignores
    // the 24 hour spacing and the automatic setting, so tests can repeat it freely.
    static juce::String checkNow (UpdateService& s)
    {
        s.requestCheck (true, false);
        waitIdle (s);
        return statusOf (s);
    }

    // Needs an update found by an earlier check. Without one the request starts no job and the
    // returned text is whatever was there before.
    static juce::String download (UpdateService& s)
    {
        s.requestDownload();
        waitIdle (s);
        return statusOf (s);
    }

    // These three paths repeat the layout the service uses inside its folder, so tests can plant
    // files before a start and inspect them afterwards.
    juce::File downloads() const { return folder.getChildFile ("Downloads"); }
    juce::File manifestFile() const { return folder.getChildFile ("manifest.json"); }
    juce::File settingsFile() const { return folder.getChildFile ("settings.json"); }

    juce::StringArray downloadFolderNames() const
    {
        juce::StringArray names;
        for (const auto& f : downloads().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // Directory order is not defined, hence the sort. It respects case, which puts
        // "Orvel-1.2.0..." before "download(2).partial", and expected lists must use that order.
        names.sort (false);
        return names;
    }

    // Counts the addresses handed to the stream hook, which shows whether a request was refused
    // before a stream was even asked for.
    int requestCount() const
    {
        const std::lock_guard<std::mutex> scope (requestLock);
        return requestedUrls.size();
    }

    orvel::testing::LoopbackHttpServer server;
    const orvel::testing::TestSigningKey key;
    juce::File folder;
    // Mutable so that the const requestCount can lock it.
    mutable std::mutex requestLock;
    juce::StringArray requestedUrls;         // guarded by requestLock
    juce::Array<juce::File> launched;        // written by the update thread, read after it is idle
    // Atomic because the test sets it on its own thread while the launcher hook reads it on the
    // update thread.
    std::atomic<bool> launchSucceeds { true };
    const juce::MemoryBlock installer = orvel::testing::makeInstallerBytes (300000);
    // Declared last and so destroyed first, while the server, the lists and the lock that its
    // hooks use still exist.
    std::unique_ptr<UpdateService> service;
};

//==============================================================================
TEST_F (UpdateServiceTest, SettingsAreReadWithTheirRules)
{
    service = makeService();
    const auto now = juce::Time::currentTimeMillis();

    // Puts a text on disk and makes the running service read it again. Both locks are taken as in
    // normal use: jobLock for the fields and the update lock for the file shared between
    // processes.
    const auto load = [this] (const juce::String& text) {
        settingsFile().replaceWithText (text);
        const juce::ScopedLock scope (service->jobLock);
        const orvel::platform::NamedLock::ScopedTry lock (service->updateLock, 1000);
        service->loadSettings();
    };

    load ("{\"automatic\": false, \"lastCheck\": " + juce::String (now + day) + ", \"skippedVersion\": \"1.1.0\","
          " \"remindUntil\": " + juce::String (now + 30 * day) + ", \"noticeVersion\": \"1.2.0\","
          " \"reminderVersion\": \"1.2.0\", \"reminderHours\": 24}");
    {
        const juce::ScopedLock scope (service->jobLock);
        EXPECT_FALSE (service->automaticChecks);
        EXPECT_EQ (service->lastCheck, 0);                               // in the future
        EXPECT_EQ (service->skippedVersion, "1.1.0");
        // The 30 days asked for are cut to 7. The service reads the clock itself a little after
        // now was taken, so five seconds of difference are allowed.
        EXPECT_NEAR ((double) service->remindUntil, (double) (now + 7 * day), 5000.0); // capped
        EXPECT_EQ (service->noticeVersion, "1.2.0");
        EXPECT_EQ (service->reminderVersion, "1.2.0");
    }

    // An older file (no "reminderHours"): week-long reminders become a day long.
    load ("{\"remindUntil\": " + juce::String (now + 5 * day) + "}");
    {
        const juce::ScopedLock scope (service->jobLock);
        EXPECT_TRUE (service->automaticChecks);                          // absent: true
        // A week-long reminder ending 5 days from now was set 2 days ago. Made a day long, it
        // ended 1 day ago, which is 6 days earlier than the file says.
        EXPECT_NEAR ((double) service->remindUntil, (double) (now - day), 5000.0);
        EXPECT_EQ (service->skippedVersion, "");
    }
    // Half a day ahead already fits a day-long reminder, so the value stays exact although
    // "reminderHours" is missing. Moving it back by 6 days as well would end a reminder that is
    // still running.
    load ("{\"remindUntil\": " + juce::String (now + day / 2) + "}");
    {
        const juce::ScopedLock scope (service->jobLock);
        EXPECT_EQ (service->remindUntil, now + day / 2);
    }
    // A negative time is no usable date and reads as 0. The 1234 is in the past and therefore
    // kept, and it then serves as the mark by which the next loop sees that nothing was
    // overwritten.
    load ("{\"remindUntil\": -5, \"lastCheck\": 1234, \"reminderHours\": 24}");
    {
        const juce::ScopedLock scope (service->jobLock);
        EXPECT_EQ (service->remindUntil, 0);
        EXPECT_EQ (service->lastCheck, 1234);
    }

    // Files that are not an object, not JSON or too large leave every value as it was.
    for (const juce::String& bad : { juce::String ("[1]"), juce::String ("{\"automatic\": false"),
                                     "{\"automatic\": false, \"pad\": \"" + juce::String::repeatedString ("x", 8200) + "\"}" })
    {
        // The second and third texts carry "automatic": false, so a value that stays true shows
        // that they were not applied even in part. The third is valid JSON and fails by its length
        // alone.
        load (bad);
        const juce::ScopedLock scope (service->jobLock);
        EXPECT_TRUE (service->automaticChecks) << bad.substring (0, 30);
        EXPECT_EQ (service->lastCheck, 1234) << bad.substring (0, 30);
    }
}

TEST_F (UpdateServiceTest, SettingsAreWrittenWholeInTheirKeyOrder)
{
    service = makeService();
    // changeSettings runs the function on the service and then writes the file, returning true
    // once the change is stored. The 13-digit times exceed 32 bits and must come out with all
    // their digits.
    EXPECT_TRUE (service->changeSettings ([] (UpdateService& s) {
        s.automaticChecks = false;
        s.lastCheck = 1781234567890;
        s.skippedVersion = "1.1.0";
        s.remindUntil = 1781234567891;
        s.noticeVersion = "1.2.0";
        s.reminderVersion = "1.2.1";
    }));

    const auto text = settingsFile().loadFileAsString();
    // The whole text is compared, including CRLF line ends, key order and the missing line end
    // after the brace. The "reminderHours" entry is written although the change did not touch it:
    // it tells the next load that reminders are already a day long and need no conversion.
    EXPECT_EQ (text, "{\r\n  \"automatic\": false,\r\n  \"lastCheck\": 1781234567890,\r\n  \"skippedVersion\": \"1.1.0\",\r\n"
                     "  \"remindUntil\": 1781234567891,\r\n  \"noticeVersion\": \"1.2.0\",\r\n"
                     "  \"reminderVersion\": \"1.2.1\",\r\n  \"reminderHours\": 24\r\n}");

    // Only the file itself is left (the temporary file replaced it).
    const auto entries = folder.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0].getFileName(), "settings.json");
}

TEST_F (UpdateServiceTest, ReminderRuleAndTheInterfaceSettingsPattern)
{
    serve (stableManifestPath, releaseDocument ("1.2.0", installer));
    service = makeService();
    // Must succeed before going on, because the "Later" step below dereferences availableUpdate.
    ASSERT_EQ (checkNow (*service), updateStatusTexts::available);

    const auto due = [this] {
        const juce::ScopedLock scope (service->jobLock);
        // The stored flag has to agree with the rule worked out afresh, so each call to due also
        // checks that the preceding change refreshed the flag.
        EXPECT_EQ (service->reminderDue, service->isReminderDue());
        return service->isReminderDue();
    };
    EXPECT_TRUE (due()); // a version never reminded about is due at once

    // "Later": a day ahead for this version.
    service->changeSettings ([] (UpdateService& s) {
        s.remindUntil = juce::Time::currentTimeMillis() + day;
        s.reminderVersion = s.availableUpdate->version;
    });
    EXPECT_FALSE (due());

    // One millisecond in the past is enough for the reminder to have run out, for the same version
    // as before.
    service->changeSettings ([] (UpdateService& s) { s.remindUntil = juce::Time::currentTimeMillis() - 1; });
    EXPECT_TRUE (due());

    service->changeSettings ([] (UpdateService& s) { s.skippedVersion = "1.2.0"; });
    EXPECT_FALSE (due()); // never, whatever the reminder says

    // Another holder of the lock: the change is given up after 250 ms.
    orvel::platform::NamedLock other (makeUpdateLockName (folder));
    // A timeout of 0 takes the lock at once or fails. The name comes from the same folder, so this
    // is the very lock the service needs.
    ASSERT_TRUE (other.enter (0));
    // The result is false and the field keeps its old value, so memory and file do not drift apart
    // when the lock cannot be had.
    EXPECT_FALSE (service->changeSettings ([] (UpdateService& s) { s.skippedVersion = ""; }));
    other.exit();
    const juce::ScopedLock scope (service->jobLock);
    EXPECT_EQ (service->skippedVersion, "1.2.0");
}

//==============================================================================
TEST_F (UpdateServiceTest, WithoutAKeyTheServiceSaysSoAndContactsNothing)
{
    auto configuration = makeConfiguration();
    // The public key stays in place, which shows that a missing key id alone is enough to leave
    // the service unconfigured.
    configuration.keyId = "";
    std::atomic<int> streamsAsked { 0 };
    UpdateService unconfigured (configuration, [&streamsAsked] (const juce::String&) {
        ++streamsAsked;
        return std::shared_ptr<juce::WebInputStream>();
    });

    EXPECT_FALSE (unconfigured.isConfigured());
    EXPECT_EQ (statusOf (unconfigured), "Updates are not configured in this build. Visit "
                                            + getUpdateBuildConfiguration().makerWebsite + " for releases.");
    unconfigured.requestCheck (true, false);
    unconfigured.requestCheck (false, true);
    // No waiting is needed: both requests are turned down on the calling thread, before a job
    // starts.
    EXPECT_FALSE (isBusy (unconfigured));
    EXPECT_EQ (streamsAsked.load(), 0);

    // One unknown channel and one that differs just in case, so channel names must match exactly.
    for (const auto& broken : { juce::String ("nightly"), juce::String ("Stable") })
    {
        auto other = makeConfiguration (broken);
        EXPECT_FALSE (UpdateService (other).isConfigured()) << broken;
    }
    auto badVersion = makeConfiguration();
    // Two parts are not accepted as a version, where "1.0.19" with its three parts is.
    badVersion.currentVersion = "1.0";
    EXPECT_FALSE (UpdateService (badVersion).isConfigured());
    // The unchanged configuration passes, so each refusal above comes from the one field that was
    // altered.
    EXPECT_TRUE (UpdateService (makeConfiguration()).isConfigured());
}

TEST_F (UpdateServiceTest, TheCachedDocumentIsTrustedOnlyWhenItVerifies)
{
    // Acts out a restart with a given cached document. The old service is ended before the file is
    // replaced, and the new one reads it during construction; the wait covers work that the start
    // may have set off.
    const auto startWith = [this] (const juce::String& manifest) {
        service.reset();
        manifestFile().replaceWithText (manifest);
        service = makeService();
        waitIdle (*service);
    };

    startWith (releaseDocument ("1.2.0", installer));
    ASSERT_TRUE (availableOf (*service).has_value());
    EXPECT_EQ (availableOf (*service)->version, "1.2.0");
    // With no installer in the download folder the start ends at available rather than saved.
    EXPECT_EQ (statusOf (*service), updateStatusTexts::available);

    // The text stays a well-formed document, but the signed payload now says 1.2.1, so the
    // signature no longer fits. The service then behaves as if nothing were cached and reports no
    // error.
    startWith (releaseDocument ("1.2.0", installer).replace ("1.2.0", "1.2.1"));
    EXPECT_FALSE (availableOf (*service).has_value());
    EXPECT_EQ (statusOf (*service), updateStatusTexts::idle);

    startWith (releaseDocument ("1.0.19", installer)); // not newer than what is installed
    EXPECT_FALSE (availableOf (*service).has_value());

    // 0x10000 is 65,536 spaces, so the file is longer than that whatever the document's own
    // length. The signed part is untouched; the size is what rules it out.
    startWith (releaseDocument ("1.2.0", installer) + juce::String::repeatedString (" ", 0x10000));
    EXPECT_FALSE (availableOf (*service).has_value());
    // Four starts with a cached document, and the server was not contacted by one of them: reading
    // the cache needs no network.
    EXPECT_EQ (server.getConnectionCount(), 0);
}

TEST_F (UpdateServiceTest, AnInstallerSavedEarlierIsProvenAgainAtStart)
{
    // Both files must exist before the service is made. The document supplies the digest and size
    // to prove the installer against, and the version in it gives the file name to look for.
    manifestFile().replaceWithText (releaseDocument ("1.2.0", installer));
    const auto saved = downloads().getChildFile ("Orvel-1.2.0" + juce::String (installerNameEnding));
    ASSERT_TRUE (downloads().createDirectory().wasOk());
    ASSERT_TRUE (saved.replaceWithData (installer.getData(), installer.getSize()));

    service = makeService();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::saved);
    EXPECT_EQ (savedOf (*service), saved);

    service.reset();
    auto changed = installer;
    // Flips a single bit and leaves the size as it was, so nothing but the digest can reveal the
    // change.
    changed[1000] = (char) (changed[1000] ^ 1);
    ASSERT_TRUE (saved.replaceWithData (changed.getData(), changed.getSize()));
    service = makeService();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::savedChanged);
    EXPECT_EQ (savedOf (*service), juce::File());

    // A FIFO in its place neither passes nor stalls the thread.
    service.reset();
    ASSERT_TRUE (saved.deleteFile());
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // If the proof did that, waitIdle below would time out.
    ASSERT_EQ (::mkfifo (saved.getFullPathName().toRawUTF8(), 0600), 0);
    service = makeService();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::savedChanged);
}

//==============================================================================
TEST_F (UpdateServiceTest, ACheckFindsAVerifiedUpdateAndKeepsTheDocument)
{
    const auto document = releaseDocument ("1.2.0", installer);
    serve (stableManifestPath, document);
    service = makeService();

    const auto before = juce::Time::currentTimeMillis();
    EXPECT_EQ (checkNow (*service), updateStatusTexts::available);
    ASSERT_TRUE (availableOf (*service).has_value());
    EXPECT_EQ (availableOf (*service)->version, "1.2.0");
    // The document is cached character for character as received. Writing it out anew could change
    // the text under the signature, and the next start would then refuse it.
    EXPECT_EQ (manifestFile().loadFileAsString(), document);

    // The hook was asked for the real public address, exactly once; the head below shows the same
    // path arriving at the server.
    EXPECT_EQ (requestedUrls, juce::StringArray (getManifestUrl ("stable")));
    const auto head = server.getLastRequestHead();
    EXPECT_NE (head.find ("GET " + stableManifestPath + " "), std::string::npos);
    // Asks caches along the way to confirm with the origin, so that a new release is not hidden by
    // a stored answer.
    EXPECT_NE (head.find ("Cache-Control: no-cache"), std::string::npos);
    // Asks for the body uncompressed, so the bytes counted and checked are the bytes that were
    // published.
    EXPECT_NE (head.find ("Accept-Encoding: identity"), std::string::npos);

    // The check's time is persisted for the other processes.
    const auto settings = juce::JSON::parse (settingsFile());
    EXPECT_GE ((juce::int64) settings["lastCheck"], before);

    serve (stableManifestPath, releaseDocument ("1.0.19", installer));
    // The service is ended and its cached document deleted first. Otherwise 1.2.0 would be read
    // back at the start and the answer for 1.0.19 would be measured against that known update.
    service.reset();
    manifestFile().deleteFile();
    service = makeService();
    EXPECT_EQ (checkNow (*service), "You are up to date (1.0.19).");
    EXPECT_FALSE (availableOf (*service).has_value());
}

TEST_F (UpdateServiceTest, EveryBadServerGivesItsTextAndChangesNothing)
{
    // Kept as a std::string so that cases can cut it and insert raw bytes that a juce::String
    // could not hold.
    const auto good = releaseDocument ("1.2.0", installer).toStdString();
    const orvel::testing::TestSigningKey otherKey;
    const auto payload = orvel::testing::toPayloadText (orvel::testing::makeReleaseObject ("1.2.0", "stable", installer));

    const auto reply = [] (std::string body) { HttpReply r; r.body = std::move (body); return r; };
    const auto withLength = [] (HttpReply r, bool announced) { r.announceLength = announced; return r; };

    // The read limit has a default, so most cases give three values and just the slow one names a
    // shorter time.
    struct Case { const char* name; HttpReply reply; juce::String expected; int documentReadMs = 30000; };
    std::vector<Case> cases;
    // The payload is fine and the key id is the expected one, but the signature was made with a
    // different key.
    cases.push_back ({ "other signer", reply (orvel::testing::makeDocument (payload, otherKey.sign (payload)).toStdString()),
                       withSuffix (updateInfoErrors::badSignature) });
    // The signature itself is right here; the unknown key id alone makes the document
    // unrecognised, which is a different text from a bad signature.
    cases.push_back ({ "other key id", reply (orvel::testing::makeDocument (payload, key.sign (payload), "old-key").toStdString()),
                       withSuffix (updateInfoErrors::unrecognised) });
    cases.push_back ({ "tampered payload", reply (juce::String (good).replace ("1.2.0", "1.3.0").toStdString()),
                       withSuffix (updateInfoErrors::badSignature) });
    cases.push_back ({ "not a document", reply ("<html>maintenance</html>"), withSuffix (updateInfoErrors::unrecognised) });
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text. They sit ten bytes into an otherwise
    // good document.
    cases.push_back ({ "invalid UTF-8", reply (good.substr (0, 10) + "\xff\xfe" + good.substr (10)), withSuffix (updateInfoErrors::unrecognised) });
    cases.push_back ({ "announced oversize", reply (std::string (70000, ' ')), withSuffix (updateInfoErrors::tooLarge) });
    // With no length announced, the excess shows up just by counting bytes as they arrive, so the
    // text differs from the case above.
    cases.push_back ({ "oversize without length", withLength (reply (good + std::string (70000, ' ')), false),
                       withSuffix (updateJobErrors::responseOverLimit) });
    {
        // Dropped after part of the body has arrived (sent in pieces, so the
        // stream is open and reading when the connection ends).
        auto truncated = reply (good);
        // Pieces of a quarter with half the body sent: the connection ends after about two pieces,
        // some 150 ms apart.
        truncated.pieceBytes = good.size() / 4;
        truncated.pieceDelayMs = 150;
        truncated.sendBodyBytes = good.size() / 2;
        cases.push_back ({ "truncated body", truncated, withSuffix (updateJobErrors::interrupted) });
    }
    {
        auto redirect = reply ("");
        redirect.status = 302;
        // The target serves a good document, as set up below, so following the redirect would find
        // an update and fail the case.
        redirect.headers = { "Location: /elsewhere.json" };
        cases.push_back ({ "redirect", redirect, withSuffix (updateJobErrors::unreachable) });
    }
    {
        auto missing = reply ("not here");
        missing.status = 404;
        cases.push_back ({ "not found", missing, withSuffix (updateJobErrors::unreachable) });
    }
    {
        auto dropped = reply (good);
        dropped.dropAtOnce = true;
        cases.push_back ({ "dropped connection", dropped, withSuffix (updateJobErrors::unreachable) });
    }
    {
        auto silent = reply (good);
        // The connection is accepted but not answered, so this case lasts until the two second
        // timeout of fastLimits.
        silent.silent = true;
        cases.push_back ({ "no answer", silent, withSuffix (updateJobErrors::unreachable) });
    }
    {
        // The body takes over a second against a 100 ms limit: a client held up
        // under load between the headers and its first read must still find
        // most of the body yet to come.
        auto slow = reply (good);
        // At 20 bytes every 40 ms, 500 bytes take 25 pieces and about a second. Each piece arrives
        // well within the connection timeout, so just a limit on the whole read can end it.
        slow.pieceBytes = 20;
        slow.pieceDelayMs = 40;
        cases.push_back ({ "slow body", slow, withSuffix (updateJobErrors::responseOverLimit), 100 });
    }

    serve ("/elsewhere.json", juce::String (good));

    for (const auto& c : cases)
    {
        server.setReply (stableManifestPath, c.reply);
        auto limits = fastLimits();
        limits.documentReadMs = c.documentReadMs;
        // A new service for each case keeps a status or known update from one case out of the
        // next.
        service = makeService ("stable", limits);

        EXPECT_EQ (checkNow (*service), c.expected) << c.name;
        EXPECT_FALSE (availableOf (*service).has_value()) << c.name;
        // A refused document is not cached. This is also why the loop needs no clean-up between
        // cases.
        EXPECT_FALSE (manifestFile().exists()) << c.name;
        service.reset();
    }

    for (const auto& path : server.getRequestedPaths())
        EXPECT_EQ (path, stableManifestPath); // the redirect was not followed
}

TEST_F (UpdateServiceTest, AnOlderDocumentDoesNotReplaceANewerKnownUpdate)
{
    serve (stableManifestPath, releaseDocument ("1.3.0", installer));
    service = makeService();
    ASSERT_EQ (checkNow (*service), updateStatusTexts::available);
    const auto cached = manifestFile().loadFileAsString();

    // This document is properly signed and newer than the installed 1.0.19, but older than the
    // 1.3.0 already known. Accepting it would take the user's offer back a step.
    serve (stableManifestPath, releaseDocument ("1.2.0", installer));
    EXPECT_EQ (checkNow (*service), updateStatusTexts::newerAlreadyAvailable);
    EXPECT_EQ (availableOf (*service)->version, "1.3.0");
    // The cached file must stay as well, or the next start would fall back to 1.2.0.
    EXPECT_EQ (manifestFile().loadFileAsString(), cached);
}

//==============================================================================
TEST_F (UpdateServiceTest, AutomaticChecksRunOncePerProcessAndFollowTheSetting)
{
    serve (stableManifestPath, releaseDocument ("1.2.0", installer));
    // Returns the total of requests the server has seen so far, so the expected numbers below add
    // up. An unchanged number means that the request was dropped.
    const auto checksAfter = [this] (UpdateService& s, bool manual, bool startup) {
        s.requestCheck (manual, startup);
        waitIdle (s);
        return (int) server.getRequestedPaths().size();
    };

    service = makeService();
    EXPECT_EQ (checksAfter (*service, false, true), 1);   // the first editor of the process
    EXPECT_EQ (checksAfter (*service, false, true), 1);   // a second editor: once per process
    // The check just made has set lastCheck, so a plain automatic request is too early.
    EXPECT_EQ (checksAfter (*service, false, false), 1);  // spaced 24 hours
    EXPECT_EQ (checksAfter (*service, true, false), 2);   // "Check now" always

    // Another process (its own service) checks at its start despite the spacing.
    auto otherProcess = makeService();
    // It shares the folder and thus the recent lastCheck, but has not yet used its own check at
    // startup.
    EXPECT_EQ (checksAfter (*otherProcess, false, true), 3);
    otherProcess.reset();

    // A "lastCheck" in the future reads as 0: the next automatic request checks.
    service->changeSettings ([] (UpdateService& s) { s.lastCheck = 0; });
    // Setting lastCheck to 0 first gives the file a known text to search for; the time of the last
    // check is not known to the test. The future time then goes straight to disk, past the
    // service.
    settingsFile().replaceWithText (settingsFile().loadFileAsString()
                                        .replace ("\"lastCheck\": 0", "\"lastCheck\": " + juce::String (juce::Time::currentTimeMillis() + day)));
    EXPECT_EQ (checksAfter (*service, false, false), 4);

    // Automatic checks off: nothing automatic, "Check now" still works.
    service->changeSettings ([] (UpdateService& s) { s.automaticChecks = false; });
    // The old service has used its startup check and would drop the request for that reason alone.
    // A new one has it still to use, so a dropped request must come from the setting.
    service.reset();
    service = makeService();
    EXPECT_EQ (checksAfter (*service, false, true), 4);
    EXPECT_EQ (checksAfter (*service, true, false), 5);
}

TEST_F (UpdateServiceTest, ACheckOnlyTriesTheUpdateLock)
{
    serve (stableManifestPath, releaseDocument ("1.2.0", installer));
    service = makeService();

    // Another holder, as another process would be (a second lock object of
    // the same name excludes this one even inside one process).
    orvel::platform::NamedLock other (makeUpdateLockName (folder));
    ASSERT_TRUE (other.enter (0));

    service->requestCheck (false, true);
    // Neither request waits for the lock: each tries it on the calling thread and returns, so the
    // service is idle at once.
    EXPECT_FALSE (isBusy (*service));
    EXPECT_EQ (statusOf (*service), updateStatusTexts::idle); // automatic: dropped silently

    service->requestCheck (true, false);
    EXPECT_FALSE (isBusy (*service));
    // A manual check must tell the user why nothing happens, unlike the automatic one above.
    EXPECT_EQ (statusOf (*service), updateStatusTexts::anotherInstance);
    EXPECT_EQ (server.getConnectionCount(), 0);

    other.exit();
    // The same service works as soon as the lock is free, so the earlier refusals left nothing
    // behind.
    EXPECT_EQ (checkNow (*service), updateStatusTexts::available);
}

TEST_F (UpdateServiceTest, ACheckDuringTheStartupProofRunsRightAfterIt)
{
    manifestFile().replaceWithText (releaseDocument ("1.2.0", installer));
    ASSERT_TRUE (downloads().createDirectory().wasOk());
    ASSERT_TRUE (downloads().getChildFile ("Orvel-1.2.0" + juce::String (installerNameEnding)).replaceWithData (installer.getData(), installer.getSize()));
    serve (stableManifestPath, releaseDocument ("1.2.0", installer));

    // The proof cannot finish while jobLock is held, so a check requested
    // then is deferred. (Should the proof win the race to the lock, try again.)
    bool deferred = false;
    for (int attempt = 0; attempt < 50 && ! deferred; ++attempt)
    {
        // On a repeat the new service is built before the assignment destroys the previous one.
        // The lock below belongs to the loop body, so it has been released by then.
        service = makeService();
        const juce::ScopedLock scope (service->jobLock);
        if (! service->verifyingSavedInstaller)
            continue;
        // Called while this thread holds jobLock, which works because a juce::CriticalSection can
        // be entered again by its owner.
        service->requestCheck (true, false);
        EXPECT_FALSE (service->checking);
        deferred = true;
    }
    ASSERT_TRUE (deferred);

    // Waits for the request itself, since an idle service would not show that the deferred check
    // was ever made.
    ASSERT_TRUE (waitUntil ([this] { return server.getRequestedPaths().size() == 1; }));
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::saved); // same release: the proven installer stays
}

//==============================================================================
TEST_F (UpdateServiceTest, ADownloadSavesOnlyAProvenInstaller)
{
    // Runs once with an announced length and once without, as the installer has to be proven in
    // both cases.
    for (const bool announced : { true, false })
    {
        SCOPED_TRACE (announced ? "with length" : "without length");
        HttpReply installerReply;
        installerReply.announceLength = announced;
        serveRelease ("1.2.0", installer, installerReply);

        // A stale partial file of an ended run goes; a live one of another process stays untouched.
        ASSERT_TRUE (downloads().createDirectory().wasOk());
        const auto stale = downloads().getChildFile ("download.partial");
        stale.replaceWithText ("stale");
        // Both partial files are made an hour old, so age cannot tell them apart. What keeps the
        // second one is the lock held on it.
        stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        const auto live = downloads().getChildFile ("download(2).partial");
        live.replaceWithText ("live");
        live.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        // flock belongs to the open file, not to the process. This separate descriptor therefore
        // conflicts with one opened by the service, just as another process's would.
        const int liveHolder = ::open (live.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ (::flock (liveHolder, LOCK_EX | LOCK_NB), 0);

        service = makeService();
        ASSERT_EQ (checkNow (*service), updateStatusTexts::available);
        EXPECT_EQ (download (*service), updateStatusTexts::saved);

        const auto saved = downloads().getChildFile ("Orvel-1.2.0" + juce::String (installerNameEnding));
        EXPECT_EQ (savedOf (*service), saved);
        juce::MemoryBlock content;
        ASSERT_TRUE (saved.loadFileAsData (content));
        // The saved bytes are compared in full, so the test does not rest on the service's own
        // digest check.
        EXPECT_TRUE (content == installer);
        EXPECT_EQ (live.loadFileAsString(), "live");
        // The stale file is gone and the run's own partial file no longer appears under its
        // temporary name.
        EXPECT_EQ (downloadFolderNames(), juce::StringArray ("Orvel-1.2.0" + juce::String (installerNameEnding), "download(2).partial"));
        {
            const juce::ScopedLock scope (service->jobLock);
            // Progress ends at exactly 1 in both passes, even when the server announced no length.
            EXPECT_EQ (service->downloadProgress, 1.0f);
        }

        ::close (liveHolder);
        // The service ends before its files are deleted. Leaving the document and installer in
        // place would let the second pass begin with a saved installer instead of a download.
        service.reset();
        downloads().deleteRecursively();
        manifestFile().deleteFile();
    }
}

TEST_F (UpdateServiceTest, EveryBadDownloadGivesItsTextAndLeavesNothing)
{
    const auto size = installer.getSize();
    const auto body = [this] (HttpReply r) { r.body = toStd (installer); return r; };

    // The default is 30 minutes in milliseconds; just the last case shortens it.
    struct Case { const char* name; HttpReply reply; juce::String expected; int installerReadMs = 1800000; };
    std::vector<Case> cases;
    {
        HttpReply r;
        // One byte over the 300,000 in the document. An announced length of 300,001 can be turned
        // down as a mismatch, whereas without it the extra byte is noticed when the count passes
        // the expected size.
        r.body = toStd (installer) + "x";
        cases.push_back ({ "announced size differs", r, withSuffix (updateJobErrors::sizeMismatch) });
        // push_back has stored a copy, so r can be altered for the next case without changing the
        // one before.
        r.announceLength = false;
        cases.push_back ({ "one byte more", r, withSuffix (updateJobErrors::downloadOverLimit) });
    }
    {
        HttpReply r = body ({});
        r.pieceBytes = 50000;
        r.pieceDelayMs = 100;
        // Half of 300,000 bytes at 50,000 a piece makes three pieces, so the connection ends while
        // the download is well under way.
        r.sendBodyBytes = size / 2;
        cases.push_back ({ "connection dropped midway", r, withSuffix (updateJobErrors::incomplete) });
        // Without a length, a dropped connection looks like the normal end of the body. Just the
        // size in the signed document shows that half is missing.
        r.announceLength = false;
        cases.push_back ({ "short without length", r, withSuffix (updateJobErrors::incomplete) });
    }
    {
        HttpReply r;
        // As many bytes as expected but different ones, so the size check passes and the digest
        // has to catch it.
        r.body = toStd (orvel::testing::makeInstallerBytes (size, 99));
        cases.push_back ({ "other content", r, withSuffix (updateJobErrors::digestMismatch) });
    }
    {
        HttpReply r;
        r.status = 404;
        cases.push_back ({ "not found", r, withSuffix (updateJobErrors::downloadUnreachable) });
        r.status = 301;
        r.headers = { "Location: /mirror/Orvel.exe" };
        cases.push_back ({ "redirect", r, withSuffix (updateJobErrors::downloadUnreachable) });
    }
    {
        HttpReply r = body ({});
        r.dropAtOnce = true;
        cases.push_back ({ "dropped at once", r, withSuffix (updateJobErrors::downloadUnreachable) });
    }
    {
        HttpReply r = body ({});
        // 300,000 bytes in pieces of 20,000 are 15 pieces, at 40 ms each about 600 ms against the
        // limit of 200.
        r.pieceBytes = 20000;
        r.pieceDelayMs = 40;
        cases.push_back ({ "too slow", r, withSuffix (updateJobErrors::downloadOverLimit), 200 });
    }

    serve (stableManifestPath, releaseDocument ("1.2.0", installer));
    for (const auto& c : cases)
    {
        server.setReply (installerPath ("1.2.0"), c.reply);
        auto limits = fastLimits();
        limits.installerReadMs = c.installerReadMs;
        service = makeService ("stable", limits);
        ASSERT_EQ (checkNow (*service), updateStatusTexts::available) << c.name;

        EXPECT_EQ (download (*service), c.expected) << c.name;
        // The partial file is removed whatever the reason for the failure.
        EXPECT_EQ (downloadFolderNames(), juce::StringArray()) << c.name;
        EXPECT_EQ (savedOf (*service), juce::File()) << c.name;
        EXPECT_TRUE (availableOf (*service).has_value()) << c.name; // the user can try again
        service.reset();
        // The check caches its document even when the download fails, so it is removed to let the
        // next case start with no known update.
        manifestFile().deleteFile();
    }
}

TEST_F (UpdateServiceTest, CancelEndsADownloadAndRemovesThePartialFile)
{
    HttpReply slow;
    // 300,000 bytes in pieces of 4096 are 74 pieces, at 20 ms each about 1.5 seconds, which leaves
    // time to cancel midway.
    slow.pieceBytes = 4096;
    slow.pieceDelayMs = 20;
    serveRelease ("1.2.0", installer, slow);
    service = makeService();
    ASSERT_EQ (checkNow (*service), updateStatusTexts::available);

    // The download helper is not used here because it waits for the end, and the cancel has to
    // arrive before that.
    service->requestDownload();
    ASSERT_TRUE (waitUntil ([this] {
        const juce::ScopedLock scope (service->jobLock);
        // Progress above 0 means that data has arrived, so the partial file exists by the time the
        // folder is looked at.
        return service->downloadProgress > 0.0f;
    }));
    EXPECT_EQ (downloadFolderNames(), juce::StringArray ("download.partial"));

    // This just asks for the stop. The update thread removes the file and sets the text, so the
    // test must wait before checking either.
    service->cancel();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::cancelled);
    EXPECT_EQ (downloadFolderNames(), juce::StringArray());
    EXPECT_EQ (savedOf (*service), juce::File());

    // The next download starts afresh and succeeds.
    HttpReply whole;
    whole.body = toStd (installer);
    server.setReply (installerPath ("1.2.0"), whole);
    EXPECT_EQ (download (*service), updateStatusTexts::saved);
}

TEST_F (UpdateServiceTest, DestroyingTheServiceEndsARequestThatGetsNoAnswer)
{
    HttpReply silent;
    silent.silent = true;
    server.setReply (stableManifestPath, silent);

    UpdateLimits patient;
    // A minute without an answer would be allowed, so a prompt end must come from the stop and not
    // from the connection timeout.
    patient.connectionTimeoutMs = 60000;
    service = makeService ("stable", patient);
    service->requestCheck (true, false);
    // Makes sure the server has the request, so the service is waiting for an answer when it is
    // destroyed.
    ASSERT_TRUE (waitUntil ([this] { return server.getRequestedPaths().size() == 1; }));

    service.reset(); // returns once the thread has seen the stop and ended: the test would hang otherwise
    SUCCEED();
}

//==============================================================================
TEST_F (UpdateServiceTest, OnlyAProvenInstallerIsEverShown)
{
    serveRelease ("1.2.0", installer);
    service = makeService();
    ASSERT_EQ (checkNow (*service), updateStatusTexts::available);
    ASSERT_EQ (download (*service), updateStatusTexts::saved);
    // Kept in a local because the service forgets the path further down, when the test still needs
    // it.
    const auto saved = savedOf (*service);

    service->requestOpenInstaller();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::opened);
    EXPECT_EQ (launched, juce::Array<juce::File> (saved));

    launchSucceeds = false;
    // A failed launch does not cost the user the installer: the file is still saved and the
    // request can be repeated.
    service->requestOpenInstaller();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), withSuffix (updateJobErrors::cannotOpen));

    // Changed on disk after its proof: not shown, and forgotten.
    launchSucceeds = true;
    auto changed = installer;
    // One bit changes and the size stays, so the file must be read and digested again at the time
    // of opening, not just when it was saved.
    changed[5] = (char) (changed[5] ^ 0x40);
    ASSERT_TRUE (saved.replaceWithData (changed.getData(), changed.getSize()));
    service->requestOpenInstaller();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), withSuffix (updateJobErrors::savedUnproven));
    EXPECT_EQ (savedOf (*service), juce::File());
    // The two entries are the successful launch and the refused one. The changed file did not
    // reach the launcher.
    EXPECT_EQ (launched.size(), 2);

    // Nothing saved: the request is refused.
    service->requestOpenInstaller();
    EXPECT_FALSE (isBusy (*service));
}

TEST_F (UpdateServiceTest, WithoutALauncherTheInstallerIsRevealedNotRun)
{
    // The hook refers to this local list, so TearDown removes the hook after the test.
    juce::Array<juce::File> revealed;
    orvel::platform::setFileRevealHook ([&revealed] (const juce::File& f) {
        revealed.add (f);
        return true;
    });

    serveRelease ("1.2.0", installer);
    // The launcher and the limits are left out on purpose. Without a launcher, the service turns
    // to the platform's file reveal, which the hook above catches.
    service = std::make_unique<UpdateService> (
        makeConfiguration(),
        [this] (const juce::String& url) {
            const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
            return std::make_shared<juce::WebInputStream> (juce::URL (server.urlFor (afterScheme.substring (afterScheme.indexOfChar ('/')))), false);
        });
    ASSERT_EQ (checkNow (*service), updateStatusTexts::available);
    ASSERT_EQ (download (*service), updateStatusTexts::saved);

    service->requestOpenInstaller();
    waitIdle (*service);
    EXPECT_EQ (statusOf (*service), updateStatusTexts::opened);
    EXPECT_EQ (revealed, juce::Array<juce::File> (downloads().getChildFile ("Orvel-1.2.0" + juce::String (installerNameEnding))));
}

TEST_F (UpdateServiceTest, ANewDocumentKeepsTheSavedInstallerOnlyForTheSameRelease)
{
    const auto betaManifest = std::string ("/orvel/updates/beta/") + updatePlatformName + ".json";
    serve (betaManifest, releaseDocument ("1.2.0", installer, "beta"));
    HttpReply installerReply;
    installerReply.body = toStd (installer);
    server.setReply (installerPath ("1.2.0", "beta"), installerReply);

    service = makeService ("beta");
    ASSERT_EQ (checkNow (*service), updateStatusTexts::available);
    ASSERT_EQ (download (*service), updateStatusTexts::saved);

    // Same version, digest, size and address (other notes): the proven file stays.
    serve (betaManifest, releaseDocument ("1.2.0", installer, "beta", false, "Now with notes."));
    // The status is saved at once, without another download.
    EXPECT_EQ (checkNow (*service), updateStatusTexts::saved);
    EXPECT_NE (savedOf (*service), juce::File());
    // The details are still taken from the new document; just the file on disk is carried over.
    EXPECT_EQ (availableOf (*service)->notes, "Now with notes.");

    // The same release from the gateway: it has to be fetched and proven again.
    serve (betaManifest, releaseDocument ("1.2.0", installer, "beta", true));
    EXPECT_EQ (checkNow (*service), updateStatusTexts::available);
    EXPECT_EQ (savedOf (*service), juce::File());
    // The bytes and digest are unchanged, so the different address alone made the service drop the
    // saved installer.
    EXPECT_EQ (availableOf (*service)->installerUrl, makeInstallerUrl ("1.2.0", "beta", true));
}

TEST_F (UpdateServiceTest, RefusedAddressesAreNeverContacted)
{
    service = makeService();

    // The loopback address itself is not on the list: only the stream hook reaches it.
    EXPECT_EQ (service->httpGet (server.urlFor (stableManifestPath)), nullptr);
    // The right path on a foreign host is not enough, and on the next line neither is the right
    // address with a query behind it.
    EXPECT_EQ (service->httpGet ("https://example.org" + juce::String (stableManifestPath)), nullptr);
    EXPECT_EQ (service->httpGet (makeInstallerUrl ("1.2.0", "stable", false) + "?x"), nullptr);
    // The hook was not asked at all, so the refusal comes before a stream is requested.
    EXPECT_EQ (requestCount(), 0);
    EXPECT_EQ (server.getConnectionCount(), 0);

    // A signed document naming a foreign installer address is refused whole.
    auto release = orvel::testing::makeReleaseObject ("1.2.0", "stable", installer);
    // Signed with the accepted key, so the signature holds and the refusal rests on the address in
    // the payload.
    release->setProperty ("installerUrl", server.urlFor (installerPath ("1.2.0")));
    serve (stableManifestPath, orvel::testing::signedDocument (key, orvel::testing::toPayloadText (release)));
    EXPECT_EQ (checkNow (*service), withSuffix (updateInfoErrors::invalidDetails));
    service->requestDownload(); // no update known: nothing to fetch
    EXPECT_FALSE (isBusy (*service));
    EXPECT_EQ (server.getRequestedPaths(), std::vector<std::string> { stableManifestPath });
}

//==============================================================================
TEST (UpdateServiceShared, OneServiceLivesWhileHeldAndRunsItsOwnThread)
{
    // Watches the service without keeping it alive.
    std::weak_ptr<UpdateService> watched;
    {
        const auto first = getSharedUpdateService();
        const auto second = getSharedUpdateService();
        EXPECT_EQ (first, second);
        watched = first;

        const auto& configuration = first->configuration;
        EXPECT_EQ (configuration.currentVersion, "1.0.19");
        EXPECT_EQ (configuration.channel, getUpdateBuildConfiguration().channel);
        EXPECT_EQ (configuration.folder, orvel::platform::getUserDataRoot().getChildFile ("Updates"));
        EXPECT_EQ (first->updateLock.getName(), makeUpdateLockName (configuration.folder));

        // Linux lists each thread of the process under this folder, with its name in "comm"
        // followed by a line end, hence the trim. The kernel keeps at most 15 characters and this
        // name has 13. Polling allows for the thread setting its name a moment after the start.
        EXPECT_TRUE (waitUntil ([] {
            for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false, "*"))
                if (task.getChildFile ("comm").loadFileAsString().trim() == "Orvel updates")
                    return true;
            return false;
        }));
    }
    // Both holders are gone at the end of the block, so getSharedUpdateService itself must not own
    // the service.
    EXPECT_TRUE (watched.expired());
}

TEST (UpdateServiceShared, TheBuildSuppliesKeyChannelAndOrigins)
{
    const auto& build = getUpdateBuildConfiguration();
    for (const auto& origin : { build.releaseHost, build.gatewayHost })
    {
        EXPECT_TRUE (origin.startsWith ("https://")) << origin;
        EXPECT_FALSE (origin.substring (8).containsChar ('/')) << origin;
    }
    EXPECT_TRUE (build.channel == "stable" || build.channel == "beta");
    // An empty key is allowed and stands for a build without updates. Otherwise 128 hex digits
    // spell 64 bytes.
    EXPECT_TRUE (build.publicKey.isEmpty() || (build.publicKey.length() == 128 && build.publicKey.containsOnly ("0123456789abcdefABCDEF")));

    const auto configuration = makeDefaultUpdateConfiguration();
    EXPECT_EQ (configuration.keyId, build.keyId);
    EXPECT_EQ (configuration.publicKey, build.publicKey);
    EXPECT_EQ (configuration.channel, build.channel);
    // The version compared with releases is the one the plugin is built with, so it needs no
    // separate entry in the build settings.
    EXPECT_EQ (configuration.currentVersion, JucePlugin_VersionString);
}

TEST (UpdateServiceShared, LockNameHashesTheFolderPath)
{
    // "/" is 47 and "a" is 97, which gives 4844, or 12ec in hexadecimal.
    EXPECT_EQ (makeUpdateLockName (juce::File ("/a")), "OrvelUpdates-12ec"); // 47 * 101 + 97
    EXPECT_NE (makeUpdateLockName (juce::File ("/tmp/one")), makeUpdateLockName (juce::File ("/tmp/two")));
    const auto longName = makeUpdateLockName (juce::File ("/" + juce::String::repeatedString ("x", 200)));
    // The fixed prefix has 13 characters and a 64-bit value needs at most 16 hex digits, however
    // long the path is.
    EXPECT_LE (longName.length(), 13 + 16);                                   // wraps at 64 bits
    // No minus sign may appear, so a hash with its top bit set has to be printed as unsigned.
    EXPECT_TRUE (longName.substring (13).containsOnly ("0123456789abcdef"));
}
} // namespace

// Another process holding the settings lock for good must not keep the service
// (and with it the editor or the program's window) from being made.
TEST_F (UpdateServiceTest, ALockHeldElsewhereDelaysConstructionOnlyBriefly)
{
    orvel::platform::NamedLock other (makeUpdateLockName (folder));
    // Taken before the service is made, so its constructor meets a lock that will not come free by
    // itself.
    ASSERT_TRUE (other.enter (0));

    std::atomic<bool> constructed { false };
    // Construction runs on a second thread so that the test can notice if it never returns. The
    // test thread touches service again just after the join.
    std::thread maker ([&] {
        service = makeService();
        constructed = true;
    });
    // Generous: the service gives up on the lock after a quarter of a second.
    for (int i = 0; i < 1000 && ! constructed.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // Read once before the lock is released, because releasing it could let a stuck constructor
    // finish and hide the failure.
    const bool madeInTime = constructed.load();
    if (! madeInTime)
        other.exit(); // lets the thread end so the failure is reported, not hung
    // Must come before the assertion: that returns from the test on failure, and destroying a
    // thread that has not been joined ends the whole program.
    maker.join();
    ASSERT_TRUE (madeInTime);

    {
        const juce::ScopedLock scope (service->jobLock);
        // The service exists but notes that it could not read its settings, and its status says
        // why.
        EXPECT_TRUE (service->settingsBusy);
        EXPECT_EQ (service->statusText, updateStatusTexts::anotherInstance);
    }
    other.exit();

    // Once the lock is free again, a settings change goes through.
    EXPECT_TRUE (service->changeSettings ([] (UpdateService& s) { s.skippedVersion = "1.3.0"; }));
    // A new service has to find the version on disk, which shows that the change was written and
    // not just kept in memory.
    service.reset();
    service = makeService();
    const juce::ScopedLock scope (service->jobLock);
    EXPECT_FALSE (service->settingsBusy);
    EXPECT_EQ (service->skippedVersion, "1.3.0");
    EXPECT_EQ (service->statusText, updateStatusTexts::idle);
}
