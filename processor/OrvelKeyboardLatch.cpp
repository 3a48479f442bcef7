/*
 * Holds notes on until they are toggled again, storing for each note number the channel that holds
 * it, or 0 for none. Toggling sends note-ons and note-offs to the keyboard state, whose note-off
 * callback frees slots for notes ended elsewhere. Disabling or destroying the latch releases what
 * is still held.
 */
#include "processor/OrvelKeyboardLatch.h"

OrvelKeyboardLatch::OrvelKeyboardLatch (juce::MidiKeyboardState& state) : keyboardState (state)
{
    for (auto& slot : latchedChannels)
        slot.store (0);
    keyboardState.addListener (this);
}

OrvelKeyboardLatch::~OrvelKeyboardLatch()
{
    releaseAll();
    keyboardState.removeListener (this);
}

void OrvelKeyboardLatch::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float)
{
    if (note < 0 || note > 127)
        return;
    // With 3 stored, a note-off on channel 5 changes nothing; one on channel 3 frees the slot.
    auto expected = (int32_t) channel;
    latchedChannels[(size_t) note].compare_exchange_strong (expected, 0);
}

void OrvelKeyboardLatch::releaseAll()
{
    const juce::ScopedLock scope (lock);
    for (int note = 0; note < 128; ++note)
        if (const auto channel = latchedChannels[(size_t) note].exchange (0); channel != 0)
            keyboardState.noteOff (channel, note, 0.0f);
}

void OrvelKeyboardLatch::setEnabled (bool on)
{
    const juce::ScopedLock scope (lock);
    // Set before releasing, so a toggle waiting for the lock cannot latch a note afterwards.
    enabled.store (on);
    if (! on)
        releaseAll();
}

void OrvelKeyboardLatch::toggleNote (int channel, int note, float velocity)
{
    const juce::ScopedLock scope (lock);
    if (! enabled.load() || channel < 1 || channel > 16 || note < 0 || note > 127)
        return;

    // The note-off goes to the channel that latched the note, even if `channel` differs.
    if (const auto held = latchedChannels[(size_t) note].exchange (0); held != 0)
    {
        keyboardState.noteOff (held, note, 0.0f);
        return;
    }

    // A note already sounding on this channel is left unlatched.
    if (! keyboardState.isNoteOn (channel, note))
    {
        latchedChannels[(size_t) note].store (channel);
        keyboardState.noteOn (channel, note, juce::jlimit (0.01f, 1.0f, velocity));
    }
}

int OrvelKeyboardLatch::latchedCount() const noexcept
{
    int count = 0;
    for (const auto& slot : latchedChannels)
        count += slot.load() != 0 ? 1 : 0;
    return count;
}
