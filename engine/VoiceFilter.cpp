#include "engine/VoiceFilter.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr double pi = 3.14159265358979323846;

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

double usableRate (double rate) noexcept
{
    return std::isfinite (rate) ? std::max (rate, 1.0) : 44100.0;
}

// Limits into lo..hi; the upper limit wins should they cross (absurd rates).
float limit (float value, float lo, float hi) noexcept
{
    return std::min (std::max (value, lo), hi);
}

// A value that is not a number keeps `previous`; infinities are limited like any value.
float limitOrKeep (float value, float lo, float hi, float previous) noexcept
{
    return std::isnan (value) ? previous : limit (value, lo, hi);
}
} // namespace

//==============================================================================
void SvfStage::prepare (double sampleRate) noexcept
{
    rate = usableRate (sampleRate);
    clear();
    coefficientsValid = false;
    setCutoffAndResonance (cutoff, resonanceAmount);
}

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
    mainStage.setCutoffAndResonance (cutoff, resonance);
    secondStage.setCutoffAndResonance (cutoff, resonance);

    bypassCoefficient = (float) std::exp (-1.0 / (0.005 * sampleRate));
    bypassSetSincePrepare = false;
    formantCacheValid = false;
    onePoleCacheValid = false;

    clearState();
    bypassAmount = bypassTarget;

    updateFormants (true);
    updateCombDelay();
    if (model == ladder || model == twoPole)
        updateOnePole (true);
}

void VoiceFilter::reset() noexcept
{
    clearState();
    bypassAmount = bypassTarget;
}

void VoiceFilter::clearState() noexcept
{
    mainStage.clear();
    secondStage.clear();
    for (auto& stage : formantStages)
        stage.clear();

    ladderS1 = ladderS2 = ladderS3 = ladderY4 = 0.0f;
    ladderT1 = ladderT2 = ladderT3 = 0.0f;
    twoPoleQ1 = twoPoleQ2 = 0.0f;

    // Clearing 32 KB is only worth it while the comb can read it back.
    if (model == comb)
        combBuffer.fill (0.0f);

    combWriteIndex = 0;
}

void VoiceFilter::setModel (int32_t newModel) noexcept
{
    newModel = std::min (std::max (newModel, (int32_t) cleanSvf), (int32_t) formant);
    if (newModel == model)
        return;

    model = newModel;
    reset();

    if (model == ladder || model == twoPole)
        updateOnePole (false);
}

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
        bypassAmount = bypassTarget;
        bypassSetSincePrepare = true;
    }
}

void VoiceFilter::setVowel (int32_t newVowelA, int32_t newVowelB, float morph, float formantShiftSemitones) noexcept
{
    vowelA = std::min (std::max (newVowelA, 0), vowelCount - 1);
    vowelB = std::min (std::max (newVowelB, 0), vowelCount - 1);
    vowelMorphAmount = limitOrKeep (morph, 0.0f, 1.0f, vowelMorphAmount);
    formantShift = limitOrKeep (formantShiftSemitones, -24.0f, 24.0f, formantShift);
    updateFormants (false);
}

void VoiceFilter::setCutoffAndResonance (float cutoffHz, float newResonance) noexcept
{
    cutoff = limitOrKeep (cutoffHz, 10.0f, (float) (0.45 * sampleRate), cutoff);
    resonance = limitOrKeep (newResonance, 0.0f, 1.0f, resonance);

    mainStage.setCutoffAndResonance (cutoff, resonance);
    secondStage.setCutoffAndResonance (cutoff, resonance);
    updateFormants (false);
    updateCombDelay();

    if (model == ladder || model == twoPole)
        updateOnePole (false);
}

void VoiceFilter::updateFormants (bool force) noexcept
{
    const std::array<float, 5> inputs { (float) vowelA, (float) vowelB, vowelMorphAmount, formantShift, resonance };
    if (! force && formantCacheValid && inputs == formantCache)
        return;

    formantCache = inputs;
    formantCacheValid = true;

    const auto& from = vowels[(size_t) vowelA];
    const auto& to = vowels[(size_t) vowelB];
    const float shift = std::exp2 (formantShift / 12.0f);
    const float highest = (float) (0.45 * sampleRate);
    const float bandResonance = 0.55f + 0.35f * resonance;
    float gainSum = 0.0f;

    for (size_t i = 0; i < 3; ++i)
    {
        const float frequency = (from.frequency[i] + (to.frequency[i] - from.frequency[i]) * vowelMorphAmount) * shift;
        formantFrequency[i] = limit (frequency, 40.0f, highest);
        formantGain[i] = from.gain[i] + (to.gain[i] - from.gain[i]) * vowelMorphAmount;
        gainSum += formantGain[i];

        formantStages[i].setType (SvfStage::bandPass);
        formantStages[i].setCutoffAndResonance (formantFrequency[i], bandResonance);
    }

    formantNormalisedGain = gainSum > 0.0f ? 1.35f / gainSum : 0.0f;
}

void VoiceFilter::updateOnePole (bool force) noexcept
{
    if (! force && onePoleCacheValid && onePoleCachedCutoff == cutoff && onePoleCachedRate == sampleRate)
        return;

    onePoleCachedCutoff = cutoff;
    onePoleCachedRate = sampleRate;
    onePoleCacheValid = true;

    const double w = std::min (std::max (1.0 - std::exp (-2.0 * pi * (double) cutoff / sampleRate), 0.00001), 0.95);
    onePoleCoefficient = (float) w;

    // The two-pole notch is the input minus this multiple of the band-pass
    // q1 - q2. In the small-signal limit this multiple puts the zeros of the
    // result exactly on the unit circle, near the filter's resonance (about
    // 2 in the analogue limit). Above about a seventh of the rate, where the
    // structure has no true notch left, the multiple is held at 4.
    twoPoleNotchGain = (float) std::min ((2.0 - w) / std::max (1.0 - 1.15 * w, 0.01), 4.0);
}

void VoiceFilter::updateCombDelay() noexcept
{
    const double samples = sampleRate / std::max ((double) cutoff, 20.0);
    combDelay = (int) std::min (std::max (samples, 1.0), (double) (combBufferSize - 1));
}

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

float VoiceFilter::process (float input, float drive, int32_t driveStyle) noexcept
{
    const float dry = flushToZero (input);

    // Silence into a model at rest stays silence and leaves it at rest (every
    // drive curve and model maps 0 to 0): only the bypass fade moves on.
    if (dry == 0.0f && isAtRest())
    {
        bypassAmount = flushToZero (bypassTarget + (bypassAmount - bypassTarget) * bypassCoefficient);
        return 0.0f;
    }

    // Drive stage.
    float c = dry;
    if (driveStyle >= driveClean && driveStyle <= driveAsymmetric)
    {
        const float d = limitDrive (drive);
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
                c = fastTanh (c >= 0.0f ? 1.35f * c : 0.72f * c) * cachedInverseDriveRoot;
                break;
        }
    }

    return runModel (dry, c);
}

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
        const float u = fastTanh (c - 3.85f * r * ladderY4);
        ladderS1 = flushToZero (ladderS1 + w * (u - ladderT1));
        ladderT1 = fastTanh (ladderS1);
        ladderS2 = flushToZero (ladderS2 + w * (ladderT1 - ladderT2));
        ladderT2 = fastTanh (ladderS2);
        ladderS3 = flushToZero (ladderS3 + w * (ladderT2 - ladderT3));
        ladderT3 = fastTanh (ladderS3);
        ladderY4 = flushToZero (ladderY4 + w * (ladderT3 - fastTanh (previousY4)));

        switch (responseInEffect)
        {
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
        const int readIndex = (combWriteIndex - combDelay) & (combBufferSize - 1);
        const float f = combBuffer[(size_t) readIndex];
        combBuffer[(size_t) combWriteIndex] = flushToZero (fastTanh (0.94f * r * f + c));
        combWriteIndex = (combWriteIndex + 1) & (combBufferSize - 1);

        switch (responseInEffect)
        {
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
        if (responseInEffect < peak)
            y = 0.98f * mainStage.process (fastTanh (1.08f * c));
    }
    else
    {
        static_assert (M == formant);
        if (formantNormalisedGain > 0.0f)
            y = formantNormalisedGain * (formantGain[0] * formantStages[0].process (c)
                                         + formantGain[1] * formantStages[1].process (c)
                                         + formantGain[2] * formantStages[2].process (c));
    }
    return y;
}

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
            if (responseInEffect == vowelMorph || responseInEffect == combPlus || responseInEffect == combMinus)
                break;

            y = mainStage.process (c);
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

template <int32_t T, bool twoStages>
void VoiceFilter::runCleanSvfPiece (const float* dry, const float* driven, float* output, int count) noexcept
{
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

void VoiceFilter::runModelPiece (const float* dry, const float* driven, float* output, int count) noexcept
{
    // The clean state-variable models get a loop per response; the rest go
    // through runModel's switches sample by sample.
    if (model == cleanSvf && responseInEffect >= lowPass && responseInEffect <= bandPass
        && mainStage.getType() == responseInEffect && secondStage.getType() == responseInEffect)
    {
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
        case formant:   return runNonlinearPiece<formant> (dry, driven, output, count);
        default:        break;
    }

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

void VoiceFilter::processBlock (const float* input, float* output, int count, float drive, int32_t driveStyle) noexcept
{
    // The drive stage is memoryless, so it runs over a piece ahead of the
    // model (the Tanh styles four samples at a time); the model then runs
    // over the piece in a loop chosen once for it.
    constexpr int piece = 64;
    std::array<float, piece> dry, driven;
    const bool driving = driveStyle >= driveClean && driveStyle <= driveAsymmetric;

    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        for (int i = 0; i < n; ++i)
            dry[(size_t) i] = flushToZero (input[start + i]);

        if (! driving)
        {
            runModelPiece (dry.data(), dry.data(), output + start, n);
            continue;
        }

        const float d = limitDrive (drive);
        const float inverseRoot = cachedInverseDriveRoot;
        switch (driveStyle)
        {
            case driveClean:
                for (int i = 0; i < n; ++i)
                    driven[(size_t) i] = d * dry[(size_t) i] * inverseRoot;
                break;

            case driveSoftClip:
                for (int i = 0; i < n; ++i)
                {
                    const float c = d * dry[(size_t) i];
                    const float magnitude = std::abs (c);
                    const float clipped = std::isinf (magnitude) ? std::copysign (1.0f, c) : c / (magnitude + 1.0f);
                    driven[(size_t) i] = clipped * 1.25f * inverseRoot;
                }
                break;

            default:
            {
                for (int i = 0; i < n; ++i)
                {
                    const float c = d * dry[(size_t) i];
                    driven[(size_t) i] = driveStyle == driveTanh ? c : (c >= 0.0f ? 1.35f * c : 0.72f * c);
                }
                int i = 0;
                for (; i + 4 <= n; i += 4)
                    fastTanh4 (driven.data() + i, driven.data() + i);
                for (; i < n; ++i)
                    driven[(size_t) i] = fastTanh (driven[(size_t) i]);
                for (i = 0; i < n; ++i)
                    driven[(size_t) i] *= inverseRoot;
                break;
            }
        }

        runModelPiece (dry.data(), driven.data(), output + start, n);
    }
}
} // namespace orvel
