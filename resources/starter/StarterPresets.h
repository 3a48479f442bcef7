/*
 * Holds the starter presets as data and hands them out through one function. Each preset joins
 * descriptive text and ratings with four wavetable ids and a list of parameter changes, and those
 * changes refer by id to the rows of the parameter range table. Named constants for the
 * wavetables, modulation sources and modulation destinations keep the entries readable and catch
 * misspelt names at compile time, which the plain id strings cannot do. The list is built on the
 * first call and shared, read-only, by later callers.
 */
#pragma once

#include "resources/starter/StarterParameterRanges.h"

#include <vector>

// The starter presets, as real parameter values (Hz, ms, dB, percent, choice
// indexes). A preset lists what it changes from the defaults; loading a preset
// resets every other preset parameter to its default first. The archive
// builder writes each one as a ".orvelpreset" file under
// "Presets/<category>/<name>.orvelpreset" and refuses repeated ids.

namespace orvel::starter
{
// One parameter change. Choices and whole numbers are stored as floats too, so { "voiceMode", 1 }
// holds 1.0f. A whole-number literal is accepted inside the braces because it is a constant that
// float holds exactly; an int variable there would be a narrowing error.
struct PresetValue
{
    // Must equal the id of a row in parameterRanges. The compiler sees only a string, so a
    // misspelt id still builds.
    const char* id;
    // In the parameter's own unit, never normalised, and within the limits of its row. For example
    // "masterGain" may be at most 6, which many presets use, and "fxDelayFeedback" at most 94.
    // Nothing in this type clamps or checks it.
    float value;
};

// An aggregate filled by position, so the order of the fields is part of every entry below.
// Swapping two neighbouring strings, or two of the three ratings, still compiles and only shows up
// as wrong preset data. A new field belongs at a place where all entries can be updated together.
struct StarterPreset
{
    // Identifies the preset apart from its display name, and must be unique in the list. In the
    // entries below the slug is the name in lower case with hyphens, so "Deep Sub Bass" gives
    // "deep-sub-bass".
    const char* id; // "factory:starter:v1:" + a slug
    // Also becomes the file name, so it must be unique within its category and free of characters
    // that a file name cannot hold.
    const char* name;
    // Also becomes the folder name. A different spelling would open a second folder instead of
    // joining the existing group.
    const char* category;
    // Written by hand and not tied to the values. When a change alters what the text promises,
    // change both: "A six-voice saw ensemble" depends on "unisonVoices" being 6.
    const char* description;
    // A single describing word. It may repeat, as "Bright", "Dark" and "Vocal" do, so it cannot
    // serve as a key.
    const char* character;
    const char* genre;
    // Lower-case words in one string, separated by spaces, so a single tag cannot contain a space.
    // In the entries below the first tag repeats the category.
    const char* tags;
    // A rating set by hand, like the two after it; none of the three is computed from the
    // parameter values. The entries use 20 to 80 here.
    int brightness;
    // Rated from 10 to 85 in the entries below, highest for the arpeggio "Fold Sequence" and the
    // drifting "Breath Drift".
    int motion;
    // Must be reconsidered by hand when voices or effects change. The highest rating, 60, belongs
    // to "Analog Strings" with its six unison voices.
    int cpu;
    // Filled by position, so all four ids should be written out: a shorter list would leave null
    // pointers in the remaining slots. Oscillators that a preset does not shape get the core
    // table, as the fourth does in every entry below.
    const char* wavetables[4]; // oscillators A..D
    // Order carries no meaning in this type, and neither a repeated id nor an empty list is
    // rejected by it. Settings that work together must be listed together: a modulation needs its
    // source, destination and amount, and an effect needs its enable switch besides its mix. The
    // vector allows lists of different lengths, but it also keeps the preset table from being a
    // plain constexpr array.
    std::vector<PresetValue> values;
};

namespace tables
{
// The filler for unused slots. Unlike the ids below, it has neither the starter prefix nor a file
// name.
inline constexpr const char* core = "factory:core";
// These are ids rather than paths, and the text after the prefix must match exactly, including
// spaces and capitals. The presets treat the low positions of this table as near-sine (8 in "Deep
// Sub Bass") and the positions from 60 to 66 as a saw.
inline constexpr const char* analogMorph = "factory:starter:v1:Analog Morph.wav";
// Used for bell and glass partials. "Glass Keys" starts at position 25 and lets the envelope push
// upwards, while "Harp Pluck" starts at 60 with a negative amount, so its envelope pushes
// downwards.
inline constexpr const char* glassHarmonics = "factory:starter:v1:Glass Harmonics.wav";
// The vowels come from movement through the table, so both presets using it send an LFO to the
// oscillator position.
inline constexpr const char* vowelFormants = "factory:starter:v1:Vowel Formants.wav";
// The position selects the width: the presets describe 40 as hollow and 70 as narrow.
inline constexpr const char* pulseWidth = "factory:starter:v1:Pulse Width.wav";
// Positions from 15 to 55 are used as starting points, often with velocity or an LFO adding to the
// fold.
inline constexpr const char* digitalFold = "factory:starter:v1:Digital Fold.wav";
// The bright end is high: "Reese Bass" sits at 85 and needs a low-pass at 1500 Hz, while the
// softer presets stay between 10 and 35.
inline constexpr const char* harmonicSweep = "factory:starter:v1:Harmonic Sweep.wav";
// The leads and brass start low, at 10 and 20, to leave room for the envelope to open the sweep.
inline constexpr const char* syncSweep = "factory:starter:v1:Sync Sweep.wav";
// Scanned very slowly by an LFO: 0.07 Hz takes about 14 seconds for one cycle and 0.05 Hz takes
// 20.
inline constexpr const char* breathTexture = "factory:starter:v1:Breath Texture.wav";
} // namespace tables

// Returns the same list on each call. The function-local static is built when the first call
// reaches it, and the language makes that safe when several threads call at once. Because the
// function is inline, every source file that includes this header shares one list. The reference
// stays valid until static objects are destroyed at exit, so callers need no copy, and the const
// type keeps them from changing the shared data.
inline const std::vector<StarterPreset>& starterPresets()
{
    using namespace tables;
    namespace src = modSource;
    namespace dst = modDestination;
    // The effect and arpeggiator switches are two-entry choices, so this is simply index 1.
    constexpr float on = 1.0f;

    // Entries are grouped by category. Tuning adds up across oscillators: "Soft Organ" uses 0, 12
    // and 19 semitones, or about 1, 2 and 3 times the played pitch, and "Reese Bass" uses -9 and
    // +9 cents, 18 cents apart. Take modulation sources from src and destinations from dst: both
    // are floats, so a mix-up compiles. In "Bright Pluck", env2 with a sustain of 0 drives the
    // cutoff, so the filter falls back to its base of 700 Hz once the 250 ms decay ends.
    static const std::vector<StarterPreset> presets {
        //======================================================================
        // Bass
        { "factory:starter:v1:deep-sub-bass", "Deep Sub Bass", "Bass",
          "A round, steady low end: a near-sine table with a sub octave, mono with a short glide.",
          "Warm", "Electronic", "bass sub mono clean", 20, 10, 20,
          { analogMorph, core, core, core },
          { { "wavetablePosition", 8.0f }, { "oscillatorGain", -4.0f }, { "subWaveform", 0 }, { "subOctave", 0 },
            { "subGain", -9.0f }, { "filterCutoffHz", 420.0f }, { "filterResonance", 10.0f }, { "attackMs", 2.0f },
            { "decayMs", 300.0f }, { "sustainPercent", 85.0f }, { "releaseMs", 120.0f }, { "voiceMode", 1 },
            { "glideMs", 40.0f }, { "masterGain", 0.0f } } },

        { "factory:starter:v1:growl-bass", "Growl Bass", "Bass",
          "Folded harmonics through a driven ladder filter; an LFO moves the fold while the filter envelope bites.",
          "Aggressive", "Bass Music", "bass growl distorted mono", 70, 70, 45,
          { digitalFold, syncSweep, core, core },
          { { "wavetablePosition", 55.0f }, { "oscillatorGain", -6.0f }, { "osc2WavetablePosition", 30.0f },
            { "osc2Gain", -10.0f }, { "osc2CoarseSemitones", -12 }, { "filterCutoffHz", 900.0f },
            { "filterResonance", 35.0f }, { "filterDriveDb", 8.0f }, { "filter1Model", 1 }, { "env2AttackMs", 0.0f },
            { "env2DecayMs", 280.0f }, { "env2Sustain", 20.0f }, { "env2ReleaseMs", 150.0f },
            { "mod1Source", src::env2 }, { "mod1Destination", dst::filter1Cutoff }, { "mod1Amount", 45.0f },
            { "lfo1Wave", 1 }, { "lfo1RateHz", 3.0f }, { "mod2Source", src::lfo1 },
            { "mod2Destination", dst::osc1Position }, { "mod2Amount", 30.0f }, { "fxDistEnabled", on },
            { "fxDistDriveDb", 8.0f }, { "fxDistMix", 30.0f }, { "voiceMode", 1 }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:pulse-bass", "Pulse Bass", "Bass",
          "A hollow pulse whose width drifts with a slow LFO, plucked by the filter envelope.",
          "Punchy", "Synthwave", "bass pulse pwm", 45, 40, 25,
          { pulseWidth, core, core, core },
          { { "wavetablePosition", 40.0f }, { "oscillatorGain", -5.0f }, { "subGain", -12.0f },
            { "filterCutoffHz", 1200.0f }, { "filterResonance", 20.0f }, { "env2DecayMs", 200.0f },
            { "env2Sustain", 0.0f }, { "mod1Source", src::env2 }, { "mod1Destination", dst::filter1Cutoff },
            { "mod1Amount", 40.0f }, { "lfo1RateHz", 0.6f }, { "mod2Source", src::lfo1 },
            { "mod2Destination", dst::osc1Position }, { "mod2Amount", 25.0f }, { "decayMs", 400.0f },
            { "sustainPercent", 70.0f }, { "releaseMs", 100.0f }, { "masterGain", 4.0f } } },

        { "factory:starter:v1:reese-bass", "Reese Bass", "Bass",
          "Two bright tables detuned against each other, softened by a low-pass and a touch of chorus.",
          "Dark", "Drum and Bass", "bass reese detuned wide", 40, 55, 50,
          { harmonicSweep, harmonicSweep, core, core },
          { { "wavetablePosition", 85.0f }, { "oscillatorGain", -6.0f }, { "fineCents", -9.0f },
            { "osc2WavetablePosition", 85.0f }, { "osc2Gain", -6.0f }, { "osc2FineCents", 9.0f },
            { "unisonVoices", 2 }, { "detuneCents", 12.0f }, { "stereoSpread", 60.0f }, { "filterCutoffHz", 1500.0f },
            { "filterResonance", 15.0f }, { "fxChorusEnabled", on }, { "fxChorusMix", 20.0f }, { "voiceMode", 1 },
            { "releaseMs", 150.0f }, { "masterGain", 6.0f } } },

        //======================================================================
        // Lead
        { "factory:starter:v1:sync-lead", "Sync Lead", "Lead",
          "A hard-sync sweep opened by the envelope, legato with glide and a stereo echo.",
          "Bright", "Electronic", "lead sync glide", 75, 55, 35,
          { syncSweep, core, core, core },
          { { "wavetablePosition", 10.0f }, { "oscillatorGain", -3.0f }, { "env2AttackMs", 5.0f },
            { "env2DecayMs", 600.0f }, { "env2Sustain", 30.0f }, { "mod1Source", src::env2 },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 60.0f }, { "filterCutoffHz", 6000.0f },
            { "filterResonance", 10.0f }, { "voiceMode", 2 }, { "glideMs", 60.0f }, { "unisonVoices", 2 },
            { "detuneCents", 10.0f }, { "fxDelayEnabled", on }, { "fxDelayTimeLeftMs", 375.0f },
            { "fxDelayTimeRightMs", 500.0f }, { "fxDelayFeedback", 30.0f }, { "fxDelayMix", 18.0f },
            { "masterGain", 6.0f } } },

        { "factory:starter:v1:vowel-lead", "Vowel Lead", "Lead",
          "Formant cycles swept by a triangle LFO: the lead speaks its vowels.",
          "Vocal", "Pop", "lead vowel formant talking", 60, 65, 30,
          { vowelFormants, core, core, core },
          { { "wavetablePosition", 20.0f }, { "oscillatorGain", 0.0f }, { "lfo1Wave", 1 }, { "lfo1RateHz", 0.8f },
            { "mod1Source", src::lfo1 }, { "mod1Destination", dst::osc1Position }, { "mod1Amount", 35.0f },
            { "filterCutoffHz", 5000.0f }, { "attackMs", 15.0f }, { "releaseMs", 300.0f }, { "fxDelayEnabled", on },
            { "fxDelayMix", 20.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 15.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:glass-lead", "Glass Lead", "Lead",
          "Bell partials with an octave of soft saw underneath, chorused and echoed.",
          "Shimmering", "Ambient", "lead bell glass", 80, 35, 30,
          { glassHarmonics, analogMorph, core, core },
          { { "wavetablePosition", 40.0f }, { "oscillatorGain", 0.0f }, { "osc2WavetablePosition", 70.0f },
            { "osc2Gain", -8.0f }, { "osc2CoarseSemitones", 12 }, { "attackMs", 5.0f }, { "decayMs", 800.0f },
            { "sustainPercent", 60.0f }, { "releaseMs", 300.0f }, { "fxChorusEnabled", on }, { "fxChorusMix", 25.0f },
            { "fxDelayEnabled", on }, { "fxDelayMix", 15.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:fold-lead", "Fold Lead", "Lead",
          "Harder playing folds the wave further; a resonant filter and light drive keep it biting.",
          "Edgy", "Electronic", "lead fold velocity", 70, 45, 35,
          { digitalFold, core, core, core },
          { { "wavetablePosition", 15.0f }, { "oscillatorGain", -7.0f }, { "mod1Source", src::velocity },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 50.0f }, { "filterCutoffHz", 4500.0f },
            { "filterResonance", 25.0f }, { "fxDistEnabled", on }, { "fxDistDriveDb", 6.0f }, { "fxDistMix", 25.0f },
            { "glideMs", 30.0f }, { "releaseMs", 200.0f }, { "masterGain", 4.0f } } },

        //======================================================================
        // Pad
        { "factory:starter:v1:breath-pad", "Breath Pad", "Pad",
          "A breathy recording scanned slowly under soft glass partials, with a long hall.",
          "Airy", "Ambient", "pad breath texture evolving", 45, 75, 40,
          { breathTexture, glassHarmonics, core, core },
          { { "wavetablePosition", 30.0f }, { "oscillatorGain", 0.0f }, { "osc2WavetablePosition", 20.0f },
            { "osc2Gain", -6.0f }, { "lfo2Wave", 0 }, { "lfo2RateHz", 0.07f }, { "mod1Source", src::lfo2 },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 40.0f }, { "attackMs", 1200.0f },
            { "decayMs", 1500.0f }, { "sustainPercent", 80.0f }, { "releaseMs", 2500.0f },
            { "filterCutoffHz", 3500.0f }, { "fxReverbEnabled", on }, { "fxReverbSize", 85.0f },
            { "fxReverbMix", 35.0f }, { "fxChorusEnabled", on }, { "fxChorusMix", 20.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:formant-choir", "Formant Choir", "Pad",
          "Four detuned voices drift between vowels: a small synthetic choir.",
          "Vocal", "Cinematic", "pad choir vowel unison", 50, 50, 55,
          { vowelFormants, core, core, core },
          { { "wavetablePosition", 30.0f }, { "oscillatorGain", -4.0f }, { "unisonVoices", 4 },
            { "detuneCents", 14.0f }, { "stereoSpread", 80.0f }, { "lfo1RateHz", 0.15f }, { "mod1Source", src::lfo1 },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 30.0f }, { "attackMs", 600.0f },
            { "sustainPercent", 85.0f }, { "releaseMs", 1800.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 30.0f },
            { "masterGain", 6.0f } } },

        { "factory:starter:v1:analog-strings", "Analog Strings", "Pad",
          "A six-voice saw ensemble with key-tracked filter and chorus, like a string machine.",
          "Lush", "Synthwave", "pad strings ensemble", 55, 40, 60,
          { analogMorph, core, core, core },
          { { "wavetablePosition", 62.0f }, { "oscillatorGain", 0.0f }, { "unisonVoices", 6 },
            { "detuneCents", 20.0f }, { "stereoSpread", 90.0f }, { "filterCutoffHz", 2800.0f },
            { "filterResonance", 5.0f }, { "filterKeyTracking", 40.0f }, { "attackMs", 450.0f }, { "decayMs", 800.0f },
            { "sustainPercent", 85.0f }, { "releaseMs", 1400.0f }, { "fxChorusEnabled", on }, { "fxChorusMix", 35.0f },
            { "fxReverbEnabled", on }, { "fxReverbMix", 25.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:glass-pad", "Glass Pad", "Pad",
          "Glass partials wander slowly over a soft harmonic bed an octave up.",
          "Glassy", "Ambient", "pad glass slow", 65, 55, 40,
          { glassHarmonics, harmonicSweep, core, core },
          { { "wavetablePosition", 20.0f }, { "oscillatorGain", -2.0f }, { "osc2WavetablePosition", 20.0f },
            { "osc2Gain", -7.0f }, { "osc2CoarseSemitones", 12 }, { "lfo1RateHz", 0.1f }, { "mod1Source", src::lfo1 },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 45.0f }, { "attackMs", 900.0f },
            { "releaseMs", 2200.0f }, { "sustainPercent", 80.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 40.0f },
            { "fxDelayEnabled", on }, { "fxDelayMix", 12.0f }, { "masterGain", 6.0f } } },

        //======================================================================
        // Keys
        { "factory:starter:v1:glass-keys", "Glass Keys", "Keys",
          "A bell-like strike that settles into a soft tone as the envelope closes the table.",
          "Bell", "Pop", "keys bell electric", 65, 25, 25,
          { glassHarmonics, core, core, core },
          { { "wavetablePosition", 25.0f }, { "oscillatorGain", -1.0f }, { "env2AttackMs", 0.0f },
            { "env2DecayMs", 900.0f }, { "env2Sustain", 0.0f }, { "mod1Source", src::env2 },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 45.0f }, { "attackMs", 2.0f },
            { "decayMs", 1800.0f }, { "sustainPercent", 30.0f }, { "releaseMs", 600.0f }, { "fxChorusEnabled", on },
            { "fxChorusMix", 20.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 20.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:digital-piano", "Digital Piano", "Keys",
          "A soft fundamental with a folded octave on top, dynamic and chorused.",
          "Clean", "Soul", "keys piano digital", 50, 20, 30,
          { analogMorph, digitalFold, core, core },
          { { "wavetablePosition", 15.0f }, { "oscillatorGain", -6.0f }, { "osc2WavetablePosition", 20.0f },
            { "osc2Gain", -16.0f }, { "osc2CoarseSemitones", 12 }, { "attackMs", 3.0f }, { "decayMs", 1200.0f },
            { "sustainPercent", 40.0f }, { "releaseMs", 500.0f }, { "filterCutoffHz", 5000.0f },
            { "filterKeyTracking", 50.0f }, { "velocityAmount", 80.0f }, { "fxChorusEnabled", on },
            { "fxChorusMix", 25.0f }, { "masterGain", 5.0f } } },

        { "factory:starter:v1:soft-organ", "Soft Organ", "Keys",
          "Three drawbars from harmonic tables, with a slow phaser for movement.",
          "Vintage", "Gospel", "keys organ drawbar", 55, 30, 30,
          { harmonicSweep, harmonicSweep, analogMorph, core },
          { { "wavetablePosition", 35.0f }, { "oscillatorGain", -5.0f }, { "osc2WavetablePosition", 35.0f },
            { "osc2Gain", -8.0f }, { "osc2CoarseSemitones", 12 }, { "osc3WavetablePosition", 0.0f },
            { "osc3Gain", -15.0f }, { "osc3CoarseSemitones", 19 }, { "attackMs", 8.0f }, { "decayMs", 100.0f },
            { "sustainPercent", 100.0f }, { "releaseMs", 120.0f }, { "fxPhaserEnabled", on }, { "fxPhaserRateHz", 0.4f },
            { "fxPhaserMix", 25.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 15.0f }, { "masterGain", 6.0f } } },

        //======================================================================
        // Pluck
        { "factory:starter:v1:bright-pluck", "Bright Pluck", "Pluck",
          "A saw plucked by a fast filter envelope, with a dotted echo.",
          "Bright", "House", "pluck saw short", 70, 30, 20,
          { analogMorph, core, core, core },
          { { "wavetablePosition", 66.0f }, { "oscillatorGain", 0.0f }, { "filterCutoffHz", 700.0f },
            { "filterResonance", 25.0f }, { "env2AttackMs", 0.0f }, { "env2DecayMs", 250.0f }, { "env2Sustain", 0.0f },
            { "mod1Source", src::env2 }, { "mod1Destination", dst::filter1Cutoff }, { "mod1Amount", 60.0f },
            { "attackMs", 0.0f }, { "decayMs", 450.0f }, { "sustainPercent", 0.0f }, { "releaseMs", 300.0f },
            { "fxDelayEnabled", on }, { "fxDelayTimeLeftMs", 375.0f }, { "fxDelayTimeRightMs", 250.0f },
            { "fxDelayMix", 22.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 15.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:harp-pluck", "Harp Pluck", "Pluck",
          "Glass partials with a long, even decay, in a wide hall.",
          "Delicate", "Cinematic", "pluck harp glass", 60, 15, 20,
          { glassHarmonics, core, core, core },
          { { "wavetablePosition", 60.0f }, { "oscillatorGain", 0.0f }, { "env2DecayMs", 700.0f },
            { "env2Sustain", 0.0f }, { "mod1Source", src::env2 }, { "mod1Destination", dst::osc1Position },
            { "mod1Amount", -40.0f }, { "attackMs", 1.0f }, { "decayMs", 1200.0f }, { "sustainPercent", 0.0f },
            { "releaseMs", 700.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 30.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:pulse-pluck", "Pulse Pluck", "Pluck",
          "A narrow pulse with a resonant snap and a bouncing echo.",
          "Snappy", "Electronic", "pluck pulse resonant", 60, 35, 20,
          { pulseWidth, core, core, core },
          { { "wavetablePosition", 70.0f }, { "oscillatorGain", 0.0f }, { "filterCutoffHz", 1500.0f },
            { "filterResonance", 30.0f }, { "env2DecayMs", 180.0f }, { "env2Sustain", 0.0f }, { "mod1Source", src::env2 },
            { "mod1Destination", dst::filter1Cutoff }, { "mod1Amount", 50.0f }, { "decayMs", 300.0f },
            { "sustainPercent", 0.0f }, { "releaseMs", 200.0f }, { "fxDelayEnabled", on }, { "fxDelayFeedback", 40.0f },
            { "fxDelayMix", 25.0f }, { "masterGain", 6.0f } } },

        //======================================================================
        // Brass
        { "factory:starter:v1:brass-section", "Brass Section", "Brass",
          "Three detuned saws swell through the filter envelope like a section.",
          "Bold", "Funk", "brass section swell", 60, 35, 40,
          { analogMorph, core, core, core },
          { { "wavetablePosition", 60.0f }, { "oscillatorGain", -4.0f }, { "unisonVoices", 3 },
            { "detuneCents", 9.0f }, { "filterCutoffHz", 1200.0f }, { "filterResonance", 8.0f },
            { "env2AttackMs", 60.0f }, { "env2DecayMs", 500.0f }, { "env2Sustain", 50.0f }, { "mod1Source", src::env2 },
            { "mod1Destination", dst::filter1Cutoff }, { "mod1Amount", 40.0f }, { "attackMs", 40.0f },
            { "decayMs", 300.0f }, { "sustainPercent", 85.0f }, { "releaseMs", 250.0f }, { "fxChorusEnabled", on },
            { "fxChorusMix", 15.0f }, { "fxReverbEnabled", on }, { "fxReverbMix", 18.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:sync-brass", "Sync Brass", "Brass",
          "A sync sweep that opens with every note, for stabs and riffs.",
          "Brassy", "Electronic", "brass sync stab", 70, 40, 30,
          { syncSweep, core, core, core },
          { { "wavetablePosition", 20.0f }, { "oscillatorGain", -4.0f }, { "env2AttackMs", 30.0f },
            { "env2DecayMs", 400.0f }, { "env2Sustain", 40.0f }, { "mod1Source", src::env2 },
            { "mod1Destination", dst::osc1Position }, { "mod1Amount", 35.0f }, { "filterCutoffHz", 2500.0f },
            { "attackMs", 30.0f }, { "sustainPercent", 90.0f }, { "releaseMs", 200.0f }, { "masterGain", 6.0f } } },

        //======================================================================
        // Sequence
        { "factory:starter:v1:arp-sequence", "Arp Sequence", "Sequence",
          "Hold a chord: a pulse arpeggio over two octaves with a resonant filter tick.",
          "Rhythmic", "Synthwave", "sequence arp pulse", 60, 80, 30,
          { pulseWidth, core, core, core },
          { { "wavetablePosition", 55.0f }, { "oscillatorGain", -4.0f }, { "arpEnabled", on }, { "arpMode", 2 },
            { "arpRate", 2 }, { "arpOctaves", 2 }, { "arpGate", 55.0f }, { "filterCutoffHz", 1800.0f },
            { "filterResonance", 30.0f }, { "env2DecayMs", 150.0f }, { "env2Sustain", 0.0f },
            { "mod1Source", src::env2 }, { "mod1Destination", dst::filter1Cutoff }, { "mod1Amount", 35.0f },
            { "decayMs", 250.0f }, { "sustainPercent", 40.0f }, { "releaseMs", 150.0f }, { "fxDelayEnabled", on },
            { "fxDelayTimeLeftMs", 280.0f }, { "fxDelayTimeRightMs", 420.0f }, { "fxDelayMix", 25.0f },
            { "masterGain", 6.0f } } },

        { "factory:starter:v1:fold-sequence", "Fold Sequence", "Sequence",
          "An upward arpeggio over three octaves while a slow LFO folds the wave.",
          "Evolving", "Techno", "sequence arp fold", 65, 85, 30,
          { digitalFold, core, core, core },
          { { "wavetablePosition", 35.0f }, { "oscillatorGain", -2.0f }, { "arpEnabled", on }, { "arpMode", 0 },
            { "arpRate", 1 }, { "arpOctaves", 3 }, { "arpGate", 40.0f }, { "lfo1RateHz", 0.25f },
            { "mod1Source", src::lfo1 }, { "mod1Destination", dst::osc1Position }, { "mod1Amount", 40.0f },
            { "decayMs", 300.0f }, { "sustainPercent", 50.0f }, { "releaseMs", 180.0f }, { "fxDelayEnabled", on },
            { "fxDelayMix", 20.0f }, { "masterGain", 6.0f } } },

        //======================================================================
        // Atmosphere
        { "factory:starter:v1:breath-drift", "Breath Drift", "Atmosphere",
          "A band-passed breath that drifts through its recording into a long, echoing space.",
          "Dark", "Ambient", "atmosphere texture drone", 30, 85, 45,
          { breathTexture, core, core, core },
          { { "wavetablePosition", 50.0f }, { "oscillatorGain", 0.0f }, { "lfo1RateHz", 0.05f },
            { "mod1Source", src::lfo1 }, { "mod1Destination", dst::osc1Position }, { "mod1Amount", 50.0f },
            { "noiseGain", -32.0f }, { "noiseType", 1 }, { "filterMode", 2 }, { "filterCutoffHz", 1800.0f },
            { "filterResonance", 25.0f }, { "attackMs", 2000.0f }, { "sustainPercent", 90.0f }, { "releaseMs", 4000.0f },
            { "fxReverbEnabled", on }, { "fxReverbSize", 95.0f }, { "fxReverbMix", 50.0f }, { "fxDelayEnabled", on },
            { "fxDelayFeedback", 55.0f }, { "fxDelayMix", 25.0f }, { "masterGain", 6.0f } } },

        { "factory:starter:v1:frozen-harmonics", "Frozen Harmonics", "Atmosphere",
          "Two harmonic tables crawl through their frames together, held in a vast reverb.",
          "Cold", "Cinematic", "atmosphere harmonics slow", 55, 70, 50,
          { harmonicSweep, glassHarmonics, core, core },
          { { "wavetablePosition", 10.0f }, { "oscillatorGain", -5.0f }, { "osc2WavetablePosition", 50.0f },
            { "osc2Gain", -10.0f }, { "osc2CoarseSemitones", 7 }, { "lfo2RateHz", 0.03f }, { "mod1Source", src::lfo2 },
            { "mod1Destination", dst::allOscPosition }, { "mod1Amount", 45.0f }, { "unisonVoices", 3 },
            { "detuneCents", 8.0f }, { "attackMs", 2500.0f }, { "sustainPercent", 90.0f }, { "releaseMs", 5000.0f },
            { "fxReverbEnabled", on }, { "fxReverbSize", 90.0f }, { "fxReverbMix", 55.0f }, { "masterGain", 6.0f } } },
    };
    // Returning a reference is sound only because the list is static; a plain local would be gone
    // when the function ends.
    return presets;
}
} // namespace orvel::starter
