#pragma once

#include "content/PresetFormat.h"
#include "content/WavetableFiles.h"
#include "processor/UntrustedXml.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The readers of files from outside, one entry per fuzz target: the bytes go
// through the same checks the program applies before the framework's parsers
// and decoders see them. Shared by the libFuzzer targets (scripts/fuzz.sh)
// and the test that replays the kept cases (tests/fuzz/cases/<target>).
namespace orvel::fuzz
{
// A WAV as the wavetable library meets it: the header check, then (when it
// passes) the framework's reader over the first two channels. Two decodes of
// the same bytes must agree: a difference is memory the decoder never wrote.
inline void runWav (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream header (data, size, false);
    juce::String problem;
    if (! content::wavStructureIsHonest (header, true, &problem))
        return;

    auto decode = [&] {
        std::vector<float> samples;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
        if (reader == nullptr)
            return samples;
        const int length = (int) juce::jmin<juce::int64> (reader->lengthInSamples, 2048);
        if (length <= 0)
            return samples;
        const int channels = reader->numChannels > 1 ? 2 : 1;
        juce::AudioBuffer<float> block (channels, length);
        block.clear();
        reader->read (&block, 0, length, 0, true, channels > 1);
        for (int c = 0; c < channels; ++c)
            samples.insert (samples.end(), block.getReadPointer (c), block.getReadPointer (c) + length);
        return samples;
    };

    const auto first = decode();
    const auto second = decode();
    // Compared as bytes: NaN samples are equal to themselves here.
    if (first.size() != second.size()
        || (! first.empty() && std::memcmp (first.data(), second.data(), first.size() * sizeof (float)) != 0))
        std::abort();
}

// A preset document after reading: the untrusted-XML gate, the document check
// and the reads every loader makes of the root.
inline void runPresetDocument (const uint8_t* data, size_t size)
{
    juce::String refusal;
    const auto xml = parseUntrustedXml (reinterpret_cast<const char*> (data), size, maximumPresetXmlNesting, refusal);
    if (xml == nullptr)
        return;
    presets::checkPresetDocument (xml.get(), true);
    presets::checkPresetDocument (xml.get(), false);
    presets::readWavetableIds (*xml);
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        presets::integerAttribute (*xml, xml->getAttributeName (i), 0);
}

// Names the inputs brought into the framework's string pool go again, so the
// pool's growth over millions of inputs does not slow every later one.
inline void forgetPooledNames()
{
    juce::StringPool::getGlobalPool().garbageCollect();
}

// XML documents of the processor: host state text, FX preset files and
// MidiXY.xml. The first byte picks the reader's nesting limit; the document
// then becomes a value tree and text again, as restoring and saving do.
inline void runProcessorXml (const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static const int nesting[] { 32, 8, 8 }; // host state, FX preset, MidiXY
    juce::String refusal;
    const auto xml = parseUntrustedXml (reinterpret_cast<const char*> (data + 1), size - 1, nesting[data[0] % 3], refusal);
    if (xml == nullptr)
        return;
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (const auto back = tree.createXml())
        back->toString();
}
} // namespace orvel::fuzz
