/*
 * Holds the effect parameters as plain values with starting defaults and does no audio work. A
 * slot carries one record per built-in effect plus 16 extended blocks side by side, and its type
 * code picks the one that counts, so changing the type leaves the others' values intact. The rack
 * keeps 16 such slots next to separate records for the legacy chain. Extended defaults are read
 * from the descriptor table, the rest are written here. No range is enforced, so a reader must
 * limit what it takes.
 */
#pragma once

#include "processor/SharedTables.h"

#include <array>
#include <cstdint>

namespace orvel
{
// Effect records shared by the fixed legacy chain and the rack's slots. Inside
// a slot every built-in record is enabled and fully wet; the slot applies its
// own switch, levels and mix around whichever effect its type selects.
struct DistortionSettings
{
    bool highQuality = false;
    bool enabled = false;
    int32_t mode = 1;
    float driveDb = 6.0f;
    float mix = 0.35f;
    float outputDb = 0.0f;
};

struct ChorusSettings
{
    bool enabled = false;
    float rateHz = 0.35f;
    float depthMs = 5.0f;
    float delayMs = 12.0f;
    float feedback = 0.1f;
    float mix = 0.25f;
};

struct PhaserSettings
{
    bool enabled = false;
    float rateHz = 0.22f;
    float depth = 0.65f;
    float feedback = 0.15f;
    float mix = 0.25f;
};

struct DimensionSettings
{
    bool enabled = false;
    float rateHz = 0.28f;
    float depthMs = 2.2f;
    float delayMs = 14.0f;
    float width = 0.85f;
    float mix = 0.35f;
};

struct FlangerSettings
{
    bool enabled = false;
    float rateHz = 0.18f;
    float depthMs = 4.0f;
    float delayMs = 2.5f;
    float feedback = 0.35f;
    float stereoPhase = 2.0f / 3.0f;
    float mix = 0.35f;
};

struct EqSettings
{
    bool enabled = false;
    float lowFrequencyHz = 120.0f;
    float lowGainDb = 0.0f;
    float midFrequencyHz = 1000.0f;
    float midGainDb = 0.0f;
    float midQ = 0.9f;
    float highFrequencyHz = 8000.0f;
    float highGainDb = 0.0f;
};

struct CompressorSettings
{
    bool enabled = false;
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 120.0f;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
};

struct LimiterSettings
{
    bool enabled = false;
    float thresholdDb = -3.0f;
    float ceilingDb = -0.3f;
    float releaseMs = 80.0f;
    float kneeDb = 0.5f;
};

struct DelaySettings
{
    bool enabled = false;
    float timeLeftMs = 360.0f;
    float timeRightMs = 520.0f;
    float feedback = 0.34f;
    float crossFeedback = 0.12f;
    float lowpassHz = 8500.0f;
    float mix = 0.24f;
    bool tempoSync = false;
    // A beat at 120 BPM lasts 60000 / 120 = 500 ms, so these defaults come to 375 and 500 ms, near
    // the unsynced 360 and 520.
    float syncLeftBeats = 0.75f;
    float syncRightBeats = 1.0f;
    // Delay, reverb and each extended block hold their own copy of the tempo, so a tempo change
    // has to be written into every record that is in use.
    double tempoBpm = 120.0;
    int32_t routing = 0; // 0 Stereo, 1 Ping-Pong
};

struct ReverbSettings
{
    bool enabled = false;
    float size = 0.58f;
    float damping = 0.42f;
    float width = 0.9f;
    float preDelayMs = 12.0f;
    float mix = 0.2f;
    bool preDelaySync = false;
    float preDelayBeats = 1.0f / 32.0f;
    double tempoBpm = 120.0;
    int32_t inputMode = 0; // 0 Legacy Mono, 1 Stereo
};

struct ReactorSettings
{
    bool enabled = false;
    float twist = 0.5f;
    float bodyHz = 600.0f;
    float bite = 0.3f;
    float coupling = 0.15f;
    bool keepLow = true;
    int32_t character = 0; // 0 Warm, 1 Razor, 2 Prism
    bool highQuality = true;
};

// Carries no switch or mix of its own, unlike the records above that the legacy chain shares; the
// slot's enabled and mix stand in for them.
struct VidoziSettings
{
    float metal = 0.65f;
    float toneHz = 1100.0f;
    float attack = 0.5f;
    float raw = 0.5f;
    bool keepLow = true;
    bool highQuality = true;
};

struct RuzuzudiSettings
{
    float heat = 0.6f;
    float body = 0.5f;
    float pressure = 0.35f;
    float toneHz = 7500.0f;
    bool keepLow = false;
    bool mode = false; // false Velvet, true Furnace
};

// One extended effect type's settings; params beyond the type's count stay 0.
struct ExtendedFxSettings
{
    int32_t mode = 0;
    std::array<float, 16> params {};
    bool hostSync = false;
    int32_t division = 6;
    double tempoBpm = 120.0;
    bool highQuality = false;
    bool shimmerGate = false;
    bool shimmerTails = true;
    bool shimmerCascade = false;
};

// The 16 extended blocks of a slot, each starting at its type's descriptor defaults.
inline std::array<ExtendedFxSettings, 16> defaultExtendedFxSettings()
{
    std::array<ExtendedFxSettings, 16> blocks {};
    for (size_t t = 0; t < blocks.size(); ++t)
    {
        // Block t takes row t of the table, so the table's order must match type - 14. The params
        // index is unchecked: a parameterCount above 16 would write past the array.
        const auto& descriptor = extendedFxDescriptors[t];
        for (int p = 0; p < descriptor.parameterCount; ++p)
            blocks[t].params[(size_t) p] = descriptor.parameters[(size_t) p].defaultValue;
    }
    return blocks;
}

struct FxSlotSettings
{
    // Codes 14..29 map to extended[0]..extended[15]; a lower code would give a negative index, so
    // test the range before subtracting.
    int32_t type = 0; // effect type code 0..29
    bool enabled = true;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    float mix = 1.0f;
    // These records start from the same defaults as the legacy ones, switched off and partly wet,
    // so whoever fills a slot must set them enabled and fully wet.
    DistortionSettings distortion;
    ChorusSettings chorus;
    PhaserSettings phaser;
    DimensionSettings dimension;
    FlangerSettings flanger;
    EqSettings eq;
    CompressorSettings compressor;
    LimiterSettings limiter;
    DelaySettings delay;
    ReverbSettings reverb;
    ReactorSettings reactor;
    VidoziSettings vidozi;
    RuzuzudiSettings ruzuzudi;
    std::array<ExtendedFxSettings, 16> extended = defaultExtendedFxSettings(); // index = type - 14
};

inline constexpr int fxRackSlotCount = 16;

struct FxRackSettings
{
    // The fixed legacy chain.
    DistortionSettings distortion;
    ChorusSettings chorus;
    PhaserSettings phaser;
    DelaySettings delay;
    ReverbSettings reverb;

    bool slotsMode = false;
    int32_t routing = 0; // 0 serial, 1 parallel A/B, 2 send / return
    float parallelMix = 0.5f;
    float sendDb = 0.0f;
    float returnDb = -12.0f;
    float dryDb = 0.0f;
    bool levelMatch = false;
    std::array<int32_t, fxRackSlotCount> slotBranches {}; // 0 A / insert, 1 B / send, 2 post
    // Each slot builds its extended defaults at run time, and the params alone take 16 x 16 x 16
    // floats, 16 KB, so constructing or copying a rack is not cheap.
    std::array<FxSlotSettings, fxRackSlotCount> slots {};
    // Starts as the identity order. The list is written out by hand: if fxRackSlotCount grew, the
    // missing entries would become 0 and repeat slot 0, while a smaller count would not compile.
    std::array<int32_t, fxRackSlotCount> chainOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
};
} // namespace orvel
