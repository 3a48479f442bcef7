/*
 * Pins the contents and index order of the effect descriptor, tempo division and scene target
 * tables, together with the lookup functions that read them. Each test works on the tables
 * directly, without a processor or shared state, so the tests can run in any order. Positions are
 * literal numbers, so a row inserted ahead of a checked one shifts it and fails here. The lookups
 * also get indices beyond both ends and must answer with the nearest end entry.
 */
#include "processor/SharedTables.h"

#include <gtest/gtest.h>

namespace
{
TEST (SharedTables, ExtendedDescriptorLookupClampsToTheKnownTypes)
{
    // Codes 14 and 29 are the two ends: 13 and -5 land on the entry for 14, and 30 lands on the
    // entry for 29.
    const std::pair<int, const char*> cases[] {
        { 13, "Space Reverb" }, { 14, "Space Reverb" }, { 15, "Character Delay" }, { 22, "Spectral / Formant" },
        { 26, "4-Band Parametric EQ" }, { 29, "Lookahead Limiter" }, { 30, "Lookahead Limiter" }, { -5, "Space Reverb" },
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ (orvel::getExtendedFxDescriptor (code).displayName, name) << code;
}

TEST (SharedTables, DescriptorsAreComplete)
{
    int timeBased = 0;
    for (const auto& d : orvel::extendedFxDescriptors)
    {
        SCOPED_TRACE (d.displayName);
        EXPECT_GE (d.modeCount, 2);
        EXPECT_LE (d.modeCount, 12);
        EXPECT_GE (d.parameterCount, 3);
        EXPECT_LE (d.parameterCount, 16);
        // A name is empty exactly from modeCount on: with a count of 2, names 0 and 1 must be
        // filled and 2 to 11 empty. A gap in the middle fails as well as a wrong count.
        for (int m = 0; m < 12; ++m)
            EXPECT_EQ (juce::String (d.modeNames[(size_t) m]).isEmpty(), m >= d.modeCount);
        for (int p = 0; p < 16; ++p)
        {
            const auto& info = d.parameters[(size_t) p];
            if (p < d.parameterCount)
            {
                EXPECT_FALSE (juce::String (info.name).isEmpty());
                // Strictly less, so a used parameter cannot have a zero-width range; its default
                // may sit on either limit.
                EXPECT_LT (info.minimum, info.maximum);
                EXPECT_GE (info.defaultValue, info.minimum);
                EXPECT_LE (info.defaultValue, info.maximum);
            }
            else
            {
                // Unused records are empty 0..1 ranges.
                EXPECT_TRUE (juce::String (info.name).isEmpty());
                EXPECT_EQ (info.minimum, 0.0f);
                EXPECT_EQ (info.maximum, 1.0f);
                EXPECT_EQ (info.defaultValue, 0.0f);
                EXPECT_EQ (info.interval, 0.001f);
            }
        }
        timeBased += d.timeBased ? 1 : 0;
    }
    // The total and the list below work together: six entries are flagged and these six codes are
    // among them, so a flag on any other effect fails.
    EXPECT_EQ (timeBased, 6);
    for (int code : { 15, 18, 21, 23, 24, 25 })
        EXPECT_TRUE (orvel::getExtendedFxDescriptor (code).timeBased) << code;

    // Switches stored as floats.
    const auto& freeze = orvel::getExtendedFxDescriptor (14).parameters[6];
    EXPECT_STREQ (freeze.name, "FREEZE");
    EXPECT_EQ (freeze.interval, 1.0f);
    const auto& hold = orvel::getExtendedFxDescriptor (21).parameters[5];
    EXPECT_STREQ (hold.name, "HOLD");
    EXPECT_EQ (hold.interval, 1.0f);
    EXPECT_EQ (hold.maximum, 1.0f);
}

TEST (SharedTables, DivisionListsAndLengths)
{
    // Each note length takes three places, plain, dotted (D) and triplet (T), so 1/4 starts at 12
    // and 11 lengths fill 33 places.
    const auto& full = orvel::tempoDivisionChoices();
    ASSERT_EQ (full.size(), 33);
    EXPECT_EQ (full[0], "1/64");
    EXPECT_EQ (full[12], "1/4");
    EXPECT_EQ (full[13], "1/4 D");
    EXPECT_EQ (full[14], "1/4 T");
    EXPECT_EQ (full[32], "16/1 T");
    // The short list keeps the full list's positions as far as checked here: 1/8 D is 10 and 1/4
    // is 12 in both.
    const auto& shortList = orvel::shortTempoDivisionChoices();
    ASSERT_EQ (shortList.size(), 13);
    EXPECT_EQ (shortList[10], "1/8 D");
    EXPECT_EQ (shortList[12], "1/4");
    const auto& preDelay = orvel::preDelayDivisionChoices();
    ASSERT_EQ (preDelay.size(), 10);
    EXPECT_EQ (preDelay[0], "1/128");
    EXPECT_EQ (preDelay[5], "1/64 T");
    EXPECT_EQ (preDelay[9], "1/16");

    const float twoThirds = 0.6666667f;
    // Lengths count in quarter notes: index 10 is 1/8 D, 0.5 * 1.5 = 0.75. Index 40 is held at 32
    // and -1 at 0.
    const std::pair<int, float> beats[] {
        { 12, 1.0f }, { 13, 1.5f }, { 14, twoThirds }, { 32, 64.0f * twoThirds }, { 40, 64.0f * twoThirds },
        { -1, 0.0625f }, { 0, 0.0625f }, { 10, 0.75f }, { 18, 4.0f },
    };
    for (const auto& [index, expected] : beats)
        EXPECT_FLOAT_EQ (orvel::tempoDivisionBeats (index), expected) << index;

    // This list has its own numbering, starting at 1/128: index 4 is 1/64 D, 0.0625 * 1.5 =
    // 0.09375, and 12 is held at 9.
    const std::pair<int, float> preDelayBeats[] {
        { 0, 0.03125f }, { 4, 0.09375f }, { 9, 0.25f }, { 12, 0.25f }, { -3, 0.03125f }, { 8, 0.125f * twoThirds },
    };
    for (const auto& [index, expected] : preDelayBeats)
        EXPECT_FLOAT_EQ (orvel::preDelayDivisionBeats (index), expected) << index;
}

TEST (SharedTables, SceneTargets)
{
    // Stops the test on a wrong size, before the fixed rows below are indexed.
    ASSERT_EQ (sceneTargetInfos.size(), 59u);
    EXPECT_STREQ (sceneTargetInfos[0].label, "Off");
    EXPECT_STREQ (sceneTargetInfos[0].parameterId, "");
    EXPECT_EQ (sceneTargetInfos[0].minimum, 0.0f);
    EXPECT_EQ (sceneTargetInfos[0].maximum, 1.0f);
    EXPECT_STREQ (sceneTargetInfos[1].label, "All OSC Pitch");
    EXPECT_STREQ (sceneTargetInfos[1].parameterId, "");
    EXPECT_STREQ (sceneTargetInfos[1].unit, "st");
    EXPECT_EQ (sceneTargetInfos[1].minimum, -24.0f);
    EXPECT_EQ (sceneTargetInfos[1].maximum, 24.0f);
    EXPECT_STREQ (sceneTargetInfos[43].parameterId, "fxSlot1Mix");
    EXPECT_STREQ (sceneTargetInfos[58].label, "FX Slot 16 Mix");
    EXPECT_STREQ (sceneTargetInfos[24].unit, "ms");

    std::vector<int> logarithmic;
    for (int row = 0; row < sceneTargetCount; ++row)
        if (sceneTargetInfos[(size_t) row].logarithmic)
            logarithmic.push_back (row);
    // Rows are gathered in ascending order, so comparing the whole list catches a missing flag and
    // an extra one alike.
    EXPECT_EQ (logarithmic, (std::vector<int> { 10, 14, 21, 22, 24 }));
}
} // namespace
