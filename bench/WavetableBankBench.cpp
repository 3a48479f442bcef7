/*
 * Times the building of a wavetable bank from raw frames, two ways of reading samples from it, and
 * the fetching of the factory bank. The read benchmarks build their bank from fixed-seed noise
 * before the timed loop, so only reads are measured. They advance the phase themselves and keep it
 * in the range from 0 up to but not including 1. Results are summed and passed to DoNotOptimize,
 * or the compiler could drop the reads.
 */
#include "engine/WavetableBank.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

namespace
{
// The fixed seed gives the same noise in every run, so figures can be compared. Values lie from -1
// up to just below 1.
std::vector<std::vector<float>> randomFrames (int count, int length)
{
    juce::Random random (42);
    std::vector<std::vector<float>> frames ((size_t) count, std::vector<float> ((size_t) length));
    for (auto& frame : frames)
        for (auto& v : frame)
            v = random.nextFloat() * 2.0f - 1.0f;
    return frames;
}

// Importing a full wavetable: 256 frames, each resampled and split into 11 levels.
void wavetableBankFromFrames (benchmark::State& state)
{
    const auto sources = randomFrames (orvel::WavetableBank::kMaxFrames, (int) state.range (0));
    for (auto _ : state)
    {
        auto bank = orvel::WavetableBank::fromFrames (sources, "Bench");
        benchmark::DoNotOptimize (bank.get());
    }
    state.SetItemsProcessed (state.iterations() * orvel::WavetableBank::kMaxFrames);
}
// Source frame lengths: 2048 is a power of two, 1999 is a prime.
BENCHMARK (wavetableBankFromFrames)->Arg (2048)->Arg (1999)->Unit (benchmark::kMillisecond);

// Reads with a moving table position: locate and read every sample (the views
// and the granular layer).
void wavetableBankSample (benchmark::State& state)
{
    const auto bank = orvel::WavetableBank::fromFrames (randomFrames (orvel::WavetableBank::kMaxFrames, 2048), "Bench");
    const int level = orvel::WavetableBank::mipLevelFor (440.0, 48000.0);
    double phase = 0.0;
    float position = 0.0f;
    constexpr int block = 4096;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < block; ++i)
        {
            sum += bank->sample (level, phase, position);
            // 440 / 48000 is about 0.0091667, so the step matches the note the level was chosen
            // for. It is far below 1, so one subtraction is enough to wrap.
            phase += 0.0091666;
            if (phase >= 1.0)
                phase -= 1.0;
            // A full sweep takes 65536 samples, or 16 blocks of 4096.
            position += 1.0f / 65536.0f;
            if (position > 1.0f)
                position = 0.0f;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (wavetableBankSample);

// The oscillator's path: one location, eight unison phases read from it.
void wavetableBankSampleLocatedUnison (benchmark::State& state)
{
    const auto bank = orvel::WavetableBank::fromFrames (randomFrames (orvel::WavetableBank::kMaxFrames, 2048), "Bench");
    // The position is fixed, so it is located once, outside the timing.
    const auto location = bank->locate (orvel::WavetableBank::mipLevelFor (440.0, 48000.0), 0.37f);
    double phases[8] {};
    // Starting phases run from 0 to 7 * 0.123 = 0.861, all different and below 1.
    for (int v = 0; v < 8; ++v)
        phases[v] = v * 0.123;
    constexpr int block = 512;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < block; ++i)
        {
            for (auto& phase : phases)
            {
                sum += bank->sampleLocated (location, phase);
                phase += 0.0091666;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
        }
        benchmark::DoNotOptimize (sum);
    }
    // 512 * 8 = 4096 reads per iteration, counted singly, so the rate compares directly with the
    // benchmark above.
    state.SetItemsProcessed (state.iterations() * block * 8);
}
BENCHMARK (wavetableBankSampleLocatedUnison);

void wavetableBankFactoryCoreAccess (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto core = orvel::WavetableBank::factoryCore();
        benchmark::DoNotOptimize (core.get());
    }
}
BENCHMARK (wavetableBankFactoryCoreAccess);
} // namespace
