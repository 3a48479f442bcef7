#include "FactoryPresetTestSupport.h"

#include "platform/DataRoot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

using namespace orvel::factorytest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Phrase
{
    juce::AudioBuffer<float> audio;
    int releaseSample = 0;
    float heldPeak = 0.0f;
    double heldRms = 0.0;
    float peak = 0.0f;
    bool finite = true;
    bool denormal = false;
    bool silentAtEnd = false;
};

double decibels (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0;
}

// Holds `notes` for `holdSeconds`, then plays on until the output has stayed below
// -80 dBFS for a quarter of a second or `maxTailSeconds` have passed.
Phrase renderPhrase (OrvelAudioProcessor& p, std::initializer_list<int> notes, double holdSeconds, double maxTailSeconds)
{
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    // The chord starts in the very first block after the load and prepare, as a
    // host's offline render may do: the level and the note modes must be right
    // from the first sample.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    Phrase phrase;
    const int holdSamples = (int) (holdSeconds * sampleRate);
    const int maxSamples = holdSamples + (int) (maxTailSeconds * sampleRate);
    const int silenceNeeded = (int) (0.25 * sampleRate);
    phrase.audio.setSize (2, maxSamples + blockSize);
    phrase.releaseSample = holdSamples;

    double heldSquares = 0.0;
    int quietRun = 0, written = 0;
    bool released = false;
    for (int start = 0; start < maxSamples; start += blockSize)
    {
        midi.clear();
        if (start == 0)
            for (auto n : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
        if (! released && start + blockSize > holdSamples)
        {
            for (auto n : notes)
                midi.addEvent (juce::MidiMessage::noteOff (1, n), holdSamples - start);
            released = true;
        }
        block.clear();
        p.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            phrase.audio.copyFrom (ch, start, block, ch, 0, blockSize);
        written = start + blockSize;
        for (int i = 0; i < blockSize; ++i)
        {
            float loudest = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = block.getSample (ch, i);
                phrase.finite = phrase.finite && std::isfinite (x);
                phrase.denormal = phrase.denormal || (x != 0.0f && std::abs (x) < FLT_MIN);
                loudest = std::max (loudest, std::abs (x));
                if (start + i < holdSamples)
                    heldSquares += (double) x * x;
            }
            phrase.peak = std::max (phrase.peak, loudest);
            if (start + i < holdSamples)
                phrase.heldPeak = std::max (phrase.heldPeak, loudest);
            quietRun = (start + i >= holdSamples && loudest < 1.0e-4f) ? quietRun + 1 : 0;
        }
        if (quietRun >= silenceNeeded)
        {
            phrase.silentAtEnd = true;
            break;
        }
    }
    phrase.audio.setSize (2, written, true);
    phrase.heldRms = std::sqrt (heldSquares / (2.0 * holdSamples));
    return phrase;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

double energyBetween (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < std::min (to, audio.getNumSamples()); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    return sum;
}

using FactoryRender = SharedProcessorTest;
} // namespace

TEST_F (FactoryRender, EveryPresetSpeaksForAChordAndFallsSilentAfterRelease)
{
    auto& p = processor();
    const auto folder = orvel::platform::getUserDataRoot().getChildFile ("FactoryRenders");
    folder.createDirectory();

    std::printf ("%-26s %10s %10s %10s %8s\n", "preset", "peak dBFS", "held peak", "held RMS", "tail s");
    for (int index = 0; index < 32; ++index)
    {
        const auto& preset = record ((size_t) index);
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (manager().loadFactoryPreset (index));

        // A minor-seventh chord on C3, held for a second (the arpeggiated and
        // sequenced presets play it as a pattern).
        const auto phrase = renderPhrase (p, { 48, 51, 55, 58 }, 1.0, 9.0);
        writeWav (folder.getChildFile (juce::String (index).paddedLeft ('0', 2) + " " + preset.name + ".wav"), phrase.audio);

        const auto tail = (phrase.audio.getNumSamples() - phrase.releaseSample) / sampleRate;
        std::printf ("%-26s %10.1f %10.1f %10.1f %8.2f\n", preset.name, decibels (phrase.peak), decibels (phrase.heldPeak),
                     decibels (phrase.heldRms), tail);

        EXPECT_TRUE (phrase.finite);
        EXPECT_FALSE (phrase.denormal);
        EXPECT_GT (decibels (phrase.heldRms), -60.0) << "the held chord is nearly silent";
        EXPECT_LE (phrase.peak, 1.0f) << "the output clips";
        EXPECT_TRUE (phrase.silentAtEnd) << "still sounding " << tail << " s after release";
    }
    std::printf ("renders in %s\n", folder.getFullPathName().toRawUTF8());
}

TEST_F (FactoryRender, ShowcaseMacrosOpenTheReverbAndTheDelay)
{
    auto& p = processor();
    const auto tailEnergy = [&] (std::initializer_list<std::pair<const char*, float>> macros) {
        EXPECT_TRUE (manager().loadFactoryPreset (26)); // Velvet Voltage
        for (const auto& [id, value] : macros)
            p.parameterState.getParameter (id)->setValueNotifyingHost (value);
        const auto phrase = renderPhrase (p, { 45 }, 0.3, 1.5);
        // From 0.3 s after the release on, the dry note (160 ms release) has gone.
        return energyBetween (phrase.audio, phrase.releaseSample + (int) (0.3 * sampleRate),
                              phrase.releaseSample + (int) (1.3 * sampleRate));
    };

    const auto dry = tailEnergy ({});
    const auto space = tailEnergy ({ { "macro5", 1.0f } });
    const auto echo = tailEnergy ({ { "macro6", 1.0f } });
    EXPECT_LT (dry, 1e-6);
    EXPECT_GT (space, 1e-3);
    EXPECT_GT (echo, 1e-3);
    EXPECT_NE (space, echo);
}
