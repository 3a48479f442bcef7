/*
 * Runs a stereo echo one sample at a time over two circular lines that share one write index. Each
 * call of process reads both lines at their gliding delay times, filters the taps, mixes them into
 * the output and writes input plus feedback back into the lines. Settings pass through configure,
 * which limits them and sets ramp targets; prepare sizes the lines, and until it has run process
 * leaves audio untouched. A count of silent samples tells when the lines have rung out, which lets
 * process, and a caller asking restsOnSilence, skip the work.
 */
#include "fx/Delay.h"

#include "engine/PrefaultedMemory.h"

#include <algorithm>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

constexpr float defaultTimeLeftMs = 360.0f;
constexpr float defaultTimeRightMs = 520.0f;
constexpr float defaultFeedback = 0.34f;
constexpr float defaultCrossFeedback = 0.12f;
constexpr float defaultLowpassHz = 8500.0f;
constexpr float defaultMix = 0.24f;
constexpr float defaultSyncLeftBeats = 0.75f;
constexpr float defaultSyncRightBeats = 1.0f;
} // namespace

Delay::Delay() noexcept
{
    // Ramps are set up at the default rate so that configure works before prepare; the lines stay
    // empty until then.
    timeLeft.prepare (sampleRate, 0.050f);
    timeRight.prepare (sampleRate, 0.050f);
    feedback.prepare (sampleRate, 0.030f);
    crossFeedback.prepare (sampleRate, 0.030f);
    lowpass.prepare (sampleRate, 0.050f);
    mix.prepare (sampleRate, 0.030f);
    routing.prepare (sampleRate, 0.030f);
    jumpSmoothers();
}

float Delay::effectiveTimeMs (float timeMs, float syncBeats, bool tempoSync, double tempoBpm) noexcept
{
    if (! tempoSync)
        return clampOrDefault (timeMs, minTimeMs, maxTimeMs, defaultTimeLeftMs);

    const auto beats = (double) clampOrDefault (syncBeats, minSyncBeats, maxSyncBeats, defaultSyncLeftBeats);
    // At 120 BPM a beat lasts 500 ms, so 0.75 beats give 375 ms.
    const auto ms = 60000.0 / guardedTempo (tempoBpm) * beats;
    // A slow tempo can ask for more than the lines hold, so the synced time is held to the same
    // limits as the free one.
    return (float) std::clamp (ms, (double) minTimeMs, (double) maxTimeMs);
}

void Delay::prepare (double newSampleRate)
{
    sampleRate = guardedSampleRate (newSampleRate, 1.0);
    // At 48 kHz this is 144016 samples: 144000 for the longest delay and 16 spare, so the longest
    // read plus its interpolation neighbour stays clear of the write position.
    lineLength = 16 + (int32_t) std::trunc (lineSeconds * sampleRate);

    assignPrefaulted (lineLeft, (size_t) lineLength, 0.0f);
    assignPrefaulted (lineRight, (size_t) lineLength, 0.0f);

    timeLeft.prepare (sampleRate, 0.050f);
    timeRight.prepare (sampleRate, 0.050f);
    feedback.prepare (sampleRate, 0.030f);
    crossFeedback.prepare (sampleRate, 0.030f);
    lowpass.prepare (sampleRate, 0.050f);
    mix.prepare (sampleRate, 0.030f);
    routing.prepare (sampleRate, 0.030f);

    // The coefficient depends on the rate but is cached by cutoff alone, so it has to be
    // invalidated here.
    lastCutoffHz = -1.0f;
    reset();
}

void Delay::configure (const DelaySettings& newSettings) noexcept
{
    // Must be read before settings is overwritten, or the switch from off to on could not be seen.
    const bool switchedOn = newSettings.enabled && ! settings.enabled;

    settings = newSettings;
    settings.timeLeftMs = clampOrDefault (newSettings.timeLeftMs, minTimeMs, maxTimeMs, defaultTimeLeftMs);
    settings.timeRightMs = clampOrDefault (newSettings.timeRightMs, minTimeMs, maxTimeMs, defaultTimeRightMs);
    settings.feedback = clampOrDefault (newSettings.feedback, 0.0f, maxFeedback, defaultFeedback);
    settings.crossFeedback = clampOrDefault (newSettings.crossFeedback, 0.0f, maxCrossFeedback, defaultCrossFeedback);
    settings.lowpassHz = clampOrDefault (newSettings.lowpassHz, 250.0f, 20000.0f, defaultLowpassHz);
    settings.mix = clampOrDefault (newSettings.mix, 0.0f, 1.0f, defaultMix);
    settings.syncLeftBeats = clampOrDefault (newSettings.syncLeftBeats, minSyncBeats, maxSyncBeats, defaultSyncLeftBeats);
    settings.syncRightBeats = clampOrDefault (newSettings.syncRightBeats, minSyncBeats, maxSyncBeats, defaultSyncRightBeats);
    settings.tempoBpm = guardedTempo (newSettings.tempoBpm);
    // An unknown routing number becomes the nearer of the two modes.
    settings.routing = std::clamp (newSettings.routing, (int32_t) stereoRouting, (int32_t) pingPongRouting);

    // The legacy chain's switch stops the delay where it stands; starting it
    // again from that state would replay echoes of long-gone audio.
    if (switchedOn)
        reset();
    else
        setTargets();
}

void Delay::setTargets() noexcept
{
    timeLeft.setTarget (effectiveTimeMs (settings.timeLeftMs, settings.syncLeftBeats, settings.tempoSync, settings.tempoBpm));
    timeRight.setTarget (effectiveTimeMs (settings.timeRightMs, settings.syncRightBeats, settings.tempoSync, settings.tempoBpm));
    feedback.setTarget (settings.feedback);
    crossFeedback.setTarget (settings.crossFeedback);
    lowpass.setTarget (settings.lowpassHz);
    mix.setTarget (settings.mix);
    // Routing is a crossfade weight, not a switch: 0 is stereo, 1 is ping-pong, and the ramp
    // passes through the mixtures between.
    routing.setTarget (settings.routing == pingPongRouting ? 1.0f : 0.0f);
}

void Delay::jumpSmoothers() noexcept
{
    // Targets are refreshed from settings first, because the lines below copy each ramp's target
    // into its current value.
    setTargets();
    timeLeft.setCurrentAndTarget (timeLeft.getTarget());
    timeRight.setCurrentAndTarget (timeRight.getTarget());
    feedback.setCurrentAndTarget (feedback.getTarget());
    crossFeedback.setCurrentAndTarget (crossFeedback.getTarget());
    lowpass.setCurrentAndTarget (lowpass.getTarget());
    mix.setCurrentAndTarget (mix.getTarget());
    routing.setCurrentAndTarget (routing.getTarget());
}

void Delay::reset() noexcept
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    lowpassState = {};
    // The count restarts even though the lines are now zero, so isQuiet becomes true only after a
    // full line length of silent samples.
    quietSamples = 0;
    jumpSmoothers();
}

// Linear interpolation between the two samples around the position `delay`
// samples behind the write index; read before the current sample is written,
// so a delay of d returns the input of d samples ago.
float Delay::readLine (const std::vector<float>& line, double delaySamples) const noexcept
{
    // With the write index at 2 and a delay of 4.25 samples, the position is -2.25 and wraps to
    // 144013.75 in a line of 144016: three quarters of the way from sample 144013 to 144014.
    auto position = (double) writeIndex - delaySamples;
    while (position < 0.0)
        position += (double) lineLength;

    auto i = (int32_t) position;
    const auto fraction = (float) (position - (double) i);
    // A tiny negative position plus the line length can round to exactly the line length, which
    // would index one past the end.
    if (i >= lineLength)
        i -= lineLength;

    const auto next = i + 1 < lineLength ? i + 1 : 0;
    const auto a = line[(size_t) i];
    return a + (line[(size_t) next] - a) * fraction;
}

float Delay::lowpassCoefficient (float cutoffHz) noexcept
{
    if (cutoffHz != lastCutoffHz)
    {
        lastCutoffHz = cutoffHz;
        // The cap is applied last, so it wins over the 50 Hz floor at very low rates. At 32 kHz a
        // cutoff of 20000 becomes 14400.
        const auto limited = std::min (std::max ((double) cutoffHz, 50.0), 0.45 * sampleRate);
        // 8500 Hz at 48 kHz gives 1 - exp (-1.113), about 0.67; a higher cutoff comes closer to 1
        // and follows the line faster.
        lastCoefficient = (float) (1.0 - std::exp (-twoPi * limited / sampleRate));
    }

    return lastCoefficient;
}

void Delay::process (float& left, float& right) noexcept
{
    if (! settings.enabled || lineLength <= 0)
        return;

    const auto inL = flush (left);
    const auto inR = flush (right);

    // The ramps advance ahead of the quiet exit, so they can end during silence and let
    // restsOnSilence become true.
    const auto tL = timeLeft.advance();
    const auto tR = timeRight.advance();
    const auto fb = feedback.advance();
    const auto xf = crossFeedback.advance();
    const auto fc = lowpass.advance();
    const auto m = mix.advance();
    const auto u = routing.advance();

    const bool silentInput = inL == 0.0f && inR == 0.0f;
    // Every slot holds zero by now, so the write index can stand still without changing what a
    // later read returns.
    if (silentInput && quietSamples >= lineLength)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    const auto samplesPerMs = sampleRate / 1000.0;
    const auto c = lowpassCoefficient (fc);

    auto& stateL = lowpassState[0];
    auto& stateR = lowpassState[1];
    // Both reads come before this sample is written, and both filter states are updated before
    // either sum, so each channel's cross-feedback uses taps of the same moment.
    stateL = followTowards (stateL, readLine (lineLeft, (double) tL * samplesPerMs), c);
    stateR = followTowards (stateR, readLine (lineRight, (double) tR * samplesPerMs), c);
    const auto tapL = stateL;
    const auto tapR = stateR;

    // e is the sum belonging to the left line and f the one belonging to the right. With feedback
    // 0.34, cross-feedback 0.12 and a tap of 1 on the left only, e is 0.34 and f is 0.12.
    const auto e = xf * tapR + fb * tapL;
    const auto f = xf * tapL + fb * tapR;

    // At u = 0 the left line receives e, at u = 1 it receives f; the right line does the opposite.
    // tanh bounds what is stored, so repeated feedback cannot grow without limit.
    const auto writtenL = flush (std::tanh ((f - e) * u + e + inL));
    const auto writtenR = flush (std::tanh ((e - f) * u + f + inR));
    lineLeft[(size_t) writeIndex] = writtenL;
    lineRight[(size_t) writeIndex] = writtenR;
    writeIndex = writeIndex + 1 < lineLength ? writeIndex + 1 : 0;

    // The dry signal and the taps are mixed directly, so tanh colours only what recirculates. A
    // mix of 0.24 gives 0.76 dry plus 0.24 wet.
    left = flush ((1.0f - m) * inL + m * tapL);
    right = flush ((1.0f - m) * inR + m * tapR);

    const bool wroteZeros = writtenL == 0.0f && writtenR == 0.0f && stateL == 0.0f && stateR == 0.0f;
    // Each call overwrites one slot, so it takes lineLength zero writes in a row to clear the
    // whole line; one sample that is not silent starts the count again. The early return above
    // stops the count at lineLength.
    quietSamples = silentInput && wroteZeros ? quietSamples + 1 : 0;
}

// Disabled or unprepared, process leaves the zeros as they are. Quiet, it
// writes +0 and returns before anything but the ramps moves, and a ramp that
// has ended stays where it is.
bool Delay::restsOnSilence() const noexcept
{
    if (! settings.enabled || lineLength <= 0)
        return true;

    // A moving ramp forbids resting, because skipped process calls would leave it stuck partway.
    return isQuiet() && ! timeLeft.isRamping() && ! timeRight.isRamping() && ! feedback.isRamping()
        && ! crossFeedback.isRamping() && ! lowpass.isRamping() && ! mix.isRamping() && ! routing.isRamping();
}

// Nothing moves while resting.
void Delay::advanceSilence (int) noexcept
{
}
} // namespace orvel::fx
