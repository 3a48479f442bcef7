// Theme application: the look-and-feel's palette, and the colours that
// components hold of their own.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Translation.h"
#include "ui/home/OrvelDashboard.h"

namespace orvel::ui
{
namespace
{
// Key under which a label remembers its palette slot. Storing the slot, not the colour, lets a
// theme change look the colour up again.
const juce::Identifier labelColourSlot { "orvelLabelColourSlot" };
}

void setLabelColourSlot (juce::Label& label, const OrvelPalette& palette, int slot)
{
    label.getProperties().set (labelColourSlot, slot);
    label.setColour (juce::Label::textColourId, palette.getColourSlot (slot));
}

// Walks the whole subtree. A label without a stored slot loses its own text colour and falls back
// to the look-and-feel, so a custom colour survives only through setLabelColourSlot().
void restyleTextComponents (juce::Component& component, const OrvelPalette& palette)
{
    if (auto* label = dynamic_cast<juce::Label*> (&component))
    {
        // A property that was never set reads as a void value, which fails isInt(), so slot 0 is
        // not mistaken for a missing one.
        const auto& slot = label->getProperties()[labelColourSlot];
        if (slot.isInt())
            label->setColour (juce::Label::textColourId, palette.getColourSlot ((int) slot));
        else
            label->removeColour (juce::Label::textColourId);
    }
    else if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
    {
        // A text editor keeps a colour with each run of text, so existing text has to be
        // recoloured; true also applies the colour to text typed later.
        editor->applyColourToAllText (palette.getColourSlot (7), true);
    }

    for (auto* child : component.getChildren())
        restyleTextComponents (*child, palette);
}
} // namespace orvel::ui

// The look-and-feel switches first because every palette colour below is read from it.
void OrvelAudioProcessorEditor::applyTheme (int theme)
{
    themeShown = juce::jlimit (0, orvel::ui::numThemes - 1, theme);                     // 1
    lookAndFeel.setTheme (themeShown);                                                 // 2
    if (dashboard != nullptr)
        dashboard->setTheme (themeShown);

    const auto& palette = lookAndFeel.getPalette();
    for (int i = 0; i < pageTabs.getNumTabs(); ++i)                                     // 3
        pageTabs.setTabBackgroundColour (i, palette.getColourSlot (2));

    orvel::ui::restyleTextComponents (*this, palette);                                  // 4
    // A tabbed component has only the showing page as a child, so the walk above misses the
    // others. The showing page is walked twice with the same result.
    for (int i = 0; i < pageTabs.getNumTabs(); ++i)
        if (auto* content = pageTabs.getTabContentComponent (i))
            orvel::ui::restyleTextComponents (*content, palette);

    saveDrawer.background.repaint();                                                    // 5
    browserDrawer.background.repaint();
    creativeDrawer.background.repaint();

    orvel::ui::setPlaceholder (presetToolbar.nameField, "Preset name", palette.getColourSlot (9)); // 6
    applyDrawerPlaceholders (palette.getColourSlot (9));                                // 6, 7

    sendLookAndFeelChange();                                                            // 8
    repaint();
}

void OrvelAudioProcessorEditor::syncTheme()
{
    const auto stored = orvelProcessor.getUiSkin();
    if (stored != themeShown)
        applyTheme (stored);
}
