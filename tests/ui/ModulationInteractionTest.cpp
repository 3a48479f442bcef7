// Drag-to-modulate and the modulation range display on a real processor:
// route assignment (free, reuse, full, blocked), the overlays a drag shows,
// a drop through an overlay, arming, and the spans written on the controls.
#include "EditorTestSupport.h"

#include "ui/pages/ModulationRoutes.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"

#include <algorithm>
#include <tuple>

using orvel::test::click;
using Access = OrvelEditorTestAccess;
namespace props = orvel::ui::properties;

namespace
{
// Drives route assignment from the plain function call up to drops, clicks and box changes in a
// real editor, then reads the result from the processor's parameters. Sources, destinations and FX
// targets are numbers, and a drop carries its source number in the drag description. An accepted
// drop fills or reuses a route, and the editor then writes the reach of the routes as properties
// on the dials they move. The tests check both ends, the parameters and those properties, along
// with the status line. Where a test writes routes itself, it has to ask for a refresh of the
// spans before reading them.
float raw (const OrvelAudioProcessor& p, const juce::String& id)
{
    return p.parameterState.getRawParameterValue (id)->load();
}

void set (OrvelAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameterState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // The value is given in the parameter's own units and converted to the 0 to 1 range that host
    // notifications use, so a choice such as source 6 can be passed as 6.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (ModulationAssignment, FreeReuseFullAndBlockedRoutes)
{
    OrvelAudioProcessor processor;
    auto& undo = processor.undoManager;
    // Empties the history, so that the undo description read below can come only from the
    // assignment.
    undo.clearUndoHistory();

    // Free: route 1 takes every field, as one undo step.
    auto result = orvel::ui::assignModulationRoute (processor, 1, 3, 0);
    // The result counts routes from 0 while parameter names and messages count from 1, so route 0
    // is "mod1" and "MOD 1". The call passes source 1, destination 3 and no FX target.
    EXPECT_EQ (result.route, 0);
    EXPECT_FALSE (result.error);
    EXPECT_EQ (result.message.render(), "MOD 1: LFO 1 -> Filter1 Cutoff  +25.0%");
    EXPECT_EQ (raw (processor, "mod1Source"), 1.0f);
    EXPECT_EQ (raw (processor, "mod1Destination"), 3.0f);
    // A new route starts at an amount of 25.
    EXPECT_EQ (raw (processor, "mod1Amount"), 25.0f);
    EXPECT_EQ (raw (processor, "mod1Enabled"), 1.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Assign modulation route");

    // Reuse: the user's amount and a bypass are kept / lifted, no second route.
    set (processor, "mod1Amount", -40.0f);
    set (processor, "mod1Enabled", 0.0f);
    set (processor, "mod1Polarity", 2.0f);
    // The same source and destination match route 1, so it is used again. Its amount of -40 and
    // its polarity stay, the bypass is lifted, and route 2 remains empty.
    result = orvel::ui::assignModulationRoute (processor, 1, 3, 0);
    EXPECT_EQ (result.route, 0);
    EXPECT_EQ (result.message.render(), "MOD 1: LFO 1 -> Filter1 Cutoff  -40.0%");
    EXPECT_EQ (raw (processor, "mod1Enabled"), 1.0f);
    EXPECT_EQ (raw (processor, "mod1Polarity"), 2.0f);
    EXPECT_EQ (raw (processor, "mod2Source"), 0.0f);

    // A route with a destination but no source is not free; the next empty one is.
    set (processor, "mod2Destination", 5.0f);
    result = orvel::ui::assignModulationRoute (processor, 9, 39, 0); // Macro 2 -> Filter1 Mix
    EXPECT_EQ (result.route, 2);
    // Route 2 is skipped because of its destination, so index 2 is used, shown as MOD 3. A macro
    // gets a range instead of a signed amount: the starting 25 becomes 0 to 0.25.
    EXPECT_EQ (result.message.render(), "MOD 3: Macro 2 -> Filter1 Mix  0.0%..25.0%");
    const auto range = processor.getModRouteMacroRange (2);
    EXPECT_TRUE (range.enabled);
    EXPECT_FLOAT_EQ (range.maximum, 0.25f);

    // One UNDO removes the whole assignment, the runtime macro range too; REDO brings it back.
    undo.undo();
    // The macro range is read from the processor and not from a parameter, so it is checked apart
    // from the parameters after each undo and redo.
    EXPECT_EQ (raw (processor, "mod3Source"), 0.0f);
    EXPECT_EQ (raw (processor, "mod3Destination"), 0.0f);
    EXPECT_FALSE (processor.getModRouteMacroRange (2).enabled);
    EXPECT_EQ (processor.getModRouteMacroRange (2).maximum, 0.0f);
    undo.redo();
    EXPECT_TRUE (processor.getModRouteMacroRange (2).enabled);
    EXPECT_FLOAT_EQ (processor.getModRouteMacroRange (2).maximum, 0.25f);
    // Leaves route 3 empty again, which the refused assignments below rely on when they check that
    // nothing was written there.
    undo.undo();

    // Refused assignments write nothing.
    struct Blocked { const char* scopeId; float scope; int source, d, f; juce::String message; };
    // The first case sends a Poly LFO to an FX target, which all voices share. The second sends a
    // per-voice source to the rate of a Global LFO, and its message names the scope to change.
    const Blocked blocked[] {
        { "lfo1Scope", 1.0f, 1, 0, 9, "ROUTE BLOCKED: use a Global source for a shared target, or set the destination LFO to Poly on MOD." },
        { "lfo2Scope", 0.0f, 5, 62, 0, "ROUTE BLOCKED / " + orvel::ui::lfoScopeLabel (62) },
    };
    for (const auto& b : blocked)
    {
        set (processor, b.scopeId, b.scope);
        // Adds the actions in the open transaction to whether anything can be undone, so both a
        // stray write and a new undo step would show. It is taken after the scope has been set,
        // because that write is part of the setup.
        const auto before = undo.getNumActionsInCurrentTransaction() + (int) undo.canUndo();
        result = orvel::ui::assignModulationRoute (processor, b.source, b.d, b.f);
        EXPECT_TRUE (result.error);
        EXPECT_EQ (result.route, -1);
        EXPECT_EQ (result.message.render(), b.message);
        EXPECT_EQ (undo.getNumActionsInCurrentTransaction() + (int) undo.canUndo(), before);
        EXPECT_EQ (raw (processor, "mod3Source"), 0.0f);
    }

    // Nothing to assign: no message at all.
    EXPECT_TRUE (orvel::ui::assignModulationRoute (processor, 0, 3, 0).message.isEmpty());
    EXPECT_TRUE (orvel::ui::assignModulationRoute (processor, 1, 0, 0).message.isEmpty());

    // Full: every route holds something and none matches.
    for (int route = 1; route <= 64; ++route)
        set (processor, "mod" + juce::String (route) + "Source", 6.0f);
    // All 64 routes now have source 6, and the request names source 7. None can be reused and none
    // is free, although most have no destination.
    result = orvel::ui::assignModulationRoute (processor, 7, 4, 0);
    EXPECT_EQ (result.message.render(), "MATRIX FULL: remove or reuse a route before assigning.");
    EXPECT_TRUE (result.error);
}

//==============================================================================
namespace
{
// Gives each test its own processor and editor, with helpers to find an overlay and to make up a
// drag.
class ModulationInteraction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        // Set before the editor is built, so that it starts at this scale.
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        // Building the editor may leave steps in the history; they must not be taken for steps of
        // the test.
        processor->undoManager.clearUndoHistory();
    }

    void TearDown() override
    {
        // The editor refers to the processor, so it has to go first.
        editor.reset();
        processor.reset();
    }

    // An overlay is a sibling of the control it covers, so the search runs through the children of
    // the control's parent and compares targets. It returns null when there is none, which callers
    // have to check.
    OrvelModulationTargetOverlay* overlayOver (const juce::Component& control)
    {
        for (auto* child : control.getParentComponent()->getChildren())
            if (auto* overlay = dynamic_cast<OrvelModulationTargetOverlay*> (child); overlay != nullptr && overlay->target == &control)
                return overlay;
        return nullptr;
    }

    juce::Slider& cutoffDial() { return Access::synthPage (*editor).dials[(size_t) SynthPageMembers::cutoffDial].slider; }

    // The description is all these tests need; there is no source component and the position is
    // zero.
    static juce::DragAndDropTarget::SourceDetails drag (const juce::String& description)
    {
        return { description, nullptr, {} };
    }

    // Declared first, so the environment is in place before the processor and editor are made and
    // outlives both.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};
} // namespace

TEST_F (ModulationInteraction, ADropOnTheCutoffOverlayAssignsAndShowsTheSpan)
{
    auto* overlay = overlayOver (cutoffDial());
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->modDestination, 3);
    EXPECT_TRUE (overlay->getComponentID().startsWith ("mod.target.3."));
    EXPECT_FALSE (overlay->isVisible());

    // Another kind of drag shows nothing.
    editor->dragOperationStarted (drag ("orvel-fx-slot:1"));
    // The overlay must tell a modulation source from other things that can be dragged, here by the
    // start of the description.
    EXPECT_FALSE (overlay->isVisible());

    editor->dragOperationStarted (drag ("orvel-mod-source:1"));
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_TRUE (overlay->isInterestedInDragSource (drag ("orvel-mod-source:1")));
    // The right prefix is not enough: the source number has to be accepted as well.
    EXPECT_FALSE (overlay->isInterestedInDragSource (drag ("orvel-mod-source:34")));
    overlay->itemDropped (drag ("orvel-mod-source:1"));
    editor->dragOperationEnded (drag ("orvel-mod-source:1"));
    EXPECT_FALSE (overlay->isVisible());

    EXPECT_EQ (raw (*processor, "mod1Source"), 1.0f);
    EXPECT_EQ (raw (*processor, "mod1Destination"), 3.0f);
    EXPECT_EQ (Access::statusLine (*editor).getText(), "MOD 1: LFO 1 -> Filter1 Cutoff  +25.0%");
    auto& dial = cutoffDial();
    // No refresh is asked for here, so the drop itself has to bring the spans up to date.
    EXPECT_EQ ((int) dial.getProperties()[props::modRouteCount], 1);

    processor->undoManager.undo();
    EXPECT_EQ (raw (*processor, "mod1Source"), 0.0f);
}

TEST_F (ModulationInteraction, RangesFollowAmountPolarityAndMacroRanges)
{
    auto& dial = cutoffDial();
    // Starts at 0.6 of the travel, so that the spans below stay clear of both ends and are not cut
    // off.
    dial.setValue (dial.proportionOfLengthToValue (0.6), juce::sendNotificationSync);
    ASSERT_NEAR (dial.valueToProportionOfLength (dial.getValue()), 0.6, 1.0e-3);

    // low and high are positions along the dial's travel from 0 to 1, not values in Hz.
    struct Case { int source, destination; float amount; float polarity; float macroMin, macroMax; double low, high; };
    // For a cutoff, 50% moves half of half the travel, 0.25. Both ways from 0.6 gives 0.35 to
    // 0.85, and one way gives 0.60 to 0.85, or 0.35 to 0.60 with a negative amount. The macro
    // range of -0.3 to 0.2 is halved too: 0.6 - 0.15 is 0.45 and 0.6 + 0.1 is 0.70.
    const Case cases[] {
        { 1, 3, 50.0f, 0.0f, 0, 0, 0.35, 0.85 },      // LFO 1, bipolar: half travel for a cutoff
        { 1, 3, 50.0f, 2.0f, 0, 0, 0.60, 0.85 },      // forced unipolar
        { 1, 3, -50.0f, 2.0f, 0, 0, 0.35, 0.60 },
        { 1, 36, 50.0f, 0.0f, 0, 0, 0.35, 0.85 },     // Both Filter Cutoff covers FILTER 1 CUTOFF
        { 8, 3, 0.0f, 0.0f, -0.3f, 0.2f, 0.45, 0.70 }, // Macro 1 with its range
    };
    for (const auto& c : cases)
    {
        {
            // The inner block ends the edit, so the route is complete before the macro range is
            // set and the spans are worked out.
            ModRouteEditTransaction edit (*processor, "route");
            edit.setValue ("mod1Source", (float) c.source);
            edit.setValue ("mod1Destination", (float) c.destination);
            edit.setValue ("mod1Amount", c.amount);
            edit.setValue ("mod1Polarity", c.polarity);
        }
        // The range is set apart from the route parameters. The amount of this case is 0, so its
        // span can come only from the range.
        if (c.source == 8)
            processor->setModRouteMacroRange (0, c.macroMin, c.macroMax, true);
        Access::refreshModulationRanges (*editor);
        SCOPED_TRACE (juce::String (c.source) + " " + juce::String (c.destination) + " " + juce::String (c.amount) + " "
                      + juce::String (c.polarity));
        // The dial meets 0.6 only to within 0.001, so the limits get a slightly wider tolerance.
        EXPECT_NEAR ((double) dial.getProperties()[props::modRangeMin], c.low, 2.0e-3);
        EXPECT_NEAR ((double) dial.getProperties()[props::modRangeMax], c.high, 2.0e-3);
    }

    // A bypassed route counts for nothing: the span goes.
    set (*processor, "mod1Enabled", 0.0f);
    Access::refreshModulationRanges (*editor);
    // The properties are removed and not set to zero; their presence is what marks a dial as
    // modulated.
    EXPECT_FALSE (dial.getProperties().contains (props::modRouteCount));
    EXPECT_FALSE (dial.getProperties().contains (props::modRangeMin));

    // Both Filter Resonance moves the resonances, not the cutoff.
    set (*processor, "mod1Enabled", 1.0f);
    set (*processor, "mod1Destination", 37.0f);
    Access::refreshModulationRanges (*editor);
    EXPECT_FALSE (dial.getProperties().contains (props::modRouteCount));
    auto& synth = Access::synthPage (*editor);
    // The destination list runs parallel to the dials, so the position of code 4 is also the index
    // of its dial. A code that is not found gives the end of the list, which the next check is
    // there to catch.
    const auto resonanceDial = std::find (synth.modDestinations.begin(), synth.modDestinations.end(), 4) - synth.modDestinations.begin();
    ASSERT_LT (resonanceDial, SynthPageMembers::dialCount);
    const auto& resonance = synth.dials[(size_t) resonanceDial].slider;
    EXPECT_EQ ((int) resonance.getProperties()[props::modRouteCount], 1);
}

TEST_F (ModulationInteraction, ClickToAssignArmsAndCancels)
{
    auto* button = dynamic_cast<juce::Button*> (orvel::test::findById (*editor, "quickMod.assign"));
    ASSERT_NE (button, nullptr);
    auto* overlay = overlayOver (cutoffDial());
    ASSERT_NE (overlay, nullptr);

    // Arming has the same effect as starting a drag: the overlays appear, here for the source
    // chosen in the box.
    click (*button);
    EXPECT_EQ (button->getButtonText(), "SELECT TARGET");
    EXPECT_TRUE (Access::statusLine (*editor).getText().startsWith ("SELECT TARGET: LFO 1  [G/P] > click"));
    EXPECT_TRUE (overlay->isVisible());
    // A second click while armed cancels and does not assign.
    click (*button);
    EXPECT_EQ (Access::statusLine (*editor).getText(), "MOD ASSIGNMENT CANCELLED");
    EXPECT_FALSE (overlay->isVisible());

    // Armed, a click on the overlay assigns the selected source and disarms.
    click (*button);
    // The release is sent straight to the overlay, which is where the click is handled.
    overlay->mouseUp (orvel::test::mouseEventAt (*overlay, overlay->getLocalBounds().getCentre().toFloat(), {}));
    EXPECT_EQ (raw (*processor, "mod1Destination"), 3.0f);
    EXPECT_EQ (button->getButtonText(), "DRAG MOD");
    EXPECT_FALSE (overlay->isVisible());

    // A disabled control without the read-only flag refuses the drop.
    cutoffDial().setEnabled (false);
    // Source 2 matches no route yet, so an accepted drop would have filled route 2.
    overlay->itemDropped (drag ("orvel-mod-source:2"));
    EXPECT_EQ (Access::statusLine (*editor).getText(), "ROUTE BLOCKED: this control is inactive in the current mode.");
    EXPECT_EQ (raw (*processor, "mod2Source"), 0.0f);
}

TEST_F (ModulationInteraction, OverlaysCoverThePagesInTableOrderWithTheirIds)
{
    const auto& overlays = Access::overlays (*editor);
    // Keeps the codes at the same positions as the overlays, so an index into one list is valid in
    // the other.
    std::vector<int> codes;
    for (size_t i = 0; i < overlays.size(); ++i)
    {
        const auto& overlay = *overlays[i];
        codes.push_back (overlay.modDestination);
        // The two generator overlays on HOME keep fixed names and are checked further down.
        if (! overlay.getProperties().contains ("homeGeneratorTarget"))
        {
            // The same code occurs on several pages, so the position in the list is part of the
            // name to keep it unique.
            EXPECT_EQ (overlay.getComponentID(), "mod.target." + juce::String (overlay.modDestination) + "." + juce::String ((int) i));
        }
        EXPECT_EQ ((int) overlay.getProperties()["modDestination"], overlay.modDestination);
        ASSERT_NE (overlay.target.getComponent(), nullptr);
        // The overlay must share the parent of its target, or its bounds would refer to another
        // origin.
        EXPECT_EQ (overlay.getParentComponent(), overlay.target->getParentComponent()) << i;
    }

    // The HOME page first: oscillator strips (WT, PITCH, LEVEL, PAN, DRIFT of
    // A..D), filters and MORPH, filter sections, SUB, NOISE, SHARED DETUNE and
    // the generator's rate and phase, which follow the source it shows (ENV 1 at start).
    auto& home = Access::dashboard (*editor);
    // 38 codes, of which the last two are 0 because an envelope has no rate or phase to modulate.
    const std::vector<int> homeCodes { 1,  5,  9,  7,  57, 2,  6,  10, 8,  58, 17, 19, 23, 21, 59, 18, 20, 24, 22, 60,
                                       3,  4,  11, 12, 29, 46, 39, 38, 40, 47, 42, 41, 43, 34, 35, 48, 0,  0 };
    ASSERT_GE (codes.size(), homeCodes.size());
    EXPECT_EQ (std::vector<int> (codes.begin(), codes.begin() + (long) homeCodes.size()), homeCodes);
    // Codes alone would not show an overlay placed over the wrong dial, so a few positions are
    // also matched with the control they cover. Position 24, for example, holds code 29 and must
    // lie over the MORPH dial.
    EXPECT_EQ (overlays[3]->target.getComponent(), home.getOscillatorDial (0, 5)) << "OSC A PAN";
    EXPECT_EQ (overlays[24]->target.getComponent(), home.getVectorMorphDial());
    EXPECT_EQ (overlays[25]->target.getComponent(), home.getFilterDial (0, 4)) << "FILTER 1 L/R SPREAD";
    EXPECT_EQ (overlays[33]->target.getComponent(), home.getSubNoiseLevelDial (false));
    EXPECT_EQ (overlays[35]->target.getComponent(), home.getSharedDetuneDial());
    auto& rate = *overlays[36];
    auto& phase = *overlays[37];
    EXPECT_EQ (rate.getComponentID(), "home.modulation.target.rate");
    EXPECT_EQ (phase.getComponentID(), "home.modulation.target.phase");
    EXPECT_EQ ((int) rate.getProperties()["homeGeneratorTarget"], 0);
    EXPECT_EQ ((int) phase.getProperties()["homeGeneratorTarget"], 1);
    EXPECT_EQ (rate.target.getComponent(), home.getGeneratorDial (0));

    // Showing LFO 2 (then LFO 4) retargets them; an envelope leaves them without a target.
    for (const auto& [shown, rateCode, phaseCode] : { std::tuple { 4, 62, 82 }, { 9, 64, 84 }, { 0, 0, 0 } })
    {
        // Rate codes are 60 plus the LFO number and phase codes 80 plus it: LFO 2 gives 62 and 82.
        // The last pass goes back to the envelope, so stale codes and labels must be cleared
        // again.
        home.selectModulationSource (shown);
        editor->refreshModulationTargets();
        EXPECT_EQ (rate.modDestination, rateCode) << shown;
        EXPECT_EQ ((int) rate.getProperties()["modDestination"], rateCode) << shown;
        EXPECT_EQ (phase.modDestination, phaseCode) << shown;
        EXPECT_EQ (rate.label, rateCode == 0 ? juce::String() : "LFO " + juce::String (rateCode - 60) + " RATE");
    }

    // The SYNTH page's dials: WT, PAN, PITCH, LEVEL of A then B, SUB, NOISE,
    // the filter's five, then the shared DETUNE and STEREO.
    const auto& synthDials = Access::synthPage (*editor).dials;
    // The dial's index on the page, its code and its label. The overlays follow the order of this
    // table and not that of the dial indices, so the FILTER 1 MIX dial, 34, comes before dial 5.
    struct SynthTarget { int dial, code; const char* name; };
    const SynthTarget synthTargets[] {
        { 0, 1, "OSC A WT" },          { 7, 7, "OSC A PAN" },           { 8, 5, "OSC A PITCH" },
        { 10, 9, "OSC A LEVEL" },      { 11, 2, "OSC B WT" },           { 13, 8, "OSC B PAN" },
        { 14, 6, "OSC B PITCH" },      { 16, 10, "OSC B LEVEL" },       { 17, 34, "SUB LEVEL" },
        { 18, 35, "NOISE LEVEL" },     { 19, 3, "FILTER 1 CUTOFF" },    { 20, 4, "FILTER 1 RES" },
        { 21, 38, "FILTER 1 DRIVE" },  { 22, 40, "FILTER 1 KEY TRACK" }, { 34, 39, "FILTER 1 MIX" },
        { 5, 48, "SHARED DETUNE" },    { 6, 49, "SHARED STEREO" },
    };
    ASSERT_GE (codes.size(), homeCodes.size() + std::size (synthTargets));
    for (size_t k = 0; k < std::size (synthTargets); ++k)
    {
        // The SYNTH overlays start right after the 38 of HOME, so entry k is found at 38 + k.
        const auto& overlay = *overlays[homeCodes.size() + k];
        const auto& expected = synthTargets[k];
        EXPECT_EQ (overlay.target.getComponent(), &synthDials[(size_t) expected.dial].slider) << expected.name;
        EXPECT_EQ (overlay.modDestination, expected.code) << expected.name;
        EXPECT_EQ (overlay.label, expected.name);
    }

    // ROUTING, CHARACTER and the oscillator lab come next; the FX page's 48 row
    // levels and 16 slot-editor dials close the list with synth code 0.
    const size_t fxOverlays = 48 + 16;
    ASSERT_GE (codes.size(), fxOverlays);
    for (size_t i = codes.size() - fxOverlays; i < codes.size(); ++i)
        EXPECT_EQ (codes[i], 0) << i;
    // The property marks slot-editor dials, which come last. The overlay just before the FX part
    // must not carry it.
    EXPECT_TRUE (overlays.back()->getProperties().contains ("bankControl"));
    EXPECT_FALSE (overlays[codes.size() - fxOverlays - 1]->getProperties().contains ("bankControl"));
    // Drops the 64 FX codes, so that the next parts can be counted back from the end. The overlays
    // keep their full number, so positions must come from codes.size() from here on.
    codes.resize (codes.size() - fxOverlays);
    const std::vector<int> tail { 11, 12, 41, 43, 42, 44, 45, 46, 47, 13, 14, 27, 28, 29,   // ROUTING
                                  77, 78, 79, 80, 15, 16, 25, 26, 50, 51, 52,               // CHARACTER
                                  1, 53, 57, 2, 54, 58, 17, 55, 59, 18, 56, 60 };           // oscillator lab
    ASSERT_GE (codes.size(), tail.size());
    EXPECT_EQ (std::vector<int> (codes.end() - (long) tail.size(), codes.end()), tail);
    EXPECT_EQ (overlays[codes.size() - tail.size()]->target.getComponent(),
               &Access::routingPage (*editor).dials[0].slider);

    // Before them the LFO view's rates and phases, then the envelope stages:
    // each stage's SYNTH page dial (ENV 1 shown) before the ENV view's ENV 2-4.
    const std::vector<int> modulation { 61, 81, 62, 82, 63, 83, 64, 84,
                                        65, 68, 71, 74, 66, 69, 72, 75, 67, 70, 73, 76 };
    // 20 codes here and 37 in the tail put the start 57 before the end. It must equal 38 + 17 =
    // 55, which leaves no room for other overlays between the parts.
    const auto modulationStart = codes.end() - (long) (tail.size() + modulation.size());
    EXPECT_EQ (modulationStart - codes.begin(), (long) (homeCodes.size() + std::size (synthTargets)))
        << "nothing between the SYNTH dials and the LFO view";
    EXPECT_EQ (std::vector<int> (modulationStart, modulationStart + (long) modulation.size()), modulation);
    // Eight LFO codes come first, so position 8 is the first envelope stage, the ENV 1 attack on
    // the SYNTH page.
    EXPECT_EQ (overlays[(size_t) (modulationStart - codes.begin()) + 8]->target.getComponent(), &synthDials[23].slider);

    // A drop on the ROUTING page's RING MOD dial assigns Ring Amount.
    auto& ring = *overlays[codes.size() - tail.size() + 10];
    ring.itemDropped (drag ("orvel-mod-source:6"));
    EXPECT_EQ (raw (*processor, "mod1Source"), 6.0f);
    EXPECT_EQ (raw (*processor, "mod1Destination"), 14.0f);
}

TEST_F (ModulationInteraction, SharedAndFoundationDialsOfTheSynthPageTakeADrop)
{
    auto& synth = Access::synthPage (*editor);
    // A dial of the SYNTH page and the destination code it must assign.
    struct Case { int dial, code; };
    const Case cases[] { { 17, 34 }, { 18, 35 }, { 5, 48 }, { 6, 49 } }; // SUB, NOISE, DETUNE, STEREO
    int route = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        auto& dial = synth.dials[(size_t) c.dial].slider;
        auto* overlay = overlayOver (dial);
        ASSERT_NE (overlay, nullptr);
        EXPECT_EQ (overlay->modDestination, c.code);
        editor->dragOperationStarted (drag ("orvel-mod-source:1"));
        EXPECT_TRUE (overlay->isVisible());
        overlay->itemDropped (drag ("orvel-mod-source:1"));
        editor->dragOperationEnded (drag ("orvel-mod-source:1"));

        // The source is the same each time but the destination is new, so no route matches and
        // each pass fills the next one. The counter follows that.
        const auto prefix = "mod" + juce::String (++route);
        EXPECT_EQ (raw (*processor, prefix + "Source"), 1.0f);
        // The target is decoded from the whole route and not read from the destination parameter
        // alone, so the check does not depend on how a code is stored.
        EXPECT_EQ (orvel::ui::decodeRouteSynthTarget (processor->parameterState, prefix), c.code)
            << Access::statusLine (*editor).getText();
        EXPECT_EQ ((int) dial.getProperties()[props::modRouteCount], 1) << "the span shows";
    }
}

TEST_F (ModulationInteraction, RebindingMovesOverlayCodesAndSpansAtOnce)
{
    auto& synth = Access::synthPage (*editor);
    {
        ModRouteEditTransaction edit (*processor, "routes");
        // All three routes aim at something the page does not show at first: filter 2, ENV 3 and
        // oscillator C. The dials therefore start without a span.
        edit.setValue ("mod1Source", 1.0f);
        edit.setValue ("mod1Destination", 11.0f); // FILTER 2 CUTOFF
        edit.setValue ("mod1Amount", 50.0f);
        edit.setValue ("mod2Source", 1.0f);
        edit.setValue ("mod2Destination", 71.0f); // ENV 3 ATTACK
        edit.setValue ("mod2Amount", 50.0f);
        edit.setValue ("mod3Source", 1.0f);
        edit.setValue ("mod3Destination", 19.0f); // OSC C PITCH
        edit.setValue ("mod3Amount", 50.0f);
    }
    // This is the last refresh in the test. From here on, changing a box has to update the codes
    // and the spans by itself.
    Access::refreshModulationRanges (*editor);

    // The box and the entry to choose, then the dial that is bound anew, with the code and label
    // it must take on.
    struct Case { juce::ComboBox* box; int id, dial, code; const char* name; };
    const Case cases[] {
        { &synth.filterBox, 2, 19, 11, "FILTER 2 CUTOFF" },
        { &synth.envelopeBox, 3, 23, 71, "ENV 3 ATTACK" },
        { &synth.pairBox, 2, 8, 19, "OSC C PITCH" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& dial = synth.dials[(size_t) c.dial].slider;
        EXPECT_FALSE (dial.getProperties().contains (props::modRouteCount)) << "no route reaches what it shows first";
        auto* overlay = overlayOver (dial);
        ASSERT_NE (overlay, nullptr);

        // Runs the change handler before the call returns, so the overlay and the dial can be read
        // on the next lines.
        c.box->setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (overlay->modDestination, c.code);
        EXPECT_EQ ((int) overlay->getProperties()["modDestination"], c.code);
        EXPECT_TRUE (overlay->getComponentID().startsWith ("mod.target." + juce::String (c.code) + "."));
        EXPECT_EQ (overlay->label, c.name);
        // The route to the new target was there all along, so its span must appear as soon as the
        // dial shows that target.
        EXPECT_EQ ((int) dial.getProperties()[props::modRouteCount], 1);
        EXPECT_TRUE (dial.getProperties().contains (props::modRangeMax));
    }

    // Back on ENV 1 the attack dial shows no span again.
    synth.envelopeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (synth.dials[23].slider.getProperties().contains (props::modRouteCount));
}

TEST_F (ModulationInteraction, FxControlsScaleTheirSpansAndPitchDialsSpanOctaves)
{
    processor->changeFxSlotType (0, 12); // Reactor in slot 1, selected on the FX page
    // The Reactor targets below exist only if the slot really took this type, so the test stops
    // here if it did not.
    ASSERT_EQ (processor->getEffectiveFxSlotType (0), 12);

    struct Case { int fxTarget; int bankControl; double minimum, maximum, value; float amount; const char* suffix; double low, high; };
    // Turns a frequency into a position on a dial that runs evenly from 20 to 20000 Hz.
    const auto hz = [] (double v) { return (v - 20.0) / (20000.0 - 20.0); };
    // Each span is the amount times the target's reach, divided by the dial's range. For Input,
    // 20% of 24 dB is 4.8, a tenth of 48, so 0.5 becomes 0.4 to 0.6. Body moves in octaves: 100%
    // is four of them, from 1000 / 16 = 62.5 Hz to 1000 * 16 = 16000 Hz.
    const Case cases[] {
        { 3, -1, 0.0, 100.0, 50.0, 20.0f, " %", 0.3, 0.7 },           // slot 1 Mix: 100 over the dial's 100
        { 1, -1, -24.0, 24.0, 0.0, 20.0f, " dB", 0.4, 0.6 },          // slot 1 Input: 24 over the dial's 48
        { 25, 0, 0.0, 100.0, 50.0, 30.0f, " %", 0.2, 0.8 },           // Reactor Twist: linear
        { 26, 1, 20.0, 20000.0, 1000.0, 100.0f, " Hz", hz (62.5), hz (16000.0) }, // Reactor Body: four octaves
    };
    juce::Component parent;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fxTarget);
        juce::Slider dial;
        // The range comes before the value, because a slider limits its value to the range it has
        // at that time.
        dial.setRange (c.minimum, c.maximum);
        dial.setTextValueSuffix (c.suffix);
        dial.setValue (c.value, juce::dontSendNotification);
        // The overlay is placed in the parent of its dial, so the dial needs one before the
        // overlay is added.
        parent.addAndMakeVisible (dial);
        ASSERT_TRUE (editor->addModulationTargetOverlay (dial, 0, "fx", c.fxTarget));
        // Marks the newest overlay, the one just added, as a slot-editor dial, and does so before
        // the refresh that works out its span.
        if (c.bankControl >= 0)
            Access::overlays (*editor).back()->getProperties().set ("bankControl", c.bankControl);
        {
            ModRouteEditTransaction edit (*processor, "route");
            edit.setValue ("mod1Source", 6.0f); // Mod Wheel: Global
            edit.setValue ("mod1Destination", 0.0f);
            // With the synth destination at 0, the FX target alone says where the route leads.
            edit.setValue ("mod1FxTarget", (float) c.fxTarget);
            edit.setValue ("mod1Amount", c.amount);
            // Polarity 1 makes the source swing both ways, so the span lies on both sides of the
            // value.
            edit.setValue ("mod1Polarity", 1.0f);
        }
        Access::refreshModulationRanges (*editor);
        EXPECT_NEAR ((double) dial.getProperties()[props::modRangeMin], c.low, 1.0e-4);
        EXPECT_NEAR ((double) dial.getProperties()[props::modRangeMax], c.high, 1.0e-4);
        // The dial is local to this pass, so its overlay is removed before the dial goes.
        Access::overlays (*editor).pop_back();
    }
}

// A per-voice source over the cutoff (accepted) and over a Global LFO's rate
// (refused, with the LFO scope hint), armed and then dropped: the tooltips, the
// arming status and the blocked status read in the interface language from the
// source name on, and English reads as before.
TEST_F (ModulationInteraction, TooltipsAndStatusesSpeakTheInterfaceLanguage)
{
    set (*processor, "lfo2Scope", 0.0f); // Global
    auto* cutoff = overlayOver (cutoffDial());
    auto* lfo2Rate = overlayOver (Access::modulationPage (*editor).dials[5].slider);
    ASSERT_NE (cutoff, nullptr);
    ASSERT_NE (lfo2Rate, nullptr);
    ASSERT_EQ (lfo2Rate->modDestination, 62);
    auto& button = Access::dragModButton (*editor);

    // The texts for one language: two tooltips, the armed status and the refusal.
    struct Case { const char* language; const char *cutoffTip, *rateTip, *armed, *blocked; };
    const Case cases[] {
        { "en", "Velocity  [P] > FILTER 1 CUTOFF. Release here to assign; a highlighted target can also be clicked.",
          "Velocity  [P] > LFO 2 RATE / LFO 2 / SCOPE: Poly (HOME / MOD)",
          "SELECT TARGET: Velocity  [P] > click a highlighted control",
          "ROUTE BLOCKED / LFO 2 / SCOPE: Poly (HOME / MOD)" },
        { "de", "Anschlag  [P] > FILTER 1 CUTOFF. Hier loslassen zum Zuweisen; ein hervorgehobenes Ziel lässt sich auch anklicken.",
          "Anschlag  [P] > LFO 2 RATE / LFO 2 / WIRKBEREICH: Poly (START / MOD)",
          "ZIEL WÄHLEN: Anschlag  [P] > markiertes Element anklicken",
          "ROUTE BLOCKIERT / LFO 2 / WIRKBEREICH: Poly (START / MOD)" },
        { "ja", "ベロシティ  [P] > フィルター1 カットオフ。ここで離すと割り当てます。ハイライトされたターゲットはクリックでも割り当てられます。",
          "ベロシティ  [P] > LFO 2 レート / LFO 2 の適用範囲：ポリ（ホーム / 変調）",
          "ターゲットを選択：ベロシティ  [P] > 強調表示された項目をクリック",
          "ルートをブロック / LFO 2 の適用範囲：ポリ（ホーム / 変調）" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        const orvel::test::ScopedInterfaceSettings settings (c.language, 0);
        // Entries in the box count from 1 and sources from 0, so entry 6 is the source that the
        // drag below calls 5.
        Access::modSourceBox (*editor).setSelectedId (6, juce::sendNotificationSync); // Velocity
        click (button);
        // The expected texts contain letters outside ASCII, so they must be read as UTF-8 before
        // comparing.
        EXPECT_EQ (cutoff->getTooltip(), juce::String::fromUTF8 (c.cutoffTip));
        EXPECT_EQ (lfo2Rate->getTooltip(), juce::String::fromUTF8 (c.rateTip));
        EXPECT_EQ (Access::statusLine (*editor).getText(), juce::String::fromUTF8 (c.armed));
        // The refused drop also ends the armed state. The next language therefore starts with a
        // click that arms again and does not cancel.
        lfo2Rate->itemDropped (drag ("orvel-mod-source:5"));
        EXPECT_EQ (Access::statusLine (*editor).getText(), juce::String::fromUTF8 (c.blocked));
        EXPECT_FALSE (lfo2Rate->isVisible());
    }
    // Three refused drops must not have written a route.
    EXPECT_EQ (raw (*processor, "mod1Source"), 0.0f);
}
