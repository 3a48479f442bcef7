#include "fx/extended/PitchHarmony.h"

#include <algorithm>
#include <limits>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int32_t ringLength = 256;
constexpr int32_t analysisHop = 64;
constexpr int32_t correlationLength = 100;

struct Scale
{
    std::array<int32_t, 7> steps;
    int32_t length;
};

constexpr std::array<Scale, 6> scales { {
    { { 0, 2, 4, 5, 7, 9, 11 }, 7 },
    { { 0, 2, 3, 5, 7, 8, 10 }, 7 },
    { { 0, 2, 3, 5, 7, 8, 11 }, 7 },
    { { 0, 2, 3, 5, 7, 9, 10 }, 7 },
    { { 0, 2, 4, 5, 7, 9, 10 }, 7 },
    { { 0, 2, 4, 7, 9, 0, 0 }, 5 },
} };

int32_t floorDivide (int32_t a, int32_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

void PitchHarmony::prepare (const ExtendedFxState& state)
{
    echoCoefficient = state.onePoleCoefficient (6500.0f);
    echoCoefficientRate = state.sampleRate;
    reset();
}

void PitchHarmony::reset() noexcept
{
    echoLowpass.fill (0.0f);
    harmonyValid = false;
}

// The tracker takes every D-th sample into its ring and, once the ring is
// full, looks for the period every 64 entries.
void PitchHarmony::trackPitch (ExtendedFxState& state, float x) noexcept
{
    const auto decimation = (uint64_t) std::max (1, state.analysisDecimation);
    if (state.sampleCounter % decimation != 0)
        return;

    auto& ring = state.detector.pitchRing;
    ring[(size_t) std::clamp (state.pitchRingPosition, 0, ringLength - 1)] = x;
    state.pitchRingPosition = (state.pitchRingPosition + 1) % ringLength;
    ++state.pitchRingCount;

    if (state.pitchRingCount >= ringLength && state.pitchRingCount % analysisHop == 0)
        analysePitch (state);

    // Past a full ring only the count's place among the hops matters; keeping
    // it small lets the tracker run for days without the count overflowing.
    if (state.pitchRingCount >= 2 * ringLength)
        state.pitchRingCount -= ringLength;
}

// Normalised autocorrelation of the 100 newest entries: the first lag from 3
// on that peaks above 0.85 is the period.
void PitchHarmony::analysePitch (ExtendedFxState& state) noexcept
{
    std::array<float, ringLength> x {};
    const auto& ring = state.detector.pitchRing;
    const auto start = std::clamp (state.pitchRingPosition, 0, ringLength - 1);
    for (int32_t j = 0; j < ringLength; ++j)
        x[(size_t) j] = ring[(size_t) ((start + j) % ringLength)]; // oldest first

    const auto decimatedRate = state.sampleRate / (double) std::max (1, state.analysisDecimation);
    const auto longestLag = std::min (150, (int32_t) (decimatedRate / 40.0));
    const auto first = ringLength - correlationLength;

    double energy = 0.0;
    for (int32_t t = first; t < ringLength; ++t)
        energy += (double) x[(size_t) t] * (double) x[(size_t) t];

    const auto correlation = [&x, first, energy] (int32_t lag) noexcept {
        double product = 0.0, lagged = 0.0;
        for (int32_t t = first; t < ringLength; ++t)
        {
            const auto y = (double) x[(size_t) (t - lag)];
            product += (double) x[(size_t) t] * y;
            lagged += y * y;
        }
        return product / std::sqrt (std::max (lagged * energy, 1.0e-16));
    };

    // Lag 3 must rise above a real lag 2 to count as a peak: taken as 0, any
    // low note, whose correlation only falls from lag 0 to its period, would
    // pass at lag 3 and read as the highest note the tracker knows.
    double before = 0.0, previous = correlation (2); // r at lags i - 2 and i - 1
    for (int32_t i = 3; i <= longestLag; ++i)
    {
        const auto r = correlation (i);

        if (i > 3 && previous > 0.85 && previous > before && previous >= r)
        {
            state.detectedNote = (float) (69.0 + 12.0 * std::log2 (decimatedRate / (440.0 * (double) (i - 1))));
            return;
        }

        before = previous;
        previous = r;
    }
}

// The scale note nearest the tracked pitch (the first found on a tie, so the
// lower one) and its degree counted from the root's octave 0. The search runs
// only when the note, root, scale or steps changed.
PitchHarmony::Harmony PitchHarmony::harmonyKey (const ExtendedFxState& state) noexcept
{
    Harmony key;
    key.note = (int32_t) std::round (state.detectedNote);
    key.root = (int32_t) std::round (state.param (4));
    key.scale = std::clamp ((int32_t) std::round (state.param (5)), 0, 5);
    key.steps = (int32_t) std::round (state.param (0));
    return key;
}

bool PitchHarmony::sameKey (const Harmony& a, const Harmony& b) noexcept
{
    return a.note == b.note && a.root == b.root && a.scale == b.scale && a.steps == b.steps;
}

const PitchHarmony::Harmony& PitchHarmony::findHarmony (const ExtendedFxState& state) noexcept
{
    auto key = harmonyKey (state);
    if (harmonyValid && sameKey (key, harmony))
        return harmony;

    const auto& scale = scales[(size_t) key.scale];
    auto bestDistance = std::numeric_limits<int32_t>::max();
    key.nearest = key.note;
    for (int32_t octave = -2; octave <= 11; ++octave)
    {
        for (int32_t k = 0; k < scale.length; ++k)
        {
            const auto candidate = key.root + 12 * octave + scale.steps[(size_t) k];
            const auto distance = std::abs (candidate - key.note);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                key.nearest = candidate;
                key.degree = octave * scale.length + k;
            }
        }
    }

    harmony = key;
    harmonyValid = true;
    return harmony;
}

// Semitones from the nearest scale note to the note (i + 1) x STEPS degrees above it.
int32_t PitchHarmony::harmonyInterval (const Harmony& harmony, int32_t voice) noexcept
{
    const auto& scale = scales[(size_t) harmony.scale];
    const auto h = scale.length;
    const auto target = harmony.degree + harmony.steps * (voice + 1);
    const auto u = floorDivide (target, h);
    return harmony.root + 12 * u + scale.steps[(size_t) (target - h * u)] - harmony.nearest;
}

int32_t PitchHarmony::voiceCount (const ExtendedFxState& state) noexcept
{
    const auto mode = state.mode();
    return mode == pitchShift                         ? 1
           : (mode == microDetune || mode == doubler) ? 2
                                                      : (int32_t) std::clamp (std::round (state.param (1)), 1.0f, 4.0f);
}

double PitchHarmony::voiceSemitones (const ExtendedFxState& state, const Harmony* chord, int32_t voice) noexcept
{
    switch (state.mode())
    {
        case diatonicHarmony: return chord != nullptr ? (double) harmonyInterval (*chord, voice) : 0.0;
        case octaver:         return std::array<double, 4> { -12.0, -24.0, 12.0, 24.0 }[(size_t) std::clamp (voice, 0, 3)];
        case microDetune:
        case doubler:         return (voice % 2 == 0 ? -1.0 : 1.0) * (double) state.param (2) * 0.01;
        default:              return (double) (voice + 1) * (double) state.param (0);
    }
}

bool PitchHarmony::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    const auto mode = state.mode();
    if (mode == crystalEcho)
        return echoLowpass[0] == 0.0f && echoLowpass[1] == 0.0f && echoCoefficientRate == state.sampleRate
            && state.crystalReverb.restsOnSilence();
    if (mode != diatonicHarmony)
        return true;
    const auto& ring = state.detector.pitchRing;
    return onlyZeros (ring) && harmonyValid
        && sameKey (harmonyKey (state), harmony);
}

void PitchHarmony::advanceSilence (ExtendedFxState& state, int samples) const noexcept
{
    if (samples <= 0)
        return;

    if (state.mode() == diatonicHarmony)
    {
        // The tracker's entries on every D-th tick of the clock (which the
        // frame has already moved past them): zeros over zeros, each analysis
        // finding no period.
        const auto d = (uint64_t) std::max (1, state.analysisDecimation);
        const auto first = state.sampleCounter - (uint64_t) samples;
        const auto toFirst = (d - first % d) % d;
        const auto entries = toFirst < (uint64_t) samples ? ((uint64_t) samples - toFirst - 1) / d + 1 : 0;
        for (uint64_t i = 0; i < entries; ++i)
        {
            state.pitchRingPosition = (state.pitchRingPosition + 1) % ringLength;
            if (++state.pitchRingCount >= 2 * ringLength)
                state.pitchRingCount -= ringLength;
        }
    }

    if (state.mode() == crystalEcho)
        state.crystalReverb.advanceSilence (samples);

    const auto* chord = state.mode() == diatonicHarmony ? &harmony : nullptr;
    const auto windowMs = (double) state.param (3);
    for (int32_t i = 0; i < voiceCount (state); ++i)
        state.advancePitchVoice (i, voiceSemitones (state, chord, i), windowMs, samples);
}

void PitchHarmony::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto windowMs = (double) state.param (3);
    const auto voices = voiceCount (state);

    const Harmony* chord = nullptr;
    if (mode == diatonicHarmony)
    {
        trackPitch (state, 0.5f * (left + right));
        chord = &findHarmony (state);
    }

    const auto ms = state.samplesPerMs();

    // Crystal Echo's reversed readers: one window of three pitch windows, the
    // right reader half a window behind the left, each under its own sine
    // window so that both jump back silently.
    float echoLeft = 0.0f, echoRight = 0.0f;
    if (mode == crystalEcho)
    {
        const auto echoWindow = (uint64_t) std::max (32, (int32_t) (3.0 * windowMs * ms));
        const auto qLeft = state.sampleCounter % echoWindow;
        const auto qRight = (state.sampleCounter + echoWindow / 2) % echoWindow;
        const auto gLeft = (float) std::sin (pi * (double) qLeft / (double) echoWindow);
        const auto gRight = (float) std::sin (pi * (double) qRight / (double) echoWindow);
        echoLeft = 0.4f * gLeft * state.readHistory (0, (double) (2 * qLeft + 1));
        echoRight = 0.4f * gRight * state.readHistory (1, (double) (2 * qRight + 1));
    }

    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int32_t i = 0; i < voices; ++i)
    {
        const auto s = voiceSemitones (state, chord, i);

        float vLeft, vRight;
        if (mode == pitchShift && std::abs (s) < 0.0001)
        {
            vLeft = left;
            vRight = right;
        }
        else
        {
            vLeft = state.pitchVoice (0, i, windowMs);
            vRight = state.pitchVoice (1, i, windowMs);

            if (mode == doubler)
            {
                vLeft = 0.75f * vLeft + 0.25f * state.readHistory (0, (9.0 * i + 18.0) * ms);
                vRight = 0.75f * vRight + 0.25f * state.readHistory (1, (27.0 - 9.0 * i) * ms);
            }
            else if (mode == crystalEcho)
            {
                vLeft = 0.6f * vLeft + echoLeft;
                vRight = 0.6f * vRight + echoRight;
            }
        }

        const auto x = voices == 1 ? 0.0f : 2.0f * (float) i / (float) (voices - 1) - 1.0f;
        sumLeft += (1.0f - 0.5f * x) * vLeft / (float) voices;
        sumRight += (1.0f + 0.5f * x) * vRight / (float) voices;

        state.advancePitchVoice (i, s, windowMs);
    }

    if (mode == crystalEcho)
    {
        if (echoCoefficientRate != state.sampleRate)
        {
            echoCoefficientRate = state.sampleRate;
            echoCoefficient = state.onePoleCoefficient (6500.0f);
        }

        const auto feedback = state.param (6) * 0.01f;
        const auto yLeft = ExtendedFxState::onePoleStep (sumLeft, echoCoefficient, echoLowpass[0]);
        const auto yRight = ExtendedFxState::onePoleStep (sumRight, echoCoefficient, echoLowpass[1]);
        state.addToCurrentHistory (0, yLeft * feedback);
        state.addToCurrentHistory (1, yRight * feedback);

        sumLeft = 0.7f * sumLeft + 0.3f * state.readHistory (0, 310.0 * ms);
        sumRight = 0.7f * sumRight + 0.3f * state.readHistory (1, 420.0 * ms);
        state.crystalReverb.process (sumLeft, sumRight);
    }

    left = sumLeft;
    right = sumRight;
}
} // namespace orvel::fx
