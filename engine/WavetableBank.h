#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace orvel
{
// An immutable band-limited wavetable bank. Source frames of any length are
// resampled to one 2048-sample cycle and split into eleven mip levels, level L
// holding at most 2^L harmonics, so an oscillator can pick the level that does
// not alias at its pitch. After construction nothing is written again, so a bank
// is shared freely between the audio thread and the views.
class WavetableBank
{
public:
    static constexpr int kTableSize = 2048;
    static constexpr int kMipLevelCount = 11;
    static constexpr int kMaxFrames = 256;
    static constexpr std::array<int, kMipLevelCount> kMipHarmonics { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024 };

    // One cycle plus a guard sample equal to sample 0, so interpolating at
    // index 2047 needs no wrap.
    using Level = std::array<float, kTableSize + 1>;
    using Frame = std::array<Level, kMipLevelCount>;

    // Where a read lands: the mip level and the two frames around a table position.
    struct Location
    {
        int level = 0;
        int frameA = 0;
        int frameB = 0;
        int frameCount = 0;
        float fraction = 0.0f; // weight of frameB
    };

    // Builds a bank from up to 256 single-cycle source frames (further frames are
    // dropped). Returns an empty pointer when there are no source frames. Off the
    // audio thread only: it allocates and runs the FFTs.
    static std::shared_ptr<const WavetableBank> fromFrames (std::vector<std::vector<float>> sourceFrames, std::string name);

    // The process-wide built-in "Factory Core" bank (sine, triangle, saw, square),
    // built on the first call from any thread; every call returns the same bank.
    static std::shared_ptr<const WavetableBank> factoryCore();

    // The level whose harmonics all stay below 0.48 of the sample rate at this
    // frequency; level 0 for a frequency or sample rate that is not positive.
    static int mipLevelFor (double frequency, double sampleRate) noexcept;

    // Audio-thread reads: no allocation, no locks. The mip level is clamped to
    // 0..10, the table position to 0..1 and the phase wrapped into one cycle.
    // Inline: oscillators and grains call them for every member on every sample.
    inline Location locate (int mipLevel, float tablePosition) const noexcept;
    inline float sampleLocated (const Location& location, double phase) const noexcept;
    inline float sample (int mipLevel, double phase, float tablePosition) const noexcept;

    const std::string& getName() const noexcept { return name; }
    int getNumFrames() const noexcept { return (int) frames.size(); }

    // The 2049 samples of one level of one frame (indices clamped).
    const Level& getLevel (int frameIndex, int mipLevel) const noexcept;

private:
    explicit WavetableBank (std::string bankName);

    static void buildFactoryCore (WavetableBank& bank);

    void setFrames (const std::vector<std::vector<float>>& sourceFrames);
    void resizeFrames (int count);
    static void buildMipLevels (const std::vector<float>& resampled, Frame& destination, const juce::dsp::FFT& fft);

    std::vector<Frame> frames; // back to back in one allocation
    std::string name;
};

inline WavetableBank::Location WavetableBank::locate (int mipLevel, float tablePosition) const noexcept
{
    Location location;
    location.level = std::clamp (mipLevel, 0, kMipLevelCount - 1);
    location.frameCount = (int) frames.size();

    const int count = location.frameCount;
    if (count <= 1)
        return location;

    // NaN counts as the start of the table.
    const float position = tablePosition >= 0.0f ? std::min (tablePosition, 1.0f) : 0.0f;
    const float p = (float) (count - 1) * position;
    location.frameA = std::clamp ((int) p, 0, count - 1);
    location.frameB = std::min (location.frameA + 1, count - 1);
    location.fraction = p - (float) location.frameA;
    return location;
}

inline float WavetableBank::sampleLocated (const Location& location, double phase) const noexcept
{
    if (location.frameCount <= 0)
        return 0.0f;

    if (! (phase >= 0.0 && phase < 1.0))
    {
        phase -= std::floor (phase);
        if (phase < 0.0)
            phase += 1.0;
        // A tiny negative phase wraps to exactly 1.0 in rounding, which would
        // read past the guard sample; a non-finite phase has no place at all.
        if (! (phase >= 0.0 && phase < 1.0))
            phase = 0.0;
    }

    // phase < 1 makes x < 2048, so i + 1 is at most the guard sample.
    const double x = phase * (double) kTableSize;
    const int i = (int) x;
    const auto t = (float) (x - (double) i);
    const auto level = (size_t) location.level;

    const float* s = frames[(size_t) location.frameA][level].data() + i;
    const float a = s[0] + (s[1] - s[0]) * t;
    if (location.frameCount <= 1)
        return a;

    const float* u = frames[(size_t) location.frameB][level].data() + i;
    const float b = u[0] + (u[1] - u[0]) * t;
    return a + (b - a) * location.fraction;
}

inline float WavetableBank::sample (int mipLevel, double phase, float tablePosition) const noexcept
{
    return sampleLocated (locate (mipLevel, tablePosition), phase);
}

// Construction helpers, public for their tests.

// Resamples one periodic source cycle to 2048 samples by linear interpolation
// with wrap-around and removes its mean (a one-sample source stays constant).
std::vector<float> resampleFrame (const std::vector<float>& source);

// Scales samples 0..2047 to a peak of 1; a level whose peak is at most 1e-8 is
// left as it is, so silence stays silence.
void normaliseTablePeak (float* samples) noexcept;
} // namespace orvel
