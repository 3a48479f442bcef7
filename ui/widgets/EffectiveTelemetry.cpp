// The effective values of every family modulation can move, from one
// telemetry block: base plus global modulation, or the voices' own values.
#include "ui/widgets/EffectiveValueEngine.h"

#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"

#include <cmath>

namespace orvel::ui
{
namespace
{
// Converts a linear gain to decibels with a floor of -100, so zero, a negative gain or NaN gives
// -100 instead of minus infinity or NaN. A gain of 2 gives about +6.02, a gain of 1 gives 0.
double dB (double g)
{
    return g > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (g)) : -100.0;
}

// The first oscillator's parameters carry older names without a prefix, so n = 1 returns the name
// as it stands, while n = 3 with "Pan" gives "osc3Pan".
juce::String indexed (const char* legacy, int n, const char* suffix)
{
    return n == 1 ? juce::String (legacy) : "osc" + juce::String (n) + suffix;
}
} // namespace

// Works on top of what refresh() has already put into the value map: a read finds the
// scene-morphed value first and the plain parameter only when there is none. Most steps add to
// that value, so a second call without clearing the map would apply the same modulation twice.
void EffectiveValueEngine::publishTelemetry (const orvel::EngineTelemetry& block)
{
    const auto w = [&block] (int k) { return (double) block.getFloat (k); };
    // The modulation values lie in the telemetry block from word 49 on, so index 0 here is word 49
    // and index 84 is word 133.
    const auto mv = [&w] (int i) { return w (49 + i); };
    const bool voices = block.activeVoiceCount >= 1;
    const bool noVoice = block.activeVoiceCount == 0;
    // Reads back what this pass has written so far, so several additions to one id build up. A
    // result that is not finite is dropped by setValue() and the earlier value stays.
    const auto add = [this] (const juce::String& id, double x) { setValue (id, getValue (id) + x); };
    const auto set = [this] (const juce::String& id, double x) { setValue (id, x); };
    const auto baseOf = [this] (const juce::String& id) { return getValue (id); };
    // Without a voice there is no voice value to read, so a modulation source of 8 to 15 is worked
    // out here from macro 1 to 8. It replaces m rather than adding to it: macro 50 with depth 40
    // gives 0.5 * 0.4 = 0.2, which moves the index by 20. Other sources leave m as it was.
    const auto macroSource = [&] (const juce::String& prefix, double& m)
    {
        const auto source = (int) std::floor (baseOf (prefix + "ModSource"));
        if (noVoice && source >= 8 && source <= 15)
            m = baseOf ("macro" + juce::String (source - 7)) * 0.01 * baseOf (prefix + "ModDepth") * 0.01;
    };

    {                                                                                        // 1
        double m = voices ? w (748) : 0.0;
        macroSource ("fm4", m);
        set ("fm4Index", juce::jlimit (0.0, 100.0, baseOf ("fm4Index") + 100.0 * m));
    }

    for (int n = 1; n <= 4; ++n)                                                             // 2
    {
        const auto prefix = "osc" + juce::String (n) + "Fm4";
        double m = voices ? w (748 + n) : 0.0;
        macroSource (prefix, m);
        // An oscillator without its own FM setting gets no modulation, but its base index is still
        // limited and published below.
        if (baseOf ("osc" + juce::String (n) + "FmOwn") < 0.5)
            m = 0.0;
        set (prefix + "Index", juce::jlimit (0.0, 100.0, baseOf (prefix + "Index") + 100.0 * m));
    }

    for (int j = 0; j < 4; ++j)                                                              // 3
    {
        const int n = j + 1;
        const auto osc = "osc" + juce::String (n);
        auto* engineValue = processor->parameterState.getRawParameterValue (osc + "Engine");
        // A missing engine parameter counts as wavetable. The choice decides which id receives the
        // position: for the second oscillator "osc2WavetablePosition" or "osc2Wave".
        const bool wavetable = engineValue == nullptr || engineValue->load() < 0.5f;
        const auto position = wavetable ? oscillatorParameterId (j, "wavetablePosition", "WavetablePosition") : osc + "Wave";
        // With voices sounding, word 633 + j is the whole position as a fraction and replaces the
        // base. Otherwise the oscillator's own offset and the one shared by all four are added to
        // the base.
        if (voices)
            set (position, 100.0 * w (633 + j));
        else
            add (position, 100.0 * (mv (j) + mv (29)));
        add (osc + "Character", 100.0 * mv (52 + j));
        add (osc + "Drift", mv (56 + j));
        // The base is the pitch refresh() took from the scene. The oscillator's own offset and the
        // shared one are added in both cases, and word 747 only while voices sound.
        add (indexed ("coarseSemitones", n, "CoarseSemitones"), mv (6 + j) + mv (30) + (voices ? w (747) : 0.0));
        const auto pan = indexed ("pan", n, "Pan");
        const auto level = indexed ("oscillatorGain", n, "Gain");
        const auto warp = osc + "WarpAmount";
        if (voices)
        {
            set (pan, 100.0 * w (737 + j));
            set (level, dB (w (733 + j)));
            set (warp, 100.0 * w (741 + j));
        }
        else
        {
            add (pan, 100.0 * mv (10 + j));
            // Level modulation is a factor around 1, limited to 0..2, and adding its decibels
            // multiplies the gain. An offset of -0.5 gives a factor of 0.5, so the level drops by
            // about 6.02 dB; -1 gives 0 and so takes off 100 dB.
            add (level, dB (juce::jlimit (0.0, 2.0, 1.0 + mv (14 + j))));
            add (warp, 100.0 * (mv (22 + j) + mv (31)));
        }
    }

    // The sub, noise and master levels take their offsets whether voices sound or not, by the same
    // factor rule as the oscillator levels.
    add ("subGain", dB (juce::jlimit (0.0, 2.0, 1.0 + mv (33))));                            // 4
    add ("noiseGain", dB (juce::jlimit (0.0, 2.0, 1.0 + mv (34))));
    add ("masterGain", dB (juce::jlimit (0.0, 2.0, 1.0 + mv (32))));

    add ("detuneCents", mv (47));                                                            // 5
    add ("stereoSpread", 100.0 * mv (48));
    add ("unisonCurve", 100.0 * mv (49));
    add ("unisonRandomDetune", mv (50));
    add ("unisonRandomPan", 100.0 * mv (51));

    for (int k = 1; k <= 2; ++k)                                                             // 6
    {
        // The two filters' values are interleaved: morph at indices 80 and 82, shift at 81 and 83.
        add ("filter" + juce::String (k) + "VowelMorph", 100.0 * mv (78 + 2 * k));
        add ("filter" + juce::String (k) + "FormantShift", mv (79 + 2 * k));
    }

    // One row per envelope in the order attack, decay, release, which must match the order of the
    // modulation indices read below. The first envelope's ids have no number.
    static const char* const envelopeTimes[4][3] { { "attackMs", "decayMs", "releaseMs" },   // 7
                                                   { "env2AttackMs", "env2DecayMs", "env2ReleaseMs" },
                                                   { "env3AttackMs", "env3DecayMs", "env3ReleaseMs" },
                                                   { "env4AttackMs", "env4DecayMs", "env4ReleaseMs" } };
    for (int n = 1; n <= 4; ++n)
    {
        const auto lfo = "lfo" + juce::String (n);
        const auto r = w (628 + n);
        // A finite, positive rate in words 629 to 632 is the LFO's actual rate and goes to both
        // rate ids. Otherwise each id keeps its own base, moved in octaves: an offset of 1 doubles
        // it, -1 halves it.
        for (const auto& id : { lfo + "RateHz", lfo + "RateHz2" })
            set (id, std::isfinite (r) && r > 0.0 ? r : baseOf (id) * std::exp2 (mv (59 + n)));
        // A zero offset is skipped so that a base of exactly 360 degrees is not wrapped to 0.
        if (const auto phase = mv (63 + n); phase != 0.0)
        {
            const auto id = lfo + "PhaseDegrees";
            const auto x = 360.0 * phase + baseOf (id);
            // Subtracting whole turns with floor keeps the result from 0 up to 360 for negative
            // sums too: base 300 with offset 0.25 gives 390, stored as 30.
            set (id, x - 360.0 * std::floor (x / 360.0));
        }
        for (int t = 0; t < 3; ++t)
        {
            const juce::String id (envelopeTimes[n - 1][t]);
            // Times move in octaves. Indices run from 68 for the first attack to 79 for the fourth
            // release, three per envelope.
            set (id, baseOf (id) * std::exp2 (mv (68 + 3 * (n - 1) + t)));
        }
    }

    if (voices)                                                                              // 8
    {
        set ("fmAmount", 100.0 * w (745));
        set ("ringAmount", 100.0 * w (746));
    }
    else
    {
        add ("fmAmount", 100.0 * mv (20));
        add ("ringAmount", 100.0 * mv (21));
    }

    for (int l = 0; l < 2; ++l)                                                              // 9
    {
        const auto cutoff = l == 0 ? juce::String ("filterCutoffHz") : juce::String ("filter2CutoffHz");
        const auto resonance = l == 0 ? juce::String ("filterResonance") : juce::String ("filter2Resonance");
        if (voices)
        {
            set (cutoff, w (641 + l));
            set (resonance, 100.0 * w (643 + l));
        }
        else
        {
            // Cutoff offsets are in semitones, the shared one plus the filter's own, so a sum of
            // 12 turns 1000 Hz into 2000 Hz.
            set (cutoff, baseOf (cutoff) * std::exp2 ((mv (35) + mv (l == 0 ? 4 : 18)) / 12.0));
            add (resonance, 100.0 * (mv (36) + mv (l == 0 ? 5 : 19)));
        }
        // Drive, mix and key tracking are added to the base in both cases; only cutoff and
        // resonance have voice values of their own.
        add (l == 0 ? "filterDriveDb" : "filter2DriveDb", mv (l == 0 ? 37 : 40));
        add (l == 0 ? "filter1Mix" : "filter2Mix", 100.0 * mv (l == 0 ? 38 : 41));
        add (l == 0 ? "filterKeyTracking" : "filter2KeyTracking", 100.0 * mv (l == 0 ? 39 : 42));
    }

    add ("filterStereoSpread", 100.0 * mv (44));                                             // 10
    add ("filter1CutoffSpread", mv (45));
    add ("filter2CutoffSpread", mv (46));
    add ("filterBalance", 100.0 * mv (43));

    for (int s = 0; s < 16; ++s)                                                             // 11
    {
        const auto prefix = "fxSlot" + juce::String (s + 1);
        // Slot values are stored in runs of sixteen, one per slot, so s is the offset within a run
        // and the next quantity starts 16 further on.
        add (prefix + "InputDb", mv (84 + s));
        add (prefix + "OutputDb", mv (100 + s));
        add (prefix + "Mix", 100.0 * mv (116 + s));
        // The type in effect, not the parameter, selects the branch, so offsets go to the ids that
        // belong to the effect now in the slot. A type without a branch gets only input, output
        // and mix.
        const auto type = processor->getEffectiveFxSlotType (s);
        const auto octaves = [&] (const juce::String& id, int i) { set (id, baseOf (id) * std::exp2 (mv (i))); };
        switch (type)
        {
            case 11:
                add (prefix + "ReactorTwist", 100.0 * mv (132 + s));
                octaves (prefix + "ReactorBodyHz", 148 + s);
                add (prefix + "ReactorBite", 100.0 * mv (164 + s));
                add (prefix + "ReactorCoupling", 100.0 * mv (180 + s));
                break;
            case 12:
                add (prefix + "VidoziMetal", 100.0 * mv (196 + s));
                octaves (prefix + "VidoziToneHz", 212 + s);
                add (prefix + "VidoziAttack", 100.0 * mv (228 + s));
                add (prefix + "VidoziRaw", 100.0 * mv (244 + s));
                break;
            case 13:
                add (prefix + "RuzuzudiHeat", 100.0 * mv (260 + s));
                add (prefix + "RuzuzudiBody", 100.0 * mv (276 + s));
                add (prefix + "RuzuzudiPressure", 100.0 * mv (292 + s));
                octaves (prefix + "RuzuzudiToneHz", 308 + s);
                break;
            default:
                if (type >= orvel::firstExtendedFxType && type <= orvel::lastExtendedFxType)
                {
                    const auto& descriptor = orvel::getExtendedFxDescriptor (type);
                    for (int p = 0; p < descriptor.parameterCount; ++p)
                    {
                        const auto& parameter = descriptor.parameters[(size_t) p];
                        const auto id = prefix + descriptor.idPrefix + "P" + juce::String (p + 1);
                        // Sixteen indices are reserved per slot, from 324 to 579 over all slots. A
                        // descriptor with more than sixteen parameters would read into the next
                        // slot's values.
                        const auto a = mv (324 + 16 * s + p);
                        // Frequencies move by four octaves per unit, so an offset of 0.5
                        // multiplies by 4. Other units move by a share of their span: with a range
                        // of 0 to 10, an offset of 0.25 adds 2.5. The comparison relies on the
                        // leading space in the unit text.
                        const auto v = juce::String (parameter.unit) == " Hz"
                                           ? baseOf (id) * std::exp2 (4.0 * a)
                                           : baseOf (id) + (double) (parameter.maximum - parameter.minimum) * a;
                        // Tested before limiting, because an infinite value would otherwise be
                        // limited to the end of the range and stored as if it were real.
                        if (std::isfinite (v))
                            set (id, juce::jlimit ((double) parameter.minimum, (double) parameter.maximum, v));
                    }
                }
                break;
        }
    }
}
} // namespace orvel::ui
