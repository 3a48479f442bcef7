#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

namespace orvel::ui
{
// How a view's timer behaves once nothing it shows has moved for a second: it
// ticks only this often, to notice what arrives without a message-thread event
// (a note or a meter level from the audio thread). Each tick wakes the whole
// process, so the interval is as long as such a change may wait to show.
constexpr int restingTimerIntervalMs = 200;
constexpr double restAfterStillMs = 1000.0;

// Whether a view whose picture last moved at lastMotionMs has been still long
// enough to rest.
inline bool isResting (double nowMs, double lastMotionMs) noexcept
{
    return std::abs (nowMs - lastMotionMs) >= restAfterStillMs;
}

// The interval a view's timer runs at: its live rate until it rests.
inline int timerIntervalFor (double nowMs, double lastMotionMs, int liveIntervalMs) noexcept
{
    return isResting (nowMs, lastMotionMs) ? restingTimerIntervalMs : liveIntervalMs;
}

// Calls `wake` at once, on the message thread, when something the user does
// may change what a resting view shows: a parameter or the processor's state
// changed on the message thread (a control, an undo, a preset), or the pointer
// entered, pressed or scrolled over the watched component or anything inside
// it. Changes made on other threads (a host's automation) are left to the
// resting tick: the audio thread must not post messages. Message thread only.
class WakeOnActivity final : private juce::AudioProcessorListener,
                             private juce::ValueTree::Listener,
                             private juce::MouseListener
{
public:
    WakeOnActivity (juce::AudioProcessor& processor, juce::ValueTree state, juce::Component& watched,
                    std::function<void()> wake);
    ~WakeOnActivity() override;

private:
    void wakeOnMessageThread();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { wakeOnMessageThread(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { wakeOnMessageThread(); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { wakeOnMessageThread(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { wakeOnMessageThread(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { wakeOnMessageThread(); }
    void valueTreeRedirected (juce::ValueTree&) override { wakeOnMessageThread(); }
    void mouseEnter (const juce::MouseEvent&) override { wake(); }
    void mouseDown (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }

    juce::AudioProcessor& processor;
    juce::ValueTree state;
    juce::Component::SafePointer<juce::Component> watched;
    std::function<void()> wake;
    const juce::Thread::ThreadID messageThread; // the constructing one

    JUCE_DECLARE_NON_COPYABLE (WakeOnActivity)
};
} // namespace orvel::ui
