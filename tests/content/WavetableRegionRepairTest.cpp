/*
 * Checks four operations of the wavetable library against real WAV files on disk: reading a source
 * overview, cutting a region into a new file, repairing one missing table, and relinking several
 * from a folder. Each test writes its input WAVs, builds a library, calls it, then compares the
 * returned result with what is on disk. Files in userFolder are reached through "user:" ids, while
 * scratch holds files the library has not indexed, such as a WAV the user picks for a repair.
 * Messages are compared word for word, so rewording one in the library breaks these tests.
 */
#include "WavetableTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using orvel::test::cycles;
using orvel::test::writeTable;
using orvel::test::writeWav;
using Library = OrvelWavetableLibrary;

class WavetableRegionRepairTest : public orvel::test::WavetableLibraryFixture
{
protected:
    // The write is checked with EXPECT, not ASSERT, because a gtest fatal assertion cannot be used
    // in a function that returns a value. A failed write therefore marks the test as failed, but
    // the path is still returned.
    juce::File userWav (const juce::String& name, int frames = 8)
    {
        userFolder.createDirectory();
        const auto file = userFolder.getChildFile (name);
        EXPECT_TRUE (writeTable (file, frames));
        return file;
    }
};

// The reader takes ownership of the stream and closes the file when it is destroyed. Passing true
// makes JUCE delete the stream as well when the header cannot be parsed, in which case the result
// is null.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}
} // namespace

//==============================================================================
TEST_F (WavetableRegionRepairTest, OverviewHas256ColumnsThatAlwaysHoldZero)
{
    userFolder.createDirectory();
    // 100 samples are fewer than the 256 columns, so neighbouring columns have to share samples.
    // The channels hold constants of opposite sign: the minimum can only come from the second and
    // the maximum only from the first, which shows that both channels are merged into each column.
    std::vector<float> positive (100, 0.5f), negative (100, -0.25f);
    ASSERT_TRUE (writeWav (userFolder.getChildFile ("Short.wav"), { positive, negative }, 44100.0, 24));

    Library library;
    // Starts non-empty so that the check below proves a successful call clears old text.
    juce::String error = "stale";
    const auto overview = library.readSourceOverview ("user:Short.wav", error);
    ASSERT_TRUE (overview.ok);
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (overview.sampleRate, 44100.0);
    EXPECT_EQ (overview.lengthInSamples, 100);
    EXPECT_EQ (overview.numChannels, 2);
    EXPECT_EQ (overview.bitsPerSample, 24);
    for (size_t i = 0; i < 256; ++i)
    {
        EXPECT_NEAR (overview.minimum[i], -0.25f, 1e-6f) << i; // every column reads at least one sample
        EXPECT_NEAR (overview.maximum[i], 0.5f, 1e-6f) << i;
    }

    // Not a user table: nothing, and no text.
    const auto factory = library.readSourceOverview ("factory:core", error);
    EXPECT_FALSE (factory.ok);
    EXPECT_TRUE (error.isEmpty());
    // A refused overview comes back with zeroed data, not with values from the earlier read.
    EXPECT_EQ (factory.maximum[0], 0.0f);

    // The library was built before this file existed, hence the rescan before its id is used. The
    // name is that of a WAV but the content is plain text, so the failure comes from reading it.
    userFolder.getChildFile ("Bad.wav").replaceWithText ("no audio");
    library.rescan();
    EXPECT_FALSE (library.readSourceOverview ("user:Bad.wav", error).ok);
    EXPECT_EQ (error, "Could not read the source WAV overview.");
}

TEST_F (WavetableRegionRepairTest, RegionsAreNewFilesNamedByTheirRange)
{
    // 24-bit stereo source at 44.1 kHz: the region keeps its format.
    userFolder.createDirectory();
    const auto source = cycles (16);
    ASSERT_TRUE (writeWav (userFolder.getChildFile ("Pad.wav"), { source, source }, 44100.0, 24));
    const auto sourceBytes = userFolder.getChildFile ("Pad.wav").loadFileAsString();

    Library library;
    const auto first = library.createRegion ("user:Pad.wav", 0.1f, 0.455f);
    ASSERT_TRUE (first.ok) << first.message;
    // The range is written as percentages with two decimals: 0.1 gives 10.00 and 0.455 gives
    // 45.50.
    EXPECT_EQ (first.id, "user:Pad - Region 10.00-45.50.wav");
    const auto entry = library.findEntry (first.id);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (first.message, "Created Pad - Region 10.00-45.50 (" + juce::String (entry->frames) + " frames). Select LOAD TO OSC to use this region.");
    EXPECT_TRUE (sidecarFileFor (entry->file).existsAsFile());

    const auto reader = readerFor (entry->file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    const auto length = (double) source.size();
    // Start and end are each rounded to a sample and then subtracted; rounding the length once can
    // differ by one. With 106 samples, 10.6 becomes 11 and 48.23 becomes 48, giving 37, while 106
    // * 0.355 = 37.63 would round to 38.
    EXPECT_EQ (reader->lengthInSamples, std::llround (length * 0.455f) - std::llround (length * 0.1f));

    // The same range again must not reuse or replace the first file, so the name gets the suffix
    // _2.
    const auto second = library.createRegion ("user:Pad.wav", 0.1f, 0.455f);
    ASSERT_TRUE (second.ok);
    EXPECT_EQ (second.id, "user:Pad - Region 10.00-45.50_2.wav");
    EXPECT_EQ (userFolder.getChildFile ("Pad.wav").loadFileAsString(), sourceBytes); // the source is never changed
}

TEST_F (WavetableRegionRepairTest, RegionLimitsAndMessages)
{
    userFolder.createDirectory();
    const auto pad = userFolder.getChildFile ("Pad.wav");
    // With 100 samples, each 0.01 of the range is one sample: 0.32 selects 32 and 0.31 selects 31.
    ASSERT_TRUE (writeWav (pad, { std::vector<float> (100, 0.5f) }));

    juce::String error;
    // 32 samples are enough; 31 are not.
    EXPECT_TRUE (writeRegionWav (pad, scratch.getChildFile ("exact.wav"), 0.0, 0.32, error)) << error;
    EXPECT_EQ (readerFor (scratch.getChildFile ("exact.wav"))->lengthInSamples, 32);
    EXPECT_FALSE (writeRegionWav (pad, scratch.getChildFile ("short.wav"), 0.0, 0.31, error));
    EXPECT_EQ (error, "Select at least 32 source samples for the region.");

    // In order: empty, reversed, start below 0, end above 1, and NaN. NaN compares false with
    // everything, so a check written as "reject if start >= end" would let it through; the test
    // must accept only what is proven to be in range.
    for (const auto& [start, end] : { std::pair { 0.5, 0.5 }, { 0.6, 0.2 }, { -0.1, 0.5 }, { 0.0, 1.5 }, { std::nan (""), 0.5 } })
    {
        EXPECT_FALSE (writeRegionWav (pad, scratch.getChildFile ("range.wav"), start, end, error));
        EXPECT_EQ (error, "Region START must be before END, within 0-100%.");
    }

    EXPECT_FALSE (writeRegionWav (pad, pad, 0.0, 1.0, error));
    EXPECT_EQ (error, "A region needs a new file; existing WAVs are never replaced.");
    // Relies on exact.wav having been written by the first call of this test.
    EXPECT_FALSE (writeRegionWav (pad, scratch.getChildFile ("exact.wav"), 0.0, 1.0, error));
    EXPECT_EQ (error, "A region needs a new file; existing WAVs are never replaced.");

    // 4096 samples are far above the minimum of 32, so the four channels are what gets this file
    // refused.
    const auto quad = scratch.getChildFile ("quad.wav");
    const std::vector<float> ch (4096, 0.1f);
    ASSERT_TRUE (writeWav (quad, { ch, ch, ch, ch }));
    EXPECT_FALSE (writeRegionWav (quad, scratch.getChildFile ("q.wav"), 0.0, 1.0, error));
    EXPECT_EQ (error, "Choose a valid mono or stereo WAV within the import length limit.");

    EXPECT_FALSE (writeRegionWav (scratch.getChildFile ("absent.wav"), scratch.getChildFile ("a.wav"), 0.0, 1.0, error));
    EXPECT_EQ (error, "Could not open the source WAV.");

    Library library;
    EXPECT_EQ (library.createRegion ("factory:starter:v1:Pulse Width.wav", 0.0f, 1.0f).message,
               "Select a User WAV to create a region.");
    // A tenth of 100 samples is 10, below the limit. The library passes on the same text that
    // writeRegionWav reports.
    const auto refused = library.createRegion ("user:Pad.wav", 0.0f, 0.1f);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.message, "Select at least 32 source samples for the region.");

    // No temporary file or half region is left behind.
    EXPECT_EQ (userFileNames().joinIntoString ("|"), "Pad.wav");
}

//==============================================================================
TEST_F (WavetableRegionRepairTest, RepairInstallsTheChosenFileUnderTheExpectedName)
{
    // Both the name and the case of the extension differ from the id, so the installed name can
    // only have come from the id.
    const auto chosen = scratch.getChildFile ("other.WAV");
    ASSERT_TRUE (writeTable (chosen, 4));

    Library library;
    const auto result = library.repairMissingDependency ("user:Pad.wav", chosen);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.repairedCount, 1);
    EXPECT_EQ (result.id, "user:Pad.wav");
    EXPECT_EQ (result.message, "Repaired wavetable dependency: user:Pad.wav");
    ASSERT_NE (library.findEntry ("user:Pad.wav"), nullptr);
    EXPECT_TRUE (library.findEntry ("user:Pad.wav")->analysed);
    // An install leaves two files: the WAV and its .orvelwt companion.
    EXPECT_EQ (userFileNames().joinIntoString ("|"), "Pad.orvelwt|Pad.wav");

    // Present already: nothing copied, and the same answer.
    const auto again = library.repairMissingDependency ("user:Pad.wav", chosen);
    EXPECT_TRUE (again.ok);
    EXPECT_EQ (again.message, "Dependency is already available: user:Pad.wav");
    EXPECT_EQ (userFileNames().joinIntoString ("|"), "Pad.orvelwt|Pad.wav");
}

TEST_F (WavetableRegionRepairTest, RepairRefusals)
{
    const auto chosen = scratch.getChildFile ("fine.wav");
    ASSERT_TRUE (writeTable (chosen, 2));
    const auto notAudio = scratch.getChildFile ("text.wav");
    notAudio.replaceWithText ("no audio here");

    Library library;
    // One id with a subfolder, one with another extension and one that is not a user id. The
    // chosen WAV is valid, so only the id can cause the refusal.
    for (const char* id : { "user:sub/Pad.wav", "user:Pad.aif", "factory:core" })
    {
        const auto result = library.repairMissingDependency (id, chosen);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.repairedCount, 0);
        EXPECT_EQ (result.message, "Only missing user:*.wav dependencies can be repaired.");
    }

    EXPECT_EQ (library.repairMissingDependency ("user:Pad.wav", scratch.getChildFile ("none.wav")).message, "Select an existing WAV file.");
    // A folder exists as a path but is not a file, so it gets the same answer as a missing one.
    EXPECT_EQ (library.repairMissingDependency ("user:Pad.wav", scratch).message, "Select an existing WAV file.");

    const auto undecodable = library.repairMissingDependency ("user:Pad.wav", notAudio);
    EXPECT_FALSE (undecodable.ok);
    EXPECT_EQ (undecodable.message, "WAV decoder could not open the file.");
    EXPECT_TRUE (userFileNames().isEmpty()); // the staged copy is gone

    // A folder occupies the destination name. The path exists but is not an indexed table, so the
    // repair reports this and does not answer that the dependency is available.
    userFolder.getChildFile ("Taken.wav").createDirectory();
    EXPECT_EQ (library.repairMissingDependency ("user:Taken.wav", chosen).message,
               "Expected destination exists but is not a valid indexed wavetable.");
}

TEST_F (WavetableRegionRepairTest, RelinkRepairsUniqueMatchesAndCountsTheRest)
{
    const auto moved = scratch.getChildFile ("moved");
    // Found two folders down and in different case, so the search is recursive and ignores case.
    ASSERT_TRUE (writeTable (moved.getChildFile ("deep/er/PAD.WAV"), 2));
    ASSERT_TRUE (writeTable (moved.getChildFile ("a/twice.wav"), 2));
    ASSERT_TRUE (writeTable (moved.getChildFile ("b/twice.wav"), 2));
    userWav ("Present.wav");

    Library library;
    // pad is repaired, twice has two candidates and is skipped as ambiguous, and lost is not
    // found. The empty id, the id with a subfolder, the table already present and the factory id
    // enter none of the three counts.
    const auto result = library.relinkMissingFromFolder (
        moved, { "user:pad.wav", "user:twice.wav", "user:lost.wav", "", "user:bad/id.wav", "user:Present.wav", "factory:core" });
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.repairedCount, 1);
    EXPECT_TRUE (result.id.isEmpty());
    EXPECT_EQ (result.message, "Repaired 1 missing wavetable(s). 1 ambiguous match(es) skipped. 1 file(s) not found.");
    EXPECT_NE (library.findEntry ("user:pad.wav"), nullptr); // installed under the id's own spelling

    // Both tables are present by now, so nothing is left to do. The result is not ok because ok
    // needs at least one repair, and the message leaves out counts that are zero.
    const auto nothing = library.relinkMissingFromFolder (moved, { "user:pad.wav", "user:Present.wav" });
    EXPECT_FALSE (nothing.ok);
    EXPECT_EQ (nothing.repairedCount, 0);
    EXPECT_EQ (nothing.message, "Repaired 0 missing wavetable(s).");

    EXPECT_EQ (library.relinkMissingFromFolder (scratch.getChildFile ("absent"), { "user:x.wav" }).message,
               "Select a folder containing the moved wavetable files.");

    const auto empty = scratch.getChildFile ("empty");
    empty.createDirectory();
    EXPECT_EQ (library.relinkMissingFromFolder (empty, { "user:x.wav" }).message, "Repaired 0 missing wavetable(s). 1 file(s) not found.");
}

TEST_F (WavetableRegionRepairTest, RelinkFollowsFolderLinksButNeverLoops)
{
    // moved/loop -> moved, moved/a/back -> moved/a, and a link to a folder elsewhere.
    const auto moved = scratch.getChildFile ("moved");
    const auto elsewhere = scratch.getChildFile ("elsewhere");
    ASSERT_TRUE (writeTable (elsewhere.getChildFile ("Linked.wav"), 2));
    ASSERT_TRUE (writeTable (moved.getChildFile ("a/Inside.wav"), 2));
    ASSERT_EQ (::symlink (moved.getFullPathName().toRawUTF8(), moved.getChildFile ("loop").getFullPathName().toRawUTF8()), 0);
    // A relative link target is resolved from the folder holding the link, here moved/a, so ../a
    // leads back to that same folder.
    ASSERT_EQ (::symlink ("../a", moved.getChildFile ("a/back").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), moved.getChildFile ("far").getFullPathName().toRawUTF8()), 0);

    Library library;
    // Inside.wav can be reached directly, through loop and through back, yet must count as one
    // match; otherwise it would be skipped as ambiguous. Linked.wav can be reached only through
    // far, so ignoring links altogether would lose it.
    const auto result = library.relinkMissingFromFolder (moved, { "user:Inside.wav", "user:Linked.wav" });
    EXPECT_EQ (result.repairedCount, 2) << result.message;
    EXPECT_EQ (result.message, "Repaired 2 missing wavetable(s).");
}
