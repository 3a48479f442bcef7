#include "engine/EngineSettings.h"
#include "engine/FilterSection.h"
#include "engine/ModulationValues.h"
#include "engine/Oversampler.h"
#include "engine/VoiceFilter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double outputRate = 48000.0;
constexpr int block = 4800; // output samples per iteration: 0.1 s

std::vector<float> noiseBlock (size_t length)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> samples (length);
    for (auto& x : samples)
        x = noise (random);
    return samples;
}

// One filter channel as a voice runs it: `factor` inner samples per output
// sample through the filter, each through the anti-alias low-pass, the last one
// kept. Reports output samples per second and, as "x_realtime", how many times
// faster than real time at 48 kHz one channel runs.
void filterChannel (benchmark::State& state)
{
    const auto model = (int32_t) state.range (0);
    const auto factor = (int) state.range (1);
    // Low-pass (24 dB where the model has it), "Comb +" for the comb, "Vowel Morph" for the formant.
    static constexpr std::array<int32_t, 6> responses { 0, 0, 0, 7, 0, 6 };

    auto filter = std::make_unique<orvel::VoiceFilter>();
    filter->prepare (outputRate * factor);
    filter->setModel (model);
    filter->setResponse (responses[(size_t) model]);
    filter->setSlope24 (true);
    filter->setVowel (0, 3, 0.5f, 0.0f);
    filter->setCutoffAndResonance (1200.0f, 0.6f);

    orvel::Oversampler oversampler;
    oversampler.prepare (outputRate, factor);

    const auto input = noiseBlock ((size_t) (block * factor));
    for (auto _ : state)
    {
        float sum = 0.0f;
        size_t n = 0;
        for (int i = 0; i < block; ++i)
        {
            float y = 0.0f;
            for (int k = 0; k < factor; ++k)
                y = oversampler.process (filter->process (input[n++], 2.0f, orvel::VoiceFilter::driveTanh));
            sum += y;
        }
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
}

// The whole section of one voice (four channels, parallel wiring, the ladder on
// path 1 and the clean filter on path 2) at the voice's inner rate; oversampling
// filters not included.
void filterSection (benchmark::State& state)
{
    const auto factor = (int) state.range (0);
    auto settings = std::make_unique<orvel::EngineSettings>();
    auto modulation = std::make_unique<orvel::ModulationValues>();
    auto section = std::make_unique<orvel::FilterSection>();
    settings->filter1.model = orvel::VoiceFilter::ladder;
    settings->filter1.resonance = 0.5f;
    settings->filter1.cutoffHz = 900.0f;
    settings->filter2.cutoffHz = 2500.0f;
    settings->filter2.mix = 0.7f;
    settings->filterStereoSpread = 0.3f;
    section->prepare (outputRate * factor);
    section->updateSmootherTargets (*settings, false);
    section->update (*settings, *modulation, 60.0);

    const auto input = noiseBlock ((size_t) (block * factor));
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t n = 0; n < input.size(); ++n)
        {
            const float x = input[n];
            const auto out = section->process ({ x, -x }, { 0.5f * x, x }, { 0.0f, 0.0f });
            sum += out.left + out.right;
        }
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
}
} // namespace

BENCHMARK (filterChannel)
    ->ArgNames ({ "model", "factor" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 1, 2, 4 } });
BENCHMARK (filterSection)->ArgName ("factor")->Arg (1)->Arg (2)->Arg (4);
