// The ROUTING page: filter routing, source routes, dodeze dazo and vector motion.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/widgets/OscillatorPreview.h"
#include "ui/widgets/SceneQueries.h"

namespace orvel::ui
{
// Defined in SynthPage.cpp and declared here so that both pages work out the effective response
// from the same parameters. The filter argument counts from zero, so this page passes 1 for Filter
// 2.
FilterResponseInputs readFilterResponse (const juce::AudioProcessorValueTreeState& state, int filter);

// Whether the Filter 2 RESPONSE item (1..9, in response-index order) is
// offered for the filter's effective model; Bypass always is.
bool isRoutingResponseOffered (const FilterResponseInputs& inputs, int itemId)
{
    // Answered before the legacy and model tests, so Bypass stays selectable even for a model
    // number the switch does not know.
    if (itemId == 4)
        return true;
    // The legacy parameter filter2Mode knows four responses, so of the nine items only LP, HP and
    // BP remain beside Bypass.
    if (inputs.legacy)
        return itemId >= 1 && itemId <= 3;
    // Model numbers follow filterModelNames in SynthPage.cpp and item ids follow the box: 5 Notch,
    // 6 Peak, 7 Vowel Morph, 8 Comb +, 9 Comb -. Model 3 (Comb) therefore offers 8 and 9, and
    // model 5 (Formant) offers 7. The numbering must stay in step with both lists.
    switch (inputs.model)
    {
        case 0: return itemId == 1 || itemId == 2 || itemId == 3 || itemId == 5 || itemId == 6;
        case 1: return itemId == 1;
        case 2:
        case 4: return (itemId >= 1 && itemId <= 3) || itemId == 5;
        case 3: return itemId == 8 || itemId == 9;
        case 5: return itemId == 7;
        default: return false;
    }
}

// The value an offered RESPONSE item writes: the legacy response (0..3) or
// the model response choice (1..9).
int routingResponseValue (bool legacy, int itemId)
{
    // The box lists Bypass fourth, while modelResponseItems() has "Model default" at 0 and Bypass
    // last at 9, so the orders differ. Item 4 (Bypass) gives 9, item 5 (Notch) gives 4 and item 8
    // (Comb +) gives 7. Choice 0 is never produced by this table.
    static constexpr int modelValues[9] { 1, 2, 3, 9, 4, 5, 6, 7, 8 };
    // Only the model branch clamps the item. The legacy branch relies on the caller having asked
    // isRoutingResponseOffered first, which limits it to items 1..4 and so to values 0..3.
    return legacy ? itemId - 1 : modelValues[juce::jlimit (1, 9, itemId) - 1];
}
} // namespace orvel::ui

namespace
{
// The row number is the dial index that the setup, layout and refresh code below writes as a plain
// number: 0 is the Filter 2 cutoff, 13 its mix, 14 the balance and 15 to 17 the stereo dials. A
// row inserted in the middle would shift those meanings, and layoutRoutingPage would need the same
// change.
const DialControlSpec routingDialRows[RoutingPageMembers::dialCount] {
    { "CUTOFF", " Hz", "filter2CutoffHz" },
    { "RESONANCE", " %", "filter2Resonance" },
    { "DRIVE", " dB", "filter2DriveDb" },
    { "KEY TRACK", " %", "filter2KeyTracking" },
    { "FM / PM", " %", "fmAmount" },
    { "RING MOD", " %", "ringAmount" },
    { "VECTOR X", " %", "vectorX" },
    { "VECTOR Y", " %", "vectorY" },
    { "VECTOR MORPH", " %", "vectorAmount" },
    { "MOTION RATE", " Hz", "vectorMotionRateHz" },
    { "DEPTH X", " %", "vectorMotionDepthX" },
    { "DEPTH Y", " %", "vectorMotionDepthY" },
    { "MOTION PHASE", " deg", "vectorMotionPhaseDegrees" },
    { "MIX", " %", "filter2Mix" },
    { "BALANCE", " %", "filterBalance" },
    { "F1 / F2 PAN", " %", "filterStereoSpread" },
    { "F1 L/R", " st", "filter1CutoffSpread" },
    { "F2 L/R", " st", "filter2CutoffSpread" },
};
} // namespace

// Builds the controls from the two tables and attaches each to its parameter, then detaches
// QUALITY and RESPONSE again, because their writes need more than a plain attachment. Several
// component ids set here also act as marks that the page has been built: the refresh methods
// return early until they find them.
void OrvelAudioProcessorEditor::setupRoutingPage()
{
    auto& page = routingPageMembers;
    auto& container = pageContainers[2];
    auto& state = orvelProcessor.parameterState;

    auto& background = pageBackgrounds[2];                                                               // 1
    background.setTitle ("VECTOR / ROUTING", "Filter 2, oscillator-to-filter routing, cross-modulation, Dodeze Dazo "
                                             "position and global Vector Motion.");
    background.repaint();
    container.addAndMakeVisible (background);

    // addChildComponent leaves the button's visible flag alone, so unlike the background it is not
    // shown by being added.
    container.addChildComponent (page.sceneCutoff);                                                      // 2
    page.sceneCutoff.setComponentID ("detail.routing.sceneCutoff");
    // Bound once to filter index 1, since this page only deals with Filter 2. The SYNTH page's
    // button is bound again whenever its selected filter may have changed.
    page.sceneCutoff.bind (orvelProcessor, 1);
    // refreshFilterControls updates the SYNTH page and ends by calling
    // refreshRoutingFilter2Response, so a mode change made here reaches the cutoff dials of both
    // pages.
    page.sceneCutoff.onModeChanged = [this]
    {
        refreshFilterControls();
        refreshLiveStatus();
    };

    for (int i = 0; i < RoutingPageMembers::dialCount; ++i)                                              // 3
    {
        auto& dial = page.dials[(size_t) i];
        addDialControl (container, dial.slider, dial.title, routingDialRows[i].title, routingDialRows[i].suffix);
        pageAttachments.routingDials[(size_t) i] = orvel::ui::makeSliderAttachment (state, routingDialRows[i].parameterId, dial.slider);
    }

    // One list for all six source routes keeps Both at item id 3 in each, the id that
    // refreshRoutingEnabling disables while Split is on.
    const juce::StringArray routes { "Filter 1", "Filter 2", "Both", "Direct" };
    // As with the dials, the row number is the choice index used further down. Items stand in the
    // order of the parameter's values, which other code relies on: FILTER ROUTING reads as 0
    // Parallel, 1 and 2 Serial. The four RESPONSE items are only a start and are replaced in step
    // 7.
    const ChoiceControlSpec choiceRows[RoutingPageMembers::choiceCount] {                                 // 4
        { "RESPONSE", "filter2Mode", { "LP", "HP", "BP", "Bypass" } },
        { "FILTER ROUTING", "filterRouting", { "Parallel", "Serial 1->2", "Serial 2->1" } },
        { "OSC A ROUTE", "osc1FilterRoute", routes },
        { "OSC B ROUTE", "osc2FilterRoute", routes },
        { "OSC C ROUTE", "osc3FilterRoute", routes },
        { "OSC D ROUTE", "osc4FilterRoute", routes },
        { "HARD SYNC", "syncMode", { "Off", "OSC1 -> OSC2" } },
        { "QUALITY", "qualityMode", { "ECO 1x", "NORMAL 2x", "HIGH 4x" } },
        { "MOTION", "vectorMotionEnabled", { "Off", "On" } },
        { "SHAPE", "vectorMotionShape", { "Orbit", "Figure 8", "Diamond", "Random Smooth" } },
        { "RATE MODE", "vectorMotionRateMode", { "Free", "Sync" } },
        { "SYNC RATE", "vectorMotionSyncRate", { "4 Bars", "2 Bars", "1 Bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/16T" } },
        { "RETRIGGER", "vectorMotionRetrigger", { "Free", "Retrig" } },
        { "DIRECTION", "vectorMotionDirection", { "Clockwise", "Counter-clockwise" } },
        { "SPLIT OVERRIDE", "filterSplitMode", { "Off", "On" } },
        { "SERIAL INPUTS", "filterStrictSerial", { "Direct Inputs", "Full Chain" } },
        { "SUB ROUTE", "subFilterRoute", routes },
        { "NOISE ROUTE", "noiseFilterRoute", routes },
    };
    for (int i = 0; i < RoutingPageMembers::choiceCount; ++i)
    {
        auto& choice = page.choices[(size_t) i];
        addChoiceControl (container, choice.box, choice.title, choiceRows[i].title, choiceRows[i].choices);
        pageAttachments.routingChoices[(size_t) i] = orvel::ui::makeComboAttachment (state, choiceRows[i].parameterId, choice.box);
    }

    page.choices[8].box.setComponentID ("detail.vector.motion");

    auto& quality = page.choices[RoutingPageMembers::qualityChoice];                                     // 5
    // refreshQualityControl looks for this id and does nothing without it, so it has to be set
    // before the refresh at the end of this method.
    quality.box.setComponentID ("routing.engineQuality");
    quality.title.setComponentID ("routing.engineQuality.label");
    const juce::String routeTip = "Choose this source's path through Filter 1, Filter 2 or Both. Direct bypasses the voice "
                                  "filters but still follows the AMP envelope and the global FX rack. Changes are "
                                  "smoothed while a note is held.";
    page.choices[16].box.setComponentID ("routing.subFilterRoute");
    page.choices[16].box.setTooltip (routeTip);
    page.choices[17].box.setComponentID ("routing.noiseFilterRoute");
    page.choices[17].box.setTooltip (routeTip);

    // 6: the quality box writes through the processor's command, which moves
    // the instance's override while one is set.
    pageAttachments.routingChoices[RoutingPageMembers::qualityChoice].reset();
    // Item ids are one above the quality mode, so NORMAL 2x with id 2 sets mode 1. The attachment
    // was dropped just before, which leaves this handler as the box's way to change the quality.
    quality.box.onChange = [this]
    {
        const int id = routingPageMembers.choices[RoutingPageMembers::qualityChoice].box.getSelectedId();
        if (id >= 1 && id <= 3)
        {
            orvelProcessor.setQualityMode (id - 1);
            refreshLiveStatus();
        }
        // Runs even when the id was out of range, so the box always returns to the mode really in
        // effect.
        refreshQualityControl();
    };

    auto& response = page.choices[RoutingPageMembers::responseChoice];                                   // 7
    // The attachment goes before the list changes: nine items no longer line up with the four
    // values of filter2Mode, and which parameter a choice writes depends on whether the filter is
    // in legacy mode. applyRoutingFilter2Response does the writing instead.
    pageAttachments.routingChoices[RoutingPageMembers::responseChoice].reset();
    response.box.setComponentID ("routing.filter2.response");
    response.title.setComponentID ("routing.filter2.response.label");
    response.box.clear (juce::dontSendNotification);
    response.box.addItemList ({ "LP", "HP", "BP", "Bypass", "Notch", "Peak", "Vowel Morph", "Comb +", "Comb -" }, 1);
    response.box.setTooltip ("Effective response of Filter 2. Unsupported choices are disabled for its active model. "
                             "Choose the model on HOME or TONE.");
    response.box.onChange = [this] { applyRoutingFilter2Response(); };

    page.choices[14].box.setTooltip ("Split gives every source one path only. Existing BOTH routes are preserved in the "   // 8
                                     "preset but resolve safely to Filter 1 while Split is active.");
    // This id is the mark refreshRoutingEnabling checks before it touches any control of the page.
    page.choices[15].box.setComponentID ("routing.serial.inputs");
    page.choices[15].title.setComponentID ("routing.serial.inputs.label");
    page.choices[15].box.setTooltip ("Direct Inputs sends each oscillator bus to its assigned filter; the first filter "
                                     "output is added before the second. Full Chain combines both buses before passing "
                                     "them through both filters. Only active in Serial routing.");
    for (int i = 0; i < 3; ++i)
        page.dials[(size_t) (15 + i)].slider.setComponentID ("routing.stereo." + juce::String (i));
    page.dials[15].slider.setTooltip ("Opposing filter pan in Parallel or Split: positive sends F1 left and F2 right; "
                                      "negative reverses them. Direct sources stay unchanged. Disabled in Serial.");
    page.dials[16].slider.setTooltip ("Filter 1 cutoff separation in semitones. Positive: L lower, R higher, "
                                      "symmetrically around Cutoff. Works in every routing mode.");
    page.dials[17].slider.setTooltip ("Filter 2 cutoff separation in semitones. Positive: L lower, R higher. Drag a "
                                      "modulation source here to animate it.");
    page.dials[14].slider.setTooltip ("Filter branch balance. 50% preserves the full Parallel sum; move toward either "
                                      "edge to fade the opposite filtered branch. Dry/direct sources are unaffected.");

    // Without attachments, nothing else gives QUALITY and RESPONSE their first selection, so both
    // are filled in here.
    refreshQualityControl();
    refreshRoutingFilter2Response();
}

// Turns a choice in the RESPONSE box into one undoable write. The closing refresh selects the
// response in effect, so a choice that was refused jumps back instead of staying on show.
void OrvelAudioProcessorEditor::applyRoutingFilter2Response()
{
    auto& box = routingPageMembers.choices[RoutingPageMembers::responseChoice].box;
    const int item = box.getSelectedId();
    // A combo box reports id 0 when nothing is selected.
    if (item < 1 || item > 9)
        return;

    auto& state = orvelProcessor.parameterState;
    // Read at the moment of the choice, so the test and the written parameter follow the current
    // model rather than the one at the last refresh.
    const auto inputs = orvel::ui::readFilterResponse (state, 1);
    // For example, Notch (item 5) on model 0 passes and 4 goes to filter2ResponseV2, while on
    // model 1 the same item is refused and nothing is written.
    if (orvel::ui::isRoutingResponseOffered (inputs, item))
    {
        // A choice of its own on the undo list, never folded into whatever
        // gesture or load was last open.
        const juce::String id = inputs.legacy ? "filter2Mode" : "filter2ResponseV2";
        if (state.getParameter (id) != nullptr)
            writeWithUndo ("Change filter response", id, (float) orvel::ui::routingResponseValue (inputs.legacy, item));
    }
    refreshRoutingFilter2Response();
}

// Brings the box in line with Filter 2's current model and response, standing in for the missing
// attachment. It is also called at the end of refreshFilterControls, so changes that pass through
// the SYNTH page arrive here too.
void OrvelAudioProcessorEditor::refreshRoutingFilter2Response()
{
    auto& response = routingPageMembers.choices[RoutingPageMembers::responseChoice];
    // refreshFilterControls can call this before setupRoutingPage has run. The id is missing then,
    // and the box has no items to enable or select.
    if (response.box.getComponentID() != "routing.filter2.response")
        return;

    const auto inputs = orvel::ui::readFilterResponse (orvelProcessor.parameterState, 1);
    const juce::String binding = inputs.legacy ? "filter2Mode" : "filter2ResponseV2";
    // With no attachment, the name and this property are what record which parameter the box
    // currently stands for.
    response.box.setName (binding);
    response.box.getProperties().set ("parameterId", binding);
    for (int item = 1; item <= 9; ++item)
        response.box.setItemEnabled (item, orvel::ui::isRoutingResponseOffered (inputs, item));
    // The effective response counts from 0 and item ids from 1, so response 3 (Bypass) selects
    // item 4. Sending no notification matters: otherwise a mere refresh would run
    // applyRoutingFilter2Response and could write a parameter.
    response.box.setSelectedId (juce::jlimit (0, 8, inputs.response) + 1, juce::dontSendNotification);

    // The Filter 2 cutoff here follows the scenes whatever the SYNTH page shows.
    auto& state = orvelProcessor.parameterState;
    const bool cutoffEnabled = ! orvel::ui::isSceneCutoffLocked (state, 1);
    routingPageMembers.dials[0].slider.setEnabled (cutoffEnabled);
    routingPageMembers.dials[0].title.setEnabled (cutoffEnabled);
    routingPageMembers.sceneCutoff.refresh();
}

// Everything sits at fixed page coordinates. The section frames and the control cells are given
// separately, so moving a frame means moving the cells inside it as well.
void OrvelAudioProcessorEditor::layoutRoutingPage()
{
    auto& page = routingPageMembers;
    auto& background = pageBackgrounds[2];
    background.setBounds (pageContainers[2].getLocalBounds());
    background.setSections ({
        { { 20, 70, 500, 250 }, "FILTER / STEREO", "FILTER 2 + L/R CHARACTER", 1, false },
        { { 530, 70, 500, 250 }, "SOURCE ROUTES", "A / B / C / D / SUB / NOISE -> FILTERS", 0, true },
        { { 1040, 70, 540, 250 }, "CROSS MOD / ENGINE", "SERIAL ROUTING / SYNC / QUALITY", 2, false },
        { { 20, 330, 500, 360 }, "DODEZE DAZO", "BASE POSITION / MORPH", 0, true },
        { { 530, 330, 1050, 360 }, "VECTOR MOTION", "GLOBAL ORBIT / FIGURE 8 / DIAMOND / RANDOM", 1, true },
    });

    auto dial = [&page] (int index, juce::Rectangle<int> cell)
    {
        placeDialCell (page.dials[(size_t) index].slider, page.dials[(size_t) index].title, cell);
    };
    auto choice = [&page] (int index, juce::Rectangle<int> cell)
    {
        placeLabelledControl (page.choices[(size_t) index].box, page.choices[(size_t) index].title, cell);
    };

    page.sceneCutoff.setBounds (416, 75, 90, 24);
    choice (0, { 34, 120, 160, 92 });
    for (int i = 0; i < 3; ++i)
        dial (15 + i, { 208 + 100 * i, 115, 96, 85 });
    for (int i = 0; i < 4; ++i)
        dial (i, { 28 + 96 * i, 202, 96, 105 });
    // MIX has index 13 but continues the row above as its fifth column: 28 + 96 * 4 = 412.
    dial (13, { 412, 202, 96, 105 });

    // Two columns of three, filled row by row: A and B, C and D, SUB and NOISE. OSC D (i = 3)
    // lands at x 774, y 118 + 62 = 180.
    const int routeBoxes[6] { 2, 3, 4, 5, 16, 17 };
    for (int i = 0; i < 6; ++i)
        choice (routeBoxes[i], { i % 2 == 0 ? 548 : 774, 118 + 62 * (i / 2), 214, 58 });

    // FILTER ROUTING, SPLIT OVERRIDE, SERIAL INPUTS, HARD SYNC and QUALITY. The last starts at
    // 1056 + 102 * 4 = 1464 and ends at 1560, just inside the frame's right edge at 1580.
    const int engineBoxes[5] { 1, 14, 15, 6, 7 };
    for (int i = 0; i < 5; ++i)
    {
        page.choices[(size_t) engineBoxes[i]].title.setBounds (1056 + 102 * i, 116, 96, 18);
        page.choices[(size_t) engineBoxes[i]].box.setBounds (1056 + 102 * i, 138, 96, 28);
    }
    dial (4, { 1068, 202, 160, 105 });
    dial (5, { 1228, 202, 160, 105 });
    dial (14, { 1388, 202, 160, 105 });

    for (int i = 0; i < 3; ++i)
        dial (6 + i, { 42 + 150 * i, 384, 150, 165 });

    // Three columns and two rows: RETRIGGER (i = 4) lands at x 714, y 466.
    const int motionBoxes[6] { 8, 9, 10, 11, 12, 13 };
    for (int i = 0; i < 6; ++i)
        choice (motionBoxes[i], { 546 + 168 * (i % 3), 378 + 88 * (i / 3), 160, 84 });
    for (int i = 0; i < 4; ++i)
        dial (9 + i, { 572 + 238 * i, 558, 238, 116 });
}

// Shows the effective mode, whether it comes from the preset or from the instance override, and
// uses the title and tooltip to tell which of the two a change will affect.
void OrvelAudioProcessorEditor::refreshQualityControl()
{
    auto& quality = routingPageMembers.choices[RoutingPageMembers::qualityChoice];
    if (quality.box.getComponentID() != "routing.engineQuality")
        return;
    // Selected without notification, because onChange would otherwise call setQualityMode and then
    // come back here.
    quality.box.setSelectedId (juce::jlimit (0, 2, orvelProcessor.getEffectiveQualityMode()) + 1, juce::dontSendNotification);
    // A negative override means that none is set and the preset's own quality applies.
    if (orvelProcessor.getEngineQualityOverride() < 0)
    {
        quality.title.setText ("QUALITY", juce::dontSendNotification);
        quality.box.setTooltip ("Quality saved in the current preset. Tools > Engine quality can force ECO, NORMAL or HIGH "
                                "across all presets in this instance.");
    }
    else
    {
        quality.title.setText ("QUALITY / FORCE", juce::dontSendNotification);
        quality.box.setTooltip ("Forced for all presets in this instance. This selector changes the quality override. "
                                "Tools > Engine quality > Use preset quality restores each preset's setting. Saved with "
                                "the project.");
    }
}

// Split gives each source one path, so the routing choice and the BOTH
// routes mean nothing then; the serial inputs only matter in a serial chain,
// and the branch balance and pan only where the two filters run side by side.
void OrvelAudioProcessorEditor::refreshRoutingEnabling()
{
    auto& page = routingPageMembers;
    auto& state = orvelProcessor.parameterState;
    // Returns until setupRoutingPage has set the id, and also when the state has no split
    // parameter to read.
    if (page.choices[15].box.getComponentID() != "routing.serial.inputs" || state.getParameter ("filterSplitMode") == nullptr)
        return;

    // Split takes precedence over the routing choice. With Split off and routing 2, the serial
    // inputs are enabled and balance and pan are not; with Split on it is the other way round,
    // whatever routing is stored.
    const bool split = orvel::ui::rawParameter (state, "filterSplitMode") >= 0.5f;
    const int routing = juce::jlimit (0, 2, (int) orvel::ui::rawParameter (state, "filterRouting"));
    const bool serial = routing == 1 || routing == 2;

    page.choices[1].box.setEnabled (! split);
    page.choices[15].box.setEnabled (! split && serial);
    page.dials[14].slider.setEnabled (split || routing == 0);
    page.dials[15].slider.setEnabled (split || routing == 0);
    // Item 3 is Both. Disabling it only stops it being picked: a route already stored as Both
    // stays selected and comes back into use when Split is turned off.
    for (int i = 2; i <= 5; ++i)
        page.choices[(size_t) i].box.setItemEnabled (3, ! split);
}
