/*
 * Times three operations of the wavetable library: a rescan over 500 user tables, the import of a
 * 256-frame WAV, and the loading of such a table into a bank. Each benchmark empties the user
 * wavetable folder, has writeTable generate its input, constructs a library, times one library
 * call per iteration and deletes the folder at the end. The benchmarks share that folder, so two
 * of them must not run at once, and nothing kept there survives a run.
 */
#include "content/OrvelWavetableLibrary.h"
#include "content/StarterContent.h"
#include "platform/DataRoot.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Writes a mono 16-bit WAV of frames * 2048 samples. The result is false when no writer can be
// made or when writing the samples fails.
bool writeTable (const juce::File& file, int frames)
{
    std::vector<float> samples ((size_t) frames * 2048);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double phase = 6.283185307179586 * (double) (i % 2048) / 2048.0;
        // The integer division gives the frame number, so the third harmonic grows from 0 in the
        // first frame to 0.5 in the last: 2 frames get 0 and 0.5, and of 256 frames number 51 gets
        // 0.1. std::max keeps a single frame from dividing by zero.
        const double bright = 0.5 * (double) (i / 2048) / (double) std::max (1, frames - 1);
        samples[i] = (float) (0.7 * std::sin (phase) + bright * std::sin (3.0 * phase));
    }

    // FileOutputStream continues at the end of an existing file, so an old table has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it exists. Releasing before the null check would leak the
    // stream on failure; not releasing would delete it twice.
    stream.release();
    const float* channels[] { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

// The common case of every rescan: 500 user tables with description files and
// an intact starter installation that this process has verified before.
void wavetableLibraryRescan500 (benchmark::State& state)
{
    const auto folder = OrvelWavetableLibrary::getUserWavetableFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    for (int i = 0; i < 500; ++i)
    {
        const auto wav = folder.getChildFile ("Table " + juce::String (i) + ".wav");
        writeTable (wav, 2);
        juce::String error;
        OrvelWavetableLibrary::analyseUserWav (wav, true, error);
    }

    OrvelWavetableLibrary library; // installs and verifies the starter content once
    // Taken after construction, so that hashing done by the constructor stays out of the counter.
    const auto hashedBefore = orvel::content::getStarterFilesHashed();
    for (auto _ : state)
    {
        library.rescan();
        benchmark::DoNotOptimize (library.getEntries().data());
    }

    state.counters["entries"] = (double) library.getEntries().size();
    state.counters["filesHashed"] = (double) (orvel::content::getStarterFilesHashed() - hashedBefore); // must stay 0
    folder.deleteRecursively();
}
BENCHMARK (wavetableLibraryRescan500)->Unit (benchmark::kMillisecond);

// Copy, decode, analyse and describe a 256-frame table, then the rescan.
void wavetableLibraryImport256Frames (benchmark::State& state)
{
    const auto folder = OrvelWavetableLibrary::getUserWavetableFolder();
    folder.deleteRecursively();
    const auto source = orvel::platform::getUserDataRoot().getChildFile ("bench-source/Big Table.wav");
    source.getParentDirectory().createDirectory();
    writeTable (source, 256);

    OrvelWavetableLibrary library;
    for (auto _ : state)
    {
        const auto result = library.importWav (source);
        if (! result.ok)
        {
            state.SkipWithError (result.message.toRawUTF8());
            break;
        }

        // The table is removed with the clock stopped, so each import starts without the previous
        // copy.
        state.PauseTiming();
        juce::String error;
        library.deleteUserWavetable (result.id, error);
        state.ResumeTiming();
    }

    // Must come before the deletion below, because the size of a missing file is 0.
    state.SetBytesProcessed (state.iterations() * source.getSize());
    source.getParentDirectory().deleteRecursively();
    folder.deleteRecursively();
}
BENCHMARK (wavetableLibraryImport256Frames)->Unit (benchmark::kMillisecond);

// Loading that table into a bank: decode, analysis, frame extraction and the bank.
void wavetableLibraryLoadBank256Frames (benchmark::State& state)
{
    const auto folder = OrvelWavetableLibrary::getUserWavetableFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    writeTable (folder.getChildFile ("Big Table.wav"), 256);

    OrvelWavetableLibrary library;
    for (auto _ : state)
    {
        juce::String error;
        auto bank = library.loadBank ("user:Big Table.wav", error, true);
        benchmark::DoNotOptimize (bank.get());
        // Releasing the bank makes the next load decode again.
    }
    folder.deleteRecursively();
}
BENCHMARK (wavetableLibraryLoadBank256Frames)->Unit (benchmark::kMillisecond);
} // namespace
