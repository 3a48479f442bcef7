/*
 * Produces one voice's raw sound: four oscillator slots with unison, a sub, noise, ring modulation
 * and optional grain clouds, summed into two filter paths and a direct path. prepare hands rate
 * and banks to the oscillators; the update functions then turn settings and modulation into cached
 * pans, frequencies and weights, which render (one sample) or renderStretch (many) reads.
 * updateUnisonPans has to run before updateOscillatorFrequencies, which uses the unison count and
 * detune it leaves behind. Both render paths share the oscillator phases, the grain clouds and the
 * noise generator, so they must move these on in the same way. Most smoothers are only read while
 * rendering and are stepped by advanceSmoothers.
 */
#include "engine/VoiceOscillatorSection.h"
#include "engine/WideLanes.h"

#include "engine/FlushToZero.h"
#include "engine/SceneMorph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if ORVEL_WIDE_LANES
    #include <immintrin.h>
#endif

namespace orvel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
// The square root of one half. A centred grain reaches each side at 0.707; a fully panned one
// reaches a single side at 2 x 0.707 = 1.414. Sub and noise are scaled by it too.
constexpr float minusThreeDb = 0.70710677f;
// This is -120 dB as a linear gain. Slots C and D at or below it are not read unless they run FM,
// and a slot whose level is at or below it feeds no grain cloud.
constexpr float audibleGain = 0.000001f;
constexpr int32_t fmEngine = Oscillator::engineFm;

// NaN goes to the lower bound: a bad value can never leak into the sound.
inline float limit (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
// The same order of comparisons in double: infinities are ordered and land on the matching bound,
// while NaN fails v > lo and gives lo.
inline double limit (double v, double lo, double hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
inline float limit01 (float v) noexcept { return limit (v, 0.0f, 1.0f); }

// The vector pad's sculpt shaper (VoiceOscillatorSection::sculpt), inline: it
// runs on the grain clouds and the stretch members on every sample.
[[gnu::always_inline]] inline float sculptValue (float v, float weight, const std::array<float, 4>& s) noexcept
{
    // The negated comparison also catches a NaN weight, so zero, negative and NaN weights all
    // return v with its bits unchanged.
    if (! (weight > 0.0f))
        return v;

    // The shapes use this clamped copy, but the v subtracted below is the raw input. With weight 1
    // and s = { 1, 0, 0, 0 }, v = 2 gives 2 + (1 - 2) = 1: the shape replaces the input instead of
    // being added to it.
    const float c = limit (v, -1.0f, 1.0f);
    // The third shape is the second one driven 1.8 times and clipped again: c = 0.5 gives t = 0.9
    // and 1.35 - 0.3645 = 0.9855, against 0.6875 without the drive.
    const float t = limit (1.8f * c, -1.0f, 1.0f);
    const float c3 = c * c * c;
    const float t3 = t * t * t;
    // Each bracket is a shape minus v, so each entry of s fades from the input towards one shape:
    // cube, soft saturation, driven saturation, sign flip. While a mode change ramps, two entries
    // are above zero and their differences add. sculptMembers repeats this exact order of
    // operations to give the same bits, so the two have to change together.
    return v + weight * ((c3 - v) * s[0] + (1.5f * c - 0.5f * c3 - v) * s[1] + (1.5f * t - 0.5f * t3 - v) * s[2] + (-c - v) * s[3]);
}

// A modulation offset that is not finite counts as 0.
inline float offset (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// Plain conversion with no range check: the callers pass loop counters that start at 0 and stop at
// a clamped count.
inline size_t at (int i) noexcept { return (size_t) i; }

// Slot k's tone fields; the first slot keeps them at the top of the settings.
struct SlotTone
{
    // beginSample uses this only while the slot runs the wavetable engine; the other engines take
    // their position from oscillatorWave.
    float wavetablePosition;
    // Added to the random and spread offsets in resetUnisonPhases with no conversion, so all three
    // have to share one unit.
    float phase;
    float pan;
    int32_t coarse;
    // In cents: divided by 100 before it joins the sums in semitones.
    float fine;
    float gain;
    // Read straight from the settings for each sample or stretch, while the amount below goes
    // through a smoother.
    int32_t warpMode;
    float warpAmount;
};

// Both returns fill the struct by position, so their order has to follow the field order of
// SlotTone. An index other than 0, 1 or 2 reads osc4, so the caller has to keep it within the four
// slots.
SlotTone slotTone (const EngineSettings& s, int slot) noexcept
{
    if (slot == 0)
        return { s.wavetablePosition, s.phaseDegrees, s.pan, s.coarseSemitones, s.fineCents, s.oscillatorGain,
                 s.osc1WarpMode, s.osc1WarpAmount };

    const auto& o = slot == 1 ? s.osc2 : (slot == 2 ? s.osc3 : s.osc4);
    return { o.wavetablePosition, o.phase, o.pan, o.coarseSemitones, o.fineCents, o.gain, o.warpMode, o.warpAmount };
}

// Unison position of member i of n, -1..1 (0 for a single member).
inline float unisonPosition (int i, int n) noexcept
{
    // Four members sit at -1, -1/3, 1/3 and 1. A single member would divide by n - 1 = 0, hence
    // the test.
    return n > 1 ? 2.0f * (float) i / (float) (n - 1) - 1.0f : 0.0f;
}

// sign (q) |q|^(2 curve + 1): curve 0 spreads members evenly, 1 pulls the inner ones together.
inline float curved (float q, float curve) noexcept
{
    if (q == 0.0f)
        return 0.0f;
    // The exponent runs from 1 to 3 for a curve of 0..1: q = -0.5 at curve 1 gives -(0.5 x 0.5 x
    // 0.5) = -0.125. The outermost members at -1 and 1 stay in place at every curve, so the full
    // width is kept.
    const float magnitude = std::pow (std::abs (q), 2.0f * curve + 1.0f);
    return q < 0.0f ? -magnitude : magnitude;
}

// The full path for the character and FM engines; for the wavetable engine the
// warped read only while warp or drift can change anything, else the plain read.
inline float readMember (Oscillator& osc, float position, double phaseOffset, int32_t warpMode, float warpAmount,
                         float fmModulation) noexcept
{
    if (osc.engine != Oscillator::engineWavetable)
        return osc.renderSample (position, phaseOffset, warpMode, warpAmount, fmModulation);

    // Both drift values are tested because drift that is fading in still has a current value of 0,
    // and drift that is fading out already has a target of 0. A warp mode with a vanishing amount
    // takes the plain read.
    if (osc.currentDrift != 0.0f || osc.targetDrift != 0.0f || (warpMode != 0 && warpAmount > 0.000001f))
        return osc.renderWarpedWavetableSample (position, phaseOffset, warpMode, warpAmount, fmModulation);

    return osc.renderWavetableSample (position, phaseOffset);
}

// Counts the zero bits below the lowest set bit: 1 gives 0, and 8 (binary 1000) gives 3. The pink
// noise uses the count to choose which row to renew.
int trailingZeros (uint32_t v) noexcept
{
    // Zero has no set bit, so the loop below would run forever. The 32 returned here is cut to the
    // last row by the caller.
    if (v == 0)
        return 32;
    int n = 0;
    while ((v & 1u) == 0u)
    {
        v >>= 1;
        ++n;
    }
    return n;
}

// The note's random detune and pan values: (multiplier, increment) per value.
struct RandomTerm
{
    uint32_t multiplier;
    uint32_t increment;
};

// Each value is computed from the same starting state as state x multiplier + increment modulo
// 2^32, so no entry needs the one before it. rollUnisonRandoms sorts them by position, even
// entries to detune and odd ones to pan, so the order of the rows matters. The sixteenth value,
// pan 7, is made there from the state left for the next note.
constexpr std::array<RandomTerm, 15> unisonRandomTerms { {
    { 0x0019660Du, 0x3C6EF35Fu }, // detune 0
    { 0x17385CA9u, 0x47502932u }, // pan 0
    { 0xAF490A95u, 0xD1CCF6E9u }, // detune 1
    { 0x0979E791u, 0xAAF95334u }, // pan 1
    { 0xAA9D885Du, 0x6252E503u }, // detune 2
    { 0xBF69FAB9u, 0x9F2EC686u }, // pan 2
    { 0x6E587165u, 0x57FE6C2Du }, // detune 3
    { 0xEA890021u, 0xA3D95FA8u }, // pan 3
    { 0x823B27ADu, 0x81FDBEE7u }, // detune 4
    { 0x0EB4F1C9u, 0x94F0AF1Au }, // pan 4
    { 0x74275D35u, 0xCBF633B1u }, // detune 5
    { 0xAF4FD9B1u, 0xBCD1195Cu }, // pan 5
    { 0xFA1393FDu, 0x9D23E50Bu }, // detune 6
    { 0xF3AA51D9u, 0xE296F6EEu }, // pan 6
    { 0x3A739E05u, 0x01BA5175u }, // detune 7
} };

// The noise generator's state after `draws` more draws: its step x -> a x + c
// composed with itself by squaring, exact modulo 2^32 as the steps are.
inline uint32_t stateAfterDraws (uint32_t state, uint32_t draws) noexcept
{
    // These two hold the step for 1, 2, 4, 8 ... draws as the loop goes on; the totals below hold
    // what has been applied so far and start as the step that changes nothing.
    uint32_t multiplier = 1664525u, increment = 1013904223u;
    uint32_t totalMultiplier = 1u, totalIncrement = 0u;
    // One turn for each binary digit of draws, not one for each draw. For 5 (binary 101) the step
    // of one draw is applied, the step of two is passed over and the step of four is applied, five
    // draws in all. For 0 the state comes back unchanged.
    for (; draws > 0; draws >>= 1)
    {
        if ((draws & 1u) != 0u)
        {
            // Applying x -> m x + c after T x + U gives m T x + (m U + c). Both lines use this
            // digit's own m and c, so neither needs the other's result.
            totalMultiplier *= multiplier;
            totalIncrement = totalIncrement * multiplier + increment;
        }
        // Taking the step twice gives m m x + (m + 1) c. The increment has to be updated first,
        // because it needs the multiplier from before the squaring.
        increment *= multiplier + 1u;
        multiplier *= multiplier;
    }
    return totalMultiplier * state + totalIncrement;
}

inline float unitFromState (uint32_t s) noexcept
{
    // Keeps the upper 24 bits, which a float holds exactly: state 0 gives -1 and the largest state
    // gives a value just under 1. The low bits of a generator modulo 2^32 repeat soonest and are
    // dropped.
    return (float) (s >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

// A slot nobody hears (see slotReads), moved on: out of line, so that the
// render paths around it stay as they were for the slots that render.
[[gnu::noinline]] void skipMembers (Oscillator* members, int count, float position, int32_t warpMode,
                                    float warpAmount, float fmModulation) noexcept
{
    // Members past count do not move, just as they do not when the slot renders.
    for (size_t m = 0; m < (size_t) count; ++m)
        members[m].skipSample (position, warpMode, warpAmount, fmModulation);
}

// The same over a stretch of `samples`, sample s with fmModulation[s].
[[gnu::noinline]] void skipMembersStretch (Oscillator* members, int count, float position, int32_t warpMode,
                                           float warpAmount, const float* fmModulation, int samples) noexcept
{
    for (size_t m = 0; m < (size_t) count; ++m)
    {
        // A wavetable member takes the whole stretch in one call that needs no warp or modulation;
        // the other engines go sample by sample, since each sample has its own modulation value.
        auto& osc = members[m];
        if (osc.engine == Oscillator::engineWavetable)
            osc.skipStretch (position, samples);
        else
            for (int s = 0; s < samples; ++s)
                osc.skipSample (position, warpMode, warpAmount, fmModulation[s]);
    }
}
} // namespace

//==============================================================================
void NebulaLayer::prepare (double innerSampleRate, int quality) noexcept
{
    // A rate that is not finite becomes 44100 and a finite one is raised to at least 1, so the
    // divisions by innerRate below cannot divide by zero.
    innerRate = std::isfinite (innerSampleRate) ? std::max (innerSampleRate, 1.0) : 44100.0;
    // Quality 0 gives 4 grains, 2 gives 8 and every other value 6. render limits the number to
    // maxGrains again before using it.
    grainCount = quality == 0 ? 4 : (quality == 2 ? 8 : 6);
    // Grains at unrelated phases add in power, so the gain falls with the root of their number: 4
    // grains give 1 / sqrt (1.6254) = 0.784 and 8 give 0.555. A denser cloud is therefore not
    // louder in proportion.
    normalisation = (float) (1.0 / std::sqrt ((double) grainCount * 0.40635));
    // The increments of running grains were worked out for the old rate; restarting makes the next
    // render spawn them all again.
    restart (initialState);
}

void NebulaLayer::setSettings (float newSizeMs, float newSpread, float newTravel) noexcept
{
    // A NaN is turned away here because limit alone would make it the lower bound instead of
    // keeping the last setting. Grains already playing keep their own length, pan and travel,
    // since these are read when a grain is spawned.
    if (! std::isnan (newSizeMs))
        sizeMs = limit (newSizeMs, 15.0f, 250.0f);
    if (! std::isnan (newSpread))
        spread = limit01 (newSpread);
    if (! std::isnan (newTravel))
        travel = limit01 (newTravel);
}

void NebulaLayer::restart (uint32_t newState) noexcept
{
    // The grain arrays are left as they are: started = false makes the next render spawn every
    // grain in use. A last frequency of -1 cannot equal the limited one, which is at least 1, so
    // the pitches are worked out on that render too.
    state = newState;
    started = false;
    lastFrequency = -1.0;
}

float NebulaLayer::nextRandom() noexcept
{
    // The same step as nextWhite, but on the layer's own state, so a cloud neither disturbs the
    // noise nor depends on it. The upper 24 bits divided by 2^23, minus 1, give -1 up to just
    // under 1.
    state = state * 1664525u + 1013904223u;
    return (float) (state >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

void NebulaLayer::updateGrainPitch (size_t i, double frequency) noexcept
{
    // The ratio stays as drawn for the grain's whole life; only the slot's frequency can move. The
    // mip level follows the grain's own pitch, so a grain tuned upwards can read another level
    // than its neighbours.
    const double f = frequency * grains.pitchRatio[i];
    grains.mipLevel[i] = WavetableBank::mipLevelFor (f, innerRate);
    // At 0.45 cycles a sample at most, the phase cannot pass 1 by a whole cycle, so the single
    // subtraction in sumGrains is enough to wrap it.
    grains.cycleIncrement[i] = std::min (f / innerRate, 0.45);
}

void NebulaLayer::spawnGrain (int index, double frequency) noexcept
{
    const auto i = at (index);
    // The six draws of a grain are taken one to a statement, in this order; moving a line gives
    // every later value another random number. This one becomes a starting phase from 0 to just
    // under 1, inside the range sumGrainsWide accepts.
    grains.cyclePhase[i] = ((double) nextRandom() + 1.0) * 0.5;
    grains.progress[i] = 0.0;
    // Progress runs from 0 to 1 over the grain's life. The length is sizeMs varied by up to 18
    // percent: 100 ms at 48000 Hz with a draw of 0 gives 1000 / 4800000, that is 4800 samples. The
    // variation keeps the grains from ending in step.
    grains.progressIncrement[i] = 1000.0 / ((double) sizeMs * innerRate * (1.0 + 0.18 * (double) nextRandom()));
    // At full spread a grain is at most 0.7 of a semitone off, a ratio of about 1.041.
    grains.pitchRatio[i] = std::exp2 ((double) (nextRandom() * spread * 0.7f) / 12.0);
    grains.panOffset[i] = nextRandom() * spread * 0.85f;
    // This shifts the grain's table position as a whole, while travel below makes it glide:
    // sumGrains multiplies travel by progress - 0.5, so the grain starts half of it to one side
    // and ends half of it to the other.
    grains.positionOffset[i] = nextRandom() * travel * 0.35f;
    grains.travel[i] = nextRandom() * travel * 0.65f;
    // Comes after the ratio is drawn, because the mip level and the increment are worked out from
    // it.
    updateGrainPitch (i, frequency);
}

StereoSamplePair NebulaLayer::render (const WavetableBank& bank, double frequency, float position, float pan) noexcept
{
    // The inner maximum keeps the upper bound from falling under the lower one at very low rates.
    // A NaN frequency becomes 1 Hz.
    const double f = limit (frequency, 1.0, std::max (1.0, 0.45 * innerRate));
    const int count = std::clamp (grainCount, 1, maxGrains);

    if (! started)
    {
        // Staggered so the cloud is full from the first sample.
        for (int i = 0; i < count; ++i)
        {
            spawnGrain (i, f);
            // With four grains the progress starts at 0, 0.25, 0.5 and 0.75. It has to follow
            // spawnGrain, which sets progress to 0.
            grains.progress[at (i)] = (double) i / (double) count;
        }
        started = true;
    }

    // Living grains follow a glide or a bend at once. With an unchanged frequency the mip levels
    // and divisions are not worked out again.
    if (f != lastFrequency)
    {
        for (int i = 0; i < count; ++i)
            updateGrainPitch (at (i), f);
        lastFrequency = f;
    }

    // Ended grains start anew first, in grain order: nothing else draws from
    // the generator, so this is the order they would draw in one by one.
    for (int i = 0; i < count; ++i)
        if (grains.progress[at (i)] >= 1.0)
            spawnGrain (i, f);

    const auto sum = sumGrains (bank, count, position, pan);
    return { sum.left * normalisation, sum.right * normalisation };
}

StereoSamplePair NebulaLayer::sumGrains (const WavetableBank& bank, int count, float position, float pan) noexcept
{
    float left = 0.0f;
    float right = 0.0f;
    // The wide version either does the whole job, moving the grains as well, or declines before
    // its first store, so the loop below starts from untouched grains.
    if (sumGrainsWide (bank, count, position, pan, left, right))
        return { left, right };

    auto& g = grains;
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        const auto u = (float) g.progress[i];
        const float position01 = limit01 ((u - 0.5f) * g.travel[i] + position + g.positionOffset[i]);
        // u (1 - u) peaks at 0.25 in the middle of the grain; squared that is 1/16, which the
        // factor 16 below brings to 1. It is 0 at both ends, so a grain enters and leaves without
        // a click.
        const float window = u * (1.0f - u);
        const float v = bank.sample (g.mipLevel[i], g.cyclePhase[i], position01) * 16.0f * window * window;
        // Limited so that neither 1 - w nor w + 1 can turn negative and flip the grain's sign.
        const float w = limit (pan + g.panOffset[i], -1.0f, 1.0f);
        left += (1.0f - w) * v * minusThreeDb;
        right += (w + 1.0f) * v * minusThreeDb;

        g.cyclePhase[i] += g.cycleIncrement[i];
        if (g.cyclePhase[i] >= 1.0)
            g.cyclePhase[i] -= 1.0;
        // Progress may reach or pass 1 here; the next render spawns the grain anew before it is
        // read again.
        g.progress[i] += g.progressIncrement[i];
    }
    return { left, right };
}

#if ORVEL_WIDE_LANES
namespace
{
#define ORVEL_WIDE [[gnu::target ("avx2"), gnu::always_inline]] inline

ORVEL_WIDE __m256d inCycle (__m256d p) noexcept
{
    // Both comparisons are ordered, so a NaN phase fails them, counts as outside and sends the
    // call to the scalar path.
    return _mm256_and_pd (_mm256_cmp_pd (p, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd (p, _mm256_set1_pd (1.0), _CMP_LT_OQ));
}

// limit (v, lo, 1): v > lo ? min (v, 1) : lo, so NaN gives lo as in the scalar one.
ORVEL_WIDE __m256 limitToOne (__m256 v, __m256 lo) noexcept
{
    return _mm256_blendv_ps (lo, _mm256_min_ps (v, _mm256_set1_ps (1.0f)), _mm256_cmp_ps (v, lo, _CMP_GT_OQ));
}

// Four grains move on (phase wrapped into the cycle, progress on); lanes not in use keep what they hold.
ORVEL_WIDE void moveGrains (double* phase, double* progress, const double* increment, const double* progressIncrement,
                            __m256d phaseNow, __m256d progressNow, __m256d inUse) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d next = _mm256_add_pd (phaseNow, _mm256_loadu_pd (increment));
    next = _mm256_blendv_pd (next, _mm256_sub_pd (next, one), _mm256_cmp_pd (next, one, _CMP_GE_OQ));
    // The store writes four lanes whatever the count is, so a lane not in use gets back the value
    // that was loaded from it.
    _mm256_storeu_pd (phase, _mm256_blendv_pd (phaseNow, next, inUse));
    const __m256d progressNext = _mm256_add_pd (progressNow, _mm256_loadu_pd (progressIncrement));
    _mm256_storeu_pd (progress, _mm256_blendv_pd (progressNow, progressNext, inUse));
}
#undef ORVEL_WIDE
} // namespace

// sumGrains for all eight grains in AVX2 lanes (lanes past `count` are read
// but neither summed nor moved). Each step is the scalar one lane by lane, and
// the target adds no fused multiply-add, so every value has the scalar bits;
// the sums then add the grains in the same order. Declines (returns false)
// where the bank has fewer than two frames or a phase lies outside a cycle:
// the scalar path handles those.
[[gnu::target ("avx2")]] bool NebulaLayer::sumGrainsWide (const WavetableBank& bank, int count, float position, float pan,
                                                          float& left, float& right) noexcept
{
    using Level = WavetableBank::Level;
    using Frame = WavetableBank::Frame;
    // The gathers below treat the bank as one flat run of floats, which holds only if neither a
    // level nor a frame carries padding. A level has one value more than the table size because a
    // read at index i also takes i + 1.
    static_assert (sizeof (Frame) == sizeof (Level) * WavetableBank::kMipLevelCount
                   && sizeof (Level) == sizeof (float) * (WavetableBank::kTableSize + 1));
    constexpr int levelStride = WavetableBank::kTableSize + 1;
    constexpr int frameStride = levelStride * WavetableBank::kMipLevelCount;

    const int frameCount = bank.getNumFrames();
    // The refusals, here and after the phase test, come before anything is stored, so a false
    // result leaves grains and sums as they were.
    if (! wideLanes::inUse() || frameCount < 2 || frameCount > 65536)
        return false;

    auto& g = grains;
    const __m256i lane = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    // With count = 6, lanes 0 to 5 become all ones and lanes 6 and 7 zero.
    const __m256i active = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), lane);
    // Sign extension turns an all-ones 32-bit lane into an all-ones 64-bit one, the mask shape the
    // double lanes need. Lanes 0 to 3 go into the low mask and 4 to 7 into the high one.
    const __m256d activeLow = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (active)));
    const __m256d activeHigh = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (active, 1)));

    // Phases: lanes in use must lie in [0, 1); the others read index 0.
    const __m256d phaseLow = _mm256_loadu_pd (g.cyclePhase.data());
    const __m256d phaseHigh = _mm256_loadu_pd (g.cyclePhase.data() + 4);
    // Picks the lanes that are in use and yet outside the cycle. A single one sends the whole call
    // to the scalar path, because the gathers check no bounds.
    const int outside = _mm256_movemask_pd (_mm256_andnot_pd (inCycle (phaseLow), activeLow))
                      | _mm256_movemask_pd (_mm256_andnot_pd (inCycle (phaseHigh), activeHigh));
    if (outside != 0)
        return false;

    const __m256d tableSize = _mm256_set1_pd ((double) WavetableBank::kTableSize);
    const __m256d xLow = _mm256_mul_pd (_mm256_and_pd (phaseLow, activeLow), tableSize);
    const __m256d xHigh = _mm256_mul_pd (_mm256_and_pd (phaseHigh, activeHigh), tableSize);
    const __m128i iLow = _mm256_cvttpd_epi32 (xLow);
    const __m128i iHigh = _mm256_cvttpd_epi32 (xHigh);
    const __m256i index = _mm256_set_m128i (iHigh, iLow);
    // The fraction is formed in double and narrowed only afterwards, so the whole-number part
    // costs it no precision.
    const __m256 t = _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_sub_pd (xHigh, _mm256_cvtepi32_pd (iHigh))),
                                      _mm256_cvtpd_ps (_mm256_sub_pd (xLow, _mm256_cvtepi32_pd (iLow))));

    const __m256d progressLow = _mm256_loadu_pd (g.progress.data());
    const __m256d progressHigh = _mm256_loadu_pd (g.progress.data() + 4);
    const __m256 u = _mm256_set_m128 (_mm256_cvtpd_ps (progressHigh), _mm256_cvtpd_ps (progressLow));
    const __m256 oneF = _mm256_set1_ps (1.0f);

    // ((u - 0.5) travel + position) + offset, limited to 0..1.
    const __m256 travelled = _mm256_mul_ps (_mm256_sub_ps (u, _mm256_set1_ps (0.5f)), _mm256_loadu_ps (g.travel.data()));
    // The additions keep the scalar order, travel, then position, then offset: float addition
    // depends on grouping, and another order would change the last bits.
    const __m256 position01 = limitToOne (_mm256_add_ps (_mm256_add_ps (travelled, _mm256_set1_ps (position)),
                                                         _mm256_loadu_ps (g.positionOffset.data())),
                                          _mm256_setzero_ps());
    const __m256 window = _mm256_mul_ps (u, _mm256_sub_ps (oneF, u));

    // The bank's locate: frames either side of the position and the fraction between.
    const __m256 p = _mm256_mul_ps (_mm256_set1_ps ((float) (frameCount - 1)), position01);
    const __m256i last = _mm256_set1_epi32 (frameCount - 1);
    // With 5 frames and a position of 1, p is 4, frameA is 4 and frameB is limited from 5 to 4;
    // the fraction is 0, so reading the last frame twice does no harm.
    const __m256i frameA = _mm256_min_epi32 (_mm256_max_epi32 (_mm256_cvttps_epi32 (p), _mm256_setzero_si256()), last);
    const __m256i frameB = _mm256_min_epi32 (_mm256_add_epi32 (frameA, _mm256_set1_epi32 (1)), last);
    const __m256 fraction = _mm256_sub_ps (p, _mm256_cvtepi32_ps (frameA));
    const __m256i mipLevel = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (g.mipLevel.data()));
    // Lanes past count are gathered as well, with whatever level they hold, so the limit is what
    // keeps their reads inside the bank.
    const __m256i level = _mm256_min_epi32 (_mm256_max_epi32 (mipLevel, _mm256_setzero_si256()),
                                            _mm256_set1_epi32 (WavetableBank::kMipLevelCount - 1));
    // The flat index is frame x frameStride + level x levelStride + table index. This part is the
    // same for both frames, so it is worked out once.
    const __m256i within = _mm256_add_epi32 (_mm256_mullo_epi32 (level, _mm256_set1_epi32 (levelStride)), index);
    const __m256i atA = _mm256_add_epi32 (_mm256_mullo_epi32 (frameA, _mm256_set1_epi32 (frameStride)), within);
    const __m256i atB = _mm256_add_epi32 (_mm256_mullo_epi32 (frameB, _mm256_set1_epi32 (frameStride)), within);

    const float* const base = bank.getLevel (0, 0).data();
    const __m256 a0 = _mm256_i32gather_ps (base, atA, 4);
    // The right-hand neighbour comes from the same indices with the base moved on by one float,
    // which saves a second set of index sums.
    const __m256 a1 = _mm256_i32gather_ps (base + 1, atA, 4);
    const __m256 b0 = _mm256_i32gather_ps (base, atB, 4);
    const __m256 b1 = _mm256_i32gather_ps (base + 1, atB, 4);
    // Interpolates along the table inside each frame first, then between the two frames by the
    // position's fraction.
    const __m256 a = _mm256_add_ps (a0, _mm256_mul_ps (_mm256_sub_ps (a1, a0), t));
    const __m256 b = _mm256_add_ps (b0, _mm256_mul_ps (_mm256_sub_ps (b1, b0), t));
    const __m256 read = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), fraction));

    // Multiplies by 16, then by the window twice, left to right as the scalar line does; squaring
    // the window first would round differently.
    const __m256 v = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (read, _mm256_set1_ps (16.0f)), window), window);
    const __m256 w = limitToOne (_mm256_add_ps (_mm256_set1_ps (pan), _mm256_loadu_ps (g.panOffset.data())), _mm256_set1_ps (-1.0f));
    const __m256 gain = _mm256_set1_ps (minusThreeDb);
    // _mm256_store_ps needs a 32-byte aligned address and writes eight floats, so these arrays
    // must hold at least eight.
    alignas (32) float termLeft[maxGrains];
    alignas (32) float termRight[maxGrains];
    _mm256_store_ps (termLeft, _mm256_mul_ps (_mm256_mul_ps (_mm256_sub_ps (oneF, w), v), gain));
    _mm256_store_ps (termRight, _mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (w, oneF), v), gain));
    // Grain order, as the scalar sums; locals, so that neither sum goes through memory.
    float l = left;
    float r = right;
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        l += termLeft[i];
        r += termRight[i];
    }
    left = l;
    right = r;

    // Each grain moves on; lanes past `count` keep what they hold.
    moveGrains (g.cyclePhase.data(), g.progress.data(), g.cycleIncrement.data(), g.progressIncrement.data(), phaseLow,
                progressLow, activeLow);
    moveGrains (g.cyclePhase.data() + 4, g.progress.data() + 4, g.cycleIncrement.data() + 4, g.progressIncrement.data() + 4,
                phaseHigh, progressHigh, activeHigh);
    return true;
}
#else
// Built without wide lanes, this declines every call, and sumGrains then uses its scalar loop.
bool NebulaLayer::sumGrainsWide (const WavetableBank&, int, float, float, float&, float&) noexcept
{
    return false;
}
#endif

//==============================================================================
void VoiceOscillatorSection::prepare (double innerSampleRate, int quality,
                                      const std::array<const WavetableBank*, slotCount>& slotBanks,
                                      const WavetableBank* subBank, const EngineSettings& settings) noexcept
{
    // Set before setBanks, which hands this rate to every oscillator.
    innerRate = std::isfinite (innerSampleRate) ? std::max (innerSampleRate, 1.0) : 44100.0;
    setBanks (slotBanks, subBank);

    // The coefficients depend on the rate just stored. Only the texture memory is cleared below;
    // the pink rows and the brown state are cleared by clearNoiseState, which reset calls.
    computeNoiseCoefficients();
    texturePreviousWhite = 0.0f;
    texturePreviousDifference = 0.0f;
    textureSlowPhase = 0.0;
    textureLow650 = 0.0f;
    textureLow3500 = 0.0f;
    textureLow3 = 0.0f;
    textureImpulse = 0.0f;
    textureStepped = 0.0f;
    textureStepCounter = 0;

    // The smoothers get their timing here but no values. Those come from updateSmootherTargets and
    // updateSubNoiseRouting; only the cloud amount and the motion depth are set further down.
    for (auto& s : slotGains)
        s.prepare (innerRate, 0.015f);
    subGain.prepare (innerRate, 0.015f);
    noiseGain.prepare (innerRate, 0.015f);
    for (auto& s : routeWeights)
        s.prepare (innerRate, 0.015f);
    for (auto& s : slotPans)
        s.prepare (innerRate, 0.015f);
    fmAmount.prepare (innerRate, 0.012f);
    ringAmount.prepare (innerRate, 0.012f);
    for (auto& s : warpAmounts)
        s.prepare (innerRate, 0.015f);
    vectorX.prepare (innerRate, 0.012f);
    vectorY.prepare (innerRate, 0.012f);
    vectorAmount.prepare (innerRate, 0.020f);
    for (auto& s : sculptWeights)
        s.prepare (innerRate, 0.030f);
    nebulaAmount.prepare (innerRate, 0.030f);
    motionDepth.prepare (innerRate, 0.030f);

    // A new rate restarts the grain cloud: it fades in again from silence.
    nebulaAmount.setCurrentAndTarget (0.0f);
    // The jump to 0 has to come before the target is set: the other way round it would overwrite
    // the target, and the cloud would stay silent.
    nebulaAmount.setTarget (limit01 (settings.nebulaAmount));
    for (auto& layer : nebula)
    {
        layer.prepare (innerRate, quality);
        layer.setSettings (settings.nebulaSize, settings.nebulaSpread, settings.nebulaTravel);
    }

    motionDepth.setCurrentAndTarget (limit01 (settings.scene.soundDnaMotion));
}

void VoiceOscillatorSection::setBanks (const std::array<const WavetableBank*, slotCount>& slotBanks,
                                       const WavetableBank* subBank) noexcept
{
    // Only the pointers are kept, so the banks have to live as long as they are set here. A slot
    // with a null bank is passed over by the cloud loops.
    banks = slotBanks;
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        for (auto& osc : oscillators[k])
            osc.prepare (innerRate, banks[k]);
    sub.prepare (innerRate, subBank);
}

void VoiceOscillatorSection::reset() noexcept
{
    // Every member is reset, not only those in use, so a later rise in the unison count does not
    // bring in old phases.
    for (auto& slot : oscillators)
    {
        for (auto& osc : slot)
        {
            osc.reset();
            osc.resetPhase (0.0);
        }
    }
    sub.reset();
    sub.resetPhase (0.0);
    // Forgets which character and drift each slot was last given, so updateCharacterAndDrift looks
    // at every member again.
    memberModulationValid.fill (false);

    // With the flags down, the next updates compute their results even if their inputs equal the
    // ones last seen.
    panCacheValid = false;
    frequencyCacheValid = false;
    vectorCacheValid = false;
    routingSlowPath = false;

    clearNoiseState();

    nebulaAmount.setCurrentAndTarget (0.0f);
    // All layers get the same starting state here; restartNebula gives each note and slot its own
    // sequence.
    for (auto& layer : nebula)
        layer.restart (NebulaLayer::initialState);

    motionPhase = 0.0;
    motionValue = 0.0f;
}

void VoiceOscillatorSection::configureOscillators (const EngineSettings& settings,
                                                   const std::array<bool, slotCount>& fmChanged) noexcept
{
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        // A slot with an unchanged engine block is left alone. FM slots are always configured
        // again, since their operator settings sit in a separate block this comparison does not
        // look at. The engine code is limited first, so a code above the range counts as FM here.
        const auto& engine = settings.oscillatorEngines[k];
        // Compared bit for bit: the same bits configure the same way, NaN included.
        if (! fmChanged[k] && configuredEnginesValid[k]
            && std::clamp (engine.engine, Oscillator::engineWavetable, Oscillator::engineFm) != Oscillator::engineFm
            && std::memcmp (&engine, &configuredEngines[k], sizeof (engine)) == 0)
            continue;
        // A slot takes its own FM settings if it is flagged as having them, otherwise the ones all
        // slots share.
        const auto& fm = settings.oscillatorOwnFm[k] ? settings.oscillatorFm[k] : settings.fm;
        for (auto& osc : oscillators[k])
        {
            // Raised before configure runs, so the flag is already up when the new settings reach
            // the member.
            if (fmChanged[k])
                osc.jumpPending = true;
            osc.configure (engine, fm);
        }
        // Noted only after the members have been configured, so the next comparison is against
        // what they were really given.
        configuredEngines[k] = engine;
        configuredEnginesValid[k] = true;
    }
}

void VoiceOscillatorSection::updateSmootherTargets (const EngineSettings& settings, bool jump) noexcept
{
    // All values set below go through this one choice: jump puts them in place at once, otherwise
    // each ramps from where it stands.
    const auto set = [jump] (LinearSmoother& smoother, float value)
    {
        if (jump)
            smoother.setCurrentAndTarget (value);
        else
            smoother.setTarget (value);
    };

    for (int k = 0; k < slotCount; ++k)
    {
        const auto tone = slotTone (settings, k);
        // A disabled slot fades out instead of stopping at once. When its gain reaches exactly 0,
        // slotReads can stop rendering it.
        set (slotGains[at (k)], settings.oscillatorEnabled[at (k)] ? tone.gain : 0.0f);
        set (slotPans[at (k)], tone.pan);
        set (warpAmounts[at (k)], tone.warpAmount);
    }

    set (subGain, settings.subEnabled ? settings.subGain : 0.0f);
    set (noiseGain, settings.noiseEnabled ? settings.noiseGain : 0.0f);
    set (fmAmount, settings.fmAmount);
    set (ringAmount, settings.ringAmount);
    set (vectorX, settings.vectorX);
    set (vectorY, settings.vectorY);
    set (vectorAmount, settings.vectorAmount);

    const int mode = settings.vectorSculptMode;
    const float amount = limit01 (settings.vectorSculptAmount);
    // Modes 1 to 4 select one shape, and every other value sends all four weights to 0. Going from
    // mode 1 to mode 3 lowers the first weight while the third rises, which makes a crossfade
    // between the shapes.
    for (int i = 0; i < 4; ++i)
        set (sculptWeights[at (i)], mode == i + 1 ? amount : 0.0f);
}

int32_t VoiceOscillatorSection::getSmootherSamplesRemaining() const noexcept
{
    // Gives the samples left until the values beginSample reads stand still; renderStretch holds
    // them for a whole stretch, so a caller can use this to choose stretches that give the same
    // sound. Route weights, cloud amount and motion depth are left out: routeSources, the render
    // functions and advanceMotion step those.
    int32_t longest = std::max ({ subGain.remaining, noiseGain.remaining, fmAmount.remaining, ringAmount.remaining,
                                  vectorX.remaining, vectorY.remaining, vectorAmount.remaining });
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        longest = std::max ({ longest, slotGains[k].remaining, slotPans[k].remaining, warpAmounts[k].remaining });
    for (const auto& s : sculptWeights)
        longest = std::max (longest, s.remaining);
    return longest;
}

void VoiceOscillatorSection::advanceSmoothers() noexcept
{
    // Steps exactly the smoothers getSmootherSamplesRemaining looks at. One added here belongs
    // there as well, or a ramp would go unnoticed by whoever asks how long the values still move.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        slotGains[k].advance();
        slotPans[k].advance();
        warpAmounts[k].advance();
    }
    subGain.advance();
    noiseGain.advance();
    fmAmount.advance();
    ringAmount.advance();
    vectorX.advance();
    vectorY.advance();
    vectorAmount.advance();
    for (auto& s : sculptWeights)
        s.advance();
}

void VoiceOscillatorSection::applyNebulaSettings (const EngineSettings& settings) noexcept
{
    nebulaAmount.setTarget (limit01 (settings.nebulaAmount));
    for (auto& layer : nebula)
        layer.setSettings (settings.nebulaSize, settings.nebulaSpread, settings.nebulaTravel);
}

void VoiceOscillatorSection::applyMotionSettings (const EngineSettings& settings, bool jump) noexcept
{
    const float depth = limit01 (settings.scene.soundDnaMotion);
    if (jump)
        motionDepth.setCurrentAndTarget (depth);
    else
        motionDepth.setTarget (depth);
}

void VoiceOscillatorSection::updateSubNoiseRouting (const EngineSettings& settings, bool voiceSounding) noexcept
{
    const int32_t routing = settings.filterRouting;
    const int32_t subRoute = settings.subFilterRoute;
    const int32_t noiseRoute = settings.noiseFilterRoute;

    // Returns the shares for filter 1, filter 2 and direct, in that order. In each case they add
    // up to 1, so changing the route does not change the total level.
    const auto weightsFor = [routing] (int32_t route) -> std::array<float, 3>
    {
        // In split routing "Both" feeds filter 1 alone.
        if (route == 2 && routing == 3)
            route = 0;
        switch (route)
        {
            case 0: return { 1.0f, 0.0f, 0.0f };
            case 1: return { 0.0f, 1.0f, 0.0f };
            case 3: return { 0.0f, 0.0f, 1.0f };
            // Takes route 2 outside split routing and any unknown code: half to each filter.
            default: return { 0.5f, 0.5f, 0.0f };
        }
    };

    const auto subTargets = weightsFor (subRoute);
    const auto noiseTargets = weightsFor (noiseRoute);
    // The three sub weights come first, then the three noise weights. routeSources looks them up
    // by name, so the subTo and noiseTo indices have to match this layout.
    const std::array<float, routeWeightCount> targets { subTargets[0], subTargets[1], subTargets[2],
                                                        noiseTargets[0], noiseTargets[1], noiseTargets[2] };

    const bool notBoth = subRoute != 2 || noiseRoute != 2;
    // Ramps only while the voice sounds, and also on the way back to "Both". If the sub moves from
    // filter 1 to "Both", notBoth is false but routingSlowPath is still true from before, so the
    // weights glide from 1, 0, 0 to 0.5, 0.5, 0 instead of jumping.
    const bool ramp = voiceSounding && (notBoth || routingSlowPath);

    bool changed = false;
    for (size_t j = 0; j < (size_t) routeWeightCount; ++j)
    {
        auto& w = routeWeights[j];
        if (ramp)
        {
            w.setTarget (targets[j]);
            // Compares where the weight is now, not where it was heading, so a ramp still on its
            // way counts as a change.
            changed = changed || w.current != targets[j];
        }
        else
        {
            w.setCurrentAndTarget (targets[j]);
        }
    }

    // The fast path in routeSources uses fixed gains and reads no weights, so it may run only when
    // both routes are "Both" and no weight is still moving. routeSources clears the flag itself
    // once such a ramp ends.
    routingSlowPath = notBoth || (ramp && changed);
}

void VoiceOscillatorSection::setAnchors (const EngineSettings& settings) noexcept
{
    const auto& anchors = settings.scene.activeSceneAnchors;
    // Exact comparison: an anchor moved by the smallest amount leaves the default case, and
    // updateCornerGains then weighs the slots by the real anchors.
    bool isDefault = true;
    for (size_t c = 0; c < anchors.size(); ++c)
        isDefault = isDefault && anchors[c].x == defaultSceneAnchors[c].x && anchors[c].y == defaultSceneAnchors[c].y;
    defaultAnchors = isDefault;
}

void VoiceOscillatorSection::clearNoiseState() noexcept
{
    // The generator's own state is not touched, so the noise goes on in its sequence. pinkFilled =
    // false makes the next pink sample draw all rows again.
    pinkRows = {};
    pinkSum = 0.0f;
    pinkCounter = 0;
    pinkFilled = false;
    brownState = 0.0f;
    texturePreviousWhite = 0.0f;
    texturePreviousDifference = 0.0f;
    textureSlowPhase = 0.0;
    textureLow650 = 0.0f;
    textureLow3500 = 0.0f;
    textureLow3 = 0.0f;
    textureImpulse = 0.0f;
    textureStepped = 0.0f;
    textureStepCounter = 0;
}

//==============================================================================
void VoiceOscillatorSection::rollUnisonRandoms() noexcept
{
    // All sixteen values come from this one state by direct formulas instead of a chain of draws,
    // so the loop has no step that waits for the one before.
    const uint32_t s = randomState;
    for (size_t v = 0; v < unisonRandomTerms.size(); ++v)
    {
        const auto& term = unisonRandomTerms[v];
        const float value = unitFromState (s * term.multiplier + term.increment);
        if (v % 2 == 0)
            randomDetune[v / 2] = value;
        else
            randomPan[v / 2] = value;
    }

    // The generator moves on as well, so the next note gets other values. The new state also
    // supplies the last pan value.
    randomState = s * 0x77520441u + 0x83C6B450u;
    randomPan[7] = unitFromState (randomState);

    // The pans and frequencies contain these random values but their cache keys do not, so the
    // caches have to be dropped by hand; otherwise the new note would keep the old detune and pan.
    panCacheValid = false;
    frequencyCacheValid = false;
    vectorCacheValid = false;
}

void VoiceOscillatorSection::resetUnisonPhases (const EngineSettings& settings, float noteRandom) noexcept
{
    // Uses the count left by updateUnisonPans, so that has to have run with the note's settings
    // first.
    const int n = std::clamp (unisonCount, 1, maxUnison);
    // The noteRandom given here has to be the one later passed to the render functions: hard sync
    // works out slot B's starting phase from it again.
    const double r = (double) settings.randomPhase * (double) noteRandom;
    const double spread = (double) settings.unisonPhaseSpread;
    const std::array<double, slotCount> phases { slotTone (settings, 0).phase, slotTone (settings, 1).phase,
                                                 slotTone (settings, 2).phase, slotTone (settings, 3).phase };

    for (int i = 0; i < n; ++i)
    {
        // The outermost members lie half the spread setting away from the centre. The slots below
        // take this and the random part with their own signs and factors, so slots with equal
        // settings do not start in step.
        const double p = (double) unisonPosition (i, n) * 0.5 * spread;
        oscillators[0][at (i)].resetPhase (phases[0] + r + p);
        // Written out, slot B starts at phase - r - 0.25 x position x spread. Both render
        // functions repeat that formula to restart B on hard sync, so all three places have to
        // change together.
        oscillators[1][at (i)].resetPhase (phases[1] - r - 0.5 * p);
        oscillators[2][at (i)].resetPhase (phases[2] + 0.35 * r + 0.25 * p);
        oscillators[3][at (i)].resetPhase (phases[3] - 0.35 * r + 0.75 * p);
    }
    sub.resetPhase (0.0);
}

void VoiceOscillatorSection::restartNebula (uint64_t age, int note, const EngineSettings& settings) noexcept
{
    // Age 2 and note 60 give 34 + 3932220 = 3932254. The sums are unsigned and simply wrap. The
    // 8191 k added below gives each slot its own grain sequence, and the same age and note give
    // the same cloud again.
    const uint32_t s = (uint32_t) age * 17u + (uint32_t) note * 65537u;
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        nebula[k].restart (s + NebulaLayer::initialState + 8191u * (uint32_t) k);

    // Every note's cloud starts silent and fades in, so its first grains, which are spawned
    // part-way through their lives, do not click.
    nebulaAmount.setCurrentAndTarget (0.0f);
    nebulaAmount.setTarget (limit01 (settings.nebulaAmount));
}

//==============================================================================
void VoiceOscillatorSection::updateUnisonPans (const EngineSettings& settings, const ModulationValues& inEffect) noexcept
{
    const int n = std::clamp (settings.unisonVoices, 1, maxUnison);
    // These values are stored before the cache test below returns. The detune and random detune
    // are not in the pan key, yet updateOscillatorFrequencies reads them, so they must be fresh
    // even when no pan changes.
    effectiveDetune = limit (settings.detuneCents + offset (inEffect.unisonDetune), 0.0f, 50.0f);
    effectiveCurve = limit01 (settings.unisonCurve + offset (inEffect.unisonCurve));
    effectiveSpread = limit01 (settings.stereoSpread + offset (inEffect.unisonStereoSpread));
    effectiveRandomDetune = limit (settings.unisonRandomDetune + offset (inEffect.unisonRandomDetune), 0.0f, 50.0f);
    effectiveRandomPan = limit01 (settings.unisonRandomPan + offset (inEffect.unisonRandomPan));

    // The first four entries are named here; entries 4 to 7 take the slots' pans and 8 to 11 their
    // pan modulation. Anything the pan loop reads from the settings or modulation has to be in
    // this key.
    std::array<float, 12> inputs { (float) n, effectiveCurve, effectiveSpread, effectiveRandomPan };
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        // The smoother's present value, not its target: while a pan ramps the key keeps changing
        // and the pans are worked out anew on each call.
        inputs[4 + k] = slotPans[k].current;
        inputs[8 + k] = offset (inEffect.oscPan[k]);
    }

    if (panCacheValid && inputs == panCache)
        return;
    panCache = inputs;
    panCacheValid = true;

    unisonCount = n;
    // Members at unrelated phases add in power, so four members are scaled by 0.5 rather than
    // 0.25.
    unisonNorm = 1.0f / std::sqrt ((float) n);

    constexpr std::array<float, slotCount> spreadScale { 1.0f, 1.0f, 0.72f, 0.72f };
    // C and D spread 0.72 times as wide as A and B. The random part enters with opposite signs
    // within each pair, so it pushes A and B, and C and D, to opposite sides.
    constexpr std::array<float, slotCount> randomSign { 1.0f, -1.0f, 0.72f, -0.72f };
    constexpr float quarterPi = 0.78539816f;

    for (int i = 0; i < n; ++i)
    {
        const float g = curved (unisonPosition (i, n), effectiveCurve);
        const float kRandom = randomPan[at (i)] * effectiveRandomPan;
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            const float pan = limit (inputs[4 + k] + inputs[8 + k] + spreadScale[k] * g * effectiveSpread + randomSign[k] * kRandom,
                                     -1.0f, 1.0f);
            // Maps pan -1..1 to an angle of 0 to 90 degrees. Pan 0 gives 0.707 on both sides and
            // -1 gives 1 and 0. The squares add up to 1 at every pan, so a moving member keeps its
            // power.
            const float angle = (pan + 1.0f) * quarterPi;
            panLeft[k][at (i)] = std::cos (angle);
            panRight[k][at (i)] = std::sin (angle);
        }
    }
}

void VoiceOscillatorSection::updateOscillatorFrequencies (const EngineSettings& settings, const ModulationValues& inEffect,
                                                          double pitch, float bend) noexcept
{
    const double allPitch = (double) offset (inEffect.allOscPitch);
    std::array<SlotTone, slotCount> tones { slotTone (settings, 0), slotTone (settings, 1), slotTone (settings, 2),
                                            slotTone (settings, 3) };

    // Stands ahead of the cache test because switching a cloud on changes none of the cached
    // inputs. The second condition keeps the pitch up to date while a cloud fades out. Clouds get
    // no unison detune; a pitch of 69 with no offsets gives 440 Hz, and 12 semitones more give
    // 880.
    if (settings.nebulaAmount > 0.0f || nebulaAmount.current > 0.0f)
    {
        for (size_t k = 0; k < (size_t) slotCount; ++k)
            nebulaFrequencies[k] = 440.0 * std::exp2 (((double) tones[k].coarse + (double) tones[k].fine / 100.0 + pitch
                                                       + (double) bend + (double) offset (inEffect.oscPitch[k]) + allPitch - 69.0)
                                                      / 12.0);
    }

    const int n = std::clamp (unisonCount, 1, maxUnison);
    // The key has to hold every value the loops below read from settings and modulation; one left
    // out would stay without effect until another one changed.
    std::array<double, 20> inputs { pitch, (double) bend, (double) effectiveDetune, (double) effectiveRandomDetune,
                                    (double) effectiveCurve, (double) n };
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        inputs[6 + k] = (double) tones[k].coarse;
        inputs[10 + k] = (double) tones[k].fine;
        inputs[14 + k] = (double) offset (inEffect.oscPitch[k]);
    }
    inputs[18] = allPitch;
    inputs[19] = (double) settings.subOctave;

    if (frequencyCacheValid && inputs == frequencyCache)
        return;
    frequencyCache = inputs;
    frequencyCacheValid = true;

    for (int i = 0; i < n; ++i)
    {
        const double x = (double) curved (unisonPosition (i, n), effectiveCurve);
        // In cents, then semitones: a random value of 0.5 at 10 cents and a position of -1 at 20
        // cents give 5 - 20 = -15 cents, which is -0.15 semitones. All slots share this offset for
        // the same member number.
        const double memberOffset = ((double) randomDetune[at (i)] * (double) effectiveRandomDetune + (double) effectiveDetune * x) / 100.0;
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            const double semitones = (double) tones[k].fine / 100.0 + (double) tones[k].coarse + pitch + memberOffset
                                   + (double) bend + inputs[14 + k] + allPitch - 69.0;
            oscillators[k][at (i)].setFrequency (440.0 * std::exp2 (semitones / 12.0));
        }
    }

    // The sub follows pitch and bend only: no oscillator pitch modulation, detune or random
    // detune. Each step of subOctave moves it by 12 semitones.
    sub.setFrequency (440.0 * std::exp2 ((12.0 * (double) settings.subOctave + pitch + (double) bend - 69.0) / 12.0));
}

void VoiceOscillatorSection::updateCharacterAndDrift (const ModulationValues& inEffect) noexcept
{
    // The targets follow the base values (kept up to date where they are set)
    // and these two inputs: unchanged inputs leave them as they are.
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        const float character = inEffect.oscCharacter[k];
        const float drift = inEffect.oscDrift[k];
        // Eight members a slot, each in cache lines of its own: skipped whole when none can differ.
        auto& taken = memberModulation[k];
        // The comparison is made on bits, so a NaN input that stays the same does not count as a
        // change on each call.
        if (memberModulationValid[k] && same (taken[0], character) && same (taken[1], drift))
            continue;
        // One pair stands for all members of the slot, so a member's modulation may not be changed
        // elsewhere without clearing memberModulationValid.
        taken = { character, drift };
        memberModulationValid[k] = true;
        for (auto& osc : oscillators[k])
        {
            // Needed where the slot flag has been cleared by reset: a member that already holds
            // these values does not have its targets worked out again.
            if (same (osc.characterModulation, character) && same (osc.driftModulation, drift))
                continue;
            osc.characterModulation = character;
            osc.driftModulation = drift;
            osc.updateModulationTargets();
        }
    }
}

void VoiceOscillatorSection::refreshMotionValue() noexcept
{
    const float m = motionDepth.current;
    // At full depth the value swings between -0.28 and 0.28, and beginSample adds it to the wave
    // positions. advanceMotion only moves the phase, so the value stands still until this runs
    // again.
    motionValue = m > 0.0f ? (float) std::sin (twoPi * motionPhase) * m * 0.28f : 0.0f;
}

void VoiceOscillatorSection::advanceMotion() noexcept
{
    const float m = motionDepth.advance();
    // The depth sets the speed as well: 0.08 cycles a second at depth 0, one turn in 12.5 seconds,
    // up to 0.5 cycles at depth 1, one turn in 2 seconds. The phase keeps running at depth 0.
    motionPhase += (0.08 + 0.42 * (double) m) / innerRate;
    if (motionPhase >= 1.0)
        motionPhase -= std::floor (motionPhase);
}

void VoiceOscillatorSection::advanceMotion (int samples) noexcept
{
    // While the depth still ramps each sample has its own step, so those samples go through the
    // single version; the loop below takes the rest. A count of 0 or less does nothing.
    for (; samples > 0 && motionDepth.remaining > 0; --samples)
        advanceMotion();

    // A settled depth gives every sample the same step: one division, and the
    // phase kept in a register instead of going through memory each sample.
    const double step = (0.08 + 0.42 * (double) motionDepth.current) / innerRate;
    double phase = motionPhase;
    // The step is added once a sample instead of multiplied by the count, so the rounding is that
    // of the single version and both arrive at the same phase.
    for (; samples > 0; --samples)
    {
        phase += step;
        if (phase >= 1.0)
            phase -= std::floor (phase);
    }
    motionPhase = phase;
}

//==============================================================================
float VoiceOscillatorSection::sculpt (float v, float weight, const std::array<float, 4>& s) noexcept
{
    return sculptValue (v, weight, s);
}

void VoiceOscillatorSection::sculptMembers (std::array<float, maxUnison>& y, int count, float weight,
                                            const std::array<float, 4>& s) noexcept
{
    // The last group loads and stores four values even when fewer are in use, so maxUnison has to
    // be a multiple of four for it to stay inside the array.
    count = std::clamp (count, 0, maxUnison);
#if defined(__SSE2__)
    if (! (weight > 0.0f))
        return;

    // Four members at a time, each lane's steps those of sculpt in the same
    // order (no fused operations), so every lane gives sculpt's bits. A last
    // group's spare lanes are computed too and left as they were.
    const __m128 minusOne = _mm_set1_ps (-1.0f);
    const __m128 one = _mm_set1_ps (1.0f);
    // limit (x, -1, 1): NaN fails x > -1 and lands on -1.
    const auto limitUnit = [&] (__m128 x) __attribute__ ((always_inline))
    {
        const __m128 above = _mm_cmpgt_ps (x, minusOne);
        return _mm_or_ps (_mm_and_ps (above, _mm_min_ps (x, one)), _mm_andnot_ps (above, minusOne));
    };
    const __m128 w = _mm_set1_ps (weight);
    const __m128 s0 = _mm_set1_ps (s[0]);
    const __m128 s1 = _mm_set1_ps (s[1]);
    const __m128 s2 = _mm_set1_ps (s[2]);
    const __m128 s3 = _mm_set1_ps (s[3]);
    const __m128 oneAndHalf = _mm_set1_ps (1.5f);
    const __m128 half = _mm_set1_ps (0.5f);
    // -0.0 has only its sign bit set, so the exclusive or below flips the sign of c exactly as a
    // minus does, zeros included.
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128i laneIndex = _mm_setr_epi32 (0, 1, 2, 3);
    for (int m = 0; m < count; m += 4)
    {
        float* const lanes = y.data() + m;
        // The members were just stored one float at a time: a 16-byte load
        // cannot take its data from those stores and waits until they reach
        // the cache, so the lanes are loaded one by one.
        const __m128 low = _mm_unpacklo_ps (_mm_load_ss (lanes), _mm_load_ss (lanes + 1));
        const __m128 high = _mm_unpacklo_ps (_mm_load_ss (lanes + 2), _mm_load_ss (lanes + 3));
        const __m128 v = _mm_movelh_ps (low, high);
        const __m128 c = limitUnit (v);
        const __m128 t = limitUnit (_mm_mul_ps (_mm_set1_ps (1.8f), c));
        const __m128 c3 = _mm_mul_ps (_mm_mul_ps (c, c), c);
        const __m128 t3 = _mm_mul_ps (_mm_mul_ps (t, t), t);
        // The four terms are added in the order of sculptValue, and the input only at the very
        // end; regrouping them would change the last bits.
        __m128 sum = _mm_mul_ps (_mm_sub_ps (c3, v), s0);
        sum = _mm_add_ps (sum, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (oneAndHalf, c), _mm_mul_ps (half, c3)), v), s1));
        sum = _mm_add_ps (sum, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (oneAndHalf, t), _mm_mul_ps (half, t3)), v), s2));
        sum = _mm_add_ps (sum, _mm_mul_ps (_mm_sub_ps (_mm_xor_ps (c, sign), v), s3));
        __m128 shaped = _mm_add_ps (v, _mm_mul_ps (w, sum));
        // With count = 6 the second group starts at m = 4 and has two lanes in use, so only lanes
        // 0 and 1 take the shaped value.
        if (count - m < 4)
        {
            // Spare lanes keep their loaded bits; one full store then replaces
            // a copy of the used lanes.
            const __m128 used = _mm_castsi128_ps (_mm_cmplt_epi32 (laneIndex, _mm_set1_epi32 (count - m)));
            shaped = _mm_or_ps (_mm_and_ps (used, shaped), _mm_andnot_ps (used, v));
        }
        _mm_storeu_ps (lanes, shaped);
    }
#else
    for (int m = 0; m < count; ++m)
        y[(size_t) m] = sculptValue (y[(size_t) m], weight, s);
#endif
}

void VoiceOscillatorSection::cornerWeights (const EngineSettings& settings, float x, float y, float motionX, float motionY,
                                            std::array<float, slotCount>& weights) const noexcept
{
    const auto& scene = settings.scene;
    // A layered scene is judged by its depth entry 3; otherwise bank 3 has to be selected with an
    // amount above 0.
    const bool sceneSculpt = scene.sceneLayered ? scene.sceneLayerDepth[3] > 0.0f
                                                : (scene.sceneBank == 3 && scene.sceneAmount > 0.0f);

    bool sculptLane = false;
    for (const auto& lane : scene.sceneCustomLanes)
        sculptLane = sculptLane || lane.target == 18;
    // A lane with target 18 counts only while the condition above holds, so one left behind in an
    // inactive scene has no effect on the weights.
    const bool customSculpt = sceneSculpt && sculptLane;

    // Chooses the scene position to read: 0 normally, 1 when depth entry 1 is up and the sculpt
    // offset is not practically zero. The custom case below overrides both with 3, unless the
    // global switch is on.
    size_t layer = (scene.sceneLayerDepth[1] > 0.0f && std::abs (settings.sceneSculptOffset) > 0.000001f) ? 1u : 0u;
    if (customSculpt && ! scene.sceneGlobalSculpt)
        layer = 3;

    // In a layered scene the x and y passed in are dropped, and the chosen layer's own position
    // plus the motion takes their place.
    if (scene.sceneLayered)
    {
        x = limit01 (motionX + scene.scenePosition[layer].x);
        y = limit01 (motionY + scene.scenePosition[layer].y);
    }

    // Bilinear weights for the corners (0, 1), (1, 1), (0, 0) and (1, 0), in slot order. x = 0.25
    // and y = 1 give 0.75, 0.25, 0 and 0; they add up to 1 for every point of the pad.
    weights = { (1.0f - x) * y, x * y, (1.0f - x) * (1.0f - y), x * (1.0f - y) };

    if (scene.sceneGlobalSculpt && sceneSculpt)
    {
        // Moves each weight part of the way to 1: 0.25 with a lift of 0.5 becomes 0.625, and a
        // lift of 1 shapes all slots fully wherever the pad stands. An amount that is not finite
        // lifts nothing.
        const float lift = offset (settings.sceneGlobalSculptAmount);
        for (auto& w : weights)
            w += (1.0f - w) * lift;
    }
}

void VoiceOscillatorSection::updateCornerGains (const EngineSettings& settings, float x, float y, float morph) noexcept
{
    if (morph == 0.0f && defaultAnchors)
    {
        cornerGains = { 1.0f, 1.0f, 1.0f, 1.0f };
        return;
    }

    const std::array<float, 3> inputs { x, y, morph };
    if (vectorCacheValid && inputs == vectorCache)
        return;
    vectorCache = inputs;
    vectorCacheValid = true;

    if (defaultAnchors)
    {
        cornerGains = vectorCornerGains (x, y, morph);
        return;
    }

    const auto w = computeVectorWeights (x, y, settings.scene.activeSceneAnchors);
    // The root turns a power share into a gain, and morph fades it in from 1: a weight of 0.25
    // gives 0.5, or 0.75 at half morph. The maximum keeps a weight slightly below zero from
    // becoming NaN.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        cornerGains[k] = (std::sqrt (std::max (w[k], 0.0f)) - 1.0f) * morph + 1.0f;
}

VoiceOscillatorSection::SampleFrame VoiceOscillatorSection::beginSample (const EngineSettings& settings,
                                                                         const ModulationValues& modulation,
                                                                         float motionX, float motionY) noexcept
{
    SampleFrame frame;

    // Effective per-slot values of this sample.
    constexpr std::array<float, slotCount> motionScale { 1.0f, -0.83f, 0.67f, -0.51f };
    // The slow motion moves the slots by different amounts and in alternating directions: at a
    // value of 0.28, A goes up by 0.28 and B down by about 0.23. Layered slots therefore drift
    // apart instead of together.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        const auto tone = slotTone (settings, (int) k);
        // The first member's engine stands for the whole slot here.
        const float base = oscillators[k][0].engine == Oscillator::engineWavetable ? tone.wavetablePosition
                                                                                    : settings.oscillatorWave[k];
        effectivePositions[k] = limit01 (base + motionScale[k] * motionValue + offset (modulation.oscWave[k])
                                         + offset (modulation.allOscWave));
        // The modulation is centred on a factor of 1: an offset of -1 silences the slot, +1
        // doubles it, and anything beyond is cut off.
        effectiveLevels[k] = limit (offset (modulation.oscLevel[k]) + 1.0f, 0.0f, 2.0f);
        effectiveWarps[k] = limit01 (warpAmounts[k].current + offset (modulation.oscWarp[k]) + offset (modulation.allOscWarp));
        frame.warpModes[k] = tone.warpMode;
    }

    effectiveFmAmount = limit01 (fmAmount.current + offset (modulation.fmAmount));
    effectiveRingAmount = limit01 (ringAmount.current + offset (modulation.ringAmount));

    // Vector X / Y / Morph move the pad itself only in the OSC MIX bank; the
    // other banks move the scene position instead.
    const bool oscMix = settings.scene.sceneBank == 0;
    // motionX and motionY move the pad in every bank; only the modulation depends on oscMix.
    effectiveVectorX = limit01 (vectorX.current + (oscMix ? offset (modulation.vectorX) : 0.0f) + motionX);
    effectiveVectorY = limit01 (vectorY.current + (oscMix ? offset (modulation.vectorY) : 0.0f) + motionY);
    effectiveMorph = limit01 (vectorAmount.current + (oscMix ? offset (modulation.vectorMorph) : 0.0f));

    frame.sculptGains = { sculptWeights[0].current, sculptWeights[1].current, sculptWeights[2].current,
                          sculptWeights[3].current };
    // Stays true while the weights fade out, so the shaper leaves by its ramp and not with a step.
    // The corner weights are worked out only when this is true, and they are read only then.
    frame.sculptOn = frame.sculptGains[0] + frame.sculptGains[1] + frame.sculptGains[2] + frame.sculptGains[3] > 0.0f;
    if (frame.sculptOn)
        cornerWeights (settings, effectiveVectorX, effectiveVectorY, motionX, motionY, frame.weights);

    updateCornerGains (settings, effectiveVectorX, effectiveVectorY, effectiveMorph);
    return frame;
}

// Inlined: both render paths take them for every sample or stretch.
[[gnu::always_inline]] inline std::array<float, VoiceOscillatorSection::slotCount> VoiceOscillatorSection::slotLevels() const noexcept
{
    std::array<float, slotCount> levels {};
    // A zero in any of the three factors makes the level exactly 0, which is the condition
    // slotReads tests before it stops rendering a slot.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        levels[k] = slotGains[k].current * effectiveLevels[k] * cornerGains[k];
    return levels;
}

[[gnu::always_inline]] inline std::array<VoiceOscillatorSection::SlotRead, VoiceOscillatorSection::slotCount>
    VoiceOscillatorSection::slotReads (const std::array<float, slotCount>& levels, bool hardSync,
                                       double phaseModulationDepth) const noexcept
{
    // A slot's members reach the output through its level, the ring (A and B),
    // hard sync (A's wraps restart B) and A's phase modulation (B). At a level
    // of exactly 0 and taken by none of the others, whatever they render is
    // multiplied away: they only move on, so that the slot comes back where
    // it would have been. C and D below the audible gain are not read at all,
    // unless they run FM, whose operator envelopes follow the note.
    const bool ring = effectiveRingAmount != 0.0f;
    // Written as "not equal to 0" so that a NaN level counts as heard and is rendered, not passed
    // over.
    const auto heard = [&] (size_t k) { return ! (levels[k] == 0.0f); };
    std::array<SlotRead, slotCount> reads {};
    reads[0] = hardSync || ring || heard (0) ? SlotRead::render : SlotRead::skip;
    // Uses the decision just made for A, so the order matters: phase modulation needs B only while
    // A itself renders.
    reads[1] = hardSync || ring || heard (1) || (reads[0] == SlotRead::render && phaseModulationDepth != 0.0)
                 ? SlotRead::render
                 : SlotRead::skip;
    for (size_t k = 2; k < (size_t) slotCount; ++k)
    {
        // Unlike skip, none leaves the members' phases standing still. The negated comparison puts
        // a NaN gain here too.
        if (! (slotGains[k].current > audibleGain || oscillators[k][0].engine == fmEngine))
            reads[k] = SlotRead::none;
        else
            reads[k] = heard (k) ? SlotRead::render : SlotRead::skip;
    }
    return reads;
}

VoiceOscillatorSection::Output VoiceOscillatorSection::render (const EngineSettings& settings, const ModulationValues& modulation,
                                                               const ModulationValues& inEffect,
                                                               const std::array<float, slotCount>& fmModulation,
                                                               float motionX, float motionY, float noteRandom) noexcept
{
    // Has to come first: it fills the effective positions, levels and amounts that slotLevels and
    // slotReads work from.
    const auto frame = beginSample (settings, modulation, motionX, motionY);
    const auto& warpModes = frame.warpModes;
    const auto& sculptGains = frame.sculptGains;
    const auto& weights = frame.weights;
    const bool sculptOn = frame.sculptOn;

    // Unison members.
    const int n = std::clamp (unisonCount, 1, maxUnison);
    const bool hardSync = settings.syncMode == 1;
    // At full amount a B value of 1 becomes a phase offset of 0.25 for A.
    const double phaseModulationDepth = (double) effectiveFmAmount * 0.25;
    const auto slotLevel = slotLevels();
    const auto reads = slotReads (slotLevel, hardSync, phaseModulationDepth);
    const bool readC = reads[2] != SlotRead::none;
    const bool readD = reads[3] != SlotRead::none;

    std::array<float, slotCount> sumLeft {};
    std::array<float, slotCount> sumRight {};
    float ringLeft = 0.0f;
    float ringRight = 0.0f;

    // Every member of slot k, after the sculpt; phaseOffsets null means none.
    // A slot's members render as a group (an FM slot's side by side): each
    // member's state is its own, so the order across slots changes nothing.
    using MemberValues = std::array<float, maxUnison>;
    const auto readSlot = [&] (size_t k, const double* phaseOffsets, MemberValues& y)
    {
        // A skipped slot leaves y alone, so its values stay the zeros they were created with and
        // the sums below need no special case.
        if (reads[k] == SlotRead::skip)
        {
            skipMembers (oscillators[k].data(), n, effectivePositions[k], warpModes[k], effectiveWarps[k], fmModulation[k]);
            return;
        }
        std::array<Oscillator*, maxUnison> group {};
        for (int m = 0; m < n; ++m)
            group[at (m)] = &oscillators[k][at (m)];
        // The first member's engine picks the call for the whole group. A lone FM member has
        // nothing to run beside, so it takes the single render.
        const int32_t engine = oscillators[k][0].engine;
        if (engine == Oscillator::engineWavetable)
            Oscillator::renderWavetableGroup (group.data(), n, effectivePositions[k], phaseOffsets, warpModes[k],
                                              effectiveWarps[k], fmModulation[k], y.data());
        else if (engine == fmEngine && n > 1)
            Oscillator::renderFmGroup (group.data(), n, effectivePositions[k], phaseOffsets, warpModes[k],
                                       effectiveWarps[k], fmModulation[k], y.data());
        else if (engine == fmEngine)
            y[0] = oscillators[k][0].renderSample (effectivePositions[k], phaseOffsets != nullptr ? phaseOffsets[0] : 0.0,
                                                   warpModes[k], effectiveWarps[k], fmModulation[k]);
        else
            Oscillator::renderCharacterGroup (group.data(), n, effectivePositions[k], phaseOffsets, warpModes[k],
                                              effectiveWarps[k], fmModulation[k], y.data());
        if (sculptOn)
            sculptMembers (y, n, weights[k], sculptGains);
    };

    // B before A, whose phase B modulates.
    MemberValues bValues {}, aValues {}, cValues {}, dValues {};
    // B's values have been through the sculpt when they are turned into offsets, so the shaper
    // changes the phase modulation as well.
    readSlot (1, nullptr, bValues);
    std::array<double, maxUnison> aOffsets {};
    for (int m = 0; m < n; ++m)
        aOffsets[at (m)] = (double) bValues[at (m)] * phaseModulationDepth;

    // A, C and D: while two or more of them are FM slots, their members
    // render as one group, so that more operator chains run side by side (a
    // few members leave each chain's latency exposed); the other slots, and
    // a lone FM slot, as above.
    const auto fmCandidate = [&] (size_t k)
    { return n > 1 && reads[k] == SlotRead::render && oscillators[k][0].engine == fmEngine; };
    // B is not counted, as it has already been rendered for A's offsets. One FM slot alone gains
    // nothing from the shared group, hence the test for two.
    const int fmCandidates = (fmCandidate (0) ? 1 : 0) + (readC && fmCandidate (2) ? 1 : 0) + (readD && fmCandidate (3) ? 1 : 0);
    if (fmCandidates < 2)
    {
        readSlot (0, aOffsets.data(), aValues);
        if (readC)
            readSlot (2, nullptr, cValues);
        if (readD)
            readSlot (3, nullptr, dValues);
    }
    else
    {
        const std::array<MemberValues*, slotCount> values { &aValues, &bValues, &cValues, &dValues };
        std::array<size_t, 3> fmSlots {};
        size_t fmSlotCount = 0;
        // fmCandidate looks at the first member only; this makes sure of all of them, because the
        // shared call treats every member as FM. A slot that does not qualify goes through
        // readSlot.
        const auto allFm = [&] (size_t k) { return fmCandidate (k) && membersRunFm (k, n); };
        for (const size_t k : { (size_t) 0, (size_t) 2, (size_t) 3 })
        {
            if ((k == 2 && ! readC) || (k == 3 && ! readD))
                continue;
            if (allFm (k))
                fmSlots[fmSlotCount++] = k;
            else
                readSlot (k, k == 0 ? aOffsets.data() : nullptr, *values[k]);
        }
        // Room for A, C and D with every member in use. The assertion ties it to the group size
        // the operator bank accepts, so raising maxUnison fails to compile instead of overrunning.
        constexpr size_t most = 3 * (size_t) maxUnison;
        static_assert (most <= (size_t) FmOperatorBank::maxGroup);
        // Filled up to `count` before anything reads them.
        std::array<Oscillator*, most> members;
        std::array<float, most> positions;
        std::array<double, most> offsets;
        std::array<float, most> modulations;
        std::array<float, most> y;
        size_t count = 0;
        for (size_t j = 0; j < fmSlotCount; ++j)
        {
            const size_t k = fmSlots[j];
            // The members are laid out slot after slot: with n = 4 and the slots A and C, A takes
            // places 0 to 3 and C places 4 to 7. The copy after the render relies on exactly this
            // layout.
            for (size_t m = 0; m < (size_t) n; ++m, ++count)
            {
                members[count] = &oscillators[k][m];
                positions[count] = effectivePositions[k];
                offsets[count] = k == 0 ? aOffsets[m] : 0.0;
                modulations[count] = fmModulation[k];
            }
        }
        Oscillator::renderFmMembers (members.data(), (int) count, positions.data(), offsets.data(), modulations.data(),
                                     y.data());
        for (size_t j = 0; j < fmSlotCount; ++j)
        {
            const size_t k = fmSlots[j];
            auto& slotValues = *values[k];
            std::copy (y.begin() + (std::ptrdiff_t) (j * (size_t) n), y.begin() + (std::ptrdiff_t) ((j + 1) * (size_t) n),
                       slotValues.begin());
            // The shared call gives raw values, so the sculpt readSlot would have applied is done
            // here.
            if (sculptOn)
                sculptMembers (slotValues, n, weights[k], sculptGains);
        }
    }

    for (int m = 0; m < n; ++m)
    {
        const auto i = at (m);
        const float a = aValues[i];
        const float b = bValues[i];
        const float c = cValues[i];
        const float d = dValues[i];

        // Tested after both members have been read, so B's restart is heard from the next sample
        // on.
        if (hardSync && oscillators[0][i].wrapped)
        {
            // B restarts where it started with the note: the same random and spread offsets.
            const double restart = (double) settings.osc2.phase - (double) settings.randomPhase * (double) noteRandom
                                 - (double) unisonPosition (m, n) * 0.25 * (double) settings.unisonPhaseSpread;
            oscillators[1][i].syncPhase (restart);
        }

        sumLeft[0] += a * panLeft[0][i];
        sumRight[0] += a * panRight[0][i];
        sumLeft[1] += b * panLeft[1][i];
        sumRight[1] += b * panRight[1][i];
        sumLeft[2] += c * panLeft[2][i];
        sumRight[2] += c * panRight[2][i];
        sumLeft[3] += d * panLeft[3][i];
        sumRight[3] += d * panRight[3][i];
        // The ring is made pair by pair, A's member times B's member of the same number, and
        // placed at the mean of their two pan gains.
        const float ab = a * b;
        ringLeft += ab * (panLeft[0][i] + panLeft[1][i]) * 0.5f;
        ringRight += ab * (panRight[0][i] + panRight[1][i]) * 0.5f;
    }

    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        // The slot level is applied after the members are added, so a and b enter the ring above
        // without it.
        sumLeft[k] *= unisonNorm * slotLevel[k];
        sumRight[k] *= unisonNorm * slotLevel[k];
    }
    // The ring takes the unison scale but neither slot's level. A and B can therefore be silent
    // themselves and still be heard through it, which is why slotReads keeps both rendering while
    // the ring is on.
    const float ringScale = unisonNorm * effectiveRingAmount * 0.5f;
    ringLeft *= ringScale;
    ringRight *= ringScale;

    // Granular layers: a crossfade from each slot's unison sum to its grain cloud.
    const float cloud = nebulaAmount.advance();
    if (cloud > 0.0f)
    {
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            // A slot below the audible level does not move its grains, so its cloud goes on from
            // the same place when the level returns.
            if (! (slotLevel[k] > audibleGain) || banks[k] == nullptr)
                continue;

            // The pan offset comes from inEffect, the same source the members' cached pans use, so
            // the cloud sits where the slot's unison sum sits.
            auto grains = nebula[k].render (*banks[k], nebulaFrequencies[k], effectivePositions[k],
                                            slotPans[k].current + offset (inEffect.oscPan[k]));
            if (sculptOn)
            {
                grains.left = sculptValue (grains.left, weights[k], sculptGains);
                grains.right = sculptValue (grains.right, weights[k], sculptGains);
            }
            // The unison sum already carries the slot level, so the grains are given it before the
            // two are mixed. A cloud of 0.25 leaves three quarters of the sum and adds a quarter
            // of the grains.
            sumLeft[k] += (slotLevel[k] * grains.left - sumLeft[k]) * cloud;
            sumRight[k] += (slotLevel[k] * grains.right - sumRight[k]) * cloud;
        }
    }

    const float subOut = nextSubOutput (settings, modulation);
    const float noiseOut = nextNoiseOutput (settings, modulation);
    return routeSources (settings, sumLeft, sumRight, ringLeft, ringRight, subOut, noiseOut);
}

float VoiceOscillatorSection::nextSubOutput (const EngineSettings& settings, const ModulationValues& modulation) noexcept
{
    // A sub at level 0 (off, or at -100 dB) contributes exactly 0: it keeps its
    // phase running but reads no table.
    const float subPosition = settings.subWaveform == 1 ? 1.0f : 0.0f;
    if (subGain.current != 0.0f)
    {
        const float subSample = sub.renderWavetableSample (subPosition, 0.0);
        return subSample * subGain.current * limit (offset (modulation.subLevel) + 1.0f, 0.0f, 2.0f) * minusThreeDb;
    }

    sub.skipWavetableSample (subPosition);
    return 0.0f;
}

float VoiceOscillatorSection::nextNoiseOutput (const EngineSettings& settings, const ModulationValues& modulation) noexcept
{
    // A sample is drawn even at a gain of 0, so the generator's sequence does not depend on the
    // noise level. The silent branch in renderStretch imitates this by moving the state on.
    return nextNoiseSample (settings.noiseType) * noiseGain.current * limit (offset (modulation.noiseLevel) + 1.0f, 0.0f, 2.0f)
         * minusThreeDb;
}

VoiceOscillatorSection::Output VoiceOscillatorSection::routeSources (const EngineSettings& settings,
                                                                     const std::array<float, slotCount>& sumLeft,
                                                                     const std::array<float, slotCount>& sumRight,
                                                                     float ringLeft, float ringRight, float subOut,
                                                                     float noiseOut) noexcept
{
    // Routing into the filter paths.
    const int32_t routing = settings.filterRouting;
    Output out;
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        const float l = sumLeft[k];
        const float r = sumRight[k];
        switch (settings.oscillatorFilterRoute[k])
        {
            case 1:
                out.path2.left += l;
                out.path2.right += r;
                break;
            case 2:
                // Split routing gives route 2 to filter 1 whole; otherwise each filter gets half,
                // so the total stays the same. updateSubNoiseRouting treats the sub and noise the
                // same way.
                if (routing == 3)
                {
                    out.path1.left += l;
                    out.path1.right += r;
                }
                else
                {
                    out.path1.left += 0.5f * l;
                    out.path1.right += 0.5f * r;
                    out.path2.left += 0.5f * l;
                    out.path2.right += 0.5f * r;
                }
                break;
            case 3:
                out.direct.left += l;
                out.direct.right += r;
                break;
            default:
                out.path1.left += l;
                out.path1.right += r;
                break;
        }
    }

    const bool bothBoth = settings.subFilterRoute == 2 && settings.noiseFilterRoute == 2;
    if (bothBoth && ! routingSlowPath)
    {
        // With both routes at "Both", sub, noise and ring share one destination and can be added
        // first. A mono value of 0.4 reaches each filter as 0.2, on left and right alike.
        const float mono = subOut + noiseOut;
        if (routing == 3)
        {
            out.path1.left += ringLeft + mono;
            out.path1.right += ringRight + mono;
        }
        else
        {
            const float halfLeft = (ringLeft + mono) * 0.5f;
            const float halfRight = (ringRight + mono) * 0.5f;
            out.path1.left += halfLeft;
            out.path1.right += halfRight;
            out.path2.left += halfLeft;
            out.path2.right += halfRight;
        }
    }
    else
    {
        std::array<float, routeWeightCount> w {};
        bool settled = true;
        for (size_t j = 0; j < (size_t) routeWeightCount; ++j)
        {
            // The weights step here, so during a ramp this function has to run exactly once a
            // sample. All six are stepped, even if their source is silent, and settled becomes
            // true only when none has samples left.
            w[j] = routeWeights[j].advance();
            settled = settled && routeWeights[j].remaining == 0;
        }

        const float toPath1 = noiseOut * w[noiseToFilter1] + subOut * w[subToFilter1];
        const float toPath2 = noiseOut * w[noiseToFilter2] + subOut * w[subToFilter2];
        const float toDirect = noiseOut * w[noiseToDirect] + subOut * w[subToDirect];
        out.path1.left += toPath1;
        out.path1.right += toPath1;
        out.path2.left += toPath2;
        out.path2.right += toPath2;
        out.direct.left += toDirect;
        out.direct.right += toDirect;

        // The ring has no route setting of its own: it goes where "Both" goes, whatever the sub
        // and noise do.
        if (routing == 3)
        {
            out.path1.left += ringLeft;
            out.path1.right += ringRight;
        }
        else
        {
            out.path1.left += 0.5f * ringLeft;
            out.path1.right += 0.5f * ringRight;
            out.path2.left += 0.5f * ringLeft;
            out.path2.right += 0.5f * ringRight;
        }

        // The weights have arrived at the "Both" values, so from the next sample on the fast path
        // can take over. With any other route the slow path has to stay on.
        if (settled && bothBoth)
            routingSlowPath = false;
    }

    return out;
}

bool VoiceOscillatorSection::membersRunFm (size_t k, int count) const noexcept
{
    // The count is limited to the members there are. A count of 0 gives true, since no member
    // contradicts it.
    return std::all_of (oscillators[k].begin(), oscillators[k].begin() + std::clamp (count, 0, maxUnison),
                        [] (const Oscillator& o) { return o.engine == fmEngine; });
}

void VoiceOscillatorSection::renderStretch (const EngineSettings& settings, const ModulationValues& modulation,
                                            const ModulationValues& inEffect,
                                            const std::array<const float*, slotCount>& fmModulation, float motionX,
                                            float motionY, float noteRandom, int count, const StretchOutput& out) noexcept
{
    // Every lane below holds maxStretch samples, so a longer request is cut. The caller is not
    // told, and has to ask for no more than that.
    count = std::clamp (count, 0, maxStretch);
    if (count == 0)
        return;

    // One set of effective values serves the whole stretch. The result can equal that of render
    // sample by sample only while the smoothed values and the modulation stand still.
    const auto frame = beginSample (settings, modulation, motionX, motionY);
    const auto& sculptGains = frame.sculptGains;
    const bool sculptOn = frame.sculptOn;
    const std::array<float, slotCount> positions = effectivePositions;
    const std::array<float, slotCount> warps = effectiveWarps;

    const int n = std::clamp (unisonCount, 1, maxUnison);
    const bool hardSync = settings.syncMode == 1;
    const double phaseModulationDepth = (double) effectiveFmAmount * 0.25;
    const auto levels = slotLevels();
    const auto reads = slotReads (levels, hardSync, phaseModulationDepth);
    const bool readC = reads[2] != SlotRead::none;
    const bool readD = reads[3] != SlotRead::none;
    // A slot no member reads (C or D) leaves its sums at +0 as long as its pans are finite.
    std::array<bool, slotCount> silentSlot {};
    for (size_t k = 2; k < (size_t) slotCount; ++k)
    {
        // An infinite or NaN pan times 0 would be NaN and would reach the sum, so such a slot may
        // not take the short cut.
        silentSlot[k] = ! (k == 2 ? readC : readD);
        for (size_t m = 0; m < (size_t) n && silentSlot[k]; ++m)
            silentSlot[k] = std::isfinite (panLeft[k][m]) && std::isfinite (panRight[k][m]);
    }

    using Lane = std::array<float, maxStretch>;
    std::array<Lane, slotCount> sumLeft;
    std::array<Lane, slotCount> sumRight;
    Lane ringLeft;
    Lane ringRight;
    std::array<Lane, slotCount> member;
    // Only the stretch's samples are used. The first member's terms are
    // written as 0 + term, which is what adding them to cleared sums gives
    // (a -0 term included); only a silent slot's sums are cleared here.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        if (silentSlot[k])
        {
            std::fill_n (sumLeft[k].begin(), count, 0.0f);
            std::fill_n (sumRight[k].begin(), count, 0.0f);
        }

    // Each member renders the whole stretch on its own (B before A, whose phase
    // B modulates); the sums then add the members in the same order as a
    // sample-by-sample render does, one stretch-long array at a time.
    // Samples [from, from + length) of member i of slot k, before the sculpt.
    const auto readRange = [&] (size_t k, size_t i, bool modulated, int from, int length)
    {
        auto& osc = oscillators[k][i];
        float* const y = member[k].data();
        const float* fm = fmModulation[k];
        // A wavetable read counts as plain when neither B's modulation nor warp can change it.
        // renderPlainStretch may still decline, and the loop further down then takes the samples
        // one by one.
        const bool plain = (! modulated || phaseModulationDepth == 0.0) && osc.engine == Oscillator::engineWavetable
                        && ! (frame.warpModes[k] != 0 && warps[k] > 0.000001f);
        if (plain && osc.renderPlainStretch (positions[k], y + from, length))
            return;
        if (osc.engine != Oscillator::engineWavetable)
        {
            // All arrays are moved on by from, so a run that starts in the middle of the stretch
            // meets its own modulator and modulation samples.
            osc.renderEngineStretch (positions[k], modulated ? member[1].data() + from : nullptr, phaseModulationDepth,
                                     frame.warpModes[k], warps[k], fm + from, y + from, length);
            return;
        }
        for (int s = from; s < from + length; ++s)
        {
            const double phaseOffset = modulated ? (double) member[1][(size_t) s] * phaseModulationDepth : 0.0;
            y[s] = readMember (osc, positions[k], phaseOffset, frame.warpModes[k], warps[k], fm[s]);
        }
    };
    // Takes a range because a drifting hard-sync master needs its samples shaped one at a time,
    // before A reads them.
    const auto sculptSlot = [&] (size_t k, int from, int to)
    {
        if (sculptOn)
            for (int s = from; s < to; ++s)
                member[k][(size_t) s] = sculptValue (member[k][(size_t) s], frame.weights[k], sculptGains);
    };
    const auto readSlot = [&] (size_t k, size_t i, bool modulated)
    {
        readRange (k, i, modulated, 0, count);
        sculptSlot (k, 0, count);
    };

    // Hard sync: B restarts on the sample after each of A's wraps.
    const auto readSyncedPair = [&] (int m)
    {
        const auto i = at (m);
        auto& master = oscillators[0][i];
        auto& slave = oscillators[1][i];
        // B restarts where it started with the note: the same random and spread offsets.
        const double restart = (double) settings.osc2.phase - (double) settings.randomPhase * (double) noteRandom
                             - (double) unisonPosition (m, n) * 0.25 * (double) settings.unisonPhaseSpread;

        // A's phase moves by its own increment whatever B adds to its reads. Without
        // drift that increment stays as it is, so A's wraps are known before either
        // renders: B goes in runs from one restart to the next, then A over the stretch.
        // (A wavetable read without a bank leaves the phase where it is.)
        const bool steadyMaster = master.currentDrift == 0.0f && master.targetDrift == 0.0f
                               && (master.engine != Oscillator::engineWavetable || master.bank != nullptr);
        if (steadyMaster)
        {
            const double inc = master.phaseIncrement;
            double p = master.phase;
            int from = 0;
            for (int s = 0; s < count; ++s)
            {
                // Finds A's wraps ahead of its render. From phase 0.5 with an increment of 0.3 the
                // sums are 0.8 and 1.1, so A wraps at s = 1: B renders samples 0 and 1, restarts,
                // and its next run begins at sample 2.
                p += inc;
                if (p >= 1.0)
                {
                    p = wrapPhase (p);
                    readRange (1, i, false, from, s + 1 - from);
                    slave.syncPhase (restart);
                    from = s + 1;
                }
            }
            // If A wraps on the last sample nothing is left to render, and the restart carries
            // over into the next stretch.
            if (from < count)
                readRange (1, i, false, from, count - from);
            // B is shaped over the whole stretch before A renders, because A takes the shaped
            // values as its modulator.
            sculptSlot (1, 0, count);
            readSlot (0, i, true);
            return;
        }

        // A drifting master: both sample by sample, as render takes them.
        for (int s = 0; s < count; ++s)
        {
            const auto j = (size_t) s;
            member[1][j] = readMember (slave, positions[1], 0.0, frame.warpModes[1], warps[1], fmModulation[1][s]);
            sculptSlot (1, s, s + 1);
            member[0][j] = readMember (master, positions[0], (double) member[1][j] * phaseModulationDepth,
                                       frame.warpModes[0], warps[0], fmModulation[0][s]);
            sculptSlot (0, s, s + 1);
            if (master.wrapped)
                slave.syncPhase (restart);
        }
    };

    // Slots nobody hears move on first (each member's state is its own) and
    // give zeros; nothing else writes their lanes.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        if (reads[k] != SlotRead::render)
        {
            if (reads[k] == SlotRead::skip)
                skipMembersStretch (oscillators[k].data(), n, positions[k], frame.warpModes[k], warps[k], fmModulation[k], count);
            // The zeros are needed: A's modulation, the ring and the sums read these lanes without
            // asking whether the slot was rendered.
            std::fill_n (member[k].begin(), count, 0.0f);
        }

    // A slot whose members all run FM renders them together ahead of the loop
    // below (their operator chains run side by side), then hands each member's
    // stretch to the loop. A reads B's members: it goes together only when B's
    // are at hand for every member, that is grouped too or not rendered (zeros).
    std::array<std::array<Lane, (size_t) maxUnison>, slotCount> groupedMembers;
    std::array<bool, slotCount> grouped {};
    // B comes first because the test for A asks whether B has been grouped.
    for (const size_t k : { (size_t) 1, (size_t) 0, (size_t) 2, (size_t) 3 })
    {
        // Under hard sync B restarts in the middle of a stretch, so A and B stay out of the groups
        // and go through readSyncedPair.
        if (n < 2 || reads[k] != SlotRead::render || (hardSync && k < 2) || ! membersRunFm (k, n))
            continue;
        if (k == 0 && reads[1] == SlotRead::render && ! grouped[1])
            continue;
        std::array<Oscillator*, (size_t) maxUnison> members {};
        std::array<const float*, (size_t) maxUnison> modulators {};
        std::array<float*, (size_t) maxUnison> lanes {};
        for (size_t m = 0; m < (size_t) n; ++m)
        {
            members[m] = &oscillators[k][m];
            // If B is not grouped here it was not rendered either, since the test above would have
            // left A out; its lane then holds the zeros written earlier.
            modulators[m] = k != 0 ? nullptr : (grouped[1] ? groupedMembers[1][m].data() : member[1].data());
            lanes[m] = groupedMembers[k][m].data();
        }
        Oscillator::renderFmStretchGroup (members.data(), n, positions[k], modulators.data(), phaseModulationDepth,
                                          fmModulation[k], lanes.data(), count);
        // Shaped now rather than in the loop below, so that a grouped B is ready when A takes it
        // as modulator.
        if (sculptOn)
            for (size_t m = 0; m < (size_t) n; ++m)
                for (size_t s = 0; s < (size_t) count; ++s)
                    lanes[m][s] = sculptValue (lanes[m][s], frame.weights[k], sculptGains);
        grouped[k] = true;
    }
    const auto takeSlot = [&] (size_t k, size_t i, bool modulated)
    {
        if (grouped[k])
            std::copy_n (groupedMembers[k][i].begin(), count, member[k].begin());
        else
            readSlot (k, i, modulated);
    };

    for (int m = 0; m < n; ++m)
    {
        const auto i = at (m);
        if (hardSync)
            readSyncedPair (m);
        else
        {
            // B before A for each member: the lane member[1] is used again for every unison
            // member, and A has to find its own partner in it.
            if (reads[1] == SlotRead::render)
                takeSlot (1, i, false);
            if (reads[0] == SlotRead::render)
                takeSlot (0, i, true);
        }
        if (reads[2] == SlotRead::render)
            takeSlot (2, i, false);
        if (reads[3] == SlotRead::render)
            takeSlot (3, i, false);

        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            const float left = panLeft[k][i];
            const float right = panRight[k][i];
            // A silent member would add +0 or -0 to sums that are never -0: nothing.
            if (silentSlot[k])
                continue;
            if (m == 0)
                for (size_t s = 0; s < (size_t) count; ++s)
                {
                    sumLeft[k][s] = 0.0f + member[k][s] * left;
                    sumRight[k][s] = 0.0f + member[k][s] * right;
                }
            else
                for (size_t s = 0; s < (size_t) count; ++s)
                {
                    sumLeft[k][s] += member[k][s] * left;
                    sumRight[k][s] += member[k][s] * right;
                }
        }

        // The ring is summed even at a ring amount of 0, where ringScale makes it zero.
        const float ringPanLeft = panLeft[0][i] + panLeft[1][i];
        const float ringPanRight = panRight[0][i] + panRight[1][i];
        if (m == 0)
            for (size_t s = 0; s < (size_t) count; ++s)
            {
                const float ab = member[0][s] * member[1][s];
                ringLeft[s] = 0.0f + ab * ringPanLeft * 0.5f;
                ringRight[s] = 0.0f + ab * ringPanRight * 0.5f;
            }
        else
            for (size_t s = 0; s < (size_t) count; ++s)
            {
                const float ab = member[0][s] * member[1][s];
                ringLeft[s] += ab * ringPanLeft * 0.5f;
                ringRight[s] += ab * ringPanRight * 0.5f;
            }
    }

    std::array<float, slotCount> scale {};
    // Kept apart from the sums so that the routing loops can apply it in the same pass in which
    // they add the slot to its path.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        scale[k] = unisonNorm * levels[k];
    const float ringScale = unisonNorm * effectiveRingAmount * 0.5f;

    // Granular layers: each sample's crossfade from the scaled unison sum to the
    // slot's grain cloud, as render makes it. A slot with a cloud keeps its sums
    // scaled, and routes them at a gain of 1 (a product that changes no bit).
    Lane cloud;
    // When the amount is settled at 0 the cloud lane is left unwritten, and this flag keeps
    // anything from reading it.
    bool anyCloud = false;
    // A settled amount of 0 stays 0: no step to take.
    if (nebulaAmount.remaining > 0 || nebulaAmount.current != 0.0f)
        for (size_t s = 0; s < (size_t) count; ++s)
        {
            // The whole ramp is taken before the slot loop, so all slots see the same amount at a
            // given sample. Stepping it inside that loop would move it on once for each slot.
            cloud[s] = nebulaAmount.advance();
            anyCloud = anyCloud || cloud[s] > 0.0f;
        }
    if (anyCloud)
    {
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            const float slotLevel = levels[k];
            if (! (slotLevel > audibleGain) || banks[k] == nullptr)
                continue;

            const float g = scale[k];
            const float pan = slotPans[k].current + offset (inEffect.oscPan[k]);
            for (size_t s = 0; s < (size_t) count; ++s)
            {
                float l = sumLeft[k][s] * g;
                float r = sumRight[k][s] * g;
                // The grains move only at samples with an amount above 0, the same condition as in
                // render.
                if (cloud[s] > 0.0f)
                {
                    auto grains = nebula[k].render (*banks[k], nebulaFrequencies[k], positions[k], pan);
                    if (sculptOn)
                    {
                        grains.left = sculptValue (grains.left, frame.weights[k], sculptGains);
                        grains.right = sculptValue (grains.right, frame.weights[k], sculptGains);
                    }
                    l += (slotLevel * grains.left - l) * cloud[s];
                    r += (slotLevel * grains.right - r) * cloud[s];
                }
                sumLeft[k][s] = l;
                sumRight[k][s] = r;
            }
            // The sums now carry the level, and multiplying by the old scale again would apply it
            // twice. The slot is also no longer silent, even if none of its members was read.
            scale[k] = 1.0f;
            silentSlot[k] = false;
        }
    }

    // A silent sub only keeps its phase running.
    const bool silentSub = subGain.current == 0.0f;
    if (silentSub)
        sub.skipStretch (settings.subWaveform == 1 ? 1.0f : 0.0f, count);

    const bool bothBoth = settings.subFilterRoute == 2 && settings.noiseFilterRoute == 2;
    const bool weightsSettled = std::all_of (routeWeights.begin(), routeWeights.end(),
                                             [] (const LinearSmoother& w) { return w.remaining == 0; });
    // "Both" for sub and noise needs no weights, so only the flag matters there; every other
    // routing needs all six to stand still. If the flag is still up on the way back to "Both", the
    // loop at the end runs, where routeSources can clear it.
    if (bothBoth ? ! routingSlowPath : weightsSettled)
    {
        // Settled routes: the sums routeSources makes sample by sample, in the
        // same order, one stretch-long array at a time (the slots, then sub,
        // noise and ring).
        Lane subOut, noiseOut;
        for (size_t s = 0; s < (size_t) count; ++s)
            subOut[s] = silentSub ? 0.0f : nextSubOutput (settings, modulation);
        if (settings.noiseType == 0)
        {
            // White noise: nextNoiseOutput's steps without the call and the choice of colour per sample.
            const float noiseLevel = limit (offset (modulation.noiseLevel) + 1.0f, 0.0f, 2.0f);
            if (noiseGain.current == 0.0f)
            {
                // Silent noise (the initial sound's): each draw times a gain of 0 is a
                // zero, +0 or -0, and a zero added to the paths (never -0) leaves them
                // as they are. Only the generator has to move on.
                randomState = stateAfterDraws (randomState, (uint32_t) count);
                std::fill_n (noiseOut.begin(), count, 0.0f);
            }
            else
                for (size_t s = 0; s < (size_t) count; ++s)
                    noiseOut[s] = nextWhite() * noiseGain.current * noiseLevel * minusThreeDb;
        }
        else
            for (size_t s = 0; s < (size_t) count; ++s)
                noiseOut[s] = nextNoiseOutput (settings, modulation);

        const auto length = (size_t) count;
        // Sub and noise into the paths by their settled weights (routeSources' slow path).
        Lane toPath1, toPath2, toDirect;
        if (! bothBoth)
        {
            std::array<float, routeWeightCount> w {};
            for (size_t j = 0; j < (size_t) routeWeightCount; ++j)
                w[j] = routeWeights[j].current;
            for (size_t s = 0; s < length; ++s)
            {
                toPath1[s] = noiseOut[s] * w[noiseToFilter1] + subOut[s] * w[subToFilter1];
                toPath2[s] = noiseOut[s] * w[noiseToFilter2] + subOut[s] * w[subToFilter2];
                toDirect[s] = noiseOut[s] * w[noiseToDirect] + subOut[s] * w[subToDirect];
            }
        }
        // Each pair holds left and right, so one loop over c can build both channels with the same
        // code.
        float* const path1[] { out.path1Left, out.path1Right };
        float* const path2[] { out.path2Left, out.path2Right };
        float* const direct[] { out.directLeft, out.directRight };
        const std::array<Lane, slotCount>* const sums[] { &sumLeft, &sumRight };
        const Lane* const rings[] { &ringLeft, &ringRight };
        const int32_t routing = settings.filterRouting;
        // Each path starts cleared; its first term lands on it as 0 + term, written
        // at once rather than added to a fill (the same operation, so the same bits).
        const auto add = [length] (float* to, bool& fresh, auto term) __attribute__ ((always_inline))
        {
            if (fresh)
                for (size_t s = 0; s < length; ++s)
                    to[s] = 0.0f + term (s);
            else
                for (size_t s = 0; s < length; ++s)
                    to[s] += term (s);
            fresh = false;
        };
        for (size_t c = 0; c < 2; ++c)
        {
            // Each channel writes to its own three buffers, so the flags start anew for each.
            bool fresh1 = true, fresh2 = true, freshDirect = true;
            for (size_t k = 0; k < (size_t) slotCount; ++k)
            {
                const auto& sum = (*sums[c])[k];
                const float g = scale[k];
                // A silent slot's sums are +0: times a finite gain they add nothing to paths that are never -0.
                if (silentSlot[k] && std::isfinite (g))
                    continue;
                const auto scaled = [&sum, g] (size_t s) { return sum[s] * g; };
                const auto half = [&sum, g] (size_t s) { return 0.5f * (sum[s] * g); };
                // The same choice as in routeSources, written for whole arrays. A route changed in
                // one place has to change in the other, or the sound would depend on how the
                // samples are cut into stretches.
                switch (settings.oscillatorFilterRoute[k])
                {
                    case 1:
                        add (path2[c], fresh2, scaled);
                        break;
                    case 2:
                        if (routing == 3)
                            add (path1[c], fresh1, scaled);
                        else
                        {
                            add (path1[c], fresh1, half);
                            add (path2[c], fresh2, half);
                        }
                        break;
                    case 3:
                        add (direct[c], freshDirect, scaled);
                        break;
                    default:
                        add (path1[c], fresh1, scaled);
                        break;
                }
            }

            const auto& ring = *rings[c];
            // The order of the additions follows the two branches of routeSources: weighted sub
            // and noise first and then the ring here, but ring, sub and noise as a single term in
            // the other branch. Swapping them would change the last bits.
            if (! bothBoth)
            {
                add (path1[c], fresh1, [&toPath1] (size_t s) { return toPath1[s]; });
                add (path2[c], fresh2, [&toPath2] (size_t s) { return toPath2[s]; });
                add (direct[c], freshDirect, [&toDirect] (size_t s) { return toDirect[s]; });
                if (routing == 3)
                    add (path1[c], fresh1, [&ring, ringScale] (size_t s) { return ring[s] * ringScale; });
                else
                {
                    const auto ringHalf = [&ring, ringScale] (size_t s) { return 0.5f * (ring[s] * ringScale); };
                    add (path1[c], fresh1, ringHalf);
                    add (path2[c], fresh2, ringHalf);
                }
            }
            else
            {
                const auto rest = [&ring, ringScale, &subOut, &noiseOut] (size_t s)
                { return ring[s] * ringScale + (subOut[s] + noiseOut[s]); };
                if (routing == 3)
                    add (path1[c], fresh1, rest);
                else
                {
                    const auto restHalf = [&rest] (size_t s) { return rest (s) * 0.5f; };
                    add (path1[c], fresh1, restHalf);
                    add (path2[c], fresh2, restHalf);
                }
            }
            // A path that nothing was routed to has not been written yet, and its buffer still
            // holds whatever the caller left in it.
            for (auto [to, fresh] : { std::pair { path1[c], fresh1 }, std::pair { path2[c], fresh2 }, std::pair { direct[c], freshDirect } })
                if (fresh)
                    std::fill (to, to + length, 0.0f);
        }
        return;
    }

    // Weights that still move differ from sample to sample, so routeSources takes the samples one
    // at a time. It may clear routingSlowPath on the way, and the remaining samples then take its
    // fast path.
    for (size_t s = 0; s < (size_t) count; ++s)
    {
        std::array<float, slotCount> left {}, right {};
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            left[k] = sumLeft[k][s] * scale[k];
            right[k] = sumRight[k][s] * scale[k];
        }

        const float subOut = silentSub ? 0.0f : nextSubOutput (settings, modulation);
        const float noiseOut = nextNoiseOutput (settings, modulation);
        const auto o = routeSources (settings, left, right, ringLeft[s] * ringScale, ringRight[s] * ringScale, subOut, noiseOut);
        out.path1Left[s] = o.path1.left;
        out.path1Right[s] = o.path1.right;
        out.path2Left[s] = o.path2.left;
        out.path2Right[s] = o.path2.right;
        out.directLeft[s] = o.direct.left;
        out.directRight[s] = o.direct.right;
    }
}

//==============================================================================
void VoiceOscillatorSection::computeNoiseCoefficients() noexcept
{
    // A one-pole low-pass at 20 Hz: at 48000 Hz the pole is about 0.9974.
    const double g = std::exp (-twoPi * 20.0 / innerRate);
    brownPole = (float) g;
    // Scales the input so that the filtered noise settles at the power of the white noise,
    // whatever the rate; at 48000 Hz it is about 0.072. The maximum keeps the root from seeing a
    // negative number.
    brownInput = (float) std::sqrt (std::max (0.0, 1.0 - g * g));

    // The textures are worked out for at least 8000 Hz; this rate also serves as divisor for the
    // click density and the slow phase.
    const double l = std::max (innerRate, 8000.0);
    textureRate = (float) l;
    coefficient650 = (float) std::exp (-twoPi * 650.0 / l);
    coefficient3500 = (float) std::exp (-twoPi * 3500.0 / l);
    coefficient3 = (float) std::exp (-twoPi * 3.0 / l);
    // A time constant of 2 ms: after 0.002 x rate samples, 96 at 48000 Hz, a click has fallen to
    // about 0.37 of its start.
    impulseDecay = (float) std::exp (-1.0 / (0.002 * l));
    // About 2400 held values a second: 20 samples each at 48000 Hz and 3 at 8000 Hz.
    textureStepLength = std::max (1, (int32_t) (l / 2400.0));
}

float VoiceOscillatorSection::nextWhite() noexcept
{
    // stateAfterDraws builds its jumps from the same two constants, so they have to change
    // together.
    randomState = randomState * 1664525u + 1013904223u;
    return unitFromState (randomState);
}

float VoiceOscillatorSection::nextNoiseSample (int32_t type) noexcept
{
    // Drawn ahead of the choice of type, so every type moves the generator on by one a sample.
    // Pink noise takes one more for each row on the sample that fills them.
    const float x = nextWhite();

    switch (type)
    {
        case 0:
            return x;

        case 1:
        {
            // Filling all rows at once gives pink noise its full level from the first sample;
            // starting from zeros, the slow rows would take many samples to join in.
            if (! pinkFilled)
            {
                pinkSum = 0.0f;
                for (auto& row : pinkRows)
                {
                    row = nextWhite();
                    pinkSum += row;
                }
                pinkFilled = true;
            }

            // Counted up before use, so it starts at 1: the counts 1, 2, 3, 4 renew the rows 0, 1,
            // 0, 2. Row k changes every 2^(k + 1) samples, and the slowly changing rows supply the
            // low frequencies.
            ++pinkCounter;
            const auto k = (size_t) std::min (trailingZeros (pinkCounter), 15);
            // The sum is corrected by the one row that changes instead of adding all rows again.
            // It has to come before the row is overwritten, as it subtracts the old value.
            pinkSum = pinkSum - pinkRows[k] + x;
            pinkRows[k] = x;
            return limit ((x + pinkSum) * 0.23f, -1.0f, 1.0f);
        }

        case 2:
            // The pole keeps a slowly fading memory of past samples, so the sum wanders without
            // drifting away for good; the limit catches rare peaks.
            brownState = brownState * brownPole + x * brownInput;
            return limit (brownState, -1.0f, 1.0f);

        default:
            return noiseTextureSample (type, x);
    }
}

float VoiceOscillatorSection::noiseTextureSample (int32_t type, float x) noexcept
{
    // The first and second differences of the noise, both of which favour high frequencies. They
    // reach at most 2 and 4 in size, so the factors 0.5 and 0.25 of types 3 and 4 bring them back
    // within -1..1.
    const float d = x - texturePreviousWhite;
    const float e = d - texturePreviousDifference;
    texturePreviousWhite = x;
    texturePreviousDifference = d;

    // One turn takes about 5.9 seconds; type 11 uses it to make its level swell.
    textureSlowPhase += 0.17 / (double) textureRate;
    if (textureSlowPhase >= 1.0)
        textureSlowPhase -= 1.0;

    // All filters run whichever texture is selected, so changing from one texture to another finds
    // them already settled.
    textureLow650 = (1.0f - coefficient650) * x + coefficient650 * textureLow650;
    textureLow3500 = (1.0f - coefficient3500) * x + coefficient3500 * textureLow3500;
    textureLow3 = (1.0f - coefficient3) * x + coefficient3 * textureLow3;

    // Between clicks the envelope decays towards silence; flushed so it never lingers as a denormal.
    const float rarity = type == 8 ? 12.0f : (type == 7 ? 80.0f : 420.0f);
    textureImpulse = flushToZero (textureImpulse * impulseDecay);
    // The size of x is spread evenly over 0..1, so the chance in each sample is rarity / rate: on
    // average about 12 clicks a second for type 8, 80 for type 7 and 420 for the others. The click
    // takes x itself, so its sign is random and its size is close to 1.
    if (std::abs (x) > 1.0f - rarity / textureRate)
        textureImpulse = x;

    if (++textureStepCounter >= textureStepLength)
    {
        textureStepCounter = 0;
        // Rounds to sevenths, 15 values from -1 to 1, and holds the result until the next step: x
        // = 0.5 gives round (3.5) / 7 = 0.571.
        textureStepped = std::round (7.0f * x) / 7.0f;
    }

    const float high = x - textureLow3500;
    const float impulse = textureImpulse;
    float y = 0.0f;

    switch (type)
    {
        case 3: y = 0.5f * d; break;
        case 4: y = 0.25f * e; break;
        case 5: y = 0.85f * high; break;
        case 6: y = 3.0f * textureLow650; break;
        // The click envelope carries the sign of the sample that set it off, so it may also invert
        // the high-passed noise it shapes.
        case 7: y = 2.0f * high * impulse; break;
        // Multiplying by x fills the decaying envelope with fresh noise, which makes a short burst
        // rather than a bare pulse.
        case 8: y = 1.4f * impulse * x; break;
        case 9: y = 0.12f * high + 0.8f * impulse * x; break;
        // The 3 Hz low-pass sets the level: the bracket moves at random between 0.35 and 1, so the
        // rumble surges without going silent.
        case 10: y = (std::min (15.0f * std::abs (textureLow3), 0.65f) + 0.35f) * 3.0f * textureLow650; break;
        // The level follows the slow sine between 0.15 and 0.95.
        case 11: y = (0.4f * (float) std::sin (twoPi * textureSlowPhase) + 0.55f) * 2.5f * textureLow650; break;
        case 12: y = 0.65f * textureStepped; break;
        // The difference of the two low-passes leaves the band between about 650 and 3500 Hz, with
        // faint clicks on top.
        case 13: y = 0.2f * impulse * x + 2.0f * (textureLow3500 - textureLow650); break;
        // Like type 10, but on the high-passed noise, with a level between 0.4 and 0.9.
        case 14: y = (std::min (12.0f * std::abs (textureLow3), 0.5f) + 0.4f) * high; break;
        default: y = x; break;
    }

    // Several shapes use gains above 1, so peaks are cut here to keep each texture within the
    // range of the plain white noise.
    return limit (y, -1.0f, 1.0f);
}
} // namespace orvel
