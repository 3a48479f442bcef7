/*
 * Installs a verified package into the user library, taking back what it had published if a later
 * step fails. installPackage first plans: it opens the archive, finds a reusable or free name for
 * each wavetable, rewrites the preset to those names and collects PlannedWrite items. It then
 * creates folders, stages each item in a private directory and publishes them in plan order, with
 * the preset last so that it does not appear before its wavetables. InstallTransaction records
 * folders and files along the way, and its destructor undoes them unless committed is set. A name
 * held by different content leads to another name, not to an overwrite.
 */
#include "content/portable/PortablePackage.h"

#include "content/OrvelPresetManager.h"
#include "content/OrvelWavetableLibrary.h"
#include "content/PresetFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::portable
{
namespace
{
// Anything under the name, a dangling link included, takes it.
bool nameIsTaken (const juce::File& file)
{
    struct stat info {};
    // lstat looks at the link itself and not at its target. A failed call, as with a missing
    // parent folder, reads as a free name.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::String newUuidHex()
{
    return juce::Uuid().toString(); // 32 lower-case hex digits, no dashes
}

// The same bytes give the same tag, so importing a package twice arrives at the same renamed file,
// which can then be reused.
juce::String shortTag (const juce::MemoryBlock& bytes, int digits)
{
    return sha256Of (bytes).substring (0, digits);
}

// What is on disk is a prefix of what should have been written (a partial
// write); reading fails quietly.
bool readPrefixDigest (const juce::File& file, const juce::MemoryBlock& bytes, juce::String& digest)
{
    try
    {
        // A longer file cannot be a prefix, and the size test also keeps memcmp inside the planned
        // block.
        if (! file.existsAsFile() || file.getSize() > (juce::int64) bytes.getSize())
            return false;

        const auto onDisk = readFileFully (file, wavLimit);
        // An empty file counts as a prefix. memcmp is skipped for it because an empty block may
        // have a null data pointer.
        if (onDisk.getSize() > 0 && std::memcmp (onDisk.getData(), bytes.getData(), onDisk.getSize()) != 0)
            return false;

        digest = sha256Of (onDisk);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Creates the file exclusively and throws on any failure. A partly written file then stays on
// disk, and the caller records its digest so that the transaction can remove it.
void writeStagedFile (const juce::File& staged, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (staged.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Failure (errno == EEXIST ? "Package staging filename already exists." : "Cannot write portable staging file.");

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t done = 0;
    while (done < bytes.getSize())
    {
        const auto wrote = ::write (fd, data + done, std::min<size_t> (bytes.getSize() - done, 32768));
        // A signal interrupted the call before anything was written, so the same piece is sent
        // again.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
        {
            ::close (fd);
            throw Failure ("Cannot write portable staging file.");
        }
        // write may accept less than it was given: with 100 bytes left and 40 taken, the next
        // round starts at the 41st.
        done += (size_t) wrote;
    }

    // Some file systems report a delayed write error only on close, so its result counts as part
    // of the write.
    if (::close (fd) != 0)
        throw Failure ("Portable staging write failed.");
}

// One file to create, with its content in memory. Its index in the planned list also names its
// staged file, and the last item is the preset.
struct PlannedWrite
{
    juce::File destination;
    juce::MemoryBlock bytes;
};
} // namespace

//==============================================================================
void removeMatchingFiles (const std::vector<std::pair<juce::File, juce::String>>& files) noexcept
{
    // Files go in the reverse of the order in which they were recorded.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
    {
        try
        {
            // A file goes only while its content still has the recorded digest, so one that was
            // changed or replaced in the meantime stays, and so does a link.
            if (it->first.existsAsFile() && ! it->first.isSymbolicLink()
                && sha256Of (readFileFully (it->first, wavLimit)) == it->second)
                it->first.deleteFile();
        }
        catch (...)
        {
            // A file that cannot be read is left alone; the walk goes on.
        }
    }
}

// Files go before folders because rmdir refuses a folder that holds something, and folders go
// newest first so that children precede parents. After a commit this still clears the staged files
// and their folder, while folders that now hold installed files stay. A wavetable folder created
// for a preset with factory tables only is empty and goes again.
InstallTransaction::~InstallTransaction()
{
    if (! committed)
        removeMatchingFiles (publishedFiles);
    removeMatchingFiles (stagedFiles);

    for (auto it = createdDirectories.rbegin(); it != createdDirectories.rend(); ++it)
        ::rmdir (it->getFullPathName().toRawUTF8()); // only an empty folder goes
}

// Returns an existing child whose name matches apart from case, spelled as on disk: asking for
// pad.wav can give Pad.wav. Without a match it returns the name as asked, which the callers then
// treat as free. An exact match wins if both spellings exist.
juce::File childIgnoringCase (const juce::File& folder, const juce::String& name)
{
    const auto exact = folder.getChildFile (name);
    if (nameIsTaken (exact))
        return exact;

    std::error_code error;
    // Errors are stored in error and not thrown. A folder that cannot be listed, or does not exist
    // yet, ends the loop and gives the exact name.
    for (std::filesystem::directory_iterator it (folder.getFullPathName().toStdString(), error), end; ! error && it != end; it.increment (error))
    {
        const auto childName = juce::String::fromUTF8 (it->path().filename().string().c_str());
        if (childName.equalsIgnoreCase (name))
            return folder.getChildFile (childName);
    }

    return exact;
}

// Creates missing parents first and records each folder once it is made. createdDirectories
// therefore holds parents before children, which the destructor's backward walk relies on.
void ensureDirectory (const juce::File& directory, InstallTransaction& transaction)
{
    if (directory.isDirectory())
        return;

    if (nameIsTaken (directory))
        throw Failure ("A file blocks a portable destination directory.");

    const auto parent = directory.getParentDirectory();
    // The root folder is its own parent, which ends the recursion.
    if (parent != directory)
        ensureDirectory (parent, transaction);

    // mkdir also fails if the folder has appeared since the test above. The install then stops,
    // and a folder it did not make is not recorded for removal.
    if (::mkdir (directory.getFullPathName().toRawUTF8(), 0755) != 0 || ! directory.isDirectory())
        throw Failure ("Cannot create portable destination directory.");

    transaction.createdDirectories.push_back (directory);
}

//==============================================================================
OperationResult installPackage (const juce::File& packageFile,
                                const juce::File& userPresetFolder,
                                const juce::File& userWavetableFolder,
                                const juce::String& bankName)
{
    OperationResult result;
    try
    {
        // The bank name becomes a folder name, so it is checked before a path is built from it.
        if (! isValidBankName (bankName))
            throw Failure ("Choose a short bank name without path or reserved characters.");

        const auto presetFolder = resolvePackagePath (userPresetFolder);
        const auto wavetableFolder = resolvePackagePath (userWavetableFolder);
        const auto presetsFolder = presetFolder.getParentDirectory();
        const auto libraryRoot = resolvePackagePath (presetsFolder.getParentDirectory());
        // The layout must be Presets/User and Wavetables under one root, with names compared
        // without case. /x/Presets/User with /x/Wavetables passes; /x/Presets/Factory or a
        // Wavetables folder under /y does not.
        if (! presetFolder.getFileName().equalsIgnoreCase ("User") || ! presetsFolder.getFileName().equalsIgnoreCase ("Presets")
            || ! wavetableFolder.getFileName().equalsIgnoreCase ("Wavetables")
            || libraryRoot != resolvePackagePath (wavetableFolder.getParentDirectory()))
            throw Failure ("Portable presets can be installed only into the Orvel User library, never Factory.");

        // Held through planning and commit, so that names found free stay free as far as other
        // holders of this lock are concerned.
        const OperationLock lock (libraryRoot);

        auto package = openVerifiedArchive (packageFile);
        // Opening the archive has already validated this document; the call is repeated for the
        // ids, which come back in the order of oscillators A to D.
        const auto ids = validatePresetDocument (*package.presetDocument);

        // A bank that differs only in case is used as it stands, so "my bank" joins an existing
        // "My Bank".
        const auto bankFolder = childIgnoringCase (presetFolder, bankName);
        if (resolvePackagePath (bankFolder).getParentDirectory() != presetFolder
            || (nameIsTaken (bankFolder) && ! bankFolder.isDirectory()))
            throw Failure ("Unsafe portable bank destination.");

        // The reference points into package.entries, so that vector must not change while wav and
        // settings are in use.
        const auto findEntry = [&package] (const juce::String& path) -> const PackageEntry&
        {
            for (const auto& entry : package.entries)
                if (entry.path == path)
                    return entry;
            throw Failure ("A referenced wavetable or its frame settings is missing from the archive.");
        };

        // dependencyMap leads from an id in the archive to the installed id. reserved holds the
        // lower-case WAV names chosen in this install, which are not on disk yet and would
        // otherwise look free.
        std::map<juce::String, juce::String> dependencyMap;
        juce::StringArray reserved;
        std::vector<PlannedWrite> planned;

        for (const auto& id : ids)
        {
            if (! id.startsWith ("user:") || dependencyMap.count (id) != 0)
                continue;

            const auto fileName = id.substring (5);
            const auto wavPath = wavetableFolderPrefix + fileName;
            const auto& wav = findEntry (wavPath);
            const auto& settings = findEntry (wavPath.upToLastOccurrenceOf (".", false, false) + ".orvelwt");

            // The tag covers both files, so the same audio with other frame settings gets another
            // name. It is 21 characters long, and the stem is cut to 80 to leave room for it.
            const auto tag = shortTag (wav.bytes, 12) + "-" + shortTag (settings.bytes, 8);
            const auto stem = fileName.upToLastOccurrenceOf (".", false, false).substring (0, 80);

            juce::File chosenWav, chosenSettings;
            bool reuse = false, chosen = false, allReserved = true;
            for (int k = 0; k < 100 && ! chosen; ++k)
            {
                // For Pad.wav the candidates are Pad.wav, then Pad-tag.wav, then Pad-tag-2.wav and
                // so on up to Pad-tag-99.wav.
                const auto candidate = k == 0 ? fileName
                                     : k == 1 ? stem + "-" + tag + ".wav"
                                              : stem + "-" + tag + "-" + juce::String (k) + ".wav";

                const auto wavTarget = childIgnoringCase (wavetableFolder, candidate);
                // Built from the WAV name as found on disk, so both files of a pair share one
                // stem.
                const auto settingsTarget = childIgnoringCase (wavetableFolder, wavTarget.getFileNameWithoutExtension() + ".orvelwt");

                if (resolvePackagePath (wavTarget).getParentDirectory() != wavetableFolder
                    || resolvePackagePath (settingsTarget).getParentDirectory() != wavetableFolder)
                    throw Failure ("An existing wavetable alias escapes the user directory.");

                // Reached, for instance, when one table was renamed to a name that another id in
                // the package already carries.
                if (reserved.contains (wavTarget.getFileName().toLowerCase()))
                    continue;
                allReserved = false;

                // Both files must match to be reused. Equal audio with different settings counts
                // as a conflict, since the sound would change.
                if (fileMatches (wavTarget, wav.bytes) && fileMatches (settingsTarget, settings.bytes))
                {
                    reuse = chosen = true;
                }
                else if (! nameIsTaken (wavTarget) && ! nameIsTaken (settingsTarget))
                {
                    // Both names must be free: a settings file left behind without its WAV would
                    // otherwise be in the way of the new one.
                    chosen = true;
                }
                else if (k == 99)
                {
                    throw Failure ("Too many conflicting wavetable filenames.");
                }

                if (chosen)
                {
                    chosenWav = wavTarget;
                    chosenSettings = settingsTarget;
                }
            }

            // A conflict on the last candidate has thrown inside the loop, so this is reached when
            // the last candidate was skipped as reserved.
            if (! chosen)
                throw Failure (allReserved ? "Too many reserved wavetable filenames." : "Too many conflicting wavetable filenames.");

            reserved.add (chosenWav.getFileName().toLowerCase());
            const auto newId = "user:" + chosenWav.getFileName();
            dependencyMap[id] = newId;
            if (newId != id)
                result.renamedAssets.add (id + " -> " + newId);

            // Reused files are not planned, so they never enter the transaction and a roll-back
            // leaves them alone.
            if (! reuse)
            {
                planned.push_back ({ chosenWav, wav.bytes });
                planned.push_back ({ chosenSettings, settings.bytes });
            }
        }

        // The preset refers to the installed names and gets an identity of its own.
        auto& document = *package.presetDocument;
        // Validation has found this element with four children, so it is used without a null test.
        auto* dependencies = document.getChildByName ("Dependencies");
        static const char* const letters[4] { "A", "B", "C", "D" };
        for (size_t i = 0; i < 4; ++i)
        {
            const juce::String letter (letters[i]);
            // Factory ids have no entry in the map and stay as they are. The attribute and the
            // dependency element must change together, because validatePresetDocument refuses a
            // preset in which they differ.
            const auto mapped = dependencyMap.count (ids[i]) != 0 ? dependencyMap[ids[i]] : ids[i];
            document.setAttribute ("osc" + letter + "WavetableId", mapped);
            for (auto* dependency : dependencies->getChildIterator())
                if (dependency->getStringAttribute ("oscillator") == letter)
                    dependency->setAttribute ("id", mapped);
        }
        document.setAttribute ("presetId", "user:" + newUuidHex());
        document.setAttribute ("modifiedUtc", nowUtcText());
        if (auto* metadata = document.getChildByName ("Metadata"))
            metadata->setAttribute ("bank", bankName);

        // Room in the file name for a " 1000" suffix and the extension: a long
        // name of CJK characters or emoji is cut between characters.
        const auto room = platform::maximumFileNameBytes - std::strlen (" 1000") - std::strlen (presetFileExtension);
        // Illegal characters go first, then everything past 120 characters, then what exceeds the
        // byte limit. trim comes last because a cut can leave a space at the end.
        auto baseName = platform::limitUtf8Bytes (juce::File::createLegalFileName (document.getStringAttribute ("name", "Imported Preset"))
                                                      .substring (0, 120),
                                                  room)
                            .trim();
        if (! isValidBankName (baseName))
            baseName = "Imported Preset";

        juce::File presetTarget;
        // Bass is tried first, then "Bass 2", "Bass 3" and so on up to "Bass 1000", the longest
        // suffix that room was set aside for.
        for (int i = 0; i < 1000; ++i)
        {
            const auto candidate = childIgnoringCase (bankFolder, baseName + (i > 0 ? " " + juce::String (i + 1) : juce::String())
                                                                      + presetFileExtension);
            if (! nameIsTaken (candidate))
            {
                presetTarget = candidate;
                break;
            }
        }
        if (presetTarget == juce::File())
            throw Failure ("Too many existing presets with this filename.");

        if (resolvePackagePath (presetTarget).getParentDirectory() != resolvePackagePath (bankFolder))
            throw Failure ("Unsafe preset destination.");

        // Must stay the last item: the publish loop picks the bank folder as the expected parent
        // by position.
        planned.push_back ({ presetTarget, xmlBytes (document) });

        // Planning is done and the library is changed from here on. Each folder and file is
        // recorded, so a throw below undoes the steps before it.
        InstallTransaction transaction;
        ensureDirectory (libraryRoot, transaction);
        ensureDirectory (wavetableFolder, transaction);
        ensureDirectory (presetFolder, transaction);
        ensureDirectory (bankFolder, transaction);

        const auto stage = libraryRoot.getChildFile (".portable-stage-" + newUuidHex());
        // mkdir fails on a name that exists, so the folder is new and belongs to this install.
        // Mode 0700 keeps other users out.
        if (::mkdir (stage.getFullPathName().toRawUTF8(), 0700) != 0)
            throw Failure ("Cannot reserve a new private portable staging directory.");
        // Recorded after the library folders, so the destructor removes it before the root that
        // contains it.
        transaction.createdDirectories.push_back (stage);

        std::vector<juce::File> stagedFiles;
        for (size_t i = 0; i < planned.size(); ++i)
        {
            const auto staged = stage.getChildFile (juce::String ((juce::int64) i) + ".part");
            // Recorded before the write, so that a throw during writing finds the file listed. The
            // digest is that of the full content and is corrected below if only part was written.
            transaction.stagedFiles.emplace_back (staged, sha256Of (planned[i].bytes));
            stagedFiles.push_back (staged);

            try
            {
                writeStagedFile (staged, planned[i].bytes);
                if (! fileMatches (staged, planned[i].bytes))
                    throw Failure ("Portable staging verification failed.");
            }
            catch (...)
            {
                // A partial file is recorded by what it holds, so clean-up removes it.
                juce::String digest;
                if (readPrefixDigest (staged, planned[i].bytes, digest))
                    transaction.stagedFiles.back().second = digest;
                throw;
            }
        }

        const auto resolvedBank = resolvePackagePath (bankFolder);
        for (size_t j = 0; j < planned.size(); ++j)
        {
            const auto& destination = planned[j].destination;
            // With two new wavetables there are five items: 0 to 3 belong in the wavetable folder
            // and 4, the preset, in the bank.
            const auto expectedParent = j + 1 == planned.size() ? resolvedBank : wavetableFolder;
            // The path is resolved again because a folder or link may have changed since planning.
            if (resolvePackagePath (destination).getParentDirectory() != expectedParent)
                throw Failure ("Destination changed during portable commit.");

            publishWithoutOverwrite (stagedFiles[j], destination);
            // Added only after publishing succeeded: if that call throws, whatever has the name is
            // not listed for removal.
            transaction.publishedFiles.emplace_back (destination, sha256Of (planned[j].bytes));
        }

        // From here on the destructor keeps the published files.
        transaction.committed = true;

        result.installedPresetFile = presetTarget;
        result.packageBytes = packageFile.getSize();
        result.uncompressedBytes = package.uncompressedBytes;
        // Counts distinct user wavetables, those already in the library included.
        result.wavetableCount = (int32_t) dependencyMap.size();
        result.message = "Imported into User / " + bankName
                       + ". Current sound is unchanged; load the imported preset to audition."
                       + (result.renamedAssets.isEmpty() ? juce::String() : juce::String (" Conflicting custom assets were safely renamed."));
        result.ok = true;
    }
    catch (const std::exception& failure)
    {
        // The roll-back is finished by now, and it ran while the lock was held: transaction was
        // declared after lock and so is destroyed before it.
        result.message = juce::String::fromUTF8 (failure.what());
    }

    return result;
}
OperationResult installIntoUserLibrary (const juce::File& packageFile)
{
    return installPackage (packageFile, OrvelPresetManager::getUserPresetFolder(),
                           OrvelWavetableLibrary::getUserWavetableFolder(), importedPacksBank);
}
} // namespace orvel::portable
