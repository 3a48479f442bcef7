#include "platform/ProcessLiveness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using orvel::platform::ProcessLiveness;

TEST (ProcessLiveness, OwnProcessAndInitAreAlive)
{
    EXPECT_EQ (ProcessLiveness::currentProcessId(), static_cast<int64_t> (::getpid()));
    EXPECT_TRUE (ProcessLiveness::isAlive (ProcessLiveness::currentProcessId()));
    EXPECT_TRUE (ProcessLiveness::isAlive (juce::String (::getpid())));
    // Alive even where we may not signal it.
    EXPECT_TRUE (ProcessLiveness::isAlive (int64_t { 1 }));
}

TEST (ProcessLiveness, AReapedChildIsGone)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ASSERT_GT (child, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    EXPECT_FALSE (ProcessLiveness::isAlive (static_cast<int64_t> (child)));
    EXPECT_FALSE (ProcessLiveness::isAlive (juce::String (child)));
}

TEST (ProcessLiveness, GarbageMarkersNameNoProcess)
{
    // Zero and negative ids would address process groups; none of these may count as alive.
    for (const char* text : { "", " ", "abc", "0", "-1", "-5", "12x", "0x10", "1.5", "+1", "99999999999999999999" })
    {
        EXPECT_FALSE (ProcessLiveness::parseProcessId (text).has_value()) << text;
        EXPECT_FALSE (ProcessLiveness::isAlive (juce::String (text))) << text;
    }
    EXPECT_FALSE (ProcessLiveness::isAlive (int64_t { 0 }));
    EXPECT_FALSE (ProcessLiveness::isAlive (int64_t { -1 }));
    // Numbers beyond any process id.
    EXPECT_FALSE (ProcessLiveness::isAlive (juce::String ("2147483648")));
    EXPECT_FALSE (ProcessLiveness::isAlive (int64_t { 1 } << 40));

    // A marker has no line end, but one written by hand might.
    EXPECT_EQ (ProcessLiveness::parseProcessId ("1234\r\n"), std::optional<int64_t> (1234));
}
} // namespace
