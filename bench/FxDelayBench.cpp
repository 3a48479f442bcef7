#include "fx/Delay.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// The Delay on a stereo signal, one engine block per iteration: configure,
// then every sample. Argument 0: steady settings (the default echo times with
// strong feedback, "Ping-Pong"); 1: synced times whose tempo moves every
// block and a cutoff that moves with it, so the time and low-pass ramps run
// all the time. x_realtime is seconds of 48 kHz stereo audio per second of run
// time; memory_kB is what one delay holds at 48 kHz.
void fxDelay (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;

    orvel::fx::DelaySettings settings;
    settings.enabled = true;
    settings.feedback = 0.7f;
    settings.crossFeedback = 0.3f;
    settings.mix = 0.5f;
    settings.routing = 1;
    settings.tempoSync = moving;

    auto delay = std::make_unique<orvel::fx::Delay>();
    delay->prepare (outputRate);
    delay->configure (settings);
    delay->reset();

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block), left ((size_t) block), right ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    int blockCount = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            ++blockCount;
            settings.tempoBpm = 100.0 + (blockCount % 2) * 20.0;
            settings.lowpassHz = 3000.0f + (float) (blockCount % 2) * 2000.0f;
        }

        delay->configure (settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            delay->process (l, r);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["memory_kB"] = (double) delay->getMemoryBytes() / 1024.0;
}
BENCHMARK (fxDelay)->ArgName ("moving")->DenseRange (0, 1);
} // namespace
