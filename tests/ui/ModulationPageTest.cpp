// The MODULATION page's LFO and ENV views on a real processor, headless:
// the view switch, the WAVE / TRIGGER / RATE controls that span several
// parameters and their undo steps, and the LOOP toggles.
#include "EditorTestSupport.h"

#include "engine/EngineTelemetry.h"
#include "ui/widgets/BoundControlRegistry.h"

using orvel::test::click;
using orvel::test::findById;
using Access = OrvelEditorTestAccess;

namespace
{
// Each test runs against the real editor and processor that EditorTest provides. Edits go in
// through the controls and results are read from the parameters, so a control that only looks
// right still fails.
class ModulationPage : public orvel::test::EditorTest
{
protected:
    // The base SetUp must run first because the processor is used straight after it. Clearing the
    // history then means that any undo description a test reads comes from that test's own edits.
    void SetUp() override
    {
        EditorTest::SetUp();
        processor->undoManager.clearUndoHistory();
    }

    ModulationPageMembers& page() { return Access::modulationPage (*editor); }
    // LFOs count from 1 here and each one owns six consecutive boxes, so lfoBox (2, 1) is
    // choices[7]. The tests use choice 0 for WAVE and choice 1 for TRIGGER.
    juce::ComboBox& lfoBox (int lfo, int choice) { return page().choices[(size_t) (6 * (lfo - 1) + choice)].box; }
    // Rate is the first of five dials per LFO, so LFO 4 has its rate at dials[15].
    juce::Slider& rateDial (int lfo) { return page().dials[(size_t) (5 * (lfo - 1))].slider; }

    // A real mouse drag upwards on a dial.
    static void drag (juce::Component& dial, float distance)
    {
        // The drag starts at the dial's centre. A positive distance moves up because y grows
        // downwards, so it is subtracted.
        const auto start = dial.getLocalBounds().getCentre().toFloat();
        dial.mouseDown (orvel::test::mouseEventAt (dial, start));
        // Five equal steps imitate a moving mouse: a distance of 40 gives offsets of 8, 16, 24, 32
        // and 40 pixels. The last one already stands where the button is released.
        for (int step = 1; step <= 5; ++step)
            dial.mouseDrag (orvel::test::mouseEventAt (dial, start.translated (0.0f, -distance * (float) step / 5.0f)));
        dial.mouseUp (orvel::test::mouseEventAt (dial, start.translated (0.0f, -distance), {}));
    }
};
} // namespace

TEST_F (ModulationPage, ViewButtonsSwitchOneViewAndClampTheIndex)
{
    auto& m = page();
    EXPECT_EQ (m.view, 0);
    EXPECT_TRUE (m.msegButton.isVisible());

    EXPECT_EQ (m.viewButtons[1].getComponentID(), "mod.view.env");
    click (m.viewButtons[1]);
    EXPECT_EQ (m.view, 1);
    EXPECT_TRUE (m.views[1].isVisible());
    EXPECT_FALSE (m.views[0].isVisible());
    EXPECT_FALSE (m.msegButton.isVisible());
    EXPECT_TRUE (m.viewButtons[1].getToggleState());
    EXPECT_EQ (Access::background (*editor, 1).getSections().size(), 3u);

    struct Case { int asked, shown; const char* subtitle; };
    // Three views exist, so 7 is clamped to 2 and -1 to 0. The subtitle has to follow the clamped
    // index, not the one asked for.
    const Case cases[] {
        { 7, 2, "Assign modulation sources to sound parameters. 64 routes available." },
        { -1, 0, "Shape four LFOs. Draw custom shapes in MSEG." },
    };
    for (const auto& c : cases)
    {
        editor->showModulationView (c.asked);
        EXPECT_EQ (m.view, c.shown);
        // Checks all three views, since a switch that forgets to hide the old one would leave two
        // visible.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (m.views[(size_t) k].isVisible(), k == c.shown) << c.asked;
        EXPECT_EQ (Access::background (*editor, 1).getSubtitle(), c.subtitle);
    }

    // The AMP LOOP toggle and its activity display live on the SYNTH page; ENV 2-4's in the ENV view.
    EXPECT_EQ (m.loopButtons[0].getParentComponent(), Access::synthPage (*editor).dials[0].slider.getParentComponent());
    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_EQ (m.loopButtons[i].getParentComponent(), &m.views[1]);
        EXPECT_EQ (m.envelopeActivity[i].getParentComponent(), &m.views[1]);
    }
    // Button indices start at 0 with AMP, so index 2 belongs to ENV 3.
    click (m.loopButtons[2]);
    EXPECT_EQ (raw ("env3Loop"), 1.0f);
}

TEST_F (ModulationPage, WaveAndTriggerSpanTwoParametersAndAreNamedStepsOfTheirOwn)
{
    auto& undo = processor->undoManager;

    struct Case { int box, position; const char* first; float firstValue; const char* second; float secondValue; const char* step; };
    // The rows run in order on LFO 2 and each builds on the one before. Positions 4 and 5 are held
    // as extension 1 and 2 and leave Wave alone: after position 2 has set Wave to 2, position 5
    // still reads Wave 2. A plain position must put the extension back to 0, or the extended wave
    // would stay selected.
    const Case cases[] {
        { 0, 4, "lfo2WaveExtension", 1.0f, "lfo2Wave", 1.0f, "Change LFO wave" },   // Saw Down keeps Wave
        { 0, 2, "lfo2Wave", 2.0f, "lfo2WaveExtension", 0.0f, "Change LFO wave" },
        { 0, 5, "lfo2WaveExtension", 2.0f, "lfo2Wave", 2.0f, "Change LFO wave" },
        { 1, 2, "lfo2TransportRetrigger", 1.0f, "lfo2Retrigger", 1.0f, "Change LFO trigger" }, // Retrigger kept
        { 1, 0, "lfo2TransportRetrigger", 0.0f, "lfo2Retrigger", 0.0f, "Change LFO trigger" },
    };
    for (const auto& c : cases)
    {
        // With the synchronous notification the box's handler has run by the time this call
        // returns, so the parameters can be read on the next lines.
        lfoBox (2, c.box).setSelectedItemIndex (c.position, juce::sendNotificationSync);
        SCOPED_TRACE (c.first + juce::String (" ") + juce::String (c.position));
        EXPECT_EQ (raw (c.first), c.firstValue);
        EXPECT_EQ (raw (c.second), c.secondValue);
        EXPECT_EQ (undo.getUndoDescription(), c.step);
    }

    // The boxes read both parameters back.
    set ("lfo3Wave", 2.0f);
    set ("lfo3WaveExtension", 2.0f);
    set ("lfo3TransportRetrigger", 1.0f);
    // The parameters were set behind the boxes' back, so the boxes are refreshed before they are
    // read. Wave 2 together with extension 2 shows Sample & Hold, which means the extension
    // decides.
    Access::refreshLfoRateControls (*editor);
    EXPECT_EQ (lfoBox (3, 0).getText(), "Sample & Hold");
    EXPECT_EQ (lfoBox (3, 1).getText(), "Transport");

    // A dial drag, then a WAVE change: two steps, undone one at a time.
    undo.clearUndoHistory();
    const auto delayBefore = raw ("lfo1DelayMs");
    drag (page().dials[2].slider, 40.0f);
    const auto delayAfter = raw ("lfo1DelayMs");
    // Stops here if the drag moved nothing, because the undo checks below would then pass without
    // proving anything.
    ASSERT_NE (delayAfter, delayBefore);
    lfoBox (1, 0).setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (undo.getUndoDescription(), "Change LFO wave");
    // The first undo may take back only the wave. If the two edits had merged into one step, the
    // delay would fall back here too.
    undo.undo();
    EXPECT_EQ (raw ("lfo1Wave"), 0.0f);
    EXPECT_EQ (raw ("lfo1DelayMs"), delayAfter);
    undo.undo();
    EXPECT_EQ (raw ("lfo1DelayMs"), delayBefore);
}

TEST_F (ModulationPage, RateWritesTheExtendedRateAndFollowsTempoSync)
{
    auto& undo = processor->undoManager;
    auto& rate = rateDial (1);
    // The dial's parameterId property names the parameter it currently stands for. Until the rate
    // is edited that is the plain one, with the lfo1UseRateHz2 switch at 0.
    EXPECT_EQ (rate.getProperties()[orvel::ui::properties::parameterId].toString(), "lfo1RateHz");
    EXPECT_EQ (raw ("lfo1UseRateHz2"), 0.0f);

    drag (rate, 60.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Adjust LFO frequency");
    // The drag has to turn the switch on as well as write the new rate, otherwise the extended
    // value would be stored but not selected.
    EXPECT_EQ (raw ("lfo1UseRateHz2"), 1.0f);
    EXPECT_NEAR (raw ("lfo1RateHz2"), rate.getValue(), 0.001);
    EXPECT_NE (raw ("lfo1RateHz2"), 1.0f);
    Access::refreshLfoRateControls (*editor);
    EXPECT_EQ (rate.getProperties()[orvel::ui::properties::parameterId].toString(), "lfo1RateHz2");

    rate.setValue (12.5, juce::sendNotificationSync); // a typed value
    EXPECT_NEAR (raw ("lfo1RateHz2"), 12.5f, 1.0e-4f);
    EXPECT_EQ (undo.getUndoDescription(), "Set LFO frequency");
    undo.undo();
    // The dragged rate has no fixed number to compare with, so it is enough that the value has
    // clearly left 12.5. The drag's description is then on top again, which shows that the typed
    // value was a step of its own.
    EXPECT_GT (std::abs (raw ("lfo1RateHz2") - 12.5f), 0.1f);
    EXPECT_EQ (undo.getUndoDescription(), "Adjust LFO frequency");

    // Host automation of the extended rate shows at the next refresh.
    set ("lfo4RateHz2", 33.0f);
    set ("lfo4UseRateHz2", 1.0f);
    set ("lfo2TempoSync", 1.0f);
    Access::refreshLfoRateControls (*editor);
    EXPECT_NEAR (rateDial (4).getValue(), 33.0, 1.0e-4);
    // Under tempo sync the dial is disabled yet stays marked as a modulation target, so both
    // states are checked together. LFO 1 has no sync and must remain enabled.
    EXPECT_FALSE (rateDial (2).isEnabled());
    EXPECT_TRUE ((bool) rateDial (2).getProperties()[orvel::ui::properties::allowReadOnlyModTarget]);
    EXPECT_EQ (rateDial (2).getTooltip(), "Tempo sync is active. Set the cycle length with DIV, or choose Free to edit Hz.");
    EXPECT_TRUE (rateDial (1).isEnabled());
}

TEST_F (ModulationPage, EnvelopeActivityFollowsTheEngine)
{
    processor->setUiVisualQuality (2);
    processor->prepareToPlay (48000.0, 512);
    // The loop below renders 20 blocks of 512 samples, about 213 ms at 48 kHz, so a 2000 ms attack
    // is only about a tenth of the way through.
    set ("env3AttackMs", 2000.0f); // ENV 3 still rising while ENV 2 and the AMP envelope have moved on
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        // The note-on belongs to the first block only. Left in the buffer, it would start the note
        // again in each later block.
        midi.clear();
    }
    // The test moves the editor's clock by hand, then calls the timer itself, so nothing depends
    // on real time passing.
    environment.now += 200.0;
    editor->timerCallback();

    orvel::EngineTelemetry telemetry;
    // No block is rendered between the timer call and this read, so the displays and the telemetry
    // describe the same engine state and can be compared exactly.
    processor->engine.readTelemetry (telemetry);
    auto& displays = page().envelopeActivity;
    for (size_t i = 1; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (displays[i].active);
        EXPECT_EQ (displays[i].stage, telemetry.envelopes[i].stage);
        EXPECT_FLOAT_EQ (displays[i].level, telemetry.envelopes[i].level);
    }
    EXPECT_EQ (displays[2].stage, 1); // attack
    EXPECT_GT (displays[2].level, 0.0f);
    EXPECT_EQ (displays[0].stage, telemetry.envelopes[0].stage);

    // The SYNTH page's display follows the envelope shown there.
    Access::synthPage (*editor).selectedEnvelope = 2;
    environment.now += 200.0;
    editor->timerCallback();
    // Display 0 has switched from the AMP envelope to ENV 3, so it repeats the stage and level of
    // display 2.
    EXPECT_EQ (displays[0].stage, 1);
    EXPECT_FLOAT_EQ (displays[0].level, displays[2].level);

    // Visual quality Off: nothing is live.
    processor->setUiVisualQuality (0);
    environment.now += 200.0;
    editor->timerCallback();
    EXPECT_FALSE (displays[1].active);
}
