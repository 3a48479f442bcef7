/*
 * Packs a preset and the user WAV files it names into one ZIP, and puts it under the destination
 * name only once the finished archive has been read back. exportPackage collects the entries in a
 * Package, has it check its own inventory, then adds a manifest with the size and SHA-256 of each
 * file. The archive goes to a temporary sibling, is verified there and is then published. Steps
 * report trouble by throwing, and exportPackage turns that into the result's message, so callers
 * test ok instead of catching.
 */
#include "content/portable/PortablePackage.h"
#include "platform/AtomicFile.h"

#include "content/OrvelWavetableLibrary.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvel::portable
{
namespace
{
// The archive is written under a new name beside the destination. The name is
// taken with an exclusive create, so the file that clean-up deletes is always
// the one this export made, never one that happened to have that name.
class ScopedTemporaryFile
{
public:
    // Tries up to 100 random names. A name that exists leads to another try; a different error,
    // such as a folder without write permission, would hit the next name as well, so the loop ends
    // at once.
    explicit ScopedTemporaryFile (const juce::File& target)
    {
        juce::Random random;
        for (int attempt = 0; attempt < 100 && ! created; ++attempt)
        {
            // The destination's name, cut so the temporary name still fits a file name.
            const auto suffix = "_temp" + juce::String::toHexString (random.nextInt()) + target.getFileExtension();
            // The suffix is measured first and the stem gets the bytes that are left, so a long
            // name loses its tail while the random part and the extension stay whole.
            const auto stem = platform::limitUtf8Bytes (target.getFileNameWithoutExtension(),
                                                        platform::maximumFileNameBytes - suffix.getNumBytesAsUTF8());
            file = target.getSiblingFile (stem + suffix);
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0)
            {
                ::close (fd);
                created = true;
            }
            else if (errno != EEXIST)
            {
                break;
            }
        }

        // A constructor that throws gets no destructor call, so the last name tried, which may be
        // someone else's file, is not deleted.
        if (! created)
            throw Failure ("Cannot write portable ZIP.");
    }

    // Runs after a successful export too. deleteFile also returns true when nothing is there, so a
    // file that was moved away costs no retries. One that cannot be deleted gets five tries, 50 ms
    // apart, and is then left without an error.
    ~ScopedTemporaryFile()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (file.deleteFile())
                return;
            juce::Thread::sleep (50);
        }
    }

    juce::File file;

private:
    bool created = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTemporaryFile)
};

void writeArchive (const std::vector<PackageEntry>& entries, const juce::File& file)
{
    const auto now = juce::Time::getCurrentTime();
    juce::ZipFile::Builder builder;
    // The streams read the entries' memory without copying it, so entries must stay unchanged
    // until writeToStream is done. The builder owns the stream objects.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.bytes, false), 6, entry.path, now);

    // The file already exists, and a FileOutputStream starts at the end of an existing file, so it
    // is rewound and cut to zero length before writing.
    juce::FileOutputStream out (file, 32768);
    if (out.failedToOpen() || ! out.setPosition (0) || ! out.truncate().wasOk() || ! builder.writeToStream (out, nullptr))
        throw Failure ("Cannot write portable ZIP.");

    // Part of the archive may still sit in the 32768-byte buffer, so a full disk can show up here
    // and not in writeToStream.
    out.flush();
    if (out.getStatus().failed())
        throw Failure ("Portable ZIP write failed.");
}
} // namespace

OperationResult exportPackage (const juce::XmlElement& presetDocument,
                               const juce::File& userWavetableFolder,
                               const juce::File& destination,
                               ExistingFile existing)
{
    OperationResult result;
    try
    {
        const bool replacing = existing == ExistingFile::replace;
        // exists() follows links and reports a dangling one as absent; the second test makes it
        // count as taken.
        const bool taken = destination.exists() || destination.isSymbolicLink();
        if ((taken && ! replacing) || ! destination.getParentDirectory().isDirectory())
            throw Failure ("Choose a new ZIP filename in an existing folder; existing files are never overwritten.");
        if (replacing && destination.isDirectory())
            throw Failure ("A folder has that name; choose another file name.");

        // Taken before the preset is validated and kept until the try block ends, so collecting,
        // verifying and publishing all happen under it.
        const OperationLock lock (destination.getParentDirectory());

        const auto ids = validatePresetDocument (presetDocument);

        Package package;
        package.entries.push_back ({ presetPath, "preset", {}, xmlBytes (presetDocument) });

        const auto resolvedFolder = resolvePackagePath (userWavetableFolder);
        juce::StringArray handled;
        for (const auto& id : ids)
        {
            // Factory ids bring no file, and oscillators may share a table: user:a.wav,
            // user:a.wav, factory:x and user:b.wav put two WAV files in the archive.
            if (! id.startsWith ("user:") || handled.contains (id))
                continue;
            handled.add (id);

            const auto wav = userWavetableFolder.getChildFile (id.substring (5));
            // Comparing resolved parents catches a link inside the folder whose target lies
            // elsewhere.
            if (resolvePackagePath (wav).getParentDirectory() != resolvedFolder)
                throw Failure ("Referenced WAV points outside the user wavetable directory.");

            auto wavBytes = readFileFully (wav, wavLimit);
            package.entries.push_back ({ wavetableFolderPrefix + wav.getFileName(), "wavetable", id, wavBytes });

            const auto settings = wav.withFileExtension (".orvelwt");
            if (settings.exists())
            {
                if (resolvePackagePath (settings).getParentDirectory() != resolvedFolder)
                    throw Failure ("Referenced WAV settings point outside the user directory.");

                package.entries.push_back ({ wavetableFolderPrefix + settings.getFileName(), "wavetable-settings", id,
                                             readFileFully (settings, settingsLimit) });
            }
            else
            {
                // Derived in memory; nothing is written beside the user's WAV.
                package.entries.push_back ({ wavetableFolderPrefix + wav.getFileNameWithoutExtension() + ".orvelwt",
                                             "wavetable-settings", id, deriveWavetableSettings (wavBytes) });
            }
        }

        package.checkInventory();

        // Built before the manifest joins the entries, so the manifest does not list itself. The
        // reader counts on this and expects one archive entry more than listed files.
        juce::Array<juce::var> files;
        juce::StringArray lowerPaths;
        juce::int64 total = 0;
        for (const auto& entry : package.entries)
        {
            const auto lower = entry.path.toLowerCase();
            // Ids were compared with case above, so user:Pad.wav and user:pad.wav both get this
            // far, but they would be one file on a case-insensitive disk.
            if (lowerPaths.contains (lower))
                throw Failure ("Case-colliding portable asset names.");
            lowerPaths.add (lower);

            total += (juce::int64) entry.bytes.getSize();

            auto* file = new juce::DynamicObject();
            file->setProperty ("path", entry.path);
            file->setProperty ("kind", entry.kind);
            file->setProperty ("dependencyId", entry.dependencyId);
            file->setProperty ("bytes", (juce::int64) entry.bytes.getSize());
            file->setProperty ("sha256", sha256Of (entry.bytes));
            files.add (juce::var (file));
        }

        auto* manifestObject = new juce::DynamicObject();
        manifestObject->setProperty ("format", manifestFormat);
        manifestObject->setProperty ("schemaVersion", 1);
        manifestObject->setProperty ("producerVersion", producerVersion);
        manifestObject->setProperty ("presetPath", presetPath);
        manifestObject->setProperty ("presetName", presetDocument.getStringAttribute ("name"));
        manifestObject->setProperty ("files", files);
        const auto manifestText = juce::JSON::toString (juce::var (manifestObject), true, 15);
        juce::MemoryBlock manifest (manifestText.toRawUTF8(), manifestText.getNumBytesAsUTF8());

        const auto manifestBytes = (juce::int64) manifest.getSize();
        // The manifest is not in entries yet, so its bytes and its one entry are added by hand.
        // The reader counts it as well and would refuse an archive that passed here without it.
        if (manifestBytes > manifestLimit || total + manifestBytes > maximumTotalBytes
            || (int) package.entries.size() + 1 > maximumEntries)
            throw Failure ("The collected preset exceeds the 256 MiB portable limit.");

        package.entries.push_back ({ manifestPath, "manifest", {}, std::move (manifest) });

        const ScopedTemporaryFile temporary (destination);
        writeArchive (package.entries, temporary.file);

        // What was actually written goes through the same reader as an install.
        openVerifiedArchive (temporary.file);

        if (replacing)
            publishReplacing (temporary.file, destination);
        else
            publishWithoutOverwrite (temporary.file, destination);

        result.packageBytes = destination.getSize();
        // Includes the manifest, as the reader's own total does, so export and install report the
        // same figure for one archive.
        result.uncompressedBytes = total + manifestBytes;
        result.wavetableCount = handled.size();
        result.message = "Exported current sound with " + juce::String (handled.size()) + " custom wavetable(s).";
        result.ok = true;
    }
    catch (const std::exception& failure)
    {
        // Leaving the try block has already destroyed the temporary file object and the lock.
        result.message = juce::String::fromUTF8 (failure.what());
    }

    return result;
}
OperationResult exportToPackage (const juce::XmlElement& presetDocument, const juce::File& destination)
{
    return exportPackage (presetDocument, OrvelWavetableLibrary::getUserWavetableFolder(), destination);
}
} // namespace orvel::portable
