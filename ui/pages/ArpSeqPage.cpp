// The ARP / SEQ page: arpeggiator, chord memory and the 32-step sequencer.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"

namespace
{
// One sequencer row. The title is shown beside the row and in tooltips, the suffix completes a
// parameter ID and idPart completes a component ID: for step 3, the velocity lane gives
// seq3Velocity and seq.step.3.velocity.
struct Lane
{
    const char* title;
    const char* suffix;
    const char* idPart;
};

// The position in this table is the lane number used for slider slots, row heights and row titles,
// so a reordering moves a lane in all of these together. A table shorter than laneCount would
// leave null pointers from which ID strings are then built.
const Lane lanes[ArpSeqPageMembers::laneCount] {
    { "PITCH / st", "Pitch", "pitch" },     { "VEL / %", "Velocity", "velocity" },
    { "GATE / %", "Gate", "gate" },          { "PROB / %", "Probability", "probability" },
    { "RATCHET", "Ratchet", "ratchet" },     { "MOD / %", "Mod", "mod" },
};

// The order is fixed by layoutArpSeqPage, which places dials by index: 0 to 3 belong to the
// arpeggiator, 4 to 8 to chord memory and 9, lengthDial, to the pattern section. A row inserted in
// the middle would shift the later dials into the wrong cells.
const DialControlSpec arpDialRows[ArpSeqPageMembers::dialCount] {
    { "TEMPO", " BPM", "performanceTempoBpm" }, { "OCT", "", "arpOctaves" },
    { "GATE", " %", "arpGate" },                { "SWING", " %", "arpSwing" },
    { "TRANS", " st", "chordTranspose" },       { "I1", " st", "chordInterval1" },
    { "I2", " st", "chordInterval2" },          { "I3", " st", "chordInterval3" },
    { "I4", " st", "chordInterval4" },          { "LENGTH", "", "seqLength" },
};

// The normalised values of every lane of every step, to tell whether a
// pattern command moved anything.
std::array<float, ArpSeqPageMembers::stepCount * ArpSeqPageMembers::laneCount>
    readLanes (juce::AudioProcessorValueTreeState& state)
{
    // Starts at zero, so a parameter that the state lacks reads as 0 in both snapshots and cannot
    // make them differ.
    std::array<float, ArpSeqPageMembers::stepCount * ArpSeqPageMembers::laneCount> values {};
    // Steps count from 1 because the parameter IDs do, while the slots count from 0: step 2, lane
    // 3 is read from seq2Probability into slot 1 * 6 + 3 = 9.
    for (int step = 1; step <= ArpSeqPageMembers::stepCount; ++step)
        for (int lane = 0; lane < ArpSeqPageMembers::laneCount; ++lane)
            if (auto* parameter = state.getParameter ("seq" + juce::String (step) + lanes[lane].suffix))
                values[(size_t) ((step - 1) * ArpSeqPageMembers::laneCount + lane)] = parameter->getValue();
    return values;
}
} // namespace

namespace orvel::ui
{
// Pattern length for display: LENGTH rounded and clamped to 1..32, 16 when
// the state has no LENGTH.
int sequencerPatternLength (const juce::AudioProcessorValueTreeState& state)
{
    const auto* length = state.getRawParameterValue ("seqLength");
    if (length == nullptr)
        return 16;
    // Rounding comes before clamping: 15.6 counts as 16, and 0.2 becomes 0, which the clamp lifts
    // to 1.
    return juce::jlimit (1, ArpSeqPageMembers::stepCount, (int) std::lround (length->load()));
}
} // namespace orvel::ui

// Adds the widgets to the container and wires them to parameters and processor commands. It makes
// the controls of both step pages visible, so refreshSequencerStepDetails has to run afterwards to
// hide one half: steps 1 and 17 are laid out in the same place.
void OrvelAudioProcessorEditor::setupArpSeqPage()
{
    auto& page = arpSeqPageMembers;
    auto& container = pageContainers[6];
    auto& state = orvelProcessor.parameterState;
    const auto labelColour = lookAndFeel.findColour (juce::Label::textColourId);

    page.modTargetsButton.setComponentID ("seq.modTargets");                                             // 1
    page.modTargetsButton.setTooltip ("Assign the per-step MOD lane through Macro 8 to any destination supported by "
                                      "the modulation matrix.");
    page.modTargetsButton.onClick = [this]
    {
        // Macro 8 carries the MOD lane; its assignments are edited on PERFORMANCE.
        auto& performance = performancePageMembers;
        // Macros count from 0 here, so 7 is Macro 8. The resets run only when the macro changes;
        // if Macro 8 was already selected, its chosen route and a running clear countdown stay as
        // they are.
        if (performance.selectedMacro != 7)
        {
            performance.selectedMacro = 7;
            performance.selectedRoute = -1;
            performance.clearAssignmentsCountdown = 0;
            performance.clearAssignments.setButtonText (orvel::ui::translate ("CLEAR ASSIGNMENTS"));
        }
        performance.editMode = true;
        // Set without a notification because editMode has just been written directly; the two
        // refresh calls below bring the page in line before it is shown.
        performance.editToggle.setToggleState (true, juce::dontSendNotification);
        refreshMacroAssignments (true);
        refreshMacroEditMode();
        showPage (performancePage);
    };

    page.stepPageBox.setComponentID ("seq.page");                                                        // 2
    page.selectionLabel.setComponentID ("seq.selection");
    page.selectionLabel.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    page.selectionLabel.setJustificationType (juce::Justification::centredLeft);

    auto& background = pageBackgrounds[6];                                                               // 3
    background.setTitle ("ARP / CHORD / SEQUENCER", "Tempo-synced performance generation, chord memory, pattern "
                                                    "workflow and 32-step modulation sequencing.");
    background.repaint();
    container.addAndMakeVisible (background);
    // Sent to the back so that it cannot cover children already in the container.
    background.toBack();
    container.addAndMakeVisible (page.modTargetsButton);

    // The bands go in before the step buttons and sliders, which JUCE therefore draws on top of
    // them. They let clicks through to whatever lies beneath.
    for (auto& shading : page.groupShading)                                                              // 4
    {
        shading.setInterceptsMouseClicks (false, false);
        container.addAndMakeVisible (shading);
    }
    container.addAndMakeVisible (page.selectionLabel);

    for (auto* label : { &page.stepPageLabel, &page.bankLabel })                                        // 5, 6
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, labelColour);
        container.addAndMakeVisible (*label);
    }
    // The change handler tests the item ID, 1 or 2, while refreshSequencerStepDetails uses the
    // item index, 0 or 1; both rely on this order.
    page.stepPageBox.addItem ("1 - 16", 1);
    page.stepPageBox.addItem ("17 - 32", 2);
    page.stepPageBox.setSelectedId (1, juce::dontSendNotification);
    container.addAndMakeVisible (page.stepPageBox);
    // JUCE keeps ID 0 for no selection, so the IDs start at 1 and are one more than the number the
    // processor takes: Pattern 3 has ID 3 and is bank 2.
    for (int bank = 1; bank <= 8; ++bank)
        page.bankBox.addItem ("Pattern " + juce::String (bank), bank);
    page.bankBox.setSelectedId (1, juce::dontSendNotification);
    container.addAndMakeVisible (page.bankBox);

    for (auto* button : { &page.copyButton, &page.pasteButton, &page.clearButton, &page.randomButton,    // 7
                          &page.rotateLeftButton, &page.rotateRightButton, &page.storeButton, &page.loadButton })
        container.addAndMakeVisible (*button);
    page.bankStatus.setJustificationType (juce::Justification::centredLeft);
    page.bankStatus.setColour (juce::Label::textColourId, labelColour);
    // Bank texts carry a number: they are translated where they are made and drawn as they are.
    page.bankStatus.getProperties().set (orvel::ui::properties::literalText, true);
    container.addAndMakeVisible (page.bankStatus);

    page.stepPageBox.onChange = [this]                                                                   // 8
    {
        auto& members = arpSeqPageMembers;
        // Keeps the column when the page turns: with index 5 (step 6) selected, page 2 gives 5 %
        // 16 + 16 = 21, step 22, and page 1 brings it back to 5. Without this the selected step
        // would stay on the hidden half.
        members.selectedStep = members.selectedStep % 16 + (members.stepPageBox.getSelectedId() == 2 ? 16 : 0);
        refreshSequencerStepDetails();
    };
    page.bankBox.onChange = [this] { refreshPatternBankStatus(); };
    // Shared by the command buttons. Their callbacks capture it by value, because this local is
    // gone by the time a button is clicked; the copy holds just the editor pointer.
    auto status = [this] (const juce::String& text, const juce::StringArray& arguments = {})
    {
        arpSeqPageMembers.bankStatus.setText (orvel::ui::translateWithArguments (text, arguments), juce::dontSendNotification);
    };
    page.copyButton.onClick = [this, status]
    {
        orvelProcessor.copySequencerPattern();
        status ("Copied");
    };
    page.pasteButton.onClick = [this, status]
    {
        status (orvelProcessor.pasteSequencerPattern() ? "Pasted" : "Clipboard empty");
    };
    page.clearButton.onClick = [this, status]
    {
        orvelProcessor.clearSequencerPattern();
        status ("Cleared");
    };
    page.randomButton.onClick = [this, status]
    {
        orvelProcessor.randomizeSequencerPattern();
        status ("Randomized");
    };
    // Direction -1 serves the left button and 1 the right one. It is captured by value, since the
    // loop variable does not outlive its pass.
    for (const int direction : { -1, 1 })
    {
        auto& button = direction < 0 ? page.rotateLeftButton : page.rotateRightButton;
        button.onClick = [this, status, direction]
        {
            // A pattern of one step (or none) does not move: say nothing then.
            const auto before = readLanes (orvelProcessor.parameterState);
            orvelProcessor.rotateSequencerPattern (direction);
            // The arrays compare element by element, so a single changed lane value is enough for
            // the message.
            if (readLanes (orvelProcessor.parameterState) != before)
                status (direction < 0 ? "Rotated left" : "Rotated right");
        };
    }
    // Turns the item ID into a bank number from 0. With nothing selected the ID is 0, and the
    // lower limit makes that bank 0 instead of -1.
    auto selectedBank = [this] { return juce::jmax (0, arpSeqPageMembers.bankBox.getSelectedId() - 1); };
    // The message is written first and the refresh follows: the refresh enables LOAD for a bank
    // that now holds a pattern and leaves a non-empty message alone. Bank 2 is reported as 3,
    // matching the list.
    page.storeButton.onClick = [this, status, selectedBank]
    {
        const int bank = selectedBank();
        orvelProcessor.storeSequencerBank (bank);
        status ("Stored bank %1", { juce::String (bank + 1) });
        refreshPatternBankStatus();
    };
    page.loadButton.onClick = [this, status, selectedBank]
    {
        const int bank = selectedBank();
        if (orvelProcessor.loadSequencerBank (bank))
            status ("Loaded bank %1", { juce::String (bank + 1) });
        else
            status ("Bank is empty");
        refreshPatternBankStatus();
    };

    // As with the dials, the position decides the place on the page: 0 to 2 arpeggiator, 3 chord
    // memory, 4 and 5 sequencer.
    const ChoiceControlSpec choiceRows[ArpSeqPageMembers::choiceCount] {                                  // 9
        { "ARP", "arpEnabled", { "Off", "On" } },
        { "MODE", "arpMode", { "Up", "Down", "Up/Down", "Random", "Order" } },
        { "RATE", "arpRate", { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" } },
        { "CHORD", "chordEnabled", { "Off", "On" } },
        { "SEQUENCER", "seqEnabled", { "Off", "On" } },
        { "SEQ RATE", "seqRate", { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" } },
    };
    for (int i = 0; i < ArpSeqPageMembers::choiceCount; ++i)
    {
        auto& choice = page.choices[(size_t) i];
        // The list is filled before the parameter is attached, so the attachment finds the items
        // it has to choose from.
        addChoiceControl (container, choice.box, choice.title, choiceRows[i].title, choiceRows[i].choices);
        pageAttachments.arpChoices[(size_t) i] = orvel::ui::makeComboAttachment (state, choiceRows[i].parameterId, choice.box);
    }

    for (int i = 0; i < ArpSeqPageMembers::dialCount; ++i)                                               // 10
    {
        auto& dial = page.dials[(size_t) i];
        addDialControl (container, dial.slider, dial.title, arpDialRows[i].title, arpDialRows[i].suffix);
        pageAttachments.arpDials[(size_t) i] = orvel::ui::makeSliderAttachment (state, arpDialRows[i].parameterId, dial.slider);
    }

    page.dials[ArpSeqPageMembers::lengthDial].slider.setComponentID ("seq.length");                     // 11
    page.dials[0].slider.setTooltip ("Tempo for Standalone or when the host supplies no tempo. DAW transport tempo takes "
                                     "precedence.");

    for (int lane = 0; lane < ArpSeqPageMembers::laneCount; ++lane)                                      // 12
    {
        auto& title = page.laneTitles[(size_t) lane];
        title.setText (lanes[lane].title, juce::dontSendNotification);
        title.setJustificationType (juce::Justification::centredRight);
        title.setColour (juce::Label::textColourId, labelColour);
        title.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
        container.addAndMakeVisible (title);
    }

    // The step number from 1 goes into texts and IDs; index is the same step counted from 0, for
    // the arrays and selectedStep.
    for (int step = 1; step <= ArpSeqPageMembers::stepCount; ++step)                                     // 13
    {
        const int index = step - 1;
        auto& button = page.stepButtons[(size_t) index];
        button.setButtonText (juce::String (step));
        button.setComponentID ("seq.step." + juce::String (step) + ".select");
        button.setTooltip ("STEP " + juce::String (step) + "\nSelect this step for editing. This does not indicate playback position.");
        auto& buttonProperties = button.getProperties();
        buttonProperties.set (orvel::ui::properties::quiet, true);
        buttonProperties.set (orvel::ui::properties::primaryAction, false);
        buttonProperties.set (orvel::ui::properties::destructiveAction, false);
        buttonProperties.set (orvel::ui::properties::chromeControl, false);
        button.onClick = [this, index]
        {
            arpSeqPageMembers.selectedStep = index;
            refreshSequencerStepDetails();
        };
        container.addAndMakeVisible (button);

        for (int lane = 0; lane < ArpSeqPageMembers::laneCount; ++lane)
        {
            // The lanes of one step lie next to each other: step 17, pitch is 16 * 6 + 0 = 96, and
            // the last slot is 31 * 6 + 5 = 191. The layout and the refresh use the same formula.
            const int slot = index * ArpSeqPageMembers::laneCount + lane;
            auto& slider = page.laneSliders[(size_t) slot];
            slider.setComponentID ("seq.step." + juce::String (step) + "." + lanes[lane].idPart);
            // The reference leads to the processor's own member, not to a local copy, so the
            // pointer stays valid after this method returns, for as long as the processor lives.
            slider.parameterState = &state;
            // With the wheel off, scrolling over the dense grid cannot change a step by accident.
            slider.setScrollWheelEnabled (false);
            slider.setWantsKeyboardFocus (true);
            // The number sits apart from the sentence so that each line translates on its own.
            slider.setTooltip ("STEP " + juce::String (step) + " / " + lanes[lane].title
                               + "\nDrag or type a value; steps outside LENGTH are stored for later use.");
            // Taking hold of a lane also selects its step, so the highlight and the text under the
            // grid name the step being changed.
            slider.onDragStart = [this, index]
            {
                arpSeqPageMembers.selectedStep = index;
                refreshSequencerStepDetails();
            };
            slider.setSliderStyle (juce::Slider::LinearBar);
            slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 56, 22);
            container.addAndMakeVisible (slider);
            pageAttachments.laneSliders[(size_t) slot] = orvel::ui::makeSliderAttachment (
                state, "seq" + juce::String (step) + lanes[lane].suffix, slider);
            // Set after the attachment, because JUCE's slider attachments install a text function
            // of their own that would replace this one. The captured reference stays good because
            // the slider is an element of a fixed array in the editor's page members.
            slider.textFromValueFunction = [&slider] (double value)
            {
                return orvel::ui::formatValueForInterval (value, slider.getInterval());
            };
            // Renews the text, which was formatted before the function above was in place.
            slider.updateText();
        }
    }
}

// Places the controls in fixed coordinates of the page container, so a section frame and the
// controls inside it have to be moved together. Steps of both halves receive bounds here,
// whichever half is visible, so turning the step page needs no new layout.
void OrvelAudioProcessorEditor::layoutArpSeqPage()
{
    auto& page = arpSeqPageMembers;
    auto& background = pageBackgrounds[6];
    background.setBounds (pageContainers[6].getLocalBounds());
    background.setSections ({
        { { 20, 70, 840, 180 }, "ARPEGGIATOR", "MODE / RATE / OCTAVES / GATE / SWING", 0, true },
        { { 870, 70, 710, 180 }, "CHORD MEMORY", "ONE-FINGER CHORD / TRANSPOSE / INTERVALS", 2, false },
        { { 20, 260, 1560, 105 }, "PATTERN / BANK", "PAGE / STORE / LOAD / COPY / RANDOM / ROTATE", 1, false },
        { { 20, 375, 1560, 460 }, "32-STEP SEQUENCER", "PITCH / VELOCITY / GATE / PROBABILITY / RATCHET / MOD->MACRO 8", 0, true },
    });

    auto dial = [&page] (int index, juce::Rectangle<int> cell)
    {
        placeDialCell (page.dials[(size_t) index].slider, page.dials[(size_t) index].title, cell);
    };
    auto choice = [&page] (int index, juce::Rectangle<int> cell)
    {
        placeLabelledControl (page.choices[(size_t) index].box, page.choices[(size_t) index].title, cell);
    };
    choice (0, { 34, 116, 128, 94 });
    choice (1, { 166, 116, 144, 94 });
    choice (2, { 314, 116, 128, 94 });
    dial (0, { 450, 114, 98, 122 });
    dial (1, { 550, 114, 88, 122 });
    dial (2, { 640, 114, 98, 122 });
    dial (3, { 740, 114, 98, 122 });
    choice (3, { 884, 116, 118, 94 });
    dial (4, { 1006, 114, 110, 122 });
    // The interval dials 5 to 8 stand side by side from x = 1124; the last runs from 1448 to 1556,
    // inside the chord frame that ends at 1580.
    for (int i = 0; i < 4; ++i)
        dial (5 + i, { 1124 + 108 * i, 114, 108, 122 });

    choice (4, { 32, 296, 130, 64 });
    choice (5, { 166, 296, 130, 64 });
    dial (ArpSeqPageMembers::lengthDial, { 300, 294, 96, 66 });
    page.stepPageLabel.setBounds (412, 298, 72, 18);
    page.stepPageBox.setBounds (412, 319, 96, 28);
    page.bankLabel.setBounds (520, 298, 54, 18);
    page.bankBox.setBounds (520, 319, 96, 28);
    page.storeButton.setBounds (624, 319, 62, 28);
    page.loadButton.setBounds (690, 319, 62, 28);
    page.copyButton.setBounds (770, 319, 62, 28);
    page.pasteButton.setBounds (836, 319, 64, 28);
    page.clearButton.setBounds (904, 319, 64, 28);
    page.randomButton.setBounds (972, 319, 74, 28);
    page.rotateLeftButton.setBounds (1050, 319, 64, 28);
    page.rotateRightButton.setBounds (1118, 319, 64, 28);
    page.modTargetsButton.setBounds (1200, 319, 120, 28);
    page.bankStatus.setBounds (1330, 314, 220, 34);

    const auto shade = orvel::ui::makeThemePalette (themeShown).getColourSlot (7);
    // One band lies behind each group of four columns: 352 is four columns of 88, and the spacing
    // of 362 adds the gap of 10. Band 2 starts at 122 + 724 = 846. Neighbouring bands differ in
    // strength to set the groups apart.
    for (int g = 0; g < 4; ++g)
    {
        auto& shading = page.groupShading[(size_t) g];
        shading.setBounds (122 + 362 * g, 417, 352, 360);
        const auto tint = shade.withAlpha (g % 2 == 0 ? 0.04f : 0.075f);
        shading.setColour (juce::Label::backgroundColourId, tint);
    }
    for (int s = 0; s < ArpSeqPageMembers::stepCount; ++s)
    {
        const int column = s % 16;
        // The integer division adds 10 after each fourth column. Index 21 has column 5, so x = 440
        // + 10 = 450 and its button starts at 572, the same place as for index 5.
        const int x = 88 * column + 10 * (column / 4);
        page.stepButtons[(size_t) s].setBounds (122 + x, 419, 88, 22);
        // A slider is 84 wide and begins 2 further right than its button, leaving a margin of 2 on
        // both sides of the column. Rows are 55 apart: lane 5 runs from 722 to 750, above the
        // band's lower edge at 777.
        for (int lane = 0; lane < ArpSeqPageMembers::laneCount; ++lane)
            page.laneSliders[(size_t) (s * ArpSeqPageMembers::laneCount + lane)].setBounds (124 + x, 447 + 55 * lane, 84, 28);
    }
    for (int lane = 0; lane < ArpSeqPageMembers::laneCount; ++lane)
        page.laneTitles[(size_t) lane].setBounds (38, 447 + 55 * lane, 78, 28);
    page.selectionLabel.setBounds (44, 797, 1512, 32);
}

// Brings the step grid in line with the selected step, the step page and LENGTH. It works
// everything out afresh from these three and sends no change notifications, so repeated calls give
// the same result and handlers can call it without setting off one another.
void OrvelAudioProcessorEditor::refreshSequencerStepDetails()
{
    auto& page = arpSeqPageMembers;
    const int length = orvel::ui::sequencerPatternLength (orvelProcessor.parameterState);                // 1
    // With no item selected the index is -1, which the clamp turns into the first half. The result
    // is 0 or 16.
    const int first = 16 * juce::jlimit (0, 1, page.stepPageBox.getSelectedItemIndex());                // 2
    // Keeps the index within 0..31 but does not tie it to the visible half; the step page handler
    // does that.
    page.selectedStep = juce::jlimit (0, ArpSeqPageMembers::stepCount - 1, page.selectedStep);

    for (int i = 0; i < ArpSeqPageMembers::stepCount; ++i)                                               // 3
    {
        const bool visible = i >= first && i < first + 16;
        // With LENGTH 12, indices 0 to 11 are opaque and 12 to 31 are faded. They are not disabled
        // here, since steps beyond the length can still be edited and keep their values.
        const float alpha = i < length ? 1.0f : 0.55f;
        auto& button = page.stepButtons[(size_t) i];
        button.setVisible (visible);
        button.setToggleState (i == page.selectedStep, juce::dontSendNotification);
        button.setAlpha (alpha);
        button.getProperties().set ("selected", i == page.selectedStep);
        button.getProperties().set ("outsideLength", i >= length);
        for (int lane = 0; lane < ArpSeqPageMembers::laneCount; ++lane)
        {
            auto& slider = page.laneSliders[(size_t) (i * ArpSeqPageMembers::laneCount + lane)];
            slider.setVisible (visible);
            slider.setAlpha (alpha);
        }
    }

    page.selectionLabel.setText ("EDITING STEP: " + juce::String (page.selectedStep + 1)                  // 4
                                     + (page.selectedStep < length ? "  /  Within pattern length"
                                                                   : "  /  Outside LENGTH - saved for later")
                                     + "    |    Four-step groups    |    MOD > Macro 8 / use MOD TARGETS to assign destinations",
                                 juce::dontSendNotification);
}

void OrvelAudioProcessorEditor::refreshPatternBankStatus()
{
    auto& page = arpSeqPageMembers;
    const int bank = juce::jmax (0, page.bankBox.getSelectedId() - 1);
    const bool stored = orvelProcessor.hasSequencerBank (bank);
    // LOAD is enabled only for a filled bank, which is why the store handler calls this method
    // after writing.
    page.loadButton.setEnabled (stored);
    // Fills the label while it is empty. A message such as Stored bank 3 survives the refresh that
    // its button calls right after setting it.
    if (page.bankStatus.getText().isEmpty())
        page.bankStatus.setText (orvel::ui::translate (stored ? "Bank stored" : "Bank empty"), juce::dontSendNotification);
}
