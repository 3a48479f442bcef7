/*
 * Checks the shared drawing routines by calling them and examining what they return or leave
 * behind: indices, colours, button properties, rectangles, fonts, clips and pixels. Most pixel
 * tests paint into an in-memory image through a Graphics object. The later tests render the same
 * scene twice, once by the optimised path and once by a plain layered path, and compare the two
 * images. Both renderings must share image format, transform, clip and backdrop, or the comparison
 * would measure the setup instead of the drawing.
 */
#include "ui/widgets/DrawingSupport.h"

#include "ui/foundation/Fonts.h"
#include "ui/widgets/BoundControlRegistry.h"

#include "UiTestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
namespace props = orvel::ui::properties;

TEST (DrawingSupport, NearestInterfaceScale)
{
    // A scale of 1.125 still gives index 2, as 1.0 does, and 1.2 already gives 3. Finite values
    // past the ends go to the end indices, 0 and 4. NaN and both infinities give 1: they have no
    // meaningful nearest step, so infinity is not treated as a very large scale.
    const std::pair<float, int> cases[] {
        { 1.125f, 2 }, { 1.375f, 3 }, { 0.8f, 0 }, { 1.2f, 3 }, { 10.0f, 4 }, { 0.0f, 0 }, { 0.9f, 1 }, { 1.0f, 2 },
        { std::numeric_limits<float>::quiet_NaN(), 1 }, { std::numeric_limits<float>::infinity(), 1 },
        { -std::numeric_limits<float>::infinity(), 1 },
    };

    for (const auto& [scale, index] : cases)
        EXPECT_EQ (orvel::ui::nearestUiScaleIndex (scale), index) << scale;
}

TEST (DrawingSupport, PageAccentsByTitle)
{
    const auto p = orvel::ui::makeThemePalette (0);
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "MODULATION"), p.accentRole1);
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "MACROS"), p.accentRole5);
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "ARP / SEQ"), p.accentRole3);
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "CHARACTER"), p.accentRole3);
    // This title also contains "MOD", yet it gets its own role, so the MSEG match has to win over
    // the MOD match. The mixed-case "Mod" below shows that matching is case-sensitive, and
    // unmatched titles fall back to the plain accent.
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "MSEG MOD"), p.accentRole6);
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "FX"), p.accent);
    EXPECT_EQ (orvel::ui::pageAccentColour (p, "Mod"), p.accent);
}

TEST (DrawingSupport, ButtonRolesWriteAllFourProperties)
{
    juce::TextButton button;
    const auto read = [&button]
    {
        const auto& p = button.getProperties();
        return std::array<bool, 4> { (bool) p[props::quiet], (bool) p[props::primaryAction],
                                     (bool) p[props::destructiveAction], (bool) p[props::chromeControl] };
    };

    // The flags are in the order read() returns them: quiet, primary, destructive, chrome. Role 3
    // is primary plus chrome and role 5 is quiet plus chrome. Numbers outside the known roles,
    // such as 9 and -1, clear all four.
    const std::pair<int, std::array<bool, 4>> cases[] {
        { 1, { true, false, false, false } }, { 2, { false, true, false, false } }, { 3, { false, true, false, true } },
        { 4, { false, false, true, false } }, { 5, { true, false, false, true } }, { 0, { false, false, false, false } },
        { 9, { false, false, false, false } }, { -1, { false, false, false, false } },
    };

    for (const auto& [role, expected] : cases)
    {
        // Role 3 leaves primary and chrome set, so a version that wrote only the true flags would
        // fail for role 1, where both must go back to false.
        orvel::ui::setButtonRole (button, 3); // something to overwrite
        orvel::ui::setButtonRole (button, role);
        EXPECT_EQ (read(), expected) << role;
        // A missing property also reads as false, so only this check shows that the false value
        // was really written.
        EXPECT_TRUE (button.getProperties().contains (props::chromeControl));
    }
}

TEST (DrawingSupport, VisualFrameLayout)
{
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (image);
    const auto p = orvel::ui::makeThemePalette (0);

    const auto layout = orvel::ui::drawVisualFrame (g, { 10.0f, 20.0f, 200.0f, 120.0f }, p, p.accent);
    // The content is the area inset by 8 on each side: 18, 28, 184 x 104. The header takes the top
    // 18 and the footer the bottom 16, which leaves y 46 to 116 for the 24-wide gutter. The plot
    // is the rest, inset by 2 horizontally and 5 vertically: x 44 to 200, y 51 to 111.
    EXPECT_EQ (layout.header, juce::Rectangle<float> (18.0f, 28.0f, 184.0f, 18.0f));
    EXPECT_EQ (layout.footer, juce::Rectangle<float> (18.0f, 116.0f, 184.0f, 16.0f));
    EXPECT_EQ (layout.gutter, juce::Rectangle<float> (18.0f, 46.0f, 24.0f, 70.0f));
    EXPECT_EQ (layout.plot, juce::Rectangle<float> (44.0f, 51.0f, 156.0f, 60.0f));

    // The frame is filled with widgetBackground.
    EXPECT_EQ (image.getPixelAt (100, 80), p.widgetBackground);

    // An area of 12 x 10 is smaller than the two insets of 8 together, so sizes would turn
    // negative without a limit. The header keeps its inset origin (13, 13) with zero size.
    const auto tiny = orvel::ui::drawVisualFrame (g, { 5.0f, 5.0f, 12.0f, 10.0f }, p, p.accent);
    EXPECT_EQ (tiny.header, juce::Rectangle<float> (13.0f, 13.0f, 0.0f, 0.0f));
    for (const auto& r : { tiny.plot, tiny.footer, tiny.gutter })
    {
        EXPECT_GE (r.getWidth(), 0.0f);
        EXPECT_GE (r.getHeight(), 0.0f);
        EXPECT_TRUE (r.isEmpty());
    }
}

TEST (DrawingSupport, TextRoutinesScaleAndRestoreTheFont)
{
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    juce::Graphics g (image);
    const auto callerFont = juce::Font (10.0f, juce::Font::bold);

    {
        const orvel::test::ScopedInterfaceSettings settings ("en", 3);
        // Set once for the three calls that follow. Each must put this font back, or the caller's
        // next text would be drawn with the scaled one.
        g.setFont (callerFont);
        orvel::ui::drawLocalisedText (g, "Language", { 0, 0, 200, 30 }, juce::Justification::centredLeft, 1, 0.72f);
        EXPECT_EQ (g.getCurrentFont(), callerFont);
        orvel::ui::drawScaledText (g, "Text", { 0, 30, 200, 30 }, juce::Justification::centred, 1, 0.72f);
        EXPECT_EQ (g.getCurrentFont(), callerFont);
        orvel::ui::drawLocalisedLine (g, "Text", { 0, 30, 200, 30 }, juce::Justification::centred);
        EXPECT_EQ (g.getCurrentFont(), callerFont);
    }

    // The scale reaches the drawn glyphs, and the text is translated.
    const auto render = [] (int step, const juce::String& language, bool localised, const juce::String& text)
    {
        const orvel::test::ScopedInterfaceSettings settings (language, step);
        juce::Image canvas (juce::Image::ARGB, 300, 60, true);
        juce::Graphics cg (canvas);
        // White on a transparent canvas, so the alpha of a pixel is the glyph coverage alone.
        cg.setColour (juce::Colours::white);
        cg.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));

        if (localised)
            orvel::ui::drawLocalisedText (cg, text, { 0, 0, 300, 60 }, juce::Justification::centredLeft, 1, 1.0f);
        else
            orvel::ui::drawScaledText (cg, text, { 0, 0, 300, 60 }, juce::Justification::centredLeft, 1, 1.0f);

        return canvas;
    };

    // Sums the coverage of the whole canvas, a fully covered pixel counting 1.0. It measures how
    // much text was drawn without depending on where it was placed.
    const auto inkOf = [] (const juce::Image& canvas)
    {
        double ink = 0.0;

        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                ink += canvas.getPixelAt (x, y).getFloatAlpha();

        return ink;
    };

    const double normal = inkOf (render (0, "en", true, "Language"));
    // Rules out an empty rendering, which would also make the ratio below meaningless.
    EXPECT_GT (normal, 10.0);
    EXPECT_NEAR (inkOf (render (3, "en", true, "Language")) / normal, 1.69, 0.35); // area grows with 1.3 squared

    // The German rendering of the key must carry as much ink as the German word drawn without
    // translation.
    const auto translated = render (0, "de", true, "Language");
    const auto direct = render (0, "de", false, "Sprache");
    EXPECT_NEAR (inkOf (translated), inkOf (direct), 1.0e-6);
}

TEST (DrawingSupport, PaintsPagesAndCardsInEveryTheme)
{
    for (int theme = 0; theme < orvel::ui::numThemes; ++theme)
    {
        SCOPED_TRACE (theme);
        const auto p = orvel::ui::makeThemePalette (theme);
        juce::Image image (juce::Image::ARGB, 1600, 400, true);
        juce::Graphics g (image);

        orvel::ui::drawPageBackdrop (g, image.getBounds(), p, p.accent);
        // A grid dot sits at (24 + 32 i, 72 + 32 j); its neighbour is plain background.
        EXPECT_NE (image.getPixelAt (1560, 392), image.getPixelAt (1561, 392));

        orvel::ui::drawPageHeader (g, image.getBounds(), p, "MODULATION", "Routes and sources", false, true);
        // The accent bar at (24..27, 14..44) takes the page accent ("MOD": accentRole1).
        const auto distance = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue());
        };
        // Compares a pixel inside the bar with one just left of it. The bar need not match the
        // role exactly, only be closer to it, and within 120 of the possible 765 summed over three
        // channels.
        EXPECT_LT (distance (image.getPixelAt (25, 40), p.accentRole1), distance (image.getPixelAt (20, 40), p.accentRole1));
        EXPECT_LT (distance (image.getPixelAt (25, 40), p.accentRole1), 120);

        // The card may narrow the clip while it draws, but must restore it; otherwise the tab,
        // line and focus ring drawn after it would be cut to the card.
        const auto clipBefore = g.getClipBounds();
        orvel::ui::drawPanelCard (g, { 100.0f, 120.0f, 400.0f, 200.0f }, p, p.accent, true, true);
        EXPECT_EQ (g.getClipBounds(), clipBefore);
        orvel::ui::drawSectionTab (g, { 100.0f, 120.0f, 400.0f, 32.0f }, p, p.accent, "OSCILLATORS", "A / B", true);

        // Outside the card's rounded corner the backdrop shows; inside, the card body.
        EXPECT_NE (image.getPixelAt (300, 250), image.getPixelAt (300, 350));

        juce::Path line;
        line.startNewSubPath (600.0f, 200.0f);
        line.lineTo (900.0f, 200.0f);
        orvel::ui::strokeGlowPath (g, line, p.accentRole2, 2.0f);
        // The stroke is 2 units wide around y = 200, so it covers row 200 completely. The core
        // must therefore show the pure colour, with the glow visible only beside it.
        EXPECT_EQ (image.getPixelAt (750, 200), p.accentRole2);

        orvel::ui::drawFocusRing (g, { 1000.0f, 150.0f, 100.0f, 40.0f }, p, 4.0f);
        // Row 149 is just above the rectangle's top edge at 150, where the ring must show; row 170
        // is in the middle, which the ring leaves unfilled.
        EXPECT_NE (image.getPixelAt (1050, 149), image.getPixelAt (1050, 170));

        if (const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_UI_SNAPSHOT_DIR", {}); folder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile ("page-" + juce::String (theme) + ".png"));
            // A FileOutputStream on an existing file starts at its end. Going back to 0 and
            // truncating replaces the old picture instead of appending to it.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
}
} // namespace

// A translation too long for a narrow header button shrinks before JUCE would
// cut it with an ellipsis; a text that fits keeps its font.
TEST (DrawingSupport, LongTextsShrinkTheFontBeforeTheyAreCut)
{
    const auto font = orvel::ui::makeFont (11.0f, juce::Font::bold);
    const juce::String shortText ("SAVE"), longText (juce::CharPointer_UTF8 ("\xd0\xa1\xd0\x9e\xd0\xa5\xd0\xa0\xd0\x90\xd0\x9d\xd0\x98\xd0\xa2\xd0\xac"));

    // A text that fits keeps its height, and so does any text when the width is 0, because no font
    // size could fit there.
    EXPECT_EQ (orvel::ui::fontFittingWidth (font, shortText, 36, 0.72f).getHeight(), font.getHeight());
    EXPECT_EQ (orvel::ui::fontFittingWidth (font, longText, 0, 0.72f).getHeight(), font.getHeight());

    const auto fitted = orvel::ui::fontFittingWidth (font, longText, 36, 0.72f);
    EXPECT_LT (fitted.getHeight(), font.getHeight());
    // Shrinking stops at a height of 8, even if the text is still too wide there; the horizontal
    // squeeze has to do the rest.
    EXPECT_GE (fitted.getHeight(), 8.0f);

    const auto medium = orvel::ui::fontFittingWidth (font, longText, 50, 0.72f);
    // The 0.72 is the horizontal squeeze the drawing may still apply. The font only has to shrink
    // until the text's width times 0.72 fits, so for 50 units the unsqueezed text may be about 70
    // wide. The extra 0.5 allows for rounding.
    EXPECT_LE (medium.getStringWidthFloat (longText) * 0.72f, 50.5f);
    EXPECT_GT (medium.getHeight(), fitted.getHeight()) << "shrinks only as far as the width needs";

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (fitted, longText, 0, 0, 36, 20, juce::Justification::centred, 1, 0.72f);
    // An ellipsis would replace several characters and change the glyph count, so equal counts
    // mean the whole word was laid out.
    EXPECT_EQ (glyphs.getNumGlyphs(), longText.length()) << "no ellipsis replaces the end of the word";
}

namespace
{
// The largest difference of any channel between two images of one size.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // The channel getters return 8-bit unsigned values, which are promoted to int before
            // the subtraction, so a negative difference reaches std::abs intact. The loops use the
            // size of the first image, so both must have the same size.
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return largest;
}
} // namespace

// Cards come from a cache of painted images: each step changes one input the
// picture depends on, and the cached card must still match the card drawn
// layer by layer (a stale entry would show the previous step's card).
TEST (DrawingSupport, CachedCardsMatchTheLayeredDrawingAsInputsChange)
{
    struct Step
    {
        int theme;
        juce::Rectangle<float> area;
        // Zero stands for the theme's own accent; any other number n picks colour slot 10 + n, so
        // 3 reads slot 13.
        int accentRole;
        bool emphasised, headerBand;
        float scale;
        // The largest channel difference accepted, out of 255.
        int tolerance;
    };
    // The order matters: each entry is compared after the previous one has filled the cache, so a
    // key that ignores the changed input would return the earlier card. Insert new steps so that
    // they differ from their neighbour in one input. In the last step 41 * 1.25 = 51.25 and 61 *
    // 1.25 = 76.25 fall between pixels, hence its wider tolerance.
    const Step steps[] {
        { 0, { 20.0f, 30.0f, 200.0f, 120.0f }, 0, false, false, 1.0f, 2 },
        { 0, { 20.0f, 30.0f, 200.0f, 120.0f }, 0, false, false, 1.0f, 2 }, // the same card again
        { 5, { 20.0f, 30.0f, 200.0f, 120.0f }, 0, false, false, 1.0f, 2 }, // theme
        { 5, { 20.0f, 30.0f, 200.0f, 120.0f }, 3, false, false, 1.0f, 2 }, // accent
        { 5, { 20.0f, 30.0f, 260.0f, 120.0f }, 3, false, false, 1.0f, 2 }, // width
        { 5, { 20.0f, 30.0f, 260.0f, 90.0f }, 3, false, false, 1.0f, 2 },  // height
        { 5, { 20.5f, 30.5f, 260.0f, 90.0f }, 3, false, false, 1.0f, 2 },  // half-unit position
        { 5, { 40.5f, 60.5f, 260.0f, 90.0f }, 3, false, false, 1.0f, 2 },  // moved by whole units
        { 5, { 40.5f, 60.5f, 260.0f, 90.0f }, 3, true, false, 1.0f, 2 },   // emphasised
        { 5, { 40.5f, 60.5f, 260.0f, 90.0f }, 3, true, true, 1.0f, 2 },    // header band
        { 5, { 40.5f, 60.5f, 260.0f, 90.0f }, 3, true, true, 2.0f, 2 },    // scale
        // A device position between pixels is resampled: softer, never another card.
        { 5, { 41.0f, 61.0f, 260.0f, 90.0f }, 3, true, true, 1.25f, 40 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.area.toString() + " theme " + juce::String (step.theme) + " scale " + juce::String (step.scale));
        const auto p = orvel::ui::makeThemePalette (step.theme);
        const auto accent = step.accentRole == 0 ? p.accent : p.getColourSlot (10 + step.accentRole);
        // Covers the 400-unit page at every scale: 400, 500 or 800 pixels a side.
        const auto size = (int) std::ceil (400.0f * step.scale);
        juce::Image cached (juce::Image::ARGB, size, size, true), layered (juce::Image::ARGB, size, size, true);
        for (auto* image : { &cached, &layered })
        {
            juce::Graphics g (*image);
            g.addTransform (juce::AffineTransform::scale (step.scale));
            // Both images get the same backdrop, because translucent parts of the card blend with
            // whatever lies beneath them.
            orvel::ui::drawPageBackdrop (g, { 0, 0, 400, 400 }, p, p.accent);
            if (image == &cached)
                orvel::ui::drawPanelCard (g, step.area, p, accent, step.emphasised, step.headerBand);
            else
                orvel::ui::drawPanelCardUncached (g, step.area, p, accent, step.emphasised, step.headerBand);
        }
        EXPECT_LE (largestDifference (cached, layered), step.tolerance);
    }
}

namespace
{
// The backdrop fills only where its glows reach, and at 1:1 writes them as
// runs of one colour; it must look exactly like both glows filled over the
// whole page, at 1:1 and at a scale where the whole page is filled, with the
// page not at the origin, into either image format, and under a clip of
// several rectangles in a translated context (a component's repaint). Where
// the clip lies within the page the backdrop is drawn twice, the second time
// from the layer kept by the first (a layer kept for one image format serves
// the other).
TEST (DrawingSupport, BackdropLooksLikeItsGlowsFilledWhole)
{
    struct Case
    {
        juce::Rectangle<int> page;
        float scale;
        juce::Image::PixelFormat format = juce::Image::RGB;
        bool clippedAndMoved = false;
        bool clipWithinPage = false;
    };
    for (const auto& c : { Case { { 0, 0, 1600, 1000 }, 1.0f }, Case { { 0, 0, 1600, 1000 }, 0.9f },
                           Case { { 30, 12, 700, 420 }, 1.0f }, Case { { 0, 0, 1600, 1000 }, 1.0f, juce::Image::ARGB },
                           Case { { 30, 12, 700, 420 }, 1.0f, juce::Image::ARGB, true },
                           Case { { 0, 0, 1600, 1000 }, 1.0f, juce::Image::RGB, false, true },
                           Case { { 30, 12, 700, 420 }, 1.0f, juce::Image::RGB, true, true },
                           Case { { 30, 12, 700, 420 }, 1.0f, juce::Image::ARGB, true, true },
                           Case { { 0, 0, 1600, 1000 }, 0.9f, juce::Image::ARGB, false, true } })
        for (const int theme : { 0, 3, 7, 12 })
        {
            const auto palette = orvel::ui::makeThemePalette (theme);
            const auto accent = palette.accentRole3;
            const auto render = [&] (bool reference)
            {
                // The 20 extra pixels let the comparison see what is drawn beyond the page. They
                // also leave room for the shift by (7, 13) used in some cases: a page ending at
                // 730 x 432 then ends at 737 x 445, inside an image of 750 x 452.
                juce::Image image (c.format, (int) std::ceil ((float) c.page.getRight() * c.scale) + 20,
                                   (int) std::ceil ((float) c.page.getBottom() * c.scale) + 20, true);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (c.scale));
                if (c.clippedAndMoved)
                {
                    g.setOrigin (7, 13);
                    // Cutting two rectangles out of the clip leaves it as several pieces, so a run
                    // of one colour has to be split correctly wherever it crosses a gap.
                    g.excludeClipRegion ({ 100, 90, 240, 50 });
                    g.excludeClipRegion ({ 500, 0, 30, 1000 });
                }
                if (c.clipWithinPage)
                    g.reduceClipRegion (c.page.reduced (3));
                if (! reference)
                {
                    // The second pass paints over the first. The result can only match the
                    // reference if the backdrop starts by covering the old pixels; otherwise the
                    // translucent glows and dots would be added twice.
                    for (int pass = 0; pass < (c.clipWithinPage ? 2 : 1); ++pass)
                        orvel::ui::drawPageBackdrop (g, c.page, palette, accent);
                    return image;
                }
                const auto x = (float) c.page.getX(), w = (float) c.page.getWidth(), h = (float) c.page.getHeight();
                // Fills the whole clip, not only the page, so the margin around the page must also
                // show the window background in the drawn image.
                g.fillAll (palette.windowBackground);
                // A radial gradient: the first point is the centre and the distance to the second
                // is the radius. For a 1600 x 1000 page this runs from (40, 70) to (1152, 1000), a
                // radius of about 1450. The centre is fixed and does not move with the page's
                // origin.
                g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.095f), 40.0f, 70.0f,
                                                         juce::Colours::transparentBlack, 0.72f * w, h, true));
                g.fillRect (c.page);
                // This glow is centred on the page's right edge, so it does follow the page. For
                // 1600 x 1000 it runs from (1600, 190) to (800, 700), a radius of about 949.
                g.setGradientFill (juce::ColourGradient (palette.accentRole1.withAlpha (0.045f), x + w, 190.0f,
                                                         juce::Colours::transparentBlack, 0.5f * w, 700.0f, true));
                g.fillRect (c.page);
                g.setColour (palette.secondaryOutline.withAlpha (0.08f));
                // The grid is anchored at (24, 72) whatever the page's origin, so neighbouring
                // areas line up. A 1600 x 1000 page gets 50 columns, the last at 1592, and 29
                // rows, the last at 968; the row at 1000 is already outside.
                for (int py = 72; py < c.page.getBottom(); py += 32)
                    for (int px = 24; px < c.page.getRight(); px += 32)
                        g.fillRect (px, py, 1, 1);
                return image;
            };
            const auto drawn = render (false), reference = render (true);
            int differing = 0;
            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                    differing += drawn.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
            // No tolerance here: one differing channel in one pixel fails the case. The count
            // shows whether a failure is a stray edge or a whole region.
            EXPECT_EQ (differing, 0) << c.page.toString() << " at " << c.scale << ", theme " << theme << ", "
                                     << (c.clipWithinPage ? "clip within the page" : "clip beyond the page");
        }
}
} // namespace

namespace
{
// A card's interior is written in one pass from the blended body and wash;
// the card must look exactly like the one drawn layer by layer, over a
// backdrop, in either image format, at whole and fractional positions and
// under a clip of rectangles in a translated context.
TEST (DrawingSupport, CardInteriorLooksLikeItsLayers)
{
    struct Case
    {
        juce::Rectangle<float> area;
        bool emphasised, headerBand;
        juce::Image::PixelFormat format;
        bool clippedAndMoved;
    };
    // The areas mix half, whole and quarter positions, because card edges between pixels are
    // blended while the interior is written directly. In the two moved cases the excluded
    // rectangles cut through the third card, x 40.25 to 217.75, but miss the fourth, which is only
    // shifted.
    const Case cases[] {
        { { 20.5f, 30.5f, 260.0f, 190.0f }, true, true, juce::Image::ARGB, false },
        { { 13.0f, 17.0f, 300.0f, 200.0f }, false, false, juce::Image::RGB, false },
        { { 40.25f, 60.75f, 177.5f, 120.0f }, false, true, juce::Image::ARGB, true },
        { { 31.0f, 9.5f, 90.0f, 30.0f }, true, true, juce::Image::RGB, true }, // no interior left
    };
    for (const auto& c : cases)
        for (const int theme : { 0, 5, 9, 12 })
        {
            const auto palette = orvel::ui::makeThemePalette (theme);
            const auto accent = palette.accentRole2;
            const auto render = [&] (bool reference)
            {
                juce::Image image (c.format, 360, 300, true);
                juce::Graphics g (image);
                if (c.clippedAndMoved)
                {
                    g.setOrigin (7, 13);
                    g.excludeClipRegion ({ 100, 90, 40, 20 });
                    g.excludeClipRegion ({ 150, 0, 3, 300 });
                }
                // Drawn for both renderings, since the translucent wash and accents need identical
                // pixels underneath.
                orvel::ui::drawPageBackdrop (g, { 0, 0, 360, 300 }, palette, palette.accent);
                if (! reference)
                {
                    // Goes round the card cache, so the test sees the one-pass interior itself and
                    // not a stored picture.
                    orvel::ui::drawPanelCardUncached (g, c.area, palette, accent, c.emphasised, c.headerBand);
                    return image;
                }
                const auto x = c.area.getX(), y = c.area.getY(), w = c.area.getWidth(), h = c.area.getHeight();
                // The reference begins with the card's fill and adds every further layer
                // separately. The order must stay as it is, because translucent layers blended in
                // another order give other colours.
                orvel::ui::drawPanelCardFill (g, c.area, palette, accent, c.emphasised, c.headerBand);
                juce::Graphics::ScopedSaveState saved (g);
                juce::Path clip;
                // One unit inside the card on every side, so the layers that follow cannot touch
                // the card's outermost edge.
                clip.addRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, 7.0f);
                g.reduceClipRegion (clip);
                // A linear wash from the top-left corner, fading to nothing at the bottom-right;
                // an emphasised card gets nearly twice the strength.
                g.setGradientFill (juce::ColourGradient (accent.withAlpha (c.emphasised ? 0.072f : 0.038f), x, y,
                                                         juce::Colours::transparentBlack, x + w, y + h, false));
                g.fillRect (c.area);
                g.setColour (accent.withAlpha (c.emphasised ? 0.24f : 0.12f));
                g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 7.0f, 1.0f);
                g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.42f), x + 12.0f, y, accent.withAlpha (0.03f),
                                                         x + w - 12.0f, y, false));
                g.fillRect (x + 10.0f, y, w - 20.0f, 1.0f);
                g.setColour (accent.withAlpha (0.55f));
                // The 2-unit line is centred one unit inside the edge, so the clip keeps only its
                // inner half. The same holds for the bottom line below.
                g.drawLine (x + 1.0f, y + h - 20.0f, x + 1.0f, y + h - 8.0f, 2.0f);
                g.drawLine (x + w - 20.0f, y + h - 1.0f, x + w - 8.0f, y + h - 1.0f, 2.0f);
                return image;
            };
            const auto drawn = render (false), reference = render (true);
            int differing = 0;
            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                    differing += drawn.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
            // Must match exactly, which also covers rounding: blending body and wash into one
            // colour first has to give the same 8-bit values as painting them one after the other.
            EXPECT_EQ (differing, 0) << c.area.toString() << ", theme " << theme;
        }
}
} // namespace
