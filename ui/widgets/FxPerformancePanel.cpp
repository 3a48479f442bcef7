/*
 * Drives the performance strip and animated picture for one selected effect slot. Control handlers
 * write slot parameters inside named undo steps, while a timer calls refresh, which reads the
 * parameters back into the controls without notifications and decides whether the picture needs
 * repainting. The type last seen by refresh, kept in shownType, selects the hold parameter, the
 * layout, the drawing and the mouse behaviour. Anything still held, such as the hold button or an
 * EQ drag, must therefore be released before the slot or type changes, because parameter names are
 * built from the current selection. Menus and file dialogs finish later through guarded callbacks.
 */
#include "ui/widgets/FxPerformancePanel.h"
#include "processor/OrvelParameterState.h"

#include "processor/FxPresets.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/FxTypes.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace
{
constexpr int headerHeight = 35;

juce::Colour accentForRole (const OrvelPalette& p, int role)
{
    const juce::Colour roles[] { p.accentRole1, p.accentRole2, p.accentRole3, p.accentRole4,
                                 p.accentRole5, p.accentRole6, p.accentRole7 };
    // Roles count from 1, so role 3 reads index 2; any role outside 1 to 7 falls back to the
    // general accent.
    return role >= 1 && role <= 7 ? roles[role - 1] : p.accent;
}

// Reads a choice-like parameter as an integer, dropping any fraction. A missing parameter or a
// non-finite value reads as 0.
int truncatedRaw (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    if (const auto* v = state.getRawParameterValue (id))
    {
        const auto x = v->load();
        // The clamp comes before the cast because converting a float outside the range of int is
        // undefined behaviour.
        return std::isfinite (x) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, x) : 0;
    }
    return 0;
}

float rawOrZero (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    if (const auto* v = state.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

// Magnitude of the cookbook bell at angular frequency w.
double bellMagnitude (double w, double f0, double gainDb, double q, double sampleRate)
{
    // At the centre frequency the response works out to a squared. For 12 dB, a is about 1.995 and
    // its square about 3.98, which is 12 dB again; for 0 dB the numerator equals the denominator
    // and the curve is flat.
    const auto a = std::pow (10.0, gainDb / 40.0);
    // Capping the centre at 0.45 of the sample rate keeps w0 at or below 0.9 pi, so its sine, and
    // with it the bandwidth term, stays positive.
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * juce::jmin (f0, 0.45 * sampleRate) / sampleRate;
    const auto alpha = std::sin (w0) / (2.0 * juce::jmax (q, 0.1));
    const auto c = -2.0 * std::cos (w0);
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const auto num = (1.0 + alpha * a) + c * z1 + (1.0 - alpha * a) * z2;
    const auto den = (1.0 + alpha / a) + c * z1 + (1.0 - alpha / a) * z2;
    // The floor keeps the caller's log10 away from zero; it corresponds to -180 dB.
    return juce::jmax (1.0e-9, std::abs (num / den));
}
} // namespace

//==============================================================================
FxPerformancePanel::FxPerformancePanel (OrvelAudioProcessor& p) : processor (p)
{
    setComponentID ("fx.performance");

    const juce::StringArray keys { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Item ids start at 1 because a combo box uses 0 for no selection. The change handler
    // subtracts 1 before storing and refresh adds it back, so "C" is id 1 and stored as 0.
    keyBox.addItemList (keys, 1);
    scaleBox.addItemList ({ "Major", "Natural Minor", "Harmonic Minor", "Dorian", "Mixolydian", "Major Pentatonic" }, 1);
    qualityBox.addItem ("ECO", 1);
    qualityBox.addItem ("HIGH", 2);
    holdButton.setComponentID ("fx.hold");
    // Latch and match flip their own toggle state on a click, so their handlers read the new
    // state. Hold does not: its lit state is set by refresh from the parameter.
    latchButton.setClickingTogglesState (true);
    matchButton.setClickingTogglesState (true);

    for (auto* c : std::initializer_list<juce::Component*> { &keyBox, &scaleBox, &holdButton, &latchButton, &midiCcButton,
                                                             &storeAButton, &compareButton, &qualityBox, &presetsButton,
                                                             &matchButton })
        addAndMakeVisible (c);

    // Builds the handler shared by the three combo boxes. The suffix and undo name are kept as
    // plain pointers, so callers must pass text that outlives the panel, such as string literals.
    const auto choice = [this] (juce::ComboBox& box, const char* suffix, const char* undoName)
    {
        box.onChange = [this, &box, suffix, undoName]
        {
            beginUndoStep (undoName);
            setSlotParameterValue (suffix, box.getSelectedId() - 1);
            endUndoStep();
        };
    };
    choice (qualityBox, "Quality", "Change FX quality");
    choice (keyBox, "PitchP5", "Change FX key");
    choice (scaleBox, "PitchP6", "Change FX scale");

    latchButton.onClick = [this]
    {
        beginUndoStep ("Change FX hold latch");
        setSlotParameterValue ("HoldLatch", latchButton.getToggleState() ? 1.0 : 0.0);
        endUndoStep();
    };
    // This fires on every button state change, hovering included; applyHoldRule filters out those
    // that are not a press or a release.
    holdButton.onStateChange = [this] { applyHoldRule(); };
    midiCcButton.onClick = [this] { showControllerMenu(); };
    storeAButton.onClick = [this] { processor.storeFxSlotCompareA (selectedSlot); };
    compareButton.onClick = [this] { processor.swapFxSlotCompare (selectedSlot); };
    presetsButton.onClick = [this] { showPresets(); };
    matchButton.onClick = [this]
    {
        if (auto* parameter = processor.parameterState.getParameter ("fxLevelMatch"))
        {
            beginUndoStep ("Change FX level match");
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (matchButton.getToggleState() ? 1.0f : 0.0f);
            parameter->endChangeGesture();
            endUndoStep();
        }
    };

    startTimer (liveIntervalMs);
    timerWhileShowing.update();
    // The callback restores the fast timer rate after the picture has rested, and it refers to
    // this panel, so the destructor drops it before anything else.
    wakeOnActivity = std::make_unique<orvel::ui::WakeOnActivity> (processor, processor.parameterState.state, *this,
                                                                  [this] { wakeFromRest(); });
}

FxPerformancePanel::~FxPerformancePanel()
{
    // The order matters: with the waker gone nothing can speed the timer up again, and with the
    // timer stopped no refresh runs during the teardown below.
    wakeOnActivity.reset();
    stopTimer();
    // Forcing the button up runs applyHoldRule, so an unlatched hold is written back to 0 instead
    // of staying engaged after the panel is gone.
    holdButton.setState (juce::Button::buttonNormal);
    endEqDrag();
    endUndoStep();
    fileChooser.reset();
}

//==============================================================================
void FxPerformancePanel::beginUndoStep (const juce::String& name)
{
    // Steps do not nest. One that is still open is closed first, so its writes are filed before
    // the new name takes effect.
    endUndoStep();
    auto& state = processor.parameterState;
    orvel::flushParameterEdits (state); // flushes earlier changes into whatever step was open
    if (state.undoManager != nullptr)
        state.undoManager->beginNewTransaction (name);
    undoStepOpen = true;
}

// Closes the open step, or does nothing if there is none, which lets cleanup paths call it freely.
// The unnamed transaction started at the end keeps later edits from joining this action's undo
// entry.
void FxPerformancePanel::endUndoStep()
{
    if (! undoStepOpen)
        return;
    undoStepOpen = false;
    auto& state = processor.parameterState;
    orvel::flushParameterEdits (state); // files this action's writes under its own name
    if (state.undoManager != nullptr)
        state.undoManager->beginNewTransaction();
}

// Slots count from 0 in code but from 1 in parameter names: slot 0 with "Quality" gives
// "fxSlot1Quality".
juce::String FxPerformancePanel::slotParameterId (const juce::String& suffix) const
{
    return "fxSlot" + juce::String (selectedSlot + 1) + suffix;
}

double FxPerformancePanel::getSlotParameterValue (const juce::String& suffix) const
{
    if (const auto* v = processor.parameterState.getRawParameterValue (slotParameterId (suffix)))
        return (double) v->load();
    return 0.0;
}

// Value used for drawing: the one findFrameValue reports for this frame, or the stored parameter
// if that result is not finite. Editing code that needs the stored setting calls
// getSlotParameterValue instead.
double FxPerformancePanel::getEffectiveSlotValue (const juce::String& suffix) const
{
    const auto value = orvel::ui::findFrameValue (*this, slotParameterId (suffix), getSlotParameterValue (suffix), false);
    return std::isfinite (value) ? value : getSlotParameterValue (suffix);
}

// Takes the value in the parameter's own units and writes it as one complete change gesture. It
// opens no undo step, so callers bracket it with beginUndoStep and endUndoStep.
void FxPerformancePanel::setSlotParameterValue (const juce::String& suffix, double value)
{
    // An empty suffix is what holdSuffixFor returns for a type without a hold control, so such a
    // write is dropped here.
    if (suffix.isEmpty() || ! std::isfinite (value))
        return;
    auto* parameter = processor.parameterState.getParameter (slotParameterId (suffix));
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    parameter->endChangeGesture();
}

// Parameters are numbered from 1 in groups of three per band: frequency, gain, Q. Band 2, the
// third, uses 7, 8 and 9. Numbers 13 to 16 are the bands' on switches. The result may be null.
juce::RangedAudioParameter* FxPerformancePanel::getEqParameter (int k) const
{
    return processor.parameterState.getParameter (slotParameterId ("ParamEQP" + juce::String (k)));
}

// Maps an effect type to the parameter that its hold button drives. An empty result means the type
// has no hold, and refresh then hides the hold, latch and MIDI buttons.
juce::String FxPerformancePanel::holdSuffixFor (int type)
{
    switch (type)
    {
        case 14: return "SpaceP7";
        case 21: return "BufferP6";
        case 22: return "SpectralP1";
        default: return {};
    }
}

//==============================================================================
void FxPerformancePanel::applyHoldRule()
{
    const bool down = holdButton.isDown();
    // Only a change between down and not down counts. Without this test, moving the pointer over
    // the button would write the parameter again.
    if (down == holdWasDown)
        return;
    holdWasDown = down;
    // Uses shownType, not the processor's current type, so that a release forced by a type change
    // still reaches the parameter that the press set.
    const auto suffix = holdSuffixFor (shownType);

    // A press and its release are one undo step.
    if (down)
        beginUndoStep ("Hold FX");
    // Unlatched, the parameter follows the button: 1 on press, 0 on release. Latched, a press
    // flips the stored value and the release writes nothing, so a second press is needed to
    // disengage.
    if (! latchButton.getToggleState())
        setSlotParameterValue (suffix, down ? 1.0 : 0.0);
    else if (down)
        setSlotParameterValue (suffix, getSlotParameterValue (suffix) < 0.5 ? 1.0 : 0.0);
    if (! down)
        endUndoStep();
}

void FxPerformancePanel::showControllerMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Off");
    for (int n = 0; n < 128; ++n)
        menu.addItem (n + 2, orvel::ui::translateWithArguments ("CC %1", { juce::String (n) }));
    // The menu closes asynchronously and the panel may be deleted first; the safe pointer then
    // turns null and the choice is dropped.
    juce::Component::SafePointer<FxPerformancePanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&midiCcButton), [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleControllerMenuResult (result);
                        });
}

// A result of 0 means the menu was dismissed. Item 1, "Off", is stored as 0, and controller n is
// stored as n + 1: CC 64 has item id 66, is stored as 65, and refresh subtracts 1 again for the
// label.
void FxPerformancePanel::handleControllerMenuResult (int result)
{
    if (result <= 0)
        return;
    beginUndoStep ("Change FX hold controller");
    setSlotParameterValue ("HoldCc", result - 1);
    endUndoStep();
}

void FxPerformancePanel::selectSlot (int slot)
{
    // Both releases must run before selectedSlot changes. They look parameters up by slot, so
    // afterwards they would write the hold value and end the gestures on the new slot, leaving the
    // old one engaged.
    holdButton.setState (juce::Button::buttonNormal);
    endEqDrag();
    selectedSlot = slot;
    refresh();
}

// Ends the two gestures that mouseDown began, then files the drag as one undo step. It does
// nothing when no band is being dragged, so mouse release, slot change, type change and
// destruction can all call it.
void FxPerformancePanel::endEqDrag()
{
    if (draggedBand < 0)
        return;
    if (auto* frequency = getEqParameter (3 * draggedBand + 1))
        frequency->endChangeGesture();
    if (auto* gain = getEqParameter (3 * draggedBand + 2))
        gain->endChangeGesture();
    draggedBand = -1;
    endUndoStep();
}

void FxPerformancePanel::timerCallback()
{
    const auto repaintsBefore = pictureRepaints;
    refresh();
    // The picture moves only while something sounds; once it has held still
    // for a second the timer only looks for a change from another thread.
    const auto now = orvel::ui::editorEnvironment().nowMs();
    // refresh bumps the counter whenever it asks for a repaint, so a difference here means that
    // the picture moved during this tick.
    if (pictureRepaints != repaintsBefore)
        lastMotionMs = now;
    const int interval = orvel::ui::timerIntervalFor (now, lastMotionMs, liveIntervalMs);
    // The timer is restarted only when the interval really differs, since startTimer also resets
    // the countdown.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void FxPerformancePanel::wakeFromRest()
{
    // Stamping the time first matters: with an old stamp, the next tick would judge the picture
    // idle and slow the timer down again.
    lastMotionMs = orvel::ui::editorEnvironment().nowMs();
    // A stopped timer stays stopped; waking only changes the rate of one that is already running.
    if (isTimerRunning() && getTimerInterval() != liveIntervalMs)
        startTimer (liveIntervalMs);
}

// Brings the controls and picture in line with the processor. The controls are set with
// dontSendNotification, because a notification would run their handlers and write a parameter,
// with its own undo step, on a timer tick.
void FxPerformancePanel::refresh()
{
    auto& state = processor.parameterState;
    const auto type = processor.getEffectiveFxSlotType (selectedSlot);                                     // 1
    if (type != shownType)                                                                                 // 2
    {
        const auto role = orvel::ui::accentRoleForFxType (type);
        for (auto* c : getChildren())
            c->getProperties().set ("accentRole", role);
        // The old type's hold and any EQ drag are released while shownType still names the old
        // type; moving the assignment below above this block would send the release to the wrong
        // parameter.
        holdButton.setState (juce::Button::buttonNormal);
        endEqDrag();
    }
    shownType = type;                                                                                      // 3

    matchButton.setToggleState (rawOrZero (state, "fxLevelMatch") >= 0.5f, juce::dontSendNotification); // 4

    qualityBox.setSelectedId (truncatedRaw (state, slotParameterId ("Quality")) + 1, juce::dontSendNotification); // 5
    // Effect types for which the quality choice is shown; for others the box is updated but
    // hidden.
    static const int qualityTypes[] { 1, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25 };
    qualityBox.setVisible (std::find (std::begin (qualityTypes), std::end (qualityTypes), type) != std::end (qualityTypes));

    const bool shimmer = type == 14 && truncatedRaw (state, slotParameterId ("SpaceMode")) == 6;          // 6
    juce::String holdText = "HOLD";                                                                        // 7
    if (shimmer)
        holdText = "HOLD 150 ms";
    else if (type == 14 || type == 22)
        holdText = "FREEZE";
    else if (type == 21 && getSlotParameterValue ("BufferMode") == 1.0)
        holdText = "STUTTER";
    holdButton.setButtonText (holdText);
    holdButton.setTooltip (shimmer ? "Capture the next 150 ms of input, then repeat it through Shimmer. Latch keeps Hold engaged; the original control and MIDI mapping are retained."
                                   : "Hold the current effect buffer or reverb tail. Latch keeps Hold engaged after release.");

    const bool pitch = type == 16;                                                                         // 8
    keyBox.setVisible (pitch);
    scaleBox.setVisible (pitch);
    if (pitch)
    {
        keyBox.setSelectedId (truncatedRaw (state, slotParameterId ("PitchP5")) + 1, juce::dontSendNotification);
        scaleBox.setSelectedId (truncatedRaw (state, slotParameterId ("PitchP6")) + 1, juce::dontSendNotification);
    }

    const auto suffix = holdSuffixFor (type);                                                              // 9
    holdButton.setVisible (suffix.isNotEmpty());
    latchButton.setVisible (suffix.isNotEmpty());
    midiCcButton.setVisible (suffix.isNotEmpty());

    latchButton.setToggleState (rawOrZero (state, slotParameterId ("HoldLatch")) > 0.5f, juce::dontSendNotification); // 10
    // The button lights from the parameter rather than from the mouse, so a latched hold or a
    // change made elsewhere shows as well.
    holdButton.setToggleState (suffix.isNotEmpty() && getSlotParameterValue (suffix) > 0.5, juce::dontSendNotification);

    const auto* cc = state.getRawParameterValue (slotParameterId ("HoldCc"));                             // 11
    midiCcButton.setButtonText (cc == nullptr || cc->load() < 0.5f
                                    ? juce::String ("MIDI: OFF")
                                    : orvel::ui::translateWithArguments ("CC %1", { juce::String ((int) cc->load() - 1) }));

    compareButton.setEnabled (processor.hasFxSlotCompareA (selectedSlot));                                 // 12

    if (processor.getUiVisualQuality() > 0 && processor.performanceStats.activeVoices.load() > 0)        // 13
    {
        // While voices sound, the picture repaints on each tick without comparing signatures.
        // Clearing the flag forces one more repaint on the first quiet tick, so the picture does
        // not stay at its last moving frame.
        signatureValid = false;
        ++pictureRepaints;
        repaint();
    }
    else if (const auto signature = shownSignature(); ! signatureValid || signature != lastSignature)
    {
        lastSignature = signature;
        signatureValid = true;
        ++pictureRepaints;
        repaint();
    }
    // Layout depends on shownType as well as on size, so it has to run here and not just in
    // resized.
    layoutControls();
}

// Hashes what the still picture depends on: type, slot, the slot's effective values, the reverb
// pre-delay and the panel size. refresh compares it with the previous hash to skip repaints that
// would change nothing.
juce::int64 FxPerformancePanel::shownSignature()
{
    // The suffix list is rebuilt only when the slot changes, which spares a walk over all the
    // processor's parameters on each idle tick.
    if (slotSuffixesFor != selectedSlot)
    {
        slotSuffixesFor = selectedSlot;
        slotSuffixes.clear();
        const auto prefix = "fxSlot" + juce::String (selectedSlot + 1);
        // The digit test separates slots that share a prefix: "fxSlot1" also begins "fxSlot10Mix",
        // where the next character is a digit, so that name is left out of slot 1.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (const auto& id = ranged->getParameterID(); id.startsWith (prefix) && ! juce::CharacterFunctions::isDigit (id[prefix.length()]))
                    slotSuffixes.add (id.substring (prefix.length()));
    }

    // Unsigned, so the multiply wraps as a hash should instead of overflowing.
    juce::uint64 hash = (juce::uint64) shownType * 1000003u + (juce::uint64) selectedSlot;
    const auto mix = [&hash] (double value)
    {
        // Hashing the bit pattern rather than a rounded number lets even the smallest change of a
        // value alter the input.
        juce::uint64 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        hash = hash * 1099511628211ull ^ bits;
    };
    for (const auto& suffix : slotSuffixes)
        mix (getEffectiveSlotValue (suffix));
    // Added separately because the classic reverb picture takes its pre-delay from the processor
    // rather than from a parameter read here.
    mix ((double) processor.getFxSlotReverbPreDelayMs (selectedSlot));
    mix (getWidth() * 65536.0 + getHeight());
    return (juce::int64) hash;
}

void FxPerformancePanel::resized()
{
    layoutControls();
}

void FxPerformancePanel::layoutControls()
{
    const auto w = getWidth();
    const bool pitch = shownType == 16;
    storeAButton.setBounds (0, 0, 95, 28);
    compareButton.setBounds (101, 0, 95, 28);
    holdButton.setBounds (202, 0, 95, 28);
    latchButton.setBounds (303, 0, 95, 28);
    midiCcButton.setBounds (404, 0, 95, 28);
    // Type 16 has no hold control, so refresh hides the hold, latch and MIDI buttons and the key
    // and scale boxes move left into their place, covering 215 to 497.
    keyBox.setBounds (pitch ? 215 : 515, 0, 80, 28);
    scaleBox.setBounds (pitch ? 302 : 602, 0, pitch ? 195 : 155, 28);
    // The last three controls are measured from the right edge, with gaps of 7, so they follow the
    // panel's width while the rest stay put.
    matchButton.setBounds (w - 289, 0, 95, 28);
    presetsButton.setBounds (w - 187, 0, 95, 28);
    qualityBox.setBounds (w - 85, 0, 85, 28);
}

//==============================================================================
juce::Rectangle<float> FxPerformancePanel::getPictureArea() const
{
    // The height stops at 0 when the panel is shorter than its header; paint then sees an empty
    // area and returns.
    return { 0.0f, (float) headerHeight, (float) getWidth(), (float) juce::jmax (0, getHeight() - headerHeight) };
}

// Turns the clock into a phase: 0.001 per millisecond advances one unit per second. At visual
// quality 0 it is constantly 0, which freezes the motion.
float FxPerformancePanel::animationPhase (double perMillisecond) const
{
    if (processor.getUiVisualQuality() <= 0)
        return 0.0f;
    // Wrapping in double precision before narrowing keeps the phase small enough for a float to
    // still resolve frame-to-frame steps.
    return (float) std::fmod (juce::Time::getMillisecondCounterHiRes() * perMillisecond, 1.0e6);
}

// Translates two differently parameterised reverbs into one description for drawReverbSpace.
// Percentages become fractions; fields that the classic branch leaves unset keep their defaults.
FxPerformancePanel::ReverbSpaceInfo FxPerformancePanel::makeReverbSpaceInfo() const
{
    ReverbSpaceInfo info;
    const auto v = [this] (const char* suffix) { return (float) getEffectiveSlotValue (suffix); };
    info.mix = v ("Mix") * 0.01f;
    if (shownType == 5)
    {
        info.mode = 0;
        info.classic = true;
        info.size = v ("ReverbSize") * 0.01f;
        // Time for a 1640-sample loop at 44.1 kHz to decay to 0.001, or -60 dB, with a feedback of
        // 0.68 + 0.27 * size. Size 0.5 gives 0.815 and about 1.26 s; size 1 gives 0.95 and about 5
        // s.
        info.decaySeconds = std::log (0.001f) * (1640.0f / 44100.0f) / std::log (0.68f + 0.27f * info.size);
        info.damping = v ("ReverbDamping") * 0.01f;
        info.dampingHz = 7500.0f;
        info.diffusion = 0.7f;
        info.width = v ("ReverbWidth") * 0.01f;
        info.preDelayMs = processor.getFxSlotReverbPreDelayMs (selectedSlot);
        return info;
    }
    const auto mode = v ("SpaceMode");
    info.mode = std::isfinite (mode) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, mode) : 0;
    info.classic = false;
    info.freeze = v ("SpaceP7") > 0.5f;
    info.decaySeconds = v ("SpaceP1");
    info.size = v ("SpaceP2") * 0.01f;
    const auto p3 = v ("SpaceP3");
    // Maps the cutoff logarithmically and inverted: 200 Hz or less gives full damping of 1, about
    // 1900 Hz gives 0.5, and 18 kHz or more gives 0.
    info.damping = 1.0f - juce::jlimit (0.0f, 1.0f, std::log (juce::jmax (p3, 200.0f) / 200.0f) / std::log (90.0f));
    info.dampingHz = p3;
    info.diffusion = v ("SpaceP4") * 0.01f;
    info.width = v ("SpaceP5") * 0.01f;
    info.preDelayMs = v ("SpaceP6");
    info.lowCutHz = v ("SpaceP8");
    info.duck = v ("SpaceP9") * 0.01f;
    return info;
}

void FxPerformancePanel::paint (juce::Graphics& g)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    const auto accent = accentForRole (palette, orvel::ui::accentRoleForFxType (shownType));
    const auto area = getPictureArea();
    if (area.isEmpty())
        return;

    const auto scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The card is redrawn only when something in this key changes; anything new that affects its
    // look must be added here, or a stale image will be shown.
    const auto key = palette.key + "/" + accent.toString() + "/" + area.toString() + "/" + juce::String (scale);
    if (key != cardKey || ! cardImage.isValid())
    {
        cardKey = key;
        // The image is made in physical pixels with 4 extra units below the card. At scale 2, a
        // 400 by 165 area needs 800 by 338 pixels.
        cardImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (area.getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((area.getHeight() + 4.0f) * scale)), true);
        {
            juce::Graphics cardGraphics (cardImage);
            cardGraphics.addTransform (juce::AffineTransform::scale (scale));
            orvel::ui::drawPanelCard (cardGraphics, area.withPosition (0.0f, 0.0f), palette, accent, false, false);
        }

        // The card's inside is opaque: an ARGB target (the window) copies its
        // rows by the card's runs; for others it is kept without alpha, which
        // the framework copies rather than blends.
        const auto inset = (int) std::ceil (10.0f * scale);
        cardInterior = cardImage.getBounds().withTrimmedBottom ((int) std::ceil (4.0f * scale)).reduced (inset);
        // Every interior pixel is checked, stopping at the first that is not fully opaque, because
        // the RGB copy would lose any transparency.
        bool opaque = ! cardInterior.isEmpty();
        const juce::Image::BitmapData pixels (cardImage, juce::Image::BitmapData::readOnly);
        for (int y = cardInterior.getY(); y < cardInterior.getBottom() && opaque; ++y)
            for (int x = cardInterior.getX(); x < cardInterior.getRight() && opaque; ++x)
                opaque = pixels.getPixelColour (x, y).getAlpha() == 255;
        cardInteriorImage = opaque ? cardImage.getClippedImage (cardInterior).convertedToFormat (juce::Image::RGB) : juce::Image();
        cardRuns = orvel::ui::LayerRuns (cardImage);
    }
    const auto cardAt = area.getPosition().toInt();
    // The direct copy needs one image pixel per screen unit and a whole-number position.
    // Otherwise, or when blit declines, the card is drawn through a transform that scales it back
    // to panel units.
    if (scale != 1.0f || cardAt.toFloat() != area.getPosition() || ! cardRuns.blit (g, cardImage, cardAt))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale).translated (area.getX(), area.getY()));
        if (cardInteriorImage.isValid())
        {
            {
                juce::Graphics::ScopedSaveState rim (g);
                // The rim is drawn with the interior cut out, so the middle is painted once, from
                // the copy without alpha.
                g.excludeClipRegion (cardInterior);
                g.drawImageAt (cardImage, 0, 0);
            }
            g.drawImageAt (cardInteriorImage, cardInterior.getX(), cardInterior.getY());
        }
        else
        {
            g.drawImageAt (cardImage, 0, 0);
        }
    }

    // Mode 6 of type 14 is the Shimmer case from refresh; it gets the general effect drawing in
    // place of the reverb space picture.
    if (shownType == 14 && (int) getEffectiveSlotValue ("SpaceMode") == 6)
    {
        drawEffectVisual (g, area, palette, 14, *this, animationPhase (0.00045));
        return;
    }
    if (shownType == 5 || shownType == 14)
    {
        drawReverbSpace (g, area, palette, makeReverbSpaceInfo(), animationPhase (0.00045));
        return;
    }

    // Three lines at the quarters of the area. In the EQ editor, whose height spans 48 dB, they
    // mark about +12, 0 and -12 dB.
    g.setColour (palette.outline.withAlpha (0.35f));
    for (int i = 1; i <= 3; ++i)
    {
        const auto y = (float) (int) (area.getY() + (float) i * area.getHeight() / 4.0f);
        g.drawLine (0.0f, y, (float) getWidth(), y, 1.0f);
    }
    if (shownType == 26)
        drawEqEditor (g, palette, accent);
    else
        drawEffectVisual (g, area, palette, shownType, *this, animationPhase (0.001));
}

//==============================================================================
// The 4-band parametric EQ editor.
juce::Point<float> FxPerformancePanel::getEqHandle (int band) const
{
    // Places a band's handle on a logarithmic axis from 20 Hz to 20 kHz, with gain from +24 dB at
    // the top of the picture to -24 dB at the bottom. mouseDrag applies the inverse, so the two
    // must change together. With a height of 235, a gain of 12 lands at 135 - 50 = 85.
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto f = (float) getEffectiveSlotValue ("ParamEQP" + juce::String (3 * band + 1));
    const auto gain = (float) getEffectiveSlotValue ("ParamEQP" + juce::String (3 * band + 2));
    const auto x = std::log (juce::jmax (f, 20.0f) / 20.0f) * w / std::log (1000.0f);
    const auto y = (h + (float) headerHeight) / 2.0f - gain * (h - (float) headerHeight) / 48.0f;
    return { std::isfinite (x) ? x : 0.0f, std::isfinite (y) ? y : 0.0f };
}

void FxPerformancePanel::drawEqEditor (juce::Graphics& g, const OrvelPalette& palette, juce::Colour accent)
{
    const auto w = getWidth();
    const auto area = getPictureArea();
    const auto top = area.getY(), height = area.getHeight();
    // Before the processor has been given a sample rate it reports none above 0, so 48 kHz stands
    // in and the division below stays valid.
    const auto sampleRate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    const auto mode = (int) getEffectiveSlotValue ("ParamEQMode");

    struct Band
    {
        double f0, gain, q;
    };
    std::array<Band, 4> bands {};
    int active = 0;
    for (int b = 0; b < 4; ++b)
    {
        // Leaves out bands that are switched off and the one band that the mode value singles out,
        // mode 1 for the first band. The rest are packed at the front, counted by active.
        if (getEffectiveSlotValue ("ParamEQP" + juce::String (13 + b)) < 0.5 || mode == b + 1)
            continue;
        bands[(size_t) active++] = { getEffectiveSlotValue ("ParamEQP" + juce::String (3 * b + 1)),
                                     getEffectiveSlotValue ("ParamEQP" + juce::String (3 * b + 2)),
                                     getEffectiveSlotValue ("ParamEQP" + juce::String (3 * b + 3)) };
    }

    juce::Path curve;
    for (int i = 0; i < w; ++i)
    {
        // One point per pixel column, the first at 20 Hz and the last at 20 kHz. The jmax avoids
        // dividing by zero in a panel one pixel wide.
        const auto f = 20.0 * std::pow (1000.0, (double) i / (double) juce::jmax (w - 1, 1));
        const auto omega = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
        // Bands in series multiply their magnitudes, so their decibel values add.
        double sum = 0.0;
        for (int b = 0; b < active; ++b)
            sum += 20.0 * std::log10 (bellMagnitude (omega, bands[(size_t) b].f0, bands[(size_t) b].gain,
                                                     bands[(size_t) b].q, sampleRate));
        if (! std::isfinite (sum))
            sum = 0.0;
        const auto y = top + height / 2.0f - (float) sum * height / 48.0f;
        if (i == 0)
            curve.startNewSubPath ((float) i, y);
        else
            curve.lineTo ((float) i, y);
    }
    if (! curve.isEmpty())
        orvel::ui::strokeGlowPath (g, curve, accent, 1.8f);

    // Handles are drawn for bands left out of the curve too, which keeps them visible and
    // draggable.
    for (int b = 0; b < 4; ++b)
    {
        const auto handle = getEqHandle (b);
        g.setColour (palette.accentRole6);
        g.fillEllipse (handle.x - 5.0f, handle.y - 5.0f, 10.0f, 10.0f);
        orvel::ui::drawLocalisedLine (g, juce::String (b + 1), { (int) handle.x + 8, (int) handle.y - 10, 22, 20 },
                                      juce::Justification::left);
    }

    g.setColour (palette.secondaryText);
    orvel::ui::drawLocalisedLine (g, "20 Hz                 drag: frequency / gain     wheel: Q                 20 kHz",
                                  area.toNearestInt(), juce::Justification::centredBottom);
}

void FxPerformancePanel::mouseDown (const juce::MouseEvent& e)
{
    if (shownType != 26 || e.getPosition().y <= 34)
        return;
    // Starting from 35 means a handle must be closer than 35 pixels to be picked. The nearest
    // wins, and on an exact tie the lower band does.
    float best = 35.0f;
    int picked = -1;
    for (int b = 0; b < 4; ++b)
    {
        const auto distance = e.position.getDistanceFrom (getEqHandle (b));
        if (distance < best)
        {
            best = distance;
            picked = b;
        }
    }
    if (picked < 0)
        return;
    auto* frequency = getEqParameter (3 * picked + 1);
    auto* gain = getEqParameter (3 * picked + 2);
    // Both parameters are checked before anything opens, so a gesture is never begun without its
    // partner.
    if (frequency == nullptr || gain == nullptr)
        return;
    beginUndoStep ("Edit EQ band"); // the whole drag is one step
    draggedBand = picked;
    frequency->beginChangeGesture();
    gain->beginChangeGesture();
    // Applies the press position at once, so a plain click already moves the handle to the
    // pointer.
    mouseDrag (e);
}

void FxPerformancePanel::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedBand < 0)
        return;
    auto* frequency = getEqParameter (3 * draggedBand + 1);
    auto* gain = getEqParameter (3 * draggedBand + 2);
    if (frequency == nullptr || gain == nullptr)
        return;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto c = juce::jlimit (0.0f, 1.0f, e.position.x / (w < 2.0f ? 1.0f : w));
    const auto hz = 20.0f * std::pow (1000.0f, c);
    const auto span = h - (float) headerHeight;
    // Inverse of the handle's vertical position: with a height of 235, y = 85 gives (270 - 170) *
    // 24 / 200 = 12 dB. Pointers outside the picture are limited to 24 dB either way.
    auto db = span != 0.0f ? (h + (float) headerHeight - 2.0f * e.position.y) * 24.0f / span : 0.0f;
    db = std::isfinite (db) ? juce::jlimit (-24.0f, 24.0f, db) : 0.0f;
    // Written directly rather than through setSlotParameterValue, because the gestures opened in
    // mouseDown stay open for the whole drag.
    frequency->setValueNotifyingHost (frequency->convertTo0to1 (hz));
    gain->setValueNotifyingHost (gain->convertTo0to1 (db));
}

void FxPerformancePanel::mouseUp (const juce::MouseEvent&)
{
    endEqDrag();
}

void FxPerformancePanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (shownType != 26)
        return;
    bool stepOpen = false;
    for (int b = 0; b < 4; ++b)
    {
        if (e.position.getDistanceFrom (getEqHandle (b)) >= 35.0f)
            continue;
        auto* q = getEqParameter (3 * b + 3);
        if (q == nullptr)
            continue;
        if (! stepOpen)
        {
            beginUndoStep ("Edit EQ band"); // one wheel step, every band under the pointer
            stepOpen = true;
        }
        const auto current = q->convertFrom0to1 (q->getValue());
        q->beginChangeGesture();
        // Scaling by an exponential makes equal and opposite wheel moves cancel, within the
        // parameter's range. A delta of 0.1 multiplies Q by about 1.22.
        q->setValueNotifyingHost (q->convertTo0to1 (current * std::exp (2.0f * wheel.deltaY)));
        q->endChangeGesture();
    }
    // Beginning the wheel step closed the drag's own step. During a drag the new one is left open
    // to collect the rest of the movement, and endEqDrag closes it.
    if (stepOpen && draggedBand < 0)
        endUndoStep();
}

//==============================================================================
// PRESETS.
juce::PopupMenu FxPerformancePanel::createPresetsMenu() const
{
    juce::PopupMenu effects;
    for (int type = orvel::firstExtendedFxType; type <= orvel::lastExtendedFxType; ++type)
    {
        const auto& descriptor = orvel::getExtendedFxDescriptor (type);
        juce::PopupMenu modes;
        for (int m = 0; m < descriptor.modeCount; ++m)
            modes.addItem (orvel::ui::fxMenuItemId (type, m), descriptor.modeNames[(size_t) m]);
        effects.addSubMenu (descriptor.displayName, modes);
    }
    juce::PopupMenu racks;
    // Ids must stay in the ranges that handlePresetsMenuResult tests: 1 to 4 for files, 20 to 22
    // for racks, and 1000 upwards for effects.
    for (int layout = 0; layout < 3; ++layout)
        racks.addItem (20 + layout, orvel::getFactoryFxRackName (layout));

    juce::PopupMenu menu;
    menu.addSubMenu ("Factory effects", effects);
    menu.addSubMenu ("Factory racks", racks);
    menu.addSeparator();
    menu.addItem (1, "Save effect...");
    menu.addItem (2, "Load effect...");
    menu.addItem (3, "Save rack...");
    menu.addItem (4, "Load rack...");
    return menu;
}

void FxPerformancePanel::showPresets()
{
    juce::Component::SafePointer<FxPerformancePanel> safe (this);
    createPresetsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton),
                                       [safe] (int result)
                                       {
                                           if (safe != nullptr)
                                               safe->handlePresetsMenuResult (result);
                                       });
}

void FxPerformancePanel::handlePresetsMenuResult (int result)
{
    // Undoes the packing of type and mode as 1000 + type * 32 + mode: 1454 gives type 14, mode 6.
    // A mode number must stay below 32 or it would spill into the next type.
    if (result >= 1000)
    {
        processor.applyFactoryFxEffect (selectedSlot, (result - 1000) / 32, (result - 1000) % 32);
        return;
    }
    if (result >= 20 && result <= 22)
    {
        processor.loadFactoryFxRack (result - 20);
        return;
    }
    if (result < 1 || result > 4)
        return;

    const bool rack = result >= 3;
    const bool save = result == 1 || result == 3;
    // A save holds the settings of the moment the item was chosen.
    const auto tree = save ? processor.createFxPresetTree (selectedSlot, rack) : juce::ValueTree();
    // The slot is fixed now, so choosing another slot while the dialog is open does not redirect a
    // load.
    const auto slot = selectedSlot;
    const auto initial = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (rack ? "Orvel Rack.ovfx" : "Orvel Effect.ovfx");
    // The chooser is kept in a member because it must stay alive until its asynchronous callback
    // has run.
    fileChooser = std::make_unique<juce::FileChooser> (orvel::ui::translate (save ? "Save Orvel FX preset" : "Load Orvel FX preset"),
                                                       initial, "*.ovfx");
    const auto chooserFlags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting
                            : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::Component::SafePointer<FxPerformancePanel> safe (this);
    fileChooser->launchAsync (chooserFlags, [safe, save, rack, tree, slot] (const juce::FileChooser& chooser)
    {
        if (safe == nullptr)
            return;
        const auto file = chooser.getResult();
        // An empty file means the dialog was cancelled, which ends quietly without the warning.
        if (file == juce::File())
            return;
        if (! orvel::ui::runFxPresetFileStep (safe->processor, file, save, rack, tree, slot))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, orvel::ui::translate ("FX preset"),
                                                    orvel::ui::translate ("The preset could not be saved or loaded. Check the file and its format."));
    });
}

namespace orvel::ui
{
// Returns the area for the leading text first and for the trailing text second. If the translated
// text keeps its left alignment, both get the whole band. Otherwise the sides swap: of a band 100
// wide, the leading text gets 42 to 100 and the trailing text 0 to 42.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> splitBandForReadingOrder (juce::Rectangle<float> band,
                                                                                    const juce::String& leadingText)
{
    const auto leading = juce::Justification (juce::Justification::centredLeft);
    if (orvel::ui::justificationForText (orvel::ui::translate (leadingText), leading) == leading)
        return { band, band };
    const auto trailingWidth = band.getWidth() * 0.42f;
    return { band.withTrimmedLeft (trailingWidth), band.withWidth (trailingWidth) };
}

// Does the file work once a file has been chosen, apart from any dialog. False means that a step
// failed, and the caller then shows its warning.
bool runFxPresetFileStep (OrvelAudioProcessor& processor, const juce::File& file, bool save, bool rack,
                          const juce::ValueTree& tree, int slot)
{
    // An invalid tree fails before the file is written, so an existing preset is left as it was.
    if (save)
        return tree.isValid() && orvel::writeFxPresetFile (file, tree);
    juce::String refusal;
    const auto loaded = orvel::readFxPresetFile (file, rack ? "rack" : "effect", refusal);
    // The slot's settings are touched only if reading produced a valid tree.
    return loaded.isValid() && processor.applyFxPresetTree (loaded, slot);
}
} // namespace orvel::ui
