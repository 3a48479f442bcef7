/*
 * Answers questions about modulation routes from their stored numbers: what a source or target is
 * called, whether a route runs per voice, and which FX slot control a target means. Two constant
 * tables describe sources and synth destinations, and their row positions are the numbers
 * themselves. FX targets have no such table; decode and encode convert arithmetically between a
 * target and its slot, kind and control, and the name arrays follow the same numbering. A caller
 * works out isPerVoiceModRoute first and passes its answer to isGlobalFxModRoute or
 * isModDestinationAvailable. The only state built at run time is the table of generic parameter
 * names, made on first use.
 */
#include "engine/ModSources.h"

#include <cstdio>

namespace orvel
{
namespace
{
// These two fill the unipolar column of sourceTable, and the three scope constants below fill its
// scopeKind column, so that a row reads as words instead of bare true, false and 0 to 2.
constexpr bool uni = true;
constexpr bool bi = false;
constexpr int globalScope = ModSource::scopeGlobal;
constexpr int voiceScope = ModSource::scopePerVoice;
constexpr int moduleScope = ModSource::scopeModule;

// Row position is the source number, so the rows must stay in the order of ModSource::Number: LFO
// 3 is number 28 and sits after MPE Timbre, not beside LFO 2. A new source goes at the end, just
// before count in the enum. Surplus rows do not compile, but a missing row does: the array would
// then end in an entry whose name is a null pointer. Row 0 also answers for numbers outside the
// table.
constexpr std::array<ModSource, ModSource::count> sourceTable { {
    { "None", bi, globalScope },
    { "LFO 1", bi, moduleScope },
    { "LFO 2", bi, moduleScope },
    { "ENV 2", uni, voiceScope },
    { "ENV 3", uni, voiceScope },
    { "Velocity", uni, voiceScope },
    { "Mod Wheel", uni, globalScope },
    { "Aftertouch", uni, voiceScope },
    { "Macro 1", uni, globalScope },
    { "Macro 2", uni, globalScope },
    { "Macro 3", uni, globalScope },
    { "Macro 4", uni, globalScope },
    { "Macro 5", uni, globalScope },
    { "Macro 6", uni, globalScope },
    { "Macro 7", uni, globalScope },
    { "Macro 8", uni, globalScope },
    { "MSEG 1", bi, moduleScope },
    { "MSEG 2", bi, moduleScope },
    { "AMP ENV", uni, voiceScope },
    { "Key Track", bi, voiceScope },
    { "Note Random", bi, voiceScope },
    { "Gate", uni, voiceScope },
    { "Pitch Bend", bi, voiceScope },
    { "Channel Pressure", uni, voiceScope },
    { "Poly Pressure", uni, voiceScope },
    { "Vector Motion X", bi, globalScope },
    { "Vector Motion Y", bi, globalScope },
    { "MPE Timbre", uni, voiceScope },
    { "LFO 3", bi, moduleScope },
    { "LFO 4", bi, moduleScope },
    { "ENV 4", uni, voiceScope },
    { "Release Velocity", uni, voiceScope },
    { "MIDI CC", uni, voiceScope },
    { "MPE Pressure", uni, voiceScope },
} };

// Audio-rate destinations are applied every inner sample; the rest at the voice's control rate.
constexpr bool atAudioRate = false;
// Used only to fill the controlRate column below, which getModDestinationRateTag turns into text.
constexpr bool atControlRate = true;

// Indexed by ModDestination::Number, with the same rule as sourceTable: keep the enum's order and
// supply all 85 rows, or trailing entries get a null name. The last column is globalOnly. It is
// false in every row, so the check in isModDestinationAvailable currently turns no per-voice route
// away; setting it to true in a row is enough to bar such routes from that destination.
constexpr std::array<ModDestination, ModDestination::count> destinationTable { {
    { "None", atAudioRate, false },
    { "OSC1 Wave", atAudioRate, false },
    { "OSC2 Wave", atAudioRate, false },
    { "Filter1 Cutoff", atControlRate, false },
    { "Filter1 Resonance", atControlRate, false },
    { "OSC1 Pitch", atControlRate, false },
    { "OSC2 Pitch", atControlRate, false },
    { "OSC1 Pan", atControlRate, false },
    { "OSC2 Pan", atControlRate, false },
    { "OSC1 Level", atAudioRate, false },
    { "OSC2 Level", atAudioRate, false },
    { "Filter2 Cutoff", atControlRate, false },
    { "Filter2 Resonance", atControlRate, false },
    { "FM Amount", atAudioRate, false },
    { "Ring Amount", atAudioRate, false },
    { "OSC1 Warp", atAudioRate, false },
    { "OSC2 Warp", atAudioRate, false },
    { "OSC3 Wave", atAudioRate, false },
    { "OSC4 Wave", atAudioRate, false },
    { "OSC3 Pitch", atControlRate, false },
    { "OSC4 Pitch", atControlRate, false },
    { "OSC3 Pan", atControlRate, false },
    { "OSC4 Pan", atControlRate, false },
    { "OSC3 Level", atAudioRate, false },
    { "OSC4 Level", atAudioRate, false },
    { "OSC3 Warp", atAudioRate, false },
    { "OSC4 Warp", atAudioRate, false },
    { "Vector X", atAudioRate, false },
    { "Vector Y", atAudioRate, false },
    { "Vector Morph", atAudioRate, false },
    { "All OSC Wave", atAudioRate, false },
    { "All OSC Pitch", atControlRate, false },
    { "All OSC Warp", atAudioRate, false },
    { "Amp Level", atAudioRate, false },
    { "Sub Level", atAudioRate, false },
    { "Noise Level", atAudioRate, false },
    { "Both Filter Cutoff", atControlRate, false },
    { "Both Filter Resonance", atControlRate, false },
    { "Filter1 Drive", atControlRate, false },
    { "Filter1 Mix", atControlRate, false },
    { "Filter1 Key Track", atControlRate, false },
    { "Filter2 Drive", atControlRate, false },
    { "Filter2 Mix", atControlRate, false },
    { "Filter2 Key Track", atControlRate, false },
    { "Filter Balance", atControlRate, false },
    { "Filter Stereo Spread", atControlRate, false },
    { "Filter1 Cutoff Spread", atControlRate, false },
    { "Filter2 Cutoff Spread", atControlRate, false },
    { "Unison Detune", atControlRate, false },
    { "Unison Stereo Spread", atControlRate, false },
    { "Unison Curve", atControlRate, false },
    { "Unison Random Detune", atControlRate, false },
    { "Unison Random Pan", atControlRate, false },
    { "OSC1 Character", atControlRate, false },
    { "OSC2 Character", atControlRate, false },
    { "OSC3 Character", atControlRate, false },
    { "OSC4 Character", atControlRate, false },
    { "OSC1 Drift", atControlRate, false },
    { "OSC2 Drift", atControlRate, false },
    { "OSC3 Drift", atControlRate, false },
    { "OSC4 Drift", atControlRate, false },
    { "LFO 1 Rate", atControlRate, false },
    { "LFO 2 Rate", atControlRate, false },
    { "LFO 3 Rate", atControlRate, false },
    { "LFO 4 Rate", atControlRate, false },
    { "ENV 1 Attack", atControlRate, false },
    { "ENV 1 Decay", atControlRate, false },
    { "ENV 1 Release", atControlRate, false },
    { "ENV 2 Attack", atControlRate, false },
    { "ENV 2 Decay", atControlRate, false },
    { "ENV 2 Release", atControlRate, false },
    { "ENV 3 Attack", atControlRate, false },
    { "ENV 3 Decay", atControlRate, false },
    { "ENV 3 Release", atControlRate, false },
    { "ENV 4 Attack", atControlRate, false },
    { "ENV 4 Decay", atControlRate, false },
    { "ENV 4 Release", atControlRate, false },
    { "Filter1 Vowel Morph", atControlRate, false },
    { "Filter1 Formant Shift", atControlRate, false },
    { "Filter2 Vowel Morph", atControlRate, false },
    { "Filter2 Formant Shift", atControlRate, false },
    { "LFO 1 Phase", atControlRate, false },
    { "LFO 2 Phase", atControlRate, false },
    { "LFO 3 Phase", atControlRate, false },
    { "LFO 4 Phase", atControlRate, false },
} };

// Targets 1..240 are constant text.
constexpr std::array<const char*, FxModDestination::firstParameterTarget> fixedFxNames { {
    "None",
    "FX Slot 1 Input", "FX Slot 1 Output", "FX Slot 1 Mix",
    "FX Slot 2 Input", "FX Slot 2 Output", "FX Slot 2 Mix",
    "FX Slot 3 Input", "FX Slot 3 Output", "FX Slot 3 Mix",
    "FX Slot 4 Input", "FX Slot 4 Output", "FX Slot 4 Mix",
    "FX Slot 5 Input", "FX Slot 5 Output", "FX Slot 5 Mix",
    "FX Slot 6 Input", "FX Slot 6 Output", "FX Slot 6 Mix",
    "FX Slot 7 Input", "FX Slot 7 Output", "FX Slot 7 Mix",
    "FX Slot 8 Input", "FX Slot 8 Output", "FX Slot 8 Mix",
    "FX Slot 1 Reactor Twist", "FX Slot 1 Reactor Body", "FX Slot 1 Reactor Bite", "FX Slot 1 Reactor Coupling",
    "FX Slot 2 Reactor Twist", "FX Slot 2 Reactor Body", "FX Slot 2 Reactor Bite", "FX Slot 2 Reactor Coupling",
    "FX Slot 3 Reactor Twist", "FX Slot 3 Reactor Body", "FX Slot 3 Reactor Bite", "FX Slot 3 Reactor Coupling",
    "FX Slot 4 Reactor Twist", "FX Slot 4 Reactor Body", "FX Slot 4 Reactor Bite", "FX Slot 4 Reactor Coupling",
    "FX Slot 5 Reactor Twist", "FX Slot 5 Reactor Body", "FX Slot 5 Reactor Bite", "FX Slot 5 Reactor Coupling",
    "FX Slot 6 Reactor Twist", "FX Slot 6 Reactor Body", "FX Slot 6 Reactor Bite", "FX Slot 6 Reactor Coupling",
    "FX Slot 7 Reactor Twist", "FX Slot 7 Reactor Body", "FX Slot 7 Reactor Bite", "FX Slot 7 Reactor Coupling",
    "FX Slot 8 Reactor Twist", "FX Slot 8 Reactor Body", "FX Slot 8 Reactor Bite", "FX Slot 8 Reactor Coupling",
    "FX Slot 1 Vidozi Metal", "FX Slot 1 Vidozi Tone", "FX Slot 1 Vidozi Attack", "FX Slot 1 Vidozi Raw",
    "FX Slot 2 Vidozi Metal", "FX Slot 2 Vidozi Tone", "FX Slot 2 Vidozi Attack", "FX Slot 2 Vidozi Raw",
    "FX Slot 3 Vidozi Metal", "FX Slot 3 Vidozi Tone", "FX Slot 3 Vidozi Attack", "FX Slot 3 Vidozi Raw",
    "FX Slot 4 Vidozi Metal", "FX Slot 4 Vidozi Tone", "FX Slot 4 Vidozi Attack", "FX Slot 4 Vidozi Raw",
    "FX Slot 5 Vidozi Metal", "FX Slot 5 Vidozi Tone", "FX Slot 5 Vidozi Attack", "FX Slot 5 Vidozi Raw",
    "FX Slot 6 Vidozi Metal", "FX Slot 6 Vidozi Tone", "FX Slot 6 Vidozi Attack", "FX Slot 6 Vidozi Raw",
    "FX Slot 7 Vidozi Metal", "FX Slot 7 Vidozi Tone", "FX Slot 7 Vidozi Attack", "FX Slot 7 Vidozi Raw",
    "FX Slot 8 Vidozi Metal", "FX Slot 8 Vidozi Tone", "FX Slot 8 Vidozi Attack", "FX Slot 8 Vidozi Raw",
    "FX Slot 1 Ruzuzudi Heat", "FX Slot 1 Ruzuzudi Body", "FX Slot 1 Ruzuzudi Pressure", "FX Slot 1 Ruzuzudi Tone",
    "FX Slot 2 Ruzuzudi Heat", "FX Slot 2 Ruzuzudi Body", "FX Slot 2 Ruzuzudi Pressure", "FX Slot 2 Ruzuzudi Tone",
    "FX Slot 3 Ruzuzudi Heat", "FX Slot 3 Ruzuzudi Body", "FX Slot 3 Ruzuzudi Pressure", "FX Slot 3 Ruzuzudi Tone",
    "FX Slot 4 Ruzuzudi Heat", "FX Slot 4 Ruzuzudi Body", "FX Slot 4 Ruzuzudi Pressure", "FX Slot 4 Ruzuzudi Tone",
    "FX Slot 5 Ruzuzudi Heat", "FX Slot 5 Ruzuzudi Body", "FX Slot 5 Ruzuzudi Pressure", "FX Slot 5 Ruzuzudi Tone",
    "FX Slot 6 Ruzuzudi Heat", "FX Slot 6 Ruzuzudi Body", "FX Slot 6 Ruzuzudi Pressure", "FX Slot 6 Ruzuzudi Tone",
    "FX Slot 7 Ruzuzudi Heat", "FX Slot 7 Ruzuzudi Body", "FX Slot 7 Ruzuzudi Pressure", "FX Slot 7 Ruzuzudi Tone",
    "FX Slot 8 Ruzuzudi Heat", "FX Slot 8 Ruzuzudi Body", "FX Slot 8 Ruzuzudi Pressure", "FX Slot 8 Ruzuzudi Tone",
    "FX Slot 9 Input", "FX Slot 9 Output", "FX Slot 9 Mix",
    "FX Slot 10 Input", "FX Slot 10 Output", "FX Slot 10 Mix",
    "FX Slot 11 Input", "FX Slot 11 Output", "FX Slot 11 Mix",
    "FX Slot 12 Input", "FX Slot 12 Output", "FX Slot 12 Mix",
    "FX Slot 13 Input", "FX Slot 13 Output", "FX Slot 13 Mix",
    "FX Slot 14 Input", "FX Slot 14 Output", "FX Slot 14 Mix",
    "FX Slot 15 Input", "FX Slot 15 Output", "FX Slot 15 Mix",
    "FX Slot 16 Input", "FX Slot 16 Output", "FX Slot 16 Mix",
    "FX Slot 9 Reactor Twist", "FX Slot 9 Reactor Body", "FX Slot 9 Reactor Bite", "FX Slot 9 Reactor Coupling",
    "FX Slot 10 Reactor Twist", "FX Slot 10 Reactor Body", "FX Slot 10 Reactor Bite", "FX Slot 10 Reactor Coupling",
    "FX Slot 11 Reactor Twist", "FX Slot 11 Reactor Body", "FX Slot 11 Reactor Bite", "FX Slot 11 Reactor Coupling",
    "FX Slot 12 Reactor Twist", "FX Slot 12 Reactor Body", "FX Slot 12 Reactor Bite", "FX Slot 12 Reactor Coupling",
    "FX Slot 13 Reactor Twist", "FX Slot 13 Reactor Body", "FX Slot 13 Reactor Bite", "FX Slot 13 Reactor Coupling",
    "FX Slot 14 Reactor Twist", "FX Slot 14 Reactor Body", "FX Slot 14 Reactor Bite", "FX Slot 14 Reactor Coupling",
    "FX Slot 15 Reactor Twist", "FX Slot 15 Reactor Body", "FX Slot 15 Reactor Bite", "FX Slot 15 Reactor Coupling",
    "FX Slot 16 Reactor Twist", "FX Slot 16 Reactor Body", "FX Slot 16 Reactor Bite", "FX Slot 16 Reactor Coupling",
    "FX Slot 9 Vidozi Metal", "FX Slot 9 Vidozi Tone", "FX Slot 9 Vidozi Attack", "FX Slot 9 Vidozi Raw",
    "FX Slot 10 Vidozi Metal", "FX Slot 10 Vidozi Tone", "FX Slot 10 Vidozi Attack", "FX Slot 10 Vidozi Raw",
    "FX Slot 11 Vidozi Metal", "FX Slot 11 Vidozi Tone", "FX Slot 11 Vidozi Attack", "FX Slot 11 Vidozi Raw",
    "FX Slot 12 Vidozi Metal", "FX Slot 12 Vidozi Tone", "FX Slot 12 Vidozi Attack", "FX Slot 12 Vidozi Raw",
    "FX Slot 13 Vidozi Metal", "FX Slot 13 Vidozi Tone", "FX Slot 13 Vidozi Attack", "FX Slot 13 Vidozi Raw",
    "FX Slot 14 Vidozi Metal", "FX Slot 14 Vidozi Tone", "FX Slot 14 Vidozi Attack", "FX Slot 14 Vidozi Raw",
    "FX Slot 15 Vidozi Metal", "FX Slot 15 Vidozi Tone", "FX Slot 15 Vidozi Attack", "FX Slot 15 Vidozi Raw",
    "FX Slot 16 Vidozi Metal", "FX Slot 16 Vidozi Tone", "FX Slot 16 Vidozi Attack", "FX Slot 16 Vidozi Raw",
    "FX Slot 9 Ruzuzudi Heat", "FX Slot 9 Ruzuzudi Body", "FX Slot 9 Ruzuzudi Pressure", "FX Slot 9 Ruzuzudi Tone",
    "FX Slot 10 Ruzuzudi Heat", "FX Slot 10 Ruzuzudi Body", "FX Slot 10 Ruzuzudi Pressure", "FX Slot 10 Ruzuzudi Tone",
    "FX Slot 11 Ruzuzudi Heat", "FX Slot 11 Ruzuzudi Body", "FX Slot 11 Ruzuzudi Pressure", "FX Slot 11 Ruzuzudi Tone",
    "FX Slot 12 Ruzuzudi Heat", "FX Slot 12 Ruzuzudi Body", "FX Slot 12 Ruzuzudi Pressure", "FX Slot 12 Ruzuzudi Tone",
    "FX Slot 13 Ruzuzudi Heat", "FX Slot 13 Ruzuzudi Body", "FX Slot 13 Ruzuzudi Pressure", "FX Slot 13 Ruzuzudi Tone",
    "FX Slot 14 Ruzuzudi Heat", "FX Slot 14 Ruzuzudi Body", "FX Slot 14 Ruzuzudi Pressure", "FX Slot 14 Ruzuzudi Tone",
    "FX Slot 15 Ruzuzudi Heat", "FX Slot 15 Ruzuzudi Body", "FX Slot 15 Ruzuzudi Pressure", "FX Slot 15 Ruzuzudi Tone",
    "FX Slot 16 Ruzuzudi Heat", "FX Slot 16 Ruzuzudi Body", "FX Slot 16 Ruzuzudi Pressure", "FX Slot 16 Ruzuzudi Tone",
} };

// The 256 generic parameter names, built once in fixed storage so that the
// first request may come from any thread and never touches the heap.
struct ParameterNames
{
    // 16 slots times 16 parameters gives 256 names, which must equal FxModDestination::count -
    // firstParameterTarget (497 - 241), because getFxModDestinationName indexes the text with that
    // difference.
    static constexpr int slots = 16;
    // The row stride of the flat table. It has to agree with the 16 used by decode and encode, or
    // a name would describe a different parameter than the target addresses.
    static constexpr int parametersPerSlot = 16;
    // The longest name has 23 characters, so 24 bytes with the terminator. snprintf gets this
    // limit and would cut a longer text short rather than write into the next name.
    static constexpr int length = 32; // "FX Slot 16 Parameter 16" and its terminator fit with room to spare

    // Formats all names in one pass, so after construction the table is only read and needs no
    // lock.
    ParameterNames() noexcept
    {
        // The loops count from 1 because s and p are printed as they stand, while the index counts
        // from 0. Slot 2, parameter 3 lands at (2 - 1) * 16 + 3 - 1 = 18, which is the entry for
        // target 241 + 18 = 259.
        for (int s = 1; s <= slots; ++s)
            for (int p = 1; p <= parametersPerSlot; ++p)
                std::snprintf (text[(size_t) ((s - 1) * parametersPerSlot + p - 1)].data(), (size_t) length,
                               "FX Slot %d Parameter %d", s, p);
    }

    // One flat row per name, slot by slot, in the order of the target numbers. The characters live
    // inside the object, so a pointer from data() stays valid as long as the object does.
    std::array<std::array<char, length>, slots * parametersPerSlot> text {};
};

// The sole access to the generated names. Only requests for targets 241..496 reach it, so a
// program that never asks for one never pays for the formatting.
const ParameterNames& parameterNames() noexcept
{
    // Function-local statics are initialised exactly once, even when two
    // threads arrive together; the loser waits for the winner's table.
    static const ParameterNames names;
    return names;
}

// The scope value comes from a parameter, so it is tested against 0 instead of compared with 1; a
// negative number counts as Poly too.
bool isModuleSourcePoly (int scope) noexcept
{
    // Meaningful only for sources of kind scopeModule; isPerVoiceSource does not consult the scope
    // value for the others.
    return scope != 0;
}

// Effective scope of one source: true when it acts per voice.
bool isPerVoiceSource (int source, int scope) noexcept
{
    // Unknown source numbers are harmless here: the lookup answers the None row, whose kind is
    // scopeGlobal, and the default case returns false.
    switch (getModSourceName (source).scopeKind)
    {
        // Fixed by the table, whatever scope the caller passed. Velocity with scope 0 is still per
        // voice.
        case ModSource::scopePerVoice: return true;
        // The one case where the setting decides: LFO 1 is global with scope 0 and per voice with
        // scope 1.
        case ModSource::scopeModule:   return isModuleSourcePoly (scope);
        // Covers scopeGlobal, such as the macros and the mod wheel.
        default:                       return false;
    }
}
} // namespace

//==============================================================================
FxModDestination FxModDestination::decode (int target) noexcept
{
    // Starts as slot -1, kind input, control 0. A target that matches no range below leaves it
    // that way, which is what isValid() tests.
    FxModDestination d;

    // Three consecutive targets per slot, and the remainder is the kind directly because input,
    // output and mix are 0, 1 and 2. Target 5 gives slot 4 / 3 = 1 and kind 4 % 3 = 1, "FX Slot 2
    // Output". The control stays 0.
    if (target >= 1 && target <= 24)
    {
        d.slot = (target - 1) / 3;
        d.kind = (target - 1) % 3;
    }
    else if (target >= 25 && target <= 120)
    {
        // Offset within the 96 effect controls of slots 1-8. Target 70 gives g = 45: kind reactor
        // + 1 (vidozi), slot 11 % 8 = 3, control 1, which is "FX Slot 4 Vidozi Tone".
        const int g = target - 25;
        // g / 32 is 0, 1 or 2, so reactor, vidozi and ruzuzudi must remain consecutive and in this
        // order in the Kind enum.
        d.kind = reactor + g / 32;
        // g / 4 runs on through all three effects, from 0 to 23; the remainder by 8 brings it back
        // to a slot within one effect.
        d.slot = (g / 4) % 8;
        d.control = g % 4;
    }
    else if (target >= 121 && target <= 144)
    {
        // The same three-per-slot layout as targets 1..24, moved to slots 9-16. Target 130 gives
        // slot 8 + 9 / 3 = 11 and kind 0, "FX Slot 12 Input".
        d.slot = 8 + (target - 121) / 3;
        d.kind = (target - 121) % 3;
    }
    else if (target >= 145 && target <= 240)
    {
        // Mirrors the 25..120 block, with 8 added to the slot. Target 200 gives g = 55: vidozi,
        // slot 8 + 13 % 8 = 13, control 3, "FX Slot 14 Vidozi Raw".
        const int g = target - 145;
        d.kind = reactor + g / 32;
        d.slot = 8 + (g / 4) % 8;
        d.control = g % 4;
    }
    else if (target >= firstParameterTarget && target < count)
    {
        // Here all 16 slots form one run, with no split into halves. Target 300 gives g = 59, slot
        // 3, control 11, "FX Slot 4 Parameter 12"; the last target, 496, gives slot 15, control
        // 15.
        const int g = target - firstParameterTarget;
        d.kind = parameter;
        d.slot = g / 16;
        d.control = g % 16;
    }

    // For 0, negative numbers and 497 upwards the slot is still -1, so callers should check
    // isValid() before using it as an index.
    return d;
}

// The exact inverse of decode: every target 1..496 survives a round trip, and a combination that
// names no target gives 0, the number of None. Any change to the ranges must be made in both
// functions and in the name tables.
int FxModDestination::encode (int slot, int kind, int control) noexcept
{
    // Also takes the slot -1 of a failed decode, so None encodes back to 0.
    if (slot < 0 || slot >= 16)
        return 0;

    // The 120 is the size of one half: 8 slots times 3 levels plus 3 effects times 32 controls, 24
    // + 96.
    const int half = slot / 8;   // slots 9-16 follow 120 targets later
    const int inHalf = slot % 8;

    // Levels have a single control, so anything but control 0 is refused instead of spilling into
    // a neighbouring target. Slot 9, mix gives 1 + 120 + 3 + 2 = 126.
    if (kind >= input && kind <= mix)
        return control == 0 ? 1 + 120 * half + 3 * inHalf + kind : 0;

    // The control limit of 4 keeps the sum inside its slot; a 4 would otherwise name the next
    // slot's first control. Slot 13, vidozi, control 3 gives 25 + 120 + 32 + 20 + 3 = 200.
    if (kind >= reactor && kind <= ruzuzudi)
        return control >= 0 && control < 4 ? 25 + 120 * half + 32 * (kind - reactor) + 4 * inHalf + control : 0;

    // Uses the whole slot number, since this block is not split in halves: slot 3, control 11
    // gives 241 + 48 + 11 = 300.
    if (kind == parameter)
        return control >= 0 && control < 16 ? firstParameterTarget + 16 * slot + control : 0;

    // Reached for a kind outside the enum, which the plain int argument allows.
    return 0;
}

//==============================================================================
const ModSource& getModSourceName (int source) noexcept
{
    // The returned reference points into the constant table, so it never expires and callers may
    // keep it or the name inside it. The range test comes before the cast, so a negative number
    // selects row 0 rather than a huge index.
    return sourceTable[source >= 0 && source < ModSource::count ? (size_t) source : 0];
}

const ModDestination& getModDestinationName (int destination) noexcept
{
    // Same rule as for sources: 84 is the last real destination, and 85 or -1 answers "None".
    return destinationTable[destination >= 0 && destination < ModDestination::count ? (size_t) destination : 0];
}

const char* getFxModDestinationName (int target) noexcept
{
    // Constant text, including target 0; this path never triggers construction of the parameter
    // names.
    if (target >= 0 && target < FxModDestination::firstParameterTarget)
        return fixedFxNames[(size_t) target];

    // The first call to get here builds all 256 names. Target 300 reads entry 59, the same offset
    // that decode splits into slot 3 and control 11.
    if (target >= FxModDestination::firstParameterTarget && target < FxModDestination::count)
        return parameterNames().text[(size_t) (target - FxModDestination::firstParameterTarget)].data();

    // Negative targets and those from 497 up read "None", so the result is never null.
    return fixedFxNames[0];
}

const char* getModDestinationRateTag (int destination) noexcept
{
    // The leading space lets the tag be appended straight to a name. Number 0 and numbers outside
    // the table get the audio-rate text, because that is how the None row is marked.
    return getModDestinationName (destination).controlRate ? " [control-rate target]" : " [audio-rate target]";
}

const char* getModSourceScopeParameterId (int source) noexcept
{
    // These six cases are exactly the rows marked moduleScope in sourceTable. A new source of that
    // kind needs a case here as well, or its scope setting cannot be found.
    switch (source)
    {
        case ModSource::lfo1:  return "lfo1Scope";
        case ModSource::lfo2:  return "lfo2Scope";
        case ModSource::lfo3:  return "lfo3Scope";
        case ModSource::lfo4:  return "lfo4Scope";
        case ModSource::mseg1: return "mseg1Scope";
        case ModSource::mseg2: return "mseg2Scope";
        default:               return nullptr;
    }
}

bool isPerVoiceModRoute (int source, int sourceModuleScope, int via, int viaModuleScope) noexcept
{
    // Either end is enough, so the via source is not examined once the main source is per voice.
    if (isPerVoiceSource (source, sourceModuleScope))
        return true;

    // A global source becomes per voice through its via: Macro 1 with via LFO 2 is global while
    // that LFO's scope is 0 and per voice when it is 1.
    return via != 0 && isPerVoiceSource (via, viaModuleScope);
}

bool isGlobalFxModRoute (int fxTarget, bool routeIsPerVoice) noexcept
{
    // Only 0 counts as no target; the upper range is not checked here. The flag is meant to carry
    // the answer of isPerVoiceModRoute for the same route.
    return fxTarget != 0 && ! routeIsPerVoice;
}

bool isModDestinationAvailable (int destination, bool routeIsPerVoice) noexcept
{
    // None can never be routed to, whichever way the route runs.
    if (destination == 0)
        return false;

    // Needs both conditions to refuse: a globalOnly destination still accepts a global route.
    if (destination >= 1 && destination < ModDestination::count)
        return ! (getModDestinationName (destination).globalOnly && routeIsPerVoice);

    // Numbers outside the synth table, negative ones included, have no globalOnly flag to consult
    // and are reported as available.
    return true;
}
} // namespace orvel
