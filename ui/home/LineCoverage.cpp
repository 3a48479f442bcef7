/*
 * Draws antialiased lines and dots by first summing, per pixel, how much area they cover, and only
 * then blending colour into an ARGB image. Lines, polylines and paths are cut into pixel columns
 * or rows, and each piece adds its share to the cover buffer; dots add theirs directly. Every
 * write is logged as a run, so clearing and compositing visit only touched cells, not the whole
 * buffer. Call setSize first, add shapes, then composite, which also empties the buffer for the
 * next batch. gradientColumns prepares the row of colours that composite reads.
 */
#include "ui/home/LineCoverage.h"

#include <algorithm>
#include <cmath>

namespace
{
// The floor of a value already clamped to [0, limit]: truncation is the floor there.
inline int floorOfPositive (float v) noexcept
{
    return (int) v;
}

// Keeps NaN and infinity away from the later casts to int, which are undefined for them.
bool finite (juce::Point<float> p) noexcept
{
    return std::isfinite (p.x) && std::isfinite (p.y);
}
} // namespace

namespace orvel::ui
{
void LineCoverage::setSize (int newWidth, int newHeight)
{
    newWidth = std::max (0, newWidth);
    newHeight = std::max (0, newHeight);
    // An unchanged size keeps the allocation and only clears what was drawn.
    if (newWidth != width || newHeight != height)
    {
        width = newWidth;
        height = newHeight;
        cover.assign ((size_t) width * (size_t) height, 0.0f);
        // Dropped without walking them: old runs index the buffer by the former width, and assign
        // has zeroed the cells already.
        runs.clear();
        // A line adds about one run per pixel column or row it crosses. Reserving here spares the
        // noexcept add methods from growing the list until 8192 runs are held.
        runs.reserve (8192);
        return;
    }
    clear();
}

// Relies on every non-zero cell lying in some run. Runs may overlap; zeroing a cell twice does no
// harm.
void LineCoverage::clear() noexcept
{
    for (const auto& run : runs)
        for (int k = run.from; k <= run.to; ++k)
            cover[run.column ? (size_t) k * (size_t) width + (size_t) run.fixed : (size_t) run.fixed * (size_t) width + (size_t) k] = 0.0f;
    runs.clear();
}

// The raw sum, which can exceed 1 where shapes overlap; visit() does the capping.
float LineCoverage::getCoverage (int x, int y) const noexcept
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0.0f;
    return cover[(size_t) y * (size_t) width + (size_t) x];
}

// Adds one slice of a line. fixed is the pixel column (or row), centre0 and centre1 are the line's
// middle where it enters and leaves the slice, and weight is the fraction of the pixel the slice
// spans. fixed is not checked here: addLineAlong keeps it in range.
template <bool column>
inline void LineCoverage::addSpan (int fixed, float centre0, float centre1, float halfWidth, float weight, float halfInverseSlope) noexcept
{
    const int across = column ? height : width;
    const float lo = std::min (centre0, centre1) - halfWidth, hi = std::max (centre0, centre1) + halfWidth;
    // Written as negations so that NaN is turned away too.
    if (! (hi > 0.0f) || ! (lo < (float) across))
        return;
    // Cells from the floor of lo to the ceiling of hi less one: 2.3 to 4.1 gives cells 2, 3 and 4.
    // Clamping to the buffer comes before the cast, so far-off values cannot overflow an int.
    const int from = floorOfPositive (std::max (lo, 0.0f));
    const int to = std::min (across, ceilToInt (std::min (hi, (float) across))) - 1;
    if (to < from)
        return;
    // The band's area below a boundary y of this column, its centre moving
    // evenly from centre0 to centre1 across it: the mean of
    // clamp (y - centre + halfWidth, 0, 2 halfWidth), integrated in closed
    // form. Each cell takes the difference at its two boundaries, so its
    // share is exact and the shares add up to the band's area.
    const float d = centre1 - centre0;
    // For a nearly level slice the formula would divide a tiny difference of squares by a tiny
    // slope and lose its precision, so the band is treated as standing still at its mean centre.
    const bool moving = std::abs (d) >= 1.0e-2f;
    const float p0 = halfWidth - centre0, p1 = halfWidth - centre1, m0 = -halfWidth - centre0, m1 = -halfWidth - centre1;
    const float band = 2.0f * halfWidth, still = halfWidth - 0.5f * (centre0 + centre1);
    // weight / d is the inverse slope: the centre moves by slope * weight.
    const float scale = moving ? halfInverseSlope : weight;
    const size_t stride = column ? (size_t) width : 1;
    float* cell = cover.data() + (column ? (size_t) fixed : (size_t) fixed * (size_t) width) + (size_t) from * stride;
    // Four boundaries at a time, three cells, in vector registers where the
    // compiler has vector types; elsewhere the same sums one lane at a time.
   #if defined(__GNUC__)
    using Four = float __attribute__ ((vector_size (16)));
    const Four steps = { 0.0f, 1.0f, 2.0f, 3.0f }, zero = {}, bandFour = zero + band;
   #endif
    // Four boundaries enclose three cells, so the step is 3 and each group starts on the boundary
    // where the last one ended.
    for (int k = from; k <= to; k += 3)
    {
       #if defined(__GNUC__)
        const Four y = steps + (float) k;
        Four b;
        if (moving)
        {
            const auto ramp = [&] (float offset)
            {
                const Four u = y + offset;
                const Four r = u > zero ? u : zero;
                return r * r;
            };
            // The integral of max (u, 0) is u * u / 2, and the half is already in
            // halfInverseSlope. With half width 1, the centre going from 2 to 3 and weight 1,
            // boundaries 1 to 4 give 0, 0.5, 1.5 and 2, so cells 1 to 3 get 0.5, 1 and 0.5:
            // together the band's width of 2.
            b = scale * ((ramp (p0) - ramp (p1)) - (ramp (m0) - ramp (m1)));
        }
        else
        {
            const Four u = y + still;
            const Four r = u > zero ? u : zero;
            b = scale * (r < bandFour ? r : bandFour);
        }
       #else
        float b[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            const float y = (float) lane + (float) k;
            if (moving)
            {
                const auto ramp = [y] (float offset)
                {
                    const float u = y + offset;
                    const float r = u > 0.0f ? u : 0.0f;
                    return r * r;
                };
                b[lane] = scale * ((ramp (p0) - ramp (p1)) - (ramp (m0) - ramp (m1)));
            }
            else
            {
                const float u = y + still;
                const float r = u > 0.0f ? u : 0.0f;
                b[lane] = scale * (r < band ? r : band);
            }
        }
       #endif
        // The last group may need only one or two cells; its spare lanes are ignored, so nothing
        // is written past to.
        const int cells = std::min (3, to - k + 1);
        for (int i = 0; i < cells; ++i, cell += stride)
        {
            const float c = b[i + 1] - b[i];
            // Rounding can make a difference slightly negative; skipping it keeps the coverage
            // from falling.
            if (c > 0.0f)
                *cell += c;
        }
    }
    runs.push_back ({ fixed, from, to, column });
}

void LineCoverage::addLine (juce::Point<float> a, juce::Point<float> b, float thickness) noexcept
{
    if (! (thickness > 0.0f) || ! finite (a) || ! finite (b) || width <= 0 || height <= 0)
        return;
    // A segment of no length draws nothing. Past this check the longer axis has a non-zero extent,
    // which the divisions by a1 - a0 depend on.
    const float length = a.getDistanceFrom (b);
    if (! (length > 0.0f) || ! std::isfinite (length))
        return;
    // Step along the major axis a pixel column (or row) at a time; across it
    // the band is thickness / cos wide.
    const bool column = std::abs (b.x - a.x) >= std::abs (b.y - a.y);
    float a0 = column ? a.x : a.y, a1 = column ? b.x : b.y; // along
    float c0 = column ? a.y : a.x, c1 = column ? b.y : b.x; // across
    // Walks upwards along the axis whichever way the line was given; the centres must swap with
    // their ends or the slope would flip.
    if (a0 > a1)
    {
        std::swap (a0, a1);
        std::swap (c0, c1);
    }
    // Half the band measured across the axis, not at right angles to the line: from (0, 0) to (4,
    // 3) at thickness 2 it is 0.5 * 2 * 5 / 4 = 1.25.
    if (column)
        addLineAlong<true> (a0, a1, c0, c1, 0.5f * thickness * length / (a1 - a0));
    else
        addLineAlong<false> (a0, a1, c0, c1, 0.5f * thickness * length / (a1 - a0));
}

template <bool column>
void LineCoverage::addLineAlong (float a0, float a1, float c0, float c1, float halfWidth) noexcept
{
    const int along = column ? width : height;
    if (! (a1 > 0.0f) || ! (a0 < (float) along))
        return;
    const float slope = (c1 - c0) / (a1 - a0);
    // The 0 for a level line is never used, as addSpan then takes its standing branch.
    const float halfInverseSlope = slope != 0.0f ? 0.5f / slope : 0.0f;
    const int first = floorOfPositive (std::max (a0, 0.0f));
    const int last = std::min (along, ceilToInt (std::min (a1, (float) along))) - 1;
    for (int k = first; k <= last; ++k)
    {
        // The end pixels count only in part: from 1.25 to 3.5 the weights are 0.75, 1 and 0.5.
        // Segments that continue along the same axis therefore share their joint pixel without
        // counting it twice.
        const float s = std::max (a0, (float) k), e = std::min (a1, (float) (k + 1));
        if (e > s)
            addSpan<column> (k, c0 + slope * (s - a0), c0 + slope * (e - a0), halfWidth, e - s, halfInverseSlope);
    }
}

void LineCoverage::addPolyline (const juce::Point<float>* points, int count, float thickness) noexcept
{
    for (int i = 1; i < count; ++i)
        addLine (points[i - 1], points[i], thickness);
}

// The transform is applied while flattening, so thickness is in buffer pixels and does not scale
// with it.
void LineCoverage::addPath (const juce::Path& path, const juce::AffineTransform& transform, float thickness)
{
    juce::PathFlatteningIterator it (path, transform);
    while (it.next())
        addLine ({ it.x1, it.y1 }, { it.x2, it.y2 }, thickness);
}

void LineCoverage::addDot (juce::Point<float> centre, float diameter) noexcept
{
    if (! (diameter > 0.0f) || ! finite (centre) || width <= 0 || height <= 0)
        return;
    // The dot is drawn as this square, keeping the disc's total coverage: diameter 4 gives a side
    // of about 3.54 and an area of about 12.57.
    const float half = 0.5f * diameter * 0.886226925f; // sqrt (pi) / 2: the square of the disc's area
    const float x0 = centre.x - half, x1 = centre.x + half, y0 = centre.y - half, y1 = centre.y + half;
    if (! (x1 > 0.0f) || ! (x0 < (float) width) || ! (y1 > 0.0f) || ! (y0 < (float) height))
        return;
    const int cx0 = floorOfPositive (std::max (x0, 0.0f)), cx1 = std::min (width, ceilToInt (std::min (x1, (float) width))) - 1;
    const int cy0 = floorOfPositive (std::max (y0, 0.0f)), cy1 = std::min (height, ceilToInt (std::min (y1, (float) height))) - 1;
    for (int x = cx0; x <= cx1; ++x)
    {
        // The overlap of square and pixel is width times height, so only the edge cells get
        // partial coverage.
        const float ox = std::min (x1, (float) (x + 1)) - std::max (x0, (float) x);
        for (int y = cy0; y <= cy1; ++y)
        {
            const float oy = std::min (y1, (float) (y + 1)) - std::max (y0, (float) y);
            if (ox > 0.0f && oy > 0.0f)
                cover[(size_t) y * (size_t) width + (size_t) x] += ox * oy;
        }
        runs.push_back ({ x, cy0, cy1, true });
    }
}

// Hands blend a pixel, its x and a level from 1 to 256. Nothing checks bounds here, so callers
// must first make sure the image is at least as large as the buffer.
template <typename Blend>
void LineCoverage::visit (juce::Image::BitmapData& out, Blend&& blend)
{
    jassert (out.pixelStride == 4);
    const auto lineStride = (size_t) out.lineStride;
    // A pixel can sit in several runs: the first visit takes its coverage and clears it.
    for (const auto& run : runs)
    {
        // A run steps down a column (one colour) or along a row (a colour per pixel).
        const size_t stride = run.column ? (size_t) width : 1;
        float* cell = cover.data() + (run.column ? (size_t) run.fixed : (size_t) run.fixed * (size_t) width) + (size_t) run.from * stride;
        const int x0 = run.column ? run.fixed : run.from, y0 = run.column ? run.from : run.fixed;
        auto* pixel = out.data + (size_t) y0 * lineStride + 4 * (size_t) x0;
        const size_t pixelStep = run.column ? lineStride : 4;
        const int columnStep = run.column ? 0 : 1;
        for (int k = run.from, x = x0; k <= run.to; ++k, cell += stride, pixel += pixelStep, x += columnStep)
        {
            const float c = *cell;
            if (c <= 0.0f)
                continue;
            *cell = 0.0f;
            // The software renderer's levels: 256 steps, full from 255 up.
            const int level = c >= 1.0f ? 256 : (int) (c * 256.0f);
            // Coverage under 1/256 gives level 0 and is not drawn, though its cell has been
            // emptied like the others.
            if (level > 0)
                blend (reinterpret_cast<juce::PixelARGB*> (pixel), x, level);
        }
    }
    runs.clear();
}

// colours is indexed by pixel x and needs at least width entries. An unsuitable image discards the
// coverage, so it cannot show up in the next batch.
void LineCoverage::composite (juce::Image& image, const juce::PixelARGB* colours)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB || image.getWidth() < width || image.getHeight() < height)
    {
        clear();
        return;
    }
    juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
    visit (out, [colours] (juce::PixelARGB* pixel, int x, int level)
           {
               if (level >= 255)
                   pixel->blend (colours[x]);
               else
                   pixel->blend (colours[x], (juce::uint32) level);
           });
}

void LineCoverage::compositeSolid (juce::Image& image, juce::PixelARGB colour)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB || image.getWidth() < width || image.getHeight() < height)
    {
        clear();
        return;
    }
    juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
    visit (out, [colour] (juce::PixelARGB* pixel, int, int level)
           {
               if (level >= 255)
                   pixel->blend (colour);
               else
                   pixel->blend (colour, (juce::uint32) level);
           });
}

// Fills one colour per pixel column, using only the x of the gradient's two points.
void gradientColumns (const juce::ColourGradient& gradient, float scaleX, int width, std::vector<juce::PixelARGB>& out)
{
    out.resize ((size_t) std::max (0, width));
    if (width <= 0)
        return;
    const auto transform = juce::AffineTransform::scale (scaleX, 1.0f);
    juce::HeapBlock<juce::PixelARGB> table;
    // The renderer uses one entry fewer than the table holds.
    const int entries = gradient.createLookupTable (transform, table) - 1;
    // The renderer samples gradients at pixel centres: its points move half a pixel.
    const float x1 = gradient.point1.x * scaleX - 0.5f, x2 = gradient.point2.x * scaleX - 0.5f;
    // With both points at the same x there is no horizontal run to divide by, so the whole row
    // takes the first colour.
    if (entries <= 0 || std::abs (x2 - x1) < 0.001f)
    {
        std::fill (out.begin(), out.end(), table[0]);
        return;
    }
    constexpr int scaleBits = 12;
    // Steps through the table in fixed point with 12 fraction bits. With 256 entries from -0.5 to
    // 127.5, scale is 8192 and start is -4096, so x = 10 reads entry (81920 + 4096) >> 12 = 21.
    // The jlimit below holds the end colours beyond the two points.
    const int scale = juce::roundToInt ((double) ((juce::int64) entries << scaleBits) / (double) (x2 - x1));
    const int start = juce::roundToInt (x1 * (float) scale);
    for (int x = 0; x < width; ++x)
        out[(size_t) x] = table[juce::jlimit (0, entries, (x * scale - start) >> scaleBits)];
}
} // namespace orvel::ui
