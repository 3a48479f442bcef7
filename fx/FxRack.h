#pragma once

#include "engine/FxRackSettings.h"
#include "engine/LinearSmoother.h"
#include "engine/ModulationValues.h"
#include "fx/AlignmentDelay.h"
#include "fx/Chorus.h"
#include "fx/Delay.h"
#include "fx/Distortion.h"
#include "fx/FxSlot.h"
#include "fx/Phaser.h"
#include "fx/Reverb.h"
#include "fx/SlotEffect.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{
// The rack's meters in dB for the editor: entries 0..15 are the slots {input,
// output, gain reduction}; entry 16 the rack {branch A or main path, branch B
// or send bus, output}.
struct FxMeterSnapshot
{
    static constexpr int rackEntry = 16;

    std::array<std::array<float, 3>, 17> entries {};
};

// The effects section of the engine: takes the voices' stereo sum one sample at
// a time and hands it on to the finish stage. Off ("Legacy"), it runs a fixed
// chain of five effects; on ("Slots"), 16 slots in a chain order, each on
// branch A, B or POST, in one of three topologies: LINEAR, PARALLEL A/B (two
// branches crossfaded, the faster one delayed to the slower) or SEND / RETURN
// (A slots inline, B slots on a send bus). Level match, latency and meters
// belong to the rack as well.
//
// Each slot holds the effect of its current type only; new effects come from
// the message thread through the exchange (see FxSlot). Everything but
// readMeters, prepare, prepareEffects and releaseEffects runs on the audio
// thread and allocates nothing.
class FxRack
{
public:
    FxRack();

    // Message thread, while no audio runs: sizes the rack's buffers for the
    // rate, gives every slot the effect of its type (and no other), then
    // configures with the rack's own settings (or `upcoming`, which become
    // them) and resets. Without effects (a tail rack), every slot is left
    // empty until a configure takes them from the exchange.
    void prepare (double sampleRate);
    void prepare (double sampleRate, const FxRackSettings& upcoming, bool withEffects = true);

    // The exchange through which the slots take new effects and give old ones
    // back; the rack uses its own until the engine attaches the one both its
    // racks share.
    void attachExchange (fx::FxEffectExchange& shared) noexcept { exchange = &shared; }
    fx::FxEffectExchange& getExchange() noexcept { return *exchange; }

    // Message thread: offers every slot an effect of its type in `upcoming`,
    // for a configure that is to change types (a standalone rack; the
    // processor offers only what changes).
    void prepareEffects (const FxRackSettings& upcoming);

    // Message thread, while no audio runs: frees every slot's effect.
    void releaseEffects();

    // Audio thread: hands every slot's effect back to the exchange (a tail
    // rack that has rung out holds nothing).
    void retireEffects() noexcept;

    // Takes a copy of the settings, clamps it, configures every effect and
    // recomputes the latency.
    void configure (const FxRackSettings& newSettings) noexcept;

    // Configures a rack that is about to ring out the previous sound: the hold
    // controls (Space Reverb FREEZE, Granular / Glitch HOLD, Spectral / Formant
    // HOLD) are released in its copy so that nothing sustains forever.
    void configureAsTail (const FxRackSettings& oldSettings) noexcept;

    // Clears the effect state, the meters and the level match; every level
    // jumps to its target.
    void reset() noexcept;

    // Every rack and slot level jumps to its target; effect state is kept.
    void applyLevels() noexcept;

    // Clears the block peaks; once before every block.
    void beginBlock() noexcept;

    // Takes the global modulation record for the FX targets; before every sample.
    void setModulation (const ModulationValues& values) noexcept { modulation = values; }

    // The record the slots read.
    const ModulationValues& getModulation() const noexcept { return modulation; }

    // The same, copying only the listed words: for a record whose other words
    // equal those of the last one set.
    void setModulationWords (const ModulationValues& values, const int16_t* words, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            modulation.setWord (words[k], values.getWord (words[k]));
    }

    // One stereo sample in place.
    void process (float& left, float& right) noexcept;

    // The same as process on each of `samples` silent samples, into `left`
    // and `right`, while the slots are at rest (as beginBlock found them) or
    // every effect in a linear chain rests on silence: then silence visits
    // no slot sample by sample. False, having done nothing, otherwise.
    bool processSilence (float* left, float* right, int samples) noexcept;

    // Decays the held meters over a block of n samples and takes its peaks.
    void updateMeters (int numSamples) noexcept;

    // The held meters in dB; for the message thread. A value may be a block
    // old, and a snapshot may mix two blocks.
    FxMeterSnapshot readMeters() const noexcept;
    void readMeters (FxMeterSnapshot& snapshot) const noexcept;

    // Samples by which the rack's output lags its input.
    int32_t latencySamples() const noexcept { return latency; }

    // One sample through one slot; an index outside 0..15 does nothing.
    void processSlot (int slotIndex, float& left, float& right) noexcept;

    // Clears a slot's used flag for the type and resets that type's processor.
    void resetSlotProcessor (int slotIndex, int32_t typeCode) noexcept;

    // Whether anything in these settings can ring on after a sound change: a
    // legacy effect switched on, or in Slots mode a slot with an effect
    // switched on.
    static bool canRingOut (const FxRackSettings& settings) noexcept;

    // Sets the hold controls of every slot's extended blocks to 0.
    static void releaseHolds (FxRackSettings& settings) noexcept;

    // The rack's own clamped copy.
    const FxRackSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    const FxSlot& getSlot (int slotIndex) const noexcept { return slots[(size_t) juce::jlimit (0, fxRackSlotCount - 1, slotIndex)]; }

private:
    enum RackValue
    {
        mainOrBranchA = 0,
        sendOrBranchB = 1,
        rackOutput = 2
    };

    void applyConfiguration() noexcept;
    void processLinear (float& left, float& right) noexcept;
    void processParallel (float& left, float& right) noexcept;
    void processSendReturn (float& left, float& right) noexcept;
    void processPost (float& left, float& right) noexcept;
    // processSlot for a slot already known to be in range and visited (the
    // planned visit lists).
    void visitSlot (size_t slot, float& left, float& right) noexcept;
    void applyLevelMatch (float inL, float inR, float& left, float& right) noexcept;
    // True when a silent sample would leave the level match as it is.
    bool levelMatchRestsOnSilence() const noexcept;
    void clearBlockPeaks() noexcept;
    bool slotsAtRest() const noexcept;
    // Every slot would pass silence as silence in the linear chain and change
    // only what its advanceSilence replays.
    bool slotsRestOnSilence() const noexcept;
    void forgetRestingSlots() noexcept;
    void planVisits() noexcept;
    void clearHeldMeters() noexcept;

    FxRackSettings settings;
    ModulationValues modulation;
    double sampleRate = 44100.0;

    // The fixed legacy chain.
    fx::Distortion legacyDistortion;
    fx::Chorus legacyChorus;
    fx::Phaser legacyPhaser;
    fx::Delay legacyDelay;
    fx::Reverb legacyReverb;

    fx::FxEffectExchange ownExchange;
    fx::FxEffectExchange* exchange = &ownExchange;

    std::array<FxSlot, (size_t) fxRackSlotCount> slots;

    LinearSmoother parallelMix;
    fx::AlignmentDelay branchAlignA, branchAlignB;

    // Latency sums per branch value and of everything before POST.
    int32_t latencyA = 0, latencyB = 0, latencyPost = 0, latencyPrePost = 0;

    // Linear gains.
    LinearSmoother sendGain, returnGain, dryGain;
    float parallelMixTarget = 0.5f;
    float sendTarget = 1.0f, returnTarget = 1.0f, dryTarget = 1.0f;

    // SEND / RETURN: some B slot holds an effect and is on; some B slot keeps a shimmer tail.
    bool sendBusActive = false;
    bool sendBusTailKeeper = false;

    // Worked out at the start of a block, cleared by anything that changes a slot:
    // a linear rack of slots that all pass unchanged, whose silence needs no slot visited.
    bool restingSlots = false;

    // Likewise per slot: false for a slot that passes unchanged, which no sample
    // then needs to visit.
    std::array<bool, (size_t) fxRackSlotCount> slotVisited {};

    // The slots to visit, in chain order: those before POST (the whole linear
    // chain) and those on POST.
    std::array<int8_t, (size_t) fxRackSlotCount> linearVisits {};
    std::array<int8_t, (size_t) fxRackSlotCount> postVisits {};
    int linearVisitCount = 0;
    int postVisitCount = 0;

    float levelMatchInput = 0.0f;
    float levelMatchOutput = 0.0f;
    float levelMatchGain = 1.0f;
    float levelMatchCoefficient = 0.0f;

    int32_t latency = 0;

    // Block peaks (audio thread) and held values (read by the editor).
    std::array<float, 3> rackPeaks {};
    std::array<std::atomic<float>, (size_t) fxRackSlotCount> heldInput {};
    std::array<std::atomic<float>, (size_t) fxRackSlotCount> heldOutput {};
    std::array<std::atomic<float>, (size_t) fxRackSlotCount> heldGainReduction {};
    std::array<std::atomic<float>, 3> heldRack {};

    static_assert (std::atomic<float>::is_always_lock_free, "meters are shared without locks");

    JUCE_DECLARE_NON_COPYABLE (FxRack)
};
} // namespace orvel
