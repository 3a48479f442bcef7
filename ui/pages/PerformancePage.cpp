// The PERFORMANCE (MACROS) page: macros, their routes, MIDI and MPE.
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "ui/home/OrvelDashboard.h"

#include "engine/ModSources.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/pages/FxNames.h"
#include "ui/widgets/OrvelModuleVisual.h"

namespace
{
// Index into moduleVisuals of the level display that refreshMacroEditMode hides while assignments
// are being edited. That slot may hold no visual, so it is tested before use.
constexpr int macroLevelsVisual = 9;
constexpr int routeCount = orvel::ui::matrixRouteCount;
// Palette colours of the eight macro colours, Cyan .. White.
constexpr int macroPaletteColours[8] { 10, 11, 12, 14, 15, 16, 17, 7 };

juce::String tr (const juce::String& text) { return orvel::ui::translate (text); }

// Shorthand for reading a parameter by id. The fallback answers when the state lacks the id, so
// callers pick a value that is harmless for their test, such as 0 for a source or 1 for "Enabled".
float rawOr (const juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallback)
{
    return orvel::ui::rawParameter (state, id, fallback);
}

// The macro source (Macro n is 7 + n) a route is driven by.
int routeSource (const juce::AudioProcessorValueTreeState& state, int route)
{
    // The choice is stored as a float and cut to its index. A route the state lacks reads as
    // source 0, which lies outside the macro sources 8 to 15, so no macro claims it.
    return (int) rawOr (state, orvel::ui::routePrefix (route) + "Source", 0.0f);
}

// Gives the text for what a route drives. The effect target is looked at first and wins when it is
// above 0; otherwise the synth destination names the route. Both decoded numbers are clamped
// before they reach the name lookup, so a value outside the known range still gives a name.
juce::String routeTargetName (const OrvelAudioProcessor& processor, const juce::String& prefix)
{
    const auto& state = processor.parameterState;
    const auto f = juce::jlimit (0, 496, orvel::ui::decodeRouteFxTarget (state, prefix));
    if (f > 0)
        return orvel::ui::fxModTargetName (processor, f);
    return orvel::getModDestinationName (juce::jlimit (0, 84, orvel::ui::decodeRouteSynthTarget (state, prefix))).name;
}

// Two decimals, so 12.5 gives "12.50". The percent sign is left to the caller, which builds a
// longer line around it.
juce::String percentText (float x) { return juce::String (x, 2); }

// Indexed by the result of macroCurveType, and in the same order as the items of the curve type
// box. The three have to be changed together. The names are kept in English here and translated
// where they are shown.
const char* const curveTypeNames[3] { "Linear", "Exponential", "S-Curve" };

} // namespace

namespace orvel::ui
{
// Turns the two stored curve fields into one type: 0 linear, 1 exponential, 2 S-curve. Mode 1
// gives 2 whatever the curve amount is. In mode 0 the amount decides: 0 reads as linear, while 50
// or -30 reads as exponential. The small tolerance keeps a rounding remainder from turning a
// linear route into an exponential one. setMacroRouteCurve writes the fields so that they read
// back through this test.
int macroCurveType (float curveMode, float curve)
{
    if (juce::jlimit (0, 1, (int) curveMode) == 1)
        return 2;
    return std::abs (curve) < 0.001f ? 0 : 1;
}

// Builds the play-mode text from the macro's name and the rows of its route list. With 10 routes
// it states 10 as the count, lists the first eight and ends with "+ 2 more routes"; with none it
// says so and goes straight on to the closing hints.
juce::String macroSummaryText (const juce::String& name, const juce::StringArray& routeTexts)
{
    const auto k = routeTexts.size();
    juce::String s = name + "\n\n";
    if (k > 0)
        s << translateWithArguments ("Assigned targets: %1", { juce::String (k) }) << "\n\n";
    else
        s << orvel::ui::translate ("No assigned targets.") << "\n";
    for (int i = 0; i < juce::jmin (k, 8); ++i)
        s << routeTexts[i] << "\n"; // route number and target: already as the list shows them
    if (k > 8)
        s << translateWithArguments ("+ %1 more routes", { juce::String (k - 8) }) << "\n";
    s << "\n" << orvel::ui::translate ("Turn the macros to play.") << "\n"
      << orvel::ui::translate ("Choose EDIT ASSIGNMENTS to change targets, ranges, names, colours or MIDI Learn.");
    return s;
}
} // namespace orvel::ui

// Two steps: the stored colour index picks an entry of macroPaletteColours, and that entry picks a
// palette slot. Index 2 gives slot 12. The clamp keeps an index outside 0 to 7 from reading past
// the table.
juce::Colour OrvelAudioProcessorEditor::getMacroDisplayColour (int colourIndex) const
{
    return lookAndFeel.getPalette().getColourSlot (macroPaletteColours[juce::jlimit (0, 7, colourIndex)]);
}

// Opens a named undo step. It is paired with endMacroEdit, and the writes that belong to the step
// go between the two calls.
void OrvelAudioProcessorEditor::beginMacroEdit (const juce::String& transactionName)
{
    // The tree is brought up to date first, so a gesture still pending keeps
    // its own step and this edit does not join it.
    orvelProcessor.parameterState.copyState();
    orvelProcessor.undoManager.beginNewTransaction (transactionName);
}

// Parameter changes reach the tree when the state is flushed, not at the moment they are set.
// copyState forces that flush while the edit's own transaction is still open; the new transaction
// then closes it, so whatever changes next is undone separately. With the two calls swapped, the
// edit's values could land in the following step.
void OrvelAudioProcessorEditor::endMacroEdit()
{
    orvelProcessor.parameterState.copyState();
    orvelProcessor.undoManager.beginNewTransaction();
}

// Builds the page's controls, gives them their callbacks and fills in the first values. Bounds are
// set in layoutPerformancePage, and which controls show is set in refreshMacroEditMode. The page
// uses index 5 of both the container and the background arrays.
void OrvelAudioProcessorEditor::setupPerformancePage()
{
    auto& page = performancePageMembers;
    auto& container = pageContainers[5];
    auto& state = orvelProcessor.parameterState;
    const auto& palette = lookAndFeel.getPalette();

    page.editToggle.setComponentID ("macro.configure");
    page.editToggle.setClickingTogglesState (true);
    page.editToggle.setTooltip ("Switch between playing macros and editing names, colours, assignments and MIDI Learn.");
    page.editToggle.onClick = [this]
    {
        // The new mode is stored before resized() runs, because layoutPerformancePage takes the
        // panel heading from it. On leaving edit mode, the name field gets the stored name back
        // and open value boxes are closed with their half-typed text dropped. If the name field
        // loses focus later, commitName then finds no difference and writes nothing.
        auto& p = performancePageMembers;
        p.editMode = p.editToggle.getToggleState();
        if (! p.editMode)
        {
            p.nameEditor.setText (orvelProcessor.getMacroName (p.selectedMacro), juce::dontSendNotification);
            for (auto* slider : { &p.minSlider, &p.maxSlider, &p.curveSlider })
                slider->hideTextBox (true);
        }
        resized();
    };
    container.addAndMakeVisible (page.editToggle);

    page.summary.setComponentID ("macro.summary");
    page.summary.setFont (orvel::ui::makeFont (15.0f, juce::Font::plain));
    page.summary.setMultiLine (true, true);
    page.summary.setReadOnly (true);
    page.summary.setCaretVisible (false);
    page.summary.setScrollbarsShown (true);
    page.summary.setJustification (juce::Justification::topLeft);
    page.summary.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    page.summary.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    container.addAndMakeVisible (page.summary);

    page.selector.setComponentID ("macro.selector");
    page.routeList.setComponentID ("macro.routes");
    page.showInMatrix.setComponentID ("macro.showMatrix");
    page.nameEditor.setComponentID ("macro.name");
    page.colourBox.setComponentID ("macro.colour");

    auto& background = pageBackgrounds[5];
    background.setTitle ("MACROS / MIDI", "Eight performance macros with MIDI Learn plus expressive controller settings.");
    background.setComponentID ("macro.background");
    container.addAndMakeVisible (background);
    // The background fills the whole container, so it goes behind the controls, which would
    // otherwise be covered by it.
    background.toBack();

    for (int i = 0; i < PerformancePageMembers::macroCount; ++i)
    {
        auto& macro = page.macros[(size_t) i];
        const auto n = juce::String (i + 1);
        macro.dial.slider.setComponentID ("macro." + n + ".value");
        macro.learn.setComponentID ("macro." + n + ".learn");
        macro.clearCc.setComponentID ("macro." + n + ".clear");
        // The refresh follows at once so the status line and button text show the waiting state
        // without delay. Clearing a CC does the same.
        macro.learn.onClick = [this, i]
        {
            orvelProcessor.beginMacroMidiLearn (i);
            refreshMacroLearnStatus();
        };
        macro.clearCc.onClick = [this, i]
        {
            orvelProcessor.clearMacroMidiCc (i);
            refreshMacroLearnStatus();
        };
        // Touching a dial selects its macro below.
        macro.dial.slider.onDragStart = [this, i]
        { performancePageMembers.selector.setSelectedId (i + 1, juce::sendNotificationAsync); };
        addDialControl (container, macro.dial.slider, macro.dial.title, "MACRO " + n, " %");
        // The parameter ids count from 1 while the array and the attachment slots count from 0:
        // macros 1 to 8 take slots 0 to 7, and the three bend dials follow from slot 8.
        pageAttachments.performanceDials[(size_t) i] =
            orvel::ui::makeSliderAttachment (state, "macro" + n, macro.dial.slider);
        container.addAndMakeVisible (macro.learn);
        container.addAndMakeVisible (macro.clearCc);
        macro.midiStatus.setJustificationType (juce::Justification::centred);
        macro.midiStatus.setColour (juce::Label::textColourId, palette.getColourSlot (8));
        container.addAndMakeVisible (macro.midiStatus);
    }

    // Shared look of the small captions in the macro panel. It captures by reference, which is
    // sound because it is called within this function and not stored.
    const auto addMacroSectionLabel = [&] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, palette.getColourSlot (8));
        label.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
        container.addAndMakeVisible (label);
    };
    addMacroSectionLabel (page.macroLabel, "MACRO");
    addMacroSectionLabel (page.nameLabel, "NAME");
    addMacroSectionLabel (page.colourLabel, "COLOUR");
    addMacroSectionLabel (page.routeLabel, "EDIT ROUTE");
    addMacroSectionLabel (page.minLabel, "MIN");
    addMacroSectionLabel (page.maxLabel, "MAX");
    addMacroSectionLabel (page.curveTypeLabel, "CURVE TYPE");
    addMacroSectionLabel (page.curveLabel, "CURVE");

    // Item ids are the macro index plus 1, since a combo box uses id 0 for "nothing selected". The
    // plain names are placeholders; refreshMacroAssignments replaces them with the stored macro
    // names at the end of this set-up.
    for (int n = 1; n <= PerformancePageMembers::macroCount; ++n)
        page.selector.addItem ("Macro " + juce::String (n), n);
    page.selector.setSelectedId (1, juce::dontSendNotification);
    page.selector.setTooltip ("Select which performance macro is edited below.");
    container.addAndMakeVisible (page.selector);

    // The ids run from 1, so an item's id is its colour index plus 1. The order has to match
    // macroPaletteColours: Cyan is id 1, index 0, slot 10.
    page.colourBox.addItemList ({ "Cyan", "Magenta", "Orange", "Blue", "Green", "Yellow", "Violet", "White" }, 1);
    page.colourBox.setTooltip ("Visual colour stored with the preset. It does not change the Macro parameter ID.");
    container.addAndMakeVisible (page.colourBox);

    page.nameEditor.setSelectAllWhenFocused (true);
    // The same limit of 24 characters that commitName applies before it compares the text with the
    // stored name.
    page.nameEditor.setInputRestrictions (24);
    page.nameEditor.setTooltip ("Preset-scoped display name. Host automation remains Macro 1-8.");
    container.addAndMakeVisible (page.nameEditor);

    page.routeList.setTooltip ("Select which Macro assignment is edited by MIN / MAX / CURVE below. All assignments "
                               "remain active at the same time; changing this list does not solo or enable a route.");
    container.addAndMakeVisible (page.routeList);

    // Common set-up for the three sliders, which work in percent from -100 to 100. The value
    // callbacks are attached further down, after the range is in place. For MIN and MAX,
    // applyMacroRouteRange divides by 100 before storing; the curve is stored as shown.
    const auto configureMacroRangeSlider = [&] (juce::Slider& slider, const juce::String& tooltip)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 66, 22);
        slider.setTextBoxIsEditable (true);
        slider.setRange (-100.0, 100.0, 0.01);
        slider.setTextValueSuffix (" %");
        slider.setTooltip (tooltip);
        container.addAndMakeVisible (slider);
    };
    configureMacroRangeSlider (page.minSlider, "Route contribution when the Macro is at 0%. Min may be greater than Max "
                                               "for an inverted assignment.");
    configureMacroRangeSlider (page.maxSlider, "Route contribution when the Macro is at 100%. Min > Max creates an "
                                               "inverted assignment.");
    configureMacroRangeSlider (page.curveSlider, "Curve intensity. 0% is linear; positive/negative values change the "
                                                 "response shape.");

    // The item index is passed straight to setMacroRouteCurve, so the order must stay 0 linear, 1
    // exponential, 2 S-curve.
    page.curveTypeBox.addItemList ({ "Linear", "Exponential", "S-Curve" }, 1);
    page.curveTypeBox.setTooltip ("Uses the same Curve fields as the selected Matrix route.");
    container.addAndMakeVisible (page.curveTypeBox);

    for (auto* button : { &page.assignTarget, &page.showInMatrix, &page.removeRoute, &page.resetValue,
                          &page.clearAssignments })
    {
        auto& roles = button->getProperties();
        roles.set ("quiet", true);
        roles.set ("primaryAction", false);
        roles.set ("destructiveAction", false);
        roles.set ("chromeControl", false);
        container.addAndMakeVisible (*button);
    }

    page.routeStatus.setJustificationType (juce::Justification::centred);
    page.routeStatus.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    page.routeStatus.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    // Both show route numbers with the matrix's target names and are
    // translated where they are composed.
    page.routeStatus.getProperties().set ("orvelLiteralText", true);
    page.routeList.getProperties().set ("orvelLiteralText", true);
    page.summary.getProperties().set ("orvelLiteralText", true); // composed translated, with the macro's name
    container.addAndMakeVisible (page.routeStatus);

    // Control actions.
    page.selector.onChange = [this]
    {
        // Resetting the route to -1 makes the rebuilt list pick the first route of the new macro.
        // The pending confirmation is dropped as well: otherwise a click on CONFIRM CLEAR meant
        // for one macro would remove the routes of the one selected after it.
        auto& p = performancePageMembers;
        p.selectedMacro = juce::jlimit (0, 7, p.selector.getSelectedId() - 1);
        p.selectedRoute = -1;
        p.clearAssignmentsCountdown = 0;
        p.clearAssignments.setButtonText (tr ("CLEAR ASSIGNMENTS"));
        refreshMacroAssignments (true);
    };
    // Shared by Return and loss of focus. The text is trimmed and cut before the comparison, so an
    // unchanged name opens no undo step. The refresh runs in either case, which brings the name
    // back to its stored form in the controls that show it.
    const auto commitName = [this]
    {
        auto& p = performancePageMembers;
        if (p.nameEditor.getText().trim().substring (0, 24) != orvelProcessor.getMacroName (p.selectedMacro))
        {
            beginMacroEdit ("Rename macro");
            orvelProcessor.setMacroName (p.selectedMacro, p.nameEditor.getText());
            endMacroEdit();
        }
        refreshMacroAssignments (false);
    };
    page.nameEditor.onReturnKey = [this, commitName]
    {
        // Giving the focus away runs commitName a second time through onFocusLost. Its comparison
        // with the stored name keeps that second pass from writing a name that is already stored.
        commitName();
        performancePageMembers.nameEditor.giveAwayKeyboardFocus();
    };
    page.nameEditor.onFocusLost = commitName;
    page.colourBox.onChange = [this]
    {
        auto& p = performancePageMembers;
        const auto id = p.colourBox.getSelectedId();
        // Ids 0 (nothing selected) and 1 (Cyan) both become colour 0; id 2 becomes colour 1, and
        // so on. An undo step is opened just when the stored colour differs.
        const auto colour = id < 2 ? 0 : id - 1;
        if (colour != orvelProcessor.getMacroColour (p.selectedMacro))
        {
            beginMacroEdit ("Change macro colour");
            orvelProcessor.setMacroColour (p.selectedMacro, colour);
            endMacroEdit();
        }
        refreshMacroAssignments (false);
    };
    page.routeList.onChange = [this]
    {
        // List ids are route numbers from 1, and selectedRoute counts from 0. An empty selection
        // has id 0 and so becomes -1, the value for "no route". The list's contents are
        // unaffected, so the refresh skips the rebuild.
        performancePageMembers.selectedRoute = performancePageMembers.routeList.getSelectedId() - 1;
        refreshMacroAssignments (false);
    };

    // A drag is one step opened when it starts; a typed value or a key is one step of its own.
    for (auto* slider : { &page.minSlider, &page.maxSlider, &page.curveSlider })
    {
        const juce::String name = slider == &page.curveSlider ? "Change macro curve" : "Change macro range";
        slider->onDragStart = [this, name]
        {
            // The step is opened before the drag flag is set, and on release the flag is cleared
            // before the step is closed. In between, rangeEdit writes directly and adds no steps
            // of its own.
            beginMacroEdit (name);
            performancePageMembers.rangeDragActive = true;
        };
        slider->onDragEnd = [this]
        {
            performancePageMembers.rangeDragActive = false;
            endMacroEdit();
        };
    }
    // Wraps a write in an undo step unless a drag has already opened one. Without the flag, a
    // single drag would leave one step for each value it passed through.
    const auto rangeEdit = [this] (const juce::String& name, std::function<void()> write)
    {
        if (performancePageMembers.rangeDragActive)
        {
            write();
            return;
        }
        beginMacroEdit (name);
        write();
        endMacroEdit();
    };
    page.minSlider.onValueChange = [this, rangeEdit] { rangeEdit ("Change macro range", [this] { applyMacroRouteRange(); }); };
    // MIN and MAX share one handler because applyMacroRouteRange reads both sliders and derives
    // the route's amount from their difference.
    page.maxSlider.onValueChange = page.minSlider.onValueChange;
    page.curveSlider.onValueChange = [this, rangeEdit]
    {
        rangeEdit ("Change macro curve", [this]
                   {
                       // Writes the curve amount and leaves CurveMode as it is, so an S-curve
                       // route stays an S-curve while its amount moves. With no route selected
                       // there is nothing to write to.
                       const auto route = performancePageMembers.selectedRoute;
                       if (route < 0 || route >= routeCount)
                           return;
                       setParameterValue (orvel::ui::routePrefix (route) + "Curve",
                                          (float) performancePageMembers.curveSlider.getValue());
                       refreshModulationRanges();
                   });
    };
    page.curveTypeBox.onChange = [this, rangeEdit]
    {
        rangeEdit ("Change macro curve",
                   [this] { setMacroRouteCurve (performancePageMembers.curveTypeBox.getSelectedItemIndex()); });
    };

    page.assignTarget.onClick = [this]
    {
        // Source box ids are the source number plus 1. Macro 1 is source 8 and therefore id 9,
        // which is selectedMacro + 9 with the macro counted from 0. The box is set before the
        // assign mode is armed, and an item that does not exist leaves the box as it was.
        auto& mi = modulationInteraction;
        if (mi.sourceBox.indexOfItemId (performancePageMembers.selectedMacro + 9) >= 0)
            mi.sourceBox.setSelectedId (performancePageMembers.selectedMacro + 9, juce::dontSendNotification);
        setModulationAssignArmed (true);
        selectPageFromMenu (homePage + 1);
    };
    page.showInMatrix.onClick = [this]
    {
        if (performancePageMembers.selectedRoute < 0)
            return;
        // Menu entries count from 1 and pages from 0, hence the + 1. The matrix page is brought up
        // first and the route is revealed on it afterwards.
        selectPageFromMenu (modulationPage + 1);
        revealMatrixRoute (performancePageMembers.selectedRoute, true);
    };
    page.removeRoute.onClick = [this]
    {
        // With the selection set to -1, the rebuilt list moves on to the macro's first remaining
        // route, or to none. The matrix rows and the modulation ranges show the same route, so
        // they are refreshed too.
        auto& p = performancePageMembers;
        if (p.selectedRoute < 0)
            return;
        removeMatrixRoute (p.selectedRoute);
        p.selectedRoute = -1;
        refreshMacroAssignments (true);
        refreshMatrixRows();
        refreshModulationRanges();
    };
    page.resetValue.onClick = [this]
    {
        // The parameter ids run from macro1 to macro8, hence the + 1. The write is its own undo
        // step and sets the macro's value; its routes keep their settings.
        beginMacroEdit ("Reset macro value");
        setParameterValue ("macro" + juce::String (performancePageMembers.selectedMacro + 1), 0.0f);
        endMacroEdit();
    };
    // The countdown serves as the confirmation: at 0 the click arms it, above 0 the click clears
    // the routes.
    page.clearAssignments.onClick = [this] { clearMacroRoutes (performancePageMembers.clearAssignmentsCountdown > 0); };

    page.assignTarget.setTooltip ("Arm the selected Macro as the global DRAG MOD source and return to HOME to choose a "
                                  "target.");

    // MIDI and MPE.
    static const DialControlSpec dials[3] { { "PITCH BEND", " st", "pitchBendRange" },
                                            { "MEMBER BEND", " st", "mpeMemberBendRange" },
                                            { "MASTER BEND", " st", "mpeMasterBendRange" } };
    // These dials are attached from slot 8 on, behind the eight macros. The order of the table
    // fixes the order in midiDials, which the layout and the enabling rules refer to by index.
    for (size_t k = 0; k < 3; ++k)
    {
        addDialControl (container, page.midiDials[k].slider, page.midiDials[k].title, dials[k].title, dials[k].suffix);
        pageAttachments.performanceDials[8 + k] =
            orvel::ui::makeSliderAttachment (state, dials[k].parameterId, page.midiDials[k].slider);
    }
    juce::StringArray channels, members;
    for (int c = 1; c <= 16; ++c)
        channels.add (juce::String (c));
    // The list stops at 15 because an MPE zone gives one of the 16 MIDI channels to its master.
    for (int c = 1; c <= 15; ++c)
        members.add (juce::String (c));
    const ChoiceControlSpec choices[3] { { "MIDI MODE", "midiInputMode", { "Omni", "Channel", "MPE Lower", "MPE Upper" } },
                                         { "CHANNEL", "midiInputChannel", channels },
                                         { "MPE MEMBERS", "mpeMemberChannels", members } };
    for (size_t k = 0; k < 3; ++k)
    {
        addChoiceControl (container, page.midiChoices[k].box, page.midiChoices[k].title, choices[k].title,
                          choices[k].choices);
        pageAttachments.performanceChoices[k] =
            orvel::ui::makeComboAttachment (state, choices[k].parameterId, page.midiChoices[k].box);
    }
    // The input mode decides which of the other MIDI controls can be used, so their enabled state
    // is brought up to date as soon as it changes.
    page.midiChoices[0].box.onChange = [this] { refreshMacroLearnStatus(); };

    page.learnModCc.setTooltip ("Learn the MIDI CC used by the generic MIDI CC modulation source. CC64/120/123 are "
                                "reserved and ignored.");
    // The button works as a toggle: a second click while learning cancels it.
    page.learnModCc.onClick = [this]
    {
        if (orvelProcessor.isModCcMidiLearnActive())
            orvelProcessor.cancelModCcMidiLearn();
        else
            orvelProcessor.beginModCcMidiLearn();
        refreshMacroLearnStatus();
    };
    container.addAndMakeVisible (page.learnModCc);
    page.modCcStatus.setJustificationType (juce::Justification::centred);
    page.modCcStatus.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    container.addAndMakeVisible (page.modCcStatus);

    page.mpeNote.setText ("MPE Lower uses master CH1, MPE Upper master CH16. Member Pressure + CC74 Timbre are "
                          "per-note; master and member pitch bend ranges are independent.",
                          juce::dontSendNotification);
    page.mpeNote.setJustificationType (juce::Justification::centred);
    page.mpeNote.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    // Added hidden; layoutPerformancePage makes it visible once it has its bounds.
    container.addChildComponent (page.mpeNote);

    // This order matters a little: the first call copies names and colours into the dial titles,
    // so the comparison in the second finds them up to date and need not repeat the work.
    refreshMacroAssignments (true);
    refreshMacroLearnStatus();
}

// Places the page in fixed coordinates. The play-mode summary and the edit controls share the same
// panel area and overlap, which works because refreshMacroEditMode shows one set or the other. The
// macro caption and selector above them serve both modes.
void OrvelAudioProcessorEditor::layoutPerformancePage()
{
    auto& page = performancePageMembers;
    auto& background = pageBackgrounds[5];
    background.setBounds (pageContainers[5].getLocalBounds());
    background.setSections ({
        { { 20, 70, 1000, 565 }, "PLAY MACROS", "EIGHT PERFORMANCE CONTROLS", 0, true },
        { { 1030, 70, 550, 565 }, page.editMode ? "EDIT ASSIGNMENTS" : "MACRO ROUTES",
          "SELECT A MACRO TO INSPECT ITS TARGETS", 1, true },
        { { 20, 645, 430, 210 }, "EXPRESSION", "PITCH BEND RANGE", 2, false },
        { { 460, 645, 1120, 210 }, "MIDI / CONTROLLER LAYER", "MOD WHEEL / SUSTAIN / CHANNEL PRESSURE / POLY PRESSURE", 1, false },
    });

    page.editToggle.setBounds (1320, 12, 240, 32);
    page.summary.setBounds (1055, 190, 500, 205);
    for (int m = 0; m < PerformancePageMembers::macroCount; ++m)
    {
        auto& macro = page.macros[(size_t) m];
        // Two rows of four. Macro index 5 is in column 1 of row 1: x = 52 + 240 = 292 and y = 245,
        // which puts its title at 128 + 245 = 373.
        const auto x = 52 + 240 * (m % 4);
        const auto y = 245 * (m / 4);
        macro.dial.title.setBounds (x, 128 + y, 216, 24);
        macro.dial.slider.setBounds (x, 152 + y, 216, 118);
        macro.learn.setBounds (x + 2, 272 + y, 104, 26);
        macro.clearCc.setBounds (x + 110, 272 + y, 104, 26);
        macro.midiStatus.setBounds (x, 300 + y, 216, 28);
    }
    page.macroLabel.setBounds (1054, 116, 91, 54);
    page.selector.setBounds (1150, 124, 129, 38);
    page.colourLabel.setBounds (1284, 116, 74, 54);
    page.colourBox.setBounds (1363, 124, 192, 38);
    page.nameLabel.setBounds (1054, 174, 91, 46);
    page.nameEditor.setBounds (1150, 179, 405, 36);
    page.routeLabel.setBounds (1054, 224, 91, 54);
    page.routeList.setBounds (1150, 232, 405, 38);
    page.minLabel.setBounds (1052, 280, 253, 22);
    page.minSlider.setBounds (1056, 304, 245, 62);
    page.maxLabel.setBounds (1305, 280, 253, 22);
    page.maxSlider.setBounds (1309, 304, 245, 62);
    page.curveTypeLabel.setBounds (1052, 368, 210, 22);
    page.curveTypeBox.setBounds (1056, 395, 202, 52);
    page.curveLabel.setBounds (1262, 368, 296, 22);
    page.curveSlider.setBounds (1266, 392, 288, 58);
    page.assignTarget.setBounds (1055, 455, 247, 36);
    page.showInMatrix.setBounds (1308, 455, 247, 36);
    page.removeRoute.setBounds (1055, 497, 162, 36);
    page.resetValue.setBounds (1223, 497, 163, 36);
    page.clearAssignments.setBounds (1392, 497, 163, 36);
    page.routeStatus.setBounds (1055, 539, 500, 30);

    // Pitch bend has the EXPRESSION panel to itself. The member and master bend dials are at the
    // right of the controller panel, next to the MPE choices they belong with.
    placeDialCell (page.midiDials[0].slider, page.midiDials[0].title, { 130, 697, 210, 140 });
    placeLabelledControl (page.midiChoices[0].box, page.midiChoices[0].title, { 482, 693, 170, 82 });
    placeLabelledControl (page.midiChoices[1].box, page.midiChoices[1].title, { 662, 693, 145, 82 });
    placeLabelledControl (page.midiChoices[2].box, page.midiChoices[2].title, { 817, 693, 145, 82 });
    placeDialCell (page.midiDials[1].slider, page.midiDials[1].title, { 980, 687, 150, 126 });
    placeDialCell (page.midiDials[2].slider, page.midiDials[2].title, { 1132, 687, 150, 126 });
    page.learnModCc.setBounds (1304, 715, 150, 30);
    page.modCcStatus.setBounds (1294, 749, 170, 24);
    page.mpeNote.setBounds (484, 811, 1072, 28);
    page.mpeNote.setVisible (true);
}

// Applies editMode to the controls that depend on it. The toggle is set without notification, so
// its onClick does not run again from here. Its text names the mode a click leads to, not the
// present one.
void OrvelAudioProcessorEditor::refreshMacroEditMode()
{
    auto& page = performancePageMembers;
    const bool edit = page.editMode;
    page.editToggle.setToggleState (edit, juce::dontSendNotification);
    page.editToggle.setButtonText (tr (edit ? "DONE / PLAY MACROS" : "EDIT ASSIGNMENTS"));

    // The element type is spelled out because the pointers are of different classes and the
    // compiler could not deduce a common one. A new edit-only control has to be added here, or it
    // would stay visible over the summary.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &page.nameLabel, &page.colourLabel, &page.routeLabel, &page.minLabel, &page.maxLabel, &page.curveTypeLabel,
             &page.curveLabel, &page.nameEditor, &page.colourBox, &page.routeList, &page.minSlider, &page.maxSlider,
             &page.curveSlider, &page.curveTypeBox, &page.assignTarget, &page.showInMatrix, &page.removeRoute,
             &page.resetValue, &page.clearAssignments, &page.routeStatus })
        c->setVisible (edit);
    // The MIDI status line under each dial is left out on purpose of this switch, so the assigned
    // CC can be read while playing too.
    for (auto& macro : page.macros)
    {
        macro.learn.setVisible (edit);
        macro.clearCc.setVisible (edit);
    }
    page.summary.setVisible (! edit);
    if (auto& visual = moduleVisuals[(size_t) macroLevelsVisual])
        visual->setVisible (! edit);
}

// Brings the MIDI texts and the enabled states in line with the processor. It also notices macro
// names or colours that no longer match the dial titles, and on the open page it updates the route
// list and the details of the selected route.
void OrvelAudioProcessorEditor::refreshMacroLearnStatus()
{
    auto& page = performancePageMembers;
    const auto target = orvelProcessor.getMacroMidiLearnTarget();
    bool changed = false;
    for (int i = 0; i < PerformancePageMembers::macroCount; ++i)
    {
        auto& macro = page.macros[(size_t) i];
        const auto cc = orvelProcessor.getMacroMidiCc (i);
        // Waiting comes first: a macro that already has a CC and is learning a new one shows the
        // waiting text, not its old number. A negative CC means none is assigned.
        macro.midiStatus.setText (i == target ? tr ("Waiting for MIDI CC...")
                                  : cc < 0    ? tr ("No MIDI CC")
                                              : "MIDI CC " + juce::String (cc),
                                  juce::dontSendNotification);
        macro.learn.setButtonText (tr (i == target ? "MOVE CC..." : "LEARN"));
        // Compares what the title shows with what the processor holds, so a change made by another
        // path than this page's own controls is picked up. One difference is enough, as the
        // refresh below updates the eight macros together.
        changed = changed || macro.dial.title.getText() != orvelProcessor.getMacroName (i)
                  || macro.dial.title.findColour (juce::Label::textColourId)
                         != getMacroDisplayColour (orvelProcessor.getMacroColour (i));
    }
    if (changed)
        refreshMacroAssignments (false);

    const bool learning = orvelProcessor.isModCcMidiLearnActive();
    page.learnModCc.setButtonText (tr (learning ? "MOVE CC..." : "LEARN MOD CC"));
    page.modCcStatus.setText (learning ? tr ("Waiting for CC")
                                       : tr ("Source: CC " + juce::String (orvelProcessor.getModMidiCcNumber())),
                              juce::dontSendNotification);

    // Ids follow the mode list: 1 Omni, 2 Channel, 3 MPE Lower, 4 MPE Upper. The channel choice
    // applies to mode 2, the member count and the member and master bend to modes 3 and 4, and the
    // ordinary pitch bend range to the modes below 3. In mode 3, for example, the channel box and
    // PITCH BEND are greyed.
    const auto mode = page.midiChoices[0].box.getSelectedId();
    page.midiChoices[1].box.setEnabled (mode == 2);
    page.midiChoices[2].box.setEnabled (mode > 2);
    page.midiDials[1].slider.setEnabled (mode > 2);
    page.midiDials[2].slider.setEnabled (mode > 2);
    page.midiDials[0].slider.setEnabled (mode < 3);

    if (getCurrentPage() == performancePage)
    {
        // The list goes first because it settles selectedRoute and supplies the rows of the
        // summary, both of which the next call reads. That call can then skip its own rebuild.
        refreshMacroRouteList();
        refreshMacroAssignments (false);
    }
}

// Copies the macro state into the controls, from the shared names and colours down to the details
// of the selected route. Values are set without notification throughout, since the same controls
// write to the parameters when the user moves them. Pass true when the macro or its set of routes
// may have changed.
void OrvelAudioProcessorEditor::refreshMacroAssignments (bool rebuildRouteList)
{
    auto& page = performancePageMembers;
    auto& state = orvelProcessor.parameterState;
    auto& sourceBox = modulationInteraction.sourceBox;

    for (int i = 0; i < PerformancePageMembers::macroCount; ++i)
    {
        const auto name = orvelProcessor.getMacroName (i);
        const auto colour = getMacroDisplayColour (orvelProcessor.getMacroColour (i));
        auto& macro = page.macros[(size_t) i];
        // Changing the item text in place keeps the ids and the current selection, which clearing
        // and refilling the box would lose.
        page.selector.changeItemText (i + 1, name);
        macro.dial.title.setText (name, juce::dontSendNotification);
        macro.dial.title.setColour (juce::Label::textColourId, colour);
        macro.dial.slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
        macro.dial.title.getProperties().set ("orvelLiteralText", true);
        // The modulation set-up runs after this page's: its items may not exist yet.
        if (sourceBox.indexOfItemId (i + 9) >= 0)
            sourceBox.changeItemText (i + 9, name + "  [G]");
        // Macro names also appear as sources in the matrix rows. A box that lacks the item is
        // passed over, and an item that already has the right text is left untouched.
        for (auto& row : modulationPageMembers.matrix.rows)
            for (auto* box : { &row.source, &row.via })
                if (box->indexOfItemId (i + 9) >= 0 && box->getItemText (box->indexOfItemId (i + 9)) != name)
                    box->changeItemText (i + 9, name);
        if (dashboard != nullptr)
            dashboard->setMacroDialName (i, name);
    }
    page.selector.getProperties().set ("orvelLiteralText", true);

    page.selectedMacro = juce::jlimit (0, 7, page.selectedMacro);
    page.selector.setSelectedId (page.selectedMacro + 1, juce::dontSendNotification);
    // A refresh can arrive while a name is being typed. The field is left alone as long as it has
    // the focus, so the unfinished text is not overwritten.
    if (! page.nameEditor.hasKeyboardFocus (true))
        page.nameEditor.setText (orvelProcessor.getMacroName (page.selectedMacro), juce::dontSendNotification);
    page.colourBox.setSelectedId (orvelProcessor.getMacroColour (page.selectedMacro) + 1, juce::dontSendNotification);

    if (rebuildRouteList)
        refreshMacroRouteList();

    // The summary takes its rows from the list box, so it shows what the list shows, bypass marks
    // included. The list therefore has to be current by this point.
    juce::StringArray routeTexts;
    for (int i = 0; i < page.routeList.getNumItems(); ++i)
        routeTexts.add (page.routeList.getItemText (i));
    const auto summary = orvel::ui::macroSummaryText (orvelProcessor.getMacroName (page.selectedMacro), routeTexts);
    if (page.summary.getText() != summary)
        page.summary.setText (summary, juce::dontSendNotification);

    const auto r = page.selectedRoute;
    // The source is checked again because a route can be given another source, or be removed,
    // while it is still the selected one here. Without the check, the sliders would show and offer
    // to edit a route that belongs to something else.
    const bool has = r >= 0 && r < routeCount && routeSource (state, r) == page.selectedMacro + 8;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &page.minSlider, &page.maxSlider,
                                                                         &page.curveTypeBox, &page.curveSlider,
                                                                         &page.removeRoute, &page.showInMatrix })
        c->setEnabled (has);

    // Puts the editing controls in a neutral state. A notification from these calls would run the
    // range and curve handlers as if the user had entered zeros.
    if (! has)
    {
        page.minSlider.setValue (0.0, juce::dontSendNotification);
        page.maxSlider.setValue (0.0, juce::dontSendNotification);
        page.curveSlider.setValue (0.0, juce::dontSendNotification);
        page.curveTypeBox.setSelectedId (1, juce::dontSendNotification);
        page.routeStatus.setText (orvel::ui::translate ("No assignments. Use ASSIGN TARGET or choose this Macro in DRAG MOD."),
                                  juce::dontSendNotification);
        return;
    }

    const auto p = orvel::ui::routePrefix (r);
    // A route without its own macro range runs from 0 to its amount: Amount 40 shows as MIN 0 and
    // MAX 40. An enabled range replaces both ends, for example 0.5 and -0.2, shown as 50 and -20
    // and marked INVERTED below.
    auto low = 0.0f;
    auto high = rawOr (state, p + "Amount", 0.0f) / 100.0f;
    if (const auto range = orvelProcessor.getModRouteMacroRange (r); range.enabled)
    {
        low = range.minimum;
        high = range.maximum;
    }
    page.minSlider.setValue (100.0 * low, juce::dontSendNotification);
    page.maxSlider.setValue (100.0 * high, juce::dontSendNotification);

    const auto curve = rawOr (state, p + "Curve", 0.0f);
    const auto type = orvel::ui::macroCurveType (rawOr (state, p + "CurveMode", 0.0f), curve);
    page.curveTypeBox.setSelectedItemIndex (type, juce::dontSendNotification);
    page.curveSlider.setValue (curve, juce::dontSendNotification);
    // Overrides the enabling done above for the whole group: a linear route has no curve amount to
    // adjust. Choosing another type in the box makes the slider available again.
    page.curveSlider.setEnabled (type != 0);

    const auto k = page.routeList.getNumItems();
    // Composed here from translated pieces; target names are the matrix's own.
    page.routeStatus.setText (orvel::ui::translateWithArguments ("EDITING MOD %1 -> %2",
                                                                 { juce::String (r + 1), routeTargetName (orvelProcessor, p) })
                                  + "  |  MIN " + percentText (100.0f * low) + "%  MAX " + percentText (100.0f * high)
                                  + "%  " + orvel::ui::translate (curveTypeNames[type])
                                  + (low > high ? "  " + orvel::ui::translate ("INVERTED") : juce::String())
                                  + "  |  "
                                  + orvel::ui::translateWithArguments (k == 1 ? "%1 ASSIGNMENT" : "%1 ASSIGNMENTS",
                                                                       { juce::String (k) }),
                              juce::dontSendNotification);
}

// Finds the routes driven by the selected macro, decides which of them is selected and touches the
// list box as little as it can. The item ids are route numbers from 1, while selectedRoute and
// routeSource count from 0.
void OrvelAudioProcessorEditor::refreshMacroRouteList()
{
    auto& page = performancePageMembers;
    const auto& state = orvelProcessor.parameterState;

    std::vector<std::pair<int, juce::String>> entries;
    for (int i = 1; i <= routeCount; ++i)
    {
        const auto p = "mod" + juce::String (i);
        // A state that lacks one of these parameters cannot describe a complete route, so the
        // number is skipped.
        if (state.getParameter (p + "Source") == nullptr || state.getParameter (p + "Destination") == nullptr
            || state.getParameter (p + "FxTarget") == nullptr)
            continue;
        if (routeSource (state, i - 1) != page.selectedMacro + 8)
            continue;
        const auto d = juce::jlimit (0, 84, orvel::ui::decodeRouteSynthTarget (state, p));
        const auto f = juce::jlimit (0, 496, orvel::ui::decodeRouteFxTarget (state, p));
        if (d == 0 && f == 0)
            continue; // a macro route without a target drives nothing
        // A bypassed route stays in the list with a mark, so it can still be edited or removed. If
        // the state has no "Enabled" parameter for it, the route counts as enabled.
        entries.emplace_back (i, "MOD " + juce::String (i) + "  /  " + routeTargetName (orvelProcessor, p)
                                     + (rawOr (state, p + "Enabled", 1.0f) < 0.5f
                                            ? "  " + orvel::ui::translate ("[BYPASSED]") : juce::String()));
    }

    // The selection is kept while its route is still listed. Otherwise it moves to the first
    // entry, and with an empty list it becomes -1.
    auto keep = -1;
    for (const auto& entry : entries)
        if (entry.first - 1 == page.selectedRoute)
            keep = page.selectedRoute;
    if (keep < 0 && ! entries.empty())
        keep = entries.front().first - 1;

    // Ids and texts are both compared, so a changed target name or bypass mark counts as a change
    // even when the route numbers are the same. The loop stops at the first difference.
    bool same = page.routeList.getNumItems() == (int) entries.size();
    for (size_t k = 0; same && k < entries.size(); ++k)
        same = page.routeList.getItemId ((int) k) == entries[k].first
               && page.routeList.getItemText ((int) k) == entries[k].second;

    if (! same)
    {
        // Refilling the box would pull the items out from under an open menu. Returning here
        // leaves both the list and selectedRoute as they were, and a later refresh makes the
        // comparison again.
        if (page.routeList.isPopupActive())
            return;
        page.routeList.clear (juce::dontSendNotification);
        for (const auto& entry : entries)
            page.routeList.addItem (entry.second, entry.first);
    }
    // Reached for an unchanged list as well, since the selection can differ when the rows do not.
    // Id 0 shows the box with nothing selected.
    page.selectedRoute = keep;
    if (keep >= 0)
        page.routeList.setSelectedId (keep + 1, juce::dontSendNotification);
    else
        page.routeList.setSelectedId (0, juce::dontSendNotification);
}

// Stores the two ends of the range and a matching amount for the selected route. It opens no undo
// step itself; the slider handlers do that through rangeEdit. A route whose source is no longer
// this macro is left alone.
void OrvelAudioProcessorEditor::applyMacroRouteRange()
{
    auto& page = performancePageMembers;
    const auto r = page.selectedRoute;
    if (r < 0 || r >= routeCount || routeSource (orvelProcessor.parameterState, r) != page.selectedMacro + 8)
        return;
    const auto low = (float) page.minSlider.getValue() / 100.0f;
    const auto high = (float) page.maxSlider.getValue() / 100.0f;
    orvelProcessor.setModRouteMacroRange (r, low, high, true);
    // The amount is the span between the ends. MIN 20 and MAX 80 give 60, and the reverse gives
    // -60. MIN -100 and MAX 100 span 200, which is limited to 100 here, while the range stored
    // above keeps both ends in full.
    setParameterValue (orvel::ui::routePrefix (r) + "Amount", juce::jlimit (-100.0f, 100.0f, (high - low) * 100.0f));
    refreshModulationRanges();
    refreshMatrixRouteStatus();
}

// Writes a curve type as the pair of fields that macroCurveType reads. An index below 1, which
// includes the -1 of an empty selection, is treated as linear. The undo step is again the
// caller's.
void OrvelAudioProcessorEditor::setMacroRouteCurve (int type)
{
    auto& page = performancePageMembers;
    const auto r = page.selectedRoute;
    if (r < 0 || r >= routeCount)
        return;
    const auto p = orvel::ui::routePrefix (r);
    auto curve = rawOr (orvelProcessor.parameterState, p + "Curve", 0.0f);
    if (type >= 1)
    {
        // A curve of 0 in mode 0 would read back as linear, so choosing Exponential on a linear
        // route would seem to have no effect. It starts at 50 instead. An existing amount such as
        // -30 is kept when switching between Exponential and S-Curve.
        if (std::abs (curve) < 0.001f)
            curve = 50.0f;
        setParameterValue (p + "CurveMode", type == 1 ? 0.0f : 1.0f);
        setParameterValue (p + "Curve", curve);
        // Set without notification, because the parameter has just been written and the slider's
        // handler would write it once more.
        page.curveSlider.setValue (curve, juce::dontSendNotification);
        page.curveSlider.setEnabled (true);
    }
    else
    {
        // Both fields are cleared: with mode 1 left in place the route would still read as an
        // S-curve, and with an amount left in mode 0 as exponential.
        setParameterValue (p + "CurveMode", 0.0f);
        setParameterValue (p + "Curve", 0.0f);
        page.curveSlider.setValue (0.0, juce::dontSendNotification);
        page.curveSlider.setEnabled (false);
    }
    refreshModulationRanges();
}

// Works in two clicks. The first, unconfirmed, arms the button and explains what the next one will
// do; the second removes the routes. Selecting another macro or letting the countdown run out
// disarms it.
void OrvelAudioProcessorEditor::clearMacroRoutes (bool confirmed)
{
    auto& page = performancePageMembers;
    if (! confirmed)
    {
        // Counted in calls of tickMacroClearCountdown, so the time it lasts depends on how often
        // that is called.
        page.clearAssignmentsCountdown = 30;
        page.clearAssignments.setButtonText (tr ("CONFIRM CLEAR"));
        page.routeStatus.setText (orvel::ui::translate ("Click CONFIRM CLEAR to remove every Matrix route for this Macro."),
                                  juce::dontSendNotification);
        return;
    }

    // Goes through the matrix itself and not the list box, so routes without a target, which the
    // list leaves out, are removed and counted as well. The count reported at the end can
    // therefore be higher than the number of rows that were shown.
    int count = 0;
    for (int r = 0; r < routeCount; ++r)
        if (routeSource (orvelProcessor.parameterState, r) == page.selectedMacro + 8)
        {
            removeMatrixRoute (r);
            ++count;
        }
    // The selection and the countdown are reset before the refresh, so the list starts from no
    // route and the next click on the button has to arm it again.
    page.selectedRoute = -1;
    page.clearAssignmentsCountdown = 0;
    page.clearAssignments.setButtonText (tr ("CLEAR ASSIGNMENTS"));
    refreshMacroAssignments (true);
    refreshMatrixRows();
    refreshModulationRanges();
    showMatrixStatus ({ "CLEARED %1 MACRO ROUTES", { juce::String (count) } }, false);
}

// The heavy pass counts the confirmation down; when it lapses the button reads CLEAR again.
void OrvelAudioProcessorEditor::tickMacroClearCountdown()
{
    auto& page = performancePageMembers;
    if (page.clearAssignmentsCountdown <= 0)
        return;
    // The text is changed on the step from 1 to 0, which is the 30th call after arming. Later
    // calls return early and leave the button alone.
    if (--page.clearAssignmentsCountdown == 0)
        page.clearAssignments.setButtonText (tr ("CLEAR ASSIGNMENTS"));
}

