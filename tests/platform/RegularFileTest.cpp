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
    ASSERT_TRUE (orvel::platform::readRegularFile (file, 4, data));
    EXPECT_EQ (data.toString(), "01234"); // one byte more shows the file is too large

    const auto stream = orvel::platform::openRegularFile (file);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 10);
    ASSERT_TRUE (stream->setPosition (7));
    char tail[8] {};
    EXPECT_EQ (stream->read (tail, 8), 3);
    EXPECT_STREQ (tail, "789");
    EXPECT_TRUE (stream->isExhausted());

    const auto copy = folder.getChildFile ("copy.bin");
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
    const int followed = orvel::platform::openRegularFileForReading (link);
    EXPECT_GE (followed, 0);
    ::close (followed);
    EXPECT_EQ (orvel::platform::openRegularFileForReading (link, false), -1);
}
} // namespace
