#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using orvel::platform::writeTextFileAtomically;

struct AtomicFileTest : ::testing::Test
{
    juce::TemporaryFile folderHolder;
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

};

TEST_F (AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporary)
{
    const auto target = folder.getChildFile ("Sub/settings.json");
    ASSERT_TRUE (writeTextFileAtomically (target, "first version, longer than the second"));
    ASSERT_TRUE (writeTextFileAtomically (target, "second"));
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (AtomicFileTest, FailureKeepsWhatWasThere)
{
    // A folder in the target's place: refused, folder and its content untouched.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.getChildFile ("inner").create().wasOk());
    EXPECT_FALSE (writeTextFileAtomically (blocked, "x"));
    EXPECT_TRUE (blocked.getChildFile ("inner").existsAsFile());

    // An empty folder too (a delete-then-move would have removed it).
    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    EXPECT_FALSE (writeTextFileAtomically (empty, "x"));
    EXPECT_TRUE (empty.isDirectory());

    // A parent that is a file cannot hold the target.
    const auto plain = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("keep"));
    EXPECT_FALSE (writeTextFileAtomically (plain.getChildFile ("below"), "x"));
    EXPECT_EQ (plain.loadFileAsString(), "keep");

    // No temporary file is left behind by any of the failures.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*.tmp"), 0);
}

TEST_F (AtomicFileTest, ConcurrentReaderSeesOneWholeVersion)
{
    const auto target = folder.getChildFile ("shared.xml");
    const juce::String a = juce::String::repeatedString ("a", 40000);
    const juce::String b = juce::String::repeatedString ("b", 30000);
    ASSERT_TRUE (writeTextFileAtomically (target, a));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread reader ([&] {
        while (! done.load())
        {
            juce::MemoryBlock data;
            juce::FileInputStream in (target);
            if (! in.openedOk())
            {
                torn++;
                continue;
            }
            // Read the open file to its end: its size by path may already be the next version's.
            char buffer[4096];
            for (int got; (got = in.read (buffer, (int) sizeof (buffer))) > 0;)
                data.append (buffer, (size_t) got);
            const auto text = data.toString();
            if (text != a && text != b)
                torn++;
        }
    });

    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (writeTextFileAtomically (target, (i % 2) == 0 ? b : a));

    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
}
} // namespace
