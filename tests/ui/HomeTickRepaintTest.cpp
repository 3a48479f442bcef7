// The HOME page's playing tick: a part is repainted when, and only when, what
// it shows changed, and what a tick's partial repaint leaves on the page is
// what a fresh paint of the whole page draws.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/home/HomePanels.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using Areas = juce::RectangleList<int>;

juce::Image paintWhole (OrvelDashboard& page)
{
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    juce::Graphics g (image);
    page.paintEntireComponent (g, true);
    return image;
}

// Pixels inside `within` whose channels differ by more than the antialiasing a
// clip edge gives (a stale part differs by far more).
int pixelsDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> within)
{
    int count = 0;
    within = within.getIntersection (a.getBounds());
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()) });
            count += d > 3 ? 1 : 0;
        }
    return count;
}

class HomePlayingTick : public ::testing::Test
{
protected:
    HomePlayingTick()
    {
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        processor.setUiVisualQuality (2);
        telemetry.activeVoiceCount = 1;
        telemetry.peakHold = 0.5f;
        telemetry.velocity = 0.8f;
        telemetry.envelopes[0] = { 0.7f, 1.0f, 4 };
        for (size_t i = 0; i < telemetry.scope.size(); ++i)
            telemetry.scope[i] = 0.5f * std::sin (0.2f * (float) i);
        page.setSize (1600, 915);
        page.telemetrySource = [this] (orvel::EngineTelemetry& out) { out = telemetry; };
        page.onAreaRepaint = [this] (juce::Rectangle<int> area) { areas.add (area); };
        // A held note settles: the level and the bands stop moving.
        for (int i = 0; i < 12; ++i)
            tick();
        shown = paintWhole (page);
    }

    // One tick with a new snapshot; the areas it asks to repaint.
    const Areas& tick()
    {
        areas.clear();
        ++telemetry.sequence;
        page.tick (now += 33.0);
        return areas;
    }

    // What the window shows after painting the tick's areas over the last picture.
    void paintAreas()
    {
        juce::Graphics g (shown);
        g.reduceClipRegion (areas);
        page.paintEntireComponent (g, true);
    }

    juce::Rectangle<int> fieldArea() const
    {
        return page.getVectorFieldBounds().expanded (4).getIntersection (page.getHomeLayout().vectorCore);
    }

    juce::Rectangle<int> stripShape (int k) const { return page.getOscillatorShapeBounds (k); }
    juce::Rectangle<int> filterPlot (int f) const
    {
        const auto r = page.getHomeLayout().filters[(size_t) f];
        return { r.getX() + 16, r.getY() + 72, (2 * r.getWidth() - 80) / 3, r.getHeight() - 168 };
    }
    juce::Rectangle<int> modulationBox() const
    {
        const auto s = page.getHomeLayout().scenes;
        return { s.getX() + 163, s.getY() + 62, s.getWidth() - 178, s.getHeight() - 142 };
    }
    juce::Rectangle<int> outputBox() const
    {
        const auto s = page.getHomeLayout().soundDna;
        return { s.getX() + 14, s.getY() + 34, s.getWidth() - 28, 80 };
    }

    OrvelAudioProcessor processor;
    OrvelDashboard page { processor, 0 };
    orvel::EngineTelemetry telemetry;
    double now = 1000.0;
    Areas areas;
    juce::Image shown;
};

TEST_F (HomePlayingTick, HeldNoteWithNothingChangedRepaintsOnlyTheField)
{
    const int full = page.getRepaintCount();
    for (int i = 0; i < 3; ++i)
    {
        const auto& asked = tick();
        ASSERT_EQ (asked.getNumRectangles(), 1) << "tick " << i;
        EXPECT_EQ (asked.getBounds(), fieldArea());
    }
    EXPECT_EQ (page.getRepaintCount(), full);
}

TEST_F (HomePlayingTick, EachChangedInputRepaintsItsPartAsAFreshPaintDrawsIt)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<juce::Rectangle<int>()> part;
    };
    const Case cases[] = {
        { "oscillator B's phase", [this] { telemetry.oscillatorPhases[1] = 0.37f; }, [this] { return stripShape (1); } },
        { "oscillator D's table position", [this] { telemetry.wavetablePositions[3] = 0.8f; },
          [this] { return stripShape (3); } },
        { "filter 1's live cutoff", [this] { telemetry.filterCutoffHz[0] = 900.0f; }, [this] { return filterPlot (0); } },
        { "filter 1's live resonance", [this] { telemetry.filterResonance[0] = 0.9f; },
          [this] { return filterPlot (0); } },
        { "the envelope's playhead", [this] { telemetry.envelopes[0] = { 0.4f, 0.5f, 3 }; },
          [this] { return modulationBox(); } },
        { "the output trace", [this] { telemetry.scope[7] = -0.45f; }, [this] { return outputBox(); } },
        { "a modulated (frame) attack time",
          [this]
          {
              auto* frame = new juce::DynamicObject();
              frame->setProperty ("attackMs", 900.0);
              page.getProperties().set (orvel::ui::properties::effectiveFrame, juce::var (frame));
          },
          [this] { return modulationBox(); } },
        { "the note's level", [this] { telemetry.envelopes[0].level = 0.2f; }, [this] { return stripShape (0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = paintWhole (page);
        c.change();
        const auto& asked = tick();
        const auto part = c.part();
        EXPECT_TRUE (asked.intersects (part));
        paintAreas();
        const auto fresh = paintWhole (page);
        EXPECT_GT (pixelsDiffering (before, fresh, part), 0) << "the change shows in its part";
        EXPECT_EQ (pixelsDiffering (shown, fresh, page.getLocalBounds()), 0);
        // Once a gliding level has settled, a tick with nothing new repaints only the field.
        for (int i = 0; i < 40; ++i)
        {
            tick();
            paintAreas();
        }
        EXPECT_EQ (tick().getBounds(), fieldArea());
        paintAreas();
    }
}

// The tick skips what cannot have moved: an oscillator's preview while neither
// its parameters nor the published frame changed, the parts that read only
// parameters while none was written. Each such input still shows at the next tick.
TEST_F (HomePlayingTick, InputsBehindTheTicksShortcutsStillShowAtTheNextTick)
{
    const auto write = [this] (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    write ("osc3Engine", 1.0f); // a shaped engine, whose preview follows CHARACTER
    for (int i = 0; i < 40; ++i)
    {
        tick();
        paintAreas();
    }
    const auto before = paintWhole (page);

    // A modulated CHARACTER reaches oscillator C's strip through the frame alone.
    auto* frame = new juce::DynamicObject();
    frame->setProperty ("osc3Character", 95.0);
    page.getProperties().set (orvel::ui::properties::effectiveFrame, juce::var (frame));
    EXPECT_TRUE (tick().intersects (stripShape (2)));
    paintAreas();
    const auto fresh = paintWhole (page);
    EXPECT_GT (pixelsDiffering (before, fresh, stripShape (2)), 0) << "the new shape shows";
    EXPECT_EQ (pixelsDiffering (shown, fresh, stripShape (2)), 0);

    // A scene that now moves filter 1's cutoff shows its SCENE / MANUAL switch.
    auto* sceneCutoff = page.findChildWithID ("home.filter1.sceneCutoff");
    ASSERT_NE (sceneCutoff, nullptr);
    tick();
    EXPECT_FALSE (sceneCutoff->isVisible());
    write ("homeSceneBank", 1.0f);
    write ("vectorAmount", 60.0f);
    tick();
    EXPECT_TRUE (sceneCutoff->isVisible());
}

// With SCENES open, a held note leaves the scene field alone; a moved input
// (the modulated base, the selected corner) repaints it as a fresh paint draws it.
TEST_F (HomePlayingTick, SceneFieldRepaintsOnlyWhenWhatItShowsChanged)
{
    auto* open = dynamic_cast<juce::Button*> (page.findChildWithID ("home.scenes.open"));
    ASSERT_NE (open, nullptr);
    open->onClick();
    // The field: left in the scene section, below the scene name.
    const auto s = page.getHomeLayout().scenes;
    const juce::Rectangle<int> field (s.getX() + 25, s.getY() + 106, 130, std::max (s.getHeight() - 210, 45));
    ASSERT_FALSE (field.isEmpty());
    shown = paintWhole (page);
    tick();
    paintAreas();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (tick().intersects (field)) << "still tick " << i;

    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "the modulated base",
          [this]
          {
              auto* frame = new juce::DynamicObject();
              frame->setProperty ("vectorX", 85.0);
              frame->setProperty ("vectorY", 20.0);
              page.getProperties().set (orvel::ui::properties::effectiveFrame, juce::var (frame));
          } },
        // Written straight into the state, as a restored preset does.
        { "corner B's colour",
          [this]
          {
              orvel::ui::writeSceneMetadata (processor.parameterState.state, orvel::ui::sceneColourKey (0, 1), 3,
                                             nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = paintWhole (page);
        c.change();
        EXPECT_TRUE (tick().intersects (field));
        paintAreas();
        const auto fresh = paintWhole (page);
        EXPECT_GT (pixelsDiffering (before, fresh, field), 0) << "the change shows";
        EXPECT_EQ (pixelsDiffering (shown, fresh, field), 0);
        EXPECT_FALSE (tick().intersects (field));
        paintAreas();
    }
}

// Theme, language and size change what the animated parts draw without a
// telemetry change: the next tick repaints them and they match a fresh paint.
TEST_F (HomePlayingTick, ThemeLanguageAndSizeRepaintTheAnimatedParts)
{
    const auto previousLanguage = orvel::ui::getPreferredLanguage();
    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "theme", [this] { page.setTheme (5); } },
        { "language", [] { ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("de", false)); } },
        { "size", [this] { page.setSize (1500, 880); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        shown = juce::Image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
        tick();
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE (areas.containsRectangle (page.getOscillatorShapeBounds (k).reduced (8))) << k;
        for (int f = 0; f < 2; ++f)
            EXPECT_TRUE (areas.intersects (filterPlot (f))) << f;
        paintAreas();
        const auto fresh = paintWhole (page);
        for (const auto& area : areas)
            EXPECT_EQ (pixelsDiffering (shown, fresh, area), 0);
    }
    orvel::ui::setInterfaceLanguage (previousLanguage, false);
}
} // namespace

// At rest (nothing sounding, nothing moving) the page asks for no repaint at
// all, whatever the atmosphere switches say, whether the engine still
// publishes silent snapshots or none.
TEST (HomeRestingTick, NothingSoundingOrMovingRepaintsNothing)
{
    for (const bool publishing : { true, false })
    {
        SCOPED_TRACE (publishing ? "silent snapshots" : "no snapshots");
        OrvelAudioProcessor processor;
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        processor.setUiVisualQuality (2);
        ASSERT_EQ (processor.getVectorAtmosphere(), 7); // mist, halos and plasma all on
        OrvelDashboard page { processor, 0 };
        page.setSize (1600, 915);
        orvel::EngineTelemetry telemetry;
        page.telemetrySource = [&] (orvel::EngineTelemetry& out)
        {
            if (publishing)
                ++telemetry.sequence;
            out = telemetry;
        };
        Areas areas;
        page.onAreaRepaint = [&] (juce::Rectangle<int> area) { areas.add (area); };

        double now = 1000.0;
        for (int i = 0; i < 30; ++i) // the first ticks pick up the state
            page.tick (now += 33.0);
        areas.clear();
        const int full = page.getRepaintCount();
        for (int i = 0; i < 30; ++i)
            page.tick (now += 33.0);
        EXPECT_TRUE (areas.isEmpty()) << areas.getBounds().toString().toStdString();
        EXPECT_EQ (page.getRepaintCount(), full);
    }
}
