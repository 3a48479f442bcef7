// The MODULATION page: the LFO, ENV and matrix views.
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "processor/OrvelParameterState.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DragInteraction.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OrvelModuleVisual.h"

namespace
{
using Members = ModulationPageMembers;

// Title, suffix and parameter suffix of one LFO's and one envelope's dials.
const DialControlSpec lfoDialRows[5] {
    { "RATE", " Hz", "RateHz" }, { "PHASE", " deg", "PhaseDegrees" }, { "DELAY", " ms", "DelayMs" },
    { "FADE", " ms", "FadeInMs" }, { "SLEW", " ms", "SlewMs" },
};

// The order is the dial index within an envelope: layoutModulationPage puts the first five in the
// upper row of the frame and the last four in the lower one.
const DialControlSpec envelopeDialRows[9] {
    { "ATTACK", " ms", "AttackMs" },     { "HOLD", " ms", "HoldMs" },       { "DECAY", " ms", "DecayMs" },
    { "SUSTAIN", " %", "Sustain" },      { "RELEASE", " ms", "ReleaseMs" }, { "A CURVE", " %", "AttackCurve" },
    { "D CURVE", " %", "DecayCurve" },   { "R CURVE", " %", "ReleaseCurve" }, { "VELOCITY", " %", "Velocity" },
};

// Positions of the two LFO boxes that have no attachment, because each stands for two parameters.
// They must match the first two rows of lfoChoiceRows.
constexpr int waveChoice = 0, triggerChoice = 1;

// Eleven lengths in three variants give 33 items, plain before dotted before triplet. "1/4" is the
// fifth length, so it takes item 12, with "1/4 D" at 13 and "1/4 T" at 14. The DIV box is attached
// to a parameter, so the order must stay as it is.
juce::StringArray syncDivisions()
{
    juce::StringArray items;
    for (const auto* base : { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1", "4/1", "8/1", "16/1" })
        items.addArray ({ base, juce::String (base) + " D", juce::String (base) + " T" });
    return items;
}

// The row order is choice % 6; the first three rows form the left column and the rest the right.
// WAVE and TRIGGER list more entries than their named parameter holds, and the additional ones are
// stored by applyLfoWaveChoice and applyLfoTriggerChoice.
const ChoiceControlSpec lfoChoiceRows[6] {
    { "WAVE", "Wave", { "Sine", "Triangle", "Saw Up", "Square", "Saw Down", "Sample & Hold" } },
    { "TRIGGER", "Retrigger", { "Off", "Note", "Transport" } },
    { "SCOPE", "Scope", { "Global", "Poly" } },
    { "MODE", "TempoSync", { "Free", "Sync" } },
    { "DIV", "SyncDivision", syncDivisions() },
    { "POLARITY", "Polarity", { "Bipolar", "Unipolar" } },
};

// LFO numbers start at 1, so lfoId (2, "RateHz") gives "lfo2RateHz".
juce::String lfoId (int n, const char* field)
{
    return "lfo" + juce::String (n) + field;
}

juce::String envId (int n, const char* field)
{
    return "env" + juce::String (n) + field;
}

// The first id breaks the "envN" pattern, so envId cannot build this list. Index i is also the
// index into loopButtons and envelopeActivity.
const char* const loopIds[4] { "ampEnvLoop", "env2Loop", "env3Loop", "env4Loop" };

// Indexed by the view number, which showModulationView clamps to 0..2 first.
const char* const viewSubtitles[3] {
    "Shape four LFOs. Draw custom shapes in MSEG.",
    "ENV 1 / AMP is on Home and Synth. Edit ENV 2-4 below.",
    "Assign modulation sources to sound parameters. 64 routes available.",
};

// LFO k's frame (LFO view) and ENV 2 + k's frame (ENV view), page units.
juce::Rectangle<int> lfoFrame (int k)
{
    // Even k goes left and odd k right, with 0 and 1 in the top row. k = 3 gives x 810 and y 480.
    // The literal visual positions in layoutModulationPage rely on these corners.
    return { k % 2 == 0 ? 20 : 810, k < 2 ? 110 : 480, 770, 350 };
}

juce::Rectangle<int> envelopeFrame (int k)
{
    // Frames are 510 wide at a pitch of 525, which leaves 15 between them; k = 2 starts at 1070
    // and ends at 1580.
    return { 20 + 525 * k, 110, 510, 770 };
}

// First indices into moduleVisuals: the four LFOs take 10 to 13 and the three envelopes 16 to 18.
constexpr int lfoVisualSlot = 10, envelopeVisualSlot = 16;
} // namespace

// Creates the controls directly on the page containers and binds them. setupModulationViews comes
// last because it moves controls that must already exist into the three views, then triggers the
// first layout.
void OrvelAudioProcessorEditor::setupModPage()
{
    auto& page = pageContainers[1];
    auto& m = modulationPageMembers;
    auto& state = orvelProcessor.parameterState;

    auto& background = pageBackgrounds[1];                                                           // 1
    background.setTitle ("MODULATION", "Choose a modulation editor. Draw custom shapes in MSEG.");
    page.addAndMakeVisible (background);
    // Whatever the container already holds stays in front, and the controls added below go in
    // front as well.
    background.toBack();

    for (size_t i = 0; i < 4; ++i)                                                                   // 2
    {
        // The AMP envelope's toggle and activity display belong to another page, so index 0 gets a
        // different parent from the other three.
        auto& container = i == 0 ? pageContainers[0] : page;
        auto& loop = m.loopButtons[i];
        loop.setButtonText ("LOOP");
        loop.setClickingTogglesState (true);
        loop.setComponentID ("detail." + juce::String (loopIds[i]));
        loop.setTooltip ("Repeat Attack / Hold / Decay while the note is held. Note-off starts Release.");
        orvel::ui::setButtonRole (loop, 1);
        // Without the parameter the toggle is still shown, but stays unbound.
        if (state.getParameter (loopIds[i]) != nullptr)
            pageAttachments.envelopeLoops[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                state, loopIds[i], loop);
        container.addAndMakeVisible (loop);

        auto& activity = m.envelopeActivity[i];
        activity.setComponentID ("detail.envProgress." + juce::String (i + 1));
        // Purely a display, so the mouse passes through to what lies behind it.
        activity.setInterceptsMouseClicks (false, false);
        container.addAndMakeVisible (activity);
    }

    for (int dial = 0; dial < Members::dialCount; ++dial)                                            // 3
    {
        const bool lfo = dial < Members::lfoDialCount;
        // Turns the flat dial index into a module number and a row. Dial 7 is LFO 2, row 2,
        // "lfo2DelayMs"; dial 31 is (31 - 20) / 9 + 2 = ENV 3, row 2, "env3DecayMs".
        const int n = lfo ? dial / 5 + 1 : (dial - Members::lfoDialCount) / 9 + 2;
        const auto& row = lfo ? lfoDialRows[dial % 5] : envelopeDialRows[(dial - Members::lfoDialCount) % 9];
        const auto id = lfo ? lfoId (n, row.parameterId.toRawUTF8()) : envId (n, row.parameterId.toRawUTF8());
        auto& control = m.dials[(size_t) dial];
        addDialControl (page, control.slider, control.title, row.title, row.suffix);
        control.slider.setName (id);

        if (! (lfo && dial % 5 == 0))
        {
            pageAttachments.modulationDials[(size_t) dial] = orvel::ui::makeSliderAttachment (state, id, control.slider);
            orvel::ui::configureTimeInteraction (control.slider, id);
            if (lfo && dial % 5 == 1)
                control.slider.setComponentID ("generator.lfo" + juce::String (n) + ".phase");
            continue;
        }

        // RATE spans two parameters: it is bound by hand and follows them
        // through refreshLfoRateControls.
        auto& rate = control.slider;
        // No attachment supplies a range here, so it is set by hand: 0.01 to 40 Hz in steps of
        // 0.001.
        rate.setRange (0.01, 40.0, 0.001);
        orvel::ui::configureTimeInteraction (rate, id);
        rate.setComponentID ("generator.lfo" + juce::String (n) + ".rate");
        // A starting value; refreshLfoRateControls changes it to RateHz2 once UseRateHz2 is on.
        rate.getProperties().set (orvel::ui::properties::parameterId, id);
        orvel::ui::registerBoundControl (this, state, rate);
        // Edits of this dial are written to RateHz2, so a double-click returns to that parameter's
        // default, converted from its normalised form to Hz.
        if (auto* extended = state.getParameter (lfoId (n, "RateHz2")))
            rate.setDoubleClickReturnValue (true, extended->convertFrom0to1 (extended->getDefaultValue()));

        const auto index = (size_t) (n - 1);
        // Opens one undo step and one host gesture for the whole drag. While the flag is set,
        // writeLfoRate adds no transaction or gesture of its own and refreshLfoRateControls leaves
        // the dial's value alone.
        rate.onDragStart = [this, n, index]
        {
            orvelProcessor.undoManager.beginNewTransaction ("Adjust LFO frequency");
            modulationPageMembers.lfoRateDragActive[index] = true;
            if (auto* extended = orvelProcessor.parameterState.getParameter (lfoId (n, "RateHz2")))
                extended->beginChangeGesture();
        };
        // Closes the gesture that onDragStart opened; the two must stay paired, or the host would
        // see a parameter held for good.
        rate.onDragEnd = [this, n, index]
        {
            if (auto* extended = orvelProcessor.parameterState.getParameter (lfoId (n, "RateHz2")))
                extended->endChangeGesture();
            modulationPageMembers.lfoRateDragActive[index] = false;
        };
        // Runs for drags as well as for typed values, the wheel and double-clicks; writeLfoRate
        // tells them apart by the drag flag. refreshLfoRateControls sets the value without
        // notification, so it does not come back here.
        rate.onValueChange = [this, n] { writeLfoRate (n); };
    }

    for (int choice = 0; choice < Members::choiceCount; ++choice)                                    // 4
    {
        auto& control = m.choices[(size_t) choice];
        if (choice >= Members::lfoChoiceCount)
        {
            // The boxes after the 24 LFO ones belong to the envelopes: choice 24 is ENV 2 and
            // choice 26 is ENV 4.
            const auto id = envId (choice - Members::lfoChoiceCount + 2, "Retrigger");
            addChoiceControl (page, control.box, control.title, "RETRIGGER", { "From Zero", "From Current" });
            pageAttachments.modulationChoices[(size_t) choice] = orvel::ui::makeComboAttachment (state, id, control.box);
            continue;
        }

        // Choice 8 gives 8 / 6 + 1 = LFO 2 and 8 % 6 = 2, its SCOPE box.
        const int n = choice / 6 + 1;
        const auto& row = lfoChoiceRows[choice % 6];
        addChoiceControl (page, control.box, control.title, row.title, row.choices);
        // The handler keeps a reference to the box, which is an element of a fixed array in the
        // page members and so does not move.
        if (choice % 6 == waveChoice)                                                                // 5
            control.box.onChange = [this, n, &box = control.box] { applyLfoWaveChoice (n, box.getSelectedItemIndex()); };
        else if (choice % 6 == triggerChoice)                                                        // 6
            control.box.onChange = [this, n, &box = control.box] { applyLfoTriggerChoice (n, box.getSelectedItemIndex()); };
        else
            pageAttachments.modulationChoices[(size_t) choice] =
                orvel::ui::makeComboAttachment (state, lfoId (n, row.parameterId.toRawUTF8()), control.box);
    }

    // The RATE dials and the WAVE and TRIGGER boxes have no attachment, so this call gives them
    // their first values.
    refreshLfoRateControls();                                                                        // 8
    setupMatrixView();
    refreshMatrixRows();                                                                             // 10
    refreshMatrixRouteStatus();
    setupModulationViews();
}

// Adding a component to a new parent takes it away from the old one, so the controls leave the
// page container and from then on show and hide with their view.
void OrvelAudioProcessorEditor::setupModulationViews()
{
    auto& page = pageContainers[1];
    auto& m = modulationPageMembers;

    for (auto& view : m.views)                                                                       // 1
    {
        // The view itself takes no clicks but its children do, so its empty areas do not block
        // what lies behind.
        view.setInterceptsMouseClicks (false, true);
        page.addAndMakeVisible (view);
    }

    auto moveTo = [] (juce::Component& view, juce::Component& child) { view.addAndMakeVisible (child); };
    for (int dial = 0; dial < Members::dialCount; ++dial)                                            // 2
    {
        auto& view = m.views[dial < Members::lfoDialCount ? 0 : 1];
        moveTo (view, m.dials[(size_t) dial].slider);
        moveTo (view, m.dials[(size_t) dial].title);
    }
    for (int choice = 0; choice < Members::choiceCount; ++choice)
    {
        auto& view = m.views[choice < Members::lfoChoiceCount ? 0 : 1];
        moveTo (view, m.choices[(size_t) choice].box);
        moveTo (view, m.choices[(size_t) choice].title);
    }
    // Starts at 1 because the AMP envelope's controls stay on their own page.
    for (size_t i = 1; i < 4; ++i)
    {
        moveTo (m.views[1], m.loopButtons[i]);
        moveTo (m.views[1], m.envelopeActivity[i]);
    }

    static const char* const viewTexts[3] { "LFO", "ENV", "MOD MATRIX" };                           // 3
    static const char* const viewIds[3] { "mod.view.lfo", "mod.view.env", "mod.view.matrix" };
    for (int k = 0; k < 3; ++k)
    {
        auto& button = m.viewButtons[(size_t) k];
        button.setButtonText (viewTexts[k]);
        button.setComponentID (viewIds[k]);
        button.onClick = [this, k] { showModulationView (k); };
        page.addAndMakeVisible (button);
    }

    m.msegButton.setComponentID ("mod.openMseg");                                                     // 4
    m.msegButton.setTooltip ("Draw looping or one-shot modulation shapes with up to 32 points and segment curves in MSEG.");
    m.msegButton.onClick = [this] { showPage (msegPage); };
    page.addAndMakeVisible (m.msegButton);

    m.view = 0;                                                                                      // 5
    // Ends in resized(), so it has to come after the views, buttons and moved controls are in
    // place.
    showModulationView (0);
}

// Out-of-range requests are clamped rather than refused: -1 shows the LFO view and 5 the matrix.
void OrvelAudioProcessorEditor::showModulationView (int view)
{
    auto& m = modulationPageMembers;
    m.view = view < 0 ? 0 : juce::jmin (view, 2);                                                    // 1
    pageBackgrounds[1].setTitle ("MODULATION", viewSubtitles[m.view]);                                // 2
    pageBackgrounds[1].repaint();
    for (int k = 0; k < 3; ++k)                                                                      // 3
    {
        m.views[(size_t) k].setVisible (k == m.view);
        // Without notification, since a notified toggle change would count as a click and call
        // this method again through onClick.
        m.viewButtons[(size_t) k].setToggleState (k == m.view, juce::dontSendNotification);
    }
    // The section frames and the visibility of the MSEG button are chosen from m.view in
    // layoutModulationPage, so a new view needs a new layout.
    resized();                                                                                       // 4
}

// Fills the moduleVisuals slots that layoutModulationPage positions. The visuals are children of
// the views, so they are shown and hidden with them.
void OrvelAudioProcessorEditor::createModulationVisuals()
{
    auto& m = modulationPageMembers;
    auto add = [this] (int slot, int kind, int index, juce::Component& view)
    {
        auto& visual = moduleVisuals[(size_t) slot];
        // Assigning to the slot destroys a visual from an earlier call, and its destructor takes
        // it out of its parent.
        visual = std::make_unique<OrvelModuleVisual> (orvelProcessor, kind, index);
        view.addAndMakeVisible (*visual);
        visual->toBack(); // behind the view's controls
    };
    for (int k = 0; k < 4; ++k)
        add (lfoVisualSlot + k, 7, k, m.views[0]);
    for (int k = 0; k < 3; ++k)
        add (envelopeVisualSlot + k, 9, k + 1, m.views[1]);
}

// Six menu entries spread over two parameters: positions 0 to 3 go to Wave with WaveExtension at
// 0, position 4 sets WaveExtension to 1 and position 5 sets it to 2. A negative position means
// nothing is selected and is ignored.
void OrvelAudioProcessorEditor::applyLfoWaveChoice (int n, int position)
{
    if (position < 0)
        return;
    // One step of its own, never joined to a dial drag or preset load before it.
    auto& state = orvelProcessor.parameterState;
    orvel::flushParameterEdits (state);
    orvelProcessor.undoManager.beginNewTransaction ("Change LFO wave");
    if (position <= 3)
    {
        setParameterValue (lfoId (n, "Wave"), (float) position);
        // Must be cleared, because a non-zero extension overrides Wave when refreshLfoRateControls
        // fills the box.
        setParameterValue (lfoId (n, "WaveExtension"), 0.0f);
    }
    else
    {
        // Wave keeps its last value here, hidden behind the extension.
        setParameterValue (lfoId (n, "WaveExtension"), position == 4 ? 1.0f : 2.0f);
    }
    // Commits both writes while this transaction is still the current one.
    orvel::flushParameterEdits (state);
}

// TransportRetrigger overrides Retrigger in the same way: position 2 sets the flag and leaves
// Retrigger as it was, while positions 0 and 1 clear the flag and store the position.
void OrvelAudioProcessorEditor::applyLfoTriggerChoice (int n, int position)
{
    if (position < 0)
        return;
    auto& state = orvelProcessor.parameterState;
    orvel::flushParameterEdits (state);
    orvelProcessor.undoManager.beginNewTransaction ("Change LFO trigger");
    if (position == 2)
    {
        setParameterValue (lfoId (n, "TransportRetrigger"), 1.0f);
    }
    else
    {
        setParameterValue (lfoId (n, "TransportRetrigger"), 0.0f);
        setParameterValue (lfoId (n, "Retrigger"), (float) position);
    }
    orvel::flushParameterEdits (state);
}

// Sends the dial's value to RateHz2 and makes that the parameter in use. Within a drag it relies
// on the transaction and gesture from onDragStart; any other change gets its own of each.
void OrvelAudioProcessorEditor::writeLfoRate (int n)
{
    auto& state = orvelProcessor.parameterState;
    const bool dragging = modulationPageMembers.lfoRateDragActive[(size_t) (n - 1)];
    if (! dragging)
    {
        orvel::flushParameterEdits (state);
        orvelProcessor.undoManager.beginNewTransaction ("Set LFO frequency");
    }
    // From the first edit the LFO leaves RateHz for RateHz2. The test avoids writing the switch
    // again for each step of a drag.
    if (orvel::ui::rawParameter (state, lfoId (n, "UseRateHz2")) < 0.5f)
        setParameterValue (lfoId (n, "UseRateHz2"), 1.0f);

    auto* extended = state.getParameter (lfoId (n, "RateHz2"));
    if (extended == nullptr)
        return;
    const auto value = (float) modulationPageMembers.dials[(size_t) (5 * (n - 1))].slider.getValue();
    // The host interface takes normalised values, so the Hz value is converted through the
    // parameter's own range.
    const auto normalised = extended->convertTo0to1 (value);
    if (dragging)
    {
        extended->setValueNotifyingHost (normalised); // inside the drag's gesture
        return;
    }
    // A typed or wheel change has no open gesture, so a short one is wrapped around the single
    // write.
    extended->beginChangeGesture();
    extended->setValueNotifyingHost (normalised);
    extended->endChangeGesture();
    orvel::flushParameterEdits (state);
}

// Places the controls of all three views whichever is shown, in fixed page units; m.view decides
// just the MSEG button and the section frames.
void OrvelAudioProcessorEditor::layoutModulationPage()
{
    auto& m = modulationPageMembers;
    auto& background = pageBackgrounds[1];
    const auto pageBounds = pageContainers[1].getLocalBounds();
    background.setBounds (pageBounds);
    // Each view covers the whole page from its origin, so page coordinates also hold for the
    // controls inside it.
    for (auto& view : m.views)
        view.setBounds (pageBounds);

    for (int k = 0; k < 3; ++k)
        m.viewButtons[(size_t) k].setBounds (20 + 138 * k, 70, 130, 28);
    m.msegButton.setBounds (1380, 70, 200, 28);
    m.msegButton.setVisible (m.view == 0);

    for (int k = 0; k < 4; ++k)
    {
        const auto f = lfoFrame (k);
        // Width of one choice column: (770 - 352) / 2 = 209, right of the visual.
        const int c = (f.getWidth() - 352) / 2;
        for (int i = 0; i < 6; ++i)
        {
            // Fills column by column: i = 4, the DIV box, lands in column 1, row 1.
            const int column = i / 3, row = i % 3;
            auto& choice = m.choices[(size_t) (6 * k + i)];
            choice.title.setBounds (f.getX() + 338 + column * c, f.getY() + 44 + 60 * row, c - 10, 20);
            choice.box.setBounds (f.getX() + 341 + column * c, f.getY() + 64 + 60 * row, juce::jmax (c - 16, 0), 30);
        }
        const int cell = (f.getWidth() - 16) / 5;
        for (int i = 0; i < 5; ++i)
        {
            auto& dial = m.dials[(size_t) (5 * k + i)];
            placeDialCell (dial.slider, dial.title, { f.getX() + 8 + i * cell, f.getY() + 236, cell, 104 });
        }
        // The slot is empty until createModulationVisuals has run, and a layout may come before
        // that. The literals equal the frame's corner plus 14 and 44, so they must change along
        // with lfoFrame.
        if (auto& visual = moduleVisuals[(size_t) (lfoVisualSlot + k)]; visual != nullptr)
            visual->setBounds (k % 2 == 0 ? 34 : 824, k < 2 ? 154 : 524, 310, 182);
    }

    for (int k = 0; k < 3; ++k)
    {
        const auto f = envelopeFrame (k);
        const int base = Members::lfoDialCount + 9 * k;
        // Integer cell widths for five dials above and four below: 490 / 5 = 98 and 486 / 4 = 121.
        const int e = (f.getWidth() - 20) / 5, g = (f.getWidth() - 24) / 4;
        for (int i = 0; i < 5; ++i)
        {
            auto& dial = m.dials[(size_t) (base + i)];
            placeDialCell (dial.slider, dial.title, { f.getX() + 10 + i * e, f.getY() + 284, e, 145 });
        }
        for (int i = 0; i < 4; ++i)
        {
            auto& dial = m.dials[(size_t) (base + 5 + i)];
            placeDialCell (dial.slider, dial.title, { f.getX() + 10 + i * g, f.getY() + 447, g, 125 });
        }
        auto& retrigger = m.choices[(size_t) (Members::lfoChoiceCount + k)];
        const int width = juce::jmax (f.getWidth() - 76, 0);
        retrigger.title.setBounds (f.getX() + 38, f.getY() + 612, width, 18);
        retrigger.box.setBounds (f.getX() + 38, f.getY() + 634, width, 28);
        // Shifted by one because slot 0 is the AMP envelope.
        m.loopButtons[(size_t) (k + 1)].setBounds (f.getRight() - 82, f.getY() + 7, 68, 22);
        m.envelopeActivity[(size_t) (k + 1)].setBounds (f.getX() + 12, f.getBottom() - 17, f.getWidth() - 24, 13);
        if (auto& visual = moduleVisuals[(size_t) (envelopeVisualSlot + k)]; visual != nullptr)
            visual->setBounds (44 + 525 * k, 156, 462, 220);
    }

    // The AMP envelope's LOOP toggle and activity display sit on the SYNTH page.
    m.loopButtons[0].setBounds (868, 537, 68, 22);
    m.envelopeActivity[0].setBounds (36, 748, 898, 13);
    layoutMatrixView();

    // The background draws the frames of the current view only, so the list is rebuilt on each
    // layout; view 0 takes the default branch.
    std::vector<OrvelSectionFrame> frames;
    switch (m.view)
    {
        case 1:
            frames = { { envelopeFrame (0), "ENV 2", {}, 4, true },
                       { envelopeFrame (1), "ENV 3", {}, 5, true },
                       { envelopeFrame (2), "ENV 4", {}, 0, true } };
            break;
        case 2:
            frames = { { { 20, 110, 1560, 710 }, "MODULATION MATRIX", "SOURCE > DESTINATION > AMOUNT", 1, true } };
            break;
        default:
            frames = { { lfoFrame (0), "LFO 1", {}, 1, true },
                       { lfoFrame (1), "LFO 2", {}, 3, true },
                       { lfoFrame (2), "LFO 3", {}, 7, true },
                       { lfoFrame (3), "LFO 4", {}, 2, true } };
            break;
    }
    background.setSections (std::move (frames));
}

// Copies parameter values into the controls that have no attachment, and sets how RATE behaves
// under tempo sync. It must not notify, or a refresh would be taken for a user edit.
void OrvelAudioProcessorEditor::refreshLfoRateControls()
{
    auto& m = modulationPageMembers;
    const auto& state = orvelProcessor.parameterState;
    auto read = [&state] (const juce::String& id) { return orvel::ui::rawParameter (state, id); };

    for (int n = 1; n <= 4; ++n)
    {
        const auto base = (size_t) (6 * (n - 1));
        // The inverse of applyLfoWaveChoice: a non-zero extension wins over Wave. Extension 2 with
        // Wave 1 selects item 5, and extension 0 with Wave 1 selects item 1.
        const auto extension = juce::jlimit (0, 2, (int) read (lfoId (n, "WaveExtension")));                   // 1
        const auto wave = juce::jlimit (0, 3, (int) read (lfoId (n, "Wave")));
        m.choices[base + waveChoice].box.setSelectedItemIndex (extension == 1 ? 4 : extension == 2 ? 5 : wave,
                                                               juce::dontSendNotification);

        // The transport flag wins over Retrigger, matching applyLfoTriggerChoice.
        const auto trigger = read (lfoId (n, "TransportRetrigger")) >= 0.5f                                    // 2
                                 ? 2
                                 : juce::jlimit (0, 1, (int) read (lfoId (n, "Retrigger")));
        m.choices[base + triggerChoice].box.setSelectedItemIndex (trigger, juce::dontSendNotification);

        auto& rate = m.dials[(size_t) (5 * (n - 1))].slider;
        const bool extended = read (lfoId (n, "UseRateHz2")) >= 0.5f;
        const auto activeId = lfoId (n, extended ? "RateHz2" : "RateHz");
        // Skipped during a drag so that a refresh does not pull the dial away from the mouse.
        if (! m.lfoRateDragActive[(size_t) (n - 1)])                                                              // 3
            rate.setValue (read (activeId), juce::dontSendNotification);

        auto& props = rate.getProperties();                                                                   // 4
        // When the dial changes between RateHz and RateHz2, the stored modulation readings belong
        // to the previous parameter and are dropped before the new id is set.
        if (props[orvel::ui::properties::parameterId].toString() != activeId)
        {
            props.remove (orvel::ui::properties::effectiveValue);
            props.remove (orvel::ui::properties::effectivePosition);
            props.remove (orvel::ui::properties::modLivePosition);
            props.set (orvel::ui::properties::parameterId, activeId);
        }
        const bool synced = read (lfoId (n, "TempoSync")) >= 0.5f;
        // A synced dial is disabled below, and this property marks it as a target that may still
        // be used while read-only.
        props.set (orvel::ui::properties::allowReadOnlyModTarget, synced);

        rate.setEnabled (! synced);                                                                                // 5
        rate.setTooltip (synced ? "Tempo sync is active. Set the cycle length with DIV, or choose Free to edit Hz."
                                : "LFO frequency in Hz. Shift-drag for fine adjustment; double-click restores the default.");
    }
}


