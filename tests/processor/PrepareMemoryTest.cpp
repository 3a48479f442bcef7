// What an instance holds once prepared: the heap bytes that construction and
// prepareToPlay leave in use, counted by the allocator (a count, not a time).
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
size_t heapBytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (size_t) sysconf (_SC_PAGESIZE);
}

constexpr double mebibyte = 1024.0 * 1024.0;

struct Figures
{
    size_t construction = 0;
    size_t prepare = 0;
};

Figures measureInstance (double rate)
{
    Figures figures;
    const auto start = heapBytesInUse();
    auto processor = std::make_unique<OrvelAudioProcessor>();
    const auto constructed = heapBytesInUse();
    processor->setRateAndBufferSizeDetails (rate, 512);
    processor->prepareToPlay (rate, 512);
    const auto prepared = heapBytesInUse();
    figures.construction = constructed - start;
    figures.prepare = prepared > constructed ? prepared - constructed : 0;
    std::printf ("%8.0f Hz: construction %7.1f MiB, prepareToPlay %7.1f MiB (process resident %7.1f MiB)\n", rate,
                 (double) figures.construction / mebibyte, (double) figures.prepare / mebibyte,
                 (double) residentBytes() / mebibyte);
    return figures;
}
} // namespace

// The initial sound holds no effect, so prepareToPlay sizes only what the voices
// and the rack's own alignment need, not a buffer for every effect type in
// every slot of both racks.
TEST (PrepareMemory, InitialSoundAllocatesOnlyWhatItUses)
{
    const auto at48 = measureInstance (48000.0);
    measureInstance (96000.0);
    const auto at192 = measureInstance (192000.0);

    EXPECT_LT ((double) at48.prepare / mebibyte, 8.0);
    EXPECT_LT ((double) at192.prepare / mebibyte, 24.0);
}

namespace
{
void runBlocks (OrvelAudioProcessor& p, int blocks, bool noteOn = false)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        midi.clear();
        if (noteOn && block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}
} // namespace

// A type chosen on the message thread (a command, a preset load) is prepared
// before the audio thread sees it, so the slot switches at once, and the slot
// holds the effect of its type only. When a load hands the rack over with
// tails kept, the rack that takes over finds an effect ready in every slot.
TEST (FxEffectMemory, MessageThreadChangesSwitchAtOnceAndKeepOnlyWhatSlotsHold)
{
    OrvelAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    runBlocks (p, 2, true);

    const auto& active = [&p]() -> const orvel::FxRack& { return p.engine.getActiveFxRack(); };
    p.changeFxSlotType (0, 5); // Reverb
    runBlocks (p, 1);
    ASSERT_NE (active().getSlot (0).getEffect(), nullptr);
    EXPECT_EQ (active().getSlot (0).getEffect()->getType(), 5);
    EXPECT_FALSE (active().getSlot (0).isWaitingForEffect());
    for (int slot = 1; slot < 16; ++slot)
        EXPECT_EQ (active().getSlot (slot).getEffect(), nullptr);

    p.changeFxSlotType (0, 14); // Space Reverb
    runBlocks (p, 1);
    EXPECT_EQ (active().getSlot (0).getEffect()->getType(), 14);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.engine.getFxEffects().retiredCount(), 0); // the Reverb was freed
    EXPECT_EQ (p.engine.getFxEffects().offeredCount(), 0);

    // A sound load with tails kept: the old rack rings out with its effects,
    // the new one has its own in every slot that holds a type.
    p.preserveFxTailsFlag.store (true);
    ASSERT_TRUE (p.presetManager->loadFactoryPreset (26));
    runBlocks (p, 1);
    EXPECT_GT (p.engine.getTailSamplesRemaining(), 0);
    EXPECT_NE (p.engine.getTailFxRack().getSlot (0).getEffect(), nullptr);
    int holding = 0;
    for (int slot = 0; slot < 16; ++slot)
    {
        const auto& s = active().getSlot (slot);
        EXPECT_FALSE (s.isWaitingForEffect()) << slot;
        if (s.getType() > 0)
        {
            ++holding;
            ASSERT_NE (s.getEffect(), nullptr) << slot;
            EXPECT_EQ (s.getEffect()->getType(), s.getType()) << slot;
        }
        else
        {
            EXPECT_EQ (s.getEffect(), nullptr) << slot;
        }
    }
    EXPECT_GT (holding, 0);

    // Offers nobody took are withdrawn once a block has passed.
    p.handleAsyncUpdate();
    EXPECT_EQ (p.engine.getFxEffects().offeredCount(), 0);
}
