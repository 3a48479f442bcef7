#pragma once

#include "fx/FxTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::fx
{
// A whole-sample stereo delay that keeps a dry path or a parallel branch in time
// with effects that report latency. Until d samples have been written, a delay
// of d yields silence rather than stale buffer contents, so a restart only
// clears the indices and never touches the memory.
class AlignmentDelay
{
public:
    // Allocates: n + 1 zeroed samples per channel. Not for the audio thread.
    void resize (int32_t newCapacity)
    {
        capacity = newCapacity > 0 ? newCapacity : 0;
        left.assign ((size_t) capacity + 1, 0.0f);
        right.assign ((size_t) capacity + 1, 0.0f);
        restart();
    }

    void restart() noexcept
    {
        writeIndex = 0;
        fillCount = 0;
    }

    // Delays (l, r) in place by `delay` samples, clamped to 0..capacity.
    void process (float& l, float& r, int32_t delay) noexcept
    {
        if (left.empty())
            return;

        delay = delay < 0 ? 0 : (delay > capacity ? capacity : delay);
        const auto length = capacity + 1;

        left[(size_t) writeIndex] = l;
        right[(size_t) writeIndex] = r;

        if (delay > 0)
        {
            if (fillCount < delay)
            {
                l = 0.0f;
                r = 0.0f;
            }
            else
            {
                auto readIndex = writeIndex - delay;
                if (readIndex < 0)
                    readIndex += length;

                l = left[(size_t) readIndex];
                r = right[(size_t) readIndex];
            }
        }

        writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;
        fillCount = fillCount < length ? fillCount + 1 : length;
    }

    // `samples` calls of process with silence in and a delay of 0 (whose
    // output is its input): zeros written, the index and fill moved on.
    void advanceSilence (int32_t samples) noexcept
    {
        if (left.empty() || samples <= 0)
            return;
        const auto length = capacity + 1;
        writeSilence (left, writeIndex, samples);
        writeSilence (right, writeIndex, samples);
        writeIndex = (int32_t) (((int64_t) writeIndex + samples) % length);
        fillCount = (int32_t) std::min<int64_t> ((int64_t) fillCount + samples, length);
    }

    // Whether calls of process with silence in and `delay` give silence: the
    // written samples still to be read out (the last `delay` of them, those
    // past the start) are all 0.
    bool readsZeros (int32_t delay) const noexcept
    {
        if (left.empty())
            return true;
        delay = delay < 0 ? 0 : (delay > capacity ? capacity : delay);
        const auto length = capacity + 1;
        for (int32_t k = 1; k <= std::min (delay, fillCount); ++k)
        {
            const auto at = (size_t) (writeIndex - k < 0 ? writeIndex - k + length : writeIndex - k);
            if (left[at] != 0.0f || right[at] != 0.0f)
                return false;
        }
        return true;
    }

    int32_t getCapacity() const noexcept { return capacity; }

private:
    std::vector<float> left, right;
    int32_t capacity = 0;
    int32_t writeIndex = 0;
    int32_t fillCount = 0;
};
} // namespace orvel::fx
