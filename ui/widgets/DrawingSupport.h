#pragma once

#include "ui/foundation/OrvelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The shared painting vocabulary of pages, cards, tabs, glow strokes, focus
// rings and localised text. Message thread, inside paint calls; no state but
// drawPanelCard's per-thread cache of painted cards.
// Every routine leaves the last colour or gradient it set as the current fill;
// the text routines and drawPageHeader leave the font as they found it, and
// drawPanelCard leaves the clip as it found it.
namespace orvel::ui
{
// Translates the text, switches to the script font when the interface
// language is not English, mirrors a left justification for right-to-left
// text, then draws it like drawScaledText.
void drawLocalisedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification, int maximumLines, float minimumHorizontalScale);

// drawLocalisedText for a text its owner translated already (one composed
// from translated pieces and numbers, which the catalogue cannot hold whole).
void drawTranslatedText (juce::Graphics& g, const juce::String& translated, juce::Rectangle<int> area,
                         juce::Justification justification, int maximumLines, float minimumHorizontalScale);

// Draws the text unchanged, fitted into the area, with the current font
// scaled by the text-size preference.
void drawScaledText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maximumLines, float minimumHorizontalScale);

// Test-only: told of every text drawScaledText() draws (the text as drawn,
// the font with its text-size scale, the area, the justification, the number
// of lines and the minimum horizontal scale), so a check can measure it.
// Unset in the program.
using DrawnTextObserver = void (*) (void* context, const juce::String& text, const juce::Font& font,
                                    juce::Rectangle<int> area, juce::Justification justification, int maximumLines,
                                    float minimumHorizontalScale);
void setDrawnTextObserver (DrawnTextObserver observer, void* context);

// The font made smaller, down to 8 units or 70 % of its height, when
// the text would not fit the width even squeezed to the minimum horizontal
// scale: a long translation in a narrow button stays readable instead of
// ending in an ellipsis.
juce::Font fontFittingWidth (const juce::Font& font, const juce::String& text, int width,
                             float minimumHorizontalScale);

// Right to left, side by side. The layout is not mirrored, so a caption that
// starts next to a mark (a card's dot, the header's accent bar) or at the start
// of a line shared with a second caption keeps its place in every language:
// drawLocalisedText with the area cut to the text's own width, right-justified
// for right-to-left text, so it is never flipped across to the far end where
// the second caption or the card's controls sit. The second caption of a line
// takes centredRight, which nothing flips.
void drawLeadingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);

// drawLocalisedText on one line with a minimum horizontal scale of 0.72.
void drawLocalisedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification);

// Page background: fill, two soft glows and a dot grid every 32 units
// (anchored at the absolute coordinates 24, 72).
void drawPageBackdrop (juce::Graphics& g, juce::Rectangle<int> bounds, const OrvelPalette& palette,
                       juce::Colour pageAccent);

// Page header: brand line, title and subtitle, accent bar, divider and, with
// showWave, the decorative wave (95 units wide when narrowWave, else 405).
void drawPageHeader (juce::Graphics& g, juce::Rectangle<int> bounds, const OrvelPalette& palette,
                     const juce::String& title, const juce::String& subtitle, bool narrowWave, bool showWave);

void drawPageHeaderTexts (juce::Graphics& g, juce::Rectangle<int> textArea, const OrvelPalette& palette,
                          const juce::String& title, const juce::String& subtitle, const juce::String& brand);

// The accent of a page by its title (case-sensitive): CHARACTER or ARP
// accentRole3, MSEG accentRole6, MOD accentRole1, MACRO accentRole5, else accent.
juce::Colour pageAccentColour (const OrvelPalette& palette, const juce::String& title);

// A card: drawPanelCardFill, then an accent wash, outline, top highlight and
// corner marks, all clipped to the card.
void drawPanelCard (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                    juce::Colour accent, bool emphasised, bool headerBand);

// drawPanelCard's layers drawn straight into the context, without the cached
// image drawPanelCard keeps per size, scale, sub-unit position and colours.
void drawPanelCardUncached (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                            juce::Colour accent, bool emphasised, bool headerBand);

// A card's shadow, body, outline and accent edge (and header band).
void drawPanelCardFill (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                        juce::Colour accent, bool emphasised, bool headerBand);

// A card's title tab: dot, title and subtitle (at the right when the tab is
// at least 500 wide).
void drawSectionTab (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                     juce::Colour accent, const juce::String& title, const juce::String& subtitle, bool active);

// Two soft strokes under the path, then the path itself.
void strokeGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float lineWidth);

// Two accent rings just outside the rectangle.
void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette, float cornerRadius);

struct VisualFrameLayout
{
    juce::Rectangle<float> header;
    juce::Rectangle<float> plot;
    juce::Rectangle<float> footer;
    juce::Rectangle<float> gutter;
};

// A framed plotting area; returns its inner layout.
VisualFrameLayout drawVisualFrame (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                                   juce::Colour accent);

// Writes the four role properties (quiet, primaryAction, destructiveAction,
// chromeControl) of button role 0..5; any other role sets all four false.
void setButtonRole (juce::Button& button, int role);

// Index 0..4 of the nearest interface scale (0.75, 0.9, 1.0, 1.25, 1.5), the
// smaller scale on a tie; 1 for a value that is not finite.
int nearestUiScaleIndex (float scale);
} // namespace orvel::ui
