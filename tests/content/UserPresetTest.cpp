/*
 * Drives the preset manager of a real processor through saving, editing, duplicating and deleting
 * user presets, and checks the outcome in the XML on disk, in the manager's identity and lists,
 * and in its status text. Most tests create their presets from the Init sound, since saving while
 * a user preset is current updates that preset instead of adding one. Files that a test moves or
 * adds behind the manager's back need a refresh before the manager can find them. Refusal tests
 * snapshot the preset folder after their preparation and expect the same contents afterwards.
 */
#include "PresetTestSupport.h"

#include "content/PresetIds.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <map>
#include <thread>

using namespace orvel::test;

namespace
{
using PresetInfo = OrvelPresetManager::PresetInfo;
using UserPresets = PresetFolderTest;

// The fields other than the name are fixed and not blank, so fallbacks for blank fields do not
// come into play and a refusal can be traced to the name.
PresetInfo presetRecord (const juce::String& name)
{
    PresetInfo record;
    record.name = name;
    record.category = "Bass";
    record.author = "Tester";
    record.description = "A test sound.";
    record.bank = "Mine";
    return record;
}

// Every file below the preset root with its bytes: a refusal must leave all of them.
std::map<juce::String, juce::String> presetFolderContents()
{
    std::map<juce::String, juce::String> contents;
    const auto root = OrvelPresetManager::getPresetRootFolder();
    // Keys are paths relative to the root, such as "User/Lead.orvelpreset". Links are not
    // followed, which keeps the walk below the root. Folders themselves do not appear, so an empty
    // one makes no difference to a comparison.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        contents[file.getRelativePathFrom (root)] = file.loadFileAsString();
    return contents;
}

// Returns null when the file is missing or is not XML; callers that expect a document have to
// check or rely on an earlier assertion.
std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
{
    return juce::parseXML (file);
}

// The text for an unreadable file cannot equal a real id, so a comparison fails with a message
// that tells why.
juce::String presetIdIn (const juce::File& file)
{
    const auto document = readDocument (file);
    return document != nullptr ? document->getStringAttribute ("presetId") : juce::String ("(unreadable)");
}

// A missing document and a missing child both give an empty string. The text form lets whole
// elements be compared in one expectation.
juce::String childText (const juce::File& file, const char* child)
{
    const auto document = readDocument (file);
    const auto* element = document != nullptr ? document->getChildByName (child) : nullptr;
    return element != nullptr ? element->toString() : juce::String();
}

// The length is 5 for "user:" plus 32 lower-case hexadecimal digits. An id such as
// "user:legacy:..." is refused because its remainder holds other characters.
bool isNewUserId (const juce::String& id)
{
    return id.startsWith ("user:") && id.length() == 37 && id.substring (5).containsOnly ("0123456789abcdef");
}

juce::String repeated (juce::juce_wchar character, int count)
{
    return juce::String::repeatedString (juce::String::charToString (character), count);
}

// Time texts carry milliseconds; a short pause makes the next stamp differ.
void letTheClockMove()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

// A new user preset made from the Init sound; returns its id.
juce::String saveNew (OrvelPresetManager& manager, const juce::String& name)
{
    // Loading Init first makes sure that no user preset is current; otherwise the save would
    // rename or rewrite that one. On success the new preset is the current one, and on failure the
    // returned id is empty.
    manager.loadInitPreset();
    if (! manager.saveUserPreset (presetRecord (name)))
        return {};
    return manager.currentId;
}

// A version 1 document at the top of the preset root, as older versions wrote them.
juce::File writeLegacyPreset (const juce::String& fileName)
{
    // The document carries the name "Old Times" whatever the file is called, and it lies in the
    // preset root rather than in the user folder where saves go.
    return writeBytes (OrvelPresetManager::getPresetRootFolder().getChildFile (fileName),
                       presetDocument ("formatVersion=\"1\" name=\"Old Times\" category=\"Pad\"",
                                       "<Parameters>" + parameterElement ("masterGain", "0.25") + "</Parameters>"));
}

// Moves a preset file into a sub-folder, as a user would in a file manager.
bool moveInto (const juce::File& file, const juce::File& destination)
{
    // The target folder is made first, and if that fails the file is not moved. The manager is not
    // told, so callers refresh before they look for the preset at its new place.
    return destination.getParentDirectory().createDirectory().wasOk() && file.moveFileTo (destination);
}

// A target name taken by a folder that cannot simply be removed: the write fails.
void blockWithFolder (const juce::File& target)
{
    writeBytes (target.getChildFile ("keep.txt"), "in the way");
}

// Finds the id by file path after a refresh, since a test cannot know in advance which id a
// version 1 file is given. Returns an empty string if the file is not listed.
juce::String legacyIdOf (OrvelPresetManager& manager, const juce::File& file)
{
    manager.refresh();
    for (const auto& info : manager.presets)
        if (info.file == file)
            return info.id;
    return {};
}
} // namespace

//==============================================================================
// Saving

TEST_F (UserPresets, SaveFromFactorySoundWritesNewPresetWithCleanedMetadata)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    setNormalised (processor, "filterCutoffHz", 0.3125f);

    PresetInfo record;
    // The record mixes padded, blank and out-of-range fields. Text is expected trimmed, the blank
    // category becomes "User", 150 is limited to 100, -5 to 0, and 40 stays as it is.
    record.name = "  Deep Bass  ";
    record.category = "  ";
    record.author = "";
    record.description = " Round low end. ";
    record.character = " Warm ";
    record.genre = " Techno";
    record.tags = " sub mono ";
    record.brightness = 150;
    record.motion = -5;
    record.cpu = 40;
    record.mpe = true;
    record.id = "user:ffffffffffffffffffffffffffffffff"; // not used

    ASSERT_TRUE (manager.saveUserPreset (record));
    EXPECT_EQ (manager.getStatusText(), "Saved v2 user preset: Deep Bass");

    const auto file = userPresetFile ("Deep Bass.orvelpreset");
    const auto document = readDocument (file);
    ASSERT_NE (document, nullptr);
    const auto id = document->getStringAttribute ("presetId");
    EXPECT_TRUE (isNewUserId (id)) << id;
    EXPECT_NE (id, record.id);
    EXPECT_EQ (document->getStringAttribute ("name"), "Deep Bass");
    EXPECT_EQ (document->getStringAttribute ("category"), "User");
    // A blank author is written as blank and gets no fallback, unlike the category and the bank.
    EXPECT_EQ (document->getStringAttribute ("author"), "") << "a user preset never names the maker";
    EXPECT_EQ (document->getStringAttribute ("description"), "Round low end.");
    EXPECT_TRUE (document->getStringAttribute ("createdUtc").isNotEmpty());

    const auto* metadata = document->getChildByName ("Metadata");
    ASSERT_NE (metadata, nullptr);
    EXPECT_EQ (metadata->getStringAttribute ("bank"), "User");
    EXPECT_EQ (metadata->getStringAttribute ("character"), "Warm");
    EXPECT_EQ (metadata->getStringAttribute ("genre"), "Techno");
    EXPECT_EQ (metadata->getStringAttribute ("tags"), "sub mono");
    EXPECT_EQ (metadata->getIntAttribute ("brightness"), 100);
    EXPECT_EQ (metadata->getIntAttribute ("motion"), 0);
    EXPECT_EQ (metadata->getIntAttribute ("cpu"), 40);
    EXPECT_EQ (metadata->getIntAttribute ("mpe"), 1);

    // The live sound is what was written.
    const auto* parameters = document->getChildByName ("Parameters");
    ASSERT_NE (parameters, nullptr);
    const auto cutoff = normalisedValue (processor, "filterCutoffHz");
    // The live value may have snapped to the parameter's step, hence the tolerance here. The file
    // is then compared with this live value and not with 0.3125.
    ASSERT_NEAR (cutoff, 0.3125f, 0.01f);
    bool foundCutoff = false;
    // The comparison is exact after the cast to float, so the text in the file needs enough digits
    // to give back the same float.
    for (const auto* parameter : parameters->getChildWithTagNameIterator ("Parameter"))
        if (parameter->getStringAttribute ("id") == "filterCutoffHz")
            foundCutoff = (float) parameter->getDoubleAttribute ("value") == cutoff;
    EXPECT_TRUE (foundCutoff);

    const auto identity = manager.getCurrentIdentity();
    EXPECT_EQ (identity.name, "Deep Bass");
    EXPECT_EQ (identity.category, "User");
    EXPECT_EQ (identity.id, id);
    EXPECT_EQ (identity.source, OrvelPresetManager::SourceKind::user);
    EXPECT_EQ (manager.currentFile, file);
    // Recents run from newest to oldest, so a save puts its preset at the front.
    EXPECT_EQ (manager.recents[0], id);
    ASSERT_NE (manager.findPreset (id), nullptr);
    EXPECT_EQ (manager.findPreset (id)->file, file);

    // Nothing was deleted: the factory sound has no file, and the only user file is the new one.
    EXPECT_EQ (presetFolderContents().count ("User/Deep Bass.orvelpreset"), 1u);
}

TEST_F (UserPresets, FileNamesDropReservedCharactersWhileTheNameKeepsThem)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;

    struct Case
    {
        juce::String name;
        juce::String fileName;
    };
    // Reserved characters vanish, and when nothing is left the file is called "Preset". The byte
    // limit counts the 12 bytes of the extension: 60 characters of 4 bytes make 252, and one more
    // would make 256. With 3-byte characters 81 fit exactly, 243 + 12 = 255, while after a leading
    // "a" only 80 fit, at 253. The two 4-byte cases use different characters because both end at
    // 60 and would otherwise claim the same file.
    const Case cases[] {
        { "Lead: A/B?", "Lead AB.orvelpreset" },
        { "\"#@,;:<>*^|?\\/", "Preset.orvelpreset" },
        { juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 128) + ".orvelpreset" },
        // Names of many-byte characters: the file name is cut, between characters, to
        // the 255 bytes a file name may have; the preset keeps its whole name.
        { repeated (0x1F3B9, 60), repeated (0x1F3B9, 60) + ".orvelpreset" },
        { repeated (0x1F3BA, 64), repeated (0x1F3BA, 60) + ".orvelpreset" },
        { repeated (0x97F3, 200), repeated (0x97F3, 81) + ".orvelpreset" },
        { "a" + repeated (0x97F3, 127), "a" + repeated (0x97F3, 80) + ".orvelpreset" },
    };
    for (const auto& c : cases)
    {
        // Each case starts from Init again, so it adds a file instead of renaming the one from the
        // case before.
        const auto id = saveNew (manager, c.name);
        ASSERT_TRUE (id.isNotEmpty()) << c.name << ": " << manager.getStatusText();
        EXPECT_LE (manager.currentFile.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_EQ (manager.currentFile, userPresetFile (c.fileName)) << c.name;
        ASSERT_NE (manager.findPreset (id), nullptr);
        // The listed name is the full one, even where the file name was shortened or replaced.
        EXPECT_EQ (manager.findPreset (id)->name, c.name);
    }
}

TEST_F (UserPresets, SavingTheCurrentPresetUnderItsOwnNameRewritesItsFile)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = saveNew (manager, "Lead");
    ASSERT_TRUE (id.isNotEmpty());
    const auto file = userPresetFile ("Lead.orvelpreset");
    const auto first = readDocument (file);

    // Without the pause both saves could fall in the same millisecond and the modifiedUtc check
    // below would fail by chance.
    letTheClockMove();
    setNormalised (processor, "masterGain", 0.125f);
    ASSERT_TRUE (manager.saveUserPreset (presetRecord ("Lead")));

    const auto second = readDocument (file);
    EXPECT_EQ (second->getStringAttribute ("presetId"), id);
    // Rewriting keeps the id and the creation time; the modification time and the parameters are
    // what change.
    EXPECT_EQ (second->getStringAttribute ("createdUtc"), first->getStringAttribute ("createdUtc"));
    EXPECT_NE (second->getStringAttribute ("modifiedUtc"), first->getStringAttribute ("modifiedUtc"));
    EXPECT_NE (childText (file, "Parameters"), first->getChildByName ("Parameters")->toString());
    // The preset, the browser state with its writers' lock and the library's header cache; no second copy.
    std::vector<juce::String> names;
    for (const auto& [name, text] : presetFolderContents())
        names.push_back (name);
    // The names come from a std::map and are therefore already sorted, which is why a plain vector
    // comparison works.
    EXPECT_EQ (names, (std::vector<juce::String> { "BrowserState.lock", "BrowserState.xml", "PresetHeaderCache.xml",
                                                   "User/Lead.orvelpreset" }));
}

TEST_F (UserPresets, RenamingSaveInASubFolderMovesTheFileAndKeepsIdAndFavourite)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = saveNew (manager, "Pad");
    const auto created = readDocument (userPresetFile ("Pad.orvelpreset"))->getStringAttribute ("createdUtc");
    ASSERT_TRUE (moveInto (userPresetFile ("Pad.orvelpreset"), userPresetFile ("Keys/Soft/Pad.orvelpreset")));
    manager.refresh();
    // The save left the old path as the current file. Loading by id after the refresh points the
    // manager at the sub-folder, and the next save has to stay in that folder.
    ASSERT_TRUE (manager.loadPresetById (id));
    ASSERT_TRUE (manager.setFavorite (id, true));

    letTheClockMove();
    ASSERT_TRUE (manager.saveUserPreset (presetRecord ("Pad Wide")));

    const auto moved = userPresetFile ("Keys/Soft/Pad Wide.orvelpreset");
    EXPECT_FALSE (userPresetFile ("Keys/Soft/Pad.orvelpreset").exists());
    // The same id in the moved file is what keeps the favourite and the recent entry attached to
    // the preset.
    EXPECT_EQ (presetIdIn (moved), id);
    EXPECT_EQ (readDocument (moved)->getStringAttribute ("createdUtc"), created);
    EXPECT_EQ (manager.currentFile, moved);
    EXPECT_TRUE (manager.isFavorite (id));
    EXPECT_EQ (manager.getRecentIndex (id), 0);
}

TEST_F (UserPresets, SavingALegacyPresetUpgradesItAndCarriesItsBrowserEntries)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto legacyFile = writeLegacyPreset ("Old Times.orvelpreset");
    const auto legacyId = legacyIdOf (manager, legacyFile);
    ASSERT_TRUE (legacyId.startsWith ("user:legacy:"));

    ASSERT_TRUE (manager.loadPresetById (legacyId));
    ASSERT_TRUE (manager.setFavorite (legacyId, true));
    // This changes the recents list only; the legacy preset stays current, so the save below still
    // acts on it.
    manager.pushRecent ("factory:init"); // the legacy preset is now second in the recents
    ASSERT_EQ (manager.getRecentIndex (legacyId), 1);

    // The upgrade writes a new version 2 file in the user folder under a new id and removes the
    // old file from the root. The favourite and the recent entry have to move from the old id to
    // the new one.
    ASSERT_TRUE (manager.saveUserPreset (presetRecord ("Old Times")));
    const auto newId = manager.currentId;
    EXPECT_TRUE (isNewUserId (newId)) << newId;
    EXPECT_FALSE (legacyFile.exists());
    EXPECT_EQ (presetIdIn (userPresetFile ("Old Times.orvelpreset")), newId);
    EXPECT_EQ (readDocument (userPresetFile ("Old Times.orvelpreset"))->getIntAttribute ("formatVersion"), 2);

    EXPECT_FALSE (manager.isFavorite (legacyId));
    EXPECT_TRUE (manager.isFavorite (newId));
    EXPECT_EQ (manager.getRecentIndex (legacyId), -1);
    EXPECT_EQ (manager.getRecentIndex (newId), 0);
    // The new id and "factory:init" remain. A third entry would mean that the legacy id was left
    // behind or that something was listed twice.
    EXPECT_EQ (manager.recents.size(), 2);
}

TEST_F (UserPresets, SaveRefusalsLeaveFilesAndIdentityAlone)
{
    struct Case
    {
        const char* label;
        std::function<void (OrvelPresetManager&)> prepare;
        juce::String name;
        const char* status;
    };
    // Each case brings its own preparation and the exact status text. In "another preset" Init is
    // loaded again after the save, so that "Taken" belongs to a preset that is not current.
    const Case cases[] {
        { "blank name", [] (OrvelPresetManager&) {}, " \t ", "Enter a preset name first." },
        { "another preset", [] (OrvelPresetManager& m) { saveNew (m, "Taken"); m.loadInitPreset(); }, "Taken",
          "A different user preset with that name already exists." },
        { "not a preset", [] (OrvelPresetManager&) { writeBytes (userPresetFile ("Junk.orvelpreset"), "not xml"); }, "Junk",
          "A file with that preset name already exists and is not a readable Orvel preset." },
        { "folder blocked", [] (OrvelPresetManager&) {
              // A plain file takes the place of the user folder, so the folder can be neither used
              // nor created.
              OrvelPresetManager::getUserPresetFolder().deleteRecursively();
              writeBytes (OrvelPresetManager::getUserPresetFolder(), "a file where the folder belongs");
          }, "Anything", "Cannot create the user preset directory." },
        { "write fails", [] (OrvelPresetManager&) { blockWithFolder (userPresetFile ("Blocked.orvelpreset")); }, "Blocked",
          "Could not write preset file atomically." },
    };

    for (const auto& c : cases)
    {
        // Every case gets an emptied folder and a new processor, so files, recents and identity
        // from one case cannot affect the next.
        clear();
        OrvelAudioProcessor processor;
        auto& manager = *processor.presetManager;
        // Preparation may itself save presets and add recents, so it has to run before the
        // snapshots are taken.
        c.prepare (manager);
        const auto files = presetFolderContents();
        const auto identity = manager.getCurrentIdentity();
        const auto recents = manager.recents;

        EXPECT_FALSE (manager.saveUserPreset (presetRecord (c.name))) << c.label;
        EXPECT_EQ (manager.getStatusText(), c.status) << c.label;
        // The snapshot covers the whole preset root, so a refused save may not leave a partial
        // file behind or touch the stored browser state either.
        EXPECT_EQ (presetFolderContents(), files) << c.label;
        EXPECT_EQ (manager.getCurrentIdentity().id, identity.id) << c.label;
        EXPECT_EQ (manager.getCurrentIdentity().name, identity.name) << c.label;
        EXPECT_EQ (manager.recents, recents) << c.label;
    }
}

// Forks four writers per round that save the same new name at the same moment. One must succeed,
// the other three must be refused, and the file must hold the winner's id.
TEST_F (UserPresets, ProcessesSavingOneNewNameAtOnceNeverReplaceEachOther)
{
    OrvelAudioProcessor processor; // each child saves from its own copy of this instance
    auto& manager = *processor.presetManager;
    manager.loadInitPreset();
    constexpr int writers = 4;

    for (int round = 0; round < 3; ++round)
    {
        const auto name = "Race " + juce::String (round);
        // The gate holds the children back until the last one is forked; the results pipe carries
        // one line from each child to the parent.
        int gate[2], results[2];
        ASSERT_EQ (::pipe (gate), 0);
        ASSERT_EQ (::pipe (results), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < writers; ++i)
        {
            const pid_t child = ::fork();
            ASSERT_GE (child, 0);
            if (child == 0)
            {
                // No byte is ever sent through the gate. The read returns at end of file once each
                // copy of the write end is closed, so the child must close its own copy, and the
                // parent closes its copy after the last fork.
                char go;
                ::close (gate[1]);
                (void) ! ::read (gate[0], &go, 1); // all start together
                const bool saved = manager.saveUserPreset (presetRecord (name));
                // The line goes out in one short write, which a pipe keeps whole, so lines from
                // different children do not mix. The child then leaves through _exit, which skips
                // the test framework's and the parent's clean-up code in the copied process.
                const auto line = (saved ? "saved " + manager.currentId : manager.getStatusText()) + "\n";
                (void) ! ::write (results[1], line.toRawUTF8(), line.getNumBytesAsUTF8());
                ::_exit (0);
            }
            children.push_back (child);
        }
        ::close (gate[0]);
        ::close (gate[1]);
        ::close (results[1]);
        // Waiting before reading is possible because four short lines fit easily in the pipe's
        // buffer, so no child blocks on its write.
        for (const auto child : children)
            ::waitpid (child, nullptr, 0);

        std::string text;
        char buffer[4096];
        // The loop ends at end of file, which needs the parent's own write end closed, as done
        // above, as well as the children gone.
        for (ssize_t got; (got = ::read (results[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) got);
        ::close (results[0]);

        // One writer wins; every other one is told, as it would be a second later.
        juce::StringArray lines;
        // Trimming removes the last newline, so the number of lines equals the number of children
        // that reported.
        lines.addLines (juce::String::fromUTF8 (text.data(), (int) text.size()).trim());
        ASSERT_EQ (lines.size(), writers) << text;
        juce::String winner;
        for (const auto& line : lines)
        {
            if (line.startsWith ("saved "))
            {
                EXPECT_TRUE (winner.isEmpty()) << "two saves of \"" << name << "\" succeeded";
                winner = line.fromFirstOccurrenceOf ("saved ", false, false);
            }
            else
            {
                EXPECT_EQ (line, "A different user preset with that name already exists.");
            }
        }
        // If no child had saved, the winner would be empty and this would fail too. If a later
        // writer had replaced the file, its id would differ from the one reported.
        EXPECT_EQ (presetIdIn (userPresetFile (name + ".orvelpreset")), winner);
        // Each round adds exactly one file to the user folder, so leftover temporary files would
        // be noticed as well.
        EXPECT_EQ (OrvelPresetManager::getUserPresetFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), round + 1);
    }
}

TEST_F (UserPresets, FileIdentityComesFromTheFileSystemSoNoPresetIsLost)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    // The two names differ only in case and are expected to become two separate files, which needs
    // a case-sensitive file system.
    const auto lowerId = saveNew (manager, "bass");
    const auto upperId = saveNew (manager, "Bass");
    const auto lower = userPresetFile ("bass.orvelpreset");
    const auto upper = userPresetFile ("Bass.orvelpreset");
    ASSERT_NE (lowerId, upperId);
    const auto lowerText = lower.loadFileAsString();

    // "Bass" is current; neither a save nor a rename may take the other file's name.
    EXPECT_FALSE (manager.saveUserPreset (presetRecord ("bass")));
    EXPECT_EQ (manager.getStatusText(), "A different user preset with that name already exists.");
    // The save and the metadata edit are refused with different texts for the same clash, so each
    // status is checked on its own.
    EXPECT_FALSE (manager.updateUserPresetMetadata (upperId, presetRecord ("bass")));
    EXPECT_EQ (manager.getStatusText(), "A user preset with that file name already exists.");
    EXPECT_EQ (lower.loadFileAsString(), lowerText);
    EXPECT_EQ (presetIdIn (upper), upperId);

    // A copy of the current file that carries its id is still another preset.
    ASSERT_TRUE (upper.copyFileTo (userPresetFile ("Bass Copy.orvelpreset")));
    // Matching ids are not enough to treat the target as the current preset's own file. If they
    // were, this save could overwrite the copy and remove the original.
    EXPECT_FALSE (manager.saveUserPreset (presetRecord ("Bass Copy")));
    EXPECT_TRUE (upper.existsAsFile());
    ASSERT_TRUE (userPresetFile ("Bass Copy.orvelpreset").deleteFile());

    // With the name free, a case-only rename moves the preset and leaves one file.
    ASSERT_TRUE (manager.deleteUserPreset (lowerId));
    ASSERT_TRUE (manager.loadPresetById (upperId));
    ASSERT_TRUE (manager.saveUserPreset (presetRecord ("bass")));
    EXPECT_FALSE (upper.exists());
    EXPECT_EQ (presetIdIn (lower), upperId);
    // The metadata edit has to handle a case-only rename just like the save, and the current file
    // must follow because this preset is loaded.
    ASSERT_TRUE (manager.updateUserPresetMetadata (upperId, presetRecord ("BASS")));
    EXPECT_FALSE (lower.exists());
    EXPECT_EQ (presetIdIn (userPresetFile ("BASS.orvelpreset")), upperId);
    EXPECT_EQ (manager.currentFile, userPresetFile ("BASS.orvelpreset"));
}

// The toolbar call passes a name, category, author and description. The remaining fields, here
// character, tags, brightness and bank, have to come from the record of the preset that is
// current.
TEST_F (UserPresets, ToolbarSaveTakesTheCurrentPresetsRecordAsBase)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    PresetInfo record = presetRecord ("Base");
    // These fields are set to recognisable values so that their arrival in the second document
    // shows they were carried over.
    record.character = "Bright";
    record.tags = "one two";
    record.brightness = 80;
    manager.loadInitPreset();
    ASSERT_TRUE (manager.saveUserPreset (record));

    ASSERT_TRUE (manager.saveCurrentAsUserPreset ("Base 2", "Lead", "Someone", "Changed."));
    const auto document = readDocument (userPresetFile ("Base 2.orvelpreset"));
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getStringAttribute ("category"), "Lead");
    EXPECT_EQ (document->getStringAttribute ("author"), "Someone");
    const auto* metadata = document->getChildByName ("Metadata");
    EXPECT_EQ (metadata->getStringAttribute ("character"), "Bright");
    EXPECT_EQ (metadata->getStringAttribute ("tags"), "one two");
    EXPECT_EQ (metadata->getIntAttribute ("brightness"), 80);
    EXPECT_EQ (metadata->getStringAttribute ("bank"), "Mine");
}

//==============================================================================
// Editing metadata

TEST_F (UserPresets, MetadataEditRenamesInPlaceAndKeepsTheSound)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = saveNew (manager, "Pad");
    ASSERT_TRUE (moveInto (userPresetFile ("Pad.orvelpreset"), userPresetFile ("Sub/Pad.orvelpreset")));
    manager.refresh();
    // Loaded again after the move, so that the edit is tested on the current preset and the
    // manager's identity and current file have to follow the rename.
    ASSERT_TRUE (manager.loadPresetById (id));
    ASSERT_TRUE (manager.setFavorite (id, true));
    // Kept in memory as the reference, since the edit removes the file under its old name.
    const auto before = readDocument (userPresetFile ("Sub/Pad.orvelpreset"));
    setNormalised (processor, "masterGain", 0.0625f); // the live sound must not reach the file

    PresetInfo record;
    record.name = " Pad Wide ";
    record.category = " Keys ";
    record.description = " Airy. ";
    record.tags = " wide ";
    record.brightness = 150;
    record.motion = -5;
    record.mpe = true;
    // The record replaces the old metadata as a whole: the author "Tester" becomes blank and the
    // bank "Mine" falls back to "User", because both are blank in the new record.
    ASSERT_TRUE (manager.updateUserPresetMetadata (id, record));
    EXPECT_EQ (manager.getStatusText(), "Updated user preset metadata: Pad Wide");

    const auto file = userPresetFile ("Sub/Pad Wide.orvelpreset");
    EXPECT_FALSE (userPresetFile ("Sub/Pad.orvelpreset").exists());
    const auto after = readDocument (file);
    ASSERT_NE (after, nullptr);
    for (const auto* kept : { "presetId", "createdUtc", "formatVersion", "oscAWavetableId" })
        EXPECT_EQ (after->getStringAttribute (kept), before->getStringAttribute (kept)) << kept;
    // Equal text here shows that the edit took the sound from the file and ignored the gain
    // changed on the live processor.
    EXPECT_EQ (after->getChildByName ("Parameters")->toString(), before->getChildByName ("Parameters")->toString());
    EXPECT_EQ (after->getStringAttribute ("name"), "Pad Wide");
    EXPECT_EQ (after->getStringAttribute ("category"), "Keys");
    EXPECT_EQ (after->getStringAttribute ("author"), "") << "a blank author stays blank";
    EXPECT_EQ (after->getStringAttribute ("pluginVersion"), "1.0.19");

    const auto* metadata = after->getChildByName ("Metadata");
    // The category is stored twice, as an attribute of the document and as the metadata type, and
    // an edit must change both.
    EXPECT_EQ (metadata->getStringAttribute ("type"), "Keys");
    EXPECT_EQ (metadata->getStringAttribute ("bank"), "User");
    EXPECT_EQ (metadata->getStringAttribute ("description"), "Airy.");
    EXPECT_EQ (metadata->getStringAttribute ("tags"), "wide");
    EXPECT_EQ (metadata->getIntAttribute ("brightness"), 100);
    EXPECT_EQ (metadata->getIntAttribute ("motion"), 0);
    EXPECT_EQ (metadata->getIntAttribute ("mpe"), 1);

    EXPECT_EQ (manager.getCurrentIdentity().name, "Pad Wide");
    EXPECT_EQ (manager.getCurrentIdentity().category, "Keys");
    EXPECT_EQ (manager.currentFile, file);
    EXPECT_TRUE (manager.isFavorite (id));
    ASSERT_NE (manager.findPreset (id), nullptr);
    EXPECT_EQ (manager.findPreset (id)->name, "Pad Wide");
}

TEST_F (UserPresets, MetadataEditRefusals)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = saveNew (manager, "Mine");
    // Exists only to occupy the name used by the clash case below.
    saveNew (manager, "Other");
    const auto legacyId = legacyIdOf (manager, writeLegacyPreset ("Old.orvelpreset"));
    const auto brokenId = saveNew (manager, "Broken");
    writeBytes (userPresetFile ("Broken.orvelpreset"), "<NotAPreset/>"); // broken after it was listed
    manager.loadInitPreset();

    struct Case
    {
        juce::String id;
        juce::String name;
        const char* status;
    };
    // A well-formed user id that is not in the list is refused with the same text as a factory id.
    // The broken file is still listed because it was damaged after the save, so that case gets as
    // far as reading it.
    const Case cases[] {
        { "user:00000000000000000000000000000000", "X", "Only user presets can be managed." },
        { "factory:init", "X", "Only user presets can be managed." },
        { legacyId, "X", "Legacy v1 preset must be loaded and saved to upgrade before metadata editing." },
        { brokenId, "X", "Could not read preset file." },
        { id, "   ", "Preset name cannot be empty." },
        { id, "Other", "A user preset with that file name already exists." },
    };
    // Taken after the legacy and broken files are in place, and compared once after the loop, so
    // it covers the six refusals together.
    const auto files = presetFolderContents();
    for (const auto& c : cases)
    {
        EXPECT_FALSE (manager.updateUserPresetMetadata (c.id, presetRecord (c.name))) << c.status;
        EXPECT_EQ (manager.getStatusText(), c.status);
    }
    EXPECT_EQ (presetFolderContents(), files);

    // A failed write (a folder in the way) keeps the preset's own file.
    blockWithFolder (userPresetFile ("Blocked.orvelpreset"));
    EXPECT_FALSE (manager.updateUserPresetMetadata (id, presetRecord ("Blocked")));
    EXPECT_EQ (manager.getStatusText(), "Could not update preset metadata atomically.");
    // The old file may go only after the new one has been written; here the write fails, so the
    // preset must still be found under its old name and id.
    EXPECT_EQ (presetIdIn (userPresetFile ("Mine.orvelpreset")), id);
}

//==============================================================================
// Duplicating

TEST_F (UserPresets, DuplicateGetsNewIdAndTimesAtTheTopOfTheUserFolder)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto sourceId = saveNew (manager, "Pluck");
    // The source lies in a sub-folder so that the test can tell the top of the user folder, where
    // the copy belongs, from the source's own folder.
    ASSERT_TRUE (moveInto (userPresetFile ("Pluck.orvelpreset"), userPresetFile ("Deep/Pluck.orvelpreset")));
    manager.refresh();
    ASSERT_TRUE (manager.loadPresetById (sourceId));
    const auto source = readDocument (userPresetFile ("Deep/Pluck.orvelpreset"));
    // Saved for comparison: duplicating must not load the copy or add it to the recents, so the
    // source stays current.
    const auto identity = manager.getCurrentIdentity();
    const auto recents = manager.recents;

    // The copy gets its own creation time, and the pause makes sure that it differs from the
    // source's.
    letTheClockMove();
    // A value that is certainly wrong, so the checks below show that the call has really written
    // the new id.
    juce::String newId = "stale";
    ASSERT_TRUE (manager.duplicateUserPreset (sourceId, "  Pluck Copy ", newId));
    EXPECT_EQ (manager.getStatusText(), "Duplicated user preset: Pluck Copy");
    EXPECT_TRUE (isNewUserId (newId)) << newId;
    EXPECT_NE (newId, sourceId);

    const auto copy = readDocument (userPresetFile ("Pluck Copy.orvelpreset"));
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getStringAttribute ("presetId"), newId);
    EXPECT_EQ (copy->getStringAttribute ("name"), "Pluck Copy");
    // A fresh copy carries the same stamp for creation and modification.
    EXPECT_EQ (copy->getStringAttribute ("createdUtc"), copy->getStringAttribute ("modifiedUtc"));
    EXPECT_NE (copy->getStringAttribute ("createdUtc"), source->getStringAttribute ("createdUtc"));
    // These children can be compared whole because the name, id and times that change are
    // attributes of the document element.
    for (const auto* child : { "Parameters", "Metadata", "Dependencies" })
        EXPECT_EQ (copy->getChildByName (child)->toString(), source->getChildByName (child)->toString()) << child;

    EXPECT_EQ (manager.getCurrentIdentity().id, identity.id);
    EXPECT_EQ (manager.currentFile, userPresetFile ("Deep/Pluck.orvelpreset"));
    EXPECT_EQ (manager.recents, recents);
    ASSERT_NE (manager.findPreset (newId), nullptr);
    EXPECT_FALSE (manager.isFavorite (newId));
}

TEST_F (UserPresets, DuplicateRefusalsClearTheNewId)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = saveNew (manager, "Stab");
    const auto legacyId = legacyIdOf (manager, writeLegacyPreset ("Old.orvelpreset"));
    const auto brokenId = saveNew (manager, "Broken");
    // Damaged after it was saved, so the manager still lists it and the failure appears only when
    // the source is read.
    writeBytes (userPresetFile ("Broken.orvelpreset"), "{}");
    blockWithFolder (userPresetFile ("Blocked.orvelpreset"));
    manager.loadInitPreset();

    struct Case
    {
        juce::String id;
        juce::String name;
        const char* status;
    };
    // The broken source is given the free name "Fresh", so that the read is what fails and not the
    // name check. A folder at the target does not count as a preset of that name: "Stab" is
    // refused as taken, while "Blocked" gets as far as the write and fails there.
    const Case cases[] {
        { "factory:init", "X", "Only user presets can be duplicated directly." },
        { "user:missing", "X", "Only user presets can be duplicated directly." },
        { legacyId, "X", "Upgrade the legacy preset to v2 before duplicating it." },
        { id, " ", "Enter a name for the duplicate." },
        { id, "Stab", "A user preset with that duplicate name already exists." },
        { brokenId, "Fresh", "Could not read source preset for duplication." },
        { id, "Blocked", "Could not write duplicate preset atomically." },
    };
    const auto files = presetFolderContents();
    for (const auto& c : cases)
    {
        juce::String newId = "stale";
        EXPECT_FALSE (manager.duplicateUserPreset (c.id, c.name, newId)) << c.status;
        EXPECT_EQ (manager.getStatusText(), c.status);
        // The id is emptied on refusal, so a caller that ignores the return value does not go on
        // with an id from an earlier call.
        EXPECT_TRUE (newId.isEmpty()) << c.status;
    }
    EXPECT_EQ (presetFolderContents(), files);
}

//==============================================================================
// Deleting

TEST_F (UserPresets, DeletingForgetsTheIdEvenWhenTheFileIsAlreadyGone)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    const auto id = saveNew (manager, "Gone");
    ASSERT_TRUE (manager.setFavorite (id, true));
    manager.loadInitPreset();
    // The file disappears without a refresh, so the manager still lists the preset when it is
    // asked to delete it.
    ASSERT_TRUE (userPresetFile ("Gone.orvelpreset").deleteFile());
    ASSERT_TRUE (manager.isRecent (id));

    // A missing file counts as success, because otherwise the favourite and recent entries could
    // not be removed this way.
    ASSERT_TRUE (manager.deleteUserPreset (id));
    EXPECT_EQ (manager.getStatusText(), "Deleted user preset: Gone");
    EXPECT_FALSE (manager.isFavorite (id));
    EXPECT_FALSE (manager.isRecent (id));
    EXPECT_EQ (manager.findPreset (id), nullptr);
    EXPECT_EQ (manager.currentId, "factory:init");

    // The browser state on disk agrees.
    const auto browserState = OrvelPresetManager::getBrowserStateFile().loadFileAsString();
    // Searching the text for the id covers favourites and recents at once, without depending on
    // how the file is laid out.
    EXPECT_FALSE (browserState.contains (id));
}

TEST_F (UserPresets, DeletingTheCurrentPresetLoadsInit)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    // A second preset that has to survive, both as a file and in the list, when the current one is
    // deleted.
    const auto keepId = saveNew (manager, "Keep");
    const auto id = saveNew (manager, "Current");
    // Silences the live sound so that the return to Init can be seen in the gain after the
    // deletion.
    setNormalised (processor, "masterGain", 0.0f);

    ASSERT_TRUE (manager.deleteCurrentPreset());
    EXPECT_EQ (manager.getStatusText(), "Deleted user preset: Current");
    EXPECT_FALSE (userPresetFile ("Current.orvelpreset").exists());
    EXPECT_TRUE (userPresetFile ("Keep.orvelpreset").existsAsFile());
    EXPECT_EQ (manager.currentId, "factory:init");
    EXPECT_EQ (manager.currentSource, OrvelPresetManager::SourceKind::factory);
    // A factory sound has no file, so the current file must be reset to the empty one and not keep
    // the deleted path.
    EXPECT_EQ (manager.currentFile, juce::File());
    EXPECT_NE (normalisedValue (processor, "masterGain"), 0.0f); // the Init sound is back
    EXPECT_NE (manager.findPreset (keepId), nullptr);

    // Factory presets and unknown ids are refused; the factory sound stays.
    EXPECT_FALSE (manager.deleteCurrentPreset());
    EXPECT_EQ (manager.getStatusText(), "Only user presets can be deleted.");
    EXPECT_FALSE (manager.deleteUserPreset ("factory:init"));
    // This id was deleted a moment ago and is no longer listed, so it gets the same refusal as a
    // factory id.
    EXPECT_FALSE (manager.deleteUserPreset (id));
    EXPECT_EQ (manager.getStatusText(), "Only user presets can be deleted.");
}
