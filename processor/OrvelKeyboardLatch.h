#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// Remembers which on-screen keyboard notes are latched. Notes start and stop
// only through the keyboard state, so they reach the engine like any other
// on-screen note; the latch only records which ones it holds.
class OrvelKeyboardLatch : public juce::MidiKeyboardState::Listener
{
public:
    explicit OrvelKeyboardLatch (juce::MidiKeyboardState& state);
    ~OrvelKeyboardLatch() override;

    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override {}
    // May run on the audio thread: frees a slot latched on the same channel, without a lock.
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override;

    void releaseAll();
    void setEnabled (bool on);
    void toggleNote (int channel, int note, float velocity);

    bool isEnabled() const noexcept { return enabled.load(); }
    int latchedCount() const noexcept;

    // Serialises toggling, enabling and releasing; recursive so setEnabled can release under it.
    juce::CriticalSection lock;

private:
    juce::MidiKeyboardState& keyboardState;
    std::atomic<bool> enabled { false };
    std::array<std::atomic<int32_t>, 128> latchedChannels {};

    JUCE_DECLARE_NON_COPYABLE (OrvelKeyboardLatch)
};
