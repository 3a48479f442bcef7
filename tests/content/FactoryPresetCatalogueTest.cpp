/*
 * Checks factory preset records at two levels: the functions that write values into a single
 * record, and the finished list of 32 that the manager builds. The write tests begin with a record
 * that has no values, so what they find there afterwards came from their own calls. The catalogue
 * tests read the manager's list through the shared fixture and compare it with the fixed table
 * catalogueRows. Layers write in a set order (seed, voicing, showcase, vibrato), and positions are
 * counted along it. One processor serves the whole catalogue suite, so the test that rebuilds the
 * list must leave equal contents behind.
 */
#include "FactoryPresetTestSupport.h"

#include <cmath>
#include <map>

using namespace orvel::factorytest;
namespace factory = orvel::factory;

namespace
{
using FactoryCatalogue = SharedProcessorTest;

// The layers choose their data by name alone, so a record with nothing but a name is enough to
// exercise them. The record keeps the pointer, not a copy, so the string passed in must outlive
// it; the literals used here do.
FactoryPreset recordNamed (const char* name)
{
    FactoryPreset preset;
    preset.name = name;
    return preset;
}
} // namespace

TEST (FactoryPresetWrites, SetOrAppendReplacesInPlaceAndAppendsNewIds)
{
    FactoryPreset preset;
    factory::setOrAppendValue (preset, "a", 1.0f);
    factory::setOrAppendValue (preset, "b", 2.0f);
    // The second write of "a" has to change index 0 rather than append, so four writes leave three
    // entries: a = 3, b = 2, A = 4.
    factory::setOrAppendValue (preset, "a", 3.0f);
    factory::setOrAppendValue (preset, "A", 4.0f); // ids are case-sensitive
    ASSERT_EQ (preset.values.size(), 3u);
    EXPECT_EQ (preset.values[0].id, "a");
    EXPECT_EQ (preset.values[0].value, 3.0f);
    EXPECT_EQ (preset.values[1].id, "b");
    EXPECT_EQ (preset.values[2].id, "A");

    // A new record carries no macro or rack data.
    EXPECT_FALSE (preset.modern);
    EXPECT_EQ (preset.fxPositions, (std::array<int32_t, 8> { 0, 1, 2, 3, 4, 5, 6, 7 }));
}

TEST (FactoryPresetWrites, MacroRouteWritesFourteenFieldsInOrder)
{
    FactoryPreset preset;
    factory::setOrAppendValue (preset, "mod5Amount", 99.0f); // already present: keeps its place
    // The source is derived from the route number: route 5 reads source 5 + 7 = 12. The macro
    // itself is set to 0, so the route has no effect until the macro is moved.
    factory::addMacroRoute (preset, 5, 0, 18.0f, 6);

    // Order matters here as well as content. The amount comes first only because it was in the
    // record beforehand, and its 99 must have become 18; the other thirteen follow in the order
    // they are written.
    const std::pair<const char*, float> expected[] {
        { "mod5Amount", 18.0f },    { "mod5Source", 12.0f },       { "mod5Destination", 0.0f },
        { "mod5Enabled", 1.0f },    { "mod5Via", 0.0f },           { "mod5SmoothingMs", 18.0f },
        { "mod5FxTarget", 6.0f },   { "mod5FxTargetWide", 0.0f },  { "mod5FxTargetCode", 0.0f },
        { "mod5SynthTargetCode", 0.0f }, { "mod5Polarity", 0.0f }, { "mod5Curve", 0.0f },
        { "mod5CurveMode", 0.0f },  { "macro5", 0.0f },
    };
    // Fatal on purpose, because the loop below indexes the values by the length of the expected
    // table.
    ASSERT_EQ (preset.values.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (preset.values[i].id, expected[i].first);
        EXPECT_EQ (preset.values[i].value, expected[i].second) << expected[i].first;
    }
}

TEST (FactoryPresetWrites, LayersMatchNamesExactly)
{
    // Near misses of real names: wrong case, a trailing space, and "Nuclear Sequence 3", which is
    // longer than one real name and a prefix of another, so a prefix comparison would be caught.
    // "Init" is a real name that no layer writes to.
    for (const auto* name : { "neon bass", "Neon Bass ", "Velvet voltage", "Nuclear Sequence 3", "", "Init" })
    {
        SCOPED_TRACE (name);
        auto preset = recordNamed (name);
        factory::applyVoicingLayer (preset);
        factory::applyShowcaseLayer (preset);
        factory::applyVibratoLayer (preset);
        EXPECT_TRUE (preset.values.empty());
        EXPECT_FALSE (preset.modern);
    }

    // "Nuclear Sequence 32" gets its own block only, not that of "Nuclear Sequence".
    auto preset = recordNamed ("Nuclear Sequence 32");
    factory::applyVoicingLayer (preset);
    // The record started empty, so the count equals the block's size only if each entry arrived as
    // a new id and no second block added ids of its own.
    EXPECT_EQ (preset.values.size(), factory::findVoicingBlock ("Nuclear Sequence 32")->size);
    EXPECT_EQ (*valueOf (preset, "fxSlot8InputDb"), 15.81f);
}

TEST_F (FactoryCatalogue, HoldsThirtyTwoRecordsInFactoryOrderAndRebuildsTheSame)
{
    auto& presets = manager().factoryPresets;
    ASSERT_EQ (presets.size(), 32u);
    for (size_t i = 0; i < 32; ++i)
    {
        SCOPED_TRACE (catalogueRows[i].name);
        EXPECT_STREQ (presets[i].name, catalogueRows[i].name);
        EXPECT_STREQ (presets[i].type, catalogueRows[i].type);
        EXPECT_EQ (presets[i].values.size(), catalogueRows[i].finishedPairs);
        EXPECT_GT (std::strlen (presets[i].description), 20u);
        // The two records that are not modern, 0 and 24, are also the two whose finished length
        // equals their seed length.
        EXPECT_EQ (presets[i].modern, i != 0 && i != 24);
    }

    // Each key holds a vector, so an id written twice would keep both values and show up as a
    // difference. The values are copied out because the rebuild below changes the very list that
    // presets refers to.
    std::map<juce::String, std::vector<float>> before;
    for (const auto& p : presets)
        for (const auto& v : p.values)
            before[juce::String (p.name) + "/" + v.id].push_back (v.value);

    manager().buildFactoryPresets();
    // A rebuild has to replace the list; appending to it would give 64 records.
    ASSERT_EQ (presets.size(), 32u);
    std::map<juce::String, std::vector<float>> after;
    for (const auto& p : presets)
        for (const auto& v : p.values)
            after[juce::String (p.name) + "/" + v.id].push_back (v.value);
    EXPECT_EQ (before, after);
}

TEST_F (FactoryCatalogue, EveryValueNamesAParameterOnceAndLiesInItsRange)
{
    for (const auto& preset : manager().factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        std::set<juce::String> seen;
        for (const auto& [id, value] : preset.values)
        {
            EXPECT_TRUE (seen.insert (id).second) << "twice: " << id;
            auto* parameter = processor().parameterState.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            // Preset values are in the parameter's own units, so they are held against the ends of
            // its range and not against 0 and 1.
            const auto& range = parameter->getNormalisableRange();
            EXPECT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
        }
    }
}

TEST_F (FactoryCatalogue, InitAndTheFilterCheckAreTheirSeedsAlone)
{
    // Init is exactly the processor's initial sound.
    OrvelAudioProcessor fresh;
    const auto& init = record (0);
    for (const auto& [id, value] : init.values)
    {
        // getValue is normalised to 0 to 1, so it is converted to real units before the exact
        // comparison. Only ids that Init lists are compared.
        auto* parameter = fresh.parameterState.getParameter (id);
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValue()), value) << id;
    }

    for (size_t index : { 0u, 24u })
    {
        const auto& preset = record (index);
        EXPECT_TRUE (routesWritten (preset).empty());
        EXPECT_FALSE (indexOf (preset, "lfo3RateHz2").has_value());
        // This compares pointers: the value-initialised array holds eight nulls, which means that
        // no macro name was set.
        EXPECT_EQ (preset.macroNames, (std::array<const char*, 8> {}));
        EXPECT_EQ (preset.fxPositions, (std::array<int32_t, 8> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    }
    // The filter check leaves oscillator D alone, through Filter 1.
    const auto& check = record (24);
    for (const auto* id : { "oscillatorGain", "osc2Gain", "osc3Gain" })
        EXPECT_EQ (*valueOf (check, id), -100.0f) << id;
    EXPECT_EQ (*valueOf (check, "osc4FilterRoute"), 0.0f);
    EXPECT_EQ (*valueOf (check, "vectorAmount"), 0.0f);
}

TEST_F (FactoryCatalogue, LayersFollowTheSeedInOrderOfFirstWrite)
{
    for (size_t index = 0; index < 32; ++index)
    {
        const auto& preset = record (index);
        const auto& row = catalogueRows[index];
        SCOPED_TRACE (row.name);
        // Index of the first value not yet accounted for. Each layer below moves it on by what it
        // appended, and it must end at the list's size. Velvet Voltage: 21 seed values + 123
        // showcase + 38 vibrato = 182.
        size_t next = row.seedPairs;

        // The voicing block comes right after the seed, in the block's own order
        // (which is ascending byte order of the ids).
        if (const auto* block = factory::findVoicingBlock (preset.name))
        {
            const char* previous = "";
            for (const auto& entry : *block)
            {
                // Strictly ascending order also rules out a repeated id within the block. The
                // empty string sorts before any id, so the first entry passes.
                EXPECT_LT (std::strcmp (previous, entry.id), 0) << entry.id;
                previous = entry.id;
                ASSERT_LT (next, preset.values.size());
                // An id that the seed had already written would be overwritten in place and be
                // missing here, so this also shows that seed and block share no ids.
                EXPECT_EQ (preset.values[next].id, entry.id);
                // Only lfo3RateHz2 changes later, when the vibrato layer applies.
                if (std::strcmp (entry.id, "lfo3RateHz2") != 0)
                {
                    EXPECT_EQ (preset.values[next].value, entry.value) << entry.id;
                }
                ++next;
            }
            // Arrays of const char* compare addresses, so the record must hold the block's own
            // name pointers, not equal text stored elsewhere.
            EXPECT_EQ (preset.macroNames, block->macroNames);
            EXPECT_EQ (preset.fxPositions, block->fxPositions);
        }

        // The showcase layer: 11 values and 8 routes of 14 writes.
        if (factory::isShowcasePreset (preset.name))
        {
            // With a seed of 21 values, fxRackMode sits at 21, the first route starts at 32, its
            // fourteenth and last write is at 45, and next moves on to 144.
            EXPECT_EQ (preset.values[next].id, "fxRackMode");
            EXPECT_EQ (preset.values[next + 11].id, "mod1Source");
            EXPECT_EQ (preset.values[next + 11 + 13].id, "macro1");
            next += 11 + 8 * 14;
        }

        // The vibrato layer appends what is new to the list (all but the two LFO 3 ids a block wrote).
        if (factory::vibratoRouteFor (preset.name) > 0)
        {
            const auto blockWroteLfo3 = factory::findVoicingBlock (preset.name) != nullptr;
            // Of the 38 values, 26 are the thirteen fields of two routes. Where a block already
            // wrote two of the LFO 3 ids, those are updated in place and only 36 are new.
            next += blockWroteLfo3 ? 36 : 38;
            EXPECT_EQ (*valueOf (preset, "lfo3RateHz2"), 5.2f);
        }
        // Catches both a missing value and a stray one written after the last layer.
        EXPECT_EQ (next, preset.values.size());
    }
    EXPECT_EQ (*valueOf (manager().factoryPresets[10], "lfo3RateHz2"), 0.18f); // Pressure Sweep: no vibrato
}

TEST_F (FactoryCatalogue, VibratoRoutesTakeTheFirstTwoFreeRouteNumbers)
{
    size_t withVibrato = 0;
    for (const auto& preset : manager().factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        // The first of the two vibrato routes, or 0 when the preset gets no vibrato.
        const auto k = factory::vibratoRouteFor (preset.name);
        const auto routes = routesWritten (preset);
        if (k == 0)
        {
            EXPECT_TRUE (std::strcmp (preset.name, "Init") == 0 || std::strcmp (preset.name, "Pressure Sweep") == 0
                         || std::strcmp (preset.name, "OSC D Filter Check") == 0);
            continue;
        }
        ++withVibrato;
        // The earlier layers use every route from 1 to k - 1, the vibrato k and k + 1, nothing above.
        std::set<int> expected;
        for (int r = 1; r <= k + 1; ++r)
            expected.insert (r);
        // With k = 9 the set must be exactly 1 to 10, so a gap fails just as a route above k + 1
        // does.
        EXPECT_EQ (routes, expected);

        // A missing id reads as -1, which equals none of the values expected below, so it fails
        // the comparison instead of dereferencing an empty optional.
        const auto field = [&] (int route, const char* suffix) {
            return valueOf (preset, "mod" + juce::String (route) + suffix).value_or (-1.0f);
        };
        const std::tuple<int, float, float, float, float> pair[] {
            // route, source, destination, amount, via
            { k, 28.0f, 31.0f, 1.5f, 6.0f },    // LFO 3 -> All OSC Pitch, scaled by the mod wheel
            { k + 1, 6.0f, 33.0f, -12.0f, 0.0f }, // Mod Wheel -> Amp Level
        };
        for (const auto& [route, source, destination, amount, via] : pair)
        {
            EXPECT_EQ (field (route, "Source"), source);
            EXPECT_EQ (field (route, "Destination"), destination);
            EXPECT_EQ (field (route, "Amount"), amount);
            EXPECT_EQ (field (route, "Via"), via);
            EXPECT_EQ (field (route, "Enabled"), 1.0f);
            EXPECT_EQ (field (route, "SmoothingMs"), 18.0f);
            for (const auto* zero : { "Curve", "CurveMode", "FxTarget", "FxTargetCode", "FxTargetWide", "Polarity", "SynthTargetCode" })
                EXPECT_EQ (field (route, zero), 0.0f) << zero;
        }
        EXPECT_EQ (*valueOf (preset, "lfo3Wave"), 0.0f);
        EXPECT_EQ (*valueOf (preset, "lfo3UseRateHz2"), 1.0f);
        EXPECT_EQ (*valueOf (preset, "lfo3FadeInMs"), 40.0f);
    }
    // All 32 presets less the three named above.
    EXPECT_EQ (withVibrato, 29u);
}

TEST_F (FactoryCatalogue, ShowcasePresetsOpenTheirEffectsOnlyThroughMacros)
{
    struct Route
    {
        float destination, amount, fxTarget;
    };
    // Entry n - 1 describes macro n and pairs with the name at the same index. Macros 5 and 6
    // share destination 0 and differ only in the effect target.
    const Route routes[8] { { 3, 24, 0 }, { 31, 5, 0 }, { 4, 12, 0 }, { 33, -12, 0 },
                            { 0, 18, 6 }, { 0, 18, 3 }, { 38, 4, 0 }, { 3, -18, 0 } };
    const std::array<juce::String, 8> names { "Brightness", "Pitch", "Resonance", "Level", "Space", "Echo", "Drive", "Contour" };

    for (size_t index = 26; index < 32; ++index)
    {
        const auto& preset = record (index);
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (factory::isShowcasePreset (preset.name));
        EXPECT_EQ (*valueOf (preset, "fxSlot1TypeCode"), 5.0f); // Delay
        EXPECT_EQ (*valueOf (preset, "fxSlot2TypeCode"), 6.0f); // Reverb
        // Both effects are loaded with their mix at zero, so they stay unheard until the Space or
        // Echo macro raises them.
        EXPECT_EQ (*valueOf (preset, "fxSlot1Mix"), 0.0f);
        EXPECT_EQ (*valueOf (preset, "fxSlot2Mix"), 0.0f);
        EXPECT_EQ (*valueOf (preset, "fxSlot1DelayTimeLeftMs"), 250.0f);
        EXPECT_EQ (*valueOf (preset, "fxSlot1DelayTimeRightMs"), 375.0f);
        for (int n = 1; n <= 8; ++n)
        {
            const auto prefix = "mod" + juce::String (n);
            // Macros 1 to 8 are sources 8 to 15, the same offset of 7 that addMacroRoute applies.
            EXPECT_EQ (*valueOf (preset, prefix + "Source"), (float) (n + 7));
            EXPECT_EQ (*valueOf (preset, prefix + "Destination"), routes[n - 1].destination);
            EXPECT_EQ (*valueOf (preset, prefix + "Amount"), routes[n - 1].amount);
            EXPECT_EQ (*valueOf (preset, prefix + "FxTarget"), routes[n - 1].fxTarget);
            EXPECT_EQ (*valueOf (preset, "macro" + juce::String (n)), 0.0f);
            EXPECT_EQ (juce::String (preset.macroNames[(size_t) n - 1]), names[(size_t) n - 1]);
        }
        EXPECT_EQ (preset.fxPositions, (std::array<int32_t, 8> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        EXPECT_TRUE (preset.modern);
    }
}

TEST_F (FactoryCatalogue, ValuesAreTheNearestSinglePrecisionFloats)
{
    // The next float after 1, about 1.00000012. The comparison has to be exact: EXPECT_FLOAT_EQ
    // tolerates four steps and would accept a plain 1.0 too.
    const auto justAboveOne = std::nextafter (1.0f, 2.0f);
    EXPECT_EQ (*valueOf (record (1), "lfo1RateHz2"), justAboveOne);
    EXPECT_NE (*valueOf (record (1), "lfo1RateHz2"), 1.0f);
    // 0.18 has no exact binary form, so the f suffix matters: the stored float would not equal the
    // double literal.
    EXPECT_EQ (*valueOf (record (3), "lfo1RateHz2"), 0.18f);
    EXPECT_EQ (*valueOf (record (26), "osc1Drift"), 2.2f);
    EXPECT_EQ (*valueOf (record (29), "fm4Op2Ratio"), 2.01f);
    EXPECT_EQ (*valueOf (record (22), "osc3Gain"), -13.5f);
    EXPECT_EQ (*valueOf (record (1), "filterCutoffHz"), 7500.0f); // real values, never normalised
    EXPECT_EQ (*valueOf (record (1), "unisonVoices"), 7.0f);
}
