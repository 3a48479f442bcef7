/*
 * Checks how presets get from XML files and factory entries into a live processor's parameters and
 * state tree. The tests write a file or add an entry, call the preset manager's load or reset,
 * then compare parameter values, state children, status text and undo history with what they held
 * before. Two orders of calls recur: a preset must be scanned by refresh() before it can be loaded
 * by id, and the undo history is cleared before a test asks what a load added to it. Values in
 * files are normalised to 0..1, while factory entries hold real units such as 1234 Hz. Where the
 * result of the load itself matters, onStateLoaded is replaced by a counter so that the processor
 * cannot fill in state afterwards.
 */
#include "PresetTestSupport.h"

#include "content/PresetIds.h"

#include <cmath>
#include <map>

using namespace orvel::test;

namespace
{
using PresetLoad = PresetFolderTest;

// Root attributes of an acceptable preset. The id ending in 1 is the one the rejection test looks
// up to show that a good file survives among bad ones.
const std::string validRoot = "formatVersion=\"2\" presetId=\"user:00000000000000000000000000000001\" name=\"Good\" category=\"Bass\"";

// Builds well-formed XML nested to the given depth, so nothing but the depth can be the reason for
// rejection. With 2 levels the bank element holds <a><a></a></a>.
std::string deeplyNested (int levels)
{
    std::string text = "<OrvelPreset formatVersion=\"2\"><Parameters/><PatternBanks>";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "</PatternBanks></OrvelPreset>";
}

// One file the loader must refuse, with the exact status text it must leave behind.
struct BadFile
{
    const char* label;
    // A std::string rather than a C string, because some entries contain zero bytes that would end
    // a C string early.
    std::string bytes;
    const char* message;
    bool listed = false; // the header reader accepts it (only the loader needs parameters)
};

std::vector<BadFile> badFiles()
{
    // A loadable document, used as the source of the truncated entry: its first half ends before
    // the closing tags.
    const auto good = presetDocument (validRoot, "<Parameters>" + parameterElement ("masterGain", "0.5") + "</Parameters>");
    // Pads an otherwise valid document with a comment of exactly the maximum size; the markup
    // around it then takes the file over the limit. The content stays well formed, so size alone
    // must cause the refusal.
    std::string oversized = "<OrvelPreset formatVersion=\"2\"><Parameters/><!--";
    oversized += std::string ((size_t) maximumPresetFileBytes, 'x');
    oversized += "--></OrvelPreset>";

    // Entries with embedded zeros pass an explicit length: the text with \0 in it is 13 + 13 + 1 +
    // 14 = 41 bytes, and without the 41 it would stop after the Parameters element. The wrapping
    // version is 4294967298 = 2^32 + 2, which becomes the supported 2 if cut to 32 bits, so it
    // shows that the version is compared before any such narrowing. The last entry differs from
    // the others: its header is readable, so it is listed and fails only when loaded.
    return {
        { "empty", "", "Invalid preset file." },
        { "binary", std::string ("\x00\x01\x02\xff\xfe garbage", 14), "Invalid preset file." },
        { "truncated", good.substr (0, good.size() / 2), "Invalid preset file." },
        { "cut inside the root tag", "<OrvelPreset formatVersion=\"2\" name=\"Cut", "Invalid preset file." },
        { "cut after the root tag", "<?xml version=\"1.0\"?>\r\n<OrvelPreset formatVersion=\"2\"", "Invalid preset file." },
        { "text after the root", presetDocument (validRoot, "<Parameters/>") + "trailing", "Invalid preset file." },
        { "foreign root", "<OrvelState formatVersion=\"2\"><Parameters/></OrvelState>", "Invalid preset file." },
        { "not UTF-8", "<OrvelPreset name=\"\xff\xfe\"><Parameters/></OrvelPreset>", "Invalid preset file." },
        { "zero byte", std::string ("<OrvelPreset><Parameters/>\0</OrvelPreset>", 41), "Invalid preset file." },
        { "entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE OrvelPreset [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                              "<OrvelPreset name=\"&b;\"><Parameters/></OrvelPreset>", "Invalid preset file." },
        { "deep nesting", deeplyNested (200000), "Invalid preset file." },
        { "oversized", oversized, "Invalid preset file." },
        { "newer format", presetDocument ("formatVersion=\"3\"", "<Parameters/>"), "Preset was created by a newer Orvel format." },
        { "version that wraps", presetDocument ("formatVersion=\"4294967298\"", "<Parameters/>"), "Preset was created by a newer Orvel format." },
        { "format 0", presetDocument ("formatVersion=\"0\"", "<Parameters/>"), "Preset format is too old or invalid." },
        { "negative format", presetDocument ("formatVersion=\"-1\"", "<Parameters/>"), "Preset format is too old or invalid." },
        { "format not a number", presetDocument ("formatVersion=\"two\"", "<Parameters/>"), "Preset format is too old or invalid." },
        { "newer reader", presetDocument ("formatVersion=\"2\" minimumReaderVersion=\"3\"", "<Parameters/>"), "Preset requires a newer Orvel reader." },
        { "newer state", presetDocument ("formatVersion=\"2\" stateSchemaVersion=\"2\"", "<Parameters/>"), "Preset state schema is newer than this Orvel build." },
        { "newer dependencies", presetDocument ("formatVersion=\"2\" dependencySchemaVersion=\"2\"", "<Parameters/>"),
          "Preset dependency schema is newer than this Orvel build." },
        { "no parameters", presetDocument ("formatVersion=\"2\" presetId=\"user:00000000000000000000000000000002\"", "<Metadata/>"),
          "Preset contains no parameter data.", true },
    };
}
} // namespace

// Loads each bad file directly, reads its header and looks it up in the scanned list, then
// compares the processor with its state from before the first attempt.
TEST_F (PresetLoad, RejectedFilesChangeNothingAndTheScanSkipsThem)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    // Differs from the 0.5 in the good file, so a value leaking in from a file would show in the
    // fingerprint.
    setNormalised (processor, "masterGain", 0.9f);
    processor.parameterState.state.appendChild (juce::ValueTree ("PatternBanks"), nullptr);
    ASSERT_TRUE (manager.captureCompareSnapshot (0, false));
    // copyState() flushes pending parameter changes into the tree, which can itself record undo
    // steps. It has to run before the history is cleared, or a later flush would make canUndo()
    // true without any load having done it.
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();

    const auto before = soundFingerprint (processor);
    const auto identity = manager.getCurrentIdentity();
    const auto recents = manager.recents;

    const auto files = badFiles();
    // The bad files are all on disk before the single refresh() below, so one scan has to get past
    // them and still reach the good one.
    for (size_t i = 0; i < files.size(); ++i)
        writeBytes (userPresetFile ("Bad " + juce::String ((int) i) + ".orvelpreset"), files[i].bytes);
    writeBytes (userPresetFile ("Good.orvelpreset"),
                presetDocument (validRoot, "<Parameters>" + parameterElement ("masterGain", "0.5") + "</Parameters>"));

    manager.refresh();
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& bad = files[i];
        SCOPED_TRACE (bad.label);
        const auto file = userPresetFile ("Bad " + juce::String ((int) i) + ".orvelpreset");

        // Reset on each pass, since many entries share a message and the previous file's text
        // could otherwise satisfy the check.
        manager.status = "Ready";
        EXPECT_FALSE (manager.loadPresetFile (file));
        EXPECT_EQ (manager.status, bad.message);

        OrvelPresetManager::PresetInfo info;
        // A marker value: a header that is refused must leave the caller's struct as it was, not
        // half filled.
        info.name = "untouched";
        EXPECT_EQ (OrvelPresetManager::readPresetHeader (file, info), bad.listed);
        if (! bad.listed)
        {
            EXPECT_EQ (info.name, "untouched");
        }

        // The listed file is found under the id in its root tag. The others are looked up by the
        // id derived from their path.
        const auto* listed = manager.findPreset (bad.listed ? juce::String ("user:00000000000000000000000000000002")
                                                            : legacyUserPresetIdForFile (file.getFullPathName()));
        EXPECT_EQ (listed != nullptr, bad.listed);

        // Through the list as well: the failure's message, and nothing else moves.
        if (listed != nullptr)
        {
            EXPECT_FALSE (manager.loadPresetById (listed->id));
            EXPECT_EQ (manager.status, bad.message);
        }
    }
    // A path with no file behind it reports the same message as unreadable content.
    EXPECT_FALSE (manager.loadPresetFile (userPresetFile ("Missing.orvelpreset")));
    EXPECT_EQ (manager.status, "Invalid preset file.");

    // These comparisons must come before the good file is loaded, because that load changes the
    // sound, the identity and the history on purpose.
    EXPECT_EQ (firstDifference (before, soundFingerprint (processor)), "");
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (manager.getCurrentIdentity().id, identity.id);
    EXPECT_EQ (manager.recents, recents);
    EXPECT_TRUE (manager.hasCompareSnapshot (0));

    // The good file among them still lists and loads.
    ASSERT_NE (manager.findPreset ("user:00000000000000000000000000000001"), nullptr);
    EXPECT_TRUE (manager.loadPresetById ("user:00000000000000000000000000000001"));
    EXPECT_EQ (manager.status, "User / Bass / Good");
}

// Feeds unusable, out-of-range and misplaced values through one file and checks which of three
// outcomes each gets: default, clamped, or untouched.
TEST_F (PresetLoad, ValuesThatAreNotFiniteNeverReachAParameter)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    // Moves the parameters off their defaults first, so that a later match with the default proves
    // the load reset them.
    for (const auto* id : { "masterGain", "filterCutoffHz", "filterResonance", "attackMs", "lfo1RateHz", "macro1CC", "macro2CC" })
        setNormalised (processor, id, 0.77f);
    const auto macroCc = normalisedValue (processor, "macro1CC"); // snapped to a whole controller number
    // If the snapped value happened to equal the default, the last checks could not tell a kept
    // controller number from a reset one.
    ASSERT_NE (macroCc, processor.parameterState.getParameter ("macro1CC")->getDefaultValue());

    // 1e999 is too large for a double, so it stands for overflow during parsing, next to the
    // spelled-out nan and inf. decayMs and releaseMs are finite but outside 0..1, sustainPercent
    // has no value attribute, and glideMs sits in an element of the wrong type.
    const auto file = writeBytes (userPresetFile ("NotFinite.orvelpreset"), presetDocument (validRoot,
        "<Parameters>" + parameterElement ("masterGain", "nan") + parameterElement ("filterCutoffHz", "inf")
        + parameterElement ("filterResonance", "-inf") + parameterElement ("attackMs", "1e999")
        + parameterElement ("lfo1RateHz", "NaN") + parameterElement ("decayMs", "1.7") + parameterElement ("releaseMs", "-0.2")
        + "<Parameter id=\"sustainPercent\"/>" + parameterElement ("macro1CC", "0.1") + parameterElement ("noSuchParameter", "0.5")
        + "<Other id=\"glideMs\" value=\"0.9\"/></Parameters>"));

    // Bad single values do not fail the file; the load still succeeds and the remaining entries
    // are applied.
    ASSERT_TRUE (manager.loadPresetFile (file));
    for (auto* parameter : processor.getParameters())
        ASSERT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (64);

    // Each parameter without a usable value keeps what the sound reset gave it: its default.
    for (const auto* id : { "masterGain", "filterCutoffHz", "filterResonance", "attackMs", "lfo1RateHz", "glideMs" })
        EXPECT_EQ (normalisedValue (processor, id), processor.parameterState.getParameter (id)->getDefaultValue()) << id;
    // Finite values outside the range are clamped, not dropped: 1.7 becomes 1 and -0.2 becomes 0.
    EXPECT_EQ (normalisedValue (processor, "decayMs"), 1.0f);
    EXPECT_EQ (normalisedValue (processor, "releaseMs"), 0.0f);
    // An entry with no value attribute loads as 0, unlike a non-finite one, which falls back to
    // the default.
    EXPECT_EQ (normalisedValue (processor, "sustainPercent"), 0.0f);
    // The macros' controller numbers belong to the instance, not to the sound.
    EXPECT_EQ (normalisedValue (processor, "macro1CC"), macroCc);
    // The file has no entry for macro2CC, so this covers the reset before the load, while macro1CC
    // above covers a value given in the file. Both were set to 0.77 and so share the same snapped
    // number.
    EXPECT_EQ (normalisedValue (processor, "macro2CC"), macroCc);
}

// Saves a sound, switches to another, loads the saved file by id and undoes it, comparing whole
// fingerprints at both ends.
TEST_F (PresetLoad, AWrittenPresetLoadsBackAsOneNamedUndoStep)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;

    setNormalised (processor, "filterCutoffHz", 0.123f);
    setNormalised (processor, "mod5Amount", 0.8f);
    // Covers the parts of a sound that are not parameters: a property on the state root and two
    // child trees. They are added without an undo manager, so they leave no history.
    state.setProperty ("oscCWavetableId", "factory:starter:v1:Glass Harmonics.wav", nullptr);
    state.appendChild (juce::ValueTree ("PatternBanks").setProperty ("bank", "saved", nullptr), nullptr);
    state.appendChild (juce::ValueTree ("SceneMetadata").setProperty ("scene", 3, nullptr), nullptr);
    const auto saved = soundFingerprint (processor);

    const auto document = manager.createPresetXml ("user:11111111111111111111111111111111", nowUtcText(), "Round Trip", "Lead", "Me", "", nullptr);
    // Placed in a subfolder, so the scan has to descend into folders to find it.
    const auto file = userPresetFile ("Sub/Round Trip.orvelpreset");
    ASSERT_TRUE (writeXmlAtomically (file, *document));

    // Another sound, without the saved one's pattern banks and scene data.
    manager.loadInitPreset();
    // Init followed by a different cutoff gives a sound distinct from both the saved one and plain
    // Init, so undo cannot pass by landing on either.
    setNormalised (processor, "filterCutoffHz", 0.9f);
    // Flush first, then clear, so that the load below is the only step undo can find.
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    const auto other = soundFingerprint (processor);

    // The file was written directly to disk, so the list does not know its id until this scan.
    manager.refresh();
    ASSERT_TRUE (manager.loadPresetById ("user:11111111111111111111111111111111"));
    EXPECT_EQ (firstDifference (saved, soundFingerprint (processor)), "");
    EXPECT_EQ (manager.currentFile, file);
    EXPECT_EQ (manager.status, "User / Lead / Round Trip");
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load user preset Round Trip");

    // The load records which preset the sound came from inside the state tree itself. A source of
    // 1 marks a user preset.
    const auto identity = state.getChildWithName ("PresetIdentity");
    EXPECT_EQ ((int) identity["schema"], 1);
    EXPECT_EQ (identity["name"].toString(), "Round Trip");
    EXPECT_EQ (identity["id"].toString(), "user:11111111111111111111111111111111");
    EXPECT_EQ ((int) identity["source"], 1);

    // Undo returns the whole previous sound in one step.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (firstDifference (other, soundFingerprint (processor)), "");
    // An empty history after one undo proves that parameters, properties and child trees were
    // grouped into a single transaction.
    EXPECT_FALSE (processor.undoManager.canUndo());
}

// Turns on one lock at a time and runs both a file load and an Init reset under it, then repeats
// the load with no locks as a control.
TEST_F (PresetLoad, LocksKeepTheirParametersThroughLoadsAndResets)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;

    // A lock flag and the parameters that must keep their values while it is set.
    struct Lock
    {
        const char* flag;
        std::vector<const char*> held;
    };
    // fxSlot3HoldCc appears under both lockMidi and lockFx: either lock on its own has to hold it.
    const Lock locks[] {
        { "lockMaster", { "masterGain" } },
        { "lockQuality", { "qualityMode" } },
        { "lockPolyphony", { "voiceLimit" } },
        { "lockMidi", { "pitchBendRange", "modMidiCcNumber", "midiInputMode", "mpeMemberChannels", "fxSlot3HoldCc" } },
        { "lockFx", { "fxRackMode", "fxSlot1Mix", "fxDelayMix", "fxSlot3HoldCc" } },
    };
    // Loaded with values of its own for every held parameter, so a lock is what keeps them.
    std::string parameters;
    // The parameter shared by two locks is written twice, with the same value, so the order of the
    // entries does not matter.
    for (const auto& lock : locks)
        for (const auto* id : lock.held)
            parameters += parameterElement (id, "0.01");
    // The rack state carries routingMode 2, against 1 set before the load and 0 after Init, so the
    // number alone tells which source won.
    const auto file = writeBytes (userPresetFile ("Locks.orvelpreset"), presetDocument (validRoot,
        "<Parameters>" + parameters + "</Parameters><FxRackState bankSchema=\"1\" topologySchema=\"1\" routingMode=\"2\"/>"));

    // Moves a parameter to a legal value that neither its default nor the file gives it, and returns it.
    auto hold = [&processor] (const char* id) {
        auto* parameter = processor.parameterState.getParameter (id);
        // Several candidates are needed because a default may lie on one of them: with a default
        // of 0.6 the first is turned down and 0.95 is taken.
        for (float wanted : { 0.6f, 0.95f, 0.3f })
        {
            parameter->setValueNotifyingHost (wanted);
            // Read back instead of trusting the requested number, since a stepped parameter snaps
            // to its nearest legal value.
            const auto held = parameter->getValue();
            // The lower bound of 0.05 keeps the held value clear of the file's 0.01, and of 0,
            // where a stepped parameter may put it.
            if (std::abs (held - parameter->getDefaultValue()) > 1e-3f && held > 0.05f)
                return held;
        }
        // ADD_FAILURE records the problem and carries on; a fatal ASSERT cannot be used in a
        // lambda that returns a value.
        ADD_FAILURE() << id << " has no distinct value to hold";
        return parameter->getValue();
    };

    for (const auto& lock : locks)
    {
        SCOPED_TRACE (lock.flag);
        // Comparing addresses sets exactly the current flag and clears the rest, including the one
        // left on by the previous pass.
        for (const auto& other : locks)
            processor.setLockFlag (other.flag, &other == &lock);
        auto rack = processor.getOrCreateFxRackState();
        rack.setProperty ("topologySchema", 1, nullptr);
        rack.setProperty ("routingMode", 1, nullptr);
        std::map<juce::String, float> held;
        for (const auto* id : lock.held)
            held[id] = hold (id);
        // A parameter outside these locks and absent from the file. Its return to the default
        // shows that the load did reset the sound, so the held values were kept by the lock and
        // not by a load that did nothing.
        setNormalised (processor, "filterCutoffHz", 0.6f);

        ASSERT_TRUE (manager.loadPresetFile (file));
        for (const auto& [id, value] : held)
            EXPECT_EQ (normalisedValue (processor, id), value) << id;
        EXPECT_EQ (normalisedValue (processor, "filterCutoffHz"), processor.parameterState.getParameter ("filterCutoffHz")->getDefaultValue());
        // Only lockFx protects the rack's state tree; under the other locks the file's 2 replaces
        // the 1.
        EXPECT_EQ ((int) state.getChildWithName ("FxRackState")["routingMode"], juce::String (lock.flag) == "lockFx" ? 1 : 2);

        // Picks distinct values again, so the Init check does not depend on what the load left
        // behind.
        for (const auto* id : lock.held)
            held[id] = hold (id);
        manager.loadInitPreset();
        for (const auto& [id, value] : held)
            EXPECT_EQ (normalisedValue (processor, id), value) << id;
        // Init drops the rack state (the processor then rebuilds a default one) unless it is locked.
        EXPECT_EQ ((int) state.getChildWithName ("FxRackState")["routingMode"], juce::String (lock.flag) == "lockFx" ? 1 : 0);
    }

    // Without locks the same file moves every one of those parameters.
    for (const auto& lock : locks)
        processor.setLockFlag (lock.flag, false);
    std::map<juce::String, float> before;
    for (const auto& lock : locks)
        for (const auto* id : lock.held)
            before[id] = hold (id);
    ASSERT_TRUE (manager.loadPresetFile (file));
    // hold() left these above 0.05, so the file's 0.01 must move them, even after snapping.
    for (const auto& [id, value] : before)
        EXPECT_NE (normalisedValue (processor, id), value) << id;
}

// Adds a handmade factory entry and loads it with the rack unlocked, then locked, before trying
// indices outside the list.
TEST_F (PresetLoad, ModernFactoryPresetsBringMacroAndRackStateUnlessTheRackIsLocked)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    // The processor's callback would rebuild missing state children; this test looks at the load alone.
    int callbacks = 0;
    manager.onStateLoaded = [&callbacks] { ++callbacks; };

    OrvelPresetManager::FactoryPreset modern;
    modern.name = "Modern Test";
    modern.type = "Lead";
    modern.description = "";
    // Real units, not normalised: the cutoff is 1234 Hz. The controller number is included to show
    // that a factory load ignores it as well.
    modern.values = { { "filterCutoffHz", 1234.0f }, { "macro1CC", 5.0f } };
    // Unnamed macros are null here; the load must turn them into state without failing.
    modern.macroNames = { "Cutoff", nullptr, "Three", nullptr, nullptr, nullptr, nullptr, "Eight" };
    // Reversed order, so a rack built from default positions would not match.
    modern.fxPositions = { 7, 6, 5, 4, 3, 2, 1, 0 };
    modern.modern = true;
    manager.factoryPresets.push_back (modern);
    // The list is built from factoryPresets during the scan, so the entry has to be added first.
    // Its id comes from the name in lower case with a hyphen for the space.
    manager.refresh();

    const auto* entry = manager.findPreset ("factory:modern-test");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->description, " Modern v1.1: Doduv ERE, character FX, expressive macros and authored TONE / FX scenes.");
    EXPECT_EQ (entry->tags, "lead wide performance");

    const auto cc = normalisedValue (processor, "macro1CC");
    ASSERT_TRUE (manager.loadPresetById ("factory:modern-test"));
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Load factory preset Modern Test");
    // The value goes from Hz to normalised and back, so it is compared within 1 Hz instead of
    // exactly.
    EXPECT_NEAR (processor.parameterState.getParameter ("filterCutoffHz")->convertFrom0to1 (normalisedValue (processor, "filterCutoffHz")), 1234.0f, 1.0f);
    EXPECT_EQ (normalisedValue (processor, "macro1CC"), cc);
    EXPECT_EQ (manager.status, "Factory / Lead / Modern Test");
    // The callback fires once per load, not once per changed parameter or child.
    EXPECT_EQ (callbacks, 1);

    const auto macros = state.getChildWithName ("Macro2State");
    ASSERT_TRUE (macros.isValid());
    EXPECT_EQ (macros["name1"].toString(), "Cutoff");
    EXPECT_EQ (macros["name2"].toString(), "");
    EXPECT_EQ ((int) macros["colour8"], 7);
    const auto rack = state.getChildWithName ("FxRackState");
    ASSERT_TRUE (rack.isValid());
    // position1 takes the first entry of fxPositions: names count from 1, the array from 0.
    EXPECT_EQ ((int) rack["position1"], 7);
    EXPECT_EQ ((int) rack["slot8Branch"], 0);

    processor.setLockFlag ("lockFx", true);
    // Removes the rack left by the first load; otherwise its presence after the second would say
    // nothing about the lock.
    state.removeChild (state.getChildWithName ("FxRackState"), nullptr);
    ASSERT_TRUE (manager.loadPresetById ("factory:modern-test"));
    EXPECT_FALSE (state.getChildWithName ("FxRackState").isValid());
    EXPECT_TRUE (state.getChildWithName ("Macro2State").isValid());

    // Out-of-range factory indices: a message and no transaction.
    processor.undoManager.clearUndoHistory();
    // The values just outside each end of the list.
    for (int index : { -1, (int) manager.factoryPresets.size() })
    {
        EXPECT_FALSE (manager.loadFactoryPreset (index));
        EXPECT_EQ (manager.status, "Invalid factory preset.");
    }
    EXPECT_FALSE (processor.undoManager.canUndo());
}

// Counts change gestures to tell a skipped write from one that was sent to the host with the same
// value.
TEST_F (PresetLoad, TheParameterSetterSkipsTinyChangesAndClamps)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;

    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int count = 0;
        void parameterValueChanged (int, float) override {}
        // Counts only the start of a gesture, so one begin and end pair adds 1.
        void parameterGestureChanged (int, bool starting) override { count += starting ? 1 : 0; }
    } gestures;
    auto* parameter = processor.parameterState.getParameter ("filterCutoffHz");
    parameter->addListener (&gestures);

    manager.setParameterValue ("filterCutoffHz", 0.5f);
    const auto afterFirst = gestures.count;
    // 0.5 + 5.0e-7 is a distinct float, as neighbours there lie about 6e-8 apart, so it is the
    // setter that skips the change and not rounding.
    manager.setParameterValue ("filterCutoffHz", 0.5f + 5.0e-7f);
    // NaN must be dropped before a gesture begins; ordinary comparisons with it are false, so a
    // range check alone would not stop it reliably.
    manager.setParameterValue ("filterCutoffHz", std::nanf (""));
    EXPECT_EQ (gestures.count, afterFirst);

    manager.setParameterValue ("filterCutoffHz", 1.7f);
    EXPECT_EQ (parameter->getValue(), 1.0f);
    manager.setParameterValue ("filterCutoffHz", -0.2f);
    EXPECT_EQ (parameter->getValue(), 0.0f);
    manager.setParameterValue ("noSuchParameter", 0.5f);
    // The parameter is at 0 here. Infinity must be ignored: if it were clamped like 1.7, the value
    // would jump to 1.
    manager.setParameterRealValue ("filterCutoffHz", std::numeric_limits<float>::infinity());
    EXPECT_EQ (parameter->getValue(), 0.0f);
    // The listener is a local that is destroyed before the processor, so the parameter must not
    // keep a pointer to it.
    parameter->removeListener (&gestures);
}

// An empty Parameters element is enough for a valid preset, and what the file leaves out is
// removed or reset, not carried over from the previous sound.
TEST_F (PresetLoad, AFileWithoutStateChildrenLeavesTheSoundWithoutThem)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    int callbacks = 0;
    // Replaces the processor's handler, which would recreate state children and hide their
    // removal.
    manager.onStateLoaded = [&callbacks] { ++callbacks; };
    for (const auto* type : { "PatternBanks", "SceneMetadata" })
        state.appendChild (juce::ValueTree (type), nullptr);
    setNormalised (processor, "filterCutoffHz", 0.9f);

    const auto file = writeBytes (userPresetFile ("Empty.orvelpreset"), presetDocument (validRoot, "<Parameters/>"));
    ASSERT_TRUE (manager.loadPresetFile (file));
    EXPECT_EQ (callbacks, 1);
    for (const auto* type : { "PatternBanks", "Macro2State", "SceneMetadata", "FxRackState" })
        EXPECT_FALSE (state.getChildWithName (type).isValid()) << type;
    EXPECT_EQ (normalisedValue (processor, "filterCutoffHz"), processor.parameterState.getParameter ("filterCutoffHz")->getDefaultValue());
    // The wavetable choices live as properties on the state root, so they need their own reset to
    // the core table.
    for (const auto* property : orvel::presets::wavetableIdProperties)
        EXPECT_EQ (state[property].toString(), "factory:core");
}

// Shows that names and ids from a file are handled as plain text: they reach the list and the
// state unchanged but do not become paths.
TEST_F (PresetLoad, HostileButWellFormedFilesOnlyChangeTheSound)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    // The parent of the preset folder, so files created beside that folder are counted too.
    const auto dataRoot = OrvelPresetManager::getPresetRootFolder().getParentDirectory();

    // Path-like name and id, a parameter id with a path in it, and elements that
    // only the host state may carry (identity, raw parameter entries).
    const auto file = writeBytes (userPresetFile ("Hostile.orvelpreset"), presetDocument (
        "formatVersion=\"2\" presetId=\"user:../../../../outside\" name=\"../../Escape&#10;Line\" category=\"..\\..\"",
        "<Parameters>" + parameterElement ("../masterGain", "1") + parameterElement ("filterCutoffHz", "0.5") + "</Parameters>"
        "<PresetIdentity schema=\"1\" name=\"Spoof\" id=\"factory:init\" source=\"0\"/>"
        "<PARAM id=\"masterGain\" value=\"1\"/>"));
    // The first scan installs the starter content; the count starts after it.
    manager.refresh();
    const auto filesBefore = dataRoot.findChildFiles (juce::File::findFilesAndDirectories, true);

    const auto* entry = manager.findPreset ("user:../../../../outside");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->name, "../../Escape\nLine");
    ASSERT_TRUE (manager.loadPresetById (entry->id));

    // Neither the id with a path in front nor the raw PARAM element may reach masterGain, though
    // both ask for 1.
    EXPECT_EQ (normalisedValue (processor, "masterGain"), processor.parameterState.getParameter ("masterGain")->getDefaultValue());
    EXPECT_NEAR (normalisedValue (processor, "filterCutoffHz"), 0.5f, 1e-4f);
    const auto identity = state.getChildWithName ("PresetIdentity");
    EXPECT_EQ (identity["name"].toString(), "../../Escape\nLine");
    EXPECT_EQ (identity["id"].toString(), "user:../../../../outside");
    // The spoofed element claims source 0 and a factory id; the load writes its own values from
    // the root tag.
    EXPECT_EQ ((int) identity["source"], 1);
    int identities = 0;
    for (const auto& child : state)
        identities += child.hasType ("PresetIdentity") ? 1 : 0;
    // Exactly one identity, so the file's element was not added next to the real one.
    EXPECT_EQ (identities, 1);

    // The only files the load adds are the browser state and the lock its
    // writers share, and the id reads back from it as text.
    auto added = dataRoot.findChildFiles (juce::File::findFilesAndDirectories, true);
    added.removeValuesIn (filesBefore);
    // The order in which a folder search returns files is not fixed, so sort before comparing with
    // the expected list.
    added.sort();
    EXPECT_EQ (added, (juce::Array<juce::File> { OrvelPresetManager::getPresetRootFolder().getChildFile ("BrowserState.lock"),
                                                 OrvelPresetManager::getBrowserStateFile() }));
    // A new processor has to read the recents from disk, which checks the saved text and not just
    // the first manager's memory.
    OrvelAudioProcessor second;
    EXPECT_EQ (second.presetManager->recents[0], "user:../../../../outside");
}
