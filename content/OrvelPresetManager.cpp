/*
 * Owns the preset list and the identity of the loaded sound, and carries out loading, Init,
 * project restore, favourites, the two Compare slots and the description of the sound as XML. A
 * load changes the sound first; on success it empties the Compare slots, sets the current fields
 * and the stored identity, and records a recent. Most operations answer with a bool and leave
 * their message in status. Expensive work waits for the first use: the catalogue and the preset
 * list are filled when something reads them.
 */
#include "content/OrvelPresetManager.h"

#include "content/PresetFormat.h"
#include "content/PresetIds.h"
#include "content/PresetLibrary.h"
#include "platform/DataRoot.h"
#include "processor/OrvelParameterState.h"

#include <mutex>

// The catalogue and the preset list are only registered here, while the factory presets and the
// browser lists are ready on return. The stored callback holds this, and the processor, state and
// undo manager are used later on, so they must outlive the manager.
OrvelPresetManager::OrvelPresetManager (juce::AudioProcessor& owner,
                                        juce::AudioProcessorValueTreeState& state,
                                        juce::UndoManager& undo,
                                        std::function<void()> stateLoaded)
    : processor (owner), parameterState (state), undoManager (&undo), onStateLoaded (std::move (stateLoaded))
{
    catalogue.rebuildOnFirstUse (processor);
    useFactoryPresets();
    loadBrowserState();
    presets.fillOnFirstUse ([this] { refresh(); });
}

// The built-in list is the same for every instance: it is built once per process.
void OrvelPresetManager::useFactoryPresets()
{
    static std::mutex mutex;
    static std::vector<FactoryPreset> built;
    // Held for the copy as well as for the build, since instances created on different threads
    // share the static list.
    const std::lock_guard<std::mutex> lock (mutex);
    // buildFactoryPresets fills this instance's own list, which then becomes the shared one. Later
    // instances only copy it.
    if (built.empty())
    {
        buildFactoryPresets();
        built = factoryPresets;
    }
    else
    {
        factoryPresets = built;
    }
}

OrvelPresetManager::~OrvelPresetManager()
{
    // The destructor body runs before the members are destroyed, so the scan ends while the list
    // it fills still exists.
    orvel::presets::stopBackgroundScan (*this);
}

// Keeps the parameter pointers by catalogue position, so a walk over the catalogue does not search
// for each id again. An id without a parameter stays in as null to keep the positions aligned.
// Only a different size renews the cache, so the catalogue must not be reordered at the same size.
// The index must be below catalogue.size().
juce::RangedAudioParameter* OrvelPresetManager::catalogueParameter (size_t index)
{
    if (catalogueParameters.size() != catalogue.size())
    {
        catalogueParameters.clear();
        catalogueParameters.reserve (catalogue.size());
        for (const auto& entry : catalogue)
            catalogueParameters.push_back (parameterState.getParameter (entry.id));
    }
    return catalogueParameters[index];
}

//==============================================================================
juce::File OrvelPresetManager::getPresetRootFolder()
{
    return orvel::platform::getUserDataRoot().getChildFile ("Presets");
}

juce::File OrvelPresetManager::getUserPresetFolder()
{
    return getPresetRootFolder().getChildFile ("User");
}

// The result points into the list and is good only until the list changes; an unknown id gives
// null.
const OrvelPresetManager::PresetInfo* OrvelPresetManager::findPreset (const juce::String& id) const
{
    for (const auto& info : presets)
        if (info.id == id)
            return &info;
    return nullptr;
}

bool OrvelPresetManager::isFavorite (const juce::String& id) const
{
    return favorites.contains (id);
}

bool OrvelPresetManager::isRecent (const juce::String& id) const
{
    return recents.contains (id);
}

// 0 is the most recent preset, and -1 means the id is not in the list.
int OrvelPresetManager::getRecentIndex (const juce::String& id) const
{
    return recents.indexOf (id);
}

// Slot 0 is A and any other number is B, here as in capture and restore.
bool OrvelPresetManager::hasCompareSnapshot (int slot) const
{
    return (slot == 0 ? compareA : compareB).isValid();
}

void OrvelPresetManager::emptyCompareSlots()
{
    compareA = {};
    compareB = {};
}

//==============================================================================
void OrvelPresetManager::refresh()
{
    // A folder that cannot be made is not reported: the scan then finds nothing there.
    const auto root = getPresetRootFolder();
    if (! root.isDirectory())
        root.createDirectory();
    const auto user = getUserPresetFolder();
    if (! user.isDirectory())
        user.createDirectory();

    // While the first scan fills the list on its worker, it starts again there
    // rather than being finished here.
    if (orvel::presets::restartFillingScan (*this))
        return;
    rescanPresets();
}

//==============================================================================
bool OrvelPresetManager::loadPresetAt (uint64_t index)
{
    if (index >= (uint64_t) presets.size())
    {
        status = "Preset index is out of range.";
        return false;
    }

    // The load runs the state-loaded callback; the record must not depend on the list staying put.
    const auto entry = presets[(size_t) index];
    // A factory entry with an index is loaded from the built-in list; a factory entry without one,
    // like a user entry, comes from its file. Any other source leaves this false, and then the
    // identity, the Compare slots and the recents stay as they were.
    bool applied = false;
    if (entry.source == SourceKind::factory && entry.factoryIndex >= 0)
        applied = loadFactoryPreset (entry.factoryIndex);
    else if (entry.source == SourceKind::factory || entry.source == SourceKind::user)
        applied = loadPresetFile (entry.file);

    if (! applied)
        return false;

    // Done only after success: the slots belong to the previous sound, and a failed load keeps
    // that sound's identity.
    emptyCompareSlots();
    currentName = entry.name;
    currentCategory = entry.category;
    currentId = entry.id;
    currentSource = entry.source;
    // Only a user preset sets a file. A factory preset that was read from one leaves this empty.
    currentFile = entry.source == SourceKind::user ? entry.file : juce::File();
    // Has to follow the assignments above, so that the identity kept with the state is the new
    // one.
    writePresetIdentity();

    status = sourceKindName ((int32_t) entry.source) + " / " + entry.category + " / " + entry.name;
    if (entry.legacy)
        status += "  [Legacy v1 - save to upgrade]";

    // A failure to save the recents does not touch status, so the message set above stays visible.
    pushRecent (entry.id);
    return true;
}

// Accepts an entry's own id, the user prefix followed by the full path of a preset file, or the
// factory prefix followed by a number. The list is searched first, and the first match in it wins.
bool OrvelPresetManager::loadPresetById (const juce::String& id)
{
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets[i];
        if (entry.id == id
            || (entry.source == SourceKind::user && id == userPresetIdPrefix + entry.file.getFullPathName()))
            return loadPresetAt ((uint64_t) i);
    }

    if (id.startsWith (factoryPresetIdPrefix))
    {
        const auto digits = id.substring ((int) std::char_traits<char>::length (factoryPresetIdPrefix));
        if (digits.containsOnly ("0123456789"))
        {
            // Leading zeros are harmless; a longer number is past any factory
            // index and must not wrap into one.
            const auto significant = digits.trimCharactersAtStart ("0");
            // Nine digits give at most 999999999, which fits any index type used here. 007 becomes
            // 7, and a number made only of zeros becomes an empty string, which reads as 0.
            if (significant.length() <= 9)
            {
                const auto index = (size_t) significant.getLargeIntValue();
                // The number counts factoryPresets but is used on the whole list. That requires
                // the factory presets to stand first there, in the same order.
                if (index < factoryPresets.size())
                    return loadPresetAt ((uint64_t) index);
            }
        }
    }

    status = "Preset not found.";
    return false;
}

void OrvelPresetManager::loadInitPreset()
{
    emptyCompareSlots();
    // Pending edits are flushed before the transaction opens, so undoing Init returns to the sound
    // with those edits in it.
    flushParametersIntoTree();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Init preset");

    // The reset comes first, because it would wipe out the values set below.
    resetSoundState();
    setParameterRealValue ("fxRackMode", 1.0f);
    setParameterRealValue ("vectorAmount", 100.0f);
    setParameterRealValue ("masterGain", 0.0f);
    setParameterRealValue ("filterRouting", 1.0f);
    setParameterRealValue ("subFilterRoute", 0.0f);
    setParameterRealValue ("noiseFilterRoute", 0.0f);
    for (int n = 1; n <= 4; ++n)
    {
        setParameterRealValue ("osc" + juce::String (n) + "Enabled", 1.0f);
        // The first oscillator's gain has no number in its id, so the loop sets oscillatorGain,
        // osc2Gain, osc3Gain and osc4Gain.
        setParameterRealValue (n == 1 ? juce::String ("oscillatorGain") : "osc" + juce::String (n) + "Gain", -6.0f);
    }

    currentName = "Init";
    currentCategory = "Init";
    currentId = factoryPresetIdForName ("Init");
    currentSource = SourceKind::factory;
    currentFile = juce::File();
    status = "Factory / Init / Init";
    writePresetIdentity();

    setWavetableIds ({ "factory:core", "factory:core", "factory:core", "factory:core" });
    pushRecent (currentId);

    // By now identity, wavetables and parameters are all set, so the callback meets the finished
    // Init sound. The empty transaction after it keeps later edits out of this undo step.
    flushParametersIntoTree();
    if (onStateLoaded)
        onStateLoaded();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

// Starts from a neutral project identity and replaces it only if the state holds a PresetIdentity
// child with schema 1 and a name that is not blank. Parameters are not changed here, and the
// callback runs in either case.
void OrvelPresetManager::restoreProjectIdentity()
{
    emptyCompareSlots();
    currentName = "Project State";
    currentCategory = "Project";
    currentId = {};
    currentSource = SourceKind::project;
    currentFile = juce::File();
    status = "Project state loaded.";

    const auto identity = parameterState.state.getChildWithName ("PresetIdentity");
    // Reading from an invalid tree gives an empty value, so this may come before the validity
    // check. Trimming first makes a name of spaces count as empty.
    const auto name = identity.getProperty ("name").toString().trim().substring (0, 128);
    if (identity.isValid() && (int) identity.getProperty ("schema", 0) == 1 && name.isNotEmpty())
    {
        currentName = name;
        currentCategory = identity.getProperty ("category", "Project").toString().substring (0, 128);
        currentId = identity.getProperty ("id").toString().substring (0, 256);
        const auto source = (int) identity.getProperty ("source", 2);
        // A stored number outside 0 to 2, such as 7, falls back to project. A user preset that is
        // no longer in the list keeps its name and id but gets no file.
        currentSource = (source >= 0 && source <= 2) ? (SourceKind) source : SourceKind::project;

        // Only a user preset needs the list (and so a folder scan).
        if (currentSource == SourceKind::user)
            if (const auto* entry = findPreset (currentId); entry != nullptr && entry->source == SourceKind::user)
                currentFile = entry->file;

        status = "Project state loaded: " + currentName;
    }

    if (onStateLoaded)
        onStateLoaded();
}

//==============================================================================
bool OrvelPresetManager::setFavorite (const juce::String& id, bool on)
{
    if (id.isEmpty())
        return false;

    // The function works on the lists just read from the file, so the limit counts favourites
    // added by other instances too. Membership is tested before the limit, so adding an existing
    // favourite to a full list succeeds. The refusal text ends up in status and nothing is
    // written.
    return updateBrowserStateReporting ([&id, on] (juce::StringArray& f, juce::StringArray&) {
        if (! on)
            f.removeString (id);
        else if (! f.contains (id))
        {
            if (f.size() >= maximumFavorites)
                return juce::String ("The favorites list is full. Remove a favorite first.");
            f.add (id);
        }
        return juce::String();
    });
}

bool OrvelPresetManager::toggleFavorite (const juce::String& id)
{
    // What the user sees decides the direction; another instance may have
    // changed the file meanwhile, and that change is kept.
    return setFavorite (id, ! favorites.contains (id));
}

bool OrvelPresetManager::clearRecents()
{
    // Unsaved recents are merged in before this runs, so they are cleared with the rest. If the
    // write fails, the visible list stays.
    return updateBrowserStateReporting ([] (juce::StringArray&, juce::StringArray& r) {
        r.clear();
        return juce::String();
    });
}

//==============================================================================
bool OrvelPresetManager::captureCompareSnapshot (int slot, bool announce)
{
    // Without announce the slot is filled and status keeps its earlier message.
    auto snapshot = createCompareSnapshot();
    if (! snapshot.isValid())
        return false;

    (slot == 0 ? compareA : compareB) = snapshot;
    if (announce)
        status = slot == 0 ? "Captured Compare A." : "Captured Compare B.";
    return true;
}

bool OrvelPresetManager::restoreCompareSnapshot (int slot)
{
    // A copy: the callback inside the apply must not see the slot change under it.
    const auto snapshot = slot == 0 ? compareA : compareB;
    // For an empty slot the apply returns false with its own message in status, which this return
    // preserves. The slot keeps its snapshot after a restore, so it can be restored again.
    if (! applyCompareSnapshot (snapshot, slot == 0 ? "Restore Compare A" : "Restore Compare B"))
        return false;

    status = slot == 0 ? "Restored Compare A." : "Restored Compare B.";
    return true;
}

bool OrvelPresetManager::swapCompareSnapshots()
{
    if (! compareA.isValid() && ! compareB.isValid())
    {
        status = "Compare A and B are both empty.";
        return false;
    }

    // With only one slot filled, this moves the snapshot to the other slot. The current sound does
    // not change.
    std::swap (compareA, compareB);
    status = "Swapped Compare A / B snapshots.";
    return true;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> OrvelPresetManager::captureCurrentPresetXml()
{
    // Null when the current sound is not in the list, as after a project restore without an
    // identity; the author is then User and the description empty. The fresh id and creation time
    // make the result a preset of its own, not a new version of the loaded one.
    const auto* entry = findPreset (currentId);
    return createPresetXml (makeRandomUserPresetId(), nowUtcText(), currentName, currentCategory,
                            entry != nullptr ? entry->author : juce::String ("User"),
                            entry != nullptr ? entry->description : juce::String(), entry);
}

// Describes the sound as it is now. The caller chooses the id and the creation time, so an
// existing preset can keep both, while the modification time is taken here. metadata may be null,
// which gives the bank User, empty texts and 50 for brightness, motion and cpu.
std::unique_ptr<juce::XmlElement> OrvelPresetManager::createPresetXml (const juce::String& presetId, const juce::String& createdUtc,
                                                                       const juce::String& name, const juce::String& category,
                                                                       const juce::String& author, const juce::String& description,
                                                                       const PresetInfo* metadata)
{
    using namespace orvel::presets;

    auto root = std::make_unique<juce::XmlElement> ("OrvelPreset");
    root->setAttribute ("formatVersion", presetWriterFormatVersion);
    root->setAttribute ("minimumReaderVersion", 1);
    root->setAttribute ("stateSchemaVersion", 1);
    root->setAttribute ("dependencySchemaVersion", 1);
    root->setAttribute ("pluginVersion", presetPluginVersion);
    root->setAttribute ("presetId", presetId);
    root->setAttribute ("createdUtc", createdUtc);
    root->setAttribute ("modifiedUtc", nowUtcText());
    root->setAttribute ("name", name);
    root->setAttribute ("category", category);
    root->setAttribute ("author", author);
    root->setAttribute ("description", description);

    std::array<juce::String, 4> wavetableIds;
    for (size_t i = 0; i < 4; ++i)
    {
        // The ids are kept in an array because they are written twice, on the root and under
        // Dependencies, and the two must agree.
        wavetableIds[i] = parameterState.state.getProperty (wavetableIdProperties[i], "factory:core").toString();
        root->setAttribute (wavetableIdProperties[i], wavetableIds[i]);
    }

    auto* meta = root->createNewChildElement ("Metadata");
    meta->setAttribute ("bank", metadata != nullptr && metadata->bank.isNotEmpty() ? metadata->bank : juce::String ("User"));
    meta->setAttribute ("author", author);
    meta->setAttribute ("description", description);
    meta->setAttribute ("type", category);
    meta->setAttribute ("character", metadata != nullptr ? metadata->character : juce::String());
    meta->setAttribute ("genre", metadata != nullptr ? metadata->genre : juce::String());
    meta->setAttribute ("tags", metadata != nullptr ? metadata->tags : juce::String());
    // Numbers from the metadata are clamped on writing, so 130 is stored as 100.
    meta->setAttribute ("brightness", metadata != nullptr ? juce::jlimit (0, 100, metadata->brightness) : 50);
    meta->setAttribute ("motion", metadata != nullptr ? juce::jlimit (0, 100, metadata->motion) : 50);
    meta->setAttribute ("mpe", metadata != nullptr && metadata->mpe ? 1 : 0);
    meta->setAttribute ("cpu", metadata != nullptr ? juce::jlimit (0, 100, metadata->cpu) : 50);

    auto* dependencies = root->createNewChildElement ("Dependencies");
    dependencies->setAttribute ("schemaVersion", 1);
    for (size_t i = 0; i < 4; ++i)
    {
        auto* wavetable = dependencies->createNewChildElement ("Wavetable");
        wavetable->setAttribute ("oscillator", oscillatorLetters[i]);
        wavetable->setAttribute ("id", wavetableIds[i]);
        wavetable->setAttribute ("policy", "reference");
    }

    // Built back to front: prepending is constant time, appending walks the list.
    auto* parameters = root->createNewChildElement ("Parameters");
    // The test reads i before the decrement, so three entries are visited as 2, 1, 0 and an empty
    // catalogue not at all. Prepending puts them back in catalogue order.
    for (size_t i = catalogue.size(); i-- > 0;)
    {
        const auto& entry = catalogue[i];
        auto* parameter = catalogueParameter (i);
        if (parameter == nullptr || ! isPresetParameter (entry.id))
            continue;

        // Created after the checks above, so no skipped entry leaves an element behind; prepending
        // hands it over to parameters.
        auto* element = new juce::XmlElement ("Parameter");
        element->setAttribute ("id", entry.id);
        element->setAttribute ("value", floatText (parameter->getValue()));
        element->setAttribute ("group", entry.group);
        element->setAttribute ("name", entry.name);
        parameters->prependChildElement (element);
    }

    // The framework's copyState would put automation pending since the last
    // flush into the undo history.
    orvel::flushParameterEdits (parameterState);
    const auto stateCopy = parameterState.state.createCopy();
    for (const auto* type : { "PatternBanks", "Macro2State", "SceneMetadata", "FxRackState" })
    {
        // A state child that does not exist is left out of the XML instead of being written empty.
        // The release passes the new element to root.
        const auto child = stateCopy.getChildWithName (type);
        if (child.isValid())
            if (auto xml = child.createXml())
                root->addChildElement (xml.release());
    }

    return root;
}
