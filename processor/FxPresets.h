#pragma once

#include <juce_data_structures/juce_data_structures.h>

// FX preset files (".ovfx"): one OrvelFxPreset tree as an XML document. The
// processor builds and applies the trees; these functions move them between
// trees and files.
namespace orvel
{
inline constexpr const char* fxPresetType = "OrvelFxPreset";
inline constexpr const char* fxPresetFileExtension = ".ovfx";
// Larger files are refused without being read.
inline constexpr juce::int64 maximumFxPresetFileBytes = 0xFFFFF;

// Writes the tree as an XML document (declaration, UTF-8 without byte-order
// mark, CR LF line ends). A temporary file beside the target replaces it, so
// the target holds either its old or its new content, never half of one.
bool writeFxPresetFile (const juce::File& target, const juce::ValueTree& preset);

// Reads a file whose root is OrvelFxPreset and whose kind is expectedKind
// ("effect" or "rack"). On any failure returns an invalid tree and says why in
// refusal; the tree's values are checked when the processor applies it.
juce::ValueTree readFxPresetFile (const juce::File& file, const juce::String& expectedKind, juce::String& refusal);

// The names of the three factory rack layouts, as the presets menu shows them.
const char* getFactoryFxRackName (int layout) noexcept;
} // namespace orvel
