/*
 * Checks the names, sizes and paths that a portable package may use, reads its contents into
 * memory, and puts finished files under their final names. The name checks only answer yes or no,
 * while the path, read, publish and lock steps report trouble by throwing Failure with a readable
 * sentence. Disk files and archive entries share readEntryFully, so both meet the same size limit
 * and the same test for truncated or surplus data. OperationLock takes a lock named after the
 * resolved folder path, so two operations on one folder wait for each other.
 */
#include "content/portable/PortablePackage.h"
#include "platform/RegularFile.h"

#include "content/Sha256.h"
#include "platform/Folders.h"
#include "platform/NamedLock.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace orvel::portable
{
//==============================================================================
Failure::Failure (const juce::String& sentence) : std::runtime_error (sentence.toStdString())
{
}

Failure::~Failure() = default;

//==============================================================================
bool isValidBankName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > maximumNameLength)
        return false;

    // A name with outer whitespace is refused rather than trimmed, so the name that was checked is
    // exactly the name that gets used.
    if (name != name.trim())
        return false;

    // The first two would point at a folder instead of a file. Windows drops a trailing dot, so
    // "Bass." and "Bass" would collide there.
    if (name == "." || name == ".." || name.endsWithChar ('.'))
        return false;

    // The separators would let a name step out of its folder; the others cannot appear in Windows
    // file names.
    if (name.containsAnyOf ("/\\:<>\"|?*"))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f)
            return false;
    }

    // Device names that Windows reserves, whatever follows the first dot.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return false;

    // Only COM1 to COM9 and LPT1 to LPT9 are refused: "com1.wav" fails, while "COM0" and "COM10"
    // pass.
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")))
    {
        const auto digit = stem[3];
        if (digit >= '1' && digit <= '9')
            return false;
    }

    return true;
}

bool isAllowedEntryName (const juce::String& name)
{
    if (name == manifestPath || name == presetPath)
        return true;

    if (! name.startsWith (wavetableFolderPrefix))
        return false;

    // The remainder must pass as a bare file name, and since that check refuses slashes, nothing
    // can sit in a deeper folder.
    const auto rest = name.substring (juce::String (wavetableFolderPrefix).length());
    return isValidBankName (rest)
        && (rest.endsWithIgnoreCase (".wav") || rest.endsWithIgnoreCase (".orvelwt"));
}

juce::int64 entryLimitFor (const juce::String& name)
{
    if (name == manifestPath)
        return manifestLimit;
    if (name == presetPath)
        return presetLimit;
    if (name.endsWithIgnoreCase (".orvelwt"))
        return settingsLimit;
    // Every other name gets the wave limit, so isAllowedEntryName has to decide beforehand whether
    // the name is acceptable.
    return wavLimit;
}

//==============================================================================
juce::File resolvePackagePath (const juce::File& file)
{
    const auto fullPath = file.getFullPathName();
    const auto failure = Failure ("Cannot resolve package path: " + fullPath);
    if (fullPath.isEmpty())
        throw failure;

    // weakly_canonical follows links in the part of the path that exists and tidies the rest as
    // text, so a destination that has not been created yet still resolves.
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical (std::filesystem::path (fullPath.toStdString()), error);
    if (error || ! resolved.is_absolute())
        throw failure;

    return juce::File (juce::String::fromUTF8 (resolved.string().c_str()));
}

juce::MemoryBlock readEntryFully (juce::InputStream& stream, juce::int64 declaredSize, juce::int64 limit)
{
    // This comes before the allocation, so a huge declared size costs no memory. The negative test
    // also catches a stream that reports its length as -1, meaning unknown.
    if (declaredSize < 0 || declaredSize > limit)
        throw Failure ("A package file exceeds its size limit.");

    constexpr juce::int64 chunkBytes = 16384;
    juce::MemoryBlock bytes ((size_t) declaredSize, false);
    auto* data = static_cast<char*> (bytes.getData());

    // Short reads are fine because the loop advances by what arrived. With full reads, 40000 bytes
    // come in as 16384, 16384 and 7232.
    for (juce::int64 done = 0; done < declaredSize;)
    {
        const auto wanted = (int) std::min (chunkBytes, declaredSize - done);
        const auto got = stream.read (data + done, wanted);
        if (got <= 0)
            throw Failure ("A package file is truncated or cannot be decompressed.");
        done += got;
    }

    // One more byte is requested after the declared size; getting it proves that the stream holds
    // more than it announced.
    char extra = 0;
    if (stream.read (&extra, 1) > 0)
        throw Failure ("An archive entry expands beyond its declared size.");

    return bytes;
}

juce::MemoryBlock readFileFully (const juce::File& file, juce::int64 limit)
{
    if (! file.existsAsFile())
        throw Failure ("Missing referenced file: " + file.getFileName());

    const auto in = platform::openRegularFile (file);
    if (in == nullptr)
        throw Failure ("Cannot read referenced file: " + file.getFileName());

    return readEntryFully (*in, in->getTotalLength(), limit);
}

juce::String sha256Of (const juce::MemoryBlock& bytes)
{
    return sha256Hex (bytes.getData(), bytes.getSize());
}

bool fileMatches (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Comparing sizes first avoids reading and hashing a file that cannot match. Past this point a
    // read failure throws instead of returning false.
    if (! file.existsAsFile() || file.getSize() != (juce::int64) bytes.getSize())
        return false;

    return sha256Of (readFileFully (file, wavLimit)) == sha256Of (bytes);
}

void publishWithoutOverwrite (const juce::File& staged, const juce::File& destination)
{
    // link() refuses an existing name of any kind, links included; there is no
    // window between a check and a write in which another file could appear.
    if (::link (staged.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        throw Failure ("Cannot publish a new package file without overwriting data: " + destination.getFileName());
}

void publishReplacing (const juce::File& staged, const juce::File& destination)
{
    // rename() swaps the name over atomically; it refuses a folder at the destination.
    if (::rename (staged.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        throw Failure ("Cannot replace the package file: " + destination.getFileName());
}

//==============================================================================
juce::String lockNameFor (const juce::File& folder)
{
    // Resolving first gives two spellings of one folder, such as a path through a link, the same
    // lock name.
    const auto path = resolvePackagePath (folder).getFullPathName().toStdString();
    return "OrvelPortable-" + sha256Hex (path.data(), path.size()).substring (0, 24);
}

class LockHolder
{
public:
    explicit LockHolder (const juce::String& name) : lock (name) {}
    orvel::platform::NamedLock lock;
};

// The holder is built from the name member, so name must be declared before holder in the class.
// If entering fails the constructor throws, the destructor does not run, and exit is not called on
// a lock that was not obtained.
OperationLock::OperationLock (const juce::File& folder, int timeoutMs)
    : name (lockNameFor (folder)), holder (std::make_unique<LockHolder> (name))
{
    int error = 0;
    if (! holder->lock.enter (timeoutMs, error))
    {
        // A lock that cannot even be made says so: waiting would not help.
        if (error != 0)
            throw Failure ("Cannot use the lock folder: " + holder->lock.getLockFile().getParentDirectory().getFullPathName()
                           + " (" + platform::describeSystemError (error) + ")");
        throw Failure ("Another portable-preset operation is still running.");
    }
}

OperationLock::~OperationLock()
{
    holder->lock.exit();
}

//==============================================================================
juce::MemoryBlock xmlBytes (const juce::XmlElement& element)
{
    // The text is kept in a local because the block copies from its UTF-8 pointer. The byte count
    // leaves out the terminating zero.
    const auto text = element.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace orvel::portable
