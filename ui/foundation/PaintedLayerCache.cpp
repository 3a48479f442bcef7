#include "ui/foundation/PaintedLayerCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::ui
{
LayerKey& LayerKey::add (std::uint32_t word) noexcept
{
    // A key longer than the array keeps its last word changing with the input.
    if (size < (int) words.size())
        words[(size_t) size++] = word;
    else
        words.back() = (words.back() ^ word) * 0x01000193u;
    return *this;
}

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

bool PaintedLayerCache::place (juce::Graphics& g, juce::Rectangle<float> extent, LayerKey& key, Placement& placement) const
{
    auto& context = g.getInternalContext();
    const auto scale = context.getPhysicalPixelScaleFactor();
    const auto x = extent.getX(), y = extent.getY(), w = extent.getWidth(), h = extent.getHeight();
    if (context.isVectorDevice() || ! (std::isfinite (x) && std::isfinite (y) && std::isfinite (w) && std::isfinite (h)
                                       && std::isfinite (scale) && scale > 0.0f && w > 0.0f && h > 0.0f))
        return false;
    if (! resamplingAllowed && scale != 1.0f)
        return false;

    const auto left = 2.0f * std::floor (x / 2.0f), top = 2.0f * std::floor (y / 2.0f);
    const auto width = std::ceil ((x - left + w) * scale), height = std::ceil ((y - top + h) * scale);
    if (width * height > (float) budget / 4.0f)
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
        const auto x0 = (int) std::ceil (inside.getX()), y0 = (int) std::ceil (inside.getY());
        const auto interior = juce::Rectangle<int> (x0, y0, (int) std::floor (inside.getRight()) - x0,
                                                    (int) std::floor (inside.getBottom()) - y0)
                                  .getIntersection (image.getBounds());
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
        {
            entry.interior = interior;
            entry.interiorImage = image.getClippedImage (interior).convertedToFormat (juce::Image::RGB);
        }
    }

    const auto size = (std::int64_t) image.getWidth() * image.getHeight() + entry.interior.getWidth() * entry.interior.getHeight();
    while (! entries.empty() && pixels + size > budget)
    {
        const auto oldest = std::min_element (entries.begin(), entries.end(),
                                              [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        pixels -= (std::int64_t) oldest->image.getWidth() * oldest->image.getHeight()
                  + oldest->interior.getWidth() * oldest->interior.getHeight();
        entries.erase (oldest);
    }
    pixels += size;
    entry.image = std::move (image);
    entries.push_back (std::move (entry));
    return entries.back();
}

void PaintedLayerCache::blit (juce::Graphics& g, const Entry& entry, const Placement& placement)
{
    g.setColour (juce::Colours::black);
    const auto toPlace = juce::AffineTransform::scale (1.0f / placement.scale).translated (placement.left, placement.top);
    // The split into rim and copied interior needs whole device pixels: at
    // other scales the one image is blended (and resampled).
    if (! entry.interiorImage.isValid() || placement.scale != 1.0f)
    {
        g.drawImageTransformed (entry.image, toPlace);
        return;
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (toPlace);
    {
        juce::Graphics::ScopedSaveState rim (g);
        g.excludeClipRegion (entry.interior);
        g.drawImageAt (entry.image, 0, 0);
    }
    g.drawImageAt (entry.interiorImage, entry.interior.getX(), entry.interior.getY());
}

void PaintedLayerCache::clear()
{
    entries.clear();
    pixels = 0;
}
} // namespace orvel::ui
