#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// Portable preset packages (".orvelpack"): one preset and the user wavetables
// that its four oscillators need, in a ZIP archive with a JSON manifest of
// per-file SHA-256 digests. Everything in this namespace runs on a worker
// thread and touches only files, never the processor or the libraries.
//
// A package is hostile input: nothing in it is trusted before the reader below
// has checked the archive structure, every limit, every digest and every
// document, and nothing is written before that.
namespace orvel::portable
{
//==============================================================================
// Limits of the format.
inline constexpr juce::int64 minimumArchiveBytes = 22;            // an empty ZIP
inline constexpr juce::int64 maximumArchiveBytes = 268435456;     // 256 MiB
inline constexpr juce::int64 maximumTotalBytes = 268435456;       // all entries together
inline constexpr juce::int64 maximumExpansionRatio = 1024;
inline constexpr int minimumEntries = 2;
inline constexpr int maximumEntries = 12;
inline constexpr juce::int64 manifestLimit = 65536;
inline constexpr juce::int64 presetLimit = 4194304;
inline constexpr juce::int64 settingsLimit = 65536;
inline constexpr juce::int64 wavLimit = 67108864;
inline constexpr int maximumNameLength = 160;
inline constexpr int lockTimeoutMs = 2000;

inline constexpr const char* manifestPath = "manifest.json";
inline constexpr const char* presetPath = "Preset.orvelpreset";
inline constexpr const char* wavetableFolderPrefix = "Wavetables/";
inline constexpr const char* manifestFormat = "OrvelPortablePreset";
inline constexpr const char* producerVersion = "1.0.19";

//==============================================================================
// The one exception type of the layer: a user-facing sentence, kept as UTF-8.
class Failure : public std::runtime_error
{
public:
    explicit Failure (const juce::String& sentence);
    ~Failure() override;
};

// What every export and install hands back; it never throws.
struct OperationResult
{
    bool ok = false;
    juce::String message;
    juce::File installedPresetFile;
    juce::StringArray renamedAssets;
    juce::int64 packageBytes = 0;
    juce::int64 uncompressedBytes = 0;
    int32_t wavetableCount = 0;
};

struct PackageEntry
{
    juce::String path;
    juce::String kind;
    juce::String dependencyId;
    juce::MemoryBlock bytes;
};

struct Package
{
    std::vector<PackageEntry> entries;
    std::unique_ptr<juce::XmlElement> presetDocument;
    juce::int64 uncompressedBytes = 0;

    // Parses the preset entry into presetDocument and checks that the
    // wavetable and settings entries pair up exactly with its "user:" ids.
    void checkInventory();
};

//==============================================================================
// Names
bool isValidBankName (const juce::String& name);
bool isAllowedEntryName (const juce::String& name);
// The per-entry uncompressed size limit, chosen by the entry's name.
juce::int64 entryLimitFor (const juce::String& name);

//==============================================================================
// Operation support
// The weakly canonical path (links resolved as far as the path exists); every
// containment test compares paths resolved this way.
juce::File resolvePackagePath (const juce::File& file);
juce::MemoryBlock readFileFully (const juce::File& file, juce::int64 limit);
juce::MemoryBlock readEntryFully (juce::InputStream& stream, juce::int64 declaredSize, juce::int64 limit);
bool fileMatches (const juce::File& file, const juce::MemoryBlock& bytes);
void publishWithoutOverwrite (const juce::File& staged, const juce::File& destination);
// Renames the staged file over the destination in one step: the old file stays
// whole until the new one takes its name. On failure throws Failure "Cannot
// replace the package file: " followed by the destination's file name.
void publishReplacing (const juce::File& staged, const juce::File& destination);
juce::String sha256Of (const juce::MemoryBlock& bytes);

// "OrvelPortable-" + the first 24 hex digits of the SHA-256 of the resolved path.
juce::String lockNameFor (const juce::File& folder);

// Holds the named lock of a folder for its whole life; the constructor waits
// at most 2000 ms and throws a Failure when the lock stays taken.
class OperationLock
{
public:
    explicit OperationLock (const juce::File& folder, int timeoutMs = lockTimeoutMs);
    ~OperationLock();

    const juce::String& getName() const noexcept { return name; }

private:
    juce::String name;
    std::unique_ptr<class LockHolder> holder;

    JUCE_DECLARE_NON_COPYABLE (OperationLock)
};

//==============================================================================
// Validation (the reader)
Package openVerifiedArchive (const juce::File& archive);
// The same reader over any seekable stream of the given total length.
Package openVerifiedArchive (juce::InputStream& archive, juce::int64 archiveBytes);

std::array<juce::String, 4> validatePresetDocument (const juce::XmlElement& preset);
std::unique_ptr<juce::XmlElement> checkPortableXml (const juce::MemoryBlock& bytes, juce::int64 maximumBytes);
juce::String decodeUtf8Text (const juce::MemoryBlock& bytes);
void decodeWavDependency (const juce::MemoryBlock& wavBytes);
juce::MemoryBlock deriveWavetableSettings (const juce::MemoryBlock& wavBytes);
void checkWavetableSettingsDocument (const juce::XmlElement& settings);

// UTF-8 bytes of an element in the framework's default text form.
juce::MemoryBlock xmlBytes (const juce::XmlElement& element);

//==============================================================================
// Operations; neither throws.

// What an export does with a file already at its destination: keep it and
// fail, or (once the user has agreed) replace it with the finished package.
enum class ExistingFile
{
    keep,
    replace
};

OperationResult exportPackage (const juce::XmlElement& presetDocument,
                               const juce::File& userWavetableFolder,
                               const juce::File& destination,
                               ExistingFile existing = ExistingFile::keep);

OperationResult installPackage (const juce::File& packageFile,
                                const juce::File& userPresetFolder,
                                const juce::File& userWavetableFolder,
                                const juce::String& bankName);

// What the editor's worker calls: the user library's own folders, and for
// install the one bank the editor uses.
inline constexpr const char* importedPacksBank = "Imported Packs";
OperationResult exportToPackage (const juce::XmlElement& presetDocument, const juce::File& destination);
OperationResult installIntoUserLibrary (const juce::File& packageFile);

//==============================================================================
// Install's clean-up record: on destruction removes what it wrote, but only
// files that still hold exactly what it wrote.
struct InstallTransaction
{
    std::vector<std::pair<juce::File, juce::String>> stagedFiles;
    std::vector<std::pair<juce::File, juce::String>> publishedFiles;
    std::vector<juce::File> createdDirectories;
    bool committed = false;

    InstallTransaction() = default;
    ~InstallTransaction();

    JUCE_DECLARE_NON_COPYABLE (InstallTransaction)
};

void removeMatchingFiles (const std::vector<std::pair<juce::File, juce::String>>& files) noexcept;
juce::File childIgnoringCase (const juce::File& folder, const juce::String& name);
void ensureDirectory (const juce::File& directory, InstallTransaction& transaction);
} // namespace orvel::portable
