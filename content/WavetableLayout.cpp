/*
 * Decides how a run of mono samples divides into wavetable frames, then cuts those frames out. The
 * analysis tries a few power-of-two sizes, scores each by how well its frames close on themselves
 * and resemble their neighbours, and keeps the lowest score. A long signal for which no
 * multi-frame cut wins becomes a recording, read through windows spread over its length.
 * Extraction needs the layout together with the samples it was made from, since it checks only the
 * basic ranges.
 */
#include "content/WavetableLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr int candidateSizes[] { 128, 256, 512, 1024, 2048, 4096 };
constexpr int frameLimit = 256;
// Largest share of one frame that a multi-frame cut may leave over. At size 2048 that is 245
// samples, so 4341 samples still pass as two frames.
constexpr float remainderLimit = 0.12f;
constexpr double octavePenalty = 0.012;
constexpr float remainderPenalty = 0.32f;
constexpr float singleFramePenalty = 0.035f;
constexpr float confidenceSlope = 1.65f;
constexpr float exactSingleFrameConfidence = 0.92f;
constexpr int64_t recordingThreshold = 4096;
constexpr int recordingWindow = 2048;

// No frame can be longer than the longest signal the decoder accepts; a larger
// size can only come from a corrupt layout and would exhaust memory.
constexpr int64_t largestFrameSize = int64_t (1) << 24;

double peakOf (const std::vector<float>& samples)
{
    const auto n = (int64_t) samples.size();
    // Reads fewer than 65536 samples: 100000 samples give a stride of 3. A peak between the
    // strides can be missed, so a difference divided by this peak may exceed 1.
    const auto stride = std::max<int64_t> (1, n / 32768);
    double peak = 0.0;
    for (int64_t i = 0; i < n; i += stride)
        peak = std::max (peak, (double) std::abs (samples[(size_t) i]));
    // The floor keeps the divisor above zero for a silent signal.
    return std::max (peak, 0.00001);
}
} // namespace

// Normalised correlation of each frame with itself shifted by lag, pooled over the first 12 frames
// at most.
float scoreFramePeriodicity (const std::vector<float>& samples, int lag, int frameSize, int frameCount)
{
    if (lag <= 0 || frameCount <= 0 || frameSize <= 0 || lag >= frameSize)
        return 0.0f;

    const auto n = (int64_t) samples.size();
    const int step = std::max (1, frameSize / 96);
    double sumXX = 0.0, sumXY = 0.0, sumYY = 0.0;
    int64_t pairs = 0;

    for (int64_t k = 0; k < std::min (frameCount, 12); ++k)
    {
        const auto base = k * frameSize;
        // Both samples of a pair stay inside one frame, so a resemblance between neighbouring
        // frames does not count as repetition.
        for (int64_t p = 0; p + lag < frameSize; p += step)
        {
            const auto later = base + lag + p;
            if (later >= n)
                break;

            const double x = samples[(size_t) later];
            const double y = samples[(size_t) (base + p)];
            sumXX += x * x;
            sumXY += x * y;
            sumYY += y * y;
            ++pairs;
        }
    }

    if (pairs == 0 || sumXX <= 1e-12 || sumYY <= 1e-12)
        return 0.0f;

    // Inverted repetition gives a negative correlation and counts as none.
    return (float) std::clamp (sumXY / std::sqrt (sumXX * sumYY), 0.0, 1.0);
}

float scoreFrameLayout (const std::vector<float>& samples, int frameSize, int frameCount)
{
    if (frameSize <= 0 || frameCount <= 0 || samples.empty())
        return 1.0f;

    const auto n = (int64_t) samples.size();
    const auto f = (int64_t) frameSize;
    const double peak = peakOf (samples);

    // Mean jump from the last sample of a frame back to its first, relative to the peak. A whole
    // cycle closes with a small jump.
    double seam = 0.0;
    {
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t k = 0; k < std::min (frameCount, 64); ++k)
        {
            const auto last = k * f + f - 1;
            if (last >= n)
                break;
            sum += std::abs ((double) samples[(size_t) (k * f)] - (double) samples[(size_t) last]) / peak;
            ++count;
        }
        if (count > 0)
            seam = sum / (double) count;
    }

    // Mean difference between equal positions of consecutive frames. A wrong size shifts the phase
    // from frame to frame and raises it; a single frame leaves it at 0.
    double change = 0.0;
    if (frameCount >= 2)
    {
        const int64_t step = std::max<int64_t> (1, f / 64);
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t j = 0; j < std::min (frameCount - 1, 32); ++j)
        {
            for (int64_t p = 0; p < f; p += step)
            {
                const auto next = j * f + f + p;
                if (next >= n)
                    break;
                sum += std::abs ((double) samples[(size_t) (j * f + p)] - (double) samples[(size_t) next]) / peak;
                ++count;
            }
        }
        if (count > 0)
            change = sum / (double) count;
    }

    // A frame that repeats after half or a quarter of its length probably holds several cycles, so
    // the size is too large. Perfect repetition at half adds 0.25 to the score.
    const float half = frameSize >= 256 ? scoreFramePeriodicity (samples, frameSize / 2, frameSize, frameCount) : 0.0f;
    const float quarter = frameSize >= 512 ? scoreFramePeriodicity (samples, frameSize / 4, frameSize, frameCount) : 0.0f;

    const auto smoothness = (float) (seam * 0.03 + change * 0.75);
    const float score = smoothness + std::max (quarter * 0.75f, half) * 0.25f;
    return std::clamp (score, 0.0f, 1.0f);
}

WavetableLayout analyseWavetableLayout (const std::vector<float>& samples)
{
    WavetableLayout layout;
    const auto n = (int64_t) samples.size();
    if (n == 0)
        return layout;

    for (const int size : candidateSizes)
    {
        if (n == size)
        {
            layout.frameSize = size;
            layout.confidence = exactSingleFrameConfidence;
            return layout;
        }
    }

    float best = FLT_MAX;
    int64_t bestFrames = 1;
    // These starting values stand when no size is scored. Below 128 samples the whole signal
    // becomes one frame, and the untouched best is clamped to 1, giving confidence 0.
    int64_t bestSize = std::min<int64_t> (n, 2048);
    bool scored = false;

    for (const int size : candidateSizes)
    {
        if (n < size)
            continue;

        const auto frameCount = n / size;
        const auto remainder = (float) (n % size) / (float) size;
        // A single frame may leave any remainder: 5000 samples skip 2048 (904 left, 0.44) but
        // still try 4096 as one frame.
        if (frameCount > 1 && remainder > remainderLimit)
            continue;

        // Favours sizes near 2048 when scores are close: 256 lies three octaves away and pays
        // 0.036.
        const auto octaves = std::abs (std::log2 ((double) size / 2048.0)) * octavePenalty;
        float score = (float) octaves + (scoreFrameLayout (samples, size, (int) frameCount) + remainder * remainderPenalty);
        if (frameCount == 1)
            score += singleFramePenalty;

        scored = true;
        if (score < best)
        {
            best = score;
            bestSize = size;
            bestFrames = frameCount;
        }
    }

    // The windows are counted rounded up, so 100000 samples give 49 of them.
    if ((! scored || bestFrames == 1) && n > recordingThreshold)
    {
        layout.sampledAudio = true;
        layout.frameSize = recordingWindow;
        layout.sourceFrames = (int32_t) ((n + recordingWindow - 1) / recordingWindow);
        layout.frames = std::min (layout.sourceFrames, frameLimit);
        layout.confidence = 0.0f;
        return layout;
    }

    layout.frameSize = (int32_t) std::max<int64_t> (1, bestSize);
    layout.sourceFrames = (int32_t) std::max<int64_t> (1, bestFrames);
    layout.frames = std::min (layout.sourceFrames, frameLimit);
    // A score of 0.1 gives confidence 0.835; from about 0.61 upwards it is 0.
    layout.confidence = std::clamp (1.0f - confidenceSlope * std::clamp (best, 0.0f, 1.0f), 0.0f, 1.0f);
    return layout;
}

std::vector<std::vector<float>> extractWavetableFrames (const std::vector<float>& samples, const WavetableLayout& layout)
{
    std::vector<std::vector<float>> result;
    const auto n = (int64_t) samples.size();
    if (n == 0 || layout.frameSize <= 0 || layout.sourceFrames <= 0 || layout.frameSize > largestFrameSize)
        return result;

    const int count = std::clamp (layout.frames, 1, frameLimit);
    const int last = count - 1;
    const int div = std::max (1, last);
    const auto frameSize = (int64_t) layout.frameSize;
    result.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        int64_t sourceFrame = i;
        // Spreads the picks over the source, first and last included: with 512 source frames and
        // 256 wanted, i = 1 takes frame 2 and i = 255 takes frame 511.
        if (layout.sourceFrames > count)
            sourceFrame = std::llround ((double) (layout.sourceFrames - 1) * ((double) i / (double) div));

        // Recording windows are spaced so the last one ends at the last sample, which makes them
        // overlap slightly: 100000 samples in 49 windows start about 2041 apart.
        const int64_t start = layout.sampledAudio
                                ? std::llround ((double) std::max<int64_t> (n - frameSize, 0) * (double) i / (double) div)
                                : frameSize * sourceFrame;
        // Stops when the layout claims more than the samples hold, so fewer frames than asked may
        // return. It also keeps available at 1 or more for the padding below.
        if (start >= n)
            break;

        std::vector<float> frame ((size_t) frameSize);
        const auto available = std::min (frameSize, n - start);
        std::copy (samples.begin() + start, samples.begin() + start + available, frame.begin());
        std::fill (frame.begin() + available, frame.end(), frame[(size_t) (available - 1)]);

        if (layout.sampledAudio && frameSize >= 2)
        {
            constexpr double twoPi = 6.283185307179586476925286766559;
            for (int64_t j = 0; j < frameSize; ++j)
            {
                // Falls to 0 at both ends so a window loops without a click. The divisor is why
                // one-sample frames are left out.
                const auto window = (float) (0.5 - 0.5 * std::cos (twoPi * (double) j / (double) (frameSize - 1)));
                frame[(size_t) j] *= window;
            }
        }

        result.push_back (std::move (frame));
    }

    return result;
}
