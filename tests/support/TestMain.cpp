#include "platform/DataRoot.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Tests never touch the real home: the data root, HOME and the XDG folders all
// point into a fresh temporary folder that is removed when the process ends.
class IsolatedHome
{
public:
    IsolatedHome()
    {
        char pattern[] = "/tmp/orvel-test-XXXXXX";
        if (const char* made = ::mkdtemp (pattern))
            folder = made;
        else
            std::abort();

        const auto home = folder + "/home";
        const auto root = folder + "/data";
        ::mkdir (home.c_str(), 0700);
        ::mkdir (root.c_str(), 0700);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv (orvel::platform::dataRootEnvironmentVariable, root.c_str(), 1);
    }

    ~IsolatedHome()
    {
        if (! folder.empty() && std::getenv ("ORVEL_KEEP_TEST_HOME") == nullptr)
            juce::File (folder).deleteRecursively();
    }

private:
    std::string folder;
};
} // namespace

int main (int argc, char** argv)
{
    IsolatedHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
