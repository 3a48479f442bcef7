/*
 * Turns a line of text into runs of positioned glyphs in visual order, and finds the installed
 * fonts to shape it with. A line first gets its bidirectional levels, is then cut into items of
 * one face, level and script, has each item shaped by HarfBuzz, and last has the finished runs
 * reordered for display. Faces come from fontconfig and stay loaded for the life of the process in
 * one map behind a mutex. Outlines and glyph positions are in font units with y pointing down, so
 * they must be scaled by text size over units per em.
 */
#include "ui/foundation/TextShaping.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace orvel::ui
{
// Owns the HarfBuzz objects behind one face. All three stay null when the font file cannot be
// opened, which the destroy functions accept.
struct FontFace::Handle
{
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;

    ~Handle()
    {
        hb_font_destroy (font);
        hb_face_destroy (face);
        hb_blob_destroy (blob);
    }
};

namespace
{
//==============================================================================
// Outlines: HarfBuzz reports them y up in font units.
void moveTo (hb_draw_funcs_t*, void* path, hb_draw_state_t*, float x, float y, void*)
{
    // A point 700 units above the baseline is stored at y = -700, as juce's y axis points down.
    // The other callbacks flip y in the same way.
    static_cast<juce::Path*> (path)->startNewSubPath (x, -y);
}

void lineTo (hb_draw_funcs_t*, void* path, hb_draw_state_t*, float x, float y, void*)
{
    static_cast<juce::Path*> (path)->lineTo (x, -y);
}

void quadraticTo (hb_draw_funcs_t*, void* path, hb_draw_state_t*, float cx, float cy, float x, float y, void*)
{
    static_cast<juce::Path*> (path)->quadraticTo (cx, -cy, x, -y);
}

void cubicTo (hb_draw_funcs_t*, void* path, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y, void*)
{
    static_cast<juce::Path*> (path)->cubicTo (c1x, -c1y, c2x, -c2y, x, -y);
}

void closePath (hb_draw_funcs_t*, void* path, hb_draw_state_t*, void*)
{
    static_cast<juce::Path*> (path)->closeSubPath();
}

hb_draw_funcs_t* outlineFunctions()
{
    // Built once, on first use, even if several threads arrive together. It is made immutable
    // because all outline calls share it.
    static hb_draw_funcs_t* const functions = []
    {
        auto* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func (f, moveTo, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func (f, lineTo, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func (f, quadraticTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func (f, cubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func (f, closePath, nullptr, nullptr);
        hb_draw_funcs_make_immutable (f);
        return f;
    }();

    return functions;
}

//==============================================================================
struct FaceLocation
{
    juce::String file, style;
    // Which face to take from a file that holds several, such as a font collection.
    int index = 0;
};

// fontconfig's faces of one family: the one nearest to the wanted weight and
// slant at normal width (DejaVu Sans, for one, also lists its condensed faces).
std::optional<FaceLocation> locateFace (const juce::String& family, bool bold, bool italic)
{
    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
    auto* objects = FcObjectSetBuild (FC_FILE, FC_INDEX, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, static_cast<char*> (nullptr));
    // FcFontList lists only fonts that match the family and never substitutes another, so an
    // unknown family ends with no result.
    auto* fonts = FcFontList (nullptr, pattern, objects);

    std::optional<FaceLocation> best;
    int bestScore = std::numeric_limits<int>::max();

    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i)
    {
        auto* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* style = nullptr;
        // A failed lookup leaves these values as they are, so a font that does not state its
        // weight, slant or width counts as regular, upright and normal.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;

        if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
            continue;

        FcPatternGetInteger (font, FC_INDEX, 0, &index);
        FcPatternGetInteger (font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger (font, FC_SLANT, 0, &slant);
        FcPatternGetInteger (font, FC_WIDTH, 0, &width);
        FcPatternGetString (font, FC_STYLE, 0, &style);

        // fontconfig keeps the instance number in the upper 16 bits, so an index that passes is a
        // plain face number.
        if ((index >> 16) != 0) // a named instance of a variable font
            continue;

        const auto wantedWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
        // Lower is better. For an upright bold request, a semibold face (180 against 200) scores
        // 20, while a condensed bold one (width 75 against 100) scores 4 * 25 = 100 and loses. The
        // 1000 for a wrong slant outweighs the usual weight and width differences.
        const auto score = std::abs (weight - wantedWeight) + 4 * std::abs (width - FC_WIDTH_NORMAL)
                         + ((slant != FC_SLANT_ROMAN) != italic ? 1000 : 0);

        if (score < bestScore)
        {
            bestScore = score;
            // Both strings belong to the font set, so they are copied before it is destroyed
            // below.
            best = FaceLocation { juce::String::fromUTF8 (reinterpret_cast<const char*> (file)),
                                  style != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (style)) : juce::String(),
                                  index };
        }
    }

    if (fonts != nullptr)
        FcFontSetDestroy (fonts);

    FcObjectSetDestroy (objects);
    FcPatternDestroy (pattern);
    return best;
}

//==============================================================================
bool isRightToLeftLetter (char32_t c)
{
    // Takes in whole right-to-left blocks, and also the invisible mark, embedding, override and
    // isolate characters that set that direction.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)
        || c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067 || (c >= 0x10800 && c <= 0x10FFF)
        || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool isNeutralScript (hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

hb_script_t scriptOf (juce::juce_wchar c)
{
    return hb_unicode_script (hb_unicode_funcs_get_default(), (hb_codepoint_t) c);
}

// Embedding levels of a line by the bidirectional algorithm (up to rule L1).
std::vector<FriBidiLevel> resolveLevels (const std::u32string& line, bool rightToLeftInterface)
{
    const auto n = (FriBidiStrIndex) line.size();
    std::vector<FriBidiLevel> levels (line.size(), 0);

    // A line with none of these characters stays at level 0 throughout, even in a right-to-left
    // interface, and skips the algorithm.
    if (std::none_of (line.begin(), line.end(), isRightToLeftLetter))
        return levels;

    std::vector<FriBidiChar> characters (line.begin(), line.end());
    std::vector<FriBidiCharType> types (line.size());
    std::vector<FriBidiBracketType> brackets (line.size());
    fribidi_get_bidi_types (characters.data(), n, types.data());
    fribidi_get_bracket_types (characters.data(), n, types.data(), brackets.data());

    // FRIBIDI_PAR_ON lets the first strong letter choose the direction, left to right if there is
    // none. The call below writes the resolved direction back into `base`, which the reordering
    // step then needs.
    FriBidiParType base = rightToLeftInterface ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;

    // Zero means failure; the line is then treated as plain left to right.
    if (fribidi_get_par_embedding_levels_ex (types.data(), brackets.data(), n, &base, levels.data()) == 0)
        return std::vector<FriBidiLevel> (line.size(), 0);

    // Rule L1's last part (trailing blanks take the paragraph's level) is applied here.
    std::vector<FriBidiStrIndex> map (line.size());

    for (size_t i = 0; i < map.size(); ++i)
        map[i] = (FriBidiStrIndex) i;

    // Only the adjusted levels are used. The permuted map is dropped, because orderVisually later
    // moves whole runs instead of characters.
    if (fribidi_reorder_line (FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, base, levels.data(), nullptr, map.data()) == 0)
        return std::vector<FriBidiLevel> (line.size(), 0);

    return levels;
}

// A stretch of the line that one hb_shape call can handle: a single font, direction and script.
struct Item
{
    int start = 0, length = 0, face = 0, level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
};

std::vector<Item> itemise (const FontFaceSet& set, const std::u32string& line, const std::vector<FriBidiLevel>& levels)
{
    const auto n = line.size();
    std::vector<int> faces (n);
    std::vector<hb_script_t> scripts (n);

    for (size_t i = 0; i < n; ++i)
    {
        // Passing on the previous character's face lets blanks and punctuation stay with the word
        // before them instead of splitting the item.
        faces[i] = set.chooseFace ((juce::juce_wchar) line[i], i > 0 ? faces[i - 1] : -1);
        scripts[i] = scriptOf ((juce::juce_wchar) line[i]);
    }

    // Characters of no particular script join the script before them (or the
    // first one after them at the start of the line).
    hb_script_t current = HB_SCRIPT_COMMON;

    // Finds the first definite script for a neutral start: in "12 abc" the digits and the blank
    // become Latin, like the letters. A line with no definite script stays common.
    for (size_t i = 0; i < n && isNeutralScript (current); ++i)
        if (! isNeutralScript (scripts[i]))
            current = scripts[i];

    for (size_t i = 0; i < n; ++i)
    {
        if (isNeutralScript (scripts[i]))
            scripts[i] = current;
        else
            current = scripts[i];
    }

    std::vector<Item> items;

    for (size_t i = 0; i < n; ++i)
    {
        // Items open with length 0 because the increment below counts their first character too.
        // Two Latin letters followed by three Hebrew ones give start 0, length 2 and start 2,
        // length 3.
        if (items.empty() || items.back().face != faces[i] || items.back().level != levels[i] || items.back().script != scripts[i])
            items.push_back ({ (int) i, 0, faces[i], levels[i], scripts[i] });

        ++items.back().length;
    }

    return items;
}

// Rule L2 over whole items: from the highest level down to the lowest odd
// level, reverse every sequence of items at that level or above.
void orderVisually (std::vector<ShapedRun>& runs, std::vector<int> levels)
{
    // max_element on an empty vector would return end(), which must not be dereferenced.
    if (levels.empty())
        return;

    const auto highest = *std::max_element (levels.begin(), levels.end());
    // Stays above `highest` when no level is odd, so the loop below does not run and the order is
    // kept.
    auto lowestOdd = highest + 1;

    for (auto level : levels)
        if ((level & 1) != 0)
            lowestOdd = std::min (lowestOdd, level);

    // Runs A B C D at levels 0 1 2 1: the pass for level 2 reverses C alone, the pass for level 1
    // reverses B C D, giving A D C B.
    for (auto level = highest; level >= lowestOdd; --level)
    {
        for (size_t i = 0; i < runs.size();)
        {
            if (levels[i] < level)
            {
                ++i;
                continue;
            }

            auto end = i;

            while (end < runs.size() && levels[end] >= level)
                ++end;

            std::reverse (runs.begin() + (long) i, runs.begin() + (long) end);
            // The levels move along with their runs, or the next pass would test the wrong ones.
            std::reverse (levels.begin() + (long) i, levels.begin() + (long) end);
            i = end;
        }
    }
}
} // namespace

//==============================================================================
FontFace::FontFace (juce::String familyName, juce::String styleName, juce::File fontFile, std::unique_ptr<Handle> hb)
    : family (std::move (familyName)), style (std::move (styleName)), file (std::move (fontFile)), handle (std::move (hb))
{
    unitsPerEm = (int) hb_face_get_upem (handle->face);

    hb_font_extents_t extents {};

    if (hb_font_get_h_extents (handle->font, &extents) && extents.ascender - extents.descender > 0)
    {
        ascender = (float) extents.ascender;
        // HarfBuzz gives the descender as negative below the baseline; here it is a positive
        // distance, so -480 becomes 480.
        descender = (float) -extents.descender;
    }
    else
    {
        // Without usable metrics the em is split 80 to 20: 800 and 200 for 1000 units.
        ascender = 0.8f * (float) unitsPerEm;
        descender = 0.2f * (float) unitsPerEm;
    }
}

FontFace::~FontFace() = default;

std::shared_ptr<const FontFace> FontFace::findInstalled (const juce::String& family, bool bold, bool italic)
{
    static std::mutex lock;
    static std::map<std::tuple<juce::String, bool, bool>, std::shared_ptr<const FontFace>> loaded;

    // Held while loading too, so two threads asking for the same face load it once.
    const std::lock_guard<std::mutex> guard (lock);
    // Spellings that differ only in case share an entry, and the face keeps the family name as
    // first requested.
    const auto key = std::make_tuple (family.toLowerCase(), bold, italic);

    if (const auto found = loaded.find (key); found != loaded.end())
        return found->second;

    std::shared_ptr<const FontFace> face;

    if (const auto location = locateFace (family, bold, italic))
    {
        auto handle = std::make_unique<Handle>();
        handle->blob = hb_blob_create_from_file_or_fail (location->file.toRawUTF8());

        if (handle->blob != nullptr)
        {
            handle->face = hb_face_create (handle->blob, (unsigned) location->index);
            handle->font = hb_font_create (handle->face);
            // The face is shared between callers, so its font must not change any more.
            hb_font_make_immutable (handle->font);

            // HarfBuzz answers unreadable data with an empty face, not an error, so the glyph
            // count is the test. On failure `handle` frees everything at the end of this block.
            if (hb_face_get_glyph_count (handle->face) > 0)
                face = std::make_shared<const FontFace> (family, location->style, juce::File (location->file), std::move (handle));
        }
    }

    // A null entry lasts as long as the process, so a family installed later is not picked up
    // until a restart.
    loaded[key] = face; // a missing family is remembered too
    return face;
}

unsigned FontFace::getGlyphFor (juce::juce_wchar character) const
{
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the font's missing-glyph symbol and here also means that the character is not
    // covered.
    return hb_font_get_nominal_glyph (handle->font, (hb_codepoint_t) character, &glyph) ? (unsigned) glyph : 0u;
}

juce::Path FontFace::getGlyphOutline (unsigned glyph) const
{
    juce::Path path;
    // `path` reaches the callbacks above as their second argument. A glyph without contours, such
    // as a blank, leaves it empty.
    hb_font_get_glyph_shape (handle->font, glyph, outlineFunctions(), &path);
    return path;
}

//==============================================================================
int FontFaceSet::chooseFace (juce::juce_wchar character, int previousFace) const
{
    // Index 0 is not usable with an empty set; shapeLine returns before it gets this far.
    if (faces.empty())
        return 0;

    const auto script = scriptOf (character);

    if (previousFace >= 0 && isNeutralScript (script) && faces[(size_t) previousFace]->covers (character))
        return previousFace;

    // Arabic letters try this face before the list order, even if an earlier face also covers
    // them.
    if (arabicFace >= 0 && script == HB_SCRIPT_ARABIC && faces[(size_t) arabicFace]->covers (character))
        return arabicFace;

    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i]->covers (character))
            return (int) i;

    // Nothing covers the character. Staying with the previous face shows its missing glyph without
    // starting a new item.
    return previousFace >= 0 ? previousFace : 0;
}

std::u32string toUtf32 (const juce::String& text)
{
    std::u32string result;
    result.reserve ((size_t) text.length());

    // Each character takes one element, even outside the 16-bit range, so the indexes used in
    // shaping count characters.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back ((char32_t) p.getAndAdvance());

    return result;
}

std::vector<ShapedRun> shapeLine (const FontFaceSet& set, const std::u32string& line, bool rightToLeftInterface)
{
    std::vector<ShapedRun> runs;

    if (line.empty() || set.faces.empty())
        return runs;

    // Control characters have no glyphs; they take a blank's place.
    std::u32string shapingText (line);

    // Replaced one for one, so indexes into this copy also hold for `line`.
    for (auto& c : shapingText)
        if (c < 0x20 || c == 0x7F)
            c = U' ';

    const auto levels = resolveLevels (shapingText, rightToLeftInterface);
    const auto items = itemise (set, shapingText, levels);
    std::vector<int> itemLevels;

    auto* buffer = hb_buffer_create();

    for (const auto& item : items)
    {
        // Clearing also resets direction and script, so both are set again for each item.
        hb_buffer_clear_contents (buffer);
        // The whole line goes in as context with the item's range marked, so Arabic letters at an
        // item's edge can take the right joining form. It also makes cluster values count from the
        // start of the line.
        hb_buffer_add_utf32 (buffer, reinterpret_cast<const uint32_t*> (shapingText.data()), (int) shapingText.size(),
                             (unsigned) item.start, item.length);
        hb_buffer_set_direction (buffer, (item.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script (buffer, item.script);
        // Fills in only what is still unset, such as the language; the direction and script above
        // stay.
        hb_buffer_guess_segment_properties (buffer);
        hb_shape (set.faces[(size_t) item.face]->getHandle().font, buffer, nullptr, 0);

        unsigned count = 0;
        const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
        const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);

        ShapedRun run;
        run.face = item.face;
        run.start = item.start;
        run.length = item.length;
        run.rightToLeft = (item.level & 1) != 0;
        run.glyphs.reserve (count);

        // HarfBuzz returns right-to-left glyphs already in visual order, left to right, so
        // clusters fall along such a run. The arrays belong to the buffer and are copied before
        // the next item reuses it.
        for (unsigned i = 0; i < count; ++i)
            run.glyphs.push_back ({ item.face, infos[i].codepoint, (int) infos[i].cluster, (float) positions[i].x_advance,
                                    (float) positions[i].x_offset, (float) -positions[i].y_offset });

        runs.push_back (std::move (run));
        itemLevels.push_back (item.level);
    }

    hb_buffer_destroy (buffer);
    // Needs one level per run, in the same order. Only whole runs move; the glyphs inside them are
    // already in place.
    orderVisually (runs, itemLevels);
    return runs;
}
} // namespace orvel::ui
