#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{
// What an atomic write does when the target name is already taken.
enum class ExistingTarget
{
    replace, // the new bytes replace whatever file is there
    keep,    // the write fails with EEXIST and the existing file stays as it is
};

// Replaces `target` with exactly `size` bytes, or leaves it as it was. The
// bytes go to a hidden sibling temporary file (".orvel-<random>.tmp", short
// and independent of the target's name, so any name the folder can hold can be
// written), are synced to disk, and the temporary is renamed over the target in
// one step, so a reader or a crash sees either the whole old file or the whole
// new one. With ExistingTarget::keep the temporary is linked under the target's
// name instead, which fails when anything has that name by then: two writers
// of one new name never silently replace each other.
// The parent folder is created when missing. Returns 0 on success, otherwise
// the errno of the step that failed (EISDIR for a folder in the target's
// place); the temporary is removed then.
int writeFileAtomicallyWithError (const juce::File& target, const void* data, size_t size,
                                  ExistingTarget existing = ExistingTarget::replace);

bool writeFileAtomically (const juce::File& target, const void* data, size_t size);
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);

// The longest start of `name` whose UTF-8 form has at most maximumBytes bytes,
// cut between whole characters.
juce::String limitUtf8Bytes (const juce::String& name, size_t maximumBytes);

// What one file name may hold on the volumes we write to, in UTF-8 bytes.
inline constexpr size_t maximumFileNameBytes = 255;
} // namespace orvel::platform
