#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel
{
//==============================================================================
// The fixed numbering of everything a modulation route can read and write.
// Route records and host parameters store these numbers, so they never move.

// One modulation source: its display name, whether it moves in 0..1 (unipolar)
// or -1..1, and whether it exists once for the instrument, once per voice, or
// follows the Scope setting of its LFO or MSEG.
struct ModSource
{
    enum Number : int
    {
        none = 0,
        lfo1, lfo2, env2, env3, velocity, modWheel, aftertouch,
        macro1, macro2, macro3, macro4, macro5, macro6, macro7, macro8,
        mseg1, mseg2, ampEnv, keyTrack, noteRandom, gate, pitchBend,
        channelPressure, polyPressure, vectorMotionX, vectorMotionY, mpeTimbre,
        lfo3, lfo4, env4, releaseVelocity, midiCc, mpePressure,
        count
    };

    enum ScopeKind : int
    {
        scopeGlobal = 0,
        scopePerVoice = 1,
        scopeModule = 2 // follows lfoNScope / msegNScope ("Global" 0, "Poly" 1)
    };

    const char* name;
    bool unipolar;
    int scopeKind;

    // Lets the entry stand wherever its display name is wanted.
    operator const char*() const noexcept { return name; }
};

// One synth destination: display name, whether the voice applies it at its
// control rate (only a label for the editor) and whether per-voice routes are
// barred from it (no destination is, today).
struct ModDestination
{
    enum Number : int
    {
        none = 0,
        osc1Wave, osc2Wave, filter1Cutoff, filter1Resonance, osc1Pitch, osc2Pitch, osc1Pan, osc2Pan,
        osc1Level, osc2Level, filter2Cutoff, filter2Resonance, fmAmount, ringAmount, osc1Warp, osc2Warp,
        osc3Wave, osc4Wave, osc3Pitch, osc4Pitch, osc3Pan, osc4Pan, osc3Level, osc4Level, osc3Warp, osc4Warp,
        vectorX, vectorY, vectorMorph, allOscWave, allOscPitch, allOscWarp, ampLevel, subLevel, noiseLevel,
        bothFilterCutoff, bothFilterResonance, filter1Drive, filter1Mix, filter1KeyTrack,
        filter2Drive, filter2Mix, filter2KeyTrack, filterBalance, filterStereoSpread,
        filter1CutoffSpread, filter2CutoffSpread,
        unisonDetune, unisonStereoSpread, unisonCurve, unisonRandomDetune, unisonRandomPan,
        osc1Character, osc2Character, osc3Character, osc4Character,
        osc1Drift, osc2Drift, osc3Drift, osc4Drift,
        lfo1Rate, lfo2Rate, lfo3Rate, lfo4Rate,
        env1Attack, env1Decay, env1Release, env2Attack, env2Decay, env2Release,
        env3Attack, env3Decay, env3Release, env4Attack, env4Decay, env4Release,
        filter1VowelMorph, filter1FormantShift, filter2VowelMorph, filter2FormantShift,
        lfo1Phase, lfo2Phase, lfo3Phase, lfo4Phase,
        count
    };

    const char* name;
    bool controlRate;
    bool globalOnly;

    operator const char*() const noexcept { return name; }
};

// One FX-slot target, decoded from its number 0..496:
//   1..24     slots 1-8 Input, Output, Mix (three per slot)
//   25..120   slots 1-8 Reactor, Vidozi, Ruzuzudi controls (32 per effect, four per slot)
//   121..144  slots 9-16 levels, 145..240 slots 9-16 effect controls, as above
//   241..496  generic parameter p of slot s: 241 + 16 s + p
struct FxModDestination
{
    enum Kind : int
    {
        input = 0,
        output,
        mix,
        reactor,  // Twist, Body, Bite, Coupling
        vidozi,   // Metal, Tone, Attack, Raw
        ruzuzudi, // Heat, Body, Pressure, Tone
        parameter // generic extended-effect parameter 0..15
    };

    static constexpr int count = 497;
    static constexpr int firstParameterTarget = 241;

    int slot = -1;     // 0..15; -1 for "None" and numbers outside 1..496
    int kind = input;
    int control = 0;   // 0..3 for the effect kinds, 0..15 for `parameter`, 0 otherwise

    static FxModDestination decode (int target) noexcept;
    static int encode (int slot, int kind, int control) noexcept; // 0 when there is no such target

    bool isValid() const noexcept { return slot >= 0; }
};

//==============================================================================
// Lookups are total: a number outside the table answers its "None" entry.

const ModSource& getModSourceName (int source) noexcept;
const ModDestination& getModDestinationName (int destination) noexcept;

// Names 241..496 are built on the first request from any thread (one-time,
// thread-safe initialisation without heap use) and live until the process ends.
const char* getFxModDestinationName (int target) noexcept;

// " [control-rate target]" or " [audio-rate target]", the label the editor adds to a route.
const char* getModDestinationRateTag (int destination) noexcept;

// The Scope parameter a module source follows ("lfo1Scope" .. "mseg2Scope"),
// nullptr for sources that do not follow a module.
const char* getModSourceScopeParameterId (int source) noexcept;

// Module scopes are 0 Global and 1 Poly (any non-zero value counts as Poly).
// A route is per voice when its source or its via source is; a via of 0 is ignored.
bool isPerVoiceModRoute (int source, int sourceModuleScope, int via, int viaModuleScope) noexcept;

// Only FX routes that run globally are ever evaluated.
bool isGlobalFxModRoute (int fxTarget, bool routeIsPerVoice) noexcept;

bool isModDestinationAvailable (int destination, bool routeIsPerVoice) noexcept;

//==============================================================================
// Current value of every modulation source 1..33; entry k holds source k + 1.
// The caller fills it every sample.
struct ModSourceValues
{
    std::array<float, ModSource::count - 1> values {};

    // Source 0 and numbers outside 1..33 read 0.
    float get (int source) const noexcept
    {
        return source >= 1 && source < ModSource::count ? values[(size_t) (source - 1)] : 0.0f;
    }

    // Numbers outside 1..33 are ignored.
    void set (int source, float value) noexcept
    {
        if (source >= 1 && source < ModSource::count)
            values[(size_t) (source - 1)] = value;
    }
};

static_assert (sizeof (ModSourceValues) == 33 * sizeof (float), "ModSourceValues must stay 33 packed floats");
} // namespace orvel
