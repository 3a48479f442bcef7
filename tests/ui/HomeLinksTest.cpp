// The home page's links, called as the home page calls them: which page,
// view and control answers, and what a link to the page already shown leaves.
#include "EditorTestSupport.h"

using orvel::test::findById;
using Access = OrvelEditorTestAccess;

namespace
{
class HomeLinks : public orvel::test::EditorTest
{
protected:
    OrvelDashboard& home() { return Access::dashboard (*editor); }
};
} // namespace

TEST_F (HomeLinks, NavigateCodesChooseThePageViewAndWavetableTarget)
{
    struct Case
    {
        int code, page, wavetableTarget, modulationView;
    };
    const Case cases[] {
        { 12, wavetablePage, 2, 0 }, { 10, wavetablePage, 0, 0 }, { 13, wavetablePage, 3, 0 },
        { 1, synthPage, 0, 0 },      { 2, modulationPage, 0, 2 }, { 3, routingPage, 0, 0 },
        { 5, fxPage, 0, 0 },         { 0, homePage, 0, 0 },       { 4, homePage, 0, 0 },
        { 6, homePage, 0, 0 },       { 9, homePage, 0, 0 },       { 14, homePage, 0, 0 },
        { -1, homePage, 0, 0 },
    };
    for (const auto& c : cases)
    {
        TearDown(); // a new editor per case: the browser keeps its target
        SetUp();
        editor->showPage (arpSeqPage);
        home().onNavigate (c.code);
        EXPECT_EQ (editor->getCurrentPage(), c.page) << c.code;
        EXPECT_EQ (Access::wavetableTarget (*editor), c.wavetableTarget) << c.code;
        EXPECT_EQ (Access::modulationPage (*editor).view, c.modulationView) << c.code;
        EXPECT_EQ (Access::pageMenu (*editor).getSelectedId(), c.page + 1) << c.code;
    }
}

TEST_F (HomeLinks, MenuLinksCloseDrawersOnlyWhenThePageChanges)
{
    auto& drawer = Access::browserDrawer (*editor);

    // From another page: the FX page shows, the slot is selected, the drawer closes.
    editor->showPresetBrowser (true);
    ASSERT_TRUE (drawer.isVisible());
    home().onOpenFxSlot (21);
    EXPECT_EQ (editor->getCurrentPage(), fxPage);
    EXPECT_EQ (Access::fxPage (*editor).selectedSlot, 15);
    EXPECT_FALSE (drawer.isVisible());

    // Already on FX: only the slot moves.
    editor->showPresetBrowser (true);
    home().onOpenFxSlot (-3);
    EXPECT_EQ (Access::fxPage (*editor).selectedSlot, 0);
    EXPECT_TRUE (drawer.isVisible());

    // The matrix link on the MODULATION page still switches the view.
    editor->showPage (modulationPage);
    editor->showPresetBrowser (true);
    home().onNavigate (2);
    EXPECT_EQ (Access::modulationPage (*editor).view, 2);
    EXPECT_TRUE (drawer.isVisible());

    // The CHARACTER and ROUTING links always show their page again.
    editor->showPage (routingPage);
    editor->showPresetBrowser (true);
    home().onOpenVectorMotion();
    EXPECT_EQ (editor->getCurrentPage(), routingPage);
    EXPECT_EQ (environment.focused, &Access::routingPage (*editor).choices[8].box);
    EXPECT_FALSE (drawer.isVisible());
}

TEST_F (HomeLinks, OscillatorLinksClampAndOpenTheEnginesView)
{
    auto* lab = Access::oscillatorLab (*editor);
    ASSERT_NE (lab, nullptr);
    auto* editBox = dynamic_cast<juce::ComboBox*> (findById (*lab, "tone.fm.editOscillator"));
    ASSERT_NE (editBox, nullptr);

    for (const auto& [asked, expected] : { std::pair { 7, 3 }, std::pair { -1, 0 }, std::pair { 2, 2 } })
    {
        editor->setCharacterToneView (2); // the FM view, which the link must leave
        editor->showPage (homePage);
        home().onOpenOscillator (asked);
        EXPECT_EQ (editor->getCurrentPage(), characterPage) << asked;
        EXPECT_EQ (editor->getCharacterToneView(), 1) << asked;
        EXPECT_FALSE (lab->isFmMode()) << asked;
        EXPECT_TRUE (lab->isVisible()) << asked;
        EXPECT_EQ ((int) lab->getProperties()["focusedOscillator"], expected) << asked;
        EXPECT_EQ (lab->getSelectedOscillator(), expected) << asked;
        EXPECT_EQ (editBox->getSelectedId(), expected + 1) << asked;
    }
}

TEST_F (HomeLinks, FilterLinksOpenTheFiltersViewAndMidiXYToggles)
{
    editor->setCharacterToneView (1);
    for (int filter : { 0, 1, 5 })
    {
        editor->showPage (homePage);
        home().onOpenFilter (filter);
        EXPECT_EQ (editor->getCurrentPage(), characterPage);
        EXPECT_EQ (editor->getCharacterToneView(), 0);
        // The focus goes to that filter's model box, on show in this view.
        auto& box = *findById (*editor, filter == 0 ? "detail.filter1.model" : "detail.filter2.model");
        EXPECT_EQ (environment.focused, &box) << filter;
        EXPECT_TRUE (box.isVisible()) << filter;
        EXPECT_TRUE (box.getWantsKeyboardFocus()) << filter;
    }

    auto* panel = Access::midiXYPanel (*editor);
    ASSERT_NE (panel, nullptr);
    const bool before = panel->isVisible();
    home().onToggleMidiXY();
    EXPECT_NE (panel->isVisible(), before);
    home().onToggleMidiXY();
    EXPECT_EQ (panel->isVisible(), before);
}
