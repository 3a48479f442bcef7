/*
 * Filters one channel of sound in three steps: a memoryless drive curve, one of six models with
 * state, and a crossfade towards the undriven input for bypass. The setters limit their values and
 * refresh cached coefficients, so the sample loops only read them. Block calls drive a short piece
 * into local arrays, then run the model over it in a loop chosen once for that piece. The stereo,
 * two-path and serial entry points put two or four channels into the lanes of one SSE register
 * when their settings agree, repeating the scalar arithmetic in its order. State is loaded before
 * such a loop and must be stored back after it.
 */
#include "engine/VoiceFilter.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orvel
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Three formant centres in Hz with their relative gains. updateFormants blends two vowels index by
// index, so a given index has to stand for the same formant in each row of the table.
struct Vowel
{
    std::array<float, 3> frequency;
    std::array<float, 3> gain;
};

// "A", "E", "I", "O", "U": three formants each.
constexpr std::array<Vowel, VoiceFilter::vowelCount> vowels { {
    { { 800.0f, 1150.0f, 2900.0f }, { 1.0f, 0.62f, 0.34f } },
    { { 400.0f, 1700.0f, 2600.0f }, { 1.0f, 0.58f, 0.32f } },
    { { 300.0f, 2200.0f, 3000.0f }, { 1.0f, 0.52f, 0.30f } },
    { { 500.0f, 1000.0f, 2400.0f }, { 1.0f, 0.64f, 0.36f } },
    { { 350.0f, 900.0f, 2200.0f }, { 1.0f, 0.60f, 0.34f } },
} };

// A rate that is infinite or not a number becomes 44100, and a zero or negative one becomes 1, so
// the divisions by the rate and the ceilings of 0.45 times the rate stay finite and positive.
double usableRate (double rate) noexcept
{
    return std::isfinite (rate) ? std::max (rate, 1.0) : 44100.0;
}

// Limits into lo..hi; the upper limit wins should they cross (absurd rates).
float limit (float value, float lo, float hi) noexcept
{
    // Taking the minimum last is what lets hi win. At a rate of 1 Hz the cutoff range is 10..0.45,
    // and a cutoff of 1000 comes out as 0.45, still below half the rate. std::clamp would be
    // undefined with crossed limits.
    return std::min (std::max (value, lo), hi);
}

// A value that is not a number keeps `previous`; infinities are limited like any value.
float limitOrKeep (float value, float lo, float hi, float previous) noexcept
{
    // The test has to come first: both comparisons inside limit are false for a value that is not
    // a number, so it would pass through and end up in the coefficients and the filter state.
    return std::isnan (value) ? previous : limit (value, lo, hi);
}

#if defined(__SSE2__)
// fastTanh on each lane.
inline __m128 tanhLanes (__m128 x) noexcept
{
    // fastTanh4 works on arrays of four floats, so the lanes go through memory and back. The
    // aligned store and load need the 16-byte alignment.
    alignas (16) float values[4];
    _mm_store_ps (values, x);
    fastTanh4 (values, values);
    return _mm_load_ps (values);
}

// The Tanh and Asymmetric drive styles on four (flushed) samples: the scalar
// curve's operations in its order on each lane.
[[gnu::always_inline]] inline __m128 driveLanes (__m128 x, __m128 drive, __m128 inverseRoot, bool asymmetric) noexcept
{
    // Both products are worked out on each lane and the mask picks one, since lanes can't branch.
    // With drive 4 and x = 0.5, c is 2 and becomes 2.7; with x = -0.5 it is -2 and becomes -1.44.
    // The tanh of that is scaled by 1 / sqrt (4) = 0.5.
    __m128 c = _mm_mul_ps (drive, x);
    if (asymmetric)
    {
        const __m128 positive = _mm_cmpge_ps (c, _mm_setzero_ps());
        c = _mm_or_ps (_mm_and_ps (positive, _mm_mul_ps (_mm_set1_ps (1.35f), c)),
                       _mm_andnot_ps (positive, _mm_mul_ps (_mm_set1_ps (0.72f), c)));
    }
    return _mm_mul_ps (tanhLanes (c), inverseRoot);
}
#endif
} // namespace

//==============================================================================
void SvfStage::prepare (double sampleRate) noexcept
{
    rate = usableRate (sampleRate);
    clear();
    // The early return in setCutoffAndResonance compares only cutoff and resonance. Without
    // clearing this flag, a new sample rate with the same two values would keep the coefficients
    // of the old rate.
    coefficientsValid = false;
    // Passing the stored values back in also limits the cutoff again: a stage at 20000 Hz that
    // moves to a rate of 44100 comes down to 0.45 * 44100 = 19845 Hz.
    setCutoffAndResonance (cutoff, resonanceAmount);
}

// Compares the limited values, not the requested ones, so repeated requests above the ceiling
// count as unchanged and skip the tangent. A value that is not a number falls back to the one in
// use and also counts as unchanged.
void SvfStage::setCutoffAndResonance (float cutoffHz, float resonance) noexcept
{
    const float newCutoff = limitOrKeep (cutoffHz, 10.0f, (float) (0.45 * rate), cutoff);
    const float newResonance = limitOrKeep (resonance, 0.0f, 1.0f, resonanceAmount);

    if (coefficientsValid && newCutoff == cutoff && newResonance == resonanceAmount)
        return;

    cutoff = newCutoff;
    resonanceAmount = newResonance;
    computeCoefficients();
    coefficientsValid = true;
}

// Gives the coefficients of a state-variable filter with trapezoidal integrators. Damping runs
// from 2 at resonance 0 to 1 / 20 = 0.05 at resonance 1, so it never reaches 0. The cutoff is at
// most 0.45 of the rate, which keeps the tangent at or below about 6.3. Example: a cutoff of a
// quarter of the rate gives g = 1, and with resonance 0 c1 = 1 / (1 + 1 * (1 + 2)) = 0.25, so a1,
// a2 and a3 are all 0.25.
void SvfStage::computeCoefficients() noexcept
{
    const double r = (double) resonanceAmount;
    const double damping = 1.0 / (19.5 * r * r + 0.5);
    const double g = std::tan (pi * (double) cutoff / rate);
    const double c1 = 1.0 / (1.0 + g * (g + damping));

    k = (float) damping;
    a1 = (float) c1;
    a2 = (float) (g * c1);
    a3 = (float) (g * g * c1);
}

//==============================================================================
void VoiceFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = usableRate (newSampleRate);

    mainStage.prepare (sampleRate);
    secondStage.prepare (sampleRate);
    for (auto& stage : formantStages)
        stage.prepare (sampleRate);

    // The cutoff may now lie above this rate's limit.
    cutoff = limit (cutoff, 10.0f, (float) (0.45 * sampleRate));
    // Each stage keeps its own copy of cutoff and resonance. Sending the filter's pair brings the
    // copies into step, and a stage that already holds these values returns early.
    mainStage.setCutoffAndResonance (cutoff, resonance);
    secondStage.setCutoffAndResonance (cutoff, resonance);

    // The bypass fade closes in on its target with a time constant of 5 ms. At 48000 Hz that is
    // 240 samples and a coefficient of exp (-1 / 240), about 0.9958: after 240 samples some 37 %
    // of the distance is left.
    bypassCoefficient = (float) std::exp (-1.0 / (0.005 * sampleRate));
    bypassSetSincePrepare = false;
    formantCacheValid = false;
    onePoleCacheValid = false;

    clearState();
    bypassAmount = bypassTarget;

    // Forced because the cache key of updateFormants leaves out the sample rate, although the rate
    // sets the ceiling of the formant frequencies.
    updateFormants (true);
    updateCombDelay();
    // Only the ladder and the two-pole model read the one-pole coefficient. setModel and
    // setCutoffAndResonance carry the same condition, so a further model that reads it has to be
    // added in all three places.
    if (model == ladder || model == twoPole)
        updateOnePole (true);
}

// Clears the sound but keeps the settings and coefficients. The bypass weight jumps to its target,
// so a bypassed filter starts again fully dry instead of fading.
void VoiceFilter::reset() noexcept
{
    clearState();
    bypassAmount = bypassTarget;
}

// Clears the state of the models, not just the current one, apart from the comb's delay line. That
// one is cleared only while the comb is selected, which works because setModel stores the new
// model before it calls reset.
void VoiceFilter::clearState() noexcept
{
    mainStage.clear();
    secondStage.clear();
    for (auto& stage : formantStages)
        stage.clear();

    ladderS1 = ladderS2 = ladderS3 = ladderY4 = 0.0f;
    // Each of these holds fastTanh of the ladder state with the same number and has to be cleared
    // along with it. A leftover value would push the first sample after the reset away from
    // silence.
    ladderT1 = ladderT2 = ladderT3 = 0.0f;
    twoPoleQ1 = twoPoleQ2 = 0.0f;

    // Clearing 32 KB is only worth it while the comb can read it back.
    if (model == comb)
        combBuffer.fill (0.0f);

    combWriteIndex = 0;
}

// Choosing the model already in use returns early and leaves its sound ringing. This includes an
// index outside the range that is limited to the current model.
void VoiceFilter::setModel (int32_t newModel) noexcept
{
    newModel = std::min (std::max (newModel, (int32_t) cleanSvf), (int32_t) formant);
    if (newModel == model)
        return;

    // The order matters: clearState looks at the model to decide whether to clear the delay line.
    // Resetting first would let a switch to the comb play samples from its previous use.
    model = newModel;
    reset();

    // The cutoff may have moved while a model that doesn't use this coefficient was running. The
    // call isn't forced, so an unchanged cutoff and rate keep the cached value.
    if (model == ladder || model == twoPole)
        updateOnePole (false);
}

// Bypass isn't a response of the models. It only moves the fade's target to 1, while
// responseInEffect keeps the last real response, so the model goes on making the sound that is
// being faded out. Another response moves the target back to 0 and sets the type of both clean
// stages, which the fast clean loops check later.
void VoiceFilter::setResponse (int32_t response) noexcept
{
    response = std::min (std::max (response, (int32_t) lowPass), (int32_t) combMinus);
    requestedResponse = response;

    if (response == bypass)
    {
        bypassTarget = 1.0f;
    }
    else
    {
        responseInEffect = response;
        mainStage.setType (response);
        secondStage.setType (response);
        bypassTarget = 0.0f;
    }

    // Right after prepare there is nothing to fade from.
    if (! bypassSetSincePrepare)
    {
        // Only the first call after prepare jumps to the target. Later changes between bypass and
        // a response leave bypassAmount alone, and the sample loops move it over gradually.
        bypassAmount = bypassTarget;
        bypassSetSincePrepare = true;
    }
}

// Morph 0 gives the first vowel and morph 1 the second. Indices beyond the table land on its first
// or last vowel, which keeps the lookup in updateFormants inside the array.
void VoiceFilter::setVowel (int32_t newVowelA, int32_t newVowelB, float morph, float formantShiftSemitones) noexcept
{
    vowelA = std::min (std::max (newVowelA, 0), vowelCount - 1);
    vowelB = std::min (std::max (newVowelB, 0), vowelCount - 1);
    vowelMorphAmount = limitOrKeep (morph, 0.0f, 1.0f, vowelMorphAmount);
    formantShift = limitOrKeep (formantShiftSemitones, -24.0f, 24.0f, formantShift);
    updateFormants (false);
}

// Both state-variable stages and the comb delay are kept current whatever the model, so setModel
// needn't refresh them. The one-pole coefficient is the exception and is caught up on there.
void VoiceFilter::setCutoffAndResonance (float cutoffHz, float newResonance) noexcept
{
    cutoff = limitOrKeep (cutoffHz, 10.0f, (float) (0.45 * sampleRate), cutoff);
    resonance = limitOrKeep (newResonance, 0.0f, 1.0f, resonance);

    mainStage.setCutoffAndResonance (cutoff, resonance);
    secondStage.setCutoffAndResonance (cutoff, resonance);
    // The formant bands take their width from the resonance and ignore the cutoff. As the cutoff
    // isn't part of the cache key, a sweep of the cutoff alone returns early here.
    updateFormants (false);
    updateCombDelay();

    if (model == ladder || model == twoPole)
        updateOnePole (false);
}

void VoiceFilter::updateFormants (bool force) noexcept
{
    // The vowel indices are small enough to be exact as floats, so a single array comparison
    // covers all five inputs. An input that affects the result and isn't listed here would be
    // missed until the next forced update.
    const std::array<float, 5> inputs { (float) vowelA, (float) vowelB, vowelMorphAmount, formantShift, resonance };
    if (! force && formantCacheValid && inputs == formantCache)
        return;

    formantCache = inputs;
    formantCacheValid = true;

    const auto& from = vowels[(size_t) vowelA];
    const auto& to = vowels[(size_t) vowelB];
    // Twelve semitones double the frequencies: a shift of 12 gives 2, -12 gives 0.5, and the
    // limits of -24 and 24 give 0.25 and 4.
    const float shift = std::exp2 (formantShift / 12.0f);
    const float highest = (float) (0.45 * sampleRate);
    // Maps the resonance of 0..1 to 0.55..0.9, so the formants stay distinct bands at the lowest
    // setting and stop short of the stage's full resonance at the highest.
    const float bandResonance = 0.55f + 0.35f * resonance;
    float gainSum = 0.0f;

    for (size_t i = 0; i < 3; ++i)
    {
        const float frequency = (from.frequency[i] + (to.frequency[i] - from.frequency[i]) * vowelMorphAmount) * shift;
        // The table spans 300..3000 Hz, which a shift of 0.25..4 widens to 75..12000 Hz. The
        // ceiling therefore only acts at sample rates below roughly 26.7 kHz.
        formantFrequency[i] = limit (frequency, 40.0f, highest);
        formantGain[i] = from.gain[i] + (to.gain[i] - from.gain[i]) * vowelMorphAmount;
        gainSum += formantGain[i];

        formantStages[i].setType (SvfStage::bandPass);
        formantStages[i].setCutoffAndResonance (formantFrequency[i], bandResonance);
    }

    // Scales the blended gains so that they always sum to 1.35, which keeps the level alike
    // between vowels. Half way from the first vowel to the second the gains are 1, 0.6 and 0.33,
    // sum 1.93, and the factor is about 0.7.
    formantNormalisedGain = gainSum > 0.0f ? 1.35f / gainSum : 0.0f;
}

// Shared by the ladder and the two-pole model. The key holds the cutoff and the rate, which are
// the only two inputs of both values worked out here.
void VoiceFilter::updateOnePole (bool force) noexcept
{
    if (! force && onePoleCacheValid && onePoleCachedCutoff == cutoff && onePoleCachedRate == sampleRate)
        return;

    onePoleCachedCutoff = cutoff;
    onePoleCachedRate = sampleRate;
    onePoleCacheValid = true;

    // The share of the way a one-pole stage moves per sample: 1000 Hz at a rate of 48000 gives
    // about 0.123, and a notch multiple below of 1.877 / 0.859, about 2.19. From w = 0.556 on that
    // multiple reaches its cap of 4. Above w = 0.87 its divisor 1 - 1.15 w would turn negative,
    // and the floor of 0.01 there keeps the quotient positive so that the cap still applies.
    const double w = std::min (std::max (1.0 - std::exp (-2.0 * pi * (double) cutoff / sampleRate), 0.00001), 0.95);
    onePoleCoefficient = (float) w;

    // The two-pole notch is the input minus this multiple of the band-pass
    // q1 - q2. In the small-signal limit this multiple puts the zeros of the
    // result exactly on the unit circle, near the filter's resonance (about
    // 2 in the analogue limit). Above about a seventh of the rate, where the
    // structure has no true notch left, the multiple is held at 4.
    twoPoleNotchGain = (float) std::min ((2.0 - w) / std::max (1.0 - 1.15 * w, 0.01), 4.0);
}

// The comb is tuned by the cutoff, with a delay of one period in whole samples: 441 Hz at a rate
// of 44100 gives 100. Cutoffs below 20 Hz count as 20. The delay stays within 1 and the buffer
// size less 1, since a delay of 0 or of the full size would address the slot about to be written
// and return its oldest sample.
void VoiceFilter::updateCombDelay() noexcept
{
    const double samples = sampleRate / std::max ((double) cutoff, 20.0);
    combDelay = (int) std::min (std::max (samples, 1.0), (double) (combBufferSize - 1));
}

// Tells whether a zero input would give zero output and change nothing, which lets the loops skip
// the model. Only the selected model's state is looked at. The test is for exact zeros and counts
// on the loops passing their state through flushToZero, so that a decaying tail does end.
bool VoiceFilter::isAtRest() const noexcept
{
    switch (model)
    {
        case cleanSvf:
        case drivenSvf:
            return mainStage.isAtRest() && secondStage.isAtRest();
        case ladder:
            return ladderS1 == 0.0f && ladderS2 == 0.0f && ladderS3 == 0.0f && ladderY4 == 0.0f
                && ladderT1 == 0.0f && ladderT2 == 0.0f && ladderT3 == 0.0f;
        case twoPole:
            return twoPoleQ1 == 0.0f && twoPoleQ2 == 0.0f;
        case formant:
            return formantStages[0].isAtRest() && formantStages[1].isAtRest() && formantStages[2].isAtRest();
        case comb:
        default:
            return false; // the delay line may still hold something
    }
}

// Returns the drive limited to 1..32 and, as a side effect, refreshes the cached roots. Code that
// reads cachedInverseDriveRoot has to call this first. A drive that is not a number counts as 1,
// which is also what keeps the comparison with the cached value meaningful.
float VoiceFilter::limitDrive (float drive) noexcept
{
    const float d = std::isnan (drive) ? 1.0f : limit (drive, 1.0f, 32.0f);
    if (d != cachedDrive)
    {
        cachedDrive = d;
        cachedDriveRoot = std::sqrt (d);
        cachedInverseDriveRoot = 1.0f / cachedDriveRoot;
    }
    return d;
}

// The one-sample form of the filter. Its drive curves are repeated in drivePiece for blocks, so a
// change to a curve has to be made in both places, and in driveLanes for the tanh styles.
float VoiceFilter::process (float input, float drive, int32_t driveStyle) noexcept
{
    const float dry = flushToZero (input);

    // Silence into a model at rest stays silence and leaves it at rest (every
    // drive curve and model maps 0 to 0): only the bypass fade moves on.
    if (dry == 0.0f && isAtRest())
    {
        // Moves the weight a fixed share closer to the target. Doing this in silence too means
        // that sound returning after a pause meets the fade where it would have been.
        bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
        return 0.0f;
    }

    // Drive stage.
    float c = dry;
    // A style outside this range applies no drive, and the model gets the flushed input as it is.
    if (driveStyle >= driveClean && driveStyle <= driveAsymmetric)
    {
        const float d = limitDrive (drive);
        // The curves are scaled by 1 / sqrt (drive) to hold back the rise in level. With drive 4
        // and a dry sample of 0.25, c is 1: the clean style gives 0.5, a net gain of 2, and the
        // soft clip gives 1 / 2 * 1.25 * 0.5 = 0.3125.
        c = d * dry;
        switch (driveStyle)
        {
            case driveClean:
                c = c * cachedInverseDriveRoot;
                break;
            case driveSoftClip:
            {
                // A product that overflowed to infinity would make inf / inf here;
                // its limit is the full clip level.
                const float magnitude = std::abs (c);
                const float clipped = std::isinf (magnitude) ? std::copysign (1.0f, c) : c / (magnitude + 1.0f);
                c = clipped * 1.25f * cachedInverseDriveRoot;
                break;
            }
            case driveTanh:
                c = fastTanh (c) * cachedInverseDriveRoot;
                break;
            case driveAsymmetric:
            default:
                // The two half waves get different gains ahead of the same curve, so positive
                // peaks flatten earlier than negative ones.
                c = fastTanh (c >= 0.0f ? 1.35f * c : 0.72f * c) * cachedInverseDriveRoot;
                break;
        }
    }

    return runModel (dry, c);
}

// The model is a template argument so that a block loop doesn't choose it again for each sample.
// runNonlinearPair repeats the ladder and two-pole steps on lanes, and runFormantPiece those of
// the formant model. A change here, even of the order of operations, has to be made there too, or
// mono and stereo results drift apart.
template <int32_t M>
float VoiceFilter::runNonlinearModel (float c) noexcept
{
    // One sample of the ladder, two-pole, comb, driven state-variable or
    // formant model on the driven input; the bypass crossfade follows.
    float y = c;
    const float r = resonance;
    const float w = onePoleCoefficient;

    if constexpr (M == ladder)
    {
        const float previousY4 = ladderY4;
        // The feedback comes from the fourth stage's output of the last sample, as the current one
        // isn't known yet. It reaches 3.85 times that output at full resonance, and the tanh
        // bounds the sum.
        const float u = fastTanh (c - 3.85f * r * ladderY4);
        // Each stage moves by w times the difference between the tanh of its input and the tanh of
        // its own old state. The second term was kept from the last sample, so S has to be updated
        // before T. The new T then serves as the input of the next stage and as this stage's old
        // value one sample later.
        ladderS1 = flushToZero (ladderS1 + w * (u - ladderT1));
        ladderT1 = fastTanh (ladderS1);
        ladderS2 = flushToZero (ladderS2 + w * (ladderT1 - ladderT2));
        ladderT2 = fastTanh (ladderS2);
        ladderS3 = flushToZero (ladderS3 + w * (ladderT2 - ladderT3));
        ladderT3 = fastTanh (ladderS3);
        ladderY4 = flushToZero (ladderY4 + w * (ladderT3 - fastTanh (previousY4)));

        switch (responseInEffect)
        {
            // The low-pass taps the ladder after two stages for the gentler slope and after four
            // for the steep one. The high- and band-pass are differences of taps and ignore the
            // slope setting. Other responses hand on the driven input.
            case lowPass:  y = slope24dB ? ladderY4 : ladderS2; break;
            case highPass: y = c - ladderY4; break;
            case bandPass: y = ladderS2 - ladderY4; break;
            default:       y = c; break;
        }
    }
    else if constexpr (M == twoPole)
    {
        const float e = fastTanh (c - 1.85f * r * twoPoleQ2);
        twoPoleQ1 = flushToZero (twoPoleQ1 + w * (e - twoPoleQ1));
        // The factor 1.15 ahead of this tanh also appears in the notch multiple in updateOnePole.
        // The two have to change together, or the notch no longer cancels at its centre.
        twoPoleQ2 = flushToZero (twoPoleQ2 + w * (fastTanh (1.15f * twoPoleQ1) - twoPoleQ2));

        switch (responseInEffect)
        {
            case lowPass:  y = twoPoleQ2; break;
            case highPass: y = c - twoPoleQ2; break;
            case bandPass: y = twoPoleQ1 - twoPoleQ2; break;
            case notch:    y = c - twoPoleNotchGain * (twoPoleQ1 - twoPoleQ2); break;
            default:       y = c; break;
        }
    }
    else if constexpr (M == comb)
    {
        // The mask wraps the index and needs a buffer size that is a power of two. A negative
        // difference wraps as well: write index 3 with a delay of 10 gives -7, which the mask
        // turns into the size less 7.
        const int readIndex = (combWriteIndex - combDelay) & (combBufferSize - 1);
        const float f = combBuffer[(size_t) readIndex];
        // Stores the input plus the fed-back echo. The feedback is at most 0.94, and the tanh
        // bounds the stored value, so the loop can't build up without end.
        combBuffer[(size_t) combWriteIndex] = flushToZero (fastTanh (0.94f * r * f + c));
        combWriteIndex = (combWriteIndex + 1) & (combBufferSize - 1);

        switch (responseInEffect)
        {
            // Low-pass gives the echo alone. Those that add or subtract echo and input are halved
            // to hold the level, apart from the high-pass, which gives the plain difference.
            case lowPass:   y = f; break;
            case highPass:  y = c - f; break;
            case bandPass:
            case combPlus:  y = (f + c) * 0.5f; break;
            case combMinus: y = (c - f) * 0.5f; break;
            default:        y = c; break;
        }
    }
    else if constexpr (M == drivenSvf)
    {
        // This relies on the order of the response values: the ones below peak are filtered by the
        // main stage, whose type setResponse has set, and the rest pass the driven input. The
        // second stage and the slope setting play no part in this model.
        if (responseInEffect < peak)
            y = 0.98f * mainStage.process (fastTanh (1.08f * c));
    }
    else
    {
        static_assert (M == formant);
        // The three bands run side by side on the same input and are summed by gain. Without a
        // positive normalising factor the driven input passes as it is.
        if (formantNormalisedGain > 0.0f)
            y = formantNormalisedGain * (formantGain[0] * formantStages[0].process (c)
                                         + formantGain[1] * formantStages[1].process (c)
                                         + formantGain[2] * formantStages[2].process (c));
    }
    return y;
}

// Moves the weight first and mixes second, so a new target is already heard in the next sample.
// With a weight of 0.25 the result is 0.75 y + 0.25 dry. Each sample must pass through here
// exactly once, or the fade runs at the wrong speed.
float VoiceFilter::crossfadeBypass (float dry, float y) noexcept
{
    // Bypass crossfade towards the undriven input.
    bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
    const float m = limit (bypassAmount, 0.0f, 1.0f);
    const float out = (1.0f - m) * y + m * dry;

    return flushToZero (out);
}

float VoiceFilter::runModel (float dry, float c) noexcept
{
    // Model.
    float y = c;

    switch (model)
    {
        case cleanSvf:
            // These responses have no counterpart in the clean model, so y stays at the driven
            // input and the stages keep their state.
            if (responseInEffect == vowelMorph || responseInEffect == combPlus || responseInEffect == combMinus)
                break;

            y = mainStage.process (c);
            // The second stage steepens only the low- and high-pass. It takes the first stage's
            // output, so the order of the two calls is part of the result.
            if (slope24dB && (responseInEffect == lowPass || responseInEffect == highPass))
                y = secondStage.process (y);
            break;

        case ladder:    y = runNonlinearModel<ladder> (c); break;
        case twoPole:   y = runNonlinearModel<twoPole> (c); break;
        case comb:      y = runNonlinearModel<comb> (c); break;
        case drivenSvf: y = runNonlinearModel<drivenSvf> (c); break;
        case formant:
        default:        y = runNonlinearModel<formant> (c); break;
    }

    return crossfadeBypass (dry, y);
}

template <int32_t M>
void VoiceFilter::runNonlinearPiece (const float* dry, const float* driven, float* output, int count) noexcept
{
    // runModelPiece's loop with the model chosen once.
    for (int k = 0; k < count; ++k)
    {
        const float x = dry[k];
        if (x == 0.0f && isAtRest())
        {
            bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
            output[k] = 0.0f;
        }
        else
        {
            output[k] = crossfadeBypass (x, runNonlinearModel<M> (driven[k]));
        }
    }
}

// The response and the number of stages are template arguments, which leaves no choice to make
// inside the loop. runModelPiece picks the instance and makes sure that both stages have type T.
template <int32_t T, bool twoStages>
void VoiceFilter::runCleanSvfPiece (const float* dry, const float* driven, float* output, int count) noexcept
{
    // Both values have to be 0. With the weight at 0 and the target at 1 a fade is about to start,
    // and the slower loop below has to move the weight sample by sample.
    if (bypassAmount == 0.0f && bypassTarget == 0.0f)
    {
        // No bypass and none on its way: the crossfade stays at 0 and leaves
        // each filtered sample (already flushed) as it is.
        for (int i = 0; i < count; ++i)
        {
            if (dry[i] == 0.0f && mainStage.isAtRest() && secondStage.isAtRest())
            {
                output[i] = 0.0f;
                continue;
            }

            float y = mainStage.processAs<T> (driven[i]);
            if constexpr (twoStages)
                y = secondStage.processAs<T> (y);
            output[i] = y;
        }
        if (count > 0)
            bypassAmount = 0.0f;
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const float x = dry[i];
        // The second stage is tested even when twoStages is false, which matches isAtRest for the
        // clean model, so this loop and the one-sample path skip the same samples.
        if (x == 0.0f && mainStage.isAtRest() && secondStage.isAtRest())
        {
            bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
            output[i] = 0.0f;
            continue;
        }

        float y = mainStage.processAs<T> (driven[i]);
        if constexpr (twoStages)
            y = secondStage.processAs<T> (y);

        bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
        const float m = limit (bypassAmount, 0.0f, 1.0f);
        output[i] = flushToZero ((1.0f - m) * y + m * x);
    }
}

// Takes the dry samples for the crossfade and the driven ones for the model; both can be the same
// array when no drive is applied. The stage types are compared with the response because the
// templated loops work by T rather than by the type stored in the stage.
void VoiceFilter::runModelPiece (const float* dry, const float* driven, float* output, int count) noexcept
{
    // The clean state-variable models get a loop per response; the rest go
    // through runModel's switches sample by sample.
    if (model == cleanSvf && responseInEffect >= lowPass && responseInEffect <= bandPass
        && mainStage.getType() == responseInEffect && secondStage.getType() == responseInEffect)
    {
        // A steep slope counts only for the low- and high-pass. The band-pass runs one stage
        // whatever the slope, which is why its case below has a single form.
        const bool twoStages = slope24dB && (responseInEffect == lowPass || responseInEffect == highPass);
        switch (responseInEffect)
        {
            case lowPass:
                return twoStages ? runCleanSvfPiece<SvfStage::lowPass, true> (dry, driven, output, count)
                                 : runCleanSvfPiece<SvfStage::lowPass, false> (dry, driven, output, count);
            case highPass:
                return twoStages ? runCleanSvfPiece<SvfStage::highPass, true> (dry, driven, output, count)
                                 : runCleanSvfPiece<SvfStage::highPass, false> (dry, driven, output, count);
            default:
                return runCleanSvfPiece<SvfStage::bandPass, false> (dry, driven, output, count);
        }
    }

    switch (model)
    {
        case ladder:    return runNonlinearPiece<ladder> (dry, driven, output, count);
        case twoPole:   return runNonlinearPiece<twoPole> (dry, driven, output, count);
        case comb:      return runNonlinearPiece<comb> (dry, driven, output, count);
        case drivenSvf: return runNonlinearPiece<drivenSvf> (dry, driven, output, count);
        case formant:   return runFormantPiece (dry, driven, output, count);
        default:        break;
    }

    // The clean model arrives here with a response beyond the band-pass, such as a notch, and goes
    // through the one-sample path.
    for (int k = 0; k < count; ++k)
    {
        const float x = dry[k];
        if (x == 0.0f && isAtRest())
        {
            bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
            output[k] = 0.0f;
        }
        else
        {
            output[k] = runModel (x, driven[k]);
        }
    }
}

// Fills dry with the flushed input and normally driven with the curve's output. Callers have to
// use the returned pointer: for a style outside the known range driven isn't written and dry is
// returned. Both arrays need room for count samples.
const float* VoiceFilter::drivePiece (const float* input, float* dry, float* driven, int count, float drive,
                                      int32_t driveStyle) noexcept
{
    // The drive stage is memoryless, so it runs over a piece ahead of the
    // model (the Tanh styles four samples at a time). Returns the model's input.
    const int n = count;
#if defined(__SSE2__)
    if (driveStyle == driveTanh || driveStyle == driveAsymmetric)
    {
        // The steps of the loops below in one pass per four samples, each lane
        // taking the same operations in the same order.
        const float d = limitDrive (drive);
        const __m128 dLanes = _mm_set1_ps (d);
        const __m128 inverseRoot = _mm_set1_ps (cachedInverseDriveRoot);
        const bool asymmetric = driveStyle == driveAsymmetric;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = flushLanesToZero (_mm_loadu_ps (input + i));
            _mm_storeu_ps (dry + i, x);
            _mm_storeu_ps (driven + i, driveLanes (x, dLanes, inverseRoot, asymmetric));
        }
        // Takes the up to three samples that don't fill a register, with the same curve one value
        // at a time.
        for (; i < n; ++i)
        {
            dry[i] = flushToZero (input[i]);
            const float c = d * dry[i];
            driven[i] = fastTanh (asymmetric ? (c >= 0.0f ? 1.35f * c : 0.72f * c) : c) * cachedInverseDriveRoot;
        }
        return driven;
    }
#endif
    for (int i = 0; i < n; ++i)
        dry[i] = flushToZero (input[i]);

    if (! (driveStyle >= driveClean && driveStyle <= driveAsymmetric))
        return dry;

    // limitDrive comes before the cached root is read, as it is the call that brings the root up
    // to date.
    const float d = limitDrive (drive);
    const float inverseRoot = cachedInverseDriveRoot;
    switch (driveStyle)
    {
        case driveClean:
            for (int i = 0; i < n; ++i)
                driven[i] = d * dry[i] * inverseRoot;
            break;

        case driveSoftClip:
            for (int i = 0; i < n; ++i)
            {
                const float c = d * dry[i];
                const float magnitude = std::abs (c);
                const float clipped = std::isinf (magnitude) ? std::copysign (1.0f, c) : c / (magnitude + 1.0f);
                driven[i] = clipped * 1.25f * inverseRoot;
            }
            break;

        default:
        {
            // Three passes over the same array: gain ahead of the curve, tanh in place, then the
            // scaling. With SSE2 the two tanh styles have already returned above, so this case
            // serves builds without it.
            for (int i = 0; i < n; ++i)
            {
                const float c = d * dry[i];
                driven[i] = driveStyle == driveTanh ? c : (c >= 0.0f ? 1.35f * c : 0.72f * c);
            }
            int i = 0;
            for (; i + 4 <= n; i += 4)
                fastTanh4 (driven + i, driven + i);
            for (; i < n; ++i)
                driven[i] = fastTanh (driven[i]);
            for (i = 0; i < n; ++i)
                driven[i] *= inverseRoot;
            break;
        }
    }
    return driven;
}

// Each piece is read into local arrays before its output is written, so output may be the same
// array as input. A block of 150 samples runs as 64, 64 and 22. Drive and style hold for the whole
// call.
void VoiceFilter::processBlock (const float* input, float* output, int count, float drive, int32_t driveStyle) noexcept
{
    // The model runs over each piece in a loop chosen once for it.
    constexpr int piece = 64;
    std::array<float, piece> dry, driven;

    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        const float* modelInput = drivePiece (input + start, dry.data(), driven.data(), n, drive, driveStyle);
        runModelPiece (dry.data(), modelInput, output + start, n);
    }
}

// While a fade is under way the last test fails and the piece takes a loop that moves the weight
// for each sample. The two- and four-channel loops depend on this, since they read the weight once
// at their start.
bool VoiceFilter::runsPlainCleanSvf() const noexcept
{
    // The clean model's loop for one response with its bypass settled (off,
    // full or anywhere between): the crossfade weight stays as it is.
    return model == cleanSvf && responseInEffect >= lowPass && responseInEffect <= bandPass
        && mainStage.getType() == responseInEffect && secondStage.getType() == responseInEffect
        && bypassAmount == bypassTarget;
}

namespace
{
// The response of a four-channel clean loop whose lanes each keep their own.
constexpr int32_t perLaneResponse = -1;

#if defined(__SSE2__)
// SvfStage's state update on each lane, giving the band-pass and low-pass terms.
[[gnu::always_inline]] inline void svfStep (__m128 a1, __m128 a2, __m128 a3, __m128& s1, __m128& s2, __m128 x, __m128& v1,
                                            __m128& v2) noexcept
{
    // One step of the trapezoidal filter: d is the input less the second integrator's state, v1
    // the band-pass and v2 the low-pass term. With the three coefficients at 0.25, empty states
    // and an input of 1, both terms are 0.25 and both states become 0.5.
    const __m128 d = _mm_sub_ps (x, s2);
    v1 = _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, d));
    v2 = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (a3, d));
    const __m128 two = _mm_set1_ps (2.0f);
    // The new state is twice the term less the old state, so v1 and v2 have to be finished before
    // either state is overwritten.
    s1 = flushLanesToZero (_mm_sub_ps (_mm_mul_ps (two, v1), s1));
    s2 = flushLanesToZero (_mm_sub_ps (_mm_mul_ps (two, v2), s2));
}

// One SVF stage for two channels in lanes 0 and 1: SvfStage::processAs, the
// same operations in the same order on each lane.
template <int32_t T>
struct SvfLanes
{
    static constexpr bool perLane = false;
    // The members are filled by position in brace lists, and they all share one type. Changing
    // their order without changing those lists would compile and swap coefficients with state.
    __m128 a1, a2, a3, k, s1, s2;

    [[gnu::always_inline]] __m128 process (__m128 input) noexcept
    {
        const __m128 x = flushLanesToZero (input);
        __m128 v1, v2;
        svfStep (a1, a2, a3, s1, s2, x, v1, v2);
        if constexpr (T == SvfStage::lowPass)
            return flushLanesToZero (v2);
        else if constexpr (T == SvfStage::highPass)
            return flushLanesToZero (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, v1)), v2));
        else
            return flushLanesToZero (v1);
    }
};

// Lanes of different responses (low-, high- or band-pass, chosen by the masks):
// each lane takes its own response's operations, the same bits as SvfLanes of it.
template <>
struct SvfLanes<perLaneResponse>
{
    static constexpr bool perLane = true;
    // The two masks are all ones or all zeros in each lane. They follow the members shared with
    // the general form, so loadStageLanes can fill both kinds in the same order.
    __m128 a1, a2, a3, k, s1, s2, lowPassLanes, highPassLanes;

    [[gnu::always_inline]] __m128 process (__m128 input) noexcept
    {
        const __m128 x = flushLanesToZero (input);
        __m128 v1, v2;
        svfStep (a1, a2, a3, s1, s2, x, v1, v2);
        const __m128 low = flushLanesToZero (v2);
        const __m128 high = flushLanesToZero (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, v1)), v2));
        const __m128 band = flushLanesToZero (v1);
        // The three outputs are worked out for each lane and then picked bit by bit: low-pass
        // where its mask is set, otherwise high-pass where that mask is set, otherwise band-pass.
        // A lane with neither mask is therefore a band-pass.
        const __m128 notLow = _mm_or_ps (_mm_and_ps (highPassLanes, high), _mm_andnot_ps (highPassLanes, band));
        return _mm_or_ps (_mm_and_ps (lowPassLanes, low), _mm_andnot_ps (lowPassLanes, notLow));
    }
};

// Left goes to lane 0 and right to lane 1. The zeros above them matter for the coefficients: with
// w at 0, lanes 2 and 3 of the integrators can't move.
inline __m128 lanePair (float left, float right) noexcept
{
    return _mm_setr_ps (left, right, 0.0f, 0.0f);
}
#endif
} // namespace

void VoiceFilter::runFormantPiece (const float* dry, const float* driven, float* output, int count) noexcept
{
#if defined(__SSE2__)
    auto& f = formantStages;
    // The lanes apply the band-pass formula whatever the stages' own type, so the type is checked
    // first. If this or the gain test fails, the scalar loop at the end does the work.
    const bool bandPasses = f[0].type == SvfStage::bandPass && f[1].type == SvfStage::bandPass && f[2].type == SvfStage::bandPass;
    if (formantNormalisedGain > 0.0f && bandPasses)
    {
        // The three band-passes in lanes 0-2, each doing what its own process
        // does; lane 3 has no coefficients and no gain. A silent input into
        // resting stages gives zeros and leaves them resting, as the skip in
        // the sample loop does, so this loop needs no such test.
        const auto lanes = [&f] (float SvfStage::*member)
        { return _mm_setr_ps (f[0].*member, f[1].*member, f[2].*member, 0.0f); };
        SvfLanes<SvfStage::bandPass> stages { lanes (&SvfStage::a1), lanes (&SvfStage::a2), lanes (&SvfStage::a3),
                                              lanes (&SvfStage::k),  lanes (&SvfStage::s1), lanes (&SvfStage::s2) };
        const __m128 gains = _mm_setr_ps (formantGain[0], formantGain[1], formantGain[2], 0.0f);
        const float normalised = formantNormalisedGain;
        // The same driven sample feeds the three bands, and their outputs are added in the scalar
        // order. The crossfade stays scalar and moves the weight for each sample, so a fade under
        // way needs no separate loop.
        for (int i = 0; i < count; ++i)
        {
            alignas (16) float y[4];
            _mm_store_ps (y, _mm_mul_ps (gains, stages.process (_mm_set1_ps (driven[i]))));
            output[i] = crossfadeBypass (dry[i], normalised * (y[0] + y[1] + y[2]));
        }

        // The states lived only in the lanes during the loop. Without this store the next piece
        // would start from the states before this one and click.
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, stages.s1);
        _mm_store_ps (s2, stages.s2);
        for (size_t k = 0; k < 3; ++k)
        {
            f[k].s1 = s1[k];
            f[k].s2 = s2[k];
        }
        return;
    }
#endif
    runNonlinearPiece<formant> (dry, driven, output, count);
}

// Both channels must have the same model, response and slope, since these are read from the left
// one only; processStereoPiece checks that. Resonance, cutoff coefficient, state and bypass weight
// may differ between the channels. Without SSE2 each channel runs the scalar loop.
template <int32_t M>
void VoiceFilter::runNonlinearPair (VoiceFilter& left, VoiceFilter& right, const float* dryLeft, const float* dryRight,
                                    const float* drivenLeft, const float* drivenRight, float* outputLeft, float* outputRight,
                                    int count) noexcept
{
    static_assert (M == ladder || M == twoPole);
#if defined(__SSE2__)
    // Both channels of one ladder or two-pole model (the same response) in
    // lanes 0 and 1: runNonlinearModel's operations in its order on each lane,
    // each tanh of the two through fastTanh4. As in the formant loop, silence
    // into a resting model keeps it resting without a test.
    const int32_t response = left.responseInEffect;
    const __m128 w = lanePair (left.onePoleCoefficient, right.onePoleCoefficient);
    const __m128 resonance = lanePair (left.resonance, right.resonance);
    alignas (16) float y[4];

    if constexpr (M == ladder)
    {
        const bool slope24 = left.slope24dB;
        const __m128 feedback = _mm_mul_ps (_mm_set1_ps (3.85f), resonance);
        __m128 s1 = lanePair (left.ladderS1, right.ladderS1);
        __m128 s2 = lanePair (left.ladderS2, right.ladderS2);
        __m128 s3 = lanePair (left.ladderS3, right.ladderS3);
        __m128 y4 = lanePair (left.ladderY4, right.ladderY4);
        __m128 t1 = lanePair (left.ladderT1, right.ladderT1);
        __m128 t2 = lanePair (left.ladderT2, right.ladderT2);
        __m128 t3 = lanePair (left.ladderT3, right.ladderT3);
        for (int i = 0; i < count; ++i)
        {
            // Interleaves the two driven samples: left in lane 0, right in lane 1, zeros above.
            const __m128 c = _mm_unpacklo_ps (_mm_load_ss (drivenLeft + i), _mm_load_ss (drivenRight + i));
            // Lanes 0-1 the input stage's tanh, lanes 2-3 the tanh of the last output.
            const __m128 t = tanhLanes (_mm_movelh_ps (_mm_sub_ps (c, _mm_mul_ps (feedback, y4)), y4));
            // Lanes 2 and 3 of t carry the tanh of the last output rather than an input. As w is 0
            // there, they add nothing to s1.
            s1 = flushLanesToZero (_mm_add_ps (s1, _mm_mul_ps (w, _mm_sub_ps (t, t1))));
            t1 = tanhLanes (s1);
            s2 = flushLanesToZero (_mm_add_ps (s2, _mm_mul_ps (w, _mm_sub_ps (t1, t2))));
            t2 = tanhLanes (s2);
            s3 = flushLanesToZero (_mm_add_ps (s3, _mm_mul_ps (w, _mm_sub_ps (t2, t3))));
            t3 = tanhLanes (s3);
            // _mm_movehl_ps brings the tanh of the old y4 down from lanes 2-3 to lanes 0-1. It was
            // taken before y4 changed, as the scalar code does with previousY4.
            y4 = flushLanesToZero (_mm_add_ps (y4, _mm_mul_ps (w, _mm_sub_ps (t3, _mm_movehl_ps (t, t)))));

            switch (response)
            {
                case lowPass:  _mm_store_ps (y, slope24 ? y4 : s2); break;
                case highPass: _mm_store_ps (y, _mm_sub_ps (c, y4)); break;
                case bandPass: _mm_store_ps (y, _mm_sub_ps (s2, y4)); break;
                default:       _mm_store_ps (y, c); break;
            }
            // Each channel mixes and moves its own weight, so this loop also handles a bypass fade
            // in progress, unlike the clean pair loop.
            outputLeft[i] = left.crossfadeBypass (dryLeft[i], y[0]);
            outputRight[i] = right.crossfadeBypass (dryRight[i], y[1]);
        }

        const auto store = [] (__m128 lanes, float& l, float& r)
        {
            alignas (16) float v[4];
            _mm_store_ps (v, lanes);
            l = v[0];
            r = v[1];
        };
        // The tanh values are stored together with the states they belong to, because the next
        // piece uses them as the old values of the stages.
        store (s1, left.ladderS1, right.ladderS1);
        store (s2, left.ladderS2, right.ladderS2);
        store (s3, left.ladderS3, right.ladderS3);
        store (y4, left.ladderY4, right.ladderY4);
        store (t1, left.ladderT1, right.ladderT1);
        store (t2, left.ladderT2, right.ladderT2);
        store (t3, left.ladderT3, right.ladderT3);
    }
    else
    {
        const __m128 feedback = _mm_mul_ps (_mm_set1_ps (1.85f), resonance);
        const __m128 notchGain = lanePair (left.twoPoleNotchGain, right.twoPoleNotchGain);
        __m128 q1 = lanePair (left.twoPoleQ1, right.twoPoleQ1);
        __m128 q2 = lanePair (left.twoPoleQ2, right.twoPoleQ2);
        for (int i = 0; i < count; ++i)
        {
            const __m128 c = _mm_unpacklo_ps (_mm_load_ss (drivenLeft + i), _mm_load_ss (drivenRight + i));
            // The second tanh depends on the new q1, which depends on this one, so the two can't
            // share a call as the ladder's first and last do.
            const __m128 e = tanhLanes (_mm_sub_ps (c, _mm_mul_ps (feedback, q2)));
            q1 = flushLanesToZero (_mm_add_ps (q1, _mm_mul_ps (w, _mm_sub_ps (e, q1))));
            const __m128 t = tanhLanes (_mm_mul_ps (_mm_set1_ps (1.15f), q1));
            q2 = flushLanesToZero (_mm_add_ps (q2, _mm_mul_ps (w, _mm_sub_ps (t, q2))));

            switch (response)
            {
                case lowPass:  _mm_store_ps (y, q2); break;
                case highPass: _mm_store_ps (y, _mm_sub_ps (c, q2)); break;
                case bandPass: _mm_store_ps (y, _mm_sub_ps (q1, q2)); break;
                case notch:    _mm_store_ps (y, _mm_sub_ps (c, _mm_mul_ps (notchGain, _mm_sub_ps (q1, q2)))); break;
                default:       _mm_store_ps (y, c); break;
            }
            outputLeft[i] = left.crossfadeBypass (dryLeft[i], y[0]);
            outputRight[i] = right.crossfadeBypass (dryRight[i], y[1]);
        }

        alignas (16) float v[4];
        _mm_store_ps (v, q1);
        left.twoPoleQ1 = v[0];
        right.twoPoleQ1 = v[1];
        _mm_store_ps (v, q2);
        left.twoPoleQ2 = v[0];
        right.twoPoleQ2 = v[1];
    }
#else
    left.runNonlinearPiece<M> (dryLeft, drivenLeft, outputLeft, count);
    right.runNonlinearPiece<M> (dryRight, drivenRight, outputRight, count);
#endif
}

// Needs two clean channels with the same response and slope, stages of type T and settled bypass
// weights. Pass crossfade as false only if both weights are 0, since the weights are then set to 0
// at the end.
template <int32_t T, bool twoStages, bool crossfade>
void VoiceFilter::runCleanSvfPair (VoiceFilter& left, VoiceFilter& right, const float* dryLeft, const float* dryRight,
                                   const float* drivenLeft, const float* drivenRight, float* outputLeft, float* outputRight,
                                   int count) noexcept
{
    // The single-channel loop skips a silent input while the stages rest; the
    // stages would give the same zeros and keep resting, so this loop does not.
    // A settled bypass weight m stays m from sample to sample; with m = 0 the
    // crossfade leaves each filtered sample as it is.
    const float mixLeft = limit (left.bypassAmount, 0.0f, 1.0f);
    const float mixRight = limit (right.bypassAmount, 0.0f, 1.0f);
#if defined(__SSE2__)
    const auto lanes = [] (SvfStage& l, SvfStage& r)
    {
        const auto pair = [] (float a, float b) { return _mm_setr_ps (a, b, 0.0f, 0.0f); };
        return SvfLanes<T> { pair (l.a1, r.a1), pair (l.a2, r.a2), pair (l.a3, r.a3),
                             pair (l.k, r.k),   pair (l.s1, r.s1), pair (l.s2, r.s2) };
    };
    const auto store = [] (const SvfLanes<T>& from, SvfStage& l, SvfStage& r)
    {
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, from.s1);
        _mm_store_ps (s2, from.s2);
        l.s1 = s1[0];
        r.s1 = s1[1];
        l.s2 = s2[0];
        r.s2 = s2[1];
    };

    auto main = lanes (left.mainStage, right.mainStage);
    auto second = lanes (left.secondStage, right.secondStage);
    const __m128 m = _mm_setr_ps (mixLeft, mixRight, 0.0f, 0.0f);
    const __m128 oneMinusM = _mm_sub_ps (_mm_set1_ps (1.0f), m);
    for (int i = 0; i < count; ++i)
    {
        __m128 y = main.process (_mm_unpacklo_ps (_mm_load_ss (drivenLeft + i), _mm_load_ss (drivenRight + i)));
        if constexpr (twoStages)
            y = second.process (y);
        if constexpr (crossfade)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (dryLeft + i), _mm_load_ss (dryRight + i));
            y = flushLanesToZero (_mm_add_ps (_mm_mul_ps (oneMinusM, y), _mm_mul_ps (m, x)));
        }
        // The lowest lane is the left output. The shuffle copies lane 1 into the lowest position
        // so that the right output can be stored the same way.
        _mm_store_ss (outputLeft + i, y);
        _mm_store_ss (outputRight + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    store (main, left.mainStage, right.mainStage);
    if constexpr (twoStages)
        store (second, left.secondStage, right.secondStage);
    else
        (void) second;
#else
    for (int i = 0; i < count; ++i)
    {
        float l = left.mainStage.processAs<T> (drivenLeft[i]);
        float r = right.mainStage.processAs<T> (drivenRight[i]);
        if constexpr (twoStages)
        {
            l = left.secondStage.processAs<T> (l);
            r = right.secondStage.processAs<T> (r);
        }
        if constexpr (crossfade)
        {
            l = flushToZero ((1.0f - mixLeft) * l + mixLeft * dryLeft[i]);
            r = flushToZero ((1.0f - mixRight) * r + mixRight * dryRight[i]);
        }
        outputLeft[i] = l;
        outputRight[i] = r;
    }
#endif
    // The fade's step from a settled weight lands on the weight again.
    if (count > 0)
        for (auto* f : { &left, &right })
            f->bypassAmount = crossfade ? flushToZero (f->bypassTarget + (f->bypassAmount - f->bypassTarget) * f->bypassCoefficient)
                                        : 0.0f;
}

namespace
{
// Silence into resting channels whose bypass fade has settled gives silence
// and moves nothing (every drive curve and model maps 0 to 0).
bool silentPiece (const float* input, int n) noexcept
{
    // Flushes before comparing, so samples that drivePiece would turn into zeros count as silence
    // here too. An empty piece counts as silent.
    for (int i = 0; i < n; ++i)
        if (flushToZero (input[i]) != 0.0f)
            return false;
    return true;
}

// Calls run (type, stages) with the clean model's response (low-, high- or
// band-pass) and whether the second stage runs, both as compile-time values.
template <typename Run>
void dispatchCleanSvf (int32_t response, bool twoStages, Run&& run)
{
    using LowPass = std::integral_constant<int32_t, SvfStage::lowPass>;
    using HighPass = std::integral_constant<int32_t, SvfStage::highPass>;
    using BandPass = std::integral_constant<int32_t, SvfStage::bandPass>;
    // Turns run-time settings into template arguments: the callable gets integral constants and
    // reads their values from the types, so each combination has its own loop. The response has to
    // be low-, high- or band-pass, as anything else would run as a band-pass.
    switch (response)
    {
        case VoiceFilter::lowPass:
            twoStages ? run (LowPass {}, std::true_type {}) : run (LowPass {}, std::false_type {});
            break;
        case VoiceFilter::highPass:
            twoStages ? run (HighPass {}, std::true_type {}) : run (HighPass {}, std::false_type {});
            break;
        default:
            // Ignores twoStages, since a band-pass uses one stage; the callers already work it out
            // as false for this response.
            run (BandPass {}, std::false_type {});
            break;
    }
}

// Two paths in one set of lanes: one response as a compile-time value when
// both paths share it, otherwise each lane keeps its own.
template <typename Run>
void dispatchCleanSvfPair (int32_t response, int32_t response2, bool twoStages, Run&& run)
{
    using PerLane = std::integral_constant<int32_t, perLaneResponse>;
    // Both paths have to agree on twoStages before they come here. As that is true only for low-
    // and high-pass, a band-pass lane never meets a second stage, even in the form with a response
    // per lane.
    if (response2 == response)
        dispatchCleanSvf (response, twoStages, run);
    else if (twoStages)
        run (PerLane {}, std::true_type {});
    else
        run (PerLane {}, std::false_type {});
}
} // namespace

// Handles at most 64 samples, the size of its local arrays, so callers cut longer blocks up first.
// It tries the cheapest way first: silence, then the shared clean loop, then the shared ladder or
// two-pole loop, and last each channel by itself.
void VoiceFilter::processStereoPiece (VoiceFilter& left, VoiceFilter& right, const float* inputLeft, const float* inputRight,
                                      float* outputLeft, float* outputRight, int count, float drive, int32_t driveStyle) noexcept
{
    constexpr int piece = 64;
    std::array<float, piece> dryLeft, drivenLeft, dryRight, drivenRight;
    const int n = std::min (piece, count);
    // Both channels have to rest and both inputs have to be silent, because the skip writes zeros
    // to both outputs. A tail still ringing in one channel sends the pair through the loops.
    if (left.restsSettled() && right.restsSettled() && silentPiece (inputLeft, n) && silentPiece (inputRight, n))
    {
        std::fill_n (outputLeft, n, 0.0f);
        std::fill_n (outputRight, n, 0.0f);
        return;
    }

    // Both inputs are copied before either output is written, so the outputs may be the same
    // arrays as the inputs.
    const float* l = left.drivePiece (inputLeft, dryLeft.data(), drivenLeft.data(), n, drive, driveStyle);
    const float* r = right.drivePiece (inputRight, dryRight.data(), drivenRight.data(), n, drive, driveStyle);
    float* const outLeft = outputLeft;
    float* const outRight = outputRight;

    const int32_t response = left.responseInEffect;
    const bool twoStages = left.slope24dB && (response == lowPass || response == highPass);
    if (! runsPlainCleanSvfPair (left, right))
    {
        // The shared loops read response and slope from the left channel, so a difference in
        // either sends the channels to their own loops below.
        const bool sameModel = left.model == right.model && right.responseInEffect == response && right.slope24dB == left.slope24dB;
        if (sameModel && left.model == ladder)
        {
            runNonlinearPair<ladder> (left, right, dryLeft.data(), dryRight.data(), l, r, outLeft, outRight, n);
            return;
        }
        if (sameModel && left.model == twoPole)
        {
            runNonlinearPair<twoPole> (left, right, dryLeft.data(), dryRight.data(), l, r, outLeft, outRight, n);
            return;
        }
        left.runModelPiece (dryLeft.data(), l, outLeft, n);
        right.runModelPiece (dryRight.data(), r, outRight, n);
        return;
    }

    // One channel with a weight other than 0 turns the crossfade on for both. For the other
    // channel it then computes (1 - 0) y + 0 x and leaves y as it was.
    const bool crossfade = left.bypassAmount != 0.0f || right.bypassAmount != 0.0f;
    const auto run = [&] (auto type, auto stages)
    {
        constexpr int32_t t = decltype (type)::value;
        constexpr bool two = decltype (stages)::value;
        if (crossfade)
            runCleanSvfPair<t, two, true> (left, right, dryLeft.data(), dryRight.data(), l, r, outLeft, outRight, n);
        else
            runCleanSvfPair<t, two, false> (left, right, dryLeft.data(), dryRight.data(), l, r, outLeft, outRight, n);
    };
    dispatchCleanSvf (response, twoStages, run);
}

void VoiceFilter::processStereoBlock (VoiceFilter& left, VoiceFilter& right, const float* inputLeft, const float* inputRight,
                                      float* outputLeft, float* outputRight, int count, float drive, int32_t driveStyle) noexcept
{
    constexpr int piece = 64;
    for (int start = 0; start < count; start += piece)
        processStereoPiece (left, right, inputLeft + start, inputRight + start, outputLeft + start, outputRight + start,
                            std::min (piece, count - start), drive, driveStyle);
}

#if defined(__SSE2__)
// Collects one field of four channels into each register, channel c in lane c. The pointer to
// member selects the main or the second stage, so a single function serves both.
template <typename Lanes>
Lanes VoiceFilter::loadStageLanes (const std::array<VoiceFilter*, 4>& channels, SvfStage VoiceFilter::*stage) noexcept
{
    const auto field = [&] (float SvfStage::*member)
    {
        return _mm_setr_ps ((channels[0]->*stage).*member, (channels[1]->*stage).*member, (channels[2]->*stage).*member,
                            (channels[3]->*stage).*member);
    };
    if constexpr (Lanes::perLane)
    {
        // An integer of -1 has all its bits set, so a lane whose channel has this response gets a
        // full mask and the others get an empty one.
        const auto mask = [&channels] (int32_t response)
        {
            const auto is = [&] (size_t c) { return channels[c]->responseInEffect == response ? -1 : 0; };
            return _mm_castsi128_ps (_mm_setr_epi32 (is (0), is (1), is (2), is (3)));
        };
        return Lanes { field (&SvfStage::a1), field (&SvfStage::a2), field (&SvfStage::a3), field (&SvfStage::k),
                       field (&SvfStage::s1), field (&SvfStage::s2), mask (lowPass),        mask (highPass) };
    }
    else
        return Lanes { field (&SvfStage::a1), field (&SvfStage::a2), field (&SvfStage::a3),
                       field (&SvfStage::k),  field (&SvfStage::s1), field (&SvfStage::s2) };
}

// Writes back only the two states, as the loops don't change the coefficients. Channel order has
// to match loadStageLanes.
template <typename Lanes>
void VoiceFilter::storeStageLanes (const Lanes& lanes, const std::array<VoiceFilter*, 4>& channels,
                                   SvfStage VoiceFilter::*stage) noexcept
{
    alignas (16) float s1[4], s2[4];
    _mm_store_ps (s1, lanes.s1);
    _mm_store_ps (s2, lanes.s2);
    for (size_t c = 0; c < 4; ++c)
    {
        (channels[c]->*stage).s1 = s1[c];
        (channels[c]->*stage).s2 = s2[c];
    }
}
#endif

// Channels 0 and 1 are the first path, 2 and 3 the second. All four need stages as the template
// arguments say and a settled bypass weight. The weights are only read here; the caller steps them
// afterwards.
template <int32_t T, bool twoStages, bool crossfade>
void VoiceFilter::runCleanSvfQuad (const std::array<VoiceFilter*, 4>& channels, const std::array<const float*, 4>& dry,
                                   const std::array<const float*, 4>& driven, const std::array<float*, 4>& outputs,
                                   int count) noexcept
{
    // runCleanSvfPair for two paths, a channel a lane. A lane whose own path
    // has nothing to crossfade (weight 0) still takes the crossfade when the
    // other path has one: (1 - 0) y + 0 x is y again, as y is never -0 here.
    std::array<float, 4> mix {};
    for (size_t c = 0; c < 4; ++c)
        mix[c] = limit (channels[c]->bypassAmount, 0.0f, 1.0f);
#if defined(__SSE2__)
    auto main = loadStageLanes<SvfLanes<T>> (channels, &VoiceFilter::mainStage);
    auto second = loadStageLanes<SvfLanes<T>> (channels, &VoiceFilter::secondStage);
    const __m128 m = _mm_loadu_ps (mix.data());
    const __m128 oneMinusM = _mm_sub_ps (_mm_set1_ps (1.0f), m);
    // Each call moves the filter states on by one sample, so the calls have to follow the order of
    // the samples. The index is used only to fetch the dry samples.
    const auto step = [&] (__m128 x, int i) __attribute__ ((always_inline))
    {
        __m128 y = main.process (x);
        if constexpr (twoStages)
            y = second.process (y);
        if constexpr (crossfade)
        {
            const __m128 d = _mm_setr_ps (dry[0][i], dry[1][i], dry[2][i], dry[3][i]);
            y = flushLanesToZero (_mm_add_ps (_mm_mul_ps (oneMinusM, y), _mm_mul_ps (m, d)));
        }
        return y;
    };

    int i = 0;
    // Four samples of the four channels at a time, turned into four samples' lanes and back.
    for (; i + 4 <= count; i += 4)
    {
        // Each register starts as four samples in a row of one channel. The transpose makes each
        // one a single moment across the four channels, which is what a filter step takes, and the
        // second transpose turns the results back into runs per channel.
        __m128 x0 = _mm_loadu_ps (driven[0] + i), x1 = _mm_loadu_ps (driven[1] + i);
        __m128 x2 = _mm_loadu_ps (driven[2] + i), x3 = _mm_loadu_ps (driven[3] + i);
        _MM_TRANSPOSE4_PS (x0, x1, x2, x3);
        __m128 y0 = step (x0, i), y1 = step (x1, i + 1), y2 = step (x2, i + 2), y3 = step (x3, i + 3);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
        _mm_storeu_ps (outputs[0] + i, y0);
        _mm_storeu_ps (outputs[1] + i, y1);
        _mm_storeu_ps (outputs[2] + i, y2);
        _mm_storeu_ps (outputs[3] + i, y3);
    }
    for (; i < count; ++i)
    {
        alignas (16) float y[4];
        _mm_store_ps (y, step (_mm_setr_ps (driven[0][i], driven[1][i], driven[2][i], driven[3][i]), i));
        for (size_t c = 0; c < 4; ++c)
            outputs[c][i] = y[c];
    }
    storeStageLanes (main, channels, &VoiceFilter::mainStage);
    if constexpr (twoStages)
        storeStageLanes (second, channels, &VoiceFilter::secondStage);
    else
        (void) second;
#else
    for (int i = 0; i < count; ++i)
        for (size_t c = 0; c < 4; ++c)
        {
            auto& f = *channels[c];
            float y = 0.0f;
            if constexpr (T == perLaneResponse)
            {
                // Without one shared response the stage uses its own stored type, which
                // setResponse has set.
                y = f.mainStage.process (driven[c][i]);
                if constexpr (twoStages)
                    y = f.secondStage.process (y);
            }
            else
            {
                y = f.mainStage.processAs<T> (driven[c][i]);
                if constexpr (twoStages)
                    y = f.secondStage.processAs<T> (y);
            }
            if constexpr (crossfade)
                y = flushToZero ((1.0f - mix[c]) * y + mix[c] * dry[c][i]);
            outputs[c][i] = y;
        }
#endif
}

// Channels come in the order left 1, right 1, left 2, right 2, and inputs and outputs follow it.
// The two paths are independent and may have their own drive and style; they share a loop only to
// use all four lanes.
void VoiceFilter::processStereoBlockPair (const std::array<VoiceFilter*, 4>& channels,
                                          const std::array<const float*, 4>& inputs, const std::array<float*, 4>& outputs,
                                          int count, float drive1, int32_t driveStyle1, float drive2,
                                          int32_t driveStyle2) noexcept
{
    constexpr int piece = 64;
    auto& left1 = *channels[0];
    auto& right1 = *channels[1];
    auto& left2 = *channels[2];
    auto& right2 = *channels[3];
    std::array<std::array<float, piece>, 4> dry, driven;

    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        const auto at = [start] (const auto& pointers)
        {
            return std::array { pointers[0] + start, pointers[1] + start, pointers[2] + start, pointers[3] + start };
        };
        const auto in = at (inputs);
        const auto out = at (outputs);

        // Each path's piece as processStereoPiece would take it: the shared loop
        // only where both would run the clean model's loop with one response and slope.
        const auto rests = [n] (const VoiceFilter& l, const VoiceFilter& r, const float* inLeft, const float* inRight)
        { return l.restsSettled() && r.restsSettled() && silentPiece (inLeft, n) && silentPiece (inRight, n); };
        const int32_t response = left1.responseInEffect;
        const bool twoStages = left1.slope24dB && (response == lowPass || response == highPass);
        const int32_t response2 = left2.responseInEffect;
        // Decided anew for each piece, because a fade can settle or a tail can end in between. A
        // resting path with silent input rules sharing out, so that processStereoPiece can skip
        // it.
        const bool shared = runsPlainCleanSvfPair (left1, right1) && runsPlainCleanSvfPair (left2, right2)
                         && twoStages == (left2.slope24dB && (response2 == lowPass || response2 == highPass))
                         && ! rests (left1, right1, in[0], in[1]) && ! rests (left2, right2, in[2], in[3]);
        if (! shared)
        {
            processStereoPiece (left1, right1, in[0], in[1], out[0], out[1], n, drive1, driveStyle1);
            processStereoPiece (left2, right2, in[2], in[3], out[2], out[3], n, drive2, driveStyle2);
            continue;
        }

        std::array<const float*, 4> dryIn {}, drivenIn {};
        for (size_t c = 0; c < 4; ++c)
        {
            dryIn[c] = dry[c].data();
            drivenIn[c] = channels[c]->drivePiece (in[c], dry[c].data(), driven[c].data(), n, c < 2 ? drive1 : drive2,
                                                   c < 2 ? driveStyle1 : driveStyle2);
        }

        // Taken before the run and kept per path. The shared loop may crossfade all lanes for one
        // path's sake, but the weights have to be stepped as if each path had run alone.
        const bool crossfade1 = left1.bypassAmount != 0.0f || right1.bypassAmount != 0.0f;
        const bool crossfade2 = left2.bypassAmount != 0.0f || right2.bypassAmount != 0.0f;
        const auto run = [&] (auto type, auto stages)
        {
            constexpr int32_t t = decltype (type)::value;
            constexpr bool two = decltype (stages)::value;
            if (crossfade1 || crossfade2)
                runCleanSvfQuad<t, two, true> (channels, dryIn, drivenIn, out, n);
            else
                runCleanSvfQuad<t, two, false> (channels, dryIn, drivenIn, out, n);
        };
        dispatchCleanSvfPair (response, response2, twoStages, run);

        // runCleanSvfPair's step of each path's bypass weight, by that path's own crossfade.
        if (n > 0)
            for (size_t c = 0; c < 4; ++c)
            {
                auto& f = *channels[c];
                f.bypassAmount = (c < 2 ? crossfade1 : crossfade2)
                                     ? flushToZero (f.bypassTarget + (f.bypassAmount - f.bypassTarget) * f.bypassCoefficient)
                                     : 0.0f;
            }
    }
}
// Runs two filters in series in one set of lanes, the second fed by the first's output. Count has
// to be a multiple of 4 and at most 256, and the second path's drive has to be one of the tanh
// styles, the only ones driveLanes knows. processSerialPaths makes sure of these conditions.
template <int32_t T, bool twoStages, bool crossfade>
void VoiceFilter::runCleanSvfSerial (const SerialPaths& p, float* outLeft, float* outRight, int count) noexcept
{
#if defined(__SSE2__)
    // Lanes 0-1 run the first path on block k of four samples while lanes 2-3
    // run the second path on block k - 2, whose input the first path's block
    // k - 2 gave: two blocks apart, the second path's drive is never waited
    // for. Each block's four samples of the four lanes are turned into four
    // samples' lanes and back, as in runCleanSvfQuad; in the steps where a path
    // has no block of its own, its lanes keep their state.
    const auto& channels = p.channels;
    constexpr int piece = 256;
    std::array<float, piece> dryFirstLeft, dryFirstRight, drivenFirstLeft, drivenFirstRight;
    // The first path's input is known in full, so its drive can run ahead over the whole piece.
    // The second path's input only appears block by block and is driven inside the loop.
    const float* firstLeft = channels[0]->drivePiece (p.firstLeft, dryFirstLeft.data(), drivenFirstLeft.data(), count,
                                                      p.firstDrive, p.firstDriveStyle);
    const float* firstRight = channels[1]->drivePiece (p.firstRight, dryFirstRight.data(), drivenFirstRight.data(), count,
                                                       p.firstDrive, p.firstDriveStyle);

    // The second path's drive, as its drivePiece would take it.
    const __m128 driveLeft = _mm_set1_ps (channels[2]->limitDrive (p.secondDrive));
    const __m128 driveRight = _mm_set1_ps (channels[3]->limitDrive (p.secondDrive));
    // Read after the limitDrive calls above, which refresh the cached roots of these two channels.
    const __m128 inverseRootLeft = _mm_set1_ps (channels[2]->cachedInverseDriveRoot);
    const __m128 inverseRootRight = _mm_set1_ps (channels[3]->cachedInverseDriveRoot);
    const bool asymmetric = p.secondDriveStyle == driveAsymmetric;

    std::array<float, 4> mix {};
    for (size_t c = 0; c < 4; ++c)
        mix[c] = limit (channels[c]->bypassAmount, 0.0f, 1.0f);
    const __m128 m = _mm_loadu_ps (mix.data());
    const __m128 oneMinusM = _mm_sub_ps (_mm_set1_ps (1.0f), m);
    const __m128 firstMix = _mm_set1_ps (p.firstMix);
    const __m128 secondMix = _mm_set1_ps (p.secondMix);

    auto main = loadStageLanes<SvfLanes<T>> (channels, &VoiceFilter::mainStage);
    auto second = loadStageLanes<SvfLanes<T>> (channels, &VoiceFilter::secondStage);
    const auto step = [&] (__m128 x, __m128 dry) __attribute__ ((always_inline))
    {
        __m128 y = main.process (x);
        if constexpr (twoStages)
            y = second.process (y);
        if constexpr (crossfade)
            y = flushLanesToZero (_mm_add_ps (_mm_mul_ps (oneMinusM, y), _mm_mul_ps (m, dry)));
        else
            (void) dry;
        return y;
    };

    // The second path's blocks to come (k - 2 and k - 1): input, flushed input and driven input.
    struct SecondBlock
    {
        __m128 inputLeft, inputRight, dryLeft, dryRight, drivenLeft, drivenRight;
    };
    SecondBlock current {}, next {};
    const __m128 firstLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    const __m128 secondLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
    // Two extra steps let the second path catch up. With count 12 there are 3 blocks and k runs
    // from 0 to 4: the first path works in steps 0, 1 and 2, the second in steps 2, 3 and 4,
    // writing its output at 0, 4 and 8.
    const int blocks = count / 4;
    for (int k = 0; k < blocks + 2; ++k)
    {
        const int i = 4 * k;
        const bool firstRuns = k < blocks;
        const bool secondRuns = k >= 2;
        const auto load = [firstRuns, i] (const float* samples)
        { return firstRuns ? _mm_loadu_ps (samples + i) : _mm_setzero_ps(); };

        __m128 x0 = load (firstLeft), x1 = load (firstRight), x2 = current.drivenLeft, x3 = current.drivenRight;
        _MM_TRANSPOSE4_PS (x0, x1, x2, x3);
        __m128 d0 = load (dryFirstLeft.data()), d1 = load (dryFirstRight.data()), d2 = current.dryLeft, d3 = current.dryRight;
        if constexpr (crossfade)
            _MM_TRANSPOSE4_PS (d0, d1, d2, d3);

        // A copy of the states from before this step, since lanes without a block are computed
        // along with the others and have to be put back.
        const SvfLanes<T> mainBefore = main, secondBefore = second;
        __m128 y0 = step (x0, d0);
        __m128 y1 = step (x1, d1);
        __m128 y2 = step (x2, d2);
        __m128 y3 = step (x3, d3);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);

        if (! (firstRuns && secondRuns))
        {
            // Marks the lanes of a path that has no block in this step. Even zero input would let
            // their states decay by four samples, so the old states are restored, while the lanes
            // that did run keep their new ones.
            const __m128 keep = _mm_or_ps (firstRuns ? _mm_setzero_ps() : firstLanes, secondRuns ? _mm_setzero_ps() : secondLanes);
            const auto restore = [keep] (__m128& state, __m128 before)
            { state = _mm_or_ps (_mm_and_ps (keep, before), _mm_andnot_ps (keep, state)); };
            restore (main.s1, mainBefore.s1);
            restore (main.s2, mainBefore.s2);
            restore (second.s1, secondBefore.s1);
            restore (second.s2, secondBefore.s2);
        }

        if (secondRuns)
        {
            // The second path's mix, then the direct signal.
            const int o = i - 8;
            // Mixes from the unfiltered input towards the filtered one: input 0.4, filtered 0.8
            // and a mix of 0.25 give 0.5. The input used is the one before flushing, as it arrived
            // at the second path.
            const __m128 left = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y2, current.inputLeft), secondMix), current.inputLeft);
            const __m128 right = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y3, current.inputRight), secondMix), current.inputRight);
            _mm_storeu_ps (outLeft + o, _mm_add_ps (left, _mm_loadu_ps (p.directLeft + o)));
            _mm_storeu_ps (outRight + o, _mm_add_ps (right, _mm_loadu_ps (p.directRight + o)));
        }

        // Moves the queue along after the second path has used current and before next is
        // replaced. A block made in step k becomes current at the end of step k + 1 and is
        // filtered in step k + 2.
        current = next;
        if (firstRuns)
        {
            // The first path's mix, the other input added: a block of the second path's input.
            const __m128 firstInLeft = _mm_loadu_ps (p.firstLeft + i);
            const __m128 firstInRight = _mm_loadu_ps (p.firstRight + i);
            __m128 inputLeft = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y0, firstInLeft), firstMix), firstInLeft);
            __m128 inputRight = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y1, firstInRight), firstMix), firstInRight);
            // The other input is optional, but only its left pointer is tested, so the two have to
            // be given or left out together.
            if (p.otherLeft != nullptr)
            {
                inputLeft = _mm_add_ps (_mm_loadu_ps (p.otherLeft + i), inputLeft);
                inputRight = _mm_add_ps (_mm_loadu_ps (p.otherRight + i), inputRight);
            }
            const __m128 dryLeft = flushLanesToZero (inputLeft);
            const __m128 dryRight = flushLanesToZero (inputRight);
            next = { inputLeft, inputRight, dryLeft, dryRight, driveLanes (dryLeft, driveLeft, inverseRootLeft, asymmetric),
                     driveLanes (dryRight, driveRight, inverseRootRight, asymmetric) };
        }
    }

    // The extra steps have emptied the queue, so the stored states of both paths stand at the same
    // sample and the next piece can go on from there.
    storeStageLanes (main, channels, &VoiceFilter::mainStage);
    if constexpr (twoStages)
        storeStageLanes (second, channels, &VoiceFilter::secondStage);
#else
    (void) p;
    (void) outLeft;
    (void) outRight;
    (void) count;
#endif
}

// Returns how many samples it has processed, from the start of the block. That is 0 if the
// settings don't fit the shared loop or the build has no SSE2, and the caller has to run the
// remaining samples through both paths itself.
int VoiceFilter::processSerialPaths (const SerialPaths& p, float* outLeft, float* outRight, int count) noexcept
{
#if defined(__SSE2__)
    const auto& c = p.channels;
    const auto tanhStyle = [] (int32_t style) { return style == driveTanh || style == driveAsymmetric; };
    const int32_t response = c[0]->responseInEffect;
    const int32_t response2 = c[2]->responseInEffect;
    const bool twoStages = c[0]->slope24dB && (response == lowPass || response == highPass);
    // Both paths need a tanh style, clean channels with settled bypass and the same number of
    // stages. Their responses may differ, as dispatchCleanSvfPair then gives each lane its own.
    if (! (tanhStyle (p.firstDriveStyle) && tanhStyle (p.secondDriveStyle) && runsPlainCleanSvfPair (*c[0], *c[1])
           && runsPlainCleanSvfPair (*c[2], *c[3])
           && twoStages == (c[2]->slope24dB && (response2 == lowPass || response2 == highPass))))
        return 0;

    // processStereoPiece's loop for each path would also skip a silent piece
    // into resting channels; running it gives the same zeros and rest.
    const bool crossfade = std::any_of (c.begin(), c.end(), [] (const VoiceFilter* f) { return f->bypassAmount != 0.0f; });
    // Has to stay within the size of the local arrays in runCleanSvfSerial.
    constexpr int piece = 256;
    // Rounds down to whole blocks of four samples: a count of 130 gives 128, and a count of 3
    // gives 0 and leaves states and weights untouched.
    const int taken = count & ~3;
    for (int start = 0; start < taken; start += piece)
    {
        const int n = std::min (piece, taken - start);
        // Moves a pointer on to the current piece but leaves a null one null, since the loop reads
        // null as having no other input.
        const auto from = [start] (const float* samples) { return samples != nullptr ? samples + start : nullptr; };
        const SerialPaths part { c,
                                 p.firstLeft + start,
                                 p.firstRight + start,
                                 from (p.otherLeft),
                                 from (p.otherRight),
                                 p.directLeft + start,
                                 p.directRight + start,
                                 p.firstDrive,
                                 p.firstDriveStyle,
                                 p.firstMix,
                                 p.secondDrive,
                                 p.secondDriveStyle,
                                 p.secondMix };
        const auto run = [&] (auto type, auto stages)
        {
            constexpr int32_t t = decltype (type)::value;
            constexpr bool two = decltype (stages)::value;
            if (crossfade)
                runCleanSvfSerial<t, two, true> (part, outLeft + start, outRight + start, n);
            else
                runCleanSvfSerial<t, two, false> (part, outLeft + start, outRight + start, n);
        };
        dispatchCleanSvfPair (response, response2, twoStages, run);
    }

    // runCleanSvfPair's step of each path's settled bypass weight, by that path's own crossfade.
    const std::array<bool, 2> pathFades { c[0]->bypassAmount != 0.0f || c[1]->bypassAmount != 0.0f,
                                          c[2]->bypassAmount != 0.0f || c[3]->bypassAmount != 0.0f };
    if (taken > 0)
        for (size_t k = 0; k < 4; ++k)
        {
            auto& f = *c[k];
            // k / 2 maps channels 0 and 1 to the first path and 2 and 3 to the second. One step is
            // enough for the whole call, as a settled weight doesn't change from sample to sample.
            f.bypassAmount = pathFades[k / 2]
                                 ? flushToZero (f.bypassTarget + (f.bypassAmount - f.bypassTarget) * f.bypassCoefficient)
                                 : 0.0f;
        }
    return taken;
#else
    (void) p;
    (void) outLeft;
    (void) outRight;
    (void) count;
    return 0;
#endif
}
} // namespace orvel
