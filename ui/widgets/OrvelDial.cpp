/*
 * Implements a slider that formats, parses and finely drags parameter values, and a dial that
 * combines it with a name and an editable readout. bind() ties the dial to one parameter: from
 * then on knob moves and typed values both go through the slider, whose attachment carries them to
 * the parameter and whose onValueChange refreshes tooltip and drawing. The dial shows the
 * effective value, while editing works on the slider's own value. resized() and paint() share
 * their pixel offsets and must be changed together.
 */
#include "ui/widgets/OrvelDial.h"
#include "processor/OrvelParameterState.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DragInteraction.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>
#include <optional>

namespace orvel::ui
{
//==============================================================================
ParameterSlider::~ParameterSlider() = default;

// Condenses what the slider's text box is built from into one number, so lookAndFeelChanged can
// tell whether a rebuild would change anything. A new input to the box must be added here, or the
// box would keep its old look. An extra input only costs a needless rebuild.
std::uint64_t ParameterSlider::textBoxSourceKey()
{
    PictureKey key;
    auto& look = getLookAndFeel();
    // The address alone would miss a palette change inside the same look-and-feel object, hence
    // the generation added below.
    key.add (static_cast<const void*> (&look));
    if (auto* orvelLook = dynamic_cast<OrvelLookAndFeel*> (&look))
        key.add ((int) orvelLook->getPaletteGeneration());
    key.add (getLanguageChangeCount());
    // The explicit colours are properties named "jcclr_<id>".
    const auto& own = getProperties();
    for (int i = 0; i < own.size(); ++i)
        if (const auto name = own.getName (i).toString(); name.startsWith ("jcclr_"))
            key.add (name).add ((int) own.getValueAt (i));
    key.add ((int) getSliderStyle()).add ((int) getTextBoxPosition()).add (getTextBoxWidth()).add (getTextBoxHeight());
    key.add (isTextBoxEditable()).add (getTooltip());
    return key.get();
}

void ParameterSlider::lookAndFeelChanged()
{
    // The base method rebuilds the slider's child controls, which is wasted work when the key is
    // the same as last time. The new key is stored before the base call.
    const auto source = textBoxSourceKey();
    // Increment/decrement buttons have state of their own that no getter shows.
    if (getSliderStyle() != IncDecButtons && textBoxSource == source)
        return;
    textBoxSource = source;
    Slider::lookAndFeelChanged();
}

void ParameterSlider::colourChanged() { lookAndFeelChanged(); }

void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    // Both positions start at the real pointer, so the first move in mouseDrag is measured from
    // the press. Non-rotary sliders keep the standard drag.
    fineDrag = isRotary();
    lastMouse = virtualMouse = e.position;
    Slider::mouseDown (e);
}

void ParameterSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! fineDrag)
    {
        Slider::mouseDrag (e);
        return;
    }

    // The slider sees a virtual pointer that moves at a tenth of the speed
    // while Shift is held, so switching Shift mid-drag never makes the knob jump.
    const float speed = e.mods.isShiftDown() ? 0.1f : 1.0f;
    // Only the movement since the last event is scaled. With Shift held, 20 pixels move the
    // virtual pointer by 2; after Shift is released, 5 more pixels move it by 5, to 7 in total.
    virtualMouse += (e.position - lastMouse) * speed;
    lastMouse = e.position;
    Slider::mouseDrag (e.withNewPosition (virtualMouse));
}

void ParameterSlider::mouseUp (const juce::MouseEvent& e)
{
    Slider::mouseUp (e);
    fineDrag = false;
}

bool ParameterSlider::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool arrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey
                       || code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const auto mods = key.getModifiers();

    if (arrow && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        // Returning false leaves the key to the parent components, and no empty gesture is opened
        // on a disabled slider.
        if (! isEnabled())
            return false;

        // One key press is one edit: one change gesture, one undo transaction.
        const ScopedDragNotification gesture (*this);
        return Slider::keyPressed (key);
    }

    return Slider::keyPressed (key);
}

namespace
{
// The units the one shared rule formats (formatValueWithUnit with smart units).
bool isFormattedUnit (const juce::String& unit)
{
    // Both getTextFromValue and getValueFromText ask this, so a unit is either formatted and read
    // back by the shared rule or left to juce::Slider in both directions.
    return unit == "Hz" || unit == "ms" || unit == "%" || unit == "dB" || unit == "ct" || unit == "x" || unit == "s"
           || unit == "deg";
}
} // namespace

namespace
{
int stateIndex (const juce::Slider& slider, double value, int count)
{
    // An interval of zero means a continuous range and would divide by zero, so steps of 1 are
    // assumed. With minimum 0 and interval 1, a value of 1.6 gives state 2; results outside the
    // list go to its first or last entry. count must be at least 1.
    const auto interval = slider.getInterval() > 0.0 ? slider.getInterval() : 1.0;
    const auto step = std::round ((value - slider.getMinimum()) / interval);
    return std::isfinite (step) ? juce::jlimit (0, count - 1, (int) step) : 0;
}
} // namespace

juce::String ParameterSlider::getTextFromValue (double value)
{
    // Named states win over any unit.
    if (! stateTexts.isEmpty())
        return stateTexts[stateIndex (*this, value, stateTexts.size())];

    // The suffix may carry a leading space, as in " Hz", so it is trimmed before the comparison.
    const auto unit = getTextValueSuffix().trim();
    if (! isFormattedUnit (unit))
        return Slider::getTextFromValue (value);
    return formatValueWithUnit (value, getInterval(), unit, true);
}

double ParameterSlider::getValueFromText (const juce::String& text)
{
    if (! stateTexts.isEmpty())
    {
        const auto interval = getInterval() > 0.0 ? getInterval() : 1.0;
        // A state is recognised by its original and by its translated text, regardless of case,
        // since the user may type either. With minimum 1 and interval 1, the third text gives 1 +
        // 1 * 2 = 3.
        for (int i = 0; i < stateTexts.size(); ++i)
            if (text.trim().equalsIgnoreCase (stateTexts[i]) || text.trim().equalsIgnoreCase (orvel::ui::translate (stateTexts[i])))
                return getMinimum() + interval * i;
        // Text that names no state is read as a value, not as an index, and moved to the nearest
        // state. Text without a number counts as 0.
        return getMinimum() + interval * stateIndex (*this, text.getDoubleValue(), stateTexts.size());
    }

    const auto unit = getTextValueSuffix().trim();
    if (! isFormattedUnit (unit))
        return Slider::getValueFromText (text);

    // Reads back what getTextFromValue shows, so "7.5 kHz" and "2.5 s" round-trip;
    // a bare number is in the slider's own unit.
    const auto trimmed = text.trim();
    // Dropping all other characters removes the unit, and a decimal comma becomes a point: "7,5
    // kHz" leaves 7.5, which is then multiplied to 7500 for a slider in Hz.
    auto number = trimmed.retainCharacters ("0123456789.,+-eE").replaceCharacter (',', '.').getDoubleValue();
    const auto lower = trimmed.toLowerCase();
    // "ms" also ends with "s", so it must be excluded, or "20 ms" would become 20000.
    if ((unit == "Hz" && lower.endsWith ("khz")) || (unit == "ms" && lower.endsWith ("s") && ! lower.endsWith ("ms")))
        number *= 1000.0;
    return number;
}

// Flushing at both ends of a gesture means the state tree holds the earlier values when the
// gesture begins and its result when it ends. The ScopedDragNotification used for arrow keys and
// typed values comes through here too.
void ParameterSlider::startedDragging()
{
    flushParameterState();
}

void ParameterSlider::stoppedDragging()
{
    flushParameterState();
}

// parameterState is a plain pointer that is not owned, so the state must outlive the slider.
void ParameterSlider::flushParameterState()
{
    // copyState() writes the parameter values into the state tree; the copy
    // itself is not needed.
    if (parameterState != nullptr)
        orvel::flushParameterEdits (*parameterState);
}
} // namespace orvel::ui

//==============================================================================
namespace
{
constexpr const char* releaseHelp =
    "Release starts at the current level; zero has no tail. ENV 2-4 act while the AMP envelope keeps the voice alive.";
constexpr const char* editHint =
    "Drag to edit; Shift: fine adjustment. Double-click: reset. Click the readout or press Enter to type a value.";
constexpr const char* tempoSyncHint =
    "Tempo sync is active. Set the cycle length with DIV, or choose Free to edit Hz.";
constexpr const char* inactiveHint = "Inactive for the current configuration.";

bool isReleaseParameter (const juce::String& id)
{
    // The comparison is case-sensitive: "releaseMs" must match whole, while a prefixed id needs
    // the capital R, as in "env2ReleaseMs".
    return id == "releaseMs" || id.endsWith ("ReleaseMs");
}

// A number in general notation covering the whole text: optional minus,
// digits with an optional point, optional exponent. Nothing else.
bool isPlainNumber (const juce::String& text, bool allowMinus)
{
    // getDoubleValue() would accept "12abc" as 12, so the whole text is walked first. "5.", ".5"
    // and "1e-3" pass; ".", "1e" and "1 2" do not. Reading at the end of the text yields zero,
    // which matches none of the tests.
    auto p = text.getCharPointer();

    if (*p == '-')
    {
        if (! allowMinus)
            return false;

        ++p;
    }

    int mantissaDigits = 0;

    while (p.isDigit())
    {
        ++p;
        ++mantissaDigits;
    }

    if (*p == '.')
    {
        ++p;

        while (p.isDigit())
        {
            ++p;
            ++mantissaDigits;
        }
    }

    // Digits on either side of the point count, but a lone point or minus has none.
    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        int exponentDigits = 0;

        while (p.isDigit())
        {
            ++p;
            ++exponentDigits;
        }

        if (exponentDigits == 0)
            return false;
    }

    return p.isEmpty();
}

// The typed value, or nothing when the text is not exactly one finite number.
std::optional<double> parseTypedValue (juce::String text)
{
    // A comma is taken as the decimal point, so "2,5" is 2.5. Text with two separators, such as
    // "1,000.5", fails the notation check.
    text = text.trim().replace (",", ".");
    bool allowMinus = true;

    if (text.startsWithChar ('+'))
    {
        text = text.substring (1);

        // The plus is removed because isPlainNumber knows only a minus; a second sign, as in
        // "+-5", is refused.
        if (text.isEmpty() || text.startsWithChar ('+') || text.startsWithChar ('-'))
            return std::nullopt;

        allowMinus = false;
    }

    if (! isPlainNumber (text, allowMinus))
        return std::nullopt;

    const double value = text.getDoubleValue();

    // Correct notation can still exceed the range of a double through a huge exponent.
    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}
} // namespace

OrvelDial::OrvelDial()
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The angles are in radians and 4.712389 apart, a sweep of 270 degrees. The last argument
    // stops the knob at its ends instead of letting it wrap round.
    slider.setRotaryParameters (3.926991f, 8.63938f, true);
    slider.setMouseDragSensitivity (240);
    slider.setScrollWheelEnabled (false);
    slider.setWantsKeyboardFocus (true);
    slider.setPopupDisplayEnabled (true, true, nullptr, 2000);
    // The dial listens to its children because its focus frame depends on the pointer being over
    // them; false leaves out their nested components.
    slider.addMouseListener (this, false);
    slider.onValueChange = [this]
    {
        updateTooltip();
        repaint();
    };

    // A single click opens the editor and a double click does not. The last argument discards the
    // text when focus is lost, so only Enter commits it.
    valueEditor.setEditable (true, false, true);
    // Must come after setEditable, which turns keyboard focus on for an editable label. The slider
    // is the dial's one stop for keyboard focus; Enter opens the editor from there.
    valueEditor.setWantsKeyboardFocus (false);
    valueEditor.setJustificationType (juce::Justification::centred);
    valueEditor.setBorderSize (juce::BorderSize<int> (0));
    valueEditor.setMouseCursor (juce::MouseCursor::IBeamCursor);
    valueEditor.onEditorShow = [this] { prepareValueEditor(); };
    valueEditor.onEditorHide = [this] { repaint(); };
    valueEditor.onTextChange = [this] { commitValueEditorText(); };
    valueEditor.addMouseListener (this, false);

    // Unbound until bind(): nothing to edit yet.
    slider.setEnabled (false);
    valueEditor.setEnabled (false);

    addAndMakeVisible (slider);
    addAndMakeVisible (valueEditor);
}

OrvelDial::~OrvelDial()
{
    // An open editor is closed first, discarding its text, while everything its callbacks use
    // still exists. The attachment refers to the slider and therefore has to go before it.
    valueEditor.hideEditor (true);
    slider.removeMouseListener (this);
    valueEditor.removeMouseListener (this);
    attachment.reset(); // unregisters it first
}

juce::String OrvelDial::unitSuffix() const
{
    return unit.isNotEmpty() ? " (" + unit + ")" : juce::String();
}

// May be called again to move the dial to another parameter. An id that state does not know leaves
// the dial disabled and without an attachment. The dial keeps a pointer to the state and to the
// parameter, so both must outlive its use of them.
void OrvelDial::bind (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                      const juce::String& label, const juce::String& newUnit, int accentRole)
{
    // Text typed for the old parameter is discarded before anything changes, so it cannot be
    // committed to the new one. The old attachment goes before the slider is set up afresh, so
    // that this setup does not reach the old parameter.
    valueEditor.hideEditor (true);
    attachment.reset(); // unregisters the old binding

    readOnlyModTarget = false;
    slider.getProperties().remove (orvel::ui::properties::allowReadOnlyModTarget);

    slider.parameterState = &state;
    labelText = label;
    unit = newUnit;
    helpText = isReleaseParameter (parameterId) ? juce::String (releaseHelp) : juce::String();
    parameter = state.getParameter (parameterId);

    setName (parameterId);
    slider.setName (parameterId);
    slider.setTitle (label);
    valueEditor.setComponentID ("home.value." + parameterId);
    valueEditor.setTitle (label + unitSuffix());

    slider.getProperties().set (orvel::ui::properties::accentRole, accentRole);
    slider.setEnabled (parameter != nullptr);

    if (parameter != nullptr)
    {
        attachment = std::make_unique<orvel::ui::ParameterSliderAttachment> (state, parameterId, slider);
        orvel::ui::configureTimeInteraction (slider, parameterId);

        // The default is stored normalised from 0 to 1 and has to be converted to the slider's own
        // units; vectorAmount returns to 100 instead of its default. Alt-click resets as well as
        // double-click.
        const double resetValue = parameterId == "vectorAmount"
                                      ? 100.0
                                      : (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
        slider.setDoubleClickReturnValue (true, resetValue, juce::ModifierKeys::altModifier);
        // Assigned after the attachment is created, so this formatter stays in place even if the
        // attachment installs one of its own.
        slider.textFromValueFunction = [this] (double value)
        {
            return orvel::ui::formatValueWithUnit (value, slider.getInterval(), unit, false);
        };
    }

    valueEditor.setEnabled (parameter != nullptr);

    if (parameter == nullptr)
    {
        // No parameter, nothing to explain: drop the old binding's tooltip.
        slider.setTooltip ({});
        valueEditor.setTooltip ({});
    }

    updateTooltip();
    repaint();
}

// Changes the shown and accessible name only; the component names and the editor's ID keep the
// parameter id from bind().
void OrvelDial::setLabelText (const juce::String& text)
{
    if (text == labelText)
        return;

    labelText = text;
    slider.setTitle (text);
    valueEditor.setTitle (text + unitSuffix());
    updateTooltip();
    repaint();
}

juce::String OrvelDial::getValueText() const
{
    // zeroText replaces the number only at exactly zero, judged by the effective value that is on
    // display.
    if (zeroText.isNotEmpty() && orvel::ui::getEffectiveValue (slider) == 0.0)
        return orvel::ui::translate (zeroText);
    return orvel::ui::formatValueWithUnit (orvel::ui::getEffectiveValue (slider), slider.getInterval(), unit, true);
}

void OrvelDial::updateTooltip()
{
    // Without a parameter there is no value to describe, and the empty tooltips set by bind()
    // stay.
    if (parameter == nullptr)
        return;

    const double interval = slider.getInterval();
    const auto withUnit = [this, interval] (double value)
    {
        const auto number = orvel::ui::formatValueForInterval (value, interval);
        return unit.isNotEmpty() ? number + " " + unit : number;
    };

    const double effective = orvel::ui::getEffectiveValue (slider);
    const double own = slider.getValue();

    juce::String tooltip = labelText + ": " + withUnit (effective);

    // The slider's own value gets a second line only when it differs from the effective one. With
    // an effective value of 60 and an own value of 50, the text names 60 first and 50 as the base;
    // the tolerance hides rounding noise.
    if (std::abs (effective - own) > 1.0e-5)
        tooltip << "\nBase: " << withUnit (own);

    if (slider.isEnabled())
        tooltip << "\n" << editHint;
    else if (readOnlyModTarget)
        tooltip << "\n" << tempoSyncHint;
    else
        tooltip << "\n" << inactiveHint;

    if (helpText.isNotEmpty())
        tooltip << "\n" << helpText;

    if ((bool) slider.getProperties().getWithDefault (orvel::ui::properties::sceneLocked, false))
        tooltip << "\n" << orvel::ui::translate ("SCENE") << " / 100%";

    slider.setTooltip (tooltip);
    valueEditor.setTooltip (tooltip);
    valueEditor.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));

    // Setting a label's text closes its open editor, so it must wait while the user types. The
    // label holds the own value because that is what gets edited, and no notification is sent, or
    // commitValueEditorText would run and call this method again.
    if (! valueEditor.isBeingEdited())
        valueEditor.setText (orvel::ui::formatValueForInterval (own, interval), juce::dontSendNotification);
}

void OrvelDial::prepareValueEditor()
{
    if (auto* editor = valueEditor.getCurrentTextEditor())
    {
        // These characters cover the notation parseTypedValue accepts. The field starts with the
        // bare number, fully selected, so typing replaces it; the unit moves to the tooltip.
        editor->setInputRestrictions (32, "0123456789.,+-eE");
        editor->setText (orvel::ui::formatValueForInterval (slider.getValue(), slider.getInterval()), false);
        editor->selectAll();
        editor->setTooltip (labelText + unitSuffix());
    }

    repaint();
}

void OrvelDial::commitValueEditorText()
{
    if (parameter != nullptr && slider.isEnabled())
    {
        // Text that is no number changes nothing, and updateTooltip() below puts the current value
        // back in the label.
        if (const auto typed = parseTypedValue (valueEditor.getText()))
        {
            // The knob's range snaps as the parameter's does (the attachment
            // gave it the parameter's range): its snapping function when it
            // has one, else start + interval x round ((v - start) / interval).
            const double start = slider.getMinimum();
            const double end = slider.getMaximum();
            // Limit, snap, then limit again, because the float conversion in the snap could land
            // just outside the range. In a range of 0 to 100 with interval 0.5 and no snapping
            // function, 120 becomes 100 and 33.3 becomes 33.5.
            double value = juce::jlimit (start, end, *typed);
            value = (double) parameter->getNormalisableRange().snapToLegalValue ((float) value);
            value = juce::jlimit (start, end, value);

            // Retyping the current value opens no gesture and so leaves no empty edit behind.
            if (value != slider.getValue())
            {
                // One typed value is one change gesture.
                const juce::Slider::ScopedDragNotification gesture (slider);
                // Sent synchronously, so the change arrives before the gesture closes at the end
                // of this block.
                slider.setValue (value, juce::sendNotificationSync);
            }
        }
    }

    updateTooltip();
    repaint();
}

bool OrvelDial::isActive() const
{
    // A disabled slider still counts as active when it is a read-only modulation target, so its
    // value is drawn in full colour.
    return parameter != nullptr && (slider.isEnabled() || readOnlyModTarget);
}

bool OrvelDial::isFocused() const
{
    return isActive()
           && (valueEditor.isMouseOverOrDragging() || valueEditor.isBeingEdited() || slider.hasKeyboardFocus (true));
}

// These handlers also receive the events of the slider and the readout, as the constructor
// registered the dial with both. They only redraw, since paint() works out the hover state afresh.
void OrvelDial::mouseEnter (const juce::MouseEvent&) { repaint(); }
void OrvelDial::mouseExit (const juce::MouseEvent&) { repaint(); }
void OrvelDial::mouseDrag (const juce::MouseEvent&) { repaint(); }
void OrvelDial::mouseUp (const juce::MouseEvent&) { repaint(); }

void OrvelDial::mouseDown (const juce::MouseEvent&)
{
    // A click hides the keyboard highlight even if the slider already had focus and no focus
    // change follows.
    keyboardFocusVisible = false;
    repaint();
}

void OrvelDial::focusOfChildComponentChanged (FocusChangeType cause)
{
    // Any cause but a mouse click turns the highlight on. This also runs when focus leaves, which
    // does no harm because paint() checks the slider's focus as well.
    keyboardFocusVisible = cause != focusChangedByMouseClick;
    slider.repaint();
    repaint();
}

bool OrvelDial::keyPressed (const juce::KeyPress& key)
{
    // The focused slider does not use Enter, so the key travels up to the dial, which opens the
    // readout for typing.
    if (key == juce::KeyPress::returnKey && parameter != nullptr && slider.isEnabled())
    {
        valueEditor.showEditor();
        return true;
    }

    return false;
}

void OrvelDial::enablementChanged()
{
    // An edit begun before the dial was disabled is dropped, not committed. The tooltip follows
    // because the slider's isEnabled() includes its parents.
    if (! isEnabled())
        valueEditor.hideEditor (true);

    updateTooltip();
    repaint();
}

void OrvelDial::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (compactStyle)
    {
        // The knob sits at the left, centred in height, with the readout beside it. At 140 by 50,
        // with maximumDiameter no smaller, d is min(40, 88) = 40, the knob starts at y = 5 and the
        // readout gets x = 50 and width 90. jmax keeps a tiny dial from getting negative sizes.
        const int d = juce::jmax (0, juce::jmin (h - 10, w - 52, maximumDiameter));
        slider.setBounds (0, (h - d) / 2, d, d);
        valueEditor.setBounds (d + 10, 22, juce::jmax (0, w - d - 10), 20);
        return;
    }

    const int top = badgeNumber > 0 ? 13 : 0;
    // The 38 pixels are 16 for the name above, a gap of 2 and a box of 20; the 17 are the single
    // line below. At 80 by 100 with a value box and no badge, d is min(72, 62) = 62 unless
    // maximumDiameter is smaller: the knob ends at y = 78 and the box fills 80 to 100.
    const int d = juce::jmax (0, juce::jmin (w - 8, (valueBoxStyle ? h - 38 : h - 17) - top, maximumDiameter));
    slider.setBounds ((w - d) / 2, valueBoxStyle ? top + 16 : top, d, d);
    valueEditor.setBounds (0, valueBoxStyle ? slider.getBottom() + 2 : slider.getBottom(), w, valueBoxStyle ? 20 : 17);
}

void OrvelDial::paint (juce::Graphics& g)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    const bool active = isActive();
    const bool focused = isFocused();
    const bool editing = valueEditor.isBeingEdited();

    if (compactStyle)
    {
        const auto box = valueEditor.getBounds();

        g.setColour (active ? palette.secondaryText : palette.dimText);
        g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, labelText, { box.getX(), 3, box.getWidth(), 16 },
                                      juce::Justification::centredLeft, 1, 0.72f);

        const auto boxF = box.toFloat();
        g.setColour (palette.widgetBackground);
        g.fillRoundedRectangle (boxF, 3.0f);
        g.setColour (focused ? palette.accent.withAlpha (0.7f) : palette.outline.withAlpha (0.65f));
        // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp.
        g.drawRoundedRectangle (boxF.getX() + 0.5f, boxF.getY() + 0.5f, juce::jmax (boxF.getWidth() - 1.0f, 0.0f),
                                juce::jmax (boxF.getHeight() - 1.0f, 0.0f), 3.0f, 1.0f);

        // While the editor is open it shows the text itself, and drawing here too would put two
        // numbers on top of each other.
        if (! editing)
        {
            auto text = orvel::ui::formatValueForInterval (orvel::ui::getEffectiveValue (slider), slider.getInterval());

            if (unit.isNotEmpty())
                text << " " << unit;

            g.setColour (active ? palette.text : palette.dimText);
            g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
            orvel::ui::drawScaledText (g, text, { box.getX() + 5, box.getY(), juce::jmax (box.getWidth() - 10, 0), box.getHeight() },
                                       juce::Justification::centredLeft, 1, 0.72f);
        }

        return;
    }

    const int w = getWidth();
    const int bandTop = badgeNumber > 0 ? 13 : 0;

    if (badgeNumber > 0)
    {
        g.setColour (active ? palette.secondaryText : palette.dimText);
        g.setFont (orvel::ui::makeFont (10.0f, juce::Font::bold));
        orvel::ui::drawScaledText (g, juce::String (badgeNumber), { 0, 0, w, 13 }, juce::Justification::centred, 1, 1.0f);
    }

    auto nameColour = active ? palette.secondaryText : palette.dimText.withAlpha (0.65f);
    // The flag alone is not enough, as it can stay set after focus has moved elsewhere.
    const bool showFocus = active && keyboardFocusVisible && slider.hasKeyboardFocus (true);

    if (showFocus)
        nameColour = palette.text;

    g.setColour (nameColour);
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));

    // Without a value box, name and editor share one line, so the name gives way during editing.
    // With a box the name has its own line above the knob and stays.
    if (valueBoxStyle || ! editing)
    {
        // Under a knob focused from the keyboard the line shows the value.
        const int lineTop = valueBoxStyle ? bandTop : slider.getBottom();
        const auto text = showFocus && ! valueBoxStyle ? getValueText() : labelText;
        orvel::ui::drawLocalisedText (g, text, { 0, lineTop, w, 17 }, juce::Justification::centred, 1, 0.72f);
    }

    if (valueBoxStyle)
    {
        // The drawn box is at most 82 pixels wide, while the editor behind it spans the whole
        // width, so a click beside the box also opens it. Its top and height must match
        // valueEditor in resized().
        const int boxWidth = juce::jmin (w, 82);
        const juce::Rectangle<int> box ((w - boxWidth) / 2, slider.getBottom() + 2, boxWidth, 20);

        g.setColour (palette.widgetBackground);
        g.fillRect (box);
        g.setColour (focused ? palette.accent.withAlpha (0.7f) : palette.outline);
        g.drawRect (box, 1);

        if (! editing)
        {
            g.setColour (active ? palette.text : palette.dimText);
            g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
            orvel::ui::drawScaledText (g, getValueText(), box, juce::Justification::centred, 1, 0.72f);
        }
    }
}
