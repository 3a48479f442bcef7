#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The matching behind the preset browser: one row per listed preset, one query
// made of the search words and the filter row. Pure functions over UTF-8 byte
// strings; they touch no file and no sound.
namespace orvel
{
struct PresetBrowserEntry
{
    std::string id; // neither searched nor filtered
    std::string name;
    std::string type; // the preset's category
    std::string bank;
    std::string author;
    std::string description;
    std::string character;
    std::string genre;
    std::string tags;
    int32_t brightness = 50;
    int32_t motion = 50;
    int32_t cpu = 50;
    bool mpe = false;
    bool factory = false; // built-in and starter presets
    bool favourite = false;
    bool legacy = false;
    int32_t recentPosition = -1; // 0 = newest, -1 = not recent
};

struct PresetBrowserQuery
{
    std::string text; // search words, separated by white space
    // Exact filters, inactive when empty or an "all" word ("All Types", "all", ...).
    std::string type;
    std::string bank;
    std::string character;
    std::string genre;
    int32_t source = 0;     // 0 all, 1 factory rows only, 2 rows that are not factory
    int32_t brightness = 0; // percentage bucket: 0 (or less) any, 1 low, 2 middle, 3 (or more) high
    int32_t motion = 0;
    int32_t cpu = 0;
    int32_t mpe = 0; // 0 all, 1 MPE rows only, 2 rows without MPE
    bool favouritesOnly = false;
    bool recentsOnly = false; // also orders the result newest first
};

// The value clamped to 0..100: bucket 1 holds 0..33, 2 holds 34..66, 3 and above
// hold 67..100; a bucket of 0 or less holds everything.
bool matchesPercentBucket (int32_t value, int32_t bucket) noexcept;

bool matchesPresetBrowserQuery (const PresetBrowserEntry& entry, const PresetBrowserQuery& query);

// Positions of the matching rows in list order, or by recency (newest first,
// ties in list order) when the query shows recent presets only.
std::vector<size_t> filterPresetBrowserEntries (const std::vector<PresetBrowserEntry>& entries, const PresetBrowserQuery& query);
} // namespace orvel
