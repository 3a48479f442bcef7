// The FX performance panel on a real processor: hold rule, per-type controls,
// controller menu, A / B, layout, the EQ editor with real mouse events, one
// named undo step per user action, presets and the effect pictures.
#include "EditorTestSupport.h"
#include "ImageCompare.h"

#include "processor/FxPresets.h"
#include "processor/SharedTables.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/widgets/FxPerformancePanel.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/FxTypes.h"

#include <cmath>
#include <functional>

namespace
{
using orvel::test::mouseDragEventAt;

// Counts gesture begins and ends per parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    // Both overrides are empty because the listener interface declares them pure virtual; only the
    // gesture callbacks matter to this counter.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
    // Keyed by parameter index, so comparing the whole maps matches begins with ends for each
    // parameter. A begin without its end leaves the second map short of a key or a count and makes
    // them unequal. Two empty maps also count as balanced.
    std::map<int, int> begins, ends;
    bool balanced() const { return begins == ends; }
};

// Gives each test its own processor and a panel built on it, with helpers that write parameters by
// id, choose an effect type, clear the undo history and press buttons. Tests act on the panel's
// members directly and then read the parameters back.
class PerformancePanel : public ::testing::Test
{
public:
    // The panel takes a reference to the processor, so the processor has to exist first. The 1000
    // x 400 bounds are part of the expected numbers further down, such as the quality box ending
    // at x = 1000.
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        panel = std::make_unique<FxPerformancePanel> (*processor);
        panel->setBounds (0, 0, 1000, 400);
    }

    // Reverse order of SetUp: the panel still refers to the processor, so it goes first.
    void TearDown() override
    {
        panel.reset();
        processor.reset();
    }

    // Takes the value in the parameter's own units, such as Hz or dB, and normalises it to the
    // 0..1 the host interface expects. A missing id fails the assertion, but that returns from
    // this helper only; the calling test runs on.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the value back in the parameter's own units, so it can be compared directly with what
    // was passed to set. The id must exist, since the pointer is dereferenced without a check.
    float raw (const juce::String& id) { return processor->parameterState.getRawParameterValue (id)->load(); }

    // Slot 0 holds the type (an extended one in the mode); the panel shows it.
    void show (int type, int mode = 0)
    {
        // The type parameter holds the type plus one, so type 2 is written as 3. Types from 14 up
        // go through the factory effect call instead, which also takes the mode; for lower types
        // the mode argument has no effect.
        if (type >= 14)
            processor->applyFactoryFxEffect (0, type, mode);
        else
            set ("fxSlot1TypeCode", (float) type + 1.0f);
        panel->selectSlot (0);
    }

    // Flushing the state first writes parameter changes that are still waiting into the tree.
    // Without that they could be recorded after the clear and show up as an undo step the test did
    // not make.
    void freshUndo()
    {
        processor->parameterState.copyState();
        processor->undoManager.beginNewTransaction();
        processor->undoManager.clearUndoHistory();
    }

    // Calls the mouse handler directly at the component's centre, so no window or hit test is
    // involved. The matching release is a separate call, which lets a test look at the state while
    // the button is down.
    void press (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        c.mouseDown (mouseDragEventAt (c, centre, centre));
        // The screen shows the pressed state before the release, as it does
        // for any press a user can see.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        // The image is thrown away; only the act of painting matters. Its size is held to at least
        // 1 x 1 because a component without bounds would ask for an empty image.
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }

    // Ends at the same centre point where press began, so the gesture finishes over the component
    // rather than outside it.
    void release (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        c.mouseUp (mouseDragEventAt (c, centre, centre, {}));
    }

    // Declared first so that it is set up before the processor and the panel and outlives both.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<FxPerformancePanel> panel;
};
} // namespace

//==============================================================================
TEST_F (PerformancePanel, HoldRuleMomentaryAndLatchedEachOneUndoStep)
{
    // Loading the effect changes parameters itself, so it has to come before the undo history is
    // cleared; otherwise the later check that nothing can be undone would see the load.
    show (14, 0);
    const auto hold = juce::String ("fxSlot1SpaceP7");
    freshUndo();

    // The latch is off here, so the value must be high only between press and release. It is read
    // against 0.5 because the parameter acts as a switch.
    press (panel->holdButton);
    EXPECT_GE (raw (hold), 0.5f);
    release (panel->holdButton);
    EXPECT_LT (raw (hold), 0.5f);
    EXPECT_FALSE (processor->undoManager.canUndo()) << "a momentary hold leaves nothing to undo";

    // Changes the toggle without a notification, so the latch state found at the press has to be
    // enough to choose between the two behaviours.
    panel->latchButton.setToggleState (true, juce::dontSendNotification);
    press (panel->holdButton);
    release (panel->holdButton);
    EXPECT_GE (raw (hold), 0.5f) << "a latched press turns the hold on and the release keeps it";
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Hold FX");
    // The undo manager reports zero actions once a new transaction is pending, even while the
    // description still names the finished step. An edit made after this opens a step of its own
    // instead of joining "Hold FX".
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0) << "press and release closed their step";
    // With the latch still on, a second press works as a toggle and turns the hold off; its
    // release must not turn it back on.
    press (panel->holdButton);
    release (panel->holdButton);
    EXPECT_LT (raw (hold), 0.5f);
}

// Runs one panel through a list of types and modes. Because the panel is reused, a control shown
// for one case must also disappear for the next: quality is visible for 14/1 and has to be gone
// for 22/0.
TEST_F (PerformancePanel, ControlsFollowTheType)
{
    struct Case
    {
        // Mode matters as well as type: type 21 reads "STUTTER" in mode 1 and "HOLD" in mode 0.
        int type, mode;
        const char* holdText;
        // The hold flag stands for three controls that appear together, the hold, latch and MIDI
        // CC buttons; pitch stands for the key and scale boxes.
        bool quality, hold, pitch;
    };
    for (const auto& c : { Case { 2, 0, "HOLD", false, false, false }, Case { 21, 1, "STUTTER", true, true, false },
                           Case { 21, 0, "HOLD", true, true, false }, Case { 14, 6, "HOLD 150 ms", true, true, false },
                           Case { 14, 1, "FREEZE", true, true, false }, Case { 22, 0, "FREEZE", false, true, false },
                           Case { 16, 0, "HOLD", true, false, true } })
    {
        show (c.type, c.mode);
        // Labels a failure with the case, for example "21/1" for type 21 in mode 1.
        const auto name = juce::String (c.type) + "/" + juce::String (c.mode);
        // The text is checked even where the button is hidden: types 2 and 16 must fall back to
        // "HOLD" and not keep the word of the type shown before.
        EXPECT_EQ (panel->holdButton.getButtonText(), c.holdText) << name;
        EXPECT_EQ (panel->qualityBox.isVisible(), c.quality) << name;
        EXPECT_EQ (panel->holdButton.isVisible(), c.hold) << name;
        EXPECT_EQ (panel->latchButton.isVisible(), c.hold) << name;
        EXPECT_EQ (panel->midiCcButton.isVisible(), c.hold) << name;
        EXPECT_EQ (panel->keyBox.isVisible(), c.pitch) << name;
        EXPECT_EQ (panel->scaleBox.isVisible(), c.pitch) << name;
        // The button carries its colour role as a component property, which must follow the type
        // along with the text.
        EXPECT_EQ ((int) panel->holdButton.getProperties()["accentRole"], orvel::ui::accentRoleForFxType (c.type));
    }
    // The pitch effect's key and scale move left.
    EXPECT_EQ (panel->keyBox.getBounds(), juce::Rectangle<int> (215, 0, 80, 28));
    // These positions hold for the last case of the loop, type 16, so that case has to stay last.
    // The key box ends at 215 + 80 = 295, a gap of 7 follows, and the scale box runs from 302 to
    // 497.
    EXPECT_EQ (panel->scaleBox.getBounds(), juce::Rectangle<int> (302, 0, 195, 28));
    // 915 + 85 = 1000, so the box sits flush with the panel's right edge.
    EXPECT_EQ (panel->qualityBox.getBounds(), juce::Rectangle<int> (915, 0, 85, 28));
    EXPECT_EQ (panel->matchButton.getBounds().getX(), 711);
}

TEST_F (PerformancePanel, ControllerMenuAndCompare)
{
    show (14, 0);
    freshUndo();
    // Three numberings are offset here: menu id 9 stores parameter value 8, which stands for
    // controller 7. Id 1 stores 0, which means off, so controller 0 can still be told apart from
    // no controller.
    panel->handleControllerMenuResult (9); // "CC 7"
    EXPECT_EQ ((int) raw ("fxSlot1HoldCc"), 8);
    // The button's text is checked after a refresh, which carries the parameter change over to the
    // control.
    panel->refresh();
    EXPECT_EQ (panel->midiCcButton.getButtonText(), "CC 7");
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Change FX hold controller");
    panel->handleControllerMenuResult (1); // "Off"
    panel->refresh();
    EXPECT_EQ ((int) raw ("fxSlot1HoldCc"), 0);
    EXPECT_EQ (panel->midiCcButton.getButtonText(), "MIDI: OFF");

    // There is nothing to compare with until a state has been stored, so the button starts
    // disabled and is enabled by storing A.
    EXPECT_FALSE (panel->compareButton.isEnabled());
    panel->storeAButton.onClick();
    panel->refresh();
    EXPECT_TRUE (panel->compareButton.isEnabled());
}

// Each case makes one edit, checks its value and step name, undoes it, checks that the earlier
// load survived, and redoes it. If an edit joined the open transaction, its undo would take the
// load's mix value back too.
TEST_F (PerformancePanel, EachEditIsItsOwnNamedUndoStepNotPartOfAnOpenLoad)
{
    show (16, 0);
    freshUndo();
    // A preset load left its transaction open; the user then edits.
    processor->undoManager.beginNewTransaction ("Load FX effect preset");
    set ("fxSlot1Mix", 40.0f);
    // Writes the mix change into the state tree now, so it is recorded inside the load's
    // transaction, before the first edit starts its own.
    processor->parameterState.copyState();

    struct Case
    {
        std::function<void (FxPerformancePanel&)> edit;
        const char* id;
        float expected;
        const char* name;
    };
    // Combo box ids start at 1 while the parameters start at 0, so id 8 must store 7. The
    // notification is synchronous because the value is read as soon as the edit returns; type 16
    // is shown since it has all three boxes.
    const std::vector<Case> cases {
        { [] (FxPerformancePanel& p) { p.qualityBox.setSelectedId (2, juce::sendNotificationSync); }, "fxSlot1Quality", 1.0f, "Change FX quality" },
        { [] (FxPerformancePanel& p) { p.keyBox.setSelectedId (8, juce::sendNotificationSync); }, "fxSlot1PitchP5", 7.0f, "Change FX key" },
        { [] (FxPerformancePanel& p) { p.scaleBox.setSelectedId (3, juce::sendNotificationSync); }, "fxSlot1PitchP6", 2.0f, "Change FX scale" },
    };
    for (const auto& c : cases)
    {
        const auto before = raw (c.id);
        c.edit (*panel);
        EXPECT_NEAR (raw (c.id), c.expected, 1.0e-4) << c.name;
        EXPECT_EQ (processor->undoManager.getUndoDescription(), c.name);
        processor->undoManager.undo();
        EXPECT_NEAR (raw (c.id), before, 1.0e-4) << c.name;
        EXPECT_NEAR (raw ("fxSlot1Mix"), 40.0f, 1.0e-3) << "the load's own change stays: " << c.name;
        // Puts the edit back, so each case starts on top of the previous one and not with a redo
        // still open.
        processor->undoManager.redo();
    }

    // The toggle is set silently and the click handler called by hand, so the handler runs once,
    // with the new state already in place.
    panel->matchButton.setToggleState (true, juce::dontSendNotification);
    panel->matchButton.onClick();
    EXPECT_GE (raw ("fxLevelMatch"), 0.5f);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Change FX level match");
}

//==============================================================================
TEST_F (PerformancePanel, EqDragPickAndWheel)
{
    show (26, 0);
    // The counter is a local object while the processor belongs to the fixture, so it is removed
    // as a listener at the end of the test.
    GestureCounter gestures;
    processor->addListener (&gestures);
    freshUndo();

    // Band 1 at 100 Hz, 0 dB: drag it to the top left of the picture.
    const auto handle = panel->getEqHandle (0);
    // The picture runs from y = 35 to y = 400 and 0 dB lies in its middle, at 217.5.
    EXPECT_NEAR (handle.y, (400.0f + 35.0f) / 2.0f, 1.0e-3);
    panel->mouseDown (mouseDragEventAt (*panel, handle, handle));
    EXPECT_EQ (panel->draggedBand, 0);
    // The target lies left of the panel, so the frequency has to stop at the lower end, 20 Hz. Its
    // height is 181.5 pixels above the middle; with 48 dB over 365 pixels that asks for about 23.9
    // dB, which the parameter range cuts to 18.
    panel->mouseDrag (mouseDragEventAt (*panel, { -50.0f, 36.0f }, handle));
    panel->mouseUp (mouseDragEventAt (*panel, { -50.0f, 36.0f }, handle, {}));
    EXPECT_NEAR (raw ("fxSlot1ParamEQP1"), 20.0f, 0.01f);
    EXPECT_NEAR (raw ("fxSlot1ParamEQP2"), 18.0f, 1.0e-3) << "the drag asks for +24, the range holds +18";
    // -1 means that no band is held.
    EXPECT_EQ (panel->draggedBand, -1);
    EXPECT_TRUE (gestures.balanced());
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Edit EQ band");
    // A drag writes both frequency and gain, perhaps many times; a single undo must still bring
    // the starting frequency back.
    processor->undoManager.undo();
    EXPECT_NEAR (raw ("fxSlot1ParamEQP1"), 100.0f, 0.01f) << "the whole drag is one step";

    // A press in the control row or far from every handle starts nothing.
    panel->mouseDown (mouseDragEventAt (*panel, { handle.x, 20.0f }, { handle.x, 20.0f }));
    EXPECT_EQ (panel->draggedBand, -1);

    // Two handles on one spot: the lower band wins the press; the wheel scales both.
    set ("fxSlot1ParamEQP4", 100.0f);
    // Each band owns three parameters in a row, frequency, gain and Q, so P4 is the second band's
    // frequency. At 100 Hz it lands on the first band's handle, and the assertion makes sure of
    // that before the shared spot is used.
    const auto shared = panel->getEqHandle (1);
    ASSERT_LT (shared.getDistanceFrom (panel->getEqHandle (0)), 0.01f);
    panel->mouseDown (mouseDragEventAt (*panel, shared, shared));
    EXPECT_EQ (panel->draggedBand, 0);
    panel->mouseUp (mouseDragEventAt (*panel, shared, shared, {}));
    // P3 and P6 are the Q values of the first and second band.
    const auto q1 = raw ("fxSlot1ParamEQP3"), q2 = raw ("fxSlot1ParamEQP6");
    juce::MouseWheelDetails wheel {};
    // A wheel step multiplies Q instead of adding to it: 0.25 must scale both values by exp (0.5),
    // about 1.65, whatever they were before.
    wheel.deltaY = 0.25f;
    panel->mouseWheelMove (mouseDragEventAt (*panel, shared, shared, {}), wheel);
    EXPECT_NEAR (raw ("fxSlot1ParamEQP3"), q1 * std::exp (0.5f), 0.01f);
    EXPECT_NEAR (raw ("fxSlot1ParamEQP6"), q2 * std::exp (0.5f), 0.01f);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Edit EQ band");
    EXPECT_TRUE (gestures.balanced());

    // A type change during a drag ends both gestures; later drag events change nothing.
    panel->mouseDown (mouseDragEventAt (*panel, shared, shared));
    ASSERT_EQ (panel->draggedBand, 0);
    // Code 3 means type 2, which is not the EQ. It is written directly while the button is still
    // down, so the panel learns of it only in the refresh, and that refresh has to close the
    // gestures the press opened.
    set ("fxSlot1TypeCode", 3.0f);
    panel->refresh();
    EXPECT_EQ (panel->draggedBand, -1);
    EXPECT_TRUE (gestures.balanced());
    const auto frozen = raw ("fxSlot1ParamEQP2");
    panel->mouseDrag (mouseDragEventAt (*panel, { 500.0f, 300.0f }, shared));
    // Compared exactly, because a late drag must not write the parameter at all, not even a nearly
    // equal value.
    EXPECT_EQ (raw ("fxSlot1ParamEQP2"), frozen);
    processor->removeListener (&gestures);
}

// Nothing here or in SetUp calls prepareToPlay, so the curve has to be drawn without a sample rate
// from a host. The test reads the curve back from the painted pixels and compares it with
// positions worked out from the frequency and gain axes.
TEST_F (PerformancePanel, EqCurveIsTheCookbookBellAtFortyEightKilohertzUnprepared)
{
    show (26, 0);
    // P13 to P16 switch the four bands. Only P15 is set to 1, so the third band alone shapes the
    // curve.
    for (int b = 1; b <= 4; ++b)
        set ("fxSlot1ParamEQP" + juce::String (12 + b), b == 3 ? 1.0f : 0.0f);
    // The third band starts at P7, after two bands of three parameters: 1000 Hz, +12 dB and a Q of
    // 1.
    set ("fxSlot1ParamEQP7", 1000.0f);
    set ("fxSlot1ParamEQP8", 12.0f);
    set ("fxSlot1ParamEQP9", 1.0f);

    juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    {
        // The inner scope ends the Graphics object before pixels are read from the image.
        juce::Graphics g (image);
        panel->paint (g);
    }
    // The bell's peak is +12 dB at 1 kHz, where band 3's handle sits; just
    // beside the handle the curve is still at the peak, and far below 1 kHz at 0 dB.
    const auto area = panel->getPictureArea();
    // The frequency axis is logarithmic from 20 Hz to 20 kHz, three decades. For 1 kHz this gives
    // log (50) / log (1000) = 0.566, which is column 566 of the 0..999 range.
    const auto peakColumn = (int) std::round (std::log (1000.0 / 20.0) / std::log (1000.0) * (panel->getWidth() - 1));
    // The full height spans 48 dB with 0 dB in the middle, so +12 dB lies a quarter of the height
    // above it: 217.5 - 91.25 = 126.25.
    const auto yForDb = [&area] (float db) { return area.getY() + area.getHeight() / 2.0f - db * area.getHeight() / 48.0f; };
    const auto accent = orvel::ui::makeThemePalette (0).accentRole5; // EQ family
    // Finds the curve in one column as the row whose colour is nearest to the accent, by the
    // summed difference of red, green and blue. A nearest match is used because antialiasing and
    // blending may leave no pixel with the exact colour; on a tie the upper row wins.
    const auto curveY = [&] (int column)
    {
        int found = -1;
        float best = 1.0e9f;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (column, y);
            const auto d = (float) (std::abs (p.getRed() - accent.getRed()) + std::abs (p.getGreen() - accent.getGreen())
                                    + std::abs (p.getBlue() - accent.getBlue()));
            if (d < best)
            {
                best = d;
                found = y;
            }
        }
        return (float) found;
    };
    // Eight columns to the side, the handle no longer hides the curve, and the bell has hardly
    // fallen from its peak.
    EXPECT_NEAR (curveY (peakColumn - 8), yForDb (12.0f), 2.0f);
    // Column 5 is about 20.7 Hz, far enough below the bell for the curve to be back at 0 dB.
    EXPECT_NEAR (curveY (5), yForDb (0.0f), 2.0f);
    const auto handle = orvel::ui::makeThemePalette (0).accentRole6;
    // The handle is checked for its exact colour, so it has to be opaque at its centre and painted
    // over the curve.
    EXPECT_EQ (image.getPixelAt (peakColumn, (int) yForDb (12.0f)), handle);
}

//==============================================================================
TEST_F (PerformancePanel, PresetsMenuAndFileStep)
{
    std::vector<std::pair<juce::String, int>> items;
    // A std::function rather than a plain lambda, since it calls itself for each submenu and hands
    // down the path so far, such as "Factory effects/Character Delay/".
    std::function<void (const juce::PopupMenu&, const juce::String&)> walk = [&] (const juce::PopupMenu& m, const juce::String& path)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            // An item with a submenu is walked into and not listed itself. Entries with id 0, such
            // as separators and headings, cannot be chosen and are left out.
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                walk (*item.subMenu, path + item.text + "/");
            else if (item.itemID != 0)
                items.emplace_back (path + item.text, item.itemID);
        }
    };
    walk (panel->createPresetsMenu(), "");
    // Gives -1 for a path that is not in the menu, so a renamed or missing entry fails the
    // comparison with its id.
    const auto idOf = [&items] (const juce::String& path)
    {
        for (const auto& [p, id] : items)
            if (p == path)
                return id;
        return -1;
    };
    EXPECT_EQ (idOf ("Factory racks/Ambient Send"), 20);
    EXPECT_EQ (idOf ("Factory racks/Drive + POST Master"), 21);
    EXPECT_EQ (idOf ("Factory racks/Parallel Texture"), 22);
    EXPECT_EQ (idOf ("Save effect..."), 1);
    EXPECT_EQ (idOf ("Load rack..."), 4);
    // Effect ids are 1000 + 32 * type + mode. Type 15 in mode 2 gives 1000 + 480 + 2 = 1482, the
    // same id that is chosen by hand below.
    EXPECT_EQ (idOf ("Factory effects/Character Delay/Reverse"), 1482);

    panel->handlePresetsMenuResult (1000 + 32 * 15 + 2);
    EXPECT_EQ (processor->getEffectiveFxSlotType (0), 15);

    // The file step: a saved effect reloads; a rack file is refused as an effect.
    const auto folder = juce::File::createTempFile ("fxfiles");
    // createTempFile only picks an unused name, so the directory has to be made before files can
    // be written into it.
    folder.createDirectory();
    const auto effectFile = folder.getChildFile ("e.ovfx"), rackFile = folder.getChildFile ("r.ovfx");
    // The tree is taken while the slot holds type 15. The slot then moves to type 19 before the
    // file is written, so a step that saved the current state instead of the given tree would
    // bring back 19.
    const auto tree = processor->createFxPresetTree (0, false); // taken now, written later
    processor->applyFactoryFxEffect (0, 19, 0);
    // The first flag chooses saving (true) or loading (false), the second a rack (true) or a
    // single effect (false). A load takes an empty tree because its content comes from the file.
    EXPECT_TRUE (orvel::ui::runFxPresetFileStep (*processor, effectFile, true, false, tree, 0));
    EXPECT_TRUE (orvel::ui::runFxPresetFileStep (*processor, rackFile, true, true, processor->createFxPresetTree (0, true), 0));
    EXPECT_TRUE (orvel::ui::runFxPresetFileStep (*processor, effectFile, false, false, {}, 0));
    EXPECT_EQ (processor->getEffectiveFxSlotType (0), 15) << "the file holds the moment of the menu choice";

    processor->applyFactoryFxEffect (0, 19, 0);
    // The kinds are refused both ways round, a rack as an effect and an effect as a rack. The slot
    // was set to type 19 first, so a load that slipped through would show as type 15.
    EXPECT_FALSE (orvel::ui::runFxPresetFileStep (*processor, rackFile, false, false, {}, 0));
    EXPECT_FALSE (orvel::ui::runFxPresetFileStep (*processor, effectFile, false, true, {}, 0));
    EXPECT_EQ (processor->getEffectiveFxSlotType (0), 19) << "a refused load changes nothing";

    // A file that is not XML must be reported as a failed load, just like one of the wrong kind.
    const auto notXml = folder.getChildFile ("x.ovfx");
    notXml.replaceWithText ("no markup here");
    EXPECT_FALSE (orvel::ui::runFxPresetFileStep (*processor, notXml, false, false, {}, 0));
    // The checks since the folder was made are all EXPECT, which do not leave the test on failure,
    // so this clean-up is reached after a failed check too.
    folder.deleteRecursively();
}

//==============================================================================
TEST_F (PerformancePanel, EveryPictureRendersFinitelyAndSmallAreasStayEmpty)
{
    const auto palette = orvel::ui::makeThemePalette (0);
    juce::Image image (juce::Image::ARGB, 900, 300, true);
    // No pixels are compared in these two loops; what is asked is that every type and mode draws
    // to the end. One image can therefore be reused for all of them.
    for (int type = 0; type <= 29; ++type)
    {
        // Type 14 is drawn in mode 6, the other extended types in mode 0.
        if (type >= 14)
            processor->applyFactoryFxEffect (0, type, type == 14 ? 6 : 0);
        else
            set ("fxSlot1TypeCode", (float) type + 1.0f);
        // Once at rest and once at a later, uneven moment of the animation.
        for (const auto phase : { 0.0f, 3.7f })
        {
            juce::Graphics g (image);
            FxPerformancePanel::drawEffectVisual (g, { 0, 35, 900, 265 }, palette, type, *panel, phase);
        }
    }
    for (int mode = 0; mode <= 12; ++mode)
        for (const bool freeze : { false, true })
        {
            // A fresh struct for each round, so fields not set here keep their defaults. Mode 12
            // is drawn as the classic reverb.
            FxPerformancePanel::ReverbSpaceInfo info;
            info.classic = mode == 12;
            info.mode = mode;
            info.freeze = freeze;
            // One mode gets a decay that is not a number, which must not upset the drawing; the
            // others run from 3 to 15 seconds.
            info.decaySeconds = mode == 3 ? std::nanf ("") : 3.0f + (float) mode;
            info.preDelayMs = 500.0f;
            info.width = 0.5f;
            juce::Graphics g (image);
            FxPerformancePanel::drawReverbSpace (g, { 0, 35, 900, 265 }, palette, info, 2.0f);
        }

    // 100 x 60 and 30 wide: no plot, nothing drawn at all, texts included.
    for (const auto& area : { juce::Rectangle<float> (0, 0, 100, 60), juce::Rectangle<float> (0, 0, 30, 200) })
    {
        // The image is larger than both areas, so drawing that strays outside the area is caught
        // as well. It starts fully transparent, and one pixel with any alpha ends the search.
        juce::Image small (juce::Image::ARGB, 120, 220, true);
        juce::Graphics g (small);
        FxPerformancePanel::drawEffectVisual (g, area, palette, 1, *panel, 0.0f);
        bool blank = true;
        for (int x = 0; x < 120 && blank; ++x)
            for (int y = 0; y < 220 && blank; ++y)
                blank = small.getPixelAt (x, y).getAlpha() == 0;
        EXPECT_TRUE (blank) << area.toString();
    }
}

// The Space picture keeps what does not move as a picture: every input it
// shows must still reach the screen, and going back shows the first picture.
TEST (FxPictureCache, TheSpacePictureFollowsEachInputThemeAndLanguage)
{
    using Info = FxPerformancePanel::ReverbSpaceInfo;
    // The size and area are fixed here, so two pictures can differ only through the info, theme,
    // phase or current language.
    const auto render = [] (const Info& info, int theme, float phase)
    {
        juce::Image image (juce::Image::ARGB, 900, 300, true);
        juce::Graphics g (image);
        FxPerformancePanel::drawReverbSpace (g, { 0, 35, 900, 265 }, orvel::ui::makeThemePalette (theme), info, phase);
        return image;
    };
    const auto same = orvel::test::samePixels;

    // Pins the interface language, because the picture contains text and the first image is the
    // reference for all later ones.
    orvel::test::ScopedInterfaceSettings english ("en", 0);
    Info base;
    base.classic = false;
    base.mode = 1;
    base.decaySeconds = 4.0f;
    base.preDelayMs = 40.0f;
    base.width = 0.5f;
    base.mix = 0.3f;
    const auto first = render (base, 0, 0.0f);

    const std::pair<const char*, std::function<void (Info&)>> changes[] {
        { "decay", [] (Info& i) { i.decaySeconds = 9.0f; } },
        { "pre-delay", [] (Info& i) { i.preDelayMs = 400.0f; } },
        { "damping", [] (Info& i) { i.damping = 0.9f; } },
        { "width", [] (Info& i) { i.width = 1.0f; } },
        { "mix", [] (Info& i) { i.mix = 0.9f; } },
        { "mode", [] (Info& i) { i.mode = 8; } },
        { "freeze", [] (Info& i) { i.freeze = true; } },
    };
    for (const auto& [name, change] : changes)
    {
        // Starts from the base again each time, so each difference comes from that one input and
        // not from a change made before it.
        auto info = base;
        change (info);
        EXPECT_FALSE (same (render (info, 0, 0.0f), first)) << name;
    }
    EXPECT_FALSE (same (render (base, 3, 0.0f), first)) << "theme";
    EXPECT_FALSE (same (render (base, 0, 2.5f), first)) << "phase moves the reflections' dots";
    {
        // Lives in its own scope, so English is back for the last comparison.
        orvel::test::ScopedInterfaceSettings german ("de", 0);
        EXPECT_FALSE (same (render (base, 0, 0.0f), first)) << "language";
    }
    // Theme, phase and language have all changed since the first picture. Drawing the base again
    // must give the same pixels, with nothing left over from those renders.
    EXPECT_TRUE (same (render (base, 0, 0.0f), first));
}

TEST_F (PerformancePanel, VisualQualityOffStopsTheMotion)
{
    // The setting is a property of the state tree and not a parameter; passing no undo manager
    // keeps the change out of the undo history.
    processor->parameterState.state.setProperty ("uiVisualQuality", 0, nullptr);
    EXPECT_EQ (panel->animationPhase (0.001), 0.0f);
    processor->parameterState.state.setProperty ("uiVisualQuality", 2, nullptr);
    EXPECT_GT (panel->animationPhase (0.001), 0.0f);
}

// In a left-to-right language both texts may use the whole band, since they are set from opposite
// ends. In a right-to-left language the band is divided, and the leading text gets the right-hand
// part.
TEST (FxPictureTexts, RightToLeftKeepsTheTwoTextsOfABandApart)
{
    // Starts at x = 10 rather than 0, so a split that forgot the band's own offset would miss the
    // edges checked below.
    const juce::Rectangle<float> band (10.0f, 0.0f, 500.0f, 18.0f);
    {
        orvel::test::ScopedInterfaceSettings english ("en", 0);
        const auto [leading, trailing] = orvel::ui::splitBandForReadingOrder (band, "TRANSFER / HARMONICS");
        EXPECT_EQ (leading, band);
        EXPECT_EQ (trailing, band);
    }
    orvel::test::ScopedInterfaceSettings arabic ("ar", 0);
    const auto [leading, trailing] = orvel::ui::splitBandForReadingOrder (band, "TRANSFER / HARMONICS");
    // The two parts must not overlap, and together they still reach both outer edges of the band.
    EXPECT_FALSE (leading.intersects (trailing));
    EXPECT_EQ (leading.getRight(), band.getRight()) << "the leading text reads from the right edge";
    EXPECT_EQ (trailing.getX(), band.getX());
}

TEST (FxPictureFormulas, TransferShapesAndTailSpans)
{
    using namespace orvel::ui::fxpicture;
    // A folded Distortion at drive gain 4 stays within -1..1 (v 0.07..0.93).
    for (int i = 0; i <= 240; ++i)
    {
        // The initialiser starts with type 1, mode 3 and a drive gain of 4; the second argument is
        // the position across the picture, sampled at 241 points from 0 to 1.
        const auto v = transferCurveAt ({ 1, 3, 4.0f, 0.0f, 1.0f, 0.0f }, (float) i / 240.0f);
        ASSERT_GE (v, 0.07f - 1.0e-5f) << i;
        ASSERT_LE (v, 0.93f + 1.0e-5f) << i;
    }
    // A Fuzz in hard clip is flat outside s = -1..1.
    const TransferShape clip { 19, 1, 4.0f, 0.0f, 1.0f, 0.0f };
    // Heights count downwards, as screen rows do: the left end of the curve gives 0.93, the right
    // side 0.07 and the middle 0.5. Equal values at 0.0 and 0.3 show the flat, clipped stretch.
    EXPECT_NEAR (transferCurveAt (clip, 0.0f), 0.93f, 1.0e-6f);
    EXPECT_NEAR (transferCurveAt (clip, 0.3f), 0.93f, 1.0e-6f);
    EXPECT_NEAR (transferCurveAt (clip, 0.7f), 0.07f, 1.0e-6f);
    EXPECT_NEAR (transferCurveAt (clip, 0.5f), 0.5f, 1.0e-6f);

    struct Case
    {
        float decay, span;
    };
    // The span has a floor of 6 seconds, which 0, 3 and an invalid decay all get. A decay of 12 is
    // given some room and shown over 15, while 30 is shown over exactly 30.
    for (const auto& c : { Case { 3.0f, 6.0f }, Case { 12.0f, 15.0f }, Case { 0.0f, 6.0f }, Case { 30.0f, 30.0f },
                           Case { std::nanf (""), 6.0f } })
        EXPECT_EQ (tailSpanSeconds (c.decay), c.span) << c.decay;
    // 500 ms of a 6 second span is 0.5 / 6 = 0.0833. 3000 ms would be half the span and is held at
    // 0.3, which leaves most of the width for the tail; an invalid time counts as no pre-delay.
    EXPECT_NEAR (preDelayFraction (500.0f, 6.0f), 0.0833f, 1.0e-4f);
    EXPECT_EQ (preDelayFraction (3000.0f, 6.0f), 0.3f);
    EXPECT_EQ (preDelayFraction (std::nanf (""), 6.0f), 0.0f);
}

TEST_F (PerformancePanel, WithVisualsOffThePictureRedrawsOnlyOnChange)
{
    processor->parameterState.state.setProperty ("uiVisualQuality", 0, nullptr);
    show (14, 1);
    panel->refresh();
    // Taken after a refresh that has already dealt with the new type, so the counts that follow
    // start from a picture at rest.
    const auto settled = panel->pictureRepaints;
    panel->refresh();
    panel->refresh();
    EXPECT_EQ (panel->pictureRepaints, settled) << "nothing changed, nothing redrawn";
    set ("fxSlot1SpaceP2", 80.0f);
    panel->refresh();
    // Exactly one more: the change is drawn once and not again by later refreshes.
    EXPECT_EQ (panel->pictureRepaints, settled + 1);

    // With visuals on, the picture moves only while a voice sounds.
    processor->parameterState.state.setProperty ("uiVisualQuality", 2, nullptr);
    panel->refresh();
    panel->refresh();
    EXPECT_EQ (panel->pictureRepaints, settled + 1) << "nothing sounds: nothing moves";
    // Stands in for a sounding voice without running any audio; the panel reads this count to
    // decide whether its picture moves.
    processor->performanceStats.activeVoices = 1;
    panel->refresh();
    panel->refresh();
    // Two refreshes with a voice sounding add two redraws to the one from the parameter change.
    EXPECT_EQ (panel->pictureRepaints, settled + 3) << "animated pictures redraw every tick";
    processor->performanceStats.activeVoices = 0;
}

// The grain picture strokes each grain over its own span and the shared
// baseline once per stretch; it must look like every grain stroked whole
// (the straightforward picture, drawn here over the same grid), including
// grains cut by the plot's ends, wide overlapping windows and many grains.
TEST_F (PerformancePanel, GrainWindowsLookLikeEveryGrainStrokedWhole)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const auto palette = orvel::ui::makeThemePalette (0);
    const auto role = orvel::ui::accentRoleForFxType (21);
    const juce::Colour roles[] { palette.accentRole1, palette.accentRole2, palette.accentRole3, palette.accentRole4,
                                 palette.accentRole5, palette.accentRole6, palette.accentRole7 };
    // Roles count from 1 while the array counts from 0; a role outside 1..7 falls back to the
    // general accent colour.
    const auto accent = role >= 1 && role <= 7 ? roles[role - 1] : palette.accent;
    // With the margins taken off as below, the plot comes out at x = 16, y = 66, 1063 wide and 423
    // high. The images are 520 high because the area ends at 35 + 485.
    const juce::Rectangle<float> area (0, 35, 1095, 485);
    // The plot inside the picture's margins, title and caption bands.
    const juce::Rectangle<float> plot (16.0f, 35.0f + 8.0f + 18.0f + 5.0f, 1095.0f - 28.0f - 4.0f, 485.0f - 16.0f - 36.0f - 10.0f);

    struct Case
    {
        float size, density, spray, speed, freeze, phase;
    };
    // The density decides the number of grains, 2 + (int) (0.12 * density): 70 gives 10, 0 gives 2
    // and 100 gives 14. The size decides the width, 0.0008 of the plot per unit: 30 gives 0.024
    // and 560 gives 0.448, close to the limits of 0.02 and 0.45.
    const Case cases[] {
        { 100.0f, 70.0f, 0.0f, 0.0f, 1.0f, 0.0f },     // ten narrow grains, still
        { 30.0f, 0.0f, 60.0f, 0.0f, 1.0f, 0.0f },      // two narrowest grains, sprayed
        { 560.0f, 100.0f, 30.0f, 2.0f, 0.0f, 3.7f },   // widest windows, overlapping everywhere
        { 150.0f, 100.0f, 100.0f, 4.0f, 0.0f, 11.3f }, // many grains drifting off both ends
    };
    processor->applyFactoryFxEffect (0, 21, 0);
    panel->selectSlot (0);
    for (const auto& c : cases)
    {
        const std::pair<const char*, float> values[] { { "P1", c.size }, { "P3", c.density }, { "P4", c.spray },
                                                       { "P5", c.speed }, { "P6", c.freeze } };
        for (const auto& [suffix, value] : values)
            set ("fxSlot1Buffer" + juce::String (suffix), value);
        // Counts from 0, so p (0) is P1, the size, and p (5) is P6, the freeze. The values are
        // read back through the panel, so the reference uses what the parameters really hold and
        // not the raw numbers of the table.
        const auto p = [&] (int k) { return (float) panel->getEffectiveSlotValue ("BufferP" + juce::String (k + 1)); };

        juce::Image drawn (juce::Image::ARGB, 1095, 520, true), whole (juce::Image::ARGB, 1095, 520, true);
        {
            juce::Graphics g (drawn);
            // Both images start from the same opaque background, so the translucent strokes blend
            // over equal colours.
            g.fillAll (palette.panel);
            FxPerformancePanel::drawEffectVisual (g, area, palette, 21, *panel, c.phase);
        }
        {
            juce::Graphics g (whole);
            g.fillAll (palette.panel);
            // Turns fractions of the plot into pixels, with 0, 0 at the top left and 1, 1 at the
            // bottom right.
            const auto at = [&] (float fx, float fy) { return juce::Point<float> (plot.getX() + plot.getWidth() * fx, plot.getY() + plot.getHeight() * fy); };
            g.setColour (palette.outline.withAlpha (0.25f));
            for (int i = 1; i <= 3; ++i)
                g.drawLine ({ at (0.0f, (float) i / 4.0f), at (1.0f, (float) i / 4.0f) }, 1.0f);
            g.setColour (palette.outline.withAlpha (0.12f));
            for (int i = 1; i <= 7; ++i)
                g.drawLine ({ at ((float) i / 8.0f, 0.0f), at ((float) i / 8.0f, 1.0f) }, 1.0f);

            const auto grains = juce::jlimit (0, 64, 2 + (int) (0.12f * p (2)));
            const auto width = juce::jlimit (0.02f, 0.45f, p (0) * 0.0008f);
            // Freeze stops the movement altogether. Otherwise it grows with phase and speed: in
            // the last case 11.3 * 0.1 * 4 = 4.52 plot widths, of which only the fraction counts
            // after the wrap below.
            const auto drift = p (5) > 0.5f ? 0.0f : c.phase * 0.1f * p (4);
            for (int j = 0; j < grains; ++j)
            {
                // Golden ratio steps wrapped to 0..1 spread the grains without regular gaps: 0,
                // 0.618, 0.236 and so on.
                const auto position = (0.618034f * (float) j + drift) - std::floor (0.618034f * (float) j + drift);
                // The spray moves a grain by at most 0.0015 of the plot per unit, so 0.15 at 100.
                // This is added after the wrap, which is how a centre can leave 0..1 and the
                // plot's end can cut the grain.
                const auto centre = position + p (3) * 0.0015f * std::sin (71.0f * (float) j);
                // Varies from grain to grain between 0.3 and 1.0.
                const auto height = 0.35f * std::sin (17.0f * (float) j) + 0.65f;
                juce::Path path;
                for (int i = 0; i <= 240; ++i)
                {
                    // The distance from the centre in grain widths. The raised cosine below is 1
                    // at the centre and reaches 0 at a distance of 1, so it joins the baseline
                    // without a step.
                    const auto x = ((float) i / 240.0f - centre) / width;
                    const auto window = std::abs (x) <= 1.0f ? 0.5f * std::cos (pi * x) + 0.5f : 0.0f;
                    const auto point = at ((float) i / 240.0f, juce::jlimit (0.0f, 1.0f, 0.9f - 0.7f * height * window));
                    if (i == 0)
                        path.startNewSubPath (point);
                    else
                        path.lineTo (point);
                }
                // Later grains are stronger, from 0.22 for the first to 0.67 for the last of ten.
                // Since the strokes are translucent, their order is part of the picture.
                orvel::ui::strokeGlowPath (g, path, accent.withAlpha (0.5f * (float) j / (float) grains + 0.22f), 1.2f);
            }
        }

        int largest = 0;
        double total = 0.0;
        // Six extra rows above and below the plot take in glow that spills over its edge, and the
        // columns cover the whole image for the same reason at both ends.
        const auto rows = plot.expanded (0.0f, 6.0f).toNearestInt();
        for (int y = rows.getY(); y < rows.getBottom(); ++y)
            for (int x = 0; x < 1095; ++x)
            {
                const auto a = drawn.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                for (const auto d : { std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()) })
                {
                    // The largest difference catches a single wrong spot, the total a faint error
                    // spread over the picture.
                    largest = juce::jmax (largest, d);
                    total += d;
                }
            }
        // Rounding differs where many translucent layers meet on a row's edge, by a few steps.
        EXPECT_LE (largest, 16) << c.size << " " << c.density;
        EXPECT_LT (total / (3.0 * rows.getWidth() * 1095), 0.1) << c.size << " " << c.density;
    }
}

// The picture's card is kept between paints: after a theme or size change the
// panel must paint what a panel painting for the first time paints.
TEST_F (PerformancePanel, TheKeptCardFollowsThemeAndSizeAsAFirstPaintDoes)
{
    // With visuals off the animation stands still, so two paints at different times can be
    // compared pixel by pixel.
    processor->parameterState.state.setProperty ("uiVisualQuality", 0, nullptr);
    show (21);
    OrvelLookAndFeel lookAndFeel;
    panel->setLookAndFeel (&lookAndFeel);
    const auto paint = [] (FxPerformancePanel& p)
    {
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (image);
        p.paintEntireComponent (g, false);
        return image;
    };
    // Builds a second panel on the same processor, with the same look, bounds and slot. It has no
    // card from an earlier paint, so its image is the reference for the panel that has one.
    const auto firstPaint = [&]
    {
        FxPerformancePanel other (*processor);
        other.setLookAndFeel (&lookAndFeel);
        other.setBounds (panel->getBounds());
        other.selectSlot (0);
        auto image = paint (other);
        // The look is taken off again before the panel is destroyed, so no component leaves still
        // attached to it.
        other.setLookAndFeel (nullptr);
        return image;
    };
    const auto same = orvel::test::samePixels;

    // Besides giving an image to compare at the end, this paint makes the card that the following
    // changes have to replace.
    const auto before = paint (*panel);
    // The changes build on each other: the smaller size stays in force when the theme goes back.
    const std::pair<const char*, std::function<void()>> changes[] {
        // As the editor changes the theme: the look's palette, then a look-and-feel change.
        { "theme", [&] { lookAndFeel.setTheme (3); panel->sendLookAndFeelChange(); } },
        { "size", [&] { panel->setBounds (0, 0, 900, 380); } },
        { "theme back", [&] { lookAndFeel.setTheme (0); panel->sendLookAndFeelChange(); } },
    };
    for (const auto& [name, change] : changes)
    {
        change();
        // The first paint after a change may rebuild the card; the comparison takes the second
        // one, so a picture painted from the kept card is tested too.
        paint (*panel);
        EXPECT_TRUE (same (paint (*panel), firstPaint())) << name;
    }
    // The theme is back at 0 here, so only the size still differs from the first image. It also
    // shows that the pixel comparison can tell two images apart.
    EXPECT_FALSE (same (paint (*panel), before)) << "the size changed";
    // The look is a local of this test and is destroyed before the fixture's panel, so the panel
    // must let go of it first.
    panel->setLookAndFeel (nullptr);
}
