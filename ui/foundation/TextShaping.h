#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <vector>

namespace orvel::ui
{
// Text shaping below the interface's fonts. JUCE 7 on Linux draws one glyph
// per character from one font file: no fallback to another font for a missing
// character, no joining of Arabic letters, no reordering of right-to-left
// text and no Devanagari or Thai shaping. The fonts made by makeFont()
// (Fonts.h) draw through this layer instead: fontconfig finds the installed
// font files, FriBidi orders each line by the Unicode bidirectional algorithm,
// and HarfBuzz shapes each run with the face that covers it.

// One installed font face, opened with HarfBuzz. Immutable once loaded;
// usable from any thread.
class FontFace
{
public:
    ~FontFace();

    // The face of an installed family (fontconfig's list; .ttc collections
    // included) closest to the requested weight and slant, at normal width.
    // Null when the family is not installed. Faces are loaded once and shared.
    static std::shared_ptr<const FontFace> findInstalled (const juce::String& family, bool bold, bool italic);

    const juce::String& getFamily() const noexcept { return family; }
    const juce::String& getStyle() const noexcept { return style; }
    const juce::File& getFile() const noexcept { return file; }

    // The glyph that the font's character map gives a code point, or 0 (missing).
    unsigned getGlyphFor (juce::juce_wchar character) const;
    bool covers (juce::juce_wchar character) const { return getGlyphFor (character) != 0; }

    // Font units per em, and the line's ascender and descender in font units (both positive).
    int getUnitsPerEm() const noexcept { return unitsPerEm; }
    float getAscender() const noexcept { return ascender; }
    float getDescender() const noexcept { return descender; }

    // A glyph's outline in font units, y pointing down, origin on the baseline.
    juce::Path getGlyphOutline (unsigned glyph) const;

    struct Handle; // the HarfBuzz objects

    const Handle& getHandle() const noexcept { return *handle; }

    FontFace (juce::String family, juce::String style, juce::File file, std::unique_ptr<Handle> handle);

private:
    juce::String family, style;
    juce::File file;
    std::unique_ptr<Handle> handle;
    int unitsPerEm = 1000;
    float ascender = 800.0f, descender = 200.0f;

    JUCE_DECLARE_NON_COPYABLE (FontFace)
};

// An ordered list of faces: each character is drawn with the first face that
// covers it, except that
// - characters of no particular script (blanks, digits, punctuation,
//   combining marks, joiners) stay with the face of the character before
//   them when it covers them, so a run is not broken for a blank;
// - Arabic letters use the Arabic face when there is one.
struct FontFaceSet
{
    std::vector<std::shared_ptr<const FontFace>> faces;
    int arabicFace = -1;

    int chooseFace (juce::juce_wchar character, int previousFace) const;
};

struct ShapedGlyph
{
    int face = 0;          // index in the FontFaceSet
    unsigned glyph = 0;    // glyph of that face; 0 draws the face's missing-glyph box
    int cluster = 0;       // index of the first character (code point) of the line that it belongs to
    float advance = 0.0f;  // in font units of its face
    float offsetX = 0.0f;  // in font units of its face
    float offsetY = 0.0f;  // in font units, y pointing down
};

struct ShapedRun
{
    int face = 0;
    int start = 0, length = 0; // characters of the line, in logical order
    bool rightToLeft = false;
    std::vector<ShapedGlyph> glyphs; // in visual order, left to right
};

// Shapes one line (no line breaks inside). The runs come back in visual
// order, left to right. The paragraph is right to left when
// rightToLeftInterface is set and the line contains a right-to-left letter;
// otherwise its direction follows its first strong character (left to right
// when there is none).
std::vector<ShapedRun> shapeLine (const FontFaceSet& faces, const std::u32string& line, bool rightToLeftInterface);

std::u32string toUtf32 (const juce::String& text);
} // namespace orvel::ui
