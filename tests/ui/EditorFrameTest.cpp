// The editor frame on a real processor, headless: construction, layout,
// scale and fit, navigation, theme, chrome, status line, timer and closing.
#include "EditorTestSupport.h"

#include "services/UpdateService.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>
#include <thread>

using orvel::test::click;
using orvel::test::findById;
using Access = OrvelEditorTestAccess;

namespace
{
// Drives a real editor and processor without a window or message loop: a test sets stored state or
// the environment, calls open(), then clicks, moves the mouse or ticks by hand and compares what
// the editor, processor and stored state show. Time is environment.now, so a test moves the clock
// first and then calls timerCallback(). The display area, whether the editor counts as showing and
// the answer to an update claim come from the same environment. The processor outlives each
// editor, so a test can close and reopen an editor on the same state.
class EditorFrame : public ::testing::Test
{
protected:
    // The property is written with a null undo manager, so the preparation leaves no undo step
    // behind for tests that look at the history.
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        // A project that was saved at 100 %, so no fit is needed unless a test asks.
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    }

    // The editor goes first, because it was built on a reference to the processor and still works
    // with it while closing.
    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    // If an editor is already open, the new one is fully built before the assignment deletes the
    // old one, and references to the old one then dangle. Tests that rewrite stored state between
    // rows therefore call editor.reset() first, so closing the old editor cannot mix with opening
    // the next.
    OrvelAudioProcessorEditor& open()
    {
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        return *editor;
    }

    juce::Component& byId (const juce::String& id)
    {
        auto* found = findById (*editor, id);
        EXPECT_NE (found, nullptr) << id;
        static juce::Component missing;
        return found != nullptr ? *found : missing;
    }

    // Reads the theme the editor shows at the time of the call, so an editor must be open and the
    // result is out of date after a theme change.
    juce::Colour palette (int slot) const
    {
        return orvel::ui::makeThemePalette (editor->getThemeShown()).getColourSlot (slot);
    }

    // Declared before the processor and the editor, so it exists before either is made and is
    // destroyed after both.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

// Compares each channel on its own and ignores alpha. With the default tolerance, a red of 100
// matches 103 but not 104. The channel values widen to int before the subtraction, so a negative
// difference does not wrap.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Gives the hex form without alpha for failure messages, matching near(), which does not compare
// alpha either.
juce::String colourText (juce::Colour c)
{
    return c.toDisplayString (false);
}
} // namespace

//==============================================================================
TEST_F (EditorFrame, BuildsElevenHiddenTabsOnOneCanvasAndOpensOnHome)
{
    auto& e = open();
    auto& tabs = e.getPageTabs();
    // The order here is the page index used throughout: WAVETABLE is page 1 and OUTPUT page 10.
    // The navigation strip shows the same pages in another order and under shorter names.
    const juce::StringArray names { "HOME", "WAVETABLE", "SYNTH", "MODULATION", "MSEG", "ROUTING",
                                    "CHARACTER", "FX", "PERFORMANCE", "ARP / SEQ", "OUTPUT" };
    EXPECT_EQ (tabs.getTabNames(), names);
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    // The tab component serves as a page holder here. A hidden bar with depth 0 takes no room, so
    // pages get the full height and switching goes through the strip, the arrows and the menu.
    EXPECT_FALSE (tabs.getTabbedButtonBar().isVisible());
    EXPECT_EQ (tabs.getTabBarDepth(), 0);

    // Only the canvas is the editor's own child (the tooltip window joins it
    // while the pointer is over the editor).
    ASSERT_EQ (e.getNumChildComponents(), 1);
    EXPECT_EQ (e.getChildComponent (0), &e.getCanvas());
    EXPECT_FALSE (orvel::test::takesClicks (e.getCanvas()));

    // Drawers, panels and the page menu start hidden; the strip shows HOME lit.
    for (auto* hidden : { &Access::saveDrawer (e), &Access::browserDrawer (e), &Access::creativeDrawer (e),
                          Access::performancePanel (e), Access::updatesPanel (e), Access::midiXYPanel (e),
                          static_cast<juce::Component*> (Access::updateNotice (e)),
                          static_cast<juce::Component*> (&Access::pageMenu (e)) })
    {
        // Several entries are pointers returned by the access helper, so a null one has to stop
        // the test before the lines below use it.
        ASSERT_NE (hidden, nullptr);
        EXPECT_FALSE (hidden->isVisible()) << hidden->getComponentID();
        EXPECT_EQ (hidden->getParentComponent(), &e.getCanvas());
    }
    // Menu ids are the page index plus one, because a combo box uses id 0 for no selection. HOME,
    // page 0, is therefore id 1.
    EXPECT_EQ (Access::pageMenu (e).getSelectedId(), 1);
    EXPECT_TRUE (dynamic_cast<juce::Button&> (byId ("nav.detail.0")).getToggleState());

    // Telemetry follows the stored visual quality; the header metering is on.
    EXPECT_TRUE (processor->engine.isTelemetryEnabled());
    EXPECT_TRUE (processor->peakMeteringEnabled.load());
    // Whole-number division gives 33 ms, the interval of visual quality 2, so that is the quality
    // a new processor starts with.
    EXPECT_EQ (e.getTimerInterval(), 1000 / 30);
}

// The tooltip window polls the pointer and keeps the framework's pointer poll
// running: it is there only while the pointer is over the editor.
TEST_F (EditorFrame, TooltipWindowLivesWhileThePointerIsOverTheEditor)
{
    auto& e = open();
    auto& canvas = e.getCanvas();
    auto& pointer = Access::tooltips (e);
    // Accepts the window only as the second of exactly two children, so a duplicate tooltip window
    // or a stray child also yields null and fails the checks below.
    const auto tooltipWindow = [&e]
    {
        return e.getNumChildComponents() == 2 ? dynamic_cast<juce::TooltipWindow*> (e.getChildComponent (1)) : nullptr;
    };
    ASSERT_EQ (tooltipWindow(), nullptr);

    // The position carried by the event is what counts. An exit reported at this point is a move
    // between controls and keeps the window, while an exit at -4, -4 lies off the canvas and
    // removes it.
    const auto inside = canvas.getLocalBounds().getCentre().toFloat();
    pointer.mouseEnter (orvel::test::mouseEventAt (canvas, inside, {}));
    ASSERT_NE (tooltipWindow(), nullptr);
    EXPECT_TRUE (tooltipWindow()->isAlwaysOnTop());

    // From one control to the next, still over the editor.
    pointer.mouseExit (orvel::test::mouseEventAt (canvas, inside, {}));
    pointer.mouseEnter (orvel::test::mouseEventAt (canvas, inside, {}));
    EXPECT_NE (tooltipWindow(), nullptr);
    EXPECT_EQ (e.getNumChildComponents(), 2);

    // Off the editor: gone, and back on the next entry.
    pointer.mouseExit (orvel::test::mouseEventAt (canvas, { -4.0f, -4.0f }, {}));
    EXPECT_EQ (e.getNumChildComponents(), 1);
    pointer.mouseEnter (orvel::test::mouseEventAt (canvas, inside, {}));
    EXPECT_NE (tooltipWindow(), nullptr);
}

TEST_F (EditorFrame, PaintsTheHeaderAsSpecified)
{
    auto& e = open();
    // At scale 1.0 one image pixel is one canvas unit, so the sample points below can be read
    // straight from the layout. The image starts cleared, and a region left unpainted would show
    // as black.
    juce::Image image (juce::Image::RGB, e.getWidth(), e.getHeight(), true);
    {
        juce::Graphics g (image);
        e.paintEntireComponent (g, true);
    }

    // The gradient runs from colour 1 brightened to colour 0 along the header.
    const auto start = palette (1).brighter (0.06f);
    EXPECT_TRUE (near (image.getPixelAt (0, 0), start)) << colourText (image.getPixelAt (0, 0)) << " vs " << colourText (start);
    // Two pixels from the right edge and one above the outline, so the gradient is close to its
    // end but not quite there. The tolerance of 6 leaves room for that remainder.
    const auto late = image.getPixelAt (1598, 58);
    EXPECT_TRUE (near (late, palette (0), 6)) << colourText (late);
    // The outline line at y 59 and the footer line at y 975.
    EXPECT_TRUE (near (image.getPixelAt (5, 59), palette (5))) << colourText (image.getPixelAt (5, 59));
    EXPECT_TRUE (near (image.getPixelAt (300, 975), palette (5)));
    // The accent bar of the preset display: colour 10 at 68 % over colour 4.
    const auto bar = palette (4).interpolatedWith (palette (10), 0.68f);
    // The preset display spans x 598 to 858, so x 600 falls inside its left edge, where the bar
    // is. The expected colour is the blend worked out by hand, because the bar is translucent over
    // its background.
    EXPECT_TRUE (near (image.getPixelAt (600, 30), bar, 4)) << colourText (image.getPixelAt (600, 30)) << " vs " << colourText (bar);
}

TEST_F (EditorFrame, LaysOutTheChromeInCanvasUnitsAtEveryScale)
{
    // Bounds are relative to each component's own parent. "nav.detail.0" at x 34 sits in a strip
    // that starts at x 326, which puts it at x 360 on the canvas.
    struct Row
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    const Row rows[] {
        { "chrome.logo", { 14, 8, 188, 42 } },          { "chrome.oled", { 214, 7, 336, 46 } },
        { "preset.previous", { 566, 14, 26, 31 } },     { "chrome.preset", { 598, 5, 260, 49 } },
        { "preset.next", { 864, 14, 26, 31 } },         { "preset.browse", { 904, 15, 60, 30 } },
        { "preset.save", { 1020, 15, 54, 30 } },        { "history.undo", { 1078, 15, 52, 30 } },
        { "history.redo", { 1136, 15, 52, 30 } },       { "history.compare", { 1194, 15, 64, 30 } },
        { "chrome.options", { 1266, 15, 68, 30 } },     { "chrome.outputMeter", { 1398, 7, 182, 46 } },
        { "updates.open", { 20, 976, 200, 22 } },       { "preset.status", { 235, 977, 380, 20 } },
        { "performance.open", { 625, 976, 318, 22 } },  { "chrome.scale", { 1468, 976, 112, 22 } },
        { "preset.save.drawer", { 820, 78, 760, 720 } }, { "preset.browser", { 145, 78, 1310, 790 } },
        { "drawer.compare", { 330, 215, 940, 480 } },   { "nav.detail.0", { 34, 0, 60, 26 } },
        { "nav.nextPage", { 780, 0, 28, 26 } },          { "preset.save.name", { 20, 66, 350, 32 } },
    };

    auto& e = open();
    // Scaling is a transform on the canvas, whose own size stays 1600 by 1000. At 1.25 the editor
    // becomes 2000 by 1250 while the options button keeps x 1266, so one table serves both scales.
    for (const auto scale : { 1.0f, 1.25f })
    {
        e.setUiScale (scale);
        EXPECT_EQ (e.getWidth(), juce::roundToInt (1600 * scale));
        EXPECT_EQ (e.getHeight(), juce::roundToInt (1000 * scale));
        EXPECT_EQ (e.getCanvas().getBounds(), juce::Rectangle<int> (0, 0, 1600, 1000));
        EXPECT_EQ (e.getCanvas().getTransform(), juce::AffineTransform::scale (scale));
        for (const auto& row : rows)
            EXPECT_EQ (byId (row.id).getBounds(), row.bounds) << row.id << " at " << scale;

        EXPECT_EQ (Access::masterDial (e).getBounds(), juce::Rectangle<int> (1344, 4, 43, 54));
        // The pages start below the 60-unit header and end at 60 + 915 = 975, the row of the
        // footer line.
        EXPECT_EQ (e.getPageTabs().getBounds(), juce::Rectangle<int> (0, 60, 1600, 915));
        EXPECT_EQ (byId ("nav.detail.0").getParentComponent()->getBounds(), juce::Rectangle<int> (326, 67, 808, 26));
        EXPECT_EQ (Access::performancePanel (e)->getBounds(), juce::Rectangle<int> (455, 95, 690, 435));
        EXPECT_EQ (Access::updateNotice (e)->getBounds(), juce::Rectangle<int> (510, 240, 580, 190));
    }

    // The pass is idempotent.
    std::vector<juce::Rectangle<int>> first;
    // A named std::function lets the lambda call itself. It records a parent before its children
    // in child order, so two runs over an unchanged tree give lists that can be compared entry by
    // entry.
    std::function<void (juce::Component&, std::vector<juce::Rectangle<int>>&)> collect =
        [&collect] (juce::Component& c, std::vector<juce::Rectangle<int>>& out)
    {
        out.push_back (c.getBounds());
        for (auto* child : c.getChildren())
            collect (*child, out);
    };
    // One pass runs before the first collection, so the comparison is between two passes over the
    // same state and not between a pass and whatever came before it.
    e.resized();
    collect (e, first);
    e.resized();
    std::vector<juce::Rectangle<int>> second;
    collect (e, second);
    EXPECT_EQ (first, second);
}

// Needs no processor or editor: the two placing helpers work on plain components and a cell, so
// their arithmetic can be checked alone.
TEST (EditorLayoutRules, PlaceDialsAndLabelledControlsInTheirCells)
{
    struct Row
    {
        juce::Rectangle<int> cell, label, control;
        bool dial;
    };
    // The first dial cell is inset by 4 and 2, giving a label 153 wide and 16 high. The dial is
    // limited to 90 wide and centred: 298 + (153 - 90) / 2 gives 329. In the full cell the label
    // is 18 high and the dial stops at 100 high. A cell 8 wide leaves 0 after the inset, not a
    // negative width. Labelled controls are inset by 8 and 4, with a gap of 4 under the label and
    // a height of up to 28.
    const Row rows[] {
        { { 294, 113, 161, 88 }, { 298, 115, 153, 16 }, { 329, 131, 90, 68 }, true },      // compact
        { { 31, 354, 95, 150 }, { 35, 358, 87, 18 }, { 35, 376, 87, 100 }, true },          // full
        { { 10, 10, 8, 50 }, { 14, 12, 0, 16 }, { 14, 28, 0, 30 }, true },                  // too narrow
        { { 974, 578, 140, 92 }, { 982, 582, 124, 18 }, { 982, 604, 124, 28 }, false },
        { { 544, 345, 156, 46 }, { 552, 349, 140, 18 }, { 552, 371, 140, 16 }, false },
    };
    for (const auto& row : rows)
    {
        juce::Component control, label;
        if (row.dial)
            Access::placeDialCell (control, label, row.cell);
        else
            Access::placeLabelledControl (control, label, row.cell);
        EXPECT_EQ (label.getBounds(), row.label) << row.cell.toString();
        EXPECT_EQ (control.getBounds(), row.control) << row.cell.toString();
    }
}

TEST_F (EditorFrame, PageFramesFollowTheViewState)
{
    auto& e = open();
    const auto& synthFrames = Access::background (e, 0).getSections();
    // Guards the fixed indexes below, which reach up to 5; a shorter list would otherwise be read
    // past its end.
    ASSERT_EQ (synthFrames.size(), 7u);
    EXPECT_EQ (synthFrames[0].title, "OSC A");
    EXPECT_EQ (synthFrames[1].title, "OSC B");
    EXPECT_EQ (synthFrames[5].title, "ENVELOPE 1");
    EXPECT_EQ (synthFrames[1].area, juce::Rectangle<int> (810, 70, 770, 230));

    // The view state is written straight into the page, bypassing its buttons, so nothing updates
    // until the layout pass runs. The indexes count from zero: filter 1 is titled "FILTER 2",
    // envelope 3 is "ENVELOPE 4", and pair 1 stands for C and D.
    Access::synthPage (e).oscillatorPair = 1;
    Access::synthPage (e).selectedFilter = 1;
    Access::synthPage (e).selectedEnvelope = 3;
    e.resized();
    // Fetched again after the pass, because the layout pass is what brings the frame titles in
    // line with the new view state.
    const auto& after = Access::background (e, 0).getSections();
    EXPECT_EQ (after[0].title, "OSC C");
    EXPECT_EQ (after[1].title, "OSC D");
    EXPECT_EQ (after[4].title, "FILTER 2");
    EXPECT_EQ (after[5].title, "ENVELOPE 4");

    // Indexed by background, not by tab page: background 0 is the one with the oscillator frames,
    // while SYNTH is tab page 2.
    const size_t expectedCounts[] { 7, 4, 5, 4, 2, 4, 4 };
    for (int page = 0; page < 7; ++page)
    {
        EXPECT_EQ (Access::background (e, page).getSections().size(), expectedCounts[page]) << page;
        EXPECT_EQ (Access::background (e, page).getBounds(), juce::Rectangle<int> (0, 0, 1600, 915));
    }
}

//==============================================================================
TEST_F (EditorFrame, SnapsManualScalesAndStoresThemWithoutUndo)
{
    auto& e = open();
    // Starts from an empty history, so the check at the end speaks for the scale changes alone.
    processor->undoManager.clearUndoHistory();
    struct Row
    {
        float requested, scale;
        int width, height;
    };
    // Requests go to the nearest step: 1.1 is 0.1 from 1.0 and 0.15 from 1.25. A tie goes down, as
    // 1.125 shows. Requests beyond the ends stop at 0.75 and 1.5, and a NaN, which has no nearest
    // step, gives 0.9.
    const Row rows[] { { 0.75f, 0.75f, 1200, 750 }, { 0.9f, 0.9f, 1440, 900 }, { 1.0f, 1.0f, 1600, 1000 },
                       { 1.25f, 1.25f, 2000, 1250 }, { 1.5f, 1.5f, 2400, 1500 }, { 1.1f, 1.0f, 1600, 1000 },
                       { 1.125f, 1.0f, 1600, 1000 }, { 0.5f, 0.75f, 1200, 750 }, { 3.0f, 1.5f, 2400, 1500 },
                       { std::nanf (""), 0.9f, 1440, 900 } };
    for (const auto& row : rows)
    {
        e.setUiScale (row.requested);
        EXPECT_FLOAT_EQ (e.getCurrentScale(), row.scale) << row.requested;
        EXPECT_EQ (e.getWidth(), row.width);
        EXPECT_EQ (e.getHeight(), row.height);
        // The state must hold the snapped step, not the request: after asking for 1.1 it reads
        // 1.0.
        EXPECT_FLOAT_EQ ((float) (double) processor->parameterState.state["uiScale"], row.scale);
        EXPECT_FALSE ((bool) processor->parameterState.state["uiFitToScreen"]);
    }
    EXPECT_FALSE (processor->undoManager.canUndo());
}

TEST_F (EditorFrame, FitsToTheUsableAreaInWholeThousandths)
{
    struct Row
    {
        std::optional<juce::Rectangle<int>> area;
        float scale;
        int width, height;
        const char* text;
    };
    // The fit leaves margins of 40 across and 90 down, takes the tighter side, rounds down to a
    // thousandth and stops at 1.0. For 1366 by 728, 638 / 1000 gives 0.638 against about 0.828
    // across, and 1600 * 0.638 = 1020.8 becomes 1021 wide. For 1041 by 715, 1001 / 1600 = 0.6256
    // is cut to 0.625, whose 62.5 % is shown as 62 %.
    const Row rows[] {
        { juce::Rectangle<int> (0, 0, 1920, 1040), 0.95f, 1520, 950, "FIT 95%" },
        { juce::Rectangle<int> (0, 0, 1366, 728), 0.638f, 1021, 638, "FIT 64%" },
        { juce::Rectangle<int> (0, 0, 2560, 1400), 1.0f, 1600, 1000, "FIT 100%" },
        { juce::Rectangle<int> (0, 0, 1041, 715), 0.625f, 1000, 625, "FIT 62%" },
    };
    for (const auto& row : rows)
    {
        environment.displayArea = row.area;
        auto& e = open();
        // A manual step is stored first, so the last check in this loop can tell it apart from the
        // fitted scale.
        e.setUiScale (0.75f);
        e.setFitToScreen (true);
        EXPECT_NEAR (e.getCurrentScale(), row.scale, 1.0e-6f);
        EXPECT_EQ (e.getWidth(), row.width);
        EXPECT_EQ (e.getHeight(), row.height);
        EXPECT_EQ (Access::scaleBox (e).getText(), row.text);
        // Id 100 is the fit entry. The five percentage steps use ids 1 to 5, well apart from it.
        EXPECT_EQ (Access::scaleBox (e).getSelectedId(), 100);
        EXPECT_TRUE ((bool) processor->parameterState.state["uiFitToScreen"]);
        EXPECT_FLOAT_EQ ((float) (double) processor->parameterState.state["uiScale"], 0.75f) << "the fit scale is never stored";
    }

    // No display, or an area within the margins, leaves everything as it was.
    for (const auto& area : { std::optional<juce::Rectangle<int>>(), std::optional (juce::Rectangle<int> (0, 0, 40, 1000)),
                              std::optional (juce::Rectangle<int> (0, 0, 1920, 90)) })
    {
        // Without a display area the step is not limited, so 1.25 really applies at 2000 wide. The
        // area under test comes in afterwards, just before the fit is asked for.
        environment.displayArea.reset();
        auto& e = open();
        e.setUiScale (1.25f);
        environment.displayArea = area;
        e.setFitToScreen (true);
        EXPECT_FLOAT_EQ (e.getCurrentScale(), 1.25f);
        EXPECT_EQ (e.getWidth(), 2000);
        // Id 4 is the 125 % step, index 3 plus one: a fit that could not be worked out leaves the
        // manual choice selected.
        EXPECT_EQ (Access::scaleBox (e).getSelectedId(), 4);
    }
}

TEST_F (EditorFrame, ResizesOnceForRepeatedFitChecksAndAPercentageEndsFit)
{
    environment.displayArea = juce::Rectangle<int> (0, 0, 1920, 1040);
    auto& e = open();
    e.setFitToScreen (true);

    struct ResizeCounter : juce::ComponentListener
    {
        int count = 0;
        // Moves are reported through the same callback, so the flag filters them out and the count
        // covers size changes alone.
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { count += wasResized ? 1 : 0; }
    } counter;
    // Goes back to 1600 by 1000 before the counter is attached. The fit to 1520 by 950 is then the
    // one size change expected, and the second check finds nothing left to do.
    e.setUiScale (1.0f);
    e.addComponentListener (&counter);
    e.setFitToScreen (true);
    e.applyFitToScreen();
    // The counter lives on this function's stack and the editor lives until TearDown, so it has to
    // be taken off the listener list here.
    e.removeComponentListener (&counter);
    EXPECT_EQ (counter.count, 1);

    // Choosing 100% in the box while fitted.
    Access::scaleBox (e).setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (e.isFitToScreen());
    EXPECT_FALSE ((bool) processor->parameterState.state["uiFitToScreen"]);
    EXPECT_DOUBLE_EQ ((double) processor->parameterState.state["uiScale"], 1.0);
    EXPECT_EQ (e.getWidth(), 1600);
    // The fit entry goes on showing what a fit would give, even while a percentage is in force.
    EXPECT_EQ (Access::scaleBox (e).getItemText (Access::scaleBox (e).indexOfItemId (100)), "FIT 95%");

    // FIT TO SCREEN in the box fits again.
    Access::scaleBox (e).setSelectedId (100, juce::sendNotificationSync);
    EXPECT_TRUE (e.isFitToScreen());
    EXPECT_EQ (e.getWidth(), 1520);
}

TEST_F (EditorFrame, OffersOnlyTheScaleStepsThatFitTheScreen)
{
    // Each step's window against the usable area; a stored 150 % opens at the
    // largest step that fits, and when none fits, fitted.
    struct Row
    {
        juce::Rectangle<int> area;
        int largest;
        float opensAt;
        bool fitted;
    };
    // A step counts when its full window fits, without the margins the fit uses: 1440 by 900 takes
    // 0.9 exactly. 1920 wide rules out 1.25, which needs 2000. On 1366 by 728 even 0.75 needs a
    // height of 750, so the index is -1 and the editor opens fitted at 0.638.
    const Row rows[] { { { 0, 0, 1920, 1200 }, 2, 1.0f, false }, { { 0, 0, 1920, 1040 }, 2, 1.0f, false },
                       { { 0, 0, 1440, 900 }, 1, 0.9f, false },   { { 0, 0, 2560, 1600 }, 4, 1.5f, false },
                       { { 0, 0, 1366, 728 }, -1, 0.638f, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.area.toString());
        environment.displayArea = row.area;
        editor.reset();
        processor->parameterState.state.setProperty ("uiScale", 1.5, nullptr);
        // The previous row may have stored a fit. Removing the property makes this row choose
        // between a step and the fit from the screen alone.
        processor->parameterState.state.removeProperty ("uiFitToScreen", nullptr);
        auto& e = open();
        EXPECT_EQ (e.largestFittingScaleIndex(), row.largest);
        auto& box = Access::scaleBox (e);
        // Ids are the step index plus one. With a largest index of -1 all five steps are disabled,
        // and the fit entry checked next remains the way out.
        for (int index = 0; index < 5; ++index)
            EXPECT_EQ (box.isItemEnabled (index + 1), index <= row.largest) << index;
        EXPECT_TRUE (box.isItemEnabled (100));
        EXPECT_NEAR (e.getCurrentScale(), row.opensAt, 1.0e-6f);
        EXPECT_EQ (e.isFitToScreen(), row.fitted);
        EXPECT_LE (e.getWidth(), row.area.getWidth());
        EXPECT_LE (e.getHeight(), row.area.getHeight());
        if (! row.fitted)
        {
            EXPECT_EQ (box.getSelectedId(), row.largest + 1);
            // The stored 1.5 is replaced by the step actually used, so a project moved to a
            // smaller screen carries the smaller step on from there.
            EXPECT_FLOAT_EQ ((float) (double) processor->parameterState.state["uiScale"], row.opensAt);
        }
    }

    // Asking for a step that does not fit gives the largest that does.
    environment.displayArea = juce::Rectangle<int> (0, 0, 1920, 1200);
    auto& e = open();
    e.setUiScale (1.25f);
    EXPECT_FLOAT_EQ (e.getCurrentScale(), 1.0f);
    EXPECT_EQ (e.getHeight(), 1000);

    // The window's own frame counts: a title bar of 28 leaves 1000 + 28 > 1020.
    juce::Component window;
    // The editor is 1600 by 1000 here, so this parent adds a frame of 2 by 28. On a height of 1020
    // the 0.9 step needs 900 + 28 = 928 and fits, which gives index 1.
    window.setSize (1602, 1028);
    window.addAndMakeVisible (e);
    environment.displayArea = juce::Rectangle<int> (0, 0, 1920, 1020);
    EXPECT_EQ (e.largestFittingScaleIndex(), 1);

    // A manual window moved to a smaller monitor shrinks at the next check.
    window.removeChildComponent (&e);
    environment.displayArea = juce::Rectangle<int> (0, 0, 1366, 900);
    // Moves the clock well past the 500 ms between display checks, so this one tick is sure to
    // look. On 1366 by 900 the 0.9 step is too wide at 1440, which leaves 0.75.
    environment.now += 1000.0;
    e.timerCallback();
    EXPECT_FLOAT_EQ (e.getCurrentScale(), 0.75f);
    EXPECT_FALSE (e.isFitToScreen());
    EXPECT_EQ (Access::scaleBox (e).getSelectedId(), 1);
}

TEST_F (EditorFrame, SmallWindowsRaiseTheTextSoLabelsStayReadable)
{
    // An 11-unit label of the SYNTH page, as the editor's look-and-feel draws it, in screen pixels.
    const auto labelPixels = [] (OrvelAudioProcessorEditor& e)
    {
        // The label itself keeps its 11-unit font. The enlargement happens when the look-and-feel
        // is asked for the font to draw with, so the measurement has to go through it.
        auto& label = Access::synthPage (e).keyboardStatus;
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f);
        return Access::lookAndFeel (e).getLabelFont (label).getHeight() * e.getCurrentScale();
    };
    struct Row
    {
        juce::Rectangle<int> area;
        float scale; // 0 for the fit
        float textScale;
    };
    // Worked from 11 units: 11 * 1.3 * 0.638 is about 9.1 pixels, and 11 * 1.1 * 0.75 about 9.08,
    // both just over the limit of 9. At 0.9 the plain size already gives 9.9, so no raise is
    // needed.
    const Row rows[] { { { 0, 0, 1366, 768 }, 0.0f, 1.3f },   // fits at 0.678
                       { { 0, 0, 1366, 728 }, 0.0f, 1.3f },   // 0.638, just above the smallest readable fit
                       { { 0, 0, 1920, 1040 }, 0.0f, 1.0f },  // 0.95
                       { { 0, 0, 2560, 1600 }, 0.75f, 1.1f },
                       { { 0, 0, 2560, 1600 }, 0.9f, 1.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.area.toString() + " " + juce::String (row.scale));
        environment.displayArea = row.area;
        auto& e = open();
        if (row.scale > 0.0f)
            e.setUiScale (row.scale);
        else
            e.setFitToScreen (true);
        EXPECT_FLOAT_EQ (orvel::ui::getTextScale(), row.textScale);
        EXPECT_GE (labelPixels (e), 9.0f) << e.getCurrentScale();
        EXPECT_EQ (orvel::ui::getTextSizeIndex(), 0) << "the chosen step is not changed";
    }
    // The limit follows from the same numbers: 9 / (11 * 1.3) is about 0.629. Below that scale
    // even the largest text size would draw an 11-unit label under 9 pixels.
    EXPECT_NEAR (orvel::ui::smallestReadableScale, 0.629f, 0.001f);

    // Back at 100 % the chosen step is in force again; a larger chosen step wins.
    editor->setUiScale (1.0f);
    EXPECT_FLOAT_EQ (orvel::ui::getTextScale(), 1.0f);
    {
        const orvel::test::ScopedInterfaceSettings large ("en", 3);
        EXPECT_FLOAT_EQ (orvel::ui::getTextScale(), 1.3f);
    }

    // A closed editor leaves no raised text behind.
    editor->setUiScale (0.75f);
    EXPECT_FLOAT_EQ (orvel::ui::getTextScale(), 1.1f);
    // The text scale is read through a free function and not from an editor, so closing has to put
    // it back or it would carry on into whatever is drawn next.
    editor.reset();
    EXPECT_FLOAT_EQ (orvel::ui::getTextScale(), 1.0f);
}

TEST_F (EditorFrame, OpensAtTheStoredScaleOrFittedWithFallbacks)
{
    // Every step fits this screen; the fitted rows fit to 100 %.
    environment.displayArea = juce::Rectangle<int> (0, 0, 2560, 1600);
    struct Row
    {
        juce::var scale, fit;
        float expectedScale;
        bool expectedFit;
        double storedScale;
    };
    // A void value marks a property that is left out of the state altogether.
    const juce::var none;
    // The expected and the stored scale differ where the editor is fitted: a stored 1.25 with the
    // fit on shows 1.0 but stays 1.25 for later. Numbers snap and stop at the ends as they do for
    // a manual choice. Values that are not a usable number give 0.9, and numeric text is read with
    // its spaces ignored.
    const Row rows[] {
        { none, none, 1.0f, true, 0.9 },               // a new instance opens fitted
        { 1.25, none, 1.25f, false, 1.25 },
        { 1.25, true, 1.0f, true, 1.25 },
        { 1.1, none, 1.0f, false, 1.0 },
        { 3.0, none, 1.5f, false, 1.5 },
        { 0.0, none, 0.75f, false, 0.75 },
        { std::nan (""), none, 0.9f, false, 0.9 },
        { "garbage", none, 0.9f, false, 0.9 },         // not a number
        { "", none, 0.9f, false, 0.9 },
        { "1.25", "0", 1.25f, false, 1.25 },           // a restored state holds text
        { " 1.5 ", none, 1.5f, false, 1.5 },
        { "0.9", "1", 1.0f, true, 0.9 },
        { 1.0e300, none, 1.5f, false, 1.5 },
    };
    for (const auto& row : rows)
    {
        editor.reset();
        auto& state = processor->parameterState.state;
        // Both properties are removed before they are set, since opening writes them back and the
        // last row's result would otherwise stand in for a missing value.
        state.removeProperty ("uiScale", nullptr);
        state.removeProperty ("uiFitToScreen", nullptr);
        if (! row.scale.isVoid())
            state.setProperty ("uiScale", row.scale, nullptr);
        if (! row.fit.isVoid())
            state.setProperty ("uiFitToScreen", row.fit, nullptr);

        auto& e = open();
        EXPECT_NEAR (e.getCurrentScale(), row.expectedScale, 1.0e-6f) << row.scale.toString();
        EXPECT_EQ (e.isFitToScreen(), row.expectedFit) << row.scale.toString();
        // Opening also corrects the stored value: 1.1 has become 1.0 in the state, not just in the
        // window.
        EXPECT_NEAR ((double) state["uiScale"], row.storedScale, 1.0e-6) << row.scale.toString();
        EXPECT_EQ ((bool) state["uiFitToScreen"], row.expectedFit);
    }
}

//==============================================================================
TEST_F (EditorFrame, NavigatesWithTheStripTheArrowsAndTheMenu)
{
    auto& e = open();
    // Listed in strip order, each name with its page index. The arrows follow this order too,
    // which is why the page before TONE is SYNTH and the one before HOME is ARP.
    const std::pair<const char*, int> strip[] { { "HOME", 0 }, { "SYNTH", 2 }, { "TONE", 6 }, { "WAVE", 1 },
                                                { "MOD", 3 }, { "FX", 7 }, { "OUTPUT", 10 }, { "MSEG", 4 },
                                                { "ROUTING", 5 }, { "MACROS", 8 }, { "ARP", 9 } };
    for (const auto& [name, page] : strip)
    {
        // The id carries the page index, not the position in the strip: TONE is third in the strip
        // but is "nav.detail.6".
        auto& button = dynamic_cast<juce::Button&> (byId ("nav.detail." + juce::String (page)));
        EXPECT_EQ (button.getButtonText(), name);
        EXPECT_EQ (button.getTooltip(), "Open " + juce::String (name) + " editor");
        EXPECT_EQ (button.getTitle(), juce::String (name) + " editor page");
        click (button);
        EXPECT_EQ (e.getCurrentPage(), page) << name;
        EXPECT_EQ (Access::pageMenu (e).getSelectedId(), page + 1);
        // Counts the lit buttons over the whole strip, so a button left lit from the page before
        // fails the test as well as one that does not light.
        int lit = 0;
        for (const auto& [otherName, otherPage] : strip)
            lit += dynamic_cast<juce::Button&> (byId ("nav.detail." + juce::String (otherPage))).getToggleState() ? 1 : 0;
        EXPECT_EQ (lit, 1);
        EXPECT_TRUE (button.getToggleState());
    }

    // ">" eleven times visits every page once and comes back.
    e.showPage (6);
    juce::Array<int> visited;
    for (int i = 0; i < 11; ++i)
    {
        click (byId ("nav.nextPage"));
        // Repeats are not added, so 11 entries after 11 clicks mean that no page was skipped or
        // shown twice.
        visited.addIfNotAlreadyThere (e.getCurrentPage());
    }
    EXPECT_EQ (e.getCurrentPage(), 6);
    EXPECT_EQ (visited.size(), 11);
    click (byId ("nav.previousPage"));
    EXPECT_EQ (e.getCurrentPage(), 2) << "before TONE comes SYNTH";
    e.showPage (0);
    click (byId ("nav.previousPage"));
    EXPECT_EQ (e.getCurrentPage(), 9) << "HOME wraps to ARP";

    // Out-of-range pages change nothing, not even the drawers.
    e.showCreativePresetDrawer (true);
    // 11 is one past the last page and -1 one before the first. The drawer opened above makes a
    // silent change visible, because a valid page request would have closed it.
    e.showPage (11);
    e.showPage (-1);
    EXPECT_EQ (e.getCurrentPage(), 9);
    EXPECT_TRUE (Access::creativeDrawer (e).isVisible());

    // The menu's ninth item is the WAVETABLE page, lit as WAVE.
    auto& menu = Access::pageMenu (e);
    EXPECT_EQ (menu.getItemText (8), "Wavetable");
    // Selection goes by id, page 1 plus one, while the text above was read by position 8. The
    // menu's order and the page order are different, and the id ties them together.
    menu.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (e.getCurrentPage(), 1);
    EXPECT_TRUE (dynamic_cast<juce::Button&> (byId ("nav.detail.1")).getToggleState());
    EXPECT_FALSE (Access::creativeDrawer (e).isVisible());
}

TEST_F (EditorFrame, APageChangeClosesTheDrawersButNotThePanels)
{
    auto& e = open();
    click (byId ("performance.open"));
    for (auto* open : { &Access::saveDrawer (e), &Access::browserDrawer (e), &Access::creativeDrawer (e) })
    {
        if (open == &Access::saveDrawer (e))
            click (byId ("preset.save"));
        else if (open == &Access::browserDrawer (e))
            click (byId ("preset.browse"));
        else
            click (byId ("history.compare"));
        ASSERT_TRUE (open->isVisible()) << open->getComponentID();
        // The compare button doubles as an indicator: it is lit while the creative drawer is open
        // and stays dark for the other two.
        EXPECT_EQ (dynamic_cast<juce::Button&> (byId ("history.compare")).getToggleState(), open == &Access::creativeDrawer (e));

        e.showPage (e.getCurrentPage()); // also the page already shown
        EXPECT_FALSE (open->isVisible());
        EXPECT_FALSE (dynamic_cast<juce::Button&> (byId ("history.compare")).getToggleState());
        EXPECT_TRUE (Access::performancePanel (e)->isVisible());
    }

    // A menu route to the page already shown sends nothing and closes nothing.
    click (byId ("preset.browse"));
    Access::pageMenu (e).setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (Access::browserDrawer (e).isVisible());
}

TEST_F (EditorFrame, ToneViewsSwitchTheOscillatorLabsFmMode)
{
    auto& e = open();
    auto* lab = Access::oscillatorLab (e);
    ASSERT_NE (lab, nullptr);
    EXPECT_EQ (lab->getParentComponent(), e.getPageTabs().getTabContentComponent (characterPage));
    EXPECT_FALSE (lab->isVisible());

    e.showPage (synthPage);
    // This button on the SYNTH page does two things, switching to the tone page and choosing view
    // 1 there, so both are checked.
    click (byId ("synth.sourceEngines"));
    EXPECT_EQ (e.getCurrentPage(), characterPage);
    EXPECT_EQ (e.getCharacterToneView(), 1);
    EXPECT_FALSE (lab->isFmMode());
    click (byId ("tone.view.fm"));
    EXPECT_EQ (e.getCharacterToneView(), 2);
    EXPECT_TRUE (lab->isFmMode());
    EXPECT_TRUE ((bool) lab->getProperties()["fmMode"]);
    click (byId ("tone.view.filters"));
    EXPECT_FALSE (lab->isFmMode());
    // A view past the end is taken as the last one, so 7 becomes 2. The filters view chosen just
    // before makes sure the 2 comes from this call.
    e.setCharacterToneView (7);
    EXPECT_EQ (e.getCharacterToneView(), 2);
    EXPECT_EQ (e.getCurrentPage(), characterPage) << "the tone view never changes the page";
}

// The label showing `text` in the editor or in any page, shown or not.
const juce::Label* findLabel (OrvelAudioProcessorEditor& e, const juce::String& text)
{
    // Searches depth first and returns the first match, so with repeated texts the order of
    // children decides. The return type has to be written out because the branches return a label
    // pointer and a bare nullptr.
    std::function<const juce::Label* (const juce::Component&)> search = [&] (const juce::Component& c) -> const juce::Label*
    {
        if (const auto* label = dynamic_cast<const juce::Label*> (&c); label != nullptr && label->getText() == text)
            return label;
        for (const auto* child : c.getChildren())
            if (const auto* found = search (*child))
                return found;
        return nullptr;
    };
    if (const auto* found = search (e))
        return found;
    // A JUCE TabbedComponent has just the current page's content as a child, so the other pages
    // are not reached from the editor and must be searched one by one.
    for (int tab = 0; tab < e.getPageTabs().getNumTabs(); ++tab)
        if (const auto* content = e.getPageTabs().getTabContentComponent (tab))
            if (const auto* found = search (*content))
                return found;
    return nullptr;
}

//==============================================================================
TEST_F (EditorFrame, AppliesThemesToTabsLabelsEditorsAndPlaceholders)
{
    auto& e = open();
    struct Row
    {
        int requested, shown;
    };
    // Theme numbers outside the range move to the nearest end: 13 becomes 12 and -1 becomes 0.
    for (const auto& row : { Row { 13, 12 }, Row { -1, 0 }, Row { 5, 5 } })
    {
        // Colours a page set of its own go; typed text takes the new theme.
        auto& status = Access::statusLine (e);
        // A colour that no theme is expected to supply shows whether the theme change really
        // removed what was set before.
        status.setColour (juce::Label::textColourId, juce::Colours::hotpink);
        auto& name = Access::nameField (e);
        name.setText ("Typed", false);
        name.applyColourToAllText (juce::Colours::hotpink, true);

        e.applyTheme (row.requested);
        EXPECT_EQ (e.getThemeShown(), row.shown);
        const auto expected = orvel::ui::makeThemePalette (row.shown);
        for (int tab = 0; tab < e.getPageTabs().getNumTabs(); ++tab)
            EXPECT_EQ (e.getPageTabs().getTabBackgroundColour (tab), expected.getColourSlot (2));
        // The override has to be gone, not replaced: a label without a colour of its own takes the
        // look-and-feel's, which follows later theme changes.
        EXPECT_FALSE (status.isColourSpecified (juce::Label::textColourId));
        EXPECT_EQ (name.findColour (juce::TextEditor::textColourId), expected.getColourSlot (7));
        EXPECT_EQ (name.getProperties()["orvelPlaceholder"].toString(), "Preset name");
        // The colour is kept in the property as a 64-bit number. It is narrowed to unsigned 32
        // bits before comparing, because an opaque ARGB value has its top bit set.
        EXPECT_EQ ((juce::uint32) (juce::int64) name.getProperties()["orvelPlaceholderColour"], expected.getColourSlot (9).getARGB());
        // What is shown and what is stored are separate: the stored skin stays 0 through all three
        // themes.
        EXPECT_EQ (processor->getUiSkin(), 0) << "applying a theme never writes uiSkin";

        // Labels whose muted colour is part of their page keep it, in the new theme's shade.
        ASSERT_NE (expected.getColourSlot (9), expected.getColourSlot (8)) << row.shown;
        for (const auto* text : { "MOD SOURCE", "ROUTE BANK", "MIDI CC", "ROUTE STATUS / DETAILS", "DESTINATION", "SMOOTH" })
        {
            const auto* label = findLabel (e, text);
            ASSERT_NE (label, nullptr) << text;
            EXPECT_EQ (label->findColour (juce::Label::textColourId), expected.getColourSlot (9)) << text << " " << row.shown;
        }
    }
}

TEST_F (EditorFrame, AThemeChangedElsewhereAppliesOnTheNextHeavyPass)
{
    auto& e = open();
    // Far enough ahead of the opening for the next tick to be a heavy pass. From there the tick at
    // 100 ms is a light one and the tick at 125 ms is heavy again.
    environment.now = 200000.0;
    e.timerCallback(); // heavy pass at t
    processor->setUiSkin (7);
    environment.now += 100.0;
    e.timerCallback();
    EXPECT_EQ (e.getThemeShown(), 0) << "a light tick does not look";
    environment.now += 25.0;
    e.timerCallback();
    EXPECT_EQ (e.getThemeShown(), 7);

    // Not showing: nothing at all happens.
    processor->setUiSkin (3);
    // The wait of 1000 ms would be long enough for a heavy pass, so the unchanged theme can be put
    // down to the editor not showing.
    environment.showing = false;
    environment.now += 1000.0;
    e.timerCallback();
    EXPECT_EQ (e.getThemeShown(), 7);
}

//==============================================================================
TEST_F (EditorFrame, ChromeCarriesItsIdsTextsTooltipsAndRoles)
{
    auto& e = open();
    // A null tooltip means the row does not check it, while an empty one means the control must
    // have none.
    struct Row
    {
        const char* id;
        const char* text;
        const char* tooltip;
    };
    const Row rows[] {
        { "chrome.logo", "Orvel", "Right-click the Orvel logo for a little break." },
        { "chrome.preset", "", "Browse factory and user presets" },
        { "preset.browse", "BROWSE", "" },
        { "chrome.options", "OPTIONS", nullptr },
        { "history.undo", "UNDO", "Nothing to undo" },
        { "history.redo", "REDO", "Nothing to redo" },
        { "history.compare", "A/B", nullptr },
        { "updates.open", "v1.0.19 / UPDATES", "Update status, release notes and verified installer download" },
        { "performance.open", "DSP 0.0% | VOICES 0/16 | LATE 0",
          "Open Performance / Options: live DSP timing, polyphony, render quality, preset locks and Panic." },
    };
    // Brings the DSP, voices and late readout up to date without a timer tick, so its text can be
    // checked with the rest of the table.
    e.refreshLiveStatus();
    for (const auto& row : rows)
    {
        auto& button = dynamic_cast<juce::Button&> (byId (row.id));
        EXPECT_EQ (button.getButtonText(), row.text) << row.id;
        if (row.tooltip != nullptr)
        {
            EXPECT_EQ (button.getTooltip(), row.tooltip) << row.id;
        }
    }
    EXPECT_EQ (dynamic_cast<juce::Button&> (byId ("history.compare")).getTitle(), "Compare A and B");
    EXPECT_TRUE ((bool) byId ("chrome.preset").getProperties()["transparent"]);
    EXPECT_TRUE ((bool) byId ("chrome.preset").getProperties()["orvelLiteralText"]);

    for (const auto* id : { "preset.previous", "preset.next", "preset.save", "chrome.options", "history.undo",
                            "history.redo", "history.compare" })
    {
        // A property that was not set reads as false, so the two negative checks below pass for an
        // absent flag as well as for one set to false.
        const auto& properties = byId (id).getProperties();
        EXPECT_TRUE ((bool) properties["quiet"]) << id;
        EXPECT_TRUE ((bool) properties["chromeControl"]) << id;
        EXPECT_FALSE ((bool) properties["primaryAction"]) << id;
        EXPECT_FALSE ((bool) properties["destructiveAction"]) << id;
    }
    EXPECT_TRUE ((bool) byId ("preset.browse").getProperties()["primaryAction"]);
    EXPECT_TRUE ((bool) byId ("preset.browse").getProperties()["chromeControl"]);
    EXPECT_FALSE ((bool) byId ("preset.browse").getProperties()["quiet"]);

    auto& meter = byId ("chrome.outputMeter");
    EXPECT_EQ (meter.getTitle(), "Stereo output sample peak meter");
    EXPECT_TRUE (meter.getWantsKeyboardFocus());
    EXPECT_FALSE (orvel::test::takesClicks (byId ("chrome.oled")));

    auto& scale = Access::scaleBox (e);
    // Five percentage steps and the fit entry. The fit is last, at index 5, and has id 100 where
    // the steps before it count up from 1.
    EXPECT_EQ (scale.getNumItems(), 6);
    EXPECT_EQ (scale.getItemText (0), "75%");
    EXPECT_EQ (scale.getItemId (5), 100);
    EXPECT_EQ (Access::pageMenu (e).getTooltip(), "Current page. Choose any editor from this menu.");
    EXPECT_EQ (Access::pageMenu (e).getTextWhenNothingSelected(), "Select page");
}

TEST_F (EditorFrame, TheMasterDialEditsMasterGainAsOneUndoStep)
{
    auto& e = open();
    // Clears whatever opening left in the history, so the one undo at the end must belong to the
    // drag.
    processor->undoManager.clearUndoHistory();
    auto& slider = Access::masterDial (e).getSlider();
    slider.setPopupDisplayEnabled (false, false, nullptr); // no desktop window in tests
    const auto before = processor->parameterState.getRawParameterValue ("masterGain")->load();

    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (orvel::test::mouseEventAt (slider, start));
    // Five separate moves, up to 40 pixels above the start, each change the value. They have to
    // end up in a single undo step between press and release; otherwise the undo below would stop
    // part of the way back.
    for (int step = 1; step <= 5; ++step)
        slider.mouseDrag (orvel::test::mouseEventAt (slider, start.translated (0.0f, -8.0f * (float) step)));
    slider.mouseUp (orvel::test::mouseEventAt (slider, start.translated (0.0f, -40.0f), {}));

    EXPECT_GT (processor->parameterState.getRawParameterValue ("masterGain")->load(), before);
    ASSERT_TRUE (processor->undoManager.canUndo());
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue ("masterGain")->load(), before);
    EXPECT_FALSE (processor->undoManager.canUndo());
}

TEST_F (EditorFrame, DspVoicesTogglesThePanelWithFreshStatistics)
{
    auto& e = open();
    auto* panel = dynamic_cast<OrvelPerformanceOptionsPanel*> (Access::performancePanel (e));
    ASSERT_NE (panel, nullptr);
    processor->performanceStats.activeVoices = 3;
    click (byId ("performance.open"));
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (panel->getStatsText().contains ("VOICES 3 / 16"));
    click (byId ("performance.open"));
    EXPECT_FALSE (panel->isVisible());
    // Changed while the panel is hidden and with no timer tick before it opens again, so the new
    // numbers can appear only if opening the panel reads the statistics itself.
    processor->performanceStats.activeVoices = 5;
    processor->performanceStats.overloadCount = 2;
    click (byId ("performance.open"));
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (panel->getStatsText().contains ("VOICES 5 / 16    LATE 2")) << panel->getStatsText();
}

//==============================================================================
TEST_F (EditorFrame, StatusLineShowsMessagesForThreeSecondsInTheirColours)
{
    auto& e = open();
    auto& line = Access::statusLine (e);
    const auto baseText = processor->presetManager->getStatusText();
    EXPECT_EQ (line.getText(), baseText);
    EXPECT_EQ (line.findColour (juce::Label::textColourId), palette (8));

    // A null post means just a refresh at that time, and a null shown text means the preset status
    // is expected back. The colours are palette slots: 10 for a message, 13 for an error and 8 for
    // the normal status.
    struct Step
    {
        double at;
        const char* post;
        bool error;
        const char* shown;
        int colour;
    };
    // Times relative to the first post; a second post restarts the 3 s.
    const Step steps[] {
        { 0.0, "Exported package.", false, "Exported package.", 10 },
        { 2999.0, nullptr, false, "Exported package.", 10 },
        { 3000.0, nullptr, false, nullptr, 8 },
        { 4000.0, "Could not write.", true, "Could not write.", 13 },
        { 5000.0, "Second message.", false, "Second message.", 10 },
        { 7999.0, nullptr, false, "Second message.", 10 },
        { 8000.0, nullptr, false, nullptr, 8 },
    };
    const auto origin = environment.now;
    for (const auto& step : steps)
    {
        // The refresh below passes true, which respects a message that is still running and
        // removes it once its time is up. The message posted at 5000 is still there at 7999 and
        // gone at 8000.
        environment.now = origin + step.at;
        if (step.post != nullptr)
            e.showTransientStatus (step.post, step.error);
        else
            e.refreshPresetStatus (true);
        EXPECT_EQ (line.getText(), step.shown != nullptr ? juce::String (step.shown) : baseText) << step.at;
        EXPECT_EQ (line.getTooltip(), line.getText());
        EXPECT_EQ (line.findColour (juce::Label::textColourId), palette (step.colour)) << step.at;
    }

    // A message equal to the status text still shows as a message; a refresh
    // after an operation (not transient) ends it at once.
    e.showTransientStatus (baseText, false);
    EXPECT_EQ (line.findColour (juce::Label::textColourId), palette (10));
    e.refreshPresetStatus (false);
    EXPECT_EQ (line.findColour (juce::Label::textColourId), palette (8));
}

TEST_F (EditorFrame, InitUndoRedoAndDeleteFollowThePresetState)
{
    auto& e = open();
    auto& line = Access::statusLine (e);
    auto& undo = dynamic_cast<juce::Button&> (byId ("history.undo"));
    auto& redo = dynamic_cast<juce::Button&> (byId ("history.redo"));
    EXPECT_FALSE (byId ("preset.delete").isEnabled()) << "a factory sound cannot be deleted";

    // The history is cleared behind the editor's back, so the refresh is needed before the buttons
    // show it.
    processor->undoManager.clearUndoHistory();
    e.refreshPresetStatus (false);
    EXPECT_FALSE (undo.isEnabled());

    click (Access::initButton (e));
    EXPECT_EQ (line.getText(), processor->presetManager->getStatusText());
    EXPECT_EQ (Access::nameField (e).getText(), "Init");
    ASSERT_TRUE (undo.isEnabled());
    EXPECT_EQ (undo.getTooltip(), "Undo: " + processor->undoManager.getUndoDescription());
    EXPECT_EQ (undo.getButtonText(), "UNDO");
    EXPECT_EQ (redo.getTooltip(), "Nothing to redo");

    // A transient message disappears with the undo that follows it.
    e.showTransientStatus ("Something happened.", false);
    // Read before the click: once the step is undone it is no longer the one the undo side
    // describes, but both tooltips below still have to name it.
    const auto description = processor->undoManager.getUndoDescription();
    click (undo);
    EXPECT_NE (line.getText(), "Something happened.");
    EXPECT_EQ (redo.getTooltip(), "Redo: " + description);
    click (redo);
    EXPECT_EQ (undo.getTooltip(), "Undo: " + description);

    // A preset identity shows verbatim; the manager's messages are translated when drawn.
    const bool identity = line.getText().startsWith ("Factory / ") || line.getText().startsWith ("User / ")
                          || line.getText().startsWith ("Project / ");
    EXPECT_EQ ((bool) line.getProperties()["orvelLiteralText"], identity);
    // A transient message is put in the interface language as it is shown (and
    // again on a language change), so it is drawn as it stands.
    {
        // Keeps the current text size and changes the language alone, and it goes back when the
        // scope ends.
        const orvel::test::ScopedInterfaceSettings german ("de", orvel::ui::getTextSizeIndex());
        e.showTransientStatus ("Language changed", false);
        EXPECT_TRUE ((bool) line.getProperties()["orvelLiteralText"]);
        EXPECT_EQ (line.getText(), orvel::ui::translate ("Language changed"));
        // Without this the check above would also pass if the text had no German entry and came
        // back unchanged.
        EXPECT_NE (line.getText(), "Language changed");
    }
}

//==============================================================================
TEST_F (EditorFrame, TimerRateFollowsVisualQualityAndTelemetry)
{
    // One interval for each quality from 0 to 4, in whole milliseconds: 8, 15, 30, 60 and 120
    // ticks a second. 1000 / 15 gives 66 and 1000 / 120 gives 8.
    const int intervals[] { 125, 66, 33, 16, 8 };
    for (int quality = 0; quality < 5; ++quality)
    {
        // Closed before the quality changes, so the interval is the one chosen on opening and not
        // one picked up by a later tick.
        editor.reset();
        processor->setUiVisualQuality (quality);
        auto& e = open();
        EXPECT_EQ (e.getTimerInterval(), intervals[quality]) << quality;
        // Quality 0 is the one setting that also switches the engine's telemetry off.
        EXPECT_EQ (processor->engine.isTelemetryEnabled(), quality > 0);
    }

    // A quality changed elsewhere is followed on the next tick.
    auto& e = *editor;
    processor->setUiVisualQuality (0);
    e.timerCallback();
    EXPECT_EQ (e.getTimerInterval(), 125);
    EXPECT_FALSE (processor->engine.isTelemetryEnabled());
}

// Nothing moving for a second: the timer drops to the resting rate. A change
// made on the message thread brings the full rate back at once; one from
// another thread (a host's automation, the audio side's meter) on the next
// resting tick, and what it changed shows then.
TEST_F (EditorFrame, TimerRestsWhenNothingMovesAndWakesOnAChange)
{
    auto& e = open();
    // Stands in for the timer itself: the clock moves by the given time and then the callback runs
    // once, whatever interval the editor has asked for.
    const auto tick = [&] (double ms) { environment.now += ms; e.timerCallback(); };
    // 40 ticks of 33 ms make 1320 ms, past the second without movement that resting needs. The
    // assertion leaves only this lambda, so a failure here is recorded and the test goes on.
    const auto rest = [&]
    {
        for (int i = 0; i < 40; ++i)
            tick (33.0);
        ASSERT_EQ (e.getTimerInterval(), orvel::ui::restingTimerIntervalMs);
    };
    tick (33.0);
    ASSERT_EQ (e.getTimerInterval(), 1000 / 30);
    rest();

    auto* gain = processor->parameterState.getParameter ("masterGain");
    ASSERT_NE (gain, nullptr);
    // Picks a target on the other side of the middle, so the value really changes each time;
    // setting the value it already has might not count as a change.
    gain->setValueNotifyingHost (gain->getValue() > 0.5f ? 0.2f : 0.8f);
    EXPECT_EQ (e.getTimerInterval(), 1000 / 30) << "no tick needed";

    rest();
    std::thread host ([gain] { gain->setValueNotifyingHost (gain->getValue() > 0.5f ? 0.2f : 0.8f); });
    // Joined before the check, so the change is complete and the missing wake-up is not a matter
    // of timing.
    host.join();
    EXPECT_EQ (e.getTimerInterval(), orvel::ui::restingTimerIntervalMs) << "another thread posts nothing";
    tick (orvel::ui::restingTimerIntervalMs);
    EXPECT_EQ (e.getTimerInterval(), 1000 / 30);

    rest();
    // A full-scale peak of 1.0 is 0 dBFS. It is written without any notice, so the resting tick
    // has to find it by reading the peaks.
    processor->outputPeaks[0] = 1.0f;
    tick (orvel::ui::restingTimerIntervalMs);
    const auto tooltip = dynamic_cast<OrvelStereoOutputMeter&> (byId ("chrome.outputMeter")).getTooltip();
    EXPECT_TRUE (tooltip.contains ("L: 0.0 dBFS")) << tooltip;
    EXPECT_EQ (e.getTimerInterval(), 1000 / 30);
}

// The MSEG page's own timer stops while the editor rests (the editor's resting
// tick notices a host's change and wakes it) and runs again when it wakes.
TEST_F (EditorFrame, TheMsegPageRestsWithTheEditor)
{
    auto& e = open();
    e.showPage (msegPage);
    // A C-style cast reaches the timer base even where the inheritance is not public, which
    // static_cast would refuse.
    auto& msegTimer = (juce::Timer&) Access::msegEditor (e);
    const auto tick = [&] (double ms) { environment.now += ms; e.timerCallback(); };
    // Ticks at the live rate until the editor rests (a page settles in a few seconds).
    const auto rest = [&]
    {
        // Stops as soon as the resting interval is reached and gives up after 300 ticks, 9.9 s of
        // test time, so a page that does not settle fails the next assertion instead of looping
        // for ever.
        for (int i = 0; i < 300 && e.getTimerInterval() != orvel::ui::restingTimerIntervalMs; ++i)
            tick (33.0);
    };
    tick (33.0);
    ASSERT_TRUE (msegTimer.isTimerRunning());
    rest();
    ASSERT_EQ (e.getTimerInterval(), orvel::ui::restingTimerIntervalMs);
    EXPECT_FALSE (msegTimer.isTimerRunning());

    auto* gain = processor->parameterState.getParameter ("masterGain");
    std::thread host ([gain] { gain->setValueNotifyingHost (gain->getValue() > 0.5f ? 0.2f : 0.8f); });
    host.join();
    tick (orvel::ui::restingTimerIntervalMs);
    EXPECT_TRUE (msegTimer.isTimerRunning()) << "a host's change wakes it on the editor's resting tick";
}

// The SYNTH page's own timers rest with the editor: the on-screen keyboard's
// 20 Hz look and the wavetable displays' stop, a note from another thread
// (MIDI) shows on the editor's resting tick, and a wake brings them back at
// their live rates.
TEST_F (EditorFrame, TheSynthPagesTimersRestWithTheEditor)
{
    auto& e = open();
    e.showPage (synthPage);
    auto& keyboard = *Access::synthPage (e).keyboard;
    // JUCE's keyboard component inherits its timer privately, so it takes a step to that class
    // first and then a C-style cast to get at the timer.
    auto& keyTimer = *(juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (&keyboard);
    auto& displayTimer = (juce::Timer&) *Access::synthPage (e).wavetableDisplays[0];
    const auto tick = [&] (double ms) { environment.now += ms; e.timerCallback(); };
    // Ticks at the live rate until the editor rests (a page settles in a few seconds).
    const auto rest = [&]
    {
        for (int i = 0; i < 300 && e.getTimerInterval() != orvel::ui::restingTimerIntervalMs; ++i)
            tick (33.0);
    };
    tick (33.0);
    ASSERT_TRUE (keyTimer.isTimerRunning());
    ASSERT_TRUE (displayTimer.isTimerRunning());
    // Noted while live, to check after the wake-up that the keyboard gets its own rate back and
    // not just any running timer.
    const auto liveInterval = keyTimer.getTimerInterval();
    // What the displays' own ticks would have done (no timer runs in a headless test).
    for (auto& display : Access::synthPage (e).wavetableDisplays)
        display->refreshFromProviders();
    rest();
    ASSERT_EQ (e.getTimerInterval(), orvel::ui::restingTimerIntervalMs);
    EXPECT_FALSE (keyTimer.isTimerRunning());
    EXPECT_FALSE (displayTimer.isTimerRunning());

    auto* repaints = new orvel::test::RepaintRecorder();
    keyboard.setCachedComponentImage (repaints); // the keyboard owns it from here
    // Set to zero after attaching, so repaints caused by the attaching itself are not counted.
    repaints->repaints = 0;
    tick (orvel::ui::restingTimerIntervalMs);
    EXPECT_EQ (repaints->repaints, 0) << "no key changed";
    // An empty keyboard has no area to repaint, and the count below would then stay at zero for
    // the wrong reason.
    ASSERT_FALSE (keyboard.getLocalBounds().isEmpty());
    // Taken from the visible range, since a key scrolled out of view would not show when it is
    // pressed.
    const auto note = keyboard.getLowestVisibleKey() + 2;
    std::thread midi ([&] { processor->keyboardState.noteOn (1, note, 0.8f); });
    midi.join();
    tick (orvel::ui::restingTimerIntervalMs);
    EXPECT_GT (repaints->repaints, 0) << "the key shows on the resting tick";

    // Shown again (which starts the views' timers), they stop once the editor rests.
    e.showPage (homePage);
    e.showPage (synthPage);
    rest();
    ASSERT_EQ (e.getTimerInterval(), orvel::ui::restingTimerIntervalMs);
    EXPECT_FALSE (keyTimer.isTimerRunning());
    EXPECT_FALSE (displayTimer.isTimerRunning());

    auto* gain = processor->parameterState.getParameter ("masterGain");
    gain->setValueNotifyingHost (gain->getValue() > 0.5f ? 0.2f : 0.8f);
    // The change came from the test's own thread, so the timers run again without a tick, unlike
    // the note sent from the other thread.
    EXPECT_TRUE (keyTimer.isTimerRunning());
    EXPECT_EQ (keyTimer.getTimerInterval(), liveInterval);
    EXPECT_EQ (displayTimer.getTimerInterval(), 1000 / 30);
    // Deletes the recorder, so its pointer must not be used after this. It comes off before the
    // notes are released, while the test still controls the order.
    keyboard.setCachedComponentImage (nullptr);
    // Channel 0 means all channels here, which releases the note left sounding above.
    processor->keyboardState.allNotesOff (0);
}

// At rest the heavy pass runs only when something it follows changed (or once
// a second): a MIDI learn answered on the audio side shows on the next tick.
TEST_F (EditorFrame, RestingHeavyPassRunsOnlyForAChange)
{
    auto& e = open();
    const auto tick = [&] (double ms) { environment.now += ms; e.timerCallback(); };
    for (int i = 0; i < 40; ++i)
        tick (33.0);
    ASSERT_EQ (e.getTimerInterval(), orvel::ui::restingTimerIntervalMs);
    // One more resting tick lets anything left over from the change of rate finish before the
    // counter is read.
    tick (orvel::ui::restingTimerIntervalMs);

    // The count of route walks in the matrix serves as a trace of the heavy pass: if it does not
    // move, the pass was skipped.
    const auto walks = Access::matrix (e).routeWalks;
    for (int i = 0; i < 4; ++i)
        tick (orvel::ui::restingTimerIntervalMs);
    EXPECT_EQ (Access::matrix (e).routeWalks, walks) << "nothing changed, nothing looked up";

    auto& status = Access::performancePage (e).macros[0].midiStatus;
    // Changes state that the editor does not hear about directly. The text can then appear only if
    // the resting tick notices it and runs the heavy pass.
    processor->beginMacroMidiLearn (0);
    tick (orvel::ui::restingTimerIntervalMs);
    EXPECT_EQ (status.getText(), "Waiting for MIDI CC...");
}

TEST_F (EditorFrame, LightTicksDriveTheMeterTheOledAndTheReadout)
{
    processor->setUiVisualQuality (2);
    auto& e = open();
    auto& oled = Access::oled (e);
    e.timerCallback();
    EXPECT_FLOAT_EQ (oled.phase, 0.0f) << "the first tick only records the time";

    // The peaks are set after the first tick, so the tick below is the first with both a time step
    // and a signal. A full-scale left peak lifts the wave's level from 0 to 0.12, and 33 ms at
    // 0.35 a second moves its phase by about 0.0116.
    processor->outputPeaks[0] = 1.0f;
    processor->outputPeaks[1] = 0.5f;
    environment.now += 33.0;
    e.timerCallback();
    EXPECT_FLOAT_EQ (processor->outputPeaks[0].load(), 0.0f) << "peaks are taken";
    EXPECT_NEAR (oled.level, 0.12f, 1.0e-4f);
    EXPECT_NEAR (oled.phase, 0.35f * 0.033f, 1.0e-4f);
    // A peak of 1.0 reads 0.0 dBFS and 0.5 reads -6.0, from 20 * log10 (0.5) = -6.02.
    const auto tooltip = dynamic_cast<OrvelStereoOutputMeter&> (byId ("chrome.outputMeter")).getTooltip();
    EXPECT_TRUE (tooltip.startsWith ("Output sample peaks (dBFS), after Master and wavetable audition.\nL: 0.0 dBFS   R: -6.0 dBFS\n")) << tooltip;

    processor->performanceStats.smoothedLoadPercent = 12.34f;
    processor->performanceStats.activeVoices = 4;
    processor->performanceStats.overloadCount = 1;
    environment.now += 33.0;
    e.timerCallback();
    EXPECT_EQ (dynamic_cast<juce::Button&> (byId ("performance.open")).getButtonText(), "DSP 12.3% | VOICES 4/16 | LATE 1");

    // With visual quality Off the wave stays flat and still.
    processor->setUiVisualQuality (0);
    // Taken after the last moving tick. With the quality off, the next tick must leave this value
    // alone although time passes and a full-scale peak is waiting.
    const auto phase = oled.phase;
    processor->outputPeaks[0] = 1.0f;
    environment.now += 125.0;
    e.timerCallback();
    EXPECT_FLOAT_EQ (oled.level, 0.0f);
    EXPECT_FLOAT_EQ (oled.phase, phase);
}

TEST_F (EditorFrame, HeavyPassAndFitCheckKeepTheirCadence)
{
    environment.displayArea = juce::Rectangle<int> (0, 0, 1920, 1040);
    processor->setUiVisualQuality (4);
    auto& e = open();
    e.setFitToScreen (true);
    // A second after opening, so the heavy pass is due at tick 0 and the count to the next one
    // starts there.
    const auto origin = environment.now + 1000.0;

    // At 120 Hz a heavy pass runs on about every 15th tick: the skin shows when one did.
    int applied = -1;
    for (int tick = 0; tick <= 60; ++tick)
    {
        environment.now = origin + tick * (1000.0 / 120.0);
        // Set just after the heavy pass of tick 0, so the skin has to wait for a full interval: 15
        // ticks of 8.33 ms make 125 ms.
        if (tick == 1)
            processor->setUiSkin (2);
        e.timerCallback();
        if (applied < 0 && e.getThemeShown() == 2)
            applied = tick;
    }
    EXPECT_EQ (applied, 15);

    // The monitor changes: the fit follows at most every 500 ms.
    environment.displayArea = juce::Rectangle<int> (0, 0, 1366, 728);
    // The last fit check may lie anywhere in the 500 ms before this, so the new fit can come on
    // step 1 at the earliest and on step 4, 4 * 125 = 500 ms, at the latest.
    const auto start = environment.now;
    int refittedAt = -1;
    for (int step = 1; step <= 8; ++step)
    {
        environment.now = start + 125.0 * step;
        e.timerCallback();
        if (refittedAt < 0 && e.getWidth() == 1021)
            refittedAt = step;
    }
    EXPECT_GE (refittedAt, 1);
    EXPECT_LE (refittedAt, 4);
}

TEST_F (EditorFrame, TheUpdateNoticeWaitsForQuietAndOpensOnce)
{
    auto& e = open();
    auto* notice = Access::updateNotice (e);
    // The environment answers the claim with yes and counts how often it is asked, so no update
    // service is involved in this test.
    environment.claimResult = true;

    // Busy while a drawer is open; then 1.5 s of quiet are needed.
    e.showPresetBrowser (true);
    environment.now += 200.0;
    e.timerCallback();
    EXPECT_FALSE (notice->isVisible());
    e.showPresetBrowser (false);
    // The clock has not moved since the tick that found the drawer open, so the quiet time is
    // measured from the last busy moment.
    const auto quietFrom = environment.now;
    for (double t = 125.0; t < 1500.0; t += 125.0)
    {
        environment.now = quietFrom + t;
        e.timerCallback();
    }
    EXPECT_FALSE (notice->isVisible());
    // During the wait the claim must not even be asked for, since a real claim records the version
    // as announced and would use up the notice.
    EXPECT_EQ (environment.claims, 0);
    environment.now = quietFrom + 1500.0;
    e.timerCallback();
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (environment.claims, 1);
    EXPECT_EQ (notice->messageLabel.getText(), "You can install the update when you finish working.");

    // Shown: no further claim.
    environment.now += 500.0;
    e.timerCallback();
    EXPECT_EQ (environment.claims, 1);
}

//==============================================================================
TEST_F (EditorFrame, ClosingReleasesLatchedNotesAndSwitchesMonitoringOff)
{
    // The registry is shared by all editors, so the test compares against the count before opening
    // and not against zero.
    const auto registered = orvel::ui::boundControls().size();
    auto& e = open();
    EXPECT_GT (orvel::ui::boundControls().size(), registered) << "the master dial is bound";
    e.showPage (outputPage);
    EXPECT_TRUE (processor->outputMeter.meteringEnabled.load());
    processor->monoListening = true;
    processor->keyboardLatch.setEnabled (true);
    // A latched note sounds on with no key held down. Without the release on closing it would
    // hang, with no keyboard left to stop it.
    processor->keyboardLatch.toggleNote (1, 60, 0.8f);
    ASSERT_TRUE (processor->keyboardState.isNoteOn (1, 60));
    processor->outputPeaks[0] = 0.7f;

    editor.reset();
    EXPECT_FALSE (processor->keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (processor->keyboardLatch.isEnabled());
    EXPECT_FLOAT_EQ (processor->outputPeaks[0].load(), 0.0f);
    EXPECT_FALSE (processor->peakMeteringEnabled.load());
    EXPECT_FALSE (processor->outputMeter.meteringEnabled.load());
    EXPECT_FALSE (processor->monoListening.load());
    EXPECT_FALSE (processor->engine.isTelemetryEnabled());
    EXPECT_EQ (orvel::ui::boundControls().size(), registered);
}

TEST_F (EditorFrame, EachOpeningLogsOnceAndLeavingOutputStopsItsMetering)
{
    // The path and the instance number are taken now, because the log is read after the processor
    // has gone.
    const auto log = processor->diagnosticService->getLogFile();
    const auto instance = processor->getInstanceNumber();
    open();
    editor->showPage (outputPage);
    EXPECT_TRUE (processor->outputMeter.meteringEnabled.load());
    // Set by hand while on the output page. Leaving the page has to switch the mono listening off
    // together with the metering, or the sound would stay mono with its switch out of sight.
    processor->monoListening = true;
    editor->showPage (homePage);
    EXPECT_FALSE (processor->outputMeter.meteringEnabled.load());
    EXPECT_FALSE (processor->monoListening.load());
    editor.reset();
    open();
    editor.reset();
    processor.reset(); // the service writes out and closes its log with the last processor

    const auto text = log.loadFileAsString();
    // The instance number narrows the count to this processor's lines, in case the log also holds
    // those of others.
    const auto tag = " instance=" + juce::String (instance) + " event=";
    EXPECT_EQ (juce::StringArray::fromLines (text).joinIntoString ("\n").indexOf (tag + "editor_opened") >= 0, true) << text;
    int opened = 0, closed = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        opened += line.contains (tag + "editor_opened") ? 1 : 0;
        closed += line.contains (tag + "editor_closed") ? 1 : 0;
    }
    EXPECT_EQ (opened, 2);
    EXPECT_EQ (closed, 2);
}

// Every theme paints the header from its own palette. With ORVEL_SNAPSHOT_DIR
// set, the SYNTH page of each theme is also written there as a PNG to look at.
TEST_F (EditorFrame, PaintsTheHeaderInEveryTheme)
{
    auto& e = open();
    e.showPage (synthPage);
    // Without the variable the folder is empty and no file is written, so a normal run checks just
    // the pixels.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_SNAPSHOT_DIR", {});
    for (int theme = 0; theme < orvel::ui::numThemes; ++theme)
    {
        e.applyTheme (theme);
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        const auto expected = orvel::ui::makeThemePalette (theme);
        EXPECT_TRUE (near (image.getPixelAt (5, 59), expected.getColourSlot (5))) << theme;
        EXPECT_TRUE (near (image.getPixelAt (300, 975), expected.getColourSlot (5))) << theme;
        if (folder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile ("theme-" + juce::String (theme) + ".png"));
            // A JUCE file stream opens an existing file at its end. Going back to the start and
            // cutting the rest off replaces an older snapshot instead of adding to it.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    // The smallest scale with the largest text, for a person to look at.
    if (folder.isNotEmpty())
    {
        orvel::test::ScopedInterfaceSettings largestText ("en", 3);
        e.applyTheme (0);
        e.setUiScale (0.75f);
        // The setting alone does not reach the components that are already laid out, so it is
        // applied to this editor before the picture is taken.
        orvel::ui::applyTextSize (e);
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (juce::File (folder).getChildFile ("scale-75-text-130.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// The real claim behind the notice: once per available version, remembered
// in the update settings that every instance shares.
TEST_F (EditorFrame, TheNoticeClaimRecordsEachVersionOnce)
{
    auto& service = processor->getUpdateService();
    const auto settings = service.configuration.folder.getChildFile ("settings.json");
    {
        // The fields are shared with the service's jobs, so they are written under its lock. The
        // scope ends before the claim is made, which leaves the claim to do its own locking.
        const juce::ScopedLock scope (service.jobLock);
        orvel::services::distribution::UpdateInfo info;
        info.version = "99.0.0";
        service.availableUpdate = info;
        service.noticeVersion = {};
    }

    EXPECT_TRUE (orvel::ui::claimUpdateNoticeUnderLocks (service));
    // The version has to be in the file as well as in memory, since the file is what carries it on
    // to a later run.
    EXPECT_TRUE (settings.loadFileAsString().contains ("99.0.0"));
    EXPECT_FALSE (orvel::ui::claimUpdateNoticeUnderLocks (service)) << "the same version again";

    {
        const juce::ScopedLock scope (service.jobLock);
        // A new version and a running job arrive together, so the refusal below can come only from
        // the job.
        service.availableUpdate->version = "99.1.0";
        service.checking = true; // a running job keeps the notice away
    }
    EXPECT_FALSE (orvel::ui::claimUpdateNoticeUnderLocks (service));
    {
        const juce::ScopedLock scope (service.jobLock);
        service.checking = false;
    }
    // The same version is accepted once the job has ended, which shows that a refused claim does
    // not record the version as announced.
    EXPECT_TRUE (orvel::ui::claimUpdateNoticeUnderLocks (service));

    // Clears up what the test left in the service and in its settings file. The lock is held to
    // the end of the function while this is done.
    const juce::ScopedLock scope (service.jobLock);
    service.availableUpdate.reset();
    service.noticeVersion = {};
    settings.deleteFile();
}

TEST_F (EditorFrame, OpensWithFallbacksForOutOfRangeSettings)
{
    struct Row
    {
        // Held as var so that a row can store text where a number belongs.
        juce::var skin, quality;
        int theme, interval;
    };
    // Numbers move to the nearest end: skin 40 gives theme 12 and quality 9 gives quality 4 at 8
    // ms, while the negative ones give 0. Text that is not a number gives the defaults instead,
    // theme 0 and quality 2 at 33 ms, so "y" does not end up at 125 ms.
    for (const auto& row : { Row { 40, 9, 12, 8 }, Row { -5, -3, 0, 125 }, Row { "x", "y", 0, 33 } })
    {
        editor.reset();
        processor->parameterState.state.setProperty ("uiSkin", row.skin, nullptr);
        processor->parameterState.state.setProperty ("uiVisualQuality", row.quality, nullptr);
        auto& e = open();
        EXPECT_EQ (e.getThemeShown(), row.theme) << row.skin.toString();
        EXPECT_EQ (e.getTimerInterval(), row.interval) << row.quality.toString();
    }
}
