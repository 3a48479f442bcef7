#include "content/StarterContent.h"
#include "tests/fuzz/FuzzCases.h"
#include "tests/fuzz/ProgramFuzzInputs.h"

#include <gtest/gtest.h>

namespace
{
// Every kept input of the targets that run the whole program (seeds, and
// whatever once crashed or hung one) goes through a processor again: a crash,
// output that is not finite, a state that saves differently, or a processor
// that cannot be put back into its known state aborts.
TEST (ProgramFuzzCases, KeptInputsRunThroughAPreparedProcessor)
{
    orvel::fuzz::ProgramFuzzHost host;
    const struct
    {
        const char* target;
        void (orvel::fuzz::ProgramFuzzHost::*run) (const uint8_t*, size_t);
    } targets[] {
        { "fx_preset", &orvel::fuzz::ProgramFuzzHost::runFxPreset },
        { "host_state", &orvel::fuzz::ProgramFuzzHost::runHostState },
        { "midixy", &orvel::fuzz::ProgramFuzzHost::runMidiXY },
    };

    for (const auto& t : targets)
    {
        const auto folder = orvel::fuzz::casesFolder (t.target);
        ASSERT_TRUE (folder.isDirectory()) << t.target << " cases not found";
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
        files.sort();
        EXPECT_FALSE (files.isEmpty()) << t.target;
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            (host.*t.run) (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            // Each input leaves the processor in the state the next one starts from.
            EXPECT_TRUE (host.matchesKnownState());
        }
    }
}

// Kept because the fuzzer found it slow: a state whose root element closes at
// once (the text after it is ignored) and names a table the library lacks. It
// restores like any full state, every parameter at its default, with the
// unknown table replaced by the built-in one. What made it slow was the
// library's first scan in the process, which installs and verifies the starter
// content; later restores, three per input here, hash none of it again.
TEST (ProgramFuzzCases, StatesNamingAnUnknownTableVerifyTheStarterContentOnlyOnce)
{
    orvel::fuzz::ProgramFuzzHost host;
    const auto file = orvel::fuzz::casesFolder ("host_state").getChildFile ("fuzz-slow-unit-4439a8721a03cbac39de6745189da29196067ffe");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    const auto hashed = orvel::content::getStarterFilesHashed();
    for (int run = 0; run < 3; ++run)
    {
        host.runHostState (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
        EXPECT_TRUE (host.matchesKnownState());
    }
    EXPECT_EQ (orvel::content::getStarterFilesHashed(), hashed);
}
} // namespace
