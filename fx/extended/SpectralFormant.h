#pragma once

#include "fx/extended/ExtendedFxState.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace orvel::fx
{
// Extended effect type 22 "Spectral / Formant" (id prefix "Spectral").
// A 1024-point phase vocoder per channel with 75 % overlap (hop 256) on the
// state's two spectral frames: "Spectral Freeze" holds the magnitudes of one
// frame while each bin's phase keeps turning at its captured rate, blurred
// across neighbours and tilted; "Formant Shift" moves the smoothed spectral
// envelope while the carriers keep their frequencies. The output lags the input
// by exactly one frame; with nothing frozen, blurred, tilted or shifted it is
// the input, delayed.
class SpectralFormant
{
public:
    enum Mode : int32_t
    {
        spectralFreeze = 0,
        formantShift = 1
    };

    static constexpr int32_t frameSize = SpectralFrame::size; // 1024
    static constexpr int32_t binCount = SpectralFrame::bins;  // 513
    static constexpr int32_t hop = frameSize / 4;              // 256
    static constexpr int32_t fftOrder = 10;

    SpectralFormant();
    ~SpectralFormant();

    // Allocates the FFT and the spectrum buffer (once: the frame size does not
    // depend on the rate).
    void prepare (const ExtendedFxState& state);

    // Nothing of its own to clear: the frame zeroes both spectral frames.
    void reset() noexcept;

    // One stereo sample in place, fully wet, one frame late.
    void process (ExtendedFxState& state, float& left, float& right) noexcept;

    // The output lags the input by one frame; the slot delays its dry path by
    // this and the host is told (the processor's own rule uses the same figure).
    static int32_t latencySamples (double) noexcept { return SpectralFrame::size; }

    // Whether a sample of silence gives silence and changes nothing but the
    // ring position: both input rings hold only zeros, both output rings too,
    // no freeze is holding a spectrum, and each channel's last two analysis
    // steps captured zeros (so a step of zeros leaves its bins as they are).
    bool restsOnSilence (const ExtendedFxState& state) const noexcept;

    // `samples` silent process calls at once, only while restsOnSilence;
    // called before the frame moves its sample counter on.
    static void advanceSilence (ExtendedFxState& state, int samples) noexcept;

    // Heap memory held by this type's own FFT and buffers, in bytes.
    size_t getMemoryBytes() const noexcept;

private:
    // Analysis, spectral processing and resynthesis of one channel's frame,
    // overlap-added into its output ring from the next sample on.
    void processFrame (ExtendedFxState& state, SpectralFrame& frame) noexcept;

    // One instance per type object, so its internal lock is never contended.
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<std::complex<float>> spectrum; // frameSize, the transform's other side
    std::vector<float> window;                 // frameSize, Hann
    std::vector<float> magnitude;              // binCount, this frame's
    std::vector<float> smoothed;               // binCount, +-8-bin mean of the magnitudes
    std::vector<float> phase;                  // binCount, this frame's
};
} // namespace orvel::fx
