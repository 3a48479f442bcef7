/*
 * Exercises NamedLock, an exclusive lock backed by a file, between objects, threads and forked
 * processes. Two locks compete when they share both name and folder, so the cases build several
 * objects on the fixture's folder and check which enter succeeds. Each successful enter is paired
 * with an exit. The later cases put wrong things in the lock file's place and check the error code
 * that enter reports.
 */
#include "platform/DataRoot.h"
#include "platform/NamedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using orvel::platform::NamedLock;

class NamedLockTest : public ::testing::Test
{
protected:
    // This only picks an unused name and creates nothing, so the first enter has to make the
    // folder itself.
    void SetUp() override { folder = orvel::platform::getUserDataRoot().getNonexistentChildFile ("locks-test", ""); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (NamedLockTest, TwoLockObjectsOfOneProcessExcludeEachOther)
{
    // The third lock differs only in its name, which shows that the name and not the folder
    // decides who competes.
    NamedLock first ("OrvelUpdates-1f", folder), second ("OrvelUpdates-1f", folder), unrelated ("OrvelUpdates-2f", folder);

    ASSERT_TRUE (first.enter (0));
    EXPECT_TRUE (first.isHeldByCurrentThread());
    EXPECT_FALSE (second.enter (0));
    EXPECT_FALSE (second.enter (60)); // waits, then gives up
    EXPECT_FALSE (second.isHeldByCurrentThread());
    EXPECT_TRUE (unrelated.enter (0));
    unrelated.exit();

    first.exit();
    EXPECT_TRUE (second.enter (0));
    EXPECT_FALSE (first.enter (0));
    second.exit();
}

TEST_F (NamedLockTest, TheHoldingThreadMayEnterAgain)
{
    NamedLock lock ("nested", folder), other ("nested", folder);

    ASSERT_TRUE (lock.enter (0));
    ASSERT_TRUE (lock.enter (0));
    lock.exit();
    // Two enters need two exits: the count has gone from 2 to 1 here, and only the next exit frees
    // the lock for the other object.
    EXPECT_FALSE (other.enter (0)); // still held once
    lock.exit();
    EXPECT_TRUE (other.enter (0));
    other.exit();
}

TEST_F (NamedLockTest, OtherThreadsWaitForTheHolder)
{
    NamedLock lock ("threads", folder);
    ASSERT_TRUE (lock.enter (0));

    // The same object from another thread is not re-entered: it waits like anyone.
    std::atomic<bool> entered { false };
    // Whether the waiter is already blocked or has not yet run, entered must stay false until this
    // thread calls exit.
    std::thread waiter ([&] {
        if (lock.enter (-1))
        {
            entered = true;
            lock.exit();
        }
    });

    // This thread already holds the lock, but through another object, so the hold does not carry
    // over and the attempt times out.
    NamedLock fromThisThread ("threads", folder);
    EXPECT_FALSE (fromThisThread.enter (50));
    EXPECT_FALSE (entered.load());

    lock.exit();
    // Joining first makes the check of entered certain, since the waiter sets it before it ends.
    waiter.join();
    EXPECT_TRUE (entered.load());
}

TEST_F (NamedLockTest, AnotherProcessExcludesUntilItReleasesOrDies)
{
    NamedLock lock ("processes", folder);

    for (const bool killed : { false, true })
    {
        // The child reports over ready that it holds the lock; the parent tells it over release to
        // let go. Without this handshake the parent might try the lock before the child has it.
        int ready[2], release[2];
        ASSERT_EQ (::pipe (ready), 0);
        ASSERT_EQ (::pipe (release), 0);

        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            NamedLock held ("processes", folder);
            const char status = held.enter (0) ? 'y' : 'n';
            if (::write (ready[1], &status, 1) != 1)
                ::_exit (2);
            char ignored;
            // Repeats the read when it fails, for example when a signal interrupts it, so that the
            // child does not let go early.
            while (::read (release[0], &ignored, 1) < 0)
            {
            }
            held.exit();
            ::_exit (0);
        }

        char status = 0;
        ASSERT_EQ (::read (ready[0], &status, 1), 1);
        ASSERT_EQ (status, 'y');
        EXPECT_FALSE (lock.enter (0));

        if (killed)
            ::kill (child, SIGKILL); // the system releases a dead holder's lock
        else
            EXPECT_EQ (::write (release[1], "x", 1), 1);

        int exitStatus = 0;
        // Waiting for the child's end comes before the next enter, because kill returns before the
        // process is necessarily gone and the lock could still be held.
        ASSERT_EQ (::waitpid (child, &exitStatus, 0), child);
        EXPECT_TRUE (lock.enter (0)) << (killed ? "killed" : "released");
        lock.exit();

        for (const int fd : { ready[0], ready[1], release[0], release[1] })
            ::close (fd);
    }
}

TEST_F (NamedLockTest, ALockFileThatCannotBeOpenedIsAFailure)
{
    // Where the folder should be, a file.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_FALSE (NamedLock ("blocked", folder).enter (0));
    EXPECT_FALSE (NamedLock ("blocked", folder).enter (30));
    ASSERT_TRUE (folder.deleteFile());

    // Where the lock file should be, a folder or a symbolic link.
    NamedLock asFolder ("taken", folder);
    ASSERT_TRUE (asFolder.getLockFile().createDirectory().wasOk());
    EXPECT_FALSE (asFolder.enter (0));

    NamedLock asLink ("linked", folder);
    ASSERT_TRUE (folder.getChildFile ("target").replaceWithText (""));
    // The link leads to an ordinary file that could be opened, so the refusal is due to the link
    // itself.
    ASSERT_TRUE (folder.getChildFile ("target").createSymbolicLink (asLink.getLockFile(), true));
    EXPECT_FALSE (asLink.enter (0));
}

TEST_F (NamedLockTest, AFailureSaysWhetherTheLockWasBusyOrCouldNotBeMade)
{
    NamedLock held ("reason", folder), waiting ("reason", folder);
    ASSERT_TRUE (held.enter (0));
    // Starts at a value that is not expected, so the 0 below proves that enter wrote it.
    int error = -1;
    EXPECT_FALSE (waiting.enter (20, error));
    EXPECT_EQ (error, 0); // busy: someone holds it
    held.exit();
    EXPECT_TRUE (waiting.enter (0, error));
    EXPECT_EQ (error, 0);
    waiting.exit();

    struct Case
    {
        const char* label;
        std::function<void()> block;
        // With "Locks" the file in the way is the parent of the lock's folder, not the folder
        // itself.
        const char* lockFolderBelow; // the lock's folder, below `folder`
        int expected;
    };
    const Case cases[] {
        { "folder is a file", [this] { folder.replaceWithText ("x"); }, "", ENOTDIR },
        { "a parent is a file", [this] { folder.replaceWithText ("x"); }, "Locks", ENOTDIR },
        { "lock file is a folder", [this] { folder.getChildFile ("blocked.lock").createDirectory(); }, "", EISDIR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        folder.deleteRecursively();
        c.block();
        NamedLock blocked ("blocked", juce::String (c.lockFolderBelow).isEmpty() ? folder : folder.getChildFile (c.lockFolderBelow));
        // A failure to open must report the same code whether or not the caller is willing to
        // wait.
        for (const int timeout : { 0, 30 })
        {
            // Reset each time, so a code from the previous attempt cannot satisfy the check.
            error = 0;
            EXPECT_FALSE (blocked.enter (timeout, error));
            EXPECT_EQ (error, c.expected) << std::strerror (error);
        }
        folder.deleteFile();
    }
}

TEST_F (NamedLockTest, DefaultFolderIsUnderTheDataRoot)
{
    NamedLock lock ("default-folder");
    EXPECT_EQ (lock.getLockFile().getParentDirectory(), orvel::platform::getUserDataRoot().getChildFile ("Locks"));
    ASSERT_TRUE (lock.enter (0));
    EXPECT_TRUE (lock.getLockFile().existsAsFile());
    lock.exit();
}
} // namespace
