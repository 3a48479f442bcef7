#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{
// Replaces `target` with exactly `size` bytes, or leaves it as it was. The
// bytes go to a hidden sibling temporary file (".<name>.<random>.tmp"), are
// synced to disk, and the temporary is renamed over the target in one step,
// so a reader or a crash sees either the whole old file or the whole new one.
// The parent folder is created when missing. False when anything fails; the
// temporary is removed then.
bool writeFileAtomically (const juce::File& target, const void* data, size_t size);
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);
} // namespace orvel::platform
