#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvel::ui
{
// Fonts by script.
//
// The interface names its typefaces by their Windows families, kept here as
// logical names: "Segoe UI" (the default sans-serif), "Yu Gothic" (ja),
// "Malgun Gothic" (ko), "Microsoft YaHei" (zh-Hans), "Microsoft JhengHei"
// (zh-Hant), "Nirmala UI" (hi) and "Leelawadee UI" (th). On Linux each one
// maps to an installed family:
//   Segoe UI -> DejaVu Sans          Yu Gothic -> Noto Sans CJK JP
//   Malgun Gothic -> Noto Sans CJK KR Microsoft YaHei -> Noto Sans CJK SC
//   Microsoft JhengHei -> Noto Sans CJK TC
//   Nirmala UI -> Noto Sans Devanagari Leelawadee UI -> Noto Sans Thai
// and Arabic letters are drawn from Noto Sans Arabic.
//
// A font from makeFont() draws each character from the first of its
// typefaces that covers it (the language's own typeface, then "Segoe UI",
// "Nirmala UI", "Leelawadee UI", "Microsoft YaHei", "Microsoft JhengHei",
// "Yu Gothic", "Malgun Gothic"), so Latin words inside Thai or Hindi texts
// and every language's own name in the language menu are drawn, not boxes.
// Its lines are shaped (Arabic joining, Devanagari and Thai clusters) and put
// in right-to-left order where they hold Arabic (TextShaping.h) when they are
// measured and drawn: pass the logical (reading-order) text straight to
// Graphics::drawText, drawFittedText, GlyphArrangement, Label or Button.
//
// Use with care:
// - juce::TextLayout and TextEditor measure word by word: each word is
//   shaped, but the order of words in a right-to-left line is not reversed.
//   Draw right-to-left texts with drawText/drawFittedText.
// - Change a makeFont() font's size with withHeight()/setHeight() (kept);
//   for another style call makeFont() again: Font::withStyle()/boldened()
//   drop the fallback typefaces and fall back to the installed primary family.
// - On Linux the look-and-feel's default sans-serif name must be an installed
//   family: setDefaultSansSerifTypefaceName (resolveFontFamily ("Segoe UI")).

// A font of that height and style (juce::Font::plain, bold, italic,
// underlined) whose typeface follows the effective interface language.
juce::Font makeFont (float height, int styleFlags);

// The same for a given language code (tests, tools).
juce::Font makeFontForLanguage (const juce::String& language, float height, int styleFlags);

// The default sans-serif ("Segoe UI") with the same fallback and shaping,
// whatever the language: for texts drawn in the framework's default typeface.
juce::Font makeDefaultSansFont (float height, int styleFlags);

// The logical typeface of a language: "Yu Gothic" for "ja", "Malgun Gothic"
// for "ko", "Microsoft YaHei" for "zh-Hans", "Microsoft JhengHei" for
// "zh-Hant", "Nirmala UI" for "hi", "Leelawadee UI" for "th"; empty for every
// other language (the look-and-feel's default sans-serif, "Segoe UI").
juce::String getTypefaceNameForLanguage (const juce::String& language);

// The logical fallback families of every font, in order.
const juce::StringArray& getFallbackTypefaceNames();

// The installed family that a logical name maps to (an installed family name
// maps to itself); empty when none of its families is installed.
juce::String resolveFontFamily (const juce::String& logicalName);

// The characters of a text that a font would draw as missing-glyph boxes
// (empty when it draws them all). Only makeFont() fonts can tell; for any
// other font the result is empty.
juce::String findMissingGlyphs (const juce::Font& font, const juce::String& text);

// True for a font from makeFont() or makeDefaultSansFont() (fallback
// typefaces and shaping); false for a bare juce::Font.
bool hasScriptFallback (const juce::Font& font);

// The installed family that draws a character in a makeFont() font (for any
// other font, its typeface name).
juce::String getFamilyForCharacter (const juce::Font& font, juce::juce_wchar character);
} // namespace orvel::ui
