/*
 * Keeps painted layers as images under a pixel budget and draws them back cheaply. The calls fit
 * together in this order: place checks that a layer can be cached and completes its key, find
 * looks it up, and on a miss takeLayerImage supplies a clear image to paint, add stores it, and
 * blit draws it. LayerRuns splits each image row into stretches to copy, blend or skip, and writes
 * them straight into the software renderer's image. Where that is not possible, blit uses the
 * ordinary image drawing calls. The entries share one running pixel count and one use clock, which
 * decide what is dropped.
 */
#include "ui/foundation/PaintedLayerCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace orvel::ui
{
namespace
{
using SoftwareState = juce::RenderingHelpers::SoftwareRendererSavedState;
using SoftwareContext = juce::RenderingHelpers::StackBasedLowLevelGraphicsContext<SoftwareState>;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SoftwareState>::RectangleListRegion;

// The software renderer keeps its target image, clip and origin in a
// protected state stack; naming that member through a derived type lets the
// blit write where the renderer would, with the same clip.
struct SoftwareStateAccess : SoftwareContext
{
    // The member pointer has the base class's type, so it applies to any SoftwareContext without a
    // cast. The reference is to the current state and should be taken afresh for each draw, since
    // restoring a saved state replaces it.
    static SoftwareState& of (SoftwareContext& context) { return *(context.*(&SoftwareStateAccess::stack)); }
};

// Runs shorter than these are not worth a separate copy or skip.
constexpr int shortestCopy = 8, shortestGap = 4;
} // namespace

// Read the target only when this returns true, as a false return can leave it partly filled. True
// with a null clip means that everything is clipped away. The clip pointer refers into the
// renderer's own state, so it must not be kept after the clip changes.
bool getPlainSoftwareTarget (juce::Graphics& g, PlainSoftwareTarget& target)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return false;
    auto& state = SoftwareStateAccess::of (*renderer);
    // With a pure translation the offset is a whole number of pixels; scaling or rotation would
    // need resampling.
    if (! state.transform.isOnlyTranslated)
        return false;
    target.image = state.image;
    target.origin = state.transform.offset;
    target.clip = nullptr;
    if (state.clip == nullptr)
        return true;
    // Clipping to a path or an image mask gives another region type, which a list of rectangles
    // cannot describe.
    const auto* clip = dynamic_cast<const RectangleClip*> (state.clip.get());
    if (clip == nullptr)
        return false;
    target.clip = &clip->clip;
    return true;
}

// An invalid or non-ARGB image leaves rowStarts empty, which makes blit refuse. As an example, a
// row of 5 clear, 10 opaque, 3 half-clear and 2 clear pixels gives a copy run 5 to 15 and a blend
// run 15 to 20: the last gap is shorter than 4, so it stays in the blend run.
LayerRuns::LayerRuns (const juce::Image& layer)
{
    if (! layer.isValid() || layer.getFormat() != juce::Image::ARGB)
        return;
    width = layer.getWidth();
    height = layer.getHeight();
    // One entry more than there are rows, so that row y always owns the runs from rowStarts[y] up
    // to rowStarts[y + 1], the last row included.
    rowStarts.reserve ((size_t) height + 1);
    const juce::Image::BitmapData data (layer, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        rowStarts.push_back ((int) runs.size());
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        const auto alpha = [row] (int x) { return row[x].getAlpha(); };
        // Returns the first column at or after x whose alpha differs from a, or the width.
        const auto stretch = [&] (int x, juce::uint8 a)
        {
            auto end = x;
            while (end < width && alpha (end) == a)
                ++end;
            return end;
        };

        int x = 0;
        while (x < width)
        {
            // Clear pixels get no run, because blending them would leave the target as it is.
            x = stretch (x, 0);
            if (x >= width)
                break;
            if (alpha (x) == 255)
            {
                const auto end = stretch (x, 255);
                if (end - x >= shortestCopy)
                {
                    runs.push_back ({ x, end, true });
                    x = end;
                    continue;
                }
            }
            // Blending: until a long transparent or opaque stretch begins.
            const auto start = x;
            // The run is never empty: its first pixel is not clear, and an opaque stretch starting
            // here is shorter than 8, so the first turn always moves x on.
            while (x < width)
            {
                const auto a = alpha (x);
                if (a == 0 || a == 255)
                {
                    const auto end = stretch (x, a);
                    if (end - x >= (a == 0 ? shortestGap : shortestCopy))
                        break;
                    x = end;
                }
                else
                {
                    ++x;
                }
            }
            runs.push_back ({ start, x, false });
        }
    }
    rowStarts.push_back ((int) runs.size());
}

// Needs PixelType to match the target's real pixel layout, and source to be the size that was
// scanned; blit checks both. The origin is the layer's top left corner in target pixels and may be
// negative.
template <typename PixelType>
void LayerRuns::blitRows (const juce::Image::BitmapData& target, const juce::Image::BitmapData& source,
                          const juce::RectangleList<int>& clip, juce::Point<int> origin) const
{
    const auto placed = juce::Rectangle<int> (origin.x, origin.y, width, height)
                            .getIntersection ({ 0, 0, target.width, target.height });
    // The rectangles of a RectangleList do not overlap, so no pixel is blended twice.
    for (const auto& rectangle : clip)
    {
        const auto area = rectangle.getIntersection (placed);
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto row = y - origin.y;
            // Shifted so that one column index serves both rows. With an origin of -10 the visible
            // area starts at target column 0, left is 10, and columns 0 to 9 of the layer are not
            // touched.
            auto* to = reinterpret_cast<PixelType*> (target.getLinePointer (y)) + origin.x;
            const auto* from = reinterpret_cast<const juce::PixelARGB*> (source.getLinePointer (row));
            const auto left = area.getX() - origin.x, right = area.getRight() - origin.x;
            for (auto i = rowStarts[(size_t) row]; i < rowStarts[(size_t) row + 1]; ++i)
            {
                const auto& run = runs[(size_t) i];
                const auto start = juce::jmax (run.start, left), end = juce::jmin (run.end, right);
                if (start >= end)
                    continue;
                // Only an ARGB target has the source's pixel layout, so only there can an opaque
                // run be copied as raw bytes.
                if constexpr (std::is_same_v<PixelType, juce::PixelARGB>)
                {
                    if (run.copy)
                    {
                        std::memcpy (to + start, from + start, (size_t) (end - start) * sizeof (juce::PixelARGB));
                        continue;
                    }
                }
                else if (run.copy)
                {
                    // An opaque pixel blended into RGB is that pixel's colour.
                    for (auto x = start; x < end; ++x)
                        to[x].set (from[x]);
                    continue;
                }
                for (auto x = start; x < end; ++x)
                    to[x].blend (from[x]);
            }
        }
    }
}

// False means nothing was drawn and the caller must draw the layer another way; every such return
// comes before the first write. The layer must still hold the pixels that were scanned, as only
// its size and format are compared.
bool LayerRuns::blit (juce::Graphics& g, const juce::Image& layer, juce::Point<int> at) const
{
    if (rowStarts.empty() || layer.getWidth() != width || layer.getHeight() != height || layer.getFormat() != juce::Image::ARGB)
        return false;
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return false;
    auto& state = SoftwareStateAccess::of (*renderer);
    // As the renderer's own image drawing: the fill colour's alpha is the layer's opacity.
    const auto format = state.image.getFormat();
    if (! state.transform.isOnlyTranslated || state.fillType.colour.getAlpha() != 255
        || (format != juce::Image::ARGB && format != juce::Image::RGB))
        return false;
    // A null clip means nothing is visible, so the work counts as done.
    if (state.clip == nullptr)
        return true;
    const auto* clip = dynamic_cast<const RectangleClip*> (state.clip.get());
    if (clip == nullptr)
        return false;

    const juce::Image::BitmapData target (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (layer, juce::Image::BitmapData::readOnly);
    // The row loops step by the size of the pixel type, so an image that spaces its pixels
    // differently has to be refused.
    const auto targetStride = format == juce::Image::ARGB ? (int) sizeof (juce::PixelARGB) : (int) sizeof (juce::PixelRGB);
    if (target.pixelStride != targetStride || source.pixelStride != (int) sizeof (juce::PixelARGB))
        return false;

    const auto origin = state.transform.offset + at;
    if (format == juce::Image::ARGB)
        blitRows<juce::PixelARGB> (target, source, clip->clip, origin);
    else
        blitRows<juce::PixelRGB> (target, source, clip->clip, origin);
    return true;
}

// Words are compared by position, so callers must add the same values in the same order each time.
LayerKey& LayerKey::add (std::uint32_t word) noexcept
{
    // A key longer than the array keeps its last word changing with the input.
    if (size < (int) words.size())
        words[(size_t) size++] = word;
    else
        words.back() = (words.back() ^ word) * 0x01000193u;
    return *this;
}

// Uses the bit pattern, so 0.0f and -0.0f make different keys.
LayerKey& LayerKey::add (float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return add (bits);
}

bool LayerKey::operator== (const LayerKey& other) const noexcept
{
    return size == other.size && std::equal (words.begin(), words.begin() + size, other.words.begin());
}

// The key is extended only on success. It gets the offset from the snapped corner, not the
// position, so equal layers at x = 12 and x = 40 share one image while one at x = 13 needs its
// own.
bool PaintedLayerCache::place (juce::Graphics& g, juce::Rectangle<float> extent, LayerKey& key, Placement& placement) const
{
    auto& context = g.getInternalContext();
    const auto scale = context.getPhysicalPixelScaleFactor();
    const auto x = extent.getX(), y = extent.getY(), w = extent.getWidth(), h = extent.getHeight();
    // Tested before any conversion to int, which is undefined for values that are not finite.
    if (context.isVectorDevice() || ! (std::isfinite (x) && std::isfinite (y) && std::isfinite (w) && std::isfinite (h)
                                       && std::isfinite (scale) && scale > 0.0f && w > 0.0f && h > 0.0f))
        return false;
    if (! resamplingAllowed && scale != 1.0f)
        return false;

    // Rounds down to an even coordinate, also below zero: 13.5 gives 12 and -3 gives -4. At scale
    // 1.5 an even coordinate falls on a whole device pixel (12 becomes 18), an odd one does not
    // (13 becomes 19.5).
    const auto left = 2.0f * std::floor (x / 2.0f), top = 2.0f * std::floor (y / 2.0f);
    const auto width = std::ceil ((x - left + w) * scale), height = std::ceil ((y - top + h) * scale);
    // Multiplied as floats, so a huge extent is turned away before it could overflow an int.
    if (width * height > (float) largestLayer)
        return false;

    placement.scale = scale;
    placement.left = left;
    placement.top = top;
    placement.width = juce::jmax (1, (int) width);
    placement.height = juce::jmax (1, (int) height);
    // Where the layer sits within its image and how large the image is.
    key.add (scale).add (x - left).add (y - top).add (w).add (h);
    return true;
}

// A hit becomes the most recently used entry. Use the pointer before the next add, takeLayerImage
// or clear, any of which may remove the entry.
const PaintedLayerCache::Entry* PaintedLayerCache::find (const LayerKey& key)
{
    for (auto& entry : entries)
        if (entry.key == key)
        {
            entry.lastUse = ++clock;
            return &entry;
        }
    return nullptr;
}

// The image comes back fully transparent either way, and is not counted in the budget until add is
// called.
juce::Image PaintedLayerCache::takeLayerImage (int width, int height)
{
    // Room is made before the new layer is painted, and a dropped layer of the
    // same size lends it its pixels: a large layer replacing another (one
    // page's backdrop for another's) is not allocated and faulted in anew.
    const auto size = (std::int64_t) width * height;
    juce::Image reused;
    while (! entries.empty() && pixels + size > budget)
    {
        auto dropped = dropLeastRecent();
        if (! reused.isValid() && dropped.getWidth() == width && dropped.getHeight() == height)
            reused = std::move (dropped);
    }
    // Images share their pixels between handles; with another handle still alive, clearing would
    // wipe that one's picture too.
    if (reused.isValid() && reused.getReferenceCount() == 1)
    {
        reused.clear (reused.getBounds());
        return reused;
    }
    return juce::Image (juce::Image::ARGB, width, height, true);
}

// Does not look for an existing entry with the same key, so call it after find has missed. The
// image must be fully painted, because its alpha is scanned here.
const PaintedLayerCache::Entry& PaintedLayerCache::add (const LayerKey& key, juce::Image image, const Placement& placement,
                                                        juce::Rectangle<float> opaqueInterior)
{
    Entry entry;
    entry.key = key;
    entry.lastUse = ++clock;

    if (! opaqueInterior.isEmpty())
    {
        // In image pixels, shrunk to whole pixels that lie fully inside.
        const auto s = placement.scale;
        const auto inside = juce::Rectangle<float> ((opaqueInterior.getX() - placement.left) * s,
                                                    (opaqueInterior.getY() - placement.top) * s,
                                                    opaqueInterior.getWidth() * s, opaqueInterior.getHeight() * s);
        // Rounds inwards: a span from 2.5 to 18.25 becomes columns 3 up to 18, leaving partly
        // covered edge pixels to the blended rim.
        const auto x0 = (int) std::ceil (inside.getX()), y0 = (int) std::ceil (inside.getY());
        const auto interior = juce::Rectangle<int> (x0, y0, (int) std::floor (inside.getRight()) - x0,
                                                    (int) std::floor (inside.getBottom()) - y0)
                                  .getIntersection (image.getBounds());
        // The caller's interior is tested, not assumed. One pixel below alpha 255 leaves
        // entry.interior empty, since the later RGB copy would lose that alpha.
        bool opaque = interior.getWidth() > 0 && interior.getHeight() > 0;
        {
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
            for (int py = interior.getY(); opaque && py < interior.getBottom(); ++py)
            {
                const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (interior.getX(), py));
                for (int i = 0; opaque && i < interior.getWidth(); ++i)
                    opaque = row[i].getAlpha() == 255;
            }
        }
        if (opaque)
            entry.interior = interior;
    }
    entry.runs = LayerRuns (image);

    // The interior's own copy is made, and counted, only where it is used.
    const auto size = (std::int64_t) image.getWidth() * image.getHeight() + entry.runs.sizeInWords();
    // Room is checked again because takeLayerImage did not count the runs. A layer larger than the
    // whole budget empties the cache and is still stored.
    while (! entries.empty() && pixels + size > budget)
        dropLeastRecent();
    pixels += size;
    entry.image = std::move (image);
    entries.push_back (std::move (entry));
    return entries.back();
}

// Needs at least one entry; both callers test for that.
juce::Image PaintedLayerCache::dropLeastRecent()
{
    const auto oldest = std::min_element (entries.begin(), entries.end(),
                                          [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    // Must come before the image is moved out, as sizeOf reads its dimensions.
    pixels -= sizeOf (*oldest);
    auto image = std::move (oldest->image);
    entries.erase (oldest);
    return image;
}

// Has to match what add and blit put into the pixel count, or the total would drift as entries are
// dropped.
std::int64_t PaintedLayerCache::sizeOf (const Entry& entry)
{
    const auto interior = entry.interiorImage.isValid() ? (std::int64_t) entry.interior.getWidth() * entry.interior.getHeight() : 0;
    return (std::int64_t) entry.image.getWidth() * entry.image.getHeight() + interior + entry.runs.sizeInWords();
}

void PaintedLayerCache::blit (juce::Graphics& g, const Entry& entry, const Placement& placement)
{
    // The colour's alpha acts as the image's opacity, and the direct blit insists on 255. The
    // context's colour stays black afterwards.
    g.setColour (juce::Colours::black);
    if (placement.scale == 1.0f && entry.runs.blit (g, entry.image, { (int) placement.left, (int) placement.top }))
        return;
    // Maps image pixels back to logical units: at scale 1.5 with left 12, pixel column 18 lands on
    // 18 / 1.5 + 12 = 24.
    const auto toPlace = juce::AffineTransform::scale (1.0f / placement.scale).translated (placement.left, placement.top);
    // The split into rim and copied interior needs whole device pixels: at
    // other scales the one image is blended (and resampled).
    if (entry.interior.isEmpty() || placement.scale != 1.0f)
    {
        g.drawImageTransformed (entry.image, toPlace);
        return;
    }
    if (! entry.interiorImage.isValid())
    {
        // Without an alpha channel the interior can be copied instead of blended. It is made on
        // first use and counted at once, but nothing is dropped for it until the next add or
        // takeLayerImage.
        entry.interiorImage = entry.image.getClippedImage (entry.interior).convertedToFormat (juce::Image::RGB);
        pixels += (std::int64_t) entry.interior.getWidth() * entry.interior.getHeight();
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (toPlace);
    {
        // The inner state limits the exclusion to the rim; the interior drawn after it needs that
        // area back in the clip.
        juce::Graphics::ScopedSaveState rim (g);
        g.excludeClipRegion (entry.interior);
        g.drawImageAt (entry.image, 0, 0);
    }
    g.drawImageAt (entry.interiorImage, entry.interior.getX(), entry.interior.getY());
}

// Both must be reset together, since the pixel count describes the entries.
void PaintedLayerCache::clear()
{
    entries.clear();
    pixels = 0;
}
} // namespace orvel::ui
