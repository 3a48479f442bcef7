// The DODEZE DAZO field's one-pass layer composite and glow stretch, and the
// field a page shows after each of its inputs changes, which must be the
// field a page opened with that input shows.
#include "ParameterTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/home/FieldComposite.h"
#include "ui/home/OrvelDashboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Premultiplied pixels of every alpha, with transparent and opaque runs.
juce::Image pattern (int w, int h, int seed, bool opaque)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int kind = (x / 5 + y / 3 + seed) % 4;
            const auto alpha = opaque || kind == 3 ? (juce::uint8) 255 : (kind == 0 ? (juce::uint8) 0 : (juce::uint8) random.nextInt (256));
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) random.nextInt (256), alpha));
        }
    return image;
}

// The largest difference of a stored (premultiplied) channel: unpremultiplied
// colours would magnify roundings of nearly transparent pixels.
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int c = 0; c < 4; ++c)
                largest = std::max (largest, std::abs ((int) da.getPixelPointer (x, y)[c] - (int) db.getPixelPointer (x, y)[c]));
    return largest;
}
} // namespace

TEST (FieldComposite, MatchesDrawingTheLayersOneByOne)
{
    const auto base = pattern (40, 30, 1, true);
    const auto glow = pattern (24, 20, 2, false), surface = pattern (24, 20, 3, false);
    const juce::Point<int> origin (9, 6);
    // Opacities either side of the context's full-blend threshold, and ones that round to alpha 0.
    for (const float brightness : { 1.0f, 0.75f, 0.3f, 0.0015f, 0.99f, 0.995f })
    {
        const orvel::ui::FieldLayer layers[] = { { &glow, 0.62f }, { &surface, 1.0f }, { &surface, brightness } };
        juce::Image composed (juce::Image::ARGB, 24, 20, false);
        ASSERT_TRUE (orvel::ui::composeFieldLayers (composed, base, origin, layers, 3));

        auto drawn = base.createCopy();
        {
            juce::Graphics g (drawn);
            for (const auto& layer : layers)
            {
                g.setOpacity (layer.opacity);
                g.drawImageAt (*layer.image, origin.x, origin.y);
            }
        }
        EXPECT_EQ (largestDifference (composed, drawn.getClippedImage ({ origin.x, origin.y, 24, 20 }), composed.getBounds()), 0)
            << brightness;
    }

    // A see-through base would mix with what lies under it: refused.
    juce::Image out (juce::Image::ARGB, 24, 20, false);
    const orvel::ui::FieldLayer one[] = { { &surface, 1.0f } };
    EXPECT_FALSE (orvel::ui::composeFieldLayers (out, pattern (40, 30, 4, false), origin, one, 1));
    EXPECT_FALSE (orvel::ui::composeFieldLayers (out, base, { 20, 12 }, one, 1)); // the field reaches past the base
}

TEST (FieldComposite, BilinearStretchIsTheRenderersWithinARounding)
{
    // The glow's quarter size to the field, odd sizes included.
    for (const auto [w, h, sw, sh] : { std::array<int, 4> { 159, 94, 638, 379 }, std::array<int, 4> { 7, 5, 30, 21 },
                                       std::array<int, 4> { 2, 2, 9, 9 } })
    {
        auto source = pattern (w, h, 5, false);
        // A blurred glow is smooth: soften the noise so a rounding stays a rounding.
        source = juce::Image (source).rescaled (std::max (1, w / 2), std::max (1, h / 2)).rescaled (w, h);
        juce::Image reference (juce::Image::ARGB, sw, sh, true);
        {
            juce::Graphics g (reference);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (source, reference.getBounds().toFloat());
        }
        const auto stretched = orvel::ui::resizeBilinear (source, sw, sh);
        ASSERT_EQ (stretched.getBounds(), reference.getBounds());
        EXPECT_LE (largestDifference (stretched, reference, reference.getBounds()), 2) << w << " x " << h;
    }
    // A glow lit only in a band of rows: the rows next to the band take their share of it.
    {
        juce::Image band (juce::Image::ARGB, 12, 9, true);
        {
            juce::Graphics g (band);
            g.setColour (juce::Colour (0x80402010));
            g.fillRect (0, 3, 12, 3);
        }
        juce::Image reference (juce::Image::ARGB, 48, 36, true);
        {
            juce::Graphics g (reference);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (band, reference.getBounds().toFloat());
        }
        const auto stretched = orvel::ui::resizeBilinear (band, 48, 36);
        EXPECT_LE (largestDifference (stretched, reference, reference.getBounds()), 2);
        EXPECT_EQ (stretched.getPixelAt (20, 0).getARGB(), 0u);
        EXPECT_NE (stretched.getPixelAt (20, 11).getAlpha(), 0); // half way into the clear row above the band
    }
    EXPECT_FALSE (orvel::ui::resizeBilinear ({}, 10, 10).isValid());
    EXPECT_FALSE (orvel::ui::resizeBilinear (pattern (4, 4, 6, true), 0, 10).isValid());
}

namespace
{
class FieldInputs : public ::testing::Test
{
protected:
    FieldInputs()
    {
        savedClock = orvel::ui::editorEnvironment().nowMs;
        orvel::ui::editorEnvironment().nowMs = [this] { return now; };
    }
    ~FieldInputs() override { orvel::ui::editorEnvironment().nowMs = savedClock; }

    struct Page
    {
        OrvelAudioProcessor processor;
        std::unique_ptr<OrvelDashboard> dashboard;
    };

    std::unique_ptr<Page> open (int style, const std::function<void (Page&)>& before = {})
    {
        auto page = std::make_unique<Page>();
        page->processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        page->processor.setUiVisualQuality (2);
        page->processor.setVectorSurfaceStyle (style);
        page->processor.setVectorAtmosphere (7);
        if (before)
            before (*page);
        page->dashboard = std::make_unique<OrvelDashboard> (page->processor, 0);
        page->dashboard->setSize (1600, 915);
        if (before)
            before (*page);
        page->dashboard->tick (now += 100.0);
        return page;
    }

    juce::Image paintField (Page& page)
    {
        auto& d = *page.dashboard;
        juce::Image image (juce::Image::ARGB, d.getWidth(), d.getHeight(), true);
        {
            juce::Graphics g (image);
            d.paintEntireComponent (g, true);
        }
        return image.getClippedImage (d.getHomeLayout().vectorCore).createCopy();
    }

    double now = 1000.0;
    std::function<double()> savedClock;
};
} // namespace

// Each input of the kept images (a parameter, the sculpt, the theme, the
// size, the quality, the atmosphere), changed on a painted page, gives the
// field of a page opened with it.
TEST_F (FieldInputs, AChangedInputShowsWhatAFreshPageShows)
{
    struct Case
    {
        const char* name;
        std::function<void (Page&)> change;
    };
    const Case cases[] = {
        { "wavetable position", [] (Page& p) { orvel::test::setPlainValue (p.processor.parameterState, "wavetablePosition", 70.0f); } },
        { "sculpt", [] (Page& p)
          {
              orvel::test::setPlainValue (p.processor.parameterState, "vectorSculptMode", 2.0f);
              orvel::test::setPlainValue (p.processor.parameterState, "vectorSculptAmount", 80.0f);
          } },
        { "theme", [] (Page& p) { if (p.dashboard) p.dashboard->setTheme (2); } },
        { "size", [] (Page& p) { if (p.dashboard) p.dashboard->setSize (1400, 860); } },
        { "quality", [] (Page& p) { p.processor.setUiVisualQuality (4); } }, // Zudov Ered keeps its image size
        { "atmosphere", [] (Page& p) { p.processor.setVectorAtmosphere (6); } },
    };
    for (const int style : { 0, 1 })
        for (const auto& c : cases)
        {
            const auto where = juce::String (c.name) + " style " + juce::String (style);
            auto changed = open (style);
            const auto before = paintField (*changed);
            c.change (*changed);
            changed->dashboard->tick (now += 100.0);
            const auto after = paintField (*changed);
            auto fresh = open (style, c.change);
            fresh->dashboard->tick (now += 100.0); // the same animation clocks
            const auto expected = paintField (*fresh);
            ASSERT_EQ (after.getBounds(), expected.getBounds()) << where;
            EXPECT_EQ (largestDifference (after, expected, expected.getBounds()), 0) << where;
            if (before.getBounds() == after.getBounds())
            {
                EXPECT_GT (largestDifference (before, after, after.getBounds()), 8) << where; // the change shows
            }
        }
}

// A held note brightens the surface and its glow tick by tick: the kept
// composite follows the level, and a repaint without a tick keeps it.
TEST_F (FieldInputs, ARisingLevelRecomposesTheField)
{
    orvel::EngineTelemetry note;
    note.activeVoiceCount = 1;
    note.peakHold = 0.5f;
    note.velocity = 0.8f;
    note.envelopes[0].level = 0.7f;
    for (const int style : { 0, 1 })
    {
        auto page = open (style);
        page->dashboard->telemetrySource = [&note] (orvel::EngineTelemetry& out) { out = note; };
        juce::Image shown, first;
        for (int k = 0; k < 6; ++k)
        {
            ++note.sequence;
            page->dashboard->tick (now += 50.0);
            shown = paintField (*page);
            if (k == 0)
                first = shown;
        }
        EXPECT_GT (largestDifference (first, shown, shown.getBounds()), 8) << style;
        EXPECT_EQ (largestDifference (shown, paintField (*page), shown.getBounds()), 0) << style;
    }
}
