// The SYNTH, ROUTING, CHARACTER and ARP / SEQ pages on a real processor,
// headless: builders, rebinding, filter responses, model boxes, tone views
// and the sequencer grid.
#include "EditorTestSupport.h"
#include "PresetDrawerTestSupport.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/OrvelModuleVisual.h"

#include <algorithm>

using orvel::test::click;
using orvel::test::findById;
using Access = OrvelEditorTestAccess;

namespace
{
// The fixture adds lookup and selection helpers on top of EditorTest. The tests below use its
// editor, processor and environment, and its set and raw calls take parameter ids with plain
// values.
class EditorPages : public orvel::test::EditorTest
{
protected:
    // A miss is recorded as a failure with the id in the message, and a placeholder is returned so
    // the test runs on instead of dereferencing null. The check has to be an EXPECT, because the
    // ASSERT macros return without a value and cannot be used in a function that returns a
    // reference.
    juce::Component& byId (const juce::String& id)
    {
        auto* found = findById (*editor, id);
        EXPECT_NE (found, nullptr) << id;
        // Static, because the returned reference must outlive this call. All misses share this one
        // component.
        static juce::Component missing;
        return found != nullptr ? *found : missing;
    }

    // The index n must be within the page's dial array, as nothing here checks it. Comparing the
    // component id ties the array position to the control number, so a reordered array fails here
    // and not in a confusing way later.
    juce::Slider& synthDial (int n)
    {
        auto& slider = Access::synthPage (*editor).dials[(size_t) n].slider;
        EXPECT_EQ (slider.getComponentID(), "detail.synth.control." + juce::String (n));
        return slider;
    }

    // The parameter ids under which the registry holds this control.
    juce::StringArray registeredIds (const juce::Component& control) const
    {
        // Entries are matched by address, but the text comes from the control's own parameterId
        // property. The length of the list is therefore the number of registry entries for the
        // control: one bound twice would give the same id twice and differ from a one-item array.
        juce::StringArray ids;
        for (const auto& entry : orvel::ui::boundControls())
            if (entry.component.get() == &control)
                ids.add (control.getProperties()[orvel::ui::properties::parameterId].toString());
        return ids;
    }

    // Takes an item id, not an index. The synchronous notification makes the box's handlers finish
    // before this returns, so a test can check the result on the next line. Choosing the id that
    // is already shown sends no notification.
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
};
} // namespace

//==============================================================================
TEST_F (EditorPages, BuildersConfigureDialsAndChoiceBoxes)
{
    juce::Component page;
    // An unlikely colour, set before the builder runs, so that finding it on the title later
    // proves it was taken from the page.
    page.setColour (juce::Label::textColourId, juce::Colours::orange);
    orvel::ui::ParameterSlider dial;
    juce::Label title;
    Access::addDialControl (*editor, page, dial, title, "CUTOFF", " Hz");

    EXPECT_EQ (dial.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (dial.getMouseDragSensitivity(), 240);
    EXPECT_FALSE (dial.isScrollWheelEnabled());
    EXPECT_TRUE (dial.getWantsKeyboardFocus());
    EXPECT_EQ (dial.parameterState, &processor->parameterState);
    EXPECT_EQ (dial.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (dial.isTextBoxEditable());
    EXPECT_EQ (dial.getTextBoxWidth(), 82);
    EXPECT_EQ (dial.getTextBoxHeight(), 20);
    EXPECT_EQ (dial.getTextValueSuffix(), " Hz");
    EXPECT_EQ (dial.getTitle(), "CUTOFF");
    EXPECT_EQ (title.getText(), "CUTOFF");
    // Compared with the font helper's own result and not with 11, so the check holds whatever
    // height the helper gives for that size.
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), orvel::ui::makeFont (11.0f, juce::Font::bold).getHeight());
    EXPECT_TRUE (title.getFont().isBold());
    // findColour does not search parent components by default, so this passes because the builder
    // set the colour on the label itself.
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colours::orange);
    EXPECT_EQ (dial.getParentComponent(), &page);
    EXPECT_TRUE (title.isVisible());

    // Choice boxes: ids 1..n in list order; the attachment shows the
    // parameter's choice at the same position.
    set ("voiceMode", 2.0f);
    auto& synth = Access::synthPage (*editor);
    auto& modeBox = synth.choices[3].box;
    EXPECT_EQ (modeBox.getNumItems(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (modeBox.getItemId (i), i + 1);
    // Choice values count from 0 and item ids from 1: the value 2 set above selects the item with
    // id 3, the third in the list.
    EXPECT_EQ (modeBox.getText(), "Legato");
}

// Values go in as plain parameter values, not normalised ones. The known ids check rounding and
// limits; the unknown id must leave both the state and the undo history untouched.
TEST_F (EditorPages, SetParameterValueSnapsClampsAndIgnoresUnknownIds)
{
    struct Case { const char* id; float value, expected; };
    // Voice mode 1.4 snaps to 1, and 7 is clamped to the last choice, 2. The sequence length runs
    // from 1 to 32, so 40 becomes 32 and -3 becomes 1.
    const Case cases[] { { "voiceMode", 1.4f, 1.0f }, { "voiceMode", 7.0f, 2.0f }, { "seqLength", 40.0f, 32.0f },
                         { "seqLength", -3.0f, 1.0f } };
    for (const auto& c : cases)
    {
        editor->setParameterValue (c.id, c.value);
        EXPECT_FLOAT_EQ (raw (c.id), c.expected) << c.id << " " << c.value;
    }

    // The whole state is compared as text, so a stray write to another parameter would show as
    // well.
    const auto before = processor->parameterState.copyState().toXmlString();
    // The writes above may have left undo steps. They are cleared so that canUndo can only report
    // what the unknown id did.
    processor->undoManager.clearUndoHistory();
    editor->setParameterValue ("noSuchParameter", 1.0f);
    EXPECT_EQ (processor->parameterState.copyState().toXmlString(), before);
    EXPECT_FALSE (processor->undoManager.canUndo());
}

// The same dials serve several oscillators, filters and envelopes. Each row moves one selector and
// then checks that the dial's name, its properties and the registry all agree on the new
// parameter.
TEST_F (EditorPages, SynthDialsRebindPerPairFilterAndEnvelope)
{
    auto& page = Access::synthPage (*editor);
    // The starting binding is checked before any box moves, so the first row is known to change
    // dial 0 from wavetablePosition to osc3WavetablePosition.
    EXPECT_EQ (synthDial (0).getName(), "wavetablePosition");

    struct Case { const char* box; int id; int dial; const char* parameter; int code; };
    // The rows share one editor and run in order, so the selectors stay where the row before left
    // them. Each group ends by going back to item 1, which tests the return to the first
    // oscillators, filter or envelope too.
    const Case cases[] {
        { "pair", 2, 0, "osc3WavetablePosition", 17 },    { "pair", 2, 11, "osc4WavetablePosition", 18 },
        { "pair", 2, 7, "osc3Pan", 21 },                  { "pair", 2, 14, "osc4CoarseSemitones", 20 },
        { "pair", 2, 16, "osc4Gain", 24 },                { "pair", 2, 9, "osc3FineCents", 0 },
        { "pair", 1, 10, "oscillatorGain", 9 },           { "pair", 1, 13, "osc2Pan", 8 },
        { "filter", 2, 19, "filter2CutoffHz", 11 },       { "filter", 2, 20, "filter2Resonance", 12 },
        { "filter", 2, 21, "filter2DriveDb", 41 },        { "filter", 2, 22, "filter2KeyTracking", 43 },
        { "filter", 2, 34, "filter2Mix", 42 },            { "filter", 1, 19, "filterCutoffHz", 3 },
        { "envelope", 3, 23, "env3AttackMs", 71 },        { "envelope", 3, 24, "env3DecayMs", 72 },
        { "envelope", 3, 26, "env3ReleaseMs", 73 },       { "envelope", 3, 30, "env3HoldMs", 0 },
        { "envelope", 4, 26, "env4ReleaseMs", 76 },       { "envelope", 1, 23, "attackMs", 65 },
    };
    for (const auto& c : cases)
    {
        // Made into a juce::String because comparing the raw char pointers would compare
        // addresses, not text.
        const juce::String which (c.box);
        auto& box = which == "pair" ? page.pairBox : which == "filter" ? page.filterBox : page.envelopeBox;
        choose (box, c.id);
        auto& dial = synthDial (c.dial);
        EXPECT_EQ (dial.getName(), c.parameter) << c.box << " " << c.id << " dial " << c.dial;
        EXPECT_EQ (dial.getProperties()["parameterId"].toString(), c.parameter);
        EXPECT_EQ ((int) dial.getProperties()["modDestination"], c.code) << c.parameter;
        // Exactly one entry, under the new id, shows that rebinding replaced the old registration
        // and did not add a second one.
        EXPECT_EQ (registeredIds (dial), juce::StringArray (c.parameter)) << c.parameter;
    }

    // The last row left the selector on envelope 1, so envelope 3 is chosen again for the two
    // checks below. The destination names are indexed by dial number: entry 23 belongs to the
    // attack dial used in the table.
    choose (page.envelopeBox, 3);
    EXPECT_EQ (page.choices[5].box.getProperties()[orvel::ui::properties::parameterId].toString(), "env3Retrigger");
    EXPECT_EQ (page.modDestinationNames[23], "ENV 3 ATTACK");
}

TEST_F (EditorPages, RebindingLeavesTheOldParameterAlone)
{
    auto& page = Access::synthPage (*editor);
    // The two cutoffs get clearly different values before the switch. If rebinding pushed the
    // dial's old value into Filter 2, or Filter 2's value into Filter 1, one of the checks below
    // would fail.
    set ("filterCutoffHz", 1234.0f);
    set ("filter2CutoffHz", 8000.0f);
    choose (page.filterBox, 2);
    EXPECT_NEAR (raw ("filterCutoffHz"), 1234.0f, 0.5f);
    EXPECT_NEAR (raw ("filter2CutoffHz"), 8000.0f, 0.5f);
    // The dial must also take over the value of its new parameter, not merely its name.
    EXPECT_NEAR (synthDial (19).getValue(), 8000.0, 0.5);

    // Editing the rebound dial moves only Filter 2.
    synthDial (19).setValue (500.0, juce::sendNotificationSync);
    EXPECT_NEAR (raw ("filter2CutoffHz"), 500.0f, 0.5f);
    EXPECT_NEAR (raw ("filterCutoffHz"), 1234.0f, 0.5f);
}

// Dial 0 depends on the oscillator's engine as well as on the pair. The engine is set before the
// pair is chosen, so the rebind already finds it in place.
TEST_F (EditorPages, NonWavetableEnginesBindTheWaveSelection)
{
    auto& page = Access::synthPage (*editor);
    set ("osc3Engine", 2.0f); // Hard Digital
    choose (page.pairBox, 2);
    EXPECT_EQ (synthDial (0).getName(), "osc3Wave");
    // The modulation destination stays 17, the code that osc3WavetablePosition has in the
    // rebinding table above, although the dial now edits another parameter.
    EXPECT_EQ ((int) synthDial (0).getProperties()["modDestination"], 17);
    EXPECT_EQ (page.dials[0].title.getText(), "WAVE");
    // Oscillator 4 keeps its default engine, so its dial still binds the wavetable position. The
    // two halves of a pair are decided separately.
    EXPECT_EQ (synthDial (11).getName(), "osc4WavetablePosition");
    EXPECT_EQ (page.dials[11].title.getText(), "WT POS");
    EXPECT_EQ (page.modDestinationNames[0], "OSC C WAVE");
}

TEST_F (EditorPages, FilterSummaryCutoffAndResponseBinding)
{
    auto& page = Access::synthPage (*editor);
    // model choice (0 Legacy, 1 Clean, 2 Ladder, 3 State Variable, 4 Formant, 5 Comb), response choice, slope.
    struct Case { float model, response, slope; const char* summary; bool cutoff; int items; };
    // The slope appears in the summary for low and high pass but not for band pass, even with
    // slope 1 set, nor for the vowel response. The null summary in the last row means that its
    // text is not checked.
    const Case cases[] {
        { 1, 2, 0, "Clean SVF / HP / 12 dB", true, 10 },
        { 1, 2, 1, "Clean SVF / HP / 24 dB", true, 10 },
        { 1, 3, 1, "Clean SVF / BP", true, 10 },
        { 2, 1, 1, "Ladder / LP / 24 dB", true, 10 },
        { 4, 6, 0, "Formant / Vowel", false, 10 },
        { 0, 0, 0, nullptr, true, 4 },
    };
    for (const auto& c : cases)
    {
        set ("filter1ModelV2", c.model);
        set ("filter1ResponseV2", c.response);
        set ("filter1SlopeV2", c.slope);
        // Called directly, so the summary, dial and response box are up to date without waiting
        // for a timer tick.
        Access::refreshFilterControls (*editor);
        if (c.summary != nullptr)
        {
            EXPECT_EQ (page.filterSummary.getText(), c.summary);
        }
        EXPECT_EQ (synthDial (19).isEnabled(), c.cutoff) << c.model;
        EXPECT_EQ (page.choices[2].box.getNumItems(), c.items) << c.model;
        // The item count tells which parameter the box must be bound to: four items go with
        // filterMode, ten with filter1ResponseV2. The legacy row comes last, so the box has to be
        // bound back after the newer models.
        EXPECT_EQ (page.choices[2].box.getProperties()["responseBinding"].toString(),
                   c.items == 4 ? "filterMode" : "filter1ResponseV2");
    }

    // The binding changes once; refreshes with the same binding leave the box alone.
    set ("filter1ModelV2", 1.0f);
    Access::refreshFilterControls (*editor);
    // Taken after the first refresh as the reference. A refresh that registered the box again
    // without removing the old entry would make the second list longer than this one.
    const auto entries = registeredIds (page.choices[2].box);
    Access::refreshFilterControls (*editor);
    EXPECT_EQ (registeredIds (page.choices[2].box), entries);
    EXPECT_EQ (entries, juce::StringArray ("filter1ResponseV2"));
}

TEST_F (EditorPages, LatchOffReleasesNotesAndReleaseKeepsLatchOn)
{
    auto& page = Access::synthPage (*editor);
    auto& latch = processor->keyboardLatch;
    click (page.latchButton);
    EXPECT_TRUE (latch.isEnabled());
    // The notes go straight into the latch, by channel, note and velocity, without the on-screen
    // keyboard. That path has its own test further down.
    latch.toggleNote (1, 60, 0.8f);
    latch.toggleNote (1, 64, 0.8f);
    EXPECT_EQ (latch.latchedCount(), 2);
    editor->timerCallback(); // RELEASE is enabled while notes are held

    click (page.releaseButton);
    EXPECT_EQ (latch.latchedCount(), 0);
    EXPECT_TRUE (latch.isEnabled());

    // A note is held again so that switching LATCH off has something to release. With an empty
    // latch the zero count below would prove nothing.
    latch.toggleNote (1, 67, 0.8f);
    click (page.latchButton);
    EXPECT_FALSE (latch.isEnabled());
    EXPECT_EQ (latch.latchedCount(), 0);
}

TEST_F (EditorPages, EnvelopeChoiceMovesLoopAndOnlyTheSynthDiagram)
{
    auto& page = Access::synthPage (*editor);
    // This button is a member of the modulation page but is shown on the SYNTH page. The parent
    // comparison below is what shows where it sits.
    auto& loop = Access::modulationPage (*editor).loopButtons[0];
    EXPECT_EQ (loop.getComponentID(), "detail.ampEnvLoop");
    ASSERT_EQ (loop.getParentComponent(), page.dials[0].slider.getParentComponent()) << "the LOOP beside the SYNTH envelope";

    // The envelope diagrams: the SYNTH page's one and the MODULATION page's ENV view's three.
    const auto diagramsIn = [] (const juce::Component& parent)
    {
        // Looks at direct children only and keeps the visuals whose kind is 9. The pointers do not
        // own anything and are valid only while the editor keeps these components.
        std::vector<OrvelModuleVisual*> found;
        for (auto* child : parent.getChildren())
            if (auto* visual = dynamic_cast<OrvelModuleVisual*> (child); visual != nullptr && visual->getKind() == 9)
                found.push_back (visual);
        return found;
    };
    const auto synthDiagrams = diagramsIn (*page.dials[0].slider.getParentComponent());
    const auto modulationDiagrams = diagramsIn (Access::modulationPage (*editor).views[1]);
    ASSERT_EQ (synthDiagrams.size(), 1u);
    ASSERT_EQ (modulationDiagrams.size(), 3u);
    // Reads the indices afresh on each call, so it can be used before and after a selection. They
    // are sorted because the order of the child components does not matter here.
    const auto modulationIndices = [&modulationDiagrams]
    {
        std::vector<int> indices;
        for (auto* visual : modulationDiagrams)
            indices.push_back (visual->getIndex());
        std::sort (indices.begin(), indices.end());
        return indices;
    };
    EXPECT_EQ (synthDiagrams[0]->getIndex(), 0);
    EXPECT_EQ (modulationIndices(), (std::vector<int> { 1, 2, 3 })) << "ENV 2, 3 and 4 from the first opening";

    choose (page.envelopeBox, 3);
    // Envelope indices count from 0 while the box ids count from 1, so item 3 gives index 2. The
    // modulation page's diagrams must keep their own envelopes.
    EXPECT_EQ (synthDiagrams[0]->getIndex(), 2);
    EXPECT_EQ (modulationIndices(), (std::vector<int> { 1, 2, 3 }));

    // With ENV 3 shown, LOOP edits ENV 3 and leaves ENV 1 alone.
    EXPECT_FALSE (loop.getToggleState());
    click (loop);
    EXPECT_EQ (raw ("env3Loop"), 1.0f);
    EXPECT_EQ (raw ("ampEnvLoop"), 0.0f);

    // Back on ENV 1 it shows and edits ENV 1 again; ENV 4's state shows when it is chosen.
    choose (page.envelopeBox, 1);
    EXPECT_FALSE (loop.getToggleState());
    click (loop);
    EXPECT_EQ (raw ("ampEnvLoop"), 1.0f);
    EXPECT_EQ (raw ("env3Loop"), 1.0f);
    set ("env4Loop", 1.0f);
    // ENV 1 is turned off so that the lit button after the switch to ENV 4 cannot be left over
    // from ENV 1.
    set ("ampEnvLoop", 0.0f);
    choose (page.envelopeBox, 4);
    EXPECT_TRUE (loop.getToggleState());
    EXPECT_EQ (synthDiagrams[0]->getIndex(), 3);
}

TEST_F (EditorPages, VelocityDialIsOffWhileEnv1PlaysAtAFixedVelocity)
{
    auto& page = Access::synthPage (*editor);
    auto& velocity = page.dials[27];
    struct Case { float fixed; int envelope; bool enabled; };
    // The rows run in order on one page, so they also test the transitions: off on ENV 1, on again
    // for ENV 2 and 4, off on returning to ENV 1, and on once the fixed velocity is cleared.
    const Case cases[] { { 0, 1, true }, { 1, 1, false }, { 1, 2, true }, { 1, 4, true }, { 1, 1, false }, { 0, 1, true } };
    for (const auto& c : cases)
    {
        set ("fixedVelocityEnabled", c.fixed);
        choose (page.envelopeBox, c.envelope);
        // The tick runs after both inputs are in place, so the dial and its title are checked
        // against the combination and not against a state in between.
        editor->timerCallback();
        EXPECT_EQ (velocity.slider.isEnabled(), c.enabled) << c.fixed << " ENV " << c.envelope;
        EXPECT_EQ (velocity.title.isEnabled(), c.enabled) << c.fixed << " ENV " << c.envelope;
    }
}

// Follows one latch session through the timer: idle, notes held, one let go, all released, and a
// sound loaded. It checks that the button states and the status text agree with the latch at each
// stage.
TEST_F (EditorPages, KeyboardRowFollowsTheLatch)
{
    auto& page = Access::synthPage (*editor);
    auto& keyboard = *page.keyboard;
    // A left click on a key reaches the keyboard's key hook.
    const auto clickKey = [&keyboard] (int note)
    {
        // Calls the hook directly with an event at the centre of the key, so the test does not
        // depend on how the keyboard finds the key under the mouse.
        keyboard.mouseDownOnKey (note, orvel::test::mouseEventAt (keyboard, keyboard.getRectangleForKey (note).getCentre()));
    };
    const juce::String idle ("CLICK TO PLAY  /  LATCH HOLDS ON-SCREEN NOTES WHILE YOU EDIT");
    editor->timerCallback();
    EXPECT_EQ (page.keyboardStatus.getText(), idle);
    EXPECT_FALSE (page.releaseButton.isEnabled());

    click (page.latchButton);
    clickKey (60);
    clickKey (64);
    // The count is asserted before the text is read, so a failure here points at the latch and not
    // at the status line.
    ASSERT_EQ (processor->keyboardLatch.latchedCount(), 2);
    editor->timerCallback();
    EXPECT_TRUE (page.latchButton.getToggleState());
    EXPECT_TRUE (page.releaseButton.isEnabled());
    EXPECT_EQ (page.keyboardStatus.getText(), "LATCH ON  /  2 HELD  /  CLICK A KEY AGAIN TO RELEASE");

    // The same key again lets it go.
    clickKey (64);
    editor->timerCallback();
    EXPECT_EQ (page.keyboardStatus.getText(), "LATCH ON  /  1 HELD  /  CLICK A KEY AGAIN TO RELEASE");

    click (page.releaseButton);
    // No timer tick comes between the click and these checks: the RELEASE handler has to refresh
    // the button and the status by itself.
    EXPECT_FALSE (page.releaseButton.isEnabled());
    EXPECT_EQ (page.keyboardStatus.getText(), "LATCH ON  /  0 HELD  /  CLICK A KEY AGAIN TO RELEASE");

    // Loading a sound switches the latch off and lets its notes go: LATCH goes dark with it.
    clickKey (67);
    editor->timerCallback();
    ASSERT_TRUE (page.releaseButton.isEnabled());
    click (Access::initButton (*editor));
    // The latch is already off when the click returns, while the button is checked after the next
    // tick.
    EXPECT_FALSE (processor->keyboardLatch.isEnabled());
    editor->timerCallback();
    EXPECT_FALSE (page.latchButton.getToggleState());
    EXPECT_FALSE (page.releaseButton.isEnabled());
    EXPECT_EQ (page.keyboardStatus.getText(), idle);

    // Clicking LATCH now switches the latch on, not off.
    click (page.latchButton);
    EXPECT_TRUE (processor->keyboardLatch.isEnabled());

    // The status is translated piece by piece, the count kept.
    const orvel::test::ScopedInterfaceSettings german ("de", 0);
    EXPECT_EQ (orvel::ui::translate ("LATCH ON  /  2 HELD  /  CLICK A KEY AGAIN TO RELEASE"),
               juce::String::fromUTF8 ("EINRASTEN AN  /  2 GEHALTEN  /  KLICKE EINE TASTE ERNEUT, UM SIE LOSZULASSEN"));
}

// Each way of loading starts with the latch on and one note held. Afterwards the note must be
// gone, and the button must show what the latch really is.
TEST_F (EditorPages, EveryWayOfLoadingASoundLeavesTheLatchAndItsButtonAgreeing)
{
    // The next and previous buttons need a loaded library to step through, so the test stops here
    // if it does not become ready.
    ASSERT_TRUE (orvel::test::waitForPresetLibrary (*processor));
    auto& page = Access::synthPage (*editor);
    auto& keyboard = *page.keyboard;
    auto& toolbar = Access::presetToolbar (*editor);
    // The label names the path in failure messages, and the function performs the load the way
    // that route does it.
    struct Path
    {
        const char* what;
        std::function<void()> load;
    };
    const Path paths[] {
        { "next", [&] { click (toolbar.next); } },
        { "previous", [&] { click (toolbar.previous); } },
        { "browser",
          [&]
          {
              editor->showPresetBrowser (true);
              editor->loadSelectedBrowserPreset();
              editor->showPresetBrowser (false);
          } },
        { "host state",
          [&]
          {
              // The processor's own state is saved and given straight back. The sound stays the
              // same, yet the latch must still be cleared.
              juce::MemoryBlock state;
              processor->getStateInformation (state);
              processor->setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "init", [&] { click (Access::initButton (*editor)); } },
    };
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.what);
        // The load before this one may have left the latch off. It is clicked only when dark,
        // because LATCH is a toggle and a click on a lit button would switch it off.
        if (! page.latchButton.getToggleState())
            click (page.latchButton);
        keyboard.mouseDownOnKey (60, orvel::test::mouseEventAt (keyboard, keyboard.getRectangleForKey (60).getCentre()));
        editor->timerCallback();
        ASSERT_TRUE (processor->keyboardLatch.isEnabled());
        ASSERT_EQ (processor->keyboardLatch.latchedCount(), 1);
        ASSERT_TRUE (page.latchButton.getToggleState());

        const auto before = processor->presetManager->getCurrentIdentity().id;
        path.load();
        editor->timerCallback();
        // Only these two must end on a different sound. The other paths may load the current one
        // again, so their identity is not compared.
        if (juce::String (path.what).endsWith ("next") || juce::String (path.what) == "previous")
        {
            EXPECT_NE (processor->presetManager->getCurrentIdentity().id, before) << "the button loaded another sound";
        }
        // The mask has one bit for each of the 16 MIDI channels, so the note must be off on all of
        // them.
        EXPECT_FALSE (processor->keyboardState.isNoteOnForChannels (0xffff, 60)) << "the latched note is let go";
        EXPECT_EQ (processor->keyboardLatch.latchedCount(), 0);
        // Agreement alone would also hold if both were still on, so the next line requires the
        // button to be off as well.
        EXPECT_EQ (page.latchButton.getToggleState(), processor->keyboardLatch.isEnabled());
        EXPECT_FALSE (page.latchButton.getToggleState());
        EXPECT_FALSE (page.releaseButton.isEnabled());
    }
}

//==============================================================================
TEST_F (EditorPages, RoutingResponseOffersAndWritesByModel)
{
    auto& response = Access::routingPage (*editor).choices[0].box;
    // Filter 2 model choice, then the enabled items 1..9 and what Bypass writes.
    struct Case { float model; const char* enabled; const char* parameter; float bypass; };
    // Position n in the string stands for item id n, so 000100100 means that items 4 and 7 are on
    // offer. Item 4 is enabled in each row, which is why it can be chosen for all models. It
    // writes 3 to filter2Mode for the legacy model and 9 to filter2ResponseV2 for the others.
    const Case cases[] {
        { 0, "111100000", "filter2Mode", 3 },
        { 1, "111111000", "filter2ResponseV2", 9 },
        { 2, "100100000", "filter2ResponseV2", 9 },
        { 3, "111110000", "filter2ResponseV2", 9 },
        { 4, "000100100", "filter2ResponseV2", 9 },
        { 5, "000100011", "filter2ResponseV2", 9 },
    };
    for (const auto& c : cases)
    {
        set ("filter2ModelV2", c.model);
        Access::refreshRoutingFilter2Response (*editor);
        juce::String enabled;
        // isItemEnabled is false for an id that the box does not contain, so a 0 covers both a
        // greyed item and a missing one.
        for (int item = 1; item <= 9; ++item)
            enabled << (response.isItemEnabled (item) ? "1" : "0");
        EXPECT_EQ (enabled, c.enabled) << c.model;
        EXPECT_EQ (response.getName(), c.parameter);

        choose (response, 4);
        EXPECT_FLOAT_EQ (raw (c.parameter), c.bypass) << c.model;
    }

    // A refused choice (Formant offers no LP) writes nothing and shows the effective response.
    set ("filter2ModelV2", 4.0f);
    set ("filter2ResponseV2", 6.0f);
    Access::refreshRoutingFilter2Response (*editor);
    // Kept so that the refusal is checked on the older parameter too: the choice must not be
    // written there instead.
    const auto mode = raw ("filter2Mode");
    // Setting an id from code does not stop at disabled items, so this reaches the change handler,
    // which has to refuse the choice itself.
    choose (response, 1);
    EXPECT_FLOAT_EQ (raw ("filter2ResponseV2"), 6.0f);
    EXPECT_FLOAT_EQ (raw ("filter2Mode"), mode);
    // The stored response 6 is shown as item 7, so the box must return from item 1 to the item for
    // the value still in force.
    EXPECT_EQ (response.getSelectedId(), 7);
}

TEST_F (EditorPages, QualityGoesThroughTheProcessorCommand)
{
    auto& routing = Access::routingPage (*editor);
    auto& quality = routing.choices[7];
    EXPECT_EQ (quality.title.getText(), "QUALITY");
    choose (quality.box, 3);
    // Item ids are one above the mode, so item 3 gives mode 2.
    EXPECT_EQ (processor->getEffectiveQualityMode(), 2);

    // With an override in place the same box edits the override: item 2 sets it to 1, while the
    // saved qualityMode parameter keeps the 2 from the first choice. The title changes to show
    // which of the two is being edited.
    processor->setEngineQualityOverride (0);
    choose (quality.box, 2);
    EXPECT_EQ (processor->getEngineQualityOverride(), 1);
    EXPECT_FLOAT_EQ (raw ("qualityMode"), 2.0f);
    EXPECT_EQ (quality.title.getText(), "QUALITY / FORCE");
    EXPECT_EQ (quality.box.getSelectedId(), 2);
}

TEST_F (EditorPages, ModelAndResponseChoicesAreTheirOwnUndoSteps)
{
    auto& page = Access::synthPage (*editor);
    auto& undo = processor->undoManager;
    const auto cutoffBefore = raw ("filterCutoffHz");
    // Cleared after the starting cutoff is read, so the history holds just the steps made below.
    undo.clearUndoHistory();

    // A dial drag opens a transaction; the model change that follows must not join it.
    auto& dial = page.dials[19].slider;
    const auto start = dial.getLocalBounds().getCentre().toFloat();
    // A complete press, drag and release, moving up 8 pixels at a time to 40, so the dial edits
    // its parameter through its own mouse handlers.
    dial.mouseDown (orvel::test::mouseEventAt (dial, start));
    for (int step = 1; step <= 5; ++step)
        dial.mouseDrag (orvel::test::mouseEventAt (dial, start.translated (0.0f, -8.0f * (float) step)));
    dial.mouseUp (orvel::test::mouseEventAt (dial, start.translated (0.0f, -40.0f), {}));
    const auto cutoffAfter = raw ("filterCutoffHz");
    ASSERT_NE (cutoffAfter, cutoffBefore);

    choose (Access::characterPage (*editor).choices[6].box, 3); // F2 MODEL: Ladder
    EXPECT_FLOAT_EQ (raw ("filter2ModelV2"), 2.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Change filter model");

    undo.undo();
    // The first undo takes back the model alone and the cutoff keeps its dragged value. Had the
    // two edits shared a transaction, both would have gone back together.
    EXPECT_FLOAT_EQ (raw ("filter2ModelV2"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("filterCutoffHz"), cutoffAfter);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_FLOAT_EQ (raw ("filterCutoffHz"), cutoffBefore);

    // With an empty history, the description read below can only come from the response choice.
    undo.clearUndoHistory();
    auto& response = Access::routingPage (*editor).choices[0].box;
    Access::refreshRoutingFilter2Response (*editor);
    choose (response, 2);
    EXPECT_EQ (undo.getUndoDescription(), "Change filter response");
}

//==============================================================================
TEST_F (EditorPages, ModelBoxesWriteModelsAndShowSavedLegacyModels)
{
    auto& character = Access::characterPage (*editor);
    auto& synth = Access::synthPage (*editor);
    auto& f2 = character.choices[6].box;
    EXPECT_EQ (f2.getComponentID(), "detail.filter2.model");
    EXPECT_EQ (f2.getNumItems(), 5);
    // Item ids are the model value plus one. The first id is 2, so the legacy model, value 0, is
    // not offered for a new choice.
    EXPECT_EQ (f2.getItemId (0), 2);

    choose (f2, 3);
    EXPECT_FLOAT_EQ (raw ("filter2ModelV2"), 2.0f);
    // The model was chosen on the CHARACTER page. Switching SYNTH to Filter 2 shows that the
    // summary there picks it up.
    choose (synth.filterBox, 2);
    EXPECT_TRUE (synth.filterSummary.getText().startsWith ("Ladder"));

    auto& f1 = character.choices[0].box;
    set ("filter1ModelV2", 0.0f);
    Access::refreshFilterControls (*editor);
    // Value 0 has no item in the box, so nothing is selected and a text takes its place. A saved
    // legacy model stays visible without being selectable.
    EXPECT_EQ (f1.getSelectedId(), 0);
    EXPECT_EQ (f1.getText(), "Saved model");

    // Every resting tick refreshes the box: it repaints only when what it shows changes.
    auto* recorder = new orvel::test::RepaintRecorder();
    f1.setCachedComponentImage (recorder); // the box owns it from here
    recorder->repaints = 0;                // the one that installing it asks for
    Access::refreshFilterControls (*editor);
    Access::refreshFilterControls (*editor);
    EXPECT_EQ (recorder->repaints, 0);

    set ("filter1ModelV2", 4.0f);
    Access::refreshFilterControls (*editor);
    EXPECT_EQ (f1.getSelectedId(), 5);
    // The recorder is still alive because the box holds it. Removing it on the next line destroys
    // it, so it must not be read after that.
    EXPECT_GT (recorder->repaints, 0);
    f1.setCachedComponentImage (nullptr);
}

TEST_F (EditorPages, ToneViewsHandThePageToTheOscillatorLab)
{
    auto& character = Access::characterPage (*editor);
    struct Case { int view; bool own; const char* subtitle; };
    // View 0 comes last, so the page's own controls have to return after the two other views have
    // hidden them.
    const Case cases[] {
        { 1, false, "Choose independent source engines for A-D; blend their characters through Dodeze Dazo." },
        { 2, false, "Shape four operators with ratios, envelopes, feedback and index modulation." },
        { 0, true, "Filter models, oscillator Warp and shared unison character." },
    };
    for (const auto& c : cases)
    {
        editor->setCharacterToneView (c.view);
        EXPECT_EQ (character.dials[4].slider.isVisible(), c.own) << c.view;
        EXPECT_EQ (character.choices[0].box.isVisible(), c.own);
        EXPECT_EQ (character.unisonCaption.isVisible(), c.own);
        EXPECT_EQ (Access::background (*editor, 3).getSubtitle(), c.subtitle);
        // The lab's visibility is checked only when one exists; it must be the opposite of the
        // page's own controls.
        if (auto* lab = Access::oscillatorLab (*editor))
        {
            EXPECT_EQ (lab->isVisible(), ! c.own);
        }
    }
}

//==============================================================================
TEST_F (EditorPages, StepPagesKeepThePositionAndLengthDimsLaterSteps)
{
    auto& arp = Access::arpSeqPage (*editor);
    // Length 12 makes steps 0 to 11 part of the pattern and puts all of the second page outside
    // it.
    set ("seqLength", 12.0f);
    click (arp.stepButtons[2]);
    choose (arp.stepPageBox, 2);
    // Each page holds 16 steps. Step 2 was selected on page 1, so the same position on page 2 is 2
    // + 16 = 18.
    EXPECT_EQ (arp.selectedStep, 18);
    EXPECT_FALSE (arp.stepButtons[2].isVisible());
    EXPECT_TRUE (arp.stepButtons[18].isVisible());
    // Lane sliders are stored six to a step, at step * 6 + lane. This is the last lane of step 18,
    // index 113.
    EXPECT_TRUE (arp.laneSliders[18 * 6 + 5].isVisible());
    EXPECT_FALSE (arp.laneSliders[2 * 6].isVisible());
    EXPECT_TRUE (arp.selectionLabel.getText().startsWith ("EDITING STEP: 19  /  Outside LENGTH - saved for later"));

    struct Case { int step; float alpha; bool outside; };
    // Steps 11 and 12 lie on either side of the length, and 0 and 31 are the two ends of the grid.
    // Later steps are dimmed to 0.55 but stay visible on their page.
    for (const auto& c : { Case { 0, 1.0f, false }, Case { 11, 1.0f, false }, Case { 12, 0.55f, true }, Case { 31, 0.55f, true } })
    {
        EXPECT_NEAR (arp.stepButtons[(size_t) c.step].getAlpha(), c.alpha, 0.01f) << c.step;
        EXPECT_NEAR (arp.laneSliders[(size_t) (c.step * 6 + 1)].getAlpha(), c.alpha, 0.01f);
        EXPECT_EQ ((bool) arp.stepButtons[(size_t) c.step].getProperties()["outsideLength"], c.outside);
    }

    choose (arp.stepPageBox, 1);
    EXPECT_EQ (arp.selectedStep, 2);
    EXPECT_TRUE (arp.selectionLabel.getText().startsWith ("EDITING STEP: 3  /  Within pattern length"));

    // Dragging a lane slider selects its step.
    auto& lane = arp.laneSliders[6 * 6 + 2];
    // A fixed size makes the drag predictable: the centre is at x 42, and the 10 pixel move stays
    // inside the 84 pixel width.
    lane.setBounds (0, 0, 84, 28);
    const auto centre = lane.getLocalBounds().getCentre().toFloat();
    lane.mouseDown (orvel::test::mouseEventAt (lane, centre));
    lane.mouseDrag (orvel::test::mouseEventAt (lane, centre.translated (10.0f, 0.0f)));
    lane.mouseUp (orvel::test::mouseEventAt (lane, centre.translated (10.0f, 0.0f), {}));
    EXPECT_EQ (arp.selectedStep, 6);
    // Component ids count steps from 1, so step index 6 appears as 7. Lane 2 is the gate.
    EXPECT_EQ (lane.getComponentID(), "seq.step.7.gate");
}

TEST_F (EditorPages, PatternButtonsReportWhatHappened)
{
    auto& arp = Access::arpSeqPage (*editor);
    Access::refreshPatternBankStatus (*editor);
    EXPECT_EQ (arp.bankStatus.getText(), "Bank empty");
    EXPECT_FALSE (arp.loadButton.isEnabled());

    // Pasting comes before any copy, to meet the empty clipboard; the same button succeeds once
    // something has been copied.
    click (arp.pasteButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Clipboard empty");
    click (arp.copyButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Copied");
    click (arp.pasteButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Pasted");

    choose (arp.bankBox, 3);
    click (arp.storeButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Stored bank 3");
    EXPECT_TRUE (arp.loadButton.isEnabled());
    click (arp.loadButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Loaded bank 3");
    choose (arp.bankBox, 5);
    // Bank 5 has nothing stored, so LOAD is disabled as soon as the bank is chosen. Merely
    // choosing a bank leaves the last status text in place.
    EXPECT_FALSE (arp.loadButton.isEnabled());
    EXPECT_EQ (arp.bankStatus.getText(), "Loaded bank 3");

    // With length 2, rotating left moves step 2 into step 1, so the -3 set on the second step must
    // end up in seq1Pitch.
    set ("seq1Pitch", 5.0f);
    set ("seq2Pitch", -3.0f);
    set ("seqLength", 2.0f);
    click (arp.rotateLeftButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Rotated left");
    EXPECT_FLOAT_EQ (raw ("seq1Pitch"), -3.0f);

    // A one-step pattern does not move: the status stays as it was.
    set ("seqLength", 1.0f);
    click (arp.rotateRightButton);
    EXPECT_EQ (arp.bankStatus.getText(), "Rotated left");

    // The texts with a bank number are translated whole, number in place.
    const auto previous = orvel::ui::getPreferredLanguage();
    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("de", false));
    // Bank 5 is still selected, and storing into it also enables LOAD for the click that follows.
    click (arp.storeButton);
    EXPECT_EQ (arp.bankStatus.getText(), "BANK 5 gespeichert");
    click (arp.loadButton);
    EXPECT_EQ (arp.bankStatus.getText(), "BANK 5 geladen");
    // The language is set through a free function and not on this editor, so it is put back for
    // the tests that run later.
    orvel::ui::setInterfaceLanguage (previous, false);
}

TEST_F (EditorPages, DiagramsSitBetweenThePageBackgroundAndTheControls)
{
    // SYNTH, ROUTING, CHARACTER and ARP / SEQ containers hold diagrams.
    for (const int index : { 0, 2, 3, 6 })
    {
        auto& background = Access::background (*editor, index);
        auto* container = background.getParentComponent();
        ASSERT_NE (container, nullptr);
        // JUCE paints children in index order, so index 0 places the background behind everything
        // else in the container.
        EXPECT_EQ (container->getIndexOfChildComponent (&background), 0) << index;

        // The starting values make the comparison work: firstControl begins past the end so that
        // the minimum can lower it, and lastDiagram stays -1 if no diagram is found, which fails
        // the first check below. With diagrams at 1 to 3 and controls from 4, the results are 3
        // and 4.
        int lastDiagram = -1, firstControl = container->getNumChildComponents();
        for (int i = 1; i < container->getNumChildComponents(); ++i)
        {
            if (dynamic_cast<OrvelModuleVisual*> (container->getChildComponent (i)) != nullptr)
                lastDiagram = i;
            else
                firstControl = juce::jmin (firstControl, i);
        }
        EXPECT_GT (lastDiagram, 0) << index;
        EXPECT_LT (lastDiagram, firstControl) << index;
    }
}

TEST_F (EditorPages, RoutingControlsFollowSplitAndRoutingOnTheTimer)
{
    struct Case
    {
        // The inputs are the two parameters. The flags say whether the routing box, the serial
        // inputs and the balance and pan controls are enabled, and whether item 3 of the boxes
        // checked in the inner loop can be chosen.
        float split, routing;
        bool routingBox, serialInputs, balanceAndPan, both;
    };
    const Case cases[] {
        { 0, 0, true, false, true, true },  // parallel
        { 0, 1, true, true, false, true },  // serial 1 -> 2
        { 0, 2, true, true, false, true },  // serial 2 -> 1
        { 1, 1, false, false, true, false }, // split overrides a serial routing
        { 1, 0, false, false, true, false },
    };
    auto& routing = Access::routingPage (*editor);
    editor->showPage (routingPage);
    for (const auto& c : cases)
    {
        set ("filterSplitMode", c.split);
        set ("filterRouting", c.routing);
        environment.now += 200.0; // a heavy pass is due
        editor->timerCallback();
        const auto what = "split " + juce::String (c.split) + " routing " + juce::String (c.routing);
        EXPECT_EQ (routing.choices[1].box.isEnabled(), c.routingBox) << what;
        EXPECT_EQ (byId ("routing.serial.inputs").isEnabled(), c.serialInputs) << what;
        EXPECT_EQ (routing.dials[14].slider.isEnabled(), c.balanceAndPan) << what;
        EXPECT_EQ (byId ("routing.stereo.0").isEnabled(), c.balanceAndPan) << what;
        for (int i = 2; i <= 5; ++i)
        {
            // Item 3 is offered only while the filters are not split, but item 1 must stay
            // available in each case.
            EXPECT_EQ (routing.choices[(size_t) i].box.isItemEnabled (3), c.both) << what << " box " << i;
            EXPECT_TRUE (routing.choices[(size_t) i].box.isItemEnabled (1)) << what;
        }
    }
}

TEST_F (EditorPages, WarpControlsAreOffForTheFmEngineOnly)
{
    auto& character = Access::characterPage (*editor);
    // The FM engine is value 4, given to the third oscillator. Its neighbour at 3 shows that the
    // next lower engine still has Warp.
    const float engines[4] { 0.0f, 3.0f, 4.0f, 1.0f };
    for (int o = 0; o < 4; ++o)
        set ("osc" + juce::String (o + 1) + "Engine", engines[o]);
    // The clock is moved by hand, so the heavy pass is due at the next tick without any real
    // waiting.
    environment.now += 200.0;
    editor->timerCallback();
    for (int o = 0; o < 4; ++o)
    {
        // The limit of 3.5 lies between the engine values 3 and 4, so the float comparison needs
        // no exact match.
        const bool expected = engines[o] < 3.5f;
        // The Warp boxes start at choice 12 and their dials at dial 4, one for each oscillator.
        // The third oscillator therefore has choice 14 and dial 6, the pair checked again at the
        // end.
        EXPECT_EQ (character.choices[(size_t) (12 + o)].box.isEnabled(), expected) << o;
        EXPECT_EQ (character.choices[(size_t) (12 + o)].title.isEnabled(), expected) << o;
        EXPECT_EQ (character.dials[(size_t) (4 + o)].slider.isEnabled(), expected) << o;
        EXPECT_EQ (character.dials[(size_t) (4 + o)].title.isEnabled(), expected) << o;
    }

    // Leaving FM brings them back on the next heavy pass.
    set ("osc3Engine", 0.0f);
    environment.now += 200.0;
    editor->timerCallback();
    EXPECT_TRUE (character.dials[6].slider.isEnabled());
    EXPECT_TRUE (character.choices[14].box.isEnabled());
}

TEST_F (EditorPages, SceneCutoffSwitchesSitInTheFilterRowsAndFreeTheCutoff)
{
    auto& synth = Access::synthPage (*editor);
    auto& routing = Access::routingPage (*editor);
    auto& synthCutoff = synthDial (SynthPageMembers::cutoffDial);
    auto& routingCutoff = routing.dials[0].slider;

    // No scene weight: nothing to switch, both cutoffs free.
    set ("vectorAmount", 0.0f);
    Access::refreshFilterControls (*editor);
    EXPECT_FALSE (synth.sceneCutoff.isVisible());
    EXPECT_FALSE (routing.sceneCutoff.isVisible());
    EXPECT_TRUE (synthCutoff.isEnabled());

    // The TONE scene at full depth holds Filter 1's cutoff; Filter 2 is not its target.
    set ("homeSceneBank", 1.0f);
    set ("vectorAmount", 100.0f);
    Access::refreshFilterControls (*editor);
    EXPECT_EQ (synth.sceneCutoff.getParentComponent(), synthCutoff.getParentComponent());
    // The switch has to share the dial's parent as well as have this position, because bounds are
    // relative to the parent.
    EXPECT_EQ (synth.sceneCutoff.getBounds(), juce::Rectangle<int> (1236, 315, 82, 24));
    EXPECT_TRUE (synth.sceneCutoff.isVisible());
    EXPECT_EQ (synth.sceneCutoff.getButtonText(), "SCENE");
    EXPECT_FALSE (synthCutoff.isEnabled());
    EXPECT_FALSE (routing.sceneCutoff.isVisible());

    // The click alone must change the text, clear the parameter and free the dial, as no refresh
    // is called before the checks.
    orvel::test::click (synth.sceneCutoff);
    EXPECT_EQ (synth.sceneCutoff.getButtonText(), "MANUAL");
    EXPECT_FLOAT_EQ (raw ("filter1SceneCutoffEnabled"), 0.0f);
    EXPECT_TRUE (synthCutoff.isEnabled());

    // A custom lane on Filter 2's cutoff: the ROUTING switch, whatever filter SYNTH shows.
    set ("sceneCustomEnabled", 1.0f);
    set ("sceneCustom3Target", 14.0f);
    Access::refreshFilterControls (*editor);
    // The SYNTH page was never switched to Filter 2 in this test, so the ROUTING switch has to
    // appear without help from that selection.
    EXPECT_EQ (routing.sceneCutoff.getParentComponent(), routingCutoff.getParentComponent());
    EXPECT_EQ (routing.sceneCutoff.getBounds(), juce::Rectangle<int> (416, 75, 90, 24));
    EXPECT_TRUE (routing.sceneCutoff.isVisible());
    EXPECT_EQ (routing.sceneCutoff.getButtonText(), "SCENE");
    EXPECT_FALSE (routingCutoff.isEnabled());

    orvel::test::click (routing.sceneCutoff);
    EXPECT_EQ (routing.sceneCutoff.getButtonText(), "MANUAL");
    // Each filter has its own switch parameter, so going manual here writes the Filter 2 one and
    // frees the ROUTING dial.
    EXPECT_FLOAT_EQ (raw ("filter2SceneCutoffEnabled"), 0.0f);
    EXPECT_TRUE (routingCutoff.isEnabled());
}
