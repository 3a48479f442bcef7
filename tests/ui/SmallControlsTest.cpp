// The fixed-velocity control, the noise selector and the preset list rows,
// on a real processor, headless.
#include "EditorTestSupport.h"

#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/OrvelFixedVelocityControl.h"
#include "ui/widgets/OrvelNoiseSelector.h"
#include "ui/widgets/OrvelPresetBrowserListModel.h"

namespace
{
// GoogleTest builds a new fixture for each test, so a parameter changed in one test is back at its
// default in the next. The helpers work in the parameter's own units, such as a level of 64, while
// the parameter itself stores 0 to 1.
class SmallControls : public ::testing::Test
{
protected:
    // The ID must exist, because getParameter returns null for an unknown one and the result is
    // used directly.
    float value (const juce::String& id) const
    {
        const auto* parameter = processor.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Notifying the host also tells the parameter's listeners, which is how a bound control hears
    // of the change. The tests read the control straight afterwards, so it has to follow without a
    // wait.
    void set (const juce::String& id, float v)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    }

    // Types into the slider's text box as a user would and commits it as Return does.
    static void typeInto (juce::Slider& slider, const juce::String& text)
    {
        // The text box is a Label among the slider's children, so it is found by type.
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                // The label's text editor exists only between showEditor and hideEditor, so the
                // text has to go in between the two calls.
                label->showEditor();
                // A failed ASSERT leaves this helper but not the test that called it.
                ASSERT_NE (label->getCurrentTextEditor(), nullptr);
                label->getCurrentTextEditor()->setText (text, false);
                // Passing false keeps the typed text; true would discard it and leave the slider
                // unchanged.
                label->hideEditor (false);
                return;
            }
        FAIL() << "the slider has no text box";
    }

    // The controls are locals of the test bodies, so they are destroyed before this processor
    // whose parameters they are bound to.
    OrvelAudioProcessor processor;
};
} // namespace

TEST_F (SmallControls, FixedVelocityShowsPercentAndReadsTypedLevels)
{
    OrvelFixedVelocityControl control;
    control.bind (processor.parameterState, "synth.fixedVelocity");
    control.setBounds (0, 0, 296, 28);
    auto& slider = control.getLevelSlider();
    EXPECT_EQ (control.getComponentID(), "synth.fixedVelocity");
    EXPECT_EQ (control.getToggle().getComponentID(), "synth.fixedVelocity.enabled");
    EXPECT_EQ (slider.getComponentID(), "synth.fixedVelocity.level");
    EXPECT_EQ (slider.getProperties()["parameterId"].toString(), "fixedVelocityLevel");
    EXPECT_EQ (control.getToggle().getBounds(), juce::Rectangle<int> (0, 0, 94, 28));
    // The toggle ends at x 94 and the slider starts at 100, a gap of 6; 100 + 196 fills the width
    // of 296.
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (100, 0, 196, 28));

    // The percentage is the level over 127: 64 / 127 = 0.5039, shown as 50.4%.
    const struct
    {
        float level;
        const char* shown;
    } shownCases[] { { 127.0f, "100.0%" }, { 64.0f, "50.4%" }, { 0.0f, "0.0%" } };
    for (const auto& c : shownCases)
    {
        set ("fixedVelocityLevel", c.level);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.shown);
    }

    set ("fixedVelocityLevel", 90.0f);
    // The order matters, since text without a number keeps the level left by the case before. 150
    // is limited to 127 and "abc" keeps it; 50% of 127 is 63.5, which becomes 64, and the empty
    // text keeps that; -20 is limited to 0.
    const struct
    {
        const char* typed;
        float level;
    } typedCases[] { { "150", 127.0f }, { "abc", 127.0f }, { "50%", 64.0f }, { "", 64.0f }, { "-20", 0.0f }, { "--", 0.0f } };
    for (const auto& c : typedCases)
    {
        typeInto (slider, c.typed);
        EXPECT_FLOAT_EQ (value ("fixedVelocityLevel"), c.level) << c.typed;
    }

    control.getToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value ("fixedVelocityEnabled"), 1.0f);
}

// One list drives two parameters. ID 2 stands for type 1 with extension 0, ID 4 for extension 1; a
// non-zero extension decides the text shown, whatever the type.
TEST_F (SmallControls, NoiseSelectorWritesOneStepPerChoice)
{
    OrvelNoiseSelector selector;
    selector.bind (processor.parameterState);
    auto& undo = processor.undoManager;
    EXPECT_EQ (selector.getNumItems(), 15);
    EXPECT_EQ (selector.getSelectedId(), 1);

    set ("noiseType", 2.0f);
    // Emptying the history leaves the selection below as the step that the description is read
    // from.
    undo.clearUndoHistory();
    selector.setSelectedId (4, juce::sendNotificationSync); // "Blue"
    EXPECT_FLOAT_EQ (value ("noiseExtension"), 1.0f);
    EXPECT_FLOAT_EQ (value ("noiseType"), 2.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Select noise texture");

    // This choice changes both parameters, type 2 to 1 and extension 1 to 0. A single undo must
    // restore both, so they have to be written in one transaction.
    selector.setSelectedId (2, juce::sendNotificationSync); // "Pink"
    EXPECT_FLOAT_EQ (value ("noiseType"), 1.0f);
    EXPECT_FLOAT_EQ (value ("noiseExtension"), 0.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (value ("noiseType"), 2.0f);
    EXPECT_FLOAT_EQ (value ("noiseExtension"), 1.0f);
    EXPECT_EQ (selector.getText(), "Blue");

    // The entry already shown writes nothing.
    undo.clearUndoHistory();
    selector.setSelectedId (4, juce::dontSendNotification);
    selector.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FALSE (undo.canUndo());

    // The first two cases differ in extension alone: back at 0, it lets type 2 show again. The
    // text is checked after both parameters are set, as the pair decides it.
    const struct
    {
        float type, extension;
        const char* shown;
    } restored[] { { 2.0f, 5.0f, "Crackle" }, { 2.0f, 0.0f, "Brown" }, { 0.0f, 12.0f, "Steam" } };
    for (const auto& c : restored)
    {
        set ("noiseType", c.type);
        set ("noiseExtension", c.extension);
        EXPECT_EQ (selector.getText(), c.shown);
    }
}

TEST_F (SmallControls, PresetRowsLookupsAndDetailLine)
{
    const auto theme = orvel::ui::makeThemePalette (0);
    OrvelPresetBrowserListModel model (theme.text, theme.secondaryText, theme.accent);
    model.rows = { { 0, "a", "Glass", "Pad", "Factory", "Factory", false, false, false, false },
                   { 1, "b", "Bells", "Pad", "Starter", "Factory", true, true, true, true },
                   { 2, "a", "Copy", "Lead", "", "User", false, false, false, false } };
    EXPECT_FALSE (model.getRow (-1).has_value());
    EXPECT_FALSE (model.getRow (3).has_value());
    EXPECT_EQ (model.getRow (1)->name, "Bells");
    // Rows 0 and 2 share the ID "a" and the first match wins. The comparison is case-sensitive,
    // and -1 means not found.
    EXPECT_EQ (model.findRow ("a"), 0);
    EXPECT_EQ (model.findRow ("A"), -1);
    // The sixth field leads, then the fourth. The fifth follows unless it is empty, as in row 2,
    // or repeats the sixth, as here.
    EXPECT_EQ (OrvelPresetBrowserListModel::detailText (model.rows[0]), "Factory  /  Pad");
    EXPECT_EQ (OrvelPresetBrowserListModel::detailText (model.rows[1]),
               "Factory  /  Pad  /  Starter  /  LEGACY v1  /  RECENT  /  LOADED");
    EXPECT_EQ (OrvelPresetBrowserListModel::detailText (model.rows[2]), "User  /  Lead");
    EXPECT_EQ (OrvelPresetBrowserListModel::nameArea (100).getWidth(), 80);

    // The painted row shows that line; in German the source and the marks are
    // translated, the preset's own category and bank are not.
    const auto previous = orvel::ui::getPreferredLanguage();
    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("de", false));
    const auto german = OrvelPresetBrowserListModel::detailText (model.rows[1]);
    EXPECT_TRUE (german.contains ("  /  Pad  /  Starter  /  ")) << german;
    EXPECT_FALSE (german.contains ("RECENT")) << german;
    {
        // This has to exist before the row is painted, since it collects the texts drawn in the
        // meantime.
        orvel::test::DrawnTexts drawn;
        juce::Image image (juce::Image::ARGB, 400, 44, true);
        juce::Graphics g (image);
        model.paintListBoxItem (1, g, 400, 44, true);
        EXPECT_TRUE (drawn.texts.contains (german)) << drawn.texts.joinIntoString ("|");
    }
    // The language outlives this test, so it is put back for the tests that follow. The checks
    // since the switch are EXPECTs, which do not return early and skip this line.
    orvel::ui::setInterfaceLanguage (previous, false);

    model.selectedRowsChanged (1); // no function set: nothing happens
    // Both start at -2 because -1 is a value the selection callback really delivers, for no
    // selected row.
    int selected = -2, opened = -2;
    model.onRowSelected = [&selected] (int row) { selected = row; };
    model.onRowDoubleClicked = [&opened] (int row) { opened = row; };
    model.selectedRowsChanged (-1);
    juce::Component target;
    model.listBoxItemDoubleClicked (2, orvel::test::mouseEventAt (target, {}));
    EXPECT_EQ (selected, -1);
    EXPECT_EQ (opened, 2);
}

TEST_F (SmallControls, PresetNamesOfAnyScriptDrawOnOneLine)
{
    const auto theme = orvel::ui::makeThemePalette (0);
    OrvelPresetBrowserListModel model (theme.text, theme.secondaryText, theme.accent);
    // The cases run from no text to 264 characters. The escaped names go through CharPointer_UTF8
    // because a plain char pointer is taken as ASCII.
    const juce::String names[] { "", juce::String::repeatedString ("Very long preset name ", 12),
                                 juce::String (juce::CharPointer_UTF8 ("\xd9\x86\xd8\xba\xd9\x85\xd8\xa9 \xd9\x87\xd8\xa7\xd8\xaf\xd8\xa6\xd8\xa9")),
                                 juce::String (juce::CharPointer_UTF8 ("\xe9\x9d\x99\xe3\x81\x8b\xe3\x81\xaa\xe6\x9c\x9d")) };
    for (const auto& name : names)
    {
        model.rows = { { 0, "id", name, "Pad", "Factory", "Factory", true, false, false, false } };
        juce::Image image (juce::Image::ARGB, 400, 46, true);
        juce::Graphics g (image);
        model.paintListBoxItem (0, g, 400, 46, true);
        // Nothing of the name reaches below its one-line band into the detail line's top.
        bool nameInk = false;
        // The scan covers x 40 to 184 and y 6 to 23 and stops at the first pixel that is both
        // nearly opaque and bright. The empty name must find none, which shows that the selected
        // row's background does not count as text.
        for (int x = 40; x < 185 && ! nameInk; ++x)
            for (int y = 6; y < 24 && ! nameInk; ++y)
                nameInk = image.getPixelAt (x, y).getAlpha() > 200 && image.getPixelAt (x, y).getBrightness() > 0.6f;
        EXPECT_EQ (nameInk, name.isNotEmpty()) << name;
    }
    // A row number outside the rows paints nothing.
    juce::Image image (juce::Image::ARGB, 100, 46, true);
    juce::Graphics g (image);
    // The model still holds the single row of the last pass, so row 5 is out of range and the
    // image stays as transparent as it was created.
    model.paintListBoxItem (5, g, 100, 46, true);
    EXPECT_EQ (image.getPixelAt (10, 20).getAlpha(), 0);
}
