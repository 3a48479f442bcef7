/*
 * Runs ensureFolderExists against real folders in the temporary directory. One case lets six
 * threads create the same deep path at once, the other puts a plain file where a folder is wanted.
 * Both delete their root at the end.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using orvel::platform::ensureFolderExists;

// Two instances creating the same per-user folder at once must both succeed;
// the loser of the race used to be told that creating it failed.
TEST (Folders, ConcurrentCreationOfTheSameDeepFolderSucceedsEverywhere)
{
    const auto root = juce::File::createTempFile ("folders");
    for (int round = 0; round < 20; ++round)
    {
        // A fresh path each round, so the threads race over several missing levels and not just
        // the last one.
        const auto folder = root.getChildFile ("r" + juce::String (round) + "/a/b/c/d");
        std::atomic<int> failures { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back ([&] {
                // Holds early threads back until all six exist; otherwise the first could finish
                // before the last has started.
                while (! go.load())
                    std::this_thread::yield();
                if (! ensureFolderExists (folder))
                    ++failures;
            });
        go = true;
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ (failures.load(), 0) << "round " << round;
        EXPECT_TRUE (folder.isDirectory());
    }
    root.deleteRecursively();
}

TEST (Folders, AFileInTheWayIsAFailure)
{
    const auto root = juce::File::createTempFile ("folders");
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto file = root.getChildFile ("taken");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (ensureFolderExists (file));
    // Here the obstacle is a parent, so no folder can be made below it.
    EXPECT_FALSE (ensureFolderExists (file.getChildFile ("below")));
    EXPECT_FALSE (ensureFolderExists (juce::File()));
    EXPECT_TRUE (ensureFolderExists (root));
    root.deleteRecursively();
}
} // namespace
