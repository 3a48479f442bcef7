#pragma once

#include "platform/DataRoot.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Start of a libFuzzer target that runs the whole program: like the test
// programs, it never touches the real home. The data root, HOME and the XDG
// folders point into a fresh temporary folder, removed at exit.
namespace orvel::fuzz
{
inline void isolateUserFolders()
{
    static juce::File folder;
    char pattern[] = "/tmp/orvel-fuzz-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        std::abort();
    folder = juce::File (pattern);

    const auto home = folder.getChildFile ("home");
    const auto root = folder.getChildFile ("data");
    if (! home.createDirectory() || ! root.createDirectory())
        std::abort();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    ::setenv (orvel::platform::dataRootEnvironmentVariable, root.getFullPathName().toRawUTF8(), 1);
    std::atexit ([] { folder.deleteRecursively(); });
}
} // namespace orvel::fuzz

// One target's entry points: `run` is the member of ProgramFuzzHost that
// takes the input.
#define ORVEL_PROGRAM_FUZZ_TARGET(run)                                                                                  \
    extern "C" int LLVMFuzzerInitialize (int*, char***)                                                                 \
    {                                                                                                                   \
        orvel::fuzz::isolateUserFolders();                                                                              \
        return 0;                                                                                                       \
    }                                                                                                                   \
    extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)                                            \
    {                                                                                                                   \
        static orvel::fuzz::ProgramFuzzHost host;                                                                       \
        host.run (data, size);                                                                                          \
        juce::StringPool::getGlobalPool().garbageCollect();                                                             \
        return 0;                                                                                                       \
    }
