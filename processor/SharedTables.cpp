/*
 * Holds the constant tables for scene targets and extended effects, and turns tempo division
 * numbers into texts and into lengths in beats. Everything is addressed by position: a scene
 * target by its row, an effect by its type code less a fixed offset, and a division by note value
 * times three plus a plain, dotted or triplet variant. The text functions and the beat functions
 * know nothing of each other, so a choice index means the same in both only while their note value
 * lists stay in step. The lookups bring out-of-range numbers back into their tables instead of
 * reporting them. The text lists are built on first use and then shared by reference.
 */
#include "processor/SharedTables.h"

// Each row gives a label, a parameter id, a unit, the lower and upper limit and a flag. The flag
// is set on exactly the rows whose lower limit is above zero: both cutoffs, AMP Attack, AMP
// Release and Vareza Size. Rows in "%" run from 0 to 1, not to 100, so the unit is not the scale
// of the limits. Ids are not unique: "All OSC Pan" and "OSC 1 Pan" both name "pan", as the WT
// Position, Warp and Level pairs share theirs, so a row cannot be found from its id alone. FX slot
// n stands at index 42 + n, which puts slot 16 at index 58, the last row.
const std::array<SceneTargetInfo, sceneTargetCount> sceneTargetInfos { {
    SceneTargetInfo { "Off", "", "", 0.0f, 1.0f, false },
    SceneTargetInfo { "All OSC Pitch", "", "st", -24.0f, 24.0f, false },
    SceneTargetInfo { "All OSC WT Position", "wavetablePosition", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "All OSC Warp", "osc1WarpAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "All OSC Pan", "pan", "pan", -1.0f, 1.0f, false },
    SceneTargetInfo { "All OSC Level", "oscillatorGain", "dB", -60.0f, 6.0f, false },
    SceneTargetInfo { "FM", "fmAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Ring", "ringAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "SUB Level", "subGain", "dB", -60.0f, 0.0f, false },
    SceneTargetInfo { "Noise Level", "noiseGain", "dB", -60.0f, 0.0f, false },
    SceneTargetInfo { "Filter 1 Cutoff", "filterCutoffHz", "Hz", 20.0f, 20000.0f, true },
    SceneTargetInfo { "Filter 1 Resonance", "filterResonance", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Filter 1 Drive", "filterDriveDb", "dB", 0.0f, 30.0f, false },
    SceneTargetInfo { "Filter 1 Mix", "filter1Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Filter 2 Cutoff", "filter2CutoffHz", "Hz", 20.0f, 20000.0f, true },
    SceneTargetInfo { "Filter 2 Resonance", "filter2Resonance", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Filter 2 Drive", "filter2DriveDb", "dB", 0.0f, 30.0f, false },
    SceneTargetInfo { "Filter 2 Mix", "filter2Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Sculpt Amount", "vectorSculptAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Unison Detune", "detuneCents", "ct", 0.0f, 50.0f, false },
    SceneTargetInfo { "Stereo Spread", "stereoSpread", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "AMP Attack", "attackMs", "ms", 1.0f, 5000.0f, true },
    SceneTargetInfo { "AMP Release", "releaseMs", "ms", 1.0f, 10000.0f, true },
    SceneTargetInfo { "Vareza Amount", "nebulaAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Vareza Size", "nebulaSize", "ms", 15.0f, 250.0f, true },
    SceneTargetInfo { "Vareza Spread", "nebulaSpread", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "Vareza Travel", "nebulaTravel", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 1 WT Position", "wavetablePosition", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 1 Warp", "osc1WarpAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 1 Pan", "pan", "pan", -1.0f, 1.0f, false },
    SceneTargetInfo { "OSC 1 Level", "oscillatorGain", "dB", -60.0f, 6.0f, false },
    SceneTargetInfo { "OSC 2 WT Position", "osc2WavetablePosition", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 2 Warp", "osc2WarpAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 2 Pan", "osc2Pan", "pan", -1.0f, 1.0f, false },
    SceneTargetInfo { "OSC 2 Level", "osc2Gain", "dB", -60.0f, 6.0f, false },
    SceneTargetInfo { "OSC 3 WT Position", "osc3WavetablePosition", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 3 Warp", "osc3WarpAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 3 Pan", "osc3Pan", "pan", -1.0f, 1.0f, false },
    SceneTargetInfo { "OSC 3 Level", "osc3Gain", "dB", -60.0f, 6.0f, false },
    SceneTargetInfo { "OSC 4 WT Position", "osc4WavetablePosition", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 4 Warp", "osc4WarpAmount", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "OSC 4 Pan", "osc4Pan", "pan", -1.0f, 1.0f, false },
    SceneTargetInfo { "OSC 4 Level", "osc4Gain", "dB", -60.0f, 6.0f, false },
    SceneTargetInfo { "FX Slot 1 Mix", "fxSlot1Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 2 Mix", "fxSlot2Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 3 Mix", "fxSlot3Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 4 Mix", "fxSlot4Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 5 Mix", "fxSlot5Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 6 Mix", "fxSlot6Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 7 Mix", "fxSlot7Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 8 Mix", "fxSlot8Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 9 Mix", "fxSlot9Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 10 Mix", "fxSlot10Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 11 Mix", "fxSlot11Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 12 Mix", "fxSlot12Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 13 Mix", "fxSlot13Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 14 Mix", "fxSlot14Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 15 Mix", "fxSlot15Mix", "%", 0.0f, 1.0f, false },
    SceneTargetInfo { "FX Slot 16 Mix", "fxSlot16Mix", "%", 0.0f, 1.0f, false },
} };

namespace orvel
{
// The row order is the type code order, since getExtendedFxDescriptor turns a code straight into
// an index; a row inserted in the middle would shift the effects after it. The number after each
// mode list counts its named modes, and the number after the parameter list counts the named
// parameters, with fillers making up the fixed 12 and 16 places. Both counts must follow when an
// entry is added: Character Delay has 8 modes and 7 parameters. The closing flag is set on six
// rows, each of which opens with TIME, RATE or SIZE.
const std::array<ExtendedFxDescriptor, 16> extendedFxDescriptors { {
    // 14 Space Reverb
    ExtendedFxDescriptor { "Space", "Space Reverb", "Reverb",
        "Acoustic and creative spaces. Shimmer adds granular pitch, size motion and an input HOLD; other modes freeze the late network.",
        { "Room", "Hall", "Plate", "Spring", "Cave", "Cosmic", "Shimmer", "Reverse", "Gated", "Dual", "Ducked", "Distorted" },
        12,
        { {
            ExtendedFxParameter { "DECAY", " s", 0.1f, 30.0f, 3.0f, 0.001f },
            ExtendedFxParameter { "SIZE", " %", 0.0f, 100.0f, 60.0f, 0.001f },
            ExtendedFxParameter { "DAMPING", " Hz", 200.0f, 18000.0f, 7500.0f, 0.001f },
            ExtendedFxParameter { "DIFFUSION", " %", 0.0f, 100.0f, 70.0f, 0.001f },
            ExtendedFxParameter { "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f },
            ExtendedFxParameter { "PREDELAY", " ms", 0.0f, 180.0f, 12.0f, 0.001f },
            ExtendedFxParameter { "FREEZE", "", 0.0f, 1.0f, 0.0f, 1.0f, "Off|On" },
            ExtendedFxParameter { "LOW CUT", " Hz", 20.0f, 2000.0f, 80.0f, 0.001f },
            ExtendedFxParameter { "DUCK", " %", 0.0f, 100.0f, 50.0f, 0.001f },
            ExtendedFxParameter { "PITCH", " st", -12.0f, 12.0f, 12.0f, 0.01f },
            ExtendedFxParameter { "SHIFT MIX", " %", 0.0f, 100.0f, 50.0f, 0.001f },
            ExtendedFxParameter { "MOD S&H / TRI", " %", -100.0f, 100.0f, 0.0f, 0.1f },
            ExtendedFxParameter { "MOD RATE", " Hz", 0.01f, 10.0f, 0.2f, 0.001f },
            ExtendedFxParameter { "GATE THRESH", " dB", -90.0f, 0.0f, -45.0f, 0.1f },
            ExtendedFxParameter { "GATE ATTACK", " ms", 0.1f, 1000.0f, 10.0f, 0.1f },
            ExtendedFxParameter { "GATE RELEASE", " ms", 1.0f, 4000.0f, 400.0f, 0.1f }
        } },
        16, false },
    // 15 Character Delay
    ExtendedFxDescriptor { "Echo", "Character Delay", "Delay",
        "Character changes the feedback path or playback, rather than renaming digital-delay presets.",
        { "Tape", "BBD", "Reverse", "Multi-Tap", "Modulated", "Ducked", "Band", "Filter Pong", "", "", "", "" },
        8,
        { {
            ExtendedFxParameter { "TIME", " ms", 1.0f, 3000.0f, 375.0f, 0.001f },
            ExtendedFxParameter { "FEEDBACK", " %", 0.0f, 94.0f, 35.0f, 0.001f },
            ExtendedFxParameter { "TONE", " Hz", 250.0f, 20000.0f, 6500.0f, 0.001f },
            ExtendedFxParameter { "CHARACTER", " %", 0.0f, 100.0f, 50.0f, 0.001f },
            ExtendedFxParameter { "SPREAD", " %", -90.0f, 90.0f, 25.0f, 0.001f },
            ExtendedFxParameter { "DUCK", " %", 0.0f, 100.0f, 50.0f, 0.001f },
            ExtendedFxParameter { "TAPS", "", 2.0f, 8.0f, 4.0f, 1.0f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, true },
    // 16 Pitch / Harmony
    ExtendedFxDescriptor { "Pitch", "Pitch / Harmony", "Pitch",
        "Chromatic intervals, scale-degree harmony (monophonic tracking), octaves, detune, doubler and crystal echo.",
        { "Pitch Shift", "Chromatic Harmony", "Diatonic Harmony", "Octaver", "Micro Detune", "Doubler", "Crystal Echo", "", "", "", "", "" },
        7,
        { {
            ExtendedFxParameter { "SHIFT / STEPS", " st", -24.0f, 24.0f, 7.0f, 0.01f },
            ExtendedFxParameter { "VOICES", "", 1.0f, 4.0f, 2.0f, 1.0f },
            ExtendedFxParameter { "DETUNE", " ct", 0.0f, 50.0f, 9.0f, 0.001f },
            ExtendedFxParameter { "WINDOW", " ms", 15.0f, 120.0f, 60.0f, 0.001f },
            ExtendedFxParameter { "ROOT C=0", "", 0.0f, 11.0f, 0.0f, 1.0f },
            ExtendedFxParameter { "SCALE", "", 0.0f, 5.0f, 0.0f, 1.0f },
            ExtendedFxParameter { "FEEDBACK", " %", 0.0f, 85.0f, 25.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, false },
    // 17 Stereo Tools
    ExtendedFxDescriptor { "Stereo", "Stereo Tools", "Stereo",
        "Width, Haas, modulated doubling, mono bass, M/S balance and channel polarity.",
        { "Width", "Haas", "Doubler", "Mono Bass", "Mid / Side", "Polarity", "", "", "", "", "", "" },
        6,
        { {
            ExtendedFxParameter { "WIDTH", " %", 0.0f, 200.0f, 140.0f, 0.001f },
            ExtendedFxParameter { "DELAY", " ms", 0.0f, 40.0f, 15.0f, 0.001f },
            ExtendedFxParameter { "BALANCE", " %", -100.0f, 100.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "BASS", " Hz", 20.0f, 400.0f, 180.0f, 0.001f },
            ExtendedFxParameter { "DETUNE", " ct", 0.0f, 30.0f, 8.0f, 0.001f },
            ExtendedFxParameter { "ROTATION", " deg", -180.0f, 180.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "OUTPUT", " dB", -12.0f, 12.0f, 0.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, false },
    // 18 Motion / Ring
    ExtendedFxDescriptor { "Motion", "Motion / Ring", "Modulation",
        "Amplitude, pan, pitch, rotary crossover, envelope wah, ring modulation and quadrature frequency shifting.",
        { "Tremolo", "Harmonic Tremolo", "Auto Pan", "Vibrato", "Rotary", "Auto Wah", "Ring Mod", "Frequency Shifter", "", "", "", "" },
        8,
        { {
            ExtendedFxParameter { "RATE", " Hz", 0.01f, 20.0f, 2.0f, 0.001f },
            ExtendedFxParameter { "DEPTH", " %", 0.0f, 100.0f, 70.0f, 0.001f },
            ExtendedFxParameter { "FREQUENCY", " Hz", 20.0f, 8000.0f, 800.0f, 0.001f },
            ExtendedFxParameter { "FEEDBACK", " %", -90.0f, 90.0f, 15.0f, 0.001f },
            ExtendedFxParameter { "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f, "Sine|Triangle|Square|Saw" },
            ExtendedFxParameter { "STEREO", " deg", 0.0f, 180.0f, 90.0f, 0.001f },
            ExtendedFxParameter { "DRIVE / SHIFT", " %", 0.0f, 100.0f, 50.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, true },
    // 19 Fuzz / Drive
    ExtendedFxDescriptor { "Fuzz", "Fuzz / Drive", "Distortion",
        "Fuzz, hard clipping, rectification and independent multiband saturation, with envelope-driven supply sag.",
        { "Fuzz", "Hard Clip", "Rectifier", "Multiband", "", "", "", "", "", "", "", "" },
        4,
        { {
            ExtendedFxParameter { "DRIVE", " dB", 0.0f, 36.0f, 18.0f, 0.001f },
            ExtendedFxParameter { "TONE", " Hz", 200.0f, 20000.0f, 7500.0f, 0.001f },
            ExtendedFxParameter { "BIAS", " %", -100.0f, 100.0f, 15.0f, 0.001f },
            ExtendedFxParameter { "SAG", " %", 0.0f, 100.0f, 25.0f, 0.001f },
            ExtendedFxParameter { "LOW GAIN", " dB", -12.0f, 12.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "HIGH GAIN", " dB", -12.0f, 12.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "CROSSOVER", " Hz", 100.0f, 8000.0f, 900.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, false },
    // 20 Lo-Fi
    ExtendedFxDescriptor { "LoFi", "Lo-Fi", "Lo-Fi",
        "Quantization, held samples, interpolated wow/flutter, noise, vinyl clicks and VHS dropouts.",
        { "Bitcrusher", "Sample Reducer", "Cassette", "Vinyl", "VHS", "", "", "", "", "", "", "" },
        5,
        { {
            ExtendedFxParameter { "BITS", "", 2.0f, 24.0f, 8.0f, 1.0f },
            ExtendedFxParameter { "SAMPLE RATE", " Hz", 1000.0f, 48000.0f, 12000.0f, 0.001f },
            ExtendedFxParameter { "WOW", " %", 0.0f, 100.0f, 40.0f, 0.001f },
            ExtendedFxParameter { "NOISE", " %", 0.0f, 100.0f, 15.0f, 0.001f },
            ExtendedFxParameter { "CRACKLE", " %", 0.0f, 100.0f, 15.0f, 0.001f },
            ExtendedFxParameter { "TONE", " Hz", 200.0f, 20000.0f, 6500.0f, 0.001f },
            ExtendedFxParameter { "DROPOUT", " %", 0.0f, 100.0f, 15.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, false },
    // 21 Granular / Glitch
    ExtendedFxDescriptor { "Buffer", "Granular / Glitch", "Granular",
        "Four windowed grains, captured beat repeats, retrigger, reversed slices, scan-rate stretching and held audio.",
        { "Granular Delay", "Stutter", "Retrigger", "Reverse", "Time Stretch", "Buffer Freeze", "", "", "", "", "", "" },
        6,
        { {
            ExtendedFxParameter { "SIZE", " ms", 5.0f, 500.0f, 100.0f, 0.001f },
            ExtendedFxParameter { "PITCH", " st", -24.0f, 24.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "DENSITY", " %", 0.0f, 100.0f, 70.0f, 0.001f },
            ExtendedFxParameter { "SPRAY", " %", 0.0f, 100.0f, 30.0f, 0.001f },
            ExtendedFxParameter { "SPEED", " x", -2.0f, 2.0f, 1.0f, 0.001f },
            ExtendedFxParameter { "HOLD", "", 0.0f, 1.0f, 0.0f, 1.0f, "Off|On" },
            ExtendedFxParameter { "FEEDBACK", " %", 0.0f, 85.0f, 15.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, true },
    // 22 Spectral / Formant
    ExtendedFxDescriptor { "Spectral", "Spectral / Formant", "Spectral",
        "1024-point phase-vocoder freeze and envelope warping. Formant mode changes the spectral envelope, preserving carriers.",
        { "Spectral Freeze", "Formant Shift", "", "", "", "", "", "", "", "", "", "" },
        2,
        { {
            ExtendedFxParameter { "HOLD", "", 0.0f, 1.0f, 0.0f, 1.0f, "Off|On" },
            ExtendedFxParameter { "BLUR", " %", 0.0f, 100.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "TILT", " dB", -12.0f, 12.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "FORMANT", " st", -12.0f, 12.0f, 4.0f, 0.001f },
            ExtendedFxParameter { "OUTPUT", " dB", -12.0f, 12.0f, 0.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        5, false },
    // 23 Chorus / Ensemble
    ExtendedFxDescriptor { "Ensemble", "Chorus / Ensemble", "Modulation",
        "Selectable 2-6 voices, tri-phase ensemble and dimension-style widening.",
        { "Multi Voice", "Tri Chorus", "Dimension I", "Dimension II", "Dimension III", "Dimension IV", "", "", "", "", "", "" },
        6,
        { {
            ExtendedFxParameter { "RATE", " Hz", 0.01f, 8.0f, 0.35f, 0.001f },
            ExtendedFxParameter { "DEPTH", " ms", 0.0f, 20.0f, 4.0f, 0.001f },
            ExtendedFxParameter { "DELAY", " ms", 1.0f, 35.0f, 14.0f, 0.001f },
            ExtendedFxParameter { "FEEDBACK", " %", -80.0f, 80.0f, 10.0f, 0.001f },
            ExtendedFxParameter { "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f },
            ExtendedFxParameter { "VOICES", "", 2.0f, 6.0f, 4.0f, 1.0f },
            ExtendedFxParameter { "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f, "Sine|Triangle|Square|Saw" },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, true },
    // 24 Phaser Extended
    ExtendedFxDescriptor { "Sweep", "Phaser Extended", "Modulation",
        "Selectable all-pass stage count, center, sweep depth, stereo phase and synchronized LFO.",
        { "2 Stages", "4 Stages", "8 Stages", "12 Stages", "16 Stages", "", "", "", "", "", "", "" },
        5,
        { {
            ExtendedFxParameter { "RATE", " Hz", 0.01f, 8.0f, 0.25f, 0.001f },
            ExtendedFxParameter { "DEPTH", " %", 0.0f, 100.0f, 70.0f, 0.001f },
            ExtendedFxParameter { "CENTER", " Hz", 40.0f, 10000.0f, 900.0f, 0.001f },
            ExtendedFxParameter { "FEEDBACK", " %", -90.0f, 90.0f, 30.0f, 0.001f },
            ExtendedFxParameter { "STEREO", " deg", 0.0f, 180.0f, 90.0f, 0.001f },
            ExtendedFxParameter { "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f, "Sine|Triangle|Square|Saw" },
            ExtendedFxParameter { "OUTPUT", " dB", -12.0f, 12.0f, 0.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, true },
    // 25 Flanger Extended
    ExtendedFxDescriptor { "Comb", "Flanger Extended", "Modulation",
        "Conventional and through-zero sweep: delayed reference and swept delay cross in time.",
        { "Classic", "Through Zero", "Negative", "", "", "", "", "", "", "", "", "" },
        3,
        { {
            ExtendedFxParameter { "RATE", " Hz", 0.01f, 8.0f, 0.2f, 0.001f },
            ExtendedFxParameter { "DEPTH", " ms", 0.0f, 8.0f, 4.0f, 0.001f },
            ExtendedFxParameter { "DELAY", " ms", 0.1f, 10.0f, 2.0f, 0.001f },
            ExtendedFxParameter { "FEEDBACK", " %", -90.0f, 90.0f, 35.0f, 0.001f },
            ExtendedFxParameter { "STEREO", " deg", 0.0f, 180.0f, 120.0f, 0.001f },
            ExtendedFxParameter { "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f },
            ExtendedFxParameter { "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f, "Sine|Triangle|Square|Saw" },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, true },
    // 26 4-Band Parametric EQ
    ExtendedFxDescriptor { "ParamEQ", "4-Band Parametric EQ", "EQ / Dynamics",
        "Four independent bell bands. Band modes bypass a band without changing the other bands.",
        { "All Bands", "Bypass Band 1", "Bypass Band 2", "Bypass Band 3", "Bypass Band 4", "", "", "", "", "", "", "" },
        5,
        { {
            ExtendedFxParameter { "B1 FREQ", " Hz", 20.0f, 20000.0f, 100.0f, 0.001f },
            ExtendedFxParameter { "B1 GAIN", " dB", -18.0f, 18.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "B1 Q", "", 0.2f, 8.0f, 0.7f, 0.001f },
            ExtendedFxParameter { "B2 FREQ", " Hz", 20.0f, 20000.0f, 450.0f, 0.001f },
            ExtendedFxParameter { "B2 GAIN", " dB", -18.0f, 18.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "B2 Q", "", 0.2f, 8.0f, 0.9f, 0.001f },
            ExtendedFxParameter { "B3 FREQ", " Hz", 20.0f, 20000.0f, 2000.0f, 0.001f },
            ExtendedFxParameter { "B3 GAIN", " dB", -18.0f, 18.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "B3 Q", "", 0.2f, 8.0f, 0.9f, 0.001f },
            ExtendedFxParameter { "B4 FREQ", " Hz", 20.0f, 20000.0f, 8000.0f, 0.001f },
            ExtendedFxParameter { "B4 GAIN", " dB", -18.0f, 18.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "B4 Q", "", 0.2f, 8.0f, 0.7f, 0.001f },
            ExtendedFxParameter { "B1 ON", "", 0.0f, 1.0f, 1.0f, 1.0f, "Off|On" },
            ExtendedFxParameter { "B2 ON", "", 0.0f, 1.0f, 1.0f, 1.0f, "Off|On" },
            ExtendedFxParameter { "B3 ON", "", 0.0f, 1.0f, 1.0f, 1.0f, "Off|On" },
            ExtendedFxParameter { "B4 ON", "", 0.0f, 1.0f, 1.0f, 1.0f, "Off|On" }
        } },
        16, false },
    // 27 Dynamics Tools
    ExtendedFxDescriptor { "Dynamics", "Dynamics Tools", "EQ / Dynamics",
        "Gate, expander, three-band compression, dynamic band attenuation and transient shaping.",
        { "Gate", "Expander", "Multiband Compressor", "Dynamic EQ", "Transient Shaper", "", "", "", "", "", "", "" },
        5,
        { {
            ExtendedFxParameter { "THRESHOLD", " dB", -60.0f, 0.0f, -24.0f, 0.001f },
            ExtendedFxParameter { "RATIO", " x", 1.0f, 20.0f, 4.0f, 0.001f },
            ExtendedFxParameter { "ATTACK", " ms", 0.1f, 200.0f, 5.0f, 0.001f },
            ExtendedFxParameter { "RELEASE", " ms", 10.0f, 2000.0f, 150.0f, 0.001f },
            ExtendedFxParameter { "LOW SPLIT", " Hz", 40.0f, 2000.0f, 250.0f, 0.001f },
            ExtendedFxParameter { "HIGH SPLIT", " Hz", 1000.0f, 12000.0f, 4000.0f, 0.001f },
            ExtendedFxParameter { "MAKEUP", " dB", -12.0f, 24.0f, 0.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, false },
    // 28 Compressor Extended
    ExtendedFxDescriptor { "CompV2", "Compressor Extended", "EQ / Dynamics",
        "Stereo-linked peak/RMS detectors, optional adaptive release and high-pass filtering of the internal sidechain.",
        { "Peak", "RMS", "Peak Auto Release", "RMS Auto Release", "", "", "", "", "", "", "", "" },
        4,
        { {
            ExtendedFxParameter { "THRESHOLD", " dB", -60.0f, 0.0f, -18.0f, 0.001f },
            ExtendedFxParameter { "RATIO", " x", 1.0f, 20.0f, 4.0f, 0.001f },
            ExtendedFxParameter { "ATTACK", " ms", 0.1f, 200.0f, 10.0f, 0.001f },
            ExtendedFxParameter { "RELEASE", " ms", 10.0f, 2000.0f, 120.0f, 0.001f },
            ExtendedFxParameter { "KNEE", " dB", 0.0f, 24.0f, 6.0f, 0.001f },
            ExtendedFxParameter { "MAKEUP", " dB", -12.0f, 24.0f, 0.0f, 0.001f },
            ExtendedFxParameter { "DETECTOR HP", " Hz", 20.0f, 2000.0f, 20.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        7, false },
    // 29 Lookahead Limiter
    ExtendedFxDescriptor { "LimitV2", "Lookahead Limiter", "EQ / Dynamics",
        "Fixed 5 ms lookahead, stereo peak horizon and optional 4x cubic inter-sample peak detection. Latency is reported.",
        { "Sample Peak", "Inter-sample Peak", "", "", "", "", "", "", "", "", "", "" },
        2,
        { {
            ExtendedFxParameter { "THRESHOLD", " dB", -36.0f, 0.0f, -3.0f, 0.001f },
            ExtendedFxParameter { "CEILING", " dB", -12.0f, 0.0f, -0.3f, 0.001f },
            ExtendedFxParameter { "RELEASE", " ms", 10.0f, 2000.0f, 80.0f, 0.001f },
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {},
            ExtendedFxParameter {}
        } },
        3, false },
} };

// Gives the table row for an effect type code. There is no result for an unknown code: one below
// the range yields the Space Reverb row and one above it the Lookahead Limiter row. A caller that
// has to tell extended effects from others must check the code itself before calling.
const ExtendedFxDescriptor& getExtendedFxDescriptor (int typeCode) noexcept
{
    // The row comments number the effects from 14 to 29, so with a first type of 14, code 20 gives
    // index 6, the Lo-Fi row, and code 40 gives 26, which is held at 15. The literal 15 is the
    // last row of the 16-entry table and must grow with it, or added effects would all resolve to
    // the old last row.
    const auto index = juce::jlimit (0, 15, typeCode - firstExtendedFxType);
    // The cast only matches the unsigned index type of std::array. It cannot wrap, because the
    // limit above has already removed negative values.
    return extendedFxDescriptors[(size_t) index];
}

namespace
{
// Expands each note value into three neighbouring texts: plain, dotted with " D" and triplet with
// " T". The array carries no length, so the caller must supply at least count / 3 note values,
// rounded up. A count that is not a multiple of three ends the list part way through a group,
// which preDelayDivisionChoices makes use of.
juce::StringArray divisionTexts (const char* const* noteValues, int count)
{
    juce::StringArray texts;
    for (int i = 0; i < count; ++i)
    {
        // Integer division picks the note value and the remainder picks the variant. For the tempo
        // list, i = 4 gives note value 1 and remainder 1, hence "1/32 D", and i = 5 gives "1/32
        // T". The beat functions split their index in the same way, and that is what keeps a text
        // and its length together.
        const juce::String base (noteValues[i / 3]);
        texts.add (i % 3 == 0 ? base : base + (i % 3 == 1 ? " D" : " T"));
    }
    return texts;
}

// Triplets use the single-precision two thirds, as stored sounds were timed with it.
constexpr float tripletFactor = 0.6666667f;
// A dotted note lasts one and a half times the plain one, so a dotted quarter is 1.5 beats.
constexpr float dottedFactor = 1.5f;
} // namespace

// The full list of 33 texts, from "1/64" at index 0 to "16/1 T" at index 32. tempoDivisionBeats
// gives the length for the same index. The order is by note value and not by duration: "1/64 D" is
// 0.09375 beats, the "1/64 T" after it is about 0.0417 and the "1/32" after that is 0.125. Code
// that needs the nearest or next longer division therefore cannot simply step through the indices.
const juce::StringArray& tempoDivisionChoices()
{
    // A function-local static is built once, on the first call, and C++ guards that against calls
    // from several threads. It also makes the list available to other static initialisers whatever
    // order the source files start up in. The first call allocates memory; later calls just return
    // the reference.
    static const juce::StringArray texts = [] {
        static const char* const noteValues[] { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2",
                                                "1/1", "2/1", "4/1", "8/1", "16/1" };
        // 33 is 11 note values times 3 variants. A new note value needs a larger count here, a
        // matching entry in baseBeats and higher limits in tempoDivisionBeats. Placing it anywhere
        // but at the end would also change what the existing indices mean.
        return divisionTexts (noteValues, 33);
    }();
    return texts;
}

// The shorter list stops at the plain "1/4", index 12, so it offers neither the dotted nor the
// triplet quarter nor anything longer. Being a prefix of the full list, it shares its indices, and
// tempoDivisionBeats can be used for both: index 12 gives 1 beat either way.
const juce::StringArray& shortTempoDivisionChoices()
{
    static const juce::StringArray texts = [] {
        juce::StringArray firstThirteen;
        // Copying from the full list, not spelling the texts out again, keeps the two from
        // drifting apart. The call builds the full list if nobody has asked for it yet; that list
        // does not call back here, so the two static initialisers cannot wait on each other.
        for (int i = 0; i < 13; ++i)
            firstThirteen.add (tempoDivisionChoices()[i]);
        return firstThirteen;
    }();
    return texts;
}

// This list starts one note value lower than the tempo list, at "1/128", so its indices are not
// interchangeable with the tempo ones: index 3 is "1/64" here but "1/32" there. Lengths for these
// indices must come from preDelayDivisionBeats.
const juce::StringArray& preDelayDivisionChoices()
{
    static const juce::StringArray texts = [] {
        static const char* const noteValues[] { "1/128", "1/64", "1/32", "1/16" };
        // Three full groups of three plus one make 10, so the list ends with the plain "1/16" at
        // index 9 and the last note value has no dotted or triplet form.
        return divisionTexts (noteValues, 10);
    }();
    return texts;
}

// Gives the length of a tempoDivisionChoices entry in beats, where one beat is a quarter note. It
// accepts any index: negative ones count as 0 and large ones as 32, the "16/1 T" entry of about
// 42.67 beats. Nothing is allocated and the text list is not touched, so it does not matter
// whether that list has been built.
float tempoDivisionBeats (int index) noexcept
{
    // One plain length per note value, in the same order as the noteValues of
    // tempoDivisionChoices. Each entry is double the one before, from 1/64 at 0.0625 beats through
    // 1/4 at 1 beat to 16/1 at 64 beats.
    static constexpr float baseBeats[11] { 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f,
                                           4.0f, 8.0f, 16.0f, 32.0f, 64.0f };
    // Negative numbers have to leave before the division below. C++ rounds it towards zero, so -4
    // / 3 is -1 and would read ahead of the array, while the remainder would be negative and match
    // no variant.
    if (index < 0)
        return baseBeats[0];
    // 32 is the last index with a note value behind it, as 32 / 3 = 10 is the last entry of
    // baseBeats. Index 33 would give 11 and read past the end.
    index = juce::jmin (index, 32);
    const auto base = baseBeats[index / 3];
    // Index 13 has base 1.0 and remainder 1, giving 1.5 beats for "1/4 D". Index 14 has remainder
    // 2 and gives about 0.667 beats for "1/4 T".
    return index % 3 == 1 ? base * dottedFactor : index % 3 == 2 ? base * tripletFactor : base;
}

// The counterpart of tempoDivisionBeats for the preDelayDivisionChoices indices, also in
// quarter-note beats. Too large an index ends on a plain note here, 0.25 beats for "1/16", because
// that list closes with a plain entry and not with a triplet.
float preDelayDivisionBeats (int index) noexcept
{
    // These follow the noteValues of preDelayDivisionChoices, from 1/128 at 0.03125 beats to 1/16
    // at 0.25, and must change together with them.
    static constexpr float baseBeats[4] { 0.03125f, 0.0625f, 0.125f, 0.25f };
    if (index < 0)
        return baseBeats[0];
    // Index 9 would come out the same through the formula below. The early return matters for 10
    // and 11, which would become a dotted and a triplet 1/16 that the list does not offer, and
    // from 12 on, where 12 / 3 = 4 would read past the four entries.
    if (index >= 9)
        return baseBeats[3];
    const auto base = baseBeats[index / 3];
    // Index 4 has base 0.0625 and remainder 1, so "1/64 D" is 0.09375 beats, exactly what
    // tempoDivisionBeats returns for its own "1/64 D" at index 1. Both functions use the same two
    // factors, so equal texts have equal lengths in either list.
    return index % 3 == 1 ? base * dottedFactor : index % 3 == 2 ? base * tripletFactor : base;
}
} // namespace orvel
