#include "engine/Oscillator.h"
#include "engine/VoiceOscillatorSection.h"
#include "engine/WavetableBank.h"
#include "engine/WideLanes.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// What a voice's oscillator slot asks of its members, one variant per engine;
// the Wavetable engine twice: the plain read, and the warped read with drift.
enum Variant
{
    wavetablePlain,
    wavetableWarpDrift,
    vintage,
    hardDigital,
    electric,
    fmOperators,
    variantCount
};

constexpr std::array<const char*, variantCount> variantNames { "Wavetable", "Wavetable warp+drift", "Vintage", "Hard Digital",
                                                               "Electric", "FM Operators" };
constexpr std::array<int, variantCount> variantEngines { 0, 0, 1, 2, 3, 4 };
constexpr int outputBlock = 512;
constexpr double outputRate = 48000.0;

// One block of 512 output samples at 48 kHz, rendered at 1x, 2x or 4x by one
// oscillator or by eight unison members, sample by sample as the voice does.
// Items are oscillator samples; "realtime" is seconds of audio per second.
void oscillatorRender (benchmark::State& state)
{
    const auto variant = (int) state.range (0);
    const auto factor = (int) state.range (1);
    const auto members = (int) state.range (2);
    const auto bank = orvel::WavetableBank::factoryCore();

    orvel::OscillatorEngineSettings settings;
    settings.engine = variantEngines[(size_t) variant];
    settings.sourceShape = 1;
    settings.character = 0.5f;
    settings.drift = variant == wavetableWarpDrift ? 6.0f : 0.0f;

    std::vector<orvel::Oscillator> oscillators ((size_t) members);
    for (int i = 0; i < members; ++i)
    {
        auto& osc = oscillators[(size_t) i];
        osc.prepare (outputRate * factor, bank);
        osc.configure (settings, orvel::FmSettings {});
        osc.setFrequency (220.0 * (1.0 + 0.003 * i));
        osc.resetPhase ((double) i / (double) members);
        osc.noteOn (true);
    }

    const int inner = outputBlock * factor;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < inner; ++n)
        {
            for (auto& osc : oscillators)
            {
                switch (variant)
                {
                    case wavetablePlain: sum += osc.renderWavetableSample (0.5f, 0.0); break;
                    case wavetableWarpDrift: sum += osc.renderWarpedWavetableSample (0.5f, 0.0, 1, 0.4f); break;
                    default: sum += osc.renderSample (0.5f, 0.0, 0, 0.0f, 0.0f); break;
                }
            }
        }
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * inner * members);
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * outputBlock / outputRate, benchmark::Counter::kIsRate);
    state.SetLabel (std::string (variantNames[(size_t) variant]) + " " + std::to_string (factor) + "x, " + std::to_string (members)
                    + (members == 1 ? " oscillator" : " unison members"));
}
BENCHMARK (oscillatorRender)->ArgsProduct ({ benchmark::CreateDenseRange (0, variantCount - 1, 1), { 1, 2, 4 }, { 1, 8 } });

// One slot's grain cloud at quality 0, 1 or 2 (4, 6 or 8 grains; 1x, 2x or 4x
// inner rate) over one block of 512 output samples, its table position
// moving, on the wide vector lanes (1) or grain by grain (0).
void nebulaLayer (benchmark::State& state)
{
    const auto quality = (int) state.range (0);
    const bool wide = state.range (1) != 0;
    if (wide && ! orvel::wideLanes::allow (true))
    {
        state.SkipWithError ("no wide lanes on this processor");
        return;
    }
    orvel::wideLanes::allow (wide);
    const auto bank = orvel::WavetableBank::factoryCore();
    const int factor = 1 << quality;
    orvel::NebulaLayer layer;
    layer.prepare (outputRate * factor, quality);
    layer.setSettings (80.0f, 0.65f, 0.35f);
    const int samples = outputBlock * factor;
    int t = 0;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < samples; ++i, ++t)
        {
            const auto out = layer.render (*bank, 220.0, 0.5f + 0.4f * std::sin (0.0001f * (float) t), 0.2f);
            sum += out.left + out.right;
        }
        benchmark::DoNotOptimize (sum);
    }
    orvel::wideLanes::allow (true);
    orvel::bench::reportRealtime (state, outputBlock, outputRate);
}
BENCHMARK (nebulaLayer)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });
} // namespace
