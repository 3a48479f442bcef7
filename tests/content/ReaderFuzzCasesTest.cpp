/*
 * Replays stored input files through the fuzz entry points and checks which of them the header
 * check and the XML gate accept or refuse. The first test only needs each reader to return; the
 * second looks at the verdicts.
 */
#include "tests/fuzz/FuzzCases.h"
#include "tests/fuzz/ReaderFuzzInputs.h"

#include <gtest/gtest.h>

namespace
{
using orvel::fuzz::casesFolder;

// Every kept input (seeds, and whatever once crashed or hung a target) runs
// through its reader again and must end; a crash or abort fails the program.
TEST (ReaderFuzzCases, KeptInputsRunThroughTheirReaders)
{
    const struct
    {
        // Names both the case folder and the reader in failure messages, so it has to match the
        // folder on disk.
        const char* target;
        void (*run) (const uint8_t*, size_t);
    } targets[] {
        { "wav", orvel::fuzz::runWav },
        { "preset", orvel::fuzz::runPresetDocument },
        { "processor_xml", orvel::fuzz::runProcessorXml },
    };

    for (const auto& t : targets)
    {
        const auto folder = casesFolder (t.target);
        // A missing folder or an empty one is a failure; otherwise the loop would pass without
        // running anything.
        ASSERT_TRUE (folder.isDirectory()) << t.target << " cases not found";
        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
        EXPECT_FALSE (files.isEmpty()) << t.target;
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            t.run (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
        }
    }
}

// The hostile seeds are refused by the header check and the XML gate.
TEST (ReaderFuzzCases, HostileSeedsAreRefusedBeforeAnyParserSeesThem)
{
    for (const auto* name : { "case-2881-channels.wav", "case-1441-channels-float.wav", "case-12-bit.wav", "case-20-bit.wav",
                              "case-rate-1hz.wav", "case-adpcm.wav" })
    {
        juce::FileInputStream in (casesFolder ("wav").getChildFile (name));
        // Opening is asserted first so that a missing file cannot pass for a refused one.
        ASSERT_TRUE (in.openedOk()) << name;
        EXPECT_FALSE (orvel::content::wavStructureIsHonest (in, true)) << name;
    }
    // These well-formed files guard the other direction: a check that refused everything would
    // fail here.
    for (const auto* name : { "seed-pcm16-mono.wav", "seed-extensible-pcm24-4ch.wav", "seed-extensible-float-3ch.wav" })
    {
        juce::FileInputStream in (casesFolder ("wav").getChildFile (name));
        juce::String problem;
        EXPECT_TRUE (orvel::content::wavStructureIsHonest (in, true, &problem)) << name << ": " << problem;
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (casesFolder ("preset").getChildFile ("case-many-names.orvelpreset").loadFileAsData (bytes));
    juce::String refusal;
    // The null result alone could come from any parse error, so the exact refusal text below pins
    // down the reason.
    EXPECT_EQ (orvel::parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), 32, refusal), nullptr);
    EXPECT_EQ (refusal, "The text holds an element with too many attributes.");
}
} // namespace
