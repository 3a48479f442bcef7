#include "engine/SynthVoice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
constexpr int outputBlock = 512;
constexpr double outputRate = 48000.0;

// One held note on one voice: the first `slots` oscillator slots sounding (the
// others off), each with `unison` members, at quality 0, 1 or 2. With `full`
// every other source runs too: sub, texture noise and the granular layers.
orvel::EngineSettings voiceSettings (int slots, int unison, int quality, bool full)
{
    orvel::EngineSettings s;
    s.qualityMode = quality;
    s.unisonVoices = unison;
    s.detuneCents = 12.0f;
    s.unisonRandomDetune = 5.0f;
    s.wavetablePosition = 0.66f;
    s.oscillatorGain = 0.5f;
    for (auto* tone : { &s.osc2, &s.osc3, &s.osc4 })
        tone->gain = 0.5f;
    for (int k = 0; k < orvel::oscillatorCount; ++k)
        s.oscillatorEnabled[(size_t) k] = k < slots;

    s.subEnabled = full;
    s.subGain = 0.5f;
    s.noiseEnabled = full;
    s.noiseGain = 0.3f;
    s.noiseType = full ? 10 : 0;
    s.nebulaAmount = full ? 0.5f : 0.0f;
    return s;
}

void render (benchmark::State& state, int slots, int unison, int quality, bool full)
{
    auto voice = std::make_unique<orvel::SynthVoice>();
    voice->prepare (outputRate);
    voice->applySettings (voiceSettings (slots, unison, quality, full));
    voice->startNote (57, 0.8f, 1, 1);

    for (auto _ : state)
    {
        float left = 0.0f, right = 0.0f;
        for (int n = 0; n < outputBlock; ++n)
            voice->renderStereoSample (left, right, false);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }

    // "realtime": seconds of audio rendered per second of CPU time.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * outputBlock / outputRate, benchmark::Counter::kIsRate);
    state.SetLabel (std::to_string (slots) + (slots == 1 ? " oscillator, " : " oscillators, ") + std::to_string (unison) + " unison, "
                    + std::to_string (quality == 0 ? 1 : quality * 2) + "x" + (full ? ", sub + noise + Vareza" : ""));
}

// One voice, 512 output samples at 48 kHz per iteration.
void voiceRender (benchmark::State& state)
{
    render (state, (int) state.range (0), (int) state.range (1), (int) state.range (2), false);
}
BENCHMARK (voiceRender)->ArgsProduct ({ { 1, 4 }, { 1, 8 }, { 0, 1, 2 } });

void voiceRenderEverything (benchmark::State& state)
{
    render (state, 4, 8, (int) state.range (0), true);
}
BENCHMARK (voiceRenderEverything)->DenseRange (0, 2, 1);
} // namespace
