#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel::platform
{
// Shows a file to the user: the system file manager opens the folder that
// holds it (xdg-open on that folder). Nothing is ever executed, whatever the
// file is; this is how the program "opens" a downloaded installer on Linux.
// False when the file does not exist or no file manager could be started.
bool revealFileToUser (const juce::File& file);

// Replaces the system file manager for tests (and restores it when empty).
// The hook receives the file itself and gives the result of revealFileToUser.
using FileRevealHook = std::function<bool (const juce::File&)>;
void setFileRevealHook (FileRevealHook hook);
} // namespace orvel::platform
