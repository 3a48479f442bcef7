#pragma once

#include "engine/FxRackSettings.h"
#include "engine/LinearSmoother.h"
#include "engine/ModulationValues.h"
#include "fx/AlignmentDelay.h"
#include "fx/Chorus.h"
#include "fx/Compressor.h"
#include "fx/Delay.h"
#include "fx/Distortion.h"
#include "fx/ExtendedFx.h"
#include "fx/FxTypes.h"
#include "fx/Phaser.h"
#include "fx/Reactor.h"
#include "fx/Reverb.h"
#include "fx/Ruzuzudi.h"
#include "fx/ThreeBandEq.h"
#include "fx/Vidozi.h"

#include <array>
#include <cstdint>

namespace orvel
{
// The peaks one slot took since the rack's last beginBlock: input and output
// levels (linear) and gain reduction (dB).
struct FxSlotPeaks
{
    float input = 0.0f;
    float output = 0.0f;
    float gainReduction = 0.0f;
};

// One of the rack's 16 places. It holds one ready-made processor of every
// built-in type and the extended-effect state, so choosing another type on the
// audio thread never allocates; the type code picks the processor with a
// switch. Around the effect it applies an input level, an output level, a
// dry/wet mix and its power switch, each ramped, plus the per-slot modulation,
// keeps the dry path in time with latent effects and takes its meter peaks.
//
// The rack drives it; nothing else calls it.
class FxSlot
{
public:
    FxSlot();

    void prepare (double sampleRate);

    // Clamps the slot's fields in place (the rack's own copy), sets the level
    // targets, configures every built-in processor and, for types 14-29, the
    // extended state, and resets the processor a type change calls for.
    void configure (FxSlotSettings& settings) noexcept;

    // Resets the processor of the settings' type and jumps every level.
    void reset (const FxSlotSettings& settings) noexcept;

    // Jumps the input, output, mix and enable ramps to their targets.
    void applyLevels() noexcept;

    // Clears the type's used flag and resets its processor (14-29 share the
    // extended state; 0 has none).
    void resetProcessor (int32_t typeCode) noexcept;

    // One stereo sample in place. `slotIndex` selects the slot's modulation;
    // `fullyWet` holds the mix at 1 (a send effect).
    void process (float& left, float& right, const ModulationValues& modulation, int slotIndex, bool fullyWet) noexcept;

    int32_t getType() const noexcept { return currentType; }
    bool isEnabled() const noexcept { return enabled; }

    // Holds an effect and is switched on.
    bool isActive() const noexcept { return currentType != fx::emptyType && enabled; }

    // Space Reverb in "Shimmer" mode with its tails switch on: its wet output
    // rings on while the slot is switched off.
    bool keepsShimmerTail() const noexcept { return shimmerTailKeeper; }

    // Latency of the current type: the extended effect's for 14-29, else 0.
    int32_t latencySamples() const noexcept;

    bool wasUsed (int32_t typeCode) const noexcept;

    const fx::ExtendedFx& getExtendedFx() const noexcept { return extended; }

    FxSlotPeaks peaks;

private:
    struct LevelTargets
    {
        float inputGain = 1.0f;
        float outputGain = 1.0f;
        float mix = 1.0f;
        float enable = 0.0f;
    };

    static LevelTargets levelTargetsFor (const FxSlotSettings& settings) noexcept;
    void configureBuiltInProcessors (const FxSlotSettings& settings) noexcept;
    float processEffect (float& left, float& right, const ModulationValues& modulation, size_t slot, float enableRamp) noexcept;

    int32_t currentType = fx::emptyType;
    std::array<bool, (size_t) fx::typeCodeCount> used {};

    // One processor of every built-in type, always present.
    fx::Distortion distortion;
    fx::Chorus chorus;
    fx::Phaser phaser;
    fx::Reactor reactor;
    fx::Vidozi vidozi;
    fx::Ruzuzudi ruzuzudi;
    fx::Dimension dimension;
    fx::Flanger flanger;
    fx::ThreeBandEq threeBandEq;
    fx::Compressor compressor;
    fx::Limiter limiter;
    fx::Delay delay;
    fx::Reverb reverb;

    fx::ExtendedFx extended;

    // Delays the dry path of an extended effect by that effect's latency.
    fx::AlignmentDelay dryAlignment;

    LinearSmoother inputGain, outputGain, mix, enable;
    LevelTargets targets;

    bool enabled = true;
    bool shimmerTailKeeper = false;

    // dB-to-gain of the last Input and Output modulation values, so a steady
    // modulation costs no power function per sample.
    float lastInputModDb = 0.0f, inputModGain = 1.0f;
    float lastOutputModDb = 0.0f, outputModGain = 1.0f;
};
} // namespace orvel
