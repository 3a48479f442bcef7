#pragma once

#include "engine/WavetableBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The list of every wavetable the oscillators can use and the one place that
// turns a wavetable id into a playable bank. Three sources: the built-in
// "Factory Core" bank, the installed starter wavetables and the user's WAV
// files, each WAV with an optional ".orvelwt" description file beside it that
// caches its layout, so listing never decodes audio.
//
// Ids: "factory:core", "factory:starter:v1:" + file name, "user:" + file name;
// compared exactly. The editor's thread and workers may call it at once: the
// list is handed out as shared, constant snapshots and the bank cache sits
// behind a lock that is held only for lookups, never while a folder is read or
// a WAV decoded. The audio thread never calls it; it receives finished banks
// through the processor.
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

    // One list as it was when taken; a later rescan leaves it as it is.
    class EntryList
    {
    public:
        explicit EntryList (std::shared_ptr<const std::vector<Entry>> snapshot) : list (std::move (snapshot)) {}

        std::vector<Entry>::const_iterator begin() const noexcept { return list->begin(); }
        std::vector<Entry>::const_iterator end() const noexcept { return list->end(); }
        size_t size() const noexcept { return list->size(); }
        bool empty() const noexcept { return list->empty(); }
        const Entry& operator[] (size_t index) const noexcept { return (*list)[index]; }
        const Entry& front() const noexcept { return list->front(); }
        const Entry* data() const noexcept { return list->data(); }

    private:
        std::shared_ptr<const std::vector<Entry>> list;
    };

    // An entry that stays valid while held, whatever happens to the list.
    using EntryRef = std::shared_ptr<const Entry>;

    // The decoder's limit: 2^24 samples.
    static constexpr juce::int64 maximumSamples = juce::int64 (1) << 24;

    OrvelWavetableLibrary();

    // Marks the entry list out of date: the next call that needs it rebuilds it
    // ("Factory Core", then starter and user WAVs in natural name order) from
    // folder listings and description files only. Constructing a library or
    // restoring a sound that plays "Factory Core" so touches no folder.
    void rescan();

    // Rebuilds the list now (a worker's rescan). Callers on other threads keep
    // the previous list until the new one is complete.
    void refreshNow() const;

    EntryList getEntries() const;

    EntryRef findEntry (const juce::String& id) const;

    // The bank of an id when someone holds it already (the built-in bank
    // always); null otherwise. Never reads a file.
    std::shared_ptr<const orvel::WavetableBank> findLoadedBank (const juce::String& id) const;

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
    // A raised stop flag ends the walk early; such a search is marked stopped
    // and holds no matches.
    struct RelinkSearch
    {
        bool folderExists = false;
        bool folderHasFiles = false;
        bool stopped = false;
        std::vector<std::pair<juce::String, std::vector<juce::File>>> matches; // per id, the WAVs whose name it expects
    };
    static RelinkSearch searchRelinkFolder (const juce::File& folder, const juce::StringArray& ids,
                                           const std::atomic<bool>* stop = nullptr);
    RepairResult applyRelinkSearch (const RelinkSearch& search);

private:
    void removeFromCache (const juce::String& id);
    void scanIfPending() const;
    std::shared_ptr<const std::vector<Entry>> snapshot() const;
    void scan (bool onlyIfPending) const;
    void replaceEntry (const Entry& updated);
    void dropEntry (const juce::String& id);

    // Held for lookups and hand-overs only.
    mutable std::mutex lock;
    // Serialises folder scans; taken before `lock`, never while holding it.
    mutable std::mutex scanLock;

    // A cache of the folders, rebuilt on demand. Guarded by `lock`.
    mutable std::shared_ptr<const std::vector<Entry>> entries;
    mutable uint64_t requestedScan = 1;
    mutable uint64_t completedScan = 0;
    std::map<std::string, std::weak_ptr<const orvel::WavetableBank>> bankCache;
    // Removals from the cache by id: a bank built from a file that was
    // replaced meanwhile is handed out but not cached.
    std::map<std::string, uint64_t> cacheRemovals;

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
