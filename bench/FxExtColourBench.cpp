#include "fx/ExtendedFx.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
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

// Heap and object memory of one type processor at a rate (the frame's shared
// buffers are counted by the frame's own benchmark).
template <typename Type>
double typeMemoryKb (double rate)
{
    orvel::fx::ExtendedFxState state;
    state.sampleRate = rate;
    auto type = std::make_unique<Type>();
    type->prepare (state);

    auto bytes = (double) sizeof (Type);
    if constexpr (std::is_same_v<Type, orvel::fx::SpectralFormant>)
        bytes += (double) type->getMemoryBytes();
    return bytes / 1024.0;
}

std::pair<double, double> memoryOf (int32_t type)
{
    using namespace orvel::fx;
    switch (type)
    {
        case stereoToolsType:     return { typeMemoryKb<StereoTools> (48000.0), typeMemoryKb<StereoTools> (96000.0) };
        case motionRingType:      return { typeMemoryKb<MotionRing> (48000.0), typeMemoryKb<MotionRing> (96000.0) };
        case fuzzDriveType:       return { typeMemoryKb<FuzzDrive> (48000.0), typeMemoryKb<FuzzDrive> (96000.0) };
        case loFiType:            return { typeMemoryKb<LoFi> (48000.0), typeMemoryKb<LoFi> (96000.0) };
        case spectralFormantType: return { typeMemoryKb<SpectralFormant> (48000.0), typeMemoryKb<SpectralFormant> (96000.0) };
        default:                  return { 0.0, 0.0 };
    }
}

// Stereo Tools, Motion / Ring, Fuzz / Drive, Lo-Fi and Spectral / Formant
// through the extended frame, one engine block per iteration (configure, then
// every sample). Arguments: type code, mode, quality (1 = "HIGH"). x_realtime
// is seconds of 48 kHz stereo audio per second of run time (the frame's own
// work included); type_kB and type96_kB are the type processor's own memory
// at 48 and 96 kHz.
void fxExtColour (benchmark::State& state)
{
    const auto type = (int32_t) state.range (0);
    const auto source = makeSource();

    auto settings = orvel::defaultExtendedFxSettings()[orvel::fx::extendedIndex (type)];
    settings.mode = (int32_t) state.range (1);
    settings.highQuality = state.range (2) != 0;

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

    const auto [memory48, memory96] = memoryOf (type);
    state.SetItemsProcessed (state.iterations() * block);
    orvel::bench::reportRealtime (state, block, outputRate);
    state.counters["type_kB"] = memory48;
    state.counters["type96_kB"] = memory96;
}
BENCHMARK (fxExtColour)
    ->ArgNames ({ "type", "mode", "hq" })
    ->Args ({ 17, 0, 0 })  // Stereo Tools: Width
    ->Args ({ 17, 2, 0 })  // Doubler
    ->Args ({ 17, 2, 1 })
    ->Args ({ 17, 3, 0 })  // Mono Bass
    ->Args ({ 18, 0, 0 })  // Motion / Ring: Tremolo
    ->Args ({ 18, 4, 0 })  // Rotary
    ->Args ({ 18, 5, 0 })  // Auto Wah
    ->Args ({ 18, 7, 0 })  // Frequency Shifter
    ->Args ({ 19, 0, 0 })  // Fuzz / Drive: Fuzz
    ->Args ({ 19, 0, 1 })  // Fuzz, 4x
    ->Args ({ 19, 3, 1 })  // Multiband, 4x
    ->Args ({ 20, 0, 0 })  // Lo-Fi: Bitcrusher
    ->Args ({ 20, 4, 1 })  // VHS
    ->Args ({ 22, 0, 0 })  // Spectral / Formant: Spectral Freeze
    ->Args ({ 22, 1, 0 }); // Formant Shift
} // namespace
