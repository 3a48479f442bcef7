#pragma once

#include "engine/WavetableBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel
{
// The four oscillator wavetable slots, handed from the message thread to the
// audio thread without a lock. The message thread owns every bank (shared
// pointers it keeps); the audio thread only ever sees raw pointers, so it can
// never drop the last reference and free a bank. A replaced bank is kept until
// every audio block that could have read it has finished, then released on the
// message thread.
class OscillatorWavetableSlots
{
public:
    static constexpr int slotCount = 4;

    // Message thread. A null bank leaves the slot empty (the audio thread then
    // plays the built-in bank).
    void publish (int slot, std::shared_ptr<const WavetableBank> bank);

    // Message thread: the bank the slot holds now.
    std::shared_ptr<const WavetableBank> get (int slot) const;

    // Message thread: frees replaced banks that the audio side can no longer
    // reach. A bank read in block e is handed to the engine, which keeps the raw
    // pointer until the next block hands it the new bank; so the old bank may go
    // once block e + 1 has finished.
    void releaseRetired();

    // Message thread, while no audio block runs and after the engine was given
    // the current banks: frees every replaced bank.
    void releaseAllRetired() { retired.clear(); retiredPending.store (false); }

    // Audio thread: call at the start and end of each block; in between the
    // pointers returned by read stay valid. endBlock returns true when replaced
    // banks wait to be released (the caller asks the message thread to do it).
    void beginBlock() noexcept { blocksEntered.fetch_add (1, std::memory_order_seq_cst); }
    bool endBlock() noexcept
    {
        blocksFinished.fetch_add (1, std::memory_order_seq_cst);
        return retiredPending.load (std::memory_order_relaxed);
    }
    const WavetableBank* read (int slot) const noexcept;

    size_t retiredCount() const noexcept { return retired.size(); }

private:
    struct Retired
    {
        std::shared_ptr<const WavetableBank> bank;
        uint64_t lastBlockThatMayRead;
    };

    std::array<std::shared_ptr<const WavetableBank>, slotCount> owned;
    std::array<std::atomic<const WavetableBank*>, slotCount> published {};
    std::atomic<uint64_t> blocksEntered { 0 };
    std::atomic<uint64_t> blocksFinished { 0 };
    std::atomic<bool> retiredPending { false };
    std::vector<Retired> retired;
};
} // namespace orvel
