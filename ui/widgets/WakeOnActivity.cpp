#include "ui/widgets/WakeOnActivity.h"

namespace orvel::ui
{
WakeOnActivity::WakeOnActivity (juce::AudioProcessor& p, juce::ValueTree s, juce::Component& w, std::function<void()> onWake)
    : processor (p), state (std::move (s)), watched (&w), wake (std::move (onWake)),
      messageThread (juce::Thread::getCurrentThreadId())
{
    jassert (wake != nullptr);
    processor.addListener (this);
    state.addListener (this);
    w.addMouseListener (this, true);
}

WakeOnActivity::~WakeOnActivity()
{
    if (auto* component = watched.getComponent())
        component->removeMouseListener (this);
    state.removeListener (this);
    processor.removeListener (this);
}

void WakeOnActivity::wakeOnMessageThread()
{
    // The message manager's own test takes a lock, which the audio thread
    // must not: the thread's id is compared instead.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        wake();
}
} // namespace orvel::ui
