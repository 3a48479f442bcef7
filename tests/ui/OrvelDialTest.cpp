/*
 * Drives the dial the way a user or host would and reads the result back from the processor's
 * parameter state, so the tests check the path from typed text, mouse movement or key to parameter
 * value and undo history. A shared fixture supplies the processor, the look-and-feel and one dial
 * that is still unbound; the test bodies call bind first where they need a live parameter. Knob
 * appearance that depends on outside state is fed in through component properties, followed by
 * updateTooltip. Undo tests begin by flushing the parameter state and then clearing the history,
 * in that order. Layout tests change public style fields and then need a resize or an explicit
 * resized call.
 */
#include "ui/widgets/OrvelDial.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"

#include "UiTestProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace props = orvel::ui::properties;
using orvel::test::mouseEventAt;

// Matches by address, not by name or parameter id, so two knobs bound to the same parameter would
// be counted separately. A result of 2 would mean that a rebind had left its old entry behind.
size_t registryEntriesFor (const juce::Component& component)
{
    size_t count = 0;

    for (const auto& entry : orvel::ui::boundControls())
        count += entry.component.get() == &component ? 1u : 0u;

    return count;
}

// Gives each test its own processor and dial, so parameter values and undo history do not carry
// over from one test to the next.
struct DialFixture : public ::testing::Test
{
    DialFixture()
    {
        dial.setLookAndFeel (&lookAndFeel);
        dial.setSize (80, 100);
    }

    // Runs before the members are destroyed, so the dial has already let go of the look-and-feel
    // when that object goes away.
    ~DialFixture() override { dial.setLookAndFeel (nullptr); }

    // Types a value as the value editor commits it.
    void type (const juce::String& text)
    {
        // The synchronous notification makes the commit run inside this call, so a test can read
        // the parameter on the next line without running a message loop.
        dial.getValueEditor().setText (text, juce::sendNotificationSync);
    }

    // A drag on the knob: press in its centre, move by (dx, dy) in steps, release.
    void drag (float dx, float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Positions are measured from the press point and not from the previous step: drag (120,
        // 0) sends moves at 30, 60, 90 and 120 pixels. The release repeats the last position, so
        // it adds no movement of its own.
        auto& knob = dial.getSlider();
        const auto start = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouseEventAt (knob, start, mods));

        for (int step = 1; step <= 4; ++step)
            knob.mouseDrag (mouseEventAt (knob, start + juce::Point<float> (dx, dy) * ((float) step / 4.0f), mods));

        knob.mouseUp (mouseEventAt (knob, start + juce::Point<float> (dx, dy), mods));
    }

    // Declaration order matters: members are destroyed in reverse, so the dial goes first, while
    // the processor state it is bound to and the look-and-feel still exist.
    OrvelLookAndFeel lookAndFeel;
    orvel::test::UiTestProcessor processor;
    OrvelDial dial;
};

TEST_F (DialFixture, BindsNamesAndRegistersTheKnob)
{
    dial.bind (processor.parameterState, "filterCutoffHz", "CUTOFF", "Hz", 4);
    // This reference is used again after both later binds, so the dial has to keep the same slider
    // object when it is rebound.
    auto& knob = dial.getSlider();

    EXPECT_EQ (dial.getName(), "filterCutoffHz");
    EXPECT_EQ (knob.getName(), "filterCutoffHz");
    EXPECT_EQ (knob.getTitle(), "CUTOFF");
    EXPECT_EQ (dial.getValueEditor().getComponentID(), "home.value.filterCutoffHz");
    EXPECT_EQ (dial.getValueEditor().getTitle(), "CUTOFF (Hz)");
    EXPECT_TRUE (knob.isEnabled());
    EXPECT_TRUE (dial.getValueEditor().isEnabled());
    EXPECT_EQ ((int) knob.getProperties()[props::accentRole], 4);
    EXPECT_EQ (knob.getProperties()[props::parameterId].toString(), "filterCutoffHz");
    EXPECT_EQ (registryEntriesFor (knob), 1u);
    EXPECT_EQ (knob.parameterState, &processor.parameterState);
    // The value and the double-click reset agree here because the parameter still has its default
    // of 1000.
    EXPECT_DOUBLE_EQ (knob.getValue(), 1000.0);
    EXPECT_DOUBLE_EQ (knob.getDoubleClickReturnValue(), 1000.0);
    EXPECT_EQ (knob.getTextFromValue (1234.5), "1234.5 Hz"); // the bubble: plain units
    EXPECT_EQ (dial.getValueText(), "1 kHz");                 // the readout: smart units

    // A role from the id wins over the one passed in.
    dial.bind (processor.parameterState, "lfo3RateHz", "RATE", "Hz", 4);
    // Role 4 was passed in again, but the id lfo3RateHz yields 7.
    EXPECT_EQ ((int) knob.getProperties()[props::accentRole], 7);

    // Rebinding replaces the registry entry; an unknown id leaves the dial
    // unbound and disabled, without a tooltip.
    EXPECT_EQ (registryEntriesFor (knob), 1u);
    dial.bind (processor.parameterState, "noSuchParameter", "NONE", "", 0);
    EXPECT_EQ (registryEntriesFor (knob), 0u);
    EXPECT_EQ (dial.getParameter(), nullptr);
    EXPECT_FALSE (knob.isEnabled());
    EXPECT_FALSE (dial.getValueEditor().isEnabled());
    EXPECT_FALSE (knob.getProperties().contains (props::parameterId));
    EXPECT_TRUE (knob.getTooltip().isEmpty());
}

TEST_F (DialFixture, UnboundDialGetsNoTooltip)
{
    // Unlike the end of the previous test, this dial has never had a valid parameter, so the empty
    // tooltip cannot come from clearing up after an earlier bind.
    dial.bind (processor.parameterState, "noSuchParameter", "NONE", "", 0);
    EXPECT_TRUE (dial.getSlider().getTooltip().isEmpty());
    EXPECT_FALSE (dial.getSlider().isEnabled());
}

TEST_F (DialFixture, BindClearsTheReadOnlyModulationTarget)
{
    // Both marks are set by hand before the bind, so the test fails if bind leaves either one
    // alone. The property must be removed and not just set to false, because the check asks
    // whether it exists.
    dial.readOnlyModTarget = true;
    dial.getSlider().getProperties().set (props::allowReadOnlyModTarget, true);
    dial.bind (processor.parameterState, "lfo2RateHz", "RATE", "Hz", 3);
    EXPECT_FALSE (dial.readOnlyModTarget);
    EXPECT_FALSE (dial.getSlider().getProperties().contains (props::allowReadOnlyModTarget));
}

TEST_F (DialFixture, DestroyingTheDialUnregistersItsKnob)
{
    auto owned = std::make_unique<OrvelDial>();
    owned->bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);
    // Kept as an address for comparison. After the reset it points to a destroyed knob and must
    // not be dereferenced, which is why the loop below compares pointers instead of calling
    // registryEntriesFor.
    const auto* knob = &owned->getSlider();
    EXPECT_EQ (registryEntriesFor (*knob), 1u);
    owned.reset();

    for (const auto& entry : orvel::ui::boundControls())
        EXPECT_NE (entry.component.get(), knob);
}

TEST_F (DialFixture, TypedValues)
{
    dial.bind (processor.parameterState, "testFreqHz", "FREQ", "Hz", 0);

    // Covers a leading plus, exponents in either case, a decimal comma, surrounding blanks and a
    // missing leading zero. Numbers outside the range are accepted and clamped: -12 becomes 0 and
    // 99999 becomes 20000.
    const std::pair<const char*, float> accepted[] {
        { "+1.5e3", 1500.0f }, { "3,5", 3.5f }, { " 12 ", 12.0f }, { "-12", 0.0f }, { "2.5E2", 250.0f },
        { "99999", 20000.0f }, { ".5", 0.5f },
    };

    for (const auto& [text, expected] : accepted)
    {
        // Normalised 0.5 is 10000 Hz on this parameter, a value that none of the accepted texts
        // produce, so a text that was ignored would be noticed.
        processor.parameterState.getParameter ("testFreqHz")->setValueNotifyingHost (0.5f);
        type (text);
        EXPECT_FLOAT_EQ (processor.value ("testFreqHz"), expected) << text;
    }

    // Refused are doubled signs, a second comma, an exponent without digits, a number too large
    // for a double, the words for infinity and not-a-number, hexadecimal, a trailing unit and
    // empty text. The parameter must then stay at the 10000 Hz set just before.
    for (const char* refused : { "+-3", "1,2,3", "--1", "++5", "+", "abc", "1e", "1e999", "inf", "nan", "0x10", "5 Hz", "" })
    {
        processor.parameterState.getParameter ("testFreqHz")->setValueNotifyingHost (0.5f);
        type (refused);
        EXPECT_FLOAT_EQ (processor.value ("testFreqHz"), 10000.0f) << refused;
        // The editor shows the current value again.
        EXPECT_EQ (dial.getValueEditor().getText(), "10000") << refused;
    }
}

TEST_F (DialFixture, TypedValuesSnapToSteps)
{
    // The steps are 0.5 wide: 3.3 is 6.6 steps and rounds up to 7, while 3.7 is 7.4 steps and
    // rounds down to 7, so both give 3.5. Typing 11 lands on the upper end, 10.
    dial.bind (processor.parameterState, "steppedAmount", "STEP", "", 0);
    type ("3.3");
    EXPECT_FLOAT_EQ (processor.value ("steppedAmount"), 3.5f);
    type ("3.7");
    EXPECT_FLOAT_EQ (processor.value ("steppedAmount"), 3.5f);
    type ("11");
    EXPECT_FLOAT_EQ (processor.value ("steppedAmount"), 10.0f);
}

TEST_F (DialFixture, TypedValueIsOneUndoStep)
{
    dial.bind (processor.parameterState, "testFreqHz", "FREQ", "Hz", 0);
    // copyState is called for its side effect: it flushes pending parameter values into the tree,
    // which can itself add undo entries. Clearing the history must therefore come second, or the
    // undo count below would include them.
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();

    type ("1200");
    EXPECT_FLOAT_EQ (processor.value ("testFreqHz"), 1200.0f);
    ASSERT_TRUE (processor.undoManager.canUndo());
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (processor.value ("testFreqHz"), 440.0f);
    // One undo has already brought back 440, so an entry left here would mean that the typed value
    // was recorded in more than one transaction.
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (DialFixture, TooltipExplainsTheValueTheSoundUses)
{
    dial.bind (processor.parameterState, "testFreqHz", "FREQ", "Hz", 0);
    auto& knob = dial.getSlider();
    const juce::String hint = "Drag to edit; Shift: fine adjustment. Double-click: reset. Click the readout or press Enter to type a value.";

    EXPECT_EQ (knob.getTooltip(), "FREQ: 440 Hz\n" + hint);
    EXPECT_EQ (dial.getValueEditor().getTooltip(), knob.getTooltip());
    EXPECT_EQ (dial.getValueEditor().getText(), "440");

    // With an effective value present, the first tooltip line and the readout show 880, and the
    // parameter's own 440 moves to a Base line. The order after that is hint, help text, scene
    // line.
    knob.getProperties().set (props::effectiveValue, 880.0);
    knob.getProperties().set (props::sceneLocked, true);
    dial.helpText = "Help line.";
    dial.updateTooltip();
    EXPECT_EQ (knob.getTooltip(), "FREQ: 880 Hz\nBase: 440 Hz\n" + hint + "\nHelp line.\nSCENE / 100%");
    EXPECT_EQ (dial.getValueText(), "880 Hz");

    knob.getProperties().remove (props::effectiveValue);
    knob.getProperties().remove (props::sceneLocked);
    // Disabling the knob puts the inactive line between the hint and the help text, so the help
    // text still comes last once the scene property is gone.
    knob.setEnabled (false);
    dial.updateTooltip();
    EXPECT_TRUE (knob.getTooltip().endsWith ("\nInactive for the current configuration.\nHelp line."));

    dial.readOnlyModTarget = true;
    dial.updateTooltip();
    EXPECT_TRUE (knob.getTooltip().contains ("\nTempo sync is active. Set the cycle length with DIV, or choose Free to edit Hz."));

    // No updateTooltip call follows, so setLabelText has to refresh the tooltip and the editor's
    // title by itself. The title keeps the unit in brackets.
    dial.setLabelText ("PITCH");
    EXPECT_TRUE (knob.getTooltip().startsWith ("PITCH: 440 Hz"));
    EXPECT_EQ (dial.getValueEditor().getTitle(), "PITCH (Hz)");
}

TEST_F (DialFixture, TooltipTranslatesLineByLine)
{
    dial.bind (processor.parameterState, "testFreqHz", "FREQ", "Hz", 0);
    dial.getSlider().getProperties().set (props::effectiveValue, 880.0);
    dial.updateTooltip();

    // The language changes after updateTooltip has run, and the finished multi-line text then goes
    // through translate. "Base: 440 Hz" must become "Basis: 440 Hz", which means a line holding a
    // changing number is still recognised.
    const orvel::test::ScopedInterfaceSettings settings ("de", 0);
    const auto shown = orvel::ui::translate (dial.getSlider().getTooltip());
    EXPECT_TRUE (shown.contains ("\nBasis: 440 Hz\n")) << shown;
    EXPECT_TRUE (shown.contains ("Ziehen zum Ändern")) << shown;
}

TEST_F (DialFixture, ReleaseDialsCarryTheReleaseNote)
{
    dial.bind (processor.parameterState, "releaseMs", "RELEASE", "ms", 0);
    EXPECT_EQ (dial.helpText, "Release starts at the current level; zero has no tail. ENV 2-4 act while the AMP envelope keeps the voice alive.");
    EXPECT_TRUE (dial.getSlider().getTooltip().endsWith ("\n" + dial.helpText));

    // Another release parameter also gets a help text, and the later bind to attackMs has to clear
    // it. Without that the note would stay on a dial it does not belong to.
    dial.bind (processor.parameterState, "env2ReleaseMs", "RELEASE", "ms", 0);
    EXPECT_FALSE (dial.helpText.isEmpty());

    dial.bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);
    EXPECT_TRUE (dial.helpText.isEmpty());
}

TEST_F (DialFixture, VectorAmountResetsTo100AndTimesGetTheirSkew)
{
    dial.bind (processor.parameterState, "vectorAmount", "MORPH", "%", 0);
    EXPECT_DOUBLE_EQ (dial.getSlider().getDoubleClickReturnValue(), 100.0);

    dial.bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);
    // The skew puts 250 ms at the middle of a range from 1 to 10000: (250 - 1) / (10000 - 1) is
    // 249 / 9999, and log (0.5) over its logarithm is about 0.188. Half the travel then maps back
    // to 1 + 9999 * 249 / 9999 = 250.
    EXPECT_NEAR (dial.getSlider().getSkewFactor(), std::log (0.5) / std::log (249.0 / 9999.0), 1.0e-9);
    EXPECT_NEAR (dial.getSlider().proportionOfLengthToValue (0.5), 250.0, 1.0e-6);
}

TEST_F (DialFixture, DragCoversTheRangeIn240PixelsAndShiftIsTenTimesFiner)
{
    dial.bind (processor.parameterState, "mseg1Amount", "AMOUNT", "%", 0);
    // The size has not changed since the fixture's constructor, so setSize would not trigger a
    // layout; resized is called directly to lay the dial out after the bind.
    dial.resized();
    dial.getSlider().setPopupDisplayEnabled (false, false, nullptr); // no desktop window in tests

    // A drag adds to the value the knob has at the press, so the parameter goes back to 0 before
    // each one. Then 120 of 240 pixels gives 50, and with shift the same distance gives 5.
    processor.parameterState.getParameter ("mseg1Amount")->setValueNotifyingHost (0.0f);
    drag (120.0f, 0.0f);
    EXPECT_NEAR (processor.value ("mseg1Amount"), 50.0f, 0.01f);

    processor.parameterState.getParameter ("mseg1Amount")->setValueNotifyingHost (0.0f);
    drag (120.0f, 0.0f, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (processor.value ("mseg1Amount"), 5.0f, 0.01f);

    // Upward movement counts too.
    processor.parameterState.getParameter ("mseg1Amount")->setValueNotifyingHost (0.0f);
    // Component coordinates grow downwards, so -60 is an upward move: 60 / 240 of the range is 25.
    drag (0.0f, -60.0f);
    EXPECT_NEAR (processor.value ("mseg1Amount"), 25.0f, 0.01f);
}

TEST_F (DialFixture, ReleasingShiftMidDragOnlyChangesTheSpeed)
{
    dial.bind (processor.parameterState, "mseg1Amount", "AMOUNT", "%", 0);
    dial.resized();
    auto& knob = dial.getSlider();
    knob.setPopupDisplayEnabled (false, false, nullptr);
    processor.parameterState.getParameter ("mseg1Amount")->setValueNotifyingHost (0.0f);

    const juce::ModifierKeys shift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const juce::ModifierKeys plain (juce::ModifierKeys::leftButtonModifier);
    const auto start = knob.getLocalBounds().getCentre().toFloat();

    knob.mouseDown (mouseEventAt (knob, start, shift));
    // At a tenth of the speed 100 pixels count as 10, which gives 100 * 10 / 240, about 4.17.
    knob.mouseDrag (mouseEventAt (knob, start + juce::Point<float> (100.0f, 0.0f), shift));
    EXPECT_NEAR (processor.value ("mseg1Amount"), 100.0f * 10.0f / 240.0f, 0.02f);
    const float afterFine = processor.value ("mseg1Amount");

    // Shift released: no jump, then full speed from here.
    knob.mouseDrag (mouseEventAt (knob, start + juce::Point<float> (100.0f, 0.0f), plain));
    // The pointer has not moved, only the modifier has changed. Measuring the whole distance from
    // the press at full speed would jump to about 41.7 here.
    EXPECT_NEAR (processor.value ("mseg1Amount"), afterFine, 1.0e-4f);
    // The 24 pixels moved since shift was released count in full: 24 / 240 of the range adds 10,
    // for about 14.17 in all.
    knob.mouseDrag (mouseEventAt (knob, start + juce::Point<float> (124.0f, 0.0f), plain));
    EXPECT_NEAR (processor.value ("mseg1Amount"), afterFine + 10.0f, 0.02f);
    knob.mouseUp (mouseEventAt (knob, start + juce::Point<float> (124.0f, 0.0f), plain));
}

TEST_F (DialFixture, EachDragIsOneUndoTransaction)
{
    dial.bind (processor.parameterState, "mseg1Amount", "AMOUNT", "%", 0);
    dial.resized();
    dial.getSlider().setPopupDisplayEnabled (false, false, nullptr);
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();

    // The value starts at 50: 48 pixels add 20 and 24 pixels add 10, so it goes 50, 70, 80 and the
    // undos walk back through 70 to 50. The four moves inside one drag must not become separate
    // steps.
    drag (48.0f, 0.0f);
    const float afterFirst = processor.value ("mseg1Amount");
    drag (24.0f, 0.0f);
    EXPECT_NEAR (processor.value ("mseg1Amount"), afterFirst + 10.0f, 0.01f);

    // The tree was flushed at the end of each drag: two steps, no more.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_NEAR (processor.value ("mseg1Amount"), afterFirst, 0.01f);
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_NEAR (processor.value ("mseg1Amount"), 50.0f, 0.01f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (DialFixture, EachArrowKeyIsOneEditAndDisabledKnobsPassKeysOn)
{
    dial.bind (processor.parameterState, "steppedAmount", "STEP", "", 0);
    auto& knob = dial.getSlider();
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();

    int gestures = 0;
    // The callback holds a reference to a local variable while the knob belongs to the fixture, so
    // no gesture may start on the knob after this test body has ended.
    knob.onDragStart = [&gestures] { ++gestures; };

    // From 2.0, the up and right arrows each add one step of 0.5. Each key press has to open its
    // own gesture, otherwise the two changes would merge into one undo step.
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FLOAT_EQ (processor.value ("steppedAmount"), 3.0f);
    EXPECT_EQ (gestures, 2);

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_FLOAT_EQ (processor.value ("steppedAmount"), 2.5f);
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_FLOAT_EQ (processor.value ("steppedAmount"), 2.0f);

    // Modified arrows are not steps.
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));

    // Returning false leaves the key unused, so JUCE can offer it to the parent component. The
    // gesture count stays at 2 because nothing was edited.
    knob.setEnabled (false);
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (gestures, 2);
}

TEST_F (DialFixture, ReturnOpensTheValueEditorOnlyWhenBoundAndEnabled)
{
    // Three cases in which the dial must leave the key to others: no parameter bound yet, a key
    // other than return, and a bound dial whose knob is disabled.
    EXPECT_FALSE (dial.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    dial.bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);
    EXPECT_FALSE (dial.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    dial.getSlider().setEnabled (false);
    EXPECT_FALSE (dial.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST_F (DialFixture, LayoutsFollowTheStyleSettings)
{
    dial.bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);
    auto& knob = dial.getSlider();

    dial.setSize (80, 100);
    // Here min (72, 83, 74) is 72, centred at (80 - 72) / 2 = 4. The editor takes the 17 pixels
    // below.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (4, 0, 72, 72)); // min (w - 8, h - 17, 74)
    EXPECT_EQ (dial.getValueEditor().getBounds(), juce::Rectangle<int> (0, 72, 80, 17));

    dial.valueBoxStyle = true;
    // Assigning a style field does not lay anything out, and the size is still 80 by 100, so
    // resized has to be called. The diameter becomes 100 - 38 = 62 and x is (80 - 62) / 2 = 9.
    dial.resized();
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (9, 16, 62, 62)); // h - 38
    EXPECT_EQ (dial.getValueEditor().getBounds(), juce::Rectangle<int> (0, 80, 80, 20));

    dial.valueBoxStyle = false;
    dial.compactStyle = true;
    dial.maximumDiameter = 34;
    dial.setSize (140, 50);
    // In the compact style the knob sits at the left, centred vertically at (50 - 34) / 2 = 8. The
    // editor starts 10 pixels after it, at 44, and takes the remaining 96.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 8, 34, 34));
    EXPECT_EQ (dial.getValueEditor().getBounds(), juce::Rectangle<int> (44, 22, 96, 20));

    dial.compactStyle = false;
    dial.badgeNumber = 3;
    dial.maximumDiameter = 74;
    dial.setSize (80, 100);
    // The badge takes 13 pixels at the top, so the height now sets the limit: 100 - 17 - 13 = 70.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (5, 13, 70, 70));
}

TEST_F (DialFixture, PaintsInEveryStyleWithoutADisplay)
{
    dial.bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);

    for (int style = 0; style < 3; ++style)
    {
        dial.valueBoxStyle = style == 1;
        dial.compactStyle = style == 2;
        dial.setSize (style == 2 ? 140 : 80, style == 2 ? 50 : 100);
        // Going from style 0 to style 1 keeps the size at 80 by 100, so setSize does nothing there
        // and the new style would be painted with the old layout.
        dial.resized();

        juce::Image image (juce::Image::ARGB, dial.getWidth(), dial.getHeight(), true);
        juce::Graphics g (image);
        dial.paintEntireComponent (g, false);

        // The image starts fully transparent, so a pixel with alpha above zero was painted by the
        // dial or one of its children.
        int painted = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        EXPECT_GT (painted, 200) << style;
    }
}
} // namespace
