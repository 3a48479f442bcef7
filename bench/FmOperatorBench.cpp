#include "engine/FmOperatorBank.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
// One FM bank for one 512-sample block at 48 kHz rendered at 2x: sample by
// sample as the voice's per-sample path does, or in stretches of 64 as its
// block path does. The operators' envelopes are in long moving stages, the
// pitch drifts a little every sample and the position warps the phases.
void fmOperatorBank (benchmark::State& state)
{
    const bool stretched = state.range (0) != 0;
    constexpr double rate = 96000.0;
    constexpr int inner = 1024;
    constexpr int stretch = 64;

    orvel::FmSettings settings;
    settings.algorithm = 1;
    settings.feedback = 0.4f;
    for (auto& op : settings.operators)
    {
        op.attackSeconds = 0.5f;
        op.decaySeconds = 4.0f;
    }
    orvel::FmOperatorBank fm;
    fm.prepare (rate);
    fm.applySettings (settings);
    fm.noteOn();

    std::array<double, inner> frequency {};
    std::array<double, inner> offset {};
    std::array<float, inner> amount {};
    std::array<float, inner> warp {};
    for (int s = 0; s < inner; ++s)
    {
        frequency[(size_t) s] = 220.0 * (1.0 + 0.001 * std::sin (0.01 * s));
        warp[(size_t) s] = 0.3f;
    }
    std::array<float, inner> out {};

    for (auto _ : state)
    {
        if (stretched)
            for (int s = 0; s < inner; s += stretch)
                fm.renderStretch (frequency.data() + s, offset.data() + s, amount.data() + s, warp.data() + s, out.data() + s, stretch);
        else
            for (int s = 0; s < inner; ++s)
                out[(size_t) s] = fm.render (frequency[(size_t) s], offset[(size_t) s], amount[(size_t) s], warp[(size_t) s]);
        benchmark::DoNotOptimize (out.data());
        // Back to the start of the note, so every block measures the same stages.
        if (fm.envelopes[0].getStage() != orvel::Envelope::Stage::attack)
            fm.noteOn();
    }
    state.SetItemsProcessed (state.iterations() * inner);
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 512.0 / 48000.0, benchmark::Counter::kIsRate);
    state.SetLabel (stretched ? "stretches of 64" : "sample by sample");
}
BENCHMARK (fmOperatorBank)->ArgName ("stretch")->DenseRange (0, 1);
} // namespace
