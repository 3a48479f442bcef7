// The oscillator lab, its FM view and the operator envelope editor, on a real
// processor, headless, driven with mouse and key events.
#include "EditorTestSupport.h"
#include "ImageCompare.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/OrvelFmEnvelopeEditor.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"

#include <functional>
#include <optional>
#include <thread>

using orvel::test::findById;
using orvel::test::mouseEventAt;

// Gives the tests one place to reach into the panel. The references point at its live members, so
// they must not outlive the panel.
struct OrvelOscillatorLabTestAccess
{
    // Delivers the pending parameter notification as the message loop would.
    static void deliver (OrvelOscillatorLabPanel& lab) { lab.handleUpdateNowIfNeeded(); }
    // Indices 1 and 2 belong to oscillator A, and 3 and 4 to oscillator B, with 3 as B's wave
    // dial.
    static OrvelDial& sourceDial (OrvelOscillatorLabPanel& lab, int i) { return lab.sourceDials[(size_t) i]; }
    static juce::ComboBox& sourceBox (OrvelOscillatorLabPanel& lab, int i) { return lab.sourceBoxes[(size_t) i]; }
    static juce::TextButton& fmButton (OrvelOscillatorLabPanel& lab, int i) { return lab.fmOscillatorButtons[(size_t) i]; }
    static juce::Label& status (OrvelOscillatorLabPanel& lab) { return lab.fmStatusLabel; }
    // k counts from 0 while the parameter names count from 1, so k = 0 edits the fm4Op1
    // parameters.
    static OrvelFmEnvelopeEditor& envelope (OrvelOscillatorLabPanel& lab, int k) { return *lab.envelopeEditors[(size_t) k]; }
    static juce::ComboBox& editBox (OrvelOscillatorLabPanel& lab) { return lab.editOscillatorBox; }
    static juce::Rectangle<int> previewArea (OrvelOscillatorLabPanel& lab, int o) { return lab.previewArea (o); }
};
using Lab = OrvelOscillatorLabTestAccess;

namespace
{
// Gives each test its own processor and panel, so parameter values and undo history never carry
// over from one test to the next.
class OscillatorLab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lab = std::make_unique<OrvelOscillatorLabPanel> (processor);
        lab->setLookAndFeel (&lookAndFeel);
        // The diagram test relies on this size, as it paints into an image of 1560 by 790 and
        // reads positions from it.
        lab->setBounds (0, 0, 1560, 790);
    }

    void TearDown() override
    {
        // The panel must let go of the look and feel, and be destroyed, while the fixture's look
        // and feel and processor still exist.
        lab->setLookAndFeel (nullptr);
        lab.reset();
    }

    // The parameter stores a normalised 0 to 1 value; this converts it to the units the tests are
    // written in. The id must name an existing parameter, as the pointer is used directly.
    float value (const juce::String& id) const
    {
        const auto* parameter = processor.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Takes real units and changes the parameter with notification, as a control would. The
    // panel's own update may still be pending afterwards, which is why tests call Lab::deliver
    // before they look at labels or bindings.
    void set (const juce::String& id, float v)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    }

    // Members are built in this order and destroyed in reverse, so the environment is in place
    // before the processor and panel exist and goes last.
    orvel::test::ScopedEditorEnvironment environment;
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<OrvelOscillatorLabPanel> lab;
};
} // namespace

TEST_F (OscillatorLab, AnEngineChangeRebindsRelabelsAndEnables)
{
    EXPECT_EQ (lab->getComponentID(), "tone.sourceLab");
    EXPECT_EQ (lab->getWaveParameterId (0), "wavetablePosition");
    EXPECT_EQ (lab->getWaveParameterId (1), "osc2WavetablePosition");
    auto& engineBox = *dynamic_cast<juce::ComboBox*> (findById (*lab, "tone.source.osc2Engine"));
    auto& shapeBox = *dynamic_cast<juce::ComboBox*> (findById (*lab, "tone.source.osc2SourceShape"));
    const auto wavetableTip = engineBox.getTooltip();
    EXPECT_FALSE (shapeBox.isEnabled());

    // Combo box ids start at 1 because JUCE keeps 0 for "nothing selected", so id 2 stands for
    // parameter value 1.
    engineBox.setSelectedId (2, juce::sendNotificationSync); // the user picks "Vintage"
    // The parameter has changed at once; the rebinding and relabelling checked below come with the
    // delivered update.
    EXPECT_FLOAT_EQ (value ("osc2Engine"), 1.0f);
    Lab::deliver (*lab);
    EXPECT_EQ (lab->getWaveParameterId (1), "osc2Wave");
    EXPECT_EQ (Lab::sourceDial (*lab, 3).getSlider().getName(), "osc2Wave");
    EXPECT_EQ (Lab::sourceDial (*lab, 4).getLabelText(), "BODY");
    EXPECT_TRUE (shapeBox.isEnabled());
    EXPECT_TRUE (Lab::sourceDial (*lab, 4).isEnabled());
    EXPECT_NE (engineBox.getTooltip(), wavetableTip);

    // Oscillator A reads wavetablePosition on the Wavetable engine, its own Wave on another one.
    set ("osc1Engine", 4.0f);
    Lab::deliver (*lab);
    EXPECT_EQ (lab->getWaveParameterId (0), "osc1Wave");
    EXPECT_EQ (Lab::sourceDial (*lab, 1).getLabelText(), "CHARACTER");
    EXPECT_FALSE (Lab::sourceDial (*lab, 1).isEnabled());
    EXPECT_TRUE (Lab::sourceDial (*lab, 2).isEnabled());

    // Hidden, a change waits until the panel shows again.
    environment.showing = false;
    set ("osc2Engine", 3.0f);
    Lab::deliver (*lab);
    EXPECT_EQ (Lab::sourceDial (*lab, 4).getLabelText(), "BODY");
    environment.showing = true;
    // The visible flag is still true here, and setVisible does nothing when the flag does not
    // change, so it has to go off before it can come on and trigger the refresh.
    lab->setVisible (false);
    lab->setVisible (true);
    EXPECT_EQ (Lab::sourceDial (*lab, 4).getLabelText(), "BRIGHTNESS");
}

TEST_F (OscillatorLab, PreviewsRepaintOnlyWhereTheSamplesChanged)
{
    // Brings the previews up to date first, so that the counts taken next are a settled baseline.
    lab->refreshPreview();
    std::array<int, 4> before {};
    for (int o = 0; o < 4; ++o)
        before[(size_t) o] = lab->getPreviewRepaints (o);
    // Nothing has changed since the last refresh, so this one must not add to any count. If it
    // did, the totals below would be one too high.
    lab->refreshPreview();
    set ("osc3WavetablePosition", 70.0f);
    lab->refreshPreview();
    // Index 2 is the third oscillator, whose position was moved; it gains exactly one repaint and
    // the other three gain none.
    for (int o = 0; o < 4; ++o)
        EXPECT_EQ (lab->getPreviewRepaints (o), before[(size_t) o] + (o == 2 ? 1 : 0)) << o;

    lab->setFmMode (true);
    set ("osc3WavetablePosition", 10.0f);
    lab->refreshPreview();
    // The count still includes the single repaint from before the switch to FM, hence + 1 and not
    // + 2.
    EXPECT_EQ (lab->getPreviewRepaints (2), before[2] + 1) << "the FM view renders no preview";
}

// The previews are kept as painted layers: a changed wave must still show,
// and only where it changed.
TEST_F (OscillatorLab, APaintedPreviewFollowsItsSamples)
{
    // Refreshes the samples before painting, then draws the panel with its children into a cleared
    // image.
    const auto paint = [this]
    {
        lab->refreshPreview();
        juce::Image image (juce::Image::ARGB, lab->getWidth(), lab->getHeight(), true);
        juce::Graphics g (image);
        lab->paintEntireComponent (g, false);
        return image;
    };
    // Counts the pixels that differ inside the area, so a change can be tied to one oscillator's
    // preview.
    const auto differing = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    const auto first = paint();
    EXPECT_EQ (differing (first, paint(), first.getBounds()), 0) << "a repaint from the layers draws the same picture";
    set ("osc3WavetablePosition", 70.0f);
    const auto moved = paint();
    for (int o = 0; o < 4; ++o)
    {
        // The moved preview needs more than 100 changed pixels, so a few stray ones do not count
        // as a new wave, while the others may not differ by a single pixel.
        const auto n = differing (first, moved, Lab::previewArea (*lab, o));
        if (o == 2)
            EXPECT_GT (n, 100) << "the moved wave is drawn";
        else
            EXPECT_EQ (n, 0) << o;
    }
}

// The FM view's knobs and envelope editors are kept as painted layers: after
// each change the kept picture must be exactly what a first paint gives (one
// on a thread of its own, whose kept layers are still empty), and each change
// must show.
TEST_F (OscillatorLab, FmViewKeptLayersFollowValuesThemeAndLanguage)
{
    lab->setFmMode (true);
    const auto paint = [this]
    {
        juce::Image image (juce::Image::ARGB, lab->getWidth(), lab->getHeight(), true);
        juce::Graphics g (image);
        lab->paintEntireComponent (g, false);
        return image;
    };
    // Searches the panel's direct children only and relies on each dial being named after its
    // parameter.
    const auto dial = [this] (const juce::String& parameterId)
    {
        for (auto* child : lab->getChildren())
            if (auto* d = dynamic_cast<OrvelDial*> (child); d != nullptr && d->getName() == parameterId)
                return d;
        ADD_FAILURE() << parameterId;
        return static_cast<OrvelDial*> (nullptr);
    };
    // Declared outside the steps so that the language a step sets stays in force after its lambda
    // returns, while both pictures are painted.
    std::optional<orvel::test::ScopedInterfaceSettings> language;

    // The steps build on each other and are not undone in between, so their order matters: the
    // text size step, for instance, keeps German and changes only the second argument.
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } steps[] {
        { "operator ratio", [&] { set ("fm4Op1Ratio", 3.5f); } },
        { "operator level", [&] { set ("fm4Op2Level", 20.0f); } },
        { "envelope", [&] { set ("fm4Op3Attack", 800.0f); set ("fm4Op3Sustain", 30.0f); } },
        { "selected handle", [&] { Lab::envelope (*lab, 3).keyPressed (juce::KeyPress ('r', {}, 'r')); } },
        { "algorithm", [&] { set ("fm4Algorithm", 2.0f); } },
        { "modulation range", [&] {
              // Component properties are a plain value set that notifies nobody, so the kept
              // picture can follow this change only if painting itself takes the range into
              // account.
              auto& properties = dial ("fm4Op4Level")->getSlider().getProperties();
              properties.set (orvel::ui::properties::modRangeMin, 0.1);
              properties.set (orvel::ui::properties::modRangeMax, 0.6);
          } },
        { "disabled dial", [&] { dial ("fm4Op1Decay")->setEnabled (false); } },
        { "theme", [&] { lookAndFeel.setTheme (3); lab->sendLookAndFeelChange(); } },
        { "knob style", [&] { lookAndFeel.setTheme (7); lab->sendLookAndFeelChange(); } },
        { "language", [&] { language.emplace ("de", 0); } },
        { "text size", [&] { language.reset(); language.emplace ("de", 3); } },
    };

    auto previous = paint();
    for (const auto& step : steps)
    {
        step.apply();
        Lab::deliver (*lab);
        const auto kept = paint();
        juce::Image fresh;
        // Joined straight away, so this thread only waits while the other paints and the panel is
        // never painted by two threads at once.
        std::thread first ([&] { fresh = paint(); });
        first.join();
        // The two checks need each other. Matching the fresh picture rules out a stale layer, and
        // differing from the previous one rules out a step that changes nothing visible, which
        // would match trivially.
        EXPECT_TRUE (orvel::test::samePixels (kept, fresh)) << step.change;
        EXPECT_FALSE (orvel::test::samePixels (kept, previous)) << step.change << " shows";
        // Each step is compared with the one before it and not with the first picture, so every
        // single change has to show.
        previous = kept;
    }
}

TEST_F (OscillatorLab, FmSwitchRoundTripIsOneUndoStepEach)
{
    lab->setFmMode (true);
    auto& undo = processor.undoManager;
    set ("osc3Engine", 2.0f);
    // Engine 4 is FM, so oscillator A is already on when C is switched; this is why the status
    // below lists both.
    set ("osc1Engine", 4.0f);
    Lab::deliver (*lab);
    // Copying the state also writes pending parameter values into the tree. That has to come
    // before the history is cleared, or the setup could turn up later as an undo step of its own.
    processor.parameterState.copyState(); // the state as a saved project holds it
    undo.clearUndoHistory();

    auto& button = Lab::fmButton (*lab, 2);
    EXPECT_EQ (button.getButtonText(), "OSC C / FM OFF");
    button.onClick();
    EXPECT_FLOAT_EQ (value ("osc3Engine"), 4.0f);
    // The engine to go back to is kept in the state tree under the oscillator's number counted
    // from 1, so button index 2 uses fmReturnEngine3.
    EXPECT_EQ ((int) processor.parameterState.state["fmReturnEngine3"], 2);
    EXPECT_EQ (undo.getUndoDescription(), "Enable FM on OSC C");
    EXPECT_EQ (button.getButtonText(), "OSC C / FM ON");
    EXPECT_EQ (Lab::status (*lab).getText(), "FM ACTIVE / OSC A, C");
    EXPECT_TRUE (button.getTooltip().contains ("Hard Digital"));

    button.onClick();
    EXPECT_FLOAT_EQ (value ("osc3Engine"), 2.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Disable FM on OSC C");
    // Two clicks took the engine from 2 to 4 and back to 2. The first undo gives 4 and the second
    // gives 2, and nothing is left, so storing the return engine added no step of its own.
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (value ("osc3Engine"), 4.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (value ("osc3Engine"), 2.0f);
    EXPECT_FALSE (undo.canUndo());

    // The undo steps left C on engine 2, so A was the last one on FM and moving it away turns the
    // status to off.
    set ("osc1Engine", 0.0f);
    Lab::deliver (*lab);
    EXPECT_EQ (Lab::status (*lab).getText(), "FM OFF / Select an oscillator above to use the operators.");
}

TEST_F (OscillatorLab, OwnBankRebindsTheFmControlsOnlyWhenThePrefixChanges)
{
    lab->setFmMode (true);
    EXPECT_EQ (lab->getFmPrefix(), "fm4");
    // Id 2 is oscillator B. Choosing it alone changes no binding, because it still shares the fm4
    // bank.
    Lab::editBox (*lab).setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (lab->getFmPrefix(), "fm4") << "B still uses the shared bank";
    auto* own = dynamic_cast<juce::Button*> (findById (*lab, "tone.fm.ownBank"));
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getButtonText(), "SHARED BANK");
    // A real click flips the toggle before onClick runs. The handler is called directly here, so
    // the state is set first and silently, which keeps the handler from running twice.
    own->setToggleState (true, juce::dontSendNotification);
    own->onClick();
    EXPECT_EQ (lab->getFmPrefix(), "osc2Fm4");
    EXPECT_EQ (own->getButtonText(), "OWN BANK");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (Lab::envelope (*lab, k).getParameterPrefix(), "osc2Fm4");
    // The value field is found under the new prefix, so the dials were rebound along with the
    // envelope editors.
    EXPECT_NE (findById (*lab, "home.value.osc2Fm4Op3Release"), nullptr);
}

TEST_F (OscillatorLab, AlgorithmDiagramTable)
{
    const struct
    {
        int code;
        // Each pair runs from modulator to target, with operators counted from 1. Code 0 is the
        // chain 4 to 3 to 2 to 1 with carrier 1; code 2 is two separate stacks, 4 to 3 and 2 to 1,
        // so 1 and 3 are carriers. Code 9 has no diagram and falls back to carrier 1 alone.
        std::vector<std::pair<int, int>> modulations;
        std::vector<int> carriers;
    } cases[] {
        { 0, { { 4, 3 }, { 3, 2 }, { 2, 1 } }, { 1 } },
        { 2, { { 4, 3 }, { 2, 1 } }, { 1, 3 } },
        { 4, { { 4, 2 }, { 3, 2 }, { 2, 1 } }, { 1 } },
        { 5, {}, { 1, 2, 3, 4 } },
        { 9, {}, { 1 } },
    };
    for (const auto& c : cases)
    {
        const auto shape = OrvelOscillatorLabPanel::algorithmShape (c.code);
        // Vectors compare in order, so the pairs and carriers must come out in the sequence
        // listed, not merely as the same set.
        EXPECT_EQ (shape.modulations, c.modulations) << c.code;
        EXPECT_EQ (shape.carriers, c.carriers) << c.code;
    }

    // The painted diagram puts "OUT" under each carrier's node (x 80 + 175 i).
    struct Outs
    {
        std::vector<int> operators;
        // Static because the observer is a plain function pointer; the object that collects the
        // results comes back through the context argument.
        static void observe (void* context, const juce::String& text, const juce::Font&, juce::Rectangle<int> area,
                             juce::Justification, int, float)
        {
            // Turns the text's centre back into an operator number: x = 80 gives 1, and x = 430
            // gives 350 / 175 + 1 = 3.
            if (text == "OUT")
                static_cast<Outs*> (context)->operators.push_back ((area.getCentreX() - 80) / 175 + 1);
        }
    };
    lab->setFmMode (true);
    for (const auto& c : cases)
    {
        // Code 9 is only meant for the shape table above and is not sent to the parameter.
        if (c.code > 5)
            continue;
        set ("fm4Algorithm", (float) c.code);
        Outs outs;
        orvel::ui::setDrawnTextObserver (&Outs::observe, &outs);
        juce::Image image (juce::Image::ARGB, 1560, 790, true);
        juce::Graphics g (image);
        lab->paintEntireComponent (g, false);
        // The observer holds a pointer to outs, which ends with this pass of the loop, so it has
        // to be removed before then.
        orvel::ui::setDrawnTextObserver (nullptr, nullptr);
        EXPECT_EQ (outs.operators, c.carriers) << c.code;
    }
}

//==============================================================================
TEST_F (OscillatorLab, EnvelopeDragIsOneStepWithAFrozenScale)
{
    lab->setFmMode (true);
    auto& editor = Lab::envelope (*lab, 0);
    auto& undo = processor.undoManager;
    set ("fm4Op1Attack", 10.0f);
    set ("fm4Op1Decay", 300.0f);
    set ("fm4Op1Sustain", 50.0f);
    set ("fm4Op1Release", 200.0f);
    processor.parameterState.copyState();
    undo.clearUndoHistory();

    // A click without movement sends nothing.
    const auto d = editor.getHandlePositions()[1];
    editor.mouseDown (mouseEventAt (editor, d));
    editor.mouseUp (mouseEventAt (editor, d, {}));
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (editor.getSelectedHandle(), 1);

    // D diagonally: decay and sustain in one step.
    editor.mouseDown (mouseEventAt (editor, d));
    // Screen y grows downwards, so moving right and down lengthens the decay and lowers the
    // sustain.
    editor.mouseDrag (mouseEventAt (editor, d + juce::Point<float> (20.0f, 10.0f)));
    editor.mouseDrag (mouseEventAt (editor, d + juce::Point<float> (40.0f, 20.0f)));
    editor.mouseUp (mouseEventAt (editor, d + juce::Point<float> (40.0f, 20.0f), {}));
    EXPECT_GT (value ("fm4Op1Decay"), 300.0f);
    EXPECT_LT (value ("fm4Op1Sustain"), 50.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Shape operator 1 envelope");
    // One undo brings back both parameters and leaves the history empty, so two drag events on two
    // parameters were grouped into a single step.
    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (value ("fm4Op1Decay"), 300.0f, 0.5f);
    EXPECT_NEAR (value ("fm4Op1Sustain"), 50.0f, 0.01f);
    EXPECT_FALSE (undo.canUndo());

    // R far to the right: the time axis holds still while the drag lasts; Escape restores.
    const auto r = editor.getHandlePositions()[3];
    // Handles are ordered A, D, S, R. A is noted before the drag as a fixed mark: if the time axis
    // were refitted to the longer release, A would move although the attack has not changed.
    const auto a = editor.getHandlePositions()[0];
    editor.mouseDown (mouseEventAt (editor, r));
    editor.mouseDrag (mouseEventAt (editor, r + juce::Point<float> (120.0f, 0.0f)));
    EXPECT_GT (value ("fm4Op1Release"), 200.0f);
    EXPECT_FLOAT_EQ (editor.getHandlePositions()[0].x, a.x);
    // Escape ends the drag by itself, without a mouseUp, and puts the release back to its starting
    // value.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NEAR (value ("fm4Op1Release"), 200.0f, 0.5f);
    EXPECT_FALSE (editor.isDragging());

    // Keys: letters select, up and down always move sustain, Shift is ten times finer.
    undo.clearUndoHistory();
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('r', {}, 'r')));
    EXPECT_EQ (editor.getSelectedHandle(), 3);
    auto* sustain = processor.parameterState.getParameter ("fm4Op1Sustain");
    const struct
    {
        int key;
        juce::ModifierKeys modifiers;
        // The step is in normalised units, so Shift takes 0.005 down to 0.0005. Handle R is
        // selected at this point, yet the arrows are expected to move the sustain.
        float step;
    } arrows[] { { juce::KeyPress::upKey, {}, 0.005f }, { juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, -0.0005f } };
    for (const auto& arrow : arrows)
    {
        const auto before = sustain->getValue();
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (arrow.key, arrow.modifiers, 0)));
        // The tolerance is a fifth of the fine step, so a key press that moved nothing would still
        // fail.
        EXPECT_NEAR (sustain->getValue() - before, arrow.step, 1.0e-4f);
        EXPECT_EQ (undo.getUndoDescription(), "Shape operator 1 envelope");
    }
    // A key the editor does not use returns false, which lets JUCE offer it to other components.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x', {}, 'x')));

    // The letter row picks by quarter of the width, away from every handle.
    editor.mouseDown (mouseEventAt (editor, { (float) editor.getWidth() * 0.6f, (float) editor.getHeight() - 12.0f }));
    EXPECT_EQ (editor.getSelectedHandle(), 2);
}

TEST_F (OscillatorLab, EnvelopeHandleDoubleClickOpensThatDialsEntry)
{
    lab->setFmMode (true);
    auto& editor = Lab::envelope (*lab, 1);
    const auto s = editor.getHandlePositions()[2];
    editor.mouseDoubleClick (mouseEventAt (editor, s));
    // Editor 1 belongs to operator 2 and handle 2 is the sustain, so the entry that opens must be
    // the one for fm4Op2Sustain.
    auto* entry = dynamic_cast<juce::Label*> (findById (*lab, "home.value.fm4Op2Sustain"));
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (entry->isBeingEdited());
}

