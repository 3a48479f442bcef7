#include "ui/home/HomePanels.h"

#include "engine/EngineTelemetry.h"
#include "engine/WavetableBank.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvel::ui
{
namespace
{
const juce::Colour labBackground (0xff081118);
const juce::Colour panelOutline (0xff1e4254);
const juce::Colour captionText (0xff9ab9c7);
constexpr double liveWindowMs = 300.0;
constexpr const char* positionIds[4] = { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition",
                                         "osc4WavetablePosition" };

int intervalForQuality (int q) noexcept
{
    static constexpr int intervals[5] = { 125, 67, 33, 17, 8 };
    return intervals[std::clamp (q, 0, 4)];
}

// Doubles small into the area of large (at most twice its size, cropped at
// the right and bottom; pixels outside the area are left) with bilinear sampling at pixel centres and edges clamped: each
// output pixel weighs its nearest source pixel 3/4 and the next one 1/4 each
// way, rounded once, as the renderer's transformed blit does at exactly
// twice. Channels are independent, so a row is plain loops over its bytes
// in 16-bit sums that the compiler can vectorise.
void enlargeTwice (const juce::Image& small, juce::Image& large, juce::Rectangle<int> area,
                   std::vector<std::uint16_t>& sums, std::vector<std::uint8_t>& halves)
{
    const juce::Image::BitmapData src (small, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (large, juce::Image::BitmapData::writeOnly);
    const int sw = src.width, sh = src.height;
    area = area.getIntersection ({ std::min (dst.width, 2 * sw), std::min (dst.height, 2 * sh) });
    if (area.isEmpty())
        return;
    const int x0 = area.getX(), x1 = area.getRight();
    jassert (src.pixelStride == 4 && dst.pixelStride == 4);
    const size_t bytes = 4 * (size_t) sw;
    sums.resize (bytes + 8); // a pixel's worth clamped at each end
    halves.resize (2 * bytes);
    std::uint16_t* padded = sums.data(); // byte i of the row at i + 4
    std::uint16_t* sum = padded + 4;
    std::uint8_t *even = halves.data(), *odd = halves.data() + bytes;
    for (int row = area.getY(); row < area.getBottom(); ++row)
    {
        const int r = row >> 1, other = (row & 1) != 0 ? std::min (r + 1, sh - 1) : std::max (r - 1, 0);
        const std::uint8_t* nearRow = src.getLinePointer (r);
        const std::uint8_t* farRow = src.getLinePointer (other);
        auto* out = dst.getLinePointer (row);
        unsigned any = 0;
        for (size_t i = 0; i < bytes; ++i)
        {
            sum[i] = (std::uint16_t) (3 * nearRow[i] + farRow[i]); // <= 1020
            any |= sum[i];
        }
        if (any == 0)
        {
            std::fill (out + 4 * (size_t) x0, out + 4 * (size_t) x1, (std::uint8_t) 0);
            continue;
        }
        for (size_t k = 0; k < 4; ++k)
        {
            padded[k] = sum[k];
            sum[bytes + k] = sum[bytes - 4 + k];
        }
        // Output pixel 2x leans to x - 1, pixel 2x + 1 to x + 1: 16 times the weights, rounded.
        for (size_t i = 0; i < bytes; ++i)
        {
            const unsigned centre = 3u * sum[i] + 8u;
            even[i] = (std::uint8_t) ((centre + padded[i]) >> 4);
            odd[i] = (std::uint8_t) ((centre + padded[i + 8]) >> 4);
        }
        // Interleaved: even pixel x, odd pixel x, even pixel x + 1, ...
        int x = x0;
        if ((x & 1) != 0 && x < x1)
        {
            std::memcpy (out + 4 * (size_t) x, odd + 2 * (size_t) (x - 1), 4);
            ++x;
        }
       #if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
        using Four = std::uint32_t __attribute__ ((vector_size (16)));
        for (; x + 8 <= x1; x += 8)
        {
            Four e, o;
            std::memcpy (&e, even + 2 * (size_t) x, 16);
            std::memcpy (&o, odd + 2 * (size_t) x, 16);
            const Four low = __builtin_shufflevector (e, o, 0, 4, 1, 5), high = __builtin_shufflevector (e, o, 2, 6, 3, 7);
            std::memcpy (out + 4 * (size_t) x, &low, 16);
            std::memcpy (out + 4 * (size_t) x + 16, &high, 16);
        }
       #endif
        for (; x < x1; ++x)
            std::memcpy (out + 4 * (size_t) x, ((x & 1) != 0 ? odd : even) + 2 * (size_t) (x & ~1), 4);
    }
}

// The mist: each line's halos, a band 14 px wide at 0.08 and one 6 px wide at
// 0.12 of its colour, drawn at half resolution a column at a time. A line runs
// left to right, so within a column a halo is one run of pixels, from the
// highest to the lowest point within its radius of the line, found from the
// few segments near the column. The runs are the union of the stroke: a line
// that folds over itself glows once, turns come out round, and each pixel is
// blended once per halo, as a stroke blends.

// A segment of a line in the layer's pixels, with what the runs need of it.
struct HaloSegment
{
    juce::Point<float> a, b; // a.x <= b.x
    float slope, cosine;     // dy / dx and 1 / sqrt (1 + slope^2); slope 0 when upright
    bool upright;
};

// Widens [top, bottom] by the run of the column at x within radius of the
// segment, if it comes that close.
inline void addHaloReach (const HaloSegment& s, float x, float radius, float& top, float& bottom) noexcept
{
    const float from = std::max (s.a.x, x - radius), to = std::min (s.b.x, x + radius);
    if (from > to)
        return;
    if (s.upright) // its whole height
    {
        const float reach = std::sqrt (std::max (0.0f, radius * radius - (s.a.x - x) * (s.a.x - x)));
        top = std::min (top, std::min (s.a.y, s.b.y) - reach);
        bottom = std::max (bottom, std::max (s.a.y, s.b.y) + reach);
        return;
    }
    // y (t) -/+ sqrt (radius^2 - (t - x)^2) is extreme where the circle's
    // tangent has the segment's slope, or at the nearer end of the segment.
    const float offset = radius * s.slope * s.cosine;
    const auto edge = [&] (float t, float sign)
    {
        t = std::clamp (t, from, to);
        return s.a.y + s.slope * (t - s.a.x) + sign * std::sqrt (std::max (0.0f, radius * radius - (t - x) * (t - x)));
    };
    top = std::min (top, edge (x - offset, -1.0f));
    bottom = std::max (bottom, edge (x + offset, 1.0f));
}

// PixelARGB::blend of one colour over a run of pixels, written out on plain
// words so that the compiler can take several pixels at once.
inline void blendRun (std::uint32_t* pixels, int count, juce::PixelARGB colour) noexcept
{
    const std::uint32_t source = colour.getNativeARGB();
    const std::uint32_t rb = source & 0x00ff00ffu, ag = (source >> 8) & 0x00ff00ffu, alpha = 0x100u - (source >> 24);
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t d = pixels[i];
        std::uint32_t even = rb + ((((d & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        std::uint32_t odd = ag + (((((d >> 8) & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        even = (even | (0x01000100u - ((even >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
        odd = (odd | (0x01000100u - ((odd >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
        pixels[i] = even | (odd << 8);
    }
}

// A layer of pixels a column at a time (pixel x, y at x * height + y): a halo
// blends runs down columns, which are then contiguous.
struct ColumnLayer
{
    std::uint32_t* pixels;
    int width, height;
};

// Blends one line's two halos into layer; segments run left to right in the
// layer's pixels. Per column: outer, inner, and the inner blended over the
// outer, for pixels wholly under both. touched grows to hold every pixel blended.
void drawHalos (ColumnLayer layer, const HaloSegment* segments, int count, const juce::PixelARGB* outerColours,
                const juce::PixelARGB* innerColours, const juce::PixelARGB* bothColours,
                juce::Rectangle<int>& touched) noexcept
{
    constexpr float outerRadius = 3.5f, innerRadius = 1.5f; // 14 and 6 px wide at full resolution
    if (count < 1)
        return;
    const int first = std::max (0, (int) std::floor (segments[0].a.x - outerRadius));
    const int last = std::min (layer.width - 1, (int) std::ceil (segments[count - 1].b.x + outerRadius));
    // The software renderer's levels: 256 steps, a full blend from 255 up.
    const auto blend = [] (juce::PixelARGB& pixel, const juce::PixelARGB& colour, float cover)
    {
        const int level = cover >= 1.0f ? 256 : (int) (cover * 256.0f);
        if (level >= 255)
            pixel.blend (colour);
        else if (level > 0)
            pixel.blend (colour, (juce::uint32) level);
    };
    int nearest = 0, columnFrom = last + 1, columnTo = first - 1, topRow = layer.height, bottomRow = -1;
    for (int column = first; column <= last; ++column)
    {
        const float x = (float) column + 0.5f;
        while (nearest + 1 < count && segments[nearest].b.x < x - outerRadius)
            ++nearest;
        float outerTop = 1.0e30f, outerBottom = -1.0e30f, innerTop = 1.0e30f, innerBottom = -1.0e30f;
        for (int i = nearest; i < count && segments[i].a.x <= x + outerRadius; ++i)
        {
            addHaloReach (segments[i], x, outerRadius, outerTop, outerBottom);
            addHaloReach (segments[i], x, innerRadius, innerTop, innerBottom);
        }
        if (! (outerBottom > outerTop))
            continue;
        const int rowFrom = std::max (0, floorToInt (std::max (outerTop, -1.0f)));
        const int rowTo = std::min (layer.height - 1, ceilToInt (std::min (outerBottom, (float) layer.height + 1.0f)) - 1);
        if (rowFrom > rowTo)
            continue;
        columnFrom = std::min (columnFrom, column);
        columnTo = column;
        topRow = std::min (topRow, rowFrom);
        bottomRow = std::max (bottomRow, rowTo);
        // Rows wholly inside a band take exactly 1 below and rows wholly
        // outside it at most 0 (whole numbers are exact in floats), so they
        // need no sums: only the few rows at a band's edges do.
        const auto ceilRow = [rowFrom, rowTo] (float v)
        { return ceilToInt (std::clamp (v, (float) rowFrom - 1.0f, (float) rowTo + 2.0f)); };
        const auto floorRow = [rowFrom, rowTo] (float v)
        { return floorToInt (std::clamp (v, (float) rowFrom - 1.0f, (float) rowTo + 2.0f)); };
        const int outerFrom = ceilRow (outerTop), outerTo = floorRow (outerBottom) - 1;
        const int innerFrom = ceilRow (innerTop), innerTo = floorRow (innerBottom) - 1;
        const int innerClearBefore = floorRow (innerTop), innerClearFrom = ceilRow (innerBottom);
        const auto outerColour = outerColours[column], innerColour = innerColours[column], bothColour = bothColours[column];
        auto* pixels = layer.pixels + (size_t) column * (size_t) layer.height;
        for (int row = rowFrom; row <= rowTo;)
        {
            if (row >= outerFrom && row <= outerTo) // a run of whole blends in one colour
            {
                int end = -1;
                const juce::PixelARGB* colour = nullptr;
                if (row >= innerFrom && row <= innerTo)
                {
                    end = std::min (outerTo, innerTo);
                    colour = &bothColour;
                }
                else if (row < innerClearBefore)
                {
                    end = std::min (outerTo, innerClearBefore - 1);
                    colour = &outerColour;
                }
                else if (row >= innerClearFrom)
                {
                    end = outerTo;
                    colour = &outerColour;
                }
                if (colour != nullptr)
                {
                    end = std::min (end, rowTo);
                    blendRun (pixels + row, end + 1 - row, *colour);
                    row = end + 1;
                    continue;
                }
            }
            const std::uint32_t was = pixels[row];
            juce::PixelARGB p ((juce::uint8) (was >> 24), (juce::uint8) (was >> 16), (juce::uint8) (was >> 8),
                               (juce::uint8) was);
            const float y = (float) row;
            const float outer = std::min (y + 1.0f, outerBottom) - std::max (y, outerTop);
            const float inner = std::min (y + 1.0f, innerBottom) - std::max (y, innerTop);
            if (outer >= 1.0f && (inner >= 1.0f || inner <= 0.0f))
                p.blend (inner >= 1.0f ? bothColour : outerColour);
            else
            {
                blend (p, outerColour, outer);
                blend (p, innerColour, inner);
            }
            pixels[row] = p.getNativeARGB();
            ++row;
        }
    }
    if (columnFrom <= columnTo)
        touched = touched.getUnion ({ columnFrom, topRow, columnTo + 1 - columnFrom, bottomRow + 1 - topRow });
}

juce::ColourGradient lineGradient (const OrvelPalette& palette, float plotWidth, int line)
{
    const float u = (float) line / (float) (SurfaceLiveTest::historyLines - 1);
    juce::ColourGradient gradient (palette.accent.withAlpha (0.4f + 0.5f * u), 0.0f, 0.0f,
                                   palette.accentRole2.withAlpha (0.4f + 0.5f * u), plotWidth, 0.0f, false);
    gradient.addColour (0.42, palette.accentRole4.withAlpha (0.5f + 0.4f * u));
    gradient.addColour (0.68, palette.accentRole1.withAlpha (0.5f + 0.4f * u));
    return gradient;
}
} // namespace

SurfaceLiveTest::SurfaceLiveTest (OrvelAudioProcessor& owner) : processor (owner)
{
    setComponentID ("surface.liveTest.content");
    setSize (1040, 540);
    startTimer (33);
    timerWhileShowing.update();
}

SurfaceLiveTest::~SurfaceLiveTest()
{
    stopTimer();
}

float SurfaceLiveTest::parameter (const char* id) const
{
    if (auto* raw = processor.parameterState.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void SurfaceLiveTest::setMode (int newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    sourceDirty = true;
    repaint();
}

void SurfaceLiveTest::timerCallback()
{
    if (! editorEnvironment().isShowing (*this))
        return;
    poll();
}

void SurfaceLiveTest::poll()
{
    const int q = std::clamp (processor.getUiVisualQuality(), 0, 4);
    if (q != qualityIndex)
        sourceDirty = true;
    qualityIndex = q;

    // Read into the member-free local copy: the block is plain data.
    EngineTelemetry t;
    if (telemetrySource)
        telemetrySource (t);
    else
        processor.engine.readTelemetry (t);
    const double now = editorEnvironment().nowMs();

    const bool newBlock = q >= 1 && t.sequence != 0 && t.sequence != lastCounter;
    const bool nowLive = q >= 1 && t.sequence != 0 && t.activeVoiceCount > 0
                         && (newBlock || now - lastUpdateMs <= liveWindowMs);
    if (nowLive != live)
        sourceDirty = true;
    live = nowLive;

    bool changed = false;
    std::array<float, 4> sculpt {};
    if (live)
        sculpt = t.sculptAmounts;
    else
    {
        const int sculptMode = (int) parameter ("vectorSculptMode");
        if (sculptMode >= 1 && sculptMode <= 4)
            sculpt[(size_t) (sculptMode - 1)] = std::clamp (parameter ("vectorSculptAmount") / 100.0f, 0.0f, 1.0f);
    }
    const auto unit = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    const float x = unit (live ? t.vectorX : parameter ("vectorX") / 100.0f);
    const float y = unit (live ? t.vectorY : parameter ("vectorY") / 100.0f);
    const std::array<float, 4> corners { (1.0f - x) * y, x * y, (1.0f - x) * (1.0f - y), x * (1.0f - y) };
    const int atmosphere = processor.getVectorAtmosphere();
    if (sculpt != sculptWeights || corners != cornerWeights || atmosphere != atmosphereBits)
    {
        sculptWeights = sculpt;
        cornerWeights = corners;
        atmosphereBits = atmosphere;
        sourceDirty = true;
        changed = true;
    }

    for (int k = 0; k < 4; ++k)
    {
        auto bank = processor.getOscillatorWavetable (k);
        const float position = live ? t.wavetablePositions[(size_t) k] : parameter (positionIds[k]) / 100.0f;
        const float phase = live ? t.oscillatorPhases[(size_t) k] : 0.0f;
        if (position != positions[(size_t) k] || phase != phaseOffsets[(size_t) k] || bank != banks[(size_t) k])
        {
            positions[(size_t) k] = position;
            phaseOffsets[(size_t) k] = phase;
            banks[(size_t) k] = std::move (bank);
            sourceDirty = true;
            changed = true;
        }
    }

    const int interval = intervalForQuality (q);
    if (interval != getTimerInterval())
        startTimer (interval);

    if (newBlock)
    {
        lastCounter = t.sequence;
        lastUpdateMs = now;
        std::move (history.begin() + 1, history.end(), history.begin());
        std::copy (t.scope.begin(), t.scope.end(), history.back().begin());
        peak = t.peakHold;
        cleared = false;
        changed = true;
        ++outputVersion;
    }

    if (! cleared && (q == 0 || now - lastUpdateMs > liveWindowMs))
    {
        for (auto& line : history)
            line.fill (0.0f);
        peak = 0.0f;
        cleared = true;
        ++outputVersion;
        repaint();
    }
    else if (changed)
        repaint();
}

float SurfaceLiveTest::outputScale (const History& h) noexcept
{
    float m = 0.0f;
    for (const auto& line : h)
        for (const float v : line)
            if (std::isfinite (v))
                m = std::max (m, std::abs (v));
    return std::min (0.9f / std::max (0.01f, m), 8.0f);
}

void SurfaceLiveTest::layoutPanels (juce::Rectangle<int>& source, juce::Rectangle<int>& output,
                                    juce::Rectangle<int>& heading, juce::Rectangle<int>& caption) const
{
    source = output = heading = caption = {};
    if (mode == 2)
    {
        auto area = getLocalBounds().reduced (18);
        area.setSize (std::max (0, getWidth() - 36), std::max (0, getHeight() - 36));
        heading = area.removeFromTop (std::min (30, area.getHeight()));
        caption = area.removeFromTop (std::min (25, area.getHeight()));
        const int left = std::clamp ((area.getWidth() - 16) / 2, 0, area.getWidth());
        source = area.removeFromLeft (left);
        area.removeFromLeft (std::min (area.getWidth(), 16));
        output = area;
        return;
    }
    auto area = getLocalBounds().reduced (4);
    area.setSize (std::max (0, getWidth() - 8), std::max (0, getHeight() - 8));
    (mode == 0 ? source : output) = area;
}

juce::Rectangle<int> SurfaceLiveTest::getSourcePanelBounds() const
{
    juce::Rectangle<int> source, output, heading, caption;
    layoutPanels (source, output, heading, caption);
    return source;
}

juce::Rectangle<int> SurfaceLiveTest::getOutputPanelBounds() const
{
    juce::Rectangle<int> source, output, heading, caption;
    layoutPanels (source, output, heading, caption);
    return output;
}

void SurfaceLiveTest::paint (juce::Graphics& g)
{
    g.fillAll (labBackground);
    juce::Rectangle<int> source, output, heading, caption;
    layoutPanels (source, output, heading, caption);
    const bool visualsOn = processor.getUiVisualQuality() > 0;

    if (mode == 2)
    {
        g.setColour (juce::Colours::white);
        g.setFont (makeFont (18.0f, juce::Font::plain));
        drawLocalisedLine (g, "SURFACE LAB / LIVE SOURCE + OUTPUT", heading, juce::Justification::centredLeft);
        g.setColour (captionText);
        g.setFont (makeFont (12.0f, juce::Font::plain));
        drawLocalisedLine (g,
                           visualsOn ? "Left: current WT position and oscillator phase. Right: measured output "
                                       "history after filters and FX."
                                     : "VISUALS OFF - enable a quality mode in Tools",
                           caption, juce::Justification::centredLeft);
    }

    if (mode != 1)
    {
        // The image keeps the colours it was drawn in: a new theme redraws it.
        auto* orvelLook = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
        const auto palette = orvelLook != nullptr ? orvelLook->getPalette() : makeThemePalette (0);
        const std::array<std::uint32_t, 4> colours { palette.accent.getARGB(), palette.accentRole1.getARGB(),
                                                     palette.accentRole2.getARGB(), palette.accentRole4.getARGB() };
        if (colours != sourceColours)
        {
            sourceColours = colours;
            sourceDirty = true;
        }
        if (sourceDirty || sourceImage.getWidth() != std::max (1, source.getWidth())
            || sourceImage.getHeight() != std::max (1, source.getHeight()))
        {
            sourceImage = juce::Image (juce::Image::ARGB, std::max (1, source.getWidth()),
                                       std::max (1, source.getHeight()), true);
            juce::Graphics ig (sourceImage);
            paintPanel (ig, source.withPosition (0, 0), true, &sourceImage);
            sourceDirty = false;
            ++sourceRenderCount;
        }
        g.drawImageAt (sourceImage, source.getX(), source.getY());
    }
    if (mode != 0)
        paintPanel (g, output, false);
}

void SurfaceLiveTest::paintPanel (juce::Graphics& g, juce::Rectangle<int> panel, bool sourcePanel,
                                  juce::Image* panelImage)
{
    const int x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();
    g.setFont (makeFont (12.0f, juce::Font::plain));
    g.setColour (panelOutline);
    g.drawRoundedRectangle (panel.toFloat().reduced (0.5f), 5.0f, 1.0f);

    const int titleRow = std::min (h, 23);
    const int captionRow = std::max (0, std::min (h - titleRow, 20));
    g.setColour (juce::Colours::white);
    drawLocalisedLine (g, sourcePanel ? "LIVE SOURCE" : "LIVE OUTPUT", { x, y, w, titleRow },
                       juce::Justification::centred);
    g.setColour (captionText);
    const juce::Rectangle<int> captionArea (x, y + h - captionRow, w, captionRow);
    if (sourcePanel)
        drawLocalisedLine (g, live ? "WT modulation + oscillator phase" : "Static source / no active voice", captionArea,
                           juce::Justification::centred);
    else
    {
        const float db = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -90.0f) : -90.0f;
        drawTranslatedText (g, translateWithArguments ("Post FX / peak %1 dB", { juce::String (db, 1) }), captionArea,
                            juce::Justification::centred, 1, 0.72f);
    }

    const juce::Rectangle<int> plot (x + 8, y + titleRow + 8, std::max (w - 16, 0),
                                     std::max (h - titleRow - captionRow - 16, 0));
    if (plot.isEmpty())
        return;

    auto* orvelLook = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    const auto palette = orvelLook != nullptr ? orvelLook->getPalette() : makeThemePalette (0);
    const bool mist = processor.getUiVisualQuality() > 0 && (atmosphereBits & 1) != 0;

    // The source is drawn into its own image, whose plot is still clear here.
    if (sourcePanel && panelImage != nullptr)
    {
        auto plotPixels = panelImage->getClippedImage (plot);
        paintTraces (g, plot, true, palette, mist, &plotPixels);
        return;
    }

    // The output traces change only with a new block, yet the lab repaints
    // whole for any change of the source: they are kept as a layer at scale 1
    // (elsewhere they are drawn in place, as crisp as the context allows).
    auto& context = g.getInternalContext();
    if (sourcePanel || context.isVectorDevice() || context.getPhysicalPixelScaleFactor() != 1.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plot);
        paintTraces (g, plot, sourcePanel, palette, mist);
        return;
    }

    const std::array<std::uint32_t, 9> key { outputVersion,
                                             palette.accent.getARGB(),
                                             palette.accentRole1.getARGB(),
                                             palette.accentRole2.getARGB(),
                                             palette.accentRole4.getARGB(),
                                             mist ? 1u : 0u,
                                             (std::uint32_t) plot.getWidth(),
                                             (std::uint32_t) plot.getHeight(),
                                             1u };
    if (key != outputLayerKey || ! outputLayer.isValid())
    {
        // Only the area the traces touch is written and shown: the rest is
        // transparent, and blending it would change nothing.
        if (outputLayer.getWidth() != plot.getWidth() || outputLayer.getHeight() != plot.getHeight())
            outputLayer = juce::Image (juce::Image::ARGB, plot.getWidth(), plot.getHeight(), true);
        juce::Graphics layer (outputLayer);
        layer.addTransform (juce::AffineTransform::translation ((float) -plot.getX(), (float) -plot.getY()));
        outputLayerArea = paintTraces (layer, plot, false, palette, mist, &outputLayer);
        outputLayerKey = key;
        ++outputRenderCount;
    }
    if (! outputLayerArea.isEmpty())
        g.drawImageAt (outputLayer.getClippedImage (outputLayerArea), plot.getX() + outputLayerArea.getX(),
                       plot.getY() + outputLayerArea.getY());
}

void SurfaceLiveTest::updateLineColours (const OrvelPalette& palette, int plotWidth, bool halos, bool strokes)
{
    const std::array<std::uint32_t, 5> key { palette.accent.getARGB(), palette.accentRole1.getARGB(),
                                             palette.accentRole2.getARGB(), palette.accentRole4.getARGB(),
                                             (std::uint32_t) plotWidth };
    if (key != lineColoursKey)
    {
        lineColoursKey = key;
        haloColoursKept = strokeColoursKept = false;
    }
    const float pw = (float) plotWidth;
    if (halos && ! haloColoursKept)
    {
        const int gw = std::max (1, (int) std::ceil (pw * 0.5f));
        for (int i = 0; i < historyLines; ++i)
        {
            auto& colours = lineColours[(size_t) i];
            for (auto [opacity, columns] : { std::pair { 0.08f, &colours.outer }, std::pair { 0.12f, &colours.inner } })
            {
                auto gradient = lineGradient (palette, pw, i);
                gradient.multiplyOpacity (opacity); // as the renderer applies a fill's opacity
                orvel::ui::gradientColumns (gradient, 0.5f, gw, *columns);
            }
            colours.both = colours.outer;
            for (size_t x = 0; x < colours.both.size(); ++x)
                colours.both[x].blend (colours.inner[x]);
        }
        haloColoursKept = true;
    }
    if (strokes && ! strokeColoursKept)
    {
        for (int i = 0; i < historyLines; ++i)
            orvel::ui::gradientColumns (lineGradient (palette, pw, i), 1.0f, plotWidth, lineColours[(size_t) i].stroke);
        strokeColoursKept = true;
    }
}

juce::Rectangle<int> SurfaceLiveTest::paintTraces (juce::Graphics& g, juce::Rectangle<int> plot, bool sourcePanel,
                                                   const OrvelPalette& palette, bool mist, juce::Image* plotPixels)
{
    // Points, gradients and layers are all relative to the plot's corner.
    const float pw = (float) plot.getWidth(), ph = (float) plot.getHeight();
    const float scale = outputScale (history);
    const auto& core = *WavetableBank::factoryCore();
    float left = pw, right = 0.0f, top = ph, bottom = 0.0f;
    for (int i = 0; i < historyLines; ++i)
    {
        const float u = (float) i / (float) (historyLines - 1);
        auto& points = linePoints[(size_t) i];
        for (int j = 0; j < historyPoints; ++j)
        {
            const float a = (float) j / (float) (historyPoints - 1);
            float v = 0.0f;
            if (sourcePanel)
            {
                const double phase = 3.0 * a + 0.035 * u;
                std::array<float, 4> s {};
                for (size_t k = 0; k < 4; ++k)
                {
                    const auto& bank = banks[k] != nullptr ? *banks[k] : core;
                    s[k] = applyVectorSculpt (bank.sample (6, phase + phaseOffsets[k], positions[k]), sculptWeights,
                                              cornerWeights[k]);
                }
                v = ((1.0f - a) * s[0] + a * s[1]) * (1.0f - u) + ((1.0f - a) * s[2] + a * s[3]) * u;
            }
            else
                v = scale * history[(size_t) i][(size_t) j];
            v = std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
            const juce::Point<float> p { ((0.5f - u) * 0.08f + 0.84f * a + 0.08f) * pw,
                                         (0.58f * u + 0.23f - 0.16f * v) * ph };
            points[(size_t) j] = p;
            left = std::min (left, p.x);
            right = std::max (right, p.x);
            top = std::min (top, p.y);
            bottom = std::max (bottom, p.y);
        }
    }

    updateLineColours (palette, plot.getWidth(), mist, plotPixels != nullptr);
    juce::Rectangle<int> glowArea; // the halo layer's pixels blended
    if (mist)
    {
        // The faint wide halos are made at half resolution into a layer laid
        // under the lines: a quarter of the pixels, and no visible difference
        // in a soft glow.
        const int gw = std::max (1, (int) std::ceil (pw * 0.5f)), gh = std::max (1, (int) std::ceil (ph * 0.5f));
        if (glowLayer.getWidth() != gw || glowLayer.getHeight() != gh)
            glowLayer = juce::Image (juce::Image::ARGB, gw, gh, false);
        glowColumns.assign ((size_t) gw * (size_t) gh, 0u);
        const ColumnLayer layer { glowColumns.data(), gw, gh };
        std::array<HaloSegment, historyPoints - 1> segments;
        for (int i = 0; i < historyLines; ++i)
        {
            const auto& colours = lineColours[(size_t) i];
            const auto& points = linePoints[(size_t) i];
            for (size_t j = 0; j < segments.size(); ++j)
            {
                auto& segment = segments[j];
                segment.a = points[j] * 0.5f;
                segment.b = points[j + 1] * 0.5f;
                const float run = segment.b.x - segment.a.x;
                segment.upright = ! (run >= 1.0e-6f);
                segment.slope = segment.upright ? 0.0f : (segment.b.y - segment.a.y) / run;
                segment.cosine = 1.0f / std::sqrt (1.0f + segment.slope * segment.slope);
            }
            drawHalos (layer, segments.data(), (int) segments.size(), colours.outer.data(), colours.inner.data(),
                       colours.both.data(), glowArea);
        }
        // Into rows, as images hold them: every pixel, so none is left from the last paint.
        const juce::Image::BitmapData rows (glowLayer, juce::Image::BitmapData::writeOnly);
        jassert (rows.pixelStride == 4);
        for (int y = 0; y < gh; ++y)
        {
            auto* line = rows.getLinePointer (y);
            const auto* column = glowColumns.data() + y;
            for (int x = 0; x < gw; ++x, column += gh)
                std::memcpy (line + 4 * (size_t) x, column, 4);
        }
    }

    if (plotPixels != nullptr)
    {
        // What the traces can touch: each line's band reaches less than 2 px
        // beyond its points, and an enlarged halo pixel spreads one pixel
        // beyond its pair.
        auto area = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (left) - 3, (int) std::floor (top) - 3,
                                                             (int) std::ceil (right) + 4, (int) std::ceil (bottom) + 4);
        if (! glowArea.isEmpty())
            area = area.getUnion (juce::Rectangle<int>::leftTopRightBottom (2 * glowArea.getX() - 1, 2 * glowArea.getY() - 1,
                                                                          2 * glowArea.getRight() + 1,
                                                                          2 * glowArea.getBottom() + 1));
        area = area.getIntersection (plotPixels->getBounds());
        if (mist)
            enlargeTwice (glowLayer, *plotPixels, area, glowRowSums, glowHalves); // written, not blended
        else
            plotPixels->clear (area);
        // Each line as coverage, blended in one colour per column as the
        // renderer's gradient fill looks them up: through the renderer each
        // thin polyline costs a stroke outline and an edge table, far more
        // than the few pixels it touches.
        lineCoverage.setSize (plotPixels->getWidth(), plotPixels->getHeight());
        for (int i = 0; i < historyLines; ++i)
        {
            lineCoverage.addPolyline (linePoints[(size_t) i].data(), historyPoints, 1.2f);
            lineCoverage.composite (*plotPixels, lineColours[(size_t) i].stroke.data());
        }
        return area;
    }

    // Elsewhere the lines are stroked through g, as crisp as it draws.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (plot.getPosition());
    if (mist) // the layer covers whole pixel pairs: at twice its size it lies where it was drawn
        g.drawImage (glowLayer, juce::Rectangle<float> (0.0f, 0.0f, 2.0f * (float) glowLayer.getWidth(),
                                                        2.0f * (float) glowLayer.getHeight()));

    for (int i = 0; i < historyLines; ++i)
    {
        const auto& points = linePoints[(size_t) i];
        auto& path = linePaths[(size_t) i];
        path.clear();
        path.startNewSubPath (points[0]);
        for (size_t j = 1; j < points.size(); ++j)
            path.lineTo (points[j]);
        g.setGradientFill (lineGradient (palette, pw, i));
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }
    return {};
}
} // namespace orvel::ui
