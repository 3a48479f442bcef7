#include "PresetTestSupport.h"
#include "platform/NamedLock.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The file as another instance would have left it.
void writeLists (const juce::StringArray& favorites, const juce::StringArray& recents)
{
    std::string body;
    for (const auto& id : favorites)
        body += "<Favorite id=\"" + id.toStdString() + "\"/>";
    for (const auto& id : recents)
        body += "<Recent id=\"" + id.toStdString() + "\"/>";
    writeBytes (OrvelPresetManager::getBrowserStateFile(), browserFile ("version=\"1\"", body));
}

struct FileLists
{
    juce::StringArray favorites, recents;
};

FileLists listsInFile()
{
    FileLists lists;
    if (const auto xml = juce::parseXML (OrvelPresetManager::getBrowserStateFile()))
        for (const auto* child : xml->getChildIterator())
            (child->hasTagName ("Favorite") ? lists.favorites : lists.recents).add (child->getStringAttribute ("id"));
    return lists;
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
        writeLists (c.favorites, c.recents);
        manager.renameBrowserId (c.from, c.to);
        EXPECT_EQ (listsInFile().favorites, c.expectedFavorites);
        EXPECT_EQ (listsInFile().recents, c.expectedRecents);
        if (juce::String (c.to).isNotEmpty() && juce::String (c.from) != c.to) // a rename brings the file's lists along
        {
            EXPECT_EQ (manager.favorites, c.expectedFavorites);
            EXPECT_EQ (manager.recents, c.expectedRecents);
        }
    }

    writeLists ({ "a", "gone" }, { "gone", "b" });
    manager.forgetBrowserId ("gone");
    EXPECT_EQ (manager.favorites, juce::StringArray ("a"));
    EXPECT_EQ (manager.recents, juce::StringArray ("b"));
    OrvelAudioProcessor reader;
    EXPECT_EQ (reader.presetManager->recents, juce::StringArray ("b"));
}

TEST_F (BrowserState, AFailedSaveSaysWhatFailedAndTheFavouriteStaysAsItWas)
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
    EXPECT_FALSE (manager.isFavorite ("user:x")); // what the browser shows is what a restart shows
    EXPECT_EQ (manager.getStatusText(), "Could not save favorites and recents: cannot create " + root.getFullPathName()
                                            + " (Not a directory)");
    EXPECT_EQ (root.loadFileAsString(), "in the way");

    // A folder where the file should be: the write itself fails, and says so.
    root.deleteFile();
    ASSERT_TRUE (manager.setFavorite ("user:kept", true));
    manager.pushRecent ("user:r");
    ASSERT_TRUE (OrvelPresetManager::getBrowserStateFile().deleteFile());
    ASSERT_TRUE (OrvelPresetManager::getBrowserStateFile().createDirectory().wasOk());
    EXPECT_FALSE (manager.toggleFavorite ("user:kept"));
    EXPECT_TRUE (manager.isFavorite ("user:kept"));
    EXPECT_EQ (manager.getStatusText(), "Could not save favorites and recents: cannot write "
                                            + OrvelPresetManager::getBrowserStateFile().getFullPathName() + " (Is a directory)");
    EXPECT_FALSE (manager.clearRecents());
    EXPECT_EQ (manager.recents, juce::StringArray ("user:r"));

    // Recents follow the sound even when they cannot be saved; no status for them.
    manager.pushRecent ("user:s");
    EXPECT_EQ (manager.recents, juce::StringArray ("user:s", "user:r"));
    EXPECT_TRUE (manager.getStatusText().startsWith ("Could not save favorites and recents: cannot write"));
    EXPECT_EQ (OrvelPresetManager::getPresetRootFolder().getNumberOfChildFiles (juce::File::findFiles, ".*.tmp"), 0);
}

TEST_F (BrowserState, TwoInstancesNeverUndoEachOthersChanges)
{
    OrvelAudioProcessor first, second; // both read the (empty) file before either changed it
    auto& a = *first.presetManager;
    auto& b = *second.presetManager;

    ASSERT_TRUE (a.setFavorite ("user:a", true));
    b.pushRecent ("factory:init"); // a load in the other instance keeps the favourite
    ASSERT_TRUE (b.toggleFavorite ("user:b"));
    a.pushRecent ("user:a");
    EXPECT_EQ (listsInFile().favorites, juce::StringArray ("user:a", "user:b"));
    EXPECT_EQ (listsInFile().recents, juce::StringArray ("user:a", "factory:init"));
    EXPECT_EQ (b.favorites, juce::StringArray ("user:a", "user:b")); // each change brings the other's along

    // A toggle goes the way its own instance shows it, and removes only that one.
    ASSERT_TRUE (b.toggleFavorite ("user:a"));
    ASSERT_TRUE (a.setFavorite ("user:c", true));
    EXPECT_EQ (listsInFile().favorites, juce::StringArray ("user:b", "user:c"));
    ASSERT_TRUE (b.clearRecents());
    a.forgetBrowserId ("user:b");
    EXPECT_EQ (listsInFile().favorites, juce::StringArray ("user:c"));
    EXPECT_TRUE (listsInFile().recents.isEmpty());
}

// A load while another holder keeps the browser-state lock past the wait
// cannot write its recent: it stays in this instance's list and goes into the
// file with its next change that can be written, after what others wrote.
TEST_F (BrowserState, ARecentThatCouldNotBeWrittenIsWrittenWithTheNextChange)
{
    OrvelAudioProcessor first, second;
    auto& a = *first.presetManager;
    auto& b = *second.presetManager;
    a.pushRecent ("user:old");

    {
        orvel::platform::NamedLock held ("BrowserState", OrvelPresetManager::getPresetRootFolder());
        ASSERT_TRUE (held.enter (0));
        a.pushRecent ("user:while-held"); // waits out its limit, then gives up on the file
        held.exit();
    }
    EXPECT_EQ (a.recents, juce::StringArray ("user:while-held", "user:old"));
    EXPECT_EQ (listsInFile().recents, juce::StringArray ("user:old"));

    b.pushRecent ("user:other");
    ASSERT_TRUE (a.setFavorite ("user:fav", true));
    EXPECT_EQ (listsInFile().recents, juce::StringArray ("user:while-held", "user:other", "user:old"));
    EXPECT_EQ (a.recents, listsInFile().recents);

    // Written once: a later change of the other instance keeps it, and clearing clears it.
    b.pushRecent ("user:later");
    EXPECT_EQ (listsInFile().recents, juce::StringArray ("user:later", "user:while-held", "user:other", "user:old"));
    ASSERT_TRUE (a.clearRecents());
    a.pushRecent ("user:after");
    EXPECT_EQ (listsInFile().recents, juce::StringArray ("user:after"));
}

TEST_F (BrowserState, TwoProcessesNeverUndoEachOthersChanges)
{
    OrvelAudioProcessor processor; // each child works on its own copy of this instance
    auto& manager = *processor.presetManager;
    constexpr int perChild = 40;

    int gate[2];
    ASSERT_EQ (::pipe (gate), 0);
    std::vector<pid_t> children;
    for (const char* prefix : { "user:p", "user:q" })
    {
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            char go;
            ::close (gate[1]);
            (void) ! ::read (gate[0], &go, 1); // both start together
            bool ok = true;
            for (int i = 0; i < perChild; ++i)
            {
                if (! manager.setFavorite (prefix + juce::String (i), true))
                {
                    std::fprintf (stderr, "%s\n", manager.getStatusText().toRawUTF8());
                    ok = false;
                }
                manager.pushRecent (prefix + juce::String (i));
            }
            ::_exit (ok ? 0 : 1);
        }
        children.push_back (child);
    }
    ::close (gate[0]);
    ::close (gate[1]); // end of file: go

    for (const auto child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    const auto lists = listsInFile();
    EXPECT_EQ (lists.favorites.size(), 2 * perChild);
    for (int i = 0; i < perChild; ++i)
    {
        EXPECT_TRUE (lists.favorites.contains ("user:p" + juce::String (i))) << i;
        EXPECT_TRUE (lists.favorites.contains ("user:q" + juce::String (i))) << i;
    }
    // Every push is applied under the lock to the list the file holds at that
    // moment, so the file ends with the newest 20 of the 80 distinct pushes:
    // the list is full, and each child's entries are its own newest pushes, in
    // order, with none left out or repeated. The one that finished last is in
    // front.
    ASSERT_EQ (lists.recents.size(), OrvelPresetManager::maximumRecents) << lists.recents.joinIntoString (" ").toStdString();
    for (const juce::String prefix : { "user:p", "user:q" })
    {
        juce::StringArray own, expected;
        for (const auto& id : lists.recents)
            if (id.startsWith (prefix))
                own.add (id);
        for (int i = perChild - 1; expected.size() < own.size(); --i)
            expected.add (prefix + juce::String (i));
        EXPECT_EQ (own, expected) << lists.recents.joinIntoString (" ").toStdString();
    }
    EXPECT_TRUE (lists.recents[0] == "user:p" + juce::String (perChild - 1) || lists.recents[0] == "user:q" + juce::String (perChild - 1));
}

TEST_F (BrowserState, AHugeFileIsCutToTheLimitsWhenRead)
{
    // 20,000 favourites, each twice, then 20,000 recents.
    std::string body;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 20000; ++i)
            body += "<Favorite id=\"user:" + std::to_string (i) + "\"/>";
    for (int i = 0; i < 20000; ++i)
        body += "<Recent id=\"r" + std::to_string (i) + "\"/>";
    writeBytes (OrvelPresetManager::getBrowserStateFile(), browserFile ("version=\"1\"", body));

    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    ASSERT_EQ (manager.favorites.size(), OrvelPresetManager::maximumFavorites); // the first ones, in file order
    EXPECT_EQ (manager.favorites[0], "user:0");
    EXPECT_EQ (manager.favorites[OrvelPresetManager::maximumFavorites - 1],
               "user:" + juce::String (OrvelPresetManager::maximumFavorites - 1));
    EXPECT_EQ (manager.recents.size(), OrvelPresetManager::maximumRecents);

    // A full list takes no new favourite, says why, and still lets one go.
    EXPECT_FALSE (manager.setFavorite ("user:new", true));
    EXPECT_EQ (manager.getStatusText(), "The favorites list is full. Remove a favorite first.");
    EXPECT_FALSE (manager.isFavorite ("user:new"));
    EXPECT_TRUE (manager.toggleFavorite ("user:0"));
    EXPECT_TRUE (manager.toggleFavorite ("user:new"));
    EXPECT_EQ (listsInFile().favorites.size(), OrvelPresetManager::maximumFavorites);
}
