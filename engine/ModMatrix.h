#pragma once

#include "engine/EngineSettings.h"
#include "engine/ModSources.h"
#include "engine/ModulationValues.h"

#include <array>
#include <cstdint>

namespace orvel
{
// Where a synth destination or FX target lands in `ModulationValues`: the word,
// the factor a route value of 1 adds there, and the +/- limit of the summed word
// (0 = not limited). `index` is -1 for "None" and numbers outside the tables.
struct ModulationWord
{
    int index = -1;
    float scale = 0.0f;
    float limit = 0.0f;
};

ModulationWord getModDestinationWord (int destination) noexcept;
ModulationWord getFxModDestinationWord (int fxTarget) noexcept;

// Limit of one word of `ModulationValues` (0 = not limited; words outside 0..579 answer 0).
float getModulationWordLimit (int word) noexcept;

//==============================================================================
// Turns the 64 modulation routes into per-destination sums, one sample at a time.
// The engine runs one for the whole instrument (it also feeds the FX rack) and
// every voice runs its own; the caller picks which routes each one receives.
//
// Everything that depends only on the route table is worked out in `compile`;
// evaluation walks the compiled list of active routes and never allocates or locks.
class ModMatrix
{
public:
    struct Curve
    {
        float amount = 0.0f;   // limited to -1..1
        float exponent = 1.0f; // 4^amount for the power curve, else 1
        bool linear = true;    // |amount| <= 1e-6: the value passes unchanged
    };

    struct CompiledRoute
    {
        int source = 0;
        int via = 0;
        int polarity = 0;
        bool sCurve = false;
        bool sourceUnipolar = false;    // the source table's flag
        bool unipolar = false;          // after "Bipolar" / "Unipolar" override it
        bool viaUnipolar = false;
        Curve curve;
        float amount = 0.0f;            // limited to -1..1
        float macroMin = 0.0f;          // limited to -1..1
        float macroMax = 0.0f;
        bool macroRangeActive = false;
        bool smoothingActive = false;
        ModulationWord synthWord;       // destination 1..84, else index -1
        ModulationWord fxWord;          // FX target 1..496, else index -1
    };

    ModMatrix() noexcept = default;

    // Stores max(rate, 1), recompiles the held routes so every smoothing
    // coefficient follows the new rate, and clears all smoothing state.
    void prepare (double newSampleRate) noexcept;

    // Clears the smoothing state; the compiled routes stay.
    void reset() noexcept;

    // Rebuilds the active list from a new route table. A route whose source, via,
    // targets, polarity, curve mode, on switch or activity changed restarts its
    // smoothing (no glide); amount, curve, macro range and smoothing-time edits glide on.
    void compile (const std::array<ModRoute, modRouteCount>& newRoutes) noexcept;

    // compile, unless the table is the one held, field for field, at the rate
    // it was compiled for: then what is compiled and cached stays as it is.
    // Returns whether it compiled.
    bool compileIfChanged (const std::array<ModRoute, modRouteCount>& newRoutes) noexcept;

    // Global evaluation: synth and FX parts.
    void evaluate (const ModSourceValues& sources, ModulationValues& out) noexcept;
    ModulationValues evaluate (const ModSourceValues& sources) noexcept;

    // Per-voice evaluation: writes only words 0..83 and ignores FX targets.
    // The returning form leaves the FX part at 0.
    void evaluateVoice (const ModSourceValues& sources, ModulationValues& out) noexcept;
    ModulationValues evaluateVoice (const ModSourceValues& sources) noexcept;

    // evaluateVoice for a record that only this form writes, sample after
    // sample (or that is all 0 in words 0..83): the same result, writing only
    // the words the active routes write. The first call after a compile writes
    // all 84, so words no route writes any more go back to 0.
    void evaluateVoiceInPlace (const ModSourceValues& sources, ModulationValues& out) noexcept;

    // evaluate for a record that only this form writes, sample after sample
    // (or that is all 0): the same result, writing only the words the active
    // routes write (getWrittenWords). The first call after a compile writes
    // all 580 and returns true; later ones return false.
    bool evaluateInPlace (const ModSourceValues& sources, ModulationValues& out) noexcept;

    // The words the active routes write, each once.
    // Whether evaluateInPlace, run on every sample of a block, would write the
    // sums of its last run again and leave every route as it stands. The
    // sources in `steadySources` (a mask of source numbers) hold the values in
    // `sources` for the whole block; every other source may take any finite
    // value on any sample. True only after an evaluation with nothing
    // recompiled since.
    bool repeatsLastSums (const ModSourceValues& sources, uint64_t steadySources) const noexcept;

    const int16_t* getWrittenWords() const noexcept { return wordsWritten.data(); }
    int getWrittenWordCount() const noexcept { return wordsWrittenCount; }

    // Bit s is set when an active route reads source s (1..63) as source or via.
    uint64_t usedSources() const noexcept { return usedSourceMask; }
    bool isSourceUsed (int source) const noexcept
    {
        return source >= 1 && source < 64 && (usedSourceMask & (uint64_t { 1 } << source)) != 0;
    }

    int getActiveRouteCount() const noexcept { return activeCount; }
    bool hasCompiled() const noexcept { return compiled; }
    double getSampleRate() const noexcept { return sampleRate; }

    const std::array<ModRoute, modRouteCount>& getRoutes() const noexcept { return routes; }
    const CompiledRoute& getCompiledRoute (int index) const noexcept;
    float getSmoothingCoefficient (int index) const noexcept;

    // Whether a route takes part in evaluation (exact comparisons; NaN counts as non-zero).
    static bool isRouteActive (const ModRoute& route) noexcept;

private:
    float routeValue (int index, const CompiledRoute& route, const ModSourceValues& sources) noexcept;

    // Adds every active route into its words of `words` (580), then limits the words in use.
    void addAndLimit (const ModSourceValues& sources, float* words) noexcept;

    std::array<ModRoute, modRouteCount> routes {};
    std::array<float, modRouteCount> smoothedOutputs {};
    std::array<bool, modRouteCount> smoothingStarted {};
    // Each route's last curve input (its bits) and output, valid until the next compile.
    std::array<uint32_t, modRouteCount> curveInputs {};
    std::array<float, modRouteCount> curveOutputs {};
    std::array<bool, modRouteCount> curveCached {};
    // Routes whose last evaluation changed neither their held value nor its
    // start flag, with the bits of the source and via values it took; valid
    // until the next compile or reset.
    std::array<bool, modRouteCount> settled {};
    std::array<uint64_t, modRouteCount> settledInputs {};
    std::array<int64_t, modRouteCount> activeRoutes {};
    int activeCount = 0;
    std::array<float, modRouteCount> smoothingCoefficients {};
    std::array<CompiledRoute, modRouteCount> runtime {};
    bool compiled = false;
    double compiledSampleRate = 0.0;
    double sampleRate = 44100.0;
    uint64_t usedSourceMask = 0;

    // Words the active routes write (each once), so evaluation limits only those.
    std::array<int16_t, ModulationValues::synthWordCount> synthWordsInUse {};
    int synthWordCountInUse = 0;
    std::array<int16_t, ModulationValues::wordCount - ModulationValues::synthWordCount> fxWordsInUse {};
    int fxWordCountInUse = 0;

    // evaluateVoiceInPlace: the sums of the words in use, and whether the last compile may have left others set.
    std::array<float, ModulationValues::synthWordCount> voiceWords {};
    bool voiceWordsChanged = true;

    // evaluateInPlace: every word some active route writes (each once, limited
    // or not), their sums, and whether the last compile may have left others set.
    std::array<int16_t, ModulationValues::wordCount> wordsWritten {};
    int wordsWrittenCount = 0;
    std::array<float, ModulationValues::wordCount> globalWords {};
    bool globalWordsChanged = true;
};
} // namespace orvel
