#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Every read of a file that the user (or anyone with access to the user's
// folders) can put in place goes through here. A FIFO or device named like a
// preset would block a plain open() until a writer appears, or stream without
// end; so files are opened without blocking and only regular files are read.
namespace orvel::platform
{
// A descriptor open for reading, or -1 when the file is missing, unreadable or
// not a regular file. The open never blocks; the descriptor is left in
// blocking mode (which for a regular file changes nothing). With followLinks
// false a symbolic link in the last path element is refused as well.
int openRegularFileForReading (const juce::File& file, bool followLinks = true);

// A stream over one regular file opened as above, so what it reads is the
// file that was checked even when the name is replaced meanwhile. Its length
// is the size at opening. Null when the file cannot be opened as a regular
// file.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

// Reads at most maximumBytes + 1 bytes of a regular file through one handle
// (so a caller sees that the file was larger than its limit). False, with
// data empty, when the file cannot be opened as a regular file or a read
// fails.
bool readRegularFile (const juce::File& file, size_t maximumBytes, juce::MemoryBlock& data);

// Copies a regular file into target (created or truncated). False when the
// source is not a regular file or any step fails.
bool copyRegularFile (const juce::File& source, const juce::File& target);

// For a file that a framework opens itself (where the calls above cannot be
// used): when something other than a regular file stands at that path (a
// FIFO, a socket, a device, a folder), it is renamed to a free sibling name,
// so the framework finds nothing and starts from its defaults. The path is
// checked with lstat and never opened. Returns whether anything was moved.
bool moveAsideUnlessRegularFile (const juce::File& file);
} // namespace orvel::platform
