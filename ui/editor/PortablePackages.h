#pragma once

#include <juce_core/juce_core.h>

namespace orvel::ui
{
// The file an export proposes: the preset's name made a legal file name (at
// most 128 characters, cut between characters to fit one file name with its
// number and extension) or "Orvel Preset", with ".orvelpack", in the folder;
// a taken name gets " (2)", " (3)" ... as the framework numbers siblings.
juce::File defaultPackageFile (const juce::File& folder, const juce::String& presetName);

// A chosen package file: ".orvelpack" added when it has no extension.
juce::File withPackageExtension (const juce::File& chosen);
} // namespace orvel::ui
