#pragma once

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

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

namespace orvel::fx
{
// The processor of one effect type with its buffers, sized for one rate. A
// slot holds one of these for the type it plays, and nothing when it is
// empty, so the memory follows what the slots hold. Made and freed on the
// message thread only; the audio thread takes it over through the
// FxEffectExchange.
class SlotEffect
{
public:
    // Allocates: the processor of the type (1..29; 14..29 share the extended
    // frame), prepared at the rate.
    SlotEffect (int32_t typeCode, double sampleRate);

    // Allocates: sizes the buffers for another rate.
    void prepare (double sampleRate);

    int32_t getType() const noexcept { return type; }
    double getSampleRate() const noexcept { return rate; }

    template <typename Processor>
    Processor& get() noexcept
    {
        return *std::get_if<Processor> (&processor);
    }

    template <typename Processor>
    const Processor& get() const noexcept
    {
        return *std::get_if<Processor> (&processor);
    }

private:
    int32_t type = emptyType;
    double rate = 0.0;
    std::variant<std::monostate, Distortion, Chorus, Phaser, Reactor, Vidozi, Ruzuzudi, Dimension, Flanger, ThreeBandEq, Compressor,
                 Limiter, Delay, Reverb, ExtendedFx>
        processor;

    JUCE_DECLARE_NON_COPYABLE (SlotEffect)
};

// Hands slot effects between the message thread, which makes and frees them,
// and the audio thread, which plays them, without locks:
// - offers: per slot up to two prepared effects (two, so both racks can take
//   one when a hand-over follows a preset load). The message thread offers one
//   before it changes a slot's type; the slot takes it when it sees the change.
// - requests: a type change the audio thread saw first (host automation)
//   leaves a request; the message thread prepares the effect on its next service.
// - retired: effects the audio thread no longer plays go back to the message
//   thread to be freed.
// Offers nobody took are withdrawn once a block has begun after they were
// published.
class FxEffectExchange
{
public:
    static constexpr int slotCount = 16;
    static constexpr int offersPerSlot = 2;

    FxEffectExchange();
    ~FxEffectExchange();

    //==========================================================================
    // Message thread

    // The rate requested effects are prepared at.
    void setSampleRate (double rate) noexcept { sampleRate.store (rate); }
    double getSampleRate() const noexcept { return sampleRate.load(); }

    // Offers a prepared effect to a slot (0..15). It counts as published at the
    // next publish().
    void offer (int slot, std::unique_ptr<SlotEffect> effect);

    // The offers made so far are published: once a block has begun after this,
    // an offer nobody took is withdrawn at the next service.
    void publish() noexcept { published.fetch_add (1); }

    // Frees what came back, prepares requested types and withdraws stale offers.
    void service();

    // Frees everything offered, requested or retired; while no audio runs.
    void clear();

    //==========================================================================
    // Audio thread

    // Takes an offered effect of this type and rate for the slot, or null.
    SlotEffect* claim (int slot, int32_t type, double rate) noexcept;

    // Gives an effect back to be freed on the message thread; false (the
    // caller keeps it) only if the hand-back queue is full.
    bool retire (SlotEffect* effect) noexcept;

    bool canRetire() const noexcept { return retiredFifo.getFreeSpace() > 0; }

    // Asks the message thread for an effect of this type for the slot.
    void request (int slot, int32_t type) noexcept;

    // Around every block: true at the end when the message thread has
    // something to do (requests, effects to free, offers to withdraw).
    void beginBlock() noexcept { seenAtBlockStart = published.load(); }
    bool endBlock() noexcept;

    //==========================================================================
    // For tests: effects currently offered or waiting to be freed.
    int offeredCount() const noexcept;
    int retiredCount() const noexcept { return retiredFifo.getNumReady(); }

private:
    struct Offer
    {
        std::atomic<SlotEffect*> effect { nullptr };
        std::atomic<uint64_t> generation { 0 };
    };

    static bool isValidSlot (int slot) noexcept { return slot >= 0 && slot < slotCount; }
    void freeRetired();

    std::array<std::array<Offer, offersPerSlot>, slotCount> offers;
    std::array<std::atomic<int32_t>, slotCount> requests {};
    std::atomic<bool> requestPending { false };
    std::atomic<uint64_t> published { 1 };
    std::atomic<uint64_t> settled { 0 };
    uint64_t seenAtBlockStart = 0;   // audio thread
    uint64_t lastSettledReport = 0;  // audio thread
    std::atomic<double> sampleRate { 48000.0 };

    static constexpr int retiredCapacity = 256;
    juce::AbstractFifo retiredFifo { retiredCapacity };
    std::array<SlotEffect*, retiredCapacity> retired {};

    JUCE_DECLARE_NON_COPYABLE (FxEffectExchange)
};
} // namespace orvel::fx
