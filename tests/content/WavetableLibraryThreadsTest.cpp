// The wavetable library used from the editor's thread and a worker at once:
// the list, the entries handed out and the bank cache stay whole. Built with
// ThreadSanitizer (scripts/sanitize.sh thread) this reports any unguarded access.
#include "WavetableTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using orvel::test::writeTable;
using Library = OrvelWavetableLibrary;

class WavetableLibraryThreadsTest : public orvel::test::WavetableLibraryFixture
{
};

TEST_F (WavetableLibraryThreadsTest, EditorAndWorkerShareOneLibrary)
{
    ASSERT_TRUE (writeTable (userFolder.getChildFile ("Steady.wav"), 2, 512));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (writeTable (userFolder.getChildFile ("Cold " + juce::String (i) + ".wav"), 2, 512));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writeTable (scratch.getChildFile ("New " + juce::String (i) + ".wav"), 2, 512));

    Library library;
    juce::String firstError;
    const int steadyFrames = library.loadBank ("user:Steady.wav", firstError, true)->getNumFrames();
    std::atomic<bool> workerDone { false };
    std::atomic<int> workerFailures { 0 };
    juce::String regionId;

    // The worker: imports, regions, rebuilt lists and banks nobody holds, so
    // each is decoded again and enters the cache again.
    std::thread worker ([&]
    {
        for (int round = 0; round < 3; ++round)
        {
            if (! library.importWav (scratch.getChildFile ("New " + juce::String (round) + ".wav")).ok)
                ++workerFailures;
            for (int i = 0; i < 4; ++i)
            {
                juce::String error;
                if (library.loadBank ("user:Cold " + juce::String (i) + ".wav", error, true) == nullptr)
                    ++workerFailures;
            }
            library.refreshNow();
        }
        const auto region = library.createRegion ("user:Steady.wav", 0.0f, 0.5f);
        if (! region.ok)
            ++workerFailures;
        regionId = region.id;
        workerDone = true;
    });

    // The editor: rescans, walks the list, looks entries up and selects tables.
    int editorRounds = 0;
    while (! workerDone || editorRounds < 20)
    {
        ++editorRounds;
        if (editorRounds % 5 == 0)
            library.rescan();
        const auto entries = library.getEntries();
        ASSERT_FALSE (entries.empty());
        EXPECT_EQ (entries.front().id, Library::factoryCoreId);
        for (const auto& entry : entries)
        {
            if (entry.kind != Library::userKind)
                continue;
            if (const auto found = library.findEntry (entry.id))
            {
                EXPECT_EQ (found->id, entry.id);
            }
        }

        juce::String error;
        const auto steady = library.loadBank ("user:Steady.wav", error, true);
        ASSERT_NE (steady, nullptr) << error;
        EXPECT_EQ (steady->getNumFrames(), steadyFrames);
        EXPECT_EQ (library.findLoadedBank ("user:Steady.wav"), steady);
    }
    worker.join();

    EXPECT_EQ (workerFailures.load(), 0);
    for (const auto* id : { "user:New 0.wav", "user:New 1.wav", "user:New 2.wav" })
        EXPECT_NE (library.findEntry (id), nullptr) << id;
    EXPECT_NE (library.findEntry (regionId), nullptr) << regionId;
}

// An entry handed out stays readable after the list it came from was replaced.
TEST_F (WavetableLibraryThreadsTest, AnEntryOutlivesTheRescanThatDropsIt)
{
    ASSERT_TRUE (writeTable (userFolder.getChildFile ("Gone.wav"), 2, 512));
    Library library;
    const auto entry = library.findEntry ("user:Gone.wav");
    ASSERT_NE (entry, nullptr);
    const auto list = library.getEntries();

    userFolder.getChildFile ("Gone.wav").deleteFile();
    library.refreshNow();
    EXPECT_EQ (library.findEntry ("user:Gone.wav"), nullptr);
    EXPECT_EQ (entry->name, "Gone");
    EXPECT_EQ (list.size(), library.getEntries().size() + 1);
}
} // namespace
