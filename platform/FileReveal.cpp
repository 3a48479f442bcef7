#include "platform/FileReveal.h"

#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvel::platform
{
namespace
{
std::mutex hookLock;
FileRevealHook revealHook; // guarded by hookLock

juce::File findOnPath (const juce::String& program)
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", "");
    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (program);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Starts "xdg-open <folder>" without a shell (no quoting of the path to get
// wrong) and without leaving a zombie in the host: an intermediate child starts
// the opener and ends at once, so the opener belongs to init. Between fork and
// exec only async-signal-safe calls are made.
bool openFolderWithDesktop (const juce::File& folder)
{
    const auto opener = findOnPath ("xdg-open");
    if (opener == juce::File())
        return false;

    const juce::String openerPath = opener.getFullPathName();
    const juce::String folderPath = folder.getFullPathName();
    char* const arguments[] = { const_cast<char*> (openerPath.toRawUTF8()),
                                const_cast<char*> (folderPath.toRawUTF8()),
                                nullptr };

    const pid_t intermediate = ::fork();
    if (intermediate < 0)
        return false;

    if (intermediate == 0)
    {
        if (::fork() == 0)
        {
            ::setsid();
            ::close_range (3, ~0U, 0); // the host's descriptors stay the host's
            ::execve (arguments[0], arguments, environ);
            ::_exit (127);
        }
        ::_exit (0);
    }

    int status = 0;
    while (::waitpid (intermediate, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

void setFileRevealHook (FileRevealHook hook)
{
    const std::lock_guard<std::mutex> scope (hookLock);
    revealHook = std::move (hook);
}

bool revealFileToUser (const juce::File& file)
{
    FileRevealHook hook;
    {
        const std::lock_guard<std::mutex> scope (hookLock);
        hook = revealHook;
    }

    if (hook)
        return hook (file);

    if (! file.exists())
        return false;

    return openFolderWithDesktop (file.isDirectory() ? file : file.getParentDirectory());
}
} // namespace orvel::platform
