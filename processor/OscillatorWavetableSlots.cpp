/*
 * Swaps wavetable banks between two threads. publish stores the new raw pointer first and reads
 * the count of entered blocks after it, so a block that starts later than that count cannot still
 * pick up the old bank.
 */
#include "processor/OscillatorWavetableSlots.h"

#include <algorithm>

namespace orvel
{
void OscillatorWavetableSlots::publish (int slot, std::shared_ptr<const WavetableBank> bank)
{
    slot = juce::jlimit (0, slotCount - 1, slot);
    auto& current = owned[(size_t) slot];
    if (current == bank)
        return;

    published[(size_t) slot].store (bank.get(), std::memory_order_seq_cst);

    // Any block that entered up to now may have read the old pointer; later blocks see the new one.
    if (current != nullptr)
        retired.push_back ({ std::move (current), blocksEntered.load (std::memory_order_seq_cst) });
    current = std::move (bank);
    releaseRetired();
}

std::shared_ptr<const WavetableBank> OscillatorWavetableSlots::get (int slot) const
{
    return owned[(size_t) juce::jlimit (0, slotCount - 1, slot)];
}

void OscillatorWavetableSlots::releaseRetired()
{
    const auto finished = blocksFinished.load (std::memory_order_seq_cst);
    // A bank retired while blocksEntered was 7 stays until blocksFinished reaches 8; one replaced
    // before the first block carries 0 and still waits for one finished block.
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [finished] (const Retired& r) { return r.lastBlockThatMayRead + 1 <= finished; }),
                   retired.end());
    retiredPending.store (! retired.empty());
}

const WavetableBank* OscillatorWavetableSlots::read (int slot) const noexcept
{
    return published[(size_t) juce::jlimit (0, slotCount - 1, slot)].load (std::memory_order_seq_cst);
}
} // namespace orvel
