/*
 * Turns the processor's parameters into a sorted list of entries, deriving a group label and a
 * help text from each id. Both derivations walk a fixed sequence of rules and stop at the first
 * match, so the position of a rule is part of its meaning. The list is built at once by rebuild,
 * or by the first read after rebuildOnFirstUse, which is why const readers change mutable members.
 * Nothing here locks, so reads have to stay on one thread.
 */
#include "content/OrvelParameterCatalogue.h"

#include <algorithm>

namespace
{
bool isOneOf (const juce::String& id, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (id == name)
            return true;
    return false;
}

// The parts must be written in lower case: the comparison is case-sensitive and the id arrives
// already lowered.
bool containsAny (const juce::String& lowerId, std::initializer_list<const char*> parts)
{
    for (const auto* part : parts)
        if (lowerId.contains (part))
            return true;
    return false;
}

// Groups whose rule is only a case-sensitive prefix, in rule order, before the
// first rule that is not one.
struct PrefixGroup
{
    const char* prefix;
    const char* group;
};

// These win over everything below them. An id that starts with osc1 and contains Unison is
// therefore grouped under OSC 1, not Unison.
constexpr PrefixGroup leadingPrefixGroups[] {
    { "nebula", "Doduv ERE / Vareza" },
    { "mod", "Modulation Matrix" },
    { "lfo1", "LFO 1" }, { "lfo2", "LFO 2" }, { "lfo3", "LFO 3" }, { "lfo4", "LFO 4" },
    { "env2", "ENV 2" }, { "env3", "ENV 3" }, { "env4", "ENV 4" },
    { "mseg1", "MSEG 1" }, { "mseg2", "MSEG 2" },
    { "fm4", "Cross Mod" },
    { "osc1", "OSC 1" }, { "osc2", "OSC 2" }, { "osc3", "OSC 3" }, { "osc4", "OSC 4" },
};

// filter2 has to be matched here, before the plain filter prefix in groupForParameter, which would
// put it under Filter 1.
constexpr PrefixGroup middlePrefixGroups[] {
    { "filter2", "Filter 2" },
    { "fxRack", "FX / Slot Rack" }, { "fxSlot", "FX / Slot Rack" },
    { "fxDist", "FX / Distortion" },
    { "fxChorus", "FX / Chorus" },
    { "fxPhaser", "FX / Phaser" },
    { "fxDelay", "FX / Delay" },
    { "fxReverb", "FX / Reverb" },
    { "vector", "Dodeze Dazo" },
    { "macro", "Performance / Macros" },
    { "arp", "Performance / Arpeggiator" },
    { "chord", "Performance / Chord" },
    { "seq", "Performance / Sequencer" },
};
} // namespace

// For example, filter2StereoEnabled matches nothing in the first table, is not one of the routing
// ids, and gets Filter 2 from the second table. filter1CutoffSpread falls through to the filter
// prefix and gets Filter 1, while sceneCustomRelativeControls meets no rule and ends as Other. The
// label is also the first sort key and is written into preset XML, so renaming one changes the
// order of the list and the text of new presets.
juce::String OrvelParameterCatalogue::groupForParameter (const juce::String& id)
{
    for (const auto& rule : leadingPrefixGroups)
        if (id.startsWith (rule.prefix))
            return rule.group;

    // Tested by full name ahead of the filter prefix, which would otherwise claim all five for
    // Filter 1.
    if (isOneOf (id, { "filterRouting", "filterBalance", "filterSplitMode", "filterStrictSerial", "filterStereoSpread" }))
        return "Filter Routing";

    for (const auto& rule : middlePrefixGroups)
        if (id.startsWith (rule.prefix))
            return rule.group;

    if (id == "performanceTempoBpm")
        return "Performance / Clock";
    if (id == "pitchBendRange")
        return "Performance";
    // The first oscillator's older ids carry no index.
    if (isOneOf (id, { "wavetablePosition", "phaseDegrees", "randomPhase", "pan", "coarseSemitones", "fineCents", "oscillatorGain" }))
        return "OSC 1";
    // Numbered oscillators have already returned, so this sees only ids without such a prefix.
    if (id.containsIgnoreCase ("unison") || id == "detuneCents" || id == "stereoSpread")
        return "Unison";
    if (id.startsWith ("sub") || id.startsWith ("noise"))
        return "Sub / Noise";
    if (id.startsWith ("filter"))
        return "Filter 1";
    if (isOneOf (id, { "syncMode", "fmAmount", "ringAmount" }))
        return "Cross Mod";
    if (isOneOf (id, { "attackMs", "decayMs", "sustainPercent", "releaseMs", "velocityAmount" }))
        return "Amp";
    if (isOneOf (id, { "voiceMode", "fixedVelocityEnabled", "fixedVelocityLevel", "glideMs", "retriggerMode" }))
        return "Voice";
    if (id == "qualityMode")
        return "Engine";
    if (id == "masterGain")
        return "Master";
    if (id.startsWith ("finish"))
        return "Output / Finish";
    return "Other";
}

// Exact ids and prefixes come first, then fragments of the lowered id. filter1CutoffSpread would
// get the general cutoff text if its own rule stood lower. A fragment matches anywhere, even
// inside a longer word, so a new rule can capture ids meant for the rules after it.
juce::String OrvelParameterCatalogue::helpTextForParameter (const juce::String& id, const juce::String& displayName)
{
    const auto lower = id.toLowerCase();
    const bool mod = id.startsWith ("mod");

    if (id.startsWith ("finish"))
        return "Controls the optional post-FX, pre-Master Output Finish processor. Default-off preserves existing sounds.";
    if (id == "filterStereoSpread")
        return "Moves Filter 1 and Filter 2 toward opposite sides in Parallel or Split routing. Zero retains the original stereo image; serial routing ignores this control.";
    if (isOneOf (id, { "filter1CutoffSpread", "filter2CutoffSpread" }))
        return "Separates left/right cutoff frequencies by this total interval in semitones, around the current Cutoff. Positive values put the higher cutoff on the right. Zero preserves the original sound.";
    if (isOneOf (id, { "filter1StereoEnabled", "filter2StereoEnabled" }))
        return "Enables stereo cutoff separation. OFF matches left/right cutoffs while retaining L/R Spread and its modulation assignments.";
    if (isOneOf (id, { "filter1SceneCutoffEnabled", "filter2SceneCutoffEnabled" }))
        return "Allows scenes to control cutoff.";
    if (id == "sceneCustomRelativeControls")
        return "Base controls offset CUSTOM scenes relative to corner A.";
    if (mod && id.endsWith ("SynthTargetCode"))
        return "Stores an extended synth destination while preserving the original host automation range of the legacy destination selector.";
    if (lower.contains ("wavetable"))
        return "Controls position inside the active wavetable.";
    if (lower.contains ("cutoff"))
        return "Controls filter cutoff frequency.";
    if (lower.contains ("resonance"))
        return "Controls filter resonance or feedback.";
    if (lower.contains ("drive"))
        return "Controls nonlinear gain and saturation before or inside the filter model.";
    if (lower.contains ("warp"))
        return "Controls oscillator phase-domain waveform warping.";
    if (lower.contains ("unison"))
        return "Controls multi-oscillator unison behaviour.";
    if (lower.contains ("pan"))
        return "Controls stereo panorama position.";
    if (containsAny (lower, { "level", "gain" }))
        return "Controls signal level.";
    if (lower.contains ("attack"))
        return "Controls envelope attack time.";
    if (lower.contains ("decay"))
        return "Controls envelope decay time.";
    if (lower.contains ("sustain"))
        return "Controls envelope sustain level.";
    if (lower.contains ("release"))
        return "Controls envelope release time.";
    if (lower.contains ("rate"))
        return "Controls modulation rate.";
    if (lower.contains ("phase"))
        return "Controls oscillator or modulation phase.";
    // The mod condition limits this to modulation routes. Other ids with enabled in them go on:
    // fixedVelocityEnabled reaches the last line and gets its display name.
    if (mod && lower.contains ("enabled"))
        return "Enables or bypasses this modulation route without deleting its settings.";
    if (lower.contains ("source"))
        return "Selects the primary modulation source.";
    if (mod && lower.contains ("fxtarget"))
        return "Selects an append-only Global FX rack target without changing the frozen Phase 4 destination list.";
    if (lower.contains ("destination"))
        return "Selects the modulation destination.";
    if (lower.contains ("via"))
        return "Selects a secondary source that scales the routing depth.";
    if (lower.contains ("polarity"))
        return "Chooses native, bipolar, unipolar or inverted source interpretation.";
    // Must precede the next rule, because curvemode also contains curve.
    if (mod && lower.contains ("curvemode"))
        return "Selects the route curve family: legacy-compatible Power or symmetric S-Curve.";
    if (mod && lower.contains ("curve"))
        return "Shapes the selected modulation curve; zero is linear.";
    if (containsAny (lower, { "smoothing", "lag" }))
        return "Applies per-routing lag/smoothing to modulation changes.";
    if (lower.contains ("amount"))
        return "Controls bipolar modulation depth.";
    if (id == "qualityMode")
        return "Selects internal DSP quality and oversampling factor.";
    return "Orvel parameter: " + displayName;
}

// Dropping the pending request first keeps the next read from building the same list again.
void OrvelParameterCatalogue::rebuild (juce::AudioProcessor& processor)
{
    pendingProcessor = nullptr;
    build (processor);
}

// Stores just the address, so the processor must still exist at the first read. Entries from an
// earlier build stay in place until then.
void OrvelParameterCatalogue::rebuildOnFirstUse (juce::AudioProcessor& processor) noexcept
{
    pendingProcessor = &processor;
}

void OrvelParameterCatalogue::buildIfPending() const
{
    if (auto* processor = pendingProcessor)
    {
        // Cleared before building, so a read made during the build does not start another one, and
        // a processor that yields no entries is not walked again on each read.
        pendingProcessor = nullptr;
        build (*processor);
    }
}

// Clearing the entries invalidates pointers from find, references and iterators handed out
// earlier.
void OrvelParameterCatalogue::build (juce::AudioProcessor& processor) const
{
    const auto& parameters = processor.getParameters();
    entries.clear();
    entries.reserve ((size_t) parameters.size());

    for (auto* parameter : parameters)
    {
        // A parameter without an id is left out. Together with the sorting, this means that an
        // index into the catalogue is not the processor's parameter index.
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || withId->paramID.isEmpty())
            continue;

        Entry entry;
        entry.id = withId->paramID;
        // The name is limited to 128 characters and must be set before the help text, which falls
        // back on it.
        entry.name = parameter->getName (128);
        entry.group = groupForParameter (entry.id);
        entry.label = parameter->getLabel();
        entry.helpText = helpTextForParameter (entry.id, entry.name);
        entry.defaultValue = parameter->getDefaultValue();
        entry.steps = parameter->getNumSteps();
        entry.discrete = parameter->isDiscrete();
        entries.push_back (std::move (entry));
    }

    // Natural order compares digits as numbers, so a name ending in 2 comes before the same name
    // ending in 10.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        if (a.group != b.group)
        {
            if (const auto order = a.group.compareNatural (b.group, false); order != 0)
                return order < 0;
            return a.group < b.group; // labels equal but for case still form separate groups
        }
        return a.name.compareNatural (b.name, false) < 0;
    });
}

// Walks the list for an exact, case-sensitive match and gives null for an unknown id. The pointer
// holds until the next build.
const OrvelParameterCatalogue::Entry* OrvelParameterCatalogue::find (const juce::String& id) const
{
    buildIfPending();
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}
