// The DODEZE DAZO field's layers composed in one pass. A playing tick shows
// the same rendered surface at a new brightness every frame; drawing the
// glow, the surface and its brightened copy one after the other through the
// graphics context cost three full blends of the field and a resampling.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvel::ui
{
// An image resized with bilinear filtering, sampled at pixel centres with
// its edges clamped: the quarter-size glow stretched over the field.
juce::Image resizeBilinear (const juce::Image& source, int width, int height);

struct FieldLayer
{
    const juce::Image* image = nullptr; // ARGB, at least the size of the output
    float opacity = 1.0f;
};

// Fills out (ARGB) with base's pixels from origin on, then blends each layer
// over them in order at its opacity, with the same arithmetic as drawing the
// layers one by one with Graphics::setOpacity and drawImageAt where the clip
// holds whole rows of the field (a repaint of the field). Returns false,
// leaving out unspecified, when a base pixel is not opaque: the layers would
// then also mix with what lies under the base.
bool composeFieldLayers (juce::Image& out, const juce::Image& base, juce::Point<int> origin, const FieldLayer* layers,
                         int count);
} // namespace orvel::ui
