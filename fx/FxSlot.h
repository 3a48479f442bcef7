#pragma once

#include "engine/FxRackSettings.h"
#include "engine/LinearSmoother.h"
#include "engine/ModulationValues.h"
#include "fx/AlignmentDelay.h"
#include "fx/FxTypes.h"
#include "fx/SlotEffect.h"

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

// One of the rack's 16 places. It holds the processor of its current type
// only (a SlotEffect, made on the message thread), and nothing while empty.
// A type change takes the effect the message thread offered for it; when none
// was offered (a host automating the type), the slot fades to dry with its
// switch ramp, asks for one, and fades the effect in once it arrives. Around
// the effect it applies an input level, an output level, a dry/wet mix and its
// power switch, each ramped, plus the per-slot modulation, keeps the dry path
// in time with latent effects and takes its meter peaks.
//
// The rack drives it; nothing else calls it.
class FxSlot
{
public:
    FxSlot();
    ~FxSlot();

    // Message thread, while no audio runs: sets the ramps and holds an effect
    // of `typeCode` prepared at the rate (re-preparing the one it holds when
    // it is of that type), or none for type 0.
    void prepare (double sampleRate, int32_t typeCode);

    // Message thread, while no audio runs: frees the effect.
    void releaseEffect();

    // Audio thread: hands the effect back to be freed on the message thread.
    void retireEffect (fx::FxEffectExchange& exchange) noexcept;

    // Clamps the slot's fields in place (the rack's own copy), sets the level
    // targets, takes the effect of a new type from the exchange (or asks for
    // it) and configures the effect it holds.
    void configure (FxSlotSettings& settings, fx::FxEffectExchange& exchange, int slotIndex) noexcept;

    // Resets the effect of the settings' type and jumps every level.
    void reset (const FxSlotSettings& settings) noexcept;

    // Jumps the input, output, mix and enable ramps to their targets.
    void applyLevels() noexcept;

    // Clears the type's used flag and resets its processor when the slot holds
    // it (14-29 share the extended frame; 0 has none).
    void resetProcessor (int32_t typeCode) noexcept;

    // One stereo sample in place. `slotIndex` selects the slot's modulation;
    // `fullyWet` holds the mix at 1 (a send effect).
    void process (float& left, float& right, const ModulationValues& modulation, int slotIndex, bool fullyWet) noexcept;

    // The type the settings ask for.
    int32_t getType() const noexcept { return wantedType; }
    bool isEnabled() const noexcept { return enabled; }

    // Holds an effect and is switched on.
    bool isActive() const noexcept { return wantedType != fx::emptyType && enabled; }

    // Empty, waiting for nothing and with every ramp at rest: a sample passes
    // through unchanged and leaves the slot as it was.
    bool passesUnchanged() const noexcept
    {
        return currentType == fx::emptyType && ! waiting && ! inputGain.isRamping() && ! outputGain.isRamping()
            && ! mix.isRamping() && ! enable.isRamping();
    }

    // Whether process, given silence and `modulation` on every sample, would
    // give silence and leave the slot as advanceSilence leaves it. Only effects
    // that can tell answer true.
    bool restsOnSilence (const ModulationValues& modulation, int slotIndex) const noexcept;
    // `samples` such calls of process at once; only after restsOnSilence.
    void advanceSilence (const ModulationValues& modulation, int slotIndex, int samples) noexcept;

    // Space Reverb in "Shimmer" mode with its tails switch on: its wet output
    // rings on while the slot is switched off.
    bool keepsShimmerTail() const noexcept { return shimmerTailKeeper; }

    // Latency of the wanted type: the extended effect's for 14-29, else 0.
    int32_t latencySamples() const noexcept;

    bool wasUsed (int32_t typeCode) const noexcept;

    // The effect it holds (null when empty or while it waits for one).
    const fx::SlotEffect* getEffect() const noexcept { return effect; }

    // Waiting for the effect of a type it has not been given yet.
    bool isWaitingForEffect() const noexcept { return waiting; }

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
    void configureEffect (const FxSlotSettings& settings) noexcept;
    float processEffect (float& left, float& right, const ModulationValues& modulation, size_t slot, float enableRamp) noexcept;

    // The type of the effect held (0 when none): the one that processes.
    int32_t currentType = fx::emptyType;
    // The type the settings ask for.
    int32_t wantedType = fx::emptyType;
    std::array<bool, (size_t) fx::typeCodeCount> used {};

    fx::SlotEffect* effect = nullptr;
    bool waiting = false;
    double sampleRate = 48000.0;

    // Delays the dry path of an extended effect by that effect's latency.
    fx::AlignmentDelay dryAlignment;

    LinearSmoother inputGain, outputGain, mix, enable;

    JUCE_DECLARE_NON_COPYABLE (FxSlot)
    LevelTargets targets;

    bool enabled = true;
    bool shimmerTailKeeper = false;

    // dB-to-gain of the last Input and Output modulation values, so a steady
    // modulation costs no power function per sample.
    float lastInputModDb = 0.0f, inputModGain = 1.0f;
    float lastOutputModDb = 0.0f, outputModGain = 1.0f;
};
} // namespace orvel
