// Anti-aliased lines written straight into a coverage buffer, then blended
// once per stroke in a colour per column. The field's renderer draws
// thousands of thin polyline segments; stroking each through a Path and an
// EdgeTable costs far more than computing the few pixels each one touches.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvel::ui
{
// floor and ceil of a value well inside int's range, without a library call
// per pixel row or column.
inline int floorToInt (float v) noexcept
{
    const int i = (int) v;
    return (float) i > v ? i - 1 : i;
}

inline int ceilToInt (float v) noexcept
{
    const int i = (int) v;
    return (float) i < v ? i + 1 : i;
}

class LineCoverage
{
public:
    // Clears the coverage; the buffer is kept when the size is unchanged.
    void setSize (int width, int height);
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // A straight band of the given thickness from a to b with flat ends, in
    // pixels. Within each pixel column (or row, for steep lines) its area is
    // integrated exactly, so a line of thickness w and length l adds w * l.
    void addLine (juce::Point<float> a, juce::Point<float> b, float thickness) noexcept;
    // Consecutive lines through the points; their flat ends meet without overlap.
    void addPolyline (const juce::Point<float>* points, int count, float thickness) noexcept;
    // Every subpath of a path, flattened under a transform (curves included).
    void addPath (const juce::Path& path, const juce::AffineTransform& transform, float thickness);
    // A small round dot, as a square of the same area: only for dots of about a pixel.
    void addDot (juce::Point<float> centre, float diameter) noexcept;

    // The coverage at a pixel so far, 1 meaning fully covered (may exceed 1 where lines cross).
    float getCoverage (int x, int y) const noexcept;

    // Blends colours[x] (premultiplied) over each covered pixel at its
    // coverage, capped at full, and clears the coverage for the next stroke.
    void composite (juce::Image& image, const juce::PixelARGB* colours);
    void compositeSolid (juce::Image& image, juce::PixelARGB colour);
    void clear() noexcept;

private:
    struct Run
    {
        int fixed, from, to; // a column x with rows from..to, or a row y with columns from..to
        bool column;
    };
    // halfInverseSlope: 0.5 / slope of the line, so a span needs no division.
    template <bool column>
    void addSpan (int fixed, float centre0, float centre1, float halfWidth, float weight, float halfInverseSlope) noexcept;
    template <bool column>
    void addLineAlong (float a0, float a1, float c0, float c1, float halfWidth) noexcept;
    // Calls blend (pixel, column, level) for each covered pixel of out.
    template <typename Blend>
    void visit (juce::Image::BitmapData& out, Blend&& blend);

    int width = 0, height = 0;
    std::vector<float> cover;
    std::vector<Run> runs;
};

// The colour a horizontal linear gradient (its two points at the same y) gives each pixel column of an
// image drawn with the given x scale, looked up as the software renderer does.
void gradientColumns (const juce::ColourGradient& gradient, float scaleX, int width, std::vector<juce::PixelARGB>& out);
} // namespace orvel::ui
