/*
 * Draws a breakpoint curve and turns mouse drags on its points into plug-in parameter changes. No
 * copy of the points is kept: painting, hit testing and editing each read the current values from
 * the shared parameter state, so the getters clamp what they read. A drag runs from mouseDown,
 * which picks a point, through mouseDrag, which opens an edit and writes values, to mouseUp, which
 * closes it. Writes go through setParameterInEdit, which opens a host gesture per changed
 * parameter; endGestures must follow to close them, and it also runs on hiding, on switching MSEG
 * and on destruction.
 */
#include "ui/views/SoundDesignViews.h"
#include "processor/OrvelParameterState.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>

using Graph = OrvelMsegEditor::Graph;

namespace
{
// getPlotArea subtracts 36 from each dimension, which is this inset on both sides, so the two have
// to change together.
constexpr float plotInset = 18.0f;
constexpr float pickRadius = 14.0f;
// Smallest spacing between points, as a fraction of the whole time span. Even 32 points need just
// 31 * 0.0005 = 0.0155 of it, so the limits built from this gap leave room for every point.
constexpr float minimumGap = 0.0005f;
// Wider than minimumGap, so a point dragged against its neighbour still passes the strict spacing
// test in repairPointTimes instead of triggering a reset of all times.
constexpr float neighbourGap = 0.001f;
} // namespace

Graph::Graph (juce::AudioProcessorValueTreeState& state) : parameterState (state)
{
    setComponentID ("mseg.graph");
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

Graph::~Graph()
{
    // Gestures still open here would leave the host waiting for their end. This uses
    // parameterState, which is held by reference and so has to outlive the graph.
    endGestures();
}

juce::String Graph::getParameterPrefix() const
{
    // Parameter IDs count from one while the code counts from zero: index 0 with suffix "Point1"
    // reads "mseg1Point1".
    return "mseg" + juce::String (msegIndex + 1);
}

bool Graph::hasParameter (const juce::String& suffix) const
{
    return parameterState.getRawParameterValue (getParameterPrefix() + suffix) != nullptr;
}

float Graph::raw (const juce::String& suffix, float fallback) const
{
    const auto* value = parameterState.getRawParameterValue (getParameterPrefix() + suffix);
    // The fallback covers a missing parameter, not a non-finite stored value; callers that need a
    // finite number test for it themselves.
    return value != nullptr ? value->load() : fallback;
}

void Graph::setMsegIndex (int index)
{
    // Close the edit before the index changes, so that one edit never spans the parameters of both
    // MSEGs.
    endGestures();
    msegIndex = juce::jlimit (0, 1, index);
    dragPoint = -1;
    selectedPoint = 0;
    selectedSegment = 0;
    repaint();
}

void Graph::setSelection (int point, int segment)
{
    const int count = getPointCount();
    const auto previous = std::make_pair (selectedPoint, selectedSegment);
    // getPointCount returns at least 2, so both upper limits stay valid. onSelectionChanged is not
    // called from here; it reports mouse selections.
    selectedPoint = juce::jlimit (0, count - 1, point);
    selectedSegment = juce::jlimit (0, count - 2, segment);
    if (previous != std::make_pair (selectedPoint, selectedSegment))
        repaint();
}

int Graph::getPointCount() const
{
    if (! hasParameter ("PointCount"))
        return 8;
    // The parameter stores the count minus two: 6 means 8 points. The lower limit of 2 also keeps
    // the many divisions by n - 1 away from zero. Finiteness is tested before the cast because
    // converting NaN to int is undefined.
    const float value = raw ("PointCount", 6.0f);
    return std::isfinite (value) ? juce::jlimit (2, 32, (int) value + 2) : 8;
}

float Graph::getPointValue (int index) const
{
    return raw ("Point" + juce::String (index + 1), 0.0f);
}

bool Graph::usesCustomPointTimes() const
{
    return raw ("UsePointTimes", 0.0f) >= 0.5f;
}

float Graph::getStoredPointTime (int index) const
{
    // Stored as a percentage, returned as a fraction. The result may be non-finite or out of order
    // with its neighbours; getPointTime gives the usable position.
    return raw ("Time" + juce::String (juce::jlimit (0, 31, index) + 1), 0.0f) / 100.0f;
}

int Graph::getGridDivisions() const
{
    // Maps the choice index to a number of divisions. Zero means no snapping while dragging,
    // although paint still draws eight columns then.
    switch ((int) raw ("Grid", 0.0f))
    {
        case 1: return 4;
        case 2: return 8;
        case 3: return 16;
        case 4: return 32;
        default: return 0;
    }
}

int Graph::getSegmentType (int segment) const
{
    // As paint draws them, 0 is a curved segment, 1 a straight line and 2 a held step.
    const float value = raw ("SegmentType" + juce::String (segment + 1), 0.0f);
    return std::isfinite (value) ? juce::jlimit (0, 2, (int) value) : 0;
}

float Graph::getSegmentCurve (int segment) const
{
    return raw ("Curve" + juce::String (segment + 1), 0.0f) / 100.0f;
}

// Gives the effective time from 0 to 1, strictly rising from point to point whatever is stored.
// The ends are pinned, and inner points are walked from the first because each lower limit depends
// on the time before it. With four points stored at 0, 0.5, 0.3 and 1, the third becomes 0.5005.
float Graph::getPointTime (int index) const
{
    const int n = getPointCount();
    const int i = juce::jlimit (0, n - 1, index);
    if (! usesCustomPointTimes())
        return (float) i / (float) (n - 1);
    if (i == 0)
        return 0.0f;
    if (i == n - 1)
        return 1.0f;
    float t = 0.0f;
    for (int k = 1; k <= i; ++k)
    {
        float s = getStoredPointTime (k);
        if (! std::isfinite (s))
            s = (float) k / (float) (n - 1);
        const float lower = t + minimumGap;
        // Reserves one gap for each later point. With four points, point 1 can reach 0.999 and
        // point 2 0.9995, leaving 1.0 for the last.
        const float upper = 1.0f - (float) (n - k - 1) * minimumGap;
        t = s < lower ? lower : juce::jmin (s, upper);
    }
    return t;
}

juce::Rectangle<float> Graph::getPlotArea() const
{
    // A component smaller than the insets gives an empty area rather than a negative size; the
    // mouse handlers test for that.
    return { plotInset, plotInset, (float) juce::jmax (0, getWidth() - 36), (float) juce::jmax (0, getHeight() - 36) };
}

juce::Point<float> Graph::getPointPosition (int index, juce::Rectangle<float> plot) const
{
    const float t = getPointTime (index);
    const float v = getPointValue (index);
    // Values run from -100 at the bottom to +100 at the top, with y growing downwards. In a plot
    // 200 high, a value of 50 lies 50 below the top edge.
    return { plot.getX() + t * plot.getWidth(), plot.getY() + plot.getHeight() - (v + 100.0f) / 200.0f * plot.getHeight() };
}

//==============================================================================
void Graph::beginEdit (const juce::String& name, bool startTransaction)
{
    // Later calls within an open edit do nothing, so the first caller decides the transaction
    // name. That is how a drag keeps "Move MSEG point" although setParameterInEdit asks for
    // another name.
    if (editOpen)
        return;
    // Flushed before the new transaction starts, so that whatever this writes does not become part
    // of the new undo step.
    orvel::flushParameterEdits (parameterState);
    if (startTransaction && parameterState.undoManager != nullptr)
        parameterState.undoManager->beginNewTransaction (name);
    editOpen = true;
}

void Graph::setParameterInEdit (const juce::String& id, float value)
{
    // A non-finite value would pass the tolerance test below and end up stored.
    if (! std::isfinite (value))
        return;
    auto* parameter = parameterState.getParameter (id);
    if (parameter == nullptr)
        return;
    // Takes the value in the parameter's own units and compares in the normalised range. An
    // unchanged value returns before beginEdit, so it opens neither a gesture nor an undo step.
    const float normalised = parameter->convertTo0to1 (value);
    if (std::abs (normalised - parameter->getValue()) < 1.0e-7f)
        return;
    beginEdit ("Edit MSEG point", true);
    // Each parameter gets one begin per edit however many drag events write to it, matching the
    // single end in endGestures.
    if (std::find (gestureParameters.begin(), gestureParameters.end(), parameter) == gestureParameters.end())
    {
        parameter->beginChangeGesture();
        gestureParameters.push_back (parameter);
    }
    parameter->setValueNotifyingHost (normalised);
}

void Graph::endGestures()
{
    if (! editOpen)
        return;
    // Pending edits are flushed while the gestures are still open, then each is ended. With no
    // edit open the method returns early, so callers may invoke it freely.
    orvel::flushParameterEdits (parameterState);
    for (auto* parameter : gestureParameters)
        parameter->endChangeGesture();
    gestureParameters.clear();
    editOpen = false;
}

void Graph::setPointValue (int index, float value)
{
    // Leaves the edit open; it lasts until endGestures runs.
    setParameterInEdit (getParameterPrefix() + "Point" + juce::String (index + 1), juce::jlimit (-100.0f, 100.0f, value));
}

void Graph::setPointTime (int index, float time)
{
    // Takes a fraction and stores a percentage: 0.25 is written as 25.
    setParameterInEdit (getParameterPrefix() + "Time" + juce::String (index + 1), juce::jlimit (0.0f, 100.0f, time * 100.0f));
}

void Graph::useEqualPointTimes()
{
    if (usesCustomPointTimes())
        return;
    // The even times are written before the switch is turned on, so the curve keeps its shape when
    // stored times take over. Five points get 0, 25, 50, 75 and 100.
    const int n = getPointCount();
    for (int i = 0; i < n; ++i)
        setPointTime (i, (float) i / (float) (n - 1));
    setParameterInEdit (getParameterPrefix() + "UsePointTimes", 1.0f);
}

// Makes the stored times agree with the ordering rules before an edit builds on them. One
// non-finite or badly spaced time resets the whole set to even spacing, unlike getPointTime, which
// just nudges the points concerned. Otherwise the ends are pinned and inner points limited.
void Graph::repairPointTimes (int count)
{
    if (! usesCustomPointTimes())
    {
        repaint();
        return;
    }
    const int n = juce::jlimit (2, 32, count);
    std::vector<float> t ((size_t) n);
    bool valid = true;
    for (int i = 0; i < n; ++i)
    {
        const float stored = getStoredPointTime (i);
        if (! std::isfinite (stored))
        {
            valid = false;
            t[(size_t) i] = (float) i / (float) (n - 1);
        }
        else
        {
            t[(size_t) i] = juce::jlimit (0.0f, 1.0f, stored);
        }
        // Equal times fail too: 0, 0.4, 0.4, 1 is replaced by 0, 0.333, 0.667, 1.
        if (i > 0 && ! (t[(size_t) i] > t[(size_t) i - 1] + minimumGap))
            valid = false;
    }
    if (! valid)
    {
        for (int i = 0; i < n; ++i)
            t[(size_t) i] = (float) i / (float) (n - 1);
    }
    else
    {
        t[0] = 0.0f;
        t[(size_t) n - 1] = 1.0f;
        for (int i = 1; i < n - 1; ++i)
        {
            const float lower = t[(size_t) i - 1] + minimumGap;
            const float upper = 1.0f - (float) (n - i - 1) * minimumGap;
            // jlimit expects its lower limit not to exceed the upper one, so crossed limits fall
            // back to the even position.
            t[(size_t) i] = upper < lower ? (float) i / (float) (n - 1) : juce::jlimit (lower, upper, t[(size_t) i]);
        }
    }

    // Remembers whether a caller, such as a drag, already has an edit open. That edit must survive
    // the repair; one opened here is closed again below.
    const bool wasOpen = editOpen;
    for (int i = 0; i < n; ++i)
    {
        const float stored = getStoredPointTime (i);
        if (! std::isfinite (stored) || std::abs (stored - t[(size_t) i]) > 1.0e-5f)
        {
            // Passing false keeps the repair in the current undo transaction instead of giving it
            // a step of its own.
            beginEdit ("Edit MSEG point", false);
            setPointTime (i, t[(size_t) i]);
        }
    }
    if (! wasOpen)
        endGestures();
    repaint();
}

void Graph::setSelectedPointTime (float percent)
{
    const int n = getPointCount();
    // The first and last points are fixed at 0 and 1, so they are refused here.
    if (selectedPoint <= 0 || selectedPoint >= n - 1 || ! std::isfinite (percent))
        return;
    if (std::abs (getPointTime (selectedPoint) * 100.0f - percent) <= 1.0e-4f)
        return;
    if (! usesCustomPointTimes())
    {
        // Seed the even times before enabling them, as in useEqualPointTimes. The raw values
        // update at once, so the repair below already sees the new state.
        for (int i = 0; i < n; ++i)
            setPointTime (i, (float) i / (float) (n - 1));
        setParameterInEdit (getParameterPrefix() + "UsePointTimes", 1.0f);
    }
    repairPointTimes (n);
    // The point cannot pass its neighbours: between 25% and 50%, a request for 60% ends at 49.9%.
    // If the neighbours are too close to leave a range, it stays put.
    const float lower = getPointTime (selectedPoint - 1) + neighbourGap;
    const float upper = getPointTime (selectedPoint + 1) - neighbourGap;
    if (lower <= upper)
        setParameterInEdit (getParameterPrefix() + "Time" + juce::String (selectedPoint + 1),
                            juce::jlimit (lower, upper, percent / 100.0f) * 100.0f);
    repaint();
}

// Bends progress t while keeping 0 and 1 fixed. The exponent grows from 1 to 6 with the curve
// amount, and a negative amount mirrors the shape. At t = 0.5, a curve of 0.2 gives exponent 2 and
// 0.25, while -0.2 gives 0.75.
float Graph::shapeCurve (float t, float curve)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    const float c = juce::jlimit (-1.0f, 1.0f, curve);
    if (std::abs (c) < 1.0e-5f)
        return t;
    const float p = std::abs (c) * 5.0f + 1.0f;
    return c > 0.0f ? std::pow (t, p) : 1.0f - std::pow (1.0f - t, p);
}

//==============================================================================
void Graph::mouseDown (const juce::MouseEvent& e)
{
    // Any edit left over from an earlier interaction is closed, so this press starts its own.
    endGestures();
    dragPoint = -1;
    const auto plot = getPlotArea();
    // With an empty plot every point sits on one spot and the mouse mapping divides by zero.
    if (plot.isEmpty())
        return;

    const int count = getPointCount();
    int nearest = -1;
    float nearestDistance = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float distance = getPointPosition (i, plot).getDistanceFrom (e.position);
        if (nearest < 0 || distance < nearestDistance)
        {
            nearest = i;
            nearestDistance = distance;
        }
    }

    if (nearest >= 0 && nearestDistance <= pickRadius)
    {
        dragPoint = nearest;
        selectedPoint = nearest;
        // The last point has no segment after it, so it selects the one before: point 7 of 8
        // selects segment 6.
        selectedSegment = juce::jmin (nearest, count - 2);
    }
    else
    {
        // A press away from the points selects the segment under the mouse and its left point.
        // dragPoint stays -1, so dragging from here changes nothing. With times 0, 0.25, 0.5, 1
        // and u = 0.3, the search stops at segment 1.
        const float u = juce::jlimit (0.0f, 1.0f, (e.position.x - plot.getX()) / plot.getWidth());
        int s = 0;
        while (s < count - 2 && getPointTime (s + 1) < u)
            ++s;
        selectedPoint = s;
        selectedSegment = s;
    }
    repaint();
    if (onSelectionChanged != nullptr)
        onSelectionChanged (selectedPoint, selectedSegment);
}

void Graph::mouseDrag (const juce::MouseEvent& e)
{
    const int count = getPointCount();
    const auto plot = getPlotArea();
    // The count is read afresh on each event, since it may have dropped below the dragged point
    // since the press.
    if (dragPoint < 0 || dragPoint >= count || plot.isEmpty())
        return;
    // A click with slight jitter selects without opening an edit.
    if (juce::roundToInt (e.getDistanceFromDragStart()) <= 2)
        return;

    if (! editOpen)
    {
        // Opened before the repair so that corrected times and the move share one undo step, and
        // so that the repair leaves the edit open.
        beginEdit ("Move MSEG point", true);
        repairPointTimes (count);
    }

    const float v = juce::jlimit (0.0f, 1.0f, 1.0f - (e.position.y - plot.getY()) / plot.getHeight());
    setParameterInEdit (getParameterPrefix() + "Point" + juce::String (dragPoint + 1),
                        juce::jlimit (-100.0f, 100.0f, v * 200.0f - 100.0f));

    // Time changes need a sideways move of more than two pixels, so a purely vertical drag leaves
    // the point's time alone. End points move vertically only.
    if (dragPoint > 0 && dragPoint < count - 1 && std::abs (e.getDistanceFromDragStartX()) > 2)
    {
        float u = juce::jlimit (0.0f, 1.0f, (e.position.x - plot.getX()) / plot.getWidth());
        if (const int g = getGridDivisions(); g > 0)
            u = std::round ((float) g * u) / (float) g;
        // setSelectedPointTime acts on the selection, which setSelection may have changed since
        // the press.
        selectedPoint = dragPoint;
        setSelectedPointTime (u * 100.0f);
    }
    repaint();
}

void Graph::mouseUp (const juce::MouseEvent&)
{
    endGestures();
    dragPoint = -1;
}

void Graph::visibilityChanged()
{
    // isShowing also takes hidden parents into account. Clearing dragPoint makes any further drag
    // events of this press do nothing.
    if (! isShowing())
    {
        endGestures();
        dragPoint = -1;
    }
}

//==============================================================================
void Graph::paint (juce::Graphics& g)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    const auto accent = msegIndex == 0 ? palette.accentRole6 : palette.accentRole2;
    const auto outline = findColour (juce::ComboBox::outlineColourId);
    const auto plot = getPlotArea();
    const float x0 = plot.getX(), y0 = plot.getY(), w = plot.getWidth(), h = plot.getHeight();

    g.setColour (findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (plot, 5.0f);
    g.setColour (outline.withAlpha (0.7f));
    g.drawRoundedRectangle (plot, 5.0f, 1.0f);

    const int grid = getGridDivisions();
    const int d = grid > 0 ? grid : 8;
    g.setColour (outline.withAlpha (0.34f));
    for (int i = 1; i < d; ++i)
        g.drawVerticalLine ((int) (x0 + (float) i * w / (float) d), y0, y0 + h);
    for (const float f : { 0.25f, 0.5f, 0.75f })
        g.drawHorizontalLine ((int) (y0 + h * f), x0, x0 + w);
    const int zeroLine = (int) (y0 + h / 2.0f);
    g.setColour (outline.withAlpha (0.78f));
    g.drawHorizontalLine (zeroLine, x0, x0 + w);

    const int count = getPointCount();
    const bool envelope = raw ("EnvelopeMode", 0.0f) >= 0.5f;
    const auto timeX = [&] (int point) { return x0 + getPointTime (point) * w; };
    if (envelope && raw ("Scope", 0.0f) >= 0.5f)
    {
        // The sustain marker is limited to points that have a segment after them.
        const int sustain = juce::jlimit (0, count - 2, (int) raw ("SustainPoint", 0.0f));
        g.setColour (palette.accentRole3.withAlpha (0.72f));
        g.drawVerticalLine ((int) timeX (sustain), y0, y0 + h);
    }
    else if (! envelope && (int) raw ("Mode", 0.0f) == 1)
    {
        const int loopStart = juce::jlimit (0, count - 2, (int) raw ("LoopStart", 0.0f));
        // The start is at most count - 2, so an end after it exists and the region has width. With
        // four points, a stored start of 5 and end of 1 become 2 and 3.
        const int loopEnd = juce::jlimit (loopStart + 1, count - 1, (int) raw ("LoopEnd", (float) (count - 1)));
        const float a = timeX (loopStart), b = timeX (loopEnd);
        g.setColour (accent.withAlpha (0.06f));
        g.fillRect (a, y0, b - a, h);
        g.setColour (accent.withAlpha (0.48f));
        g.drawVerticalLine ((int) a, y0, y0 + h);
        g.drawVerticalLine ((int) b, y0, y0 + h);
    }

    {
        // Limited again because the point count can shrink after the selection was made.
        const float a = timeX (juce::jlimit (0, count - 2, selectedSegment));
        const float b = timeX (juce::jlimit (1, count - 1, selectedSegment + 1));
        g.setColour (accent.withAlpha (0.055f));
        g.fillRect (a, y0, b - a, h);
    }

    juce::Path curve;
    // One non-finite coordinate would spoil the whole path, so it is replaced by zero.
    const auto guard = [] (juce::Point<float> p) { return juce::Point<float> (std::isfinite (p.x) ? p.x : 0.0f, std::isfinite (p.y) ? p.y : 0.0f); };
    curve.startNewSubPath (guard (getPointPosition (0, plot)));
    for (int s = 0; s < count - 1; ++s)
    {
        const auto p0 = guard (getPointPosition (s, plot));
        const auto p1 = guard (getPointPosition (s + 1, plot));
        switch (getSegmentType (s))
        {
            case 2:
                // Holds the left value up to the next point's time, then jumps vertically.
                curve.lineTo (p1.x, p0.y);
                curve.lineTo (p1);
                break;
            case 1:
                curve.lineTo (p1);
                break;
            default:
            {
                const float c = getSegmentCurve (s);
                // The last of the 23 steps has f = 1, so the curve lands on the next point and
                // joins the following segment. Shaping is applied to the progress between the two
                // values, so it works for rising and falling segments alike.
                for (int k = 1; k <= 23; ++k)
                {
                    const float f = (float) k / 23.0f;
                    curve.lineTo (p0.x + (p1.x - p0.x) * f, p0.y + (p1.y - p0.y) * shapeCurve (f, c));
                }
            }
        }
    }

    // The fill closes a copy along the bottom edge; the original stays open so the strokes do not
    // outline the plot.
    auto fill = curve;
    fill.lineTo (x0 + w, y0 + h);
    fill.lineTo (x0, y0 + h);
    fill.closeSubPath();
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.21f), x0, y0, palette.accentRole1.withAlpha (0.015f),
                                             x0 + w, y0 + h, false));
    g.fillPath (fill);

    const juce::PathStrokeType round (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (accent.withAlpha (0.08f));
    // Wide faint strokes go first and the thin solid one last, giving a glow around a crisp line.
    g.strokePath (curve, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (accent.withAlpha (0.2f));
    g.strokePath (curve, juce::PathStrokeType (4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (accent);
    g.strokePath (curve, round);

    for (int i = 0; i < count; ++i)
    {
        const auto p = guard (getPointPosition (i, plot));
        const bool selected = i == selectedPoint;
        g.setColour (accent.withAlpha (selected ? 0.36f : 0.12f));
        g.fillEllipse (p.x - 8.0f, p.y - 8.0f, 16.0f, 16.0f);
        g.setColour (accent);
        g.fillEllipse (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f);
        g.setColour (palette.text.withAlpha (0.85f));
        g.drawEllipse (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f, 0.7f);
        if (selected)
            g.drawEllipse (p.x - 9.0f, p.y - 9.0f, 18.0f, 18.0f, 1.4f);
    }

    g.setColour (findColour (juce::Label::textColourId).withAlpha (0.6f));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    const auto left = juce::Justification::centredLeft;
    orvel::ui::drawLocalisedLine (g, "+100", { (int) x0 + 4, (int) y0 + 4, 50, 16 }, left);
    // Shifted up by half the 16-pixel label height to centre it on the zero line.
    orvel::ui::drawLocalisedLine (g, "0", { (int) x0 + 4, zeroLine - 8, 30, 16 }, left);
    orvel::ui::drawLocalisedLine (g, "-100", { (int) x0 + 4, (int) (y0 + h) - 20, 50, 16 }, left);
}
