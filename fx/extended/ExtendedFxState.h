#pragma once

#include "engine/LinearSmoother.h"
#include "engine/Oversampler.h"
#include "fx/FxTypes.h"
#include "fx/Reverb.h"
#include "processor/SharedTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::fx
{
//==============================================================================
// Pieces of the shared state that only some types use. The frame sizes them in
// prepare and clears them in reset; the types read and write them.

// A ring of samples that counts the zeros last written in a row, so that a
// silent stretch can be told and skipped: the reverbs' delay lines.
struct ZeroCountingLine
{
    std::vector<float> buffer;
    int32_t writeIndex = 0;
    int32_t fillCount = 0;
    int32_t zeroRun = 0; // zeros last written in a row, up to the length

    int32_t length() const noexcept { return (int32_t) buffer.size(); }

    // Writes at the write index, advances it and grows the fill count up to the length.
    void write (float value) noexcept
    {
        const auto n = length();
        if (n == 0)
            return;

        buffer[(size_t) writeIndex] = value;
        writeIndex = writeIndex + 1 < n ? writeIndex + 1 : 0;
        fillCount = std::min (fillCount + 1, n);
        zeroRun = value == 0.0f ? std::min (zeroRun + 1, n) : 0;
    }

    // Every read gives 0, as no read reaches further back than the fill.
    bool readsZeros() const noexcept { return zeroRun >= fillCount; }

    // `samples` writes of 0 at once.
    void advanceSilence (int samples) noexcept
    {
        const auto n = length();
        if (n == 0 || samples <= 0)
            return;
        if (zeroRun < n)
            writeSilence (buffer, writeIndex, samples);
        writeIndex = (int32_t) (((int64_t) writeIndex + samples) % n);
        fillCount = (int32_t) std::min<int64_t> ((int64_t) fillCount + samples, n);
        zeroRun = (int32_t) std::min<int64_t> ((int64_t) zeroRun + samples, n);
    }

    // Empty from here on: what the buffer held lies past the fill, unread.
    void restart() noexcept
    {
        writeIndex = 0;
        fillCount = 0;
        zeroRun = 0;
    }
};

// One of Space Reverb's eight tank lines.
struct TankLine : ZeroCountingLine
{
    float damping = 0.0f; // the line's one-pole damping state

    // The sample `delay` (1..length - 1) behind the write index; 0 while the
    // fill count is below the delay, so a cleared line never replays old memory.
    float tap (int32_t delay) const noexcept
    {
        const auto n = length();
        if (n == 0 || delay < 0 || delay > fillCount)
            return 0.0f;

        auto index = writeIndex - delay;
        if (index < 0)
            index += n;

        return buffer[(size_t) index];
    }

    void restart() noexcept
    {
        ZeroCountingLine::restart();
        damping = 0.0f;
    }
};

// One grain of Granular / Glitch.
struct GrainRecord
{
    double delay = 0.0; // read delay in samples
    int32_t age = 0;
    int32_t length = 0;
    float pan = 0.0f; // -0.8..0.8
    bool active = false;
};

// The phase vocoder frame of one channel of Spectral / Formant.
struct SpectralFrame
{
    static constexpr int32_t size = 1024;
    static constexpr int32_t bins = size / 2 + 1;

    std::vector<float> inputRing;               // size
    std::vector<float> outputRing;              // size, overlap-add accumulator
    std::vector<std::complex<float>> work;      // size
    std::vector<float> heldMagnitude;           // bins
    std::vector<float> previousPhase;           // bins, previous analysis phase
    std::vector<float> synthesisPhase;          // bins
    std::vector<float> phaseAdvance;            // bins, per hop
    std::vector<float> heldSmoothed;            // bins, held smoothed magnitude
    bool frozen = false;
    // Analysis steps in a row (up to 2) that captured a ring of zeros. After
    // two, every bin's held values are those a ring of zeros gives again.
    int32_t quietFrames = 0;

    // Allocates: sizes every buffer (new entries 0). Not for the audio thread.
    void allocate()
    {
        inputRing.resize ((size_t) size, 0.0f);
        outputRing.resize ((size_t) size, 0.0f);
        work.resize ((size_t) size, std::complex<float> {});
        heldMagnitude.resize ((size_t) bins, 0.0f);
        previousPhase.resize ((size_t) bins, 0.0f);
        synthesisPhase.resize ((size_t) bins, 0.0f);
        phaseAdvance.resize ((size_t) bins, 0.0f);
        heldSmoothed.resize ((size_t) bins, 0.0f);
    }

    void clear() noexcept
    {
        std::fill (inputRing.begin(), inputRing.end(), 0.0f);
        std::fill (outputRing.begin(), outputRing.end(), 0.0f);
        std::fill (work.begin(), work.end(), std::complex<float> {});
        std::fill (heldMagnitude.begin(), heldMagnitude.end(), 0.0f);
        std::fill (previousPhase.begin(), previousPhase.end(), 0.0f);
        std::fill (synthesisPhase.begin(), synthesisPhase.end(), 0.0f);
        std::fill (phaseAdvance.begin(), phaseAdvance.end(), 0.0f);
        std::fill (heldSmoothed.begin(), heldSmoothed.end(), 0.0f);
        frozen = false;
        quietFrames = 0;
    }

    size_t memoryBytes() const noexcept
    {
        return (inputRing.capacity() + outputRing.capacity() + heldMagnitude.capacity() + previousPhase.capacity()
                + synthesisPhase.capacity() + phaseAdvance.capacity() + heldSmoothed.capacity()) * sizeof (float)
             + work.capacity() * sizeof (std::complex<float>);
    }
};

// One bell section of the 4-Band Parametric EQ (a0 normalised to 1). Its
// design outlives a reset, which clears only z1 and z2.
struct EqSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
    float designRate = 0.0f, designFrequency = 0.0f, designGain = 0.0f, designQ = 0.0f;
    bool designed = false;
};

// The Lookahead Limiter's sliding-maximum queue (values and sample stamps in two
// rings of equal length) and the last four driven samples of each channel.
struct LookaheadRings
{
    std::vector<float> peaks;
    std::vector<uint64_t> stamps;
    int32_t head = 0;
    int32_t tail = 0;
    std::array<float, 4> historyLeft {};
    std::array<float, 4> historyRight {};
};

// 264 floats: Pitch / Harmony's analysis ring, the dynamics types' gain or
// envelope states (env0..env2; env0 is the limiter's gain) and Lo-Fi's held samples.
struct DetectorBlock
{
    std::array<float, 256> pitchRing {};
    std::array<float, 3> envelope {};
    std::array<float, 2> heldSample {};
    std::array<float, 3> spare {};
};

// Motion / Ring's two Hilbert delay lines (63 samples each, one shared write index).
struct HilbertLines
{
    static constexpr int32_t taps = 63;
    static constexpr int32_t centre = 31;

    std::array<float, taps> left {};
    std::array<float, taps> right {};
    int32_t writeIndex = 0;
};

// The xorshift32 step (shifts 13, 17, 5) as a 32 x 32 bit matrix over GF(2),
// column b the step of bit b alone, and its powers 2^k: what 2^k steps do to
// any state, so that many steps are a few matrix products.
namespace xorshift_detail
{
constexpr uint32_t step (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

using BitMatrix = std::array<uint32_t, 32>;

constexpr uint32_t times (const BitMatrix& m, uint32_t x) noexcept
{
    uint32_t y = 0;
    for (size_t b = 0; b < 32; ++b)
        y ^= m[b] & (0u - ((x >> b) & 1u));
    return y;
}

constexpr std::array<BitMatrix, 32> makePowers() noexcept
{
    std::array<BitMatrix, 32> powers {};
    for (size_t b = 0; b < 32; ++b)
        powers[0][b] = step (1u << b);
    for (size_t k = 1; k < 32; ++k)
        for (size_t b = 0; b < 32; ++b)
            powers[k][b] = times (powers[k - 1], powers[k - 1][b]);
    return powers;
}

inline constexpr std::array<BitMatrix, 32> powers = makePowers();
} // namespace xorshift_detail

// 2^k xorshift32 steps from x (k below 32).
inline uint32_t xorshiftJump (size_t k, uint32_t x) noexcept
{
    return xorshift_detail::times (xorshift_detail::powers[k & 31], x);
}

//==============================================================================
// Everything the extended types 14-29 share, owned by one frame per slot: the
// settings of the current type, the smoothed and modulated parameters, the
// stereo history, the followers, counters, phases and the buffers of the types
// that need them, plus the small primitives every type uses.
//
// The frame (ExtendedFx) fills it before each type's process runs; a type reads
// `param (k)` and the shared services, keeps its own small filter states itself,
// and touches only the buffers its own behaviour names. All of it is plain data
// sized in prepare: nothing here allocates on the audio thread.
struct ExtendedFxState
{
    static constexpr float outputLimit = 32.0f;
    static constexpr uint32_t randomSeed = 0x913724AFu;
    static constexpr float resetDetectedNote = 57.0f;
    static constexpr int32_t parameterSlots = 16;
    static constexpr int32_t grainCount = 8;

    //==========================================================================
    // Settings and parameters

    int32_t typeCode = spaceReverbType;          // 14..29
    ExtendedFxSettings settings;                 // mode, tempo and division already clamped
    std::array<LinearSmoother, 16> smoothers {}; // 30 ms ramps toward the stored values
    std::array<float, 16> params {};             // effective: smoothed, modulated, clamped, tempo-synced

    // The effective parameter k (0..15) of the current type, in the descriptor's units.
    float param (int32_t k) const noexcept { return params[(size_t) k]; }
    int32_t mode() const noexcept { return settings.mode; }
    bool highQuality() const noexcept { return settings.highQuality; }
    double samplesPerMs() const noexcept { return sampleRate * 0.001; }

    //==========================================================================
    // Shared stereo history (about 4.1 s) and the other shared buffers

    std::array<std::vector<float>, 2> history; // left, right
    int32_t historyWriteIndex = 0;
    int32_t historyFillCount = 0;
    // Zero pairs last written in a row (up to the length). At least the fill
    // count: every read the types can make gives 0.
    int32_t historyZeroRun = 0;

    bool historyReadsZeros() const noexcept { return historyZeroRun >= historyFillCount; }

    std::array<TankLine, 8> tankLines;           // Space Reverb
    std::array<EqSection, 8> eqSections {};      // 4-Band Parametric EQ: 0-3 left, 4-7 right
    Reverb crystalReverb;                        // Pitch / Harmony's Crystal Echo
    std::array<SpectralFrame, 2> spectralFrames; // Spectral / Formant, left and right
    std::array<GrainRecord, 8> grains {};        // Granular / Glitch
    std::array<Oversampler, 2> oversamplers {};  // Fuzz / Drive, factor 4, left and right
    std::array<float, 2> fuzzPreviousLow {};     // Fuzz / Drive's interpolation memory, per channel
    std::array<float, 2> fuzzPreviousHigh {};
    std::array<double, 4> pitchVoicePhases {};   // Pitch / Harmony voices, Stereo Tools doubler
    DetectorBlock detector;
    LookaheadRings lookahead;                    // Lookahead Limiter
    HilbertLines hilbert;                        // Motion / Ring
    std::array<float, HilbertLines::taps> hilbertCoefficients {};
    std::array<float, HilbertLines::taps> hilbertWindow {};

    //==========================================================================
    // Followers, clocks and counters

    float levelAttack = 0.0f, levelRelease = 0.0f; // 2 ms / 120 ms
    float quickAttack = 0.0f, quickRelease = 0.0f; // 0.5 ms / 25 ms
    double sampleRate = 48000.0;                   // 8000..384000
    double lfoPhaseA = 0.0, lfoPhaseB = 0.0;       // [0, 1)
    double grainClock = 0.0;
    uint64_t sampleCounter = 0;                    // incremented after every processed sample
    uint32_t randomState = randomSeed;
    int32_t spectralPosition = 0;                  // 0..1023
    int32_t pitchRingPosition = 0;
    int32_t pitchRingCount = 0;
    int32_t analysisDecimation = 8;                // max(1, int(rate / 6000))
    int32_t sliceLength = 0;
    int32_t slicePosition = 0;
    int32_t grainCountdown = 0;
    float levelFollower = 0.0f;
    float quickFollower = 0.0f;
    float detectedNote = resetDetectedNote;        // MIDI note number
    float gainReductionDb = 0.0f;                  // positive = attenuation, for the slot's meter
    float crackle = 0.0f;                          // Lo-Fi
    bool frozen = false;                           // Granular / Glitch holds the history

    //==========================================================================
    // Primitives

    // Not finite, zero or subnormal gives 0; anything else is held to -32..+32,
    // so a diverging processor yields at most a loud sample, never a broken one.
    static float guard (float value) noexcept
    {
        value = flush (value);
        return value < -outputLimit ? -outputLimit : (value > outputLimit ? outputLimit : value);
    }

    // The history sample `delay` samples behind the newest (delay 0 is the one
    // written for the current call). Fractional delays interpolate: 4-point
    // Catmull-Rom with quality "HIGH" where the neighbours exist, else linear.
    // A delay not yet covered by the fill count reads 0.
    float readHistory (int32_t channel, double delay) const noexcept
    {
        const auto& buffer = history[channel == 0 ? 0 : 1];
        const auto length = (int32_t) buffer.size();

        if (length == 0 || ! std::isfinite (delay))
            return 0.0f;

        delay = std::clamp (delay, 0.0, (double) (length - 2));
        if (delay + 1.0 > (double) historyFillCount)
            return 0.0f;

        auto position = (double) historyWriteIndex - delay;
        if (position < 0.0)
            position += (double) length;

        const auto floorPosition = std::floor (position);
        const auto i = wrapIndex ((int32_t) floorPosition, length);
        const auto frac = (float) (position - floorPosition);
        const auto at = [&buffer, length] (int32_t index) noexcept { return buffer[(size_t) wrapIndex (index, length)]; };

        const auto y1 = at (i);
        const auto y2 = at (i + 1);

        if (settings.highQuality && delay >= 2.0 && (double) historyFillCount >= delay + 2.0)
        {
            const auto y0 = at (i - 1);
            const auto y3 = at (i + 2);
            return catmullRom (y0, y1, y2, y3, frac);
        }

        return y1 + frac * (y2 - y1);
    }

    // Adds `value` to the history sample written for the current call (feedback
    // through the shared line), guarded. Types that may run frozen skip this
    // while `frozen` is set: the write index then points at the oldest sample.
    void addToCurrentHistory (int32_t channel, float value) noexcept
    {
        auto& buffer = history[channel == 0 ? 0 : 1];
        if (buffer.empty())
            return;

        auto& sample = buffer[(size_t) historyWriteIndex];
        sample = guard (sample + value);
    }

    // The one-pole coefficient (1 - a) of a cutoff in Hz, a = exp(-2 pi fc / rate)
    // with fc held to 5 Hz .. 0.45 x rate. Worth caching where a cutoff is fixed.
    float onePoleCoefficient (float cutoffHz) const noexcept
    {
        const auto highest = (float) (0.45 * sampleRate);
        auto fc = std::isnan (cutoffHz) ? highest : cutoffHz;
        fc = std::min (std::max (fc, 5.0f), highest);
        const auto a = std::exp ((float) (-2.0 * 3.14159265358979323846 * (double) fc / sampleRate));
        return 1.0f - a;
    }

    // -600 dB: below it a resonant filter in free decay (input 0) lets its
    // states go. Under flush-to-zero its steps can round back to the same
    // tiny values for ever, keeping the effect busy on silence; let go, they
    // are 0 and stay there.
    static constexpr float tinyStateFloor = 1.0e-30f;

    static void settleTinyStates (float input, float& a, float& b) noexcept
    {
        constexpr auto floor = tinyStateFloor;
        if (input == 0.0f && std::abs (a) < floor && std::abs (b) < floor)
        {
            a = 0.0f;
            b = 0.0f;
        }
    }

    // One step of a one-pole low-pass with the coefficient above; the new state
    // is guarded, stored and returned. A high-pass is x minus this. A step too
    // small for a normal float (lost where the audio thread flushes them) lands
    // on x, as followTowards does: else the state would hang a hair away from
    // silence for ever.
    static float onePoleStep (float x, float coefficient, float& state) noexcept
    {
        const auto step = coefficient * (x - state);
        state = guard (step == 0.0f && coefficient != 0.0f ? x : state + step);
        return state;
    }

    float onePoleLowpass (float x, float cutoffHz, float& state) const noexcept
    {
        return onePoleStep (x, onePoleCoefficient (cutoffHz), state);
    }

    // LFO waveform of a phase (any real value; its fraction is used): shape 1
    // triangle, 2 square, 3 ramp, anything else sine. Every value lies in -1..1.
    static float lfoShape (double phase, int32_t shape) noexcept
    {
        const auto f = phase - std::floor (phase);
        switch (shape)
        {
            case 1: return (float) (1.0 - 4.0 * std::abs (f - 0.5));
            case 2: return f < 0.5 ? 1.0f : -1.0f;
            case 3: return (float) (2.0 * f - 1.0);
            default: return (float) std::sin (2.0 * 3.14159265358979323846 * f);
        }
    }

    // `samples` calls of advancePhase (phase, step). Where the sum stays in
    // [0, 1) its floor is 0 and taking it away changes nothing, so the
    // library's floor is left out there.
    static void advancePhase (double& phase, double step, int samples) noexcept
    {
        for (int i = 0; i < samples; ++i)
        {
            const auto next = phase + step;
            if (next >= 0.0 && next < 1.0)
                phase = next;
            else
                advancePhase (phase, step);
        }
    }

    // LFO phase A moved on by `samples` process calls at `rateHz`.
    void advanceLfoA (float rateHz, int samples) noexcept
    {
        advancePhase (lfoPhaseA, (double) rateHz / sampleRate, samples);
    }

    // A SHAPE parameter (0..3) as the integer lfoShape takes (truncated).
    static int32_t shapeIndex (float shapeParameter) noexcept
    {
        return std::isfinite (shapeParameter) ? (int32_t) std::clamp (shapeParameter, 0.0f, 3.0f) : 0;
    }

    // Adds `step` to a phase and wraps it into [0, 1).
    static void advancePhase (double& phase, double step) noexcept
    {
        phase += step;
        phase -= std::floor (phase);
        if (! (phase >= 0.0 && phase < 1.0))
            phase = 0.0;
    }

    // The delay-line pitch voice shared by Pitch / Harmony and Stereo Tools'
    // Doubler: history taps under sine-squared windows that sweep one window
    // L = max(32, window ms) samples behind a 4-sample base, two taps half a
    // window apart with quality "ECO", four a quarter apart (each x 0.5) with "HIGH".
    float pitchVoice (int32_t channel, int32_t voice, double windowMs) const noexcept
    {
        const auto length = std::max (32.0, sampleRate * windowMs * 0.001);
        const auto c = pitchVoicePhases[(size_t) std::clamp (voice, 0, 3)];
        const auto tap = [this, channel, length] (double phase) noexcept {
            phase -= std::floor (phase);
            const auto s = std::sin (3.14159265358979323846 * phase);
            return readHistory (channel, phase * length + 4.0) * (float) (s * s);
        };

        if (! settings.highQuality)
            return tap (c) + tap (c + 0.5);

        return 0.5f * (tap (c) + tap (c + 0.25) + tap (c + 0.5) + tap (c + 0.75));
    }

    // Moves a pitch voice's phase on by one sample for a shift in semitones
    // over the same window: (1 - 2^(s / 12)) / L, so a rising pitch shortens the delay.
    void advancePitchVoice (int32_t voice, double semitones, double windowMs) noexcept
    {
        const auto length = std::max (32.0, sampleRate * windowMs * 0.001);
        advancePhase (pitchVoicePhases[(size_t) std::clamp (voice, 0, 3)], (1.0 - std::exp2 (semitones / 12.0)) / length);
    }

    // `samples` such steps at once, the step worked out once.
    void advancePitchVoice (int32_t voice, double semitones, double windowMs, int samples) noexcept
    {
        const auto length = std::max (32.0, sampleRate * windowMs * 0.001);
        advancePhase (pitchVoicePhases[(size_t) std::clamp (voice, 0, 3)], (1.0 - std::exp2 (semitones / 12.0)) / length,
                      samples);
    }

    // One step of the dynamics types' envelope follower toward x: attack time
    // (ms) while rising, release time otherwise; the result is flushed.
    void envelopeStep (float& envelope, float x, float attackMs, float releaseMs) const noexcept
    {
        const auto ms = (double) (x > envelope ? attackMs : releaseMs);
        const auto coefficient = (float) (1.0 - std::exp (-1.0 / (std::max (ms, 1.0e-6) * sampleRate * 0.001)));
        envelope = followTowards (envelope, x, coefficient);
    }

    // One xorshift32 step (shifts 13, 17, 5) of the shared random state.
    uint32_t nextRandomBits() noexcept
    {
        auto x = randomState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        randomState = x;
        return x;
    }

    // `steps` calls of nextRandomBits at once. The step is linear in the 32
    // bits, so it jumps by the step's matrix powers (one per set bit of
    // `steps`); its period is 2^32 - 1 for every state but 0, which stays.
    void skipRandomBits (uint64_t steps) noexcept
    {
        steps %= 0xFFFFFFFFu;
        auto x = randomState;
        for (size_t k = 0; steps != 0; ++k, steps >>= 1)
            if ((steps & 1u) != 0)
                x = xorshiftJump (k, x);
        randomState = x;
    }

    // A random value in [-1, 1): the low 24 bits of one step x 2^-23 - 1.
    float nextRandom() noexcept
    {
        return (float) (nextRandomBits() & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
    }

    // An index within one length either side of 0..length-1, wrapped into it.
    static int32_t wrapIndex (int32_t index, int32_t length) noexcept
    {
        return index < 0 ? index + length : (index >= length ? index - length : index);
    }

    static float catmullRom (float y0, float y1, float y2, float y3, float t) noexcept
    {
        return y1 + 0.5f * t * ((y2 - y0) + t * ((2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3) + t * (3.0f * (y1 - y2) + y3 - y0)));
    }
};
} // namespace orvel::fx
