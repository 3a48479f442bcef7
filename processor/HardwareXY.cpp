/*
 * Turns incoming controller, pitch bend and pressure messages into X and Y positions, and lets an
 * axis learn its source from whatever control is moved. processController first converts a message
 * into one or two inputs scaled to 0..1, offers them to tryLearn while a learn request is pending,
 * and then matches them against both axes. Each axis travels between threads as one packed 64-bit
 * word, and packAxis is where its limits are enforced. A running calibration takes the place of
 * mapping: it records how far the inputs reach and leaves the pad still.
 */
#include "processor/HardwareXY.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
// packAxis tests a source against the first and last of these and stores it in three bits, so
// values must stay contiguous and no higher than 7.
constexpr int sourceNone = 0;
constexpr int sourceController = 1;
constexpr int sourcePair = 2;
constexpr int sourcePitchBend = 3;
constexpr int sourcePressure = 4;

constexpr float minimumRange = 0.001f;

// Not-a-number fails both comparisons and comes back unchanged, so floating-point callers have to
// rule it out beforehand.
template <typename T>
T limited (T low, T high, T v) noexcept
{
    return v < low ? low : (high < v ? high : v);
}

// Controllers that learning never takes: bank select, sustain, the
// parameter-number controllers and the channel-mode messages.
bool isReservedController (int number) noexcept
{
    return number == 0 || number == 32 || number == 64 || (number >= 98 && number <= 101) || number >= 120;
}

void storeMinimum (std::atomic<float>& target, float v) noexcept
{
    if (v < target.load (std::memory_order_relaxed))
        target.store (v, std::memory_order_relaxed);
}

void storeMaximum (std::atomic<float>& target, float v) noexcept
{
    if (v > target.load (std::memory_order_relaxed))
        target.store (v, std::memory_order_relaxed);
}
} // namespace

HardwareXYControl::HardwareXYControl() noexcept
{
    HardwareXYAxis x;
    HardwareXYAxis y;
    axes[0].store (packAxis (x));
    axes[1].store (packAxis (y));
}

uint64_t HardwareXYControl::packAxis (HardwareXYAxis& axis) noexcept
{
    if (axis.source < sourceNone || axis.source > sourcePressure)
        axis.source = sourceNone;
    // A pair is named by its MSB controller, which ends at 31; a pair given as 40 becomes 31.
    axis.controller = limited (0, axis.source == sourcePair ? 31 : 127, axis.controller);
    axis.channel = limited (0, 16, axis.channel);

    auto resetRange = [&axis] {
        axis.minimum = 0.0f;
        axis.maximum = 1.0f;
    };
    // The mapping later divides by maximum - minimum, so a range that is not finite, reversed or
    // narrower than 0.001 becomes the full 0..1.
    if (! std::isfinite (axis.minimum) || ! std::isfinite (axis.maximum) || axis.maximum - axis.minimum < minimumRange)
        resetRange();
    axis.minimum = limited (0.0f, 0.999f, axis.minimum);
    axis.maximum = limited (minimumRange, 1.0f, axis.maximum);
    if (axis.maximum - axis.minimum < minimumRange)
        resetRange();

    // Layout: controller in bits 0-6, channel 7-11, source 12-14, inverted 15, minimum 16-31,
    // maximum 32-47. Controller 74 on channel 1 as source 1 gives 74 + 128 + 4096 = 4298 in the
    // low 16 bits. The smallest range of 0.001 still spans at least 65 of the 65535 steps, so
    // rounding cannot make the two ends equal.
    const auto minimum = (uint64_t) std::lround ((double) axis.minimum * 65535.0);
    const auto maximum = (uint64_t) std::lround ((double) axis.maximum * 65535.0);
    return (uint64_t) axis.controller
         | ((uint64_t) axis.channel << 7)
         | ((uint64_t) axis.source << 12)
         | ((uint64_t) (axis.inverted ? 1 : 0) << 15)
         | (minimum << 16)
         | (maximum << 32);
}

HardwareXYAxis HardwareXYControl::unpackAxis (uint64_t packed) noexcept
{
    HardwareXYAxis axis;
    axis.controller = (int) (packed & 0x7fu);
    axis.channel = (int) ((packed >> 7) & 0x1fu);
    axis.source = (int) ((packed >> 12) & 0x7u);
    axis.inverted = ((packed >> 15) & 1u) != 0;
    axis.minimum = (float) ((packed >> 16) & 0xffffu) / 65535.0f;
    axis.maximum = (float) ((packed >> 32) & 0xffffu) / 65535.0f;
    return axis;
}

HardwareXYMapping HardwareXYControl::getMapping() const noexcept
{
    HardwareXYMapping mapping;
    mapping.enabled = enabled.load();
    mapping.autoDepth = autoDepth.load();
    mapping.x = unpackAxis (axes[0].load());
    mapping.y = unpackAxis (axes[1].load());
    return mapping;
}

void HardwareXYControl::setMapping (HardwareXYMapping mapping) noexcept
{
    enabled.store (false);
    // packAxis corrects its argument in place; as the mapping was passed by value, the caller's
    // copy keeps what it held.
    axes[0].store (packAxis (mapping.x));
    axes[1].store (packAxis (mapping.y));
    autoDepth.store (mapping.autoDepth);
    enabled.store (mapping.enabled);
}

std::array<float, 2> HardwareXYControl::getCalibrationRange (int axis) const noexcept
{
    const auto i = (size_t) limited (0, 1, axis);
    return { observedMinimum[i].load(), observedMaximum[i].load() };
}

HardwareXYResult HardwareXYControl::processController (int kind, int channel, int number, int value) noexcept
{
    HardwareXYResult result;
    if (channel < 1 || channel > 16)
        return result;
    const auto c = (size_t) (channel - 1);

    // Two places are enough: a controller message yields at most its pair value and its own 7-bit
    // value, the other kinds just one.
    Input inputs[2] {};
    int count = 0;
    switch (kind)
    {
        case 0:
        {
            if (number < 0 || number > 127)
                return result;
            const auto v = limited (0, 127, value);
            // Controllers 0..31 are the upper half of a pair and 32..63 the lower half of the
            // controller 32 below. A pair value appears only once both halves have been seen on
            // this channel, and each half is joined with the last value of the other: 64 and 0
            // give 64 * 128 / 16383, about 0.5.
            if (number < 32)
            {
                const auto bit = 1u << number;
                msbValues[c][(size_t) number] = (uint8_t) v;
                msbSeen[c] |= bit;
                if ((lsbSeen[c] & bit) != 0)
                    inputs[count++] = { sourcePair, number, (float) (v * 128 + lsbValues[c][(size_t) number]) / 16383.0f };
            }
            else if (number < 64)
            {
                const auto j = number - 32;
                const auto bit = 1u << j;
                lsbValues[c][(size_t) j] = (uint8_t) v;
                lsbSeen[c] |= bit;
                if ((msbSeen[c] & bit) != 0)
                    inputs[count++] = { sourcePair, j, (float) (msbValues[c][(size_t) j] * 128 + v) / 16383.0f };
            }
            // The plain 7-bit value is added even when a pair value exists, since an axis may be
            // mapped to either.
            inputs[count++] = { sourceController, number, (float) v / 127.0f };
            break;
        }
        case 1:
            inputs[count++] = { sourcePitchBend, 0, (float) limited (0, 16383, value) / 16383.0f };
            break;
        case 2:
            inputs[count++] = { sourcePressure, 0, (float) limited (0, 127, value) / 127.0f };
            break;
        default:
            return result;
    }

    const auto request = learnState.load();
    // The low two bits name the axis plus one; 0 means no learning and 3 names no axis, so both
    // skip the call.
    if (const auto axis = request & 3u; axis == 1 || axis == 2)
        result.learnCompleted = tryLearn (request, channel, inputs, count);

    // Read again, so an axis learned just now already moves the pad.
    const bool isCalibratingNow = calibrating.load();
    const bool isEnabled = enabled.load();
    for (size_t i = 0; i < 2; ++i)
    {
        // One load gives a consistent axis even if another thread replaces it during the loop.
        const auto axis = unpackAxis (axes[i].load());
        if (axis.source == sourceNone || (axis.channel != 0 && axis.channel != channel))
            continue;

        for (int e = 0; e < count; ++e)
        {
            const auto& input = inputs[e];
            if (input.source != axis.source)
                continue;
            // Pitch bend and pressure have no controller number, so whatever number the axis
            // carries is ignored for them.
            if ((axis.source == sourceController || axis.source == sourcePair) && axis.controller != input.controller)
                continue;

            if (isCalibratingNow)
            {
                storeMinimum (observedMinimum[i], input.value);
                storeMaximum (observedMaximum[i], input.value);
            }
            else if (isEnabled)
            {
                // With a range of 0.25..0.75 an input of 0.5 gives 0.5, and 0.9 is limited to 1,
                // or 0 when inverted. changedMask tells the caller which of x and y hold a new
                // position; the other stays at 0.
                const auto n = limited (0.0f, 1.0f, (input.value - axis.minimum) / (axis.maximum - axis.minimum));
                (i == 0 ? result.x : result.y) = axis.inverted ? 1.0f - n : n;
                result.changedMask |= 1u << i;
            }
        }
    }
    return result;
}

bool HardwareXYControl::tryLearn (uint64_t request, int channel, const Input* inputs, int count) noexcept
{
    const auto c = (size_t) (channel - 1);
    const auto requestNumber = (uint32_t) (request >> 2);
    // A new request number empties all ranges, so movement from an earlier request does not count.
    // Minimum 1 and maximum 0 mark an empty range: the first value sets both ends and gives a span
    // of 0.
    if (requestNumber != lastLearnRequestSeen)
    {
        for (auto& channelRanges : learnRanges)
            for (auto& range : channelRanges)
                range = { 1.0f, 0.0f };
        lastLearnRequestSeen = requestNumber;
    }

    const auto axisIndex = (size_t) ((request & 3u) - 1);
    const auto other = unpackAxis (axes[1 - axisIndex].load());
    // An axis bound to a different channel cannot receive this message, so the same control may be
    // learned there.
    const bool otherListens = other.source != sourceNone && (other.channel == 0 || other.channel == channel);

    for (int e = 0; e < count && learnState.load() == request; ++e)
    {
        const auto& input = inputs[e];
        if (input.source == sourceController && isReservedController (input.controller))
            continue;

        // Never learn what the other axis already listens to.
        if (otherListens)
        {
            // A pair overlaps with both of its halves: if the other axis listens to pair 16,
            // controllers 16 and 48 are refused, and if it listens to controller 48, pair 16 is
            // refused.
            const bool sameSource = other.source == input.source;
            const bool conflict = (sameSource && (input.source == sourcePitchBend || input.source == sourcePressure))
                               || (sameSource && other.controller == input.controller)
                               || (other.source == sourcePair && input.source == sourceController
                                   && (input.controller == other.controller || input.controller == other.controller + 32))
                               || (other.source == sourceController && input.source == sourcePair
                                   && (input.controller == other.controller || input.controller + 32 == other.controller));
            if (conflict)
                continue;
        }

        // Each input has its own place in the 162 ranges of a channel: controllers at 0..127,
        // pairs at 128..159, then pitch bend and pressure. Pair 5 is at 133.
        int slot = 0;
        switch (input.source)
        {
            case sourceController:
                if (input.controller < 64)
                {
                    // Half of a complete pair: the pair's own input speaks for it.
                    const auto bit = 1u << (input.controller & 31);
                    if ((msbSeen[c] & bit) != 0 && (lsbSeen[c] & bit) != 0)
                        continue;
                }
                slot = input.controller;
                break;
            case sourcePair: slot = 128 + input.controller; break;
            case sourcePitchBend: slot = 160; break;
            default: slot = 161; break;
        }

        auto& range = learnRanges[c][(size_t) slot];
        range.minimum = std::min (range.minimum, input.value);
        range.maximum = std::max (range.maximum, input.value);
        // Small jitter does not select a control. A 7-bit controller has to cover 6 steps, as
        // 5/127 is about 0.039 and 6/127 about 0.047; its lowest and highest values count, however
        // many messages lie between.
        if (range.maximum - range.minimum < learnSpan)
            continue;

        // A request replaced meanwhile by the message thread is never completed.
        auto expected = request;
        // Claiming the request also ends learning, because 0 means no axis. If the exchange fails,
        // the loop condition sees the changed state and stops.
        if (! learnState.compare_exchange_strong (expected, 0))
            continue;

        // The axis is bound to the channel the control was moved on and starts with the full
        // range, so an earlier calibration or inversion of it is dropped.
        HardwareXYAxis learned { input.source, input.controller, channel, 0.0f, 1.0f, false };
        axes[axisIndex].store (packAxis (learned));
        enabled.store (true);
        return true;
    }
    return false;
}
} // namespace orvel
