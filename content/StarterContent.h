#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Starter content: a ZIP archive of starter presets and wavetables carried
// inside the program, installed below "<content root>/FactoryContent" in a
// folder named after the archive's digest. Extraction goes to a fresh staging
// folder that is verified file by file before it is moved into place; a
// damaged installation is set aside as "damaged-...", never repaired in place.
// Installation and verification of one content root are serialised across
// processes by a named lock. Nothing is reported: a failure returns no folder.

// The installed folder, or an empty file when no intact installation could be
// made or confirmed. Cheap when an intact installation was already verified in
// this process: the embedded manifest, one manifest comparison and a size and
// time check of each listed file; nothing is hashed.
juce::File installStarterContent (const juce::File& contentRoot);

// True when the folder holds this manifest byte for byte and every file the
// manifest's "files" object lists, with the listed SHA-256.
bool verifyStarterContentFolder (const juce::String& manifestText, const juce::var& files, const juce::File& folder);

// True when the relative path may be used below the base folder: not empty, no
// "\" or ":", not absolute, no ".." part, inside the base, and no link on the
// way from the target up to the base, at the base or at its parent.
bool isSafeStarterPath (const juce::File& base, const juce::String& relativePath);

namespace orvel::content
{
// The archive carried in the program, and its SHA-256 (computed once).
const void* getStarterArchiveData() noexcept;
size_t getStarterArchiveSize() noexcept;
const juce::String& getStarterArchiveDigest();

// The installation from any archive in memory, under the given digest; the
// program always installs its own (tests install damaged ones).
juce::File installStarterContentFrom (const juce::File& contentRoot, const void* archive, size_t archiveSize,
                                      const juce::String& archiveDigest);

// How many files verification has hashed in this process.
juce::int64 getStarterFilesHashed() noexcept;

inline constexpr int starterLockTimeoutMs = 10000;
inline constexpr juce::int64 maximumStarterEntryBytes = 4 * 1024 * 1024 - 1;
} // namespace orvel::content
