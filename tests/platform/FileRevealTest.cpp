#include "platform/DataRoot.h"
#include "platform/FileReveal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using orvel::platform::revealFileToUser;
using orvel::platform::setFileRevealHook;

class FileRevealTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = orvel::platform::getUserDataRoot().getNonexistentChildFile ("reveal-test", "");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const char* path = std::getenv ("PATH");
        // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
        savedPath = path != nullptr ? path : "";
    }

    void TearDown() override
    {
        ::setenv ("PATH", savedPath.c_str(), 1);
        // The hook may capture a test's local variables by reference, so it must not outlive the
        // test.
        setFileRevealHook ({});
        folder.deleteRecursively();
    }

    juce::File folder;
    std::string savedPath;
};

TEST_F (FileRevealTest, TheFileManagerIsGivenTheFolderAndTheFileIsNeverRun)
{
    // A stand-in for xdg-open that writes down its arguments.
    const auto tools = folder.getChildFile ("bin");
    ASSERT_TRUE (tools.createDirectory().wasOk());
    const auto arguments = folder.getChildFile ("arguments.txt");
    const auto opener = tools.getChildFile ("xdg-open");
    // Written aside and renamed, so the test never reads a half-written list.
    const auto partial = folder.getChildFile ("arguments.partial");
    // The script prints a bar after each argument, so a path split in two would show an extra bar.
    // mv is called by its full path because PATH will hold only the tools folder. The explicit
    // "\n" keeps a carriage return out of the "#!" line.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|' \"$@\" > '" + partial.getFullPathName() + "' && /bin/mv '" + partial.getFullPathName()
                                + "' '" + arguments.getFullPathName() + "'\n",
                            false, false, "\n");
    opener.setExecutePermission (true);
    ::setenv ("PATH", tools.getFullPathName().toRawUTF8(), 1);

    // An "installer" that would leave a mark if anything ran it.
    const auto downloads = folder.getChildFile ("Downloads $(touch ~/injected) 'quoted'");
    ASSERT_TRUE (downloads.createDirectory().wasOk());
    const auto ranMark = folder.getChildFile ("installer-ran");
    const auto installer = downloads.getChildFile ("Orvel-1.2.0-Windows-x64.exe");
    installer.replaceWithText ("#!/bin/sh\ntouch '" + ranMark.getFullPathName() + "'\n", false, false, "\n");
    installer.setExecutePermission (true);

    ASSERT_TRUE (revealFileToUser (installer));

    // The opener is a process of its own and may finish after revealFileToUser returns, so the
    // test polls for up to ten seconds.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! arguments.existsAsFile() && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_EQ (arguments.loadFileAsString(), downloads.getFullPathName() + "|"); // one argument, unmangled
    EXPECT_FALSE (ranMark.exists());
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("injected").exists());
}

TEST_F (FileRevealTest, NothingIsStartedForAMissingFileOrWithoutAnOpener)
{
    ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1); // no xdg-open here
    // This file exists, so its refusal below can only come from the lack of an opener.
    const auto file = folder.getChildFile ("present.exe");
    file.replaceWithText ("x");

    EXPECT_FALSE (revealFileToUser (folder.getChildFile ("missing.exe")));
    EXPECT_FALSE (revealFileToUser (file));
}

TEST_F (FileRevealTest, TestsCanReplaceTheFileManager)
{
    juce::Array<juce::File> shown;
    setFileRevealHook ([&shown] (const juce::File& f) {
        shown.add (f);
        // Returning false shows that the hook's answer becomes the result of revealFileToUser.
        return false;
    });

    const auto file = folder.getChildFile ("Orvel-1.2.0-Windows-x64.exe");
    EXPECT_FALSE (revealFileToUser (file));
    EXPECT_EQ (shown, juce::Array<juce::File> (file));

    setFileRevealHook ({});
    EXPECT_FALSE (revealFileToUser (folder.getChildFile ("missing.exe")));
    // Still 1, because the cleared hook is no longer called.
    EXPECT_EQ (shown.size(), 1);
}
} // namespace
