// The FX page: the rack's rows in chain order, routing and levels, the rack
// commands, the add / replace menus and reordering, and the slot editor.
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "processor/OrvelParameterState.h"

#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/pages/FxNames.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/FxPerformancePanel.h"
#include "ui/widgets/FxTypes.h"
#include "ui/widgets/OrvelFxTelemetryPanel.h"
#include "ui/widgets/OrvelModuleVisual.h"

namespace
{
// Index into pageContainers and pageBackgrounds alike; setupFxPage() fills the entry and
// layoutFxPage() places it, so both arrays must hold the FX page at this same position.
constexpr int fxPageIndex = 4;
constexpr const char* optionTooltip = "Type-specific option stored in the selected stable FX slot.";
constexpr const char* syncedPreDelayTooltip = "Musical pre-delay division used in Host Sync mode.";

// One choice box of the slot editor. `field` is the end of a parameter id, which slotField()
// completes with the slot's number. bindFxSlotChoice() gives the items the ids 1, 2, ... in list
// order, so reordering `items` changes which stored value a text stands for.
struct ChoiceRow
{
    juce::String label;
    juce::StringArray items;
    juce::String field;
    juce::String tooltip;
};

// One value dial of the slot editor. Its place in BuiltInEditor::dials is the index of the shared
// dial it takes in page.values, and both layoutFxPage() and refreshFxSyncControls() address dials
// by that index.
struct DialRow
{
    juce::String label;
    juce::String suffix;
    juce::String field;
};

// What the slot editor shows for a built-in effect type.
struct BuiltInEditor
{
    // When false, `mode` stays empty, refreshFxSlotEditor() binds no mode box and the box is
    // hidden through page.modeUsed.
    bool hasMode = false;
    ChoiceRow mode;
    // Entry k goes to page.options[k], so the list may not be longer than
    // FxPageMembers::optionCount. For an effect with tempo sync, entry 0 has to be the sync
    // switch: refreshFxSyncControls() dims the entries from 1 on.
    std::vector<ChoiceRow> options;
    std::vector<DialRow> dials;
    juce::StringArray dialTooltips; // replaces the generic tooltips when not empty
};

// Looks up the controls of a built-in type. The table is filled on the first call and lives until
// the program ends, so the returned reference and the rows in it stay valid. The index is the type
// itself; entry 0 is left empty, which is why 13 types need 14 entries.
const BuiltInEditor& builtInEditor (int type)
{
    static const std::array<BuiltInEditor, 14> table = []
    {
        const auto divisions = orvel::shortTempoDivisionChoices();
        const auto preDelayDivisions = orvel::preDelayDivisionChoices();
        const juce::StringArray offOn { "Off", "On" };
        std::array<BuiltInEditor, 14> t;
        t[1] = { true, { "MODE", { "Soft Clip", "Tanh", "Asymmetric", "Fold" }, "DistMode",
                         "Independent distortion mode stored in this FX slot." },
                 {},
                 { { "DRIVE", " dB", "DistDriveDb" }, { "OUTPUT", " dB", "DistOutputDb" } }, {} };
        t[2] = { false, {}, {},
                 { { "RATE", " Hz", "ChorusRateHz" }, { "DEPTH", " ms", "ChorusDepthMs" },
                   { "DELAY", " ms", "ChorusDelayMs" }, { "FEEDBACK", " %", "ChorusFeedback" } }, {} };
        t[3] = { false, {}, {},
                 { { "RATE", " Hz", "PhaserRateHz" }, { "DEPTH", " %", "PhaserDepth" },
                   { "FEEDBACK", " %", "PhaserFeedback" } }, {} };
        // Option 0 is the sync switch, options 1 and 2 are its divisions, and dials 0 and 1 are
        // the free times. refreshFxSyncControls() counts on these places: Host Sync disables dials
        // 0 and 1, Free disables options 1 and 2.
        t[4] = { true,
                 { "ROUTING", { "Stereo", "Ping-Pong" }, "DelayRouting",
                   "Stereo keeps the existing dual-delay feedback topology; Ping-Pong alternates the main feedback "
                   "between channels." },
                 { { "TIME", { "Free", "Host Sync" }, "DelayTempoSync",
                     "Free uses the millisecond Time L/R controls. Host Sync derives both delay times from the DAW tempo." },
                   { "LEFT DIV", divisions, "DelaySyncLeftDivision",
                     "Left musical division used when Delay Time is Host Sync." },
                   { "RIGHT DIV", divisions, "DelaySyncRightDivision",
                     "Right musical division used when Delay Time is Host Sync." } },
                 { { "TIME L", " ms", "DelayTimeLeftMs" }, { "TIME R", " ms", "DelayTimeRightMs" },
                   { "FEEDBACK", " %", "DelayFeedback" }, { "CROSS", " %", "DelayCrossFeedback" },
                   { "LOWPASS", " Hz", "DelayLowpassHz" } }, {} };
        // PREDELAY labels two controls with different fields: option 0 is the switch
        // (ReverbPreDelaySync) and dial 3 the time in milliseconds (ReverbPreDelayMs). Index 3 is
        // the one refreshFxSyncControls() dims for this type, so a dial added before it needs a
        // change there too.
        t[5] = { true,
                 { "INPUT", { "Mono", "Stereo" }, "ReverbInputMode",
                   "Mono diffuses the summed input. Stereo preserves left/right character before diffusion." },
                 { { "PREDELAY", { "Free", "Host Sync" }, "ReverbPreDelaySync",
                     "Free uses the millisecond PreDelay control. Host Sync derives pre-delay from the DAW tempo." },
                   { "PRE DIV", preDelayDivisions, "ReverbPreDelayDivision", syncedPreDelayTooltip } },
                 { { "SIZE", " %", "ReverbSize" }, { "DAMPING", " %", "ReverbDamping" },
                   { "WIDTH", " %", "ReverbWidth" }, { "PREDELAY", " ms", "ReverbPreDelayMs" } }, {} };
        t[6] = { false, {}, {},
                 { { "RATE", " Hz", "DimensionRateHz" }, { "DEPTH", " ms", "DimensionDepthMs" },
                   { "DELAY", " ms", "DimensionDelayMs" }, { "WIDTH", " %", "DimensionWidth" } }, {} };
        t[7] = { false, {}, {},
                 { { "RATE", " Hz", "FlangerRateHz" }, { "DEPTH", " ms", "FlangerDepthMs" },
                   { "DELAY", " ms", "FlangerDelayMs" }, { "FEEDBACK", " %", "FlangerFeedback" },
                   { "STEREO", " deg", "FlangerStereoPhase" } }, {} };
        t[8] = { false, {}, {},
                 { { "LOW FREQ", " Hz", "EqLowFrequencyHz" }, { "LOW GAIN", " dB", "EqLowGainDb" },
                   { "MID FREQ", " Hz", "EqMidFrequencyHz" }, { "MID GAIN", " dB", "EqMidGainDb" },
                   { "MID Q", "", "EqMidQ" }, { "HIGH FREQ", " Hz", "EqHighFrequencyHz" },
                   { "HIGH GAIN", " dB", "EqHighGainDb" } }, {} };
        t[9] = { false, {}, {},
                 { { "THRESHOLD", " dB", "CompressorThresholdDb" }, { "RATIO", ":1", "CompressorRatio" },
                   { "ATTACK", " ms", "CompressorAttackMs" }, { "RELEASE", " ms", "CompressorReleaseMs" },
                   { "KNEE", " dB", "CompressorKneeDb" }, { "MAKEUP", " dB", "CompressorMakeupDb" } }, {} };
        t[10] = { false, {}, {},
                  { { "THRESHOLD", " dB", "LimiterThresholdDb" }, { "CEILING", " dB", "LimiterCeilingDb" },
                    { "RELEASE", " ms", "LimiterReleaseMs" }, { "KNEE", " dB", "LimiterKneeDb" } }, {} };
        // These options are independent of each other. refreshFxSyncControls() finds no sync field
        // for types 11 to 13, so QUALITY stays usable whichever way KEEP LOW is set.
        t[11] = { true,
                  { "CHARACTER", { "Warm", "Razor", "Prism" }, "ReactorCharacter",
                    "Warm saturation, ADAA clipping or sine folding. Character changes are smoothed." },
                  { { "KEEP LOW", offOn, "ReactorKeepLow",
                      "Preserve the low-frequency component below 180 Hz before processing." },
                    { "QUALITY", { "ECO 8 stages", "HIGH 16 stages" }, "ReactorQuality",
                      "ECO reduces dispersion processing. Both modes use antiderivative antialiasing." } },
                  { { "TWIST", " %", "ReactorTwist" }, { "BODY", " Hz", "ReactorBodyHz" },
                    { "BITE", " %", "ReactorBite" }, { "COUPLING", " %", "ReactorCoupling" } }, {} };
        // The four texts at the end pair with the four dials by position: the first explains
        // METAL, the last RAW. A dial inserted in the middle needs its text at the same place.
        t[12] = { true,
                  { "QUALITY", { "ECO 4 modes", "HIGH 8 modes" }, "VidoziQuality",
                    "Four or eight inharmonic resonators. ECO reduces processing load." },
                  { { "KEEP LOW", offOn, "VidoziKeepLow", "Preserve the low-frequency component below 180 Hz." } },
                  { { "METAL", " %", "VidoziMetal" }, { "TONE", " Hz", "VidoziToneHz" },
                    { "ATTACK", " %", "VidoziAttack" }, { "RAW", " %", "VidoziRaw" } },
                  { "Blend the transient-shaped signal with metallic sidebands and inharmonic resonators.",
                    "Tune the metallic resonators and ring-modulation carriers.",
                    "Boost detected transients with a stereo-linked detector.",
                    "Drive the excitation harder into antialiased saturation." } };
        t[13] = { true,
                  { "MODE", { "Velvet", "Furnace" }, "RuzuzudiMode",
                    "Velvet: smooth asymmetrical saturation. Furnace: harder, denser clipping." },
                  { { "KEEP LOW", offOn, "RuzuzudiKeepLow",
                      "Preserve bass below 180 Hz outside saturation and body enhancement." } },
                  { { "HEAT", " %", "RuzuzudiHeat" }, { "BODY", " %", "RuzuzudiBody" },
                    { "PRESSURE", " %", "RuzuzudiPressure" }, { "TONE", " Hz", "RuzuzudiToneHz" } },
                  { "Add asymmetrical harmonics, up to 36 dB of internal drive.",
                    "Boost the low-frequency body before saturation.",
                    "Increase stereo-linked compression and density.",
                    "Soften high frequencies after saturation. 18 kHz bypasses this tone stage." } };
        return t;
    }();
    // The clamp keeps the index inside the table, but it also turns an unknown type such as 20
    // into type 13's editor. The callers therefore check for 1..13 before they use the result.
    return table[(size_t) juce::jlimit (0, 13, type)];
}

// Tooltips of the Space Reverb's dials in Shimmer mode, by dial index; there are as many as
// valueDialCount() returns for that mode. Text 6 belongs to the dial that refreshFxSlotEditor()
// renames to "HOLD 150 ms". In its other modes the dials show the descriptor's description
// instead.
const char* const shimmerTooltips[16] {
    "Decay of the independent Shimmer reverb. Longer values retain the pitched cloud for longer.",
    "Size of the independent Shimmer reverb space.",
    "High-frequency damping cutoff of the Shimmer tail. Lower values darken the cloud.",
    "Diffusion of the Shimmer reverb; increase for a smoother, denser cloud.",
    "Stereo width of the Shimmer reverb tail.",
    "Delay before the reverb begins, in milliseconds.",
    "Capture the next 150 ms of input, then repeat that section. This is Shimmer HOLD, not an infinite reverb freeze.",
    "Low-frequency cutoff of the Shimmer reverb tail.",
    "Input-driven attenuation of the wet tail while a note is present. Set to zero when comparing an unducked "
    "pedal-style response.",
    "Pitch shift from -12 to +12 semitones. This controls the shifted reverb voice, not the played oscillator pitch.",
    "Blend the unshifted and pitch-shifted voices inside the wet reverb. The slot MIX separately blends the whole "
    "effect with the dry input.",
    "Signed Size/Spread modulation depth: negative values choose sample-and-hold; positive values choose triangle. "
    "Zero disables movement. Pitch remains controlled separately.",
    "Rate of the Shimmer Size/Spread LFO in Hz; its shape follows the sign of MOD DEPTH.",
    "Input threshold for the optional Shimmer gate. Enable GATE to apply this detector.",
    "Attack time of the Shimmer wet-output gate, in milliseconds. Active only when GATE is On.",
    "Release time of the Shimmer wet-output gate, in milliseconds. Active only when GATE is On.",
};

// The option rows that take the place of CLOCK and DIVISION while the Space Reverb is in Shimmer
// mode. `k` is not checked and must be 0..2; the row goes to page.options[k].
const ChoiceRow& shimmerOption (int k)
{
    static const std::array<ChoiceRow, 3> rows {
        ChoiceRow { "GATE", { "Off", "On" }, "ShimmerGate",
                    "Enable the input-driven Shimmer gate; Threshold, Attack and Release shape its envelope." },
        ChoiceRow { "TAILS", { "Off", "On" }, "ShimmerTails",
                    "On: bypassing this slot stops new input while its existing wet tail decays. Off: bypassing "
                    "removes the wet output. Tails does not override the gate." },
        ChoiceRow { "PITCH PATH", { "Input", "Feedback cascade" }, "ShimmerCascade",
                    "Input preserves the original Shimmer algorithm. Feedback cascade repeatedly transposes the reverb "
                    "feedback, building successive pitched layers. Use PITCH, SHIFT MIX and DECAY to shape the cloud." },
    };
    return rows[(size_t) k];
}

// Type numbers as getEffectiveFxSlotType() returns them. Both take the isExtended() paths below,
// with exceptions: the Space Reverb has its own dial count and grid, and Pitch Harmony hides two
// of its dials.
constexpr int spaceReverbType = 14;
constexpr int pitchHarmonyType = 16;
// Value of the Space Reverb's Mode parameter, compared with what fxSlotModeValue() reads. It
// switches the dial count, the option rows, the tooltips, the sync rules and the layout together.
constexpr int shimmerMode = 6;

// Both ends belong to the range. Types inside it are described by an ExtendedFxDescriptor-style
// record with its own id prefix, types 1..13 by builtInEditor(), and the two sets of code paths
// below split on this test.
bool isExtended (int type) noexcept { return type >= orvel::firstExtendedFxType && type <= orvel::lastExtendedFxType; }

// Builds a parameter id from a slot index counted from 0, while the ids count from 1: slot 4 with
// "DistDriveDb" gives "fxSlot5DistDriveDb". The number is the stored slot, not the row in the
// chain, so reordering the chain leaves the ids as they are.
juce::String slotField (int slot, const juce::String& field) { return "fxSlot" + juce::String (slot + 1) + field; }

// Value dials an effect uses: the built-in counts, else its descriptor's (a
// Space Reverb shows 16 in Shimmer, 9 otherwise).
int valueDialCount (int type, int mode)
{
    // The Space Reverb is decided before its descriptor is asked, because its count depends on the
    // mode. For the others the clamp to 0..16 bounds the loops that index the dials with this
    // count.
    if (isExtended (type))
    {
        if (type == spaceReverbType)
            return mode == shimmerMode ? 16 : 9;
        return juce::jlimit (0, 16, orvel::getExtendedFxDescriptor (type).parameterCount);
    }
    // The range test comes first because builtInEditor() would clamp a type outside 1..13 to some
    // table entry. An empty slot or an unknown type gets 0 dials.
    return type >= 1 && type <= 13 ? (int) builtInEditor (type).dials.size() : 0;
}

// Branch 0 is A and 1 is B; whatever else comes in reads as POST. The text is not translated here,
// so callers pass it through tr() or mark it as a translated argument.
juce::String branchLetter (int branch) { return branch == 0 ? "A" : (branch == 1 ? "B" : "POST"); }

// Texts composed from an effect's name and numbers are translated where they
// are made (the catalogue holds their patterns); their labels draw them as they are.
juce::String tr (const juce::String& text) { return orvel::ui::translate (text); }
juce::String trArgs (const juce::String& pattern, const juce::StringArray& arguments)
{
    return orvel::ui::translateWithArguments (pattern, arguments);
}

// Used on the titles of dials and options. The slider or box beside a dimmed title is disabled
// instead, so the two calls belong together where a control is switched off.
void setComponentAlpha (juce::Component& component, float alpha)
{
    if (component.getAlpha() != alpha)
        component.setAlpha (alpha);
}
} // namespace

namespace orvel::ui
{
// Describes the signal path in two lines. `branches[p]` is the branch of the effect at chain
// position p: 0 for A, 1 for B, otherwise POST. For {0, 1, 2, 0} topology 0 gives "IN > 01 > 02 >
// 04" and "POST: 03 > OUT"; the other topologies give "A: 01 > 04  B: 02" and "POST: 03".
juce::String fxPathSummary (const std::vector<int>& branches, int topology)
{
    juce::StringArray a, b, post, inline_;
    for (size_t p = 0; p < branches.size(); ++p)
    {
        // Position 0 prints as "01", the same two-digit number that refreshFxRack() puts on the
        // row, so the user can match the text with the list.
        const auto number = juce::String ((int) p + 1).paddedLeft ('0', 2);
        (branches[p] == 0 ? a : (branches[p] == 1 ? b : post)).add (number);
        // In the linear text A and B do not split the path, so their effects share one list in
        // chain order and POST stays apart.
        if (branches[p] != 2)
            inline_.add (number);
    }
    // A list without effects still has to read as a path, so it becomes DRY. An empty chain in
    // linear routing gives "IN > DRY" and "POST: DRY > OUT".
    const auto list = [] (const juce::StringArray& numbers)
    { return numbers.isEmpty() ? translate ("DRY") : numbers.joinIntoString (" > "); };

    // Whole lines are patterns, so that each language orders its words (and a
    // right-to-left one can mark where the Latin branch letters end).
    if (topology == 0)
        return translateWithArguments ("IN > %1", { list (inline_) }) + "\n"
               + translateWithArguments ("POST: %1 > OUT", { list (post) });
    return translateWithArguments ("A: %1  B: %2", { list (a), list (b) }) + "\n"
           + translateWithArguments ("POST: %1", { list (post) });
}

// Turns a drop before or after a row into the final chain position of the dragged effect. Dragging
// position 0 after position 2 gives 3, then 2 once the gap it leaves is counted; dragging position
// 3 before position 1 gives 1. Dropping position 2 after position 1 gives 2, its own place, which
// dropFxSlotRow() treats as no move.
int fxDropIndex (int draggedPosition, int targetPosition, bool insertAfter, int activeCount)
{
    auto index = targetPosition + (insertAfter ? 1 : 0);
    // Taking the dragged row out moves the rows behind it up by one, so an insertion point beyond
    // its old place drops by one as well.
    if (draggedPosition < index)
        --index;
    // The inner maximum keeps the upper limit at 0 for an empty chain, where activeCount - 1 would
    // be -1 and the range upside down.
    return juce::jlimit (0, juce::jmax (0, activeCount - 1), index);
}
} // namespace orvel::ui

//==============================================================================
void OrvelAudioProcessorEditor::setupFxPage()
{
    // Builds the page once, then fills it with a first refresh. The telemetry panel is made late
    // on purpose of order: while its pointer is null, refreshFxRack(), layoutFxPage() and
    // refreshFxMeters() treat the page as unfinished. The rows, the performance panel and the flow
    // visual must therefore be made before it, since those methods dereference them without a
    // check of their own.
    auto& page = fxPageMembers;
    auto& container = pageContainers[fxPageIndex];
    auto& state = orvelProcessor.parameterState;
    auto& slots = pageAttachments;

    auto& background = pageBackgrounds[fxPageIndex];                                                                 // 1
    background.setTitle ("FX RACK",
                         "Build an effects chain, edit each processor and arrange its position in the signal path.");
    container.addAndMakeVisible (background);

    // This box is hidden below and refreshFxRack() keeps it hidden. It still has a job: it is
    // attached to fxRackMode, and a change of its selection refreshes and lays out the page.
    addChoiceControl (container, page.rackMode.box, page.rackMode.title, "RACK MODE",                         // 2
                      { "Saved Chain", "FX Rack" });
    page.rackMode.box.setTooltip ("The rack stores independent processors and their routing.");
    slots.fxRackMode = orvel::ui::makeComboAttachment (state, "fxRackMode", page.rackMode.box);
    page.rackMode.box.onChange = [this]
    {
        refreshFxRack();
        resized();
    };
    page.rackMode.box.setVisible (false);
    page.rackMode.title.setVisible (false);

    addChoiceControl (container, page.routing.box, page.routing.title, "ROUTING",                             // 3
                      { "LINEAR", "PARALLEL A/B", "SEND / RETURN" });
    page.routing.box.setComponentID ("fx.routing");
    page.routing.box.setTooltip ("Linear preserves the classic single chain. Parallel splits the rack input into "
                                 "branches A and B; each stable slot keeps its own branch identity.");
    // Routing has no attachment. The page reads and writes it through the processor, with box id =
    // topology + 1, and refreshFxRack() selects the current one again without a notification, so
    // the callback below is not triggered by a refresh.
    page.routing.box.setSelectedId (orvelProcessor.getFxRoutingTopology() + 1, juce::dontSendNotification);
    page.routing.box.onChange = [this]
    {
        const auto id = fxPageMembers.routing.box.getSelectedId();
        // Id 0 is JUCE's "nothing selected"; passed on, it would become topology -1.
        if (id < 1)
            return;
        // The returned copy is not used. The call matters for what copyState() does first: it
        // writes parameter values still waiting into the state tree, so they are in place before
        // the routing changes.
        orvelProcessor.parameterState.copyState();
        orvelProcessor.setFxRoutingTopology (id - 1);
        // Read back after the change, so the status names the topology the processor now holds
        // rather than the one asked for.
        const auto topology = orvelProcessor.getFxRoutingTopology();
        if (topology == 1)
            showFxRackStatus ({ "PARALLEL A/B ROUTING" }, false);
        else if (topology == 0)
            showFxRackStatus ({ "LINEAR ROUTING" }, false);
        else
            showFxRackStatus ({ "SEND / RETURN ROUTING" }, false);
        refreshFxRack();
        resized();
    };

    // The parameter id doubles as the slider's component id. The position in this list is the
    // index in fxBusDials, whose entry 3 is taken by the A / B mix further down; a fourth bus dial
    // here would collide with it.
    const std::array<std::pair<PageDial*, DialControlSpec>, 3> busDials { {                                   // 4
        { &page.sendLevel, { "SEND", " dB", "fxSendDb" } },
        { &page.returnLevel, { "RETURN", " dB", "fxReturnDb" } },
        { &page.dryLevel, { "DRY", " dB", "fxDryDb" } },
    } };
    for (size_t i = 0; i < busDials.size(); ++i)
    {
        auto& [dial, spec] = busDials[i];
        addDialControl (container, dial->slider, dial->title, spec.title, spec.suffix);
        dial->slider.setComponentID (spec.parameterId);
        slots.fxBusDials[i] = orvel::ui::makeSliderAttachment (state, spec.parameterId, dial->slider);
    }
    addDialControl (container, page.parallelMix.slider, page.parallelMix.title, "A / B MIX", " % B");
    page.parallelMix.slider.setTooltip ("Parallel output crossfade: 0% = branch A only, 50% = equal A/B blend, "
                                        "100% = branch B only. An empty branch is a dry path.");
    page.parallelMix.title.setTooltip (page.parallelMix.slider.getTooltip());
    slots.fxBusDials[3] = orvel::ui::makeSliderAttachment (state, "fxRackParallelMix", page.parallelMix.slider);

    page.summary.setComponentID ("fx.summary");
    // Composed in the current language by refreshFxRack, painted as it is.
    page.summary.getProperties().set (orvel::ui::properties::literalText, true);                                                                // 5
    page.summary.setJustificationType (juce::Justification::centredLeft);
    page.summary.setFont (orvel::ui::makeFont (13.0f, juce::Font::plain));
    page.summary.setTooltip ("Numbers follow the rack positions. Each branch processes its rows from top to bottom. "
                             "Empty branches pass dry audio; bypassed effects keep their place. Dragging keeps each "
                             "effect's A/B assignment.");
    container.addAndMakeVisible (page.summary);
    page.chainViewport.setComponentID ("fx.chain.viewport");
    // The false keeps ownership with the page: rackContent is a member, so the viewport must not
    // delete it.
    page.chainViewport.setViewedComponent (&page.rackContent, false);
    page.chainViewport.setScrollBarsShown (true, false);
    // layoutFxPage() takes the same 12 pixels off the content width so that the rows end before
    // the scroll bar. Change both together.
    page.chainViewport.setScrollBarThickness (12);
    container.addAndMakeVisible (page.chainViewport);

    // Makes one set of row controls for each stored slot, not for each chain position. Callbacks
    // capture the slot index and so stay right after a reorder; refreshFxRack() decides which rows
    // show and layoutFxPage() puts them in chain order.
    for (int s = 0; s < FxPageMembers::slotCount; ++s)                                                         // 6
    {
        auto& slot = page.slots[(size_t) s];
        const auto number = juce::String (s + 1);
        // The row reports both ends of a drag as stored slot indices. dropFxSlotRow() turns them
        // into chain positions.
        slot.row = std::make_unique<OrvelFxSlotRow> (s, [this] (int dragged, int target, bool after)
                                                     { dropFxSlotRow (dragged, target, after); });
        auto& row = *slot.row;
        row.setComponentID ("fx.row." + number);
        row.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The toggle state marks the selected row and is set by refreshFxRack(). If a click
        // toggled it too, clicking the selected row again would clear its mark until the next
        // refresh.
        row.setClickingTogglesState (false);
        row.getProperties().set (orvel::ui::properties::literalText, true);
        row.onClick = [this, s] { selectFxSlot (s); };
        // Added hidden: a row appears once refreshFxRack() finds an effect in its slot.
        page.rackContent.addChildComponent (row);

        slot.power.setComponentID ("fx.power." + number);
        // The button shows the Enabled parameter rather than a state of its own.
        // toggleFxSlotPower() changes the parameter and refreshes, and the refresh sets the
        // button.
        slot.power.setClickingTogglesState (false);
        slot.power.onClick = [this, s] { toggleFxSlotPower (s); };
        row.addAndMakeVisible (slot.power);
        slot.replace.setComponentID ("fx.replace." + number);
        slot.replace.setTooltip ("Choose another effect type. This slot keeps its parameter banks, position and branch.");
        slot.replace.onClick = [this, s] { showFxReplaceMenu (s); };
        row.addAndMakeVisible (slot.replace);
        addChoiceControl (row, slot.branch.box, slot.branch.title, "BRANCH", { "A", "B", "POST" });
        slot.branch.box.setComponentID ("fx.branch." + number);
        slot.branch.box.setTooltip ("Parallel routing branch for this stable slot. Branch identity follows the slot "
                                    "when the chain is reordered.");
        // addChoiceControl() wants a title, but the row has no room for one beside the box, so it
        // stays hidden here and in each refresh.
        slot.branch.title.setVisible (false);
        slot.branch.box.onChange = [this, s]
        {
            const auto id = fxPageMembers.slots[(size_t) s].branch.box.getSelectedId();
            // Box ids are branch + 1, so an empty selection would be stored as branch -1.
            if (id < 1)
                return;
            orvelProcessor.parameterState.copyState();
            orvelProcessor.setFxSlotBranch (s, id - 1);
            // The branch is read back from the processor for the message, and the slot is named by
            // its current row.
            auto message = orvel::ui::fxSlotMessage (orvelProcessor, "%1 %2 / BRANCH %3", s,
                                                     { branchLetter (orvelProcessor.getFxSlotBranch (s)) });
            // The bits count the arguments from 0, so bit 2 stands for %3, the extra argument
            // passed above.
            message.translatedArguments |= 0x4u; // the branch letter ("POST") translates too
            showFxRackStatus (message, false);
            refreshFxRack();
        };

        static const DialControlSpec levelRows[3] {
            { "WET IN", " dB", "InputDb" }, { "WET OUT", " dB", "OutputDb" }, { "MIX", " %", "Mix" } };
        static const char* const levelTooltips[3] {
            "Gain into the effect's wet path, before its processing. At MIX 100% the whole signal is processed; at "
            "lower MIX the original dry path keeps its level. Use this to drive saturation or compression, then "
            "balance WET OUT.",
            "Gain after the effect, applied to its wet path before MIX. This is not the level of the complete rack. "
            "Compare the real IN / OUT meters and use MATCH for level comparisons.",
            "Blend the original dry input with the processed wet path. At 0% the wet input/output gains do not affect "
            "the audible dry signal. Send/Return branch B uses fully wet processing.",
        };
        for (size_t k = 0; k < 3; ++k)
        {
            auto& dial = slot.levels[k];
            // The level dials belong to the page, not to the row. The three dials of each slot
            // have the same place in the editor, and refreshFxRack() shows those of the selected
            // slot. They can so stay bound for good, unlike the value dials, which are shared and
            // rebound.
            addDialControl (container, dial.slider, dial.title, levelRows[k].title, levelRows[k].suffix);
            dial.slider.setTooltip (levelTooltips[k]);
            dial.title.setTooltip (levelTooltips[k]);
            dial.slider.setVisible (false);
            dial.title.setVisible (false);
            // Three attachments per slot lie side by side: slot 2 with MIX (k = 2) is entry 8 and
            // binds "fxSlot3Mix".
            orvel::ui::rebindSlot (slots.fxLevelDials[(size_t) s * 3 + k], state,
                                   slotField (s, levelRows[k].parameterId), dial.slider);
        }
    }

    // The callbacks read selectedSlot when clicked, so one set of buttons serves whichever slot is
    // selected at that time. Those that can alter the chain or the effect refresh first and lay
    // out afterwards, because the layout relies on the current slot types.
    const std::array<std::pair<juce::TextButton*, std::function<void()>>, 9> actions { {                      // 7
        { &page.moveEarlier, [this] { moveFxSlot (fxPageMembers.selectedSlot, selectedFxChainPosition() - 1); } },
        { &page.moveLater, [this] { moveFxSlot (fxPageMembers.selectedSlot, selectedFxChainPosition() + 1); } },
        { &page.copy, [this]
          {
              orvelProcessor.copyFxSlot (fxPageMembers.selectedSlot);
              showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "COPIED %1 %2", fxPageMembers.selectedSlot), false);
          } },
        { &page.paste, [this]
          {
              // A failed paste changes nothing, so it reports the empty clipboard and leaves
              // without a refresh.
              if (! orvelProcessor.pasteFxSlot (fxPageMembers.selectedSlot))
              {
                  showFxRackStatus ({ "FX CLIPBOARD EMPTY" }, true);
                  return;
              }
              // Named after the paste, so the message carries the effect the slot holds now.
              showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "PASTED INTO %1 %2", fxPageMembers.selectedSlot), false);
              refreshFxRack();
              resized();
          } },
        { &page.resetSlot, [this]
          {
              orvelProcessor.resetFxSlotParameters (fxPageMembers.selectedSlot);
              showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "RESET %1 %2", fxPageMembers.selectedSlot), false);
          } },
        { &page.remove, [this]
          {
              // Named while it still has its row.
              const auto message = orvel::ui::fxSlotMessage (orvelProcessor, "REMOVED %1 %2", fxPageMembers.selectedSlot);
              orvelProcessor.removeFxSlot (fxPageMembers.selectedSlot);
              showFxRackStatus (message, false);
              refreshFxRack();
              resized();
          } },
        { &page.addEffect, [this] { showFxAddEffectMenu(); } },
        { &page.useSavedChain, [this]
          {
              orvelProcessor.convertLegacyFxToRack();
              showFxRackStatus ({ "SAVED CHAIN READY IN FX RACK" }, false);
              refreshFxRack();
              resized();
          } },
        { &page.clearRack, [this]
          {
              orvelProcessor.clearFxRack();
              showFxRackStatus ({ "RACK CLEARED" }, false);
              refreshFxRack();
              resized();
          } },
    } };
    for (const auto& [button, action] : actions)
    {
        button->onClick = action;
        container.addAndMakeVisible (*button);
    }
    page.addEffect.getProperties().set (orvel::ui::properties::accentRole, 0);
    page.addEffect.setTooltip ("Add an effect to the end of the active FX chain.");
    page.useSavedChain.setComponentID ("fx.savedChain.import");

    page.status.setJustificationType (juce::Justification::centredLeft);
    page.status.getProperties().set (orvel::ui::properties::literalText, true);                                      // 8
    container.addAndMakeVisible (page.status);
    page.performancePanel = std::make_unique<FxPerformancePanel> (orvelProcessor);
    container.addAndMakeVisible (*page.performancePanel);
    page.flowVisual = std::make_unique<OrvelModuleVisual> (orvelProcessor, 10, 0);
    container.addChildComponent (*page.flowVisual);
    page.signalFlow.setComponentID ("fx.signalFlow");
    page.signalFlow.setClickingTogglesState (true);
    page.signalFlow.setTooltip ("Inspect the current linear or parallel A/B and post FX path. Numbers match the chain "
                                "positions; bypassed effects keep their place.");
    // Shows or hides the picture at the click itself; refreshFxRack() applies the same toggle
    // state later, with the added condition that the chain holds an effect.
    page.signalFlow.onClick = [this]
    {
        if (fxPageMembers.flowVisual != nullptr)
            fxPageMembers.flowVisual->setVisible (fxPageMembers.signalFlow.getToggleState());
    };
    container.addAndMakeVisible (page.signalFlow);
    page.telemetry = std::make_unique<OrvelFxTelemetryPanel>();
    // The panel is a display, and clicks on it go through to what lies beneath.
    page.telemetry->setInterceptsMouseClicks (false, false);
    container.addAndMakeVisible (*page.telemetry);

    // The items, like the "OPTION" and "PARAM" labels below, are placeholders.
    // refreshFxSlotEditor() relabels and rebinds these shared controls for the effect in the
    // selected slot, and those an effect has no use for are hidden.
    addChoiceControl (container, page.mode.box, page.mode.title, "MODE",                                      // 9
                      { "Soft Clip", "Tanh", "Asymmetric", "Fold" });
    page.mode.box.setComponentID ("fx.bank.mode");
    page.mode.box.setTooltip (optionTooltip);
    for (int k = 0; k < FxPageMembers::optionCount; ++k)
    {
        auto& option = page.options[(size_t) k];
        addChoiceControl (container, option.box, option.title, "OPTION", { "-" });
        option.box.setComponentID ("fx.bank.aux." + juce::String (k + 1));
        option.box.setTooltip (optionTooltip);
        // Option 0 can be a sync switch, whose change enables some controls and disables others.
        // The callback stays in place when the box is rebound, so it covers whichever effect is
        // shown; for an effect without a switch nothing gets dimmed.
        option.box.onChange = [this] { refreshFxSyncControls(); };
    }
    for (int k = 0; k < FxPageMembers::valueDialCount; ++k)
    {
        auto& dial = page.values[(size_t) k];
        addDialControl (container, dial.slider, dial.title, "PARAM", {});
        dial.slider.setComponentID ("fx.bank.value." + juce::String (k + 1));
    }

    refreshFxRack();                                                                                             // 10
}

//==============================================================================
// Kept as its pattern and arguments: the refresh renders it in the language in force.
void OrvelAudioProcessorEditor::showFxRackStatus (const orvel::ui::LocalisedText& message, bool isError)
{
    auto& page = fxPageMembers;
    page.statusMessage = message;
    // The message stands for three seconds: set at 10000 ms, it gives way at 13000 ms, when
    // refreshFxRack() goes back to the default text. A newer message replaces it and starts the
    // time again.
    page.statusExpiryMs = orvel::ui::editorEnvironment().nowMs() + 3000.0;
    page.statusError = isError;
    const auto text = message.render();
    // Written to the label right away, so the message does not have to wait for a refresh.
    // refreshFxRack() picks the same text and the same two colour slots, 13 for an error and 10
    // otherwise, so nothing flickers when it runs.
    page.status.setText (text, juce::dontSendNotification);
    page.status.setTooltip (text);
    page.status.setColour (juce::Label::textColourId, lookAndFeel.getPalette().getColourSlot (isError ? 13 : 10));
}

// Looked up on each call, since reordering changes the position but not the selected slot. It is
// -1 when the selected slot holds no effect, and refreshFxRack() then disables the move buttons.
int OrvelAudioProcessorEditor::selectedFxChainPosition() const
{
    return orvel::ui::fxChainRow (orvelProcessor, fxPageMembers.selectedSlot);
}

// Selects a slot, rebuilds the editor for it and scrolls its row into view. The row's bounds are
// read after resized(), because they are only right once the layout has run for the current chain.
void OrvelAudioProcessorEditor::selectFxSlot (int slot)
{
    auto& page = fxPageMembers;
    page.selectedSlot = juce::jlimit (0, FxPageMembers::slotCount - 1, slot);
    refreshFxRack();
    resized();

    const auto& row = page.slots[(size_t) page.selectedSlot].row;
    if (row == nullptr)
        return;
    const auto visible = page.chainViewport.getViewArea();
    const auto top = row->getY();
    const auto height = row->getHeight();
    // A row that is fully in view leaves the scroll position alone, so clicking a visible row does
    // not make the list jump.
    if (top >= visible.getY() && top + height <= visible.getBottom())
        return;
    // Scrolls as little as needed. A row above the view moves to its top edge, one below it to the
    // bottom edge: position 9 starts at 504 and is 50 high, so a view of 437 scrolls to 504 + 50 -
    // 437 = 117.
    page.chainViewport.setViewPosition (0, top >= visible.getY() ? top + height - visible.getHeight() : top);
}

void OrvelAudioProcessorEditor::toggleFxSlotPower (int slot)
{
    auto& state = orvelProcessor.parameterState;
    auto* parameter = state.getParameter (slotField (slot, "Enabled"));
    if (parameter == nullptr)
        return;
    // Edits still waiting are written out before the new transaction starts, so that they do not
    // become part of this undo step. The second flush, after the gesture, puts the power change
    // itself into it.
    orvel::flushParameterEdits (state);
    orvelProcessor.undoManager.beginNewTransaction ("Toggle FX power");
    const auto wasOn = orvel::ui::rawParameter (state, slotField (slot, "Enabled")) >= 0.5f;
    // The gesture tells the host where the edit begins and ends, as it expects for automation.
    // Begin and end must stay paired around the change.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wasOn ? 0.0f : 1.0f);
    parameter->endChangeGesture();
    orvel::flushParameterEdits (state);
    showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, wasOn ? "%1 %2 BYPASSED" : "%1 %2 ON", slot), false);
    refreshFxRack();
}

//==============================================================================
void OrvelAudioProcessorEditor::refreshFxRack()
{
    // Brings the page in line with the processor: selection, rows, editor, buttons, status and, if
    // needed, layout. It runs after each command and on resting ticks too, so it sets controls
    // without notifications and skips costly work when nothing changed. Some steps depend on
    // earlier ones, above all the editor refresh, which must come before the layout key.
    auto& page = fxPageMembers;
    if (page.telemetry == nullptr)
        return; // called while the page's set-up is still making its controls

    auto& state = orvelProcessor.parameterState;
    const bool rackMode = orvel::ui::rawParameter (state, "fxRackMode") >= 0.5f;
    const auto count = orvelProcessor.countActiveFxSlots();

    page.chainViewport.setVisible (true);                                                                       // 1
    // While the saved chain plays, the rack is shown but cannot be changed from here. The matching
    // rule for the editor's controls is at the end of this method.
    for (juce::Component* control : { (juce::Component*) &page.chainViewport, (juce::Component*) &page.routing.box,
                                      (juce::Component*) &page.parallelMix.slider, (juce::Component*) &page.sendLevel.slider,
                                      (juce::Component*) &page.returnLevel.slider, (juce::Component*) &page.dryLevel.slider })
        control->setEnabled (rackMode);

    const auto topology = orvelProcessor.getFxRoutingTopology();                                                // 2
    page.routing.box.setSelectedId (topology + 1, juce::dontSendNotification);

    const auto typeOf = [this] (int slot) { return orvelProcessor.getEffectiveFxSlotType (slot); };
    // Removing the selected effect leaves the selection on an empty slot, so it moves to the first
    // effect in the chain. With an empty chain it stays where it is and the editor is unbound
    // below.
    if (count > 0 && typeOf (page.selectedSlot) <= 0)                                                           // 3
        page.selectedSlot = juce::jlimit (0, FxPageMembers::slotCount - 1, orvelProcessor.getActiveFxSlot (0));

    // Read after the selection may have moved, since the steps below use it as the type of the
    // slot now selected.
    const auto selectedType = typeOf (page.selectedSlot);
    // First pass, over the stored slots: hides what belongs to empty ones. The second pass below
    // goes through the chain and fills in the rows of those in use.
    for (int s = 0; s < FxPageMembers::slotCount; ++s)                                                         // 4
    {
        auto& slot = page.slots[(size_t) s];
        const bool holds = typeOf (s) > 0;
        slot.branch.box.setVisible (holds);
        slot.branch.title.setVisible (false);
        slot.row->setVisible (holds);
        if (! holds)
        {
            // Resets what the row last painted. When the slot is used again, the comparison in the
            // chain pass sees a difference and repaints the row.
            slot.row->chainPosition = -1;
            slot.row->hasSlotControls = false;
        }
        // The level dials of the slots lie on top of each other in the editor, so showing those of
        // a second slot would cover the selected one's.
        const bool levelsShown = holds && s == page.selectedSlot;
        for (auto& dial : slot.levels)
        {
            dial.slider.setVisible (levelsShown);
            dial.title.setVisible (levelsShown);
        }
    }

    // Both are gathered in chain order: `branches` feeds the path summary and `chainKey` the
    // layout key.
    std::vector<int> branches;                                                                                  // 5
    juce::String chainKey;
    for (int p = 0; p < count; ++p)
    {
        const auto s = orvelProcessor.getActiveFxSlot (p);
        if (s < 0 || s >= FxPageMembers::slotCount)
            continue;
        auto& slot = page.slots[(size_t) s];
        const auto type = typeOf (s);
        const auto name = orvel::ui::fxTypeName (type);
        const bool enabled = orvel::ui::rawParameter (state, slotField (s, "Enabled")) >= 0.5f;
        const auto role = orvel::ui::accentRoleForFxType (type);
        auto& row = *slot.row;
        row.getProperties().set (orvel::ui::properties::accentRole, role);
        row.getProperties().set ("fxFamily", orvel::ui::fxTypeCategory (type));
        // The effect at position 4 reads "05", two spaces and its translated name. The row's text
        // is marked as literal, so the translation has to happen here, and each refresh picks up a
        // change of language.
        row.setButtonText (juce::String (p + 1).paddedLeft ('0', 2) + "  " + tr (name));
        row.setToggleState (s == page.selectedSlot, juce::dontSendNotification);
        row.setTooltip (trArgs (topology != 0 ? "%1 / position %2. Click to edit; drag the row to insert before or "
                                                "after another effect. Branch assignment stays with the effect."
                                              : "%1 / position %2. Click to edit; drag the row to insert before or "
                                                "after another effect.",
                                { tr (name), juce::String (p + 1) }));
        // These three fields are what the row paints by itself, so it is repainted when one of
        // them changes and left alone on the other passes.
        if (row.chainPosition != p || row.slotEnabled != enabled || ! row.hasSlotControls)
        {
            row.chainPosition = p;
            row.slotEnabled = enabled;
            row.hasSlotControls = true;
            row.repaint();
        }
        row.setVisible (true);

        for (juce::Component* child : { (juce::Component*) &slot.power, (juce::Component*) &slot.replace,
                                        (juce::Component*) &slot.branch.box })
            child->getProperties().set (orvel::ui::properties::accentRole, role);
        slot.power.setToggleState (enabled, juce::dontSendNotification);
        slot.power.setButtonText (enabled ? "ON" : "OFF");
        slot.power.setTooltip (trArgs (enabled ? "%1: on. Click to bypass." : "%1: bypassed. Click to enable.", { tr (name) }));
        const auto branch = orvelProcessor.getFxSlotBranch (s);
        slot.branch.box.setSelectedId (branch + 1, juce::dontSendNotification);
        slot.branch.box.setVisible (true);
        branches.push_back (branch);
        // A chain with type 5 in slot 3 followed by type 14 in slot 0 gives ":3/5:0/14". Adding,
        // removing, replacing or reordering changes the key and so triggers a layout; power and
        // branch are left out because they move no control.
        chainKey << ":" << s << "/" << type;
    }

    // The shared editor controls take the accent of the selected effect. Without an effect their
    // attachments are dropped, so the controls no longer stand for parameters of the effect that
    // was removed.
    const bool selectedHolds = selectedType > 0;                                                                // 6
    if (selectedHolds)
    {
        const auto role = orvel::ui::accentRoleForFxType (selectedType);
        auto tint = [role] (juce::Component& c, bool editorTint)
        {
            c.getProperties().set (orvel::ui::properties::accentRole, role);
            if (editorTint)
                c.getProperties().set (orvel::ui::properties::fxEditorTint, true);
        };
        for (auto& dial : page.values)
            tint (dial.slider, true);
        for (auto& option : page.options)
            tint (option.box, false);
        tint (page.mode.box, false);
        for (auto& dial : page.slots[(size_t) page.selectedSlot].levels)
        {
            tint (dial.slider, true);
            dial.slider.setVisible (true);
            dial.title.setVisible (true);
        }
    }
    else
    {
        unbindFxSlotEditor();
    }

    page.routing.box.setVisible (true);                                                                         // 7
    page.routing.title.setVisible (true);
    // Each topology shows its own level controls: the A / B mix for 1, send, return and dry for 2,
    // and none of them for linear routing.
    page.parallelMix.slider.setVisible (topology == 1);
    page.parallelMix.title.setVisible (topology == 1);
    for (auto* dial : { &page.sendLevel, &page.returnLevel, &page.dryLevel })
    {
        dial->slider.setVisible (topology == 2);
        dial->title.setVisible (topology == 2);
    }
    page.summary.setVisible (true);

    const auto summary = orvel::ui::fxPathSummary (branches, topology);                                        // 8
    if (page.summary.getText() != summary)
        page.summary.setText (summary, juce::dontSendNotification);

    // Each control is set once per pass: shown and hidden again, it would repaint
    // its part of the page on every resting tick.
    for (auto* button : { &page.moveEarlier, &page.moveLater, &page.copy, &page.paste, &page.resetSlot,          // 9
                          &page.remove, &page.addEffect })
        button->setVisible (true);
    page.rackMode.box.setVisible (false);
    page.rackMode.title.setVisible (false);
    // This button and CLEAR RACK have the same bounds in layoutFxPage(). Their conditions are
    // opposites, so one of them shows at a time.
    page.useSavedChain.setVisible (! rackMode);
    page.useSavedChain.setTooltip ("Copy the saved fixed effects into this rack and enable it. The current sound "
                                   "continues until you choose this action.");
    page.clearRack.setVisible (rackMode);
    page.status.setVisible (true);

    auto& panel = *page.performancePanel;                                                                       // 10
    panel.setVisible (count > 0);
    panel.setEnabled (rackMode);
    // Compared first, so that the panel is told of a selection when it changes and not on each
    // pass.
    if (panel.selectedSlot != page.selectedSlot)
        panel.selectSlot (page.selectedSlot);

    page.signalFlow.setVisible (count > 0);                                                                    // 11
    page.flowVisual->setVisible (count >= 1 && page.signalFlow.getToggleState());
    page.telemetry->setVisible (true);

    page.addEffect.setEnabled (rackMode && count < FxPageMembers::slotCount);                                  // 12
    page.clearRack.setEnabled (count > 0);
    const auto position = selectedFxChainPosition();
    // Stands for "the selected slot may be edited": the rack is in use and the slot has a row. It
    // decides the buttons, whether the editor shows and which default text appears.
    const bool slotActions = count >= 1 && position >= 0 && rackMode;
    page.moveEarlier.setEnabled (slotActions && position > 0);
    // In a chain of three, position 2 is the last and cannot move later, as 2 + 1 is not below 3.
    page.moveLater.setEnabled (slotActions && position + 1 < count);
    for (auto* button : { &page.copy, &page.paste, &page.resetSlot, &page.remove })
        button->setEnabled (slotActions);

    // Covers the empty chain and the saved-chain mode. In the latter the bindings are kept, so a
    // return to the rack just has to show the controls again.
    if (! slotActions)                                                                                          // 13
        hideFxSlotEditor();

    juce::String defaultText;                                                                                    // 14
    if (slotActions)
    {
        refreshFxSlotEditor();
        const auto branch = orvelProcessor.getFxSlotBranch (page.selectedSlot);
        defaultText = trArgs ("POSITION %1", { orvel::ui::fxRowNumber (position) }) + "  /  " + tr (orvel::ui::fxTypeName (selectedType));
        // In linear routing the branch is left out of the text unless it is POST, the one branch
        // that fxPathSummary() lists apart there too.
        if (topology != 0 || branch == 2)
            defaultText << "  /  " << trArgs ("BRANCH %1", { tr (branchLetter (branch)) });
        defaultText << "    |    " << tr ("Drag a row to reorder. REPLACE changes its effect.");
    }
    else
    {
        defaultText = tr ("EMPTY FX CHAIN - USE + ADD EFFECT");
    }
    if (! rackMode)
        defaultText = tr ("SAVED CHAIN PLAYING / USE SAVED CHAIN TO EDIT ITS EFFECTS");

    // A message that has not expired wins over the default text. It is rendered again on each
    // pass, so a change of language reaches a message already on screen.
    const bool showingMessage = orvel::ui::editorEnvironment().nowMs() < page.statusExpiryMs;                 // 15
    const auto text = showingMessage ? page.statusMessage.render() : defaultText;
    const auto colour = lookAndFeel.getPalette().getColourSlot (showingMessage ? (page.statusError ? 13 : 10) : 8);
    if (page.status.getText() != text)
    {
        page.status.setText (text, juce::dontSendNotification);
        page.status.setTooltip (text);
    }
    page.status.setColour (juce::Label::textColourId, colour);

    // Describes what the positions depend on: topology, selected slot, bound mode and the chain.
    // The mode counts because Shimmer uses another grid than the Space Reverb's other modes.
    // boundMode is updated by refreshFxSlotEditor(), so this line has to stay after that call, or
    // a mode change would be laid out one pass late.
    const auto layoutKey = "1:" + juce::String (topology) + ":" + juce::String (page.selectedSlot) + ":mode/"   // 16
                           + juce::String (page.boundMode) + chainKey;
    if (layoutKey != page.layoutKey)
    {
        // Stored before resized(), so that a refresh started during the layout would find the key
        // unchanged and not start another. Before the editor has a size there is nothing to place.
        page.layoutKey = layoutKey;
        if (getWidth() > 0 && getHeight() > 0)
            resized();
    }

    for (auto& slot : page.slots)                                                                               // 17
        for (auto& dial : slot.levels)
            dial.slider.setEnabled (rackMode);
    if (! rackMode)
    {
        for (auto& dial : page.values)
            dial.slider.setEnabled (false);
        page.mode.box.setEnabled (false);
        for (auto& option : page.options)
            option.box.setEnabled (false);
    }
    else
    {
        // The option boxes follow the sync switch (a division is off while its
        // switch says Free), so they are enabled through the sync rules.
        page.mode.box.setEnabled (true);
        refreshFxSyncControls();
    }
}

//==============================================================================
// The slot editor.
void OrvelAudioProcessorEditor::unbindFxSlotEditor()
{
    // Drops the attachments of the shared controls: mode, options and value dials. The level dials
    // keep theirs, as each of them belongs to one slot for good.
    auto& slots = pageAttachments;
    slots.fxMode.reset();
    for (auto& option : slots.fxOptions)
        option.reset();
    for (auto& value : slots.fxValues)
        value.reset();
    // No slot has index -1, so the next refreshFxSlotEditor() sees a difference and binds again.
    fxPageMembers.boundSlot = fxPageMembers.boundType = fxPageMembers.boundMode = -1;
}

// Hides the shared controls without unbinding them. The bound slot, type and mode stay as they
// are, and refreshFxSlotEditor() sets the visibility on each call, so the editor can come back
// without a rebind.
void OrvelAudioProcessorEditor::hideFxSlotEditor()
{
    auto& page = fxPageMembers;
    page.mode.box.setVisible (false);
    page.mode.title.setVisible (false);
    for (auto& option : page.options)
    {
        option.box.setVisible (false);
        option.title.setVisible (false);
    }
    for (auto& dial : page.values)
    {
        dial.slider.setVisible (false);
        dial.title.setVisible (false);
    }
}

// Gives the mode that decides which controls an extended effect shows. Built-in types return -1:
// their mode box changes a value but not the set of controls, so switching it causes no rebind. A
// missing parameter gives -1 as well.
int OrvelAudioProcessorEditor::fxSlotModeValue (int slot, int type) const
{
    if (! isExtended (type))
        return -1;
    const auto id = slotField (slot, juce::String (orvel::getExtendedFxDescriptor (type).idPrefix) + "Mode");
    const auto* value = orvelProcessor.parameterState.getRawParameterValue (id);
    return value != nullptr ? (int) value->load() : -1;
}

// Points a shared box at another parameter of the selected slot. The order is essential: the old
// attachment goes first, so that emptying the box cannot reach the old parameter, and the new one
// comes last, when the items it selects from are there. Ids start at 1 because JUCE keeps 0 for no
// selection.
void OrvelAudioProcessorEditor::bindFxSlotChoice (PageChoice& control, ComboSlot& attachment, const juce::String& label,
                                                  const juce::StringArray& items, const juce::String& field,
                                                  const juce::String& tooltip)
{
    attachment.reset();
    control.box.clear (juce::dontSendNotification);
    for (int i = 0; i < items.size(); ++i)
        control.box.addItem (items[i], i + 1);
    control.title.setText (label, juce::dontSendNotification);
    control.box.setTitle (label);
    control.box.setTooltip (tooltip);
    attachment = orvel::ui::makeComboAttachment (orvelProcessor.parameterState,
                                                 slotField (fxPageMembers.selectedSlot, field), control.box);
}

// Points a shared dial at another parameter of the selected slot, for built-in effects. `dial` is
// the index in page.values. The tooltip set here is a generic one, which refreshFxSlotEditor() may
// replace afterwards.
void OrvelAudioProcessorEditor::bindFxSlotControl (int dial, const juce::String& label, const juce::String& suffix,
                                                   const juce::String& field)
{
    auto& control = fxPageMembers.values[(size_t) dial];
    control.title.setText (label, juce::dontSendNotification);
    control.slider.setTitle (label);
    control.slider.setTooltip (label + " - independent control stored in this FX slot.");
    control.slider.setTextValueSuffix (suffix);
    // Texts left by an extended effect would otherwise still be shown in place of numbers.
    control.slider.stateTexts.clear();
    orvel::ui::rebindSlot (pageAttachments.fxValues[(size_t) dial], orvelProcessor.parameterState,
                           slotField (fxPageMembers.selectedSlot, field), control.slider);
    // Refreshes the text with the new suffix even when the new parameter happens to have the same
    // value as the old one.
    control.slider.updateText();
}

// Makes the shared controls match the selected slot. Binding is done when the slot, type or mode
// differs from what is bound; visibility and sync rules are applied on each call. refreshFxRack()
// calls it when the selected slot holds an effect and the rack is in use.
void OrvelAudioProcessorEditor::refreshFxSlotEditor()
{
    auto& page = fxPageMembers;
    auto& slots = pageAttachments;
    const auto slot = page.selectedSlot;
    const auto type = orvelProcessor.getEffectiveFxSlotType (slot);                                            // 1
    const auto mode = fxSlotModeValue (slot, type);
    const bool shimmer = type == spaceReverbType && mode == shimmerMode;
    // Fetched for whatever type the slot holds, but read below in the isExtended() branches alone;
    // built-in types take their data from builtInEditor().
    const auto& descriptor = orvel::getExtendedFxDescriptor (type);

    bool rebound = false;
    // The mode is part of the test since it can change the controls themselves: entering Shimmer
    // takes the Space Reverb from 9 dials to 16 and swaps its option rows.
    if (slot != page.boundSlot || type != page.boundType || mode != page.boundMode)                             // 2
    {
        // The dials are reused, and these properties describe the modulation of the parameter they
        // stood for until now. Left in place, they would appear on the new parameter.
        for (auto& dial : page.values)                                                                          // 3
            for (const auto* name : { "orvelModRangeMin", "orvelModRangeMax", "orvelModRouteCount", "orvelModLivePosition" })
                dial.slider.getProperties().remove (name);

        // Clears the controls the new effect does not use as well. Going from five dials to two
        // would otherwise leave three hidden dials attached to the old effect.
        unbindFxSlotEditor();                                                                                   // 4

        if (type >= 1 && type <= 13)                                                                            // 5
        {
            const auto& editor = builtInEditor (type);
            if (editor.hasMode)
                bindFxSlotChoice (page.mode, slots.fxMode, editor.mode.label, editor.mode.items, editor.mode.field,
                                  editor.mode.tooltip);
            for (size_t k = 0; k < editor.options.size(); ++k)
            {
                const auto& row = editor.options[k];
                bindFxSlotChoice (page.options[k], slots.fxOptions[k], row.label, row.items, row.field, row.tooltip);
            }
            for (size_t k = 0; k < editor.dials.size(); ++k)
                bindFxSlotControl ((int) k, editor.dials[k].label, editor.dials[k].suffix, editor.dials[k].field);
            // Comes after the binding, because bindFxSlotControl() writes its generic tooltip each
            // time.
            for (int k = 0; k < editor.dialTooltips.size(); ++k)
                page.values[(size_t) k].slider.setTooltip (editor.dialTooltips[k]);
        }
        else if (isExtended (type))
        {
            const juce::String prefix (descriptor.idPrefix);
            juce::StringArray modeNames;
            for (int m = 0; m < descriptor.modeCount; ++m)
                modeNames.add (descriptor.modeNames[(size_t) m]);
            bindFxSlotChoice (page.mode, slots.fxMode, "MODE", modeNames, prefix + "Mode", descriptor.description);
            // Limits the loop to the dials this mode uses; the others were unbound above and get
            // hidden below.
            const auto count = valueDialCount (type, mode);
            for (int k = 0; k < count; ++k)
            {
                const auto& parameter = descriptor.parameters[(size_t) k];
                auto& control = page.values[(size_t) k];
                control.title.setText (parameter.name, juce::dontSendNotification);
                control.slider.setTitle (parameter.name);
                control.slider.setTextValueSuffix (parameter.unit);
                // The descriptor keeps the texts in one string with "|" between them; "Off|On"
                // would become two entries for the dial to show instead of numbers.
                control.slider.stateTexts = juce::StringArray::fromTokens (parameter.stateTexts, "|", "");
                // Extended parameters are numbered from 1 behind the effect's prefix, so dial 0
                // binds the field ending in "P1" and dial 15 the one ending in "P16".
                orvel::ui::rebindSlot (slots.fxValues[(size_t) k], orvelProcessor.parameterState,
                                       slotField (slot, prefix + "P" + juce::String (k + 1)), control.slider);
                control.slider.updateText();
                control.slider.setTooltip (descriptor.description);
            }
            if (shimmer)
            {
                // Overrides the name from the descriptor, which the loop above has just written,
                // so it cannot move before that loop.
                page.values[6].title.setText ("HOLD 150 ms", juce::dontSendNotification);
                page.values[6].slider.setTitle ("HOLD 150 ms");
                for (int k = 0; k < 16; ++k)
                    page.values[(size_t) k].slider.setTooltip (shimmerTooltips[k]);
                // Shimmer fills three options and has no sync switch among them; the time-based
                // effects below fill two, with the switch in option 0 as refreshFxSyncControls()
                // expects.
                for (int k = 0; k < 3; ++k)
                {
                    const auto& row = shimmerOption (k);
                    bindFxSlotChoice (page.options[(size_t) k], slots.fxOptions[(size_t) k], row.label, row.items,
                                      row.field, row.tooltip);
                }
            }
            else if (descriptor.timeBased)
            {
                bindFxSlotChoice (page.options[0], slots.fxOptions[0], "CLOCK", { "Free", "Host Sync" },
                                  prefix + "Sync", "Synchronize rate or duration to the host tempo.");
                bindFxSlotChoice (page.options[1], slots.fxOptions[1], "DIVISION", orvel::shortTempoDivisionChoices(),
                                  prefix + "Division", "D = dotted; T = triplet.");
            }
        }

        retargetFxSlotEditorOverlays();                                                                         // 6

        // Set last, since unbindFxSlotEditor() has put these to -1. From now on calls with the
        // same slot, type and mode skip the binding.
        page.boundSlot = slot;                                                                                  // 7
        page.boundType = type;
        page.boundMode = mode;
        rebound = true;
    }

    // Worked out again even without a rebind, because hideFxSlotEditor() may have hidden controls
    // that are still bound.
    const bool builtIn = type >= 1 && type <= 13;                                                               // 8
    page.modeUsed = (builtIn && builtInEditor (type).hasMode) || isExtended (type);
    int optionCount = 0;
    if (builtIn)
        optionCount = (int) builtInEditor (type).options.size();
    else if (shimmer)
        optionCount = 3;
    else if (isExtended (type) && descriptor.timeBased)
        optionCount = 2;
    const auto dialCount = valueDialCount (type, mode);
    page.mode.box.setVisible (page.modeUsed);
    page.mode.title.setVisible (page.modeUsed);
    for (int k = 0; k < FxPageMembers::optionCount; ++k)
    {
        page.options[(size_t) k].box.setVisible (k < optionCount);
        page.options[(size_t) k].title.setVisible (k < optionCount);
    }
    for (int k = 0; k < FxPageMembers::valueDialCount; ++k)
    {
        // For Pitch Harmony dials 4 and 5 are bound but not shown. layoutFxPage() still gives them
        // cells, so the dials after them keep their places in the grid.
        const bool shown = k < dialCount && ! (type == pitchHarmonyType && (k == 4 || k == 5));
        page.values[(size_t) k].slider.setVisible (shown);
        page.values[(size_t) k].title.setVisible (shown);
    }

    refreshFxSyncControls();                                                                                   // 9

    // Needed after a rebind alone: the dials then stand for other parameters, and the range
    // properties were removed above.
    if (rebound)                                                                                               // 10
    {
        refreshModulationRanges();
        refreshModulationTargets();
    }
}

// Enables the time controls that count and dims those that do not: the free times under Host Sync,
// the divisions under Free. It reads the parameter rather than the box, so it can run from an
// option's callback, a page refresh or an editor refresh alike.
void OrvelAudioProcessorEditor::refreshFxSyncControls()
{
    auto& page = fxPageMembers;
    const auto slot = page.selectedSlot;
    const auto type = orvelProcessor.getEffectiveFxSlotType (slot);
    const auto mode = fxSlotModeValue (slot, type);

    // Stays empty for effects without a sync switch, and then nothing is dimmed. Shimmer is left
    // out although its type may be time based: its options are GATE, TAILS and PITCH PATH, and the
    // last two must not be dimmed like divisions.
    juce::String syncField;
    if (type == 4)
        syncField = "DelayTempoSync";
    else if (type == 5)
        syncField = "ReverbPreDelaySync";
    else if (isExtended (type) && orvel::getExtendedFxDescriptor (type).timeBased
             && ! (type == spaceReverbType && mode == shimmerMode))
        syncField = juce::String (orvel::getExtendedFxDescriptor (type).idPrefix) + "Sync";

    const auto* raw = syncField.isEmpty() ? nullptr
                                          : orvelProcessor.parameterState.getRawParameterValue (slotField (slot, syncField));
    // Also false when the parameter does not exist, so a missing switch leaves the dials and
    // options usable.
    const bool hasSwitch = raw != nullptr;
    const bool synced = hasSwitch && raw->load() >= 0.5f;
    const bool rackMode = orvel::ui::rawParameter (orvelProcessor.parameterState, "fxRackMode") >= 0.5f;

    for (int k = 0; k < FxPageMembers::valueDialCount; ++k)
    {
        // The dials a tempo takes over: both times of the delay, the reverb's pre-delay and the
        // first dial of an extended effect. With the delay on Host Sync, dials 0 and 1 go off
        // while 2 to 4 and both divisions stay on; on Free it is the other way round.
        const bool timeDial = (type == 4 && k <= 1) || (type == 5 && k == 3) || (isExtended (type) && k == 0);
        const bool dimmed = synced && timeDial;
        auto& dial = page.values[(size_t) k];
        // The rack mode is tested here too, because the options' callback reaches this method
        // without passing through refreshFxRack().
        dial.slider.setEnabled (rackMode && ! dimmed);
        setComponentAlpha (dial.title, dimmed ? 0.45f : 1.0f);
    }
    for (int k = 0; k < FxPageMembers::optionCount; ++k)
    {
        // Starts at 1 because option 0 is the switch itself; disabled under Free, it could not be
        // set back to Host Sync.
        const bool dimmed = hasSwitch && ! synced && k >= 1;
        auto& option = page.options[(size_t) k];
        option.box.setEnabled (rackMode && ! dimmed);
        setComponentAlpha (option.title, dimmed ? 0.45f : 1.0f);
    }
}

//==============================================================================
// Menus and reordering.
void OrvelAudioProcessorEditor::showFxAddEffectMenu()
{
    // Checked before the menu opens, so the user does not choose an effect for which there is no
    // slot.
    if (orvelProcessor.countActiveFxSlots() >= FxPageMembers::slotCount)
    {
        showFxRackStatus ({ "FX RACK FULL - REMOVE A PROCESSOR FIRST" }, true);
        return;
    }
    // No current type and no mode are passed here; showFxReplaceMenu() passes those of its slot.
    auto menu = orvel::ui::createFxTypeMenu ("ADD EFFECT", 0, -1);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fxPageMembers.addEffect),
                        [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this)] (int result)
                        {
                            // The menu is asynchronous and can outlive the editor window. The
                            // SafePointer is null by then, and the choice is dropped.
                            if (safe != nullptr)
                                safe->addFxEffectFromMenu (result);
                        });
}

void OrvelAudioProcessorEditor::addFxEffectFromMenu (int result)
{
    const auto [type, mode] = orvel::ui::decodeFxMenuChoice (result);
    // JUCE reports 0 for a menu closed without a choice; a decoded type of 0 or below adds
    // nothing.
    if (type <= 0)
        return;
    const auto slot = orvelProcessor.addFxEffect (type, mode);
    // The rack may have filled up while the menu was open, so the result is checked again although
    // the menu was opened with a slot free.
    if (slot < 0)
    {
        showFxRackStatus ({ "FX RACK FULL - REMOVE A PROCESSOR FIRST" }, true);
        return;
    }
    // Selected before the refresh, so the editor opens on the new effect; the layout then places
    // its row and controls.
    fxPageMembers.selectedSlot = slot;
    showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "ADDED %1 %2", slot), false);
    refreshFxRack();
    resized();
}

void OrvelAudioProcessorEditor::showFxReplaceMenu (int slot)
{
    if (slot < 0 || slot >= FxPageMembers::slotCount)
        return;
    const auto type = orvelProcessor.getEffectiveFxSlotType (slot);
    if (type <= 0)
        return;
    // Stays at -1 for built-in types, whose menu entries carry no mode to compare with.
    int mode = -1;
    if (isExtended (type))
        if (const auto* value = orvelProcessor.parameterState.getRawParameterValue (
                orvel::ui::fxSlotModeParameterId ({ type, 0 }, slot)))
            mode = juce::roundToInt (value->load());
    auto menu = orvel::ui::createFxTypeMenu (tr ("REPLACE") + " " + tr (orvel::ui::fxTypeName (type)), type, mode);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fxPageMembers.slots[(size_t) slot].replace),
                        [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this), slot] (int result)
                        {
                            if (safe != nullptr)
                                safe->replaceFxSlotFromMenu (slot, result);
                        });
}

// Applies a choice from the replace menu, which may name another type, another mode of the same
// type, or both a type and a mode. The slot is checked again because the chain can have changed
// while the menu was open.
void OrvelAudioProcessorEditor::replaceFxSlotFromMenu (int slot, int result)
{
    const auto choice = orvel::ui::decodeFxMenuChoice (result);
    const auto [type, mode] = choice;
    if (type <= 0 || slot < 0 || slot >= FxPageMembers::slotCount)
        return;
    const auto current = orvelProcessor.getEffectiveFxSlotType (slot);
    if (current <= 0)
        return;
    auto& state = orvelProcessor.parameterState;
    // Built from the chosen type, not the current one, as each extended type has its own Mode
    // parameter. It can be set once the type has changed.
    const auto modeId = orvel::ui::fxSlotModeParameterId (choice, slot);
    // Choosing the effect already there counts as a change when it brings a different mode.
    // Otherwise the method leaves before it touches the undo history or moves the selection.
    if (type == current)
    {
        if (mode < 0)
            return;
        const auto* value = state.getRawParameterValue (modeId);
        if (value != nullptr && juce::roundToInt (value->load()) == mode)
            return;
    }

    // Waiting edits are written out before the change and the change itself after it, the same
    // order as in toggleFxSlotPower(), so that the undo step holds the replacement alone.
    orvel::flushParameterEdits (state);
    if (type != current)
        orvelProcessor.changeFxSlotType (slot, type);
    else
        orvelProcessor.undoManager.beginNewTransaction ("Change FX variant");
    if (mode >= 0)
        setParameterValue (modeId, (float) mode);
    orvel::flushParameterEdits (state);

    fxPageMembers.selectedSlot = slot;
    // Made after the change, so %2 is the new effect's name and %1 the row it took over.
    showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "%1 REPLACED WITH %2", slot), false);
    refreshFxRack();
    resized();
}

// Moves an effect to a chain position, for the two move buttons. `slot` is a stored slot,
// `newPosition` a row counted from 0 that may lie just outside the chain; a move needs at least
// two effects.
void OrvelAudioProcessorEditor::moveFxSlot (int slot, int newPosition)
{
    const auto count = orvelProcessor.countActiveFxSlots();
    if (count < 2 || slot < 0 || slot >= FxPageMembers::slotCount || orvelProcessor.getEffectiveFxSlotType (slot) <= 0)
        return;
    const auto position = juce::jlimit (0, count - 1, newPosition);
    // With the position clamped, moving the first row earlier asks for -1, gets 0 and finds the
    // slot already there. It then leaves without a state copy, a reorder or a message.
    if (orvelProcessor.getActiveFxSlot (position) == slot)
        return;
    orvelProcessor.parameterState.copyState();
    orvelProcessor.reorderFxChain (slot, position);
    fxPageMembers.selectedSlot = slot;
    showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "MOVED %2 TO ROW %1", slot), false);
    refreshFxRack();
    resized();
}

// Handles a row dropped on another one. Both arguments are stored slots, so they are first looked
// up in the chain. For slots 5, 2, 7, dropping 5 after 7 finds positions 0 and 2, fxDropIndex()
// gives 2, and the chain is to become 2, 7, 5.
void OrvelAudioProcessorEditor::dropFxSlotRow (int dragged, int target, bool insertAfter)
{
    const auto count = orvelProcessor.countActiveFxSlots();
    if (count < 2 || dragged < 0 || dragged >= FxPageMembers::slotCount
        || orvelProcessor.getEffectiveFxSlotType (dragged) <= 0)
        return;
    int draggedPosition = -1, targetPosition = -1;
    for (int p = 0; p < count; ++p)
    {
        const auto s = orvelProcessor.getActiveFxSlot (p);
        if (s == dragged)
            draggedPosition = p;
        if (s == target)
            targetPosition = p;
    }
    // Either slot may have left the chain during the drag, and a row without a position cannot
    // take part in the move.
    if (draggedPosition < 0 || targetPosition < 0)
        return;
    const auto index = orvel::ui::fxDropIndex (draggedPosition, targetPosition, insertAfter, count);
    // Dropping a row beside itself, such as after the row just above it, leads to the place it
    // already has, so nothing is changed or reported.
    if (orvelProcessor.getActiveFxSlot (index) == dragged)
        return;
    orvelProcessor.parameterState.copyState();
    orvelProcessor.reorderFxChain (dragged, index);
    fxPageMembers.selectedSlot = dragged;
    showFxRackStatus (orvel::ui::fxSlotMessage (orvelProcessor, "MOVED %2 TO ROW %1", dragged), false);
    refreshFxRack();
    resized();
}

//==============================================================================
void OrvelAudioProcessorEditor::layoutFxPage()
{
    // Places the page's controls at fixed coordinates. Left is the chain panel, right the editor
    // of the selected slot, whose cells depend on its type and mode. It places hidden controls too
    // and leaves visibility to refreshFxRack(), so both have to run after the chain changes.
    auto& page = fxPageMembers;
    const auto slot = juce::jlimit (0, 15, page.selectedSlot);
    const auto type = orvelProcessor.getEffectiveFxSlotType (slot);
    auto& background = pageBackgrounds[fxPageIndex];
    background.setBounds (pageContainers[fxPageIndex].getLocalBounds());
    background.setSections ({
        { { 20, 70, 455, 775 }, "FX CHAIN", "A / B / POST / DRAG TO REORDER", 2, true },
        { { 485, 70, 1095, 775 }, "EFFECT EDITOR", "ONE SELECTED PROCESSOR / CLEAN PARAMETER FOCUS",
          orvel::ui::accentRoleForFxType (type), true },
    });
    // The background can be placed at once, but the panels and rows below are pointers. They are
    // made before the telemetry panel in setupFxPage(), so this one test covers them as well.
    if (page.telemetry == nullptr)
        return;

    page.rackMode.title.setBounds (1288, 4, 274, 18);                                                           // 1
    page.rackMode.box.setBounds (1288, 24, 274, 28);
    page.signalFlow.setBounds (1378, 26, 172, 24); // in the header, clear of the page strip and the subtitle

    placeLabelledControl (page.routing.box, page.routing.title, { 30, 108, 215, 82 });                         // 2
    placeDialCell (page.parallelMix.slider, page.parallelMix.title, { 270, 104, 180, 90 });
    int i = 0;
    // The three dials start at 28, 173 and 318: a step of 145 for a width of 135, with 10 pixels
    // between them.
    for (auto* dial : { &page.sendLevel, &page.returnLevel, &page.dryLevel })
        placeDialCell (dial->slider, dial->title, { 28 + 145 * i++, 164, 135, 76 });
    page.summary.setBounds (36, 240, 423, 44);
    page.chainViewport.setBounds (32, 288, 431, 437);
    page.addEffect.setBounds (32, 737, 431, 36);
    // Has the same place as CLEAR RACK on purpose of layout; refreshFxRack() shows one or the
    // other.
    page.useSavedChain.setBounds (32, 785, 431, 30);
    page.clearRack.setBounds (32, 785, 431, 30);

    const auto count = orvelProcessor.countActiveFxSlots();                                                    // 3
    const auto contentWidth = page.chainViewport.getWidth() - 12;
    // Each row takes 56 pixels, and the content is at least as high as the view. Seven rows need
    // 392 of the 437 available; the eighth makes it 448 and the list scrolls.
    page.rackContent.setSize (contentWidth, juce::jmax (page.chainViewport.getHeight(), 56 * count));
    for (int p = 0; p < count; ++p)
    {
        const auto s = orvelProcessor.getActiveFxSlot (p);
        if (s < 0 || s >= FxPageMembers::slotCount)
            continue;
        auto& controls = page.slots[(size_t) s];
        // Chain order becomes visible here: the position sets the height, whatever slot the row
        // belongs to. Of each 56 pixels 50 are the row and 6 the gap. The controls after it are
        // children of the row, so their bounds start at its own corner.
        controls.row->setBounds (0, 56 * p, contentWidth, 50);
        controls.power.setBounds (8, 8, 54, 34);
        controls.branch.box.setBounds (208, 8, 78, 34);
        controls.replace.setBounds (294, 8, 78, 34);
    }

    page.status.setBounds (509, 114, 1047, 30);                                                                 // 4
    i = 0;
    for (auto* button : { &page.moveEarlier, &page.moveLater, &page.copy, &page.paste, &page.resetSlot, &page.remove })
        button->setBounds (513 + 166 * i++, 791, 158, 32);
    page.telemetry->setBounds (1365, 182, 185, 110);
    // Both variants end at y = 773. The reverbs get the taller panel, starting at 575, because
    // their dial cells end higher up: at 545 for type 5 and at 556 for the two rows of the Space
    // Reverb.
    page.performancePanel->setBounds (type == 5 || type == spaceReverbType ? juce::Rectangle<int> { 509, 575, 1047, 198 }
                                                                           : juce::Rectangle<int> { 509, 617, 1047, 156 });
    // Lies over the lowest 81 pixels of the performance panel, as both end at 773.
    page.flowVisual->setBounds (509, 692, 1047, 81);

    // Without an effect there are no editor cells to place; the chain side is already done.
    if (count <= 0 || type <= 0)                                                                                 // 5
        return;
    i = 0;
    // The three level dials of the selected slot, at x = 555, 800 and 1045. The other slots' dials
    // are hidden and get their place once they are selected.
    for (auto& dial : page.slots[(size_t) slot].levels)
    {
        placeDialCell (dial.slider, dial.title, { 555 + 245 * i, 160, 210, 155 });
        ++i;
    }

    const auto mode = fxSlotModeValue (slot, type);
    const auto valueCell = [&page] (int k, juce::Rectangle<int> cell)
    { placeDialCell (page.values[(size_t) k].slider, page.values[(size_t) k].title, cell); };
    // An index below 0 stands for the mode box, so mode and options can share one helper.
    const auto optionCell = [&page] (int k, juce::Rectangle<int> cell)
    {
        auto& control = k < 0 ? page.mode : page.options[(size_t) k];
        placeLabelledControl (control.box, control.title, cell);
    };
    const auto row = [&valueCell] (int n, int x0, int step, int y, int w, int h)
    {
        for (int k = 0; k < n; ++k)
            valueCell (k, { x0 + step * k, y, w, h });
    };

    // The dial counts in these rows repeat what builtInEditor() holds for each type. A dial added
    // there also needs a cell here, or it would show at its old place.
    switch (type)
    {
        case 1:
            optionCell (-1, { 540, 378, 205, 92 });
            valueCell (0, { 800, 370, 210, 160 });
            valueCell (1, { 1050, 370, 210, 160 });
            break;
        case 2: case 6: case 10: row (4, 520, 250, 370, 220, 160); break;
        case 3: row (3, 580, 300, 370, 250, 160); break;
        case 4:
            optionCell (-1, { 507, 370, 230, 92 });
            optionCell (0, { 755, 370, 230, 92 });
            optionCell (1, { 1003, 370, 250, 92 });
            optionCell (2, { 1271, 370, 250, 92 });
            row (5, 503, 205, 488, 195, 160);
            break;
        case 5:
            optionCell (-1, { 575, 318, 260, 72 });
            optionCell (0, { 895, 318, 260, 72 });
            optionCell (1, { 1215, 318, 260, 72 });
            row (4, 520, 250, 400, 220, 145);
            break;
        case 7: row (5, 503, 205, 370, 195, 160); break;
        case 8: row (7, 500, 152, 370, 145, 160); break;
        case 9: row (6, 503, 171, 370, 163, 160); break;
        // Types 12 and 13 have one option but share this arrangement. The cell for option 1 is set
        // for them too and stays unseen, as refreshFxSlotEditor() hides that box.
        case 11: case 12: case 13:
            optionCell (-1, { 520, 370, 280, 92 });
            optionCell (0, { 845, 370, 280, 92 });
            optionCell (1, { 1170, 370, 280, 92 });
            row (4, 520, 250, 485, 220, 160);
            break;
        default:
        {
            if (! isExtended (type))
                break;
            const auto n = valueDialCount (type, mode);
            if (type == spaceReverbType && mode == shimmerMode)
            {
                optionCell (-1, { 509, 318, 260, 70 });
                optionCell (0, { 791, 318, 176, 70 });
                optionCell (1, { 989, 318, 176, 70 });
                optionCell (2, { 1187, 318, 260, 70 });
            }
            else
            {
                optionCell (-1, { 509, 318, 320, 70 });
                if (orvel::getExtendedFxDescriptor (type).timeBased)
                {
                    optionCell (0, { 853, 318, 250, 70 });
                    optionCell (1, { 1131, 318, 260, 70 });
                }
            }
            const auto wide = type == spaceReverbType && mode == shimmerMode;
            // Picks the grid by dial count: 8 columns above 12 dials, 6 for 8 to 12, 4 below that,
            // and 5 for the Space Reverb outside Shimmer, whose 9 dials so fill two rows.
            const int columns = wide ? 8 : (type == spaceReverbType ? 5 : (n > 12 ? 8 : (n >= 8 ? 6 : 4)));
            // Eight columns of 131 pixels come to 1048; other grids divide 1055 evenly, such as
            // 175 each for 6 columns.
            const int columnWidth = n > 12 ? 131 : 1055 / columns;
            // The Space Reverb's rows are tighter, which leaves room for its taller performance
            // panel: its second row ends at 388 + 86 + 82 = 556, above the panel's start at 575.
            const int rowStep = type == spaceReverbType ? 86 : 102;
            const int height = type == spaceReverbType ? 82 : 98;
            // Fills the grid row by row. With 12 dials, dial 7 is in column 1 of row 1: x = 505 +
            // 175 = 680, y = 388 + 102 = 490, width 167 and height 98.
            for (int k = 0; k < n; ++k)
                valueCell (k, { 505 + columnWidth * (k % columns), 388 + (k / columns) * rowStep, columnWidth - 8, height });
            break;
        }
    }
}

// Copies the engine's meter readings into the telemetry panel and repaints it when something
// differs from last time. It is separate from refreshFxRack(), as readings change far more often
// than the rack does.
void OrvelAudioProcessorEditor::refreshFxMeters()
{
    auto& page = fxPageMembers;
    if (page.telemetry == nullptr)
        return;
    orvel::FxMeterSnapshot meters;
    orvelProcessor.engine.readFxMeters (meters);
    auto& panel = *page.telemetry;
    // Silent meters read the same on every tick: the panel repaints only when
    // a reading or what it describes changed.
    bool changed = false;
    // Stores the value in any case and just remembers whether one differed. Leaving at the first
    // difference would save the rest of the readings for a later tick.
    const auto update = [&changed] (auto& shown, auto value)
    {
        changed = changed || shown != value;
        shown = value;
    };
    // The three numbers of a slot's entry are its input level, output level and gain reduction, in
    // this order. The rack's own levels come from the separate entry rackEntry below.
    for (size_t s = 0; s < panel.slotMeters.size(); ++s)
    {
        update (panel.slotMeters[s].inputDb, meters.entries[s][0]);
        update (panel.slotMeters[s].outputDb, meters.entries[s][1]);
        update (panel.slotMeters[s].gainReductionDb, meters.entries[s][2]);
    }
    for (size_t k = 0; k < panel.rackLevels.size(); ++k)
        update (panel.rackLevels[k], meters.entries[(size_t) orvel::FxMeterSnapshot::rackEntry][k]);
    // What the readings belong to counts as a change too, so selecting another slot repaints the
    // panel even in silence. The type on the next line is looked up with panel.selectedSlot, so
    // the slot has to be updated first.
    update (panel.selectedSlot, juce::jlimit (0, 15, page.selectedSlot));
    update (panel.selectedType, orvelProcessor.getEffectiveFxSlotType (panel.selectedSlot));
    update (panel.parallelRouting, orvelProcessor.getFxRoutingTopology() == 1);
    // A panel that is not on screen still takes in the values and is spared the repaint.
    if (changed && orvel::ui::editorEnvironment().isShowing (panel))
        panel.repaint();
}
