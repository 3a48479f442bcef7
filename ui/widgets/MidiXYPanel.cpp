// The MIDI XY side panel.
#include "ui/widgets/SidePanels.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/DrawingSupport.h"

namespace
{
// Observed positions run from 0 to 1, so this is four percent of the travel. An axis seen only
// between 0.50 and 0.53 keeps APPLY disabled.
constexpr float minimumCalibrationSpan = 0.04f;

// Index 0 is X and anything else is Y, the same order as the axes array and the observed limits.
// The reference points into the caller's mapping, so writing through it changes that copy, which
// still has to be handed to the processor.
orvel::HardwareXYAxis& axisOf (orvel::HardwareXYMapping& mapping, size_t a)
{
    return a == 0 ? mapping.x : mapping.y;
}

// Item ids are the controller number plus one, because a combo box uses id 0 for no selection;
// controller 16 has id 17. Clearing drops the current selection, so the caller has to select again
// afterwards.
void fillControllerBox (juce::ComboBox& box, int count)
{
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < count; ++i)
        box.addItem (juce::String (i), i + 1);
}
} // namespace

OrvelMidiXYPanel::OrvelMidiXYPanel (OrvelAudioProcessor& owner) : processor (owner)
{
    setComponentID ("midi.xy.panel");
    setWantsKeyboardFocus (true);

    closeButton.setComponentID ("midi.xy.close");
    closeButton.setButtonText ("X");
    closeButton.onClick = [this] { setVisible (false); };

    enabledToggle.setComponentID ("midi.xy.enabled");
    enabledToggle.setButtonText ("MIDI XY");
    autoDepthToggle.setComponentID ("midi.xy.autoDepth");
    autoDepthToggle.setButtonText ("AUTO DEPTH");
    enabledToggle.onClick = [this] { applyControls(); };
    autoDepthToggle.onClick = [this] { applyControls(); };

    for (size_t a = 0; a < axes.size(); ++a)
    {
        auto& axis = axes[a];
        const juce::String prefix = a == 0 ? "midi.xy.x." : "midi.xy.y.";
        axis.source.setComponentID (prefix + "source");
        // The id is the stored source number plus one: Off is 0, MIDI CC 1, 14-bit CC 2, Pitch
        // Bend 3 and Channel Pressure 4. Reordering these texts would change what a stored mapping
        // means.
        int id = 1;
        for (const auto* text : { "Off", "MIDI CC", "14-bit CC", "Pitch Bend", "Channel Pressure" })
            axis.source.addItem (text, id++);
        axis.controller.setComponentID (prefix + "cc");
        fillControllerBox (axis.controller, 128);
        axis.channel.setComponentID (prefix + "channel");
        // Omni is stored as channel 0. Channel 5 has id 6 and is stored as 5.
        axis.channel.addItem ("Omni", 1);
        for (int channel = 1; channel <= 16; ++channel)
            axis.channel.addItem (juce::String (channel), channel + 1);
        axis.invert.setComponentID (prefix + "invert");
        axis.invert.setButtonText ("INVERT");
        axis.learn.setComponentID (prefix + "learn");
        axis.learn.setButtonText ("LEARN");

        for (auto* slider : { &axis.minimum, &axis.maximum })
        {
            slider->setSliderStyle (juce::Slider::LinearBar);
            // The sliders work in percent while the mapping holds 0 to 1, so applyControls divides
            // by 100 and refreshControls multiplies.
            slider->setRange (0.0, 100.0, 0.1);
            slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 62, 24);
            slider->setTextValueSuffix (" %");
            slider->onValueChange = [this] { applyControls(); };
        }
        axis.minimum.setComponentID (prefix + "minimum");
        axis.maximum.setComponentID (prefix + "maximum");

        for (auto* box : { &axis.source, &axis.controller, &axis.channel })
            box->onChange = [this] { applyControls(); };
        axis.invert.onClick = [this] { applyControls(); };
        axis.learn.onClick = [this, a]
        {
            // The low two bits of learnState hold the learning axis plus one, with 0 for none.
            // Pressing the button of the axis being learned cancels it; pressing the other one
            // starts learning there instead.
            if ((int) (processor.hardwareXY.learnState.load() & 3u) == (int) a + 1)
                processor.hardwareXY.learnState = 0;
            else
                processor.beginHardwareXYLearn ((int) a);
            refreshControls();
        };
    }

    calibrateButton.setComponentID ("midi.xy.calibrate");
    calibrateButton.setButtonText ("CALIBRATE");
    calibrateButton.onClick = [this]
    {
        const auto mapping = processor.hardwareXY.getMapping();
        // With both sources Off there is no input to measure, so calibration does not start.
        if (mapping.x.source == 0 && mapping.y.source == 0)
            return;
        auto& control = processor.hardwareXY;
        control.learnState = 0;
        // The flag goes down before the limits are reset and comes up after both axes are done, so
        // a calibration does not begin with limits left over from the last one. Learning is ended
        // first, so the two modes do not overlap when started from here.
        control.calibrating = false;
        for (size_t a = 0; a < 2; ++a)
        {
            // A minimum of 1 above a maximum of 0 means no reading yet. The span is then -1, which
            // fails the width test in refreshControls, and paint shows dashes instead of numbers.
            control.observedMinimum[a] = 1.0f;
            control.observedMaximum[a] = 0.0f;
        }
        control.calibrating = true;
        refreshControls();
    };

    applyButton.setComponentID ("midi.xy.apply");
    applyButton.setButtonText ("APPLY");
    applyButton.onClick = [this]
    {
        // A refusal (no calibration, or an axis that has not moved far enough)
        // saves nothing, so it says nothing about the last save.
        const auto result = processor.applyHardwareXYCalibration();
        if (result.wasApplied())
            saved = (bool) result;
        refreshControls();
    };

    cancelButton.setComponentID ("midi.xy.cancel");
    cancelButton.setButtonText ("CANCEL");
    cancelButton.onClick = [this]
    {
        cancelLearnAndCalibration();
        refreshControls();
    };

    resetRangeButton.setComponentID ("midi.xy.resetRange");
    resetRangeButton.setButtonText ("RESET RANGE");
    resetRangeButton.onClick = [this] { resetRange(); };

    commonButton.setComponentID ("midi.xy.common");
    commonButton.setButtonText ("CC 16 / 17");
    commonButton.onClick = [this]
    {
        // Starts from a fresh mapping, so both axes are replaced completely: source 1 (MIDI CC),
        // controllers 16 and 17, channel 0 (Omni), full range and no inversion.
        orvel::HardwareXYMapping mapping;
        mapping.enabled = true;
        mapping.autoDepth = true;
        mapping.x = { 1, 16, 0, 0.0f, 1.0f, false };
        mapping.y = { 1, 17, 0, 0.0f, 1.0f, false };
        saved = processor.setHardwareXYMapping (mapping, true);
        refreshControls();
    };

    for (auto& axis : axes)
        for (auto* child : std::initializer_list<juce::Component*> { &axis.source, &axis.controller, &axis.channel,
                                                                     &axis.minimum, &axis.maximum, &axis.invert, &axis.learn })
            addAndMakeVisible (child);
    for (auto* child : std::initializer_list<juce::Component*> { &enabledToggle, &autoDepthToggle, &closeButton, &calibrateButton,
                                                                 &applyButton, &cancelButton, &resetRangeButton, &commonButton })
        addAndMakeVisible (child);

    // Loads the stored mapping into the controls, which have no selection or toggle state of their
    // own until this runs.
    refreshControls();
}

// Learning and calibration live in the processor, which the panel only refers to. Without the
// cancel they would stay switched on with no panel left to end them.
OrvelMidiXYPanel::~OrvelMidiXYPanel()
{
    stopTimer();
    cancelLearnAndCalibration();
}

// Shared by the CANCEL button, hiding and destruction. It changes the processor's state only and
// leaves the mapping alone, so a caller that stays visible refreshes the controls itself.
void OrvelMidiXYPanel::cancelLearnAndCalibration()
{
    processor.hardwareXY.learnState = 0;
    processor.hardwareXY.calibrating = false;
}

// The refresh comes before the timer so the panel does not open with stale values for the first
// eighth of a second. Hiding ends any learning or calibration, so the close button also acts as a
// cancel.
void OrvelMidiXYPanel::visibilityChanged()
{
    if (isVisible())
    {
        refreshControls();
        startTimerHz (8);
        timerWhileShowing.update();
    }
    else
    {
        stopTimer();
        cancelLearnAndCalibration();
    }
}

// Polling picks up what changes outside the panel's own handlers, such as the observed limits
// widening while the pad is moved.
void OrvelMidiXYPanel::timerCallback()
{
    refreshControls();
}

// Any edited control leads here, and all of them are read back together. Starting from the current
// mapping keeps any value that has no control. The closing refresh shows what the processor now
// holds, which need not be exactly what was sent.
void OrvelMidiXYPanel::applyControls()
{
    // refreshControls sets this while it fills the controls. A notification arriving then would
    // otherwise store a half-filled panel as the new mapping.
    if (updating)
        return;

    auto mapping = processor.hardwareXY.getMapping();
    mapping.enabled = enabledToggle.getToggleState();
    mapping.autoDepth = autoDepthToggle.getToggleState();
    for (size_t a = 0; a < axes.size(); ++a)
    {
        auto& controls = axes[a];
        auto& axis = axisOf (mapping, a);
        // With nothing selected the id is 0, and the subtraction gives -1; jmax turns that into 0,
        // meaning Off here, controller 0 or Omni below.
        axis.source = juce::jmax (0, controls.source.getSelectedId() - 1);
        axis.controller = juce::jmax (0, controls.controller.getSelectedId() - 1);
        axis.channel = juce::jmax (0, controls.channel.getSelectedId() - 1);
        axis.inverted = controls.invert.getToggleState();
        axis.minimum = (float) (controls.minimum.getValue() / 100.0);
        axis.maximum = (float) (controls.maximum.getValue() / 100.0);
    }
    saved = processor.setHardwareXYMapping (mapping, true);
    refreshControls();
}

// Edits the mapping instead of the sliders, so one save covers both axes. Source, controller,
// channel and inversion are kept, and the refresh then moves the sliders to 0 and 100.
void OrvelMidiXYPanel::resetRange()
{
    auto mapping = processor.hardwareXY.getMapping();
    for (auto* axis : { &mapping.x, &mapping.y })
    {
        axis->minimum = 0.0f;
        axis->maximum = 1.0f;
    }
    saved = processor.setHardwareXYMapping (mapping, true);
    refreshControls();
}

// Copies the processor's state into the controls without notifications, so showing a value does
// not save it again. It runs after each edit and on every timer tick, so it has to stay cheap and
// must not disturb a control in use.
void OrvelMidiXYPanel::refreshControls()
{
    // Puts the old value back on every way out of the function, so the guard cannot stay set.
    const juce::ScopedValueSetter<bool> writing (updating, true);
    auto mapping = processor.hardwareXY.getMapping();
    const auto& control = processor.hardwareXY;
    const auto learnAxis = (int) (control.learnState.load() & 3u);
    const bool calibrating = control.calibrating.load();

    enabledToggle.setToggleState (mapping.enabled, juce::dontSendNotification);
    autoDepthToggle.setToggleState (mapping.autoDepth, juce::dontSendNotification);

    // An axis set to Off takes no part in either flag, so X can be calibrated alone while Y is
    // unused.
    bool anySource = false, rangesWide = true;
    for (size_t a = 0; a < axes.size(); ++a)
    {
        auto& controls = axes[a];
        const auto& axis = axisOf (mapping, a);
        controls.source.setSelectedId (axis.source + 1, juce::dontSendNotification);
        // A 14-bit controller in MIDI pairs numbers 0 to 31 with 32 to 63 for the low bits, so
        // only the first 32 can be chosen.
        const auto count = axis.source == 2 ? 32 : 128;
        // Refilled only when the length changes, because doing it on each tick would rebuild the
        // list eight times a second. It has to come before the selection below, which clearing
        // would lose.
        if (controls.controller.getNumItems() != count)
            fillControllerBox (controls.controller, count);
        controls.controller.setSelectedId (axis.controller + 1, juce::dontSendNotification);
        // Pitch bend and channel pressure carry no controller number, so the box is disabled for
        // them and for Off.
        controls.controller.setEnabled (axis.source == 1 || axis.source == 2);
        controls.channel.setSelectedId (axis.channel + 1, juce::dontSendNotification);
        controls.invert.setToggleState (axis.inverted, juce::dontSendNotification);
        // A slider under a held mouse button belongs to the user.
        if (! controls.minimum.isMouseButtonDown())
            controls.minimum.setValue (axis.minimum * 100.0, juce::dontSendNotification);
        if (! controls.maximum.isMouseButtonDown())
            controls.maximum.setValue (axis.maximum * 100.0, juce::dontSendNotification);
        controls.learn.setButtonText (learnAxis == (int) a + 1 ? "CANCEL" : "LEARN");

        if (axis.source != 0)
        {
            anySource = true;
            // Limits of 0.20 and 0.90 give 0.70 and pass. One narrow axis is enough to hold APPLY
            // back for both.
            if (control.observedMaximum[a].load() - control.observedMinimum[a].load() < minimumCalibrationSpan)
                rangesWide = false;
        }
    }

    applyButton.setEnabled (calibrating && rangesWide);
    cancelButton.setEnabled (calibrating || learnAxis != 0);
    calibrateButton.setEnabled (anySource);

    // The controls repaint themselves when they change; the panel's own
    // picture only when what it shows did, not on every poll.
    orvel::ui::PictureKey shown;
    // The key has to cover all the changing state that paint draws: the status line, the
    // calibration flag and, during calibration, the four limits. Anything new drawn from processor
    // state belongs here too, or it will not be repainted when it changes.
    shown.add (getStatusText()).add (calibrating);
    if (calibrating)
        for (size_t a = 0; a < 2; ++a)
            shown.add (control.observedMinimum[a].load()).add (control.observedMaximum[a].load());
    if (shown.get() != shownKey)
    {
        shownKey = shown.get();
        repaint();
    }
}

// The order sets the priority. A failed save hides the learning and calibration hints until a
// later save succeeds, and learning comes before calibration.
juce::String OrvelMidiXYPanel::getStatusText() const
{
    const auto learnAxis = (int) (processor.hardwareXY.learnState.load() & 3u);
    if (! saved)
        return "Could not save the preference.";
    if (learnAxis == 1)
        return "Move the pad horizontally.";
    if (learnAxis == 2)
        return "Move the pad vertically.";
    if (processor.hardwareXY.calibrating.load())
        return "Move through all corners, then apply.";
    return "Controls the current XY scene. Settings survive preset changes.";
}

void OrvelMidiXYPanel::resized()
{
    const auto W = getWidth();
    closeButton.setBounds (W - 38, 12, 26, 24);
    enabledToggle.setBounds (20, 55, 140, 28);
    autoDepthToggle.setBounds (178, 55, 150, 28);
    for (size_t a = 0; a < axes.size(); ++a)
    {
        auto& axis = axes[a];
        // The Y controls sit 98 pixels below the X controls, at 216 instead of 118. paint uses the
        // same offset for its labels, so the two have to change together.
        const auto b = a == 0 ? 0 : 98;
        axis.source.setBounds (40, 118 + b, 145, 27);
        axis.controller.setBounds (193, 118 + b, 63, 27);
        axis.channel.setBounds (264, 118 + b, 77, 27);
        axis.invert.setBounds (350, 118 + b, 100, 27);
        axis.learn.setBounds (460, 118 + b, 146, 27);
        axis.minimum.setBounds (75, 152 + b, 205, 25);
        axis.maximum.setBounds (356, 152 + b, 250, 25);
    }
    // Only the close button follows the panel's width. The rest have fixed places reaching x =
    // 606, so a narrower panel would cut them off.
    calibrateButton.setBounds (20, 337, 112, 28);
    applyButton.setBounds (140, 337, 78, 28);
    cancelButton.setBounds (226, 337, 90, 28);
    resetRangeButton.setBounds (324, 337, 133, 28);
    commonButton.setBounds (465, 337, 141, 28);
}

void OrvelMidiXYPanel::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    // The colours come from this look and feel, so without it the background and labels are not
    // drawn. The child controls still paint themselves.
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& p = orvelLookAndFeel->getPalette();
    const auto W = getWidth();
    const auto left = juce::Justification::centredLeft;

    g.setColour (p.widgetBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (p.accentOutline);
    // The half pixel inset puts the one pixel outline on whole pixels, and jmax keeps the size
    // from going negative while the panel is empty.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, W - 1), (float) juce::jmax (0, getHeight() - 1), 6.0f, 1.0f);

    g.setColour (p.text);
    g.setFont (orvel::ui::makeFont (16.0f, juce::Font::bold));
    orvel::ui::drawLocalisedLine (g, "MIDI XY", { 20, 15, juce::jmax (0, W - 70), 27 }, left);

    g.setColour (p.secondaryText);
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    orvel::ui::drawLocalisedLine (g, "Source", { 40, 91, 145, 22 }, left);
    orvel::ui::drawLocalisedLine (g, "CC", { 193, 91, 63, 22 }, left);
    orvel::ui::drawLocalisedLine (g, "CHANNEL", { 264, 91, 90, 22 }, left);

    const auto& control = processor.hardwareXY;
    const bool calibrating = control.calibrating.load();
    for (int a = 0; a < 2; ++a)
    {
        const auto b = a == 0 ? 0 : 98;
        g.setColour (p.text);
        g.setFont (orvel::ui::makeFont (14.0f, juce::Font::bold));
        orvel::ui::drawScaledText (g, a == 0 ? "X" : "Y", { 18, 118 + b, 20, 27 }, juce::Justification::centred, 1, 1.0f);
        g.setColour (p.secondaryText);
        g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
        orvel::ui::drawLocalisedLine (g, "MIN", { 40, 152 + b, 35, 25 }, left);
        orvel::ui::drawLocalisedLine (g, "MAX", { 316, 152 + b, 38, 25 }, left);

        if (calibrating)
        {
            const auto lo = control.observedMinimum[(size_t) a].load(), hi = control.observedMaximum[(size_t) a].load();
            // Limits of 0.125 and 0.875 read 12.5 - 87.5 %. The dashes remain while the minimum is
            // still above the maximum, as it is right after a reset.
            const juce::String range = lo <= hi ? juce::String (lo * 100.0f, 1) + " - " + juce::String (hi * 100.0f, 1) + " %"
                                                : juce::String ("--");
            orvel::ui::drawScaledText (g, range, { 350, 174 + b, 256, 20 },
                                       orvel::ui::justificationForText (range, left), 1, 0.72f);
        }
    }

    g.setColour (p.secondaryText);
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, getStatusText(), { 20, 303, juce::jmax (0, W - 40), 30 }, left, 2, 0.72f);
    orvel::ui::drawLocalisedText (g, "Enable MIDI input in your host or standalone audio settings.",
                                  { 20, 380, juce::jmax (0, W - 40), 30 }, left, 2, 0.72f);
}
