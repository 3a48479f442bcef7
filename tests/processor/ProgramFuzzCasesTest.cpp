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
} // namespace
