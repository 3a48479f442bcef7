/*
 * Turns the current parameter values into engine settings and macro modulation, and reads single
 * values back out of such settings. captureMorphSnapshot first runs the scene capture and then
 * adds the sound fields, converting units on the way in; readDestinationBaseValue undoes the
 * decibel and millisecond conversions on the way out. captureModulationSnapshot is a separate path
 * that turns the routes into a temporary matrix and evaluates it with the macro values. The target
 * row numbers used for reading a value are also those that sceneTargetAffectsParameter takes, so
 * the two functions have to change together.
 */
#include "engine/EditorSnapshots.h"

#include "engine/ModMatrix.h"
#include "engine/ModSources.h"
#include "engine/SceneMorph.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{
namespace
{
using juce::String;

// Current real values by id, as the editor reads them: an id the layout lacks reads 0.
class ParameterReader
{
public:
    // Only a reference is kept, so the parameter state must outlive the reader. The functions here
    // create one on the stack per call.
    explicit ParameterReader (const juce::AudioProcessorValueTreeState& s) noexcept : state (s) {}

    // Relaxed loads are enough because no value is used to announce that another one is ready.
    float operator() (const String& id) const noexcept
    {
        if (const auto* value = state.getRawParameterValue (id))
            return value->load (std::memory_order_relaxed);
        return 0.0f;
    }

    // Switches arrive as floats, so anything from 0.5 upwards counts as on and a value that is not
    // a number counts as off.
    bool isOn (const String& id) const noexcept { return (*this) (id) >= 0.5f; }
    float percent (const String& id) const noexcept { return (*this) (id) / 100.0f; }

    // dB to a linear gain; -100 dB and below (or not a number) is silence.
    float gain (const String& id) const noexcept
    {
        // For example, 0 dB gives 1, -6 dB gives about 0.5 and +20 dB gives 10. gainInDb is the
        // reverse step.
        const float db = (*this) (id);
        return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }

    // Truncated toward zero; a value that is not a number reads 0 (a plain cast would be undefined).
    int whole (const String& id) const noexcept
    {
        const float v = (*this) (id);
        // The clamp keeps the value inside the int range before the cast, so 3.9 becomes 3, -3.9
        // becomes -3 and an infinity becomes one thousand million of its sign.
        return std::isnan (v) ? 0 : (int) std::clamp (v, -1.0e9f, 1.0e9f);
    }

private:
    const juce::AudioProcessorValueTreeState& state;
};

const char* const axisNames[2] { "X", "Y" };

// The index counts from 0, so 1, 2 and 3 select osc2, osc3 and osc4. Index 0 must not be passed:
// the first oscillator's fields lie directly in EngineSettings, and the last branch would return
// osc4 for it.
OscillatorToneSettings& upperOscillator (EngineSettings& s, int osc) noexcept
{
    return osc == 1 ? s.osc2 : (osc == 2 ? s.osc3 : s.osc4);
}

const OscillatorToneSettings& upperOscillator (const EngineSettings& s, int osc) noexcept
{
    return osc == 1 ? s.osc2 : (osc == 2 ? s.osc3 : s.osc4);
}

// Reverses ParameterReader::gain above the floor. A gain of 0.5 gives about -6 dB, and a gain of 0
// gives -100 dB because 1e-5 takes its place, which keeps the logarithm finite.
float gainInDb (float gain) noexcept
{
    // The floor also catches a gain that is not a number (the comparison fails).
    return (float) (20.0 * std::log10 ((double) (gain > 1.0e-5f ? gain : 1.0e-5f)));
}

// The macro ranges live in atomics on the processor and not in the parameter state. The three
// loads of a route are independent, so a change made meanwhile can mix an old minimum with a new
// maximum.
std::array<ModRouteMacroRange, modRouteCount> macroRangesOf (const OrvelAudioProcessor& processor) noexcept
{
    std::array<ModRouteMacroRange, modRouteCount> ranges {};
    for (size_t r = 0; r < ranges.size(); ++r)
    {
        ranges[r].enabled = processor.routeMacroRangeEnabled[r].load (std::memory_order_relaxed);
        ranges[r].minimum = processor.routeMacroRangeMinimum[r].load (std::memory_order_relaxed);
        ranges[r].maximum = processor.routeMacroRangeMaximum[r].load (std::memory_order_relaxed);
    }
    return ranges;
}

// This relies on the eight macro source numbers being consecutive, as does the loop that fills the
// macro values in captureModulationSnapshot.
bool isMacroSource (int source) noexcept { return source >= ModSource::macro1 && source <= ModSource::macro8; }
} // namespace

//==============================================================================
void captureSceneSettingsFromProcessor (EngineSettings& settings, const juce::AudioProcessorValueTreeState& state)
{
    const ParameterReader read (state);
    auto& scene = settings.scene;

    scene.sceneLayered = read.isOn ("sceneLayered");
    scene.sceneRelativeTone = read.isOn ("sceneRelativeTone");
    scene.sceneRelativeFx = read.isOn ("sceneRelativeFx");

    // While the custom scene is on, homeSceneBank is ignored. The number serves only to pick the
    // bank whose depth comes from vectorAmount; if it lies outside 0 to 3, the four banks keep
    // their stored depths.
    const int activeBank = read.isOn ("sceneCustomEnabled") ? sceneBankCustom : read.whole ("homeSceneBank");
    const bool ownPositions = read.isOn ("sceneOwnXY");

    for (int b = 0; b < 4; ++b)
    {
        const auto bank = String (b);
        const auto i = (size_t) b;

        // The active bank's depth is the vector amount, whatever its stored depth says.
        scene.sceneLayerDepth[i] = read.percent (b == activeBank ? String ("vectorAmount") : "sceneLayerDepth" + bank);

        // Without own positions the four banks receive the same point, taken from vectorX and
        // vectorY. With them, bank 2 reads scenePosition2X and scenePosition2Y.
        scene.scenePosition[i].x = read.percent (ownPositions ? "scenePosition" + bank + "X" : String ("vectorX"));
        scene.scenePosition[i].y = read.percent (ownPositions ? "scenePosition" + bank + "Y" : String ("vectorY"));

        for (int c = 0; c < 4; ++c)
        {
            // Bank and corner are both counted from 0 in the id, bank first: bank 2, corner 3
            // gives sceneAnchor23X and sceneAnchor23Y.
            const auto corner = "sceneAnchor" + bank + String (c);
            scene.sceneAnchors[i][(size_t) c].x = read.percent (corner + axisNames[0]);
            scene.sceneAnchors[i][(size_t) c].y = read.percent (corner + axisNames[1]);
        }
    }
}

void captureSceneSettings (EngineSettings& settings, const OrvelAudioProcessor& processor)
{
    captureSceneSettingsFromProcessor (settings, processor.parameterState);
}

void captureMorphSnapshot (EngineSettings& settings, const juce::AudioProcessorValueTreeState& state)
{
    captureSceneSettingsFromProcessor (settings, state);

    const ParameterReader read (state);
    auto& s = settings;

    s.scene.sceneCustomRelativeControls = read.isOn ("sceneCustomRelativeControls");
    s.scene.sceneGlobalSculpt = read.isOn ("sceneGlobalSculpt");

    // The first oscillator is read apart from the loop below because most of its ids carry no
    // number; osc1WarpAmount is the exception among these four.
    s.wavetablePosition = read.percent ("wavetablePosition");
    s.osc1WarpAmount = read.percent ("osc1WarpAmount");
    s.pan = read.percent ("pan");
    s.oscillatorGain = read.gain ("oscillatorGain");
    for (int osc = 1; osc < oscillatorCount; ++osc)
    {
        // The index counts from 0 and the ids from 1, so osc = 1 reads osc2WavetablePosition and
        // fills s.osc2.
        const auto prefix = "osc" + String (osc + 1);
        auto& tone = upperOscillator (s, osc);
        tone.wavetablePosition = read.percent (prefix + "WavetablePosition");
        tone.warpAmount = read.percent (prefix + "WarpAmount");
        tone.pan = read.percent (prefix + "Pan");
        tone.gain = read.gain (prefix + "Gain");
    }

    s.fmAmount = read.percent ("fmAmount");
    s.ringAmount = read.percent ("ringAmount");
    s.subGain = read.gain ("subGain");
    s.noiseGain = read.gain ("noiseGain");

    // Cutoffs stay in Hz, so they are read without conversion and come back unchanged from
    // readDestinationBaseValue.
    s.filter1.cutoffHz = read ("filterCutoffHz");
    s.filter2.cutoffHz = read ("filter2CutoffHz");
    s.filter1SceneCutoffEnabled = read.isOn ("filter1SceneCutoffEnabled");
    s.filter2SceneCutoffEnabled = read.isOn ("filter2SceneCutoffEnabled");
    s.filter1.resonance = read.percent ("filterResonance");
    s.filter2.resonance = read.percent ("filter2Resonance");
    s.filter1.mix = read.percent ("filter1Mix");
    s.filter2.mix = read.percent ("filter2Mix");
    // Drive is held as a linear factor, 0 dB being 1, although the ids speak of dB. Rows 12 and 16
    // convert it back.
    s.filter1.drive = read.gain ("filterDriveDb");
    s.filter2.drive = read.gain ("filter2DriveDb");

    s.vectorSculptAmount = read.percent ("vectorSculptAmount");
    s.detuneCents = read ("detuneCents");
    s.stereoSpread = read.percent ("stereoSpread");
    // Held in seconds, so 250 ms becomes 0.25; rows 21 and 22 multiply by 1000 again.
    s.ampEnvelope.attackSeconds = read ("attackMs") / 1000.0f;
    s.ampEnvelope.releaseSeconds = read ("releaseMs") / 1000.0f;

    s.nebulaAmount = read.percent ("nebulaAmount");
    // Unlike its three neighbours, the size is not a percentage and keeps its raw value.
    s.nebulaSize = read ("nebulaSize");
    s.nebulaSpread = read.percent ("nebulaSpread");
    s.nebulaTravel = read.percent ("nebulaTravel");

    for (size_t slot = 0; slot < s.fx.slots.size(); ++slot)
        s.fx.slots[slot].mix = read.percent ("fxSlot" + String ((int) slot + 1) + "Mix");
}

void captureMorphSnapshot (EngineSettings& settings, const OrvelAudioProcessor& processor)
{
    captureMorphSnapshot (settings, processor.parameterState);
}

//==============================================================================
ModulationValues& captureModulationSnapshot (const juce::AudioProcessorValueTreeState& state,
                                             const std::array<ModRouteMacroRange, modRouteCount>& macroRanges,
                                             ModulationValues& values)
{
    const ParameterReader read (state);

    ModSourceValues sources {};
    // Macros are numbered from 1 while their source numbers start at macro1, hence the -1. A macro
    // at 50 percent enters as 0.5.
    for (int k = 1; k <= macroCount; ++k)
        sources.set (ModSource::macro1 + k - 1, read.percent ("macro" + String (k)));

    std::array<ModRoute, modRouteCount> routes {};
    for (size_t r = 0; r < routes.size(); ++r)
    {
        const auto prefix = "mod" + String ((int) r + 1);
        const int source = read.whole (prefix + "Source");
        const int via = read.whole (prefix + "Via");

        auto& route = routes[r];
        route = ModRoute {};
        // One source or via that is not a macro drops the whole route, even if its switch is on. A
        // via of 0 means that none is set and is accepted.
        route.enabled = read.isOn (prefix + "Enabled") && isMacroSource (source) && (via == 0 || isMacroSource (via));
        if (! route.enabled)
            continue; // left as a blank, disabled route: LFOs, envelopes and the rest count as 0 here

        route.source = source;
        route.via = via;
        // This has to be settled before the destination, because a result other than 0 forces the
        // destination to 0. The three stored forms are handed over together and modRouteFxTarget
        // chooses between them.
        route.fxTarget = modRouteFxTarget (read (prefix + "FxTargetWide"), read (prefix + "FxTargetCode"),
                                           read (prefix + "FxTarget"));
        route.destination = route.fxTarget != 0
                                ? 0 // a route drives either a synth destination or an FX target
                                : modRouteSynthTarget (read (prefix + "SynthTargetV2"), read (prefix + "SynthTargetWide"),
                                                       read (prefix + "SynthTargetCode"), read (prefix + "Destination"));
        route.amount = read.percent (prefix + "Amount");
        route.polarity = read.whole (prefix + "Polarity");
        route.curve = read.percent (prefix + "Curve");
        route.curveMode = read.whole (prefix + "CurveMode");
        // The range comes from the caller's array, so its index r must mean the same route as the
        // ids with number r + 1.
        route.macroRangeEnabled = macroRanges[r].enabled;
        route.macroRangeMin = macroRanges[r].minimum;
        route.macroRangeMax = macroRanges[r].maximum;
    }

    // The matrix is local and built anew on each call, so no routing carries over between
    // snapshots. The routes must be compiled before evaluate can use them.
    ModMatrix matrix;
    matrix.compile (routes);
    matrix.evaluate (sources, values);
    return values;
}

ModulationValues& captureModulationSnapshot (const OrvelAudioProcessor& processor, ModulationValues& values)
{
    return captureModulationSnapshot (processor.parameterState, macroRangesOf (processor), values);
}

//==============================================================================
float readDestinationBaseValue (const EngineSettings& s, int32_t target) noexcept
{
    float value = 0.0f;

    // Twelve rows cover three oscillators with four fields each. Row 38 is offset 7: 7 / 4 + 1 = 2
    // selects osc3, and 7 % 4 = 3 selects its gain in dB.
    if (target >= 31 && target <= 42)
    {
        // Oscillators 2..4: wavetable position, warp, pan, level per oscillator.
        const auto& tone = upperOscillator (s, (target - 31) / 4 + 1);
        switch ((target - 31) % 4)
        {
            case 0: value = tone.wavetablePosition; break;
            case 1: value = tone.warpAmount; break;
            case 2: value = tone.pan; break;
            default: value = gainInDb (tone.gain); break;
        }
    }
    else if (target >= 43 && target <= 58)
    {
        // Row 43 is slot 0 and row 58 is slot 15, so the slots array must hold at least 16
        // entries.
        value = s.fx.slots[(size_t) (target - 43)].mix;
    }
    else
    {
        switch (target)
        {
            // The "All OSC" rows report oscillator A.
            case 2:
            // Two row numbers share this field: the row for all oscillators and the row for the
            // first oscillator alone. The next three pairs work in the same way.
            case 27: value = s.wavetablePosition; break;
            case 3:
            case 28: value = s.osc1WarpAmount; break;
            case 4:
            case 29: value = s.pan; break;
            case 5:
            case 30: value = gainInDb (s.oscillatorGain); break;
            case 6: value = s.fmAmount; break;
            case 7: value = s.ringAmount; break;
            case 8: value = gainInDb (s.subGain); break;
            case 9: value = gainInDb (s.noiseGain); break;
            case 10: value = s.filter1.cutoffHz; break;
            case 11: value = s.filter1.resonance; break;
            case 12: value = gainInDb (s.filter1.drive); break;
            case 13: value = s.filter1.mix; break;
            case 14: value = s.filter2.cutoffHz; break;
            case 15: value = s.filter2.resonance; break;
            case 16: value = gainInDb (s.filter2.drive); break;
            case 17: value = s.filter2.mix; break;
            case 18: value = s.vectorSculptAmount; break;
            case 19: value = s.detuneCents; break;
            case 20: value = s.stereoSpread; break;
            case 21: value = s.ampEnvelope.attackSeconds * 1000.0f; break;
            case 22: value = s.ampEnvelope.releaseSeconds * 1000.0f; break;
            case 23: value = s.nebulaAmount; break;
            case 24: value = s.nebulaSize; break;
            case 25: value = s.nebulaSpread; break;
            case 26: value = s.nebulaTravel; break;
            default: value = 0.0f; break; // 0 Off, 1 All OSC Pitch (no single field), unknown rows
        }
    }

    // The telemetry and the editor's frames carry finite values only: a field
    // that is not a number reads 0, an infinite one the largest finite value
    // of its sign (so the editor's range clamp still lands on the right end).
    if (std::isnan (value))
        return 0.0f;
    // The test for not-a-number has to come first, because such a value fails both comparisons in
    // the clamp and would come out unchanged.
    return std::clamp (value, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

bool sceneTargetAffectsParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                  int32_t target)
{
    // Rows 0 and 1 match no parameter. The upper bound also keeps the index into sceneTargetInfos
    // at the end within the table.
    if (target < 2 || target >= sceneTargetCount)
        return false;

    const ParameterReader read (state);
    if (target == 10 && ! read.isOn ("filter1SceneCutoffEnabled"))
        return false;
    if (target == 14 && ! read.isOn ("filter2SceneCutoffEnabled"))
        return false;

    // The "All OSC" rows drive that field of all four oscillators.
    static const char* const allOscillatorIds[4][4] {
        { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition", "osc4WavetablePosition" },
        { "osc1WarpAmount", "osc2WarpAmount", "osc3WarpAmount", "osc4WarpAmount" },
        { "pan", "osc2Pan", "osc3Pan", "osc4Pan" },
        { "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" },
    };
    if (target <= 5)
    {
        // The row minus 2 picks the field: row 4 gives index 2, the pan ids, so both "pan" and
        // "osc3Pan" match it.
        const auto& ids = allOscillatorIds[target - 2];
        return std::any_of (std::begin (ids), std::end (ids), [&] (const char* id) { return parameterId == id; });
    }

    // From row 6 on, a row stands for the single id in the table, and the comparison is exact,
    // including upper and lower case.
    return parameterId == sceneTargetInfos[(size_t) target].parameterId;
}
} // namespace orvel
