/*
 * Builds fonts that draw mixed-script text from several installed faces behind one JUCE typeface.
 * A request goes from a language code to a logical family name, then to an installed family, then
 * to a typeface shared per family and style. When JUCE measures or draws a text, that typeface
 * shapes the whole of it, caches short layouts and hands out private glyph numbers, which it later
 * decodes into outlines. The typeface is fixed when the font is made, but the base direction is
 * read from LanguagePreference at each layout.
 */
#include "ui/foundation/Fonts.h"

#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/TextShaping.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace orvel::ui
{
namespace
{
// The first entry of installed that FontFace can find stands in for name, so reordering a list
// changes which font is drawn.
struct LogicalFamily
{
    const char* name;
    std::vector<const char*> installed; // in order of preference
};

const std::vector<LogicalFamily>& logicalFamilies()
{
    static const std::vector<LogicalFamily> families {
        { "Segoe UI", { "DejaVu Sans", "Noto Sans", "Liberation Sans" } },
        { "Yu Gothic", { "Noto Sans CJK JP", "IPAPGothic", "IPAGothic" } },
        { "Malgun Gothic", { "Noto Sans CJK KR", "NanumGothic" } },
        { "Microsoft YaHei", { "Noto Sans CJK SC" } },
        { "Microsoft JhengHei", { "Noto Sans CJK TC" } },
        { "Nirmala UI", { "Noto Sans Devanagari" } },
        { "Leelawadee UI", { "Noto Sans Thai" } },
    };

    return families;
}

// Segoe UI carries Arabic on Windows; here Arabic letters come from this family.
constexpr const char* arabicFamily = "Noto Sans Arabic";
constexpr const char* defaultSansSerif = "Segoe UI";

juce::String styleNameFor (bool bold, bool italic)
{
    return bold ? (italic ? "Bold Italic" : "Bold") : (italic ? "Italic" : "Regular");
}

//==============================================================================
// A typeface over a FontFaceSet. JUCE hands glyph numbers back to the
// typeface that made them, so they can name shaped results: a glyph of one
// face, or a "cluster" (several glyphs with offsets: marks, conjuncts, glyphs
// moved off a blank's slot), or nothing.
//
// JUCE lays out one glyph per character, left to right, and treats the glyph
// at character i as blank when character i is white space. Lines in
// right-to-left order put glyphs in other places than their characters, so a
// visible glyph that lands on a blank's place is moved into the nearest
// non-blank place (as a cluster with an offset) to be drawn.
class ScriptFallbackTypeface final : public juce::Typeface
{
public:
    // Needs at least one face, because front() is read here. Faces and scales do not change
    // afterwards, which is why outlines can be built without the lock.
    ScriptFallbackTypeface (const juce::String& familyName, const juce::String& styleName, FontFaceSet faceSet)
        : juce::Typeface (familyName, styleName), faces (std::move (faceSet))
    {
        const auto& primary = *faces.faces.front();
        const auto lineHeight = primary.getAscender() + primary.getDescender();
        // Line height is the unit of all measures here. With ascender 900, descender 300 and 1000
        // units per em, lineHeight is 1200, ascent 0.75 and the em 0.833; a fallback face of 2000
        // units per em then gets a scale of about 0.000417.
        ascent = primary.getAscender() / lineHeight;

        // Every face is drawn at the primary face's em size.
        const auto emInLineHeights = (float) primary.getUnitsPerEm() / lineHeight;

        for (const auto& face : faces.faces)
            scales.push_back (emInLineHeights / (float) face->getUnitsPerEm());
    }

    const FontFaceSet& getFaces() const noexcept { return faces; }

    float getAscent() const override { return ascent; }
    float getDescent() const override { return 1.0f - ascent; }
    float getHeightToPointsFactor() const override { return ascent; }

    float getStringWidth (const juce::String& text) override
    {
        // There is one more offset than there are characters, so back() exists and is 0 even for
        // an empty text.
        return layoutOf (text)->offsets.back();
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        const auto layout = layoutOf (text);
        glyphs.addArray (layout->glyphs.data(), (int) layout->glyphs.size());
        xOffsets.addArray (layout->offsets.data(), (int) layout->offsets.size());
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        // Numbers without pieces give an empty path and still count as success.
        path = outlineOf (glyphNumber);
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float) override
    {
        const auto path = outlineOf (glyphNumber);

        // A null table tells JUCE that there is nothing to draw, as for a place that makeLayout
        // has emptied.
        if (path.isEmpty())
            return nullptr;

        return new juce::EdgeTable (path.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0),
                                    path, transform);
    }

private:
    // Marks a place without pieces. Single glyphs lie from singleGlyphBase up to just below this
    // value and cluster ids start just above it; encode and outlineOf must agree on these bounds.
    static constexpr int emptyGlyph = 0x3fffffff;
    static constexpr int singleGlyphBase = 0x00200000; // above every code point, which other fonts use as glyph numbers
    static constexpr int clusterBase = 0x40000000;
    static constexpr int maximumCachedLength = 512; // interface texts, not whole documents

    struct Piece
    {
        int face = 0;
        unsigned glyph = 0;
        float x = 0.0f, y = 0.0f; // from the place's origin, in line heights
    };

    struct Layout
    {
        // One number per character; offsets[i] is the left edge of place i, and the last offset is
        // the total width.
        std::vector<int> glyphs;
        std::vector<float> offsets;
    };

    // Finds or makes the layout of a text. The lock is released while shaping, because encode
    // takes the same non-recursive mutex. Two threads may therefore shape one text at once, and
    // the later result replaces the earlier.
    std::shared_ptr<const Layout> layoutOf (const juce::String& text)
    {
        const auto rightToLeft = LanguagePreference::instance().isRightToLeft();
        // The direction is part of the key because the same text can be ordered differently in
        // each, so entries stay right after a language change.
        const auto key = (rightToLeft ? "r" : "l") + text.toStdString();

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (const auto found = layouts.find (key); found != layouts.end())
                return found->second;
        }

        auto layout = makeLayout (text, rightToLeft);

        if (text.length() > maximumCachedLength)
            return layout;

        const std::lock_guard<std::mutex> guard (lock);

        // Clearing everything keeps the cache bounded; layouts already handed out live on through
        // their shared pointers.
        if (layouts.size() >= 2048)
            layouts.clear();

        layouts[key] = layout;
        return layout;
    }

    // Fills the places from the runs, adds up their widths, then moves visible glyphs off blank
    // characters. The widths must be summed before the move, which takes its shifts from the
    // offsets. Places follow the order of the shaped runs, so place i need not show character i.
    std::shared_ptr<const Layout> makeLayout (const juce::String& text, bool rightToLeft)
    {
        const auto line = toUtf32 (text);
        const auto n = line.size();

        struct Place
        {
            std::vector<Piece> pieces;
            float width = 0.0f;
            bool blank = true; // only white space drawn here
        };

        std::vector<Place> places;
        places.reserve (n);

        for (const auto& run : shapeLine (faces, line, rightToLeft))
        {
            std::vector<int> clusterStarts;

            for (const auto& glyph : run.glyphs)
                clusterStarts.push_back (glyph.cluster);

            // Glyphs can come with descending clusters, as in right-to-left runs, so the starts
            // are sorted before the end of a cluster is looked up.
            std::sort (clusterStarts.begin(), clusterStarts.end());
            clusterStarts.erase (std::unique (clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());

            for (size_t g = 0; g < run.glyphs.size();)
            {
                const auto cluster = run.glyphs[g].cluster;
                const auto next = std::upper_bound (clusterStarts.begin(), clusterStarts.end(), cluster);
                // A cluster reaches to the next higher start or to the end of the run. In a run
                // over characters 0 to 2 with clusters 0 and 2, the first spans two characters and
                // the second one.
                const auto end = next != clusterStarts.end() ? *next : run.start + run.length;
                const auto span = std::max (1, end - cluster);

                Place place;
                const auto scale = scales[(size_t) run.face];
                float pen = 0.0f; // font units of the run's face

                // Neighbouring glyphs of one cluster share a place, each set after the advances of
                // those before it. This loop also moves g on for the outer one.
                for (; g < run.glyphs.size() && run.glyphs[g].cluster == cluster; ++g)
                {
                    const auto& glyph = run.glyphs[g];
                    place.pieces.push_back ({ glyph.face, glyph.glyph, (pen + glyph.offsetX) * scale, glyph.offsetY * scale });
                    pen += glyph.advance;
                }

                place.width = pen * scale;

                for (int c = cluster; c < cluster + span && c < (int) n; ++c)
                    place.blank = place.blank && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) line[(size_t) c]);

                places.push_back (std::move (place));

                // The other characters of the cluster get empty places of zero width, so three
                // characters drawn as one glyph still fill three places.
                for (int extra = 1; extra < span; ++extra)
                    places.emplace_back();
            }
        }

        places.resize (n); // one place per character, whatever the shaper did

        auto layout = std::make_shared<Layout>();
        layout->offsets.resize (n + 1, 0.0f);

        for (size_t i = 0; i < n; ++i)
            layout->offsets[i + 1] = layout->offsets[i] + places[i].width;

        const auto isBlankAt = [&line] (size_t i) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) line[i]); };

        for (size_t i = 0; i < n; ++i)
        {
            if (! isBlankAt (i) || places[i].blank || places[i].pieces.empty())
                continue;

            std::optional<size_t> target;

            for (size_t distance = 1; distance < n && ! target.has_value(); ++distance)
            {
                // The search widens one step at a time, and the earlier place wins a tie.
                if (distance <= i && ! isBlankAt (i - distance))
                    target = i - distance;
                else if (i + distance < n && ! isBlankAt (i + distance))
                    target = i + distance;
            }

            if (! target.has_value())
                continue; // only blanks in this line: nothing to see anyway

            for (auto piece : places[i].pieces)
            {
                // Adding the difference of the offsets keeps the glyph where it was on the line.
                // If "AB C" runs right to left, the places show C, space, B, A. With C 0.5 wide
                // and the space 0.25, B lies on the blank at index 2 and moves to place 1, its x
                // raised by 0.75 - 0.5 = 0.25.
                piece.x += layout->offsets[i] - layout->offsets[*target];
                places[*target].pieces.push_back (piece);
            }

            // The width of this place is already in the offsets, so nothing after it shifts.
            places[i].pieces.clear();
        }

        layout->glyphs.reserve (n);

        for (const auto& place : places)
            layout->glyphs.push_back (encode (place.pieces));

        return layout;
    }

    int encode (const std::vector<Piece>& pieces)
    {
        if (pieces.empty())
            return emptyGlyph;

        // A lone glyph at the origin packs its face above the low 16 bits: face 2, glyph 0x41
        // gives 0x00200000 + 0x20000 + 0x41 = 0x00220041. Any offset makes it a cluster, since
        // this form has no room for one.
        if (pieces.size() == 1 && pieces.front().x == 0.0f && pieces.front().y == 0.0f)
            return singleGlyphBase + (pieces.front().face << 16) + (int) pieces.front().glyph;

        std::vector<juce::int64> key;

        for (const auto& piece : pieces)
        {
            // Four numbers describe each piece, with offsets rounded to 1/65536 of a line height,
            // so equal clusters share one id and its cached outline.
            key.push_back (piece.face);
            key.push_back ((juce::int64) piece.glyph);
            key.push_back (juce::roundToInt (piece.x * 65536.0f));
            key.push_back (juce::roundToInt (piece.y * 65536.0f));
        }

        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = clusterIds.find (key); found != clusterIds.end())
            return found->second;

        // The id is an index into clusters, so entries must not be removed or reordered: cached
        // layouts and JUCE may still hold the number.
        const auto id = clusterBase + (int) clusters.size();
        clusters.push_back (pieces);
        clusterIds.emplace (std::move (key), id);
        return id;
    }

    juce::Path outlineOfPiece (const Piece& piece) const
    {
        auto path = faces.faces[(size_t) piece.face]->getGlyphOutline (piece.glyph);
        const auto scale = scales[(size_t) piece.face];
        // Scaling comes first because x and y are already in line heights.
        path.applyTransform (juce::AffineTransform::scale (scale).translated (piece.x, piece.y));
        return path;
    }

    juce::Path outlineOf (int glyphNumber)
    {
        std::vector<Piece> pieces;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (const auto found = outlines.find (glyphNumber); found != outlines.end())
                return found->second;

            // The pieces are copied under the lock, since encode on another thread may reallocate
            // clusters while the outline is built.
            if (glyphNumber >= clusterBase && glyphNumber - clusterBase < (int) clusters.size())
                pieces = clusters[(size_t) (glyphNumber - clusterBase)];
        }

        // Undoes the packing in encode. An unknown face, emptyGlyph or a number below
        // singleGlyphBase leaves pieces empty.
        if (glyphNumber >= singleGlyphBase && glyphNumber < emptyGlyph)
        {
            const auto face = (glyphNumber - singleGlyphBase) >> 16;

            if (face < (int) faces.faces.size())
                pieces.push_back ({ face, (unsigned) ((glyphNumber - singleGlyphBase) & 0xffff), 0.0f, 0.0f });
        }

        juce::Path path;

        for (const auto& piece : pieces)
            path.addPath (outlineOfPiece (piece));

        const std::lock_guard<std::mutex> guard (lock);

        // Outlines can be rebuilt from their glyph numbers, so unlike clusters they may be
        // dropped.
        if (outlines.size() >= 4096)
            outlines.clear();

        outlines[glyphNumber] = path;
        return path;
    }

    FontFaceSet faces;
    std::vector<float> scales;
    float ascent = 0.8f;

    // Guards the four containers below.
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const Layout>> layouts;
    std::map<std::vector<juce::int64>, int> clusterIds;
    std::vector<std::vector<Piece>> clusters;
    std::unordered_map<int, juce::Path> outlines;
};

//==============================================================================
// One typeface per installed primary family and style: JUCE caches drawn
// glyphs by family, style, size and glyph number. The typefaces go when JUCE
// shuts down, with the framework's own font caches.
class FallbackTypefaces final : private juce::DeletedAtShutdown
{
public:
    ~FallbackTypefaces() override { clearSingletonInstance(); }

    std::mutex lock;
    // Cluster ids are counted per typeface, so two typefaces of the same family and style could
    // use one number for different clusters in JUCE's glyph cache.
    std::map<std::tuple<juce::String, bool, bool>, juce::Typeface::Ptr> typefaces;

    JUCE_DECLARE_SINGLETON (FallbackTypefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (FallbackTypefaces)

juce::Typeface::Ptr typefaceFor (const juce::String& logicalName, bool bold, bool italic)
{
    auto primaryFamily = resolveFontFamily (logicalName);

    if (primaryFamily.isEmpty())
        primaryFamily = resolveFontFamily (defaultSansSerif);

    if (primaryFamily.isEmpty())
        return nullptr;

    auto& cache = *FallbackTypefaces::getInstance();
    // Held until the typeface is stored, so two threads cannot build two for one key.
    const std::lock_guard<std::mutex> guard (cache.lock);
    auto& typefaces = cache.typefaces;
    const auto key = std::make_tuple (primaryFamily, bold, italic);

    if (const auto found = typefaces.find (key); found != typefaces.end())
        return found->second;

    FontFaceSet set;
    // Returns the index of the face in the set, reusing the entry if the same pointer is already
    // there, or -1 for null.
    const auto add = [&set] (const std::shared_ptr<const FontFace>& face)
    {
        if (face == nullptr)
            return -1;

        for (size_t i = 0; i < set.faces.size(); ++i)
            if (set.faces[i] == face)
                return (int) i;

        set.faces.push_back (face);
        return (int) set.faces.size() - 1;
    };

    // Goes first because the constructor takes the line metrics from the front face.
    add (FontFace::findInstalled (primaryFamily, bold, italic));

    for (const auto& fallback : getFallbackTypefaceNames())
        if (const auto family = resolveFontFamily (fallback); family.isNotEmpty())
            add (FontFace::findInstalled (family, bold, italic));

    set.arabicFace = add (FontFace::findInstalled (arabicFamily, bold, italic));

    juce::Typeface::Ptr typeface;

    if (! set.faces.empty())
        typeface = new ScriptFallbackTypeface (primaryFamily, styleNameFor (bold, italic), std::move (set));

    // A null result is stored too, so a failed search is not repeated.
    typefaces[key] = typeface;
    return typeface;
}

juce::Font fontFrom (const juce::String& logicalName, float height, int styleFlags)
{
    const auto typeface = typefaceFor (logicalName, (styleFlags & juce::Font::bold) != 0, (styleFlags & juce::Font::italic) != 0);

    // With no usable face, the caller gets an ordinary JUCE font without fallback or shaping.
    if (typeface == nullptr)
        return juce::Font (height, styleFlags);

    juce::Font font (typeface);
    font.setHeight (height);

    // Bold and italic are already in the chosen typeface; underlining belongs to the font.
    if ((styleFlags & juce::Font::underlined) != 0)
        font.setUnderline (true);

    return font;
}

// Gives null for any other typeface. The pointer adds no reference, so use it only while the font
// lives.
const ScriptFallbackTypeface* fallbackTypefaceOf (const juce::Font& font)
{
    return dynamic_cast<const ScriptFallbackTypeface*> (font.getTypefacePtr().get());
}
} // namespace

//==============================================================================
const juce::StringArray& getFallbackTypefaceNames()
{
    static const juce::StringArray names { "Segoe UI", "Nirmala UI", "Leelawadee UI", "Microsoft YaHei",
                                           "Microsoft JhengHei", "Yu Gothic", "Malgun Gothic" };
    return names;
}

juce::String getTypefaceNameForLanguage (const juce::String& language)
{
    if (language == "ja") return "Yu Gothic";
    if (language == "ko") return "Malgun Gothic";
    if (language == "zh-Hans") return "Microsoft YaHei";
    if (language == "zh-Hant") return "Microsoft JhengHei";
    if (language == "hi") return "Nirmala UI";
    if (language == "th") return "Leelawadee UI";
    return {};
}

juce::String resolveFontFamily (const juce::String& logicalName)
{
    for (const auto& family : logicalFamilies())
    {
        if (logicalName != family.name)
            continue;

        for (const auto* installed : family.installed)
            if (FontFace::findInstalled (installed, false, false) != nullptr)
                return installed;

        // A listed logical name resolves only through its own list, even if a family of that very
        // name is installed.
        return {};
    }

    return FontFace::findInstalled (logicalName, false, false) != nullptr ? logicalName : juce::String();
}

juce::Font makeFontForLanguage (const juce::String& language, float height, int styleFlags)
{
    const auto logicalName = getTypefaceNameForLanguage (language);
    return fontFrom (logicalName.isNotEmpty() ? logicalName : juce::String (defaultSansSerif), height, styleFlags);
}

juce::Font makeFont (float height, int styleFlags)
{
    // The language is read at this moment, so fonts made earlier keep their typeface after a
    // change and must be requested again.
    return makeFontForLanguage (getEffectiveLanguage(), height, styleFlags);
}

juce::Font makeDefaultSansFont (float height, int styleFlags)
{
    return fontFrom (defaultSansSerif, height, styleFlags);
}

juce::String findMissingGlyphs (const juce::Font& font, const juce::String& text)
{
    const auto* typeface = fallbackTypefaceOf (font);

    if (typeface == nullptr)
        return {};

    const auto line = toUtf32 (text);
    juce::String missing;

    for (const auto& run : shapeLine (typeface->getFaces(), line, false))
        for (const auto& glyph : run.glyphs)
            if (glyph.glyph == 0)
                if (const auto c = (juce::juce_wchar) line[(size_t) glyph.cluster]; ! missing.containsChar (c))
                    missing += juce::String::charToString (c);

    return missing;
}

bool hasScriptFallback (const juce::Font& font)
{
    return fallbackTypefaceOf (font) != nullptr;
}

juce::String getFamilyForCharacter (const juce::Font& font, juce::juce_wchar character)
{
    if (const auto* typeface = fallbackTypefaceOf (font))
    {
        const auto& faces = typeface->getFaces();
        return faces.faces[(size_t) faces.chooseFace (character, -1)]->getFamily();
    }

    return font.getTypefaceName();
}
} // namespace orvel::ui
