// A view's timer runs only while the view shows: a hidden page's panels cost
// no wake-ups, and they tick again at their own rate when the page comes back.
#include "EditorTestSupport.h"

#include "processor/OrvelKeyboardLatch.h"
#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/TimerWhileShowing.h"

#include <gtest/gtest.h>

namespace
{
struct TickingView : juce::Component, juce::Timer
{
    TickingView()
    {
        startTimer (50);
        gate.update();
    }
    void timerCallback() override {}
    orvel::ui::TimerWhileShowing gate { *this, *this };
};
} // namespace

TEST (TimerWhileShowing, StopsWhileAnAncestorIsHiddenAndRestartsAtItsRate)
{
    orvel::test::ScopedEditorEnvironment environment;
    juce::Component page;
    page.setVisible (true);
    TickingView view;
    page.addAndMakeVisible (view);
    ASSERT_TRUE (view.isTimerRunning());

    // The page hidden (the editor tells by its showing test).
    environment.showing = false;
    page.setVisible (false);
    EXPECT_FALSE (view.isTimerRunning());

    environment.showing = true;
    page.setVisible (true);
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 50);

    // A timer its owner stopped stays stopped when the page comes back.
    view.stopTimer();
    environment.showing = false;
    page.setVisible (false);
    environment.showing = true;
    page.setVisible (true);
    EXPECT_FALSE (view.isTimerRunning());
}

// The on-screen keyboard's own timer (the framework's, a private base) stops
// with its page like any view's and comes back at the framework's rate.
TEST (TimerWhileShowing, TheOnScreenKeyboardLooksForKeysOnlyWhileShowing)
{
    orvel::test::ScopedEditorEnvironment environment;
    juce::MidiKeyboardState keys;
    OrvelKeyboardLatch latch (keys);
    juce::Component page;
    page.setVisible (true);
    OrvelLatchKeyboard keyboard (keys, juce::MidiKeyboardComponent::horizontalKeyboard, latch);
    page.addAndMakeVisible (keyboard);
    keyboard.setBounds (0, 0, 400, 60);
    auto& timer = *(juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (&keyboard);
    ASSERT_TRUE (timer.isTimerRunning());
    const auto liveInterval = timer.getTimerInterval();

    environment.showing = false;
    page.setVisible (false);
    EXPECT_FALSE (timer.isTimerRunning());

    environment.showing = true;
    page.setVisible (true);
    ASSERT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), liveInterval);
}

// A text field's caret blinks on a timer of its own for as long as the caret
// exists, whether or not the field has the focus: with nothing focused, no page
// of an open editor holds one.
namespace
{
struct CaretCount
{
    int carets = 0, fields = 0;

    void walk (juce::Component& component)
    {
        if (dynamic_cast<juce::CaretComponent*> (&component) != nullptr)
            ++carets;
        if (auto* field = dynamic_cast<juce::TextEditor*> (&component); field != nullptr && ! field->isReadOnly()
                                                                         && ! field->getBounds().isEmpty())
            ++fields;
        for (auto* child : component.getChildren())
            walk (*child);
    }
};

class RestingEditor : public orvel::test::EditorTest
{
};
} // namespace

TEST_F (RestingEditor, NoPageHoldsACaretWhileNothingHasTheFocus)
{
    editor->setSize (1600, 1000);
    int fieldsSeen = 0;
    for (int page = 0; page < editorPageCount; ++page)
    {
        editor->showPage (page);
        CaretCount count;
        count.walk (*editor);
        EXPECT_EQ (count.carets, 0) << "page " << page;
        fieldsSeen += count.fields;
    }
    EXPECT_GT (fieldsSeen, 0); // laid-out editable fields were there to hold one
}
