/*
 * Draws and edits a filter's handle on a plane where x is cutoff on a log scale and y is the
 * response level at that cutoff. Mouse drags, arrow keys and Escape all write through
 * setEditedParameter, which opens an undo step and a host gesture only once a value really
 * changes. endEdit closes whatever is open, so each input route has to reach it, and calling it
 * with nothing open is harmless. Right click, Space and the small child button all lead to
 * pauseOrResume.
 */
#include "ui/foundation/OrvelLookAndFeel.h"
#include "processor/OrvelParameterState.h"
#include "ui/foundation/Translation.h"
#include "ui/home/HomePanels.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

OrvelFilterGraph::OrvelFilterGraph() : juce::Button ("Filter cutoff / resonance")
{
    setTitle (orvel::ui::translate ("Filter cutoff / resonance"));
    setWantsKeyboardFocus (true);
    pauseButton.setButtonText ("II");
    pauseButton.setTooltip (orvel::ui::translate ("Pause / resume the response display"));
    orvel::ui::setButtonRole (pauseButton, 1);
    pauseButton.onClick = [this] { pauseOrResume(); };
    addAndMakeVisible (pauseButton);
}

OrvelFilterGraph::~OrvelFilterGraph()
{
    // A gesture still open when the component goes away is closed here, so the host gets an end
    // for each begin.
    endEdit();
}

void OrvelFilterGraph::pauseOrResume()
{
    // This is the graph's own onClick. The mouse overrides never pass events to juce::Button, so a
    // plain left click does not fire it.
    if (onClick)
        onClick();
}

void OrvelFilterGraph::resized()
{
    pauseButton.setBounds (getWidth() - 27, 3, 24, 20);
}

float OrvelFilterGraph::currentCutoff() const
{
    return cutoffParameter != nullptr ? cutoffParameter->convertFrom0to1 (cutoffParameter->getValue()) : 18000.0f;
}

float OrvelFilterGraph::currentResonance() const
{
    return resonanceParameter != nullptr ? resonanceParameter->convertFrom0to1 (resonanceParameter->getValue()) : 0.0f;
}

juce::Point<float> OrvelFilterGraph::getHandlePosition() const
{
    auto r = getResponseInputs ? getResponseInputs() : orvel::ui::FilterResponseSettings {};
    // The handle may follow a displayed cutoff that differs from the parameter, but drags and keys
    // start from currentCutoff().
    const float cutoff = getDisplayCutoff ? getDisplayCutoff() : currentCutoff();
    r.cutoff = std::isfinite (cutoff) ? cutoff : 18000.0;
    r.resonance = std::clamp (currentResonance() / 100.0, 0.0, 1.0);
    // Maps 20 Hz to 20 kHz onto 0..1 by logarithm, the span being a factor of 1000: 632 Hz gives
    // about 0.5. The max keeps the logarithm from seeing zero or negative values.
    const double xn = std::clamp (std::log (std::max (r.cutoff, 20.0) / 20.0) / std::log (1000.0), 0.0, 1.0);
    const double db = orvel::ui::filterResponseDb (r.cutoff, r.cutoff, r.resonance, r.model, r.vowelA, r.vowelB,
                                                   r.morph, r.formantShift);
    // 36 dB sits at the top and -54 dB at the bottom, so 0 dB lands at 0.4 of the height.
    const double yn = std::clamp ((36.0 - db) / 90.0, 0.0, 1.0);
    return { (float) (6.0 + xn * std::max (getWidth() - 12, 0)), (float) (8.0 + yn * std::max (getHeight() - 16, 0)) };
}

void OrvelFilterGraph::setEditedParameter (int which, float value)
{
    auto* parameter = which == 0 ? cutoffParameter : resonanceParameter;
    // The finite test has to come before the clamp, because std::clamp lets a NaN through.
    if (parameter == nullptr || ! std::isfinite (value))
        return;
    const auto& range = parameter->getNormalisableRange();
    value = range.snapToLegalValue (std::clamp (value, range.start, range.end));
    const float normalised = parameter->convertTo0to1 (value);
    // Returning before anything is opened means a click, or a drag held against the end of the
    // range, adds no undo step and no gesture.
    if (std::abs (parameter->getValue() - normalised) < 1.0e-7f)
        return;

    if (! transactionOpen)
    {
        if (parameterState != nullptr)
        {
            orvel::flushParameterEdits (*parameterState); // earlier changes stay out of this step
            if (parameterState->undoManager != nullptr)
                parameterState->undoManager->beginNewTransaction ("Edit filter response");
        }
        transactionOpen = true;
    }
    auto& open = which == 0 ? cutoffGestureOpen : resonanceGestureOpen;
    // Each parameter has its own gesture, opened at its first change in this edit, so a purely
    // vertical drag never reports the cutoff as touched.
    if (! open)
    {
        parameter->beginChangeGesture();
        open = true;
    }
    parameter->setValueNotifyingHost (normalised);
}

void OrvelFilterGraph::endEdit()
{
    if (transactionOpen)
    {
        // Flushed before the new transaction starts below, so that the last values of this edit
        // still belong to its own undo step.
        if (parameterState != nullptr)
            orvel::flushParameterEdits (*parameterState);
        if (cutoffGestureOpen && cutoffParameter != nullptr)
            cutoffParameter->endChangeGesture();
        if (resonanceGestureOpen && resonanceParameter != nullptr)
            resonanceParameter->endChangeGesture();
        if (parameterState != nullptr && parameterState->undoManager != nullptr)
            parameterState->undoManager->beginNewTransaction();
    }
    // Runs even if no transaction was open: a press without movement has set dragging alone.
    cutoffGestureOpen = resonanceGestureOpen = dragging = transactionOpen = false;
    repaint();
}

void OrvelFilterGraph::mouseDown (const juce::MouseEvent& event)
{
    endEdit();
    if (event.mods.isPopupMenu())
    {
        pauseOrResume();
        return;
    }
    if (! event.mods.isLeftButtonDown() || ! isEnabled())
        return;
    if (isShowing())
        grabKeyboardFocus();
    lastMouse = event.position;
    // Kept so that Escape can put both values back during the drag.
    dragStartCutoff = currentCutoff();
    dragStartResonance = currentResonance();
    dragging = true;
    if (onEditStarted)
        onEditStarted();
    repaint();
}

void OrvelFilterGraph::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragging || ! isEnabled())
        return;
    const float fine = event.mods.isShiftDown() ? 0.1f : 1.0f;
    // Movement is taken from the previous event, not from the press, so pressing or releasing
    // Shift mid-drag changes the speed without making the value jump.
    const auto delta = (event.position - lastMouse) * fine;
    lastMouse = event.position;
    // The inverse of the log axis in getHandlePosition: the full inner width multiplies the cutoff
    // by 1000. With 600 inner pixels, 60 pixels right gives 1000^0.1, about double.
    if (cutoffEditable() && std::abs (delta.x) > 0.001f)
        setEditedParameter (0, currentCutoff()
                                   * std::pow (1000.0f, delta.x / (float) std::max (getWidth() - 12, 1)));
    if (std::abs (delta.y) > 0.001f)
    {
        const float span = getHeight() - 16 > 1 ? (float) (getHeight() - 16) : 1.0f;
        // Screen y grows downwards, hence the minus: moving up raises the resonance, and the full
        // inner height covers 100 units.
        setEditedParameter (1, currentResonance() - delta.y / span * 100.0f);
    }
    repaint();
}

void OrvelFilterGraph::mouseUp (const juce::MouseEvent&)
{
    endEdit();
}

void OrvelFilterGraph::focusLost (FocusChangeType)
{
    // This also clears dragging, so mouse movement after the focus is lost changes nothing until
    // the next press.
    endEdit();
}

void OrvelFilterGraph::mouseDoubleClick (const juce::MouseEvent&)
{
    endEdit();
    if (onExactCutoff)
        onExactCutoff();
}

bool OrvelFilterGraph::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        // Without a drag, Escape is left unhandled so that something else can use it.
        if (! dragging)
            return false;
        // An open gesture marks a parameter this drag has changed. Restoring before endEdit keeps
        // the return to the old value within the same gesture and undo step.
        if (cutoffGestureOpen)
            setEditedParameter (0, dragStartCutoff);
        if (resonanceGestureOpen)
            setEditedParameter (1, dragStartResonance);
        endEdit();
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        endEdit();
        if (onExactCutoff)
            onExactCutoff();
        return true;
    }
    if (code == juce::KeyPress::spaceKey)
    {
        endEdit();
        pauseOrResume();
        return true;
    }
    const bool horizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    const bool vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    if (! horizontal && ! vertical)
        return false;
    // The key is still reported as handled, though nothing is edited.
    if (horizontal && ! cutoffEditable())
        return true;

    // Closes a drag in progress, so the key press does not join its undo step.
    endEdit();
    if (onEditStarted)
        onEditStarted();
    auto* parameter = horizontal ? cutoffParameter : resonanceParameter;
    if (parameter != nullptr)
    {
        // Steps are on the parameter's 0..1 scale: 200 presses cross the range, or 2000 with
        // Shift.
        const float step = key.getModifiers().isShiftDown() ? 0.0005f : 0.005f;
        const float direction = (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey) ? 1.0f : -1.0f;
        const float normalised = std::clamp (parameter->getValue() + step * direction, 0.0f, 1.0f);
        setEditedParameter (horizontal ? 0 : 1, parameter->convertFrom0to1 (normalised));
    }
    endEdit(); // one undo step per press
    return true;
}

void OrvelFilterGraph::paintButton (juce::Graphics& g, bool, bool)
{
    // A disabled graph shows neither handle nor focus ring.
    if (! isEnabled())
        return;
    const auto palette = orvel::ui::getPaletteFor (*this);
    const auto handle = getHandlePosition();
    const float top = 8.0f;
    // Uses the same 8 pixel margins as getHandlePosition, so the guide line spans exactly the
    // handle's travel.
    const float height = (float) std::max (getHeight() - 16, 0);
    g.setColour (palette.getColourSlot (7).withAlpha (dragging ? 0.3f : 0.12f));
    g.drawVerticalLine (juce::roundToInt (handle.x), top, top + height);

    const auto circle = juce::Rectangle<float> (10.0f, 10.0f).withCentre (handle);
    g.setColour (palette.getColourSlot (4));
    g.fillEllipse (circle);
    g.setColour (palette.getColourSlot (7).withAlpha (isMouseOver (true) || dragging ? 1.0f : 0.8f));
    g.drawEllipse (circle, 1.7f);

    if (hasKeyboardFocus (false))
    {
        const auto area = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (palette.getColourSlot (10).withAlpha (0.22f));
        g.drawRoundedRectangle (area.expanded (1.5f), 5.5f, 2.2f);
        g.setColour (palette.getColourSlot (10).withAlpha (0.82f));
        g.drawRoundedRectangle (area.expanded (0.5f), 4.5f, 1.0f);
    }
}
