#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>

namespace orvel::ui
{
// A 64-bit FNV-1a digest of what a painted part shows (values bit for bit,
// texts, rectangles), compared tick to tick to skip repainting a part whose
// picture did not change. Never zero, so a cleared key always differs.
class PictureKey
{
public:
    PictureKey& addBytes (const void* data, size_t size) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        return *this;
    }
    PictureKey& add (float value) noexcept { return addBytes (&value, sizeof (value)); }
    PictureKey& add (double value) noexcept { return addBytes (&value, sizeof (value)); }
    PictureKey& add (int value) noexcept { return addBytes (&value, sizeof (value)); }
    PictureKey& add (bool value) noexcept { return add (value ? 1 : 0); }
    PictureKey& add (const void* pointer) noexcept { return addBytes (&pointer, sizeof (pointer)); }
    PictureKey& add (juce::Colour colour) noexcept { return add ((int) colour.getARGB()); }
    PictureKey& add (juce::Rectangle<int> r) noexcept
    {
        return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight());
    }
    PictureKey& add (juce::Point<float> p) noexcept { return add (p.x).add (p.y); }
    PictureKey& add (const juce::String& text) noexcept
    {
        add ((int) text.getNumBytesAsUTF8());
        return addBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    template <typename T, size_t N>
    PictureKey& add (const std::array<T, N>& values) noexcept
    {
        for (const auto& v : values)
            add (v);
        return *this;
    }

    std::uint64_t get() const noexcept { return hash == 0 ? 1 : hash; }

private:
    std::uint64_t hash = 14695981039346656037ull;
};
} // namespace orvel::ui
