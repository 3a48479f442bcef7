// The field's own line drawer: pixel coverage against the true area of the
// line's rectangle, the ends, the blend against the software renderer's, and
// input it must survive.
#include "ui/home/LineCoverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvel::ui::LineCoverage;

namespace
{
// The share of pixel (px, py) inside the rectangle of the line a-b with the
// given thickness and flat ends, by 64 x 64 samples.
float sampledCoverage (juce::Point<float> a, juce::Point<float> b, float thickness, int px, int py)
{
    const auto d = b - a;
    const float length = d.getDistanceFromOrigin();
    const juce::Point<float> along (d.x / length, d.y / length);
    int inside = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j)
        {
            const juce::Point<float> p ((float) px + ((float) i + 0.5f) / 64.0f, (float) py + ((float) j + 0.5f) / 64.0f);
            const auto r = p - a;
            const float s = r.x * along.x + r.y * along.y, n = r.x * along.y - r.y * along.x;
            inside += s >= 0.0f && s <= length && std::abs (n) <= 0.5f * thickness ? 1 : 0;
        }
    return (float) inside / 4096.0f;
}

float totalCoverage (const LineCoverage& lines)
{
    float sum = 0.0f;
    for (int y = 0; y < lines.getHeight(); ++y)
        for (int x = 0; x < lines.getWidth(); ++x)
            sum += lines.getCoverage (x, y);
    return sum;
}
} // namespace

TEST (LineCoverage, AxisAlignedLinesCoverTheirPixelsToTheEnds)
{
    LineCoverage lines;
    lines.setSize (20, 12);
    lines.addLine ({ 2.0f, 5.5f }, { 12.0f, 5.5f }, 1.0f); // exactly row 5, columns 2..11
    for (const int x : { 2, 7, 11 })
        EXPECT_FLOAT_EQ (lines.getCoverage (x, 5), 1.0f) << x;
    for (const auto& [x, y] : { std::pair (1, 5), std::pair (12, 5), std::pair (7, 4), std::pair (7, 6) })
        EXPECT_EQ (lines.getCoverage (x, y), 0.0f) << x << ", " << y;

    lines.setSize (20, 12); // clears
    EXPECT_EQ (totalCoverage (lines), 0.0f);
    lines.addLine ({ 3.5f, 2.0f }, { 3.5f, 9.25f }, 0.5f); // vertical, half a column wide, a quarter pixel at the end
    EXPECT_FLOAT_EQ (lines.getCoverage (3, 2), 0.5f);
    EXPECT_FLOAT_EQ (lines.getCoverage (3, 6), 0.5f);
    EXPECT_FLOAT_EQ (lines.getCoverage (3, 9), 0.125f);
    EXPECT_EQ (lines.getCoverage (3, 10), 0.0f);

    lines.setSize (20, 12);
    lines.addLine ({ 2.0f, 5.0f }, { 12.0f, 5.0f }, 1.0f); // on a pixel boundary: half in each row
    EXPECT_FLOAT_EQ (lines.getCoverage (6, 4), 0.5f);
    EXPECT_FLOAT_EQ (lines.getCoverage (6, 5), 0.5f);
}

// Away from the ends every pixel holds the true share of the rectangle,
// whatever the slope and thickness; the whole line adds thickness x length.
TEST (LineCoverage, PixelsHoldTheLinesTrueAreaAtAnySlope)
{
    const struct
    {
        juce::Point<float> a, b;
        float thickness;
    } cases[] = {
        { { 3.2f, 10.3f }, { 36.7f, 19.9f }, 0.45f }, // shallow, thin
        { { 3.2f, 10.3f }, { 36.7f, 19.9f }, 4.0f },  // shallow, thick
        { { 4.0f, 4.0f }, { 34.0f, 34.0f }, 1.0f },   // 45 degrees
        { { 20.4f, 2.1f }, { 11.3f, 37.6f }, 0.85f }, // steep, drawn upwards
        { { 2.0f, 30.0f }, { 38.0f, 27.0f }, 6.75f }, // wide glow stroke
    };
    for (const auto& c : cases)
    {
        LineCoverage lines;
        lines.setSize (40, 40);
        lines.addLine (c.a, c.b, c.thickness);
        const auto where = c.a.toString() + " to " + c.b.toString() + " width " + juce::String (c.thickness);
        EXPECT_NEAR (totalCoverage (lines), c.thickness * c.a.getDistanceFrom (c.b), 0.01f) << where;
        const juce::Line<float> line (c.a, c.b);
        const float margin = c.thickness + 2.0f; // the flat ends are cut along the pixel grid here
        float worst = 0.0f;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const juce::Point<float> centre ((float) x + 0.5f, (float) y + 0.5f);
                if (centre.getDistanceFrom (c.a) < margin || centre.getDistanceFrom (c.b) < margin)
                    continue;
                worst = std::max (worst, std::abs (lines.getCoverage (x, y) - sampledCoverage (c.a, c.b, c.thickness, x, y)));
            }
        EXPECT_LT (worst, 0.02f) << where;
    }
}

TEST (LineCoverage, PolylineJointsNeitherOverlapNorGapAndDotsKeepTheirArea)
{
    LineCoverage lines;
    lines.setSize (30, 20);
    const juce::Point<float> points[] = { { 2.0f, 8.0f }, { 9.3f, 10.1f }, { 17.6f, 7.4f }, { 26.0f, 9.0f } };
    lines.addPolyline (points, 4, 0.6f);
    float expected = 0.0f;
    for (int i = 1; i < 4; ++i)
        expected += 0.6f * points[i - 1].getDistanceFrom (points[i]);
    EXPECT_NEAR (totalCoverage (lines), expected, 0.01f);

    lines.setSize (30, 20);
    lines.addDot ({ 10.0f, 10.0f }, 0.8f); // centred on a corner: a quarter in each pixel
    const float area = juce::MathConstants<float>::pi * 0.16f;
    EXPECT_NEAR (totalCoverage (lines), area, 1.0e-5f);
    EXPECT_NEAR (lines.getCoverage (9, 9), 0.25f * area, 1.0e-5f);
    EXPECT_NEAR (lines.getCoverage (10, 10), 0.25f * area, 1.0e-5f);
}

// A stroke is blended as the software renderer blends a fill: full coverage
// gives the fill's pixel exactly, and the coverage is spent by the blend.
TEST (LineCoverage, CompositeBlendsLikeTheRendererAndClearsTheCoverage)
{
    const auto colour = juce::Colour (0xff3c9df7).withAlpha (0.55f);
    juce::Image drawn (juce::Image::ARGB, 16, 8, true), filled (juce::Image::ARGB, 16, 8, true);
    for (auto* image : { &drawn, &filled })
        juce::Graphics (*image).fillAll (juce::Colour (0xff102030));
    {
        juce::Graphics g (filled);
        g.setColour (colour);
        g.fillRect (2, 3, 10, 1);
    }
    LineCoverage lines;
    lines.setSize (16, 8);
    lines.addLine ({ 2.0f, 3.5f }, { 12.0f, 3.5f }, 1.0f);
    lines.addLine ({ 14.0f, 3.5f }, { 15.0f, 3.5f }, 0.5f);
    std::vector<juce::PixelARGB> colours (16, colour.getPixelARGB());
    lines.composite (drawn, colours.data());
    for (const int x : { 2, 7, 11 })
        EXPECT_EQ (drawn.getPixelAt (x, 3), filled.getPixelAt (x, 3)) << x;
    EXPECT_EQ (drawn.getPixelAt (1, 3), juce::Colour (0xff102030));
    // Half coverage: half way between the background and the full blend.
    const auto half = drawn.getPixelAt (14, 3), full = filled.getPixelAt (7, 3);
    EXPECT_NEAR (half.getBlue(), (0x30 + full.getBlue()) / 2, 2);
    EXPECT_EQ (lines.getCoverage (7, 3), 0.0f);

    const auto before = drawn.createCopy();
    lines.composite (drawn, colours.data()); // nothing left to draw
    for (int x = 0; x < 16; ++x)
        ASSERT_EQ (drawn.getPixelAt (x, 3), before.getPixelAt (x, 3)) << x;
}

// Each covered pixel takes its own column's colour, whether the line runs
// down columns (shallow) or along rows (steep), at the coverage it held.
TEST (LineCoverage, CompositeGivesEachPixelItsColumnsColourAtItsCoverage)
{
    const auto background = juce::PixelARGB (255, 16, 32, 48);
    std::vector<juce::PixelARGB> colours;
    for (int x = 0; x < 24; ++x)
        colours.push_back (juce::Colour ((juce::uint8) (10 * x), (juce::uint8) (240 - 9 * x), 200, 0.8f).getPixelARGB());
    const struct
    {
        juce::Point<float> a, b;
        float thickness;
    } lines[] = { { { 1.0f, 3.0f }, { 22.0f, 9.0f }, 2.5f },  // shallow
                  { { 6.0f, 0.5f }, { 13.0f, 15.0f }, 3.0f }, // steep
                  { { 20.5f, 1.0f }, { 20.5f, 15.0f }, 1.0f } }; // upright, a whole column
    for (const auto& line : lines)
    {
        juce::Image image (juce::Image::ARGB, 24, 16, false);
        {
            const juce::Image::BitmapData fill (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    reinterpret_cast<juce::PixelARGB*> (fill.getPixelPointer (x, y))->set (background);
        }
        LineCoverage coverage;
        coverage.setSize (24, 16);
        coverage.addLine (line.a, line.b, line.thickness);
        float held[16][24];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                held[y][x] = coverage.getCoverage (x, y);
        coverage.composite (image, colours.data());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
            {
                const float c = held[y][x];
                auto expected = background;
                if (c > 0.0f)
                {
                    const int level = c >= 1.0f ? 256 : (int) (c * 256.0f);
                    if (level >= 255)
                        expected.blend (colours[(size_t) x]);
                    else if (level > 0)
                        expected.blend (colours[(size_t) x], (juce::uint32) level);
                }
                ASSERT_EQ (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getNativeARGB(),
                           expected.getNativeARGB())
                    << line.a.toString() << " at " << x << ", " << y;
            }
    }
}

// The colour per column is the one the renderer's gradient fill gives that
// column, at scale 1 and on a quarter-size image.
TEST (LineCoverage, GradientColumnsMatchTheRenderersGradientFill)
{
    juce::ColourGradient gradient (juce::Colour (0xff25d2c6).withAlpha (0.05f), 0.0f, 0.0f,
                                   juce::Colour (0xffffbc76).withAlpha (0.3f), 638.0f, 0.0f, false);
    gradient.addColour (0.43, juce::Colour (0xff34d7f7).withAlpha (0.8f));
    gradient.addColour (0.8, juce::Colour (0xfff092c9));
    for (const float scale : { 1.0f, 0.25f })
    {
        const int width = juce::roundToInt (700.0f * scale);
        juce::Image image (juce::Image::ARGB, width, 1, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setGradientFill (gradient);
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 700.0f, 1.0f / scale));
        }
        std::vector<juce::PixelARGB> columns;
        orvel::ui::gradientColumns (gradient, scale, width, columns);
        ASSERT_EQ ((int) columns.size(), width);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int x = 0; x < width; ++x)
            ASSERT_EQ (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, 0))->getNativeARGB(),
                       columns[(size_t) x].getNativeARGB())
                << "scale " << scale << " column " << x;
    }
}

TEST (LineCoverage, BadLinesAddNothingAndEdgesClip)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    LineCoverage lines;
    lines.setSize (10, 10);
    lines.addLine ({ nan, 1.0f }, { 5.0f, 5.0f }, 1.0f);
    lines.addLine ({ 1.0f, 1.0f }, { inf, 5.0f }, 1.0f);
    lines.addLine ({ 1.0f, 1.0f }, { 5.0f, 5.0f }, 0.0f);
    lines.addLine ({ 1.0f, 1.0f }, { 5.0f, 5.0f }, nan);
    lines.addLine ({ 3.0f, 3.0f }, { 3.0f, 3.0f }, 1.0f);
    lines.addLine ({ -50.0f, -20.0f }, { -3.0f, 40.0f }, 2.0f); // wholly outside
    lines.addLine ({ 20.0f, 1.0e30f }, { 21.0f, -1.0e30f }, 2.0f);
    lines.addDot ({ nan, 2.0f }, 1.0f);
    EXPECT_EQ (totalCoverage (lines), 0.0f);

    lines.addLine ({ -1.0e6f, 4.5f }, { 1.0e6f, 4.5f }, 1.0f); // clipped to the image
    EXPECT_FLOAT_EQ (totalCoverage (lines), 10.0f);

    LineCoverage empty;
    empty.setSize (0, -3);
    empty.addLine ({ 0.0f, 0.0f }, { 5.0f, 5.0f }, 1.0f);
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    std::vector<juce::PixelARGB> colours (4);
    empty.composite (image, colours.data());
    EXPECT_EQ (empty.getCoverage (0, 0), 0.0f);
}
