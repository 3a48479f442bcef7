#include "ui/home/FieldComposite.h"

#include "ui/foundation/SideBySide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A layer's opacity as the context's fill alpha, and the extra alpha its
// image fill blends with (alpha + 1).
juce::uint32 extraAlphaOf (float opacity) noexcept
{
    const int alpha = opacity <= 0.0f ? 0 : (opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f));
    return (juce::uint32) alpha + 1;
}

struct Tap
{
    int first, second;  // clamped source indices
    juce::uint32 weight; // of the second, in 1/256
};

// Source positions of the output's pixel centres along one axis.
std::vector<Tap> tapsFor (int sourceSize, int size)
{
    std::vector<Tap> taps ((size_t) size);
    const double step = (double) sourceSize / (double) size;
    for (int i = 0; i < size; ++i)
    {
        const int fixed = (int) std::floor (((i + 0.5) * step - 0.5) * 256.0);
        const int whole = fixed >> 8; // floor, also below zero
        taps[(size_t) i] = { std::clamp (whole, 0, sourceSize - 1), std::clamp (whole + 1, 0, sourceSize - 1),
                             (juce::uint32) (fixed & 255) };
    }
    return taps;
}

// dst[x].blend (src[x], level) along a row (a level of 256 is the plain
// blend), four pixels at a time in vector registers where the compiler has
// them: per channel the same integer steps as the pixel's own blend.
void blendRow (juce::PixelARGB* dst, const juce::PixelARGB* src, int count, juce::uint32 level) noexcept
{
    int x = 0;
#if defined(__GNUC__) && ! defined(__clang__)
    using Bytes = juce::uint8 __attribute__ ((vector_size (16)));
    using Words = juce::uint16 __attribute__ ((vector_size (32)));
    constexpr juce::uint16 a = juce::PixelARGB::indexA;
    const Words alphaLanes = { a, a, a, a, a + 4, a + 4, a + 4, a + 4, a + 8, a + 8, a + 8, a + 8, a + 12, a + 12, a + 12, a + 12 };
    const auto times = (juce::uint16) level;
    for (; x + 4 <= count; x += 4)
    {
        // Clear source pixels leave the destination as it is.
        juce::uint64 halves[2];
        std::memcpy (halves, src + x, sizeof (halves));
        if ((halves[0] | halves[1]) == 0)
            continue;
        Bytes sb, db;
        std::memcpy (&sb, src + x, sizeof (sb));
        std::memcpy (&db, dst + x, sizeof (db));
        const Words source = (__builtin_convertvector (sb, Words) * times) >> 8;
        const Words keep = 256 - __builtin_shuffle (source, alphaLanes);
        Words sum = source + ((__builtin_convertvector (db, Words) * keep) >> 8);
        sum = sum > 255 ? 255 : sum;
        const Bytes result = __builtin_convertvector (sum, Bytes);
        std::memcpy (static_cast<void*> (dst + x), &result, sizeof (result));
    }
#endif
    for (; x < count; ++x)
        if (level >= 256)
            dst[x].blend (src[x]);
        else
            dst[x].blend (src[x], level);
}
} // namespace

namespace orvel::ui
{
juce::Image resizeBilinear (const juce::Image& source, int width, int height)
{
    if (! source.isValid() || width <= 0 || height <= 0)
        return {};
    const auto input = source.convertedToFormat (juce::Image::ARGB);
    juce::Image result (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData in (input, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto across = tapsFor (in.width, width), down = tapsFor (in.height, height);
    // Across every source row first, kept unrounded, then down between two
    // such rows: the same sums as the four-tap average. Every sum is a whole
    // number below 2^24, so floats hold it exactly, and the pass down is a
    // plain loop that the compiler turns into vector instructions.
    const auto rowLength = (size_t) width * 4;
    std::vector<float> wide (rowLength * (size_t) in.height);
    // A clear source row stays zero across; two of them give a clear output row.
    std::vector<bool> clearRow ((size_t) in.height);
    for (int sy = 0; sy < in.height; ++sy)
    {
        const auto* line = in.getLinePointer (sy);
        bool clear = true;
        for (int x = 0; x < in.width && clear; ++x)
            for (int k = 0; k < 4; ++k)
                clear = clear && line[(size_t) x * (size_t) in.pixelStride + (size_t) k] == 0;
        clearRow[(size_t) sy] = clear;
        if (clear)
            continue;
        auto* w = wide.data() + (size_t) sy * rowLength;
        for (int x = 0; x < width; ++x)
        {
            const auto& h = across[(size_t) x];
            const auto* p = line + (size_t) h.first * (size_t) in.pixelStride;
            const auto* q = line + (size_t) h.second * (size_t) in.pixelStride;
            for (int k = 0; k < 4; ++k)
                w[4 * x + k] = (float) ((256 - h.weight) * p[k] + h.weight * q[k]);
        }
    }
    // Down, the output rows in two halves side by side (both bitmaps are open).
    orvel::ui::runRowsSideBySide (height, height / 2, [&] (int fromRow, int toRow)
    {
        for (int y = fromRow; y < toRow; ++y)
        {
            const auto& v = down[(size_t) y];
            const auto* top = wide.data() + (size_t) v.first * rowLength;
            const auto* bottom = wide.data() + (size_t) v.second * rowLength;
            const auto upper = (float) (256 - v.weight), lower = (float) v.weight;
            auto* line = out.getLinePointer (y);
            jassert (out.pixelStride == 4);
            if (clearRow[(size_t) v.first] && clearRow[(size_t) v.second])
            {
                std::fill (line, line + rowLength, (juce::uint8) 0);
                continue;
            }
            // Rounded to nearest; premultiplied channels stay within their alpha.
            for (size_t i = 0; i < rowLength; ++i)
                line[i] = (juce::uint8) (int) ((upper * top[i] + lower * bottom[i] + 32768.0f) * (1.0f / 65536.0f));
        }
    });
    return result;
}

bool composeFieldLayers (juce::Image& out, const juce::Image& base, juce::Point<int> origin, const FieldLayer* layers,
                         int count)
{
    if (! out.isValid() || out.getFormat() != juce::Image::ARGB || ! base.isValid() || base.getFormat() != juce::Image::ARGB
        || origin.x < 0 || origin.y < 0 || origin.x + out.getWidth() > base.getWidth()
        || origin.y + out.getHeight() > base.getHeight())
        return false;
    const int w = out.getWidth(), h = out.getHeight();
    for (int i = 0; i < count; ++i)
    {
        const auto* image = layers[i].image;
        if (image == nullptr || image->getFormat() != juce::Image::ARGB || image->getWidth() < w || image->getHeight() < h)
            return false;
    }

    const juce::Image::BitmapData from (base, origin.x, origin.y, w, h);
    juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
    std::vector<std::unique_ptr<const juce::Image::BitmapData>> sources;
    std::vector<juce::uint32> alphas;
    sources.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        sources.push_back (std::make_unique<const juce::Image::BitmapData> (*layers[i].image, 0, 0, w, h));
        alphas.push_back (extraAlphaOf (layers[i].opacity));
    }
    jassert (from.pixelStride == 4 && to.pixelStride == 4);
    // The rows in two halves side by side (every bitmap is open); each half
    // says whether all its base pixels were opaque.
    std::array<bool, 2> opaque { true, true };
    orvel::ui::runRowsSideBySide (h, h / 2, [&] (int fromRow, int toRow)
    {
        for (int y = fromRow; y < toRow; ++y)
        {
            const auto* b = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
            auto* o = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
            juce::uint32 all = 0xffffffff;
            for (int x = 0; x < w; ++x)
                all &= b[x].getNativeARGB();
            if ((all >> 24) != 0xff)
            {
                opaque[fromRow < h / 2 ? 0 : 1] = false;
                return;
            }
            std::copy (b, b + w, o);
            for (size_t i = 0; i < sources.size(); ++i)
            {
                const auto* s = reinterpret_cast<const juce::PixelARGB*> (sources[i]->getLinePointer (y));
                // The renderer blends a row's first pixel at the extra alpha and
                // the rest of the run at its full-coverage level scaled by it.
                const auto extra = alphas[i];
                const auto run = (255 * extra) >> 8;
                if (w > 0 && s[0].getNativeARGB() != 0)
                    o[0].blend (s[0], extra);
                blendRow (o + 1, s + 1, w - 1, run >= 0xfe ? 256 : run);
            }
        }
    });
    return opaque[0] && opaque[1];
}
} // namespace orvel::ui
