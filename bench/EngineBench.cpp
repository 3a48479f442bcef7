#include "engine/SynthEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int outputBlock = 512;
constexpr double outputRate = 48000.0;

// Whole blocks the way the audio callback drives the engine: the block's
// settings applied, then one render of 512 samples at 48 kHz. `voices` notes
// are held in sustain; `unison` members per oscillator at quality 0 (1x),
// 1 (2x) or 2 (4x).
void renderBlocks (benchmark::State& state, int voices, int unison, int quality)
{
    juce::ScopedNoDenormals noDenormals;

    auto engine = std::make_unique<orvel::SynthEngine>();
    engine->prepare (outputRate, outputBlock);

    auto settings = std::make_unique<orvel::EngineSettings>();
    settings->polyphony = 64;
    settings->qualityMode = quality;
    settings->unisonVoices = unison;
    settings->detuneCents = 12.0f;
    settings->wavetablePosition = 0.66f;
    settings->oscillatorGain = 0.5f;

    std::vector<orvel::NoteEvent> notes;
    for (int k = 0; k < voices; ++k)
    {
        orvel::NoteEvent on;
        on.kind = orvel::NoteEvent::NoteOn;
        on.number = 36 + k;
        on.velocity = 0.7f;
        notes.push_back (on);
    }

    std::vector<float> left ((size_t) outputBlock), right ((size_t) outputBlock);
    engine->applySettings (*settings);
    engine->render (left.data(), right.data(), outputBlock, notes.data(), (int) notes.size());
    for (int b = 0; b < 40; ++b) // past the attack and decay
    {
        engine->applySettings (*settings);
        engine->render (left.data(), right.data(), outputBlock, nullptr, 0);
    }

    for (auto _ : state)
    {
        engine->applySettings (*settings);
        engine->setMasterGain (1.0f);
        engine->render (left.data(), right.data(), outputBlock, nullptr, 0);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    if (engine->getActiveVoiceCount() != voices)
        state.SkipWithError ("voices stopped sounding");

    // "realtime": seconds of audio rendered per second of CPU time.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * outputBlock / outputRate,
                                                     benchmark::Counter::kIsRate);
    state.SetLabel (std::to_string (voices) + " voices, " + std::to_string (unison) + " unison, "
                    + std::to_string (quality == 0 ? 1 : quality * 2) + "x");
}

// No voice sounding: the fast path with nothing to render.
void engineIdleBlock (benchmark::State& state) { renderBlocks (state, 0, 1, 1); }
BENCHMARK (engineIdleBlock);

void engine16VoicesSimple (benchmark::State& state) { renderBlocks (state, 16, 1, 0); }
BENCHMARK (engine16VoicesSimple);

void engine64VoicesUnison8At4x (benchmark::State& state) { renderBlocks (state, 64, 8, 2); }
BENCHMARK (engine64VoicesUnison8At4x)->Unit (benchmark::kMillisecond);
} // namespace
