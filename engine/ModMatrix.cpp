#include "engine/ModMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{
namespace
{
constexpr int wordCount = ModulationValues::wordCount;
constexpr int synthWordCount = ModulationValues::synthWordCount;

// Destination number -> word, scale, limit. Cutoffs move in semitones (60 per
// unit, at most 8 octaves), pitches in semitones, drives in dB, detune in cents,
// LFO rates and envelope times in octaves, LFO phases in cycles.
constexpr std::array<ModulationWord, ModDestination::count> destinationWords { {
    { -1, 0.0f, 0.0f },   // None
    { 0, 1.0f, 1.0f },    // OSC1 Wave
    { 1, 1.0f, 1.0f },    // OSC2 Wave
    { 4, 60.0f, 96.0f },  // Filter1 Cutoff
    { 5, 1.0f, 1.0f },    // Filter1 Resonance
    { 6, 24.0f, 48.0f },  // OSC1 Pitch
    { 7, 24.0f, 48.0f },  // OSC2 Pitch
    { 10, 1.0f, 1.0f },   // OSC1 Pan
    { 11, 1.0f, 1.0f },   // OSC2 Pan
    { 14, 1.0f, 1.0f },   // OSC1 Level
    { 15, 1.0f, 1.0f },   // OSC2 Level
    { 18, 60.0f, 96.0f }, // Filter2 Cutoff
    { 19, 1.0f, 1.0f },   // Filter2 Resonance
    { 20, 1.0f, 1.0f },   // FM Amount
    { 21, 1.0f, 1.0f },   // Ring Amount
    { 22, 1.0f, 1.0f },   // OSC1 Warp
    { 23, 1.0f, 1.0f },   // OSC2 Warp
    { 2, 1.0f, 1.0f },    // OSC3 Wave
    { 3, 1.0f, 1.0f },    // OSC4 Wave
    { 8, 24.0f, 48.0f },  // OSC3 Pitch
    { 9, 24.0f, 48.0f },  // OSC4 Pitch
    { 12, 1.0f, 1.0f },   // OSC3 Pan
    { 13, 1.0f, 1.0f },   // OSC4 Pan
    { 16, 1.0f, 1.0f },   // OSC3 Level
    { 17, 1.0f, 1.0f },   // OSC4 Level
    { 24, 1.0f, 1.0f },   // OSC3 Warp
    { 25, 1.0f, 1.0f },   // OSC4 Warp
    { 26, 1.0f, 1.0f },   // Vector X
    { 27, 1.0f, 1.0f },   // Vector Y
    { 28, 1.0f, 1.0f },   // Vector Morph
    { 29, 1.0f, 1.0f },   // All OSC Wave
    { 30, 24.0f, 48.0f }, // All OSC Pitch
    { 31, 1.0f, 1.0f },   // All OSC Warp
    { 32, 1.0f, 1.0f },   // Amp Level
    { 33, 1.0f, 1.0f },   // Sub Level
    { 34, 1.0f, 1.0f },   // Noise Level
    { 35, 60.0f, 96.0f }, // Both Filter Cutoff
    { 36, 1.0f, 1.0f },   // Both Filter Resonance
    { 37, 24.0f, 24.0f }, // Filter1 Drive
    { 38, 1.0f, 1.0f },   // Filter1 Mix
    { 39, 2.0f, 2.0f },   // Filter1 Key Track
    { 40, 24.0f, 24.0f }, // Filter2 Drive
    { 41, 1.0f, 1.0f },   // Filter2 Mix
    { 42, 2.0f, 2.0f },   // Filter2 Key Track
    { 43, 1.0f, 1.0f },   // Filter Balance
    { 44, 1.0f, 1.0f },   // Filter Stereo Spread
    { 45, 24.0f, 24.0f }, // Filter1 Cutoff Spread
    { 46, 24.0f, 24.0f }, // Filter2 Cutoff Spread
    { 47, 50.0f, 50.0f }, // Unison Detune
    { 48, 1.0f, 1.0f },   // Unison Stereo Spread
    { 49, 1.0f, 1.0f },   // Unison Curve
    { 50, 50.0f, 50.0f }, // Unison Random Detune
    { 51, 1.0f, 1.0f },   // Unison Random Pan
    { 52, 1.0f, 1.0f },   // OSC1 Character
    { 53, 1.0f, 1.0f },   // OSC2 Character
    { 54, 1.0f, 1.0f },   // OSC3 Character
    { 55, 1.0f, 1.0f },   // OSC4 Character
    { 56, 12.0f, 12.0f }, // OSC1 Drift
    { 57, 12.0f, 12.0f }, // OSC2 Drift
    { 58, 12.0f, 12.0f }, // OSC3 Drift
    { 59, 12.0f, 12.0f }, // OSC4 Drift
    { 60, 4.0f, 4.0f },   // LFO 1 Rate
    { 61, 4.0f, 4.0f },   // LFO 2 Rate
    { 62, 4.0f, 4.0f },   // LFO 3 Rate
    { 63, 4.0f, 4.0f },   // LFO 4 Rate
    { 68, 4.0f, 4.0f },   // ENV 1 Attack
    { 69, 4.0f, 4.0f },   // ENV 1 Decay
    { 70, 4.0f, 4.0f },   // ENV 1 Release
    { 71, 4.0f, 4.0f },   // ENV 2 Attack
    { 72, 4.0f, 4.0f },   // ENV 2 Decay
    { 73, 4.0f, 4.0f },   // ENV 2 Release
    { 74, 4.0f, 4.0f },   // ENV 3 Attack
    { 75, 4.0f, 4.0f },   // ENV 3 Decay
    { 76, 4.0f, 4.0f },   // ENV 3 Release
    { 77, 4.0f, 4.0f },   // ENV 4 Attack
    { 78, 4.0f, 4.0f },   // ENV 4 Decay
    { 79, 4.0f, 4.0f },   // ENV 4 Release
    { 80, 1.0f, 1.0f },   // Filter1 Vowel Morph
    { 81, 24.0f, 24.0f }, // Filter1 Formant Shift
    { 82, 1.0f, 1.0f },   // Filter2 Vowel Morph
    { 83, 24.0f, 24.0f }, // Filter2 Formant Shift
    { 64, 1.0f, 1.0f },   // LFO 1 Phase
    { 65, 1.0f, 1.0f },   // LFO 2 Phase
    { 66, 1.0f, 1.0f },   // LFO 3 Phase
    { 67, 1.0f, 1.0f },   // LFO 4 Phase
} };

constexpr int lfoPhaseWord = 64;

constexpr ModulationWord fxWordFor (const FxModDestination& d) noexcept
{
    if (d.slot < 0 || d.slot >= 16)
        return {};

    switch (d.kind)
    {
        case FxModDestination::input:    return { 84 + d.slot, 24.0f, 24.0f };
        case FxModDestination::output:   return { 100 + d.slot, 12.0f, 12.0f };
        case FxModDestination::mix:      return { 116 + d.slot, 1.0f, 1.0f };
        case FxModDestination::reactor:  return { 132 + 16 * d.control + d.slot, d.control == 1 ? 4.0f : 1.0f, d.control == 1 ? 4.0f : 1.0f };
        case FxModDestination::vidozi:   return { 196 + 16 * d.control + d.slot, d.control == 1 ? 4.0f : 1.0f, d.control == 1 ? 4.0f : 1.0f };
        case FxModDestination::ruzuzudi: return { 260 + 16 * d.control + d.slot, d.control == 3 ? 4.0f : 1.0f, d.control == 3 ? 4.0f : 1.0f };
        case FxModDestination::parameter: return { 324 + 16 * d.slot + d.control, 1.0f, 0.0f };
        default: return {};
    }
}

constexpr std::array<float, wordCount> makeWordLimits() noexcept
{
    std::array<float, wordCount> limits {};
    for (int d = 1; d < ModDestination::count; ++d)
        limits[(size_t) destinationWords[(size_t) d].index] = destinationWords[(size_t) d].limit;

    for (int slot = 0; slot < 16; ++slot)
    {
        for (int kind = FxModDestination::input; kind <= FxModDestination::ruzuzudi; ++kind)
        {
            const int controls = kind <= FxModDestination::mix ? 1 : 4;
            for (int control = 0; control < controls; ++control)
            {
                FxModDestination d;
                d.slot = slot;
                d.kind = kind;
                d.control = control;
                const auto w = fxWordFor (d);
                limits[(size_t) w.index] = w.limit;
            }
        }
    }

    return limits; // the generic parameters stay unlimited
}

constexpr std::array<float, wordCount> wordLimits = makeWordLimits();

// Limits that let a NaN through unchanged: the consumers zero non-finite values themselves.
inline float limitSymmetric (float v, float limit) noexcept
{
    if (v > limit)
        return limit;
    if (v < -limit)
        return -limit;
    return v;
}

inline float limitRange (float v, float lo, float hi) noexcept
{
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

constexpr float twoPi = 6.283185307179586f;

ModMatrix::Curve makeCurve (float curve, int curveMode) noexcept
{
    ModMatrix::Curve c;
    c.amount = limitRange (curve, -1.0f, 1.0f);
    c.linear = std::abs (c.amount) <= 0.000001f;
    c.exponent = (! c.linear && curveMode != 1) ? std::pow (4.0f, c.amount) : 1.0f;
    return c;
}

float smoothingCoefficientFor (float seconds, double rate) noexcept
{
    return seconds > 0.0f ? (float) (1.0 - std::exp (-1.0 / ((double) seconds * rate))) : 0.0f;
}

inline bool sameFloat (float a, float b) noexcept
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

inline uint32_t bitsOf (float x) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// Sums are limited after all routes are added; LFO phase sums that are not
// finite become 0.
inline float limitWord (int word, float v) noexcept
{
    v = limitSymmetric (v, wordLimits[(size_t) word]);
    if (word >= lfoPhaseWord && word < lfoPhaseWord + 4 && ! std::isfinite (v))
        v = 0.0f;
    return v;
}
} // namespace

//==============================================================================
ModulationWord getModDestinationWord (int destination) noexcept
{
    if (destination < 1 || destination >= ModDestination::count)
        return {};
    return destinationWords[(size_t) destination];
}

ModulationWord getFxModDestinationWord (int fxTarget) noexcept
{
    return fxWordFor (FxModDestination::decode (fxTarget));
}

float getModulationWordLimit (int word) noexcept
{
    return word >= 0 && word < wordCount ? wordLimits[(size_t) word] : 0.0f;
}

//==============================================================================
bool ModMatrix::isRouteActive (const ModRoute& route) noexcept
{
    if (! route.enabled || route.source == 0 || (route.destination == 0 && route.fxTarget == 0))
        return false;

    const bool macroSource = route.source >= ModSource::macro1 && route.source <= ModSource::macro8;
    if (route.macroRangeEnabled && macroSource)
        return route.macroRangeMin != 0.0f || route.macroRangeMax != 0.0f;

    return route.amount != 0.0f;
}

void ModMatrix::prepare (double newSampleRate) noexcept
{
    // A rate that is not finite would freeze or poison every coefficient; keep the last one.
    if (std::isfinite (newSampleRate))
        sampleRate = newSampleRate > 1.0 ? newSampleRate : 1.0;

    compile (routes);
    reset();
}

void ModMatrix::reset() noexcept
{
    smoothedOutputs.fill (0.0f);
    smoothingStarted.fill (false);
    settled.fill (false);
}

void ModMatrix::compile (const std::array<ModRoute, modRouteCount>& newRoutes) noexcept
{
    const bool rateChanged = sampleRate != compiledSampleRate;
    activeCount = 0;
    usedSourceMask = 0;
    curveCached.fill (false);
    settled.fill (false);
    synthWordCountInUse = 0;
    fxWordCountInUse = 0;
    wordsWrittenCount = 0;
    std::array<bool, wordCount> inUse {};
    std::array<bool, wordCount> written {};

    for (int i = 0; i < modRouteCount; ++i)
    {
        const auto index = (size_t) i;
        const ModRoute& held = routes[index];
        const ModRoute& route = newRoutes[index];
        const bool active = isRouteActive (route);

        if (held.enabled != route.enabled || held.source != route.source || held.destination != route.destination
            || held.fxTarget != route.fxTarget || held.via != route.via || held.polarity != route.polarity
            || held.curveMode != route.curveMode || isRouteActive (held) != active)
            smoothingStarted[index] = false;

        const float seconds = limitRange (route.smoothingSeconds, 0.0f, 0.2f);
        if (rateChanged || ! sameFloat (held.smoothingSeconds, route.smoothingSeconds))
            smoothingCoefficients[index] = smoothingCoefficientFor (seconds, sampleRate);

        if (! active)
        {
            // A route that sits out starts afresh when it comes back.
            smoothingStarted[index] = false;
            continue;
        }

        CompiledRoute& c = runtime[index];
        c.source = route.source;
        c.via = route.via;
        c.polarity = route.polarity;
        c.sCurve = route.curveMode == 1;
        c.smoothingActive = seconds > 0.0f;
        c.sourceUnipolar = getModSourceName (route.source).unipolar;
        c.unipolar = route.polarity == 1 ? false : (route.polarity == 2 ? true : c.sourceUnipolar);
        c.viaUnipolar = getModSourceName (route.via).unipolar;
        c.curve = makeCurve (route.curve, route.curveMode);
        c.amount = limitRange (route.amount, -1.0f, 1.0f);
        c.macroMin = limitRange (route.macroRangeMin, -1.0f, 1.0f);
        c.macroMax = limitRange (route.macroRangeMax, -1.0f, 1.0f);
        c.macroRangeActive = route.macroRangeEnabled && route.source >= ModSource::macro1
                             && route.source <= ModSource::macro8;
        c.synthWord = getModDestinationWord (route.destination);
        c.fxWord = getFxModDestinationWord (route.fxTarget);

        activeRoutes[(size_t) activeCount++] = i;

        // Only the words some route writes need limiting; the rest stay 0.
        if (c.synthWord.index >= 0 && ! inUse[(size_t) c.synthWord.index])
        {
            inUse[(size_t) c.synthWord.index] = true;
            synthWordsInUse[(size_t) synthWordCountInUse++] = (int16_t) c.synthWord.index;
        }
        if (c.fxWord.index >= 0 && c.fxWord.limit > 0.0f && ! inUse[(size_t) c.fxWord.index])
        {
            inUse[(size_t) c.fxWord.index] = true;
            fxWordsInUse[(size_t) fxWordCountInUse++] = (int16_t) c.fxWord.index;
        }

        for (const int w : { c.fxWord.index, c.synthWord.index })
        {
            if (w >= 0 && ! written[(size_t) w])
            {
                written[(size_t) w] = true;
                wordsWritten[(size_t) wordsWrittenCount++] = (int16_t) w;
            }
        }

        if (route.source >= 1 && route.source < 64)
            usedSourceMask |= uint64_t { 1 } << route.source;
        if (route.via >= 1 && route.via < 64)
            usedSourceMask |= uint64_t { 1 } << route.via;
    }

    voiceWordsChanged = true;
    globalWordsChanged = true;
    if (&newRoutes != &routes)
        routes = newRoutes;
    compiledSampleRate = sampleRate;
    compiled = true;
}

bool ModMatrix::compileIfChanged (const std::array<ModRoute, modRouteCount>& newRoutes) noexcept
{
    const auto same = [] (const ModRoute& a, const ModRoute& b) noexcept
    {
        // Floats compared bit for bit: a sign of zero or a NaN's payload recompiles.
        return a.enabled == b.enabled && a.source == b.source && a.destination == b.destination
            && bitsOf (a.amount) == bitsOf (b.amount) && a.via == b.via && a.fxTarget == b.fxTarget
            && a.polarity == b.polarity && bitsOf (a.curve) == bitsOf (b.curve) && a.curveMode == b.curveMode
            && bitsOf (a.smoothingSeconds) == bitsOf (b.smoothingSeconds) && a.macroRangeEnabled == b.macroRangeEnabled
            && bitsOf (a.macroRangeMin) == bitsOf (b.macroRangeMin) && bitsOf (a.macroRangeMax) == bitsOf (b.macroRangeMax);
    };
    if (compiled && sampleRate == compiledSampleRate && std::equal (routes.begin(), routes.end(), newRoutes.begin(), same))
        return false;

    compile (newRoutes);
    return true;
}

float ModMatrix::routeValue (int index, const CompiledRoute& c, const ModSourceValues& sources) noexcept
{
    const auto i = (size_t) index;
    const float sourceValue = sources.get (c.source);
    const float viaValue = c.via != 0 ? sources.get (c.via) : 0.0f;

    // A route whose last evaluation left its state as it found it gives the
    // same value again for the same inputs: a macro at rest, or a smoothed
    // route that has arrived, costs a comparison.
    const auto inputs = (uint64_t) bitsOf (sourceValue) << 32 | bitsOf (viaValue);
    if (settled[i] && settledInputs[i] == inputs)
        return smoothedOutputs[i];

    const bool u = c.sourceUnipolar;
    float x = sourceValue;
    x = u ? limitRange (x, 0.0f, 1.0f) : limitRange (x, -1.0f, 1.0f);

    switch (c.polarity)
    {
        case 1: if (u) x = 2.0f * x - 1.0f; break;         // Bipolar
        case 2: if (! u) x = 0.5f * x + 0.5f; break;       // Unipolar
        case 3: x = u ? 1.0f - x : -x; break;              // Invert
        default: break;                                    // Native
    }

    if (! c.curve.linear)
    {
        // A source that holds still (a macro, the velocity, a sustained
        // envelope) reuses its last curve value instead of another power.
        uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        if (curveCached[i] && curveInputs[i] == bits)
        {
            x = curveOutputs[i];
        }
        else
        {
            if (c.sCurve)
            {
                // Positive amounts flatten both ends, negative ones steepen them.
                const float y = c.unipolar ? limitRange (x, 0.0f, 1.0f) : limitRange (0.5f * x + 0.5f, 0.0f, 1.0f);
                const float shaped = limitRange (y - std::sin (twoPi * y) * c.curve.amount / twoPi, 0.0f, 1.0f);
                x = c.unipolar ? shaped : 2.0f * shaped - 1.0f;
            }
            else if (c.unipolar)
            {
                x = std::pow (limitRange (x, 0.0f, 1.0f), c.curve.exponent);
            }
            else
            {
                // A bipolar value keeps its sign.
                const float magnitude = std::pow (limitRange (std::abs (x), 0.0f, 1.0f), c.curve.exponent);
                x = x > 0.0f ? magnitude : (x < 0.0f ? -magnitude : x * magnitude);
            }
            curveInputs[i] = bits;
            curveOutputs[i] = x;
            curveCached[i] = true;
        }
    }

    float value;
    if (c.macroRangeActive)
    {
        const float t = limitRange (x, 0.0f, 1.0f);
        value = t >= 1.0f ? c.macroMax : c.macroMin + (c.macroMax - c.macroMin) * t;
    }
    else
    {
        value = x * c.amount;
    }

    if (c.via != 0)
        value *= c.viaUnipolar ? limitRange (viaValue, 0.0f, 1.0f) : limitRange (0.5f * viaValue + 0.5f, 0.0f, 1.0f);

    if (c.smoothingActive && smoothingStarted[i])
        value = smoothedOutputs[i] + (value - smoothedOutputs[i]) * smoothingCoefficients[i];

    // A value that is not finite is passed on but not kept, so one bad input
    // cannot hold a smoothed route at NaN until the next reset.
    const bool started = std::isfinite (value);
    settled[i] = started == smoothingStarted[i] && bitsOf (value) == bitsOf (smoothedOutputs[i]);
    settledInputs[i] = inputs;
    smoothedOutputs[i] = value;
    smoothingStarted[i] = started;
    return value;
}

bool ModMatrix::repeatsLastSums (const ModSourceValues& sources, uint64_t steadySources) const noexcept
{
    if (! compiled || globalWordsChanged)
        return false;

    const auto steady = [steadySources] (int source) noexcept
    {
        return source >= 1 && source < 64 && (steadySources & (uint64_t { 1 } << source)) != 0;
    };
    for (int k = 0; k < activeCount; ++k)
    {
        const auto i = (size_t) activeRoutes[(size_t) k];
        const CompiledRoute& c = runtime[i];
        const bool viaSteady = c.via == 0 || steady (c.via);
        const float viaValue = c.via != 0 && viaSteady ? sources.get (c.via) : 0.0f;

        // Steady inputs that left the route as it was return its last value
        // and change nothing (routeValue's first step).
        if (steady (c.source) && viaSteady)
        {
            const auto inputs = (uint64_t) bitsOf (sources.get (c.source)) << 32 | bitsOf (viaValue);
            if (settled[i] && settledInputs[i] == inputs)
                continue;
            return false;
        }

        // A steady via at 0 makes the finite value of any source +0 or -0.
        // Unsmoothed, that adds nothing to a sum, and the route must have
        // given such a zero last time too. Smoothed, either zero takes the
        // same step: the route must stand where that step leaves it (at +0,
        // or stuck on the last subnormal step when denormals are kept).
        if (c.via == 0 || ! viaSteady || ! smoothingStarted[i])
            return false;
        const float viaFactor = c.viaUnipolar ? limitRange (viaValue, 0.0f, 1.0f)
                                              : limitRange (0.5f * viaValue + 0.5f, 0.0f, 1.0f);
        if (viaFactor != 0.0f)
            return false;
        const float last = smoothedOutputs[i];
        if (c.smoothingActive ? bitsOf (last + (0.0f - last) * smoothingCoefficients[i]) != bitsOf (last)
                              : (bitsOf (last) & 0x7fffffffu) != 0)
            return false;
    }
    return true;
}

void ModMatrix::addAndLimit (const ModSourceValues& sources, float* words) noexcept
{
    for (int k = 0; k < activeCount; ++k)
    {
        const int i = (int) activeRoutes[(size_t) k];
        const CompiledRoute& c = runtime[(size_t) i];
        const float r = routeValue (i, c, sources);

        if (c.fxWord.index >= 0)
            words[c.fxWord.index] += r * c.fxWord.scale;
        if (c.synthWord.index >= 0)
            words[c.synthWord.index] += r * c.synthWord.scale;
    }

    for (int k = 0; k < synthWordCountInUse; ++k)
    {
        const int w = synthWordsInUse[(size_t) k];
        words[w] = limitWord (w, words[w]);
    }
    for (int k = 0; k < fxWordCountInUse; ++k)
    {
        const int w = fxWordsInUse[(size_t) k];
        words[w] = limitSymmetric (words[w], wordLimits[(size_t) w]);
    }
}

void ModMatrix::evaluate (const ModSourceValues& sources, ModulationValues& out) noexcept
{
    float words[wordCount] {};
    addAndLimit (sources, words);
    out.copyWordsFrom (words);
}

bool ModMatrix::evaluateInPlace (const ModSourceValues& sources, ModulationValues& out) noexcept
{
    if (globalWordsChanged)
    {
        evaluate (sources, out);
        globalWordsChanged = false;
        return true;
    }

    // The same sums as evaluate, with only the words written cleared first.
    for (int k = 0; k < wordsWrittenCount; ++k)
        globalWords[(size_t) wordsWritten[(size_t) k]] = 0.0f;

    addAndLimit (sources, globalWords.data());

    for (int k = 0; k < wordsWrittenCount; ++k)
    {
        const int w = wordsWritten[(size_t) k];
        out.setWord (w, globalWords[(size_t) w]);
    }
    return false;
}

ModulationValues ModMatrix::evaluate (const ModSourceValues& sources) noexcept
{
    ModulationValues out;
    evaluate (sources, out);
    return out;
}

void ModMatrix::evaluateVoice (const ModSourceValues& sources, ModulationValues& out) noexcept
{
    float words[synthWordCount] {};

    for (int k = 0; k < activeCount; ++k)
    {
        const int i = (int) activeRoutes[(size_t) k];
        const CompiledRoute& c = runtime[(size_t) i];
        const float r = routeValue (i, c, sources);

        if (c.synthWord.index >= 0)
            words[c.synthWord.index] += r * c.synthWord.scale;
    }

    for (int k = 0; k < synthWordCountInUse; ++k)
    {
        const int w = synthWordsInUse[(size_t) k];
        words[w] = limitWord (w, words[w]);
    }

    out.copySynthWordsFrom (words);
}

void ModMatrix::evaluateVoiceInPlace (const ModSourceValues& sources, ModulationValues& out) noexcept
{
    if (voiceWordsChanged)
    {
        evaluateVoice (sources, out);
        voiceWordsChanged = false;
        return;
    }

    // The same sums in the same order as evaluateVoice, over the words in use only.
    for (int k = 0; k < synthWordCountInUse; ++k)
        voiceWords[(size_t) synthWordsInUse[(size_t) k]] = 0.0f;

    for (int k = 0; k < activeCount; ++k)
    {
        const int i = (int) activeRoutes[(size_t) k];
        const CompiledRoute& c = runtime[(size_t) i];
        const float r = routeValue (i, c, sources);

        if (c.synthWord.index >= 0)
            voiceWords[(size_t) c.synthWord.index] += r * c.synthWord.scale;
    }

    for (int k = 0; k < synthWordCountInUse; ++k)
    {
        const int w = synthWordsInUse[(size_t) k];
        out.setWord (w, limitWord (w, voiceWords[(size_t) w]));
    }
}

ModulationValues ModMatrix::evaluateVoice (const ModSourceValues& sources) noexcept
{
    ModulationValues out;
    evaluateVoice (sources, out);
    return out;
}

const ModMatrix::CompiledRoute& ModMatrix::getCompiledRoute (int index) const noexcept
{
    return runtime[index >= 0 && index < modRouteCount ? (size_t) index : 0];
}

float ModMatrix::getSmoothingCoefficient (int index) const noexcept
{
    return index >= 0 && index < modRouteCount ? smoothingCoefficients[(size_t) index] : 0.0f;
}
} // namespace orvel
