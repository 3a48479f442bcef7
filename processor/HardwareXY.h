#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{
// One axis of the hardware XY mapping. Sources: 0 none, 1 a 7-bit controller,
// 2 a 14-bit controller pair (MSB 0..31, LSB + 32), 3 pitch bend, 4 channel
// pressure. Channel 0 listens on every channel. The input's minimum..maximum
// (fractions of its range) maps onto 0..1.
struct HardwareXYAxis
{
    int source = 0;
    int controller = 16;
    int channel = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool inverted = false;
};

struct HardwareXYMapping
{
    bool enabled = false;
    bool autoDepth = true;
    HardwareXYAxis x;
    HardwareXYAxis y { 0, 17, 0, 0.0f, 1.0f, false };
};

// What applying a calibration did. As a condition it is true only when the
// calibration was applied and saved to the mapping file.
struct HardwareXYCalibrationResult
{
    enum Kind
    {
        notCalibrating,     // no calibration was running
        rangeTooSmall,      // a mapped axis has not moved far enough: the calibration goes on
        applied,            // in force and saved
        appliedButNotSaved  // in force, but the mapping file could not be written
    };
    Kind kind = notCalibrating;

    bool wasApplied() const noexcept { return kind == applied || kind == appliedButNotSaved; }
    explicit operator bool() const noexcept { return kind == applied; }
};

struct HardwareXYResult
{
    uint32_t changedMask = 0; // bit 0 X, bit 1 Y
    float x = 0.0f;
    float y = 0.0f;
    bool learnCompleted = false;
};

// Maps a hardware controller onto the XY pad. The mapping lives in atomics so
// that the audio thread reads a whole axis in one load; the controller tables
// and learn ranges belong to the audio thread alone. processController takes
// no lock and allocates nothing.
class HardwareXYControl
{
public:
    static constexpr int learnSlotCount = 162; // 128 controllers, 32 pairs, pitch bend, pressure
    static constexpr float learnSpan = 0.04f;

    HardwareXYControl() noexcept;

    // Sanitises the axis in place (source, controller, channel and range) and packs it.
    static uint64_t packAxis (HardwareXYAxis& axis) noexcept;
    static HardwareXYAxis unpackAxis (uint64_t packed) noexcept;

    HardwareXYMapping getMapping() const noexcept;
    // Disables the control while the axes change, so no input is mapped with half a mapping.
    void setMapping (HardwareXYMapping mapping) noexcept;

    // kind 0 controller, 1 pitch bend, 2 channel pressure. Audio thread only.
    HardwareXYResult processController (int kind, int channel, int number, int value) noexcept;

    // 0 none, 1 X, 2 Y.
    int getLearnAxis() const noexcept { return (int) (learnState.load() & 3u); }
    bool isCalibrating() const noexcept { return calibrating.load(); }
    // The range an axis (0 X, 1 Y) has reached since the calibration began.
    std::array<float, 2> getCalibrationRange (int axis) const noexcept;

    std::array<std::atomic<uint64_t>, 2> axes;
    std::atomic<bool> enabled { false };
    std::atomic<bool> autoDepth { true };
    std::atomic<bool> calibrating { false };
    // Bits 0-1: the axis being learned plus one (0 none); above: the request number.
    std::atomic<uint64_t> learnState { 0 };
    std::atomic<int32_t> learnRequestCounter { 0 };
    std::array<std::atomic<float>, 2> observedMinimum {};
    std::array<std::atomic<float>, 2> observedMaximum {};

private:
    struct LearnRange
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    struct Input
    {
        int source;
        int controller;
        float value;
    };

    // Audio thread only.
    uint32_t lastLearnRequestSeen = 0;
    std::array<std::array<uint8_t, 32>, 16> msbValues {};
    std::array<std::array<uint8_t, 32>, 16> lsbValues {};
    std::array<uint32_t, 16> msbSeen {};
    std::array<uint32_t, 16> lsbSeen {};
    std::array<std::array<LearnRange, learnSlotCount>, 16> learnRanges {};

    bool tryLearn (uint64_t request, int channel, const Input* inputs, int count) noexcept;
};
} // namespace orvel
