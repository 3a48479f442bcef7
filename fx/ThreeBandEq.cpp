/*
 * Runs each stereo sample through a low shelf, a peaking band and a high shelf in series, with
 * coefficients shared by both channels and separate filter states. configure only moves ramp
 * targets; process advances the ramps and turns their values into new coefficients every eight
 * samples if they changed. prepare and reset instead jump the ramps and clear the states. Once
 * silence has drained the filters, process skips them and merely notes the design that falls due.
 * restsOnSilence tells a caller when advanceSilence may replace such samples altogether.
 */
#include "fx/ThreeBandEq.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// Samples between design checks: at 48000 Hz, 6000 checks a second instead of 48000 rounds of
// power and trigonometric functions.
constexpr int32_t designInterval = 8;

// Zero for values outside the normal float range (subnormal, overflowing,
// infinite, NaN), like `flush`, but without rounding the double state to float.
double flushState (double value) noexcept
{
    // NaN fails both comparisons and so gives 0 as well.
    const auto magnitude = std::abs (value);
    return magnitude >= (double) FLT_MIN && magnitude <= (double) FLT_MAX ? value : 0.0;
}

// Ramping in octaves makes sweeps even to the ear: midway between 100 and 400 Hz lies 200 Hz, not
// 250.
float log2Hz (float hz) noexcept
{
    return (float) std::log2 ((double) hz);
}

// A ramped frequency back in Hz, held inside 20 Hz .. 0.45 x rate. At absurdly
// low rates the upper limit wins, so the design never sees a frequency at or
// above Nyquist.
double designFrequency (float log2Value, double sampleRate) noexcept
{
    // At 48000 Hz the upper limit is 21600 Hz. At a rate of 40 Hz it is 18 Hz, below the 20 Hz
    // floor, so min has to come last.
    const auto hz = std::exp2 ((double) log2Value);
    return std::min (std::max (hz, 20.0), 0.45 * sampleRate);
}
} // namespace

double ThreeBandEq::Section::process (double x, size_t channel) noexcept
{
    // Transposed direct form II. y is flushed before it feeds the states, so a NaN or overflow
    // cannot circulate through the feedback terms.
    const auto y = flushState (b0 * x + s1[channel]);
    // Needs s2 from the previous sample, so s2 is updated after it. Once x and y are both 0, two
    // such samples bring both states to 0.
    s1[channel] = b1 * x - a1 * y + s2[channel];
    s2[channel] = b2 * x - a2 * y;
    return y;
}

void ThreeBandEq::Section::clear() noexcept
{
    s1 = {};
    s2 = {};
}

bool ThreeBandEq::DesignValues::operator== (const DesignValues& other) const noexcept
{
    // The comparison is exact, so even the smallest ramp step counts as a change and leads to a
    // new design.
    return lowLog2Hz == other.lowLog2Hz && lowDb == other.lowDb && midLog2Hz == other.midLog2Hz && midDb == other.midDb
        && midQ == other.midQ && highLog2Hz == other.highLog2Hz && highDb == other.highDb;
}

ThreeBandEq::ThreeBandEq() noexcept
{
    // The design reads the ramps, so they must hold the settings first.
    jumpSmoothers();
    design (currentValues());
}

void ThreeBandEq::prepare (double newSampleRate) noexcept
{
    // The rate is a divisor in the design, so it is kept finite and at least 1.
    sampleRate = std::isfinite (newSampleRate) ? std::max (1.0, newSampleRate) : 48000.0;

    lowFrequency.prepare (sampleRate, 0.025f);
    lowGain.prepare (sampleRate, 0.020f);
    midFrequency.prepare (sampleRate, 0.025f);
    midGain.prepare (sampleRate, 0.020f);
    midQ.prepare (sampleRate, 0.025f);
    highFrequency.prepare (sampleRate, 0.025f);
    highGain.prepare (sampleRate, 0.020f);

    // Comes last because the design needs the new rate, and the filter states belong to the old
    // one.
    clearAndDesign();
}

void ThreeBandEq::configure (const EqSettings& newSettings) noexcept
{
    // Each field falls back to its own previous value, so one unusable number does not disturb the
    // other settings.
    const auto previous = settings;

    settings.enabled = newSettings.enabled;
    settings.lowFrequencyHz = clampOrDefault (newSettings.lowFrequencyHz, 30.0f, 600.0f, previous.lowFrequencyHz);
    settings.lowGainDb = clampOrDefault (newSettings.lowGainDb, -18.0f, 18.0f, previous.lowGainDb);
    settings.midFrequencyHz = clampOrDefault (newSettings.midFrequencyHz, 120.0f, 8000.0f, previous.midFrequencyHz);
    settings.midGainDb = clampOrDefault (newSettings.midGainDb, -18.0f, 18.0f, previous.midGainDb);
    settings.midQ = clampOrDefault (newSettings.midQ, 0.2f, 8.0f, previous.midQ);
    settings.highFrequencyHz = clampOrDefault (newSettings.highFrequencyHz, 1500.0f, 18000.0f, previous.highFrequencyHz);
    settings.highGainDb = clampOrDefault (newSettings.highGainDb, -18.0f, 18.0f, previous.highGainDb);

    // No design happens here; the coefficients follow as process moves the ramps, which avoids a
    // jump in the sound.
    lowFrequency.setTarget (log2Hz (settings.lowFrequencyHz));
    lowGain.setTarget (settings.lowGainDb);
    midFrequency.setTarget (log2Hz (settings.midFrequencyHz));
    midGain.setTarget (settings.midGainDb);
    midQ.setTarget (settings.midQ);
    highFrequency.setTarget (log2Hz (settings.highFrequencyHz));
    highGain.setTarget (settings.highGainDb);
}

void ThreeBandEq::reset() noexcept
{
    clearAndDesign();
}

void ThreeBandEq::jumpSmoothers() noexcept
{
    lowFrequency.setCurrentAndTarget (log2Hz (settings.lowFrequencyHz));
    lowGain.setCurrentAndTarget (settings.lowGainDb);
    midFrequency.setCurrentAndTarget (log2Hz (settings.midFrequencyHz));
    midGain.setCurrentAndTarget (settings.midGainDb);
    midQ.setCurrentAndTarget (settings.midQ);
    highFrequency.setCurrentAndTarget (log2Hz (settings.highFrequencyHz));
    highGain.setCurrentAndTarget (settings.highGainDb);
}

void ThreeBandEq::clearAndDesign() noexcept
{
    lowShelf.clear();
    mid.clear();
    highShelf.clear();

    // The ramps jump before the design reads them. With countdown at 0 the next sample checks the
    // design at once, but finds the values unchanged.
    jumpSmoothers();
    design (currentValues());
    countdown = 0;
    quiet = false;
    designPending = false;
}

ThreeBandEq::DesignValues ThreeBandEq::currentValues() const noexcept
{
    DesignValues v;
    v.lowLog2Hz = lowFrequency.getCurrent();
    v.lowDb = lowGain.getCurrent();
    v.midLog2Hz = midFrequency.getCurrent();
    v.midDb = midGain.getCurrent();
    v.midQ = midQ.getCurrent();
    v.highLog2Hz = highFrequency.getCurrent();
    v.highDb = highGain.getCurrent();
    return v;
}

// Shelves (slope 1) and the peaking band of the Audio EQ Cookbook, each
// normalised by its a0.
void ThreeBandEq::design (const DesignValues& values) noexcept
{
    // Remembered so that process can skip a design for equal values.
    designed = values;

    // Section has no a0, so the other five coefficients are divided by it. The floor keeps the
    // division finite.
    const auto normalise = [] (Section& s, double b0, double b1, double b2, double a0, double a1, double a2)
    {
        const auto inv = 1.0 / std::max (a0, 1.0e-12);
        s.b0 = b0 * inv;
        s.b1 = b1 * inv;
        s.b2 = b2 * inv;
        s.a1 = a1 * inv;
        s.a2 = a2 * inv;
    };

    {
        // Half the gain in dB, as the shelf reaches a squared: +6 dB gives a = 1.4125 and a gain
        // of 1.995. At 0 dB a is 1, numerator and denominator match, and the band leaves the sound
        // alone.
        const auto a = std::pow (10.0, (double) values.lowDb / 40.0);
        const auto w = 2.0 * pi * designFrequency (values.lowLog2Hz, sampleRate) / sampleRate;
        const auto cosW = std::cos (w);
        // The square root of 2 is what the general shelf formula's slope term reduces to at slope
        // 1, whatever the gain.
        const auto alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
        const auto twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;

        normalise (lowShelf,
                   a * ((a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                   a * ((a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha),
                   (a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha,
                   -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                   (a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha);
    }

    {
        const auto a = std::pow (10.0, (double) values.midDb / 40.0);
        const auto w = 2.0 * pi * designFrequency (values.midLog2Hz, sampleRate) / sampleRate;
        const auto cosW = std::cos (w);
        // Keeps the divisor of alpha at 0.4 or more. A higher Q gives a smaller alpha and so a
        // narrower band.
        const auto q = std::min (std::max ((double) values.midQ, 0.2), 8.0);
        const auto alpha = std::sin (w) / (2.0 * q);

        normalise (mid,
                   1.0 + alpha * a,
                   -2.0 * cosW,
                   1.0 - alpha * a,
                   1.0 + alpha / a,
                   -2.0 * cosW,
                   1.0 - alpha / a);
    }

    {
        // Mirrors the low shelf by flipping the signs of the cosine terms: low frequencies keep a
        // gain of 1 and the top reaches a squared.
        const auto a = std::pow (10.0, (double) values.highDb / 40.0);
        const auto w = 2.0 * pi * designFrequency (values.highLog2Hz, sampleRate) / sampleRate;
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
        const auto twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;

        normalise (highShelf,
                   a * ((a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                   a * ((a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha),
                   (a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha,
                   2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                   (a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha);
    }
}

void ThreeBandEq::process (float& left, float& right) noexcept
{
    // While disabled, the ramps, filter states and countdown all stand still, and enabling
    // continues from there.
    if (! settings.enabled)
        return;

    // The ramps move before the silence test, so they also run on to their targets during silence.
    lowFrequency.advance();
    lowGain.advance();
    midFrequency.advance();
    midGain.advance();
    midQ.advance();
    highFrequency.advance();
    highGain.advance();

    // Silence into sections that hold only zeros gives silence and leaves them
    // so; the design due meanwhile waits until sound returns.
    const bool silentInput = flush (left) == 0.0f && flush (right) == 0.0f;
    if (silentInput && quiet)
    {
        if (countdown <= 0)
        {
            // A later due point overwrites this snapshot, since only the latest design would still
            // be in force when sound returns.
            pendingValues = currentValues();
            designPending = true;
            countdown = designInterval;
        }

        --countdown;
        left = 0.0f;
        right = 0.0f;
        return;
    }

    // Uses the values from the due sample, not the present ones. If sound returns three samples
    // later, the ramps may have moved on, but the coefficients match those of a filter that never
    // skipped.
    if (designPending)
    {
        if (! (pendingValues == designed))
            design (pendingValues);
        designPending = false;
    }

    if (countdown <= 0)
    {
        // Values that have not moved since the last design give the same
        // coefficients, so the design is skipped for them.
        const auto values = currentValues();

        if (! (values == designed))
            design (values);

        // The checking sample itself takes this to 7, the eighth sample to 0, and the ninth checks
        // again.
        countdown = designInterval;
    }

    --countdown;

    const auto runChannel = [this] (float& sample, size_t channel)
    {
        // Flushing the input keeps NaN out of the filter states. Each section limits its output to
        // the float range, so the cast back to float stays finite.
        auto y = (double) flush (sample);
        y = lowShelf.process (y, channel);
        y = mid.process (y, channel);
        y = highShelf.process (y, channel);
        sample = flush ((float) y);
    };

    runChannel (left, 0);
    runChannel (right, 1);

    // Judged after the filters ran, so a ringing tail keeps this false until every section has
    // come to rest.
    quiet = silentInput && lowShelf.atRest() && mid.atRest() && highShelf.atRest();
}

bool ThreeBandEq::ramping() const noexcept
{
    // Must cover every ramp that currentValues reads; one left out would let advanceSilence skip
    // samples in which it still moves.
    return lowFrequency.isRamping() || lowGain.isRamping() || midFrequency.isRamping() || midGain.isRamping()
        || midQ.isRamping() || highFrequency.isRamping() || highGain.isRamping();
}

// Disabled, process leaves the zeros as they are. Quiet, it writes +0 and only
// the design schedule moves; with no ramp running every design it notes holds
// the same values.
bool ThreeBandEq::restsOnSilence() const noexcept
{
    return ! settings.enabled || (quiet && ! ramping());
}

// The quiet branch's schedule (a design due at 0, then every designInterval
// samples) is skipCountdown's with a reload one short of the interval.
void ThreeBandEq::advanceSilence (int samples) noexcept
{
    if (! settings.enabled)
        return;

    // In process a due sample reloads 8 and counts down to 7 at once, hence the reload of 7. From
    // a countdown of 3, ten samples pass one due point, the fourth, and leave 1. One snapshot is
    // enough because no ramp is moving.
    if (skipCountdown (countdown, samples, designInterval - 1))
    {
        pendingValues = currentValues();
        designPending = true;
    }
}
} // namespace orvel::fx
