// The MSEG curve graph driven with real mouse events on a real processor:
// picking, the drag threshold, time moves, grid snap, neighbour limits, undo,
// and an empty plot.
#include "EditorTestSupport.h"

#include "ui/views/SoundDesignViews.h"

#include <cmath>

using orvel::test::mouseDragEventAt;
using orvel::test::mouseEventAt;
using Graph = OrvelMsegEditor::Graph;

namespace
{
// Counts change gestures of every parameter it listens to.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // Counts are kept per parameter index, so one counter can listen to several parameters. An
    // index that never reported reads as 0.
    void parameterGestureChanged (int index, bool starting) override
    {
        if (starting)
            ++begins[index];
        else
            ++ends[index];
    }
    std::map<int, int> begins, ends;
};

// Drives a graph without its page, bound directly to the processor's parameter state. Points are
// zero-based in the graph's calls and one-based in parameter ids, so `at (3)` belongs to
// mseg1Point4 and mseg1Time4.
class MsegGraphTest : public ::testing::Test
{
protected:
    MsegGraphTest()
    {
        // The plot keeps a margin of 18 on each side. Being 200 high for values from -100 to 100,
        // it makes one vertical pixel worth one unit, which the expected values below build on.
        graph.setSize (600, 236); // plot 18, 18, 564 x 200
        processor.undoManager.clearUndoHistory();
    }

    float value (const juce::String& id) const
    {
        const auto* parameter = processor.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Sets the parameter directly, outside the graph's own gestures and undo naming.
    void set (const juce::String& id, float v)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    }

    // Stores one time per point, in percent, and switches the curve to stored times. The graph's
    // getPointTime reports the same times as fractions from 0 to 1.
    void setTimes (std::initializer_list<float> percents)
    {
        // The parameter holds the count minus 2, so four times are stored as 2.
        set ("mseg1PointCount", (float) percents.size() - 2.0f);
        set ("mseg1UsePointTimes", 1.0f);
        int i = 1;
        for (float p : percents)
            set ("mseg1Time" + juce::String (i++), p);
        // Flush the writes into the state tree first, so they form no step of their own.
        juce::ignoreUnused (processor.parameterState.copyState());
        processor.undoManager.clearUndoHistory();
    }

    juce::Point<float> at (int point) { return graph.getPointPosition (point, graph.getPlotArea()); }
    // Uses the plot numbers of the 600 by 236 graph, so it does not hold after a resize.
    juce::Point<float> atTime (float fraction, float y) const { return { 18.0f + 564.0f * fraction, y }; }

    // Press, move through each position, release: one gesture.
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        graph.mouseDown (mouseEventAt (graph, from));
        // Each move also carries the press position, from which the distance dragged is measured.
        for (auto p : path)
            graph.mouseDrag (mouseDragEventAt (graph, p, from));
        // The release happens at the last position of the path, or at the press itself when the
        // path is empty, with no button held any more.
        graph.mouseUp (mouseDragEventAt (graph, path.size() > 0 ? *(path.end() - 1) : from, from, {}));
    }

    // Lists value and time alternately for each point, then the flag for stored times, so that a
    // whole curve can be compared at once.
    std::vector<float> snapshot (int points)
    {
        std::vector<float> values;
        for (int i = 1; i <= points; ++i)
        {
            values.push_back (value ("mseg1Point" + juce::String (i)));
            values.push_back (value ("mseg1Time" + juce::String (i)));
        }
        values.push_back (value ("mseg1UsePointTimes"));
        return values;
    }

    OrvelAudioProcessor processor;
    Graph graph { processor.parameterState };
};

TEST_F (MsegGraphTest, EmptyPlotIgnoresPressesAndDragsAndNonFiniteValuesAreNeverWritten)
{
    // Two margins of 18 need 36, more than the 30 available, so no plot area is left.
    graph.setSize (600, 30); // a page 468..503 units high gives such a graph: its plot is empty
    const auto before = snapshot (8);
    const auto from = at (3);
    // Both moves are far beyond the drag threshold, so it is the empty plot that has to stop them.
    drag (from, { from + juce::Point<float> (40.0f, 10.0f), from + juce::Point<float> (80.0f, -10.0f) });
    EXPECT_EQ (snapshot (8), before);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // Called directly, since a drag on an empty plot does not get this far. Neither NaN nor
    // infinity may reach the parameter or leave an undo step.
    graph.setParameterInEdit ("mseg1Point2", std::nanf (""));
    graph.setParameterInEdit ("mseg1Point2", INFINITY);
    graph.endGestures();
    EXPECT_EQ (snapshot (8), before);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (MsegGraphTest, DragStartsOnlyAfterMoreThanTwoPixels)
{
    // `writesValue` says whether the drag starts at all and so leaves an undo step, `writesTime`
    // whether the point's time changes as well.
    struct Case
    {
        juce::Point<float> move;
        bool writesValue;
        bool writesTime;
    };
    const Case cases[] {
        { { 0.0f, 2.0f }, false, false },
        { { 2.0f, 0.0f }, false, false },
        { { 1.5f, 1.5f }, false, false }, // 2.12 rounds to 2
        { { 0.0f, 3.0f }, true, false },  // vertical only: the time stays
        { { 3.0f, 0.0f }, true, true },
    };
    for (const auto& c : cases)
    {
        processor.undoManager.clearUndoHistory();
        // Returns to equal spacing and a known value, as an earlier row may have switched stored
        // times on.
        set ("mseg1UsePointTimes", 0.0f);
        set ("mseg1Point4", 20.0f);
        const auto beforeTime = graph.getPointTime (3);
        const auto from = at (3);
        drag (from, { from + c.move });
        EXPECT_EQ (processor.undoManager.canUndo(), c.writesValue) << c.move.toString();
        // A purely horizontal drag starts and can be undone, yet leaves the value at 20, hence the
        // extra test of the vertical move.
        EXPECT_EQ (std::abs (value ("mseg1Point4") - 20.0f) > 0.001f, c.writesValue && c.move.y != 0.0f) << c.move.toString();
        // Three pixels of 564 are about 0.005 of the width, far above this tolerance.
        EXPECT_EQ (std::abs (graph.getPointTime (3) - beforeTime) > 1.0e-4f, c.writesTime) << c.move.toString();
        processor.undoManager.undo();
    }
}

TEST_F (MsegGraphTest, PickRadiusAndClicksAwaySelectSegments)
{
    int notified = 0;
    graph.onSelectionChanged = [&notified] (int, int) { ++notified; };
    const auto p2 = at (2);
    // A press exactly 14 pixels away still picks the point, so the radius is inclusive.
    graph.mouseDown (mouseEventAt (graph, p2 + juce::Point<float> (0.0f, 14.0f)));
    EXPECT_EQ (graph.getSelectedPoint(), 2);
    graph.mouseUp (mouseEventAt (graph, p2, {}));

    // The last point selects the last segment.
    graph.mouseDown (mouseEventAt (graph, at (7)));
    EXPECT_EQ (graph.getSelectedPoint(), 7);
    EXPECT_EQ (graph.getSelectedSegment(), 6);
    graph.mouseUp (mouseEventAt (graph, at (7), {}));

    // Far from every point: the segment under the pointer, and no drag.
    const auto before = snapshot (8);
    // The middle of the plot's bottom edge. The two assertions below make sure that the curve's
    // nearest points really are out of reach there.
    const auto away = atTime (0.5f, 18.0f + 200.0f);
    ASSERT_GT (away.getDistanceFrom (at (3)), 14.0f);
    ASSERT_GT (away.getDistanceFrom (at (4)), 14.0f);
    drag (away, { away + juce::Point<float> (0.0f, -60.0f) });
    EXPECT_EQ (graph.getSelectedSegment(), 3); // 0.5 lies between 3/7 and 4/7
    // Selecting a segment also selects the point at which it starts.
    EXPECT_EQ (graph.getSelectedPoint(), 3);
    EXPECT_EQ (snapshot (8), before);
    // One notification per press: point 2, point 7 and the segment. The 60 pixel drag adds none.
    EXPECT_EQ (notified, 3);
}

TEST_F (MsegGraphTest, FirstHorizontalMoveWritesAllTimesInOneUndoStep)
{
    GestureCounter gestures;
    auto* point4 = processor.parameterState.getParameter ("mseg1Point4");
    auto* time4 = processor.parameterState.getParameter ("mseg1Time4");
    point4->addListener (&gestures);
    time4->addListener (&gestures);

    const auto before = snapshot (8);
    // The first move goes sideways and up, the later ones end at half the width and y 50, so just
    // the last position may show in the result.
    const auto from = at (3);
    drag (from, { from + juce::Point<float> (10.0f, -20.0f), atTime (0.5f, 60.0f), atTime (0.5f, 50.0f) });

    // Until now the points were equally spaced without stored times. Switching to stored times
    // must write all of them, or the points not dragged would jump to whatever was stored.
    EXPECT_EQ (value ("mseg1UsePointTimes"), 1.0f);
    for (int i : { 0, 1, 2, 4, 5, 6, 7 })
        EXPECT_NEAR (value ("mseg1Time" + juce::String (i + 1)), (float) i * 100.0f / 7.0f, 0.001f) << i;
    // Half the width lies between the neighbours at 42.9 and 57.1 percent, so no limit applies.
    EXPECT_NEAR (value ("mseg1Time4"), 50.0f, 0.001f);
    // The drag ends at y 50, which is 32 below the plot's top at 18: 1 - 0.16 = 0.84, and 0.84 *
    // 200 - 100 = 68.
    EXPECT_NEAR (value ("mseg1Point4"), (1.0f - 32.0f / 200.0f) * 200.0f - 100.0f, 0.01f);
    // Three moves must reach the host as one gesture, opened once and closed once.
    EXPECT_EQ (gestures.begins[point4->getParameterIndex()], 1);
    EXPECT_EQ (gestures.ends[point4->getParameterIndex()], 1);
    EXPECT_EQ (gestures.begins[time4->getParameterIndex()], 1);

    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Move MSEG point");
    processor.undoManager.undo();
    // Nothing is left after one undo, so the flag, the times and the value were all in the same
    // step.
    EXPECT_FALSE (processor.undoManager.canUndo());
    const auto after = snapshot (8);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i], before[i], 0.001f) << i;
    // The counter is a local and the parameters outlive it, so it must be removed before the test
    // ends.
    point4->removeListener (&gestures);
    time4->removeListener (&gestures);
}

TEST_F (MsegGraphTest, TimeMovesSnapToGridAndKeepClearOfNeighbours)
{
    struct Case
    {
        const char* what;
        std::vector<float> times; // percent
        int grid;
        int point;
        float targetFraction;
        float expectedPercent; // of the dragged point; NaN: unchanged
    };
    // NaN marks rows where the time must stay put. It equals nothing, itself included, so the loop
    // tests for it with isnan.
    const float unchanged = std::nanf ("");
    // In the first row 30 percent lies between the eighths 25 and 37.5 and is nearer to 25. In the
    // row with close neighbours the limits are 0.1 and 0.04 percent once the margin of 0.001 is
    // taken off both sides, so no position is allowed.
    const Case cases[] {
        { "1/8 grid snaps 30 % to 25 %", { 0.0f, 100.0f / 3.0f, 200.0f / 3.0f, 100.0f }, 2, 1, 0.30f, 25.0f },
        { "free move", { 0.0f, 100.0f / 3.0f, 200.0f / 3.0f, 100.0f }, 0, 1, 0.60f, 60.0f },
        { "stops 0.001 before the next point", { 0.0f, 100.0f / 3.0f, 200.0f / 3.0f, 100.0f }, 0, 1, 0.90f, 200.0f / 3.0f - 0.1f },
        { "stops 0.001 after the previous point", { 0.0f, 40.0f, 60.0f, 100.0f }, 0, 2, 0.10f, 40.1f },
        { "neighbours under 0.002 apart: no write", { 0.0f, 0.07f, 0.14f, 50.0f, 100.0f }, 0, 1, 0.5f, unchanged },
        { "first point never moves", { 0.0f, 50.0f, 100.0f }, 0, 0, 0.4f, unchanged },
        { "last point never moves", { 0.0f, 50.0f, 100.0f }, 0, 2, 0.4f, unchanged },
    };
    for (const auto& c : cases)
    {
        // Each row sets the grid, count, flag and times itself, since all rows share one
        // processor.
        set ("mseg1Grid", (float) c.grid);
        set ("mseg1PointCount", (float) c.times.size() - 2.0f);
        set ("mseg1UsePointTimes", 1.0f);
        for (size_t i = 0; i < c.times.size(); ++i)
            set ("mseg1Time" + juce::String ((int) i + 1), c.times[i]);
        const auto id = "mseg1Time" + juce::String (c.point + 1);
        const float before = value (id);
        const auto from = at (c.point);
        // The extra 5 pixels down start the drag whatever the horizontal distance, so even a fixed
        // end point is really being dragged.
        drag (from, { atTime (c.targetFraction, from.y + 5.0f) });
        if (std::isnan (c.expectedPercent))
            EXPECT_NEAR (value (id), before, 1.0e-4f) << c.what;
        else
            EXPECT_NEAR (value (id), c.expectedPercent, 0.002f) << c.what;
    }
}

TEST_F (MsegGraphTest, DisorderedOrNonFiniteStoredTimesDrawRepairedAndTheNextDragRewritesThem)
{
    setTimes ({ 0.0f, 60.0f, 40.0f, 100.0f });
    // Point 2 is stored before point 1, at 40 against 60 percent. Reading moves it to 0.0005 after
    // point 1 and leaves the stored values alone, as the undo below confirms by bringing back the
    // 60.
    EXPECT_NEAR (graph.getPointTime (1), 0.6f, 1.0e-6f);
    EXPECT_NEAR (graph.getPointTime (2), 0.6005f, 1.0e-6f);
    EXPECT_EQ (graph.getPointTime (3), 1.0f);

    const auto from = at (3);
    drag (from, { from + juce::Point<float> (0.0f, 30.0f) }); // a value drag of the last point
    // The rewrite uses equal spacing, thirds for four points, and not the repaired positions that
    // were drawn.
    EXPECT_NEAR (value ("mseg1Time2"), 100.0f / 3.0f, 0.001f);
    EXPECT_NEAR (value ("mseg1Time3"), 200.0f / 3.0f, 0.001f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Move MSEG point");
    processor.undoManager.undo();
    EXPECT_NEAR (value ("mseg1Time2"), 60.0f, 0.001f);
    EXPECT_FALSE (processor.undoManager.canUndo()) << "the repair joined the drag's step";

    // A stored NaN reads as equal spacing and is replaced by the next repair.
    processor.parameterState.getRawParameterValue ("mseg1Time2")->store (std::nanf (""));
    // The NaN was stored straight into the raw value, past the parameter's own conversion. Point 1
    // of four then falls back to one third.
    EXPECT_NEAR (graph.getPointTime (1), 1.0f / 3.0f, 1.0e-6f);
    // The pixels are not examined: the curve just has to paint with a NaN still stored.
    juce::Image image (juce::Image::ARGB, 600, 236, true);
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, false);
    }
    // Takes the number of points in use, here four.
    graph.repairPointTimes (4);
    EXPECT_TRUE (std::isfinite (processor.parameterState.getRawParameterValue ("mseg1Time2")->load()));
    EXPECT_NEAR (value ("mseg1Time2"), 100.0f / 3.0f, 0.001f);
}

// The shape runs from linear at 0 to a sixth power at either end. At t = 0.5, curve 1 gives
// 0.015625 and curve -1 its mirror image, 0.984375.
TEST (MsegGraphShape, CurveExtremesArePowersOfSix)
{
    for (float t : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        EXPECT_NEAR (Graph::shapeCurve (t, 1.0f), std::pow (t, 6.0f), 1.0e-6f);
        EXPECT_NEAR (Graph::shapeCurve (t, -1.0f), 1.0f - std::pow (1.0f - t, 6.0f), 1.0e-6f);
        // Compared exactly, since a curve of 0 must return t unchanged.
        EXPECT_EQ (Graph::shapeCurve (t, 0.0f), t);
    }
    // A position beyond the segment is limited to its end, so the result does not overshoot 1.
    EXPECT_EQ (Graph::shapeCurve (2.0f, 0.5f), 1.0f);
}
} // namespace
