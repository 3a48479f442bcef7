/*
 * Assembles built-in presets by writing layers of parameter values into a record's list. Each
 * layer looks the preset up by name, leaves it alone when the name is unknown, and otherwise
 * overwrites values by id or appends new ones. Where layers write the same id, the one applied
 * later wins, while the entry keeps its first position. The voicing and showcase layers also set
 * the macro names, the effect order and the modern flag; the vibrato layer changes values alone.
 * The voicing data lives in three constant tables that are joined into one list of pointers on
 * first use.
 */
#include "content/factory/FactoryPresetBuilder.h"
#include "content/factory/FactoryVoicings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvel::factory
{
// Searches the whole list on each call, which suits single writes; the layers go through
// ValueWriter instead.
void setOrAppendValue (FactoryPreset& preset, const juce::String& parameterId, float value)
{
    for (auto& entry : preset.values)
    {
        if (entry.id == parameterId)
        {
            entry.value = value;
            return;
        }
    }
    preset.values.push_back ({ parameterId, value });
}

namespace
{
// The hash only chooses the bucket; ids that collide are still told apart by string comparison.
struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
};

// Writes many values into one preset as setOrAppendValue does, with the ids
// already present indexed once: a layer of hundreds of values would otherwise
// search the list for each, and the catalogue is built while the first
// instance loads.
class ValueWriter
{
public:
    // Holds a reference, so the preset must outlive the writer. While the writer lives, nothing
    // else may add, remove or reorder values, or the stored positions point at the wrong entries.
    explicit ValueWriter (FactoryPreset& p) : preset (p)
    {
        positions.reserve (preset.values.size() + 64);
        for (size_t i = 0; i < preset.values.size(); ++i)
            positions.emplace (preset.values[i].id, i); // the first of equal ids is the one written
    }

    void operator() (const juce::String& parameterId, float value)
    {
        // The size before the append is the index the new entry will get: with 10 values present,
        // a new id is stored as position 10. For a known id the emplace changes nothing and
        // returns the old position.
        const auto [position, added] = positions.emplace (parameterId, preset.values.size());
        if (added)
            preset.values.push_back ({ parameterId, value });
        else
            preset.values[position->second].value = value;
    }

private:
    FactoryPreset& preset;
    std::unordered_map<juce::String, size_t, StringHash> positions;
};

// Takes a writer so that a layer setting several routes builds the index once. Fields that are
// zero are written too, so that no value from an earlier layer survives in the route. Route 3 sets
// mod3Source to 10 and macro3 to 0.
void addMacroRoute (ValueWriter& write, int route, int destination, float amount, int fxTarget)
{
    const auto prefix = "mod" + juce::String (route);
    write (prefix + "Source", (float) (route + 7)); // sources 8..15 are Macro 1..8
    write (prefix + "Destination", (float) destination);
    write (prefix + "Amount", amount);
    write (prefix + "Enabled", 1.0f);
    write (prefix + "Via", 0.0f);
    write (prefix + "SmoothingMs", 18.0f);
    write (prefix + "FxTarget", (float) fxTarget);
    write (prefix + "FxTargetWide", 0.0f);
    write (prefix + "FxTargetCode", 0.0f);
    write (prefix + "SynthTargetCode", 0.0f);
    write (prefix + "Polarity", 0.0f);
    write (prefix + "Curve", 0.0f);
    write (prefix + "CurveMode", 0.0f);
    write ("macro" + juce::String (route), 0.0f);
}
} // namespace

// Indexes the whole preset for this one route.
void addMacroRoute (FactoryPreset& preset, int route, int destination, float amount, int fxTarget)
{
    ValueWriter write (preset);
    addMacroRoute (write, route, destination, amount, fxTarget);
}

//==============================================================================
const std::array<const VoicingBlock*, voicingBlockCount>& voicingBlocks()
{
    // Built once, on the first call, and shared afterwards; initialisation of a local static is
    // thread-safe.
    static const auto blocks = [] {
        std::array<const VoicingBlock*, voicingBlockCount> all {};
        size_t n = 0;
        // Three groups of eight must add up to voicingBlockCount, because the fill has no bounds
        // check of its own. Entry 10 is the third block of voicingBlocksB.
        for (const auto* group : { voicingBlocksA, voicingBlocksB, voicingBlocksC })
            for (size_t i = 0; i < 8; ++i)
                all[n++] = group + i;
        return all;
    }();
    return blocks;
}

const VoicingBlock* findVoicingBlock (const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto* block : voicingBlocks())
        if (std::strcmp (block->name, name) == 0)
            return block;
    return nullptr;
}

// Replaces the macro names and effect order as a whole, whatever the record held before.
void applyVoicingLayer (FactoryPreset& preset)
{
    const auto* block = findVoicingBlock (preset.name);
    if (block == nullptr)
        return;
    ValueWriter write (preset);
    for (const auto& entry : *block)
        write (entry.id, entry.value);
    preset.macroNames = block->macroNames;
    preset.fxPositions = block->fxPositions;
    preset.modern = true;
}

//==============================================================================
namespace
{
// These names must match the preset names exactly. Each also has a row in vibratoRows with route
// 9, the first one after the eight macro routes filled here.
constexpr const char* showcaseNames[] { "Velvet Voltage", "Hardline Stack", "Electric Alloy",
                                        "Operator Glass", "Operator Current", "Hybrid Horizon" };

// A delay in slot 1 and a reverb in slot 2, both dry until macros 6 and 5 open them.
constexpr std::pair<const char*, float> showcaseValues[] {
    { "fxRackMode", 1.0f },
    { "fxSlot1TypeCode", 5.0f }, // Delay
    { "fxSlot1Enabled", 1.0f },
    { "fxSlot1Mix", 0.0f },
    { "fxSlot1DelayTempoSync", 0.0f },
    { "fxSlot1DelayTimeLeftMs", 250.0f },
    { "fxSlot1DelayTimeRightMs", 375.0f },
    { "fxSlot1DelayFeedback", 24.0f },
    { "fxSlot2TypeCode", 6.0f }, // Reverb
    { "fxSlot2Enabled", 1.0f },
    { "fxSlot2Mix", 0.0f },
};

struct ShowcaseRoute
{
    int destination;
    float amount;
    int fxTarget;
};

// The position in the table sets both route and macro: row 0 is route 1, driven by Macro 1. Rows
// that aim at an effect carry destination 0 and name their target in fxTarget.
constexpr ShowcaseRoute showcaseRoutes[8] {
    { 3, 24.0f, 0 },   // Filter1 Cutoff
    { 31, 5.0f, 0 },   // All OSC Pitch
    { 4, 12.0f, 0 },   // Filter1 Resonance
    { 33, -12.0f, 0 }, // Amp Level
    { 0, 18.0f, 6 },   // FX Slot 2 Mix (reverb)
    { 0, 18.0f, 3 },   // FX Slot 1 Mix (delay)
    { 38, 4.0f, 0 },   // Filter1 Drive
    { 3, -18.0f, 0 },  // Filter1 Cutoff, against macro 1
};

// Same order as showcaseRoutes; reordering one without the other would label a knob with another
// knob's effect.
constexpr std::array<const char*, 8> showcaseMacroNames { "Brightness", "Pitch", "Resonance", "Level",
                                                          "Space", "Echo", "Drive", "Contour" };

struct VibratoRow
{
    const char* name;
    int route; // the LFO 3 route; the mod-wheel route follows it
};

// Each row takes two neighbouring routes, so a route of 11 also fills 12. The rows span routes 9
// to 14 and stay clear of the macro routes 1 to 8.
constexpr VibratoRow vibratoRows[] {
    { "FNK Wide Saw", 11 },
    { "Neon Bass", 11 },
    { "Dark Reactor Pad", 12 },
    { "Sync Vector Lead", 11 },
    { "Analog Brass", 11 },
    { "Metal Keys", 11 },
    { "Comb Pluck", 11 },
    { "PWM Motion", 13 },
    { "Glass Motion", 12 },
    { "Sub Gravity", 10 },
    { "Nuclear Atmosphere", 13 },
    { "Wide Chorus Heaven", 11 },
    { "Tape Space Bass", 11 },
    { "Durer Ovavori", 12 },
    { "Cathedral Glass", 11 },
    { "Macro Morph Performance", 13 },
    { "Nuclear Sequence", 13 },
    { "One Finger Minor 7", 11 },
    { "Nuclear Sequence 32", 13 },
    { "Four Source Foundation", 11 },
    { "Dodeze Dazo Morph", 11 },
    { "Vector Orbit Motion", 11 },
    { "MSEG Vector Sweep", 12 },
    { "Velvet Voltage", 9 },
    { "Hardline Stack", 9 },
    { "Electric Alloy", 9 },
    { "Operator Glass", 9 },
    { "Operator Current", 9 },
    { "Hybrid Horizon", 9 },
};

// LFO 3 as a free 5.2 Hz sine for the mod-wheel vibrato.
constexpr std::pair<const char*, float> vibratoLfoValues[] {
    { "lfo3DelayMs", 0.0f },    { "lfo3FadeInMs", 40.0f },   { "lfo3Polarity", 0.0f },
    { "lfo3RateHz2", 5.2f },    { "lfo3Retrigger", 1.0f },   { "lfo3Scope", 0.0f },
    { "lfo3SlewMs", 0.0f },     { "lfo3TempoSync", 0.0f },   { "lfo3TransportRetrigger", 0.0f },
    { "lfo3UseRateHz2", 1.0f }, { "lfo3Wave", 0.0f },        { "lfo3WaveExtension", 0.0f },
};

// Collects the route's fields instead of writing them, so that the caller can sort them together
// with the LFO values. Like the macro routes, it sets zero fields explicitly.
void appendVibratoRoute (std::vector<std::pair<std::string, float>>& writes, int route, int source, int destination,
                         float amount, int via)
{
    const auto prefix = "mod" + std::to_string (route);
    const std::pair<const char*, float> fields[] {
        { "Amount", amount },
        { "Curve", 0.0f },
        { "CurveMode", 0.0f },
        { "Destination", (float) destination },
        { "Enabled", 1.0f },
        { "FxTarget", 0.0f },
        { "FxTargetCode", 0.0f },
        { "FxTargetWide", 0.0f },
        { "Polarity", 0.0f },
        { "SmoothingMs", 18.0f },
        { "Source", (float) source },
        { "SynthTargetCode", 0.0f },
        { "Via", (float) via },
    };
    for (const auto& [suffix, value] : fields)
        writes.emplace_back (prefix + suffix, value);
}
} // namespace

bool isShowcasePreset (const char* name)
{
    return name != nullptr
        && std::any_of (std::begin (showcaseNames), std::end (showcaseNames),
                        [name] (const char* candidate) { return std::strcmp (candidate, name) == 0; });
}

void applyShowcaseLayer (FactoryPreset& preset)
{
    if (! isShowcasePreset (preset.name))
        return;
    ValueWriter write (preset);
    for (const auto& [id, value] : showcaseValues)
        write (id, value);
    // Routes count from 1 and the table from 0, hence the index shift.
    for (int route = 1; route <= 8; ++route)
    {
        const auto& r = showcaseRoutes[route - 1];
        addMacroRoute (write, route, r.destination, r.amount, r.fxTarget);
    }
    preset.macroNames = showcaseMacroNames;
    // Slots run in their own order, so the delay in slot 1 feeds into the chain before the reverb
    // in slot 2.
    preset.fxPositions = { 0, 1, 2, 3, 4, 5, 6, 7 };
    preset.modern = true;
}

// No row uses route 0, which leaves it free to mean that the preset has no vibrato.
int vibratoRouteFor (const char* name)
{
    if (name == nullptr)
        return 0;
    for (const auto& row : vibratoRows)
        if (std::strcmp (row.name, name) == 0)
            return row.route;
    return 0;
}

void applyVibratoLayer (FactoryPreset& preset)
{
    const auto route = vibratoRouteFor (preset.name);
    if (route == 0)
        return;

    // Gathers 38 writes, 12 for the LFO and 13 for each route, before any reaches the preset.
    std::vector<std::pair<std::string, float>> writes;
    for (const auto& [id, value] : vibratoLfoValues)
        writes.emplace_back (id, value);
    appendVibratoRoute (writes, route, 28, 31, 1.5f, 6);       // LFO 3 -> All OSC Pitch, via Mod Wheel
    appendVibratoRoute (writes, route + 1, 6, 33, -12.0f, 0); // Mod Wheel -> Amp Level

    // Byte order of the ids, as every authored layer is written.
    std::sort (writes.begin(), writes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    // The sorted order shows only for ids the preset lacks, since present ones keep their place.
    // Byte order is not numeric: for route 9, the mod10 ids are appended before the mod9 ids.
    ValueWriter write (preset);
    for (const auto& [id, value] : writes)
        write (juce::String (id), value);
}
} // namespace orvel::factory
