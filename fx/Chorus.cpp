/*
 * Blends stereo input with copies of itself whose delay a slow sine keeps moving, in two effects
 * built on the same pair of delay lines. Limited settings become smoother targets; the per-sample
 * step advances the smoothers, reads the taps, writes the lines and mixes. Reads must come before
 * the write, because a read treats the slot at the write index as not yet filled. A count of
 * consecutive zero writes shows when the lines hold no more sound, and silence can then skip the
 * delay work. Until prepare has sized the lines, audio passes unchanged.
 */
#include "fx/Chorus.h"

#include <algorithm>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The LFO's phase after one sample at `rateHz`, kept to 0..1.
double advancePhase (double phase, float rateHz, double sampleRate) noexcept
{
    // The step can exceed a whole cycle, such as 8 Hz at the lowest guarded rate of 1 Hz, so floor
    // removes whole cycles where a single subtraction of 1 would not do.
    phase += (double) rateHz / sampleRate;
    return phase - std::floor (phase);
}

double wrapUnit (double phase) noexcept
{
    return phase - std::floor (phase);
}
} // namespace

//==============================================================================
void StereoDelayLines::resize (size_t newLength)
{
    for (auto& line : lines)
        line.assign (newLength, 0.0f);

    length = newLength;
    writeIndex = 0;
    zeroWrites = 0;
}

void StereoDelayLines::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);

    writeIndex = 0;
    zeroWrites = 0;
}

float StereoDelayLines::read (size_t channel, double delaySamples, float newest) const noexcept
{
    const auto& line = lines[channel];
    const auto size = (double) length;

    // The longest delay the line can give without reading the sample it is
    // about to overwrite.
    const auto delayed = std::clamp (std::isfinite (delaySamples) ? delaySamples : 0.0, 0.0, size - 1.0);

    // With length 8, write index 2 and a delay of 3.5, the position is -1.5, wrapped to 6.5:
    // halfway between slot 6, written 4 samples ago, and slot 7, written 3 ago.
    auto position = (double) writeIndex - delayed;
    if (position < 0.0)
        position += size;

    auto i = (size_t) position;
    const auto fraction = (float) (position - (double) i);

    // Adding the size to a tiny negative position can round to exactly the size, one past the last
    // slot.
    if (i >= length)
        i -= length;

    const auto next = i + 1 == length ? 0 : i + 1;
    const auto a = i == writeIndex ? newest : line[i];
    const auto b = next == writeIndex ? newest : line[next];
    return a + (b - a) * fraction;
}

void StereoDelayLines::write (float left, float right) noexcept
{
    lines[0][writeIndex] = left;
    lines[1][writeIndex] = right;
    // One non-zero channel is enough to restart the count, since it covers both lines together.
    zeroWrites = left == 0.0f && right == 0.0f ? zeroWrites + 1 : 0;

    if (++writeIndex == length)
        writeIndex = 0;
}

size_t StereoDelayLines::memoryBytes() const noexcept
{
    // Counts capacity rather than length, so memory a vector keeps after shrinking is included.
    return (lines[0].capacity() + lines[1].capacity()) * sizeof (float);
}

double guardedDelayEffectRate (double rate) noexcept
{
    // The finite check has to come first, as clamp would hand a NaN straight back. The lower limit
    // also keeps the rate usable as a divisor.
    return std::clamp (std::isfinite (rate) ? rate : 48000.0, 1.0, 384000.0);
}

//==============================================================================
Chorus::Chorus() noexcept
{
    jumpSmoothers();
}

void Chorus::prepare (double newSampleRate)
{
    sampleRate = guardedDelayEffectRate (newSampleRate);
    // The longest tap is 35 + 20 = 55 ms, which is 2640 samples at 48 kHz and fits the 2888
    // allocated there.
    lines.resize (8 + (size_t) (0.06 * sampleRate));

    for (auto* smoother : { &rate, &depth, &delay, &feedback, &mix })
        smoother->prepare (sampleRate, 0.030f);

    phase = 0.0;
    // Settings stored before prepare survive it and take effect at once, without a ramp.
    jumpSmoothers();
}

void Chorus::configure (const ChorusSettings& newSettings) noexcept
{
    // Must be worked out before the stored flag is overwritten. Only the change from off to on
    // clears the lines, so later edits leave the ringing sound alone.
    const auto switchedOn = newSettings.enabled && ! settings.enabled;

    settings.enabled = newSettings.enabled;
    settings.rateHz = clampOrDefault (newSettings.rateHz, 0.01f, 8.0f, 0.35f);
    settings.depthMs = clampOrDefault (newSettings.depthMs, 0.0f, 20.0f, 5.0f);
    settings.delayMs = clampOrDefault (newSettings.delayMs, 1.0f, 35.0f, 12.0f);
    settings.feedback = clampOrDefault (newSettings.feedback, -0.8f, 0.8f, 0.1f);
    settings.mix = clampOrDefault (newSettings.mix, 0.0f, 1.0f, 0.25f);

    rate.setTarget (settings.rateHz);
    depth.setTarget (settings.depthMs);
    delay.setTarget (settings.delayMs);
    feedback.setTarget (settings.feedback);
    mix.setTarget (settings.mix);

    if (switchedOn)
        lines.clear();
}

void Chorus::reset() noexcept
{
    lines.clear();
    phase = 0.0;
    jumpSmoothers();
}

void Chorus::jumpSmoothers() noexcept
{
    rate.setCurrentAndTarget (settings.rateHz);
    depth.setCurrentAndTarget (settings.depthMs);
    delay.setCurrentAndTarget (settings.delayMs);
    feedback.setCurrentAndTarget (settings.feedback);
    mix.setCurrentAndTarget (settings.mix);
}

bool Chorus::restsOnSilence() const noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return true;
    // A moving ramp rules out rest because process would advance it on every silent sample, while
    // advanceSilence leaves the smoothers where they are.
    return lines.holdsOnlyZeros() && ! rate.isRamping() && ! depth.isRamping() && ! delay.isRamping()
        && ! feedback.isRamping() && ! mix.isRamping();
}

void Chorus::advanceSilence (int samples) noexcept
{
    // process's branch for silence into lines of zeros: only the phase moves.
    if (! settings.enabled || lines.isEmpty())
        return;
    const auto rateHz = rate.getCurrent();
    // Repeats the single step instead of multiplying it, so the phase gets the same rounding as
    // that many calls of process.
    for (int i = 0; i < samples; ++i)
        phase = advancePhase (phase, rateHz, sampleRate);
}

void Chorus::process (float& left, float& right) noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return;

    // The smoothers advance ahead of the silence check, so parameter ramps keep running through
    // silence.
    const auto rateHz = rate.advance();
    const auto depthMs = depth.advance();
    const auto delayMs = delay.advance();
    const auto fb = feedback.advance();
    const auto m = mix.advance();

    const auto inL = flush (left);
    const auto inR = flush (right);

    // Silence into lines of zeros gives silence and leaves them as they are.
    if (inL == 0.0f && inR == 0.0f && lines.holdsOnlyZeros())
    {
        phase = advancePhase (phase, rateHz, sampleRate);
        left = 0.0f;
        right = 0.0f;
        return;
    }

    const auto sL = std::sin (twoPi * phase);
    const auto sR = std::sin (twoPi * wrapUnit (phase + 0.25));
    phase = advancePhase (phase, rateHz, sampleRate);
    const auto samplesPerMs = sampleRate / 1000.0;

    // With depth 5 and delay 12 the tap sweeps from 7 to 17 ms. Depth may exceed the delay: 20 and
    // 1 would reach -19 ms, which the floor holds at 0.5 ms.
    const auto tapL = lines.read (0, std::max (0.5, depthMs * sL + delayMs) * samplesPerMs, inL);
    const auto tapR = lines.read (1, std::max (0.5, depthMs * sR + delayMs) * samplesPerMs, inR);

    // Feedback is limited to 0.8 either way, so each trip round the line returns weaker than it
    // went in.
    lines.write (flush (inL + fb * tapL), flush (inR + fb * tapR));

    left = flush ((1.0f - m) * inL + m * tapL);
    right = flush ((1.0f - m) * inR + m * tapR);
}

//==============================================================================
Dimension::Dimension() noexcept
{
    jumpSmoothers();
}

void Dimension::prepare (double newSampleRate)
{
    sampleRate = guardedDelayEffectRate (newSampleRate);
    // The longest tap here is 30 + 6 = 36 ms, or 1728 of the 2408 samples allocated at 48 kHz.
    lines.resize (8 + (size_t) (0.05 * sampleRate));

    for (auto* smoother : { &rate, &depth, &delay, &width, &mix })
        smoother->prepare (sampleRate, 0.040f);

    phase = 0.0;
    jumpSmoothers();
}

void Dimension::configure (const DimensionSettings& newSettings) noexcept
{
    const auto switchedOn = newSettings.enabled && ! settings.enabled;

    settings.enabled = newSettings.enabled;
    settings.rateHz = clampOrDefault (newSettings.rateHz, 0.03f, 2.0f, 0.28f);
    settings.depthMs = clampOrDefault (newSettings.depthMs, 0.0f, 6.0f, 2.2f);
    settings.delayMs = clampOrDefault (newSettings.delayMs, 6.0f, 30.0f, 14.0f);
    settings.width = clampOrDefault (newSettings.width, 0.0f, 1.0f, 0.85f);
    settings.mix = clampOrDefault (newSettings.mix, 0.0f, 1.0f, 0.35f);

    rate.setTarget (settings.rateHz);
    depth.setTarget (settings.depthMs);
    delay.setTarget (settings.delayMs);
    width.setTarget (settings.width);
    mix.setTarget (settings.mix);

    if (switchedOn)
        lines.clear();
}

void Dimension::reset() noexcept
{
    lines.clear();
    phase = 0.0;
    jumpSmoothers();
}

void Dimension::jumpSmoothers() noexcept
{
    rate.setCurrentAndTarget (settings.rateHz);
    depth.setCurrentAndTarget (settings.depthMs);
    delay.setCurrentAndTarget (settings.delayMs);
    width.setCurrentAndTarget (settings.width);
    mix.setCurrentAndTarget (settings.mix);
}

void Dimension::process (float& left, float& right) noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return;

    const auto rateHz = rate.advance();
    const auto depthMs = depth.advance();
    const auto delayMs = delay.advance();
    const auto w = width.advance();
    const auto m = mix.advance();

    const auto inL = flush (left);
    const auto inR = flush (right);

    if (inL == 0.0f && inR == 0.0f && lines.holdsOnlyZeros())
    {
        phase = advancePhase (phase, rateHz, sampleRate);
        left = 0.0f;
        right = 0.0f;
        return;
    }

    // Four phases of one LFO, a quarter cycle apart; the two opposite pairs
    // are each other's negation.
    const auto s0 = std::sin (twoPi * phase);
    const auto s1 = std::sin (twoPi * wrapUnit (phase + 0.25));
    const auto s2 = -s0;
    const auto s3 = -s1;
    phase = advancePhase (phase, rateHz, sampleRate);
    const auto samplesPerMs = sampleRate / 1000.0;
    // Only the extreme setting needs the floor: delay 6 with depth 6 would touch 0 ms at the
    // sine's lowest point.
    const auto delayOf = [&] (double s) { return std::max (0.5, depthMs * s + delayMs) * samplesPerMs; };

    // Each averaged pair below takes one tap from either line with opposite sines, so one delay
    // grows while the other shrinks.
    const auto a = lines.read (0, delayOf (s0), inL);
    const auto b = lines.read (1, delayOf (s2), inR);
    const auto c = lines.read (1, delayOf (s1), inR);
    const auto d = lines.read (0, delayOf (s3), inL);

    // Only the input is stored, so the lines are down to zeros after one full length of silent
    // samples.
    lines.write (inL, inR);

    const auto p = (a + b) * 0.5f;
    const auto q = (d + c) * 0.5f;
    // The side gain runs from 0.35 at width 0 to 1.65 at width 1, so zero width narrows the image
    // without making it mono. Equal inputs still give a side signal, because the two pairs sit at
    // different delays.
    const auto side = (p - q) * 0.5f * (1.3f * w + 0.35f);
    const auto mid = (p + q) * 0.5f;

    left = flush ((mid + side) * m + (1.0f - m) * inL);
    right = flush ((mid - side) * m + (1.0f - m) * inR);
}

bool Dimension::restsOnSilence() const noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return true;
    // Width takes part because its ramp also has to finish before samples can be skipped.
    return lines.holdsOnlyZeros() && ! rate.isRamping() && ! depth.isRamping() && ! delay.isRamping()
        && ! width.isRamping() && ! mix.isRamping();
}

void Dimension::advanceSilence (int samples) noexcept
{
    if (! settings.enabled || lines.isEmpty())
        return;
    // With no ramp running, the current rate is the one process would use for all the skipped
    // samples.
    const auto rateHz = rate.getCurrent();
    for (int i = 0; i < samples; ++i)
        phase = advancePhase (phase, rateHz, sampleRate);
}
} // namespace orvel::fx
