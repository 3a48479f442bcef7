/*
 * Shows four envelope parameters as a curve with four handles and turns mouse and key input into
 * parameter edits. The parameters hold the values: painting, hit testing and dragging read them
 * afresh, and a change from elsewhere comes back as an asynchronous repaint. Input selects a
 * handle, opens an edit, writes through one setter that clamps and snaps, and closes the edit.
 * Opening and closing must pair up, because they carry the change gestures and the undo
 * transaction; so whatever can interrupt a drag, such as lost focus, hiding or rebinding, closes
 * the edit too.
 */
#include "ui/widgets/OrvelFmEnvelopeEditor.h"
#include "processor/OrvelParameterState.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>

namespace
{
// Sustain has no duration, so it gets a fixed length on the square-root axis, the same as a stage
// whose value is 225.
constexpr float sustainWidth = 15.0f;
constexpr float pickRadius = 15.0f;
const char* const stageSuffixes[] { "Attack", "Decay", "Sustain", "Release" };
const char* const handleLetters[] { "A", "D", "S", "R" };

// Negative and non-finite values count as 0, so no NaN reaches the handle positions.
float root (float v)
{
    return std::sqrt (juce::jmax (0.0f, std::isfinite (v) ? v : 0.0f));
}
} // namespace

// The clamped index also picks one of four accent colours in paint(), so it must stay within 0..3.
OrvelFmEnvelopeEditor::OrvelFmEnvelopeEditor (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& undo,
                                              int index)
    : state (parameterState), undoManager (undo), operatorIndex (juce::jlimit (0, 3, index))
{
    setComponentID ("tone.fm.envelope." + juce::String (operatorIndex + 1));
    setTitle ("Operator " + juce::String (operatorIndex + 1) + " envelope");
    setWantsKeyboardFocus (true);
    setTooltip ("Drag A: attack; D: decay and sustain; S: sustain; R: release. Shift: fine adjustment. Click A/D/S/R to "
                "select; arrows: edit; Enter or double-click: type an exact value. Escape cancels the current drag. The "
                "time axis is compressed, not a live envelope meter.");
    setParameterPrefix ("fm4");
}

OrvelFmEnvelopeEditor::~OrvelFmEnvelopeEditor()
{
    // The open gesture is closed while the parameters are still bound. The listeners go before the
    // pending update is cancelled; the other way round, a late parameter change could queue a new
    // update for an object being destroyed.
    endEdit();
    for (const auto& id : parameterIds)
        if (id.isNotEmpty())
            state.removeParameterListener (id, this);
    cancelPendingUpdate();
}

void OrvelFmEnvelopeEditor::setParameterPrefix (const juce::String& prefix)
{
    if (prefix == parameterPrefix)
        return;
    // An edit has to end before the pointers change, or the end of its gesture would go to the new
    // parameters instead of those that began it.
    endEdit();
    for (const auto& id : parameterIds)
        if (id.isNotEmpty())
            state.removeParameterListener (id, this);
    parameterPrefix = prefix;
    for (size_t i = 0; i < 4; ++i)
    {
        parameterIds[i] = prefix + "Op" + juce::String (operatorIndex + 1) + stageSuffixes[i];
        // For prefix "fm4" and the first operator the first id is "fm4Op1Attack". An id the state
        // lacks gives a null pointer, which every later use checks for.
        parameters[i] = state.getParameter (parameterIds[i]);
        state.addParameterListener (parameterIds[i], this);
    }
    repaint();
}

void OrvelFmEnvelopeEditor::flushState()
{
    orvel::flushParameterEdits (state); // writes the parameter values into the tree before a transaction boundary
}

void OrvelFmEnvelopeEditor::beginEdit (int first, int second)
{
    // A drag calls this on every move; only the first call opens the edit, so the whole drag stays
    // in one transaction.
    if (editing)
        return;
    // Values still waiting to reach the tree belong to what happened before, so they are written
    // ahead of the new transaction. An index of -1 in the pair means no second parameter.
    flushState();
    undoManager.beginNewTransaction ("Shape operator " + juce::String (operatorIndex + 1) + " envelope");
    openParameters = { first, second };
    editing = true;
    for (const auto p : openParameters)
        if (p >= 0 && parameters[(size_t) p] != nullptr)
            parameters[(size_t) p]->beginChangeGesture();
}

void OrvelFmEnvelopeEditor::endEdit()
{
    if (editing)
    {
        // The final values must be in the tree before the next transaction begins, or they would
        // be undone with the wrong step. Without an open edit this method only resets the drag
        // state and repaints, so callers need not check first.
        flushState();
        for (const auto p : openParameters)
            if (p >= 0 && parameters[(size_t) p] != nullptr)
                parameters[(size_t) p]->endChangeGesture();
        undoManager.beginNewTransaction();
    }
    dragging = false;
    editing = false;
    openParameters = { -1, -1 };
    repaint();
}

juce::Rectangle<float> OrvelFmEnvelopeEditor::plotArea() const
{
    // The plot of the visual frame (see drawVisualFrame) of the local bounds.
    const auto w = juce::jmax ((float) getWidth() - 16.0f, 0.0f), h = juce::jmax ((float) getHeight() - 16.0f, 0.0f);
    // At 200 x 150 px: w is 184 and h is 134, the header takes 18 and the footer 16, the gutter
    // 24, which leaves a plot at (34, 31) of 156 x 90. paint() draws the grid in the frame's own
    // plot but the handles from this one, so the two must agree.
    const auto hh = juce::jmin (h, 18.0f);
    const auto q = h - hh;
    const auto f = juce::jmin (q, 16.0f);
    const auto gw = juce::jmin (w, 24.0f);
    return { 8.0f + gw + 2.0f, 8.0f + hh + 5.0f, juce::jmax (w - gw - 4.0f, 0.0f), juce::jmax (q - f - 10.0f, 0.0f) };
}

std::array<float, 4> OrvelFmEnvelopeEditor::currentValues() const
{
    std::array<float, 4> values {};
    for (size_t i = 0; i < 4; ++i)
        if (parameters[i] != nullptr)
            values[i] = parameters[i]->convertFrom0to1 (parameters[i]->getValue());
    return values;
}

float OrvelFmEnvelopeEditor::totalScale (const std::array<float, 4>& v)
{
    // The factor 1.3 leaves room at the right to drag into. Attack 100, decay 400 and release 225
    // have roots 10, 20 and 15; with the sustain width that is 60, so the scale is 78. With all
    // times at 0 the result would be 19.5, and the minimum of 30 applies.
    return juce::jmax (1.3f * (root (v[0]) + root (v[1]) + sustainWidth + root (v[3])), 30.0f);
}

juce::Point<float> OrvelFmEnvelopeEditor::handlePosition (int handle, const std::array<float, 4>& v, float scale) const
{
    const auto plot = plotArea();
    const auto a = root (v[0]), d = root (v[1]), r = root (v[3]);
    const auto s = juce::jlimit (0.0f, 1.0f, (std::isfinite (v[2]) ? v[2] : 0.0f) / 100.0f);
    // Handles sit at the running sum of the roots: with the values 100, 400 and 225 at 10, 30, 45
    // and 60. The second and third share the sustain level, which makes the line between them
    // flat.
    const float along[] { a, a + d, a + d + sustainWidth, a + d + sustainWidth + r };
    const float level[] { 1.0f, s, s, 0.0f };
    // A time dragged beyond the frozen scale pins its handle to the right edge.
    const auto t = juce::jmin (along[handle] / juce::jmax (scale, 1.0e-6f), 1.0f);
    return { plot.getX() + plot.getWidth() * t, plot.getBottom() - plot.getHeight() * level[handle] };
}

std::array<juce::Point<float>, 4> OrvelFmEnvelopeEditor::getHandlePositions() const
{
    const auto values = currentValues();
    // Rescaling during a drag would move the curve under the pointer, so the scale from the mouse
    // down is used until the drag ends.
    const auto scale = dragging ? dragScale : totalScale (values);
    return { handlePosition (0, values, scale), handlePosition (1, values, scale), handlePosition (2, values, scale),
             handlePosition (3, values, scale) };
}

int OrvelFmEnvelopeEditor::hitTestHandle (juce::Point<float> p) const
{
    const auto h = (float) getHeight();
    // The letter strip is tested first and is split into quarters: at a width of 200 px each is 46
    // px, so x = 110 gives 2, the S. Points in the side margins go to the nearest letter.
    if (p.y >= h - 24.0f && p.y < h - 8.0f)
    {
        const auto quarter = juce::jmax (((float) getWidth() - 16.0f) * 0.25f, 1.0f);
        return juce::jlimit (0, 3, (int) juce::jmax (0.0f, (p.x - 8.0f) / quarter));
    }
    const auto positions = getHandlePositions();
    int best = -1;
    float bestDistance = pickRadius;
    for (int j = 0; j < 4; ++j)
    {
        const auto distance = positions[(size_t) j].getDistanceFrom (p);
        // The strict comparison gives a tie to the earlier handle, as when decay is 0 and sustain
        // is 100 and the first two coincide.
        if (distance < bestDistance)
        {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

void OrvelFmEnvelopeEditor::setRealValue (int index, float value)
{
    auto* parameter = parameters[(size_t) index];
    if (parameter == nullptr || ! std::isfinite (value))
        return;
    const auto& range = parameter->getNormalisableRange();
    const auto snapped = range.snapToLegalValue (juce::jlimit (range.start, range.end, value));
    const auto normalised = range.convertTo0to1 (snapped);
    // A value that lands on the current one after snapping is not sent, so the host gets no empty
    // changes.
    if (std::abs (normalised - parameter->getValue()) > 1.0e-7f)
        parameter->setValueNotifyingHost (normalised);
}

void OrvelFmEnvelopeEditor::mouseMove (const juce::MouseEvent& e)
{
    hoverHandle = hitTestHandle (e.position);
    setMouseCursor (hoverHandle >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void OrvelFmEnvelopeEditor::mouseExit (const juce::MouseEvent&)
{
    hoverHandle = -1;
    repaint();
}

void OrvelFmEnvelopeEditor::mouseDown (const juce::MouseEvent& e)
{
    // Pressing selects a handle and records the starting point but opens no edit; the first real
    // movement does that. A plain click therefore leaves no undo step.
    endEdit();
    const auto hit = hitTestHandle (e.position);
    if (hit < 0 || ! isEnabled())
        return;
    selectedHandle = hit;
    grabKeyboardFocus();
    lastDragPosition = e.position;
    startValues = currentValues();
    dragScale = totalScale (startValues);
    dragging = e.mods.isLeftButtonDown();
    repaint();
}

void OrvelFmEnvelopeEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! isEnabled())
        return;
    // Movement is added step by step from the last position, so pressing or releasing Shift in
    // mid-drag changes the speed without a jump.
    const auto factor = e.mods.isShiftDown() ? 0.1f : 1.0f;
    const auto dx = (e.position.x - lastDragPosition.x) * factor;
    const auto dy = (e.position.y - lastDragPosition.y) * factor;
    lastDragPosition = e.position;
    if (std::sqrt (dx * dx + dy * dy) < 0.001f)
        return;

    // The D handle moves decay sideways and sustain vertically, so its edit opens both parameters;
    // the others open one.
    beginEdit (selectedHandle == 1 ? 1 : selectedHandle, selectedHandle == 1 ? 2 : -1);
    const auto plot = plotArea();
    const auto values = currentValues();
    if (selectedHandle != 2)
    {
        const int target = selectedHandle == 0 ? 0 : selectedHandle == 1 ? 1 : 3;
        // The move is added on the root axis and then squared. With a plot of 156 px and a scale
        // of 78, 20 px to the right add 10, so an attack of 100 goes from root 10 to 20 and
        // becomes 400.
        const auto moved = juce::jmax (dx / juce::jmax (plot.getWidth(), 1.0f) * dragScale + root (values[(size_t) target]), 0.0f);
        setRealValue (target, moved * moved);
    }
    if (selectedHandle == 1 || selectedHandle == 2)
        setRealValue (2, values[2] - dy / juce::jmax (plot.getHeight(), 1.0f) * 100.0f);
    repaint();
}

void OrvelFmEnvelopeEditor::mouseUp (const juce::MouseEvent&)
{
    endEdit();
}

void OrvelFmEnvelopeEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto hit = hitTestHandle (e.position);
    if (hit < 0)
        return;
    endEdit();
    selectedHandle = hit;
    if (onHandleDoubleClicked)
        onHandleDoubleClicked (hit);
}

bool OrvelFmEnvelopeEditor::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;
    if (key == juce::KeyPress::escapeKey && dragging)
    {
        // The old values are written while the gestures are still open. Ending the edit also
        // clears the drag flag, so further movement with the button held does nothing.
        if (editing)
            for (const auto p : openParameters)
                if (p >= 0)
                    setRealValue (p, startValues[(size_t) p]);
        endEdit();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        endEdit();
        if (onHandleDoubleClicked)
            onHandleDoubleClicked (selectedHandle);
        return true;
    }
    const auto character = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    for (int j = 0; j < 4; ++j)
        if (character == (juce::juce_wchar) handleLetters[j][0])
        {
            endEdit();
            selectedHandle = j;
            repaint();
            return true;
        }

    const bool up = key.isKeyCode (juce::KeyPress::upKey), down = key.isKeyCode (juce::KeyPress::downKey);
    const bool left = key.isKeyCode (juce::KeyPress::leftKey), right = key.isKeyCode (juce::KeyPress::rightKey);
    if (up || down || left || right)
    {
        endEdit();
        const int handleParameter[] { 0, 1, 2, 3 };
        // Up and down edit the sustain whichever handle is selected; left and right edit the
        // selected handle's own parameter.
        const auto target = up || down ? 2 : handleParameter[selectedHandle];
        const auto direction = up || right ? 1.0f : -1.0f;
        auto* parameter = parameters[(size_t) target];
        if (parameter != nullptr)
        {
            beginEdit (target, -1);
            // Steps are taken in the normalised range, so 0.5 becomes 0.505, or 0.5005 with Shift;
            // the result is turned back into a real value for the setter to snap.
            const auto step = key.getModifiers().isShiftDown() ? 0.0005f : 0.005f;
            const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue() + direction * step);
            setRealValue (target, parameter->convertFrom0to1 (normalised));
            endEdit();
        }
        return true;
    }
    return false;
}

void OrvelFmEnvelopeEditor::focusGained (FocusChangeType)
{
    repaint();
}

void OrvelFmEnvelopeEditor::focusLost (FocusChangeType)
{
    endEdit();
    repaint();
}

void OrvelFmEnvelopeEditor::visibilityChanged()
{
    // Hiding the editor in mid-drag must not leave a gesture open.
    if (! isShowing())
        endEdit();
}

void OrvelFmEnvelopeEditor::parameterChanged (const juce::String&, float)
{
    // Parameter listeners may be called off the message thread, where repainting is not allowed.
    // The update is passed on to it, and several changes may merge into one repaint.
    triggerAsyncUpdate();
}

void OrvelFmEnvelopeEditor::handleAsyncUpdate()
{
    repaint();
}

void OrvelFmEnvelopeEditor::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    const auto palette = orvelLookAndFeel != nullptr ? orvelLookAndFeel->getPalette() : orvel::ui::makeThemePalette (0);
    const juce::Colour accents[] { palette.accent, palette.accentRole1, palette.accentRole2, palette.accentRole3 };
    const auto accent = accents[operatorIndex];

    const bool focused = hasKeyboardFocus (false);
    const auto positions = getHandlePositions();

    // The frame, texts, grid, the stroked curve and the handles change only
    // with the values, the handle states and the look: kept as one layer
    // (at 100 %; elsewhere drawn in place), so a repaint of the page strokes
    // no curve and lays out no text.
    thread_local orvel::ui::PaintedLayerCache layers (1024 * 1024, orvel::ui::PaintedLayerCache::Resampling::never);
    // Everything the drawing below depends on has to be in this key, or an outdated layer could be
    // shown. The handle positions stand for the values and the scale, and the accent stands for
    // the operator.
    orvel::ui::LayerKey key;
    for (const auto& handle : positions)
        key.add (handle.x).add (handle.y);
    key.add (selectedHandle).add (hoverHandle).add (focused);
    key.add (accent).add (palette.widgetBackground).add (palette.secondaryText).add (palette.dimText);
    key.add (palette.secondaryOutline).add (palette.text);
    key.add (orvel::ui::getEffectiveLanguage().hashCode()).add (orvel::ui::getTextScale());
    const auto bounds = getLocalBounds().toFloat();
    layers.draw (g, bounds, key, [&] (juce::Graphics& target)
    {
        const auto layout = orvel::ui::drawVisualFrame (target, bounds, palette, accent);
        target.setColour (palette.secondaryText);
        target.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));
        orvel::ui::drawLeadingText (target, "ENVELOPE", layout.header.toNearestInt());
        target.setColour (palette.dimText);
        target.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
        orvel::ui::drawLocalisedLine (target, "DRAG TO SHAPE", layout.header.toNearestInt(), juce::Justification::centredRight);

        const auto plot = layout.plot;
        for (int i = 0; i <= 4; ++i)
        {
            const auto y = plot.getBottom() - (float) i * plot.getHeight() * 0.25f;
            target.setColour (palette.secondaryOutline.withAlpha (0.3f));
            target.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
            if (i % 2 == 0)
            {
                target.setColour (palette.dimText);
                orvel::ui::drawLocalisedText (target, juce::String (i * 25),
                                              juce::Rectangle<float> (layout.gutter.getX(), y - 7.0f, 20.0f, 14.0f).toNearestInt(),
                                              juce::Justification::centredRight, 1, 0.72f);
            }
        }

        juce::Path curve;
        curve.startNewSubPath (plot.getX(), plot.getBottom());
        for (const auto& p : positions)
            curve.lineTo (p);
        // Only the copy is closed along the bottom for the fill; the curve itself stays open, so
        // the baseline gets no glow.
        auto area = curve;
        area.lineTo (plot.getX(), plot.getBottom());
        area.closeSubPath();
        target.setColour (accent.withAlpha (0.07f));
        target.fillPath (area);
        orvel::ui::strokeGlowPath (target, curve, accent, 1.5f);

        const auto footer = layout.footer;
        for (int j = 0; j < 4; ++j)
        {
            const bool selectedAndFocused = j == selectedHandle && focused;
            const bool highlighted = selectedAndFocused || j == hoverHandle;
            const auto radius = highlighted ? 5.0f : 3.5f;
            const auto p = positions[(size_t) j];
            target.setColour (palette.widgetBackground);
            // A disc 1 px larger than the ring, in the background colour, hides the curve behind
            // the handle.
            target.fillEllipse (juce::Rectangle<float> (2.0f * (radius + 1.0f), 2.0f * (radius + 1.0f)).withCentre (p));
            target.setColour (highlighted ? palette.text : accent);
            target.drawEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (p), 1.5f);

            target.setColour (j == selectedHandle ? palette.text : palette.secondaryText);
            target.setFont (orvel::ui::makeFont (10.0f, j == selectedHandle ? juce::Font::bold : juce::Font::plain));
            // These quarters must match the ones hitTestHandle() uses for the strip.
            const juce::Rectangle<float> cell (footer.getX() + (float) j * footer.getWidth() / 4.0f, footer.getY(),
                                               footer.getWidth() / 4.0f, footer.getHeight());
            // The letters are the keys that pick the handles: never translated.
            orvel::ui::drawScaledText (target, handleLetters[j], cell.toNearestInt(), juce::Justification::centred, 1, 0.72f);
        }
    }, bounds.reduced (6.0f));

    if (focused)
        orvel::ui::drawFocusRing (g, { 1.0f, 1.0f, juce::jmax ((float) getWidth() - 2.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 2.0f, 0.0f) }, palette, 5.0f);
}
