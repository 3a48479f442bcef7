#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

// A strict reader of the ZIP structure of a package. It reads the central
// directory itself (rather than through the framework's lenient reader) so
// that every raw value can be checked against the local header before any
// entry is trusted: no encryption, no ZIP64, no data descriptors, stored or
// deflated only, sizes and names equal in both headers, entries inside the
// archive and not overlapping, and the CRC of what inflates.
namespace orvel::portable::zip
{
struct Entry
{
    juce::String name;
    juce::int64 uncompressedSize = 0;
    juce::int64 compressedSize = 0;
    juce::int64 dataOffset = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    bool readable = false;      // every structural check passed
    bool symbolicLink = false;  // marked as a link (or another special file)
};

// The entries in central-directory order; empty when the archive has no
// end record or its central directory cannot be read as a whole.
std::vector<Entry> readDirectory (juce::InputStream& archive, juce::int64 archiveBytes);

// A stream of the entry's uncompressed bytes. It reads the archive stream on
// demand, so only one entry stream may be used at a time. It stops (read
// returns 0) on corrupt data or a CRC mismatch at the declared size, and
// yields whatever inflates beyond the declared size so the caller sees it.
// Null when the entry is not readable.
std::unique_ptr<juce::InputStream> openEntry (juce::InputStream& archive, const Entry& entry);

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Stops at the first zero byte when stopAtZero, otherwise a zero byte fails.
bool isStrictUtf8 (const uint8_t* data, size_t size, bool stopAtZero, size_t* textBytes);
} // namespace orvel::portable::zip
