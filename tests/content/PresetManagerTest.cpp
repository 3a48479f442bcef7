/*
 * Runs the preset manager inside a real audio processor and checks what loading, Init, project
 * restore, capture and the folder scan leave behind. A test writes its files into the user preset
 * folder, has the manager refresh, then loads by id or list position and compares the manager's
 * fields with the state tree. Successful loads replace identity, sound and recents and drop the
 * Compare snapshots, while failed ones may change only the status text. The fixture empties the
 * preset folders and the header cache around each test, so the files and ids used here cannot leak
 * into the next one.
 */
#include "PresetTestSupport.h"

#include "content/PresetIds.h"
#include "tests/support/Fifo.h"

using namespace orvel::test;

namespace
{
using PresetManager = PresetFolderTest;

// Root attributes of a current-format preset. The id is "user:" plus 32 characters, and tests look
// the file up by that id or by the name "Listed", so changing either here means changing the
// expectations too.
const std::string userRoot = "formatVersion=\"2\" presetId=\"user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" name=\"Listed\" category=\"Pad\"";

// At least `count` built-in presets, whatever the catalogue holds today.
void ensureFactoryPresets (OrvelPresetManager& manager, size_t count)
{
    // The five names bound how far the catalogue can grow: count may exceed the presets already
    // there by five at most, because i indexes this array once for each preset added.
    static const char* const names[] { "Extra One", "Extra Two", "Extra Three", "Extra Four", "Extra Five" };
    for (size_t i = 0; manager.factoryPresets.size() < count; ++i)
    {
        OrvelPresetManager::FactoryPreset preset;
        preset.name = names[i];
        preset.type = "Keys";
        preset.description = "";
        // Each added preset gets its own cutoff, 2000 for the first and 2200 for the third, so no
        // two of them carry the same values.
        preset.values = { { "filterCutoffHz", 2000.0f + 100.0f * (float) i } };
        manager.factoryPresets.push_back (preset);
    }
    // Tests index the manager's preset list, which is separate from the catalogue extended above,
    // so it has to be refreshed before they rely on the additions.
    manager.refresh();
}

// A starter preset counts as a factory sound but has no place in the built-in catalogue, which its
// negative factoryIndex shows. Without one the result is the list size, so callers must check it
// before indexing.
size_t firstStarterIndex (const OrvelPresetManager& manager)
{
    for (size_t i = 0; i < manager.presets.size(); ++i)
        if (manager.presets[i].source == OrvelPresetManager::SourceKind::factory && manager.presets[i].factoryIndex < 0)
            return i;
    return manager.presets.size();
}
} // namespace

TEST_F (PresetManager, LoadsByPositionAndByIdAndRecordsTheIdentity)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    // Four presets guarantee that index 3, used by "factory:3" and "factory:0003" below, exists.
    ensureFactoryPresets (manager, 4);

    // Out of range: the message, and not even the Compare slots change.
    ASSERT_TRUE (manager.captureCompareSnapshot (0, false));
    // The list size is the first position past the end, the closest index that must be refused.
    EXPECT_FALSE (manager.loadPresetAt (manager.presets.size()));
    EXPECT_EQ (manager.status, "Preset index is out of range.");
    EXPECT_TRUE (manager.hasCompareSnapshot (0));
    EXPECT_EQ (manager.currentId, "factory:init");

    // "factory:" + a decimal index names a built-in preset; identity and recents carry its own id.
    ASSERT_TRUE (manager.loadPresetById ("factory:3"));
    const auto& fourth = manager.factoryPresets[3];
    // The index is only a way to ask for a preset. What gets recorded is an id made from the
    // preset's name, so a saved identity does not depend on catalogue order.
    EXPECT_EQ (manager.currentId, factoryPresetIdForName (fourth.name));
    EXPECT_EQ (manager.currentName, fourth.name);
    EXPECT_EQ (manager.currentSource, OrvelPresetManager::SourceKind::factory);
    EXPECT_EQ (manager.status, juce::String ("Factory / ") + fourth.type + " / " + fourth.name);
    // The snapshot taken before the refused load survived it; this successful load must clear it.
    EXPECT_FALSE (manager.hasCompareSnapshot (0));
    EXPECT_EQ (manager.recents[0], manager.currentId);
    const auto identity = state.getChildWithName ("PresetIdentity");
    EXPECT_EQ (identity["id"].toString(), manager.currentId);
    // The state tree holds the source as a number, 0 for factory here and 1 for user in the
    // project identity test. Renumbering the enum would change how stored projects are read.
    EXPECT_EQ ((int) identity["source"], 0);

    struct IdCase
    {
        const char* id;
        int listIndex; // -1: not found
    };
    // Digits after the prefix are read as a decimal index: none at all means 0, and leading zeros
    // are ignored. A letter or sign among them refuses the whole id, and the prefix is
    // case-sensitive. "factory:99" is expected to fail, so the catalogue must stay below 100
    // entries.
    const IdCase cases[] {
        { "factory:", 0 },
        { "factory:0", 0 },
        { "factory:0003", 3 },
        { "factory:a1", -1 },
        { "factory:1a", -1 },
        { "factory:-1", -1 },
        { "factory:99", -1 },
        { "factory:18446744073709551619", -1 }, // 3 once it wraps in 64 bits
        { "Factory:1", -1 },
        { "", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto loaded = manager.loadPresetById (c.id);
        EXPECT_EQ (loaded, c.listIndex >= 0);
        if (loaded)
        {
            // The expected id is taken from the list, not the catalogue, so this also requires
            // built-in presets 0 and 3 to sit at list positions 0 and 3.
            EXPECT_EQ (manager.currentId, manager.presets[(size_t) c.listIndex].id);
        }
        else
        {
            EXPECT_EQ (manager.status, "Preset not found.");
        }
    }
}

TEST_F (PresetManager, UserStarterAndLegacyFilesLoadWithTheirOwnIdentity)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    // The subfolder makes the scan descend below the user folder. The value 0.25 is normalised,
    // not in hertz, which is why it is compared with the normalised parameter after loading.
    const auto userFile = writeBytes (userPresetFile ("Sub/Listed.orvelpreset"),
                                      presetDocument (userRoot, "<Parameters>" + parameterElement ("filterCutoffHz", "0.25") + "</Parameters>"));
    // With neither formatVersion nor presetId in its root, this file is treated as legacy v1. Its
    // id therefore has to be derived from its path, as the lookup below does.
    const auto legacyFile = writeBytes (userPresetFile ("Old.orvelpreset"),
                                        presetDocument ("name=\"Old\" category=\"Bass\"", "<Parameters/>"));
    manager.refresh();

    // "user:" + the full path loads the file; the identity holds the file's own id.
    ASSERT_TRUE (manager.loadPresetById ("user:" + userFile.getFullPathName()));
    EXPECT_EQ (manager.currentId, "user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ (manager.currentSource, OrvelPresetManager::SourceKind::user);
    EXPECT_EQ (manager.currentFile, userFile);
    EXPECT_EQ (manager.recents[0], manager.currentId);
    EXPECT_EQ (manager.status, "User / Pad / Listed");
    EXPECT_NEAR (normalisedValue (processor, "filterCutoffHz"), 0.25f, 1e-4f);

    ASSERT_TRUE (manager.loadPresetById (legacyUserPresetIdForFile (legacyFile.getFullPathName())));
    EXPECT_EQ (manager.status, "User / Bass / Old  [Legacy v1 - save to upgrade]");

    // A starter preset is a factory sound with no file of its own in the identity.
    const auto starter = firstStarterIndex (manager);
    // The helper returns the list size when it finds nothing, so the assertion has to stop the
    // test before that value is used as a position.
    ASSERT_LT (starter, manager.presets.size()) << "no starter presets installed";
    ASSERT_TRUE (manager.loadPresetAt (starter));
    EXPECT_EQ (manager.currentSource, OrvelPresetManager::SourceKind::factory);
    // A user file was current earlier in this test, so an empty file here shows that loading a
    // starter clears the old one.
    EXPECT_EQ (manager.currentFile, juce::File());
    EXPECT_TRUE (manager.currentId.startsWith ("factory:starter:v1:")) << manager.currentId;
    EXPECT_TRUE (manager.status.startsWith ("Factory / ")) << manager.status;

    // A listed file that went bad since the scan: its message, and identity, slots and recents stay.
    ASSERT_TRUE (manager.captureCompareSnapshot (1, false));
    const auto identityBefore = manager.getCurrentIdentity();
    const auto recentsBefore = manager.recents;
    // The fingerprint leaves PresetIdentity out, so the identity fields and recents are saved and
    // compared separately.
    const auto sound = soundFingerprint (processor);
    // There is deliberately no refresh after this write. The list still offers the id from the
    // last scan, while the file now holds format 9, so the load has to find the problem when it
    // reads the file.
    writeBytes (userFile, "<OrvelPreset formatVersion=\"9\"><Parameters/></OrvelPreset>");
    EXPECT_FALSE (manager.loadPresetById ("user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    EXPECT_EQ (manager.status, "Preset was created by a newer Orvel format.");
    EXPECT_EQ (manager.currentId, identityBefore.id);
    EXPECT_EQ (manager.currentName, identityBefore.name);
    EXPECT_EQ (manager.recents, recentsBefore);
    EXPECT_TRUE (manager.hasCompareSnapshot (1));
    EXPECT_EQ (firstDifference (sound, soundFingerprint (processor)), "");
}

TEST_F (PresetManager, InitIsOneUndoStepThatHonoursTheLocks)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    int callbacks = 0;
    manager.onStateLoaded = [&callbacks] { ++callbacks; };

    // The lock guards masterGain, so Init must leave the 0.31 set next untouched while the
    // unlocked cutoff goes back to its default.
    processor.setLockFlag ("lockMaster", true);
    setNormalised (processor, "masterGain", 0.31f);
    const auto master = normalisedValue (processor, "masterGain");
    setNormalised (processor, "filterCutoffHz", 0.2f);
    // Zero is far from the 100 expected after Init, so a value Init failed to write would show.
    setNormalised (processor, "vectorAmount", 0.0f);
    // A foreign wavetable id and a PatternBanks child are state that Init has to replace or
    // remove. Passing a null undo manager keeps these edits out of the history.
    state.setProperty ("oscBWavetableId", "user:Other.wav", nullptr);
    state.appendChild (juce::ValueTree ("PatternBanks"), nullptr);
    ASSERT_TRUE (manager.captureCompareSnapshot (0, false));
    manager.currentName = "Something";
    // The order matters: copyState() flushes pending parameter values into the tree, which may
    // itself record undo steps. The history is cleared after that, and only then is the reference
    // fingerprint taken, so the undo below has exactly this state to return to.
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    const auto before = soundFingerprint (processor);

    manager.loadInitPreset();
    const auto identity = manager.getCurrentIdentity();
    EXPECT_EQ (identity.name, "Init");
    EXPECT_EQ (identity.category, "Init");
    EXPECT_EQ (identity.id, "factory:init");
    EXPECT_EQ (identity.source, OrvelPresetManager::SourceKind::factory);
    EXPECT_EQ (manager.status, "Factory / Init / Init");
    EXPECT_EQ (manager.recents[0], "factory:init");
    EXPECT_FALSE (manager.hasCompareSnapshot (0));
    // Listeners must be told once for the whole Init, not once for each parameter or property it
    // changes.
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (state.getChildWithName ("PresetIdentity")["name"].toString(), "Init");

    for (const auto* property : orvel::presets::wavetableIdProperties)
        EXPECT_EQ (state[property].toString(), "factory:core") << property;
    EXPECT_FALSE (state.getChildWithName ("PatternBanks").isValid());
    // Exact equality is intended: a locked parameter is not written at all or gets the very same
    // value back.
    EXPECT_EQ (normalisedValue (processor, "masterGain"), master);
    EXPECT_EQ (normalisedValue (processor, "filterCutoffHz"), processor.parameterState.getParameter ("filterCutoffHz")->getDefaultValue());
    // Converts the normalised value to the parameter's own units, so the expectations below can be
    // written as 100 or -6 instead of fractions.
    auto real = [&processor] (const char* id) {
        auto* parameter = processor.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    };
    EXPECT_NEAR (real ("vectorAmount"), 100.0f, 1e-3f);
    EXPECT_NEAR (real ("oscillatorGain"), -6.0f, 1e-3f);
    EXPECT_NEAR (real ("osc4Gain"), -6.0f, 1e-3f);
    EXPECT_NEAR (real ("osc3Enabled"), 1.0f, 1e-6f);

    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Init preset");
    // One undo must bring back parameters, wavetable ids and pattern banks together. With nothing
    // left to undo afterwards, Init is shown to be a single transaction.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (firstDifference (before, soundFingerprint (processor)), "");
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (PresetManager, ProjectIdentityIsReadBackWithItsDefaultsAndLimits)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    int callbacks = 0;
    manager.onStateLoaded = [&callbacks] { ++callbacks; };

    // The file must be listed before the cases run, because restoring a user identity finds its
    // file through the id.
    const auto userFile = writeBytes (userPresetFile ("Mine.orvelpreset"), presetDocument (userRoot, "<Parameters/>"));
    manager.refresh();

    struct Case
    {
        const char* label;
        std::function<void (juce::ValueTree&)> fill; // null: no PresetIdentity child
        const char* name;
        const char* category;
        juce::String id;
        OrvelPresetManager::SourceKind source;
        bool hasFile;
    };
    using Source = OrvelPresetManager::SourceKind;
    const auto longName = juce::String::repeatedString ("n", 200);
    // Only schema 1 with a name that is not blank is accepted; anything else gives the same
    // defaults as a missing child. Names are trimmed, a missing category becomes "Project" and an
    // unknown source becomes project. In the last two cases the id is the same, but only the user
    // source attaches the file.
    const Case cases[] {
        { "absent", nullptr, "Project State", "Project", {}, Source::project, false },
        { "schema 2", [] (juce::ValueTree& t) { t.setProperty ("schema", 2, nullptr).setProperty ("name", "X", nullptr); },
          "Project State", "Project", {}, Source::project, false },
        { "blank name", [] (juce::ValueTree& t) { t.setProperty ("schema", 1, nullptr).setProperty ("name", "  \t ", nullptr); },
          "Project State", "Project", {}, Source::project, false },
        { "source 7", [] (juce::ValueTree& t) { t.setProperty ("schema", 1, nullptr).setProperty ("name", " Pad A ", nullptr).setProperty ("source", 7, nullptr); },
          "Pad A", "Project", {}, Source::project, false },
        { "listed user file", [] (juce::ValueTree& t) {
              t.setProperty ("schema", 1, nullptr).setProperty ("name", "Mine", nullptr).setProperty ("category", "Pad", nullptr)
                  .setProperty ("id", "user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr).setProperty ("source", 1, nullptr); },
          "Mine", "Pad", "user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", Source::user, true },
        { "listed file named as factory", [] (juce::ValueTree& t) {
              t.setProperty ("schema", 1, nullptr).setProperty ("name", "Mine", nullptr)
                  .setProperty ("id", "user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr).setProperty ("source", 0, nullptr); },
          "Mine", "Project", "user:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", Source::factory, false },
    };

    int expectedCallbacks = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Removes the child left by the previous case; on a tree without one the call does
        // nothing.
        state.removeChild (state.getChildWithName ("PresetIdentity"), nullptr);
        if (c.fill != nullptr)
        {
            juce::ValueTree identity ("PresetIdentity");
            c.fill (identity);
            state.appendChild (identity, nullptr);
        }
        // Restoring clears the snapshot, so each case needs a new one for the check after it to
        // mean anything.
        ASSERT_TRUE (manager.captureCompareSnapshot (0, false));
        manager.restoreProjectIdentity();

        EXPECT_EQ (manager.currentName, c.name);
        EXPECT_EQ (manager.currentCategory, c.category);
        EXPECT_EQ (manager.currentId, c.id);
        EXPECT_EQ (manager.currentSource, c.source);
        EXPECT_EQ (manager.currentFile, c.hasFile ? userFile : juce::File());
        // The fallback name is left out of the message: "schema 2" gives the plain sentence, while
        // "source 7" ends in ": Pad A".
        EXPECT_EQ (manager.status, c.fill == nullptr || juce::String (c.name) == "Project State"
                                       ? juce::String ("Project state loaded.")
                                       : "Project state loaded: " + juce::String (c.name));
        EXPECT_FALSE (manager.hasCompareSnapshot (0));
        EXPECT_EQ (callbacks, ++expectedCallbacks);
    }

    // Written identities are cut to 128 and 256 characters and read back so.
    manager.currentName = longName;
    manager.currentCategory = longName;
    manager.currentId = juce::String::repeatedString ("i", 300);
    manager.currentSource = Source::user;
    manager.writePresetIdentity();
    const auto identity = state.getChildWithName ("PresetIdentity");
    EXPECT_EQ (identity["name"].toString().length(), 128);
    EXPECT_EQ (identity["category"].toString().length(), 128);
    EXPECT_EQ (identity["id"].toString().length(), 256);
    manager.restoreProjectIdentity();
    EXPECT_EQ (manager.currentName, longName.substring (0, 128));
    EXPECT_EQ (manager.currentId.length(), 256);
    // This id matches no listed file, yet the source stays user: it comes from the stored number,
    // not from finding a file.
    EXPECT_EQ (manager.currentSource, Source::user);
}

TEST_F (PresetManager, CapturedDocumentsCarryAFreshIdAndTheListedMetadata)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    manager.status = "unchanged";

    // The Init sound is listed: its author, description and bank go into the document.
    const auto first = manager.captureCurrentPresetXml();
    const auto second = manager.captureCurrentPresetXml();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    const auto firstId = first->getStringAttribute ("presetId");
    // Both captures hold the same sound, but each document is a preset of its own and needs its
    // own id.
    EXPECT_NE (firstId, second->getStringAttribute ("presetId"));
    // "user:" is 5 characters, and 32 more make 37.
    EXPECT_TRUE (firstId.startsWith ("user:") && firstId.length() == 37) << firstId;
    EXPECT_EQ (first->getStringAttribute ("name"), "Init");
    EXPECT_EQ (first->getStringAttribute ("author"), "Fenmarrow");
    EXPECT_EQ (first->getStringAttribute ("description"), manager.findPreset ("factory:init")->description);
    EXPECT_EQ (first->getChildByName ("Metadata")->getStringAttribute ("bank"), "Factory");
    // Comparing lengths checks that both stamps share a format without depending on the clock.
    EXPECT_EQ (first->getStringAttribute ("createdUtc").length(), first->getStringAttribute ("modifiedUtc").length());

    // A project sound with no list entry.
    manager.restoreProjectIdentity();
    // Restoring the identity wrote its own status, so the marker is set again to show that
    // capturing leaves the status alone.
    manager.status = "unchanged";
    const auto project = manager.captureCurrentPresetXml();
    EXPECT_EQ (project->getStringAttribute ("name"), "Project State");
    EXPECT_EQ (project->getStringAttribute ("author"), "User");
    EXPECT_EQ (project->getStringAttribute ("description"), "");
    EXPECT_EQ (project->getChildByName ("Metadata")->getStringAttribute ("bank"), "User");
    EXPECT_EQ (manager.status, "unchanged");
}

// A FIFO named like a preset would hold open() until a writer comes, and with
// it the scan that every new instance runs.
TEST_F (PresetManager, AFifoNamedLikeAPresetDoesNotBlockTheScan)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    // A readable preset next to the FIFO shows that the scan still lists the rest of the folder.
    writeBytes (userPresetFile ("Real.orvelpreset"), presetDocument (userRoot, "<Parameters/>"));
    const auto fifo = userPresetFile ("Planted.orvelpreset");
    ASSERT_TRUE (makeFifo (fifo));

    EXPECT_TRUE (returnsWithoutWaitingOnFifo (fifo, [&] { manager.refresh(); }));
    EXPECT_TRUE (std::any_of (manager.presets.begin(), manager.presets.end(), [] (const auto& p) { return p.name == "Listed"; }));
    // Loading by path is a second way to reach the FIFO, so it must both return promptly and
    // refuse the file.
    EXPECT_TRUE (returnsWithoutWaitingOnFifo (fifo, [&] { EXPECT_FALSE (manager.loadPresetById ("user:" + fifo.getFullPathName())); }));
}
