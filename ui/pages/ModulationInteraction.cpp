// Drag-to-modulate across every page and the modulation range display.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "engine/ModSources.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Translation.h"
#include "ui/pages/FxNames.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"

#include <cmath>

namespace
{
// Both paths that disarm click-to-assign, the overlays' callback and setModulationAssignArmed,
// restore this text, so it is kept in one place.
const char* const dragIdleTooltip =
    "Drag the selected modulation source onto a highlighted knob. A short click arms click-to-assign mode.";

// The two leading spaces belong to the tag. Setup appends this exact string to each item, and
// localisedSourceText strips it again by exact match, so both must keep getting it from here.
const char* sourceTag (int source)
{
    switch (orvel::getModSourceName (source).scopeKind)
    {
        case orvel::ModSource::scopeGlobal: return "  [G]";
        case orvel::ModSource::scopeModule: return "  [G/P]";
        default: return "  [P]";
    }
}

// The source box's text in the interface language: the name as the matrix
// boxes translate it (a macro's own name included), then its scope tag.
juce::String localisedSourceText (const juce::ComboBox& box, int source)
{
    // Source 0 stands for no selection and has no scope tag, so the box's text is translated
    // whole.
    if (source < 1)
        return orvel::ui::translate (box.getText());
    const juce::String tag = sourceTag (source);
    const auto text = box.getText();
    // The tag is cut off before the lookup, so the catalogue is asked for the bare name, and is
    // put back untranslated. Text that doesn't end with the tag is looked up as it is.
    const auto name = text.endsWith (tag) ? text.dropLastCharacters (tag.length()) : text;
    return orvel::ui::translate (name) + tag;
}

// The LFO (0..3) a control's parameter id names, else -1.
int lfoOfParameter (const juce::String& id)
{
    // The length test keeps id[3] inside the string: a bare "lfo" gives -1.
    if (! id.startsWith ("lfo") || id.length() < 4)
        return -1;
    // Only this one character is examined. "lfo3RateHz" gives '3' - '1' = 2, while a '0' or '5'
    // gives -1 or 4 and is turned into -1 by the range test.
    const auto n = id[3] - '1';
    return n >= 0 && n <= 3 ? n : -1;
}
} // namespace

int OrvelAudioProcessorEditor::selectedModulationSource() const
{
    // Item ids are the source number plus one, because a ComboBox reserves id 0 for "nothing
    // selected". Id 2 is therefore source 1, and an empty box yields 0, meaning no source.
    const auto id = modulationInteraction.sourceBox.getSelectedId();
    return id >= 2 ? id - 1 : 0;
}

void OrvelAudioProcessorEditor::setupModulationInteraction()
{
    auto& mi = modulationInteraction;

    mi.sourceLabel.setText ("MOD SOURCE", juce::dontSendNotification);                                       // 1
    mi.sourceLabel.setJustificationType (juce::Justification::centredRight);
    // Muted, and kept muted through theme changes.
    orvel::ui::setLabelColourSlot (mi.sourceLabel, lookAndFeel.getPalette(), 9);
    addAndMakeVisible (mi.sourceLabel);

    // Source 0 is left out of the list, so the first item is source 1 with id 2.
    // selectedModulationSource undoes the offset of one; change both together.
    for (int source = 1; source < orvel::ModSource::count; ++source)                                          // 2
        mi.sourceBox.addItem (juce::String (orvel::getModSourceName (source).name) + sourceTag (source), source + 1);
    mi.sourceBox.setSelectedId (2, juce::dontSendNotification);
    mi.sourceBox.setTooltip ("Select a modulation source, then drag DRAG MOD onto a highlighted destination knob. "
                             "[G]=global, [P]=per voice.");
    mi.sourceBox.setComponentID ("quickMod.source");
    mi.sourceBox.onChange = [this] { refreshModulationTargets(); };
    addAndMakeVisible (mi.sourceBox);

    // The button receives a callback instead of a number, so it can ask for the source that is
    // selected at that moment.
    mi.assignButton = std::make_unique<OrvelModulationDragButton> ("DRAG MOD", [this] { return selectedModulationSource(); }); // 3
    mi.assignButton->setTooltip ("Drag the selected modulation source onto a highlighted knob.");
    orvel::ui::setButtonRole (*mi.assignButton, 1);
    mi.assignButton->setComponentID ("quickMod.assign");
    mi.assignButton->onClick = [this]
    {
        auto& m = modulationInteraction;
        // The message depends on the state before the click, so it has to be chosen before
        // setModulationAssignArmed flips clickToAssign below.
        showTransientStatus (m.clickToAssign ? juce::String ("MOD ASSIGNMENT CANCELLED")
                                             : orvel::ui::translateWithArguments (
                                                 "SELECT TARGET: %1 > click a highlighted control",
                                                 { localisedSourceText (m.sourceBox, selectedModulationSource()) }),
                             false);
        setModulationAssignArmed (! m.clickToAssign);
    };
    addAndMakeVisible (*mi.assignButton);

    // 4: the overlays of the pages that exist, in page order; the FX rows come
    // with the FX page. The SYNTH page's dials carry their codes from the start.
    if (dashboard != nullptr)
        addHomeModulationOverlays();
    bindOscillatorControls();
    bindEnvelopeControls();
    auto& synth = synthPageMembers;
    // Code and name come from parallel arrays indexed by the dial. The final 0 marks the target as
    // not being an FX destination, which has its own code space.
    const auto addSynthDial = [this, &synth] (int dial)
    {
        addModulationTargetOverlay (synth.dials[(size_t) dial].slider, synth.modDestinations[(size_t) dial],
                                    synth.modDestinationNames[(size_t) dial], 0);
    };
    // WT, PAN, PITCH and LEVEL of the left then the right oscillator, SUB and
    // NOISE, the filter's five, then the shared DETUNE and STEREO. The
    // envelope's dials join the ENV view's below, stage by stage.
    static const int synthTargetDials[] { 0, 7, 8, 10, 11, 13, 14, 16, 17, 18, 19, 20, 21, 22, 34, 5, 6 };
    static const int synthStageDials[3] { 23, 24, 26 }; // ATTACK, DECAY, RELEASE
    // The order in which targets are added matters beyond looks: each overlay's component id ends
    // in its index in the overlay list, so inserting a target shifts the ids of those after it.
    for (const auto dial : synthTargetDials)
        addSynthDial (dial);

    auto& mod = modulationPageMembers;
    // Each LFO owns five consecutive dials, rate first and phase second. LFO 3 uses dials 10 and
    // 11 with codes 63 and 83.
    for (int n = 1; n <= 4; ++n)
    {
        addModulationTargetOverlay (mod.dials[(size_t) (5 * (n - 1))].slider, 60 + n, "LFO " + juce::String (n) + " RATE", 0);
        addModulationTargetOverlay (mod.dials[(size_t) (5 * (n - 1) + 1)].slider, 80 + n, "LFO " + juce::String (n) + " PHASE", 0);
    }
    static const char* const stages[3] { "ATTACK", "DECAY", "RELEASE" };
    static const int stageDials[3] { 0, 2, 4 }; // ATTACK, DECAY, RELEASE among an envelope's nine dials
    // Envelope 1 sits on the SYNTH page, while envelopes 2 to 4 follow the LFO dials in blocks of
    // nine. For ENV 3 DECAY, m = 3 and j = 1: the dial is lfoDialCount + 9 + 2 and the code is 65
    // + 6 + 1 = 72.
    for (int j = 0; j < 3; ++j)
    {
        addSynthDial (synthStageDials[j]);
        for (int m = 2; m <= 4; ++m)
            addModulationTargetOverlay (mod.dials[(size_t) (ModulationPageMembers::lfoDialCount + 9 * (m - 2) + stageDials[j])].slider,
                                        65 + 3 * (m - 1) + j, "ENV " + juce::String (m) + " " + stages[j], 0);
    }

    // Codes don't follow dial order, so each page pairs them in a table. A code may recur on
    // several pages, such as 11 for FILTER 2 CUTOFF here and on the home page; each dial then gets
    // its own overlay for the same destination.
    struct PageTarget { int dial, code; const char* name; };
    static const PageTarget routingTargets[] {
        { 0, 11, "FILTER 2 CUTOFF" },       { 1, 12, "FILTER 2 RES" },          { 2, 41, "FILTER 2 DRIVE" },
        { 3, 43, "FILTER 2 KEY TRACK" },    { 13, 42, "FILTER 2 MIX" },         { 14, 44, "FILTER BALANCE" },
        { 15, 45, "FILTER STEREO SPREAD" }, { 16, 46, "FILTER 1 CUTOFF SPREAD" }, { 17, 47, "FILTER 2 CUTOFF SPREAD" },
        { 4, 13, "FM / PM" },               { 5, 14, "RING MOD" },              { 6, 27, "VECTOR X" },
        { 7, 28, "VECTOR Y" },              { 8, 29, "VECTOR MORPH" },
    };
    for (const auto& t : routingTargets)
        addModulationTargetOverlay (routingPageMembers.dials[(size_t) t.dial].slider, t.code, t.name, 0);
    static const PageTarget characterTargets[] {
        { 0, 77, "FILTER 1 VOWEL MORPH" }, { 1, 78, "FILTER 1 FORMANT SHIFT" }, { 2, 79, "FILTER 2 VOWEL MORPH" },
        { 3, 80, "FILTER 2 FORMANT SHIFT" }, { 4, 15, "OSC A WARP" },         { 5, 16, "OSC B WARP" },
        { 6, 25, "OSC C WARP" },           { 7, 26, "OSC D WARP" },           { 8, 50, "UNISON CURVE" },
        { 9, 51, "RANDOM DETUNE" },        { 10, 52, "RANDOM PAN" },
    };
    for (const auto& t : characterTargets)
        addModulationTargetOverlay (characterPageMembers.dials[(size_t) t.dial].slider, t.code, t.name, 0);
    if (oscillatorLabPanel != nullptr)
    {
        static const int waveCodes[4] { 1, 2, 17, 18 };
        // Three dials per oscillator: wave, character, drift. OSC 3 uses dials 6, 7 and 8 with
        // codes 17, 55 and 59. Wave codes need the table because they jump from 2 to 17.
        for (int n = 1; n <= 4; ++n)
        {
            const auto osc = "OSC " + juce::String (n);
            addModulationTargetOverlay (oscillatorLabPanel->getSourceDial (3 * (n - 1)).getSlider(), waveCodes[n - 1], osc + " WAVE", 0);
            addModulationTargetOverlay (oscillatorLabPanel->getSourceDial (3 * (n - 1) + 1).getSlider(), 52 + n, osc + " CHARACTER", 0);
            addModulationTargetOverlay (oscillatorLabPanel->getSourceDial (3 * (n - 1) + 2).getSlider(), 56 + n, osc + " DRIFT", 0);
        }
    }
    addFxModulationOverlays();

    synth.dials[4].slider.setTooltip ("Shared unison voice count. This changes the oscillator stack and is set directly; "    // 5
                                      "use DETUNE or STEREO for continuous modulation.");
    // Does nothing while the editor isn't showing, so during construction the range display may
    // stay empty until a later refresh.
    refreshModulationRanges();                                                                                // 6
}

// Dereferences the dashboard without a test; the caller must have checked that it exists.
void OrvelAudioProcessorEditor::addHomeModulationOverlays()
{
    auto& home = *dashboard;
    const auto add = [this] (juce::Component* dial, int code, const juce::String& name)
    {
        // The cast yields null both for a missing dial and for a component that isn't a slider,
        // and either is skipped without an overlay.
        if (auto* slider = dynamic_cast<juce::Slider*> (dial))
            addModulationTargetOverlay (*slider, code, name, 0);
    };

    // Oscillator strips: WT, PITCH, LEVEL, PAN, DRIFT of A, then B, C, D.
    struct StripTarget { int dial; const char* title; int codes[4]; };
    static const StripTarget strip[] {
        { 0, "WT", { 1, 2, 17, 18 } },  { 1, "PITCH", { 5, 6, 19, 20 } },   { 2, "LEVEL", { 9, 10, 23, 24 } },
        { 5, "PAN", { 7, 8, 21, 22 } }, { 4, "DRIFT", { 57, 58, 59, 60 } },
    };
    // The oscillator picks the column of codes and the table row picks the dial. For o = 2 and
    // PITCH that is dial 1, code 19 and the name "OSC C PITCH".
    for (int o = 0; o < 4; ++o)
        for (const auto& t : strip)
            add (home.getOscillatorDial (o, t.dial), t.codes[o], "OSC " + juce::String::charToString ((juce::juce_wchar) ('A' + o)) + " " + t.title);

    add (home.getFilterDial (0, 0), 3, "FILTER 1 CUTOFF");
    add (home.getFilterDial (0, 1), 4, "FILTER 1 RES");
    add (home.getFilterDial (1, 0), 11, "FILTER 2 CUTOFF");
    add (home.getFilterDial (1, 1), 12, "FILTER 2 RES");
    add (home.getVectorMorphDial(), 29, "VECTOR MORPH");

    // Filter sections: L/R SPREAD, MIX, DRIVE, KEY TRACK of filter 1, then 2.
    struct SectionTarget { int dial; const char* title; int codes[2]; };
    static const SectionTarget section[] {
        { 4, "L/R SPREAD", { 46, 47 } }, { 5, "MIX", { 39, 42 } }, { 2, "DRIVE", { 38, 41 } }, { 3, "KEY TRACK", { 40, 43 } },
    };
    // Same scheme with one column per filter: f = 1 and DRIVE give dial 2 of the second filter,
    // code 41 and "FILTER 2 DRIVE".
    for (int f = 0; f < 2; ++f)
        for (const auto& t : section)
            add (home.getFilterDial (f, t.dial), t.codes[f], "FILTER " + juce::String (f + 1) + " " + t.title);

    add (home.getSubNoiseLevelDial (false), 34, "SUB LEVEL");
    add (home.getSubNoiseLevelDial (true), 35, "NOISE LEVEL");
    add (home.getSharedDetuneDial(), 48, "SHARED DETUNE");

    // The modulation generator's rate and phase: their codes follow the
    // parameter the dials are bound to (refreshLfoModDestinations).
    static const char* const generatorIds[2] { "home.modulation.target.rate", "home.modulation.target.phase" };
    for (int k = 0; k < 2; ++k)
    {
        auto* dial = home.getGeneratorDial (k);
        // The overlay starts with code 0, which keeps it hidden until a code is resolved. The
        // result must be tested first, because on failure overlays.back() below would be some
        // other dial's overlay.
        if (dial == nullptr || ! addModulationTargetOverlay (*dial, 0, {}, 0))
            continue;
        auto& overlay = *modulationInteraction.overlays.back();
        overlay.getProperties().set ("homeGeneratorTarget", k);
        // Replaces the id built from code and index: this overlay's code changes with the binding,
        // so a fixed id is the only one that stays valid.
        overlay.setComponentID (generatorIds[k]);
    }
    refreshLfoModDestinations();
}

// Touches only overlays tagged "homeGeneratorTarget". It is called at the start of the layout,
// target and range refreshes, so that they work with the code of the LFO bound now.
void OrvelAudioProcessorEditor::refreshLfoModDestinations()
{
    for (auto& overlay : modulationInteraction.overlays)
    {
        const auto* kind = overlay->getProperties().getVarPointer ("homeGeneratorTarget");
        if (kind == nullptr || overlay->target == nullptr)
            continue;
        const bool rate = (int) *kind == 0;
        // The slider's component name carries the id of the parameter it is bound to, and the LFO
        // number and kind are read from it.
        const auto id = overlay->target->getName();
        const auto n = lfoOfParameter (id);
        int code = 0;
        // The id must match the dial's own kind. A rate dial named "lfo3RateHz" gets 61 + 2 = 63
        // and a phase dial named "lfo3PhaseDegrees" gets 83; anything else leaves 0, which hides
        // the overlay.
        if (n >= 0 && rate && (id.endsWith ("RateHz") || id.endsWith ("RateHz2")))
            code = 61 + n;
        else if (n >= 0 && ! rate && id.endsWith ("PhaseDegrees"))
            code = 81 + n;
        // An unchanged code ends the work here, which keeps the frequent calls cheap.
        if (code == overlay->modDestination)
            continue;
        overlay->label = code == 0 ? juce::String() : "LFO " + juce::String (n + 1) + (rate ? " RATE" : " PHASE");
        overlay->modDestination = code;
        overlay->getProperties().set ("modDestination", code);
    }
}

bool OrvelAudioProcessorEditor::addModulationTargetOverlay (juce::Slider& control, int modDestination,
                                                            const juce::String& name, int fxModDestination)
{
    // The slider must already be in its parent. The overlay becomes its sibling, so the slider's
    // bounds can later be copied to it without converting coordinates. A false result means that
    // nothing was added.
    auto* parent = control.getParentComponent();
    if (parent == nullptr)
        return false;

    auto& mi = modulationInteraction;
    // The callback can outlive the slider. This pointer turns null when the slider is deleted, and
    // the drop is then ignored.
    juce::Component::SafePointer<juce::Slider> target (&control);
    auto overlay = std::make_unique<OrvelModulationTargetOverlay> (
        &control, modDestination, name,
        [this, target] (int source, int d, int f)
        {
            if (target != nullptr)
                handleModulationDropOnControl (*target, source, d, f);
        },
        [this] { return selectedModulationSource(); },
        [this]
        {
            // Disarms as setModulationAssignArmed (false) does; keep the two in step. The flag is
            // cleared before the refresh because the refresh reads it.
            modulationInteraction.clickToAssign = false;
            if (auto& button = modulationInteraction.assignButton)
            {
                button->setButtonText ("DRAG MOD");
                button->setTooltip (dragIdleTooltip);
            }
            refreshModulationTargets();
        },
        fxModDestination);
    // The size before push_back equals the index this overlay is about to get.
    // retargetModulationOverlays rebuilds the id from that index, so the format and the numbering
    // must agree.
    overlay->setComponentID ("mod.target." + juce::String (modDestination) + "." + juce::String ((int) mi.overlays.size()));
    overlay->getProperties().set ("modDestination", modDestination);
    overlay->getProperties().set ("fxModDestination", fxModDestination);
    // Added hidden; refreshModulationTargets shows it while a drag or click-to-assign is active.
    parent->addChildComponent (*overlay);
    // The list owns the overlay, since a JUCE parent doesn't own its children.
    mi.overlays.push_back (std::move (overlay));
    return true;
}

void OrvelAudioProcessorEditor::retargetModulationOverlays (const juce::Slider& control, int modDestination,
                                                            const juce::String& displayName)
{
    auto& overlays = modulationInteraction.overlays;
    for (size_t i = 0; i < overlays.size(); ++i)
    {
        auto& overlay = *overlays[i];
        // There is no early exit after a match, so every overlay placed over this slider is
        // updated.
        if (overlay.target != &control)
            continue;
        // Set before the code is compared, because the display name can change while the
        // destination stays the same.
        overlay.label = displayName;
        if (overlay.modDestination == modDestination)
            continue;
        overlay.modDestination = modDestination;
        overlay.setComponentID ("mod.target." + juce::String (modDestination) + "." + juce::String ((int) i));
        overlay.getProperties().set ("modDestination", modDestination);
    }
}

void OrvelAudioProcessorEditor::setModulationAssignArmed (bool armed)
{
    auto& mi = modulationInteraction;
    // Must be set before refreshModulationTargets runs, which derives visibility, cursor and mouse
    // handling from it.
    mi.clickToAssign = armed;
    if (mi.assignButton != nullptr)
    {
        mi.assignButton->setButtonText (armed ? "SELECT TARGET" : "DRAG MOD");
        mi.assignButton->setTooltip (armed ? "Assignment armed: click a highlighted modulation destination, or click this "
                                             "button again to cancel."
                                           : dragIdleTooltip);
    }
    refreshModulationTargets();
}

void OrvelAudioProcessorEditor::layoutModulationOverlays()
{
    auto& mi = modulationInteraction;
    mi.sourceLabel.setBounds (952, 977, 82, 20);
    mi.sourceBox.setBounds (1038, 976, 170, 22);
    if (mi.assignButton != nullptr)
        mi.assignButton->setBounds (1214, 976, 96, 22);
    refreshLfoModDestinations();

    for (auto& overlay : mi.overlays)
    {
        if (overlay->target == nullptr)
            continue;
        // Copying the bounds works because overlay and slider share a parent. Hidden overlays are
        // moved too, but only visible ones are raised, without taking keyboard focus.
        overlay->setBounds (overlay->target->getBounds());
        if (overlay->isVisible())
            overlay->toFront (false);
    }
}

void OrvelAudioProcessorEditor::refreshModulationTargets()
{
    refreshLfoModDestinations();
    auto& mi = modulationInteraction;
    const bool active = mi.dragActive || mi.clickToAssign;
    const auto source = selectedModulationSource();
    const auto scope = orvel::ui::getModSourceScope (orvelProcessor.parameterState, source);
    const auto sourceText = localisedSourceText (mi.sourceBox, source);

    for (size_t i = 0; i < mi.overlays.size(); ++i)
    {
        auto& overlay = *mi.overlays[i];
        // Codes 27 to 29 are named according to the current parameter state, so their labels are
        // fetched again on every refresh.
        if (overlay.modDestination >= 27 && overlay.modDestination <= 29)
        {
            overlay.label = orvel::ui::getSceneAwareDestinationName (orvelProcessor.parameterState, overlay.modDestination);
            overlay.getProperties().set ("modDestination", overlay.modDestination);
        }
        // An FX target follows its effect's row in the chain, which moves with every reorder.
        if (overlay.fxModDestination != 0)
            overlay.label = orvel::ui::fxModTargetName (orvelProcessor, overlay.fxModDestination);

        overlay.armed = mi.clickToAssign;
        overlay.setMouseCursor (mi.clickToAssign ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        overlay.repaint();

        // FX and ordinary destinations have separate rules. The result is only handed to the
        // overlay: an incompatible target stays visible, and its scope state tells it apart.
        const bool compatible = overlay.fxModDestination != 0
                                    ? orvel::isGlobalFxModRoute (overlay.fxModDestination, scope == 1)
                                    : orvel::ui::acceptsRouteDestination (orvelProcessor.parameterState, overlay.modDestination, scope);
        overlay.setScopeCompatible (sourceText, compatible);
        // When neither mode is active, clicks pass through to the knob underneath.
        overlay.setInterceptsMouseClicks (active, active);

        // Both codes are 0 for a generator dial not bound to a matching LFO parameter, and for a
        // slot editor dial without a target; neither may be offered.
        const bool visible = active && overlay.target != nullptr && overlay.target->isVisible()
                             && (overlay.modDestination != 0 || overlay.fxModDestination != 0)
                             && fxSlotEditorOverlayShows (overlay);
        overlay.setVisible (visible);
        if (visible)
        {
            if (overlay.target != nullptr)
                overlay.setBounds (overlay.target->getBounds());
            overlay.toFront (false);
        }
    }
}

// All drops arrive here through the overlay callbacks. Dials that are inactive or hidden are
// refused with a status message before any route is made.
void OrvelAudioProcessorEditor::handleModulationDropOnControl (juce::Slider& control, int source, int d, int f)
{
    if (! orvel::ui::acceptsModulationTarget (control) || ! control.isVisible())
    {
        showMatrixStatus ("ROUTE BLOCKED: this control is inactive in the current mode.", true);
        return;
    }
    // Codes 61 to 64 are LFO rates and 81 to 84 LFO phases. The test on f keeps FX drops out,
    // whose code travels separately.
    if (f == 0 && ((d >= 61 && d <= 64) || (d >= 81 && d <= 84)))
    {
        // The LFO comes from the parameter the dial is bound to now.
        const auto id = control.getName();
        const auto n = lfoOfParameter (id);
        // Only the two ranges above get this far, so one comparison separates rate from phase. A
        // drop carrying 61 on a dial now named "lfo2RateHz" is assigned to 61 + 1 = 62.
        const bool rate = d <= 64;
        if (n >= 0 && rate && (id.endsWith ("RateHz") || id.endsWith ("RateHz2")))
            assignModulationRoute (source, 61 + n, 0);
        else if (n >= 0 && ! rate && id.endsWith ("PhaseDegrees"))
            assignModulationRoute (source, 81 + n, 0);
        else
            showMatrixStatus ("ROUTE BLOCKED: this control is inactive in the current mode.", true);
        return;
    }
    assignModulationRoute (source, d, f);
}

void OrvelAudioProcessorEditor::assignModulationRoute (int source, int modDestination, int fxModDestination)
{
    // The qualified name calls the free function that does the assignment, not this method again.
    const auto result = orvel::ui::assignModulationRoute (orvelProcessor, source, modDestination, fxModDestination);
    // An empty message means there is nothing to report, and then neither the matrix nor the
    // ranges are refreshed.
    if (result.message.isEmpty())
        return;
    // A negative route means no route to reveal, but the message is still shown. It is displayed
    // after the reveal in either case.
    if (result.route >= 0)
    {
        revealMatrixRoute (result.route, false); // the matrix shows the route; the page stays
        refreshModulationRanges();
    }
    showMatrixStatus (result.message, result.error);
}

void OrvelAudioProcessorEditor::refreshModulationRanges()
{
    if (! orvel::ui::editorEnvironment().isShowing (*this))
        return;
    refreshLfoModDestinations();

    auto& mi = modulationInteraction;
    // The cache is built only while the flag is false; later refreshes summarise the routes from
    // the stored values.
    if (! mi.routeValuesBuilt)
    {
        orvel::ui::buildRouteValueCache (orvelProcessor.parameterState, mi.routeValues);
        mi.routeValuesBuilt = true;
    }
    const auto routes = orvel::ui::summariseRouteSpans (orvelProcessor, mi.routeValues);

    namespace props = orvel::ui::properties;
    const int selectedFxType = orvelProcessor.getEffectiveFxSlotType (juce::jlimit (0, 15, fxPageMembers.selectedSlot));
    for (auto& overlay : mi.overlays)
    {
        auto* control = dynamic_cast<juce::Slider*> (overlay->target.getComponent());
        if (control == nullptr || ! orvel::ui::editorEnvironment().isShowing (*control))
            continue;
        const auto* bankControl = overlay->getProperties().getVarPointer ("bankControl");
        if (bankControl != nullptr && selectedFxType <= 10)
            continue; // the slot editor shows no dials of its own for a built-in effect

        // How far a full-amount route moves an FX control, and whether that is in octaves.
        double scale = 1.0;
        bool octaves = false;
        if (const auto f = overlay->fxModDestination; f != 0)
        {
            const auto index = orvel::ui::decodeControlIndex (f);
            const bool hz = control->getTextValueSuffix() == " Hz";
            const int dial = bankControl != nullptr ? (int) *bankControl : -1;
            // The decoded group selects the rule. Scale converts a route's amount into dial
            // travel, or into octaves where octaves is set.
            switch (index.group)
            {
                case 0:
                {
                    static const double spans[3] { 24.0, 12.0, 100.0 }; // Input, Output, Mix
                    const auto span = spans[juce::jlimit (0, 2, index.parameter)];
                    // Turns a span in the dial's units into a fraction of its range: a span of 24
                    // on a dial 48 wide gives 0.5. The minimum of 1 avoids division by zero.
                    scale = span / juce::jmax (control->getMaximum() - control->getMinimum(), 1.0);
                    break;
                }
                case 1: case 2:
                    // Parameter 1 spans four octaves at full amount. The octave path also requires
                    // the slot editor's dial 1; dial is -1 for overlays without "bankControl".
                    scale = index.parameter == 1 ? 4.0 : 1.0;
                    octaves = dial == 1;
                    break;
                case 3:
                    scale = index.parameter == 3 ? 4.0 : 1.0;
                    octaves = dial == 3;
                    break;
                case 4:
                    // In this group the unit decides instead of the position: a dial with the "
                    // Hz" suffix moves by up to four octaves, the others by their full travel.
                    scale = hz ? 4.0 : 1.0;
                    octaves = dial >= 0 && hz;
                    break;
                default:
                    break;
            }
        }

        auto& values = control->getProperties();
        const auto span = orvel::ui::spanForTarget (routes, overlay->modDestination, overlay->fxModDestination, scale);
        // With no route left, the old range is removed from the slider's properties, and it is
        // repainted only if there was something to remove.
        if (span.count == 0)
        {
            const bool had = values.contains (props::modRangeMin) || values.contains (props::modRangeMax)
                             || values.contains (props::modRouteCount);
            values.remove (props::modRangeMin);
            values.remove (props::modRangeMax);
            values.remove (props::modRouteCount);
            if (had)
                control->repaint();
            continue;
        }

        double low = 0.0, high = 0.0;
        if (octaves)
        {
            const auto value = control->getValue();
            // Moves the value by o octaves, limits it to the dial's range and then converts it to
            // a position, so a skewed dial is marked correctly. From 1000 Hz, two octaves up is
            // 4000 Hz.
            auto at = [control, value] (double o)
            {
                const auto v = juce::jlimit (control->getMinimum(), control->getMaximum(), value * std::pow (2.0, o));
                return control->valueToProportionOfLength (v);
            };
            low = at (span.lo);
            high = at (span.hi);
        }
        else
        {
            // Here the span is already a fraction of travel. At position 0.4, a span of -0.1 to
            // 0.25 is marked from 0.3 to 0.65, cut off at the ends of the dial.
            const auto p = control->valueToProportionOfLength (control->getValue());
            low = juce::jlimit (0.0, 1.0, p + span.lo);
            high = juce::jlimit (0.0, 1.0, p + span.hi);
        }
        // Compared before the properties are overwritten, so an unchanged dial isn't repainted.
        const bool changed = ! values.contains (props::modRangeMin) || (double) values[props::modRangeMin] != low
                             || (double) values[props::modRangeMax] != high
                             || (int) values[props::modRouteCount] != span.count;
        values.set (props::modRangeMin, low);
        values.set (props::modRangeMax, high);
        values.set (props::modRouteCount, span.count);
        if (changed)
            control->repaint();
    }
}

void OrvelAudioProcessorEditor::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Other drags, such as those not carrying a modulation source, must not light up the targets.
    if (! details.description.toString().startsWith ("orvel-mod-source:"))
        return;
    modulationInteraction.dragActive = true;
    refreshModulationTargets();
}

void OrvelAudioProcessorEditor::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // Cleared after any drag, whatever its source. An armed click-to-assign keeps the targets
    // visible, since that flag is separate.
    modulationInteraction.dragActive = false;
    refreshModulationTargets();
    refreshModulationRanges();
}

//==============================================================================
// The FX page's overlays: the rack rows' levels and the slot editor's dials.
namespace orvel::ui
{
// Gives the FX destination code of a slot editor dial, or 0 where it has none. Slots 0 to 7 use 25
// to 120, slots 8 to 15 use 145 to 240, and types from 14 up use 241 to 496 with sixteen codes per
// slot.
int fxSlotEditorTarget (int slot, int effectType, int dial)
{
    if (slot < 0 || slot > 15 || dial < 0)
        return 0;
    const int group = effectType >= 14 ? 4 : effectType == 12 ? 2 : effectType == 13 ? 3 : 1;
    if (dial >= (group == 4 ? 16 : 4))
        return 0;
    // Slot 2 and dial 5 give 241 + 32 + 5 = 278.
    if (group == 4)
        return 241 + 16 * slot + dial;
    // Four codes per slot within blocks of 32 per group. Slot 3, type 12, dial 2 gives 25 + 32 +
    // 12 + 2 = 71; slot 10, type 13, dial 1 gives 145 + 64 + 8 + 1 = 218.
    return slot < 8 ? 25 + 32 * (group - 1) + 4 * slot + dial : 145 + 32 * (group - 1) + 4 * (slot - 8) + dial;
}
} // namespace orvel::ui

void OrvelAudioProcessorEditor::addFxModulationOverlays()
{
    auto& fx = fxPageMembers;
    for (int s = 0; s < FxPageMembers::slotCount; ++s)
        for (int k = 0; k < 3; ++k)
        {
            // Row levels take three codes per slot in two ranges that fit around the editor's
            // codes: slot 7 ends at 1 + 21 + 2 = 24, and slot 8 starts at 97 + 24 = 121.
            const auto code = (s < 8 ? 1 : 97) + 3 * s + k;
            addModulationTargetOverlay (fx.slots[(size_t) s].levels[(size_t) k].slider, 0,
                                        orvel::ui::fxModTargetName (orvelProcessor, code), code);
        }

    // All sixteen dials get an overlay even if the current effect uses fewer. The unused ones hold
    // code 0 until retargetFxSlotEditorOverlays gives them another.
    for (int dial = 0; dial < FxPageMembers::valueDialCount; ++dial)
    {
        const auto code = orvel::ui::fxSlotEditorTarget (fx.selectedSlot, orvelProcessor.getEffectiveFxSlotType (fx.selectedSlot), dial);
        if (addModulationTargetOverlay (fx.values[(size_t) dial].slider, 0, orvel::ui::fxModTargetName (orvelProcessor, code), code))
            modulationInteraction.overlays.back()->getProperties().set ("bankControl", dial);
    }
}

void OrvelAudioProcessorEditor::retargetFxSlotEditorOverlays()
{
    const auto slot = fxPageMembers.selectedSlot;
    const auto type = orvelProcessor.getEffectiveFxSlotType (slot);
    for (auto& overlay : modulationInteraction.overlays)
    {
        // Overlays without this property belong to other controls, including the rack rows, whose
        // codes don't depend on the selected slot.
        const auto& bank = overlay->getProperties()["bankControl"];
        if (bank.isVoid())
            continue;
        const auto code = orvel::ui::fxSlotEditorTarget (slot, type, (int) bank);
        // The member and the property of the same name must change together. Codes depend on both
        // slot and effect type, so a change of either makes the old ones stale.
        overlay->fxModDestination = code;
        overlay->label = orvel::ui::fxModTargetName (orvelProcessor, code);
        overlay->getProperties().set ("fxModDestination", code);
    }
}

bool OrvelAudioProcessorEditor::fxSlotEditorOverlayShows (const OrvelModulationTargetOverlay& overlay) const
{
    // Built-in effects below Durer Ovavori expose no dial targets; the three
    // with targets expose four, the extended effects sixteen.
    const auto& bank = overlay.getProperties()["bankControl"];
    if (bank.isVoid())
        return true;
    const auto type = orvelProcessor.getEffectiveFxSlotType (fxPageMembers.selectedSlot);
    // Matches the limits in fxSlotEditorTarget: for type 12, dial 3 shows and dial 4, whose code
    // is 0, doesn't. Types up to 10 do get codes there, so this test is what hides them.
    return type > 10 && (type > 13 || (int) bank < 4);
}
