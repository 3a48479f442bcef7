#include "engine/Envelope.h"
#include "engine/Lfo.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int block = 4096;

// One envelope that is always moving: a looped attack and decay of 10 ms each,
// straight (argument 0) or curved (argument 1, one power function per sample).
void envelopeProcess (benchmark::State& state)
{
    orvel::Envelope env;
    env.setSampleRate (48000.0);
    const float curve = state.range (0) != 0 ? 0.6f : 0.0f;
    env.configure (orvel::Envelope::Settings { 0.01f, 0.01f, 0.4f, 0.2f, 0.0f, curve, -curve, curve, true });
    env.noteOn (true);

    for (auto _ : state)
    {
        float sum = 0.0f;

        for (int i = 0; i < block; ++i)
            sum += env.process();

        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (envelopeProcess)->ArgName ("curved")->Arg (0)->Arg (1);

// One LFO per shape (0 sine .. 5 sample and hold) at 7 Hz with a phase offset,
// so the offset path is part of the figure.
void lfoProcess (benchmark::State& state)
{
    orvel::Lfo lfo;
    lfo.prepare (48000.0);
    lfo.setShape ((int) state.range (0));
    lfo.setRateHz (7.0f);
    lfo.reset();
    lfo.setPhaseModulation (0.1f);

    for (auto _ : state)
    {
        float sum = 0.0f;

        for (int i = 0; i < block; ++i)
            sum += lfo.process();

        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (lfoProcess)->ArgName ("shape")->DenseRange (0, 5);

// The same with output slew on (one more multiply-add per sample).
void lfoProcessSlewed (benchmark::State& state)
{
    orvel::Lfo lfo;
    lfo.prepare (48000.0);
    lfo.setShape ((int) state.range (0));
    lfo.setRateHz (7.0f);
    lfo.setSlew (0.01f);
    lfo.reset();

    for (auto _ : state)
    {
        float sum = 0.0f;

        for (int i = 0; i < block; ++i)
            sum += lfo.process();

        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (lfoProcessSlewed)->ArgName ("shape")->Arg (0)->Arg (5);

// An LFO that nothing reads: advanced only, its value resolved once per block.
void lfoAdvance (benchmark::State& state)
{
    orvel::Lfo lfo;
    lfo.prepare (48000.0);
    lfo.setShape (orvel::Lfo::sine);
    lfo.setRateHz (7.0f);
    lfo.reset();

    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            lfo.advance();

        lfo.resolvePending();
        benchmark::DoNotOptimize (lfo.getOutput());
    }

    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (lfoAdvance);
} // namespace
