/*
 * Makes a stereo reverb from eight delay lines whose feedback can be pitch shifted on each pass. A
 * sample goes through the HOLD loop, the input shifter, a DC blocker, filters, a pre-delay and
 * four all-pass diffusers into the lines; their outputs are summed for the ear and also mixed and
 * written back. Parameters glide per sample, while filters, delays and decay gains are renewed
 * every 32 samples. prepare must run before process has any effect beyond guarding its input;
 * configure sets new targets without clearing the tail. restsOnSilence tells whether silent
 * samples may be skipped, and advanceSilence then moves the remaining state on.
 */
#include "fx/extended/Shimmer.h"

#include "fx/extended/ExtendedFxState.h"
#include "processor/SharedTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double defaultSampleRate = 48000.0;
// 1 / sqrt 8. The three butterfly passes of hadamard multiply the energy by 8, and this factor
// takes it back out, so the mix itself neither feeds nor drains the tail and the decay is left to
// networkGain.
constexpr float hadamardScale = 0.35355338f;
constexpr float networkInputGain = 0.22f;
constexpr float outputMakeUp = 1.9952623f; // +6 dB
// Must not be 0: the shifts and exclusive-ors of nextSampleAndHold would turn a state of 0 into 0
// for good.
constexpr uint32_t randomSeed = 0x1B98486Eu;
// The random size value in force after a reset, until the modulator completes its first cycle.
constexpr float firstSampleAndHold = 0.18971038f;
// retargetLines divides by this count to get a step per sample, so the update spacing in stepSize
// and the glide length must stay the same number.
constexpr int32_t networkUpdateInterval = 32;

constexpr std::array<double, Shimmer::diffusionStages> diffusionSeconds { 0.0047, 0.0079, 0.0113, 0.0171 };

// Indexes shared by the descriptor's parameters, settings.params, stored, smoothers, effective and
// the modulation sums. Reordering one of them alone would cross the controls.
enum Parameter : size_t
{
    decayParameter = 0,
    sizeParameter = 1,
    dampingParameter = 2,
    diffusionParameter = 3,
    widthParameter = 4,
    preDelayParameter = 5,
    holdParameter = 6,
    lowCutParameter = 7,
    duckParameter = 8,
    pitchParameter = 9,
    shiftMixParameter = 10,
    modDepthParameter = 11,
    modRateParameter = 12,
    gateThresholdParameter = 13,
    gateAttackParameter = 14,
    gateReleaseParameter = 15
};

float guard (float value) noexcept
{
    return ExtendedFxState::guard (value);
}

const ExtendedFxDescriptor& spaceDescriptor() noexcept
{
    return getExtendedFxDescriptor (spaceReverbType);
}

// The share of the remaining distance a follower covers per sample; after the given time it has
// covered about 63 %. For 1 ms at 48 kHz: 1 - exp(-1 / 48) = 0.0206.
float followerCoefficient (double seconds, double rate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

// The index into the octave caches of a " Hz" parameter, or -1.
int hertzSlot (size_t k) noexcept
{
    return k == dampingParameter ? 0 : (k == lowCutParameter ? 1 : (k == modRateParameter ? 2 : -1));
}

// Sums and differences in place over spans 1, 2 and 4, after which each output holds all eight
// inputs with differing signs. The result is unscaled; the caller applies hadamardScale.
void hadamard (std::array<float, 8>& x) noexcept
{
    for (size_t span = 1; span < 8; span *= 2)
    {
        for (size_t start = 0; start < 8; start += 2 * span)
        {
            for (size_t i = start; i < start + span; ++i)
            {
                const auto a = x[i];
                const auto b = x[i + span];
                x[i] = a + b;
                x[i + span] = a - b;
            }
        }
    }
}

// The lower bound keeps the divisions by decay x rate finite in the line gains and the peak decay.
double clampDecay (float seconds) noexcept
{
    return std::clamp ((double) seconds, 0.1, 30.0);
}
} // namespace

//==============================================================================
void Shimmer::Biquad::setCoefficients (const Biquad& design) noexcept
{
    // Takes the five coefficients alone. Assigning the whole design would also overwrite whatever
    // else the filter holds, and a cutoff change would then break into the running sound.
    b0 = design.b0;
    b1 = design.b1;
    b2 = design.b2;
    a1 = design.a1;
    a2 = design.a2;
}

// Butterworth (Q = 1 / sqrt 2) cookbook high-pass and low-pass.
Shimmer::Biquad Shimmer::designHighPass (double cutoffHz, double rate) noexcept
{
    // The upper bound keeps w below pi, so the sine and alpha stay positive. At 8 kHz, for
    // instance, a cutoff of 18000 Hz is designed as 3600 Hz.
    const auto w = 2.0 * pi * std::clamp (cutoffHz, 5.0, 0.45 * rate) / rate;
    const auto cosW = std::cos (w);
    // The cookbook's alpha is sin w / 2Q, and 2Q is sqrt 2 for this Q.
    const auto alpha = std::sin (w) / std::sqrt (2.0);
    const auto a0 = 1.0 + alpha;

    Biquad b;
    b.b0 = (1.0 + cosW) / 2.0 / a0;
    b.b1 = -(1.0 + cosW) / a0;
    b.b2 = b.b0;
    b.a1 = -2.0 * cosW / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

// Has the same a1 and a2 as the high-pass at an equal cutoff; only the numerator differs. At 0 Hz
// the b terms add up to 1 + a1 + a2, so the gain there is 1.
Shimmer::Biquad Shimmer::designLowPass (double cutoffHz, double rate) noexcept
{
    const auto w = 2.0 * pi * std::clamp (cutoffHz, 5.0, 0.45 * rate) / rate;
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / std::sqrt (2.0);
    const auto a0 = 1.0 + alpha;

    Biquad b;
    b.b0 = (1.0 - cosW) / 2.0 / a0;
    b.b1 = (1.0 - cosW) / a0;
    b.b2 = b.b0;
    b.a1 = -2.0 * cosW / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

//==============================================================================
Shimmer::Shimmer()
{
    // The defaults are cleaned into stored first, because the ramps and effective below start from
    // it.
    settings = defaultExtendedFxSettings()[extendedIndex (spaceReverbType)];
    settings.mode = shimmerMode;
    sanitiseParameters();

    for (size_t k = 0; k < smoothers.size(); ++k)
    {
        smoothers[k].prepare (defaultSampleRate, 0.03f);
        smoothers[k].setCurrentAndTarget (stored[k]);
    }

    effective = stored;
    crossfade.prepare (defaultSampleRate, 0.008f);
    sizeSmoother.prepare (defaultSampleRate, 0.01f);
    outputGain.prepare (defaultSampleRate, 0.01f);
    cascade.prepare (defaultSampleRate, 0.03f);
    sizeSmoother.setCurrentAndTarget (stored[sizeParameter] / 100.0f);
    outputGain.setCurrentAndTarget (1.0f);
}

void Shimmer::sanitiseParameters() noexcept
{
    const auto& d = spaceDescriptor();

    for (size_t k = 0; k < stored.size(); ++k)
    {
        const auto& p = d.parameters[k];
        const auto value = settings.params[k];
        // The finite test has to come before the clamp, which would hand a NaN straight through.
        // The cleaned value also goes back into settings, so that both copies agree.
        stored[k] = std::isfinite (value) ? std::clamp (value, p.minimum, p.maximum) : p.defaultValue;
        settings.params[k] = stored[k];
    }
}

// Allocates the buffers, so it belongs off the audio thread. Every length depends on the rate,
// which is why a new rate ends in a full reset.
void Shimmer::prepare (double newSampleRate)
{
    // NaN and infinity become 48 kHz, while a finite rate is only held to the range: 0 becomes
    // 8000.
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, 8000.0, 384000.0) : defaultSampleRate;
    const auto rate = sampleRate;

    for (auto& line : preDelayLines)
        line.buffer.assign ((size_t) std::ceil (0.185 * rate) + 8, 0.0f);

    for (size_t s = 0; s < (size_t) diffusionStages; ++s)
    {
        // The buffer length also sets the delay, as process reads each diffuser at its length less
        // 2. The right channel's are 7.1 % longer, so that the echoes of the two sides do not
        // coincide.
        diffusionLines[0][s].buffer.assign ((size_t) std::ceil (diffusionSeconds[s] * rate) + 3, 0.0f);
        diffusionLines[1][s].buffer.assign ((size_t) std::ceil (diffusionSeconds[s] * rate * 1.071) + 3, 0.0f);
    }

    // SIZE stretches a line by up to 0.45 + 2.55 = 3 times its nominal time; the factor 3.02 and
    // the 8 extra samples leave room above that.
    for (size_t k = 0; k < (size_t) lineCount; ++k)
        networkLines[k].buffer.assign ((size_t) std::ceil (lineSeconds[k] * rate * 3.02) + 8, 0.0f);

    // 150 ms, or 7200 samples at 48 kHz. HOLD captures and loops exactly this length.
    const auto holdLength = (size_t) std::max (1.0, std::round (0.15 * rate));
    for (auto& buffer : holdBuffers)
        buffer.assign (holdLength, 0.0f);

    inputShifter.prepare (rate);
    feedbackShifter.prepare (rate);

    quickAttack = followerCoefficient (0.001, rate);
    quickRelease = followerCoefficient (0.02, rate);
    slowAttack = followerCoefficient (0.004, rate);
    slowRelease = followerCoefficient (0.15, rate);
    dcCoefficient = (float) (1.0 - std::exp (-4.0 * pi / rate)); // 2 Hz

    for (auto& smoother : smoothers)
        smoother.prepare (rate, 0.03f);

    crossfade.prepare (rate, 0.008f);
    sizeSmoother.prepare (rate, 0.01f);
    outputGain.prepare (rate, 0.01f);
    cascade.prepare (rate, 0.03f);

    // The filters are designed again for the new rate.
    designedLowCut = designedDamping = -1.0;
    designedFeedbackLowCut = designedFeedbackDamping = -1.0;

    prepared = true;
    // configure cleans the settings into stored, from which reset then places every parameter ramp
    // without a glide.
    configure (settings);
    reset();
}

void Shimmer::configure (const ExtendedFxSettings& newSettings) noexcept
{
    settings = newSettings;
    cascade.setTarget (settings.shimmerCascade ? 1.0f : 0.0f);
    sanitiseParameters();

    for (size_t k = 0; k < smoothers.size(); ++k)
        smoothers[k].setTarget (stored[k]);

    // NaN equals nothing, itself included, so updateParameters works out each gliding parameter at
    // least once more, even with its modulation unchanged.
    appliedModulation.fill (std::numeric_limits<float>::quiet_NaN());
}

void Shimmer::clearFilters() noexcept
{
    for (auto& pair : lineFilters)
    {
        pair.highPass.clear();
        pair.lowPass.clear();
    }

    for (auto& pair : inputFilters)
    {
        pair.highPass.clear();
        pair.lowPass.clear();
    }

    for (size_t c = 0; c < 2; ++c)
    {
        feedbackHighPass[c].clear();
        feedbackLowPass[c].clear();
    }

    dcStates.fill (0.0f);
}

// Every line, both shifters and every filter start empty; the HOLD and the ramps are left alone.
void Shimmer::clearMemory() noexcept
{
    forEachLine (*this, [] (DelayLine& line) noexcept { line.restart(); });

    inputShifter.reset();
    feedbackShifter.reset();
    clearFilters();
    // With feedbackActive off, the next sample that has feedback takes its starting peak from the
    // network again instead of from this 0.
    peakHold = 0.0f;
    feedbackActive = false;
}

// Also restarts the random sequence and the modulator's phase, so the same input and settings
// after a reset meet the same size movement.
void Shimmer::reset() noexcept
{
    clearMemory();

    // The hold buffers are not wiped: playing turns true only after a capture has overwritten them
    // from end to end.
    capturing = false;
    playing = false;
    previousHold = false;
    captureIndex = 0;
    playIndex = 0;
    capturePeak = 0.0f;
    quickEnvelope = 0.0f;
    slowEnvelope = 0.0f;
    lastHoldOutput.fill (0.0f);
    networkDelay.fill (0.0);
    networkStep.fill (0.0);
    networkGain.fill (0.0f);
    clearPending = false;
    // Together with the countdown of 0 this makes the next stepSize update at once and puts the
    // delays straight on their targets.
    networkInitialised = false;
    sizeCountdown = 0;
    randomState = randomSeed;
    sampleAndHold = firstSampleAndHold;
    modulatorPhase = 0.0;
    // An active gate starts closed and has to be opened by the input.
    gateGain = settings.shimmerGate ? 0.0f : 1.0f;

    cascade.setCurrentAndTarget (settings.shimmerCascade ? 1.0f : 0.0f);
    outputGain.setCurrentAndTarget (1.0f);
    crossfade.setCurrentAndTarget (0.0f);
    sizeSmoother.setCurrentAndTarget (stored[sizeParameter] / 100.0f);

    for (size_t k = 0; k < smoothers.size(); ++k)
        smoothers[k].setCurrentAndTarget (stored[k]);

    effective = stored;
    appliedModulation.fill (std::numeric_limits<float>::quiet_NaN());
    octaveModulation.fill (0.0f);
    octaveFactor.fill (1.0f);
}

// Counts reserved capacity rather than the length in use, and adds what the two shifters report
// for themselves.
size_t Shimmer::getMemoryBytes() const noexcept
{
    size_t floats = 0;
    forEachLine (*this, [&floats] (const DelayLine& line) noexcept { floats += line.buffer.capacity(); });

    for (const auto& buffer : holdBuffers)
        floats += buffer.capacity();

    return floats * sizeof (float) + inputShifter.getMemoryBytes() + feedbackShifter.getMemoryBytes();
}

//==============================================================================
// Per parameter: the modulation sum (0 when not finite, held to -1..1) moves a
// " Hz" parameter four octaves per unit and any other across its whole range.
// HOLD takes its setting plus modulation at once, without a glide.
void Shimmer::updateParameters() noexcept
{
    for (size_t k = 0; k < effective.size(); ++k)
    {
        // The value uses the limited sum, but the check for a standstill below compares the raw
        // one. A NaN sum never passes that check, so it is worked out on each sample with m = 0.
        const auto m = limitSum (modulation[k]);

        if (k == holdParameter)
        {
            effective[k] = holdValue (m);
            continue;
        }

        // A value whose glide has ended and whose sum stands still is kept.
        if (modulation[k] == appliedModulation[k] && ! smoothers[k].isRamping())
            continue;

        appliedModulation[k] = modulation[k];
        const auto smoothed = smoothers[k].advance();
        const auto slot = hertzSlot (k);
        // exp2 runs only when the sum moves. A sum of 0 needs no factor and leaves the cached pair
        // alone. Example: m = 0.25 gives 2^1 = 2, so 4000 Hz becomes 8000 Hz before the range
        // clamp.
        if (slot >= 0 && m != 0.0f && m != octaveModulation[(size_t) slot])
        {
            octaveModulation[(size_t) slot] = m;
            octaveFactor[(size_t) slot] = (float) std::exp2 (4.0 * (double) m);
        }
        effective[k] = modulatedValue (k, smoothed, m);
    }
}

float Shimmer::limitSum (float m) noexcept
{
    return std::isfinite (m) ? std::clamp (m, -1.0f, 1.0f) : 0.0f;
}

float Shimmer::feedbackShare() const noexcept
{
    // SHIFT MIX 50 gives 0.275, and 100 gives the ceiling of 0.55.
    return std::clamp (0.0055f * effective[shiftMixParameter], 0.0f, 0.55f);
}

// Stores nothing, so restsOnSilence can ask what a coming sum would do to HOLD.
float Shimmer::holdValue (float m) const noexcept
{
    const auto& p = spaceDescriptor().parameters[holdParameter];
    return std::clamp (stored[holdParameter] + (p.maximum - p.minimum) * m, p.minimum, p.maximum);
}

// For a " Hz" parameter with modulation, octaveFactor must already belong to m: updateParameters
// refreshes it first, and restsOnSilence turns down a stale one. Other parameters move by their
// span: in a range of 0 to 100, a value of 40 with m = 0.25 becomes 65.
float Shimmer::modulatedValue (size_t k, float smoothed, float m) const noexcept
{
    const auto& p = spaceDescriptor().parameters[k];
    const auto span = p.maximum - p.minimum;
    const auto slot = hertzSlot (k);
    const auto value = slot >= 0 && m != 0.0f ? smoothed * octaveFactor[(size_t) slot] : smoothed + span * m;
    return std::isnan (value) ? smoothed : std::clamp (value, p.minimum, p.maximum);
}

float Shimmer::nextSampleAndHold() noexcept
{
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    // The low 24 bits, which a float holds exactly, map to -1 up to just below 1: 0 gives -1 and
    // 0x800000 gives 0.
    return (float) (x & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
}

// The input HOLD: switched on, it captures 150 ms, then loops them (the seam
// eased over 6 ms) and crossfades to the loop over 8 ms; switched off, it
// crossfades back to the live input. A capture of silence fades the output out
// and asks for the reverb's memory to be cleared.
void Shimmer::processHold (float& left, float& right) noexcept
{
    // A disabled slot counts as HOLD off, so disabling it during a hold takes the same release
    // path.
    const bool holdOn = effective[holdParameter] >= 0.5f && ! slotDisabled;

    if (holdOn && ! previousHold)
    {
        capturing = true;
        playing = false;
        captureIndex = 0;
        capturePeak = 0.0f;
        playIndex = 0;
        // At 0 the live input passes through while the capture runs. A clear still pending from an
        // earlier silent capture is dropped below, as the new capture decides afresh.
        crossfade.setCurrentAndTarget (0.0f);
        outputGain.setTarget (1.0f);
        clearPending = false;
    }
    else if (! holdOn && previousHold)
    {
        // An unfinished capture is dropped. A loop that is playing runs on, because the crossfade
        // back still needs it.
        capturing = false;
        crossfade.setTarget (0.0f);
        outputGain.setTarget (1.0f);
    }

    previousHold = holdOn;

    auto& holdLeft = holdBuffers[0];
    auto& holdRight = holdBuffers[1];
    const auto length = (int32_t) holdLeft.size();

    if (capturing && length > 0)
    {
        capturePeak = std::max ({ capturePeak, std::abs (left), std::abs (right) });
        holdLeft[(size_t) captureIndex] = left;
        holdRight[(size_t) captureIndex] = right;

        // The sample that completes the capture also starts the playback, in this same call. The
        // seam makes the first held sample equal to the last captured one, which is the live
        // sample of this moment.
        if (++captureIndex >= length)
        {
            capturing = false;
            playing = true;
            playIndex = 0;
            crossfade.setTarget (1.0f);

            if (capturePeak < 1.0e-7f)
            {
                outputGain.setTarget (0.0f);
                clearPending = true;
            }
        }
    }

    float heldLeft = 0.0f, heldRight = 0.0f;
    if (playing && length > 0)
    {
        heldLeft = holdLeft[(size_t) playIndex];
        heldRight = holdRight[(size_t) playIndex];

        // The loop starts from where it ended and eases onto its own first
        // samples, so the seam has no step.
        const auto seam = std::max (1, (int32_t) (0.006 * sampleRate));
        if (playIndex < seam)
        {
            const auto u = (float) playIndex / (float) seam;
            // s falls smoothly from 1 to 0 over the seam. At playIndex 0 the result is holdLeft[0]
            // plus the whole difference, thus the loop's last sample; halfway s is 0.5.
            const auto s = 1.0f - (3.0f - 2.0f * u) * u * u;
            heldLeft += s * (holdLeft[(size_t) (length - 1)] - holdLeft[0]);
            heldRight += s * (holdRight[(size_t) (length - 1)] - holdRight[0]);
        }

        if (++playIndex >= length)
            playIndex = 0;
    }

    const auto x = crossfade.advance();
    left += (heldLeft - left) * x;
    right += (heldRight - right) * x;

    // The loop stops only when the fade has reached the live input; stopping it at the release
    // would fade towards zeros instead.
    if (! holdOn && x <= 0.0f)
        playing = false;

    lastHoldOutput[0] = left;
    lastHoldOutput[1] = right;
}

// Every 32 samples: the gate's times and threshold, the filters, the peak
// decay; then the delays for the size (rounded to whole samples unless the
// size moves) and the RT60 gains.
void Shimmer::updateNetworkSettings() noexcept
{
    const auto rate = sampleRate;
    const auto decay = clampDecay (effective[decayParameter]);

    // The floor of 0.01 ms avoids a division by zero for a time of 0 ms.
    gateAttack = (float) (1.0 - std::exp (-1.0 / (std::max ((double) effective[gateAttackParameter] / 1000.0, 1.0e-5) * rate)));
    gateRelease = (float) (1.0 - std::exp (-1.0 / (std::max ((double) effective[gateReleaseParameter] / 1000.0, 1.0e-5) * rate)));
    // Decibels to a linear level, to compare with quickEnvelope: -40 dB gives 0.01.
    gateThreshold = (float) std::pow (10.0, (double) effective[gateThresholdParameter] / 20.0);

    const auto lowCut = (double) effective[lowCutParameter];
    const auto damping = (double) effective[dampingParameter];
    // At these ends of the range process skips the filters altogether instead of running them wide
    // open.
    highPassActive = lowCut > 20.01;
    lowPassActive = damping < 17999.0;

    if (lowCut != designedLowCut)
    {
        designedLowCut = lowCut;
        const auto design = designHighPass (lowCut, rate);
        for (auto& pair : lineFilters)
            pair.highPass.setCoefficients (design);
        for (auto& pair : inputFilters)
            pair.highPass.setCoefficients (design);
    }

    if (damping != designedDamping)
    {
        designedDamping = damping;
        const auto design = designLowPass (damping, rate);
        for (auto& pair : lineFilters)
            pair.lowPass.setCoefficients (design);
        for (auto& pair : inputFilters)
            pair.lowPass.setCoefficients (design);
    }

    // Kept current whether or not the cascade is on, so feedback that starts
    // between two updates already has its filters and its peak decay.
    peakDecay = (float) std::exp (std::log (0.001) / (decay * rate));

    // The feedback path is held to 35 Hz and up and to 14 kHz and down, and its filters run
    // whenever there is feedback, whatever the two flags above say.
    const auto feedbackLowCut = std::max (lowCut, 35.0);
    const auto feedbackDamping = std::min (damping, 14000.0);
    if (feedbackLowCut != designedFeedbackLowCut)
    {
        designedFeedbackLowCut = feedbackLowCut;
        const auto design = designHighPass (feedbackLowCut, rate);
        for (auto& filter : feedbackHighPass)
            filter.setCoefficients (design);
    }

    if (feedbackDamping != designedFeedbackDamping)
    {
        designedFeedbackDamping = feedbackDamping;
        const auto design = designLowPass (feedbackDamping, rate);
        for (auto& filter : feedbackLowPass)
            filter.setCoefficients (design);
    }
}

void Shimmer::retargetLines (float size, bool withGains) noexcept
{
    const auto rate = sampleRate;
    // SIZE 0 gives 0.45 times the nominal line time, 0.5 gives 1.725 and 1 gives 3.
    const auto h = (double) std::clamp (size, 0.0f, 1.0f) * 2.55 + 0.45;
    const auto decay = clampDecay (effective[decayParameter]);
    const bool wholeSamples = std::abs (effective[modDepthParameter]) < 1.0e-4f;

    for (size_t k = 0; k < (size_t) lineCount; ++k)
    {
        auto target = rate * lineSeconds[k] * h;
        if (wholeSamples)
            target = std::round (target);

        // Keeps the read position inside the buffer. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp does not allow.
        target = std::clamp (target, 2.0, std::max (2.0, (double) (networkLines[k].length() - 3)));

        // The first call after a reset jumps to the target; otherwise the delays would sweep up
        // from 0.
        if (! networkInitialised)
            networkDelay[k] = target;

        // Added once per sample, the step lands on the target as the next update comes: from 2000
        // to 2032 samples it is 1.
        networkStep[k] = (target - networkDelay[k]) / (double) networkUpdateInterval;
        // The loss per pass in proportion to the line's delay, so that lines of different lengths
        // all fall 60 dB in DECAY. For 2400 samples at 48 kHz and 2 s: exp(-6.908 x 0.025) =
        // 0.841.
        if (withGains)
            networkGain[k] = (float) std::exp (std::log (0.001) * target / (decay * rate));
    }

    networkInitialised = true;
}

// Size modulation: a triangle (MOD S&H / TRI at 0 or above) or a new random
// value at every cycle of the modulator.
bool Shimmer::stepSize (double phaseStep, bool withSettings, bool withGains) noexcept
{
    modulatorPhase += phaseStep;
    if (modulatorPhase >= 1.0)
    {
        modulatorPhase -= std::floor (modulatorPhase);
        // Drawn at each wrap even while the triangle is in use, so the sequence does not depend on
        // the depth's sign.
        sampleAndHold = nextSampleAndHold();
    }

    // The caller learns from the returned flag that an update took place. The two switches let
    // advanceSilence leave out work whose result it does not need.
    const bool update = sizeCountdown <= 0;
    if (update)
    {
        sizeCountdown = networkUpdateInterval;
        const auto depth = effective[modDepthParameter];
        // The triangle is -1 at phase 0, 0 at 0.25 and 1 at 0.5.
        const auto modulator = depth >= 0.0f ? (float) (1.0 - 4.0 * std::abs (modulatorPhase - 0.5)) : sampleAndHold;
        // Full depth swings the size by half its range: SIZE 50 with a depth of 100 runs from 0 to
        // 1.
        sizeSmoother.setTarget (std::clamp (std::abs (depth) * 0.005f * modulator + effective[sizeParameter] / 100.0f, 0.0f, 1.0f));
        if (withSettings)
            updateNetworkSettings();
        // The lines follow the smoother's current value and not its target, so a jump in SIZE is
        // spread over several updates.
        retargetLines (sizeSmoother.getCurrent(), withGains);
    }
    --sizeCountdown;
    sizeSmoother.advance();
    return update;
}

void Shimmer::process (float& left, float& right) noexcept
{
    if (! prepared)
    {
        left = guard (left);
        right = guard (right);
        return;
    }

    const auto rate = sampleRate;
    const bool hq = settings.highQuality;

    // Comes first because the HOLD, the shifters and the network settings below all read
    // effective.
    updateParameters();

    // A disabled slot feeds zeros but still runs everything after this, so the tail rings out
    // instead of being cut.
    float inL = slotDisabled ? 0.0f : guard (left);
    float inR = slotDisabled ? 0.0f : guard (right);

    processHold (inL, inR);

    // Envelopes of the (held) input: quick for the gate, slow for the ducking.
    const auto level = std::max (std::abs (inL), std::abs (inR));
    quickEnvelope = followTowards (quickEnvelope, level, level > quickEnvelope ? quickAttack : quickRelease);
    slowEnvelope = followTowards (slowEnvelope, level, level > slowEnvelope ? slowAttack : slowRelease);

    stepSize ((double) effective[modRateParameter] / rate, true, true);

    inputShifter.process (inL, inR, effective[pitchParameter], effective[shiftMixParameter] / 100.0f, hq);

    // Input path per channel: DC blocker, low cut and damping, pre-delay and
    // four all-pass diffusers.
    const auto preDelay = (double) effective[preDelayParameter] * rate / 1000.0 + 1.0;
    // Runs from 0.15 to 0.70 for DIFFUSION 0 to 100, thus below 1, which the feedback inside each
    // all-pass needs to die away.
    const auto g = 0.15f + 0.0055f * effective[diffusionParameter];
    const auto diffusionAmount = effective[diffusionParameter] / 100.0f;
    const std::array<float, 2> shifted { inL, inR };
    std::array<float, 2> diffused {};

    for (size_t c = 0; c < 2; ++c)
    {
        auto x = shifted[c];
        dcStates[c] = followTowards (dcStates[c], x, dcCoefficient);
        x -= dcStates[c];

        if (highPassActive)
            x = inputFilters[c].highPass.process (x);
        if (lowPassActive)
            x = inputFilters[c].lowPass.process (x);

        preDelayLines[c].write (guard (x));
        const auto t = preDelayLines[c].read (preDelay);

        auto u = t;
        for (auto& line : diffusionLines[c])
        {
            // Reading before writing gives the all-pass its delay. With g = 0.5 an impulse of 1
            // comes out at once as -0.5 and stores 0.75, which follows one delay later: the echoes
            // spread in time but keep the total energy.
            const auto v = line.read ((double) (line.length() - 2)) - g * u;
            line.write (guard (u + g * v));
            u = v;
        }

        // The diffusers run even at DIFFUSION 0, when only the pre-delayed signal t is passed on.
        diffused[c] = t + (u - t) * diffusionAmount;
    }

    // Network read.
    std::array<float, lineCount> taps {};
    // All eight lines are read before any is written, since each write needs the mix of all of
    // them. The filters sit inside the loop, so a sound loses more of its highs and lows on every
    // pass.
    for (size_t k = 0; k < (size_t) lineCount; ++k)
    {
        networkDelay[k] += networkStep[k];
        auto o = networkLines[k].read (networkDelay[k]);

        if (highPassActive)
            o = lineFilters[k].highPass.process (o);
        if (lowPassActive)
            o = lineFilters[k].lowPass.process (o);

        taps[k] = guard (o);
    }

    // A copy, because the output below is taken from the taps as they were before mixing.
    auto mixed = taps;
    hadamard (mixed);
    for (auto& h : mixed)
        h *= hadamardScale;

    // The shimmer proper: the network's left and right components, pitch
    // shifted and filtered, replace part of themselves. The network may then
    // reach at most twice the input peak, which decays with DECAY.
    const auto f = cascade.advance() * feedbackShare();

    if (f > 0.0f)
    {
        // The weights of 0.5 make this the component along a vector of length 1 over the four even
        // lines, which carry the left input; the odd lines carry the right.
        const auto aL = 0.5f * (mixed[0] + mixed[2] + mixed[4] + mixed[6]);
        const auto aR = 0.5f * (mixed[1] + mixed[3] + mixed[5] + mixed[7]);
        auto sL = aL;
        auto sR = aR;
        // Fully shifted, as the blend with the unshifted sound is made by f below.
        feedbackShifter.process (sL, sR, effective[pitchParameter], 1.0f, hq);
        sL = feedbackLowPass[0].process (feedbackHighPass[0].process (sL));
        sR = feedbackLowPass[1].process (feedbackHighPass[1].process (sR));

        // Adding eL to the four lines turns their component aL into (1 - f) x aL + 0.95 x f x sL.
        // With f = 0.55 that is 0.45 of the original and 0.5225 of the shifted sound.
        const auto eL = (sL * 0.95f - aL) * f * 0.5f;
        const auto eR = (sR * 0.95f - aR) * f * 0.5f;
        float largest = 0.0f;

        for (size_t k = 0; k < (size_t) lineCount; ++k)
        {
            mixed[k] += (k % 2 == 0) ? eL : eR;
            largest = std::max (largest, std::abs (mixed[k]));
        }

        // When feedback starts over an existing tail, the peak begins at the tail's own level, or
        // the limit below would cut the tail down at once.
        if (! feedbackActive)
        {
            feedbackActive = true;
            peakHold = std::max (peakHold, largest);
        }

        // Without new input the peak falls by 60 dB in DECAY, so the limit sinks along with the
        // tail it allows.
        peakHold = flush (std::max ({ std::abs (inL), std::abs (inR), peakHold * peakDecay }));

        const auto limit = std::max (2.0f * peakHold, 1.0e-9f);
        if (largest > limit)
        {
            // One factor for all eight lines keeps their balance. A peak of 0.25 sets the limit at
            // 0.5, and a largest value of 1 then halves every line.
            const auto scale = limit / largest;
            for (auto& h : mixed)
                h *= scale;
        }
    }
    else if (feedbackActive)
    {
        // Done once when the share reaches 0, so feedback that starts later does not replay old
        // sound from the shifter and filters.
        feedbackShifter.reset();
        for (size_t c = 0; c < 2; ++c)
        {
            feedbackHighPass[c].clear();
            feedbackLowPass[c].clear();
        }
        peakHold = 0.0f;
        feedbackActive = false;
    }

    // Network write.
    for (size_t k = 0; k < (size_t) lineCount; ++k)
        networkLines[k].write (guard (networkGain[k] * mixed[k] + networkInputGain * diffused[k % 2]));

    // Output: gate, ducking, the HOLD's output fade, width and +6 dB.
    const auto sumLeft = 0.25f * (taps[0] + taps[2] + taps[4] + taps[6]);
    const auto sumRight = 0.25f * (taps[1] + taps[3] + taps[5] + taps[7]);

    const auto gateTarget = ! settings.shimmerGate || quickEnvelope >= gateThreshold ? 1.0f : 0.0f;
    // The gate works on the output alone: the network keeps running behind a closed gate, and a
    // reopened one lets the current tail through.
    gateGain = followTowards (gateGain, gateTarget, gateTarget > gateGain ? gateAttack : gateRelease);

    // An envelope of 0.5 with a duck setting of 20 gives 1 / (1 + 1), half the level.
    const auto duck = 1.0f / (1.0f + 0.1f * slowEnvelope * effective[duckParameter]);
    const auto c = outputGain.advance();
    const auto gain = gateGain * duck * c * outputMakeUp;

    // WIDTH 100 gives back the two sums unchanged, and 0 leaves the same mid signal on both sides.
    const auto mid = 0.5f * (sumLeft + sumRight);
    const auto side = 0.5f * (sumLeft - sumRight) * (effective[widthParameter] / 100.0f);
    left = guard ((mid + side) * gain);
    right = guard ((mid - side) * gain);

    // A HOLD of silence has faded the output out: the reverb starts empty.
    if (clearPending && c <= 0.0f)
    {
        // At gain 0 the cut in the tail is not heard. The gain stays there until a switch of HOLD
        // sets its target back to 1.
        clearMemory();
        clearPending = false;
    }
}

//==============================================================================
bool Shimmer::restsOnSilence (const std::array<float, 16>& sums, bool disabled) const noexcept
{
    if (! prepared)
        return false;

    // updateParameters would leave every value as it is, and the HOLD off.
    for (size_t k = 0; k < effective.size(); ++k)
    {
        // Works on the sums about to come, without storing them; advanceSilence takes them over
        // afterwards.
        const auto m = limitSum (sums[k]);
        if (k == holdParameter)
        {
            if (holdValue (m) >= 0.5f && ! disabled)
                return false;
            continue;
        }
        if (smoothers[k].isRamping())
            return false;
        if (sums[k] == appliedModulation[k])
            continue;
        // A sum the octave cache does not hold would change the cache, so process has to take that
        // sample itself.
        const auto slot = hertzSlot (k);
        if (slot >= 0 && m != 0.0f && m != octaveModulation[(size_t) slot])
            return false;
        const auto value = modulatedValue (k, smoothers[k].getCurrent(), m);
        // Compares bits, so that even a change between 0 and -0 counts as a change.
        if (std::memcmp (&value, &effective[k], sizeof (float)) != 0)
            return false;
    }

    // Nothing held, captured or fading; the ramps stand still, and so does
    // the DC blocker, which the input path hears. (The input's followers, the
    // gate and the cascade's peak may still fall: they reach nothing heard.)
    if (capturing || playing || previousHold || clearPending || crossfade.isRamping() || outputGain.isRamping()
        || cascade.isRamping())
        return false;
    if (dcStates[0] != 0.0f || dcStates[1] != 0.0f)
        return false;

    // Every filter that runs, or will from the next network update on, at 0.
    const bool highPass = highPassActive || (double) effective[lowCutParameter] > 20.01;
    const bool lowPass = lowPassActive || (double) effective[dampingParameter] < 17999.0;
    const auto quiet = [highPass, lowPass] (const FilterPair& pair) noexcept
    { return (! highPass || pair.highPass.atRest()) && (! lowPass || pair.lowPass.atRest()); };
    if (! std::all_of (inputFilters.begin(), inputFilters.end(), quiet) || ! std::all_of (lineFilters.begin(), lineFilters.end(), quiet))
        return false;

    // The cascade, running or stopped for good.
    const auto f = cascade.getCurrent() * feedbackShare();
    if (f > 0.0f)
    {
        // With a share above 0 but the flag still off, the next process call would switch the
        // feedback on, which is no resting state.
        if (! feedbackActive || ! feedbackShifter.restsOnSilence())
            return false;
        for (size_t c = 0; c < 2; ++c)
            if (! feedbackHighPass[c].atRest() || ! feedbackLowPass[c].atRest())
                return false;
    }
    else if (feedbackActive)
    {
        // The feedback path still has to be emptied by one more process call.
        return false;
    }

    bool linesQuiet = inputShifter.restsOnSilence();
    forEachLine (*this, [&linesQuiet] (const DelayLine& line) noexcept { linesQuiet = linesQuiet && line.readsZeros(); });
    return linesQuiet;
}

// Relies on restsOnSilence having just returned true for the same sums and flag, and does not
// check again.
void Shimmer::advanceSilence (const std::array<float, 16>& sums, bool disabled, int samples) noexcept
{
    if (! prepared || samples <= 0)
        return;

    // What updateParameters and the HOLD change at rest: the sums they took.
    modulation = sums;
    // Kept as process would find it, so the next real sample sees the same HOLD state.
    slotDisabled = disabled;
    for (size_t k = 0; k < effective.size(); ++k)
    {
        if (k == holdParameter)
            effective[k] = holdValue (limitSum (sums[k]));
        else if (! (sums[k] == appliedModulation[k]))
            appliedModulation[k] = sums[k];
    }
    lastHoldOutput.fill (0.0f);

    const bool hq = settings.highQuality;
    const bool cascading = cascade.getCurrent() * feedbackShare() > 0.0f;
    inputShifter.advanceSilence (effective[pitchParameter], effective[shiftMixParameter] / 100.0f, hq, samples);
    if (cascading)
        feedbackShifter.advanceSilence (effective[pitchParameter], 1.0f, hq, samples);
    forEachLine (*this, [samples] (DelayLine& line) noexcept { line.advanceSilence (samples); });

    // The followers, the size modulator, the network's delays, the gate and
    // the cascade's peak, step by step as process takes them. What follows the
    // parameters stands still after the first network update; the gains are
    // needed only as the last one leaves them.
    const auto phaseStep = (double) effective[modRateParameter] / sampleRate;
    bool firstUpdate = true;
    for (int s = 0; s < samples; ++s)
    {
        if (quickEnvelope != 0.0f)
            quickEnvelope = followTowards (quickEnvelope, 0.0f, quickRelease);
        if (slowEnvelope != 0.0f)
            slowEnvelope = followTowards (slowEnvelope, 0.0f, slowRelease);

        // The gains are asked for only within the last 32 samples, where at most one update falls.
        // With 100 samples and updates at s = 0, 32, 64 and 96, only the one at 96 computes them.
        if (stepSize (phaseStep, firstUpdate, s + networkUpdateInterval >= samples))
            firstUpdate = false;

        // Added one step at a time, because each update derives its new steps from the delay
        // reached so far.
        for (size_t k = 0; k < (size_t) lineCount; ++k)
            networkDelay[k] += networkStep[k];

        // The same rule as in process with both inputs at 0, so the peak is right when sound
        // returns.
        if (cascading && peakHold != 0.0f)
            peakHold = flush (std::max ({ 0.0f, 0.0f, peakHold * peakDecay }));
        const auto gateTarget = ! settings.shimmerGate || quickEnvelope >= gateThreshold ? 1.0f : 0.0f;
        if (gateGain != gateTarget)
            gateGain = followTowards (gateGain, gateTarget, gateTarget > gateGain ? gateAttack : gateRelease);
    }
}
} // namespace orvel::fx
