// The MSEG page: generator settings, the curve graph and the point and segment inspector.
#include "ui/views/SoundDesignViews.h"
#include "processor/OrvelParameterState.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/ParameterAttachments.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>

namespace
{
// The order is a contract with refreshControls and applySyncRate. Items 0 to 8 are the values of
// the SyncRate parameter, and items 9 to 12 stand for SyncExtension 1 to 4. That is why "8 Bars"
// comes after the triplets instead of first; sorting the list by length would make stored settings
// show the wrong rate.
const juce::StringArray syncRateItems { "4 Bars", "2 Bars", "1 Bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/16T",
                                        "8 Bars", "16 Bars", "1/32", "1/64" };

// The look and feel can be another class, for instance while the component has no styled parent,
// so the cast is checked and theme 0 supplies the colours as a fallback.
OrvelPalette paletteOf (const juce::Component& component)
{
    if (auto* orvel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel()))
        return orvel->getPalette();
    return orvel::ui::makeThemePalette (0);
}

// Infinity and NaN print as 0.00, so a bad value cannot put "nan" or "inf" into the selection
// text.
juce::String twoDecimals (float value)
{
    return juce::String (std::isfinite (value) ? value : 0.0f, 2, false);
}
} // namespace

// Page and graph work on the same parameter state. The lists are filled before anything is bound,
// because the bindings and refreshControls select entries by ID or index. Controls whose choice
// maps to exactly one parameter get attachments later; duration, mode, trigger, sync rate and
// point count are written by hand, since one choice there can touch several parameters.
OrvelMsegEditor::OrvelMsegEditor (OrvelAudioProcessor& owner)
    : processor (owner), parameterState (owner.parameterState), graph (owner.parameterState)
{
    msegSelector.addItem ("MSEG 1", 1);
    msegSelector.addItem ("MSEG 2", 2);
    msegSelector.setSelectedId (1, juce::dontSendNotification);
    msegSelector.setComponentID ("mseg.selector");

    modeBox.addItemList ({ "One Shot", "Loop", "Envelope" }, 1);
    rateModeBox.addItemList ({ "Free", "Sync" }, 1);
    syncRateBox.addItemList (syncRateItems, 1);
    triggerBox.addItemList ({ "Off", "Note", "Transport" }, 1);
    scopeBox.addItemList ({ "Global", "Poly" }, 1);
    polarityBox.addItemList ({ "Bipolar", "Unipolar" }, 1);
    // The ID is n - 1 and the index n - 2, so the index equals the stored PointCount value: "2"
    // sits at index 0 and "32" at index 30.
    for (int n = 2; n <= 32; ++n)
        pointCountBox.addItem (juce::String (n), n - 1);
    gridBox.addItemList ({ "Off", "1/4", "1/8", "1/16", "1/32" }, 1);
    // All 32 entries are created once and stay in the lists; refreshControls greys out those
    // beyond the current point count. IDs count from 1 while the parameters and selectedPoint
    // count from 0, hence the + 1 and - 1 around these boxes.
    for (int k = 1; k <= 32; ++k)
    {
        loopStartBox.addItem (juce::String (k), k);
        loopEndBox.addItem (juce::String (k), k);
        sustainBox.addItem (juce::String (k), k);
        pointSelector.addItem ("POINT " + juce::String (k), k);
    }
    // There is one segment fewer than points, so 32 points give at most 31 segments.
    for (int k = 1; k <= 31; ++k)
        segmentBox.addItem ("SEG " + juce::String (k), k);
    segmentTypeBox.addItemList ({ "Smooth", "Linear", "Step" }, 1);
    segmentBox.setSelectedId (1, juce::dontSendNotification);
    pointSelector.setSelectedId (1, juce::dontSendNotification);

    modeBox.setComponentID ("mseg.mode");
    rateModeBox.setComponentID ("mseg.rateMode");
    syncRateBox.setComponentID ("mseg.syncRate");
    scopeBox.setComponentID ("mseg.scope");
    pointCountBox.setComponentID ("mseg.pointCount");
    loopStartBox.setComponentID ("mseg.loopStart");
    loopEndBox.setComponentID ("mseg.loopEnd");
    sustainBox.setComponentID ("mseg.sustain");
    segmentBox.setComponentID ("mseg.segment");
    segmentTypeBox.setComponentID ("mseg.segmentType");
    pointSelector.setComponentID ("mseg.pointSelector");

    // The positions matter. refreshControls dims 2 (SYNC RATE), 8 and 9 (loop) and 10 (SUSTAIN) by
    // index, and resized pairs 0 to 10 with its box array and places 11 and 12 beside the segment
    // boxes. Moving a caption means changing both.
    const char* captions[13] { "MODE", "CLOCK", "SYNC RATE", "TRIGGER", "SCOPE", "POLARITY", "POINTS",
                               "GRID", "LOOP START", "LOOP END", "SUSTAIN", "SEGMENT", "TYPE" };
    for (size_t i = 0; i < captionLabels.size(); ++i)
    {
        captionLabels[i].setText (captions[i], juce::dontSendNotification);
        captionLabels[i].setJustificationType (juce::Justification::centred);
    }
    for (auto* label : { &durationLabel, &curveLabel, &selectedPointLabel, &timeLabel, &valueLabel })
        label->setJustificationType (juce::Justification::centred);
    // The captions of every other page: 11 units, bold.
    for (auto& label : captionLabels)
        label.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    for (auto* label : { &durationLabel, &curveLabel, &selectedPointLabel, &timeLabel, &valueLabel })
        label->setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    durationLabel.setText ("DURATION", juce::dontSendNotification);
    curveLabel.setText ("CURVE", juce::dontSendNotification);
    selectedPointLabel.setText ("SELECTED POINT", juce::dontSendNotification);
    timeLabel.setText ("TIME", juce::dontSendNotification);
    valueLabel.setText ("VALUE", juce::dontSendNotification);

    for (auto* slider : { &durationSlider, &curveSlider, &pointTimeSlider, &pointValueSlider })
    {
        slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 20);
        slider->setMouseDragSensitivity (240);
        slider->setScrollWheelEnabled (false);
        slider->setWantsKeyboardFocus (true);
        slider->parameterState = &parameterState;
    }
    durationSlider.setTitle ("DURATION");
    durationSlider.setComponentID ("mseg.duration");
    durationSlider.setTextValueSuffix (" ms");
    durationSlider.setRange (10.0, 60000.0, 0.1);
    // Puts 2000 ms at the middle of the dial's travel, which leaves usable resolution for short
    // times in a range that reaches 60000 ms. It is worked out from the current range, so it has
    // to come after setRange.
    durationSlider.setSkewFactorFromMidPoint (2000.0);
    curveSlider.setTitle ("CURVE");
    curveSlider.setComponentID ("mseg.segmentCurve");
    curveSlider.setTextValueSuffix (" %");
    pointTimeSlider.setComponentID ("mseg.pointTime");
    pointTimeSlider.setTitle ("Point time");
    pointTimeSlider.setRange (0.0, 100.0, 0.001);
    pointTimeSlider.setTextValueSuffix (" %");
    pointTimeSlider.setTooltip ("Point position within the cycle. Interior points stay between their neighbours; the first and last times are fixed.");
    pointValueSlider.setComponentID ("mseg.pointValue");
    pointValueSlider.setTitle ("Point value");
    pointValueSlider.setTextValueSuffix (" %");
    pointValueSlider.setTooltip ("Value of the selected point. Click the numeric field for precise entry.");
    // Its writes go through the graph's edit, which flushes the state itself.
    pointTimeSlider.parameterState = nullptr;

    // Opens a new undo transaction when the drag starts, so the drag is undone apart from the
    // edits before it.
    durationSlider.onDragStart = [this]
    {
        processor.undoManager.beginNewTransaction ("Change MSEG duration");
    };
    // The duration has no attachment. A user edit writes DurationMs2 and also turns on
    // UseDurationMs2, because refreshControls shows DurationMs until that switch is on; without
    // the second write the dial would jump back to the old value. updatingControls keeps values
    // set by the page from being written back.
    durationSlider.onValueChange = [this]
    {
        if (updatingControls)
            return;
        setParameterValue (prefix() + "DurationMs2", (float) durationSlider.getValue());
        setParameterValue (prefix() + "UseDurationMs2", 1.0f);
    };
    // The point time is edited through the graph and not by an attachment: the drag opens an edit
    // there, each change passes through setSelectedPointTime, and the drag end closes it.
    pointTimeSlider.onDragStart = [this] { graph.beginEdit ("Change MSEG point time", true); };
    pointTimeSlider.onValueChange = [this]
    {
        if (! updatingControls)
            graph.setSelectedPointTime ((float) pointTimeSlider.getValue());
    };
    // The gestures are closed first; the refresh then reads the time back from the graph, so the
    // dial shows what the graph holds and not merely where the mouse stopped.
    pointTimeSlider.onDragEnd = [this]
    {
        graph.endGestures();
        refreshControls();
    };
    // While this flag is set, refreshControls does not move the selection off a point that has
    // disappeared, as that would replace the attachment in the middle of the drag. The flag is
    // cleared before the refresh at the drag end, which then makes up for the postponed change.
    pointValueSlider.onDragStart = [this] { pointValueDragging = true; };
    pointValueSlider.onDragEnd = [this]
    {
        pointValueDragging = false;
        refreshControls();
    };
    // Same arrangement as for the point value: the flag holds back a change of segment until the
    // curve drag is over.
    curveSlider.onDragStart = [this] { curveDragging = true; };
    curveSlider.onDragEnd = [this]
    {
        curveDragging = false;
        refreshControls();
    };

    selectionLabel.setComponentID ("mseg.selection");
    selectionLabel.setJustificationType (juce::Justification::centredLeft);
    selectionLabel.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    // Translated piece by piece where it is written: numbers stay as they are.
    selectionLabel.getProperties().set ("orvelLiteralText", true);

    addAndMakeVisible (msegSelector);
    for (auto* box : { &modeBox, &rateModeBox, &syncRateBox, &triggerBox, &scopeBox, &polarityBox, &pointCountBox,
                       &gridBox, &loopStartBox, &loopEndBox, &sustainBox, &segmentBox, &segmentTypeBox })
        addAndMakeVisible (box);
    addAndMakeVisible (durationSlider);
    addAndMakeVisible (curveSlider);
    addAndMakeVisible (graph);
    addAndMakeVisible (pointSelector);
    addAndMakeVisible (pointTimeSlider);
    addAndMakeVisible (pointValueSlider);
    addAndMakeVisible (selectedPointLabel);
    addAndMakeVisible (timeLabel);
    addAndMakeVisible (valueLabel);
    addAndMakeVisible (selectionLabel);
    for (auto& label : captionLabels)
        addAndMakeVisible (label);
    addAndMakeVisible (durationLabel);
    addAndMakeVisible (curveLabel);

    // The graph must learn the new index before bindSelectedMseg runs, since the refresh inside it
    // reads point times and values from the graph. Otherwise the inspector would show numbers of
    // the previous MSEG.
    msegSelector.onChange = [this]
    {
        msegIndex = juce::jlimit (0, 1, msegSelector.getSelectedId() - 1);
        graph.setMsegIndex (msegIndex);
        bindSelectedMseg();
    };
    // The limit runs from 0 to points - 2, the last segment: with 5 points the index can be 0 to
    // 3. An empty selection has ID 0, becomes -1 and is limited to 0. Binding comes before the
    // refresh so that the curve dial already belongs to the new segment.
    segmentBox.onChange = [this]
    {
        const int points = graph.getPointCount();
        selectedSegment = juce::jlimit (0, points - 2, segmentBox.getSelectedId() - 1);
        bindSelectedSegment();
        graph.setSelection (selectedPoint, selectedSegment);
        refreshControls();
    };
    // Mirrors the segment box, but the upper limit is points - 1 because there is one point more
    // than there are segments.
    pointSelector.onChange = [this]
    {
        const int points = graph.getPointCount();
        selectedPoint = juce::jlimit (0, points - 1, pointSelector.getSelectedId() - 1);
        bindSelectedPoint();
        graph.setSelection (selectedPoint, selectedSegment);
        refreshControls();
    };
    // The way back from a click in the graph to the inspector. The two selectors are set without
    // notification, so their onChange handlers do not run and send the same selection to the graph
    // again.
    graph.onSelectionChanged = [this] (int point, int segment)
    {
        selectedPoint = point;
        selectedSegment = segment;
        pointSelector.setSelectedId (point + 1, juce::dontSendNotification);
        segmentBox.setSelectedId (segment + 1, juce::dontSendNotification);
        bindSelectedPoint();
        bindSelectedSegment();
        refreshControls();
    };
    // Their parameters are written by the attachments. The handler is there to update what depends
    // on them: rate mode swaps duration against sync rate, scope decides about sustain, and
    // segment type decides about the curve dial.
    for (auto* box : { &rateModeBox, &scopeBox, &segmentTypeBox })
        box->onChange = [this]
        {
            if (! updatingControls)
                refreshControls();
        };
    // From here on, the boxes without an attachment hand over to an apply method, which writes the
    // parameters as one named undo step.
    pointCountBox.onChange = [this]
    {
        if (! updatingControls)
            applyPointCount();
    };
    modeBox.onChange = [this]
    {
        if (! updatingControls)
            applyMode();
    };
    triggerBox.onChange = [this]
    {
        if (! updatingControls)
            applyTrigger();
    };
    syncRateBox.onChange = [this]
    {
        if (! updatingControls)
            applySyncRate();
    };

    // Makes the first bindings and fills the controls from the parameters, so the page is complete
    // before the first timer tick.
    bindSelectedMseg();
    startTimer (liveIntervalMs);
    timerWhileShowing.update();
    wakeOnActivity = std::make_unique<orvel::ui::WakeOnActivity> (processor, processor.parameterState.state, *this,
                                                                  [this] { wakeFromRest(); });
}

// The wake helper goes first because its callback captures this page, then the timer, so neither
// can call into the page while the attachments are being taken down.
OrvelMsegEditor::~OrvelMsegEditor()
{
    wakeOnActivity.reset();
    stopTimer();
    // Attachments first: they must not outlive the controls they listen to.
    curveAttachment.reset();
    pointValueAttachment.reset();
    rateModeAttachment.reset();
    scopeAttachment.reset();
    polarityAttachment.reset();
    gridAttachment.reset();
    loopStartAttachment.reset();
    loopEndAttachment.reset();
    sustainAttachment.reset();
    segmentTypeAttachment.reset();
}

// Start of the selected MSEG's parameter IDs: index 0 gives "mseg1", index 1 gives "mseg2". IDs
// are built from it at the time of use, so the result must not be kept across a change of
// msegIndex.
juce::String OrvelMsegEditor::prefix() const
{
    return "mseg" + juce::String (msegIndex + 1);
}

// Reads the value in the parameter's own units, not normalised to 0..1. A missing parameter reads
// as 0, which callers then treat as "off" or as the first choice.
float OrvelMsegEditor::raw (const juce::String& suffix) const
{
    const auto* value = parameterState.getRawParameterValue (prefix() + suffix);
    return value != nullptr ? value->load() : 0.0f;
}

// Takes a value in the parameter's own units and normalises it for the host. Unknown IDs and
// non-finite values are ignored. A difference below 1.0e-7 is not written, so choosing the current
// setting again creates no host notification. Each write is a complete gesture of its own, which
// suits single choices; grouping for undo is done by runCommand.
void OrvelMsegEditor::setParameterValue (const juce::String& id, float value)
{
    auto* parameter = parameterState.getParameter (id);
    if (parameter == nullptr || ! std::isfinite (value))
        return;
    const float normalised = parameter->convertTo0to1 (value);
    if (std::abs (normalised - parameter->getValue()) < 1.0e-7f)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

// The slider's number field is a Label among its direct children. refreshControls asks this before
// setting a value, so that typing is not overwritten by a tick.
bool OrvelMsegEditor::isSliderTextBeingEdited (const juce::Component& slider) const
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->isBeingEdited())
                return true;
    return false;
}

namespace
{
// Returns an empty pointer when the parameter does not exist. The control then stays unbound, and
// the reset calls elsewhere work on the empty pointer just as well.
template <typename Attachment, typename Control>
std::unique_ptr<Attachment> attach (juce::AudioProcessorValueTreeState& state, const juce::String& id, Control& control)
{
    if (state.getParameter (id) == nullptr)
        return {};
    return std::make_unique<Attachment> (state, id, control);
}
} // namespace

// Points the whole page at the MSEG in msegIndex. Old attachments go, new ones are made from the
// new prefix, the selection returns to the first point and segment, and a refresh fills in the
// rest.
void OrvelMsegEditor::bindSelectedMseg()
{
    // The setter restores the earlier value on leaving, not plain false. The nested calls below
    // set the same flag, and it stays true until the outermost of them returns.
    const juce::ScopedValueSetter<bool> guard (updatingControls, true);
    // All old attachments are released before new ones are made. Assignment alone would build the
    // new one while the old still listened, and a box set to the new MSEG's value could pass it on
    // to the old MSEG's parameter.
    rateModeAttachment.reset();
    scopeAttachment.reset();
    polarityAttachment.reset();
    gridAttachment.reset();
    loopStartAttachment.reset();
    loopEndAttachment.reset();
    sustainAttachment.reset();

    // The same pairing as in paint: role 6 for MSEG 1 and role 2 for MSEG 2. Change both together,
    // or controls and cards will differ in colour.
    const int role = msegIndex == 0 ? 6 : 2;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &durationSlider, &pointTimeSlider, &pointValueSlider,
                                                                        &curveSlider, &msegSelector, &modeBox, &triggerBox,
                                                                        &syncRateBox, &pointCountBox, &pointSelector, &segmentBox })
        c->getProperties().set ("accentRole", role);

    using Combo = orvel::ui::ParameterComboBoxAttachment;
    const auto p = prefix();
    rateModeAttachment = attach<Combo> (parameterState, p + "RateMode", rateModeBox);
    scopeAttachment = attach<Combo> (parameterState, p + "Scope", scopeBox);
    polarityAttachment = attach<Combo> (parameterState, p + "Polarity", polarityBox);
    gridAttachment = attach<Combo> (parameterState, p + "Grid", gridBox);
    loopStartAttachment = attach<Combo> (parameterState, p + "LoopStart", loopStartBox);
    loopEndAttachment = attach<Combo> (parameterState, p + "LoopEnd", loopEndBox);
    sustainAttachment = attach<Combo> (parameterState, p + "SustainPoint", sustainBox);

    // Must be settled before the two bind calls, which build their parameter IDs from these
    // indices.
    selectedSegment = 0;
    selectedPoint = 0;
    segmentBox.setSelectedId (1, juce::dontSendNotification);
    pointSelector.setSelectedId (1, juce::dontSendNotification);
    bindSelectedSegment();
    bindSelectedPoint();
    refreshControls();
}

// Binds curve and type to selectedSegment. The IDs count from 1, so segment index 0 of MSEG 1 uses
// "mseg1Curve1" and "mseg1SegmentType1". The field is closed before the attachment changes; text
// typed for the old segment could otherwise be entered into the new one.
void OrvelMsegEditor::bindSelectedSegment()
{
    const juce::ScopedValueSetter<bool> guard (updatingControls, true);
    curveSlider.hideTextBox (true); // closes an open value editor, dropping its text
    curveAttachment.reset();
    segmentTypeAttachment.reset();
    const auto s = juce::String (selectedSegment + 1);
    curveAttachment = attach<orvel::ui::ParameterSliderAttachment> (parameterState, prefix() + "Curve" + s, curveSlider);
    segmentTypeAttachment = attach<orvel::ui::ParameterComboBoxAttachment> (parameterState, prefix() + "SegmentType" + s, segmentTypeBox);
}

// Ends any open edit in the graph first, since it belongs to the point being left. Just the value
// gets an attachment here; the time dial is filled by refreshControls and writes through the
// graph.
void OrvelMsegEditor::bindSelectedPoint()
{
    graph.endGestures();
    for (auto* slider : { &pointTimeSlider, &pointValueSlider })
        slider->hideTextBox (true); // closes an open value editor, dropping its text
    pointValueAttachment.reset();
    const auto p = juce::String (selectedPoint + 1);
    pointValueAttachment = attach<orvel::ui::ParameterSliderAttachment> (parameterState, prefix() + "Point" + p, pointValueSlider);
    if (auto* time = parameterState.getParameter (prefix() + "Time" + p))
        pointTimeSlider.setDoubleClickReturnValue (true, time->convertFrom0to1 (time->getDefaultValue()));
}

// Copies parameters and graph state into the controls, then works out what is enabled. It may run
// on a tick in the middle of a user action, so it sets controls without notification, holds
// updatingControls, and leaves a dial alone while it is held or typed into. Selections beyond the
// current point count are corrected here too.
void OrvelMsegEditor::refreshControls()
{
    const juce::ScopedValueSetter<bool> guard (updatingControls, true);
    // EnvelopeMode takes precedence over Mode: when it is on, the box shows "Envelope" whatever
    // Mode holds. TransportRetrigger overrides Retrigger in the same way just below.
    const bool envelope = raw ("EnvelopeMode") >= 0.5f;
    modeBox.setSelectedItemIndex (envelope ? 2 : juce::jlimit (0, 1, (int) raw ("Mode")), juce::dontSendNotification);
    triggerBox.setSelectedItemIndex (raw ("TransportRetrigger") >= 0.5f ? 2 : juce::jlimit (0, 1, (int) raw ("Retrigger")),
                                     juce::dontSendNotification);
    const int extension = (int) raw ("SyncExtension");
    // Extension values 1 to 4 select items 9 to 12, so 3 shows item 11, "1/32". With any other
    // extension value, SyncRate picks among the first nine items.
    syncRateBox.setSelectedItemIndex (extension >= 1 && extension <= 4 ? extension + 8 : juce::jlimit (0, 8, (int) raw ("SyncRate")),
                                      juce::dontSendNotification);

    const bool free = (int) raw ("RateMode") == 0;
    // DurationMs remains the source until the first edit on this page turns on UseDurationMs2.
    const float shown = raw ("UseDurationMs2") >= 0.5f ? raw ("DurationMs2") : raw ("DurationMs");
    if (auto* duration2 = parameterState.getParameter (prefix() + "DurationMs2"))
        durationSlider.setDoubleClickReturnValue (true, duration2->convertFrom0to1 (duration2->getDefaultValue()));
    if (! durationSlider.isMouseButtonDown() && ! isSliderTextBeingEdited (durationSlider))
        durationSlider.setValue (shown, juce::dontSendNotification);
    durationSlider.setEnabled (free);
    durationLabel.setAlpha (free ? 1.0f : 0.45f);
    syncRateBox.setEnabled (! free);
    captionLabels[2].setAlpha (free ? 0.45f : 1.0f);

    // PointCount stores the number of points minus 2. A stored 3 gives 4 segments, 5 points and
    // box index 3, which reads "5". The limits keep at least one segment, which the ranges further
    // down rely on.
    const int segments = juce::jlimit (1, 31, (int) raw ("PointCount") + 1);
    const int points = segments + 1;
    pointCountBox.setSelectedItemIndex (segments - 1, juce::dontSendNotification);

    // Loop points apply in Loop mode outside the envelope. Sustain needs envelope mode together
    // with a scope other than Global.
    const bool loopOn = ! envelope && (int) raw ("Mode") == 1;
    const bool sustainOn = envelope && raw ("Scope") != 0.0f;
    loopStartBox.setEnabled (loopOn);
    loopEndBox.setEnabled (loopOn);
    sustainBox.setEnabled (sustainOn);
    captionLabels[8].setAlpha (loopOn ? 1.0f : 0.45f);
    captionLabels[9].setAlpha (loopOn ? 1.0f : 0.45f);
    captionLabels[10].setAlpha (sustainOn ? 1.0f : 0.45f);

    // The end is kept at least one point after the start. With 5 points and a stored start of 4,
    // the start shows as index 3 and the end as index 4. This limits what is displayed;
    // applyPointCount is what writes such limits to the parameters.
    const int loopStart = juce::jlimit (0, points - 2, (int) raw ("LoopStart"));
    const int loopEnd = juce::jlimit (loopStart + 1, points - 1, (int) raw ("LoopEnd"));
    const int sustain = juce::jlimit (0, points - 2, (int) raw ("SustainPoint"));
    loopStartBox.setSelectedId (loopStart + 1, juce::dontSendNotification);
    loopEndBox.setSelectedId (loopEnd + 1, juce::dontSendNotification);
    sustainBox.setSelectedId (sustain + 1, juce::dontSendNotification);

    // k is the item ID and counts from 1. Start and sustain exclude the last point, so they end at
    // segments. With 5 points and loopStart at index 1, shown as "2", the loop end offers 3, 4 and
    // 5.
    for (int k = 1; k <= 32; ++k)
    {
        loopStartBox.setItemEnabled (k, k <= segments);
        sustainBox.setItemEnabled (k, k <= segments);
        loopEndBox.setItemEnabled (k, loopStart + 1 < k && k <= points);
        pointSelector.setItemEnabled (k, k <= points);
        if (k <= 31)
            segmentBox.setItemEnabled (k, k <= segments);
    }

    // Happens when the point count shrinks, also through automation. Going from 5 points to 3
    // leaves 2 segments, so a selected index 3 becomes 1, with ID 2. During a drag this waits for
    // the refresh at the drag end.
    if (selectedSegment >= segments && ! curveDragging)
    {
        selectedSegment = segments - 1;
        segmentBox.setSelectedId (segments, juce::dontSendNotification);
        bindSelectedSegment();
    }
    if (selectedPoint >= points && ! pointValueDragging)
    {
        selectedPoint = points - 1;
        pointSelector.setSelectedId (points, juce::dontSendNotification);
        bindSelectedPoint();
    }
    graph.setSelection (selectedPoint, selectedSegment);

    // The first and last points have fixed times, so the time dial is enabled for points between
    // them.
    const bool interior = selectedPoint > 0 && selectedPoint < points - 1;
    // False just while a value drag still holds on to a point that the smaller count has removed.
    pointValueSlider.setEnabled (selectedPoint < points);
    pointTimeSlider.setEnabled (interior);
    valueLabel.setAlpha (pointValueSlider.isEnabled() ? 1.0f : 0.45f);
    timeLabel.setAlpha (interior ? 1.0f : 0.45f);
    // The graph gives the time as a fraction of the cycle, the dial shows percent.
    const float time = graph.getPointTime (selectedPoint) * 100.0f;
    if (! pointTimeSlider.isMouseButtonDown() && ! isSliderTextBeingEdited (pointTimeSlider))
        pointTimeSlider.setValue (time, juce::dontSendNotification);

    const auto typeId = prefix() + "SegmentType" + juce::String (selectedSegment + 1);
    // The curve shapes Smooth segments, type 0. A segment without a type parameter counts as
    // Smooth.
    const bool curveOn = selectedSegment < segments
                         && (parameterState.getRawParameterValue (typeId) == nullptr || (int) raw ("SegmentType" + juce::String (selectedSegment + 1)) == 0);
    curveSlider.setEnabled (curveOn);
    curveLabel.setAlpha (curveOn ? 1.0f : 0.45f);

    using orvel::ui::translate;
    using orvel::ui::translateWithArguments;
    // Whole sentences are translated and the numbers are put in as arguments, in keeping with the
    // literal-text property set on the label. In "%2%" the first two characters are the
    // placeholder and the last is a printed percent sign.
    const auto text = translateWithArguments ("POINT %1   %2% time   %3% value",
                                              { juce::String (selectedPoint + 1), twoDecimals (time),
                                                twoDecimals (graph.getPointValue (selectedPoint)) })
                      + "\n" + translate (interior ? "Time stays between adjacent points." : "Endpoint time is fixed.") + "\n"
                      + translateWithArguments (curveOn ? "SEG %1   Smooth curve" : "SEG %1   Curve applies only to Smooth segments.",
                                                { juce::String (selectedSegment + 1) });
    if (selectionLabel.getText() != text)
        selectionLabel.setText (text, juce::dontSendNotification);
}

// Runs several writes as one named undo step. The first flush brings pending edits into the state
// before the new transaction opens, so they do not end up under this name. The second brings in
// the writes made here while the transaction is still the current one.
void OrvelMsegEditor::runCommand (const juce::String& name, const std::function<void()>& writes)
{
    orvel::flushParameterEdits (parameterState);
    processor.undoManager.beginNewTransaction (name);
    writes();
    orvel::flushParameterEdits (parameterState);
}

// A new count can leave point times, loop and sustain out of range, so all are repaired in the
// same undo step. Going from 8 to 4 points with loop 5 to 7 and sustain 6 stores PointCount 2,
// loop 2 to 3 and sustain 2. The start is limited first because the lowest allowed end depends on
// it.
void OrvelMsegEditor::applyPointCount()
{
    runCommand ("Change MSEG point count", [this]
    {
        const int n = juce::jlimit (2, 32, pointCountBox.getSelectedItemIndex() + 2);
        setParameterValue (prefix() + "PointCount", (float) (n - 2));
        graph.repairPointTimes (n);
        const int loopStart = juce::jlimit (0, n - 2, (int) raw ("LoopStart"));
        setParameterValue (prefix() + "LoopStart", (float) loopStart);
        setParameterValue (prefix() + "LoopEnd", (float) juce::jlimit (loopStart + 1, n - 1, (int) raw ("LoopEnd")));
        setParameterValue (prefix() + "SustainPoint", (float) juce::jlimit (0, n - 2, (int) raw ("SustainPoint")));
    });
    refreshControls();
}

// Envelope also sets Scope to 1, Poly, as sustain is available there and not in Global. Leaving
// Envelope does not bring the earlier scope back. Mode keeps its value while the envelope is on.
void OrvelMsegEditor::applyMode()
{
    runCommand ("Change MSEG mode", [this]
    {
        const int item = modeBox.getSelectedItemIndex();
        if (item == 2)
        {
            setParameterValue (prefix() + "EnvelopeMode", 1.0f);
            setParameterValue (prefix() + "Scope", 1.0f);
        }
        else
        {
            setParameterValue (prefix() + "EnvelopeMode", 0.0f);
            setParameterValue (prefix() + "Mode", (float) juce::jlimit (0, 1, item));
        }
    });
    refreshControls();
}

// Choosing Transport leaves Retrigger as it was; the other items switch the transport flag off
// first in order, then store 0 or 1. There is no refresh here: the next timer tick notices the
// changed parameters.
void OrvelMsegEditor::applyTrigger()
{
    runCommand ("Change MSEG trigger", [this]
    {
        const int item = triggerBox.getSelectedItemIndex();
        if (item == 2)
        {
            setParameterValue (prefix() + "TransportRetrigger", 1.0f);
        }
        else
        {
            setParameterValue (prefix() + "TransportRetrigger", 0.0f);
            setParameterValue (prefix() + "Retrigger", (float) juce::jmax (0, item));
        }
    });
}

// The reverse of the mapping in refreshControls. Item 10, "16 Bars", stores extension 2 and leaves
// SyncRate alone; item 5, "1/8", stores extension 0 and SyncRate 5. The extension has to be
// cleared in the second case, or it would go on hiding SyncRate.
void OrvelMsegEditor::applySyncRate()
{
    runCommand ("Change MSEG sync rate", [this]
    {
        const int item = syncRateBox.getSelectedItemIndex();
        if (item >= 9 && item <= 12)
        {
            setParameterValue (prefix() + "SyncExtension", (float) (item - 8));
        }
        else
        {
            setParameterValue (prefix() + "SyncExtension", 0.0f);
            setParameterValue (prefix() + "SyncRate", (float) juce::jmax (0, item));
        }
    });
}

// Returns before comparing anything while the page is not showing. Changes made in the meantime
// therefore stay unrecorded and are found on the first tick after it shows again.
void OrvelMsegEditor::timerCallback()
{
    auto& environment = orvel::ui::editorEnvironment();
    if (! environment.isShowing (*this))
        return;
    const auto now = environment.nowMs();
    if (shownPictureChanged())
    {
        lastChangeMs = now;
        refreshControls();
        graph.repaint();
    }
    // A second without a change: the timer only looks for one from another
    // thread (a host's automation); the message thread's wake it at once.
    const int interval = orvel::ui::timerIntervalFor (now, lastChangeMs, liveIntervalMs);
    // Starting the timer begins its countdown anew, so this is done just when the interval really
    // differs.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

// When the helper reports true, idle time is counted from now, so that a long rest does not count
// as time without a change.
void OrvelMsegEditor::setResting (bool editorResting)
{
    if (timerWhileShowing.followEditorRest (editorResting, liveIntervalMs))
        lastChangeMs = orvel::ui::editorEnvironment().nowMs();
}

// Raises a slowed timer to the live rate. A stopped timer stays stopped, since starting and
// stopping are handled elsewhere.
void OrvelMsegEditor::wakeFromRest()
{
    lastChangeMs = orvel::ui::editorEnvironment().nowMs();
    if (isTimerRunning() && getTimerInterval() != liveIntervalMs)
        startTimer (liveIntervalMs);
}

// Compares everything the page draws from with what it saw last time, and records the new values
// as it goes. A change is thus reported once; calling this from a second place would take the
// report away from timerCallback.
bool OrvelMsegEditor::shownPictureChanged()
{
    // On a change of MSEG the pointers to its parameter values are collected once, which spares
    // the ticks any lookup by ID. The stored values start as NaN, which equals nothing, so the
    // first comparison reports a change.
    if (shownMseg != msegIndex)
    {
        shownMseg = msegIndex;
        shownParameters.clear();
        const auto p = prefix();
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID.startsWith (p))
                if (auto* value = parameterState.getRawParameterValue (withId->paramID))
                    shownParameters.push_back (value);
        shownValues.assign (shownParameters.size(), std::numeric_limits<float>::quiet_NaN());
        shownPoint = -1;
    }

    bool changed = false;
    for (size_t i = 0; i < shownParameters.size(); ++i)
    {
        // Relaxed order is enough: each value is looked at by itself and no other data depends on
        // it.
        const float value = shownParameters[i]->load (std::memory_order_relaxed);
        if (! (value == shownValues[i])) // a NaN always counts as a change
        {
            shownValues[i] = value;
            changed = true;
        }
    }
    // The selection text is translated when it is written, so a language change must trigger a
    // refresh even though no parameter moved.
    const int language = orvel::ui::getLanguageChangeCount();
    if (shownPoint != selectedPoint || shownSegment != selectedSegment || shownLanguage != language)
    {
        shownPoint = selectedPoint;
        shownSegment = selectedSegment;
        shownLanguage = language;
        changed = true;
    }
    return changed;
}

// A page hidden in the middle of a drag might not get the drag end, so open graph gestures are
// closed here and unfinished typing is dropped.
void OrvelMsegEditor::visibilityChanged()
{
    if (isShowing())
        return;
    graph.endGestures();
    for (auto* slider : { &pointTimeSlider, &pointValueSlider })
        slider->hideTextBox (true); // closes an open value editor, dropping its text
}

// Places the controls at fixed offsets that must agree with the cards drawn in paint. The
// generator rows count from the top, the inspector row from the bottom, and the graph takes the
// height in between.
void OrvelMsegEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    // The rows start below the card's title band, clear of its title and subtitle.
    msegSelector.setBounds (34, 126, 125, 28);
    const int colW = (W - 202) / 6;
    juce::ComboBox* boxes[11] { &modeBox, &rateModeBox, &syncRateBox, &triggerBox, &scopeBox, &polarityBox,
                                &pointCountBox, &gridBox, &loopStartBox, &loopEndBox, &sustainBox };
    // Six columns, so the first row holds boxes 0 to 5 and the second 6 to 10. At a width of 1402,
    // colW is 200, and box 7 (GRID) lands at x 368 with its caption at y 170 and the box at y 188.
    for (int k = 0; k < 11; ++k)
    {
        const int x = 168 + (k % 6) * colW;
        captionLabels[(size_t) k].setBounds (x, 105 + (k / 6) * 65, colW - 5, 18);
        boxes[k]->setBounds (x, 123 + (k / 6) * 65, colW - 5, 28);
    }
    durationLabel.setBounds (34, 163, 125, 18);
    durationSlider.setBounds (34, 180, 125, 76);
    // At a height of 800 the graph is 333 high and ends at 649. Below a height of 455 it gets no
    // height at all, leaving the room to the inspector.
    graph.setBounds (40, 316, juce::jmax (0, W - 80), H - 350 < 105 ? 0 : juce::jmax (0, H - 467));

    // At a height of 800 this is 695, so the highest inspector captions start at 659, ten units
    // under the graph. For heights under 455 it stays at 350, so the row does not climb into the
    // generator card.
    const int top = H - juce::jmin (H - 350, 105);
    selectedPointLabel.setBounds (44, top - 32, 130, 18);
    pointSelector.setBounds (44, top - 12, 130, 28);
    timeLabel.setBounds (189, top - 36, 115, 18);
    pointTimeSlider.setBounds (189, top - 20, 115, 78);
    valueLabel.setBounds (314, top - 36, 115, 18);
    pointValueSlider.setBounds (314, top - 20, 115, 78);
    captionLabels[11].setBounds (474, top - 32, 145, 18);
    segmentBox.setBounds (474, top - 12, 145, 28);
    captionLabels[12].setBounds (629, top - 32, 145, 18);
    segmentTypeBox.setBounds (629, top - 12, 145, 28);
    curveLabel.setBounds (784, top - 36, 115, 18);
    curveSlider.setBounds (784, top - 20, 115, 78);
    // Takes the width left over on the right, but at least 100, so on a narrow page it can run
    // past the edge.
    selectionLabel.setBounds (929, top - 32, juce::jmax (100, W - 978), 82);
}

// Draws the background, header and two cards behind the child controls. The accent follows
// msegIndex, so switching the MSEG needs a repaint of the page as well as new bindings.
void OrvelMsegEditor::paint (juce::Graphics& g)
{
    const auto palette = paletteOf (*this);
    const auto accent = msegIndex == 0 ? palette.accentRole6 : palette.accentRole2;
    const auto bounds = getLocalBounds();
    const float W = (float) getWidth(), H = (float) getHeight();
    orvel::ui::drawPageBackdrop (g, bounds, palette, accent);
    orvel::ui::drawPageHeader (g, bounds, palette, "MSEG / CURVE STUDIO",
                               "Shape multi-segment envelopes, edit points and build loops.", false, true);
    // A faint radial wash: beyond its radius it is fully transparent and
    // leaves every pixel as it was, so only the circle's box is filled.
    const juce::ColourGradient wash (palette.accentRole1.withAlpha (0.026f), 0.58f * W, 80.0f,
                                     juce::Colours::transparentBlack, 0.78f * W, 430.0f, true);
    // The gradient's second point marks its edge, so the distance is the radius. At a width of
    // 1000 the points are (580, 80) and (780, 430), which gives about 403. The filled box is
    // therefore some 806 units square, one pixel larger on each side against rounding, and cut to
    // the page.
    const float washRadius = wash.point1.getDistanceFrom (wash.point2);
    g.setGradientFill (wash);
    g.fillRect (bounds.getIntersection (juce::Rectangle<float> (2.0f * washRadius, 2.0f * washRadius)
                                            .withCentre (wash.point1)
                                            .getSmallestIntegerContainer()
                                            .expanded (1)));
    g.setColour (palette.outline.withAlpha (0.45f));
    g.drawHorizontalLine (58, 22.0f, W - 22.0f);

    // This card spans y 70.5 to 259.5 and has to enclose the duration dial, which ends at 256. The
    // editor card below begins at 270.5 and ends 40.5 above the bottom edge. Both sizes stop at
    // zero, so a very small page gives no negative rectangles.
    const juce::Rectangle<float> generator (20.5f, 70.5f, juce::jmax (0.0f, W - 41.0f), 189.0f);
    const juce::Rectangle<float> editor (20.5f, 270.5f, juce::jmax (0.0f, W - 41.0f), juce::jmax (0.0f, H - 311.0f));
    orvel::ui::drawPanelCard (g, generator, palette, accent, true, true);
    orvel::ui::drawSectionTab (g, generator, palette, accent, "GENERATOR", "MODE / CLOCK / TRIGGER / SCOPE / POLARITY / POINTS", true);
    orvel::ui::drawPanelCard (g, editor, palette, accent, true, true);
    orvel::ui::drawSectionTab (g, editor, palette, accent, "CURVE EDITOR", "2-32 POINTS / CUSTOM TIME / LOOP / SUSTAIN / SEGMENT TYPE", true);
}
