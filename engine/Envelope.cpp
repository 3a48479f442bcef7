/*
 * Runs an envelope as a small state machine: the current stage supplies a start value, a target, a
 * length in samples and a counter, and each output is a point on the curve between the two.
 * beginSegment sums the stage up as a segment kind, which process, skip and processStretch use to
 * choose between a short path and a full step in processStep. Anything that changes the stage, the
 * glide, the loop flag or a curve must therefore end with beginSegment. Public changes start with
 * resolveValue, because advance may have moved the counter without working out the value that
 * belongs to it.
 */
#include "engine/Envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orvel
{
namespace
{
// The lower bound keeps the rate positive, so rescaling a glide by the old rate never divides by
// zero.
constexpr double minimumSampleRate = 1.0;
constexpr double maximumSampleRate = 768000.0;
constexpr float maximumStageSeconds = 60.0f;
// Curves this close to 0 are straight lines: no power function at all.
constexpr float straightCurve = 0.00001f;

// An infinite input also keeps the previous value; it is not pulled to the nearer limit. The test
// must come before the clamp, since std::clamp would pass a NaN through.
float limited (float proposed, float previous, float low, float high) noexcept
{
    return std::isfinite (proposed) ? std::clamp (proposed, low, high) : previous;
}

float limitedTime (float proposed, float previous) noexcept
{
    return limited (proposed, previous, 0.0f, maximumStageSeconds);
}

} // namespace

void Envelope::setSampleRate (double newSampleRate) noexcept
{
    // The pending value belongs to the old counter, length and curve base, all of which retime
    // overwrites.
    resolveValue();
    const auto rate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minimumSampleRate, maximumSampleRate)
                                                    : defaultSampleRate;
    // Retiming restarts the curve from the present point, which would bend a curved stage for no
    // reason if the rate is the same.
    if (rate == sampleRate)
        return;

    // Needs the old rate, so it comes before the assignment below. 120 samples left at 48000 Hz
    // become 240 at 96000 Hz; the floor of 1 keeps a running glide alive for the step that lands
    // on the level.
    if (glide > 0)
        glide = std::max (1, (int32_t) std::llround ((double) glide * rate / sampleRate));

    sampleRate = rate;
    // Uses the new rate through lengthFor, while counter and length still hold the old timing.
    retime();
    beginSegment();
}

// The other overloads all end here, so limiting and retiming happen in one place.
void Envelope::configure (const Settings& newSettings) noexcept
{
    resolveValue();
    // A copy, not a reference: the fields are overwritten next, and both the fallback for
    // non-finite input and the change tests need the old ones.
    const auto previous = settings;
    auto& s = settings;

    s.attack = limitedTime (newSettings.attack, previous.attack);
    s.decay = limitedTime (newSettings.decay, previous.decay);
    s.sustain = limited (newSettings.sustain, previous.sustain, 0.0f, 1.0f);
    s.release = limitedTime (newSettings.release, previous.release);
    s.hold = limitedTime (newSettings.hold, previous.hold);
    s.attackCurve = limited (newSettings.attackCurve, previous.attackCurve, -1.0f, 1.0f);
    s.decayCurve = limited (newSettings.decayCurve, previous.decayCurve, -1.0f, 1.0f);
    s.releaseCurve = limited (newSettings.releaseCurve, previous.releaseCurve, -1.0f, 1.0f);
    s.loop = newSettings.loop;

    // Only settings the running stage uses count as a change. A new attack time during the decay,
    // for example, waits for the next attack and leaves the decay's curve alone.
    bool stageChanged = false;

    switch (stage)
    {
        case Stage::attack:
            stageChanged = s.attack != previous.attack || s.attackCurve != previous.attackCurve;
            break;
        case Stage::hold:
            stageChanged = s.hold != previous.hold;
            break;
        case Stage::decay:
            // The sustain level is the decay's target, so moving it has to re-aim the curve as
            // well.
            stageChanged = s.decay != previous.decay || s.decayCurve != previous.decayCurve
                           || s.sustain != previous.sustain;
            break;
        case Stage::release:
            stageChanged = s.release != previous.release || s.releaseCurve != previous.releaseCurve;
            break;
        case Stage::sustain:
            // A jump in a held level would click: glide to it instead.
            if (s.sustain != previous.sustain)
                glide = std::max (1, (int32_t) std::llround (sustainGlideSeconds * sampleRate));
            break;
        case Stage::idle:
            break;
    }

    if (stageChanged)
        retime();
    // Needed even without a retime: a new glide or a loop switched on takes a sustain out of the
    // held segment, where process would otherwise stay on its short path.
    beginSegment();
}

void Envelope::configure (const EnvelopeSettings& s) noexcept
{
    // The values are matched to Settings by position, and nearly all are floats, so a change in
    // the order of its fields would still compile and mix them up.
    configure (Settings { s.attackSeconds, s.decaySeconds, s.sustain, s.releaseSeconds, s.holdSeconds,
                          s.attackCurve, s.decayCurve, s.releaseCurve, s.loop });
}

void Envelope::configure (const AmpEnvelopeSettings& s) noexcept
{
    configure (Settings { s.attackSeconds, s.decaySeconds, s.sustain, s.releaseSeconds, s.holdSeconds,
                          s.attackCurve, s.decayCurve, s.releaseCurve, s.loop });
}

void Envelope::configure (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds) noexcept
{
    configure (Settings { attackSeconds, decaySeconds, sustainLevel, releaseSeconds, 0.0f, 0.0f, 0.0f, 0.0f, false });
}

void Envelope::noteOn (bool hardRestart) noexcept
{
    resolveValue();
    // Must come before enterAttack, which takes the present value as the start of its curve.
    if (hardRestart)
        value = 0.0f;

    enterAttack();
    beginSegment();
}

void Envelope::release() noexcept
{
    resolveValue();
    // A second release must not start the stage again, which would stretch the tail by another
    // full release time.
    if (stage == Stage::idle || stage == Stage::release)
        return;

    if (settings.release <= skipSeconds)
        goIdle();
    else
        enterRelease();
    beginSegment();
}

void Envelope::reset() noexcept
{
    resolveValue();
    goIdle();
    beginSegment();
}

// Takes the steps process can't do inline: the last step of a moving stage, a hold, and a gliding
// or looping sustain.
float Envelope::processStep() noexcept
{
    // Also clears the pending flag; left set, getValue would go on evaluating a curve instead of
    // reading the value stored below.
    resolveValue();
    switch (stage)
    {
        case Stage::idle:
            return 0.0f;

        case Stage::hold:
            ++counter;
            value = 1.0f;

            // If the decay is skipped, enterDecay has already put the value at the sustain level,
            // and this same step returns it.
            if (counter >= length)
            {
                enterDecay();
                beginSegment();
            }

            return value;

        case Stage::sustain:
            // Dividing what is left by the steps left gives equal steps: from 0.5 to 0.8 with
            // glide 3 the values are 0.6, 0.7 and 0.8.
            if (glide > 0)
            {
                // The last step lands exactly on the level rather than a rounding away.
                value = glide == 1 ? settings.sustain : value + (settings.sustain - value) / (float) glide;
                --glide;
            }
            else
            {
                value = settings.sustain;
            }

            // A loop spends one step in sustain before the attack starts again from the present
            // value. If attack, hold and decay are all skipped, enterAttack comes straight back to
            // sustain, so the loop still moves on by one step per call.
            if (settings.loop)
            {
                enterAttack();
                beginSegment();
            }
            else if (glide == 0)
            {
                // The glide is over or there was none, so later calls can take the short path in
                // process.
                segment = Segment::held;
            }

            return value;

        case Stage::attack:
        case Stage::decay:
        case Stage::release:
            break;
    }

    ++counter;

    if (counter >= length)
    {
        // May pass through several skipped stages at once; the value returned is the one left by
        // the last of them.
        finishStage();
        beginSegment();
        return value;
    }

    value = curveValue();
    return value;
}

void Envelope::skip (int samples) noexcept
{
    resolveValue();
    while (samples > 0)
    {
        const bool curve = stage == Stage::attack || stage == Stage::decay || stage == Stage::release;
        // Stops one short of the end, as the step that completes a stage must go through process
        // to change it. With length 10 and counter 3, at most 6 steps are taken here, up to
        // counter 9.
        const int32_t inside = curve ? std::min (samples, length - 1 - counter) : 0;
        if (inside > 0)
        {
            // Steps that stay inside the stage: a value depends only on the counter.
            counter += inside;
            samples -= inside;
            value = curveValue();
            continue;
        }
        // Nothing moves any more, so the remaining samples can be dropped. A hold, a glide or a
        // loop still goes step by step below.
        if (stage == Stage::idle || (stage == Stage::sustain && glide == 0 && ! settings.loop))
        {
            if (stage == Stage::sustain)
                value = settings.sustain;
            return;
        }
        process();
        --samples;
    }
}

// Needs at least one step, since the last output is read back at the end, and no pending value.
// The counter stays put during the loops and moves once afterwards.
void Envelope::runSegment (float* out, int count) noexcept
{
    // curveValue for the next `count` counters, its constants taken once. The
    // normal test is isnormal written as comparisons the vectoriser can take.
    const double span = (double) (length - curveBase);
    const double from = (double) startValue;
    const double delta = (double) targetValue - (double) startValue;
    // process raises the counter before it evaluates the curve, so the first output belongs to the
    // next counter value.
    const int32_t first = counter + 1 - curveBase;
    const double p = power;
    const auto normalOrZero = [] (float v) noexcept
    {
        const float magnitude = std::abs (v);
        return magnitude >= std::numeric_limits<float>::min() && magnitude <= std::numeric_limits<float>::max() ? v : 0.0f;
    };
    switch (segment)
    {
        case Segment::straight:
        {
            int i = 0;
           #if defined(__SSE2__)
            // Two steps at a time, each lane with the scalar loop's own division,
            // clamp, product, sum, rounding and normal test: the same values at
            // half the divisions' cost, which is most of a moving envelope's.
            const __m128d spanLanes = _mm_set1_pd (span), fromLanes = _mm_set1_pd (from), deltaLanes = _mm_set1_pd (delta);
            const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
            const __m128 smallest = _mm_set1_ps (std::numeric_limits<float>::min());
            const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
            // Clears the sign bit, which gives the absolute value.
            const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            // Takes whole pairs only; an odd last step is left to the scalar loop, which continues
            // from the same i.
            for (; i + 2 <= count; i += 2)
            {
                __m128d t = _mm_div_pd (_mm_cvtepi32_pd (_mm_setr_epi32 (first + i, first + i + 1, 0, 0)), spanLanes);
                // As std::clamp: below 0 is 0, above 1 is 1, anything else (a NaN too) stays.
                const __m128d below = _mm_cmplt_pd (t, zero);
                t = _mm_andnot_pd (below, t); // 0 where below
                const __m128d above = _mm_cmplt_pd (one, t);
                t = _mm_or_pd (_mm_and_pd (above, one), _mm_andnot_pd (above, t));
                const __m128 v = _mm_cvtpd_ps (_mm_add_pd (fromLanes, _mm_mul_pd (deltaLanes, t)));
                const __m128 magnitude = _mm_and_ps (v, magnitudeBits);
                // Comparisons with a NaN are false, so a NaN is masked to 0 along with infinities
                // and subnormals.
                const __m128 normal = _mm_and_ps (_mm_cmpge_ps (magnitude, smallest), _mm_cmple_ps (magnitude, largest));
                // Writes just the two low floats, so nothing past the pair is touched.
                _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_and_ps (v, normal));
            }
           #endif
            for (; i < count; ++i)
            {
                const auto t = std::clamp ((double) (first + i) / span, 0.0, 1.0);
                out[i] = normalOrZero ((float) (from + delta * t));
            }
            break;
        }
        // With a power of 2, halfway through the steps t is 0.5 and the shape 0.25: a quarter of
        // the distance is covered.
        case Segment::rising:
            for (int i = 0; i < count; ++i)
            {
                const auto t = std::clamp ((double) (first + i) / span, 0.0, 1.0);
                out[i] = normalOrZero ((float) (from + delta * unitPower (t, p)));
            }
            break;
        // The rising curve turned end for end: with a power of 2, a t of 0.5 gives 1 - 0.25 = 0.75
        // of the distance.
        case Segment::falling:
            for (int i = 0; i < count; ++i)
            {
                const auto t = std::clamp ((double) (first + i) / span, 0.0, 1.0);
                out[i] = normalOrZero ((float) (from + delta * (1.0 - unitPower (1.0 - t, p))));
            }
            break;
        case Segment::other:
        case Segment::held:
            return;
    }
    counter += count;
    // A release, retrigger or retime after the run starts from this value, so it has to match the
    // last sample written.
    value = out[count - 1];
}

// Goes round once for each run, so one block can cross several stages. Whatever is left at a
// stage's edge takes a single process call, which sets up the segment for the next round.
void Envelope::processStretch (float* out, int count) noexcept
{
    resolveValue();
    int s = 0;
    while (s < count)
    {
        const int left = count - s;
        // Steps that stay inside the running segment or hold, or a level that
        // no longer moves, go by whole runs; every other step is a plain process.
        if (segment == Segment::straight || segment == Segment::rising || segment == Segment::falling)
        {
            const int inside = std::min (left, length - 1 - counter);
            if (inside > 0)
            {
                runSegment (out + s, inside);
                s += inside;
                continue;
            }
        }
        else if (stage == Stage::idle)
        {
            std::fill_n (out + s, left, 0.0f);
            return;
        }
        else if (stage == Stage::sustain && glide == 0 && ! settings.loop)
        {
            value = settings.sustain;
            std::fill_n (out + s, left, value);
            return;
        }
        else if (stage == Stage::hold)
        {
            // The last hold step is left to process, which enters the decay.
            const int inside = std::min (left, length - 1 - counter);
            if (inside > 0)
            {
                counter += inside;
                value = 1.0f;
                std::fill_n (out + s, inside, 1.0f);
                s += inside;
                continue;
            }
        }
        out[s++] = process();
    }
}

void Envelope::beginSegment() noexcept
{
    // Covers hold and a gliding or looping sustain, which need processStep for every sample.
    segment = Segment::other;
    if (stage == Stage::idle || (stage == Stage::sustain && glide == 0 && ! settings.loop))
    {
        segment = Segment::held;
        return;
    }
    if (stage != Stage::attack && stage != Stage::decay && stage != Stage::release)
        return;

    // The exponent runs from 1 to 6 with the curve's size; positive
    // curves start slowly, negative ones start fast.
    const float curve = stageCurve();
    if (std::abs (curve) <= straightCurve)
    {
        segment = Segment::straight;
        return;
    }
    // A curve of 0.5 or -0.5 gives a power of 3.5; only the segment kind carries the sign.
    power = 5.0 * (double) std::abs (curve) + 1.0;
    segment = curve > 0.0f ? Segment::rising : Segment::falling;
}

// Reads only the counter, so it is right even while a value is pending. A retime keeps the
// counter's share of the length, so the progress doesn't jump beyond rounding.
float Envelope::getStageProgress() const noexcept
{
    switch (stage)
    {
        case Stage::idle:
            return 0.0f;
        case Stage::sustain:
            return 1.0f;
        case Stage::attack:
        case Stage::hold:
        case Stage::decay:
        case Stage::release:
            break;
    }

    return std::clamp ((float) counter / (float) length, 0.0f, 1.0f);
}

int32_t Envelope::lengthFor (float seconds) const noexcept
{
    // At most 60 s x 768 kHz, well inside 32 bits.
    const auto samples = std::llround ((double) seconds * sampleRate);
    // Never below 1, because the length is a divisor in curveValue, retime and getStageProgress.
    return samples < 2 ? 1 : (int32_t) samples;
}

float Envelope::stageSeconds() const noexcept
{
    switch (stage)
    {
        case Stage::attack:  return settings.attack;
        case Stage::hold:    return settings.hold;
        case Stage::decay:   return settings.decay;
        case Stage::release: return settings.release;
        case Stage::idle:
        case Stage::sustain:
            break;
    }

    return 0.0f;
}

float Envelope::stageCurve() const noexcept
{
    switch (stage)
    {
        case Stage::attack:  return settings.attackCurve;
        case Stage::decay:   return settings.decayCurve;
        case Stage::release: return settings.releaseCurve;
        case Stage::idle:
        case Stage::hold:
        case Stage::sustain:
            break;
    }

    return 0.0f;
}

// Gives retime the target under the present settings, so a decay picks up a changed sustain level.
float Envelope::stageTarget() const noexcept
{
    switch (stage)
    {
        case Stage::decay:   return settings.sustain;
        case Stage::release: return 0.0f;
        case Stage::idle:
        case Stage::attack:
        case Stage::hold:
        case Stage::sustain:
            break;
    }

    return 1.0f;
}

// The enter functions set the stage up but leave the segment to the caller. A skipped stage hands
// over to the next one directly and never becomes the current stage.
void Envelope::enterAttack() noexcept
{
    counter = 0;
    curveBase = 0;
    startValue = value;

    if (settings.attack <= skipSeconds)
    {
        // The attack's end value has to be in place first, as the hold or decay that follows
        // starts from it.
        value = 1.0f;
        enterHold();
        return;
    }

    stage = Stage::attack;
    targetValue = 1.0f;
    length = lengthFor (settings.attack);
}

void Envelope::enterHold() noexcept
{
    counter = 0;
    curveBase = 0;
    startValue = value;

    if (settings.hold <= skipSeconds)
    {
        enterDecay();
        return;
    }

    stage = Stage::hold;
    targetValue = 1.0f;
    length = lengthFor (settings.hold);
}

void Envelope::enterDecay() noexcept
{
    // A loop can leave sustain with part of a glide still to run; clearing it here keeps it out of
    // the next sustain.
    glide = 0;
    counter = 0;
    curveBase = 0;
    startValue = value;

    if (settings.decay <= skipSeconds)
    {
        value = settings.sustain;
        stage = Stage::sustain;
        return;
    }

    stage = Stage::decay;
    targetValue = settings.sustain;
    length = lengthFor (settings.decay);
}

void Envelope::enterRelease() noexcept
{
    glide = 0;
    counter = 0;
    curveBase = 0;
    // Starts from wherever the envelope is, so a release in the middle of an attack doesn't jump
    // to the sustain level first.
    startValue = value;
    stage = Stage::release;
    targetValue = 0.0f;
    length = lengthFor (settings.release);
}

void Envelope::goIdle() noexcept
{
    stage = Stage::idle;
    value = 0.0f;
    startValue = 0.0f;
    targetValue = 1.0f;
    counter = 0;
    length = 1;
    curveBase = 0;
    glide = 0;
}

void Envelope::finishStage() noexcept
{
    // Stores the target itself, so a stage ends exactly on it with no rounding from the curve, and
    // the next stage starts from there.
    value = targetValue;

    switch (stage)
    {
        case Stage::attack:
            enterHold();
            break;
        case Stage::hold:
            enterDecay();
            break;
        case Stage::decay:
            // No glide is needed: the decay has just landed on the sustain level, and enterDecay
            // cleared any old glide.
            stage = Stage::sustain;
            break;
        case Stage::release:
            goIdle();
            break;
        case Stage::idle:
        case Stage::sustain:
            break;
    }
}

// Expects an up-to-date value and the old counter and length, with the new settings and rate
// already stored.
void Envelope::retime() noexcept
{
    switch (stage)
    {
        case Stage::attack:
        case Stage::hold:
        case Stage::decay:
        case Stage::release:
            break;
        case Stage::idle:
        case Stage::sustain:
            return;
    }

    // Keep the share of the stage already passed; the curve then starts afresh
    // from the present value over what is left.
    const auto newLength = lengthFor (stageSeconds());
    auto newCounter = 0;

    if (newLength > 1)
    {
        // At 120 of 480 samples, a new length of 960 gives counter 240. The limit leaves at least
        // one step to run: 9 of 10 scaled to length 3 rounds to 3 and is held at 2.
        const auto scaled = std::llround ((double) counter / (double) length * (double) newLength);
        newCounter = (int32_t) std::clamp (scaled, 0LL, (long long) newLength - 1);
    }

    counter = newCounter;
    // The curve now spans only the remaining steps, 720 in that example. Since the base stays
    // below the length, the span in curveValue is never zero.
    curveBase = newCounter;
    length = newLength;
    startValue = value;
    targetValue = stageTarget();
}
} // namespace orvel
