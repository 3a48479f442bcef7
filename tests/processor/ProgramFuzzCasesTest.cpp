#include "tests/fuzz/FuzzCases.h"
#include "tests/fuzz/ProgramFuzzInputs.h"

#include <gtest/gtest.h>

namespace
{
// Every kept input of the targets that run the whole program (seeds, and
// whatever once crashed or hung one) goes through a processor again: a crash,
// output that is not finite, or a state that saves differently aborts.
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
        }
    }
}
} // namespace
