#include "ui/widgets/OrvelPageBackground.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/DrawingSupport.h"

namespace
{
juce::Colour accentForRole (const OrvelPalette& palette, int role)
{
    return palette.getColourSlot (role <= 0 || role > 7 ? 10 : 10 + role);
}
} // namespace

OrvelPageBackground::OrvelPageBackground()
{
    setInterceptsMouseClicks (false, false);
}

void OrvelPageBackground::setTitle (const juce::String& newTitle, const juce::String& newSubtitle)
{
    if (newTitle == title && newSubtitle == subtitle)
        return;
    title = newTitle;
    subtitle = newSubtitle;
    repaint();
}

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
    setBufferedToImage (page != nullptr && page->getParentComponent() != nullptr);
}

void OrvelPageBackground::paint (juce::Graphics& g)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    orvel::ui::drawPageBackdrop (g, getLocalBounds(), palette, orvel::ui::pageAccentColour (palette, title));

    for (const auto& frame : sections)
    {
        const auto area = frame.bounds.toFloat();
        const auto accent = accentForRole (palette, frame.accentRole);
        orvel::ui::drawPanelCard (g, area, palette, accent, frame.emphasised, true);
        orvel::ui::drawSectionTab (g, area.withHeight (juce::jmin (30.0f, area.getHeight())), palette, accent,
                                   frame.title, frame.subtitle, frame.emphasised);
    }
}

OrvelDrawerBackground::OrvelDrawerBackground()
{
    setInterceptsMouseClicks (false, false);
}

void OrvelDrawerBackground::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    const auto palette = orvelLookAndFeel != nullptr ? orvelLookAndFeel->getPalette() : orvel::ui::makeThemePalette (0);
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (palette.getColourSlot (2));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (palette.getColourSlot (5));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
}
