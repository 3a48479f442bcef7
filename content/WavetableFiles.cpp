/*
 * Puts finished files and folders under their final names without replacing what is there, manages
 * temporary files, lists folders and checks the chunk layout of WAV data before decoding. A staged
 * file stays open and locked while its object lives; the stale clean-up tries that same lock, so
 * it can tell a file in use from an abandoned one. Publishing may leave the staged name behind or
 * move it away, and the destructor copes with both. The WAV check walks the chunks of a stream and
 * hands the format chunk to a separate test of what the decoder can read.
 */
#include "content/WavetableFiles.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvel::content
{
namespace
{
// An existing target gives EEXIST, which is not among the fallback codes, so the answer is false
// and both names stay as they were.
bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName();
    const auto target = to.getFullPathName();
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    // File systems that cannot refuse a replacing rename: check, then rename.
    if ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && ! to.exists())
        return ::rename (source.toRawUTF8(), target.toRawUTF8()) == 0;

    return false;
}
} // namespace

// The link is atomic and gives the file a second name, so after success the finished name still
// exists; after the rename fallback it is gone. Callers cannot count on either.
bool publishFileWithoutReplacing (const juce::File& finished, const juce::File& target)
{
    if (::link (finished.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    // A taken name is a final answer. Other errors, such as a file system without hard links, go
    // on to the rename, which refuses an existing target itself.
    if (errno == EEXIST)
        return false;

    return renameWithoutReplacing (finished, target);
}

namespace
{
constexpr const char* stagedPrefix = ".staging_temp";
constexpr const char* stagedSuffix = ".partial";

// A staged file older than this that no one holds was left by a process that
// ended; younger ones may be between their creation and their lock.
constexpr int staleAfterSeconds = 10;

// Compares device and inode of the open file with what the name leads to now. lstat does not
// follow links, so a symbolic link put under the name never matches.
bool namesSameFile (const juce::File& file, const struct stat& opened)
{
    struct stat named {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &named) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino;
}
} // namespace

// On failure the descriptor stays negative, and the other members then leave the disk alone.
StagedFile::StagedFile (const juce::File& folder)
{
    // A random int gives at most eight lower-case hex digits, within what isStagedName accepts.
    juce::Random random;
    random.setSeedRandomly();
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt)
    {
        const auto candidate = folder.getChildFile (stagedPrefix + juce::String::toHexString (random.nextInt()) + stagedSuffix);
        // O_EXCL fails on any existing name, even a dangling link. Only that collision is worth
        // another random name; an error such as a missing folder would just repeat.
        descriptor = ::open (candidate.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (descriptor >= 0)
            file = candidate;
        else if (errno != EEXIST)
            break;
    }

    // Where the file system has no such locks, clean-up cannot take them either
    // and leaves every staged file alone.
    if (descriptor >= 0)
        ::flock (descriptor, LOCK_EX | LOCK_NB);
}

StagedFile::~StagedFile()
{
    // Must come before the close: remove needs the open descriptor to identify the file. Closing
    // then also drops the lock.
    remove();
    if (descriptor >= 0)
        ::close (descriptor);
}

void StagedFile::remove()
{
    // Once the file was renamed into place its old name is gone, or belongs to another file, and
    // nothing is deleted. After a link only the staged name goes; the target keeps the content.
    struct stat opened {};
    if (descriptor >= 0 && ::fstat (descriptor, &opened) == 0 && namesSameFile (file, opened))
        ::unlink (file.getFullPathName().toRawUTF8());
}

bool StagedFile::isStagedName (const juce::String& fileName)
{
    if (! fileName.startsWith (stagedPrefix) || ! fileName.endsWith (stagedSuffix))
        return false;

    // The prefix has 13 characters and the suffix 8, so ".staging_temp1a2b.partial" (25) yields
    // characters 13 to 16, "1a2b".
    const auto middle = fileName.substring ((int) std::strlen (stagedPrefix), fileName.length() - (int) std::strlen (stagedSuffix));
    return middle.isNotEmpty() && middle.length() <= 12 && middle.containsOnly ("0123456789abcdef");
}

void StagedFile::removeStale (const juce::File& folder)
{
    const auto now = std::time (nullptr);
    for (const auto& candidate : folder.findChildFiles (juce::File::findFiles, false, juce::String (stagedPrefix) + "*" + stagedSuffix,
                                                        juce::File::FollowSymlinks::no))
    {
        // The wildcard also matches names such as ".staging_temp-old.partial", which this class
        // never creates; those are kept.
        if (! isStagedName (candidate.getFileName()))
            continue;

        // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses a link.
        // Reading rights are enough to take the lock.
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;

        struct stat opened {};
        // The order matters: a file modified 9 seconds ago is not even locked, so its creator can
        // still take the lock. A refused lock means a living owner. The name is compared last,
        // under the lock, so a file that took over the name meanwhile is not deleted.
        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && now - opened.st_mtime >= staleAfterSeconds
            && ::flock (fd, LOCK_EX | LOCK_NB) == 0 && namesSameFile (candidate, opened))
            ::unlink (candidate.getFullPathName().toRawUTF8());
        ::close (fd);
    }
}

bool renameFolderWithoutReplacing (const juce::File& folder, const juce::File& target)
{
    // Folders cannot be hard-linked, so they go straight to the rename.
    return renameWithoutReplacing (folder, target);
}

// Walks depth first with its own stack: a folder's files come before those of its subfolders. A
// stop request returns the partial list, so the caller must check the flag itself; a null flag
// never stops the walk.
std::vector<juce::File> listFilesBelow (const juce::File& folder, const std::atomic<bool>* stop)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load (std::memory_order_relaxed); };
    std::vector<juce::File> files;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::vector<juce::File> pending { folder };

    while (! pending.empty() && ! stopped())
    {
        const auto directory = pending.back();
        pending.pop_back();

        struct stat info {};
        if (::stat (directory.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            continue;
        // Folders are remembered by device and inode, not by path, so one reached again through a
        // link to its parent is skipped and the walk ends.
        if (! visited.insert ({ info.st_dev, info.st_ino }).second)
            continue;

        juce::Array<juce::File> children;
        for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
        {
            if (stopped())
                return files;
            children.add (entry.getFile());
        }
        // The file system returns entries in no fixed order; sorting makes the result repeatable.
        children.sort();
        // Reverse order on the stack keeps the walk in name order.
        for (int i = children.size(); --i >= 0;)
        {
            // With subfolders "a" and "b", "b" is pushed first, so "a" and everything below it is
            // finished before "b".
            const auto& child = children.getReference (i);
            if (child.isDirectory())
                pending.push_back (child);
        }
        for (const auto& child : children)
        {
            if (stopped())
                return files;
            if (child.existsAsFile())
                files.push_back (child);
        }
    }

    return files;
}

// Looks at this folder only and ignores letter case, so "Pad.WAV" is found. The result is not
// sorted here.
std::vector<juce::File> listWavFilesIn (const juce::File& folder)
{
    std::vector<juce::File> result;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileExtension().equalsIgnoreCase (".wav"))
            result.push_back (file);
    return result;
}
namespace
{
// The framework's WAV reader decodes through a buffer of this many bytes and
// takes as many whole frames per pass as fit: a frame larger than the buffer
// makes every pass take nothing, and the read never ends.
constexpr uint32_t readerBufferBytes = 480 * 3 * 4;
constexpr uint32_t lowestSampleRate = 1000;
constexpr uint32_t highestSampleRate = 1536000;

juce::String formatTagName (uint32_t tag)
{
    switch (tag)
    {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MPEG Layer 3";
        // Pads to four digits: tag 0x92 reads "format tag 0x0092".
        default: return "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
    }
}

// Whether the framework's reader decodes the format described by a "fmt "
// chunk, and decodes it in finite time; the reason when not.
juce::String formatProblem (const unsigned char* fmt, uint64_t length)
{
    const auto unsupported = [] (const juce::String& name) {
        return "WAV format not supported: " + name + ". Use 8, 16, 24 or 32-bit PCM, or 32-bit float.";
    };
    // The fields read below end at byte 16. The length is the one the chunk declares; the buffer
    // itself need only hold its first 40 bytes.
    if (length < 16)
        return "WAV decoder could not open the file.";

    auto tag = (uint32_t) juce::ByteOrder::littleEndianShort (fmt);
    const auto channels = (uint32_t) juce::ByteOrder::littleEndianShort (fmt + 2);
    const auto sampleRate = (uint32_t) juce::ByteOrder::littleEndianInt (fmt + 4);
    const auto blockAlign = (uint32_t) juce::ByteOrder::littleEndianShort (fmt + 12);
    const auto bits = (uint32_t) juce::ByteOrder::littleEndianShort (fmt + 14);

    if (tag == 0xfffe)
    {
        // The sub-format names the coding: PCM or IEEE float in the standard GUID base.
        static const unsigned char guidTail[12] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // The 16-byte sub-format identifier fills bytes 24 to 39: four bytes of coding, then the
        // fixed tail. The coding replaces the tag, so the bit depth tests below apply to it as to
        // a plain file.
        if (length < 40)
            return "WAV decoder could not open the file.";
        const auto subFormat = (uint32_t) juce::ByteOrder::littleEndianInt (fmt + 24);
        if (std::memcmp (fmt + 28, guidTail, sizeof (guidTail)) != 0 || (subFormat != 1 && subFormat != 3))
            return unsupported ("an unknown extensible sub-format");
        tag = subFormat;
    }

    if (tag == 1)
    {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return unsupported (juce::String (bits) + "-bit PCM");
    }
    else if (tag == 3)
    {
        if (bits != 32)
            return unsupported (juce::String (bits) + "-bit float");
    }
    else
    {
        return unsupported (formatTagName (tag));
    }

    if (channels == 0)
        return "WAV file declares no audio channels.";
    // The depth is a non-zero multiple of 8 by now, so the division is exact: 2 channels at 16
    // bits need blocks of 4 bytes.
    if (blockAlign != channels * bits / 8)
        return "WAV file is damaged: its block size does not match its channels and bit depth.";
    // The buffer has 5760 bytes, so the limit is 2880 channels at 16 bits and 1440 at 32.
    if (blockAlign > readerBufferBytes)
        return "WAV file has too many channels: " + juce::String (channels) + " at " + juce::String (bits)
             + " bits; at most " + juce::String (readerBufferBytes / (bits / 8)) + " can be read.";
    if (sampleRate < lowestSampleRate || sampleRate > highestSampleRate)
        return "WAV sample rate of " + juce::String (sampleRate) + " Hz is outside the readable range of 1,000 to 1,536,000 Hz.";
    return {};
}
} // namespace

bool wavStructureIsHonest (juce::InputStream& wav, bool allowCutOffAudio, juce::String* problem)
{
    constexpr uint32_t maximumChunks = 64;
    constexpr uint64_t maximumMetadataChunkBytes = 1 << 20;

    auto refuse = [problem] (const juce::String& reason) {
        if (problem != nullptr)
            *problem = reason;
        return false;
    };
    const juce::String damaged ("WAV decoder could not open the file.");

    const auto size = wav.getTotalLength();
    char header[12];
    // A stream of unknown length reports a negative size and is refused here too.
    if (size < 12 || ! wav.setPosition (0) || wav.read (header, 12) != 12
        || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return refuse (damaged);

    // The stored size leaves out the first 8 bytes: a 1044-byte file stores 1036. The sum is
    // 64-bit so that a huge stored size cannot wrap round to a small one.
    auto riffEnd = 8 + (uint64_t) juce::ByteOrder::littleEndianInt (header + 4);
    if (riffEnd > (uint64_t) size)
    {
        if (! allowCutOffAudio)
            return refuse (damaged);
        // The walk then ends at the real end of the stream, whatever the header claims.
        riffEnd = (uint64_t) size;
    }

    bool format = false, audio = false;
    uint32_t chunks = 0;
    for (uint64_t at = 12; at < riffEnd;)
    {
        char chunk[8];
        if (at + 8 > riffEnd)
        {
            if (allowCutOffAudio)
                break;
            return refuse (damaged);
        }
        // The limit bounds the work on a file made of countless tiny chunks: the 64th is still
        // read, the 65th refuses the file.
        if (++chunks > maximumChunks || ! wav.setPosition ((juce::int64) at) || wav.read (chunk, 8) != 8)
            return refuse (damaged);

        const auto length = (uint64_t) juce::ByteOrder::littleEndianInt (chunk + 4);
        const bool isAudio = std::memcmp (chunk, "data", 4) == 0;
        const bool isFormat = std::memcmp (chunk, "fmt ", 4) == 0;
        if (! isAudio && length > maximumMetadataChunkBytes)
            return refuse (damaged);

        // Set before the length test, so audio that is cut off still counts when the loop breaks
        // below.
        audio = audio || isAudio;

        if (at + 8 + length > riffEnd)
        {
            // Only the audio may be cut off, and nothing after it is read, so the format chunk
            // must have come earlier.
            if (allowCutOffAudio && isAudio)
                break;
            return refuse (damaged);
        }

        // The reader takes the last format chunk it meets; one is all a WAV has.
        if (isFormat)
        {
            unsigned char fmt[40] {};
            const auto wanted = (int) std::min<uint64_t> (length, sizeof (fmt));
            if (format || wav.read (fmt, wanted) != wanted)
                return refuse (damaged);
            if (const auto reason = formatProblem (fmt, length); reason.isNotEmpty())
                return refuse (reason);
            format = true;
        }
        // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14. A missing
        // last pad byte does no harm, as the loop simply ends.
        at += 8 + length + (length & 1);
    }

    // Rewound so that the caller can hand the same stream to a decoder.
    wav.setPosition (0);
    if (! (format && audio))
        return refuse (damaged);
    return true;
}

bool wavFileStructureIsHonest (const juce::File& wav, bool allowCutOffAudio, juce::String* problem)
{
    const auto in = platform::openRegularFile (wav);
    if (in == nullptr)
    {
        if (problem != nullptr)
            *problem = "WAV decoder could not open the file.";
        return false;
    }
    return wavStructureIsHonest (*in, allowCutOffAudio, problem);
}
} // namespace orvel::content
