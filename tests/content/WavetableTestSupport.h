/*
 * Gives wavetable tests their input files and an emptied library folder. The cycle generator makes
 * one mono run of samples, the table writer hands it to the WAV writer as the single channel, and
 * the fixture supplies the folders such files can go into. Tests built on the fixture share its
 * two folder members, which are set before each test body and deleted after it.
 */
#pragma once

#include "content/OrvelWavetableLibrary.h"
#include "platform/DataRoot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvel::test
{
// channels[c][i]; written with the framework's WAV writer.
inline bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate = 48000.0,
                      int bitsPerSample = 16)
{
    // The output stream opens an existing file for appending, so an old file has to go first or
    // the new WAV data would land behind it.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // From here on the writer owns the stream and deletes it; on the failed path above, the
    // unique_ptr still does.
    stream.release();

    // The first channel sets the length, so the others must hold at least as many samples.
    const auto length = channels.empty() ? 0 : (int) channels[0].size();
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    return length == 0 || writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), length);
}

// frames cycles of frameSize samples whose brightness grows from frame to frame.
inline std::vector<float> cycles (int frames, int frameSize = 2048, float level = 0.8f)
{
    std::vector<float> samples;
    samples.reserve ((size_t) frames * (size_t) frameSize);
    for (int f = 0; f < frames; ++f)
    {
        // Level of the second harmonic: 4 frames give 0, 0.1, 0.2 and 0.3, while a single frame
        // divides by 1 and stays a pure sine.
        const double bright = 0.3 * f / std::max (1, frames - 1);
        for (int i = 0; i < frameSize; ++i)
        {
            const double phase = 6.283185307179586 * i / frameSize;
            samples.push_back ((float) (level * (std::sin (phase) + bright * std::sin (2.0 * phase))));
        }
    }
    return samples;
}

inline bool writeTable (const juce::File& file, int frames, int frameSize = 2048)
{
    return writeWav (file, { cycles (frames, frameSize) });
}

// The user wavetable folder emptied before and after each test; a scratch
// folder outside the library for source files.
class WavetableLibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        userFolder = OrvelWavetableLibrary::getUserWavetableFolder();
        userFolder.deleteRecursively();
        scratch = orvel::platform::getUserDataRoot().getParentDirectory().getNonexistentChildFile ("scratch", {});
        scratch.createDirectory();
    }

    void TearDown() override
    {
        userFolder.deleteRecursively();
        scratch.deleteRecursively();
    }

    juce::StringArray userFileNames() const
    {
        juce::StringArray names;
        for (const auto& f : userFolder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File userFolder, scratch;
};
} // namespace orvel::test
