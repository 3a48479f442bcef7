#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{
// Makes sure a folder exists, creating missing parents. Several processes (two
// plug-in instances in different hosts) may create the same per-user folder at
// once; the framework's own call reports the loser of that race as a failure,
// so a folder that exists afterwards counts as success.
bool ensureFolderExists (const juce::File& folder);

// Why folder creation failed, as an errno: ENOTDIR when a file (or something
// else) stands in the folder's place or along its path, else what creating it reports.
int folderCreationError (const juce::File& folder);

// The system's sentence for an errno ("No space left on device").
juce::String describeSystemError (int error);
} // namespace orvel::platform
