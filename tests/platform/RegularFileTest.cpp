/*
 * Checks the functions that open, read, copy or move aside files which may turn out to be
 * something else, such as a FIFO, a device or a folder. Opening a FIFO for reading can block until
 * a writer appears, so those calls run inside returnsWithoutWaitingOnFifo. The first cases expect
 * such files to be refused, the last expects them to be renamed while regular files stay put.
 */
#include "platform/DataRoot.h"
#include "platform/RegularFile.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

namespace
{
class RegularFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A new name for each test, so leftovers of an earlier run cannot interfere.
        folder = orvel::platform::getUserDataRoot().getNonexistentChildFile ("regular", {});
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (RegularFileTest, ReadsRegularFilesUpToOneBytePastTheLimit)
{
    const auto file = folder.getChildFile ("data.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    juce::MemoryBlock data;
    ASSERT_TRUE (orvel::platform::readRegularFile (file, 100, data));
    EXPECT_EQ (data.toString(), "0123456789");
    // With a limit of 4 the call still succeeds but delivers 5 bytes. A caller has to compare the
    // size with its limit to notice a file that is too large.
    ASSERT_TRUE (orvel::platform::readRegularFile (file, 4, data));
    EXPECT_EQ (data.toString(), "01234"); // one byte more shows the file is too large

    const auto stream = orvel::platform::openRegularFile (file);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 10);
    ASSERT_TRUE (stream->setPosition (7));
    // Zeroed, and longer than the 3 bytes left after position 7 of 10, so the text stays
    // terminated for the string comparison.
    char tail[8] {};
    EXPECT_EQ (stream->read (tail, 8), 3);
    EXPECT_STREQ (tail, "789");
    EXPECT_TRUE (stream->isExhausted());

    const auto copy = folder.getChildFile ("copy.bin");
    // The old content is longer than the new, so a copy that did not shorten the file would leave
    // its tail behind.
    ASSERT_TRUE (copy.replaceWithText ("a longer text that the copy must replace whole"));
    ASSERT_TRUE (orvel::platform::copyRegularFile (file, copy));
    EXPECT_EQ (copy.loadFileAsString(), "0123456789");
}

TEST_F (RegularFileTest, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    const auto fifo = folder.getChildFile ("Planted.orvelpreset");
    ASSERT_TRUE (orvel::test::makeFifo (fifo));
    const auto missing = folder.getChildFile ("absent");

    for (const auto& file : { fifo, folder, missing, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_TRUE (orvel::test::returnsWithoutWaitingOnFifo (fifo, [&] {
            // Starts with one byte in it, so the size of 0 shows that a refused read empties the
            // buffer.
            juce::MemoryBlock data ("x", 1);
            EXPECT_FALSE (orvel::platform::readRegularFile (file, 1024, data));
            EXPECT_EQ (data.getSize(), 0u);
            EXPECT_EQ (orvel::platform::openRegularFile (file), nullptr);
            EXPECT_FALSE (orvel::platform::copyRegularFile (file, folder.getChildFile ("copy")));
        }));
    }

    // A link is followed unless the caller says otherwise.
    const auto target = folder.getChildFile ("target.txt");
    ASSERT_TRUE (target.replaceWithText ("linked"));
    const auto link = folder.getChildFile ("link.txt");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    // The result is a plain file descriptor that the caller must close; -1 means refused.
    const int followed = orvel::platform::openRegularFileForReading (link);
    EXPECT_GE (followed, 0);
    ::close (followed);
    EXPECT_EQ (orvel::platform::openRegularFileForReading (link, false), -1);
}
} // namespace

namespace
{
// A file that a framework opens itself is checked before: whatever is not a
// regular file is renamed out of the way without being opened.
TEST_F (RegularFileTest, WhatIsNotARegularFileIsMovedAsideWithoutBlocking)
{
    const auto settings = folder.getChildFile (".config/Orvel.settings");
    ASSERT_TRUE (orvel::test::makeFifo (settings));
    bool moved = false;
    EXPECT_TRUE (orvel::test::returnsWithoutWaitingOnFifo (settings, [&] {
        moved = orvel::platform::moveAsideUnlessRegularFile (settings);
    }));
    EXPECT_TRUE (moved);
    EXPECT_FALSE (settings.exists());
    const auto aside = settings.getSiblingFile ("Orvel.settings.unusable");
    struct stat info {};
    // lstat looks at the entry without opening it. Finding a FIFO there shows that the original
    // was renamed, not replaced by a new file.
    ASSERT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));

    // A second one goes beside the first; a folder is moved as well.
    ASSERT_TRUE (orvel::test::makeFifo (settings));
    EXPECT_TRUE (orvel::platform::moveAsideUnlessRegularFile (settings));
    // The name ending in .unusable is already taken, so the second FIFO must get another one and
    // not overwrite the first.
    EXPECT_TRUE (aside.exists());
    EXPECT_FALSE (settings.exists());
    ASSERT_TRUE (settings.createDirectory());
    EXPECT_TRUE (orvel::platform::moveAsideUnlessRegularFile (settings));
    EXPECT_FALSE (settings.exists());

    // A regular file, a link to one, a missing file and a dangling link stay.
    ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES/>"));
    const auto link = folder.getChildFile ("link.settings");
    ASSERT_TRUE (settings.createSymbolicLink (link, true));
    const auto dangling = folder.getChildFile ("dangling.settings");
    ASSERT_TRUE (folder.getChildFile ("gone").createSymbolicLink (dangling, true));
    // False means that nothing was moved. The missing file and the dangling link count here too,
    // as neither has anything in the way of a file still to be created.
    for (const auto& file : { settings, link, folder.getChildFile ("absent"), dangling })
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_FALSE (orvel::platform::moveAsideUnlessRegularFile (file));
    }
    EXPECT_EQ (settings.loadFileAsString(), "<PROPERTIES/>");
    // The links must still be links, not files or renamed entries.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (dangling.isSymbolicLink());
}
} // namespace
