#include "PresetTestSupport.h"

#include "content/PresetIds.h"
#include "content/StarterContent.h"
#include "platform/DataRoot.h"
#include "tests/support/MessagePump.h"

using namespace orvel::test;

namespace
{
using PresetLibrary = PresetFolderTest;

std::string withId (const std::string& id, const std::string& name)
{
    return presetDocument ("formatVersion=\"2\" presetId=\"" + id + "\" name=\"" + name + "\"", "<Parameters/>");
}

juce::String copyOf (const juce::String& id, const juce::File& file)
{
    return id + ":copy:" + legacyUserPresetIdForFile (file.getFullPathName()).fromFirstOccurrenceOf ("user:legacy:", false, false);
}

std::vector<juce::String> idsOf (const OrvelPresetManager& manager, OrvelPresetManager::SourceKind source)
{
    std::vector<juce::String> ids;
    for (const auto& entry : manager.presets)
        if (entry.source == source)
            ids.push_back (entry.id);
    return ids;
}
} // namespace

TEST_F (PresetLibrary, ListsFactoryStarterThenUserFilesByPathWithUniqueIds)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto root = OrvelPresetManager::getPresetRootFolder();

    // Root files interleave with the User folder by path: "A" < "User/..." < "Z".
    const auto rootA = writeBytes (root.getChildFile ("A.orvelpreset"), withId ("user:dup", "Root A"));
    const auto userB = writeBytes (userPresetFile ("B.orvelpreset"), withId ("user:dup", "User B"));
    const auto userC = writeBytes (userPresetFile ("Deep/er/C.orvelpreset"), withId ("user:dup", "User C"));
    const auto rootZ = writeBytes (root.getChildFile ("Z.orvelpreset"), withId ("user:z", "Root Z"));
    // Not listed: another sub-folder of the root, another extension, the extension in
    // capitals (file names are case-sensitive here), and an unreadable file.
    writeBytes (root.getChildFile ("Other/D.orvelpreset"), withId ("user:other", "Other D"));
    writeBytes (userPresetFile ("E.ORVELPRESET"), withId ("user:caps", "Caps"));
    writeBytes (userPresetFile ("notes.orvelpreset.txt"), withId ("user:txt", "Text"));
    writeBytes (userPresetFile ("Broken.orvelpreset"), "<OrvelPreset");
    manager.status = "kept";
    manager.refresh();
    EXPECT_EQ (manager.status, "kept");

    // Built-in presets first, in factory order, with their fixed fields.
    ASSERT_GE (manager.presets.size(), manager.factoryPresets.size());
    for (size_t i = 0; i < manager.factoryPresets.size(); ++i)
    {
        const auto& entry = manager.presets[i];
        EXPECT_EQ (entry.factoryIndex, (int) i);
        EXPECT_EQ (entry.id, factoryPresetIdForName (manager.factoryPresets[i].name));
        EXPECT_EQ (entry.source, OrvelPresetManager::SourceKind::factory);
        EXPECT_EQ (entry.author, "Fenmarrow");
        EXPECT_EQ (entry.bank, "Factory");
        EXPECT_EQ (entry.file, juce::File());
    }
    EXPECT_EQ (manager.presets[0].id, "factory:init");

    // Then the installed starter presets, in path order.
    std::vector<juce::File> starterFiles;
    size_t next = manager.factoryPresets.size();
    for (; next < manager.presets.size() && manager.presets[next].source == OrvelPresetManager::SourceKind::factory; ++next)
    {
        const auto& entry = manager.presets[next];
        EXPECT_EQ (entry.factoryIndex, -1);
        EXPECT_TRUE (entry.id.startsWith ("factory:starter:v1:")) << entry.id;
        EXPECT_TRUE (entry.file.existsAsFile());
        starterFiles.push_back (entry.file);
    }
    EXPECT_FALSE (starterFiles.empty());
    EXPECT_TRUE (std::is_sorted (starterFiles.begin(), starterFiles.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName() < b.getFullPathName();
    }));

    // Then user and legacy files by path; a repeated id gets the hash of its own path.
    const std::vector<juce::String> expected { "user:dup", copyOf ("user:dup", userB), copyOf ("user:dup", userC), "user:z" };
    EXPECT_EQ (idsOf (manager, OrvelPresetManager::SourceKind::user), expected);
    EXPECT_EQ (manager.presets.size(), next + expected.size());
    EXPECT_EQ (manager.findPreset (copyOf ("user:dup", userB))->file, userB);

    // The suffixes are the same on every rescan while the paths stay.
    manager.refresh();
    EXPECT_EQ (idsOf (manager, OrvelPresetManager::SourceKind::user), expected);

    // With the user files gone, exactly the factory and starter entries remain.
    for (const auto& file : { rootA, userB, userC, rootZ })
        file.deleteFile();
    manager.refresh();
    EXPECT_EQ (manager.presets.size(), next);
    EXPECT_TRUE (idsOf (manager, OrvelPresetManager::SourceKind::user).empty());
}

TEST_F (PresetLibrary, StarterFolderListsOnlyStarterIds)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto installed = installStarterContent (orvel::platform::getUserDataRoot());
    ASSERT_TRUE (installed.isDirectory());

    const auto before = manager.presets.size();
    const auto planted = writeBytes (installed.getChildFile ("Presets/Planted/User Id.orvelpreset"), withId ("user:planted", "Planted"));
    const auto starter = writeBytes (installed.getChildFile ("Presets/Planted/Starter.orvelpreset"),
                                     withId ("factory:starter:v1:Planted", "Planted Starter"));
    manager.refresh();
    EXPECT_EQ (manager.findPreset ("user:planted"), nullptr);
    const auto* listed = manager.findPreset ("factory:starter:v1:Planted");
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->source, OrvelPresetManager::SourceKind::factory);
    EXPECT_EQ (manager.presets.size(), before + 1);

    // The same starter id in the User folder is untrusted there and becomes its path's legacy id.
    const auto copy = writeBytes (userPresetFile ("Starter Copy.orvelpreset"), withId ("factory:starter:v1:Planted", "Copy"));
    manager.refresh();
    ASSERT_NE (manager.findPreset (legacyUserPresetIdForFile (copy.getFullPathName())), nullptr);

    planted.getParentDirectory().deleteRecursively();
    ASSERT_FALSE (starter.exists());
}

namespace
{
// A full document as the program saves it (every parameter: far larger than
// the part a header needs), with its own id, name and metadata.
std::string savedPresetText (OrvelPresetManager& manager, const juce::String& id, const juce::String& name)
{
    OrvelPresetManager::PresetInfo metadata;
    metadata.bank = "Bank";
    metadata.tags = "warm wide";
    metadata.brightness = 70;
    metadata.mpe = true;
    const auto document = manager.createPresetXml (id, "2024-01-01T00:00:00.000Z", name, "Pad", "Author", "Text", &metadata);
    document->setAttribute ("oscBWavetableId", "user:b.wav");
    return document->toString().toStdString();
}

std::vector<juce::String> namesOf (const OrvelPresetManager& manager)
{
    std::vector<juce::String> names;
    for (const auto& entry : manager.presets)
        if (entry.source == OrvelPresetManager::SourceKind::user)
            names.push_back (entry.name);
    return names;
}
} // namespace

// A saved preset's header is read from the part before its parameters; what
// that part cannot settle is read from the whole file, as before.
TEST_F (PresetLibrary, HeadersOfLargeFilesMatchTheWholeDocument)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto text = savedPresetText (manager, "user:big", "Big");
    ASSERT_GT (text.size(), 100000u);

    const auto metadataAt = text.find ("<Metadata");
    const auto metadataEnd = text.find ("/>", metadataAt) + 2;
    const auto metadata = text.substr (metadataAt, metadataEnd - metadataAt);
    auto metadataLast = text;
    metadataLast.erase (metadataAt, metadataEnd - metadataAt);
    metadataLast.insert (metadataLast.rfind ("</OrvelPreset>"), metadata);
    auto commented = text;
    commented.insert (metadataAt, "<!-- <Parameters> -->");

    struct Case
    {
        const char* what;
        std::string text;
        bool readable;
    };
    const std::vector<Case> cases {
        { "as saved", text, true },
        { "metadata after the parameters", metadataLast, true },
        { "a comment naming the parameters first", commented, true },
        { "cut off in its parameters", text.substr (0, text.size() * 2 / 3), false },
        { "cut off in its last line", text.substr (0, text.rfind ("</OrvelPreset>") + 5), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        orvel::presets::clearHeaderCache();
        const auto file = writeBytes (userPresetFile ("Big.orvelpreset"), c.text);
        OrvelPresetManager::PresetInfo info;
        ASSERT_EQ (OrvelPresetManager::readPresetHeader (file, info), c.readable);
        if (! c.readable)
            continue;
        EXPECT_EQ (info.id, "user:big");
        EXPECT_EQ (info.name, "Big");
        EXPECT_EQ (info.category, "Pad");
        EXPECT_EQ (info.bank, "Bank");
        EXPECT_EQ (info.tags, "warm wide");
        EXPECT_EQ (info.brightness, 70);
        EXPECT_TRUE (info.mpe);
        // Dependencies win over the root attribute changed after writing.
        EXPECT_EQ (info.wavetableIds[1], "factory:core");
    }
}

// A new process answers unchanged files from the cache on disk without
// parsing them; a changed or new file is parsed, a deleted one leaves it.
TEST_F (PresetLibrary, HeaderCacheOnDiskAnswersTheNextStart)
{
    const auto cacheFile = orvel::presets::headerCacheFile();
    {
        OrvelAudioProcessor processor;
        for (const auto* name : { "A", "B", "C" })
            writeBytes (userPresetFile (juce::String (name) + ".orvelpreset"), withId ("user:" + std::string (name), name));
        processor.presetManager->refresh();
        EXPECT_EQ (namesOf (*processor.presetManager), (std::vector<juce::String> { "A", "B", "C" }));
    }
    ASSERT_TRUE (cacheFile.existsAsFile());

    const auto nextStart = [] (std::vector<juce::String> expected, uint64_t expectedParses)
    {
        orvel::presets::clearHeaderCache(); // what a new process starts with
        OrvelAudioProcessor processor;
        const auto parsesBefore = orvel::presets::headerParseCount();
        processor.presetManager->refresh();
        EXPECT_EQ (namesOf (*processor.presetManager), expected);
        EXPECT_EQ (orvel::presets::headerParseCount() - parsesBefore, expectedParses);
    };
    nextStart ({ "A", "B", "C" }, 0);

    writeBytes (userPresetFile ("B.orvelpreset"), withId ("user:B", "B2"));
    writeBytes (userPresetFile ("D.orvelpreset"), withId ("user:D", "D"));
    nextStart ({ "A", "B2", "C", "D" }, 2);
    nextStart ({ "A", "B2", "C", "D" }, 0);

    userPresetFile ("A.orvelpreset").deleteFile();
    nextStart ({ "B2", "C", "D" }, 0);
    nextStart ({ "B2", "C", "D" }, 0);
}

// The cache file is as untrusted as any file in the user's folders: garbage,
// a cut-off or foreign document, and entries that do not fit their file are
// ignored, the files are read, and the cache is written anew.
TEST_F (PresetLibrary, DamagedHeaderCacheIsIgnoredAndRebuilt)
{
    const auto cacheFile = orvel::presets::headerCacheFile();
    const auto good = writeBytes (userPresetFile ("Good.orvelpreset"), withId ("user:good", "Good"));
    const auto other = writeBytes (userPresetFile ("Other.orvelpreset"), withId ("user:other", "Other"));
    // A scan without any cache parses every file, the starter presets' too.
    uint64_t everyFile = 0;
    {
        OrvelAudioProcessor processor;
        const auto parsesBefore = orvel::presets::headerParseCount();
        processor.presetManager->refresh();
        everyFile = orvel::presets::headerParseCount() - parsesBefore;
    }
    const auto intact = cacheFile.loadFileAsString().toStdString();
    ASSERT_NE (intact.find ("user:good"), std::string::npos);

    auto replaced = [&intact] (const std::string& from, const std::string& to)
    {
        auto text = intact;
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
            text.replace (at, from.size(), to);
        return text;
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool onlyGood; // only Good.orvelpreset is parsed again, else every file
    };
    static const char garbage[] = "\x01\xff<<>>\0garbage";
    const std::vector<Case> cases {
        { "garbage", std::string (garbage, sizeof garbage - 1), false },
        { "empty", "", false },
        { "cut off", intact.substr (0, intact.size() / 2), false },
        { "another version", replaced ("version=\"1\"", "version=\"9\""), false },
        { "a deep document", "<OrvelPresetHeaders version=\"1\">" + std::string (5000, '<') + "</OrvelPresetHeaders>", false },
        { "a starter id on a user file", replaced ("user:good", "factory:starter:v1:good"), true },
        { "a relative path", replaced (good.getFullPathName().toStdString(), "Good.orvelpreset"), true },
        { "another size", replaced ("size=\"" + std::to_string (good.getSize()), "size=\"1"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeBytes (cacheFile, c.text);
        orvel::presets::clearHeaderCache();
        OrvelAudioProcessor processor;
        auto& manager = *processor.presetManager;
        const auto parsesBefore = orvel::presets::headerParseCount();
        manager.refresh();
        EXPECT_EQ (orvel::presets::headerParseCount() - parsesBefore, c.onlyGood ? 1u : everyFile);
        EXPECT_EQ (namesOf (manager), (std::vector<juce::String> { "Good", "Other" }));
        ASSERT_NE (manager.findPreset ("user:good"), nullptr);
        EXPECT_EQ (manager.findPreset ("user:good")->file, good);

        // Rebuilt: the next start reads nothing again.
        orvel::presets::clearHeaderCache();
        const auto parsesAfter = orvel::presets::headerParseCount();
        manager.refresh();
        EXPECT_EQ (orvel::presets::headerParseCount() - parsesAfter, 0u);
    }
    juce::ignoreUnused (other);
}

// The background scan fills the list in on the message thread with the same
// entries, order and ids as a rescan; a rescan or the manager's end stops it.
TEST_F (PresetLibrary, BackgroundScanFillsTheListAsARescanWould)
{
    for (int i = 0; i < 40; ++i)
        writeBytes (userPresetFile ("Bank " + juce::String (i % 3) + "/P" + juce::String (i) + ".orvelpreset"),
                    withId (i % 7 == 0 ? std::string ("user:same") : "user:" + std::to_string (i), "P" + std::to_string (i)));

    std::vector<juce::String> expectedIds;
    {
        OrvelAudioProcessor reference;
        reference.presetManager->refresh();
        for (const auto& entry : reference.presetManager->presets)
            expectedIds.push_back (entry.id);
    }
    orvel::presets::clearHeaderCache();
    orvel::presets::headerCacheFile().deleteFile();

    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    int progressCalls = 0;
    bool onMessageThread = true;
    orvel::presets::refreshInBackground (manager, [&]
    {
        ++progressCalls;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    });
    // The factory presets are there at once; the rest arrives later.
    ASSERT_GE (manager.presets.size(), manager.factoryPresets.size());
    EXPECT_EQ (manager.presets[0].id, "factory:init");

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! orvel::presets::isBackgroundScanRunning (manager); }));
    EXPECT_GE (progressCalls, 1);
    EXPECT_TRUE (onMessageThread);
    std::vector<juce::String> ids;
    for (const auto& entry : manager.presets)
        ids.push_back (entry.id);
    EXPECT_EQ (ids, expectedIds);

    // A rescan while a scan runs stops it and leaves the whole list, once.
    orvel::presets::clearHeaderCache();
    orvel::presets::refreshInBackground (manager, [&] { ++progressCalls; });
    manager.rescanPresets();
    EXPECT_FALSE (orvel::presets::isBackgroundScanRunning (manager));
    const auto callsAfterRescan = progressCalls;
    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (progressCalls, callsAfterRescan);
    EXPECT_EQ (manager.presets.size(), expectedIds.size());
}

TEST_F (PresetLibrary, ManagerEndingDuringABackgroundScanIsSafe)
{
    for (int i = 0; i < 200; ++i)
        writeBytes (userPresetFile ("P" + juce::String (i) + ".orvelpreset"), withId ("user:" + std::to_string (i), "P"));
    int progressCalls = 0;
    {
        OrvelAudioProcessor processor;
        orvel::presets::refreshInBackground (*processor.presetManager, [&] { ++progressCalls; });
    }
    // Whatever the worker had posted finds its scan gone.
    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (progressCalls, 0);
}

namespace
{
// What the browser shows of the list, in order.
std::vector<std::string> listing (const OrvelPresetManager& manager)
{
    std::vector<std::string> rows;
    for (const auto& entry : manager.presets)
        rows.push_back ((entry.id + " | " + entry.name + " | " + entry.file.getFullPathName()).toStdString());
    return rows;
}
} // namespace

// Each edit of one user preset puts that one change into the list, in the
// order and with the ids a full rescan gives, without reading the other
// files; where two files share an id the list is read again.
TEST_F (PresetLibrary, UserPresetEditsChangeOnlyTheirEntryAsARescanWould)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto root = OrvelPresetManager::getPresetRootFolder();
    constexpr int presetCount = 120;
    for (int i = 0; i < presetCount; ++i)
    {
        const auto name = "Preset " + std::to_string (i);
        writeBytes (userPresetFile ("Bank " + juce::String (i % 4) + "/" + juce::String (name) + ".orvelpreset"),
                    withId ("user:p" + std::to_string (i), name));
    }
    writeBytes (root.getChildFile ("Legacy M.orvelpreset"), withId ("user:legacy-m", "Legacy M"));
    const auto twinA = writeBytes (userPresetFile ("Twin A.orvelpreset"), withId ("user:twin", "Twin A"));
    writeBytes (userPresetFile ("Twin B.orvelpreset"), withId ("user:twin", "Twin B"));
    manager.refresh();
    ASSERT_TRUE (manager.setFavorite ("user:p7", true));

    juce::String duplicateId;
    struct Step
    {
        const char* what;
        std::function<bool()> run;
        bool readsOnlyTheChangedFile;
    };
    const std::vector<Step> steps {
        { "save new", [&] { manager.loadInitPreset(); return manager.saveUserPreset ([] { OrvelPresetManager::PresetInfo r; r.name = "Middle"; return r; }()); }, true },
        { "save over own file", [&] { return manager.saveCurrentAsUserPreset ("Middle", "Pad", "Me", "again"); }, true },
        { "save under a new name", [&] { return manager.saveCurrentAsUserPreset ("Aardvark", "Pad", "Me", ""); }, true },
        { "duplicate", [&] { return manager.duplicateUserPreset ("user:p3", "Zebra Copy", duplicateId); }, true },
        { "rename", [&] { OrvelPresetManager::PresetInfo r; r.name = "Bank Mid"; return manager.updateUserPresetMetadata (duplicateId, r); }, true },
        { "delete another", [&] { return manager.deleteUserPreset ("user:p50"); }, true },
        { "delete the current", [&] { return manager.deleteCurrentPreset(); }, true },
        { "delete a file whose id another shares", [&] { return manager.deleteUserPreset ("user:twin"); }, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Neither the cache in memory nor its copy on disk answers: a rescan would read every file.
        orvel::presets::headerCacheFile().deleteFile();
        orvel::presets::clearHeaderCache();
        const auto parsesBefore = orvel::presets::headerParseCount();
        ASSERT_TRUE (step.run()) << manager.status;
        if (step.readsOnlyTheChangedFile)
        {
            EXPECT_LE (orvel::presets::headerParseCount() - parsesBefore, 2u);
        }

        const auto shown = listing (manager);
        manager.rescanPresets();
        EXPECT_EQ (shown, listing (manager));
    }

    EXPECT_FALSE (twinA.existsAsFile());
    EXPECT_NE (manager.findPreset ("user:twin"), nullptr); // Twin B takes the id back
    EXPECT_EQ (manager.findPreset ("user:p50"), nullptr);
    EXPECT_NE (manager.findPreset (duplicateId), nullptr);
    EXPECT_EQ (manager.findPreset (duplicateId)->name, "Bank Mid");
    EXPECT_EQ (manager.getCurrentIdentity().id, "factory:init");
    EXPECT_TRUE (manager.isFavorite ("user:p7"));
}
