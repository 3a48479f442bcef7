#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orvel::ui
{
// Where g draws plainly into the software renderer's image: no scale or
// rotation (a whole-pixel translation only) and a clip made of rectangles.
// Painting routines that write rows themselves use it and draw the usual
// way where it is not available.
struct PlainSoftwareTarget
{
    juce::Image image;                                // the renderer's target
    juce::Point<int> origin;                          // g's (0, 0) in the image
    const juce::RectangleList<int>* clip = nullptr;   // in image pixels; null when nothing is visible
};
// Fills `target` and returns true where g is such a context (valid while g's
// state stays as it is).
bool getPlainSoftwareTarget (juce::Graphics& g, PlainSoftwareTarget& target);

// A premultiplied ARGB layer's rows as runs of pixels to copy (opaque) and
// to blend, transparent stretches left out, so that drawing it at full
// opacity at a whole-pixel position into an ARGB image (the window's format
// on Linux) or an RGB one (an opaque component's kept picture) copies rows
// instead of blending every pixel. The result is the same, pixel for pixel,
// as Graphics::drawImageAt.
class LayerRuns
{
public:
    LayerRuns() = default;
    // Analyses an ARGB image; any other format gives no runs.
    explicit LayerRuns (const juce::Image& layer);

    // Draws `layer` (the image these runs were made from) with its top left at
    // `at` in g's coordinates. Returns false, drawing nothing, where that is
    // not a plain copy: a context that is not the software renderer, a scale
    // or rotation, a clip that is not a list of rectangles, a translucent
    // fill colour, a target that is neither ARGB nor RGB. The caller then
    // draws it the usual way.
    bool blit (juce::Graphics& g, const juce::Image& layer, juce::Point<int> at) const;

    // What the runs take, in 32-bit words.
    std::int64_t sizeInWords() const noexcept { return (std::int64_t) runs.size() * 3 + (std::int64_t) rowStarts.size(); }

private:
    template <typename PixelType>
    void blitRows (const juce::Image::BitmapData& target, const juce::Image::BitmapData& source,
                   const juce::RectangleList<int>& clip, juce::Point<int> origin) const;

    struct Run
    {
        int start, end;
        bool copy;
    };
    int width = 0, height = 0;
    std::vector<Run> runs;
    std::vector<int> rowStarts; // the first run of each row, and one past the last
};

// What a painted layer depends on, as up to 32 words: sizes, colours, flags.
struct LayerKey
{
    std::array<std::uint32_t, 32> words {};
    int size = 0;

    LayerKey& add (std::uint32_t word) noexcept;
    LayerKey& add (float value) noexcept;
    LayerKey& add (juce::Colour colour) noexcept { return add ((std::uint32_t) colour.getARGB()); }
    LayerKey& add (bool flag) noexcept { return add ((std::uint32_t) (flag ? 1 : 0)); }
    LayerKey& add (int value) noexcept { return add ((std::uint32_t) value); }

    bool operator== (const LayerKey& other) const noexcept;
};

// Static layers of a picture (gradients, rings, card bodies) kept as images
// and blitted while the key, the layer's extent and the device scale stay the
// same, so a repaint does not rebuild gradients and paths. The image starts
// on an even unit, which keeps every pixel where the direct drawing puts it
// (halves round to even) at scale 1; at other scales a device position
// between pixels is resampled. Least recently used entries go once the pixel
// budget is spent. Message thread (or one instance per thread).
class PaintedLayerCache
{
public:
    // Without resampling, layers are kept only where the context has no scale
    // (text stays as crisp as drawn in place); otherwise they are painted in.
    enum class Resampling
    {
        allowed,
        never
    };

    // A layer larger than the budget divided by `layersAtLeast` is not kept,
    // so that the cache holds at least that many of its largest layers.
    explicit PaintedLayerCache (std::int64_t pixelBudget, Resampling resampling = Resampling::allowed, int layersAtLeast = 4)
        : budget (pixelBudget), resamplingAllowed (resampling == Resampling::allowed), largestLayer (pixelBudget / juce::jmax (1, layersAtLeast))
    {
    }

    // Draws paintLayer's picture (in g's own coordinates, all of it inside
    // extent) from the cache, painting it first on a miss. A layer the cache
    // cannot hold (empty, not finite, larger than its share of the budget, a
    // vector context, a scale where resampling is not allowed) is painted
    // straight into g. When opaqueInterior is not
    // empty and the painted layer is opaque there, that part is copied rather
    // than blended. Leaves the fill colour opaque black after a blit.
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<float> extent, LayerKey key, PaintLayer&& paintLayer,
               juce::Rectangle<float> opaqueInterior = {})
    {
        Placement placement;
        if (! place (g, extent, key, placement))
        {
            paintLayer (g);
            return;
        }
        const auto* entry = find (key);
        if (entry == nullptr)
        {
            auto layer = takeLayerImage (placement.width, placement.height);
            {
                juce::Graphics layerGraphics (layer);
                layerGraphics.addTransform (juce::AffineTransform::translation (-placement.left, -placement.top)
                                                .scaled (placement.scale));
                paintLayer (layerGraphics);
            }
            entry = &add (key, std::move (layer), placement, opaqueInterior);
        }
        blit (g, *entry, placement);
    }

    void clear();
    int entryCount() const noexcept { return (int) entries.size(); }

private:
    struct Placement
    {
        float scale = 1.0f, left = 0.0f, top = 0.0f;
        int width = 0, height = 0;
    };

    struct Entry
    {
        LayerKey key;
        juce::Image image;
        LayerRuns runs;
        // The opaque interior, kept without alpha for targets that are not ARGB
        // (made on first use there), where the framework copies RGB rows.
        mutable juce::Image interiorImage;
        juce::Rectangle<int> interior;
        std::uint64_t lastUse = 0;
    };

    bool place (juce::Graphics&, juce::Rectangle<float> extent, LayerKey& key, Placement&) const;
    const Entry* find (const LayerKey&);
    juce::Image takeLayerImage (int width, int height);
    const Entry& add (const LayerKey&, juce::Image, const Placement&, juce::Rectangle<float> opaqueInterior);
    void blit (juce::Graphics&, const Entry&, const Placement&);
    juce::Image dropLeastRecent(); // returns the dropped layer's image
    static std::int64_t sizeOf (const Entry&);

    std::int64_t budget;
    bool resamplingAllowed;
    std::int64_t largestLayer;
    std::int64_t pixels = 0;
    std::uint64_t clock = 0;
    std::vector<Entry> entries;
};
} // namespace orvel::ui
