#pragma once

#include "content/OrvelParameterCatalogue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The preset library of one processor: the built-in factory presets, the
// scanned list of every preset the browser shows, the identity of the sound
// that is playing, a status text describing the last operation, favourites and
// recents, the two Compare snapshots and the parameter catalogue.
//
// Every operation runs on the message thread and never throws: it returns false
// and leaves a user-readable text in `status`. The editor calls an operation,
// then reads `status` and the current identity to refresh its display.
class OrvelPresetManager
{
public:
    enum class SourceKind : int32_t
    {
        factory = 0, // a built-in preset, or a starter preset installed from the program's archive
        user = 1,    // a file in the user preset folders
        project = 2, // the sound restored from the host project
    };

    // One built-in preset. The texts are the program's own constants.
    struct FactoryPreset
    {
        struct Value
        {
            juce::String id;
            float value = 0.0f; // in the parameter's real units
        };

        const char* name = nullptr;
        const char* type = nullptr; // the category
        const char* description = nullptr;
        std::vector<Value> values;
        std::array<const char*, 8> macroNames {};
        std::array<int32_t, 8> fxPositions { 0, 1, 2, 3, 4, 5, 6, 7 };
        bool modern = false;
    };

    // One listed preset; a plain value record.
    struct PresetInfo
    {
        juce::String id;
        juce::String name;
        juce::String category;
        juce::String author;
        juce::String description;
        juce::String bank;
        juce::String character;
        juce::String genre;
        juce::String tags; // words separated by spaces
        juce::String createdUtc;
        juce::String modifiedUtc;
        int32_t brightness = 50;
        int32_t motion = 50;
        int32_t cpu = 50;
        bool mpe = false;
        std::array<juce::String, 4> wavetableIds { "factory:core", "factory:core", "factory:core", "factory:core" };
        int32_t formatVersion = 2;
        bool legacy = false;
        SourceKind source = SourceKind::factory;
        int32_t factoryIndex = -1;
        juce::File file;

        // Character, genre, tags, ratings and MPE of a built-in preset, from its
        // category and then from a few per-name overrides.
        void applyFactoryTags();
    };

    struct Identity
    {
        juce::String name;
        juce::String id;
        juce::String category;
        SourceKind source = SourceKind::factory;
    };

    OrvelPresetManager (juce::AudioProcessor& processor,
                        juce::AudioProcessorValueTreeState& parameterState,
                        juce::UndoManager& undoManager,
                        std::function<void()> stateLoaded);
    ~OrvelPresetManager();

    //==============================================================================
    // Folders: the preset root "Presets" under the data root (legacy files at its
    // top level and BrowserState.xml) and the user folder "User" inside it.
    static juce::File getPresetRootFolder();
    static juce::File getUserPresetFolder();
    static juce::File getBrowserStateFile();

    // The first entry with exactly that id; valid until the next scan.
    const PresetInfo* findPreset (const juce::String& id) const;
    bool isFavorite (const juce::String& id) const;
    bool isRecent (const juce::String& id) const;
    int getRecentIndex (const juce::String& id) const; // 0 = newest, -1 = absent
    bool hasCompareSnapshot (int slot) const;          // 0 = A, anything else = B

    Identity getCurrentIdentity() const { return { currentName, currentId, currentCategory, currentSource }; }
    const juce::String& getStatusText() const noexcept { return status; }

    //==============================================================================
    // Library
    // Creates the folders when missing, then rescans.
    void refresh();
    // Rebuilds `presets`: factory presets, installed starter presets, then user
    // and legacy files by path, every id made unique.
    void rescanPresets();
    // Identity and metadata of a file without applying it, through the process-wide
    // header cache; false (record unchanged) when the file is rejected.
    static bool readPresetHeader (const juce::File& file, PresetInfo& record);

    //==============================================================================
    // Loading
    bool loadPresetAt (uint64_t index);
    bool loadPresetById (const juce::String& id);
    void loadInitPreset();
    // After a host state restore: the identity stored with the project.
    void restoreProjectIdentity();

    // One named undo transaction each; they leave a status only on failure.
    bool loadFactoryPreset (int index);
    bool loadPresetFile (const juce::File& file);
    // Inside the caller's transaction: state children removed, every unlocked
    // preset parameter back to its default.
    void resetSoundState();
    // The one parameter setter of every preset operation: skips unknown ids,
    // locked parameters, values that are not finite and changes below 1e-6.
    void setParameterValue (const juce::String& parameterId, float normalisedValue);
    void setParameterRealValue (const juce::String& parameterId, float realValue);
    bool isParameterLocked (const juce::String& parameterId) const;
    void writePresetIdentity();

    //==============================================================================
    // Favourites, recents and their file.
    bool setFavorite (const juce::String& id, bool on);
    bool toggleFavorite (const juce::String& id);
    bool clearRecents();
    void loadBrowserState();
    bool saveBrowserState();
    void pushRecent (const juce::String& id);
    void forgetBrowserId (const juce::String& id);
    void renameBrowserId (const juce::String& oldId, const juce::String& newId);

    //==============================================================================
    // User presets: save, metadata edit, duplicate and delete. Files are only
    // ever replaced whole (writeXmlAtomically) or deleted; after a success the
    // list holds the change (the one file changed is read, the folders are not
    // scanned), so records fetched before the call are stale.
    // The record supplies the texts, ratings and MPE flag; its id, times,
    // wavetable ids and file are not used.
    bool saveUserPreset (const PresetInfo& record);
    bool saveCurrentAsUserPreset (const juce::String& name, const juce::String& category,
                                  const juce::String& author, const juce::String& description);
    bool updateUserPresetMetadata (const juce::String& presetId, const PresetInfo& record);
    // On success newId holds the duplicate's id, otherwise it is empty.
    bool duplicateUserPreset (const juce::String& sourceId, const juce::String& newName, juce::String& newId);
    bool deleteUserPreset (const juce::String& presetId);
    bool deleteCurrentPreset();

    //==============================================================================
    // Controlled Random (randomize) and Controlled Mutate: one undo step named
    // after the mode. amountPercent 0..100; sectionLocks in the order OSC,
    // FILTER, MOD, FX, PERF, VOICE. Returns the parameter changes plus the
    // wavetable choices changed; 0 when nothing changed.
    int applyControlledVariation (uint32_t seed, float amountPercent, bool randomize,
                                  const std::array<bool, 6>& sectionLocks);

    //==============================================================================
    // Compare A/B, in memory only.
    bool captureCompareSnapshot (int slot, bool announce);
    bool restoreCompareSnapshot (int slot);
    bool swapCompareSnapshots();
    juce::ValueTree createCompareSnapshot();
    bool applyCompareSnapshot (const juce::ValueTree& snapshot, const juce::String& transactionName);

    //==============================================================================
    // Preset documents
    // The current sound as a document with a new "user:" id; never null.
    std::unique_ptr<juce::XmlElement> captureCurrentPresetXml();
    std::unique_ptr<juce::XmlElement> createPresetXml (const juce::String& presetId, const juce::String& createdUtc,
                                                       const juce::String& name, const juce::String& category,
                                                       const juce::String& author, const juce::String& description,
                                                       const PresetInfo* metadata);

    //==============================================================================
    // The built-in presets, in factory order (index 0 is "Init").
    void buildFactoryPresets();
    void useFactoryPresets();
    void addFactoryPreset (const char* name, const char* type, const char* description,
                           const std::vector<FactoryPreset::Value>& seedValues);

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterState;
    juce::UndoManager* undoManager;

public:
    // Called after every operation that replaces the sound.
    std::function<void()> onStateLoaded;
    // Called before a load writes the sound's parameters; onStateLoaded follows.
    std::function<void()> onStateLoading;
    // Changes oscillator wavetables for Controlled Random and Mutate (seed, amount 0..1,
    // randomize); returns how many oscillators changed. Set by the processor.
    std::function<int (uint32_t, float, bool)> randomizeWavetables;

    OrvelParameterCatalogue catalogue;
    std::vector<FactoryPreset> factoryPresets;
    // The preset list. A new manager reads the folders (and checks the starter
    // content) only when the list is first read; refresh() scans at once.
    class PresetList
    {
    public:
        void fillOnFirstUse (std::function<void()> fill) { pendingFill = std::move (fill); }

        size_t size() const { fillIfPending(); return items.size(); }
        bool empty() const { return size() == 0; }
        const PresetInfo& operator[] (size_t index) const { fillIfPending(); return items[index]; }
        std::vector<PresetInfo>::const_iterator begin() const { fillIfPending(); return items.begin(); }
        std::vector<PresetInfo>::const_iterator end() const { fillIfPending(); return items.end(); }
        const PresetInfo* data() const { fillIfPending(); return items.data(); }

        // True until the list is first read or written (the folders not read yet).
        bool isFillPending() const noexcept { return pendingFill != nullptr; }

        // Writing replaces whatever a pending first scan would have read.
        void clear() { pendingFill = nullptr; items.clear(); }
        void push_back (PresetInfo info) { items.push_back (std::move (info)); }
        void insert (size_t index, PresetInfo info) { items.insert (items.begin() + (std::ptrdiff_t) index, std::move (info)); }
        void erase (size_t index) { items.erase (items.begin() + (std::ptrdiff_t) index); }

    private:
        void fillIfPending() const
        {
            if (pendingFill == nullptr)
                return;
            const auto fill = std::move (pendingFill);
            pendingFill = nullptr;
            fill();
        }

        std::vector<PresetInfo> items;
        mutable std::function<void()> pendingFill;
    };
    PresetList presets;

    juce::String currentName { "Init" };
    juce::String currentCategory { "Init" };
    juce::String currentId { "factory:init" };
    SourceKind currentSource = SourceKind::factory;
    juce::File currentFile;
    juce::String status { "Ready" };

    juce::StringArray favorites;
    juce::StringArray recents; // newest first, at most maximumRecents
    juce::StringArray unsavedRecents; // pushes not yet in the file, oldest first
    bool browserStateLoaded = false;

    juce::ValueTree compareA, compareB;

    static constexpr int maximumRecents = 20;
    // Far above any real library (a favourite per preset of the largest user
    // libraries is a few thousand); bounds what a damaged or hostile file costs.
    static constexpr int maximumFavorites = 5000;
    // Each holder only reads and writes one small file; a longer wait means a stuck holder.
    static constexpr int browserStateLockTimeoutMs = 5000;

private:
    // The parameter of each catalogue entry (null where the parameter state has
    // none), so the walks over several thousand parameters look nothing up.
    // Filled with the catalogue, on first use.
    std::vector<juce::RangedAudioParameter*> catalogueParameters;
    juce::RangedAudioParameter* catalogueParameter (size_t index);

    // Applies a change to the browser state as the file holds it now, under the
    // browser-state lock, writes it and takes the result as this manager's lists.
    // The change returns a refusal text, or nothing to go on. Returns the failure
    // text, empty on success; on failure the lists are changed in memory only
    // when keepChangeOnFailure is set.
    using BrowserChange = std::function<juce::String (juce::StringArray& favorites, juce::StringArray& recents)>;
    juce::String updateBrowserState (const BrowserChange& change, bool keepChangeOnFailure);
    // For the user's own commands: a failure leaves the lists as they were and
    // says why in `status`.
    bool updateBrowserStateReporting (const BrowserChange& change);

    void emptyCompareSlots();
    // Writes the live parameter values into the state tree now. The parameter
    // state otherwise does it on a timer, through the undo manager, which would
    // put a load's changes into whatever transaction is open then.
    void flushParametersIntoTree();
    void setStateChild (const juce::Identifier& type, const juce::ValueTree& replacement);
    void setWavetableIds (const std::array<juce::String, 4>& ids);

    JUCE_DECLARE_NON_COPYABLE (OrvelPresetManager)
};

// "Factory", "User" or "Project"; empty for any other code.
juce::String sourceKindName (int32_t code);
