#include "fx/ExtendedFx.h"
#include "fx/extended/GrainPitchShifter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

struct Source
{
    std::vector<float> left, right;
};

Source makeSource()
{
    Source s { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) };
    orvel::bench::fillTestSignal (s.left, s.right);
    return s;
}

// The extended frame on its own, one engine block per iteration (configure,
// then every sample): parameter smoothing and modulation, tempo sync, the
// followers and the history, with the type's processing dispatched. Argument
// 0: the type code (14 Space Reverb and 26 4-Band EQ carry 16 parameters, 15
// Character Delay 7 and tempo sync); argument 1: 1 = parameters move every
// block and a modulation sum moves every sample, so every ramp and octave
// factor runs. x_realtime is seconds of 48 kHz stereo audio per second of run
// time; memory_kB is what one slot's frame holds at 48 kHz and memory96_kB at
// 96 kHz (every slot of both racks holds one).
void fxExtendedFrame (benchmark::State& state)
{
    const auto type = (int32_t) state.range (0);
    const bool moving = state.range (1) != 0;
    const auto source = makeSource();

    auto settings = orvel::defaultExtendedFxSettings()[orvel::fx::extendedIndex (type)];
    settings.hostSync = type == orvel::fx::characterDelayType;
    settings.highQuality = true;

    auto frame = std::make_unique<orvel::fx::ExtendedFx>();
    frame->prepare (outputRate);
    frame->configure (type, settings);
    frame->reset();

    const auto base = settings.params;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    int blockCount = 0;

    for (auto _ : state)
    {
        if (moving)
        {
            ++blockCount;
            const auto odd = (float) (blockCount % 2);
            for (size_t k = 0; k < 3; ++k)
                settings.params[k] = base[k] * (0.8f + 0.3f * odd);
        }

        frame->configure (type, settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            if (moving)
                frame->modulation[2] = 0.05f * source.left[i];

            auto l = source.left[i];
            auto r = source.right[i];
            frame->process (l, r);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    auto at96 = std::make_unique<orvel::fx::ExtendedFx>();
    at96->prepare (96000.0);

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["memory_kB"] = (double) (frame->getMemoryBytes() + sizeof (orvel::fx::ExtendedFx)) / 1024.0;
    state.counters["memory96_kB"] = (double) (at96->getMemoryBytes() + sizeof (orvel::fx::ExtendedFx)) / 1024.0;
}
BENCHMARK (fxExtendedFrame)
    ->ArgNames ({ "type", "moving" })
    ->Args ({ 14, 0 })
    ->Args ({ 14, 1 })
    ->Args ({ 15, 1 })
    ->Args ({ 26, 1 });

// The grain pitch shifter on a stereo tone, fully wet. Argument 0: quality (0
// ECO, two grains; 1 HIGH, four grains with cubic reads); argument 1: the
// shift in semitones. The alignment searches at grain restarts are included.
void fxGrainPitchShifter (benchmark::State& state)
{
    const bool hq = state.range (0) != 0;
    const auto semitones = (float) state.range (1);
    const auto source = makeSource();

    auto shifter = std::make_unique<orvel::fx::GrainPitchShifter>();
    shifter->prepare (outputRate);

    std::vector<float> left ((size_t) block), right ((size_t) block);
    for (auto _ : state)
    {
        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = source.left[i];
            auto r = source.right[i];
            shifter->process (l, r, semitones, 1.0f, hq);
            left[i] = l;
            right[i] = r;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["memory_kB"] = (double) shifter->getMemoryBytes() / 1024.0;
}
BENCHMARK (fxGrainPitchShifter)
    ->ArgNames ({ "hq", "st" })
    ->Args ({ 0, 12 })
    ->Args ({ 1, 12 })
    ->Args ({ 0, -12 })
    ->Args ({ 1, -5 });
} // namespace
