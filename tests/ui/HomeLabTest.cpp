// The Surface Lab's history, expiry, scale, layout and source cache, driven by
// injected telemetry and a test clock; the brick game's physics, states and
// input; headless renders of both with a few pinned pixels.
#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/home/HomePanels.h"
#include "ui/home/OrvelDashboard.h"

#include "EditorTestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace
{
// The position doubles as the mouse-down position, with one click and no drag, so a test can call
// a mouse handler directly without a real pointer. The point is in the component's own pixels.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, p, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
             0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false };
}

// Sums the channel differences, from 0 for equal colours to 765 for black against white. Alpha is
// ignored. The channels are promoted to int before the subtraction, so a negative difference does
// not wrap.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}

// Saves a render for viewing by hand. It does nothing unless the environment variable names a
// folder, and a file that cannot be opened is skipped silently, so no test result depends on it.
void writeShot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_HOME_SHOTS", {});
    if (folder.isEmpty())
        return;
    juce::File file (folder + "/" + name + ".png");
    // FileOutputStream appends to an existing file, so without this a second run would leave the
    // new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

//==============================================================================
class SurfaceLab : public ::testing::Test
{
protected:
    SurfaceLab()
    {
        processor.setUiVisualQuality (2);
        // The source copies the member block at the time of each call, so a test edits the block
        // first and the lab sees the edit on its next poll.
        lab.telemetrySource = [this] (orvel::EngineTelemetry& t) { t = block; };
    }

    // A published block with one voice whose trace is the value everywhere.
    void publish (float value)
    {
        // The lab tells a new block by this counter alone. A test that changes the block without
        // raising it gets no new trace.
        block.sequence = ++sequence;
        block.activeVoiceCount = 1;
        block.scope.fill (value);
        block.peakHold = std::abs (value);
    }

    // Row 23 is the front, newest line of 24 and row 0 the oldest. Column 5 stands for the whole
    // line because publish() fills the trace with one value.
    float newest() const { return lab.getHistory()[23][5]; }

    // Declared first, so it is set up before the processor and the lab and outlives both. Its
    // clock moves only when a test changes it.
    orvel::test::ScopedEditorEnvironment environment;
    OrvelAudioProcessor processor;
    orvel::ui::SurfaceLiveTest lab { processor };
    orvel::EngineTelemetry block;
    uint32_t sequence = 0;
};

TEST_F (SurfaceLab, EachNewBlockShiftsOneTraceInAndARepeatedCounterShiftsNothing)
{
    lab.poll();
    EXPECT_FALSE (lab.isLive()); // no block yet
    EXPECT_EQ (newest(), 0.0f);

    publish (0.5f);
    lab.poll();
    EXPECT_TRUE (lab.isLive());
    EXPECT_EQ (newest(), 0.5f);
    EXPECT_FLOAT_EQ (lab.getPeak(), 0.5f);

    // Same counter, other data: not taken.
    block.scope.fill (0.7f);
    lab.poll();
    EXPECT_EQ (newest(), 0.5f);
    // A shift would have moved the 0.5 trace from row 23 to row 22, so a zero here shows that the
    // repeated counter moved nothing.
    EXPECT_EQ (lab.getHistory()[22][5], 0.0f);

    // After 23 further blocks the first trace is the back line; the next drops it.
    for (int i = 0; i < 23; ++i)
    {
        // The steps add up to more than 300 ms by the end of the test, but each gap is only 20 ms,
        // so the history never expires on the way.
        environment.now += 20.0;
        publish (0.1f);
        lab.poll();
    }
    // The 0.5 trace entered at row 23 and moved back one row per block: 23 - 23 = 0.
    EXPECT_EQ (lab.getHistory()[0][5], 0.5f);
    environment.now += 20.0;
    publish (0.1f);
    lab.poll();
    for (const auto& line : lab.getHistory())
        EXPECT_EQ (line[5], 0.1f);
}

TEST_F (SurfaceLab, HistoryIsZeroed300MsAfterTheLastBlockOrAtOnceWithVisualsOff)
{
    publish (0.4f);
    lab.poll();
    const double start = environment.now;
    // The block keeps its counter here, so these polls do not renew the history. Its age counts
    // from the block's arrival, not from the latest poll, and the limit is inclusive: 300 ms still
    // keeps it, 301 ms does not.
    for (const auto& [after, kept] : { std::pair { 100.0, true }, std::pair { 300.0, true }, std::pair { 301.0, false } })
    {
        environment.now = start + after;
        lab.poll();
        EXPECT_EQ (newest() != 0.0f, kept) << after;
    }
    EXPECT_EQ (lab.getPeak(), 0.0f);
    EXPECT_FALSE (lab.isLive());

    // Refills the history without moving the clock, so the clearing that follows can come only
    // from the quality setting and not from age.
    publish (0.4f);
    lab.poll();
    ASSERT_EQ (newest(), 0.4f);
    processor.setUiVisualQuality (0);
    lab.poll();
    EXPECT_EQ (newest(), 0.0f);
    EXPECT_EQ (lab.getPollInterval(), 125);
}

TEST_F (SurfaceLab, OutputScaleAndIntervalFollowTheirTables)
{
    struct ScaleCase
    {
        float magnitude, scale;
    };
    // The expected scales fit 0.9 divided by the largest magnitude, capped at 8: 0.45 gives 2,
    // while 0.05 would give 18 and is held at 8. An all-zero history also gets the cap, and -1.8
    // counts by its size, giving 0.5.
    for (const auto& c : { ScaleCase { 0.0f, 8.0f }, ScaleCase { 0.05f, 8.0f }, ScaleCase { 0.45f, 2.0f },
                           ScaleCase { 0.9f, 1.0f }, ScaleCase { -1.8f, 0.5f } })
    {
        orvel::ui::SurfaceLiveTest::History h {};
        // One sample in an otherwise zero history has to set the scale, wherever it lies.
        h[7][100] = c.magnitude;
        EXPECT_FLOAT_EQ (orvel::ui::SurfaceLiveTest::outputScale (h), c.scale) << c.magnitude;
    }

    // Indexed by the quality level, 0 to 4.
    const int intervals[5] = { 125, 67, 33, 17, 8 };
    for (int q = 0; q <= 4; ++q)
    {
        // The fixture starts at quality 2, so every pass is a real change, the first one to 0
        // included.
        processor.setUiVisualQuality (q);
        lab.repaint();
        auto image = lab.createComponentSnapshot (lab.getLocalBounds()); // cleans the source image
        ASSERT_FALSE (lab.isSourceDirty());
        // The snapshot was taken after the new quality was set and left the source clean, so it is
        // this poll that notices the change and marks it dirty.
        lab.poll();
        EXPECT_EQ (lab.getPollInterval(), intervals[q]) << q;
        EXPECT_TRUE (lab.isSourceDirty()) << q; // a quality change renders the source again
    }
}

TEST_F (SurfaceLab, LaysOutBothPanelsInModeTwoAndOneInModesZeroAndOne)
{
    // The fixture never sets a size, so this is the size the lab gives itself, and the bounds
    // below follow from it.
    ASSERT_EQ (lab.getWidth(), 1040);
    ASSERT_EQ (lab.getHeight(), 540);
    EXPECT_EQ (lab.getComponentID(), "surface.liveTest.content");
    // The two panels share the width with 18 px margins and a 16 px gap: 18 + 494 = 512, 528 + 494
    // = 1022, and 1040 - 1022 = 18. The bottom margin is 540 - 522 = 18 as well.
    EXPECT_EQ (lab.getSourcePanelBounds(), juce::Rectangle<int> (18, 73, 494, 449));
    EXPECT_EQ (lab.getOutputPanelBounds(), juce::Rectangle<int> (528, 73, 494, 449));
    lab.setMode (0);
    // A single panel takes the whole component less 4 px on each side: 1040 - 8 = 1032 and 540 - 8
    // = 532.
    EXPECT_EQ (lab.getSourcePanelBounds(), juce::Rectangle<int> (4, 4, 1032, 532));
    EXPECT_TRUE (lab.getOutputPanelBounds().isEmpty());
    lab.setMode (1);
    EXPECT_TRUE (lab.getSourcePanelBounds().isEmpty());
    EXPECT_EQ (lab.getOutputPanelBounds(), juce::Rectangle<int> (4, 4, 1032, 532));
    lab.setSize (10, 5); // too small for anything: no negative sizes
    EXPECT_GE (lab.getOutputPanelBounds().getWidth(), 0);
    // The image is thrown away; what counts is that painting gets through with almost no area to
    // draw in.
    lab.createComponentSnapshot (lab.getLocalBounds());
}

TEST_F (SurfaceLab, TheSourceImageIsRenderedOnlyWhenAnInputChanges)
{
    lab.poll();
    lab.createComponentSnapshot (lab.getLocalBounds());
    lab.createComponentSnapshot (lab.getLocalBounds());
    // Two paints share one render: the first one fills the cache and the second reuses it.
    EXPECT_EQ (lab.getSourceRenderCount(), 1);

    lab.poll(); // nothing changed
    publish (0.3f);
    lab.poll(); // a new output trace does not touch the source
    lab.createComponentSnapshot (lab.getLocalBounds());
    EXPECT_EQ (lab.getSourceRenderCount(), 2); // live turned on: the caption changed

    // The lab is already live and the values are the same, so only the counter moves and the
    // source image must survive.
    publish (0.3f);
    lab.poll();
    lab.createComponentSnapshot (lab.getLocalBounds());
    EXPECT_EQ (lab.getSourceRenderCount(), 2);

    // Set before publish() raises the counter, so that the next poll takes the position together
    // with a new block.
    block.wavetablePositions[2] = 0.75f;
    publish (0.3f);
    lab.poll();
    lab.createComponentSnapshot (lab.getLocalBounds());
    EXPECT_EQ (lab.getSourceRenderCount(), 3);
}

TEST_F (SurfaceLab, RendersBackgroundOutlinesAndLines)
{
    OrvelLookAndFeel look;
    lab.setLookAndFeel (&look);
    // As many blocks as the history has lines, so no row is left flat. Each wave is 0.3 radians
    // further on than the one before.
    for (int i = 0; i < 24; ++i)
    {
        // Stamped by hand because publish() can only fill the trace with a constant.
        block.sequence = ++sequence;
        block.activeVoiceCount = 1;
        for (int j = 0; j < 128; ++j)
            block.scope[(size_t) j] = 0.3f * std::sin ((float) j * 0.2f + (float) i * 0.3f);
        block.peakHold = 0.3f;
        lab.poll();
    }
    const auto image = lab.createComponentSnapshot (lab.getLocalBounds());
    writeShot (image, "surface-lab");
    // The look is local to this test and goes before the fixture's lab does, so it has to be
    // detached first.
    lab.setLookAndFeel (nullptr);

    // This pixel lies outside both panels, which start at x 18 and y 73, so it shows the bare
    // background.
    EXPECT_LE (colourDistance (image.getPixelAt (3, 3), juce::Colour (0xff081118)), 6);
    const auto source = lab.getSourcePanelBounds(), output = lab.getOutputPanelBounds();
    EXPECT_LE (colourDistance (image.getPixelAt (source.getX(), source.getCentreY()), juce::Colour (0xff1e4254)), 40);
    // getRight() is one past the last column, so the outline is at 1022 - 1 = 1021.
    EXPECT_LE (colourDistance (image.getPixelAt (output.getRight() - 1, output.getCentreY()), juce::Colour (0xff1e4254)),
               40);
    // Counts the pixels that stand out clearly from the background colour.
    const auto lit = [&image] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += colourDistance (image.getPixelAt (x, y), juce::Colour (0xff081118)) > 120 ? 1 : 0;
        return count;
    };
    // Cuts off the strips above and below the plot and the outline at the sides, so only drawn
    // lines can count. For a 494 by 449 panel that leaves 478 by 390 pixels, of which 3000 are
    // under 2 percent.
    const auto plot = [] (juce::Rectangle<int> p) { return p.withTrimmedTop (31).withTrimmedBottom (28).reduced (8, 0); };
    EXPECT_GT (lit (plot (source)), 3000);
    EXPECT_GT (lit (plot (output)), 3000);
}

// Both panels are kept as images between paints. After each change of what
// they show the lab must paint what a lab painting for the first time paints.
TEST_F (SurfaceLab, ItsKeptImagesFollowTheHistoryTheThemeTheMistAndTheSize)
{
    OrvelLookAndFeel look;
    lab.setLookAndFeel (&look);
    std::vector<orvel::EngineTelemetry> blocks;
    // Also records each block, so that fresh() can replay the same history into a second lab.
    const auto publishWave = [&] (float offset)
    {
        block.sequence = ++sequence;
        block.activeVoiceCount = 1;
        for (int j = 0; j < 128; ++j)
            block.scope[(size_t) j] = 0.3f * std::sin ((float) j * 0.2f + offset);
        block.peakHold = 0.3f;
        blocks.push_back (block);
        lab.poll();
    };
    for (int i = 0; i < 24; ++i)
        publishWave (0.3f * (float) i);

    // Builds the reference image: a second lab on the same processor and look gets the current
    // size and every recorded block, and paints once at the end. It has no kept image to fall back
    // on, so anything stale in the first lab shows up as a difference.
    const auto fresh = [&]
    {
        orvel::ui::SurfaceLiveTest other (processor);
        other.setLookAndFeel (&look);
        other.setSize (lab.getWidth(), lab.getHeight());
        orvel::EngineTelemetry t;
        other.telemetrySource = [&t] (orvel::EngineTelemetry& out) { out = t; };
        // One poll per block, because a poll takes in only the block it finds. The clock stands
        // still meanwhile, so nothing expires.
        for (const auto& b : blocks)
        {
            t = b;
            other.poll();
        }
        auto image = other.createComponentSnapshot (other.getLocalBounds());
        other.setLookAndFeel (nullptr);
        return image;
    };
    // Returns the number of unequal pixels, or -1 for images of different size. As -1 is not 0, a
    // resize counts as a change and a wrongly sized image can never pass as equal.
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return -1;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    auto shown = lab.createComponentSnapshot (lab.getLocalBounds());
    // Read after the first paint, so the check compares against this count and not against a fixed
    // number.
    const int renders = lab.getOutputRenderCount();
    EXPECT_EQ (differing (shown, lab.createComponentSnapshot (lab.getLocalBounds())), 0);
    EXPECT_EQ (lab.getOutputRenderCount(), renders) << "a repaint with nothing changed draws from the kept image";

    // The changes build on one another: the smaller size is painted with the new block, the new
    // theme and the mist off. The theme and size entries do not poll, so the lab has to pick those
    // up by the next paint.
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] {
        { "a new block", [&] { publishWave (1.7f); } },
        { "another theme", [&] { look.setTheme (3); } },
        { "the mist off", [&] { processor.setVectorAtmosphere (0); lab.poll(); } },
        { "a smaller size", [&] { lab.setSize (900, 480); } },
    };
    for (const auto& c : changes)
    {
        c.apply();
        const auto now = lab.createComponentSnapshot (lab.getLocalBounds());
        // Shows that the change is visible at all; without it the comparison with the fresh lab
        // could pass for a change that did nothing.
        EXPECT_NE (differing (shown, now), 0) << c.change;
        EXPECT_EQ (differing (now, fresh()), 0) << c.change;
        shown = now;
    }
    lab.setLookAndFeel (nullptr);
}

TEST (SurfaceLabOnHome, TheSurfaceButtonCyclesThroughTheLabModes)
{
    orvel::test::ScopedEditorEnvironment environment;
    OrvelAudioProcessor processor;
    OrvelDashboard page (processor, 0);
    page.setSize (1600, 915);
    auto* button = dynamic_cast<juce::Button*> (orvel::test::findById (page, "home.vector.liveTest"));
    auto* lab = dynamic_cast<orvel::ui::SurfaceLiveTest*> (orvel::test::findById (page, "home.vector.liveSurface"));
    // The casts give null for a component of another type, so the test stops here before either
    // pointer is used.
    ASSERT_NE (button, nullptr);
    ASSERT_NE (lab, nullptr);
    EXPECT_FALSE (lab->isVisible());

    struct Step
    {
        const char* text;
        bool shown;
        int mode;
    };
    // The button's text names the view now on show. The third click hides the lab but leaves its
    // mode at 1; the next cycle sets it again.
    for (const auto& s : { Step { "2 / SOURCE", true, 0 }, Step { "3 / OUTPUT", true, 1 }, Step { "1 / SURFACE", false, 1 } })
    {
        button->onClick();
        EXPECT_EQ (button->getButtonText(), s.text);
        EXPECT_EQ (lab->isVisible(), s.shown) << s.text;
        EXPECT_EQ (lab->getMode(), s.mode) << s.text;
    }
}

//==============================================================================
class Game : public ::testing::Test
{
protected:
    Game()
    {
        // Pixel positions in the tests below are worked out from this size: the field is 600 - 24
        // = 576 wide, starting at x 12.
        game.setSize (600, 400);
        game.setVisible (true);
    }

    // Clears the wall by its last brick, hit from below: the next level.
    void clearWall()
    {
        // Leaves only brick 0, so that one upward hit empties the wall whatever was standing
        // before.
        for (int i = 0; i < OrvelVectorBreakPanel::brickCount; ++i)
            game.setBrick (i, i == 0);
        game.placeBall (0.07f, 0.14f, 0.0f, -0.5f);
        game.stepBall (0.01f);
        // The new level leaves the ball waiting for a launch. A fatal failure here ends only this
        // helper, not the test that called it.
        ASSERT_FALSE (game.isInPlay());
    }

    // The ball falls past the paddle until it is lost.
    void loseBall()
    {
        // Puts the paddle 0.8 away from the ball, far beyond its reach, and the ball then falls
        // from 1.0 towards 1.05. The paddle stays at 0.9 afterwards.
        game.movePaddle (0.9f);
        game.placeBall (0.1f, 1.0f, 0.0f, 0.5f);
        game.stepBall (0.1f);
    }

    bool press (int key) { return game.keyPressed (juce::KeyPress (key)); }

    // The texts one paint of the game draws.
    juce::StringArray drawnTexts()
    {
        // Has to exist before the snapshot to collect its texts. The look is needed too, since the
        // game paints nothing without it.
        orvel::test::DrawnTexts drawn;
        OrvelLookAndFeel look;
        game.setLookAndFeel (&look);
        game.createComponentSnapshot (game.getLocalBounds());
        game.setLookAndFeel (nullptr);
        return drawn.texts;
    }

    orvel::test::ScopedEditorEnvironment environment;
    OrvelVectorBreakPanel game;
};

TEST_F (Game, LaunchSpeedGrowsByLevelUpToTheCap)
{
    struct Case
    {
        int level;
        float vy;
    };
    // The level carries over from case to case, so the cases must be in rising order. The expected
    // speeds fit 0.55 + 0.035 * (level - 1): 0.69 at level 5, and 0.97 at level 13, which is held
    // at 0.95.
    int level = 1;
    for (const auto& c : { Case { 1, -0.55f }, Case { 2, -0.585f }, Case { 5, -0.69f }, Case { 13, -0.95f },
                           Case { 16, -0.95f } })
    {
        while (level < c.level)
        {
            clearWall();
            ++level;
        }
        ASSERT_EQ (game.getLevel(), c.level);
        game.launchOrRestart();
        EXPECT_FLOAT_EQ (game.getVelocity().x, 0.22f) << c.level;
        EXPECT_NEAR (game.getVelocity().y, c.vy, 1.0e-5f) << c.level;
        EXPECT_EQ (game.getBall(), juce::Point<float> (game.getPaddleX(), 0.9f));
    }
}

TEST_F (Game, PaddleCatchesWithinItsReachAndSteersByTheOffset)
{
    struct Case
    {
        float offset, speed;
        bool caught;
        float vx, vy;
    };
    const float s = 0.5f;
    // 0.112 is taken as the nearest float distance at or above it: the reach
    // itself is a float, and a rounded-down 0.112 would still be caught.
    const float beyondReach = std::nextafter (0.5f + 0.112f, 1.0f) - 0.5f;
    // Offsets 0.1 and -0.111 both send 0.8 of the speed sideways, so steering saturates before the
    // edge of the reach. At speed 0.5 the rest is sqrt(0.25 - 0.16) = 0.3 upwards. At 0.2 it would
    // be only 0.12, and the expected sqrt(0.08) = 0.2828 shows a floor that keeps the ball from
    // flying almost flat.
    for (const auto& c : { Case { 0.0f, s, true, 0.0f, -s }, Case { 0.1f, s, true, 0.4f, -0.3f },
                           Case { -0.111f, s, true, -0.4f, -0.3f }, Case { beyondReach, s, false, 0.0f, s },
                           Case { 0.1f, 0.2f, true, 0.16f, -0.2828427f } })
    {
        game.movePaddle (0.5f);
        game.placeBall (0.5f + c.offset, 0.927f, 0.0f, c.speed);
        game.stepBall (0.02f);
        EXPECT_NEAR (game.getVelocity().x, c.vx, 1.0e-5f) << c.offset;
        EXPECT_NEAR (game.getVelocity().y, c.vy, 1.0e-5f) << c.offset;
        if (c.caught)
        {
            // The step alone would take the ball to 0.937 at speed 0.5; a catch lifts it back to
            // 0.928, clear of the paddle.
            EXPECT_FLOAT_EQ (game.getBall().y, 0.928f);
        }
    }
}

TEST_F (Game, BricksScoreByRowOnePerSubStepAndTheWallGivesTheNextLevel)
{
    // Top row from below scores 50 and turns the ball down.
    game.placeBall (0.07f, 0.14f, 0.0f, -0.5f);
    // Bricks are numbered row by row, nine to a row, so 9, 18, 27 and 36 are those below brick 0.
    // With them gone the ball can touch only the top one.
    game.setBrick (9, false);
    game.setBrick (18, false);
    game.setBrick (27, false);
    game.setBrick (36, false);
    game.stepBall (0.01f);
    EXPECT_EQ (game.getScore(), 50);
    EXPECT_FALSE (game.hasBrick (0));
    EXPECT_GT (game.getVelocity().y, 0.0f);

    // Between bricks 1 and 2 of the top row: only the first in index order goes.
    game.placeBall (0.127f + 0.106f, 0.14f, 0.0f, -0.5f);
    game.stepBall (0.01f);
    EXPECT_FALSE (game.hasBrick (1));
    EXPECT_TRUE (game.hasBrick (2));
    // Up by 50 and not 100, so the second brick in touch was not scored either.
    EXPECT_EQ (game.getScore(), 100);

    // The bottom row from above scores 10.
    game.setBrick (31, false);
    // Brick 40 is row 4, column 4, and brick 31, cleared above, is directly over it, which leaves
    // the way from above open.
    game.placeBall (0.07f + 0.106f * 4.0f, 0.283f, 0.0f, 0.5f);
    game.stepBall (0.01f);
    EXPECT_EQ (game.getScore(), 110);
    EXPECT_FALSE (game.hasBrick (40));
    EXPECT_LT (game.getVelocity().y, 0.0f);
}

TEST_F (Game, PlayingAWholeWallScores1350AndRaisesTheLevel)
{
    // A paddle that follows the ball with a changing offset plays the wall off.
    std::mt19937 random (7);
    // Stays within the paddle's reach of 0.112, so the paddle keeps catching. The sequence may
    // differ between standard libraries, so the checks below must hold for any path the ball
    // takes.
    std::uniform_real_distribution<float> offset (-0.09f, 0.09f);
    game.launchOrRestart();
    float aim = 0.0f;
    // The step limit turns a ball caught in an endless loop into a failed check instead of a
    // hanging test.
    for (int step = 0; step < 2000000 && game.getLevel() == 1 && ! game.isGameOver(); ++step)
    {
        // Redrawn on the way up and held on the way down, so the paddle does not jump about under
        // a falling ball. Changing it varies the angles, so the ball gets to every brick.
        if (game.getVelocity().y < 0.0f)
            aim = offset (random);
        game.movePaddle (game.getBall().x - aim);
        game.stepBall (1.0f / 240.0f);
        if (! game.isInPlay() && game.getLevel() == 1)
            game.launchOrRestart();
    }
    EXPECT_EQ (game.getLevel(), 2);
    // Nine bricks in each row at 50, 40, 30, 20 and 10 points: 9 * 150 = 1350.
    EXPECT_EQ (game.getScore(), 1350);
    EXPECT_EQ (game.getLives(), 3);
    EXPECT_EQ (game.bricksLeft(), OrvelVectorBreakPanel::brickCount);
    EXPECT_FALSE (game.isInPlay());
}

TEST_F (Game, TheThirdLostBallEndsTheGameAndSpaceStartsAFreshOne)
{
    game.launchOrRestart();
    // Gives the score something to lose, so that the reset to 0 further down proves something.
    game.placeBall (0.3f, 0.1f, 0.0f, -0.5f);
    game.stepBall (0.01f); // scores a brick
    ASSERT_GT (game.getScore(), 0);
    for (int lost = 1; lost <= 3; ++lost)
    {
        // No launch is needed between losses, because placeBall() puts the ball back into play by
        // itself.
        loseBall();
        EXPECT_EQ (game.getLives(), 3 - lost);
        EXPECT_FALSE (game.isInPlay());
        EXPECT_EQ (game.isGameOver(), lost == 3);
        if (lost < 3)
        {
            EXPECT_EQ (game.getBall(), juce::Point<float> (0.9f, 0.9f)); // resting on the paddle
        }
    }

    const auto texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("GAME OVER"));
    EXPECT_TRUE (texts.contains ("Space / click to launch"));

    // One press does both: it resets the finished game and launches the ball.
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (game.getScore(), 0);
    EXPECT_EQ (game.getLives(), 3);
    EXPECT_EQ (game.getLevel(), 1);
    // The lost balls left the paddle at 0.9, so 0.5 shows that it was centred again.
    EXPECT_EQ (game.getPaddleX(), 0.5f);
    EXPECT_EQ (game.bricksLeft(), OrvelVectorBreakPanel::brickCount);
    EXPECT_TRUE (game.isInPlay());
    EXPECT_FALSE (game.isPaused());
    EXPECT_TRUE (game.isTicking());
}

TEST_F (Game, KeysAndClicksMoveThroughTheStatesAndTheTimerRunsOnlyWhilePlaying)
{
    EXPECT_FALSE (game.isTicking());
    // False leaves the key for others to handle; the arrow key is the game's own.
    EXPECT_FALSE (press ('a'));
    EXPECT_TRUE (press (juce::KeyPress::leftKey));

    // READY: the ball follows the paddle; a click launches from where it points.
    game.mouseMove (mouseAt (game, { 12.0f + 0.25f * 576.0f, 200.0f }));
    // The field starts 12 px in and is 576 px wide, so x = 156 is a quarter of the way across.
    EXPECT_FLOAT_EQ (game.getPaddleX(), 0.25f);
    EXPECT_FLOAT_EQ (game.getBall().x, 0.25f);
    game.mouseMove (mouseAt (game, { 0.0f, 200.0f }));
    // Pixel 0 lies left of the field, at about -0.02, and the paddle's centre stops at 0.1.
    EXPECT_FLOAT_EQ (game.getPaddleX(), 0.1f);
    game.mouseDown (mouseAt (game, { 12.0f + 0.5f * 576.0f, 200.0f }));
    EXPECT_TRUE (game.isInPlay());
    EXPECT_FALSE (game.isPaused());
    EXPECT_TRUE (game.isTicking());
    EXPECT_EQ (game.getPauseButton().getButtonText(), "PAUSE");

    // A tick after a long stall moves the ball by 50 ms at most.
    environment.now += 1000.0;
    game.tick();
    // The full second would have moved the ball by 0.55; with the cap it moves 0.55 * 0.05 =
    // 0.0275, to 0.8725.
    EXPECT_NEAR (game.getBall().y, 0.9f - 0.55f * 0.05f, 1.0e-4f);

    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (game.isPaused());
    EXPECT_FALSE (game.isTicking());
    EXPECT_EQ (game.getPauseButton().getButtonText(), "PLAY");
    EXPECT_TRUE ((bool) game.getProperties()["paused"]);
    const auto frozen = game.getBall();
    // Lets time pass, so a tick that ignored the pause would move the ball.
    environment.now += 40.0;
    game.tick();
    EXPECT_EQ (game.getBall(), frozen);

    game.mouseDown (mouseAt (game, { 300.0f, 200.0f })); // a click while paused resumes only
    EXPECT_FALSE (game.isPaused());
    EXPECT_TRUE (game.isInPlay());
    game.getPauseButton().onClick();
    EXPECT_TRUE (game.isPaused());
    game.getPauseButton().onClick();
    EXPECT_FALSE (game.isPaused());

    // Hiding pauses; showing again says PAUSED and how to resume; state is kept.
    const int score = game.getScore();
    // Set before setVisible(), since the game reacts during that call and has to find the matching
    // state.
    environment.showing = false;
    game.setVisible (false);
    EXPECT_TRUE (game.isPaused());
    EXPECT_FALSE (game.isTicking());
    environment.showing = true;
    game.setVisible (true);
    EXPECT_TRUE (game.isPaused());
    EXPECT_TRUE (game.isInPlay());
    EXPECT_EQ (game.getScore(), score);
    const auto texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("PAUSED"));
    EXPECT_TRUE (texts.contains ("Space / click to resume"));

    // Focus loss pauses; Escape closes and tells the page.
    press (juce::KeyPress::spaceKey);
    EXPECT_FALSE (game.isPaused());
    game.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_TRUE (game.isPaused());
    int closed = 0;
    game.onClose = [&closed] { ++closed; };
    // Resumes first; otherwise the game would still be paused from the focus loss and the check
    // after Escape would prove nothing.
    press (juce::KeyPress::spaceKey);
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (game.isVisible());
    EXPECT_TRUE (game.isPaused());
    EXPECT_FALSE (game.isTicking());
}

TEST_F (Game, ALostBallOrAClearedWallStopsTheTimer)
{
    press (juce::KeyPress::spaceKey);
    ASSERT_TRUE (game.isTicking());
    // One 20 ms tick takes the ball from 1.035 to 1.045, below the paddle and out of the field.
    game.placeBall (0.5f, 1.035f, 0.0f, 0.5f);
    environment.now += 20.0;
    game.tick();
    EXPECT_FALSE (game.isInPlay());
    EXPECT_EQ (game.getLives(), 2);
    EXPECT_TRUE (game.isPaused());
    EXPECT_FALSE (game.isTicking());
}

TEST_F (Game, RendersItsFieldOnlyWithTheProjectLook)
{
    auto plain = game.createComponentSnapshot (game.getLocalBounds());
    EXPECT_EQ (plain.getPixelAt (300, 200).getAlpha(), 0); // nothing without the look

    OrvelLookAndFeel look;
    game.setLookAndFeel (&look);
    const auto& palette = look.getPalette();
    game.launchOrRestart();
    game.setPaused (false);
    // With no velocity the ball stays exactly where the pixel check looks for it.
    game.placeBall (0.3f, 0.6f, 0.0f, 0.0f);
    game.setBrick (4, false);
    const auto image = game.createComponentSnapshot (game.getLocalBounds());
    writeShot (image, "vector-break");
    game.setLookAndFeel (nullptr);

    const float pw = 576.0f, ph = 312.0f;
    // Turns field coordinates into pixels: (0.3, 0.6) becomes x 184 and y 245.
    const auto at = [&] (float u, float v) { return image.getPixelAt ((int) (12.0f + u * pw), (int) (58.0f + v * ph)); };
    EXPECT_LE (colourDistance (at (0.5f, 0.948f), palette.getColourSlot (10)), 30); // paddle
    EXPECT_LE (colourDistance (at (0.3f, 0.6f), palette.getColourSlot (7)), 30);    // ball
    // The column is i % 9 and the row i / 9; the offsets are half a brick's width and height.
    const auto brickCentre = [] (int i)
    {
        return juce::Point<float> (OrvelVectorBreakPanel::brickLeft (i % 9) + 0.049f,
                                   OrvelVectorBreakPanel::brickTop (i / 9) + 0.018f);
    };
    const auto body = [&] (int i) { return at (brickCentre (i).x, brickCentre (i).y); };
    // Compares distances instead of pinning exact colours: brick 3 must be nearer its row's colour
    // than the gap left by brick 4, and brick 9, the first of the second row, nearer slot 11 than
    // the top row's slot 10.
    EXPECT_LT (colourDistance (body (3), palette.getColourSlot (10)), colourDistance (body (4), palette.getColourSlot (10)));
    EXPECT_LT (colourDistance (body (9), palette.getColourSlot (11)), colourDistance (body (9), palette.getColourSlot (10)));
}
} // namespace
