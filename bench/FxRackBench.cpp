#include "fx/FxRack.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// The rack's own cost: all 16 slots hold an effect type that passes the signal
// through (3-Band EQ until it is built), each with its levels, mix, meters and
// modulation working, so what is measured is the slot frame, the routing and
// the level match. Argument: the routing topology (0 LINEAR, 1 PARALLEL A/B,
// 2 SEND / RETURN); the slots alternate over branches A and B, with the last
// two on POST.
void fxRackProcess (benchmark::State& state)
{
    orvel::FxRackSettings settings;
    settings.slotsMode = true;
    settings.routing = (int32_t) state.range (0);
    settings.levelMatch = true;

    for (int slot = 0; slot < orvel::fxRackSlotCount; ++slot)
    {
        auto& s = settings.slots[(size_t) slot];
        s.type = orvel::fx::threeBandEqType;
        s.inputDb = slot % 2 == 0 ? 0.5f : -0.5f;
        s.mix = 0.8f;
        settings.slotBranches[(size_t) slot] = slot >= 14 ? 2 : slot % 2;
    }

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (outputRate);
    rack->configure (settings);
    rack->reset();

    orvel::ModulationValues modulation;
    modulation.fxInputDb[3] = 1.5f;
    modulation.fxMix[5] = -0.1f;

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block);
    orvel::bench::fillTestSignal (sourceLeft, sourceRight);

    std::vector<float> left ((size_t) block), right ((size_t) block);

    // One engine block: configure, begin, per-sample modulation and process, meters.
    for (auto _ : state)
    {
        rack->configure (settings);
        rack->beginBlock();

        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
            rack->setModulation (modulation);
            rack->process (l, r);
            left[i] = l;
            right[i] = r;
        }

        rack->updateMeters (block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
}
BENCHMARK (fxRackProcess)->ArgName ("routing")->DenseRange (0, 2);
} // namespace
