// The HOME page on a real processor, headless: layout, the parameter helpers,
// the scene model with its SceneMetadata, and the undo steps of its writes.
#include "content/OrvelPresetManager.h"
#include "ParameterTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/WakeOnActivity.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvel::test::GestureCounter;
using orvel::test::findById;

// The functions are static and hand back copies, so a test can keep a value from before a tick and
// compare it with the one after: `plasmaPhase` is stored once and subtracted from two later
// readings. The struct sits outside the anonymous namespace, under one name that the dashboard can
// refer to.
struct OrvelDashboardTestAccess
{
    static double plasmaPhase (const OrvelDashboard& d) { return d.plasmaPhase; }
    static float plasmaEnergy (const OrvelDashboard& d) { return d.plasmaEnergy; }
    static bool live (const OrvelDashboard& d) { return d.telemetryLive; }
    static std::array<float, 3> bands (const OrvelDashboard& d) { return d.bandEnergies; }
    // The first tick after this call takes the parameter's current value as the baseline. A test
    // must therefore tick once before it changes the parameter and counts repaints.
    static void watch (OrvelDashboard& d, const juce::String& id) { d.watchParameter (id); }
    static int interval (const OrvelDashboard& d) { return d.getTimerInterval(); }
};
using TimerAccess = OrvelDashboardTestAccess;

namespace
{
using Rect = juce::Rectangle<int>;

// Owns a real processor but builds the page only on request, so a test can set parameters first
// and check what the page's constructor makes of them, as the legacy filter model test does.
class Home : public ::testing::Test
{
protected:
    // Pins the scale, because the tests compare fixed pixel positions and section sizes. The null
    // undo manager keeps this write out of the history that many tests inspect.
    Home() { processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr); }

    // Replaces the current page, so a reference returned by an earlier call is dead after the next
    // one. Loops over themes take the new reference in each round for that reason. The default
    // size of 1600 x 915 is the one the pixel tests build their coordinates on.
    OrvelDashboard& open (int w = 1600, int h = 915, int theme = 0)
    {
        // The new page is built before the assignment destroys the old one, so for a moment two
        // dashboards are attached to the same processor.
        dashboard = std::make_unique<OrvelDashboard> (processor, theme);
        dashboard->setSize (w, h);
        return *dashboard;
    }

    // Takes the value in the parameter's own unit, such as Hz or percent, not the 0..1 value the
    // host sees.
    void set (const juce::String& id, float plain) { orvel::test::setPlainValue (processor.parameterState, id, plain); }
    float value (const juce::String& id) { return orvel::test::plainValue (processor.parameterState, id); }

    // Hands out the live tree by reference. A child appended here is what the page finds on its
    // next read.
    juce::ValueTree& state() { return processor.parameterState.state; }
    float getVector() { return value ("vectorX"); }

    // Declared before the page so that it is destroyed after it. The page is built on this
    // processor and must not outlive it.
    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelDashboard> dashboard;
};



// The numbers have to close: 12 + 433 + 12 + 686 + 12 + 433 + 12 = 1600 across, and 72 + 619 + 12
// + 285 + 12 = 1000 down. A change to one section's size has to be taken from a neighbour.
TEST (HomeLayout, FullCanvasGivesTheSectionRectangles)
{
    const auto l = orvel::ui::computeHomeLayout (1600, 1000);
    // Four strips share 619 - 3 x 12 = 583 pixels, or 145.75 each. The rounding is spread over the
    // edges, giving 145, 146, 146 and 146, so that the last strip ends at 545 + 146 = 691, level
    // with the vector core.
    EXPECT_EQ (l.oscillators[0], Rect (12, 72, 433, 145));
    EXPECT_EQ (l.oscillators[1], Rect (12, 229, 433, 146));
    EXPECT_EQ (l.oscillators[2], Rect (12, 387, 433, 146));
    EXPECT_EQ (l.oscillators[3], Rect (12, 545, 433, 146));
    EXPECT_EQ (l.vectorCore, Rect (457, 72, 686, 619));
    // Two cards and one gap fill the same 619 pixels: 303 + 12 + 304. The odd pixel goes to the
    // lower card.
    EXPECT_EQ (l.filters[0], Rect (1155, 72, 433, 303));
    EXPECT_EQ (l.filters[1], Rect (1155, 387, 433, 304));
    EXPECT_EQ (l.soundDna, Rect (12, 703, 350, 285));
    EXPECT_EQ (l.scenes, Rect (374, 703, 852, 285));
    EXPECT_EQ (l.performance, Rect (1238, 703, 350, 285));
    // Both names give one rectangle, so the two sections share a place on the page.
    EXPECT_EQ (l.fxRack, l.performance);
}

// The expected heights fit 68.5 % of the page height less 96, rounded, with a floor of 520. A
// height of 856 gives 760 x 0.685 = 520.6, so 521, while 855 gives 519.9, so 520. The pair 855 and
// 856 marks the point where the floor stops mattering.
TEST (HomeLayout, TopRowHeightFollowsThePageHeight)
{
    const struct
    {
        int height, topH;
    } cases[] = { { 915, 561 }, { 855, 520 }, { 856, 521 }, { 880, 537 }, { 600, 520 }, { 1000, 619 } };
    for (const auto& c : cases)
    {
        const auto l = orvel::ui::computeHomeLayout (1600, c.height);
        EXPECT_EQ (l.vectorCore.getHeight(), c.topH) << c.height;
        // The lower row starts after the 72 pixel header, the top row and a 12 pixel gap, hence +
        // 84. At height 600 the floor puts it at 604, below the page's bottom edge, so the lower
        // row has no room left there.
        EXPECT_EQ (l.soundDna.getY(), c.topH + 84) << c.height;
    }
    // Widths depend on the page width alone: 852 here as at height 1000.
    EXPECT_EQ (orvel::ui::computeHomeLayout (1600, 915).scenes.getWidth(), 852);
}

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3. Plain integer
// division would cut both towards zero, and adding half before dividing would handle the negative
// side differently from the positive one.
TEST (HomeLayout, RoundingIsHalfAwayFromZero)
{
    EXPECT_EQ (orvel::ui::roundDivide (5, 2), 3);
    EXPECT_EQ (orvel::ui::roundDivide (-5, 2), -3);
    EXPECT_EQ (orvel::ui::roundDivide (4, 3), 1);
    EXPECT_EQ (orvel::ui::roundDivide (-4, 3), -1);
}

// One page is resized through all 42 combinations, so the layout also has to cope with what the
// previous size left behind. Painting has no pixel check here: the test only requires that it gets
// through at sizes where the margins alone exceed the page.
TEST_F (Home, AnyPageSizeLaysOutAndPaintsWithoutNegativeSizes)
{
    auto& page = open();
    for (const int w : { 0, 1, 13, 200, 640, 1000, 1600 })
        for (const int h : { 0, 1, 60, 300, 700, 915 })
        {
            page.setSize (w, h);
            const auto& l = page.getHomeLayout();
            // A sample of the rectangles, with the first and last strip standing for the four. The
            // children are checked separately below, since a child's bounds are derived from its
            // section and can go negative while the section itself does not.
            for (const auto& r : { l.oscillators[0], l.oscillators[3], l.vectorCore, l.filters[0], l.filters[1],
                                   l.soundDna, l.scenes, l.performance })
                ASSERT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << w << "x" << h;
            for (auto* child : page.getChildren())
                ASSERT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << w << "x" << h;
            // A JUCE image may not have a width or height of zero, so the canvas is at least 1 x 1
            // even when the page is empty.
            juce::Image image (juce::Image::ARGB, std::max (1, w), std::max (1, h), true);
            juce::Graphics g (image);
            page.paintEntireComponent (g, true);
        }
}

// The probe at x 6 lies inside the 12 pixel left margin, which no section covers at any height.
TEST_F (Home, PaintsThePageBackgroundOfEachTheme)
{
    for (const int theme : { 0, 1, 5 })
    {
        auto& page = open (1600, 915, theme);
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        // Between the sections, the page's own background shows.
        EXPECT_EQ (image.getPixelAt (6, 400), page.getPalette().getColourSlot (0)) << theme;
        // The pixel check compares the page with its own palette and would pass with the wrong
        // theme. This line ties that palette to the theme number handed to the constructor.
        EXPECT_EQ (page.getPalette().getColourSlot (0), orvel::ui::makeThemePalette (theme).getColourSlot (0));
    }
}

// A host records a parameter edit as begin, change and end. The counter is registered directly on
// the parameter, so it sees what a host would see.
TEST_F (Home, SetParameterValueWritesOneGestureAndSkipsEqualValues)
{
    auto& page = open();
    auto* parameter = processor.parameterState.getParameter ("filterCutoffHz");
    GestureCounter counter;
    parameter->addListener (&counter);

    const int repaintsBefore = page.getRepaintCount();
    // Writes back the value just read. An equal value must cause no gesture, no change and no
    // repaint, or a control that echoes its own value would fill the automation and the undo
    // history.
    page.setParameterValue ("filterCutoffHz", value ("filterCutoffHz"));
    EXPECT_EQ (counter.changes + counter.begins + counter.ends, 0);
    EXPECT_EQ (page.getRepaintCount(), repaintsBefore);

    page.setParameterValue ("filterCutoffHz", 1234.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 1);
    // The value passes through the 0..1 range and back, so 1234 returns only approximately.
    EXPECT_NEAR (value ("filterCutoffHz"), 1234.0f, 0.5f);
    EXPECT_EQ (page.getRepaintCount(), repaintsBefore + 1);
    // The counter lives on the test's stack while the parameter lives in the fixture's processor,
    // which is destroyed later. It has to be taken off before the function ends.
    parameter->removeListener (&counter);

    page.setParameterValue ("noSuchParameter", 1.0f); // only repaints
    EXPECT_EQ (page.getRepaintCount(), repaintsBefore + 2);
    // For an unknown id the caller's fallback comes back. -7 is used because it could not be
    // mistaken for a default of 0 or 1.
    EXPECT_EQ (page.getParameterValue ("noSuchParameter", -7.0f), -7.0f);
}

// A read of `vectorX` or `vectorY` is redirected when `sceneOwnXY` is on: with bank 2 active it
// returns `scenePosition2X`, so 70 in place of the global 20. With the switch off, the bank has no
// say. The fallback 0 differs from all the values set, so a failed lookup would show.
TEST_F (Home, VectorPositionFollowsTheActiveBankWithOwnXY)
{
    auto& page = open();
    set ("vectorX", 20.0f);
    set ("scenePosition2X", 70.0f);
    set ("scenePosition1Y", 35.0f);
    set ("homeSceneBank", 2.0f);
    EXPECT_FLOAT_EQ (page.getParameterValue ("vectorX", 0.0f), 20.0f);
    set ("sceneOwnXY", 1.0f);
    EXPECT_FLOAT_EQ (page.getParameterValue ("vectorX", 0.0f), 70.0f);
    set ("homeSceneBank", 1.0f);
    EXPECT_FLOAT_EQ (page.getParameterValue ("vectorY", 0.0f), 35.0f);
}

// The custom switch wins over the bank number: with it on, banks 0 and 2 both give 3. With it off,
// the bank parameter is returned as it is.
TEST_F (Home, ActiveSceneBankRule)
{
    auto& page = open();
    const struct
    {
        float custom, bank;
        int expected;
    } cases[] = { { 0.0f, 0.0f, 0 }, { 0.0f, 1.0f, 1 }, { 0.0f, 2.0f, 2 }, { 1.0f, 0.0f, 3 }, { 1.0f, 2.0f, 3 } };
    for (const auto& c : cases)
    {
        set ("sceneCustomEnabled", c.custom);
        set ("homeSceneBank", c.bank);
        EXPECT_EQ (page.getActiveSceneBank(), c.expected) << c.custom << " " << c.bank;
    }
}

// Row 10 runs logarithmically from 20 to 20000 Hz, so its middle is the geometric mean, sqrt (20 x
// 20000) = 632.5 Hz. Values outside are held at the ends: 10 Hz gives 0 and 30000 Hz gives 1. Row
// 4 is centred on zero, so 0 gives 0.5. Row 99, which is no known target, still yields a usable
// number.
TEST (SceneConversions, NormaliseAndFormatTargetValues)
{
    const struct
    {
        int row;
        float value, proportion;
    } proportions[] = { { 10, 632.5f, 0.5f }, { 10, 10.0f, 0.0f }, { 10, 30000.0f, 1.0f },
                        { 4, -1.0f, 0.0f },   { 4, 0.0f, 0.5f },   { 99, 0.5f, 0.5f } };
    for (const auto& c : proportions)
        EXPECT_NEAR (orvel::ui::normaliseSceneTargetValue (c.row, c.value), c.proportion, 0.001f) << c.row;

    // The unit and the number of decimals depend on the row: whole Hz for row 10, a fraction shown
    // as a percentage for row 6, one decimal for the pan row. The proportion form first maps 0..1
    // back to the row's range, so 1.0 prints as 20000 Hz.
    EXPECT_EQ (OrvelDashboard::formatSceneTargetValue (10, 1234.4f), "1234 Hz");
    EXPECT_EQ (OrvelDashboard::formatSceneTargetValue (6, 0.456f), "45.6 %");
    EXPECT_EQ (OrvelDashboard::formatSceneTargetValue (4, -0.8f), "-0.8 pan");
    EXPECT_EQ (OrvelDashboard::formatSceneTargetProportion (10, 1.0f), "20000 Hz");
}

// Checks where a scene target starts from when it is taken from the current patch and not from a
// stored scene.
TEST_F (Home, SceneTargetProportionOfTheBasePatch)
{
    auto& page = open();
    EXPECT_FLOAT_EQ (page.getSceneTargetProportion (1), 0.5f);
    set ("wavetablePosition", 0.0f);
    set ("osc2WavetablePosition", 20.0f);
    set ("osc3WavetablePosition", 40.0f);
    set ("osc4WavetablePosition", 100.0f);
    // Target 2 is the mean of the four wavetable positions: (0 + 20 + 40 + 100) / 4 = 40 %, so
    // 0.4. The four values differ, so leaving one out would change the result.
    EXPECT_NEAR (page.getSceneTargetProportion (2), 0.4f, 1.0e-4f);
    set ("vectorSculptAmount", 80.0f);
    set ("vectorSculptMode", 0.0f);
    // In mode 0 the amount of 80 has no effect, and the proportion reports exactly 0. In mode 1
    // the same amount reads as 0.8.
    EXPECT_EQ (page.getSceneTargetProportion (18), 0.0f);
    set ("vectorSculptMode", 1.0f);
    EXPECT_NEAR (page.getSceneTargetProportion (18), 0.8f, 1.0e-4f);
}

// Works through the fallbacks in the order a state can need them: no metadata at all, metadata
// with a missing or odd property, and a second metadata child. The bank switch and the theme come
// last because they hide what was stored for bank 0.
TEST_F (Home, SceneNamesAndColoursFromMetadata)
{
    auto& page = open();
    EXPECT_EQ (page.getSceneName (0), "ROUND");
    EXPECT_EQ (page.getSceneName (3), "AIR");

    juce::ValueTree metadata ("SceneMetadata");
    // Stored text is not trusted for its length. 200 characters come back as 18, while an empty
    // name is kept as empty and not replaced by the built-in one: absent and empty are different
    // cases.
    metadata.setProperty ("bank0corner1name", juce::String::repeatedString ("x", 200), nullptr);
    metadata.setProperty ("bank0corner2name", "", nullptr);
    metadata.setProperty ("bank0corner0colour", 4, nullptr);
    metadata.setProperty ("bank0corner1colour", 7, nullptr);
    metadata.setProperty ("bank0corner2colour", "3", nullptr);
    metadata.setProperty ("bank0corner3colour", -1, nullptr);
    // A `juce::ValueTree` is a handle to shared data. After this append, later writes through
    // `metadata` change the tree the page reads, which the loop further down relies on.
    state().appendChild (metadata, nullptr);
    juce::ValueTree second ("SceneMetadata"); // only the first child counts
    second.setProperty ("bank0corner0name", "SECOND", nullptr);
    state().appendChild (second, nullptr);

    // Corner 0 has no name in the first child, so the built-in name holds. "SECOND" must not leak
    // through as a substitute for the missing entry.
    EXPECT_EQ (page.getSceneName (0), "ROUND");
    EXPECT_EQ (page.getSceneName (1).length(), 18);
    EXPECT_EQ (page.getSceneName (2), "");
    const auto fallback = juce::Colours::red;
    EXPECT_EQ (page.getSceneColour (0, fallback), juce::Colour (0xffef719d));
    // 7 and, two lines on, -1 lie outside the five known colours and give the caller's fallback.
    // They are neither clamped nor wrapped.
    EXPECT_EQ (page.getSceneColour (1, fallback), fallback);
    EXPECT_EQ (page.getSceneColour (2, fallback), juce::Colour (0xffffc67b)); // the text a restored state holds
    EXPECT_EQ (page.getSceneColour (3, fallback), fallback);

    // Only a whole number 0..4, as a number or as its text, names a colour.
    const struct
    {
        juce::var stored;
        // An expected value of 0 stands for "the fallback is returned", since no scene colour is
        // fully transparent black. Spaces around a number are accepted, but 3.5, words, empty text
        // and numbers too large to be an index are refused.
        juce::uint32 expected;
    } stored[] = { { " 1 ", 0xff40b5ff }, { 2.0, 0xffb677fa }, { "0", 0xff26e9df }, { "3.5", 0 }, { "three", 0 },
                   { "", 0 }, { "5", 0 }, { "-1", 0 }, { "1e99", 0 }, { "nan", 0 } };
    for (const auto& c : stored)
    {
        // Rewrites corner 2 of bank 0 in place for each case. That bank is still the active one
        // here, so the page reads the new value at once.
        metadata.setProperty ("bank0corner2colour", c.stored, nullptr);
        EXPECT_EQ (page.getSceneColour (2, fallback), c.expected != 0 ? juce::Colour (c.expected) : fallback)
            << c.stored.toString();
    }

    // Names and colours are per bank.
    set ("homeSceneBank", 1.0f);
    EXPECT_EQ (page.getSceneName (1), "EDGE");

    page.setTheme (1); // graphite fixes the colours by corner
    EXPECT_EQ (page.getSceneColour (0, fallback), page.getPalette().getColourSlot (10));
    EXPECT_EQ (page.getSceneColour (1, fallback), page.getPalette().getColourSlot (14));
}

// Covers both paths of a metadata write: with no metadata child present one is created, and with
// one present it is changed in place.
TEST_F (Home, SceneMetadataWritesGoThroughUndoAndKeepUnknownProperties)
{
    open();
    auto& undo = processor.undoManager;
    // Anything the fixture or the processor recorded so far is dropped, so the one step left to
    // undo is the rename.
    undo.clearUndoHistory();
    {
        // The inner block limits the life of `step`, so the named step is over before the checks
        // look at the history.
        orvel::ui::NamedUndoStep step (processor.parameterState, "Rename scene");
        orvel::ui::writeSceneMetadata (state(), orvel::ui::sceneNameKey (0, 1), "BRIGHT", &undo);
    }
    ASSERT_TRUE (orvel::ui::findSceneMetadata (state()).isValid());
    EXPECT_EQ (undo.getUndoDescription(), "Rename scene");
    // One undo has to remove the name and the newly created child together. If the creation were
    // outside the step, an empty metadata child would stay behind and the next check would fail.
    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (orvel::ui::findSceneMetadata (state()).isValid());

    auto metadata = juce::ValueTree ("SceneMetadata");
    // Stands for a property that this code does not know. A write of one key must leave it in
    // place, or a state would lose data merely by being edited here.
    metadata.setProperty ("futureThing", "keep me", nullptr);
    state().appendChild (metadata, nullptr);
    const auto childrenBefore = state().getNumChildren();
    orvel::ui::writeSceneMetadata (state(), orvel::ui::sceneColourKey (3, 2), 2, &undo);
    EXPECT_EQ (metadata["futureThing"].toString(), "keep me");
    // Read through the original handle, so it also proves that the write reached this very child.
    // The key spells out bank 3 and corner 2 in that order.
    EXPECT_EQ ((int) metadata["bank3corner2colour"], 2);
    EXPECT_EQ (state().getNumChildren(), childrenBefore) << "the existing metadata is written, not a second one appended";
    int count = 0;
    for (const auto& child : state())
        count += child.hasType ("SceneMetadata") ? 1 : 0;
    EXPECT_EQ (count, 1);
}

// Takes the same metadata along two separate routes, the host's state block and a preset file,
// because each has its own save and load code. `futureThing` goes along to show that nothing is
// filtered by name.
TEST_F (Home, SceneMetadataTravelsWithHostStateAndPresets)
{
    auto metadata = juce::ValueTree ("SceneMetadata");
    metadata.setProperty ("bank2corner3name", "SPACE", nullptr);
    metadata.setProperty ("bank2corner3colour", 1, nullptr);
    metadata.setProperty ("futureThing", 42, nullptr);
    state().appendChild (metadata, nullptr);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // A second processor starts without this metadata, so what it holds afterwards can only have
    // come from the block.
    OrvelAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    const auto back = orvel::ui::findSceneMetadata (restored.parameterState.state);
    ASSERT_TRUE (back.isValid());
    // Compares type, properties and children, so a lost unknown property fails here as well as a
    // lost name.
    EXPECT_TRUE (back.isEquivalentTo (metadata));

    auto& manager = *processor.presetManager;
    ASSERT_TRUE (manager.saveCurrentAsUserPreset ("Scene Names", "Pad", "Test", ""));
    juce::File saved;
    // The folder is searched by the start of the file name, so the test does not depend on what
    // the manager appends to it.
    for (const auto& file : OrvelPresetManager::getUserPresetFolder().findChildFiles (juce::File::findFiles, true))
        if (file.getFileName().startsWith ("Scene Names"))
            saved = file;
    ASSERT_TRUE (saved.existsAsFile());
    // Changes the name in memory after saving. Without this, the load could do nothing and the
    // check for "SPACE" would still pass.
    orvel::ui::writeSceneMetadata (state(), "bank2corner3name", "CHANGED", nullptr);
    ASSERT_TRUE (manager.loadPresetFile (saved));
    const auto loaded = orvel::ui::findSceneMetadata (state());
    ASSERT_TRUE (loaded.isValid());
    EXPECT_EQ (loaded["bank2corner3name"].toString(), "SPACE");
    EXPECT_EQ ((int) loaded["futureThing"], 42);
}

// Two edits made one straight after the other must not merge: undo takes back the box first and
// leaves the evolved values, then a second undo takes back the evolve as a whole.
TEST_F (Home, SingleControlWriteIsItsOwnUndoStepAfterEvolve)
{
    auto& page = open();
    auto& undo = processor.undoManager;
    const float massBefore = value ("soundDnaMass");
    const float grainBefore = value ("soundDnaGrain");
    const float responseBefore = value ("filter1ResponseV2");
    set ("soundDnaKeepLow", 0.0f);
    // JUCE moves parameter values into the state tree with a delay, and `copyState` forces that
    // now. Without it, the preparing writes could reach the undo history later and appear as extra
    // steps in the middle of the test.
    processor.parameterState.copyState();
    set ("filter1ModelV2", 1.0f); // Clean / Multi
    processor.parameterState.copyState();
    // Has to follow the flush: clearing first would leave the flushed preparations in the history.
    undo.clearUndoHistory();
    page.evolveSoundDna (12345u);
    auto* box = dynamic_cast<juce::ComboBox*> (findById (page, "home.filter1.response"));
    ASSERT_NE (box, nullptr);
    // Item ids run from 1, so id 2 is response 1, HP. The synchronous notification runs the box's
    // handler before the call returns, so the parameter can be checked on the next line.
    box->setSelectedId (2, juce::sendNotificationSync); // HP
    ASSERT_EQ (value ("filter1ResponseV2"), 2.0f);

    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (value ("filter1ResponseV2"), responseBefore);
    // The first undo must stop at the box. If it had reached further, mass would already be back
    // at its old value.
    EXPECT_NE (value ("soundDnaMass"), massBefore);
    EXPECT_EQ (undo.getUndoDescription(), "Evolve Doduv ERE");
    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (value ("soundDnaMass"), massBefore);
    EXPECT_EQ (value ("soundDnaGrain"), grainBefore);
}

// The targets are a pure function of the random word, so the test can ask for them and compare
// them with what the page wrote for the same word.
TEST_F (Home, EvolveStaysInRangeAndKeepLowKeepsMass)
{
    // The words include both ends of the 32-bit range and the values around the sign bit, where a
    // signed conversion or a division by the largest value would leave the range.
    for (const uint32_t word : { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 2654435761u })
    {
        const auto t = orvel::ui::evolveSoundDnaTargets (word);
        EXPECT_TRUE (t[0] >= 15.0f && t[0] <= 85.0f) << word;
        EXPECT_TRUE (t[1] >= 10.0f && t[1] <= 90.0f) << word;
        EXPECT_TRUE (t[2] >= 8.0f && t[2] <= 83.0f) << word;
    }
    auto& page = open();
    set ("soundDnaMass", 42.0f);
    // With Keep Low on, the first target is computed but not applied, so mass stays at 42. Grain
    // and motion still take the second and third targets from the same word.
    set ("soundDnaKeepLow", 1.0f);
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    page.evolveSoundDna (99u);
    EXPECT_FLOAT_EQ (value ("soundDnaMass"), 42.0f);
    const auto t = orvel::ui::evolveSoundDnaTargets (99u);
    EXPECT_NEAR (value ("soundDnaGrain"), t[1], 0.01f);
    EXPECT_NEAR (value ("soundDnaMotion"), t[2], 0.01f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Evolve Doduv ERE");
    EXPECT_TRUE (processor.undoManager.undo());
    EXPECT_FALSE (processor.undoManager.canUndo()); // one step for the whole click
}

} // namespace

namespace
{
// Higher quality means a shorter interval, from 125 ms (8 ticks a second) to 8 ms (125 a second).
// Numbers outside 0..4 take the nearest end: -1 acts as 0 and 7 as 4.
TEST (HomeTimer, IntervalFollowsVisualQuality)
{
    const int cases[][2] = { { -1, 125 }, { 0, 125 }, { 1, 67 }, { 2, 33 }, { 3, 17 }, { 4, 8 }, { 7, 8 } };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::ui::homeTimerIntervalMs (c[0]), c[1]) << c[0];
}

// Makes a sine of amplitude 0.5 as the telemetry scope would hold it. `traceRate` is the rate of
// the trace and not of the audio: 100 Hz at 12000 gives 128 / 120, or just over one cycle in the
// array.
std::array<float, 128> sineTrace (double hz, double traceRate)
{
    std::array<float, 128> trace {};
    for (size_t i = 0; i < trace.size(); ++i)
        trace[i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / traceRate));
    return trace;
}

// Compares the bands with each other more than with fixed levels, so the exact filter shapes may
// change as long as a low tone leads in band 0 and a high one in band 2. The 5000 Hz tone stays
// below half the trace rate, 6000 Hz, and so does not fold down.
TEST (HomeTimer, OutputBandsOfTheTrace)
{
    // At 48 kHz the trace holds one value per 4 samples: 12 kHz.
    const auto low = orvel::ui::computeOutputBandTargets (sineTrace (100.0, 12000.0), 48000.0);
    EXPECT_GT (low[0], 0.5f);
    EXPECT_GT (low[0], low[1]);
    EXPECT_GT (low[0], low[2] + 0.2f);
    const auto high = orvel::ui::computeOutputBandTargets (sineTrace (5000.0, 12000.0), 48000.0);
    EXPECT_GT (high[2], 0.7f);
    EXPECT_GT (high[2], high[0] + 0.2f);
    // Silence must give exact zeros, not merely small values, so the comparison is on the whole
    // array.
    const auto silent = orvel::ui::computeOutputBandTargets ({}, 44100.0);
    EXPECT_EQ (silent, (std::array<float, 3> {}));
    std::array<float, 128> broken {};
    broken.fill (std::numeric_limits<float>::quiet_NaN());
    // Two broken inputs at once: a trace of NaN and a sample rate of 0, which could end up as a
    // divisor. The result has to stay finite because a NaN in a smoothed value would never fade
    // out.
    for (const float b : orvel::ui::computeOutputBandTargets (broken, 0.0))
        EXPECT_TRUE (std::isfinite (b));
}

// Tests call `tick` themselves with a time in milliseconds, so nothing depends on a running
// message loop or on the speed of the machine. They change `published` between ticks in place of
// the audio engine.
class HomeTick : public Home
{
protected:
    OrvelDashboard& openWithTelemetry()
    {
        auto& page = open();
        // The source belongs to the page, so it is set again for each new page. The lambda copies
        // `published` when it is called, which lets a test alter a field and see it on the next
        // tick.
        page.telemetrySource = [this] (orvel::EngineTelemetry& out) { out = published; };
        return page;
    }

    orvel::EngineTelemetry published;
};

// A second without a repaint or a parameter write: the timer drops to the
// resting rate. A parameter written on the message thread wakes it at once; a
// note from the audio side is seen on the next resting tick, and shows.
TEST_F (HomeTick, RestsWhenStillAndWakesOnAChange)
{
    auto& page = openWithTelemetry();
    processor.setUiVisualQuality (2);
    double now = 1000.0;
    const auto rest = [&]
    {
        // 120 ticks of 33 ms make almost 4 s, enough for the glow to fade and then for the quiet
        // second to pass.
        for (int i = 0; i < 120; ++i) // a moved vector lets its glow fade first
            page.tick (now += 33.0);
        ASSERT_EQ (TimerAccess::interval (page), orvel::ui::restingTimerIntervalMs);
    };
    rest();
    // Picks whichever of 0 and 40 is further from the present value, so the write is a real change
    // whatever the position was.
    set ("vectorX", getVector() > 10.0f ? 0.0f : 40.0f);
    // No tick lies between the write and this check, so the write itself must have restored the
    // quick rate of 33 ms.
    EXPECT_EQ (TimerAccess::interval (page), orvel::ui::homeTimerIntervalMs (2));

    rest();
    published.sequence = 9;
    published.activeVoiceCount = 1;
    published.peakHold = 0.5f;
    published.velocity = 1.0f;
    published.envelopes[0].level = 0.8f;
    // Full and partial repaints are added up, because the test asks only whether the note becomes
    // visible, not by which kind of repaint.
    const auto repaints = page.getAreaRepaintCount() + page.getRepaintCount();
    // Time advances by one resting interval, as it would with the slow timer. The note has to be
    // noticed in this single tick.
    page.tick (now += orvel::ui::restingTimerIntervalMs);
    EXPECT_GT (page.getAreaRepaintCount() + page.getRepaintCount(), repaints);
    EXPECT_EQ (TimerAccess::interval (page), orvel::ui::homeTimerIntervalMs (2));
}

// Liveness depends on the time since the sequence number last changed, not on whether a snapshot
// could be read. The times are chosen to sit on either side of the 250 ms limit.
TEST_F (HomeTick, LiveWhileNewSnapshotsArriveWithin250ms)
{
    auto& page = openWithTelemetry();
    processor.setUiVisualQuality (2);
    page.tick (1000.0);
    EXPECT_FALSE (TimerAccess::live (page)); // sequence 0: nothing published yet

    published.sequence = 7;
    // This new number starts the count: at 1259 its age is 249 ms and still live, at 1260 it is
    // 250 ms and stale, so the limit itself is excluded.
    page.tick (1010.0);
    EXPECT_TRUE (TimerAccess::live (page));
    page.tick (1259.0);
    EXPECT_TRUE (TimerAccess::live (page)); // 249 ms after the last new one
    page.tick (1260.0);
    EXPECT_FALSE (TimerAccess::live (page));
    published.sequence = 8;
    page.tick (1261.0);
    EXPECT_TRUE (TimerAccess::live (page));
    published.sequence = 0; // the reader failed: the old copy goes stale
    // The last accepted snapshot is from 1261. Its age is 139 ms here and exactly 250 ms at 1511.
    // The drop to sequence 0 neither renews it nor ends it early.
    page.tick (1400.0);
    EXPECT_TRUE (TimerAccess::live (page));
    page.tick (1511.0);
    EXPECT_FALSE (TimerAccess::live (page));

    processor.setUiVisualQuality (0); // visuals off: telemetry is not read
    // The number is new and would make the page live at any other quality, so the false result
    // shows that quality 0 skips the read.
    published.sequence = 9;
    page.tick (1520.0);
    EXPECT_FALSE (TimerAccess::live (page));
}

// The clock's step is bounded on both sides, so that a stalled window does not make the plasma
// jump when it resumes.
TEST_F (HomeTick, PlasmaClockAndEnergy)
{
    auto& page = openWithTelemetry();
    page.tick (1000.0);
    const double phase = TimerAccess::plasmaPhase (page);
    page.tick (3000.0); // a 2 s gap counts as 0.25 s
    // The phase advances by 0.32 per second: 0.25 s x 0.32 = 0.08. Without the cap, 2 s would give
    // 0.64.
    EXPECT_NEAR (TimerAccess::plasmaPhase (page) - phase, 0.08, 1.0e-9);
    page.tick (2000.0); // the clock went backwards: no time passed
    EXPECT_NEAR (TimerAccess::plasmaPhase (page) - phase, 0.08, 1.0e-9);

    set ("vectorX", getVector() + 5.0f);
    page.tick (2033.0);
    // A moved vector sets the energy to its full value in the tick that notices the move, with no
    // decay applied in that tick.
    EXPECT_FLOAT_EQ (TimerAccess::plasmaEnergy (page), 1.0f);
    page.tick (2133.0);
    // Energy decays as exp (-4 t) with t in seconds: 0.1 s leaves exp (-0.4), about 0.67.
    EXPECT_NEAR (TimerAccess::plasmaEnergy (page), std::exp (-0.4f), 1.0e-5f);
}

// Repainting the whole page for each frame of a held note would be costly, so the tick chooses
// between two kinds of repaint. The page counts them separately, which is what the test reads.
TEST_F (HomeTick, WatchedParameterRepaintsThePageOnceElseOnlyAnimatedAreas)
{
    auto& page = openWithTelemetry();
    processor.setVectorAtmosphere (0);
    TimerAccess::watch (page, "filterCutoffHz");
    page.tick (1000.0); // first sight of the watched value
    published.sequence = 1;
    published.activeVoiceCount = 1;
    published.peakHold = 0.5f;
    published.scope = sineTrace (100.0, 12000.0);
    // Takes the page from idle to live before the counters are read, since that change may cause
    // repaints of its own.
    page.tick (1030.0);

    int full = page.getRepaintCount(), areas = page.getAreaRepaintCount();
    published.sequence = 2;
    page.tick (1060.0); // a note held, nothing changed: only the animated rectangles
    EXPECT_EQ (page.getRepaintCount(), full);
    EXPECT_GT (page.getAreaRepaintCount(), areas);

    set ("filterCutoffHz", 777.0f);
    // Read again after the write, so a repaint caused directly by the parameter change is not
    // credited to the tick.
    full = page.getRepaintCount();
    areas = page.getAreaRepaintCount();
    published.sequence = 3;
    page.tick (1090.0);
    EXPECT_EQ (page.getRepaintCount(), full + 1);
    // A full repaint already covers the animated rectangles, so asking for them as well in the
    // same tick would be double work.
    EXPECT_EQ (page.getAreaRepaintCount(), areas);
    // The band energies move on in a tick that repaints the whole page too. They must not depend
    // on the partial repaint path.
    EXPECT_GT (TimerAccess::bands (page)[0], 0.0f);
}
} // namespace

namespace
{
// Sets the three fields the response tests vary and leaves the others at their defaults.
orvel::ui::FilterResponseInputs modelOf (int model, int response, bool steep = false)
{
    orvel::ui::FilterResponseInputs m;
    m.model = model;
    m.response = response;
    m.steep = steep;
    return m;
}

TEST (FilterResponse, ClosedFormCases)
{
    using orvel::ui::filterResponseDb;
    const struct
    {
        // `q` is the resonance setting from 0 to 1, not the filter's Q. The first two cases fix
        // its ends: 0 gives Q 0.5 and 1 gives Q 20.
        double f, cutoff, q;
        orvel::ui::FilterResponseInputs model;
        double db, tolerance;
    } cases[] = {
        { 1000.0, 1000.0, 0.0, modelOf (0, 0), 20.0 * std::log10 (0.5), 1.0e-9 }, // Q 0.5 at the cutoff
        { 1000.0, 1000.0, 1.0, modelOf (0, 0), 20.0 * std::log10 (20.0), 1.0e-9 }, // Q 20
        { 1000.0, 1000.0, 0.0, modelOf (0, 0, true), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 1.0e-9 },
        { 1000.0, 1000.0, 0.0, modelOf (1, 0, true), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 1.0e-9 },
        { 1000.0, 1000.0, 0.0, modelOf (2, 0, true), 20.0 * std::log10 (0.5), 1.0e-9 }, // OTA ignores steep
        { 1000.0, 1000.0, 0.0, modelOf (4, 0, true), 20.0 * std::log10 (0.5), 1.0e-9 },
        { 2000.0, 1000.0, 0.0, modelOf (3, 7), 0.0, 1.0e-6 },   // Comb + at a multiple of the cutoff
        { 1500.0, 1000.0, 0.0, modelOf (3, 7), -54.0, 1.0e-6 }, // and at the floor halfway
        { 5.0, 1000.0, 0.3, modelOf (0, 3), 0.0, 0.0 },         // Bypass
        { 19000.0, 1000.0, 0.3, modelOf (5, 3), 0.0, 0.0 },
        { 1000.0, 5.0, 0.0, modelOf (0, 0), orvel::ui::filterResponseDb (1000.0, 10.0, 0.0, modelOf (0, 0), 0, 3, 0, 0),
          1.0e-12 }, // cutoff raised to 10 Hz
    };
    for (const auto& c : cases)
        EXPECT_NEAR (filterResponseDb (c.f, c.cutoff, c.q, c.model, 0, 3, 0.0, 0.0), c.db, c.tolerance)
            << c.f << " " << c.model.model << "/" << c.model.response;

    // Steep LP falls 12 dB per octave further far above the cutoff.
    const double plain = filterResponseDb (4000.0, 1000.0, 0.0, modelOf (0, 0), 0, 3, 0, 0)
                         - filterResponseDb (2000.0, 1000.0, 0.0, modelOf (0, 0), 0, 3, 0, 0);
    // Both differences span the same octave, from 2 to 4 times the cutoff. Taking one from the
    // other removes the slope they share and leaves what the steep option adds.
    const double steep = filterResponseDb (4000.0, 1000.0, 0.0, modelOf (0, 0, true), 0, 3, 0, 0)
                         - filterResponseDb (2000.0, 1000.0, 0.0, modelOf (0, 0, true), 0, 3, 0, 0);
    // -12.04 dB is 20 log10 (1/4), the fall over one octave that two more poles bring. The
    // tolerance allows for a slope that has not fully settled this near to the cutoff.
    EXPECT_NEAR (steep - plain, -12.04, 0.5);
}

// Two properties of the whole curve: where its peak lies for a known vowel, and that settings from
// a broken state still give something that can be drawn.
TEST (FilterResponse, FormantPeaksAndCurveRepairsItsInputs)
{
    orvel::ui::FilterResponseSettings settings;
    settings.model = modelOf (5, 6);
    settings.vowelA = 0;
    settings.resonance = 0.5;
    auto curve = orvel::ui::computeFilterResponseCurve (settings);
    int bestIndex = 0;
    for (int i = 0; i < orvel::ui::FilterResponseCurve::pointCount; ++i)
    {
        EXPECT_GE (curve.points[(size_t) i].db, -54.0f);
        if (curve.points[(size_t) i].db > curve.points[(size_t) bestIndex].db)
            bestIndex = i;
    }
    // Turns an index back into Hz: 240 points run logarithmically from 20 to 20000 Hz. Index 128
    // is 20 x 1000^(128/239), about 809 Hz. One point is about 0.04 octave, so the tolerance of
    // 0.15 allows three points to either side.
    const double bestHz = 20.0 * std::pow (1000.0, bestIndex / 239.0);
    EXPECT_NEAR (std::log2 (bestHz / 800.0), 0.0, 0.15); // the first formant of A leads
    EXPECT_FLOAT_EQ (curve.peakDb, curve.points[(size_t) bestIndex].db);

    orvel::ui::FilterResponseSettings broken;
    broken.cutoff = std::numeric_limits<double>::quiet_NaN();
    broken.resonance = std::numeric_limits<double>::infinity();
    broken.morph = -3.0;
    broken.formantShift = 99.0;
    // The function repairs the settings object in place, so the checks below read `broken` and not
    // the curve. A cutoff that is no number becomes 18000, a resonance that is not finite becomes
    // 0, and finite values outside their range go to the nearest limit.
    curve = orvel::ui::computeFilterResponseCurve (broken);
    EXPECT_EQ (broken.cutoff, 18000.0);
    EXPECT_EQ (broken.resonance, 0.0);
    EXPECT_EQ (broken.morph, 0.0);
    EXPECT_EQ (broken.formantShift, 24.0);
    for (const auto& p : curve.points)
        ASSERT_TRUE (std::isfinite (p.y) && p.y >= 0.0f && p.y <= 1.0f);
}

// Builds the event in the component's own coordinates. The press position handed to JUCE is the
// current point, so the event reports no drag distance, and a component under test has to remember
// where its own press happened.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false };
}

// Tests the graph without a page, with its parameters and callbacks connected by hand. The order
// in the constructor matters: values are set, flushed into the tree and only then is the history
// cleared, so each test starts with nothing to undo.
class FilterGraph : public ::testing::Test
{
protected:
    FilterGraph()
    {
        graph.parameterState = &processor.parameterState;
        graph.cutoffParameter = processor.parameterState.getParameter ("filterCutoffHz");
        graph.resonanceParameter = processor.parameterState.getParameter ("filterResonance");
        graph.onClick = [this] { ++pauses; };
        graph.onEditStarted = [this] { ++edits; };
        // With 6 pixels of margin on either side the plot is 300 wide, so 75 pixels are a quarter
        // of the frequency range. A height of 136 leaves 120 for the plot, so 12 pixels are 10 %
        // of resonance.
        graph.setBounds (0, 0, 312, 136);
        setPlain ("filterCutoffHz", 1000.0f);
        setPlain ("filterResonance", 20.0f);
        processor.parameterState.copyState();
        processor.undoManager.clearUndoHistory();
    }

    void setPlain (const juce::String& id, float v)
    {
        auto* p = processor.parameterState.getParameter (id);
        // Goes straight to the parameter without a gesture, so that preparing a value does not
        // look like an edit made on the graph.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    float plain (const juce::String& id)
    {
        auto* p = processor.parameterState.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
    // Leaves the button down on purpose. The caller ends the drag with a release or with Escape,
    // depending on what it tests.
    void drag (float fromX, float toX, float y, juce::ModifierKeys extra = {})
    {
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
        graph.mouseDown (mouseAt (graph, { fromX, y }, left));
        graph.mouseDrag (mouseAt (graph, { toX, y }, left));
    }

    OrvelAudioProcessor processor;
    // Declared after the processor and so destroyed before it, since the graph keeps pointers to
    // its parameters and state.
    OrvelFilterGraph graph;
    int pauses = 0, edits = 0;
};

// The plot shows 20 Hz to 20 kHz, a factor of 1000. A drag multiplies the cutoff by 1000 to the
// power of the share of the width covered, so equal distances give equal intervals wherever the
// drag begins.
TEST_F (FilterGraph, DragAcrossThePlotWidthScalesTheCutoffByAThousand)
{
    drag (6.0f, 6.0f + 300.0f * 0.25f, 50.0f); // a quarter of the width: x 1000^0.25
    graph.mouseUp (mouseAt (graph, { 81.0f, 50.0f }, {}));
    // 75 of 300 pixels give 1000^0.25 = 5.62, so 1000 Hz becomes about 5620 Hz. The purely
    // horizontal drag must leave the resonance where it was.
    EXPECT_NEAR (plain ("filterCutoffHz") / 1000.0f, std::pow (1000.0f, 0.25f), 0.05f);
    EXPECT_NEAR (plain ("filterResonance"), 20.0f, 1.0e-3f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Edit filter response");
    // The press and the moves together report one start of an edit, not one for each mouse event.
    EXPECT_EQ (edits, 1);

    setPlain ("filterCutoffHz", 1000.0f);
    // Shift divides the movement by ten: the full width counts as a tenth of the range, so the
    // factor is 1000^0.1, almost 2.
    drag (6.0f, 306.0f, 50.0f, juce::ModifierKeys::shiftModifier); // fine: 1000^0.1
    graph.mouseUp (mouseAt (graph, { 306.0f, 50.0f }, {}));
    EXPECT_NEAR (plain ("filterCutoffHz") / 1000.0f, std::pow (1000.0f, 0.1f), 0.02f);

    // Up raises the resonance: the plot's height spans 100 %.
    drag (50.0f, 50.0f, 60.0f);
    // 12 of 120 pixels upwards add 10 points, from 20 to 30. Screen y grows downwards, so a
    // smaller y has to raise the value.
    graph.mouseDrag (mouseAt (graph, { 50.0f, 60.0f - 12.0f }, juce::ModifierKeys::leftButtonModifier));
    graph.mouseUp (mouseAt (graph, { 50.0f, 48.0f }, {}));
    EXPECT_NEAR (plain ("filterResonance"), 30.0f, 0.2f);
}

// The left click must not even open an empty undo step, which is why the history is checked and
// not just the value. The right button only toggles the pause, however far the mouse moves while
// it is down.
TEST_F (FilterGraph, ClickWithoutMovingAndRightClickNeverEdit)
{
    const int depth = processor.undoManager.getNumActionsInCurrentTransaction();
    graph.mouseDown (mouseAt (graph, { 40.0f, 40.0f }, juce::ModifierKeys::leftButtonModifier));
    graph.mouseUp (mouseAt (graph, { 40.0f, 40.0f }, {}));
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), depth);

    graph.mouseDown (mouseAt (graph, { 40.0f, 40.0f }, juce::ModifierKeys::rightButtonModifier));
    graph.mouseDrag (mouseAt (graph, { 140.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    graph.mouseUp (mouseAt (graph, { 140.0f, 10.0f }, {}));
    // One pause for both clicks together, so the left click did not count as one and the right
    // drag did not repeat it.
    EXPECT_EQ (pauses, 1);
    EXPECT_EQ (plain ("filterCutoffHz"), 1000.0f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

// The return value says whether the graph used the key. Unused keys must return false, so that a
// parent or the host still gets them.
TEST_F (FilterGraph, KeysEscapeReturnSpaceAndArrows)
{
    int exact = 0;
    graph.onExactCutoff = [&exact] { ++exact; };

    drag (6.0f, 100.0f, 50.0f);
    ASSERT_NE (plain ("filterCutoffHz"), 1000.0f);
    // Escape during a drag restores the value from before the press and ends the drag. With no
    // drag in progress the same key is passed on.
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NEAR (plain ("filterCutoffHz"), 1000.0f, 0.01f);
    EXPECT_FALSE (graph.isDragging());
    EXPECT_FALSE (graph.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // nothing to cancel

    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (exact, 1);
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (pauses, 1);

    processor.undoManager.clearUndoHistory();
    auto* cutoff = graph.cutoffParameter;
    const float before = cutoff->getValue();
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    // An arrow press moves the 0..1 value by 0.005, so two give 0.01. The undo below takes back
    // just one of them, leaving 0.005.
    EXPECT_NEAR (cutoff->getValue() - before, 0.01f, 1.0e-4f);
    EXPECT_TRUE (processor.undoManager.undo()); // one step per press
    EXPECT_NEAR (cutoff->getValue() - before, 0.005f, 1.0e-4f);

    // A locked cutoff still takes the key, so the arrow does not fall through to something else,
    // but the value stays. The resonance is not affected by this lock.
    graph.canEditCutoff = [] { return false; };
    const float locked = cutoff->getValue();
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (cutoff->getValue(), locked);
    const float resonance = plain ("filterResonance");
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_GT (plain ("filterResonance"), resonance);
    EXPECT_FALSE (graph.keyPressed (juce::KeyPress ('x')));
}
} // namespace

namespace
{
// The result fits a + amount x the sum of weight x (shape (a) - a). With all weights zero or with
// amount zero this is the input itself, which must come back bit for bit, even outside -1..1.
TEST (VectorSculpt, ShapesAndPassThrough)
{
    using orvel::ui::applyVectorSculpt;
    const std::array<float, 4> none {}, sharpen { 1, 0, 0, 0 }, round { 0, 1, 0, 0 }, flatten { 0, 0, 1, 0 },
        invert { 0, 0, 0, 1 }, twice { 0, 0, 0, 2 };
    for (const float a : { -1.7f, -0.3f, 0.0f, 0.123456f, 2.5f })
    {
        EXPECT_EQ (applyVectorSculpt (a, sharpen, 0.0f), a);
        EXPECT_EQ (applyVectorSculpt (a, none, 1.0f), a);
    }
    const struct
    {
        float a;
        std::array<float, 4> w;
        // Sharpen gives the cube, 0.5^3 = 0.125, and round gives 1.5 a - 0.5 a^3 = 0.6875. Invert
        // limits its input before turning the sign, so 1.7 gives -1. With half the amount, 0.5 and
        // -0.5 meet at 0. Weights are not normalised: 0.5 + 2 x (-0.5 - 0.5) = -1.5.
        float amount, expected;
    } cases[] = {
        { 0.5f, sharpen, 1.0f, 0.125f },  { 0.5f, round, 1.0f, 0.6875f },   { 0.5f, flatten, 1.0f, 0.9855f },
        { 1.7f, invert, 1.0f, -1.0f },    { -0.4f, invert, 1.0f, 0.4f },    { 0.5f, invert, 0.5f, 0.0f },
        { 0.5f, twice, 1.0f, -1.5f }, // weights summing to 2 overshoot
    };
    for (const auto& c : cases)
        EXPECT_NEAR (applyVectorSculpt (c.a, c.w, c.amount), c.expected, 1.0e-5f) << c.a;
}
} // namespace

namespace
{
// The threshold is exclusive and looks at magnitude. A trace full of exactly one millionth is
// still silence, while a single sample of -2 millionths anywhere in it makes the preview live.
TEST_F (HomeTick, DnaPreviewIsLiveOnlyAboveAMillionth)
{
    auto& page = openWithTelemetry();
    published.sequence = 1;
    published.scope.fill (1.0e-6f);
    page.tick (1000.0);
    EXPECT_FALSE (page.isSoundDnaPreviewLive());
    published.sequence = 2;
    published.scope[64] = -2.0e-6f;
    page.tick (1030.0);
    EXPECT_TRUE (page.isSoundDnaPreviewLive());

    // All three values 0: two whole cycles at 0.35.
    for (const float t : { 0.0f, 0.125f, 0.3f, 0.5f, 0.9f })
        EXPECT_NEAR (orvel::ui::soundDnaPreviewValue (t, 0, 0, 0), 0.35f * std::sin (4.0f * juce::MathConstants<float>::pi * t),
                     1.0e-5f);
}
} // namespace

namespace
{
// The flags are indexed by response, so the fourth one is Bypass, which all six models offer.
// Model 0 stands for the older filter setting and has the first four responses: LP, HP, BP and
// Bypass.
TEST (FilterCards, OfferedResponsesPerModel)
{
    // Responses: 0 LP, 1 HP, 2 BP, 3 Bypass, 4 Notch, 5 Peak, 6 Vowel, 7 Comb +, 8 Comb -.
    const struct
    {
        int modelV2;
        const char* offered; // one character per response
    } cases[] = {
        { 0, "111100000" }, { 1, "111111000" }, { 2, "100100000" }, { 3, "111110000" },
        { 4, "000100100" }, { 5, "000100011" },
    };
    for (const auto& c : cases)
    {
        const auto model = orvel::ui::makeFilterResponseInputs (1, 0, c.modelV2, 0, true);
        // Checks the refused responses as well as the offered ones, because a box that offers too
        // much would let the user pick something its model cannot do.
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ (orvel::ui::isFilterResponseOffered (model, r), c.offered[r] == '1') << c.modelV2 << " " << r;
    }
}

// Two checks on one page: how the second filter's parameters become model inputs, and that the
// first filter's curve really appears in its card.
TEST_F (Home, FilterCardReadsItsModelAndPaintsItsCurve)
{
    auto& page = open (1600, 915, 0);
    set ("filter2ModelV2", 5.0f); // Comb
    set ("filter2ResponseV2", 1.0f); // LP is not offered: Comb + instead
    const auto m = page.getFilterResponseInputs (1);
    EXPECT_FALSE (m.legacy);
    // The parameter's number and the curve's model number are different scales: parameter value 5
    // is model 3 here. `modelKey` is 100 plus the parameter value, the same id the model box uses.
    EXPECT_EQ (m.model, 3);
    EXPECT_EQ (m.response, 7);
    EXPECT_EQ (m.modelKey, 105);
    EXPECT_TRUE (page.getFilterResponseInputs (0).legacy);

    set ("filterCutoffHz", 1000.0f);
    const auto image = page.createComponentSnapshot (page.getLocalBounds());
    const auto card = page.getHomeLayout().filters[0];
    // Repeats the card's own arithmetic for the plot. A card 433 wide gives (866 - 80) / 3 = 262
    // pixels. If the card's inner layout changes, this rectangle has to change with it.
    const juce::Rectangle<int> plot (card.getX() + 16, card.getY() + 72, (2 * card.getWidth() - 80) / 3,
                                     card.getHeight() - 168);
    const auto accent = page.getPalette().getColourSlot (10);
    int curvePixels = 0;
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = plot.getX(); x < plot.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Adds up the differences of the three channels and counts pixels under 30, so the
            // core of the line counts and its blended edges mostly do not.
            curvePixels += std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen())
                                   + std::abs (c.getBlue() - accent.getBlue()) < 30 ? 1 : 0;
        }
    EXPECT_GT (curvePixels, 60); // the response is drawn in the card's accent
}
} // namespace

namespace
{
// `filter2ModelV2` at 0 hands control to the older parameters. The test follows one filter from
// that state into the newer model through the box, as a user with an old preset would.
TEST_F (Home, FilterBoxesOfferTheModelsResponsesAndNameALegacyModel)
{
    set ("filter2ModelV2", 0.0f);
    set ("filter2Model", 1.0f); // an older saved Ladder 24
    // Opened after the two writes, so the boxes are filled from the legacy state when they are
    // built.
    auto& page = open();
    auto& model = *dynamic_cast<juce::ComboBox*> (findById (page, "home.filter2.model"));
    auto& response = *dynamic_cast<juce::ComboBox*> (findById (page, "home.filter2.response"));
    // Id 0 means that nothing is selected. The saved model is not in the list, so the box names it
    // through its empty text instead.
    EXPECT_EQ (model.getSelectedId(), 0);
    EXPECT_EQ (model.getTextWhenNothingSelected(), "Saved model: Ladder 24");
    for (int id = 1; id <= 9; ++id)
        EXPECT_EQ (response.isItemEnabled (id), id <= 4) << id;

    response.setSelectedId (2, juce::sendNotificationSync); // HP: the legacy mode
    // While the legacy model is in force the response box writes the older mode parameter. Writing
    // the newer one would have no effect on the sound.
    EXPECT_EQ (value ("filter2Mode"), 1.0f);
    model.setSelectedId (105, juce::sendNotificationSync); // Comb replaces the legacy model
    EXPECT_EQ (value ("filter2ModelV2"), 5.0f);
    // Comb has no HP, so the response moves to the first one it offers beside Bypass: index 7,
    // which is id 8.
    EXPECT_EQ (response.getSelectedId(), 8); // Comb +
    EXPECT_FALSE (response.isItemEnabled (1));
    // Setting the id in code gets past the disabled state of the item, so the box's handler must
    // refuse the choice itself and show the real value again.
    response.setSelectedId (1, juce::sendNotificationSync); // not offered: the box goes back
    EXPECT_EQ (response.getSelectedId(), 8);

    auto& graph = *dynamic_cast<OrvelFilterGraph*> (findById (page, "home.filter2.preview"));
    EXPECT_TRUE (graph.isVisible());
    response.setSelectedId (4, juce::sendNotificationSync); // Bypass
    // Bypass is id 4 in the box but 9 in the parameter, so ids and parameter values must be
    // translated and not just shifted by one. The graph stays visible and is only disabled.
    EXPECT_EQ (value ("filter2ResponseV2"), 9.0f);
    EXPECT_FALSE (graph.isEnabled());
}

TEST_F (Home, FilterGraphOnThePageDragsTheCutoffAndPausesOnRightClick)
{
    auto& page = open();
    auto& graph = *dynamic_cast<OrvelFilterGraph*> (findById (page, "home.filter1.preview"));
    set ("filterCutoffHz", 500.0f);
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    // The 6 pixel margins are taken off, so that w / 3 is a true third of the plot and the factor
    // is 1000^(1/3) = 10.
    const float w = (float) graph.getWidth() - 12.0f;
    graph.mouseDown (mouseAt (graph, { 20.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier));
    graph.mouseDrag (mouseAt (graph, { 20.0f + w / 3.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier));
    graph.mouseUp (mouseAt (graph, { 20.0f + w / 3.0f, 30.0f }, {}));
    EXPECT_NEAR (value ("filterCutoffHz"), 5000.0f, 20.0f); // a third of the width: x 10
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Edit filter response");

    graph.mouseDown (mouseAt (graph, { 40.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE ((bool) graph.getProperties()["paused"]);
    EXPECT_NEAR (graph.getDisplayCutoff(), 5000.0f, 20.0f);
    // The parameter itself changes while the picture is paused. Only the displayed cutoff is held,
    // so automation goes on unseen behind a frozen curve.
    set ("filterCutoffHz", 300.0f);
    EXPECT_NEAR (graph.getDisplayCutoff(), 5000.0f, 20.0f); // frozen while paused
    // Editing a frozen curve would give no feedback, so any edit has to end the pause. This key
    // changes only the resonance and still does so.
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); // an edit resumes it
    EXPECT_FALSE ((bool) graph.getProperties()["paused"]);
}
} // namespace

namespace
{
// Writes the page in three themes to ORVEL_HOME_SHOTS (a folder) for a look by eye.
TEST_F (Home, ScreenshotsForALookByEye)
{
    // Without the variable the test is skipped and writes nothing, so an ordinary run leaves no
    // files behind.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_HOME_SHOTS", {});
    if (folder.isEmpty())
        GTEST_SKIP() << "set ORVEL_HOME_SHOTS to a folder to write the screenshots";
    set ("filterCutoffHz", 900.0f);
    set ("filterResonance", 60.0f);
    set ("filter2ModelV2", 4.0f);
    for (const int theme : { 0, 1, 5 })
    {
        auto& page = open (1600, 915, theme);
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        juce::File file (folder + "/home-theme" + juce::String (theme) + ".png");
        // A JUCE file stream continues at the end of an existing file. Without the deletion, a
        // second run would append a new picture behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
} // namespace

namespace
{
// A press and release inside the component, as the mouse gives them.
void clickOn (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseAt (c, centre, juce::ModifierKeys::leftButtonModifier));
    c.mouseUp (mouseAt (c, centre, {}));
}

// Pixels of the area whose colour lies within `tolerance` (sum of channel
// differences) of `colour`.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                                 + std::abs (c.getBlue() - colour.getBlue())
                             < tolerance
                         ? 1
                         : 0;
        }
    return count;
}

// The result runs from 0 for the same colour to 765 for black against white. Alpha is not part of
// it.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Checks the type along with the id, so a control that was replaced by another kind of widget
// under the same id is reported. The id is added to the message because the reported line is the
// one in this helper.
template <typename T>
T& child (juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<T*> (findById (root, id));
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

// The rows are an ordinary low-pass with stereo on and off, a vowel filter and a bypassed one.
// Spread needs stereo to be available and also switched on. The vowel filter loses its cutoff but
// keeps resonance and its graph, and bypass disables all of the controls checked.
TEST_F (Home, FilterCardControlsFollowModelResponseAndStereo)
{
    auto& page = open();
    auto* cutoff = processor.parameterState.getParameter ("filter2CutoffHz");
    const struct
    {
        float modelV2, responseV2, stereo;
        bool cutoffOn, resonanceOn, keytrackOn, stereoOn, spreadOn, graphOn;
        const char* stereoText;
        const char* cutoffHelp;
    } cases[] = {
        { 1, 1, 1, true, true, true, true, true, true, "STEREO ON", "Filter cutoff frequency." },
        { 1, 1, 0, true, true, true, true, false, true, "STEREO OFF", "Filter cutoff frequency." },
        { 4, 6, 1, false, true, false, false, false, true, "STEREO ON",
          "Formant frequencies follow Vowel A/B, Morph and Shift on the CHARACTER page." },
        { 1, 9, 1, false, false, false, false, false, false, "STEREO ON", "Filter cutoff frequency." },
    };
    for (const auto& c : cases)
    {
        set ("filter2ModelV2", c.modelV2);
        set ("filter2ResponseV2", c.responseV2);
        set ("filter2StereoEnabled", c.stereo);
        // The parameters were written without touching the cards, so a tick is needed to bring
        // them up to date before the checks.
        page.tick (1000.0); // every tick refreshes the cards
        const auto where = juce::String (c.modelV2) + "/" + juce::String (c.responseV2) + "/" + juce::String (c.stereo);
        // The dial is found by the parameter it is bound to, since a dial bound to the wrong
        // parameter would look right under its id.
        OrvelDial* cutoffDial = nullptr;
        for (auto* dial : page.getChildren())
            if (auto* d = dynamic_cast<OrvelDial*> (dial); d != nullptr && d->getParameter() == cutoff)
                cutoffDial = d;
        ASSERT_NE (cutoffDial, nullptr);
        EXPECT_EQ (cutoffDial->isEnabled(), c.cutoffOn) << where;
        EXPECT_EQ (cutoffDial->helpText, c.cutoffHelp) << where;
        for (auto* component : page.getChildren())
            if (auto* d = dynamic_cast<OrvelDial*> (component); d != nullptr && d->getParameter() != nullptr)
            {
                const auto id = d->getParameter()->getParameterID();
                if (id == "filter2Resonance" || id == "filter2DriveDb")
                {
                    EXPECT_EQ (d->isEnabled(), c.resonanceOn) << where << " " << id;
                }
                if (id == "filter2KeyTracking")
                {
                    EXPECT_EQ (d->isEnabled(), c.keytrackOn) << where;
                }
            }
        auto& stereo = child<juce::TextButton> (page, "home.filter2.stereo");
        EXPECT_EQ (stereo.getButtonText(), c.stereoText) << where;
        EXPECT_EQ (stereo.isEnabled(), c.stereoOn) << where;
        EXPECT_EQ (child<OrvelDial> (page, "home.filter2.spread").isEnabled(), c.spreadOn) << where;
        EXPECT_EQ (child<OrvelFilterGraph> (page, "home.filter2.preview").isEnabled(), c.graphOn) << where;
    }

    // The STEREO button writes its parameter as one step and relabels at once.
    set ("filter2ModelV2", 1.0f);
    set ("filter2ResponseV2", 1.0f);
    set ("filter2StereoEnabled", 1.0f);
    // The last case left the filter bypassed and its STEREO button disabled. This tick enables the
    // button again before it is clicked.
    page.tick (2000.0);
    auto& stereo = child<juce::TextButton> (page, "home.filter2.stereo");
    clickOn (stereo);
    EXPECT_EQ (value ("filter2StereoEnabled"), 0.0f);
    // Checked with no tick in between: the click handler has to update the text itself and not
    // wait for the timer.
    EXPECT_EQ (stereo.getButtonText(), "STEREO OFF");

    // CHARACTER opens the filter's page through the page's callback.
    int opened = -1;
    page.onOpenFilter = [&opened] (int f) { opened = f; };
    clickOn (child<juce::TextButton> (page, "home.filter2.details"));
    // Filters are counted from zero in the callback, so filter 2 arrives as 1.
    EXPECT_EQ (opened, 1);
}

// The first dial of a strip changes its parameter with the engine, and the WAVE button is of use
// for one engine only. The test changes the engine while the page is open and follows both.
TEST_F (Home, OscillatorStripButtonsAndTheFirstDialFollowTheEngine)
{
    auto& page = open();
    auto& first = child<OrvelDial> (page, "home.osc3.wave");
    EXPECT_EQ (first.getLabelText(), "WT POS");
    EXPECT_EQ (first.getParameter()->getParameterID(), "osc3WavetablePosition");
    auto& wave = child<juce::TextButton> (page, "home.osc3.edit");
    EXPECT_TRUE (wave.isEnabled());
    int navigated = -1, engineOpened = -1;
    page.onNavigate = [&navigated] (int p) { navigated = p; };
    page.onOpenOscillator = [&engineOpened] (int o) { engineOpened = o; };
    clickOn (wave);
    EXPECT_EQ (navigated, 12); // the browser for OSC C
    clickOn (child<juce::TextButton> (page, "home.osc3.engine"));
    // The third oscillator is index 2 here, although its ids say osc3.
    EXPECT_EQ (engineOpened, 2);

    // A tick without an engine change leaves the binding alone (a gesture in
    // progress survives); an engine change rebinds to WAVE and the browser goes.
    auto* slider = &first.getSlider();
    slider->getProperties().set ("marker", 1);
    page.tick (1000.0);
    EXPECT_EQ (first.getParameter()->getParameterID(), "osc3WavetablePosition");
    set ("osc3Engine", 2.0f);
    // The rebinding happens in the tick and not in the parameter write, so the label and the
    // parameter are checked only after it.
    page.tick (1100.0);
    EXPECT_EQ (first.getLabelText(), "WAVE");
    EXPECT_EQ (first.getParameter()->getParameterID(), "osc3Wave");
    EXPECT_FALSE (wave.isEnabled());
    navigated = -1;
    // Enables the button by force to show that its handler looks at the engine itself. The
    // disabled look alone would leave a click possible until the next tick.
    wave.setEnabled (true); // even if enabled, WAVE does nothing off the Wavetable engine
    clickOn (wave);
    EXPECT_EQ (navigated, -1);

    // The power button is bound to its parameter; its tooltip follows.
    auto& power = child<OrvelOscillatorPowerButton> (page, "home.osc2.enabled");
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    clickOn (power);
    EXPECT_EQ (value ("osc2Enabled"), 0.0f);
    page.tick (1200.0);
    // The tooltip is renewed by a tick, while the parameter has already changed with the click.
    EXPECT_EQ (power.getTooltip(), "OSC B is muted. Click to enable the preserved sound settings.");
    clickOn (power);
    EXPECT_EQ (value ("osc2Enabled"), 1.0f);

    // The preview button pauses and resumes the strip.
    auto& preview = child<juce::Button> (page, "home.osc2.preview");
    clickOn (preview);
    EXPECT_TRUE ((bool) preview.getProperties()["paused"]);
    EXPECT_EQ (preview.getTooltip(), "Animation paused. Click to resume. WT POS remains editable.");
    clickOn (preview);
    EXPECT_FALSE ((bool) preview.getProperties()["paused"]);
}

// Counts pixels by colour to tell the parts of the drawing apart: faint ghost traces, the strong
// middle trace and the empty box of a muted oscillator.
TEST_F (Home, StripShapeBoxShowsMutedGhostsAndAPausedShape)
{
    set ("osc1Engine", 0.0f);
    auto& page = open();
    const auto box = page.getOscillatorShapeBounds (0);
    const auto accent = page.getPalette().getColourSlot (10);
    const auto render = [&page] { return page.createComponentSnapshot (page.getLocalBounds()); };
    const auto ghostPixels = [&] (const juce::Image& image)
    {
        // Ghost traces are the accent at alpha 0.12 on the box colour.
        const auto ghost = page.getPalette().getColourSlot (4).interpolatedWith (accent, 0.12f);
        // The ghost colour is close to the box colour, so the tolerance is only 12. The outer 8
        // pixels are left out to keep the frame from being counted.
        return pixelsNear (image, box.reduced (8), ghost, 12);
    };

    processor.setUiVisualQuality (1);
    page.tick (1000.0);
    // Serves as the baseline, since some blended edge pixels match the ghost colour even without
    // ghosts. The later check asks for 100 more than this and not for a fixed number.
    const int lowQualityGhosts = ghostPixels (render());
    processor.setUiVisualQuality (2);
    page.tick (1100.0);
    const auto full = render();
    EXPECT_GT (ghostPixels (full), lowQualityGhosts + 100); // six ghost traces only from quality 2
    EXPECT_GT (pixelsNear (full, box, accent), 40);

    // Paused: moving WT POS moves the ghosts, never the frozen middle trace.
    set ("wavetablePosition", 0.0f);
    clickOn (child<juce::Button> (page, "home.osc1.preview"));
    const auto before = render();
    set ("wavetablePosition", 100.0f);
    const auto after = render();
    int changed = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    // Something must have moved, or the check for the frozen trace below would say nothing. That
    // check then asks for the accent to be present still.
    EXPECT_GT (changed, 0);
    EXPECT_GT (pixelsNear (after, box, accent), 40);

    // Muted: the box keeps its grid but shows no shape.
    set ("osc1Enabled", 0.0f);
    EXPECT_EQ (pixelsNear (render(), box, accent), 0);
}

// The strip is dimmed by how much of the oscillator gets through its filters at a probe six times
// the note's frequency: 440 x 6 = 2640 Hz. Brightness is 0.42 + 0.58 x the share that passes, so
// 0.42 is fully blocked and 1 fully open.
TEST_F (HomeTick, StripBrightnessFollowsRoutedFilters)
{
    auto& page = openWithTelemetry();
    published.sequence = 7;
    published.activeVoiceCount = 1;
    published.note = 69; // probe at 2640 Hz
    published.filterCutoffHz = { 100.0f, 18000.0f };
    published.filterResonance = { 0.0f, 0.0f };
    set ("filter1ModelV2", 1.0f);
    set ("filter1ResponseV2", 1.0f); // LP 100 Hz: far below -48 dB at the probe
    set ("filter2ModelV2", 1.0f);
    set ("filter2ResponseV2", 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        // `mix1` is in percent but the offsets are fractions added to it. 50 with -0.25 is a mix
        // of 0.25, so 0.75 passes unfiltered and the brightness is 0.42 + 0.58 x 0.75 = 0.855.
        float route, split, routing, mix1, offset1, offset2;
        float expected;
    } cases[] = {
        { 3, 0, 0, 100, 0, 0, 1.0f },                    // Direct
        { 0, 0, 0, 100, 0, 0, 0.42f },                   // into the closed filter
        { 1, 0, 0, 100, 0, 0, 1.0f },                    // into the open one
        { 2, 0, 0, 100, 0, 0, 0.42f + 0.58f * 0.5f },    // both, averaged
        { 0, 0, 0, 50, 0, 0, 0.42f + 0.58f * 0.5f },     // half mix lets half through
        { 1, 0, 2, 100, 0, 0, 0.42f },                   // serial 2 -> 1: filter 2 feeds the closed one
        { 1, 1, 2, 100, 0, 0, 1.0f },                    // split ignores the routing
        { 0, 0, 0, 50, -0.25f, 0, 0.42f + 0.58f * 0.75f }, // modulation lowers the mix live
        { 0, 0, 0, 50, 0.3f, 0, 0.42f + 0.58f * 0.2f },    // and raises it
        { 0, 0, 0, 50, 2.0f, 0, 0.42f },                  // the live mix stops at full
        { 0, 0, 0, 100, -3.0f, 0, 1.0f },                 // and at none
        { 0, 0, 0, 50, 0, -0.5f, 0.42f + 0.58f * 0.5f },  // filter 2's offset leaves filter 1 alone
        { 0, 0, 0, 50, nan, 0, 0.42f + 0.58f * 0.5f },    // a broken word counts as no modulation
    };
    double now = 1000.0;
    for (const auto& c : cases)
    {
        set ("osc1FilterRoute", c.route);
        set ("filterSplitMode", c.split);
        set ("filterRouting", c.routing);
        set ("filter1Mix", c.mix1);
        published.modulation.filter1Mix = c.offset1;
        published.modulation.filter2Mix = c.offset2;
        // The page takes in a snapshot only when its number is new. Without this, the offsets of
        // the previous case would still be in force.
        ++published.sequence;
        page.tick (now += 33.0);
        EXPECT_NEAR (page.getOscillatorFilterBrightness (0), c.expected, 0.01f)
            << c.route << " " << c.split << " " << c.routing << " " << c.mix1 << " " << c.offset1 << " " << c.offset2;
    }
    published.activeVoiceCount = 0;
    ++published.sequence;
    page.tick (now + 100.0);
    EXPECT_EQ (page.getOscillatorFilterBrightness (0), 1.0f); // no voice: full brightness
}

// The arrays are indexed from the fundamental, so entry 0 is the first harmonic and a pure sine
// fills that entry alone. Silence must not divide by its RMS of zero, hence the display scale of
// exactly 0.
TEST (WaveHarmonics, SilenceSineAndQuietWave)
{
    std::array<float, 256> silent {}, sine {}, quiet {};
    for (int i = 0; i < 256; ++i)
    {
        sine[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / 256.0f);
        // A sine's RMS is its peak divided by sqrt (2), so this wave has an RMS of 0.0075, half
        // the level where the fade begins.
        quiet[(size_t) i] = sine[(size_t) i] * 0.0075f * std::sqrt (2.0f);
    }
    const auto none = orvel::ui::analyseWaveCycle (silent);
    EXPECT_EQ (none.rms, 0.0f);
    EXPECT_EQ (none.displayScale, 0.0f);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ (none.sine[(size_t) k], 0.0f);

    const auto h = orvel::ui::analyseWaveCycle (sine);
    EXPECT_NEAR (h.sine[0], 1.0f, 1.0e-4f);
    for (int k = 0; k < 24; ++k)
    {
        EXPECT_NEAR (h.cosine[(size_t) k], 0.0f, 1.0e-4f) << k;
        if (k > 0)
        {
            EXPECT_NEAR (h.sine[(size_t) k], 0.0f, 1.0e-4f) << k;
        }
    }
    EXPECT_NEAR (h.rms, std::sqrt (0.5f), 1.0e-4f);
    // The scale brings the peak to 0.85 of the display height. It is kept apart from the
    // harmonics, so the evaluation below still returns the true peak of 1 at a quarter cycle.
    EXPECT_NEAR (h.displayScale, 0.85f, 1.0e-3f);
    EXPECT_NEAR (orvel::ui::evaluateWaveHarmonics (h, 0.25f), 1.0f, 1.0e-3f);

    // Faded to half height below an RMS of 0.015 (the gain stays capped at 48).
    const auto q = orvel::ui::analyseWaveCycle (quiet);
    const float peak = 0.0075f * std::sqrt (2.0f);
    // The peak is about 0.0106. Raising it to 0.85 would need a gain of 80, so the cap of 48
    // applies and gives 0.509. The half fade then leaves about 0.255.
    EXPECT_NEAR (q.displayScale * peak, std::min (0.85f, 48.0f * peak) * 0.5f, 1.0e-3f);
}

TEST_F (Home, HarmonicsOfAStripFollowItsShapeAndSculpt)
{
    auto& page = open();
    set ("osc2Engine", 0.0f);
    set ("osc2WavetablePosition", 0.0f); // the built-in bank's first frame is a sine
    (void) page.createComponentSnapshot (page.getLocalBounds()); // the paint computes the weights
    const auto h = orvel::ui::analyseWaveHarmonics ({ page, 1, nullptr });
    // The length of the sine and cosine pair is compared, so the result does not depend on where
    // in its cycle the wave begins.
    EXPECT_NEAR (std::hypot (h.sine[0], h.cosine[0]), 1.0f, 0.02f);
    EXPECT_NEAR (h.displayScale, 0.85f, 0.02f);
}

// Paints the two visuals straight into a small image, away from the rest of the page, so that
// exact rows and points can be checked.
TEST_F (HomeTick, ScopeAndColourOrganDrawWhatTheOutputGives)
{
    auto& page = openWithTelemetry();
    const juce::Rectangle<int> field (0, 0, 400, 200);
    const auto accent = page.getPalette().getColourSlot (10);
    const auto draw = [&page, field] (bool organ)
    {
        // The image is cleared and so starts black. Pixels near the accent can only come from the
        // paint call.
        juce::Image image (juce::Image::RGB, field.getWidth(), field.getHeight(), true);
        juce::Graphics g (image);
        if (organ)
            page.paintColourOrgan (g, field);
        else
            page.paintOutputScope (g, field);
        return image;
    };

    // Nothing live: no trace.
    EXPECT_EQ (pixelsNear (draw (false), field, accent, 30), 0);

    // A live trace with a stale, smaller peak is clamped to the +-0.44 band.
    published.sequence = 3;
    // The trace reaches 0.5 while the reported peak is 0.1, so scaling by the peak alone would
    // draw it five times too high and out of the field.
    published.peakHold = 0.1f;
    for (int i = 0; i < 128; ++i)
        published.scope[(size_t) i] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) i / 64.0f);
    processor.setUiVisualQuality (1);
    page.tick (1000.0);
    const auto scope = draw (false);
    EXPECT_GT (pixelsNear (scope, field, accent, 60), 100);
    // 0.44 x 200 = 88 pixels to either side of the centre line at 100. The areas checked below are
    // rows 0..9 and 191..199, which leaves a little room for the thickness of the line.
    const int band = (int) std::ceil (200 * 0.44f);
    EXPECT_EQ (pixelsNear (scope, { 0, 0, 400, 100 - band - 2 }, accent, 60), 0);
    EXPECT_EQ (pixelsNear (scope, { 0, 100 + band + 3, 400, 100 - band - 3 }, accent, 60), 0);

    // The organ's bars light with the band energy: top bar of LOW at zero
    // energy is dim, at full energy nearly the hue.
    const auto low = juce::Colour::fromHSV (0.54f, 0.82f, 1.0f, 1.0f);
    const float h0 = 200.0f - 40.0f;
    // With h0 = 160 this is x 80 and y 121, just inside the top bar of the first column. The
    // figures repeat the organ's own layout and have to move with it.
    const juce::Point<int> topBar ((int) (20.0f + 0.5f * 120.0f), (int) (20.0f + 0.63f * h0 + 1.0f));
    processor.setUiVisualQuality (0);
    page.tick (1100.0);
    EXPECT_GT (colourDistance (draw (true).getPixelAt (topBar.x, topBar.y), low), 300);
    processor.setUiVisualQuality (2);
    published.peakHold = 1.0f;
    for (int i = 0; i < 128; ++i) // a loud low sine fills LOW
        published.scope[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / 128.0f);
    // The energies approach their targets step by step, so one tick is not enough. Twenty fresh
    // snapshots bring LOW above 0.95.
    for (int t = 0; t < 20; ++t)
    {
        ++published.sequence;
        page.tick (1200.0 + 30.0 * t);
    }
    // Stops the test if the energy did not arrive. The pixel check after it would otherwise blame
    // the painting for a fault in the smoothing.
    ASSERT_GT (TimerAccess::bands (page)[0], 0.95f);
    EXPECT_LT (colourDistance (draw (true).getPixelAt (topBar.x, topBar.y), low), 90);
}

TEST_F (Home, PinnedPixelsOfBackgroundCardEdgeAndAPausedCurve)
{
    for (const int theme : { 0, 1, 5 })
    {
        // The previous round left the cutoff at 150, so it is set again before the page is built.
        set ("filterCutoffHz", 1000.0f);
        auto& page = open (1600, 915, theme);
        const auto& p = page.getPalette();
        const auto card = page.getHomeLayout().filters[0];
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        // The page behind the sections is the theme's background.
        const auto gap = page.getHomeLayout().oscillators[0].getBottomRight().translated (2, 2);
        EXPECT_EQ (image.getPixelAt (gap.x, gap.y).withAlpha (1.0f), p.getColourSlot (0).withAlpha (1.0f)) << theme;
        // The card's accent edge leans to the filter's accent.
        const auto edge = image.getPixelAt (card.getX() + 3, card.getCentreY());
        const auto inside = image.getPixelAt (card.getX() + 8, card.getCentreY());
        // The two points lie 3 and 8 pixels inside the card. The comparison is relative because
        // the exact blend depends on the theme.
        EXPECT_LT (colourDistance (edge, p.getColourSlot (10)), colourDistance (inside, p.getColourSlot (10))) << theme;

        // A paused card keeps its curve while the cutoff moves.
        const juce::Rectangle<int> plot (card.getX() + 16, card.getY() + 72, (2 * card.getWidth() - 80) / 3,
                                         card.getHeight() - 168);
        auto& graph = child<OrvelFilterGraph> (page, "home.filter1.preview");
        graph.mouseDown (mouseAt (graph, { 30.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier));
        // Takes the plot alone, since the cutoff dial on the same card does move and would be
        // counted as a change.
        const auto paused = page.createComponentSnapshot (plot);
        set ("filterCutoffHz", 150.0f);
        const auto later = page.createComponentSnapshot (plot);
        int moved = 0;
        for (int y = 0; y < plot.getHeight(); y += 2)
            for (int x = 0; x < plot.getWidth(); x += 2)
                moved += paused.getPixelAt (x, y) != later.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (moved, 0) << theme;
        // Two empty plots would also be equal, so the curve has to be there in the accent colour.
        EXPECT_GT (pixelsNear (later, later.getBounds(), p.getColourSlot (10), 30), 60) << theme;
        graph.mouseDown (mouseAt (graph, { 30.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier));
        const auto resumed = page.createComponentSnapshot (plot);
        int differs = 0;
        for (int y = 0; y < plot.getHeight(); y += 2)
            for (int x = 0; x < plot.getWidth(); x += 2)
                differs += paused.getPixelAt (x, y) != resumed.getPixelAt (x, y) ? 1 : 0;
        // After the second right press the plot shows 150 Hz in place of 1000, which also proves
        // that the parameter did change during the pause.
        EXPECT_GT (differs, 50) << theme;
    }
}

TEST_F (Home, EvolveButtonIsOneUndoStepAndKeepLowIsBound)
{
    auto& page = open();
    set ("soundDnaKeepLow", 0.0f);
    // 5 lies below the lowest mass an evolve can give, so a value of 15 or more must come from the
    // click and cannot be left over.
    set ("soundDnaMass", 5.0f);
    processor.parameterState.copyState();
    processor.undoManager.clearUndoHistory();
    auto& keepLow = child<juce::ToggleButton> (page, "home.dna.keepLow");
    EXPECT_FALSE (keepLow.getToggleState());
    clickOn (child<juce::TextButton> (page, "home.dna.evolve"));
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Evolve Doduv ERE");
    const float mass = value ("soundDnaMass");
    EXPECT_GE (mass, 15.0f);
    EXPECT_LE (mass, 85.0f);

    clickOn (keepLow);
    EXPECT_EQ (value ("soundDnaKeepLow"), 1.0f);
    clickOn (child<juce::TextButton> (page, "home.dna.evolve"));
    // With Keep Low on, the second evolve leaves the mass that the first one produced.
    EXPECT_EQ (value ("soundDnaMass"), mass);
    // Three clicks, three steps: the second evolve, the Keep Low switch and the first evolve,
    // taken back in that order. Only the third brings the 5 back, so a click that made two steps,
    // or two clicks merged into one, would be noticed.
    processor.undoManager.undo();
    processor.undoManager.undo();
    processor.undoManager.undo();
    EXPECT_EQ (value ("soundDnaMass"), 5.0f);
}
} // namespace
