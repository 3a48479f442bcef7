/*
 * Toggles notes through the latch and reads the result from the keyboard state they share, which
 * also reports note-offs back to the latch.
 */
#include "processor/OrvelKeyboardLatch.h"

#include <gtest/gtest.h>

namespace
{
struct LatchFixture : ::testing::Test
{
    // Declared before the latch that is built on it, so it is also destroyed after it.
    juce::MidiKeyboardState keyboard;
    OrvelKeyboardLatch latch { keyboard };
};

TEST_F (LatchFixture, ToggleStartsAndStopsANote)
{
    latch.toggleNote (1, 60, 0.8f); // latching off: nothing
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));

    latch.setEnabled (true);
    latch.toggleNote (1, 60, 0.8f);
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));
    EXPECT_EQ (latch.latchedCount(), 1);
    latch.toggleNote (1, 60, 0.8f);
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));
    EXPECT_EQ (latch.latchedCount(), 0);

    // Channel 17 and note 128 lie just past the MIDI limits of 16 and 127 and are ignored.
    latch.toggleNote (17, 60, 0.8f);
    latch.toggleNote (1, 128, 0.8f);
    EXPECT_EQ (latch.latchedCount(), 0);
}

TEST_F (LatchFixture, OnlyANoteOffOnTheLatchingChannelFreesTheSlot)
{
    latch.setEnabled (true);
    latch.toggleNote (1, 60, 1.0f);
    // The same note on another channel must leave the slot taken.
    keyboard.noteOff (2, 60, 0.0f);
    EXPECT_EQ (latch.latchedCount(), 1);
    keyboard.noteOff (1, 60, 0.0f);
    EXPECT_EQ (latch.latchedCount(), 0);
}

TEST_F (LatchFixture, SwitchingOffReleasesEveryLatchedNote)
{
    latch.setEnabled (true);
    for (int note : { 60, 64, 67 })
        latch.toggleNote (1, note, 1.0f);
    EXPECT_EQ (latch.latchedCount(), 3);
    latch.setEnabled (false);
    EXPECT_EQ (latch.latchedCount(), 0);
    for (int note : { 60, 64, 67 })
        EXPECT_FALSE (keyboard.isNoteOn (1, note));
    EXPECT_FALSE (latch.isEnabled());
}
} // namespace
