#include "ui/foundation/PaintedLayerCache.h"

#include <gtest/gtest.h>

namespace
{
// Paints a translucent square through the cache onto a red image and returns the centre pixel.
juce::Colour paintOverRed (orvel::ui::PaintedLayerCache& cache, juce::Colour fill, juce::Rectangle<float> area,
                           juce::Rectangle<float> opaqueInterior, int* paints)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::red);
    orvel::ui::LayerKey key;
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
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 8; ++i)
        {
            const auto colour = juce::Colour ((juce::uint8) (i * 30), 200, 10);
            EXPECT_EQ (paintOverRed (cache, colour, { 20.0f, 30.0f, 60.0f, 40.0f }, {}, &paints), colour);
        }
    EXPECT_LE (cache.entryCount(), 4);
    EXPECT_EQ (paints, 16);

    // Not cacheable: painted straight in every time.
    paints = 0;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (paintOverRed (cache, juce::Colours::yellow, { 0.0f, 0.0f, 200.0f, 200.0f }, {}, &paints),
                   juce::Colours::yellow);
    EXPECT_EQ (paints, 2);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    paintOverRed (cache, juce::Colours::yellow, { nan, 0.0f, 10.0f, 10.0f }, {}, &paints);
    EXPECT_EQ (paints, 3);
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
        g.addTransform (juce::AffineTransform::scale (1.25f));
        const juce::Rectangle<float> area (10.0f, 10.0f, 40.0f, 20.0f);
        exact.draw (g, area, {}, [&] (juce::Graphics& target) { ++exactPaints; target.fillRect (area); });
        soft.draw (g, area, {}, [&] (juce::Graphics& target) { ++softPaints; target.fillRect (area); });
    }
    EXPECT_EQ (exactPaints, 3);
    EXPECT_EQ (softPaints, 1);
}
} // namespace
