/*
 * Finds and checks the entries of a ZIP archive, then decodes them one stream at a time.
 * readDirectory locates the end record in the archive's tail, walks the central headers and lets
 * checkLocalHeader compare each acceptable one with its local header. An entry that fails its
 * checks stays in the result with readable false, while a directory that does not add up gives an
 * empty result. openEntry wraps a readable entry in an EntryStream, which pulls bytes from the
 * same archive stream, inflates them where needed and compares the CRC at the end. The archive
 * stream must therefore outlive every entry stream.
 */
#include "content/portable/PackageZip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace orvel::portable::zip
{
namespace
{
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t localSignature = 0x04034b50;
constexpr int endRecordBytes = 22;
constexpr int centralHeaderBytes = 46;
constexpr int localHeaderBytes = 30;
constexpr juce::int64 maximumCommentBytes = 65535;

// Deflate options (bits 1, 2) and UTF-8 names (bit 11). Everything else
// (encryption, data descriptors, patches, masked headers) is refused.
constexpr uint16_t allowedFlags = 0x0002 | 0x0004 | 0x0800;

// ZIP fields are little-endian, so values are built byte by byte, whatever the host's byte order
// or the pointer's alignment.
uint16_t read16 (const uint8_t* p) noexcept { return (uint16_t) (p[0] | (p[1] << 8)); }
uint32_t read32 (const uint8_t* p) noexcept
{
    // Each byte is widened before the shift, because p[3] << 24 on a plain int would overflow from
    // 0x80 up. The bytes 50 4b 05 06 give 0x06054b50, the end signature.
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

// Fills the whole destination or fails. A single read may return fewer bytes than asked, so it
// loops; each request is capped at 1 MiB, which keeps the cast to int in range.
bool readAt (juce::InputStream& in, juce::int64 position, void* destination, size_t size)
{
    if (! in.setPosition (position))
        return false;

    auto* out = static_cast<char*> (destination);
    for (size_t done = 0; done < size;)
    {
        const auto got = in.read (out + done, (int) std::min<size_t> (size - done, 1 << 20));
        if (got <= 0)
            return false;
        done += (size_t) got;
    }
    return true;
}

// Extra fields must be well-formed records, and none may be a ZIP64 record:
// sizes and offsets come from the fixed headers only.
bool extraFieldIsAcceptable (const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size)
    {
        if (size - at < 4)
            return false;
        const auto id = read16 (data + at);
        const auto length = read16 (data + at + 2);
        // The length is compared with what remains after the 4-byte record header, so at can never
        // pass size. In a 9-byte field, a record of length 5 fits exactly and one of length 6 is
        // refused.
        if (id == 0x0001 || size - at - 4 < length)
            return false;
        at += 4u + length;
    }
    return true;
}

// The half-open byte range of one entry, from its local header to the end of its data. The index
// leads back to the entry once the spans have been sorted by position.
struct Span
{
    juce::int64 begin, end;
    size_t index;
};

// Checks the local header against the central one, then fills entry.dataOffset and span. Because
// the flags must match, the caller's test of the central flags covers the local ones too. The file
// offsets are 64-bit, so sums of 32-bit header values cannot wrap.
bool checkLocalHeader (juce::InputStream& archive, juce::int64 directoryOffset, const uint8_t* central,
                       const std::vector<uint8_t>& nameBytes, juce::int64 localOffset, Entry& entry, Span& span)
{
    if (localOffset + localHeaderBytes > directoryOffset)
        return false;

    uint8_t local[localHeaderBytes];
    if (! readAt (archive, localOffset, local, sizeof (local)) || read32 (local) != localSignature)
        return false;

    // Flags, method, CRC and both sizes must agree with the central directory.
    if (read16 (local + 6) != read16 (central + 8) || read16 (local + 8) != read16 (central + 10)
        || read32 (local + 14) != read32 (central + 16) || read32 (local + 18) != read32 (central + 20)
        || read32 (local + 22) != read32 (central + 24) || read16 (local + 26) != nameBytes.size())
        return false;

    // The local extra field may differ in length from the central one, so the data offset has to
    // be worked out from this value.
    const auto extraLength = read16 (local + 28);
    std::vector<uint8_t> variable (nameBytes.size() + extraLength);
    if (! variable.empty() && ! readAt (archive, localOffset + localHeaderBytes, variable.data(), variable.size()))
        return false;

    if (! std::equal (nameBytes.begin(), nameBytes.end(), variable.begin()))
        return false;

    if (! extraFieldIsAcceptable (variable.data() + nameBytes.size(), extraLength))
        return false;

    entry.dataOffset = localOffset + localHeaderBytes + (juce::int64) variable.size();
    if (entry.dataOffset + entry.compressedSize > directoryOffset)
        return false;

    // The index is only a placeholder here; readDirectory sets the real one after the call.
    span = { localOffset, entry.dataOffset + entry.compressedSize, 0 };
    return true;
}

//==============================================================================
class EntryStream final : public juce::InputStream
{
public:
    // Keeps a reference to the archive but its own copy of the entry. Negative window bits select
    // raw deflate, since ZIP data carries no zlib header. If zlib cannot start, the stream counts
    // as failed and read returns 0.
    EntryStream (juce::InputStream& source, const Entry& e) : archive (source), entry (e)
    {
        if (entry.method == 8)
            inflating = inflateInit2 (&z, -MAX_WBITS) == Z_OK;
        failed = entry.method == 8 && ! inflating;
        crc = (uint32_t) crc32 (0L, nullptr, 0);
    }

    ~EntryStream() override
    {
        if (inflating)
            inflateEnd (&z);
    }

    juce::int64 getTotalLength() override { return entry.uncompressedSize; }
    // Also true after a failure, so being exhausted does not show that the data was good. The
    // caller has to compare the number of bytes it received with the declared size.
    bool isExhausted() override { return failed || (ended && outStart == outEnd); }
    juce::int64 getPosition() override { return delivered; }
    // The stream cannot seek; only a move to the current position succeeds.
    bool setPosition (juce::int64 newPosition) override { return newPosition == delivered; }

    // May return fewer bytes than asked, since it hands out only what one refill left in the
    // buffer. Earlier pieces go out before the CRC is known, so the content is confirmed only once
    // exactly the declared size has arrived and the next read returns 0.
    int read (void* destination, int maxBytes) override
    {
        if (failed || maxBytes <= 0)
            return 0;

        if (outStart == outEnd && ! refill())
            return 0;

        const auto count = std::min ((size_t) maxBytes, outEnd - outStart);
        std::memcpy (destination, output + outStart, count);
        outStart += count;
        delivered += (juce::int64) count;
        return (int) count;
    }

private:
    static constexpr size_t chunk = 16384;

    // Fills the output buffer. The bytes that complete the declared size are
    // held back until the data either ends there (then the CRC decides) or
    // goes on (then the caller sees the excess).
    bool refill()
    {
        outStart = outEnd = 0;
        while (! failed)
        {
            // Reached when the data ended without adding bytes in the last step. Held-back bytes
            // are released here; with none, the stream is over.
            if (ended)
                return outEnd > 0;

            produce();
            if (failed)
                break;

            // The CRC decides only when the length is right. Data that ends short or long is
            // passed on, and the caller sees the wrong length.
            if (ended && produced == entry.uncompressedSize && crc != entry.crc)
            {
                failed = true;
                break;
            }

            if (outEnd == 0)
                continue;

            // Take a deflated entry of 16384 bytes: the first step can fill the chunk before
            // inflate reports the end. Those bytes wait for another step, which either ends the
            // data and brings the CRC test, or makes excess bytes that are delivered with them.
            if (! ended && produced == entry.uncompressedSize)
                continue;

            return true;
        }

        // Dropping the buffer keeps held-back bytes from reaching the caller after a failure.
        outStart = outEnd = 0;
        return false;
    }

    // Reads no further than the entry's compressed size. At that point it succeeds with got at 0,
    // so the end of input is distinct from a read error.
    bool readInput (Bytef* destination, size_t wanted, size_t& got)
    {
        got = (size_t) std::min<juce::int64> ((juce::int64) wanted, entry.compressedSize - consumed);
        if (got == 0)
            return true;
        if (! readAt (archive, entry.dataOffset + consumed, destination, got))
            return false;
        consumed += (juce::int64) got;
        return true;
    }

    // Does one decoding step of at most one chunk, appended after any held-back bytes. It sets
    // ended or failed and updates the CRC and the counters.
    void produce()
    {
        const auto room = std::min (chunk, sizeof (output) - outEnd);
        auto* target = reinterpret_cast<Bytef*> (output + outEnd);
        size_t made = 0;

        if (entry.method == 0)
        {
            size_t got = 0;
            if (! readInput (target, room, got))
            {
                failed = true;
                return;
            }
            made = got;
            ended = consumed == entry.compressedSize;
        }
        else
        {
            // Fresh input is read only when the old is used up, because next_in points into the
            // input buffer and a refill would overwrite unread bytes.
            if (z.avail_in == 0)
            {
                size_t got = 0;
                if (! readInput (input, sizeof (input), got))
                {
                    failed = true;
                    return;
                }
                z.next_in = input;
                z.avail_in = (uInt) got;
            }

            const auto inputBefore = z.avail_in;
            z.next_out = target;
            z.avail_out = (uInt) room;
            const auto status = inflate (&z, Z_NO_FLUSH);
            made = room - z.avail_out;

            // Only the end marker inside the deflate data ends the entry; running out of
            // compressed bytes does not. Z_BUF_ERROR is not fatal by itself, as it just means this
            // call could not progress. The last test fails the stream when neither input nor
            // output moved, which keeps the loop in refill from spinning forever.
            if (status == Z_STREAM_END)
            {
                ended = true;
                // Compressed bytes left over mean the stored size lies.
                if (z.avail_in != 0 || consumed != entry.compressedSize)
                    failed = true;
            }
            else if (status != Z_OK && status != Z_BUF_ERROR)
            {
                failed = true;
            }
            else if (made == 0 && z.avail_in == inputBefore && (z.avail_in != 0 || consumed == entry.compressedSize))
            {
                failed = true; // no progress possible: truncated or corrupt
            }
        }

        if (made > 0)
        {
            crc = (uint32_t) crc32 (crc, target, (uInt) made);
            produced += (juce::int64) made;
            outEnd += made;
        }
    }

    juce::InputStream& archive;
    const Entry entry;
    z_stream z {};
    bool inflating = false, ended = false, failed = false;
    // Consumed counts compressed bytes read from the archive, produced counts decoded bytes, and
    // delivered counts those handed to the caller. Produced runs ahead of delivered while bytes
    // sit in the buffer.
    juce::int64 consumed = 0, produced = 0, delivered = 0;
    uint32_t crc = 0;
    Bytef input[chunk];
    // Twice the chunk, so that a full held-back chunk still leaves room for the next step's
    // output.
    char output[2 * chunk];
    size_t outStart = 0, outEnd = 0;
};
} // namespace

//==============================================================================
bool isStrictUtf8 (const uint8_t* data, size_t size, bool stopAtZero, size_t* textBytes)
{
    size_t i = 0;
    while (i < size)
    {
        const auto lead = data[i];
        if (lead == 0)
        {
            if (! stopAtZero)
                return false;
            break;
        }

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int continuation = 0;
        uint32_t value = 0;
        // Leads 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII,
        // and leads above 0xf4 would exceed U+10FFFF.
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            continuation = 1;
            value = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuation = 2;
            value = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuation = 3;
            value = lead & 0x07u;
        }
        else
        {
            return false;
        }

        if (size - i - 1 < (size_t) continuation)
            return false;

        for (int k = 1; k <= continuation; ++k)
        {
            const auto next = data[i + (size_t) k];
            if (next < 0x80 || next > 0xbf)
                return false;
            // Each continuation byte adds six bits: e2 82 ac starts as 0x2, becomes 0x82 and ends
            // as 0x20ac.
            value = (value << 6) | (next & 0x3fu);
        }

        // The lead byte alone cannot rule out every bad form. For example, e0 80 80 decodes to 0,
        // ed a0 80 to the surrogate 0xd800 and f4 90 80 80 to 0x110000, and all three are refused
        // here.
        const bool inRange = (continuation == 1 && value >= 0x80)
                          || (continuation == 2 && value >= 0x800 && (value < 0xd800 || value > 0xdfff))
                          || (continuation == 3 && value >= 0x10000 && value <= 0x10ffff);
        if (! inRange)
            return false;

        i += 1u + (size_t) continuation;
    }

    if (textBytes != nullptr)
        *textBytes = i;
    return true;
}

std::vector<Entry> readDirectory (juce::InputStream& archive, juce::int64 archiveBytes)
{
    if (archiveBytes < endRecordBytes)
        return {};

    // The end record is the last 22 bytes before its comment, and the comment
    // must run exactly to the end of the file.
    const auto tailBytes = std::min<juce::int64> (archiveBytes, endRecordBytes + maximumCommentBytes);
    std::vector<uint8_t> tail ((size_t) tailBytes);
    if (! readAt (archive, archiveBytes - tailBytes, tail.data(), tail.size()))
        return {};

    juce::int64 endAt = -1;
    // Scans backwards and takes the match nearest the end whose comment length fits. In a
    // 1000-byte archive with a 5-byte comment the record is at 973, since 973 + 22 + 5 = 1000. A
    // chance signature with a length that does not fit is passed over.
    for (auto i = (juce::int64) tail.size() - endRecordBytes; i >= 0; --i)
    {
        const auto* p = tail.data() + i;
        if (read32 (p) == endSignature && i + endRecordBytes + read16 (p + 20) == (juce::int64) tail.size())
        {
            endAt = i;
            break;
        }
    }

    if (endAt < 0)
        return {};

    const auto* end = tail.data() + endAt;
    // Turns the position within the tail into one within the archive, as the directory offset
    // counts from the archive's start.
    const auto endOffset = archiveBytes - tailBytes + endAt;
    const auto count = read16 (end + 10);
    const auto directoryBytes = (juce::int64) read32 (end + 12);
    const auto directoryOffset = (juce::int64) read32 (end + 16);

    // One disk, and a central directory that ends where the end record starts.
    if (read16 (end + 4) != 0 || read16 (end + 6) != 0 || read16 (end + 8) != count
        || directoryOffset + directoryBytes != endOffset)
        return {};

    // The headers are small; the 12-entry limit is enforced by the caller, but
    // reading a directory that claims thousands costs no more than its size.
    std::vector<uint8_t> directory ((size_t) directoryBytes);
    if (! directory.empty() && ! readAt (archive, directoryOffset, directory.data(), directory.size()))
        return {};

    std::vector<Entry> entries;
    std::vector<Span> spans;
    size_t at = 0;

    for (int n = 0; n < count; ++n)
    {
        // The position never passes the directory's size, so the subtraction cannot wrap. A header
        // that does not fit gives an empty result, because without its lengths the next header
        // cannot be found.
        if (directory.size() - at < (size_t) centralHeaderBytes)
            return {};

        const auto* h = directory.data() + at;
        if (read32 (h) != centralSignature)
            return {};

        const auto nameLength = read16 (h + 28);
        const auto extraLength = read16 (h + 30);
        const auto commentLength = read16 (h + 32);
        const auto headerBytes = (size_t) centralHeaderBytes + nameLength + extraLength + commentLength;
        if (directory.size() - at < headerBytes)
            return {};

        Entry entry;
        const std::vector<uint8_t> nameBytes (h + centralHeaderBytes, h + centralHeaderBytes + nameLength);
        size_t nameTextBytes = 0;
        const bool nameIsText = isStrictUtf8 (nameBytes.data(), nameBytes.size(), false, &nameTextBytes);
        // A name that is not strict UTF-8 stays empty, and the entry is still listed as
        // unreadable.
        if (nameIsText)
            entry.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (nameBytes.data()), (int) nameBytes.size());

        const auto flags = read16 (h + 8);
        entry.method = read16 (h + 10);
        entry.crc = read32 (h + 16);
        const auto compressed = read32 (h + 20);
        const auto uncompressed = read32 (h + 24);
        const auto diskStart = read16 (h + 34);
        const auto external = read32 (h + 38);
        const auto localOffset = read32 (h + 42);
        entry.compressedSize = compressed;
        entry.uncompressedSize = uncompressed;

        // Unix file type in the high bits: 0xA is a link; anything but a plain
        // file (0x8) or none is refused the same way. DOS attribute 0x10 is a folder.
        const auto unixType = (external >> 28) & 0xfu;
        // The type is the top four bits: 0xa1ff0000 gives 0xa, a link, and 0x81a40000 gives 0x8, a
        // plain file. This flag does not affect readable, and openEntry tests only readable, so a
        // caller has to look at both.
        entry.symbolicLink = unixType == 0xa || (unixType != 0 && unixType != 0x8) || (external & 0x10u) != 0;

        // A stored entry must have equal sizes, since nothing is compressed. The value 0xffffffff
        // in a size or offset is how ZIP64 says that the real number is elsewhere, so it is
        // refused.
        bool readable = nameIsText && ! nameBytes.empty()
                     && (flags & ~allowedFlags) == 0
                     && (entry.method == 0 || entry.method == 8)
                     && (entry.method != 0 || compressed == uncompressed)
                     && diskStart == 0
                     && compressed != 0xffffffffu && uncompressed != 0xffffffffu && localOffset != 0xffffffffu
                     && extraFieldIsAcceptable (h + centralHeaderBytes + nameLength, extraLength);

        Span span { 0, 0, entries.size() };
        if (readable)
        {
            readable = checkLocalHeader (archive, directoryOffset, h, nameBytes, (juce::int64) localOffset, entry, span);
            // Set again because checkLocalHeader overwrites the whole span.
            span.index = entries.size();
        }

        entry.readable = readable;
        if (readable)
            spans.push_back (span);

        entries.push_back (std::move (entry));
        at += headerBytes;
    }

    // Bytes left after the last counted header mean that the entry count and the directory size
    // disagree, so nothing is returned.
    if (at != directory.size())
        return {};

    // Two entries sharing bytes (the classic way to multiply a zip bomb) are
    // both refused.
    std::sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < spans.size(); ++i)
    {
        if (spans[i].begin < spans[i - 1].end)
        {
            entries[spans[i].index].readable = false;
            entries[spans[i - 1].index].readable = false;
        }
    }

    return entries;
}

// Returns null for an unreadable entry, whose offset and sizes have not passed every check. The
// stream copies the entry, so the caller's Entry may go away, but it keeps using the archive and
// moves its read position.
std::unique_ptr<juce::InputStream> openEntry (juce::InputStream& archive, const Entry& entry)
{
    if (! entry.readable)
        return nullptr;
    return std::make_unique<EntryStream> (archive, entry);
}
} // namespace orvel::portable::zip
