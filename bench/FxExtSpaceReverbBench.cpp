#include "fx/ExtendedFx.h"
#include "fx/extended/Shimmer.h"
#include "fx/extended/SpaceReverb.h"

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

// What one instance of the type holds: Space Reverb its own states plus the
// frame's eight tank lines it alone uses; the Shimmer its lines, HOLD buffers
// and both grain pitch shifters.
double memoryKb (int32_t mode, double rate)
{
    if (mode == orvel::fx::shimmerMode)
    {
        auto shimmer = std::make_unique<orvel::fx::Shimmer>();
        shimmer->prepare (rate);
        return (double) (shimmer->getMemoryBytes() + sizeof (orvel::fx::Shimmer)) / 1024.0;
    }

    const auto tankFloats = 8.0 * ((double) (size_t) (0.4 * rate) + 8.0);
    return (tankFloats * sizeof (float) + (double) sizeof (orvel::fx::SpaceReverb)) / 1024.0;
}

// Space Reverb through its slot's frame (parameter smoothing, followers and
// history included), one engine block per iteration. Argument 0: the mode
// (6 is the Shimmer engine); argument 1: quality (1 HIGH: 16 all-passes in
// "Plate", the per-line all-pass in "Spring", four grains in the Shimmer);
// argument 2: for the Shimmer, 1 = cascade and gate on with the size moving.
// x_realtime is seconds of 48 kHz stereo audio per second of run time;
// memory_kB and memory96_kB what one instance of the type holds at 48 and
// 96 kHz (every slot of both racks holds both types).
void fxExtSpaceReverb (benchmark::State& state)
{
    const auto mode = (int32_t) state.range (0);
    const bool hq = state.range (1) != 0;
    const bool busy = state.range (2) != 0;
    const auto source = makeSource();

    auto settings = orvel::defaultExtendedFxSettings()[orvel::fx::extendedIndex (orvel::fx::spaceReverbType)];
    settings.mode = mode;
    settings.highQuality = hq;
    settings.shimmerCascade = busy;
    settings.shimmerGate = busy;
    if (busy)
        settings.params[11] = -40.0f; // MOD S&H / TRI: fractional, moving delays

    auto frame = std::make_unique<orvel::fx::ExtendedFx>();
    frame->prepare (outputRate);
    frame->configure (orvel::fx::spaceReverbType, settings);
    frame->reset();

    std::vector<float> left ((size_t) block), right ((size_t) block);
    for (auto _ : state)
    {
        frame->configure (orvel::fx::spaceReverbType, settings);

        for (size_t i = 0; i < (size_t) block; ++i)
        {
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

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["memory_kB"] = memoryKb (mode, 48000.0);
    state.counters["memory96_kB"] = memoryKb (mode, 96000.0);
}
BENCHMARK (fxExtSpaceReverb)
    ->ArgNames ({ "mode", "hq", "busy" })
    ->Args ({ 0, 0, 0 })   // Room
    ->Args ({ 1, 0, 0 })   // Hall
    ->Args ({ 2, 1, 0 })   // Plate HIGH
    ->Args ({ 3, 1, 0 })   // Spring HIGH
    ->Args ({ 5, 0, 0 })   // Cosmic
    ->Args ({ 7, 0, 0 })   // Reverse
    ->Args ({ 11, 0, 0 })  // Distorted
    ->Args ({ 6, 0, 0 })   // Shimmer ECO
    ->Args ({ 6, 1, 1 });  // Shimmer HIGH, cascade, gate, moving size
} // namespace
