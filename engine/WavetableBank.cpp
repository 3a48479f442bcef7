#include "engine/WavetableBank.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
constexpr int fftOrder = 11;
static_assert ((1 << fftOrder) == WavetableBank::kTableSize);

// Levels are band-limited with a single-precision FFT. Its rounding leaves up to
// about 5e-9 (of the frame's peak of 1) in a level whose bins are all empty, say
// level 0 of a frame without a fundamental: close enough to the 1e-8 silence
// threshold that such noise could be normalised into a full-scale cycle. A level
// this far below its frame counts as silence and stays as it is.
constexpr float fftSilenceFloor = 1.0e-6f;

float peakOf (const float* samples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < WavetableBank::kTableSize; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

size_t toIndex (int i) noexcept
{
    return static_cast<size_t> (i);
}
} // namespace

//==============================================================================
std::vector<float> resampleFrame (const std::vector<float>& source)
{
    constexpr int size = WavetableBank::kTableSize;
    std::vector<float> output (toIndex (size), 0.0f);
    const auto n = source.size();
    if (n == 0)
        return output;

    // A non-finite sample from a damaged file would turn every level into NaN.
    const auto at = [&source] (size_t i) noexcept
    {
        const auto v = source[i];
        return std::isfinite (v) ? v : 0.0f;
    };

    if (n == 1)
    {
        std::fill (output.begin(), output.end(), at (0));
        return output;
    }

    for (int i = 0; i < size; ++i)
    {
        const double p = (double) i * (double) n / (double) size;
        const double j = std::floor (p);
        const auto k = static_cast<size_t> (j);
        const float a = at (k % n);
        const float b = at ((k + 1) % n);
        output[toIndex (i)] = a + (float) (p - j) * (b - a);
    }

    double sum = 0.0;
    for (const auto v : output)
        sum += v;
    const auto mean = (float) (sum / size);
    for (auto& v : output)
        v -= mean;

    return output;
}

void normaliseTablePeak (float* samples) noexcept
{
    const float peak = peakOf (samples);
    if (peak <= 1.0e-8f)
        return;

    const float scale = 1.0f / peak;
    for (int i = 0; i < WavetableBank::kTableSize; ++i)
        samples[i] *= scale;
}

//==============================================================================
WavetableBank::WavetableBank (std::string bankName) : name (std::move (bankName)) {}

std::shared_ptr<const WavetableBank> WavetableBank::fromFrames (std::vector<std::vector<float>> sourceFrames, std::string bankName)
{
    if (sourceFrames.empty())
        return {};

    std::shared_ptr<WavetableBank> bank (new WavetableBank (std::move (bankName)));
    bank->setFrames (sourceFrames);

    if (bank->frames.empty())
        return {};

    return bank;
}

void WavetableBank::resizeFrames (int count)
{
    frames.assign (toIndex (std::max (count, 0)), Frame {});
}

void WavetableBank::setFrames (const std::vector<std::vector<float>>& sourceFrames)
{
    const int count = (int) std::min (sourceFrames.size(), toIndex (kMaxFrames));
    resizeFrames (count);

    // One transform object per build keeps concurrent loader threads apart.
    const juce::dsp::FFT fft (fftOrder);

    for (int i = 0; i < count; ++i)
    {
        auto resampled = resampleFrame (sourceFrames[toIndex (i)]);
        normaliseTablePeak (resampled.data());
        buildMipLevels (resampled, frames[toIndex (i)], fft);
    }
}

void WavetableBank::buildMipLevels (const std::vector<float>& resampled, Frame& destination, const juce::dsp::FFT& fft)
{
    jassert (resampled.size() == toIndex (kTableSize));
    jassert (fft.getSize() == kTableSize);
    std::vector<float> spectrum (toIndex (2 * kTableSize), 0.0f);
    std::vector<float> work (toIndex (2 * kTableSize), 0.0f);

    std::copy (resampled.begin(), resampled.end(), spectrum.begin());
    fft.performRealOnlyForwardTransform (spectrum.data());

    for (int level = 0; level < kMipLevelCount; ++level)
    {
        // Bins come as interleaved (re, im) pairs; the inverse reads bins
        // 0..1024 only and mirrors them, so the negative frequencies drop
        // out together with their positive twins. Bin 0, the mean, stays 0.
        const int limit = std::min (kMipHarmonics[toIndex (level)], kTableSize / 2 - 1);
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (spectrum.begin() + 2, spectrum.begin() + 2 * (limit + 1), work.begin() + 2);
        fft.performRealOnlyInverseTransform (work.data());

        auto& out = destination[toIndex (level)];
        std::copy (work.begin(), work.begin() + kTableSize, out.begin());

        if (peakOf (out.data()) > fftSilenceFloor)
            normaliseTablePeak (out.data());

        out[toIndex (kTableSize)] = out[0];
    }
}

//==============================================================================
void WavetableBank::buildFactoryCore (WavetableBank& bank)
{
    bank.resizeFrames (4);

    // sin(2 pi n k / 2048) repeats with n k modulo 2048, so one table serves all
    // harmonics; each level adds its new harmonics to the sums of the level below.
    std::array<double, kTableSize> sine {};
    for (int m = 0; m < kTableSize; ++m)
        sine[toIndex (m)] = std::sin (juce::MathConstants<double>::twoPi * (double) m / (double) kTableSize);

    const auto coefficient = [] (int shape, int n) -> double
    {
        const bool odd = (n % 2) == 1;
        switch (shape)
        {
            case 0: return n == 1 ? 1.0 : 0.0;
            case 1: return odd ? (((n - 1) / 2) % 2 == 0 ? 1.0 : -1.0) / ((double) n * (double) n) : 0.0;
            case 2: return 1.0 / (double) n;
            default: return odd ? 1.0 / (double) n : 0.0;
        }
    };

    std::array<double, kTableSize> sum {};
    for (int shape = 0; shape < 4; ++shape)
    {
        sum.fill (0.0);
        int summedUpTo = 0;
        auto& frame = bank.frames[toIndex (shape)];

        for (int level = 0; level < kMipLevelCount; ++level)
        {
            const int harmonics = kMipHarmonics[toIndex (level)];
            for (int n = summedUpTo + 1; n <= harmonics; ++n)
            {
                const double c = coefficient (shape, n);
                if (c == 0.0)
                    continue;
                for (int k = 0; k < kTableSize; ++k)
                    sum[toIndex (k)] += c * sine[toIndex ((n * k) & (kTableSize - 1))];
            }
            summedUpTo = harmonics;

            auto& out = frame[toIndex (level)];
            for (int k = 0; k < kTableSize; ++k)
                out[toIndex (k)] = (float) sum[toIndex (k)];
            normaliseTablePeak (out.data());
            out[toIndex (kTableSize)] = out[0];
        }
    }
}

std::shared_ptr<const WavetableBank> WavetableBank::factoryCore()
{
    // A function-local static: built once by whichever thread comes first,
    // the others wait for it.
    static const std::shared_ptr<const WavetableBank> bank = []
    {
        std::shared_ptr<WavetableBank> built (new WavetableBank ("Factory Core"));
        buildFactoryCore (*built);
        return std::shared_ptr<const WavetableBank> (std::move (built));
    }();
    return bank;
}

//==============================================================================
int WavetableBank::mipLevelFor (double frequency, double sampleRate) noexcept
{
    if (! (frequency > 0.0) || ! (sampleRate > 0.0))
        return 0;

    // A harmonic count is whole, so comparing it with the ratio itself equals
    // comparing it with the truncated ratio (floored at 1), and a tiny frequency
    // cannot overflow an integer conversion.
    const double maxHarmonics = sampleRate * 0.48 / frequency;
    int level = 0;
    for (int candidate = 1; candidate < kMipLevelCount; ++candidate)
    {
        if (! ((double) kMipHarmonics[toIndex (candidate)] <= maxHarmonics))
            break;
        level = candidate;
    }
    return level;
}

const WavetableBank::Level& WavetableBank::getLevel (int frameIndex, int mipLevel) const noexcept
{
    jassert (! frames.empty());
    const auto& frame = frames[toIndex (std::clamp (frameIndex, 0, (int) frames.size() - 1))];
    return frame[toIndex (std::clamp (mipLevel, 0, kMipLevelCount - 1))];
}
} // namespace orvel
