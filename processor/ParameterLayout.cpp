/*
 * Works out the plug-in's parameter list once per process and makes the parameters of each
 * instance from it. The add functions append recipes to a LayoutBuilder, buildParameterRecipes
 * calls them in a fixed order, and parameterRecipes keeps the result in a static.
 * createParameterLayout turns the recipes into parameter objects, while
 * orvel::parameterLayoutIndex finds a recipe's position by its id. That position is also the place
 * in the layout, so a recipe inserted, moved or dropped shifts the index of those behind it. Float
 * values travel between real and normalised form through PreciseMapping.
 */
#include "processor/ParameterLayout.h"

#include "engine/EngineSettings.h"
#include "processor/SharedTables.h"

#include <cmath>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace orvel
{
// A choice parameter's value is the index of its text, so the order here is part of what a saved
// sound means: LFO 3 sits at 28, far from LFO 2 at 2. Even a text added at the end changes the
// normalised form, since JUCE spreads the indices evenly over 0 to 1: with 34 texts index 1 is
// 1/33, with 35 it would be 1/34. The Source and Via fields of the modulation routes both use this
// list.
const juce::StringArray& modSourceChoiceTexts()
{
    static const juce::StringArray texts {
        "None", "LFO 1", "LFO 2", "ENV 2", "ENV 3", "Velocity", "Mod Wheel", "Aftertouch",
        "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8",
        "MSEG 1", "MSEG 2", "AMP ENV", "Key Track", "Note Random", "Gate", "Pitch Bend",
        "Channel Pressure", "Poly Pressure", "Vector Motion X", "Vector Motion Y", "MPE Timbre",
        "LFO 3", "LFO 4", "ENV 4", "Release Velocity", "MIDI CC", "MPE Pressure"
    };
    return texts;
}

// The 45 texts are found by index, as in the source list, and the same targets of different
// oscillators do not lie together: OSC2 WT Pos is 2, OSC3 WT Pos is 17. Code that turns the index
// into a target must follow this order, not work out a position from the oscillator number.
const juce::StringArray& legacyModDestinationChoiceTexts()
{
    static const juce::StringArray texts {
        "None", "OSC1 WT Pos", "OSC2 WT Pos", "Filter1 Cutoff", "Filter1 Resonance", "OSC1 Pitch",
        "OSC2 Pitch", "OSC1 Pan", "OSC2 Pan", "OSC1 Level", "OSC2 Level", "Filter2 Cutoff",
        "Filter2 Resonance", "FM Amount", "Ring Amount", "OSC1 Warp", "OSC2 Warp", "OSC3 WT Pos",
        "OSC4 WT Pos", "OSC3 Pitch", "OSC4 Pitch", "OSC3 Pan", "OSC4 Pan", "OSC3 Level",
        "OSC4 Level", "OSC3 Warp", "OSC4 Warp", "Vector X", "Vector Y", "Vector Morph",
        "All OSC WT Pos", "All OSC Pitch", "All OSC Warp", "Amp Level", "Sub Level", "Noise Level",
        "Both Filter Cutoff", "Both Filter Resonance", "Filter1 Drive", "Filter1 Mix",
        "Filter1 Key Track", "Filter2 Drive", "Filter2 Mix", "Filter2 Key Track", "Filter Balance"
    };
    return texts;
}
} // namespace orvel

namespace
{
using juce::String;
using juce::StringArray;
using Range = juce::NormalisableRange<float>;

// The framework's skewed mapping, computed in double precision. In float, a
// value's normalised form maps back a few hundredths off near the top of a
// wide skewed range (18000 Hz came back as 18000.01 Hz after a reset); in
// double, only the final rounding to float remains, well inside half an interval.
// 10 to the number of decimals the interval has (1 for whole steps, 100 for 0.01, at most 10^6).
double decimalScale (float interval)
{
    // For 0.01 the loop runs twice, over 0.01 and 0.1, and stops at 1 with a scale of 100. An
    // interval of 0 does not enter it and gives 1.
    double scale = 1.0, b = (double) interval;
    // The test for a rounded value of 0 keeps tiny steps going: 0.000005 differs from 0 by less
    // than the tolerance and would otherwise pass as a whole number at once. The tolerance itself
    // is there because the float 0.01 times 100 is not exactly 1. Six rounds at most bound the
    // scale for an interval that has no short decimal form.
    for (int d = 0; d < 6 && b > 0.0 && (std::round (b) == 0.0 || std::abs (b - std::round (b)) > 1.0e-5); ++d)
    {
        b *= 10.0;
        scale *= 10.0;
    }
    return scale;
}

// The mapping one range uses, in double precision. Sixteen bytes, so that
// the range's function objects hold it in place: thousands of ranges are made
// for every instance, and none of them then allocates.
struct PreciseMapping
{
    // Exponent used on the way from value to proportion; the way back uses 1 / skew. 1 is a
    // straight line, and below 1 the low end of the range gets more of the travel.
    double skew;
    // Distance between two legal values in the parameter's own unit. 0 means no grid, and snap
    // then only clamps.
    float interval;
    float scale; // decimalScale (interval): a power of ten up to 10^6, exact in a float

    // Undoes the exponent of to0to1 by taking p to the power 1 / skew. For the filter cutoff, 20
    // to 20000 Hz centred on 1000, skew is about 0.23: a proportion of 0.5 becomes about 0.049,
    // and 20 + 19980 * 0.049 lands on 1000 Hz. The result is not on the grid yet; that is the task
    // of snap.
    float from0to1 (float start, float end, float proportion) const
    {
        auto p = juce::jlimit (0.0, 1.0, (double) proportion);
        // The logarithm of 0 is not finite, so a proportion of 0 skips the power and gives the
        // start of the range directly. A linear range skips it too and stays free of the rounding
        // that exp and log bring.
        if (skew != 1.0 && p > 0.0)
            p = std::exp (std::log (p) / skew);
        return (float) ((double) start + ((double) end - (double) start) * p);
    }

    // Gives the nearest legal value, with the grid counted from start and not from 0. With a start
    // of 0 and a step of 0.01, 33.337 lies 3333.7 steps up, is rounded to 3334 steps and returns
    // 33.34. A value exactly between two steps goes to the upper one.
    float snap (float start, float end, float value) const
    {
        auto v = (double) value;
        if (interval > 0.0f)
        {
            // The step as written (0.001, not the float 0.0010000000475): over ten
            // million steps the float's error alone would move a value by half a step,
            // and a value snapped twice would not stay where it was.
            const auto step = std::round ((double) interval * scale) / scale;
            v = (double) start + step * std::floor ((v - (double) start) / step + 0.5);
            // Nor must it leave -0.0000022 where 0 is meant.
            v = std::round (v * scale) / scale;
        }
        // The clamp comes last, so that a value from outside, or a last step that would overshoot
        // the end, still comes back inside the range. For an interval of 0 it is the only thing
        // done.
        return (float) juce::jlimit ((double) start, (double) end, v);
    }

    // Finds the proportion for a value and then tests it by running the whole way back through
    // from0to1 and snap. The width of the range is a divisor, so end has to differ from start. A
    // value outside the range gives 0 or 1.
    float to0to1 (float start, float end, float value) const
    {
        auto p = juce::jlimit (0.0, 1.0, ((double) value - (double) start) / ((double) end - (double) start));
        if (skew != 1.0)
            p = std::pow (p, skew);
        const auto proportion = (float) p;

        // A host stores the proportion and a saved state the value: the value
        // read back from the proportion must be this value, or a state restored
        // in another instance moves by a float step. Rounding in both
        // directions can miss it by one step of the proportion.
        const auto readBack = [&] (float q) { return snap (start, end, from0to1 (start, end, q)); };
        // An exact float comparison is meant here: the goal is the same bits, not a value close
        // by. It can succeed only for a value that snap would leave alone.
        if (readBack (proportion) == value)
            return proportion;
        // The lower neighbour is tried first, then the upper one. The step is the smallest a float
        // can make, so the position on the travel does not visibly change.
        for (const auto neighbour : { std::nextafter (proportion, 0.0f), std::nextafter (proportion, 1.0f) })
            if (neighbour >= 0.0f && neighbour <= 1.0f && readBack (neighbour) == value)
                return neighbour;
        // Reached when neither the proportion nor a neighbour reads back to the value, as with a
        // value off the grid: 33.337 on a 0.01 grid reads back as 33.34. The plain rounded
        // proportion is then the answer.
        return proportion;
    }
};

// Builds a range whose three conversions run through one PreciseMapping. The lambdas take their
// own copy of it, so the range can be copied and kept after this function has returned. linear,
// skewed and centred end up here and differ only in the skew they pass.
Range precise (float minimum, float maximum, float interval, double skew)
{
    const PreciseMapping m { skew, interval, (float) decimalScale (interval) };
    // Breaks the build if a new field makes the mapping larger than 16 bytes or gives it a
    // constructor or destructor that does work. Either could push the function objects out of
    // their in-place storage and cost an allocation per conversion and range.
    static_assert (sizeof (m) <= 16 && std::is_trivially_copyable_v<PreciseMapping>);
    Range range (
        minimum, maximum,
        [m] (float start, float end, float proportion) { return m.from0to1 (start, end, proportion); },
        [m] (float start, float end, float value) { return m.to0to1 (start, end, value); },
        [m] (float start, float end, float value) { return m.snap (start, end, value); });
    // Read by the editor's sliders (their step and drag feel).
    range.interval = interval;
    // JUCE's range uses the function objects for its conversions when they are set, so this field
    // does not bend the values a second time.
    range.skew = (float) skew;
    return range;
}

// Skew given by the value that sits at the middle of the normalised travel.
Range centred (float minimum, float maximum, float interval, float centre)
{
    // Solves p to the power skew = 0.5 for the p where the centre lies. For 0 to 200 with a centre
    // of 30, p is 0.15 and the skew log(0.5) / log(0.15), about 0.365. The centre has to lie
    // strictly between the two ends: at the minimum the inner logarithm has no finite value, and
    // at the maximum it is 0 and would be divided by.
    const auto skew = std::log (0.5) / std::log (((double) centre - minimum) / ((double) maximum - minimum));
    return precise (minimum, maximum, interval, skew);
}

// A skew of exactly 1 is what from0to1 and to0to1 compare with to leave out the power, so this
// must stay the plain constant.
Range linear (float minimum, float maximum, float interval) { return precise (minimum, maximum, interval, 1.0); }

// For ranges given by their exponent instead of their middle. With 1 to 10000 ms and 0.35, half
// the travel is 1 + 9999 * 0.138, about 1381 ms.
Range skewed (float minimum, float maximum, float interval, float skew) { return precise (minimum, maximum, interval, (double) skew); }

// Counts from 1: 1 gives A and 4 gives D. The scene corners and the oscillator names use it with
// their 1-based loop counters.
String letter (int index) { return String::charToString ((juce::juce_wchar) ('A' + index - 1)); }

// Both ends are included, so 2 to 32 gives 31 texts, and a last number below the first gives an
// empty list. As a choice is stored by index, the number shown is the index plus first; the
// defaults passed along with these lists have that offset taken off.
StringArray numberTexts (const String& prefix, int first, int last)
{
    StringArray texts;
    for (int i = first; i <= last; ++i)
        texts.add (prefix + String (i));
    return texts;
}

// These lists are built when the program or plug-in is loaded. The recipes copy from them, so the
// parameter list may be asked for only after that, not from the constructor of another global
// object.
const StringArray offOn { "Off", "On" };
const StringArray freeRetrig { "Free", "Retrig" };
const StringArray legacyExtended { "Legacy", "Extended" };
const StringArray legacyTransport { "Legacy", "Transport" };
const StringArray bipolarUnipolar { "Bipolar", "Unipolar" };
const StringArray globalPoly { "Global", "Poly" };
const StringArray freeHostSync { "Free", "Host Sync" };
// Shared by the oscillators, which start on index 0, Filter 1, and by the sub oscillator and the
// noise, which start on index 2, Both.
const StringArray filterRouteTexts { "Filter 1", "Filter 2", "Both", "Direct" };
// Not interchangeable with the list below, though the texts overlap: index 2 is 1/16 here and 1
// Bar there. The arpeggiator and the step sequencer use this one, the MSEGs and the vector motion
// the other.
const StringArray noteRateTexts { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" };
const StringArray syncRateTexts { "4 Bars", "2 Bars", "1 Bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/16T" };
const StringArray envRetriggerTexts { "From Zero", "From Current" };

// What one parameter is made from: the arguments of its constructor. The list
// is worked out once per process; every instance makes its parameters from it,
// sharing the ids, names, ranges and choice texts instead of building six
// thousand of each again.
struct ParameterRecipe
{
    enum Kind { floatKind, choiceKind, boolKind, intKind };

    // Decides which of the fields below make reads. The add functions fill the fields by position
    // in a braced list, so the order of kind, id, name, range and defaultValue must not change
    // without them.
    Kind kind;
    String id;
    String name;
    Range range {};             // float
    // Kept as declared, without being snapped to the range. createParameterLayout and cloneSlotOne
    // both pass it through the range before it counts.
    float defaultValue = 0.0f;  // float: the real value; bool: 0 or 1
    StringArray choices {};     // choice
    // Serves two kinds: an index from 0 for a choice, the real value for an int.
    int defaultIndex = 0;       // choice; int: the default
    int minimum = 0;            // int
    int maximum = 0;            // int
    bool automatable = true;    // bool

    // Makes a new parameter object on each call and leaves the recipe as it was, so that one
    // recipe can serve many instances. The caller owns the result.
    std::unique_ptr<juce::RangedAudioParameter> make() const
    {
        // The 1 is JUCE's version hint, the same for the whole list. Plug-in formats that order
        // parameters by it see them as one generation.
        const juce::ParameterID parameterId { id, 1 };
        switch (kind)
        {
            case floatKind: return std::make_unique<juce::AudioParameterFloat> (parameterId, name, range, defaultValue);
            case choiceKind: return std::make_unique<juce::AudioParameterChoice> (parameterId, name, choices, defaultIndex);
            case boolKind:
                // Only bools pass on the automatable flag; setting it in a recipe of another kind
                // has no effect.
                return std::make_unique<juce::AudioParameterBool> (parameterId, name, defaultValue != 0.0f,
                                                                   juce::AudioParameterBoolAttributes().withAutomatable (automatable));
            case intKind: return std::make_unique<juce::AudioParameterInt> (parameterId, name, minimum, maximum, defaultIndex);
        }
        // Not reached for the four kinds above; it gives the function a result on each path.
        return nullptr;
    }
};

// Collects the recipes in the order of the calls and notes on the side which of them belong to FX
// slot 1. cloneSlotOne later walks those notes and appends the same set for another slot. The
// builder lives only while buildParameterRecipes runs, which takes the finished list out of it.
class LayoutBuilder
{
public:
    // The position in this list is what orvel::parameterLayoutIndex returns, so recipes are only
    // ever added at the end.
    std::vector<ParameterRecipe> recipes;

    void addFloatParameter (const String& id, const String& name, Range range, float defaultValue)
    {
        // The test has to come before the push: the size of the list is then the index that the
        // new recipe is about to get.
        if (isSlotOneId (id))
            slotOne.push_back (recipes.size());
        recipes.push_back ({ ParameterRecipe::floatKind, id, name, std::move (range), defaultValue });
    }

    void addChoiceParameter (const String& id, const String& name, const StringArray& texts, int defaultIndex)
    {
        if (isSlotOneId (id))
            slotOne.push_back (recipes.size());
        // The recipe itself is made by the direct version, so the two ways of adding a choice
        // cannot drift apart; this one only adds the note for slot 1.
        addDirectChoice (id, name, texts, defaultIndex);
    }

    // Parameters created directly bypass the slot-1 clone list.
    void addDirectFloat (const String& id, const String& name, Range range, float defaultValue)
    {
        recipes.push_back ({ ParameterRecipe::floatKind, id, name, std::move (range), defaultValue });
    }

    // The two direct functions differ from their counterparts only for an id of slot 1. A
    // parameter of another part of the synth gives the same recipe either way.
    void addDirectChoice (const String& id, const String& name, const StringArray& texts, int defaultIndex)
    {
        ParameterRecipe recipe { ParameterRecipe::choiceKind, id, name };
        recipe.choices = texts;
        recipe.defaultIndex = defaultIndex;
        recipes.push_back (std::move (recipe));
    }

    // Bools are not noted for slot 1, so cloneSlotOne does not repeat them. A bool that belongs to
    // each slot, such as ShimmerCascade, has to be added in a loop over all slots instead.
    void addBool (const String& id, const String& name, bool defaultValue, bool automatable = true)
    {
        ParameterRecipe recipe { ParameterRecipe::boolKind, id, name };
        recipe.defaultValue = defaultValue ? 1.0f : 0.0f;
        recipe.automatable = automatable;
        recipes.push_back (std::move (recipe));
    }

    // Not noted for slot 1 either, and cloneSlotOne could not copy an int: whatever is not a
    // choice is treated there as a float with a range.
    void addInt (const String& id, const String& name, int minimum, int maximum, int defaultValue)
    {
        ParameterRecipe recipe { ParameterRecipe::intKind, id, name };
        recipe.minimum = minimum;
        recipe.maximum = maximum;
        recipe.defaultIndex = defaultValue;
        recipes.push_back (std::move (recipe));
    }

    // Slots 9..16 are copies of slot 1, in the order slot 1's parameters were made.
    void cloneSlotOne (int slot)
    {
        const auto slotName = "FX Slot " + String (slot) + " ";
        // The adds inside this loop must not append to slotOne, or the vector would change under
        // the iteration. They do not: the ids made here start with fxSlot9 or with fxSlot1 and a
        // second digit, and isSlotOneId turns both down.
        for (const auto index : slotOne)
        {
            const auto entry = recipes[index]; // a copy: the adds below grow the list
            // Seven characters are the length of "fxSlot1": for slot 12, fxSlot1Mix gives Mix and
            // then fxSlot12Mix.
            const auto id = "fxSlot" + String (slot) + entry.id.substring (7);
            // The name as slot 1's parameter reports it (at most 128 characters).
            const auto name = entry.name.substring (0, 128).replace ("FX Slot 1 ", slotName);

            if (entry.kind == ParameterRecipe::choiceKind)
            {
                addChoiceParameter (id, name, entry.choices, entry.defaultIndex);
            }
            else
            {
                // Slot 1's default as its parameter reports it: snapped, normalised and mapped back.
                const auto& range = entry.range;
                // The last step maps back without snapping again. On a skewed range, such as the
                // delay lowpass, the clone's declared default can therefore lie a hair beside slot
                // 1's 8500 and need not be the same float.
                const auto defaultValue = range.convertFrom0to1 (range.convertTo0to1 (range.snapToLegalValue (entry.defaultValue)));
                addFloatParameter (id, name, range, defaultValue);
            }
        }
    }

private:
    // Indices and not pointers, because recipes may move its contents when it grows. They stay
    // right as long as nothing is inserted or removed in the middle.
    std::vector<size_t> slotOne; // indices into recipes

    // A slot-1 id begins with "fxSlot1" and has no further digit (slots 10..16 have one).
    static bool isSlotOneId (const String& id)
    {
        // The character after the 1 decides: in fxSlot1Mix it is M, in fxSlot12Mix it is 2.
        // Without this test the clones for slots 10 and up would count as slot 1 as well.
        return id.startsWith ("fxSlot1") && ! juce::CharacterFunctions::isDigit (id[7]);
    }
};

//==============================================================================
// Oscillators
struct OscillatorIds
{
    // oscillatorIds fills both rows by position, so the names below have to stay in the same order
    // as these ids.
    String position, phase, pan, coarse, fine, gain;
    String positionName, phaseName, panName, coarseName, fineName, gainName;
};

// Oscillator 1 has ids without a number, such as pan and coarseSemitones, while the others follow
// one pattern, such as osc3Pan. The names are regular for all four. Sounds are restored by id, so
// the irregular ones have to stay, and new code should take the ids from here instead of putting
// them together.
OscillatorIds oscillatorIds (int n)
{
    const auto osc = "OSC" + String (n) + " ";
    if (n == 1)
        return { "wavetablePosition", "phaseDegrees", "pan", "coarseSemitones", "fineCents", "oscillatorGain",
                 osc + "Wavetable Position", osc + "Phase", osc + "Pan", osc + "Coarse", osc + "Fine", osc + "Level" };

    const auto prefix = "osc" + String (n);
    return { prefix + "WavetablePosition", prefix + "PhaseDegrees", prefix + "Pan", prefix + "CoarseSemitones",
             prefix + "FineCents", prefix + "Gain",
             osc + "Wavetable Position", osc + "Phase", osc + "Pan", osc + "Coarse", osc + "Fine", osc + "Level" };
}

float oscillatorPositionDefault (int n)
{
    // The four oscillators start at different places in their wavetables. n has to be 1 to 4,
    // because it is used as an index without a check.
    static constexpr float defaults[] { 0.0f, 66.0f, 33.0f, 100.0f };
    return defaults[n - 1];
}

// Oscillator 1 starts at -6, the other three at the bottom of the level range. Their Enabled
// switches all start on, so in a new sound it is the level that sets them apart.
float oscillatorGainDefault (int n) { return n == 1 ? -6.0f : -100.0f; }

// An oscillator's fields are split over three functions because the unison settings stand between
// the phase and the pan of oscillator 1. buildParameterRecipes calls the parts one by one for it,
// and addIndexedOscillator calls them in a row for the others.
void addOscillatorPosition (LayoutBuilder& b, int n)
{
    const auto ids = oscillatorIds (n);
    b.addFloatParameter (ids.position, ids.positionName, linear (0.0f, 100.0f, 0.01f), oscillatorPositionDefault (n));
}

void addOscillatorPhase (LayoutBuilder& b, int n)
{
    const auto ids = oscillatorIds (n);
    b.addFloatParameter (ids.phase, ids.phaseName, linear (0.0f, 360.0f, 0.01f), 0.0f);
}

// Coarse is an int in semitones, two octaves either way, while fine is a float in cents, one
// semitone either way. They are separate parameters with separate ids, so neither carries over
// into the other.
void addOscillatorTuningAndLevel (LayoutBuilder& b, int n, bool includePan)
{
    const auto ids = oscillatorIds (n);
    if (includePan)
        b.addFloatParameter (ids.pan, ids.panName, linear (-100.0f, 100.0f, 0.01f), 0.0f);
    b.addInt (ids.coarse, ids.coarseName, -24, 24, 0);
    b.addFloatParameter (ids.fine, ids.fineName, linear (-100.0f, 100.0f, 0.01f), 0.0f);
    b.addFloatParameter (ids.gain, ids.gainName, linear (-100.0f, 0.0f, 0.01f), oscillatorGainDefault (n));
}

// Appends six recipes in a row: position, phase, pan, coarse, fine and level. Used for oscillators
// 2 to 4.
void addIndexedOscillator (LayoutBuilder& b, int n)
{
    addOscillatorPosition (b, n);
    addOscillatorPhase (b, n);
    addOscillatorTuningAndLevel (b, n, true);
}

void addWarp (LayoutBuilder& b, int n)
{
    const auto osc = "osc" + String (n);
    const auto name = "OSC" + String (n) + " ";
    // Both warp fields start neutral: the mode on Off and the amount at 0.
    b.addChoiceParameter (osc + "WarpMode", name + "Warp Mode", { "Off", "Bend +", "Bend -", "Asym", "PWM", "Fold" }, 0);
    b.addFloatParameter (osc + "WarpAmount", name + "Warp Amount", linear (0.0f, 100.0f, 0.01f), 0.0f);
}

void addFilterRoute (LayoutBuilder& b, int n)
{
    b.addChoiceParameter ("osc" + String (n) + "FilterRoute", "OSC" + String (n) + " Filter Route", filterRouteTexts, 0);
}

// The FM fields share their defaults with a default FM settings record.
void addFmBank (LayoutBuilder& b, const String& idPrefix, const String& namePrefix, bool ownBank)
{
    // The FM settings hold fractions and seconds, the parameters percent and milliseconds, hence
    // the factors of 100 and 1000: a level of 0.5 becomes 50, an attack of 0.005 s becomes 5 ms. A
    // change to the defaults in FmSettings therefore also changes the defaults of all five banks
    // made here.
    const orvel::FmSettings defaults;
    // ownBank changes only the names shown, not the ids, which follow from idPrefix. The shared
    // bank gives fm4Index and "FM Operator Index"; the second oscillator's own bank gives
    // osc2Fm4Index and "OSC B FM Index".
    b.addChoiceParameter (idPrefix + "Algorithm", ownBank ? namePrefix + "FM Algorithm" : "FM Operator Algorithm",
                          { "Serial D>C>B>A", "D+B+C > A", "D>C / B>A", "D>C+B > A", "D+C>B>A", "Four Carriers" }, 0);
    b.addFloatParameter (idPrefix + "Index", ownBank ? namePrefix + "FM Index" : "FM Operator Index",
                         linear (0.0f, 100.0f, 0.01f), defaults.index * 100.0f);
    b.addFloatParameter (idPrefix + "Feedback", ownBank ? namePrefix + "FM Feedback" : "FM Operator Feedback",
                         linear (0.0f, 90.0f, 0.01f), defaults.feedback * 100.0f);
    // This list has its own order and must not be read with the indices of modSourceChoiceTexts:
    // index 3 is LFO 3 here and ENV 2 there.
    b.addChoiceParameter (idPrefix + "ModSource", ownBank ? namePrefix + "FM Index Mod Source" : "FM Index Mod Source",
                          { "Off", "LFO 1", "LFO 2", "LFO 3", "LFO 4", "ENV 2", "ENV 3", "ENV 4", "Macro 1", "Macro 2",
                            "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8", "Velocity" },
                          0);
    b.addFloatParameter (idPrefix + "ModDepth", ownBank ? namePrefix + "FM Index Mod Depth" : "FM Index Mod Depth",
                         linear (-100.0f, 100.0f, 0.01f), defaults.modDepth * 100.0f);

    for (int k = 1; k <= 4; ++k)
    {
        // k counts from 1 for the ids and names, the array from 0.
        const auto& op = defaults.operators[(size_t) (k - 1)];
        const auto id = idPrefix + "Op" + String (k);
        // The shared bank names its operators by letter, A to D, an oscillator's own bank by
        // number. The ids use the number in both, so operator C of the shared bank is fm4Op3.
        const auto name = ownBank ? namePrefix + "FM Operator " + String (k) + " " : "FM Operator " + letter (k) + " ";
        // The range begins at 1 ms and not at 0. An operator time below that in FmSettings would
        // start at 1 ms, because the mapping clamps it.
        const auto time = skewed (1.0f, 10000.0f, 0.1f, 0.35f);
        b.addFloatParameter (id + "Ratio", name + "Ratio", linear (0.125f, 16.0f, 0.001f), op.ratio);
        b.addFloatParameter (id + "Level", name + "Level", linear (0.0f, 100.0f, 0.01f), op.level * 100.0f);
        b.addFloatParameter (id + "Attack", name + "Attack", time, op.attackSeconds * 1000.0f);
        b.addFloatParameter (id + "Decay", name + "Decay", time, op.decaySeconds * 1000.0f);
        b.addFloatParameter (id + "Sustain", name + "Sustain", linear (0.0f, 100.0f, 0.01f), op.sustain * 100.0f);
        b.addFloatParameter (id + "Release", name + "Release", time, op.releaseSeconds * 1000.0f);
    }
}

//==============================================================================
// Filters
void addFilterCore (LayoutBuilder& b, int n)
{
    // Filter 1 has ids without a number here, such as filterCutoffHz, against filter2CutoffHz.
    // Other fields of the same filter do carry it, such as filter1Model and filter1Mix, so the
    // prefix cannot be guessed from the filter alone.
    const bool first = n == 1;
    const String id = first ? "filter" : "filter2";
    const String name = first ? "Filter " : "Filter 2 ";
    // Filter 1 starts as a low-pass, filter 2 on index 3, Bypass.
    b.addChoiceParameter (id + "Mode", name + "Type", { "LP", "HP", "BP", "Bypass" }, first ? 0 : 3);
    // 1000 Hz lies in the middle of the travel, so the default of 18000 Hz comes out at about
    // 0.976. With steps of 0.01 Hz the range has nearly two million legal values, which is where
    // the double precision of PreciseMapping is needed.
    b.addFloatParameter (id + "CutoffHz", name + "Cutoff", centred (20.0f, 20000.0f, 0.01f, 1000.0f), 18000.0f);
    b.addFloatParameter (id + "Resonance", name + "Resonance", linear (0.0f, 100.0f, 0.01f), 0.0f);
    b.addFloatParameter (id + "DriveDb", name + "Drive", linear (0.0f, 24.0f, 0.01f), 0.0f);
    b.addFloatParameter (id + "KeyTracking", name + "Key Tracking", linear (0.0f, 100.0f, 0.01f), 0.0f);
}

//==============================================================================
// Envelopes, LFOs, MSEGs
void addEnvelopeTimes (LayoutBuilder& b, int n)
{
    static constexpr float attack[] { 10.0f, 250.0f, 5.0f };
    static constexpr float decay[] { 250.0f, 750.0f, 300.0f };
    static constexpr float sustain[] { 0.0f, 50.0f, 0.0f };
    static constexpr float release[] { 250.0f, 1000.0f, 500.0f };
    // Envelopes 2 to 4 fill rows 0 to 2 of the tables above; envelope 3 takes the second column
    // with 250 ms, 750 ms, 50 % and 1000 ms. Another number would read outside them. The amplitude
    // envelope is not made here, since its ids have no number.
    const auto i = (size_t) (n - 2);
    const auto id = "env" + String (n);
    const auto name = "ENV " + String (n) + " ";
    b.addFloatParameter (id + "AttackMs", name + "Attack", linear (0.0f, 5000.0f, 0.1f), attack[i]);
    b.addFloatParameter (id + "DecayMs", name + "Decay", linear (0.0f, 5000.0f, 0.1f), decay[i]);
    b.addFloatParameter (id + "Sustain", name + "Sustain", linear (0.0f, 100.0f, 0.01f), sustain[i]);
    b.addFloatParameter (id + "ReleaseMs", name + "Release", linear (0.0f, 10000.0f, 0.1f), release[i]);
}

// The id comes in from the caller because the amplitude envelope is called ampEnv and has no
// number. withVelocity is false for it: it has its own velocityAmount parameter, made next to its
// attack and release.
void addEnvelopeShape (LayoutBuilder& b, const String& id, const String& name, bool withVelocity)
{
    b.addFloatParameter (id + "HoldMs", name + "Hold", linear (0.0f, 10000.0f, 0.1f), 0.0f);
    b.addFloatParameter (id + "AttackCurve", name + "Attack Curve", linear (-100.0f, 100.0f, 0.1f), 0.0f);
    b.addFloatParameter (id + "DecayCurve", name + "Decay Curve", linear (-100.0f, 100.0f, 0.1f), 0.0f);
    b.addFloatParameter (id + "ReleaseCurve", name + "Release Curve", linear (-100.0f, 100.0f, 0.1f), 0.0f);
    if (withVelocity)
        b.addFloatParameter (id + "Velocity", name + "Velocity", linear (0.0f, 100.0f, 0.01f), 0.0f);
    b.addChoiceParameter (id + "Retrigger", name + "Retrigger", envRetriggerTexts, 0);
}

// Used for both RateHz and RateHz2, so the two start at the same speed although their ranges
// differ. n has to be 1 to 4.
float lfoRateDefault (int n)
{
    static constexpr float rates[] { 1.0f, 0.35f, 0.18f, 2.0f };
    return rates[n - 1];
}

// withScope is false for LFO 1 and 2, whose Scope parameters buildParameterRecipes adds itself
// much later in the list. For LFO 3 and 4 the scope follows at once. Passing true for the first
// two would create lfo1Scope and lfo2Scope twice.
void addLfoCore (LayoutBuilder& b, int n, bool withScope)
{
    static constexpr float phases[] { 0.0f, 90.0f, 180.0f, 0.0f };
    const auto id = "lfo" + String (n);
    const auto name = "LFO " + String (n) + " ";
    // LFO 2 and 4 start as a triangle, 1 and 3 as a sine.
    b.addChoiceParameter (id + "Wave", name + "Wave", { "Sine", "Triangle", "Saw", "Square" }, (n == 2 || n == 4) ? 1 : 0);
    b.addFloatParameter (id + "RateHz", name + "Rate", centred (0.01f, 20.0f, 0.001f, 1.0f), lfoRateDefault (n));
    b.addFloatParameter (id + "PhaseDegrees", name + "Phase", linear (0.0f, 360.0f, 0.01f), phases[n - 1]);
    b.addChoiceParameter (id + "Retrigger", name + "Retrigger", freeRetrig, 1);
    if (withScope)
        b.addChoiceParameter (id + "Scope", name + "Scope", globalPoly, 1);
}

void addLfoExtension (LayoutBuilder& b, int n)
{
    const auto id = "lfo" + String (n);
    const auto name = "LFO " + String (n) + " ";
    b.addChoiceParameter (id + "WaveExtension", name + "Wave Extension", { "Legacy", "Saw Down", "Sample & Hold" }, 0);
    b.addChoiceParameter (id + "TransportRetrigger", name + "Transport Retrigger", legacyTransport, 0);
    // The second rate reaches 40 Hz and runs in a straight line, while RateHz ends at 20 Hz and
    // has 1 Hz in the middle of its travel. The same proportion therefore means different speeds,
    // and a value must be copied from one to the other in Hz.
    b.addFloatParameter (id + "RateHz2", name + "Extended Rate", linear (0.01f, 40.0f, 0.001f), lfoRateDefault (n));
    b.addChoiceParameter (id + "UseRateHz2", name + "Extended Rate Active", legacyExtended, 0);
    b.addChoiceParameter (id + "TempoSync", name + "Rate Mode", { "Free", "Sync" }, 0);
    // 12 is an index into orvel::tempoDivisionChoices(); reordering that list moves this default
    // without any error.
    b.addChoiceParameter (id + "SyncDivision", name + "Division", orvel::tempoDivisionChoices(), 12);
    b.addChoiceParameter (id + "Polarity", name + "Polarity", bipolarUnipolar, 0);
    b.addFloatParameter (id + "DelayMs", name + "Delay", linear (0.0f, 10000.0f, 0.1f), 0.0f);
    b.addFloatParameter (id + "FadeInMs", name + "Fade In", linear (0.0f, 10000.0f, 0.1f), 0.0f);
    b.addFloatParameter (id + "SlewMs", name + "Slew", linear (0.0f, 100.0f, 0.01f), 0.0f);
}

void addMsegPoint (LayoutBuilder& b, int m, int k)
{
    static constexpr float points[2][8] { { 0.0f, 100.0f, 60.0f, 20.0f, 75.0f, 35.0f, 55.0f, 0.0f },
                                          { 0.0f, -60.0f, 80.0f, -20.0f, 60.0f, -80.0f, 30.0f, 0.0f } };
    // The tables hold eight start levels for each MSEG, and points 9 to 32 start at 0. For MSEG 2,
    // point 3 reads row 1, column 2 and gives 80. The test on k also keeps the index inside the
    // row.
    const auto defaultValue = k <= 8 ? points[m - 1][k - 1] : 0.0f;
    b.addFloatParameter ("mseg" + String (m) + "Point" + String (k), "MSEG " + String (m) + " Point " + String (k),
                         linear (-100.0f, 100.0f, 0.01f), defaultValue);
}

// Curves belong to the segments between points, so there is one fewer of them: 7 for the 8 points
// of addMsegCore and 31 for all 32. addMsegExtension carries on at 8 where the core has stopped.
void addMsegCurve (LayoutBuilder& b, int m, int k)
{
    // The first seven curves were made with a finer step than the later ones.
    b.addFloatParameter ("mseg" + String (m) + "Curve" + String (k), "MSEG " + String (m) + " Curve " + String (k),
                         linear (-100.0f, 100.0f, k <= 7 ? 0.01f : 0.1f), 0.0f);
}

void addMsegCore (LayoutBuilder& b, int m)
{
    const auto id = "mseg" + String (m);
    const auto name = "MSEG " + String (m) + " ";
    b.addChoiceParameter (id + "Mode", name + "Mode", { "One Shot", "Loop" }, 0);
    b.addChoiceParameter (id + "RateMode", name + "Rate Mode", { "Free", "Sync" }, 0);
    // Half the travel is the default of 2000 ms. DurationMs2 has a wider, straight range but the
    // same start value, so both durations agree in a new sound.
    b.addFloatParameter (id + "DurationMs", name + "Duration", centred (50.0f, 20000.0f, 0.1f, 2000.0f), 2000.0f);
    b.addDirectChoice (id + "SyncRate", name + "Sync Rate", syncRateTexts, 2);
    b.addChoiceParameter (id + "Retrigger", name + "Retrigger", freeRetrig, 1);
    for (int k = 1; k <= 8; ++k)
        addMsegPoint (b, m, k);
    for (int k = 1; k <= 7; ++k)
        addMsegCurve (b, m, k);
}

// Completes what addMsegCore began: points 9 to 32 and curves 8 to 31 follow on from the first
// ones, while times and segment types are made for the whole envelope. The two functions are apart
// in the list, so the points of one MSEG do not lie next to each other there.
void addMsegExtension (LayoutBuilder& b, int m)
{
    const auto id = "mseg" + String (m);
    const auto name = "MSEG " + String (m) + " ";
    const auto pointNumbers = numberTexts ({}, 1, 32);
    b.addChoiceParameter (id + "EnvelopeMode", name + "Envelope Mode", { "Legacy", "Envelope" }, 0);
    b.addChoiceParameter (id + "TransportRetrigger", name + "Transport Retrigger", legacyTransport, 0);
    b.addChoiceParameter (id + "Polarity", name + "Polarity", bipolarUnipolar, 0);
    // The list starts at 2, so index 6 means 8 points, as many as the tables have levels for.
    b.addChoiceParameter (id + "PointCount", name + "Point Count", numberTexts ({}, 2, 32), 6);
    b.addChoiceParameter (id + "UsePointTimes", name + "Point Times", { "Equal", "Custom" }, 0);
    b.addChoiceParameter (id + "Grid", name + "Grid", { "Off", "1/4", "1/8", "1/16", "1/32" }, 0);
    // These three lists start at 1: index 0 is point 1, index 7 is point 8, and index 4 is point
    // 5. The offset differs by one from Point Count above, which is easy to miss when an index is
    // turned into a point.
    b.addChoiceParameter (id + "LoopStart", name + "Loop Start", pointNumbers, 0);
    b.addChoiceParameter (id + "LoopEnd", name + "Loop End", pointNumbers, 7);
    b.addChoiceParameter (id + "SustainPoint", name + "Sustain Point", pointNumbers, 4);
    b.addChoiceParameter (id + "SyncExtension", name + "Sync Extension", { "Legacy", "8 Bars", "16 Bars", "1/32", "1/64" }, 0);
    b.addFloatParameter (id + "DurationMs2", name + "Extended Duration", linear (10.0f, 60000.0f, 0.1f), 2000.0f);
    b.addChoiceParameter (id + "UseDurationMs2", name + "Extended Duration Active", legacyExtended, 0);
    for (int k = 9; k <= 32; ++k)
        addMsegPoint (b, m, k);
    for (int k = 1; k <= 32; ++k)
    {
        // Evenly spread over the duration, in single precision as stored sounds expect.
        const auto defaultValue = (float) (k - 1) * 100.0f / 31.0f;
        b.addFloatParameter (id + "Time" + String (k), name + "Time " + String (k), linear (0.0f, 100.0f, 0.001f), defaultValue);
    }
    for (int k = 8; k <= 31; ++k)
        addMsegCurve (b, m, k);
    for (int k = 1; k <= 31; ++k)
        b.addChoiceParameter (id + "SegmentType" + String (k), name + "Segment " + String (k) + " Type",
                              { "Smooth", "Linear", "Step" }, 0);
}

//==============================================================================
// Modulation routes
void addRouteSourceDestinationAmount (LayoutBuilder& b, int n)
{
    // Three fields of a route, made apart from the shaping fields because routes 1 to 8 have the
    // two groups far from each other in the list. For routes 9 to 64 they follow each other.
    const auto id = "mod" + String (n);
    const auto name = "Mod " + String (n) + " ";
    b.addDirectChoice (id + "Source", name + "Source", orvel::modSourceChoiceTexts(), 0);
    b.addDirectChoice (id + "Destination", name + "Destination", orvel::legacyModDestinationChoiceTexts(), 0);
    b.addDirectFloat (id + "Amount", name + "Amount", linear (-100.0f, 100.0f, 0.01f), 0.0f);
}

void addRouteShaping (LayoutBuilder& b, int n)
{
    const auto id = "mod" + String (n);
    const auto name = "Mod " + String (n) + " ";
    // A route starts switched on, but with None as its source and destination and an amount of 0.
    b.addBool (id + "Enabled", name + "On", true);
    // Via chooses from the same texts as Source, so the same index means the same source in both.
    b.addDirectChoice (id + "Via", name + "Via", orvel::modSourceChoiceTexts(), 0);
    b.addChoiceParameter (id + "Polarity", name + "Polarity", { "Native", "Bipolar", "Unipolar", "Invert" }, 0);
    b.addFloatParameter (id + "Curve", name + "Curve", linear (-100.0f, 100.0f, 0.01f), 0.0f);
    // 30 ms lies in the middle of the travel, so the short times are the easiest to set. The
    // default of 0 is the lower end.
    b.addFloatParameter (id + "SmoothingMs", name + "Smoothing", centred (0.0f, 200.0f, 0.01f, 30.0f), 0.0f);
}

template <typename AddOne>
void forEachRoute (LayoutBuilder& b, AddOne&& addOne)
{
    // Calls addOne for routes 1 to 64 in order with the id and name prefixes ready made, so a
    // field added this way takes 64 places in a row. A later change of this number would move
    // everything that follows in the list.
    for (int n = 1; n <= 64; ++n)
        addOne (b, "mod" + String (n), "Mod " + String (n) + " ");
}

// Adds one field holding a whole number to each route. It is a float parameter with a step of 1,
// so its reader gets a float to turn into a number. 0 is the default for all of them, and maximum
// itself is a legal value.
void addRouteCodeField (LayoutBuilder& b, const char* field, const char* label, float maximum)
{
    forEachRoute (b, [&] (LayoutBuilder& builder, const String& id, const String& name) {
        builder.addFloatParameter (id + field, name + label, linear (0.0f, maximum, 1.0f), 0.0f);
    });
}

//==============================================================================
// FX
void addLegacyFxChain (LayoutBuilder& b)
{
    // One fixed set of effects, each with its own switch and mix. addSlotFirstEffects gives the
    // same effects the same ranges and defaults, apart from the switch and the mix, which belong
    // to the slot there. A change of a default on one side leaves the other as it is.
    b.addChoiceParameter ("fxDistEnabled", "FX Distortion", offOn, 0);
    b.addChoiceParameter ("fxDistMode", "FX Distortion Mode", { "Soft Clip", "Tanh", "Asymmetric", "Fold" }, 1);
    b.addFloatParameter ("fxDistDriveDb", "FX Distortion Drive", linear (0.0f, 30.0f, 0.01f), 6.0f);
    b.addFloatParameter ("fxDistMix", "FX Distortion Mix", linear (0.0f, 100.0f, 0.01f), 35.0f);
    b.addFloatParameter ("fxDistOutputDb", "FX Distortion Output", linear (-24.0f, 12.0f, 0.01f), 0.0f);
    b.addChoiceParameter ("fxChorusEnabled", "FX Chorus", offOn, 0);
    b.addFloatParameter ("fxChorusRateHz", "FX Chorus Rate", linear (0.01f, 8.0f, 0.001f), 0.35f);
    b.addFloatParameter ("fxChorusDepthMs", "FX Chorus Depth", linear (0.0f, 20.0f, 0.01f), 5.0f);
    b.addFloatParameter ("fxChorusDelayMs", "FX Chorus Delay", linear (1.0f, 35.0f, 0.01f), 12.0f);
    b.addFloatParameter ("fxChorusFeedback", "FX Chorus Feedback", linear (-80.0f, 80.0f, 0.01f), 10.0f);
    b.addFloatParameter ("fxChorusMix", "FX Chorus Mix", linear (0.0f, 100.0f, 0.01f), 25.0f);
    b.addChoiceParameter ("fxPhaserEnabled", "FX Phaser", offOn, 0);
    b.addFloatParameter ("fxPhaserRateHz", "FX Phaser Rate", linear (0.01f, 8.0f, 0.001f), 0.22f);
    b.addFloatParameter ("fxPhaserDepth", "FX Phaser Depth", linear (0.0f, 100.0f, 0.01f), 65.0f);
    b.addFloatParameter ("fxPhaserFeedback", "FX Phaser Feedback", linear (-90.0f, 90.0f, 0.01f), 15.0f);
    b.addFloatParameter ("fxPhaserMix", "FX Phaser Mix", linear (0.0f, 100.0f, 0.01f), 25.0f);
    b.addChoiceParameter ("fxDelayEnabled", "FX Delay", offOn, 0);
    b.addFloatParameter ("fxDelayTimeLeftMs", "FX Delay Left", linear (1.0f, 3000.0f, 0.1f), 360.0f);
    b.addFloatParameter ("fxDelayTimeRightMs", "FX Delay Right", linear (1.0f, 3000.0f, 0.1f), 520.0f);
    // The end at 94 keeps the feedback below 100 %, as the 90 does for the cross feedback.
    b.addFloatParameter ("fxDelayFeedback", "FX Delay Feedback", linear (0.0f, 94.0f, 0.01f), 34.0f);
    b.addFloatParameter ("fxDelayCrossFeedback", "FX Delay Cross Feedback", linear (0.0f, 90.0f, 0.01f), 12.0f);
    b.addFloatParameter ("fxDelayLowpassHz", "FX Delay Lowpass", centred (250.0f, 20000.0f, 0.01f, 5000.0f), 8500.0f);
    b.addFloatParameter ("fxDelayMix", "FX Delay Mix", linear (0.0f, 100.0f, 0.01f), 24.0f);
    b.addChoiceParameter ("fxReverbEnabled", "FX Reverb", offOn, 0);
    b.addFloatParameter ("fxReverbSize", "FX Reverb Size", linear (0.0f, 100.0f, 0.01f), 58.0f);
    b.addFloatParameter ("fxReverbDamping", "FX Reverb Damping", linear (0.0f, 100.0f, 0.01f), 42.0f);
    b.addFloatParameter ("fxReverbWidth", "FX Reverb Width", linear (0.0f, 100.0f, 0.01f), 90.0f);
    b.addFloatParameter ("fxReverbPreDelayMs", "FX Reverb PreDelay", linear (0.0f, 180.0f, 0.1f), 12.0f);
    b.addFloatParameter ("fxReverbMix", "FX Reverb Mix", linear (0.0f, 100.0f, 0.01f), 20.0f);
}

struct SlotNames
{
    String id;   // "fxSlot3"
    String name; // "FX Slot 3 "
};

// The id has no space at its end and the name has one, so a field is simply appended to either.
// cloneSlotOne searches for "FX Slot 1 " with that space, so the form of the name must not change
// here alone.
SlotNames slotNames (int s) { return { "fxSlot" + String (s), "FX Slot " + String (s) + " " }; }

// A slot starts switched on but empty, with its mix at 100, so choosing a type is enough to bring
// an effect in. In the fixed set the effects start switched off with mixes of 20 to 35.
void addSlotSwitches (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    b.addChoiceParameter (n.id + "Type", n.name + "Type", { "Empty", "Distortion", "Chorus", "Phaser", "Delay", "Reverb" }, 0);
    b.addChoiceParameter (n.id + "Enabled", n.name + "On", offOn, 1);
    b.addFloatParameter (n.id + "InputDb", n.name + "Input", linear (-24.0f, 24.0f, 0.01f), 0.0f);
    b.addFloatParameter (n.id + "OutputDb", n.name + "Output", linear (-24.0f, 12.0f, 0.01f), 0.0f);
    b.addFloatParameter (n.id + "Mix", n.name + "Mix", linear (0.0f, 100.0f, 0.01f), 100.0f);
}

// There is no switch or mix among these fields, because each slot has one of each for whatever
// effect it holds. The fields of all effects exist in each slot at the same time, and those of a
// type not chosen keep their values.
void addSlotFirstEffects (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    b.addChoiceParameter (n.id + "DistMode", n.name + "Distortion Mode", { "Soft Clip", "Tanh", "Asymmetric", "Fold" }, 1);
    b.addFloatParameter (n.id + "DistDriveDb", n.name + "Distortion Drive", linear (0.0f, 30.0f, 0.01f), 6.0f);
    b.addFloatParameter (n.id + "DistOutputDb", n.name + "Distortion Output", linear (-24.0f, 12.0f, 0.01f), 0.0f);
    b.addFloatParameter (n.id + "ChorusRateHz", n.name + "Chorus Rate", linear (0.01f, 8.0f, 0.001f), 0.35f);
    b.addFloatParameter (n.id + "ChorusDepthMs", n.name + "Chorus Depth", linear (0.0f, 20.0f, 0.01f), 5.0f);
    b.addFloatParameter (n.id + "ChorusDelayMs", n.name + "Chorus Delay", linear (1.0f, 35.0f, 0.01f), 12.0f);
    b.addFloatParameter (n.id + "ChorusFeedback", n.name + "Chorus Feedback", linear (-80.0f, 80.0f, 0.01f), 10.0f);
    b.addFloatParameter (n.id + "PhaserRateHz", n.name + "Phaser Rate", linear (0.01f, 8.0f, 0.001f), 0.22f);
    b.addFloatParameter (n.id + "PhaserDepth", n.name + "Phaser Depth", linear (0.0f, 100.0f, 0.01f), 65.0f);
    b.addFloatParameter (n.id + "PhaserFeedback", n.name + "Phaser Feedback", linear (-90.0f, 90.0f, 0.01f), 15.0f);
    b.addFloatParameter (n.id + "DelayTimeLeftMs", n.name + "Delay Left", linear (1.0f, 3000.0f, 0.1f), 360.0f);
    b.addFloatParameter (n.id + "DelayTimeRightMs", n.name + "Delay Right", linear (1.0f, 3000.0f, 0.1f), 520.0f);
    b.addFloatParameter (n.id + "DelayFeedback", n.name + "Delay Feedback", linear (0.0f, 94.0f, 0.01f), 34.0f);
    b.addFloatParameter (n.id + "DelayCrossFeedback", n.name + "Delay Cross Feedback", linear (0.0f, 90.0f, 0.01f), 12.0f);
    b.addFloatParameter (n.id + "DelayLowpassHz", n.name + "Delay Lowpass", centred (250.0f, 20000.0f, 0.01f, 5000.0f), 8500.0f);
    b.addFloatParameter (n.id + "ReverbSize", n.name + "Reverb Size", linear (0.0f, 100.0f, 0.01f), 58.0f);
    b.addFloatParameter (n.id + "ReverbDamping", n.name + "Reverb Damping", linear (0.0f, 100.0f, 0.01f), 42.0f);
    b.addFloatParameter (n.id + "ReverbWidth", n.name + "Reverb Width", linear (0.0f, 100.0f, 0.01f), 90.0f);
    b.addFloatParameter (n.id + "ReverbPreDelayMs", n.name + "Reverb PreDelay", linear (0.0f, 180.0f, 0.1f), 12.0f);
}

void addSlotDimensionFlanger (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    // The indices are one higher than in Type, because index 0 here refers back to it: Distortion
    // is 1 there and 2 here. Dimension and Flanger exist only in this list.
    b.addChoiceParameter (n.id + "TypeV2", n.name + "Type V2",
                          { "Use Legacy Type", "Empty", "Distortion", "Chorus", "Phaser", "Delay", "Reverb", "Dimension", "Flanger" }, 0);
    b.addFloatParameter (n.id + "DimensionRateHz", n.name + "Dimension Rate", linear (0.03f, 2.0f, 0.001f), 0.28f);
    b.addFloatParameter (n.id + "DimensionDepthMs", n.name + "Dimension Depth", linear (0.0f, 6.0f, 0.01f), 2.2f);
    b.addFloatParameter (n.id + "DimensionDelayMs", n.name + "Dimension Delay", linear (6.0f, 30.0f, 0.01f), 14.0f);
    b.addFloatParameter (n.id + "DimensionWidth", n.name + "Dimension Width", linear (0.0f, 100.0f, 0.01f), 85.0f);
    b.addFloatParameter (n.id + "FlangerRateHz", n.name + "Flanger Rate", linear (0.01f, 8.0f, 0.001f), 0.18f);
    b.addFloatParameter (n.id + "FlangerDepthMs", n.name + "Flanger Depth", linear (0.0f, 8.0f, 0.01f), 4.0f);
    b.addFloatParameter (n.id + "FlangerDelayMs", n.name + "Flanger Delay", linear (0.1f, 12.0f, 0.01f), 2.5f);
    b.addFloatParameter (n.id + "FlangerFeedback", n.name + "Flanger Feedback", linear (-95.0f, 95.0f, 0.01f), 35.0f);
    b.addFloatParameter (n.id + "FlangerStereoPhase", n.name + "Flanger Stereo Phase", linear (0.0f, 180.0f, 0.1f), 120.0f);
}

void addSlotEq (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    // A third type field beside Type and TypeV2, holding a whole number up to 255 instead of a
    // choice. Unlike a choice, its normalised form does not change when more codes are put to use.
    b.addFloatParameter (n.id + "TypeCode", n.name + "Type Code", linear (0.0f, 255.0f, 1.0f), 0.0f);
    // In this block and the dynamics below, the ranges with a given centre have their default
    // there, so these controls start exactly halfway. Moving a default without its centre would
    // end that.
    b.addFloatParameter (n.id + "EqLowFrequencyHz", n.name + "EQ Low Frequency", centred (30.0f, 600.0f, 0.01f, 120.0f), 120.0f);
    b.addFloatParameter (n.id + "EqLowGainDb", n.name + "EQ Low Gain", linear (-18.0f, 18.0f, 0.01f), 0.0f);
    b.addFloatParameter (n.id + "EqMidFrequencyHz", n.name + "EQ Mid Frequency", centred (120.0f, 8000.0f, 0.01f, 1000.0f), 1000.0f);
    b.addFloatParameter (n.id + "EqMidGainDb", n.name + "EQ Mid Gain", linear (-18.0f, 18.0f, 0.01f), 0.0f);
    b.addFloatParameter (n.id + "EqMidQ", n.name + "EQ Mid Q", centred (0.2f, 8.0f, 0.001f, 0.9f), 0.9f);
    b.addFloatParameter (n.id + "EqHighFrequencyHz", n.name + "EQ High Frequency", centred (1500.0f, 18000.0f, 0.01f, 8000.0f), 8000.0f);
    b.addFloatParameter (n.id + "EqHighGainDb", n.name + "EQ High Gain", linear (-18.0f, 18.0f, 0.01f), 0.0f);
}

void addSlotDynamics (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    b.addFloatParameter (n.id + "CompressorThresholdDb", n.name + "Compressor Threshold", linear (-60.0f, 0.0f, 0.01f), -18.0f);
    // Ratio 4 is the middle of the travel: of the range from 1 to 20, the lower 3 units fill one
    // half and the upper 16 the other.
    b.addFloatParameter (n.id + "CompressorRatio", n.name + "Compressor Ratio", centred (1.0f, 20.0f, 0.01f, 4.0f), 4.0f);
    b.addFloatParameter (n.id + "CompressorAttackMs", n.name + "Compressor Attack", centred (0.1f, 200.0f, 0.01f, 10.0f), 10.0f);
    b.addFloatParameter (n.id + "CompressorReleaseMs", n.name + "Compressor Release", centred (10.0f, 2000.0f, 0.1f, 120.0f), 120.0f);
    b.addFloatParameter (n.id + "CompressorKneeDb", n.name + "Compressor Knee", linear (0.0f, 24.0f, 0.01f), 6.0f);
    b.addFloatParameter (n.id + "CompressorMakeupDb", n.name + "Compressor Makeup", linear (-12.0f, 24.0f, 0.01f), 0.0f);
    b.addFloatParameter (n.id + "LimiterThresholdDb", n.name + "Limiter Threshold", linear (-36.0f, 0.0f, 0.01f), -3.0f);
    b.addFloatParameter (n.id + "LimiterCeilingDb", n.name + "Limiter Ceiling", linear (-12.0f, 0.0f, 0.01f), -0.3f);
    b.addFloatParameter (n.id + "LimiterReleaseMs", n.name + "Limiter Release", centred (10.0f, 2000.0f, 0.1f, 80.0f), 80.0f);
    b.addFloatParameter (n.id + "LimiterKneeDb", n.name + "Limiter Knee", linear (0.0f, 6.0f, 0.01f), 0.5f);
}

void addSlotTiming (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    b.addChoiceParameter (n.id + "DelayRouting", n.name + "Delay Routing", { "Stereo", "Ping-Pong" }, 0);
    b.addChoiceParameter (n.id + "DelayTempoSync", n.name + "Delay Time Mode", freeHostSync, 0);
    // Left and right start on different divisions, as the free times of 360 and 520 ms also
    // differ. These indices count in orvel::shortTempoDivisionChoices(), not in the list used by
    // the LFOs, so 12 need not be the same note value in both.
    b.addChoiceParameter (n.id + "DelaySyncLeftDivision", n.name + "Delay Left Division", orvel::shortTempoDivisionChoices(), 10);
    b.addChoiceParameter (n.id + "DelaySyncRightDivision", n.name + "Delay Right Division", orvel::shortTempoDivisionChoices(), 12);
    b.addChoiceParameter (n.id + "ReverbInputMode", n.name + "Reverb Input", { "Legacy Mono", "Stereo" }, 0);
    b.addChoiceParameter (n.id + "ReverbPreDelaySync", n.name + "Reverb PreDelay Mode", freeHostSync, 0);
    b.addChoiceParameter (n.id + "ReverbPreDelayDivision", n.name + "Reverb PreDelay Division", orvel::preDelayDivisionChoices(), 0);
}

void addSlotReactor (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    b.addFloatParameter (n.id + "ReactorTwist", n.name + "Reactor Twist", linear (0.0f, 100.0f, 0.01f), 50.0f);
    b.addFloatParameter (n.id + "ReactorBodyHz", n.name + "Reactor Body", centred (40.0f, 8000.0f, 0.01f, 600.0f), 600.0f);
    b.addFloatParameter (n.id + "ReactorBite", n.name + "Reactor Bite", linear (0.0f, 100.0f, 0.01f), 30.0f);
    b.addFloatParameter (n.id + "ReactorCoupling", n.name + "Reactor Coupling", linear (0.0f, 100.0f, 0.01f), 15.0f);
    // Keep Low starts on and Quality on the higher of its two settings; for both that is index 1.
    b.addChoiceParameter (n.id + "ReactorKeepLow", n.name + "Reactor Keep Low", offOn, 1);
    b.addChoiceParameter (n.id + "ReactorCharacter", n.name + "Reactor Character", { "Warm", "Razor", "Prism" }, 0);
    b.addChoiceParameter (n.id + "ReactorQuality", n.name + "Reactor Quality", { "ECO 8 stages", "HIGH 16 stages" }, 1);
}

void addSlotVidoziRuzuzudi (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    b.addFloatParameter (n.id + "VidoziMetal", n.name + "VIDOZI Metal", linear (0.0f, 100.0f, 0.01f), 65.0f);
    b.addFloatParameter (n.id + "VidoziToneHz", n.name + "VIDOZI Tone", centred (80.0f, 5000.0f, 0.01f, 1100.0f), 1100.0f);
    b.addFloatParameter (n.id + "VidoziAttack", n.name + "VIDOZI Attack", linear (0.0f, 100.0f, 0.01f), 50.0f);
    b.addFloatParameter (n.id + "VidoziRaw", n.name + "VIDOZI Raw", linear (0.0f, 100.0f, 0.01f), 50.0f);
    b.addChoiceParameter (n.id + "VidoziKeepLow", n.name + "VIDOZI Keep Low", offOn, 1);
    b.addChoiceParameter (n.id + "VidoziQuality", n.name + "VIDOZI Quality", { "ECO 4 modes", "HIGH 8 modes" }, 1);
    b.addFloatParameter (n.id + "RuzuzudiHeat", n.name + "RUZUZUDI Heat", linear (0.0f, 100.0f, 0.01f), 60.0f);
    b.addFloatParameter (n.id + "RuzuzudiBody", n.name + "RUZUZUDI Body", linear (0.0f, 100.0f, 0.01f), 50.0f);
    b.addFloatParameter (n.id + "RuzuzudiPressure", n.name + "RUZUZUDI Pressure", linear (0.0f, 100.0f, 0.01f), 35.0f);
    b.addFloatParameter (n.id + "RuzuzudiToneHz", n.name + "RUZUZUDI Tone", centred (400.0f, 18000.0f, 0.01f, 7500.0f), 7500.0f);
    // Off at the start, unlike the Keep Low switches of the Reactor and the VIDOZI, which start
    // on.
    b.addChoiceParameter (n.id + "RuzuzudiKeepLow", n.name + "RUZUZUDI Keep Low", offOn, 0);
    b.addChoiceParameter (n.id + "RuzuzudiMode", n.name + "RUZUZUDI Mode", { "Velvet", "Furnace" }, 0);
}

void addExtendedParameter (LayoutBuilder& b, int s, const orvel::ExtendedFxDescriptor& d, int p)
{
    const auto n = slotNames (s);
    // p counts from 1 as in the ids, the descriptor's array from 0. Range and default come
    // straight from the descriptor, so a change there changes the parameter in all slots.
    const auto& info = d.parameters[(size_t) (p - 1)];
    // The Space Reverb's shimmer layer (parameters 10..16) is named after the shimmer.
    const String owner = (String (d.idPrefix) == "Space" && p >= 10) ? "Shimmer" : d.displayName;
    // Slot 3 and parameter 10 of the Space descriptor give the id fxSlot3SpaceP10 and a name
    // starting with "FX Slot 3 Shimmer". The id keeps the descriptor's prefix even where the name
    // says Shimmer.
    b.addFloatParameter (n.id + d.idPrefix + "P" + String (p), n.name + owner + " " + info.name,
                         linear (info.minimum, info.maximum, info.interval), info.defaultValue);
}

void addExtendedEffects (LayoutBuilder& b, int s)
{
    const auto n = slotNames (s);
    // The order of the descriptor table becomes the order in the list, so an effect put in the
    // middle of it shifts the ones behind it.
    for (const auto& d : orvel::extendedFxDescriptors)
    {
        StringArray modes;
        for (int i = 0; i < d.modeCount; ++i)
            modes.add (d.modeNames[(size_t) i]);

        const String prefix (d.idPrefix);
        const auto name = n.name + d.displayName + " ";
        b.addChoiceParameter (n.id + prefix + "Mode", name + "Mode", modes, 0);

        // The Space Reverb's shimmer parameters came later and are added further on.
        const auto lastHere = prefix == "Space" ? 9 : d.parameterCount;
        for (int p = 1; p <= lastHere; ++p)
            addExtendedParameter (b, s, d, p);

        b.addChoiceParameter (n.id + prefix + "Sync", name + "Clock", freeHostSync, 0);
        b.addChoiceParameter (n.id + prefix + "Division", name + "Division", orvel::shortTempoDivisionChoices(), 6);
    }
}

void addShimmerLayer (LayoutBuilder& b, int s)
{
    // The effect found by firstExtendedFxType has to be the one with the Space prefix:
    // addExtendedEffects left out parameters 10 and up for that prefix, and this loop adds them
    // for that type. If the two came apart, one effect would get parameters twice and Space would
    // go without.
    const auto& space = orvel::getExtendedFxDescriptor (orvel::firstExtendedFxType);
    for (int p = 10; p <= space.parameterCount; ++p)
        addExtendedParameter (b, s, space, p);
}

//==============================================================================
// Arpeggiator, sequencer, scenes
void addPerformance (LayoutBuilder& b)
{
    // Fills in the arpeggiator, the chord memory and the step sequencer. All of them start
    // switched off, with complete settings behind the switches.
    b.addFloatParameter ("performanceTempoBpm", "Performance Tempo", linear (40.0f, 240.0f, 0.01f), 120.0f);
    b.addChoiceParameter ("arpEnabled", "Arpeggiator", offOn, 0);
    b.addChoiceParameter ("arpMode", "Arpeggiator Mode", { "Up", "Down", "Up/Down", "Random", "Order" }, 0);
    b.addDirectChoice ("arpRate", "Arpeggiator Rate", noteRateTexts, 2);
    b.addInt ("arpOctaves", "Arpeggiator Octaves", 1, 4, 1);
    b.addFloatParameter ("arpGate", "Arpeggiator Gate", linear (5.0f, 100.0f, 0.01f), 75.0f);
    b.addFloatParameter ("arpSwing", "Arpeggiator Swing", linear (0.0f, 75.0f, 0.01f), 0.0f);
    b.addChoiceParameter ("chordEnabled", "Chord Memory", offOn, 0);
    b.addInt ("chordTranspose", "Chord Transpose", -24, 24, 0);
    // Semitones above the played note: root, major third, fifth and octave.
    static constexpr int intervals[] { 0, 4, 7, 12 };
    for (int i = 1; i <= 4; ++i)
        b.addInt ("chordInterval" + String (i), "Chord Interval " + String (i), -24, 24, intervals[i - 1]);
    b.addChoiceParameter ("seqEnabled", "Step Sequencer", offOn, 0);
    b.addDirectChoice ("seqRate", "Step Sequencer Rate", noteRateTexts, 2);
    b.addInt ("seqLength", "Step Sequencer Length", 1, 32, 16);
    for (int k = 1; k <= 32; ++k)
    {
        // Six fields for each of the 32 steps, kept together step by step, which makes 192 places
        // in the list. The steps beyond the default length of 16 exist all the same and keep their
        // values.
        const auto id = "seq" + String (k);
        const auto name = "Step " + String (k) + " ";
        b.addInt (id + "Pitch", name + "Pitch", -24, 24, 0);
        b.addFloatParameter (id + "Velocity", name + "Velocity", linear (0.0f, 100.0f, 0.01f), 100.0f);
        b.addFloatParameter (id + "Gate", name + "Gate", linear (5.0f, 100.0f, 0.01f), 80.0f);
        b.addFloatParameter (id + "Probability", name + "Probability", linear (0.0f, 100.0f, 0.01f), 100.0f);
        b.addInt (id + "Ratchet", name + "Ratchet", 1, 4, 1);
        b.addFloatParameter (id + "Mod", name + "Mod Lane", linear (0.0f, 100.0f, 0.01f), 0.0f);
    }
}

void addHomeScenes (LayoutBuilder& b)
{
    b.addChoiceParameter ("homeSceneBank", "HOME Scene Bank", { "OSC MIX", "TONE", "FX" }, 0);

    // One corner holds four values for the tone scene and four for the effect scene, in the order
    // of toneNames and fxNames. The ranges further down go by the same positions, so all these
    // tables must be changed together.
    struct Corner { float tone[4]; float fx[4]; };
    // Two defaults were stored as fractions times 100 in single precision.
    const Corner corners[4] {
        { { 0.15f * 100.0f, 18000.0f, 0.0f, 0.0f }, { 0.0f, 8.0f, 12.0f, 10.0f } },
        { { 65.0f, 8000.0f, 35.0f, 4.0f }, { 9.0f, 12.0f, 6.0f, 25.0f } },
        { { 45.0f, 2000.0f, 0.6f * 100.0f, 8.0f }, { 14.0f, 28.0f, 16.0f, 10.0f } },
        { { 90.0f, 12000.0f, 15.0f, 2.0f }, { 2.0f, 35.0f, 48.0f, 55.0f } },
    };
    // The cutoff is given by its exponent here: half the travel is about 1700 Hz, against 1000 Hz
    // for the filter cutoff itself. A normalised value can therefore not be passed from one to the
    // other; it has to go through Hz.
    const Range toneRanges[4] { linear (0.0f, 100.0f, 0.01f), skewed (20.0f, 20000.0f, 0.01f, 0.28f),
                                linear (0.0f, 100.0f, 0.01f), linear (0.0f, 24.0f, 0.01f) };
    const Range fxRanges[4] { linear (0.0f, 24.0f, 0.01f), linear (0.0f, 100.0f, 0.01f), linear (0.0f, 100.0f, 0.01f),
                              linear (0.0f, 100.0f, 0.01f) };
    static const char* const toneNames[4] { "WT Position", "Cutoff", "Sculpt", "Drive" };
    static const char* const fxNames[4] { "Drive", "Delay Mix", "Reverb Mix", "Chorus Mix" };

    // Tone and effect values alternate within a corner: sceneToneA1, sceneFxA1, sceneToneA2 and so
    // on.
    for (int c = 1; c <= 4; ++c)
    {
        const auto& corner = corners[c - 1];
        for (int i = 1; i <= 4; ++i)
        {
            const auto k = (size_t) (i - 1);
            b.addFloatParameter ("sceneTone" + letter (c) + String (i), "Tone Scene " + letter (c) + " " + toneNames[k],
                                 toneRanges[k], corner.tone[k]);
            b.addFloatParameter ("sceneFx" + letter (c) + String (i), "FX Scene " + letter (c) + " " + fxNames[k],
                                 fxRanges[k], corner.fx[k]);
        }
    }
}

void addVareza (LayoutBuilder& b)
{
    // The ids say nebula while the names say Vareza. Sounds are saved under the id, so only the
    // name can be changed without losing the stored values.
    b.addFloatParameter ("nebulaAmount", "Vareza Amount", linear (0.0f, 100.0f, 0.01f), 0.0f);
    // An exponent of 0.5 makes the value grow with the square of the travel: halfway is 15 + 235 *
    // 0.25 = 73.75 ms.
    b.addFloatParameter ("nebulaSize", "Vareza Grain Size", skewed (15.0f, 250.0f, 0.1f, 0.5f), 80.0f);
    b.addFloatParameter ("nebulaSpread", "Vareza Pitch / Stereo Spread", linear (0.0f, 100.0f, 0.01f), 65.0f);
    b.addFloatParameter ("nebulaTravel", "Vareza Wavetable Travel", linear (0.0f, 100.0f, 0.01f), 35.0f);
}

void addScenePositionsAndLanes (LayoutBuilder& b)
{
    b.addChoiceParameter ("sceneCustomEnabled", "Scene Custom Mode", offOn, 0);
    b.addChoiceParameter ("sceneOwnXY", "Scene Independent XY", { "Linked", "Per Mode" }, 0);

    const auto percent = linear (0.0f, 100.0f, 0.01f);
    // The sets are numbered from 0 in both ids and names, unlike the oscillators and slots. Within
    // a set, the position and the four anchors come first for X and then for Y. The positions
    // start in the middle of the square.
    for (int s = 0; s <= 3; ++s)
    {
        const auto set = String (s);
        // The anchors sit on the corners of the XY square: (0, 100), (100, 100), (0, 0), (100, 0).
        b.addFloatParameter ("scenePosition" + set + "X", "Scene " + set + " Position X", percent, 50.0f);
        for (int a = 0; a <= 3; ++a)
            b.addFloatParameter ("sceneAnchor" + set + String (a) + "X", "Scene " + set + " Anchor " + String (a) + "X",
                                 percent, (a == 1 || a == 3) ? 100.0f : 0.0f);
        b.addFloatParameter ("scenePosition" + set + "Y", "Scene " + set + " Position Y", percent, 50.0f);
        for (int a = 0; a <= 3; ++a)
            b.addFloatParameter ("sceneAnchor" + set + String (a) + "Y", "Scene " + set + " Anchor " + String (a) + "Y",
                                 percent, a <= 1 ? 100.0f : 0.0f);
    }

    // The choice index is the row number in sceneTargetInfos, so a row put in between would give
    // stored lanes another target.
    StringArray targets;
    for (const auto& row : sceneTargetInfos)
        targets.add (row.label);

    // Row numbers in sceneTargetInfos, one for each of the eight lanes. They have to stay below
    // the number of rows.
    static constexpr int defaultTargets[] { 1, 2, 10, 11, 6, 7, 23, 43 };
    for (int n = 1; n <= 8; ++n)
    {
        const auto id = "sceneCustom" + String (n);
        const auto name = "Custom Scene Lane " + String (n) + " ";
        // A lane is a target with one value for each of the corners A to D. Its Curve field is
        // made separately, later in the list.
        b.addChoiceParameter (id + "Target", name + "Target", targets, defaultTargets[n - 1]);
        for (int c = 1; c <= 4; ++c)
            b.addFloatParameter (id + letter (c), name + "Corner " + letter (c), percent, 50.0f);
    }
}

void addSceneSwitchesAndLayers (LayoutBuilder& b)
{
    b.addBool ("sceneCustomRelativeControls", "Relative Scene Controls", false);
    b.addBool ("sceneGlobalSculpt", "Global Scene Sculpt", false);
    b.addBool ("sceneLayered", "Scene Layers", false);
    // An interval of 0 switches the grid off, so a depth can take any value from 0 to 100. The ids
    // count from 0 and the names from 1: sceneLayerDepth0 is shown as "Stored Scene Depth 1".
    for (int n = 0; n <= 3; ++n)
        b.addDirectFloat ("sceneLayerDepth" + String (n), "Stored Scene Depth " + String (n + 1), linear (0.0f, 100.0f, 0.0f), 0.0f);
    b.addBool ("sceneRelativeTone", "Relative Tone Scene", false);
    b.addBool ("sceneRelativeFx", "Relative FX Scene", false);
}

//==============================================================================
// Voice, output, MIDI
void addFinish (LayoutBuilder& b)
{
    // The section starts switched off. Its width runs to 200 with the default at 100, the middle
    // of a straight range, and Gain Match is the one switch here that starts on.
    b.addBool ("finishEnabled", "Finish Enabled", false);
    b.addFloatParameter ("finishBody", "Finish Body", linear (-6.0f, 6.0f, 0.01f), 0.0f);
    b.addFloatParameter ("finishAir", "Finish Air", linear (-6.0f, 6.0f, 0.01f), 0.0f);
    b.addFloatParameter ("finishDensity", "Finish Density", linear (0.0f, 100.0f, 0.01f), 0.0f);
    b.addFloatParameter ("finishWidth", "Finish Width", linear (0.0f, 200.0f, 0.01f), 100.0f);
    b.addFloatParameter ("finishMonoBass", "Finish Mono Bass", linear (0.0f, 300.0f, 1.0f), 0.0f);
    b.addBool ("finishGainMatch", "Finish Gain Match", true);
    b.addFloatParameter ("finishMix", "Finish Mix", linear (0.0f, 100.0f, 0.01f), 100.0f);
    b.addFloatParameter ("finishTrim", "Finish Trim", linear (-12.0f, 12.0f, 0.01f), 0.0f);
}

void addMidiInput (LayoutBuilder& b)
{
    b.addChoiceParameter ("midiInputMode", "MIDI Input Mode", { "Omni", "Channel", "MPE Lower", "MPE Upper" }, 0);
    // The list starts at channel 1, so the index is the channel minus 1.
    b.addChoiceParameter ("midiInputChannel", "MIDI Input Channel", numberTexts ({}, 1, 16), 0);
    // Index 14 is the text 15, the largest number of member channels, which leaves one of the 16
    // for the master.
    b.addChoiceParameter ("mpeMemberChannels", "MPE Member Channels", numberTexts ({}, 1, 15), 14);
    // 48 semitones for the member channels and 2 for the master are the usual MPE starting values.
    b.addInt ("mpeMemberBendRange", "MPE Member Bend Range", 0, 96, 48);
    b.addInt ("mpeMasterBendRange", "MPE Master Bend Range", 0, 24, 2);
}
} // namespace

namespace
{
// The order of the calls below is the order of the layout and thus part of what must stay stable.
// It explains why the fields of one oscillator, route or slot are spread over several places:
// related groups are not gathered, and a new parameter belongs at the end. An id must come up only
// once in the whole list.
std::vector<ParameterRecipe> buildParameterRecipes()
{
    LayoutBuilder b;
    // Room for the whole list up front: growing it step by step would move
    // every recipe each time and touch twice the memory.
    b.recipes.reserve ((size_t) orvel::parameterCount);
    // One range object copied into many recipes. Its function objects carry their own mapping, so
    // the copies do not depend on this variable.
    const auto percent = linear (0.0f, 100.0f, 0.01f);

    // Oscillator 1 with the unison settings between its fields, then oscillator 2.
    addOscillatorPosition (b, 1);
    addOscillatorPhase (b, 1);
    // The unison settings stand between the phase and the pan of oscillator 1, which is why it is
    // not made with addIndexedOscillator.
    b.addFloatParameter ("randomPhase", "Random Phase", percent, 0.0f);
    b.addFloatParameter ("unisonPhaseSpread", "Unison Phase Spread", percent, 35.0f);
    b.addInt ("unisonVoices", "Unison Voices", 1, 8, 1);
    b.addFloatParameter ("detuneCents", "Unison Detune", linear (0.0f, 50.0f, 0.01f), 12.0f);
    b.addFloatParameter ("stereoSpread", "Stereo Spread", percent, 75.0f);
    addOscillatorTuningAndLevel (b, 1, true);
    addIndexedOscillator (b, 2);

    // Sub oscillator and noise levels.
    b.addChoiceParameter ("subWaveform", "Sub Waveform", { "Sine", "Square" }, 0);
    b.addChoiceParameter ("subOctave", "Sub Octave", { "-1", "-2" }, 0);
    b.addFloatParameter ("subGain", "Sub Level", linear (-100.0f, 0.0f, 0.01f), -100.0f);
    b.addFloatParameter ("noiseGain", "Noise Level", linear (-100.0f, 0.0f, 0.01f), -100.0f);

    addFilterCore (b, 1);

    // Amplitude envelope.
    b.addFloatParameter ("attackMs", "Amp Attack", linear (0.0f, 5000.0f, 0.1f), 10.0f);
    b.addFloatParameter ("decayMs", "Amp Decay", linear (0.0f, 5000.0f, 0.1f), 150.0f);
    b.addFloatParameter ("sustainPercent", "Amp Sustain", percent, 75.0f);
    b.addFloatParameter ("releaseMs", "Amp Release", linear (0.0f, 10000.0f, 0.1f), 250.0f);
    b.addFloatParameter ("velocityAmount", "Velocity Amount", percent, 100.0f);

    // Voice.
    b.addChoiceParameter ("voiceMode", "Voice Mode", { "Poly", "Mono", "Legato" }, 0);
    b.addFloatParameter ("glideMs", "Glide", linear (0.0f, 2000.0f, 0.1f), 0.0f);
    b.addChoiceParameter ("retriggerMode", "Retrigger Mode", { "Full", "Envelope", "Legato" }, 0);
    b.addFloatParameter ("masterGain", "Master Gain", linear (-100.0f, 6.0f, 0.01f), -12.0f);

    // Without their scope fields, which are added beside those of the MSEGs further down.
    addLfoCore (b, 1, false);
    addLfoCore (b, 2, false);
    addEnvelopeTimes (b, 2);
    addEnvelopeTimes (b, 3);

    addFilterCore (b, 2);
    b.addChoiceParameter ("filterRouting", "Filter Routing", { "Parallel", "Serial 1->2", "Serial 2->1" }, 0);
    addFilterRoute (b, 1);
    addFilterRoute (b, 2);

    b.addChoiceParameter ("syncMode", "Oscillator Sync", { "Off", "OSC1 -> OSC2" }, 0);
    b.addFloatParameter ("fmAmount", "OSC2 to OSC1 FM", percent, 0.0f);
    b.addFloatParameter ("ringAmount", "Ring Mod Amount", percent, 0.0f);

    // Only the first eight routes, and only source, destination and amount. Their shaping follows
    // after the MSEGs, just before routes 9 to 64.
    for (int n = 1; n <= 8; ++n)
        addRouteSourceDestinationAmount (b, n);

    b.addChoiceParameter ("qualityMode", "Quality", { "ECO 1x", "NORMAL 2x", "HIGH 4x" }, 1);

    for (int n = 1; n <= 2; ++n)
    {
        b.addChoiceParameter ("filter" + String (n) + "Model", "Filter " + String (n) + " Model",
                              { "Clean SVF", "Ladder 24", "OTA 12", "Comb" }, 0);
        b.addChoiceParameter ("filter" + String (n) + "DriveStyle", "Filter " + String (n) + " Drive Style",
                              { "Clean", "Soft Clip", "Tanh", "Asymmetric" }, 2);
    }

    addWarp (b, 1);
    addWarp (b, 2);
    b.addFloatParameter ("unisonCurve", "Unison Curve", percent, 0.0f);
    b.addFloatParameter ("unisonRandomDetune", "Unison Random Detune", linear (0.0f, 50.0f, 0.01f), 0.0f);
    b.addFloatParameter ("unisonRandomPan", "Unison Random Pan", percent, 0.0f);

    addLegacyFxChain (b);

    b.addInt ("pitchBendRange", "Pitch Bend Range", 1, 48, 2);

    // Off takes index 0, so a controller's index is its number plus 1: CC 1 is at 2 and CC 127 at
    // 128.
    StringArray macroCcTexts { "Off" };
    macroCcTexts.addArray (numberTexts ("CC ", 0, 127));
    for (int n = 1; n <= 8; ++n)
    {
        b.addDirectFloat ("macro" + String (n), "Macro " + String (n), percent, 0.0f);
        b.addDirectChoice ("macro" + String (n) + "CC", "Macro " + String (n) + " MIDI CC", macroCcTexts, 0);
    }

    addPerformance (b);

    for (int n = 3; n <= 4; ++n)
    {
        addIndexedOscillator (b, n);
        addWarp (b, n);
        addFilterRoute (b, n);
    }

    // Dodeze Dazo position and motion.
    b.addFloatParameter ("vectorX", "Vector X", percent, 50.0f);
    b.addFloatParameter ("vectorY", "Vector Y", percent, 50.0f);
    b.addFloatParameter ("vectorAmount", "Vector Morph", percent, 0.0f);
    b.addChoiceParameter ("vectorMotionEnabled", "Vector Motion", offOn, 0);
    b.addChoiceParameter ("vectorMotionShape", "Vector Motion Shape", { "Orbit", "Figure 8", "Diamond", "Random Smooth" }, 0);
    b.addChoiceParameter ("vectorMotionRateMode", "Vector Motion Rate Mode", { "Free", "Sync" }, 0);
    b.addFloatParameter ("vectorMotionRateHz", "Vector Motion Rate", centred (0.01f, 20.0f, 0.001f, 0.5f), 0.2f);
    b.addChoiceParameter ("vectorMotionSyncRate", "Vector Motion Sync Rate", syncRateTexts, 2);
    b.addFloatParameter ("vectorMotionDepthX", "Vector Motion Depth X", percent, 100.0f);
    b.addFloatParameter ("vectorMotionDepthY", "Vector Motion Depth Y", percent, 100.0f);
    b.addFloatParameter ("vectorMotionPhaseDegrees", "Vector Motion Phase", linear (0.0f, 360.0f, 0.01f), 0.0f);
    b.addChoiceParameter ("vectorMotionRetrigger", "Vector Motion Retrigger", freeRetrig, 0);
    b.addChoiceParameter ("vectorMotionDirection", "Vector Motion Direction", { "Clockwise", "Counter-clockwise" }, 0);

    addMsegCore (b, 1);
    addMsegCore (b, 2);

    // Routes 1 to 8 get the fields still open for them. Making the first group here again would
    // give their ids twice.
    for (int n = 1; n <= 8; ++n)
        addRouteShaping (b, n);
    for (int n = 9; n <= 64; ++n)
    {
        addRouteSourceDestinationAmount (b, n);
        addRouteShaping (b, n);
    }

    // These ids follow the same pattern as those addLfoCore makes, so lfo1Scope to lfo4Scope can
    // be used alike although they are made in two ways.
    b.addChoiceParameter ("lfo1Scope", "LFO 1 Scope", globalPoly, 1);
    b.addChoiceParameter ("lfo2Scope", "LFO 2 Scope", globalPoly, 1);
    b.addChoiceParameter ("mseg1Scope", "MSEG 1 Scope", globalPoly, 1);
    b.addChoiceParameter ("mseg2Scope", "MSEG 2 Scope", globalPoly, 1);
    addLfoCore (b, 3, true);
    addLfoCore (b, 4, true);
    addEnvelopeTimes (b, 4);

    // This list has no Off, so the index is the controller number itself and the default is CC 2.
    // The macro list above is shifted by one against it.
    b.addChoiceParameter ("modMidiCcNumber", "Modulation MIDI CC", numberTexts ("CC ", 0, 127), 2);
    forEachRoute (b, [] (LayoutBuilder& builder, const String& id, const String& name) {
        builder.addChoiceParameter (id + "CurveMode", name + "Curve Mode", { "Power", "S-Curve" }, 0);
    });

    for (int n = 1; n <= 4; ++n)
        addLfoExtension (b, n);

    addEnvelopeShape (b, "ampEnv", "AMP ENV ", false);
    for (int n = 2; n <= 4; ++n)
        addEnvelopeShape (b, "env" + String (n), "ENV " + String (n) + " ", true);

    addMsegExtension (b, 1);
    addMsegExtension (b, 2);

    addMidiInput (b);

    b.addFloatParameter ("filter1Mix", "Filter 1 Mix", percent, 100.0f);
    b.addFloatParameter ("filter2Mix", "Filter 2 Mix", percent, 100.0f);
    b.addFloatParameter ("filterBalance", "Filter Balance", percent, 50.0f);
    b.addChoiceParameter ("filterSplitMode", "Filter Split Mode", { "Off", "Split" }, 0);
    b.addChoiceParameter ("filterStrictSerial", "Filter Serial Chain", { "Legacy Inject", "Strict Chain" }, 0);
    for (int n = 1; n <= 2; ++n)
    {
        const auto id = "filter" + String (n);
        const auto name = "Filter " + String (n) + " ";
        const StringArray vowels { "A", "E", "I", "O", "U" };
        b.addChoiceParameter (id + "ModelV2", name + "Model 2",
                              { "Legacy", "Clean / Multi", "Ladder", "State Variable", "Formant", "Comb" }, 0);
        b.addChoiceParameter (id + "ResponseV2", name + "Response 2",
                              { "Legacy", "LP", "HP", "BP", "Notch", "Peak", "Vowel Morph", "Comb +", "Comb -", "Bypass" }, 0);
        // Index 1, 24 dB/oct, is the default. The two vowels start apart, on A and O, with the
        // morph at 0.
        b.addChoiceParameter (id + "SlopeV2", name + "Slope", { "12 dB/oct", "24 dB/oct" }, 1);
        b.addChoiceParameter (id + "VowelA", name + "Vowel A", vowels, 0);
        b.addChoiceParameter (id + "VowelB", name + "Vowel B", vowels, 3);
        b.addFloatParameter (id + "VowelMorph", name + "Vowel Morph", percent, 0.0f);
        b.addFloatParameter (id + "FormantShift", name + "Formant Shift", linear (-24.0f, 24.0f, 0.01f), 0.0f);
    }

    // FX rack and the first eight slots; slot 1's parameters are recorded for cloning.
    b.addChoiceParameter ("fxRackMode", "FX Rack Mode", { "Legacy", "Slots" }, 0);
    // For the first eight slots the fields are grouped by section: the switches of slots 1 to 8,
    // then the first effects of slots 1 to 8, and so on. The slots cloned later have all their
    // fields in one piece. The position of a field therefore cannot be worked out from the slot
    // number; look it up by id.
    for (int s = 1; s <= 8; ++s)
        addSlotSwitches (b, s);
    for (int s = 1; s <= 8; ++s)
        addSlotFirstEffects (b, s);

    StringArray fxTargets { "None" };
    // Three targets per slot after None: slot s has its input at 3 * (s - 1) + 1, then output and
    // mix. The mix of slot 3 is index 9, that of slot 8 is the last at 24. The list ends with slot
    // 8.
    for (int s = 1; s <= 8; ++s)
        fxTargets.addArray ({ "FX Slot " + String (s) + " Input", "FX Slot " + String (s) + " Output",
                              "FX Slot " + String (s) + " Mix" });
    // The lambda refers to fxTargets on the stack, which is fine because forEachRoute calls it
    // before returning.
    forEachRoute (b, [&] (LayoutBuilder& builder, const String& id, const String& name) {
        builder.addChoiceParameter (id + "FxTarget", name + "FX Target", fxTargets, 0);
    });

    for (int s = 1; s <= 8; ++s)
        addSlotDimensionFlanger (b, s);
    for (int s = 1; s <= 8; ++s)
        addSlotEq (b, s);
    for (int s = 1; s <= 8; ++s)
        addSlotDynamics (b, s);
    for (int s = 1; s <= 8; ++s)
        addSlotTiming (b, s);
    b.addFloatParameter ("fxRackParallelMix", "FX Rack Parallel A/B Mix", percent, 50.0f);

    b.addBool ("ampEnvLoop", "AMP ENV Loop", false);
    for (int n = 2; n <= 4; ++n)
        b.addBool ("env" + String (n) + "Loop", "ENV " + String (n) + " Loop", false);
    b.addChoiceParameter ("noiseType", "Noise Type", { "White", "Pink", "Brown" }, 0);
    b.addChoiceParameter ("vectorSculptMode", "Vector Sculpt Mode", { "Off", "Sharpen", "Round", "Flatten", "Invert" }, 0);
    b.addFloatParameter ("vectorSculptAmount", "Vector Sculpt Amount", percent, 60.0f);
    // As with Vareza, id and name go separate ways: the ids begin with soundDna, the names with
    // Doduv ERE.
    b.addFloatParameter ("soundDnaMass", "Doduv ERE Mass", percent, 0.0f);
    b.addFloatParameter ("soundDnaGrain", "Doduv ERE Grain", percent, 0.0f);
    b.addFloatParameter ("soundDnaMotion", "Doduv ERE Motion", percent, 0.0f);
    b.addBool ("soundDnaKeepLow", "Doduv ERE Keep Low", true);

    addHomeScenes (b);
    addVareza (b);

    for (int s = 1; s <= 8; ++s)
        addSlotReactor (b, s);
    addRouteCodeField (b, "FxTargetCode", "FX Target Code", 255.0f);

    for (int s = 1; s <= 8; ++s)
        addSlotVidoziRuzuzudi (b, s);
    for (int s = 1; s <= 8; ++s)
        addExtendedEffects (b, s);

    // The place of this loop matters on both sides. It repeats what has been noted for slot 1 so
    // far, so the sections above reach slots 9 and up only through it. The loops below run over
    // all slots themselves; if the cloning came after them, their floats and choices would be made
    // twice for the higher slots.
    for (int s = 9; s <= orvel::fxSlotCount; ++s)
        b.cloneSlotOne (s);

    for (int s = 1; s <= orvel::fxSlotCount; ++s)
    {
        const auto n = slotNames (s);
        // Whole numbers from 0 to 128, so 129 values, one more than there are MIDI controllers.
        b.addFloatParameter (n.id + "HoldCc", n.name + "Hold CC", linear (0.0f, 128.0f, 1.0f), 0.0f);
        b.addChoiceParameter (n.id + "HoldLatch", n.name + "Hold Behaviour", { "Momentary", "Latch" }, 0);
    }
    b.addFloatParameter ("fxSendDb", "FX Send", linear (-60.0f, 12.0f, 0.01f), 0.0f);
    b.addFloatParameter ("fxReturnDb", "FX Return", linear (-60.0f, 12.0f, 0.01f), -12.0f);
    b.addFloatParameter ("fxDryDb", "FX Dry", linear (-60.0f, 12.0f, 0.01f), 0.0f);

    // Another target field per route beside FxTarget and FxTargetCode, with codes up to 497. The
    // route fields are separate parameters, and setting one does not change the others.
    addRouteCodeField (b, "FxTargetWide", "FX Target Wide", 497.0f);

    for (int s = 1; s <= orvel::fxSlotCount; ++s)
        b.addChoiceParameter (slotNames (s).id + "Quality", slotNames (s).name + "Quality", { "ECO", "HIGH" }, 0);
    b.addChoiceParameter ("fxLevelMatch", "FX Audition Level Match", offOn, 0);

    addScenePositionsAndLanes (b);
    // Index 2 is 16 voices, the value PerformanceStats::polyphony also starts with.
    b.addChoiceParameter ("voiceLimit", "Polyphony", { "4", "8", "16", "32", "64" }, 2);
    for (int n = 1; n <= 8; ++n)
        b.addChoiceParameter ("sceneCustom" + String (n) + "Curve", "Custom Scene Lane " + String (n) + " Curve",
                              { "Linear", "Ease In", "Ease Out", "Smooth", "Stepped" }, 0);

    b.addChoiceParameter ("noiseExtension", "Noise Texture",
                          { "Legacy", "Blue", "Violet", "Air", "Dark", "Crackle", "Geiger", "Rain", "Wind", "Ocean",
                            "Digital", "Radio", "Steam" },
                          0);
    addFinish (b);
    b.addFloatParameter ("filterStereoSpread", "Filter Stereo Spread", linear (-100.0f, 100.0f, 0.01f), 0.0f);
    b.addFloatParameter ("filter1CutoffSpread", "Filter 1 Cutoff Spread", linear (-24.0f, 24.0f, 0.01f), 0.0f);
    b.addFloatParameter ("filter2CutoffSpread", "Filter 2 Cutoff Spread", linear (-24.0f, 24.0f, 0.01f), 0.0f);

    addRouteCodeField (b, "SynthTargetCode", "Stereo Filter Target", 3.0f);

    // From here on the names call the oscillators A to D while the ids keep the numbers:
    // osc2Engine is shown as "OSC B Engine".
    for (int n = 1; n <= 4; ++n)
    {
        const auto id = "osc" + String (n);
        const auto name = "OSC " + letter (n) + " ";
        b.addChoiceParameter (id + "Engine", name + "Engine", { "Wavetable", "Vintage", "Hard Digital", "Electric", "FM Operators" }, 0);
        b.addChoiceParameter (id + "SourceShape", name + "Source Shape", { "Saw", "Pulse", "Triangle", "Sine" }, 0);
        b.addFloatParameter (id + "Character", name + "Character", percent, 35.0f);
        b.addFloatParameter (id + "Drift", name + "Drift", linear (0.0f, 12.0f, 0.01f), 0.0f);
    }
    // The bank shared by the oscillators. The name prefix stays empty because it is read only when
    // ownBank is true.
    addFmBank (b, "fm4", {}, false);

    for (int n = 1; n <= 2; ++n)
        b.addBool ("filter" + String (n) + "StereoEnabled", "Filter " + String (n) + " Stereo Enabled", true);
    for (int n = 1; n <= 2; ++n)
        b.addBool ("filter" + String (n) + "SceneCutoffEnabled", "Filter " + String (n) + " Scene Cutoff Enabled", true);
    addSceneSwitchesAndLayers (b);
    b.addBool ("fixedVelocityEnabled", "Fixed Velocity Enabled", false);
    b.addFloatParameter ("fixedVelocityLevel", "Fixed Velocity Level", linear (0.0f, 127.0f, 1.0f), 100.0f);

    for (int n = 1; n <= 4; ++n)
    {
        b.addBool ("osc" + String (n) + "Enabled", "OSC " + letter (n) + " Enabled", true);
        b.addFloatParameter ("osc" + String (n) + "Wave", "OSC " + letter (n) + " Wave", percent, 0.0f);
    }
    b.addBool ("subEnabled", "Sub Enabled", true);
    b.addBool ("noiseEnabled", "Noise Enabled", true);

    addRouteCodeField (b, "SynthTargetWide", "Extended Synth Target", 80.0f);

    // Slot 1 gets its shimmer layer before the loop, the others inside it behind their own two
    // switches, hence the test for s >= 2. The cloning is over by now, so the layer has to be
    // added for slots 9 and up here as well.
    addShimmerLayer (b, 1);
    for (int s = 1; s <= orvel::fxSlotCount; ++s)
    {
        const auto n = slotNames (s);
        b.addChoiceParameter (n.id + "ShimmerGate", n.name + "Shimmer Gate", offOn, 0);
        b.addChoiceParameter (n.id + "ShimmerTails", n.name + "Shimmer Tails", offOn, 1);
        if (s >= 2)
            addShimmerLayer (b, s);
    }

    // Both routes start on index 2, Both, unlike the oscillators, which start on Filter 1.
    b.addChoiceParameter ("subFilterRoute", "Sub Filter Route", filterRouteTexts, 2);
    b.addChoiceParameter ("noiseFilterRoute", "Noise Filter Route", filterRouteTexts, 2);

    for (int n = 1; n <= 4; ++n)
    {
        const auto id = "osc" + String (n);
        const auto name = "OSC " + letter (n) + " ";
        b.addBool (id + "FmOwn", name + "FM Own Bank", false);
        // Internal bookkeeping flag: hosts must not automate it.
        b.addBool (id + "FmOwnInitialized", name + "FM Own Bank Initialized", false, false);
        // Gives each oscillator a full set of FM fields with the same defaults as the shared bank.
        // FmOwn starts at false, so a new sound has these banks but does not yet claim to use
        // them.
        addFmBank (b, id + "Fm4", name, true);
    }

    for (int s = 1; s <= orvel::fxSlotCount; ++s)
        b.addBool (slotNames (s).id + "ShimmerCascade", slotNames (s).name + "Shimmer Feedback Cascade", false);

    // Codes up to 65535 fit a float parameter: neighbouring codes lie about 0.000015 apart in
    // normalised form, far more than the smallest step of a float near 1, so each code comes back
    // unchanged.
    addRouteCodeField (b, "SynthTargetV2", "Synth Target V2", 65535.0f);

    // The move has to be written out. The list is a member of a local object and not a local
    // variable itself, so a plain return would copy thousands of recipes.
    return std::move (b.recipes);
}

// The list is built on the first call, and C++ makes other threads wait while that happens. Later
// calls only hand out the reference. Nothing changes the list after that, which the string views
// in orvel::parameterLayoutIndex depend on.
const std::vector<ParameterRecipe>& parameterRecipes()
{
    static const auto recipes = buildParameterRecipes();
    return recipes;
}
} // namespace

// Makes new parameter objects from the shared recipes, in list order, and passes their ownership
// to the layout. The first call in a process also pays for building the recipes; later instances
// only make the objects.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto& recipes = parameterRecipes();

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (recipes.size());
    for (const auto& recipe : recipes)
    {
        auto parameter = recipe.make();
        // A float parameter starts on its declared default, which on a skewed
        // range no normalised value may give back: a fresh instance would save
        // a value that no restore can reproduce. It starts instead where its
        // normalised default leads, the value the engine reads from the start.
        if (recipe.kind == ParameterRecipe::floatKind)
        {
            juce::AudioProcessorParameter& base = *parameter;
            // setValue takes the normalised form, which is also what getDefaultValue returns. It
            // informs no host or listener, unlike setValueNotifyingHost, and at this point the
            // parameter does not belong to a processor yet.
            base.setValue (base.getDefaultValue());
        }
        parameters.push_back (std::move (parameter));
    }

    // Handed to the layout in one go: the layout grows its storage by exactly
    // the items of each add, which over six thousand single adds copies the
    // whole list every time.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The pointers are moved out of the vector, which is left with empty ones and goes away at the
    // end of the function.
    layout.add (parameters.begin(), parameters.end());
    return layout;
}

// Gives the position of an id in the list, or -1 if there is none. Callers have to test for -1
// before using the result as an index. The first call builds the table and allocates, so it should
// not fall into an audio block; later calls only read it.
int orvel::parameterLayoutIndex (const juce::String& id)
{
    // Built once per process from the same list as the layout. The keys are
    // the bytes of the recipes' own ids, which live as long as the process:
    // hashing and comparing bytes is several times quicker than doing it
    // character by character.
    static const auto indices = [] {
        const auto& recipes = parameterRecipes();
        std::unordered_map<std::string_view, int> byId;
        byId.reserve (recipes.size());
        // emplace keeps an entry that is already there, so if an id came up twice, the first
        // position would win.
        for (size_t i = 0; i < recipes.size(); ++i)
            byId.emplace (std::string_view (recipes[i].id.toRawUTF8()), (int) i);
        return byId;
    }();
    // The view of the caller's string is needed only during the search and is not kept, so a
    // temporary string will do as an argument.
    const auto found = indices.find (std::string_view (id.toRawUTF8()));
    return found != indices.end() ? found->second : -1;
}
