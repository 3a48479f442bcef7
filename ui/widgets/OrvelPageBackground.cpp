/*
 * Paints the backdrop, header and section cards behind a page, and the panel behind a drawer. The
 * page's setters store what they are given and repaint only on a real change, because a repaint
 * renews the buffered picture. Hierarchy changes decide whether that picture is kept, and both
 * hierarchy and look-and-feel changes bring the opaque flag into line with the palette. paint
 * depends on the same look-and-feel test as that flag: where it draws nothing, the component is
 * not opaque.
 */
#include "ui/widgets/OrvelPageBackground.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/DrawingSupport.h"

namespace
{
// A card without a role of its own takes the theme's accent, not the page's:
// the page accent marks only the backdrop and the header.
juce::Colour accentForRole (const OrvelPalette& palette, int role)
{
    // Roles 1 to 7 map to palette slots 11 to 17, so role 3 reads slot 13. Role 0 and anything out
    // of range fall back to the accent.
    return role >= 1 && role <= 7 ? palette.getColourSlot (10 + role) : palette.accent;
}
} // namespace

OrvelPageBackground::OrvelPageBackground()
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

// The title does more than fill the header: paint also derives the page accent and the narrow
// header from it.
void OrvelPageBackground::setTitle (const juce::String& newTitle, const juce::String& newSubtitle)
{
    if (newTitle == title && newSubtitle == subtitle)
        return;
    title = newTitle;
    subtitle = newSubtitle;
    repaint();
}

// The comparison includes order, which is also the drawing order, so a later card is painted over
// an earlier one.
void OrvelPageBackground::setSections (std::vector<OrvelSectionFrame> frames)
{
    if (frames == sections)
        return;
    sections = std::move (frames);
    repaint();
}

void OrvelPageBackground::parentHierarchyChanged()
{
    // Shown pages sit in the tab component; hidden ones are taken out of it.
    const auto* page = getParentComponent();
    // The direct parent is the page and its parent the tab component. JUCE passes hierarchy
    // changes down to children, so this also runs when the page itself is moved. Taking the page
    // out releases the kept image.
    setBufferedToImage (page != nullptr && page->getParentComponent() != nullptr);
    updateOpacity();
}

void OrvelPageBackground::lookAndFeelChanged()
{
    updateOpacity();
}

void OrvelPageBackground::updateOpacity()
{
    // Under Orvel's look the backdrop covers every pixel: as an opaque
    // component the window skips what lies beneath it and its kept picture
    // needs no alpha. The kept image is made anew in the other format.
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    const bool opaque = orvelLookAndFeel != nullptr && orvelLookAndFeel->getPalette().windowBackground.isOpaque();
    if (opaque == isOpaque())
        return;
    // The buffering state is noted first because switching it off discards the cached image.
    // Switching it on while a cache exists would keep the old one, so it has to go off before the
    // opacity changes and back on afterwards.
    const bool buffered = getCachedComponentImage() != nullptr;
    setBufferedToImage (false);
    setOpaque (opaque);
    setBufferedToImage (buffered);
}

void OrvelPageBackground::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& palette = orvelLookAndFeel->getPalette();
    const auto accent = orvel::ui::pageAccentColour (palette, title);
    orvel::ui::drawPageBackdrop (g, getLocalBounds(), palette, accent);
    // The match is case-sensitive and uses the title as it was set, so renaming a page can change
    // its header layout.
    const bool narrow = title.contains ("FX") || title.contains ("MACRO");
    orvel::ui::drawPageHeader (g, getLocalBounds(), palette, title, subtitle, narrow, showHeaderWave);

    for (const auto& section : sections)
    {
        const auto cardAccent = accentForRole (palette, section.accentRole);
        // Insets the card by half a unit on each side: an area at x = 20 with width 100 becomes
        // 20.5 to 119.5. The size is held at 0 or more, as an empty area would otherwise give -1.
        const auto card = juce::Rectangle<float> ((float) section.area.getX() + 0.5f, (float) section.area.getY() + 0.5f,
                                                  juce::jmax (0.0f, (float) section.area.getWidth() - 1.0f),
                                                  juce::jmax (0.0f, (float) section.area.getHeight() - 1.0f));
        orvel::ui::drawPanelCard (g, card, palette, cardAccent, section.emphasised, true);
        orvel::ui::drawSectionTab (g, card, palette, cardAccent, section.title, section.subtitle, section.emphasised);
    }
}

OrvelDrawerBackground::OrvelDrawerBackground()
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

// Layers go from back to front: two shadows, the body, a glow, then the outline and top highlight.
void OrvelDrawerBackground::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    // Held by value, since the fallback palette is a temporary.
    const auto palette = orvelLookAndFeel != nullptr ? orvelLookAndFeel->getPalette() : orvel::ui::makeThemePalette (0);
    const auto bounds = getLocalBounds().toFloat();
    const auto px = bounds.getX() + 1.0f, py = bounds.getY() + 1.0f;
    const auto pw = juce::jmax (0.0f, bounds.getWidth() - 2.0f), ph = juce::jmax (0.0f, bounds.getHeight() - 2.0f);
    const juce::Rectangle<float> panel (px, py, pw, ph);
    const auto o = palette.shadowStrength;

    // The factors are relative to a shadow strength of 0.92, at which the two shadows get alphas
    // of 0.62 and 0.74. Half that strength halves both.
    g.setColour (palette.shadow.withAlpha (o * 0.62f / 0.92f));
    g.fillRoundedRectangle ({ px - 5.0f, py + 3.0f, pw + 10.0f, ph + 10.0f }, 15.0f);
    g.setColour (palette.shadow.withAlpha (o * 0.74f / 0.92f));
    g.fillRoundedRectangle ({ px - 1.0f, py + 2.0f, pw + 2.0f, ph + 2.0f }, 11.0f);

    g.setGradientFill (juce::ColourGradient (palette.raised.brighter (0.055f), px, py, palette.panel, px + pw, py + ph, false));
    g.fillRoundedRectangle (panel, 10.0f);
    // A radial glow centred on the top edge at 18% of the width. The second point sets the radius:
    // for a width of 300 it lies 156 across and 120 down, so the glow fades out at about 197
    // units.
    g.setGradientFill (juce::ColourGradient (palette.accent.withAlpha (0.055f), px + 0.18f * pw, py,
                                             juce::Colours::transparentBlack, px + 0.7f * pw, py + 120.0f, true));
    g.fillRoundedRectangle (panel, 10.0f);

    g.setColour (palette.accentOutline.withAlpha (0.82f));
    g.drawRoundedRectangle (panel, 10.0f, 1.0f);
    g.setColour (palette.accent.withAlpha (0.42f));
    // Starts and ends 16 units in, clear of the corners with their radius of 10.
    g.drawLine (px + 16.0f, py + 1.0f, px + pw - 16.0f, py + 1.0f, 1.0f);
}

void OrvelPageBackground::setShowHeaderWave (bool show)
{
    if (showHeaderWave == show)
        return;
    showHeaderWave = show;
    repaint();
}
