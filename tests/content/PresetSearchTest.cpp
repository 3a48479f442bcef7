/*
 * Checks the preset browser's matching rules on rows built by hand, with no processor or files
 * involved. A row passes only if it satisfies the search text and each filter set in the query; a
 * default query lets all rows through, so each test sets just the fields it is about. Filtering
 * returns positions in the input vector rather than copies, which is why expected results are
 * lists of indices.
 */
#include "content/PresetSearch.h"

#include <gtest/gtest.h>

using orvel::PresetBrowserEntry;
using orvel::PresetBrowserQuery;

namespace
{
// The id is built from the name with a "user:" prefix that occurs in no searchable field, which
// lets a test show that ids are not searched.
PresetBrowserEntry row (const std::string& name, const std::string& type = {}, const std::string& tags = {})
{
    PresetBrowserEntry entry;
    entry.id = "user:" + name;
    entry.name = name;
    entry.type = type;
    entry.tags = tags;
    return entry;
}

PresetBrowserQuery search (const std::string& text)
{
    PresetBrowserQuery query;
    query.text = text;
    return query;
}

// Leaves the search text empty, so the type filter alone decides the result.
PresetBrowserQuery typeFilter (const std::string& type)
{
    PresetBrowserQuery query;
    query.type = type;
    return query;
}
} // namespace

TEST (PresetSearch, EveryWordMustOccurSomewhereInTheRow)
{
    auto punchy = row ("Sub Thump", "Bass", "punch mono");
    punchy.author = "Fenmarrow";
    auto lead = row ("Saw Stack", "Lead", "lead wide performance");
    auto warm = row ("Velvet", "Pad");
    warm.character = "Warm";
    warm.genre = "Electronic";

    struct Case
    {
        const PresetBrowserEntry* entry;
        const char* text;
        bool matches;
    };
    // Text is split at whitespace, and each word must occur inside the row, in any order and any
    // field. "ump ench" fails because "ump" is in "Thump" but "ench" is nowhere, and "punchy"
    // fails because the tag is only "punch". Text without words matches.
    const Case cases[] {
        { &punchy, "BASS punch", true },
        { &punchy, "bass punchy", false },
        { &punchy, "  \t\r\n ", true },
        { &punchy, "", true },
        { &punchy, "ump ench", false },
        { &punchy, "thump fen", true },           // substrings of different fields
        { &punchy, "bass sub", true },
        { &punchy, "thumpbass", false },          // fields are joined by a space, not glued
        { &lead, "lead wide", true },
        { &lead, "wide lead", true },
        { &lead, "lead narrow", false },
        { &warm, "warm electronic", true },
        { &warm, "warm\telectronic\nvelvet", true },
        { &warm, "user:velvet", false },          // the id is never searched
        { &warm, "a much longer word than anything here", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::matchesPresetBrowserQuery (*c.entry, search (c.text)), c.matches) << c.text;
}

TEST (PresetSearch, CaseFoldingTouchesAsciiLettersOnly)
{
    // Letters outside ASCII are compared as they stand. "Écho" matches because É is identical and
    // only "cho" needs folding, while "écho" differs in its first letter. Likewise ß matches
    // itself but is not expanded to "ss".
    const auto entry = row ("ÉCHO Straße", "Ärger");
    EXPECT_FALSE (orvel::matchesPresetBrowserQuery (entry, search ("écho")));  // É is not folded
    EXPECT_TRUE (orvel::matchesPresetBrowserQuery (entry, search ("ÉCHO")));
    EXPECT_TRUE (orvel::matchesPresetBrowserQuery (entry, search ("Écho")));   // the ASCII part folds
    EXPECT_TRUE (orvel::matchesPresetBrowserQuery (entry, search ("STRAßE")));
    EXPECT_FALSE (orvel::matchesPresetBrowserQuery (entry, search ("strasse")));

    EXPECT_TRUE (orvel::matchesPresetBrowserQuery (entry, typeFilter ("Ärger")));
    EXPECT_TRUE (orvel::matchesPresetBrowserQuery (entry, typeFilter ("ÄRGER")));
    EXPECT_FALSE (orvel::matchesPresetBrowserQuery (entry, typeFilter ("ärger")));
}

TEST (PresetSearch, ExactFiltersCompareWholeTextsAndAllWordsSwitchThemOff)
{
    const std::vector<PresetBrowserEntry> rows { row ("a", "bass"), row ("b", "BASS"), row ("c", "Bass Lead"), row ("d", "") };

    struct Case
    {
        const char* filter;
        std::vector<size_t> positions;
    };
    // A filter must equal the whole field apart from ASCII case, so "Bass" finds rows 0 and 1 but
    // not "Bass Lead". Empty text or one of the "all" words turns the filter off; " all" is not
    // trimmed and "All Type" is no such word, so both are compared literally and find nothing.
    const Case cases[] {
        { "Bass", { 0, 1 } },
        { "bass lead", { 2 } },
        { "Bas", {} },
        { "", { 0, 1, 2, 3 } },
        { "All Types", { 0, 1, 2, 3 } },
        { "ALL", { 0, 1, 2, 3 } },
        { "all genres", { 0, 1, 2, 3 } }, // any of the five words in any filter
        { "All Type", {} },
        { " all", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::filterPresetBrowserEntries (rows, typeFilter (c.filter)), c.positions) << c.filter;

    // The other three filters follow the same rule on their own field.
    auto entry = row ("e");
    entry.bank = "Factory";
    entry.character = "Dark";
    entry.genre = "Ambient";
    PresetBrowserQuery query;
    query.bank = "factory";
    query.character = "DARK";
    // The word belongs to another filter but still switches this one off, so the row passes
    // although its genre is "Ambient".
    query.genre = "All Characters";
    EXPECT_TRUE (orvel::matchesPresetBrowserQuery (entry, query));
    // Bank and character still match, so this shows that one failing filter is enough to reject a
    // row.
    query.genre = "Techno";
    EXPECT_FALSE (orvel::matchesPresetBrowserQuery (entry, query));
}

TEST (PresetSearch, PercentBuckets)
{
    struct Case
    {
        int value;
        int bucket;
        bool matches;
    };
    // Bucket 1 ends at 33, bucket 2 covers 34 to 66 and bucket 3 starts at 67. Values outside 0 to
    // 100 fall into the nearest end bucket, so -5 is in 1 and 150 in 3. A bucket of zero or less
    // filters nothing, and one above 3 acts like 3.
    const Case cases[] {
        { 0, 1, true },    { 33, 1, true },   { 34, 1, false },  { 34, 2, true },  { 66, 2, true },
        { 67, 2, false },  { 67, 3, true },   { 100, 3, true },  { 66, 3, false }, { 150, 3, true },
        { 150, 2, false }, { -5, 1, true },   { -5, 2, false },  { 50, 0, true },  { 50, -4, true },
        { 67, 9, true },   { 10, 9, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::matchesPercentBucket (c.value, c.bucket), c.matches) << c.value << " in " << c.bucket;
}

TEST (PresetSearch, FlagFiltersAndRangesCombine)
{
    // Fields not set below keep their defaults, and the expected lists depend on them. Only row 1
    // is "calm", so the default motion must lie above 33; only row 0 is "bright", so the default
    // brightness must lie below 67.
    std::vector<PresetBrowserEntry> rows (4);
    rows[0].factory = true;
    rows[0].mpe = true;
    rows[0].brightness = 80;
    rows[1].favourite = true;
    rows[1].motion = 10;
    rows[2].factory = true;
    rows[2].favourite = true;
    rows[2].cpu = 90;
    rows[3].recentPosition = 0;

    struct Case
    {
        const char* label;
        PresetBrowserQuery query;
        std::vector<size_t> positions;
    };
    PresetBrowserQuery factoryOnly, userOnly, anySource, favourites, mpeOnly, withoutMpe, bright, calm, heavy, favouriteFactory;
    factoryOnly.source = 1;
    userOnly.source = 2;
    // Source 1 keeps factory rows and 2 keeps the others; an unknown number such as 7 filters
    // nothing.
    anySource.source = 7;
    favourites.favouritesOnly = true;
    mpeOnly.mpe = 1;
    withoutMpe.mpe = 2;
    bright.brightness = 3;
    calm.motion = 1;
    heavy.cpu = 3;
    // Conditions are combined with "and": favourites are rows 1 and 2, factory rows are 0 and 2,
    // so only row 2 remains.
    favouriteFactory.favouritesOnly = true;
    favouriteFactory.source = 1;

    const Case cases[] {
        { "factory", factoryOnly, { 0, 2 } },     { "user", userOnly, { 1, 3 } },
        { "source 7", anySource, { 0, 1, 2, 3 } }, { "favourites", favourites, { 1, 2 } },
        { "mpe", mpeOnly, { 0 } },                { "no mpe", withoutMpe, { 1, 2, 3 } },
        { "bright", bright, { 0 } },              { "calm", calm, { 1 } },
        { "heavy", heavy, { 2 } },                { "favourite factory", favouriteFactory, { 2 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::filterPresetBrowserEntries (rows, c.query), c.positions) << c.label;
}

TEST (PresetSearch, RecentsOnlyOrdersNewestFirst)
{
    // Recents c, a, b (newest first); d is not recent; e shares c's position (a stale list).
    std::vector<PresetBrowserEntry> rows { row ("a"), row ("b"), row ("c"), row ("d"), row ("e") };
    // Position 0 is the most recent. Row 3 keeps its default, which has to mean "not recent".
    rows[0].recentPosition = 1;
    rows[1].recentPosition = 2;
    rows[2].recentPosition = 0;
    rows[4].recentPosition = 0;

    PresetBrowserQuery query;
    query.recentsOnly = true;
    // Sorted by recent position, c and e share 0, a has 1 and b has 2. The tie keeps list order,
    // so row 2 comes before row 4.
    EXPECT_EQ (orvel::filterPresetBrowserEntries (rows, query), (std::vector<size_t> { 2, 4, 0, 1 }));

    query.text = "a";
    EXPECT_EQ (orvel::filterPresetBrowserEntries (rows, query), (std::vector<size_t> { 0 }));

    // Without the flag the list order stands.
    EXPECT_EQ (orvel::filterPresetBrowserEntries (rows, PresetBrowserQuery {}), (std::vector<size_t> { 0, 1, 2, 3, 4 }));
    // The query still asks for recents and a word, so empty input must pass through filtering and
    // ordering without a result.
    EXPECT_TRUE (orvel::filterPresetBrowserEntries ({}, query).empty());
}
