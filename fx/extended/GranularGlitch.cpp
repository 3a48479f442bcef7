/*
 * Plays the shared history back either as overlapping grains or as one repeating slice, chosen per
 * sample by the mode in process. Both paths work in delays behind the write point, so a delay that
 * stays put plays at normal speed and one that shrinks plays faster. Grains, countdown, slice
 * position and read clock live in ExtendedFxState; the class itself holds only the slice reader's
 * last read and its crossfade. advanceSilence must change that state exactly as the same number of
 * process calls would, so any change to how process steps or draws random numbers needs its twin
 * there.
 */
#include "fx/extended/GranularGlitch.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The sine-squared window at a phase 0..1.
double window (double phase) noexcept
{
    const auto s = std::sin (pi * phase);
    return s * s;
}
} // namespace

void GranularGlitch::prepare (const ExtendedFxState&)
{
    reset();
}

// Only the slice reader's own memory is cleared here; the grains, slice position and read clock
// belong to the state. With lastValid false, the first sample cannot start a crossfade from a
// delay that was never played.
void GranularGlitch::reset() noexcept
{
    lastDelay = 0.0;
    lastGain = 0.0f;
    lastRate = 1.0;
    lastWriteIndex = 0;
    lastFrozen = false;
    lastValid = false;
    fadeDelay = 0.0;
    fadeGain = 0.0f;
    fadeRate = 1.0;
    fadeRemaining = 0;
    fadeLength = 0;
}

int32_t GranularGlitch::sliceSamplesOf (const ExtendedFxState& state) noexcept
{
    const auto rate = state.sampleRate;
    const auto size = (double) state.param (0);
    // 250 ms at 48 kHz gives 12000 samples. The floor of 32 keeps the length usable as a divisor
    // and modulus further on, and the ceiling is three seconds.
    return (int32_t) std::clamp (size * rate / 1000.0, 32.0, (double) (int32_t) (3.0 * rate));
}

double GranularGlitch::ratioOf (const ExtendedFxState& state) noexcept
{
    // Semitones to a speed factor: 12 gives 2.0, -12 gives 0.5 and 0 gives exactly 1.
    return std::exp2 ((double) state.param (1) / 12.0);
}

bool GranularGlitch::restsOnSilence (const ExtendedFxState& state) noexcept
{
    return ! state.frozen && state.param (5) < 0.5f && state.mode() != bufferFreeze;
}

void GranularGlitch::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    const auto length = (int32_t) state.history[0].size();
    if (samples <= 0 || length <= 0)
        return;
    const auto sliceSamples = sliceSamplesOf (state);
    const auto ratio = ratioOf (state);
    const auto mode = state.mode();
    if (mode == granularDelay || mode == timeStretch)
    {
        advanceGrains (state, sliceSamples, ratio, samples);
        return;
    }
    float left = 0.0f, right = 0.0f;
    // A local index walks the ring as the frame would, because processSlices compares it with the
    // previous one to tell whether the history moved. The state's own index is left for the frame
    // to move.
    auto writeIndex = state.historyWriteIndex;
    for (int i = 0; i < samples; ++i)
    {
        processSlices<false> (state, sliceSamples, ratio, writeIndex, left, right);
        writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;
    }
}

void GranularGlitch::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto sliceSamples = sliceSamplesOf (state);
    const auto ratio = ratioOf (state);
    const auto mode = state.mode();

    if (mode == granularDelay || mode == timeStretch)
        processGrains (state, sliceSamples, ratio, left, right);
    else
        processSlices<true> (state, sliceSamples, ratio, state.historyWriteIndex, left, right);

    // Added after the reads, so this output is heard again only once a later read reaches the
    // slot. While frozen nothing is added, or the held loop would change with each pass.
    if (! state.frozen)
    {
        const auto feedback = state.param (6) * 0.01f;
        state.addToCurrentHistory (0, left * feedback);
        state.addToCurrentHistory (1, right * feedback);
    }
}

int32_t GranularGlitch::grainsInUse (const ExtendedFxState& state) noexcept
{
    return state.highQuality() ? ExtendedFxState::grainCount : 4;
}

void GranularGlitch::countDownToGrain (ExtendedFxState& state, int32_t s) noexcept
{
    // When the countdown runs out but no slot is free, no grain starts and no random number is
    // drawn, yet the countdown is set again below. The attempt is dropped, not postponed.
    if (--state.grainCountdown > 0)
        return;

    const auto count = grainsInUse (state);
    for (int32_t i = 0; i < count; ++i)
    {
        auto& grain = state.grains[(size_t) i];
        if (grain.active)
            continue;

        const auto u1 = state.nextRandom();
        const auto u2 = state.nextRandom();
        // With u1 in -1..1, the start lies between 1.5 slices and 1.5 + 0.02 x param 3 slices
        // back. For s = 4800, param 3 = 50 and u1 = 0 that is 2.0 x 4800 = 9600 samples.
        grain.delay = (1.5 + (double) (u1 + 1.0f) * (double) state.param (3) * 0.01) * (double) s;
        grain.pan = 0.8f * u2;
        grain.age = 0;
        grain.length = s;
        grain.active = true;
        break;
    }

    // At param 2 = 100 the spacing is a quarter of the grain length: s = 4800 starts a grain every
    // 1200 samples, so four overlap and the oldest has just ended when the next is due. The floor
    // of 8 bounds the start rate for short slices.
    state.grainCountdown = std::max (8, (int32_t) ((double) s / (1.0 + 0.03 * (double) state.param (2))));
}

double GranularGlitch::grainStep (const ExtendedFxState& state, double ratio) noexcept
{
    // Frozen, the history stands still, so a grain moves only by its own playback rate.
    const auto playback = state.mode() == timeStretch ? (double) state.param (4) * ratio : ratio;
    // Running at ratio 2 this is 1 - 2 = -1, the delay closing by one sample per sample; at ratio
    // 1 it is 0. Frozen at ratio 1 it is -1, since the reader alone moves.
    return (state.frozen ? 0.0 : 1.0) - playback;
}

void GranularGlitch::advanceGrains (ExtendedFxState& state, int32_t s, double ratio, int samples) noexcept
{
    // processGrains's steps without its reads (a history of zeros gives
    // exactly 0 from every read), in runs: a run begins with one sample's
    // countdown (which may start a grain) and holds the samples up to the next
    // countdown that can; over a run each grain steps on by itself.
    const auto count = grainsInUse (state);
    const auto step = grainStep (state, ratio);
    const auto longest = (double) state.history[0].size() - 2.0;
    for (int done = 0; done < samples;)
    {
        countDownToGrain (state, s);
        // A countdown of 5 after the call gives a run of 5 samples: this one and four that only
        // count down. The line below leaves 1, so the next call reaches 0 and starts a grain on
        // the same sample as process would.
        const auto run = std::min (samples - done, std::max (1, state.grainCountdown));
        state.grainCountdown -= run - 1;
        for (int32_t i = 0; i < count; ++i)
        {
            auto& grain = state.grains[(size_t) i];
            if (! grain.active)
                continue;
            const auto steps = std::min (run, grain.length - grain.age);
            auto delay = grain.delay;
            // Stepped one by one rather than multiplied out, so rounding and clamping match
            // processGrains exactly. A grain that ends inside the run stops at its own length.
            for (int32_t k = 0; k < steps; ++k)
                delay = std::clamp (delay + step, 1.0, longest);
            grain.delay = delay;
            grain.age += steps;
            grain.active = grain.age < grain.length;
        }
        done += run;
    }
}

void GranularGlitch::processGrains (ExtendedFxState& state, int32_t s, double ratio, float& left, float& right) noexcept
{
    const auto count = grainsInUse (state);
    countDownToGrain (state, s);
    const auto step = grainStep (state, ratio);
    const auto longest = (double) state.history[0].size() - 2.0;

    double sumLeft = 0.0, sumRight = 0.0, weights = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        auto& grain = state.grains[(size_t) i];
        if (! grain.active)
            continue;

        // The weight is 0 at age 0, so a new grain enters silently wherever its delay lands.
        const auto w = window ((double) grain.age / (double) grain.length);
        // Pan lies within ±0.8, so the channel gains range from 0.6 to 1.4 and add up to 2.
        sumLeft += (double) state.readHistory (0, grain.delay) * w * (1.0 - 0.5 * (double) grain.pan);
        sumRight += (double) state.readHistory (1, grain.delay) * w * (1.0 + 0.5 * (double) grain.pan);
        weights += w;

        grain.delay = std::clamp (grain.delay + step, 1.0, longest);
        if (++grain.age >= grain.length)
            grain.active = false;
    }

    // Overlapping grains are levelled by their summed window.
    if (weights > 1.0)
    {
        sumLeft /= weights;
        sumRight /= weights;
    }

    left = (float) sumLeft;
    right = (float) sumRight;
}

template <bool heard>
void GranularGlitch::processSlices (ExtendedFxState& state, int32_t s, double ratio, int32_t writeIndex, float& left,
                                   float& right) noexcept
{
    const auto mode = state.mode();
    const auto frozen = state.frozen;
    const auto sliceLength = (double) s;
    const auto fade = std::max (8.0, 0.03 * sliceLength);

    bool jumped = frozen != lastFrozen;
    lastFrozen = frozen;

    if (s != state.sliceLength)
    {
        state.sliceLength = s;
        state.slicePosition = 0;
        state.grainClock = 0.0;
        jumped = true;
    }

    // Whether the history moved on since the previous sample.
    const auto advanced = lastValid && writeIndex != lastWriteIndex ? 1.0 : 0.0;
    lastWriteIndex = writeIndex;

    // A jump during a running crossfade does not restart it; the outgoing reader carries on to its
    // end.
    if (jumped && lastValid && fadeRemaining == 0 && lastGain > 0.0f)
    {
        fadeDelay = lastDelay;
        fadeGain = lastGain;
        fadeRate = lastRate;
        fadeLength = std::max (1, (int32_t) fade);
        fadeRemaining = fadeLength;
    }

    const auto r = mode == reverse ? -ratio : (mode == retrigger ? 2.0 * ratio : ratio);
    const auto clock = state.grainClock;
    const auto f = clock - sliceLength * std::floor (clock / sliceLength);
    // Running, the anchor grows with the history, so the read point is slice start - 2 x s + f,
    // fixed in the captured material. At ratio 1 the delay is 2 x s in the first pass and 3 x s in
    // the second pass of a stutter.
    const auto anchor = frozen ? sliceLength : (double) state.slicePosition + 2.0 * sliceLength;
    const auto p = (double) (state.slicePosition % s);

    // Fades at the slice's own seam and at the seam of the read clock, which
    // falls elsewhere in the slice when the rate is not 1.
    const auto k = std::min (1.0, std::min (sliceLength - p, p + 1.0) / fade);
    const auto kf = std::min (1.0, std::min (sliceLength - f, f + 1.0) / fade);
    const auto gain = (float) (k * kf);

    // Frozen, delay 0 is the slot the history will write next, not the newest
    // sample, so the loop reads no closer than one sample back.
    const auto delay = std::max (1.0, anchor - f);

    float outLeft = 0.0f, outRight = 0.0f;
    if constexpr (heard)
    {
        outLeft = state.readHistory (0, delay) * gain;
        outRight = state.readHistory (1, delay) * gain;
    }

    if (fadeRemaining > 0)
    {
        // The old reader moves by its own rate, and one sample further back whenever the write
        // index moved, which keeps it on the material it was playing.
        fadeDelay = std::max (1.0, fadeDelay + advanced - fadeRate);
        if constexpr (heard)
        {
            // Starts at exactly 1, so the first sample after a jump is still entirely the old
            // reader.
            const auto outgoing = (float) fadeRemaining / (float) fadeLength;
            const auto g = fadeGain * outgoing;
            outLeft = outLeft * (1.0f - outgoing) + state.readHistory (0, fadeDelay) * g;
            outRight = outRight * (1.0f - outgoing) + state.readHistory (1, fadeDelay) * g;
        }
        --fadeRemaining;
    }

    if constexpr (heard)
    {
        left = outLeft;
        right = outRight;
    }

    lastDelay = delay;
    lastGain = gain;
    lastRate = r;
    lastValid = true;

    const auto period = mode == stutter ? 4 * s : s;
    // The test is >= because a change from stutter to another mode can leave the position far
    // beyond one slice; it then wraps on the next sample.
    const bool wrapped = ++state.slicePosition >= period;
    if (wrapped)
        state.slicePosition = 0;

    // Only the clock's place within one slice is ever read, so it is kept
    // there; a frozen loop can then run for hours without losing precision.
    auto next = clock + r;
    // Running, each new slice starts reading at its beginning whatever the ratio. Frozen, the
    // clock runs on, so the loop keeps its own length at other rates.
    if (wrapped && ! frozen)
        next = 0.0;
    state.grainClock = next - sliceLength * std::floor (next / sliceLength);
}
} // namespace orvel::fx
