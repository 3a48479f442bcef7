/*
 * Checks how diagnostic events become text and how a log file behaves near its size limit. The
 * first test compares formatted lines and the names of event ids 0 to 12. The fixture then gives
 * its tests a file path in a folder of its own, fills that file to a chosen size and reads back
 * what was added behind the filling. Each cap case builds a fresh log object on the filled file,
 * because a log that has reached its limit writes nothing more in its lifetime.
 */
#include "platform/DataRoot.h"
#include "services/DiagnosticLog.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvel::services::diagnostics;

TEST (DiagnosticLog, EventLinesCarryTheNameAndTwoFixedDecimals)
{
    struct Case
    {
        DiagnosticEvent event;
        const char* expected;
    };
    // Ids 13 and -1 lie just outside the 13 known ones and must give "unknown". Values are
    // rounded, not cut: 0.004999 gives 0.00 and 0.126 gives 0.13.
    const Case cases[] {
        { { prepared, 2, 48000.0, 512.0, 1781234567890 }, "1781234567890 instance=2 event=prepared a=48000.00 b=512.00" },
        { { instanceCreated, 1, 0.0, 0.0, 5 }, "5 instance=1 event=instance_created a=0.00 b=0.00" },
        { { effectAdded, 3, -1.0, 17.0, 7 }, "7 instance=3 event=effect_added a=-1.00 b=17.00" },
        { { stateLoaded, 1, 123456789.0, -1.5, 7 }, "7 instance=1 event=state_loaded a=123456789.00 b=-1.50" },
        { { effectRemoved, 1, 0.004999, 0.126, 7 }, "7 instance=1 event=effect_removed a=0.00 b=0.13" },
        { { 13, 1, 0.0, 0.0, 7 }, "7 instance=1 event=unknown a=0.00 b=0.00" },
        { { -1, 1, 0.0, 0.0, 7 }, "7 instance=1 event=unknown a=0.00 b=0.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatEventLine (c.event), c.expected);

    // The position in this table is the event id, so the order has to match the numbers of the
    // event constants.
    const char* const names[] { "instance_created", "instance_closed", "prepared", "released", "state_saved",
                                "state_loaded", "state_rejected", "sound_state_applied", "preset_saved", "editor_opened",
                                "editor_closed", "effect_added", "effect_removed" };
    for (int32_t id = 0; id < 13; ++id)
        EXPECT_STREQ (getEventName (id), names[id]);
}

class DiagnosticLogCap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = orvel::platform::getUserDataRoot().getChildFile ("log-cap").getNonexistentChildFile ("cap", ".log");
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    }

    void TearDown() override { file.getParentDirectory().deleteRecursively(); }

    void fillTo (int64_t size)
    {
        juce::MemoryBlock filler (static_cast<size_t> (size));
        filler.fillWith ('x');
        ASSERT_TRUE (file.replaceWithData (filler.getData(), filler.getSize()));
    }

    // Takes a byte offset, not a character count. When nothing was added behind the offset, the
    // result is an empty string.
    juce::String tail (int64_t from) const
    {
        juce::MemoryBlock all;
        file.loadFileAsData (all);
        return juce::String::fromUTF8 (static_cast<const char*> (all.getData()) + from, static_cast<int> (all.getSize()) - static_cast<int> (from));
    }

    juce::File file;
};

// Four lines of eight characters: 40 bytes as written (CR LF), 36 if line ends counted one byte.
const juce::StringArray fortyBytePass { "abcdefgh", "abcdefgh", "abcdefgh", "abcdefgh" };

TEST_F (DiagnosticLogCap, APassIsWrittenOnlyWhenEveryByteFits)
{
    struct Case
    {
        int64_t startSize;
        bool passWritten;
        bool limitLineWritten;
    };
    // The limit line is 23 characters plus CR LF, so 25 bytes. With 39 bytes left the 40-byte pass
    // is refused whole and the limit line is written instead; with 24 left neither fits and the
    // file stays as it was.
    const Case cases[] {
        { DiagnosticLogFile::sizeLimit - 41, true, false },
        { DiagnosticLogFile::sizeLimit - 40, true, false },  // ends exactly at the limit
        { DiagnosticLogFile::sizeLimit - 39, false, true },
        { DiagnosticLogFile::sizeLimit - 38, false, true },  // fits only if CR LF counted as one byte
        { DiagnosticLogFile::sizeLimit - 25, false, true },  // the limit line ends exactly at the limit
        { DiagnosticLogFile::sizeLimit - 24, false, false }, // not even the limit line fits
        { 1048560, false, false },
    };

    for (const auto& c : cases)
    {
        // Filling replaces the previous case's file, and the log object is new as well, since a
        // reached limit would carry over to the next case.
        fillTo (c.startSize);
        DiagnosticLogFile log (file);
        log.appendPass (fortyBytePass);

        const auto expected = c.passWritten ? DiagnosticLogFile::joinLines (fortyBytePass)
                            : c.limitLineWritten ? juce::String ("Log size limit reached.\r\n")
                                                 : juce::String();
        EXPECT_EQ (tail (c.startSize), expected) << c.startSize;
        EXPECT_EQ (log.hasReachedLimit(), ! c.passWritten) << c.startSize;
        EXPECT_LE (file.getSize(), DiagnosticLogFile::sizeLimit);

        // Once the limit is reached nothing more is written in this lifetime, not even a pass that would fit.
        const auto size = file.getSize();
        if (log.hasReachedLimit())
        {
            log.appendPass ({ "x" });
            EXPECT_EQ (file.getSize(), size);
        }
    }
}

TEST_F (DiagnosticLogCap, HeaderReplacesTheFileAndPassesAppend)
{
    fillTo (100);
    DiagnosticLogFile log (file);
    ASSERT_TRUE (log.writeHeader ({ "first", "second" }));
    log.appendPass ({ "third" });
    // An empty pass must add nothing, not even a blank line.
    log.appendPass ({});
    log.appendPass ({ "fourth", "fifth" });
    EXPECT_EQ (file.loadFileAsString(), "first\r\nsecond\r\nthird\r\nfourth\r\nfifth\r\n");
    EXPECT_FALSE (log.hasReachedLimit());
}
} // namespace
