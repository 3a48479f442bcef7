#include "PresetTestSupport.h"

using namespace orvel::test;

namespace
{
using BrowserState = PresetFolderTest;

juce::StringArray ids (const char* prefix, int count)
{
    juce::StringArray list;
    for (int i = 0; i < count; ++i)
        list.add (prefix + juce::String (i));
    return list;
}

std::string browserFile (const std::string& rootAttributes, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OrvelPresetBrowserState " + rootAttributes + ">" + body
         + "</OrvelPresetBrowserState>\r\n";
}
} // namespace

TEST_F (BrowserState, FavouritesAndRecentsPersistInTheirFileForm)
{
    {
        OrvelAudioProcessor processor;
        auto& manager = *processor.presetManager;
        EXPECT_TRUE (manager.browserStateLoaded);
        EXPECT_TRUE (manager.setFavorite ("user:b", true));
        EXPECT_TRUE (manager.setFavorite ("user:a", true));
        EXPECT_TRUE (manager.setFavorite ("user:b", true)); // no duplicate
        EXPECT_TRUE (manager.toggleFavorite ("user:c"));
        EXPECT_TRUE (manager.toggleFavorite ("user:c"));
        EXPECT_EQ (manager.favorites, juce::StringArray ("user:b", "user:a"));
        EXPECT_TRUE (manager.isFavorite ("user:a"));
        EXPECT_FALSE (manager.isFavorite ("USER:A"));

        for (const auto& id : ids ("r", 21))
            manager.pushRecent (id);
        EXPECT_EQ (manager.recents.size(), 20);
        EXPECT_EQ (manager.getRecentIndex ("r20"), 0);
        EXPECT_FALSE (manager.isRecent ("r0")); // the oldest went
        manager.pushRecent ("r18"); // third: moves to the front
        EXPECT_EQ (manager.getRecentIndex ("r18"), 0);
        EXPECT_EQ (manager.getRecentIndex ("r20"), 1);
        EXPECT_EQ (manager.getRecentIndex ("r19"), 2);
        manager.pushRecent ({});
        EXPECT_EQ (manager.recents.size(), 20);
    }

    // The file: version 1, favourites then recents, CR LF line ends.
    const auto text = OrvelPresetManager::getBrowserStateFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvelPresetBrowserState");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    ASSERT_EQ (xml->getNumChildElements(), 22);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Favorite");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("id"), "user:a");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "Recent");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("id"), "r18");

    // Another instance reads the same lists; clearing recents keeps the favourites.
    OrvelAudioProcessor again;
    auto& manager = *again.presetManager;
    EXPECT_EQ (manager.favorites, juce::StringArray ("user:b", "user:a"));
    EXPECT_EQ (manager.recents[0], "r18");
    EXPECT_EQ (manager.recents.size(), 20);
    EXPECT_TRUE (manager.clearRecents());
    EXPECT_TRUE (manager.recents.isEmpty());
    EXPECT_EQ (juce::parseXML (OrvelPresetManager::getBrowserStateFile())->getNumChildElements(), 2);
}

TEST_F (BrowserState, ReadingSkipsWhatItCannotUse)
{
    struct Case
    {
        const char* label;
        std::string text;
        juce::StringArray favorites;
        int recents;
    };
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "<Recent id=\"r" + std::to_string (i) + "\"/>";
    const Case cases[] {
        { "limits and repeats",
          browserFile ("version=\"1\"", "<Favorite id=\"f\"/><Favorite id=\"f\"/><Favorite id=\"\"/><Favorite/><Other id=\"o\"/>"
                                        "<Recent id=\"r0\"/>" + many),
          juce::StringArray ("f"), 20 },
        { "no version reads as 1", browserFile ("", "<Favorite id=\"f\"/>"), juce::StringArray ("f"), 0 },
        { "newer version", browserFile ("version=\"2\"", "<Favorite id=\"f\"/><Recent id=\"r\"/>"), {}, 0 },
        { "foreign root", "<OrvelPreset><Favorite id=\"f\"/></OrvelPreset>", {}, 0 },
        { "not XML", "<OrvelPresetBrowserState version=\"1\"><Favorite id=\"f\"/>", {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeBytes (OrvelPresetManager::getBrowserStateFile(), c.text);
        OrvelAudioProcessor processor;
        auto& manager = *processor.presetManager;
        EXPECT_EQ (manager.favorites, c.favorites);
        EXPECT_EQ (manager.recents.size(), c.recents);
        if (c.recents > 0)
        {
            EXPECT_EQ (manager.recents[0], "r0");
            EXPECT_EQ (manager.recents[19], "r19");
        }

        // The next save writes version 1 over whatever was there.
        EXPECT_TRUE (manager.toggleFavorite ("g"));
        const auto saved = juce::parseXML (OrvelPresetManager::getBrowserStateFile());
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("version"), "1");
    }
}

TEST_F (BrowserState, RenamingKeepsTheRecentPosition)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;

    struct Case
    {
        const char* label;
        juce::StringArray favorites, recents;
        const char* from;
        const char* to;
        juce::StringArray expectedFavorites, expectedRecents;
    };
    const Case cases[] {
        { "favourite and second recent", { "old", "x" }, { "a", "old", "b" }, "old", "new", { "x", "new" }, { "a", "new", "b" } },
        { "new id already a favourite", { "old", "new" }, {}, "old", "new", { "new" }, {} },
        { "new id already recent", {}, { "new", "old" }, "old", "new", {}, { "new" } },
        { "last recent", {}, { "a", "old" }, "old", "new", {}, { "a", "new" } },
        { "unknown old id", { "a" }, { "b" }, "old", "new", { "a" }, { "b" } },
        { "same ids", { "old" }, { "old" }, "old", "old", { "old" }, { "old" } },
        { "empty new id", { "old" }, { "old" }, "old", "", { "old" }, { "old" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        manager.favorites = c.favorites;
        manager.recents = c.recents;
        manager.renameBrowserId (c.from, c.to);
        EXPECT_EQ (manager.favorites, c.expectedFavorites);
        EXPECT_EQ (manager.recents, c.expectedRecents);
    }

    manager.favorites = juce::StringArray ("a", "gone");
    manager.recents = juce::StringArray ("gone", "b");
    manager.forgetBrowserId ("gone");
    EXPECT_EQ (manager.favorites, juce::StringArray ("a"));
    EXPECT_EQ (manager.recents, juce::StringArray ("b"));
    OrvelAudioProcessor reader;
    EXPECT_EQ (reader.presetManager->recents, juce::StringArray ("b"));
}

TEST_F (BrowserState, AFailedSaveReportsFalseAndKeepsTheListsInMemory)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    EXPECT_FALSE (manager.toggleFavorite ({}));
    EXPECT_FALSE (manager.setFavorite ({}, true));
    EXPECT_FALSE (OrvelPresetManager::getBrowserStateFile().exists());

    // A file where the preset root should be: no folder, no save.
    const auto root = OrvelPresetManager::getPresetRootFolder();
    root.deleteRecursively();
    ASSERT_TRUE (root.replaceWithText ("in the way"));
    EXPECT_FALSE (manager.setFavorite ("user:x", true));
    EXPECT_TRUE (manager.isFavorite ("user:x"));
    EXPECT_FALSE (manager.clearRecents());
    EXPECT_EQ (root.loadFileAsString(), "in the way");

    // The lists themselves survive and reach the file once it can be written.
    root.deleteFile();
    EXPECT_TRUE (manager.toggleFavorite ("user:y"));
    OrvelAudioProcessor reader;
    EXPECT_EQ (reader.presetManager->favorites, juce::StringArray ("user:x", "user:y"));
}
