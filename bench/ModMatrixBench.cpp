#include "engine/ModMatrix.h"

#include <benchmark/benchmark.h>

namespace
{
// 64 active routes with every feature in use: the four polarities, power and
// S-curves, via sources, smoothing and macro ranges. With `withFx` every other
// route drives an FX target instead of a synth destination.
std::array<orvel::ModRoute, orvel::modRouteCount> fullTable (bool withFx)
{
    // Sources a global matrix sees and sources only a voice has.
    static const int globalSources[] = { 1, 2, 6, 8, 9, 10, 11, 16, 17, 25, 26, 28, 29 };
    static const int voiceSources[] = { 3, 4, 5, 7, 18, 19, 20, 21, 22, 23, 24, 27, 30, 31, 32, 33 };

    std::array<orvel::ModRoute, orvel::modRouteCount> routes {};
    for (int i = 0; i < orvel::modRouteCount; ++i)
    {
        auto& r = routes[(size_t) i];
        r.source = withFx ? globalSources[i % 13] : voiceSources[i % 16];
        r.destination = 1 + (i * 7) % 84;
        r.amount = (i % 2 == 0 ? 0.5f : -0.35f);
        r.polarity = i % 4;
        r.curve = (i % 3 == 0) ? 0.0f : (i % 3 == 1 ? 0.6f : -0.4f);
        r.curveMode = (i % 5 == 0) ? 1 : 0;
        r.via = (i % 4 == 1) ? (withFx ? 6 : 5) : 0;
        r.smoothingSeconds = (i % 3 == 2) ? 0.02f : 0.0f;
        if (r.source >= 8 && r.source <= 15 && i % 2 == 0)
        {
            r.macroRangeEnabled = true;
            r.macroRangeMin = -0.5f;
            r.macroRangeMax = 0.8f;
        }
        if (withFx && i % 2 == 1)
        {
            r.fxTarget = 1 + (i * 37) % 496;
            r.destination = 0;
        }
    }
    return routes;
}

// Moves every source a little each sample so nothing folds into a constant.
void advance (orvel::ModSourceValues& sources, float& phase) noexcept
{
    phase += 0.013f;
    if (phase > 1.0f)
        phase -= 2.0f;
    for (size_t k = 0; k < sources.values.size(); ++k)
        sources.values[k] = (k % 2 == 0) ? phase : 0.5f + 0.5f * phase;
}

void modMatrixGlobal64Routes (benchmark::State& state)
{
    orvel::ModMatrix matrix;
    matrix.prepare (48000.0);
    matrix.compile (fullTable (true));
    orvel::ModSourceValues sources;
    orvel::ModulationValues out;
    float phase = 0.0f;

    for (auto _ : state)
    {
        advance (sources, phase);
        matrix.evaluate (sources, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["routes"] = matrix.getActiveRouteCount();
}
BENCHMARK (modMatrixGlobal64Routes);

void modMatrixVoice64Routes (benchmark::State& state)
{
    orvel::ModMatrix matrix;
    matrix.prepare (96000.0);
    matrix.compile (fullTable (false));
    orvel::ModSourceValues sources;
    orvel::ModulationValues out;
    float phase = 0.0f;

    for (auto _ : state)
    {
        advance (sources, phase);
        matrix.evaluateVoice (sources, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["routes"] = matrix.getActiveRouteCount();
}
BENCHMARK (modMatrixVoice64Routes);

// The common case: a voice with no routes still pays for clearing and limiting.
void modMatrixVoiceNoRoutes (benchmark::State& state)
{
    orvel::ModMatrix matrix;
    matrix.prepare (96000.0);
    orvel::ModSourceValues sources;
    orvel::ModulationValues out;

    for (auto _ : state)
    {
        matrix.evaluateVoice (sources, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (modMatrixVoiceNoRoutes);
} // namespace
