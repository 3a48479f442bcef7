#include "fx/Reverb.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// The Reverb on a stereo signal, one engine block per iteration: configure,
// then every sample. Argument 0: the defaults, fully wet, "Stereo" input; 1:
// size, damping and width move every block, so every ramp runs. x_realtime is
// seconds of 48 kHz stereo audio per second of run time; memory_kB is what one
// reverb holds at 48 kHz.
void fxReverb (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;

    orvel::fx::ReverbSettings settings;
    settings.enabled = true;
    settings.mix = 1.0f;
    settings.inputMode = 1;

    auto reverb = std::make_unique<orvel::fx::Reverb>();
    reverb->prepare (outputRate);
    reverb->configure (settings);
    reverb->reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    int blockCount = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            ++blockCount;
            const auto odd = (float) (blockCount % 2);
            settings.size = 0.4f + 0.3f * odd;
            settings.damping = 0.6f - 0.3f * odd;
            settings.width = 0.5f + 0.5f * odd;
        }

        reverb->configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            reverb->process (l, r);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["memory_kB"] = (double) reverb->getMemoryBytes() / 1024.0;
}
BENCHMARK (fxReverb)->ArgName ("moving")->DenseRange (0, 1);
} // namespace
