// The Compare A/B and Controlled Random drawer on a real processor: status,
// button states, the seed rules and what a variation leaves in A and B.
#include "EditorTestSupport.h"

#include "../content/PresetTestSupport.h"

using Access = OrvelEditorTestAccess;
using orvel::test::click;

namespace
{
// Two sound fingerprints that agree up to the rounding of a snapshot's stored text.
bool sameSound (const juce::String& a, const juce::String& b)
{
    // Tokens are split at commas and line ends, compared as text first, and only parsed as numbers
    // when the text differs. So 0.5 against 0.5000001 passes (difference 1e-7), while 0.5 against
    // 0.501 fails.
    const auto x = juce::StringArray::fromTokens (a, ",\n", {});
    const auto y = juce::StringArray::fromTokens (b, ",\n", {});
    // A different token count means a different set of values, so it is refused before any value
    // is compared by index.
    if (x.size() != y.size())
        return false;
    for (int i = 0; i < x.size(); ++i)
        if (x[i] != y[i] && std::abs (x[i].getDoubleValue() - y[i].getDoubleValue()) > 1.0e-6)
            return false;
    return true;
}

class CreativePresetDrawer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        // Set before the editor is constructed, so anything its constructor reads from the state
        // already finds 1.0.
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        editor->showCreativePresetDrawer (true);
    }

    CreativePresetDrawerMembers& drawer() { return Access::creativeDrawerMembers (*editor); }
    OrvelPresetManager& manager() { return *processor->presetManager; }

    // Members are destroyed in reverse order: the editor goes first, then the processor it refers
    // to, and the environment outlives both. Keep this order when adding members.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

TEST_F (CreativePresetDrawer, StatusAndButtonsFollowTheSlots)
{
    // The cast to a reference throws std::bad_cast if the component with this id is not a button.
    // It starts toggled on because SetUp has already opened the drawer.
    auto& abButton = dynamic_cast<juce::Button&> (*orvel::test::findById (*editor, "history.compare"));
    EXPECT_TRUE (abButton.getToggleState());
    EXPECT_EQ (drawer().status.getText(), "COMPARE  |  A: EMPTY  |  B: EMPTY  |  snapshots are runtime-only");
    EXPECT_FALSE (drawer().restoreA.isEnabled());
    EXPECT_FALSE (drawer().swap.isEnabled());

    click (drawer().captureA);
    EXPECT_EQ (drawer().status.getText(), "COMPARE  |  A: CAPTURED  |  B: EMPTY  |  snapshots are runtime-only");
    EXPECT_EQ (abButton.getTooltip(), "Compare captured sounds. A: captured, B: empty. Open Capture / Restore controls.");
    EXPECT_TRUE (drawer().restoreA.isEnabled());
    EXPECT_FALSE (drawer().restoreB.isEnabled());

    // Swapping needs only one filled slot: the empty A moves to B's place as well, so the status
    // reverses and the button stays enabled.
    click (drawer().swap);
    EXPECT_EQ (drawer().status.getText(), "COMPARE  |  A: EMPTY  |  B: CAPTURED  |  snapshots are runtime-only");
    EXPECT_TRUE (drawer().swap.isEnabled());

    click (drawer().close);
    EXPECT_FALSE (drawer().container.isVisible());
    EXPECT_FALSE (abButton.getToggleState());
}

TEST_F (CreativePresetDrawer, SeedTextIsDigitsOnlyAndHeldToThirtyTwoBits)
{
    auto& seed = drawer().seed;
    seed.setText ({});
    seed.insertTextAtCaret ("12ab34");
    EXPECT_EQ (seed.getText(), "1234") << "letters are refused";
    // Four digits are present and eleven more arrive; the field keeps ten of the fifteen, the
    // length of 4294967295.
    seed.insertTextAtCaret ("56789012345");
    EXPECT_EQ (seed.getText().length(), 10);

    struct Case
    {
        const char* text;
        const char* seedShown;
    };
    // Ten digits can still exceed 32 bits, so 9999999999 is held to 4294967295. Zero and an empty
    // field both become 1.
    for (const auto& c : { Case { "9999999999", "(seed 4294967295)" }, Case { "0000", "(seed 1)" }, Case { "", "(seed 1)" },
                           Case { "4294967295", "(seed 4294967295)" }, Case { "77", "(seed 77)" } })
    {
        seed.setText (c.text, juce::dontSendNotification);
        editor->runControlledVariation (false);
        EXPECT_TRUE (manager().getStatusText().contains (c.seedShown)) << c.text << ": " << manager().getStatusText();
    }

    for (int i = 0; i < 200; ++i)
    {
        // New seeds vary from click to click, hence the many rounds. The 64-bit read is needed
        // because 4294967295 does not fit a 32-bit int.
        click (drawer().newSeed);
        EXPECT_NE (seed.getText().getLargeIntValue(), 0);
        EXPECT_LE (seed.getText().getLargeIntValue(), (juce::int64) 4294967295LL);
    }
}

TEST_F (CreativePresetDrawer, AVariationKeepsTheSoundBeforeInAAndTheResultInBAsOneUndoStep)
{
    const auto before = orvel::test::soundFingerprint (*processor);
    drawer().amount.setValue (60.0);
    // With the history emptied, the undo description checked below can only come from the
    // variation.
    processor->undoManager.clearUndoHistory();
    click (drawer().randomize);
    const auto first = orvel::test::soundFingerprint (*processor);
    // Stops the test here if nothing changed, since the restore checks below would then pass
    // without proving anything.
    ASSERT_FALSE (first == before);
    EXPECT_TRUE (manager().hasCompareSnapshot (0));
    EXPECT_TRUE (manager().hasCompareSnapshot (1));
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Controlled Random");

    click (drawer().restoreA);
    EXPECT_TRUE (orvel::test::soundFingerprint (*processor) == before)
        << orvel::test::firstDifference (before, orvel::test::soundFingerprint (*processor));
    click (drawer().restoreB);
    EXPECT_TRUE (sameSound (orvel::test::soundFingerprint (*processor), first))
        << orvel::test::firstDifference (first, orvel::test::soundFingerprint (*processor));

    // The same seed, amount and starting sound give the same result again.
    click (drawer().restoreA);
    // A has to be restored before this click: the variation starts from the current sound, which
    // was the result held in B.
    click (drawer().randomize);
    EXPECT_TRUE (orvel::test::soundFingerprint (*processor) == first)
        << orvel::test::firstDifference (first, orvel::test::soundFingerprint (*processor));

    // A variation that changes nothing leaves B alone.
    const auto bBefore = manager().compareB.createXml()->toString();
    drawer().amount.setValue (0.0);
    for (auto& lock : drawer().locks)
        lock.setToggleState (true, juce::dontSendNotification);
    click (drawer().mutate);
    EXPECT_EQ (manager().compareB.createXml()->toString(), bBefore);
}
} // namespace
