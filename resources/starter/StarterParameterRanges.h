/*
 * Describes the parameters that starter presets may set as one compile-time table: id, display
 * name, kind, limits, step and curve for each. Small constexpr functions build the rows, so a row
 * states only what its kind needs and the other fields get fixed values. Presets hold plain values
 * and name a parameter by its id string, and the row with the same id gives that value its limits
 * and meaning. Two groups of constants at the end give names to some entries of the modulation
 * lists, so presets need not carry bare numbers.
 */
#pragma once

// The ranges of the parameters the starter presets set, as the processor's
// parameter layout defines them. The archive builder turns the presets' real
// values into normalised values with them; a content test checks every row
// against the processor's own parameters, so a changed range cannot slip by.
// Plain data, no JUCE: the builder is a small program of its own.

namespace orvel::starter
{
// Tells how to read the limits of a row, since all kinds store them as floats. For integer, choice
// and toggle only whole values in the range mean anything.
enum class ParameterKind
{
    real,    // a float range; skew given directly or by its centre value
    integer, // whole numbers minimum..maximum
    choice,  // index 0..maximum
    toggle   // off 0, on 1
};

// One row of the table. It stays an aggregate of literals and numbers, which lets the table be
// built at compile time and needs no allocation.
struct ParameterRange
{
    // The key that joins a row to a preset value. It is compared as text, so spelling and case
    // must match exactly.
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float interval;
    // A row shapes its curve by centre or by skew, not both. A centre of 0 works as the "not used"
    // mark only because no centred row needs 0 as its middle value.
    float centre = 0.0f; // value at the middle of the travel; 0 when the skew is given
    // 1 means a straight line from minimum to maximum.
    float skew = 1.0f;
};

// Shorthands for the table below.
constexpr ParameterRange linear (const char* id, const char* name, float minimum, float maximum, float interval)
{
    return { id, name, ParameterKind::real, minimum, maximum, interval, 0.0f, 1.0f };
}

// For ranges where a straight line would waste most of the travel. The cutoff runs from 20 to
// 20000 Hz: linear travel would put 10010 Hz in the middle, while centre 1000 puts 1000 Hz there.
// The skew is left at 1 here, so a reader of the row must look at centre first.
constexpr ParameterRange centred (const char* id, const char* name, float minimum, float maximum, float interval, float centre)
{
    return { id, name, ParameterKind::real, minimum, maximum, interval, centre, 1.0f };
}

constexpr ParameterRange integer (const char* id, const char* name, int minimum, int maximum)
{
    // The casts are required: brace initialisation rejects an int parameter narrowing to float.
    return { id, name, ParameterKind::integer, (float) minimum, (float) maximum, 1.0f, 0.0f, 1.0f };
}

// Takes the number of entries, not the last index. On/off switches such as "fxDistEnabled" are
// rows of this kind with two entries.
constexpr ParameterRange choice (const char* id, const char* name, int count)
{
    // Indexes start at 0, so the maximum is one less than the count: 34 modulation sources give
    // 0..33. A count of 1 would make minimum and maximum equal and leave no range.
    return { id, name, ParameterKind::choice, 0.0f, (float) (count - 1), 1.0f, 0.0f, 1.0f };
}

constexpr ParameterRange toggle (const char* id, const char* name)
{
    return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f };
}

// A parameter needs a row here before a preset value for it can be converted. The rows carry no
// default values. Counts passed to choice must follow the length of the matching list in the
// layout.
inline constexpr ParameterRange parameterRanges[] {
    // Oscillators
    linear ("wavetablePosition", "OSC1 Wavetable Position", 0.0f, 100.0f, 0.01f),
    linear ("osc2WavetablePosition", "OSC2 Wavetable Position", 0.0f, 100.0f, 0.01f),
    linear ("osc3WavetablePosition", "OSC3 Wavetable Position", 0.0f, 100.0f, 0.01f),
    linear ("oscillatorGain", "OSC1 Level", -100.0f, 0.0f, 0.01f),
    linear ("osc2Gain", "OSC2 Level", -100.0f, 0.0f, 0.01f),
    linear ("osc3Gain", "OSC3 Level", -100.0f, 0.0f, 0.01f),
    integer ("coarseSemitones", "OSC1 Coarse", -24, 24),
    integer ("osc2CoarseSemitones", "OSC2 Coarse", -24, 24),
    integer ("osc3CoarseSemitones", "OSC3 Coarse", -24, 24),
    linear ("fineCents", "OSC1 Fine", -100.0f, 100.0f, 0.01f),
    linear ("osc2FineCents", "OSC2 Fine", -100.0f, 100.0f, 0.01f),
    linear ("pan", "OSC1 Pan", -100.0f, 100.0f, 0.01f),
    linear ("osc2Pan", "OSC2 Pan", -100.0f, 100.0f, 0.01f),
    choice ("osc1WarpMode", "OSC1 Warp Mode", 6),
    linear ("osc1WarpAmount", "OSC1 Warp Amount", 0.0f, 100.0f, 0.01f),
    integer ("unisonVoices", "Unison Voices", 1, 8),
    linear ("detuneCents", "Unison Detune", 0.0f, 50.0f, 0.01f),
    linear ("stereoSpread", "Stereo Spread", 0.0f, 100.0f, 0.01f),
    choice ("subWaveform", "Sub Waveform", 2),
    choice ("subOctave", "Sub Octave", 2),
    linear ("subGain", "Sub Level", -100.0f, 0.0f, 0.01f),
    linear ("noiseGain", "Noise Level", -100.0f, 0.0f, 0.01f),
    choice ("noiseType", "Noise Type", 3),

    // Filter 1
    choice ("filterMode", "Filter Type", 4),
    centred ("filterCutoffHz", "Filter Cutoff", 20.0f, 20000.0f, 0.01f, 1000.0f),
    linear ("filterResonance", "Filter Resonance", 0.0f, 100.0f, 0.01f),
    linear ("filterDriveDb", "Filter Drive", 0.0f, 24.0f, 0.01f),
    linear ("filterKeyTracking", "Filter Key Tracking", 0.0f, 100.0f, 0.01f),
    choice ("filter1Model", "Filter 1 Model", 4),

    // Amplitude envelope and voice
    linear ("attackMs", "Amp Attack", 0.0f, 5000.0f, 0.1f),
    linear ("decayMs", "Amp Decay", 0.0f, 5000.0f, 0.1f),
    linear ("sustainPercent", "Amp Sustain", 0.0f, 100.0f, 0.01f),
    linear ("releaseMs", "Amp Release", 0.0f, 10000.0f, 0.1f),
    linear ("velocityAmount", "Velocity Amount", 0.0f, 100.0f, 0.01f),
    choice ("voiceMode", "Voice Mode", 3),
    linear ("glideMs", "Glide", 0.0f, 2000.0f, 0.1f),
    linear ("masterGain", "Master Gain", -100.0f, 6.0f, 0.01f),

    // Modulators
    choice ("lfo1Wave", "LFO 1 Wave", 4),
    centred ("lfo1RateHz", "LFO 1 Rate", 0.01f, 20.0f, 0.001f, 1.0f),
    choice ("lfo2Wave", "LFO 2 Wave", 4),
    centred ("lfo2RateHz", "LFO 2 Rate", 0.01f, 20.0f, 0.001f, 1.0f),
    linear ("env2AttackMs", "ENV 2 Attack", 0.0f, 5000.0f, 0.1f),
    linear ("env2DecayMs", "ENV 2 Decay", 0.0f, 5000.0f, 0.1f),
    linear ("env2Sustain", "ENV 2 Sustain", 0.0f, 100.0f, 0.01f),
    linear ("env2ReleaseMs", "ENV 2 Release", 0.0f, 10000.0f, 0.1f),
    choice ("mod1Source", "Mod 1 Source", 34),
    choice ("mod1Destination", "Mod 1 Destination", 45),
    linear ("mod1Amount", "Mod 1 Amount", -100.0f, 100.0f, 0.01f),
    choice ("mod2Source", "Mod 2 Source", 34),
    choice ("mod2Destination", "Mod 2 Destination", 45),
    linear ("mod2Amount", "Mod 2 Amount", -100.0f, 100.0f, 0.01f),

    // Cross modulation
    choice ("syncMode", "Oscillator Sync", 2),
    linear ("ringAmount", "Ring Mod Amount", 0.0f, 100.0f, 0.01f),

    // Effects of the legacy chain
    choice ("fxDistEnabled", "FX Distortion", 2),
    linear ("fxDistDriveDb", "FX Distortion Drive", 0.0f, 30.0f, 0.01f),
    linear ("fxDistMix", "FX Distortion Mix", 0.0f, 100.0f, 0.01f),
    choice ("fxChorusEnabled", "FX Chorus", 2),
    linear ("fxChorusRateHz", "FX Chorus Rate", 0.01f, 8.0f, 0.001f),
    linear ("fxChorusDepthMs", "FX Chorus Depth", 0.0f, 20.0f, 0.01f),
    linear ("fxChorusMix", "FX Chorus Mix", 0.0f, 100.0f, 0.01f),
    choice ("fxPhaserEnabled", "FX Phaser", 2),
    linear ("fxPhaserRateHz", "FX Phaser Rate", 0.01f, 8.0f, 0.001f),
    linear ("fxPhaserMix", "FX Phaser Mix", 0.0f, 100.0f, 0.01f),
    choice ("fxDelayEnabled", "FX Delay", 2),
    linear ("fxDelayTimeLeftMs", "FX Delay Left", 1.0f, 3000.0f, 0.1f),
    linear ("fxDelayTimeRightMs", "FX Delay Right", 1.0f, 3000.0f, 0.1f),
    linear ("fxDelayFeedback", "FX Delay Feedback", 0.0f, 94.0f, 0.01f),
    linear ("fxDelayMix", "FX Delay Mix", 0.0f, 100.0f, 0.01f),
    choice ("fxReverbEnabled", "FX Reverb", 2),
    linear ("fxReverbSize", "FX Reverb Size", 0.0f, 100.0f, 0.01f),
    linear ("fxReverbDamping", "FX Reverb Damping", 0.0f, 100.0f, 0.01f),
    linear ("fxReverbMix", "FX Reverb Mix", 0.0f, 100.0f, 0.01f),

    // Arpeggiator
    choice ("arpEnabled", "Arpeggiator", 2),
    choice ("arpMode", "Arpeggiator Mode", 5),
    choice ("arpRate", "Arpeggiator Rate", 6),
    integer ("arpOctaves", "Arpeggiator Octaves", 1, 4),
    linear ("arpGate", "Arpeggiator Gate", 5.0f, 100.0f, 0.01f),
};

// Indexes into the modulation source and destination lists of the layout.
namespace modSource
{
// Floats, because they are stored directly as preset values. Only some entries are named, hence
// the gap at 4; each must stay within 0..33, the range of "mod1Source" and "mod2Source".
inline constexpr float lfo1 = 1, lfo2 = 2, env2 = 3, velocity = 5, modWheel = 6;
}

namespace modDestination
{
// A separate numbering from the sources, with a range of 0..44. The same number means different
// things in the two lists: 3 is env2 as a source but filter1Cutoff as a destination.
inline constexpr float osc1Position = 1, osc2Position = 2, filter1Cutoff = 3, filter1Resonance = 4, osc1Pitch = 5, osc1Warp = 15,
                       allOscPosition = 30;
}
} // namespace orvel::starter
