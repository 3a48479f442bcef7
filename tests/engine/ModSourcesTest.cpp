/*
 * Checks the tables that give modulation sources, destinations and FX targets their numbers, names
 * and flags. Expected values are written out by hand or rebuilt by arithmetic, then compared with
 * what the lookup functions return. The route test decides whether a source and its via run per
 * voice, and passes that answer on to the FX target check. A child process covers threads that ask
 * for FX names at once, and the last test covers how ModSourceValues maps source numbers to array
 * entries.
 */
#include "engine/ModSources.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

using orvel::FxModDestination;
using orvel::ModDestination;
using orvel::ModSource;

namespace
{
// The generic parameter name a target must carry, built independently of the table.
std::string expectedParameterName (int target)
{
    // Generic parameters start at target 241, with 16 for each slot. Target 257 gives g = 16, so
    // the slot is 16 / 16 + 1 = 2 and the parameter is 16 % 16 + 1 = 1.
    const int g = target - 241;
    return "FX Slot " + std::to_string (g / 16 + 1) + " Parameter " + std::to_string (g % 16 + 1);
}
} // namespace

//==============================================================================
TEST (ModSources, SourceNamesMatchTheRouteChoicesAndFlagsFollowTheTable)
{
    const auto& texts = orvel::modSourceChoiceTexts();
    ASSERT_EQ (texts.size(), ModSource::count);

    // unipolar, scope kind (0 global, 1 per voice, 2 module) by source number
    const int expected[ModSource::count][2] = {
        { 0, 0 }, { 0, 2 }, { 0, 2 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 0 }, { 1, 1 },
        { 1, 0 }, { 1, 0 }, { 1, 0 }, { 1, 0 }, { 1, 0 }, { 1, 0 }, { 1, 0 }, { 1, 0 },
        { 0, 2 }, { 0, 2 }, { 1, 1 }, { 0, 1 }, { 0, 1 }, { 1, 1 }, { 0, 1 }, { 1, 1 },
        { 1, 1 }, { 0, 0 }, { 0, 0 }, { 1, 1 }, { 0, 2 }, { 0, 2 }, { 1, 1 }, { 1, 1 },
        { 1, 1 }, { 1, 1 },
    };

    for (int s = 0; s < ModSource::count; ++s)
    {
        SCOPED_TRACE (s);
        const auto& entry = orvel::getModSourceName (s);
        EXPECT_EQ (juce::String (entry.name), texts[s]);
        EXPECT_EQ (juce::String (orvel::getModSourceName (s)), texts[s]); // usable as its name
        EXPECT_EQ (entry.unipolar ? 1 : 0, expected[s][0]);
        EXPECT_EQ (entry.scopeKind, expected[s][1]);
    }

    // The table above is positional, so these values tie names to rows: velocity is row 5, which
    // expects { 1, 1 }, unipolar and per voice.
    EXPECT_EQ ((int) ModSource::velocity, 5);
    EXPECT_EQ ((int) ModSource::macro1, 8);
    EXPECT_EQ ((int) ModSource::mpePressure, 33);
}

TEST (ModSources, OutOfRangeNumbersAnswerTheNoneEntry)
{
    // 34 is the source count, so it is the first number past the last source. The lookup still
    // returns a readable entry for it.
    for (int s : { -1, 34, 35, 1000 })
    {
        const auto& entry = orvel::getModSourceName (s);
        EXPECT_STREQ (entry.name, "None");
        EXPECT_FALSE (entry.unipolar);
        EXPECT_EQ (entry.scopeKind, ModSource::scopeGlobal);
    }

    for (int d : { -1, 85, 1000 })
        EXPECT_STREQ (orvel::getModDestinationName (d).name, "None");

    for (int t : { -1, 497, 100000 })
        EXPECT_STREQ (orvel::getFxModDestinationName (t), "None");
    // Target 0 lies inside the range and is itself the None target, which is why the loop over
    // decoded targets starts at 1.
    EXPECT_STREQ (orvel::getFxModDestinationName (0), "None");
}

TEST (ModSources, DestinationNamesExtendTheLegacyList)
{
    const auto& legacy = orvel::legacyModDestinationChoiceTexts();
    ASSERT_EQ (legacy.size(), 45);

    // The engine says "Wave" where the older list says "WT Pos".
    for (int d = 0; d < legacy.size(); ++d)
        EXPECT_EQ (juce::String (orvel::getModDestinationName (d).name), legacy[d].replace ("WT Pos", "Wave")) << d;

    // Many of these pairs sit at the edge of a group, where a missing or extra entry would shift
    // the names. The envelope rows fit three numbers per envelope: with ENV 1 Attack at 65, ENV 2
    // starts at 68, its Decay is 69, and ENV 4 Release lands on 76.
    const std::pair<int, const char*> checkpoints[] = {
        { 45, "Filter Stereo Spread" }, { 47, "Filter2 Cutoff Spread" }, { 48, "Unison Detune" },
        { 52, "Unison Random Pan" },     { 53, "OSC1 Character" },        { 60, "OSC4 Drift" },
        { 61, "LFO 1 Rate" },            { 64, "LFO 4 Rate" },            { 65, "ENV 1 Attack" },
        { 69, "ENV 2 Decay" },           { 76, "ENV 4 Release" },         { 77, "Filter1 Vowel Morph" },
        { 80, "Filter2 Formant Shift" }, { 81, "LFO 1 Phase" },           { 84, "LFO 4 Phase" },
    };
    for (const auto& [d, name] : checkpoints)
        EXPECT_STREQ (orvel::getModDestinationName (d).name, name) << d;

    EXPECT_EQ ((int) ModDestination::vectorX, 27);
    EXPECT_EQ ((int) ModDestination::lfo1Rate, 61);
    EXPECT_EQ ((int) ModDestination::env1Attack, 65);
    EXPECT_EQ ((int) ModDestination::lfo4Phase, 84);
    EXPECT_EQ ((int) ModDestination::count, 85);
}

TEST (ModSources, RateFlagsAndAvailability)
{
    // Numbers in the set must have controlRate false and the rest must have it true. Nothing above
    // 35 is listed, so the LFO and envelope destinations from 61 on count as control rate.
    const std::set<int> audioRate { 0, 1, 2, 9, 10, 13, 14, 15, 16, 17, 18, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 35 };
    for (int d = 0; d < ModDestination::count; ++d)
    {
        EXPECT_EQ (orvel::getModDestinationName (d).controlRate, audioRate.count (d) == 0) << d;
        EXPECT_FALSE (orvel::getModDestinationName (d).globalOnly) << d;
    }

    EXPECT_STREQ (orvel::getModDestinationRateTag (3), " [control-rate target]");
    EXPECT_STREQ (orvel::getModDestinationRateTag (1), " [audio-rate target]");

    for (bool perVoice : { false, true })
    {
        EXPECT_FALSE (orvel::isModDestinationAvailable (0, perVoice));
        EXPECT_TRUE (orvel::isModDestinationAvailable (1, perVoice));
        EXPECT_TRUE (orvel::isModDestinationAvailable (84, perVoice));
        EXPECT_TRUE (orvel::isModDestinationAvailable (85, perVoice));
    }
}

//==============================================================================
TEST (ModSources, RouteScopeRules)
{
    constexpr int global = 0;
    constexpr int poly = 1;

    struct Case
    {
        int source, sourceScope, via, viaScope;
        bool perVoice;
    };

    // A route runs per voice as soon as its source or its via does. Module sources take this from
    // their scope setting, while for other sources the table entry decides: mod wheel set to poly
    // stays global, but mod wheel via a poly lfo2 is per voice.
    const Case cases[] = {
        { ModSource::lfo1, poly, 0, global, true },
        { ModSource::lfo1, global, 0, global, false },
        { ModSource::mseg2, poly, 0, global, true },
        { ModSource::lfo4, global, 0, global, false },
        { ModSource::modWheel, poly, 0, global, false },        // a scope only matters for module sources
        { ModSource::velocity, global, 0, global, true },
        { ModSource::macro3, global, 0, global, false },
        { ModSource::vectorMotionX, global, 0, global, false },
        { ModSource::modWheel, global, ModSource::velocity, global, true },
        { ModSource::modWheel, global, ModSource::lfo2, global, false },
        { ModSource::modWheel, global, ModSource::lfo2, poly, true },
        { ModSource::modWheel, global, 0, poly, false },         // via 0 is ignored
        { 35, poly, 0, global, false },                          // out of range reads as None: global
        { -1, poly, -1, poly, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.source << " " << c.sourceScope << " " << c.via << " " << c.viaScope);
        const bool perVoice = orvel::isPerVoiceModRoute (c.source, c.sourceScope, c.via, c.viaScope);
        EXPECT_EQ (perVoice, c.perVoice);
        // An FX target runs only on a global route.
        EXPECT_EQ (orvel::isGlobalFxModRoute (25, perVoice), ! c.perVoice);
        EXPECT_FALSE (orvel::isGlobalFxModRoute (0, perVoice));
    }

    // A source whose scope is fixed by the table has no scope parameter, so callers must expect a
    // null pointer here.
    EXPECT_STREQ (orvel::getModSourceScopeParameterId (ModSource::lfo3), "lfo3Scope");
    EXPECT_STREQ (orvel::getModSourceScopeParameterId (ModSource::mseg1), "mseg1Scope");
    EXPECT_EQ (orvel::getModSourceScopeParameterId (ModSource::velocity), nullptr);
}

//==============================================================================
TEST (ModSources, FxTargetNameCheckpoints)
{
    // Slots 1 to 8 fill targets 1 to 120 and slots 9 to 16 fill 121 to 240; the generic parameters
    // of all 16 slots follow. Within a block, Input, Output and Mix come first, then four controls
    // per slot for each effect. The upper Vidozi group starts at 177, so 187 is 10 further: slot 9
    // + 10 / 4 = 11, control 10 % 4 = 2, Attack.
    const std::pair<int, const char*> checkpoints[] = {
        { 1, "FX Slot 1 Input" },           { 2, "FX Slot 1 Output" },         { 3, "FX Slot 1 Mix" },
        { 24, "FX Slot 8 Mix" },            { 25, "FX Slot 1 Reactor Twist" }, { 26, "FX Slot 1 Reactor Body" },
        { 56, "FX Slot 8 Reactor Coupling" }, { 57, "FX Slot 1 Vidozi Metal" }, { 89, "FX Slot 1 Ruzuzudi Heat" },
        { 120, "FX Slot 8 Ruzuzudi Tone" }, { 121, "FX Slot 9 Input" },        { 144, "FX Slot 16 Mix" },
        { 145, "FX Slot 9 Reactor Twist" }, { 187, "FX Slot 11 Vidozi Attack" }, { 191, "FX Slot 12 Vidozi Attack" }, { 240, "FX Slot 16 Ruzuzudi Tone" },
        { 241, "FX Slot 1 Parameter 1" },   { 256, "FX Slot 1 Parameter 16" }, { 257, "FX Slot 2 Parameter 1" },
        { 496, "FX Slot 16 Parameter 16" },
    };
    for (const auto& [t, name] : checkpoints)
        EXPECT_STREQ (orvel::getFxModDestinationName (t), name) << t;
}

// Every target's name agrees with its decoded slot, kind and control, every
// slot control has exactly one target, and encode inverts decode.
TEST (ModSources, FxTargetsDecodeConsistentlyWithTheirNames)
{
    // Indexed by kind, then control. The first three kinds have a single control and the next
    // three have four. Generic parameters are a separate kind, named by number below.
    const char* const controlWords[6][4] = {
        { "Input" }, { "Output" }, { "Mix" },
        { "Reactor Twist", "Reactor Body", "Reactor Bite", "Reactor Coupling" },
        { "Vidozi Metal", "Vidozi Tone", "Vidozi Attack", "Vidozi Raw" },
        { "Ruzuzudi Heat", "Ruzuzudi Body", "Ruzuzudi Pressure", "Ruzuzudi Tone" },
    };

    std::set<std::tuple<int, int, int>> seen;
    std::set<std::string> names;

    for (int t = 1; t < FxModDestination::count; ++t)
    {
        SCOPED_TRACE (t);
        const auto d = FxModDestination::decode (t);
        ASSERT_TRUE (d.isValid());
        ASSERT_GE (d.slot, 0);
        ASSERT_LT (d.slot, 16);
        EXPECT_TRUE (seen.insert ({ d.slot, d.kind, d.control }).second);
        EXPECT_EQ (FxModDestination::encode (d.slot, d.kind, d.control), t);

        const std::string name = orvel::getFxModDestinationName (t);
        names.insert (name);
        if (d.kind == FxModDestination::parameter)
            EXPECT_EQ (name, "FX Slot " + std::to_string (d.slot + 1) + " Parameter " + std::to_string (d.control + 1));
        else
            EXPECT_EQ (name, "FX Slot " + std::to_string (d.slot + 1) + " " + controlWords[d.kind][d.control]);
    }

    // A slot has 3 + 3 * 4 + 16 = 31 targets, and 16 slots make 496. Since duplicates do not grow
    // a set, this count means that no control was left out.
    EXPECT_EQ (seen.size(), 496u);
    EXPECT_EQ (names.size(), 496u);
    EXPECT_FALSE (FxModDestination::decode (0).isValid());
    EXPECT_FALSE (FxModDestination::decode (497).isValid());
    // Slot 16 and control 4 are both one past the last. They encode to the None target and do not
    // spill into a neighbour's numbers.
    EXPECT_EQ (FxModDestination::encode (16, FxModDestination::input, 0), 0);
    EXPECT_EQ (FxModDestination::encode (0, FxModDestination::reactor, 4), 0);
}

// The built names must come out whole when several threads ask first at the
// same moment. The check runs in a fresh process so that this really is the
// first request there.
TEST (ModSources, BuiltFxNamesAreSafeOnConcurrentFirstAccess)
{
    // The threadsafe style starts the test program again for the child. A plain fork would inherit
    // names that earlier tests had already built.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // A failed expectation inside the child would not reach the parent, so mismatches are counted
    // and reported through the exit code.
    EXPECT_EXIT (
        {
            constexpr int threadCount = 8;
            std::atomic<bool> go { false };
            std::atomic<int> failures { 0 };
            std::vector<std::thread> threads;

            for (int n = 0; n < threadCount; ++n)
            {
                // n is captured by value because the loop goes on changing it. The shared flags
                // are captured by reference and outlive the threads, which are joined below.
                threads.emplace_back ([&, n]
                {
                    while (! go.load (std::memory_order_acquire)) {}
                    // Each thread starts at a different target, so the first
                    // reads land all over the table.
                    for (int k = 0; k < 256; ++k)
                    {
                        // Thread 1 starts at 241 + 32 = 273 and thread 7 at 465. The modulo wraps
                        // 497 back to 241, so each thread still reads all 256 names.
                        const int t = 241 + (k + 32 * n) % 256;
                        if (expectedParameterName (t) != orvel::getFxModDestinationName (t))
                            failures.fetch_add (1);
                    }
                });
            }

            go.store (true, std::memory_order_release);
            for (auto& thread : threads)
                thread.join();

            std::exit (failures.load() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode (0), "");
}

//==============================================================================
TEST (ModSources, SourceValuesReadZeroOutsideTheTable)
{
    orvel::ModSourceValues values;
    for (int s = 1; s < ModSource::count; ++s)
        values.set (s, (float) s);

    EXPECT_EQ (values.values[0], 1.0f);   // entry k holds source k + 1
    EXPECT_EQ (values.values[32], 33.0f);
    EXPECT_EQ (values.get (ModSource::velocity), 5.0f);

    // Source 0 would map to entry -1 and source 34 to one past the entry of source 33, so these
    // writes must be dropped before they reach the array.
    values.set (0, 99.0f);
    values.set (34, 99.0f);
    values.set (-3, 99.0f);
    for (int s : { 0, 34, -3, 64 })
        EXPECT_EQ (values.get (s), 0.0f) << s;
    // Reading everything again shows that the dropped writes did not land on a neighbouring
    // source.
    for (int s = 1; s < ModSource::count; ++s)
        EXPECT_EQ (values.get (s), (float) s);
}
