#include "ui/widgets/DrawingSupport.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel::ui
{
namespace
{
// Sets the font of the interface language (same height and boldness) when
// the language is not English; other style flags are not carried over.
void useScriptFontForLanguage (juce::Graphics& g)
{
    if (getEffectiveLanguage() == "en")
        return;

    const auto current = g.getCurrentFont();
    g.setFont (makeFont (current.getHeight(), current.isBold() ? juce::Font::bold : juce::Font::plain));
}

// Fills `bounds` with a radial gradient that ends transparent: beyond its
// radius every pixel would blend with nothing, so only the spans of each band
// of rows that the circle reaches are filled (a page's glows leave a third of
// the page untouched). Band edges fall on whole pixels only at a 1:1 scale;
// elsewhere an edge pixel would blend twice, so the whole area is filled.
void fillFadingGlow (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::ColourGradient& glow)
{
    g.setGradientFill (glow);
    if (! glow.isRadial || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f
        || glow.getColour (glow.getNumColours() - 1).getAlpha() != 0)
    {
        g.fillRect (bounds);
        return;
    }
    constexpr int bandRows = 32;
    // Two pixels beyond the radius, for the rounding of the colour table's index.
    const double reach = glow.point1.getDistanceFrom (glow.point2) + 2.0;
    const double cx = glow.point1.x, cy = glow.point1.y;
    for (int top = bounds.getY(); top < bounds.getBottom(); top += bandRows)
    {
        const int bottom = juce::jmin (bounds.getBottom(), top + bandRows);
        const double dy = cy >= top && cy < bottom ? 0.0 : juce::jmin (std::abs (top - cy), std::abs (bottom - 1 - cy));
        if (dy >= reach)
            continue;
        const double half = std::sqrt (reach * reach - dy * dy);
        const int left = juce::jmax (bounds.getX(), (int) std::floor (cx - half) - 1);
        const int right = juce::jmin (bounds.getRight(), (int) std::ceil (cx + half) + 2);
        if (right > left)
            g.fillRect (left, top, right - left, bottom - top);
    }
}

// A gradient with its points placed as the software renderer's fillShape
// places them for a target drawn at a whole-pixel offset.
juce::ColourGradient preparedForTarget (const juce::ColourGradient& gradient, juce::Point<int> origin)
{
    auto prepared = gradient;
    prepared.multiplyOpacity (1.0f);
    const auto t = juce::AffineTransform().translated (origin.toFloat()).translated (-0.5f, -0.5f);
    prepared.point1.applyTransform (t);
    prepared.point2.applyTransform (t);
    return prepared;
}

// One radial glow as the renderer prepares it for a plain target: the same
// transformed points, lookup table and per-pixel index, so its colours are
// the renderer's own. The index grows monotonically with the distance from
// the centre; `runOf` numbers the stretches of equal colour in the table, so
// two pixels on one side of the centre with the same number have only that
// colour between them.
class GlowIndex
{
public:
    GlowIndex (const juce::ColourGradient& gradient, juce::Point<int> origin) : prepared (preparedForTarget (gradient, origin))
    {
        juce::HeapBlock<juce::PixelARGB> table;
        const auto entries = prepared.createLookupTable (juce::AffineTransform(), table);
        runOf.resize ((size_t) entries);
        colours.reserve (32);
        // An index stands in for a colour (green and blue hold it), which the iterator hands back unchanged.
        indexPixels.reserve ((size_t) entries);
        for (int i = 0; i < entries; ++i)
        {
            if (i == 0 || table[i].getNativeARGB() != table[i - 1].getNativeARGB())
                colours.push_back (table[i]);
            runOf[(size_t) i] = (int) colours.size() - 1;
            indexPixels.emplace_back ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) (i >> 8), (juce::uint8) (i & 0xff));
        }
        iterator = std::make_unique<Radial> (prepared, juce::AffineTransform(), indexPixels.data(), entries - 1);
    }

    void setRow (int y) noexcept { iterator->setY (y); }
    int runAt (int x) const noexcept
    {
        const auto pixel = iterator->getPixel (x);
        return runOf[((size_t) pixel.getGreen() << 8) | (size_t) pixel.getBlue()];
    }
    const juce::PixelARGB& colourOfRun (int run) const noexcept { return colours[(size_t) run]; }
    // The first pixel at or right of the centre: the index falls before it and grows from it.
    int turn() const noexcept { return (int) std::ceil (iterator->gx1); }

    // Appends the runs of [x0, x1) as (end, run) pairs.
    void appendRuns (int x0, int x1, std::vector<std::pair<int, int>>& out) const
    {
        const auto middle = juce::jlimit (x0, x1, turn());
        appendMonotonicRuns (x0, middle, out);
        appendMonotonicRuns (middle, x1, out);
    }

private:
    using Radial = juce::RenderingHelpers::GradientPixelIterators::Radial;

    // Where the run number only rises or only falls: probe ahead, and
    // halve the step where it changed.
    void appendMonotonicRuns (int x0, int x1, std::vector<std::pair<int, int>>& out) const
    {
        constexpr int probe = 16;
        if (x0 >= x1)
            return;
        int known = x0, run = runAt (x0);
        while (known + 1 < x1)
        {
            const auto ahead = juce::jmin (known + probe, x1 - 1);
            const auto aheadRun = runAt (ahead);
            if (aheadRun == run)
            {
                known = ahead;
                continue;
            }
            int same = known, other = ahead;
            while (other - same > 1)
            {
                const auto middle = (same + other) / 2;
                (runAt (middle) == run ? same : other) = middle;
            }
            out.emplace_back (other, run);
            known = other;
            run = other == ahead ? aheadRun : runAt (other);
        }
        out.emplace_back (x1, run);
    }

    juce::ColourGradient prepared;
    std::vector<int> runOf;
    std::vector<juce::PixelARGB> colours;
    std::vector<juce::PixelARGB> indexPixels;
    std::unique_ptr<Radial> iterator;
};

template <typename PixelType>
void fillGlowRows (const juce::Image::BitmapData& data, juce::Rectangle<int> area, GlowIndex& first, GlowIndex& second)
{
    // The background is one colour: a pixel's result depends only on the two glow colours over it.
    const auto background = *reinterpret_cast<const PixelType*> (data.getPixelPointer (area.getX(), area.getY()));
    std::vector<std::pair<int, int>> runsA, runsB;
    runsA.reserve (256);
    runsB.reserve (256);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        first.setRow (y);
        second.setRow (y);
        runsA.clear();
        runsB.clear();
        first.appendRuns (area.getX(), area.getRight(), runsA);
        second.appendRuns (area.getX(), area.getRight(), runsB);

        auto* row = reinterpret_cast<PixelType*> (data.getLinePointer (y));
        size_t a = 0, b = 0;
        int x = area.getX();
        while (x < area.getRight())
        {
            auto pixel = background;
            pixel.blend (first.colourOfRun (runsA[a].second));
            pixel.blend (second.colourOfRun (runsB[b].second));
            const auto end = juce::jmin (runsA[a].first, runsB[b].first);
            std::fill (row + x, row + end, pixel);
            x = end;
            a += runsA[a].first == end ? 1u : 0u;
            b += runsB[b].first == end ? 1u : 0u;
        }
    }
}

// Both glows of a page backdrop over its opaque background in one pass of
// runs of one colour, pixel for pixel what filling them one after the other
// gives. False, drawing nothing, where g is not a plain software target.
bool fillGlowsInRuns (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::ColourGradient& first,
                      const juce::ColourGradient& second)
{
    PlainSoftwareTarget target;
    if (! first.isRadial || ! second.isRadial || ! getPlainSoftwareTarget (g, target))
        return false;
    const auto format = target.image.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return false;
    if (target.clip == nullptr)
        return true;

    const auto area = bounds.translated (target.origin.x, target.origin.y).getIntersection (target.image.getBounds());
    GlowIndex a (first, target.origin), b (second, target.origin);
    const juce::Image::BitmapData data (target.image, juce::Image::BitmapData::readWrite);
    for (const auto& rectangle : *target.clip)
    {
        const auto part = rectangle.getIntersection (area);
        if (part.isEmpty())
            continue;
        if (format == juce::Image::ARGB)
            fillGlowRows<juce::PixelARGB> (data, part, a, b);
        else
            fillGlowRows<juce::PixelRGB> (data, part, a, b);
    }
    return true;
}

template <typename PixelType>
void writeCardRows (const juce::Image::BitmapData& data, juce::Rectangle<int> part,
                    juce::RenderingHelpers::GradientPixelIterators::Linear& body)
{
    for (int y = part.getY(); y < part.getBottom(); ++y)
    {
        body.setY (y);
        auto* row = reinterpret_cast<PixelType*> (data.getLinePointer (y));
        for (int x = part.getX(); x < part.getRight(); ++x)
        {
            // Blending an opaque colour leaves exactly that colour.
            if constexpr (std::is_same_v<PixelType, juce::PixelARGB>)
                row[x] = body.getPixel (x);
            else
                row[x].blend (body.getPixel (x));
        }
    }
}

// A card's body is an opaque diagonal gradient with the accent's diagonal
// wash over it, both between the same two points, so a pixel takes the same
// table index in both. Inside `interior`, where nothing else is drawn, the
// body is written in one pass from a table of the two colours already
// blended, as filling one after the other gives. Returns the part written,
// in g's coordinates, for the layered drawing to leave out; empty where g
// is not a plain software target or the body is not opaque.
juce::Rectangle<int> writeCardInterior (juce::Graphics& g, juce::Rectangle<float> interior,
                                        const juce::ColourGradient& body, const juce::ColourGradient& wash)
{
    PlainSoftwareTarget target;
    if (! body.isOpaque() || body.isRadial || wash.isRadial || body.point1 != wash.point1 || body.point2 != wash.point2
        || ! getPlainSoftwareTarget (g, target) || target.clip == nullptr)
        return {};
    const auto format = target.image.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return {};
    const auto left = (int) std::ceil (interior.getX()), top = (int) std::ceil (interior.getY());
    const auto local = juce::Rectangle<int>::leftTopRightBottom (left, top, (int) std::floor (interior.getRight()),
                                                                 (int) std::floor (interior.getBottom()));
    if (local.isEmpty())
        return {};

    const auto preparedBody = preparedForTarget (body, target.origin), preparedWash = preparedForTarget (wash, target.origin);
    juce::HeapBlock<juce::PixelARGB> bodyTable, washTable;
    const auto entries = preparedBody.createLookupTable (juce::AffineTransform(), bodyTable);
    if (preparedWash.createLookupTable (juce::AffineTransform(), washTable) != entries)
        return {};
    std::vector<juce::PixelARGB> blended ((size_t) entries);
    for (int i = 0; i < entries; ++i)
    {
        blended[(size_t) i] = bodyTable[i];
        blended[(size_t) i].blend (washTable[i]);
    }
    juce::RenderingHelpers::GradientPixelIterators::Linear iterator (preparedBody, juce::AffineTransform(), blended.data(),
                                                                     entries - 1);
    const juce::Image::BitmapData data (target.image, juce::Image::BitmapData::readWrite);
    const auto device = local.translated (target.origin.x, target.origin.y).getIntersection (target.image.getBounds());
    for (const auto& rectangle : *target.clip)
    {
        const auto part = rectangle.getIntersection (device);
        if (part.isEmpty())
            continue;
        if (format == juce::Image::ARGB)
            writeCardRows<juce::PixelARGB> (data, part, iterator);
        else
            writeCardRows<juce::PixelRGB> (data, part, iterator);
    }
    return local;
}

// A card's opaque body and the accent's wash over it: the same diagonal.
juce::ColourGradient cardBody (juce::Rectangle<float> area, const OrvelPalette& palette, bool emphasised)
{
    return { palette.raised.brighter (emphasised ? 0.075f : 0.035f), area.getX(), area.getY(), palette.panel,
             area.getRight(), area.getBottom(), false };
}

juce::ColourGradient cardWash (juce::Rectangle<float> area, juce::Colour accent, bool emphasised)
{
    return { accent.withAlpha (emphasised ? 0.072f : 0.038f), area.getX(), area.getY(), juce::Colours::transparentBlack,
             area.getRight(), area.getBottom(), false };
}

DrawnTextObserver drawnTextObserver = nullptr;
void* drawnTextObserverContext = nullptr;

juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}
} // namespace

void drawScaledText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    const auto saved = g.getCurrentFont();
    g.setFont (saved.withHeight (saved.getHeight() * getTextScale()));

    if (drawnTextObserver != nullptr)
        drawnTextObserver (drawnTextObserverContext, text, g.getCurrentFont(), area, justification, maximumLines,
                           minimumHorizontalScale);

    // Laying out the glyphs costs more than the clip test: skip a text whose
    // area (and a line's height around it, where a tall font overhangs) the
    // clip does not reach.
    const auto reach = (int) std::ceil (g.getCurrentFont().getHeight()) + 1;
    if (g.clipRegionIntersects (area.expanded (reach)))
        g.drawFittedText (text, area, justification, maximumLines, minimumHorizontalScale);
    g.setFont (saved);
}

void setDrawnTextObserver (DrawnTextObserver observer, void* context)
{
    drawnTextObserver = observer;
    drawnTextObserverContext = context;
}

juce::Font fontFittingWidth (const juce::Font& font, const juce::String& text, int width,
                             float minimumHorizontalScale)
{
    const auto needed = font.getStringWidthFloat (text) * minimumHorizontalScale;
    if (width <= 0 || needed <= (float) width)
        return font;

    const auto floor = juce::jmin (font.getHeight(), juce::jmax (8.0f, font.getHeight() * 0.7f));
    return font.withHeight (juce::jmax (floor, font.getHeight() * (float) width / needed));
}

void drawLocalisedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    drawTranslatedText (g, orvel::ui::translate (text), area, justification, maximumLines, minimumHorizontalScale);
}

void drawTranslatedText (juce::Graphics& g, const juce::String& translated, juce::Rectangle<int> area,
                         juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    const auto saved = g.getCurrentFont();
    useScriptFontForLanguage (g);
    drawScaledText (g, translated, area, justificationForText (translated, justification), maximumLines,
                    minimumHorizontalScale);
    g.setFont (saved);
}

void drawLeadingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    const auto translated = orvel::ui::translate (text);
    const auto saved = g.getCurrentFont();
    useScriptFontForLanguage (g);
    const auto font = g.getCurrentFont();
    const auto width = juce::jmin (area.getWidth(),
                                   (int) std::ceil (font.withHeight (font.getHeight() * getTextScale()).getStringWidthFloat (translated)) + 1);
    g.setFont (saved);
    drawTranslatedText (g, translated, area.withWidth (width), juce::Justification::centredLeft, 1, 0.72f);
}

void drawLocalisedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification)
{
    drawLocalisedText (g, text, area, justification, 1, 0.72f);
}

namespace
{
void drawPageBackdropUncached (juce::Graphics& g, juce::Rectangle<int> bounds, const OrvelPalette& palette,
                               juce::Colour pageAccent)
{
    const auto x = (float) bounds.getX();
    const auto w = (float) bounds.getWidth();
    const auto h = (float) bounds.getHeight();

    g.fillAll (palette.windowBackground);

    const juce::ColourGradient first (pageAccent.withAlpha (0.095f), 40.0f, 70.0f, juce::Colours::transparentBlack,
                                      0.72f * w, h, true);
    const juce::ColourGradient second (palette.accentRole1.withAlpha (0.045f), x + w, 190.0f,
                                       juce::Colours::transparentBlack, 0.5f * w, 700.0f, true);
    // Two glows over the whole page cost a square root and a blend per pixel
    // each; over one opaque colour they can be written as runs instead.
    if (! palette.windowBackground.isOpaque() || ! fillGlowsInRuns (g, bounds, first, second))
    {
        fillFadingGlow (g, bounds, first);
        fillFadingGlow (g, bounds, second);
    }

    // The grid is anchored at absolute coordinates so neighbouring pages line up.
    g.setColour (palette.secondaryOutline.withAlpha (0.08f));

    for (int py = 72; py < bounds.getBottom(); py += 32)
        for (int px = 24; px < bounds.getRight(); px += 32)
            g.fillRect (px, py, 1, 1);
}
} // namespace

void drawPageBackdrop (juce::Graphics& g, juce::Rectangle<int> bounds, const OrvelPalette& palette,
                       juce::Colour pageAccent)
{
    // A page shown anew repaints its backdrop: the fill, the two glows and the
    // grid cover every pixel, so the picture is kept as one opaque layer, shared
    // by the pages, while its place, size and colours stay. Kept only where it
    // is copied pixel for pixel (a 1:1 scale, an opaque background) and where
    // nothing outside the page is to be drawn (fillAll reaches the whole clip).
    // Two pages' worth: the page shown and the one before it.
    thread_local PaintedLayerCache backdrops (2 * 1600 * 1000, PaintedLayerCache::Resampling::never, 2);
    const auto clip = g.getClipBounds();
    if (clip.isEmpty() || ! bounds.contains (clip) || ! palette.windowBackground.isOpaque())
    {
        drawPageBackdropUncached (g, bounds, palette, pageAccent);
        return;
    }
    LayerKey key;
    key.add (bounds.getX()).add (bounds.getY()).add (palette.windowBackground).add (pageAccent).add (palette.accentRole1);
    key.add (palette.secondaryOutline);
    const auto area = bounds.toFloat();
    backdrops.draw (g, area, key, [&] (juce::Graphics& layer) { drawPageBackdropUncached (layer, bounds, palette, pageAccent); });
    // The direct drawing leaves the grid's colour as the current fill.
    g.setColour (palette.secondaryOutline.withAlpha (0.08f));
}

juce::Colour pageAccentColour (const OrvelPalette& palette, const juce::String& title)
{
    if (title.contains ("CHARACTER") || title.contains ("ARP"))
        return palette.accentRole3;

    if (title.contains ("MSEG"))
        return palette.accentRole6;

    if (title.contains ("MOD"))
        return palette.accentRole1;

    if (title.contains ("MACRO"))
        return palette.accentRole5;

    return palette.accent;
}

void drawPageHeaderTexts (juce::Graphics& g, juce::Rectangle<int> textArea, const OrvelPalette& palette,
                          const juce::String& title, const juce::String& subtitle, const juce::String& brand)
{
    const int a = textArea.getWidth();

    g.setColour (palette.accent.withAlpha (0.72f));
    g.fillRoundedRectangle (24.0f, 14.0f, 3.0f, 20.0f, 1.5f);

    g.setColour (palette.dimText);
    g.setFont (makeFont (9.0f, juce::Font::bold));
    // Each line starts at the accent bar, in right-to-left languages too.
    drawLeadingText (g, brand, { 36, 11, 118, 10 });

    const int b = a - 48 > 240 ? a - 60 : 228;
    g.setColour (palette.text);
    g.setFont (makeFont (19.0f, juce::Font::bold));
    drawLeadingText (g, title, { 36, 19, juce::jmin (b, 280), 24 });

    g.setColour (palette.secondaryText);
    g.setFont (makeFont (11.0f, juce::Font::plain));
    drawLeadingText (g, subtitle, { 36, 39, b, 16 });

    g.setColour (palette.outline.withAlpha (0.46f));
    g.drawHorizontalLine (58, 22.0f, (float) (textArea.getX() + a - 22));

    g.setColour (palette.accent.withAlpha (0.42f));
    g.drawHorizontalLine (58, 22.0f, 120.0f);
}

void drawPageHeader (juce::Graphics& g, juce::Rectangle<int> bounds, const OrvelPalette& palette,
                     const juce::String& title, const juce::String& subtitle, bool narrowWave, bool showWave)
{
    const auto savedFont = g.getCurrentFont();
    const auto accent = pageAccentColour (palette, title);
    const auto w = (float) bounds.getWidth();
    const auto right = (float) bounds.getRight();

    drawPageHeaderTexts (g, { bounds.getX(), bounds.getY(), 1050, bounds.getHeight() }, palette, title, subtitle,
                         "ORVEL / SOUND DESIGN");

    g.setColour (accent.withAlpha (0.8f));
    g.fillRoundedRectangle (24.0f, 14.0f, 3.0f, 30.0f, 1.5f);

    g.setColour (palette.outline.withAlpha (0.45f));
    g.drawHorizontalLine (58, 22.0f, right - 22.0f);

    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.95f), 22.0f, 58.0f,
                                             accent.withAlpha (0.0f), right, 58.0f, false));
    g.fillRect (22.0f, 58.0f, w - 44.0f, 1.0f);

    if (showWave)
    {
        const float span = narrowWave ? 95.0f : 405.0f;
        juce::Path wave;

        for (int i = 0; i < 160; ++i)
        {
            const float t = (float) i / 159.0f;
            const float envelope = std::pow (std::sin (juce::MathConstants<float>::pi * t), 2.0f);
            const float px = 1170.0f + t * span;
            const float py = 30.0f + 12.0f * envelope * std::sin (6.0f * juce::MathConstants<float>::pi * t);

            if (i == 0)
                wave.startNewSubPath (px, py);
            else
                wave.lineTo (px, py);
        }

        g.setColour (accent.withAlpha (0.08f));
        g.strokePath (wave, juce::PathStrokeType (12.0f));
        g.setColour (accent.withAlpha (0.2f));
        g.strokePath (wave, juce::PathStrokeType (5.0f));
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.85f), 1170.0f, 30.0f,
                                                 palette.accentRole1.withAlpha (0.55f), 1170.0f + span, 30.0f, false));
        g.strokePath (wave, juce::PathStrokeType (1.4f));

        g.setColour (accent.withAlpha (0.4f));

        for (int j = 0; j < 16; ++j)
            g.fillRoundedRectangle (1170.0f + (float) j * span * 0.0625f, 49.0f, 2.0f, j % 4 == 0 ? 5.0f : 3.0f, 1.0f);
    }

    g.setFont (savedFont);
}

void drawPanelCardFill (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                        juce::Colour accent, bool emphasised, bool headerBand)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (palette.shadow.withAlpha (palette.shadowStrength));
    g.fillRoundedRectangle (x, y + 3.0f, w, h, 7.0f);

    g.setGradientFill (cardBody (area, palette, emphasised));
    g.fillRoundedRectangle (x, y, w, h, 7.0f);

    g.setColour (palette.outline.withAlpha (emphasised ? 0.95f : 0.78f));
    g.drawRoundedRectangle (x, y, w, h, 7.0f, 1.0f);

    g.setColour (accent.withAlpha (emphasised ? 0.18f : 0.09f));
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, 3.0f, h - 2.0f, 1.5f);

    if (headerBand)
    {
        g.setGradientFill (juce::ColourGradient (palette.raised.brighter (emphasised ? 0.13f : 0.075f), x + 1.0f, y + 1.0f,
                                                 juce::Colours::transparentBlack, x + 1.0f, y + 32.0f, false));
        g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, 31.0f, 6.0f);

        g.setColour (palette.outline.withAlpha (0.42f));
        g.drawHorizontalLine (juce::roundToInt (y) + 32, x + 1.0f, x + w - 1.0f);
    }
}

void drawPanelCardUncached (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                            juce::Colour accent, bool emphasised, bool headerBand)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Clear of the rim, the strip, the header band and the corner marks, only
    // the body and the wash reach these pixels.
    const auto interior = nonNegative (x + 8.0f, y + (headerBand ? 34.0f : 8.0f), w - 16.0f, h - (headerBand ? 42.0f : 16.0f));
    {
        juce::Graphics::ScopedSaveState interiorLeftOut (g);
        const auto written = writeCardInterior (g, interior, cardBody (area, palette, emphasised), cardWash (area, accent, emphasised));
        if (! written.isEmpty())
            g.excludeClipRegion (written);

        drawPanelCardFill (g, area, palette, accent, emphasised, headerBand);

        juce::Graphics::ScopedSaveState saved (g);

        juce::Path clip;
        clip.addRoundedRectangle (nonNegative (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), 7.0f);
        g.reduceClipRegion (clip);

        g.setGradientFill (cardWash (area, accent, emphasised));
        g.fillRect (area);

        g.setColour (accent.withAlpha (emphasised ? 0.24f : 0.12f));
        g.drawRoundedRectangle (nonNegative (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), 7.0f, 1.0f);

        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.42f), x + 12.0f, y,
                                                 accent.withAlpha (0.03f), x + w - 12.0f, y, false));
        g.fillRect (x + 10.0f, y, w - 20.0f, 1.0f);

        g.setColour (accent.withAlpha (0.55f));
        g.drawLine (x + 1.0f, y + h - 20.0f, x + 1.0f, y + h - 8.0f, 2.0f);
        g.drawLine (x + w - 20.0f, y + h - 1.0f, x + w - 8.0f, y + h - 1.0f, 2.0f);
    }
    // The saved states restored the fill: leave the last colour set.
    g.setColour (accent.withAlpha (0.55f));
}

void drawPanelCard (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                    juce::Colour accent, bool emphasised, bool headerBand)
{
    // A card's layers are several gradients over its whole area: the painted
    // card is blitted while nothing it depends on has changed. It reaches half
    // a unit beyond its area and its shadow 3 below; inside its corners it is
    // opaque.
    thread_local PaintedLayerCache cards (4 * 1024 * 1024);
    LayerKey key;
    key.add (palette.shadowStrength).add (palette.shadow).add (palette.raised).add (palette.panel).add (palette.outline);
    key.add (accent).add (emphasised).add (headerBand);
    const auto extent = area.withSizeKeepingCentre (area.getWidth() + 2.0f, area.getHeight() + 2.0f).withTrimmedBottom (-3.0f);
    cards.draw (g, extent, key,
                [&] (juce::Graphics& target)
                { drawPanelCardUncached (target, area, palette, accent, emphasised, headerBand); },
                area.reduced (8.0f));
    // The layered drawing leaves this as the current fill.
    g.setColour (accent.withAlpha (0.55f));
}

void drawSectionTab (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                     juce::Colour accent, const juce::String& title, const juce::String& subtitle, bool active)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();

    g.setColour (accent.withAlpha (active ? 0.18f : 0.1f));
    g.fillEllipse (x + 12.0f, y + 10.5f, 12.0f, 12.0f);
    g.setColour (accent.withAlpha (active ? 1.0f : 0.72f));
    g.fillEllipse (x + 16.0f, y + 14.5f, 4.0f, 4.0f);

    const int tx = juce::roundToInt (x + 31.0f);
    const int ty = juce::roundToInt (y + 1.0f);
    const int th = 31;
    const auto titleColour = active ? palette.text : palette.secondaryText;

    if (subtitle.isNotEmpty() && w >= 500.0f)
    {
        const int o = juce::jmin ((int) (w * 0.45f), 360);
        g.setColour (palette.dimText);
        g.setFont (makeFont (9.0f, juce::Font::bold));
        drawLocalisedText (g, subtitle, { (int) (x + w) - o - 12, ty, o, th }, juce::Justification::centredRight, 1, 0.72f);

        g.setColour (titleColour);
        g.setFont (makeFont (13.0f, juce::Font::bold));
        drawLeadingText (g, title, { tx, ty, juce::jmax (80, (int) w - o - 48), th });
        return;
    }

    const int tw = juce::jmax (80, (int) w - 46);
    g.setColour (titleColour);
    g.setFont (makeFont (13.0f, juce::Font::bold));

    if (subtitle.isNotEmpty())
    {
        drawLeadingText (g, title, { tx, ty + 1, tw, 17 });
        g.setColour (palette.dimText);
        g.setFont (makeFont (9.0f, juce::Font::plain));
        drawLeadingText (g, subtitle, { tx, ty + 17, tw, 11 });
    }
    else
    {
        drawLeadingText (g, title, { tx, ty, tw, 31 });
    }
}

void strokeGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float lineWidth)
{
    g.setColour (colour.withAlpha (0.07f));
    g.strokePath (path, juce::PathStrokeType (lineWidth + 7.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (colour.withAlpha (0.18f));
    g.strokePath (path, juce::PathStrokeType (lineWidth + 3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette, float cornerRadius)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (palette.accent.withAlpha (0.22f));
    g.drawRoundedRectangle (nonNegative (x - 1.5f, y - 1.5f, w + 3.0f, h + 3.0f), cornerRadius + 1.5f, 2.2f);
    g.setColour (palette.accent.withAlpha (0.82f));
    g.drawRoundedRectangle (nonNegative (x - 0.5f, y - 0.5f, w + 1.0f, h + 1.0f), cornerRadius + 0.5f, 1.0f);
}

VisualFrameLayout drawVisualFrame (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                                   juce::Colour accent)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto frame = nonNegative (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f);

    g.setColour (palette.widgetBackground);
    g.fillRoundedRectangle (frame, 5.0f);
    g.setColour (accent.withAlpha (0.28f));
    g.drawRoundedRectangle (frame, 5.0f, 1.0f);

    const float ix = x + 8.0f, iy = y + 8.0f;
    const float iw = juce::jmax (0.0f, w - 16.0f), ih = juce::jmax (0.0f, h - 16.0f);
    const float hh = juce::jmin (ih, 18.0f);
    const float rest = ih - hh;
    const float fh = juce::jmin (rest, 16.0f);
    const float gw = juce::jmin (iw, 24.0f);

    VisualFrameLayout layout;
    layout.header = { ix, iy, iw, hh };
    layout.footer = { ix, iy + hh + rest - fh, iw, fh };
    layout.gutter = { ix, iy + hh, gw, rest - fh };
    layout.plot = nonNegative (ix + gw + 2.0f, iy + hh + 5.0f, iw - gw - 4.0f, rest - fh - 10.0f);
    return layout;
}

void setButtonRole (juce::Button& button, int role)
{
    const bool known = role >= 0 && role <= 5;
    auto& props = button.getProperties();
    props.set (properties::quiet, known && (role == 1 || role == 5));
    props.set (properties::primaryAction, known && (role == 2 || role == 3));
    props.set (properties::destructiveAction, known && role == 4);
    props.set (properties::chromeControl, known && (role == 3 || role == 5));
}

int nearestUiScaleIndex (float scale)
{
    if (! std::isfinite (scale))
        return 1;

    static constexpr float scales[] { 0.75f, 0.9f, 1.0f, 1.25f, 1.5f };
    int best = 0;
    float bestDistance = std::abs (scale - scales[0]);

    for (int i = 1; i < (int) std::size (scales); ++i)
    {
        const float distance = std::abs (scale - scales[i]);

        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}
} // namespace orvel::ui
