#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/TextShaping.h"

#include <gtest/gtest.h>

namespace
{
using orvel::ui::FontFace;
using orvel::ui::FontFaceSet;

std::u32string line (const char* utf8)
{
    return orvel::ui::toUtf32 (juce::String (juce::CharPointer_UTF8 (utf8)));
}

FontFaceSet arabicAndLatin()
{
    FontFaceSet set;
    set.faces.push_back (FontFace::findInstalled ("DejaVu Sans", false, false));
    set.faces.push_back (FontFace::findInstalled ("Noto Sans Arabic", false, false));
    set.arabicFace = 1;
    EXPECT_NE (set.faces[0], nullptr);
    EXPECT_NE (set.faces[1], nullptr);
    return set;
}

// Cluster indices of all glyphs, left to right.
std::vector<int> visualClusters (const std::vector<orvel::ui::ShapedRun>& runs)
{
    std::vector<int> clusters;

    for (const auto& run : runs)
        for (const auto& glyph : run.glyphs)
            clusters.push_back (glyph.cluster);

    return clusters;
}

std::vector<unsigned> glyphIds (const std::vector<orvel::ui::ShapedRun>& runs)
{
    std::vector<unsigned> ids;

    for (const auto& run : runs)
        for (const auto& glyph : run.glyphs)
            ids.push_back (glyph.glyph);

    return ids;
}

TEST (TextShaping, ArabicLettersJoinAndRunRightToLeft)
{
    const auto set = arabicAndLatin();
    const auto& arabic = *set.faces[1];
    const auto beh = arabic.getGlyphFor (0x0628);

    // Three behs: final, medial and initial forms, none of them the isolated letter.
    const auto runs = orvel::ui::shapeLine (set, line ("\xd8\xa8\xd8\xa8\xd8\xa8"), false);
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_TRUE (runs[0].rightToLeft);
    EXPECT_EQ (runs[0].face, 1);
    EXPECT_EQ (visualClusters (runs), (std::vector<int> { 2, 1, 0 })); // the first letter is on the right

    const auto ids = glyphIds (runs);
    ASSERT_EQ (ids.size(), 3u);
    EXPECT_NE (ids[0], ids[1]);
    EXPECT_NE (ids[1], ids[2]);
    EXPECT_NE (ids[0], ids[2]);

    for (auto id : ids)
    {
        EXPECT_NE (id, beh);
        EXPECT_NE (id, 0u);
    }

    // Lam and alef become one ligature glyph.
    const auto lamAlef = glyphIds (orvel::ui::shapeLine (set, line ("\xd9\x84\xd8\xa7"), false));
    EXPECT_EQ (lamAlef.size(), 1u);
}

TEST (TextShaping, MixedLinesFollowTheBidirectionalAlgorithm)
{
    const auto set = arabicAndLatin();

    // Latin first: a left-to-right paragraph with an Arabic word on the right, itself reversed.
    const auto ltr = orvel::ui::shapeLine (set, line ("ab \xd8\xa8\xd8\xaa"), false);
    EXPECT_EQ (visualClusters (ltr), (std::vector<int> { 0, 1, 2, 4, 3 }));

    // In the Arabic interface a line with Arabic is a right-to-left paragraph:
    // the Latin word that starts it goes to the right end.
    const auto rtl = orvel::ui::shapeLine (set, line ("ab \xd8\xa8\xd8\xaa"), true);
    EXPECT_EQ (visualClusters (rtl), (std::vector<int> { 4, 3, 2, 0, 1 }));

    // A Latin line stays as it is, whatever the interface.
    EXPECT_EQ (visualClusters (orvel::ui::shapeLine (set, line ("Mix: 1 (2)"), true)),
               (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    // Digits inside Arabic keep their own order.
    const auto number = orvel::ui::shapeLine (set, line ("\xd8\xa8 12"), true);
    EXPECT_EQ (visualClusters (number), (std::vector<int> { 2, 3, 1, 0 }));

    // Latin letters come from DejaVu Sans, Arabic ones from Noto Sans Arabic.
    for (const auto& run : ltr)
        EXPECT_EQ (run.face, run.rightToLeft ? 1 : 0);
}

TEST (TextShaping, DevanagariVowelSignIsPlacedBeforeItsConsonant)
{
    FontFaceSet set;
    set.faces.push_back (FontFace::findInstalled ("Noto Sans Devanagari", false, false));
    ASSERT_NE (set.faces[0], nullptr);

    // "कि": the vowel sign i is written after KA but drawn before it.
    const auto runs = orvel::ui::shapeLine (set, line ("\xe0\xa4\x95\xe0\xa4\xbf"), false);
    const auto ids = glyphIds (runs);
    ASSERT_EQ (ids.size(), 2u);
    EXPECT_EQ (ids[1], set.faces[0]->getGlyphFor (0x0915));
    EXPECT_NE (ids[0], set.faces[0]->getGlyphFor (0x0915));
}

// A cluster of several glyphs is drawn as one glyph of the font: its outline
// must hold each glyph at its own pen position, as the shaper placed it.
TEST (TextShaping, ClusterGlyphsKeepTheirPositionsWhenDrawn)
{
    const auto font = orvel::ui::makeFontForLanguage ("hi", 10.0f, juce::Font::plain);
    const auto face = FontFace::findInstalled ("Noto Sans Devanagari", false, false);
    ASSERT_NE (face, nullptr);

    FontFaceSet set;
    set.faces.push_back (face);
    const auto runs = orvel::ui::shapeLine (set, line ("\xe0\xa4\x95\xe0\xa4\xbf"), false); // "कि"
    ASSERT_EQ (runs.size(), 1u);
    ASSERT_EQ (runs[0].glyphs.size(), 2u);

    // Expected outline: both glyphs at their pens, in the font's line heights.
    const auto scale = 1.0f / (face->getAscender() + face->getDescender());
    auto expected = face->getGlyphOutline (runs[0].glyphs[0].glyph);
    auto second = face->getGlyphOutline (runs[0].glyphs[1].glyph);
    second.applyTransform (juce::AffineTransform::translation (runs[0].glyphs[0].advance, 0.0f));
    expected.addPath (second);
    expected.applyTransform (juce::AffineTransform::scale (scale));

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String (juce::CharPointer_UTF8 ("\xe0\xa4\x95\xe0\xa4\xbf")), glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 2);

    juce::Path drawn;
    font.getTypefacePtr()->getOutlineForGlyph (glyphs[0], drawn);
    const auto a = drawn.getBounds(), b = expected.getBounds();
    EXPECT_NEAR (a.getX(), b.getX(), 1.0e-3f);
    EXPECT_NEAR (a.getRight(), b.getRight(), 1.0e-3f);
    EXPECT_NEAR (a.getY(), b.getY(), 1.0e-3f);
    EXPECT_NEAR (a.getBottom(), b.getBottom(), 1.0e-3f);
    EXPECT_NEAR (offsets[2] / 10.0f, (runs[0].glyphs[0].advance + runs[0].glyphs[1].advance) * scale, 1.0e-4f);
}

TEST (TextShaping, FaceChoiceFollowsCoverageAndKeepsRunsTogether)
{
    FontFaceSet set;
    set.faces.push_back (FontFace::findInstalled ("Noto Sans Thai", false, false));
    set.faces.push_back (FontFace::findInstalled ("DejaVu Sans", false, false));
    ASSERT_NE (set.faces[0], nullptr);
    ASSERT_NE (set.faces[1], nullptr);

    EXPECT_EQ (set.chooseFace (0x0E01, -1), 0);   // Thai letter
    EXPECT_EQ (set.chooseFace ('A', -1), 1);      // Noto Sans Thai has no Latin letters
    EXPECT_EQ (set.chooseFace ('1', -1), 1);      // ... nor digits
    EXPECT_EQ (set.chooseFace (' ', 0), 0);       // a blank stays with the face before it
    EXPECT_EQ (set.chooseFace (' ', 1), 1);
    EXPECT_EQ (set.chooseFace (0x10FFFD, -1), 0); // nobody has it: the first face draws its box

    const auto runs = orvel::ui::shapeLine (set, line ("16 \xe0\xb8\xaa\xe0\xb9\x80\xe0\xb8\x95\xe0\xb9\x87\xe0\xb8\x9b"), false);
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].face, 1);
    EXPECT_EQ (runs[0].length, 3);
    EXPECT_EQ (runs[1].face, 0);

    for (auto id : glyphIds (runs))
        EXPECT_NE (id, 0u);
}

// Through the framework's own drawing: a right-to-left line puts glyphs on
// other places than their characters; none may be lost on a blank's place.
TEST (TextShaping, RightToLeftLinesLoseNoGlyphWhenDrawn)
{
    const auto previous = orvel::ui::getPreferredLanguage();
    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("ar", false));

    const auto font = orvel::ui::makeFont (28.0f, juce::Font::plain);
    const auto ink = [&font] (const juce::String& text)
    {
        juce::Image image (juce::Image::SingleChannel, 600, 60, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        }

        double total = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                total += image.getPixelAt (x, y).getAlpha();

        return total / 255.0;
    };

    const juce::String first (juce::CharPointer_UTF8 ("\xd8\xac\xd8\xaf\xd9\x88\xd9\x84")); // جدول (4 letters)
    const juce::String second (juce::CharPointer_UTF8 ("\xd8\xaa\xd9\x85")); // تم (2 letters)
    const auto line = first + " " + second;
    EXPECT_NEAR (ink (line), ink (first) + ink (second), (ink (first) + ink (second)) * 0.03);

    // The layout keeps one place per character, left to right, and the place
    // of the blank (character 4) draws nothing.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (line, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 7);
    ASSERT_EQ (offsets.size(), 8);

    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GE (offsets[i], offsets[i - 1]);

    juce::Path blank;
    font.getTypefacePtr()->getOutlineForGlyph (glyphs[4], blank);
    EXPECT_TRUE (blank.isEmpty());

    orvel::ui::setInterfaceLanguage (previous, false);
}
} // namespace
