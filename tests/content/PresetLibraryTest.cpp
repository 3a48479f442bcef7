#include "PresetTestSupport.h"

#include "content/PresetIds.h"
#include "content/StarterContent.h"
#include "platform/DataRoot.h"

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
