// The MSEG page on a real processor: its children, rebinding per MSEG, the
// named commands, the refresh that never overwrites a value being edited and
// its rendering in several themes.
#include "EditorTestSupport.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/BoundControlRegistry.h"

using orvel::test::findById;

namespace
{
// Tests here read and write parameters through `value` and `set`, and reach the page's widgets
// through `child`. GoogleTest builds a fresh fixture for each test, so parameters, selection and
// undo history do not carry over from one to the next.
class MsegEditorPageTest : public ::testing::Test
{
protected:
    MsegEditorPageTest()
    {
        page.setSize (1600, 915);
        // copyState flushes pending parameter writes into the state tree. It has to come before
        // the clear, or those writes would land in the history later as a step the test did not
        // make.
        juce::ignoreUnused (processor.parameterState.copyState());
        processor.undoManager.clearUndoHistory();
    }

    // Returns the value in the parameter's own units, not the host's 0 to 1 range. The id must
    // exist, because the pointer is used unchecked.
    float value (const juce::String& id) const
    {
        const auto* parameter = processor.parameterState.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Writes through the parameter rather than a widget, so the page has to catch up by itself or
    // through refreshControls. Takes real units and normalises them, as setValueNotifyingHost
    // expects 0 to 1.
    void set (const juce::String& id, float v)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    }

    // The id must name a component of type T below the page. A miss is reported as a non-fatal
    // failure, since ASSERT macros need a void function and this one returns a reference.
    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* found = dynamic_cast<T*> (findById (page, id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    OrvelAudioProcessor processor;
    // Declared after the processor it refers to, so it is built later and destroyed first.
    OrvelMsegEditor page { processor };
};

TEST_F (MsegEditorPageTest, StartsOnMsegOnePointOneWithItsControls)
{
    // The modal manager is shared by the whole process, so an editor left open by an earlier test
    // would show up here.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no value editor left open";
    for (const char* id : { "mseg.selector", "mseg.mode", "mseg.rateMode", "mseg.syncRate", "mseg.scope", "mseg.pointCount",
                            "mseg.loopStart", "mseg.loopEnd", "mseg.sustain", "mseg.segment", "mseg.segmentType",
                            "mseg.pointSelector", "mseg.duration", "mseg.segmentCurve", "mseg.pointTime", "mseg.pointValue",
                            "mseg.graph", "mseg.selection" })
        EXPECT_NE (findById (page, id), nullptr) << id;
    // Combo box ids count from 1 because JUCE reserves 0 for "nothing selected", while the page
    // and graph count MSEGs, points and segments from 0.
    EXPECT_EQ (child<juce::ComboBox> ("mseg.selector").getSelectedId(), 1);
    EXPECT_EQ (child<juce::ComboBox> ("mseg.pointSelector").getSelectedId(), 1);
    EXPECT_EQ (child<juce::ComboBox> ("mseg.segment").getSelectedId(), 1);
    EXPECT_FALSE (child ("mseg.pointTime").isEnabled()) << "the first point's time is fixed";
    EXPECT_EQ (page.getGraph().getBounds(), juce::Rectangle<int> (40, 316, 1520, 448));
    // Only the start of the text is checked, which leaves the rest of the readout free to change.
    EXPECT_TRUE (child<juce::Label> ("mseg.selection").getText().startsWith ("POINT 1   0.00% time"));
}

TEST_F (MsegEditorPageTest, CommandsAreNamedUndoStepsWithTheirWrites)
{
    // One box selection, the undo step name it must produce and the parameter values that must
    // hold afterwards. `item` is a zero-based item index, not a combo box id.
    struct Case
    {
        const char* box;
        int item;
        const char* step;
        std::vector<std::pair<const char*, float>> expected;
    };
    // Starting values that the table relies on: item 12 of the sync box must leave the rate at 3
    // while it sets the extension to 4.
    set ("mseg1SyncRate", 3.0f);
    set ("mseg1Retrigger", 1.0f);
    // The rows run in order on one processor, so each starts from the state the previous one left.
    // Item 5 of the sync box, for example, must clear the extension of 4 set by the row before it.
    const Case cases[] {
        { "mseg.mode", 2, "Change MSEG mode", { { "mseg1EnvelopeMode", 1.0f }, { "mseg1Scope", 1.0f } } },
        { "mseg.mode", 1, "Change MSEG mode", { { "mseg1EnvelopeMode", 0.0f }, { "mseg1Mode", 1.0f } } },
        { "mseg.syncRate", 12, "Change MSEG sync rate", { { "mseg1SyncExtension", 4.0f }, { "mseg1SyncRate", 3.0f } } },
        { "mseg.syncRate", 5, "Change MSEG sync rate", { { "mseg1SyncExtension", 0.0f }, { "mseg1SyncRate", 5.0f } } },
        { "triggerBox", 2, "Change MSEG trigger", { { "mseg1TransportRetrigger", 1.0f }, { "mseg1Retrigger", 1.0f } } },
        { "triggerBox", 0, "Change MSEG trigger", { { "mseg1TransportRetrigger", 0.0f }, { "mseg1Retrigger", 0.0f } } },
    };
    // The trigger box has no id: it is the fourth box of the generator row.
    auto* trigger = dynamic_cast<juce::ComboBox*> (page.getChildComponent (4));
    // Found by child index, so this depends on the order in which the page adds its children. The
    // assertion stops the test before the loop dereferences the pointer.
    ASSERT_NE (trigger, nullptr);
    for (const auto& c : cases)
    {
        auto& box = juce::String (c.box) == "triggerBox" ? *trigger : child<juce::ComboBox> (c.box);
        // The synchronous notification runs the page's handler before the call returns, so the
        // parameters can be read straight away.
        box.setSelectedItemIndex (c.item, juce::sendNotificationSync);
        for (const auto& [id, expected] : c.expected)
            EXPECT_EQ (value (id), expected) << c.step << " " << c.item << " " << id;
        EXPECT_EQ (processor.undoManager.getUndoDescription(), c.step);
    }
    // Reads the parameters back into the boxes: extension 0 with rate 5 must map to item 5 again,
    // the reverse of the last sync row.
    page.refreshControls();
    EXPECT_EQ (child<juce::ComboBox> ("mseg.syncRate").getSelectedItemIndex(), 5);
}

TEST_F (MsegEditorPageTest, PointCountClampsLoopAndSustainInOneStep)
{
    // The parameter stores the point count minus 2, and the loop and sustain parameters store
    // zero-based points. With 4 points, loop end 3 is therefore the last point.
    set ("mseg1PointCount", 2.0f); // 4 points
    set ("mseg1Mode", 1.0f);
    set ("mseg1LoopStart", 1.0f);
    set ("mseg1LoopEnd", 3.0f);
    set ("mseg1SustainPoint", 2.0f);
    page.refreshControls();
    auto& loopEnd = child<juce::ComboBox> ("mseg.loopEnd");
    // Id n stands for point n - 1. With the loop starting at point 1 and 4 points in use, just
    // points 2 and 3 remain as ends, which are ids 3 and 4.
    for (int id = 1; id <= 32; ++id)
        EXPECT_EQ (loopEnd.isItemEnabled (id), id == 3 || id == 4) << id;

    // Moves the setup out of the history, so that the single undo below reverts the box change and
    // not the values set above.
    juce::ignoreUnused (processor.parameterState.copyState());
    processor.undoManager.clearUndoHistory();
    // With 3 points the last index is 2, so loop end drops from 3 to 2. Sustain drops from 2 to 1,
    // the point before the last, and loop start 1 still fits.
    child<juce::ComboBox> ("mseg.pointCount").setSelectedItemIndex (1, juce::sendNotificationSync); // 3 points
    EXPECT_EQ (value ("mseg1PointCount"), 1.0f);
    EXPECT_EQ (value ("mseg1LoopStart"), 1.0f);
    EXPECT_EQ (value ("mseg1LoopEnd"), 2.0f);
    EXPECT_EQ (value ("mseg1SustainPoint"), 1.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Change MSEG point count");
    // One undo brings back both the count and the loop end, which shows that the clamps share the
    // count's transaction.
    processor.undoManager.undo();
    EXPECT_EQ (value ("mseg1PointCount"), 2.0f);
    EXPECT_EQ (value ("mseg1LoopEnd"), 3.0f);
}

TEST_F (MsegEditorPageTest, SecondMsegRebindsEveryControl)
{
    auto& selector = child<juce::ComboBox> ("mseg.selector");
    // Selects a point other than the first, so that the reset to point 0 after the MSEG change can
    // be seen.
    child<juce::ComboBox> ("mseg.pointSelector").setSelectedId (3, juce::sendNotificationSync);
    selector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (page.getGraph().getMsegIndex(), 1);
    EXPECT_EQ (page.getSelectedPoint(), 0);
    for (const char* id : { "mseg.duration", "mseg.pointTime", "mseg.pointValue", "mseg.segmentCurve", "mseg.selector",
                            "mseg.mode", "mseg.pointCount", "mseg.pointSelector", "mseg.segment" })
        EXPECT_EQ ((int) child (id).getProperties()["accentRole"], 2) << id;

    // Taken before the edit, so a slider still bound to MSEG 1 would be caught by the comparison
    // below.
    const float before = value ("mseg1Point1");
    // Point 0 is selected after the switch, and parameter ids count from 1, so the write belongs
    // in mseg2Point1.
    child<juce::Slider> ("mseg.pointValue").setValue (42.0, juce::sendNotificationSync);
    EXPECT_NEAR (value ("mseg2Point1"), 42.0f, 0.01f);
    EXPECT_EQ (value ("mseg1Point1"), before);
    child<juce::ComboBox> ("mseg.scope").setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (value ("mseg2Scope"), 0.0f);
}

TEST_F (MsegEditorPageTest, DurationWritesTheExtendedValueAndTheRefreshSparesATypedValue)
{
    auto& duration = child<juce::Slider> ("mseg.duration");
    // A duration edit must write two parameters: the value itself and the flag that puts
    // mseg1DurationMs2 in use.
    duration.setValue (3000.0, juce::sendNotificationSync);
    EXPECT_NEAR (value ("mseg1DurationMs2"), 3000.0f, 0.1f);
    EXPECT_EQ (value ("mseg1UseDurationMs2"), 1.0f);

    // The slider's text box is looked up by type among its children, as the test needs the label
    // itself to open its editor.
    juce::Label* box = nullptr;
    for (auto* c : duration.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            box = label;
    ASSERT_NE (box, nullptr);
    box->showEditor();
    // Without an open editor the next check would not exercise the protection of typed values.
    ASSERT_TRUE (box->isBeingEdited());
    set ("mseg1DurationMs2", 500.0f);
    page.refreshControls();
    EXPECT_NEAR (duration.getValue(), 3000.0, 0.1) << "a value being typed is not overwritten";
    // Passing true discards the editor's text, so nothing is written back and the next refresh can
    // take over the 500 from the parameter.
    box->hideEditor (true);
    page.refreshControls();
    EXPECT_NEAR (duration.getValue(), 500.0, 0.1);
}

// Uses no fixture, because the page has to be destroyed inside the test for the count to be
// checked afterwards.
TEST (MsegEditorPageLifetime, ClosingThePageUnregistersEveryBoundControl)
{
    OrvelAudioProcessor processor;
    // The registry outlives a single page, so the counts are compared with this baseline instead
    // of with zero.
    const auto registered = orvel::ui::boundControls().size();
    {
        OrvelMsegEditor page (processor);
        EXPECT_EQ (orvel::ui::boundControls().size(), registered + 10);
        juce::ComboBox* selector = nullptr;
        for (auto* c : page.getChildren())
            if (c->getComponentID() == "mseg.selector")
                selector = dynamic_cast<juce::ComboBox*> (c);
        ASSERT_NE (selector, nullptr);
        selector->setSelectedId (2, juce::sendNotificationSync); // rebinding replaces, never adds
        EXPECT_EQ (orvel::ui::boundControls().size(), registered + 10);
    }
    EXPECT_EQ (orvel::ui::boundControls().size(), registered);
}

TEST_F (MsegEditorPageTest, GraphClickSelectsPointAndSegmentOnThePage)
{
    auto& graph = page.getGraph();
    // Eight points are in use, so point 7 is the last one. It has no segment of its own and
    // selects segment 6, the one that ends there. The boxes show 8 and 7 because their ids are one
    // higher.
    const auto at = graph.getPointPosition (7, graph.getPlotArea());
    graph.mouseDown (orvel::test::mouseEventAt (graph, at));
    graph.mouseUp (orvel::test::mouseEventAt (graph, at, {}));
    EXPECT_EQ (page.getSelectedPoint(), 7);
    EXPECT_EQ (page.getSelectedSegment(), 6);
    EXPECT_EQ (child<juce::ComboBox> ("mseg.pointSelector").getSelectedId(), 8);
    EXPECT_EQ (child<juce::ComboBox> ("mseg.segment").getSelectedId(), 7);
    // The last point's time is fixed, like the first one's.
    EXPECT_FALSE (child ("mseg.pointTime").isEnabled());
}
} // namespace

// The page in a dark, a light and a third theme: the backdrop, the plot and
// the curve's points take each theme's colours. With ORVEL_SNAPSHOT_DIR set
// each rendering is also written there as a PNG to look at.
TEST_F (MsegEditorPageTest, RendersInThreeThemes)
{
    // Compares channel by channel, leaving room for antialiasing and blending. The channels are
    // promoted to int before the subtraction, so a negative difference does not wrap.
    const auto near = [] (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    };
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_SNAPSHOT_DIR", {});
    auto& graph = page.getGraph();
    OrvelLookAndFeel lookAndFeel;
    page.setLookAndFeel (&lookAndFeel);

    for (const int theme : { 0, 3, 8 })
    {
        SCOPED_TRACE (theme);
        lookAndFeel.setTheme (theme);
        // Makes the page and its children react to the new theme before they are painted.
        page.sendLookAndFeelChange();
        const auto palette = orvel::ui::makeThemePalette (theme);

        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
        {
            // The inner scope ends the Graphics object before the image is read or saved.
            juce::Graphics g (image);
            page.paintEntireComponent (g, false);
        }
        if (folder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile ("mseg-theme-" + juce::String (theme) + ".png"));
            // FileOutputStream opens an existing file at its end, so rewinding and truncating
            // replaces an older PNG instead of appending to it.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        // Point positions are relative to the graph, while the image covers the page, so the
        // graph's offset is added first.
        const auto origin = graph.getBoundsInParent().getPosition().toFloat();
        const auto dot = (origin + graph.getPointPosition (3, graph.getPlotArea())).roundToInt();
        EXPECT_TRUE (near (image.getPixelAt (dot.x, dot.y), palette.accentRole6, 6)) << "an MSEG 1 point in its accent";
        // This pixel lies 5 from the right and bottom edges, well outside the graph, which ends at
        // 1560 by 764.
        EXPECT_TRUE (near (image.getPixelAt (1595, 910), palette.windowBackground, 8)) << "the page backdrop";
        EXPECT_EQ (image.getPixelAt (1595, 910).getPerceivedBrightness() > 0.5f, orvel::ui::isLightTheme (theme));
    }
    // The look and feel is a local and the page a fixture member that outlives it, so the page
    // must let go of it here.
    page.setLookAndFeel (nullptr);
}
