/*
 * Loads factory records through the preset manager and checks what the processor then holds:
 * parameter values, macro names, effect chain and undo text. It also covers repair of a bad chain,
 * the rack lock, and the descriptions and tags in the preset list. The processor is shared and
 * keeps its state from one load to the next, so a test loads the preset it needs first and undoes
 * changes to locks or to the factory list before it ends.
 */
#include "FactoryPresetTestSupport.h"
#include "PresetTestSupport.h"

#include "content/PresetIds.h"

#include <cmath>
#include <numeric>

using namespace orvel::factorytest;

namespace
{
using FactoryLoad = SharedProcessorTest;

// The parameter stores a normalised value, so it is converted back to the units that preset
// records use. The id must name an existing parameter, since the pointer is used directly.
float realValue (OrvelAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameterState.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Copies the chain into plain ints so that whole arrays can be compared. Each place is loaded on
// its own.
std::array<int, 16> chainOrder (OrvelAudioProcessor& p)
{
    std::array<int, 16> order {};
    for (size_t i = 0; i < 16; ++i)
        order[i] = p.fxChainOrder[i].load();
    return order;
}

// A record describes only the first eight places; places 8 to 15 keep their own index. The result
// matches a loaded chain only while the eight positions are a permutation of 0 to 7, because a
// load repairs anything else.
std::array<int, 16> chainFor (const std::array<int32_t, 8>& positions)
{
    std::array<int, 16> order {};
    std::iota (order.begin(), order.end(), 0);
    std::copy (positions.begin(), positions.end(), order.begin());
    return order;
}
} // namespace

TEST_F (FactoryLoad, EveryPresetLoadsItsValuesMacroNamesAndChain)
{
    auto& p = processor();
    const auto& state = p.parameterState.state;
    // Written by a few presets only: everywhere else a load must leave them at their defaults.
    const char* const resetIds[] { "arpEnabled", "seqEnabled", "chordEnabled", "vectorMotionEnabled", "mod15Source", "fxSlot3TypeCode", "lfo3RateHz2" };

    // The presets load one after another into the same processor, so a value that a load fails to
    // reset is left over from an earlier preset and fails the resetIds check.
    for (int index = 0; index < 32; ++index)
    {
        const auto& preset = record ((size_t) index);
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (manager().loadFactoryPreset (index));
        EXPECT_EQ (p.undoManager.getUndoDescription(), "Load factory preset " + juce::String (preset.name));

        for (const auto& [id, value] : preset.values)
        {
            auto* parameter = p.parameterState.getParameter (id);
            // What the parameter can hold of the value: snapped to its range and step.
            const auto expected = parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
            const auto& range = parameter->getNormalisableRange();
            // Allows for rounding on the way to the normalised value and back. A range 20000 wide
            // gets 0.04, while narrow ranges fall back to 0.0001.
            EXPECT_NEAR (realValue (p, id), expected, std::max (1e-4f, (range.end - range.start) * 2e-6f)) << id;
            // Snapping moves a value by at most half a step, so a step of 0.1 allows just over
            // 0.05. With no step only the relative error counts: 0.0075 for a value of 7500.
            EXPECT_NEAR (expected, value, std::max (range.interval * 0.5f + 1e-6f, std::abs (value) * 1e-6f)) << id;
        }
        for (const auto* id : resetIds)
        {
            // Ids that the preset writes itself were compared above and need not be at their
            // defaults.
            if (! indexOf (preset, id))
            {
                auto* parameter = p.parameterState.getParameter (id);
                EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id;
            }
        }

        EXPECT_EQ (chainOrder (p), chainFor (preset.fxPositions));
        const auto macros = state.getChildWithName ("Macro2State");
        if (preset.modern)
        {
            ASSERT_TRUE (macros.isValid());
            for (int n = 1; n <= 8; ++n)
                EXPECT_EQ (macros["name" + juce::String (n)].toString(), juce::String (preset.macroNames[(size_t) n - 1]));
        }
    }
}

TEST_F (FactoryLoad, ChainPositionsOutsideTheRackAreRepaired)
{
    auto& p = processor();
    FactoryPreset broken;
    broken.name = "Broken Chain";
    broken.type = "Lead";
    broken.description = "";
    broken.modern = true;
    // Places 0 and 1 are out of range and fall back to slots 0 and 1. Place 2 takes slot 2, so the
    // second 2 falls back to slot 3. Slot 15 is within the rack and stays at place 4, so place 15
    // finds its own slot taken and gets 4, the only one left.
    broken.fxPositions = { -3, 99, 2, 2, 15, 5, 6, 7 };
    manager().factoryPresets.push_back (broken);
    ASSERT_TRUE (manager().loadFactoryPreset ((int) manager().factoryPresets.size() - 1));
    // Other tests in the suite share this list and expect the catalogue without the extra record.
    manager().factoryPresets.pop_back();

    // Places keep their own slot when theirs is out of range or taken; the lowest free one fills the last.
    EXPECT_EQ (chainOrder (p), (std::array<int, 16> { 0, 1, 2, 3, 15, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 4 }));
    const auto rack = p.parameterState.state.getChildWithName ("FxRackState");
    // The saved rack counts from 1: position1 is place 0 and position16 is place 15. It must hold
    // the repaired chain, not the one from the record.
    EXPECT_EQ ((int) rack["position1"], 0);
    EXPECT_EQ ((int) rack["position2"], 1);
    EXPECT_EQ ((int) rack["position16"], 4);
}

TEST_F (FactoryLoad, LockedRackKeepsItsChainAndSlots)
{
    auto& p = processor();
    // Loading Init while the rack is unlocked gives a known baseline, whatever an earlier test
    // left in the shared processor.
    ASSERT_TRUE (manager().loadFactoryPreset (0));
    const auto initChain = chainOrder (p);
    const auto initSlot1 = realValue (p, "fxSlot1TypeCode");

    p.setLockFlag ("lockFx", true);
    ASSERT_TRUE (manager().loadFactoryPreset (1)); // FNK Wide Saw: its own chain and slots
    EXPECT_EQ (chainOrder (p), initChain);
    EXPECT_EQ (realValue (p, "fxSlot1TypeCode"), initSlot1);
    // The lock covers the rack only, so the filter and the macro names still come from the new
    // preset.
    EXPECT_EQ (realValue (p, "filterCutoffHz"), 7500.0f);
    EXPECT_EQ (p.parameterState.state.getChildWithName ("Macro2State")["name3"].toString(), "Phase");

    // The flag belongs to the shared processor and outlives a load, so it has to be cleared here.
    // The same load then brings in the chain and slot that were held back.
    p.setLockFlag ("lockFx", false);
    ASSERT_TRUE (manager().loadFactoryPreset (1));
    EXPECT_EQ (chainOrder (p), chainFor (record (1).fxPositions));
    EXPECT_EQ (realValue (p, "fxSlot1TypeCode"), 5.0f);
}

TEST_F (FactoryLoad, TheListShowsModernDescriptionsAndFactoryTags)
{
    manager().rescanPresets();
    // Begins with a space because it is joined directly to the description.
    const juce::String suffix (" Modern v1.1: Doduv ERE, character FX, expressive macros and authored TONE / FX scenes.");
    for (size_t index = 0; index < 32; ++index)
    {
        const auto& preset = record (index);
        const auto* entry = manager().findPreset (factoryPresetIdForName (preset.name));
        ASSERT_NE (entry, nullptr) << preset.name;
        // The index has to point back at the same record, since loadFactoryPreset selects by it.
        EXPECT_EQ (entry->factoryIndex, (int) index);
        EXPECT_EQ (entry->category, preset.type);
        EXPECT_EQ (entry->description, juce::String (preset.description) + (preset.modern ? suffix : juce::String()));
    }

    struct Expected
    {
        const char* name;
        const char* character;
        const char* genre;
        const char* tags;
        int brightness, motion, cpu;
        bool mpe;
    };
    // Tags come from the type first and then from the name: Tape Space Bass has the Bass tags
    // followed by its own "tape delay driven", and its character is Dark where plain Bass gives
    // Warm. The filter check gets no tags, so its texts are empty and its numbers are 50.
    const Expected rows[] {
        { "Init", "Neutral", "Utility", "init clean default", 50, 0, 5, false },
        { "OSC D Filter Check", "", "", "", 50, 50, 50, false },
        { "Tape Space Bass", "Dark", "Electronic", "bass low mono punch tape delay driven", 38, 28, 36, false },
        { "Pressure Sweep", "Expressive", "Electronic", "performance macro aftertouch expressive pressure modwheel mpe", 60, 66, 48, true },
        { "Glass Motion", "Glassy", "Ambient", "keys glass metallic shimmer morph", 84, 68, 42, false },
        { "Cathedral Glass", "Glassy", "Ambient", "atmosphere texture evolving cinematic cathedral reverb shimmer", 80, 76, 62, false },
        { "Hybrid Horizon", "Wide", "Ambient", "pad stereo evolving", 56, 62, 56, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto* entry = manager().findPreset (factoryPresetIdForName (row.name));
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->character, row.character);
        EXPECT_EQ (entry->genre, row.genre);
        EXPECT_EQ (entry->tags, row.tags);
        EXPECT_EQ (entry->brightness, row.brightness);
        EXPECT_EQ (entry->motion, row.motion);
        EXPECT_EQ (entry->cpu, row.cpu);
        EXPECT_EQ (entry->mpe, row.mpe);
    }
    int mpeCount = 0;
    // Reads the first 32 entries of the list, so it relies on the factory presets standing ahead
    // of any others. With Pressure Sweep checked above, a count of 1 means no other factory preset
    // has the flag.
    for (size_t index = 0; index < 32; ++index)
        mpeCount += manager().presets[index].mpe ? 1 : 0;
    EXPECT_EQ (mpeCount, 1);
}

TEST (FactoryTags, TypeIgnoresCaseAndNamesMatchExactly)
{
    OrvelPresetManager::PresetInfo shouting;
    // The upper-case type still selects the Bass tags, while the lower-case name matches no
    // preset, so nothing is added to them.
    shouting.category = "BASS";
    shouting.name = "metal keys";
    shouting.applyFactoryTags();
    EXPECT_EQ (shouting.character, "Warm");
    EXPECT_EQ (shouting.tags, "bass low mono punch");
    EXPECT_EQ (shouting.brightness, 38);
}
