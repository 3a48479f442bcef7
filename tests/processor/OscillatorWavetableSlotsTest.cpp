#include "processor/OscillatorWavetableSlots.h"

#include <gtest/gtest.h>

namespace
{
std::shared_ptr<const orvel::WavetableBank> makeBank()
{
    std::vector<std::vector<float>> frames (1, std::vector<float> (64));
    for (size_t i = 0; i < frames[0].size(); ++i)
        frames[0][i] = (float) std::sin (6.283185307 * (double) i / 64.0);
    return orvel::WavetableBank::fromFrames (frames, "test");
}

TEST (OscillatorWavetableSlots, ReplacedBanksOutliveEveryBlockThatCouldUseThem)
{
    orvel::OscillatorWavetableSlots slots;
    auto first = makeBank();
    std::weak_ptr<const orvel::WavetableBank> watchFirst = first;
    slots.publish (0, first);
    first.reset();

    // A block reads the first bank and hands it to the engine.
    slots.beginBlock();
    EXPECT_EQ (slots.read (0), watchFirst.lock().get());

    slots.publish (0, makeBank());
    EXPECT_FALSE (watchFirst.expired()); // the running block may still read it
    EXPECT_TRUE (slots.endBlock()); // replaced banks wait
    slots.releaseRetired();
    EXPECT_FALSE (watchFirst.expired()); // the engine keeps the old pointer until the next block

    slots.beginBlock();
    EXPECT_NE (slots.read (0), nullptr);
    EXPECT_TRUE (slots.endBlock());
    slots.releaseRetired();
    EXPECT_TRUE (watchFirst.expired()); // freed on the releasing (message) thread
    EXPECT_EQ (slots.retiredCount(), 0u);
}

TEST (OscillatorWavetableSlots, WithoutAudioReleaseAllFreesAtOnce)
{
    orvel::OscillatorWavetableSlots slots;
    auto bank = makeBank();
    std::weak_ptr<const orvel::WavetableBank> watch = bank;
    slots.publish (2, std::move (bank));
    slots.beginBlock();
    slots.endBlock();
    slots.publish (2, nullptr);
    EXPECT_EQ (slots.read (2), nullptr);
    EXPECT_EQ (slots.get (2), nullptr);
    slots.releaseAllRetired();
    EXPECT_TRUE (watch.expired());
}
} // namespace
