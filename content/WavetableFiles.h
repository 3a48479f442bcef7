#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// File-system steps shared by the wavetable library and the starter installer.
namespace orvel::content
{
// Gives a finished file its final name only when that name is free: a hard link
// fails when the name exists, so a file that appeared meanwhile is never
// replaced (file systems without hard links fall back to a rename that refuses
// to replace). The source name stays; the caller removes it.
bool publishFileWithoutReplacing (const juce::File& finished, const juce::File& target);

// A file being written into a library folder before it is published: a new
// file under a name that no listing takes for content
// (".staging_temp<hex>.partial"), held under a file lock for its life so that
// a clean-up in any instance or process can tell it from one that an import
// killed half-way left behind. Removed when the object goes.
class StagedFile
{
public:
    explicit StagedFile (const juce::File& folder);
    ~StagedFile();

    // False when no new file could be created in the folder.
    bool isValid() const noexcept { return descriptor >= 0; }
    const juce::File& getFile() const noexcept { return file; }

    // Removes the file now, when its name still holds it.
    void remove();

    // Whether a file name is one that staging gives.
    static bool isStagedName (const juce::String& fileName);

    // Removes the staged files of a folder that were left behind: regular files
    // (never links) with a staging name that no live staging holds and that
    // have not changed for a few seconds (a file only just created may not
    // hold its lock yet). Nothing else in the folder is touched.
    static void removeStale (const juce::File& folder);

private:
    juce::File file;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

// Renames a folder only when the target name is free.
bool renameFolderWithoutReplacing (const juce::File& folder, const juce::File& target);

// Every file below a folder. Links are followed, but each folder (by device and
// inode) is entered once, so a link loop cannot make the walk endless. A raised
// stop flag, checked between files, ends the walk early with what it found so far.
std::vector<juce::File> listFilesBelow (const juce::File& folder, const std::atomic<bool>* stop = nullptr);

// The files directly in a folder whose extension is ".wav" in any letter case
// (the framework's wildcards are case-sensitive on Linux).
std::vector<juce::File> listWavFilesIn (const juce::File& folder);

// The framework's WAV reader trusts every chunk size it reads: a metadata chunk
// that claims gigabytes makes it allocate that much and expand the claimed
// records one by one. Before it sees a WAV, the RIFF structure must be honest:
// the RIFF size inside the stream, every chunk inside the RIFF size, at most 64
// chunks, metadata chunks of at most 1 MiB, and both "fmt " and "data" present.
// The one format chunk must describe what the reader decodes, and decodes in
// finite time: PCM of 8, 16, 24 or 32 bits or 32-bit float (plain or
// extensible), a block size that matches channels and depth and fits the
// reader's buffer (its read never ends otherwise), and a sample rate of 1 kHz
// to 1.536 MHz; other depths it would pass as silence or uninitialised memory.
// Reads only the chunk headers and the format. With `allowCutOffAudio` a file
// cut short inside its audio (or a RIFF size past the end) still passes, so
// the decoder can say what is wrong with it; metadata chunks are held to the
// same limits. When refused, `problem` (if given) receives a message for the
// user that names an unsupported format.
bool wavStructureIsHonest (juce::InputStream& wav, bool allowCutOffAudio = false, juce::String* problem = nullptr);
bool wavFileStructureIsHonest (const juce::File& wav, bool allowCutOffAudio = false, juce::String* problem = nullptr);
} // namespace orvel::content
