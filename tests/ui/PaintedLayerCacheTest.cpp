/*
 * Checks two ways of putting a painted layer onto a target: PaintedLayerCache, which runs a paint
 * callback and keeps the result for later draws, and LayerRuns, which copies a layer's pixels
 * itself or declines. The cache tests count callback runs, since a draw served from the cache
 * leaves the counter alone, and read back a pixel to see that the target still looks right. The
 * LayerRuns test compares whole images with what drawImageAt gives over a table of graphics
 * states.
 */
#include "ui/foundation/PaintedLayerCache.h"

#include "ImageCompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
// Paints a translucent square through the cache onto a red image and returns the centre pixel.
juce::Colour paintOverRed (orvel::ui::PaintedLayerCache& cache, juce::Colour fill, juce::Rectangle<float> area,
                           juce::Rectangle<float> opaqueInterior, int* paints)
{
    // A fresh image for each call, so the pixel returned can only come from this draw, even when
    // the cache answers without painting.
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::red);
    orvel::ui::LayerKey key;
    // The key holds the colour only; the area goes to draw separately.
    key.add (fill);
    cache.draw (
        g, area, key,
        [&] (juce::Graphics& target)
        {
            ++*paints;
            target.setColour (fill);
            target.fillRect (area);
        },
        opaqueInterior);
    // For the 60 x 40 area at (20, 30) this is pixel (50, 50), well inside an opaque interior
    // reduced by 4.
    return image.getPixelAt ((int) area.getCentreX(), (int) area.getCentreY());
}

TEST (PaintedLayerCache, BlitsHitsAndBlendsALayerThatIsNotOpaqueWhereItWasToldItWould)
{
    orvel::ui::PaintedLayerCache cache (1 << 20);
    int paints = 0;
    const auto translucentBlue = juce::Colours::blue.withAlpha (0.5f);
    const juce::Rectangle<float> area (20.0f, 30.0f, 60.0f, 40.0f);

    // Declared opaque inside but translucent: the red beneath must show through.
    const auto first = paintOverRed (cache, translucentBlue, area, area.reduced (4.0f), &paints);
    const auto again = paintOverRed (cache, translucentBlue, area, area.reduced (4.0f), &paints);
    EXPECT_EQ (paints, 1);
    EXPECT_EQ (first, again);
    // Half blue over red leaves about 127 of each. Had the layer been copied on the caller's word
    // that it is opaque, red would be 0.
    EXPECT_GT (first.getRed(), 100);
    EXPECT_GT (first.getBlue(), 100);

    // An opaque layer is copied: exactly its colour.
    EXPECT_EQ (paintOverRed (cache, juce::Colours::green, area, area.reduced (4.0f), &paints), juce::Colours::green);
    EXPECT_EQ (paints, 2);
}

TEST (PaintedLayerCache, StaysWithinItsBudgetAndRepaintsWhatItDropped)
{
    // Room for about four 60 x 40 layers.
    orvel::ui::PaintedLayerCache cache (4 * 64 * 44);
    int paints = 0;
    // Eight colours take turns in a cache with room for four, so a colour has been dropped by the
    // time it comes round again: 2 * 8 = 16 paints.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 8; ++i)
        {
            const auto colour = juce::Colour ((juce::uint8) (i * 30), 200, 10);
            EXPECT_EQ (paintOverRed (cache, colour, { 20.0f, 30.0f, 60.0f, 40.0f }, {}, &paints), colour);
        }
    // The budget is 11264 pixels: four layers of 2400 fit (9600), a fifth would not (12000).
    EXPECT_LE (cache.entryCount(), 4);
    EXPECT_EQ (paints, 16);

    // Not cacheable: painted straight in every time.
    paints = 0;
    // 200 x 200 is 40000 pixels, more than the whole budget, so neither draw leaves a layer
    // behind.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (paintOverRed (cache, juce::Colours::yellow, { 0.0f, 0.0f, 200.0f, 200.0f }, {}, &paints),
                   juce::Colours::yellow);
    EXPECT_EQ (paints, 2);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    paintOverRed (cache, juce::Colours::yellow, { nan, 0.0f, 10.0f, 10.0f }, {}, &paints);
    EXPECT_EQ (paints, 3);
}

// The opaque interior's own copy is made only for a target it is drawn into
// without alpha: until then it takes none of the budget. A cache told to hold
// at least two layers keeps one of half its budget.
TEST (PaintedLayerCache, CountsOnlyWhatItKeepsAndHoldsLayersUpToItsShare)
{
    orvel::ui::PaintedLayerCache cache (4 * 64 * 44);
    int paints = 0;
    // Four layers take 9600 of 11264 pixels and all stay. If each also paid for a 52 x 32 copy of
    // its interior, the total would be 16256 and the second round would have to repaint.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 4; ++i)
        {
            const auto colour = juce::Colour ((juce::uint8) (i * 30), 200, 10);
            const juce::Rectangle<float> area (20.0f, 30.0f, 60.0f, 40.0f);
            EXPECT_EQ (paintOverRed (cache, colour, area, area.reduced (4.0f), &paints), colour);
        }
    EXPECT_EQ (paints, 4);

    const juce::Rectangle<float> half (20.0f, 30.0f, 60.0f, 40.0f); // 2400 pixels of 2 * 2816
    // With at least 2 layers one may take 5632 / 2 = 2816 pixels, so the 2400 are kept and painted
    // once. With at least 4 the share is 1408, so both draws paint.
    for (const auto& [layersAtLeast, expectedPaints] : { std::pair { 2, 1 }, std::pair { 4, 2 } })
    {
        orvel::ui::PaintedLayerCache pair (2 * 64 * 44, orvel::ui::PaintedLayerCache::Resampling::allowed, layersAtLeast);
        paints = 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (paintOverRed (pair, juce::Colours::green, half, {}, &paints), juce::Colours::green);
        EXPECT_EQ (paints, expectedPaints) << layersAtLeast;
    }
}

TEST (PaintedLayerCache, AScaledContextIsPaintedInWhenResamplingIsNotAllowed)
{
    orvel::ui::PaintedLayerCache exact (1 << 20, orvel::ui::PaintedLayerCache::Resampling::never);
    orvel::ui::PaintedLayerCache soft (1 << 20);
    int exactPaints = 0, softPaints = 0;
    for (int i = 0; i < 3; ++i)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        // At a scale of 1.25 a stored layer would have to be resampled to fit the target. The
        // exact cache paints each time instead; the soft one reuses its first painting.
        g.addTransform (juce::AffineTransform::scale (1.25f));
        const juce::Rectangle<float> area (10.0f, 10.0f, 40.0f, 20.0f);
        exact.draw (g, area, {}, [&] (juce::Graphics& target) { ++exactPaints; target.fillRect (area); });
        soft.draw (g, area, {}, [&] (juce::Graphics& target) { ++softPaints; target.fillRect (area); });
    }
    EXPECT_EQ (exactPaints, 3);
    EXPECT_EQ (softPaints, 1);
}
} // namespace

namespace
{
// A layer whose rows mix long and short transparent, opaque and translucent
// stretches, premultiplied as painted layers are.
juce::Image mixedLayer()
{
    juce::Image layer (juce::Image::ARGB, 90, 24, true);
    for (int y = 0; y < layer.getHeight(); ++y)
        for (int x = 0; x < layer.getWidth(); ++x)
        {
            // The pattern repeats every 45 pixels, twice across the width, and moves by two pixels
            // per row, so runs start and end at different columns from row to row.
            const auto c = (x + 2 * y) % 45;
            // By c: 0..3 clear, 4..19 opaque, 20..22 alpha 90, 130, 170, 23 a single clear pixel,
            // 24..29 opaque and nearly clear in turn, 30..37 opaque, 38..44 alpha 140.
            const auto alpha = c < 4 ? 0 : c < 20 ? 255 : c < 23 ? 90 + 40 * (c - 20) : c < 24 ? 0 : c < 30 ? (c % 2 == 0 ? 255 : 17) : c < 38 ? 255 : 140;
            layer.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 3), (juce::uint8) (y * 9), 200, (juce::uint8) alpha));
        }
    return layer;
}

juce::Image backdrop (juce::Image::PixelFormat format)
{
    juce::Image image (format, 120, 80, true);
    // Alpha runs from 60 to 249, so an ARGB target is itself translucent everywhere and a blend
    // that ignores the target's alpha shows up.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 2), 120, (juce::uint8) (y * 3), (juce::uint8) (60 + (x * y) % 190)));
    return image;
}

} // namespace

TEST (LayerRuns, CopiesExactlyWhatDrawImageAtDrawsOrDeclines)
{
    const auto layer = mixedLayer();
    const orvel::ui::LayerRuns runs (layer);
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&)> prepare;
        juce::Point<int> at;
        juce::Image::PixelFormat format;
        // Whether blit is expected to draw the layer itself. When false it must return false and
        // leave the target alone.
        bool direct;
        // Set when prepare begins a transparency layer, which the test must then end before the
        // result reaches the image.
        bool inTransparencyLayer = false;
    };
    const Case cases[] {
        { "plain", [] (juce::Graphics&) {}, { 7, 5 }, juce::Image::ARGB, true },
        { "origin and a clip of several rectangles",
          [] (juce::Graphics& g)
          {
              // The hole, x 20..49 and y 8..16 after the origin has moved, lies inside the layer,
              // so the copy has to go around it.
              g.setOrigin ({ 3, 2 });
              g.excludeClipRegion ({ 20, 8, 30, 9 });
          },
          { 4, 3 }, juce::Image::ARGB, true },
        { "cut by the target's edges", [] (juce::Graphics&) {}, { -11, -6 }, juce::Image::ARGB, true },
        { "cut by the far edges", [] (juce::Graphics&) {}, { 75, 66 }, juce::Image::ARGB, true },
        { "nothing left to paint", [] (juce::Graphics& g) { g.reduceClipRegion ({ 0, 0, 0, 0 }); }, { 7, 5 }, juce::Image::ARGB, true },
        { "inside a transparency layer", [] (juce::Graphics& g) { g.beginTransparencyLayer (0.5f); }, { 7, 5 }, juce::Image::ARGB, true, true },
        { "scaled", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f)); }, { 7, 5 }, juce::Image::ARGB, false },
        { "clipped to a path",
          [] (juce::Graphics& g)
          {
              // An ellipse cannot be expressed as a few rectangles, so blit has to decline.
              juce::Path p;
              p.addEllipse (0.0f, 0.0f, 60.0f, 40.0f);
              g.reduceClipRegion (p);
          },
          { 7, 5 }, juce::Image::ARGB, false },
        { "translucent fill", [] (juce::Graphics& g) { g.setColour (juce::Colours::black.withAlpha (0.5f)); }, { 7, 5 }, juce::Image::ARGB, false },
        { "RGB target", [] (juce::Graphics&) {}, { 7, 5 }, juce::Image::RGB, true },
        { "RGB target with an origin and a clip of several rectangles",
          [] (juce::Graphics& g)
          {
              g.setOrigin ({ 3, 2 });
              g.excludeClipRegion ({ 20, 8, 30, 9 });
          },
          { -4, 3 }, juce::Image::RGB, true },
        { "single-channel target", [] (juce::Graphics&) {}, { 7, 5 }, juce::Image::SingleChannel, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto expected = backdrop (c.format), actual = backdrop (c.format);
        {
            juce::Graphics g (expected);
            c.prepare (g);
            g.drawImageAt (layer, c.at.x, c.at.y);
            if (c.inTransparencyLayer)
                g.endTransparencyLayer();
        }
        // A plain Image copy would share its pixels with the original; createCopy keeps the state
        // from before the blit.
        const auto untouched = actual.createCopy();
        bool direct = false;
        {
            juce::Graphics g (actual);
            c.prepare (g);
            direct = runs.blit (g, layer, c.at);
            if (c.inTransparencyLayer)
                g.endTransparencyLayer();
        }
        EXPECT_EQ (direct, c.direct);
        // A direct copy must match drawImageAt pixel for pixel; a declined one must not have drawn
        // part of the layer first.
        EXPECT_TRUE (orvel::test::samePixels (actual, direct ? expected : untouched));
    }

    // Runs of another image, or of no ARGB image, draw nothing.
    auto image = backdrop (juce::Image::ARGB);
    juce::Graphics g (image);
    EXPECT_FALSE (runs.blit (g, juce::Image (juce::Image::ARGB, 10, 10, true), {}));
    EXPECT_FALSE (orvel::ui::LayerRuns (juce::Image (juce::Image::RGB, 10, 10, true)).blit (g, layer, {}));
}
