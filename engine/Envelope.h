#pragma once

#include "engine/EngineSettings.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orvel
{
// The engine's one envelope generator: attack, hold, decay, sustain and release,
// a curve on each moving stage and an optional loop of attack, hold and decay
// while the note is held. Serves the voice's AMP ENV and ENV 2-4 and the
// operator envelopes of the FM banks.
//
// Stage lengths are whole sample counts fixed when a stage starts. A new time,
// curve or sample rate in the middle of a stage retimes it: the stage goes on
// from the value it has over the share of the new length that was still ahead,
// so nothing jumps. Everything here runs on the audio thread: no allocation, no
// locks, no system calls.
class Envelope
{
public:
    enum class Stage : int32_t
    {
        idle = 0,
        attack = 1,
        hold = 2,
        decay = 3,
        sustain = 4,
        release = 5
    };

    // Times in seconds (0..60), sustain a level (0..1), curves -1..1: negative
    // bends a stage to move fast first, positive to move slowly first.
    struct Settings
    {
        float attack = 0.01f;
        float decay = 0.15f;
        float sustain = 0.75f;
        float release = 0.25f;
        float hold = 0.0f;
        float attackCurve = 0.0f;
        float decayCurve = 0.0f;
        float releaseCurve = 0.0f;
        bool loop = false;
    };

    static constexpr double defaultSampleRate = 44100.0;
    // A stage time at or below this is skipped (or, for the release, ends the note at once).
    static constexpr float skipSeconds = 0.00001f;
    // A new sustain level is reached over this time instead of jumping.
    static constexpr double sustainGlideSeconds = 0.005;

    Envelope() noexcept = default;

    // Limited to 1..768000 Hz; a non-finite rate means 44100 Hz. A running stage
    // and a running sustain glide keep their progress at the new rate.
    void setSampleRate (double newSampleRate) noexcept;
    void prepare (double newSampleRate) noexcept { setSampleRate (newSampleRate); }

    // Takes new settings, each limited to its range; a non-finite field keeps its
    // previous value. A change the current stage depends on retimes it; a new
    // sustain level while sustaining glides there over 5 ms.
    void configure (const Settings& newSettings) noexcept;
    // The voice's records (the velocity amount and the restart choice are the owner's).
    void configure (const EnvelopeSettings& s) noexcept;
    void configure (const AmpEnvelopeSettings& s) noexcept;
    // A plain ADSR for the FM operators: no hold, straight stages, no loop.
    void configure (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds) noexcept;

    // Starts the attack; a hard restart drops the value to 0 first, otherwise the
    // attack rises from wherever the envelope is.
    void noteOn (bool hardRestart) noexcept;
    void trigger (bool restartFromZero) noexcept { noteOn (restartFromZero); }

    // From any stage but idle and release: releases from the current value. With
    // a release time at or below 0.00001 s the envelope is silent and idle at once.
    void release() noexcept;

    // Idle and silent; the settings and the sample rate stay.
    void reset() noexcept;

    // Advances one sample; returns the new value.
    float process() noexcept
    {
        // A level that stays and the inside of a moving stage need no stage dispatch.
        if (segment == Segment::held)
            return stage == Stage::sustain ? (value = settings.sustain) : 0.0f;
        if (segment != Segment::other && counter + 1 < length)
        {
            ++counter;
            value = curveValue();
            valuePending = false;
            return value;
        }
        return processStep();
    }
    // The same step as process for an envelope nothing reads this sample: inside
    // a moving stage only the counter moves, and the curve value is worked out
    // when something asks for it (getValue, or any step or change that needs it).
    void advance() noexcept
    {
        if (segment != Segment::held && segment != Segment::other && counter + 1 < length)
        {
            ++counter;
            valuePending = true;
            return;
        }
        process();
    }
    // process on each of four envelopes, their values into `out`. While all
    // four are inside a straight segment (the FM operators' stages) they take
    // their steps two at a time with the same operations as curveValue, so
    // every value has the bits process gives; otherwise each is processed.
    static void processFour (Envelope* four, float* out) noexcept
    {
#if defined(__SSE2__)
        const auto inside = [] (const Envelope& e) noexcept
        { return (e.segment == Segment::straight) & (e.counter + 1 < e.length); };
        if (inside (four[0]) & inside (four[1]) & inside (four[2]) & inside (four[3]))
        {
            // Lanes built from registers, never from a 16-byte load of values
            // just stored one by one (that load would wait for the stores).
            const auto pair = [four] (int i, __m128d& numerator, __m128d& span, __m128d& from, __m128d& delta) noexcept
            {
                const Envelope& a = four[i];
                const Envelope& b = four[i + 1];
                ++four[i].counter;
                ++four[i + 1].counter;
                numerator = _mm_setr_pd ((double) (a.counter - a.curveBase), (double) (b.counter - b.curveBase));
                span = _mm_setr_pd ((double) (a.length - a.curveBase), (double) (b.length - b.curveBase));
                from = _mm_setr_pd ((double) a.startValue, (double) b.startValue);
                delta = _mm_sub_pd (_mm_setr_pd ((double) a.targetValue, (double) b.targetValue), from);
            };
            const __m128 smallest = _mm_set1_ps (std::numeric_limits<float>::min());
            const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
            __m128 values = _mm_setzero_ps();
            for (int i = 0; i < 4; i += 2)
            {
                __m128d numerator, span, from, delta;
                pair (i, numerator, span, from, delta);
                // clamp (x, 0, 1) as max then min: x is never NaN here.
                const __m128d t = _mm_min_pd (_mm_max_pd (_mm_div_pd (numerator, span), _mm_setzero_pd()), _mm_set1_pd (1.0));
                const __m128 v = _mm_cvtpd_ps (_mm_add_pd (from, _mm_mul_pd (delta, t)));
                values = i == 0 ? v : _mm_movelh_ps (values, v);
            }
            // curveValue's normal test: subnormals, infinities and NaN give 0.
            const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), values);
            const __m128 normal = _mm_and_ps (_mm_cmpge_ps (magnitude, smallest), _mm_cmple_ps (magnitude, largest));
            values = _mm_and_ps (values, normal);
            _mm_storeu_ps (out, values);
            for (int i = 0; i < 4; ++i)
            {
                four[i].value = out[i];
                four[i].valuePending = false;
            }
            return;
        }
#endif
        for (int i = 0; i < 4; ++i)
            out[i] = four[i].process();
    }
    // The same as `samples` calls of process, the curve worked out only for the last.
    void skip (int samples) noexcept;
    // The same as `count` calls of process, their values into `out`: a moving
    // stage runs with its constants taken once, a held level is only stored.
    void processStretch (float* out, int count) noexcept;
    // How many of the next steps stay inside a moving stage (an attack, decay
    // or release short of its last step); 0 outside one. None of them can end
    // the envelope or change its stage.
    int stepsInsideStage() const noexcept
    {
        const bool moving = segment == Segment::straight || segment == Segment::rising || segment == Segment::falling;
        return moving ? std::max (0, length - 1 - counter) : 0;
    }

    float getValue() const noexcept { return valuePending ? curveValue() : value; }
    Stage getStage() const noexcept { return stage; }
    // 0 when idle, 1 while sustaining, else the share of the stage that has passed.
    float getStageProgress() const noexcept;
    bool isActive() const noexcept { return stage != Stage::idle; }
    bool isReleasing() const noexcept { return stage == Stage::release; }

    double getSampleRate() const noexcept { return sampleRate; }
    const Settings& getSettings() const noexcept { return settings; }

private:
    // What process does without a stage change: a moving stage's straight or
    // curved segment, a level that stays (idle, or a sustain with no glide
    // and no loop), or anything else (hold, a gliding or looping sustain).
    enum class Segment : int32_t
    {
        other = 0,
        straight = 1,
        rising = 2,
        falling = 3,
        held = 4
    };

    float processStep() noexcept;
    // Works out the value advance left pending.
    void resolveValue() noexcept
    {
        if (valuePending)
        {
            value = curveValue();
            valuePending = false;
        }
    }
    // `count` steps that stay inside the current segment (counter + count < length).
    void runSegment (float* out, int count) noexcept;
    // The segment's kind and curve power, from the stage and its settings.
    void beginSegment() noexcept;
    // The value at the counter: a steep curve at the quiet end of a long stage
    // gives values below float's normal range; they are stored as 0 so nothing
    // downstream runs on subnormals.
    float curveValue() const noexcept
    {
        const auto t = std::clamp ((double) (counter - curveBase) / (double) (length - curveBase), 0.0, 1.0);
        double shape = t;
        if (segment == Segment::rising)
            shape = unitPower (t, power);
        else if (segment == Segment::falling)
            shape = 1.0 - unitPower (1.0 - t, power);
        const auto v = (float) ((double) startValue + ((double) targetValue - (double) startValue) * shape);
        return std::isnormal (v) ? v : 0.0f;
    }

    int32_t lengthFor (float seconds) const noexcept;
    float stageSeconds() const noexcept;
    float stageCurve() const noexcept;
    float stageTarget() const noexcept;

    void enterAttack() noexcept;
    void enterHold() noexcept;
    void enterDecay() noexcept;
    void enterRelease() noexcept;
    void goIdle() noexcept;
    void retime() noexcept;
    void finishStage() noexcept;

    double sampleRate = defaultSampleRate;
    Settings settings;
    Stage stage = Stage::idle;
    float value = 0.0f;
    // `value` is behind the counter: the curve value at the counter is still to be worked out.
    bool valuePending = false;
    float startValue = 0.0f;
    float targetValue = 1.0f;
    int32_t counter = 0;
    int32_t length = 1;
    // Counter value where the current curve segment began: 0, or where a retime cut in.
    int32_t curveBase = 0;
    // Samples left in a glide to a new sustain level.
    int32_t glide = 0;
    Segment segment = Segment::held;
    // The curve's exponent, 1..6, while the segment is curved.
    double power = 1.0;
};
} // namespace orvel
