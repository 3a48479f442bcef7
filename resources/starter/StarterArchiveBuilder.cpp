// Builds the starter archive that the program carries: generated wavetables,
// each with its description file, the starter presets and "manifest.json",
// packed as a ZIP of stored entries with fixed times. The waveforms come from
// integer arithmetic and a sine table of our own, so the same sources give the
// same bytes and the same SHA-256 on every build.
//
// Usage: orvel_starter_builder <output.zip> <program version>
//
// The build fails (exit code 1, with a reason) when a preset id repeats, a
// preset names a parameter or wavetable the archive does not know or a value
// outside its range, a wavetable is not analysed as it was meant to be, or an
// entry breaks the installer's rules.

#include "content/WavetableLayout.h"
#include "resources/starter/StarterParameterRanges.h"
#include "resources/starter/StarterPresets.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Table ids and preset ids both start with this. A table's id is the prefix plus its full file
// name, as in "factory:starter:v1:Sync Sweep.wav", so renaming a file also changes the id presets
// must use.
constexpr const char* starterIdPrefix = "factory:starter:v1:";
constexpr size_t maximumEntryBytes = 4 * 1024 * 1024 - 1;
constexpr double sampleRate = 48000.0;
// Half of sineSteps; additiveFrame relies on that ratio to hit table entries exactly.
constexpr int tableSize = 2048;

// The exception reaches main, which prints the reason and returns 1.
[[noreturn]] void fail (const std::string& reason)
{
    throw std::runtime_error (reason);
}

bool same (double a, double b) { return ! (a < b) && ! (a > b); }

//==============================================================================
// Deterministic sine: a 4096-step table from a Taylor series, so no waveform
// depends on the C library's transcendental functions.
double seriesSine (double x) // |x| <= pi / 2
{
    // Each term comes from the one before it, so no factorial or power is computed: for n = 1 the
    // factor is -x2 / 6. The last term used is of order 25, and at pi / 2 the next one would be
    // near 2e-23, far below the precision of a double.
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 12; ++n)
    {
        term *= -x2 / (double) ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double pi = 3.14159265358979323846;
constexpr int sineSteps = 4096; // one turn

const std::array<double, sineSteps>& sineTable()
{
    // Built once, on first use. Only a quarter turn is calculated; the other three quarters are
    // copies or negations of it, which makes the table exactly symmetrical.
    static const auto table = [] {
        std::array<double, sineSteps> t {};
        for (int j = 0; j <= sineSteps / 4; ++j)
        {
            const double value = seriesSine (pi * 0.5 * (double) j / (double) (sineSteps / 4));
            t[(size_t) j] = value;                                           // 0 .. quarter
            t[(size_t) ((sineSteps / 2 - j) % sineSteps)] = value;             // quarter .. half
            t[(size_t) ((sineSteps / 2 + j) % sineSteps)] = -value;            // half .. three quarters
            // For j = 0 the index wraps to entry 0, and the condition keeps a positive zero there
            // instead of overwriting it with -0.0.
            t[(size_t) ((sineSteps - j) % sineSteps)] = j == 0 ? 0.0 : -value; // .. full turn
        }
        return t;
    }();
    return table;
}

// sin (2 pi steps / 4096) for any integer number of steps.
double sineAt (int64_t steps)
{
    // The remainder of a negative number is negative in C++, so a turn is added and the result
    // reduced again: -1 becomes 4095, and 5 stays 5.
    const auto wrapped = ((steps % sineSteps) + sineSteps) % sineSteps;
    return sineTable()[(size_t) wrapped];
}

// sin of any angle, for the recording's filters and partials.
double sineOf (double angle)
{
    // The angle is folded into the range seriesSine accepts. For 3 pi / 2, turns is 0.75 and x is
    // 3 pi / 2; taking off pi leaves pi / 2 with the sign reversed, so the result is -1. Using
    // floor makes negative angles work too.
    const double turns = angle / (2.0 * pi);
    double x = (turns - std::floor (turns)) * 2.0 * pi; // 0 .. 2 pi
    double sign = 1.0;
    if (x > pi)
    {
        x -= pi;
        sign = -1.0;
    }
    if (x > pi * 0.5)
        x = pi - x;
    return sign * seriesSine (x);
}

//==============================================================================
// One frame of 2048 samples from harmonic amplitudes and phases (in steps of
// 1/4096 turn): sample i of harmonic k is at 2 k i steps.
std::vector<double> additiveFrame (const std::vector<double>& amplitudes, const std::vector<int64_t>& phases)
{
    std::vector<double> frame ((size_t) tableSize, 0.0);
    // Harmonic 0 is skipped, so amplitudes[0] has no effect. A phase list must be empty, meaning
    // all phases are zero, or at least as long as the amplitudes.
    for (size_t k = 1; k < amplitudes.size(); ++k)
    {
        if (same (amplitudes[k], 0.0))
            continue;
        const auto harmonic = (int64_t) k;
        const auto phase = phases.empty() ? int64_t (0) : phases[k];
        // The 2048 samples of harmonic 1 cover exactly 4096 steps, so the frame loops without a
        // seam. For k = 3, sample 512 is at step 3072, three quarters of a turn, where the sine is
        // -1.
        for (int i = 0; i < tableSize; ++i)
            frame[(size_t) i] += amplitudes[k] * sineAt (2 * harmonic * i + phase);
    }
    return frame;
}

// The mean goes first so that the peak is measured around zero. A silent buffer stays silent, as
// the scaling is skipped when the largest value is 0. The buffer must not be empty, because the
// mean divides by its size.
void removeMeanAndNormalise (std::vector<double>& samples, double peak)
{
    double mean = 0.0;
    for (const auto v : samples)
        mean += v;
    mean /= (double) samples.size();

    double largest = 0.0;
    for (auto& v : samples)
    {
        v -= mean;
        largest = std::max (largest, std::abs (v));
    }

    if (largest > 0.0)
        for (auto& v : samples)
            v *= peak / largest;
}

// Both ends are reached: with 64 frames, frame 0 gives 0 and frame 63 gives 1. A single frame
// gives 0 rather than dividing by zero.
double ramp (int frame, int frames) { return frames > 1 ? (double) frame / (double) (frames - 1) : 0.0; }

using Table = std::vector<std::vector<double>>;

// Builds four spectra and blends neighbouring ones, going from sine through triangle and saw to
// square. Harmonics end at 512, half of what a 2048-sample frame can hold.
Table analogMorph (int frames)
{
    Table table;
    for (int f = 0; f < frames; ++f)
    {
        const double t = ramp (f, frames) * 3.0;
        std::vector<double> sine (513, 0.0), triangle (513, 0.0), saw (513, 0.0), square (513, 0.0);
        sine[1] = 1.0;
        for (int k = 1; k <= 512; ++k)
        {
            const double kk = (double) k;
            // The alternating signs make the saw start at zero and rise, with its jump in the
            // middle of the frame. It therefore lines up with the triangle and square, which also
            // start a cycle at sample 0.
            saw[(size_t) k] = (k % 2 == 1 ? 2.0 : -2.0) / (pi * kk);
            if (k % 2 == 1)
            {
                // k / 2 is 0, 1, 2 for k = 1, 3, 5, so the sign alternates over the odd harmonics,
                // as a triangle needs.
                triangle[(size_t) k] = ((k / 2) % 2 == 0 ? 8.0 : -8.0) / (pi * pi * kk * kk);
                square[(size_t) k] = 4.0 / (pi * kk);
            }
        }

        const auto& from = t < 1.0 ? sine : (t < 2.0 ? triangle : saw);
        const auto& to = t < 1.0 ? triangle : (t < 2.0 ? saw : square);
        // For t = 1.5 this gives 0.5, half triangle and half saw. The last frame has t = 3, where
        // the inner limit of 2 yields u = 1, a pure square; a plain floor of 3 would give 0 and
        // fall back to the saw.
        const double u = std::min (1.0, t - std::floor (std::min (t, 2.0)));
        std::vector<double> mixed (513, 0.0);
        for (size_t k = 0; k < mixed.size(); ++k)
            mixed[k] = from[k] * (1.0 - u) + to[k] * u;

        auto frame = additiveFrame (mixed, {});
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

// A resonance moves from harmonic 2 to harmonic 48 while it widens from 1.5 to 5.5 harmonics.
// Every frame is normalised by itself, so loudness does not follow the sweep.
Table glassHarmonics (int frames)
{
    Table table;
    for (int f = 0; f < frames; ++f)
    {
        const double t = ramp (f, frames);
        const double centre = 2.0 + 46.0 * t;
        const double width = 1.5 + 4.0 * t;
        std::vector<double> amplitudes (129, 0.0);
        std::vector<int64_t> phases (129, 0);
        for (int k = 1; k <= 128; ++k)
        {
            const double distance = ((double) k - centre) / width;
            amplitudes[(size_t) k] = 1.0 / (1.0 + distance * distance) / std::sqrt ((double) k);
            // Phases that grow with the square of k keep the harmonics from all peaking at the
            // same sample. For k = 12 the product is 5328, which wraps to step 1232.
            phases[(size_t) k] = (int64_t) ((k * k * 37) % sineSteps);
        }
        // Keeps the pitch audible once the resonance has moved away: in the last frame the curve
        // alone leaves harmonic 1 only about 0.014.
        amplitudes[1] += 0.6;

        auto frame = additiveFrame (amplitudes, phases);
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

Table vowelFormants (int frames)
{
    struct Vowel
    {
        double f1, f2, f3;
    };
    static constexpr Vowel vowels[] { { 800, 1150, 2900 }, { 400, 1600, 2700 }, { 270, 2300, 3000 }, { 450, 800, 2830 }, { 325, 700, 2530 } };
    // Links the formants in Hz to harmonic numbers: 800 Hz falls between harmonics 7 and 8. The
    // finished table holds harmonics only, so its formants move with the note played.
    constexpr double fundamental = 110.0;

    Table table;
    for (int f = 0; f < frames; ++f)
    {
        const double position = ramp (f, frames) * 4.0;
        // The last frame has position 4, and the limit keeps it on the pair 3 and 4 with u = 1
        // instead of reading past the array. At position 2.5 the first formant is halfway between
        // 270 and 450, which is 360.
        const auto index = std::min (3, (int) position);
        const double u = position - (double) index;
        const auto& a = vowels[index];
        const auto& b = vowels[index + 1];
        const double formants[3] { a.f1 + (b.f1 - a.f1) * u, a.f2 + (b.f2 - a.f2) * u, a.f3 + (b.f3 - a.f3) * u };
        static constexpr double gains[3] { 1.0, 0.5, 0.25 };
        static constexpr double bandwidths[3] { 90.0, 120.0, 180.0 };

        std::vector<double> amplitudes (181, 0.0);
        for (int k = 1; k <= 180; ++k)
        {
            const double hz = fundamental * (double) k;
            // The small floor keeps harmonics between and above the formants from vanishing; the
            // division by k below tilts the whole spectrum downwards.
            double shape = 0.02;
            for (int n = 0; n < 3; ++n)
            {
                const double distance = (hz - formants[n]) / bandwidths[n];
                shape += gains[n] / (1.0 + distance * distance);
            }
            amplitudes[(size_t) k] = shape / (double) k;
        }

        auto frame = additiveFrame (amplitudes, {});
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

// Each frame is the Fourier series of a pulse, with the duty expressed as a phase. In steps of
// 1/4096 turn, half the duty is the duty times 2048: 1024 steps for 50 % and, rounded from 122.88,
// 123 for 6 %. Whole steps let sineAt read the table directly.
Table pulseWidth (int frames)
{
    Table table;
    for (int f = 0; f < frames; ++f)
    {
        // Duty 50 % down to 6 %, in whole steps of 1/2048 turn.
        const auto halfDuty = (int64_t) std::llround ((0.5 - 0.44 * ramp (f, frames)) * 2048.0);
        std::vector<double> amplitudes (513, 0.0);
        std::vector<int64_t> phases (513, 0);
        for (int k = 1; k <= 512; ++k)
        {
            amplitudes[(size_t) k] = 2.0 / (pi * (double) k) * sineAt ((int64_t) k * halfDuty);
            // The quarter turn makes a cosine of the sine, and the second term moves the pulse's
            // centre to half its width. Its rising edge therefore stays at the start of the frame
            // while the width changes.
            phases[(size_t) k] = sineSteps / 4 - (int64_t) k * halfDuty; // cos (2 pi k t - pi k d)
        }
        auto frame = additiveFrame (amplitudes, phases);
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

// Works on samples instead of harmonics: a two-partial wave is driven up to five times harder and
// reflected back whenever it passes 1 or -1. The growing bias shifts the folds away from symmetry.
Table digitalFold (int frames)
{
    Table table;
    for (int f = 0; f < frames; ++f)
    {
        const double t = ramp (f, frames);
        const double gain = 1.0 + 4.0 * t;
        const double bias = 0.2 * t;
        std::vector<double> frame ((size_t) tableSize);
        for (int i = 0; i < tableSize; ++i)
        {
            const double v = gain * (sineAt (2 * i) + 0.15 * sineAt (4 * i)) + bias + 1.0;
            // The outer fmod makes a negative remainder positive, so -0.5 becomes 3.5. Since v
            // already includes 1, a driven value within -1 to 1 comes out unchanged, while 1.5
            // gives m = 2.5 and folds back to 0.5.
            const double m = std::fmod (std::fmod (v, 4.0) + 4.0, 4.0);
            frame[(size_t) i] = (m < 2.0 ? m : 4.0 - m) - 1.0;
        }
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

Table harmonicSweep (int frames)
{
    Table table;
    for (int f = 0; f < frames; ++f)
    {
        const double t = ramp (f, frames);
        // The corner runs from harmonic 1.5 to 201.5. Squaring t spends more frames on the low
        // end: halfway through it is only at 51.5.
        const double corner = 1.5 + 200.0 * t * t;
        std::vector<double> amplitudes (513, 0.0);
        for (int k = 1; k <= 512; ++k)
        {
            const double r = (double) k / corner;
            // At the corner the roll-off halves the amplitude; at twice the corner it leaves 1/17
            // of it.
            amplitudes[(size_t) k] = (k % 2 == 1 ? 1.0 : -1.0) / (double) k / (1.0 + r * r * r * r);
        }
        auto frame = additiveFrame (amplitudes, {});
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

// Imitates oscillator sync: a saw runs 1 to 6.5 times per frame and is restarted at each frame's
// beginning. With a ratio of 6.5 the last cycle is cut off halfway.
Table syncSweep (int frames)
{
    Table table;
    for (int f = 0; f < frames; ++f)
    {
        const double ratio = 1.0 + 5.5 * ramp (f, frames);
        std::vector<double> frame ((size_t) tableSize);
        for (int i = 0; i < tableSize; ++i)
        {
            const double phase = ratio * (double) i / (double) tableSize;
            frame[(size_t) i] = 2.0 * (phase - std::floor (phase)) - 1.0;
        }
        removeMeanAndNormalise (frame, 0.9);
        table.push_back (std::move (frame));
    }
    return table;
}

// A recording, not a table of cycles: band-passed noise whose band wanders,
// with two soft partials swelling underneath.
std::vector<double> breathTexture (int length)
{
    std::vector<double> out ((size_t) length);
    // A fixed non-zero start value gives the same noise in every build, and zero would make the
    // generator stay at zero.
    uint32_t state = 0x2545F491u;
    double low = 0.0, band = 0.0;
    double phaseA = 0.0, phaseB = 0.0;

    for (int i = 0; i < length; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = (double) state / 2147483648.0 - 1.0;

        const double t = (double) i / (double) (length - 1);
        // Rises from 0 to 1 at the middle and falls back, so the band's centre goes from 400 Hz up
        // to 2400 Hz and returns. The division by length - 1 needs at least two samples.
        const double sweep = t < 0.5 ? t * 2.0 : 2.0 - t * 2.0;
        const double centre = 400.0 + 2000.0 * sweep * sweep;
        const double coefficient = 2.0 * sineOf (pi * centre / sampleRate);
        // One step of a state-variable filter. high uses the previous low and band, and low then
        // uses the band just updated, so the three lines must keep their order. The factor 0.35 is
        // the damping; a smaller one narrows the band.
        const double high = noise - low - 0.35 * band;
        band += coefficient * high;
        low += coefficient * band;

        phaseA += 2.0 * pi * 220.0 / sampleRate;
        phaseB += 2.0 * pi * 330.0 / sampleRate;
        // The added quarter turn makes this a cosine, so the swell is 0 at both ends and 1 in the
        // middle.
        const double swell = 0.5 - 0.5 * sineOf (2.0 * pi * t + pi * 0.5);
        const double partials = swell * (0.35 * sineOf (phaseA) + 0.2 * sineOf (phaseB));

        // The smallest of the three wins: 14400 samples are a fade-in of 0.3 s and 24000 a
        // fade-out of 0.5 s at 48 kHz.
        const double fade = std::min ({ 1.0, (double) i / 14400.0, (double) (length - 1 - i) / 24000.0 });
        out[(size_t) i] = (0.5 * band + partials) * fade;
    }

    // Scaled once over the whole length, unlike the tables, so the swell and fades keep their
    // relative loudness.
    removeMeanAndNormalise (out, 0.8);
    return out;
}

//==============================================================================
// WAV files and the samples the program's decoder will see in them.
enum class SampleFormat
{
    int16,
    int24,
    float32
};

// Both members must describe the same samples. The layout analysis in build reads decoded, and its
// result is stored beside the file made from bytes.
struct Wav
{
    Bytes bytes;
    std::vector<float> decoded; // mono, as the decoder delivers it
};

// Low byte first, as WAV and ZIP both require. Bits above the lowest 16 are dropped.
void put16 (Bytes& b, uint32_t v)
{
    b.push_back ((uint8_t) (v & 0xff));
    b.push_back ((uint8_t) ((v >> 8) & 0xff));
}

void put32 (Bytes& b, uint32_t v)
{
    put16 (b, v & 0xffff);
    put16 (b, v >> 16);
}

void putText (Bytes& b, const char* text)
{
    b.insert (b.end(), text, text + std::strlen (text));
}

Wav makeWav (const std::vector<double>& mono, SampleFormat format, int channels)
{
    const uint32_t bytesPerSample = format == SampleFormat::int16 ? 2u : (format == SampleFormat::int24 ? 3u : 4u);
    const auto frameCount = (uint32_t) mono.size();
    const uint32_t dataBytes = frameCount * bytesPerSample * (uint32_t) channels;

    Wav wav;
    auto& b = wav.bytes;
    putText (b, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. No padding is written after the data, so its byte count
    // has to be even, as it is for all the tables built here.
    put32 (b, 36 + dataBytes);
    putText (b, "WAVE");
    putText (b, "fmt ");
    put32 (b, 16);
    // Tag 3 means IEEE float and 1 integer PCM.
    put16 (b, format == SampleFormat::float32 ? 3u : 1u);
    put16 (b, (uint32_t) channels);
    put32 (b, (uint32_t) sampleRate);
    put32 (b, (uint32_t) sampleRate * bytesPerSample * (uint32_t) channels);
    put16 (b, bytesPerSample * (uint32_t) channels);
    put16 (b, bytesPerSample * 8);
    putText (b, "data");
    put32 (b, dataBytes);

    wav.decoded.reserve (mono.size());
    for (const auto x : mono)
    {
        // Without this limit a value beyond full scale would wrap round when the word is masked to
        // its width.
        const double v = std::clamp (x, -1.0, 1.0);
        float decoded = 0.0f;
        uint32_t word = 0;
        switch (format)
        {
            case SampleFormat::int16:
            {
                const auto s = (int32_t) std::lround (v * 32767.0);
                word = (uint32_t) s & 0xffffu;
                // Encoding multiplies by 32767 but decoding divides by 32768, so values come back
                // slightly smaller: 0.9 is stored as 29490 and read as about 0.89996. The analysis
                // has to see that value, not the original.
                decoded = (float) s / 32768.0f;
                break;
            }
            case SampleFormat::int24:
            {
                const auto s = (int32_t) std::lround (v * 8388607.0);
                // The mask keeps the low 24 bits of the two's complement form, so -1 is written as
                // ff ff ff.
                word = (uint32_t) s & 0xffffffu;
                decoded = (float) s / 8388608.0f;
                break;
            }
            case SampleFormat::float32:
            {
                decoded = (float) v;
                // Copies the float's bit pattern; the shifts below then write it low byte first
                // whatever the host's byte order.
                std::memcpy (&word, &decoded, 4);
                break;
            }
        }

        for (int c = 0; c < channels; ++c)
            for (uint32_t k = 0; k < bytesPerSample; ++k)
                b.push_back ((uint8_t) ((word >> (8 * k)) & 0xff));

        // Identical channels average to themselves.
        wav.decoded.push_back (decoded);
    }
    return wav;
}

//==============================================================================
// Text forms the program's XML writer produces, so a starter description file
// reads exactly like one the program wrote itself.
std::string trimFixed (std::string text)
{
    const auto point = text.find ('.');
    if (point == std::string::npos)
        return text;
    auto end = text.size();
    // One digit always stays after the point: "0.500" becomes "0.5" and "2.000" becomes "2.0".
    while (end > point + 2 && text[end - 1] == '0')
        --end;
    return text.substr (0, end);
}

std::string xmlDouble (double value)
{
    const double magnitude = std::abs (value);
    char text[64] {};
    // Zero falls below the lower bound too and is written as "0.0". A value such as 0.000001 or
    // 2000000 stops the build.
    if (! (magnitude > 1.0e-5) || magnitude >= 1.0e6)
    {
        if (! same (value, 0.0))
            fail ("a description value outside the written range");
        return "0.0";
    }

    // The range check above keeps the cast to int within bounds. A whole number gets a single
    // decimal, so the sample rate reads "48000.0".
    if (same ((double) (int) value, value))
    {
        std::snprintf (text, sizeof (text), "%.1f", value);
        return text;
    }

    int places = 10;
    // The places are chosen to give 16 significant digits at every magnitude: 0.5 gets 16 places,
    // 12.5 gets 14 and 1234.5 gets 12. Trailing zeros are trimmed afterwards.
    if (magnitude < 1.0)
        places = magnitude >= 1.0e-1 ? 16 : magnitude >= 1.0e-2 ? 17 : magnitude >= 1.0e-3 ? 18 : magnitude >= 1.0e-4 ? 19 : 20;
    else if (magnitude < 1.0e3)
        places = magnitude < 1.0e1 ? 15 : magnitude < 1.0e2 ? 14 : 13;
    else
        places = magnitude < 1.0e4 ? 12 : magnitude < 1.0e5 ? 11 : 10;

    std::snprintf (text, sizeof (text), "%.*f", places, value);
    return trimFixed (text);
}

std::string xmlEscape (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                if ((unsigned char) c < 32 || (unsigned char) c > 126)
                    out += "&#" + std::to_string ((int) (unsigned char) c) + ";";
                else
                    out += c;
        }
    }
    return out;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One element in the framework's layout: attributes wrap onto a new line once
// a line holds more than 60 characters of them.
std::string element (const std::string& tag, const Attributes& attributes, int indent, bool closed)
{
    std::string out ((size_t) indent, ' ');
    out += "<" + tag;
    // The extra 1 is for the "<". Every attribute brings its own leading space, so wrapped
    // attributes line up under the first one.
    const auto attributeIndent = (size_t) indent + tag.size() + 1;
    size_t lineLength = 0;
    for (const auto& [name, value] : attributes)
    {
        if (lineLength > 60)
        {
            out += "\r\n" + std::string (attributeIndent, ' ');
            lineLength = 0;
        }
        const auto attribute = " " + name + "=\"" + xmlEscape (value) + "\"";
        out += attribute;
        lineLength += attribute.size();
    }
    // With closed false the element stays open, and the caller has to write the closing tag
    // itself.
    out += closed ? "/>" : ">";
    return out;
}

const std::string xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

Bytes toBytes (const std::string& text) { return Bytes (text.begin(), text.end()); }

// The values come from the analysis of the finished samples, not from the recipe. The order of the
// attributes is part of the file's bytes, so moving one changes the archive's hash.
Bytes descriptionFile (const WavetableLayout& layout)
{
    const Attributes attributes {
        { "version", "2" },
        { "frameSize", std::to_string (layout.frameSize) },
        { "sourceFrames", std::to_string (layout.sourceFrames) },
        { "frames", std::to_string (layout.frames) },
        { "sampleRate", xmlDouble (sampleRate) },
        { "confidence", xmlDouble ((double) layout.confidence) },
        { "sampledAudio", layout.sampledAudio ? "1" : "0" },
    };
    return toBytes (xmlHeader + element ("OrvelWavetable", attributes, 0, true) + "\r\n");
}

//==============================================================================
// Presets
const orvel::starter::ParameterRange& rangeFor (const std::string& id)
{
    for (const auto& range : orvel::starter::parameterRanges)
        if (id == range.id)
            return range;
    fail ("a starter preset sets the unknown parameter " + id);
}

// The value 0..1 the parameter takes for a real value: snapped to its step,
// then through the range's skew. Printed with seven decimals, which reads
// back as a value within the parameter's step.
std::string normalisedText (const orvel::starter::ParameterRange& range, float realValue)
{
    using orvel::starter::ParameterKind;
    const double minimum = range.minimum, maximum = range.maximum, interval = range.interval;
    const double value = realValue;
    // isfinite is tested first because a NaN would pass both comparisons.
    if (! std::isfinite (value) || value < minimum || value > maximum)
        fail (std::string ("a starter preset sets ") + range.id + " outside its range");
    if (range.kind != ParameterKind::real && ! same (std::floor (value), value))
        fail (std::string ("a starter preset sets ") + range.id + " to a value that is not a whole step");

    double proportion = 0.0;
    if (range.kind == ParameterKind::real)
    {
        // Steps are counted from the minimum, not from zero. With a minimum of 0 and a step of
        // 0.5, 3.3 becomes 3.5. The clamp matters when the range is not a whole number of steps
        // and rounding up would pass the maximum.
        const double snapped = std::clamp (minimum + interval * std::floor ((value - minimum) / interval + 0.5), minimum, maximum);
        proportion = (snapped - minimum) / (maximum - minimum);
        double skew = range.skew;
        // A positive centre replaces the stored skew by the one that puts the centre at 0.5. For 0
        // to 100 with centre 25 the skew is log 0.5 / log 0.25 = 0.5, and 0.25 to the power 0.5 is
        // 0.5. The centre must lie strictly inside the range.
        if (range.centre > 0.0f)
            skew = std::log (0.5) / std::log (((double) range.centre - minimum) / (maximum - minimum));
        if (! same (skew, 1.0) && proportion > 0.0)
            proportion = std::pow (proportion, skew);
    }
    else
    {
        proportion = (value - minimum) / (maximum - minimum);
    }

    char text[32] {};
    std::snprintf (text, sizeof (text), "%.7f", proportion);
    std::string result (text);
    // The text always contains a point, which stops the loop: "0.2500000" becomes "0.25", while
    // "1.0000000" becomes "1." and then, below, "1".
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    return result;
}

bool beginsWith (const std::string& text, const char* prefix) { return text.rfind (prefix, 0) == 0; }

// The parameter catalogue's group labels, first matching rule wins.
std::string groupFor (const std::string& id)
{
    // The order of the tests decides the label. These prefixes come first, so an id such as "osc2"
    // followed by a unison setting belongs to OSC 2 and does not reach the unison test further
    // down.
    static const std::vector<std::pair<const char*, const char*>> prefixGroups {
        { "nebula", "Doduv ERE / Vareza" }, { "mod", "Modulation Matrix" }, { "lfo1", "LFO 1" }, { "lfo2", "LFO 2" },
        { "lfo3", "LFO 3" }, { "lfo4", "LFO 4" }, { "env2", "ENV 2" }, { "env3", "ENV 3" }, { "env4", "ENV 4" },
        { "mseg1", "MSEG 1" }, { "mseg2", "MSEG 2" }, { "fm4", "Cross Mod" }, { "osc1", "OSC 1" }, { "osc2", "OSC 2" },
        { "osc3", "OSC 3" }, { "osc4", "OSC 4" },
    };
    for (const auto& [prefix, group] : prefixGroups)
        if (beginsWith (id, prefix))
            return group;

    // These ids also begin with "filter", so they must be matched before the general "filter"
    // rule, which would label them Filter 1. The same holds for "filter2" in the next list.
    const std::set<std::string> routing { "filterRouting", "filterBalance", "filterSplitMode", "filterStrictSerial", "filterStereoSpread" };
    if (routing.count (id) != 0)
        return "Filter Routing";

    static const std::vector<std::pair<const char*, const char*>> laterGroups {
        { "filter2", "Filter 2" }, { "fxRack", "FX / Slot Rack" }, { "fxSlot", "FX / Slot Rack" }, { "fxDist", "FX / Distortion" },
        { "fxChorus", "FX / Chorus" }, { "fxPhaser", "FX / Phaser" }, { "fxDelay", "FX / Delay" }, { "fxReverb", "FX / Reverb" },
        { "vector", "Dodeze Dazo" }, { "macro", "Performance / Macros" }, { "arp", "Performance / Arpeggiator" },
        { "chord", "Performance / Chord" }, { "seq", "Performance / Sequencer" },
    };
    for (const auto& [prefix, group] : laterGroups)
        if (beginsWith (id, prefix))
            return group;

    if (id == "performanceTempoBpm")
        return "Performance / Clock";
    if (id == "pitchBendRange")
        return "Performance";

    const std::set<std::string> firstOscillator { "wavetablePosition", "phaseDegrees", "randomPhase", "pan", "coarseSemitones", "fineCents", "oscillatorGain" };
    if (firstOscillator.count (id) != 0)
        return "OSC 1";

    std::string lower (id);
    // The cast avoids undefined behaviour in tolower for negative char values. The lowered copy is
    // used just for the unison search; the other rules are case-sensitive.
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
    if (lower.find ("unison") != std::string::npos || id == "detuneCents" || id == "stereoSpread")
        return "Unison";
    if (beginsWith (id, "sub") || beginsWith (id, "noise"))
        return "Sub / Noise";
    if (beginsWith (id, "filter"))
        return "Filter 1";
    if (id == "syncMode" || id == "fmAmount" || id == "ringAmount")
        return "Cross Mod";

    const std::set<std::string> amp { "attackMs", "decayMs", "sustainPercent", "releaseMs", "velocityAmount" };
    if (amp.count (id) != 0)
        return "Amp";
    const std::set<std::string> voice { "voiceMode", "fixedVelocityEnabled", "fixedVelocityLevel", "glideMs", "retriggerMode" };
    if (voice.count (id) != 0)
        return "Voice";
    if (id == "qualityMode")
        return "Engine";
    if (id == "masterGain")
        return "Master";
    if (beginsWith (id, "finish"))
        return "Output / Finish";
    return "Other";
}

Bytes presetFile (const orvel::starter::StarterPreset& preset, const std::string& version)
{
    // A constant instead of the clock, so that building twice gives the same bytes.
    const std::string time = "2025-01-15T12:00:00.000Z";
    static const char* const letters[4] { "A", "B", "C", "D" };

    Attributes root {
        { "formatVersion", "2" }, { "minimumReaderVersion", "1" }, { "stateSchemaVersion", "1" }, { "dependencySchemaVersion", "1" },
        { "pluginVersion", version }, { "presetId", preset.id }, { "createdUtc", time }, { "modifiedUtc", time },
        { "name", preset.name }, { "category", preset.category }, { "author", "Fenmarrow" }, { "description", preset.description },
    };
    // Gives oscAWavetableId to oscDWavetableId, the same names the processor uses for its four
    // slot properties.
    for (int i = 0; i < 4; ++i)
        root.push_back ({ std::string ("osc") + letters[i] + "WavetableId", preset.wavetables[i] });

    std::string text = xmlHeader + element ("OrvelPreset", root, 0, false) + "\r\n";
    text += element ("Metadata",
                     { { "bank", "Starter" }, { "author", "Fenmarrow" }, { "description", preset.description },
                       { "type", preset.category }, { "character", preset.character }, { "genre", preset.genre },
                       { "tags", preset.tags }, { "brightness", std::to_string (preset.brightness) },
                       { "motion", std::to_string (preset.motion) }, { "mpe", "0" }, { "cpu", std::to_string (preset.cpu) } },
                     2, true)
          + "\r\n";

    text += element ("Dependencies", { { "schemaVersion", "1" } }, 2, false) + "\r\n";
    for (int i = 0; i < 4; ++i)
        text += element ("Wavetable", { { "oscillator", letters[i] }, { "id", preset.wavetables[i] }, { "policy", "reference" } }, 4, true)
              + "\r\n";
    text += "  </Dependencies>\r\n";

    text += element ("Parameters", {}, 2, false) + "\r\n";
    // Catches a parameter that is set twice in one preset. rangeFor runs before it, so an unknown
    // id is reported first.
    std::set<std::string> seen;
    for (const auto& value : preset.values)
    {
        const auto& range = rangeFor (value.id);
        if (! seen.insert (value.id).second)
            fail (std::string ("the starter preset ") + preset.id + " sets " + value.id + " twice");
        text += element ("Parameter",
                         { { "id", value.id }, { "value", normalisedText (range, value.value) }, { "group", groupFor (value.id) },
                           { "name", range.name } },
                         4, true)
              + "\r\n";
    }
    // These closing tags are written by hand and must match the open elements and their indent of
    // 2.
    text += "  </Parameters>\r\n</OrvelPreset>\r\n";
    return toBytes (text);
}

//==============================================================================
// The archive
std::string sha256Hex (const Bytes& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE] {};
    unsigned int length = 0;
    // A SHA-256 digest is 32 bytes, so any other length counts as a failure. The text is then
    // always 64 characters.
    if (EVP_Digest (data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        fail ("SHA-256 failed");

    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
    {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

uint32_t crc32Of (const Bytes& data)
{
    // Each entry holds the effect of one byte value on the checksum, so the loop below handles a
    // byte at a time instead of a bit. This is the CRC-32 that ZIP prescribes, with the register
    // inverted at the start and at the end.
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    uint32_t crc = 0xffffffffu;
    for (const auto byte : data)
        crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

struct Entry
{
    std::string name;
    Bytes data;
};

// What the installer accepts below its staging folder.
void checkEntryName (const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find ('\\') != std::string::npos || name.find (':') != std::string::npos)
        fail ("unsafe archive entry name " + name);
    size_t start = 0;
    for (;;)
    {
        const auto end = name.find ('/', start);
        const auto part = name.substr (start, end == std::string::npos ? std::string::npos : end - start);
        // Empty parts cover a doubled slash as well as a trailing one, so "Presets//A" and
        // "Presets/" are both refused, as is "Presets/../A".
        if (part == ".." || part == "." || part.empty())
            fail ("unsafe archive entry name " + name);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Writes each entry's local header and data to out and its directory record to a second buffer,
// which is appended at the end. Sizes and offsets are 32 bits and the entry count 16 bits, which
// sets the limits for the archive.
Bytes zipStored (const std::vector<Entry>& entries)
{
    constexpr uint32_t dosDate = (0u << 9) | (1u << 5) | 1u; // 1980-01-01, time 00:00
    Bytes out, directory;

    for (const auto& entry : entries)
    {
        // Taken before the header is written, because the directory record must point at the
        // header's first byte.
        const auto offset = (uint32_t) out.size();
        const auto crc = crc32Of (entry.data);
        const auto size = (uint32_t) entry.data.size();
        const auto nameLength = (uint32_t) entry.name.size();

        put32 (out, 0x04034b50);
        put16 (out, 10); // version needed: stored
        put16 (out, 0);  // flags
        put16 (out, 0);  // method: stored
        put16 (out, 0);  // time
        put16 (out, dosDate);
        put32 (out, crc);
        // Written twice because a stored entry's compressed and uncompressed sizes are equal. Size
        // and CRC are known beforehand, so no data descriptor has to follow the data.
        put32 (out, size);
        put32 (out, size);
        put16 (out, nameLength);
        put16 (out, 0);
        putText (out, entry.name.c_str());
        out.insert (out.end(), entry.data.begin(), entry.data.end());

        put32 (directory, 0x02014b50);
        put16 (directory, 10); // made by: MS-DOS attributes, version 1.0
        put16 (directory, 10);
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, dosDate);
        put32 (directory, crc);
        put32 (directory, size);
        put32 (directory, size);
        put16 (directory, nameLength);
        put16 (directory, 0); // extra
        put16 (directory, 0); // comment
        put16 (directory, 0); // disk
        put16 (directory, 0); // internal attributes
        put32 (directory, 0); // external attributes: a plain file
        put32 (directory, offset);
        putText (directory, entry.name.c_str());
    }

    // Must be read before the directory is appended; afterwards out.size() would be its end rather
    // than its start.
    const auto directoryOffset = (uint32_t) out.size();
    out.insert (out.end(), directory.begin(), directory.end());
    put32 (out, 0x06054b50);
    put16 (out, 0);
    put16 (out, 0);
    // The first count is for this disk and the second for the whole archive; they agree because
    // there is one disk.
    put16 (out, (uint32_t) entries.size());
    put16 (out, (uint32_t) entries.size());
    put32 (out, (uint32_t) directory.size());
    put32 (out, directoryOffset);
    put16 (out, 0);
    return out;
}

//==============================================================================
struct TableRecipe
{
    const char* fileName;
    SampleFormat format;
    int channels;
    // Called only when build reaches the table, so a faulty preset stops the build before any
    // waveform is computed.
    std::function<std::vector<double>()> samples;
    int expectedFrameSize; // 0 for a recording
    // For a recording this is the number of frames the analysis is expected to choose, not
    // something the samples contain.
    int expectedFrames;
};

std::vector<double> flatten (const Table& table)
{
    std::vector<double> out;
    for (const auto& frame : table)
        out.insert (out.end(), frame.begin(), frame.end());
    return out;
}

// Presets are checked and written first, then the tables are generated and analysed, and the
// manifest is made from the finished entries. The output file is touched only after all checks
// have passed.
int build (const std::string& outputPath, const std::string& version)
{
    // A file name here is also the last part of the table's id, and its presets refer to it by
    // that id. Frame counts passed to the generators must agree with the expected ones at the end
    // of the row.
    const std::vector<TableRecipe> tables {
        { "Analog Morph.wav", SampleFormat::int16, 1, [] { return flatten (analogMorph (64)); }, 2048, 64 },
        { "Glass Harmonics.wav", SampleFormat::int24, 1, [] { return flatten (glassHarmonics (32)); }, 2048, 32 },
        { "Vowel Formants.wav", SampleFormat::int16, 1, [] { return flatten (vowelFormants (64)); }, 2048, 64 },
        { "Pulse Width.wav", SampleFormat::int16, 1, [] { return flatten (pulseWidth (64)); }, 2048, 64 },
        { "Digital Fold.wav", SampleFormat::int16, 2, [] { return flatten (digitalFold (32)); }, 2048, 32 },
        { "Harmonic Sweep.wav", SampleFormat::int16, 1, [] { return flatten (harmonicSweep (64)); }, 2048, 64 },
        { "Sync Sweep.wav", SampleFormat::int24, 1, [] { return flatten (syncSweep (64)); }, 2048, 64 },
        { "Breath Texture.wav", SampleFormat::float32, 1, [] { return breathTexture (150000); }, 0, 74 },
    };

    std::vector<Entry> entries;
    std::set<std::string> tableIds;

    const auto& presets = orvel::starter::starterPresets();
    for (const auto& table : tables)
        tableIds.insert (std::string (starterIdPrefix) + table.fileName);

    std::set<std::string> presetIds, presetPaths;
    for (const auto& preset : presets)
    {
        const std::string id = preset.id;
        // The size test also refuses an id that is the bare prefix with nothing after it.
        if (! beginsWith (id, starterIdPrefix) || id.size() == std::strlen (starterIdPrefix))
            fail ("the starter preset id " + id + " does not begin with " + starterIdPrefix);
        if (! presetIds.insert (id).second)
            fail ("the starter preset id " + id + " is used twice");
        // "factory:core" needs no entry in the archive; every other id must belong to a table in
        // the list above.
        for (const auto* wavetable : preset.wavetables)
            if (std::string (wavetable) != "factory:core" && tableIds.count (wavetable) == 0)
                fail ("the starter preset " + id + " uses the missing wavetable " + wavetable);

        // Two presets with different ids can still share a category and a name, which is why paths
        // are checked separately from ids.
        const auto path = std::string ("Presets/") + preset.category + "/" + preset.name + ".orvelpreset";
        if (! presetPaths.insert (path).second)
            fail ("two starter presets would be written to " + path);
        entries.push_back ({ path, presetFile (preset, version) });
    }
    // Only presets are in the list at this point, so they end up sorted by path and the tables
    // follow in recipe order. Paths are unique, so the result does not depend on how the sort
    // treats equals.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const auto& table : tables)
    {
        const auto wav = makeWav (table.samples(), table.format, table.channels);
        // Runs on the decoded samples, after rounding to the file's format. For a recording the
        // frame size is not compared, only the frame count and the flag.
        const auto layout = analyseWavetableLayout (wav.decoded);
        const bool recording = table.expectedFrameSize == 0;
        if (layout.sampledAudio != recording || layout.frames != table.expectedFrames
            || (! recording && layout.frameSize != table.expectedFrameSize))
            fail (std::string (table.fileName) + " is analysed as " + std::to_string (layout.frames) + " frames of "
                  + std::to_string (layout.frameSize) + (layout.sampledAudio ? " (a recording)" : ""));

        // Drops the last four characters, so each file name must end in ".wav": "Pulse Width.wav"
        // is described by "Pulse Width.orvelwt".
        const std::string base (table.fileName, std::strlen (table.fileName) - 4);
        entries.push_back ({ std::string ("Wavetables/") + table.fileName, wav.bytes });
        entries.push_back ({ "Wavetables/" + base + ".orvelwt", descriptionFile (layout) });
    }

    // The version here is a literal of its own; the one from the command line goes into the
    // presets instead.
    std::string manifest = "{\n  \"schema\": 1,\n  \"version\": \"1.0.3\",\n  \"presets\": " + std::to_string (presets.size())
                         + ",\n  \"wavetables\": " + std::to_string (tables.size()) + ",\n  \"files\": {";
    std::set<std::string> names;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        checkEntryName (entry.name);
        if (! names.insert (entry.name).second)
            fail ("the archive entry " + entry.name + " is written twice");
        if (entry.data.empty() || entry.data.size() > maximumEntryBytes)
            fail ("the archive entry " + entry.name + " is empty or larger than an entry may be");
        // Names go into the JSON unescaped, so a quote would end the string early. checkEntryName
        // has already refused backslashes.
        if (entry.name.find ('"') != std::string::npos)
            fail ("the archive entry name " + entry.name + " cannot stand in the manifest");
        manifest += (i == 0 ? "\n    \"" : ",\n    \"") + entry.name + "\": \"" + sha256Hex (entry.data) + "\"";
    }
    manifest += "\n  }\n}\n";
    // Added after the loop, as a file cannot contain its own hash. The "files" list therefore
    // covers every entry but this one.
    entries.push_back ({ "manifest.json", toBytes (manifest) });

    const auto archive = zipStored (entries);
    // The archive is written under a second name and renamed once the inner block has closed the
    // file. If the write fails here, an earlier archive at the output path is left as it was.
    const auto temporary = outputPath + ".partial";
    {
        std::ofstream file (temporary, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (archive.data()), (std::streamsize) archive.size());
        if (! file)
            fail ("cannot write " + temporary);
    }
    if (std::rename (temporary.c_str(), outputPath.c_str()) != 0)
        fail ("cannot replace " + outputPath);

    // The printed hash covers the whole archive, which makes it easy to compare two builds.
    std::printf ("Starter archive: %zu entries, %zu bytes, SHA-256 %s\n", entries.size(), archive.size(), sha256Hex (archive).c_str());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Wrong usage returns 2, which tells it apart from a failed build, which returns 1. argv[0] is
    // read only if it exists, since argc may be 0.
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <output.zip> <program version>\n", argc > 0 ? argv[0] : "orvel_starter_builder");
        return 2;
    }

    try
    {
        return build (argv[1], argv[2]);
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "Starter archive not built: %s\n", error.what());
        return 1;
    }
}
