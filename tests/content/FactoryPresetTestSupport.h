/*
 * Common ground for the factory preset tests: the expected shape of the catalogue, a fixture that
 * owns one processor, and lookups into a record's value list. Tests fetch a record through the
 * fixture by its factory index, then search it by parameter id or collect its modulation routes.
 * The processor is created once per suite and lives until the suite ends, so changes made by one
 * test are seen by the next.
 */
#pragma once

#include "content/OrvelPresetManager.h"
#include "content/factory/FactoryPresetBuilder.h"
#include "content/factory/FactoryVoicings.h"
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>

namespace orvel::factorytest
{
using FactoryPreset = OrvelPresetManager::FactoryPreset;

// The catalogue in factory order with the length of each seed list and of the
// finished value list.
struct CatalogueRow
{
    const char* name;
    const char* type;
    size_t seedPairs;
    // The difference from seedPairs is what the layers appended: 198 - 15 = 183 for Neon Bass, and
    // none where the two are equal.
    size_t finishedPairs;
};

// The row number is the factory index, so rows must stay in the manager's order. A missing row
// would still compile and leave a zeroed one with null names at the end.
inline constexpr CatalogueRow catalogueRows[32] {
    { "Init", "Init", 14, 14 },
    { "FNK Wide Saw", "Lead", 11, 194 },
    { "Neon Bass", "Bass", 15, 198 },
    { "Dark Reactor Pad", "Pad", 21, 211 },
    { "Sync Vector Lead", "Lead", 14, 197 },
    { "Analog Brass", "Brass", 13, 196 },
    { "Metal Keys", "Keys", 13, 195 },
    { "Comb Pluck", "Pluck", 11, 193 },
    { "PWM Motion", "Sequence", 12, 222 },
    { "Glass Motion", "Keys", 15, 197 },
    { "Pressure Sweep", "Performance", 13, 160 },
    { "Sub Gravity", "Bass", 11, 183 },
    { "Nuclear Atmosphere", "Atmosphere", 23, 213 },
    { "Wide Chorus Heaven", "Pad", 16, 216 },
    { "Tape Space Bass", "Bass", 15, 208 },
    { "Durer Ovavori", "Sequence", 11, 217 },
    { "Cathedral Glass", "Atmosphere", 12, 205 },
    { "Macro Morph Performance", "Performance", 18, 201 },
    { "Nuclear Sequence", "Sequence", 43, 243 },
    { "One Finger Minor 7", "Performance", 11, 194 },
    { "Nuclear Sequence 32", "Sequence", 41, 241 },
    { "Four Source Foundation", "Performance", 22, 205 },
    { "Dodeze Dazo Morph", "Performance", 22, 205 },
    { "Vector Orbit Motion", "Performance", 29, 212 },
    { "OSC D Filter Check", "Utility", 11, 11 },
    { "MSEG Vector Sweep", "Performance", 30, 213 },
    { "Velvet Voltage", "Bass", 21, 182 },
    { "Hardline Stack", "Lead", 17, 178 },
    { "Electric Alloy", "Keys", 16, 177 },
    { "Operator Glass", "Keys", 22, 183 },
    { "Operator Current", "Bass", 24, 185 },
    { "Hybrid Horizon", "Pad", 24, 185 },
};

// One processor (and so one preset manager with its factory list) for a whole suite.
class SharedProcessorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sharedProcessor = std::make_unique<OrvelAudioProcessor>(); }
    static void TearDownTestSuite() { sharedProcessor.reset(); }

    static OrvelAudioProcessor& processor() { return *sharedProcessor; }
    static OrvelPresetManager& manager() { return *sharedProcessor->presetManager; }
    // An index past the end throws instead of reading outside the list. The reference goes stale
    // when the list is rebuilt or grows.
    static const FactoryPreset& record (size_t index) { return manager().factoryPresets.at (index); }

    // Inline, so the test files that include this header share one definition. It is null outside
    // a running suite.
    static inline std::unique_ptr<OrvelAudioProcessor> sharedProcessor;
};

// Returns the first match; the comparison is exact and respects case.
inline std::optional<size_t> indexOf (const FactoryPreset& preset, const juce::String& id)
{
    for (size_t i = 0; i < preset.values.size(); ++i)
        if (preset.values[i].id == id)
            return i;
    return std::nullopt;
}

inline std::optional<float> valueOf (const FactoryPreset& preset, const juce::String& id)
{
    // Tests whether an index was found, not its value, so a hit at index 0 counts.
    if (const auto i = indexOf (preset, id))
        return preset.values[*i].value;
    return std::nullopt;
}

// The route number of an id such as "mod12Amount"; 0 for any other id.
inline int routeOf (const char* id)
{
    if (std::strncmp (id, "mod", 3) != 0)
        return 0;
    int route = 0;
    const char* p = id + 3;
    for (; *p >= '0' && *p <= '9'; ++p)
        route = route * 10 + (*p - '0');
    // Requires at least one digit followed by a capital letter: "mod12Amount" gives 12, while
    // "mod5" and "modWheel" give 0.
    return (p != id + 3 && *p >= 'A' && *p <= 'Z') ? route : 0;
}

// Looks at indices from up to but not including to, clipped to the list's size, so the defaults
// cover the whole list. The set counts a route once however many of its fields were written; ids
// such as "macro5" are not routes.
inline std::set<int> routesWritten (const FactoryPreset& preset, size_t from = 0, size_t to = SIZE_MAX)
{
    std::set<int> routes;
    for (size_t i = from; i < std::min (to, preset.values.size()); ++i)
        if (const auto r = routeOf (preset.values[i].id.toRawUTF8()); r > 0)
            routes.insert (r);
    return routes;
}
} // namespace orvel::factorytest
