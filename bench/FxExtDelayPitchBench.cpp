#include "fx/ExtendedFx.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 4096;
constexpr double outputRate = 48000.0;

// Character Delay (15), Pitch / Harmony (16) and Granular / Glitch (21) in
// their frame, one engine block per iteration on a stereo chord-like signal.
// Arguments: type code, mode, quality (0 ECO, 1 HIGH). Each runs with its
// costliest settings of that mode: 8 taps, 4 voices, full density, feedback
// on. x_realtime is seconds of 48 kHz stereo audio per second of run time;
// memory_kB / memory96_kB are what one slot's frame holds at 48 / 96 kHz
// (the type's own state is in type_bytes).
void fxExtDelayPitch (benchmark::State& state)
{
    const auto type = (int32_t) state.range (0);
    const auto mode = (int32_t) state.range (1);
    const bool hq = state.range (2) != 0;

    std::vector<float> sourceLeft ((size_t) block), sourceRight ((size_t) block);
    for (int i = 0; i < block; ++i)
    {
        sourceLeft[(size_t) i] = (float) (0.3 * std::sin (0.0577 * i) + 0.2 * std::sin (0.0731 * i) + 0.1 * std::sin (0.301 * i));
        sourceRight[(size_t) i] = (float) (0.3 * std::sin (0.0581 * i) + 0.2 * std::sin (0.0727 * i) + 0.1 * std::sin (0.297 * i));
    }

    auto settings = orvel::defaultExtendedFxSettings()[orvel::fx::extendedIndex (type)];
    settings.mode = mode;
    settings.highQuality = hq;
    if (type == orvel::fx::characterDelayType)
    {
        settings.params[1] = 60.0f; // FEEDBACK
        settings.params[6] = 8.0f;  // TAPS
    }
    else if (type == orvel::fx::pitchHarmonyType)
    {
        settings.params[1] = 4.0f;  // VOICES
        settings.params[6] = 50.0f; // FEEDBACK
    }
    else
    {
        settings.params[2] = 100.0f; // DENSITY
        settings.params[6] = 40.0f;  // FEEDBACK
    }

    auto frame = std::make_unique<orvel::fx::ExtendedFx>();
    frame->prepare (outputRate);
    frame->configure (type, settings);
    frame->reset();

    std::vector<float> left ((size_t) block), right ((size_t) block);
    for (auto _ : state)
    {
        frame->configure (type, settings);
        for (size_t i = 0; i < (size_t) block; ++i)
        {
            auto l = sourceLeft[i];
            auto r = sourceRight[i];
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

    const auto typeBytes = type == orvel::fx::characterDelayType ? sizeof (orvel::fx::CharacterDelay)
                         : type == orvel::fx::pitchHarmonyType   ? sizeof (orvel::fx::PitchHarmony)
                                                                 : sizeof (orvel::fx::GranularGlitch);

    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["memory_kB"] = (double) (frame->getMemoryBytes() + sizeof (orvel::fx::ExtendedFx)) / 1024.0;
    state.counters["memory96_kB"] = (double) (at96->getMemoryBytes() + sizeof (orvel::fx::ExtendedFx)) / 1024.0;
    state.counters["type_bytes"] = (double) typeBytes;
}
BENCHMARK (fxExtDelayPitch)
    ->ArgNames ({ "type", "mode", "hq" })
    // Character Delay: Tape, Reverse, Multi-Tap, Modulated, Filter Pong.
    ->Args ({ 15, 0, 0 })
    ->Args ({ 15, 0, 1 })
    ->Args ({ 15, 2, 1 })
    ->Args ({ 15, 3, 1 })
    ->Args ({ 15, 4, 1 })
    ->Args ({ 15, 7, 0 })
    // Pitch / Harmony: Pitch Shift, Chromatic, Diatonic, Octaver, Doubler, Crystal Echo.
    ->Args ({ 16, 0, 0 })
    ->Args ({ 16, 0, 1 })
    ->Args ({ 16, 1, 1 })
    ->Args ({ 16, 2, 0 })
    ->Args ({ 16, 3, 1 })
    ->Args ({ 16, 5, 0 })
    ->Args ({ 16, 6, 0 })
    ->Args ({ 16, 6, 1 })
    // Granular / Glitch: Granular Delay, Stutter, Retrigger, Time Stretch, Buffer Freeze.
    ->Args ({ 21, 0, 0 })
    ->Args ({ 21, 0, 1 })
    ->Args ({ 21, 1, 0 })
    ->Args ({ 21, 2, 1 })
    ->Args ({ 21, 4, 1 })
    ->Args ({ 21, 5, 0 });
} // namespace
