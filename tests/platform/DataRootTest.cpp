/*
 * Checks that user data goes below the folder named by an environment variable, or below the
 * application data folder when it is unset. The variable belongs to the whole process, so the
 * second test saves it and sets it back after each change.
 */
#include "platform/DataRoot.h"
#include "services/DiagnosticService.h"

#include <gtest/gtest.h>

namespace
{
TEST (DataRoot, TestsNeverReachTheRealHome)
{
    const auto root = orvel::platform::getUserDataRoot();
    EXPECT_TRUE (root.getFullPathName().startsWith ("/tmp/orvel-test-")) << root.getFullPathName();

    // The services and content keep their folders under the same root.
    EXPECT_TRUE (orvel::services::diagnostics::getSharedDiagnosticService()->getFolder().isAChildOf (root));
}

TEST (DataRoot, DefaultsToTheApplicationDataFolder)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable (orvel::platform::dataRootEnvironmentVariable, {});
    ::unsetenv (orvel::platform::dataRootEnvironmentVariable);
    // Only this lookup runs with the variable unset; it is set back before anything is checked.
    const auto root = orvel::platform::getUserDataRoot();
    ::setenv (orvel::platform::dataRootEnvironmentVariable, saved.toRawUTF8(), 1);

    EXPECT_EQ (root, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Fenmarrow/Orvel"));
    // Even then HOME belongs to the test, not to the user.
    EXPECT_TRUE (root.getFullPathName().startsWith ("/tmp/orvel-test-"));

    ::setenv (orvel::platform::dataRootEnvironmentVariable, "relative/path", 1);
    EXPECT_NE (orvel::platform::getUserDataRoot().getFullPathName(), "relative/path");
    ::setenv (orvel::platform::dataRootEnvironmentVariable, saved.toRawUTF8(), 1);
}
} // namespace
