#include "RenderTestSupport.h"

#include "content/OrvelPresetManager.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Every factory preset and a set of edge patches (filter models at high
// resonance and drive, sync, FM, noise colours, engines, 1x and 4x quality,
// unison 8) rendered through the audio callback and reduced to a fingerprint:
// held level, tail level, strongest partial and third-octave band levels, plus
// a null sketch of the waveform. The committed files hold the sound the engine
// made when they were written; optimising the render path must keep every case
// within 0.1 dB in level and every band, and null below -60 dB against it.
//
// The null sketch: each stretch of the render (onset, held part, tail)
// projected onto 32 fixed pseudo-random +-1 sequences. A projection is linear
// and keeps energy on average, so the projected difference of two renders
// measures their null residual (to within about 2 dB) from 32 numbers a case
// instead of a kept render. Every case renders bit for bit the same on every
// run (seeded randoms, one thread, no timing or address in the sound); across
// machines the maths library may differ in a last bit, far below -60 dB.
//
// ORVEL_WRITE_SOUND_FINGERPRINTS=1 rewrites the committed files from the current code.
// ORVEL_SOUND_RENDER_DIR=<folder> keeps each render as a 32-bit float WAV there, and
// ORVEL_SOUND_REFERENCE_DIR=<folder> compares each render sample by sample with the
// WAV of the same name there (null residual, band differences) with the same limits,
// printing a table.
using namespace orvel::rendertest;

namespace
{
struct Case
{
    juce::String name;
    int preset = -1; // a factory preset, or -1 for the initial sound with `values` on top
    std::vector<std::pair<const char*, float>> values;
};

std::vector<Case> cases()
{
    std::vector<Case> list;
    for (int i = 0; i < 32; ++i)
        list.push_back ({ "preset" + juce::String (i).paddedLeft ('0', 2), i, {} });

    const std::vector<std::pair<const char*, float>> hotFilter { { "filterCutoffHz", 700.0f },
                                                                  { "filterResonance", 92.0f },
                                                                  { "filterDriveDb", 18.0f } };
    const auto withFilter = [&] (std::vector<std::pair<const char*, float>> extra) {
        auto values = hotFilter;
        values.insert (values.end(), extra.begin(), extra.end());
        return values;
    };
    list.push_back ({ "initial", -1, {} });
    const char* const models[] { "svf", "ladder", "ota", "comb" };
    for (int m = 0; m < 4; ++m)
        list.push_back ({ juce::String ("filter-") + models[m], -1, withFilter ({ { "filter1Model", (float) m } }) });
    for (int style = 0; style < 4; ++style)
        list.push_back ({ "ladder-drive" + juce::String (style), -1,
                          withFilter ({ { "filter1Model", 1.0f }, { "filter1DriveStyle", (float) style } }) });
    for (int model = 1; model <= 5; ++model)
        list.push_back ({ "filter-v2-" + juce::String (model), -1,
                          withFilter ({ { "filter1ModelV2", (float) model },
                                        { "filter1ResponseV2", model == 4 ? 6.0f : 1.0f },
                                        { "filter1VowelMorph", 40.0f } }) });
    list.push_back ({ "filter-highpass", -1, withFilter ({ { "filterMode", 1.0f }, { "filterCutoffHz", 2000.0f } }) });
    list.push_back ({ "filter-bandpass", -1, withFilter ({ { "filterMode", 2.0f } }) });
    list.push_back ({ "hard-sync", -1, { { "syncMode", 1.0f }, { "osc2CoarseSemitones", 7.0f }, { "osc2Gain", -3.0f } } });
    list.push_back ({ "fm", -1, { { "fmAmount", 60.0f }, { "osc2Gain", -3.0f } } });
    for (int type = 0; type < 3; ++type)
        list.push_back ({ "noise" + juce::String (type), -1,
                          { { "noiseGain", -6.0f }, { "noiseType", (float) type }, { "osc1Enabled", 0.0f }, { "osc2Enabled", 0.0f },
                            { "osc3Enabled", 0.0f }, { "osc4Enabled", 0.0f } } });
    for (int texture = 1; texture <= 12; ++texture)
        list.push_back ({ "noise-texture" + juce::String (texture), -1,
                          { { "noiseGain", -6.0f }, { "noiseExtension", (float) texture }, { "osc1Enabled", 0.0f },
                            { "osc2Enabled", 0.0f }, { "osc3Enabled", 0.0f }, { "osc4Enabled", 0.0f } } });
    for (int engine = 1; engine <= 4; ++engine)
        list.push_back ({ "engine" + juce::String (engine), -1, { { "osc1Engine", (float) engine } } });
    list.push_back ({ "sub-square", -1, { { "subGain", -6.0f }, { "subWaveform", 1.0f }, { "subEnabled", 1.0f } } });
    list.push_back ({ "quality-1x", -1, withFilter ({ { "qualityMode", 0.0f } }) });
    list.push_back ({ "quality-4x", -1, withFilter ({ { "qualityMode", 2.0f }, { "filter1Model", 1.0f } }) });
    list.push_back ({ "unison-8", -1, { { "unisonVoices", 8.0f }, { "detuneCents", 25.0f }, { "unisonPhaseSpread", 80.0f } } });
    list.push_back ({ "warp-fold", -1, { { "osc1WarpMode", 5.0f }, { "osc1WarpAmount", 70.0f } } });
    return list;
}

constexpr int bandCount = 29; // third octaves centred from 25 Hz to 16 kHz
constexpr int fftOrder = 13;
constexpr int fftSize = 1 << fftOrder;

struct Fingerprint
{
    double heldDb = -200.0, tailDb = -200.0, peakHz = 0.0;
    bool clearPeak = false;
    std::array<double, bandCount> bandsDb {};
};

double bandCentre (int band) { return 25.0 * std::pow (2.0, band / 3.0); }

// Mean power spectrum (both channels, Hann frames, half overlap) of [from, to).
std::vector<double> powerSpectrum (const juce::AudioBuffer<float>& audio, int from, int to)
{
    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power (fftSize / 2 + 1, 0.0);
    std::vector<float> frame (2 * fftSize);
    int frames = 0;
    for (int start = from; start + fftSize <= to; start += fftSize / 2)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy_n (audio.getReadPointer (ch, start), fftSize, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), (size_t) fftSize);
            fft.performFrequencyOnlyForwardTransform (frame.data());
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) frame[k] * frame[k];
            ++frames;
        }
    for (auto& p : power)
        p /= std::max (frames, 1) * (double) fftSize * fftSize;
    return power;
}

std::array<double, bandCount> bandLevels (const std::vector<double>& power)
{
    std::array<double, bandCount> bands {};
    const double binHz = sampleRate / fftSize;
    for (int b = 0; b < bandCount; ++b)
    {
        const double low = bandCentre (b) / std::pow (2.0, 1.0 / 6.0), high = bandCentre (b) * std::pow (2.0, 1.0 / 6.0);
        double sum = 1.0e-30;
        for (size_t k = 1; k < power.size(); ++k)
            if (k * binHz >= low && k * binHz < high)
                sum += power[k];
        bands[(size_t) b] = 10.0 * std::log10 (sum);
    }
    return bands;
}

double rmsDb (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    to = std::min (to, audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    return to > from ? 10.0 * std::log10 (sum / (audio.getNumChannels() * (to - from)) + 1.0e-30) : -200.0;
}

constexpr double levelToleranceDb = 0.1;
constexpr double nullLimitDb = -60.0;

// The null sketch of one render: per stretch, 32 projections of both channels.
constexpr int sketchRows = 32;
constexpr int stretchCount = 3;
constexpr const char* stretchNames[stretchCount] { "onset", "held", "tail" };
using Projection = std::array<double, sketchRows>;

// One stretch: its energy (sum of squares, both channels) and its projections.
struct Stretch
{
    double energy = 0.0;
    Projection rows {};
};

struct Sketch
{
    int length = 0;
    std::array<Stretch, stretchCount> stretches {};
};

// 32 independent signs for a sample (one bit each), from an integer hash of
// its index and channel, so they are the same on every machine.
uint32_t signBits (uint32_t n)
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    return n;
}

// [from, to) of both channels, zeros past the end of the audio.
Stretch project (const juce::AudioBuffer<float>& audio, int from, int to)
{
    Stretch stretch;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < std::min (to, audio.getNumSamples()); ++i)
        {
            const double x = audio.getSample (ch, i);
            stretch.energy += x * x;
            const auto bits = signBits ((uint32_t) (2 * i + ch));
            for (size_t j = 0; j < (size_t) sketchRows; ++j)
                stretch.rows[j] += ((bits >> j) & 1u) != 0 ? x : -x;
        }
    return stretch;
}

// The onset is the first 0.1 s, the held part the rest up to the release, the
// tail the rest up to `length` (the reference's length when comparing).
Sketch sketchOf (const Phrase& phrase, int length)
{
    const int onsetEnd = std::min ((int) (0.1 * sampleRate), phrase.releaseSample);
    const int bounds[stretchCount + 1] { 0, onsetEnd, phrase.releaseSample, length };
    Sketch sketch;
    sketch.length = length;
    for (int s = 0; s < stretchCount; ++s)
        sketch.stretches[(size_t) s] = project (phrase.audio, bounds[s], bounds[s + 1]);
    return sketch;
}

// The residual of `actual` against `expected` relative to `expected`'s energy,
// in dB; -200 for an exact null. Each +-1 projection of the difference carries
// its energy on average.
double nullDb (const Stretch& expected, const Stretch& actual)
{
    double residual = 0.0;
    for (size_t j = 0; j < (size_t) sketchRows; ++j)
        residual += (actual.rows[j] - expected.rows[j]) * (actual.rows[j] - expected.rows[j]);
    residual /= sketchRows;
    return residual > 0.0 ? 10.0 * std::log10 (residual / std::max (expected.energy, 1.0e-30)) : -200.0;
}

Fingerprint fingerprintOf (const Phrase& phrase)
{
    Fingerprint f;
    const int settle = (int) (0.1 * sampleRate);
    f.heldDb = rmsDb (phrase.audio, 0, phrase.releaseSample);
    f.tailDb = rmsDb (phrase.audio, phrase.releaseSample, phrase.audio.getNumSamples());
    const auto power = powerSpectrum (phrase.audio, settle, phrase.releaseSample);
    f.bandsDb = bandLevels (power);

    // The strongest partial above 40 Hz, and whether it stands 6 dB above every
    // other peak (a chord or noise may have no single one).
    const double binHz = sampleRate / fftSize;
    // Starts inside the searched range, so a silent render cannot put the
    // peak interpolation at bin -1.
    const auto first = std::max ((size_t) 1, (size_t) (40.0 / binHz));
    size_t best = first;
    for (size_t k = first; k < power.size() - 1; ++k)
        if (power[k] > power[best])
            best = k;
    double runnerUp = 0.0;
    for (size_t k = 1; k < power.size() - 1; ++k)
        if ((k + 4 < best || k > best + 4) && power[k] >= power[k - 1] && power[k] >= power[k + 1])
            runnerUp = std::max (runnerUp, power[k]);
    f.clearPeak = best > 0 && power[best] > 4.0 * runnerUp;
    const double a = std::log (power[best - 1] + 1e-30), b = std::log (power[best] + 1e-30), c = std::log (power[best + 1] + 1e-30);
    const double offset = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    f.peakHz = ((double) best + offset) * binHz;
    return f;
}

Phrase renderCase (const Case& c)
{
    OrvelAudioProcessor processor;
    if (c.preset >= 0)
    {
        EXPECT_TRUE (processor.presetManager->loadFactoryPreset (c.preset));
    }
    for (const auto& [id, value] : c.values)
    {
        EXPECT_NE (processor.parameterState.getParameter (id), nullptr) << id;
        processor.setParameterValue (id, value);
    }
    // Presets play a minor-seventh chord on C3, edge patches one A3.
    return c.preset >= 0 ? renderPhrase (processor, { 48, 51, 55, 58 }, 1.0, 2.0) : renderPhrase (processor, { 57 }, 0.8, 1.0);
}

juce::File fingerprintFile() { return juce::File (ORVEL_TEST_DATA_DIR).getChildFile ("SoundFingerprints.txt"); }
juce::File sketchFile() { return juce::File (ORVEL_TEST_DATA_DIR).getChildFile ("SoundNullSketches.txt"); }

juce::String format (const juce::String& name, const Sketch& sketch)
{
    juce::String line = name + "\t" + juce::String (sketch.length);
    char number[32];
    for (const auto& stretch : sketch.stretches)
    {
        std::snprintf (number, sizeof (number), "%.17g", stretch.energy);
        line << "\t" << number;
        for (auto v : stretch.rows)
        {
            std::snprintf (number, sizeof (number), "%.17g", v);
            line << "\t" << number;
        }
    }
    return line;
}

std::map<juce::String, Sketch> readSketches()
{
    std::map<juce::String, Sketch> table;
    juce::StringArray lines;
    lines.addLines (sketchFile().loadFileAsString());
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, "\t", {});
        if (line.startsWith ("#") || fields.size() != 2 + stretchCount * (1 + sketchRows))
            continue;
        Sketch sketch;
        sketch.length = fields[1].getIntValue();
        const auto number = [&fields] (int field) { return std::strtod (fields[field].toRawUTF8(), nullptr); };
        for (int s = 0; s < stretchCount; ++s)
        {
            auto& stretch = sketch.stretches[(size_t) s];
            const int first = 2 + s * (1 + sketchRows);
            stretch.energy = number (first);
            for (int j = 0; j < sketchRows; ++j)
                stretch.rows[(size_t) j] = number (first + 1 + j);
        }
        table[fields[0]] = sketch;
    }
    return table;
}

juce::String format (const juce::String& name, const Fingerprint& f)
{
    juce::String line = name + "\t" + juce::String (f.heldDb, 3) + "\t" + juce::String (f.tailDb, 3) + "\t"
                        + juce::String (f.peakHz, 2) + "\t" + (f.clearPeak ? "1" : "0");
    for (auto band : f.bandsDb)
        line << "\t" << juce::String (band, 2);
    return line;
}

std::map<juce::String, Fingerprint> readFingerprints()
{
    std::map<juce::String, Fingerprint> table;
    juce::StringArray lines;
    lines.addLines (fingerprintFile().loadFileAsString());
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, "\t", {});
        if (line.startsWith ("#") || fields.size() != 5 + bandCount)
            continue;
        Fingerprint f;
        f.heldDb = fields[1].getDoubleValue();
        f.tailDb = fields[2].getDoubleValue();
        f.peakHz = fields[3].getDoubleValue();
        f.clearPeak = fields[4] == "1";
        for (int b = 0; b < bandCount; ++b)
            f.bandsDb[(size_t) b] = fields[5 + b].getDoubleValue();
        table[fields[0]] = f;
    }
    return table;
}

// Bands that matter: within 50 dB of the loudest band and above the noise floor.
void expectSameSound (const Fingerprint& expected, const Fingerprint& actual)
{
    EXPECT_NEAR (actual.heldDb, expected.heldDb, levelToleranceDb) << "held level";
    if (expected.tailDb > -90.0 || actual.tailDb > -90.0)
    {
        EXPECT_NEAR (actual.tailDb, expected.tailDb, levelToleranceDb) << "tail level";
    }
    if (expected.clearPeak)
    {
        EXPECT_NEAR (actual.peakHz, expected.peakHz, expected.peakHz * 0.01) << "strongest partial";
    }
    const auto loudest = *std::max_element (expected.bandsDb.begin(), expected.bandsDb.end());
    for (int b = 0; b < bandCount; ++b)
    {
        if (expected.bandsDb[(size_t) b] > std::max (loudest - 50.0, -140.0))
        {
            EXPECT_NEAR (actual.bandsDb[(size_t) b], expected.bandsDb[(size_t) b], levelToleranceDb) << "band " << bandCentre (b) << " Hz";
        }
    }
}

// A stretch whose reference is practically silent (an energy of 1e-6 is
// -100 dBFS over the 0.1 s onset) has no null to speak of; the tail level
// check above covers it.
void expectSameWaveform (const Sketch& expected, const Sketch& actual)
{
    EXPECT_EQ (actual.length, expected.length) << "length of the render";
    for (size_t s = 0; s < (size_t) stretchCount; ++s)
    {
        const auto& reference = expected.stretches[s];
        if (reference.energy < 1.0e-6)
            continue;
        EXPECT_LT (nullDb (reference, actual.stretches[s]), nullLimitDb) << "null of the " << stretchNames[s];
    }
}

// Sample-by-sample comparison with a kept render: residual energy relative to
// the reference, and the largest third-octave band difference up to 16 kHz
// (bands within 60 dB of the loudest).
void compareWithReference (const juce::String& name, const juce::AudioBuffer<float>& audio, const juce::File& folder)
{
    juce::AudioBuffer<float> reference;
    if (! readWav (folder.getChildFile (name + ".wav"), reference))
    {
        std::printf ("%-20s no reference\n", name.toRawUTF8());
        return;
    }
    const int n = std::min (reference.getNumSamples(), audio.getNumSamples());
    double signal = 0.0, residual = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double r = reference.getSample (ch, i), d = (double) audio.getSample (ch, i) - r;
            signal += r * r;
            residual += d * d;
        }
    const auto refBands = bandLevels (powerSpectrum (reference, 0, n));
    const auto newBands = bandLevels (powerSpectrum (audio, 0, n));
    const auto loudest = *std::max_element (refBands.begin(), refBands.end());
    double worstBand = 0.0;
    for (int b = 0; b < bandCount; ++b)
        if (refBands[(size_t) b] > loudest - 60.0)
            worstBand = std::max (worstBand, std::abs (newBands[(size_t) b] - refBands[(size_t) b]));
    const double residualDb = residual > 0.0 ? 10.0 * std::log10 (residual / std::max (signal, 1e-30)) : -200.0;
    const double levelDb = rmsDb (audio, 0, n) - rmsDb (reference, 0, n);
    std::printf ("%-20s length %s  residual %8.1f dB  level %+7.3f dB  worst band %6.3f dB\n", name.toRawUTF8(),
                 reference.getNumSamples() == audio.getNumSamples() ? "same" : "DIFF", residualDb, levelDb, worstBand);
    EXPECT_LT (residualDb, nullLimitDb) << "null against " << name << ".wav";
    EXPECT_LT (std::abs (levelDb), levelToleranceDb) << "level against " << name << ".wav";
    EXPECT_LT (worstBand, levelToleranceDb) << "bands against " << name << ".wav";
}

juce::File folderFromEnvironment (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? juce::File (value) : juce::File();
}
} // namespace

TEST (SoundFingerprint, EveryPresetAndEdgePatchSoundsAsItsFingerprint)
{
    const bool write = std::getenv ("ORVEL_WRITE_SOUND_FINGERPRINTS") != nullptr;
    const auto renderFolder = folderFromEnvironment ("ORVEL_SOUND_RENDER_DIR");
    const auto referenceFolder = folderFromEnvironment ("ORVEL_SOUND_REFERENCE_DIR");
    if (renderFolder != juce::File())
        renderFolder.createDirectory();

    const auto expected = readFingerprints();
    const auto expectedSketches = readSketches();
    juce::String written = "# name\theld dB\ttail dB\tpeak Hz\tclear peak\tthird-octave bands 25 Hz .. 16 kHz (dB)\n";
    juce::String writtenSketches = "# name\tlength\tnull sketch: energy and 32 projections each of the onset, held part and tail\n";
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto phrase = renderCase (c);
        EXPECT_TRUE (phrase.finite);
        EXPECT_FALSE (phrase.denormal);
        const auto fingerprint = fingerprintOf (phrase);
        written << format (c.name, fingerprint) << "\n";
        writtenSketches << format (c.name, sketchOf (phrase, phrase.audio.getNumSamples())) << "\n";

        if (renderFolder != juce::File())
        {
            EXPECT_TRUE (writeWav (renderFolder.getChildFile (c.name + ".wav"), phrase.audio, 32));
        }
        if (referenceFolder != juce::File())
            compareWithReference (c.name, phrase.audio, referenceFolder);
        if (! write)
        {
            const auto found = expected.find (c.name);
            ASSERT_NE (found, expected.end()) << "no fingerprint for " << c.name;
            expectSameSound (found->second, fingerprint);

            const auto sketch = expectedSketches.find (c.name);
            ASSERT_NE (sketch, expectedSketches.end()) << "no null sketch for " << c.name;
            expectSameWaveform (sketch->second, sketchOf (phrase, sketch->second.length));
        }
    }
    if (write)
    {
        EXPECT_TRUE (fingerprintFile().replaceWithText (written));
        EXPECT_TRUE (sketchFile().replaceWithText (writtenSketches));
    }
}

// The comparisons above rely on a render that depends on nothing but the patch.
TEST (SoundFingerprint, RendersOfOnePatchAreIdentical)
{
    const Case c { "unison-noise", -1, { { "unisonVoices", 4.0f }, { "noiseGain", -12.0f }, { "osc1Drift", 6.0f } } };
    const auto first = renderCase (c), second = renderCase (c);
    ASSERT_EQ (first.audio.getNumSamples(), second.audio.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < first.audio.getNumSamples(); ++i)
            ASSERT_EQ (first.audio.getSample (ch, i), second.audio.getSample (ch, i)) << "sample " << i;
}

// The sketch stands in for a sample-by-sample null: it must read a known
// residual (a gain error, a small delay) as the full comparison does.
TEST (SoundFingerprint, NullSketchReadsTheResidualOfAFullComparison)
{
    Phrase reference;
    reference.releaseSample = 48000;
    reference.audio.setSize (2, 96000);
    for (int i = 0; i < reference.audio.getNumSamples(); ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto fade = i < reference.releaseSample ? 1.0 : std::exp (-8.0 * (t - 1.0));
        reference.audio.setSample (0, i, (float) (0.3 * fade * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
        reference.audio.setSample (1, i, (float) (0.2 * fade * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t)));
    }
    const auto expected = sketchOf (reference, reference.audio.getNumSamples());

    struct Change
    {
        const char* what;
        std::function<float (const juce::AudioBuffer<float>&, int, int)> sample;
    };
    const Change changes[] {
        { "0.01 dB louder", [] (const auto& a, int ch, int i) { return a.getSample (ch, i) * 1.00115f; } },
        { "0.1 dB louder", [] (const auto& a, int ch, int i) { return a.getSample (ch, i) * 1.0116f; } },
        { "one sample late", [] (const auto& a, int ch, int i) { return i > 0 ? a.getSample (ch, i - 1) : 0.0f; } },
    };
    for (const auto& change : changes)
    {
        Phrase changed = reference;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.audio.getNumSamples(); ++i)
                changed.audio.setSample (ch, i, change.sample (reference.audio, ch, i));
        const auto actual = sketchOf (changed, reference.audio.getNumSamples());
        const int bounds[] { 0, 4800, 48000, 96000 };
        for (int s = 0; s < stretchCount; ++s)
        {
            double signal = 0.0, residual = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = bounds[s]; i < bounds[s + 1]; ++i)
                {
                    const double r = reference.audio.getSample (ch, i), d = changed.audio.getSample (ch, i) - r;
                    signal += r * r;
                    residual += d * d;
                }
            EXPECT_NEAR (nullDb (expected.stretches[(size_t) s], actual.stretches[(size_t) s]), 10.0 * std::log10 (residual / signal), 3.0)
                << change.what << ", " << stretchNames[s];
        }
    }
    EXPECT_EQ (nullDb (expected.stretches[1], sketchOf (reference, reference.audio.getNumSamples()).stretches[1]), -200.0);
}
