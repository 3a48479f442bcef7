#pragma once

#include "processor/OrvelAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <memory>

// Rendering whole phrases through the plug-in's audio callback at 48 kHz in
// 512-sample blocks, shared by the factory render and the sound fingerprint tests.
namespace orvel::rendertest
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

inline double decibels (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0;
}

// Holds `notes` (velocity 100) for `holdSeconds`, then plays on until the output
// has stayed below -80 dBFS for a quarter of a second or `maxTailSeconds` have passed.
inline Phrase renderPhrase (OrvelAudioProcessor& p, std::initializer_list<int> notes, double holdSeconds, double maxTailSeconds)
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

// 24-bit for listening, 32-bit float where files are compared sample by sample.
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits = 24)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
}
} // namespace orvel::rendertest
