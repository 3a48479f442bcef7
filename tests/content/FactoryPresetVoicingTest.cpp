/*
 * Checks what each voicing block adds to the factory preset of the same name: a shared set of
 * parameter values, modulation routes, scene grids and the order of the effect chain. The first
 * test applies a block to a blank preset, while the others look up the finished preset in the
 * manager, where the block's values follow those of the seed sound. A parameter that was not
 * written comes back as an empty optional, and several rules depend on that difference. Expected
 * numbers are derived from the seed sound or from the effect in slot 7, and exceptions are picked
 * by preset name, so renaming a preset can move it under another rule.
 */
#include "FactoryPresetTestSupport.h"

#include <algorithm>
#include <cmath>

using namespace orvel::factorytest;
namespace factory = orvel::factory;

namespace
{
using FactoryVoicing = SharedProcessorTest;

// Returns a reference into the manager's own list. An unknown name throws, which fails the test
// with that name instead of letting it go on without a preset.
const FactoryPreset& presetFor (OrvelPresetManager& manager, const char* name)
{
    for (const auto& preset : manager.factoryPresets)
        if (std::strcmp (preset.name, name) == 0)
            return preset;
    throw std::runtime_error (name);
}

// Compares the text, since equal string literals need not share an address.
bool isOneOf (const char* name, std::initializer_list<const char*> names)
{
    return std::any_of (names.begin(), names.end(), [name] (const char* n) { return std::strcmp (n, name) == 0; });
}

// The character effect of slot 7 decides macro 3's name and what the character routes address.
struct Family
{
    // Matched with == against the preset's fxSlot7TypeCode; small whole numbers are exact in a
    // float.
    float typeCode;
    const char* macro3;
    // Expected FxTargetCode of the block's first, second and third route. The LFO shares the first
    // target in two families; the family with code 13 sends it to 83 instead.
    float firstCode, secondCode, lfoCode;
    // Source of the second route. The first and third routes have the same source in each family,
    // so they need no field here.
    float secondSource;
};

constexpr Family families[] {
    { 12.0f, "Phase", 50.0f, 52.0f, 50.0f, 14.0f },     // Reactor Twist, Bite; Macro 7
    { 13.0f, "Metal", 82.0f, 85.0f, 83.0f, 14.0f },     // Vidozi Metal, Raw, Tone; Macro 7
    { 14.0f, "Heat", 114.0f, 115.0f, 114.0f, 11.0f },   // Ruzuzudi Heat, Body; Macro 4
};

// These blocks get weaker Echo and Space routes and lower scene sends. Sub Gravity also has its
// own values in the third tone column.
const char* const quietBlocks[] { "Neon Bass", "Sub Gravity", "Tape Space Bass" };
} // namespace

TEST_F (FactoryVoicing, EveryBlockWritesTheCommonPairs)
{
    const std::pair<const char*, float> common[] {
        { "env2DecayCurve", 30 },  { "env2ReleaseCurve", 25 }, { "fxRackMode", 1 },      { "fxSlot1Enabled", 1 },
        { "fxSlot2Enabled", 1 },   { "fxSlot7Enabled", 1 },    { "fxSlot7OutputDb", -1.5f }, { "fxSlot8Mix", 100 },
        { "fxSlot8TypeCode", 9 },  { "lfo1UseRateHz2", 1 },    { "lfo2UseRateHz2", 1 },  { "lfo3RateHz2", 0.18f },
        { "lfo3UseRateHz2", 1 },   { "lfo4Retrigger", 0 },     { "lfo4Scope", 0 },       { "lfo4SyncDivision", 21 },
        { "lfo4UseRateHz2", 1 },   { "lfo4Wave", 1 },          { "mod3Destination", 0 }, { "mod3Enabled", 1 },
        { "mod3FxTarget", 0 },     { "mod3SmoothingMs", 18 },  { "mod4SmoothingMs", 18 }, { "mod5SmoothingMs", 18 },
        { "mod6SmoothingMs", 18 }, { "mod7SmoothingMs", 18 },  { "mod8SmoothingMs", 18 }, { "mod9SmoothingMs", 18 },
    };
    // Without this count, an empty list would let the loops over the blocks pass without checking
    // anything.
    ASSERT_EQ (factory::voicingBlocks().size(), 24u);
    for (const auto* block : factory::voicingBlocks())
    {
        SCOPED_TRACE (block->name);
        // Starting from a blank preset shows that the block writes these values itself and does
        // not inherit them from a seed sound.
        FactoryPreset preset;
        preset.name = block->name;
        factory::applyVoicingLayer (preset);
        // Comparing with a filled optional makes an unwritten parameter fail just like a wrong
        // value.
        for (const auto& [id, value] : common)
            EXPECT_EQ (valueOf (preset, id), std::optional<float> (value)) << id;
        EXPECT_TRUE (preset.modern);
    }
}

TEST_F (FactoryVoicing, RoutesFollowTheTemplateOfTheCharacterFamily)
{
    for (const auto* block : factory::voicingBlocks())
    {
        SCOPED_TRACE (block->name);
        const auto& preset = presetFor (manager(), block->name);
        // Reads one route parameter of the finished preset: route 5 with "Source" reads
        // mod5Source.
        const auto value = [&] (int route, const char* suffix) {
            return valueOf (preset, "mod" + juce::String (route) + suffix);
        };

        // A voiced preset has to write the type of slot 7; there is no default to fall back on.
        const auto typeCode = *valueOf (preset, "fxSlot7TypeCode");
        const auto* family = std::find_if (std::begin (families), std::end (families),
                                           [typeCode] (const Family& f) { return f.typeCode == typeCode; });
        // Stops here when no family matches, because the lines below read through the pointer.
        ASSERT_NE (family, std::end (families));
        EXPECT_STREQ (block->macroNames[2], family->macro3);
        const std::array<juce::String, 8> names { "Brightness", "Motion", family->macro3, "Body", "Space", "Echo", "Drive", "Contour" };
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ (juce::String (block->macroNames[k]), names[k]);

        // The block starts right after the seed's routes.
        const auto blockRoutes = [&] {
            // The set is ordered, so its ends are the lowest and highest route the block writes,
            // and a route with several parameters counts once. Entries that belong to no route are
            // skipped.
            std::set<int> routes;
            for (const auto& entry : *block)
                if (const auto r = routeOf (entry.id); r > 0)
                    routes.insert (r);
            return routes;
        }();
        const auto r0 = *blockRoutes.begin();
        // The block's entries are the last ones in preset.values. With 120 values and a block of
        // 90, the first 30 belong to the seed. If the block starts at route 4, those must use
        // exactly three routes.
        const auto seedRoutes = routesWritten (preset, 0, preset.values.size() - block->size);
        EXPECT_EQ (seedRoutes.size(), (size_t) (r0 - 1));

        const bool quiet = isOneOf (block->name, { quietBlocks[0], quietBlocks[1], quietBlocks[2] });
        const bool hasWaveRoute = std::strcmp (block->name, "Sub Gravity") != 0;
        const bool hasEnvelopeRoute = isOneOf (block->name, { "PWM Motion", "Durer Ovavori", "Nuclear Sequence", "Nuclear Sequence 32" });

        // Character routes: Macro 3 and the second macro on the slot-7 effect, then LFO 4 via Macro 2.
        int r = r0;
        // Source codes 8 to 15 stand for Macros 1 to 8, so 10 is Macro 3 and a via of 9 is Macro
        // 2.
        EXPECT_EQ (value (r, "Source"), 10.0f);
        EXPECT_EQ (value (r, "FxTargetCode"), family->firstCode);
        EXPECT_EQ (value (r + 1, "Source"), family->secondSource);
        EXPECT_EQ (value (r + 1, "FxTargetCode"), family->secondCode);
        EXPECT_EQ (value (r + 2, "Source"), 29.0f);
        EXPECT_EQ (value (r + 2, "Via"), 9.0f);
        EXPECT_EQ (value (r + 2, "FxTargetCode"), family->lfoCode);
        // An unwritten Destination counts as 0 and an unwritten Enabled as 1, so a block may write
        // these values or leave them out.
        for (int c = r; c < r + 3; ++c)
        {
            EXPECT_EQ (value (c, "Destination").value_or (0.0f), 0.0f); // an FX route moves no synth target
            EXPECT_EQ (value (c, "Enabled").value_or (1.0f), 1.0f);
        }
        // r moves past each route that is present, so a missing optional route pulls the later
        // ones down. With r0 = 4 and both optional routes, the wave route is 7, the envelope route
        // 8, Echo 9, Space 10 and the tail 11 to 14.
        r += 3;
        if (hasWaveRoute)
        {
            const bool oscOneOnly = isOneOf (block->name, { "Neon Bass", "Tape Space Bass" });
            EXPECT_EQ (value (r, "Source"), 29.0f);
            EXPECT_EQ (value (r, "Destination"), oscOneOnly ? 1.0f : 30.0f);
            EXPECT_EQ (value (r, "Via"), 9.0f);
            // Compared without a default, so this route has to write the zero itself.
            EXPECT_EQ (value (r, "FxTargetCode"), 0.0f);
            ++r;
        }
        // Like the wave route, this one goes via Macro 2, so Motion governs both.
        if (hasEnvelopeRoute)
        {
            EXPECT_EQ (value (r, "Source"), 4.0f); // ENV 3
            EXPECT_EQ (value (r, "Destination"), 3.0f);
            EXPECT_EQ (value (r, "Via"), 9.0f);
            ++r;
        }

        // Echo and Space open the Mix of whichever slot holds the delay and the reverb.
        const auto mixOfSlotWith = [&] (float type) {
            // The target number is three times the slot: a delay in slot 2 gives 6. If none of the
            // slots 1 to 3 holds the effect, the result is -1, which no slot can yield.
            for (int slot = 1; slot <= 3; ++slot)
                if (valueOf (preset, "fxSlot" + juce::String (slot) + "TypeCode") == std::optional<float> (type))
                    return (float) (3 * slot);
            return -1.0f;
        };
        const auto sendAmount = quiet ? 15.0f : 24.0f;
        // Echo comes before Space here, the reverse of their macro order.
        EXPECT_EQ (value (r, "Source"), 13.0f);
        EXPECT_EQ (value (r, "FxTarget"), mixOfSlotWith (5.0f));
        EXPECT_EQ (value (r, "Amount"), sendAmount);
        EXPECT_EQ (value (r + 1, "Source"), 12.0f);
        EXPECT_EQ (value (r + 1, "FxTarget"), mixOfSlotWith (6.0f));
        EXPECT_EQ (value (r + 1, "Amount"), sendAmount);

        // Brightness, Body, Drive and Contour, with no via and no enable written.
        const std::tuple<float, float, float> tail[] { { 8, 3, 15 }, { 11, 34, 12 }, { 14, 38, 12 }, { 15, 30, 12 } };
        for (int i = 0; i < 4; ++i)
        {
            const auto& [source, destination, amount] = tail[i];
            EXPECT_EQ (value (r + 2 + i, "Source"), source);
            EXPECT_EQ (value (r + 2 + i, "Destination"), destination);
            EXPECT_EQ (value (r + 2 + i, "Amount"), amount);
            // Must be absent altogether; writing a default value would fail too.
            EXPECT_FALSE (value (r + 2 + i, "Via").has_value());
            EXPECT_FALSE (value (r + 2 + i, "Enabled").has_value());
        }
        // r still stands at the Echo route, so r + 5 is the last of the two sends and four tail
        // routes.
        for (int route = r0; route <= r + 5; ++route)
            EXPECT_EQ (value (route, "SmoothingMs"), 18.0f) << route;
        EXPECT_EQ (*blockRoutes.rbegin(), r + 5);
        // Together with the highest number, the count rules out gaps: from route 4 with r = 9, the
        // last is 14 and the count 11.
        EXPECT_EQ ((int) blockRoutes.size(), r + 6 - r0);
    }
}

TEST_F (FactoryVoicing, SceneGridsFollowTheSeedSound)
{
    for (const auto* block : factory::voicingBlocks())
    {
        SCOPED_TRACE (block->name);
        const auto& preset = presetFor (manager(), block->name);
        const auto scene = [&] (const char* grid, char row, int column) {
            return *valueOf (preset, juce::String (grid) + row + juce::String (column));
        };
        // Unwritten seed values count as 0, 18000 Hz and 0 dB. With the default cutoff, row A
        // expects 18000 * 0.65 = 11700 and row B is capped from 25200 to 16000.
        const auto wavetable = valueOf (preset, "wavetablePosition").value_or (0.0f);
        const auto cutoff = valueOf (preset, "filterCutoffHz").value_or (18000.0f);
        const auto drive = valueOf (preset, "filterDriveDb").value_or (0.0f);
        const bool subGravity = std::strcmp (block->name, "Sub Gravity") == 0;
        const bool quiet = isOneOf (block->name, { quietBlocks[0], quietBlocks[1], quietBlocks[2] });

        // Each list has one entry per row, A to D. Offsets are added to the seed's value and
        // factors multiply it.
        const float wtOffsets[] { -20, 12, -7, 26 };
        const float cutoffFactors[] { 0.65f, 1.4f, 0.85f, 2.0f };
        const float sculpt[] { 8, 24, 36, 12 };
        const float quietSculpt[] { 0, 4, 6, 2 };
        const float driveOffsets[] { 0, 2, 4, 1 };
        const float fxDriveOffsets[] { 0, 4, 10, 2 };
        const float sends[4][3] { { 8, 14, 18 }, { 14, 19, 24 }, { 24, 25, 32 }, { 30, 36, 44 } };
        const float quietSends[4][3] { { 3, 0, 0 }, { 8, 2, 4 }, { 12, 4, 7 }, { 18, 7, 10 } };

        // The base is read back from row A and only its range is checked, so the other rows are
        // tied to row A: a base of 3 gives 3, 7, 13 and 5.
        const auto fxDriveBase = scene ("sceneFx", 'A', 1);
        EXPECT_GE (fxDriveBase, 2.0f);
        EXPECT_LE (fxDriveBase, 6.0f);
        for (int row = 0; row < 4; ++row)
        {
            const auto letter = (char) ('A' + row);
            SCOPED_TRACE (letter);
            // The clamp matters for seeds near an end: position 90 gives 100 in row D, not 116,
            // and position 10 gives 0 in row A.
            EXPECT_EQ (scene ("sceneTone", letter, 1), juce::jlimit (0.0f, 100.0f, wavetable + wtOffsets[row]));
            EXPECT_NEAR (scene ("sceneTone", letter, 2), std::min (16000.0f, cutoff * cutoffFactors[row]), 0.01f);
            // This column makes an exception for Sub Gravity alone, while the sends below make one
            // for all three quiet blocks.
            EXPECT_EQ (scene ("sceneTone", letter, 3), subGravity ? quietSculpt[row] : sculpt[row]);
            EXPECT_EQ (scene ("sceneTone", letter, 4), drive + driveOffsets[row]);
            EXPECT_EQ (scene ("sceneFx", letter, 1), fxDriveBase + fxDriveOffsets[row]);
            for (int column = 0; column < 3; ++column)
                EXPECT_EQ (scene ("sceneFx", letter, column + 2), quiet ? quietSends[row][column] : sends[row][column]);
        }
        const bool toneHome = isOneOf (block->name, { "Dark Reactor Pad", "Nuclear Atmosphere", "Wide Chorus Heaven", "Cathedral Glass" });
        // The other blocks must not write homeSceneBank at all, not even as 0.
        EXPECT_EQ (valueOf (preset, "homeSceneBank"), toneHome ? std::optional<float> (1.0f) : std::nullopt);
    }
}

TEST_F (FactoryVoicing, ChainsArePermutationsWithTheEqualiserLastAndDrySends)
{
    for (const auto* block : factory::voicingBlocks())
    {
        SCOPED_TRACE (block->name);
        const auto& preset = presetFor (manager(), block->name);
        // Sorting a copy and comparing it with 0 to 7 catches both a slot that appears twice and
        // one that is missing.
        auto sorted = block->fxPositions;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (sorted, (std::array<int32_t, 8> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        EXPECT_EQ (block->fxPositions[7], 7); // the 3-Band EQ of slot 8 runs last

        // Every slot the block fills is on. The delay and the reverb stay dry unless the seed
        // sound already used that legacy effect, whose mix the slot then takes over.
        for (int slot = 1; slot <= 8; ++slot)
        {
            const auto prefix = "fxSlot" + juce::String (slot);
            const auto type = valueOf (preset, prefix + "TypeCode");
            if (! type)
                continue;
            EXPECT_EQ (valueOf (preset, prefix + "Enabled").value_or (1.0f), 1.0f) << slot;
            for (const auto& [code, legacy] : { std::pair<float, const char*> { 5.0f, "fxDelay" }, { 6.0f, "fxReverb" } })
            {
                if (*type == code)
                {
                    // What counts is whether the preset writes the legacy Enabled parameter, not
                    // its value. A seed that writes it with a mix of 22 expects 22 on the slot;
                    // otherwise the slot expects 0.
                    const auto seedMix = valueOf (preset, juce::String (legacy) + "Enabled") ? *valueOf (preset, juce::String (legacy) + "Mix") : 0.0f;
                    EXPECT_EQ (*valueOf (preset, prefix + "Mix"), seedMix) << slot;
                }
            }
        }
    }

    // Where each layout puts its effects (slot numbers 1-8 in chain order).
    const std::pair<const char*, std::array<int32_t, 8>> chains[] {
        { "FNK Wide Saw", { 3, 4, 5, 6, 7, 1, 2, 8 } },
        { "Wide Chorus Heaven", { 1, 7, 2, 4, 5, 6, 3, 8 } },
        { "Tape Space Bass", { 1, 7, 2, 4, 5, 6, 3, 8 } },
        { "Durer Ovavori", { 1, 4, 5, 6, 7, 2, 3, 8 } },
        { "Cathedral Glass", { 7, 1, 3, 4, 5, 6, 2, 8 } },
    };
    for (const auto& [name, slots] : chains)
    {
        // Works on a copy and raises the zero-based positions by one to match the table: FNK Wide
        // Saw is stored as 2, 3, 4, 5, 6, 0, 1, 7.
        auto positions = factory::findVoicingBlock (name)->fxPositions;
        for (auto& p : positions)
            ++p;
        EXPECT_EQ (positions, slots) << name;
    }
}
