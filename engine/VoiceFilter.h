#pragma once

#include "engine/FlushToZero.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace orvel
{
// A trapezoidal (zero-delay feedback) state-variable filter: one second-order
// section with low-pass, high-pass, band-pass, notch and peak outputs.
class SvfStage
{
public:
    enum Type : int32_t
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        passThrough = 3,
        notch = 4,
        peak = 5
    };

    SvfStage() noexcept { prepare (44100.0); }

    // Stores the rate (at least 1), clears the states and designs the
    // coefficients again for the cutoff and resonance last set, so the stage
    // never runs with another rate's coefficients.
    void prepare (double sampleRate) noexcept;
    void clear() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    // 0 low-pass, 1 high-pass, 2 band-pass, 3 pass-through, 4 notch, 5 peak;
    // any other value passes the input through.
    void setType (int32_t newType) noexcept { type = newType; }

    // Cutoff kept to 10 Hz .. 0.45 x rate, resonance to 0..1; a value that is
    // not a number keeps the previous one. Recomputes only on a change.
    void setCutoffAndResonance (float cutoffHz, float resonance) noexcept;

    float process (float input) noexcept
    {
        const float x = flushToZero (input);
        if (type == passThrough)
            return x;

        const float v1 = a1 * s1 + a2 * (x - s2);
        const float v2 = s2 + a2 * s1 + a3 * (x - s2);
        s1 = flushToZero (2.0f * v1 - s1);
        s2 = flushToZero (2.0f * v2 - s2);

        float y;
        switch (type)
        {
            case lowPass:  y = v2; break;
            case highPass: y = x - k * v1 - v2; break;
            case bandPass: y = v1; break;
            case notch:    y = x - k * v1; break;
            case peak:     y = x + (2.0f - k) * v1 * 0.5f; break;
            default:       y = x; break;
        }

        return flushToZero (y);
    }

    // process for a stage of type T (low-pass, high-pass or band-pass), for
    // loops that choose the type once.
    template <int32_t T>
    float processAs (float input) noexcept
    {
        static_assert (T == lowPass || T == highPass || T == bandPass);
        const float x = flushToZero (input);
        const float v1 = a1 * s1 + a2 * (x - s2);
        const float v2 = s2 + a2 * s1 + a3 * (x - s2);
        s1 = flushToZero (2.0f * v1 - s1);
        s2 = flushToZero (2.0f * v2 - s2);

        if constexpr (T == lowPass)
            return flushToZero (v2);
        else if constexpr (T == highPass)
            return flushToZero (x - k * v1 - v2);
        else
            return flushToZero (v1);
    }

    bool isAtRest() const noexcept { return s1 == 0.0f && s2 == 0.0f; }
    int32_t getType() const noexcept { return type; }
    float getCutoff() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonanceAmount; }
    float getDamping() const noexcept { return k; }

private:
    friend class VoiceFilter; // runs two channels' stages side by side

    void computeCoefficients() noexcept;

    float cutoff = 1000.0f;
    float resonanceAmount = 0.0f;
    bool coefficientsValid = false;
    double rate = 44100.0;
    int32_t type = lowPass;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 2.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};

// One channel of a voice filter path. Six models chosen at run time, each
// behind a drive stage and followed by a click-free bypass crossfade:
//   0 clean state-variable (12 or 24 dB; LP, HP, BP, notch, peak)
//   1 four-stage saturating ladder   2 two-pole saturating filter
//   3 feedback comb                  4 driven state-variable
//   5 three-formant vowel filter morphing between two vowels
// A plain value type: every buffer is a member, so a voice holding it can be
// copied whole. Nothing here allocates or locks.
class VoiceFilter
{
public:
    enum Model : int32_t
    {
        cleanSvf = 0,
        ladder = 1,
        twoPole = 2,
        comb = 3,
        drivenSvf = 4,
        formant = 5
    };

    enum Response : int32_t
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        bypass = 3,
        notch = 4,
        peak = 5,
        vowelMorph = 6,
        combPlus = 7,
        combMinus = 8
    };

    enum DriveStyle : int32_t
    {
        driveClean = 0,
        driveSoftClip = 1,
        driveTanh = 2,
        driveAsymmetric = 3
    };

    static constexpr int combBufferSize = 8192;
    static constexpr int vowelCount = 5;

    VoiceFilter() noexcept { prepare (44100.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Model 0..5 (other values are limited into it). A change clears the history,
    // so nothing of one model leaks into another.
    void setModel (int32_t model) noexcept;

    // Response 0..8. Bypass (3) fades to the dry input and keeps the response in
    // effect running; any other code takes effect and fades the filter back in.
    void setResponse (int32_t response) noexcept;
    void setSlope24 (bool slope24) noexcept { slope24dB = slope24; }

    // Vowels 0..4 ("A", "E", "I", "O", "U"), morph 0..1, shift -24..24 semitones.
    void setVowel (int32_t vowelA, int32_t vowelB, float morph, float formantShiftSemitones) noexcept;

    // Cutoff 10 Hz .. 0.45 x rate, resonance 0..1; a value that is not a number
    // keeps the previous setting.
    void setCutoffAndResonance (float cutoffHz, float resonance) noexcept;

    // One sample. `drive` is a linear gain (limited 1..32); styles 0..3 are
    // Clean, Soft Clip, Tanh and Asymmetric, any other style means no drive.
    float process (float input, float drive, int32_t driveStyle) noexcept;

    // `count` samples of process with one drive and style; input and output
    // may not overlap.
    void processBlock (const float* input, float* output, int count, float drive, int32_t driveStyle) noexcept;

    // Both channels of one stereo path: the same as left.processBlock and
    // right.processBlock with this drive and style. Two clean state-variable
    // channels with nothing to crossfade run side by side in one loop.
    static void processStereoBlock (VoiceFilter& left, VoiceFilter& right, const float* inputLeft, const float* inputRight,
                                    float* outputLeft, float* outputRight, int count, float drive, int32_t driveStyle) noexcept;

    // Both stereo paths at once (path 1's channels, then path 2's): the same
    // as processStereoBlock on each path with its own drive and style. Where
    // both run the clean model with one response and slope, the four channels
    // share one loop, a lane each.
    static void processStereoBlockPair (const std::array<VoiceFilter*, 4>& channels,
                                        const std::array<const float*, 4>& inputs, const std::array<float*, 4>& outputs,
                                        int count, float drive1, int32_t driveStyle1, float drive2,
                                        int32_t driveStyle2) noexcept;

    // Two paths in series over one stretch, in lanes side by side: the second
    // path runs eight samples behind the first. Its input is `other` (none when
    // null) plus the first path's output mixed with the first path's input by
    // `firstMix`; the result is the second path's output mixed with that input by
    // `secondMix`, plus `direct`. The same as the two paths' processStereoBlock
    // with those mixes, taken where both run the clean model with one slope and
    // a Tanh or Asymmetric drive; returns how many leading samples it took (a
    // multiple of four, 0 where the general loops must run).
    struct SerialPaths
    {
        std::array<VoiceFilter*, 4> channels; // first path left and right, second path left and right
        const float* firstLeft;
        const float* firstRight;
        const float* otherLeft;
        const float* otherRight;
        const float* directLeft;
        const float* directRight;
        float firstDrive;
        int32_t firstDriveStyle;
        float firstMix;
        float secondDrive;
        int32_t secondDriveStyle;
        float secondMix;
    };
    static int processSerialPaths (const SerialPaths& paths, float* outLeft, float* outRight, int count) noexcept;

    int32_t getModel() const noexcept { return model; }
    int32_t getRequestedResponse() const noexcept { return requestedResponse; }
    int32_t getResponseInEffect() const noexcept { return responseInEffect; }
    bool isSlope24() const noexcept { return slope24dB; }
    float getCutoff() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }
    float getBypassAmount() const noexcept { return bypassAmount; }
    int getCombDelay() const noexcept { return combDelay; }
    float getFormantFrequency (int index) const noexcept { return formantFrequency[(size_t) index]; }
    float getFormantGain (int index) const noexcept { return formantGain[(size_t) index]; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    bool isAtRest() const noexcept;
    float limitDrive (float drive) noexcept;
    float runModel (float dry, float driven) noexcept;
    void runModelPiece (const float* dry, const float* driven, float* output, int count) noexcept;
    const float* drivePiece (const float* input, float* dry, float* driven, int count, float drive, int32_t driveStyle) noexcept;
    bool runsPlainCleanSvf() const noexcept;
    // Both channels of a path run the clean model's loop for one response and slope.
    static bool runsPlainCleanSvfPair (const VoiceFilter& left, const VoiceFilter& right) noexcept
    {
        return left.runsPlainCleanSvf() && right.runsPlainCleanSvf() && right.responseInEffect == left.responseInEffect
            && right.slope24dB == left.slope24dB;
    }
    // At rest with the bypass fade settled: silence in leaves it as it is.
    bool restsSettled() const noexcept { return bypassAmount == bypassTarget && isAtRest(); }
    template <int32_t T, bool twoStages, bool crossfade>
    static void runCleanSvfPair (VoiceFilter& left, VoiceFilter& right, const float* dryLeft, const float* dryRight,
                                 const float* drivenLeft, const float* drivenRight, float* outputLeft, float* outputRight,
                                 int count) noexcept;
    template <int32_t T, bool twoStages, bool crossfade>
    static void runCleanSvfQuad (const std::array<VoiceFilter*, 4>& channels, const std::array<const float*, 4>& dry,
                                 const std::array<const float*, 4>& driven, const std::array<float*, 4>& outputs,
                                 int count) noexcept;
    template <int32_t T, bool twoStages, bool crossfade>
    static void runCleanSvfSerial (const SerialPaths& paths, float* outLeft, float* outRight, int count) noexcept;
    // A stage of four channels as lanes (a channel a lane), and back.
    template <typename Lanes>
    static Lanes loadStageLanes (const std::array<VoiceFilter*, 4>& channels, SvfStage VoiceFilter::*stage) noexcept;
    template <typename Lanes>
    static void storeStageLanes (const Lanes& lanes, const std::array<VoiceFilter*, 4>& channels,
                                 SvfStage VoiceFilter::*stage) noexcept;
    // One piece (at most 64 samples) of processStereoBlock.
    static void processStereoPiece (VoiceFilter& left, VoiceFilter& right, const float* inputLeft, const float* inputRight,
                                    float* outputLeft, float* outputRight, int count, float drive, int32_t driveStyle) noexcept;
    template <int32_t T, bool twoStages>
    void runCleanSvfPiece (const float* dry, const float* driven, float* output, int count) noexcept;
    void clearState() noexcept;
    void updateFormants (bool force) noexcept;
    void updateOnePole (bool force) noexcept;
    void updateCombDelay() noexcept;
    template <int32_t M>
    float runNonlinearModel (float driven) noexcept;
    template <int32_t M>
    void runNonlinearPiece (const float* dry, const float* driven, float* output, int count) noexcept;
    void runFormantPiece (const float* dry, const float* driven, float* output, int count) noexcept;
    template <int32_t M>
    static void runNonlinearPair (VoiceFilter& left, VoiceFilter& right, const float* dryLeft, const float* dryRight,
                                  const float* drivenLeft, const float* drivenRight, float* outputLeft, float* outputRight,
                                  int count) noexcept;
    float crossfadeBypass (float dry, float filtered) noexcept;

    double sampleRate = 44100.0;
    int32_t model = cleanSvf;
    int32_t requestedResponse = lowPass;
    int32_t responseInEffect = lowPass;
    bool slope24dB = false;

    float bypassAmount = 0.0f;
    float bypassTarget = 0.0f;
    float bypassCoefficient = 0.0f;
    bool bypassSetSincePrepare = false;

    float cutoff = 18000.0f;
    float resonance = 0.0f;

    SvfStage mainStage;
    SvfStage secondStage;
    std::array<SvfStage, 3> formantStages;
    std::array<float, 3> formantGain { 1.0f, 0.0f, 0.0f };
    std::array<float, 3> formantFrequency { 800.0f, 1150.0f, 2900.0f };
    float formantNormalisedGain = 1.0f; // 1.35 / (sum of the three gains), 0 when they sum to 0

    int32_t vowelA = 0;
    int32_t vowelB = 3;
    float vowelMorphAmount = 0.0f;
    float formantShift = 0.0f;
    std::array<float, 5> formantCache {}; // vowel A, vowel B, morph, shift, resonance last used
    bool formantCacheValid = false;

    float onePoleCoefficient = 0.5f;
    float twoPoleNotchGain = 2.0f;
    float onePoleCachedCutoff = 0.0f;
    double onePoleCachedRate = 0.0;
    bool onePoleCacheValid = false;

    // Ladder: four stage states, the saturated values of the first three.
    float ladderS1 = 0.0f;
    float ladderS2 = 0.0f;
    float ladderS3 = 0.0f;
    float ladderY4 = 0.0f;
    float ladderT1 = 0.0f;
    float ladderT2 = 0.0f;
    float ladderT3 = 0.0f;

    float twoPoleQ1 = 0.0f;
    float twoPoleQ2 = 0.0f;

    int combDelay = 1;
    int combWriteIndex = 0;
    std::array<float, (size_t) combBufferSize> combBuffer {};

    float cachedDrive = 1.0f;
    float cachedDriveRoot = 1.0f;
    float cachedInverseDriveRoot = 1.0f;
};
} // namespace orvel
