#include "fx/extended/SpectralFormant.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float twoPiF = 6.2831853071795864769f;
constexpr float halfPiF = 1.5707963267948966192f;
constexpr int32_t smoothingReach = 8; // the envelope is the mean over +-8 bins
constexpr float maximumEnvelopeRatio = 8.0f;
constexpr float envelopeFloor = 1.0e-5f;

// Hann analysis and synthesis windows at 75 % overlap sum to 1.5.
constexpr float overlapGain = 2.0f / 3.0f;
} // namespace

SpectralFormant::SpectralFormant() = default;
SpectralFormant::~SpectralFormant() = default;

void SpectralFormant::prepare (const ExtendedFxState&)
{
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    spectrum.assign ((size_t) frameSize, std::complex<float> {});
    window.resize ((size_t) frameSize);
    for (int32_t i = 0; i < frameSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) frameSize));

    magnitude.assign ((size_t) binCount, 0.0f);
    smoothed.assign ((size_t) binCount, 0.0f);
    phase.assign ((size_t) binCount, 0.0f);
}

void SpectralFormant::reset() noexcept {}

size_t SpectralFormant::getMemoryBytes() const noexcept
{
    // The FFT keeps a forward and an inverse twiddle table of frameSize complex values.
    const auto fftBytes = fft != nullptr ? 2 * (size_t) frameSize * sizeof (std::complex<float>) : 0;
    return fftBytes + spectrum.capacity() * sizeof (std::complex<float>)
         + (window.capacity() + magnitude.capacity() + smoothed.capacity() + phase.capacity()) * sizeof (float);
}

void SpectralFormant::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    if (fft == nullptr || state.spectralFrames[0].inputRing.size() != (size_t) frameSize
        || state.spectralFrames[1].inputRing.size() != (size_t) frameSize)
        return;

    const auto p = (size_t) std::clamp (state.spectralPosition, 0, frameSize - 1);
    const bool stepDue = state.sampleCounter >= (uint64_t) (frameSize - 1) && state.sampleCounter % (uint64_t) hop == (uint64_t) (hop - 1);

    float* const channels[] { &left, &right };

    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& frame = state.spectralFrames[ch];
        frame.inputRing[p] = *channels[ch];
        *channels[ch] = frame.outputRing[p];
        frame.outputRing[p] = 0.0f;

        if (stepDue)
            processFrame (state, frame);
    }

    state.spectralPosition = (int32_t) ((p + 1) % (size_t) frameSize);
}

bool SpectralFormant::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    if (fft == nullptr || (state.mode() == spectralFreeze && state.param (0) >= 0.5f))
        return false;
    const auto zeros = [] (const std::vector<float>& ring)
    { return ring.size() == (size_t) frameSize && onlyZeros (ring); };
    return std::all_of (state.spectralFrames.begin(), state.spectralFrames.end(), [&] (const SpectralFrame& frame)
                        { return frame.quietFrames >= 2 && zeros (frame.inputRing) && zeros (frame.outputRing); });
}

void SpectralFormant::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    if (samples <= 0)
        return;
    // process writes each zero into the input ring and clears the output it
    // reads; the analysis steps due meanwhile find zeros and add zeros, and
    // note that no freeze holds (one just let go may still be marked).
    const auto p = std::clamp (state.spectralPosition, 0, frameSize - 1);
    const auto first = std::max<uint64_t> (state.sampleCounter, (uint64_t) (frameSize - 1));
    const auto firstStep = first + ((uint64_t) hop - 1 + (uint64_t) hop - first % (uint64_t) hop) % (uint64_t) hop;
    const bool stepDue = firstStep < state.sampleCounter + (uint64_t) samples;
    for (auto& frame : state.spectralFrames)
    {
        writeSilence (frame.inputRing, p, samples);
        writeSilence (frame.outputRing, p, samples);
        if (stepDue)
            frame.frozen = false;
    }
    state.spectralPosition = (int32_t) (((int64_t) p + samples) % frameSize);
}

void SpectralFormant::processFrame (ExtendedFxState& state, SpectralFrame& frame) noexcept
{
    constexpr auto n = (size_t) frameSize;
    constexpr auto bins = (size_t) binCount;
    constexpr auto last = bins - 1;

    const auto p = (size_t) state.spectralPosition;
    auto& work = frame.work;

    // Analysis: the oldest sample of the ring first.
    bool quiet = true;
    for (size_t i = 0; i < n; ++i)
    {
        const auto x = frame.inputRing[(p + 1 + i) % n];
        quiet = quiet && x == 0.0f;
        work[i] = { window[i] * x, 0.0f };
    }

    fft->perform (work.data(), spectrum.data(), false);

    // A freeze captures the spectrum once, on its first step; otherwise every step captures.
    const auto mode = state.mode();
    const bool freezing = mode == spectralFreeze && state.param (0) >= 0.5f;
    const bool capture = ! (freezing && frame.frozen);
    frame.frozen = freezing;
    frame.quietFrames = quiet && capture ? std::min (frame.quietFrames + 1, 2) : 0;

    for (size_t k = 0; k < bins; ++k)
    {
        magnitude[k] = std::abs (spectrum[k]);
        phase[k] = std::atan2 (spectrum[k].imag(), spectrum[k].real());
    }

    // The envelope: a running mean over the bins max(0, k - 8)..min(512, k + 8).
    {
        double sum = 0.0;
        for (size_t k = 0; k <= (size_t) smoothingReach; ++k)
            sum += (double) magnitude[k];

        for (size_t k = 0; k < bins; ++k)
        {
            const auto lo = k >= (size_t) smoothingReach ? k - (size_t) smoothingReach : 0;
            const auto hi = std::min (last, k + (size_t) smoothingReach);
            smoothed[k] = (float) (sum / (double) (hi - lo + 1));

            if (k + 1 + (size_t) smoothingReach <= last)
                sum += (double) magnitude[k + 1 + (size_t) smoothingReach];
            if (k >= (size_t) smoothingReach)
                sum -= (double) magnitude[k - (size_t) smoothingReach];
        }
    }

    for (size_t k = 0; k < bins; ++k)
    {
        // A bin turns by k x 2 pi / 4 per hop; taken modulo 2 pi, which is all that counts.
        const auto expected = (float) (k % 4) * halfPiF;
        const auto deviation = std::remainder (phase[k] - frame.previousPhase[k] - expected, twoPiF);
        frame.previousPhase[k] = phase[k];

        if (capture)
        {
            frame.heldMagnitude[k] = magnitude[k];
            frame.phaseAdvance[k] = deviation + expected;
            frame.synthesisPhase[k] = phase[k];
            frame.heldSmoothed[k] = smoothed[k];
        }
        else
        {
            frame.synthesisPhase[k] = std::remainder (frame.synthesisPhase[k] + frame.phaseAdvance[k], twoPiF);
        }
    }

    // Tilt: from -TILT / 2 dB at 0 Hz to +TILT / 2 dB at half the rate, as a
    // running product (exactly 1 throughout when TILT is 0).
    const auto tiltDb = (double) state.param (2);
    auto tilt = (float) std::pow (10.0, -0.5 * tiltDb / 20.0);
    const auto tiltStep = (float) std::pow (10.0, tiltDb / 20.0 / 512.0);

    const auto blur = state.param (1) * 0.01f;
    const auto shift = (float) std::exp2 ((double) state.param (3) / 12.0);
    const auto& held = frame.heldMagnitude;

    for (size_t k = 0; k < bins; ++k)
    {
        float m, ph;

        if (mode == formantShift)
        {
            // The envelope found k / shift bins down moves up to bin k; the carrier stays.
            const auto q = (float) k / shift;
            const auto j = (size_t) std::clamp ((int32_t) q, 0, (int32_t) last);
            const auto next = std::min (j + 1, last);
            const auto source = smoothed[j] + (q - std::floor (q)) * (smoothed[next] - smoothed[j]);
            const auto ratio = std::clamp (source / std::max (smoothed[k], envelopeFloor), 0.0f, maximumEnvelopeRatio);
            m = magnitude[k] * ratio;
            ph = phase[k];
        }
        else
        {
            const auto below = held[k > 0 ? k - 1 : 0];
            const auto above = held[std::min (k + 1, last)];
            m = held[k] + ((below + above) * 0.5f - held[k]) * blur;
            ph = frame.synthesisPhase[k];
        }

        m *= tilt;
        tilt *= tiltStep;

        spectrum[k] = { m * std::cos (ph), m * std::sin (ph) };
    }

    spectrum[0].imag (0.0f);
    spectrum[last].imag (0.0f);
    for (size_t k = 1; k < last; ++k)
        spectrum[n - k] = std::conj (spectrum[k]);

    // JUCE's inverse transform already divides by the size.
    fft->perform (spectrum.data(), work.data(), true);

    const auto gain = overlapGain * decibelsToGain (state.param (4));
    for (size_t i = 0; i < n; ++i)
    {
        auto& out = frame.outputRing[(p + 1 + i) % n];
        out = flush (out + window[i] * work[i].real() * gain);
    }
}
} // namespace orvel::fx
