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

struct Source
{
    std::vector<float> left, right;
};

// A tone with bursts, so the dynamics types move between reducing and releasing.
Source makeSource()
{
    Source s { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) };
    for (int i = 0; i < block; ++i)
    {
        const auto burst = (i / 512) % 2 == 0 ? 1.0 : 0.1;
        s.left[(size_t) i] = (float) (burst * (0.5 * std::sin (0.0131 * i) + 0.3 * std::sin (0.37 * i)));
        s.right[(size_t) i] = (float) (burst * (0.5 * std::sin (0.0127 * i) + 0.3 * std::sin (0.41 * i)));
    }
    return s;
}

// Bytes one instance of a type class adds to every slot's frame (they are
// held by value and allocate nothing of their own).
size_t typeBytes (int32_t type)
{
    switch (type)
    {
        case orvel::fx::chorusEnsembleType:     return sizeof (orvel::fx::ChorusEnsemble);
        case orvel::fx::phaserExtendedType:     return sizeof (orvel::fx::PhaserExtended);
        case orvel::fx::flangerExtendedType:    return sizeof (orvel::fx::FlangerExtended);
        case orvel::fx::parametricEqType:       return sizeof (orvel::fx::ParametricEq);
        case orvel::fx::dynamicsToolsType:      return sizeof (orvel::fx::DynamicsTools);
        case orvel::fx::compressorExtendedType: return sizeof (orvel::fx::CompressorExtended);
        case orvel::fx::lookaheadLimiterType:   return sizeof (orvel::fx::LookaheadLimiter);
        default:                                return 0;
    }
}

// The lookahead rings in the frame's shared state, which only the limiter uses.
size_t lookaheadRingBytes (double sampleRate)
{
    return ((size_t) (0.005 * sampleRate) + 8) * (sizeof (float) + sizeof (uint64_t));
}

// One type through the extended frame, one engine block per iteration
// (configure, then every sample), parameters at their defaults except where
// a mode needs its heaviest setting (6 chorus voices, 16 phaser stages).
// Argument 0: type code 23..29; argument 1: mode; argument 2: 1 = quality
// "HIGH" (cubic history reads) and a modulation sum moving every sample on
// parameter 0, so the parametric EQ redesigns a band every 32 samples and the
// rate-driven types recompute their sweep. x_realtime is seconds of 48 kHz
// stereo audio per second of run time; type_bytes is what the type class
// itself holds; ring_kB and ring96_kB are the frame's lookahead rings that the
// limiter uses at 48 and 96 kHz (the other types use only the shared history).
void fxExtModEqDyn (benchmark::State& state)
{
    const auto type = (int32_t) state.range (0);
    const auto mode = (int32_t) state.range (1);
    const bool moving = state.range (2) != 0;
    const auto source = makeSource();

    auto settings = orvel::defaultExtendedFxSettings()[orvel::fx::extendedIndex (type)];
    settings.mode = mode;
    settings.highQuality = moving;
    if (type == orvel::fx::chorusEnsembleType)
        settings.params[5] = 6.0f;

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
            if (moving)
                frame->modulation[0] = 0.05f * source.left[i];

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
    state.counters["type_bytes"] = (double) typeBytes (type);
    state.counters["ring_kB"] = (double) lookaheadRingBytes (outputRate) / 1024.0;
    state.counters["ring96_kB"] = (double) lookaheadRingBytes (96000.0) / 1024.0;
}
BENCHMARK (fxExtModEqDyn)
    ->ArgNames ({ "type", "mode", "moving" })
    ->Args ({ 23, 0, 0 })  // Chorus / Ensemble, Multi Voice, 6 voices
    ->Args ({ 23, 0, 1 })
    ->Args ({ 23, 5, 1 })  // Dimension IV
    ->Args ({ 24, 4, 0 })  // Phaser Extended, 16 stages
    ->Args ({ 24, 4, 1 })
    ->Args ({ 25, 1, 0 })  // Flanger Extended, Through Zero
    ->Args ({ 25, 1, 1 })
    ->Args ({ 26, 0, 0 })  // 4-Band Parametric EQ
    ->Args ({ 26, 0, 1 })
    ->Args ({ 27, 0, 0 })  // Dynamics Tools: Gate
    ->Args ({ 27, 2, 0 })  // Multiband Compressor
    ->Args ({ 27, 4, 0 })  // Transient Shaper
    ->Args ({ 28, 0, 0 })  // Compressor Extended: Peak
    ->Args ({ 28, 3, 0 })  // RMS Auto Release
    ->Args ({ 28, 3, 1 })
    ->Args ({ 29, 0, 0 })  // Lookahead Limiter: Sample Peak
    ->Args ({ 29, 1, 0 }); // Inter-sample Peak
} // namespace
