#pragma once

#include "services/UpdateCrypto.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvel::services::distribution
{
// File work of the update jobs, on POSIX descriptors: an installer is proven
// and downloaded through one open descriptor, so what was hashed is what gets
// kept, and a half-written download never outlives its job.

using StopTest = std::function<bool()>;

// The bytes of a regular file of at most maxBytes; empty for a missing,
// unreadable, oversized or non-regular file (a FIFO would never end).
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, size_t maxBytes);

// Replaces the file's content through a temporary file beside it.
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);

// A regular file opened for reading (symbolic links refused), kept open for
// the object's life.
class OpenedFile
{
public:
    explicit OpenedFile (const juce::File& file);
    ~OpenedFile();

    bool isOpen() const noexcept { return descriptor >= 0; }
    juce::int64 getLength() const;

    // The lower-case hexadecimal SHA-256 of the whole content; empty on a read
    // failure or when shouldStop says so between pieces.
    std::optional<juce::String> hashContent (const StopTest& shouldStop) const;

    // Whether the path still names this very file, with the given size.
    bool isStillAt (const juce::File& file, juce::int64 expectedSize) const;

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (OpenedFile)
};

// Proven when the file exists, has the size, has the digest (lower-case hex)
// and still has the size, at the same path, after hashing.
bool isFileProven (const juce::File& file, juce::int64 size, const juce::String& sha256, const StopTest& shouldStop);

// A download in progress: a new file "download.partial" (or "download(2).partial",
// ...) in the folder, created exclusively, so no earlier file is ever reused,
// and held under a file lock while it lives, so other processes can tell it
// from a stale one. Written through a 16 KiB buffer. Removed when the object
// goes unless it was moved to its final name.
class PartialDownload
{
public:
    explicit PartialDownload (const juce::File& folder);
    ~PartialDownload();

    bool isOpen() const noexcept { return descriptor >= 0; }
    const juce::File& getFile() const noexcept { return file; }

    // False once a write has failed (for example the disk is full).
    bool write (const void* data, size_t size);

    // Writes out the buffer and syncs the file; false when anything failed.
    bool finishWriting();

    std::optional<juce::String> hashContent (const StopTest& shouldStop) const;

    // Renames the file to target, replacing an older file there.
    bool moveTo (const juce::File& target);

    // Removes ".partial" files of the folder that no live download holds and
    // that are older than a minute (left by a process that ended mid-download).
    static void removeStale (const juce::File& folder);

    static constexpr size_t bufferSize = 16384;

private:
    bool flushBuffer();

    juce::File file;
    int descriptor = -1;
    std::vector<char> buffer;
    bool failed = false;
    bool moved = false;

    JUCE_DECLARE_NON_COPYABLE (PartialDownload)
};
} // namespace orvel::services::distribution
