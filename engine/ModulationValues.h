/*
 * Holds the summed modulation amounts of one sample as named float fields that can also be read,
 * written and copied as a flat run of numbered words. Synth code can use the names while bulk
 * transfers use the numbers; both views address the same memory, so field order is part of the
 * data format. The private raw() pointers are the basis of all word access, and the assertions at
 * the end stop compilation when the size, the copyability or a checked field position changes.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace orvel
{
// Summed modulation of one sample: 580 floats. Entries 0..83 are the synth
// destinations, 84..579 the FX-slot targets. Each entry is the sum of the
// contributing routes' values times the destination's scale, limited after
// all routes are added (the modulation matrix owns the scales and limits).
// Telemetry and the editor move it as 580 words, so the order is fixed.
struct ModulationValues
{
    // 84 synth words plus 496 FX words: 3 levels for 16 slots (48), 3 effects of 4 controls for 16
    // slots (192), and 16 parameters for 16 slots (256).
    static constexpr int wordCount = 580;
    // One word for each ModDestination except None, which has no storage.
    static constexpr int synthWordCount = 84;

    // Synth part, entries 0..83.
    std::array<float, 4> oscWave {};         // 0..3
    float filter1Cutoff = 0.0f;              // 4, semitones
    float filter1Resonance = 0.0f;           // 5
    // Words group the four oscillators together, whereas destination numbers do not: OSC3 Pitch is
    // destination 19 but word 8. A destination number therefore cannot serve as a word index and
    // needs a mapping.
    std::array<float, 4> oscPitch {};        // 6..9, semitones
    std::array<float, 4> oscPan {};          // 10..13
    std::array<float, 4> oscLevel {};        // 14..17
    float filter2Cutoff = 0.0f;              // 18, semitones
    float filter2Resonance = 0.0f;           // 19
    float fmAmount = 0.0f;                   // 20
    float ringAmount = 0.0f;                 // 21
    std::array<float, 4> oscWarp {};         // 22..25
    float vectorX = 0.0f;                    // 26
    float vectorY = 0.0f;                    // 27
    float vectorMorph = 0.0f;                // 28
    float allOscWave = 0.0f;                 // 29
    float allOscPitch = 0.0f;                // 30, semitones
    float allOscWarp = 0.0f;                 // 31
    float ampLevel = 0.0f;                   // 32
    float subLevel = 0.0f;                   // 33
    float noiseLevel = 0.0f;                 // 34
    float bothFilterCutoff = 0.0f;           // 35, semitones
    float bothFilterResonance = 0.0f;        // 36
    float filter1Drive = 0.0f;               // 37, dB
    float filter1Mix = 0.0f;                 // 38
    float filter1KeyTrack = 0.0f;            // 39
    float filter2Drive = 0.0f;               // 40, dB
    float filter2Mix = 0.0f;                 // 41
    float filter2KeyTrack = 0.0f;            // 42
    float filterBalance = 0.0f;              // 43
    float filterStereoSpread = 0.0f;         // 44
    float filter1CutoffSpread = 0.0f;        // 45, semitones
    float filter2CutoffSpread = 0.0f;        // 46, semitones
    float unisonDetune = 0.0f;               // 47, cents
    float unisonStereoSpread = 0.0f;         // 48
    float unisonCurve = 0.0f;                // 49
    float unisonRandomDetune = 0.0f;         // 50, cents
    float unisonRandomPan = 0.0f;            // 51
    std::array<float, 4> oscCharacter {};    // 52..55
    std::array<float, 4> oscDrift {};        // 56..59
    std::array<float, 4> lfoRate {};         // 60..63, octaves
    std::array<float, 4> lfoPhase {};        // 64..67, cycles
    // Indexed [envelope][stage], so the word is 68 + 3 * envelope + stage: the decay of ENV 3 is
    // 68 + 6 + 1 = 75.
    std::array<std::array<float, 3>, 4> envTime {}; // 68..79, octaves: attack, decay, release per envelope
    float filter1VowelMorph = 0.0f;          // 80
    float filter1FormantShift = 0.0f;        // 81, semitones
    float filter2VowelMorph = 0.0f;          // 82
    float filter2FormantShift = 0.0f;        // 83, semitones

    // FX part, entries 84..579.
    std::array<float, 16> fxInputDb {};                  // 84..99
    // Levels are stored kind by kind, while target numbers go slot by slot: "FX Slot 2 Output" is
    // target 5 but word 101.
    std::array<float, 16> fxOutputDb {};                 // 100..115
    std::array<float, 16> fxMix {};                      // 116..131
    // Indexed [control][slot], the reverse of fxParam, as are the two effects after it. "FX Slot 4
    // Vidozi Tone" is vidozi[1][3], word 196 + 16 + 3 = 215.
    std::array<std::array<float, 16>, 4> reactor {};     // 132..195
    std::array<std::array<float, 16>, 4> vidozi {};      // 196..259
    std::array<std::array<float, 16>, 4> ruzuzudi {};    // 260..323
    // Follows the order of targets 241..496, so here alone the word is simply the target plus 83:
    // target 300 is fxParam[3][11], word 383.
    std::array<std::array<float, 16>, 16> fxParam {};    // 324..579, [slot][parameter]

    // Word access for the telemetry block and the editor's tables; an index
    // outside 0..579 reads 0 and writes nothing.
    float getWord (int index) const noexcept
    {
        // Remains the answer when the index is out of range. The bytes are copied rather than
        // indexed through a member array, because a word number crosses from one field to the
        // next.
        float v = 0.0f;
        if (index >= 0 && index < wordCount)
            std::memcpy (&v, raw() + (size_t) index * sizeof (float), sizeof (float));
        return v;
    }

    void setWord (int index, float value) noexcept
    {
        // The test for negatives must precede the cast to size_t, which would turn -1 into an
        // enormous offset.
        if (index >= 0 && index < wordCount)
            std::memcpy (raw() + (size_t) index * sizeof (float), &value, sizeof (float));
    }

    // The destination needs room for 580 floats and must not overlap this object, as memcpy
    // requires.
    void copyWordsTo (float* dest) const noexcept { std::memcpy (dest, raw(), sizeof (float) * (size_t) wordCount); }
    // Replaces both parts, so src must supply all 580 floats; copySynthWordsFrom reads just the
    // first 84.
    void copyWordsFrom (const float* src) noexcept { std::memcpy (raw(), src, sizeof (float) * (size_t) wordCount); }

    // Words 0..83 only; the FX part stays as it is.
    void copySynthWordsFrom (const float* src) noexcept { std::memcpy (raw(), src, sizeof (float) * (size_t) synthWordCount); }

private:
    // Byte pointers may legally view any object, and standard layout puts the first field at
    // offset 0, so word 0 is oscWave[0].
    unsigned char* raw() noexcept { return reinterpret_cast<unsigned char*> (this); }
    const unsigned char* raw() const noexcept { return reinterpret_cast<const unsigned char*> (this); }
};

inline constexpr int modulationValueCount = ModulationValues::wordCount;
inline constexpr int modulationSynthValueCount = ModulationValues::synthWordCount;

// Trivial copyability is what permits memcpy on the object. A virtual function, or a data member
// placed in the private section, would break standard layout and fail here.
static_assert (std::is_standard_layout_v<ModulationValues> && std::is_trivially_copyable_v<ModulationValues>,
               "ModulationValues is moved as raw words");
// Catches an added or removed field and any padding, but not two equally sized fields that trade
// places; the offset checks below are there for order.
static_assert (sizeof (ModulationValues) == sizeof (float) * modulationValueCount,
               "ModulationValues must stay 580 packed 32-bit words");
// The checks pin chosen fields to the word numbers in their comments. Fields between two pinned
// ones, such as oscPan and oscLevel, must be kept in order by hand.
static_assert (offsetof (ModulationValues, filter1Cutoff) == 4 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, oscPitch) == 6 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, filter2Cutoff) == 18 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, oscWarp) == 22 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, vectorX) == 26 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, vectorMorph) == 28 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, ampLevel) == 32 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, filter1Drive) == 37 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, filterBalance) == 43 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, unisonDetune) == 47 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, unisonRandomPan) == 51 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, oscCharacter) == 52 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, oscDrift) == 56 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, lfoRate) == 60 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, lfoPhase) == 64 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, envTime) == 68 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, filter1VowelMorph) == 80 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, filter2FormantShift) == 83 * sizeof (float), "word map");
// The boundary that copySynthWordsFrom relies on: the FX part has to begin exactly at word 84,
// right after the synth words.
static_assert (offsetof (ModulationValues, fxInputDb) == 84 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, fxOutputDb) == 100 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, fxMix) == 116 * sizeof (float), "word map");
// Each effect takes 4 * 16 = 64 words, which gives the steps 132, 196, 260 and 324.
static_assert (offsetof (ModulationValues, reactor) == 132 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, vidozi) == 196 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, ruzuzudi) == 260 * sizeof (float), "word map");
static_assert (offsetof (ModulationValues, fxParam) == 324 * sizeof (float), "word map");
} // namespace orvel
