#pragma once

#include "engine/EngineSettings.h"
#include "engine/Envelope.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel
{
// The one sine table every oscillator engine reads: 2048 steps of one cycle plus
// a guard entry equal to sin (2 pi), so interpolating at the last step needs no
// wrap. Built at compile time, so no start-up order can ever see it empty.
namespace sine_table_detail
{
constexpr int size = 2048;
constexpr double pi = 3.14159265358979323846;

// Taylor series on a quarter cycle, where it converges well below float precision.
constexpr double quarterSine (double x) noexcept
{
    double term = x, sum = x;
    for (int n = 1; n < 14; ++n)
    {
        term *= -x * x / (double) ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double quarterCosine (double x) noexcept
{
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 14; ++n)
    {
        term *= -x * x / (double) ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

constexpr std::array<float, size + 1> make() noexcept
{
    std::array<float, size + 1> table {};
    constexpr int quarter = size / 4;
    for (int k = 0; k < size; ++k)
    {
        const double x = (double) (k % quarter) * (2.0 * pi / (double) size);
        double value = 0.0;
        switch (k / quarter)
        {
            case 0: value = quarterSine (x); break;
            case 1: value = quarterCosine (x); break;
            case 2: value = -quarterSine (x); break;
            default: value = -quarterCosine (x); break;
        }
        table[(std::size_t) k] = (float) value;
    }
    table[(std::size_t) size] = 0.0f;
    return table;
}
} // namespace sine_table_detail

inline constexpr std::array<float, sine_table_detail::size + 1> sineTable = sine_table_detail::make();

// Fraction of a phase in cycles, in 0..1. floor() is a library call on plain
// x86-64, so the common in-range case returns at once and the rest truncates.
// NaN, infinities and magnitudes past 2^52 (all whole numbers) give 0.
inline double wrapPhase (double x) noexcept
{
    if (x >= 0.0 && x < 1.0)
        return x;
    if (! (x > -4503599627370496.0 && x < 4503599627370496.0))
        return 0.0;
    double fraction = x - (double) (int64_t) x;
    if (fraction < 0.0)
        fraction += 1.0;
    // A tiny negative fraction plus 1 rounds to exactly 1: that is phase 0.
    return fraction < 1.0 ? fraction : 0.0;
}

// Sine of a phase in cycles from the table, linearly interpolated. Modulated
// phases land on either side of a cycle boundary at random, so instead of a
// wrap with unpredictable branches the phase is lifted by a whole number of
// cycles and the table index masked; 2^20 cycles of lift still leave the
// fraction 32 bits. Phases beyond that (or not finite) are wrapped first.
// Always inlined: a call costs as much as the read, and the engines take it
// several times per operator and member on every sample.
[[gnu::always_inline]] inline float tableSine (double phaseInCycles) noexcept
{
    constexpr double lift = 1048576.0;
    if (! (phaseInCycles > -lift && phaseInCycles < lift))
        phaseInCycles = wrapPhase (phaseInCycles);
    const double scaled = (phaseInCycles + lift) * (double) sine_table_detail::size;
    const auto whole = (int64_t) scaled;
    const auto fraction = (float) (scaled - (double) whole);
    const auto index = (std::size_t) (whole & (sine_table_detail::size - 1));
    const float a = sineTable[index];
    const float b = sineTable[index + 1];
    return a + (b - a) * fraction;
}

// One step of a one-pole glide. Settles exactly on the target once within 1e-9,
// so a glide to 0 never lingers in denormals and a finished glide stops changing.
inline float glideTowards (float value, float target, float coefficient) noexcept
{
    const float next = value + (target - value) * coefficient;
    const float gap = target - next;
    return (gap < 1.0e-9f && gap > -1.0e-9f) ? target : next;
}

// clamp (numerator / denominator, 0, 1) for a finite positive denominator. A
// correctly rounded quotient of numerator >= denominator is never below 1, so
// a whole share needs no division (the usual case, far below Nyquist).
inline double fadeShare (double numerator, double denominator) noexcept
{
    if (numerator >= denominator)
        return 1.0;
    return std::clamp (numerator / denominator, 0.0, 1.0);
}

// glideTowards without its arithmetic once the value has arrived: for finite
// values the same result, signed zeros included.
inline float glideOrHold (float value, float target, float coefficient) noexcept
{
    return value != target ? glideTowards (value, target, coefficient) : target;
}

// The FM Operators engine: four sine operators A-D (indices 0-3) that phase-
// modulate each other along one of six algorithms, operator D feeding back into
// itself, each with its own ADSR envelope and a fade towards Nyquist. Owned by
// every oscillator; run only while its oscillator's engine is FM Operators.
//
// Algorithms (X>Y: X modulates Y): 0 "Serial D>C>B>A", 1 "D+B+C > A",
// 2 "D>C / B>A", 3 "D>C+B > A", 4 "D+C>B>A", 5 "Four Carriers". The output is
// A, except (A + C) / sqrt 2 for algorithm 2 and (A + B + C + D) / 2 for 5, with
// a 5 Hz DC blocker after it.
//
// Members are public: the owning oscillator and the voice read and set them
// directly. Everything here runs on the audio thread: no allocation, no locks.
class FmOperatorBank
{
public:
    static constexpr int operatorCount = 4;
    static constexpr int algorithmCount = 6;

    FmOperatorBank() noexcept = default;

    // Rate limited to 1..768000 Hz (44100 when not finite); sets the 15 ms
    // smoothing, the 5 Hz DC blocker and the envelopes' rate.
    void prepare (double newSampleRate) noexcept;

    // Takes one bank's settings, each limited to its range; a value that is not
    // finite falls back to a fixed default.
    void applySettings (const FmSettings& settings) noexcept;

    // Snaps the smoothed values to their targets and starts every envelope from zero.
    void noteOn() noexcept;
    void releaseEnvelopes() noexcept;

    // Operator phases, outputs and the DC blocker cleared, envelopes idle.
    void reset() noexcept;

    // Every operator phase set to the given phase (wrapped), every output cleared.
    void resetPhases (double startPhase) noexcept;

    // One sample at the carrier frequency f (Hz), with a phase offset in cycles,
    // an offset added to the FM index and a self phase-warp amount (0..1).
    float render (double frequency, double phaseOffset, float amountModulation, float warpAmount) noexcept;

    // A render call whose chain is not run, its operators' outputs taken as 0:
    // the glides, envelopes and phases move on as render moves them, the
    // feedback holds silence and the DC follower follows it. For a bank
    // nobody hears.
    void skip (double frequency) noexcept;

    // The same as `count` render calls, sample s with frequency[s], phaseOffset[s],
    // amountModulation[s] and warpAmount[s], into out[s]: the operators'
    // envelopes, glides and phases run over the stretch as arrays, and only the
    // modulation chain itself goes sample by sample.
    void renderStretch (const double* frequency, const double* phaseOffset, const float* amountModulation,
                        const float* warpAmount, float* out, int count) noexcept;

    // One render call for each of `count` banks (at most maxGroup): bank k
    // with frequency[k], phaseOffset[k], amountModulation[k] and warpAmount[k]
    // into out[k]. The arithmetic is render's; the banks' modulation chains run
    // side by side, so that one bank's table reads need not wait for another's.
    // Room for the unison members of three slots.
    static constexpr int maxGroup = 24;
    static void renderGroup (FmOperatorBank* const* banks, const double* frequency, const double* phaseOffset,
                             const float* amountModulation, const float* warpAmount, float* out, int count) noexcept;

    // renderStretch for each of `count` banks (at most maxGroup): bank k from
    // frequency[k], phaseOffset[k], amountModulation[k] and warpAmount[k] into
    // out[k], every stretch `length` samples long. Each bank comes out as its
    // own renderStretch gives it; banks on one algorithm run their modulation
    // chains four at a time, in vector lanes where the processor has AVX2.
    static void renderStretchGroup (FmOperatorBank* const* banks, int count, const double* const* frequency,
                                    const double* const* phaseOffset, const float* const* amountModulation,
                                    const float* const* warpAmount, float* const* out, int length) noexcept;

    double sampleRate = 44100.0;
    float smoothing = 0.001f;
    float amount = 0.0f;
    float targetAmount = 0.35f;
    float feedback = 0.0f;
    float targetFeedback = 0.0f;
    int32_t algorithm = 0;
    std::array<double, operatorCount> operatorPhase {};
    std::array<float, operatorCount> operatorOutput {};
    std::array<float, operatorCount> ratio { 1.0f, 2.0f, 3.0f, 1.0f };
    std::array<float, operatorCount> targetRatio { 1.0f, 2.0f, 3.0f, 1.0f };
    std::array<float, operatorCount> level { 1.0f, 0.7f, 0.45f, 0.35f };
    std::array<float, operatorCount> targetLevel { 1.0f, 0.7f, 0.45f, 0.35f };
    std::array<Envelope, operatorCount> envelopes {};
    // The fades and increments are those of lastRatio at lastFrequency.
    bool prepared = false;
    double lastFrequency = 0.0;
    std::array<float, operatorCount> lastRatio {};
    std::array<float, operatorCount> outputFade {};
    std::array<float, operatorCount> modulationFade {};
    std::array<double, operatorCount> operatorIncrement {};
    double dcCoefficient = 0.0;
    double dcState = 0.0;

private:
    static constexpr int stretchLength = 64;
    static constexpr int laneWidth = 4;

    template <int W>
    struct ChunkLanes;
    // render's steps before the chain for one stretch of at most stretchLength
    // samples, into lane g of `lanes`.
    template <int W>
    void prepareChunk (const double* frequency, const double* phaseOffset, const float* amountModulation,
                       const float* warpAmount, int count, ChunkLanes<W>& lanes, size_t g) noexcept;

    // What one sample's modulation chain needs from render's steps before it.
    struct ChainInput
    {
        std::array<double, operatorCount> base;
        std::array<float, operatorCount> gain;
        std::array<float, operatorCount> modulationDepth;
        std::array<float, operatorCount> warpDepth;
        bool warped;
    };
    // The glides and the rate terms of one sample.
    template <bool withFades = true>
    void stepGlides (double frequency) noexcept;
    // The operators' phases one sample on.
    void advancePhases() noexcept;
    // render up to the chain: inputs limited, glides, rate terms, envelopes, phases.
    void beginChain (double frequency, double phaseOffset, float amountModulation, float warpAmount,
                     ChainInput& input) noexcept;
    // render after the chain: the outputs kept for the feedback, the mix and the DC blocker.
    float endChain (const std::array<float, operatorCount>& out) noexcept;

    void recompute (int index, double frequency) noexcept;
    // The glides and the rate terms for one sample, as render takes them.
    // Without the fades (a skip: nothing is heard), a new frequency moves only
    // the operators' increments and leaves `prepared` false, so the next
    // sample that is heard works out every term again.
    template <bool withFades = true>
    void stepControls (double frequency) noexcept;
    void renderChunk (const double* frequency, const double* phaseOffset, const float* amountModulation,
                      const float* warpAmount, float* out, int count) noexcept;
};
} // namespace orvel
