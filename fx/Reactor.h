#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace orvel::fx
{
// The waveshaper curves of the three character effects (Reactor, VIDOZI,
// RUZUZUDI), each with its first antiderivative. A curve is applied as the mean
// of the curve over the step from the previous drive value to the present one,
// (F(x0) - F(x1)) / (x0 - x1), which suppresses most of the aliasing a plain
// curve would fold back at high drive.
namespace shaper
{
// 0 soft (x / sqrt(x^2 + 1)), 1 hard clip at +-1, 2 and above sine.
inline double curve (double x, int shape) noexcept
{
    if (shape <= 0)
        return x / std::sqrt (x * x + 1.0);

    if (shape == 1)
        return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);

    return std::sin (x);
}

inline double antiderivative (double x, int shape) noexcept
{
    if (shape <= 0)
        return std::sqrt (x * x + 1.0);

    if (shape == 1)
    {
        const auto magnitude = std::abs (x);
        return magnitude <= 1.0 ? 0.5 * x * x : magnitude - 0.5;
    }

    return -std::cos (x);
}

// The anti-aliased curve for the drive values x0 (now) and x1 (previous
// sample), shifted by `bias` and with the curve's value at the bias taken off,
// so a biased curve leaves no offset at rest. With bias 0 this is the plain
// anti-aliased curve (every shape passes 0 at 0). Drive values are limited to
// +-4096. Where the two values are too close for the difference quotient to be
// exact, the curve at their midpoint stands in for it.
inline double antialiased (double x0, double x1, double bias, int shape) noexcept
{
    x0 = x0 < -4096.0 ? -4096.0 : (x0 > 4096.0 ? 4096.0 : x0);
    x1 = x1 < -4096.0 ? -4096.0 : (x1 > 4096.0 ? 4096.0 : x1);

    const auto difference = x0 - x1;
    double value = 0.0;

    if (std::abs (difference) < 1.0e-7 * (std::abs (x0) + 1.0 + std::abs (x1)))
        value = curve (0.5 * (x0 + x1) + bias, shape);
    else
        value = (antiderivative (x0 + bias, shape) - antiderivative (x1 + bias, shape)) / difference;

    return bias == 0.0 ? value : value - curve (bias, shape);
}
} // namespace shaper

// A double state that has fallen below float's normal range (or is not finite)
// becomes 0, the same rule `flush` applies to floats, so decaying double states
// never reach the slow denormal range.
inline double flushState (double value) noexcept
{
    const auto magnitude = std::abs (value);
    return magnitude >= 1.1754943508222875e-38 && magnitude <= 1.0e300 ? value : 0.0;
}

// Effect type 11 "Reactor": a dispersive, feedback-coupled saturator. Each
// channel takes off its low band (below about 180 Hz), sends the rest through a
// chain of first-order all-pass stages spread around the Body frequency (Twist
// bends them from a plain wire to full all-passes), feeds part of the result
// back (Coupling), drives it into an anti-aliased waveshaper (Bite, Character)
// and adds the kept low band back. Quality chooses 8 or 16 stages, crossfaded.
// It runs only inside an FX slot, which hands it four modulation values per
// sample.
class Reactor
{
public:
    static constexpr int maxStages = 16;
    static constexpr int ecoStages = 8;

    Reactor() noexcept;

    // Guards the rate (non-finite becomes 48000, then 8000..384000 Hz), sets the
    // coefficients and ramps, then configures with the stored settings and resets.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (non-finite values take the
    // defaults); the values become the 30 ms ramp targets.
    void configure (const ReactorSettings& newSettings) noexcept;

    // Clears the channels and modulation and jumps every ramp to its target.
    void reset() noexcept;

    // Twist, Bite and Coupling offsets (-1..1) and Body in octaves (-4..4);
    // non-finite values count as 0.
    void setModulation (float twist, float body, float bite, float coupling) noexcept;

    // Whether any number of "setModulation (twist, body, bite, coupling);
    // process on silence" would give +0 on both channels and change nothing that
    // advanceSilence does not reproduce, so a slot may skip a silent block.
    bool restsOnSilence (float twist, float body, float bite, float coupling) const noexcept;

    // The state `samples` of those would leave (the coefficient schedule moves
    // on); only valid while restsOnSilence with the same values.
    void advanceSilence (float twist, float body, float bite, float coupling, int samples) noexcept;

    // One stereo sample in place.
    void process (float& left, float& right) noexcept;

    // Called instead of process while the slot is off and faded out: clears the
    // state once, then does nothing.
    void idle() noexcept;

    // idle() would change nothing.
    bool restsIdle() const noexcept { return slotIdle; }

    // Its channels have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return quiet; }

    const ReactorSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Channel
    {
        std::array<float, maxStages> stages {};
        float low = 0.0f;
        float feedback = 0.0f;
        double previousDrive = 0.0;
    };

    struct Controls
    {
        float twist = 0.0f;
        float body = 0.0f; // octaves
        float bite = 0.0f;
        float coupling = 0.0f;
    };

    // The modulated controls process works out from the ramps and followers.
    struct Effective
    {
        float twist = 0.0f, log2Body = 0.0f, bite = 0.0f, coupling = 0.0f;

        bool nothingToDo() const noexcept { return twist == 0.0f && bite == 0.0f && coupling == 0.0f; }
    };

    static Controls clampedModulation (float twist, float body, float bite, float coupling) noexcept;
    Effective settledControls() const noexcept;
    void computeCoefficients (float twist, float log2Body) noexcept;
    void clearChannels() noexcept;
    bool channelsAtRest() const noexcept;
    void enterSlotIdle() noexcept;
    float processChannel (Channel& channel, float x, float coupling, float keepLow, float character, float quality,
                          float bite, double drive, double outputScale) noexcept;

    ReactorSettings settings;
    std::array<Channel, 2> channels;

    // Shared by both channels.
    std::array<float, maxStages> allpass {};
    std::array<float, maxStages> lattice {};

    Controls modulationTarget, modulationSmoothed;

    LinearSmoother twistRamp, bodyRamp, biteRamp, couplingRamp, keepLowRamp, characterRamp, qualityRamp;

    double sampleRate = 44100.0;
    float lowCoefficient = 0.0f;
    float modulationCoefficient = 0.0f;

    int32_t countdown = 0;

    // Both channels hold only zeros and the last input was silent: silence
    // then gives silence and leaves them so. The coefficients due meanwhile are
    // worked out from their pending values when sound returns.
    bool quiet = false;
    bool coefficientsPending = false;
    float pendingTwist = 0.0f;
    float pendingLog2Body = 0.0f;

    bool slotIdle = false;
    bool zeroIdle = false;
    bool qualityWasOn = true;

    // Drive and output scale of the last bite value, so a steady bite costs no
    // square root per sample.
    float lastBite = -1.0f;
    double drive = 1.0;
    double outputScale = 1.0;
};
} // namespace orvel::fx
