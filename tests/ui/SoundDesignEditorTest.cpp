// The sound-design views inside the editor: what the editor's own timer
// keeps up to date on them.
#include "EditorTestSupport.h"

using orvel::test::findById;
using Access = OrvelEditorTestAccess;

namespace
{
using SoundDesignInEditor = orvel::test::EditorTest;

// The audition switch can change elsewhere (another editor of the same
// processor); the WAVETABLE page shows it on the next tick, and only then.
TEST_F (SoundDesignInEditor, TimerFollowsTheAuditionSwitchWhileTheBrowserShows)
{
    auto& browser = Access::wavetableBrowser (*editor);
    auto* autoButton = dynamic_cast<juce::Button*> (findById (browser, "wavetable.audition.auto"));
    ASSERT_NE (autoButton, nullptr);
    for (const bool browserShows : { false, true })
    {
        orvel::ui::editorEnvironment().isShowing = [&browser, browserShows] (const juce::Component& c)
        { return browserShows || &c != &browser; };
        const bool switched = ! autoButton->getToggleState();
        processor->setWavetableAuditionEnabled (switched);
        editor->timerCallback();
        EXPECT_EQ (autoButton->getToggleState() == switched, browserShows) << browserShows;
    }
}
} // namespace
