#pragma once

#include "engine/WavetableBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The list of every wavetable the oscillators can use and the one place that
// turns a wavetable id into a playable bank. Three sources: the built-in
// "Factory Core" bank, the installed starter wavetables and the user's WAV
// files, each WAV with an optional ".orvelwt" description file beside it that
// caches its layout, so listing never decodes audio.
//
// Ids: "factory:core", "factory:starter:v1:" + file name, "user:" + file name;
// compared exactly. Message thread only; the audio thread receives finished
// banks through the processor.
class OrvelWavetableLibrary
{
public:
    static constexpr const char* factoryCoreId = "factory:core";
    static constexpr const char* starterIdPrefix = "factory:starter:v1:";
    static constexpr const char* userIdPrefix = "user:";

    enum Kind
    {
        factoryKind = 0, // built-in and starter
        userKind = 1
    };

    struct Entry
    {
        juce::String id;
        juce::String name;        // "Factory Core", or the WAV's name without extension
        int kind = factoryKind;
        juce::File file;          // the WAV; none for "factory:core"
        int frameSize = 2048;     // samples per source frame
        int frames = 1;           // frames the bank holds (at most 256)
        int sourceFrames = 1;     // frames found in the source
        double sampleRate = 0.0;  // of the WAV; 0 when unknown
        float confidence = 1.0f;  // of the frame-size detection, 0..1
        bool analysed = true;     // layout from a description file or a fresh analysis
        bool sampledAudio = false; // a recording that the table position scans

        // Replaces the description file beside the WAV; nothing for an entry
        // without a file, and a failed write is ignored (the next load rewrites it).
        void writeSidecar() const;
    };

    struct ImportResult
    {
        bool ok = false;
        juce::String id;
        juce::String message;
    };

    struct SourceOverview
    {
        static constexpr int columnCount = 256;

        bool ok = false;
        double sampleRate = 0.0;
        juce::int64 lengthInSamples = 0;
        int numChannels = 0;
        int bitsPerSample = 0;
        std::array<float, columnCount> minimum {}; // never above 0
        std::array<float, columnCount> maximum {}; // never below 0
    };

    struct RepairResult
    {
        bool ok = false;
        int repairedCount = 0;
        juce::String id;
        juce::String message;
    };

    // The decoder's limit: 2^24 samples.
    static constexpr juce::int64 maximumSamples = juce::int64 (1) << 24;

    OrvelWavetableLibrary();

    // Marks the entry list out of date: the next call that needs it rebuilds it
    // ("Factory Core", then starter and user WAVs in natural name order) from
    // folder listings and description files only. Constructing a library or
    // restoring a sound that plays "Factory Core" so touches no folder.
    void rescan() noexcept { scanPending = true; }

    const std::vector<Entry>& getEntries() const;

    // Valid until the next operation that rescans.
    const Entry* findEntry (const juce::String& id) const;

    // "Fenmarrow/Orvel/Wavetables" under the user data root (not created).
    static juce::File getUserWavetableFolder();

    // The bank of a wavetable id: shared while anyone holds it, decoded again
    // after every holder has let go. Empty with a readable reason in errorText.
    std::shared_ptr<const orvel::WavetableBank> loadBank (const juce::String& id, juce::String& errorText, bool writeDescription);

    bool deleteUserWavetable (const juce::String& id, juce::String& errorText);

    ImportResult importWav (const juce::File& wavFile);

    // An entry for a user WAV from a fresh analysis; its id is empty when the
    // WAV could not be decoded, and errorText then holds the decoder's text.
    static Entry analyseUserWav (const juce::File& wavFile, bool writeDescription, juce::String& errorText);

    // The mono signal (the single channel, or the mean of the first two) and
    // the file's sample rate. Non-finite samples of a float file read as 0.
    static bool decodeWav (const juce::File& wavFile, std::vector<float>& samples, double& sampleRate, juce::String& errorText);

    SourceOverview readSourceOverview (const juce::String& id, juce::String& errorText) const;

    // Saves start..end (fractions of the source) of a user WAV as a new user WAV.
    ImportResult createRegion (const juce::String& id, float start, float end);

    // Installs a chosen WAV under the file name a missing "user:" id expects.
    RepairResult repairMissingDependency (const juce::String& id, const juce::File& chosenWav);

    // Repairs every missing "user:" id that has exactly one matching WAV below
    // the folder. Folder links are followed, but a folder is never entered twice.
    RepairResult relinkMissingFromFolder (const juce::File& folder, const juce::StringArray& ids);

    // relinkMissingFromFolder in two steps: the folder walk, which touches no
    // library state and may run on any thread, then the repairs (message thread).
    struct RelinkSearch
    {
        bool folderExists = false;
        bool folderHasFiles = false;
        std::vector<std::pair<juce::String, std::vector<juce::File>>> matches; // per id, the WAVs whose name it expects
    };
    static RelinkSearch searchRelinkFolder (const juce::File& folder, const juce::StringArray& ids);
    RepairResult applyRelinkSearch (const RelinkSearch& search);

private:
    void removeFromCache (const juce::String& id);
    void scanIfPending() const;
    void scanFolders() const;

    // A cache of the folders, rebuilt on demand.
    mutable std::vector<Entry> entries;
    mutable bool scanPending = true;
    std::map<std::string, std::weak_ptr<const orvel::WavetableBank>> bankCache;

    JUCE_DECLARE_NON_COPYABLE (OrvelWavetableLibrary)
};

//==============================================================================
// Description files and ids.

// Pad.wav -> Pad.orvelwt beside it.
juce::File sidecarFileFor (const juce::File& wavFile);

// "user:" + the WAV's file name.
juce::String userWavetableIdFor (const juce::File& wavFile);

// Reads a description file into the entry's layout fields and sets analysed;
// false (entry unchanged) when the file is missing, not XML, of another root,
// newer than version 2, or describes an impossible layout (a size below 1,
// more than 256 bank frames, a non-finite or negative rate or confidence).
bool readWavetableSidecar (const juce::File& wavFile, OrvelWavetableLibrary::Entry& entry);

// "user:" + a file name without "/" or "\" that ends in ".wav" (any case).
bool parseUserWavetableId (const juce::String& id, juce::String& fileName);

bool userWavetableFileNameMatches (const juce::String& id, const juce::String& candidateFileName);

// Writes start..end of a mono or stereo source WAV as a new WAV of the same
// rate, channels and sample format; never replaces a file.
bool writeRegionWav (const juce::File& source, const juce::File& destination, double start, double end, juce::String& errorText);
